// Limits read and written as one unit: switches, defaults, rotation type and the end
// point of a bone.
#include <gtest/gtest.h>

#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezlimitsutilities.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;
using LU = DezLimitsUtilities;

namespace
{

// Supplies one node whose limits are under test, plus helpers that build small hierarchies around
// it. The manager has to exist before the node, and destroying it is the cleanup for everything
// the helpers create.
struct LimitsUtilitiesTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mNode = DezNode::Create(mManager, "n");
    }
    void TearDown() override { mManager->Destroy(); }
    // Builds a node at local translation t below the parent. A null attribute leaves the node
    // without a kind, which the end point tests use for group nodes.
    DezNode* Child(DezNode* parent, const char* name, DezNodeAttribute* attribute, DezDouble3 t)
    {
        DezNode* child = DezNode::Create(mManager, name);
        if (attribute)
            child->SetNodeAttribute(attribute);
        child->LclTranslation.Set(t);
        parent->AddChild(child);
        return child;
    }
    DezSkeleton* Skeleton(DezSkeleton::EType type)
    {
        DezSkeleton* skeleton = DezSkeleton::Create(mManager, "");
        skeleton->SetSkeletonType(type);
        return skeleton;
    }

    DezManager* mManager = nullptr;
    DezNode* mNode = nullptr;
};

// Compares w as well as x, y and z, because w tells results apart: an untouched limit reads 0, 0,
// 0, 1, while a type outside the enum reads 0, 0, 0, 0.
void ExpectVector(const DezVector4& v, double x, double y, double z, double w)
{
    EXPECT_EQ(v[0], x);
    EXPECT_EQ(v[1], y);
    EXPECT_EQ(v[2], z);
    EXPECT_EQ(v[3], w);
}

TEST_F(LimitsUtilitiesTest, DefaultsAndTypesOutsideTheThree)
{
    LU lu(mNode);
    ExpectVector(lu.GetDefault(LU::eRotation), 0, 0, 0, 1);
    ExpectVector(lu.GetDefault(LU::eTranslation), 0, 0, 0, 1);
    // 3 and -1 lie just outside the range on either side, so both bounds of the type check are
    // covered.
    ExpectVector(lu.GetMin(static_cast<LU::EType>(3)), 0, 0, 0, 0);
    ExpectVector(lu.GetMax(static_cast<LU::EType>(-1)), 0, 0, 0, 0);
    // An unknown type reads as automatic and not enabled, the same answers as for a limit that is
    // switched off.
    EXPECT_TRUE(lu.GetAuto(static_cast<LU::EType>(3)));
    EXPECT_FALSE(lu.GetEnable(static_cast<LU::EType>(3)));
    // The write must be dropped. The loop below then checks that 1, 2, 3 did not land in one of
    // the three real limits.
    lu.SetMin(static_cast<LU::EType>(3), DezVector4(1, 2, 3));
    for (LU::EType t : {LU::eTranslation, LU::eRotation, LU::eScaling})
        ExpectVector(lu.GetMin(t), 0, 0, 0, 1);
    EXPECT_EQ(lu.GetAxisLength(), 1.0);
}

TEST_F(LimitsUtilitiesTest, EnableSetsOrClearsAllSixBits)
{
    LU lu(mNode);
    // A reference to the node's own limits, so changes made here and changes made through lu are
    // seen by both sides.
    DezLimits& limits = mNode->GetRotationLimits();
    lu.SetEnable(LU::eRotation, true);
    bool x, y, z;
    limits.GetMinActive(x, y, z);
    EXPECT_TRUE(x && y && z);
    limits.GetMaxActive(x, y, z);
    EXPECT_TRUE(x && y && z);

    limits.SetMinActive(false, false, false);
    // Leaves max Y as the one active bit of six. That still counts as enabled, which sets up the
    // next call.
    limits.SetMaxActive(false, true, false);
    lu.SetEnable(LU::eRotation, true); // already enabled: the single bit stays alone
    // Had the call written the bits again, min X would be active now. Enabling acts on the change
    // from no bit to some bit, while disabling clears whatever is set.
    EXPECT_FALSE(limits.GetMinXActive());
    lu.SetEnable(LU::eRotation, false);
    EXPECT_FALSE(limits.GetAnyMinMaxActive());
    EXPECT_FALSE(lu.GetEnable(LU::eRotation));
    // Switching the rotation bits must not reach the translation limits.
    EXPECT_FALSE(mNode->GetTranslationLimits().GetAnyMinMaxActive());
}

TEST_F(LimitsUtilitiesTest, AutoSwitchesActiveAndRotationSpace)
{
    LU lu(mNode);
    lu.SetAuto(LU::eRotation, true);
    // Automatic is the opposite of active. Asking for it on a fresh node leaves the rotation space
    // flag alone.
    EXPECT_FALSE(mNode->GetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot));
    lu.SetAuto(LU::eRotation, false);
    EXPECT_TRUE(mNode->GetRotationLimits().GetActive());
    EXPECT_FALSE(lu.GetAuto(LU::eRotation));
    EXPECT_TRUE(mNode->GetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot));
    lu.SetAuto(LU::eRotation, true);
    EXPECT_TRUE(lu.GetAuto(LU::eRotation));
    // The flag goes one way: turning automatic off sets it, and turning automatic on again does
    // not clear it.
    EXPECT_TRUE(mNode->GetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot));
    lu.SetAuto(LU::eScaling, false);
    EXPECT_TRUE(mNode->GetScalingLimits().GetActive());
}

TEST_F(LimitsUtilitiesTest, DefaultsRotationTypeAndAxisGoToTheSourceSet)
{
    LU lu(mNode);
    // The translation default is stored as both min and max, a range of zero width. The 7 passed
    // as w is not kept: both read back with w 1.
    lu.SetDefault(LU::eTranslation, DezVector4(1, 2, 3, 7));
    ExpectVector(lu.GetMin(LU::eTranslation), 1, 2, 3, 1);
    ExpectVector(lu.GetMax(LU::eTranslation), 1, 2, 3, 1);
    // For rotation the default lives in the source set's pre-rotation instead of in the limits,
    // and the axis set below goes to the post-rotation.
    lu.SetDefault(LU::eRotation, DezVector4(10, 20, 30));
    EXPECT_EQ(mNode->GetPreRotation(DezNode::eSourcePivot)[1], 20);
    EXPECT_EQ(lu.GetDefault(LU::eRotation)[2], 30);
    ExpectVector(lu.GetMin(LU::eRotation), 0, 0, 0, 1); // rotation limits untouched
    lu.SetRotationAxis(DezVector4(4, 5, 6));
    EXPECT_EQ(mNode->GetPostRotation(DezNode::eSourcePivot)[0], 4);

    // Spheric comes first so that the Euler row has to switch the order back. The last row passes
    // 7, which is no known type and is treated as Euler, with clamp 0.
    const struct
    {
        LU::ERotationType set;
        LU::ERotationType get;
        int clamp;
        DezEuler::EOrder order;
    } cases[] = {
        {LU::eRotationTypeSpheric, LU::eRotationTypeSpheric, 1, DezEuler::eOrderSphericXYZ},
        {LU::eRotationTypeEuler, LU::eRotationTypeEuler, 0, DezEuler::eOrderXYZ},
        {static_cast<LU::ERotationType>(7), LU::eRotationTypeEuler, 0, DezEuler::eOrderXYZ},
    };
    for (const auto& c : cases)
    {
        lu.SetRotationType(c.set);
        EXPECT_EQ(lu.GetRotationType(), c.get);
        EXPECT_EQ(lu.GetRotationClampType(), c.clamp);
        DezEuler::EOrder order;
        mNode->GetRotationOrder(DezNode::eSourcePivot, order);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(LimitsUtilitiesTest, EndPointPrefersTheNodesOwnKind)
{
    LU lu(mNode);
    ExpectVector(lu.GetEndPointTranslation(mNode), 0, 0, 0, 1); // no child, no geometry

    DezNode* limb = Child(mNode, "limb", Skeleton(DezSkeleton::eLimbNode), DezDouble3(0, 0, 0));
    Child(limb, "bone", Skeleton(DezSkeleton::eLimbNode), DezDouble3(0, 3, 0));
    Child(limb, "far", DezNull::Create(mManager, ""), DezDouble3(10, 0, 0));
    // The node passed in decides the result, not the node lu was built on. The null lies 10 away
    // and the bone 3, yet the bone wins because it is a skeleton like the limb itself.
    const DezVector4 e = lu.GetEndPointTranslation(limb);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 3);

    // A group node with only skeleton children falls back to the longest child.
    DezNode* group = Child(mNode, "group", nullptr, DezDouble3(0, 0, 0));
    Child(group, "a", Skeleton(DezSkeleton::eLimbNode), DezDouble3(0, 0, 2));
    Child(group, "b", Skeleton(DezSkeleton::eRoot), DezDouble3(0, 0, -5));
    // The children lie 2 and 5 away. Length picks the second, and its sign is kept in the result.
    EXPECT_EQ(lu.GetEndPointTranslation(group)[2], -5);
}

TEST_F(LimitsUtilitiesTest, EndSiteIsTheFarthestControlPoint)
{
    LU lu(mNode);
    DezMesh* mesh = DezMesh::Create(mManager, "m");
    mNode->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    mesh->SetControlPointAt(DezVector4(1, 0, 0), 0);
    mesh->SetControlPointAt(DezVector4(0, -4, 0), 1);
    mesh->SetControlPointAt(DezVector4(4, 0, 0), 2); // a tie keeps the first
    // The node has no children, so its mesh supplies the end point. The distances are 1, 4 and 4,
    // and the tie goes to index 1.
    const DezVector4 e = lu.GetEndPointTranslation(mNode);
    EXPECT_EQ(e[1], -4);
    EXPECT_EQ(e[0], 0);

    mesh->InitControlPoints(2);
    mesh->SetControlPointAt(DezVector4(0, 0, 0, 0), 0);
    mesh->SetControlPointAt(DezVector4(0, 0, 0, 0), 1);
    // Both points sit at the origin with w 0, and that w comes back. A node without geometry gives
    // w 1 instead, as the previous test shows.
    ExpectVector(lu.GetEndSite(mNode), 0, 0, 0, 0);
}

TEST_F(LimitsUtilitiesTest, UpdateAutomaticFollowsThePoseOfAutomaticLimitsOnly)
{
    LU rootLu(mNode);
    rootLu.UpdateAutomatic(mNode); // no parent: nothing
    ExpectVector(rootLu.GetMin(LU::eTranslation), 0, 0, 0, 1);

    DezNode* child = Child(mNode, "c", nullptr, DezDouble3(1, 2, 3));
    child->LclScaling.Set(DezDouble3(2, 2, 2));
    Child(child, "tip", nullptr, DezDouble3(0, 5, 0));
    LU lu(child);
    // Takes scaling out of automatic mode before the update, so translation and rotation follow
    // the pose while scaling must stay as it was.
    lu.SetAuto(LU::eScaling, false);
    lu.UpdateAutomatic(child);
    ExpectVector(lu.GetMax(LU::eTranslation), 1, 2, 3, 1);
    ExpectVector(lu.GetMin(LU::eScaling), 0, 0, 0, 1); // active: kept
    // The length is that of the tip's local translation, 0, 5, 0. The child's own scaling of 2
    // does not turn it into 10.
    EXPECT_DOUBLE_EQ(lu.GetAxisLength(), 5.0);
    EXPECT_EQ(lu.GetRotationType(), LU::eRotationTypeEuler);

    // With all three limits active nothing changes.
    DezNode* other = Child(mNode, "o", nullptr, DezDouble3(4, 5, 6));
    LU still(other);
    for (LU::EType t : {LU::eTranslation, LU::eRotation, LU::eScaling})
        still.SetAuto(t, false);
    still.UpdateAutomatic(other);
    ExpectVector(still.GetMin(LU::eTranslation), 0, 0, 0, 1);
    // The axis length keeps its initial 1, so the update skips that too once no limit is
    // automatic.
    EXPECT_EQ(still.GetAxisLength(), 1.0);
}

} // namespace
