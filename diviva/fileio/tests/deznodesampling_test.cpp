// Node-matrix sampling: every time evaluated once for the whole tree gives the local
// matrices and spans the node-by-node evaluation gives, bit for bit, and spans past
// the bound on samples sample nothing and say why.
#include "diviva/fileio/tests/animatednodes.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/fileio/deznodesampling.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace diviva;
using namespace diviva::testing;

namespace
{

// A named way to fill an empty scene: build hangs nodes under the scene's root and puts their
// curves on the given layer. The name is shown in the trace when a sample differs.
struct Hierarchy
{
    const char* name;
    std::function<void(DezScene*, DezAnimLayer*)> build;
};

const Hierarchy kHierarchies[] = {
    {"chain",
     [](DezScene* scene, DezAnimLayer* layer) {
         // Each new node becomes the parent of the next, giving a chain twelve deep in which an
         // error in one global matrix reaches all the nodes below.
         DezNode* at = scene->GetRootNode();
         for (int i = 0; i < 12; ++i)
             at = Animated(scene, layer, at, ("c" + std::to_string(i)).c_str(), kKeyTimes, 1.0f + 0.2f * i);
     }},
    {"wide, with still parents and spans of their own",
     [](DezScene* scene, DezAnimLayer* layer) {
         // This parent has a rotation but no curves, so it gets no entry of its own in the
         // samples. Its global matrix is still needed to take its children's local ones.
         DezNode* still = DezNode::Create(scene, "still");
         scene->GetRootNode()->AddChild(still);
         still->LclRotation.Set(DezDouble3(10.0, 20.0, 30.0));
         for (int i = 0; i < 8; ++i)
             Animated(scene, layer, still, ("w" + std::to_string(i)).c_str(), kKeyTimes, 0.5f + i);
         // Its own later start, and a child whose keys widen the parent's span.
         DezNode* late = Animated(scene, layer, scene->GetRootNode(), "late", {0.55, 1.3}, 2.0f);
         Animated(scene, layer, late, "longer", {0.2, 2.9}, 3.0f);
     }},
    {"pivots",
     [](DezScene* scene, DezAnimLayer* layer) {
         DezNode* at = scene->GetRootNode();
         for (int i = 0; i < 4; ++i)
         {
             // Pivots, an offset and a pre-rotation make the local matrix depend on more than the
             // animated translation, rotation and scaling.
             at = Animated(scene, layer, at, ("p" + std::to_string(i)).c_str(), kKeyTimes, 1.0f + i);
             at->SetPivotState(DezNode::eDestinationPivot, DezNode::ePivotActive);
             at->SetRotationPivot(DezNode::eDestinationPivot, DezVector4(0.5, -1.0, 2.0));
             at->SetRotationOffset(DezNode::eDestinationPivot, DezVector4(1.0, 0.0, -0.25));
             at->SetPreRotation(DezNode::eDestinationPivot, DezVector4(15.0, 0.0, 40.0));
             at->SetScalingPivot(DezNode::eDestinationPivot, DezVector4(0.0, 3.0, 0.0));
         }
     }},
    {"rotation orders",
     [](DezScene* scene, DezAnimLayer* layer) {
         DezNode* at = scene->GetRootNode();
         // These are all six orders of three axes, each used once, so every node below the first
         // has a parent of another order.
         const DezEuler::EOrder orders[] = {DezEuler::eOrderXYZ, DezEuler::eOrderXZY, DezEuler::eOrderYZX,
                                            DezEuler::eOrderYXZ, DezEuler::eOrderZXY, DezEuler::eOrderZYX};
         for (int i = 0; i < 6; ++i)
         {
             at = Animated(scene, layer, at, ("r" + std::to_string(i)).c_str(), kKeyTimes, 1.0f + i);
             at->SetRotationOrder(DezNode::eDestinationPivot, orders[i]);
         }
     }},
    {"inherit types",
     [](DezScene* scene, DezAnimLayer* layer) {
         DezNode* at = scene->GetRootNode();
         // The order puts unlike types next to each other: eInheritRSrs stands once under
         // eInheritRrSs and once under eInheritRrs, and eInheritRrs stands twice under
         // eInheritRSrs.
         const DezTransform::EInheritType types[] = {DezTransform::eInheritRrSs, DezTransform::eInheritRSrs,
                                                     DezTransform::eInheritRrs, DezTransform::eInheritRSrs,
                                                     DezTransform::eInheritRrs};
         for (int i = 0; i < 5; ++i)
         {
             at = Animated(scene, layer, at, ("i" + std::to_string(i)).c_str(), kKeyTimes, 1.0f + i);
             // The scaling differs by axis, since a uniform one could hide differences between the
             // inherit types.
             at->LclScaling.Set(DezDouble3(1.0 + i, 0.5, 2.0));
             at->SetTransformationInheritType(types[i]);
         }
     }},
};

// Compares the 16 doubles as raw bytes, which is stricter than ==: 0.0 and -0.0 differ here. A
// tolerance would hide a change in the order of the floating-point operations.
bool SameBits(const DezAMatrix& a, const DezAMatrix& b)
{
    return std::memcmp(static_cast<const double*>(a), static_cast<const double*>(b), 16 * sizeof(double)) == 0;
}

} // namespace

class NodeSampling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "myScene");
    }
    void TearDown() override { mManager->Destroy(); }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
};

TEST_F(NodeSampling, WholeTreeFramesEqualNodeByNodeEvaluation)
{
    const DezTime period = Seconds(1.0 / 30.0);
    for (const Hierarchy& hierarchy : kHierarchies)
    {
        SCOPED_TRACE(hierarchy.name);
        // Each hierarchy gets a scene of its own, so that nodes, curves and spans of the one
        // before can't take part. mScene must be set again, as the old pointer is dead after
        // Destroy.
        mScene->Destroy();
        mScene = DezScene::Create(mManager, "myScene");
        DezAnimStack* stack = DezAnimStack::Create(mScene, "Take");
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base");
        stack->AddMember(layer);
        hierarchy.build(mScene, layer);

        std::vector<DezNode::SubtreeInterval> intervals;
        mScene->GetRootNode()->GetSubtreeAnimationIntervals(layer, intervals);
        std::vector<DezNodeMatrixSamples> samples;
        for (const DezNode::SubtreeInterval& interval : intervals)
        {
            // The one-walk span is the one each node's own walk finds.
            DezTimeSpan span;
            EXPECT_EQ(interval.mNode->GetAnimationInterval(span, stack, 0), interval.mAnimated);
            EXPECT_EQ(span.GetStart(), interval.mSpan.GetStart()) << interval.mNode->GetName();
            EXPECT_EQ(span.GetStop(), interval.mSpan.GetStop()) << interval.mNode->GetName();
            // Only nodes with an X translation curve are sampled. A still parent can have a span
            // through its children, yet it is left out here, so the sampler meets parents without
            // an entry.
            if (interval.mNode != mScene->GetRootNode() && interval.mNode->LclTranslation.GetCurve(layer, "X"))
                samples.push_back({interval.mNode, interval.mSpan, {}, {}});
        }
        // Keeps the comparison below from passing on an empty list. The smallest tree, "pivots",
        // builds four animated nodes.
        ASSERT_GE(samples.size(), 4u);
        DezString message;
        ASSERT_TRUE(DezSampleLocalMatrices(samples, period, message));
        EXPECT_TRUE(message.IsEmpty());

        // The node-by-node evaluation: each node over its span, its parent evaluated again.
        for (const DezNodeMatrixSamples& entry : samples)
        {
            SCOPED_TRACE(entry.mNode->GetName());
            DezNode* parent = entry.mNode->GetParent();
            int k = 0;
            // The stop time is included, so a span of n whole periods gives n + 1 samples. Times
            // advance by adding the period, and mTimes is compared exactly, so the sampler has to
            // arrive at the same times.
            for (DezTime t = entry.mSpan.GetStart(); t <= entry.mSpan.GetStop(); t = t + period, ++k)
            {
                DezAMatrix local = entry.mNode->EvaluateGlobalTransform(t, DezNode::eDestinationPivot);
                // The inverse of the parent's global matrix stands on the left, because global =
                // parent global * local. Swapping the factors would give another matrix.
                local = parent->EvaluateGlobalTransform(t, DezNode::eDestinationPivot).Inverse() * local;
                // Stops the test before a short result is indexed past its end; the counts after
                // the loop catch one that is too long.
                ASSERT_LT(k, entry.mMatrices.GetCount());
                EXPECT_EQ(entry.mTimes[k], t.GetSecondDouble());
                EXPECT_TRUE(SameBits(entry.mMatrices[k], local)) << "sample " << k;
            }
            EXPECT_EQ(entry.mMatrices.GetCount(), k);
            EXPECT_EQ(entry.mTimes.GetCount(), k);
            // More than ten samples means a span of at least ten periods, a third of a second, so
            // the bitwise check covers real motion and not just a single frame.
            EXPECT_GT(k, 10);
        }
    }
}

TEST(SampleBound, CountsUpToTheBoundPassAndNothingOverflows)
{
    constexpr long long kMax = DezAnimUtilities::kMaxSamples;
    // The largest long long. Multiplying it by itself or adding it to itself would overflow, so
    // the check has to reach its answer without forming such a product or sum.
    constexpr long long kHuge = 0x7fffffffffffffffLL;
    struct Case
    {
        long long frames, nodes, already;
        bool within;
    };
    // The bound itself passes: 10000 * 10000 is 100,000,000 and is within, while 10001 * 10000 is
    // 100,010,000 and isn't. Samples already counted add up, so half the bound for 2 nodes fails
    // after 1. Zero frames pass even with the bound used up, and the negative counts listed here
    // pass too.
    const Case cases[] = {
        {kMax, 1, 0, true},         {kMax + 1, 1, 0, false},     {10000, 10000, 0, true},
        {10001, 10000, 0, false},   {kMax / 2, 2, 1, false},     {kMax - 5, 1, 5, true},
        {1, 1, kMax, false},        {0, 5, kMax, true},          {kHuge, kHuge, 0, false},
        {kHuge, 1, kHuge, false},   {-4, 3, 0, true},            {1, 1, -1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DezAnimUtilities::SamplesWithinBound(c.frames, c.nodes, c.already), c.within)
            << c.frames << " x " << c.nodes << " after " << c.already;
    // One node is written in the singular; the next test expects "nodes" for two.
    EXPECT_EQ(std::string(DezAnimUtilities::SampleBoundText(1000000001, 1).Buffer()),
              "1000000001 frames of 1 node pass the bound of 100000000 samples");
}

TEST_F(NodeSampling, SpansPastTheBoundSampleNothing)
{
    // The node has no keys. Only the spans set by hand below matter, and both entries use this
    // same node.
    DezNode* n = DezNode::Create(mScene, "far");
    mScene->GetRootNode()->AddChild(n);
    const long long frame = Seconds(1.0 / 30.0).Get();
    struct Case
    {
        const char* name;
        long long stopFrame; // of each of the two nodes
        DezTime period;
        const char* counts;
    };
    // Spans start at 0 and include their stop, so a stop at frame 50,000,000 counts 50,000,001
    // frames. That is within the bound for one node but makes 100,000,002 for two. A period of
    // zero can't be divided by, and its count is reported as the largest long long.
    const Case cases[] = {
        {"together one sample more", DezAnimUtilities::kMaxSamples / 2, DezTime(frame),
         "50000001 frames of 2 nodes"},
        {"a billion frames", 1000000000, DezTime(frame), "1000000001 frames of 2 nodes"},
        {"a period of no length", 1, DezTime(0), "9223372036854775807 frames of 2 nodes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<DezNodeMatrixSamples> samples(2);
        for (DezNodeMatrixSamples& entry : samples)
        {
            entry.mNode = n;
            entry.mSpan = DezTimeSpan(DezTime(0), DezTime(c.stopFrame * frame));
        }
        DezString message;
        EXPECT_FALSE(DezSampleLocalMatrices(samples, c.period, message));
        const std::string text = message.Buffer();
        // rfind with position 0 looks only at the start of the text, so this checks the prefix.
        // The stop time after it is left out of the comparison.
        EXPECT_EQ(text.rfind("The animation of node \"far\" spans 0 s to ", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(": ") + c.counts + " pass the bound of 100000000 samples"), std::string::npos)
            << text;
        // A refusal has to come before the first matrix is stored: neither entry may hold part of
        // a result.
        for (const DezNodeMatrixSamples& entry : samples)
            EXPECT_EQ(entry.mMatrices.GetCount(), 0);
    }
}

// Spans a writer does not give but a caller may: a parent whose samples stop before its
// child's, children starting later than their sampled parent, and siblings sharing one
// sampled parent. Each local matrix is still its node's global under its parent's.
TEST_F(NodeSampling, SpansOfTheirOwnKeepEachSampleAsNodeByNode)
{
    DezAnimStack* stack = DezAnimStack::Create(mScene, "Take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base");
    stack->AddMember(layer);
    DezNode* top = Animated(mScene, layer, mScene->GetRootNode(), "top", kKeyTimes, 1.0f);
    DezNode* middle = Animated(mScene, layer, top, "middle", kKeyTimes, 2.0f);
    std::vector<DezNode*> leaves;
    for (int i = 0; i < 3; ++i)
        leaves.push_back(Animated(mScene, layer, middle, ("leaf" + std::to_string(i)).c_str(), kKeyTimes, 3.0f + i));
    const DezTime period = Seconds(1.0 / 30.0);
    struct Case
    {
        const char* name;
        double top, middle, leaf0, leaf1, leaf2; // stops; all start at 0 but leaf1 (0.5)
    };
    // In the first case top stops at 0.3 and middle at 0.9 while leaf0 runs to 2.0, so its later
    // samples need parent matrices that no entry holds. In the last case leaf1 has its one sample
    // at 0.5, where the parents were sampled only at 0.
    const Case cases[] = {
        {"parents stop first", 0.3, 0.9, 2.0, 2.0, 1.5},
        {"parents stop last", 2.0, 2.0, 0.2, 1.0, 0.7},
        {"one sample each", 0.0, 0.0, 0.0, 0.5, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<DezNodeMatrixSamples> samples;
        const double stops[] = {c.top, c.middle, c.leaf0, c.leaf1, c.leaf2};
        DezNode* nodes[] = {top, middle, leaves[0], leaves[1], leaves[2]};
        // Index 3 is leaf1, the only node to start late, so its first sample doesn't match the
        // first one of its parent or siblings.
        for (int n = 0; n < 5; ++n)
            samples.push_back({nodes[n], DezTimeSpan(Seconds(n == 3 ? 0.5 : 0.0), Seconds(stops[n])), {}, {}});
        DezString message;
        ASSERT_TRUE(DezSampleLocalMatrices(samples, period, message));
        for (const DezNodeMatrixSamples& entry : samples)
        {
            SCOPED_TRACE(entry.mNode->GetName());
            int k = 0;
            // When start and stop are equal the loop still runs once, so "one sample each" expects
            // a count of 1. That is why no minimum length is checked here.
            for (DezTime t = entry.mSpan.GetStart(); t <= entry.mSpan.GetStop(); t = t + period, ++k)
            {
                DezAMatrix local = entry.mNode->EvaluateGlobalTransform(t, DezNode::eDestinationPivot);
                local = entry.mNode->GetParent()->EvaluateGlobalTransform(t, DezNode::eDestinationPivot).Inverse() *
                        local;
                ASSERT_LT(k, entry.mMatrices.GetCount());
                EXPECT_EQ(entry.mTimes[k], t.GetSecondDouble());
                EXPECT_TRUE(SameBits(entry.mMatrices[k], local)) << "sample " << k;
            }
            EXPECT_EQ(entry.mMatrices.GetCount(), k);
        }
    }
}
