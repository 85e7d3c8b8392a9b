// Time text and timecode conversions are per-key work in readers and writers: the cost per
// time must stay flat from 10^3 to 10^6 times.
#include "diviva/objects/deztime.h"
#include "diviva/objects/deztimecode.h"

#include <benchmark/benchmark.h>

using namespace diviva;

static void BM_TimeTextSmpteRoundTrip(benchmark::State& state)
{
    const auto n = state.range(0);
    char buffer[128];
    const unsigned short size = sizeof buffer;
    for (auto _ : state)
    {
        long long sum = 0;
        for (long long i = 0; i < n; ++i)
        {
            // The times are evenly spaced from 17 upwards: 17, 4708721 and so on. At n = 10^6
            // their sum is about 2.4 * 10^18, which still fits a long long.
            DezTime t(i * 4708704 + 17);
            t.GetTimeString(buffer, size, 6, DezTime::eNTSCDropFrame, DezTime::eSMPTE);
            DezTime back;
            // Parsing must use the same time mode and format as the line that wrote the text, or
            // the digits would be read as a different time.
            back.SetTimeString(buffer, DezTime::eNTSCDropFrame, DezTime::eSMPTE);
            sum += back.Get();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimeTextSmpteRoundTrip)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_TimeTextFrameCountRoundTrip(benchmark::State& state)
{
    const auto n = state.range(0);
    char buffer[128];
    const unsigned short size = sizeof buffer;
    for (auto _ : state)
    {
        long long sum = 0;
        for (long long i = 0; i < n; ++i)
        {
            // Centred on zero so that negative times are converted too: n = 1000 runs from
            // -587999995 through 5 to 586824005.
            DezTime t((i - n / 2) * 1176000 + 5);
            t.GetTimeString(buffer, size, 5, DezTime::eFrames30, DezTime::eFrameCount);
            DezTime back;
            back.SetTimeString(buffer, DezTime::eFrames30, DezTime::eFrameCount);
            sum += back.Get();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimeTextFrameCountRoundTrip)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_TimeLegacyRoundTrip(benchmark::State& state)
{
    const auto n = state.range(0);
    for (auto _ : state)
    {
        long long sum = 0;
        // The inner call converts to the legacy scale and the outer one back, so each item costs
        // two conversions. Adding up the results keeps the compiler from dropping them.
        for (long long i = 0; i < n; ++i)
            sum += DezTCFromLegacy(DezTCToLegacy(i * 4704000 + i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimeLegacyRoundTrip)->RangeMultiplier(10)->Range(1000, 1000000);
