// The node's mesh queries: the scene-space box of its meshes (rigid, rotated,
// skinned at a finite time) and ray picking against its triangle meshes.
#include "diviva/scenegraph/dezmeshquery.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "diviva/geometry/tests/deformationscene.h"

using namespace diviva;

namespace
{

struct NodeBounds : diviva::testing::DeformationScene
{
    // A mesh attribute of the node with the points and polygons given.
    DezMesh* Mesh(std::initializer_list<DezVector4> points, std::initializer_list<std::initializer_list<int>> polygons,
                  DezMesh* into = nullptr)
    {
        DezMesh* m = into ? into : DezMesh::Create(scene, "extra");
        int i = 0;
        for (const DezVector4& p : points)
            m->SetControlPointAt(p, i++);
        for (const auto& polygon : polygons)
        {
            m->BeginPolygon();
            for (int corner : polygon)
                m->AddPolygon(corner);
            m->EndPolygon();
        }
        if (!into)
            node->AddNodeAttribute(m);
        return m;
    }

    // A skin moving every point of the mesh by the bone's translation.
    void SkinToBone(DezMesh* m, double x)
    {
        DezSkin* skin = DezSkin::Create(scene, "skin");
        m->AddDeformer(skin);
        DezCluster* cluster = DezCluster::Create(scene, "cluster");
        cluster->SetLink(Bone("bone", x));
        cluster->SetLinkMode(DezCluster::eTotalOne);
        for (int p = 0; p < m->GetControlPointsCount(); ++p)
            cluster->AddControlPointIndex(p, 1.0);
        skin->AddCluster(cluster);
    }

    DezVector4 mMin, mMax, mCenter;
};

void ExpectXyz(const DezVector4& v, double x, double y, double z, const char* what)
{
    EXPECT_NEAR(v[0], x, 1e-9) << what;
    EXPECT_NEAR(v[1], y, 1e-9) << what;
    EXPECT_NEAR(v[2], z, 1e-9) << what;
}

} // namespace

TEST_F(NodeBounds, NodeWithoutMeshGivesTheEmptyBox)
{
    node->SetNodeAttribute(nullptr);
    EXPECT_FALSE(node->EvaluateGlobalBoundingBoxMinMaxCenter(mMin, mMax, mCenter, DezTimeInfinite));
    EXPECT_EQ(mMin[0], DBL_MAX);
    EXPECT_EQ(mMin[2], DBL_MAX);
    EXPECT_EQ(mMax[1], -DBL_MAX);
    EXPECT_EQ(mMin[3], 0.0);
    ExpectXyz(mCenter, 0, 0, 0, "centre");
    // A mesh without polygons whose content is loaded does not count either.
    mesh->SetControlPointAt(DezVector4(1, 1, 1), 0);
    node->SetNodeAttribute(mesh);
    EXPECT_FALSE(node->EvaluateGlobalBoundingBoxMinMaxCenter(mMin, mMax, mCenter, DezTimeInfinite));
}

TEST_F(NodeBounds, CornersGoThroughNodeAndGeometricMatrices)
{
    Mesh({{0, 0, 0}, {2, 0, 0}, {2, 4, 6}}, {{0, 1, 2}}, mesh);
    node->LclTranslation.Set(DezDouble3(10, 0, 0));
    node->SetGeometricTranslation(DezNode::eSourcePivot, DezVector4(0, 0, 1));
    ASSERT_TRUE(node->EvaluateGlobalBoundingBoxMinMaxCenter(mMin, mMax, mCenter, DezTimeInfinite));
    ExpectXyz(mMin, 10, 0, 1, "min");
    ExpectXyz(mMax, 12, 4, 7, "max");
    ExpectXyz(mCenter, 11, 2, 4, "centre");
    EXPECT_EQ(mCenter[3], 0.0);
}

TEST_F(NodeBounds, RotatedNodeBoxesTheTransformedCorners)
{
    // A diamond whose local box is the square (-1, -1)..(1, 1).
    Mesh({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 2, 3}}, mesh);
    node->LclRotation.Set(DezDouble3(0, 0, 45));
    ASSERT_TRUE(node->EvaluateGlobalBoundingBoxMinMaxCenter(mMin, mMax, mCenter, DezTimeInfinite));
    ExpectXyz(mMin, -std::sqrt(2.0), -std::sqrt(2.0), 0, "min");
    ExpectXyz(mMax, std::sqrt(2.0), std::sqrt(2.0), 0, "max");
}

TEST_F(NodeBounds, SkinnedMeshAtAFiniteTimeIsBoxedFromItsSkinnedPoints)
{
    Mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}}, mesh);
    SkinToBone(mesh, 10);
    Mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
    node->LclTranslation.Set(DezDouble3(100, 0, 0));

    // Skinned points are global already: no node matrix for the first mesh.
    ASSERT_TRUE(node->EvaluateGlobalBoundingBoxMinMaxCenter(mMin, mMax, mCenter, DezTime(0)));
    ExpectXyz(mMin, 10, 0, 0, "finite min");
    ExpectXyz(mMax, 101, 1, 0, "finite max");
    // At the infinite time nothing is deformed: both meshes through the node matrix.
    ASSERT_TRUE(node->EvaluateGlobalBoundingBoxMinMaxCenter(mMin, mMax, mCenter, DezTimeInfinite));
    ExpectXyz(mMin, 100, 0, 0, "rest min");
    ExpectXyz(mMax, 101, 1, 0, "rest max");
}

TEST(TriangleIntersect, MollerTrumboreCases)
{
    const DezVector4 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0); // front face looks along +z
    struct Case
    {
        const char* what;
        DezVector4 origin, direction;
        bool culling;
        bool hit;
        double t;
    };
    const Case cases[] = {
        {"front", {0.2, 0.2, 5}, {0, 0, -1}, true, true, 5},
        {"front, scaled direction", {0.2, 0.2, 5}, {0, 0, -2}, false, true, 2.5},
        {"back with culling", {0.2, 0.2, -5}, {0, 0, 1}, true, false, 0},
        {"back without culling", {0.2, 0.2, -5}, {0, 0, 1}, false, true, 5},
        {"in the plane", {-1, 0.2, 0}, {1, 0, 0}, false, false, 0},
        {"outside (u)", {1.5, 0.2, 5}, {0, 0, -1}, false, false, 0},
        {"outside (u + v)", {0.6, 0.6, 5}, {0, 0, -1}, false, false, 0},
        {"behind the origin", {0.2, 0.2, -5}, {0, 0, -1}, false, false, 0},
        {"origin on the triangle", {0.2, 0.2, 0}, {0, 0, -1}, false, false, 0},
        {"t at 5e-7", {0.2, 0.2, 5e-7}, {0, 0, -1}, false, false, 0},
        {"t at 2e-6", {0.2, 0.2, 2e-6}, {0, 0, -1}, false, true, 2e-6},
    };
    for (const Case& c : cases)
    {
        double t = -1.0;
        EXPECT_EQ(DezTriangleIntersect(t, c.origin, c.direction, p0, p1, p2, c.culling), c.hit) << c.what;
        if (c.hit)
            EXPECT_NEAR(t, c.t, 1e-12) << c.what;
        else
            EXPECT_EQ(t, -1.0) << c.what << ": t is written only on a hit";
    }
}

TEST_F(NodeBounds, RayPicksTheNearestTriangleOfTriangleMeshes)
{
    // A square quad at z = 10 would be hit first, but quad meshes are never tested.
    Mesh({{-5, -5, 10}, {5, -5, 10}, {5, 5, 10}, {-5, 5, 10}}, {{0, 1, 2, 3}}, mesh);
    // A far triangle at z = 0 and a nearer one at z = 3 in a second mesh, whose
    // first triangle names a corner beyond its points (file data) and is skipped.
    Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Mesh({{0, 0, 3}, {1, 0, 3}, {0, 1, 3}}, {{0, 1, 7}, {0, 1, 2}});
    node->LclTranslation.Set(DezDouble3(0, 0, 1));

    const DezVector4 origin(0.25, 0.25, 20), direction(0, 0, -1);
    DezVector4 out(-7, -7, -7, -7);
    ASSERT_TRUE(node->EvaluateRayIntersectionPoint(out, origin, direction, true, DezTimeInfinite));
    ExpectXyz(out, 0.25, 0.25, 4, "nearest hit");
    EXPECT_EQ(out[3], 1.0);

    // Missing everything leaves the output alone.
    out = DezVector4(-7, -7, -7, -7);
    EXPECT_FALSE(node->EvaluateRayIntersectionPoint(out, DezVector4(50, 50, 20), direction, false, DezTimeInfinite));
    EXPECT_EQ(out[0], -7.0);

    // Seen from below with culling nothing is hit; without culling the lower one is.
    EXPECT_FALSE(node->EvaluateRayIntersectionPoint(out, DezVector4(0.25, 0.25, -20), DezVector4(0, 0, 1), true,
                                                    DezTimeInfinite));
    ASSERT_TRUE(node->EvaluateRayIntersectionPoint(out, DezVector4(0.25, 0.25, -20), DezVector4(0, 0, 1), false,
                                                   DezTimeInfinite));
    ExpectXyz(out, 0.25, 0.25, 1, "hit from below");
}

TEST_F(NodeBounds, MeshDeformationBringsPointsToSceneSpace)
{
    Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, mesh);
    node->LclTranslation.Set(DezDouble3(0, 0, 5));
    DezArray<DezVector4> points = mesh->mControlPoints;
    DezComputeMeshDeformation(points, node, mesh, DezTimeInfinite);
    ExpectXyz(points[1], 1, 0, 5, "rigid");

    // Skinned at a finite time: the skinned points, no node matrix.
    SkinToBone(mesh, 10);
    points = mesh->mControlPoints;
    DezComputeMeshDeformation(points, node, mesh, DezTime(0));
    ExpectXyz(points[1], 11, 0, 0, "skinned");

    // Shapes only: the shaped points go through the node matrix as well.
    while (mesh->GetDeformerCount() > 0)
        mesh->RemoveDeformer(0);
    Channel(mesh, {100.0});
    Key(mesh->GetShapeChannel(0, 0, layer, true), 100.0);
    points = mesh->mControlPoints;
    DezComputeMeshDeformation(points, node, mesh, DezTime(0));
    ExpectXyz(points[1], 10, 0, 5, "shaped");

    // Nothing for missing arguments.
    points = mesh->mControlPoints;
    DezComputeMeshDeformation(points, nullptr, mesh, DezTimeInfinite);
    DezComputeMeshDeformation(points, node, nullptr, DezTimeInfinite);
    ExpectXyz(points[1], 1, 0, 0, "untouched");
}
