// Constraints: class properties and their defaults, weighted sources, parent offsets,
// constrained objects and the single-chain IK chain.
#include "diviva/constraints/dezconstraint.h"

#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

using namespace diviva;

namespace
{

// Each test starts from its own manager and an empty scene. The tests destroy none of the nodes
// and constraints they make; the one teardown step is Destroy() on the manager.
struct ConstraintTest : ::testing::Test
{
    ConstraintTest() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~ConstraintTest() override { manager->Destroy(); }

    // The node is created in the scene but not added under the root node. That is enough here,
    // where nodes serve as ends of constraint connections and no hierarchy is evaluated.
    DezNode* Node(const char* name) { return DezNode::Create(scene, name); }
    // Reads a property by its name and as type T, so a test checks the name and the type along
    // with the value. A failed Get marks the test as failed and returns a zero value; without that
    // mark a missing "Lock" would pass as false.
    template <class T> static T Value(const DezObject* object, const char* name)
    {
        T value{};
        EXPECT_TRUE(object->FindProperty(name).Get(&value, DezTypeOf<T>::value)) << name;
        return value;
    }

    // Declared before scene because members are initialised in declaration order and the scene is
    // created from this manager.
    DezManager* manager;
    DezScene* scene;
};

} // namespace

TEST_F(ConstraintTest, FreshConstraintsHoldTheirDefaults)
{
    struct Case
    {
        DezConstraint* constraint;
        DezConstraint::EType type;
        const char* subType;
    };
    // The order of the rows matters: the checks after the loop pick the position, parent, aim and
    // IK constraints by the indices 1, 4, 6 and 5.
    const Case cases[] = {
        {DezConstraint::Create(scene, "base"), DezConstraint::eUnknown, "Constraint"},
        {DezConstraintPosition::Create(scene, "p"), DezConstraint::ePosition, "Position From Positions"},
        {DezConstraintRotation::Create(scene, "r"), DezConstraint::eRotation, "Rotation From Rotations"},
        {DezConstraintScale::Create(scene, "s"), DezConstraint::eScale, "Scale From Scales"},
        {DezConstraintParent::Create(scene, "pc"), DezConstraint::eParent, "Parent-Child"},
        {DezConstraintSingleChainIK::Create(scene, "ik"), DezConstraint::eSingleChainIK, "Single Chain IK"},
        {DezConstraintAim::Create(scene, "a"), DezConstraint::eAim, "Aim"},
        {DezConstraintCustom::Create(scene, "c"), DezConstraint::eCustom, "Custom"},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.constraint, nullptr) << c.subType;
        EXPECT_EQ(c.constraint->GetConstraintType(), c.type);
        EXPECT_STREQ(c.constraint->GetClassId().GetDezFileSubTypeName(), c.subType);
        EXPECT_TRUE(Value<bool>(c.constraint, "Active"));
        EXPECT_FALSE(Value<bool>(c.constraint, "Lock"));
        EXPECT_DOUBLE_EQ(Value<double>(c.constraint, "Weight"), 100.0);
        EXPECT_EQ(c.constraint->GetConstraintSourceCount(), 0);
        EXPECT_EQ(c.constraint->GetConstrainedObject(), nullptr);
    }
    DezConstraint* position = cases[1].constraint;
    EXPECT_TRUE(Value<bool>(position, "AffectY"));
    EXPECT_EQ(Value<DezDouble3>(position, "Translation"), DezDouble3(0, 0, 0));
    EXPECT_TRUE(position->FindProperty("Translation").GetFlag(DezPropertyFlags::eAnimatable));
    // The parent constraint starts out affecting translation and rotation but not scaling; one
    // axis of each group is sampled.
    DezConstraint* parent = cases[4].constraint;
    EXPECT_TRUE(Value<bool>(parent, "AffectTranslationZ"));
    EXPECT_TRUE(Value<bool>(parent, "AffectRotationX"));
    EXPECT_FALSE(Value<bool>(parent, "AffectScalingY"));
    DezConstraint* aim = cases[6].constraint;
    EXPECT_EQ(Value<int>(aim, "WorldUpType"), 4);
    EXPECT_EQ(Value<DezDouble3>(aim, "WorldUpVector"), DezDouble3(0, 1, 0));
    EXPECT_EQ(Value<DezDouble3>(aim, "UpVector"), DezDouble3(0, 1, 0));
    EXPECT_EQ(Value<DezDouble3>(aim, "AimVector"), DezDouble3(1, 0, 0));
    DezConstraint* ik = cases[5].constraint;
    EXPECT_EQ(Value<int>(ik, "SolverType"), 0);
    EXPECT_EQ(Value<DezDouble3>(ik, "PoleVector"), DezDouble3(0, 1, 0));
    EXPECT_DOUBLE_EQ(Value<double>(ik, "Twist"), 0.0);
}

TEST_F(ConstraintTest, SourceWeightsLiveInPropertiesNamedAfterTheSource)
{
    DezConstraintPosition* constraint = DezConstraintPosition::Create(scene, "p");
    DezNode* a = Node("A");
    DezNode* twin = Node("A");
    // The weight is stored on the constraint in a property named after the source, here
    // "A.Weight", and GetSourceWeight reads the same value back.
    constraint->AddConstraintSource(a, 50.0);
    EXPECT_DOUBLE_EQ(Value<double>(constraint, "A.Weight"), 50.0);
    EXPECT_DOUBLE_EQ(constraint->GetSourceWeight(a), 50.0);
    constraint->AddConstraintSource(twin, 20.0); // same name: the same property
    // Adding the twin wrote 20 over the 50 in "A.Weight", so the first node now reads 20 as well.
    // The sources themselves stay separate connections, hence a count of 2.
    EXPECT_DOUBLE_EQ(constraint->GetSourceWeight(a), 20.0);
    EXPECT_EQ(constraint->GetConstraintSourceCount(), 2);
    EXPECT_EQ(constraint->GetConstraintSource(1), twin);
    // A null source has no weight property and gets the default 100, while adding null is ignored
    // and leaves the count at 2.
    EXPECT_DOUBLE_EQ(constraint->GetSourceWeight(nullptr), 100.0);
    constraint->AddConstraintSource(nullptr, 1.0);
    EXPECT_EQ(constraint->GetConstraintSourceCount(), 2);

    // Removing a source ends the connection but keeps "A.Weight" on the constraint, which the
    // other node of that name still uses.
    EXPECT_TRUE(constraint->RemoveConstraintSource(a));
    EXPECT_FALSE(constraint->RemoveConstraintSource(nullptr));
    EXPECT_EQ(constraint->GetConstraintSourceCount(), 1);
    EXPECT_TRUE(constraint->FindProperty("A.Weight").IsValid());
    // The lookup uses the node's current name. After the rename it asks for "B.Weight", which does
    // not exist, so the answer is the default 100 and not the 20 left in "A.Weight".
    twin->SetName("B");
    EXPECT_DOUBLE_EQ(constraint->GetSourceWeight(twin), 100.0);

    DezNode* child = Node("child");
    constraint->SetConstrainedObject(child);
    EXPECT_EQ(constraint->GetConstrainedObject(), child);
    constraint->SetConstrainedObject(nullptr);
    EXPECT_EQ(constraint->GetConstrainedObject(), nullptr);

    // The custom constraint reports nothing, whatever is connected to it.
    DezConstraintCustom* custom = DezConstraintCustom::Create(scene, "c");
    custom->ConnectSrcObject(child);
    EXPECT_EQ(custom->GetConstraintSourceCount(), 0);
}

TEST_F(ConstraintTest, ParentConstraintKeepsOffsetsPerSource)
{
    DezConstraintParent* constraint = DezConstraintParent::Create(scene, "pc");
    DezNode* p = Node("P");
    constraint->AddConstraintSource(p, 100.0);
    // A newly added source has zero offsets with a fourth component of 1, for rotation as well as
    // for translation.
    EXPECT_EQ(constraint->GetTranslationOffset(p), DezVector4(0, 0, 0, 1));
    EXPECT_EQ(constraint->GetRotationOffset(p), DezVector4(0, 0, 0, 1));
    constraint->SetRotationOffset(p, DezVector4(10, 20, 30, 1));
    EXPECT_EQ(constraint->GetRotationOffset(p), DezVector4(10, 20, 30, 1));
    EXPECT_TRUE(constraint->GetRotationOffsetProperty(p).IsValid());
    EXPECT_TRUE(constraint->FindProperty("P.Offset T").GetFlag(DezPropertyFlags::eAnimatable));
    // Q is not a source. Reading its offset gives the default, and setting one is silently dropped
    // without creating "Q.Offset T", so a source has to be added before its offsets are set.
    DezNode* stranger = Node("Q");
    EXPECT_FALSE(constraint->GetTranslationOffsetProperty(stranger).IsValid());
    EXPECT_EQ(constraint->GetTranslationOffset(stranger), DezVector4(0, 0, 0, 1));
    constraint->SetTranslationOffset(stranger, DezVector4(1, 1, 1, 1));
    EXPECT_FALSE(constraint->FindProperty("Q.Offset T").IsValid());
}

TEST_F(ConstraintTest, SingleChainIKHoldsOneObjectPerJointAndWeightedPoleVectors)
{
    DezConstraintSingleChainIK* ik = DezConstraintSingleChainIK::Create(scene, "ik");
    DezNode* b = Node("B");
    DezNode* c = Node("C");
    ik->SetFirstJointObject(b);
    // A joint slot holds one object: setting C replaces B in the end joint and does not add a
    // second connection. B stays the first joint, as the slots are independent.
    ik->SetEndJointObject(b);
    ik->SetEndJointObject(c);
    EXPECT_EQ(ik->EndJointObject.GetSrcObjectCount(), 1);
    EXPECT_EQ(ik->GetEndJointObject(), c);
    EXPECT_EQ(ik->GetFirstJointObject(), b);
    ik->SetEffectorObject(c);
    // Passing null empties the slot.
    ik->SetEffectorObject(nullptr);
    EXPECT_EQ(ik->GetEffectorObject(), nullptr);
    // Unlike the joints, pole vector objects accumulate, each with a weight of its own. The null
    // entry is skipped, so the count is 2.
    ik->AddPoleVectorObject(b, 30.0);
    ik->AddPoleVectorObject(c, 70.0);
    ik->AddPoleVectorObject(nullptr, 1.0);
    EXPECT_EQ(ik->GetConstraintPoleVectorCount(), 2);
    EXPECT_EQ(ik->GetPoleVectorObject(1), c);
    EXPECT_DOUBLE_EQ(ik->GetPoleVectorObjectWeight(b), 30.0);
    EXPECT_DOUBLE_EQ(ik->GetPoleVectorObjectWeight(c), 70.0);
    // Joints, effector and pole vectors are not reported through the general constraint queries,
    // which stay empty although the chain is set up.
    EXPECT_EQ(ik->GetConstrainedObject(), nullptr);
    EXPECT_EQ(ik->GetConstraintSourceCount(), 0);
    // Creating the constraint with the scene has already connected it there, once; no explicit
    // connect call was made.
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezConstraintSingleChainIK::ClassId)), 1);
}
