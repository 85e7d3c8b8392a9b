// Geometry inside the DEZ 5 writer's "Model" blocks: mesh fields, texture layers,
// shapes, skin links, NURBS and patches.
#include "diviva/fileio/dez5/tests/dez5writefixture.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"

#include <functional>

namespace diviva::testing
{

namespace
{
std::string Value(const Dez6Field* block, const std::string& name)
{
    const Dez6Field* field = block ? block->Find(name) : nullptr;
    return field ? field->Joined() : "<none>";
}
} // namespace

// Builds meshes and their layers in the fixture's scene. The mesh objects have empty names; a test
// finds them in the file by the name of the node that carries them.
class Dez5WriterGeometryTest : public Dez5WriterTest
{
protected:
    /// A mesh of `points` points on the x axis and the polygons given as corner lists,
    /// each polygon in group `groups[i]` (0 when not given), on a new node.
    DezMesh* AddMesh(const char* name, int points, const std::vector<std::vector<int>>& polygons,
                     const std::vector<int>& groups = {})
    {
        DezMesh* mesh = DezMesh::Create(mScene, "");
        mesh->InitControlPoints(points);
        for (int i = 0; i < points; ++i)
            mesh->SetControlPointAt(DezVector4(i, 0, 0), i);
        for (size_t p = 0; p < polygons.size(); ++p)
        {
            // A group list shorter than the polygon list is allowed, and the polygons beyond its
            // end go to group 0.
            mesh->BeginPolygon(-1, -1, p < groups.size() ? groups[p] : 0);
            for (int corner : polygons[p])
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        AddNode(name)->SetNodeAttribute(mesh);
        return mesh;
    }

    /// Layer `index` of the mesh, made (with those before it) when missing.
    static DezLayer* Layer(DezMesh* mesh, int index)
    {
        // For index 2 on a mesh without layers this makes three layers, until the count exceeds
        // the index.
        while (mesh->GetLayerCount() <= index)
            mesh->CreateLayer();
        return mesh->GetLayer(index);
    }
};

TEST_F(Dez5WriterGeometryTest, MeshFields)
{
    // One mesh with the field values expected in its "Model" block. The name must equal the one
    // that make passes to AddMesh, as the block is looked up by it.
    struct Case
    {
        const char* name;
        std::function<void()> make;
        std::vector<std::pair<std::string, std::string>> fields; // "<none>" for a field left out
    };
    // The last corner of a polygon is written as -(index + 1), which marks its end: corners 0, 1,
    // 2 become 0,1,-3 and 0, 2, 3 become 0,2,-4. "PolygonGroup" is left out when every polygon is
    // in group 0, and a mesh without points keeps its "Model" block but gets no geometry fields.
    const std::vector<Case> cases = {
        {"triangle", [this] { AddMesh("triangle", 3, {{0, 1, 2}}); },
         {{"GeometryVersion", "123"},
          {"PolygonVertexIndex", "0,1,-3"},
          {"PolygonGroup", "<none>"},
          {"MaterialAssignation", "AllSame"},
          {"Materials", "0"},
          {"Vertices", "0,0,0,1,0,0,2,0,0"}}},
        {"groups", [this] { AddMesh("groups", 4, {{0, 1, 2}, {0, 2, 3}}, {0, 1}); },
         {{"PolygonVertexIndex", "0,1,-3,0,2,-4"}, {"PolygonGroup", "0,1"}}},
        {"empty", [this] { AddMesh("empty", 0, {}); }, {{"GeometryVersion", "<none>"}, {"Vertices", "<none>"}}},
        {"short",
         [this]
         {
             // Materials by polygon with an index array shorter than the polygons:
             // the missing entries are written as 0, never read past the array.
             DezMesh* mesh = AddMesh("short", 4, {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}});
             DezLayer* layer = Layer(mesh, 0);
             auto* materials = DezLayerElementMaterial::Create(mesh, "");
             materials->SetMappingMode(DezLayerElement::eByPolygon);
             materials->SetReferenceMode(DezLayerElement::eIndexToDirect);
             // One entry for three polygons: of the expected "0,0,0" the first comes from the
             // array and the other two are filled in. The texture element below repeats this for
             // "TextureId".
             materials->GetIndexArray().Add(0);
             layer->SetMaterials(materials);
             auto* textures = DezLayerElementTexture::Create(mesh, "");
             textures->SetMappingMode(DezLayerElement::eByPolygon);
             textures->SetReferenceMode(DezLayerElement::eIndexToDirect);
             textures->GetIndexArray().Add(0);
             layer->SetTextures(DezLayerElement::eTextureDiffuse, textures);
         },
         {{"MaterialAssignation", "ByPolygon"},
          {"Materials", "0,0,0"},
          {"TextureMode", "ByPolygon"},
          {"TextureId", "0,0,0"}}},
    };
    // All meshes are made before the single write, so the cases share one scene and one file.
    for (const Case& c : cases)
        c.make();
    const Dez6Field file = WriteParsed();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Dez6Field* model = ModelOf(file, c.name);
        ASSERT_NE(model, nullptr);
        for (const auto& [name, value] : c.fields)
            EXPECT_EQ(Value(model, name), value) << name;
    }
}

// Gives one triangle three layers that differ only in their UV mapping. Each has a diffuse texture
// and the UVs (0,0.5), (1,0.5) and (2,0.5).
TEST_F(Dez5WriterGeometryTest, ExtraTextureLayersKeepOnlyMappingsTheOldLayoutHolds)
{
    DezMesh* mesh = AddMesh("m", 3, {{0, 1, 2}});
    // Kept so that the mapping modes in the scene can be compared after the write.
    std::vector<DezLayerElementUV*> uvs;
    int index = 0;
    for (auto mapping : {DezLayerElement::eByPolygonVertex, DezLayerElement::eByPolygon,
                         DezLayerElement::eByPolygonVertex})
    {
        DezLayer* layer = Layer(mesh, index++);
        auto* textures = DezLayerElementTexture::Create(mesh, "");
        textures->SetMappingMode(DezLayerElement::eAllSame);
        textures->SetReferenceMode(DezLayerElement::eIndexToDirect);
        textures->GetIndexArray().Add(0);
        layer->SetTextures(DezLayerElement::eTextureDiffuse, textures);
        auto* uv = DezLayerElementUV::Create(mesh, "");
        uv->SetMappingMode(mapping);
        uv->SetReferenceMode(DezLayerElement::eDirect);
        for (int i = 0; i < 3; ++i)
            uv->GetDirectArray().Add(DezVector2(i, 0.5));
        layer->SetUVs(uv, DezLayerElement::eTextureDiffuse);
        uvs.push_back(uv);
    }
    const Dez6Field file = WriteParsed();
    const Dez6Field* model = ModelOf(file, "m");
    ASSERT_NE(model, nullptr);
    // Layer 0 is told by the mesh fields; layers 1 and 2 are the extra ones.
    EXPECT_EQ(Value(model->Find("GeometryUVInfo"), "MappingInformationType"), "ByPolygon");
    EXPECT_EQ(Value(model->Find("GeometryUVInfo"), "TextureUV"), "0,0.5,1,0.5,2,0.5");
    const auto layers = model->All("GeometryLayer");
    ASSERT_EQ(layers.size(), 2u);
    const Dez6Field* byPolygon = layers[0]->Find("LayerTextureInfo");
    ASSERT_NE(byPolygon, nullptr);
    // "LayerIndex" counts the extra layers from 0, so mesh layer 1 is written as 0.
    EXPECT_EQ(Value(layers[0], "LayerIndex"), "0");
    EXPECT_EQ(Value(byPolygon, "TextureMode"), "2");
    // UVs by polygon have no place in an extra layer: the mode is written as 0 without a "UV"
    // field, while the layer's texture is kept.
    EXPECT_EQ(Value(byPolygon, "UVMode"), "0");
    EXPECT_EQ(byPolygon->Find("UV"), nullptr);
    // Writing is not read-only for the scene: the unsupported mapping is reset on the element
    // itself, and a later write would find eNone there.
    EXPECT_EQ(uvs[1]->GetMappingMode(), DezLayerElement::eNone); // changed in the scene
    const Dez6Field* byCorner = layers[1]->Find("LayerTextureInfo");
    ASSERT_NE(byCorner, nullptr);
    EXPECT_EQ(Value(byCorner, "UVMode"), "7");
    // One UV for each of the triangle's three corners.
    EXPECT_EQ(Value(byCorner, "UVCount"), "3");
    EXPECT_EQ(uvs[2]->GetMappingMode(), DezLayerElement::eByPolygonVertex);
}

// Puts two blend shapes and a skin with two clusters on one mesh, and checks what each leaves in
// the mesh's "Model" block.
TEST_F(Dez5WriterGeometryTest, ShapesAndLinks)
{
    DezMesh* mesh = AddMesh("m", 3, {{0, 1, 2}});
    auto* blend = DezBlendShape::Create(mScene, "");
    mesh->AddDeformer(blend);
    for (const char* name : {"same", "moved"})
    {
        auto* channel = DezBlendShapeChannel::Create(mScene, "");
        blend->AddBlendShapeChannel(channel);
        auto* shape = DezShape::Create(mScene, name);
        shape->InitControlPoints(3);
        // "same" repeats the mesh's points; "moved" lifts point 1 from (1,0,0) to (1,2,0).
        for (int i = 0; i < 3; ++i)
            shape->SetControlPointAt(DezVector4(i, std::string(name) == "moved" && i == 1 ? 2 : 0, 0), i);
        channel->AddTargetShape(shape);
    }
    auto* skin = DezSkin::Create(mScene, "");
    mesh->AddDeformer(skin);
    DezNode* bone = AddNode("bone");
    for (int i = 0; i < 2; ++i)
    {
        auto* cluster = DezCluster::Create(mScene, "");
        // Only the second cluster gets a bone, so a single "Link", named after that bone, is
        // expected.
        if (i == 1)
            cluster->SetLink(bone);
        cluster->SetLinkMode(DezCluster::eNormalize);
        skin->AddCluster(cluster);
    }
    const Dez6Field file = WriteParsed();
    const Dez6Field* model = ModelOf(file, "m");
    ASSERT_NE(model, nullptr);
    const Dez6Field* same = model->Find("Shape", "same");
    const Dez6Field* moved = model->Find("Shape", "moved");
    ASSERT_TRUE(same && moved);
    // A shape is written as offsets from the mesh for the points that differ, so "moved" gives
    // index 1 with (1,2,0) - (1,0,0) = 0,2,0. "same" has no such point, yet it still gets one
    // entry, a zero offset at index 0.
    EXPECT_EQ(Value(same, "Indexes"), "0");
    EXPECT_EQ(Value(same, "Vertices"), "0,0,0");
    EXPECT_EQ(Value(moved, "Indexes"), "1");
    EXPECT_EQ(Value(moved, "Vertices"), "0,2,0");
    // The cluster without a link writes nothing; normalize mode writes no "Mode".
    const auto links = model->All("Link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->Joined(), "bone");
    EXPECT_EQ(links[0]->Find("Mode"), nullptr);
    EXPECT_NE(links[0]->Find("TransformLink"), nullptr);
}

// Gives each surface a different kind in its two directions, so that "Form" and "PatchType" show
// that the first direction is written first. Both get "Materials" 0 although no material was
// assigned.
TEST_F(Dez5WriterGeometryTest, NurbsAndPatches)
{
    auto* nurbs = DezNurbs::Create(mScene, "");
    nurbs->SetOrder(2, 2);
    nurbs->InitControlPoints(2, DezNurbs::eClosed, 2, DezNurbs::eOpen);
    AddNode("n")->SetNodeAttribute(nurbs);
    auto* patch = DezPatch::Create(mScene, "");
    patch->InitControlPoints(2, DezPatch::eLinear, 2, DezPatch::eBezier);
    AddNode("p")->SetNodeAttribute(patch);
    const Dez6Field file = WriteParsed();
    const Dez6Field* n = ModelOf(file, "n");
    const Dez6Field* p = ModelOf(file, "p");
    ASSERT_TRUE(n && p);
    EXPECT_EQ(Value(n, "Type"), "Nurb");
    EXPECT_EQ(Value(n, "NurbVersion"), "100");
    EXPECT_EQ(Value(n, "Form"), "Closed,Open");
    EXPECT_EQ(Value(n, "Dimensions"), "2,2");
    EXPECT_EQ(Value(n, "Materials"), "0");
    EXPECT_EQ(Value(p, "Type"), "Patch");
    EXPECT_EQ(Value(p, "PatchType"), "Linear,Bezier");
    EXPECT_EQ(Value(p, "Materials"), "0");
}

} // namespace diviva::testing
