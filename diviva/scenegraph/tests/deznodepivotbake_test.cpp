// Pivot sets cleared, rotation pivots folded into offsets with every world position
// kept, geometric transforms moved into the geometry once.
#include <gtest/gtest.h>

#include <vector>

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Checks how node pivots are folded away, reset and moved into geometry. The tests build small
// hierarchies in a new scene, set pivots on the source or destination set and then run the
// operation on a node or on the scene's root. For the fold, World records positions beforehand and
// ExpectSame compares them with those read afterwards; the other tests read stored pivot values
// and control points directly. The manager has to exist before the scene, which is created in it.
struct PivotBakeTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
    }
    void TearDown() override { mManager->Destroy(); }
    DezNode* Node(DezNode* parent, const char* name)
    {
        DezNode* node = DezNode::Create(mScene, name);
        parent->AddChild(node);
        return node;
    }
    DezMesh* Mesh(std::vector<DezVector4> points)
    {
        DezMesh* mesh = DezMesh::Create(mScene, "mesh");
        mesh->InitControlPoints(int(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            mesh->SetControlPointAt(points[i], int(i));
        return mesh;
    }
    // The world positions of a node (its global translation) and of its geometry's points,
    // computed from the global transform and the source geometric transform.
    static std::vector<DezVector4> World(DezNode* node)
    {
        // The last argument forces a new evaluation. Without it a result cached before the fold
        // could come back, and the comparison would measure nothing.
        DezAMatrix global = node->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, true);
        // The origin is entry 0 and the geometry's points follow; the folding test relies on this
        // when it replaces the first entry. A node without geometry gives just this one entry.
        std::vector<DezVector4> out{global.GetT()};
        if (DezGeometry* geometry = node->GetGeometry())
        {
            DezAMatrix t, r, s;
            t.SetT(node->GetGeometricTranslation(DezNode::eSourcePivot));
            r.SetR(node->GetGeometricRotation(DezNode::eSourcePivot));
            s.SetS(node->GetGeometricScaling(DezNode::eSourcePivot));
            // Multiplied in on the right, the geometric transform acts on this node's points first
            // and leaves entry 0 untouched.
            const DezAMatrix placed = global * (t * r * s);
            for (int i = 0; i < geometry->GetControlPointsCount(); ++i)
                out.push_back(placed.MultT(geometry->GetControlPoints()[i]));
        }
        return out;
    }
    static void ExpectSame(const std::vector<DezVector4>& a, const std::vector<DezVector4>& b)
    {
        // A size mismatch ends this helper before the loop can index past the shorter list; the
        // calling test carries on.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a[i][k], b[i][k], 1e-9) << "point " << i << " axis " << k;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
};

// The three levels are three cases: the parent has pivots and a mesh, the child has a rotation
// pivot under a 90 degree turn, and the grandchild has no pivot of its own, so it moves only if a
// compensation from above is wrong.
TEST_F(PivotBakeTest, FoldingRotationPivotsKeepsEveryWorldPosition)
{
    DezNode* parent = Node(mScene->GetRootNode(), "parent");
    parent->LclTranslation.Set(DezDouble3(5, 0, 0));
    parent->LclRotation.Set(DezDouble3(30, 45, 60));
    parent->LclScaling.Set(DezDouble3(2, 2, 2)); // uniform: children do not inherit a shear
    parent->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 2, 3));
    parent->SetScalingOffset(DezNode::eSourcePivot, DezVector4(0.5, 0, -1));
    parent->SetScalingPivot(DezNode::eSourcePivot, DezVector4(0, 1, 0));
    parent->SetNodeAttribute(Mesh({DezVector4(1, 0, 0), DezVector4(0, 7, -2), DezVector4(3, 3, 3)}));
    DezNode* child = Node(parent, "child");
    child->LclTranslation.Set(DezDouble3(0, 4, 0));
    child->LclRotation.Set(DezDouble3(0, 0, 90));
    child->SetRotationPivot(DezNode::eSourcePivot, DezVector4(-2, 0, 1));
    DezNode* grandchild = Node(child, "grandchild");
    grandchild->LclTranslation.Set(DezDouble3(1, 1, 1));

    std::vector<std::vector<DezVector4>> before;
    for (DezNode* n : {parent, child, grandchild})
        before.push_back(World(n));
    mScene->GetRootNode()->SetRotationPivotAsCenterRecursive(DezVector4(0, 0, 0, 0));
    mScene->GetAnimationEvaluator()->Reset();
    int i = 0;
    for (DezNode* n : {parent, child, grandchild})
    {
        SCOPED_TRACE(n->GetName());
        EXPECT_EQ(n->GetRotationPivot(DezNode::eSourcePivot).Compare(DezVector4(0, 0, 0), 1e-12), 0);
        EXPECT_EQ(n->GetScalingOffset(DezNode::eSourcePivot).Compare(DezVector4(0, 0, 0), 1e-12), 0);
        // The node's own origin moves onto its folded pivot; what it carries stays.
        auto after = World(n);
        // Overwriting entry 0 takes the moved origin out of the comparison, so for the parent it
        // is the three mesh points that must agree. The grandchild had no pivot to fold, so its
        // origin is compared as well.
        after.front() = before[size_t(i)].front();
        if (n == grandchild)
            ExpectSame(World(n), before[size_t(i)]);
        ExpectSame(after, before[size_t(i++)]);
    }
}

// Without a rotation pivot there is nothing to fold: a rotation offset and a scaling pivot stay as
// they were, and no geometric translation appears.
TEST_F(PivotBakeTest, FoldingWithoutPivotsChangesNothing)
{
    DezNode* node = Node(mScene->GetRootNode(), "n");
    node->SetRotationOffset(DezNode::eSourcePivot, DezVector4(1, 2, 3));
    node->SetScalingPivot(DezNode::eSourcePivot, DezVector4(4, 5, 6));
    mScene->GetRootNode()->SetRotationPivotAsCenterRecursive(DezVector4(0, 0, 0, 0));
    EXPECT_EQ(node->GetRotationOffset(DezNode::eSourcePivot)[2], 3);
    EXPECT_EQ(node->GetScalingPivot(DezNode::eSourcePivot)[0], 4);
    EXPECT_EQ(node->GetGeometricTranslation(DezNode::eSourcePivot)[0], 0);
}

// One call frame per level would mean 100000 nested calls, enough to risk running out of stack, so
// the walk has to manage without recursion.
TEST_F(PivotBakeTest, FoldingAVeryDeepChainDoesNotRecurse)
{
    DezNode* node = mScene->GetRootNode();
    for (int i = 0; i < 100000; ++i)
    {
        node = Node(node, "");
        node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 0, 0));
    }
    mScene->GetRootNode()->SetRotationPivotAsCenterRecursive(DezVector4(0, 0, 0, 0));
    // Each node absorbs its own pivot and its parent's compensation.
    EXPECT_NEAR(node->GetRotationOffset(DezNode::eSourcePivot)[0], 0.0, 1e-12);
    // A pivot of 1 goes into its node's offset, and what the node carries is shifted by -1. The
    // last node gets an offset of 1 - 1 = 0 and a geometric translation of -1, which would keep
    // attached geometry in place.
    EXPECT_NEAR(node->GetGeometricTranslation(DezNode::eSourcePivot)[0], -1.0, 1e-12);
    node->ResetPivotSet(DezNode::eSourcePivot);
    mScene->GetRootNode()->ResetPivotSet(DezNode::eSourcePivot);
    EXPECT_EQ(node->GetGeometricTranslation(DezNode::eSourcePivot)[0], 0.0);
}

// Runs the same reset with the limit-only flag off and on. Of the values checked, the flag
// protects just the pre-rotation, whose 10 survives; pivot, geometric scaling and rotation order
// return to their defaults in both rounds. The reset is called on the parent, so the child's
// values also show that it covers the subtree.
TEST_F(PivotBakeTest, ResetClearsTheSetKeepingLimitOnlyRotations)
{
    for (bool limitOnly : {false, true})
    {
        DezNode* node = Node(mScene->GetRootNode(), "n");
        DezNode* child = Node(node, "c");
        DezMesh* mesh = Mesh({DezVector4(1, 1, 1)});
        child->SetNodeAttribute(mesh);
        DezAMatrix moved;
        moved.SetT(DezVector4(3, 0, 0));
        mesh->SetPivot(moved);
        for (DezNode* n : {node, child})
        {
            n->SetUseRotationSpaceForLimitOnly(DezNode::eDestinationPivot, limitOnly);
            n->SetPreRotation(DezNode::eDestinationPivot, DezVector4(10, 0, 0));
            n->SetRotationPivot(DezNode::eDestinationPivot, DezVector4(1, 1, 1));
            n->SetGeometricScaling(DezNode::eDestinationPivot, DezVector4(2, 2, 2));
            n->SetRotationOrder(DezNode::eDestinationPivot, DezEuler::eOrderZYX);
        }
        node->ResetPivotSet(DezNode::eDestinationPivot);
        for (DezNode* n : {node, child})
        {
            EXPECT_EQ(n->GetPreRotation(DezNode::eDestinationPivot)[0], limitOnly ? 10 : 0);
            EXPECT_EQ(n->GetRotationPivot(DezNode::eDestinationPivot)[0], 0);
            EXPECT_EQ(n->GetGeometricScaling(DezNode::eDestinationPivot)[1], 1);
            DezEuler::EOrder order;
            n->GetRotationOrder(DezNode::eDestinationPivot, order);
            EXPECT_EQ(order, DezEuler::eOrderXYZ);
        }
        DezAMatrix pivot;
        EXPECT_EQ(mesh->GetPivot(pivot).GetT()[0], 0);
    }
}

TEST_F(PivotBakeTest, ResetOfAnUnstoredSetStoresNothingAndStillClearsTheGeometryPivot)
{
    for (const DezNode::EPivotSet set : {DezNode::eSourcePivot, DezNode::eDestinationPivot})
    {
        DezNode* node = Node(mScene->GetRootNode(), "n");
        DezMesh* mesh = Mesh({DezVector4(1, 1, 1)});
        node->SetNodeAttribute(mesh);
        DezAMatrix moved;
        moved.SetT(DezVector4(3, 0, 0));
        mesh->SetPivot(moved);
        node->ResetPivotSet(set);
        // Reads the stored pointer itself: still null means the reset did not create a set merely
        // to fill it with defaults.
        EXPECT_EQ(node->mPivots.mPivots[set], nullptr);
        DezAMatrix pivot;
        EXPECT_EQ(mesh->GetPivot(pivot).GetT()[0], 0);
    }
}

TEST_F(PivotBakeTest, SharedGeometryTakesTheGeometricChangeOnce)
{
    DezMesh* shared = Mesh({DezVector4(1, 2, 3)});
    DezMesh* own = Mesh({DezVector4(1, 2, 3)});
    DezNode* a = Node(mScene->GetRootNode(), "a");
    DezNode* b = Node(mScene->GetRootNode(), "b");
    DezNode* c = Node(mScene->GetRootNode(), "c");
    a->SetNodeAttribute(shared);
    b->SetNodeAttribute(shared);
    c->SetNodeAttribute(own);
    for (DezNode* n : {a, b, c})
    {
        n->SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
        n->SetGeometricTranslation(DezNode::eSourcePivot, DezVector4(10, 0, 0));
    }
    // One set is handed to all three calls and remembers what has been changed. Node b then finds
    // the mesh it shares with a already done: the point goes from 1 to 1 + 10 = 11, where a new
    // set for each call would let it reach 21.
    DezSet<uint64_t> processed;
    for (DezNode* n : {a, b, c})
        n->ConvertPivotAnimation_ApplyGeometryPivot(DezNode::eSourcePivot, DezNode::eDestinationPivot, processed);
    EXPECT_NEAR(shared->GetControlPoints()[0][0], 11.0, 1e-12);
    EXPECT_NEAR(own->GetControlPoints()[0][0], 11.0, 1e-12);
    EXPECT_NEAR(shared->GetControlPoints()[0][2], 3.0, 1e-12);
}

} // namespace
