// Mesh normals and tangent frames: face and smoothed normals, their layout, the
// per-corner look-ups, conforming normals and tangent generation.
#include "diviva/geometry/dezmesh.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/tests/meshfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace diviva;
using namespace diviva::testing;
using E = DezLayerElement;

namespace
{

using Normals = MeshTest;

// Compares all four components, w included. For tangents this matters, because w carries the
// handedness sign and a frame with the wrong sign would otherwise pass. The tolerance absorbs
// rounding in values such as 1/sqrt(3).
void ExpectNear(const DezVector4& actual, const DezVector4& expected, const char* what)
{
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-9) << what << " component " << k;
}

// Corner i sits on point i and the corners run counter-clockwise seen from +z, so the default face
// normal is (0, 0, 1). Several tests rely on this identity order for the by-control-point layout,
// so reordering the corners here would change what they check.
DezMesh* UnitQuad(DezManager* manager)
{
    DezMesh* quad = DezMesh::Create(manager, "quad");
    SetPoints(quad, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}});
    AddPolygons(quad, {{0, 1, 2, 3}});
    return quad;
}

// The outward normal of each cube face, in polygon order.
const DezVector4 kFaces[6] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {0, -1, 0, 1}, {1, 0, 0, 1}, {-1, 0, 0, 1}};

} // namespace

// The third argument of GenerateNormals chooses which winding counts as front, so the same quad
// yields +z when it is false and -z when it is true. A new quad is built for each pass, so normals
// from the first cannot affect the second.
TEST_F(Normals, QuadFacesByWinding)
{
    for (bool clockwise : {false, true})
    {
        DezMesh* quad = UnitQuad(manager);
        ASSERT_TRUE(quad->GenerateNormals(false, false, clockwise));
        DezLayerElementNormal* normals = quad->GetElementNormal();
        // Four corners on four points, corner i on point i: stored by control point.
        EXPECT_EQ(normals->GetMappingMode(), E::eByControlPoint);
        for (int i = 0; i < 4; ++i)
            ExpectNear(normals->GetDirectArray().GetAt(i), DezVector4(0, 0, clockwise ? -1 : 1, 1), "corner");
    }
    // Two quads sharing points 1 and 2 have eight corners on six points. The counts differ, so
    // normals can no longer be stored one per point and the element holds one per corner instead.
    DezMesh* pair = UnitQuad(manager);
    SetPoints(pair, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}});
    AddPolygons(pair, {{1, 4, 5, 2}});
    ASSERT_TRUE(pair->GenerateNormals());
    EXPECT_EQ(pair->GetElementNormal()->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(pair->GetElementNormal()->GetDirectArray().GetCount(), 8);
}

TEST_F(Normals, LayoutByControlPointOnlyForIdentityCorners)
{
    // Three corners on three points, but corner 0 uses point 1.
    DezMesh* triangle = DezMesh::Create(manager, "triangle");
    SetPoints(triangle, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    AddPolygons(triangle, {{1, 2, 0}});
    ASSERT_TRUE(triangle->GenerateNormals());
    EXPECT_EQ(triangle->GetElementNormal()->GetMappingMode(), E::eByPolygonVertex);
    // Corner 2 uses point 0, so the look-up has to go by polygon and corner. The order 1, 2, 0 is
    // only a rotation of 0, 1, 2, which keeps the winding and therefore the +z normal.
    DezVector4 normal;
    ASSERT_TRUE(triangle->GetPolygonVertexNormal(0, 2, normal));
    ExpectNear(normal, DezVector4(0, 0, 1, 1), "corner");
}

TEST_F(Normals, CornerOutsideTheControlPointsGivesNoNormals)
{
    DezMesh* quad = UnitQuad(manager);
    // The quad has four points, so index 9 refers to none of them. Generation must fail without
    // leaving a partly filled normal element behind, hence the count checks after both ways of
    // generating.
    quad->mPolygonVertices[2] = 9;
    EXPECT_FALSE(quad->GenerateNormals());
    EXPECT_EQ(quad->GetElementNormalCount(), 0);
    quad->GenerateNormalsByCtrlPoint(false);
    EXPECT_EQ(quad->GetElementNormalCount(), 0);
    // A mesh with neither points nor polygons also reports failure instead of succeeding with an
    // empty element.
    DezMesh* bare = DezMesh::Create(manager, "bare");
    EXPECT_FALSE(bare->GenerateNormals());
}

TEST_F(Normals, CubeSmoothingByPolygon)
{
    // Where three perpendicular cube faces meet, their unit normals sum to a vector such as (1, 1,
    // 1), whose length is sqrt(3). Scaling the point by this factor gives the smoothed normal,
    // which holds only while the fixture's cube has its points at plus or minus 1 on each axis.
    const double third = 1.0 / std::sqrt(3.0);
    // A value of 1 puts all six faces in one smoothing group, so each corner gets the averaged
    // normal. A value of 0 puts them in none, so each corner keeps its own face's normal.
    for (int value : {1, 0})
    {
        DezMesh* cube = Cube(manager);
        DezLayerElementSmoothing* smoothing = cube->CreateElementSmoothing();
        smoothing->SetMappingMode(E::eByPolygon);
        for (int p = 0; p < 6; ++p)
            smoothing->GetDirectArray().Add(value);
        ASSERT_TRUE(cube->GenerateNormals());
        DezLayerElementNormal* normals = cube->GetElementNormal();
        ASSERT_EQ(normals->GetDirectArray().GetCount(), 24);
        for (int p = 0; p < 6; ++p)
            for (int k = 0; k < 4; ++k)
            {
                // Each face has four corners, so corner k of polygon p is entry 4 * p + k; polygon
                // 2, corner 1 is entry 9.
                const DezVector4 normal = normals->GetDirectArray().GetAt(4 * p + k);
                const DezVector4 point = cube->GetControlPointAt(cube->GetPolygonVertex(p, k));
                const DezVector4 expected = value ? DezVector4(point[0] * third, point[1] * third, point[2] * third, 1)
                                                  : kFaces[p];
                ExpectNear(normal, expected, value ? "smooth" : "hard");
            }
    }
}

TEST_F(Normals, CubeSmoothingByOneEdge)
{
    DezMesh* cube = Cube(manager);
    // Smoothing is given per edge here, so the edge array is built before the twelve values that
    // are indexed by it.
    cube->BuildMeshEdgeArray();
    DezLayerElementSmoothing* smoothing = cube->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByEdge);
    for (int e = 0; e < 12; ++e)
        smoothing->GetDirectArray().Add(e == 1 ? 1 : 0); // edge (1, 3): faces +z and +x
    ASSERT_TRUE(cube->GenerateNormals());
    DezLayerElementArrayTemplate<DezVector4>& normals = cube->GetElementNormal()->GetDirectArray();
    const double third = 1.0 / std::sqrt(3.0);
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 4; ++k)
        {
            const int c = cube->GetPolygonVertex(p, k);
            // Only the +z and +x faces (polygons 0 and 4) are smoothed, and only at the two ends
            // of the edge. The expected value there is the whole point scaled by 1/sqrt(3), so it
            // has a y part as well and is not just the mean of +z and +x. The third face at each
            // end keeps its hard normal.
            const bool smooth = (p == 0 || p == 4) && (c == 1 || c == 3);
            const DezVector4 point = cube->GetControlPointAt(c);
            const DezVector4 expected =
                smooth ? DezVector4(point[0] * third, point[1] * third, point[2] * third, 1) : kFaces[p];
            ExpectNear(normals.GetAt(4 * p + k), expected, smooth ? "smooth" : "hard");
        }
}

TEST_F(Normals, ExistingNormalsStayAndCornerLookUps)
{
    DezMesh* quad = UnitQuad(manager);
    quad->InitNormals(0);
    // A value that generation could not produce for this quad, so finding it afterwards proves
    // that nothing was rewritten. Without the overwrite flag the call still returns true, since
    // normals are present.
    quad->GetElementNormal()->GetDirectArray().SetAt(0, DezVector4(5, 5, 5));
    EXPECT_TRUE(quad->GenerateNormals());
    EXPECT_EQ(quad->GetElementNormal()->GetDirectArray().GetAt(0), DezVector4(5, 5, 5));
    EXPECT_TRUE(quad->GenerateNormals(true, true));
    ExpectNear(quad->GetElementNormal()->GetDirectArray().GetAt(0), DezVector4(0, 0, 1, 1), "by point");
    EXPECT_TRUE(quad->CheckIfVertexNormalsCCW());
    DezArray<DezVector4> corners;
    ASSERT_TRUE(quad->GetPolygonVertexNormals(corners));
    EXPECT_EQ(corners.GetCount(), 4);
    DezVector4 normal;
    // Valid corners are 0 to 3 and the only polygon is 0, so these two calls step just past each
    // limit.
    EXPECT_FALSE(quad->GetPolygonVertexNormal(0, 4, normal));
    EXPECT_FALSE(quad->GetPolygonVertexNormal(1, 0, normal));
}

TEST_F(Normals, ConformNormalsToAReference)
{
    DezMesh* cube = Cube(manager);
    cube->GenerateNormals();
    DezMesh* reference = Cube(manager);
    DezLayerElementSmoothing* smoothing = reference->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByPolygon);
    for (int p = 0; p < 6; ++p)
        smoothing->GetDirectArray().Add(1);
    reference->GenerateNormals();
    // Where the reference shares a normal, so does the conformed mesh.
    ASSERT_TRUE(cube->ConformNormalsTo(reference));
    DezLayerElementArrayTemplate<DezVector4>& normals = cube->GetElementNormal()->GetDirectArray();
    for (int v = 0; v < 24; ++v)
        ExpectNear(normals.GetAt(v), reference->GetElementNormal()->GetDirectArray().GetAt(v), "conformed");

    // Swapping two corners keeps every count equal but puts different points under polygon 0's
    // corners, so the meshes no longer match corner for corner and conforming is refused.
    DezMesh* reordered = Cube(manager);
    std::swap(reordered->mPolygonVertices[0], reordered->mPolygonVertices[1]);
    reordered->GenerateNormals();
    EXPECT_FALSE(cube->ConformNormalsTo(reordered));
    EXPECT_FALSE(cube->ConformNormalsTo(nullptr));
}

// ---- Tangents

namespace
{

// Builds a right triangle in the xy plane with a UV set named "map", the name the tests look up.
// Entry i of uvs belongs to corner i, so callers must pass three.
DezMesh* UVTriangle(DezManager* manager, std::initializer_list<DezVector2> uvs)
{
    DezMesh* triangle = DezMesh::Create(manager, "triangle");
    SetPoints(triangle, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    AddPolygons(triangle, {{0, 1, 2}});
    DezLayerElementUV* set = triangle->CreateElementUV("map");
    set->SetMappingMode(E::eByPolygonVertex);
    for (const DezVector2& uv : uvs)
        set->GetDirectArray().Add(uv);
    return triangle;
}

} // namespace

TEST_F(Normals, TangentFramesOfATriangle)
{
    struct Case
    {
        std::initializer_list<DezVector2> uvs;
        DezVector4 tangent;
    };
    // In the first case u grows along +x and v along +y, giving tangent +x with w = 1. Negating u
    // turns the tangent to -x and w to -1. The binormal is +y in both: normal cross tangent is (0,
    // -1, 0) in the mirrored case, and multiplying by w = -1 turns it back.
    for (const Case& c : {Case{{{0, 0}, {1, 0}, {0, 1}}, {1, 0, 0, 1}}, Case{{{0, 0}, {-1, 0}, {0, 1}}, {-1, 0, 0, -1}}})
    {
        DezMesh* triangle = UVTriangle(manager, c.uvs);
        // Tangent frames are built on the normals, so without them the call fails and adds no
        // tangent element.
        EXPECT_FALSE(triangle->GenerateTangentsData("map"));
        EXPECT_EQ(triangle->GetElementTangentCount(), 0);
        triangle->GenerateNormals();
        ASSERT_TRUE(triangle->GenerateTangentsData("map"));
        DezLayerElementTangent* tangents = triangle->GetElementTangent();
        DezLayerElementBinormal* binormals = triangle->GetElementBinormal();
        EXPECT_STREQ(tangents->GetName(), "map");
        for (int v = 0; v < 3; ++v)
        {
            ExpectNear(tangents->GetDirectArray().GetAt(v), c.tangent, "tangent");
            const DezVector4 binormal = binormals->GetDirectArray().GetAt(v);
            EXPECT_NEAR(binormal[0], 0, 1e-9);
            EXPECT_NEAR(binormal[1], 1, 1e-9);
            EXPECT_NEAR(binormal[2], 0, 1e-9);
        }
    }
}

TEST_F(Normals, TangentsRespectTheTargetLayerAndIdentityLayout)
{
    DezMesh* triangle = UVTriangle(manager, {{0, 0}, {1, 0}, {0, 1}});
    triangle->GenerateNormals();
    // A tangent element in another layer does not stop generation for this one.
    triangle->InitTangents(3, 3, "other");
    ASSERT_EQ(triangle->GetLayerCount(), 2);
    ASSERT_TRUE(triangle->GenerateTangentsData(triangle->GetElementUV("map"), 0, false));
    ASSERT_NE(triangle->GetLayer(0)->GetTangents(), nullptr);
    ExpectNear(triangle->GetLayer(0)->GetTangents()->GetDirectArray().GetAt(0), DezVector4(1, 0, 0, 1), "tangent");
    EXPECT_EQ(triangle->GetLayer(0)->GetTangents()->GetMappingMode(), E::eByControlPoint);
    // Now that layer 0 has one, nothing changes without overwriting.
    triangle->GetLayer(0)->GetTangents()->GetDirectArray().SetAt(0, DezVector4());
    // The call succeeds but leaves the marker value written above in place.
    EXPECT_TRUE(triangle->GenerateTangentsData(triangle->GetElementUV("map"), 0, false));
    EXPECT_EQ(triangle->GetLayer(0)->GetTangents()->GetDirectArray().GetAt(0), DezVector4());

    // Equal counts but other corners: stored by polygon vertex.
    DezMesh* turned = UVTriangle(manager, {{0, 0}, {1, 0}, {0, 1}});
    turned->mPolygonVertices[0] = 1;
    turned->mPolygonVertices[1] = 2;
    turned->mPolygonVertices[2] = 0;
    turned->GenerateNormals();
    ASSERT_TRUE(turned->GenerateTangentsDataForAllUVSets());
    EXPECT_EQ(turned->GetElementTangent()->GetMappingMode(), E::eByPolygonVertex);
    // A UV set in a layer beyond the last: the frames go to a new layer.
    DezMesh* layered = UVTriangle(manager, {{0, 0}, {1, 0}, {0, 1}});
    layered->GenerateNormals();
    // Layer 2 is asked for while only layer 0 exists. The frames land in the next free layer, 1,
    // and no empty layer is added to reach index 2.
    ASSERT_TRUE(layered->GenerateTangentsData(layered->GetElementUV("map"), 2, false));
    EXPECT_EQ(layered->GetLayerCount(), 2);
    EXPECT_STREQ(layered->GetLayer(1)->GetTangents()->GetName(), "map");
    EXPECT_FALSE(layered->GenerateTangentsData(5));
    EXPECT_FALSE(layered->GenerateTangentsData("none"));
}

TEST_F(Normals, QuadFansAndHandednessGroups)
{
    // Two quads sharing the edge (1, 2); the second is mirrored in u.
    DezMesh* mesh = DezMesh::Create(manager, "quads");
    SetPoints(mesh, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}});
    AddPolygons(mesh, {{0, 1, 2, 3}, {1, 4, 5, 2}});
    DezLayerElementUV* set = mesh->CreateElementUV("map");
    set->SetMappingMode(E::eByPolygonVertex);
    set->SetReferenceMode(E::eIndexToDirect);
    // Six UVs serve eight corners. In the second quad, point 1 at x = 1 has u = 1 and point 4 at x
    // = 2 has u = 0, so u falls as x rises and the tangent becomes -x with w = -1.
    for (const DezVector2& uv : {DezVector2(0, 0), DezVector2(1, 0), DezVector2(1, 1), DezVector2(0, 1),
                                 DezVector2(0, 0), DezVector2(0, 1)})
        set->GetDirectArray().Add(uv);
    // The shared corners keep their UV index (1 and 2) in both quads.
    for (int index : {0, 1, 2, 3, 1, 4, 5, 2})
        set->GetIndexArray().Add(index);
    mesh->GenerateNormals();
    for (bool ignoreFlip : {false, true})
    {
        // Overwriting is on because the second pass finds the first pass's tangents and would
        // otherwise keep them.
        ASSERT_TRUE(mesh->GenerateTangentsData("map", true, ignoreFlip));
        DezLayerElementArrayTemplate<DezVector4>& tangents = mesh->GetElementTangent()->GetDirectArray();
        ExpectNear(tangents.GetAt(0), DezVector4(1, 0, 0, 1), "first quad");
        // Corner 3 belongs only to the second triangle of the quad's fan, so this fails if just
        // the first triangle gets a frame.
        ExpectNear(tangents.GetAt(3), DezVector4(1, 0, 0, 1), "fan corner 3");
        ExpectNear(tangents.GetAt(5), DezVector4(-1, 0, 0, -1), "second quad");
        // Corner 1 (point 1) and corner 4 (point 1): same normal and UV index,
        // opposite handedness: separate frames unless the flip is ignored.
        const DezVector4 shared = tangents.GetAt(1);
        // With the flip ignored, the two corners form one group and must share a frame. Only their
        // equality is checked, as their own tangents, +x and -x, point in opposite directions.
        if (ignoreFlip)
            EXPECT_EQ(shared, tangents.GetAt(4));
        else
        {
            ExpectNear(shared, DezVector4(1, 0, 0, 1), "corner 1");
            ExpectNear(tangents.GetAt(4), DezVector4(-1, 0, 0, -1), "corner 4");
        }
    }
}
