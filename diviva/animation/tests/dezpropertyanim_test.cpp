// A property's animation as callers reach it through the property: the evaluator
// it uses, its curve node and curves in a layer (made on request) and its value
// evaluated over the scene's current stack.
#include <gtest/gtest.h>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Builds a scene with one stack holding one layer, and a node to animate. The stack is never made
// current, so tests that name no layer depend on the fallback to the scene's first stack.
struct PropertyAnimationTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mStack = DezAnimStack::Create(mScene, "take");
        mLayer = DezAnimLayer::Create(mScene, "base");
        mStack->AddMember(mLayer);
        mNode = DezNode::Create(mScene, "node");
    }
    void TearDown() override { mManager->Destroy(); }

    // A linear curve on channel X of the node's translation: 0 at 0 s, 10 at 10 s.
    DezAnimCurve* AnimateTranslationX()
    {
        DezAnimCurve* curve = mNode->LclTranslation.GetCurve(mLayer, "X", true);
        // Returns null instead of asserting, because the fatal gtest assertions only compile in
        // functions returning void. Callers assert on the result.
        if (!curve)
            return nullptr;
        // Keys are added in rising time, so this index still names the first key after the second
        // is added. Its value is not set here, and the midpoint of 5 expected later depends on it
        // being 0.
        const int first = curve->KeyAdd(DezTime(0));
        const int last = curve->KeyAdd(DezTime(10 * DezTime::sTicksPerSecond));
        curve->KeySetValue(last, 10.0f);
        curve->KeySetInterpolation(first, DezAnimCurveDef::eInterpolationLinear);
        curve->KeySetInterpolation(last, DezAnimCurveDef::eInterpolationLinear);
        return curve;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezAnimStack* mStack = nullptr;
    DezAnimLayer* mLayer = nullptr;
    DezNode* mNode = nullptr;
};

} // namespace

TEST_F(PropertyAnimationTest, EvaluatorOfSceneOrManager)
{
    EXPECT_EQ(mNode->LclTranslation.GetAnimationEvaluator(), mScene->GetAnimationEvaluator());
    DezNode* loose = DezNode::Create(mManager, "loose");
    // A node made from the manager has no scene, so its properties fall back to the manager's
    // default evaluator.
    EXPECT_EQ(loose->LclTranslation.GetAnimationEvaluator(), mManager->GetDefaultAnimationEvaluator());
    // An invalid property has no evaluator: the pointer forms give null and the typed form gives a
    // zero value.
    EXPECT_EQ(DezProperty().GetAnimationEvaluator(), nullptr);
    EXPECT_EQ(DezProperty().EvaluateValue(), nullptr);
    EXPECT_EQ(DezProperty().EvaluateValue<double>(DezTime(0)), 0.0);
}

TEST_F(PropertyAnimationTest, GetCurveCreatesNodeAndCurveOfFirstChannel)
{
    DezProperty& translation = mNode->LclTranslation;
    // Without the create argument these are pure lookups and leave the layer unchanged.
    EXPECT_EQ(translation.GetCurveNode(mLayer), nullptr);
    EXPECT_EQ(translation.GetCurve(mLayer, false), nullptr);
    // A null channel name means the first channel. With creation on, the missing curve node is
    // made along with the curve, as the checks below show.
    DezAnimCurve* curve = translation.GetCurve(mLayer, translation.GetNameAsCStr(), nullptr, true);
    ASSERT_NE(curve, nullptr);
    DezAnimCurveNode* node = translation.GetCurveNode(mLayer);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetNameOnly().Buffer(), "T");
    EXPECT_TRUE(mLayer->IsMember(node));
    EXPECT_EQ(node->GetCurve(0u, 0u, node), curve);
    // Asked again, the same objects come back.
    EXPECT_EQ(translation.GetCurve(mLayer, true), curve);
    EXPECT_EQ(translation.GetCurveNode(mLayer, true), node);
    // Other channels by name; an unknown channel gives nothing.
    DezAnimCurve* z = translation.GetCurve(mLayer, "Z", true);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(node->GetCurve(2u, 0u, node), z);
    // Creation adds curves only to channels that exist; it doesn't add a channel called Q.
    EXPECT_EQ(translation.GetCurve(mLayer, "Q", true), nullptr);
    // Refusals: no layer, no name.
    EXPECT_EQ(translation.GetCurve(nullptr, true), nullptr);
    EXPECT_EQ(translation.GetCurve(mLayer, "", nullptr, true), nullptr);
    EXPECT_EQ(translation.CreateCurveNode(nullptr), nullptr);
}

TEST_F(PropertyAnimationTest, DefaultLayerOfCurrentOrFirstStack)
{
    EXPECT_EQ(mNode->LclTranslation.GetCurveNode(false), nullptr);
    // No layer is named and no stack is current, so the node lands in the layer of the scene's
    // first stack.
    DezAnimCurveNode* node = mNode->LclTranslation.GetCurveNode(true);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(mLayer->IsMember(node));
    EXPECT_EQ(mNode->LclTranslation.GetCurveNode(mStack, false), node);
    // A null stack is treated like no stack at all and leads to the same default layer. The cast
    // picks the overload.
    EXPECT_EQ(mNode->LclTranslation.GetCurveNode(static_cast<DezAnimStack*>(nullptr), false), node);
    // A property of a layer is animated in that layer.
    DezAnimLayer* other = DezAnimLayer::Create(mScene, "other");
    // This layer is in no stack, so finding the node in it shows that the property's own layer
    // wins over the default one.
    DezAnimCurveNode* weight = other->Weight.GetCurveNode(true);
    ASSERT_NE(weight, nullptr);
    EXPECT_TRUE(other->IsMember(weight));
    // Outside any scene there is no default layer.
    DezNode* loose = DezNode::Create(mManager, "loose");
    EXPECT_EQ(loose->LclTranslation.GetCurveNode(true), nullptr);
    // Passing a stack doesn't help: the property itself must belong to a scene.
    EXPECT_EQ(loose->LclTranslation.GetCurveNode(mStack, true), nullptr);
}

TEST_F(PropertyAnimationTest, IsAnimatedOnceACurveHasKeys)
{
    EXPECT_FALSE(mNode->LclTranslation.IsAnimated());
    DezAnimCurve* curve = mNode->LclTranslation.GetCurve(mLayer, true);
    ASSERT_NE(curve, nullptr);
    // A curve node with an empty curve doesn't count as animation; the first key makes the
    // difference.
    EXPECT_FALSE(mNode->LclTranslation.IsAnimated(mLayer));
    curve->KeyAdd(DezTime(0));
    EXPECT_TRUE(mNode->LclTranslation.IsAnimated(mLayer));
    EXPECT_TRUE(mNode->LclTranslation.IsAnimated());
    EXPECT_FALSE(mNode->LclRotation.IsAnimated(mLayer));
}

TEST_F(PropertyAnimationTest, EvaluatedValueFollowsTheCurve)
{
    // Set before the curve node is made, so its channels take over 1, 2 and 3. Y and Z get no
    // curve and keep 2 and 3.
    mNode->LclTranslation.Set(DezDouble3(1.0, 2.0, 3.0));
    ASSERT_NE(AnimateTranslationX(), nullptr);
    const DezTime half(5 * DezTime::sTicksPerSecond);
    const DezDouble3 value = mNode->LclTranslation.EvaluateValue<DezDouble3>(half);
    // Halfway between the keys, 0 + (10 - 0) * 5 / 10 = 5; the curve replaces the static 1.0 on X.
    EXPECT_DOUBLE_EQ(value[0], 5.0);
    EXPECT_DOUBLE_EQ(value[1], 2.0); // the channels hold the static value
    EXPECT_DOUBLE_EQ(value[2], 3.0);
    DezPropertyValue* raw = mNode->LclTranslation.EvaluateValue(DezTime(10 * DezTime::sTicksPerSecond));
    ASSERT_NE(raw, nullptr);
    DezDouble3 end;
    // The untyped form returns a value holder, so the caller names the type to read it as.
    ASSERT_TRUE(raw->Get(&end, eDezDouble3));
    EXPECT_DOUBLE_EQ(end[0], 10.0);
    // Without a time the property's own value is given.
    EXPECT_DOUBLE_EQ(mNode->LclTranslation.EvaluateValue<DezDouble3>()[0], 1.0);
}
