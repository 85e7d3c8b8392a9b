// DezString appends must stay amortised O(1): time per byte is flat from 10^3 to 10^6.
#include "diviva/objects/dezstring.h"

#include <benchmark/benchmark.h>

using namespace diviva;

static void BM_StringAppendChar(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        // Starts empty on each iteration, so every buffer growth up to n characters is part of the
        // measurement.
        DezString s;
        for (size_t i = 0; i < n; ++i)
            s += 'x';
        benchmark::DoNotOptimize(s.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_StringAppendChar)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_StringAppendWord(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        DezString s;
        for (size_t i = 0; i < n; ++i)
            s += "Model::";
        benchmark::DoNotOptimize(s.Buffer());
    }
    // Counts words, not bytes: each append adds 7 characters, so n = 1000 builds a text of 7000.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_StringAppendWord)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_StringReplaceAll(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    DezString source('a', n);
    for (auto _ : state)
    {
        // ReplaceAll changes the string in place, so each iteration needs a new copy, and the copy
        // is timed too.
        DezString s(source);
        // Every character matches and doubles in length, 1000 becoming 2000. Moving the tail once
        // per match would show up as quadratic time.
        s.ReplaceAll("a", "bc");
        benchmark::DoNotOptimize(s.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_StringReplaceAll)->RangeMultiplier(10)->Range(1000, 1000000);
