// Legacy curve-node readers look a channel's type up by name and the value text forms run
// once per value: the cost per call must stay flat from 10^3 to 10^6 calls.
#include "diviva/animation/kdatatypes.h"

#include <benchmark/benchmark.h>

using namespace diviva;

static void BM_KDataTypeLookupByName(benchmark::State& state)
{
    const auto n = state.range(0);
    const char* names[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Visibility", "Trigger", "Nope"};
    for (auto _ : state)
    {
        long long found = 0;
        for (long long i = 0; i < n; ++i)
            found += KDataTypeGet(names[i % 6]) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KDataTypeLookupByName)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_KDataTypeVectorTextRoundTrip(benchmark::State& state)
{
    const auto n = state.range(0);
    char text[128];
    for (auto _ : state)
    {
        double sum = 0;
        for (long long i = 0; i < n; ++i)
        {
            const double v[3] = {static_cast<double>(i), 0.5 * static_cast<double>(i), -1.25};
            sgKDataTypeVector.Get(text, sizeof text, v);
            double back[3];
            sgKDataTypeVector.Set(text, back);
            sum += back[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KDataTypeVectorTextRoundTrip)->RangeMultiplier(10)->Range(1000, 1000000);
