// DEZ 5 geometry read benchmarks. Files are written once per process through the
// container's field writer (plain values, as DEZ 5 files keep their arrays) and
// removed when it ends.
//  - BM_Dez5GridRoad: a 1000 x 1000 quad grid (10^6 points, 998,001 quads) with
//    normals, UVs and a skin of four bones as an old-layout binary file, turned into
//    the scene text file by the program in a child process (wall time, child peak RSS).
//  - BM_Dez5PointsArray / BM_FreadPointsArray: the 3 * 10^6 "Vertices" values read
//    into a mesh, against fread of the same number of bytes.
//  - BM_Dez5PointsArrayAfterOpen: the same values into a plain array once the file
//    is open (the array read alone).
//  - BM_Dez5ReadMesh: a grid mesh of 10^4, 10^5 and 10^6 points in each layout,
//    opened and read into a scene (points per second, peak RSS).
#include "diviva/fileio/dez5/bench/dez5benchutil.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace diviva;

/// One field of plain int values.
void GeoWriteInts(DezIO& io, const char* name, const std::vector<int>& values)
{
    io.FieldWriteBegin(name);
    for (int v : values)
        io.FieldWriteI(v);
    io.FieldWriteEnd();
}

void GeoWriteDoubles(DezIO& io, const char* name, const std::vector<double>& values)
{
    io.FieldWriteDn(name, values.data(), static_cast<unsigned>(values.size()));
}

/// The fields of a side x side grid mesh of quads: points, corners and, with
/// `extras`, normals and UVs by point and a skin of four bones over every point.
void GeoWriteGridFields(DezIO& io, int side, bool objectLayout, bool extras)
{
    const int points = side * side;
    std::vector<double> values(size_t(points) * 3);
    for (int i = 0; i < points; ++i)
    {
        values[3 * size_t(i)] = i % side;
        values[3 * size_t(i) + 1] = i / side;
        values[3 * size_t(i) + 2] = 0.0;
    }
    GeoWriteDoubles(io, "Vertices", values);
    std::vector<int> corners;
    corners.reserve(size_t(side - 1) * size_t(side - 1) * 4);
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            const int a = y * side + x;
            corners.insert(corners.end(), {a, a + 1, a + side + 1, -(a + side) - 1});
        }
    GeoWriteInts(io, "PolygonVertexIndex", corners);
    if (!extras)
        return;
    std::vector<double> normals(size_t(points) * 3, 0.0);
    for (int i = 0; i < points; ++i)
        normals[3 * size_t(i) + 2] = 1.0;
    std::vector<double> uvs(size_t(points) * 2);
    for (int i = 0; i < points; ++i)
    {
        uvs[2 * size_t(i)] = double(i % side) / side;
        uvs[2 * size_t(i) + 1] = double(i / side) / side;
    }
    if (objectLayout)
    {
        auto element = [&io](const char* block, const char* field, const std::vector<double>& values)
        {
            io.FieldWriteBegin(block);
            io.FieldWriteI(0);
            io.FieldWriteBlockBegin();
            io.FieldWriteC("MappingInformationType", "ByVertice");
            io.FieldWriteC("ReferenceInformationType", "Direct");
            GeoWriteDoubles(io, field, values);
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        };
        element("LayerElementNormal", "Normals", normals);
        element("LayerElementUV", "UV", uvs);
        io.FieldWriteBegin("Layer");
        io.FieldWriteI(0);
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Version", 100);
        for (const char* type : {"LayerElementNormal", "LayerElementUV"})
        {
            io.FieldWriteBegin("LayerElement");
            io.FieldWriteBlockBegin();
            io.FieldWriteC("Type", type);
            io.FieldWriteI("TypedIndex", 0);
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        }
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        return;
    }
    GeoWriteDoubles(io, "Normals", normals);
    io.FieldWriteBegin("Texture");
    io.FieldWriteC("Texture::grid");
    io.FieldWriteBlockBegin();
    io.FieldWriteC("FileName", "grid.png");
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteBegin("GeometryUVInfo");
    io.FieldWriteBlockBegin();
    io.FieldWriteC("MappingInformationType", "ByVertice");
    GeoWriteDoubles(io, "TextureUV", uvs);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    std::vector<int> everyPoint(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        everyPoint[size_t(i)] = i;
    const std::vector<double> weights(size_t(points), 0.25);
    for (int b = 0; b < 4; ++b)
    {
        io.FieldWriteBegin("Link");
        io.FieldWriteC(("Model::Bone" + std::to_string(b)).c_str());
        io.FieldWriteBlockBegin();
        io.FieldWriteC("Mode", "Total1");
        GeoWriteInts(io, "Indexes", everyPoint);
        GeoWriteDoubles(io, "Weights", weights);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
}

/// A binary DEZ 5 file of one grid mesh "Grid" (with four bones when `extras` and old layout).
std::string GeoGridFile(int side, bool objectLayout, bool extras)
{
    const std::string key = std::to_string(side) + (objectLayout ? "o" : "p") + (extras ? "x" : "");
    auto& made = bench::Dez5MadeFiles();
    if (auto it = made.find(key); it != made.end())
        return it->second;
    const std::string path = "/tmp/dez5geometry_bench_" + key + "_" + std::to_string(::getpid()) + ".dez";
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 5800;
    if (io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
    {
        if (objectLayout)
        {
            io.FieldWriteBegin("Definitions");
            io.FieldWriteBlockBegin();
            io.FieldWriteI("Version", 100);
            io.FieldWriteBegin("ObjectType");
            io.FieldWriteC("Model");
            io.FieldWriteBlockBegin();
            io.FieldWriteI("Count", 1);
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
            io.FieldWriteBegin("Objects");
            io.FieldWriteBlockBegin();
        }
        io.FieldWriteBegin("Model");
        io.FieldWriteC("Model::Grid");
        if (objectLayout)
            io.FieldWriteC("Mesh");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Version", 232);
        GeoWriteGridFields(io, side, objectLayout, extras);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        if (objectLayout)
        {
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
            io.FieldWriteBegin("Connections");
            io.FieldWriteBlockBegin();
            io.FieldWriteBegin("Connect");
            io.FieldWriteC("OO");
            io.FieldWriteC("Model::Grid");
            io.FieldWriteC("Model::Scene");
            io.FieldWriteEnd();
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        }
        else if (extras)
            for (int b = 0; b < 4; ++b)
            {
                io.FieldWriteBegin("Model");
                io.FieldWriteC(("Model::Bone" + std::to_string(b)).c_str());
                io.FieldWriteBlockBegin();
                io.FieldWriteI("Version", 232);
                io.FieldWriteC("Type", "LimbNode");
                if (b < 3)
                    io.FieldWriteC("Children", ("Model::Bone" + std::to_string(b + 1)).c_str());
                io.FieldWriteBlockEnd();
                io.FieldWriteEnd();
            }
        io.ProjectClose();
    }
    made[key] = path;
    return path;
}

/// The program built beside this benchmark.
std::string GeoProgram()
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "scenebridge";
}

// The grid file to scene text, as the program runs it; peak RSS is the child's.
void BM_Dez5GridRoad(benchmark::State& state)
{
    const std::string input = GeoGridFile(1000, false, true);
    const std::string output = "/tmp/dez5geometry_bench_out_" + std::to_string(::getpid()) + ".txt";
    const std::string program = GeoProgram();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0)
        {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::execl(program.c_str(), program.c_str(), input.c_str(), output.c_str(), "-1", "binary",
                    "DEZ202000", "MayaZUp", "False", "True", "False", "False", "False", "False", "False",
                    "False", "Import", "False", "0", "Unreal", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the program failed");
    }
    state.counters["child_peak_rss_MB"] = bench::Dez5PeakRssMB(RUSAGE_CHILDREN);
    state.counters["polygons"] = 999.0 * 999.0;
    std::remove(output.c_str());
}
BENCHMARK(BM_Dez5GridRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

constexpr int kGeoValues = 3000000;

/// A binary file holding one "Vertices" field of kGeoValues doubles.
std::string GeoPointsFile()
{
    auto& made = bench::Dez5MadeFiles();
    if (auto it = made.find("points"); it != made.end())
        return it->second;
    const std::string path = "/tmp/dez5geometry_bench_points_" + std::to_string(::getpid()) + ".dez";
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 5800;
    if (io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
    {
        std::vector<double> values(kGeoValues);
        for (int i = 0; i < kGeoValues; ++i)
            values[size_t(i)] = i * 0.5;
        GeoWriteDoubles(io, "Vertices", values);
        io.ProjectClose();
    }
    made["points"] = path;
    return path;
}

// The "Vertices" field into a mesh's points, file open and field lookup included.
void BM_Dez5PointsArray(benchmark::State& state)
{
    const std::string path = GeoPointsFile();
    DezManager* manager = DezManager::Create();
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        DezMesh* mesh = DezMesh::Create(manager, "");
        if (!io.ProjectOpen(path.c_str(), nullptr, false, true) || !DezReadMeshVertices(io, *mesh) ||
            mesh->GetControlPointsCount() != kGeoValues / 3)
            state.SkipWithError("the points were not read");
        io.ProjectClose();
        mesh->Destroy();
    }
    manager->Destroy();
    state.SetBytesProcessed(state.iterations() * int64_t(kGeoValues) * int64_t(sizeof(double)));
}
BENCHMARK(BM_Dez5PointsArray)->Unit(benchmark::kMillisecond);

// The "Vertices" values alone, into an array kept across iterations: the file is
// opened outside the timing, so this is the array read that fread is compared with.
void BM_Dez5PointsArrayAfterOpen(benchmark::State& state)
{
    const std::string path = GeoPointsFile();
    std::vector<double> values;
    auto room = [&values](int n) -> double*
    {
        values.resize(size_t(n));
        return values.data();
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        const bool open = io.ProjectOpen(path.c_str(), nullptr, false, true);
        state.ResumeTiming();
        int n = 0;
        if (open && io.FieldReadBegin("Vertices"))
        {
            n = DezReadValuesInto<double>(io, room);
            io.FieldReadEnd();
        }
        benchmark::DoNotOptimize(values.data());
        state.PauseTiming();
        if (n != kGeoValues || values.back() != (kGeoValues - 1) * 0.5)
            state.SkipWithError("the values were not read");
        io.ProjectClose();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kGeoValues) * int64_t(sizeof(double)));
}
BENCHMARK(BM_Dez5PointsArrayAfterOpen)->Unit(benchmark::kMillisecond);

// fread of the same number of bytes from the same file into a buffer.
void BM_FreadPointsArray(benchmark::State& state)
{
    const std::string path = GeoPointsFile();
    std::vector<double> values(kGeoValues);
    for (auto _ : state)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        const size_t read = file ? std::fread(values.data(), sizeof(double), values.size(), file) : 0;
        if (file)
            std::fclose(file);
        benchmark::DoNotOptimize(values.data());
        if (read == 0)
            state.SkipWithError("nothing read");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kGeoValues) * int64_t(sizeof(double)));
}
BENCHMARK(BM_FreadPointsArray)->Unit(benchmark::kMillisecond);

// A grid mesh of range(0) points per side squared in the old (0) or object (1) layout.
void BM_Dez5ReadMesh(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const bool objectLayout = state.range(1) != 0;
    const std::string path = GeoGridFile(side, objectLayout, false);
    for (auto _ : state)
        bench::Dez5ReadFile(state, path);
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
    state.counters["peak_rss_MB"] = bench::Dez5PeakRssMB();
}
BENCHMARK(BM_Dez5ReadMesh)
    ->ArgsProduct({{100, 317, 1000}, {0, 1}})
    ->ArgNames({"side", "objects"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
