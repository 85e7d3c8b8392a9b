// Key-frame curve storage: appending keys, finding keys at times, merging shared
// attributes and reading tangents must cost the same per key from 10^4 to 10^6
// keys (a far search costs log n).
#include "diviva/animation/kfcurve.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace diviva;

namespace
{

struct Pools
{
    Pools() { KFCurve::AllocateGlobals(); }
    ~Pools() { KFCurve::FreeGlobals(); }
};

constexpr long long kStep = 4704000; // one frame at 30 fps

// Appends one key the way key appends do: reserve one more slot, write the key,
// take a reference on an attribute (a private one every eighth key).
void Append(KFCurve& curve, long long time, float value, bool ownAttr)
{
    const int index = curve.mKeyCount;
    curve.InitBuffers(index + 1, false);
    KPriFCurveKey* key = curve.InternalPriKeyGetPtr(index);
    key->mTime = DezTime(time);
    key->mValue = value;
    curve.mKeyCount = index + 1;
    if (ownAttr)
    {
        curve.KeyAttrSeparate(index);
        KPriFCurveKeyAttr* attr = curve.InternalPriKeyAttrGetPtr(index);
        *attr = *KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
        attr->mRefCount = 1;
    }
    else
    {
        key->mAttr = KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
        KFCurve::KeyAttrAddRef(key->mAttr);
    }
    curve.CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, index);
}

KFCurve* Filled(int n)
{
    KFCurve* curve = KFCurveCreate();
    curve->KeyModifyBegin();
    for (int i = 0; i < n; ++i)
        Append(*curve, i * kStep, static_cast<float>(i % 97), i % 8 == 0);
    curve->KeyModifyEnd();
    return curve;
}

} // namespace

static void BM_KFCurveAppend(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        KFCurve* curve = KFCurveCreate();
        curve->KeyModifyBegin();
        for (int i = 0; i < n; ++i)
            Append(*curve, i * kStep, static_cast<float>(i % 97), i % 8 == 0);
        curve->KeyModifyEnd(); // merges the private attributes back
        benchmark::DoNotOptimize(curve->KeyGetCount());
        curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KFCurveAppend)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

// Keys added one by one in time order through the public add, as readers of sampled
// animation add them (each after the last one).
static void BM_KFCurveKeyAddInOrder(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        KFCurve* curve = KFCurveCreate();
        curve->KeyModifyBegin();
        int hint = 0;
        for (int i = 0; i < n; ++i)
        {
            KFCurveKey key{};
            key.mTime = DezTime(i * kStep);
            key.mValue = static_cast<float>(i % 97);
            curve->KeyAdd(key.mTime, key, &hint);
        }
        curve->KeyModifyEnd();
        benchmark::DoNotOptimize(curve->KeyGetCount());
        curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KFCurveKeyAddInOrder)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

// Sampled keys as the import and export roads store them, inside one bracket whose end
// merges equal records: way 0 appends a copy of the last key then sets its value (the
// reader's two steps), way 1 does both in one step, way 2 adds the whole run in one
// piece (the scene text's curves). Each ends with the merge walk over every key.
static void BM_KFCurveSampledKeys(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    const int way = static_cast<int>(state.range(1));
    std::vector<DezTime> times(static_cast<size_t>(n));
    std::vector<float> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        times[static_cast<size_t>(i)] = DezTime(i * kStep);
        values[static_cast<size_t>(i)] = static_cast<float>(i % 97);
    }
    KFCurveKey linear{};
    linear.mFlags = DezAnimCurveDef::eInterpolationLinear;
    for (auto _ : state)
    {
        KFCurve* curve = KFCurveCreate();
        curve->KeyModifyBegin();
        linear.mTime = times[0];
        linear.mValue = values[0];
        curve->KeyAdd(times[0], linear);
        for (int i = 1; i < n && way != 2; ++i)
        {
            const int last = curve->KeyGetCount() - 1;
            if (way == 0)
                curve->KeySetValue(curve->KeyAppend(times[static_cast<size_t>(i)], curve, last),
                                   values[static_cast<size_t>(i)]);
            else
                curve->KeyAppendSharingLast(times[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
        }
        if (way == 2)
            curve->KeyAddSharedRun(times.data() + 1, values.data() + 1, n - 1, linear);
        curve->KeyModifyEnd();
        benchmark::DoNotOptimize(curve->KeyGetCount());
        curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KFCurveSampledKeys)
    ->ArgsProduct({{10000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

static void BM_KFCurveFindSequential(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    KFCurve* curve = Filled(n);
    for (auto _ : state)
    {
        int hint = 0;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += curve->KeyFind(DezTime(i * kStep + kStep / 3), &hint);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
}
BENCHMARK(BM_KFCurveFindSequential)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

static void BM_KFCurveFindRandom(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    KFCurve* curve = Filled(n);
    std::mt19937_64 rng(11);
    std::vector<long long> times(static_cast<size_t>(n));
    for (long long& t : times)
        t = static_cast<long long>(rng() % static_cast<unsigned long long>(n * kStep));
    for (auto _ : state)
    {
        double sum = 0.0;
        for (long long t : times)
            sum += curve->KeyFind(DezTime(t)); // the curve's own hint jumps around
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
}
BENCHMARK(BM_KFCurveFindRandom)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

static void BM_KFCurveDerivatives(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    KFCurve* curve = Filled(n);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += curve->KeyGetLeftDerivative(i) + curve->KeyGetRightDerivative(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
}
BENCHMARK(BM_KFCurveDerivatives)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

static void BM_KFCurveTangentMode(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    KFCurve* curve = Filled(n);
    unsigned mode = 0x400;
    for (auto _ : state)
    {
        curve->KeyTangeantSetMode(false, mode);
        mode = mode == 0x400 ? 0x100 : 0x400;
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
}
BENCHMARK(BM_KFCurveTangentMode)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);


// Pasting a whole curve over another, as the unroll filter writes each Euler channel
// back (a span covering every key, nothing to offset): n keys appended after the
// delete, then the merge walk of the bracket's end.
static void BM_KFCurveReplaceWhole(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    KFCurve* source = Filled(n);
    KFCurve* curve = Filled(n);
    for (auto _ : state)
    {
        curve->ReplaceForEulerXYZ(source, DezTime(0), DezTime((n - 1) * kStep), 0.0f, 0.0f, false, false, false,
                                  true, DezTime(0));
        benchmark::DoNotOptimize(curve->KeyGetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
    curve->Destroy();
    source->Destroy();
}
BENCHMARK(BM_KFCurveReplaceWhole)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

// Copying a whole curve and clearing the copy, as the unroll filter does with each Euler
// channel: a reference on each key's attribute record taken, then dropped (a run of keys
// sharing a record at once).
static void BM_KFCurveCopyClear(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    KFCurve* source = Filled(n);
    KFCurve* copy = KFCurveCreate();
    for (auto _ : state)
    {
        copy->CopyFrom(*source, true);
        copy->KeyClear();
        benchmark::DoNotOptimize(copy->KeyGetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
    copy->Destroy();
    source->Destroy();
}
BENCHMARK(BM_KFCurveCopyClear)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

// Every search jumps across the whole curve (the hint is always far), but along
// the same few probe paths: the cost of the bisection itself, without the cache
// misses that random times over a large curve add.
static void BM_KFCurveFindFar(benchmark::State& state)
{
    Pools pools;
    const int n = static_cast<int>(state.range(0));
    KFCurve* curve = Filled(n);
    const long long span = static_cast<long long>(n) * kStep;
    const long long times[4] = {kStep / 3, span - kStep / 2, span / 3 + 7, span - span / 5};
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < 1000; ++i)
            sum += curve->KeyFind(DezTime(times[i & 3]));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    curve->Destroy();
}
BENCHMARK(BM_KFCurveFindFar)->RangeMultiplier(10)->Range(10000, 1000000);
