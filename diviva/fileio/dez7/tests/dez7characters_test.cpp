// Characters, constraints and control-set plugs written by the DEZ 7 writer and
// read back by the DEZ 7 reader, with the link directions of older versions.
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"

namespace diviva::testing
{
namespace
{

// The class filter in the criteria is what makes the unchecked cast valid. Callers test the result
// for null before use, as a scene read back may hold no such object.
template <class T> T* First(DezScene* scene)
{
    return static_cast<T*>(scene->GetSrcObject(DezCriteria::ObjectType(T::ClassId), 0));
}

} // namespace

// Builds one character with two node links and a template name, two constraints that share a
// target and a driver, and a control set plug. The text of a written file is checked first. Then
// the scene is written and read in several versions and modes, and each copy is compared with the
// values set here.
TEST_F(Dez7ReaderTest, CharactersAndConstraintsReadBack)
{
    DezNode* hips = AddNode("hips");
    DezNode* spine = AddNode("spine");
    DezNode* target = AddNode("target");
    DezNode* driver = AddNode("driver");

    DezCharacter* character = DezCharacter::Create(mScene, "hero");
    character->mVersion = 460;
    DezCharacterLink hipsLink;
    hipsLink.mNode = hips;
    hipsLink.mOffsetT = DezVector4(1, 2, 3, 1);
    hipsLink.mHasRotSpace = true;
    // Only y is inactive, and minimum and maximum use six different values, so mixed up axes or
    // limits show after reading.
    hipsLink.mRLimits.SetMinActive(true, false, true);
    hipsLink.mRLimits.SetMin(DezDouble3(1, 2, 3));
    hipsLink.mRLimits.SetMax(DezDouble3(4, 5, 6));
    ASSERT_TRUE(character->SetCharacterLink(DezCharacter::eHips, hipsLink, true));
    DezCharacterLink spineLink;
    spineLink.mNode = spine;
    ASSERT_TRUE(character->SetCharacterLink(
        DezCharacter::GetCharacterGroupElementByIndex(DezCharacter::eGroupSpine, 0), spineLink, true));
    // A link with only a template name is written; one naming nothing is not.
    character->GetCharacterLinkPtr(DezCharacter::eReference)->mTemplateName = "ref";

    auto* position = DezConstraintPosition::Create(mScene, "follow");
    position->SetConstrainedObject(target);
    position->AddConstraintSource(driver);
    auto* parent = DezConstraintParent::Create(mScene, "carry");
    parent->SetConstrainedObject(target);
    parent->AddConstraintSource(driver);
    parent->SetRotationOffset(driver, DezVector4(10, 20, 30, 1));
    parent->SetTranslationOffset(driver, DezVector4(1, 2, 3, 1));
    const int plug = mScene->CreateControlSetPlug("plug");
    ASSERT_GE(plug, 0);

    const std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string record = RecordOf(objects, "Constraint", character);
    EXPECT_NE(record.find("\t\tVersion: 460\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\t\tREFERENCE:  {\n\t\t\tNAME: \"ref\""), std::string::npos) << record;
    // The slot of a link that names nothing still appears, but with an empty block.
    EXPECT_NE(record.find("\t\tLEFT_FLOOR:  {\n\t\t}"), std::string::npos) << record;
    // 460 writes the "Version" field and 459 leaves it out. The value has to go back to 460 before
    // the loop below, which expects it in each scene read.
    character->mVersion = 459;
    EXPECT_EQ(RecordOf(Section(WriteFile(mScene), "Objects"), "Constraint", character).find("Version:"),
              std::string::npos);
    character->mVersion = 460;

    struct Case
    {
        const char* version;
        DezWriterDez7::EExportMode mode;
    } cases[] = {{"DEZ202000", DezWriterDez7::eBinary},
                 {"DEZ202000", DezWriterDez7::eAscii},
                 // Written turned around and turned back by the reader.
                 {"DEZ201400", DezWriterDez7::eAscii},
                 {"DEZ201300", DezWriterDez7::eBinary}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        // Each round gets a scene separate from mScene, so the objects must be looked up anew in
        // it. It is destroyed at the end of the round.
        DezScene* scene = WriteAndRead(mScene, c.mode, c.version);
        // The writer keeps the scene's own link direction.
        EXPECT_EQ(position->GetConstrainedObject(), target);

        auto* hero = First<DezCharacter>(scene);
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->mVersion, 460);
        const DezCharacterLink* readHips = hero->GetCharacterLinkPtr(DezCharacter::eHips);
        ASSERT_NE(readHips, nullptr);
        EXPECT_EQ(readHips->mOffsetT, DezVector4(1, 2, 3, 1));
        // This offset was not set above: ones are what an untouched scale offset holds, and they
        // must come back as such.
        EXPECT_EQ(readHips->mOffsetS, DezVector4(1, 1, 1, 1));
        EXPECT_TRUE(readHips->mHasRotSpace);
        // The start values are the opposite of the expected ones on each axis, so a call that
        // leaves them untouched fails the check.
        bool x = false, y = true, z = false;
        readHips->mRLimits.GetMinActive(x, y, z);
        EXPECT_TRUE(x && !y && z);
        EXPECT_EQ(readHips->mRLimits.GetMax(), DezDouble3(4, 5, 6));
        EXPECT_EQ(hero->GetCharacterLinkPtr(DezCharacter::eReference)->mTemplateName, DezString("ref"));
        // A link that was not filled must not take on the rotation space of the hips.
        EXPECT_FALSE(hero->GetCharacterLinkPtr(DezCharacter::eLeftUpLeg)->mHasRotSpace);

        auto* follow = First<DezConstraintPosition>(scene);
        ASSERT_NE(follow, nullptr);
        ASSERT_NE(follow->GetConstrainedObject(), nullptr);
        EXPECT_STREQ(follow->GetConstrainedObject()->GetName(), "target");
        auto* carry = First<DezConstraintParent>(scene);
        ASSERT_NE(carry, nullptr);
        ASSERT_EQ(carry->GetConstraintSourceCount(), 1);
        // Offsets are kept per source object, so they have to be asked for with the source found
        // in the read scene, not with driver from mScene.
        const DezObject* source = carry->GetConstraintSource(0);
        EXPECT_EQ(carry->GetRotationOffset(source), DezVector4(10, 20, 30, 1));
        EXPECT_EQ(carry->GetTranslationOffset(source), DezVector4(1, 2, 3, 1));
        EXPECT_EQ(scene->GetControlSetPlugCount(), 1);
        scene->Destroy(true);
    }
}

// The file text is built by hand, so the order and number of the link records can be chosen
// freely. Spine records carry names and are matched by them, prop records carry none and are taken
// by position.
TEST_F(Dez7ReaderTest, CharacterLinkRecordsByNameAndInOrder)
{
    const char* spineNames[4] = {};
    for (int i = 0; i < 4; ++i)
        spineNames[i] = DezCharacter::GetCharacterGroupNameByIndex(DezCharacter::eGroupSpine, i);
    auto link = [](const char* name, const char* fields) {
        return std::string("\t\t\tLINK: \"") + name + "\" {\n" + fields + "\t\t\t}\n";
    };
    // Named records in any order; the rotation space without "MAX" repeats "MIN".
    std::string spine;
    // The records run backwards, but each offset follows its name: the name at index 0 gets 1 and
    // stands last, the one at index 3 gets 4 and stands first. A reader going by position would
    // give element 0 the value 4.
    for (int i = 3; i >= 0; --i)
        spine += link(spineNames[i], ("\t\t\t\tTOFFSETX: " + std::to_string(i + 1) + "\n").c_str());
    const std::string rotation = "\t\t\t\tROTATIONSPACE:  {\n\t\t\t\t\tMIN: 1,2,3\n\t\t\t\t}\n";
    // Unnamed records fill the group in order; records past its size are passed over.
    std::string props;
    const int propsCount = DezCharacter::GetCharacterGroupCount(DezCharacter::eGroupProps);
    // Values start at 2 because the scale offset of an untouched link is 1, so a record that was
    // not read cannot pass. The two extra records must neither fail the read nor overwrite an
    // earlier link. Only the first record carries the rotation space.
    for (int i = 0; i < propsCount + 2; ++i)
        props += link("", ("\t\t\t\tSOFFSETY: " + std::to_string(i + 2) + "\n" + (i == 0 ? rotation : "")).c_str());
    const std::string body =
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Constraint\" {\n\t}\n}\nObjects:  {\n"
        "\tConstraint: 10, \"Constraint::hero\", \"Character\" {\n\t\tVersion: 460\n\t\tSPINE:  {\n" +
        spine + "\t\t}\n\t\tPROPS:  {\n" + props + "\t\t}\n\t}\n}\n";
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(body)), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto* hero = First<DezCharacter>(scene);
    ASSERT_NE(hero, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        const auto id = DezCharacter::GetCharacterGroupElementByIndex(DezCharacter::eGroupSpine, i);
        EXPECT_EQ(hero->GetCharacterLinkPtr(id)->mOffsetT[0], i + 1.0) << spineNames[i];
    }
    for (int i = 0; i < propsCount; ++i)
    {
        const auto id = DezCharacter::GetCharacterGroupElementByIndex(DezCharacter::eGroupProps, i);
        EXPECT_EQ(hero->GetCharacterLinkPtr(id)->mOffsetS[1], i + 2.0) << i;
    }
    const DezCharacterLink* first =
        hero->GetCharacterLinkPtr(DezCharacter::GetCharacterGroupElementByIndex(DezCharacter::eGroupProps, 0));
    ASSERT_TRUE(first->mHasRotSpace);
    EXPECT_EQ(first->mRLimits.GetMin(), DezDouble3(1, 2, 3));
    EXPECT_EQ(first->mRLimits.GetMax(), DezDouble3(1, 2, 3));
}

} // namespace diviva::testing

namespace diviva::testing
{

// Each pose node names its parent, and the tree is built from these names. "RootNode" puts hips
// under the root of the pose scene, and leg finds hips because that node came earlier.
TEST_F(Dez7ReaderTest, CharacterPoseNodesAndTheirParents)
{
    // The translation carries the flags "A+" and the other two properties only "A". The check for
    // the eAnimated flag further down relies on that plus.
    auto node = [](const char* name, const char* parent, const char* translation) {
        return std::string("\t\t\tPoseNode:  {\n\t\t\t\tNode: \"") + name + "\"\n\t\t\t\tParent: \"" + parent +
               "\"\n\t\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A+\"," + translation +
               "\n\t\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,0\n"
               "\t\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,1,1\n\t\t\t}\n";
    };
    // More nodes announced than present; a parent named by no earlier node and a
    // node naming itself leave the node without parent.
    const std::string body =
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Pose\" {\n\t}\n}\nObjects:  {\n"
        "\tPose: 10, \"Pose::stance\", \"CharacterPose\" {\n\t\tPoseScene:  {\n\t\t\tNbPoseNodes: 10\n" +
        node("hips", "RootNode", "1,2,3") + node("leg", "hips", "0,-1,0") + node("orphan", "nobody", "0,0,0") +
        node("self", "self", "0,0,0") + "\t\t}\n\t}\n\tPose: 11, \"Pose::empty\", \"CharacterPose\" {\n\t}\n}\n";
    // The same body is read as two file versions: 7400 takes the pose nodes, 7200 expects another
    // layout inside "PoseScene".
    for (int version : {7400, 7200})
    {
        SCOPED_TRACE(version);
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(Ascii(body, version)), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        // A pose that cannot be read does not fail the file: the read was asserted to succeed for
        // both versions just above.
        if (version == 7200)
        {
            // These poses are documents of the oldest generation: pose nodes are
            // not theirs, so the nested read fails and the poses are destroyed.
            EXPECT_EQ(scene->GetCharacterPoseCount(), 0);
            continue;
        }
        // A pose without "PoseScene" is destroyed.
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        auto* pose = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0));
        ASSERT_TRUE(pose && pose->Is<DezCharacterPose>());
        DezScene* poseScene = pose->GetPoseScene();
        ASSERT_NE(poseScene, nullptr);
        DezNode* root = poseScene->GetRootNode();
        // Only hips counts here. Nodes whose parent was not found are not moved to the root
        // instead.
        ASSERT_EQ(root->GetChildCount(), 1);
        DezNode* hips = root->GetChild(0);
        EXPECT_STREQ(hips->GetName(), "hips");
        EXPECT_EQ(hips->LclTranslation.Get(), DezDouble3(1, 2, 3));
        EXPECT_TRUE(hips->LclTranslation.GetFlag(DezPropertyFlags::eAnimated));
        ASSERT_EQ(hips->GetChildCount(), 1);
        EXPECT_STREQ(hips->GetChild(0)->GetName(), "leg");
        // These two cannot be reached through the tree, so they are looked up by name among the
        // objects connected to the scene.
        for (const char* name : {"orphan", "self"})
        {
            auto* loose = static_cast<DezNode*>(poseScene->FindSrcObject(DezCriteria::ObjectType(DezNode::ClassId), name));
            ASSERT_NE(loose, nullptr) << name;
            EXPECT_EQ(loose->GetParent(), nullptr) << name;
            EXPECT_EQ(loose->GetChildCount(), 0) << name;
        }
        scene->Destroy(true);
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

TEST_F(Dez7ReaderTest, WrittenCharacterPoseReadsBack)
{
    const int index = mScene->CreateCharacterPose("stance");
    ASSERT_GE(index, 0);
    auto* pose = static_cast<DezCharacterPose*>(mScene->GetCharacterPose(index));
    DezScene* poseScene = pose->GetPoseScene();
    ASSERT_NE(poseScene, nullptr);
    // A character is made only when the pose has none yet, so there is no second one. It is
    // created through the pose scene, and the assertion below shows that the pose finds it there.
    if (!pose->GetCharacter())
        poseScene->CreateCharacter("posed");
    ASSERT_NE(pose->GetCharacter(), nullptr);
    DezNode* hips = DezNode::Create(poseScene, "hips");
    hips->LclTranslation.Set(DezDouble3(1, 2, 3));
    poseScene->GetRootNode()->AddChild(hips);
    hips->AddChild(DezNode::Create(poseScene, "leg"));

    const std::string objects = Section(WriteFile(mScene), "Objects");
    // The root of the pose scene is not counted: hips and leg make two.
    EXPECT_NE(objects.find("\t\t\tNbPoseNodes: 2\n"), std::string::npos) << objects;
    EXPECT_NE(objects.find("\t\t\tCHARACTERIZE: 1\n"), std::string::npos);
    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        DezScene* scene = WriteAndRead(mScene, mode);
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        auto* read = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0));
        ASSERT_TRUE(read && read->GetPoseScene());
        DezNode* root = read->GetPoseScene()->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        EXPECT_EQ(root->GetChild(0)->LclTranslation.Get(), DezDouble3(1, 2, 3));
        ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "leg");
        scene->Destroy(true);
    }
}

// Uses the same two level tree as the test before, but written as DEZ201200. A 7200 file with pose
// nodes loses its pose on reading, as the hand-written case shows, so the writer has to choose the
// layout by version for the tree to come back.
TEST_F(Dez7ReaderTest, CharacterPosesWrittenForVersion72AreNestedDocumentsThatReadBack)
{
    auto* pose = static_cast<DezCharacterPose*>(mScene->GetCharacterPose(mScene->CreateCharacterPose("stance")));
    DezScene* poseScene = pose->GetPoseScene();
    DezNode* hips = DezNode::Create(poseScene, "hips");
    poseScene->GetRootNode()->AddChild(hips);
    hips->AddChild(DezNode::Create(poseScene, "leg"));
    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        DezScene* scene = WriteAndRead(mScene, mode, "DEZ201200");
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        auto* read = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0));
        ASSERT_TRUE(read && read->GetPoseScene());
        DezNode* root = read->GetPoseScene()->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetName(), "hips");
        ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "leg");
        scene->Destroy(true);
    }
}

// Both models stand side by side in the text, and the tree comes from the "Children" field alone.
// Hips is named by no other model and ends up under the root. Leg is named by hips and must not
// appear under the root as well.
TEST_F(Dez7ReaderTest, CharacterPosesOfOlderFilesAreNestedDocumentsOfTheOldestGeneration)
{
    // Before 7.3 the pose scene is a document of the oldest generation in the
    // old layout: models with their children by name.
    const std::string body =
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Pose\" {\n\t}\n}\nObjects:  {\n"
        "\tPose: 10, \"Pose::stance\", \"CharacterPose\" {\n\t\tPoseScene:  {\n"
        "\t\t\tModel: \"Model::hips\" {\n\t\t\t\tType: \"Null\"\n\t\t\t\tChildren: \"Model::leg\"\n\t\t\t}\n"
        "\t\t\tModel: \"Model::leg\" {\n\t\t\t\tType: \"Null\"\n\t\t\t}\n\t\t}\n\t}\n}\n";
    bool ok = false;
    // The version 7200 sends the content of "PoseScene" down the older path. As a 7400 file the
    // pose would be read from "PoseNode" records, which this text does not have.
    DezScene* scene = ReadScene(WriteText(Ascii(body, 7200)), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
    auto* pose = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0));
    ASSERT_TRUE(pose && pose->GetPoseScene());
    DezNode* root = pose->GetPoseScene()->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    DezNode* hips = root->GetChild(0);
    EXPECT_STREQ(hips->GetName(), "hips");
    ASSERT_EQ(hips->GetChildCount(), 1);
    EXPECT_STREQ(hips->GetChild(0)->GetName(), "leg");
}

} // namespace diviva::testing

namespace diviva::testing
{

// Fills a pose scene with content that the nested document must leave out, checks the text for it,
// then makes sure that the shortened document still reads back with its tree.
TEST_F(Dez7ReaderTest, CharacterPosesOfFilesBefore73AreWrittenAsNestedDocumentsAndReadBack)
{
    const char* const options[] = {"Model", "Material", "Texture", "Shape", "Gobo",
                                   "Pivot", "Animation", "Global_Settings", "EMBEDDED"};
    // The nine options are switched on beforehand. The nested write works with them off, so
    // finding them on afterwards proves that they were restored. Had they been off from the start,
    // that check would show nothing.
    for (const char* option : options)
        SetOption(option, true);
    const int index = mScene->CreateCharacterPose("stance");
    ASSERT_GE(index, 0);
    auto* pose = static_cast<DezCharacterPose*>(mScene->GetCharacterPose(index));
    DezScene* poseScene = pose->GetPoseScene();
    ASSERT_NE(poseScene, nullptr);
    DezNode* hips = DezNode::Create(poseScene, "hips");
    poseScene->GetRootNode()->AddChild(hips);
    hips->AddChild(DezNode::Create(poseScene, "leg"));
    DezMesh* mesh = DezMesh::Create(poseScene, "");
    // Gives the mesh real points, so that a geometry written in full would produce a "Vertices:"
    // field and the search for it below means something.
    mesh->InitControlPoints(3);
    hips->SetNodeAttribute(mesh);
    // A stack with a layer gives the pose scene an animation, so the absence of "Takes:" is not
    // merely due to an empty scene.
    DezAnimStack::Create(poseScene, "Take")->AddMember(DezAnimLayer::Create(poseScene, "Layer"));

    const std::string objects = Section(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201200"), "Objects");
    const size_t at = objects.find("PoseScene:");
    ASSERT_NE(at, std::string::npos) << objects;
    // Cuts off what stands before the pose scene, so that the searches below cannot hit records of
    // the outer document in front of it.
    const std::string nested = objects.substr(at);
    EXPECT_NE(nested.find("Model: \"Model::hips\""), std::string::npos) << nested;
    EXPECT_NE(nested.find("Children: \"Model::leg\""), std::string::npos);
    // Written with the nine options off: the mesh as a null, no takes, no summary.
    EXPECT_EQ(nested.find("Vertices:"), std::string::npos);
    EXPECT_EQ(nested.find("Takes:"), std::string::npos);
    EXPECT_EQ(nested.find("Summary:"), std::string::npos);
    // ... and they hold their values again afterwards.
    for (const char* option : options)
        EXPECT_TRUE(mSettings->GetBoolProp((std::string("Export|AdvOptGrp|Dez|") + option).c_str(), false))
            << option;

    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        DezScene* scene = WriteAndRead(mScene, mode, "DEZ201200");
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        auto* read = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0));
        ASSERT_TRUE(read && read->GetPoseScene());
        DezNode* root = read->GetPoseScene()->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetName(), "hips");
        ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "leg");
        scene->Destroy(true);
    }
}

} // namespace diviva::testing
