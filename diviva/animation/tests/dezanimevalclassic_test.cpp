// The classic evaluator: blending rules, quaternion helpers, layers over node
// transforms and property values, limits and look-at targets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevalclassic.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

DezTime Seconds(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

// A new curve on one channel of the property's curve node in the layer (the node made
// when the layer has none), its keys open for changes; null when either cannot be made.
DezAnimCurve* BeginCurve(DezAnimLayer* layer, DezProperty& property, unsigned channel)
{
    DezAnimCurveNode* curveNode = FindAnimCurveNode(property, layer);
    if (!curveNode)
        curveNode = layer->CreateCurveNode(property);
    DezAnimCurve* curve = curveNode ? curveNode->CreateCurve(curveNode->GetName(), channel) : nullptr;
    if (curve)
        curve->KeyModifyBegin();
    return curve;
}

struct ClassicTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mStack = DezAnimStack::Create(mScene, "stack");
        mScene->SetCurrentAnimationStack(mStack);
        mNode = DezNode::Create(mScene, "node");
        mScene->GetRootNode()->AddChild(mNode);
    }
    void TearDown() override { mManager->Destroy(); }

    DezAnimEvalClassic* Evaluator()
    {
        return static_cast<DezAnimEvalClassic*>(mScene->GetAnimationEvaluator());
    }

    DezAnimLayer* Layer(double weight = 100, DezAnimLayer::EBlendMode mode = DezAnimLayer::eBlendAdd)
    {
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
        layer->Weight.Set(weight);
        layer->BlendMode.Set(mode);
        mStack->AddMember(layer);
        return layer;
    }

    // A constant curve on one channel of the property's curve node in the layer.
    void Animate(DezAnimLayer* layer, DezProperty& property, unsigned channel, double value)
    {
        DezAnimCurve* curve = BeginCurve(layer, property, channel);
        ASSERT_NE(curve, nullptr);
        const int key = curve->KeyAdd(Seconds(0));
        curve->KeySet(key, Seconds(0), static_cast<float>(value), DezAnimCurveDef::eInterpolationConstant);
        curve->KeyModifyEnd();
        Evaluator()->Reset();
    }

    DezVector4 Translation(DezTime t = Seconds(1)) { return Evaluator()->GetNodeLocalTranslation(mNode, t); }
    DezVector4 Scaling(DezTime t = Seconds(1)) { return Evaluator()->GetNodeLocalScaling(mNode, t); }
    double ValueX(DezProperty& property, DezTime t = Seconds(1))
    {
        DezDouble3 v;
        Evaluator()->GetPropertyValue(property, t)->Get(&v, eDezDouble3);
        return v[0];
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezAnimStack* mStack = nullptr;
    DezNode* mNode = nullptr;
};

// ---- Blending rules

TEST_F(ClassicTest, BlendSimpleAndScalingFollowModeAndAccumulation)
{
    struct Case
    {
        DezAnimLayer::EBlendMode mode;
        DezAnimLayer::EScaleAccumulationMode accumulation;
        double dst, src, w, simple, scaling;
    };
    const Case cases[] = {
        {DezAnimLayer::eBlendAdd, DezAnimLayer::eScaleMultiply, 2, 3, 1, 5, 6},
        {DezAnimLayer::eBlendAdd, DezAnimLayer::eScaleMultiply, 2, 3, 0.5, 3.5, 2 * std::sqrt(3.0)},
        {DezAnimLayer::eBlendAdd, DezAnimLayer::eScaleMultiply, -2, -4, 0.5, -4, 4},
        {DezAnimLayer::eBlendReplace, DezAnimLayer::eScaleMultiply, 2, 4, 0.5, 2, 2},
        {DezAnimLayer::eBlendMix, DezAnimLayer::eScaleMultiply, 4, 16, 0.5, 10, 8},
        {DezAnimLayer::eBlendAdd, DezAnimLayer::eScaleAdd, 2, 3, 0.5, 3.5, 3.5},
        {DezAnimLayer::eBlendMix, DezAnimLayer::eScaleAdd, 4, 16, 0.25, 7, 7},
        {DezAnimLayer::EBlendMode(3), DezAnimLayer::eScaleMultiply, 2, 3, 1, 2, 2},
    };
    DezAnimEvalClassic* evaluator = Evaluator();
    for (const Case& c : cases)
    {
        double simple = c.dst, scaling = c.dst;
        evaluator->BlendSimple(&simple, 1, &c.src, 1, c.w, c.mode);
        evaluator->BlendScaling(&scaling, 1, &c.src, 1, c.w, c.mode, c.accumulation);
        EXPECT_DOUBLE_EQ(simple, c.simple) << c.mode << " " << c.w;
        EXPECT_DOUBLE_EQ(scaling, c.scaling) << c.mode << " " << c.accumulation << " " << c.w;
    }
    // Only the components both sides hold are blended; empty sides change nothing.
    double dst[3] = {1, 1, 1};
    const double src[2] = {2, 2};
    evaluator->BlendSimple(dst, 3, src, 2, 1, DezAnimLayer::eBlendAdd);
    EXPECT_DOUBLE_EQ(dst[1], 3);
    EXPECT_DOUBLE_EQ(dst[2], 1);
    evaluator->BlendSimple(dst, 0, src, 2, 1, DezAnimLayer::eBlendAdd);
    evaluator->BlendScaling(dst, 3, src, 0, 1, DezAnimLayer::eBlendAdd, DezAnimLayer::eScaleMultiply);
    EXPECT_DOUBLE_EQ(dst[0], 3);
}

TEST_F(ClassicTest, RotationsBlendPerChannelOrAsQuaternions)
{
    DezAnimEvalClassic* evaluator = Evaluator();
    const double second[3] = {0, 90, 0};

    double perChannel[3] = {90, 0, 0};
    evaluator->BlendRotation(perChannel, 3, second, 3, 1, DezAnimLayer::eBlendAdd,
                             DezAnimLayer::eRotationPerChannel, 0);
    EXPECT_DOUBLE_EQ(perChannel[0], 90);
    EXPECT_DOUBLE_EQ(perChannel[1], 90);

    // Per layer the rotations compose: the result turns X onto where X then Y put it.
    double perLayer[3] = {90, 0, 0};
    evaluator->BlendRotation(perLayer, 3, second, 3, 1, DezAnimLayer::eBlendAdd,
                             DezAnimLayer::eRotationPerLayer, 0);
    DezAMatrix first, then, composed, result;
    first.SetR(DezVector4(90, 0, 0), 0);
    then.SetR(DezVector4(0, 90, 0), 0);
    composed.SetQOnly(first.GetUnnormalizedQ().Product(then.GetUnnormalizedQ()));
    result.SetR(DezVector4(perLayer[0], perLayer[1], perLayer[2]), 0);
    EXPECT_EQ(result.Compare(composed, 1e-9), 0);
    EXPECT_FALSE(std::fabs(perLayer[0] - 90) < 1e-9 && std::fabs(perLayer[1] - 90) < 1e-9);

    // Replace at half weight: half the angle; mix halfway: half way.
    double replaced[3] = {30, 0, 0};
    const double z90[3] = {0, 0, 90};
    evaluator->BlendRotation(replaced, 3, z90, 3, 0.5, DezAnimLayer::eBlendReplace,
                             DezAnimLayer::eRotationPerLayer, 0);
    EXPECT_NEAR(replaced[0], 0, 1e-9);
    EXPECT_NEAR(replaced[2], 45, 1e-9);
    double mixed[3] = {0, 0, 0};
    evaluator->BlendRotation(mixed, 3, z90, 1, 0.5, DezAnimLayer::eBlendMix, DezAnimLayer::eRotationPerLayer,
                             0);
    EXPECT_NEAR(mixed[2], 0, 1e-9) << "a one-value source has no Z angle";
    evaluator->BlendRotation(mixed, 3, z90, 3, 0.5, DezAnimLayer::eBlendMix, DezAnimLayer::eRotationPerLayer,
                             0);
    EXPECT_NEAR(mixed[2], 45, 1e-9);
}

TEST_F(ClassicTest, QuaternionWeightAndSlerp)
{
    const double h = std::sqrt(0.5);
    double q[4] = {0, 0, h, h}; // 90 degrees about Z
    QWeight(q, 0.5);
    EXPECT_NEAR(q[2], std::sin(std::numbers::pi / 8), 1e-12);
    EXPECT_NEAR(q[3], std::cos(std::numbers::pi / 8), 1e-12);
    double identity[4] = {0, 0, 0, 1};
    QWeight(identity, 0.3);
    EXPECT_DOUBLE_EQ(identity[3], 1);

    double a[4] = {0, 0, 0, 1};
    double b[4] = {0, 0, h, h};
    double out[4];
    QSlerp(out, a, b, 0.5);
    EXPECT_NEAR(out[2], std::sin(std::numbers::pi / 8), 1e-12);
    EXPECT_NEAR(out[3], std::cos(std::numbers::pi / 8), 1e-12);
    // The shorter way round: b negated gives the same rotation.
    double negated[4] = {0, 0, -h, -h};
    QSlerp(out, a, negated, 0.5);
    EXPECT_NEAR(out[2], std::sin(std::numbers::pi / 8), 1e-12);
    // Opposite quaternions: from the identity straight to b.
    double opposite[4] = {0, 0, 0, -1};
    QSlerp(out, a, opposite, 0.25);
    EXPECT_EQ(out[3], -1);
    double x[4] = {1, 0, 0, 0};
    double minusX[4] = {-1, 0, 0, 0};
    QSlerp(out, x, minusX, 0.5);
    EXPECT_NEAR(out[0], 0, 1e-12);
    EXPECT_NEAR(out[1], 1, 1e-12);
}

// ---- Layers over node transforms and property values

TEST_F(ClassicTest, FirstLayerIsTakenUnweightedWhilePropertiesBlendWithWeight)
{
    DezAnimLayer* layer = Layer(50);
    Animate(layer, mNode->LclTranslation, 0, 10);
    EXPECT_DOUBLE_EQ(Translation()[0], 10);
    EXPECT_DOUBLE_EQ(ValueX(mNode->LclTranslation), 5);
    // The infinite time asks for the values without animation.
    EXPECT_DOUBLE_EQ(Translation(DezTimeInfinite)[0], 0);
}

TEST_F(ClassicTest, MutedLayersChangeNothing)
{
    mNode->LclTranslation.Set(DezDouble3(1, 2, 3));
    DezAnimLayer* first = Layer();
    Animate(first, mNode->LclTranslation, 0, 10);
    DezAnimLayer* second = Layer();
    Animate(second, mNode->LclTranslation, 0, 5);
    second->Mute.Set(true);
    EXPECT_DOUBLE_EQ(Translation()[0], 10);
    EXPECT_DOUBLE_EQ(Translation()[1], 2) << "an unanimated channel gives its own value";
    first->Mute.Set(true);
    Evaluator()->Reset();
    EXPECT_DOUBLE_EQ(Translation()[0], 1);
    EXPECT_DOUBLE_EQ(Translation()[2], 3);
    EXPECT_DOUBLE_EQ(ValueX(mNode->LclTranslation), 1);
}

TEST_F(ClassicTest, LaterLayersAddReplaceOrMix)
{
    struct Case
    {
        DezAnimLayer::EBlendMode mode;
        double weight, expected;
    };
    for (const Case c : {Case{DezAnimLayer::eBlendAdd, 100, 14}, Case{DezAnimLayer::eBlendReplace, 50, 2},
                         Case{DezAnimLayer::eBlendMix, 50, 7}})
    {
        TearDown();
        SetUp();
        Animate(Layer(), mNode->LclTranslation, 0, 10);
        Animate(Layer(c.weight, c.mode), mNode->LclTranslation, 0, 4);
        EXPECT_DOUBLE_EQ(Translation()[0], c.expected) << c.mode;
    }
}

TEST_F(ClassicTest, ScalingsMultiplyAcrossLayers)
{
    DezAnimLayer* first = Layer();
    Animate(first, mNode->LclScaling, 0, 2);
    DezAnimLayer* second = Layer();
    Animate(second, mNode->LclScaling, 0, 3);
    EXPECT_DOUBLE_EQ(Scaling()[0], 6);
    second->Weight.Set(50.0);
    Evaluator()->Reset();
    EXPECT_DOUBLE_EQ(Scaling()[0], 2 * std::sqrt(3.0));
}

TEST_F(ClassicTest, ValueAnimatedOnlyInALaterLayerStartsFromTheStaticValue)
{
    // The first layer animates only the other property; the second (weight 100,
    // adding, scalings multiplied) animates X of the one under test. Its Y and Z
    // blend in the curve node's channel values, which it took from the static value.
    struct Case
    {
        bool scaling;
        double statics, animated;
        DezDouble3 expected;
    };
    for (const Case& c : {Case{true, 1, 3, DezDouble3(3, 1, 1)}, Case{true, 2, 3, DezDouble3(6, 4, 4)},
                          Case{false, 5, 4, DezDouble3(9, 10, 10)}})
    {
        TearDown();
        SetUp();
        DezPropertyT<DezDouble3>& tested = c.scaling ? mNode->LclScaling : mNode->LclTranslation;
        DezPropertyT<DezDouble3>& other = c.scaling ? mNode->LclTranslation : mNode->LclScaling;
        tested.Set(DezDouble3(c.statics, c.statics, c.statics));
        Animate(Layer(), other, 0, 1);
        Animate(Layer(), tested, 0, c.animated);
        const DezVector4 result = c.scaling ? Scaling() : Translation();
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(result[i], c.expected[i]) << c.scaling << " " << c.statics << " " << i;
    }
}

TEST_F(ClassicTest, AnimatedWeightAndBlendBypassSteerTheLayer)
{
    Animate(Layer(), mNode->LclTranslation, 0, 10);
    DezAnimLayer* second = Layer(100);
    Animate(second, mNode->LclTranslation, 0, 4);
    Animate(second, second->Weight, 0, 50);
    EXPECT_DOUBLE_EQ(Translation()[0], 12) << "the weight curve gives 50 per cent";
    second->SetBlendModeBypass(eDezDouble3, true);
    Evaluator()->Reset();
    EXPECT_DOUBLE_EQ(Translation()[0], 2) << "bypassed to replacement";
}

TEST_F(ClassicTest, LayerModesOutsideTheirValuesChangeNothing)
{
    Animate(Layer(), mNode->LclTranslation, 0, 10);
    DezAnimLayer* second = Layer();
    Animate(second, mNode->LclTranslation, 0, 4);
    Animate(second, mNode->LclScaling, 0, 3);
    // As a file could store them: numbers no mode stands for.
    static_cast<DezProperty&>(second->BlendMode).Set(7);
    EXPECT_DOUBLE_EQ(Translation()[0], 10);
    static_cast<DezProperty&>(second->BlendMode).Set(0);
    static_cast<DezProperty&>(second->ScaleAccumulationMode).Set(9);
    Evaluator()->Reset();
    EXPECT_DOUBLE_EQ(Translation()[0], 14);
    EXPECT_DOUBLE_EQ(Scaling()[0], 1) << "scaling animated only here keeps its static value";
}

TEST_F(ClassicTest, TranslationLimitsClampTheAnimatedValue)
{
    Animate(Layer(), mNode->LclTranslation, 0, 10);
    mNode->TranslationActive.Set(true);
    DezLimits& limits = mNode->GetTransform().GetTranslationLimits();
    limits.SetActive(true);
    limits.SetMaxXActive(true);
    limits.SetMax(DezDouble3(3, 0, 0));
    Evaluator()->Reset();
    EXPECT_DOUBLE_EQ(Translation()[0], 3);
}

TEST_F(ClassicTest, LimitsClampOnlyWhenSwitchedOnAndBounded)
{
    // Translation X animated to 10, scaling X to 4; each limit bounds X at 3.
    struct Case
    {
        bool switchedOn;
        bool bounded;
        double translation;
        double scaling;
    };
    const Case cases[] = {{true, true, 3, 3}, {false, true, 10, 4}, {true, false, 10, 4}, {false, false, 10, 4}};
    DezAnimLayer* layer = Layer();
    Animate(layer, mNode->LclTranslation, 0, 10);
    Animate(layer, mNode->LclScaling, 0, 4);
    for (const Case& c : cases)
    {
        mNode->TranslationActive.Set(c.switchedOn);
        mNode->ScalingActive.Set(c.switchedOn);
        for (DezLimits* limits : {&mNode->GetTransform().GetTranslationLimits(),
                                  &mNode->GetTransform().GetScalingLimits()})
        {
            limits->SetMaxXActive(c.bounded);
            limits->SetMax(DezDouble3(3, 0, 0));
        }
        Evaluator()->Reset();
        EXPECT_DOUBLE_EQ(Translation()[0], c.translation) << c.switchedOn << c.bounded;
        EXPECT_DOUBLE_EQ(Scaling()[0], c.scaling) << c.switchedOn << c.bounded;
    }
}

TEST_F(ClassicTest, ChildFollowsItsAnimatedParent)
{
    Animate(Layer(), mNode->LclTranslation, 1, 5);
    DezNode* child = DezNode::Create(mScene, "child");
    mNode->AddChild(child);
    child->LclTranslation.Set(DezDouble3(1, 0, 0));
    const DezAMatrix& global = Evaluator()->GetNodeGlobalTransform(child, Seconds(1));
    EXPECT_DOUBLE_EQ(global.GetT()[0], 1);
    EXPECT_DOUBLE_EQ(global.GetT()[1], 5);
    EXPECT_DOUBLE_EQ(Evaluator()->GetNodeLocalTransform(child, Seconds(1)).GetT()[1], 0);
}

// Siblings evaluated one after another share what they take from their parent's
// matrix: they get it bit for bit as a child evaluated right after another parent's
// child does, and after the parent changed, as it is then.
TEST_F(ClassicTest, SiblingsInARowGetTheirParentAsAChildAloneDoes)
{
    DezNode* other = DezNode::Create(mScene, "other");
    mScene->GetRootNode()->AddChild(other);
    DezNode* otherChild = DezNode::Create(mScene, "otherChild");
    other->AddChild(otherChild);
    mNode->LclTranslation.Set(DezDouble3(1, 2, 3));
    mNode->LclScaling.Set(DezDouble3(2, 3, 4));
    std::vector<DezNode*> children;
    for (int i = 0; i < 3; ++i)
    {
        children.push_back(DezNode::Create(mScene, "child"));
        mNode->AddChild(children.back());
        children.back()->LclTranslation.Set(DezDouble3(i, 1, 0));
        children.back()->LclRotation.Set(DezDouble3(10.0 * i, 0, 5));
    }
    DezAnimEvalClassic* evaluator = Evaluator();
    auto global = [&](DezNode* node) { return evaluator->GetNodeGlobalTransform(node, Seconds(1)); };
    auto alone = [&](DezNode* child) {
        evaluator->Reset();
        global(otherChild);
        return global(child);
    };
    for (const DezDouble3& rotation : {DezDouble3(30, 45, 60), DezDouble3(0, 90, -20)})
    {
        mNode->LclRotation.Set(rotation);
        std::vector<DezAMatrix> expected;
        for (DezNode* child : children)
            expected.push_back(alone(child));
        // The first child follows a child of the same parent, so all three share the
        // parts; in the second pass those kept are the first pass's, of another matrix.
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(global(children[i]).Compare(expected[i], 0.0), 0) << rotation[0] << " child " << i;
    }
}

// While no layer of the current stack has a member, node transforms are static: a
// node evaluates bit for bit the same at any time as at the infinite one. The answer
// follows layers gaining and losing members.
TEST_F(ClassicTest, NodeTransformsAreStaticWhileNoLayerHasMembers)
{
    DezNode* child = DezNode::Create(mScene, "child");
    mNode->AddChild(child);
    mNode->LclRotation.Set(DezDouble3(30, 45, 60));
    mNode->LclScaling.Set(DezDouble3(2, 3, 4));
    child->LclTranslation.Set(DezDouble3(1, 2, 3));
    child->LclRotation.Set(DezDouble3(0, 0, 15));
    DezAnimEvalClassic* evaluator = Evaluator();
    auto sameAtEveryTime = [&] {
        const DezAMatrix global = evaluator->GetNodeGlobalTransform(child, Seconds(1));
        const DezAMatrix local = evaluator->GetNodeLocalTransform(child, Seconds(1));
        return evaluator->GetNodeGlobalTransform(child, DezTimeInfinite).Compare(global, 0.0) == 0 &&
               evaluator->GetNodeLocalTransform(child, DezTimeInfinite).Compare(local, 0.0) == 0;
    };
    EXPECT_TRUE(evaluator->NodeTransformsAreStatic());
    EXPECT_TRUE(sameAtEveryTime());
    DezAnimLayer* layer = Layer();
    EXPECT_TRUE(evaluator->NodeTransformsAreStatic());
    EXPECT_TRUE(sameAtEveryTime());
    Animate(layer, mNode->LclTranslation, 0, 7);
    EXPECT_FALSE(evaluator->NodeTransformsAreStatic());
    EXPECT_FALSE(sameAtEveryTime());
    FindAnimCurveNode(mNode->LclTranslation, layer)->Destroy();
    evaluator->Reset();
    EXPECT_TRUE(evaluator->NodeTransformsAreStatic());
    EXPECT_TRUE(sameAtEveryTime());
}

// A node evaluated with its destination pivots answers as a node whose source pivots
// are that set, and evaluated with its source pivots afterwards as one whose source
// pivots are those, bit for bit: sets of defaults or not on either side (a set of
// defaults stored over a transform that answers as one is not stored again), asked in
// turns at several times, under an animated parent.
TEST_F(ClassicTest, DestinationPivotsAnswerAsTheSameSetStoredAsSource)
{
    using Set = std::function<void(DezNode*, DezNode::EPivotSet)>;
    const Set defaults = [](DezNode*, DezNode::EPivotSet) {};
    const Set zeros = [](DezNode* node, DezNode::EPivotSet set)
    {
        // Set and then set back: the set holds values, all of them defaults.
        node->SetRotationOffset(set, DezVector4(1, 2, 3));
        node->SetRotationOffset(set, DezVector4(0, 0, 0));
        node->SetPreRotation(set, DezVector4(10, 0, 0));
        node->SetPreRotation(set, DezVector4(0, 0, 0));
    };
    const Set offsets = [](DezNode* node, DezNode::EPivotSet set)
    {
        node->SetRotationOffset(set, DezVector4(1, -2, 0.5));
        node->SetScalingPivot(set, DezVector4(0.25, 0, 3));
    };
    const Set rotationSpace = [](DezNode* node, DezNode::EPivotSet set)
    {
        node->SetPreRotation(set, DezVector4(0, 0, 45));
        node->SetPostRotation(set, DezVector4(30, 0, 0));
        node->SetRotationOrder(set, DezEuler::eOrderZYX);
    };
    const Set limitsOnly = [](DezNode* node, DezNode::EPivotSet set)
    {
        node->SetPreRotation(set, DezVector4(0, 20, 0));
        node->SetUseRotationSpaceForLimitOnly(set, true);
    };
    struct Case
    {
        const char* name;
        Set source;
        Set destination;
    };
    const Case cases[] = {
        {"defaults both", defaults, defaults},
        {"values that are defaults both", zeros, zeros},
        {"defaults to offsets", defaults, offsets},
        {"offsets to defaults", offsets, defaults},
        {"rotation space to defaults", rotationSpace, defaults},
        {"defaults to rotation space", zeros, rotationSpace},
        {"limits only to offsets", limitsOnly, offsets},
    };
    DezAnimLayer* layer = Layer();
    DezNode* parent = DezNode::Create(mScene, "parent");
    mScene->GetRootNode()->AddChild(parent);
    Animate(layer, parent->LclRotation, 2, 30);
    Animate(layer, parent->LclTranslation, 0, 2);
    const auto make = [&](const char* name, const Set& source, const Set& destination)
    {
        DezNode* node = DezNode::Create(mScene, name);
        parent->AddChild(node);
        node->SetRotationActive(true);
        node->LclTranslation.Set(DezDouble3(1, 2, 3));
        node->LclScaling.Set(DezDouble3(2, 1, 0.5));
        source(node, DezNode::eSourcePivot);
        destination(node, DezNode::eDestinationPivot);
        Animate(layer, node->LclRotation, 0, 25);
        Animate(layer, node->LclRotation, 1, -40);
        return node;
    };
    const auto same = [](const DezAMatrix& a, const DezAMatrix& b)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (std::bit_cast<uint64_t>(a.Get(r, c)) != std::bit_cast<uint64_t>(b.Get(r, c)))
                    return false;
        return true;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DezNode* node = make("node", c.source, c.destination);
        DezNode* asDestination = make("asDestination", c.destination, defaults);
        DezNode* asSource = make("asSource", c.source, defaults);
        DezAnimEvalClassic* evaluator = Evaluator();
        for (const double seconds : {0.0, 1.0, 2.5})
        {
            const DezTime t = Seconds(seconds);
            for (const bool local : {false, true})
            {
                const auto matrix = [&](DezNode* n, DezNode::EPivotSet set)
                {
                    return local ? evaluator->GetNodeLocalTransform(n, t, set)
                                 : evaluator->GetNodeGlobalTransform(n, t, set);
                };
                EXPECT_TRUE(same(matrix(node, DezNode::eDestinationPivot),
                                 matrix(asDestination, DezNode::eSourcePivot)))
                    << seconds << " s";
                EXPECT_TRUE(same(matrix(node, DezNode::eSourcePivot), matrix(asSource, DezNode::eSourcePivot)))
                    << seconds << " s";
            }
        }
        for (DezNode* n : {node, asDestination, asSource})
            n->Destroy();
    }
}

TEST_F(ClassicTest, TargetTurnsTheNodeTowardsIt)
{
    DezNode* target = DezNode::Create(mScene, "target");
    mScene->GetRootNode()->AddChild(target);
    mNode->SetTarget(target);
    DezAnimEvalClassic* evaluator = Evaluator();

    target->LclTranslation.Set(DezDouble3(0, 0, 10));
    const DezAMatrix& aimed =
        evaluator->GetNodeGlobalTransform(mNode, Seconds(1), DezNode::eSourcePivot, true);
    EXPECT_NEAR(aimed.Get(0, 2), 1, 1e-9);
    EXPECT_NEAR(aimed.Get(1, 1), 1, 1e-9);
    EXPECT_TRUE(evaluator->GetNodeGlobalTransform(mNode, Seconds(2)).IsIdentity()) << "target not applied";

    // Straight above: the fallback up vector is used.
    target->LclTranslation.Set(DezDouble3(0, 10, 0));
    const DezAMatrix& up = evaluator->GetNodeGlobalTransform(mNode, Seconds(3), DezNode::eSourcePivot, true);
    EXPECT_NEAR(up.Get(0, 1), 1, 1e-9);
    EXPECT_NEAR(up.Get(1, 2), 1, 1e-9);
    EXPECT_NEAR(up.Get(2, 0), 1, 1e-9);
}

TEST_F(ClassicTest, ValueWithoutComponentsIsLeftAlone)
{
    DezProperty label = DezProperty::Create(mNode, DezStringDT, "Label");
    label.Set(DezString("text"));
    DezPropertyEvalState* state = Evaluator()->GetPropertyEvalState(label, Seconds(1));
    EXPECT_FALSE(state->mUpToDate);
    DezString value;
    ASSERT_TRUE(state->mValue->Get(&value, eDezString));
    EXPECT_TRUE(value.IsEmpty());
}

TEST_F(ClassicTest, MatrixAndScalarPropertiesAreBlendedPerComponent)
{
    DezAnimLayer* layer = Layer(50);
    Animate(layer, mNode->Visibility, 0, 0.8);
    double visibility = 0;
    Evaluator()->GetPropertyValue(mNode->Visibility, Seconds(1))->Get(&visibility, eDezDouble);
    EXPECT_DOUBLE_EQ(visibility, 0.4f * 1.0);

    DezProperty matrix = DezProperty::Create(mNode, DezDouble4x4DT, "Matrix");
    matrix.ModifyFlag(DezPropertyFlags::eAnimatable, true);
    const DezDouble4x4 original = matrix.Get<DezDouble4x4>();
    Animate(layer, matrix, 5, 8);
    DezDouble4x4 value;
    Evaluator()->GetPropertyValue(matrix, Seconds(1))->Get(&value, eDezDouble4x4);
    EXPECT_DOUBLE_EQ(value[1][1], 4);
    EXPECT_DOUBLE_EQ(value[0][0], original[0][0] / 2) << "static channels blend too";
}

} // namespace

// A node's evaluation keeps which curve nodes drive its transform in which layers from
// one time to the next: a change of the layers or of a curve node's connections must
// show at the next time without the evaluator being reset.
TEST_F(ClassicTest, KeptCurveNodesFollowLayerAndConnectionChanges)
{
    struct Case
    {
        const char* what;
        bool secondLayerInStack;
        void (*change)(DezAnimStack* stack, DezAnimLayer* first, DezAnimLayer* second, DezNode* node);
        double before;
        double after;
    } cases[] = {
        {"a layer joins the stack", false,
         [](DezAnimStack* stack, DezAnimLayer*, DezAnimLayer* second, DezNode*) { stack->AddMember(second); },
         1.0, 6.0},
        {"the first layer is muted", true,
         [](DezAnimStack*, DezAnimLayer* first, DezAnimLayer*, DezNode*) { first->Mute.Set(true); }, 6.0,
         5.0},
        {"a curve node leaves the property", true,
         [](DezAnimStack*, DezAnimLayer* first, DezAnimLayer*, DezNode* node)
         { node->LclTranslation.DisconnectSrcObject(FindAnimCurveNode(node->LclTranslation, first)); },
         6.0, 5.0},
        {"a curve node leaves its layer", true,
         [](DezAnimStack*, DezAnimLayer* first, DezAnimLayer*, DezNode* node)
         { FindAnimCurveNode(node->LclTranslation, first)->DisconnectDstObject(first); },
         6.0, 5.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (&c != cases)
        {
            TearDown();
            SetUp();
        }
        DezAnimLayer* first = Layer();
        DezAnimLayer* second = DezAnimLayer::Create(mScene, "second");
        if (c.secondLayerInStack)
            mStack->AddMember(second);
        Animate(first, mNode->LclTranslation, 0, 1.0);
        Animate(second, mNode->LclTranslation, 0, 5.0);
        // Both the node's transform and the property's own value follow the change.
        EXPECT_DOUBLE_EQ(Translation(Seconds(1))[0], c.before);
        EXPECT_DOUBLE_EQ(ValueX(mNode->LclTranslation, Seconds(1)), c.before);
        c.change(mStack, first, second, mNode);
        EXPECT_DOUBLE_EQ(Translation(Seconds(2))[0], c.after);
        EXPECT_DOUBLE_EQ(ValueX(mNode->LclTranslation, Seconds(2)), c.after);
    }
}

// An evaluator takes the current stack of the scene it belongs to at the time asked,
// also after it moved to another scene.
TEST_F(ClassicTest, EvaluatorMovedToAnotherSceneTakesThatScenesStack)
{
    Animate(Layer(), mNode->LclTranslation, 0, 3.0);
    DezAnimEvaluator* evaluator = DezAnimEvalClassic::Create(mScene, "own");
    ASSERT_NE(evaluator, nullptr);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTranslation(mNode, Seconds(1))[0], 3.0);

    DezScene* other = DezScene::Create(mManager, "other");
    mScene->DisconnectSrcObject(evaluator);
    other->ConnectSrcObject(evaluator);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTranslation(mNode, Seconds(2))[0], 0.0);
}

// Sampling asks for the same nodes in the same order at every time, and the evaluator
// fetches ahead along that order: nodes and curve nodes destroyed between two passes,
// or asked for in another order, leave the values of the others as a fresh evaluation
// gives them (the sanitizer run checks nothing freed is read on the way).
TEST_F(ClassicTest, SamplingOrderSurvivesDestroyedNodesAndCurveNodes)
{
    DezAnimLayer* layer = Layer();
    std::vector<DezNode*> nodes{mNode};
    for (int i = 1; i < 4; ++i)
    {
        nodes.push_back(DezNode::Create(mScene, "n"));
        mScene->GetRootNode()->AddChild(nodes.back());
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        Animate(layer, nodes[i]->LclTranslation, 0, double(i + 1));
    DezAnimEvalClassic* evaluator = Evaluator();
    auto x = [&](DezNode* node, double seconds)
    { return evaluator->GetNodeGlobalTransform(node, Seconds(seconds)).GetT()[0]; };
    for (int pass = 1; pass <= 3; ++pass)
        for (size_t i = 0; i < nodes.size(); ++i)
            EXPECT_DOUBLE_EQ(x(nodes[i], pass), double(i + 1));

    FindAnimCurveNode(nodes[1]->LclTranslation, layer)->Destroy();
    nodes[2]->Destroy();
    nodes.erase(nodes.begin() + 2);
    const double expected[] = {1.0, 0.0, 4.0};
    for (int pass = 4; pass <= 5; ++pass)
        for (size_t i = 0; i < nodes.size(); ++i)
            EXPECT_DOUBLE_EQ(x(nodes[i], pass), expected[i]) << "pass " << pass << " node " << i;
    for (int pass = 6; pass <= 7; ++pass)
        for (size_t i = nodes.size(); i-- > 0;)
            EXPECT_DOUBLE_EQ(x(nodes[i], pass), expected[i]) << "pass " << pass << " node " << i;
}

namespace
{

// Linear keys on one channel of the property's curve node in the layer.
void AnimateLinear(DezAnimLayer* layer, DezProperty& property, unsigned channel,
                   const std::vector<std::pair<double, double>>& keys)
{
    DezAnimCurve* curve = BeginCurve(layer, property, channel);
    ASSERT_NE(curve, nullptr);
    for (const auto& [time, value] : keys)
    {
        const int key = curve->KeyAdd(Seconds(time));
        curve->KeySet(key, Seconds(time), static_cast<float>(value), DezAnimCurveDef::eInterpolationLinear);
    }
    curve->KeyModifyEnd();
}

bool SameBits(const DezAMatrix& a, const DezAMatrix& b)
{
    return std::memcmp(static_cast<const double*>(a), static_cast<const double*>(b), 16 * sizeof(double)) ==
           0;
}

} // namespace

// A node of one active layer sampled on the single-layer road gets, bit for bit, the
// global matrix the evaluator gives it, whatever its transform model holds: a parent
// also on the road, static values where a property has no curve node, pivots and
// offsets, pre- and post-rotation, another rotation order, active limits (also in
// their own rotation space) and each inherit type.
TEST_F(ClassicTest, SingleLayerRoadGivesTheEvaluatorsMatrixBitForBit)
{
    struct Case
    {
        const char* name;
        std::function<void(DezNode* parent, DezNode* child)> shape;
    };
    const Case cases[] = {
        {"plain", [](DezNode*, DezNode*) {}},
        {"pivots and offsets",
         [](DezNode* parent, DezNode* child)
         {
             parent->RotationPivot.Set(DezDouble3(0.5, -1, 2));
             child->RotationOffset.Set(DezDouble3(1, 2, 3));
             child->ScalingPivot.Set(DezDouble3(-2, 0.25, 1));
             child->PreRotation.Set(DezDouble3(10, 20, 30));
             child->PostRotation.Set(DezDouble3(-5, 0, 15));
             child->RotationActive.Set(true);
             child->RotationOrder.Set(DezEuler::eOrderZXY);
         }},
        {"limits",
         [](DezNode*, DezNode* child)
         {
             child->RotationActive.Set(true);
             child->RotationSpaceForLimitOnly.Set(true);
             DezLimits& rotation = child->GetTransform().GetRotationLimits();
             rotation.SetActive(true);
             rotation.SetMaxXActive(true);
             rotation.SetMax(DezDouble3(12, 0, 0));
             child->ScalingActive.Set(true);
             DezLimits& scaling = child->GetTransform().GetScalingLimits();
             scaling.SetActive(true);
             scaling.SetMinYActive(true);
             scaling.SetMin(DezDouble3(0, 1.5, 0));
         }},
        {"inherit Rrs", [](DezNode*, DezNode* child) { child->InheritType.Set(DezTransform::eInheritRrs); }},
        {"inherit RSrs",
         [](DezNode*, DezNode* child) { child->InheritType.Set(DezTransform::eInheritRSrs); }},
    };
    const double times[] = {-1.0, 0.0, 0.4, 1.0 / 3.0, 1.0, 1.7, 2.0, 9.0};
    for (const Case& c : cases)
    {
        DezNode* child = DezNode::Create(mScene, "child");
        mNode->AddChild(child);
        DezAnimLayer* layer = Layer();
        // The parent's rotation and scaling animated, its translation static; every
        // property of the child animated but its scaling's curve node.
        mNode->LclTranslation.Set(DezDouble3(1, 2, 3));
        AnimateLinear(layer, mNode->LclRotation, 0, {{0, 0}, {1, 45}, {2, -30}});
        AnimateLinear(layer, mNode->LclRotation, 2, {{0, 10}, {2, 80}});
        AnimateLinear(layer, mNode->LclScaling, 0, {{0, 1}, {1, 2}, {2, 0.5}});
        AnimateLinear(layer, mNode->LclScaling, 1, {{0, 1}, {2, 3}});
        AnimateLinear(layer, mNode->LclScaling, 2, {{0, 1}, {2, 1}});
        AnimateLinear(layer, child->LclTranslation, 0, {{0, 0}, {1, 4}, {2, 1}});
        AnimateLinear(layer, child->LclTranslation, 1, {{0, 2}, {2, -2}});
        AnimateLinear(layer, child->LclRotation, 0, {{0, 5}, {1, 25}, {2, 15}});
        AnimateLinear(layer, child->LclRotation, 1, {{0, 0}, {2, 60}});
        child->LclScaling.Set(DezDouble3(1.5, 0.75, 2));
        c.shape(mNode, child);
        DezAnimEvalClassic* evaluator = Evaluator();
        DezAnimCurveNode* parentCurves[3] = {};
        DezAnimCurveNode* childCurves[3] = {};
        ASSERT_TRUE(evaluator->SingleLayerCurveNodes(mNode, parentCurves)) << c.name;
        ASSERT_TRUE(evaluator->SingleLayerCurveNodes(child, childCurves)) << c.name;
        EXPECT_EQ(parentCurves[0], nullptr) << c.name;
        EXPECT_NE(parentCurves[1], nullptr) << c.name;
        EXPECT_EQ(childCurves[2], nullptr) << c.name;
        for (const double seconds : times)
        {
            const DezTime t = Seconds(seconds);
            evaluator->Reset();
            const DezAMatrix expected = evaluator->GetNodeGlobalTransform(child, t);
            const DezAMatrix expectedParent = evaluator->GetNodeGlobalTransform(mNode, t);
            evaluator->Reset();
            const DezNodeEvalState* root = evaluator->GetNodeEvalState(mScene->GetRootNode(), t);
            DezAMatrix parentGlobal;
            DezVector4 parentScaling;
            evaluator->SingleLayerGlobalTransform(parentGlobal, parentScaling, mNode, parentCurves, t,
                                                  &root->mGlobalTransform, &root->mLocalScaling);
            DezAMatrix global;
            DezVector4 scaling;
            evaluator->SingleLayerGlobalTransform(global, scaling, child, childCurves, t, &parentGlobal,
                                                  &parentScaling);
            EXPECT_TRUE(SameBits(parentGlobal, expectedParent)) << c.name << " at " << seconds;
            EXPECT_TRUE(SameBits(global, expected)) << c.name << " at " << seconds;
            {
                // The same with the curve nodes sampled ahead from the time, read from there
                // (the parent's scaling, a curve on every channel) or evaluated (the others).
                DezAnimSampleAhead ahead;
                for (DezNode* node : {mNode, child})
                    for (DezProperty* property : {static_cast<DezProperty*>(&node->LclTranslation),
                                                  static_cast<DezProperty*>(&node->LclRotation),
                                                  static_cast<DezProperty*>(&node->LclScaling)})
                        ahead.AddProperty(*property, mStack);
                ahead.Sample(t, Seconds(0.25), 2);
                double read[3] = {};
                EXPECT_EQ(parentCurves[2]->ReadSampledAhead(read, 3, t), 3u) << c.name << " at " << seconds;
                evaluator->SingleLayerGlobalTransform(parentGlobal, parentScaling, mNode, parentCurves, t,
                                                      &root->mGlobalTransform, &root->mLocalScaling);
                evaluator->SingleLayerGlobalTransform(global, scaling, child, childCurves, t, &parentGlobal,
                                                      &parentScaling);
                EXPECT_TRUE(SameBits(parentGlobal, expectedParent)) << c.name << " ahead at " << seconds;
                EXPECT_TRUE(SameBits(global, expected)) << c.name << " ahead at " << seconds;
            }
            evaluator->Reset();
            const DezVector4 localScaling = evaluator->GetNodeLocalScaling(child, t);
            EXPECT_EQ(std::memcmp(&scaling, &localScaling, sizeof scaling), 0) << c.name << " at " << seconds;
        }
        // The next case starts from a scene of its own.
        TearDown();
        SetUp();
    }
}

// The road takes only a stack of exactly one active layer: a second active layer
// blends, a muted one or one without members takes no part.
TEST_F(ClassicTest, SingleLayerRoadNeedsExactlyOneActiveLayer)
{
    DezAnimLayer* first = Layer();
    AnimateLinear(first, mNode->LclTranslation, 0, {{0, 0}, {1, 1}});
    DezAnimCurveNode* curves[3] = {};
    EXPECT_TRUE(Evaluator()->SingleLayerCurveNodes(mNode, curves));
    EXPECT_NE(curves[0], nullptr);
    DezAnimLayer* empty = Layer();
    EXPECT_TRUE(Evaluator()->SingleLayerCurveNodes(mNode, curves));
    AnimateLinear(empty, mNode->LclRotation, 0, {{0, 0}, {1, 1}});
    EXPECT_FALSE(Evaluator()->SingleLayerCurveNodes(mNode, curves));
    empty->Mute.Set(true);
    EXPECT_TRUE(Evaluator()->SingleLayerCurveNodes(mNode, curves));
    // A stack whose only layer has no member has no active layer.
    DezAnimStack* other = DezAnimStack::Create(mScene, "other");
    other->AddMember(DezAnimLayer::Create(mScene, "none"));
    mScene->SetCurrentAnimationStack(other);
    EXPECT_FALSE(Evaluator()->SingleLayerCurveNodes(mNode, curves));
}
