/*
 * These tests build small scenes in memory, run the scene checker on them, and compare its verdict
 * with the status code and the list of detail strings. The derived fixture adds helpers that link
 * nodes and write animation curves without tidying the input, so that malformed shapes can be set
 * up on purpose. Table-driven tests tear the fixture down and set it up again for each row,
 * because a leftover node, curve or status would change the next result. The return value, the
 * status and the details are checked separately, since a failed check need not fill both of the
 * others.
 */
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezscenecheckutility.h"
#include "diviva/sceneutils/tests/scenecheckfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

class SceneCheck : public SceneCheckFixture
{
protected:
    // The base set-up has to run first, because the root is read from mScene. Tests that rebuild
    // their scene call this again, which also moves mRoot to the new scene.
    void SetUp() override
    {
        SceneCheckFixture::SetUp();
        mRoot = mScene->GetRootNode();
    }
    DezNode* Node(const char* name, DezNode* parent)
    {
        DezNode* node = DezNode::Create(mScene, name);
        // Links as a file may hold them: no refusal of loops or second parents.
        parent->ConnectSrcObject(node);
        return node;
    }
    // Builds one linear, auto-tangent curve by default, with one key per entry in the order given,
    // even when the times fall or repeat.
    DezAnimCurve* Curve(const std::vector<double>& seconds, int interpolation = DezAnimCurveDef::eInterpolationLinear,
                        int tangent = DezAnimCurveDef::eTangentAuto)
    {
        DezAnimCurve* curve = DezAnimCurve::Create(mScene, "curve");
        curve->KeyModifyBegin();
        // Keys are first added at rising raw times 0, 1, 2 and so on, so that index k names the
        // k-th key. The loop below then overwrites the times by index, which lets an order such as
        // 0.0, 2.0, 1.0 stay as written.
        for (size_t k = 0; k < seconds.size(); ++k)
            curve->KeyAdd(DezTime(static_cast<long long>(k)));
        for (size_t k = 0; k < seconds.size(); ++k)
        {
            DezTime time;
            time.SetSecondDouble(seconds[k]);
            curve->KeySet(static_cast<int>(k), time, 0.0f,
                          static_cast<DezAnimCurveDef::EInterpolationType>(interpolation),
                          static_cast<DezAnimCurveDef::ETangentMode>(tangent));
        }
        curve->KeyModifyEnd();
        return curve;
    }

    DezNode* mRoot = nullptr;
};

// A scene with nothing but its root passes, and so does a null scene. A mask of 0 requests no
// check at all, while 0x80000 is the highest bit of the 0xfffff mask.
TEST_F(SceneCheck, RootOnlySceneAndNoScenePass)
{
    EXPECT_TRUE(Validate(0xfffff, true));
    EXPECT_EQ(mStatus.GetCode(), DezStatus::eSuccess);
    DezSceneCheckUtility none(nullptr, &mStatus, &mDetails);
    EXPECT_TRUE(none.Validate(0xfffff, false));
    EXPECT_TRUE(Validate(0x80000));
    EXPECT_TRUE(Validate(0, true));
}

TEST_F(SceneCheck, CyclesReachableFromTheRootFail)
{
    // A node cannot be linked as its own child: the object system refuses it.
    enum EShape
    {
        eMutualLoop,
        eTwoParents,
        eUnreachableLoop
    };
    const std::pair<EShape, bool> cases[] = {
        {eMutualLoop, false}, {eTwoParents, true}, {eUnreachableLoop, true}};
    for (auto [shape, passes] : cases)
    {
        // The framework has already run SetUp once before the body, so the fixture is torn down
        // before it is set up again. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        // A code left by the failing first shape would break the success expected of the next one.
        mStatus.Clear();
        DezNode* a = Node("A", mRoot);
        DezNode* b = Node("B", shape == eUnreachableLoop ? a : mRoot);
        // A and B both hang from the root and are also each other's child, so the loop can be
        // reached from the root.
        if (shape == eMutualLoop)
        {
            a->ConnectSrcObject(b);
            b->ConnectSrcObject(a);
        }
        // C ends up under both A and B. Meeting a node twice by separate paths is not a cycle, so
        // this must pass.
        if (shape == eTwoParents)
            b->ConnectSrcObject(Node("C", a));
        // B was created under A. Cutting A from the root and then hanging it under B leaves a loop
        // that a walk from the root does not meet.
        if (shape == eUnreachableLoop)
        {
            mRoot->DisconnectSrcObject(a);
            b->ConnectSrcObject(a);
        }
        EXPECT_EQ(Validate(DezSceneCheckUtility::eCheckCycles), passes) << shape;
        EXPECT_EQ(mStatus.GetCode(), passes ? DezStatus::eSuccess : DezStatus::eMalformedScene) << shape;
        if (!passes)
        {
            EXPECT_STREQ(mStatus.GetErrorString(), "Cycle(s) detected in the scene graph");
        }
        // A cycle is reported through the status alone and adds no detail line.
        EXPECT_TRUE(Details().empty());
    }
}

// A recursive walk would need a stack frame for each of the 100,000 levels.
TEST_F(SceneCheck, DeepChainIsWalkedWithoutRecursionAndKeepsAnEarlierError)
{
    DezNode* parent = mRoot;
    DezNode* first = nullptr;
    for (int i = 0; i < 100000; ++i)
    {
        // Nodes outside the scene's members are walked like members.
        DezNode* node = DezNode::Create(mManager, "n");
        parent->ConnectSrcObject(node);
        parent = node;
        // Set on the first pass and kept afterwards, so it names the topmost node below the root.
        first = first ? first : parent;
    }
    EXPECT_TRUE(Validate(DezSceneCheckUtility::eCheckCycles));
    // Hanging the top node under the last one closes a loop through the whole chain.
    parent->ConnectSrcObject(first);
    // The check must still return false, but an error already in the status keeps its code and its
    // text.
    mStatus.SetCode(DezStatus::eInvalidFile, "Invalid file");
    EXPECT_FALSE(Validate(DezSceneCheckUtility::eCheckCycles));
    EXPECT_EQ(mStatus.GetCode(), DezStatus::eInvalidFile);
    EXPECT_STREQ(mStatus.GetErrorString(), "Invalid file");
}

TEST_F(SceneCheck, AnimationCurves)
{
    struct Case
    {
        std::vector<std::vector<double>> curves;
        std::vector<std::string> details;
        int interpolation = DezAnimCurveDef::eInterpolationLinear;
        int tangent = DezAnimCurveDef::eTangentAuto;
    };
    // A lone key passes although it spans no time, while two keys at 1.0 fail. The times 0.0, 2.0,
    // 1.0, 0.5 fall twice yet give one line, and with two faulty curves just the first is listed.
    // Tangent mode 0 is rejected on a cubic curve.
    const Case cases[] = {
        {{{1.0}}, {}},
        {{{0.0, 2.0, 1.0, 0.5}}, {"[Animation Curve (0)]: Time value of key is not incremental"}},
        {{{1.0, 1.0}}, {"[Animation Curve (0)]: Duration is zero"}},
        {{{1.0, 0.0}, {1.0, 1.0}}, {"[Animation Curve (0)]: Time value of key is not incremental"}},
        {{{0.0, 1.0}}, {"[Animation Curve (0)]: Unknown Interpolation flag"}, 0x1},
        {{{0.0, 1.0}}, {"[Animation Curve (0)]: Unknown TangentMode flag"}, DezAnimCurveDef::eInterpolationCubic, 0},
        {{{0.0, 1.0}}, {}, DezAnimCurveDef::eInterpolationCubic, DezAnimCurveDef::eTangentUser},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        mStatus.Clear();
        for (const auto& seconds : c.curves)
            Curve(seconds, c.interpolation, c.tangent);
        EXPECT_EQ(Validate(DezSceneCheckUtility::eCheckAnimationCurves), c.details.empty());
        EXPECT_EQ(Details(), c.details);
        if (!c.details.empty())
        {
            EXPECT_EQ(mStatus.GetCode(), DezStatus::eMalformedScene);
            // The detail text stays out of the status message, which must not contain the word
            // "Animation".
            EXPECT_EQ(std::string(mStatus.GetErrorString()).find("Animation"), std::string::npos);
        }
    }
}

TEST_F(SceneCheck, GlobalSettingsRanges)
{
    struct Case
    {
        int timeMode, protocol, snap;
        const char* detail;
    };
    // The first row holds the highest accepted values. Each later row puts one setting one step
    // above its limit, so exactly one detail line is expected, quoting the bad number.
    const Case cases[] = {
        {18, 2, 3, nullptr},
        {19, 0, 0, "[GlobalSettings]: Invalid TimeMode value(19)"},
        {0, 3, 0, "[GlobalSettings]: Invalid TimeProtocol value(3)"},
        {0, 0, 4, "[GlobalSettings]: Invalid SnapOnFrameMode value(4)"},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        mStatus.Clear();
        DezGlobalSettings* settings = mScene->GetGlobalSettings();
        settings->SetTimeMode(static_cast<DezTime::EMode>(c.timeMode));
        settings->SetTimeProtocol(static_cast<DezTime::EProtocol>(c.protocol));
        settings->SetSnapOnFrameMode(static_cast<DezGlobalSettings::ESnapOnFrameMode>(c.snap));
        // The global settings are checked under the animation layers flag; there is no separate
        // flag in use here.
        EXPECT_EQ(Validate(DezSceneCheckUtility::eCheckAnimationLayers), c.detail == nullptr) << c.timeMode;
        EXPECT_EQ(Details(), c.detail ? std::vector<std::string>{c.detail} : std::vector<std::string>{});
        EXPECT_EQ(mStatus.GetCode(), c.detail ? DezStatus::eMalformedScene : DezStatus::eSuccess);
    }
}

TEST_F(SceneCheck, EmptyLayersAreListedOnlyBesideOthers)
{
    DezAnimStack* single = DezAnimStack::Create(mScene, "single");
    // This layer is empty too, but it is the sole layer of its stack and so is not listed.
    single->ConnectSrcObject(DezAnimLayer::Create(mScene, "only"));
    DezAnimStack* stack = DezAnimStack::Create(mScene, "100% take");
    DezAnimLayer* used = DezAnimLayer::Create(mScene, "used");
    stack->ConnectSrcObject(used);
    stack->ConnectSrcObject(DezAnimLayer::Create(mScene, "empty"));
    // A curve node is what makes the layer "used" count as filled.
    used->ConnectSrcObject(DezAnimCurveNode::Create(mScene, "node"));
    EXPECT_FALSE(Validate(DezSceneCheckUtility::eCheckAnimationLayers));
    // Both numbers are zero-based: the second layer of the second stack. The percent sign in the
    // stack name must come through unchanged.
    EXPECT_EQ(Details(), std::vector<std::string>{"Empty AnimLayer 1 on AnimStack(1) [100% take]"});
    EXPECT_EQ(mStatus.GetCode(), DezStatus::eSuccess);
}

TEST_F(SceneCheck, ExpectedItemCountsAndModeRanges)
{
    // A null geometry gives a count of 0. The casts below make enum values just outside the
    // accepted range, on both sides for the mapping mode.
    EXPECT_EQ(DezSceneCheckUtility::ExpectedNbItems(nullptr, DezLayerElement::eByControlPoint), 0);
    EXPECT_TRUE(DezSceneCheckUtility::ValidateMappingMode(DezLayerElement::eAllSame));
    EXPECT_FALSE(DezSceneCheckUtility::ValidateMappingMode(static_cast<DezLayerElement::EMappingMode>(6)));
    EXPECT_FALSE(DezSceneCheckUtility::ValidateMappingMode(static_cast<DezLayerElement::EMappingMode>(-1)));
    EXPECT_TRUE(DezSceneCheckUtility::ValidateReferenceMode(DezLayerElement::eIndexToDirect));
    EXPECT_FALSE(DezSceneCheckUtility::ValidateReferenceMode(static_cast<DezLayerElement::EReferenceMode>(3)));
    EXPECT_TRUE(DezSceneCheckUtility::ValidateSurfaceMode(4));
    EXPECT_FALSE(DezSceneCheckUtility::ValidateSurfaceMode(5));
}

} // namespace
