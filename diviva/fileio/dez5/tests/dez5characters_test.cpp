// Characters, control sets, poses, nested character poses and constraints of
// DEZ 5 files.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dezkit/dezreadercharacters.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezpose.h"

#include <cstring>
#include <iterator>

namespace diviva::testing
{

namespace
{

Dez6Record Null5(const std::string& name) { return Model5(name, {R("Type", {"Null"})}); }

Dez6Record Link5(const std::string& name, std::vector<Dez6Record> fields)
{
    return B("LINK", {name}, std::move(fields));
}

/// A "PoseNode" entry naming `node`, translated by x, with its "Local" field.
Dez6Record PoseNode5(const char* node, double x, int local)
{
    // An identity matrix with x at index 12. The diagonal falls on the multiples of 5 (0, 5, 10,
    // 15), so x = 2 gives the rows 1 0 0 0, 0 1 0 0, 0 0 1 0 and 2 0 0 1.
    std::vector<Dez6Value> matrix;
    for (int i = 0; i < 16; ++i)
        matrix.emplace_back(i == 12 ? x : (i % 5 == 0 ? 1.0 : 0.0));
    return B("PoseNode", {}, {R("Node", {node}), R("Matrix", std::move(matrix)), R("Local", {local})});
}

/// A "Pose" of that type in a "SceneGenericPersistence" block.
Dez6Record Persistence5(std::vector<Dez6Record> poses) { return B("SceneGenericPersistence", {}, std::move(poses)); }

/// An old-layout document holding a model of that name and `depth` character poses
/// nested one in the other.
std::vector<Dez6Record> NestedPoses(int depth, const std::string& model = "n")
{
    // Each level adds an "x" to the model name, so a test can tell which level a node came from.
    // NestedPoses(2) holds "n" and pose "p2"; the scene of "p2" holds "nx" and pose "p1"; the
    // scene of "p1" holds "nxx" and no pose.
    std::vector<Dez6Record> records = {Null5(model)};
    if (depth > 0)
        records.push_back(Persistence5({B("Pose", {"Pose::p" + std::to_string(depth)},
                                          {R("Type", {"CharacterPose"}),
                                           B("PoseScene", {}, NestedPoses(depth - 1, model + "x"))})}));
    return records;
}

// Import options that must have the same values after reading nested character poses as before;
// the test below sets them and compares them one by one.
const char* const kNestedPoseOptions[] = {"Model", "Material", "Texture",   "Shape",
                                          "Gobo",  "Pivot",    "Animation", "Global_Settings"};

std::string ImportOption(const char* name) { return std::string("Import|AdvOptGrp|FileFormat|Dez|") + name; }

} // namespace

// Reads three characters in one document, so that default names, links between characters and
// control sets can be checked against each other, once per encoding.
TEST_F(Dez5ReaderTest, OldLayoutCharactersTheirLinksAndInputs)
{
    const int baseCount = DezCharacter::GetCharacterGroupCount(DezCharacter::eGroupBase);
    std::vector<Dez6Record> positional;
    // The inclusive bound makes baseCount + 1 links. The last one has no element to land on and
    // must neither fail the read nor disturb the others.
    for (int i = 0; i <= baseCount; ++i)
        positional.push_back(Link5("", {R("NAME", {"base" + std::to_string(i)})}));
    const std::vector<Dez6Record> records = {
        Null5("hips"), Null5("ref"), Null5("hand"),
        // Unnamed, positional links; one more than the group holds.
        B("CHARACTER", {}, {B("REFERENCE", {}, {R("MODEL", {"Model::ref"}), R("TOFFSETX", {2.0})}),
                            B("BASE", {}, positional), R("INPUTOUTPUTTYPE", {2})}),
        // Named links, also into a group before the block's own; a control set with
        // effectors: an unknown effector name and an unknown model change nothing.
        B("CHARACTER", {},
          {B("SPINE", {}, {Link5("Character::Hips", {R("MODEL", {"Model::hips"})})}),
           B("CONTROLSET", {},
             {R("TYPE", {1}), R("LOCK_PICK", {1}), B("REFERENCE", {}, {R("MODEL", {"Model::ref"})}),
              B("EFFECTOR", {},
                {Link5("", {R("NAME", {"HipsEffector"}), R("MODEL", {"Model::hips"}), R("TACTIVE", {1})}),
                 Link5("", {R("NAME", {"NoSuchEffector"}), R("MODEL", {"Model::hand"})}),
                 Link5("", {R("NAME", {"LeftAnkleEffector"}), R("MODEL", {"Model::nobody"})})}),
              B("EFFECTOR_AUX1", {}, {Link5("", {R("NAME", {"LeftWristEffector"}), R("MODEL", {"Model::hand"})})})}),
           R("INPUTOUTPUTTYPE", {2})}),
        B("CHARACTER", {}, {R("CONSTRAINT", {"Character::named"}), R("INPUTOUTPUTTYPE", {1}), R("CHARACTERINDEX", {0})}),
    };
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, 5800, binary, binary ? "c.dez" : "ca.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        ASSERT_EQ(scene->GetCharacterCount(), 3);
        auto* first = static_cast<DezCharacter*>(scene->GetCharacter(0));
        auto* second = static_cast<DezCharacter*>(scene->GetCharacter(1));
        auto* named = static_cast<DezCharacter*>(scene->GetCharacter(2));
        // The two blocks without a name get "Character" and then "Character1" to stay distinct,
        // while the third takes its name from the CONSTRAINT field with the "Character::" prefix
        // removed.
        EXPECT_STREQ(first->GetName(), "Character");
        EXPECT_STREQ(second->GetName(), "Character1");
        EXPECT_STREQ(named->GetName(), "named");

        DezCharacterLink link;
        ASSERT_TRUE(first->GetCharacterLink(DezCharacter::eReference, &link));
        EXPECT_EQ(link.mNode, Find(scene, "ref"));
        EXPECT_DOUBLE_EQ(link.mOffsetT[0], 2.0);
        for (int i = 0; i < baseCount; ++i)
        {
            // Links without a name are assigned by their position in the block: link 0, "base0",
            // goes to element 0 of the group, link 1 to element 1, and so on.
            const auto id = DezCharacter::GetCharacterGroupElementByIndex(DezCharacter::eGroupBase, i);
            ASSERT_TRUE(first->GetCharacterLink(id, &link)) << i;
            EXPECT_EQ(link.mTemplateName, DezString(("base" + std::to_string(i)).c_str()));
        }
        // This link sits in the SPINE block, so finding it under eHips shows that a link's name
        // takes precedence over the block and the position.
        ASSERT_TRUE(second->GetCharacterLink(DezCharacter::eHips, &link));
        EXPECT_EQ(link.mNode, Find(scene, "hips"));

        // The first character has no control set: no plug, no input.
        EXPECT_EQ(first->GetInputObject(), nullptr);
        DezControlSet& set = second->GetControlSet();
        EXPECT_EQ(set.GetType(), DezControlSet::eFkIk);
        EXPECT_TRUE(set.GetLock3DPick());
        DezControlSetLink setLink;
        ASSERT_TRUE(set.GetControlSetLink(DezCharacter::eReference, &setLink));
        EXPECT_EQ(setLink.mNode, Find(scene, "ref"));
        DezEffector effector;
        ASSERT_TRUE(set.GetEffector(DezEffector::eHips, &effector));
        EXPECT_EQ(effector.mNode, Find(scene, "hips"));
        EXPECT_TRUE(effector.mTActive);
        // The effector name is known here but its model does not exist, so the effector stays
        // unset. The null output is fine because just the return value matters.
        EXPECT_FALSE(set.GetEffector(DezEffector::eLeftAnkle, nullptr));
        // The auxiliary effector's prefixed model name resolves.
        DezNode* aux = nullptr;
        ASSERT_TRUE(set.GetEffectorAux(DezEffector::eLeftWrist, &aux, DezEffector::eAux1));
        EXPECT_EQ(aux, Find(scene, "hand"));
        // One of the three characters has a control set, so exactly one plug exists. It is named
        // after its character with "_Ctrl" added and serves as that character's input.
        ASSERT_EQ(scene->GetControlSetPlugCount(), 1);
        EXPECT_STREQ(scene->GetControlSetPlug(0)->GetName(), "Character1_Ctrl");
        EXPECT_EQ(second->GetInputObject(), scene->GetControlSetPlug(0));
        // INPUTOUTPUTTYPE 1 selects another character as input, and CHARACTERINDEX 0 picks it by
        // its order in the file, which is the first one.
        EXPECT_EQ(named->GetInputType(), DezCharacter::eInputCharacter);
        EXPECT_EQ(named->GetInputObject(), first);
    }
}

// Takes the parameter names from the character's own property table instead of fixing them here,
// then writes them into a file and checks that the values arrive in the matching properties.
TEST_F(Dez5ReaderTest, FilterParametersSetTheirCharacterProperties)
{
    // A parameter of the bridge whose value lands in a double property, and one whose
    // mode lands in a bool or enum property.
    DezScene* probe = DezScene::Create(mManager, "probe");
    auto* character = static_cast<DezCharacter*>(probe->GetCharacter(probe->CreateCharacter("probe")));
    std::string valueHik, valueProperty, modeHik, modeProperty;
    // Keeps the first suitable row of each kind; the empty() tests stop later rows from replacing
    // it. Both kinds may come from the same row.
    for (int row = 0; row < DezCharacter::GetPropertyInfoCount(); ++row)
    {
        char *value = nullptr, *mode = nullptr, *hik = nullptr, *again = nullptr;
        DezCharacter::EPropertyUnit unit;
        int component = 0;
        character->GetPropertyInfo(value, mode, unit, component, hik, again, row);
        // The file refers to a parameter by this name, so a row without one cannot be used in a
        // PARAM block.
        if (!hik || !*hik)
            continue;
        if (valueHik.empty() && value && character->FindProperty(value).GetType() == eDezDouble)
        {
            valueHik = hik;
            valueProperty = value;
        }
        if (modeHik.empty() && mode && character->FindProperty(mode).GetType() == eDezBool)
        {
            modeHik = hik;
            modeProperty = mode;
        }
    }
    // Without a row of each kind the records below would carry empty parameter names and the test
    // would check nothing, so it stops here.
    ASSERT_FALSE(valueHik.empty());
    ASSERT_FALSE(modeHik.empty());
    const std::vector<Dez6Record> records = {
        Null5("hips"),
        B("CHARACTER", {},
          {B("FILTERSET", {},
             {B("PARAM", {}, {R("NAME", {valueHik}), R("VALUE", {12.5}), R("MIN", {-1.0}), R("MAX", {99.0})}),
              B("PARAM", {}, {R("NAME", {modeHik}), R("MODE", {1}), R("VALUE", {0.0})}),
              B("PARAM", {}, {R("NAME", {"NoSuchParameter"}), R("VALUE", {3.0})})})})};
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    ASSERT_EQ(scene->GetCharacterCount(), 1);
    auto* read = static_cast<DezCharacter*>(scene->GetCharacter(0));
    // No "VALUE0": the value is "VALUE".
    DezProperty value = read->FindProperty(valueProperty.c_str());
    EXPECT_DOUBLE_EQ(value.Get<double>(), 12.5) << valueProperty;
    EXPECT_DOUBLE_EQ(value.GetMinLimit(), -1.0);
    EXPECT_DOUBLE_EQ(value.GetMaxLimit(), 99.0);
    EXPECT_TRUE(read->FindProperty(modeProperty.c_str()).Get<bool>()) << modeProperty;
}

// Runs each case with character import on and off, since bind and rest poses have to be read the
// same way in both settings.
TEST_F(Dez5ReaderTest, BindAndRestPosesResolvePrefixedNodesAndNeverOverrun)
{
    struct Case
    {
        const char* name;
        const char* type;
        // Written as "NbPoseNodes", independently of how many entries really follow.
        int announced;
        std::vector<Dez6Record> entries;
        // Its size is also the number of nodes the pose must have after reading.
        std::vector<bool> local; // per entry read
    };
    // The last two cases separate the announced count from the real one. With 2147483647 announced
    // and two entries, reading ends with the entries, and the unknown node leaves one. With 1
    // announced and two entries, the second is ignored.
    const Case cases[] = {
        {"an empty bind pose", "BindPose", 0, {}, {}},
        {"a bind pose ignores local", "BindPose", 2, {PoseNode5("Model::a", 1.0, 1), PoseNode5("b", 2.0, 1)},
         {false, false}},
        {"a rest pose keeps local", "RestPose", 2, {PoseNode5("Model::a", 1.0, 1), PoseNode5("b", 2.0, 0)},
         {true, false}},
        {"more announced than present, an unknown node skipped", "RestPose", 2147483647,
         {PoseNode5("Model::nobody", 1.0, 0), PoseNode5("Model::b", 2.0, 0)}, {false}},
        {"fewer announced than present", "BindPose", 1, {PoseNode5("a", 1.0, 0), PoseNode5("b", 2.0, 0)}, {false}},
    };
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Dez6Record> pose = {R("Type", {c.type}), R("NbPoseNodes", {c.announced})};
        pose.insert(pose.end(), c.entries.begin(), c.entries.end());
        for (bool characters : {true, false})
        {
            SetOption(ImportOption("Character"), characters);
            bool ok = false;
            // The running number gives each read a file of its own, from "p0.dez" on, two per
            // case.
            DezScene* scene = ReadScene(
                Write({Null5("a"), Null5("b"), Persistence5({B("Pose", {"Pose::p"}, pose)})}, 5800, true,
                      "p" + std::to_string(file++) + ".dez"),
                &ok);
            ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
            ASSERT_EQ(scene->GetPoseCount(), 1);
            DezPose* read = scene->GetPose(0);
            EXPECT_STREQ(read->GetName(), "p");
            EXPECT_EQ(read->IsBindPose(), std::strcmp(c.type, "BindPose") == 0);
            // Has to stop the test on a mismatch, because the loop below uses the pose's count to
            // index c.local.
            ASSERT_EQ(read->GetCount(), static_cast<int>(c.local.size()));
            for (int i = 0; i < read->GetCount(); ++i)
            {
                EXPECT_NE(read->GetNode(i), nullptr);
                EXPECT_EQ(read->IsLocalMatrix(i), c.local[static_cast<size_t>(i)]) << i;
            }
        }
    }
}

TEST_F(Dez5ReaderTest, CharacterPosesAreNestedDocumentsAndTheOptionsComeBack)
{
    // Alternating values, true for even indices and false for odd ones, reveal a read that leaves
    // all the options on or all of them off.
    for (size_t i = 0; i < std::size(kNestedPoseOptions); ++i)
        SetOption(ImportOption(kNestedPoseOptions[i]), i % 2 == 0);
    bool ok = false;
    DezScene* scene = ReadScene(Write(NestedPoses(2), 5800, true), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // The default passed to GetBoolProp is the opposite of the expected value, so an option that
    // has gone missing fails the check instead of matching by chance.
    for (size_t i = 0; i < std::size(kNestedPoseOptions); ++i)
        EXPECT_EQ(mSettings->GetBoolProp(ImportOption(kNestedPoseOptions[i]).c_str(), i % 2 != 0), i % 2 == 0)
            << kNestedPoseOptions[i];
    ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
    auto* pose = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0));
    // Poses are numbered by the depth remaining, so the outermost of two levels is "p2" and not
    // "p1".
    EXPECT_STREQ(pose->GetName(), "p2");
    DezScene* inner = pose->GetPoseScene();
    ASSERT_NE(Find(inner, "nx"), nullptr);
    ASSERT_EQ(inner->GetCharacterPoseCount(), 1);
    DezScene* innermost = static_cast<DezCharacterPose*>(inner->GetCharacterPose(0))->GetPoseScene();
    EXPECT_NE(Find(innermost, "nxx"), nullptr);
    // The nodes of a pose belong to its own scene and must not turn up in the scene around it.
    EXPECT_EQ(Find(scene, "nx"), nullptr);

    // With character import off, the character pose is not read.
    SetOption(ImportOption("Character"), false);
    scene = ReadScene(Write(NestedPoses(1), 5800, true, "off.dez"), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    EXPECT_EQ(scene->GetCharacterPoseCount(), 0);
}

// Tries the deepest nesting allowed, one level more, and four times the limit. The first must read
// completely; the others must fail with a status, not a crash.
TEST_F(Dez5ReaderTest, PoseDocumentsNestedTooDeepFailTheReadWithoutExhaustingTheStack)
{
    for (int depth : {kDezMaxNestedPoseDepth, kDezMaxNestedPoseDepth + 1, 4 * kDezMaxNestedPoseDepth})
    {
        SCOPED_TRACE(depth);
        // Errors from the previous depth would otherwise remain, and the code checked below might
        // not come from this read.
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene = ReadScene(Write(NestedPoses(depth), 5800, true, "d" + std::to_string(depth) + ".dez"), &ok);
        const bool fits = depth <= kDezMaxNestedPoseDepth;
        EXPECT_EQ(ok, fits) << mReadStatus.GetErrorString();
        if (!fits)
        {
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidFile);
            // After a failed read the contents of the scene are not specified here, so nothing
            // more is checked for this depth.
            continue;
        }
        // Every level read, down to the deepest.
        for (int level = 0; level < depth; ++level)
        {
            // The loop moves scene one level inward each time, so a missing pose must stop the
            // test before it is dereferenced. After depth steps scene is the innermost one, whose
            // model is "n" followed by depth times "x"; for a depth of 2 that is "nxx".
            ASSERT_EQ(scene->GetCharacterPoseCount(), 1) << level;
            scene = static_cast<DezCharacterPose*>(scene->GetCharacterPose(0))->GetPoseScene();
        }
        EXPECT_NE(Find(scene, (std::string("n") + std::string(static_cast<size_t>(depth), 'x')).c_str()), nullptr);
    }
}

// The same document, with one aim constraint and one character, is read with constraint import on
// and then off; the aim constraint alone may disappear.
TEST_F(Dez5ReaderTest, ObjectLayoutConstraintsOnlyWhenImported)
{
    const std::vector<Dez6Record> records = {
        Definitions({"Model", "Constraint"}),
        B("Objects", {},
          {B("Model", {"Model::a", "Null"}, {R("Version", {232}), R("Type", {"Null"})}),
           B("Constraint", {"Constraint::aim", "Aim"}, {}),
           B("Constraint", {"Constraint::hero", "Character"}, {B("REFERENCE", {}, {R("NAME", {"ref"})})})})};
    for (bool imported : {true, false})
    {
        SCOPED_TRACE(imported);
        SetOption(ImportOption("Constraint"), imported);
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, 5800, true, imported ? "on.dez" : "off.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        // Counts by constraint type and not by the number of objects found, so other constraints
        // in the scene cannot distort the result.
        int aims = 0;
        for (int i = 0, n = scene->GetSrcObjectCount(DezCriteria::ObjectType(DezConstraint::ClassId)); i < n; ++i)
        {
            auto* constraint =
                static_cast<DezConstraint*>(scene->GetSrcObject(DezCriteria::ObjectType(DezConstraint::ClassId), i));
            aims += constraint->GetConstraintType() == DezConstraint::eAim ? 1 : 0;
        }
        EXPECT_EQ(aims, imported ? 1 : 0);
        // Characters are no constraints to this option.
        ASSERT_EQ(scene->GetCharacterCount(), 1);
        // Checking the link as well shows that the character's content was read in both runs, not
        // merely an object created for it. REFERENCE names no model, so the template name is what
        // can be compared.
        DezCharacterLink link;
        ASSERT_TRUE(static_cast<DezCharacter*>(scene->GetCharacter(0))->GetCharacterLink(DezCharacter::eReference, &link));
        EXPECT_EQ(link.mTemplateName, DezString("ref"));
    }
}

} // namespace diviva::testing
