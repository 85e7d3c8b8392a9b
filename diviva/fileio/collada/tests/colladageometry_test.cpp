// Meshes read from and written to COLLADA documents: primitives, layer elements,
// shared geometry, hostile counts and indices, and the mesh library the writer makes.
#include "colladafixture.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{

using E = DezLayerElement;

// A geometry "g" of five points (a unit quad and a point at x = 2), a normal source
// of two directions and two UV sources, with the given primitives.
std::string Geometry(const std::string& primitives, const std::string& extra = "",
                     const char* positionCount = "5")
{
    // The extra text lands inside <geometry> ahead of <mesh>, where a geometry's own <asset> can
    // go. The position count is pasted into the accessor as text while the float array keeps its
    // 15 values, so a test can announce more points than the data holds. The index tests lean on
    // the fixed sizes of the other sources: two normals in n, four UVs in t0 and two in t1.
    return std::string("<library_geometries><geometry id=\"g\" name=\"geo\">") + extra +
           "<mesh>"
           "<source id=\"p\"><float_array id=\"pa\" count=\"15\">0 0 0 1 0 0 1 1 0 0 1 0 2 0 0</float_array>"
           "<technique_common><accessor source=\"#pa\" count=\"" +
           positionCount +
           "\" stride=\"3\"/></technique_common></source>"
           "<source id=\"n\"><float_array id=\"na\" count=\"6\">0 0 1 0 0 -1</float_array>"
           "<technique_common><accessor source=\"#na\" count=\"2\" stride=\"3\"/></technique_common></source>"
           "<source id=\"t0\"><float_array id=\"ta\" count=\"8\">0 0 1 0 1 1 0 1</float_array>"
           "<technique_common><accessor source=\"#ta\" count=\"4\" stride=\"2\"/></technique_common></source>"
           "<source id=\"t1\"><float_array id=\"tb\" count=\"4\">0.5 0.5 0.25 0.75</float_array>"
           "<technique_common><accessor source=\"#tb\" count=\"2\" stride=\"2\"/></technique_common></source>"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>" +
           primitives + "</mesh></geometry></library_geometries>";
}

// Offsets 0 to 2 make three values a corner, so the 18 values of <p> are two triangles: corners "0
// 0 0", "1 0 1", "2 0 2", then "0 1 0", "2 1 2", "3 1 3", read as point, normal, UV. The triangles
// use different normals, so offsets that were mixed up would show in the index lists.
const char* const kTriangles =
    "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
    "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>"
    "<input semantic=\"TEXCOORD\" source=\"#t0\" offset=\"2\" set=\"0\"/>"
    "<p>0 0 0 1 0 1 2 0 2 0 1 0 2 1 2 3 1 3</p></triangles>";

// Flattens a mesh's polygons into one list that a single comparison can check. A polygon opens
// with its size negated, followed by its point indices, so a quad 0 1 2 3 and a triangle 1 4 2
// give -4 0 1 2 3 -3 1 4 2. The negative sizes keep the polygon borders apart from the indices,
// which start at 0.
std::vector<int> Corners(const DezMesh& mesh)
{
    std::vector<int> corners;
    for (int p = 0; p < mesh.GetPolygonCount(); ++p)
    {
        corners.push_back(-mesh.GetPolygonSize(p));
        for (int i = 0; i < mesh.GetPolygonSize(p); ++i)
            corners.push_back(mesh.GetPolygonVertex(p, i));
    }
    return corners;
}

// Copies a layer element's index array so that it can be compared as a list. A null element gives
// an empty list, which lets a table of cases write {} for an element the mesh does not have.
template <class T> std::vector<int> Indices(const DezLayerElementTemplate<T>* element)
{
    std::vector<int> indices;
    for (int i = 0; element && i < element->GetIndexArray().GetCount(); ++i)
        indices.push_back(element->GetIndexArray().GetAt(i));
    return indices;
}

} // namespace

using ColladaGeometry = ColladaTest;

// Reads two triangles that carry point, normal and UV in one <p> and checks that the interleaved
// values are split into separate index lists, one entry a corner, over the value arrays of their
// sources.
TEST_F(ColladaGeometry, TrianglesCarryNormalsAndUVsByCorner)
{
    ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                      Geometry(kTriangles))));
    DezMesh* mesh = Find("a")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The mesh takes the name attribute of <geometry>, not its id "g", which is what the instance
    // refers to.
    EXPECT_STREQ(mesh->GetName(), "geo");
    EXPECT_EQ(mesh->GetControlPointsCount(), 5);
    // Point 4 belongs to no triangle yet still counts among the five control points; the polygons
    // use points 0 to 3.
    EXPECT_EQ(Corners(*mesh), (std::vector<int>{-3, 0, 1, 2, -3, 0, 2, 3}));
    const DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(normals->GetReferenceMode(), E::eIndexToDirect);
    EXPECT_EQ(Indices(normals), (std::vector<int>{0, 0, 0, 1, 1, 1}));
    // Normal 1 of the source is 0 0 -1, so its third component is -1.
    EXPECT_EQ(normals->GetDirectArray().GetAt(1)[2], -1.0);
    const DezLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(Indices(uvs), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(uvs->GetDirectArray().GetAt(2)[1], 1.0);
}

// Runs each way of listing polygons through the same points and compares corners, layer count and
// the second UV set. A set number picks the layer: set 1 needs two layers, even in the case where
// no input uses set 0.
TEST_F(ColladaGeometry, PrimitiveKindsAndSets)
{
    struct Case
    {
        const char* name;
        std::string primitives;
        std::vector<int> corners;
        int layers;
        std::vector<int> uv1; ///< indices of layer 1's UVs (empty: none)
    };
    // In the first case three values make a corner, so the last of each three, 0 1 0 1 0 1 0, is
    // the second UV set. In the third case the first triangle gives UV indices 1 0 1 and the
    // second, which has no UV input, is filled with 0 0 0, so the element still has an entry for
    // all six corners. In the last case the values 0 2 are left over after one triangle.
    const Case cases[] = {
        {"polylist 4 3, second UV set",
         "<polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t0\" offset=\"1\" set=\"0\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t1\" offset=\"2\" set=\"1\"/>"
         "<vcount>4 3</vcount><p>0 0 0 1 1 1 2 2 0 3 3 1 1 1 0 4 0 1 2 2 0</p></polylist>",
         {-4, 0, 1, 2, 3, -3, 1, 4, 2},
         2,
         {0, 1, 0, 1, 0, 1, 0}},
        {"polygons, one a p", "<polygons count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                              "<p>0 1 2 3</p><p>1 4 2</p></polygons>",
         {-4, 0, 1, 2, 3, -3, 1, 4, 2},
         1,
         {}},
        {"two primitives, the second without UVs",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t1\" offset=\"1\" set=\"1\"/><p>0 1 1 0 2 1</p></triangles>"
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>1 4 2</p></triangles>",
         {-3, 0, 1, 2, -3, 1, 4, 2},
         2,
         {1, 0, 1, 0, 0, 0}},
        {"vcount running out ends the list",
         "<polylist count=\"5\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<vcount>3</vcount><p>0 1 2 0 2 3</p></polylist>",
         {-3, 0, 1, 2},
         1,
         {}},
        {"an incomplete last triangle is left out",
         "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2 0 2</p></triangles>",
         {-3, 0, 1, 2},
         1,
         {}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                          Geometry(c.primitives))))
            << c.name;
        DezMesh* mesh = Find("a")->GetMesh();
        ASSERT_NE(mesh, nullptr) << c.name;
        EXPECT_EQ(Corners(*mesh), c.corners) << c.name;
        EXPECT_EQ(mesh->GetLayerCount(), c.layers) << c.name;
        // Layer 1 is looked up only when the case expects it; the cases with an empty list have a
        // single layer.
        if (!c.uv1.empty())
        {
            EXPECT_EQ(Indices(mesh->GetLayer(1)->GetUVs(E::eTextureDiffuse)), c.uv1) << c.name;
        }
        // Starts the next case with a new manager, scene, status and scratch folder. Without this,
        // Find("a") could return the node of an earlier case, and old notifications would still be
        // listed. SetUp comes last because the test framework calls TearDown once more after the
        // body.
        TearDown();
        SetUp();
    }
}

// Two nodes that refer to the same geometry must share one mesh object, and the geometry's own
// unit must be taken into account against the unit of the document.
TEST_F(ColladaGeometry, SharedGeometryAndAssetUnit)
{
    ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>"
                                      "<node id=\"b\"><instance_geometry url=\"#g\"/></node>",
                                      "<unit meter=\"0.01\" name=\"centimeter\"/>",
                                      Geometry(kTriangles, "<asset><unit meter=\"1\"/></asset>"))));
    ASSERT_NE(Find("a")->GetMesh(), nullptr);
    EXPECT_EQ(Find("a")->GetMesh(), Find("b")->GetMesh());
    // Point 4 lies at x = 2 in a geometry measured in metres (meter="1"), while the document is in
    // centimetres (0.01), so x becomes 2 * 1 / 0.01 = 200.
    EXPECT_EQ(Find("a")->GetMesh()->GetControlPoints()[4][0], 200.0);
}

// Counts, offsets and indices that do not fit their data: the mesh is refused with
// "Corrupted data structure" (or the read goes on without it), never read past.
TEST_F(ColladaGeometry, HostileCountsAndIndices)
{
    struct Case
    {
        const char* name;
        std::string geometry;
        bool corrupted; ///< the read fails with "Corrupted data structure"
    };
    const std::string v = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    // A bad point index, position count or negative offset fails the whole read, since the
    // polygons cannot be built from it. The last two cases are tolerated: the huge polygon count
    // has just three values behind it, and the huge offset and set belong to a UV input, not to
    // the points. With a stride of 3, the huge position count would need 6000000000 values, more
    // than a 32-bit int can hold.
    const Case cases[] = {
        {"point index past the points", Geometry("<triangles count=\"1\">" + v + "<p>0 1 5</p></triangles>"), true},
        {"negative point index", Geometry("<triangles count=\"1\">" + v + "<p>0 -1 2</p></triangles>"), true},
        {"word for a point index", Geometry("<triangles count=\"1\">" + v + "<p>0 1 x</p></triangles>"), true},
        {"point index past the int range",
         Geometry("<polylist count=\"1\">" + v + "<vcount>3</vcount><p>0 1 99999999999</p></polylist>"), true},
        {"huge position count", Geometry("", "", "2000000000"), true},
        {"negative offset",
         Geometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"-3\"/><p>0 1 2</p>"
                  "</triangles>"),
         true},
        {"huge count and vcount",
         Geometry("<polylist count=\"2000000000\">" + v + "<vcount>2000000000</vcount><p>0 1 2</p></polylist>"),
         false},
        {"huge offset and set",
         Geometry("<triangles count=\"1\">" + v +
                  "<input semantic=\"TEXCOORD\" source=\"#t0\" offset=\"2000000000\" set=\"2000000000\"/>"
                  "<p>0 1 2</p></triangles>"),
         false},
    };
    for (const Case& c : cases)
    {
        const bool read = ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                                c.geometry));
        EXPECT_EQ(read, !c.corrupted) << c.name;
        if (c.corrupted)
        {
            // SetUp clears the status before each case, so this text comes from the read just
            // made.
            EXPECT_STREQ(mStatus.GetErrorString(), "Corrupted data structure") << c.name;
            // The node is still there after the failed read; what it must not have is a half-built
            // mesh.
            EXPECT_EQ(Find("a")->GetMesh(), nullptr) << c.name;
        }
        else if (DezMesh* mesh = Find("a")->GetMesh())
        {
            // A set number of 2000000000 must not be turned into that many layers. Whether a mesh
            // is made at all is left open for these cases.
            EXPECT_LE(mesh->GetLayerCount(), 2) << c.name;
        }
        TearDown();
        SetUp();
    }
}

// A normal or texture coordinate index outside its source spoils only that corner of
// that element: the mesh keeps every polygon, the corner takes the element's first
// value and the geometry is named in a warning.
TEST_F(ColladaGeometry, ElementIndexPastItsSourceKeepsTheMesh)
{
    struct Case
    {
        const char* name;
        const char* primitive;
        std::vector<int> corners;
        std::vector<int> uv;     ///< layer 0's UV indices
        std::vector<int> normal; ///< layer 0's normal indices
    };
    // Source t1 holds two UVs, so index 2 in the first case becomes 0. In the second case the UV
    // indices are 0 1 2 3 -1 23 against four values, and the last two become 0. In the third case
    // normal index 9 becomes 0 while its neighbours stay 1 and the UVs of the same corners are
    // untouched. The inputs here give no set, and their UVs are expected on layer 0.
    const Case cases[] = {
        {"UV index past its source",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t1\" offset=\"1\"/><p>0 0 1 2 2 1</p></triangles>",
         {-3, 0, 1, 2},
         {0, 0, 1},
         {}},
        {"negative UV index in the second of two triangles",
         "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t0\" offset=\"1\"/><p>0 0 1 1 2 2 0 3 2 -1 3 23</p></triangles>",
         {-3, 0, 1, 2, -3, 0, 2, 3},
         {0, 1, 2, 3, 0, 0},
         {}},
        {"normal index past its source beside good UVs",
         "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t0\" offset=\"2\"/>"
         "<vcount>4</vcount><p>0 1 0 1 9 1 2 1 2 3 1 3</p></polylist>",
         {-4, 0, 1, 2, 3},
         {0, 1, 2, 3},
         {1, 0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                          Geometry(c.primitive))))
            << c.name;
        DezMesh* mesh = Find("a")->GetMesh();
        ASSERT_NE(mesh, nullptr) << c.name;
        EXPECT_EQ(Corners(*mesh), c.corners) << c.name;
        EXPECT_EQ(Indices(mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse)), c.uv) << c.name;
        EXPECT_EQ(Indices(mesh->GetLayer(0)->GetNormals()), c.normal) << c.name;
        // The warning names the geometry by its id "g", not by its name "geo".
        EXPECT_NE(Notes().find("in geometry \"g\""), std::string::npos) << c.name << Notes();
        TearDown();
        SetUp();
    }
}

// A mesh whose inputs cannot be resolved is left off its node, but the read itself succeeds and
// the rest of the document is kept. The reason is looked for as a part of the notifications, so
// other messages may stand beside it.
TEST_F(ColladaGeometry, MissingPiecesAreReported)
{
    struct Case
    {
        const char* name;
        std::string primitives;
        const char* note;
    };
    const Case cases[] = {
        {"no VERTEX input",
         "<triangles count=\"1\"><input semantic=\"NORMAL\" source=\"#n\" offset=\"0\"/><p>0 1 0</p></triangles>",
         "No vertices defined in mesh "},
        {"source not in the mesh",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"NORMAL\" source=\"#elsewhere\" offset=\"1\"/><p>0 0 1 0 2 0</p></triangles>",
         "source \"elsewhere\" not found as <source> for <input>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                          Geometry(c.primitives))))
            << c.name;
        EXPECT_EQ(Find("a")->GetMesh(), nullptr) << c.name;
        EXPECT_NE(Notes().find(c.note), std::string::npos) << c.name << "\n" << Notes();
        TearDown();
        SetUp();
    }
}

// Primitives whose <p> make none of the polygons they announce are named, whether the
// indices are missing, too few for one corner, or make no triangle: the mesh stays empty.
TEST_F(ColladaGeometry, PrimitivesThatMakeNoPolygonAreNamed)
{
    struct Case
    {
        const char* fixture; ///< under the COLLADA fuzz corpus
        const char* note;
    };
    // The first two warnings count both sides of the mismatch: values of <p> that end up in no
    // polygon, and announced polygons that get no corners. The strip has a wording of its own for
    // a geometry whose primitives yield nothing.
    const Case cases[] = {
        {"triangles_without_p.dae",
         "Warning: Polygon sizes and indices disagree in <triangles> in geometry \"box\": "
         "0 value(s) of <p> make no polygon and 2 polygon(s) get no corners.\n"},
        {"vertex_offset_past_p.dae",
         "Warning: Polygon sizes and indices disagree in <polygons> in geometry \"box\": "
         "7 value(s) of <p> make no polygon and 0 polygon(s) get no corners.\n"},
        {"strip_without_triangle.dae",
         "Warning: Geometry \"box\" holds no polygon: its primitives announce 1 and their <p> make none.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        // The data folder is joined to the path by literal concatenation, so DIVIVA_TESTDATA has
        // to be a string literal. The helper also replaces the scene made by SetUp before it opens
        // the file.
        EXPECT_TRUE(ReadFileIntoNewScene(DIVIVA_TESTDATA "/fuzz/colladaread/" + std::string(c.fixture)));
        ASSERT_NE(Find("cup"), nullptr);
        ASSERT_NE(Find("cup")->GetMesh(), nullptr);
        EXPECT_EQ(Find("cup")->GetMesh()->GetPolygonCount(), 0);
        // The whole list of notifications is compared, so a second warning, or one left from an
        // earlier file, fails the case. The reset at the end of the loop is needed for that.
        EXPECT_EQ(Notes(), c.note);
        TearDown();
        SetUp();
    }

    // A strip of one triangle and a <p> ending inside a corner: the triangle stays and
    // the values left over are named.
    const std::string v = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    // With two inputs a corner takes two values, so the seven values hold corners "0 0", "1 0", "2
    // 0" and a lone 3. The three corners make the strip's one triangle, which is why the warning
    // counts 1 value left over and 0 polygons without corners.
    EXPECT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                      Geometry("<tristrips count=\"1\">" + v +
                                               "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>"
                                               "<p>0 0 1 0 2 0 3</p></tristrips>"))));
    EXPECT_EQ(Corners(*Find("a")->GetMesh()), (std::vector<int>{-3, 0, 1, 2}));
    EXPECT_EQ(Notes(),
              "Warning: Polygon sizes and indices disagree in <tristrips> in geometry \"g\": 1 value(s) of "
              "<p> make no polygon and 0 polygon(s) get no corners.\n");
}

// Tests of the writing side: Box puts a small mesh into the current scene, WriteDocument saves
// that scene, and the tests search the text for exact pieces, spacing included. A change in the
// writer's indentation or attribute order therefore fails them.
class ColladaMeshWriter : public ColladaTest
{
protected:
    // A node "Box" with a quad and a triangle, normals by polygon vertex (direct) and
    // UVs by polygon vertex (index to direct) on layer 0, and a second UV set on layer 1.
    DezMesh* Box(bool quad)
    {
        DezNode* node = DezNode::Create(mScene, "Box");
        mScene->GetRootNode()->AddChild(node);
        DezMesh* mesh = DezMesh::Create(mScene, "Box");
        mesh->InitControlPoints(5);
        for (int i = 0; i < 5; ++i)
            mesh->GetControlPoints()[i] = DezVector4(i, 0, 0);
        const std::vector<std::vector<int>> polygons =
            quad ? std::vector<std::vector<int>>{{0, 1, 2, 3}, {1, 4, 2}} : std::vector<std::vector<int>>{{0, 1, 2}, {1, 4, 2}};
        for (const auto& polygon : polygons)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int point : polygon)
                mesh->AddPolygon(point, -1);
            mesh->EndPolygon();
        }
        // Taken after the polygons are closed, because the normals and UV indices below need one
        // entry a corner: 7 for a quad and a triangle, 6 for two triangles.
        const int corners = mesh->GetPolygonVertexCount();
        mesh->CreateLayer();
        mesh->CreateLayer();
        auto* normals = static_cast<DezLayerElementNormal*>(mesh->GetLayer(0)->CreateLayerElementOfType(E::eNormal));
        normals->SetMappingMode(E::eByPolygonVertex);
        normals->SetReferenceMode(E::eDirect);
        for (int i = 0; i < corners; ++i)
            normals->GetDirectArray().Add(DezVector4(0, 0, 1));
        for (int layer = 0; layer < 2; ++layer)
        {
            auto* uvs = static_cast<DezLayerElementUV*>(
                mesh->GetLayer(layer)->CreateLayerElementOfType(E::eTextureDiffuse, true));
            uvs->SetMappingMode(E::eByPolygonVertex);
            uvs->SetReferenceMode(E::eIndexToDirect);
            // The second coordinate is the layer number, so the first values of the two UV sets
            // differ, (0.5, 0) and (0.5, 1), and a test can tell which set it got.
            uvs->GetDirectArray().Add(DezVector2(0.5, layer));
            uvs->GetDirectArray().Add(DezVector2(1, 1));
            for (int i = 0; i < corners; ++i)
                uvs->GetIndexArray().Add(i % 2);
        }
        node->SetNodeAttribute(mesh);
        return mesh;
    }
};

// A corner is written as point, normal, UV of set 0, UV of set 1. The direct normals have no
// indices, so the corner's running number 0 to 5 stands in for one. Corner 3 is point 1 of the
// second triangle, with normal 3 and UV index 3 % 2 = 1 in both sets: "1 3 1 1".
TEST_F(ColladaMeshWriter, TrianglesWithNormalsAndTwoUVSets)
{
    Box(false);
    const std::string text = WriteDocument(true);
    for (const char* piece :
         {"<geometry id=\"Box-lib\" name=\"BoxMesh\">", "<source id=\"Box-POSITION\">", "<source id=\"Box-Normal0\">",
          "<source id=\"Box-UV0\">", "<source id=\"Box-UV1\">",
          "<vertices id=\"Box-VERTEX\">\n          <input semantic=\"POSITION\" source=\"#Box-POSITION\"/>\n"
          "        </vertices>",
          "<triangles count=\"2\">", "<input semantic=\"VERTEX\" offset=\"0\" source=\"#Box-VERTEX\"/>",
          "<input semantic=\"NORMAL\" offset=\"1\" source=\"#Box-Normal0\"/>",
          "<input semantic=\"TEXCOORD\" offset=\"2\" set=\"0\" source=\"#Box-UV0\"/>",
          "<input semantic=\"TEXCOORD\" offset=\"3\" set=\"1\" source=\"#Box-UV1\"/>",
          "<p> 0 0 0 0 1 1 1 1 2 2 0 0 1 3 1 1 4 4 0 0 2 5 1 1</p>", "<instance_geometry url=\"#Box-lib\"/>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
}

// An index past the direct array, or below it, writes the first value.
TEST_F(ColladaMeshWriter, CornerIndicesOutsideTheirValuesWriteTheFirst)
{
    DezMesh* mesh = Box(false);
    auto& indices = mesh->GetLayer(1)->GetUVs(E::eTextureDiffuse)->GetIndexArray();
    // The array holds two UVs, so 9 and -1 are both outside it. Corners 1 and 5 would have had
    // index 1 and are written with 0, in the last column alone.
    indices.SetAt(1, 9);
    indices.SetAt(5, -1);
    const std::string text = WriteDocument(true);
    EXPECT_NE(text.find("<p> 0 0 0 0 1 1 1 0 2 2 0 0 1 3 1 1 4 4 0 0 2 5 1 0</p>"), std::string::npos) << text;
}

// With triangulation off, one quad is enough to send both polygons to a single <polylist>, the
// triangle included; no <triangles> may appear beside it.
TEST_F(ColladaMeshWriter, PolygonsThatAreNotTrianglesGoToAPolylist)
{
    Box(true);
    const std::string text = WriteDocument(false);
    EXPECT_NE(text.find("<polylist count=\"2\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<vcount>4 3 </vcount>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<triangles"), std::string::npos);
}

TEST_F(ColladaMeshWriter, TriangulatedPolygonsGoToTriangles)
{
    Box(true);
    const std::string text = WriteDocument(true);
    // The quad is split into two triangles, which with the existing one makes three.
    EXPECT_NE(text.find("<triangles count=\"3\">"), std::string::npos) << text;
    EXPECT_EQ(text.find("<polylist"), std::string::npos);
}

// Writes a mesh, reads the text into another scene and checks that polygons, points, layers and
// indices survive the round trip.
TEST_F(ColladaMeshWriter, WrittenMeshesReadBack)
{
    Box(true);
    WriteDocument(false);
    const std::string written = ReadText(Path("out.dae"));
    DezScene* original = mScene;
    // The new scene has to replace mScene before the read: Find searches mScene, and in the old
    // scene it would return the node that Box made, whatever the reader did.
    mScene = DezScene::Create(mManager, "again");
    ASSERT_TRUE(ReadDocument(written));
    DezMesh* mesh = Find("Box")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(Corners(*mesh), (std::vector<int>{-4, 0, 1, 2, 3, -3, 1, 4, 2}));
    EXPECT_EQ(mesh->GetControlPoints()[4][0], 4.0);
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    EXPECT_EQ(Indices(mesh->GetLayer(1)->GetUVs(E::eTextureDiffuse)), (std::vector<int>{0, 1, 0, 1, 0, 1, 0}));
    // The value 1 is the layer number that Box stored, so the second UV set came back on layer 1
    // and was not swapped with the first.
    EXPECT_EQ(mesh->GetLayer(1)->GetUVs(E::eTextureDiffuse)->GetDirectArray().GetAt(0)[1], 1.0);
    EXPECT_EQ(Indices(mesh->GetLayer(0)->GetNormals()).size(), 7u);
    (void)original;
}

TEST_F(ColladaGeometry, LinesBecomeLineObjects)
{
    const std::string v = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    // Segments 0-1, 1-2 chain into one polyline; 3-4 starts another; index 9 is skipped.
    const std::string lines = "<lines count=\"4\">" + v + "<p>0 1 1 2 3 4 0 9</p></lines>";
    ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                      Geometry(lines))));
    DezLine* line = Find("a")->GetLine();
    ASSERT_NE(line, nullptr);
    std::vector<int> points;
    for (int i = 0; i < line->GetIndexArraySize(); ++i)
        points.push_back(line->GetPointIndexAt(i));
    // The segment from 0 to 9 leaves no trace, not even its valid point 0, because the geometry
    // has five points and index 9 does not exist.
    EXPECT_EQ(points, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(line->GetEndPointCount(), 2);
    // One entry closes each polyline: 2 ends 0 1 2 and 4 ends 3 4. Point numbers and places in the
    // index array are equal here, so these values alone do not show which of the two is stored.
    EXPECT_EQ(line->GetEndPointAt(0), 2);
    EXPECT_EQ(line->GetEndPointAt(1), 4);

    TearDown();
    SetUp();
    ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_geometry url=\"#g\"/></node>", "",
                                      Geometry(std::string(kTriangles) + "<linestrips count=\"2\">" + v +
                                               "<p>0 1 2</p><p>3 4</p></linestrips>"))));
    DezNode* node = Find("a");
    // A geometry with both triangles and lines gives its node two attributes, the mesh first and
    // the line object second.
    ASSERT_EQ(node->GetNodeAttributeCount(), 2);
    EXPECT_NE(node->GetMesh(), nullptr);
    ASSERT_NE(node->GetNodeAttributeByIndex(1), nullptr);
    // The type is asserted before the cast below, which would not check it.
    ASSERT_EQ(node->GetNodeAttributeByIndex(1)->GetAttributeType(), DezNodeAttribute::eLine);
    const auto* strip = static_cast<DezLine*>(node->GetNodeAttributeByIndex(1));
    EXPECT_EQ(strip->GetIndexArraySize(), 5);
    EXPECT_EQ(strip->GetEndPointCount(), 2);
}

// Colours given inside <vertices> belong to points rather than corners, so they are read by
// control point and must be written back into <vertices> instead of as an input of the primitive.
TEST_F(ColladaGeometry, PerPointColoursAndTheirWayBack)
{
    const std::string colours = "<source id=\"c\"><float_array id=\"ca\" count=\"15\">1 0 0 0 1 0 0 0 1 1 1 1 0 0 0"
                                "</float_array><technique_common><accessor source=\"#ca\" count=\"5\" stride=\"3\"/>"
                                "</technique_common></source>";
    std::string geometry = Geometry("<polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                                    "<p>0 1 2 3</p></polygons>");
    // Replacing zero characters inserts the text. The colour source goes in front of <vertices>,
    // after the other sources, and the input is put just before the closing tag.
    geometry.replace(geometry.find("<vertices"), 0, colours);
    geometry.replace(geometry.find("</vertices>"), 0, "<input semantic=\"COLOR\" source=\"#c\"/>");
    ASSERT_TRUE(ReadDocument(Document("<node id=\"Quad\"><instance_geometry url=\"#g\"/></node>", "", geometry)));
    DezMesh* mesh = Find("Quad")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    const DezLayerElementVertexColor* colors = mesh->GetLayer(0)->GetVertexColors();
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->GetMappingMode(), E::eByControlPoint);
    EXPECT_EQ(colors->GetDirectArray().GetCount(), 5);
    EXPECT_EQ(colors->GetDirectArray().GetAt(2).mBlue, 1.0);
    // The source has three components a colour, so alpha is filled in as 1.
    EXPECT_EQ(colors->GetDirectArray().GetAt(2).mAlpha, 1.0);

    const std::string text = WriteDocument(false);
    EXPECT_NE(text.find("<input semantic=\"COLOR\" source=\"#Quad-VERTEX_COLOR0\"/>\n        </vertices>"),
              std::string::npos)
        << text;
    // The ids are built from the node's name "Quad", although the geometry that was read is named
    // "geo".
    EXPECT_NE(text.find("<source id=\"Quad-VERTEX_COLOR0\">"), std::string::npos);
    // A corner is one value here, the point index, because the colours take no offset of their
    // own.
    EXPECT_NE(text.find("<p> 0 1 2 3</p>"), std::string::npos);

    // A colour source of two components is corrupted data.
    TearDown();
    SetUp();
    std::string flat = geometry;
    // The position accessor has the same count and stride, so the search runs from the end to hit
    // the colour accessor; 20 is the length of the replaced text. Five colours of two components
    // need 10 of the 15 values, so the count fits and the stride alone is at fault.
    flat.replace(flat.rfind("count=\"5\" stride=\"3\""), 20, "count=\"5\" stride=\"2\"");
    EXPECT_FALSE(ReadDocument(Document("<node id=\"Quad\"><instance_geometry url=\"#g\"/></node>", "", flat)));
    EXPECT_STREQ(mStatus.GetErrorString(), "Corrupted data structure");
}
