// String lists built from and written to their "~" text form: time per item must
// stay flat from 10^3 to 10^6 items, and so must interning names.
#include "diviva/objects/dezstringlist.h"
#include "diviva/objects/dezsymbol.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace diviva;

// Builds the input for the list benchmarks; n = 3 gives "item0~item1~item2". The separator goes
// before every item but the first, so no empty item trails, and n = 0 gives an empty text.
static DezString ListText(int n)
{
    DezString text;
    for (int i = 0; i < n; ++i)
    {
        if (i > 0)
            text += '~';
        text += "item";
        text += i;
    }
    return text;
}

static void BM_StringListSetText(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    const DezString text = ListText(n);
    DezStringList list;
    for (auto _ : state)
    {
        // The list is reused, so from the second iteration on the time includes replacing the n
        // items of the previous one.
        list.SetText(text.Buffer());
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringListSetText)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_StringListGetText(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    DezStringList list;
    // The temporary text lives until the end of this statement, which keeps the buffer pointer
    // valid during the call.
    list.SetText(ListText(n).Buffer());
    for (auto _ : state)
    {
        DezString out;
        list.GetText(out);
        benchmark::DoNotOptimize(out.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringListGetText)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_StringListClear(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    const DezString text = ListText(n);
    for (auto _ : state)
    {
        // Filling the list is not timed. The list's destructor does run with the clock on, but by
        // then Clear has emptied it.
        state.PauseTiming();
        DezStringList list;
        list.SetText(text.Buffer());
        state.ResumeTiming();
        list.Clear();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringListClear)->RangeMultiplier(10)->Range(1000, 1000000);

// Interning n distinct names, then looking each up again.
static void BM_StringSymbolIntern(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // A new map for each iteration makes the first pass add every name and the second pass
        // find it. Each symbol goes out of scope inside the inner loop, before the map is freed.
        DezStringSymbol::AllocateGlobalStringSymbolMap();
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i)
            {
                // Ample room: the longest name here is "Prop|999999", 12 bytes with its
                // terminator.
                char name[32];
                std::snprintf(name, sizeof name, "Prop|%d", i);
                DezStringSymbol symbol(name);
                benchmark::DoNotOptimize(static_cast<const char*>(symbol));
            }
        DezStringSymbol::FreeGlobalStringSymbolMap();
    }
    // Two passes over n names make 2n operations per iteration.
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_StringSymbolIntern)->RangeMultiplier(10)->Range(1000, 1000000);
