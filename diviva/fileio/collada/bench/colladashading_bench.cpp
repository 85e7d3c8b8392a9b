// The COLLADA writer's shading and instance libraries: scenes of 10^3 to 3 * 10^4 mesh
// nodes, each with a material of its own and a texture of its own in its diffuse
// channel, beside as many camera and light nodes (every element written once per
// id), and one mesh of 10^5 to 10^6 triangles whose polygons spread over 100
// materials (one primitive element per material).
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"

#include <filesystem>
#include <string>

using namespace diviva;

namespace
{

using namespace colladabench;
using E = DezLayerElement;

// A mesh of `triangles` triangles over a strip of points, with a by-polygon material
// element spreading them over `materials` materials, and an optional diffuse texture.
DezMesh* ShadingMesh(DezScene* scene, const char* name, int triangles, int materials, DezFileTexture* texture)
{
    DezMesh* mesh = DezMesh::Create(scene, name);
    // Neighbouring triangles share two points, so a strip needs only two points more than it has
    // triangles; a single triangle gets three.
    mesh->InitControlPoints(triangles + 2);
    // The integer division makes pairs of points that share an x: the first four are (0,0), (0,1),
    // (1,0) and (1,1).
    for (int i = 0; i < triangles + 2; ++i)
        mesh->SetControlPointAt(DezVector4(i / 2, i % 2, 0, 1), i);
    // The material and texture elements are put on layer 0 through an unchecked pointer, so the
    // layer must exist from here on.
    if (!mesh->GetLayer(0))
        mesh->CreateLayer();
    DezLayerElementMaterial* element = DezLayerElementMaterial::Create(mesh, "");
    element->SetReferenceMode(E::eIndexToDirect);
    element->SetMappingMode(materials > 1 ? E::eByPolygon : E::eAllSame);
    mesh->GetLayer(0)->SetMaterials(element);
    // With one material the whole mesh shares a single index, 0, the first material of the node.
    // With more, no index is added here; the loop hands each polygon's material to BeginPolygon
    // instead.
    if (materials <= 1)
        element->GetIndexArray().Add(0);
    for (int t = 0; t < triangles; ++t)
    {
        // Materials are dealt out in turn: with 100 of them, triangle 99 gets material 99 and
        // triangle 100 gets 0 again. Polygons of one material are therefore never adjacent in the
        // mesh.
        mesh->BeginPolygon(materials > 1 ? t % materials : -1, -1, -1, false);
        mesh->AddPolygon(t);
        mesh->AddPolygon(t + 1);
        mesh->AddPolygon(t + 2);
        mesh->EndPolygon();
    }
    // Without a texture the mesh gets no texture element at all, as in the material split
    // benchmark.
    if (texture)
    {
        DezLayerElementTexture* textures = DezLayerElementTexture::Create(mesh, "");
        textures->SetMappingMode(E::eAllSame);
        textures->SetReferenceMode(E::eDirect);
        textures->GetDirectArray().Add(texture);
        mesh->GetLayer(0)->SetTextures(E::eTextureDiffuse, textures);
    }
    return mesh;
}

// Hangs a new node with the given attribute directly under the root and returns it, so that the
// caller can still add materials.
DezNode* Child(DezScene* scene, const std::string& name, DezNodeAttribute* attribute)
{
    DezNode* node = DezNode::Create(scene, name.c_str());
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(attribute);
    return node;
}

void BM_ColladaWriteShadedNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string path = TempPath("shadedout.dae");
    WriteEveryIteration(state, path, [&](DezIOSettings&, DezScene* scene) {
        for (int i = 0; i < count; ++i)
        {
            // The number goes into every name, which keeps the textures, materials and nodes of
            // different rounds distinct.
            const std::string n = std::to_string(i);
            DezFileTexture* texture = DezFileTexture::Create(scene, ("tex" + n).c_str());
            texture->SetFileName(("/maps/t" + n + ".png").c_str());
            texture->SetMaterialUse(DezFileTexture::eModelMaterial);
            DezSurfacePhong* material = DezSurfacePhong::Create(scene, ("mat" + n).c_str());
            // The mesh only stores index 0; the material itself is attached to the node, and has
            // to be there for that index to mean anything.
            Child(scene, "mesh" + n, ShadingMesh(scene, ("mesh" + n).c_str(), 1, 1, texture))->AddMaterial(material);
            Child(scene, "cam" + n, DezCamera::Create(scene, ("camera" + n).c_str()));
            Child(scene, "light" + n, DezLight::Create(scene, ("light" + n).c_str()));
        }
    });
    // Each round adds three nodes, for mesh, camera and light, so an argument of 1000 counts as
    // 3000 nodes.
    state.counters["nodes/s"] = benchmark::Counter(3.0 * count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteShadedNodes)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ColladaWriteMaterialSplit(benchmark::State& state)
{
    const int triangles = static_cast<int>(state.range(0));
    const std::string path = TempPath("splitout.dae");
    WriteEveryIteration(state, path, [&](DezIOSettings&, DezScene* scene) {
        DezNode* node = Child(scene, "split", ShadingMesh(scene, "split", triangles, 100, nullptr));
        // The count must match the 100 passed to ShadingMesh, and the order of adding decides
        // which material a polygon's index 0 to 99 selects.
        for (int m = 0; m < 100; ++m)
            node->AddMaterial(DezSurfacePhong::Create(scene, ("mat" + std::to_string(m)).c_str()));
    });
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::remove(path.c_str());
}
// Divides evenly over the 100 materials, giving 1000 and 10000 triangles for each.
BENCHMARK(BM_ColladaWriteMaterialSplit)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
