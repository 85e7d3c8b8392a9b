// The DXF reader on an n x n quad grid as one polyface mesh (the 1000 x 1000 grid is
// about 100 MB of DXF) and on n^2 3DFACEs on one layer with welding on and off. Peak
// memory is reported as a counter. Also 10^3 and 10^4 INSERTs of blocks from a BLOCKS
// section of 10^4 definitions. The writer on an n x n grid mesh, of quads (cut into
// triangles by the writer) or of triangles already.
#include <benchmark/benchmark.h>

#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dxf/bench/dxfbenchutil.h"
#include "diviva/fileio/dxf/dezdxfparser.h"
#include "diviva/fileio/dxf/dezreaderdxf.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace diviva;

namespace
{

// The process id keeps benchmark runs going on at the same time from overwriting each other's
// files; the stem separates the benchmarks within one run.
std::string TempPath(const std::string& stem)
{
    return "/tmp/dxfbench_" + std::to_string(getpid()) + "_" + stem;
}

double PeakMegabytes()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence the single division. It is the high-water mark of
    // the whole process, so a benchmark that runs after a larger one still reports the larger
    // one's peak.
    return usage.ru_maxrss / 1024.0;
}

double FileMegabytes(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size / (1024.0 * 1024.0) : 0.0;
}

void WriteFaceGrid(const std::string& path, int n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "0\nSECTION\n2\nENTITIES\n");
    // Neighbouring faces repeat their shared corners, which gives welding something to merge: n =
    // 2 writes 4 faces with 16 corners that lie on 9 distinct points.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f,
                         "0\n3DFACE\n8\nFaces\n10\n%d\n20\n%d\n30\n0\n11\n%d\n21\n%d\n31\n0\n12\n%d\n22\n%d\n32\n0\n"
                         "13\n%d\n23\n%d\n33\n0\n",
                         x, y, x + 1, y, x + 1, y + 1, x, y + 1);
    std::fprintf(f, "0\nENDSEC\n0\nEOF\n");
    std::fclose(f);
}

// `blocks` block definitions of one 3DFACE each, then n INSERTs spread over them.
void WriteInserts(const std::string& path, int blocks, int n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "0\nSECTION\n2\nBLOCKS\n");
    // The third and fourth corners are both (1, 1, 0), so the face in each block is a triangle.
    for (int b = 0; b < blocks; ++b)
        std::fprintf(f,
                     "0\nBLOCK\n8\n0\n2\nB%d\n70\n0\n10\n0\n20\n0\n30\n0\n0\n3DFACE\n8\n0\n10\n0\n20\n0\n30\n0\n"
                     "11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n1\n23\n1\n33\n0\n0\nENDBLK\n",
                     b);
    std::fprintf(f, "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n");
    // The factor 7919 shares no divisor with 10000, so with 10000 blocks the names jump about (B0,
    // B7919, B5838) and 10000 inserts use each block once. The product fits a 32-bit int up to i =
    // 271181; larger counts need a wider type.
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "0\nINSERT\n8\n0\n2\nB%d\n10\n%d\n20\n0\n30\n0\n", (i * 7919) % blocks, i);
    std::fprintf(f, "0\nENDSEC\n0\nEOF\n");
    std::fclose(f);
}

// Manager, settings and scene are made anew on every call, so no pass starts with what an earlier
// one read. Their setup and the manager's destruction are part of the measured time.
void Read(const std::string& path, bool weld)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    // The defaults are filled in first so that the weld choice set afterwards is the one that
    // stands.
    FillDxfReaderIOSettings(*settings);
    settings->SetBoolProp(kImportDxfWeldVertices, weld);
    DezScene* scene = DezScene::Create(manager, "myScene");
    DezStatus status;
    {
        // The inner scope ends the reader before the manager is destroyed, because the reader
        // holds a reference to it.
        DezReaderDxf reader(*manager, 1, status);
        reader.SetIOSettings(settings);
        // FileOpen takes a char*, so the const path is copied into a string that can be modified.
        std::string name = path;
        if (reader.FileOpen(name.data()))
            benchmark::DoNotOptimize(reader.Read(scene));
    }
    manager->Destroy();
}

void BM_DxfReadPolyfaceGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = TempPath("grid" + std::to_string(n) + ".dxf");
    dxfbench::WritePolyfaceGrid(path, n);
    for (auto _ : state)
        Read(path, true);
    state.counters["quads"] = double(n) * n;
    state.counters["file_MB"] = FileMegabytes(path);
    state.counters["peak_MB"] = PeakMegabytes();
    // The complexity is fitted against the number of quads, not the side length: n = 1000 counts
    // as 1000000, and a reader with linear cost shows as O(N). The cast widens n before the
    // multiplication.
    state.SetComplexityN(int64_t(n) * n);
    std::remove(path.c_str());
}
// A side of 316 gives 99856 quads, so the three sizes are about a factor of ten apart.
BENCHMARK(BM_DxfReadPolyfaceGrid)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

// The parser alone on the polyface grid held in memory: the walk over the ENTITIES
// section handing its pairs to the count of the entities no mesh is built from, as a
// read that notes them walks it.
void BM_DxfParsePolyfaceGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = TempPath("pgrid" + std::to_string(n) + ".dxf");
    dxfbench::WritePolyfaceGrid(path, n);
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char block[1 << 16];
        for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;)
            text.append(block, got);
        std::fclose(f);
    }
    // The text is in memory by now, so the file can go before the timed loop and disk access stays
    // out of the measurement.
    std::remove(path.c_str());
    // The text is moved into the parser, so its size is taken from parser.Text() from here on.
    const DezDxfParser parser(std::move(text));
    for (auto _ : state)
    {
        // The counter is made anew in each pass and shared with the walk, which feeds it as it
        // advances. Finish is therefore called after the walk has run to its end.
        DezDxfUnreadCounter counter(parser.Text());
        const DezDxfSections sections = parser.ParseSections();
        counter.ReadTo(sections.mEntities);
        DezDxfEntityWalk walk = parser.WalkEntities(sections.mEntities, &counter);
        DezDxfEntity entity;
        size_t records = 0;
        while (walk.Next(entity))
            ++records;
        benchmark::DoNotOptimize(records);
        benchmark::DoNotOptimize(counter.Finish().Total());
    }
    // This counter kind multiplies the size of one pass by the number of passes and divides by the
    // time: 100 MB parsed 5 times in 2 seconds shows as 250 MB/s.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(parser.Text().size()) / (1024.0 * 1024.0),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DxfParsePolyfaceGrid)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_DxfRead3DFaces(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool weld = state.range(1) != 0;
    const std::string path = TempPath("faces" + std::to_string(n) + ".dxf");
    WriteFaceGrid(path, n);
    for (auto _ : state)
        Read(path, weld);
    state.counters["faces"] = double(n) * n;
    state.counters["peak_MB"] = PeakMegabytes();
    state.SetComplexityN(int64_t(n) * n);
    std::remove(path.c_str());
}
// The product gives six runs, three sizes with welding off and on. The complexity fit covers the
// six together, so compare the single timings to see what welding costs.
BENCHMARK(BM_DxfRead3DFaces)
    ->ArgsProduct({{100, 316, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_DxfReadInserts(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = TempPath("inserts" + std::to_string(n) + ".dxf");
    // The number of definitions stays at 10000 whatever n is, so the run with 1000 inserts still
    // parses them all. That fixed share flattens the growth seen between the two sizes.
    WriteInserts(path, 10000, n);
    for (auto _ : state)
        Read(path, true);
    state.counters["inserts"] = n;
    state.counters["peak_MB"] = PeakMegabytes();
    state.SetComplexityN(n);
    std::remove(path.c_str());
}
BENCHMARK(BM_DxfReadInserts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_DxfWriteGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool triangles = state.range(1) != 0;
    const std::string path = TempPath("wgrid" + std::to_string(n) + ".dxf");
    for (auto _ : state)
    {
        // Building and destroying the grid is kept off the clock, so the time is that of WriteDxf
        // alone. The peak memory below still includes the grid.
        state.PauseTiming();
        dxfbench::GridScene grid(n, triangles);
        state.ResumeTiming();
        benchmark::DoNotOptimize(grid.WriteDxf(path));
        state.PauseTiming();
        grid.Destroy();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(n) * n;
    // Each pass writes to the same path, so this is the size of the last pass's file, and it has
    // to be taken before the file is removed.
    state.counters["file_MB"] = FileMegabytes(path);
    state.counters["peak_MB"] = PeakMegabytes();
    state.SetComplexityN(int64_t(n) * n);
    std::remove(path.c_str());
}
BENCHMARK(BM_DxfWriteGrid)
    ->ArgsProduct({{100, 316, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
