// The nodes' pivot-animation bake: world placement kept at every sample, static values
// converted without stacks, deep chains walked without recursion, and nodes without
// pivot values converted as the general path converts them.
#include "curvefiltertestfixture.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace diviva;
using namespace diviva::test;

namespace
{

// Checks that converting pivots into plain local transforms leaves nodes where they were. Most
// tests build nodes under the root, record global matrices or property values, run the conversion
// from the root and compare. The helpers here make a node with an active rotation pivot, sample
// its world matrices and compare two such samplings. The remaining tests cover a very deep chain,
// nodes with unstored destination sets and geometry shared between nodes.
struct PivotBakeTest : CurveFilterTest
{
    DezNode* Child(const char* name)
    {
        DezNode* node = DezNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->LclTranslation.Set(DezDouble3(1, 2, 3));
        node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(0, 5, 0));
        node->SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
        return node;
    }
    // Both ends are included, so 30 samples give 31 matrices from 0 to 1 second, and 0 samples
    // give just the one at time zero.
    static std::vector<DezAMatrix> Globals(DezNode* node, int samples)
    {
        std::vector<DezAMatrix> globals;
        for (int k = 0; k <= samples; ++k)
            globals.push_back(node->EvaluateGlobalTransform(Seconds(k / 30.0), DezNode::eSourcePivot, false, true));
        return globals;
    }
    // The tolerance grows with the entry: 1e-6 for a zero, 6e-6 for a 5. A size mismatch leaves
    // only this helper, and the calling test goes on.
    static void ExpectSame(const std::vector<DezAMatrix>& before, const std::vector<DezAMatrix>& after)
    {
        ASSERT_EQ(before.size(), after.size());
        for (size_t k = 0; k < before.size(); ++k)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(after[k].Get(r, c), before[k].Get(r, c), 1e-6 * (1.0 + std::fabs(before[k].Get(r, c))))
                        << "sample " << k;
    }
    int CurveNodeCount() const
    {
        return scene->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimCurveNode::ClassId));
    }
};

} // namespace

TEST_F(PivotBakeTest, RotationPivotBakeKeepsTheWorldPlacementOfEverySample)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    DezNode* node = Child("node");
    DezAnimCurveNode* rotation = node->LclRotation.GetCurveNode(layer, true);
    // Only the first rotation channel gets a curve, turning 90 degrees in one second about a pivot
    // 5 units away, so the baked translation has to change from sample to sample.
    Fill(rotation->CreateCurve(rotation->GetName(), 0u), {{0, 0}, {1, 90}});
    const std::vector<DezAMatrix> before = Globals(node, 30);

    // The rate of 30 matches the step in Globals, so the comparison falls on the baked frames and
    // not between them.
    scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
    EXPECT_EQ(node->GetRotationPivot(DezNode::eSourcePivot), DezVector4(0, 0, 0, 0));
    ExpectSame(before, Globals(node, 30));
    // One second at 30 frames with both ends counted makes 31 keys in place of the original two.
    EXPECT_EQ(node->LclRotation.GetCurveNode(layer, false)->GetCurve(0u, 0u)->KeyGetCount(), 31);
}

TEST_F(PivotBakeTest, StaticValuesConvertWithoutStacksAndLeaveNoCurveNode)
{
    DezNode* node = Child("node");
    node->LclRotation.Set(DezDouble3(30, 0, 0));
    // The pre-rotation is about another axis than the local rotation, so the two have to be
    // combined as rotations; adding angles would not do in general.
    node->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 0, 45));
    const std::vector<DezAMatrix> before = Globals(node, 0);
    scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
    ExpectSame(before, Globals(node, 0));
    // The count covers the whole scene, so a curve node left behind on any property would fail
    // here.
    EXPECT_EQ(CurveNodeCount(), 0);
}

TEST_F(PivotBakeTest, DeepChainsConvertWithoutRecursion)
{
    DezNode* parent = scene->GetRootNode();
    for (int i = 0; i < 100000; ++i)
    {
        DezNode* node = DezNode::Create(scene, "");
        parent->AddChild(node);
        // Each new node becomes the next parent, so after the loop this variable holds the deepest
        // node.
        parent = node;
    }
    // Only the last of the 100000 nodes has something to convert. A walk that stopped early would
    // leave its translation at 0 instead of the offset's 1.
    parent->SetRotationOffset(DezNode::eSourcePivot, DezVector4(1, 0, 0));
    parent->SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
    scene->GetRootNode()->ConvertPivotAnimationRecursive(nullptr, DezNode::eDestinationPivot, 30.0, false);
    EXPECT_DOUBLE_EQ(parent->LclTranslation.Get()[0], 1.0);
}

// Every property of two nodes: same value and same own-or-inherited state, by name.
static void ExpectSameProperties(const DezNode& a, const DezNode& b)
{
    DezProperty p = a.GetFirstProperty();
    DezProperty q = b.GetFirstProperty();
    for (; p.IsValid() && q.IsValid(); p = a.GetNextProperty(p), q = b.GetNextProperty(q))
    {
        // The lists are walked in step, so order matters too. After a name mismatch the later
        // pairs would no longer correspond, hence the early exit.
        ASSERT_STREQ(p.GetNameAsCStr(), q.GetNameAsCStr());
        EXPECT_TRUE(p.CompareValue(q) || p.GetType() == eDezReference) << p.GetNameAsCStr();
        EXPECT_EQ(p.GetValueInheritType(), q.GetValueInheritType()) << p.GetNameAsCStr();
    }
    // The loop ends when either list runs out; this catches a node that still has properties left.
    EXPECT_EQ(p.IsValid(), q.IsValid());
}

TEST_F(PivotBakeTest, NodesWithDefaultSetsConvertAsNodesWithStoredDefaultSets)
{
    // The twin's destination set is stored (a value, then reset by the conversion), so
    // it takes the converter's path; the plain node's sets stay unstored and skip it.
    // With and without a stack; the translations held as the nodes' own values, one
    // equal to the class default and one with a negative zero.
    for (const bool withStack : {false, true})
    {
        for (const DezDouble3& translation : {DezDouble3(0, 0, 0), DezDouble3(1, -0.0, 3)})
        {
            // Each of the four combinations gets its own manager and scene, so no stack or node
            // carries over from the one before.
            DezManager* own = DezManager::Create();
            DezScene* local = DezScene::Create(own, "local");
            DezAnimStack* stack = withStack ? DezAnimStack::Create(local, "stack") : nullptr;
            if (stack)
                stack->AddMember(DezAnimLayer::Create(local, "layer"));
            DezNode* plain = DezNode::Create(local, "plain");
            DezNode* twin = DezNode::Create(local, "twin");
            for (DezNode* node : {plain, twin})
            {
                local->GetRootNode()->AddChild(node);
                node->LclTranslation.Set(translation, false);
                node->LclRotation.Set(DezDouble3(0, 45, 0));
                node->SetPivotState(DezNode::eDestinationPivot, DezNode::ePivotActive);
            }
            twin->SetRotationPivot(DezNode::eDestinationPivot, DezVector4(0, 5, 0));
            local->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
            // These two checks prove that the nodes really differ in storage. If both sets were
            // stored, or neither, the comparison below would say nothing about the two paths.
            EXPECT_EQ(plain->mPivots.mPivots[DezNode::eDestinationPivot], nullptr);
            EXPECT_NE(twin->mPivots.mPivots[DezNode::eDestinationPivot], nullptr);
            ExpectSameProperties(*plain, *twin);
            const DezDouble3 a = plain->LclTranslation.Get(), b = twin->LclTranslation.Get();
            // Bytes are compared because -0.0 == 0.0 holds for doubles, so an ordinary comparison
            // would miss a lost sign.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
            // With a stack both nodes are expected to have a translation curve node although
            // nothing was animated; without one there is none.
            for (DezNode* node : {plain, twin})
                EXPECT_EQ(stack && node->LclTranslation.GetCurveNode(stack, false), withStack);
            own->Destroy();
        }
    }
}

TEST_F(PivotBakeTest, AGeometryOfSeveralNodesTakesTheGeometricMoveOnce)
{
    // The nodes are baked one after the other: the first of a shared geometry's nodes
    // moves it, the later one (here its child) finds it converted.
    auto mesh = [this]
    {
        DezMesh* made = DezMesh::Create(scene, "mesh");
        made->InitControlPoints(1);
        made->SetControlPointAt(DezVector4(1, 2, 3), 0);
        return made;
    };
    DezMesh* shared = mesh();
    // This mesh has a single user and serves as the control: it must end up exactly like the
    // shared one.
    DezMesh* own = mesh();
    DezNode* a = Child("a");
    DezNode* b = DezNode::Create(scene, "b");
    a->AddChild(b);
    DezNode* c = Child("c");
    a->SetNodeAttribute(shared);
    b->SetNodeAttribute(shared);
    c->SetNodeAttribute(own);
    for (DezNode* n : {a, b, c})
        n->SetGeometricTranslation(DezNode::eSourcePivot, DezVector4(10, 0, 0));
    scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
    for (DezMesh* m : {shared, own})
    {
        // The point's x goes from 1 to 11 by the offset of 10. If the child moved the shared mesh
        // again it would be 21.
        EXPECT_NEAR(m->GetControlPoints()[0][0], 11.0, 1e-12);
        DezAMatrix pivot;
        EXPECT_TRUE(m->GetPivot(pivot).IsIdentity());
    }
    // The offset must be cleared on every node, including the one that found its mesh already
    // moved.
    for (DezNode* n : {a, b, c})
        EXPECT_EQ(n->GetGeometricTranslation(DezNode::eSourcePivot)[0], 0.0);
}
