// Deep clones of characters and character poses.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezclonemanager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;

namespace
{

struct CharacterCloneTest : ::testing::Test
{
    CharacterCloneTest() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~CharacterCloneTest() override { manager->Destroy(); }

    DezNode* Node(const char* name)
    {
        DezNode* node = DezNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        return node;
    }

    DezManager* manager;
    DezScene* scene;
};

constexpr auto kWrist = DezEffector::eLeftWrist;

// The rig nodes of the control set come back as clones: from the set when given (made
// on demand for an element without a clone, null for a node outside the set), else
// cloned with the character.
TEST_F(CharacterCloneTest, ControlSetPointsAtClonesOfItsNodes)
{
    DezCharacter* character = DezCharacter::Create(scene, "character");
    DezNode* hips = Node("hips");
    DezNode* wrist = Node("wrist");
    DezNode* aux = Node("aux");
    DezControlSet& controls = character->GetControlSet();
    DezControlSetLink link;
    link.mNode = hips;
    controls.SetControlSetLink(DezCharacter::eHips, link);
    DezEffector effector;
    effector.mNode = wrist;
    effector.mTActive = true;
    controls.SetEffector(kWrist, effector);
    controls.SetEffectorAux(kWrist, aux, DezEffector::eAux1);

    auto nodes = [](DezObject* clone) {
        DezControlSet& set = static_cast<DezCharacter*>(clone)->GetControlSet();
        DezNode* auxNode = nullptr;
        set.GetEffectorAux(kWrist, &auxNode, DezEffector::eAux1);
        return std::vector<DezNode*>{set.mControlSetLinks[DezCharacter::eHips].mNode, set.mEffectors[kWrist].mNode,
                                     auxNode};
    };

    // without a set every node is cloned
    DezObject* clone = character->Clone(DezObject::eDeepClone, scene);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->Is<DezCharacter>());
    const std::vector<DezNode*> alone = nodes(clone);
    const DezNode* originals[] = {hips, wrist, aux};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(alone[i], nullptr) << i;
        EXPECT_NE(alone[i], originals[i]) << i;
        EXPECT_STREQ(alone[i]->GetName(), originals[i]->GetName()) << i;
    }
    EXPECT_TRUE(static_cast<DezCharacter*>(clone)->GetControlSet().mEffectors[kWrist].mTActive);

    // with a set: a present clone, one made on demand and recorded, none for "aux"
    DezCloneManager::CloneSet set;
    const DezCloneManager::CloneSetElement element(DezCloneManager::sConnectToClone, 0);
    DezNode* madeBefore = DezNode::Create(scene, "hips copy");
    set.Insert(hips, element).first->GetValue().mClone = madeBefore;
    set.Insert(wrist, element);
    set.Insert(character, element);
    clone = character->Clone(DezObject::eDeepClone, scene, &set);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(set.Find(character)->GetValue().mClone, clone);
    const std::vector<DezNode*> inSet = nodes(clone);
    EXPECT_EQ(inSet[0], madeBefore);
    ASSERT_NE(inSet[1], nullptr);
    EXPECT_NE(inSet[1], wrist);
    EXPECT_EQ(set.Find(wrist)->GetValue().mClone, inSet[1]);
    EXPECT_EQ(inSet[2], nullptr);
    // asked again with the same set, the recorded clone is the answer
    EXPECT_EQ(character->Clone(DezObject::eDeepClone, scene, &set), clone);
    EXPECT_EQ(controls.mControlSetLinks[DezCharacter::eHips].mNode, hips);
}

// A pose's deep clone has a pose scene of its own holding "PoseCharacter" and copies
// of the posed nodes.
TEST_F(CharacterCloneTest, PoseCloneHasItsOwnPoseScene)
{
    DezCharacterPose* pose = DezCharacterPose::Create(scene, "pose");
    ASSERT_NE(pose->GetPoseScene(), nullptr);
    DezNode* posed = DezNode::Create(pose->GetPoseScene(), "posed");
    pose->GetRootNode()->AddChild(posed);

    DezObject* made = pose->Clone(DezObject::eDeepClone, scene);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<DezCharacterPose>());
    auto* clone = static_cast<DezCharacterPose*>(made);
    ASSERT_NE(clone->GetPoseScene(), nullptr);
    EXPECT_NE(clone->GetPoseScene(), pose->GetPoseScene());
    ASSERT_NE(clone->GetCharacter(), nullptr);
    EXPECT_NE(clone->GetCharacter(), pose->GetCharacter());
    EXPECT_STREQ(clone->GetCharacter()->GetName(), "PoseCharacter");
    EXPECT_EQ(clone->GetPoseScene()->GetCharacterCount(), 1);
    ASSERT_NE(clone->GetRootNode(), nullptr);
    ASSERT_EQ(clone->GetRootNode()->GetChildCount(), 1);
    EXPECT_NE(clone->GetRootNode()->GetChild(0), posed);
    EXPECT_STREQ(clone->GetRootNode()->GetChild(0)->GetName(), "posed");
    EXPECT_EQ(pose->GetRootNode()->GetChildCount(), 1);

    // an element already holding a pose clone answers for the pose
    DezCloneManager::CloneSet set;
    set.Insert(pose, DezCloneManager::CloneSetElement()).first->GetValue().mClone = clone;
    EXPECT_EQ(pose->Clone(DezObject::eDeepClone, scene, &set), clone);

    // destroying the clone takes its pose scene along, not the source's
    const int documents = manager->GetDocumentCount();
    clone->Destroy();
    EXPECT_EQ(manager->GetDocumentCount(), documents - 1);
    EXPECT_NE(pose->GetCharacter(), nullptr);
}

} // namespace
