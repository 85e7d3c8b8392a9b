// Poses, characters, character poses and constraints of DEZ 6 files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/scenegraph/dezpose.h"

namespace diviva::testing
{

namespace
{

/// A file with the nodes "a" and "b" and the further object records.
std::vector<Dez6Record> RiggedFile(std::vector<Dez6Record> objects)
{
    // Both inserts go to the front, so "b" goes in first and "a" lands ahead of it: the result is
    // a, b, then the caller's records. The vector is taken by value, which leaves the caller's
    // list as it was.
    objects.insert(objects.begin(), B("Model", {"Model::b", "Null"}, {P60({})}));
    objects.insert(objects.begin(), B("Model", {"Model::a", "Null"}, {P60({})}));
    // "Model" is listed before "Pose" and "Constraint". Objects are read in the order of the
    // definitions, so the two nodes exist by the time a pose or constraint refers to them.
    return {Definitions({"Model", "Pose", "Constraint"}), B("Objects", {}, std::move(objects)),
            B("Connections", {},
              {R("Connect", {"OO", "Model::a", "Model::Scene"}),
               R("Connect", {"OO", "Model::b", "Model::Scene"})})};
}

Dez6Record PoseNode(const char* node, double tx, int local)
{
    std::vector<Dez6Value> matrix;
    // An identity matrix in sixteen values: i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal.
    // Index 12 is row 3, column 0, and takes the x translation, which the pose test reads back
    // with Get(3, 0).
    for (int i = 0; i < 16; ++i)
        matrix.emplace_back(i == 12 ? tx : (i % 5 == 0 ? 1.0 : 0.0));
    return B("PoseNode", {}, {R("Node", {node}), R("Matrix", matrix), R("Local", {local})});
}

} // namespace

TEST_F(Dez6ReaderTest, PosesTakeNoMoreEntriesThanPresentAndBindPosesStayGlobal)
{
    // A pose keeps no more entries than announced and no more than present, less those whose node
    // is not found: 3 announced with 2 present give 2, and 0 announced with 1 present give 0. One
    // case announces the largest int with no entries at all, so the announced number cannot serve
    // as the real count. The local flag is honoured for "RestPose" and dropped for "BindPose".
    struct Case
    {
        const char* subType;
        int announced;
        std::vector<Dez6Record> entries;
        int count;
        bool local;
    } cases[] = {
        {"BindPose", 3, {PoseNode("Model::a", 5.0, 1), PoseNode("Model::b", 6.0, 1)}, 2, false},
        {"RestPose", 3, {PoseNode("Model::a", 5.0, 1), PoseNode("Model::b", 6.0, 1)}, 2, true},
        {"RestPose", 2, {PoseNode("Model::missing", 5.0, 0), PoseNode("Model::b", 6.0, 0)}, 1, false},
        {"BindPose", 2147483647, {}, 0, false},
        {"BindPose", 0, {PoseNode("Model::a", 5.0, 0)}, 0, false},
    };
    for (bool binary : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.subType) + " " + std::to_string(c.announced) +
                         (binary ? " binary" : ""));
            std::vector<Dez6Record> pose = {R("NbPoseNodes", {c.announced})};
            pose.insert(pose.end(), c.entries.begin(), c.entries.end());
            bool ok = false;
            DezScene* scene =
                ReadScene(Write(RiggedFile({B("Pose", {"Pose::p", c.subType}, pose)}), binary), &ok);
            ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
            // A pose left without entries is still added to the scene, so this holds for the cases
            // with a count of 0 too.
            ASSERT_EQ(scene->GetPoseCount(), 1);
            DezPose* read = scene->GetPose(0);
            ASSERT_EQ(read->GetCount(), c.count);
            for (int i = 0; i < read->GetCount(); ++i)
                EXPECT_EQ(read->IsLocalMatrix(i), c.local);
            // An empty pose has no last entry; the index below would be -1.
            if (c.count > 0)
            {
                // Wherever entries are kept, the last is "b" with an x translation of 6.0. That
                // includes the case with the missing node, where "b" moves up to index 0.
                const int last = read->GetCount() - 1;
                EXPECT_STREQ(read->GetNode(last)->GetName(), "b");
                EXPECT_DOUBLE_EQ(read->GetMatrix(last).Get(3, 0), 6.0);
            }
        }
}

TEST_F(Dez6ReaderTest, CharacterLinksFillByNameOrPositionWithTheirDefaults)
{
    const auto link = [](const char* name, std::vector<Dez6Record> fields)
    { return B("LINK", {name}, fields); };
    // One link more than the spine group holds: the last names nothing.
    const int spineCount = DezCharacter::GetCharacterGroupCount(DezCharacter::eGroupSpine);
    // Gives the y scale offset alone, so that the default for the absent x can be checked below.
    std::vector<Dez6Record> spineLinks = {link("", {R("NAME", {"spine0"}), R("SOFFSETY", {3.0})})};
    // The bound is inclusive: with "spine0" this makes spineCount + 1 links, numbered 0 to
    // spineCount, and the last one has no slot.
    for (int i = 1; i <= spineCount; ++i)
        spineLinks.push_back(link("", {R("NAME", {("spine" + std::to_string(i)).c_str()})}));
    // "AUXILIARY" stands before "BASE" here, yet its "hips" must replace the "hips0" of the base
    // block. That works out only if the blocks are read in group order and not in file order.
    const std::vector<Dez6Record> character = {
        R("CHARACTERIZE", {0}), R("LOCK_PICK", {1}),
        B("REFERENCE", {}, {R("NAME", {"Model::ref"}), R("TOFFSETX", {2.0})}),
        // Named: any order; a name found in a group searched later (the left hand's,
        // after the base group took "Hips") is skipped.
        B("AUXILIARY", {},
          {link("Character::Neck", {R("NAME", {"neck"})}), link("Character::Hips", {R("NAME", {"hips"})}),
           link("Character::LeftHandThumb1", {R("NAME", {"thumb"})})}),
        // Positional: extras beyond the group's size are ignored.
        B("SPINE", {}, spineLinks),
        B("BASE", {},
          {link("", {R("NAME", {"hips0"})}),
           link("",
                {R("NAME", {"leftUpLeg"}),
                 B("ROTATIONSPACE", {}, {R("MIN", {1.0, 2.0, 3.0}), R("XMINENABLE", {1}), R("ORDER", {2})})}),
           link("", {R("NAME", {"leftLeg"}), B("ROTATIONSPACE", {}, {})})})};
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        DezScene* scene = ReadScene(
            Write(RiggedFile({B("Constraint", {"Constraint::c", "Character"}, character)}), binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        ASSERT_EQ(scene->GetCharacterCount(), 1);
        auto* c = static_cast<DezCharacter*>(scene->GetCharacter(0));
        // Takes an int so that fixed ids, ids looked up from a group and the loop over the whole
        // id range can share it; the cast turns them into the enum.
        auto linkOf = [c](int id) { return c->GetCharacterLinkPtr(static_cast<DezCharacter::ENodeId>(id)); };
        // The template name is kept as written, with its "Model::" prefix.
        EXPECT_STREQ(linkOf(DezCharacter::eReference)->mTemplateName.Buffer(), "Model::ref");
        EXPECT_DOUBLE_EQ(linkOf(DezCharacter::eReference)->mOffsetT[0], 2.0);
        // Groups are read base first; "Hips" of the auxiliary block is found in the
        // base group, searched before the block's own, and named last.
        EXPECT_STREQ(linkOf(DezCharacter::eHips)->mTemplateName.Buffer(), "hips");
        // 19 is the id that the link name "Character::Neck" leads to.
        EXPECT_STREQ(linkOf(19)->mTemplateName.Buffer(), "neck");
        const int spine0 = DezCharacter::GetCharacterGroupElementByIndex(DezCharacter::eGroupSpine, 0);
        EXPECT_STREQ(linkOf(spine0)->mTemplateName.Buffer(), "spine0");
        EXPECT_DOUBLE_EQ(linkOf(spine0)->mOffsetS[0], 1.0); // no "SOFFSETX"
        EXPECT_DOUBLE_EQ(linkOf(spine0)->mOffsetS[1], 3.0);
        // The second and third links of "BASE" carry no link name and are reached by their place
        // in the block, as ids 1 and 2.
        const DezCharacterLink* upLeg = linkOf(1);
        EXPECT_STREQ(upLeg->mTemplateName.Buffer(), "leftUpLeg");
        EXPECT_TRUE(upLeg->mHasRotSpace);
        // The rotation space block gives no axis length, so the link gets 0.
        EXPECT_DOUBLE_EQ(upLeg->mAxisLen, 0.0);
        EXPECT_EQ(upLeg->mRotOrder, 2);
        EXPECT_DOUBLE_EQ(upLeg->mRLimits.GetMin()[2], 3.0);
        EXPECT_DOUBLE_EQ(upLeg->mRLimits.GetMax()[2], 3.0); // no "MAX": the minimum
        EXPECT_TRUE(upLeg->mRLimits.GetMinXActive());
        const DezCharacterLink* leg = linkOf(2);
        EXPECT_STREQ(leg->mTemplateName.Buffer(), "leftLeg");
        // The presence of the block marks a rotation space, not its content: an empty
        // "ROTATIONSPACE" sets the flag and leaves both limits at zero.
        EXPECT_TRUE(leg->mHasRotSpace);
        EXPECT_DOUBLE_EQ(leg->mRLimits.GetMin()[0], 0.0);
        EXPECT_DOUBLE_EQ(leg->mRLimits.GetMax()[0], 0.0);
        // Two records named the hips, one by position and one by name, and neither brought a
        // rotation space.
        EXPECT_FALSE(linkOf(DezCharacter::eHips)->mHasRotSpace);
        // The last slot that fits must hold the name with its own number. This shows that the
        // surplus link neither overwrote it nor shifted the ones before.
        const int lastSpine = DezCharacter::GetCharacterGroupElementByIndex(DezCharacter::eGroupSpine, spineCount - 1);
        EXPECT_STREQ(linkOf(lastSpine)->mTemplateName.Buffer(), ("spine" + std::to_string(spineCount - 1)).c_str());
        // The extra spine link and the left hand's thumb fill no link.
        for (int id = 0; id < DezCharacter::eNodeIdCount; ++id)
        {
            // An id may come without a link; null then counts as an empty name, so the loop can
            // cover the whole range.
            const DezCharacterLink* l = linkOf(id);
            const std::string name = l ? l->mTemplateName.Buffer() : "";
            EXPECT_NE(name, "spine" + std::to_string(spineCount)) << id;
            EXPECT_NE(name, "thumb") << id;
        }
        // The header's switches reach the properties; both differ from the defaults.
        EXPECT_FALSE(c->FindProperty("Characterize").Get<bool>());
        EXPECT_TRUE(c->LockPick.Get());
    }
}

TEST_F(Dez6ReaderTest, ParentConstraintOffsetsByVersionAndConstraintsOnlyWhenImported)
{
    // Version 101 takes the offsets of "a" from the "Offset" record, version 100 from the property
    // block. "Offset" lists the rotation before the translation, so the x rotation is its first
    // number, 10.0, and the z translation its sixth, 60.0. The property block gives 1.0 and 6.0
    // for the same two.
    struct Case
    {
        int version;
        bool imported;
        double rotationX; // -1: no constraint
        double translationZ;
    } cases[] = {{101, true, 10.0, 60.0}, {100, true, 1.0, 6.0}, {101, false, -1, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.version) + (c.imported ? "" : " not imported"));
        // Has to be set before the file is read, and again in every pass, because each case brings
        // its own value and the setting outlives a read.
        SetImportOption("Constraint", c.imported);
        const Dez6Record constraint =
            B("Constraint", {"Constraint::pc", "Parent-Child"},
              {R("Version", {c.version}),
               P60({R("Property", {"a.Offset R", "Vector3D", "A+U", 1.0, 2.0, 3.0}),
                    R("Property", {"a.Offset T", "Vector3D", "A+U", 4.0, 5.0, 6.0}),
                    R("Property", {"b.Offset R", "Vector3D", "A+U", 7.0, 8.0, 9.0})}),
               R("Offset", {10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 0.0, 0.0, 0.0})});
        bool ok = false;
        ReadScene(Write(RiggedFile({constraint})), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        // Looked up in the reader by the name used in the file, type prefix included, so the scene
        // that ReadScene returns is not needed.
        DezObject* read = mReader->GetImpl()->FindObject("Constraint::pc");
        // The negative rotation marks the case with the import switched off: the read succeeds but
        // no constraint is made, and there are no offsets to compare.
        if (c.rotationX < 0)
        {
            EXPECT_EQ(read, nullptr);
            continue;
        }
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->Is<DezConstraint>());
        EXPECT_EQ(static_cast<DezConstraint*>(read)->GetConstraintType(), DezConstraint::eParent);
        EXPECT_DOUBLE_EQ(read->FindProperty("a.Offset R").Get<DezDouble3>()[0], c.rotationX);
        EXPECT_DOUBLE_EQ(read->FindProperty("a.Offset T").Get<DezDouble3>()[2], c.translationZ);
        // Holds for both versions: the numbers of the "Offset" record do not reach the second
        // source, so "b" keeps its property value even in version 101.
        EXPECT_DOUBLE_EQ(read->FindProperty("b.Offset R").Get<DezDouble3>()[0], 7.0);
    }
}

TEST_F(Dez6ReaderTest, ACharacterPoseLeavesTheContentOptionsAsTheyWere)
{
    const char* const options[] = {"Model", "Material", "Texture",   "Shape",
                                   "Gobo",  "Pivot",    "Animation", "Global_Settings"};
    // Alternates the switches, even indexes on and odd ones off, so that a nested import leaving
    // them all on or all off would show.
    for (size_t i = 0; i < std::size(options); ++i)
        SetImportOption(options[i], i % 2 == 0);
    // The nested document is imported by the oldest generation's reader; whatever
    // that import gives, the options come back.
    const Dez6Record pose = B("Pose", {"Pose::cp", "CharacterPose"},
                              {B("PoseScene", {}, {R("FBXHeaderExtension", {}), B("Objects", {}, {})})});
    bool ok = false;
    ReadScene(Write(RiggedFile({pose})), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // The fallback passed to GetBoolProp is the opposite of the expected value: for index 0 it is
    // false where true is expected. A setting that had vanished would fail the check instead of
    // passing by its default.
    for (size_t i = 0; i < std::size(options); ++i)
        EXPECT_EQ(mSettings->GetBoolProp(
                      (std::string("Import|AdvOptGrp|FileFormat|Dez|") + options[i]).c_str(), i % 2 != 0),
                  i % 2 == 0)
            << options[i];
}

} // namespace diviva::testing

namespace diviva::testing
{

TEST_F(Dez6ReaderTest, ACharacterPoseHoldsItsNestedDocumentOfTheOldestGeneration)
{
    // The pose scene is an old-layout document: models with their children by name.
    const Dez6Record pose =
        B("Pose", {"Pose::cp", "CharacterPose"},
          {B("PoseScene", {},
             {B("Model", {"Model::hips"}, {R("Type", {"Null"}), R("Children", {"Model::leg"})}),
              B("Model", {"Model::leg"}, {R("Type", {"Null"})})})});
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        DezScene* scene = ReadScene(Write(RiggedFile({pose}), binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        auto* read = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0));
        // The nested document becomes a scene of its own with its own root node, apart from the
        // scene that holds the character pose.
        ASSERT_TRUE(read->GetPoseScene());
        DezNode* root = read->GetPoseScene()->GetRootNode();
        // Two models are listed but one hangs under the root: "leg" goes below "hips" because the
        // "Children" record of "hips" names it. The nested document has no connections to say so.
        ASSERT_EQ(root->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetName(), "hips");
        ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "leg");
        // The outer scene keeps only its own models.
        EXPECT_EQ(scene->GetRootNode()->FindChild("hips", true, false), nullptr);
    }
}

} // namespace diviva::testing
