// Curve evaluation and key insertion must scale near-linearly with the key count:
// sequential sampling walks the search hint one key at a time, random sampling
// bisects, and inserting keys in time order never shifts stored keys.
#include "diviva/animation/kfcurve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace diviva;

namespace
{

constexpr long long kFrame = 4704000; // 1/30 s

// A curve of n default (cubic, auto) keys one frame apart with varying values.
KFCurve* MakeCurve(long long n)
{
    KFCurve::AllocateGlobals();
    KFCurve* curve = KFCurveCreate();
    for (long long i = 0; i < n; ++i)
        curve->KeyAppendFast(DezTime(i * kFrame), static_cast<float>((i * 7919) % 101));
    return curve;
}

void BM_EvaluateSequential(benchmark::State& state)
{
    const long long n = state.range(0);
    KFCurve* curve = MakeCurve(n);
    for (auto _ : state)
    {
        int hint = 0;
        double sum = 0;
        for (long long i = 0; i < n; ++i)
            sum += curve->Evaluate(DezTime(i * kFrame + kFrame / 3), &hint);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
}
BENCHMARK(BM_EvaluateSequential)->RangeMultiplier(10)->Range(10000, 1000000);

void BM_EvaluateRandom(benchmark::State& state)
{
    const long long n = state.range(0);
    KFCurve* curve = MakeCurve(n);
    std::mt19937_64 random(42);
    std::vector<DezTime> times(static_cast<size_t>(n));
    for (DezTime& t : times)
        t = DezTime(static_cast<long long>(random() % static_cast<unsigned long long>(n * kFrame)));
    for (auto _ : state)
    {
        int hint = 0;
        double sum = 0;
        for (const DezTime& t : times)
            sum += curve->Evaluate(t, &hint);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
}
BENCHMARK(BM_EvaluateRandom)->RangeMultiplier(10)->Range(10000, 1000000);

void BM_EvaluateRepeated(benchmark::State& state)
{
    // Mirrored repetition folds far times back onto the keys.
    const long long n = state.range(0);
    KFCurve* curve = MakeCurve(n);
    curve->mPostExtrapolation = 3;
    curve->mPostExtrapolationCount = -1;
    for (auto _ : state)
    {
        int hint = 0;
        double sum = 0;
        for (long long i = 0; i < n; ++i)
            sum += curve->Evaluate(DezTime((n + i) * kFrame * 3 + kFrame / 3), &hint);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
}
BENCHMARK(BM_EvaluateRepeated)->RangeMultiplier(10)->Range(10000, 1000000);

// The same values of many dense curves sampled in two orders: frame by frame across
// every curve, as the evaluator samples a scene (each time reads one key of each
// curve, and the curves' keys leave the cache between times), or curve by curve over
// every frame (each curve's keys are read as one stream). 2,700 curves of 2,000 keys
// are the 300 bones of the animation roads, nine channels each; the gap between the
// two orders is what an evaluation of each curve over all frames in one pass would win.
void BM_EvaluateManyCurves(benchmark::State& state)
{
    constexpr int kCurves = 2700;
    constexpr long long kKeys = 2000;
    const bool curveByCurve = state.range(0) != 0;
    std::vector<KFCurve*> curves;
    for (int c = 0; c < kCurves; ++c)
        curves.push_back(MakeCurve(kKeys));
    std::vector<int> hints(curves.size(), 0);
    for (auto _ : state)
    {
        double sum = 0;
        if (curveByCurve)
            for (size_t c = 0; c < curves.size(); ++c)
                for (long long i = 0; i < kKeys; ++i)
                    sum += curves[c]->Evaluate(DezTime(i * kFrame), &hints[c]);
        else
            for (long long i = 0; i < kKeys; ++i)
                for (size_t c = 0; c < curves.size(); ++c)
                    sum += curves[c]->Evaluate(DezTime(i * kFrame), &hints[c]);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(kCurves) * static_cast<double>(kKeys) *
                               static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (KFCurve* curve : curves)
        curve->Destroy();
}
BENCHMARK(BM_EvaluateManyCurves)->Arg(0)->Arg(1)->ArgName("curve_by_curve")->Unit(benchmark::kMillisecond);

void BM_KeyAddInTimeOrder(benchmark::State& state)
{
    const long long n = state.range(0);
    KFCurve::AllocateGlobals();
    for (auto _ : state)
    {
        KFCurve* curve = KFCurveCreate();
        int hint = 0;
        curve->KeyModifyBegin();
        for (long long i = 0; i < n; ++i)
        {
            KFCurveKey key{};
            key.Set(DezTime(i * kFrame), static_cast<float>(i % 17), DezAnimCurveDef::eInterpolationCubic,
                    DezAnimCurveDef::eTangentAuto, 0, 0, 0, 1.0f / 3, 1.0f / 3, 0, 0);
            curve->KeyAdd(key.mTime, key, &hint);
        }
        curve->KeyModifyEnd();
        benchmark::DoNotOptimize(curve->KeyGetCount());
        curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KeyAddInTimeOrder)->RangeMultiplier(10)->Range(10000, 1000000);

void BM_KeyAppend(benchmark::State& state)
{
    const long long n = state.range(0);
    KFCurve* source = MakeCurve(1);
    for (auto _ : state)
    {
        KFCurve* curve = KFCurveCreate();
        for (long long i = 0; i < n; ++i)
            curve->KeyAppend(DezTime(i * kFrame), source, 0);
        benchmark::DoNotOptimize(curve->KeyGetCount());
        curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
    source->Destroy();
}
BENCHMARK(BM_KeyAppend)->RangeMultiplier(10)->Range(10000, 1000000);

void BM_KeyAddRandomOrder(benchmark::State& state)
{
    // Keys live in a flat block array, so a key inserted in the middle shifts the keys
    // after it (one memmove per block): quadratic by design, shown for scale.
    const long long n = state.range(0);
    KFCurve::AllocateGlobals();
    std::vector<long long> order(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (auto _ : state)
    {
        KFCurve* curve = KFCurveCreate();
        int hint = 0;
        curve->KeyModifyBegin();
        for (long long i : order)
            curve->KeyAdd(DezTime(i * kFrame), &hint);
        curve->KeyModifyEnd();
        benchmark::DoNotOptimize(curve->KeyGetCount());
        curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KeyAddRandomOrder)->Arg(1000)->Arg(10000)->Arg(30000);

} // namespace
