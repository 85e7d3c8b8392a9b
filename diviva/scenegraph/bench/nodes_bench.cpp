// Scene nodes: creation, tree building, recursive counts and searches, copies, and the
// animation spans of a tree of nodes as the COLLADA writer asks them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeloops.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// A tree of `count` nodes, `fanout` children per node, built top-down as readers do.
std::vector<DezNode*> BuildTree(DezManager* manager, int count, int fanout)
{
    std::vector<DezNode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        nodes.push_back(DezNode::Create(manager, std::string("n").append(std::to_string(i)).c_str()));
        if (i > 0)
            nodes[static_cast<size_t>((i - 1) / fanout)]->AddChild(nodes.back());
    }
    return nodes;
}

void BM_CreateNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(DezNode::Create(manager, "n"));
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What a reader or the text export does per empty node: a node and its null attribute,
// both members of a scene (the time per node should not grow with the count).
void BM_CreateNullNodesInScene(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        state.ResumeTiming();
        for (int i = 0; i < count; ++i)
        {
            DezNull* null = DezNull::Create(scene, "null");
            DezNode* node = DezNode::Create(scene, "node");
            benchmark::DoNotOptimize(node->SetNodeAttribute(null));
        }
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateNullNodesInScene)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BuildTree(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int fanout = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        std::vector<DezNode*> nodes;
        for (int i = 0; i < count; ++i)
            nodes.push_back(DezNode::Create(manager, "n"));
        state.ResumeTiming();
        for (int i = 1; i < count; ++i)
            nodes[static_cast<size_t>((i - 1) / fanout)]->AddChild(nodes[static_cast<size_t>(i)]);
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildTree)->Args({1000, 4})->Args({10000, 4})->Args({10000, 1})->Unit(benchmark::kMillisecond);

void BM_CountAndFind(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    std::vector<DezNode*> nodes = BuildTree(manager, count, 4);
    const std::string last = std::string("n").append(std::to_string(count - 1));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(nodes[0]->GetChildCount(true));
        benchmark::DoNotOptimize(nodes[0]->FindChild(last.c_str(), true, false));
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_CountAndFind)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The connection look-ups asked of every node of a scene as it is built, written and
// read: its parent, its scene and its document.
void BM_ParentSceneAndDocument(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    std::vector<DezNode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        nodes.push_back(DezNode::Create(scene, "n"));
        scene->GetRootNode()->AddChild(nodes.back());
    }
    for (auto _ : state)
    {
        for (DezNode* node : nodes)
        {
            benchmark::DoNotOptimize(node->GetParent());
            benchmark::DoNotOptimize(node->GetScene());
            benchmark::DoNotOptimize(node->GetDocument());
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_ParentSceneAndDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

// The loop check a reader runs over a tree without loops: a flat one (every node a
// child of the first, as in a scene of empty nodes) and one of four children per node.
void BM_LoopWalk(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    std::vector<DezNode*> nodes = BuildTree(manager, count, static_cast<int>(state.range(1)));
    for (auto _ : state)
    {
        DezNodeLoopWalker<const DezNode> walker;
        benchmark::DoNotOptimize(
            walker.Walk(nodes[0], [](const DezNode*, const DezNode*) { return EDezLoopLink::eStop; }));
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_LoopWalk)->Args({10000, 1 << 30})->Args({10000, 4})->Unit(benchmark::kMillisecond);

void BM_CopyNode(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezNode* source = DezNode::Create(manager, "source");
    DezNode* target = DezNode::Create(manager, "target");
    source->LclTranslation.Set(DezDouble3(1, 2, 3));
    for (auto _ : state)
        target->Copy(*source);
    manager->Destroy();
}
BENCHMARK(BM_CopyNode);

} // namespace

namespace
{

// Reference point: objects of the plain base class and of a class with three properties.
template <class T> void BM_CreateObjects(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(T::Create(manager, "n"));
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_TEMPLATE(BM_CreateObjects, DezObject)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CreateObjects, DezNull)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The animation spans of a scene of N plain nodes below the root, with an animation
// layer. Arg 1: a curve node lives elsewhere in the process, so every property of
// every node is asked for its curve nodes; arg 0: no curve node lives. Per node.
void BM_SubtreeAnimationIntervals(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    for (int i = 0; i < n; ++i)
    {
        DezNode* node = DezNode::Create(scene, std::string("n").append(std::to_string(i)).c_str());
        node->AddNodeAttribute(DezNull::Create(scene, "null"));
        scene->GetRootNode()->AddChild(node);
    }
    DezAnimCurveNode* elsewhere = state.range(1) ? DezAnimCurveNode::Create(manager, "elsewhere") : nullptr;
    std::vector<DezNode::SubtreeInterval> intervals;
    for (auto _ : state)
    {
        scene->GetRootNode()->GetSubtreeAnimationIntervals(layer, intervals);
        benchmark::DoNotOptimize(intervals.data());
    }
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (elsewhere)
        elsewhere->Destroy();
    manager->Destroy();
}
BENCHMARK(BM_SubtreeAnimationIntervals)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

} // namespace
