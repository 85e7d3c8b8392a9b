// Meshes through both roads: cleaned polygons, per-corner sets, edges, and what the
// readers do with counts and positions they cannot trust.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "converter/exportrun.h"
#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "converter/meshextract.h"
#include "converter/meshtext.h"
#include "converter/tests/programrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;
using scenebridge::testing::file_contents;

namespace
{

// The unit cube: 8 points, 6 outward quads, 24 corners.
const DezVector4 kCubePoints[8] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1},
                                   {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}};
// Each of the 12 edges is shared by two faces that run along it in opposite directions: face 0
// goes from 1 to 2, face 3 from 2 to 1. Faces 0 and 1 lie at z = 0 and z = 1 and share no edge;
// faces 2 to 5 are the sides. The smoothing and crease tests below count on both facts, so a new
// order or winding changes their expected values.
const int kCubeFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};

// The tests take one of two roads. For extraction, Mesh or Cube fills a mesh in mScene, Carry
// hangs it on a node and the fixture's Extract turns the scene into text. For building, MeshText
// puts a text together, the fixture's Build makes a scene of it and MeshOf fetches the mesh. The
// round trip tests join the two.
struct MeshesTest : SceneFixture
{
    // Points 0 to 7 are the cube's corners and any further point i lies at (i, 0, 0), a position
    // the large mesh test spells out in its expected text. Corner indexes are passed on unchecked,
    // so a test can give corners outside the control points on purpose.
    DezMesh* Mesh(const std::vector<std::vector<int>>& polygons, int points = 8)
    {
        DezMesh* mesh = DezMesh::Create(mScene, "mesh");
        mesh->InitControlPoints(points);
        for (int i = 0; i < points; ++i)
            mesh->GetControlPoints()[i] = i < 8 ? kCubePoints[i] : DezVector4(i, 0.0, 0.0, 1.0);
        for (const auto& polygon : polygons)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int corner : polygon)
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        return mesh;
    }
    DezMesh* Cube()
    {
        std::vector<std::vector<int>> faces;
        for (const auto& face : kCubeFaces)
            faces.push_back({face[0], face[1], face[2], face[3]});
        return Mesh(faces);
    }
    // Calling this twice with one mesh gives two nodes that share the geometry, which is how the
    // shared geometry test sets up its scene.
    DezNode* Carry(DezMesh* mesh, const char* name = "Cube")
    {
        DezNode* node = Add(name, '-');
        node->SetNodeAttribute(mesh);
        return node;
    }
    // Runs the line reader alone, without building a scene. The lines go into one set of
    // dictionaries in order, so a record meets whatever the earlier ones left there.
    static MyDictionaries Read(const std::string& text)
    {
        MyDictionaries d;
        for (const std::string& line : split(text, "\n"))
            parse_scene_text_line(line, d);
        return d;
    }
    // A missing child gives null, but the attribute is cast without looking at its type, so the
    // child must carry a mesh.
    static DezMesh* MeshOf(DezScene* scene, int child = 0)
    {
        DezNode* node = scene->GetRootNode()->GetChild(child);
        return node ? static_cast<DezMesh*>(node->GetNodeAttribute()) : nullptr;
    }
    // A by-polygon-vertex element filled with one value per corner.
    template <class Element, class T> static Element* PerCorner(Element* element, const std::vector<T>& values)
    {
        // With direct reference the value at position n belongs to the n-th corner of the whole
        // mesh, counted through the polygons in the order they were added. Corners that cleaning
        // drops later still need a value here, or those after them would shift.
        element->SetMappingMode(DezLayerElement::eByPolygonVertex);
        element->SetReferenceMode(DezLayerElement::eDirect);
        for (const T& value : values)
            element->GetDirectArray().Add(value);
        return element;
    }
    static std::vector<int> Corners(const DezMesh* mesh)
    {
        // The polygon vertices are one flat run over all polygons, so the result does not show
        // where one polygon ends and the next begins.
        return std::vector<int>(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + mesh->GetPolygonVertexCount());
    }
    // The text of a minimal mesh object "0" naming vertex list 0 and polygon list 0,
    // followed by the given records.
    static std::string MeshText(const std::string& entries, const std::string& records)
    {
        // The bind pose is the identity matrix, so the points stay where the records put them. The
        // given records come before the cube's own, which means a polygon added at position 6 is
        // read while polygons 0 to 5 are still absent.
        return "[Hierarchy,0,MESH,Cube,-1]\n[Node,0,Vertex,,0]\n[Node,0,Polygon,Cube,0]\n[Node,0,BindPose,,0]\n"
               "[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n" +
               entries + records + CubeRecords();
    }
    static std::string CubeRecords()
    {
        // A record holds the list number, the position in the list, the total count and then the
        // values: point 6 becomes [Vertex,0,6,8,1,1,1]. The cast to int loses nothing because the
        // cube's coordinates are 0 or 1.
        std::string text;
        for (int i = 0; i < 8; ++i)
            text += "[Vertex,0," + std::to_string(i) + ",8," + std::to_string(int(kCubePoints[i][0])) + "," +
                    std::to_string(int(kCubePoints[i][1])) + "," + std::to_string(int(kCubePoints[i][2])) + "]\n";
        for (int p = 0; p < 6; ++p)
            text += "[Polygon,0," + std::to_string(p) + ",6," + std::to_string(kCubeFaces[p][0]) + "," +
                    std::to_string(kCubeFaces[p][1]) + "," + std::to_string(kCubeFaces[p][2]) + "," +
                    std::to_string(kCubeFaces[p][3]) + "]\n";
        return text;
    }
};

} // namespace


TEST_F(MeshesTest, PolygonsAreCleanedAndKeepTheirSourcePositions)
{
    struct Case
    {
        std::vector<std::vector<int>> polygons;
        std::vector<std::vector<int>> kept;
        std::vector<int> sources; // polygon_index of each kept polygon
    };
    // A corner equal to its neighbour is dropped, and the last corner counts as a neighbour of the
    // first: 0, 1, 2, 0 becomes 0, 1, 2. In 0, 1, 0, 2 the repeat is not between neighbours and
    // the whole polygon goes, as do 4, 4, 4 and 0, 1, which have too few different points. The
    // sources are positions in the given list, so in the last case the surviving polygon keeps
    // position 1.
    const Case cases[] = {
        {{{0, 1, 1, 2}}, {{0, 1, 2}}, {0}},
        {{{0, 1, 2, 0}}, {{0, 1, 2}}, {0}},
        {{{0, 1, 0, 2}, {4, 4, 4}, {0, 1}}, {}, {}},
        {{{0, 1, 2}, {2, 1, 0}}, {{0, 1, 2}}, {0}},
        {{{0, 1, 2}, {0, 1, 2, 3}}, {{0, 1, 2}, {0, 1, 2, 3}}, {0, 1}},
        {{{4, 4, 4}, {5, 6, 7}}, {{5, 6, 7}}, {1}},
    };
    // Each round starts with empty dictionaries and an empty index, so the nodes and meshes that
    // earlier rounds left in the scene have no effect on the list.
    for (const Case& c : cases)
    {
        DezMesh* mesh = Mesh(c.polygons);
        DezNode* node = Carry(mesh);
        std::map<int, MyPolygonList> polygons;
        MyObjectIndexMap index;
        auto [name, key] = make_polygon_dic(polygons, MyContextObject{node, mesh, -1}, index);
        EXPECT_EQ(name, "Cube");
        const MyPolygonList& list = polygons.at(key);
        // The sizes must match before the loop, which uses p to index the expected lists as well.
        ASSERT_EQ(list.size(), c.kept.size());
        for (size_t p = 0; p < list.size(); ++p)
        {
            EXPECT_EQ(std::vector<int>(list.corners[p].begin(), list.corners[p].end()), c.kept[p]);
            EXPECT_EQ(list.polygons[p].polygon_index, c.sources[p]);
        }
    }
}

// Duplicates are found however far apart they lie and whatever their corner order:
// among polygons of many corners, around a point shared by many polygons (before and
// after they are many) and at corners outside the control points.
TEST_F(MeshesTest, PolygonsWithTheSamePointsAreKeptOnce)
{
    std::vector<std::vector<int>> polygons;
    std::vector<int> kept; // source positions expected in the list
    auto add = [&](std::vector<int> polygon, bool new_set) {
        // The position is taken before the polygon is appended and counts repeats too, so the
        // expected numbers have gaps where a repeat was dropped.
        if (new_set)
            kept.push_back(static_cast<int>(polygons.size()));
        polygons.push_back(std::move(polygon));
    };
    // These triangles use points 0 to 101, with most points shared by three of them. The last one,
    // 99, 100, 101, is repeated further down as 101, 99, 100.
    for (int i = 0; i < 100; ++i)
        add({i, i + 1, i + 2}, true);
    add({120, 111, 119, 112, 118, 113, 117, 114, 116, 115}, true);
    add({2, 0, 1}, false);
    add({101, 99, 100}, false);
    // This is the ten-corner polygon above read backwards: the same set of points, hence a repeat.
    add({115, 116, 114, 117, 113, 118, 112, 119, 111, 120}, false);
    // Two points in common with triangle 0, 1, 2 are not enough to make a repeat; the whole set
    // has to match.
    add({0, 1, 3}, true);
    add({1, 0, 2}, false);
    // A fan of 40 triangles around point 200, with repeats early and late.
    for (int j = 0; j < 40; ++j)
    {
        // The repeat 202, 200, 201 has the points of the first fan triangle. It comes once when
        // point 200 has 6 triangles and again when it has all 40, so the search must find it at
        // both sizes.
        add({200, 201 + j, 202 + j}, true);
        if (j == 5 || j == 39)
            add({202, 200, 201}, false);
    }
    // The same points as the fan triangle for j = 28, which is 200, 229, 230.
    add({230, 200, 229}, false);
    // With 260 points, -5, 300 and 301 name nothing, yet the polygon stays in the list. Corners
    // out of range are not removed at this stage, and the search for repeats must cope with them,
    // negative ones included.
    add({-5, 300, 301}, true);
    add({301, -5, 300}, false);
    DezMesh* mesh = Mesh(polygons, 260);
    std::map<int, MyPolygonList> dic;
    MyObjectIndexMap index;
    const MyPolygonList& list = dic.at(make_polygon_dic(dic, MyContextObject{Carry(mesh), mesh, -1}, index).second);
    ASSERT_EQ(list.size(), kept.size());
    for (size_t p = 0; p < kept.size(); ++p)
    {
        EXPECT_EQ(list.polygons[p].polygon_index, kept[p]) << p;
        // The list holds the first polygon of each set with its corners in the order given, not
        // sorted.
        EXPECT_EQ(std::vector<int>(list.corners[p].begin(), list.corners[p].end()), polygons[kept[p]]) << p;
    }
}

TEST_F(MeshesTest, CleanedPolygonReadsTheValuesOfItsKeptCorners)
{
    // 0, 1, 1, 2 keeps corners 0, 1 and 3: point 2 takes the value of the fourth corner.
    DezMesh* mesh = Mesh({{0, 1, 1, 2}});
    // The value (9, 9) belongs to the corner that cleaning drops. If the values were read by
    // position among the kept corners, it would turn up at point 2 in place of (1, 1).
    PerCorner(mesh->CreateElementUV("map"), std::vector<DezVector2>{{0, 0}, {1, 0}, {9, 9}, {1, 1}});
    Carry(mesh);
    std::string text = Extract(mScene);
    EXPECT_NE(text.find("[UV,0,0,1,0.000000,0.000000,1.000000,0.000000,1.000000,1.000000]\n"), std::string::npos) << text;
}

TEST_F(MeshesTest, LargeMeshWritesEveryCornerValueOfItsPolygon)
{
    // Triangles i, i + 1, i + 2, every other one given with its middle corner twice;
    // UV per corner (polygon, corner), normal per control point (0, 0, point). Enough
    // points and polygons that they are written in several pieces.
    const int count = 17000;
    std::vector<std::vector<int>> polygons;
    std::vector<DezVector2> uvs;
    for (int i = 0; i < count; ++i)
    {
        // Odd polygons have four source corners and even ones three, so the first corner of
        // polygon i is not at 3 * i. A piece of the output that starts in the middle has to know
        // the true corner offset.
        polygons.push_back(i % 2 ? std::vector<int>{i, i + 1, i + 1, i + 2} : std::vector<int>{i, i + 1, i + 2});
        for (size_t k = 0; k < polygons.back().size(); ++k)
            uvs.emplace_back(i, static_cast<double>(k));
    }
    DezMesh* mesh = Mesh(polygons, count + 2);
    PerCorner(mesh->CreateElementUV("map"), uvs);
    DezLayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    // The z value is the point's own number, so a normal taken from the wrong point shows up in
    // the text.
    for (int p = 0; p < count + 2; ++p)
        normals->GetDirectArray().Add(DezVector4(0, 0, p, 0));
    Carry(mesh);
    const std::string text = Extract(mScene);
    std::string vertex_records;
    // The loop starts at 8 because the first eight points are the cube's corners, with other
    // coordinates.
    for (int i = 8; i < count + 2; ++i)
        vertex_records += "[Vertex,0," + std::to_string(i) + "," + std::to_string(count + 2) + "," +
                          std::to_string(i) + ".000000,0.000000,0.000000]\n";
    std::string uv_records;
    std::string normal_records;
    for (int i = 0; i < count; ++i)
    {
        const std::string head = "," + std::to_string(i) + "," + std::to_string(count);
        const std::string u = std::to_string(i) + ".000000,";
        // An odd polygon i, i + 1, i + 1, i + 2 keeps its corners 0, 1 and 3, so its last v is 3;
        // an even one ends with 2. Polygon 1 therefore gives 1,0 then 1,1 then 1,3.
        uv_records += "[UV,0" + head + "," + u + "0.000000," + u + "1.000000," + u + (i % 2 ? "3" : "2") + ".000000]\n";
        normal_records += "[Normal,0" + head;
        for (int point = i; point < i + 3; ++point)
            normal_records += ",0.000000,0.000000," + std::to_string(point) + ".000000";
        normal_records += "]\n";
    }
    // The leading numbers are the end of point 7, (0, 1, 1), which ties record 8 directly to the
    // one before it. The extra line break at the end stands for the blank line that closes the
    // section, so a record lost, repeated or out of order where two pieces meet makes the search
    // fail.
    EXPECT_NE(text.find("0.000000,1.000000,1.000000]\n" + vertex_records + "\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n" + uv_records + "\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n" + normal_records + "\n"), std::string::npos);
}

TEST_F(MeshesTest, CubeWithNormalsComesBackToTheSameText)
{
    DezMesh* mesh = Cube();
    mesh->GenerateNormals(true, false, false);
    Carry(mesh);
    std::string first = Extract(mScene);
    // Pins the end of the polygon section: face 5 comes last, one blank line follows, then the
    // normals begin.
    EXPECT_NE(first.find("[Polygon,0,5,6,3,7,4,0]\n\n[Normal,0,0,6,"), std::string::npos) << first;
    std::string second = Extract(Build(first));
    // Comparing whole texts covers the order of the sections and the written digits as well as the
    // mesh itself.
    EXPECT_EQ(second, first);
}

TEST_F(MeshesTest, SharedGeometryIsWrittenOnceAndBuiltOnce)
{
    DezMesh* mesh = Cube();
    PerCorner(mesh->CreateElementUV("map"), std::vector<DezVector2>(24, DezVector2(0.5, 0.5)));
    DezNode* first = Carry(mesh, "A");
    DezNode* second = Carry(mesh, "B");
    // The nodes move along different axes, so x of point 0 in the built mesh tells whose pose was
    // used: 1 for A, 0 for B.
    Move(first, 1, 0, 0);
    Move(second, 0, 5, 0);
    MyDictionaries d;
    std::string text = Extract(mScene, {}, &d);
    EXPECT_EQ(d.vertices.size(), 1u);
    EXPECT_EQ(d.polygons.size(), 1u);
    EXPECT_EQ(d.uvs.size(), 1u);
    for (const char* entry : {"Vertex", "Polygon", "UV"})
        EXPECT_EQ(find_node_entry(d.nodes, "0", entry)->value, find_node_entry(d.nodes, "1", entry)->value);
    MyExportOptions options;
    options.optimize_for_game = true;
    options.reset_mesh_origin = true;
    DezScene* built = Build(text, options);
    ASSERT_EQ(built->GetRootNode()->GetChildCount(), 2);
    DezMesh* shared = MeshOf(built, 0);
    // The same pointer is expected, not merely an equal mesh, so both nodes must hold one geometry
    // object.
    EXPECT_EQ(shared, MeshOf(built, 1));
    // Built with the bind pose of key "0", which moves the points by 1 in x.
    EXPECT_DOUBLE_EQ(shared->GetControlPoints()[0][0], 1.0);
}

TEST_F(MeshesTest, CubeLayersShareValuesPerControlPoint)
{
    std::string disjoint;
    std::string per_point;
    std::string signed_zeros; // per point, a zero given as -0 on every other face: still one value
    for (int p = 0; p < 6; ++p)
    {
        disjoint += "[UV,0," + std::to_string(p) + ",6";
        per_point += "[UV,0," + std::to_string(p) + ",6";
        signed_zeros += "[UV,0," + std::to_string(p) + ",6";
        for (int k = 0; k < 4; ++k)
        {
            // The u value is built from face and corner, such as 2.3 for corner 3 of face 2. All
            // 24 differ, so nothing can be shared.
            disjoint += "," + std::to_string(p) + "." + std::to_string(k) + ",0";
            // The u value is the point's number. Each point lies on three faces and gets the same
            // value from them, which brings 24 corners down to 8 values.
            per_point += "," + std::to_string(kCubeFaces[p][k]) + ",0";
            // Each cube point touches both an even and an odd face, so each one receives 0 as well
            // as -0. Comparing the bytes of the values would keep two per point, 16 in all.
            signed_zeros += "," + std::to_string(kCubeFaces[p][k]) + (p % 2 ? ",-0" : ",0");
        }
        disjoint += "]\n";
        per_point += "]\n";
        signed_zeros += "]\n";
    }
    struct Case
    {
        std::string records;
        int values;
    };
    for (const Case& c : {Case{disjoint, 24}, Case{per_point, 8}, Case{signed_zeros, 8}})
    {
        DezMesh* mesh = MeshOf(Build(MeshText("[Node,0,UV,map,0]\n", c.records)));
        ASSERT_TRUE(mesh);
        const DezLayerElementUV* uv = mesh->GetLayer(0)->GetUVs();
        ASSERT_TRUE(uv);
        EXPECT_EQ(uv->GetMappingMode(), DezLayerElement::eByPolygonVertex);
        EXPECT_EQ(uv->GetReferenceMode(), DezLayerElement::eIndexToDirect);
        EXPECT_EQ(uv->GetDirectArray().GetCount(), c.values);
        // Sharing shrinks the direct array alone; the index array still has one entry per corner.
        EXPECT_EQ(uv->GetIndexArray().GetCount(), 24);
    }
    // Generated normals of the cube, shared for the generic writers, one per corner for OBJ.
    MyExportOptions obj;
    obj.normals_per_corner = true;
    std::string normals;
    // All corners carry the normal (0, 0, 1), yet 8 values are expected and not 1, because equal
    // values are joined at one point but not between points. With normals_per_corner set nothing
    // is joined and all 24 remain.
    for (int p = 0; p < 6; ++p)
        normals += "[Normal,0," + std::to_string(p) + ",6,0,0,1,0,0,1,0,0,1,0,0,1]\n";
    const DezLayerElementNormal* shared = MeshOf(Build(MeshText("[Node,0,Normal,,0]\n", normals)))->GetLayer(0)->GetNormals();
    const DezLayerElementNormal* apart = MeshOf(Build(MeshText("[Node,0,Normal,,0]\n", normals), obj))->GetLayer(0)->GetNormals();
    EXPECT_EQ(shared->GetDirectArray().GetCount(), 8);
    EXPECT_EQ(apart->GetDirectArray().GetCount(), 24);
}

// A fan of 40 triangles: the centre takes a value of its own in every triangle (more
// values at one point than a short search handles), the rim points one value each.
// Every corner's index names its own value, and equal values at a point are one;
// equal values at different points stay apart (the rim given one value throughout).
TEST_F(MeshesTest, ManyValuesAtOnePointStayApartAndRimValuesShare)
{
    const int triangles = 40;
    for (const bool same_rim : {false, true})
    {
        std::string text = "[Hierarchy,0,MESH,Fan,-1]\n[Node,0,Vertex,,0]\n[Node,0,Polygon,Fan,0]\n[Node,0,BindPose,,0]\n"
                           "[Node,0,UV,map,0]\n[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n";
        const int points = triangles + 2;
        for (int p = 0; p < points; ++p)
            text += "[Vertex,0," + std::to_string(p) + "," + std::to_string(points) + "," + std::to_string(p) + ",0,0]\n";
        std::vector<std::array<double, 2>> given;
        for (int t = 0; t < triangles; ++t)
        {
            text += "[Polygon,0," + std::to_string(t) + "," + std::to_string(triangles) + ",0," + std::to_string(t + 1) +
                    "," + std::to_string(t + 2) + "]\n";
            const double rim = same_rim ? 0.0 : 1.0;
            // The centre gets (t, 0.5), different in each triangle. Rim point t + 2 ends triangle
            // t and is the middle corner of triangle t + 1, and both give it (t + 2, 1). With
            // same_rim the factor 0 turns each rim value into (0, 1).
            const std::array<double, 2> corners[3] = {{t * 1.0, 0.5}, {rim * (t + 1.0), 1.0}, {rim * (t + 2.0), 1.0}};
            text += "[UV,0," + std::to_string(t) + "," + std::to_string(triangles);
            for (const auto& uv : corners)
            {
                text += "," + std::to_string(uv[0]) + "," + std::to_string(uv[1]);
                given.push_back(uv);
            }
            text += "]\n";
        }
        DezMesh* mesh = MeshOf(Build(text));
        ASSERT_TRUE(mesh);
        const DezLayerElementUV* uv = mesh->GetLayer(0)->GetUVs();
        ASSERT_TRUE(uv);
        // 40 values at the centre and one for each of the 41 rim points make 81. The number is the
        // same when the whole rim has one value, since different points do not share.
        EXPECT_EQ(uv->GetDirectArray().GetCount(), triangles + (points - 1)) << same_rim;
        ASSERT_EQ(uv->GetIndexArray().GetCount(), 3 * triangles);
        for (int c = 0; c < 3 * triangles; ++c)
        {
            const DezVector2 value = uv->GetDirectArray().GetAt(uv->GetIndexArray().GetAt(c));
            // Exact comparison works because the values are whole numbers or 0.5, which the six
            // decimals of the text carry without loss.
            EXPECT_EQ(value[0], given[static_cast<size_t>(c)][0]) << c;
            EXPECT_EQ(value[1], given[static_cast<size_t>(c)][1]) << c;
        }
    }
}

TEST_F(MeshesTest, LayerCountFollowsTheLargestKindOfSet)
{
    // Two UV sets, one normal set and three colour sets need three layers. No records are given
    // for them, so the sets exist by name alone.
    std::string entries = "[Node,0,UV,a,0]\n[Node,0,UV,b,1]\n[Node,0,Normal,,0]\n[Node,0,Color,c0,0]\n"
                          "[Node,0,Color,c1,1]\n[Node,0,Color,c2,2]\n";
    DezMesh* mesh = MeshOf(Build(MeshText(entries, "")));
    // Creating an element in every layer that lacks one may append layers past the
    // third; they end without any of these kinds.
    ASSERT_GE(mesh->GetLayerCount(), 3);
    for (int l = 0; l < mesh->GetLayerCount(); ++l)
    {
        EXPECT_EQ(mesh->GetLayer(l)->GetUVs() != nullptr, l < 2) << l;
        EXPECT_EQ(mesh->GetLayer(l)->GetNormals() != nullptr, l == 0) << l;
        EXPECT_EQ(mesh->GetLayer(l)->GetVertexColors() != nullptr, l < 3) << l;
        EXPECT_EQ(mesh->GetLayer(l)->GetMaterials() != nullptr, l == 0) << l;
    }
    // The layer follows from the set's number, so the third colour set lands in layer 2 under its
    // own name.
    EXPECT_STREQ(mesh->GetLayer(2)->GetVertexColors()->GetName(), "c2");
    // Sets missing from their dictionaries read as defaults: white colours.
    EXPECT_EQ(mesh->GetLayer(0)->GetVertexColors()->GetDirectArray().GetAt(0).mRed, 1.0);
}

TEST_F(MeshesTest, ColourOutsideCornerMappingsReadsWhite)
{
    DezMesh* mesh = Cube();
    DezLayerElementVertexColor* colors = mesh->CreateElementVertexColor();
    colors->SetMappingMode(DezLayerElement::eByPolygon);
    // One value per polygon is neither per corner nor per control point, so the 0.2 given here
    // must not reach the text. The five numbers searched for below are the first corner's four
    // components and the start of the second corner's.
    for (int p = 0; p < 6; ++p)
        colors->GetDirectArray().Add(DezColor(0.2, 0.2, 0.2, 0.2));
    Carry(mesh);
    std::string text = Extract(mScene);
    EXPECT_NE(text.find("[Color,0,0,6,1.000000,1.000000,1.000000,1.000000,1.000000,"), std::string::npos) << text;
}

TEST_F(MeshesTest, EdgeSmoothingAndCreasesByControlPoints)
{
    struct Case
    {
        std::string entries;
        std::string records;
        std::string mode;
        std::vector<std::pair<std::pair<int, int>, double>> expected; // edges with a non-default value
        int values;
    };
    // In the smoothing record the 1 is the count, and 5 and 1 are the points of a hard edge,
    // stored as 0 while the other eleven edges get 1. Without an entry the Blender mode still
    // creates the element but leaves it empty. The crease records name one edge twice, once in
    // each direction, with different weights.
    const Case cases[] = {
        {"[Node,0,EdgeSmoothing,,0]\n", "[EdgeSmoothing,0,0,1,5,1]\n", "Blender", {{{1, 5}, 0.0}}, 12},
        {"", "", "Blender", {}, 0},
        {"[Node,0,EdgeCrease,,0]\n", "[EdgeCrease,0,0,2,1,2,0.5]\n[EdgeCrease,0,1,2,2,1,0.8]\n", "Blender",
         {{{1, 2}, 0.8}}, 12},
    };
    for (const Case& c : cases)
    {
        MyExportOptions options;
        options.smoothing_mode = c.mode;
        DezMesh* mesh = MeshOf(Build(MeshText(c.entries, c.records), options));
        const bool crease = c.entries.find("EdgeCrease") != std::string::npos;
        ASSERT_EQ(mesh->GetMeshEdgeCount(), 12);
        const DezLayerElementSmoothing* smoothing = mesh->GetLayer(0)->GetSmoothing();
        ASSERT_TRUE(smoothing);
        EXPECT_EQ(smoothing->GetMappingMode(), DezLayerElement::eByEdge);
        if (!crease)
        {
            EXPECT_EQ(smoothing->GetDirectArray().GetCount(), c.values);
        }
        const DezLayerElementCrease* creases = mesh->GetLayer(0)->GetEdgeCrease();
        EXPECT_EQ(creases != nullptr, crease);
        size_t hits = 0;
        mesh->BeginGetMeshEdgeVertices();
        for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e)
        {
            int a = 0;
            int b = 0;
            mesh->GetMeshEdgeVertices(e, a, b);
            for (const auto& [pair, value] : c.expected)
            {
                // Ordering both pairs makes the match independent of direction, so an edge given
                // as 5, 1 is found whether the mesh stores it as 1, 5 or 5, 1.
                const bool hit = std::minmax(a, b) == std::minmax(pair.first, pair.second);
                hits += hit;
                // The reversed pair wins: the edge given as (1, 2) takes the weight of (2, 1).
                if (crease)
                {
                    // The weight depends on the direction the mesh stores: an edge kept as 1, 2
                    // takes 0.8 from the record for 2, 1, and one kept as 2, 1 would take 0.5.
                    // Edges without a record have weight 0.
                    EXPECT_EQ(creases->GetDirectArray().GetAt(e), hit ? (a == 1 ? 0.8 : 0.5) : 0.0) << a << b;
                }
                else if (c.values)
                {
                    EXPECT_EQ(smoothing->GetDirectArray().GetAt(e), hit ? 0 : 1) << a << b;
                }
            }
        }
        mesh->EndGetMeshEdgeVertices();
        // Without this count the test could pass with an expected edge that the mesh does not
        // have, since the loop would simply never meet it.
        EXPECT_EQ(hits, c.expected.size());
    }
    // Other modes build no smoothing.
    MyExportOptions other;
    // An unknown mode gives no smoothing element at all, unlike the Blender mode without an entry,
    // which gives an empty one.
    other.smoothing_mode = "Other";
    EXPECT_FALSE(MeshOf(Build(MeshText("", ""), other))->GetLayer(0)->GetSmoothing());
}

// OBJ and DXF files hold no edges, creases nor smoothing, and DXF files no UVs,
// normals nor colours either, so the export road builds their meshes without them: a
// cube with all of these, built with its edges and smoothing from them or from its
// normals and with its per-corner sets, writes the same files (triangulated by the
// writers) as built without what the file does not hold.
TEST_F(MeshesTest, ObjAndDxfFilesAreTheSameWithoutWhatTheyDoNotHold)
{
    std::string corners;
    for (int p = 0; p < 6; ++p)
    {
        const std::string head = "," + std::to_string(p) + ",6,";
        // The last corner of each face gets a v equal to the face number, and a normal whose sign
        // changes from face to face, so the corner values are not the same on all faces.
        corners += "[UV,0" + head + "0,0,1,0,1,1,0," + std::to_string(p) + "]\n";
        corners += "[Normal,0" + head + "0,0,1,0,1,0,1,0,0,0,0," + std::to_string(p % 2 ? 1 : -1) + "]\n";
        corners += "[Color,0" + head + "1,0,0,1,0,1,0,1,0,0,1,1,1,1,1,0.5]\n";
    }
    const std::string text =
        MeshText("[Node,0,Color,Paint,0]\n[Node,0,EdgeCrease,,0]\n[Node,0,EdgeSmoothing,,0]\n[Node,0,Normal,,0]\n"
                 "[Node,0,UV,map,0]\n",
                 "[EdgeCrease,0,0,1,1,2,0.5]\n[EdgeSmoothing,0,0,1,5,1]\n" + corners);
    for (const std::string extension : {"obj", "dxf"})
    {
        const std::string writer = extension == "obj" ? "Alias OBJ (*.obj)" : "AutoCAD DXF (*.dxf)";
        std::string plain;
        // The empty mode must run first: it builds without the parts the file does not hold and
        // fills plain, which the other two modes are compared with.
        for (const std::string mode : {"", "Blender", "DIVIVA"})
        {
            SCOPED_TRACE(extension + " " + mode);
            MyExportOptions options;
            options.smoothing_mode = mode.empty() ? "Blender" : mode;
            options.normals_per_corner = extension == "obj";
            options.textures_copied_beside = extension == "obj";
            options.edges_written = !mode.empty();
            // OBJ files do hold UVs and normals, so these sets are built in all three runs for
            // OBJ. For DXF the plain run leaves them out.
            options.corner_sets_written = !mode.empty() || extension == "obj";
            DezScene* scene = Build(text, options);
            const DezLayer* layer = MeshOf(scene)->GetLayer(0);
            EXPECT_EQ(MeshOf(scene)->GetMeshEdgeCount(), mode.empty() ? 0 : 12);
            EXPECT_EQ(layer->GetSmoothing() != nullptr, options.edges_written);
            EXPECT_EQ(layer->GetEdgeCrease() != nullptr, options.edges_written);
            EXPECT_EQ(layer->GetNormals() != nullptr, options.corner_sets_written);
            EXPECT_EQ(layer->GetUVs() != nullptr, options.corner_sets_written);
            EXPECT_EQ(layer->GetVertexColors() != nullptr, options.corner_sets_written);
            // The modes of one extension write to the same path, so the contents are read back
            // before the next round writes the file again.
            const std::filesystem::path path = std::filesystem::path(TempFolder()) / ("out." + extension);
            ASSERT_TRUE(export_scene_file(mManager, scene, path.string(), writer, "", false));
            const std::string written = file_contents(path);
            // Looking for known items first keeps the comparison meaningful: two files without any
            // geometry would be equal too.
            for (const char* item : extension == "obj" ? std::vector<const char*>{"\nvt ", "\nvn ", "\nf "}
                                                       : std::vector<const char*>{"VERTEX"})
                EXPECT_NE(written.find(item), std::string::npos) << item;
            if (mode.empty())
                plain = written;
            else
                EXPECT_EQ(written, plain);
        }
    }
}

TEST_F(MeshesTest, HardEdgesAndCreasesAreExtractedByMode)
{
    DezMesh* mesh = Cube();
    // The edges have to be there before the loop below, which adds one value per edge to both
    // elements. By-edge values are matched to edges by position, so neither element may skip one.
    mesh->BuildMeshEdgeArray();
    DezLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
    smoothing->SetMappingMode(DezLayerElement::eByEdge);
    DezLayerElementCrease* crease = mesh->CreateElementEdgeCrease();
    crease->SetMappingMode(DezLayerElement::eByEdge);
    for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e)
    {
        // A 0 marks a hard edge and a 1 a smooth one. Different edges are picked for smoothing and
        // crease, so neither can stand in for the other.
        smoothing->GetDirectArray().Add(e == 3 ? 0 : 1);
        crease->GetDirectArray().Add(e == 4 ? 0.25 : 0.0);
    }
    Carry(mesh);
    for (const char* mode : {"Import", "Blender"})
    {
        MyImportOptions options;
        options.smoothing_mode = mode;
        std::string text = Extract(mScene, options);
        // The count of 1 in the record shows that just the hard edge is written, not all twelve.
        // In the Blender mode both the records and the node entry are left out, while the crease
        // is written in both modes.
        EXPECT_EQ(text.find("[EdgeSmoothing,0,0,1,") != std::string::npos, std::string(mode) == "Import") << mode;
        EXPECT_EQ(text.find("[Node,0,EdgeSmoothing,,0]") != std::string::npos, std::string(mode) == "Import");
        EXPECT_NE(text.find("[EdgeCrease,0,0,1,"), std::string::npos);
        EXPECT_NE(text.find(",0.250000]\n"), std::string::npos);
    }
}

TEST_F(MeshesTest, ReadersTrustNoCountOrPosition)
{
    struct Case
    {
        const char* records;
        size_t points;
        size_t polygons;
        size_t uv_items;
    };
    // A list grows to the last accepted position, not to the stated count: position 0 of
    // 2000000000 gives one point. Position 5 of 3 is refused, and so is position -1. A far
    // position must not grow the list by a huge step either: on an empty list 1999999999 is
    // refused and 4095 accepted, which makes 4096 entries, and 8192 is then refused although its
    // count of 9000 would allow it.
    const Case cases[] = {
        {"[Vertex,0,0,2000000000,1,2,3]\n", 1, 0, 0},
        {"[Vertex,0,5,3,1,2,3]\n[Vertex,0,1,3,1,2,3]\n", 2, 0, 0},
        {"[Vertex,0,0,-4,1,2,3]\n[Vertex,0,0,2,1,2,3]\n", 1, 0, 0},
        {"[Polygon,0,0,1000000000]\n", 0, 1, 0},
        {"[Vertex,0,1999999999,2000000000,1,2,3]\n[Vertex,0,4095,2000000000,1,2,3]\n[Vertex,0,8192,9000,1,2,3]\n",
         4096, 0, 0},
        {"[UV,0,0,2,1,2,3]\n[UV,0,-1,2,1,2]\n", 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        MyDictionaries d = Read(c.records);
        // Asking for empty first lets a list that was never created count as size 0.
        EXPECT_EQ(d.vertices.empty() ? 0 : d.vertices[0].size(), c.points) << c.records;
        EXPECT_EQ(d.polygons.empty() ? 0 : d.polygons[0].size(), c.polygons) << c.records;
        EXPECT_EQ(d.uvs.empty() ? 0 : d.uvs[0].items.size(), c.uv_items) << c.records;
    }
    MyDictionaries d = Read("[Polygon,0,0,1000000000]\n");
    // The polygon record has no corners after its count, so the polygon exists with an empty
    // corner list.
    EXPECT_TRUE(d.polygons[0].corners[0].empty());
}

// A mesh whose points, polygons and corners each fill megabytes (their pages made
// present on the helper thread before they are written) holds every point, polygon and
// corner its text gives, in order, with a polygon naming a missing point left out.
TEST_F(MeshesTest, LargeMeshHoldsEveryPointAndCornerItsTextGives)
{
    const int side = 430;
    const int points = side * side;
    const int triangles = 2 * (side - 1) * (side - 1);
    auto triangle = [side](int t, int c)
    {
        // Triangles 2k and 2k + 1 are the halves of grid cell k, and a is that cell's first point.
        // For t = 859 the cell is 429, the first of row 1, so a = 430 and the odd half is 430,
        // 861, 860.
        const int a = (t / 2 / (side - 1)) * side + t / 2 % (side - 1);
        const int at[2][3] = {{a, a + 1, a + side + 1}, {a, a + side + 1, a + side}};
        return at[t % 2][c];
    };
    std::string text = "[Hierarchy,0,MESH,Grid,-1]\n[Node,0,Vertex,,0]\n[Node,0,Polygon,Grid,0]\n"
                       "[Node,0,BindPose,,0]\n[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n";
    const std::string point_count = "," + std::to_string(points) + ",";
    for (int i = 0; i < points; ++i)
        text += "[Vertex,0," + std::to_string(i) + point_count + std::to_string(i % side) + "," +
                std::to_string(i / side) + "," + std::to_string(i % 7) + ".5]\n";
    // One more polygon, naming a point the mesh does not have, between the others.
    const std::string polygon_count = "," + std::to_string(triangles + 1) + ",";
    // The loop runs one step further than the number of triangles to make room for the extra
    // polygon at position triangles / 2. It names point 184900, one past the last. After it, from
    // lags behind t by one, so the real triangles stay in sequence.
    for (int t = 0; t <= triangles; ++t)
    {
        const int from = t < triangles / 2 ? t : t - 1;
        text += "[Polygon,0," + std::to_string(t) + polygon_count +
                (t == triangles / 2 ? "0,1," + std::to_string(points)
                                    : std::to_string(triangle(from, 0)) + "," + std::to_string(triangle(from, 1)) +
                                          "," + std::to_string(triangle(from, 2))) +
                "]\n";
    }
    DezMesh* mesh = MeshOf(Build(text));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetControlPointsCount(), points);
    const DezVector4* got = mesh->GetControlPoints();
    // ASSERT stops at the first wrong point; with 184900 points, going on after an error would
    // flood the output. The halves in z are exact in binary, so the values can be compared
    // directly.
    for (int i = 0; i < points; ++i)
        ASSERT_EQ(got[i], DezVector4(i % side, i / side, i % 7 + 0.5, 1.0)) << i;
    ASSERT_EQ(mesh->GetPolygonCount(), triangles);
    ASSERT_EQ(mesh->GetPolygonVertexCount(), 3 * triangles);
    for (int t = 0; t < triangles; ++t)
    {
        // Each polygon has to start right after the one before it, so the polygon that was left
        // out may not leave a hole in the corner array.
        ASSERT_EQ(mesh->GetPolygonVertexIndex(t), 3 * t) << t;
        ASSERT_EQ(mesh->GetPolygonSize(t), 3) << t;
        ASSERT_EQ(mesh->GetPolygonGroup(t), -1) << t;
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(mesh->GetPolygonVertex(t, c), triangle(t, c)) << t << " " << c;
    }
}

TEST_F(MeshesTest, OutOfRangeCornersAreLeftOutOfTheMesh)
{
    DezMesh* mesh = MeshOf(Build(MeshText("[Node,0,UV,map,0]\n", "[Polygon,0,6,7,0,1,8]\n[Polygon,0,7,7,0,-1,2]\n"
                                                                   "[UV,0,0,1,0.5,0.5]\n")));
    ASSERT_TRUE(mesh);
    // The cube has points 0 to 7, so the triangle 0, 1, 8 reaches one past the end and is dropped
    // whole, not trimmed. The six faces of the cube remain.
    EXPECT_EQ(mesh->GetPolygonCount(), 6);
    for (int corner : Corners(mesh))
        EXPECT_TRUE(corner >= 0 && corner < 8);
    // The short UV set is completed with (0, 0); the index array matches the corners.
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs()->GetIndexArray().GetCount(), 24);
    // Polygons of no or two corners are built as given, edges and normals included.
    DezMesh* small = MeshOf(Build(MeshText("[Node,0,Normal,,0]\n", "[Polygon,0,6,8]\n[Polygon,0,7,8,1,2]\n")));
    // Too few corners is no reason to drop a polygon on this road, unlike in make_polygon_dic,
    // which leaves out 0, 1.
    EXPECT_EQ(small->GetPolygonCount(), 8);
    EXPECT_EQ(small->GetPolygonSize(6), 0);
    // 24 corners of the cube, none from polygon 6 and two from polygon 7 make 26.
    EXPECT_EQ(small->GetLayer(0)->GetNormals()->GetIndexArray().GetCount(), 26);
    // Two UV sets of one name: the second is skipped.
    DezMesh* twice = MeshOf(Build(MeshText("[Node,0,UV,map,0]\n[Node,0,UV,map,0]\n", "")));
    EXPECT_EQ(twice->GetElementUVCount(), 1);
}

TEST_F(MeshesTest, NumbersReadLikeTheCLibraryReadsThem)
{
    const char* texts[] = {"0.000000", "-0.000000", "1.5", "0.1", "-123456789.123456", "2.", "  7.25", "1e3",
                           "+4.5",     "0x10",      "nan", "12abc", "",  "-",        "999999999999999.9", ".5",
                           // The writers' form and its near misses.
                           "0.997000", "-995.000001", "12345678.123456", "-99999999.999999", "1.2345678",
                           "12.34567", "1.23a456", "1a.234567", "-.123456", "00000001.000000", "0.000000\r",
                           "1234567890.123456", "1.000000]", " 1.000000", "9.99999e",
                           // One digit before the point and its near misses.
                           "7.123456", "-7.123456", "a.123456", "7.12345a", "/.123456", ":.123456", "7,123456",
                           "-:.000000", "9.999999", "-0.000001", "7.1234567", "7..12345"};
    for (const char* text : texts)
    {
        // The C library's strtod is the measure, odd input included: 12abc reads as 12 and 0x10 as
        // 16. Comparing bytes also catches a lost sign on -0.000000 and an error in the last bit,
        // which == or a tolerance would let through. NaN is compared by kind because its bits may
        // differ.
        const double expected = std::strtod(text, nullptr);
        const double got = read_double(text);
        EXPECT_TRUE(std::memcmp(&expected, &got, sizeof got) == 0 || (std::isnan(expected) && std::isnan(got)))
            << text << " " << got;
    }
    // The writers' form with one to eight digits before the point, at random.
    std::mt19937 random(11);
    // The generator has a fixed seed, so each run tries the same 20000 texts and a failure can be
    // repeated. Leading zeros can occur, as in 0042.500000.
    for (int i = 0; i < 20000; ++i)
    {
        std::string text = random() % 2 ? "-" : "";
        for (unsigned d = 0, whole = 1 + random() % 8; d < whole; ++d)
            text += static_cast<char>('0' + random() % 10);
        text += '.';
        for (int d = 0; d < 6; ++d)
            text += static_cast<char>('0' + random() % 10);
        const double expected = std::strtod(text.c_str(), nullptr);
        const double got = read_double(text);
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << text;
        const std::string integer = text.substr(0, text.find('.'));
        // The whole part has at most eight digits, so it fits into 32 bits and the cast changes
        // nothing here.
        ASSERT_EQ(read_int(integer), static_cast<int32_t>(std::strtol(integer.c_str(), nullptr, 10))) << integer;
    }
    EXPECT_EQ(read_int(" 42x"), 42);
    EXPECT_EQ(read_int("-7"), -7);
    // 4294967297 is 2 to the power of 32 plus 1, and the low 32 bits that are kept hold 1. Large
    // numbers wrap around and are not held at the limit.
    EXPECT_EQ(read_int("4294967297"), 1);
    EXPECT_EQ(read_int("abc"), 0);
    for (const char* text : {"0", "-0", "999999999", "1234567890", "-2147483648", "2147483647", "2147483648", "-",
                             "+3", "7.5", "12abc", "", "0x1F", "00000000042", "12345678", "-12345678", "-123456789",
                             "1234a678", "1 2", "7/", "3:", " 5", "0012"})
        EXPECT_EQ(read_int(text), static_cast<int32_t>(static_cast<uint32_t>(std::strtol(text, nullptr, 10)))) << text;
}

// Edge smoothing derived by the geometry converter from normals and from smoothing groups.
TEST_F(MeshesTest, DivivaModeComputesHardEdgesFromNormals)
{
    DezMesh* mesh = Cube();
    mesh->GenerateNormals(true, false, false);
    Carry(mesh);
    MyImportOptions options;
    options.smoothing_mode = "DIVIVA";
    MyDictionaries d;
    Extract(mScene, options, &d);
    // Flat faces: every edge of the cube is hard.
    ASSERT_EQ(d.edge_smoothings.size(), 1u);
    // Unlike imported smoothing, no smoothing element was put on this mesh; the twelve hard edges
    // are worked out from the normals.
    EXPECT_EQ(d.edge_smoothings.at(0).size(), 12u);
    MyExportOptions back;
    back.smoothing_mode = "DIVIVA";
    // The way back asks for the same mode on export and expects one value for each of the twelve
    // edges, in by-edge mapping.
    const DezLayerElementSmoothing* smoothing = MeshOf(Build(Extract(mScene), back))->GetLayer(0)->GetSmoothing();
    ASSERT_TRUE(smoothing);
    EXPECT_EQ(smoothing->GetMappingMode(), DezLayerElement::eByEdge);
    EXPECT_EQ(smoothing->GetDirectArray().GetCount(), 12);
}

TEST_F(MeshesTest, ByPolygonSmoothingBecomesHardEdges)
{
    DezMesh* mesh = Cube();
    DezLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
    smoothing->SetMappingMode(DezLayerElement::eByPolygon);
    // The groups follow the face order: faces 0 and 1 at z = 0 and z = 1 have group 1, the four
    // sides group 2. An edge is hard where the groups differ. That gives four edges around each of
    // the two end faces, eight in all, while the four edges between sides, such as 0 to 4, stay
    // smooth.
    for (int group : {1, 1, 2, 2, 2, 2})
        smoothing->GetDirectArray().Add(group);
    Carry(mesh);
    MyImportOptions options;
    options.smoothing_mode = "Import";
    MyDictionaries d;
    Extract(mScene, options, &d);
    // The eight edges between the top or bottom and a side are hard.
    ASSERT_EQ(d.edge_smoothings.size(), 1u);
    EXPECT_EQ(d.edge_smoothings.at(0).size(), 8u);
    // Extraction converts the smoothing on the mesh itself, so the source scene is changed
    // afterwards: the element the test made by polygon is now by edge.
    EXPECT_EQ(mesh->GetElementSmoothing(0)->GetMappingMode(), DezLayerElement::eByEdge);
}
