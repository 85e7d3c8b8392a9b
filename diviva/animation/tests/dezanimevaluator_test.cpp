// The evaluation cache: one time at a time, node and property states, curve-node
// look-ups, flushing, resetting, the manager's default evaluator and malformed
// hierarchies.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevalclassic.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezalloc.h"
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

struct EvaluatorTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }

    // A node outside any scene: the default evaluator answers for it and nothing
    // flushes its state, which makes the cache visible.
    DezNode* FreeNode(const char* name, double x)
    {
        DezNode* node = DezNode::Create(mManager, name);
        node->LclTranslation.Set(DezDouble3(x, 0, 0));
        return node;
    }
    DezAnimEvaluator* Default() { return mManager->GetDefaultAnimationEvaluator(); }

    DezManager* mManager = nullptr;
};

TEST_F(EvaluatorTest, DefaultEvaluatorIsAnUnsavableSystemObjectMadeOnce)
{
    DezAnimEvaluator* evaluator = Default();
    ASSERT_NE(evaluator, nullptr);
    EXPECT_TRUE(evaluator->Is<DezAnimEvalClassic>());
    EXPECT_STREQ(evaluator->GetName(), "DivIvaDefaultEvaluator");
    EXPECT_TRUE(evaluator->GetObjectFlags(DezObject::eSystem));
    EXPECT_FALSE(evaluator->GetObjectFlags(DezObject::eSavable));
    EXPECT_EQ(Default(), evaluator);
    EXPECT_EQ(DezAnimEvaluator::Create(mManager, "abstract"), nullptr);
}

TEST_F(EvaluatorTest, ManagerClearKeepsTheDefaultEvaluatorButEmptiesItsCache)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* node = FreeNode("n", 1);
    evaluator->GetNodeGlobalTransform(node, Seconds(1));
    ASSERT_EQ(evaluator->GetEvalState(Seconds(1))->GetNodeStateCount(), 1);
    mManager->Clear();
    EXPECT_EQ(Default(), evaluator);
    EXPECT_EQ(evaluator->GetEvalState(DezTimeInfinite)->GetNodeStateCount(), 0);
}

TEST_F(EvaluatorTest, DestroyedDefaultEvaluatorIsMadeAgain)
{
    DezAnimEvaluator* first = Default();
    first->Destroy();
    DezAnimEvaluator* second = Default();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mManager->PeekDefaultAnimationEvaluator(), second);
    EXPECT_STREQ(second->GetName(), "DivIvaDefaultEvaluator");
}

TEST_F(EvaluatorTest, OneTimeIsEvaluatedOnceUntilTheTimeChangesOrEvaluationIsForced)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* node = FreeNode("n", 1);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(node, Seconds(1)).GetT()[0], 1.0);

    node->LclTranslation.Set(DezDouble3(2, 0, 0));
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(node, Seconds(1)).GetT()[0], 1.0) << "cached";
    EXPECT_DOUBLE_EQ(
        evaluator->GetNodeGlobalTransform(node, Seconds(1), DezNode::eSourcePivot, false, true).GetT()[0],
        2.0)
        << "forced";

    node->LclTranslation.Set(DezDouble3(3, 0, 0));
    EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTranslation(node, Seconds(2))[0], 3.0) << "another time";
    EXPECT_EQ(evaluator->GetEvalState(Seconds(2))->GetTime(), Seconds(2));
}

TEST_F(EvaluatorTest, FlushReevaluatesTheNodeAndItsDescendants)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* parent = FreeNode("parent", 1);
    DezNode* child = FreeNode("child", 10);
    DezNode* grandChild = FreeNode("grandchild", 100);
    ASSERT_TRUE(parent->AddChild(child));
    ASSERT_TRUE(child->AddChild(grandChild));
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(grandChild, Seconds(1)).GetT()[0], 111.0);

    parent->LclTranslation.Set(DezDouble3(2, 0, 0));
    child->LclTranslation.Set(DezDouble3(20, 0, 0));
    evaluator->Flush(child);
    // The child and its own child are evaluated again against the parent's cached state.
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(grandChild, Seconds(1)).GetT()[0], 121.0);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(child, Seconds(1)).GetT()[0], 21.0);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(parent, Seconds(1)).GetT()[0], 1.0);

    // Flushing the parent reaches every cached state below it, whichever is asked first.
    evaluator->Flush(parent);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(grandChild, Seconds(1)).GetT()[0], 122.0);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(child, Seconds(1)).GetT()[0], 22.0);
}

// A local matrix is made when first asked for after an evaluation that leaves it (a
// node under its parent), from the same two matrices as when it is asked for at once:
// the same bits whichever is asked first, through every variant, after flushes and
// for nodes evaluated as ancestors of another.
TEST_F(EvaluatorTest, LocalMatrixMadeWhenAskedForIsTheOneMadeAtOnce)
{
    DezNode* parent = FreeNode("parent", 1.5);
    DezNode* child = FreeNode("child", 10.25);
    DezNode* grandChild = FreeNode("grandchild", 100.125);
    ASSERT_TRUE(parent->AddChild(child));
    ASSERT_TRUE(child->AddChild(grandChild));
    parent->LclRotation.Set(DezDouble3(10, 20, 30));
    parent->LclScaling.Set(DezDouble3(2, 3, 0.5));
    child->LclRotation.Set(DezDouble3(-45, 5, 60));
    child->LclScaling.Set(DezDouble3(0.25, 1, 4));
    grandChild->LclRotation.Set(DezDouble3(90, 0, -15));

    auto same = [](const DezAMatrix& a, const DezAMatrix& b)
    { return std::memcmp(static_cast<const double*>(a), static_cast<const double*>(b), 16 * sizeof(double)) == 0; };
    DezAnimEvaluator* evaluator = Default();
    for (DezNode::EPivotSet set : {DezNode::eSourcePivot, DezNode::eDestinationPivot})
    {
        double seconds = 1;
        for (DezNode* node : {child, grandChild})
        {
            // Asked at once: the node is the one the chain evaluates for the caller.
            const DezAMatrix atOnce = evaluator->GetNodeLocalTransform(node, Seconds(seconds), set);
            const DezAMatrix expected =
                evaluator->GetNodeGlobalTransform(node->GetParent(), Seconds(seconds), set).Inverse() *
                evaluator->GetNodeGlobalTransform(node, Seconds(seconds), set);
            EXPECT_TRUE(same(atOnce, expected));
            // Asked after the global matrix, at another time, and after the node was
            // evaluated only as an ancestor of its own child.
            seconds += 1;
            evaluator->GetNodeGlobalTransform(grandChild, Seconds(seconds), set);
            EXPECT_TRUE(same(evaluator->GetNodeLocalTransform(node, Seconds(seconds), set), atOnce));
            EXPECT_TRUE(same(evaluator->GetNodeLocalTransform(node, Seconds(seconds), set), atOnce));
            seconds += 1;
        }
        EXPECT_TRUE(same(evaluator->GetNodeLocalTransform(parent, Seconds(seconds), set),
                         evaluator->GetNodeGlobalTransform(parent, Seconds(seconds), set)));
    }

    // A node changed and flushed, then evaluated as an ancestor: the local matrix made
    // afterwards is the new one.
    EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTransform(child, Seconds(20)).GetT()[0], 10.25);
    child->LclTranslation.Set(DezDouble3(7, 0, 0));
    child->LclRotation.Set(DezDouble3(0, 0, 0));
    evaluator->Flush(child);
    evaluator->GetNodeGlobalTransform(grandChild, Seconds(20));
    const DezAMatrix fresh = evaluator->GetNodeLocalTransform(child, Seconds(20));
    EXPECT_DOUBLE_EQ(fresh.GetT()[0], 7.0);
    evaluator->Reset();
    EXPECT_TRUE(same(evaluator->GetNodeLocalTransform(child, Seconds(20)), fresh));
    // The node's state read directly is evaluated; its local matrix is made on asking.
    EXPECT_TRUE(evaluator->GetNodeEvalState(grandChild, Seconds(21))->mUpToDate);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTransform(grandChild, Seconds(21)).GetT()[0], 100.125);
}

// A state keeps its node's parent between evaluations: any re-parenting must be seen
// by the next evaluation, at the same time (forced) or at another one.
TEST_F(EvaluatorTest, ReparentedNodeIsEvaluatedUnderItsNewParent)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* first = FreeNode("first", 10);
    DezNode* second = FreeNode("second", 100);
    DezNode* child = FreeNode("child", 1);
    ASSERT_TRUE(first->AddChild(child));
    ASSERT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(child, Seconds(1)).GetT()[0], 11.0);

    struct Step
    {
        DezNode* parent; // null: detached
        double expected;
    };
    const Step steps[] = {{second, 101.0}, {nullptr, 1.0}, {first, 11.0}, {second, 101.0}};
    double seconds = 1;
    for (const Step& step : steps)
    {
        if (DezNode* old = child->GetParent())
        {
            ASSERT_EQ(old->RemoveChild(child), child);
        }
        if (step.parent)
        {
            ASSERT_TRUE(step.parent->AddChild(child));
        }
        EXPECT_DOUBLE_EQ(
            evaluator->GetNodeGlobalTransform(child, Seconds(seconds), DezNode::eSourcePivot, false, true).GetT()[0],
            step.expected)
            << "same time, forced";
        seconds += 1;
        EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(child, Seconds(seconds)).GetT()[0], step.expected)
            << "next time";
        EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTransform(child, Seconds(seconds)).GetT()[0], 1.0);
    }
}

TEST_F(EvaluatorTest, BeginKeepsStatesAndResetDropsThem)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* node = FreeNode("n", 1);
    DezNodeEvalState* state = evaluator->GetNodeEvalState(node, Seconds(1));
    ASSERT_TRUE(state->mUpToDate);
    DezPropertyEvalState* propertyState = evaluator->GetPropertyEvalState(node->Visibility, Seconds(1));
    ASSERT_TRUE(propertyState->mUpToDate);

    DezAnimEvalState* cache = evaluator->GetEvalState(Seconds(2));
    EXPECT_FALSE(state->mUpToDate);
    EXPECT_FALSE(propertyState->mUpToDate);
    EXPECT_EQ(cache->GetNodeStateCount(), 1);
    EXPECT_EQ(cache->GetNodeEvalState(node), state);

    evaluator->Reset();
    EXPECT_EQ(cache->GetTime(), DezTimeInfinite);
    EXPECT_EQ(cache->GetNodeStateCount(), 0);
    EXPECT_EQ(cache->GetPropertyStateCount(), 0);
}

// Every state an earlier time left behind reads as not up to date, whichever way it
// is reached: held by the caller, through the cache, or as the parent of a chain.
TEST_F(EvaluatorTest, StatesOfAnEarlierTimeAreNotUpToDate)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* parent = FreeNode("parent", 1);
    DezNode* child = FreeNode("child", 10);
    ASSERT_TRUE(parent->AddChild(child));
    std::vector<DezNodeEvalState*> states;
    for (DezNode::EPivotSet set : {DezNode::eSourcePivot, DezNode::eDestinationPivot})
        for (bool target : {false, true})
            states.push_back(evaluator->GetNodeEvalState(child, Seconds(1), set, target));
    for (DezNodeEvalState* state : states)
        ASSERT_TRUE(state->mUpToDate);

    // Nothing flushes a node outside a scene: only the time change can bring the new value.
    parent->LclTranslation.Set(DezDouble3(2, 0, 0));
    DezAnimEvalState* cache = evaluator->GetEvalState(Seconds(2));
    for (DezNodeEvalState* state : states)
        EXPECT_FALSE(state->mUpToDate);
    EXPECT_FALSE(cache->GetNodeEvalState(parent)->mUpToDate);
    EXPECT_FALSE(cache->GetNodeEvalState(child, DezNode::eDestinationPivot, true)->mUpToDate);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeGlobalTransform(child, Seconds(2)).GetT()[0], 12.0);
    EXPECT_TRUE(cache->GetNodeEvalState(parent)->mUpToDate);
    EXPECT_FALSE(states[3]->mUpToDate) << "another variant stays as it was";
    EXPECT_EQ(cache->GetNodeStateCount(), 2);

    // A state of no cache, or a copy taken out of one, keeps what it is told.
    DezNodeEvalState loose(child);
    loose.mUpToDate = true;
    EXPECT_TRUE(loose.mUpToDate);
    DezNodeEvalState copy(*cache->GetNodeEvalState(parent));
    evaluator->Destroy();
    EXPECT_TRUE(copy.mUpToDate);
    copy.mUpToDate = false;
    EXPECT_FALSE(copy.mUpToDate);
}

// Each of the three other variants is made on its own when first asked for: one asked
// alone keeps its address and its time, and one made later, at another time, starts
// out of date without touching the first.
TEST_F(EvaluatorTest, VariantsMadeOneAtATimeKeepTheirOwnTime)
{
    struct Variant
    {
        DezNode::EPivotSet set;
        bool target;
    };
    const Variant variants[] = {{DezNode::eSourcePivot, true},
                                {DezNode::eDestinationPivot, false},
                                {DezNode::eDestinationPivot, true}};
    for (const Variant& first : variants)
    {
        for (const Variant& later : variants)
        {
            if (first.set == later.set && first.target == later.target)
                continue;
            DezAnimEvaluator* evaluator = DezAnimEvalClassic::Create(mManager, "alone");
            DezNode* node = FreeNode("n", 3);
            DezNodeEvalState* held = evaluator->GetNodeEvalState(node, Seconds(1), first.set, first.target);
            ASSERT_TRUE(held->mUpToDate);
            DezAnimEvalState* cache = evaluator->GetEvalState(Seconds(2));
            EXPECT_FALSE(held->mUpToDate);
            DezNodeEvalState* made = cache->GetNodeEvalState(node, later.set, later.target);
            EXPECT_NE(made, held);
            EXPECT_FALSE(made->mUpToDate);
            EXPECT_FALSE(held->mUpToDate);
            EXPECT_EQ(cache->GetNodeEvalState(node, first.set, first.target), held);
            EXPECT_EQ(evaluator->GetNodeEvalState(node, Seconds(2), later.set, later.target), made);
            EXPECT_TRUE(made->mUpToDate);
            EXPECT_FALSE(held->mUpToDate);
            EXPECT_EQ(cache->GetNodeStateCount(), 1);
            node->Destroy();
            evaluator->Destroy();
        }
    }
}

// Allocation hooks that hold back the block of one node being destroyed and hand it
// to the next node made, so that the new node lives at the old one's address.
struct NodeBlockReuse
{
    static void Arm(DezNode* node)
    {
        sWatched = node;
        DezSetMallocHandler(&Malloc);
        DezSetFreeHandler(&Free);
    }
    static void Disarm()
    {
        DezSetMallocHandler(DezGetDefaultMallocHandler());
        DezSetFreeHandler(DezGetDefaultFreeHandler());
    }
    static void* Malloc(size_t size)
    {
        if (sParked && size == sizeof(DezNode))
            return std::exchange(sParked, nullptr);
        return DezGetDefaultMallocHandler()(size);
    }
    static void Free(void* block)
    {
        if (block && block == sWatched)
            sParked = std::exchange(sWatched, nullptr);
        else
            DezGetDefaultFreeHandler()(block);
    }
    static inline void* sWatched = nullptr;
    static inline void* sParked = nullptr;
};

// The node's slot leads a cache to the node's entry only while that entry is the
// cache's own and was made for that very node.
TEST_F(EvaluatorTest, StaleNodeSlotsAreNeverTrusted)
{
    DezNode* node = FreeNode("n", 1);
    DezAnimEvaluator* first = DezAnimEvalClassic::Create(mManager, "first");
    DezAnimEvaluator* second = DezAnimEvalClassic::Create(mManager, "second");
    auto globalX = [&](DezAnimEvaluator* evaluator, double seconds) {
        return evaluator->GetNodeGlobalTransform(node, Seconds(seconds)).GetT()[0];
    };
    ASSERT_DOUBLE_EQ(globalX(first, 1), 1.0);
    node->LclTranslation.Set(DezDouble3(2, 0, 0));

    // Two caches on one node keep their own states, whichever filed the slot last.
    EXPECT_DOUBLE_EQ(globalX(second, 1), 2.0);
    EXPECT_DOUBLE_EQ(globalX(first, 1), 1.0) << "the first cache's own state";
    DezNodeEvalState* held = first->GetNodeEvalState(node, Seconds(1));
    EXPECT_DOUBLE_EQ(globalX(second, 1), 2.0);
    EXPECT_EQ(first->GetNodeEvalState(node, Seconds(1)), held);
    EXPECT_EQ(first->GetEvalState(Seconds(1))->GetNodeStateCount(), 1);
    EXPECT_EQ(second->GetEvalState(Seconds(1))->GetNodeStateCount(), 1);

    // After a reset the cache makes a fresh entry.
    first->Reset();
    EXPECT_DOUBLE_EQ(globalX(first, 1), 2.0);
    EXPECT_EQ(first->GetEvalState(Seconds(1))->GetNodeStateCount(), 1);

    // A cache made after another was destroyed (perhaps at its address) starts empty.
    node->LclTranslation.Set(DezDouble3(3, 0, 0));
    first->Destroy();
    DezAnimEvaluator* third = DezAnimEvalClassic::Create(mManager, "third");
    EXPECT_DOUBLE_EQ(globalX(third, 1), 3.0);
    EXPECT_EQ(third->GetEvalState(Seconds(1))->GetNodeStateCount(), 1);

    // A node made where a destroyed one lived gets fresh states, in a single entry,
    // also when it is met as the parent of a node evaluated before.
    DezNode* child = FreeNode("child", 10);
    ASSERT_TRUE(node->AddChild(child));
    EXPECT_DOUBLE_EQ(third->GetNodeGlobalTransform(child, Seconds(1)).GetT()[0], 13.0);
    const void* address = node;
    NodeBlockReuse::Arm(node);
    node->Destroy();
    node = FreeNode("reborn", 4);
    NodeBlockReuse::Disarm();
    ASSERT_EQ(static_cast<const void*>(node), address);
    ASSERT_TRUE(node->AddChild(child));
    EXPECT_DOUBLE_EQ(third->GetNodeGlobalTransform(child, Seconds(2)).GetT()[0], 14.0);
    EXPECT_DOUBLE_EQ(globalX(third, 2), 4.0);
    EXPECT_EQ(third->GetEvalState(Seconds(2))->GetNodeStateCount(), 2);
}

TEST_F(EvaluatorTest, ManyNodesAreFoundAgainAfterAnotherCacheTookTheirSlots)
{
    // Enough nodes for the table of entries to grow many times; the second cache
    // takes every node's slot, so the first finds its entries through the table.
    const int count = 3000;
    std::vector<DezNode*> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(FreeNode("n", i));
    DezAnimEvaluator* first = DezAnimEvalClassic::Create(mManager, "first");
    DezAnimEvaluator* second = DezAnimEvalClassic::Create(mManager, "second");
    std::vector<DezNodeEvalState*> held;
    for (DezNode* node : nodes)
        held.push_back(first->GetNodeEvalState(node, Seconds(1)));
    for (int i = 0; i < count; ++i)
        nodes[i]->LclTranslation.Set(DezDouble3(i + count, 0, 0));
    for (int i = 0; i < count; ++i)
        ASSERT_DOUBLE_EQ(second->GetNodeGlobalTransform(nodes[i], Seconds(1)).GetT()[0], i + count);
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ(first->GetNodeEvalState(nodes[i], Seconds(1)), held[i]) << i;
        ASSERT_DOUBLE_EQ(held[i]->mGlobalTransform.GetT()[0], i) << i;
    }
    EXPECT_EQ(first->GetEvalState(Seconds(1))->GetNodeStateCount(), count);
    EXPECT_EQ(second->GetEvalState(Seconds(1))->GetNodeStateCount(), count);
    // A flush through the table reaches the entry the slot no longer names.
    first->Flush(nodes[7]);
    EXPECT_DOUBLE_EQ(first->GetNodeGlobalTransform(nodes[7], Seconds(1)).GetT()[0], 7 + count);
    first->Reset();
    EXPECT_EQ(first->GetEvalState(Seconds(1))->GetNodeStateCount(), 0);
    EXPECT_DOUBLE_EQ(first->GetNodeGlobalTransform(nodes[9], Seconds(1)).GetT()[0], 9 + count);
}

TEST_F(EvaluatorTest, NullNodeGetsAnEmptyState)
{
    DezAnimEvaluator* evaluator = Default();
    EXPECT_TRUE(evaluator->GetNodeGlobalTransform(nullptr, Seconds(1)).IsIdentity());
    EXPECT_EQ(evaluator->GetEvalState(Seconds(1))->GetNodeEvalState(nullptr), nullptr);
    DezVector4 t(5, 5, 5), r, s;
    DezAMatrix global;
    evaluator->ComputeLocalTRSFromGlobal(t, r, s, nullptr, global);
    EXPECT_DOUBLE_EQ(t[0], 5.0);
}

TEST_F(EvaluatorTest, PropertyStateHoldsAValueOfThePropertyType)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* node = FreeNode("n", 4);
    DezPropertyValue* value = evaluator->GetPropertyValue(node->LclTranslation, Seconds(1));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetType(), eDezDouble3);
    DezDouble3 read;
    ASSERT_TRUE(value->Get(&read, eDezDouble3));
    EXPECT_DOUBLE_EQ(read[0], 4.0);

    DezProperty invalid;
    DezAnimEvalState state;
    EXPECT_EQ(state.GetPropertyEvalState(invalid)->mValue, nullptr);
}

TEST_F(EvaluatorTest, ComputeLocalTRSFromGlobalInvertsTheNodeTransform)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* parent = FreeNode("parent", 5);
    parent->LclRotation.Set(DezDouble3(0, 0, 90));
    DezNode* child = FreeNode("child", 0);
    ASSERT_TRUE(parent->AddChild(child));
    child->LclTranslation.Set(DezDouble3(1, 2, 3));
    child->LclRotation.Set(DezDouble3(10, 20, 30));
    child->LclScaling.Set(DezDouble3(2, 2, 2));
    DezAMatrix global = evaluator->GetNodeGlobalTransform(child, Seconds(1));

    DezVector4 t, r, s;
    evaluator->ComputeLocalTRSFromGlobal(t, r, s, child, global, Seconds(1));
    EXPECT_NEAR(t[0], 1.0, 1e-9);
    EXPECT_NEAR(t[1], 2.0, 1e-9);
    EXPECT_NEAR(t[2], 3.0, 1e-9);
    EXPECT_NEAR(r[0], 10.0, 1e-9);
    EXPECT_NEAR(r[1], 20.0, 1e-9);
    EXPECT_NEAR(r[2], 30.0, 1e-9);
    EXPECT_NEAR(s[1], 2.0, 1e-9);
}

// A node reads a shared default transform until its transform first changes, and an
// evaluation leaves it so. A node whose transform changes after its state was made is
// evaluated as a node that owned its transform from the start: the state never keeps
// the shared default it read before. The evaluation gives the transform the inherit
// type of the property either way.
TEST_F(EvaluatorTest, TransformChangedAfterTheNodeStateWasMadeIsTheOneEvaluated)
{
    DezAnimEvaluator* evaluator = Default();
    DezNode* fresh = FreeNode("fresh", 1);
    DezNode* other = FreeNode("other", 2);
    evaluator->GetNodeGlobalTransform(fresh, Seconds(1));
    evaluator->GetNodeGlobalTransform(other, Seconds(1));
    EXPECT_EQ(&std::as_const(*fresh).GetTransform(), &std::as_const(*other).GetTransform())
        << "evaluating a node of default transform gives it no copy of its own";

    struct Case
    {
        const char* what;
        void (*change)(DezNode& node);
        DezNode::EPivotSet set;
    };
    const Case cases[] = {
        {"rotation offset and pivot",
         [](DezNode& n)
         {
             n.SetRotationOffset(DezNode::eSourcePivot, DezVector4(1, 2, 3, 1));
             n.SetRotationPivot(DezNode::eSourcePivot, DezVector4(-2, 1, 4, 1));
         },
         DezNode::eSourcePivot},
        {"scaling pivot", [](DezNode& n) { n.SetScalingPivot(DezNode::eSourcePivot, DezVector4(3, -1, 2, 1)); },
         DezNode::eSourcePivot},
        {"rotation order",
         [](DezNode& n) { n.SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderZYX); },
         DezNode::eSourcePivot},
        {"pre-rotation", [](DezNode& n) { n.SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 45, 10, 1)); },
         DezNode::eSourcePivot},
        {"rotation limits",
         [](DezNode& n)
         {
             n.SetRotationActive(true);
             n.GetRotationLimits().SetMaxActive(true, true, true);
             n.GetRotationLimits().SetMax(DezDouble3(5, 5, 5));
         },
         DezNode::eSourcePivot},
        {"inherit type", [](DezNode& n) { n.SetTransformationInheritType(DezTransform::eInheritRrs); },
         DezNode::eSourcePivot},
        {"inherit type property only", [](DezNode& n) { n.InheritType.Set(DezTransform::eInheritRSrs); },
         DezNode::eSourcePivot},
        {"destination pivot",
         [](DezNode& n) { n.SetRotationPivot(DezNode::eDestinationPivot, DezVector4(1, -3, 2, 1)); },
         DezNode::eDestinationPivot},
    };
    for (const Case& c : cases)
    {
        // A parent of unequal scaling, so that the inherit type shows.
        DezNode* parent = FreeNode("parent", 4);
        parent->LclScaling.Set(DezDouble3(1, 2, 3));
        parent->LclRotation.Set(DezDouble3(0, 0, 30));
        auto child = [&](const char* name)
        {
            DezNode* node = FreeNode(name, 1);
            node->LclRotation.Set(DezDouble3(20, 40, 60));
            node->LclScaling.Set(DezDouble3(2, 1, 1));
            EXPECT_TRUE(parent->AddChild(node));
            return node;
        };
        DezNode* late = child("late");
        DezNode* owning = child("owning");
        const DezTime time = Seconds(1);
        owning->GetTransform(); // a transform of its own from the start
        const DezAMatrix before = evaluator->GetNodeGlobalTransform(owning, time, c.set);
        evaluator->GetNodeGlobalTransform(late, time, c.set);
        c.change(*late);
        c.change(*owning);

        // Taken apart through the states kept from before the change.
        DezVector4 expectedTRS[3], gotTRS[3];
        DezAMatrix global = before;
        evaluator->ComputeLocalTRSFromGlobal(expectedTRS[0], expectedTRS[1], expectedTRS[2], owning, global, time,
                                             c.set);
        evaluator->ComputeLocalTRSFromGlobal(gotTRS[0], gotTRS[1], gotTRS[2], late, global, time, c.set);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(gotTRS[k][i], expectedTRS[k][i]) << c.what << " vector " << k;

        const DezAMatrix expected = evaluator->GetNodeGlobalTransform(owning, time, c.set, false, true);
        const DezAMatrix got = evaluator->GetNodeGlobalTransform(late, time, c.set, false, true);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(got.Get(i / 4, i % 4), expected.Get(i / 4, i % 4)) << c.what << " element " << i;
        for (DezNode* node : {late, owning})
            EXPECT_EQ(std::as_const(*node).GetTransform().GetInheritType(), node->InheritType.Get()) << c.what;

    }
}

// A chain far deeper than any call stack could nest per level.
TEST_F(EvaluatorTest, VeryDeepHierarchyIsEvaluatedWithoutNesting)
{
    constexpr int kDepth = 100000;
    DezNode* leaf = FreeNode("leaf", 1);
    DezNode* top = leaf;
    for (int i = 1; i < kDepth; ++i)
    {
        DezNode* parent = FreeNode("n", 1);
        ASSERT_TRUE(parent->AddChild(top));
        top = parent;
    }
    EXPECT_DOUBLE_EQ(Default()->GetNodeGlobalTransform(leaf, Seconds(1)).GetT()[0], double(kDepth));
}

TEST_F(EvaluatorTest, ParentCycleOfAMalformedSceneEndsTheEvaluation)
{
    DezNode* a = FreeNode("a", 1);
    DezNode* b = FreeNode("b", 2);
    // Made behind AddChild's back, as a malformed file could.
    ASSERT_TRUE(a->ConnectSrcObject(b));
    ASSERT_TRUE(b->ConnectSrcObject(a));
    ASSERT_EQ(a->GetParent(), b);
    ASSERT_EQ(b->GetParent(), a);
    DezAnimEvaluator* evaluator = Default();
    evaluator->GetNodeGlobalTransform(a, Seconds(1), DezNode::eSourcePivot, true);
    evaluator->GetNodeGlobalTransform(b, Seconds(2));
    EXPECT_TRUE(evaluator->GetNodeEvalState(a, Seconds(2))->mUpToDate);

    // Asking b evaluates a first under b's state as it stands (not yet evaluated): a's
    // local matrix is the one made then from that state, not from b's evaluated one.
    evaluator->GetNodeGlobalTransform(b, Seconds(3));
    EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTransform(b, Seconds(3)).GetT()[0], 2.0);
    EXPECT_DOUBLE_EQ(evaluator->GetNodeLocalTransform(a, Seconds(3)).GetT()[0], 1.0);
}

// ---- With a scene, a stack and a layer

struct SceneEvaluatorTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mStack = DezAnimStack::Create(mScene, "stack");
        mLayer = DezAnimLayer::Create(mScene, "layer");
        mStack->AddMember(mLayer);
        mScene->SetCurrentAnimationStack(mStack);
        mNode = DezNode::Create(mScene, "node");
        mScene->GetRootNode()->AddChild(mNode);
    }
    void TearDown() override { mManager->Destroy(); }
    DezAnimEvaluator* Evaluator() { return mScene->GetAnimationEvaluator(); }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezAnimStack* mStack = nullptr;
    DezAnimLayer* mLayer = nullptr;
    DezNode* mNode = nullptr;
};

TEST_F(SceneEvaluatorTest, SceneEvaluatorIsAClassicEvaluatorOfTheScene)
{
    DezAnimEvaluator* evaluator = Evaluator();
    ASSERT_NE(evaluator, nullptr);
    EXPECT_TRUE(evaluator->Is<DezAnimEvalClassic>());
    EXPECT_NE(evaluator, mManager->PeekDefaultAnimationEvaluator());
}

TEST_F(SceneEvaluatorTest, SettingANodePropertyFlushesItsStateAndItsDescendants)
{
    DezNode* child = DezNode::Create(mScene, "child");
    ASSERT_TRUE(mNode->AddChild(child));
    child->LclTranslation.Set(DezDouble3(0, 1, 0));
    mNode->LclTranslation.Set(DezDouble3(1, 0, 0));
    EXPECT_DOUBLE_EQ(Evaluator()->GetNodeGlobalTransform(child, Seconds(1)).GetT()[0], 1.0);
    mNode->LclTranslation.Set(DezDouble3(7, 0, 0));
    EXPECT_DOUBLE_EQ(Evaluator()->GetNodeGlobalTransform(child, Seconds(1)).GetT()[0], 7.0);
    EXPECT_DOUBLE_EQ(Evaluator()->GetNodeGlobalTransform(mNode, Seconds(1)).GetT()[0], 7.0);
}

TEST_F(SceneEvaluatorTest, StatesAreKeptApartByPivotSetAndTarget)
{
    // A rotation offset in the destination set only, and a target straight ahead in Z.
    mNode->SetRotationOffset(DezNode::eDestinationPivot, DezVector4(5, 0, 0));
    DezNode* target = DezNode::Create(mScene, "target");
    mScene->GetRootNode()->AddChild(target);
    target->LclTranslation.Set(DezDouble3(0, 0, 10));
    mNode->SetTarget(target);
    struct Ask
    {
        DezNode::EPivotSet set;
        bool applyTarget;
        double translationX;
        DezVector4 xAxis;
    };
    const Ask source{DezNode::eSourcePivot, false, 0, DezVector4(1, 0, 0)};
    const Ask destination{DezNode::eDestinationPivot, false, 5, DezVector4(1, 0, 0)};
    const Ask aimed{DezNode::eSourcePivot, true, 0, DezVector4(0, 0, 1)};
    const Ask orders[][3] = {{source, destination, aimed}, {destination, aimed, source},
                             {aimed, source, destination}};
    for (const auto& order : orders)
    {
        Evaluator()->Reset();
        for (int round = 0; round < 2; ++round)
        {
            for (const Ask& ask : order)
            {
                const DezAMatrix& global =
                    Evaluator()->GetNodeGlobalTransform(mNode, Seconds(1), ask.set, ask.applyTarget);
                EXPECT_NEAR(global.GetT()[0], ask.translationX, 1e-9) << ask.set << ask.applyTarget;
                const DezVector4 xAxis = global.MultT(DezVector4(1, 0, 0)) - global.GetT();
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(xAxis[i], ask.xAxis[i], 1e-9) << ask.set << ask.applyTarget << " " << i;
            }
        }
    }
}

TEST_F(SceneEvaluatorTest, CurveNodeLookUpCachesHitsOnly)
{
    DezAnimEvaluator* evaluator = Evaluator();
    DezAnimEvalState* cache = evaluator->GetEvalState(Seconds(0));
    EXPECT_EQ(evaluator->GetPropertyCurveNode(mNode->LclTranslation, mLayer), nullptr);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(mNode->LclTranslation, mLayer), nullptr);
    EXPECT_EQ(cache->GetCurveNodeCacheCount(), 0);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(mNode->LclTranslation, nullptr), nullptr);

    // Connected later: found, because misses are not stored.
    DezAnimCurveNode* curveNode = mLayer->CreateCurveNode(mNode->LclTranslation);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(mNode->LclTranslation, mLayer), curveNode);
    EXPECT_EQ(cache->GetCurveNodeCacheCount(), 1);

    // A node of another layer is not the property's node in this layer.
    DezAnimLayer* other = DezAnimLayer::Create(mScene, "other");
    EXPECT_EQ(FindAnimCurveNode(mNode->LclTranslation, other), nullptr);
    EXPECT_EQ(FindAnimCurveNode(mNode->LclTranslation, mLayer), curveNode);

    cache->Begin(Seconds(3));
    EXPECT_EQ(cache->GetCurveNodeCacheCount(), 1) << "look-ups survive a new time";
    evaluator->Flush(mNode->LclTranslation);
    EXPECT_EQ(cache->GetCurveNodeCacheCount(), 0);
}

TEST_F(SceneEvaluatorTest, ValidateTimeClampsIntoTheCurrentStackSpan)
{
    mStack->SetLocalTimeSpan(DezTimeSpan(Seconds(1), Seconds(5)));
    DezAnimEvaluator* evaluator = Evaluator();
    EXPECT_EQ(evaluator->ValidateTime(Seconds(0)), Seconds(1));
    EXPECT_EQ(evaluator->ValidateTime(Seconds(9)), Seconds(5));
    EXPECT_EQ(evaluator->ValidateTime(Seconds(2)), Seconds(2));
    mScene->SetCurrentAnimationStack(nullptr);
    mStack->Destroy();
    EXPECT_EQ(evaluator->ValidateTime(Seconds(2)), DezTime(0));
    EXPECT_EQ(mManager->GetDefaultAnimationEvaluator()->ValidateTime(Seconds(2)), DezTime(0));
}

TEST_F(SceneEvaluatorTest, DestroyedSceneEvaluatorLeavesTheScene)
{
    Evaluator()->Destroy();
    EXPECT_EQ(mScene->GetAnimationEvaluator(), nullptr);
    // Setting a property with no evaluator must not reach a destroyed one.
    mNode->LclTranslation.Set(DezDouble3(1, 2, 3));
    EXPECT_EQ(mScene->GetAnimationEvaluator(), nullptr);
    EXPECT_DOUBLE_EQ(mNode->LclTranslation.Get()[2], 3.0);
    // An evaluator given to the scene later is the one the node's changes reach.
    DezAnimEvaluator* next = DezAnimEvalClassic::Create(mScene, "next");
    mScene->SetAnimationEvaluator(next);
    EXPECT_DOUBLE_EQ(next->GetNodeGlobalTransform(mNode, Seconds(1)).GetT()[2], 3.0);
    mNode->LclTranslation.Set(DezDouble3(1, 2, 4));
    EXPECT_DOUBLE_EQ(next->GetNodeGlobalTransform(mNode, Seconds(1)).GetT()[2], 4.0);
}

} // namespace
