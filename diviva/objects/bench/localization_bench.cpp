// Localizations: adding messages, loading an XLIFF file and walking the messages
// by index must each cost near-linear time in the number of messages.
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlocalization.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace diviva;

static std::string Id(int i)
{
    return "message." + std::to_string(i * 7919 % 1000003);
}

static void Fill(DezLocalization& localization, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const std::string id = Id(i);
        // The joined strings are temporaries that live until the call returns, so their pointers
        // are good only for its duration.
        localization.AddLocalizedMessage(id.c_str(), ("Source " + id).c_str(), ("Target " + id).c_str());
    }
}

static void BM_LocalizationAdd(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        // Starts empty on each pass and is destroyed inside the loop, so tear-down is timed with
        // the adding.
        DezLocalization localization("fr");
        Fill(localization, n);
        benchmark::DoNotOptimize(localization.GetLocalizedCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LocalizationAdd)->RangeMultiplier(10)->Range(1000, 100000);

static void BM_LocalizationLoadAndWalk(benchmark::State& state)
{
    const int n = int(state.range(0));
    char path[] = "/tmp/l10nbenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
    {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    {
        // Writes the input file once, untimed, and drops the source before loading starts.
        DezLocalization source("fr");
        Fill(source, n);
        SaveXLIFF(&source, path);
    }
    for (auto _ : state)
    {
        // The caller owns the loaded object, hence the DezDelete at the end of each pass. Loading,
        // walking and freeing are timed together.
        DezLocalization* loaded = LoadXLIFF("fr", path);
        // The two strings are reused for all messages; the source text is not asked for.
        DezString id, target;
        for (int i = 0; i < loaded->GetLocalizedCount(); ++i)
            loaded->GetLocalizedMessageByIndex(i, &id, nullptr, &target);
        benchmark::DoNotOptimize(target.Buffer());
        DezDelete(loaded);
    }
    std::remove(path);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LocalizationLoadAndWalk)->RangeMultiplier(10)->Range(1000, 100000);

static void BM_LocalizationSave(benchmark::State& state)
{
    const int n = int(state.range(0));
    // Filled once before the loop, so only the saving is timed. Each pass writes to the same path
    // again.
    DezLocalization source("fr");
    Fill(source, n);
    char path[] = "/tmp/l10nbenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
    {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveXLIFF(&source, path));
    std::remove(path);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LocalizationSave)->RangeMultiplier(10)->Range(1000, 100000);
