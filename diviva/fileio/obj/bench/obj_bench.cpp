// The OBJ reader and writer on quad grids of 10^4 to 10^6 quads with texture
// coordinates and normals (the 1000 x 1000 grid is about 115 MB of OBJ), and on
// 5 * 10^4 groups over 10^4 materials, and on one mesh of 10^4 to 10^5 materials.
// Peak memory is reported as a counter.
#include <benchmark/benchmark.h>

#include "diviva/fileio/obj/bench/objgrid.h"
#include "diviva/fileio/obj/dezformatobj.h"
#include "diviva/fileio/obj/dezreaderobj.h"
#include "diviva/fileio/obj/dezwriterobj.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <sys/resource.h>
#include <sys/stat.h>

using namespace diviva;

namespace
{

// Times the OBJ reader and writer on files that each benchmark generates before its loop and
// removes after it. The reading benchmarks create and destroy a whole manager per iteration, so
// setup and teardown are part of the measured time. The writing ones read their scene once,
// outside the loop, and time WriteObj alone. The problem size goes to SetComplexityN, from which
// the library fits the growth over the registered sizes. File sizes are taken before the files are
// removed, and a file that cannot be examined counts as 0 MB.
double FileMegabytes(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size / (1024.0 * 1024.0) : 0.0;
}

// Returns the scene even when opening or reading fails, and the local status is dropped, so a
// failed read shows up as an unusually fast run and not as an error. The scene is created through
// the manager, which the caller destroys.
DezScene* ReadInto(DezManager* manager, const std::string& path)
{
    DezScene* scene = DezScene::Create(manager, "myScene");
    DezStatus status;
    DezReaderObj reader(*manager, 2, status);
    std::string name = path;
    if (reader.FileOpen(name.data()))
        reader.Read(scene);
    return scene;
}

void BM_ObjReadQuadGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = bench::TempObjPath("grid" + std::to_string(n) + ".obj");
    bench::WriteQuadGrid(path, n);
    for (auto _ : state)
    {
        // A fresh manager per pass keeps scenes from piling up and slowing later iterations.
        DezManager* manager = DezManager::Create();
        benchmark::DoNotOptimize(ReadInto(manager, path));
        manager->Destroy();
    }
    state.counters["quads"] = double(n) * n;
    state.counters["file_MB"] = FileMegabytes(path);
    // This is the high-water mark of the whole process, so a small grid run after a larger
    // benchmark still shows the larger one's peak.
    state.counters["peak_MB"] = bench::PeakMegabytes();
    // The size is the number of quads and not the side, so work in proportion to the file fits as
    // linear. The cast widens before the multiplication.
    state.SetComplexityN(int64_t(n) * n);
    std::remove(path.c_str());
}
// The sides give 10000, 99856 and 1000000 quads, steps of about ten.
BENCHMARK(BM_ObjReadQuadGrid)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ObjWriteQuadGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = bench::TempObjPath("wgrid" + std::to_string(n) + ".obj");
    bench::WriteQuadGrid(path, n);
    DezManager* manager = DezManager::Create();
    DezScene* scene = ReadInto(manager, path);
    const std::string out = bench::TempObjPath("out" + std::to_string(n) + ".obj");
    for (auto _ : state)
    {
        // Each pass writes the same scene over the same output file. No settings are passed, so
        // the writer runs on its defaults.
        benchmark::DoNotOptimize(bench::WriteObj(manager, scene, out));
    }
    state.counters["quads"] = double(n) * n;
    state.counters["out_MB"] = FileMegabytes(out);
    state.SetComplexityN(int64_t(n) * n);
    manager->Destroy();
    std::remove(path.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_ObjWriteQuadGrid)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

// The writer's own work on the same grid, quads kept: points, texture coordinates,
// normals and faces, most of it numbers.
void BM_ObjWriteQuadGridKept(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = bench::TempObjPath("kgrid" + std::to_string(n) + ".obj");
    bench::WriteQuadGrid(path, n);
    DezManager* manager = DezManager::Create();
    DezScene* scene = ReadInto(manager, path);
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    // With this off each quad stays one face of four corners, and the time no longer includes
    // cutting the grid into triangles.
    settings->SetBoolProp(kExportObjTriangulate, false);
    const std::string out = bench::TempObjPath("kout" + std::to_string(n) + ".obj");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(bench::WriteObj(manager, scene, out, settings));
    }
    state.counters["quads"] = double(n) * n;
    state.counters["out_MB"] = FileMegabytes(out);
    state.SetComplexityN(int64_t(n) * n);
    manager->Destroy();
    std::remove(path.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_ObjWriteQuadGridKept)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ObjReadGroups(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const int materials = static_cast<int>(state.range(1));
    const std::string path = bench::TempObjPath("groups.obj");
    // Group g uses material g % materials, so with 50000 groups over 10000 materials each material
    // serves five groups.
    bench::WriteGroups(path, groups, materials);
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        benchmark::DoNotOptimize(ReadInto(manager, path));
        manager->Destroy();
    }
    state.counters["groups"] = groups;
    state.counters["materials"] = materials;
    state.SetComplexityN(groups);
    std::remove(path.c_str());
    std::remove((path + ".mtl").c_str());
}
// Both sizes keep five groups per material, so groups and materials grow tenfold together.
BENCHMARK(BM_ObjReadGroups)->Args({5000, 1000})->Args({50000, 10000})->Unit(benchmark::kMillisecond)->Complexity();

void BM_ObjWriteGroups(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const std::string path = bench::TempObjPath("wgroups.obj");
    bench::WriteGroups(path, groups, static_cast<int>(state.range(1)));
    DezManager* manager = DezManager::Create();
    DezScene* scene = ReadInto(manager, path);
    const std::string out = bench::TempObjPath("wgroups_out.obj");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(bench::WriteObj(manager, scene, out));
    }
    state.SetComplexityN(groups);
    manager->Destroy();
    // The input's library has ".mtl" appended to the full name, while the one beside the output
    // replaces ".obj". Removing a file that does not exist merely returns an error, which is
    // ignored.
    for (const std::string& file : {path, path + ".mtl", out, bench::TempObjPath("wgroups_out.mtl")})
        std::remove(file.c_str());
}
BENCHMARK(BM_ObjWriteGroups)->Args({5000, 1000})->Args({50000, 10000})->Unit(benchmark::kMillisecond)->Complexity();

// One mesh of many distinct materials, each selected once by "usemtl": the reading
// (libraries, selections, the mesh's material slots) grows linearly with their number.
void ReadManyMaterials(benchmark::State& state, bool textured)
{
    const int materials = static_cast<int>(state.range(0));
    const std::string path = bench::TempObjPath("materials.obj");
    // The triangles share the same three points, so the file grows through its materials and
    // selections and not through geometry.
    bench::WriteManyMaterials(path, materials, textured);
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        benchmark::DoNotOptimize(ReadInto(manager, path));
        manager->Destroy();
    }
    state.counters["materials"] = materials;
    // Counts the OBJ file alone; the material library beside it is not included.
    state.counters["file_MB"] = FileMegabytes(path);
    state.SetComplexityN(materials);
    std::remove(path.c_str());
    std::remove((path + ".mtl").c_str());
}

void BM_ObjReadManyMaterials(benchmark::State& state)
{
    ReadManyMaterials(state, false);
}
BENCHMARK(BM_ObjReadManyMaterials)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The same with a texture for every material: the mesh's texture slots too.
void BM_ObjReadManyTexturedMaterials(benchmark::State& state)
{
    ReadManyMaterials(state, true);
}
BENCHMARK(BM_ObjReadManyTexturedMaterials)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
