// Hierarchy records: scene walk, classification, keys, parents and the passes that
// change keys and parents afterwards.
#include "converter/nodeextract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/tests/scenefixture.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

// "key type name parent" per record, in key order.
std::vector<std::string> Rows(const MyHierarchyDic& h)
{
    std::vector<std::string> rows;
    for (const auto& [key, r] : h)
        rows.push_back(key + " " + r.type + " " + r.name + " " + r.parent_key);
    return rows;
}

struct HierarchyTest : SceneFixture
{
    MyHierarchyDic Classify(bool only_deform_bones = false)
    {
        DezNode* root = mScene->GetRootNode();
        MyNodeSet deform;
        MyNodeSet fixed;
        fix_all_none_attributes(root);
        get_all_deform_nodes(root, deform);
        std::vector<MyContextObject> list;
        get_all_context_objects(root, list, only_deform_bones, deform);
        MyHierarchyDic h;
        make_hierarchy_dic(h, list, fixed);
        return h;
    }
};

using Expected = std::vector<std::string>;

} // namespace

TEST_F(HierarchyTest, SkeletonChainUnderTheRootGetsAnArmature)
{
    Add("E", 'n');
    DezNode* b1 = Add("B1", 'b');
    Add("B2", 'b', b1);
    DezNode* bare = Add("Bare", '-');
    EXPECT_EQ(Rows(Classify()), (Expected{"0 EMPTY E -1", "1 ARMATURE Armature -1", "1.2 BONE B1 1",
                                          "1.3 BONE B2 1.2", "4 EMPTY Bare -1"}));
    // The node without attributes got a cross null named after it.
    ASSERT_EQ(bare->GetNodeAttributeCount(), 1);
    const DezNull* null = static_cast<const DezNull*>(bare->GetNodeAttributeByIndex(0));
    EXPECT_EQ(null->GetAttributeType(), DezNodeAttribute::eNull);
    EXPECT_STREQ(null->GetName(), "Bare");
    EXPECT_EQ(null->Look.Get(), DezNull::eCross);
}

TEST_F(HierarchyTest, NullHoldingBonesHeadsItsArmatureAndGroupingNullsBecomeBones)
{
    DezNode* rig = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', rig);
    DezNode* spine = Add("Spine", 'b', hip);
    Add("Prop", 'n', spine);
    DezNode* group = Add("Group", 'n', hip);
    Add("Arm", 'b', group);
    MyHierarchyDic h = Classify();
    EXPECT_EQ(Rows(h), (Expected{"0 ARMATURE Rig -1", "0.1 BONE Hip 0", "0.2 BONE Spine 0.1", "0.4 BONE Group 0.1",
                                 "0.5 BONE Arm 0.4", "3 EMPTY Prop 0.2"}));
    MyNodeDic nodes;
    mark_all_deform_bones(h, nodes, {hip});
    EXPECT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes["0.1"]["Deform"][0].value, 1);
    EXPECT_EQ(nodes["0.2"]["Deform"][0].value, 0);
    EXPECT_EQ(nodes["0.2"]["Deform"][0].context.node, spine);

    EXPECT_EQ(get_hierarchy_key_from_empty_node(h, spine->GetChild(0)), "3");
    EXPECT_EQ(get_hierarchy_key_from_bone_node(h, group), "0.4");
    EXPECT_EQ(get_hierarchy_key_from_bone_node(h, rig), "-1");
    MyHierarchyNodeIndex index(h);
    EXPECT_EQ(index.empty_key(spine->GetChild(0)), "3");
    EXPECT_EQ(index.bone_key(group), "0.4");
    EXPECT_EQ(index.empty_key(hip), "-1");
}

TEST_F(HierarchyTest, OnlyDeformBonesSkipsBonesButWalksTheirChildren)
{
    DezNode* b = Add("B", 'b');
    Add("Child", 'n', b);
    EXPECT_EQ(Rows(Classify(true)), (Expected{"0 EMPTY Child -1"}));
}

TEST_F(HierarchyTest, KeysOrderByteWise)
{
    for (int i = 0; i < 11; ++i)
        Add(("N" + std::to_string(i)).c_str(), 'n');
    MyHierarchyDic h = Classify();
    MyTextWriter out;
    save_hierarchy_dic(out, h);
    EXPECT_EQ(out.text().substr(0, 66), "[Hierarchy,0,EMPTY,N0,-1]\n[Hierarchy,1,EMPTY,N1,-1]\n[Hierarchy,10,");
    MyTextWriter empty;
    save_hierarchy_dic(empty, {});
    EXPECT_EQ(empty.text(), "\n");
}

TEST_F(HierarchyTest, CyclesAndDeepChainsEndTheWalks)
{
    // A parent cycle as a damaged file can leave it: A under B under A, A also
    // connected under the root.
    DezNode* a = DezNode::Create(mScene, "A");
    DezNode* b = DezNode::Create(mScene, "B");
    a->AddNodeAttribute(DezNull::Create(mScene, "A"));
    b->AddNodeAttribute(create_limb_node(mScene, nullptr, "B"));
    a->AddChild(b);
    b->ConnectSrcObject(a);
    mScene->GetRootNode()->ConnectSrcObject(a);
    ASSERT_EQ(a->GetParent(), b);
    EXPECT_TRUE(contain_bone_recursive(a));
    MyHierarchyDic h = Classify();
    EXPECT_EQ(h.size(), 2u);

    // A chain of 100000 nulls, built from the bottom up.
    DezNode* top = nullptr;
    for (int i = 0; i < 100000; ++i)
    {
        DezNode* node = DezNode::Create(mScene, "c");
        node->AddNodeAttribute(DezNull::Create(mScene, "c"));
        if (top)
            node->AddChild(top);
        top = node;
    }
    mScene->GetRootNode()->AddChild(top);
    std::vector<MyContextObject> list;
    get_all_context_objects(mScene->GetRootNode(), list, false, {});
    EXPECT_EQ(list.size(), 100002u);
    EXPECT_FALSE(contain_bone_recursive(top));
    MyHierarchyDic deep;
    make_hierarchy_dic(deep, list, {});
    EXPECT_EQ(deep.rbegin()->first, "99999");
    EXPECT_EQ(deep.rbegin()->second.parent_key, "99998");
}

TEST(HierarchyKeys, ReplaceKeyAndArmatureUnderMesh)
{
    auto record = [](const char* type, const char* parent) { return MyHierarchy{type, "n", parent, {}}; };
    MyHierarchyDic h{{"1", record("MESH", "0")},    {"2", record("ARMATURE", "1")}, {"2.3", record("BONE", "2")},
                     {"4", record("ARMATURE", "5")}, {"5", record("EMPTY", "-1")},   {"6", record("ARMATURE", "-1")},
                     {"0", record("EMPTY", "-1")}};
    fix_hierarchy_for_vodove_zuzarav(h);
    EXPECT_EQ(Rows(h), (Expected{"0 EMPTY n -1", "1 MESH n 2", "2 ARMATURE n 0", "2.3 BONE n 2",
                                 "4 ARMATURE n 5", "5 EMPTY n -1", "6 ARMATURE n -1"}));

    replace_hierarchy_key(h, "5", "7");
    replace_hierarchy_key(h, "2", "6");
    replace_hierarchy_key(h, "9", "8");
    EXPECT_EQ(Rows(h), (Expected{"0 EMPTY n -1", "1 MESH n 6", "2.3 BONE n 6", "4 ARMATURE n 7",
                                 "6 ARMATURE n 0", "7 EMPTY n -1"}));
}

// The walks read a node's children and attributes each in one pass over its
// connections: the lists must be the ones the count and the look-up by index give,
// in their order, on nodes that hold other sources too (a material, a property
// connection) and on a node without children or attributes.
TEST_F(HierarchyTest, NodeLinksListWhatTheIndexedLookUpsGive)
{
    DezNode* parent = Add("P", 'n');
    Add("C1", 'b', parent);
    DezNode* middle = Add("C2", '-', parent);
    Add("C3", 'n', parent);
    parent->AddNodeAttribute(create_limb_node(mScene, nullptr, "P2"));
    parent->AddMaterial(DezSurfacePhong::Create(mScene, "M"));
    parent->AddNodeAttribute(DezNull::Create(mScene, "P3"));
    parent->ConnectSrcObject(DezNull::Create(mScene, "loose"));
    MyNodeLinks links;
    for (const DezNode* node : {parent, middle, mScene->GetRootNode()})
    {
        std::vector<DezNode*> children;
        for (int i = 0; i < node->GetChildCount(false); ++i)
            children.push_back(const_cast<DezNode*>(node->GetChild(i)));
        std::vector<DezNodeAttribute*> attributes;
        for (int i = 0; i < node->GetNodeAttributeCount(); ++i)
            attributes.push_back(const_cast<DezNodeAttribute*>(node->GetNodeAttributeByIndex(i)));
        EXPECT_EQ(links.children(node), children) << node->GetName();
        EXPECT_EQ(links.attributes(node), attributes) << node->GetName();
    }
    EXPECT_EQ(links.children(parent).size(), 3u);
    EXPECT_GE(links.attributes(parent).size(), 3u);
    EXPECT_TRUE(links.children(nullptr).empty());
}

// A node with several records: its children take the first of them in key order that
// fits (a bone only a bone's or an empty's), not the first made.
TEST_F(HierarchyTest, ChildrenOfANodeWithSeveralRecordsTakeTheFirstThatFits)
{
    for (int i = 0; i < 9; ++i)
        Add(("Pad" + std::to_string(i)).c_str(), 'n');
    DezNode* two = Add("Two", '-');
    two->AddNodeAttribute(DezCamera::Create(mScene, "Cam"));
    two->AddNodeAttribute(DezNull::Create(mScene, "Null"));
    Add("Child", 'n', two);
    Add("Bone", 'b', two);
    // Two's records in key order: "10" (the camera), then "9" (the null heading the
    // bone's armature).
    EXPECT_EQ(Rows(Classify()),
              (Expected{"0 EMPTY Pad0 -1", "1 EMPTY Pad1 -1", "10 CAMERA Two -1", "11 EMPTY Child 10", "2 EMPTY Pad2 -1",
                        "3 EMPTY Pad3 -1", "4 EMPTY Pad4 -1", "5 EMPTY Pad5 -1", "6 EMPTY Pad6 -1", "7 EMPTY Pad7 -1",
                        "8 EMPTY Pad8 -1", "9 ARMATURE Two -1", "9.12 BONE Bone 9"}));
}

// The import gives nulls to nodes without attributes and collects the skins' bones in
// one walk: the same nulls and the same bones as the two passes one after the other.
TEST_F(HierarchyTest, OneWalkFixesAndCollectsAsTheTwoPasses)
{
    auto build = [&](DezScene* scene) {
        auto node = [&](const char* name, DezNode* parent) {
            DezNode* made = DezNode::Create(scene, name);
            (parent ? parent : scene->GetRootNode())->AddChild(made);
            return made;
        };
        DezNode* rig = node("Rig", nullptr);
        DezNode* hip = node("Hip", rig);
        hip->AddNodeAttribute(create_limb_node(scene, nullptr, "Hip"));
        DezNode* bare = node("Bare", hip);
        node("Leaf", bare);
        DezNode* body = node("Body", rig);
        DezMesh* mesh = DezMesh::Create(scene, "Body");
        mesh->InitControlPoints(1);
        body->SetNodeAttribute(mesh);
        DezSkin* skin = DezSkin::Create(scene, "Skin");
        for (DezNode* link : {hip, bare})
        {
            DezCluster* cluster = DezCluster::Create(scene, "c");
            cluster->SetLink(link);
            cluster->AddControlPointIndex(0, 0.5);
            skin->AddCluster(cluster);
        }
        mesh->AddDeformer(skin);
    };
    // Names of the collected nodes, and of every node with how many attributes it has.
    auto state = [](DezScene* scene, const MyNodeSet& deform) {
        std::vector<std::string> rows;
        for (const DezNode* n : deform)
            rows.push_back(std::string("deform ") + n->GetName());
        std::vector<const DezNode*> stack{scene->GetRootNode()};
        while (!stack.empty())
        {
            const DezNode* n = stack.back();
            stack.pop_back();
            rows.push_back(std::string(n->GetName()) + " " + std::to_string(n->GetNodeAttributeCount()));
            for (int i = 0; i < n->GetChildCount(false); ++i)
                stack.push_back(n->GetChild(i));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    DezScene* two_passes = DezScene::Create(mManager, "two");
    build(two_passes);
    MyNodeSet deform_two;
    fix_all_none_attributes(two_passes->GetRootNode());
    get_all_deform_nodes(two_passes->GetRootNode(), deform_two);
    DezScene* one_walk = DezScene::Create(mManager, "one");
    build(one_walk);
    MyNodeSet deform_one;
    fix_none_attributes_and_get_deform_nodes(one_walk->GetRootNode(), deform_one);
    EXPECT_EQ(deform_one.size(), 2u);
    EXPECT_EQ(state(one_walk, deform_one), state(two_passes, deform_two));
}
