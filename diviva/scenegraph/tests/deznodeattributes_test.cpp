// Node attributes and materials of a node: attaching, replacing, removing, the
// default attribute, typed getters, shared attributes and the material list.
#include <gtest/gtest.h>

#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"

using namespace diviva;

namespace
{

// The tests here fix the rules by which a node holds attributes and materials. Attributes form an
// ordered list with one default index, and the typed getters and the type name follow that
// default. Replacing the attribute clears the list, hands the old default back detached and
// destroys the others unless another node still carries them, while removing one only detaches it.
// The fixture makes a new manager for each test and offers short ways to create nodes and nulls,
// and to ask whether an object still exists.
struct NodeAttributesTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezNode* Node(const char* name = "node") { return DezNode::Create(mManager, name); }
    DezNull* Null(const char* name) { return DezNull::Create(mManager, name); }
    // Looks for the address in the manager's list and never dereferences the argument, so it may
    // be given a pointer to a destroyed object. Ask before creating anything else, because a new
    // object could be placed at the same address.
    bool Alive(const DezObject* object)
    {
        for (int i = 0; i < mManager->GetObjectCount(); ++i)
            if (mManager->GetObject(i) == object)
                return true;
        return false;
    }
    DezManager* mManager = nullptr;
};

} // namespace

TEST_F(NodeAttributesTest, NewNodeHasNoAttribute)
{
    DezNode* node = Node();
    EXPECT_EQ(node->GetNodeAttributeCount(), 0);
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    // The index is -1 while nothing was ever added, which differs from 0, the first attribute.
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), -1);
    EXPECT_EQ(node->GetNodeAttributeByIndex(0), nullptr);
    EXPECT_EQ(node->GetNodeAttributeByIndex(-1), nullptr);
}

TEST_F(NodeAttributesTest, AddKeepsTheFirstAsDefaultAndRefusesRepeats)
{
    DezNode* node = Node();
    DezNull* a = Null("a");
    DezNull* b = Null("b");
    EXPECT_TRUE(node->AddNodeAttribute(a));
    EXPECT_TRUE(node->AddNodeAttribute(b));
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    EXPECT_EQ(node->GetNodeAttribute(), a);
    EXPECT_EQ(node->GetNodeAttributeByIndex(1), b);
    // A repeat and a null are both refused with false, and the list stays at two entries.
    EXPECT_FALSE(node->AddNodeAttribute(a));
    EXPECT_FALSE(node->AddNodeAttribute(nullptr));
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
    EXPECT_EQ(a->GetNode(), node);
    // The refused repeat has not added a second connection, so the node is counted once.
    EXPECT_EQ(a->GetNodeCount(), 1);
}

TEST_F(NodeAttributesTest, SetNodeAttributeReplacesAndHandsBackTheDefault)
{
    DezNode* node = Node();
    DezNull* a = Null("a");
    DezNull* b = Null("b");
    DezNull* c = Null("c");
    node->AddNodeAttribute(a);
    node->AddNodeAttribute(b);

    // The node holds a and b with a as default. Setting c hands a back, alive but on no node,
    // destroys b, which no other node carries, and leaves c alone at index 0.
    EXPECT_EQ(node->SetNodeAttribute(c), a);
    EXPECT_TRUE(Alive(a));
    EXPECT_EQ(a->GetNodeCount(), 0);
    EXPECT_FALSE(Alive(b));
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_EQ(node->GetNodeAttribute(), c);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);

    // An attribute already attached only becomes the default.
    DezNull* x = Null("x");
    node->AddNodeAttribute(x);
    // Null is returned because nothing was detached: x already sits at index 1, so only the
    // default moves from 0 to 1 and c stays.
    EXPECT_EQ(node->SetNodeAttribute(x), nullptr);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 1);
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
    EXPECT_TRUE(Alive(c));
    // Having been handed back, a belongs to no node, so the test destroys it itself.
    a->Destroy();
}

TEST_F(NodeAttributesTest, SetNullAttributeLeavesANodeWithoutDefault)
{
    DezNode* node = Node();
    DezNull* a = Null("a");
    DezNull* b = Null("b");
    node->AddNodeAttribute(a);
    node->AddNodeAttribute(b);
    // Making b the default shows that the default is handed back, not simply the first attribute:
    // a is the one destroyed.
    ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(1));

    EXPECT_EQ(node->SetNodeAttribute(nullptr), b);
    EXPECT_FALSE(Alive(a));
    EXPECT_EQ(node->GetNodeAttributeCount(), 0);
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    // Like a new node: the next attribute added becomes the default.
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), -1);
    DezNull* c = Null("c");
    EXPECT_TRUE(node->AddNodeAttribute(c));
    EXPECT_EQ(node->GetNodeAttribute(), c);
    b->Destroy();
}

// From each starting state (how many attributes, which is the default), setting a
// new attribute, one already held or none: what is handed back, what stays, and the
// default the node ends with.
TEST_F(NodeAttributesTest, SetNodeAttributeFromEachStartingState)
{
    // Both markers are negative, so they cannot be confused with the held indices 0 and 1 in the
    // same field.
    constexpr int kNew = -1, kNone = -2;
    struct Case
    {
        int held;        // attributes held before
        int defaultAt;   // default set before (-1: left as added)
        int set;         // index of a held attribute, kNew or kNone
        int former;      // index handed back, or -1 for none
        int count;       // attributes after
        int defaultThen; // default after
    };
    // Two rows traced: {2, 1, kNew, 1, 1, 0} holds a and b with b as default, so setting a new one
    // returns b, drops a and leaves one attribute at index 0. {2, 0, 1, -1, 2, 1} sets b, which is
    // already held, so nothing is returned, both stay and the default becomes 1.
    const Case cases[] = {
        {0, -1, kNew, -1, 1, 0},  {0, -1, kNone, -1, 0, -1}, {1, -1, kNew, 0, 1, 0},
        {1, -1, 0, -1, 1, 0},     {1, -1, kNone, 0, 0, -1},  {2, 1, kNew, 1, 1, 0},
        {2, 0, 1, -1, 2, 1},      {2, 1, 0, -1, 2, 0},
    };
    for (const Case& c : cases)
    {
        // Names the row in failure messages, since all rows share the same checks.
        SCOPED_TRACE(::testing::Message() << "held " << c.held << " default " << c.defaultAt << " set "
                                          << c.set);
        DezNode* node = Node();
        DezNull* held[2] = {Null("a"), Null("b")};
        for (int i = 0; i < c.held; ++i)
            ASSERT_TRUE(node->AddNodeAttribute(held[i]));
        // With -1 the default stays as adding left it: -1 for an empty node, 0 once something was
        // added.
        if (c.defaultAt >= 0)
        {
            ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(c.defaultAt));
        }
        DezNull* fresh = Null("fresh");
        DezNull* given = c.set == kNew ? fresh : c.set == kNone ? nullptr : held[c.set];

        DezNodeAttribute* former = node->SetNodeAttribute(given);
        EXPECT_EQ(former, c.former < 0 ? nullptr : held[c.former]);
        EXPECT_EQ(node->GetNodeAttributeCount(), c.count);
        EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), c.defaultThen);
        EXPECT_EQ(node->GetNodeAttribute(), given);
        if (given)
        {
            EXPECT_EQ(given->GetNode(), node);
        }
        // The former default is detached by now, so destroying the node below would not take it
        // along.
        if (former)
            former->Destroy();
        // When fresh was not the one set, it hangs on no node and has to be destroyed separately;
        // otherwise it goes with the node.
        if (given != fresh)
            fresh->Destroy();
        node->Destroy();
    }
}

TEST_F(NodeAttributesTest, SharedAttributeOutlivesOneOfItsNodes)
{
    DezNode* first = Node("first");
    DezNode* second = Node("second");
    DezNull* shared = Null("shared");
    first->SetNodeAttribute(shared);
    second->SetNodeAttribute(shared);
    EXPECT_EQ(shared->GetNodeCount(), 2);

    // Replacing it on one node leaves it to the other.
    DezNull* extra = Null("extra");
    first->AddNodeAttribute(extra);
    first->SetDefaultNodeAttributeIndex(1);
    // The default is extra, at index 1, so it is handed back. The other entry, shared, is dropped
    // from this node but not destroyed, because the second node still carries it.
    EXPECT_EQ(first->SetNodeAttribute(Null("own")), extra);
    EXPECT_TRUE(Alive(shared));
    EXPECT_EQ(second->GetNodeAttribute(), shared);
    // Attached again so that two nodes carry it once more before one of them is destroyed.
    first->AddNodeAttribute(shared);

    // Destroying one node leaves it to the other; the last node takes it along.
    first->Destroy();
    ASSERT_TRUE(Alive(shared));
    EXPECT_EQ(shared->GetNodeCount(), 1);
    EXPECT_EQ(second->GetNodeAttribute(), shared);
    second->Destroy();
    EXPECT_FALSE(Alive(shared));
    // Handed back earlier and on no node since, so neither node took it along.
    extra->Destroy();
}

TEST_F(NodeAttributesTest, DefaultIndexIsCheckedAndReported)
{
    DezNode* node = Node();
    node->AddNodeAttribute(Null("a"));
    node->AddNodeAttribute(Null("b"));
    DezStatus status;
    // With two attributes these are just below the range, just past its end and well beyond it.
    // Each is refused and the default stays at 0.
    for (int index : {-1, 2, 7})
    {
        EXPECT_FALSE(node->SetDefaultNodeAttributeIndex(index, &status)) << index;
        EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange) << index;
        EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    }
    EXPECT_TRUE(node->SetDefaultNodeAttributeIndex(1, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    // A value written straight into the property that designates nothing.
    node->DefaultAttributeIndex.Set(5);
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
}

TEST_F(NodeAttributesTest, AttributeIndexReportsMissingAndNull)
{
    DezNode* node = Node();
    DezNull* a = Null("a");
    node->AddNodeAttribute(a);
    DezStatus status;
    EXPECT_EQ(node->GetNodeAttributeIndex(a, &status), 0);
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    // A null argument and an attribute that is not attached both give -1; only the status code
    // tells them apart.
    EXPECT_EQ(node->GetNodeAttributeIndex(nullptr, &status), -1);
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidParameter);
    EXPECT_EQ(node->GetNodeAttributeIndex(Null("b"), &status), -1);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Cannot find node attribute");
    EXPECT_EQ(node->RemoveNodeAttribute(Null("c")), nullptr);
}

TEST_F(NodeAttributesTest, RemovalMovesTheDefaultDown)
{
    struct Case
    {
        int count;
        int defaultIndex;
        int removed;
        int defaultAfter;
        // Counts in the array below, which is not shifted by the removal, whereas defaultAfter
        // counts in the node's shortened list.
        int attributeAfter; // index (before removal) of the default afterwards; -1 none
    };
    // In the row {3, 2, 0, 1, 2} the first of three goes, the other two move down one place, and
    // the default drops from 2 to 1 so that it still designates the same attribute.
    const Case cases[] = {
        {2, 0, 0, 0, 1},  // the default at index 0: the next one takes its place
        {2, 1, 1, 0, 0},  // the default removed: the one before becomes default
        {2, 0, 1, 0, 0},  // above the default: nothing moves
        {3, 2, 0, 1, 2},  // below the default: it follows its attribute
        {1, 0, 0, 0, -1}, // the only attribute: the property stays
    };
    for (const Case& c : cases)
    {
        DezNode* node = Node();
        DezNull* attributes[3] = {};
        for (int i = 0; i < c.count; ++i)
        {
            attributes[i] = Null("a");
            node->AddNodeAttribute(attributes[i]);
        }
        node->SetDefaultNodeAttributeIndex(c.defaultIndex);
        EXPECT_EQ(node->RemoveNodeAttributeByIndex(c.removed), attributes[c.removed]);
        // Removal only detaches: the attribute is returned alive, unlike the non-default ones that
        // SetNodeAttribute drops.
        EXPECT_TRUE(Alive(attributes[c.removed]));
        EXPECT_EQ(node->GetNodeAttributeCount(), c.count - 1);
        // Removing the only attribute leaves the index at 0, while setting a null attribute puts
        // it back to -1.
        EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), c.defaultAfter);
        EXPECT_EQ(node->GetNodeAttribute(), c.attributeAfter < 0 ? nullptr : attributes[c.attributeAfter]);
        // The old count lies past the end both before and after the removal, so nothing is found.
        EXPECT_EQ(node->RemoveNodeAttributeByIndex(c.count), nullptr);
    }
    DezNode* node = Node();
    DezNull* a = Null("a");
    node->AddNodeAttribute(a);
    EXPECT_EQ(node->RemoveNodeAttribute(a), a);
    EXPECT_EQ(node->RemoveNodeAttribute(a), nullptr);
}

TEST_F(NodeAttributesTest, TypedGettersLookAtTheDefaultAttribute)
{
    DezNode* node = Node();
    DezLight* light = DezLight::Create(mManager, "light");
    DezNull* null = Null("null");
    node->AddNodeAttribute(light);
    node->AddNodeAttribute(null);
    EXPECT_EQ(node->GetLight(), light);
    // The cast picks the const version of the getter, which must give the same answer.
    EXPECT_EQ(static_cast<const DezNode*>(node)->GetLight(), light);
    // A null is attached, but at index 1; the getters do not search the list beyond the default.
    EXPECT_EQ(node->GetNull(), nullptr);
    EXPECT_EQ(node->GetGeometry(), nullptr);
    EXPECT_EQ(node->GetMesh(), nullptr);
    EXPECT_EQ(node->GetCamera(), nullptr);
    EXPECT_EQ(node->GetSkeleton(), nullptr);
    EXPECT_STREQ(node->GetTypeName(), "Light");

    node->SetDefaultNodeAttributeIndex(1);
    EXPECT_EQ(node->GetNull(), null);
    EXPECT_EQ(node->GetLight(), nullptr);
    EXPECT_STREQ(node->GetTypeName(), "Null");

    DezNode* optical = Node("optical");
    DezOpticalReference* reference = DezOpticalReference::Create(mManager, "ref");
    optical->SetNodeAttribute(reference);
    EXPECT_EQ(optical->GetOpticalReference(), reference);
    EXPECT_EQ(optical->GetNull(), nullptr);
    // Without attributes every getter answers null.
    DezNode* bare = Node("bare");
    EXPECT_EQ(bare->GetLight(), nullptr);
    EXPECT_EQ(bare->GetLine(), nullptr);
    EXPECT_EQ(bare->GetLodGroup(), nullptr);
}

TEST_F(NodeAttributesTest, DeepCloneKeepsTheDefaultAttribute)
{
    DezNode* node = Node();
    node->AddNodeAttribute(Null("first"));
    node->AddNodeAttribute(DezLight::Create(mManager, "second"));
    // The light is at index 1, so the clone's GetLight finds it only if the default index was
    // carried over too.
    node->SetDefaultNodeAttributeIndex(1);
    DezNode* clone = node->DeepCloneWithNodeAttributes();
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetNodeAttributeCount(), 2);
    ASSERT_NE(clone->GetLight(), nullptr);
    EXPECT_STREQ(clone->GetLight()->GetName(), "second");
    // The clone has a light of its own rather than sharing the one of the original.
    EXPECT_NE(clone->GetLight(), node->GetLight());
}

TEST_F(NodeAttributesTest, MaterialsKeepTheirOrder)
{
    DezNode* node = Node();
    DezSurfacePhong* red = DezSurfacePhong::Create(mManager, "red");
    DezSurfaceLambert* blue = DezSurfaceLambert::Create(mManager, "blue");
    // Shares its name with the first material but is another object, so it is added at index 2
    // instead of being taken for a repeat.
    DezSurfacePhong* twin = DezSurfacePhong::Create(mManager, "red");
    EXPECT_EQ(node->AddMaterial(red), 0);
    EXPECT_EQ(node->AddMaterial(blue), 1);
    EXPECT_EQ(node->AddMaterial(twin), 2);
    // Materials are not attributes, and attributes are not materials.
    node->AddNodeAttribute(Null("null"));
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_EQ(node->GetMaterialCount(), 3);
    EXPECT_EQ(node->GetMaterial(1), blue);
    EXPECT_EQ(node->GetMaterial(3), nullptr);
    EXPECT_EQ(node->GetMaterial(-1), nullptr);
    // Two materials are called red; the search by name gives the first. It is also case sensitive,
    // so "Red" finds nothing.
    EXPECT_EQ(node->GetMaterialIndex("red"), 0);
    EXPECT_EQ(node->GetMaterialIndex("Red"), -1);
    EXPECT_EQ(node->GetMaterialIndex(nullptr), -1);
    // One already connected answers its first index and is not connected again.
    EXPECT_EQ(node->AddMaterial(blue), 1);
    EXPECT_EQ(node->AddMaterial(red), 0);
    EXPECT_EQ(node->GetMaterialCount(), 3);
    // Three materials and one attribute make four sources, so the repeated additions made no
    // further connection.
    EXPECT_EQ(node->GetSrcObjectCount(), 4);
    EXPECT_EQ(node->AddMaterial(nullptr), -1);
    EXPECT_EQ(node->GetMaterialCount(), 3);

    EXPECT_TRUE(node->RemoveMaterial(blue));
    EXPECT_FALSE(node->RemoveMaterial(blue));
    EXPECT_EQ(node->GetMaterialIndex("blue"), -1);
    // Clears red and its twin, which remained after blue was removed, and leaves the attribute
    // connected.
    node->RemoveAllMaterials();
    EXPECT_EQ(node->GetMaterialCount(), 0);
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
}
