// Materials, textures and material slots through both roads.
#include <gtest/gtest.h>

#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/materials.h"
#include "converter/meshtext.h"
#include "converter/tests/scenefixture.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

// Helpers for both directions, all working in the scene of SceneFixture. Quad and Texture add
// objects to it, Extract turns it into dictionaries and Text writes their material and texture
// records. Read parses records into fresh dictionaries, and Built goes on to create the textures
// and materials from them, so a test can start from objects or from hand-written records.
struct MaterialsTest : SceneFixture
{
    // A node with a two-triangle mesh under the root.
    DezNode* Quad(const char* name = "Quad")
    {
        DezMesh* mesh = DezMesh::Create(mScene, name);
        mesh->InitControlPoints(4);
        // The triangles fan out from corner 0: p = 0 gives 0, 1, 2 and p = 1 gives 0, 2, 3, so the
        // four control points are enough.
        for (int p : {0, 1})
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int c : {0, p + 1, p + 2})
                mesh->AddPolygon(c);
            mesh->EndPolygon();
        }
        DezNode* node = Add(name, '-');
        node->SetNodeAttribute(mesh);
        return node;
    }
    DezFileTexture* Texture(const char* path)
    {
        // Each call makes a new object, even for a path used before, which lets a test check that
        // textures are merged by path.
        DezFileTexture* texture = DezFileTexture::Create(mScene, "t");
        texture->SetFileName(path);
        return texture;
    }
    MyDictionaries Extract()
    {
        MyDictionaries d;
        // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void.
        EXPECT_TRUE(extract_scene(mScene, {}, "/nowhere/in.dez", d));
        return d;
    }
    static std::string Text(const MyDictionaries& d)
    {
        MyTextWriter out;
        // Materials go first, so the first line of the text is a material record whenever there is
        // one.
        save_material_dic(out, d.materials);
        save_texture_dic(out, d.textures);
        return out.text();
    }
    static MyDictionaries Read(const std::string& text)
    {
        MyDictionaries d;
        for (const std::string& line : split(text, "\n"))
            parse_scene_text_line(line, d);
        return d;
    }
    // One Material record: channel colours all c except those given, no textures.
    static std::string MaterialRecord(double c, int texture0 = -1)
    {
        // The record has 44 fields: type, key and name, ten channels of three colour numbers and a
        // texture key (40), and a closing -1. Only channel 0 can be given a texture.
        std::string text = "[Material,0,M";
        for (int channel = 0; channel < 10; ++channel)
        {
            for (int k = 0; k < 3; ++k)
                text += "," + std::to_string(c);
            text += "," + std::to_string(channel == 0 ? texture0 : -1);
        }
        return text + ",-1]\n";
    }
    DezSurfacePhong* Built(const std::string& text, const std::string& style, MyDictionaries* out = nullptr)
    {
        MyDictionaries d = Read(text);
        // Textures are created before materials, since the material step is handed the texture
        // dictionary to connect from.
        create_texture_dic(mScene, d.textures, "/out/scene.dez");
        create_material_dic(mScene, d.materials, d.textures, d.custom_properties, style);
        // Taken before d is moved into out. The result is the first material, or null when the
        // text had no Material record.
        DezSurfacePhong* phong = d.materials.empty() ? nullptr : static_cast<DezSurfacePhong*>(d.materials.begin()->second.material);
        if (out)
            *out = std::move(d);
        return phong;
    }
};

} // namespace

TEST_F(MaterialsTest, ChannelsAreFoundByPropertyName)
{
    DezNode* a = Quad("A");
    DezNode* b = Quad("B");
    // The comma in the name is deliberate: it is also the field separator of the text, so it must
    // be escaped on the way out and restored on the way back.
    DezSurfacePhong* phong = DezSurfacePhong::Create(mScene, "Body,1");
    phong->Shininess.Set(20.0);
    phong->Diffuse.Set(DezDouble3(0.8, 0.8, 0.8));
    DezProperty::Create(phong, DezDoubleDT, "opacity").Set(0.25);
    phong->Diffuse.ConnectSrcObject(Texture("/img/a.png"));
    DezProperty::Create(phong, DezColor3DT, "base_color").ConnectSrcObject(Texture("/img/b.png"));
    DezSurfacePhong* other = DezSurfacePhong::Create(mScene, "Other");
    other->Emissive.ConnectSrcObject(Texture("/img/a.png"));
    // Body is on both nodes but must give one record, so two materials are expected in all, not
    // three.
    a->AddMaterial(phong);
    b->AddMaterial(phong);
    b->AddMaterial(other);
    MyDictionaries d = Extract();
    ASSERT_EQ(d.materials.size(), 2u);
    const MyMaterial& body = d.materials.at(0);
    // A single number fills all three components of its channel.
    EXPECT_EQ(body.colors[3], DezDouble3(20, 20, 20));
    // Opacity is stored inverted: 1 - 0.25 = 0.75.
    EXPECT_EQ(body.colors[5], DezDouble3(0.75, 0.75, 0.75));
    // The texture of "DiffuseColor" wins over the later "base_color" (whose colour
    // wins); one record per path.
    EXPECT_EQ(body.colors[0], DezDouble3(0, 0, 0));
    EXPECT_EQ(body.textures[0], 0);
    // This texture is a separate object with the same path as the one on Diffuse, so it shares key
    // 0. The path of "base_color" lost its channel and gets no record.
    EXPECT_EQ(d.materials.at(1).textures[4], 0);
    EXPECT_EQ(d.textures.size(), 1u);
    std::string text = Text(d);
    std::string line = text.substr(0, text.find('\n'));
    // An unescaped comma in the name would make this 45.
    EXPECT_EQ(split(line, ",").size(), 44u) << line;
    EXPECT_EQ(line.rfind("[Material,0,Body\\;1,0.000000,0.000000,0.000000,0,", 0), 0u) << line;
    EXPECT_NE(text.find("[Texture,0,/img/a.png]\n"), std::string::npos);
    // Back: the name and the texture connection come back.
    MyDictionaries built;
    DezSurfacePhong* back = Built(text, "", &built);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->GetName(), "Body,1");
    EXPECT_EQ(back->Diffuse.GetSrcObjectCount(DezCriteria::ObjectType(DezFileTexture::ClassId)), 1);
    EXPECT_EQ(back->Shininess.Get(), 20.0);
}

TEST_F(MaterialsTest, StylesChooseThePhongProperties)
{
    struct Case
    {
        const char* style;
        double value;
        double shininess;
        double reflection_factor;
        bool max_block;
    };
    // With 0.5, "Unreal" leaves the reflection factor at its default while the other styles set
    // it; only "Unity" adds the "3dsMax" block. In the last case -1 stands for no value: shininess
    // and reflection factor keep their defaults, yet the block is still made.
    const Case cases[] = {
        {"Unreal", 0.5, 0.5, DezSurfacePhong::sReflectionFactorDefault, false},
        {"Unity", 0.5, 0.5, 0.5, true},
        {"", 0.5, 0.5, 0.5, false},
        {"Unity", -1.0, DezSurfacePhong::sShininessDefault, DezSurfacePhong::sReflectionFactorDefault, true},
    };
    for (const Case& c : cases)
    {
        DezSurfacePhong* phong = Built(MaterialRecord(c.value), c.style);
        ASSERT_TRUE(phong);
        EXPECT_EQ(phong->Shininess.Get(), c.shininess) << c.style;
        EXPECT_EQ(phong->ReflectionFactor.Get(), c.reflection_factor) << c.style;
        DezProperty max = phong->FindProperty("3dsMax");
        EXPECT_EQ(max.IsValid(), c.max_block) << c.style;
        if (c.max_block)
        {
            // Starting from 0 means a read that stores nothing fails the comparisons below.
            int32_t a = 0;
            int32_t b = 0;
            max.Find("ClassIDa").Get(&a, eDezInt);
            max.Find("ClassIDb").Get(&b, eDezInt);
            EXPECT_EQ(a, 1030429932);
            EXPECT_EQ(b, -559038463);
            // The block exists even for -1, but without its base_color.
            EXPECT_EQ(phong->FindPropertyHierarchical("3dsMax|Parameters|base_color").IsValid(), c.value != -1.0);
        }
    }
}

TEST_F(MaterialsTest, MeshNodesGetTheirMaterialsAndTextureShading)
{
    // Both nodes share vertex and polygon set 0. Node 0 lists material keys 0, 7 and 1, and node 1
    // points to an empty list. Only polygon 0 of the three has a slot record, with slot 1. The
    // replace call turns the key at position 10 of the second material record from 0 into 1; its
    // texture key 9 has no Texture record.
    std::string text = "[Hierarchy,0,MESH,A,-1]\n[Hierarchy,1,MESH,B,-1]\n"
                       "[Node,0,Vertex,,0]\n[Node,0,Polygon,A,0]\n[Node,0,BindPose,,0]\n[Node,0,MeshMaterial,,0]\n"
                       "[Node,0,PolygonMaterial,,0]\n"
                       "[Node,1,Vertex,,0]\n[Node,1,Polygon,A,0]\n[Node,1,BindPose,,0]\n[Node,1,MeshMaterial,,1]\n"
                       "[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
                       "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n"
                       "[Polygon,0,0,3,0,1,2]\n[Polygon,0,1,3,0,2,1]\n[Polygon,0,2,3,2,1,0]\n"
                       "[PolygonMaterial,0,0,2,1]\n"
                       "[MeshMaterial,0,0,7,1]\n[MeshMaterial,1]\n[Texture,3,/img/a.png]\n" +
                       MaterialRecord(0.5, 3) + MaterialRecord(0.5, 9).replace(10, 1, "1");
    MyDictionaries d = Read(text);
    // A record without materials must still create its entry; at() throws if it is absent.
    EXPECT_TRUE(d.mesh_materials.at(1).empty());
    DezScene* scene = DezScene::Create(mManager, "built");
    build_scene(scene, d, MyExportOptions());
    DezNode* a = scene->GetRootNode()->GetChild(0);
    DezNode* b = scene->GetRootNode()->GetChild(1);
    // Key 7 has no record and is skipped; both materials have a texture key.
    EXPECT_EQ(a->GetMaterialCount(), 2);
    EXPECT_EQ(a->GetShadingMode(), DezNode::eTextureShading);
    EXPECT_EQ(b->GetMaterialCount(), 0);
    EXPECT_NE(b->GetShadingMode(), DezNode::eTextureShading);
    // The short polygon-material list is completed with slot 0.
    const auto& slots = static_cast<DezMesh*>(a->GetNodeAttribute())->GetElementMaterial(0)->GetIndexArray();
    // Stops the test before GetAt reads past a shorter array.
    ASSERT_EQ(slots.GetCount(), 3);
    EXPECT_EQ(slots.GetAt(0), 1);
    EXPECT_EQ(slots.GetAt(1), 0);
    EXPECT_EQ(slots.GetAt(2), 0);
}

TEST_F(MaterialsTest, PolygonSlotsComeFromByPolygonElementsInRange)
{
    struct Case
    {
        DezLayerElement::EMappingMode mode;
        std::vector<int> indices;
        std::vector<int> slots;
    };
    // The mesh has two polygons and the node two materials. Index 3 is out of range and becomes 0,
    // so {3, 1} gives {0, 1}. A missing second index also becomes 0. An eAllSame element is
    // ignored, so its index 1 still gives {0, 0}.
    const Case cases[] = {
        {DezLayerElement::eByPolygon, {1, 0}, {1, 0}},
        {DezLayerElement::eByPolygon, {3, 1}, {0, 1}},
        {DezLayerElement::eByPolygon, {1}, {1, 0}},
        {DezLayerElement::eAllSame, {1}, {0, 0}},
    };
    for (const Case& c : cases)
    {
        DezNode* node = Quad();
        DezMesh* mesh = static_cast<DezMesh*>(node->GetNodeAttribute());
        node->AddMaterial(DezSurfacePhong::Create(mScene, "m0"));
        node->AddMaterial(DezSurfacePhong::Create(mScene, "m1"));
        DezLayerElementMaterial* element = mesh->CreateElementMaterial();
        element->SetMappingMode(c.mode);
        element->SetReferenceMode(DezLayerElement::eIndexToDirect);
        // Cleared so that the array holds exactly the indices of the case.
        element->GetIndexArray().Clear();
        for (int index : c.indices)
            element->GetIndexArray().Add(index);
        // Index and dictionaries are new for each case, so no key from an earlier mesh can be
        // found again.
        MyObjectIndexMap object_index;
        std::map<int, MyPolygonList> polygons;
        MyContextObject context{node, mesh, -1};
        // The polygons come first, because the material step takes their dictionary and key to
        // know which polygons need a slot.
        auto [name, key] = make_polygon_dic(polygons, context, object_index);
        std::map<int, std::vector<int>> polygon_materials;
        const int set = make_polygon_material_dic(polygons, key, polygon_materials, context, object_index);
        EXPECT_EQ(polygon_materials.at(set), c.slots);
        // A second call for the same mesh must return the set already made instead of adding
        // another.
        EXPECT_EQ(make_polygon_material_dic(polygons, key, polygon_materials, context, object_index), set);
        node->Destroy();
    }
}
