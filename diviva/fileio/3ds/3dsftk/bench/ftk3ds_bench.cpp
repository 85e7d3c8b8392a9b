// The 3DS chunk toolkit on big files: a quad grid with UVs split into 64 meshes
// (10^4 to 10^6 faces), every mesh taken by index; 5,000 named objects and 5,000
// key-frame nodes, every record taken by index; the chunk tree of a 200 MB file.
// Counters: stream reads per run and the peak resident set.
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

struct Bytes
{
    std::vector<unsigned char> b;
    void u16(unsigned v)
    {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void str(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // Starts a chunk; close() writes its size.
    size_t open(unsigned tag)
    {
        const size_t at = b.size();
        u16(tag);
        u32(0);
        return at;
    }
    void close(size_t at)
    {
        const uint32_t size = static_cast<uint32_t>(b.size() - at);
        std::memcpy(&b[at + 2], &size, 4);
    }
};

std::string writeTemp(const Bytes& bytes, const char* name)
{
    const std::string path = std::string("/tmp/") + name + std::to_string(getpid()) + ".3ds";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.b.data(), 1, bytes.b.size(), f);
    std::fclose(f);
    return path;
}

// A grid of n x n quads split into 8 x 8 meshes, each with UVs and two triangles a quad.
std::string gridFile(int n)
{
    Bytes out;
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    const int tile = (n + 7) / 8;
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 8; ++tx)
        {
            const int x0 = tx * tile, y0 = ty * tile;
            const int w = std::min(tile, n - x0), h = std::min(tile, n - y0);
            if (w <= 0 || h <= 0)
                continue;
            const size_t object = out.open(NAMED_OBJECT);
            out.str("G" + std::to_string(ty * 8 + tx));
            const size_t tri = out.open(N_TRI_OBJECT);
            const unsigned vertices = unsigned((w + 1) * (h + 1));
            size_t c = out.open(POINT_ARRAY);
            out.u16(vertices);
            for (int y = 0; y <= h; ++y)
                for (int x = 0; x <= w; ++x)
                {
                    out.f32(float(x0 + x));
                    out.f32(float(y0 + y));
                    out.f32(0);
                }
            out.close(c);
            c = out.open(TEX_VERTS);
            out.u16(vertices);
            for (int y = 0; y <= h; ++y)
                for (int x = 0; x <= w; ++x)
                {
                    out.f32(float(x0 + x) / float(n));
                    out.f32(float(y0 + y) / float(n));
                }
            out.close(c);
            c = out.open(FACE_ARRAY);
            out.u16(unsigned(w * h * 2));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const unsigned a = unsigned(y * (w + 1) + x), b = a + 1, d = a + unsigned(w) + 1, e = d + 1;
                    out.u16(a), out.u16(b), out.u16(e), out.u16(7);
                    out.u16(a), out.u16(e), out.u16(d), out.u16(7);
                }
            const size_t smooth = out.open(SMOOTH_GROUP);
            for (int f = 0; f < w * h * 2; ++f)
                out.u32(1);
            out.close(smooth);
            out.close(c);
            out.close(tri);
            out.close(object);
        }
    out.close(mdata);
    out.close(top);
    return writeTemp(out, "ftk3dsgrid");
}

// 5,000 small meshes and 5,000 object nodes, each child of the one before.
std::string manyObjectsFile(int count)
{
    Bytes out;
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    for (int i = 0; i < count; ++i)
    {
        const size_t object = out.open(NAMED_OBJECT);
        out.str("O" + std::to_string(i));
        const size_t tri = out.open(N_TRI_OBJECT);
        size_t c = out.open(POINT_ARRAY);
        out.u16(3);
        for (int k = 0; k < 9; ++k)
            out.f32(float(k));
        out.close(c);
        c = out.open(FACE_ARRAY);
        out.u16(1);
        out.u16(0), out.u16(1), out.u16(2), out.u16(0);
        out.close(c);
        out.close(tri);
        out.close(object);
    }
    out.close(mdata);
    const size_t kf = out.open(KFDATA);
    for (int i = 0; i < count; ++i)
    {
        const size_t node = out.open(OBJECT_NODE_TAG);
        size_t c = out.open(NODE_ID);
        out.u16(unsigned(i));
        out.close(c);
        c = out.open(NODE_HDR);
        out.str("O" + std::to_string(i));
        out.u16(0), out.u16(0), out.u16(i == 0 ? 0xFFFF : unsigned(i - 1));
        out.close(c);
        c = out.open(POS_TRACK_TAG);
        out.u16(0), out.u32(0), out.u32(0), out.u32(2);
        for (int k = 0; k < 2; ++k)
        {
            out.u32(unsigned(k * 10)), out.u16(0);
            out.f32(1), out.f32(2), out.f32(3);
        }
        out.close(c);
        out.close(node);
    }
    out.close(kf);
    out.close(top);
    return writeTemp(out, "ftk3dsmany");
}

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
