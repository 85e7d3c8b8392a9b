// The 3DS reader on big files: a quad grid with UVs split into 64 meshes (10^4 to
// 2·10^6 faces); one mesh of 65,535 vertices with random smoothing masks, split and
// not; one mesh of up to 65,533 faces all on one vertex, split by four smoothing
// bits; one mesh of 10^4 to 65,533 faces each with a textured material of its own;
// 5,000 animated nodes in a parent chain, with the key reducer and without.
// Counters: faces per second and the peak resident set.
#include "diviva/fileio/3ds/3dsftk/bench/ftk3dsbenchfiles.h"
#include "diviva/fileio/3ds/dezreader3ds.h"
#include "diviva/fileio/3ds/dezformat3ds.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <random>
#include <sys/resource.h>

using namespace diviva;
using namespace ftk3dsbench;

namespace
{

// One mesh of 65,535 vertices and as many faces, each face with a random mask of
// one or two of eight bits.
std::string maskedMeshFile()
{
    const unsigned n = 65535;
    std::mt19937 random(7);
    Bytes out;
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    const size_t object = out.open(NAMED_OBJECT);
    out.str("Masked");
    const size_t tri = out.open(N_TRI_OBJECT);
    size_t c = out.open(POINT_ARRAY);
    out.u16(n);
    for (unsigned i = 0; i < n; ++i)
    {
        out.f32(float(i % 256));
        out.f32(float(i / 256));
        out.f32(float(random() % 16));
    }
    out.close(c);
    c = out.open(FACE_ARRAY);
    out.u16(n);
    for (unsigned f = 0; f < n; ++f)
    {
        const unsigned a = f, b = (f + 1) % n, d = (f + 256) % n;
        out.u16(a), out.u16(b), out.u16(d), out.u16(7);
    }
    const size_t smooth = out.open(SMOOTH_GROUP);
    for (unsigned f = 0; f < n; ++f)
        out.u32((1u << (random() % 8)) | (random() % 2 ? 1u << (random() % 8) : 0u));
    out.close(smooth);
    out.close(c);
    out.close(tri);
    out.close(object);
    out.close(mdata);
    out.close(top);
    return writeTemp(out, "reader3dsmasked");
}

// One mesh fanned around vertex 0: n faces (0, f + 1, f + 2), in four runs of one
// smoothing bit each, so vertex 0 lies on every face and is split into four.
std::string fanFile(unsigned n)
{
    Bytes out;
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    const size_t object = out.open(NAMED_OBJECT);
    out.str("Fan");
    const size_t tri = out.open(N_TRI_OBJECT);
    size_t c = out.open(POINT_ARRAY);
    out.u16(n + 2);
    out.f32(0), out.f32(0), out.f32(0);
    for (unsigned i = 0; i <= n; ++i)
        out.f32(float(i % 256)), out.f32(float(i / 256)), out.f32(1);
    out.close(c);
    c = out.open(FACE_ARRAY);
    out.u16(n);
    for (unsigned f = 0; f < n; ++f)
        out.u16(0), out.u16(f + 1), out.u16(f + 2), out.u16(7);
    const size_t smooth = out.open(SMOOTH_GROUP);
    for (unsigned f = 0; f < n; ++f)
        out.u32(1u << (4 * f / n));
    out.close(smooth);
    out.close(c);
    out.close(tri);
    out.close(object);
    out.close(mdata);
    out.close(top);
    return writeTemp(out, "reader3dsfan");
}

// One mesh of n faces over n + 2 points with UVs, each face taking a material of its
// own that has a texture map.
std::string texturedMaterialsFile(unsigned n)
{
    Bytes out;
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    for (unsigned k = 0; k < n; ++k)
    {
        const size_t entry = out.open(MAT_ENTRY);
        size_t c = out.open(MAT_NAME);
        out.str("m" + std::to_string(k));
        out.close(c);
        const size_t map = out.open(MAT_TEXMAP);
        c = out.open(MAT_MAPNAME);
        out.str("t" + std::to_string(k) + ".png");
        out.close(c);
        out.close(map);
        out.close(entry);
    }
    const size_t object = out.open(NAMED_OBJECT);
    out.str("Textured");
    const size_t tri = out.open(N_TRI_OBJECT);
    size_t c = out.open(POINT_ARRAY);
    out.u16(n + 2);
    for (unsigned i = 0; i < n + 2; ++i)
    {
        out.f32(float(i / 2));
        out.f32(float(i % 2));
        out.f32(0);
    }
    out.close(c);
    c = out.open(TEX_VERTS);
    out.u16(n + 2);
    for (unsigned i = 0; i < n + 2; ++i)
    {
        out.f32(float(i % 2));
        out.f32(float(i / 2 % 2));
    }
    out.close(c);
    c = out.open(FACE_ARRAY);
    out.u16(n);
    for (unsigned f = 0; f < n; ++f)
        out.u16(f), out.u16(f + 1), out.u16(f + 2), out.u16(7);
    for (unsigned k = 0; k < n; ++k)
    {
        const size_t group = out.open(MSH_MAT_GROUP);
        out.str("m" + std::to_string(k));
        out.u16(1);
        out.u16(k);
        out.close(group);
    }
    out.close(c);
    out.close(tri);
    out.close(object);
    out.close(mdata);
    out.close(top);
    return writeTemp(out, "reader3dstextured");
}

// Reads the file into a new scene with the registered options, `off` switched off.
void ReadFile(const std::string& path, const std::vector<const char*>& off)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    Fill3DSReaderIOSettings(*settings);
    for (const char* option : off)
        settings->SetBoolProp((std::string(kImportMax3dsPrefix) + option).c_str(), false);
    DezStatus status;
    {
        DezReader3ds reader(*manager, 3, status);
        reader.SetIOSettings(settings);
        std::string name = path;
        if (reader.FileOpen(name.data()))
        {
            DezScene* scene = DezScene::Create(manager, "myScene");
            benchmark::DoNotOptimize(reader.Read(scene));
        }
    }
    manager->Destroy();
}

void SetCounters(benchmark::State& state, double faces)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["faces"] = faces;
    state.counters["faces_per_s"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = gridFile(n);
    for (auto _ : state)
        ReadFile(path, {});
    std::remove(path.c_str());
    SetCounters(state, 2.0 * n * n);
}
BENCHMARK(BM_ReadGrid)->Arg(71)->Arg(224)->Arg(707)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MaskedMesh(benchmark::State& state)
{
    const std::string path = maskedMeshFile();
    const bool split = state.range(0) != 0;
    for (auto _ : state)
        ReadFile(path, split ? std::vector<const char*>{} : std::vector<const char*>{"Smoothgroup"});
    std::remove(path.c_str());
    SetCounters(state, 65535);
}
BENCHMARK(BM_MaskedMesh)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Many faces on one vertex: the split must stay linear in the faces (a face count
// is 16 bits, so 65,533 is the most one mesh of the format holds).
void BM_ManyFacesOnOneVertex(benchmark::State& state)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    const std::string path = fanFile(n);
    for (auto _ : state)
        ReadFile(path, {});
    std::remove(path.c_str());
    SetCounters(state, n);
}
BENCHMARK(BM_ManyFacesOnOneVertex)->Arg(4096)->Arg(16384)->Arg(65533)->Unit(benchmark::kMillisecond);

// Many textured materials on one mesh: each material group costs a lookup, not a walk.
void BM_TexturedMaterials(benchmark::State& state)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    const std::string path = texturedMaterialsFile(n);
    for (auto _ : state)
        ReadFile(path, {});
    std::remove(path.c_str());
    SetCounters(state, n);
}
BENCHMARK(BM_TexturedMaterials)->Arg(10000)->Arg(30000)->Arg(65533)->Unit(benchmark::kMillisecond);

void BM_AnimatedNodes(benchmark::State& state)
{
    const std::string path = manyObjectsFile(static_cast<int>(state.range(0)));
    const bool filter = state.range(1) != 0;
    for (auto _ : state)
        ReadFile(path, filter ? std::vector<const char*>{} : std::vector<const char*>{"Filter"});
    std::remove(path.c_str());
    SetCounters(state, double(state.range(0)));
}
BENCHMARK(BM_AnimatedNodes)->Args({500, 1})->Args({5000, 1})->Args({500, 0})->Args({5000, 0})->Unit(benchmark::kMillisecond);

} // namespace
