// Selection sets and nodes, display layers and generic nodes.
#include "diviva/scenegraph/dezselectionset.h"

#include <gtest/gtest.h>

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezselectionnode.h"

using namespace diviva;

namespace selectiontest
{

// No scene is needed: the objects are created directly on the manager, which is destroyed after
// each test.
struct SelectionTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    static DezArray<int> Ints(std::initializer_list<int> values)
    {
        DezArray<int> a;
        for (int v : values)
            a.Add(v);
        return a;
    }
    // Compares the counts first, so the loop stays within both arrays. Order matters: {1, 2} and
    // {2, 1} are different.
    static bool Same(const DezArray<int>& a, const DezArray<int>& b)
    {
        if (a.GetCount() != b.GetCount())
            return false;
        for (int i = 0; i < a.GetCount(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    DezManager* mManager = nullptr;
};

TEST_F(SelectionTest, NodeSelectsOneObject)
{
    DezSelectionNode* node = DezSelectionNode::Create(mManager, "node");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetTypeName(), ""); // no sub-type
    EXPECT_FALSE(node->IsValid());
    EXPECT_EQ(node->GetSelectionObject(), nullptr);
    EXPECT_FALSE(node->mIsTheNodeInSet);
    ASSERT_EQ(node->mIndexArraysByType.GetCount(), 3);
    // The table holds the addresses of the node's own three arrays in the order vertex, edge,
    // polygon. Filling an array through the member or through the table is therefore the same
    // thing.
    EXPECT_EQ(node->mIndexArraysByType[0], &node->mVertexIndexArray);
    EXPECT_EQ(node->mIndexArraysByType[1], &node->mEdgeIndexArray);
    EXPECT_EQ(node->mIndexArraysByType[2], &node->mPolygonIndexArray);
    // Counts are not negative, so a sum of 0 means that all three are empty.
    EXPECT_EQ(node->mVertexIndexArray.GetCount() + node->mEdgeIndexArray.GetCount() +
                  node->mPolygonIndexArray.GetCount(),
              0);

    DezObject* a = DezObject::Create(mManager, "a");
    DezObject* b = DezObject::Create(mManager, "b");
    EXPECT_TRUE(node->SetSelectionObject(a));
    // The second call replaces a instead of adding b next to it, which is why the source count
    // stays 1.
    EXPECT_TRUE(node->SetSelectionObject(b));
    EXPECT_EQ(node->GetSrcObjectCount(), 1);
    EXPECT_EQ(node->GetSelectionObject(), b);
    EXPECT_TRUE(node->IsValid());
    // The false result does not mean that nothing happened: passing null still disconnects b, and
    // the count drops from 1 to 0.
    EXPECT_FALSE(node->SetSelectionObject(nullptr));
    EXPECT_EQ(node->GetSrcObjectCount(), 0);
    EXPECT_FALSE(node->IsValid());
}

TEST_F(SelectionTest, NodeLeavesItsSetWhenItsObjectDropsIt)
{
    // What matters is which side breaks the link. When the node changes its object it stays in its
    // set; when the object lets go of the node, the node leaves.
    DezSelectionSet* set = DezSelectionSet::Create(mManager, "set");
    DezSelectionSet* other = DezSelectionSet::Create(mManager, "other");
    DezObject* mesh = DezObject::Create(mManager, "mesh");
    DezSelectionNode* node = DezSelectionNode::Create(mManager, "node");
    node->SetSelectionObject(mesh);
    ASSERT_TRUE(set->AddMember(node));

    // Replacing the selected object from the node's side keeps it in the set.
    DezObject* spare = DezObject::Create(mManager, "spare");
    // This drops the link to mesh as well, but at the node's own request, so membership must
    // survive it.
    node->SetSelectionObject(spare);
    EXPECT_TRUE(set->IsMember(node));
    // Links mesh again, because the disconnect further down needs a connection to break.
    node->SetSelectionObject(mesh);

    // Leaving one set keeps the node in another.
    ASSERT_TRUE(other->AddMember(node));
    EXPECT_TRUE(other->RemoveMember(node));
    EXPECT_TRUE(set->IsMember(node));

    // The selected object drops the node: the node leaves its set.
    EXPECT_TRUE(mesh->DisconnectDstObject(node));
    EXPECT_FALSE(set->IsMember(node));

    // Destroying the selected object does the same.
    node->SetSelectionObject(spare);
    ASSERT_TRUE(set->AddMember(node));
    spare->Destroy();
    EXPECT_FALSE(set->IsMember(node));
    EXPECT_FALSE(node->IsValid());
}

// The node is never added to the set here, yet its indices are found: the lookup starts from the
// object passed in and goes to the selection node connected to it, not through the set's members.
TEST_F(SelectionTest, ComponentSelections)
{
    DezSelectionSet* set = DezSelectionSet::Create(mManager, "set");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->GetTypeName(), "SelectionSet");
    EXPECT_TRUE(set->SelectionSetAnnotation.Get().IsEmpty());

    DezObject* mesh = DezObject::Create(mManager, "mesh");
    DezObject* bare = DezObject::Create(mManager, "bare");
    DezSelectionNode* node = DezSelectionNode::Create(mManager, "node");
    node->SetSelectionObject(mesh);
    node->mVertexIndexArray = Ints({1, 2, 3});
    node->mEdgeIndexArray = Ints({4});
    node->mPolygonIndexArray = Ints({5, 6});

    // Filled beforehand so that an untouched array can be told from an emptied one.
    DezArray<int> out = Ints({9, 9});
    set->GetFaceSelection(bare, out); // no selection node: unchanged
    EXPECT_TRUE(Same(out, Ints({9, 9})));
    set->GetFaceSelection(nullptr, out);
    EXPECT_TRUE(Same(out, Ints({9, 9})));
    // The result replaces the old content: {9, 9} becomes {5, 6} and not {9, 9, 5, 6}.
    set->GetFaceSelection(mesh, out);
    EXPECT_TRUE(Same(out, Ints({5, 6})));
    set->GetVertexSelection(mesh, out);
    EXPECT_TRUE(Same(out, Ints({1, 2, 3})));
    set->GetEdgeSelection(node, out); // the node itself
    EXPECT_TRUE(Same(out, Ints({4})));
    node->mEdgeIndexArray.Clear();
    // A selection node with no edges empties the output, which still held {4}. That differs from
    // an object without a selection node, where the output keeps its old content.
    set->GetEdgeSelection(mesh, out);
    EXPECT_EQ(out.GetCount(), 0);
}

TEST_F(SelectionTest, MembersSplitIntoNodesAndObjects)
{
    DezSelectionSet* set = DezSelectionSet::Create(mManager, "set");
    DezObject* mesh = DezObject::Create(mManager, "mesh");
    DezSelectionNode* node = DezSelectionNode::Create(mManager, "node");
    node->SetSelectionObject(mesh);
    // The mesh is a member itself and is also selected by the node. It has to be listed once, as a
    // direct object; the selection made through the node does not add it again.
    set->AddMember(mesh);
    set->AddMember(node);

    DezArray<DezSelectionNode*> nodes;
    DezArray<DezObject*> objects;
    set->GetSelectionNodesAndDirectObjects(nodes, objects);
    ASSERT_EQ(nodes.GetCount(), 1);
    ASSERT_EQ(objects.GetCount(), 1);
    EXPECT_EQ(nodes[0], node);
    EXPECT_EQ(objects[0], mesh);
    // The call appends, so a second one with the same arrays doubles both counts. A caller wanting
    // a fresh list has to clear the arrays first.
    set->GetSelectionNodesAndDirectObjects(nodes, objects);
    EXPECT_EQ(nodes.GetCount(), 2);
    EXPECT_EQ(objects.GetCount(), 2);
}

TEST_F(SelectionTest, DisplayLayerDefaultsAndExclusiveMembership)
{
    DezDisplayLayer* first = DezDisplayLayer::Create(mManager, "first");
    DezDisplayLayer* second = DezDisplayLayer::Create(mManager, "second");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetTypeName(), "DisplayLayer");
    const DezDouble3 color = first->Color.Get();
    EXPECT_DOUBLE_EQ(color[0], 0.8);
    EXPECT_DOUBLE_EQ(color[1], 0.8);
    EXPECT_DOUBLE_EQ(color[2], 0.8);
    EXPECT_TRUE(second->Show.Get());
    EXPECT_FALSE(second->Freeze.Get());
    EXPECT_FALSE(second->LODBox.Get());

    DezObject* x = DezObject::Create(mManager, "x");
    EXPECT_TRUE(first->AddMember(x));
    // An object belongs to one display layer at a time. The second layer refuses x while the first
    // holds it, instead of moving it over.
    EXPECT_FALSE(second->AddMember(x));
    EXPECT_FALSE(second->IsMember(x));
    // Any other collection still takes it.
    DezSelectionSet* set = DezSelectionSet::Create(mManager, "set");
    EXPECT_TRUE(set->AddMember(x));
}

TEST_F(SelectionTest, GenericNodeHoldsOnlyProperties)
{
    DezGenericNode* node = DezGenericNode::Create(mManager, "generic");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetTypeName(), "GenericNode");
    const DezStringList flags = node->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "GenericNode");
    // Adds a property to this one object at run time; finding it by name afterwards shows that it
    // was attached to the node.
    DezProperty p = DezProperty::Create(node, DezIntDT, "Count", "", true, nullptr);
    EXPECT_TRUE(p.IsValid());
    EXPECT_TRUE(node->FindProperty("Count").IsValid());
    EXPECT_EQ(DezGenericNode::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
}

} // namespace selectiontest
