// Node transform evaluation through the evaluator responsible for the node, and the
// quaternion mode that loading a node's pivots gives its rotation animation.
#include <gtest/gtest.h>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

struct NodeTransformTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
    }
    void TearDown() override { mManager->Destroy(); }

    // A node placed under the scene's root node.
    DezNode* SceneNode(const char* name, DezNode* parent = nullptr)
    {
        DezNode* node = DezNode::Create(mScene, name);
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        return node;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
};

// The property's curve node in the layer: made in the scene, a member of the layer
// and a source of the property.
DezAnimCurveNode* AnimateIn(DezScene* scene, DezAnimLayer* layer, DezProperty& property)
{
    DezAnimCurveNode* curveNode = DezAnimCurveNode::CreateTypedCurveNode(property, scene);
    if (!curveNode || !layer->AddMember(curveNode) || !property.ConnectSrcObject(curveNode))
        return nullptr;
    return curveNode;
}

void ExpectXYZ(const DezVector4& v, double x, double y, double z)
{
    EXPECT_NEAR(v[0], x, 1e-9);
    EXPECT_NEAR(v[1], y, 1e-9);
    EXPECT_NEAR(v[2], z, 1e-9);
}

} // namespace

TEST_F(NodeTransformTest, EvaluatorOfTheSceneOrTheManager)
{
    DezNode* inScene = SceneNode("inScene");
    ASSERT_NE(mScene->GetAnimationEvaluator(), nullptr);
    EXPECT_EQ(inScene->GetAnimationEvaluator(), mScene->GetAnimationEvaluator());

    // Nodes outside any scene share the manager's default evaluator.
    DezNode* a = DezNode::Create(mManager, "a");
    DezNode* b = DezNode::Create(mManager, "b");
    DezAnimEvaluator* shared = a->GetAnimationEvaluator();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, mManager->GetDefaultAnimationEvaluator());
    EXPECT_EQ(b->GetAnimationEvaluator(), shared);
    EXPECT_NE(shared, mScene->GetAnimationEvaluator());

    // A scene left without an evaluator hands its nodes to the default one.
    mScene->SetAnimationEvaluator(nullptr);
    EXPECT_EQ(inScene->GetAnimationEvaluator(), shared);
    inScene->LclTranslation.Set(DezDouble3(1, 2, 3));
    ExpectXYZ(inScene->EvaluateGlobalTransform(DezTimeInfinite).GetT(), 1, 2, 3);
}

TEST_F(NodeTransformTest, GlobalTransformComposesTheParents)
{
    DezNode* parent = SceneNode("parent");
    DezNode* child = SceneNode("child", parent);
    parent->LclTranslation.Set(DezDouble3(10, 0, 0));
    parent->LclScaling.Set(DezDouble3(2, 2, 2));
    child->LclTranslation.Set(DezDouble3(0, 3, 0));

    ExpectXYZ(child->EvaluateGlobalTransform(DezTimeInfinite).GetT(), 10, 6, 0);
    ExpectXYZ(child->EvaluateLocalTransform(DezTimeInfinite).GetT(), 0, 3, 0);
    ExpectXYZ(child->EvaluateLocalTranslation(DezTimeInfinite), 0, 3, 0);
    ExpectXYZ(parent->EvaluateLocalScaling(DezTimeInfinite), 2, 2, 2);
    parent->LclRotation.Set(DezDouble3(0, 0, 90));
    ExpectXYZ(parent->EvaluateLocalRotation(DezTimeInfinite), 0, 0, 90);
    // A set flushes only the node itself: the child is recomputed when forced, and
    // the parent's rotation then turns its offset from +Y to -X.
    ExpectXYZ(child->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, true).GetT(), 4,
              0, 0);
}

TEST_F(NodeTransformTest, ResultIsCachedUntilAPropertyOfTheNodeIsSet)
{
    DezNode* node = SceneNode("node");
    node->LclTranslation.Set(DezDouble3(1, 0, 0));
    DezAMatrix& first = node->EvaluateGlobalTransform(DezTime(0));
    DezAMatrix& second = node->EvaluateGlobalTransform(DezTime(0));
    EXPECT_EQ(&first, &second);
    ExpectXYZ(second.GetT(), 1, 0, 0);

    // A change made behind the properties' back is only seen when forced.
    node->GetTransform().SetROffset(DezVector4(0, 5, 0, 1));
    ExpectXYZ(node->EvaluateGlobalTransform(DezTime(0)).GetT(), 1, 0, 0);
    ExpectXYZ(node->EvaluateGlobalTransform(DezTime(0), DezNode::eSourcePivot, false, true).GetT(), 1, 5, 0);

    node->LclTranslation.Set(DezDouble3(7, 0, 0));
    ExpectXYZ(node->EvaluateGlobalTransform(DezTime(0)).GetT(), 7, 5, 0);
}

TEST_F(NodeTransformTest, DestinationSetIsEvaluatedAndTheSourceSetRestored)
{
    DezNode* node = SceneNode("node");
    node->LclTranslation.Set(DezDouble3(1, 0, 0));
    node->SetRotationOffset(DezNode::eSourcePivot, DezVector4(0, 2, 0, 1));
    node->SetRotationOffset(DezNode::eDestinationPivot, DezVector4(0, 0, 3, 1));

    ExpectXYZ(node->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, true).GetT(), 1, 2,
              0);
    ExpectXYZ(node->EvaluateLocalTransform(DezTimeInfinite, DezNode::eDestinationPivot, false, true).GetT(),
              1, 0, 3);
    EXPECT_TRUE(node->GetTransform().HasROffset());
    ExpectXYZ(node->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, true).GetT(), 1, 2,
              0);
}

TEST_F(NodeTransformTest, LoadedQuaternionModeReachesTheRotationCurveNodeOfEveryStack)
{
    DezNode* node = SceneNode("node");
    DezAnimCurveNode* rotations[2] = {};
    DezAnimCurveNode* translation = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        DezAnimStack* stack = DezAnimStack::Create(mScene, "stack");
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
        stack->AddMember(layer);
        rotations[i] = AnimateIn(mScene, layer, node->LclRotation);
        ASSERT_NE(rotations[i], nullptr);
        if (i == 0)
            translation = AnimateIn(mScene, layer, node->LclTranslation);
    }
    ASSERT_NE(translation, nullptr);

    node->QuaternionInterpolate.Set(eQuatInterpCubic);
    node->UpdatePivotsAndLimitsFromProperties();
    for (DezAnimCurveNode* rotation : rotations)
        EXPECT_EQ(rotation->GetQuaternionInterpolation(), eQuatInterpCubic);
    EXPECT_EQ(translation->GetQuaternionInterpolation(), eQuatInterpOff);

    // Outside any scene nothing is looked for.
    DezNode* free = DezNode::Create(mManager, "free");
    free->QuaternionInterpolate.Set(eQuatInterpSlerp);
    free->UpdatePivotsAndLimitsFromProperties();
    EXPECT_EQ(free->GetQuaternionInterpolation(DezNode::eSourcePivot), eQuatInterpSlerp);
}
