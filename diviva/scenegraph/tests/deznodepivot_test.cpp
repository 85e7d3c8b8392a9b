// Node pivot sets: lazy storage, transform side effects, pivot states, property-backed
// values, limits and the synchronisation between sets, transform and properties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace
{

// Every test works in a manager of its own and makes its nodes through Node. Names need not be
// unique: several tests create more than one node with the same name.
struct NodePivotTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezNode* Node(const char* name = "n") { return DezNode::Create(mManager, name); }

    DezManager* mManager = nullptr;
};

// All four components, exactly (DezVector4's == ignores w and uses a tolerance).
void ExpectVector(const DezVector4& v, double x, double y, double z, double w)
{
    // Plain equality means that 0.0 and -0.0 pass as the same and that a NaN fails even against a
    // NaN, so the tests on those values use std::signbit and std::isnan instead.
    EXPECT_EQ(v[0], x);
    EXPECT_EQ(v[1], y);
    EXPECT_EQ(v[2], z);
    EXPECT_EQ(v[3], w);
}

// Looks at the storage itself, because a getter reads the same value from an unallocated set as
// from one that holds defaults. The set is used as an index unchecked, so pass one of the two real
// sets.
bool Allocated(const DezNode* node, DezNode::EPivotSet set)
{
    return node->mPivots.mPivots[set] != nullptr;
}

using VectorGetter = DezVector4 (*)(const DezNode&, DezNode::EPivotSet);
using VectorSetter = void (*)(DezNode&, DezNode::EPivotSet, DezVector4);

// One row for each vector value of a pivot set, so that a test can run the same steps over all of
// them. The getter's result is taken by value here; the test that needs the reference calls the
// node directly.
struct VectorField
{
    const char* name;
    VectorGetter get;
    VectorSetter set;
    double empty; // x, y, z of what an empty field reads (w is always 1)
};

// Pastes the name into Get and Set and also turns it into the text shown when a check fails. The
// lambdas capture nothing, which is what lets them convert to the plain function pointers of the
// row.
#define PIVOT_FIELD(Name, empty)                                                                             \
    VectorField                                                                                              \
    {                                                                                                        \
#Name, [](const DezNode& n, DezNode::EPivotSet s) -> DezVector4                                      \
        { return n.Get##Name(s); }, [](DezNode & n, DezNode::EPivotSet s, DezVector4 v)                      \
        { n.Set##Name(s, v); }, empty                                                                        \
    }

// The geometric scaling is the one field whose empty value is 1, the factor that leaves a size as
// it is; the others are empty at 0.
const VectorField kVectorFields[] = {
    PIVOT_FIELD(RotationOffset, 0.0),       PIVOT_FIELD(RotationPivot, 0.0),
    PIVOT_FIELD(PreRotation, 0.0),          PIVOT_FIELD(PostRotation, 0.0),
    PIVOT_FIELD(ScalingOffset, 0.0),        PIVOT_FIELD(ScalingPivot, 0.0),
    PIVOT_FIELD(GeometricTranslation, 0.0), PIVOT_FIELD(GeometricRotation, 0.0),
    PIVOT_FIELD(GeometricScaling, 1.0),
};
#undef PIVOT_FIELD

} // namespace

TEST_F(NodePivotTest, NewNodeReadsEmptyValuesWithoutAllocating)
{
    DezNode* node = Node();
    for (DezNode::EPivotSet set : {DezNode::eSourcePivot, DezNode::eDestinationPivot})
    {
        for (const VectorField& field : kVectorFields)
        {
            SCOPED_TRACE(field.name);
            const double e = field.empty;
            ExpectVector(field.get(*node, set), e, e, e, 1.0);
        }
        // Starts at a value other than the expected one, so the check fails if the getter leaves
        // its output alone. The state below is preset for the same reason.
        DezEuler::EOrder order = DezEuler::eOrderZYX;
        node->GetRotationOrder(set, order);
        EXPECT_EQ(order, DezEuler::eOrderXYZ);
        EXPECT_FALSE(node->GetUseRotationSpaceForLimitOnly(set));
        EXPECT_EQ(node->GetQuaternionInterpolation(set), eQuatInterpOff);
        DezNode::EPivotState state = DezNode::ePivotActive;
        node->GetPivotState(set, state);
        EXPECT_EQ(state, DezNode::ePivotReference);
        // Checked after all the reads, since it is the reading that must not allocate.
        EXPECT_FALSE(Allocated(node, set));
    }
    // Vector getters of empty fields hand out the shared constants themselves.
    EXPECT_EQ(&node->GetRotationOffset(DezNode::eSourcePivot), &DezNode::Pivot::sZeroVector);
}

TEST_F(NodePivotTest, DefaultValuesAreNotStoredIntoASharedDefaultSet)
{
    for (const VectorField& field : kVectorFields)
    {
        SCOPED_TRACE(field.name);
        // Each field needs a new node: the end of this loop leaves the destination set allocated,
        // and from then on it would store defaults too.
        DezNode* node = Node();
        const double e = field.empty;
        // w is not compared: (e, e, e, 0) is still the default.
        field.set(*node, DezNode::eSourcePivot, DezVector4(e, e, e, 0.0));
        field.set(*node, DezNode::eDestinationPivot, DezVector4(e, e, e, 0.0));
        EXPECT_FALSE(Allocated(node, DezNode::eSourcePivot));
        EXPECT_FALSE(Allocated(node, DezNode::eDestinationPivot));
        EXPECT_TRUE(node->mPivots.mIsDefault[DezNode::eSourcePivot]);
        // Reading w as 1 although 0 was given shows that the value comes from the shared empty
        // vector and not from the call.
        ExpectVector(field.get(*node, DezNode::eSourcePivot), e, e, e, 1.0);

        // A value stored into one set leaves the other set alone.
        field.set(*node, DezNode::eDestinationPivot, DezVector4(1.5, 2.0, 3.0, 7.0));
        EXPECT_TRUE(Allocated(node, DezNode::eDestinationPivot));
        EXPECT_FALSE(Allocated(node, DezNode::eSourcePivot));
        // The w of 7 comes back unchanged, so a stored vector keeps all four components even
        // though w has no say in whether it is stored.
        ExpectVector(field.get(*node, DezNode::eDestinationPivot), 1.5, 2.0, 3.0, 7.0);
        ExpectVector(field.get(*node, DezNode::eSourcePivot), e, e, e, 1.0);

        // Once the set stored something, defaults are stored too (with their w).
        field.set(*node, DezNode::eDestinationPivot, DezVector4(e, e, e, 0.0));
        // A w of 0 can only come from the set itself, as the shared empty vector has 1 there.
        ExpectVector(field.get(*node, DezNode::eDestinationPivot), e, e, e, 0.0);
    }
}

TEST_F(NodePivotTest, NaNComponentIsStored)
{
    DezNode* node = Node();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares unequal to everything, so this vector must count as different from the default.
    // A test that took it for an empty value would drop it without a trace.
    node->SetScalingPivot(DezNode::eDestinationPivot, DezVector4(0.0, nan, 0.0, 1.0));
    ASSERT_TRUE(Allocated(node, DezNode::eDestinationPivot));
    EXPECT_TRUE(std::isnan(node->GetScalingPivot(DezNode::eDestinationPivot)[1]));
}

TEST_F(NodePivotTest, VectorReferenceFollowsLaterStores)
{
    DezNode* node = Node();
    node->SetPreRotation(DezNode::eSourcePivot, DezVector4(10, 0, 0, 1));
    // Taken after the first store, the reference points into the allocated set, and the second
    // store writes to the same place. A reference to an empty field is one to the shared constant,
    // as checked above for the rotation offset, and would not follow a later store.
    const DezVector4& held = node->GetPreRotation(DezNode::eSourcePivot);
    node->SetPreRotation(DezNode::eSourcePivot, DezVector4(20, 30, 40, 1));
    ExpectVector(held, 20, 30, 40, 1);
}

TEST_F(NodePivotTest, SourceSettersUpdateTheTransformWhateverIsStored)
{
    DezNode* node = Node();
    // Held across all the setters below, so the checks also rely on the mutable transform staying
    // at one address.
    DezTransform& transform = node->GetTransform();

    // Each vector has a component other than zero, since a zero value would leave the matching Has
    // query false, as the fresh node below shows for the rotation offset.
    node->SetRotationOffset(DezNode::eSourcePivot, DezVector4(1, 2, 3, 1));
    node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 0, 0, 1));
    node->SetScalingOffset(DezNode::eSourcePivot, DezVector4(0, 1, 0, 1));
    node->SetScalingPivot(DezNode::eSourcePivot, DezVector4(0, 0, 1, 1));
    node->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 90, 0, 1));
    node->SetPostRotation(DezNode::eSourcePivot, DezVector4(45, 0, 0, 1));
    node->SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderZYX);
    node->SetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot, true);
    EXPECT_TRUE(transform.HasROffset() && transform.HasRPivot() && transform.HasSOffset() &&
                transform.HasSPivot());
    EXPECT_TRUE(transform.HasPreRM() && transform.HasPostRM());
    EXPECT_EQ(transform.GetRotationOrder().GetOrder(), DezEuler::eOrderZYX);
    EXPECT_TRUE(transform.GetRotationSpaceForLimitOnly());

    // A default value on a fresh node is not stored but still reaches the transform.
    DezNode* fresh = Node("fresh");
    // Written straight into the transform, past the pivot set, to have something that the default
    // value must clear.
    fresh->GetTransform().SetROffset(DezVector4(5, 5, 5, 1));
    // Skipping the store must not skip the transform: without that step the old offset of 5 would
    // remain there while the pivot set reads 0.
    fresh->SetRotationOffset(DezNode::eSourcePivot, DezVector4(0, 0, 0, 0));
    EXPECT_FALSE(Allocated(fresh, DezNode::eSourcePivot));
    EXPECT_FALSE(fresh->GetTransform().HasROffset());

    // The destination set never touches the transform.
    DezNode* other = Node("other");
    other->SetRotationOffset(DezNode::eDestinationPivot, DezVector4(1, 2, 3, 1));
    other->SetPreRotation(DezNode::eDestinationPivot, DezVector4(0, 90, 0, 1));
    other->SetRotationOrder(DezNode::eDestinationPivot, DezEuler::eOrderYXZ);
    other->SetUseRotationSpaceForLimitOnly(DezNode::eDestinationPivot, true);
    EXPECT_FALSE(other->GetTransform().HasROffset());
    EXPECT_FALSE(other->GetTransform().HasPreRM());
    EXPECT_EQ(other->GetTransform().GetRotationOrder().GetOrder(), DezEuler::eOrderXYZ);
    EXPECT_FALSE(other->GetTransform().GetRotationSpaceForLimitOnly());
    DezEuler::EOrder order = DezEuler::eOrderXYZ;
    // The order is held by the destination set even though the transform above still has XYZ.
    other->GetRotationOrder(DezNode::eDestinationPivot, order);
    EXPECT_EQ(order, DezEuler::eOrderYXZ);
    ExpectVector(other->GetRotationOffset(DezNode::eSourcePivot), 0, 0, 0, 1);
}

TEST_F(NodePivotTest, ScalarSettersFollowTheLazyRule)
{
    DezNode* node = Node();
    // XYZ is what an empty set reads, so there is nothing to store.
    node->SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderXYZ);
    EXPECT_FALSE(Allocated(node, DezNode::eSourcePivot));

    // The limit-space flag is always stored, even false.
    node->SetUseRotationSpaceForLimitOnly(DezNode::eDestinationPivot, false);
    EXPECT_TRUE(Allocated(node, DezNode::eDestinationPivot));
    // With this mark gone the set no longer counts as default, and later default values are stored
    // into it as well.
    EXPECT_FALSE(node->mPivots.mIsDefault[DezNode::eDestinationPivot]);

    // Quaternion mode: the source set writes the property even when nothing is stored.
    node->QuaternionInterpolate.Set(3);
    node->SetQuaternionInterpolation(DezNode::eSourcePivot, eQuatInterpOff);
    // The property falls from 3 to 0, the value for interpolation switched off, while the set
    // itself remains unallocated.
    EXPECT_EQ(node->QuaternionInterpolate.Get(), 0);
    EXPECT_FALSE(Allocated(node, DezNode::eSourcePivot));
    node->SetQuaternionInterpolation(DezNode::eSourcePivot, eQuatInterpSlerp);
    // The property holds the mode as a plain integer, and slerp is 2. The same 2 is expected again
    // after the destination set gets the cubic mode.
    EXPECT_EQ(node->QuaternionInterpolate.Get(), 2);
    EXPECT_EQ(node->GetQuaternionInterpolation(DezNode::eSourcePivot), eQuatInterpSlerp);
    node->SetQuaternionInterpolation(DezNode::eDestinationPivot, eQuatInterpCubic);
    EXPECT_EQ(node->QuaternionInterpolate.Get(), 2) << "the destination set has no property";
    EXPECT_EQ(node->GetQuaternionInterpolation(DezNode::eDestinationPivot), eQuatInterpCubic);
}

TEST_F(NodePivotTest, PivotStateCanOnlyBecomeActive)
{
    DezNode* node = Node();
    DezNode::EPivotState state = DezNode::ePivotReference;
    node->SetPivotState(DezNode::eDestinationPivot, DezNode::ePivotActive);
    node->GetPivotState(DezNode::eDestinationPivot, state);
    EXPECT_EQ(state, DezNode::ePivotActive);
    // The state is kept outside the lazily allocated set, so making it active needs no storage and
    // does not count as a stored value.
    EXPECT_FALSE(Allocated(node, DezNode::eDestinationPivot));
    node->GetPivotState(DezNode::eSourcePivot, state);
    EXPECT_EQ(state, DezNode::ePivotReference);

    // Asking for the reference state again is accepted without an error and has no effect; the set
    // stays active.
    node->SetPivotState(DezNode::eDestinationPivot, DezNode::ePivotReference);
    node->GetPivotState(DezNode::eDestinationPivot, state);
    EXPECT_EQ(state, DezNode::ePivotActive);

    // The state reaches a set allocated later, and an allocated set at once.
    node->SetRotationPivot(DezNode::eDestinationPivot, DezVector4(1, 1, 1, 1));
    // The set was made by the line before, after the state had been set, so allocation has to copy
    // the state in.
    EXPECT_EQ(node->mPivots.mPivots[DezNode::eDestinationPivot]->mPivotState, DezNode::ePivotActive);
    node->SetPreRotation(DezNode::eSourcePivot, DezVector4(1, 1, 1, 1));
    node->SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
    // Here the order is the other way round: the set exists first, and the setter must write into
    // it as well.
    EXPECT_EQ(node->mPivots.mPivots[DezNode::eSourcePivot]->mPivotState, DezNode::ePivotActive);
    EXPECT_EQ(node->mPivots.Get(DezNode::eSourcePivot)->mPivotState, DezNode::ePivotActive);
}

TEST_F(NodePivotTest, PivotStateRecursiveWalksTheSubtree)
{
    DezNode* root = Node("root");
    DezNode* a = Node("a");
    DezNode* b = Node("b");
    DezNode* c = Node("c");
    DezNode* outside = Node("outside");
    // The tree is root with children a and b, and c below a. Only c shows that the walk goes
    // deeper than the direct children, and outside shows that it stays within the subtree.
    root->AddChild(a);
    root->AddChild(b);
    a->AddChild(c);
    // A null root is accepted and does nothing.
    SetPivotStateRecursive(nullptr, DezNode::eSourcePivot, DezNode::ePivotActive);
    SetPivotStateRecursive(root, DezNode::eDestinationPivot, DezNode::ePivotActive);
    for (DezNode* node : {root, a, b, c})
    {
        DezNode::EPivotState state = DezNode::ePivotReference;
        node->GetPivotState(DezNode::eDestinationPivot, state);
        EXPECT_EQ(state, DezNode::ePivotActive) << node->GetName();
        // The source state is still the reference one, so the call for the destination set touches
        // just the set it names.
        node->GetPivotState(DezNode::eSourcePivot, state);
        EXPECT_EQ(state, DezNode::ePivotReference) << node->GetName();
    }
    DezNode::EPivotState state = DezNode::ePivotActive;
    outside->GetPivotState(DezNode::eDestinationPivot, state);
    EXPECT_EQ(state, DezNode::ePivotReference);
}

TEST_F(NodePivotTest, SetValuesOutsideTheTwoSetsReadDefaultsAndStoreNothing)
{
    DezNode* node = Node();
    // The two real sets have the values 0 and 1, so 2 and -1 lie directly beyond either end and
    // test both bounds.
    const auto bad = static_cast<DezNode::EPivotSet>(2);
    const auto negative = static_cast<DezNode::EPivotSet>(-1);
    for (DezNode::EPivotSet set : {bad, negative})
    {
        node->SetRotationOffset(set, DezVector4(1, 2, 3, 1));
        node->SetGeometricScaling(set, DezVector4(2, 2, 2, 1));
        node->SetRotationOrder(set, DezEuler::eOrderZYX);
        node->SetUseRotationSpaceForLimitOnly(set, true);
        node->SetQuaternionInterpolation(set, eQuatInterpSlerp);
        node->SetPivotState(set, DezNode::ePivotActive);
        node->PivotSetToMBTransform(set);
        ExpectVector(node->GetRotationOffset(set), 0, 0, 0, 1);
        ExpectVector(node->GetGeometricScaling(set), 1, 1, 1, 1);
        // Preset to active, so that reading the reference state proves the getter writes its
        // output for a bad set too.
        DezNode::EPivotState state = DezNode::ePivotActive;
        node->GetPivotState(set, state);
        EXPECT_EQ(state, DezNode::ePivotReference);
        // A bad set falls back to the shared default object itself. Since every node could read
        // it, the setters above must drop their values and not write them there.
        EXPECT_EQ(node->mPivots.Get(set), &DezNode::Pivots::smDefaultPivot);
    }
    EXPECT_FALSE(Allocated(node, DezNode::eSourcePivot));
    EXPECT_FALSE(Allocated(node, DezNode::eDestinationPivot));
    // Neither the setter nor the transfer into the transform may treat a bad set as the source
    // set, which would have brought the offset (1, 2, 3) here.
    EXPECT_FALSE(node->GetTransform().HasROffset());
    // Slerp would have left 2 in the property, had the call been taken for the source set.
    EXPECT_EQ(node->QuaternionInterpolate.Get(), 0);
}

TEST_F(NodePivotTest, PropertyBackedValues)
{
    // The six values share one shape, a vector setter and getter over three separate double
    // properties, so pointers to members let one loop cover them.
    struct Row
    {
        const char* names[3];
        void (DezNode::*set)(DezVector4);
        DezVector4 (DezNode::*get)() const;
    };
    // The strings are looked up at run time exactly as spelled here, including the names that
    // begin with Prefered.
    const Row rows[] = {
        {{"RotationStiffnessX", "RotationStiffnessY", "RotationStiffnessZ"},
         &DezNode::SetRotationStiffness,
         &DezNode::GetRotationStiffness},
        {{"MinDampRangeX", "MinDampRangeY", "MinDampRangeZ"},
         &DezNode::SetMinDampRange,
         &DezNode::GetMinDampRange},
        {{"MaxDampRangeX", "MaxDampRangeY", "MaxDampRangeZ"},
         &DezNode::SetMaxDampRange,
         &DezNode::GetMaxDampRange},
        {{"MinDampStrengthX", "MinDampStrengthY", "MinDampStrengthZ"},
         &DezNode::SetMinDampStrength,
         &DezNode::GetMinDampStrength},
        {{"MaxDampStrengthX", "MaxDampStrengthY", "MaxDampStrengthZ"},
         &DezNode::SetMaxDampStrength,
         &DezNode::GetMaxDampStrength},
        {{"PreferedAngleX", "PreferedAngleY", "PreferedAngleZ"},
         &DezNode::SetPreferedAngle,
         &DezNode::GetPreferedAngle},
    };
    DezNode* node = Node();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.names[0]);
        ExpectVector((node->*row.get)(), 0, 0, 0, 0);
        (node->*row.set)(DezVector4(1, 2, 3, 4));
        // X, Y and Z receive 1, 2 and 3, so two swapped axes would be noticed.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(node->FindProperty(row.names[i]).Get<double>(), i + 1.0);
        // The 4 given as w is gone, as there are three properties and none for it; the getter
        // fills in 0, unlike the empty pivot vectors, which have a w of 1.
        ExpectVector((node->*row.get)(), 1, 2, 3, 0);
    }
    EXPECT_FALSE(Allocated(node, DezNode::eSourcePivot));
}

TEST_F(NodePivotTest, InheritTypeAndRotationActive)
{
    DezNode* node = Node();
    // This setter writes the property and the transform together, as the next two checks show.
    node->SetTransformationInheritType(DezTransform::eInheritRrs);
    EXPECT_EQ(node->InheritType.Get(), DezTransform::eInheritRrs);
    EXPECT_EQ(node->GetTransform().GetInheritType(), DezTransform::eInheritRrs);
    // The getter reads the property, not the transform.
    node->InheritType.Set(DezTransform::eInheritRSrs);
    // Preset to a third type, different from both the property's and the transform's, so the check
    // below tells which of the three was read.
    DezTransform::EInheritType type = DezTransform::eInheritRrSs;
    node->GetTransformationInheritType(type);
    EXPECT_EQ(type, DezTransform::eInheritRSrs);
    EXPECT_EQ(node->GetTransform().GetInheritType(), DezTransform::eInheritRrs);

    // Switches the property and the rotation limits in one call, whereas SetRotationActiveProperty
    // below changes the property and leaves the limits switched on.
    node->SetRotationActive(true);
    EXPECT_TRUE(node->GetRotationActive());
    EXPECT_TRUE(node->GetRotationLimits().GetActive());
    node->SetRotationActiveProperty(false);
    EXPECT_FALSE(node->GetRotationActive());
    EXPECT_TRUE(node->GetRotationLimits().GetActive()) << "the property alone leaves the limits";
    // The addresses are compared because the node hands out the transform's own limits: writing
    // through these references changes the transform directly, with no property involved.
    EXPECT_EQ(&node->GetTranslationLimits(), &node->GetTransform().GetTranslationLimits());
    EXPECT_EQ(&node->GetScalingLimits(), &node->GetTransform().GetScalingLimits());
}

// ---- Synchronisation with the properties

TEST_F(NodePivotTest, DefaultPivotPropertiesLeaveTheSetsAloneButLoadLimits)
{
    DezNode* node = Node();
    // Put there to see whether it survives. The load empties this set when a pivot property
    // differs from its default, which is not the case here.
    node->SetRotationOffset(DezNode::eDestinationPivot, DezVector4(1, 2, 3, 1));
    node->RotationSpaceForLimitOnly.Set(true); // not part of the default test
    node->TranslationActive.Set(true);
    node->TranslationMinY.Set(true);
    node->TranslationMax.Set(DezDouble3(4, 5, 6));
    node->UpdatePivotsAndLimitsFromProperties();
    EXPECT_FALSE(Allocated(node, DezNode::eSourcePivot));
    ExpectVector(node->GetRotationOffset(DezNode::eDestinationPivot), 1, 2, 3, 1);
    // The property set to true above is not carried over: with all the tested pivot properties at
    // their defaults, the source set is not loaded.
    EXPECT_FALSE(node->GetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot));
    // The limits are loaded on their own terms, whatever was decided about the pivots. X stays
    // inactive because just the Y switch was set.
    DezLimits& limits = node->GetTranslationLimits();
    EXPECT_TRUE(limits.GetActive());
    EXPECT_TRUE(limits.GetMinYActive());
    EXPECT_FALSE(limits.GetMinXActive());
    EXPECT_EQ(limits.GetMax(), DezDouble3(4, 5, 6));
}

TEST_F(NodePivotTest, PivotPropertiesLoadTheSourceSetAndClearTheDestination)
{
    DezNode* node = Node();
    node->SetScalingPivot(DezNode::eDestinationPivot, DezVector4(9, 9, 9, 1));
    node->SetPivotState(DezNode::eDestinationPivot, DezNode::ePivotActive);
    // One property away from its default is enough to load the whole source set.
    node->RotationOffset.Set(DezDouble3(1, 2, 3));
    node->UpdatePivotsAndLimitsFromProperties();

    ASSERT_TRUE(Allocated(node, DezNode::eSourcePivot)) << "the limit-space setter always allocates";
    // The property has three components, so the load supplies the w of 1.
    ExpectVector(node->GetRotationOffset(DezNode::eSourcePivot), 1, 2, 3, 1);
    // The values still at their defaults are loaded along with the offset and read as such.
    ExpectVector(node->GetRotationPivot(DezNode::eSourcePivot), 0, 0, 0, 1);
    ExpectVector(node->GetGeometricScaling(DezNode::eSourcePivot), 1, 1, 1, 1);
    EXPECT_TRUE(node->GetTransform().HasROffset());
    // The destination set is emptied but keeps its flag and state.
    ExpectVector(node->GetScalingPivot(DezNode::eDestinationPivot), 0, 0, 0, 1);
    // Emptying the set does not make it count as unused again, so a later default value would
    // still be stored into it.
    EXPECT_FALSE(node->mPivots.mIsDefault[DezNode::eDestinationPivot]);
    DezNode::EPivotState state = DezNode::ePivotReference;
    node->GetPivotState(DezNode::eDestinationPivot, state);
    EXPECT_EQ(state, DezNode::ePivotActive);

    // Every pivot property non-default: the source set and transform follow them.
    DezNode* full = Node("full");
    // The vectors differ from one another in value or in the axis they use, so a load that mixed
    // up two properties would fail one of the checks.
    full->RotationOffset.Set(DezDouble3(1, 0, 0));
    full->RotationPivot.Set(DezDouble3(0, 2, 0));
    full->ScalingOffset.Set(DezDouble3(0, 0, 3));
    full->ScalingPivot.Set(DezDouble3(4, 0, 0));
    full->PreRotation.Set(DezDouble3(0, 90, 0));
    full->PostRotation.Set(DezDouble3(0, 0, 30));
    full->GeometricTranslation.Set(DezDouble3(5, 6, 7));
    full->GeometricRotation.Set(DezDouble3(8, 9, 10));
    full->GeometricScaling.Set(DezDouble3(2, 2, 2));
    full->RotationOrder.Set(DezEuler::eOrderZXY);
    full->RotationSpaceForLimitOnly.Set(true);
    full->QuaternionInterpolate.Set(eQuatInterpCubic);
    full->UpdatePivotsAndLimitsFromProperties();
    const DezNode::EPivotSet s = DezNode::eSourcePivot;
    ExpectVector(full->GetScalingPivot(s), 4, 0, 0, 1);
    ExpectVector(full->GetPostRotation(s), 0, 0, 30, 1);
    ExpectVector(full->GetGeometricTranslation(s), 5, 6, 7, 1);
    ExpectVector(full->GetGeometricRotation(s), 8, 9, 10, 1);
    ExpectVector(full->GetGeometricScaling(s), 2, 2, 2, 1);
    DezEuler::EOrder order = DezEuler::eOrderXYZ;
    full->GetRotationOrder(s, order);
    EXPECT_EQ(order, DezEuler::eOrderZXY);
    EXPECT_TRUE(full->GetUseRotationSpaceForLimitOnly(s));
    EXPECT_EQ(full->GetQuaternionInterpolation(s), eQuatInterpCubic);
    // Loading goes on into the transform, the same effect the source set's setters have.
    EXPECT_EQ(full->GetTransform().GetRotationOrder().GetOrder(), DezEuler::eOrderZXY);
    EXPECT_TRUE(full->GetTransform().GetRotationSpaceForLimitOnly());
    EXPECT_TRUE(full->GetTransform().HasPostRM());
}

TEST_F(NodePivotTest, InactiveLimitsRoundTripThroughTheProperties)
{
    DezNode* node = Node();
    // The translation limits are given values but never switched on, to show that the load copies
    // the bounds even when the limits are inactive.
    node->TranslationMin.Set(DezDouble3(-1, -1, -1));
    node->TranslationMax.Set(DezDouble3(1, 1, 1));
    node->RotationMaxZ.Set(true);
    node->ScalingMax.Set(DezDouble3(3, 3, 3));
    node->UpdatePivotsAndLimitsFromProperties();
    EXPECT_FALSE(node->GetTranslationLimits().GetActive());
    EXPECT_EQ(node->GetTranslationLimits().GetMin(), DezDouble3(-1, -1, -1));
    EXPECT_EQ(node->GetTranslationLimits().GetMax(), DezDouble3(1, 1, 1));
    EXPECT_TRUE(node->GetRotationLimits().GetMaxZActive());
    EXPECT_EQ(node->GetScalingLimits().GetMax(), DezDouble3(3, 3, 3));

    DezNode* other = Node("other");
    // Assigning through the references fills the transform of the second node while its properties
    // still have their defaults, so what is read after the update must have come from the limits.
    other->GetTranslationLimits() = node->GetTranslationLimits();
    other->GetRotationLimits() = node->GetRotationLimits();
    other->GetScalingLimits() = node->GetScalingLimits();
    other->UpdatePropertiesFromPivotsAndLimits();
    EXPECT_EQ(other->TranslationMin.Get(), DezDouble3(-1, -1, -1));
    EXPECT_EQ(other->TranslationMax.Get(), DezDouble3(1, 1, 1));
    EXPECT_FALSE(other->TranslationActive.Get());
    EXPECT_TRUE(other->RotationMaxZ.Get());
    // The switches are carried for each axis separately; Y stays off next to the Z that was set.
    EXPECT_FALSE(other->RotationMaxY.Get());
    EXPECT_EQ(other->ScalingMax.Get(), DezDouble3(3, 3, 3));
}

TEST_F(NodePivotTest, PropertiesFollowValuesSetThroughTheSetters)
{
    DezNode* node = Node();
    // The 9 given as w has no place in a property of three components and is lost in the update.
    node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 2, 3, 9));
    node->SetGeometricScaling(DezNode::eSourcePivot, DezVector4(2, 3, 4, 1));
    node->SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderYZX);
    node->SetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot, true);
    // The limits are changed through the transform here, so the update has to fetch them from
    // there and not from the pivot set.
    node->GetRotationLimits().SetActive(true);
    node->GetRotationLimits().SetMin(DezDouble3(-10, -20, -30));
    node->GetScalingLimits().SetMaxActive(false, true, false);
    // Nothing reaches the properties before the update.
    EXPECT_EQ(node->RotationPivot.Get(), DezDouble3(0, 0, 0));
    node->UpdatePropertiesFromPivotsAndLimits();
    EXPECT_EQ(node->RotationPivot.Get(), DezDouble3(1, 2, 3));
    EXPECT_EQ(node->GeometricScaling.Get(), DezDouble3(2, 3, 4));
    // A pivot that was not set keeps its empty value and is written as zero.
    EXPECT_EQ(node->RotationOffset.Get(), DezDouble3(0, 0, 0));
    EXPECT_EQ(node->RotationOrder.Get(), DezEuler::eOrderYZX);
    EXPECT_TRUE(node->RotationSpaceForLimitOnly.Get());
    EXPECT_TRUE(node->RotationActive.Get());
    EXPECT_EQ(node->RotationMin.Get(), DezDouble3(-10, -20, -30));
    EXPECT_TRUE(node->ScalingMaxY.Get());
    EXPECT_FALSE(node->ScalingMaxX.Get());

    // A node whose limits were never loaded writes its transform's limits: the
    // scaling maximum of a default transform is (0, 0, 0).
    DezNode* fresh = Node("fresh");
    fresh->UpdatePropertiesFromPivotsAndLimits();
    // The pivot set is empty, so the update writes what the getter reads from it, which is 1 for
    // the geometric scaling.
    EXPECT_EQ(fresh->GeometricScaling.Get(), DezDouble3(1, 1, 1));
    EXPECT_EQ(fresh->ScalingMax.Get(), DezDouble3(0, 0, 0));
    EXPECT_EQ(fresh->ScalingMin.Get(), DezDouble3(0, 0, 0));
    // The update only reads the pivots; writing the properties must not allocate a set.
    EXPECT_FALSE(Allocated(fresh, DezNode::eSourcePivot));
}

// The properties the update writes, in a fixed order.
std::vector<DezProperty> SyncedProperties(DezNode& n)
{
    // Two such lists from different nodes are compared entry by entry, so the order must be the
    // same for both. A property that the update starts to write has to be added here, or the
    // comparison will not notice it.
    return {n.RotationOffset,     n.RotationPivot,     n.PreRotation,         n.PostRotation,
            n.ScalingOffset,      n.ScalingPivot,      n.GeometricTranslation, n.GeometricRotation,
            n.GeometricScaling,   n.RotationOrder,     n.RotationSpaceForLimitOnly,
            n.QuaternionInterpolate, n.TranslationActive, n.TranslationMinX,  n.TranslationMinY,
            n.TranslationMinZ,    n.TranslationMin,    n.TranslationMaxX,     n.TranslationMaxY,
            n.TranslationMaxZ,    n.TranslationMax,    n.RotationActive,      n.RotationMinX,
            n.RotationMinY,       n.RotationMinZ,      n.RotationMin,         n.RotationMaxX,
            n.RotationMaxY,       n.RotationMaxZ,      n.RotationMax,         n.ScalingActive,
            n.ScalingMinX,        n.ScalingMinY,       n.ScalingMinZ,         n.ScalingMin,
            n.ScalingMaxX,        n.ScalingMaxY,       n.ScalingMaxZ,         n.ScalingMax};
}

// Writes one group of limits. The six pointers must come as min X, Y, Z and then max X, Y, Z,
// because the flags below are filled in that order: flags[4] is the maximum switch of Y and goes
// to minMax[4].
void SetLimitThroughSet(const DezLimits& limits, DezPropertyT<bool>& active, DezPropertyT<bool>* minMax[6],
                        DezPropertyT<DezDouble3>& min, DezPropertyT<DezDouble3>& max)
{
    bool flags[6] = {};
    limits.GetMinActive(flags[0], flags[1], flags[2]);
    limits.GetMaxActive(flags[3], flags[4], flags[5]);
    // The second argument asks for the equality check: a value equal to what the property already
    // reads is not stored on the node.
    active.Set(limits.GetActive(), true);
    for (int i = 0; i < 6; ++i)
        minMax[i]->Set(flags[i], true);
    min.Set(limits.GetMin(), true);
    max.Set(limits.GetMax(), true);
}

// The update written plainly: every property given, through Set with its equality
// check, what the public pivot and limit getters read.
void UpdateThroughPlainSet(DezNode& n)
{
    const DezNode::EPivotSet s = DezNode::eSourcePivot;
    // Drops w, which the properties do not have.
    auto xyz = [](const DezVector4& v) { return DezDouble3(v[0], v[1], v[2]); };
    n.RotationOffset.Set(xyz(n.GetRotationOffset(s)), true);
    n.RotationPivot.Set(xyz(n.GetRotationPivot(s)), true);
    n.PreRotation.Set(xyz(n.GetPreRotation(s)), true);
    n.PostRotation.Set(xyz(n.GetPostRotation(s)), true);
    n.ScalingOffset.Set(xyz(n.GetScalingOffset(s)), true);
    n.ScalingPivot.Set(xyz(n.GetScalingPivot(s)), true);
    n.GeometricTranslation.Set(xyz(n.GetGeometricTranslation(s)), true);
    n.GeometricRotation.Set(xyz(n.GetGeometricRotation(s)), true);
    n.GeometricScaling.Set(xyz(n.GetGeometricScaling(s)), true);
    DezEuler::EOrder order = DezEuler::eOrderXYZ;
    // The getter returns its result through the argument, so the order has to be fetched first and
    // then set.
    n.GetRotationOrder(s, order);
    n.RotationOrder.Set(order, true);
    n.RotationSpaceForLimitOnly.Set(n.GetUseRotationSpaceForLimitOnly(s), true);
    n.QuaternionInterpolate.Set(static_cast<int>(n.GetQuaternionInterpolation(s)), true);
    // The const overload only reads. The mutable one would give the node transform data of its
    // own, a side effect the compared update should not be measured against.
    const DezTransform& transform = std::as_const(n).GetTransform();
    DezPropertyT<bool>* translation[6] = {&n.TranslationMinX, &n.TranslationMinY, &n.TranslationMinZ,
                                          &n.TranslationMaxX, &n.TranslationMaxY, &n.TranslationMaxZ};
    SetLimitThroughSet(transform.GetTranslationLimits(), n.TranslationActive, translation, n.TranslationMin,
                       n.TranslationMax);
    DezPropertyT<bool>* rotation[6] = {&n.RotationMinX, &n.RotationMinY, &n.RotationMinZ,
                                       &n.RotationMaxX, &n.RotationMaxY, &n.RotationMaxZ};
    SetLimitThroughSet(transform.GetRotationLimits(), n.RotationActive, rotation, n.RotationMin, n.RotationMax);
    DezPropertyT<bool>* scaling[6] = {&n.ScalingMinX, &n.ScalingMinY, &n.ScalingMinZ,
                                      &n.ScalingMaxX, &n.ScalingMaxY, &n.ScalingMaxZ};
    SetLimitThroughSet(transform.GetScalingLimits(), n.ScalingActive, scaling, n.ScalingMin, n.ScalingMax);
}

// The update skips the properties a node already inherits at the right value; on
// nodes with and without pivots, offsets, limits and stale values of their own, it
// leaves every property with the value and the local-or-inherited state the plain
// update gives, and both read what the pivots and limits hold.
TEST_F(NodePivotTest, UpdateOfPropertiesMatchesThePlainUpdate)
{
    const DezNode::EPivotSet s = DezNode::eSourcePivot;
    struct Case
    {
        const char* name;
        // Run once on each of the two nodes, so both start the comparison in the same condition.
        void (*setup)(DezNode&);
    };
    const Case cases[] = {
        {"fresh", [](DezNode&) {}},
        {"updated before", [](DezNode& n) { n.UpdatePropertiesFromPivotsAndLimits(); }},
        {"stale values of its own",
         [](DezNode& n)
         {
             // These values exist on the properties alone. The pivots and limits do not know them,
             // so the update must replace them, for instance the offset of 5 with 0.
             n.RotationOffset.Set(DezDouble3(5, 5, 5));
             n.GeometricScaling.Set(DezDouble3(2, 2, 2));
             n.RotationOrder.Set(DezEuler::eOrderZXY);
             n.QuaternionInterpolate.Set(2);
             n.TranslationActive.Set(true);
             n.RotationMinY.Set(true);
             n.ScalingMax.Set(DezDouble3(1, 1, 1));
         }},
        {"own values equal to the defaults",
         [](DezNode& n)
         {
             // False leaves out the equality check, so the value is stored on the node although it
             // equals the default. A shortcut that looked at the values alone could not tell this
             // node from a fresh one; the inherit type below can.
             n.RotationPivot.Set(DezDouble3(0, 0, 0), false);
             n.GeometricScaling.Set(DezDouble3(1, 1, 1), false);
             n.ScalingActive.Set(false, false);
             n.RotationOrder.Set(DezEuler::eOrderXYZ, false);
         }},
        {"pivots and limits",
         [](DezNode& n)
         {
             // Here the pivots and limits hold the values and the properties are still at their
             // defaults, the opposite of the stale case.
             n.SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 2, 3, 1));
             n.SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 90, 0, 1));
             n.SetGeometricScaling(DezNode::eSourcePivot, DezVector4(2, 3, 4, 1));
             n.SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderYZX);
             n.SetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot, true);
             n.SetQuaternionInterpolation(DezNode::eSourcePivot, eQuatInterpCubic);
             n.GetRotationLimits().SetActive(true);
             n.GetRotationLimits().SetMin(DezDouble3(-10, -20, -30));
             n.GetScalingLimits().SetMaxActive(false, true, false);
         }},
        {"pivots equal to the defaults",
         [](DezNode& n)
         {
             // Neither value is stored, as both equal what an empty set reads, so the update
             // should have the same result as on a fresh node.
             n.SetRotationOffset(DezNode::eSourcePivot, DezVector4(0, 0, 0, 1));
             n.SetGeometricScaling(DezNode::eSourcePivot, DezVector4(1, 1, 1, 1));
         }},
        {"limits loaded from the properties",
         [](DezNode& n)
         {
             n.TranslationMin.Set(DezDouble3(-1, -1, -1));
             n.ScalingMax.Set(DezDouble3(3, 3, 3));
             // The load puts the values into the transform, so the update that follows finds
             // properties and limits already in agreement.
             n.UpdatePivotsAndLimitsFromProperties();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DezNode* updated = Node("updated");
        DezNode* plain = Node("plain");
        c.setup(*updated);
        c.setup(*plain);
        updated->UpdatePropertiesFromPivotsAndLimits();
        UpdateThroughPlainSet(*plain);
        const std::vector<DezProperty> a = SyncedProperties(*updated);
        const std::vector<DezProperty> b = SyncedProperties(*plain);
        // The loop below indexes both lists by the size of the first, so a difference in length
        // has to end the test here.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            SCOPED_TRACE(a[i].GetNameAsCStr());
            EXPECT_TRUE(a[i].CompareValue(b[i]));
            // Equal values are not enough: a property needlessly stored on the node would read the
            // same as an inherited one but stop following its source.
            EXPECT_EQ(a[i].GetValueInheritType(), b[i].GetValueInheritType());
        }
        // Both read what the pivots hold (the plain update's getters could share a fault).
        EXPECT_EQ(updated->RotationOffset.Get(), DezDouble3(updated->GetRotationOffset(s)[0],
                                                            updated->GetRotationOffset(s)[1],
                                                            updated->GetRotationOffset(s)[2]));
        EXPECT_EQ(updated->GeometricScaling.Get(), DezDouble3(updated->GetGeometricScaling(s)[0],
                                                              updated->GetGeometricScaling(s)[1],
                                                              updated->GetGeometricScaling(s)[2]));
        DezEuler::EOrder order = DezEuler::eOrderXYZ;
        updated->GetRotationOrder(s, order);
        EXPECT_EQ(updated->RotationOrder.Get(), order);
        // On a fresh node this maximum is 0 in the transform, while the property starts at 1, so
        // the update cannot skip this property there.
        EXPECT_EQ(updated->ScalingMax.Get(), std::as_const(*updated).GetTransform().GetScalingLimits().GetMax());
    }
}

// A reference clone inherits its values from its source's page, not from the class:
// the update compares with what the clone inherits.
TEST_F(NodePivotTest, UpdateOfAReferenceCloneComparesWithItsSource)
{
    DezNode* source = Node("source");
    source->RotationOffset.Set(DezDouble3(5, 5, 5));
    source->ScalingMax.Set(DezDouble3(1, 1, 1));
    auto* updated = static_cast<DezNode*>(source->Clone(DezObject::eReferenceClone));
    auto* plain = static_cast<DezNode*>(source->Clone(DezObject::eReferenceClone));
    ASSERT_TRUE(updated && plain);
    // Makes sure that the clones really inherit the 5 before the update; without that the checks
    // below would prove nothing.
    ASSERT_EQ(updated->RotationOffset.Get(), DezDouble3(5, 5, 5));
    updated->UpdatePropertiesFromPivotsAndLimits();
    UpdateThroughPlainSet(*plain);
    const std::vector<DezProperty> a = SyncedProperties(*updated);
    const std::vector<DezProperty> b = SyncedProperties(*plain);
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE(a[i].GetNameAsCStr());
        EXPECT_TRUE(a[i].CompareValue(b[i]));
        EXPECT_EQ(a[i].GetValueInheritType(), b[i].GetValueInheritType());
    }
    // The clone's empty pivot set reads 0. That is the class default but not the 5 it inherits, so
    // the value has to be written; a comparison with the class would have skipped it and left 5.
    EXPECT_EQ(updated->RotationOffset.Get(), DezDouble3(0, 0, 0));
    // The 0 must be stored as the clone's own value, or it would go on reading its source.
    EXPECT_EQ(updated->RotationOffset.GetValueInheritType(), DezPropertyFlags::eOverride);
}

namespace
{

// Exact comparison, NaN equal to NaN (a stored NaN must come through the load).
bool SameDouble(double a, double b)
{
    // NaN is unequal to itself, so the plain comparison cannot accept it and both sides are tested
    // for it explicitly.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The w of the vector is left out, as the property has no counterpart. All six numbers are printed
// on failure, because a bare true or false would not tell which component differs.
void ExpectSameXYZ(const DezVector4& v, const DezDouble3& p)
{
    EXPECT_TRUE(SameDouble(v[0], p[0]) && SameDouble(v[1], p[1]) && SameDouble(v[2], p[2]))
        << v[0] << " " << v[1] << " " << v[2] << " against " << p[0] << " " << p[1] << " " << p[2];
}

// The caller passes the six properties as min X, Y, Z and then max X, Y, Z, which is the order the
// flags are read in below.
void ExpectLimitReadsItsProperties(const DezLimits& limits, const DezPropertyT<bool>& active,
                                   const DezPropertyT<bool>* minMax[6], const DezPropertyT<DezDouble3>& min,
                                   const DezPropertyT<DezDouble3>& max)
{
    EXPECT_EQ(limits.GetActive(), active.Get());
    const bool flags[6] = {limits.GetMinXActive(), limits.GetMinYActive(), limits.GetMinZActive(),
                           limits.GetMaxXActive(), limits.GetMaxYActive(), limits.GetMaxZActive()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(flags[i], minMax[i]->Get()) << i;
    // The bounds are wrapped in a vector merely to reuse the comparison that accepts NaN; the w of
    // 0 is not looked at.
    ExpectSameXYZ(DezVector4(limits.GetMin()[0], limits.GetMin()[1], limits.GetMin()[2], 0.0), min.Get());
    ExpectSameXYZ(DezVector4(limits.GetMax()[0], limits.GetMax()[1], limits.GetMax()[2], 0.0), max.Get());
}

// After a load, the source set and the limits hold what each property's own Get reads
// (the load reads them without the get notice).
void ExpectLoadedFromProperties(DezNode& n, bool pivotsLoaded)
{
    const DezNode::EPivotSet s = DezNode::eSourcePivot;
    // When the pivot properties are at their defaults the load leaves the source set alone, so the
    // caller then asks for the limits to be checked and nothing else.
    if (pivotsLoaded)
    {
        ExpectSameXYZ(n.GetRotationOffset(s), n.RotationOffset.Get());
        ExpectSameXYZ(n.GetRotationPivot(s), n.RotationPivot.Get());
        ExpectSameXYZ(n.GetPreRotation(s), n.PreRotation.Get());
        ExpectSameXYZ(n.GetPostRotation(s), n.PostRotation.Get());
        ExpectSameXYZ(n.GetScalingOffset(s), n.ScalingOffset.Get());
        ExpectSameXYZ(n.GetScalingPivot(s), n.ScalingPivot.Get());
        ExpectSameXYZ(n.GetGeometricTranslation(s), n.GeometricTranslation.Get());
        ExpectSameXYZ(n.GetGeometricRotation(s), n.GeometricRotation.Get());
        ExpectSameXYZ(n.GetGeometricScaling(s), n.GeometricScaling.Get());
        DezEuler::EOrder order = DezEuler::eOrderXYZ;
        n.GetRotationOrder(s, order);
        EXPECT_EQ(order, n.RotationOrder.Get());
        EXPECT_EQ(n.GetUseRotationSpaceForLimitOnly(s), n.RotationSpaceForLimitOnly.Get());
        EXPECT_EQ(static_cast<int>(n.GetQuaternionInterpolation(s)), n.QuaternionInterpolate.Get());
    }
    // Reads through the const overload, so the check itself does not make the node take transform
    // data of its own.
    const DezTransform& transform = std::as_const(n).GetTransform();
    const DezPropertyT<bool>* translation[6] = {&n.TranslationMinX, &n.TranslationMinY, &n.TranslationMinZ,
                                                &n.TranslationMaxX, &n.TranslationMaxY, &n.TranslationMaxZ};
    ExpectLimitReadsItsProperties(transform.GetTranslationLimits(), n.TranslationActive, translation,
                                  n.TranslationMin, n.TranslationMax);
    const DezPropertyT<bool>* rotation[6] = {&n.RotationMinX, &n.RotationMinY, &n.RotationMinZ,
                                             &n.RotationMaxX, &n.RotationMaxY, &n.RotationMaxZ};
    ExpectLimitReadsItsProperties(transform.GetRotationLimits(), n.RotationActive, rotation, n.RotationMin,
                                  n.RotationMax);
    const DezPropertyT<bool>* scaling[6] = {&n.ScalingMinX, &n.ScalingMinY, &n.ScalingMinZ,
                                            &n.ScalingMaxX, &n.ScalingMaxY, &n.ScalingMaxZ};
    ExpectLimitReadsItsProperties(transform.GetScalingLimits(), n.ScalingActive, scaling, n.ScalingMin,
                                  n.ScalingMax);
}

} // namespace

// The load reads the properties as their Get does: values of the class, of the node's
// own page, inherited from a reference clone's source, and NaN components.
TEST_F(NodePivotTest, LoadReadsWhatEachPropertyGetReads)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        bool pivotsLoaded;
        void (*setup)(DezNode&);
    };
    const Case cases[] = {
        {"class values", false, [](DezNode&) {}},
        {"own limits only", false,
         [](DezNode& n)
         {
             // Limit properties do not count towards loading the pivots, which is why this case
             // expects them not to be loaded.
             n.RotationActive.Set(true);
             n.RotationMaxZ.Set(true);
             n.RotationMax.Set(DezDouble3(10, 20, 30));
             n.ScalingMinX.Set(true);
             n.ScalingMin.Set(DezDouble3(0.25, 0.5, 0.75));
         }},
        {"own pivots and limits", true,
         [](DezNode& n)
         {
             // Several pivot properties differ from their defaults, so the source set is loaded,
             // along with the limits set further down.
             n.RotationPivot.Set(DezDouble3(1, 2, 3));
             n.PostRotation.Set(DezDouble3(0, 0, 45));
             n.GeometricScaling.Set(DezDouble3(2, 2, 2));
             n.RotationOrder.Set(DezEuler::eOrderZYX);
             n.RotationSpaceForLimitOnly.Set(true);
             n.TranslationActive.Set(true);
             n.TranslationMinY.Set(true);
             n.TranslationMin.Set(DezDouble3(-1, -2, -3));
         }},
        {"NaN components", true,
         [](DezNode& n)
         {
             // Declared again because the lambda has to convert to a function pointer and
             // therefore cannot capture the variable of the test.
             const double nan = std::numeric_limits<double>::quiet_NaN();
             // The NaN also has to trigger the load: it is the one pivot property here that
             // differs from its default.
             n.ScalingOffset.Set(DezDouble3(nan, 0, 0));
             n.TranslationMax.Set(DezDouble3(0, nan, 0));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DezNode* node = Node();
        c.setup(*node);
        node->UpdatePivotsAndLimitsFromProperties();
        ExpectLoadedFromProperties(*node, c.pivotsLoaded);
    }

    // A reference clone reads its source's values through its own page.
    DezNode* source = Node("source");
    // Non-default on the source alone. The clone has no value of its own, so its load must see the
    // inherited one to decide that the pivots need loading.
    source->PreRotation.Set(DezDouble3(0, 90, 0));
    source->ScalingMax.Set(DezDouble3(nan, 4, 5));
    source->RotationMinX.Set(true);
    auto* clone = static_cast<DezNode*>(source->Clone(DezObject::eReferenceClone));
    ASSERT_TRUE(clone);
    clone->UpdatePivotsAndLimitsFromProperties();
    ExpectLoadedFromProperties(*clone, true);
    // The helper compares with Get, so a clone that inherited nothing could still agree with
    // itself; the literal values show that the source's rotation did arrive.
    ExpectVector(clone->GetPreRotation(DezNode::eSourcePivot), 0, 90, 0, 1);
    EXPECT_TRUE(clone->GetRotationLimits().GetMinXActive());
}

TEST_F(NodePivotTest, ResetLimitsRecursiveClearsAndReloadsTheSubtree)
{
    // A null node is accepted and ignored.
    DezNode::ResetLimitsRecursive(nullptr);
    DezNode* root = Node("root");
    DezNode* child = Node("child");
    DezNode* grandChild = Node("grandChild");
    root->AddChild(child);
    // A chain of three, so the reset has to go on past the direct child.
    child->AddChild(grandChild);
    for (DezNode* node : {root, child, grandChild})
    {
        node->TranslationActive.Set(true);
        node->TranslationMaxX.Set(true);
        node->TranslationMin.Set(DezDouble3(-5, -5, -5));
        node->RotationMinZ.Set(true);
        node->ScalingMin.Set(DezDouble3(0.5, 0.5, 0.5));
        // Brings the limits into the transform too, so the reset has old values to clear in both
        // places.
        node->UpdatePivotsAndLimitsFromProperties();
    }
    DezNode::ResetLimitsRecursive(root);
    for (DezNode* node : {root, child, grandChild})
    {
        SCOPED_TRACE(node->GetName());
        EXPECT_FALSE(node->TranslationActive.Get());
        EXPECT_FALSE(node->TranslationMaxX.Get());
        EXPECT_EQ(node->TranslationMin.Get(), DezDouble3(0, 0, 0));
        EXPECT_FALSE(node->RotationMinZ.Get());
        // The scaling bounds go back to 1, not to 0 like the translation minimum above.
        EXPECT_EQ(node->ScalingMin.Get(), DezDouble3(1, 1, 1));
        EXPECT_EQ(node->ScalingMax.Get(), DezDouble3(1, 1, 1));
        // The transform is checked separately from the properties: it must have been loaded again
        // after they were reset, or it would still be active with the old bounds.
        EXPECT_FALSE(node->GetTranslationLimits().GetActive());
        EXPECT_FALSE(node->GetTranslationLimits().GetMaxXActive());
        EXPECT_EQ(node->GetScalingLimits().GetMin(), DezDouble3(1, 1, 1));
    }
}

TEST_F(NodePivotTest, PivotSetToTransformSwapsSetsIntoTheTransform)
{
    DezNode* node = Node();
    // The two sets hold different fields: order and offset in the source, pre-rotation and the
    // limit flag in the destination. All four must therefore change at each swap, and something
    // left over from the other set would show.
    node->SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderZYX);
    node->SetRotationOffset(DezNode::eSourcePivot, DezVector4(1, 2, 3, 1));
    node->SetPreRotation(DezNode::eDestinationPivot, DezVector4(0, 0, 45, 1));
    node->SetUseRotationSpaceForLimitOnly(DezNode::eDestinationPivot, true);

    node->PivotSetToMBTransform(DezNode::eDestinationPivot);
    DezTransform& transform = node->GetTransform();
    // The destination set never got an order, so its empty value XYZ replaces the ZYX that the
    // source setter had put into the transform.
    EXPECT_EQ(transform.GetRotationOrder().GetOrder(), DezEuler::eOrderXYZ);
    EXPECT_FALSE(transform.HasROffset());
    EXPECT_TRUE(transform.HasPreRM());
    EXPECT_TRUE(transform.GetRotationSpaceForLimitOnly());

    // Going back must also clear what the destination brought in. The pre-rotation and the flag
    // are empty in the source set, and those empty values have to be written, not skipped.
    node->PivotSetToMBTransform(DezNode::eSourcePivot);
    EXPECT_EQ(transform.GetRotationOrder().GetOrder(), DezEuler::eOrderZYX);
    EXPECT_TRUE(transform.HasROffset());
    EXPECT_FALSE(transform.HasPreRM());
    EXPECT_FALSE(transform.GetRotationSpaceForLimitOnly());
}

TEST_F(NodePivotTest, CopyCarriesBothSetsThroughTheSetters)
{
    DezNode* source = Node("source");
    source->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 90, 0, 1));
    source->SetQuaternionInterpolation(DezNode::eSourcePivot, eQuatInterpClassic);
    // Gives the destination set a value of its own, so copying the source set alone would not be
    // enough.
    source->SetGeometricScaling(DezNode::eDestinationPivot, DezVector4(2, 2, 2, 1));
    DezNode* copy = Node("copy");
    copy->Copy(*source);
    ExpectVector(copy->GetPreRotation(DezNode::eSourcePivot), 0, 90, 0, 1);
    EXPECT_EQ(copy->GetQuaternionInterpolation(DezNode::eSourcePivot), eQuatInterpClassic);
    // The mode must reach the property and the pre-rotation the transform, which copying the
    // stored sets by themselves would not do.
    EXPECT_EQ(copy->QuaternionInterpolate.Get(), eQuatInterpClassic);
    ExpectVector(copy->GetGeometricScaling(DezNode::eDestinationPivot), 2, 2, 2, 1);
    EXPECT_TRUE(copy->GetTransform().HasPreRM());
}

namespace
{

// Takes the node as const to pick the transform that is only read, so asking does not give the
// node its own data. This value tells a new node, at 0, from one that has loaded its properties,
// at 1.
DezDouble3 ScalingMax(const DezNode& node)
{
    return node.GetTransform().GetScalingLimits().GetMax();
}

} // namespace

// Nodes read shared transform data until one changes it: a change or a load from the
// limit properties never shows on another node, and a copy carries the values whether
// either side has data of its own; the mutable transform keeps its address.
TEST_F(NodePivotTest, TransformDataIsSharedUntilChangedAndCopiedByValue)
{
    DezNode* loaded = Node("loaded");
    DezNode* fresh = Node("fresh");
    // Changes what this node reads from the new default to the loaded one, while the fresh node
    // beside it must go on reading the first.
    loaded->UpdatePivotsAndLimitsFromProperties();
    EXPECT_EQ(ScalingMax(*loaded), DezDouble3(1, 1, 1)) << "the scaling maximum property defaults to one";
    EXPECT_EQ(ScalingMax(*fresh), DezDouble3(0, 0, 0));

    DezNode* changed = Node("changed");
    changed->UpdatePivotsAndLimitsFromProperties();
    // Goes through the mutable limits, so the node has to have its own data before the write;
    // otherwise the 5 would appear on the nodes checked below.
    changed->GetScalingLimits().SetMax(DezDouble3(5, 5, 5));
    changed->SetTargetUpVector(DezVector4(0, 1, 0, 0));
    EXPECT_EQ(ScalingMax(*loaded), DezDouble3(1, 1, 1));
    EXPECT_EQ(ScalingMax(*fresh), DezDouble3(0, 0, 0));
    // A node created after the change must start from the unchanged default as well.
    EXPECT_EQ(ScalingMax(*Node("later")), DezDouble3(0, 0, 0));
    ExpectVector(fresh->GetTargetUpVector(), 0, 0, 0, 0);

    // A negative zero differs from the default bit for bit, so it is kept.
    fresh->SetPostTargetRotation(DezVector4(-0.0, 0, 0, 0));
    // Since -0.0 == 0.0 is true, a check by value would take the vector for the default and lose
    // the sign; std::signbit is what can see the difference.
    EXPECT_TRUE(std::signbit(fresh->GetPostTargetRotation()[0]));

    struct CopyCase
    {
        const char* what;
        DezNode* from;
        DezDouble3 max;
        DezVector4 up;
    };
    const CopyCase cases[] = {
        {"own data", changed, DezDouble3(5, 5, 5), DezVector4(0, 1, 0, 0)},
        {"loaded default", loaded, DezDouble3(1, 1, 1), DezVector4(0, 0, 0, 0)},
        {"new default", Node("new"), DezDouble3(0, 0, 0), DezVector4(0, 0, 0, 0)},
    };
    for (const CopyCase& c : cases)
    {
        // Each source is copied to a node that still reads shared data and to one that has its
        // own, as the two take different starting points to the same result.
        DezNode* plain = Node("plain");
        DezNode* owning = Node("owning");
        owning->SetTransformationInheritType(DezTransform::eInheritRrs);
        owning->SetTargetUpVector(DezVector4(1, 0, 0, 0));
        // Asking for the mutable transform here fixes the address that must survive the copy.
        const DezTransform* address = &owning->GetTransform();
        for (DezNode* to : {plain, owning})
        {
            to->Copy(*c.from);
            EXPECT_EQ(ScalingMax(*to), c.max) << c.what;
            // The owning target was set to another type above, so reading the source's type shows
            // that the copy replaced it and did not leave it standing.
            EXPECT_EQ(std::as_const(*to).GetTransform().GetInheritType(), DezTransform::eInheritRrSs) << c.what;
            ExpectVector(to->GetTargetUpVector(), c.up[0], c.up[1], c.up[2], c.up[3]);
        }
        // The copy has to write into the data the node already has. Replacing it would leave
        // references taken earlier, such as this address, pointing to the wrong place.
        EXPECT_EQ(&owning->GetTransform(), address) << c.what;
    }
}

namespace
{

// Compares the switches, then both bounds, of two limits. The bounds are compared even when the
// limits are inactive, because they keep their values in that state.
void ExpectSameLimits(const DezLimits& a, const DezLimits& b, const char* what)
{
    bool ax = false, ay = false, az = false, bx = false, by = false, bz = false;
    EXPECT_EQ(a.GetActive(), b.GetActive()) << what;
    a.GetMinActive(ax, ay, az);
    b.GetMinActive(bx, by, bz);
    EXPECT_TRUE(ax == bx && ay == by && az == bz) << what;
    a.GetMaxActive(ax, ay, az);
    b.GetMaxActive(bx, by, bz);
    EXPECT_TRUE(ax == bx && ay == by && az == bz) << what;
    EXPECT_EQ(a.GetMin(), b.GetMin()) << what;
    EXPECT_EQ(a.GetMax(), b.GetMax()) << what;
}

} // namespace

// A node without transform data of its own reads a shared default that has its inherit
// type and rotation switch: every sequence of changes leaves it reading what a node
// that owned its data from the start reads, in its transform, its properties and in
// a copy. Readers give every node a type and the switch, which then costs no copy.
TEST_F(NodePivotTest, SharedInheritTypeAndRotationSwitchReadAsOwnData)
{
    using Step = void (*)(DezNode&);
    const Step rsrs = [](DezNode& n) { n.SetTransformationInheritType(DezTransform::eInheritRSrs); };
    const Step rrs = [](DezNode& n) { n.SetTransformationInheritType(DezTransform::eInheritRrs); };
    const Step rrss = [](DezNode& n) { n.SetTransformationInheritType(DezTransform::eInheritRrSs); };
    // The 7 matches none of the three types above, so the node must still keep and return it like
    // any other value.
    const Step odd = [](DezNode& n) { n.SetTransformationInheritType(static_cast<DezTransform::EInheritType>(7)); };
    const Step on = [](DezNode& n) { n.SetRotationActive(true); };
    const Step off = [](DezNode& n) { n.SetRotationActive(false); };
    const Step load = [](DezNode& n) { n.UpdatePivotsAndLimitsFromProperties(); };
    // Changes the property alone; the limits learn of it when a later step loads them.
    const Step onlyProperty = [](DezNode& n) { n.SetRotationActiveProperty(true); };
    // Writes properties only, so it has no effect on the transform until the load step after it.
    const Step translationMin = [](DezNode& n)
    {
        n.TranslationActive.Set(true);
        n.TranslationMinX.Set(true);
        n.TranslationMin.Set(DezDouble3(-1, 0, 0));
    };
    // Writes a bound through the mutable limits without touching the property, so the node needs
    // its own data from here on.
    const Step rotationMax = [](DezNode& n) { n.GetRotationLimits().SetMax(DezDouble3(9, 9, 9)); };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"type then switch", {rsrs, on}},
        {"switch then type", {on, rrs}},
        {"switch on and off", {rsrs, on, off}},
        {"type back to the first", {rrs, rrss}},
        {"type outside the three", {rsrs, odd}},
        {"switch then load", {on, rsrs, load}},
        {"load then switch", {rsrs, load, on}},
        {"property switch loaded", {onlyProperty, rrs, load}},
        {"property switch loaded then cleared", {onlyProperty, load, off, load}},
        {"limits of their own", {rsrs, on, translationMin, load}},
        {"limit written through the transform", {rsrs, on, load, rotationMax}},
    };
    for (const Case& c : cases)
    {
        DezNode* shared = Node("shared");
        DezNode* owning = Node("owning");
        // The call is made for its effect, not its result: the mutable accessor gives this node
        // its own data before the first step.
        owning->GetTransform(); // data of its own from the start
        for (const Step step : c.steps)
        {
            // Both nodes take the same steps in the same order, so a difference afterwards comes
            // from how their data is held.
            step(*shared);
            step(*owning);
        }
        DezNode* copy = Node("copy");
        // Copied from the shared node but compared with the owning one, which shows that a copy
        // taken from shared data carries the full values.
        copy->Copy(*shared);
        for (DezNode* node : {shared, copy})
        {
            // Read as const, since the mutable accessor would turn the shared node into an owning
            // one before it is compared.
            const DezTransform& got = std::as_const(*node).GetTransform();
            const DezTransform& expected = std::as_const(*owning).GetTransform();
            EXPECT_EQ(got.GetInheritType(), expected.GetInheritType()) << c.what;
            ExpectSameLimits(got.GetTranslationLimits(), expected.GetTranslationLimits(), c.what);
            ExpectSameLimits(got.GetRotationLimits(), expected.GetRotationLimits(), c.what);
            ExpectSameLimits(got.GetScalingLimits(), expected.GetScalingLimits(), c.what);
        }
        // Done after the transforms are compared, to see that the properties written from shared
        // data match those written from own data.
        shared->UpdatePropertiesFromPivotsAndLimits();
        owning->UpdatePropertiesFromPivotsAndLimits();
        for (const char* name : {"InheritType", "RotationActive", "RotationMax", "ScalingMax", "TranslationMin",
                                 "TranslationMinX"})
        {
            const DezProperty got = shared->FindProperty(name);
            const DezProperty expected = owning->FindProperty(name);
            ASSERT_TRUE(got.IsValid() && expected.IsValid()) << name;
            EXPECT_TRUE(got.CompareValue(expected)) << c.what << " " << name;
            // Also compares whether the property counts as changed, which equal values would not
            // reveal.
            EXPECT_EQ(got.Modified(), expected.Modified()) << c.what << " " << name;
        }
    }

    DezNode* first = Node("first");
    DezNode* second = Node("second");
    for (DezNode* node : {first, second})
    {
        rsrs(*node);
        on(*node);
        // Writing the properties is included because it reads the transform and must not cost a
        // copy either.
        node->UpdatePropertiesFromPivotsAndLimits();
    }
    // Equal addresses mean that both nodes read one and the same transform, which would be
    // impossible if either had data of its own.
    EXPECT_EQ(&std::as_const(*first).GetTransform(), &std::as_const(*second).GetTransform())
        << "a type and the switch, as readers give them, cost no copy";
    // Nor does the switch loaded from its property.
    DezNode* loaded = Node("loaded");
    DezNode* switched = Node("switched");
    // One node gets the switch from its property through the load, the other has it set directly
    // before loading. Both routes must end at the same shared transform.
    for (const Step step : {onlyProperty, rsrs, load})
        step(*loaded);
    for (const Step step : {rsrs, on, load})
        step(*switched);
    EXPECT_EQ(&std::as_const(*loaded).GetTransform(), &std::as_const(*switched).GetTransform());
}
