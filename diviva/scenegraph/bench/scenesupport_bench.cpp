// Scene support: material wiring before a write, re-indexing of a large material
// element, removal of DEZ root nodes and the pivot fold over a deep chain.
#include <benchmark/benchmark.h>

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezrootnodeutility.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using E = DezLayerElement;

namespace
{

// n meshes, each on its own node with `materials` materials and a direct material element.
DezScene* WiringScene(DezManager* manager, int meshes, int materials)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    for (int m = 0; m < meshes; ++m)
    {
        DezMesh* mesh = DezMesh::Create(scene, "mesh");
        mesh->CreateLayer();
        DezNode* node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        auto* element = DezLayerElementMaterial::Create(mesh, "");
        // The cast is not checked at run time, so it relies on the element's direct array really
        // being a LayerElementArrayProxy.
        auto& proxy = static_cast<DezLayerElementMaterial::LayerElementArrayProxy&>(element->GetDirectArray());
        // The container is cleared before the fill and set back to the mesh after it, so the adds
        // run while the array refers to no mesh. Keep both calls around the loop.
        proxy.SetContainer(nullptr, 0);
        for (int i = 0; i < materials; ++i)
            proxy.Add(DezSurfacePhong::Create(scene, "mat"));
        proxy.SetContainer(mesh, 0);
        element->SetReferenceMode(E::eDirect);
        mesh->GetLayer(0)->SetMaterials(element);
    }
    return scene;
}

// Wiring changes the scene, so a second pass over the same one would find the work done; each
// iteration therefore builds its own. With 10 materials per mesh, 10000 meshes mean 100000
// materials.
void BM_ConnectMaterials(benchmark::State& state)
{
    const int meshes = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = WiringScene(manager, meshes, 10);
        state.ResumeTiming();
        scene->ConnectMaterials();
        // Timed together with the material pass. WiringScene creates no textures, so this adds the
        // cost of the search and not of any texture wiring.
        scene->ConnectTextures();
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * meshes);
}
BENCHMARK(BM_ConnectMaterials)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One mesh whose index-mode material element has one entry per polygon over 100 materials.
void BM_ReindexLargeElement(benchmark::State& state)
{
    const int polygons = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezMesh* mesh = DezMesh::Create(scene, "mesh");
        mesh->CreateLayer();
        DezNode* node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        // Here the materials are connected to the node and the element holds only indices into
        // them, the reverse of WiringScene, where the element holds the materials themselves.
        for (int i = 0; i < 100; ++i)
            node->AddMaterial(DezSurfacePhong::Create(scene, "mat"));
        auto* element = DezLayerElementMaterial::Create(mesh, "");
        // The indices run 0, 7, 14 and so on; p = 15 gives 105 % 100 = 5. As 7 and 100 have no
        // common factor, every 100 polygons in a row use each material once, and neighbours always
        // differ. The largest product, 6999993, fits an int.
        for (int p = 0; p < polygons; ++p)
            element->GetIndexArray().Add((p * 7) % 100);
        element->SetReferenceMode(E::eIndex);
        mesh->GetLayer(0)->SetMaterials(element);
        state.ResumeTiming();
        scene->ReindexMaterialConnections();
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * polygons);
}
BENCHMARK(BM_ReindexLargeElement)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// All children hang side by side under one node, so this shows how the removal copes with one very
// long child list, where BM_FoldDeepChain goes for depth.
void BM_RemoveAllDezRoots(benchmark::State& state)
{
    const int children = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezNode* dezRoot = DezNode::Create(scene, "Dez_Root");
        scene->GetRootNode()->AddChild(dezRoot);
        for (int i = 0; i < children; ++i)
            dezRoot->AddChild(DezNode::Create(scene, "child"));
        state.ResumeTiming();
        // The call alters the hierarchy for good, which is why the tree is rebuilt with the clock
        // stopped in each iteration.
        DezRootNodeUtility::RemoveAllDezRoots(scene);
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * children);
}
BENCHMARK(BM_RemoveAllDezRoots)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FoldDeepChain(benchmark::State& state)
{
    const int depth = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezNode* node = scene->GetRootNode();
        for (int i = 0; i < depth; ++i)
        {
            DezNode* child = DezNode::Create(scene, "n");
            node->AddChild(child);
            // Each link gets a pivot that differs from the zero centre passed below, so the fold
            // has something to do at every level.
            child->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 0, 0));
            node = child;
        }
        state.ResumeTiming();
        // Called once on the root and covers the whole chain, so its nesting is as deep as the
        // chain is long: up to 100000 levels.
        scene->GetRootNode()->SetRotationPivotAsCenterRecursive(DezVector4(0, 0, 0, 0));
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_FoldDeepChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

