// Animation utilities: animated queries, curve sharing, legacy handles, time warps,
// layer merging, curve comparison, resampling and stack splitting.
#include "diviva/animation/dezanimutilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/kfcurvesettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"

using namespace diviva;

namespace
{

using U = DezAnimUtilities;

using kftest::Seconds;

struct AnimUtilities : ::testing::Test
{
    AnimUtilities() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene"))
    {
        stack = DezAnimStack::Create(scene, "take");
        base = DezAnimLayer::Create(scene, "base");
        stack->AddMember(base);
        scene->SetCurrentAnimationStack(stack);
        node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
    }
    ~AnimUtilities() override { manager->Destroy(); }

    DezAnimCurve* Animate(DezProperty& property, unsigned channel, std::vector<std::pair<double, float>> keys,
                          DezAnimLayer* layer = nullptr)
    {
        DezAnimCurveNode* curveNode = property.GetCurveNode(layer ? layer : base, true);
        DezAnimCurve* curve = curveNode->CreateCurve(curveNode->GetName(), channel);
        for (const auto& [seconds, value] : keys)
        {
            const int index = curve->KeyAdd(Seconds(seconds));
            curve->KeySet(index, Seconds(seconds), value, DezAnimCurveDef::eInterpolationLinear);
        }
        return curve;
    }
    static std::vector<double> Times(DezAnimCurve* curve)
    {
        std::vector<double> times;
        for (int i = 0; i < curve->KeyGetCount(); ++i)
            times.push_back(curve->KeyGetTime(i).GetSecondDouble());
        return times;
    }

    DezManager* manager;
    DezScene* scene;
    DezAnimStack* stack;
    DezAnimLayer* base;
    DezNode* node;
};

TEST_F(AnimUtilities, AnimatedMeansAFirstCurveWithKeys)
{
    EXPECT_FALSE(U::IsAnimated(node));
    EXPECT_FALSE(U::IsAnimated(nullptr));
    DezAnimCurve* y = Animate(node->LclTranslation, 1, {});
    EXPECT_FALSE(U::IsAnimated(node)); // a curve node whose curves have no keys
    EXPECT_FALSE(U::IsChannelAnimated(node, "Lcl Translation", "Y"));
    y->KeyAdd(Seconds(1));
    EXPECT_TRUE(U::IsAnimated(node));
    EXPECT_TRUE(U::IsChannelAnimated(node, "Lcl Translation", "Y"));
    EXPECT_FALSE(U::IsChannelAnimated(node, "Lcl Translation", "X"));
    EXPECT_FALSE(U::IsChannelAnimated(node, "Lcl Translation", "W"));
    EXPECT_FALSE(U::IsChannelAnimated(node, "lcl translation", "Y")); // names are case sensitive
    EXPECT_FALSE(U::IsChannelAnimated(node, nullptr, "Y"));

    // Sharing puts the same curves on the other property's channels, layer by layer.
    DezNode* other = DezNode::Create(scene, "other");
    U::ShareAnimCurves(other->LclTranslation, node->LclTranslation, scene);
    DezAnimCurveNode* shared = other->LclTranslation.GetCurveNode(base);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetCurve(1u), y);
    U::ShareAnimCurves(other->LclRotation, node->LclRotation, scene); // nothing to share
    EXPECT_EQ(other->LclRotation.GetCurveNode(base), nullptr);
}

TEST_F(AnimUtilities, HandlesOverLegacyNodesAndCurves)
{
    U::CurveNodeIntfce none;
    U::CurveIntfce noCurve(static_cast<DezAnimCurve*>(nullptr));
    EXPECT_EQ(none.GetCount(), 0u);
    EXPECT_EQ(none.GetCurveHandle(-1), nullptr);
    EXPECT_EQ(none.FindRecursive("X").GetHandle(), nullptr);
    EXPECT_EQ(noCurve.GetValue(), 0.0f);
    EXPECT_EQ(noCurve.KeyGetCount(), 0);
    EXPECT_EQ(noCurve.GetCurveHandle(), nullptr);
    EXPECT_EQ(noCurve.GetPreExtrapolation(), 1);
    EXPECT_EQ(noCurve.GetPostExtrapolation(), 1);
    EXPECT_EQ(noCurve.GetPostExtrapolationCount(), 0u);

    DezAnimCurve* x = Animate(node->LclTranslation, 0, {{0, 1}, {1, 2}});
    U::CurveIntfce wrapped(x);
    EXPECT_TRUE(wrapped.IsAnimCurve());
    EXPECT_EQ(wrapped.GetCurveHandle(), x->GetKFCurve());
    EXPECT_EQ(wrapped.KeyGetCount(), 2);
    wrapped.SetValue(4.0f);
    EXPECT_EQ(x->GetKFCurve()->GetValue(), 4.0f);

    U::CurveNodeIntfce legacy = U::GrabCurveNode(node->LclTranslation.GetCurveNode(base));
    ASSERT_NE(legacy.GetHandle(), nullptr);
    EXPECT_EQ(legacy.GetCount(), 3u);
    EXPECT_EQ(legacy.GetCurveHandle(0), x->GetKFCurve()); // the mirror shares the engine
    EXPECT_EQ(legacy.GetCurveHandle(3), nullptr);
    EXPECT_EQ(legacy.GetHandle(3u), nullptr);
    U::ReleaseCurveNode(node->LclTranslation.GetCurveNode(base));

    // A childless node hands its curve back when destroyed.
    U::CurveNodeIntfce leaf = U::CreateCurveNode("leaf");
    KFCurve* kept = KFCurveCreate();
    leaf.SetCurveHandle(kept, -1);
    EXPECT_EQ(leaf.GetCurveHandle(-1), kept);
    U::DestroyCurveNode(leaf);
    kept->SetValue(2.0f); // still alive (the sanitizers watch this)
    U::CurveIntfce plain(static_cast<void*>(kept));
    EXPECT_FALSE(plain.IsAnimCurve());
    EXPECT_EQ(plain.GetValue(), 2.0f);
    U::DestroyCurve(plain);

    // A time warp over a curve takes the curve's name, or the given one.
    DezAnimCurve* warpCurve = DezAnimCurve::Create(scene, "");
    U::CurveNodeIntfce warp = U::CreateTimeWarpNode(warpCurve, "given");
    ASSERT_NE(warp.GetHandle(), nullptr);
    EXPECT_STREQ(warp.GetTimeWarpName(), "given");
    EXPECT_EQ(warp.GetCurveHandle(-1), warpCurve->GetKFCurve());
    U::DestroyCurveNode(warp);
    EXPECT_EQ(warpCurve->GetKFCurve()->KeyGetCount(), 0); // the curve's engine survives
}

TEST_F(AnimUtilities, TimeWarpOfACurveNodeComesFromItsStacksSet)
{
    Animate(node->LclTranslation, 0, {{0, 1}});
    DezAnimCurveNode* curveNode = node->LclTranslation.GetCurveNode(base);
    DezAnimCurve* warpCurve = DezAnimCurve::Create(scene, "warp");
    U::CurveNodeIntfce warp = U::CreateTimeWarpNode(warpCurve, nullptr);
    ASSERT_NE(warp.GetHandle(), nullptr);
    EXPECT_STREQ(warp.GetTimeWarpName(), "warp");
    DezMultiMap warps;
    warps.Add(7, reinterpret_cast<uintptr_t>(warp.GetHandle()));

    U::CurveNodeIntfce legacy = U::GrabCurveNode(curveNode);
    U::ConnectTimeWarp(curveNode, legacy, warps); // no curve on the node itself yet
    EXPECT_EQ(legacy.GetTimeWarp().GetHandle(), nullptr);

    // The stack's set maps nick number 7 to the curve driving the node.
    curveNode->ConnectSrcObject(warpCurve);
    DezMultiMap* set = scene->AddTakeTimeWarpSet(stack->GetName());
    ASSERT_NE(set, nullptr);
    set->Add(7, reinterpret_cast<uintptr_t>(warpCurve));
    U::ConnectTimeWarp(curveNode, legacy, warps);
    EXPECT_EQ(legacy.GetTimeWarp().GetHandle(), warp.GetHandle());

    U::ReleaseCurveNode(curveNode);
    U::DestroyCurveNode(warp);
}

// The take reader's part: node n's mirror with a second layer adding 2 along X to
// the base curve's 1.
DezAnimCurve* LayeredLegacyTranslation(AnimUtilities& t, DezNode* n)
{
    DezAnimCurve* x = t.Animate(n->LclTranslation, 0, {{0, 1}, {1, 1}});
    KFCurveNode* legacy =
        static_cast<KFCurveNode*>(U::GrabCurveNode(n->LclTranslation.GetCurveNode(t.base)).GetHandle());
    KFCurveNode* layer = legacy ? legacy->LayerCreate(1, false) : nullptr;
    KFCurveNode* layerX = layer ? layer->Get(0) : nullptr;
    if (!layerX)
        return nullptr;
    if (!layerX->FCurveGet())
        layerX->FCurveSet(KFCurveCreate(), true);
    layerX->FCurveGet()->KeyAppendFast(Seconds(0), 2.0f);
    layerX->FCurveGet()->KeyAppendFast(Seconds(1), 2.0f);
    return x;
}

TEST_F(AnimUtilities, MergingALegacyLayerPlotsItIntoTheCurves)
{
    DezNode* plain = DezNode::Create(scene, "plain");
    DezAnimCurve* untouched = Animate(plain->LclTranslation, 0, {{0, 1}, {1, 1}});
    U::MergeLayerAndTimeWarp(plain, base); // no mirror, nothing to merge
    EXPECT_EQ(untouched->KeyGetCount(), 2);

    for (bool reduce : {false, true})
    {
        SCOPED_TRACE(reduce);
        DezNode* n = DezNode::Create(scene, "n");
        DezAnimCurve* x = LayeredLegacyTranslation(*this, n);
        ASSERT_NE(x, nullptr);
        KFCurve* engine = x->GetKFCurve();
        KFCURVE_SetUseConstantKeyReducer(reduce);
        U::MergeLayerAndTimeWarp(n, base);
        // The animation curve's own engine holds the merged keys.
        EXPECT_EQ(x->GetKFCurve(), engine);
        if (reduce)
        {
            EXPECT_LE(x->KeyGetCount(), 2); // the reducer ran on the flat result
            continue;
        }
        EXPECT_GT(x->KeyGetCount(), 2); // one key per plot period
        EXPECT_NEAR(x->Evaluate(Seconds(0.5)), 3.0, 1e-5);
        EXPECT_NEAR(x->Evaluate(Seconds(1.0)), 3.0, 1e-5);
    }
}

// Waits for the constant key reducer: with its default settings it removes every key
// of a flat curve without leaving the curve's value as its default value, so the
// merged 3 reads back as 0.
TEST_F(AnimUtilities, ReducedMergeKeepsTheMergedValue)
{
    DezNode* n = DezNode::Create(scene, "n");
    DezAnimCurve* x = LayeredLegacyTranslation(*this, n);
    ASSERT_NE(x, nullptr);
    KFCURVE_SetUseConstantKeyReducer(true);
    U::MergeLayerAndTimeWarp(n, base);
    EXPECT_NEAR(x->Evaluate(Seconds(0.5)), 3.0, 1e-5);
}

// A plot over a mirror writes into the curves it found there: they are the animation
// curves' engines, still held by the curves after the plot.
TEST_F(AnimUtilities, PlottingAMirrorKeepsTheAnimationCurvesEngines)
{
    DezNode* n = DezNode::Create(scene, "n");
    DezAnimCurve* x = LayeredLegacyTranslation(*this, n);
    ASSERT_NE(x, nullptr);
    KFCurve* engine = x->GetKFCurve();
    KFCurveNode* legacy = n->LclTranslation.GetCurveNode(base)->GetKFCurveNodeAsIs();
    const DezTime period(141120000 / 4);
    KFCurve_PlotInLayers(legacy, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, Seconds(0), Seconds(1), period,
                         nullptr, nullptr, false, nullptr);
    EXPECT_EQ(legacy->Get(0)->FCurveGet(), engine);
    EXPECT_EQ(x->KeyGetCount(), 6);
    EXPECT_NEAR(x->Evaluate(Seconds(0.5)), 3.0, 1e-5);

    // The mirror of another node as destination: its animation curve receives the plot.
    DezNode* other = DezNode::Create(scene, "other");
    DezAnimCurve* y = Animate(other->LclTranslation, 0, {{0, 0}});
    KFCurveNode* destination =
        static_cast<KFCurveNode*>(U::GrabCurveNode(other->LclTranslation.GetCurveNode(base)).GetHandle());
    KFCurve_PlotInLayers(legacy, nullptr, 0, 0, Seconds(0), Seconds(1), period, destination, nullptr, false,
                         nullptr);
    EXPECT_EQ(destination->Get(0)->FCurveGet(), y->GetKFCurve());
    EXPECT_NEAR(y->Evaluate(Seconds(0.5)), 5.0, 1e-5); // the plotted base 3 and the layer's 2
    U::ReleaseCurveNode(other->LclTranslation.GetCurveNode(base));
    U::ReleaseCurveNode(n->LclTranslation.GetCurveNode(base));
    EXPECT_NEAR(y->Evaluate(Seconds(0.5)), 5.0, 1e-5);
}

// Layers without keys give the merge an empty interval: nothing is sampled, and the
// curve keeps the layers' sum as its value.
TEST_F(AnimUtilities, MergingUnkeyedLayersKeepsTheirSum)
{
    DezNode* n = DezNode::Create(scene, "n");
    DezAnimCurveNode* curveNode = n->LclTranslation.GetCurveNode(base, true);
    DezAnimCurve* x = curveNode->CreateCurve(curveNode->GetName(), 0u);
    KFCurveNode* legacy = static_cast<KFCurveNode*>(U::GrabCurveNode(curveNode).GetHandle());
    ASSERT_NE(legacy, nullptr);
    x->GetKFCurve()->SetValue(1.0f);
    KFCurveNode* layer = legacy->LayerCreate(1, false);
    ASSERT_NE(layer, nullptr);
    layer->Get(0)->FCurveGet()->SetValue(2.0f);
    U::MergeLayerAndTimeWarp(n, base);
    EXPECT_EQ(x->KeyGetCount(), 0);
    EXPECT_FLOAT_EQ(x->Evaluate(Seconds(0.5)), 3.0f);
}

TEST_F(AnimUtilities, CompareAndResampleCurves)
{
    DezAnimCurve* a = Animate(node->LclTranslation, 0, {{0, 0}, {10, 10}});
    DezAnimCurve* b = Animate(node->LclTranslation, 1, {{0, 0}, {10, 10}});
    EXPECT_TRUE(U::CompareCurves(a, b));
    b->KeySetValue(1, 9.0f);
    EXPECT_FALSE(U::CompareCurves(a, b));
    EXPECT_FALSE(U::CompareCurves(a, nullptr));

    // 2.5 periods with a stop key: three keys on the grid and one at stop.
    DezTime start = Seconds(0), stop = Seconds(5), period = Seconds(2);
    U::Resample(*a, *b, start, stop, period, DezAnimCurveDef::eInterpolationCubic, DezAnimCurveDef::eTangentAuto,
                true);
    EXPECT_EQ(Times(b), (std::vector<double>{0, 2, 4, 5}));
    EXPECT_NEAR(b->KeyGetValue(3), 5.0, 1e-5);
    U::Resample(*a, *b, start, stop, period, false);
    EXPECT_EQ(Times(b), (std::vector<double>{0, 2, 4}));

    // In place over the whole curve, then on the frame grid.
    U::Resample(*a, Seconds(2.5), DezTimeMinusInfinite, DezTimeInfinite, false);
    EXPECT_EQ(Times(a), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
    EXPECT_NEAR(a->KeyGetValue(1), 2.5, 1e-5);
    U::Resample(*a, Seconds(2), Seconds(3), Seconds(10), true);
    EXPECT_EQ(Times(a), (std::vector<double>{4, 6, 8, 10}));
}

TEST_F(AnimUtilities, SplittingMakesOneStackPerSpan)
{
    Animate(node->LclTranslation, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    U::DezAnimSplitDef first{DezString("first"), Seconds(0), Seconds(1)};
    U::DezAnimSplitDef second{DezString("second"), Seconds(2), Seconds(3)};
    DezArray<U::DezAnimSplitDef*> defs;
    defs.Add(&first);
    defs.Add(&second);
    DezArray<DezAnimStack*> out;
    EXPECT_EQ(U::SplitAnimationIntoMultipleStacks(nullptr, defs, stack, out), 1);
    EXPECT_EQ(U::SplitAnimationIntoMultipleStacks(scene, defs, nullptr, out), 1);
    ASSERT_EQ(U::SplitAnimationIntoMultipleStacks(scene, defs, stack, out), 0);
    ASSERT_EQ(out.GetCount(), 2);
    const double expected[2][2] = {{0, 1}, {2, 3}};
    for (int s = 0; s < 2; ++s)
    {
        DezAnimStack* made = out[s];
        EXPECT_EQ(made->LocalStart.Get(), s == 0 ? Seconds(0) : Seconds(2));
        EXPECT_EQ(made->ReferenceStop.Get(), s == 0 ? Seconds(1) : Seconds(3));
        ASSERT_EQ(made->GetSrcObjectCount(), 1);
        DezAnimLayer* layer = static_cast<DezAnimLayer*>(made->GetSrcObject(0));
        DezAnimCurveNode* copy = node->LclTranslation.GetCurveNode(layer);
        ASSERT_NE(copy, nullptr);
        DezAnimCurve* x = copy->GetCurve(0u);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(Times(x), (std::vector<double>{expected[s][0], expected[s][1]}));
    }
}

} // namespace
