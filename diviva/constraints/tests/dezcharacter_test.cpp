// Characters: node ids and groups, links and their back-links, the solver properties,
// legacy roll values, the control set and its plug, and character poses.
#include "diviva/constraints/dezcharacter.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <string>

using namespace diviva;

namespace
{

using Id = DezCharacter::ENodeId;

// A manager, a scene and one character for each test. Tests leave most of their objects
// undestroyed, because the destructor destroys the manager that they were created under.
struct CharacterTest : ::testing::Test
{
    CharacterTest()
        : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")),
          character(DezCharacter::Create(scene, "character"))
    {
    }
    ~CharacterTest() override { manager->Destroy(); }

    DezNode* Node(const char* name) { return DezNode::Create(scene, name); }
    // Counts the records a node keeps of the links that refer to it. Character links, control set
    // links and auxiliary effectors all show up in this number.
    static int BackLinks(DezNode* node) { return node->GetCharacterLinkCount(); }
    double Double(const char* name) const
    {
        // Starts at -1, which no test expects, so a read that writes nothing fails the comparison.
        double value = -1.0;
        character->FindProperty(name).Get(&value, eDezDouble);
        return value;
    }

    // The constructor creates the scene from the manager and the character from the scene. Members
    // are initialised in declaration order, so these three must stay in this order.
    DezManager* manager;
    DezScene* scene;
    DezCharacter* character;
};

} // namespace

TEST(CharacterNodeIds, GroupTablesAndLookUps)
{
    int rows = 0;
    for (int g = 0; g < DezCharacter::eLastGroupId; ++g)
        rows += DezCharacter::GetCharacterGroupCount(static_cast<DezCharacter::EGroupId>(g));
    // These are rows of the group tables, not node ids: the ids run from 0 to 240, which makes
    // 241.
    EXPECT_EQ(rows, 240);

    char* name = nullptr;
    Id id{};
    int version = 0;
    EXPECT_TRUE(DezCharacter::GetCharacterNodeNameFromNodeId(DezCharacter::eReference, name));
    EXPECT_STREQ(name, "Reference");
    EXPECT_TRUE(DezCharacter::GetCharacterNodeIdFromNodeName("Reference", id));
    EXPECT_EQ(id, 67);
    // Names are matched with their case, so a lower-case first letter is enough to miss.
    EXPECT_FALSE(DezCharacter::GetCharacterNodeIdFromNodeName("reference", id));
    EXPECT_TRUE(DezCharacter::GetCharacterGroupVersionByElement(DezCharacter::eReference, version));
    EXPECT_EQ(version, 4000);
    // 240 is the last id accepted; 241 is refused by the name look-up below.
    EXPECT_TRUE(DezCharacter::GetCharacterGroupVersionByElement(static_cast<Id>(240), version));
    EXPECT_EQ(version, 2016500);
    EXPECT_FALSE(DezCharacter::GetCharacterNodeNameFromNodeId(static_cast<Id>(241), name));
    EXPECT_TRUE(DezCharacter::GetCharacterNodeIdFromNodeName("LeftHandFloorContact", id));
    EXPECT_EQ(id, 96);

    // Group is both input and output. It starts as a group that does not hold Hips, so the check
    // on eGroupBase proves that the call has overwritten it.
    DezCharacter::EGroupId group = DezCharacter::eGroupSpine;
    int index = -1;
    EXPECT_TRUE(DezCharacter::FindCharacterGroupIndexByName("Hips", true, group, index));
    EXPECT_EQ(group, DezCharacter::eGroupBase);
    group = DezCharacter::eGroupBase;
    // With true, Spine1 is not found from eGroupBase; the same look-up with false finds it and
    // sets group and index.
    EXPECT_FALSE(DezCharacter::FindCharacterGroupIndexByName("Spine1", true, group, index));
    EXPECT_TRUE(DezCharacter::FindCharacterGroupIndexByName("Spine1", false, group, index));
    // Group and index are only meaningful as a pair: together they lead back to the node id, here
    // 10.
    EXPECT_EQ(DezCharacter::GetCharacterGroupElementByIndex(group, index), 10);
    EXPECT_STREQ(DezCharacter::GetCharacterGroupNameByIndex(DezCharacter::eGroupRoll, 12), "LeftForeArmRollEx");
}

TEST_F(CharacterTest, LinksRefuseIdsOutOfRangeAndKeepBackLinks)
{
    EXPECT_EQ(character->GetConstraintType(), DezConstraint::eCharacter);
    DezCharacterLink link;
    EXPECT_FALSE(character->GetCharacterLink(static_cast<Id>(241), &link));
    EXPECT_FALSE(character->GetCharacterLink(static_cast<Id>(-1), &link));
    // A slot pointer exists for an id in range even when nothing was linked there, so a non-null
    // pointer does not mean that the link is set.
    EXPECT_NE(character->GetCharacterLinkPtr(static_cast<Id>(240)), nullptr);
    EXPECT_EQ(character->GetCharacterLinkPtr(static_cast<Id>(241)), nullptr);
    EXPECT_FALSE(character->SetCharacterLink(static_cast<Id>(241), link));
    // Hips is still empty, hence false. The output pointer may be null when only the answer
    // matters, as in the check after the template name is set.
    EXPECT_FALSE(character->GetCharacterLink(DezCharacter::eHips, nullptr));
    // A template name without a node is enough for the slot to count as linked.
    link.mTemplateName = "Template";
    EXPECT_TRUE(character->SetCharacterLink(DezCharacter::eHips, link));
    EXPECT_TRUE(character->GetCharacterLink(DezCharacter::eHips, nullptr));

    DezNode* a = Node("a");
    DezNode* b = Node("b");
    link.mNode = a;
    // With true as the last argument the node is also connected to the slot's link property, which
    // is why GetSrcObject(0) returns it.
    character->SetCharacterLink(DezCharacter::eHead, link, true);
    EXPECT_EQ(BackLinks(a), 1);
    EXPECT_EQ(character->mCharacterLinks[DezCharacter::eHead].mPropertyLink.GetSrcObject(0), a);
    link.mNode = b;
    // Replacing the node must take the record off the old one as well as add it to the new one: a
    // goes from 1 to 0 and b from 0 to 1.
    character->SetCharacterLink(DezCharacter::eHead, link, true);
    EXPECT_EQ(BackLinks(a), 0);
    EXPECT_EQ(BackLinks(b), 1);
    // Destroying a linked node clears the slot, so the character is not left with a dangling
    // pointer.
    b->Destroy();
    EXPECT_EQ(character->mCharacterLinks[DezCharacter::eHead].mNode, nullptr);
    // Reset() drops the template name on Hips too. The control set's Reset() differs: it keeps
    // links that have a name.
    character->Reset();
    EXPECT_FALSE(character->GetCharacterLink(DezCharacter::eHips, nullptr));
}

TEST_F(CharacterTest, LinkPropertiesFollowConnectedNodes)
{
    int links = 0;
    for (DezProperty p = character->GetFirstProperty(); p.IsValid(); p = character->GetNextProperty(p))
    {
        const std::string name = p.GetName().Buffer();
        // Counts names that end in Link and have something before it. One property for each id
        // from 0 to 240 gives 241.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "Link") == 0)
            ++links;
    }
    EXPECT_EQ(links, 241);
    // The user tag is 1000 plus the node id: Hips 0 gives 1000, Reference 67 gives 1067 and the
    // last id, 240, gives 1240.
    EXPECT_EQ(character->FindProperty("HipsLink").GetUserTag(), 1000);
    EXPECT_EQ(character->FindProperty("ReferenceLink").GetUserTag(), 1067);
    EXPECT_EQ(character->FindProperty("LeafRightForeArmRoll5Link").GetUserTag(), 1240);

    DezNode* foot = Node("foot");
    // The opposite direction to SetCharacterLink(): connecting a node to the property fills the
    // slot and the node's record, and disconnecting empties both.
    character->FindProperty("LeftFootLink").ConnectSrcObject(foot);
    EXPECT_EQ(character->mCharacterLinks[DezCharacter::eLeftFoot].mNode, foot);
    EXPECT_EQ(BackLinks(foot), 1);
    character->FindProperty("LeftFootLink").DisconnectSrcObject(foot);
    EXPECT_EQ(character->mCharacterLinks[DezCharacter::eLeftFoot].mNode, nullptr);
    EXPECT_EQ(BackLinks(foot), 0);

    // A copy keeps template names and offsets, not nodes.
    DezCharacterLink link;
    link.mNode = foot;
    link.mTemplateName = "LeftFootTemplate";
    link.mOffsetT = DezVector4(1, 2, 3, 1);
    character->SetCharacterLink(DezCharacter::eLeftFoot, link);
    DezCharacter* copy = DezCharacter::Create(scene, "copy");
    copy->Copy(*character);
    DezCharacterLink copied;
    ASSERT_TRUE(copy->GetCharacterLink(DezCharacter::eLeftFoot, &copied));
    EXPECT_EQ(copied.mNode, nullptr);
    EXPECT_STREQ(copied.mTemplateName.Buffer(), "LeftFootTemplate");
    EXPECT_EQ(copied.mOffsetT, DezVector4(1, 2, 3, 1));
}

TEST_F(CharacterTest, SolverPropertiesHoldTheirDefaults)
{
    EXPECT_DOUBLE_EQ(Double("LeftLegRoll"), 60.0);
    EXPECT_DOUBLE_EQ(Double("LeftLegRollEx"), 80.0);
    EXPECT_DOUBLE_EQ(Double("LeafLeftUpLegRoll1"), 50.0);
    EXPECT_DOUBLE_EQ(Double("SnSReachHead"), 0.0);
    // Each variable starts at a value other than the expected one, so a read that writes nothing
    // cannot pass.
    bool mode = false;
    character->FindProperty("LeftLegRollMode").Get(&mode, eDezBool);
    EXPECT_TRUE(mode);
    int value = -1;
    character->FindProperty("AnkleStabilizationDampingMode").Get(&value, eDezInt);
    EXPECT_EQ(value, 0);
    character->FindProperty("AnkleStabilizationRecoveryTimeMode").Get(&value, eDezInt);
    EXPECT_EQ(value, 1);
    const DezProperty pivot = character->FindProperty("HandFloorPivot");
    ASSERT_EQ(pivot.GetEnumCount(), 3);
    EXPECT_STREQ(pivot.GetEnumValue(2), "Toes");
    const DezProperty pulls = character->FindProperty("PullIterationCount");
    EXPECT_EQ(pulls.GetPropertyDataType().GetType(), eDezInt);
    // Being static does not make a property animatable: the iteration count and the version are
    // not, while the roll values are.
    EXPECT_FALSE(pulls.GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_FALSE(character->FindProperty("HikVersion").GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_TRUE(character->FindProperty("LeftLegRoll").GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_TRUE(character->LockXForm.GetFlag(DezPropertyFlags::eNotSavable));
    EXPECT_TRUE(character->FindProperty("SyncMode").GetFlag(DezPropertyFlags::eHidden));
    EXPECT_TRUE(character->HipsTOffset.GetFlag(DezPropertyFlags::eAnimatable));
    // Adding or removing a static property on the character or on its base classes changes this
    // total.
    int count = 0;
    for (DezProperty p = character->GetFirstProperty(); p.IsValid(); p = character->GetNextProperty(p))
        count += p.GetFlag(DezPropertyFlags::eStatic) ? 1 : 0;
    EXPECT_EQ(count, 323); // 320 and the three of every constraint
}

TEST_F(CharacterTest, ConstructPropertiesAgainKeepsValues)
{
    // The typed handles are taken before the second construction and read after it, so they also
    // show that the properties were kept and not replaced.
    DezPropertyT<DezCharacter::EContactBehaviour> behaviour = character->FindProperty("ContactBehaviour");
    DezPropertyT<DezCharacter::EFloorPivot> pivot = character->FindProperty("FootFloorPivot");
    // None of the values set here is the default, otherwise a reset to the defaults would go
    // unnoticed.
    behaviour.Set(DezCharacter::eContactAlwaysSync);
    pivot.Set(DezCharacter::eFloorPivotToes);
    character->FindProperty("LeftLegRoll").Set(12.5);
    character->FindProperty("PullIterationCount").Set(3);
    character->FindProperty("FingerSolving").Set(false);
    // The hook is protected: reach it through a member pointer named in a subclass.
    struct Reconstruct : DezCharacter
    {
        // A protected member may be named only through the subclass, but the pointer has the type
        // of the class that declares the function. It can therefore be called on a plain
        // DezCharacter, and no Reconstruct object is ever made.
        static auto Hook() { return &Reconstruct::ConstructProperties; }
    };
    (character->*Reconstruct::Hook())(false);
    EXPECT_EQ(behaviour.Get(), DezCharacter::eContactAlwaysSync);
    EXPECT_EQ(pivot.Get(), DezCharacter::eFloorPivotToes);
    // 60.0 - 47.5 is the 12.5 set above, not the default of 60.
    EXPECT_DOUBLE_EQ(Double("LeftLegRoll"), 60.0 - 47.5);
    EXPECT_EQ(character->FindProperty("PullIterationCount").Get<int>(), 3);
    EXPECT_FALSE(character->FindProperty("FingerSolving").Get<bool>());
    // The items are the type's, once each.
    ASSERT_EQ(behaviour.GetEnumCount(), 3);
    EXPECT_STREQ(behaviour.GetEnumValue(2), "Always Sync");
    EXPECT_EQ(pivot.GetEnumCount(), 3);
    // Forced, the defaults come back.
    (character->*Reconstruct::Hook())(true);
    EXPECT_EQ(behaviour.Get(), DezCharacter::eContactNeverSync);
    EXPECT_DOUBLE_EQ(Double("LeftLegRoll"), 60.0);
}

TEST_F(CharacterTest, LegacyRollsInvertValuesAndCurves)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    DezProperty roll = character->FindProperty("LeftLegRoll");
    // With true the missing curve node is created on the layer, so that the conversion has a curve
    // to invert besides the plain value.
    DezAnimCurveNode* node = roll.GetCurveNode(layer, true);
    ASSERT_NE(node, nullptr);
    DezAnimCurve* curve = node->CreateCurve(node->GetName());
    ASSERT_NE(curve, nullptr);
    curve->KeyAdd(DezTime(0));
    curve->KeySetValue(0, 30.0f);

    // Version 0 makes the character legacy, which is what lets the next call convert anything.
    character->mVersion = 0;
    EXPECT_TRUE(character->IsLegacy());
    character->SetValuesFromLegacyLoad();
    // The inversion is 100 minus the value: the default 60 becomes 40, and the key at 30 becomes
    // 70.
    EXPECT_DOUBLE_EQ(Double("LeftLegRoll"), 40.0);
    EXPECT_FLOAT_EQ(curve->KeyGetValue(0), 70.0f);
    EXPECT_EQ(character->mVersion, DezCharacter::sCurrentVersion);
    // The first call raised the version to the current one. Without that guard a second inversion
    // would turn 40 back into 60.
    character->SetValuesFromLegacyLoad(); // a current character is left alone
    EXPECT_DOUBLE_EQ(Double("LeftLegRoll"), 40.0);

    // Saving for an old version inverts the live values, 40 to 60, and lowers the version.
    // RestoreValuesFromLegacySave() has to follow, or the character stays in its legacy state.
    character->SetValuesForLegacySave(0);
    EXPECT_DOUBLE_EQ(Double("LeftLegRoll"), 60.0);
    EXPECT_EQ(character->mVersion, 0);
    character->RestoreValuesFromLegacySave();
    EXPECT_DOUBLE_EQ(Double("LeftLegRoll"), 40.0);
    EXPECT_FALSE(character->IsLegacy());

    // For a bool, inverting means flipping: LockPick reads true after one call. A property that is
    // not valid is refused with false.
    DezProperty lock = character->LockPick;
    EXPECT_TRUE(character->InverseProperty(lock));
    EXPECT_TRUE(character->LockPick.Get());
    DezProperty invalid;
    EXPECT_FALSE(character->InverseProperty(invalid));
}

TEST_F(CharacterTest, ControlSetSlotsAndDefaults)
{
    // A reference to the character's own set, so the changes below act on the character directly.
    DezControlSet& set = character->GetControlSet();
    EXPECT_EQ(set.GetType(), DezControlSet::eNone);
    EXPECT_TRUE(set.GetUseAxis());
    EXPECT_TRUE(set.mEffectors[0].mTActive && set.mEffectors[0].mRActive);
    EXPECT_TRUE(set.mEffectors[1].mCandidateRActive);
    EXPECT_FALSE(set.mEffectors[3].mRActive);
    EXPECT_TRUE(set.mEffectors[3].mCandidateTActive);
    EXPECT_TRUE(set.mEffectors[43].mShow);

    // The whole slot is replaced, active flags included. A default DezEffector is not active,
    // unlike the slot's default in the set, which comes back with Reset() below.
    EXPECT_TRUE(set.SetEffector(DezEffector::eLeftAnkle, DezEffector()));
    EXPECT_FALSE(set.mEffectors[1].mTActive);
    DezNode* node = Node("rig");
    // The auxiliary slots take set ids 1 to 14. The default set and 15 are refused, and id n is
    // stored at index n - 1, so eAux14 lands at 13.
    EXPECT_FALSE(set.SetEffectorAux(DezEffector::eHips, node, DezEffector::eDefaultSet));
    EXPECT_FALSE(set.SetEffectorAux(DezEffector::eHips, node, static_cast<DezEffector::ESetId>(15)));
    EXPECT_TRUE(set.SetEffectorAux(DezEffector::eHips, node, DezEffector::eAux14));
    EXPECT_EQ(set.mEffectorsAux[0][13], node);
    DezControlSetLink named;
    named.mTemplateName = "Only";
    set.SetControlSetLink(DezCharacter::eHead, named);
    DezControlSetLink linked;
    linked.mNode = node;
    set.SetControlSetLink(DezCharacter::eHips, linked);
    // One record comes from the auxiliary effector and one from the control set link, both on
    // Hips.
    EXPECT_EQ(BackLinks(node), 2);
    set.Reset();
    EXPECT_EQ(BackLinks(node), 0);
    // The link with a template name survives the reset, while the one that had just a node is
    // gone.
    EXPECT_TRUE(set.GetControlSetLink(DezCharacter::eHead, nullptr));
    EXPECT_FALSE(set.GetControlSetLink(DezCharacter::eHips, nullptr));
    EXPECT_TRUE(set.mEffectors[1].mTActive);

    EXPECT_EQ(DezControlSet::GetEffectorNodeId("HipsEffector"), 0);
    EXPECT_EQ(DezControlSet::GetEffectorNodeId("hipseffector"), -1);
    // There are 44 effectors, ids 0 to 43, so 44 is the first id without a name.
    EXPECT_EQ(DezControlSet::GetEffectorNodeName(static_cast<DezEffector::ENodeId>(44)), nullptr);

    // A destroyed node empties the slots that refer to it.
    DezEffector effector;
    // Reset() removed the node from the set but did not destroy it, so it can be linked again
    // here.
    effector.mNode = node;
    set.SetEffector(DezEffector::eHips, effector);
    set.SetEffectorAux(DezEffector::eHips, node, DezEffector::eAux1);
    node->Destroy();
    EXPECT_EQ(set.mEffectors[0].mNode, nullptr);
    EXPECT_EQ(set.mEffectorsAux[0][0], nullptr);
}

TEST_F(CharacterTest, PlugCarriesTheControlSet)
{
    DezControlSetPlug* plug = DezControlSetPlug::Create(scene, "plug");
    // Fewer than the character's 241 links: some nodes, such as Props0, have no property on the
    // plug.
    EXPECT_EQ(plug->mControlSetLinkProperties.GetCount(), 221);
    EXPECT_EQ(plug->mEffectorProperties.GetCount(), 44);
    EXPECT_EQ(plug->FindProperty("Reference").GetUserTag(), 1067);
    EXPECT_FALSE(plug->FindProperty("Props0").IsValid());
    // Effector tags also start at 1000, here 1000 + 43. The same tag can therefore occur on a link
    // property and on an effector property, and does not identify a property by itself.
    EXPECT_EQ(plug->FindProperty("RightFootExtraFingerEffector").GetUserTag(), 1043);

    DezControlSet& set = character->GetControlSet();
    DezNode* a = Node("a");
    DezNode* b = Node("b");
    DezNode* hips = Node("hips");
    set.SetType(DezControlSet::eIkOnly);
    // Effector 5 gets auxiliary nodes in sets 1 and 3 but no main node, which leaves a gap for the
    // transfer to close.
    set.SetEffectorAux(static_cast<DezEffector::ENodeId>(5), a, DezEffector::eAux1);
    set.SetEffectorAux(static_cast<DezEffector::ENodeId>(5), b, static_cast<DezEffector::ESetId>(3));
    DezControlSetLink link;
    link.mNode = hips;
    set.SetControlSetLink(DezCharacter::eHips, link);
    // The set is written to the plug after it is filled; the nodes become connections on the
    // plug's properties.
    set.ToPlug(plug);
    EXPECT_EQ(plug->FindProperty("Hips").GetSrcObject(0), hips);

    DezCharacter* driven = DezCharacter::Create(scene, "driven");
    driven->ConnectSrcObject(plug);
    DezControlSet& result = driven->GetControlSet();
    EXPECT_EQ(result.GetType(), DezControlSet::eIkOnly);
    EXPECT_EQ(driven->GetInputType(), DezCharacter::eInputControlSet);
    EXPECT_EQ(driven->GetInputObject(), plug);
    EXPECT_EQ(result.mControlSetLinks[0].mNode, hips);
    // Auxiliary nodes keep their order, not their set ids; the first becomes the effector.
    EXPECT_EQ(result.mEffectors[5].mNode, a);
    // Node b was in set 3, index 2. With a moved up to be the effector, b is the first auxiliary
    // node left and takes index 0.
    EXPECT_EQ(result.mEffectorsAux[5][0], b);

    DezCharacter* follower = DezCharacter::Create(scene, "follower");
    follower->SetInput(DezCharacter::eInputControlSet, driven); // wrong class: nothing
    EXPECT_EQ(follower->GetInputType(), DezCharacter::eInputNone);
    // No input type is given here: it follows from the class of the connected object, a plug above
    // and a character now.
    follower->ConnectSrcObject(driven);
    EXPECT_EQ(follower->GetInputType(), DezCharacter::eInputCharacter);
}

TEST_F(CharacterTest, PoseKeepsItsOwnSceneAndCharacter)
{
    DezCharacterPose* pose = DezCharacterPose::Create(scene, "pose");
    // The pose creates both its scene and its character by itself; the checks stop the test here
    // because the code below uses them unconditionally.
    ASSERT_NE(pose->GetPoseScene(), nullptr);
    ASSERT_NE(pose->GetCharacter(), nullptr);
    EXPECT_STREQ(pose->GetCharacter()->GetName(), "PoseCharacter");
    EXPECT_EQ(pose->GetPoseScene()->GetCharacterCount(), 1);
    EXPECT_EQ(pose->GetRootNode(), pose->GetPoseScene()->GetRootNode());
    DezAMatrix offset;
    EXPECT_FALSE(pose->GetOffset(DezCharacter::eHips, offset));

    DezCharacterLink link;
    // The name makes the slot count as linked while it has no node. That is enough for
    // GetOffset(), which builds its matrix from the link's own offsets, but not for
    // GetLocalPosition().
    link.mTemplateName = "Hips";
    link.mOffsetT = DezVector4(1, 2, 3, 1);
    link.mOffsetR = DezVector4(0, 90, 0, 1);
    pose->GetCharacter()->SetCharacterLink(DezCharacter::eHips, link);
    ASSERT_TRUE(pose->GetOffset(DezCharacter::eHips, offset));
    DezAMatrix expected;
    expected.SetTRS(link.mOffsetT, link.mOffsetR, link.mOffsetS);
    EXPECT_EQ(offset, expected);
    DezVector4 t, r, s;
    EXPECT_FALSE(pose->GetLocalPosition(DezCharacter::eHips, t, r, s));

    // Created in the pose's scene, not in the fixture's, since the pose's character lives there.
    DezNode* node = DezNode::Create(pose->GetPoseScene(), "posed");
    node->LclTranslation.Set(DezDouble3(4, 5, 6));
    link.mNode = node;
    pose->GetCharacter()->SetCharacterLink(DezCharacter::eHips, link);
    ASSERT_TRUE(pose->GetLocalPosition(DezCharacter::eHips, t, r, s));
    EXPECT_EQ(t, DezVector4(4, 5, 6, 1));

    DezCharacterPose* copy = DezCharacterPose::Create(scene, "copy");
    copy->Copy(*pose);
    // A copied pose has neither scene nor character, so code that receives a pose must expect null
    // from both getters.
    EXPECT_EQ(copy->GetPoseScene(), nullptr);
    EXPECT_EQ(copy->GetCharacter(), nullptr);
}

TEST_F(CharacterTest, SolverParameterBridgeNamesCharacterProperties)
{
    ASSERT_EQ(DezCharacter::GetPropertyInfoCount(), 243);
    char *value = nullptr, *mode = nullptr, *hik = nullptr, *again = nullptr;
    DezCharacter::EPropertyUnit unit{};
    int component = -1;
    // Every property the bridge names exists on the character.
    for (int row = 0; row < DezCharacter::GetPropertyInfoCount(); ++row)
    {
        character->GetPropertyInfo(value, mode, unit, component, hik, again, row);
        // A row may lack the value name or the mode name; a null name is skipped and does not
        // count as an error.
        EXPECT_TRUE(!value || character->FindProperty(value).IsValid()) << hik;
        EXPECT_TRUE(!mode || character->FindProperty(mode).IsValid()) << hik;
        // Compares pointers, not text: both outputs must return the very same string.
        EXPECT_EQ(mode, again);
    }
    character->GetPropertyInfo(value, mode, unit, component, hik, again, 242);
    EXPECT_STREQ(hik, "RightArmFullRollExtraction");

    // The loop left both pointers on the last row's names. They are cleared so that the null check
    // after the failed look-up is not misled by them.
    value = mode = nullptr;
    character->GetDezCharacterPropertyFromHIKProperty(value, mode, unit, component, "ReachActorLeftAnkleRotation");
    EXPECT_EQ(value, nullptr); // the parameter name doubles the word
    character->GetDezCharacterPropertyFromHIKProperty(value, mode, unit, component,
                                                      "ReachActorLeftAnkleRotationRotation");
    EXPECT_STREQ(value, "ReachActorLeftAnkleRotation");
    character->GetDezCharacterPropertyFromHIKProperty(value, mode, unit, component, "HipsTOffsetY");
    EXPECT_STREQ(value, "HipsTOffset");
    // The trailing Y selects component 1 of the vector property HipsTOffset.
    EXPECT_EQ(component, 1);
    EXPECT_EQ(unit, DezCharacter::ePropertyCentimeter);
    character->GetDezCharacterPropertyFromHIKProperty(value, mode, unit, component, "LeftLegRoll");
    EXPECT_STREQ(mode, "LeftLegRollMode");
    character->GetDezCharacterPropertyFromHIKProperty(value, mode, unit, component, "Mirror");
    // The row was found, as the mode shows, and it overwrote the value left by the previous
    // look-up with null.
    EXPECT_EQ(value, nullptr);
    EXPECT_STREQ(mode, "MirrorMode");
    EXPECT_EQ(unit, DezCharacter::ePropertyNoUnit);
    character->GetDezCharacterPropertyFromHIKProperty(value, mode, unit, component, "ShoulderCorrection");
    EXPECT_STREQ(value, "ShoulderCorrection"); // the first of the two rows
}

TEST_F(CharacterTest, ForceKillDestroysThePoseScenesWithTheirNodes)
{
    // A pose of a scene that stays keeps its own scene.
    DezCharacterPose* kept = DezCharacterPose::Create(scene, "kept");
    // The baseline is taken after the pose that stays is made, so its scene and objects belong to
    // both counts.
    const int documents = manager->GetDocumentCount();
    const int objects = manager->GetObjectCount();
    DezScene* killed = DezScene::Create(manager, "killed");
    for (const char* name : {"pose0", "pose1"})
    {
        DezCharacterPose* pose = DezCharacterPose::Create(killed, name);
        ASSERT_NE(pose->GetPoseScene(), nullptr);
        DezNode* posed = DezNode::Create(pose->GetPoseScene(), "posed");
        pose->GetRootNode()->AddChild(posed);
    }
    // The killed scene and one private scene for each of its two poses make three more documents.
    ASSERT_EQ(manager->GetDocumentCount(), documents + 3);

    killed->ForceKill();
    // The killed scene, its poses and the poses' scenes with their nodes and
    // characters are gone; nothing else is.
    EXPECT_EQ(manager->GetDocumentCount(), documents);
    // The object count also catches nodes and characters left behind by a pose scene, which the
    // document count alone would miss.
    EXPECT_EQ(manager->GetObjectCount(), objects);
    ASSERT_NE(kept->GetPoseScene(), nullptr);
    EXPECT_NE(kept->GetCharacter(), nullptr);
}

// A character destroyed while a node holds its link, its effector and its auxiliary
// effector leaves the node without link records; the node is destroyed cleanly after.
TEST_F(CharacterTest, DestroyedCharacterLeavesNoLinksOnItsNodes)
{
    DezNode* hips = Node("hips");
    // The three kinds of reference are set up by different routes: a property connection here,
    // then the effector and its auxiliary slot through the control set.
    character->FindProperty("HipsLink").ConnectSrcObject(hips);
    DezControlSet& set = character->GetControlSet();
    DezEffector effector;
    effector.mNode = hips;
    set.SetEffector(DezEffector::eHips, effector);
    set.SetEffectorAux(DezEffector::eHips, hips, DezEffector::eAux1);
    ASSERT_GT(BackLinks(hips), 0);
    // The fixture's character pointer dangles from here on, so nothing below may use it.
    character->Destroy();
    EXPECT_EQ(BackLinks(hips), 0);
    // The node goes last on purpose: a record still pointing to the destroyed character would be
    // followed here.
    hips->Destroy();
}

// The enumeration items belong to the classes' property descriptors: making more
// characters and plugs never adds items.
TEST_F(CharacterTest, EnumItemsDoNotPileUpPerObject)
{
    for (int i = 0; i < 5; ++i)
    {
        DezCharacter::Create(scene, "more");
        DezControlSetPlug::Create(scene, "plug");
    }
    const DezProperty posture = DezCharacter::Create(scene, "last")->FindProperty("Posture");
    // With the fixture's character, the five above and this one there are seven. Two items added
    // by each would give 14 instead of 2.
    ASSERT_EQ(posture.GetEnumCount(), 2);
    EXPECT_STREQ(posture.GetEnumValue(0), "Biped");
    EXPECT_STREQ(posture.GetEnumValue(1), "Quadruped");
    const DezProperty type = DezControlSetPlug::Create(scene, "last")->FindProperty("ControlSetType");
    // Likewise for the six plugs made here: three items added by each would give 18.
    EXPECT_EQ(type.GetEnumCount(), 3);
}
