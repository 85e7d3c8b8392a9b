// IK chains through both roads.
#include <gtest/gtest.h>

#include "converter/fileformats.h"
#include "converter/ikchains.h"
#include "converter/tests/programrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"

#include <fstream>

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

struct IKChainsTest : SceneFixture
{
    DezConstraintSingleChainIK* Chain(const char* name, DezNode* first, DezNode* end, DezNode* effector)
    {
        DezConstraintSingleChainIK* ik = DezConstraintSingleChainIK::Create(mScene, name);
        ik->SetFirstJointObject(first);
        ik->SetEndJointObject(end);
        ik->SetEffectorObject(effector);
        return ik;
    }
    static DezConstraintSingleChainIK* Find(DezScene* scene, const char* name)
    {
        for (int i = 0; i < scene->GetSrcObjectCount<DezConstraintSingleChainIK>(); ++i)
            if (std::string(scene->GetSrcObject<DezConstraintSingleChainIK>(i)->GetName()) == name)
                return scene->GetSrcObject<DezConstraintSingleChainIK>(i);
        return nullptr;
    }
    static DezNode* Child(DezNode* node, const char* name)
    {
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (std::string(node->GetChild(i)->GetName()) == name)
                return node->GetChild(i);
        return nullptr;
    }
};

} // namespace

// Chains out: steps counted to the first joint, effectors that are not empties
// written "-1", a first joint off the chain counted to the top; and back in.
TEST_F(IKChainsTest, ChainsBothWays)
{
    DezNode* rig = Add("Rig", 'n');
    DezNode* a = Add("A", 'b', rig);
    DezNode* b = Add("B", 'b', a);
    DezNode* c = Add("C", 'b', b);
    DezNode* d = Add("D", 'b', rig);
    Move(d, 5, 6, 7);
    Add("Free", 'b', rig);
    DezNode* target = Add("Target", 'n');
    DezNode* other = Add("Other", 'n');
    Chain("Arm,Left", a, c, target);
    Chain("Self", d, d, b);
    Chain("Far", other, b, nullptr);

    const std::string text = Extract(mScene);
    // Keys: Rig 0, A 0.1, B 0.2, C 0.3, D 0.4, Free 0.5, Target 6, Other 7.
    EXPECT_NE(text.find("[IK,0,Far,-1,4]\n[IK,1,Arm\\;Left,6,2]\n[IK,2,Self,-1,0]\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Node,0.3,IK,,1]\n"), std::string::npos);
    EXPECT_EQ(text.find("[Node,0.5,IK,"), std::string::npos);
    EXPECT_EQ(text.rfind("\n\n"), text.size() - 2) << "the IK section is last";

    DezScene* scene = Build(text);
    DezNode* root = scene->GetRootNode();
    DezNode* built_rig = Child(root, "Rig");
    ASSERT_TRUE(built_rig);
    DezNode* built_a = Child(built_rig, "A");
    DezNode* built_c = Child(Child(built_a, "B"), "C");
    DezConstraintSingleChainIK* arm = Find(scene, "Arm,Left");
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->GetFirstJointObject(), built_a);
    EXPECT_EQ(arm->GetEndJointObject(), built_c);
    EXPECT_EQ(arm->GetEffectorObject(), Child(root, "Target"));
    // A new effector named after the constraint, at the end joint's place, under the root.
    DezConstraintSingleChainIK* self = Find(scene, "Self");
    ASSERT_TRUE(self);
    DezNode* built_d = Child(built_rig, "D");
    EXPECT_EQ(self->GetFirstJointObject(), built_d);
    auto* effector = dynamic_cast<DezNode*>(self->GetEffectorObject());
    ASSERT_TRUE(effector);
    EXPECT_STREQ(effector->GetName(), "Self");
    EXPECT_EQ(effector->GetParent(), root);
    const DezDouble3 t = effector->LclTranslation.Get();
    EXPECT_NEAR(t[0], 5.0, 1e-6);
    EXPECT_NEAR(t[2], 7.0, 1e-6);
    // Four parent steps from B pass the top of the rebuilt tree: no constraint.
    EXPECT_FALSE(Find(scene, "Far"));
}

// Step counts read from a file: negative ones make no step.
TEST_F(IKChainsTest, StepCountsRead)
{
    const std::string text = "[Hierarchy,0,ARMATURE,Rig,-1]\n[Hierarchy,0.1,BONE,A,0]\n[Hierarchy,0.2,BONE,B,0.1]\n"
                             "[Node,0,BindPose,,0]\n[Node,0.1,BindPose,,0]\n[Node,0.2,BindPose,,0]\n"
                             "[Node,0.2,IK,,0]\n[Node,0.1,IK,,1]\n[Node,0,IK,,7]\n"
                             "[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
                             "[IK,0,Neg,-1,-3]\n[IK,1,One,-1,1]\n";
    DezScene* scene = Build(text);
    DezConstraintSingleChainIK* neg = Find(scene, "Neg");
    DezConstraintSingleChainIK* one = Find(scene, "One");
    ASSERT_TRUE(neg && one);
    EXPECT_EQ(neg->GetFirstJointObject(), neg->GetEndJointObject());
    EXPECT_STREQ(static_cast<DezNode*>(one->GetEndJointObject())->GetName(), "A");
    EXPECT_STREQ(static_cast<DezNode*>(one->GetFirstJointObject())->GetName(), "Rig");
    EXPECT_EQ(scene->GetSrcObjectCount<DezConstraintSingleChainIK>(), 2) << "an IK entry without its record";
}

// The program writes an IK chain into a DEZ 6.1 file, binary or ASCII, which the
// DEZ 6 reader reads back with its joints and effector.
TEST_F(IKChainsTest, ChainsThroughDez6Files)
{
    DezNode* rig = Add("Rig", 'n');
    DezNode* a = Add("A", 'b', rig);
    DezNode* b = Add("B", 'b', a);
    DezNode* c = Add("C", 'b', b);
    DezNode* target = Add("Target", 'n');
    Chain("Arm", a, c, target);
    const std::string text = Extract(mScene);
    ASSERT_NE(text.find("[IK,0,Arm,"), std::string::npos) << text;
    scenebridge::testing::TempFolder folder;
    {
        std::ofstream out(folder.path / "in.txt", std::ios::binary);
        out << text;
    }
    for (const char* format : {"binary", "ascii"})
    {
        SCOPED_TRACE(format);
        std::vector<std::string> arguments = scenebridge::testing::export_arguments("in.txt", "chain.dez");
        arguments[3] = format;
        arguments[4] = "DEZ201000";
        const auto run = scenebridge::testing::run_program(arguments, folder.path.string());
        ASSERT_EQ(run.status, 0) << run.output << run.errors;

        // Read back through the importer, which picks the DEZ 6 reader for a 6.1 file.
        std::string path = (folder.path / "chain.dez").string();
        DezScene* scene = nullptr;
        std::string error;
        ASSERT_EQ(import_scene_file(mManager, path.c_str(), scene, error), MyImportResult::eRead) << error;
        DezConstraintSingleChainIK* arm = Find(scene, "Arm");
        ASSERT_TRUE(arm);
        auto name = [](DezObject* object) { return std::string(object ? object->GetName() : "(none)"); };
        EXPECT_EQ(name(arm->GetFirstJointObject()), "A");
        EXPECT_EQ(name(arm->GetEndJointObject()), "C");
        EXPECT_EQ(name(arm->GetEffectorObject()), "Target");

        // And the whole road back: the chain's record comes out of the DEZ 6.1 file.
        const auto back =
            scenebridge::testing::run_program(scenebridge::testing::import_arguments("chain.dez", "back.txt"),
                                              folder.path.string());
        ASSERT_EQ(back.status, 0) << back.output << back.errors;
        EXPECT_NE(scenebridge::testing::file_contents((folder.path / "back.txt").string()).find("[IK,0,Arm,"),
                  std::string::npos);
    }
}
