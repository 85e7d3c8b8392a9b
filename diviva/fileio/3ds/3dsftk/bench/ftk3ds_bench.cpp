// The 3DS chunk toolkit on big files: a quad grid with UVs split into 64 meshes
// (10^4 to 10^6 faces), every mesh taken by index; 5,000 named objects and 5,000
// key-frame nodes, every record taken by index; the chunk tree of a 200 MB file.
// Counters: stream reads per run and the peak resident set.
#include "diviva/fileio/3ds/3dsftk/bench/ftk3dsbenchfiles.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace diviva;
using namespace ftk3dsbench;

namespace
{
// A file that counts its reads.
class CountingFile : public DezFile
{
public:
    size_t Read(void* buffer, size_t size) override
    {
        ++reads;
        return DezFile::Read(buffer, size);
    }
    long long reads = 0;
};

// Meshes of 65,535 vertices each, about 200 MB in all.
std::string bigFile()
{
    Bytes out;
    out.b.reserve(210u << 20);
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    for (int i = 0; i < 256; ++i)
    {
        const size_t object = out.open(NAMED_OBJECT);
        out.str("B" + std::to_string(i));
        const size_t tri = out.open(N_TRI_OBJECT);
        const size_t c = out.open(POINT_ARRAY);
        out.u16(65535);
        out.b.resize(out.b.size() + 65535u * 12u, 0);
        out.close(c);
        out.close(tri);
        out.close(object);
    }
    out.close(mdata);
    out.close(top);
    return writeTemp(out, "ftk3dsbig");
}

struct Opened
{
    file3ds* file = nullptr;
    CountingFile* stream = nullptr;
    database3ds* db = nullptr;
};

Opened openDatabase(const std::string& path)
{
    Opened o;
    InitFile3ds(&o.file);
    o.stream = DezNew<CountingFile>();
    o.stream->Open(path.c_str(), DezFile::eReadOnly, true);
    o.file->file = o.stream;
    o.file->mode = 1;
    AddContext3ds(o.file);
    InitDatabase3ds(&o.db);
    CreateDatabase3ds(o.file, o.db);
    return o;
}

void closeDatabase(Opened& o)
{
    ReleaseDatabase3ds(&o.db);
    CloseAllFiles3ds();
    ClearErrList3ds();
}

void setCounters(benchmark::State& state, long long reads)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["reads"] = double(reads);
    state.counters["peakRSS_MB"] = double(usage.ru_maxrss) / 1024.0;
}

// Takes every mesh by index; gives the number of meshes.
unsigned takeEveryMesh(database3ds* db)
{
    const unsigned count = GetMeshCount3ds(db);
    for (unsigned i = 0; i < count; ++i)
    {
        mesh3ds* mesh = nullptr;
        GetMeshByIndex3ds(db, i, &mesh);
        benchmark::DoNotOptimize(mesh->faces);
        RelMeshObj3ds(&mesh);
    }
    return count;
}

void BM_GridEveryMesh(benchmark::State& state)
{
    const std::string path = gridFile(int(state.range(0)));
    long long reads = 0;
    for (auto _ : state)
    {
        Opened o = openDatabase(path);
        takeEveryMesh(o.db);
        reads = o.stream->reads;
        if (ftkcontext3ds.ftkerr3ds)
            state.SkipWithError(LastErrCodeToString3ds());
        closeDatabase(o);
    }
    state.counters["faces"] = double(2 * state.range(0) * state.range(0));
    setCounters(state, reads);
    std::remove(path.c_str());
}
// 71, 224 and 707 quads a side: about 10^4, 10^5 and 10^6 faces.
BENCHMARK(BM_GridEveryMesh)->Arg(71)->Arg(224)->Arg(707)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ManyObjectsAndNodes(benchmark::State& state)
{
    const std::string path = manyObjectsFile(int(state.range(0)));
    long long reads = 0;
    for (auto _ : state)
    {
        Opened o = openDatabase(path);
        const unsigned meshes = takeEveryMesh(o.db);
        const unsigned nodes = GetObjectNodeCount3ds(o.db);
        for (unsigned i = 0; i < nodes; ++i)
        {
            kfmesh3ds* motion = nullptr;
            GetObjectMotionByIndex3ds(o.db, i, &motion);
            ReleaseObjectMotion3ds(&motion);
        }
        reads = o.stream->reads;
        if (ftkcontext3ds.ftkerr3ds || meshes != unsigned(state.range(0)))
            state.SkipWithError(LastErrCodeToString3ds());
        closeDatabase(o);
    }
    setCounters(state, reads);
    std::remove(path.c_str());
}
BENCHMARK(BM_ManyObjectsAndNodes)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Every named object found by index: through the kind index (N_TRI_OBJECT) or
// by the walk over the list that a tag outside the indexed kinds still takes
// (POINT_ARRAY, which every mesh here holds): the by-index cost with and
// without the index.
void BM_FindEveryObject(benchmark::State& state)
{
    const std::string path = manyObjectsFile(int(state.range(0)));
    const chunktag3ds tag = state.range(1) ? N_TRI_OBJECT : POINT_ARRAY;
    Opened o = openDatabase(path);
    for (auto _ : state)
        for (int i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(FindNamedObjectByIndex3ds(o.db, tag, unsigned(i)));
    closeDatabase(o);
    std::remove(path.c_str());
}
BENCHMARK(BM_FindEveryObject)->Args({500, 0})->Args({5000, 0})->Args({500, 1})->Args({5000, 1})->Unit(benchmark::kMillisecond);

void BM_TreeOf200MB(benchmark::State& state)
{
    const std::string path = bigFile();
    long long reads = 0;
    for (auto _ : state)
    {
        Opened o = openDatabase(path);
        reads = o.stream->reads;
        if (ftkcontext3ds.ftkerr3ds)
            state.SkipWithError(LastErrCodeToString3ds());
        closeDatabase(o);
    }
    setCounters(state, reads);
    std::remove(path.c_str());
}
BENCHMARK(BM_TreeOf200MB)->Unit(benchmark::kMillisecond);
} // namespace
