// The OBJ reader's material libraries.
#include "diviva/fileio/obj/tests/objfixture.h"

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/fileio/obj/dezmtlparser.h"
#include "diviva/objects/dezusernotification.h"

#include <sys/stat.h>

using namespace diviva;
using diviva::testing::ObjFixture;

namespace
{

using ObjMtl = ObjFixture;
using E = DezLayerElement;

const std::string kFaces = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

DezSurfaceMaterial* MaterialOf(DezNode* node, int index = 0)
{
    return node && index < node->GetMaterialCount() ? node->GetMaterial(index) : nullptr;
}

TEST(MtlParser, BlocksAndTheirNames)
{
    // Statements before the first block belong to none; a name compares with case and
    // its first block wins; a "newmtl" cut off by the end of the text is named nowhere
    // but still ends the block before it.
    const DezMtlRecords records =
        DezParseMtlText("Kd 1 1 1\nnewmtl A\n# note\nKd 1 \\\n 0 0\nbump b.png\nnewmtl a\nnewmtl A\nNs 5\n"
                        "newmtl Cut\nd 0.5\nnewmtl Last");
    ASSERT_EQ(records.mMaterials.size(), 5u);
    EXPECT_EQ(records.mIndex.size(), 3u);
    const DezMtlMaterial* a = records.Find("A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->mStatements.size(), 1u); // only what a material is made from
    EXPECT_EQ(a->mStatements[0].mKind, DezMtlStatement::eDiffuse);
    EXPECT_EQ(a->mStatements[0].mCount, 3); // a continued line is one statement
    EXPECT_NE(records.Find("a"), a);
    EXPECT_EQ(records.Find("Cut")->mStatements.size(), 1u);
    EXPECT_EQ(records.Find("Last"), nullptr);
    EXPECT_EQ(records.Find("B"), nullptr);
    EXPECT_TRUE(DezParseMtlText("").mMaterials.empty());
}

TEST(MtlParser, StatementRecords)
{
    struct Case
    {
        const char* statement;
        DezMtlStatement::EKind kind;
        int count;
        double first;
        const char* text;
    };
    using S = DezMtlStatement;
    const Case cases[] = {
        {"Ka 0.5 1 1", S::eAmbient, 3, 0.5, ""},
        {"Kd 1 2", S::eDiffuse, 2, 1, ""},
        {"Ks 1e-1 0 0 9", S::eSpecular, 3, 0.1, ""},
        {"illum 1", S::eIllumination, 1, 1, ""},
        {"illum x", S::eIllumination, 0, 0, ""},
        {"Ns 9 10", S::eShininess, 1, 9, ""},
        {"Tr x", S::eTransparency, 0, 0, ""},
        {"d 0.25", S::eDissolve, 1, 0.25, ""},
        {"Tf 1 1", S::eFilter, 2, 1, ""},
        {"map_Kd  -s 2 2 2 my tex.png  ", S::eDiffuseMap, 0, 0, "my tex.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        const DezMtlRecords records = DezParseMtlText(std::string("newmtl M\n") + c.statement + "\n");
        ASSERT_EQ(records.mMaterials.at(0).mStatements.size(), 1u);
        const DezMtlStatement& statement = records.mMaterials[0].mStatements[0];
        EXPECT_EQ(statement.mKind, c.kind);
        EXPECT_EQ(statement.mCount, c.count);
        EXPECT_DOUBLE_EQ(c.kind == S::eIllumination ? statement.mInteger : statement.mValues[0], c.first);
        EXPECT_EQ(statement.mText, c.text);
    }
}

TEST(MtlBuilder, BlocksBecomeLambertOrPhong)
{
    struct Case
    {
        const char* block;
        bool phong;
        double diffuse;      // red component
        double transparency; // TransparencyFactor
        double shininess;    // Phong only
    };
    const double d = DezSurfaceLambert::sDiffuseDefault[0];
    const Case cases[] = {
        {"illum 1\nKd 0.5 0 0\nKs 1 1 1\nNs 9\n", false, 0.5, 0.0, 0.0},
        {"Kd 0.5 0 0\nNs 9\n", true, 0.5, 0.0, 9.0},
        {"illum 0\nd 0.25\n", false, d, 0.75, 0.0},
        {"Tf 0.5 0.5 0.5\n", true, d, 0.5, 0.0},
        {"Tr 0.3\n", true, d, 0.3, 0.0},
        {"d 0.5\nTr x\n", true, d, 0.0, 0.0}, // an unreadable number clears the value
        {"Tr 0.3\nTf 1 2\n", true, d, 0.3, 0.0},
        {"Kd 0.25 0 0\nKd 1 2\n", true, d, 0.0, 0.0}, // the last statement decides
        {"illum x\nKd 0.5 0 0", true, 0.5, 0.0, 0.0}, // the last line needs no line feed
    };
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "myScene");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.block);
        const DezMtlRecords records = DezParseMtlText(std::string("newmtl Other\nKd 0 0 1\nnewmtl M\n") + c.block);
        DezFileTexture* texture = nullptr;
        DezSurfaceMaterial* material = DezBuildMtlMaterial(*scene, *records.Find("M"), "M", DezString(), texture);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(texture, nullptr);
        EXPECT_STREQ(material->GetName(), "M");
        EXPECT_EQ(material->GetClassId().Is(DezSurfacePhong::ClassId), c.phong);
        ASSERT_TRUE(material->GetClassId().Is(DezSurfaceLambert::ClassId));
        DezSurfaceLambert* lambert = static_cast<DezSurfaceLambert*>(material);
        EXPECT_DOUBLE_EQ(lambert->Diffuse.Get()[0], c.diffuse);
        EXPECT_DOUBLE_EQ(lambert->TransparencyFactor.Get(), c.transparency);
        if (c.phong)
        {
            EXPECT_DOUBLE_EQ(static_cast<DezSurfacePhong*>(material)->Shininess.Get(),
                             c.shininess ? c.shininess : DezSurfacePhong::sShininessDefault);
        }
    }

    // Every map_Kd makes a texture named after the material; the last is the one kept.
    const DezMtlRecords maps = DezParseMtlText("newmtl T\nmap_Kd  a.png  \nmap_Kd b c.png\n");
    DezFileTexture* texture = nullptr;
    const int before = scene->GetTextureCount();
    DezBuildMtlMaterial(*scene, maps.mMaterials[0], "T", DezString(), texture);
    EXPECT_EQ(scene->GetTextureCount(), before + 2);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "T");
    EXPECT_STREQ(texture->GetFileName(), "b c.png");
    DezBuildMtlMaterial(*scene, maps.mMaterials[0], "T", DezString("/maps"), texture);
    EXPECT_STREQ(texture->GetFileName(), "/maps/b c.png");
    manager->Destroy();
}

// A textured material whose diffuse colour is black shows its texture: white.
TEST_F(ObjMtl, TexturedBlackBecomesWhite)
{
    Write("m.mtl", "newmtl M\nKd 0 0 0\nmap_Kd  tex.png  \n");
    ASSERT_TRUE(Import(std::string("mtllib m.mtl\n").append(kFaces) + "usemtl M\nf 1 2 3\n"));
    DezSurfaceMaterial* material = MaterialOf(Reference()->GetChild(0));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "M");
    EXPECT_DOUBLE_EQ(static_cast<DezSurfaceLambert*>(material)->Diffuse.Get()[0], 1.0);
}

TEST_F(ObjMtl, LibrariesAreSearchedInOrderBesideTheObjFile)
{
    Write("models/a.mtl", "newmtl A\nKd 1 0 0\n");
    Write("models/b.mtl", "newmtl B\nKd 0 1 0\nmap_Kd ../maps/b.png\nnewmtl red\nKd 0 0 1\nnewmtl Last");
    ASSERT_TRUE(Import(std::string("mtllib a.mtl b.mtl\n").append(kFaces) +
                           "g One\nusemtl B\nf 1 2 3\nusemtl Red\nf 1 2 3\nusemtl RED\nf 3 2 1\n"
                           "g Two\nusemtl A\nf 1 2 3\nusemtl b\nf 1 2 3\n",
                       "models/scene.obj"));
    DezNode* one = Reference()->GetChild(0);
    DezNode* two = Reference()->GetChild(1);
    // "Red" is not a block ("red" is, but the search compares case): its faces get a
    // stand-in of that name (also for "RED": the cache ignores case), and every other
    // face keeps its material.
    const std::pair<DezNode*, std::vector<std::string>> expected[] = {{one, {"B", "Red"}}, {two, {"A", "B"}}};
    for (const auto& [node, names] : expected)
    {
        std::vector<std::string> found;
        for (int i = 0; i < node->GetMaterialCount(); ++i)
            found.push_back(node->GetMaterial(i)->GetName());
        EXPECT_EQ(found, names);
    }
    DezLayerElementMaterial* oneMaterials = one->GetMesh()->GetLayer(0)->GetMaterials();
    EXPECT_EQ(oneMaterials->GetMappingMode(), E::eByPolygon);
    EXPECT_EQ(oneMaterials->GetIndexArray().GetAt(0), 0);
    EXPECT_EQ(oneMaterials->GetIndexArray().GetAt(1), 1);
    EXPECT_EQ(oneMaterials->GetIndexArray().GetAt(2), 1);
    EXPECT_EQ(one->GetShadingMode(), DezNode::eFullShading);

    scene = DezScene::Create(manager, "myScene");
    // A library named again is opened once: many "mtllib" lines hold no more memory.
    std::string libraries;
    for (int i = 0; i < 5000; ++i)
        libraries += "mtllib a.mtl b.mtl\n";
    ASSERT_TRUE(Import(libraries + kFaces + "g One\nusemtl B\nf 1 2 3\nusemtl A\nf 1 2 3\nusemtl b\nf 3 2 1\n",
                       "models/scene.obj"));
    one = Reference()->GetChild(0);
    ASSERT_EQ(one->GetMaterialCount(), 2);
    DezMesh* mesh = one->GetMesh();
    DezLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
    EXPECT_EQ(materials->GetMappingMode(), E::eByPolygon);
    EXPECT_EQ(materials->GetIndexArray().GetAt(0), 0);
    EXPECT_EQ(materials->GetIndexArray().GetAt(1), 1);
    EXPECT_EQ(materials->GetIndexArray().GetAt(2), 0); // the cache ignores case
    // Textured faces and plain ones: the textures end on copies of their faces' materials,
    // "_empty_" standing for no texture.
    EXPECT_EQ(mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse), nullptr);
    auto diffuseOf = [](DezSurfaceMaterial* material) {
        return static_cast<DezTexture*>(static_cast<DezSurfaceLambert*>(material)->Diffuse.GetSrcObject(
            DezCriteria::ObjectType(DezTexture::ClassId), 0));
    };
    ASSERT_STREQ(one->GetMaterial(0)->GetName(), "B");
    DezTexture* texture = diffuseOf(one->GetMaterial(0));
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->GetClassId().Is(DezFileTexture::ClassId));
    EXPECT_EQ(std::string(static_cast<DezFileTexture*>(texture)->GetFileName()), Path("maps/b.png"));
    ASSERT_STREQ(one->GetMaterial(1)->GetName(), "A");
    ASSERT_NE(diffuseOf(one->GetMaterial(1)), nullptr);
    EXPECT_STREQ(diffuseOf(one->GetMaterial(1))->GetName(), "_empty_");
}

// Only regular files are libraries: a pipe that no one writes would never end.
TEST_F(ObjMtl, MissingAndSpecialLibraries)
{
    ASSERT_EQ(::mkfifo(Path("pipe.mtl").c_str(), 0600), 0);
    std::filesystem::create_directories(Path("folder.mtl"));
    ASSERT_TRUE(Import(std::string("mtllib pipe.mtl\nmtllib folder.mtl\nmtllib none.mtl\nmtllib\n").append(kFaces) +
                       "usemtl M\nf 1 2 3\n"));
    DezNode* node = Reference()->GetChild(0);
    // Without a library the "usemtl" name still makes a material of its own, untextured.
    ASSERT_EQ(node->GetMaterialCount(), 1);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "M");
    EXPECT_EQ(static_cast<DezSurfaceLambert*>(node->GetMaterial(0))->Diffuse.GetSrcObjectCount(), 0);
    EXPECT_EQ(node->GetMesh()->GetLayer(0)->GetMaterials()->GetMappingMode(), E::eByPolygon);
}

} // namespace

namespace
{

// Details of the reading go to the manager's user notification, entry 7.
TEST_F(ObjMtl, DetailsGoToTheUserNotification)
{
    DezUserNotification* notification = DezUserNotification::Create(manager, DezString(""), DezString(""));
    Write("m.mtl", "newmtl M\nKd 1 0 0\n");
    ASSERT_TRUE(Import(std::string("mtllib none.mtl\nmtllib m.mtl\nusemtl Q\nl 1 2\n").append(kFaces) + "f 1 2 3\n"));
    const DezAccumulatorEntry* entry = notification->GetEntry(DezUserNotification::eFileIONotify);
    ASSERT_NE(entry, nullptr);
    std::vector<std::string> details;
    for (int i = 0; i < entry->GetDetailsCount(); ++i)
        details.push_back(entry->GetDetail(i)->Buffer());
    EXPECT_EQ(details, (std::vector<std::string>{"Unable to load material library\n",
                                                 "Unable to read material \"Q\" in .mtl file\n",
                                                 "Object not supported : l\n"}));
    DezUserNotification::Destroy(manager);
}

} // namespace

namespace
{

// Group and material names written in an 8-bit code page become UTF-8 once, where
// they are read; names already in UTF-8 stay. The usemtl name still finds its block.
TEST_F(ObjMtl, EightBitNamesBecomeUtf8)
{
    Write("m.mtl", "newmtl M\xe9tal\nKd 1 0 0\nnewmtl Caf\xc3\xa9\nKd 0 1 0\n");
    ASSERT_TRUE(Import("mtllib m.mtl\n" + kFaces + "g D\xe9" "cor\nusemtl M\xe9tal\nf 1 2 3\n" +
                       "g Caf\xc3\xa9\nusemtl Caf\xc3\xa9\nf 1 2 3\n"));
    for (const auto& [node, material] : {std::pair<const char*, const char*>{"D\xc3\xa9" "cor", "M\xc3\xa9tal"},
                                         {"Caf\xc3\xa9", "Caf\xc3\xa9"}})
    {
        SCOPED_TRACE(node);
        DezSurfaceMaterial* found = MaterialOf(scene->FindNodeByName(node));
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->GetName(), material);
    }
}

} // namespace

namespace
{

// Map options are read apart from the file name; the offset and scale are kept.
TEST(MtlParser, MapOptionsStayOutOfTheFileName)
{
    struct Case
    {
        const char* statement;
        const char* file;
        double offset[3];
        double scale[3];
    };
    const Case cases[] = {
        {"map_Kd -o 0.1 diffuse.jpg", "diffuse.jpg", {0.1, 0, 0}, {1, 1, 1}},
        {"map_Kd -o 0.25 0.5 -s 2 4 8 -clamp on -mm 0 1 wood.png", "wood.png", {0.25, 0.5, 0}, {2, 4, 8}},
        {"map_Kd -blendu off -blendv on -bm 0.5 -boost 2 -cc on -imfchan r -texres 512 -type sphere a b.png",
         "a b.png",
         {0, 0, 0},
         {1, 1, 1}},
        {"map_Kd -t 1 1 1 -s 3 2.png", "2.png", {0, 0, 0}, {3, 1, 1}},
        {"map_Kd -unknown x.png", "-unknown x.png", {0, 0, 0}, {1, 1, 1}},
        {"map_Kd plain.png", "plain.png", {0, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        const DezMtlRecords records = DezParseMtlText(std::string("newmtl M\n") + c.statement + "\n");
        const DezMtlStatement& statement = records.mMaterials.at(0).mStatements.at(0);
        EXPECT_EQ(statement.mText, c.file);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_DOUBLE_EQ(statement.mOffset[k], c.offset[k]) << k;
            EXPECT_DOUBLE_EQ(statement.mScale[k], c.scale[k]) << k;
        }
    }
}

// A first "usemtl" that no library defines takes a stand-in for its own faces only.
TEST_F(ObjMtl, UnknownFirstMaterialLeavesTheOthers)
{
    Write("m.mtl", "newmtl A\nKd 1 0 0\nnewmtl B\nKd 0 1 0\n");
    ASSERT_TRUE(Import(std::string("mtllib m.mtl\n").append(kFaces) +
                       "usemtl Nope\nf 1 2 3\nusemtl A\nf 3 2 1\nusemtl B\nf 1 3 2\nusemtl Nope\nf 2 1 3\n"));
    DezNode* node = Reference()->GetChild(0);
    std::vector<std::string> names;
    for (int i = 0; i < node->GetMaterialCount(); ++i)
        names.push_back(node->GetMaterial(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Nope", "A", "B"}));
    const auto& indices = node->GetMesh()->GetLayer(0)->GetMaterials()->GetIndexArray();
    ASSERT_EQ(indices.GetCount(), 4);
    EXPECT_EQ((std::vector<int>{indices.GetAt(0), indices.GetAt(1), indices.GetAt(2), indices.GetAt(3)}),
              (std::vector<int>{0, 1, 2, 0}));
}

// The offset and scale reach the texture's translation and scaling.
TEST_F(ObjMtl, MapOffsetAndScalePlaceTheTexture)
{
    Write("m.mtl", "newmtl M\nmap_Kd -o 0.25 0.5 -s 2 4 tex.png\n");
    ASSERT_TRUE(Import(std::string("mtllib m.mtl\n").append(kFaces) + "usemtl M\nf 1 2 3\n"));
    DezSurfaceMaterial* material = MaterialOf(Reference()->GetChild(0));
    ASSERT_NE(material, nullptr);
    auto* texture =
        static_cast<DezFileTexture*>(static_cast<DezSurfaceLambert*>(material)->Diffuse.GetSrcObject(
            DezCriteria::ObjectType(DezFileTexture::ClassId), 0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(std::string(texture->GetFileName()), Path("tex.png"));
    EXPECT_DOUBLE_EQ(texture->GetTranslationU(), 0.25);
    EXPECT_DOUBLE_EQ(texture->GetTranslationV(), 0.5);
    EXPECT_DOUBLE_EQ(texture->GetScaleU(), 2.0);
    EXPECT_DOUBLE_EQ(texture->GetScaleV(), 4.0);
}

// "mtllib" names several libraries, a blank after a backslash belonging to the name;
// the first definition of a name wins. A library whose whole name holds a blank opens
// as before.
TEST_F(ObjMtl, SeveralLibrariesAndEscapedBlanks)
{
    Write("a.mtl", "newmtl A\nKd 1 0 0\nnewmtl Both\nKd 1 0 0\n");
    Write("b c.mtl", "newmtl B\nKd 0 1 0\nnewmtl Both\nKd 0 1 0\n");
    for (const char* line :
         {"mtllib a.mtl b\\ c.mtl\n", "mtllib b\\ c.mtl\nmtllib a.mtl\n", "mtllib b c.mtl\nmtllib a.mtl\n"})
    {
        SCOPED_TRACE(line);
        scene = DezScene::Create(manager, "myScene");
        ASSERT_TRUE(Import(std::string(line).append(kFaces) + "g One\nusemtl A\nf 1 2 3\nusemtl B\nf 3 2 1\n"
                                                              "usemtl Both\nf 1 3 2\n"));
        DezNode* one = Reference()->GetChild(0);
        ASSERT_EQ(one->GetMaterialCount(), 3);
        const double both = static_cast<DezSurfaceLambert*>(one->GetMaterial(2))->Diffuse.Get()[0];
        EXPECT_DOUBLE_EQ(static_cast<DezSurfaceLambert*>(one->GetMaterial(0))->Diffuse.Get()[0], 1.0);
        EXPECT_DOUBLE_EQ(static_cast<DezSurfaceLambert*>(one->GetMaterial(1))->Diffuse.Get()[1], 1.0);
        EXPECT_DOUBLE_EQ(both, std::string(line).rfind("mtllib a", 0) == 0 ? 1.0 : 0.0);
    }
}

} // namespace

namespace
{

// A "usemtl" name is the whole rest of its line, blanks and all. A name no library
// defines whole falls back on its first word when a library defines that (as files
// written for readers that cut the name expect); a name neither finds keeps its stand-in,
// named in full.
TEST_F(ObjMtl, MaterialNamesKeepTheirBlanks)
{
    DezUserNotification* notification = DezUserNotification::Create(manager, DezString(""), DezString(""));
    Write("m.mtl", "newmtl Material name with many, many spaces\nKd 0.1 0.2 0.3\nnewmtl Hard\nKd 0 0 1\n"
                   "newmtl Hard Shiny\nKd 0 1 0\n");
    ASSERT_TRUE(Import("mtllib m.mtl\n" + kFaces +
                       "usemtl Material name with many, many spaces  \nf 1 2 3\n"
                       "usemtl Hard Shiny Plastic White\nf 3 2 1\n"
                       "usemtl Hard Shiny\nf 1 3 2\n"
                       "usemtl Unknown thing\nf 2 1 3\n"
                       "usemtl hard shiny plastic white\nf 2 3 1\n"));
    DezNode* node = Reference()->GetChild(0);
    std::vector<std::string> names;
    std::vector<double> blues;
    for (int i = 0; i < node->GetMaterialCount(); ++i)
    {
        names.push_back(node->GetMaterial(i)->GetName());
        blues.push_back(static_cast<DezSurfaceLambert*>(node->GetMaterial(i))->Diffuse.Get()[2]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Material name with many, many spaces", "Hard", "Hard Shiny",
                                               "Unknown thing"}));
    EXPECT_EQ(blues, (std::vector<double>{0.3, 1.0, 0.0, 0.8}));
    const auto& indices = node->GetMesh()->GetLayer(0)->GetMaterials()->GetIndexArray();
    ASSERT_EQ(indices.GetCount(), 5);
    EXPECT_EQ((std::vector<int>{indices.GetAt(0), indices.GetAt(1), indices.GetAt(2), indices.GetAt(3),
                                indices.GetAt(4)}),
              (std::vector<int>{0, 1, 2, 3, 1}));
    const DezAccumulatorEntry* entry = notification->GetEntry(DezUserNotification::eFileIONotify);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetDetailsCount(), 1);
    EXPECT_STREQ(entry->GetDetail(0)->Buffer(), "Unable to read material \"Unknown thing\" in .mtl file\n");
    DezUserNotification::Destroy(manager);
}

// OBJ and MTL files saved as UTF-16 (either byte order, with the mark) or with a UTF-8
// mark read as the same text: names keep their letters. Half a character at the end or
// a surrogate without its partner costs only that character.
TEST_F(ObjMtl, ByteOrderMarksAreRead)
{
    const std::string library = "newmtl Mat\xc3\xa9riau \xf0\x9f\xa7\x8a\nKd 0.5 0.25 1\n";
    const std::string obj = "mtllib m.mtl\n" + kFaces + "g W\xc3\xbcrfel\nusemtl Mat\xc3\xa9riau \xf0\x9f\xa7\x8a\nf 1 2 3\n";
    auto utf16 = [](const std::string& text, bool little) {
        // The test texts hold ASCII, two-byte letters and one four-byte character.
        std::string out = little ? "\xff\xfe" : "\xfe\xff";
        auto put = [&](unsigned unit) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xff);
            out += little ? std::string{low, high} : std::string{high, low};
        };
        for (size_t i = 0; i < text.size();)
        {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80)
            {
                put(c);
                i += 1;
            }
            else if (c < 0xE0)
            {
                put((c & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
                i += 2;
            }
            else
            {
                const unsigned code = (c & 0x07) << 18 | (static_cast<unsigned char>(text[i + 1]) & 0x3F) << 12 |
                                      (static_cast<unsigned char>(text[i + 2]) & 0x3F) << 6 |
                                      (static_cast<unsigned char>(text[i + 3]) & 0x3F);
                put(0xD800 + ((code - 0x10000) >> 10));
                put(0xDC00 + ((code - 0x10000) & 0x3FF));
                i += 4;
            }
        }
        return out;
    };
    struct Case
    {
        const char* name;
        std::string obj;
        std::string mtl;
    };
    const Case cases[] = {
        {"UTF-8", obj, library},
        {"UTF-8 marked", "\xef\xbb\xbf" + obj, "\xef\xbb\xbf" + library},
        {"UTF-16 LE", utf16(obj, true), utf16(library, false)},
        {"UTF-16 BE", utf16(obj, false), utf16(library, true)},
        {"UTF-16 LE odd", utf16(obj, true) + "x", utf16(library, true) + "\xd8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene = DezScene::Create(manager, c.name);
        Write("m.mtl", c.mtl);
        ASSERT_TRUE(Import(c.obj));
        DezNode* node = scene->FindNodeByName("W\xc3\xbcrfel");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Polygons(node->GetMesh()), "0 1 2");
        DezSurfaceMaterial* material = MaterialOf(node);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Mat\xc3\xa9riau \xf0\x9f\xa7\x8a");
        EXPECT_DOUBLE_EQ(static_cast<DezSurfaceLambert*>(material)->Diffuse.Get()[1], 0.25);
    }
}

} // namespace
