/*
 * Implements the scene tree node: its transform and pivot storage, its properties, its hierarchy,
 * its aiming targets and its animation range. Parent and child are not stored as pointers but
 * follow from object connections filtered by the node class, so all tree walks go through
 * GetParent and GetChild. Transform data and pivot sets are shared by nodes with default values
 * and become private on the first differing store, which makes the split between read and store
 * access important. The animation functions walk the subtree and widen a time span by the curve
 * nodes that belong to one layer.
 */
#include "diviva/scenegraph/deznode.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

// ---- Pivot sets

const DezVector4 DezNode::Pivot::sOneVector(1.0, 1.0, 1.0, 1.0);
const DezVector4 DezNode::Pivot::sZeroVector(0.0, 0.0, 0.0, 1.0);
DezNode::Pivot DezNode::Pivots::smDefaultPivot;

namespace
{

// The pointer is cleared as well, so the field never refers to freed memory and an emptied pivot
// can be reset again.
void FreeVector(DezVector4*& vector)
{
    DezDelete(vector);
    vector = nullptr;
}

DezCriteria NodeCriteria()
{
    return DezCriteria::ObjectType(DezNode::ClassId);
}

// The shared defaults: a new node's, and those of the limits a node whose limit
// properties all hold their defaults loads (the scaling maximum property defaults to
// one), each with the rotation limits off or on and with each inherit type.
const DezNode::TransformData& SharedTransformData(bool limitPropertyDefaults, bool rotationActive,
                                                  unsigned char inheritType)
{
    // Each inherit type has four entries, which is why the index below multiplies by 4; the
    // parameter must lie in 0 to 2 to stay inside the table.
    constexpr int kInheritTypes = 3;
    static const std::array<DezNode::TransformData, 4 * kInheritTypes> table = []
    {
        std::array<DezNode::TransformData, 4 * kInheritTypes> made;
        for (size_t i = 0; i < made.size(); ++i)
        {
            // The index i encodes the entry: bit 0 is the scaling maximum of one, bit 1 the active
            // rotation limits, and i / 4 the inherit type. Entry 6 thus has inherit type 1,
            // rotation limits active and the plain scaling maximum.
            DezTransform& transform = made[i].mTransform;
            if (i & 1u)
                transform.GetScalingLimits().SetMax(DezDouble3(1.0, 1.0, 1.0));
            transform.GetRotationLimits().SetActive((i & 2u) != 0);
            transform.SetInheritType(static_cast<DezTransform::EInheritType>(i / 4));
        }
        return made;
    }();
    // This must build the index exactly as the loop above takes it apart: inherit type 1 with
    // active rotation and no property defaults gives 4 + 2 + 0 = 6.
    return table[size_t(inheritType) * 4 + (rotationActive ? 2u : 0u) + (limitPropertyDefaults ? 1u : 0u)];
}

// Bit for bit, so that a negative zero or a NaN is kept as given.
template <class Vector>
bool SameBits(const Vector& a, const Vector& b)
{
    return std::memcmp(&a, &b, sizeof(Vector)) == 0;
}

// Compares everything StoreLimits has to preserve: the overall switch, the six per-axis switches
// and both bounds. A field added to DezLimits must be compared here too, or a node could be mapped
// to a shared entry that lacks its value.
bool SameLimits(const DezLimits& a, const DezLimits& b)
{
    bool ax = false, ay = false, az = false, bx = false, by = false, bz = false;
    a.GetMinActive(ax, ay, az);
    b.GetMinActive(bx, by, bz);
    if (a.GetActive() != b.GetActive() || ax != bx || ay != by || az != bz)
        return false;
    a.GetMaxActive(ax, ay, az);
    b.GetMaxActive(bx, by, bz);
    return ax == bx && ay == by && az == bz && SameBits(a.GetMin(), b.GetMin()) && SameBits(a.GetMax(), b.GetMax());
}

} // namespace

// ---- Transform data

const DezNode::TransformData& DezNode::ReadTransformData() const
{
    // The reference is either the node's own data or an entry of the static table common to all
    // nodes. It must be used for reading only.
    if (mTransformData)
        return *mTransformData;
    return SharedTransformData(mShared.mLimitPropertyDefaults, mShared.mRotationActive, mShared.mInheritType);
}

DezNode::TransformData& DezNode::EditTransformData()
{
    // Copy on first write: the private data starts as a copy of the shared entry the node was
    // using, so values other than the one being stored stay the same. References obtained earlier
    // from ReadTransformData still refer to the shared entry after this.
    if (!mTransformData)
        mTransformData = DezNew<TransformData>(std::as_const(*this).ReadTransformData());
    return *mTransformData;
}

DezTransform* DezNode::TransformForStore(bool keepsDefault)
{
    // Null means that the node has no data of its own and the store would keep the default, so
    // nothing is allocated. Once private data exists the store has to reach it, whatever
    // keepsDefault says, because the value held there may differ from the default.
    return mTransformData || !keepsDefault ? &EditTransformData().mTransform : nullptr;
}

void DezNode::StoreLimits(const DezLimits& translation, const DezLimits& rotation, const DezLimits& scaling)
{
    // The shared defaults of the node's inherit type differ in their limits only.
    if (!mTransformData)
    {
        // Looks for a shared entry with exactly these limits, so that the node only has to change
        // its two selector flags. For example, inactive translation and rotation limits with a
        // scaling maximum of one and otherwise default bounds select the entry with fromProperties
        // true and rotationActive false.
        for (const bool rotationActive : {false, true})
            for (const bool fromProperties : {false, true})
            {
                const DezTransform& shared =
                    SharedTransformData(fromProperties, rotationActive, mShared.mInheritType).mTransform;
                if (SameLimits(shared.GetTranslationLimits(), translation) &&
                    SameLimits(shared.GetRotationLimits(), rotation) &&
                    SameLimits(shared.GetScalingLimits(), scaling))
                {
                    mShared.mLimitPropertyDefaults = fromProperties;
                    mShared.mRotationActive = rotationActive;
                    return;
                }
            }
    }
    // Reached when no shared entry fits or the node already has private data. All three limits are
    // then written, and private data is not given up again even if the new limits equal a shared
    // entry.
    DezTransform& transform = EditTransformData().mTransform;
    transform.GetTranslationLimits() = translation;
    transform.GetRotationLimits() = rotation;
    transform.GetScalingLimits() = scaling;
}

void DezNode::Pivot::Reset()
{
    FreeVector(mRotationOffset);
    FreeVector(mRotationPivot);
    FreeVector(mPreRotation);
    FreeVector(mPostRotation);
    FreeVector(mScalingOffset);
    FreeVector(mScalingPivot);
    FreeVector(mGeometricTranslation);
    FreeVector(mGeometricRotation);
    FreeVector(mGeometricScaling);
    // The scalar members return to fixed values, while the vectors above are released and left
    // null. The object itself stays allocated.
    mRotationOrder = DezEuler::eOrderXYZ;
    mRotationSpaceForLimitOnly = false;
    mPivotState = ePivotReference;
    mQuaternionInterpolate = eQuatInterpOff;
}

DezNode::Pivots::~Pivots()
{
    for (Pivot*& pivot : mPivots)
    {
        DezDelete(pivot);
        pivot = nullptr;
    }
}

DezNode::Pivot* DezNode::Pivots::Get(int set)
{
    // Only the two sets exist; anything else reads the shared defaults.
    if (set != eSourcePivot && set != eDestinationPivot)
        return &smDefaultPivot;
    // A private pivot is preferred even while the set is marked default, which is the situation
    // after Reset has emptied an existing one.
    Pivot* pivot = mPivots[set];
    if (!pivot)
    {
        // A defaulted set without a private pivot gets the object shared by all nodes, so stores
        // must go through PivotForStore and not through this pointer.
        if (mIsDefault[set])
            pivot = &smDefaultPivot;
        else
            pivot = mPivots[set] = DezNew<Pivot>();
    }
    // The state is kept per node and set in mPivotState and is stamped on the result at each call.
    // The shared pivot therefore shows the state of the set asked for last.
    pivot->mPivotState = mPivotState[set];
    return pivot;
}

DezNode::Pivot& DezNode::PivotForStore(EPivotSet set)
{
    // Clearing the flag first makes the set count as non-default from now on, and the pivot
    // returned is private to this node, so that writing to it cannot change other nodes. Without
    // the flag change, Pivots::Get would still treat the set as defaulted.
    mPivots.mIsDefault[set] = false;
    Pivot* pivot = mPivots.mPivots[set];
    if (!pivot)
        pivot = mPivots.mPivots[set] = DezNew<Pivot>();
    pivot->mPivotState = mPivots.mPivotState[set];
    return *pivot;
}

// ---- Construction and destruction

DEZ_OBJECT_IMPLEMENT(DezNode)

DezNode::DezNode(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezNode::~DezNode()
{
    mCharacterLinks.Clear();
    DezDelete(mTransformData);
    // The pivot sets are freed by their own destructor.
}

void DezNode::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mCullingType = eCullingOff;
    mCorrectInheritType = false;
    // Written directly to the field, whereas the final mode at the end goes through the setter.
    mShadingMode = eHardShading;
    // A reference clone keeps the values it inherits from its source.
    if (!from)
    {
        // This has to follow the parent's construction, since SetVisibility does nothing until the
        // Visibility property is bound.
        Reset();
        SetVisibility(true);
    }
    SetShadingMode(eLightShading);
}

void DezNode::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    // The ids of the 71 properties below, found by name once per class page.
    static thread_local DezPropertyDeclarationPlan plan;
    DezPropertyDeclarationPlan::Use planned(plan, DezProperty(GetPropertyOwnerRoot()), forceSet);
    const DezDouble3 zero(0.0, 0.0, 0.0);
    const DezDouble3 one(1.0, 1.0, 1.0);

    static const char* const kQuaternionItems[] = {"OFF", "Classic", "Auto", "Slerp", "Squad"};
    static const char* const kRotationOrderItems[] = {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ",
                                                      "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
    static const char* const kInheritItems[] = {"RrSs", "RSrs", "Rrs"};
    // An item the property already holds is refused, so each label is there once; an
    // offer the class page's descriptor already took is skipped.
    static thread_local DezEnumItemsOffer offers[3];
    // Taking the array by reference keeps its length in the type, so std::size yields the item
    // count, 7 for the rotation orders. Each property needs its own offer slot, and the same slot
    // in the replayed and in the declared path below.
    auto enumItems = [](DezProperty& property, const auto& items, DezEnumItemsOffer& last)
    { property.AddEnumValues(items, static_cast<int>(std::size(items)), last); };
    // The plan points every property below at its id at once; the enumeration items
    // are still offered, as the declarations would.
    if (planned.ReplayAll(this, this, sizeof(DezNode)))
    {
        enumItems(QuaternionInterpolate, kQuaternionItems, offers[0]);
        enumItems(RotationOrder, kRotationOrderItems, offers[1]);
        enumItems(InheritType, kInheritItems, offers[2]);
        return;
    }

    QuaternionInterpolate.StaticInit(this, "QuaternionInterpolate", DezEnumDT, 0, forceSet);
    enumItems(QuaternionInterpolate, kQuaternionItems, offers[0]);
    RotationOffset.StaticInit(this, "RotationOffset", zero, forceSet);
    RotationPivot.StaticInit(this, "RotationPivot", zero, forceSet);
    ScalingOffset.StaticInit(this, "ScalingOffset", zero, forceSet);
    ScalingPivot.StaticInit(this, "ScalingPivot", zero, forceSet);
    TranslationActive.StaticInit(this, "TranslationActive", false, forceSet);
    TranslationMin.StaticInit(this, "TranslationMin", zero, forceSet);
    TranslationMax.StaticInit(this, "TranslationMax", zero, forceSet);
    TranslationMinX.StaticInit(this, "TranslationMinX", false, forceSet);
    TranslationMinY.StaticInit(this, "TranslationMinY", false, forceSet);
    TranslationMinZ.StaticInit(this, "TranslationMinZ", false, forceSet);
    TranslationMaxX.StaticInit(this, "TranslationMaxX", false, forceSet);
    TranslationMaxY.StaticInit(this, "TranslationMaxY", false, forceSet);
    TranslationMaxZ.StaticInit(this, "TranslationMaxZ", false, forceSet);
    RotationOrder.StaticInit(this, "RotationOrder", DezEnumDT, DezEuler::eOrderXYZ, forceSet);
    enumItems(RotationOrder, kRotationOrderItems, offers[1]);
    RotationSpaceForLimitOnly.StaticInit(this, "RotationSpaceForLimitOnly", false, forceSet);
    RotationStiffnessX.StaticInit(this, "RotationStiffnessX", 0.0, forceSet);
    RotationStiffnessY.StaticInit(this, "RotationStiffnessY", 0.0, forceSet);
    RotationStiffnessZ.StaticInit(this, "RotationStiffnessZ", 0.0, forceSet);
    AxisLen.StaticInit(this, "AxisLen", 10.0, forceSet);
    PreRotation.StaticInit(this, "PreRotation", zero, forceSet);
    PostRotation.StaticInit(this, "PostRotation", zero, forceSet);
    RotationActive.StaticInit(this, "RotationActive", false, forceSet);
    RotationMin.StaticInit(this, "RotationMin", zero, forceSet);
    RotationMax.StaticInit(this, "RotationMax", zero, forceSet);
    RotationMinX.StaticInit(this, "RotationMinX", false, forceSet);
    RotationMinY.StaticInit(this, "RotationMinY", false, forceSet);
    RotationMinZ.StaticInit(this, "RotationMinZ", false, forceSet);
    RotationMaxX.StaticInit(this, "RotationMaxX", false, forceSet);
    RotationMaxY.StaticInit(this, "RotationMaxY", false, forceSet);
    RotationMaxZ.StaticInit(this, "RotationMaxZ", false, forceSet);
    InheritType.StaticInit(this, "InheritType", DezEnumDT, DezTransform::eInheritRrSs, forceSet);
    enumItems(InheritType, kInheritItems, offers[2]);
    ScalingActive.StaticInit(this, "ScalingActive", false, forceSet);
    ScalingMin.StaticInit(this, "ScalingMin", zero, forceSet);
    // The scaling maximum is the one limit bound that defaults to one instead of zero. The entries
    // with bit 0 set in SharedTransformData mirror this default and must change along with it.
    ScalingMax.StaticInit(this, "ScalingMax", one, forceSet);
    ScalingMinX.StaticInit(this, "ScalingMinX", false, forceSet);
    ScalingMinY.StaticInit(this, "ScalingMinY", false, forceSet);
    ScalingMinZ.StaticInit(this, "ScalingMinZ", false, forceSet);
    ScalingMaxX.StaticInit(this, "ScalingMaxX", false, forceSet);
    ScalingMaxY.StaticInit(this, "ScalingMaxY", false, forceSet);
    ScalingMaxZ.StaticInit(this, "ScalingMaxZ", false, forceSet);
    GeometricTranslation.StaticInit(this, "GeometricTranslation", zero, forceSet);
    GeometricRotation.StaticInit(this, "GeometricRotation", zero, forceSet);
    GeometricScaling.StaticInit(this, "GeometricScaling", one, forceSet);
    MinDampRangeX.StaticInit(this, "MinDampRangeX", 0.0, forceSet);
    MinDampRangeY.StaticInit(this, "MinDampRangeY", 0.0, forceSet);
    MinDampRangeZ.StaticInit(this, "MinDampRangeZ", 0.0, forceSet);
    MaxDampRangeX.StaticInit(this, "MaxDampRangeX", 0.0, forceSet);
    MaxDampRangeY.StaticInit(this, "MaxDampRangeY", 0.0, forceSet);
    MaxDampRangeZ.StaticInit(this, "MaxDampRangeZ", 0.0, forceSet);
    MinDampStrengthX.StaticInit(this, "MinDampStrengthX", 0.0, forceSet);
    MinDampStrengthY.StaticInit(this, "MinDampStrengthY", 0.0, forceSet);
    MinDampStrengthZ.StaticInit(this, "MinDampStrengthZ", 0.0, forceSet);
    MaxDampStrengthX.StaticInit(this, "MaxDampStrengthX", 0.0, forceSet);
    MaxDampStrengthY.StaticInit(this, "MaxDampStrengthY", 0.0, forceSet);
    MaxDampStrengthZ.StaticInit(this, "MaxDampStrengthZ", 0.0, forceSet);
    PreferedAngleX.StaticInit(this, "PreferedAngleX", 0.0, forceSet);
    PreferedAngleY.StaticInit(this, "PreferedAngleY", 0.0, forceSet);
    PreferedAngleZ.StaticInit(this, "PreferedAngleZ", 0.0, forceSet);
    LookAtProperty.StaticInit(this, "LookAtProperty", DezReferenceObjectDT, nullptr, forceSet);
    UpVectorProperty.StaticInit(this, "UpVectorProperty", DezReferenceObjectDT, nullptr, forceSet);
    Show.StaticInit(this, "Show", true, forceSet);
    NegativePercentShapeSupport.StaticInit(this, "NegativePercentShapeSupport", true, forceSet);
    DefaultAttributeIndex.StaticInit(this, "DefaultAttributeIndex", DezIntDT, -1, forceSet);
    Freeze.StaticInit(this, "Freeze", false, forceSet);
    LODBox.StaticInit(this, "LODBox", false, forceSet);
    // The three local transform properties and Visibility are the ones declared animatable here.
    // Their registered names contain a space, so a search by name needs "Lcl Translation" and not
    // the member's name.
    LclTranslation.StaticInit(this, "Lcl Translation", DezLocalTranslationDT, zero, forceSet,
                              DezPropertyFlags::eAnimatable);
    LclRotation.StaticInit(this, "Lcl Rotation", DezLocalRotationDT, zero, forceSet,
                           DezPropertyFlags::eAnimatable);
    LclScaling.StaticInit(this, "Lcl Scaling", DezLocalScalingDT, one, forceSet,
                          DezPropertyFlags::eAnimatable);
    Visibility.StaticInit(this, "Visibility", DezVisibilityDT, 1.0, forceSet, DezPropertyFlags::eAnimatable);
    VisibilityInheritance.StaticInit(this, "Visibility Inheritance", DezVisibilityInheritanceDT, true,
                                     forceSet);
}

// Resets pivots only: transform data, limits and properties keep their values. A private pivot is
// emptied but not freed, so pointers to it remain valid.
void DezNode::Reset()
{
    // Values that were written into the shared pivot through a pointer from Pivots::Get are
    // dropped here, which affects every node still reading the defaults.
    Pivots::smDefaultPivot.Reset();
    for (int set = eSourcePivot; set <= eDestinationPivot; ++set)
    {
        mPivots.mIsDefault[set] = true;
        mPivots.mPivotState[set] = ePivotReference;
        if (mPivots.mPivots[set])
            mPivots.mPivots[set]->Reset();
    }
}

void DezNode::Destruct(bool recursive)
{
    // The releaser is an optional hook and may be null. It runs first, while the node and its
    // links are still complete.
    if (sCharacterLinkReleaser)
    {
        for (int i = 0, n = mCharacterLinks.GetCount(); i < n; ++i)
            sCharacterLinkReleaser(*this, mCharacterLinks[i]);
    }
    DezPoseRemoveNode(*this);
    // The array holds pointers to names this node owns, so each must be deleted before the array
    // is cleared.
    for (int i = 0, n = mChildNames.GetCount(); i < n; ++i)
        DezDelete(mChildNames[i]);
    mChildNames.Clear();
    // Comes last, because the steps above still need the node's own state and identity.
    ParentClass::Destruct(recursive);
}

// ---- Hierarchy

DezNode* DezNode::GetParent()
{
    // A child is connected as a source of its parent, so the parent is the first destination whose
    // root belongs to the node class. Destinations of other classes, such as a scene, are passed
    // over, and a root node yields null.
    DezPropertyOwner* owner = mRootProperty.GetHandle().GetFirstDstRootOfClass(DezNode::ClassId);
    return owner ? static_cast<DezNode*>(owner->GetPropertyOwnerObject()) : nullptr;
}

const DezNode* DezNode::GetParent() const
{
    DezPropertyOwner* owner = mRootProperty.GetHandle().GetFirstDstRootOfClass(DezNode::ClassId);
    return owner ? static_cast<const DezNode*>(owner->GetPropertyOwnerObject()) : nullptr;
}

bool DezNode::IsSelfOrAncestor(const DezNode* node) const
{
    // Walks from this node up to the root. In a chain A, B, C from the top, calling it on C with A
    // visits C, B and A and returns true; calling it on A with C returns false. A null argument is
    // never matched.
    for (const DezNode* walk = this; walk; walk = walk->GetParent())
    {
        if (walk == node)
            return true;
    }
    return false;
}

bool DezNode::AddChild(DezNode* node)
{
    // A node made a child of itself or of its own descendant would turn every tree
    // walk (counts, searches, destruction) into an endless loop.
    // Only a node with children can be an ancestor, so leaves added top-down (the
    // way readers build trees) skip the walk up.
    if (!node || node == this || (node->GetSrcObjectCount(NodeCriteria()) > 0 && IsSelfOrAncestor(node)))
        return false;
    // Detaching first keeps a node under a single parent, on which GetParent relies because it
    // looks at the first one only. The checks above have to come before this, so that a refused
    // node stays where it was.
    if (DezNode* parent = node->GetParent())
        parent->RemoveChild(node);
    return ConnectSrcObject(node);
}

DezNode* DezNode::RemoveChild(DezNode* node)
{
    if (node)
        DisconnectSrcObject(node);
    // The argument is returned whether or not it was a child, so the result does not tell if
    // anything was disconnected. The node is not destroyed.
    return node;
}

DezNode* DezNode::GetChild(int index)
{
    // The index counts connected nodes only; attributes and other connected objects do not take up
    // positions.
    return static_cast<DezNode*>(GetSrcObject(NodeCriteria(), index));
}

const DezNode* DezNode::GetChild(int index) const
{
    return static_cast<const DezNode*>(GetSrcObject(NodeCriteria(), index));
}

int DezNode::GetChildCount(bool recursive) const
{
    const int count = GetSrcObjectCount(NodeCriteria());
    if (!recursive)
        return count;
    // An explicit stack: deep chains must not exhaust the call stack.
    int total = 0;
    DezArray<const DezNode*> pending;
    pending.Add(this);
    while (pending.GetCount() > 0)
    {
        const DezNode* node = pending.RemoveLast();
        const int children = node->GetSrcObjectCount(NodeCriteria());
        total += children;
        for (int i = 0; i < children; ++i)
            pending.Add(node->GetChild(i));
    }
    return total;
}

// The node itself is never tested, only its children or descendants. The first match in order wins
// when several nodes have the same name.
DezNode* DezNode::FindChild(const char* name, bool recursive, bool initial)
{
    if (!name)
        return nullptr;
    auto matches = [&](const DezNode* node)
    {
        // The initial name and the current name can differ after a rename, so the caller chooses
        // which one to compare. A node without a name never matches.
        const char* own = initial ? node->GetInitialName() : node->GetName();
        return own && std::strcmp(own, name) == 0;
    };
    if (!recursive)
    {
        for (int i = 0, n = GetChildCount(false); i < n; ++i)
        {
            DezNode* child = GetChild(i);
            if (child && matches(child))
                return child;
        }
        return nullptr;
    }
    // Depth first, pre-order: children are pushed last first so the first is visited
    // first, and a child's subtree is searched before its next sibling.
    DezArray<DezNode*> pending;
    for (int i = GetChildCount(false) - 1; i >= 0; --i)
        pending.Add(GetChild(i));
    while (pending.GetCount() > 0)
    {
        DezNode* node = pending.RemoveLast();
        if (!node)
            continue;
        if (matches(node))
            return node;
        // Pushing a node's children above its remaining siblings is what makes the search finish
        // one branch before the next. With children A and B, and C under A, the order is A, C, B.
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i)
            pending.Add(node->GetChild(i));
    }
    return nullptr;
}

// ---- Targets

void DezNode::SetTarget(DezNode* node)
{
    LookAtProperty.Set(node);
}

DezNode* DezNode::GetTarget() const
{
    LookAtProperty.NotifyGet();
    DezObject* target = LookAtProperty.GetSrcObject(0);
    // The property can refer to an object of another class, so the type is checked before the cast
    // and anything else counts as no target.
    return target && target->Is<DezNode>() ? static_cast<DezNode*>(target) : nullptr;
}

void DezNode::SetTargetUp(DezNode* node)
{
    UpVectorProperty.Set(node);
}

DezNode* DezNode::GetTargetUp() const
{
    UpVectorProperty.NotifyGet();
    DezObject* target = UpVectorProperty.GetSrcObject(0);
    return target && target->Is<DezNode>() ? static_cast<DezNode*>(target) : nullptr;
}

void DezNode::SetPostTargetRotation(DezVector4 vector)
{
    // A vector equal to the shared default needs no private data. With private data present it is
    // always written, since the value there may have been changed before. The comparison is by
    // bits, so a negative zero in place of zero causes an allocation.
    if (mTransformData || !SameBits(vector, ReadTransformData().mPostTargetRotation))
        EditTransformData().mPostTargetRotation = vector;
}

void DezNode::SetTargetUpVector(DezVector4 vector)
{
    if (mTransformData || !SameBits(vector, ReadTransformData().mTargetUpVector))
        EditTransformData().mTargetUpVector = vector;
}

// ---- Visibility, identity

void DezNode::SetVisibility(bool visible)
{
    if (Visibility.IsValid())
        Visibility.Set(visible ? 1.0 : 0.0, true);
}

bool DezNode::GetVisibility() const
{
    if (!Visibility.IsValid())
        return false;
    // Any non-zero value counts as visible, so an animated or partly faded value such as 0.3 gives
    // true.
    return Visibility.Get() != 0.0;
}

const char* DezNode::GetTypeName() const
{
    const DezNodeAttribute* attribute = GetNodeAttribute();
    // The name comes from the node attribute, so it changes with the attribute and is "Null" for a
    // node that has none.
    return attribute ? attribute->GetTypeName() : "Null";
}

DezStringList DezNode::GetTypeFlags() const
{
    if (const DezNodeAttribute* attribute = GetNodeAttribute())
        return attribute->GetTypeFlags();
    DezStringList flags;
    flags.Add("Null");
    return flags;
}

// ---- Copy, notifications

DezObject& DezNode::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    const DezNode& node = static_cast<const DezNode&>(other);
    SetVisibility(node.GetVisibility());
    mShadingMode = node.mShadingMode;
    CopyPivotSetFrom(node, eSourcePivot);
    CopyPivotSetFrom(node, eDestinationPivot);
    // Transform, limits and aiming values; data of its own keeps its address.
    if (mTransformData || node.mTransformData)
        EditTransformData() = node.ReadTransformData();
    // When neither node has private data, this assignment alone transfers the limits and the
    // inherit type, since these flags select the shared entry that ReadTransformData returns.
    mShared = node.mShared;
    mCullingType = node.mCullingType;
    return ParentClass::Copy(other);
}

bool DezNode::PropertyNotify(EPropertyNotifyType type, DezProperty& property)
{
    // Other notifications change no value, so only a store needs the cached evaluation to be
    // dropped. Without this, a later evaluation could return a transform computed from the old
    // value. A node outside a scene has no evaluator to flush.
    if (type == eSet)
    {
        // The scene's evaluator drops the node's cached state.
        if (DezScene* scene = GetScene())
        {
            if (DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator())
                evaluator->Flush(this);
        }
    }
    return ParentClass::PropertyNotify(type, property);
}

// ---- Clones and animation

DezNode* DezNode::DeepCloneWithNodeAttributes()
{
    DezObject* made = Clone(eDeepClone, nullptr, nullptr);
    if (!made)
        return nullptr;
    // The clone is only usable here as a node, so a result of another class is destroyed and null
    // is returned.
    if (!made->Is<DezNode>())
    {
        made->Destroy();
        return nullptr;
    }
    DezNode* clone = static_cast<DezNode*>(made);

    auto cloneNode = [](DezNode* source) -> DezNode*
    {
        DezObject* copy = source->Clone(eDeepClone, nullptr, nullptr);
        return copy && copy->Is<DezNode>() ? static_cast<DezNode*>(copy) : nullptr;
    };
    // The targets are cloned too, so that the new node aims at its own copies and moving the
    // originals does not affect it. If one node serves as both target and up target, it is cloned
    // twice. A clone that fails sets a null target.
    if (DezNode* target = GetTarget())
        clone->SetTarget(cloneNode(target));
    if (DezNode* targetUp = GetTargetUp())
        clone->SetTargetUp(cloneNode(targetUp));

    if (DezNodeAttribute::ClassId.IsValid())
    {
        const DezCriteria attributes = DezCriteria::ObjectType(DezNodeAttribute::ClassId);
        for (int i = 0, n = GetSrcObjectCount(attributes); i < n; ++i)
        {
            // Each attribute is copied instead of being connected to both nodes, so edits to the
            // clone's attribute leave the source alone. One that cannot be cloned is left out, and
            // the others are still added.
            DezObject* attribute = GetSrcObject(attributes, i);
            DezObject* copy = attribute ? attribute->Clone(eDeepClone, nullptr, nullptr) : nullptr;
            if (copy && copy->Is<DezNodeAttribute>())
                clone->AddNodeAttribute(static_cast<DezNodeAttribute*>(copy));
        }
    }
    return clone;
}

bool DezNode::GetAnimationInterval(DezTimeSpan& span, DezAnimStack* stack, int layerIndex)
{
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    // The span starts inverted, with the largest start and the smallest stop, so the first real
    // interval replaces both ends: joined with 0 to 100 it becomes 0 to 100. If the result is
    // false the span may still be inverted, so callers must check the result before using it.
    span.Set(DezTime(kLargest), DezTime(-kLargest));
    if (!stack)
    {
        // Without a given stack the first one of the scene is used. A node outside a scene, or a
        // scene without stacks, gives false.
        DezScene* scene = GetScene();
        stack = scene ? scene->GetSrcObject<DezAnimStack>(0) : nullptr;
        if (!stack)
            return false;
    }
    DezAnimLayer* layer = stack->GetSrcObject<DezAnimLayer>(layerIndex);
    if (!layer)
        return false;
    return GetAnimationIntervalRecursive(span, layer);
}

bool DezNode::PropertyIntervals(const DezObject& object, DezTimeSpan& span, DezAnimLayer* layer)
{
    // Without a single curve node alive nothing is animated: the walk of every
    // property of every node (a scene of plain nodes written out) is skipped.
    if (!DezAnimCurveNode::ClassId.MayHaveInstancesBelow())
        return false;
    const DezCriteria curveNodes = DezCriteria::ObjectType(DezAnimCurveNode::ClassId);
    bool any = false;
    for (DezProperty property = object.GetFirstProperty(); property.IsValid();
         property = object.GetNextProperty(property))
    {
        for (int i = 0, n = property.GetSrcObjectCount(curveNodes); i < n; ++i)
        {
            auto* curveNode = static_cast<DezAnimCurveNode*>(property.GetSrcObject(curveNodes, i));
            // Layer membership is tested before the interval is taken, because that call widens
            // the span. In the other order, curve nodes of other layers would leak into the
            // result. The loop does not stop at the first hit, as each further curve node may
            // extend the span.
            if (curveNode && layer->IsConnectedSrcObject(curveNode) && curveNode->GetAnimationInterval(span))
                any = true;
        }
    }
    return any;
}

// The span is widened and not initialized here, so the caller has to pass an inverted span or one
// it wants extended. This node is included in the walk.
bool DezNode::GetAnimationIntervalRecursive(DezTimeSpan& span, DezAnimLayer* layer)
{
    if (!layer || !DezAnimCurveNode::ClassId.IsValid())
        return false;
    bool any = false;
    DezArray<DezNode*> pending;
    pending.Add(this);
    while (pending.GetCount() > 0)
    {
        DezNode* node = pending.RemoveLast();
        if (PropertyIntervals(*node, span, layer))
            any = true;
        // Attributes carry animated properties of their own, so the one returned by
        // GetNodeAttribute is searched along with the node.
        if (const DezNodeAttribute* attribute = node->GetNodeAttribute())
        {
            if (PropertyIntervals(*attribute, span, layer))
                any = true;
        }
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i)
        {
            if (DezNode* child = node->GetChild(i))
                pending.Add(child);
        }
    }
    return any;
}

// Produces the interval of every subtree in one pass, instead of a separate recursive walk for
// each node. Entry 0 is this node, and each entry covers its node, that node's attribute and all
// its descendants.
void DezNode::GetSubtreeAnimationIntervals(DezAnimLayer* layer, std::vector<SubtreeInterval>& intervals)
{
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    const DezTimeSpan none(DezTime(kLargest), DezTime(-kLargest));
    intervals.clear();
    // Parents before children; each entry keeps its parent's position.
    std::vector<size_t> parents;
    // SIZE_MAX stands for "no parent" and marks this node as the top of the walk, even if it has a
    // parent in the scene.
    std::vector<std::pair<DezNode*, size_t>> pending{{this, SIZE_MAX}};
    while (!pending.empty())
    {
        // The pair is copied, not referenced, because pop_back on the next line destroys the
        // element.
        const auto [node, parent] = pending.back();
        pending.pop_back();
        // The position is taken before the entry is added, so it is the index the children will
        // record as their parent. For R with children A and C, and B under A, the entries are R,
        // A, B, C with parents SIZE_MAX, 0, 1, 0.
        const size_t at = intervals.size();
        intervals.push_back({node, none, false});
        parents.push_back(parent);
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i)
        {
            if (DezNode* child = node->GetChild(i))
                pending.emplace_back(child, at);
        }
    }
    // The list is already complete at this point, so the caller still gets one entry per node,
    // each marked as not animated and with an inverted span.
    if (!layer || !DezAnimCurveNode::ClassId.IsValid())
        return;
    // Backwards, every child is done before its parent takes its span.
    for (size_t i = intervals.size(); i-- > 0;)
    {
        // In the example of R, A, B and C the order is C, B, A, R: C is joined into R, B into A,
        // and then A, which already includes B, into R. The condition tests i before lowering it,
        // so index 0 is handled and the unsigned counter does not wrap inside the loop.
        SubtreeInterval& entry = intervals[i];
        if (PropertyIntervals(*entry.mNode, entry.mSpan, layer))
            entry.mAnimated = true;
        if (const DezNodeAttribute* attribute = entry.mNode->GetNodeAttribute())
        {
            if (PropertyIntervals(*attribute, entry.mSpan, layer))
                entry.mAnimated = true;
        }
        // Only animated entries are passed up, which keeps an inverted span from being joined into
        // a parent. The top entry has nowhere to pass its span.
        if (entry.mAnimated && parents[i] != SIZE_MAX)
        {
            // The list no longer grows in this loop, so both references into it stay valid.
            SubtreeInterval& parent = intervals[parents[i]];
            parent.mSpan.UnionAssignment(entry.mSpan, 1);
            parent.mAnimated = true;
        }
    }
}

} // namespace diviva
