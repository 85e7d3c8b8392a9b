// Materials, effects, textures and images read from COLLADA documents, the material
// binding of instances and polygons, and the shading the writer makes of them.
#include "colladafixture.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{

using E = DezLayerElement;

// A geometry "g" of four points with the given primitive elements.
std::string ShadedGeometry(const std::string& primitives)
{
    // The four points are the corners of a unit square, so the index triples "0 1 2" and "0 2 3"
    // halve it. `primitives` goes in after the vertices element and must hold whole elements that
    // refer to "#v"; it may be several of them joined, which is how the tests get more than one
    // material symbol into one mesh.
    return "<library_geometries><geometry id=\"g\" name=\"geo\"><mesh>"
           "<source id=\"p\"><float_array id=\"pa\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0</float_array>"
           "<technique_common><accessor source=\"#pa\" count=\"4\" stride=\"3\"/></technique_common></source>"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>" +
           primitives + "</mesh></geometry></library_geometries>";
}

// `material` is the symbol that an instance_material must name, not a material's id; null leaves
// the attribute out. `p` is the index list as text, one index per corner, since the single input
// sits at offset 0.
std::string Triangles(const char* material, const char* p)
{
    return std::string("<triangles count=\"1\"") + (material ? std::string(" material=\"") + material + "\"" : "") +
           "><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + p + "</p></triangles>";
}

// A material "id" instancing the effect, with optional setparam content.
std::string Material(const char* id, const char* effect, const std::string& setparams = "")
{
    // The id doubles as the name, so a test can look for "m2" in either place. `effect` is the
    // bare id, the "#" being added here, and the setparams sit inside instance_effect, where they
    // override parameters of that effect for this material alone.
    return std::string("<material id=\"") + id + "\" name=\"" + id + "\"><instance_effect url=\"#" + effect + "\">" +
           setparams + "</instance_effect></material>";
}

// An effect "id" whose profile holds `params` and whose technique holds the model.
std::string Effect(const char* id, const std::string& model, const std::string& params = "")
{
    // `params` comes before the technique and within the same profile, so a param or texture
    // reference in `model` can name a newparam declared there.
    return std::string("<effect id=\"") + id + "\" name=\"" + id + "\"><profile_COMMON>" + params +
           "<technique sid=\"t\">" + model + "</technique></profile_COMMON></effect>";
}

// Images are left out when empty, while the material and effect libraries are written regardless.
// `geometry` is appended as it stands because ShadedGeometry already brings its own library
// element.
std::string Libraries(const std::string& images, const std::string& materials, const std::string& effects,
                      const std::string& geometry = "")
{
    return (images.empty() ? "" : "<library_images>" + images + "</library_images>") + "<library_materials>" +
           materials + "</library_materials><library_effects>" + effects + "</library_effects>" + geometry;
}

// Each pair is a symbol from a primitive's material attribute and the bare id of the material it
// stands for. The order of the pairs matters to the tests: with two distinct effects, the first
// pair's material is expected at node index 0 and the second's at 1.
std::string Bind(const std::vector<std::pair<const char*, const char*>>& symbols)
{
    std::string text = "<bind_material><technique_common>";
    for (const auto& [symbol, target] : symbols)
        text += std::string("<instance_material symbol=\"") + symbol + "\" target=\"#" + target + "\"/>";
    return text + "</technique_common></bind_material>";
}

DezDouble3 Color(const DezProperty& property)
{
    return property.Get<DezDouble3>();
}

// An absent element and an element without indices both give an empty vector, so a test that must
// tell them apart looks at GetMaterials() itself. An all-same element gives its single index and
// not one per polygon. Layer 0 has to exist, as it is used without a check.
std::vector<int> MaterialIndices(const DezMesh* mesh)
{
    std::vector<int> indices;
    const DezLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
    for (int i = 0; element && i < element->GetIndexArray().GetCount(); ++i)
        indices.push_back(element->GetIndexArray().GetAt(i));
    return indices;
}

} // namespace

using ColladaShading = ColladaTest;

// The effect is what decides identity here: m1 and m2 differ in id and name only, so the reader is
// expected to keep one object for both. The next test uses one effect per material and gets two
// objects.
TEST_F(ColladaShading, MaterialsOfOneEffectAreOneObjectAndPolygonsFindTheirMaterial)
{
    // Two materials on one effect bound to two primitive elements: one object, named
    // after the material imported last, at node index 0 for both symbols.
    const std::string libraries =
        Libraries("", Material("m1", "fx") + Material("m2", "fx"),
                  Effect("fx", "<phong><diffuse><color>1 0 0 1</color></diffuse></phong>"),
                  ShadedGeometry(Triangles("A", "0 1 2") + Triangles("B", "0 2 3")));
    ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\">" +
                                          Bind({{"A", "m1"}, {"B", "m2"}}) + "</instance_geometry></node>",
                                      "", libraries)));
    DezNode* node = Find("a");
    ASSERT_EQ(node->GetMaterialCount(), 1);
    DezSurfaceMaterial* material = node->GetMaterial(0);
    ASSERT_TRUE(material->Is<DezSurfacePhong>());
    EXPECT_STREQ(material->GetName(), "m2");
    EXPECT_EQ(material->FindProperty("COLLADA_ID").Get<DezString>(), "m2");
    // The fourth number of the document's colour is dropped: "1 0 0 1" is compared as (1, 0, 0),
    // with the factor left at 1 so that the colour counts in full.
    EXPECT_EQ(Color(static_cast<DezSurfacePhong*>(material)->Diffuse), DezDouble3(1, 0, 0));
    EXPECT_EQ(static_cast<DezSurfacePhong*>(material)->DiffuseFactor.Get(), 1.0);
    // Two entries are expected although both are 0: with two primitive elements the indices stay
    // one per polygon and aren't folded into a single one.
    EXPECT_EQ(MaterialIndices(node->GetMesh()), (std::vector<int>{0, 0}));
}

// Two materials on two effects stay apart, so the index of a polygon tells which symbol it was
// matched by. m1 is a lambert and m2 a phong, which lets the type of the object at index 0 prove
// the order.
TEST_F(ColladaShading, PolygonMaterialsFollowThePrimitiveSymbols)
{
    struct Case
    {
        const char* name;
        std::string primitives;
        E::EMappingMode mapping;
        std::vector<int> indices;
    };
    // In the first case the symbols A, B, A give 0, 1, 0 in document order. A mesh with a single
    // primitive element gets an all-same element with one index instead, here 1 for B. In the last
    // case no instance_material binds C, and its polygon falls back to index 0 rather than to a
    // negative one.
    const Case cases[] = {
        {"two elements", Triangles("A", "0 1 2") + Triangles("B", "0 2 3") + Triangles("A", "1 2 3"),
         E::eByPolygon, {0, 1, 0}},
        {"one element of the second material", Triangles("B", "0 1 2 0 2 3"), E::eAllSame, {1}},
        {"a symbol not bound", Triangles("A", "0 1 2") + Triangles("C", "0 2 3"), E::eByPolygon, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp and TearDown once per test and not once per case, so the pair is
        // called by hand to give each case a fresh fixture. The order matters: the first TearDown
        // undoes the framework's own SetUp, and the last SetUp is matched by the framework's
        // TearDown.
        TearDown();
        SetUp();
        const std::string libraries =
            Libraries("", Material("m1", "fx1") + Material("m2", "fx2"),
                      Effect("fx1", "<lambert/>") + Effect("fx2", "<phong/>"), ShadedGeometry(c.primitives));
        ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\">" +
                                              Bind({{"A", "m1"}, {"B", "m2"}}) + "</instance_geometry></node>",
                                          "", libraries)));
        DezNode* node = Find("a");
        ASSERT_EQ(node->GetMaterialCount(), 2);
        EXPECT_TRUE(node->GetMaterial(0)->Is<DezSurfaceLambert>());
        // A phong material also passes as a lambert, as the next test shows, so the line above
        // can't tell the two apart; this one does.
        EXPECT_FALSE(node->GetMaterial(0)->Is<DezSurfacePhong>());
        const DezLayerElementMaterial* element = node->GetMesh()->GetLayer(0)->GetMaterials();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetMappingMode(), c.mapping);
        EXPECT_EQ(element->GetReferenceMode(), E::eIndexToDirect);
        EXPECT_EQ(MaterialIndices(node->GetMesh()), c.indices);
    }
}

// Each case reads one material whose tag is the model name and checks three things: the class it
// becomes, whether the conversion is noted, and how the opaque mode, the transparent colour and
// the transparency fold into one colour with a factor of 1.
TEST_F(ColladaShading, ShadingModelsAndTransparency)
{
    struct Case
    {
        const char* model;
        // True when a DezSurfacePhong is expected; otherwise the material is a plain lambert.
        bool phong;
        // True when the reader should note that it turned the model into a phong, as it does for
        // "blinn" and "constant".
        bool warned;
        const char* transparency; // shading-model content
        DezDouble3 transparent;
        // The transparency factor expected after reading. A negative value marks the case whose
        // opaque mode is unknown, where the colour must stay at its default.
        double factor;
    };
    // The zero modes multiply: RGB_ZERO gives 0.5 * 0.5 = 0.25 per channel, and A_ZERO spreads 0.4
    // * 0.5 = 0.2 from the alpha over all three. The one modes invert first: RGB_ONE gives (1 -
    // 0.25) * 0.5 = 0.375 for green, and A_ONE (1 - 0.5) * 0.5 = 0.25. With no transparent
    // element, a transparency of 0.3 gives 1 - 0.3 = 0.7. "LAMBERT" and "Phong" also show that the
    // case of the tag doesn't matter.
    const Case cases[] = {
        {"blinn", true, true,
         "<transparent opaque=\"RGB_ZERO\"><color>0.5 0.5 0.5 1</color></transparent>"
         "<transparency><float>0.5</float></transparency>",
         DezDouble3(0.25, 0.25, 0.25), 1.0},
        {"LAMBERT", false, false, "<transparency><float>0.3</float></transparency>", DezDouble3(0.7, 0.7, 0.7), 1.0},
        {"phong", true, false,
         "<transparent opaque=\"A_ZERO\"><color>0.1 0.2 0.3 0.4</color></transparent>"
         "<transparency><float>0.5</float></transparency>",
         DezDouble3(0.2, 0.2, 0.2), 1.0},
        {"constant", true, true,
         "<transparent opaque=\"RGB_ONE\"><color>0.5 0.25 1 1</color></transparent>"
         "<transparency><float>0.5</float></transparency>",
         DezDouble3(0.25, 0.375, 0.0), 1.0},
        {"Phong", true, false,
         "<transparent opaque=\"A_ONE\"><color>0 0 0 0.5</color></transparent>"
         "<transparency><float>0.5</float></transparency>",
         DezDouble3(0.25, 0.25, 0.25), 1.0},
        {"phong", true, false,
         "<transparent opaque=\"SOMETHING\"><color>0.5 0.5 0.5 1</color></transparent>", DezDouble3(-1, -1, -1),
         -1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.model);
        TearDown();
        SetUp();
        // The emission stands in front of the transparency in every case, "constant" included, so
        // the check on Emissive also proves that the model's content was read when the class had
        // to be converted.
        const std::string model = std::string("<") + c.model + "><emission><color>0.1 0.1 0.1 1</color></emission>" +
                                  c.transparency + "</" + c.model + ">";
        ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\">" + Bind({{"A", "m"}}) +
                                              "</instance_geometry></node>",
                                          "",
                                          Libraries("", Material("m", "fx"), Effect("fx", model),
                                                    ShadedGeometry(Triangles("A", "0 1 2"))))));
        ASSERT_EQ(Find("a")->GetMaterialCount(), 1);
        // The cast comes before the type is known, so nothing may be read through this pointer
        // until the assertion on the next line has passed.
        auto* material = static_cast<DezSurfaceLambert*>(Find("a")->GetMaterial(0));
        ASSERT_TRUE(material->Is<DezSurfaceLambert>());
        EXPECT_EQ(material->Is<DezSurfacePhong>(), c.phong);
        EXPECT_EQ(Color(material->Emissive), DezDouble3(0.1, 0.1, 0.1));
        // The note quotes the tag as the document spells it. The result is compared both ways, so
        // a note that appears for a plain lambert or phong fails the case as much as one that is
        // missing.
        const bool warned = Notes().find(std::string("A <material> element with type \"") + c.model +
                                         "\" is converted to Phong material.") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << Notes();
        // With the mode "SOMETHING" the colour 0.5 of the document must not get through: the
        // default stays and a note names the mode. The channel checks below would compare with the
        // filler -1, hence the early continue.
        if (c.factor < 0)
        {
            EXPECT_EQ(Color(material->TransparentColor), DezSurfaceLambert::sTransparentDefault);
            EXPECT_NE(Notes().find("Invalid opaque mode \"SOMETHING\""), std::string::npos);
            continue;
        }
        // A tolerance is needed because values such as 1 - 0.3 have no exact binary form and
        // needn't equal the literal 0.7 bit for bit.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Color(material->TransparentColor)[k], c.transparent[k], 1e-12) << k;
        EXPECT_EQ(material->TransparencyFactor.Get(), c.factor);
    }
}

TEST_F(ColladaShading, ParametersTexturesAndImages)
{
    // The diffuse texture goes through a sampler and a surface; the ambient one names
    // the image directly; the emission colour is a parameter a setparam overrides.
    const std::string params =
        "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>wood</init_from></surface></newparam>"
        "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
        "<newparam sid=\"glow\"><float4>0.1 0.2 0.3 1</float4></newparam>"
        "<newparam sid=\"shine\"><float>7</float></newparam>";
    // The empty bump element at the end is there to draw the note about an unsupported parameter,
    // and the elements before it must still be read. The wrap flags are spelled "false" and "TRUE"
    // on purpose, as both spellings have to be understood.
    const std::string model =
        "<phong><emission><param ref=\"glow\"/></emission>"
        "<ambient><texture texture=\"wood\" texcoord=\"UV\"/></ambient>"
        "<diffuse><texture texture=\"samp\" texcoord=\"UV\"><extra><technique profile=\"MAYA\">"
        "<wrapU>false</wrapU><wrapV>TRUE</wrapV><blend_mode>ADD</blend_mode></technique></extra></texture></diffuse>"
        "<shininess><param ref=\"shine\"/></shininess><bump/></phong>";
    // The drive is written in the old "C|" form after the file scheme; the reader has to turn the
    // bar into a colon and drop the scheme.
    const std::string images =
        "<image id=\"wood\" name=\"woodImage\"><init_from>file:///C|/maps/wood.png</init_from></image>";
    // The override goes to the material, the newparam "glow" to the effect: 0.5 0.5 0.5 must win
    // over 0.1 0.2 0.3. "shine" has no override, so its 7 reaches the shininess unchanged.
    const std::string setparam = "<setparam ref=\"glow\"><float4>0.5 0.5 0.5 1</float4></setparam>";
    ASSERT_TRUE(ReadDocument(Document(
        "<node id=\"a\"><instance_geometry url=\"#g\">" + Bind({{"A", "m"}}) + "</instance_geometry></node>", "",
        Libraries(images, Material("m", "fx", setparam), Effect("fx", model, params),
                  ShadedGeometry(Triangles("A", "0 1 2"))))));
    auto* material = static_cast<DezSurfacePhong*>(Find("a")->GetMaterial(0));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(Color(material->Emissive), DezDouble3(0.5, 0.5, 0.5));
    EXPECT_EQ(material->Shininess.Get(), 7.0);
    const DezCriteria files = DezCriteria::ObjectType(DezFileTexture::ClassId);
    // Sources are counted by class, so the check is that exactly one file texture feeds the
    // channel.
    ASSERT_EQ(material->Diffuse.GetSrcObjectCount(files), 1);
    auto* texture = static_cast<DezFileTexture*>(material->Diffuse.GetSrcObject(files, 0));
    // Pointer equality: the way through sampler and surface and the direct way by image id must
    // end at the same texture object, so one image doesn't become two textures.
    EXPECT_EQ(material->Ambient.GetSrcObject(files, 0), texture);
    EXPECT_STREQ(texture->GetName(), "woodImage");
    EXPECT_STREQ(texture->GetRelativeFileName(), "C:/maps/wood.png");
    // A path with a drive letter isn't taken as absolute here: the document's folder is put in
    // front of it, and the relative name keeps the path as it was.
    EXPECT_EQ(std::string(texture->GetFileName()), mDir + "/C:/maps/wood.png");
    EXPECT_EQ(texture->GetWrapModeU(), DezTexture::eClamp);
    EXPECT_EQ(texture->GetWrapModeV(), DezTexture::eRepeat);
    EXPECT_EQ(texture->GetBlendMode(), DezTexture::eAdditive);
    EXPECT_NE(Notes().find("Material parameter not supported: bump"), std::string::npos) << Notes();
}

TEST_F(ColladaShading, ImageFileNames)
{
    struct Case
    {
        const char* init;
        std::string file;     // empty: relative to the document's folder
        const char* relative; // the relative file name; null: no texture
    };
    // A leading slash makes a path absolute, with or without the file scheme, and both names are
    // then equal. A drive letter counts as relative. Escapes are decoded, so "my%20wood%25.png"
    // becomes "my wood%.png", and dot segments are resolved, so "./maps/../wood.png" becomes
    // "wood.png". The null case stands for an image without an init_from.
    const Case cases[] = {
        {"file:///maps/wood.png", "/maps/wood.png", "/maps/wood.png"},
        {"/maps/wood.png", "/maps/wood.png", "/maps/wood.png"},
        {"file:///D:/maps/wood.png", "", "D:/maps/wood.png"},
        {"maps/my%20wood%25.png", "", "maps/my wood%.png"},
        {"./maps/../wood.png", "", "wood.png"},
        {nullptr, "", nullptr},
    };
    for (const Case& c : cases)
    {
        // The null case needs a text of its own here, as a null pointer can't serve as the trace
        // message.
        SCOPED_TRACE(c.init ? c.init : "no init_from");
        TearDown();
        SetUp();
        const std::string image = c.init ? std::string("<init_from>") + c.init + "</init_from>" : "";
        const std::string libraries =
            Libraries("<image id=\"img\">" + image + "</image>", Material("m", "fx"),
                      Effect("fx", "<lambert><diffuse><texture texture=\"img\" texcoord=\"UV\"/></diffuse></lambert>"),
                      ShadedGeometry(Triangles("A", "0 1 2")));
        ASSERT_TRUE(ReadDocument(Document(
            "<node id=\"a\"><instance_geometry url=\"#g\">" + Bind({{"A", "m"}}) + "</instance_geometry></node>", "",
            libraries)));
        auto* material = static_cast<DezSurfaceLambert*>(Find("a")->GetMaterial(0));
        ASSERT_NE(material, nullptr);
        DezObject* object = material->Diffuse.GetSrcObject(DezCriteria::ObjectType(DezFileTexture::ClassId), 0);
        // An image without a file must leave the diffuse channel without a texture, while the
        // material itself is still made, as the assertion above requires. The note gives the
        // image's id, so the user can find it.
        if (!c.relative)
        {
            EXPECT_EQ(object, nullptr);
            EXPECT_NE(Notes().find("Image img has no input file."), std::string::npos) << Notes();
            continue;
        }
        ASSERT_NE(object, nullptr);
        auto* texture = static_cast<DezFileTexture*>(object);
        // The image has an id but no name attribute, and the id takes the name's place; in the
        // test before, the name "woodImage" was preferred to the id "wood".
        EXPECT_STREQ(texture->GetName(), "img");
        EXPECT_STREQ(texture->GetRelativeFileName(), c.relative);
        EXPECT_EQ(std::string(texture->GetFileName()), c.file.empty() ? mDir + "/" + c.relative : c.file);
    }
}

// The libraries are spelled out here because the helpers can't make these documents: Material()
// puts in an instance_effect and Effect() a profile_COMMON, and it is their absence that is
// tested.
TEST_F(ColladaShading, MissingPartsDropTheMaterial)
{
    // A material without instance_effect, an effect of another profile and a missing
    // effect id bind nothing; the node keeps no material and the mesh no material element.
    const std::string libraries =
        "<library_materials><material id=\"m1\"/>" + Material("m2", "fx2") + Material("m3", "nothing") +
        "</library_materials><library_effects><effect id=\"fx2\"><profile_GLSL/></effect></library_effects>" +
        ShadedGeometry(Triangles("A", "0 1 2"));
    ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\">" +
                                          Bind({{"A", "m1"}, {"B", "m2"}, {"C", "m3"}}) +
                                          "</instance_geometry></node>",
                                      "", libraries)));
    EXPECT_EQ(Find("a")->GetMaterialCount(), 0);
    // The element is checked for null directly, since MaterialIndices would return the same empty
    // vector for an element that exists but holds no index.
    EXPECT_EQ(Find("a")->GetMesh()->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_NE(Notes().find("No <instance_effect> element found for the <material> element with ID \"m1\""),
              std::string::npos)
        << Notes();
}

// The import in the effect's extra makes the reader build a plain surface material with an
// implementation in place of a lambert or phong. The setparams then serve twice: as entries of the
// binding table and as properties of the material.
TEST_F(ColladaShading, FxComposerImportMakesACgfxMaterial)
{
    // A technique of another profile comes first, so a reader that simply took the first technique
    // of the extra would miss the import. The common profile is empty and gives no shading model
    // to fall back on.
    const std::string effect = "<effect id=\"fx\"><profile_COMMON/><extra type=\"import\">"
                               "<technique profile=\"OTHER\"/><technique profile=\"NVIDIA_FXCOMPOSER\">"
                               "<import url=\"shaders/glow.cgfx\" compiler_options=\"\" profile=\"CGFX\"/>"
                               "</technique></extra></effect>";
    const std::string setparams = "<setparam ref=\"tint\"><float3>0.25 0.5 1</float3></setparam>"
                                  "<setparam ref=\"count\"><int>3</int></setparam>";
    ASSERT_TRUE(ReadDocument(Document(
        "<node id=\"a\"><instance_geometry url=\"#g\">" + Bind({{"A", "m"}}) + "</instance_geometry></node>", "",
        Libraries("", Material("m", "fx", setparams), effect, ShadedGeometry(Triangles("A", "0 1 2"))))));
    DezSurfaceMaterial* material = Find("a")->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    EXPECT_FALSE(material->Is<DezSurfaceLambert>());
    // Casting a null pointer gives null again, so the assertion below still catches a material
    // without a default implementation.
    auto* implementation = static_cast<DezImplementation*>(material->GetDefaultImplementation());
    ASSERT_NE(implementation, nullptr);
    EXPECT_STREQ(implementation->GetName(), "m_Implementation");
    EXPECT_EQ(implementation->Language.Get(), "CGFX");
    const DezBindingTable* table = implementation->GetRootTable();
    ASSERT_NE(table, nullptr);
    // The relative url of the import is resolved against the document's folder, as the image files
    // are.
    EXPECT_EQ(std::string(table->DescRelativeURL.Get().Buffer()), mDir + "/shaders/glow.cgfx");
    // One entry per setparam, in document order: "tint" is entry 0. The entry's source is the name
    // of the material property that holds the value, and the element inside the setparam sets its
    // type, a float3 becoming a DezDouble3 and an int an int.
    ASSERT_EQ(table->GetEntryCount(), 2u);
    EXPECT_STREQ(table->GetEntry(0).GetSource(), "tint");
    EXPECT_EQ(material->FindProperty("tint").Get<DezDouble3>(), DezDouble3(0.25, 0.5, 1));
    EXPECT_EQ(material->FindProperty("count").Get<int>(), 3);
}

namespace
{

// A node `name` whose mesh holds two triangles, with the materials given (by-polygon
// material indices when given) and a diffuse texture layer element when a texture is.
DezNode* ShadedMesh(DezScene* scene, const char* name, const std::vector<DezSurfaceMaterial*>& materials,
                    const std::vector<int>& polygonMaterials = {}, DezFileTexture* texture = nullptr,
                    DezMesh* shared = nullptr)
{
    DezNode* node = DezNode::Create(scene, name);
    scene->GetRootNode()->AddChild(node);
    // A mesh passed in is taken as it stands: points, polygons and layer elements are built for a
    // new mesh only, and the node's own material list is filled in either case.
    DezMesh* mesh = shared;
    if (!mesh)
    {
        mesh = DezMesh::Create(scene, name);
        mesh->InitControlPoints(4);
        // The low bit of the index is x and the high bit y: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1)
        // and 3 is (1, 1). The triangles 0 1 2 and 1 3 2 share the edge between 1 and 2 and wind
        // the same way. The order differs from ShadedGeometry, where point 2 is (1, 1).
        for (int i = 0; i < 4; ++i)
            mesh->SetControlPointAt(DezVector4(i & 1, i >> 1, 0, 1), i);
        for (const auto& triangle : {std::vector<int>{0, 1, 2}, std::vector<int>{1, 3, 2}})
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int point : triangle)
                mesh->AddPolygon(point);
            mesh->EndPolygon();
        }
        // Without materials the mesh gets no material element at all, which the test of default
        // material textures relies on.
        if (!materials.empty())
        {
            DezLayerElementMaterial* element = DezLayerElementMaterial::Create(mesh, "");
            element->SetReferenceMode(E::eIndexToDirect);
            // More than one index means one per polygon, so the caller has to give two for the two
            // triangles. One index, or none, makes the element all-same.
            element->SetMappingMode(polygonMaterials.size() > 1 ? E::eByPolygon : E::eAllSame);
            // An empty list stands for index 0, the first material of the node. The conditional
            // yields a temporary vector, which the loop keeps alive until it ends.
            for (int index : polygonMaterials.empty() ? std::vector<int>{0} : polygonMaterials)
                element->GetIndexArray().Add(index);
            mesh->GetLayer(0)->SetMaterials(element);
        }
        if (texture)
        {
            // The one texture is stored in the element directly and covers all polygons; it
            // belongs to the mesh and isn't connected to any material here. What the writer makes
            // of it depends on the texture's material use.
            DezLayerElementTexture* element = DezLayerElementTexture::Create(mesh, "");
            element->SetMappingMode(E::eAllSame);
            element->SetReferenceMode(E::eDirect);
            element->GetDirectArray().Add(texture);
            mesh->GetLayer(0)->SetTextures(E::eTextureDiffuse, element);
        }
    }
    node->SetNodeAttribute(mesh);
    // The order of this loop fixes the node's material indices, and the indices stored in the
    // mesh's element count in that same order.
    for (DezSurfaceMaterial* material : materials)
        node->AddMaterial(material);
    return node;
}

// The factor of 0.5 is there to be seen in the output: the writer multiplies it in, so this red
// appears as 0.500000 0.000000 0.000000 and not as 1.
DezSurfacePhong* Red(DezScene* scene)
{
    DezSurfacePhong* red = DezSurfacePhong::Create(scene, "Red");
    red->Diffuse.Set(DezDouble3(1, 0, 0));
    red->DiffuseFactor.Set(0.5);
    return red;
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

} // namespace

using ColladaShadingWriter = ColladaTest;

// Two nodes with a mesh each use one material object. The definition and its effect must be
// written once, while the binding is needed once per instance, which is why the last check expects
// two.
TEST_F(ColladaShadingWriter, PhongMaterialSharedByTwoMeshes)
{
    DezSurfacePhong* red = Red(mScene);
    ShadedMesh(mScene, "a", {red});
    ShadedMesh(mScene, "b", {red});
    const std::string text = WriteDocument();
    EXPECT_EQ(Occurrences(text, "<material id=\"Red\" name=\"Red\">"), 1u) << text;
    EXPECT_EQ(Occurrences(text, "<effect id=\"Red-fx\" name=\"Red\">"), 1u);
    // The pieces include line breaks and indentation where one element must directly follow
    // another, so a change in the writer's layout fails here even if the XML still means the same.
    for (const char* piece :
         {"<instance_effect url=\"#Red-fx\"/>", "<technique sid=\"standard\">",
          "<diffuse>\n              <color sid=\"diffuse\">0.500000 0.000000 0.000000 1.000000</color>",
          "<transparent opaque=\"RGB_ZERO\">", "<triangles count=\"2\" material=\"Red\">",
          "<instance_material symbol=\"Red\" target=\"#Red\"/>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    EXPECT_EQ(Occurrences(text, "<instance_material symbol=\"Red\""), 2u);
}

TEST_F(ColladaShadingWriter, MaterialsSplitThePolygons)
{
    struct Case
    {
        const char* name;
        std::vector<int> indices; // one entry: all-same
        std::vector<const char*> pieces;
    };
    // With the indices 1 and 0, polygon 0 (0 1 2) goes to Blue and polygon 1 (1 3 2) to Red. With
    // a single index 1, both polygons go to Blue, and Red still gets an element with a count of 0,
    // so each material of the node has one.
    const Case cases[] = {
        {"by polygon", {1, 0},
         {"<triangles count=\"1\" material=\"Red\">", "<p> 1 3 2</p>", "<triangles count=\"1\" material=\"Blue\">",
          "<p> 0 1 2</p>"}},
        // An all-same element gives every polygon to its material.
        {"all same", {1},
         {"<triangles count=\"0\" material=\"Red\">", "<triangles count=\"2\" material=\"Blue\">",
          "<p> 0 1 2 1 3 2</p>"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Blue is a lambert and Red a phong, so the two can be told apart after reading by class
        // as well as by name, and the output has to hold a lambert element.
        DezSurfaceLambert* blue = DezSurfaceLambert::Create(mScene, "Blue");
        blue->Diffuse.Set(DezDouble3(0, 0, 1));
        DezNode* node = ShadedMesh(mScene, "m", {Red(mScene), blue}, c.indices);
        if (c.indices.size() == 1)
            node->GetMesh()->GetLayer(0)->GetMaterials()->SetMappingMode(E::eAllSame);
        const std::string text = WriteDocument();
        for (const char* piece : c.pieces)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        EXPECT_NE(text.find("<lambert>"), std::string::npos);

        // Read back, each polygon finds its material again.
        mScene = DezScene::Create(mManager, "again");
        ASSERT_TRUE(ReadDocument(text));
        DezNode* again = Find("m");
        ASSERT_EQ(again->GetMaterialCount(), 2);
        EXPECT_STREQ(again->GetMaterial(0)->GetName(), "Red");
        EXPECT_TRUE(again->GetMaterial(1)->Is<DezSurfaceLambert>());
        // The polygons come back in the order of their primitive elements.
        const std::vector<int> expected = c.indices.size() == 1 ? std::vector<int>{1, 1} : std::vector<int>{0, 1};
        // By polygon, the expected order is 0, 1 although the scene had 1, 0: the writer puts
        // Red's element first, so Red's triangle comes back as polygon 0.
        std::vector<int> indices = MaterialIndices(again->GetMesh());
        // An all-same element holds one index for the whole mesh. It is spread over the two
        // polygons so that one comparison serves both mappings, and at(0) throws on an empty list
        // instead of reading past its end.
        if (again->GetMesh()->GetLayer(0)->GetMaterials()->GetMappingMode() == E::eAllSame)
            indices.assign(2, indices.at(0));
        EXPECT_EQ(indices, expected);
    }
}

// A texture entry names a sampler that reads a surface made from the image; the
// image's file is a "file:///" URI when absolute and a relative reference otherwise,
// and reads back to the same file.
TEST_F(ColladaShadingWriter, TexturesGoIntoTheirChannels)
{
    struct Case
    {
        const char* file;
        const char* init;
        std::string readBack; // the file name read back; empty: the document's folder and `file`
    };
    // The absolute path gets the scheme and has its space and percent sign escaped as %20 and %25.
    // The relative path stays a plain reference. In "maps:x" the colon must be escaped, as a first
    // segment with a colon would be read as a URI scheme.
    const Case cases[] = {
        {"/tmp/my maps/100%.png", "<init_from>file:///tmp/my%20maps/100%25.png</init_from>", "/tmp/my maps/100%.png"},
        {"textures/wood.png", "<init_from>textures/wood.png</init_from>", ""},
        {"maps:x/wood.png", "<init_from>maps%3Ax/wood.png</init_from>", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        TearDown();
        SetUp();
        DezFileTexture* wood = DezFileTexture::Create(mScene, "wood");
        wood->SetFileName(c.file);
        wood->SetWrapMode(DezTexture::eClamp, DezTexture::eRepeat);
        wood->SetBlendMode(DezTexture::eAdditive);
        // This use sends the mesh's texture into the node's own material, here Red. The default
        // material use in a later test makes a new material instead.
        wood->SetMaterialUse(DezFileTexture::eModelMaterial);
        ShadedMesh(mScene, "m", {Red(mScene)}, {}, wood);
        const std::string text = WriteDocument();
        // The long piece pins the chain that the texture entry starts: the sampler names the
        // surface and the surface names the image by its id. Both parameters must come before the
        // technique that refers to them.
        for (const char* piece :
             {"<image id=\"wood-image\" name=\"wood\">", c.init,
              "<profile_COMMON>\n        <newparam sid=\"wood-image-surface\">\n          <surface type=\"2D\">\n"
              "            <init_from>wood-image</init_from>\n          </surface>\n        </newparam>\n"
              "        <newparam sid=\"wood-image-sampler\">\n          <sampler2D>\n"
              "            <source>wood-image-surface</source>\n          </sampler2D>\n        </newparam>\n"
              "        <technique sid=\"standard\">",
              "<diffuse>\n              <texture texture=\"wood-image-sampler\" texcoord=\"CHANNEL0\">",
              "<wrapU sid=\"wrapU0\">FALSE</wrapU>", "<wrapV sid=\"wrapV0\">TRUE</wrapV>",
              "<blend_mode>ADD</blend_mode>"})
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        // A channel holds either a texture or a colour: Red has a diffuse colour, but with a
        // texture in that channel it must not be written as well.
        EXPECT_EQ(text.find("<color sid=\"diffuse\">"), std::string::npos) << text;
        // With two slashes before it, "textures" would be read as the host of the URI and not as a
        // folder.
        EXPECT_EQ(text.find("file://textures"), std::string::npos) << text;

        // The image reads back to the same file through the sampler.
        mScene = DezScene::Create(mManager, "again");
        ASSERT_TRUE(ReadDocument(text));
        DezSurfaceMaterial* material = Find("m")->GetMaterial(0);
        ASSERT_NE(material, nullptr);
        // The property is found by name on the base class, so the check doesn't depend on which
        // material class the reader made.
        const DezProperty diffuse = material->FindProperty(DezSurfaceMaterial::sDiffuse);
        DezObject* texture = diffuse.GetSrcObject(DezCriteria::ObjectType(DezFileTexture::ClassId), 0);
        ASSERT_NE(texture, nullptr);
        const std::string expected = c.readBack.empty() ? mDir + "/" + c.file : c.readBack;
        EXPECT_EQ(std::string(static_cast<DezFileTexture*>(texture)->GetFileName()), expected);
        EXPECT_EQ(static_cast<DezFileTexture*>(texture)->GetWrapModeU(), DezTexture::eClamp);
    }
}

// The transparent colour carries its average as alpha: readers of the "RGB_ZERO" mode
// and readers of the alpha see the same transparency, an opaque material stays opaque,
// and ours reads it back.
TEST_F(ColladaShadingWriter, TransparencyReadsAlikeThroughColourAndAlpha)
{
    struct Case
    {
        DezDouble3 color;
        double factor;
        const char* written;
        double readBack; // each channel of the transparent colour read back
    };
    // The alpha is the mean of the three channels: (1 + 0.5 + 0) / 3 = 0.5. The factor isn't
    // multiplied into the written colour, so 0.6 with a factor of 0.5 is written as 0.6 and
    // becomes 0.3 only when read back. In the last case the channels differ, and -1 asks for the
    // product of each one.
    const Case cases[] = {
        {{0, 0, 0}, 1.0, "<color sid=\"transparent\">0.000000 0.000000 0.000000 0.000000</color>", 0.0},
        {{0.6, 0.6, 0.6}, 0.5, "<color sid=\"transparent\">0.600000 0.600000 0.600000 0.600000</color>", 0.3},
        {{1, 0.5, 0}, 1.0, "<color sid=\"transparent\">1.000000 0.500000 0.000000 0.500000</color>", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        TearDown();
        SetUp();
        DezSurfaceLambert* glass = DezSurfaceLambert::Create(mScene, "Glass");
        glass->TransparentColor.Set(c.color);
        glass->TransparencyFactor.Set(c.factor);
        ShadedMesh(mScene, "m", {glass});
        const std::string text = WriteDocument();
        EXPECT_NE(text.find(std::string("<transparent opaque=\"RGB_ZERO\">\n              ") + c.written),
                  std::string::npos)
            << text;
        mScene = DezScene::Create(mManager, "again");
        ASSERT_TRUE(ReadDocument(text));
        auto* material = static_cast<DezSurfaceLambert*>(Find("m")->GetMaterial(0));
        ASSERT_NE(material, nullptr);
        // The product is worked out in floating point on both sides, so the comparison allows for
        // rounding in the last digits.
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(material->TransparentColor.Get()[k],
                             c.readBack >= 0 ? c.readBack : c.color[k] * c.factor);
        // The reader folds the factor into the colour, so it comes back as 1 whatever was set
        // before: 0.6 and 0.5 return as 0.3 and 1.
        EXPECT_EQ(material->TransparencyFactor.Get(), 1.0);
    }
}

// The mesh has a texture but no material, so the writer must make one, named after the texture and
// its channel, and bind the polygons to it.
TEST_F(ColladaShadingWriter, DefaultMaterialTextures)
{
    DezFileTexture* wood = DezFileTexture::Create(mScene, "wood");
    // The old "C|" form must leave as "C:" in the URI, and the path counts as absolute for the
    // writer, which puts the scheme in front.
    wood->SetFileName("C|/maps/wood.png");
    wood->SetMaterialUse(DezFileTexture::eDefaultMaterial);
    DezNode* node = ShadedMesh(mScene, "m", {}, {}, wood);
    const std::string text = WriteDocument();
    for (const char* piece :
         {"<init_from>file:///C:/maps/wood.png</init_from>", "<triangles count=\"2\" material=\"wood-diffuse-Material\">",
          "<material id=\"wood-diffuse-Material\" name=\"wood-diffuse-Material\">",
          "<texture texture=\"wood-image-sampler\" texcoord=\"CHANNEL0\">",
          "<instance_material symbol=\"wood-diffuse-Material\" target=\"#wood-diffuse-Material\"/>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    // This looks at the scene that was written, not at one read back: the export itself adds the
    // made material to the node, so the scene isn't left as it was.
    ASSERT_EQ(node->GetMaterialCount(), 1);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "wood-diffuse-Material");

    // The drive letter comes back as it was written.
    mScene = DezScene::Create(mManager, "again");
    ASSERT_TRUE(ReadDocument(text));
    ASSERT_EQ(Find("m")->GetMaterialCount(), 1);
    const DezProperty diffuse = Find("m")->GetMaterial(0)->FindProperty(DezSurfaceMaterial::sDiffuse);
    DezObject* texture = diffuse.GetSrcObject(DezCriteria::ObjectType(DezFileTexture::ClassId), 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(static_cast<DezFileTexture*>(texture)->GetRelativeFileName(), "C:/maps/wood.png");
}

// Plain surface materials carry no typed channels, so the writer goes by the name of the shading
// model and looks up each property by name, with a default where one is missing.
TEST_F(ColladaShadingWriter, GenericMaterialsByShadingModel)
{
    struct Case
    {
        const char* model;
        bool withColours;
        std::vector<const char*> pieces;
    };
    // Without a diffuse colour, the factor 0.8 alone gives the grey 0.8 0.8 0.8. With the colour
    // (0.8, 0.4, 0) and a factor of 0.5 the result is 0.4 0.2 0. "toon" has no element of its own
    // and is written as a phong.
    const Case cases[] = {
        {"constant", false, {"<constant>\n            <emission>\n              <color sid=\"emission\">0.000000 "
                             "0.000000 0.000000 1.000000</color>"}},
        // A missing colour is the grey of its factor.
        {"blinn", false, {"<blinn>", "<color sid=\"diffuse\">0.800000 0.800000 0.800000 1.000000</color>"}},
        {"blinn", true, {"<color sid=\"diffuse\">0.400000 0.200000 0.000000 1.000000</color>",
                         "<float sid=\"shininess\">20.000000</float>"}},
        {"toon", true, {"<phong>", "<color sid=\"diffuse\">0.400000 0.200000 0.000000 1.000000</color>"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.model);
        TearDown();
        SetUp();
        DezSurfaceMaterial* material = DezSurfaceMaterial::Create(mScene, "gen");
        material->ShadingModel.Set(DezString(c.model));
        // The factor is set in either case but to different values, so the output shows whether it
        // was used alone or multiplied with a colour.
        DezProperty::Create(material, DezDoubleDT, DezSurfaceMaterial::sDiffuseFactor).Set(c.withColours ? 0.5 : 0.8);
        if (c.withColours)
        {
            DezProperty::Create(material, DezColor3DT, DezSurfaceMaterial::sDiffuse).Set(DezDouble3(0.8, 0.4, 0));
            DezProperty::Create(material, DezDoubleDT, DezSurfaceMaterial::sShininess).Set(20.0);
        }
        ShadedMesh(mScene, "m", {material});
        const std::string text = WriteDocument();
        for (const char* piece : c.pieces)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
}

TEST_F(ColladaShadingWriter, CgfxParametersAndImport)
{
    DezSurfaceMaterial* material = DezSurfaceMaterial::Create(mScene, "fxmat");
    DezImplementation* implementation = DezImplementation::Create(mScene, "impl");
    material->AddImplementation(implementation);
    material->SetDefaultImplementation(implementation);
    implementation->Language.Set(DezString("CGFX"));
    // The root table is found by this name, so it has to match the name given to AddNewTable on
    // the next line.
    implementation->RootBindingName.Set(DezString("root"));
    DezBindingTable* table = implementation->AddNewTable("root", "shader");
    table->DescAbsoluteURL.Set(DezString("/shaders/glow.cgfx"));
    DezBindingTableEntry& entry = table->AddNewEntry();
    // The source names the property on the material and the destination the parameter in the
    // shader. The two differ here so that the output proves which is used: the setparam must refer
    // to "tintParam".
    entry.SetSource("tint");
    entry.SetDestination("tintParam");
    // The name has to match the source of the entry above, as that is how the value is found; its
    // three doubles are written as a float3.
    DezProperty::Create(material, DezDouble3DT, "tint").Set(DezDouble3(0.25, 0.5, 1));
    ShadedMesh(mScene, "m", {material});
    const std::string text = WriteDocument();
    // The profile is written in lower case although the language was set as "CGFX", and the
    // absolute url goes out unchanged. The technique holds an empty constant element, since the
    // look comes from the imported shader and not from a common shading model.
    for (const char* piece :
         {"<setparam ref=\"tintParam\">\n          <float3>0.250000 0.500000 1.000000</float3>",
          "<constant/>", "<extra type=\"import\">", "<technique profile=\"NVIDIA_FXCOMPOSER\">",
          "<import url=\"/shaders/glow.cgfx\" compiler_options=\"\" profile=\"cgfx\"/>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
}
