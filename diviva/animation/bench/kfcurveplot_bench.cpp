// Plotting a layered curve node: a three-layer node of 10^3 channels sampled
// 10^4 times costs the same per channel-sample as smaller plots; the smart plot's
// fidelity pass costs the same per key from 10^3 to 10^4 keys.
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace diviva;

namespace
{

// Scope guard for the curve globals. Each benchmark declares it first, so it is destroyed last,
// after the explicit Destroy calls on the nodes.
struct Pools
{
    Pools() { KFCurve::AllocateGlobals(); }
    ~Pools() { KFCurve::FreeGlobals(); }
};

constexpr long long kFrame = 4704000; // 1/30 s

// Keys go in at rising times, k * step, so each lands after the last one. The phase shifts the
// sine so that curves given different phases hold different values.
void Keys(KFCurve* curve, int count, long long step, float phase)
{
    for (int k = 0; k < count; ++k)
    {
        KFCurveKey key{};
        key.mTime = DezTime(k * step);
        key.mValue = std::sin(phase + 0.3f * float(k));
        key.mFlags = 0x2108;
        key.mWeight[0] = key.mWeight[1] = 3333;
        curve->KeyAdd(key.mTime, key);
    }
}

// A translation node of n channels with layers 1 and 2, every channel keyed on every layer.
KFCurveNode* MakeLayered(int channels, long long span)
{
    KFCurveNode* node = KFCurveNodeCreate("T", static_cast<KDataType*>(nullptr), 1, 0);
    for (int i = 0; i < channels; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "C%d", i);
        node->FindOrCreate(name, true);
    }
    node->CreateLayerAt(1);
    node->CreateLayerAt(2);
    // Starts at the base node and follows LayerGet until null. Twenty keys leave 19 gaps, hence
    // span / 19, which rounds down: for 1000 samples the last key is at 19 * 247578947 =
    // 4703999993, still past the last plotted time of 999 frames.
    for (KFCurveNode* layer = node; layer; layer = layer->LayerGet())
        for (int i = 0; i < channels; ++i)
            Keys(layer->Get(i)->FCurveGet(), 20, span / 19, float(i + layer->GetLayerID()));
    return node;
}

// The plot changes the node it is given, so each iteration builds a new one with the timer paused
// and starts from the same 20-key curves.
void BM_PlotInLayers(benchmark::State& state)
{
    Pools pools;
    const int channels = static_cast<int>(state.range(0));
    const long long samples = state.range(1);
    for (auto _ : state)
    {
        state.PauseTiming();
        KFCurveNode* node = MakeLayered(channels, samples * kFrame);
        state.ResumeTiming();
        // Both ends of the range count as samples: 1000 samples run from frame 0 to frame 999,
        // hence samples - 1 in the stop time.
        KFCurve_PlotInLayers(node, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, DezTime(0),
                             DezTime((samples - 1) * kFrame), DezTime(kFrame), nullptr, nullptr, true,
                             nullptr);
        benchmark::DoNotOptimize(node->Get(0)->FCurveGet()->KeyGetCount());
        state.PauseTiming();
        node->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * channels * samples);
}

// Fidelity of a sparse curve (one key in eight of the dense one) against a dense
// reference: the pass as the plot runs it, or (for comparison) the interval loop
// inserting into the whole curve.
void Fidelity(benchmark::State& state, bool intervalLoop)
{
    Pools pools;
    const int dense = static_cast<int>(state.range(0));
    KFCurve* reference = KFCurveCreate();
    for (int k = 0; k < dense; ++k)
        reference->KeyAppendFast(DezTime(k * kFrame), std::sin(0.2f * float(k)) * 3.0f);
    KFCurveNode* referenceNode = KFCurveNodeCreate("R", static_cast<KDataType*>(nullptr), 1, 0);
    referenceNode->FCurveSet(reference, false);
    long long inserted = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        KFCurveNode* sparse = KFCurveNodeCreate("S", static_cast<KDataType*>(nullptr), 1, 0);
        KFCurve* curve = KFCurveCreate();
        sparse->FCurveSet(curve, false);
        // With 10000 dense keys this gives 1250 sparse ones, the last at frame 9992. Values are
        // copied from the reference, where key k sits at frame k, so the curves agree at these
        // keys.
        for (int k = 0; k < dense; k += 8)
        {
            KFCurveKey key{};
            key.mTime = DezTime(k * kFrame);
            key.mValue = reference->InternalPriKeyGetPtr(k)->mValue;
            key.mFlags = 0x2108;
            key.mWeight[0] = key.mWeight[1] = 3333;
            curve->KeyAdd(key.mTime, key);
        }
        const int before = curve->KeyGetCount();
        state.ResumeTiming();
        // Both branches get the same settings, including 1176000, a quarter of kFrame. The loop
        // rereads the key count and both end times on every turn because insertions lengthen the
        // curve and move later indices.
        if (intervalLoop)
            for (int n = 0; n + 1 < curve->KeyGetCount(); ++n)
                KFCURVE_IncreaseFidelityRecursive(
                    curve->InternalPriKeyGetPtr(n)->mTime, curve->InternalPriKeyGetPtr(n + 1)->mTime, curve,
                    reference, 0.01, 2, true, DezTime(1176000), 1.0, false, nullptr, nullptr);
        else
            KFCURVE_IncreaseFidelity(sparse, referenceNode, 0.01, 2, true, DezTime(1176000), 1.0, false,
                                     nullptr, nullptr);
        state.PauseTiming();
        // Read before the node is destroyed. Each iteration overwrites it, so the counter reports
        // one pass, not a total.
        inserted = curve->KeyGetCount() - before;
        sparse->Destroy();
        state.ResumeTiming();
    }
    state.counters["inserted"] = double(inserted);
    referenceNode->Destroy();
    state.SetItemsProcessed(state.iterations() * dense);
}

} // namespace

// Channels grow tenfold, then samples do, so comparing items per second between neighbouring rows
// isolates each factor.
BENCHMARK(BM_PlotInLayers)
    ->Args({100, 1000})
    ->Args({1000, 1000})
    ->Args({1000, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fidelity, windowed_pass, false)
    ->RangeMultiplier(10)
    ->Range(10000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fidelity, interval_loop, true)
    ->RangeMultiplier(10)
    ->Range(10000, 100000)
    ->Unit(benchmark::kMillisecond);
