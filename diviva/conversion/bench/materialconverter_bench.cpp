// Material converter and mesh reshaping: textures of 100 or 1,000 materials (one channel,
// or three channels each) moved into layer elements and back on a mesh of 10^4 to 10^6
// triangles taking the materials in turn, and of 10^4 to 10^5 textured materials on one
// mesh with a triangle each, as an OBJ file with a `usemtl` per face gives (items are
// triangles); per-corner
// normals of 10^4 to 10^6 corners given points of their own (items are corners); 10^3
// meshes of 10^3 triangles merged into one (items are triangles).
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezmaterialconverter.h"

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;

/// A strip of `triangles` triangles over triangles + 2 points.
DezMesh* Strip(DezObject* container, const char* name, int triangles)
{
    // Builds a zigzag strip in which triangle t uses points t, t + 1 and t + 2, so neighbours
    // share two points. The last triangle ends at point triangles + 1, which is why the mesh needs
    // triangles + 2 points.
    DezMesh* mesh = DezMesh::Create(container, name);
    mesh->InitControlPoints(triangles + 2);
    // Integer division and remainder place the points in two rows: points 0 to 3 land at (0, 0),
    // (0, 1), (1, 0) and (1, 1).
    for (int i = 0; i < triangles + 2; ++i)
        mesh->GetControlPoints()[i] = DezVector4(i / 2, i % 2, 0, 1);
    mesh->mPolygonVertices.Reserve(3 * triangles);
    for (int t = 0; t < triangles; ++t)
    {
        // The polygon records the current corner count as its start, so it has to be added before
        // its own three corners; triangle 2 starts at corner 6.
        mesh->mPolygons.Add(DezMesh::PolygonDef{mesh->mPolygonVertices.GetCount(), 3, -1});
        for (int c : {t, t + 1, t + 2})
            mesh->mPolygonVertices.Add(c);
    }
    return mesh;
}

void MaterialRoundTrip(benchmark::State& state)
{
    // The arguments are the triangle count, the material count and a flag that is non-zero for
    // three textured channels per material.
    const int triangles = static_cast<int>(state.range(0));
    const int materialCount = static_cast<int>(state.range(1));
    const bool threeChannels = state.range(2) != 0;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezMesh* mesh = Strip(scene, "strip", triangles);
    DezNode* node = DezNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    node->AddNodeAttribute(mesh);
    // Each material gets textures of its own, with names derived from k: material 7 has "t7" on
    // Diffuse and, with three channels, also "t7s" on Specular and "t7n" on NormalMap.
    for (int k = 0; k < materialCount; ++k)
    {
        auto* material = DezSurfacePhong::Create(scene, ("m" + std::to_string(k)).c_str());
        const std::string name = "t" + std::to_string(k);
        material->Diffuse.ConnectSrcObject(DezFileTexture::Create(scene, name.c_str()));
        if (threeChannels)
        {
            material->Specular.ConnectSrcObject(DezFileTexture::Create(scene, (name + "s").c_str()));
            material->NormalMap.ConnectSrcObject(DezFileTexture::Create(scene, (name + "n").c_str()));
        }
        node->AddMaterial(material);
    }
    // Materials are assigned by polygon through the index array alone. The remainder keeps each
    // index below the number of materials added to the node; with 100 materials, triangle 250 gets
    // index 50.
    DezLayerElementMaterial* materials = mesh->CreateElementMaterial();
    materials->SetMappingMode(E::eByPolygon);
    materials->SetReferenceMode(E::eIndexToDirect);
    materials->GetIndexArray().Resize(triangles);
    for (int t = 0; t < triangles; ++t)
        materials->GetIndexArray().SetAt(t, t % materialCount);
    // The scene is built once, so each iteration starts from what the previous round trip left
    // behind. Both directions have to stay in the loop together: the second call puts the textures
    // back where the first one expects to find them.
    for (auto _ : state)
    {
        DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene);
        DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene);
    }
    state.SetItemsProcessed(state.iterations() * triangles);
    manager->Destroy();
}
// The last three runs have as many materials as triangles, so t % materialCount is t itself and no
// two triangles share a material. The run with the flag set has 1,000 materials and therefore
// 3,000 textures.
BENCHMARK(MaterialRoundTrip)
    ->Args({10000, 100, 0})
    ->Args({100000, 100, 0})
    ->Args({1000000, 100, 0})
    ->Args({1000000, 1000, 1})
    ->Args({10000, 10000, 0})
    ->Args({30000, 30000, 0})
    ->Args({100000, 100000, 0})
    ->Unit(benchmark::kMillisecond);

// Many textured nodes: 1,000 to 10,000 nodes of 100 triangles each, sharing 100 materials.
void MaterialRoundTripManyNodes(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const int triangles = 100;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    // The materials and their textures are created once and connected to many nodes, so the
    // conversion meets the same texture again through different meshes.
    std::vector<DezSurfacePhong*> shared;
    for (int k = 0; k < 100; ++k)
    {
        shared.push_back(DezSurfacePhong::Create(scene, ("m" + std::to_string(k)).c_str()));
        shared.back()->Diffuse.ConnectSrcObject(
            DezFileTexture::Create(scene, ("t" + std::to_string(k)).c_str()));
    }
    for (int n = 0; n < nodes; ++n)
    {
        DezMesh* mesh = Strip(scene, "strip", triangles);
        DezNode* node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        node->AddNodeAttribute(mesh);
        // Node n takes four consecutive materials and wraps at 100: node 98 holds materials 98,
        // 99, 0 and 1. Adjacent nodes thus have three materials in common.
        for (int k = 0; k < 4; ++k)
            node->AddMaterial(shared[size_t((n + k) % 100)]);
        // The indices run from 0 to 3 and count within the node's own four materials, not within
        // the shared list; index 1 on node 98 means material 99.
        DezLayerElementMaterial* materials = mesh->CreateElementMaterial();
        materials->SetMappingMode(E::eByPolygon);
        materials->SetReferenceMode(E::eIndexToDirect);
        materials->GetIndexArray().Resize(triangles);
        for (int t = 0; t < triangles; ++t)
            materials->GetIndexArray().SetAt(t, t % 4);
    }
    for (auto _ : state)
    {
        DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene);
        DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene);
    }
    // Items are nodes here, not triangles as in MaterialRoundTrip, so the two rates can't be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * nodes);
    manager->Destroy();
}
BENCHMARK(MaterialRoundTripManyNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void EmulateNormals(benchmark::State& state)
{
    // The argument counts corners and the division rounds down: 10,000 corners become 3,333
    // triangles with 9,999 corners, and the item count below uses that smaller number.
    const int triangles = static_cast<int>(state.range(0)) / 3;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    for (auto _ : state)
    {
        // The timed call changes the mesh it is given, so each iteration needs a fresh strip; a
        // reused one would already have its points split. Building and destroying it stay outside
        // the timing.
        state.PauseTiming();
        DezMesh* mesh = Strip(scene, "strip", triangles);
        DezLayerElementNormal* normals = mesh->CreateElementNormal();
        normals->SetMappingMode(E::eByPolygonVertex);
        // The array needs one normal per corner to match the mapping mode. The normals' values are
        // not set, since only their number matters to this setup.
        normals->GetDirectArray().Resize(3 * triangles);
        state.ResumeTiming();
        benchmark::DoNotOptimize(DezGeometryConverter(manager).EmulateNormalsByPolygonVertex(mesh));
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 3 * triangles);
    manager->Destroy();
}
BENCHMARK(EmulateNormals)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void MergeMeshes(benchmark::State& state)
{
    const int meshes = static_cast<int>(state.range(0));
    const int triangles = 1000;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    // The source nodes are built once and merged again in each iteration, so the loop may destroy
    // only the merged result.
    DezArray<DezNode*> nodes;
    for (int i = 0; i < meshes; ++i)
    {
        DezNode* node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        // Node i is shifted by i along x, so the nodes have different transforms.
        node->LclTranslation.Set(DezDouble3(i, 0, 0));
        DezMesh* mesh = Strip(scene, "strip", triangles);
        DezLayerElementNormal* normals = mesh->CreateElementNormal();
        normals->SetMappingMode(E::eByPolygonVertex);
        normals->GetDirectArray().Resize(3 * triangles);
        node->AddNodeAttribute(mesh);
        nodes.Add(node);
    }
    for (auto _ : state)
    {
        DezNode* merged = DezGeometryConverter(manager).MergeMeshes(nodes, "merged", scene);
        state.PauseTiming();
        // The mesh goes first because it is reached through the node, which must still exist at
        // that point. Removing both keeps merged results from piling up in the scene over the
        // iterations.
        merged->GetMesh()->Destroy();
        merged->Destroy();
        state.ResumeTiming();
    }
    // The 64-bit iteration count comes first, so the whole product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * meshes * triangles);
    manager->Destroy();
}
BENCHMARK(MergeMeshes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
