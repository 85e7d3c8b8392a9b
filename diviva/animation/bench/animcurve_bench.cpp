// Animation curve objects over the key-frame engine: building a curve key by key
// inside one modification bracket, rewriting every key, sweeping evaluation with a
// search hint and scaling every tangent must cost the same per key from 10^3 to
// 10^6 keys.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

using namespace diviva;

namespace
{

constexpr long long kFrame = 4704000; // one frame at 30 fps

struct Session
{
    Session() : manager(DezManager::Create()) {}
    ~Session() { manager->Destroy(); }
    DezManager* manager;
};

// Builds a curve of n keys the way readers and the converter do.
void Fill(DezAnimCurve& curve, int n)
{
    curve.ResizeKeyBuffer(n);
    curve.KeyModifyBegin();
    DezAnimCurveKey key;
    for (int i = 0; i < n; ++i)
    {
        key.Set(DezTime(i * kFrame), static_cast<float>(i % 97));
        curve.KeyAdd(DezTime(i * kFrame), key);
    }
    curve.KeyModifyEnd();
}

void BM_CurveBuild(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DezAnimCurve* curve = DezAnimCurve::Create(session.manager, "c");
        Fill(*curve, n);
        benchmark::DoNotOptimize(curve->KeyGetCount());
        curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CurveBuild)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_CurveKeySetAll(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curve = DezAnimCurve::Create(session.manager, "c");
    Fill(*curve, n);
    for (auto _ : state)
    {
        curve->KeyModifyBegin();
        for (int i = 0; i < n; ++i)
            curve->KeySet(i, DezTime(i * kFrame), static_cast<float>(i), DezAnimCurveDef::eInterpolationCubic,
                          DezAnimCurveDef::eTangentUser, 0.5f, -0.5f);
        curve->KeyModifyEnd();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CurveKeySetAll)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_CurveEvaluateSweep(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curve = DezAnimCurve::Create(session.manager, "c");
    Fill(*curve, n);
    for (auto _ : state)
    {
        int hint = 0;
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += curve->Evaluate(DezTime(i * kFrame + kFrame / 2), &hint);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CurveEvaluateSweep)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_CurveMultTangentAll(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curve = DezAnimCurve::Create(session.manager, "c");
    Fill(*curve, n);
    for (int i = 0; i < n; ++i)
        curve->KeySetTangentMode(i, DezAnimCurveDef::eTangentUser);
    for (auto _ : state)
    {
        curve->KeyModifyBegin();
        for (int i = 0; i < n; ++i)
            curve->KeyMultTangent(i, (i & 1) ? 2.0f : 0.5f);
        curve->KeyModifyEnd();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CurveMultTangentAll)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// Layers hold thousands of curve-node members: making layers and reading their
// blend settings must not depend on how many layers exist.
void BM_LayerCreateAndQuery(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        Session session;
        int bypassed = 0;
        for (int i = 0; i < n; ++i)
        {
            DezAnimLayer* layer = DezAnimLayer::Create(session.manager, "layer");
            layer->SetBlendModeBypass(eDezDouble3, (i & 1) != 0);
            bypassed += layer->GetBlendModeBypass(eDezDouble3);
        }
        benchmark::DoNotOptimize(bypassed);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LayerCreateAndQuery)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

} // namespace
