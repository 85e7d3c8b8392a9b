// Growth of the generic containers with the item count: arrays should scale
// linearly, trees as n log n.
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezmultimap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Fixed pseudo-random keys (xorshift), the same for every run.
std::vector<int> Keys(int64_t n)
{
    std::vector<int> keys(static_cast<size_t>(n));
    // The seed must not be zero: xorshift turns zero into zero and would give the same key for
    // ever.
    uint32_t x = 2463534242u;
    for (auto& k : keys)
    {
        // With the shifts 13, 17 and 5 the state runs through all non-zero 32-bit values before it
        // repeats.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Clearing the top bit keeps the keys non-negative. Two states that differ only in that
        // bit give the same key, so the keys are not guaranteed to be unique.
        k = int(x & 0x7FFFFFFF);
    }
    return keys;
}

void BM_ArrayAdd(benchmark::State& state)
{
    int n = int(state.range(0));
    for (auto _ : state)
    {
        // Each pass starts from an empty array, so the cost of growing the storage is part of the
        // result.
        DezArray<int> a;
        for (int i = 0; i < n; ++i)
            a.Add(i);
        benchmark::DoNotOptimize(a.GetArray());
    }
    // Hands n to the curve fit that Complexity asks for in the registrations at the end.
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ArrayInsertAtEnd(benchmark::State& state)
{
    int n = int(state.range(0));
    for (auto _ : state)
    {
        DezArray<double> a;
        // The index equals the current count, so each insertion lands at the end and has no items
        // to move.
        for (int i = 0; i < n; ++i)
            a.InsertAt(i, double(i));
        benchmark::DoNotOptimize(a.GetArray());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

// Inserting in front of a small window at the end: the move per insertion is
// bounded, so the total stays linear.
void BM_ArrayInsertNearEnd(benchmark::State& state)
{
    int n = int(state.range(0));
    for (auto _ : state)
    {
        DezArray<void*> a;
        // The first nine insertions go to index 0; from then on the index is the count less 8.
        // Either way at most eight items move. The address of the array is just a handy pointer
        // value to store.
        for (int i = 0; i < n; ++i)
            a.InsertAt(a.GetCount() > 8 ? a.GetCount() - 8 : 0, &a);
        benchmark::DoNotOptimize(a.GetArray());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ArrayAddArray(benchmark::State& state)
{
    int n = int(state.range(0));
    DezArray<int> chunk;
    for (int i = 0; i < 64; ++i)
        chunk.Add(i);
    for (auto _ : state)
    {
        DezArray<int> a;
        // Works in whole chunks, so n = 1000 takes 16 rounds and appends 1024 items.
        for (int i = 0; i < n; i += 64)
            a.AddArray(chunk);
        benchmark::DoNotOptimize(a.GetArray());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

// Removing half of the items one value at a time and merging without duplicates:
// counted through a value table, not a search per item.
void BM_ArrayRemoveArrayAndNoDuplicate(benchmark::State& state)
{
    int n = int(state.range(0));
    std::vector<int> keys = Keys(n);
    DezArray<int> source, half;
    for (int i = 0; i < n; ++i)
    {
        // The source gets all the keys, and half gets those at odd positions: 500 of them for n =
        // 1000.
        source.Add(keys[size_t(i)]);
        if (i % 2)
            half.Add(keys[size_t(i)]);
    }
    for (auto _ : state)
    {
        // Works on a copy so that the source is intact for the next pass; the copying is timed
        // too.
        DezArray<int> a = source;
        a.RemoveArray(half);
        // Merging the full source back in visits n items, of which many are already there, so the
        // check for duplicates runs on both hits and misses.
        a.AddArrayNoDuplicate(source);
        benchmark::DoNotOptimize(a.GetArray());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

// The allocator is the template parameter, so both registrations run the same insertions on the
// same keys and differ only in how nodes get their memory.
template <typename Allocator> void BM_MapInsert(benchmark::State& state)
{
    std::vector<int> keys = Keys(state.range(0));
    for (auto _ : state)
    {
        // The map is also destroyed inside the loop, so freeing the nodes counts towards the time.
        DezMap<int, int, DezLessCompare<int>, Allocator> map;
        for (int k : keys)
            map.Insert(k, k);
        benchmark::DoNotOptimize(map.GetCount());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapFind(benchmark::State& state)
{
    std::vector<int> keys = Keys(state.range(0));
    DezMap<int, int> map;
    for (int k : keys)
        map.Insert(k, k);
    // The keys were all inserted above, which is why the result of Find is used without a check.
    // The sum needs 64 bits: a million keys just under 2^31 add up to about 2 * 10^15.
    for (auto _ : state)
    {
        long long sum = 0;
        for (int k : keys)
            sum += map.Find(k)->GetValue();
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapRemove(benchmark::State& state)
{
    std::vector<int> keys = Keys(state.range(0));
    for (auto _ : state)
    {
        // Removal uses up the map, so it has to be rebuilt for each pass; pausing the clock keeps
        // that out of the result.
        state.PauseTiming();
        DezMap<int, int> map;
        for (int k : keys)
            map.Insert(k, k);
        state.ResumeTiming();
        // Keys leave in the order they came in, which is random with respect to the sorting, so
        // nodes go from all over the tree.
        for (int k : keys)
            map.Remove(k);
        benchmark::DoNotOptimize(map.GetCount());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Object keys usually arrive in ascending order; they append without moves.
void BM_MultiMapAddAscending(benchmark::State& state)
{
    int n = int(state.range(0));
    for (auto _ : state)
    {
        DezMultiMap map(20);
        for (int i = 0; i < n; ++i)
            map.Add((unsigned long long)i * 16, (unsigned long long)i);
        // Key 16 was added for i = 1, so it is present at all the sizes registered below.
        benchmark::DoNotOptimize(map.Get(16));
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

// Keys in random order (object ids as files list them), then every key looked up.
void BM_MultiMapAddRandomThenGet(benchmark::State& state)
{
    std::vector<int> keys = Keys(state.range(0));
    for (auto _ : state)
    {
        DezMultiMap map(20);
        // The cast comes before the multiplication because a key times 977 can reach about 2 *
        // 10^12, far beyond 32 bits. The factor spreads the keys without changing their order.
        for (size_t i = 0; i < keys.size(); ++i)
            map.Add((unsigned long long)keys[i] * 977, i);
        for (int k : keys)
            benchmark::DoNotOptimize(map.Get((unsigned long long)k * 977));
        benchmark::DoNotOptimize(map.GetFromIndex(0));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Names in file order (not sorted), each looked up first as readers do.
void BM_CharPtrSetGetThenAdd(benchmark::State& state)
{
    std::vector<int> keys = Keys(state.range(0));
    // The strings are built before the clock starts and outlive each set, so the character
    // pointers handed over stay valid throughout.
    std::vector<std::string> names;
    for (int k : keys)
        names.push_back("Model::node" + std::to_string(k));
    for (auto _ : state)
    {
        DezCharPtrSet set(20);
        // A zero result from Get is read as a name not yet added, so the stored values start at 1.
        // A name that comes up twice is added once.
        for (size_t i = 0; i < names.size(); ++i)
            if (!set.Get(names[i].c_str()))
                set.Add(names[i].c_str(), i + 1);
        benchmark::DoNotOptimize(set.GetCount());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

// Runs at 1000, 10000, 100000 and 1000000 items and fits the times to the given curve; the fit
// reports a coefficient and an error but does not fail the run.
BENCHMARK(BM_ArrayAdd)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_ArrayInsertAtEnd)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_ArrayInsertNearEnd)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_ArrayAddArray)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_ArrayRemoveArrayAndNoDuplicate)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_MapInsert<DezBaseAllocator>)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_MapInsert<DezHungryAllocator>)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Complexity(benchmark::oNLogN);
// One pass handles all n keys, so a tree step of log n each adds up to n log n.
BENCHMARK(BM_MapFind)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_MapRemove)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oNLogN);
// Fitted to a straight line, unlike the random-order case below, because appending needs no items
// moved.
BENCHMARK(BM_MultiMapAddAscending)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_MultiMapAddRandomThenGet)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_CharPtrSetGetThenAdd)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oNLogN);
