// Poses: building a bind pose, finding every entry by node and by name, the
// cross-pose check, and destroying nodes that poses hold.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"

using namespace diviva;

#include "diviva/scenegraph/dezscene.h"
using BScene = DezScene;
DezManager* MakeManager()
{
    return DezManager::Create();
}

namespace
{

// The names run from "rig::bone0" upwards, so no two nodes share one, and the five-character
// prefix is what BM_FindEveryName skips. The vector holds plain pointers: the nodes belong to the
// manager and must not be used once it is destroyed.
std::vector<DezNode*> MakeNodes(DezManager* manager, int count)
{
    std::vector<DezNode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        nodes.push_back(DezNode::Create(manager, ("rig::bone" + std::to_string(i)).c_str()));
    return nodes;
}

// Row 3 holds the translation, so Translation(7) puts 7 in m[3][0] and leaves the rest as the
// default constructor set it. Each index thus gives a different matrix.
DezMatrix Translation(double x)
{
    DezMatrix m;
    m[3][0] = x;
    return m;
}

// Passes true as the last argument of Add, where BM_BuildCheckedBindPose passes false, so this is
// the figure for building without the cross-pose check.
void BM_BuildBindPose(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = MakeManager();
    const std::vector<DezNode*> nodes = MakeNodes(manager, count);
    for (auto _ : state)
    {
        DezPose* pose = DezPose::Create(manager, "Bind Pose List");
        // Set before the first add, so that every entry goes into a pose already marked as a bind
        // pose.
        pose->SetIsBindPose(true);
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(pose->Add(nodes[static_cast<size_t>(i)], Translation(i), false, true));
        // The pose goes off the clock, and before the next round, so the nodes are never held by a
        // growing pile of old poses.
        state.PauseTiming();
        pose->Destroy();
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildBindPose)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// Every add checks the other bind poses of the manager's scenes.
void BM_BuildCheckedBindPose(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = MakeManager();
    BScene* scene = BScene::Create(manager, "scene");
    const std::vector<DezNode*> nodes = MakeNodes(manager, count);
    DezPose* other = DezPose::Create(scene, "other");
    other->SetIsBindPose(true);
    // Both poses get Translation(i) for node i, so the check meets a matching entry at each add,
    // not a conflict.
    for (int i = 0; i < count; ++i)
        other->Add(nodes[static_cast<size_t>(i)], Translation(i));
    for (auto _ : state)
    {
        DezPose* pose = DezPose::Create(scene, "checked");
        pose->SetIsBindPose(true);
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(pose->Add(nodes[static_cast<size_t>(i)], Translation(i), false, false));
        state.PauseTiming();
        // Without this, round k would be checked against k poses instead of one, and the time
        // would depend on the iteration count.
        pose->Destroy();
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildCheckedBindPose)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One iteration looks up all nodes. If Find scanned the entries in order, 10000 nodes would need
// about 50 million comparisons, so a linear search shows up at once between the two sizes.
void BM_FindEveryNode(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = MakeManager();
    const std::vector<DezNode*> nodes = MakeNodes(manager, count);
    DezPose* pose = DezPose::Create(manager, "pose");
    for (DezNode* node : nodes)
        pose->Add(node, DezMatrix());
    for (auto _ : state)
    {
        for (DezNode* node : nodes)
            benchmark::DoNotOptimize(pose->Find(node));
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FindEveryNode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FindEveryName(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = MakeManager();
    const std::vector<DezNode*> nodes = MakeNodes(manager, count);
    DezPose* pose = DezPose::Create(manager, "pose");
    // The handlers are built before the loop so that only the lookups are timed.
    std::vector<DezNameHandler> names;
    for (DezNode* node : nodes)
    {
        pose->Add(node, DezMatrix());
        names.emplace_back(node->GetInitialName() + 5); // without the "rig::" prefix
    }
    for (auto _ : state)
    {
        for (const DezNameHandler& name : names)
            benchmark::DoNotOptimize(pose->Find(name, 1));
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FindEveryName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Destroying every node of a scene whose bind pose holds them all: each node leaves
// the pose on its way out.
void BM_DestroyPosedNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Destruction uses up the nodes, so each iteration needs a new manager, scene and pose,
        // all built with the clock stopped.
        state.PauseTiming();
        DezManager* manager = MakeManager();
        BScene* scene = BScene::Create(manager, "scene");
        const std::vector<DezNode*> nodes = MakeNodes(manager, count);
        DezPose* pose = DezPose::Create(scene, "pose");
        // The second argument 0 measures the same destruction without pose entries.
        if (state.range(1) != 0)
        {
            for (DezNode* node : nodes)
                pose->Add(node, DezMatrix());
        }
        state.ResumeTiming();
        // Nodes go in the order they were added, so the entry leaving is the oldest one left.
        // Closing the gap in a plain array would cost about 50 million moves for 10000 nodes.
        for (DezNode* node : nodes)
            node->Destroy();
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// The difference between {10000, 1} and {10000, 0} is the price of leaving the pose.
BENCHMARK(BM_DestroyPosedNodes)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
