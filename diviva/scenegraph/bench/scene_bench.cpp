// Scene tear-down and member access: time per member must stay flat as scenes grow.
#include <benchmark/benchmark.h>

#include <vector>

#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezvideo.h"

using namespace diviva;

namespace
{

// A scene with `count` nodes: a two-level hierarchy below the root, each node with a
// null attribute and every tenth with a material. The attributes are created after
// all nodes, so destroying a node takes a member from the middle of the member list.
DezScene* MakeScene(DezManager* manager, int count)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    std::vector<DezNode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    DezNode* group = scene->GetRootNode();
    for (int i = 0; i < count; ++i)
    {
        DezNode* node = DezNode::Create(scene, "node");
        if (i % 100 == 0)
        {
            scene->GetRootNode()->AddChild(node);
            group = node;
        }
        else
        {
            group->AddChild(node);
        }
        nodes.push_back(node);
    }
    for (int i = 0; i < count; ++i)
    {
        nodes[static_cast<size_t>(i)]->ConnectSrcObject(DezNull::Create(scene, "null"));
        if (i % 10 == 0)
            nodes[static_cast<size_t>(i)]->ConnectSrcObject(DezSurfacePhong::Create(scene, "material"));
    }
    return scene;
}

void BM_SceneDestroy(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    for (auto _ : state)
    {
        state.PauseTiming();
        DezScene* scene = MakeScene(manager, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        scene->Destroy(true);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    manager->Destroy();
}
BENCHMARK(BM_SceneDestroy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// As a scene leaves a file writer: the writer has listed the members of each class it
// writes, so the member list carries a filtered view per class, and the scene is then
// destroyed. Time per member must stay flat: neither the number of views nor a view
// that refuses a member may be paid for at each member.
void BM_SceneDestroyAfterClassQueries(benchmark::State& state)
{
    // The class ids are read after the manager has registered the classes.
    DezManager* manager = DezManager::Create();
    const DezClassId classes[] = {DezNode::ClassId,      DezNodeAttribute::ClassId, DezNull::ClassId,
                                  DezCamera::ClassId,    DezLight::ClassId,         DezPose::ClassId,
                                  DezContainer::ClassId, DezDisplayLayer::ClassId,  DezSelectionSet::ClassId,
                                  DezVideo::ClassId,     DezGenericNode::ClassId,   DezSurfacePhong::ClassId};
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each node with its attribute, one after the other, as readers build them.
        DezScene* scene = DezScene::Create(manager, "scene");
        for (int i = 0; i < state.range(0); ++i)
        {
            DezNode* node = DezNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(DezNull::Create(scene, "null"));
        }
        for (const DezClassId& classId : classes)
            benchmark::DoNotOptimize(scene->GetSrcObjectCount(DezCriteria::ObjectType(classId)));
        state.ResumeTiming();
        scene->Destroy(true);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    manager->Destroy();
}
BENCHMARK(BM_SceneDestroyAfterClassQueries)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SceneClear(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    for (auto _ : state)
    {
        state.PauseTiming();
        scene->Destroy(true);
        scene = MakeScene(manager, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        scene->Clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    manager->Destroy();
}
BENCHMARK(BM_SceneClear)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SceneForceKill(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    for (auto _ : state)
    {
        state.PauseTiming();
        DezScene* scene = MakeScene(manager, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        scene->ForceKill();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    manager->Destroy();
}
BENCHMARK(BM_SceneForceKill)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// As a conversion ends: the manager goes with a scene of `count` empty nodes below
// the root, all of them held by a bind pose and a rest pose. Time per node must stay
// flat from 10^3 to 10^5.
void BM_ManagerDestroyWithPoses(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // Kept alive so the process-wide state is not set up and freed at each iteration.
    DezManager* keeper = DezManager::Create();
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        std::vector<DezNode*> nodes(static_cast<size_t>(count));
        for (DezNode*& node : nodes)
        {
            node = DezNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
        }
        // The poses follow the nodes in the member list, as readers make them.
        DezPose* bindPose = DezPose::Create(scene, "bind");
        bindPose->SetIsBindPose(true);
        DezPose* restPose = DezPose::Create(scene, "rest");
        for (DezNode* node : nodes)
        {
            bindPose->Add(node, DezMatrix());
            restPose->Add(node, DezMatrix());
        }
        state.ResumeTiming();
        manager->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
    keeper->Destroy();
}
BENCHMARK(BM_ManagerDestroyWithPoses)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Counts the blocks the library takes and gives back through its allocation hooks
// while a counter is installed.
struct BlockCount
{
    static inline long sTaken = 0;
    static inline long sFreed = 0;
    static void* Malloc(size_t size)
    {
        ++sTaken;
        return DezGetDefaultMallocHandler()(size);
    }
    static void* Calloc(size_t count, size_t size)
    {
        ++sTaken;
        return DezGetDefaultCallocHandler()(count, size);
    }
    static void* Realloc(void* block, size_t size)
    {
        ++sTaken;
        if (block)
            ++sFreed;
        return DezGetDefaultReallocHandler()(block, size);
    }
    static void Free(void* block)
    {
        if (block)
            ++sFreed;
        DezGetDefaultFreeHandler()(block);
    }
    BlockCount()
    {
        sTaken = sFreed = 0;
        DezSetMallocHandler(Malloc);
        DezSetCallocHandler(Calloc);
        DezSetReallocHandler(Realloc);
        DezSetFreeHandler(Free);
    }
    ~BlockCount()
    {
        DezSetMallocHandler(nullptr);
        DezSetCallocHandler(nullptr);
        DezSetReallocHandler(nullptr);
        DezSetFreeHandler(nullptr);
    }
};

// The end of a conversion of a scene of empty nodes: the manager goes with `count`
// nodes below the root, each with its null attribute and held by a bind pose. Time per
// node must stay flat from 10^3 to 10^5; the counters give the library's heap blocks
// per node taken while tearing down (none expected) and given back.
// Figures on the shared machine (CPU time, best of two; noisy): before the death
// watches left the heap and connection lists kept a single entry in place, 4.0 blocks
// taken and 19.0 freed per node, 10^4 nodes 40.9 ms, 10^5 nodes 762 ms; after, 0
// taken and 14.0 freed per node, 10^4 nodes 40.0 ms, 10^5 nodes 566 ms.
void BM_ManagerDestroyConvertedNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* keeper = DezManager::Create();
    long taken = 0;
    long freed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezNode* root = scene->GetRootNode();
        DezPose* bindPose = DezPose::Create(scene, "bind");
        bindPose->SetIsBindPose(true);
        for (int i = 0; i < count; ++i)
        {
            DezNode* node = DezNode::Create(scene, "node");
            root->AddChild(node);
            node->SetNodeAttribute(DezNull::Create(scene, "null"));
            bindPose->Add(node, DezMatrix());
        }
        state.ResumeTiming();
        {
            const BlockCount counting;
            manager->Destroy();
            taken += BlockCount::sTaken;
            freed += BlockCount::sFreed;
        }
    }
    const double nodes = static_cast<double>(state.iterations()) * count;
    state.counters["taken/node"] = static_cast<double>(taken) / nodes;
    state.counters["freed/node"] = static_cast<double>(freed) / nodes;
    state.SetItemsProcessed(state.iterations() * count);
    keeper->Destroy();
}
BENCHMARK(BM_ManagerDestroyConvertedNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// As a conversion builds a scene of empty nodes: `count` nodes below the root, each
// with its null attribute, made and connected (the tear-down is not timed). Time per
// node must stay flat from 10^3 to 10^5.
void BM_SceneCreateAndConnectNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* keeper = DezManager::Create();
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezNode* root = scene->GetRootNode();
        for (int i = 0; i < count; ++i)
        {
            DezNode* node = DezNode::Create(scene, "node");
            root->AddChild(node);
            node->SetNodeAttribute(DezNull::Create(scene, "null"));
        }
        benchmark::DoNotOptimize(scene->GetNodeCount());
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    keeper->Destroy();
}
BENCHMARK(BM_SceneCreateAndConnectNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every node, material and attribute-typed access by index over the whole scene.
void BM_SceneMemberAccessByIndex(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = MakeScene(manager, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        for (int i = 0, n = scene->GetNodeCount(); i < n; ++i)
            benchmark::DoNotOptimize(scene->GetNode(i));
        for (int i = 0, n = scene->GetMaterialCount(); i < n; ++i)
            benchmark::DoNotOptimize(scene->GetMaterial(i));
    }
    state.SetItemsProcessed(state.iterations() * (scene->GetNodeCount() + scene->GetMaterialCount()));
    manager->Destroy();
}
BENCHMARK(BM_SceneMemberAccessByIndex)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A scene destroying N members (batched unregistration) beside N unrelated objects.
static void BM_SceneTeardown(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    for (int i = 0; i < n; ++i)
        DezObject::Create(manager, "bystander");
    for (auto _ : state)
    {
        state.PauseTiming();
        DezScene* scene = DezScene::Create(manager, "scene");
        for (int i = 0; i < n; ++i)
            DezObject::Create(scene, "member");
        state.ResumeTiming();
        scene->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
    manager->Destroy();
}
BENCHMARK(BM_SceneTeardown)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
