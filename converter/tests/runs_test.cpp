// The two runs on scenes in memory: what an extraction writes, and that writing,
// reading and building come back to the same text.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznull.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

struct RunsTest : SceneFixture
{
    std::string Extract(DezScene* scene, MyImportOptions options = {})
    {
        MyDictionaries d;
        EXPECT_TRUE(extract_scene(scene, options, "in.dez", d));
        MyTextWriter out;
        save_scene_text(out, d);
        return out.text();
    }
    DezScene* Build(const std::string& text)
    {
        MyDictionaries d;
        for (const std::string& line : split(text, "\n"))
            parse_scene_text_line(line, d);
        DezScene* scene = DezScene::Create(mManager, "built");
        build_scene(scene, d, MyExportOptions());
        return scene;
    }
    template <class T> static void User(DezNode* node, const DezDataType& type, const char* name, const T& value)
    {
        DezProperty p = DezProperty::Create(node, type, name);
        p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
        p.Set(value);
    }
};

} // namespace

TEST_F(RunsTest, EmptySceneWritesTheFrameRateAndElevenEmptyLines)
{
    EXPECT_EQ(Extract(mScene), "[FrameRate,30.000000]\n\n\n\n\n\n\n\n\n\n\n\n");
    EXPECT_EQ(Extract(Build("")), "[FrameRate,30.000000]\n\n\n\n\n\n\n\n\n\n\n\n");
    MyDictionaries d;
    EXPECT_FALSE(extract_scene(nullptr, {}, "", d));
}

TEST_F(RunsTest, EmptiesWithPropertiesComeBackToTheSameText)
{
    mScene->GetGlobalSettings()->SetTimeMode(DezTime::eCustom);
    mScene->GetGlobalSettings()->SetCustomFrameRate(12.5);
    DezNode* top = Add("Top,Left", 'n');
    Move(top, 100, -50, 25);
    top->LclRotation.Set(DezDouble3(10, 20, 30));
    DezNode* child = Add("Child", 'n', top);
    Move(child, 0, 200, 0);
    child->LclScaling.Set(DezDouble3(2, 2, 2));
    child->SetVisibility(false);
    Add("Bare", '-', child);
    User(top, DezIntDT, "count", 7);
    User(top, DezStringDT, "label", DezString("a,b"));
    User(child, DezDouble3DT, "offset", DezDouble3(1, 2, 3));
    User(child, DezDoubleDT, "weight", 0.25);

    std::string first = Extract(mScene);
    EXPECT_EQ(first.rfind("[FrameRate,12.500000]\n\n[Hierarchy,0,EMPTY,Top\\;Left,-1]\n[Hierarchy,1,EMPTY,Child,0]\n"
                          "[Hierarchy,2,EMPTY,Bare,1]\n\n",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("[Node,1,Visibility,,0]\n"), std::string::npos);
    EXPECT_NE(first.find("[CustomProperty,0,1,2,label,STRING,a\\;b]\n"), std::string::npos);
    EXPECT_NE(first.find("[CustomProperty,1,0,2,offset,VECTOR_FLOAT,1.000000,2.000000,3.000000]\n"),
              std::string::npos);
    EXPECT_EQ(first.find("-nan"), std::string::npos);

    // Local transforms rebuilt from six-decimal bind matrices carry rounding into
    // the default poses once; after that round the text stays as it is.
    std::string second = Extract(Build(first));
    EXPECT_EQ(second.substr(second.find("[BindPose")), first.substr(first.find("[BindPose")));
    std::string third = Extract(Build(second));
    EXPECT_EQ(third, second);

    // No byte depends on the locale.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
    {
        EXPECT_EQ(Extract(Build(second)), second);
        std::setlocale(LC_ALL, "C");
    }
}

TEST_F(RunsTest, UnrotatedEmptiesComeBackByteForByte)
{
    DezNode* top = Add("Top", 'n');
    Move(top, 100, -50, 25);
    DezNode* child = Add("Child", 'n', top);
    Move(child, 0, 200, 0);
    child->LclScaling.Set(DezDouble3(2, 2, 2));
    User(child, DezDoubleDT, "weight", 0.25);
    std::string first = Extract(mScene);
    EXPECT_EQ(Extract(Build(first)), first);
}

TEST_F(RunsTest, ArmaturesAndBonesAreWrittenWithTheirEntries)
{
    DezNode* rig = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', rig);
    Move(hip, 0, 0, 100);
    Add("Leg", 'b', hip);
    User(rig, DezIntDT, "ignored", 1);
    User(hip, DezIntDT, "kept", 2);
    std::string text = Extract(mScene);
    EXPECT_NE(text.find("[Hierarchy,0,ARMATURE,Rig,-1]\n[Hierarchy,0.1,BONE,Hip,0]\n[Hierarchy,0.2,BONE,Leg,0.1]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Node,0.1,Deform,,0]\n"), std::string::npos);
    EXPECT_NE(text.find("[Node,0.1,CustomProperty,,0]\n"), std::string::npos);
    EXPECT_EQ(text.find("[Node,0,CustomProperty"), std::string::npos);
    // The hip's bind record holds its place scaled by 0.01: field 16 is z.
    EXPECT_NE(text.find("[BindPose,1,0.010000,0.000000,0.000000,0.000000,0.000000,0.010000,0.000000,0.000000,"
                        "0.000000,0.000000,0.010000,0.000000,0.000000,0.000000,1.000000,1.000000]"),
              std::string::npos)
        << text;

    // Armatures under a null and at the top, bones under both. Building makes the
    // empties before the armatures, so the walk meets them in another order once;
    // from then on the text stays as it is.
    DezNode* holder = Add("Holder", 'n');
    Move(holder, 10, 0, 0);
    DezNode* loose = Add("Loose", 'b');
    Move(loose, 0, 30, 0);
    Add("Tail", 'b', loose);
    DezNode* inner = Add("InnerRig", 'n', holder);
    Add("Arm", 'b', inner);
    std::string first = Extract(mScene);
    EXPECT_NE(first.find(",ARMATURE,Armature,-1]"), std::string::npos) << first;
    EXPECT_NE(first.find(",ARMATURE,InnerRig,"), std::string::npos) << first;
    std::string second = Extract(Build(first));
    EXPECT_NE(second.find("[Hierarchy,0,EMPTY,Holder,-1]\n[Hierarchy,1,ARMATURE,InnerRig,0]\n"), std::string::npos);
    EXPECT_EQ(Extract(Build(second)), second);
}

TEST_F(RunsTest, BundledSampleIsAFixedPoint)
{
    MyDictionaries d;
    ASSERT_TRUE(read_scene_text_file(DIVIVA_TESTDATA "/converter/sample_scene.txt", d));
    build_scene(mScene, d, MyExportOptions());
    std::string sample;
    if (FILE* file = std::fopen(DIVIVA_TESTDATA "/converter/sample_scene.txt", "rb"))
    {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            sample.append(buffer, got);
        std::fclose(file);
    }
    EXPECT_EQ(Extract(mScene), sample);
    MyDictionaries missing;
    EXPECT_FALSE(read_scene_text_file(DIVIVA_TESTDATA "/converter/no_such_file.txt", missing));
}

TEST_F(RunsTest, DeepChainsAndParentCyclesAreExtracted)
{
    // 20,000 nulls in one chain, built from the bottom up.
    DezNode* top = nullptr;
    for (int i = 0; i < 20000; ++i)
    {
        DezNode* node = DezNode::Create(mScene, "c");
        node->AddNodeAttribute(DezNull::Create(mScene, "c"));
        node->LclTranslation.Set(DezDouble3(1, 0, 0));
        if (top)
            node->AddChild(top);
        top = node;
    }
    mScene->GetRootNode()->AddChild(top);
    // A parent cycle beside it, as a damaged file leaves one.
    DezNode* a = Add("A", 'n');
    DezNode* b = Add("B", 'b', a);
    b->ConnectSrcObject(a);
    MyDictionaries d;
    ASSERT_TRUE(extract_scene(mScene, {}, "", d));
    EXPECT_EQ(d.hierarchy.size(), 20002u);
    // The deepest null stands 20,000 units out: 200 in the file's units.
    const MyNode* deepest = find_node_entry(d.nodes, "19999", "DefaultPose");
    ASSERT_NE(deepest, nullptr);
    EXPECT_NEAR(d.default_poses[deepest->value].Get(3, 0), 200.0, 1e-6);
    EXPECT_NEAR(d.bind_poses[find_node_entry(d.nodes, "19999", "BindPose")->value].Get(3, 0), 200.0, 1e-6);
}
