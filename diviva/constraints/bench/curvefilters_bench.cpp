// Curve filters on long curves: unrolling three rotation curves, reducing constant
// keys on a curve of many short flat runs (every run removal rebuilds nothing until
// the end), synchronising keys, resampling through the matrix converter and the
// key-frame unroll must cost the same per key from 10^4 to 10^6 keys.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/constraints/dezanimcurvefilterconstantkeyreducer.h"
#include "diviva/constraints/dezanimcurvefiltergimblekiller.h"
#include "diviva/constraints/dezanimcurvefilterkeyreducer.h"
#include "diviva/constraints/dezanimcurvefiltermatrixconverter.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/constraints/kfcurvefilter.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace diviva;

namespace
{

// The long long type carries the tick arithmetic in Fill: the last key of a million keys two
// frames apart sits at frame 1999998, about 9.4 * 10^12 ticks, far beyond 32 bits.
constexpr long long kFrame = 4704000; // one frame at 30 fps

struct Session
{
    // Members initialise in declaration order, so manager must stay declared before scene:
    // creating the scene already uses it.
    Session() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~Session() { manager->Destroy(); }
    DezManager* manager;
    DezScene* scene;
};

// n linear keys, one per frame, valued by f(i).
template <class F> void Fill(KFCurve& curve, int n, F f, int offset = 0, int step = 1)
{
    // Starting from an empty curve gives each benchmark iteration the same input, whatever the
    // filter did to the keys in the previous one.
    curve.KeyClear();
    // The loop below writes keys by index and adds none, so the curve is sized for n keys
    // beforehand.
    curve.ResizeKeyBuffer(n, false);
    curve.KeyModifyBegin();
    KFCurveKey key{};
    for (int i = 0; i < n; ++i)
    {
        // Key i lands on frame offset + i * step, so offset 1 and step 2 give frames 1, 3, 5. A
        // positive step keeps the keys in rising time order.
        key.Set(DezTime((offset + i * step) * kFrame), f(i), DezAnimCurveDef::eInterpolationLinear, DezAnimCurveDef::eTangentAuto, 0, 0,
                DezAnimCurveDef::eWeightedNone, DezAnimCurveDef::sDEFAULT_WEIGHT, DezAnimCurveDef::sDEFAULT_WEIGHT, 0,
                0);
        curve.KeySet(i, key);
    }
    curve.KeyModifyEnd();
}

// A rotation that keeps wrapping around, so every key is moved by a turn.
float Wrapping(int i)
{
    // Keys 0 to 9 climb from -180 to 153 by 37 a key; key 10 gives 370 % 360 - 180 = -170, a drop
    // of 323 degrees that an unroll has to bridge. At a million keys i * 37 stays below 37
    // million, well within int.
    return static_cast<float>((i * 37) % 360 - 180);
}

// Flat runs of five keys separated by one bump: many short runs to remove.
float Runs(int i)
{
    // With the reducer's window of two neighbours on each side, key 8 qualifies in the run 6 to 10
    // because keys 6 to 10 are all 0. The window of key 7 reaches the bump at key 5, so key 7
    // stays.
    return i % 6 == 5 ? 1.0f : 0.0f;
}

// Times the array form on three curves of n keys. Only the first one wraps; the other two stay at
// 0. The curves are created once and refilled with the clock stopped, because the filter rewrites
// keys in place and a second pass would otherwise meet its own output.
void BM_UnrollCurves(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curves[3];
    for (DezAnimCurve*& curve : curves)
        curve = DezAnimCurve::Create(session.scene, "");
    for (auto _ : state)
    {
        state.PauseTiming();
        Fill(*curves[0]->GetKFCurve(), n, Wrapping);
        Fill(*curves[1]->GetKFCurve(), n, [](int) { return 0.0f; });
        Fill(*curves[2]->GetKFCurve(), n, [](int) { return 0.0f; });
        state.ResumeTiming();
        DezAnimCurveFilterUnroll filter;
        // DoNotOptimize keeps the answer observable, so the call cannot be dropped as unused. The
        // status is optional, hence the null.
        benchmark::DoNotOptimize(filter.Apply(curves, 3, nullptr));
    }
    // Counts n per iteration although three curves of n keys are filtered, so the reported rate is
    // in key triples.
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Times the single-curve form with the default value tolerance of 0.009, against which a bump of 1
// clearly ends a flat run.
void BM_ConstantKeyReducer(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curve = DezAnimCurve::Create(session.scene, "");
    for (auto _ : state)
    {
        // The refill puts back the keys removed by the previous iteration; without it only the
        // first one would measure a full reduction.
        state.PauseTiming();
        Fill(*curve->GetKFCurve(), n, Runs);
        state.ResumeTiming();
        DezAnimCurveFilterConstantKeyReducer filter;
        benchmark::DoNotOptimize(filter.Apply(*curve, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Times synchronising two curves whose keys fall on the same frames but for one, so the cost is
// mainly that of walking the keys and not of inserting them.
void BM_KeySync(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curves[2] = {DezAnimCurve::Create(session.scene, ""), DezAnimCurve::Create(session.scene, "")};
    for (auto _ : state)
    {
        state.PauseTiming();
        Fill(*curves[0]->GetKFCurve(), n, Wrapping);
        Fill(*curves[1]->GetKFCurve(), n, Runs);
        // For n = 10000 this drops the key at frame 5000 from the second curve only, leaving 9999
        // keys against 10000.
        curves[1]->KeyRemove(n / 2); // one key missing in the middle
        state.ResumeTiming();
        DezAnimCurveFilterKeySync filter;
        benchmark::DoNotOptimize(filter.Apply(curves, 2, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Feeds the engine-level unroll the same three value patterns as BM_UnrollCurves, but on bare
// KFCurve objects, so the two timings can be set side by side.
void BM_KFUnrollNode(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    KFCurve* curves[3] = {KFCurveCreate(), KFCurveCreate(), KFCurveCreate()};
    for (auto _ : state)
    {
        state.PauseTiming();
        Fill(*curves[0], n, Wrapping);
        Fill(*curves[1], n, [](int) { return 0.0f; });
        Fill(*curves[2], n, [](int) { return 0.0f; });
        state.ResumeTiming();
        KFCurveFilterUnroll filter;
        benchmark::DoNotOptimize(filter.Apply(curves, 3));
    }
    // These curves were created without a manager or scene, so they are destroyed one by one here,
    // after the timed loop.
    for (KFCurve* curve : curves)
        curve->Destroy();
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Times a conversion that samples a keyed rotation under a rotation pivot. Curve nodes are built
// and destroyed in every iteration with the clock stopped, so each conversion starts from fresh
// ones.
void BM_MatrixConverter(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezNode* node = DezNode::Create(session.scene, "node");
    for (auto _ : state)
    {
        state.PauseTiming();
        DezAnimCurveNode* nodes[3] = {DezAnimCurveNode::CreateTypedCurveNode(node->LclTranslation, session.scene),
                                      DezAnimCurveNode::CreateTypedCurveNode(node->LclRotation, session.scene),
                                      DezAnimCurveNode::CreateTypedCurveNode(node->LclScaling, session.scene)};
        // Only channel 0 of the rotation is given a curve here; translation and scaling get none
        // from this benchmark.
        DezAnimCurve* rotation = nodes[1]->CreateCurve(nodes[1]->GetName(), 0u);
        Fill(*rotation->GetKFCurve(), n, Wrapping);
        DezAnimCurveFilterMatrixConverter converter;
        // One frame matches the key spacing Fill uses by default, so the n keys span n - 1 periods
        // and the sample count grows in step with n.
        DezTime period(kFrame);
        converter.SetResamplingPeriod(period);
        DezAMatrix pivot;
        pivot.SetT(DezVector4(0, 5, 0));
        converter.SetSourceMatrix(DezAnimCurveFilterMatrixConverter::eRotationPivot, pivot);
        state.ResumeTiming();
        benchmark::DoNotOptimize(converter.Apply(nodes, nullptr));
        // Destruction is kept off the clock too. The timer is started again afterwards because the
        // next iteration opens with its own pause.
        state.PauseTiming();
        for (DezAnimCurveNode* curveNode : nodes)
            curveNode->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Two curves keyed at interleaved times {0, 2, 4 ...} and {1, 3, 5 ...}: every key of
// one curve is a key to insert into the middle of the other.
void BM_KeySyncInterleaved(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curves[2] = {DezAnimCurve::Create(session.scene, ""), DezAnimCurve::Create(session.scene, "")};
    for (auto _ : state)
    {
        state.PauseTiming();
        // The two curves share no key time: for n = 10000 they end at frames 19998 and 19999, and
        // together hold 20000 distinct times.
        Fill(*curves[0]->GetKFCurve(), n, Wrapping, 0, 2);
        Fill(*curves[1]->GetKFCurve(), n, Runs, 1, 2);
        state.ResumeTiming();
        DezAnimCurveFilterKeySync filter;
        benchmark::DoNotOptimize(filter.Apply(curves, 2, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Times the key reducer on a straight ramp, where every key between the ends lies on the line
// joining its neighbours and so adds nothing to the shape.
void BM_KeyReducer(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curve = DezAnimCurve::Create(session.scene, "");
    for (auto _ : state)
    {
        state.PauseTiming();
        // Halves of integers up to a million are exact in float, so the ramp has no rounding noise
        // that could make a key look significant.
        Fill(*curve->GetKFCurve(), n, [](int i) { return static_cast<float>(i) * 0.5f; });
        state.ResumeTiming();
        DezAnimCurveFilterKeyReducer filter;
        benchmark::DoNotOptimize(filter.Apply(*curve, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Times resampling at twice the key density: keys sit two frames apart while the period is one
// frame, so every other sample falls between two keys.
void BM_ResampleFilter(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curve = DezAnimCurve::Create(session.scene, "");
    for (auto _ : state)
    {
        state.PauseTiming();
        Fill(*curve->GetKFCurve(), n, Wrapping, 0, 2);
        state.ResumeTiming();
        DezAnimCurveFilterResample filter;
        filter.SetPeriodTime(DezTime(kFrame));
        benchmark::DoNotOptimize(filter.Apply(*curve, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Steps of 40 degrees on all three axes: every key gets rotations inserted before it.
void BM_GimbleKiller(benchmark::State& state)
{
    // Unlike Wrapping, the angles are not folded into one turn: key 9 is 360, not 0. The largest,
    // 39999960, exceeds 2^24 but is still exact in float because it is a multiple of 8.
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezAnimCurve* curves[3];
    for (DezAnimCurve*& curve : curves)
        curve = DezAnimCurve::Create(session.scene, "");
    for (auto _ : state)
    {
        state.PauseTiming();
        for (DezAnimCurve* curve : curves)
            Fill(*curve->GetKFCurve(), n, [](int i) { return static_cast<float>(i * 40); });
        state.ResumeTiming();
        DezAnimCurveFilterGimbleKiller filter;
        benchmark::DoNotOptimize(filter.Apply(curves, 3, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Creating, copying and destroying characters and control-set plugs, a thousand of each.
template <class T> void CreateCopyDestroy(benchmark::State& state)
{
    // Here the whole loop body is on the clock, creation and destruction included, as they are
    // part of what is measured.
    Session session;
    const int n = static_cast<int>(state.range(0));
    // Allocated once outside the loop. It holds plain pointers that each iteration overwrites, so
    // the objects must be destroyed explicitly.
    std::vector<T*> objects(static_cast<size_t>(n));
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            objects[i] = T::Create(session.scene, "object");
        // A single target receives all n copies, so from the second one on Copy runs on an object
        // that has already been filled.
        T* copy = T::Create(session.scene, "copy");
        for (int i = 0; i < n; ++i)
            copy->Copy(*objects[i]);
        copy->Destroy();
        // Destroying all objects before the iteration ends keeps them from piling up in the scene
        // and slowing later iterations.
        for (T* object : objects)
            object->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Characters(benchmark::State& state)
{
    CreateCopyDestroy<DezCharacter>(state);
}

void BM_ControlSetPlugs(benchmark::State& state)
{
    CreateCopyDestroy<DezControlSetPlug>(state);
}

} // namespace

// Runs 10^4, 10^5 and 10^6 keys. Complexity() fits the times against the value given to
// SetComplexityN; an equal cost per key shows as a linear fit.
BENCHMARK(BM_UnrollCurves)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ConstantKeyReducer)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_KeySync)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_KFUnrollNode)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
// Stops at 10^5 keys, so the fit rests on two sizes.
BENCHMARK(BM_MatrixConverter)->RangeMultiplier(10)->Range(10000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_KeySyncInterleaved)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
// A single size leaves nothing to fit, so this one and the next report only time and throughput.
BENCHMARK(BM_KeyReducer)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleFilter)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GimbleKiller)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
// Two sizes a factor of four apart: linear work takes about four times as long at the larger one,
// quadratic work about sixteen times.
BENCHMARK(BM_Characters)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlSetPlugs)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
