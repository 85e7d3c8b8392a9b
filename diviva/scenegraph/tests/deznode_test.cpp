// Node properties, hierarchy, targets, copies, clones, hooks and animation spans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpropertypage.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace nodetest
{

// Gives each test a fresh manager and a short way to make nodes in it. Tests that need a scene
// create one in the same manager, so destroying it in TearDown cleans up for both.
struct NodeTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezNode* Node(const char* name) { return DezNode::Create(mManager, name); }

    DezManager* mManager = nullptr;
};

// Reads a property as three doubles through the untyped getter, so one helper serves translations,
// rotations and scalings alike, whatever their typed data type.
DezDouble3 D3(const DezProperty& property)
{
    return property.Get<DezDouble3>();
}

// Lists the direct children in order. The tests compare the whole list, which checks order, number
// and the absence of duplicates together.
std::vector<std::string> Names(DezNode* parent)
{
    std::vector<std::string> names;
    for (int i = 0; i < parent->GetChildCount(false); ++i)
        names.push_back(parent->GetChild(i)->GetName());
    return names;
}

} // namespace nodetest
using namespace nodetest;

TEST_F(NodeTest, PropertiesAreCreatedInTableOrderWithDefaultsAndFlags)
{
    DezNode* node = Node("n");
    std::vector<std::string> names;
    for (DezProperty p = node->GetFirstProperty(); p.IsValid(); p = node->GetNextProperty(p))
        names.push_back(p.GetNameAsCStr());
    // Fatal because the fixed indices below are valid only for a full list. The sampled positions
    // pin the table order, so inserting a property in the middle shifts them and fails here.
    ASSERT_EQ(names.size(), 71u);
    EXPECT_EQ(names.front(), "QuaternionInterpolate");
    EXPECT_EQ(names[14], "RotationOrder");
    EXPECT_EQ(names[59], "LookAtProperty");
    EXPECT_EQ(names[65], "LODBox");
    EXPECT_EQ(names[66], "Lcl Translation");
    EXPECT_EQ(names.back(), "Visibility Inheritance");

    EXPECT_EQ(D3(node->LclScaling), DezDouble3(1, 1, 1));
    EXPECT_EQ(D3(node->ScalingMax), DezDouble3(1, 1, 1));
    EXPECT_EQ(D3(node->GeometricScaling), DezDouble3(1, 1, 1));
    // The scaling minimum starts at 0 while the maximum starts at 1, unlike the other scaling
    // defaults checked here, which are 1.
    EXPECT_EQ(D3(node->ScalingMin), DezDouble3(0, 0, 0));
    EXPECT_EQ(node->AxisLen.Get(), 10.0);
    EXPECT_TRUE(node->Show.Get());
    EXPECT_TRUE(node->NegativePercentShapeSupport.Get());
    EXPECT_EQ(node->DefaultAttributeIndex.Get(), -1);
    EXPECT_EQ(node->Visibility.Get(), 1.0);
    EXPECT_TRUE(node->VisibilityInheritance.Get());
    EXPECT_EQ(node->InheritType.Get(), DezTransform::eInheritRrSs);

    for (DezProperty p = node->GetFirstProperty(); p.IsValid(); p = node->GetNextProperty(p))
    {
        const std::string name = p.GetNameAsCStr();
        // These four names are the complete set of animatable node properties. Making another
        // property animatable needs a change here too.
        const bool animatable = name == "Lcl Translation" || name == "Lcl Rotation" ||
                                name == "Lcl Scaling" || name == "Visibility";
        EXPECT_EQ(p.GetFlag(DezPropertyFlags::eAnimatable), animatable) << name;
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic)) << name;
    }
    EXPECT_EQ(node->LclTranslation.GetPropertyDataType(), DezLocalTranslationDT);
    EXPECT_EQ(node->Visibility.GetPropertyDataType(), DezVisibilityDT);
    EXPECT_EQ(node->LookAtProperty.GetType(), eDezReference);
}

TEST_F(NodeTest, EnumItemsArePresentOnceEvenForLaterNodes)
{
    Node("first");
    // The items belong to the class, so the second node is the interesting one: items added again
    // for it would show as ten interpolation modes instead of five.
    DezNode* node = Node("second");
    struct Case
    {
        DezProperty property;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {node->QuaternionInterpolate, {"OFF", "Classic", "Auto", "Slerp", "Squad"}},
        {node->RotationOrder,
         {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ", "Euler ZXY", "Euler ZYX", "Spheric XYZ"}},
        {node->InheritType, {"RrSs", "RSrs", "Rrs"}},
    };
    for (const Case& c : cases)
    {
        // Fatal because the loop below indexes the expected items by the property's own count.
        ASSERT_EQ(c.property.GetEnumCount(), static_cast<int>(c.items.size())) << c.property.GetNameAsCStr();
        for (int i = 0; i < c.property.GetEnumCount(); ++i)
            EXPECT_EQ(c.property.GetEnumValue(i), c.items[i]);
    }
    node->RotationOrder.Set(DezEuler::eOrderZYX);
    EXPECT_EQ(node->RotationOrder.Get(), DezEuler::eOrderZYX);
}

TEST_F(NodeTest, ConstructPropertiesAgainKeepsValues)
{
    DezNode* node = Node("n");
    node->AxisLen.Set(3.0);
    node->LclTranslation.Set(DezDouble3(1, 2, 3));
    // The hook is protected: reach it through a member pointer named in a subclass.
    struct Reconstruct : DezNode
    {
        // The member is inherited, so its pointer has the type of a DezNode member and can be
        // called on a plain node. No Reconstruct object is ever made; the struct serves to get
        // past the access check.
        static auto Hook() { return &Reconstruct::ConstructProperties; }
    };
    (node->*Reconstruct::Hook())(false);
    EXPECT_EQ(node->AxisLen.Get(), 3.0);
    EXPECT_EQ(D3(node->LclTranslation), DezDouble3(1, 2, 3));
    // Still seven rotation orders: running the construction twice must neither reset values nor
    // append the enum items a second time.
    EXPECT_EQ(node->RotationOrder.GetEnumCount(), 7);
}

TEST_F(NodeTest, NewNodeState)
{
    DezNode* node = Node("n");
    EXPECT_EQ(node->GetShadingMode(), DezNode::eLightShading);
    EXPECT_TRUE(node->GetVisibility());
    // A node without an attribute names itself Null, and its type flags hold that one entry.
    EXPECT_STREQ(node->GetTypeName(), "Null");
    DezStringList flags = node->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Null");
    EXPECT_EQ(node->GetTarget(), nullptr);
    EXPECT_EQ(node->GetTargetUp(), nullptr);
    EXPECT_EQ(node->GetPostTargetRotation(), DezVector4(0, 0, 0, 0));
    EXPECT_EQ(node->GetTargetUpVector()[3], 0.0);
    EXPECT_EQ(node->mCullingType, DezNode::eCullingOff);
    EXPECT_FALSE(node->mCorrectInheritType);
    // Neither pivot set is allocated for a new node. Reads are served by a shared default until a
    // set is marked as no longer default.
    EXPECT_EQ(node->mPivots.mPivots[0], nullptr);
    EXPECT_EQ(node->mPivots.mPivots[1], nullptr);
    EXPECT_TRUE(node->mPivots.mIsDefault[0] && node->mPivots.mIsDefault[1]);
    EXPECT_EQ(node->mChildNames.GetCount(), 0);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(DezNode::ClassId.GetDezFileTypeName(), std::string("Model"));
}

TEST_F(NodeTest, VisibilityReadsNonZeroAsVisible)
{
    DezNode* node = Node("n");
    node->SetVisibility(false);
    EXPECT_EQ(node->Visibility.Get(), 0.0);
    EXPECT_FALSE(node->GetVisibility());
    // Visibility is stored as a double and compared with zero. -1 and NaN are here because a test
    // for greater than zero would call both invisible, while NaN differs from zero and so reads as
    // visible.
    const double values[] = {0.5, -1.0, std::numeric_limits<double>::quiet_NaN()};
    for (double v : values)
    {
        node->Visibility.Set(v);
        EXPECT_TRUE(node->GetVisibility()) << v;
    }
    node->SetShadingMode(DezNode::eWireFrame);
    EXPECT_EQ(node->GetShadingMode(), DezNode::eWireFrame);
}

TEST_F(NodeTest, AddChildMovesAndKeepsOneParent)
{
    DezNode* a = Node("a");
    DezNode* b = Node("b");
    DezNode* x = Node("x");
    DezNode* y = Node("y");
    // Null is refused with false, and the children list stays empty for the checks that follow.
    EXPECT_FALSE(a->AddChild(nullptr));
    ASSERT_TRUE(a->AddChild(x));
    ASSERT_TRUE(a->AddChild(y));
    EXPECT_EQ(Names(a), (std::vector<std::string>{"x", "y"}));
    // Adding an existing child again moves it to the end.
    ASSERT_TRUE(a->AddChild(x));
    EXPECT_EQ(Names(a), (std::vector<std::string>{"y", "x"}));
    // Adding to another parent leaves it only there.
    ASSERT_TRUE(b->AddChild(x));
    EXPECT_EQ(Names(a), (std::vector<std::string>{"y"}));
    EXPECT_EQ(x->GetParent(), b);
    // One child is left, so index 1 is the first past the end. Both it and -1 give null.
    EXPECT_EQ(a->GetChild(1), nullptr);
    EXPECT_EQ(a->GetChild(-1), nullptr);
    // Removing a node that is not a child changes nothing and returns the node.
    EXPECT_EQ(a->RemoveChild(x), x);
    // x is still under b, so the call on the wrong parent did not detach it.
    EXPECT_EQ(x->GetParent(), b);
    EXPECT_EQ(a->RemoveChild(nullptr), nullptr);
    EXPECT_EQ(b->RemoveChild(x), x);
    EXPECT_EQ(x->GetParent(), nullptr);
}

TEST_F(NodeTest, AddChildRefusesCycles)
{
    DezNode* a = Node("a");
    DezNode* b = Node("b");
    DezNode* c = Node("c");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    // Covers the three ways to close a loop: a node under itself, under its grandchild and under
    // its child.
    EXPECT_FALSE(a->AddChild(a));
    EXPECT_FALSE(c->AddChild(a));
    EXPECT_FALSE(c->AddChild(b));
    EXPECT_EQ(a->GetParent(), nullptr);
    // A refused call must leave the tree as it was. Had the last one detached b before noticing
    // the cycle, b would have lost its parent and the count below would not be 2.
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(a->GetChildCount(true), 2);
}

TEST_F(NodeTest, RecursiveCountAndSearchOrder)
{
    DezNode* root = Node("root");
    DezNode* c1 = Node("c1");
    DezNode* c2 = Node("c2");
    DezNode* c3 = Node("c3");
    root->AddChild(c1);
    c1->AddChild(c2);
    c2->AddChild(c3);
    EXPECT_EQ(root->GetChildCount(false), 1);
    EXPECT_EQ(root->GetChildCount(true), 3);

    // "twin" exists as a grandchild under the first child and as a later child.
    DezNode* top = Node("top");
    DezNode* first = Node("first");
    DezNode* deep = Node("twin");
    DezNode* later = Node("twin");
    top->AddChild(first);
    first->AddChild(deep);
    top->AddChild(later);
    // The recursive search goes depth first: it finishes the subtree of the first child before it
    // looks at the next sibling, so the deeper twin is found first.
    EXPECT_EQ(top->FindChild("twin", true, false), deep);
    EXPECT_EQ(top->FindChild("twin", false, false), later);
    // The starting node itself is not part of the search, even when its name matches.
    EXPECT_EQ(top->FindChild("top", true, false), nullptr);
    EXPECT_EQ(top->FindChild("TWIN", true, false), nullptr);
    EXPECT_EQ(top->FindChild(nullptr, true, false), nullptr);

    // The last argument selects the name to compare. After the rename, the initial name is found
    // with true and the current name with false.
    first->SetName("renamed");
    EXPECT_EQ(top->FindChild("first", true, false), nullptr);
    EXPECT_EQ(top->FindChild("first", true, true), first);
    EXPECT_EQ(top->FindChild("renamed", true, false), first);
}

TEST_F(NodeTest, DeepChainWalksWithoutRecursion)
{
    DezNode* root = Node("root");
    DezNode* parent = root;
    // Deep enough that a walk using one stack frame per level would be at risk of exhausting the
    // stack.
    const int depth = 20000;
    for (int i = 0; i < depth; ++i)
    {
        // Only the last node is called leaf, so finding it forces the search through the whole
        // chain.
        DezNode* child = Node(i == depth - 1 ? "leaf" : "link");
        parent->AddChild(child);
        parent = child;
    }
    EXPECT_EQ(root->GetChildCount(true), depth);
    // After the loop, parent points at the last node made, which is the leaf.
    EXPECT_EQ(root->FindChild("leaf", true, false), parent);
}

TEST_F(NodeTest, RecursiveDestroyTakesDeepChainsAndKeepsItsOrder)
{
    // Taken before the first node exists. Both destructions below must bring the manager back to
    // this number, so a leaked node or attribute shows up as a difference.
    const int objects = mManager->GetObjectCount();
    DezNode* root = Node("root");
    DezNode* parent = root;
    for (int i = 0; i < 100000; ++i)
    {
        DezNode* child = Node("link");
        parent->AddChild(child);
        parent = child;
    }
    // The chain is five times as deep as in the walking test. Destruction has to get through it
    // without recursion per level.
    root->Destroy(true);
    EXPECT_EQ(mManager->GetObjectCount(), objects);

    // A null carried by a parent and its child: the child goes first (it was connected
    // first), so when the parent's turn comes the null is carried by it alone and goes too.
    DezNode* top = Node("top");
    DezNode* child = Node("child");
    DezNull* shared = DezNull::Create(mManager, "shared");
    // The order of these connections matters: the child is connected before the null, and
    // destruction follows that order.
    top->AddChild(child);
    top->AddNodeAttribute(shared);
    child->AddNodeAttribute(shared);
    top->Destroy(true);
    EXPECT_EQ(mManager->GetObjectCount(), objects);
}

TEST_F(NodeTest, TargetsConnectAndClear)
{
    DezNode* node = Node("n");
    DezNode* target = Node("t");
    DezNode* up = Node("u");
    node->SetTarget(target);
    node->SetTargetUp(up);
    EXPECT_EQ(node->GetTarget(), target);
    EXPECT_EQ(node->GetTargetUp(), up);
    EXPECT_EQ(node->LookAtProperty.GetSrcObjectCount(), 1);
    // A new target replaces the old one instead of joining it, so the property still has one
    // source.
    node->SetTarget(up);
    EXPECT_EQ(node->GetTarget(), up);
    EXPECT_EQ(node->LookAtProperty.GetSrcObjectCount(), 1);
    node->SetTarget(nullptr);
    EXPECT_EQ(node->GetTarget(), nullptr);
    EXPECT_EQ(node->LookAtProperty.GetSrcObjectCount(), 0);
    // A non-node source is not a target.
    DezNull* null = DezNull::Create(mManager, "null");
    // Connects past SetTarget, which takes nodes. The property was emptied just before, so the
    // null is its single source, and GetTarget has to check the type instead of casting blindly.
    node->LookAtProperty.ConnectSrcObject(null);
    EXPECT_EQ(node->GetTarget(), nullptr);
    node->SetPostTargetRotation(DezVector4(1, 2, 3, 4));
    node->SetTargetUpVector(DezVector4(0, 1, 0, 0));
    EXPECT_EQ(node->GetPostTargetRotation()[3], 4.0);
    EXPECT_EQ(node->GetTargetUpVector(), DezVector4(0, 1, 0, 0));
}

TEST_F(NodeTest, TypeNameFollowsTheDefaultAttribute)
{
    DezNode* node = Node("n");
    DezNull* null = DezNull::Create(mManager, "null");
    // A plain connection attaches the attribute without making it the default. The index set next
    // does that.
    ASSERT_TRUE(node->ConnectSrcObject(null));
    node->DefaultAttributeIndex.Set(0);
    EXPECT_STREQ(node->GetTypeName(), "Null");
    DezStringList flags = node->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Null");
    // An index that designates no attribute means no default attribute.
    node->DefaultAttributeIndex.Set(5);
    // Out of range gives the same name as a node without attributes, so a bad index is not an
    // error.
    EXPECT_STREQ(node->GetTypeName(), "Null");
}

TEST_F(NodeTest, CopyTakesValuesButNoRelations)
{
    DezNode* source = Node("source");
    DezNode* child = Node("child");
    DezNull* attribute = DezNull::Create(mManager, "null");
    source->AddChild(child);
    source->ConnectSrcObject(attribute);
    source->DefaultAttributeIndex.Set(0);
    source->LclTranslation.Set(DezDouble3(1, 2, 3));
    source->Visibility.Set(0.0);
    source->SetShadingMode(DezNode::eFlatShading);
    source->mCullingType = DezNode::eCullingOnCW;
    // Set on the source to show that it is not carried over, unlike the culling type beside it.
    source->mCorrectInheritType = true;
    source->SetPostTargetRotation(DezVector4(4, 5, 6, 0));
    source->GetTransform().SetInheritType(DezTransform::eInheritRrs);

    DezNode* copy = Node("copy");
    copy->Copy(*source);
    // The name is copied as well, so the copy no longer bears the name it was created with.
    EXPECT_STREQ(copy->GetName(), "source");
    EXPECT_EQ(D3(copy->LclTranslation), DezDouble3(1, 2, 3));
    EXPECT_FALSE(copy->GetVisibility());
    EXPECT_EQ(copy->GetShadingMode(), DezNode::eFlatShading);
    EXPECT_EQ(copy->mCullingType, DezNode::eCullingOnCW);
    EXPECT_FALSE(copy->mCorrectInheritType);
    EXPECT_EQ(copy->GetPostTargetRotation(), DezVector4(4, 5, 6, 0));
    EXPECT_EQ(copy->GetTransform().GetInheritType(), DezTransform::eInheritRrs);
    EXPECT_EQ(copy->GetChildCount(false), 0);
    // Counts every kind of source: neither the child nor the attribute is connected to the copy.
    EXPECT_EQ(copy->GetSrcObjectCount(), 0);

    // Another class is not copied.
    DezNull* other = DezNull::Create(mManager, "other");
    DezNode* untouched = Node("untouched");
    // The name is the witness here: copying between classes would have changed it to other.
    untouched->Copy(*other);
    EXPECT_STREQ(untouched->GetName(), "untouched");
}

TEST_F(NodeTest, CopyStoresPivotValuesByTheLazyRule)
{
    DezNode* source = Node("source");
    // Give the source's destination set a real rotation offset and a default
    // geometric scaling with an unusual w.
    source->mPivots.mIsDefault[DezNode::eDestinationPivot] = false;
    DezNode::Pivot* dst = source->mPivots.Get(DezNode::eDestinationPivot);
    dst->mRotationOffset = DezNew<DezVector4>(1.0, 2.0, 3.0, 1.0);
    dst->mQuaternionInterpolate = eQuatInterpSlerp;

    DezNode* copy = Node("copy");
    copy->Copy(*source);
    // Only the set that held non-default values is allocated.
    EXPECT_EQ(copy->mPivots.mPivots[DezNode::eSourcePivot], nullptr);
    EXPECT_TRUE(copy->mPivots.mIsDefault[DezNode::eSourcePivot]);
    DezNode::Pivot* copied = copy->mPivots.mPivots[DezNode::eDestinationPivot];
    // Fatal, since the following lines read through the pointer.
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->mRotationOffset, nullptr);
    EXPECT_EQ(*copied->mRotationOffset, DezVector4(1, 2, 3, 1));
    EXPECT_EQ(copied->mQuaternionInterpolate, eQuatInterpSlerp);
    // Once the set stores, later defaults are stored too (they read their own value).
    ASSERT_NE(copied->mRotationPivot, nullptr);
    EXPECT_EQ((*copied->mRotationPivot)[3], 1.0);
    ASSERT_NE(copied->mGeometricScaling, nullptr);
    EXPECT_EQ(*copied->mGeometricScaling, DezVector4(1, 1, 1, 1));
}

TEST_F(NodeTest, PivotsGetAndReset)
{
    DezNode* node = Node("n");
    // Compares addresses: a default set is the shared object itself, not an equal copy, and asking
    // for it allocates nothing.
    EXPECT_EQ(node->mPivots.Get(DezNode::eSourcePivot), &DezNode::Pivots::smDefaultPivot);
    EXPECT_EQ(node->mPivots.mPivots[DezNode::eSourcePivot], nullptr);
    node->mPivots.mIsDefault[DezNode::eSourcePivot] = false;
    // The state is set before Get, because Get creates the pivot and hands it the state recorded
    // here, which is read back below.
    node->mPivots.mPivotState[DezNode::eSourcePivot] = DezNode::ePivotActive;
    DezNode::Pivot* pivot = node->mPivots.Get(DezNode::eSourcePivot);
    ASSERT_NE(pivot, &DezNode::Pivots::smDefaultPivot);
    EXPECT_EQ(pivot->mPivotState, DezNode::ePivotActive);
    pivot->mPreRotation = DezNew<DezVector4>(0.0, 90.0, 0.0, 1.0);
    pivot->mRotationOrder = DezEuler::eOrderZYX;
    node->Reset();
    // The allocated pivot survives the reset with its contents cleared, so pointers to it remain
    // valid. From here on the set counts as default again.
    EXPECT_EQ(node->mPivots.mPivots[DezNode::eSourcePivot], pivot) << "cleared, not freed";
    EXPECT_EQ(pivot->mPreRotation, nullptr);
    EXPECT_EQ(pivot->mRotationOrder, DezEuler::eOrderXYZ);
    EXPECT_TRUE(node->mPivots.mIsDefault[DezNode::eSourcePivot]);
    EXPECT_EQ(node->mPivots.mPivotState[DezNode::eSourcePivot], DezNode::ePivotReference);
    EXPECT_EQ(DezNode::Pivot::sZeroVector, DezVector4(0, 0, 0, 1));
    EXPECT_EQ(DezNode::Pivot::sZeroVector[3], 1.0);
    EXPECT_EQ(DezNode::Pivot::sOneVector[3], 1.0);
}

TEST_F(NodeTest, DeepCloneCarriesTargetsAndAttributes)
{
    DezNode* node = Node("n");
    DezNode* target = Node("target");
    DezNode* child = Node("child");
    DezNull* first = DezNull::Create(mManager, "first");
    DezNull* second = DezNull::Create(mManager, "second");
    second->Size.Set(7.0);
    node->AddChild(child);
    node->SetTarget(target);
    node->ConnectSrcObject(first);
    node->ConnectSrcObject(second);
    // Index 1 makes the second attribute the default. The clone has to keep the order of the
    // attributes, or the same index would point at the wrong one.
    node->DefaultAttributeIndex.Set(1);
    node->LclRotation.Set(DezDouble3(0, 45, 0));

    DezNode* clone = node->DeepCloneWithNodeAttributes();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, node);
    EXPECT_EQ(D3(clone->LclRotation), DezDouble3(0, 45, 0));
    // The clone takes neither the children nor the place in the hierarchy.
    EXPECT_EQ(clone->GetChildCount(false), 0);
    EXPECT_EQ(clone->GetParent(), nullptr);
    DezNode* clonedTarget = clone->GetTarget();
    ASSERT_NE(clonedTarget, nullptr);
    // The target is cloned too, so the two nodes aim at different objects with the same name.
    EXPECT_NE(clonedTarget, target);
    EXPECT_STREQ(clonedTarget->GetName(), "target");
    EXPECT_EQ(clone->GetTargetUp(), nullptr);

    const DezCriteria attributes = DezCriteria::ObjectType(DezNodeAttribute::ClassId);
    ASSERT_EQ(clone->GetSrcObjectCount(attributes), 2);
    EXPECT_EQ(clone->DefaultAttributeIndex.Get(), 1);
    auto* defaultClone = static_cast<DezNull*>(clone->GetSrcObject(attributes, 1));
    EXPECT_NE(defaultClone, second);
    EXPECT_STREQ(defaultClone->GetName(), "second");
    EXPECT_EQ(defaultClone->Size.Get(), 7.0);
    // The cloned attribute belongs to the clone alone. A second node here would mean it is still
    // tied to the original.
    EXPECT_EQ(defaultClone->GetNodeCount(), 1);
    EXPECT_EQ(defaultClone->GetNode(0), clone);
}

namespace nodetest
{
// Global because the releaser lambda captures nothing and needs somewhere to write. Since it
// outlives a test, it must be cleared before use.
std::vector<std::string> gHookLog;

// Turns seconds into the library's time type, so keys and expected spans come from the same
// conversion and compare exactly.
DezTime Sec(double seconds)
{
    DezTime time;
    time.SetSecondDouble(seconds);
    return time;
}

// Keys at the times on the property's channel in the layer (curve node and curve made on demand).
void Keyed(DezProperty& property, DezAnimLayer* layer, const char* channel,
           std::initializer_list<double> seconds)
{
    DezAnimCurve* curve = property.GetCurve(layer, channel, true);
    // A fatal check leaves this helper but not the calling test, which goes on and fails on the
    // missing keys.
    ASSERT_NE(curve, nullptr);
    for (double s : seconds)
        curve->KeyAdd(Sec(s));
}
} // namespace nodetest

TEST_F(NodeTest, DestructionReleasesCharacterLinksAndLeavesPoses)
{
    gHookLog.clear();
    // The releaser is set for the class, not for one node, so it stays in force beyond this test
    // unless it is taken out again at the end.
    DezNode::SetCharacterLinkReleaser(
        [](DezNode& node, const DezNode::LinkToCharacter& link)
        {
            gHookLog.push_back(std::string("link:") + node.GetName() + ":" + std::to_string(link.mKind) +
                               ":" + std::to_string(link.mId));
        });
    DezScene* scene = DezScene::Create(mManager, "scene");
    DezPose* pose = DezPose::Create(scene, "pose");
    DezNode* node = DezNode::Create(scene, "n");
    DezNode* kept = DezNode::Create(scene, "kept");
    ASSERT_EQ(pose->Add(node, DezMatrix()), 0);
    ASSERT_EQ(pose->Add(kept, DezMatrix()), 1);
    // The kind and the id end up in the log text: kind 0 with id 5 gives link:n:0:5, and the
    // second link gives link:n:2:2.
    node->AddCharacterLink(nullptr, DezNode::eCharacterNodeLink, 5, 0);
    node->AddCharacterLink(nullptr, DezNode::eControlSetEffectorLink, 2, 0);
    node->AddChildName("kid");
    node->Destroy();
    // The links are released in the order they were added, and at a time when the node's name can
    // still be read.
    EXPECT_EQ(gHookLog, (std::vector<std::string>{"link:n:0:5", "link:n:2:2"}));
    // The pose drops the entry of the destroyed node, so the kept node moves from index 1 to 0.
    ASSERT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->GetNode(0), kept);
    // Later tests destroy nodes as well and must not write to this log.
    DezNode::SetCharacterLinkReleaser(nullptr);
}

TEST_F(NodeTest, SetInASceneFlushesTheEvaluator)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    DezNode* member = DezNode::Create(scene, "member");
    scene->GetRootNode()->AddChild(member);
    DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
    ASSERT_NE(evaluator, nullptr);
    // This first read is needed: it lets the evaluator compute and keep a result. Without it, the
    // read after Set would be a first evaluation and would prove nothing about flushing.
    EXPECT_EQ(evaluator->GetNodeGlobalTransform(member).GetT()[0], 0.0);
    member->LclTranslation.Set(DezDouble3(7.0, 0.0, 0.0));
    EXPECT_EQ(evaluator->GetNodeGlobalTransform(member).GetT()[0], 7.0);
}

TEST_F(NodeTest, AnimationIntervalOfASubtree)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    DezNode* root = DezNode::Create(scene, "root");
    DezNode* child = DezNode::Create(scene, "child");
    root->AddChild(child);

    DezTimeSpan span;
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    // An empty span is inside out: it starts at the largest time and stops at its negative.
    // Widening it by a first key therefore gives exactly that key as start and stop, with no
    // special case.
    const DezTimeSpan empty(DezTime(kLargest), DezTime(-kLargest));
    EXPECT_FALSE(root->GetAnimationInterval(span)); // no stack
    EXPECT_EQ(span, empty);
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(stack, "layer");
    DezAnimLayer* other = DezAnimLayer::Create(stack, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(root->GetAnimationInterval(span)); // no curves
    // A failed query overwrites the span with the empty one, so callers do not keep a previous
    // result.
    EXPECT_EQ(span, empty);

    Keyed(root->LclTranslation, layer, "X", {1.0, 4.0});
    ASSERT_TRUE(root->GetAnimationInterval(span));
    EXPECT_EQ(span, DezTimeSpan(Sec(1.0), Sec(4.0)));

    Keyed(child->LclRotation, layer, "Y", {0.5, 2.0});
    Keyed(child->LclScaling, other, "Z", {-3.0, 9.0});
    ASSERT_TRUE(root->GetAnimationInterval(span));
    // Without a stack and layer index, the first layer counts. Root has 1 to 4 and the child 0.5
    // to 2, which gives 0.5 to 4. The keys at -3 and 9 are in the other layer and stay out.
    EXPECT_EQ(span, DezTimeSpan(Sec(0.5), Sec(4.0)));
    // Layer index 1 holds keys for the child alone, so the span comes entirely from below the
    // root.
    ASSERT_TRUE(root->GetAnimationInterval(span, stack, 1));
    EXPECT_EQ(span, DezTimeSpan(Sec(-3.0), Sec(9.0)));
    // The recursive call does not clear its span first. It enters with -3 to 9, and the child's
    // keys at 0.5 and 2 lie inside.
    ASSERT_TRUE(child->GetAnimationIntervalRecursive(span, layer));
    EXPECT_EQ(span, DezTimeSpan(Sec(-3.0), Sec(9.0))); // widened, never narrowed
    // The stack has two layers, so index 2 designates none. The query fails and resets the span.
    EXPECT_FALSE(root->GetAnimationInterval(span, stack, 2));
    EXPECT_EQ(span, empty);
}

namespace nodetest
{

// Every property a node declares, as a pointer into the node.
std::vector<const DezProperty*> Declared(const DezNode* n)
{
    // A hand-kept list in the order the properties are created. A property added to the node must
    // be added here as well, otherwise Described does not compare it.
    return {&n->QuaternionInterpolate, &n->RotationOffset, &n->RotationPivot, &n->ScalingOffset, &n->ScalingPivot,
            &n->TranslationActive, &n->TranslationMin, &n->TranslationMax, &n->TranslationMinX,
            &n->TranslationMinY, &n->TranslationMinZ, &n->TranslationMaxX, &n->TranslationMaxY,
            &n->TranslationMaxZ, &n->RotationOrder, &n->RotationSpaceForLimitOnly, &n->RotationStiffnessX,
            &n->RotationStiffnessY, &n->RotationStiffnessZ, &n->AxisLen, &n->PreRotation, &n->PostRotation,
            &n->RotationActive, &n->RotationMin, &n->RotationMax, &n->RotationMinX, &n->RotationMinY,
            &n->RotationMinZ, &n->RotationMaxX, &n->RotationMaxY, &n->RotationMaxZ, &n->InheritType,
            &n->ScalingActive, &n->ScalingMin, &n->ScalingMax, &n->ScalingMinX, &n->ScalingMinY, &n->ScalingMinZ,
            &n->ScalingMaxX, &n->ScalingMaxY, &n->ScalingMaxZ, &n->GeometricTranslation, &n->GeometricRotation,
            &n->GeometricScaling, &n->MinDampRangeX, &n->MinDampRangeY, &n->MinDampRangeZ, &n->MaxDampRangeX,
            &n->MaxDampRangeY, &n->MaxDampRangeZ, &n->MinDampStrengthX, &n->MinDampStrengthY,
            &n->MinDampStrengthZ, &n->MaxDampStrengthX, &n->MaxDampStrengthY, &n->MaxDampStrengthZ,
            &n->PreferedAngleX, &n->PreferedAngleY, &n->PreferedAngleZ, &n->LookAtProperty,
            &n->UpVectorProperty, &n->Show, &n->NegativePercentShapeSupport, &n->DefaultAttributeIndex,
            &n->Freeze, &n->LODBox, &n->LclTranslation, &n->LclRotation, &n->LclScaling, &n->Visibility,
            &n->VisibilityInheritance};
}

// Each declared property of a node: id, name, flags, enum items, whether it is the
// node's own entry, and that it lives on the node's own page.
std::vector<std::string> Described(const DezNode* n)
{
    // Turns each property into one line of text, so two nodes can be compared as lists and a
    // mismatch prints readable. Ids are part of the line, which makes the comparison sensitive to
    // the order of declaration too.
    std::vector<std::string> out;
    const DezPropertyHandle root = n->GetPropertyOwnerRoot();
    for (const DezProperty* p : Declared(n))
    {
        // The page can be null, and the expressions below guard against that: the flags then read
        // 0 and the entry counts as inherited.
        const DezPropertyHandle& h = p->GetHandle();
        std::string line = std::to_string(h.GetId()) + " " + p->GetNameAsCStr() + " " +
                           std::to_string(h.GetPage() ? h.GetPage()->GetFlags(h.GetId()) : 0) +
                           (h.GetPage() == root.GetPage() ? " own page" : " other page") +
                           (h.GetPage() && h.GetPage()->GetLocalEntry(h.GetId()) ? " local" : " inherited");
        for (int i = 0; i < p->GetEnumCount(); ++i)
            line += std::string(" ") + p->GetEnumValue(i);
        out.push_back(line);
    }
    return out;
}

// The first node a thread constructs finds its properties by name; later ones take
// the ids found then. Both hold the same properties, ids, flags and defaults.
TEST_F(NodeTest, LaterNodesDeclareWhatTheFirstFoundByName)
{
    DezNode* warm = Node("warm"); // the class page exists from here on
    DezNode* general = nullptr;
    // Joined at once, so the two threads do not use the manager at the same time.
    std::thread([&] { general = Node("general"); }).join(); // a fresh thread: no plan yet
    ASSERT_NE(general, nullptr);
    const std::vector<std::string> expected = Described(general);
    ASSERT_EQ(expected.size(), 71u);
    // The wanted state is a handle on the node's own page with no entry stored there, which means
    // the value is read from the class. A local entry would show as local and fail.
    for (const std::string& line : expected)
        EXPECT_NE(line.find(" own page inherited"), std::string::npos) << line;
    for (const char* name : {"a", "b", "c"})
    {
        DezNode* node = Node(name);
        // These nodes are made on the test's thread, where warm was made before, so they take the
        // known ids. Their text must equal that of the node which searched by name.
        EXPECT_EQ(Described(node), expected);
        // No entries at all on the page: creating a node must not copy properties out of the
        // class. The default values read below therefore come through inheritance.
        EXPECT_EQ(node->GetPropertyOwnerRoot().GetPage()->GetEntryCount(), 0);
        EXPECT_EQ(D3(node->LclScaling), DezDouble3(1, 1, 1));
        EXPECT_EQ(node->AxisLen.Get(), 10.0);
        EXPECT_EQ(node->DefaultAttributeIndex.Get(), -1);
        EXPECT_EQ(node->InheritType.Get(), DezTransform::eInheritRrSs);
        EXPECT_TRUE(node->Show.Get());
        EXPECT_EQ(node->LookAtProperty.Get(), nullptr);
    }
    // Checked last, so it also shows that making the later nodes did not disturb an existing one.
    EXPECT_EQ(Described(warm), expected);
}

} // namespace nodetest
