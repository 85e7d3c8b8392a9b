// The material converter: material textures moved into texture layer elements and
// back onto copies of the nodes' materials, with layered textures, UV sets, missing
// materials and broken indices.
#include "diviva/conversion/dezmaterialconverter.h"

#include "diviva/conversion/tests/conversionscene.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;

// Fixture for both directions of the converter. Node() comes first, since the other mesh helpers
// reach their mesh through node->GetMesh(). Material() calls then fill the node's material list,
// and Materials(), Textures() and UVs() put elements into the mesh's layers by hand. None of the
// helpers checks its input, so a test can build broken data on purpose. Sources(), Inputs() and
// HoldsTextureElements() read the result back.
struct MaterialConverter : diviva::testing::ConversionScene
{
    /// A node holding a mesh of `polygons` triangles over three points.
    DezNode* Node(const char* name, int polygons)
    {
        // The mesh and its node carry the same name. The points get no positions, because the
        // tests look at polygons, indices and layers, not at shape.
        DezMesh* mesh = DezMesh::Create(scene, name);
        mesh->InitControlPoints(3);
        // Zero polygons is allowed and gives a mesh with points but no polygon, which the
        // polygonless test needs.
        for (int p = 0; p < polygons; ++p)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            // Each triangle uses the same control points 0, 1 and 2, so three UV values are enough
            // for a mesh of any polygon count.
            for (int c = 0; c < 3; ++c)
                mesh->AddPolygon(c);
            mesh->EndPolygon();
        }
        DezNode* node = DezNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->AddNodeAttribute(mesh);
        return node;
    }
    /// A phong of the node, with the texture on its diffuse channel when one is given.
    DezSurfacePhong* Material(DezNode* node, const char* name, DezTexture* diffuse = nullptr)
    {
        auto* m = DezSurfacePhong::Create(scene, name);
        // The order of these calls numbers the materials: the first one added to a node is 0, the
        // next 1. The indices handed to Materials() count in that order.
        node->AddMaterial(m);
        // Without a texture the channel stays unconnected, and the test can connect a layered
        // texture or another channel itself.
        if (diffuse)
            m->Diffuse.ConnectSrcObject(diffuse);
        return m;
    }
    // The UV set name is the link between a texture and a UV element of the mesh: a texture set to
    // "main" goes with the element that UVs() created under that name.
    DezFileTexture* Texture(const char* name, const char* uvSet = "")
    {
        auto* t = DezFileTexture::Create(scene, name);
        t->UVSet.Set(DezString(uvSet));
        return t;
    }
    /// Layer 0's material element with the mapping and the indices.
    static DezLayerElementMaterial* Materials(DezNode* node, E::EMappingMode mapping, const std::vector<int>& indices)
    {
        DezMesh* mesh = node->GetMesh();
        // UVs() or Textures() may already have made layer 0. Creating one regardless would add a
        // second layer and upset the tests that count layers.
        if (!mesh->GetLayer(0))
            mesh->CreateLayer();
        auto* m = DezLayerElementMaterial::Create(mesh, "");
        m->SetMappingMode(mapping);
        // The indices point into a list of materials instead of holding them. The direct array is
        // not filled here; the first assign test finds the node's material in it afterwards.
        m->SetReferenceMode(E::eIndexToDirect);
        // One index for eAllSame, one for each polygon for eByPolygon. -1 stands for no material.
        // The values go in unchecked, so a test can pass an index past the end.
        for (int k : indices)
            m->GetIndexArray().Add(k);
        mesh->GetLayer(0)->SetMaterials(m);
        return m;
    }
    /// A texture element of a layer (created as needed) holding the textures, indexed per item.
    static DezLayerElementTexture* Textures(DezNode* node, int layer, E::EType channel, E::EMappingMode mapping,
                                            const std::vector<DezTexture*>& direct, const std::vector<int>& indices,
                                            DezLayerElementTexture::EBlendMode blend = DezLayerElementTexture::eNormal)
    {
        DezMesh* mesh = node->GetMesh();
        // Layers have to exist without gaps, so asking for layer 1 on a mesh that has none creates
        // layers 0 and 1.
        while (mesh->GetLayerCount() <= layer)
            mesh->CreateLayer();
        auto* x = DezLayerElementTexture::Create(mesh, "");
        x->SetMappingMode(mapping);
        x->SetBlendMode(blend);
        // The order here gives the indices their meaning: {t, u} with the indices {0, 1, 0} shows
        // t, u and t on three polygons.
        for (DezTexture* t : direct)
            x->GetDirectArray().Add(t);
        for (int k : indices)
            x->GetIndexArray().Add(k);
        // The element is stored by channel, so one layer can hold a diffuse and a bump element
        // side by side.
        mesh->GetLayer(layer)->SetTextures(channel, x);
        return x;
    }
    // A UV element for one channel of a layer, created as needed. The name is what a texture's
    // UVSet is matched against; some tests leave it empty to see the converter hand out names.
    static DezLayerElementUV* UVs(DezNode* node, int layer, const char* name, E::EType channel = E::eTextureDiffuse)
    {
        DezMesh* mesh = node->GetMesh();
        while (mesh->GetLayerCount() <= layer)
            mesh->CreateLayer();
        auto* uv = DezLayerElementUV::Create(mesh, name);
        // Value i belongs to control point i with no index array between them, so the count has to
        // match the three points made by Node().
        uv->SetMappingMode(E::eByControlPoint);
        uv->SetReferenceMode(E::eDirect);
        // The values (0, 0), (1, 0) and (2, 0) all differ, so comparing arrays shows whether a
        // copied set kept both its values and their order.
        for (int i = 0; i < 3; ++i)
            uv->GetDirectArray().Add(DezVector2(i, 0));
        mesh->GetLayer(layer)->SetUVs(uv, channel);
        return uv;
    }
    // The textures connected to a material channel, in connection order. The criteria let file and
    // layered textures through alike, and the cast below relies on that filter.
    static std::vector<DezTexture*> Sources(const DezProperty& property)
    {
        std::vector<DezTexture*> out;
        const DezCriteria c = DezCriteria::ObjectType(DezTexture::ClassId);
        for (int i = 0; i < property.GetSrcObjectCount(c); ++i)
            out.push_back(static_cast<DezTexture*>(property.GetSrcObject(c, i)));
        return out;
    }
    // The inputs of a layered texture from the bottom up. They are connected to the object itself
    // and not to one of its properties, hence a separate helper from Sources().
    static std::vector<DezTexture*> Inputs(DezLayeredTexture* layered)
    {
        std::vector<DezTexture*> out;
        for (int i = 0; i < layered->GetSrcObjectCount<DezTexture>(); ++i)
            out.push_back(layered->GetSrcObject<DezTexture>(i));
        return out;
    }
    // True as soon as one layer has a texture element on one channel. The node must have a mesh,
    // as the pointer is used without a check.
    static bool HoldsTextureElements(DezNode* node)
    {
        DezMesh* mesh = node->GetMesh();
        // The inner loop counts through the enum's integer values, so it covers the channels
        // numbered from eTextureDiffuse to eTextureDisplacementVector. A texture channel numbered
        // outside that range would go unnoticed.
        for (int l = 0; l < mesh->GetLayerCount(); ++l)
            for (int c = E::eTextureDiffuse; c <= E::eTextureDisplacementVector; ++c)
                if (mesh->GetLayer(l)->GetTextures(static_cast<E::EType>(c)))
                    return true;
        return false;
    }
};

TEST_F(MaterialConverter, BlendModesMapOntoThemselvesUpToTheLast)
{
    // The lowest value, one in between and the highest that is still carried over. Both enums must
    // number their modes alike for the value to survive in either direction.
    for (int v : {0, 5, 30})
    {
        EXPECT_EQ(ConvertLETBlendMode(static_cast<DezLayerElementTexture::EBlendMode>(v)), v);
        EXPECT_EQ(ConvertLTBlendMode(static_cast<DezLayeredTexture::EBlendMode>(v)), v);
    }
    // 31 is the first value past the last mode, 40 lies further out and -1 lies below the first.
    // Each falls back to eNormal, so the range has to be checked at both ends.
    for (int v : {31, 40, -1})
    {
        EXPECT_EQ(ConvertLETBlendMode(static_cast<DezLayerElementTexture::EBlendMode>(v)), DezLayeredTexture::eNormal);
        EXPECT_EQ(ConvertLTBlendMode(static_cast<DezLayeredTexture::EBlendMode>(v)), DezLayerElementTexture::eNormal);
    }
}

TEST_F(MaterialConverter, AllSameMaterialTextureMovesIntoLayerZero)
{
    DezNode* node = Node("n", 2);
    DezFileTexture* t = Texture("t");
    DezSurfacePhong* m = Material(node, "m", t);
    // One index serves both polygons under eAllSame, and the texture element is expected to take
    // over that mapping instead of spelling out an index for each polygon.
    Materials(node, E::eAllSame, {0});

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.AssignTexturesToLayerElements(*scene));
    DezLayer* layer = node->GetMesh()->GetLayer(0);
    DezLayerElementTexture* x = layer->GetTextures(E::eTextureDiffuse);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetMappingMode(), E::eAllSame);
    EXPECT_EQ(x->GetReferenceMode(), E::eIndexToDirect);
    // The arrays hold pointers, so this asks for the very same texture object and not for an equal
    // one.
    EXPECT_EQ(Values(x->GetDirectArray()), std::vector<DezTexture*>{t});
    EXPECT_EQ(Values(x->GetIndexArray()), std::vector<int>{0});
    // The texture is moved, not copied: once the element holds it, the material's channel must be
    // empty.
    EXPECT_EQ(m->Diffuse.GetSrcObjectCount(), 0);
    // The material element now lists the material itself, while the node keeps the same one;
    // assigning does not replace materials.
    EXPECT_EQ(Values(layer->GetMaterials()->GetDirectArray()), std::vector<DezSurfaceMaterial*>{m});
    EXPECT_EQ(node->GetMaterial(0), m);
}

// Textures stay on a material that some node could not carry in layer elements (a
// node without geometry, or a mesh without a material element): taking them off would
// lose them. A material whose every node carried them loses its connections.
TEST_F(MaterialConverter, TexturesStayOnMaterialsWhoseNodesTookNone)
{
    DezNode* bare = Node("bare", 1); // no material element: nothing moves
    DezFileTexture* kept = Texture("kept");
    DezSurfacePhong* keptMaterial = Material(bare, "keptMaterial", kept);
    // Built without Node(), which would attach a mesh. This node has a material but no geometry to
    // put layers on.
    DezNode* empty = DezNode::Create(scene, "empty");
    scene->GetRootNode()->AddChild(empty);
    DezFileTexture* alsoKept = Texture("alsoKept");
    DezSurfacePhong* emptyMaterial = Material(empty, "emptyMaterial", alsoKept);
    DezNode* moving = Node("moving", 1);
    DezSurfacePhong* movedMaterial = Material(moving, "movedMaterial", Texture("moved"));
    Materials(moving, E::eAllSame, {0});

    // The result is not checked here; the test is about where the three textures end up.
    DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene);
    EXPECT_EQ(keptMaterial->Diffuse.GetSrcObject(0), kept);
    EXPECT_EQ(emptyMaterial->Diffuse.GetSrcObject(0), alsoKept);
    EXPECT_EQ(movedMaterial->Diffuse.GetSrcObjectCount(), 0);
    EXPECT_NE(moving->GetMesh()->GetLayer(0)->GetTextures(E::eTextureDiffuse), nullptr);
}

// A scene whose manager holds no geometry at all: no node can carry textures, so every
// material keeps its own and the call succeeds.
TEST_F(MaterialConverter, WithoutAnyGeometryEveryMaterialKeepsItsTextures)
{
    // Created directly because Node() would give them a mesh. The second hangs below the first, so
    // a material deeper in the tree is covered too.
    DezNode* first = DezNode::Create(scene, "first");
    DezNode* second = DezNode::Create(scene, "second");
    scene->GetRootNode()->AddChild(first);
    first->AddChild(second);
    DezFileTexture* a = Texture("a");
    DezFileTexture* b = Texture("b");
    DezSurfacePhong* firstMaterial = Material(first, "firstMaterial", a);
    DezSurfacePhong* secondMaterial = Material(second, "secondMaterial", b);

    EXPECT_TRUE(DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene));
    EXPECT_EQ(firstMaterial->Diffuse.GetSrcObject(0), a);
    EXPECT_EQ(secondMaterial->Diffuse.GetSrcObject(0), b);
    // The converter must not make up geometry to have a place for the textures.
    EXPECT_EQ(first->GetNodeAttribute(), nullptr);
    EXPECT_EQ(second->GetNodeAttribute(), nullptr);
}

TEST_F(MaterialConverter, LayeredTextureInputsLandInSuccessiveLayers)
{
    DezNode* node = Node("n", 1);
    DezSurfacePhong* m = Material(node, "m");
    auto* layered = DezLayeredTexture::Create(scene, "lt");
    DezFileTexture* inputs[] = {Texture("a"), Texture("b"), Texture("c")};
    // The connection order numbers the inputs, and input number l is expected in layer l.
    for (DezFileTexture* t : inputs)
        layered->ConnectSrcObject(t);
    // Only inputs 1 and 2 get a mode. Input 0 keeps its default, which the table below expects as
    // eNormal.
    layered->SetTextureBlendMode(1, DezLayeredTexture::eAdd);
    layered->SetTextureBlendMode(2, DezLayeredTexture::eModulate);
    m->Diffuse.ConnectSrcObject(layered);
    Materials(node, E::eAllSame, {0});

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.AssignTexturesToLayerElements(*scene));
    DezMesh* mesh = node->GetMesh();
    // Materials() made one layer, so the converter has to add two for the three inputs. The assert
    // stops the test before the loop could read a layer that is not there.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    const DezLayerElementTexture::EBlendMode blends[] = {DezLayerElementTexture::eNormal,
                                                         DezLayerElementTexture::eAdd, DezLayerElementTexture::eModulate};
    for (int l = 0; l < 3; ++l)
    {
        DezLayerElementTexture* x = mesh->GetLayer(l)->GetTextures(E::eTextureDiffuse);
        ASSERT_NE(x, nullptr) << l;
        EXPECT_EQ(x->GetBlendMode(), blends[l]) << l;
        EXPECT_EQ(Values(x->GetDirectArray()), std::vector<DezTexture*>{inputs[l]}) << l;
    }
    // The layered texture itself is taken off the channel as well, not just its inputs.
    EXPECT_EQ(m->Diffuse.GetSrcObjectCount(), 0);
}

TEST_F(MaterialConverter, PerPolygonTexturesLeaveMinusOneWhereTheMaterialHasNone)
{
    DezNode* node = Node("n", 3);
    DezSurfacePhong* wood = Material(node, "wood");
    DezSurfacePhong* plain = Material(node, "plain");
    DezFileTexture* t = Texture("t");
    // The same texture sits on two channels, so each channel needs an element of its own with its
    // own arrays.
    wood->Diffuse.ConnectSrcObject(t);
    wood->Bump.ConnectSrcObject(t);
    (void)plain;
    // Polygons 0 and 2 take wood and polygon 1 takes plain, which has no texture. That gives the
    // texture indices 0, -1, 0.
    Materials(node, E::eByPolygon, {0, 1, 0});

    DezMaterialConverter converter(*manager);
    // This call takes a single node, where most of the assign tests hand over the whole scene.
    EXPECT_TRUE(converter.AssignTexturesToLayerElements(node));
    for (E::EType channel : {E::eTextureDiffuse, E::eTextureBump})
    {
        DezLayerElementTexture* x = node->GetMesh()->GetLayer(0)->GetTextures(channel);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->GetMappingMode(), E::eByPolygon);
        EXPECT_EQ(Values(x->GetIndexArray()), (std::vector<int>{0, -1, 0}));
        // Two polygons use the texture but it is listed once; both point at entry 0.
        EXPECT_EQ(Values(x->GetDirectArray()), std::vector<DezTexture*>{t});
    }
}

TEST_F(MaterialConverter, UVSetsFollowTheTexturesThatNameThem)
{
    DezNode* node = Node("n", 1);
    DezSurfacePhong* m = Material(node, "m");
    DezLayerElementUV* main = UVs(node, 0, "main");
    // The spare set occupies the diffuse slot of layer 1 on purpose. The second input of the
    // layered texture lands in that layer and needs "main" there, so the spare one has to make
    // way.
    DezLayerElementUV* spare = UVs(node, 1, "spare");
    auto* layered = DezLayeredTexture::Create(scene, "lt");
    DezFileTexture* a = Texture("a", "main");
    DezFileTexture* b = Texture("b", "main");
    layered->ConnectSrcObject(a);
    layered->ConnectSrcObject(b);
    m->Diffuse.ConnectSrcObject(layered);
    // No element of the mesh has this name. The texture must still be moved, and the call must
    // still succeed.
    DezFileTexture* lost = Texture("lost", "nowhere");
    m->Bump.ConnectSrcObject(lost);
    Materials(node, E::eAllSame, {0});

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.AssignTexturesToLayerElements(*scene));
    DezMesh* mesh = node->GetMesh();
    ASSERT_GE(mesh->GetLayerCount(), 2);
    // The set itself goes to the first layer, a copy with the same values to the second.
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse), main);
    // One element is not shared between two layers: a and b both name "main", so layer 1 gets a
    // second element that differs in identity but not in name or values.
    DezLayerElementUV* copy = mesh->GetLayer(1)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, main);
    EXPECT_STREQ(copy->GetName(), "main");
    EXPECT_EQ(Values(copy->GetDirectArray()), Values(main->GetDirectArray()));
    // The bump texture has an element but no UV set; the unused set goes to the first free layer.
    EXPECT_NE(mesh->GetLayer(0)->GetTextures(E::eTextureBump), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(E::eTextureBump), nullptr);
    // Layers 0 and 1 have their diffuse slots filled with "main" and its copy, so the first free
    // one is in a new third layer.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    EXPECT_EQ(mesh->GetLayer(2)->GetUVs(E::eTextureDiffuse), spare);
}

TEST_F(MaterialConverter, APolygonAfterAUVSetWasGivenSeesTheChangedLayers)
{
    // Polygons 0 and 1 put t0 (whose UV set is no set of the mesh) into layer 0; polygon 2
    // puts t1 there too and gives layer 0 the set "uvB"; polygon 3, of the first material
    // again, no longer fits layer 0 and takes a new layer.
    DezNode* node = Node("n", 4);
    DezFileTexture* t0 = Texture("t0", "uvX");
    DezFileTexture* t1 = Texture("t1", "uvB");
    Material(node, "m0", t0);
    Material(node, "m1", t1);
    // The mesh's one UV set starts out in layer 0, the layer that polygon 0 fills with a texture
    // naming another set.
    DezLayerElementUV* uvB = UVs(node, 0, "uvB");
    Materials(node, E::eByPolygon, {0, 0, 1, 0});

    EXPECT_TRUE(DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene));
    DezMesh* mesh = node->GetMesh();
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse), uvB);
    const DezLayerElementTexture* first = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
    const DezLayerElementTexture* second = mesh->GetLayer(1)->GetTextures(E::eTextureDiffuse);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Values(first->GetDirectArray()), (std::vector<DezTexture*>{t0, t1}));
    // Layer 0 lists t0 and t1, so polygons 0 to 2 read 0, 0, 1. Polygon 3 went elsewhere and gets
    // -1, which keeps the array at one index for each polygon.
    EXPECT_EQ(Values(first->GetIndexArray()), (std::vector<int>{0, 0, 1, -1}));
    EXPECT_EQ(Values(second->GetDirectArray()), std::vector<DezTexture*>{t0});
    // The new layer begins at polygon 3, yet its array must cover the polygons before it, so those
    // are filled with -1. t0 is listed again, as each element has its own direct array.
    EXPECT_EQ(Values(second->GetIndexArray()), (std::vector<int>{-1, -1, -1, 0}));
}

TEST_F(MaterialConverter, AssignLeavesGeometriesWithTextureElementsOrBadIndicesAlone)
{
    DezNode* held = Node("held", 1);
    Material(held, "m", Texture("t"));
    Materials(held, E::eAllSame, {0});
    DezFileTexture* other = Texture("other");
    // The mesh already has a texture element, while the material's own texture "t" is a different
    // one. Mixing them would show up in the direct array below.
    Textures(held, 0, E::eTextureDiffuse, E::eAllSame, {other}, {0});

    DezNode* broken = Node("broken", 2);
    Material(broken, "m2");
    Materials(broken, E::eByPolygon, {0, 7}); // an index past the node's materials

    DezMaterialConverter converter(*manager);
    // Existing texture elements are no error: the node is passed over and the call reports
    // success.
    EXPECT_TRUE(converter.AssignTexturesToLayerElements(held));
    EXPECT_EQ(Values(held->GetMesh()->GetLayer(0)->GetTextures(E::eTextureDiffuse)->GetDirectArray()),
              std::vector<DezTexture*>{other});
    // Polygon 0 has a valid index, but the 7 of polygon 1 is enough to fail the node.
    EXPECT_FALSE(converter.AssignTexturesToLayerElements(broken));
    EXPECT_FALSE(HoldsTextureElements(broken));
}

TEST_F(MaterialConverter, TwoTextureLayersBecomeOneLayeredTextureOnACopy)
{
    DezNode* node = Node("n", 1);
    DezSurfacePhong* m = Material(node, "m");
    DezFileTexture* a = Texture("a");
    DezFileTexture* b = Texture("b");
    Materials(node, E::eAllSame, {0});
    // eOver and eAdd are both different from the helper's default, so a blend mode lost on the way
    // would be noticed.
    Textures(node, 0, E::eTextureDiffuse, E::eAllSame, {a}, {0}, DezLayerElementTexture::eOver);
    Textures(node, 1, E::eTextureDiffuse, E::eAllSame, {b}, {0}, DezLayerElementTexture::eAdd);

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.ConnectTexturesToMaterials(*scene));
    ASSERT_EQ(node->GetMaterialCount(), 1);
    auto* copy = static_cast<DezSurfacePhong*>(node->GetMaterial(0));
    // The textures go onto a new material with the former name; the one the test made is not
    // edited in place.
    EXPECT_NE(copy, m);
    EXPECT_STREQ(copy->GetName(), "m");
    const std::vector<DezTexture*> diffuse = Sources(copy->Diffuse);
    ASSERT_EQ(diffuse.size(), 1u);
    ASSERT_TRUE(diffuse[0]->Is<DezLayeredTexture>());
    auto* layered = static_cast<DezLayeredTexture*>(diffuse[0]);
    // Layered textures made by the converter are numbered from 0 in the order they are made.
    EXPECT_STREQ(layered->GetName(), "NewLayeredTexture0");
    EXPECT_EQ(Inputs(layered), (std::vector<DezTexture*>{a, b}));
    // The mode comes back through a parameter and the return value tells whether it was read, so
    // each read is asserted before its mode is compared.
    DezLayeredTexture::EBlendMode mode{};
    ASSERT_TRUE(layered->GetTextureBlendMode(0, mode));
    EXPECT_EQ(mode, DezLayeredTexture::eOver);
    ASSERT_TRUE(layered->GetTextureBlendMode(1, mode));
    EXPECT_EQ(mode, DezLayeredTexture::eAdd);
    EXPECT_FALSE(HoldsTextureElements(node));
    EXPECT_EQ(scene->GetMaterial("m"), copy); // the former material is gone
    EXPECT_EQ(scene->GetMaterialCount(), 1);
}

TEST_F(MaterialConverter, ALayeredTextureOfTheSceneIsNotChangedByTheLayersAboveIt)
{
    // Two polygons show the scene's layered texture in layer 0 and another texture in layer 1:
    // each gets a new layered texture over both, and the scene's keeps its two inputs.
    DezNode* node = Node("n", 2);
    Material(node, "m");
    Materials(node, E::eByPolygon, {0, 0});
    auto* scenes = DezLayeredTexture::Create(scene, "own");
    DezFileTexture* a = Texture("a");
    DezFileTexture* b = Texture("b");
    DezFileTexture* c = Texture("c");
    scenes->ConnectSrcObject(a);
    scenes->ConnectSrcObject(b);
    Textures(node, 0, E::eTextureDiffuse, E::eByPolygon, {scenes}, {0, 0});
    Textures(node, 1, E::eTextureDiffuse, E::eByPolygon, {c}, {0, 0});

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.ConnectTexturesToMaterials(*scene));
    // Connecting c straight to the scene's layered texture would leave three inputs here and
    // change it for whatever else uses it.
    EXPECT_EQ(Inputs(scenes), (std::vector<DezTexture*>{a, b}));
    // Both polygons combine the same material with equal textures, so they end up sharing one
    // copy.
    ASSERT_EQ(node->GetMaterialCount(), 1);
    const std::vector<DezTexture*> diffuse = Sources(static_cast<DezSurfacePhong*>(node->GetMaterial(0))->Diffuse);
    ASSERT_EQ(diffuse.size(), 1u);
    ASSERT_TRUE(diffuse[0]->Is<DezLayeredTexture>());
    // The scene's layered texture goes in as a single input; its own inputs a and b are not spread
    // out into the new one.
    EXPECT_EQ(Inputs(static_cast<DezLayeredTexture*>(diffuse[0])), (std::vector<DezTexture*>{scenes, c}));
}

TEST_F(MaterialConverter, TexturesWithoutMaterialGetAPhongNamedAfterTheNode)
{
    DezNode* node = Node("Box", 1);
    DezFileTexture* t = Texture("t");
    // Materials() is not called, so the mesh has a texture element but no material element, and
    // the node has no material.
    Textures(node, 0, E::eTextureDiffuse, E::eAllSame, {t}, {0});

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.ConnectTexturesToMaterials(*scene));
    ASSERT_EQ(node->GetMaterialCount(), 1);
    DezSurfaceMaterial* material = node->GetMaterial(0);
    ASSERT_TRUE(material->Is<DezSurfacePhong>());
    // The name is the node's name with "Mat" added: "Box" gives "BoxMat".
    EXPECT_STREQ(material->GetName(), "BoxMat");
    EXPECT_EQ(Sources(static_cast<DezSurfacePhong*>(material)->Diffuse), std::vector<DezTexture*>{t});
    // The converter also has to create the missing material element, with the single index 0 for
    // the new material.
    EXPECT_EQ(Values(node->GetMesh()->GetLayer(0)->GetMaterials()->GetIndexArray()), std::vector<int>{0});
    EXPECT_EQ(scene->GetMaterialCount(), 1); // the phong itself is gone, its copy stays
}

TEST_F(MaterialConverter, MissingMaterialIndicesTakeTheDefaultMaterialAndStayMinusOne)
{
    // Item 1 names no material. The bump element's index array is empty: its reads count as -1.
    DezNode* node = Node("n", 3);
    DezSurfacePhong* m = Material(node, "m");
    DezFileTexture* t = Texture("t");
    DezFileTexture* u = Texture("u");
    Materials(node, E::eByPolygon, {0, -1, 0});
    Textures(node, 0, E::eTextureDiffuse, E::eByPolygon, {t, u}, {0, 1, 0});
    Textures(node, 0, E::eTextureBump, E::eAllSame, {u}, {});

    DezMaterialConverter converter(*manager);
    // The result is left unchecked; what counts here is the state afterwards.
    converter.ConnectTexturesToMaterials(*scene);
    (void)m;
    ASSERT_NE(converter.GetDefaultMaterial(), nullptr);
    EXPECT_STREQ(converter.GetDefaultMaterial()->GetName(), "DefaultMaterial");
    // The default material stands in during the conversion but is not added to the node, which
    // ends with the copy of "m" alone.
    ASSERT_EQ(node->GetMaterialCount(), 1);
    // Polygons 0 and 2 show t. Polygon 1 shows u, but it names no material, so u must not appear
    // on the copy.
    EXPECT_EQ(Sources(static_cast<DezSurfacePhong*>(node->GetMaterial(0))->Diffuse), std::vector<DezTexture*>{t});
    EXPECT_EQ(Sources(static_cast<DezSurfacePhong*>(node->GetMaterial(0))->Bump), std::vector<DezTexture*>{});
    EXPECT_EQ(Values(node->GetMesh()->GetLayer(0)->GetMaterials()->GetIndexArray()), (std::vector<int>{0, -1, 0}));
}

TEST_F(MaterialConverter, PolygonlessPerPolygonMeshEndsWithoutMaterialsOrTextures)
{
    DezNode* node = Node("n", 0);
    Material(node, "m");
    Materials(node, E::eByPolygon, {});
    Textures(node, 0, E::eTextureDiffuse, E::eByPolygon, {Texture("t")}, {});

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.ConnectTexturesToMaterials(*scene));
    // Copies are made for the materials that polygons use. With no polygon there is no copy, and
    // the former material leaves the node too.
    EXPECT_EQ(node->GetMaterialCount(), 0);
    EXPECT_FALSE(HoldsTextureElements(node));
}

TEST_F(MaterialConverter, IdenticalNodesShareOneCopyAndUnnamedUVSetsAreNamed)
{
    DezFileTexture* t = Texture("t");
    DezNode* nodes[2] = {Node("a", 1), Node("b", 1)};
    DezSurfacePhong* m = Material(nodes[0], "m");
    // Both nodes hold the same material object, and below they get the same texture and layout, so
    // one copy can serve both.
    nodes[1]->AddMaterial(m);
    std::vector<DezLayerElementUV*> sets;
    for (DezNode* node : nodes)
    {
        Materials(node, E::eAllSame, {0});
        // The order of the two calls makes even entries of sets the diffuse sets and odd ones the
        // bump sets, which the name check below relies on.
        sets.push_back(UVs(node, 0, ""));
        sets.push_back(UVs(node, 0, "", E::eTextureBump));
        Textures(node, 0, E::eTextureDiffuse, E::eAllSame, {t}, {0});
    }

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.ConnectTexturesToMaterials(*scene));
    ASSERT_EQ(nodes[0]->GetMaterialCount(), 1);
    EXPECT_EQ(nodes[0]->GetMaterial(0), nodes[1]->GetMaterial(0));
    EXPECT_NE(nodes[0]->GetMaterial(0), m);
    EXPECT_EQ(scene->GetMaterialCount(), 1);
    // The unnamed texture takes the name given to the unnamed diffuse set, so the two still belong
    // together.
    EXPECT_STREQ(t->UVSet.Get().Buffer(), "UVSet0");
    // The numbering starts again for each mesh: both get UVSet0 and UVSet1. The shared texture can
    // name just one set, so that name has to fit on both meshes.
    for (size_t i = 0; i < sets.size(); ++i)
        EXPECT_STREQ(sets[i]->GetName(), i % 2 ? "UVSet1" : "UVSet0") << i;
    // UV sets of other channels become diffuse ones of a layer of their own.
    DezMesh* mesh = nodes[0]->GetMesh();
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(E::eTextureBump), nullptr);
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    EXPECT_EQ(mesh->GetLayer(1)->GetUVs(E::eTextureDiffuse), sets[1]);
}

TEST_F(MaterialConverter, AUVSetHeldForTwoChannelsOfALayerStaysItsDiffuseSet)
{
    DezNode* node = Node("n", 1);
    Material(node, "m");
    Materials(node, E::eAllSame, {0});
    DezLayerElementUV* uv = UVs(node, 0, "map");
    // The same element now fills two slots of layer 0. Moving the bump one to a layer of its own,
    // as for separate sets, would put one element in two layers.
    node->GetMesh()->GetLayer(0)->SetUVs(uv, E::eTextureBump);
    Textures(node, 0, E::eTextureBump, E::eAllSame, {Texture("t", "map")}, {0});

    DezMaterialConverter converter(*manager);
    EXPECT_TRUE(converter.ConnectTexturesToMaterials(*scene));
    DezMesh* mesh = node->GetMesh();
    EXPECT_EQ(mesh->GetLayerCount(), 1); // no second layer holding the same set
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse), uv);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(E::eTextureBump), nullptr);
}

TEST_F(MaterialConverter, EqualLayeredTexturesOfTheSceneCollapseOnlyWhenNothingNamesThem)
{
    // Two nodes show equal layered textures from the scene; the second one collapses into
    // the first. A third node whose check fails keeps naming its own copy, which survives.
    DezFileTexture* a = Texture("a");
    DezFileTexture* b = Texture("b");
    // Makes layered textures with the same inputs in the same order, so that they differ in
    // identity and name alone.
    auto layered = [&](const char* name) {
        auto* lt = DezLayeredTexture::Create(scene, name);
        lt->ConnectSrcObject(a);
        lt->ConnectSrcObject(b);
        return lt;
    };
    // Names differing only by a numbered tail count as equal.
    DezLayeredTexture* first = layered("layered1");
    DezLayeredTexture* second = layered("layered2");
    DezLayeredTexture* kept = layered("layered3");
    DezNode* n1 = Node("n1", 1);
    DezNode* n2 = Node("n2", 1);
    DezNode* n3 = Node("n3", 1);
    DezSurfacePhong* m = Material(n1, "m");
    // All three nodes share this material, so it can go away only if none of them keeps it.
    n2->AddMaterial(m);
    n3->AddMaterial(m);
    Materials(n1, E::eAllSame, {0});
    Materials(n2, E::eAllSame, {0});
    Materials(n3, E::eAllSame, {0});
    Textures(n1, 0, E::eTextureDiffuse, E::eAllSame, {first}, {0});
    Textures(n2, 0, E::eTextureDiffuse, E::eAllSame, {second}, {0});
    // The direct array names both textures, but the index 0 picks `second`. `kept` is listed
    // without being shown.
    Textures(n3, 0, E::eTextureDiffuse, E::eAllSame, {second, kept}, {0});
    Textures(n3, 0, E::eTextureBump, E::eByControlPoint, {kept}, {0}); // refused mapping

    DezMaterialConverter converter(*manager);
    // One failing node makes the whole call report false, yet the other two nodes are still
    // converted, as the next checks show.
    EXPECT_FALSE(converter.ConnectTexturesToMaterials(*scene));
    EXPECT_EQ(n1->GetMaterial(0), n2->GetMaterial(0));
    // n2 showed `second`. After the collapse its material shows `first`, the equal one met
    // earlier.
    EXPECT_EQ(Sources(static_cast<DezSurfacePhong*>(n2->GetMaterial(0))->Diffuse), std::vector<DezTexture*>{first});
    // n3's element still names `second`, so it stays; `kept` was never met.
    EXPECT_EQ(Values(n3->GetMesh()->GetLayer(0)->GetTextures(E::eTextureDiffuse)->GetDirectArray()),
              (std::vector<DezTexture*>{second, kept}));
    // Reading the inputs shows that `second` is still whole, although n2 no longer uses it.
    EXPECT_EQ(second->GetSrcObjectCount<DezTexture>(), 2);
    // The failed node keeps its former material, so "m" has to outlive the copy given to n1 and
    // n2.
    EXPECT_EQ(n3->GetMaterial(0), m);
}

TEST_F(MaterialConverter, TexturesRoundTripThroughLayerElements)
{
    DezNode* node = Node("n", 4);
    DezSurfacePhong* wood = Material(node, "wood");
    DezSurfacePhong* stone = Material(node, "stone");
    DezFileTexture* w = Texture("w");
    DezFileTexture* s = Texture("s");
    DezFileTexture* bump = Texture("bump");
    wood->Diffuse.ConnectSrcObject(w);
    stone->Diffuse.ConnectSrcObject(s);
    stone->Bump.ConnectSrcObject(bump);
    // Polygons 0 and 2 are stone, 1 is wood and 3 has no material. The -1 has to survive both
    // directions.
    Materials(node, E::eByPolygon, {1, 0, 1, -1});

    // Each direction uses a converter of its own, so all that passes between them is in the scene.
    DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene);
    // Without this check the test could pass with the textures never having left the materials.
    ASSERT_TRUE(HoldsTextureElements(node));
    DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene);
    EXPECT_FALSE(HoldsTextureElements(node));
    ASSERT_EQ(node->GetMaterialCount(), 2);
    // The test does not fix the order of the copies. It finds each one through the index of a
    // polygon known to use it: polygon 1 for wood, polygon 0 for stone.
    const std::vector<int> index = Values(node->GetMesh()->GetLayer(0)->GetMaterials()->GetIndexArray());
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[3], -1);
    auto* woodCopy = static_cast<DezSurfacePhong*>(node->GetMaterial(index[1]));
    auto* stoneCopy = static_cast<DezSurfacePhong*>(node->GetMaterial(index[0]));
    EXPECT_EQ(index[2], index[0]);
    EXPECT_STREQ(woodCopy->GetName(), "wood");
    EXPECT_STREQ(stoneCopy->GetName(), "stone");
    EXPECT_EQ(Sources(woodCopy->Diffuse), std::vector<DezTexture*>{w});
    EXPECT_EQ(Sources(stoneCopy->Diffuse), std::vector<DezTexture*>{s});
    EXPECT_EQ(Sources(stoneCopy->Bump), std::vector<DezTexture*>{bump});
}

TEST_F(MaterialConverter, PolygonsRepeatingTheirIndicesShareSlotsAndStillMakeTheirLayeredTextures)
{
    // Polygons 0, 2 and 4 read the same indices and stack c over a: each makes its own
    // layered texture (the later two collapse into the first), so polygon 5, stacking d
    // over b, makes the fourth. Polygons 1 and 3 read the same indices without stacking.
    DezNode* node = Node("n", 6);
    for (const char* name : {"m0", "m1", "m2"})
        Material(node, name);
    DezFileTexture* a = Texture("a");
    DezFileTexture* b = Texture("b");
    DezFileTexture* c = Texture("c");
    DezFileTexture* d = Texture("d");
    // Read together with the two texture elements below, polygons 0, 2 and 4 are m0 with a and c,
    // polygons 1 and 3 are m1 with b, and polygon 5 is m2 with b and d.
    Materials(node, E::eByPolygon, {0, 1, 0, 1, 0, 2});
    Textures(node, 0, E::eTextureDiffuse, E::eByPolygon, {a, b}, {0, 1, 0, 1, 0, 1});
    // The -1 leaves polygons 1 and 3 without a texture in layer 1, so they have nothing to stack.
    Textures(node, 1, E::eTextureDiffuse, E::eByPolygon, {c, d}, {0, -1, 0, -1, 0, 1});

    EXPECT_TRUE(DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene));
    const std::vector<int> index = Values(node->GetMesh()->GetLayer(0)->GetMaterials()->GetIndexArray());
    // The checks below read up to index[5], so the size has to be settled first.
    ASSERT_EQ(index.size(), 6u);
    EXPECT_EQ(index[2], index[0]);
    EXPECT_EQ(index[4], index[0]);
    EXPECT_EQ(index[3], index[1]);
    struct Expected
    {
        int polygon;
        const char* former;  // the name of the material copied (the former one is destroyed)
        const char* layered; // the name of the diffuse layered texture, or null for a plain texture
        std::vector<DezTexture*> textures;
    };
    // One row for each distinct combination. Polygon 0 makes texture 0, polygons 2 and 4 use up
    // the numbers 1 and 2 for theirs, and polygon 5 gets 3. Sharing slots must not skip that
    // counting.
    const Expected table[] = {{0, "m0", "NewLayeredTexture0", {a, c}},
                              {1, "m1", nullptr, {b}},
                              {5, "m2", "NewLayeredTexture3", {b, d}}};
    for (const Expected& e : table)
    {
        // Adds the polygon number to a failure message, as all rows run through the same checks.
        SCOPED_TRACE(e.polygon);
        auto* copy = static_cast<DezSurfacePhong*>(node->GetMaterial(index[size_t(e.polygon)]));
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->GetName(), e.former);
        const std::vector<DezTexture*> diffuse = Sources(copy->Diffuse);
        ASSERT_EQ(diffuse.size(), 1u);
        // A single texture is connected directly, with no layered texture around it, so the
        // channel's sources are compared as they are.
        if (!e.layered)
        {
            EXPECT_EQ(diffuse, e.textures);
            continue;
        }
        ASSERT_TRUE(diffuse[0]->Is<DezLayeredTexture>());
        EXPECT_STREQ(diffuse[0]->GetName(), e.layered);
        EXPECT_EQ(Inputs(static_cast<DezLayeredTexture*>(diffuse[0])), e.textures);
    }
}

} // namespace
