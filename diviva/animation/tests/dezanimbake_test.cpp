// Baking the layers of an animation stack into its first layer.
#include "diviva/animation/dezanimstack.h"

#include <gtest/gtest.h>

#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"

using namespace diviva;

namespace
{

using kftest::Seconds;

// Fixture around one scene with the stack under test and a second stack. The members are raw
// pointers, and the destructor destroys only the manager, so test objects are made in the scene
// and not deleted one by one.
struct Bake : ::testing::Test
{
    Bake() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene"))
    {
        stack = DezAnimStack::Create(scene, "take");
        other = DezAnimStack::Create(scene, "other");
        // The stack that gets baked is deliberately not the current one. The tests can then check
        // that BakeLayers leaves the scene's current stack as it was.
        scene->SetCurrentAnimationStack(other);
        node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
    }
    ~Bake() override { manager->Destroy(); }

    // Layers join the stack in call order, so the first call makes the layer that BakeLayers
    // writes into. At the default weight of 100 a layer counts in full: an additive 2 over a base
    // of 1 gives 3.
    DezAnimLayer* Layer(const char* name, double weight = 100.0)
    {
        DezAnimLayer* layer = DezAnimLayer::Create(scene, name);
        layer->Weight.Set(weight);
        stack->AddMember(layer);
        return layer;
    }
    // A curve on one channel of the property in the layer: keys (seconds, value).
    static DezAnimCurveNode* Animate(DezAnimLayer* layer, DezProperty& property, unsigned channel,
                                     std::vector<std::pair<double, float>> keys)
    {
        // The second argument asks for a curve node to be created when the layer has none for this
        // property, which is why the result is used without a null check.
        DezAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        DezAnimCurve* curve = curveNode->CreateCurve(curveNode->GetName(), channel);
        for (const auto& [seconds, value] : keys)
        {
            const int index = curve->KeyAdd(Seconds(seconds));
            // Linear keys make the value between two keys predictable, so a baked sample can be
            // compared with a number worked out by hand.
            curve->KeySet(index, Seconds(seconds), value, DezAnimCurveDef::eInterpolationLinear);
        }
        return curveNode;
    }
    int LayerCount() const { return stack->GetSrcObjectCount(); }
    // The cast is unchecked. It holds because the tests add nothing but layers to the stack.
    DezAnimLayer* LayerAt(int i) const { return static_cast<DezAnimLayer*>(stack->GetSrcObject(i)); }

    DezManager* manager;
    DezScene* scene;
    DezAnimStack* stack;
    DezAnimStack* other;
    DezNode* node;
};

TEST_F(Bake, NothingToBakeChangesNothing)
{
    DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
    DezAnimLayer* only = Layer("base");
    Animate(only, node->LclTranslation, 0, {{0, 1}, {1, 2}});
    // One layer has nothing to be blended with, so the call answers false and the layer stays,
    // even though it has a curve.
    EXPECT_FALSE(stack->BakeLayers(evaluator, Seconds(0), Seconds(1), Seconds(1)));
    EXPECT_EQ(LayerCount(), 1);

    // Two layers without any curve node.
    DezAnimStack* empty = DezAnimStack::Create(scene, "empty");
    empty->AddMember(DezAnimLayer::Create(scene, "a"));
    empty->AddMember(DezAnimLayer::Create(scene, "b"));
    // A second layer is not enough: with no curve node in either layer the call still answers
    // false, and both layers stay in the stack.
    EXPECT_FALSE(empty->BakeLayers(evaluator, Seconds(0), Seconds(1), Seconds(1)));
    EXPECT_EQ(empty->GetSrcObjectCount(), 2);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), other);

    EXPECT_FALSE(stack->BakeLayers(nullptr, Seconds(0), Seconds(1), Seconds(1)));
}

TEST_F(Bake, SampleTimesRunPastStopToTheNextPeriod)
{
    // The expected times for a span of 0 to 10 seconds. Sampling goes on until a sample reaches or
    // passes the stop: a period of 3 gives 9 and then 12, a period of 1 ends exactly on 10, and a
    // period of 20 gives just 0 and 20.
    struct Case
    {
        double period;
        std::vector<double> times;
    } cases[] = {{3, {0, 3, 6, 9, 12}}, {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {20, {0, 20}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.period);
        DezNode* n = DezNode::Create(scene, "n");
        DezAnimStack* take = DezAnimStack::Create(scene, "t");
        DezAnimLayer* a = DezAnimLayer::Create(scene, "a");
        DezAnimLayer* b = DezAnimLayer::Create(scene, "b");
        take->AddMember(a);
        take->AddMember(b);
        // Only the second layer is animated, so a curve found in the first one must come from the
        // bake. The ramp runs to 20 seconds so that samples past the stop, at 12 or 20, still have
        // a value equal to their time.
        Animate(b, n->LclTranslation, 0, {{0, 0}, {20, 20}});
        ASSERT_TRUE(take->BakeLayers(scene->GetAnimationEvaluator(), Seconds(0), Seconds(10), Seconds(c.period)));
        DezAnimCurve* x = n->LclTranslation.GetCurveNode(a)->GetCurve(0u);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(x->KeyGetCount(), int(c.times.size()));
        for (int i = 0; i < x->KeyGetCount(); ++i)
        {
            EXPECT_EQ(x->KeyGetTime(i), Seconds(c.times[size_t(i)]));
            EXPECT_NEAR(x->KeyGetValue(i), c.times[size_t(i)], 1e-4);
        }
    }
}

TEST_F(Bake, LayersAreBlendedIntoTheFirstLayer)
{
    DezAnimLayer* base = Layer("base");
    DezAnimLayer* add = Layer("add");
    add->BlendMode.Set(DezAnimLayer::eBlendAdd);
    // Kept to show later that the bake gives the base layer a different curve node for a property
    // it blends.
    DezAnimCurveNode* oldBase = Animate(base, node->LclTranslation, 0, {{0, 1}, {2, 1}});
    Animate(add, node->LclTranslation, 0, {{0, 2}, {2, 2}});
    // Animated only in the base layer: left alone.
    DezAnimCurveNode* rotation = Animate(base, node->LclRotation, 1, {{0, 5}, {2, 15}});
    // A bool property animated only in the second layer.
    DezProperty flag = DezProperty::Create(node, DezBoolDT, "flag", "");
    flag.ModifyFlag(DezPropertyFlags::eAnimatable, true);
    Animate(add, flag, 0, {{0, 0}, {1, 1}, {2, 1}});

    stack->LocalStart.Set(Seconds(0));
    stack->LocalStop.Set(Seconds(5));
    // From 0 to 2 seconds in steps of 0.5 gives five samples: 0, 0.5, 1, 1.5 and 2. The stop falls
    // on a sample, so none is added after it.
    ASSERT_TRUE(stack->BakeLayers(scene->GetAnimationEvaluator(), Seconds(0), Seconds(2), Seconds(0.5)));
    ASSERT_EQ(LayerCount(), 1);
    EXPECT_EQ(LayerAt(0), base);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), other);

    DezAnimCurveNode* translation = node->LclTranslation.GetCurveNode(base);
    ASSERT_NE(translation, nullptr);
    // A curve node fetched before the bake no longer belongs to the blended property, so callers
    // have to fetch it again. The rotation node below, which needed no blending, is still the same
    // object.
    EXPECT_NE(translation, oldBase);
    DezAnimCurve* x = translation->GetCurve(0u);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 5);
    // Both layers are constant, so each sample is 1 from the base plus 2 from the additive layer.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(x->KeyGetValue(i), 3.0, 1e-5);
    EXPECT_EQ(node->LclRotation.GetCurveNode(base), rotation);

    DezAnimCurveNode* flagNode = flag.GetCurveNode(base);
    ASSERT_NE(flagNode, nullptr);
    ASSERT_EQ(flagNode->GetChannelsCount(), 1u);
    DezAnimCurve* f = flagNode->GetCurve(0u);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->KeyGetCount(), 5);
    // The base layer had no curve for the flag, so these keys come from the second layer alone: 0
    // at the start and 1 at 2 seconds.
    EXPECT_EQ(f->KeyGetValue(0), 0.0f);
    EXPECT_EQ(f->KeyGetValue(4), 1.0f);

    // The asked span differs from the local one: it becomes the base layer's keys.
    EXPECT_EQ(stack->LocalStart.Get(), Seconds(0));
    EXPECT_EQ(stack->LocalStop.Get(), Seconds(2));
}

} // namespace
