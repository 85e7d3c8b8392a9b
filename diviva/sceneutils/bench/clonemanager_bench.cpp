// Deep clone of a scene: every node with a mesh, a material and a skin whose cluster
// follows the node. The clone set, the dependency walk and the connection rebuild
// must stay near-linear in the number of nodes.
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace diviva;

static void BM_SceneDeepClone(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    for (int i = 0; i < n; ++i)
    {
        const std::string name = "n" + std::to_string(i);
        DezNode* node = DezNode::Create(scene, name.c_str());
        scene->GetRootNode()->AddChild(node);
        DezMesh* mesh = DezMesh::Create(scene, name.c_str());
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int k = 0; k < 3; ++k)
            mesh->AddPolygon(k);
        mesh->EndPolygon();
        node->SetNodeAttribute(mesh);
        node->ConnectSrcObject(DezSurfaceMaterial::Create(scene, name.c_str()));
        DezSkin* skin = DezSkin::Create(scene, name.c_str());
        DezCluster* cluster = DezCluster::Create(scene, name.c_str());
        cluster->SetLink(node);
        skin->AddCluster(cluster);
        mesh->AddDeformer(skin);
    }
    for (auto _ : state)
    {
        DezObject* clone = scene->Clone();
        benchmark::DoNotOptimize(clone);
        state.PauseTiming();
        if (clone)
            clone->Destroy();
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    state.SetComplexityN(n);
}
BENCHMARK(BM_SceneDeepClone)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity();
