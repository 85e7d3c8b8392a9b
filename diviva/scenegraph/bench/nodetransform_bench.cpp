// Node pivot-set accessors, property synchronisation and transform evaluation.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

struct Nodes
{
    explicit Nodes(int count, bool withPivots)
    {
        manager = DezManager::Create();
        nodes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            DezNode* node = DezNode::Create(manager, "n");
            if (withPivots)
            {
                node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 2, 3, 1));
                node->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 90, 0, 1));
            }
            nodes.push_back(node);
        }
    }
    ~Nodes() { manager->Destroy(); }
    Nodes(const Nodes&) = delete;
    Nodes& operator=(const Nodes&) = delete;

    DezManager* manager;
    std::vector<DezNode*> nodes;
};

// Every getter of both sets, per node: what a writer or a conversion reads.
void BM_PivotGetters(benchmark::State& state)
{
    Nodes scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (DezNode* node : scene.nodes)
        {
            for (DezNode::EPivotSet set : {DezNode::eSourcePivot, DezNode::eDestinationPivot})
            {
                sum += node->GetRotationOffset(set)[0] + node->GetRotationPivot(set)[1] +
                       node->GetPreRotation(set)[2] + node->GetPostRotation(set)[0] +
                       node->GetScalingOffset(set)[1] + node->GetScalingPivot(set)[2] +
                       node->GetGeometricTranslation(set)[0] + node->GetGeometricRotation(set)[1] +
                       node->GetGeometricScaling(set)[2];
                DezEuler::EOrder order;
                node->GetRotationOrder(set, order);
                sum += static_cast<int>(order) + static_cast<int>(node->GetQuaternionInterpolation(set));
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PivotGetters)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

// The source-set setters (each also updates the transform), on allocated sets.
void BM_PivotSetters(benchmark::State& state)
{
    Nodes scene(static_cast<int>(state.range(0)), true);
    double v = 0.0;
    for (auto _ : state)
    {
        v += 1.0;
        for (DezNode* node : scene.nodes)
        {
            node->SetRotationOffset(DezNode::eSourcePivot, DezVector4(v, 0, 0, 1));
            node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(0, v, 0, 1));
            node->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 0, v, 1));
            node->SetScalingPivot(DezNode::eDestinationPivot, DezVector4(v, v, v, 1));
            node->SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderZYX);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PivotSetters)->Arg(10000)->Unit(benchmark::kMicrosecond);

// What the evaluator does around a destination-set evaluation.
void BM_PivotSetToTransform(benchmark::State& state)
{
    Nodes scene(static_cast<int>(state.range(0)), true);
    for (auto _ : state)
    {
        for (DezNode* node : scene.nodes)
        {
            node->PivotSetToMBTransform(DezNode::eDestinationPivot);
            node->PivotSetToMBTransform(DezNode::eSourcePivot);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PivotSetToTransform)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Reader and writer synchronisation, once per node.
void BM_PropertySync(benchmark::State& state)
{
    Nodes scene(static_cast<int>(state.range(0)), true);
    for (DezNode* node : scene.nodes)
        node->RotationOffset.Set(DezDouble3(1, 2, 3));
    for (auto _ : state)
    {
        for (DezNode* node : scene.nodes)
        {
            node->UpdatePivotsAndLimitsFromProperties();
            node->UpdatePropertiesFromPivotsAndLimits();
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PropertySync)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What a writer pays per node to bring the properties in line with the pivots and
// limits, on nodes with and without pivots (second argument); after the first pass
// every property already holds its value, as on a scene written twice.
void BM_PropertiesFromPivots(benchmark::State& state)
{
    Nodes scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        for (DezNode* node : scene.nodes)
            node->UpdatePropertiesFromPivotsAndLimits();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(state.range(0)) / 1e9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PropertiesFromPivots)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// What a reader pays per node to load the pivots and limits from the properties, on
// nodes holding a few values of their own as read nodes do (the limits a writer
// stores, a local transform) and, second argument, pivot values as well.
// Per node (RelWithDebInfo, one core), before and after the one-walk property view:
// 10^4 plain 834 -> 215 ns, 10^5 plain 854 -> 307 ns, 10^4 with pivots 1139 -> 378 ns;
// BM_PropertiesFromPivots 10^4 plain 498 -> 347 ns, 10^5 plain 471 -> 410 ns, with
// pivots 642 -> 496 ns and 690 -> 565 ns.
void BM_PivotsFromProperties(benchmark::State& state)
{
    Nodes scene(static_cast<int>(state.range(0)), false);
    for (DezNode* node : scene.nodes)
    {
        node->LclTranslation.Set(DezDouble3(1, 2, 3));
        node->ScalingMax.Set(DezDouble3(1, 1, 1));
        node->RotationActive.Set(true);
        if (state.range(1) != 0)
            node->RotationPivot.Set(DezDouble3(1, 2, 3));
    }
    for (auto _ : state)
        for (DezNode* node : scene.nodes)
            node->UpdatePivotsAndLimitsFromProperties();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(state.range(0)) / 1e9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PivotsFromProperties)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// What a reader gives every node of a file: an inherit type, the rotation limits'
// switch and the properties brought in line; new nodes each iteration (made and
// destroyed outside the timing), as a reader meets them.
void BM_ReaderTransformSetup(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<Nodes>(count, false);
        state.ResumeTiming();
        for (DezNode* node : scene->nodes)
        {
            node->SetTransformationInheritType(DezTransform::eInheritRSrs);
            node->SetRotationActive(true);
            node->UpdatePropertiesFromPivotsAndLimits();
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReaderTransformSetup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- Evaluation through the scene's evaluator

// A scene holding `count` nodes, either as one chain (each node the child of the
// previous) or flat under the root node.
struct EvalScene
{
    EvalScene(int count, bool chain)
    {
        manager = DezManager::Create();
        scene = DezScene::Create(manager, "scene");
        DezNode* parent = scene->GetRootNode();
        nodes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            DezNode* node = DezNode::Create(scene, "n");
            node->LclTranslation.Set(DezDouble3(1, 0, 0));
            node->LclRotation.Set(DezDouble3(0, 0, 1));
            parent->AddChild(node);
            if (chain)
                parent = node;
            nodes.push_back(node);
        }
    }
    ~EvalScene() { manager->Destroy(); }
    EvalScene(const EvalScene&) = delete;
    EvalScene& operator=(const EvalScene&) = delete;

    DezManager* manager;
    DezScene* scene;
    std::vector<DezNode*> nodes;
};

// Every node at each of 100 frames, as the converter samples animation.
void BM_EvaluateGlobalTransform(benchmark::State& state)
{
    EvalScene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    constexpr int kFrames = 100;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            DezTime time;
            time.SetSecondDouble(frame / 30.0);
            for (DezNode* node : scene.nodes)
                sum += node->EvaluateGlobalTransform(time).GetT()[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kFrames);
}
BENCHMARK(BM_EvaluateGlobalTransform)->Args({1000, 1})->Args({10000, 0})->Unit(benchmark::kMillisecond);

// Setting a property of every node of a chain in a scene: each set flushes the
// node's cached states, which costs one look-up while nothing below is cached
// (argument 0) and a walk over the cached descendants once after an evaluation
// (argument 1: the deepest node was evaluated first, so every node is cached).
void BM_PropertySetInScene(benchmark::State& state)
{
    EvalScene scene(static_cast<int>(state.range(0)), true);
    DezTime time;
    time.SetSecondDouble(1.0);
    double x = 0.0;
    for (auto _ : state)
    {
        if (state.range(1) != 0)
        {
            state.PauseTiming();
            scene.nodes.back()->EvaluateGlobalTransform(time);
            state.ResumeTiming();
        }
        x += 1.0;
        for (DezNode* node : scene.nodes)
            node->LclTranslation.Set(DezDouble3(x, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PropertySetInScene)->Args({1000, 0})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// The node's own share of an evaluation: finding the evaluator responsible for it.
void BM_GetAnimationEvaluator(benchmark::State& state)
{
    EvalScene scene(static_cast<int>(state.range(0)), false);
    for (auto _ : state)
    {
        for (DezNode* node : scene.nodes)
            benchmark::DoNotOptimize(node->GetAnimationEvaluator());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetAnimationEvaluator)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
