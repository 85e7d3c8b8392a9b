// The DXF reader: pairs, the layer table and colours, polyfaces and 3DFACEs, blocks
// and inserts, and the files it must refuse without harm.
#include <gtest/gtest.h>

#include "diviva/objects/dezusernotification.h"
#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dxf/dezreaderdxf.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

struct DxfReader : ::testing::Test
{
    DxfReader()
    {
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "IOSRoot");
        FillDxfReaderIOSettings(*settings);
        scene = DezScene::Create(manager, "myScene");
    }
    ~DxfReader() override
    {
        manager->Destroy();
    }

    /// Reads the text with a fresh reader (derivation 0, 1 or 2); the Read result.
    bool Import(const std::string& text, int derivation = 0, bool weld = true)
    {
        settings->SetEnumProp("Import|AdvOptGrp|Dxf|ObjectDerivation", derivation);
        settings->SetBoolProp("Import|AdvOptGrp|Dxf|WeldVertices", weld);
        DezReaderDxf reader(*manager, 1, status);
        reader.SetIOSettings(settings);
        return reader.ReadText(scene, text);
    }
    DezNode* Root() { return scene->GetRootNode()->GetChild(0); }
    DezNode* Child(int i) { return Root()->GetChild(i); }
    static std::string Polygons(DezMesh* mesh)
    {
        std::string text;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
        {
            if (p)
                text += "|";
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k)
                text += (k ? " " : "") + std::to_string(mesh->GetPolygonVertex(p, k));
        }
        return text;
    }
    static DezDouble3 V(const DezPropertyT<DezDouble3>& p) { return p.Get(); }

    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
    DezScene* scene = nullptr;
    DezStatus status;
};

// Pairs "code\nvalue\n" from a list of alternating codes and values.
std::string Pairs(std::initializer_list<const char*> items)
{
    std::string text;
    for (const char* item : items)
        text += std::string(item) + "\n";
    return text;
}

std::string Section(const std::string& name, const std::string& body)
{
    return Pairs({"0", "SECTION", "2", name.c_str()}) + body + Pairs({"0", "ENDSEC"});
}

const std::string kEnd = Pairs({"0", "EOF"});

std::string Vertex(const char* x, const char* y, const char* z)
{
    return Pairs({"0", "VERTEX", "8", "L", "10", x, "20", y, "30", z, "70", "192"});
}

std::string Face(const char* a, const char* b, const char* c, const char* d = "0")
{
    return Pairs({"0", "VERTEX", "8", "L", "70", "128", "71", a, "72", b, "73", c, "74", d});
}

// A polyface of four vertices and two triangles on layer `layer`.
std::string Polyface(const char* layer, const std::string& faces = Face("1", "2", "3") + Face("1", "3", "4"))
{
    return Pairs({"0", "POLYLINE", "8", layer, "66", "1", "70", "64"}) + Vertex("0", "0", "0") +
           Vertex("1", "0", "0") + Vertex("1", "1", "0") + Vertex("0", "1", "0") + faces + Pairs({"0", "SEQEND"});
}

std::string ThreeDFace(const char* layer, double x0, double x1, double x2, double x3, const char* colour = "0")
{
    auto n = [](double v) { return std::to_string(v); };
    return Pairs({"0", "3DFACE", "8", layer, "62", colour}) + "10\n" + n(x0) + "\n20\n0\n30\n0\n11\n" + n(x1) +
           "\n21\n0\n31\n0\n12\n" + n(x2) + "\n22\n1\n32\n0\n13\n" + n(x3) + "\n23\n1\n33\n0\n";
}

TEST_F(DxfReader, PolyfacesByLayerAndByEntity)
{
    ASSERT_TRUE(Import(Section("ENTITIES", Polyface("Wall")) + kEnd));
    ASSERT_EQ(Root()->GetChildCount(), 1);
    EXPECT_STREQ(Child(0)->GetName(), "Wall");
    EXPECT_EQ(Child(0)->GetMesh()->GetControlPointsCount(), 4);
    EXPECT_EQ(Polygons(Child(0)->GetMesh()), "0 1 2|0 2 3");

    scene = DezScene::Create(manager, "byEntity");
    ASSERT_TRUE(Import(Section("ENTITIES", Polyface("Wall")) + kEnd, 1));
    EXPECT_STREQ(Child(0)->GetName(), "POLYLINE");
    EXPECT_EQ(Polygons(Child(0)->GetMesh()), "2 1 0|3 2 0");

    // Two polylines on one layer share a mesh; the second one's indices are shifted.
    scene = DezScene::Create(manager, "shared");
    ASSERT_TRUE(Import(Section("ENTITIES", Polyface("a") + Polyface("A")) + kEnd));
    ASSERT_EQ(Root()->GetChildCount(), 1);
    EXPECT_EQ(Polygons(Child(0)->GetMesh()), "0 1 2|0 2 3|4 5 6|4 6 7");
}

// Every corner of a face must name a vertex of its polyline: a middle corner too.
TEST_F(DxfReader, FaceCornersOutsideThePolylineAreRefused)
{
    for (int derivation : {0, 1})
    {
        SCOPED_TRACE(derivation);
        scene = DezScene::Create(manager, "s");
        status.Clear();
        ASSERT_TRUE(Import(Section("ENTITIES", Polyface("L", Face("1", "9", "2", "3"))) + kEnd, derivation));
        EXPECT_EQ(Root()->GetChildCount(), 0);
        EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    }
}

TEST_F(DxfReader, ThreeDFacesWeldDropAndTriangles)
{
    const std::string two = ThreeDFace("F", 0, 1, 1, 0) + ThreeDFace("F", 1, 2, 2, 1);
    ASSERT_TRUE(Import(Section("ENTITIES", two) + kEnd));
    EXPECT_EQ(Child(0)->GetMesh()->GetControlPointsCount(), 4 + 2);
    scene = DezScene::Create(manager, "unwelded");
    ASSERT_TRUE(Import(Section("ENTITIES", two) + kEnd, 0, false));
    EXPECT_EQ(Child(0)->GetMesh()->GetControlPointsCount(), 8);

    // Repeated corners go wherever they stand: three distinct corners make a triangle, fewer nothing.
    scene = DezScene::Create(manager, "shapes");
    ASSERT_TRUE(Import(Section("ENTITIES", ThreeDFace("F", 0, 1, 1, 1) + ThreeDFace("F", 0, 0, 1, 0) +
                                               ThreeDFace("F", 0, 0, 1, 1)) +
                       kEnd));
    EXPECT_EQ(Polygons(Child(0)->GetMesh()), "2 1 0|2 0 3");
}

// Every face with an area is kept, however close its corners lie: a thin triangle
// stored with a repeated corner (two corners 4e-7 apart, closer than the welding
// tolerance) keeps three corners, by layer and by entity, welded or not; a face of two
// corners is dropped (testdata/dxf/thin_faces.dxf, made with ezdxf).
TEST_F(DxfReader, ThinFacesKeepTheirCorners)
{
    std::ifstream in(DIVIVA_TESTDATA "/dxf/thin_faces.dxf", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    for (const int derivation : {0, 1})
        for (const bool weld : {true, false})
        {
            SCOPED_TRACE(std::to_string(derivation) + (weld ? " welded" : " apart"));
            scene = DezScene::Create(manager, "thin");
            ASSERT_TRUE(Import(text, derivation, weld));
            std::vector<int> sizes;
            for (int c = 0; c < Root()->GetChildCount(); ++c)
            {
                DezMesh* mesh = Child(c)->GetMesh();
                ASSERT_NE(mesh, nullptr);
                for (int p = 0; p < mesh->GetPolygonCount(); ++p)
                {
                    sizes.push_back(mesh->GetPolygonSize(p));
                    std::set<int> corners;
                    for (int k = 0; k < mesh->GetPolygonSize(p); ++k)
                        corners.insert(mesh->GetPolygonVertex(p, k));
                    EXPECT_EQ(corners.size(), 3u) << p;
                }
            }
            EXPECT_EQ(sizes, (std::vector<int>{3, 3, 3}));
        }
}

// A 3DFACE is kept when its corners enclose an area, judged against the rounding of
// the file's numbers: corners that decimals put on one line go (and are counted in a
// note), a sliver a few tenths of a micron wide stays, also far from the origin.
TEST_F(DxfReader, FacesWithoutAreaAreLeftOutAndCounted)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<const char*, 2>> corners; // x and y; z is 0
        int kept;                                         // corners of the polygon, 0 for none
    };
    const Case cases[] = {
        {"decimals on one line", {{"0.1", "0.3"}, {"0.2", "0.6"}, {"0.7", "2.1"}, {"0.7", "2.1"}}, 0},
        {"1e-12 apart on one line", {{"2", "0"}, {"2", "1"}, {"2", "1.000000000001"}, {"2", "1.000000000001"}}, 0},
        {"four on one line", {{"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}}, 0},
        {"three on one line and one off", {{"0", "0"}, {"1", "0"}, {"2", "0"}, {"1", "1"}}, 4},
        {"sliver far out", {{"1000000", "0"}, {"1000001", "0"}, {"1000000.5", "0.0000004"}, {"1000000", "0"}}, 3},
        {"small far out", {{"1000", "1000"}, {"1000.0000004", "1000"}, {"1000", "1000.0000004"}, {"1000", "1000"}}, 3},
    };
    for (const Case& c : cases)
        for (const int derivation : {0, 1})
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(derivation));
            std::string face = Pairs({"0", "3DFACE", "8", "F"});
            for (int k = 0; k < 4; ++k)
                face += Pairs({std::to_string(10 + k).c_str(), c.corners[k][0], std::to_string(20 + k).c_str(),
                               c.corners[k][1], std::to_string(30 + k).c_str(), "0"});
            scene = DezScene::Create(manager, "faces");
            DezUserNotification::Create(manager, "", "");
            ASSERT_TRUE(Import(Section("ENTITIES", face) + kEnd, derivation));
            const int children = Root()->GetChildCount();
            ASSERT_EQ(children, c.kept ? 1 : 0);
            if (c.kept)
            {
                DezMesh* mesh = Child(0)->GetMesh();
                ASSERT_EQ(mesh->GetPolygonCount(), 1);
                EXPECT_EQ(mesh->GetPolygonSize(0), c.kept);
            }
            const DezAccumulatorEntry* entry =
                manager->GetUserNotification()->GetEntry(DezUserNotification::eFileIONotify);
            const int notes = entry ? entry->GetDetailsCount() : 0;
            ASSERT_EQ(notes, c.kept ? 0 : 1);
            if (!c.kept)
            {
                EXPECT_STREQ(entry->GetDetail(0)->Buffer(), "1 3DFACE left out: its corners enclose no area\n");
            }
            DezUserNotification::Destroy(manager);
        }
}

// A polyface face lacking one of its first three corners, or three different vertices,
// is left out and counted in one note; a layer whose only face it was keeps no polygon.
TEST_F(DxfReader, PolyfaceFacesLeftOutAreCounted)
{
    std::ifstream in(DIVIVA_TESTDATA "/fuzz/dxf/polyface_face_corner_missing.dxf", std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(damaged.empty());
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> polygons; // of each child, by name
        const char* note;                  // "" for none
    };
    const char* const kOne =
        "1 polyface face left out: it lacks a corner in groups 71 to 73, or three different "
        "vertices\n";
    const Case cases[] = {
        {"group 71 damaged", damaged, {"", "0 1 2"}, kOne},
        {"corner 2 missing", Section("ENTITIES", Polyface("L", Face("1", "0", "2", "3"))) + kEnd, {""}, kOne},
        {"two different vertices",
         Section("ENTITIES", Polyface("L", Face("1", "2", "2", "1"))) + kEnd,
         {""},
         kOne},
        {"two of three left out",
         Section("ENTITIES",
                 Polyface("L", Face("1", "2", "3") + Face("0", "2", "3") + Face("4", "4", "-4"))) +
             kEnd,
         {"0 1 2"},
         "2 polyface faces left out: they lack a corner in groups 71 to 73, or three different vertices\n"},
        {"a corner given twice and a fourth",
         Section("ENTITIES", Polyface("L", Face("1", "2", "2", "3"))) + kEnd,
         {"0 1 2"},
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene = DezScene::Create(manager, "faces");
        DezUserNotification::Create(manager, "", "");
        ASSERT_TRUE(Import(c.text));
        ASSERT_EQ(Root()->GetChildCount(), static_cast<int>(c.polygons.size()));
        for (size_t i = 0; i < c.polygons.size(); ++i)
            EXPECT_EQ(Polygons(Child(static_cast<int>(i))->GetMesh()), c.polygons[i]);
        const DezAccumulatorEntry* entry =
            manager->GetUserNotification()->GetEntry(DezUserNotification::eFileIONotify);
        EXPECT_EQ(std::string(entry && entry->GetDetailsCount() > 0 ? entry->GetDetail(0)->Buffer() : ""),
                  c.note);
        DezUserNotification::Destroy(manager);
    }
}

TEST_F(DxfReader, LayerTableColoursAndMaterials)
{
    const std::string tables = Section(
        "TABLES", Pairs({"0", "TABLE", "2", "LTYPE", "0", "LTYPE", "2", "x", "0", "ENDTAB", "0", "TABLE", "2",
                         "LAYER", "70", "2", "0", "LAYER", "2", "WALL", "62", "11", "0", "LAYER", "2", "Hidden",
                         "62", "-12", "0", "LAYER", "2", "Same", "0", "ENDTAB"}));
    ASSERT_TRUE(Import(tables + Section("ENTITIES", Polyface("wall") + Polyface("hidden") + Polyface("same")) + kEnd));
    ASSERT_EQ(Root()->GetChildCount(), 3);
    EXPECT_STREQ(Child(0)->GetName(), "hidden");
    EXPECT_FALSE(Child(0)->Show.Get());
    EXPECT_TRUE(Child(2)->Show.Get());
    // The layer colour without a sign; the entry without 62 keeps the one before.
    auto diffuse = [&](int child) {
        DezSurfaceMaterial* m = Child(child)->GetMaterial(0);
        return m ? static_cast<DezSurfaceLambert*>(m)->Diffuse.Get() : DezDouble3(-1, -1, -1);
    };
    EXPECT_EQ(diffuse(0), DezDouble3(0.65, 0, 0));
    EXPECT_EQ(diffuse(1), DezDouble3(0.65, 0, 0));
    EXPECT_EQ(diffuse(2), DezDouble3(1, 0.5, 0.5));
    EXPECT_EQ(Child(0)->GetMaterial(0), Child(1)->GetMaterial(0)); // one material per colour
}

TEST_F(DxfReader, TranslateColorTable)
{
    struct Case
    {
        int aci;
        DezDouble3 rgb;
    };
    const Case cases[] = {{1, {1, 0, 0}},         {7, {1, 1, 1}},        {10, {1, 0, 0}},
                          {11, {1, 0.5, 0.5}},    {12, {0.65, 0, 0}},   {250, {0.33, 0.33, 0.33}},
                          {255, {1.0, 1.0, 1.0}}, {0, {9, 9, 9}},       {256, {9, 9, 9}},
                          {-3, {9, 9, 9}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.aci);
        DezVectorTemplate3<double> rgb(9, 9, 9);
        DezReaderDxf::TranslateColor(c.aci, rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-9);
    }
}

// Face colours outside 0..255 take no material and never index the colour table.
TEST_F(DxfReader, FaceColoursOutsideTheTable)
{
    const std::string faces =
        Pairs({"0", "VERTEX", "70", "128", "62", "256", "71", "1", "72", "2", "73", "3"}) +
        Pairs({"0", "VERTEX", "70", "128", "62", "-2147483648", "71", "1", "72", "3", "73", "4"});
    for (int derivation : {0, 1, 2})
    {
        scene = DezScene::Create(manager, "s");
        ASSERT_TRUE(Import(Section("ENTITIES", Polyface("L", faces)) + kEnd, derivation));
        ASSERT_EQ(Root()->GetChildCount(), 1);
        EXPECT_EQ(Child(0)->GetMesh()->GetPolygonCount(), 2);
    }
}

TEST_F(DxfReader, EmptyAndTruncatedFiles)
{
    ASSERT_TRUE(Import("  0\r\nEOF\r\n"));
    EXPECT_STREQ(Root()->GetName(), "Dez_Root");
    EXPECT_EQ(V(Root()->LclRotation), DezDouble3(0, 0, 0)); // the points are turned already
    // A pair that cannot be read ends the read with a reason naming its line.
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"  0\nEOF", "File is corrupted: cut short at line 2"},
        {"", "File is corrupted: cut short at line 1"},
        {"0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\n", "File is corrupted: cut short at line 7"},
        {"0\r\nSECTION\r\nx\r\nENTITIES\r\n0\r\nEOF\r\n", "File is corrupted: line 3 holds no group code"},
        {"0\nSECTION\n2\nENTITIES\n0\n3DFACE\n\n0\n0\nEOF\n", "File is corrupted: line 7 holds no group code"},
    };
    for (const Case& c : cases)
    {
        scene = DezScene::Create(manager, "s");
        status.Clear();
        EXPECT_FALSE(Import(c.text)) << c.text;
        EXPECT_STREQ(status.GetErrorString(), c.error) << c.text;
    }
    // A binary DXF file is refused with its reason; a text file may start like it.
    scene = DezScene::Create(manager, "s");
    status.Clear();
    EXPECT_FALSE(Import(std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION\0", 32)));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Binary DXF files are not read");
    status.Clear();
    EXPECT_TRUE(Import("999\nAutoCAD Binary DXF\n  0\nEOF\n"));
    EXPECT_TRUE(status.GetCode() == DezStatus::eSuccess);
}

std::string Block(const char* name, const std::string& header, const std::string& body)
{
    return Pairs({"0", "BLOCK", "8", "0", "2", name}) + header + body + Pairs({"0", "ENDBLK"});
}

std::string Insert(const char* name, std::initializer_list<const char*> groups = {})
{
    return Pairs({"0", "INSERT", "8", "0", "2", name}) + Pairs(groups);
}

TEST_F(DxfReader, InsertsPlaceTheirBlocks)
{
    const std::string blocks =
        Section("BLOCKS", Block("A", Pairs({"70", "0", "10", "0", "20", "0", "30", "0", "3", "A"}),
                                ThreeDFace("0", 0, 1, 1, 0)) +
                              Block("B", Pairs({"10", "-1.5e0", "20", "0", "30", "0"}), ThreeDFace("0", 0, 1, 1, 0)) +
                              Block("Lines", "", Pairs({"0", "LINE", "10", "0"})) +
                              Block("Outer", "", Insert("A")));
    const std::string entities = Insert("A", {"10", "1", "20", "2", "30", "3"}) +
                                 Insert("A", {"41", "2", "42", "3", "43", "4", "50", "90"}) + Insert("B") +
                                 Insert("Lines") + Insert("Missing") + Insert("Outer");
    ASSERT_TRUE(Import(blocks + Section("ENTITIES", entities) + kEnd));
    ASSERT_EQ(Root()->GetChildCount(), 4);
    EXPECT_STREQ(Child(0)->GetName(), "A");
    EXPECT_EQ(V(Child(0)->LclTranslation), DezDouble3(1, 3, -2));
    EXPECT_STREQ(Child(1)->GetName(), "A1");
    EXPECT_EQ(V(Child(1)->LclScaling), DezDouble3(2, 4, 3));
    EXPECT_EQ(V(Child(1)->LclRotation), DezDouble3(0, 90, 0));
    EXPECT_EQ(V(Child(0)->LclScaling), DezDouble3(1, 1, 1));
    // A negative base point with an exponent is read; it lands on the insertion point.
    EXPECT_STREQ(Child(2)->GetName(), "B");
    EXPECT_EQ(Child(2)->GetMesh()->GetControlPoints()[0][0], 1.5);
    // A block holding only an INSERT: a node without mesh over the inner block.
    EXPECT_STREQ(Child(3)->GetName(), "Outer");
    EXPECT_EQ(Child(3)->GetMesh(), nullptr);
    ASSERT_EQ(Child(3)->GetChildCount(), 1);
}

TEST_F(DxfReader, EntitiesAsOneBlockKeepInsertsBeside)
{
    const std::string blocks = Section("BLOCKS", Block("A", "", ThreeDFace("0", 0, 1, 1, 0)));
    ASSERT_TRUE(Import(blocks + Section("ENTITIES", ThreeDFace("0", 0, 1, 1, 0) + Insert("A")) + kEnd, 2));
    ASSERT_EQ(Root()->GetChildCount(), 2);
    EXPECT_STREQ(Child(0)->GetName(), "A");
    EXPECT_STREQ(Child(1)->GetName(), "ENTITIES");
    scene = DezScene::Create(manager, "onlyInserts");
    ASSERT_TRUE(Import(blocks + Section("ENTITIES", Insert("A")) + kEnd, 2));
    ASSERT_EQ(Root()->GetChildCount(), 1);
    EXPECT_STREQ(Child(0)->GetName(), "A");
}

// Without a BLOCKS section before ENTITIES an INSERT finds its block in the one after
// it; a block cut short builds nothing and fails nothing.
TEST_F(DxfReader, BlocksAfterTheEntities)
{
    const std::string blocks = Section("BLOCKS", Block("A", "", ThreeDFace("0", 0, 1, 1, 0)));
    ASSERT_TRUE(Import(Section("ENTITIES", Insert("A") + Insert("A")) + blocks + kEnd));
    ASSERT_EQ(Root()->GetChildCount(), 2);
    EXPECT_STREQ(Child(1)->GetName(), "A1");

    const std::string cut = Pairs({"0", "SECTION", "2", "BLOCKS"}) + Block("C", "", ThreeDFace("0", 0, 1, 1, 0)) +
                            Pairs({"0", "BLOCK", "2", "B", "0", "3DFACE", "10"});
    scene = DezScene::Create(manager, "cut");
    ASSERT_TRUE(Import(Section("ENTITIES", Insert("B") + Insert("C")) + cut));
    ASSERT_EQ(Root()->GetChildCount(), 1);
    EXPECT_STREQ(Child(0)->GetName(), "C");
}

// A block defined twice keeps its first definition; the second is named once, however
// many inserts reach the name, whether the BLOCKS section stands before or after them.
TEST_F(DxfReader, BlockDefinedTwiceKeepsTheFirst)
{
    const std::string blocks = Section("BLOCKS", Block("D", "", ThreeDFace("0", 0, 1, 1, 0)) +
                                                      Block("D", "", ThreeDFace("0", 5, 6, 6, 5)));
    const std::string entities = Section("ENTITIES", Insert("D") + Insert("D"));
    for (const std::string& text : {blocks + entities + kEnd, entities + blocks + kEnd})
    {
        scene = DezScene::Create(manager, "twice");
        DezUserNotification::Create(manager, "", "");
        ASSERT_TRUE(Import(text));
        ASSERT_EQ(Root()->GetChildCount(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Child(i)->GetMesh()->GetControlPoints()[0][0], 0.0);
        const DezAccumulatorEntry* entry =
            manager->GetUserNotification()->GetEntry(DezUserNotification::eFileIONotify);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->GetDetailsCount(), 1);
        const std::string note = entry->GetDetail(0)->Buffer();
        EXPECT_EQ(note.rfind("Block \"D\" is defined again on line ", 0), 0u) << note;
        EXPECT_NE(note.find(": that definition is not read; the first, on line "), std::string::npos) << note;
        DezUserNotification::Destroy(manager);
    }
}

// Blocks inserting themselves, directly or through another, end; the nesting is capped.
TEST_F(DxfReader, SelfInsertingBlocksEnd)
{
    const std::string blocks = Section("BLOCKS", Block("S", "", ThreeDFace("0", 0, 1, 1, 0) + Insert("S")) +
                                                     Block("P", "", Insert("Q")) + Block("Q", "", Insert("P")));
    ASSERT_TRUE(Import(blocks + Section("ENTITIES", Insert("S") + Insert("P")) + kEnd));
    ASSERT_EQ(Root()->GetChildCount(), 2);
    EXPECT_EQ(Child(0)->GetChildCount(), 0);
    ASSERT_EQ(Child(1)->GetChildCount(), 1); // P holds Q, whose P is refused
    EXPECT_EQ(Child(1)->GetChild(0)->GetChildCount(), 0);

    std::string chain;
    for (int i = 0; i < 100; ++i)
    {
        const std::string name = "N" + std::to_string(i);
        const std::string next = "N" + std::to_string(i + 1);
        chain += Block(name.c_str(), "", ThreeDFace("0", 0, 1, 1, 0) + Insert(next.c_str()));
    }
    scene = DezScene::Create(manager, "deep");
    ASSERT_TRUE(Import(Section("BLOCKS", chain) + Section("ENTITIES", Insert("N0")) + kEnd));
    int depth = 0;
    for (DezNode* node = Child(0); node; node = node->GetChildCount() ? node->GetChild(0) : nullptr)
        ++depth;
    EXPECT_EQ(depth, 32);
}

TEST_F(DxfReader, BlocksInsertingEachOtherManyTimesStopAtABound)
{
    // Each block inserts the next ten times: 10^20 instances if nothing stopped them.
    std::string fan;
    for (int i = 0; i < 20; ++i)
    {
        std::string inserts;
        for (int k = 0; k < 10; ++k)
            inserts += Insert(("F" + std::to_string(i + 1)).c_str());
        fan += Block(("F" + std::to_string(i)).c_str(), "", ThreeDFace("0", 0, 1, 1, 0) + inserts);
    }
    const std::string text = Section("BLOCKS", fan) + Section("ENTITIES", Insert("F0")) + kEnd;
    DezUserNotification::Create(manager, "", "");
    ASSERT_TRUE(Import(text));
    size_t nodes = 0;
    std::vector<DezNode*> stack{Root()};
    while (!stack.empty())
    {
        DezNode* node = stack.back();
        stack.pop_back();
        ++nodes;
        for (int c = 0; c < node->GetChildCount(); ++c)
            stack.push_back(node->GetChild(c));
    }
    EXPECT_GT(nodes, 1000u);
    // At most a few thousand nodes and one per 16 bytes of the file; the inserts
    // left out are counted in one detail, and the last block's inserts of the "F20"
    // no block defines in another.
    EXPECT_LE(nodes, 2048 + text.size() / 16 + 2);
    const DezAccumulatorEntry* entry = manager->GetUserNotification()->GetEntry(DezUserNotification::eFileIONotify);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetDetailsCount(), 2);
    const std::string detail = entry->GetDetail(0)->Buffer();
    EXPECT_NE(detail.find(" block inserts left out: their blocks nest too deep or would build more than a file of "
                          "this size may\n"),
              std::string::npos)
        << detail;
    EXPECT_GT(std::stoul(detail), 0u);
    const std::string missing = entry->GetDetail(1)->Buffer();
    EXPECT_NE(missing.find(" block inserts left out: no block of the name is defined in the file\n"), std::string::npos)
        << missing;
    DezUserNotification::Destroy(manager);
}

// A POLYLINE whose last VERTEX or header ends at another entity's pair, not at a SEQEND,
// consumes that pair and the walk passes over the entity: said once per pair (a block
// walked for each insert names it once), the first one by its word and line.
TEST_F(DxfReader, PolylinesEndedWithoutASeqendNameWhatIsPassedOver)
{
    std::ifstream in(DIVIVA_TESTDATA "/fuzz/dxf/polyface_seqend_code_damaged.dxf", std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(damaged.empty());
    // Lines 5 to 62 after the section's name; the next pair's code is on line 63.
    const std::string unended = Pairs({"0", "POLYLINE", "8", "P", "66", "1", "70", "64"}) +
                                Vertex("0", "0", "0") + Vertex("1", "0", "0") + Vertex("1", "1", "0") +
                                Face("1", "2", "3");
    const std::string face = ThreeDFace("F", 0, 1, 1, 0); // 30 lines
    const std::string rest = ": that pair is passed over, and what it starts is not read";
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> nodes; // name and polygon count of each child
        std::string note;
    };
    const Case cases[] = {
        {"SEQEND code damaged",
         damaged,
         {"wall 1"},
         "A POLYLINE ends at \"POLYLINE\" on line 77 without a SEQEND" + rest},
        {"polyface then a polyface",
         Section("ENTITIES", unended + Polyface("Q")) + kEnd,
         {"P 1"},
         "A POLYLINE ends at \"POLYLINE\" on line 63 without a SEQEND" + rest},
        {"header then a 3DFACE",
         Section("ENTITIES", Pairs({"0", "POLYLINE", "8", "P", "70", "64"}) + face) + kEnd,
         {"P 0"},
         "A POLYLINE ends at \"3DFACE\" on line 11 without a SEQEND" + rest},
        {"two",
         Section("ENTITIES", unended + face + unended + face) + kEnd,
         {"P 2"},
         "2 POLYLINEs end at another pair without a SEQEND, the first at \"3DFACE\" on line 63: each such "
         "pair is "
         "passed over, and what it starts is not read"},
        {"a block inserted twice",
         Section("BLOCKS", Block("B", "", unended + face)) + Section("ENTITIES", Insert("B") + Insert("B")) +
             kEnd,
         {"B 1", "B1 1"},
         "A POLYLINE ends at \"3DFACE\" on line 69 without a SEQEND" + rest},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene = DezScene::Create(manager, "unended");
        DezUserNotification::Create(manager, "", "");
        ASSERT_TRUE(Import(c.text));
        std::vector<std::string> nodes;
        for (int i = 0; i < Root()->GetChildCount(); ++i)
            nodes.push_back(
                std::string(Child(i)->GetName()) + " " +
                (Child(i)->GetMesh() ? std::to_string(Child(i)->GetMesh()->GetPolygonCount()) : "-"));
        EXPECT_EQ(nodes, c.nodes);
        const DezAccumulatorEntry* entry =
            manager->GetUserNotification()->GetEntry(DezUserNotification::eFileIONotify);
        ASSERT_NE(entry, nullptr);
        std::vector<std::string> notes;
        for (int i = 0; i < entry->GetDetailsCount(); ++i)
            notes.push_back(entry->GetDetail(i)->Buffer());
        EXPECT_EQ(std::count(notes.begin(), notes.end(), c.note), 1) << ::testing::PrintToString(notes);
        DezUserNotification::Destroy(manager);
    }
}

} // namespace
