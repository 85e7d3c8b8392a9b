// The deformation evaluator: set-up, the shape pass, and linear, dual-quaternion and
// blended skinning in the three link modes.
#include "diviva/geometry/dezdeformationevaluator.h"

#include "diviva/geometry/tests/deformationscene.h"
#include "diviva/scenegraph/dezpose.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;

namespace
{

// Adds skinning helpers to the shared deformation scene. A test builds its skin with Skin(), binds
// bones to it with Cluster(), calls evaluator.Init() once the scene is complete, and then has a
// Compute call change an array of four points in place. Tests that change the scene call Init()
// again before the next Compute call.
struct Evaluator : diviva::testing::DeformationScene
{
    // The evaluator receives a bare pointer with no length, so the mesh's point count has to agree
    // with the four-element arrays made by Points() and by the tests.
    Evaluator() { mesh->InitControlPoints(4); }

    // A skin of the type on the mesh.
    DezSkin* Skin(DezSkin::EType type)
    {
        DezSkin* skin = DezSkin::Create(scene, "skin");
        skin->SetSkinningType(type);
        mesh->AddDeformer(skin);
        return skin;
    }

    // A cluster of the skin bound at the identity, weighting the points.
    DezCluster* Cluster(DezSkin* skin, DezNode* bone, DezCluster::ELinkMode mode,
                        std::initializer_list<std::pair<int, double>> weights)
    {
        DezCluster* cluster = DezCluster::Create(scene, "cluster");
        cluster->SetLink(bone);
        cluster->SetLinkMode(mode);
        // Indices go in as listed, without a range check here, so a test can pass 9 or -1 for a
        // mesh of four points.
        for (auto [index, weight] : weights)
            cluster->AddControlPointIndex(index, weight);
        skin->AddCluster(cluster);
        return cluster;
    }

    std::vector<DezVector4> Points(double x = 1.0)
    {
        return std::vector<DezVector4>(4, DezVector4(x, 0, 0, 1));
    }

    DezDeformationsEvaluator evaluator;
};

// Compares x, y and z only. The expected values below are written with three components, so w
// takes no part.
void ExpectNear(const DezVector4& actual, const DezVector4& expected, const char* what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " component " << i;
}

} // namespace

TEST_F(Evaluator, InitNeedsTheNodesMeshAndALayer)
{
    DezMesh* stranger = DezMesh::Create(scene, "stranger");
    EXPECT_FALSE(evaluator.Init(nullptr, mesh));
    EXPECT_FALSE(evaluator.Init(node, nullptr));
    // Both pointers are valid here, but the stranger mesh was never attached to the node, and that
    // alone must make Init fail.
    EXPECT_FALSE(evaluator.Init(node, stranger));
    DezVector4 point;
    EXPECT_FALSE(evaluator.ComputeShapeDeformation(&point, DezTime(0)));
    // The stack still exists but holds no layer. The layer goes back in afterwards, so that the
    // next refusal comes from the missing stack and not from the missing layer.
    stack->RemoveMember(layer);
    EXPECT_FALSE(evaluator.Init(node, mesh));
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(nullptr);
    stack->Destroy();
    EXPECT_FALSE(evaluator.Init(node, mesh));
    DezAnimStack* other = DezAnimStack::Create(scene, "other");
    other->AddMember(layer);
    // The test does not make the new stack current; a stack with a layer in the scene is enough
    // for Init.
    ASSERT_TRUE(evaluator.Init(node, mesh));
    EXPECT_FALSE(evaluator.ComputeShapeDeformation(nullptr, DezTime(0)));
    EXPECT_FALSE(evaluator.ComputeSkinDeformation(&point, DezTime(0))); // no skin
    evaluator.Cleanup();
    EXPECT_FALSE(evaluator.ComputeSkinDeformation(&point, DezTime(0)));
}

TEST_F(Evaluator, ShapePassPicksTheTargetByFullWeight)
{
    struct Case
    {
        std::initializer_list<double> fullWeights;
        double weight;
        double x; // every point starts at 0; target k sits at 10 (k + 1)
    };
    // With one target at 100, weight 50 gives half of 10, which is 5. With targets at 50 and 100,
    // weight 30 gives 30/50 of the first, 3; weight 75 lies midway between 10 and 20, 15; and 120
    // is past the last full weight, so nothing moves.
    const Case cases[] = {
        {{100}, 50, 5},     {{100}, 0, 0},      {{100}, 150, 0},   {{50, 100}, 75, 15},
        {{50, 100}, 100, 20}, {{50, 100}, 120, 0}, {{50, 100}, 30, 3},
    };
    for (const Case& c : cases)
    {
        // Drops the channel of the previous case, so that indices (0, 0) name the channel made
        // next.
        mesh->ClearShape();
        DezBlendShapeChannel* channel = Channel(mesh, c.fullWeights);
        (void)channel;
        Key(mesh->GetShapeChannel(0, 0, layer, true), c.weight);
        ASSERT_TRUE(evaluator.Init(node, mesh));
        std::vector<DezVector4> points(4, DezVector4(0, 0, 0, 1));
        ASSERT_TRUE(evaluator.ComputeShapeDeformation(points.data(), DezTime(0)));
        for (const DezVector4& p : points)
            EXPECT_NEAR(p[0], c.x, 1e-6) << "weight " << c.weight;
    }

    // A channel without a curve is skipped; a target of another size is not read.
    mesh->ClearShape();
    Channel(mesh, {100});
    Channel(mesh, {100}, 2);
    // Only the channel whose target has two points gets a curve, against four points in the mesh.
    // The matching target has no curve, so neither may move a point.
    Key(mesh->GetShapeChannel(1, 0, layer, true), 100);
    ASSERT_TRUE(evaluator.Init(node, mesh));
    std::vector<DezVector4> points(4, DezVector4(0, 0, 0, 1));
    ASSERT_TRUE(evaluator.ComputeShapeDeformation(points.data(), DezTime(0)));
    EXPECT_EQ(points[3], DezVector4(0, 0, 0, 1));
}

TEST_F(Evaluator, LinkModesInLinearAndDualQuaternionSkinning)
{
    using L = DezCluster::ELinkMode;
    struct Case
    {
        L mode;
        std::initializer_list<std::pair<double, double>> bones; // (translation x, weight of point 0)
        double x;                                                // point 0 starts at x = 1
    };
    // eTotalOne leaves the missing weight on the unmoved point: 0.25 of 10 is 2.5. eNormalize
    // divides by the weight sum: (10 + 20) / 2 is 15. eAdditive sums the weighted moves without
    // dividing: 10 + 20 is 30.
    const Case cases[] = {
        {L::eTotalOne, {{10, 0.25}}, 1 + 2.5},
        {L::eNormalize, {{10, 1}, {20, 1}}, 1 + 15},
        {L::eAdditive, {{10, 0.5}}, 1 + 5},
        {L::eAdditive, {{10, 1}, {20, 1}}, 1 + 30},
        {L::eTotalOne, {{10, 0.5}, {20, 0.5}}, 1 + 15},
    };
    // The bones only translate, so the three skinning types must agree on x for each case.
    for (DezSkin::EType type : {DezSkin::eLinear, DezSkin::eRigid, DezSkin::eDualQuaternion})
    {
        for (const Case& c : cases)
        {
            // Removing index 0 until none is left empties the mesh; otherwise the skin of the
            // previous case would deform the points as well.
            while (mesh->GetDeformerCount() > 0)
                mesh->RemoveDeformer(0);
            DezSkin* skin = Skin(type);
            // Indices 9 and -1 lie outside the four points, so their weights must have no effect
            // on the result.
            for (auto [x, weight] : c.bones)
                Cluster(skin, Bone("bone", x), c.mode, {{0, weight}, {9, 1.0}, {-1, 1.0}});
            // Point 1 is weighted by this cluster alone. With no bone linked the point must stay
            // exactly as it was, hence the exact comparison below.
            DezCluster* unlinked = Cluster(skin, nullptr, c.mode, {{1, 1.0}});
            (void)unlinked;
            ASSERT_TRUE(evaluator.Init(node, mesh));
            std::vector<DezVector4> points = Points();
            ASSERT_TRUE(evaluator.ComputeSkinDeformation(points.data(), DezTime(0)));
            EXPECT_NEAR(points[0][0], c.x, 1e-9) << "type " << type << " mode " << c.mode;
            EXPECT_EQ(points[1], DezVector4(1, 0, 0, 1)) << "type " << type;
        }
    }
}

TEST_F(Evaluator, BlendedSkinningMixesByEachPointsBlendWeight)
{
    // Half on an unmoved bone, half on one turned by 180 degrees: linear skinning
    // collapses (1, 0, 0) to the origin, dual quaternions turn it by 90 degrees.
    DezSkin* skin = Skin(DezSkin::eBlend);
    const std::initializer_list<std::pair<int, double>> all = {{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}};
    Cluster(skin, Bone("still", 0), DezCluster::eNormalize, all);
    Cluster(skin, Bone("turned", 0, 180), DezCluster::eNormalize, all);
    // Listed out of point order; point 3 has no blend weight.
    skin->AddControlPointIndex(2, 1.0);
    // Weight 0 is pure linear skinning and 1 pure dual quaternion. Point 1 at 0.5 lands midway
    // between (0, 0, 0) and (0, 1, 0), at (0, 0.5, 0). Point 3, without an entry, behaves as with
    // weight 0.
    skin->AddControlPointIndex(0, 0.0);
    skin->AddControlPointIndex(1, 0.5);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(DezVector4(1, 0, 0, 1), i);
    ASSERT_TRUE(evaluator.Init(node, mesh));
    std::vector<DezVector4> points = Points(7.0); // ignored: the mesh's own points are used
    ASSERT_TRUE(evaluator.ComputeSkinDeformation(points.data(), DezTime(0)));
    ExpectNear(points[0], DezVector4(0, 0, 0), "linear");
    ExpectNear(points[1], DezVector4(0, 0.5, 0), "half way");
    ExpectNear(points[2], DezVector4(0, 1, 0), "dual quaternion");
    ExpectNear(points[3], DezVector4(0, 0, 0), "no blend weight");
}

TEST_F(Evaluator, PoseAndGlobalPositionPlaceTheBones)
{
    DezSkin* skin = Skin(DezSkin::eLinear);
    DezNode* bone = Bone("bone", 10);
    Cluster(skin, bone, DezCluster::eTotalOne, {{0, 1.0}});
    DezPose* pose = DezPose::Create(scene, "pose");
    pose->Add(bone, DezMatrix(DezAMatrix(DezVector4(4, 0, 0), DezVector4(), DezVector4(1, 1, 1))));
    DezAMatrix global(DezVector4(0, 2, 0), DezVector4(), DezVector4(1, 1, 1));
    ASSERT_TRUE(evaluator.Init(node, mesh));
    std::vector<DezVector4> points = Points();
    // The pose puts the bone at x = 4 in place of its own 10, so the point goes from 1 to 5. The
    // mesh's global position of y = 2 is taken out again, because results are in the mesh's own
    // space, which gives y = -2.
    ASSERT_TRUE(evaluator.ComputeSkinDeformation(points.data(), DezTime(0), &global, pose));
    ExpectNear(points[0], DezVector4(5, -2, 0), "posed bone, moved mesh");
}
