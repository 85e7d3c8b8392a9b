// The OBJ reader: statements, groups, meshes, surfaces and its failures.
#include "diviva/fileio/obj/tests/objfixture.h"

#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezdocument.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace diviva;
using diviva::testing::ObjFixture;

namespace
{

using ObjReader = ObjFixture;
using E = DezLayerElement;

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

/// The details of the manager's notification, as given (each ends its line).
std::string Details(DezManager* manager)
{
    std::string text;
    const DezUserNotification* notification = manager->GetUserNotification();
    const DezAccumulatorEntry* entry =
        notification ? notification->GetEntry(DezUserNotification::eFileIONotify) : nullptr;
    for (int i = 0; entry && i < entry->GetDetailsCount(); ++i)
        text += entry->GetDetail(i)->Buffer();
    return text;
}

// One mesh, whose polygons are compared as control-point lists.
TEST_F(ObjReader, FacesNameTheVerticesReadSoFar)
{
    struct Case
    {
        const char* faces;
        const char* polygons;
        const char* notes; ///< the notification's details
    };
    const Case cases[] = {
        {"f 1 2 3\n", "0 1 2", ""},
        {"f -3 -2 -1\n", "0 1 2", ""},
        {"f 1/1/1 2//1 3/1\n", "0 1 2", ""}, // texture and normal numbers without lists
        // Tabs do not separate corners: that face of one corner goes, named, as do faces of
        // fewer than three corners (a file cut inside a face).
        {"f 1\t2\t3\nf 3 2 1\n", "0 1 2", "Face on line 4 has fewer than three corners; left out\n"},
        {"f 1 2\nf\nf 3 2 1\n", "0 1 2",
         "Face on line 4 has fewer than three corners; left out\n"
         "Face on line 5 has fewer than three corners; left out\n"},
        {"f  1   2  3  \n", "0 1 2", ""},
        // A face naming a vertex outside the list is left out whole and named; the faces
        // around it are kept.
        {"f 1 2 4\nf 3 2 1\n", "0 1 2", "Face on line 4 names a vertex past those read so far; left out\n"},
        {"f 1 2 3\nf 1 2 1000000000\nf 1 -1000000000 3\nf 2147483647 1 2\nf -2147483647 1 2\nf 3 1 2\n",
         "0 1 2|2 0 1",
         "Face on line 5 names a vertex past those read so far; left out\n"
         "Face on line 6 names a vertex past those read so far; left out\n"
         "Face on line 7 names a vertex past those read so far; left out\n"
         "Face on line 8 names a vertex past those read so far; left out\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.faces);
        scene = DezScene::Create(manager, "myScene");
        DezUserNotification::Destroy(manager);
        DezUserNotification::Create(manager, "", "");
        ASSERT_TRUE(Import(std::string(kTriangle) + c.faces));
        DezMesh* mesh = MeshAt(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(Polygons(mesh), c.polygons);
        EXPECT_EQ(Details(manager), c.notes);
    }
    DezUserNotification::Destroy(manager);
    // Past the first hundred, one line counts them all.
    std::string many = kTriangle;
    for (int i = 0; i < 150; ++i)
        many += "f 1 2 " + std::to_string(4 + i) + "\n";
    scene = DezScene::Create(manager, "myScene");
    DezUserNotification::Create(manager, "", "");
    ASSERT_TRUE(Import(many + "f 1 2 3\n"));
    EXPECT_EQ(Polygons(MeshAt(0)), "0 1 2");
    const std::string notes = Details(manager);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 101);
    EXPECT_NE(notes.find("\n150 faces in all name a vertex past those read so far; left out\n"), std::string::npos);
    DezUserNotification::Destroy(manager);
}

// A number past the range of a double or not a number at all would take the whole mesh
// with it when it is cut into triangles: it is read as 0 and named. A large finite one
// is kept as read.
TEST_F(ObjReader, NumbersThatAreNotFiniteAreReadAsZeroAndNamed)
{
    struct Case
    {
        const char* text;
        double x; ///< the first control point's x
        const char* notes;
    };
    const char* note = " holds a number that is not finite (NaN or infinity); it is read as 0\n";
    const std::string v1 = std::string("Vertex 1 on line 1") + note;
    const std::string v2 = std::string("Vertex 2 on line 2") + note;
    const std::string vt = std::string("Texture coordinate 1 on line 4") + note;
    const std::string vn = std::string("Normal 2 on line 6") + note;
    const std::string both = v1 + v2;
    const std::string others = vt + vn;
    const Case cases[] = {
        {"v nan 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n", 0.0, v1.c_str()},
        {"v 1e400 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n", 0.0, v1.c_str()},
        {"v -inf 0 0\nv 1 -1e999 0\nv 1 1 0\nf 1 2 3\n", 0.0, both.c_str()},
        {"v 0 0 0 nan\nv 1 0 0\nv 1 1 0\nf 1 2 3\n", 0.0, v1.c_str()},
        {"v 1e308 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n", 1e308, ""},
        {"v 99999999999999999999 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n", 1e20, ""},
        {"v 2 0 0\nv 1 0 0\nv 1 1 0\nvt nan 0\nvn 0 0 1\nvn 0 inf 0\nf 1/1/1 2/1/2 3/1/1\n", 2.0,
         others.c_str()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        scene = DezScene::Create(manager, "myScene");
        DezUserNotification::Destroy(manager);
        DezUserNotification::Create(manager, "", "");
        ASSERT_TRUE(Import(c.text));
        DezMesh* mesh = MeshAt(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(Polygons(mesh), "0 1 2");
        EXPECT_EQ(mesh->GetControlPoints()[0][0], c.x);
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
            for (int axis = 0; axis < 4; ++axis)
                EXPECT_TRUE(std::isfinite(mesh->GetControlPoints()[i][axis]));
        EXPECT_EQ(Details(manager), c.notes);
    }
    // Past the first hundred, one line counts them all.
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += "v nan 0 0\n";
    scene = DezScene::Create(manager, "myScene");
    DezUserNotification::Destroy(manager);
    DezUserNotification::Create(manager, "", "");
    ASSERT_TRUE(Import(many + "f 1 2 3\n"));
    const std::string notes = Details(manager);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 101);
    EXPECT_NE(notes.find("\n150 statements in all hold a number that is not finite; read as 0\n"),
              std::string::npos);
    DezUserNotification::Destroy(manager);
}

TEST_F(ObjReader, GroupsSmoothingAndControlPointOrder)
{
    ASSERT_TRUE(Import("v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 5 0 0\nv 6 0 0\n"
                       "f 1 2 3\n"                   // group "default"
                       "g Box\ns 2\nf 5 3 5\n"
                       "g a b\nf 1 2 3\n"
                       "g BOX\ns 1\nf 3 7 6\n"
                       "s off\nf 1 2 3\n"
                       "g\nf 2 3 4\n"));
    DezNode* reference = Reference();
    ASSERT_NE(reference, nullptr);
    EXPECT_STREQ(reference->GetName(), "scene_root");
    ASSERT_EQ(reference->GetChildCount(), 3);
    // Case-blind name order; the first spelling names the node.
    EXPECT_STREQ(reference->GetChild(0)->GetName(), "a_b");
    EXPECT_STREQ(reference->GetChild(1)->GetName(), "Box");
    EXPECT_STREQ(reference->GetChild(2)->GetName(), "default");
    DezMesh* box = MeshAt(1);
    // Smoothing 0 first, then 1, then 2; points by first use in that order.
    EXPECT_EQ(Polygons(box), "0 1 2|2 3 4|5 2 5");
    const DezVector4* points = box->GetControlPoints();
    EXPECT_EQ(points[0][0], 0.0);
    EXPECT_EQ(points[2][0], 2.0);
    EXPECT_EQ(points[3][0], 6.0);
    EXPECT_EQ(points[4][0], 5.0);
    EXPECT_EQ(points[5][0], 4.0);
    DezLayerElementSmoothing* smoothing = box->GetLayer(0)->GetSmoothing();
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetMappingMode(), E::eByPolygon);
    EXPECT_EQ(smoothing->GetDirectArray().GetAt(1), 1);
    EXPECT_EQ(smoothing->GetDirectArray().GetAt(2), 2);
    EXPECT_EQ(MeshAt(2)->GetLayer(0)->GetSmoothing(), nullptr);
    // No library: one material slot for the whole mesh.
    EXPECT_EQ(box->GetLayer(0)->GetMaterials()->GetMappingMode(), E::eAllSame);
}

TEST_F(ObjReader, UVsAndNormalsPerCorner)
{
    ASSERT_TRUE(Import(std::string(kTriangle) + "vt 0.25 0.5\nvt 0.75\nvn 0 0 1\n"
                                                "g UV\nf 1/2 2 3/1\n"
                                                "g Normals\nf 1//1 2//1 3//1\n"
                                                "g Some\nf 1//1 2 3//1\n"));
    DezMesh* uv = MeshAt(2);
    DezLayerElementUV* uvs = uv->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(uvs->GetReferenceMode(), E::eIndexToDirect);
    ASSERT_EQ(uvs->GetDirectArray().GetCount(), 3);
    // A corner without a coordinate repeats the one before it.
    EXPECT_EQ(uvs->GetDirectArray().GetAt(0), DezVector2(0.75, 0.0));
    EXPECT_EQ(uvs->GetDirectArray().GetAt(1), DezVector2(0.75, 0.0));
    EXPECT_EQ(uvs->GetDirectArray().GetAt(2), DezVector2(0.25, 0.5));
    EXPECT_EQ(uvs->GetIndexArray().GetAt(2), 2);
    EXPECT_EQ(uv->GetLayer(0)->GetNormals(), nullptr);

    DezMesh* normals = MeshAt(0);
    DezLayerElementNormal* element = normals->GetLayer(0)->GetNormals();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(element->GetReferenceMode(), E::eDirect);
    ASSERT_EQ(element->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(element->GetDirectArray().GetAt(1), DezVector4(0, 0, 1, 0));
    // Every mesh of a file with "vt" lines gets coordinates, (0, 0) where none is named.
    DezLayerElementUV* zero = normals->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->GetDirectArray().GetAt(0), DezVector2(0.0, 0.0));
    EXPECT_EQ(MeshAt(1)->GetLayer(0)->GetNormals(), nullptr);
}

TEST_F(ObjReader, FillNormalsGivesCornersWithoutANormalComputedOnes)
{
    // The reader keeps the vertices and normals of the file it read.
    std::string path = Write("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 1 0 0\n");
    DezReaderObj reader(*manager, 2, status);
    reader.SetIOSettings(settings);
    ASSERT_TRUE(reader.FileOpen(path.data()));
    ASSERT_TRUE(reader.Read(scene));
    // A face of (vertex, normal) corners, 0-based; -1: no normal.
    auto face = [](DezObjMesh& mesh, int group, std::vector<std::pair<int, int>> corners)
    {
        DezObjFace f;
        f.mFirstCorner = static_cast<int>(mesh.mCorners.size());
        f.mCount = static_cast<int>(corners.size());
        f.mSmoothingGroup = group;
        for (const auto& [vertex, normal] : corners)
        {
            mesh.mCorners.push_back(DezObjIndexGroup{vertex, -1, normal});
            f.mHasAllNormals = f.mHasAllNormals && normal >= 0;
        }
        mesh.AddFace(f);
    };
    // Without a smoothing group nothing is filled.
    DezObjMesh flat;
    face(flat, 0, {{0, -1}, {1, -1}, {2, -1}});
    EXPECT_FALSE(reader.FillNormals(&flat));
    EXPECT_EQ(flat.mCorners[0].mNormalIndex, -1);

    // Group 0: one new normal, the face's own, on every corner. Group 1: one new
    // normal per vertex, the sum over its corners, shared by its corners without one;
    // a corner with a normal keeps it. New normals follow the file's one (index 0).
    DezObjMesh mesh;
    face(mesh, 0, {{0, -1}, {1, -1}, {2, -1}});
    face(mesh, 1, {{0, -1}, {1, -1}, {2, -1}});
    face(mesh, 1, {{0, -1}, {3, 0}, {1, -1}});
    ASSERT_TRUE(reader.FillNormals(&mesh));
    EXPECT_TRUE(mesh.mHasAllNormals);
    for (const DezObjFace& f : mesh.mFaces)
        EXPECT_TRUE(f.mHasAllNormals);
    std::vector<int> normals;
    for (const DezObjIndexGroup& corner : mesh.mCorners)
        normals.push_back(corner.mNormalIndex);
    EXPECT_EQ(normals, (std::vector<int>{1, 1, 1, 2, 3, 4, 2, 0, 3}));
}

TEST_F(ObjReader, ReferenceNodeOptionAndNames)
{
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", false);
    ASSERT_TRUE(Import(std::string(kTriangle) + "g Mesh\nf 1 2 3\n", "dir/My Model.obj"));
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "Mesh");
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", true);
    ASSERT_TRUE(Import(std::string(kTriangle) + "g Mesh\nf 1 2 3\n", "dir/My Model.obj"));
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 2);
    EXPECT_STREQ(scene->GetRootNode()->GetChild(1)->GetName(), "My Model_root");
}

// A statement that cannot be read is skipped and the rest of the file read; the read
// then fails with a reason naming the first such line.
TEST_F(ObjReader, UnreadableStatementsAreSkippedAndNamed)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    const std::string triangle = std::string(kTriangle) + "f 1 2 3\n";
    const Case cases[] = {
        {triangle + "v 0 0 -\n", "File is corrupted: the statement on line 5 cannot be read"},
        {"vt\n" + triangle, "File is corrupted: the statement on line 1 cannot be read"},
        {"v 1 2\n" + triangle + "vn 1 2 x\n", "File is corrupted: 2 statements cannot be read, the first on line 1"},
        // Faces with a corner that is no index: short faces are no statement to read.
        {std::string(kTriangle) + "f 1 2\nf 1 0 3\nf 3 x 1\nf 1 2 3\n",
         "File is corrupted: 2 statements cannot be read, the first on line 5"},
        // A surface of no known type goes with its block; the lines after it are read.
        {std::string(kTriangle) + "surf 0 1 0 1 1 2 3\nparm u 0 1\nend\nf 1 2 3\n",
         "File is corrupted: the statement on line 4 cannot be read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        scene = DezScene::Create(manager, "myScene");
        status.Clear();
        EXPECT_FALSE(Import(c.text));
        EXPECT_STREQ(status.GetErrorString(), c.error);
        DezMesh* mesh = MeshAt(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(Polygons(mesh), "0 1 2");
    }
}

TEST_F(ObjReader, FailuresAndRefusedStatements)
{
    EXPECT_TRUE(Import("vt 0.5\nvp 0.5\nvn 1 2 3\nl 1 2\np 1\nend\nparm u 0\nbmat u 1\nstep 1 1\n"
                       "curv 0 1 1 2\nparm u 0 0 1 1\nend\nmg 1\n"));

    DezReaderObj reader(*manager, 2, status);
    EXPECT_FALSE(reader.Read(nullptr));
    EXPECT_STREQ(status.GetErrorString(), "Invalid document handle");
    EXPECT_FALSE(reader.Read(DezDocument::Create(manager, "document")));
    EXPECT_STREQ(status.GetErrorString(), "Document not supported");
    std::string missing = Path("missing.obj");
    EXPECT_FALSE(reader.FileOpen(missing.data()));
    EXPECT_STREQ(status.GetErrorString(), "File not opened");
    EXPECT_FALSE(reader.IsFileOpen());
}

// A group whose faces were all refused makes no node; the groups after it still do.
TEST_F(ObjReader, GroupWithoutAcceptedFacesIsSkipped)
{
    ASSERT_TRUE(Import(std::string(kTriangle) + "g A\nf 1 2 3\ng B\nf 7 8 9\nf 1 2\ng C\nf 3 2 1\n"));
    DezNode* reference = Reference();
    ASSERT_EQ(reference->GetChildCount(), 2);
    EXPECT_STREQ(reference->GetChild(0)->GetName(), "A");
    EXPECT_STREQ(reference->GetChild(1)->GetName(), "C");
}

TEST_F(ObjReader, RationalBSplineSurfaceBecomesNurbs)
{
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "v " + std::to_string(i % 4) + " " + std::to_string(i / 4) + " 0 " + (i == 5 ? "2" : "1") + "\n";
    text += "g Patch\ncstype rat bspline\ncstype bspline\ndeg 3 3\n"
            "surf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
            "parm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 2 2 x 2\nend\n"
            "cstype bezier\nsurf 0 1 0 1 1 2 3 4\nend\n"
            "cstype rat bspline\nsurf 0 1 0 1 1 2 3\nparm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\n"
            "surf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nparm u 0 0 0 0 1 1 1 1\n";
    ASSERT_TRUE(Import(text));
    DezNode* root = scene->GetRootNode();
    // The surface node comes before the reference node; the others make nothing.
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_STREQ(root->GetChild(0)->GetName(), "Patch");
    DezNurbs* nurbs = static_cast<DezNurbs*>(root->GetChild(0)->GetNodeAttribute());
    ASSERT_NE(nurbs, nullptr);
    ASSERT_EQ(nurbs->GetAttributeType(), DezNodeAttribute::eNurbs);
    EXPECT_EQ(nurbs->GetUCount(), 4);
    EXPECT_EQ(nurbs->GetVCount(), 4);
    EXPECT_EQ(nurbs->GetUOrder(), 4u);
    EXPECT_EQ(nurbs->GetVOrder(), 4u);
    // The file's v knots are the U knots; a word repeats the value before it.
    EXPECT_EQ(nurbs->GetUKnotVector()[6], 2.0);
    EXPECT_EQ(nurbs->GetVKnotVector()[6], 1.0);
    // Point i of the file goes to i / 4 + 4 * (i mod 4); w is the weight.
    EXPECT_EQ(nurbs->GetControlPoints()[SwapArrayIndex(5, 4, 4)], DezVector4(1, 1, 0, 2));
    EXPECT_EQ(SwapArrayIndex(5, 4, 4), 5);
    EXPECT_EQ(SwapArrayIndex(1, 3, 2), 3);
}

TEST_F(ObjReader, IndexConversionAndCornerTokens)
{
    struct Case
    {
        const char* token;
        DezObjIndexGroup group;
        bool accepted;
    };
    const Case cases[] = {
        {"7", {7, 0, 0}, true},          {"7/3", {7, 3, 0}, true},       {"7/3/2", {7, 3, 2}, true},
        {"7//2", {7, 0, 2}, true},       {"-1/-1/-1", {-1, -1, -1}, true}, {"0/1/1", {0, 1, 1}, false},
        {"x/1", {0, 1, 0}, false},      {"3/x/4", {3, 0, 4}, true},
    };
    for (const Case& c : cases)
    {
        DezObjIndexGroup group;
        EXPECT_EQ(ParseVertexGroup(group, c.token), c.accepted) << c.token;
        EXPECT_EQ(group, c.group) << c.token;
    }
    EXPECT_EQ(ConvertIndex(1, 3), 0);
    EXPECT_EQ(ConvertIndex(3, 3), 2);
    EXPECT_EQ(ConvertIndex(-3, 3), 0);
    EXPECT_EQ(ConvertIndex(-4, 3), -1);
    EXPECT_EQ(ConvertIndex(0, 3), -1);
    EXPECT_EQ(ConvertIndex(4, 3), -1);
    EXPECT_EQ(ConvertIndex(-2147483647 - 1, 3), -1);
}

TEST_F(ObjReader, NumbersDoNotDependOnTheLocale)
{
    struct Case
    {
        const char* text;
        int count;
        double first;
    };
    const Case cases[] = {{"1.5 -2e3 +.25", 3, 1.5}, {"  inf", 1, HUGE_VAL}, {"1e999", 1, HUGE_VAL},
                          {"-1e-999 2", 2, -0.0},     {"+-1", 0, 0.0},        {"abc", 0, 0.0},
                          {"3,5", 1, 3.0}};
    for (const Case& c : cases)
    {
        double values[4] = {};
        EXPECT_EQ(DezObjScanDoubles(c.text, values, 4), c.count) << c.text;
        if (c.count)
        {
            EXPECT_EQ(values[0], c.first) << c.text;
        }
    }
    std::string_view text = " 99999999999 x";
    int value = 0;
    EXPECT_TRUE(DezObjScanInt(text, value));
    EXPECT_EQ(value, 2147483647);
}

} // namespace
