// Characters, control sets, poses, nested character poses and settings written into
// DEZ 5 documents, and read back by the DEZ 5 reader.
#include "diviva/fileio/dez5/tests/dez5writefixture.h"

#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezpose.h"

#include <iterator>

namespace diviva::testing
{

namespace
{

/// A group element the old format did not know (library version above 4000).
bool FindElementNewerThan(int version, DezCharacter::EGroupId& group, int& index)
{
    // Goes through the groups in order and stops at the first element strictly above the given
    // version; one of exactly that version does not count. When nothing is found the output
    // arguments keep the caller's values.
    for (int g = 0; g < DezCharacter::eLastGroupId; ++g)
        for (int i = 0; i < DezCharacter::GetCharacterGroupCount(static_cast<DezCharacter::EGroupId>(g)); ++i)
            if (DezCharacter::GetCharacterGroupVersionByIndex(static_cast<DezCharacter::EGroupId>(g), i) > version)
            {
                group = static_cast<DezCharacter::EGroupId>(g);
                index = i;
                return true;
            }
    return false;
}

} // namespace

// Checks the written blocks first, then reads the scene back in both formats. Two characters are
// needed, because one serves as the input of the other.
TEST_F(Dez5WriterTest, CharactersWithTheirControlSetsReadBack)
{
    DezNode* hips = AddNode("hips");
    DezNode* hand = AddNode("hand", hips);
    // Creating a character returns an index, which is then turned into the object; the same index
    // order decides the order of the blocks below.
    auto* hero = static_cast<DezCharacter*>(mScene->GetCharacter(mScene->CreateCharacter("hero")));
    DezCharacterLink link;
    link.mNode = hips;
    link.mOffsetT = DezVector4(1, 2, 3, 1);
    // The hips are linked, the character's own reference is left unset on purpose, and the checks
    // below rely on that contrast.
    hero->SetCharacterLink(DezCharacter::eHips, link, true);
    DezCharacter::EGroupId newGroup = DezCharacter::eGroupBase;
    int newIndex = 0;
    // Searched for at run time so that the test does not depend on one particular element. Without
    // a match the values would stay at their defaults, so the test must stop here.
    ASSERT_TRUE(FindElementNewerThan(4000, newGroup, newIndex));
    // Held by reference, so the calls below change the character's own control set.
    DezControlSet& set = hero->GetControlSet();
    set.SetType(DezControlSet::eFkIk);
    DezControlSetLink setLink;
    setLink.mNode = hips;
    // This is the reference of the control set. It does not set the character's reference link,
    // which is still expected without a model.
    set.SetControlSetLink(DezCharacter::eReference, setLink);
    DezEffector effector;
    effector.mNode = hips;
    effector.mTActive = true;
    set.SetEffector(DezEffector::eHips, effector);
    // Uses the child node, so the auxiliary effector can be told from the main one, which points
    // at the hips.
    set.SetEffectorAux(DezEffector::eLeftWrist, hand, DezEffector::eAux1);
    auto* follower = static_cast<DezCharacter*>(mScene->GetCharacter(mScene->CreateCharacter("follower")));
    // Makes the first character the input of the second; the document stores this as the index 0.
    follower->SetInput(DezCharacter::eInputCharacter, hero);

    const Dez6Field file = WriteParsed();
    const std::vector<const Dez6Field*> characters = file.All("CHARACTER");
    ASSERT_EQ(characters.size(), 2u);
    const Dez6Field& written = *characters[0];
    EXPECT_EQ(written.Find("CONSTRAINT")->Joined(), "Constraint::hero");
    // An unset reference writes the neutral offsets, no model.
    const Dez6Field* reference = written.Find("REFERENCE");
    EXPECT_EQ(reference->Find("MODEL"), nullptr);
    // Neutral means 0 for a translation offset and 1 for a scaling offset.
    EXPECT_EQ(reference->Find("TOFFSETX")->Joined(), "0");
    EXPECT_EQ(reference->Find("SOFFSETZ")->Joined(), "1");
    EXPECT_EQ(written.Path("BASE")->Find("LINK", "Hips")->Find("MODEL")->Joined(), "Model::hips");
    // Old elements always, an unset newer one never.
    const std::string newName = DezCharacter::GetCharacterGroupNameByIndex(newGroup, newIndex);
    // The newer element is looked for in every group field, not just its own, so it is also caught
    // when it lands in the wrong group.
    for (const DezCharacterGroupField& g : kDezCharacterGroups)
    {
        ASSERT_NE(written.Find(g.mField), nullptr) << g.mField;
        EXPECT_EQ(written.Find(g.mField)->Find("LINK", newName), nullptr) << g.mField;
    }
    // This element was never linked, yet it is written because the old format knew it.
    EXPECT_NE(written.Path("BASE")->Find("LINK", "LeftUpLeg"), nullptr);
    EXPECT_EQ(characters[1]->Find("CHARACTERINDEX")->Joined(), "0");
    ASSERT_NE(file.Find("Constraints"), nullptr);
    // Besides its own block, each character is listed once in the constraints group.
    EXPECT_EQ(file.Find("Constraints")->Find("Group")->All("Constraint").size(), 2u);

    for (auto mode : {DezWriterDez5::eAscii, DezWriterDez5::eBinary})
    {
        SCOPED_TRACE(mode);
        bool ok = false;
        DezScene* scene = ReadScene(WriteFile(mode), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        ASSERT_EQ(scene->GetCharacterCount(), 2);
        auto* read = static_cast<DezCharacter*>(scene->GetCharacter(0));
        EXPECT_STREQ(read->GetName(), "hero");
        DezCharacterLink back;
        ASSERT_TRUE(read->GetCharacterLink(DezCharacter::eHips, &back));
        // Both pointers come from the scene just read, so they can be compared directly; this
        // shows that the name was resolved to the node and not to a copy.
        EXPECT_EQ(back.mNode, Find(scene, "hips"));
        // Index 1 is the Y offset, set to 2 above.
        EXPECT_DOUBLE_EQ(back.mOffsetT[1], 2.0);
        DezControlSet& readSet = read->GetControlSet();
        EXPECT_EQ(readSet.GetType(), DezControlSet::eFkIk);
        DezEffector readEffector;
        ASSERT_TRUE(readSet.GetEffector(DezEffector::eHips, &readEffector));
        EXPECT_TRUE(readEffector.mTActive);
        // The prefixed auxiliary model resolves.
        DezNode* aux = nullptr;
        ASSERT_TRUE(readSet.GetEffectorAux(DezEffector::eLeftWrist, &aux, DezEffector::eAux1));
        EXPECT_EQ(aux, Find(scene, "hand"));
        // The control set comes back as a plug of its own; the character had no input.
        ASSERT_EQ(scene->GetControlSetPlugCount(), 1);
        EXPECT_STREQ(scene->GetControlSetPlug(0)->GetName(), "hero_Ctrl");
        // The index written for the input must lead back to the first character object of the same
        // scene.
        EXPECT_EQ(static_cast<DezCharacter*>(scene->GetCharacter(1))->GetInputObject(), read);
    }
}

TEST_F(Dez5WriterTest, PosesAndTheGenericPersistenceBlock)
{
    DezNode* arm = AddNode("arm");
    DezMatrix moved;
    // The fourth row holds the translation, so this moves the node by 5 along X.
    moved[3][0] = 5.0;
    DezPose* bind = DezPose::Create(mScene, "bind");
    bind->SetIsBindPose(true);
    bind->Add(arm, moved);
    mScene->AddPose(bind);
    DezPose* rest = DezPose::Create(mScene, "rest");
    // The last argument marks the matrix as local; the bind pose is added without it, and the
    // "Local" field is checked for both.
    rest->Add(arm, moved, true);
    mScene->AddPose(rest);
    mScene->CreateCharacterPose("stance");

    struct Case
    {
        bool characters;
        size_t poses; // "Pose" fields written
    };
    // Character poses are stored as "Pose" fields beside ordinary poses. With the option on there
    // are 2 + 1 = 3 fields, without it just the 2 ordinary ones.
    for (const Case& c : {Case{true, 3}, Case{false, 2}})
    {
        SCOPED_TRACE(c.characters);
        SetOption("Export|AdvOptGrp|Dez|Character", c.characters);
        const Dez6Field file = WriteParsed();
        const Dez6Field* block = file.Find("SceneGenericPersistence");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->All("Pose").size(), c.poses);
        EXPECT_EQ(block->Find("Pose", "Pose::bind")->Path("PoseNode/Local"), nullptr);
        EXPECT_EQ(block->Find("Pose", "Pose::rest")->Path("PoseNode/Local")->Joined(), "1");
        EXPECT_EQ(block->Find("Pose", "Pose::rest")->Path("PoseNode/Node")->Joined(), "Model::arm");
    }
    // Prefixed pose nodes resolve on reading.
    bool ok = false;
    // The last pass of the loop left the character option off, so this file is written with the
    // two ordinary poses alone.
    DezScene* scene = ReadScene(WriteFile(DezWriterDez5::eBinary), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    ASSERT_EQ(scene->GetPoseCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        DezPose* pose = scene->GetPose(i);
        ASSERT_EQ(pose->GetCount(), 1);
        EXPECT_EQ(pose->GetNode(0), Find(scene, "arm"));
        EXPECT_DOUBLE_EQ(pose->GetMatrix(0)[3][0], 5.0);
        // Holds for both poses whatever their order: the bind pose has a global matrix, the rest
        // pose a local one.
        EXPECT_EQ(pose->IsLocalMatrix(0), !pose->IsBindPose());
    }

    // Nothing but document information still writes the block.
    mScene = DezScene::Create(mManager, "bare");
    // Without document information the scene would have nothing to put into the block, and the
    // check below would prove nothing.
    ASSERT_NE(mScene->GetDocumentInfo(), nullptr);
    const Dez6Field bare = WriteParsed();
    ASSERT_NE(bare.Find("SceneGenericPersistence"), nullptr);
    EXPECT_NE(bare.Find("SceneGenericPersistence")->Find("SceneInfo"), nullptr);
    EXPECT_EQ(bare.Find("CHARACTER"), nullptr);
    EXPECT_EQ(bare.Find("Constraints"), nullptr);
}

// A character pose carries a scene of its own inside the outer document. The test checks that
// writing it leaves the export options alone and that nodes of the two scenes do not mix.
TEST_F(Dez5WriterTest, NestedCharacterPosesRoundTripAndKeepTheOptions)
{
    const char* const options[] = {"Model",     "Material",        "Texture",  "Shape", "Gobo", "Pivot",
                                   "Animation", "Global_Settings", "EMBEDDED"};
    // Alternating values, on for even and off for odd indices, so that an option forced either way
    // during the write is noticed.
    for (size_t i = 0; i < std::size(options); ++i)
        SetOption(std::string("Export|AdvOptGrp|Dez|") + options[i], i % 2 == 0);
    auto* pose = static_cast<DezCharacterPose*>(mScene->GetCharacterPose(mScene->CreateCharacterPose("stance")));
    DezScene* poseScene = pose->GetPoseScene();
    // Created in the pose's scene, not in the fixture's, and hung under that scene's root so that
    // it belongs to its node tree.
    DezNode* hips = DezNode::Create(poseScene, "hips");
    hips->LclTranslation.Set(DezDouble3(1, 2, 3));
    poseScene->GetRootNode()->AddChild(hips);
    hips->AddChild(DezNode::Create(poseScene, "leg"));
    AddNode("outer");
    // The option being on shows that the outer scene's models are written.
    SetOption("Export|AdvOptGrp|Dez|Model", true);

    for (auto mode : {DezWriterDez5::eAscii, DezWriterDez5::eBinary})
    {
        SCOPED_TRACE(mode);
        const std::string path = WriteFile(mode);
        // Starts at 1 because "Model" was set separately above. The default passed in is the
        // opposite of the expected value: for "Material", index 1, it is true while false is
        // expected. An option that has disappeared therefore fails as well as one that was
        // changed.
        for (size_t i = 1; i < std::size(options); ++i)
            EXPECT_EQ(mSettings->GetBoolProp((std::string("Export|AdvOptGrp|Dez|") + options[i]).c_str(), i % 2 != 0),
                      i % 2 == 0)
                << options[i];
        bool ok = false;
        DezScene* scene = ReadScene(path, &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        DezScene* read = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0))->GetPoseScene();
        DezNode* readHips = Find(read, "hips");
        ASSERT_NE(readHips, nullptr);
        ASSERT_EQ(readHips->GetChildCount(), 1);
        EXPECT_STREQ(readHips->GetChild(0)->GetName(), "leg");
        // Three checks against mixing: the outer node must not be in the pose, must be in the
        // outer scene, and the pose's node must not be in the outer scene.
        EXPECT_EQ(Find(read, "outer"), nullptr);
        EXPECT_NE(Find(scene, "outer"), nullptr);
        EXPECT_EQ(Find(scene, "hips"), nullptr);
    }
}

// Writes an otherwise untouched scene and checks which settings blocks appear, then looks at the
// perspective camera in the scene itself.
TEST_F(Dez5WriterTest, GlobalSettingsHideTheProducerCameras)
{
    const Dez6Field file = WriteParsed();
    EXPECT_NE(file.Find("AmbientRenderSettings"), nullptr);
    EXPECT_NE(file.Find("FogOptions"), nullptr);
    EXPECT_EQ(file.Find("ShadowPlanes"), nullptr);
    EXPECT_NE(file.Find("RendererSetting"), nullptr);
    const Dez6Field* settings = file.Find("Settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(settings->Find("TimeMode"), nullptr);
    EXPECT_NE(settings->Find("FrameRate"), nullptr);
    DezCamera* perspective = mScene->GetGlobalCameraSettings().GetCameraProducerPerspective();
    // The camera or its node may be missing, in which case the camera checks are skipped and the
    // test still passes on the settings alone.
    if (perspective && perspective->GetNode(0))
    {
        EXPECT_NE(settings->Find("Camera", "Producer Perspective"), nullptr);
        // These two look at the node in the scene that was written, not at the document, so they
        // depend on the write above having taken place.
        EXPECT_FALSE(perspective->GetNode(0)->GetVisibility());
        EXPECT_EQ(perspective->GetNode(0)->GetShadingMode(), DezNode::eWireFrame);
    }
}

} // namespace diviva::testing
