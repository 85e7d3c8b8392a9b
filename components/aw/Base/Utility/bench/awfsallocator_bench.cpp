// Fixed-size allocator against malloc: 10^6 alloc/free pairs of 56-byte records,
// interleaved (a live set of 1024) the way mesh edits allocate and free records.
#include "components/aw/Base/Utility/awfsallocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{

constexpr int kPairs = 1000000;
constexpr int kLive = 1024;

void BM_FSAllocatorPairs(benchmark::State& state)
{
    std::vector<void*> live(kLive);
    for (auto _ : state)
    {
        // Built inside the timed loop, so each pass starts with a new allocator and its block
        // requests are part of the cost.
        awOS::FSAllocator a(56, 1 << 20);
        for (void*& p : live)
            p = a.alloc();
        for (int i = 0; i < kPairs; ++i)
        {
            // Since 7 is odd and kLive a power of two, 1024 successive steps visit each slot once
            // in scattered order: 0, 7, 14, and at i = 147 slot 5 (1029 - 1024). The mask needs
            // kLive to stay a power of two.
            void*& slot = live[(i * 7) & (kLive - 1)];
            a.free(slot);
            slot = a.alloc();
        }
        benchmark::DoNotOptimize(live.data());
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_FSAllocatorPairs)->Unit(benchmark::kMillisecond);

void BM_MallocPairs(benchmark::State& state)
{
    std::vector<void*> live(kLive);
    for (auto _ : state)
    {
        for (void*& p : live)
            p = std::malloc(56);
        for (int i = 0; i < kPairs; ++i)
        {
            void*& slot = live[(i * 7) & (kLive - 1)];
            std::free(slot);
            slot = std::malloc(56);
            // Keeps the compiler from dropping the malloc and free pair as unused.
            benchmark::DoNotOptimize(slot);
        }
        for (void* p : live)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MallocPairs)->Unit(benchmark::kMillisecond);

} // namespace
