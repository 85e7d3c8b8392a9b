// The geometry converter on scenes made from arbitrary bytes: meshes with any
// polygons and corner indices (negative, out of range, repeated), normals, UVs,
// materials, smoothing and creases in any mapping and reference mode with index
// arrays of any length and value, edge arrays present or not, meshes shared by
// nodes, texture elements in any layer and nodes with materials holding textures and
// layered textures. The textures move to the materials, into layer elements and back,
// meshes with per-corner normals get a point per corner, then the scene is
// triangulated with replacement and every mesh goes through the three smoothing
// conversions. Every run must end; every triangle the converter made must name three
// distinct control points of its mesh.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "fuzz/fuzzbytes.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

using fuzzinput::Bytes;
using E = DezLayerElement;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

E::EMappingMode Mapping(Bytes& in)
{
    static const E::EMappingMode modes[] = {E::eNone, E::eByControlPoint, E::eByPolygonVertex, E::eByPolygon,
                                            E::eByEdge, E::eAllSame};
    return modes[in.byte() % 6];
}

E::EReferenceMode Reference(Bytes& in)
{
    static const E::EReferenceMode modes[] = {E::eDirect, E::eIndex, E::eIndexToDirect};
    return modes[in.byte() % 3];
}

/// An index read from the input: mostly small, sometimes negative or far out.
int Index(Bytes& in, int bound)
{
    const uint8_t b = in.byte();
    if (b >= 250)
        return b == 255 ? -1 : 1000000 + b;
    return bound > 0 ? b % (bound + 2) - 1 : static_cast<int>(b % 4) - 1;
}

template <class Element, class Value, class Make>
void FillElement(Bytes& in, Element* element, int bound, Make make)
{
    element->SetMappingMode(Mapping(in));
    element->SetReferenceMode(Reference(in));
    const int values = in.byte() % 40;
    for (int i = 0; i < values; ++i)
        element->GetDirectArray().Add(make(in));
    const int indices = in.byte() % 40;
    for (int i = 0; i < indices; ++i)
        element->GetIndexArray().Add(Index(in, bound));
}

/// Textures of the run: plain ones, and layered ones over them (one may hold itself).
std::vector<DezTexture*> MakeTextures(Bytes& in, DezScene* scene)
{
    std::vector<DezTexture*> textures;
    for (int i = 0, n = 1 + in.byte() % 4; i < n; ++i)
        textures.push_back(DezFileTexture::Create(scene, "t"));
    for (int i = 0, n = in.byte() % 3; i < n; ++i)
    {
        auto* layered = DezLayeredTexture::Create(scene, "layered");
        for (int k = 0, inputs = in.byte() % 4; k < inputs; ++k)
        {
            layered->ConnectSrcObject(textures[in.byte() % textures.size()]);
            layered->SetTextureBlendMode(k, static_cast<DezLayeredTexture::EBlendMode>(in.byte() % 40));
        }
        textures.push_back(layered);
    }
    return textures;
}

/// Texture elements in any layer and channel, with any modes and indices.
void AddTextureElements(Bytes& in, DezMesh* mesh, const std::vector<DezTexture*>& textures)
{
    for (int i = 0, n = 1 + in.byte() % 3; i < n; ++i)
    {
        const int layer = in.byte() % 3;
        while (mesh->GetLayerCount() <= layer)
            mesh->CreateLayer();
        const auto channel = static_cast<E::EType>(E::eTextureDiffuse + in.byte() % E::sTypeTextureCount);
        if (mesh->GetLayer(layer)->GetTextures(channel))
            continue; // a slot is filled once, as readers do
        auto* element = DezLayerElementTexture::Create(mesh, "");
        FillElement<DezLayerElementTexture, DezTexture*>(in, element, static_cast<int>(textures.size()),
                                                          [&textures](Bytes& b) -> DezTexture* {
                                                              const uint8_t k = b.byte();
                                                              return k < textures.size() ? textures[k] : nullptr;
                                                          });
        element->SetBlendMode(static_cast<DezLayerElementTexture::EBlendMode>(in.byte() % 40));
        mesh->GetLayer(layer)->SetTextures(channel, element);
        if (in.byte() & 1)
            mesh->GetLayer(layer)->SetUVs(DezLayerElementUV::Create(mesh, in.byte() & 1 ? "" : "map"), channel);
    }
}

DezMesh* MakeMesh(Bytes& in, DezScene* scene, const std::vector<DezTexture*>& textures)
{
    DezMesh* mesh = DezMesh::Create(scene, "mesh");
    const int points = in.byte() % 24;
    mesh->InitControlPoints(points);
    const bool raw = in.byte() & 1;
    for (int i = 0; i < points; ++i)
        mesh->GetControlPoints()[i] = raw ? DezVector4(in.raw(), in.raw(), in.raw(), 1)
                                          : DezVector4(in.byte() % 8, in.byte() % 8, in.byte() % 4, 1);
    const int polygons = in.byte() % 16;
    for (int p = 0; p < polygons && in.more(); ++p)
    {
        mesh->BeginPolygon(-1, -1, -1, false);
        const int size = in.byte() % 10;
        for (int c = 0; c < size; ++c)
            mesh->AddPolygon(Index(in, points));
        mesh->EndPolygon();
    }
    const int corners = mesh->GetPolygonVertexCount();
    const uint8_t elements = in.byte();
    if (elements & 1)
        FillElement<DezLayerElementNormal, DezVector4>(in, mesh->CreateElementNormal(), corners, [](Bytes& b) {
            return DezVector4(b.byte() % 3, b.byte() % 3, b.byte() % 3);
        });
    if (elements & 2)
        FillElement<DezLayerElementUV, DezVector2>(in, mesh->CreateElementUV("map"), corners,
                                                   [](Bytes& b) { return DezVector2(b.byte(), b.byte()); });
    if (elements & 4)
        FillElement<DezLayerElementMaterial, DezSurfaceMaterial*>(in, mesh->CreateElementMaterial(), corners,
                                                                 [](Bytes&) { return nullptr; });
    if (elements & 8)
        FillElement<DezLayerElementSmoothing, int>(in, mesh->CreateElementSmoothing(), corners,
                                                   [](Bytes& b) { return static_cast<int>(b.byte()) - 8; });
    if (elements & 16)
        FillElement<DezLayerElementCrease, double>(in, mesh->CreateElementEdgeCrease(), corners,
                                                   [](Bytes& b) { return b.byte() / 10.0; });
    if (elements & 32)
        FillElement<DezLayerElementHole, bool>(in, mesh->CreateElementHole(), corners,
                                               [](Bytes& b) { return (b.byte() & 1) != 0; });
    if (elements & 64)
        mesh->BuildMeshEdgeArray();
    if (elements & 128)
        AddTextureElements(in, mesh, textures);
    return mesh;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    std::set<DezMesh*> made;
    const std::vector<DezTexture*> textures = MakeTextures(in, scene);
    const int meshes = 1 + in.byte() % 3;
    for (int m = 0; m < meshes && in.more(); ++m)
    {
        DezMesh* mesh = MakeMesh(in, scene, textures);
        made.insert(mesh);
        const int holders = in.byte() % 3;
        for (int h = 0; h < holders; ++h)
        {
            DezNode* node = DezNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->AddNodeAttribute(mesh);
            for (int k = 0, materials = in.byte() % 4; k < materials; ++k)
            {
                auto* material = DezSurfacePhong::Create(scene, "m");
                if (const uint8_t t = in.byte(); t < textures.size())
                    material->Diffuse.ConnectSrcObject(textures[t]);
                if (const uint8_t t = in.byte(); t < textures.size())
                    material->Bump.ConnectSrcObject(textures[t]);
                node->AddMaterial(material);
            }
        }
    }
    DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene);
    DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene);
    DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene);
    DezGeometryConverter converter(manager);
    for (DezMesh* mesh : made)
        converter.EmulateNormalsByPolygonVertex(mesh);
    converter.Triangulate(scene, true, false);
    const DezCriteria meshCriteria = DezCriteria::ObjectType(DezMesh::ClassId);
    std::vector<DezMesh*> all;
    for (int i = 0; i < scene->GetSrcObjectCount(meshCriteria); ++i)
        all.push_back(static_cast<DezMesh*>(scene->GetSrcObject(meshCriteria, i)));
    for (DezMesh* mesh : all)
    {
        if (made.count(mesh) == 0)
        {
            check(mesh->IsTriangleMesh());
            const int points = mesh->GetControlPointsCount();
            for (int t = 0; t < mesh->GetPolygonCount(); ++t)
            {
                const int a = mesh->GetPolygonVertex(t, 0), b = mesh->GetPolygonVertex(t, 1),
                          c = mesh->GetPolygonVertex(t, 2);
                check(a >= 0 && a < points && b >= 0 && b < points && c >= 0 && c < points);
                check(a != b && b != c && a != c);
            }
        }
        converter.ComputeEdgeSmoothingFromNormals(mesh);
        converter.ComputeEdgeSmoothingFromPolygonSmoothing(mesh, 0);
        converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0);
    }
    manager->Destroy();
    return 0;
}
