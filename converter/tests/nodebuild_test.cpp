// Building the node tree from records: links, local transforms, the bind pose, the
// game-engine placement, armature removal and records that name nothing.
#include "converter/nodebuild.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/textfile.h"
#include "converter/tests/scenefixture.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

// A BindPose record with scaling 0.01 and the translation.
std::string BindPose(int index, double x, double y, double z)
{
    std::string line = "[BindPose," + std::to_string(index) + ",0.01,0,0,0,0,0.01,0,0,0,0,0.01,0,";
    return line + double_to_text(x) + "," + double_to_text(y) + "," + double_to_text(z) + ",1]";
}

struct NodeTreeTest : SceneFixture
{
    void Read(std::initializer_list<std::string> lines)
    {
        for (const std::string& line : lines)
            parse_scene_text_line(line, mD);
    }
    void Build(bool game = false, bool ignore_armature = false)
    {
        MyExportOptions options;
        options.optimize_for_game = game;
        options.ignore_armature = ignore_armature;
        build_scene(mScene, mD, options);
    }
    DezNode* Node(const char* key) { return object_node(mD.nodes, key); }
    DezPose* Pose() { return mScene->GetPoseCount() ? mScene->GetPose(0) : nullptr; }

    MyDictionaries mD;
};

void ExpectVector(const DezVector4& v, double x, double y, double z, const char* what)
{
    EXPECT_NEAR(v[0], x, 1e-6) << what;
    EXPECT_NEAR(v[1], y, 1e-6) << what;
    EXPECT_NEAR(v[2], z, 1e-6) << what;
}

DezVector4 Lcl(DezPropertyT<DezDouble3>& p)
{
    return DezVector4(p.Get());
}

} // namespace

TEST_F(NodeTreeTest, LocalTransformsFromBindMatrices)
{
    Read({"[Hierarchy,0,EMPTY,E,-1]", "[Hierarchy,1,EMPTY,C,0]", "[Node,0,BindPose,,0]", "[Node,1,BindPose,,1]",
          "[Node,1,Visibility,,0]", "[Node,0,Visibility,,1]", BindPose(0, 1, 0, 0), BindPose(1, 2, 0, 0),
          "[DefaultPose,0,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9]"});
    Build();
    DezNode* e = Node("0");
    DezNode* c = Node("1");
    ASSERT_TRUE(e && c);
    EXPECT_EQ(c->GetParent(), e);
    EXPECT_EQ(e->GetParent(), mScene->GetRootNode());
    ExpectVector(Lcl(e->LclTranslation), 100, 0, 0, "top: S x B");
    ExpectVector(Lcl(e->LclScaling), 1, 1, 1, "top scaling");
    ExpectVector(Lcl(c->LclTranslation), 100, 0, 0, "child: inverse parent x B");
    EXPECT_TRUE(e->GetVisibility());
    EXPECT_FALSE(c->GetVisibility());
    DezPose* pose = Pose();
    ASSERT_NE(pose, nullptr);
    EXPECT_STREQ(pose->GetName(), "Bind Pose List");
    EXPECT_TRUE(pose->IsBindPose());
    ASSERT_EQ(pose->GetCount(), 2);
    EXPECT_NEAR(pose->GetMatrix(pose->Find(c))[3][0], 200.0, 1e-9);
}

TEST_F(NodeTreeTest, GameEngineRotatesArmatures)
{
    Read({"[Hierarchy,0,ARMATURE,A,-1]", "[Hierarchy,0.1,BONE,B,0]", "[Hierarchy,0.2,BONE,Tip,0.1]",
          "[Hierarchy,3,EMPTY,E,-1]", "[Node,0,BindPose,,0]", "[Node,0.1,BindPose,,1]", "[Node,0.2,BindPose,,2]",
          "[Node,3,BindPose,,3]", BindPose(0, 0, 0, 0), BindPose(1, 0, 0, 1), BindPose(2, 0, 0, 2),
          BindPose(3, 0, 0, 4)});
    Build(true);
    DezNode* a = Node("0");
    DezNode* b = Node("0.1");
    DezNode* tip = Node("0.2");
    ASSERT_TRUE(a && b && tip);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(tip->GetParent(), b);
    ASSERT_NE(b->GetSkeleton(), nullptr);
    EXPECT_EQ(b->GetSkeleton()->GetSkeletonType(), DezSkeleton::eLimbNode);
    EXPECT_STREQ(b->GetSkeleton()->GetName(), "B");
    ASSERT_NE(a->GetNull(), nullptr);
    EXPECT_EQ(a->GetNull()->Look.Get(), DezNull::eCross);
    ExpectVector(Lcl(a->LclRotation), 90, 0, 0, "armature");
    ExpectVector(Lcl(a->LclTranslation), 0, 0, 0, "armature");
    // The bone's global place is the scaled text place: R(90) x R(-90) x S x B.
    ExpectVector(b->EvaluateGlobalTransform().GetT(), 0, 0, 100, "bone");
    ExpectVector(tip->EvaluateGlobalTransform().GetT(), 0, 0, 200, "tip");
    // An empty stands at its translation, turned up by 90 degrees about x.
    ExpectVector(Node("3")->EvaluateGlobalTransform().GetR(), 90, 0, 0, "empty");
    ExpectVector(Node("3")->EvaluateGlobalTransform().GetT(), 0, 0, 400, "empty");
}

TEST_F(NodeTreeTest, IgnoredArmaturesLeaveTreeAndPose)
{
    Read({"[Hierarchy,0,EMPTY,Top,-1]", "[Hierarchy,1,ARMATURE,A,0]", "[Hierarchy,1.2,BONE,B,1]",
          "[Hierarchy,3,ARMATURE,Loose,-1]", "[Hierarchy,3.4,BONE,L,3]", "[Node,0,BindPose,,0]",
          "[Node,1,BindPose,,1]", "[Node,1.2,BindPose,,2]", "[Node,3,BindPose,,3]", "[Node,3.4,BindPose,,4]",
          BindPose(0, 0, 0, 0), BindPose(1, 1, 0, 0), BindPose(2, 1, 0, 1), BindPose(3, 0, 5, 0),
          BindPose(4, 0, 5, 1)});
    Build(false, true);
    DezNode* top = Node("0");
    for (const char* armature : {"1", "3"})
    {
        EXPECT_EQ(Node(armature)->GetParent(), nullptr) << armature;
        EXPECT_EQ(Pose()->Find(Node(armature)), -1) << armature;
    }
    EXPECT_EQ(Pose()->GetCount(), 3);
    EXPECT_EQ(Node("1.2")->GetParent(), top);
    EXPECT_EQ(Node("3.4")->GetParent(), mScene->GetRootNode());
    ExpectVector(Lcl(Node("1.2")->LclTranslation), 100, 0, 100, "folded under the former parent");
    ExpectVector(Lcl(Node("3.4")->LclTranslation), 0, 500, 100, "folded under the root");
}

TEST_F(NodeTreeTest, RecordsThatNameNothingOrCloseACycle)
{
    Read({"[Hierarchy,0,EMPTY,Self,0]", "[Hierarchy,1,EMPTY,A,2]", "[Hierarchy,2,EMPTY,B,1]",
          "[Hierarchy,3,EMPTY,Orphan,9]", "[Hierarchy,4,EMPTY,NoPose,-1]", "[Hierarchy,5,EMPTY,BadIndex,-1]",
          "[Hierarchy,6,BONE,Stray,-1]", "[Hierarchy,7.8.9,BONE,Deep,7]", "[Hierarchy,7,ARMATURE,R,-1]",
          "[Node,0,BindPose,,0]", "[Node,1,BindPose,,1]", "[Node,2,BindPose,,2]", "[Node,3,BindPose,,3]",
          "[Node,5,BindPose,,77]", "[Node,9,Visibility,,0]", "[Node,9,CustomProperty,,0]",
          "[Node,5,CustomProperty,,42]", BindPose(0, 1, 0, 0), BindPose(1, 1, 0, 0), BindPose(2, 2, 0, 0),
          BindPose(3, 3, 0, 0), "[CustomProperty,0,0,1,p,INT,1]"});
    Build();
    DezNode* self = Node("0");
    DezNode* a = Node("1");
    DezNode* b = Node("2");
    ASSERT_TRUE(self && a && b);
    EXPECT_EQ(self->GetParent(), mScene->GetRootNode());
    // One of the two links closing the cycle is refused.
    EXPECT_TRUE((a->GetParent() == b) != (b->GetParent() == a));
    ExpectVector(Lcl(Node("3")->LclTranslation), 300, 0, 0, "orphan placed as a top object");
    EXPECT_EQ(Node("6"), nullptr);
    EXPECT_EQ(Node("7.8.9"), nullptr);
    EXPECT_EQ(Pose()->GetCount(), 4);
}

// Nodes move from the top to their parents; those whose link is refused (a cycle),
// those leading into a cycle and those whose parent names nothing stay at the top, in
// the order they were made, and the top keeps no node that moved. With a few moves,
// and with a chain of `chain` more below one of them (many moves leave the top
// together).
void ExpectTopKeepsWhatNoParentTook(NodeTreeTest& test, int chain)
{
    test.Read({"[Hierarchy,0,EMPTY,Top,-1]", "[Hierarchy,1,EMPTY,A,2]", "[Hierarchy,2,EMPTY,B,1]",
               "[Hierarchy,3,EMPTY,C,0]", "[Hierarchy,4,EMPTY,D,-1]", "[Hierarchy,5,EMPTY,E,1]",
               "[Hierarchy,6,EMPTY,F,9]", "[Hierarchy,7,EMPTY,G,3]"});
    // Keys 100, 101, ... each below the one before, the first below G.
    for (int i = 0; i < chain; ++i)
        parse_scene_text_line("[Hierarchy," + std::to_string(100 + i) + ",EMPTY,L" + std::to_string(i) + "," +
                                  (i ? std::to_string(99 + i) : std::string("7")) + "]",
                              test.mD);
    test.Build();
    DezNode* top = test.mScene->GetRootNode();
    std::vector<std::string> names;
    for (int i = 0; i < top->GetChildCount(); ++i)
        names.push_back(top->GetChild(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Top", "A", "D", "F"}));
    EXPECT_EQ(test.Node("2")->GetParent(), test.Node("1"));
    EXPECT_EQ(test.Node("5")->GetParent(), test.Node("1"));
    EXPECT_EQ(test.Node("3")->GetParent(), test.Node("0"));
    EXPECT_EQ(test.Node("7")->GetParent(), test.Node("3"));
    for (int i = 1; i < chain; ++i)
        ASSERT_EQ(test.Node(std::to_string(100 + i).c_str())->GetParent(),
                  test.Node(std::to_string(99 + i).c_str()))
            << i;
}

TEST_F(NodeTreeTest, TopKeepsWhatNoParentTook)
{
    ExpectTopKeepsWhatNoParentTook(*this, 0);
}

TEST_F(NodeTreeTest, TopKeepsWhatNoParentTookAmongManyMoves)
{
    ExpectTopKeepsWhatNoParentTook(*this, 400);
}

// Keys whose text order is not their number order, node records of keys that are no
// object between them, and objects without node records: each object still gets its
// own node, bind matrix and parent, and children join their parent in key order.
TEST_F(NodeTreeTest, ObjectsMeetTheirRecordsWhateverTheKeyOrder)
{
    Read({"[Hierarchy,2,EMPTY,Two,1]", "[Hierarchy,10,EMPTY,Ten,1]", "[Hierarchy,1,EMPTY,One,-1]",
          "[Hierarchy,20,EMPTY,Twenty,1]", "[Hierarchy,3,EMPTY,Bare,10]", "[Node,0,Visibility,,0]",
          "[Node,11,BindPose,,9]", "[Node,1,BindPose,,1]", "[Node,10,BindPose,,10]", "[Node,2,BindPose,,2]",
          "[Node,20,BindPose,,20]", "[Node,20,Visibility,,0]", "[Node,4,BindPose,,4]", BindPose(1, 1, 0, 0),
          BindPose(2, 2, 0, 0), BindPose(10, 10, 0, 0), BindPose(20, 20, 0, 0), BindPose(9, 9, 9, 9)});
    Build();
    DezNode* one = Node("1");
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->GetChildCount(), 3);
    const char* names[] = {"Ten", "Two", "Twenty"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(one->GetChild(i)->GetName(), names[i]);
    struct Case
    {
        const char* key;
        const char* name;
        double x; // local translation
    };
    const Case cases[] = {{"1", "One", 100}, {"2", "Two", 100}, {"10", "Ten", 900}, {"20", "Twenty", 1900}};
    for (const Case& c : cases)
    {
        ASSERT_NE(Node(c.key), nullptr) << c.key;
        EXPECT_STREQ(Node(c.key)->GetName(), c.name);
        ExpectVector(Lcl(Node(c.key)->LclTranslation), c.x, 0, 0, c.key);
    }
    EXPECT_EQ(Node("3")->GetParent(), Node("10"));
    EXPECT_EQ(Node("0"), nullptr);
    EXPECT_EQ(Node("11"), nullptr);
    EXPECT_EQ(Pose()->GetCount(), 4);
    EXPECT_EQ(mD.nodes.size(), 8u); // 0, 1, 10, 11, 2, 20, 3, 4
}

TEST_F(NodeTreeTest, TimeModeFromTheFrameRate)
{
    struct Case
    {
        const char* line;
        DezTime::EMode mode;
        double custom;
    };
    const Case cases[] = {{"[FrameRate,24.000000]", DezTime::eFrames24, -1.0},
                          {"[FrameRate,12.500000]", DezTime::eCustom, 12.5},
                          {"", DezTime::eFrames30, -1.0}};
    for (const Case& c : cases)
    {
        DezScene* scene = DezScene::Create(mManager, c.line);
        MyDictionaries d;
        parse_scene_text_line(c.line, d);
        build_scene(scene, d, MyExportOptions());
        EXPECT_EQ(scene->GetGlobalSettings()->GetTimeMode(), c.mode) << c.line;
        if (c.mode == DezTime::eCustom)
        {
            EXPECT_DOUBLE_EQ(scene->GetGlobalSettings()->GetCustomFrameRate(), c.custom);
        }
    }
}

// IK chains, custom properties and pose keys reach the objects their node records name,
// whatever the order of the keys as text and as numbers; records of keys without an
// object and objects without records are passed over.
TEST_F(NodeTreeTest, ChainsPropertiesAndKeysMeetTheirObjects)
{
    const std::string pose_key = "0,0.01,0,0,0,0,0.01,0,0,0,0,0.01,0,3,0,0,1]";
    Read({"[Hierarchy,2,EMPTY,Two,-1]", "[Hierarchy,9,EMPTY,Nine,-1]", "[Hierarchy,10,EMPTY,Ten,-1]",
          "[Hierarchy,11,EMPTY,Eleven,-1]", "[Hierarchy,100,EMPTY,Hundred,-1]",
          "[Node,10,IK,,0]", "[Node,9,IK,,1]", "[Node,7,IK,,0]", "[Node,11,IK,,5]",
          "[IK,0,TenChain,-1,0]", "[IK,1,NineChain,2,0]",
          "[Node,100,CustomProperty,,0]", "[Node,2,CustomProperty,,1]", "[Node,8,CustomProperty,,0]",
          "[CustomProperty,0,0,1,tag,INT,100]", "[CustomProperty,1,0,1,tag,INT,2]",
          "[Node,11,PoseKey,Take,0]", "[Node,1,PoseKey,Take,1]", "[Node,100,PoseKey,Take,1]",
          "[PoseKey,0,0,1," + pose_key, "[PoseKey,1,0,1," + pose_key});
    Build();

    struct Chain
    {
        const char* name;
        const char* end;
        const char* effector; // null: a null made for the chain
    };
    const Chain chains[] = {{"NineChain", "9", "2"}, {"TenChain", "10", nullptr}};
    ASSERT_EQ(mScene->GetSrcObjectCount<DezConstraintSingleChainIK>(), 2);
    for (int i = 0; i < 2; ++i)
    {
        DezConstraintSingleChainIK* ik = mScene->GetSrcObject<DezConstraintSingleChainIK>(i);
        const Chain* c = std::string(ik->GetName()) == chains[0].name ? &chains[0] : &chains[1];
        EXPECT_STREQ(ik->GetName(), c->name);
        EXPECT_EQ(ik->GetEndJointObject(), Node(c->end)) << c->name;
        EXPECT_EQ(ik->GetFirstJointObject(), Node(c->end)) << c->name;
        if (c->effector)
        {
            EXPECT_EQ(ik->GetEffectorObject(), Node(c->effector)) << c->name;
        }
        else
        {
            EXPECT_STREQ(ik->GetEffectorObject()->GetName(), c->name);
        }
    }

    struct Object
    {
        const char* key;
        int tag;        // 0: no property
        bool animated;
    };
    const Object objects[] = {{"2", 2, false}, {"9", 0, false}, {"10", 0, false}, {"11", 0, true},
                              {"100", 100, true}};
    for (const Object& o : objects)
    {
        DezNode* node = Node(o.key);
        ASSERT_NE(node, nullptr) << o.key;
        DezProperty tag = node->FindProperty("tag");
        EXPECT_EQ(tag.IsValid(), o.tag != 0) << o.key;
        if (o.tag)
        {
            EXPECT_EQ(tag.Get<int>(), o.tag) << o.key;
        }
        EXPECT_EQ(node->LclTranslation.IsAnimated(), o.animated) << o.key;
    }
    EXPECT_EQ(Node("7"), nullptr);
    EXPECT_EQ(Node("8"), nullptr);
    EXPECT_EQ(Node("1"), nullptr);
}

// An object's PoseKey entries make their stacks in order even where the keys they
// name are missing; an object without such entries, an empty entry and the entries of
// a key that is no object make none.
TEST_F(NodeTreeTest, PoseKeyEntriesMakeStacksOfTheirObjectsOnly)
{
    Read({"[Hierarchy,0,EMPTY,Still,-1]", "[Hierarchy,1,EMPTY,Keyed,-1]", "[Node,0,Visibility,,1]",
          "[Node,1,PoseKey,First,7]", "[Node,1,PoseKey,Second,8]", "[Node,5,PoseKey,Stray,0]"});
    mD.nodes["0"]["PoseKey"];
    Build();
    ASSERT_EQ(mScene->GetSrcObjectCount<DezAnimStack>(), 2);
    EXPECT_STREQ(mScene->GetSrcObject<DezAnimStack>(0)->GetName(), "First");
    EXPECT_STREQ(mScene->GetSrcObject<DezAnimStack>(1)->GetName(), "Second");
    EXPECT_FALSE(Node("1")->LclTranslation.IsAnimated());
    EXPECT_FALSE(Node("0")->LclTranslation.IsAnimated());
}
