// Scene check and renaming over big scenes: every pass must stay near-linear in the
// nodes, names and mesh data it reads.
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategybase.h"
#include "diviva/sceneutils/dezscenecheckutility.h"
#include "diviva/sceneutils/dezscenerenamer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

// A scene of n nodes, all under the root (wide) or each under the previous (deep).
DezScene* NodeScene(DezManager* manager, int n, bool deep, std::vector<DezNode*>* nodes = nullptr)
{
    DezScene* scene = DezScene::Create(manager, "bench");
    DezNode* parent = scene->GetRootNode();
    for (int i = 0; i < n; ++i)
    {
        DezNode* node = DezNode::Create(scene, "Cube");
        parent->ConnectSrcObject(node);
        // With n = 3, deep gives the chain root, Cube, Cube, Cube, while wide leaves all three
        // nodes directly under the root.
        if (deep)
            parent = node;
        // The nodes are handed out in creation order; they still belong to the scene, so the
        // pointers end with the manager.
        if (nodes)
            nodes->push_back(node);
    }
    return scene;
}

// Both shapes are trees without a cycle, so the check has nothing to report, and the deep one
// shows what a chain of n levels costs.
void BM_CycleCheck(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = NodeScene(manager, n, state.range(1) != 0);
    for (auto _ : state)
    {
        // The utility is built anew in each pass, so nothing it keeps from one validation can
        // shorten the next.
        DezSceneCheckUtility check(scene, nullptr);
        benchmark::DoNotOptimize(check.Validate(DezSceneCheckUtility::eCheckCycles, false));
    }
    manager->Destroy();
    state.SetComplexityN(n);
}
// The product of three sizes and two shapes gives six runs; the first list becomes range(0) and
// the second range(1).
BENCHMARK(BM_CycleCheck)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"nodes", "deep"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A mesh of n quads over 2n + 2 points, with one skin of 64 clusters sharing the points.
void BM_GeometryCheckSkinnedMesh(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    // These 1000 plain nodes are the same for every n, so only the mesh and its skin grow between
    // sizes.
    DezScene* scene = NodeScene(manager, 1000, false);
    DezMesh* mesh = DezMesh::Create(scene, "Mesh");
    mesh->InitControlPoints(2 * n + 2);
    for (int p = 0; p < n; ++p)
    {
        mesh->BeginPolygon();
        // The order 0, 1, 3, 2 goes round the quad's outline. Quad 0 takes points 0, 1, 3, 2 and
        // quad 1 takes 2, 3, 5, 4, sharing the edge 2-3. The last quad ends at point 2(n - 1) + 3
        // = 2n + 1, which is why 2n + 2 points are needed.
        for (int k : {0, 1, 3, 2})
            mesh->AddPolygon(2 * p + k);
        mesh->EndPolygon();
    }
    DezNode* node = DezNode::Create(scene, "MeshNode");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    DezSkin* skin = DezSkin::Create(scene, "skin");
    const int clusters = 64;
    for (int c = 0; c < clusters; ++c)
    {
        DezCluster* cluster = DezCluster::Create(scene, "cluster");
        cluster->SetLink(node);
        // Point i goes to cluster i % 64 with full weight, so no point is in two clusters. With n
        // = 10000 there are 20002 points: clusters 0 to 33 get 313 each and the others 312.
        for (int i = c; i < 2 * n + 2; i += clusters)
            cluster->AddControlPointIndex(i, 1.0);
        skin->AddCluster(cluster);
    }
    mesh->AddDeformer(skin);
    for (auto _ : state)
    {
        DezSceneCheckUtility check(scene, nullptr);
        benchmark::DoNotOptimize(check.Validate(DezSceneCheckUtility::eCheckGeometryData | 0x8, true));
    }
    manager->Destroy();
    state.SetComplexityN(n);
}
BENCHMARK(BM_GeometryCheckSkinnedMesh)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The geometry passes a reader runs on a scene of n empty nodes and their attributes:
// one walk of the 2n members sorts out the geometries, shapes and selection nodes.
void BM_GeometryCheckManyNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = NodeScene(manager, n, false);
    // Creating the nulls in the scene is enough to double its members; they are not set on the
    // nodes.
    for (int i = 0; i < n; ++i)
        DezNull::Create(scene, "null");
    for (auto _ : state)
    {
        DezSceneCheckUtility check(scene, nullptr);
        benchmark::DoNotOptimize(check.Validate(DezSceneCheckUtility::eCheckGeometryData, true));
    }
    manager->Destroy();
    state.SetComplexityN(n);
}
BENCHMARK(BM_GeometryCheckManyNodes)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// n nodes whose names clash exactly or only in case; names are restored untimed.
template <class Rename> void RenameBench(benchmark::State& state, Rename rename)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    std::vector<DezNode*> nodes;
    DezScene* scene = NodeScene(manager, n, false, &nodes);
    // Places 0 and 3 are spelled alike for the exact clashes. With n = 1000 there are 500 nodes
    // named Cube, 250 cube and 250 CUBE.
    const char* spellings[] = {"Cube", "cube", "CUBE", "Cube"};
    for (auto _ : state)
    {
        // The renaming under test changes the names, so a second pass without this reset would
        // find the clashes already resolved.
        state.PauseTiming();
        for (size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->SetName(spellings[i % 4]);
        state.ResumeTiming();
        rename(scene);
    }
    manager->Destroy();
    state.SetComplexityN(n);
}

void BM_RenameForMode3(benchmark::State& state)
{
    RenameBench(state, [](DezScene* scene) { DezSceneRenamer(scene).RenameFor(DezSceneRenamer::eReplaceNonAlphaNum); });
}
BENCHMARK(BM_RenameForMode3)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Dez6Encode(benchmark::State& state)
{
    RenameBench(state, [](DezScene* scene) {
        // The codec lives for one pass only, so its set-up and clean-up count in the timing.
        DezRenamingStrategyDez6 codec;
        benchmark::DoNotOptimize(codec.EncodeScene(scene));
    });
}
BENCHMARK(BM_Dez6Encode)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NumberStrategy(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DezRenamingStrategyNumber strategy;
        for (int i = 0; i < n; ++i)
        {
            // Only two distinct names occur, so from the third call on each name is a repeat. The
            // handler is made afresh for each call, so the strategy gets the plain spelling and
            // not an earlier result.
            DezNameHandler name(i % 2 ? "POLYLINE" : "3DFACE");
            benchmark::DoNotOptimize(strategy.Rename(name));
        }
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_NumberStrategy)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

} // namespace
