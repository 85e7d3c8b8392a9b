// Poses: entries, the cross-pose check, removal, look-ups by node and by name,
// copies, the queries over scenes, node destruction and bind pose validation.
#include "diviva/scenegraph/dezpose.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;

#include "diviva/scenegraph/dezscene.h"

namespace posetest
{

using TScene = DezScene;

// Exercises poses, which are ordered lists of nodes with a matrix and a local flag for each. A
// pose keeps its entries in step with the source connections of its Nodes property, so the tests
// check both after adding, removing, copying or destroying. Bind poses carry extra rules: their
// matrices are compared with other bind poses of the manager, and validation walks from the stored
// nodes up through their parents. The manager outlives the poses, nodes and scenes a test creates
// and is destroyed last.
struct PoseTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezNode* Node(const char* name) { return DezNode::Create(mManager, name); }
    TScene* Scene(const char* name = "scene") { return TScene::Create(mManager, name); }
    DezManager* mManager = nullptr;
};

// Matrices that differ in one number only, so a test can tell from x which entry it is looking at.
DezMatrix Translation(double x)
{
    DezMatrix m;
    m[3][0] = x;
    return m;
}

// The connected nodes in connection order, read past the pose's own entries. Comparing them with
// the expected nodes shows that the two lists have not drifted apart.
std::vector<DezObject*> NodesSources(const DezPose* pose)
{
    std::vector<DezObject*> nodes;
    for (int i = 0; i < pose->Nodes.GetSrcObjectCount(); ++i)
        nodes.push_back(pose->Nodes.GetSrcObject(i));
    return nodes;
}

} // namespace posetest
using namespace posetest;

TEST_F(PoseTest, NewPoseAndItsKind)
{
    DezPose* pose = DezPose::Create(mManager, "pose");
    ASSERT_NE(pose, nullptr);
    EXPECT_TRUE(pose->IsRestPose());
    EXPECT_FALSE(pose->IsBindPose());
    EXPECT_STREQ(pose->GetTypeName(), "RestPose");
    EXPECT_EQ(pose->GetCount(), 0);
    pose->SetIsBindPose(true);
    EXPECT_STREQ(pose->GetTypeName(), "BindPose");
    EXPECT_TRUE(pose->Nodes.GetFlag(DezPropertyFlags::eNotSavable));
    // The cast selects the overload that takes an object. A null container yields no pose at all.
    EXPECT_EQ(DezPose::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
}

TEST_F(PoseTest, AddKeepsTheFirstEntryOfANode)
{
    DezPose* pose = DezPose::Create(mManager, "pose");
    DezNode* a = Node("a");
    DezNode* b = Node("b");
    // Add returns the index of the node's entry, or -1 when nothing was stored, as here for a null
    // node.
    EXPECT_EQ(pose->Add(nullptr, DezMatrix()), -1);
    EXPECT_EQ(pose->Add(a, Translation(1), true), 0);
    EXPECT_EQ(pose->Add(b, Translation(2)), 1);
    // A second Add of the same node is not an error: it answers the existing index 0 and ignores
    // the new matrix and local flag, so x stays 1 and the entry stays local. SetMatrix is what
    // replaces a stored matrix.
    EXPECT_EQ(pose->Add(a, Translation(9), false), 0);
    EXPECT_EQ(pose->GetCount(), 2);
    EXPECT_EQ(pose->GetMatrix(0), Translation(1));
    EXPECT_TRUE(pose->IsLocalMatrix(0));
    EXPECT_FALSE(pose->IsLocalMatrix(1));
    // The repeated Add must not have connected node a a second time, or connection indexes would
    // no longer match entry indexes.
    EXPECT_EQ(NodesSources(pose), (std::vector<DezObject*>{a, b}));
    EXPECT_TRUE(pose->SetMatrix(1, Translation(3)));
    EXPECT_EQ(pose->GetMatrix(1), Translation(3));
}

TEST_F(PoseTest, InvalidIndexesAnswerNeutralValues)
{
    DezPose* pose = DezPose::Create(mManager, "pose");
    pose->Add(Node("a"), Translation(1));
    // With one entry only index 0 is valid; these are below the range, just past its end and far
    // beyond it. Each access must answer a neutral value, and Remove must leave the entry alone.
    for (int index : {-1, 1, 100})
    {
        EXPECT_EQ(pose->GetMatrix(index), DezMatrix()) << index;
        EXPECT_FALSE(pose->IsLocalMatrix(index));
        EXPECT_EQ(pose->GetNode(index), nullptr);
        EXPECT_EQ(pose->GetItem(index), nullptr);
        EXPECT_FALSE(pose->SetMatrix(index, Translation(2)));
        EXPECT_STREQ(pose->GetNodeName(index).GetInitialName(), "");
        pose->Remove(index);
        EXPECT_EQ(pose->GetCount(), 1);
    }
    EXPECT_EQ(pose->Find(static_cast<const DezNode*>(nullptr)), -1);
}

TEST_F(PoseTest, BindPosesOfOneManagerAgreeOnMatrices)
{
    TScene* scene = Scene("one");
    TScene* other = Scene("two");
    DezPose* held = DezPose::Create(other, "held");
    held->SetIsBindPose(true);
    DezNode* node = Node("node");
    ASSERT_EQ(held->Add(node, Translation(1)), 0);

    DezPose* bind = DezPose::Create(scene, "bind");
    bind->SetIsBindPose(true);
    // The pose that already holds this node lives in another scene, but the check spans the
    // manager. 1.1 differs from the held 1 by 0.1, so the node is refused and nothing is stored.
    EXPECT_EQ(bind->Add(node, Translation(1.1), false, false), -1);
    EXPECT_EQ(bind->GetCount(), 0);
    // A difference of 0.0000005 falls within the tolerance, so the matrices count as equal and the
    // node gets index 0.
    EXPECT_EQ(bind->Add(node, Translation(1.0000005), false, false), 0);
    // With the multiple flag the other poses are not consulted.
    DezPose* loose = DezPose::Create(scene, "loose");
    loose->SetIsBindPose(true);
    EXPECT_EQ(loose->Add(node, Translation(5), false, true), 0);
    // A rest pose never looks at other poses.
    DezPose* rest = DezPose::Create(scene, "rest");
    EXPECT_EQ(rest->Add(node, Translation(7), false, false), 0);
    // Once a bind pose holds another matrix every later check fails.
    DezPose* late = DezPose::Create(scene, "late");
    late->SetIsBindPose(true);
    // The matrix agrees with the first bind pose, yet Add fails: the pose filled with the multiple
    // flag holds 5 for this node, and one disagreement is enough. The rest pose's 7 plays no part.
    EXPECT_EQ(late->Add(node, Translation(1), false, false), -1);
}

TEST_F(PoseTest, RemoveClosesUpEntriesAndConnections)
{
    DezPose* pose = DezPose::Create(mManager, "pose");
    DezNode* nodes[3] = {Node("a"), Node("b"), Node("c")};
    for (int i = 0; i < 3; ++i)
        pose->Add(nodes[i], Translation(i));
    pose->Remove(1);
    // Entry c moves from index 2 to 1 and takes its matrix along. Look-ups by node and the
    // connection list have to shift with it.
    ASSERT_EQ(pose->GetCount(), 2);
    EXPECT_EQ(pose->GetNode(1), nodes[2]);
    EXPECT_EQ(pose->GetMatrix(1), Translation(2));
    EXPECT_EQ(pose->Find(nodes[1]), -1);
    EXPECT_EQ(pose->Find(nodes[2]), 1);
    EXPECT_EQ(NodesSources(pose), (std::vector<DezObject*>{nodes[0], nodes[2]}));
    // The node can be added again, at the end.
    EXPECT_EQ(pose->Add(nodes[1], Translation(5)), 2);
}

TEST_F(PoseTest, LookUpsFollowManyRemovals)
{
    DezPose* pose = DezPose::Create(mManager, "pose");
    // Mirrors what the pose should contain, in order. Each removal and addition is made on both,
    // so the index in this vector is the expected answer of every look-up.
    std::vector<DezNode*> entries;
    for (int i = 0; i < 400; ++i)
    {
        entries.push_back(Node(("n" + std::to_string(i)).c_str()));
        pose->Add(entries.back(), Translation(i));
    }
    // The fixed seed gives the same sequence on each run, so a failure can be repeated. The modulo
    // below never meets an empty list: 300 removals and 100 additions take 400 entries down to
    // 200.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round)
    {
        const int index = static_cast<int>(random() % entries.size());
        DezNode* removed = entries[static_cast<size_t>(index)];
        pose->Remove(index);
        entries.erase(entries.begin() + index);
        ASSERT_EQ(pose->Find(removed), -1);
        if (round % 3 == 0)
        {
            DezNode* added = Node(("m" + std::to_string(round)).c_str());
            EXPECT_EQ(pose->Add(added, DezMatrix()), static_cast<int>(entries.size()));
            entries.push_back(added);
        }
        // The full comparison costs a pass over all entries, so it runs on every tenth round and
        // once more after the last.
        if (round % 10 == 0 || round == 299)
        {
            ASSERT_EQ(pose->GetCount(), static_cast<int>(entries.size()));
            for (size_t i = 0; i < entries.size(); ++i)
            {
                ASSERT_EQ(pose->Find(entries[i]), static_cast<int>(i));
                // Compares by initial name. The n and m prefixes keep the names unique, so a match
                // can only be the entry meant, and a stale index left by an earlier removal would
                // show up here.
                ASSERT_EQ(pose->Find(DezNameHandler(entries[i]->GetName()), 1), static_cast<int>(i));
                ASSERT_EQ(pose->GetNode(static_cast<int>(i)), entries[i]);
            }
        }
    }
}

TEST_F(PoseTest, FindByNameComparesWithoutPrefixes)
{
    DezPose* pose = DezPose::Create(mManager, "pose");
    DezNode* plain = Node("hip");
    DezNode* prefixed = Node("rig::bone");
    prefixed->SetName("renamed");
    pose->Add(plain, DezMatrix());
    pose->Add(prefixed, DezMatrix());

    struct Case
    {
        const char* initial;
        const char* current;
        char compare;
        int expected;
    };
    // Entry 0 is hip; entry 1 was created as rig::bone and is now called renamed. In the compare
    // value, 1 checks the initial name, 2 the current name, 3 accepts either and 0 matches
    // nothing. Prefixes are dropped on both sides, so other::bone finds rig::bone, while Bone does
    // not because case counts. For bone with hip and 3, the initial name fits entry 1 and the
    // current name entry 0; the answer is 0, the earlier entry.
    const Case cases[] = {
        {"bone", "", 1, 1},           {"other::bone", "", 1, 1}, {"bone", "", 0, -1},   {"bone", "", 2, -1},
        {"", "renamed", 2, 1},        {"", "renamed", 1, -1},    {"bone", "hip", 3, 0}, {"Bone", "", 1, -1},
        {"nothing", "renamed", 3, 1}, {"hip", "", 1, 0},
    };
    for (const Case& c : cases)
    {
        DezNameHandler name(c.initial);
        name.SetCurrentName(c.current);
        EXPECT_EQ(pose->Find(name, c.compare), c.expected)
            << c.initial << "/" << c.current << "/" << int(c.compare);
    }
    // A node renamed after a search is found by its new name only.
    DezNameHandler current("");
    current.SetCurrentName("renamed");
    // This search has to succeed before the rename, so that anything the pose remembers from it
    // would be out of date when the same search is repeated.
    ASSERT_EQ(pose->Find(current, 2), 1);
    prefixed->SetName("again");
    EXPECT_EQ(pose->Find(current, 2), -1);

    // Both names come back, the initial one with its prefix still on, although Find ignores
    // prefixes.
    DezNameHandler names = pose->GetNodeName(1);
    EXPECT_STREQ(names.GetInitialName(), "rig::bone");
    EXPECT_STREQ(names.GetCurrentName(), "again");
}

TEST_F(PoseTest, CopyTakesKindEntriesAndRereadsNodes)
{
    DezPose* source = DezPose::Create(mManager, "source");
    source->SetIsBindPose(true);
    DezNode* a = Node("a");
    DezNode* b = Node("b");
    source->Add(a, Translation(1), true);
    source->Add(b, Translation(2));

    DezPose* copy = DezPose::Create(mManager, "copy");
    // An entry from before the copy must vanish: the count afterwards is 2, not 3.
    copy->Add(Node("stale"), Translation(9));
    copy->Copy(*source);
    EXPECT_TRUE(copy->IsBindPose());
    EXPECT_STREQ(copy->GetName(), "source");
    ASSERT_EQ(copy->GetCount(), 2);
    // Copy leaves the node links marked as dirty, and the first read, GetNode below, rebuilds them
    // from the connections and clears the mark. The flag therefore has to be checked before any
    // other access.
    EXPECT_TRUE(copy->mNodeLinksDirty);
    EXPECT_EQ(copy->GetNode(0), a);
    EXPECT_FALSE(copy->mNodeLinksDirty);
    EXPECT_EQ(copy->GetMatrix(1), Translation(2));
    EXPECT_TRUE(copy->IsLocalMatrix(0));
    EXPECT_EQ(copy->Find(b), 1);

    // As a clone would: the connections move to other nodes, the entries follow.
    DezPose* clone = DezPose::Create(mManager, "clone");
    clone->Copy(*source);
    DezNode* a2 = Node("a2");
    DezNode* b2 = Node("b2");
    // The connections are swapped while the links are still dirty from the copy. On the next
    // look-up they are read in order, so the first connection becomes the node of entry 0 and the
    // second that of entry 1. Connecting a2 and b2 the other way round would pair them with the
    // wrong matrices.
    clone->Nodes.DisconnectAllSrcObject();
    clone->Nodes.ConnectSrcObject(a2);
    clone->Nodes.ConnectSrcObject(b2);
    EXPECT_EQ(clone->Find(b2), 1);
    EXPECT_EQ(clone->GetNode(0), a2);
    EXPECT_EQ(clone->Find(a), -1);

    DezPose* rest = DezPose::Create(mManager, "rest");
    rest->Copy(*DezPose::Create(mManager, "empty"));
    EXPECT_TRUE(rest->IsRestPose());
    EXPECT_EQ(rest->GetCount(), 0);
}

TEST_F(PoseTest, QueriesOverScenes)
{
    TScene* scene = Scene("one");
    TScene* other = Scene("two");
    DezNode* node = Node("node");
    DezNode* stranger = Node("stranger");
    DezPose* rest = DezPose::Create(scene, "rest");
    // A filler entry puts the node at index 1, so the index reported later cannot be confused with
    // a default of 0.
    rest->Add(Node("x"), DezMatrix());
    rest->Add(node, DezMatrix());
    DezPose* bind = DezPose::Create(other, "bind");
    bind->SetIsBindPose(true);
    bind->Add(node, DezMatrix());

    DezArray<DezPose*, 16> poses;
    DezArray<int, 16> indices;
    // The bind pose holding this node belongs to the other scene, so a query limited to this one
    // finds nothing and leaves the arrays empty.
    EXPECT_FALSE(DezPose::GetBindPoseContaining(scene, node, poses, indices));
    EXPECT_EQ(poses.GetCount(), 0);
    EXPECT_FALSE(DezPose::GetPosesContaining(scene, stranger, poses, indices));
    EXPECT_FALSE(DezPose::GetPosesContaining(scene, nullptr, poses, indices));
    EXPECT_FALSE(DezPose::GetPosesContaining(static_cast<DezDocument*>(nullptr), node, poses, indices));
    EXPECT_TRUE(DezPose::GetRestPoseContaining(scene, node, poses, indices));
    // The two arrays run in parallel: indices[i] is the node's entry in poses[i].
    ASSERT_EQ(poses.GetCount(), 1);
    EXPECT_EQ(poses[0], rest);
    EXPECT_EQ(indices[0], 1);

    // The manager form visits every scene and appends.
    EXPECT_TRUE(DezPose::GetPosesContaining(*mManager, node, poses, indices));
    // The arrays are not cleared by a query. The one result from before stays in front, and the
    // rest and bind poses make three; the next query adds the bind pose again for four. Callers
    // who want only new results must clear both arrays first.
    ASSERT_EQ(poses.GetCount(), 3);
    EXPECT_EQ(poses[1], rest);
    EXPECT_EQ(poses[2], bind);
    EXPECT_EQ(indices[2], 0);
    EXPECT_TRUE(DezPose::GetBindPoseContaining(*mManager, node, poses, indices));
    EXPECT_EQ(poses.GetCount(), 4);
    // No pose is of kind 5, so the answer is false even though this scene has a rest pose with the
    // node.
    EXPECT_FALSE(DezPose::GetSpecificPoseContaining(5, scene, node, poses, indices));
}

TEST_F(PoseTest, DestroyedNodeLeavesEveryPose)
{
    TScene* scene = Scene("one");
    TScene* other = Scene("two");
    DezNode* a = Node("a");
    DezNode* b = Node("b");
    DezPose* first = DezPose::Create(scene, "first");
    first->SetIsBindPose(true);
    first->Add(a, Translation(1));
    first->Add(b, Translation(2));
    DezPose* second = DezPose::Create(other, "second");
    second->Add(b, Translation(3));
    // A pose that no scene lists must let go of the node as well.
    DezPose* loose = DezPose::Create(mManager, "loose");
    loose->Add(b, Translation(4));
    // One destruction has to reach three poses: the first goes from two entries to one, the other
    // two from one to none.
    b->Destroy();
    ASSERT_EQ(first->GetCount(), 1);
    EXPECT_EQ(first->GetNode(0), a);
    EXPECT_EQ(second->GetCount(), 0);
    EXPECT_EQ(loose->GetCount(), 0);
    // Index 0 is out of range by now, so asking for the name must give the neutral answer and not
    // touch the destroyed node.
    EXPECT_STREQ(loose->GetNodeName(0).GetCurrentName(), "");
    EXPECT_EQ(NodesSources(first), (std::vector<DezObject*>{a}));
    // Destroying the pose first leaves the node alone.
    first->Destroy();
    EXPECT_STREQ(a->GetName(), "a");
}

TEST_F(PoseTest, ValidationChecksKindAndRoot)
{
    DezPose* pose = DezPose::Create(mManager, "pose");
    DezNode* root = Node("root");
    DezStatus status;
    // A rest pose fails on its kind even with a usable root. The status argument is optional, as
    // the call without it below shows.
    EXPECT_FALSE(pose->IsValidBindPose(root, 0.0001, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Invalid bind pose object");
    EXPECT_FALSE(pose->IsValidBindPose(root));
    pose->SetIsBindPose(true);
    EXPECT_FALSE(pose->IsValidBindPose(nullptr, 0.0001, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidParameter);
    EXPECT_STREQ(status.GetErrorString(), "Invalid parameter");
    // An empty bind pose is valid, since no entry can lack a parent. The call also replaces the
    // error left in status by the previous one.
    EXPECT_TRUE(pose->IsValidBindPose(root, 0.0001, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);

    DezUserNotification* notification = DezUserNotification::Create(mManager, DezString(), DezString());
    ASSERT_NE(notification, nullptr);
    pose->SetIsBindPose(false);
    // The verbose form reports through the notification as well: one detail under the entry for an
    // invalid object.
    EXPECT_FALSE(pose->IsValidBindPoseVerbose(root, notification, 0.0001, &status));
    EXPECT_EQ(notification->GetEntry(DezUserNotification::eBindPoseInvalidObject)->GetDetailsCount(), 1);
}

TEST_F(PoseTest, ValidationReportsMissingAncestors)
{
    // root - top - middle - leaf; root - side - tip
    DezNode* root = Node("root");
    DezNode* top = Node("top");
    DezNode* middle = Node("middle");
    DezNode* leaf = Node("leaf");
    DezNode* side = Node("side");
    DezNode* tip = Node("tip");
    root->AddChild(top);
    top->AddChild(middle);
    middle->AddChild(leaf);
    root->AddChild(side);
    side->AddChild(tip);

    DezPose* pose = DezPose::Create(mManager, "pose");
    pose->SetIsBindPose(true);
    pose->Add(leaf, DezMatrix());
    pose->Add(tip, DezMatrix());
    DezStatus status;
    // "middle" is missing; "top" and "side" sit right under a plain root.
    EXPECT_FALSE(pose->IsValidBindPose(root, 0.0001, &status));
    EXPECT_STREQ(status.GetErrorString(), "Not all the parents are stored in this BindPose");

    DezArray<DezNode*, 16> ancestors;
    DezArray<DezNode*, 16> deformers;
    DezArray<DezNode*, 16> deformerAncestors;
    DezArray<DezNode*, 16> matrices;
    // The results are added to the caller's arrays, so these must be cleared between calls unless
    // duplicates are to be filtered against earlier results.
    ancestors.Add(middle); // already listed: not added twice
    EXPECT_FALSE(pose->IsValidBindPoseVerbose(root, ancestors, deformers, deformerAncestors, matrices));
    ASSERT_EQ(ancestors.GetCount(), 1);
    EXPECT_EQ(ancestors[0], middle);
    EXPECT_EQ(deformers.GetCount(), 0);

    // This closes the only gap that counts: top and side are still not stored, but they hang
    // directly under the root.
    pose->Add(middle, DezMatrix());
    EXPECT_TRUE(pose->IsValidBindPose(root, 0.0001, &status));
    // With "top" as root the walk from "tip" goes past it: "side" and the tree's own
    // root are missing (no scene holds the pose, so nothing else stops the walk).
    ancestors.Clear();
    // From leaf the walk passes the stored middle and ends at top, the root given here. From tip
    // it never meets top, so it reports side and then root, in the order it climbs.
    EXPECT_FALSE(pose->IsValidBindPoseVerbose(top, ancestors, deformers, deformerAncestors, matrices));
    ASSERT_EQ(ancestors.GetCount(), 2);
    EXPECT_EQ(ancestors[0], side);
    EXPECT_EQ(ancestors[1], root);

    DezUserNotification* notification = DezUserNotification::Create(mManager, DezString(), DezString());
    ASSERT_NE(notification, nullptr);
    // Takes middle out again so that the notification form has exactly one missing ancestor to
    // report.
    pose->Remove(pose->Find(middle));
    EXPECT_FALSE(pose->IsValidBindPoseVerbose(root, notification, 0.0001, &status));
    EXPECT_EQ(notification->GetEntry(DezUserNotification::eBindPoseNotAllAncestorsNodes)->GetDetailsCount(),
              1);
}

TEST_F(PoseTest, ValidationWantsTheChildOfASkeletonRoot)
{
    // root - top - leaf, only "leaf" stored: "top" hangs right under the root, which is
    // excused for a plain root and not for a bone.
    for (const bool skeletonRoot : {false, true})
    {
        DezNode* root = Node("root");
        DezNode* top = Node("top");
        DezNode* leaf = Node("leaf");
        root->AddChild(top);
        top->AddChild(leaf);
        if (skeletonRoot)
            root->SetNodeAttribute(DezSkeleton::Create(mManager, "bone"));
        else
            root->SetNodeAttribute(DezNull::Create(mManager, "null"));
        DezPose* pose = DezPose::Create(mManager, "pose");
        pose->SetIsBindPose(true);
        pose->Add(leaf, DezMatrix());
        DezStatus status;
        // The tree and the pose are the same in both rounds; just the root's attribute differs.
        // With a null attribute the unstored top is excused and the pose is valid, with a skeleton
        // it is reported as a missing parent.
        EXPECT_EQ(pose->IsValidBindPose(root, 0.0001, &status), !skeletonRoot) << skeletonRoot;
        if (skeletonRoot)
        {
            EXPECT_STREQ(status.GetErrorString(), "Not all the parents are stored in this BindPose");
        }
    }
}

TEST_F(PoseTest, ValidationStopsAtTheRootNodeOfThePosesScene)
{
    TScene* scene = Scene();
    DezNode* arm = Node("arm");
    DezNode* hand = Node("hand");
    scene->GetRootNode()->AddChild(arm);
    arm->AddChild(hand);
    DezPose* pose = DezPose::Create(scene, "pose");
    pose->SetIsBindPose(true);
    pose->Add(hand, DezMatrix());

    DezArray<DezNode*, 16> ancestors;
    DezArray<DezNode*, 16> deformers;
    DezArray<DezNode*, 16> deformerAncestors;
    DezArray<DezNode*, 16> matrices;
    // The root passed in is unrelated to the tree, so only the pose's own scene can end the walk.
    // It climbs from hand to arm, reports arm and stops at the scene's root node, which is not
    // listed as missing.
    EXPECT_FALSE(
        pose->IsValidBindPoseVerbose(Node("elsewhere"), ancestors, deformers, deformerAncestors, matrices));
    ASSERT_EQ(ancestors.GetCount(), 1);
    EXPECT_EQ(ancestors[0], arm);
    // With arm stored the chain is complete up to the scene's root node, and the same unrelated
    // root is accepted.
    pose->Add(arm, DezMatrix());
    EXPECT_TRUE(pose->IsValidBindPose(Node("elsewhere")));
}
