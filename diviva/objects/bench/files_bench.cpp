// Paths, status history, line reading and offloading must scale linearly (or
// n log n for the offload index): time per item stays flat from 10^3 up.
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezperipheral.h"
#include "diviva/objects/dezstatus.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace diviva;

static void BM_PathClean(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    std::string path;
    // Gives three folders, then "/./", then "/../", and so on. Where both tests hold, as at i =
    // 24, "/./" wins. Pieces that end in a slash meet pieces that begin with one, so doubled
    // slashes occur as well.
    for (int i = 0; i < n; ++i)
        path += (i % 7 == 3) ? "/./" : (i % 5 == 4) ? "/../" : "/folder";
    for (auto _ : state)
    {
        DezString clean = DezPathUtils::Clean(path.c_str());
        benchmark::DoNotOptimize(clean.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PathClean)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_RelativePath(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    std::string from, to;
    for (int i = 0; i < n; ++i)
    {
        from += "/d" + std::to_string(i);
        // Even numbers turn negative, so the paths share only /d0/d1 and part at /d2 against /d-2.
        // Nearly the whole depth must be climbed and descended again.
        to += "/d" + std::to_string(i % 2 ? i : -i);
    }
    from += "/f.dez";
    to += "/t.png";
    for (auto _ : state)
    {
        DezString relative = DezPathUtils::GetRelativePath(from.c_str(), to.c_str());
        benchmark::DoNotOptimize(relative.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RelativePath)->RangeMultiplier(10)->Range(100, 10000);

static void BM_StatusHistoryDistinct(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DezStatus status;
        status.KeepErrorStringHistory(true);
        // The number makes each message different, so no two entries in the history are equal.
        for (int i = 0; i < n; ++i)
            status.SetCode(DezStatus::eInvalidFile, "File is corrupted %d", i);
        benchmark::DoNotOptimize(status.GetErrorString());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StatusHistoryDistinct)->RangeMultiplier(10)->Range(1000, 100000);

static void BM_FileReadLines(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    // Has to be a writable array, because mkstemp replaces the X characters in place with the name
    // it chose.
    char path[] = "/tmp/dezbenchXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
    {
        state.SkipWithError("no temporary file");
        return;
    }
    // Only the name is needed from here on; DezFile opens the file itself by path.
    close(fd);
    {
        // The block ends the writer's lifetime before the first read.
        DezFile out;
        out.Open(path, DezFile::eCreateWriteOnly, true);
        // 37 is the length of the text with its line ending and without the terminating zero. The
        // 256-byte buffer below therefore takes a whole line in one read.
        for (int i = 0; i < n; ++i)
            out.Write("a line of forty bytes, give or take\r\n", 37);
    }
    char line[256];
    for (auto _ : state)
    {
        // Opened anew for each pass so that reading starts at the beginning of the file.
        DezFile in;
        in.Open(path, DezFile::eReadOnly, true);
        int count = 0;
        while (in.ReadString(line, sizeof line, false))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    remove(path);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FileReadLines)->RangeMultiplier(10)->Range(1000, 1000000);

// The context must point to at least eight readable bytes. A short write is reported as a failure.
static bool WriteEight(void* context, DezStream& stream)
{
    return stream.Write(context, 8) == 8;
}

static void BM_OffloadUnload(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    long long payload = 0x1234;
    for (auto _ : state)
    {
        DezOffloadStore store;
        // No objects exist behind these pointers. The values 16, 32, 48 and so on serve only as
        // distinct, non-null keys, which works as long as nothing reads through them.
        for (int i = 0; i < n; ++i)
            store.Unload(reinterpret_cast<DezObject*>(static_cast<uintptr_t>(i + 1) * 16), &WriteEight,
                         &payload);
        benchmark::DoNotOptimize(store.GetRecordCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_OffloadUnload)->RangeMultiplier(10)->Range(1000, 100000);
