// Characters, constraints, character poses, selection sets, containers and
// collections written into DEZ 6 files.
#include "diviva/fileio/dez6/tests/dezwriterdez6fixture.h"

#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

#include <climits>
#include <fstream>
#include <memory>

namespace diviva::testing
{

namespace
{

// Looks a record up by kind and name inside the top-level "Objects" section. The result is null
// both when the section is absent and when the record is, so one null check covers either case.
const Dez6Field* ObjectRecord(const Dez6Field& file, const std::string& kind, const std::string& name)
{
    const Dez6Field* objects = file.Find("Objects");
    return objects ? objects->Find(kind, name) : nullptr;
}

/// A group element introduced after the newest library version DEZ 6 files hold.
bool FindNewElement(DezCharacter::EGroupId& group, int& index)
{
    // Scans the groups in enum order and the elements of each by index, and stops at the first one
    // above the version limit. The outputs are written only on success; on false they keep
    // whatever the caller put in them.
    for (int g = 0; g < DezCharacter::eLastGroupId; ++g)
        for (int i = 0; i < DezCharacter::GetCharacterGroupCount(static_cast<DezCharacter::EGroupId>(g)); ++i)
            if (DezCharacter::GetCharacterGroupVersionByIndex(static_cast<DezCharacter::EGroupId>(g), i) > 2016499)
            {
                group = static_cast<DezCharacter::EGroupId>(g);
                index = i;
                return true;
            }
    return false;
}

} // namespace

// AddCharacter builds the scene content and ReadBack loads a written file into a second scene, so
// a test can compare either the parsed file or the objects that come back.
class Dez6RiggingTest : public Dez6WriterTest
{
protected:
    /// A character "hero" with the hips linked to a node of the scene, a node of
    /// another scene linked without a template name, and a link on a group element
    /// newer than DEZ 6 files hold.
    DezCharacter* AddCharacter()
    {
        // CreateCharacter returns an index, not the object, so the character has to be fetched
        // from the scene with it.
        auto* character = static_cast<DezCharacter*>(mScene->GetCharacter(mScene->CreateCharacter("hero")));
        DezCharacterLink link;
        link.mNode = AddNode("hips");
        // The components differ so that a mixed-up axis shows: the tests expect y as TOFFSETY "2"
        // and z as 3.0 after reading back.
        link.mOffsetT = DezVector4(1, 2, 3, 1);
        // The rotation space flag goes together with the axis length below; the file is then
        // expected to hold ROTATIONSPACE/AXISLEN with the value 4.
        link.mHasRotSpace = true;
        link.mAxisLen = 4.0;
        character->SetCharacterLink(DezCharacter::eHips, link, true);
        // The second scene lives in the same manager, but its node hangs under its own root and so
        // is no part of the scene being written.
        DezScene* other = DezScene::Create(mManager, "other");
        DezNode* stranger = DezNode::Create(other, "stranger");
        other->GetRootNode()->AddChild(stranger);
        // Starts again from a default link, so that the offsets and rotation space of the hips
        // don't carry over. The template name is left unset on purpose, as that is the case under
        // test.
        link = DezCharacterLink();
        link.mNode = stranger;
        character->SetCharacterLink(DezCharacter::eLeftUpLeg, link, true);
        // These defaults are what the code below uses if no newer element is found. The function
        // returns a value, which rules out ASSERT_TRUE, so a failed search is recorded and the
        // function goes on.
        DezCharacter::EGroupId group = DezCharacter::eGroupBase;
        int index = 0;
        EXPECT_TRUE(FindNewElement(group, index));
        link = DezCharacterLink();
        // With a template name set, a missing name can't be the reason this link is left out,
        // which leaves the element's version as the cause.
        link.mTemplateName = "newcomer";
        // The element is found at run time, so its name is kept for the test that later looks for
        // it in the written groups.
        mNewElement = DezCharacter::GetCharacterGroupNameByIndex(group, index);
        character->SetCharacterLink(DezCharacter::GetCharacterGroupElementByIndex(group, index), link, true);
        return character;
    }

    /// Reads the file back through the DEZ 6 reader into a new scene.
    DezScene* ReadBack(const std::string& path, bool* ok)
    {
        // The importer gets the same settings object that the tests change through the fixture.
        DezImporter* importer = DezImporter::Create(mManager, "");
        importer->SetIOSettings(mSettings);
        DezStatus status;
        DezReaderDez6 reader(*mManager, *importer, 0, status);
        DezScene* scene = DezScene::Create(mManager, "read");
        // FileOpen is given a writable character buffer, hence the copy of the const path.
        std::string copy = path;
        *ok = reader.FileOpen(copy.data()) && reader.GetReadOptions(true) && reader.Read(scene);
        // Runs whichever of the chained steps above failed. The scene is returned in that case
        // too, so callers must check ok before they look at its content, and they destroy the
        // scene themselves.
        reader.FileClose();
        return scene;
    }

    // Name of the group element that is too new for the format; empty until AddCharacter has run.
    std::string mNewElement;
};

// Characters and constraints are both written as "Constraint" records but are switched by separate
// options. The test writes the same scene under the four combinations and tells the records apart
// by name.
TEST_F(Dez6RiggingTest, CharactersAndConstraintsFollowTheirOptions)
{
    AddCharacter();
    DezNode* arm = AddNode("arm");
    DezNode* target = AddNode("target");
    // This constraint has a constrained object but no source, which is the case where the version
    // and offset fields are left out.
    DezConstraintParent* loose = DezConstraintParent::Create(mScene, "loose");
    loose->SetConstrainedObject(arm);
    DezConstraintParent* held = DezConstraintParent::Create(mScene, "held");
    held->SetConstrainedObject(arm);
    held->AddConstraintSource(target);
    // Six different numbers are used for rotation and translation, so that a swapped pair or a
    // wrong order shows in the "Offset" text.
    held->GetRotationOffsetProperty(target).Set(DezDouble3(10, 20, 30));
    held->GetTranslationOffsetProperty(target).Set(DezDouble3(1, 2, 3));

    struct Case
    {
        bool constraintOption;
        bool characterOption;
        bool characters;
        bool constraints;
    };
    // The columns are the two option values followed by what the file should hold. In the second
    // row constraints are off and characters on: "hero" must be there and "held" must not.
    for (const Case& c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, false, true},
                          Case{false, false, false, false}})
    {
        // The trace is two digits, constraint option first: "10" means constraints on and
        // characters off.
        SCOPED_TRACE(std::to_string(c.constraintOption) + std::to_string(c.characterOption));
        SetOption("Constraint", c.constraintOption);
        SetOption("Character", c.characterOption);
        // The scene is written anew after the options are set, so each case is checked against its
        // own file.
        const Dez6Field file = WriteParsed();
        const Dez6Field* hero = ObjectRecord(file, "Constraint", "Constraint::hero");
        EXPECT_EQ(hero != nullptr, c.characters);
        EXPECT_EQ(ObjectRecord(file, "Constraint", "Constraint::held") != nullptr, c.constraints);
        if (c.constraints)
        {
            // No source: neither "Version" nor "Offset"; the first source's offsets otherwise.
            const Dez6Field* without = ObjectRecord(file, "Constraint", "Constraint::loose");
            // The assertion ends the test on null, because the checks below dereference the
            // record.
            ASSERT_NE(without, nullptr);
            EXPECT_EQ(without->Find("Type")->Joined(), "Parent-Child");
            EXPECT_EQ(without->Find("Version"), nullptr);
            EXPECT_EQ(without->Find("Offset"), nullptr);
            const Dez6Field* with = ObjectRecord(file, "Constraint", "Constraint::held");
            EXPECT_EQ(with->Find("Version")->Joined(), "101");
            // Rotation comes first (10,20,30), then translation (1,2,3); the last three values are
            // 0 for this source.
            EXPECT_EQ(with->Find("Offset")->Joined(), "10,20,30,1,2,3,0,0,0");
        }
        // With characters off there is no record to look into. An unexpected absence has already
        // been reported by the comparison with c.characters, so skipping here hides nothing.
        if (!hero)
            continue;
        EXPECT_EQ(hero->Find("Type")->Joined(), "Character");
        EXPECT_NE(hero->Find("CHARACTERIZE"), nullptr);
        // A missing link still writes its (empty) block.
        const Dez6Field* floor = hero->Find("LEFT_FLOOR");
        ASSERT_NE(floor, nullptr);
        EXPECT_TRUE(floor->mChildren.empty());
        const Dez6Field* base = hero->Find("BASE");
        ASSERT_NE(base, nullptr);
        const Dez6Field* hips = base->Find("LINK", "Hips");
        ASSERT_NE(hips, nullptr);
        EXPECT_EQ(hips->Find("TOFFSETY")->Joined(), "2");
        // Path walks nested blocks by a slash-separated name, here from the link to its
        // ROTATIONSPACE block and on to AXISLEN.
        EXPECT_EQ(hips->Path("ROTATIONSPACE/AXISLEN")->Joined(), "4");
        // A node of another scene without a template name, and an element newer
        // than the format, are left out.
        EXPECT_EQ(base->Find("LINK", "LeftUpLeg"), nullptr);
        // The test doesn't know which group the newer element belongs to, so it looks for the name
        // in each listed block. The group is streamed so that a failure says where the link turned
        // up.
        for (const char* group : {"BASE", "AUXILIARY", "SPINE", "NECK", "ROLL", "SPECIAL", "LEFTHAND", "RIGHTHAND",
                                  "LEFTFOOT", "RIGHTFOOT", "PROPS"})
            EXPECT_EQ(hero->Find(group)->Find("LINK", mNewElement), nullptr) << group;
    }
}

// Writes one scene in ASCII and in binary and reads each file into a fresh scene, so both
// encodings have to give back the same properties, links and connections.
TEST_F(Dez6RiggingTest, CharactersAndConstraintsReadBack)
{
    DezCharacter* written = AddCharacter();
    written->FindProperty("LockPick").Set(true);
    DezNode* first = AddNode("first");
    DezNode* end = AddNode("end");
    first->AddChild(end);
    DezConstraintSingleChainIK* ik = DezConstraintSingleChainIK::Create(mScene, "ik");
    // The joints are attached to the properties as source objects. Getting them back therefore
    // depends on the connections being written and resolved, beyond the plain property values.
    ik->FindProperty("First Joint").ConnectSrcObject(first);
    ik->FindProperty("End Joint").ConnectSrcObject(end);
    // Both modes go through the same out.dez, so the file of the first pass has to be read before
    // the second pass writes its own.
    for (auto mode : {DezWriterDez6::eAscii, DezWriterDez6::eBinary})
    {
        SCOPED_TRACE(mode);
        WriteFile(mScene, "DEZ201000", mode);
        bool ok = false;
        DezScene* scene = ReadBack(Path("out.dez"), &ok);
        ASSERT_TRUE(ok);
        // Exactly one character is expected; the assertion also guards the fetch by index 0 below.
        ASSERT_EQ(scene->GetCharacterCount(), 1);
        auto* character = static_cast<DezCharacter*>(scene->GetCharacter(0));
        EXPECT_TRUE(character->FindProperty("LockPick").Get<bool>());
        const DezCharacterLink* hips = character->GetCharacterLinkPtr(DezCharacter::eHips);
        // Index 2 is the z component of the offset (1, 2, 3, 1) given in AddCharacter.
        EXPECT_DOUBLE_EQ(hips->mOffsetT[2], 3.0);
        EXPECT_TRUE(hips->mHasRotSpace);
        DezConstraintSingleChainIK* read = nullptr;
        // The criteria filter by class, so the character and other objects connected to the scene
        // are not counted as IK constraints.
        const DezCriteria constraints = DezCriteria::ObjectType(DezConstraintSingleChainIK::ClassId);
        ASSERT_EQ(scene->GetSrcObjectCount(constraints), 1);
        read = static_cast<DezConstraintSingleChainIK*>(scene->GetSrcObject(constraints, 0));
        EXPECT_STREQ(read->GetName(), "ik");
        DezObject* joint = read->FindProperty("First Joint").GetSrcObject(0);
        // A null joint would mean the connection was lost in the round trip; the test stops here,
        // before its name is read.
        ASSERT_NE(joint, nullptr);
        EXPECT_STREQ(joint->GetName(), "first");
        // The scene of this pass is destroyed before the next mode creates its own in the same
        // manager.
        scene->Destroy(true);
    }
}

// The members are added in one order and expected in the file in another: selection nodes first,
// then plain nodes.
TEST_F(Dez6RiggingTest, SelectionSetsListSelectionNodesFirst)
{
    DezNode* node = AddNode("shape");
    node->SetNodeAttribute(DezMesh::Create(mScene, "shapeMesh"));
    DezSelectionSet* set = DezSelectionSet::Create(mScene, "picked");
    // The plain node is added before both selection nodes, so a writer that kept the insertion
    // order would put it first and fail the comparison below.
    set->AddMember(node);
    for (const char* name : {"one", "two"})
    {
        DezSelectionNode* selection = DezSelectionNode::Create(mScene, name);
        selection->SetSelectionObject(node);
        // Only the vertex array gets an entry. The edge array stays empty, which is checked below
        // through the missing field.
        selection->mVertexIndexArray.Add(7);
        set->AddMember(selection);
    }
    const Dez6Field file = WriteParsed();
    const Dez6Field* written = ObjectRecord(file, "Collection", "SelectionSet::picked");
    ASSERT_NE(written, nullptr);
    // Three members: the node itself and the two selection nodes that point at it.
    EXPECT_EQ(written->Find("NbMembers")->Joined(), "3");
    std::vector<std::string> members;
    for (const Dez6Field* member : written->All("Member"))
        members.push_back(member->Joined());
    // The lists are compared in order. The selection nodes keep their own order, "one" before
    // "two", and "shape" moves from first to last.
    EXPECT_EQ(members, (std::vector<std::string>{"SelectionNode::one", "SelectionNode::two", "Model::shape"}));
    const Dez6Field* one = ObjectRecord(file, "SelectionNode", "SelectionNode::one");
    ASSERT_NE(one, nullptr);
    // The selection node refers to its object by the prefixed name, not by a copy of the record.
    EXPECT_EQ(one->Find("Node")->Joined(), "Model::shape");
    EXPECT_EQ(one->Find("VertexIndexArray")->Joined(), "7");
    // An empty index array leaves no field at all, rather than an empty one.
    EXPECT_EQ(one->Find("EdgeIndexArray"), nullptr);
}

// Checks three things about the nested scene of a character pose: its layout in the file, that
// writing it leaves the export options as they were, and that both encodings read it back.
TEST_F(Dez6RiggingTest, CharacterPosesAreNestedDocumentsThatReadBack)
{
    const char* const options[] = {"Model",     "Material",        "Texture",  "Shape", "Gobo", "Pivot",
                                   "Animation", "Global_Settings", "EMBEDDED"};
    // Sets the options alternately: index 0 ("Model") on, index 1 ("Material") off, up to index 8
    // ("EMBEDDED") on. The mixed pattern shows whether writing left the options changed, which
    // all-on or all-off could hide.
    for (size_t i = 0; i < std::size(options); ++i)
        SetOption(options[i], i % 2 == 0);
    // Written before a character pose exists. Whatever "Pose" records are there must have no
    // nested scene, and having none at all passes too.
    Dez6Field file = WriteParsed();
    for (const Dez6Field* pose : file.Find("Objects")->All("Pose"))
        EXPECT_EQ(pose->Find("PoseScene"), nullptr);

    auto* stance = static_cast<DezCharacterPose*>(mScene->GetCharacterPose(mScene->CreateCharacterPose("stance")));
    // The pose has a scene of its own; nodes must be created in it and hung under its root to
    // become part of the nested document.
    DezScene* poseScene = stance->GetPoseScene();
    DezNode* hips = DezNode::Create(poseScene, "hips");
    poseScene->GetRootNode()->AddChild(hips);
    hips->AddChild(DezNode::Create(poseScene, "leg"));
    // This node goes into the main scene, to prove below that its model doesn't leak into the
    // nested document.
    AddNode("outer");
    file = WriteParsed();
    const Dez6Field* pose = ObjectRecord(file, "Pose", "Pose::stance");
    ASSERT_NE(pose, nullptr);
    // The nested document holds the pose scene's models in the old layout, and no summary.
    const Dez6Field* nested = pose->Find("PoseScene");
    ASSERT_NE(nested, nullptr);
    // The models are looked up directly under PoseScene, with no "Objects" section in between as
    // in the outer file.
    EXPECT_NE(nested->Find("Model", "Model::hips"), nullptr);
    EXPECT_EQ(nested->Find("Model", "Model::outer"), nullptr);
    EXPECT_EQ(nested->Find("Summary"), nullptr);
    // The default passed in is the opposite of the expected value, so a missing property fails as
    // well. For index 1 the expected value is false and the default is true.
    for (size_t i = 0; i < std::size(options); ++i)
        EXPECT_EQ(mSettings->GetBoolProp((std::string("Export|AdvOptGrp|Dez|") + options[i]).c_str(), i % 2 != 0),
                  i % 2 == 0)
            << options[i];

    // Read back through the DEZ 6 reader with the nested scene.
    for (auto mode : {DezWriterDez6::eAscii, DezWriterDez6::eBinary})
    {
        SCOPED_TRACE(mode);
        WriteFile(mScene, "DEZ201000", mode);
        bool ok = false;
        DezScene* scene = ReadBack(Path("out.dez"), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        DezNode* root = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0))->GetPoseScene()->GetRootNode();
        // A count of one shows that only "hips" came back at the top of the pose scene; the leg
        // must be found below it, which checks the hierarchy as well as the names.
        ASSERT_EQ(root->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetName(), "hips");
        ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "leg");
        scene->Destroy(true);
    }
}

// One container points at a file and the other at a directory. Both records must have a "Content"
// field, but only the first may hold data.
TEST_F(Dez6RiggingTest, ContainersEmbedOnlyRegularTemplateFiles)
{
    const std::string file = Path("rig.tmpl");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the writer needs it.
    std::ofstream(file, std::ios::binary) << "template bytes";
    DezContainer* regular = DezContainer::Create(mScene, "regular");
    regular->TemplatePath.Set(DezString(file.c_str()));
    DezContainer* folder = DezContainer::Create(mScene, "folder");
    // The directory exists, so a check for mere existence would not tell it from a template file.
    folder->TemplatePath.Set(DezString(mDir.c_str()));
    SetOption("EMBEDDED", true);
    WriteFile(mScene, "DEZ201000", DezWriterDez6::eBinary);
    DezStatus status;
    // The file is walked with DezIO itself, because the test needs the number of values in a
    // field, not the objects a reader would make of them.
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectOpen(Path("out.dez").c_str(), nullptr, false, true)) << status.GetErrorString();
    // Each FieldReadBegin and FieldReadBlockBegin must be matched by its end call in reverse
    // order; otherwise the next lookup would start at the wrong level.
    ASSERT_TRUE(io.FieldReadBegin("Objects"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    std::vector<int> sizes;
    for (int i = 0; i < io.FieldGetInstanceCount("Container"); ++i)
    {
        ASSERT_TRUE(io.FieldReadBegin("Container", i));
        ASSERT_TRUE(io.FieldReadBlockBegin());
        ASSERT_TRUE(io.FieldReadBegin("Content"));
        // This counts the values in the field, not bytes: one value for the embedded template and
        // none for the directory.
        sizes.push_back(io.FieldReadGetCount());
        // Closes the "Content" field, then the container's block, then the container's field, so
        // that the next instance is looked up from the "Objects" block again.
        io.FieldReadEnd();
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
    }
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.ProjectClose();
    // The sizes follow the order in which the containers were created: "regular" gives 1 and
    // "folder" gives 0.
    EXPECT_EQ(sizes, (std::vector<int>{1, 0}));
}

// Writes a document instead of a scene, with one collection of each class as a member, and checks
// under which kind each appears.
TEST_F(Dez6RiggingTest, PlainDocumentsWriteOnlyPlainCollections)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezCollection* plain = DezCollection::Create(mManager, "plain");
    document->AddMember(plain);
    DezCollectionExclusive* exclusive = DezCollectionExclusive::Create(mManager, "exclusive");
    document->AddMember(exclusive);
    const Dez6Field file = ParseDez6Ascii(WriteFile(document));
    std::vector<std::string> names;
    // A record without values is listed as an empty string, so it shows up as a mismatch instead
    // of being read out of range.
    for (const Dez6Field* record : file.Find("Objects")->All("Collection"))
        names.push_back(record->mValues.empty() ? "" : record->mValues[0]);
    EXPECT_EQ(names, std::vector<std::string>{"Collection::plain"});
    // The exclusive collection is left to the generic pass, which writes it once.
    EXPECT_EQ(file.Find("Objects")->All("CollectionExclusive").size(), 1u);
}

} // namespace diviva::testing
