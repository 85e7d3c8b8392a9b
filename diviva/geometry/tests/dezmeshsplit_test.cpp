// Mesh point splitting and merging on the cube, with normals, UVs and target shapes.
#include "diviva/geometry/dezmesh.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/tests/deformerrecords.h"
#include "diviva/geometry/tests/meshfixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace diviva;
using namespace diviva::testing;
using E = DezLayerElement;

namespace
{

using SplitMerge = DeformerRecords;

} // namespace

TEST_F(SplitMerge, SplitCubeGivesEveryCornerItsPointAndMergesBack)
{
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    cube->GenerateNormals();
    DezLayerElementUV* uvs = cube->CreateElementUV("map");
    uvs->SetMappingMode(E::eByControlPoint);
    for (int i = 0; i < 8; ++i)
        uvs->GetDirectArray().Add(DezVector2(i, 0));
    DezLayerElementSmoothing* smoothing = cube->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByEdge);
    // A blend-shape target of the cube's 8 points, moved up by 10.
    cube->AddDeformer(BlendShape({1}));
    DezGeometryBase* target = cube->GetShape(0);
    for (int i = 0; i < 8; ++i)
        target->SetControlPointAt(cube->GetControlPointAt(i) + DezVector4(0, 0, 10, 0), i);
    std::vector<int> firstCorner(8, -1);
    for (int v = 23; v >= 0; --v)
        firstCorner[size_t(cube->mPolygonVertices[v])] = v;
    const std::vector<int> before(cube->mPolygonVertices.GetArray(), cube->mPolygonVertices.GetArray() + 24);

    ASSERT_TRUE(cube->SplitPoints());
    EXPECT_EQ(cube->GetControlPointsCount(), 24);
    std::set<int> used(cube->mPolygonVertices.GetArray(), cube->mPolygonVertices.GetArray() + 24);
    EXPECT_EQ(used.size(), 24u);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(cube->mPolygonVertices[firstCorner[size_t(c)]], c) << c;
    for (int v = 0; v < 24; ++v)
    {
        const int c = cube->mPolygonVertices[v];
        EXPECT_EQ(cube->GetControlPointAt(c), cube->GetControlPointAt(before[size_t(v)])) << v;
        EXPECT_EQ(uvs->GetDirectArray().GetAt(c), DezVector2(before[size_t(v)], 0)) << v;
        EXPECT_EQ(target->GetControlPointAt(c), cube->GetControlPointAt(c) + DezVector4(0, 0, 10, 0)) << v;
    }
    EXPECT_EQ(cube->GetMeshEdgeCount(), 24);
    EXPECT_EQ(cube->GetElementSmoothingCount(), 0);
    EXPECT_EQ(cube->GetElementNormal()->GetMappingMode(), E::eByControlPoint);
    EXPECT_EQ(uvs->GetMappingMode(), E::eByControlPoint);
    EXPECT_EQ(uvs->GetReferenceMode(), E::eDirect);
    EXPECT_EQ(target->GetControlPointsCount(), 24);

    DezArray<int> merge;
    ASSERT_TRUE(cube->BuildMergeList(merge));
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(merge[c], c);
    for (int v = 0; v < 24; ++v)
        EXPECT_EQ(merge[cube->mPolygonVertices[v]], before[size_t(v)]) << v;

    cube->MergePointsForPolygonVerteNormals(merge);
    EXPECT_EQ(cube->GetControlPointsCount(), 8);
    EXPECT_EQ(cube->GetElementNormal()->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(cube->GetMeshEdgeCount(), 12);
    // The target keeps the entries of the surviving points.
    ASSERT_EQ(target->GetControlPointsCount(), 8);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(target->GetControlPointAt(c), cube->GetControlPointAt(c) + DezVector4(0, 0, 10, 0)) << c;
}

TEST_F(SplitMerge, MergeListAndRefusals)
{
    DezMesh* apart = TrianglePair(manager);
    DezArray<int> merge;
    EXPECT_FALSE(apart->BuildMergeList(merge));
    ASSERT_EQ(merge.GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(merge[i], i);
    // Chains follow the first point; a point just beyond the tolerance stays.
    apart->SetControlPointAt(DezVector4(0, 0, 0.00005, 1), 1);
    apart->SetControlPointAt(DezVector4(0, 0, 0.00011, 1), 2);
    EXPECT_TRUE(apart->BuildMergeList(merge));
    EXPECT_EQ(merge[1], 0);
    EXPECT_EQ(merge[2], 0);
    EXPECT_EQ(merge[3], 3);

    DezMesh* empty = DezMesh::Create(manager, "empty");
    EXPECT_FALSE(empty->BuildMergeList(merge));
    EXPECT_FALSE(empty->SplitPoints()); // no layer 0
    DezMesh* bad = TrianglePair(manager);
    bad->mPolygonVertices[2] = 7;
    EXPECT_FALSE(bad->SplitPoints());
    EXPECT_EQ(bad->GetControlPointsCount(), 4);
}

TEST_F(SplitMerge, SplitWritesOnlyTheEdgesItGrows)
{
    // An edge array listing one corner twice marks more corners than it grows.
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    cube->mEdgeArray[11] = cube->mEdgeArray[10];
    ASSERT_TRUE(cube->SplitPoints());
    EXPECT_EQ(cube->GetMeshEdgeCount(), 24);
    for (int e = 0; e < 24; ++e)
        EXPECT_LT(cube->mEdgeArray[e], 24);
}
