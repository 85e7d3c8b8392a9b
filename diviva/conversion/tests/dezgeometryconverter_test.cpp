// The geometry converter: the fixed pattern, mesh triangulation with its layers,
// materials, edges and target-shape normals, the polygon-by-polygon layer repair,
// scene and attribute triangulation with the rewiring of nodes, polygons without
// surface, and the three smoothing conversions.
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezgeometryconverterimpl.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/conversion/tests/conversionscene.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;

struct GeometryConverter : diviva::testing::ConversionScene
{
    DezLayerElementSmoothing* Smoothing(DezMesh* mesh, E::EMappingMode mapping, const std::vector<int>& values)
    {
        DezLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
        smoothing->SetMappingMode(mapping);
        for (int v : values)
            smoothing->GetDirectArray().Add(v);
        return smoothing;
    }

    DezGeometryConverter converter{manager};
};

TEST_F(GeometryConverter, FixedPattern)
{
    const struct
    {
        int n;
        std::vector<int> triangles;
    } cases[] = {{3, {0, 1, 2}},
                 {4, {0, 1, 2, 2, 3, 0}},
                 {5, {0, 1, 2, 2, 3, 0, 0, 3, 4}},
                 {6, {0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}},
                 {7, {0, 1, 2, 2, 3, 0, 0, 3, 6, 3, 4, 6, 6, 4, 5}},
                 {8, {0, 1, 2, 2, 3, 0, 0, 3, 7, 3, 4, 7, 7, 4, 6, 4, 5, 6}}};
    for (const auto& c : cases)
    {
        std::vector<int> got(static_cast<size_t>(3 * c.n - 6));
        DezGeometryConverter::DezTriangulation(got.data(), c.n);
        EXPECT_EQ(got, c.triangles) << c.n;
    }
}

// A concave L hexagon: four triangles that cover it exactly and keep its winding.
TEST_F(GeometryConverter, ConcavePolygonIsCutInsideItsOutline)
{
    const std::vector<DezVector4> points{{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}, {1, 1, 0, 1}, {1, 2, 0, 1},
                                         {0, 2, 0, 1}};
    DezMesh* mesh = converter.TriangulateMeshInternal(Mesh(points, {{0, 1, 2, 3, 4, 5}}));
    ASSERT_EQ(mesh->GetPolygonCount(), 4);
    double area = 0;
    for (int t = 0; t < 4; ++t)
    {
        const DezVector4 a = points[mesh->GetPolygonVertex(t, 0)], b = points[mesh->GetPolygonVertex(t, 1)],
                         c = points[mesh->GetPolygonVertex(t, 2)];
        const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        EXPECT_GT(twice, 0) << t;
        // No triangle reaches into the notch (x > 1 and y > 1).
        EXPECT_FALSE((a[0] + b[0] + c[0]) / 3 > 1 && (a[1] + b[1] + c[1]) / 3 > 1) << t;
        area += twice / 2;
    }
    EXPECT_DOUBLE_EQ(area, 3.0);
}

// Materials by polygon, UVs index-to-direct by corner and per-edge smoothing follow the polygons.
TEST_F(GeometryConverter, LayersFollowPolygonsAndCorners)
{
    const std::vector<DezVector4> points{{0, 0, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {1, 3, 0, 1}, {-1, 1, 0, 1},
                                         {0, -2, 0, 1}};
    DezMesh* source = Mesh(points, {{0, 1, 2, 3, 4}, {0, 5, 1}});
    DezLayerElementMaterial* materials = source->CreateElementMaterial();
    materials->SetMappingMode(E::eByPolygon);
    materials->SetReferenceMode(E::eIndexToDirect);
    materials->GetIndexArray().Add(3);
    materials->GetIndexArray().Add(1);
    DezLayerElementUV* uvs = source->CreateElementUV("map");
    uvs->SetMappingMode(E::eByPolygonVertex);
    uvs->SetReferenceMode(E::eIndexToDirect);
    for (int i = 0; i < 8; ++i)
    {
        uvs->GetDirectArray().Add(DezVector2(i, -i));
        uvs->GetIndexArray().Add(7 - i);
    }
    DezMesh* mesh = converter.TriangulateMeshInternal(source);
    ASSERT_EQ(mesh->GetPolygonCount(), 4);
    const DezLayerElementMaterial* m = mesh->GetLayer(0)->GetMaterials();
    EXPECT_EQ(Values(m->GetIndexArray()), (std::vector<int>{3, 3, 3, 1}));
    const DezLayerElementUV* u = mesh->GetLayer(0)->GetUVs();
    EXPECT_EQ(u->GetDirectArray().GetCount(), 8);
    const std::vector<int> corners = Corners(mesh);
    const std::vector<int> indices = Values(u->GetIndexArray());
    ASSERT_EQ(indices.size(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i)
    {
        // Control point c sits at source corner c in the pentagon; the triangle's corners 9 to 11 are 0, 5, 1.
        const int sourceCorner = i < 9 ? corners[i] : (corners[i] == 0 ? 5 : corners[i] == 5 ? 6 : 7);
        EXPECT_EQ(indices[i], 7 - sourceCorner) << i;
    }
    // The source keeps its own elements.
    EXPECT_EQ(source->GetPolygonCount(), 2);
    EXPECT_EQ(source->GetLayer(0)->GetUVs()->GetIndexArray().GetCount(), 8);
}

// Direct values by corner and by polygon, and values by control point, come to the
// triangles from the source mesh's elements; the source keeps its own.
TEST_F(GeometryConverter, DirectLayersFollowPolygonsAndCorners)
{
    const std::vector<DezVector4> points{{0, 0, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {1, 3, 0, 1}, {-1, 1, 0, 1},
                                         {0, -2, 0, 1}};
    DezMesh* source = Mesh(points, {{0, 1, 2, 3, 4}, {0, 5, 1}});
    DezLayerElementNormal* normals = source->CreateElementNormal();
    normals->SetMappingMode(E::eByPolygonVertex);
    normals->SetReferenceMode(E::eDirect);
    for (int i = 0; i < 8; ++i)
        normals->GetDirectArray().Add(DezVector4(i, 0, 1, 0));
    DezLayerElementVertexColor* colors = source->CreateElementVertexColor();
    colors->SetMappingMode(E::eByPolygon);
    colors->SetReferenceMode(E::eDirect);
    colors->GetDirectArray().Add(DezColor(0.5, 0, 0, 1));
    colors->GetDirectArray().Add(DezColor(0.25, 0, 0, 1));
    DezLayerElementCrease* creases = source->CreateElementVertexCrease();
    creases->SetMappingMode(E::eByControlPoint);
    creases->SetReferenceMode(E::eDirect);
    for (int i = 0; i < 6; ++i)
        creases->GetDirectArray().Add(0.125 * i);
    DezMesh* mesh = converter.TriangulateMeshInternal(source);
    ASSERT_EQ(mesh->GetPolygonCount(), 4);
    const DezLayer* layer = mesh->GetLayer(0);
    const std::vector<int> corners = Corners(mesh);
    const DezLayerElementArrayTemplate<DezVector4>& n = layer->GetNormals()->GetDirectArray();
    ASSERT_EQ(n.GetCount(), static_cast<int>(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const int sourceCorner = i < 9 ? corners[i] : (corners[i] == 0 ? 5 : corners[i] == 5 ? 6 : 7);
        EXPECT_EQ(n.GetAt(static_cast<int>(i))[0], sourceCorner) << i;
    }
    const DezLayerElementArrayTemplate<DezColor>& c = layer->GetVertexColors()->GetDirectArray();
    ASSERT_EQ(c.GetCount(), 4);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(c.GetAt(t).mRed, t < 3 ? 0.5 : 0.25) << t;
    EXPECT_EQ(layer->GetVertexCrease()->GetDirectArray().GetCount(), 6);
    EXPECT_EQ(layer->GetVertexCrease()->GetDirectArray().GetAt(5), 0.625);
    EXPECT_EQ(source->GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), 8);
    EXPECT_EQ(source->GetLayer(0)->GetVertexColors()->GetDirectArray().GetCount(), 2);
}

TEST_F(GeometryConverter, EdgeSmoothingBecomesGroupsRepeatedPerTriangle)
{
    // A strip of two quads sharing one smooth edge, next to a third quad behind a hard edge.
    DezMesh* source = Mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
                            {2, 1, 0, 1}, {3, 1, 0, 1}},
                           {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}});
    source->BuildMeshEdgeArray();
    std::vector<int> values(static_cast<size_t>(source->GetMeshEdgeCount()), 0);
    bool reversed = false;
    values[static_cast<size_t>(source->GetMeshEdgeIndex(1, 5, reversed))] = 1;
    Smoothing(source, E::eByEdge, values);
    DezMesh* mesh = converter.TriangulateMeshInternal(source);
    const DezLayerElementSmoothing* smoothing = mesh->GetLayer(0)->GetSmoothing();
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetMappingMode(), E::eByPolygon);
    EXPECT_EQ(Values(smoothing->GetDirectArray()), (std::vector<int>{1, 1, 1, 1, 0, 0}));
    EXPECT_GT(mesh->GetMeshEdgeCount(), source->GetMeshEdgeCount());
}

TEST_F(GeometryConverter, SharedQuadMeshBecomesOneTriangleMesh)
{
    DezMesh* cube = Cube();
    DezNode* a = Carry(cube, "a");
    DezNode* b = Carry(cube, "b");
    DezMesh* triangles = Mesh(kCubePoints, {{0, 1, 2}});
    Carry(triangles, "c");
    EXPECT_TRUE(converter.Triangulate(scene, true, false));
    DezMesh* mesh = a->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh, cube);
    EXPECT_EQ(b->GetMesh(), mesh);
    EXPECT_EQ(a->GetNodeAttributeCount(), 1);
    EXPECT_TRUE(mesh->IsTriangleMesh());
    EXPECT_EQ(mesh->GetPolygonCount(), 12);
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezMesh::ClassId)), 2);
}

TEST_F(GeometryConverter, LegacyCutsByThePatternAndPointsCanBeDuplicated)
{
    const std::vector<DezVector4> points{{0, 0, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {1, 3, 0, 1}, {-1, 1, 0, 1}};
    DezMesh* mesh = converter.TriangulateMeshInternalLegacy(Mesh(points, {{4, 3, 2, 1, 0}}));
    EXPECT_EQ(Corners(mesh), (std::vector<int>{4, 3, 2, 2, 1, 4, 4, 1, 0}));

    DezArray<DezVector4> list;
    for (const DezVector4& p : points)
        list.Add(p);
    DezArray<int> corners;
    for (int c : {2, 0, 7, 2})
        corners.Add(c);
    DezGeometryConverter::DuplicateControlPoints(list, corners);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list[0], points[2]);
    EXPECT_EQ(list[1], points[0]);
    EXPECT_EQ(list[2], DezVector4());
    EXPECT_EQ(list[3], points[2]);
}

// The old attribute is the default of one node and a further attribute of another: both
// end with the new one only, and the old one is destroyed once (ASan sees a second time).
TEST_F(GeometryConverter, ReplacedAttributeIsDestroyedOnce)
{
    DezMesh* old = Cube();
    DezNode* a = Carry(old, "a");
    DezNode* b = Carry(Cube(), "b");
    b->AddNodeAttribute(old);
    DezMesh* replacement = Cube();
    converter.ReplaceNodeAttribute(a, replacement);
    for (DezNode* node : {a, b})
    {
        EXPECT_EQ(node->GetNodeAttribute(), replacement);
        EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    }
}

// A quad mesh no node holds stays as it is in the scene.
TEST_F(GeometryConverter, UnheldGeometryIsLeftAlone)
{
    DezMesh* loose = Cube();
    EXPECT_TRUE(converter.Triangulate(scene, true, false));
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezMesh::ClassId)), 1);
    EXPECT_EQ(loose->GetPolygonCount(), 6);
}

TEST_F(GeometryConverter, WithoutReplaceTheTrianglesComeSecondAndDefault)
{
    DezMesh* cube = Cube();
    DezNode* node = Carry(cube, "a");
    EXPECT_TRUE(converter.Triangulate(scene, false, false));
    ASSERT_EQ(node->GetNodeAttributeCount(), 2);
    EXPECT_EQ(node->GetNodeAttributeByIndex(0), cube);
    EXPECT_EQ(node->DefaultAttributeIndex.Get(), 1);
    EXPECT_TRUE(node->GetMesh()->IsTriangleMesh());
}

// Polygons are cut one by one: one without a surface is dropped alone, and the mesh
// and the scene are still triangulated.
TEST_F(GeometryConverter, PolygonsWithoutSurfaceAreDroppedAlone)
{
    const struct
    {
        std::vector<std::vector<int>> polygons;
        int triangles;
    } cases[] = {{{{0, 1}, {0, 1, 2, 3}}, 2}, {{{0, 1, 2, 8}, {4, 5, 6, 7}}, 2}, {{{0, 1, 2, -1}}, 0},
                 {{{0, -1, 2, 3}, {0, 1, 2}, {0, 1, 2, 3}}, 3}, {{{0, 1, 0, 3}, {0, 1, 2, 3}}, 2}};
    for (const auto& c : cases)
    {
        DezNode* node = Carry(Mesh(kCubePoints, c.polygons), "bad");
        DezNode* good = Carry(Cube(), "good");
        EXPECT_TRUE(converter.Triangulate(scene, true, false));
        EXPECT_TRUE(node->GetMesh()->IsTriangleMesh());
        EXPECT_EQ(node->GetMesh()->GetPolygonCount(), c.triangles);
        EXPECT_TRUE(good->GetMesh()->IsTriangleMesh());
    }
    EXPECT_EQ(converter.Triangulate(Mesh({}, {{0, 1, 2, 3}}), true, false), nullptr);
    EXPECT_EQ(converter.Triangulate(static_cast<DezNodeAttribute*>(nullptr), true, false), nullptr);
    EXPECT_FALSE(converter.Triangulate(static_cast<DezScene*>(nullptr), true, false));
}

// Six quads and a polygon running round one of them again and again: only triangles,
// two per quad, and the repeated outline once.
TEST_F(GeometryConverter, PolygonRepeatingItsCornersBecomesTriangles)
{
    std::vector<std::vector<int>> polygons = kCubeFaces;
    polygons.push_back({});
    for (int round = 0; round < 5; ++round)
        polygons.back().insert(polygons.back().end(), {0, 1, 2, 3});
    DezMesh* mesh = converter.TriangulateMeshInternal(Mesh(kCubePoints, polygons));
    EXPECT_TRUE(mesh->IsTriangleMesh());
    EXPECT_EQ(mesh->GetPolygonCount(), 14);
}

// A mesh without an edge array gets none; one with it gets one that also holds the diagonals.
TEST_F(GeometryConverter, EdgeArrayOnlyWhereTheSourceHadOne)
{
    for (bool edges : {false, true})
    {
        DezMesh* source = Cube();
        if (edges)
            source->BuildMeshEdgeArray();
        DezMesh* mesh = converter.TriangulateMeshInternal(source);
        EXPECT_EQ(mesh->GetMeshEdgeCount(), edges ? 18 : 0) << edges;
    }
}

// The normals of a blend-shape target given per corner are laid out per triangle corner.
TEST_F(GeometryConverter, TargetShapeNormalsFollowTheTriangleCorners)
{
    DezMesh* cube = Cube();
    const DezLayerElementNormal* normals = CornerNormals(Target(cube, 8), 24);
    DezMesh* mesh = converter.TriangulateMeshInternal(cube);
    ASSERT_EQ(mesh->GetShapeCount(0, 0), 1);
    const DezShape* shape = mesh->GetShape(0, 0, 0);
    ASSERT_NE(shape, nullptr);
    const DezLayerElementNormal* laid = shape->GetLayer(0)->GetNormals();
    ASSERT_EQ(laid->GetDirectArray().GetCount(), 36);
    // Each triangle corner carries the normal of the quad corner holding its control point.
    const std::vector<int> corners = Corners(mesh);
    for (int t = 0; t < 12; ++t)
        for (int k = 0; k < 3; ++k)
        {
            const std::vector<int>& face = kCubeFaces[static_cast<size_t>(t / 2)];
            const int at = static_cast<int>(std::find(face.begin(), face.end(), corners[3 * t + k]) - face.begin());
            EXPECT_EQ(laid->GetDirectArray().GetAt(3 * t + k)[0], 4 * (t / 2) + at) << t << " " << k;
        }
    // The source's target keeps its own layout.
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 24);
}

// Resizing and updating polygon by polygon, on quads and pentagons cut by the fixed
// pattern: corners and polygons take their source values in every reference mode, and
// elements by edge are left as they were.
TEST_F(GeometryConverter, PolygonByPolygonLayerRepair)
{
    const std::vector<DezVector4> points{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1},
                                         {1, 1, 0, 1}, {0, 1, 0, 1}, {1, 2, 0, 1}, {0, 2, 0, 1}};
    const std::vector<std::vector<int>> polygons{{0, 1, 4, 5}, {1, 2, 3, 4, 6}, {5, 4, 6, 7}};
    DezMesh* source = Mesh(points, polygons);
    DezLayerElementNormal* normals = source->CreateElementNormal();
    normals->SetMappingMode(E::eByPolygonVertex);
    DezLayerElementUV* uvs = source->CreateElementUV("map");
    uvs->SetMappingMode(E::eByPolygonVertex);
    uvs->SetReferenceMode(E::eIndexToDirect);
    for (int i = 0; i < 13; ++i)
    {
        normals->GetDirectArray().Add(DezVector4(i, 0, 0));
        uvs->GetDirectArray().Add(DezVector2(i, i));
        uvs->GetIndexArray().Add(12 - i);
    }
    DezLayerElementMaterial* materials = source->CreateElementMaterial();
    materials->SetMappingMode(E::eByPolygon);
    materials->SetReferenceMode(E::eIndexToDirect);
    for (int m : {7, 8, 9})
        materials->GetIndexArray().Add(m);
    source->BuildMeshEdgeArray();
    const int edgeCount = source->GetMeshEdgeCount();
    DezLayerElementSmoothing* smoothing = Smoothing(source, E::eByEdge, std::vector<int>(static_cast<size_t>(edgeCount), 1));

    for (bool lookup : {false, true})
    {
        DezMesh* mesh = DezMesh::Create(scene, "copy");
        mesh->Copy(*source);
        converter.ResizePolygon(mesh, 21, 7, true);
        const DezLayer* layer = mesh->GetLayer(0);
        EXPECT_EQ(layer->GetNormals()->GetDirectArray().GetCount(), 21);
        EXPECT_EQ(layer->GetUVs()->GetIndexArray().GetCount(), 21);
        EXPECT_EQ(layer->GetUVs()->GetDirectArray().GetCount(), 13);
        EXPECT_EQ(layer->GetMaterials()->GetIndexArray().GetCount(), 7);
        EXPECT_EQ(layer->GetSmoothing()->GetDirectArray().GetCount(), edgeCount);
        int corner = 0, polygon = 0;
        std::vector<int> expected; // source corner of every new corner
        for (int p = 0; p < 3; ++p)
        {
            const int n = source->GetPolygonSize(p), start = source->GetPolygonVertexIndex(p);
            std::vector<int> pattern(static_cast<size_t>(3 * n - 6));
            DezGeometryConverter::DezTriangulation(pattern.data(), n);
            for (int j : pattern)
                expected.push_back(start + j);
            if (lookup)
            {
                std::vector<int> triangles;
                for (int j : pattern)
                    triangles.push_back(source->GetPolygonVertex(p, j));
                converter.UpdatePolygon(mesh, source, p, triangles.data(), corner, polygon, n - 2);
                corner += 3 * (n - 2);
                polygon += n - 2;
            }
            else
                converter.UpdatePolygon(mesh, source, p, pattern.data(), corner, polygon);
        }
        EXPECT_EQ(corner, 21);
        EXPECT_EQ(polygon, 7);
        for (int i = 0; i < 21; ++i)
        {
            EXPECT_EQ(layer->GetNormals()->GetDirectArray().GetAt(i)[0], expected[static_cast<size_t>(i)]) << i;
            EXPECT_EQ(layer->GetUVs()->GetIndexArray().GetAt(i), 12 - expected[static_cast<size_t>(i)]) << i;
        }
        EXPECT_EQ(Values(layer->GetMaterials()->GetIndexArray()), (std::vector<int>{7, 7, 8, 8, 8, 9, 9})) << lookup;
        EXPECT_EQ(Values(layer->GetSmoothing()->GetDirectArray()), Values(smoothing->GetDirectArray())) << lookup;
    }
}

TEST_F(GeometryConverter, EdgeSmoothingFromNormals)
{
    DezMesh* cube = Cube();
    cube->GenerateNormals(true, false, false);
    ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(cube));
    const DezLayerElementSmoothing* smoothing = cube->GetLayer(0)->GetSmoothing();
    EXPECT_EQ(smoothing->GetMappingMode(), E::eByEdge);
    EXPECT_EQ(Values(smoothing->GetDirectArray()), std::vector<int>(12, 0));

    DezMesh* round = Cube();
    round->GenerateNormals(true, true, false);
    ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(round));
    EXPECT_EQ(Values(round->GetLayer(0)->GetSmoothing()->GetDirectArray()), std::vector<int>(12, 1));

    // Two quads with equal normals on the shared edge: it alone is smooth; a third polygon on it makes it hard.
    for (bool third : {false, true})
    {
        std::vector<std::vector<int>> faces{{0, 1, 2, 3}, {1, 4, 5, 2}};
        if (third)
            faces.push_back({1, 2, 6});
        DezMesh* strip = Mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1},
                               {1, 0, 1, 1}},
                              faces);
        DezLayerElementNormal* normals = strip->CreateElementNormal();
        normals->SetMappingMode(E::eByPolygonVertex);
        for (int i = 0; i < strip->GetPolygonVertexCount(); ++i)
            normals->GetDirectArray().Add(DezVector4(0, 0, 1));
        ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(strip));
        const std::vector<int> values = Values(strip->GetLayer(0)->GetSmoothing()->GetDirectArray());
        bool reversed = false;
        const int shared = strip->GetMeshEdgeIndex(1, 2, reversed);
        for (int e = 0; e < static_cast<int>(values.size()); ++e)
            EXPECT_EQ(values[static_cast<size_t>(e)], e == shared && !third ? 1 : 0) << e << third;
    }
    // Index-mode normals and a mesh without normals are refused.
    DezMesh* none = Cube();
    EXPECT_FALSE(converter.ComputeEdgeSmoothingFromNormals(none));
    EXPECT_FALSE(converter.ComputeEdgeSmoothingFromNormals(nullptr));
}

TEST_F(GeometryConverter, EdgeSmoothingFromGroups)
{
    // Words on the two quads of a strip: a common bit makes the shared edge smooth.
    const struct
    {
        int left, right, shared;
    } cases[] = {{1, 3, 1}, {1, 2, 0}, {0, 0, 0}, {4, 4, 1}};
    for (const auto& c : cases)
    {
        DezMesh* strip = Mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}},
                              {{0, 1, 2, 3}, {1, 4, 5, 2}});
        Smoothing(strip, E::eByPolygon, {c.left, c.right});
        ASSERT_TRUE(converter.ComputeEdgeSmoothingFromPolygonSmoothing(strip, 0));
        const DezLayerElementSmoothing* smoothing = strip->GetLayer(0)->GetSmoothing();
        EXPECT_EQ(smoothing->GetMappingMode(), E::eByEdge);
        bool reversed = false;
        EXPECT_EQ(smoothing->GetDirectArray().GetAt(strip->GetMeshEdgeIndex(1, 2, reversed)), c.shared);
        // A border edge is smooth when its polygon has any group.
        EXPECT_EQ(smoothing->GetDirectArray().GetAt(strip->GetMeshEdgeIndex(0, 1, reversed)), c.left != 0 ? 1 : 0);
    }
    DezMesh* cube = Cube();
    EXPECT_FALSE(converter.ComputeEdgeSmoothingFromPolygonSmoothing(cube, 0));
}

TEST_F(GeometryConverter, GroupsFromEdgeSmoothing)
{
    // A row of four quads; edges between quads 0-1 and 2-3 smooth, 1-2 hard. Quad 4 stands alone.
    DezMesh* mesh = Mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}, {0, 1, 0, 1},
                          {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 1, 0, 1}, {4, 1, 0, 1}, {9, 9, 0, 1}, {9, 8, 0, 1},
                          {8, 8, 0, 1}},
                         {{0, 1, 6, 5}, {1, 2, 7, 6}, {2, 3, 8, 7}, {3, 4, 9, 8}, {10, 11, 12}});
    mesh->BuildMeshEdgeArray();
    std::vector<int> values(static_cast<size_t>(mesh->GetMeshEdgeCount()), 0);
    bool reversed = false;
    values[static_cast<size_t>(mesh->GetMeshEdgeIndex(1, 6, reversed))] = 1;
    values[static_cast<size_t>(mesh->GetMeshEdgeIndex(3, 8, reversed))] = 1;
    Smoothing(mesh, E::eByEdge, values);
    ASSERT_TRUE(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0));
    const DezLayerElementSmoothing* smoothing = mesh->GetLayer(0)->GetSmoothing();
    EXPECT_EQ(smoothing->GetMappingMode(), E::eByPolygon);
    // The second region touches the first across a hard edge: it takes the next bit.
    EXPECT_EQ(Values(smoothing->GetDirectArray()), (std::vector<int>{1, 1, 2, 2, 0}));
    // Back to edges: the same smooth edges.
    ASSERT_TRUE(converter.ComputeEdgeSmoothingFromPolygonSmoothing(mesh, 0));
    std::vector<int> back = Values(smoothing->GetDirectArray());
    for (size_t e = 0; e < values.size(); ++e)
        if (values[e] == 1)
        {
            EXPECT_EQ(back[e], 1) << e;
        }
    EXPECT_EQ(back[static_cast<size_t>(mesh->GetMeshEdgeIndex(2, 7, reversed))], 0);
}

// A grid of quads with random hard edges: polygons across a smooth edge share a group
// bit. (A hard edge between two polygons that smooth paths also join cannot always be
// kept by groups, so hard edges are not checked here.)
TEST_F(GeometryConverter, GroupsFromRandomEdgeSmoothingFollowTheEdges)
{
    const int side = 12, row = side + 1;
    std::vector<DezVector4> points;
    for (int y = 0; y < row; ++y)
        for (int x = 0; x < row; ++x)
            points.emplace_back(x, y, 0, 1);
    std::vector<std::vector<int>> quads;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            quads.push_back({y * row + x, y * row + x + 1, (y + 1) * row + x + 1, (y + 1) * row + x});
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u})
    {
        DezMesh* mesh = Mesh(points, quads);
        mesh->BuildMeshEdgeArray();
        std::mt19937 random(seed);
        std::vector<int> values(static_cast<size_t>(mesh->GetMeshEdgeCount()));
        for (int& v : values)
            v = random() % 4 != 0 ? 1 : 0;
        Smoothing(mesh, E::eByEdge, values);
        ASSERT_TRUE(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0)) << seed;
        const std::vector<int> groups = Values(mesh->GetLayer(0)->GetSmoothing()->GetDirectArray());
        ASSERT_EQ(groups.size(), quads.size());
        // The two polygons of each inner edge, found by their shared points.
        bool reversed = false;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const int p = y * side + x;
                const int a = y * row + x;
                for (const auto& [q, start, end] : {std::tuple<int, int, int>{p + 1, a + 1, a + row + 1},
                                                    std::tuple<int, int, int>{p + side, a + row, a + row + 1}})
                {
                    if ((q == p + 1 && x + 1 == side) || (q == p + side && y + 1 == side))
                        continue;
                    const int edge = mesh->GetMeshEdgeIndex(start, end, reversed);
                    ASSERT_GE(edge, 0);
                    if (values[static_cast<size_t>(edge)] != 0)
                    {
                        EXPECT_NE(groups[static_cast<size_t>(p)] & groups[static_cast<size_t>(q)], 0)
                            << seed << " " << p << " " << q;
                    }
                }
            }
    }
}

// Blend-shape weights travel to the new mesh: the static one also without any stack,
// the curves of each layer as copies with their keys; the old animation is destroyed.
TEST_F(GeometryConverter, BlendShapeAnimationFollowsTheNewMesh)
{
    for (bool animated : {false, true})
    {
        DezMesh* cube = Cube();
        DezBlendShape* blendShape = DezBlendShape::Create(scene, "blend");
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "channel");
        blendShape->AddBlendShapeChannel(channel);
        channel->AddTargetShape(DezShape::Create(scene, "target"));
        cube->AddDeformer(blendShape);
        channel->DeformPercent.Set(40.0);
        DezNode* node = Carry(cube, "a");
        std::vector<DezAnimLayer*> layers;
        if (animated)
        {
            DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
            for (const char* name : {"base", "over"})
            {
                layers.push_back(DezAnimLayer::Create(scene, name));
                stack->AddMember(layers.back());
                DezAnimCurve* curve = cube->GetShapeChannel(0, 0, layers.back(), true);
                ASSERT_NE(curve, nullptr);
                curve->KeyAdd(DezTime(0));
                curve->KeyAdd(DezTime(1000));
            }
        }
        EXPECT_TRUE(converter.Triangulate(scene, true, false));
        DezMesh* mesh = node->GetMesh();
        ASSERT_NE(mesh, cube);
        ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eBlendShape), 1);
        EXPECT_EQ(mesh->GetDefaultShape(0, 0), 40.0) << animated;
        for (DezAnimLayer* layer : layers)
        {
            DezAnimCurve* copy = mesh->GetShapeChannel(0, 0, layer, false);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->KeyGetCount(), 2);
        }
        EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezBlendShape::ClassId)), 1);
        node->SetNodeAttribute(nullptr);
        mesh->Destroy();
    }
}

} // namespace

// The edge look-up by point pair answers as a hash map keyed by the ordered pair would
// (the first edge wins a pair given twice, in either direction): pairs of a hub point,
// repeated and reversed pairs, and pairs naming a point outside the mesh.
TEST(PointPairIndex, AnswersAsAMapOfTheFirstEdgeOfEachPair)
{
    constexpr int points = 6;
    std::vector<std::pair<int, int>> pairs{{0, 1}, {1, 2}, {2, 0}, {1, 0}, {0, 3}, {0, 4}, {5, 0}, {0, 5},
                                           {-1, 2}, {2, -1}, {3, 7}, {7, 3}, {-1, -1}, {4, 4}, {3, 0}};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> point(-1, points);
    for (int i = 0; i < 200; ++i)
        pairs.emplace_back(point(random), point(random));
    std::unordered_map<uint64_t, int> expected;
    for (size_t e = 0; e < pairs.size(); ++e)
        expected.emplace(geometryconversion::PairKey(std::min(pairs[e].first, pairs[e].second),
                                                     std::max(pairs[e].first, pairs[e].second)),
                         static_cast<int>(e));
    const geometryconversion::DezPointPairIndex index(points, static_cast<int>(pairs.size()), [&](int e, int& a, int& b) {
        a = pairs[static_cast<size_t>(e)].first;
        b = pairs[static_cast<size_t>(e)].second;
    });
    for (int a = -2; a <= points + 1; ++a)
        for (int b = -2; b <= points + 1; ++b)
        {
            const auto found = expected.find(geometryconversion::PairKey(std::min(a, b), std::max(a, b)));
            EXPECT_EQ(index.Find(a, b), found == expected.end() ? -1 : found->second) << a << "-" << b;
        }
}
