// DezNode: pivot-set accessors, property-backed transform values, limits, and the
// synchronisation between the source pivot set, the transform and the properties.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/objects/dezpropertypage.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/objects/deztypes.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodewalkimpl.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

using Pivot = DezNode::Pivot;
using VectorField = DezVector4* Pivot::*;

const DezVector4 kZeroDefault(0.0, 0.0, 0.0, 0.0);
const DezVector4 kOneDefault(1.0, 1.0, 1.0, 1.0);

bool IsValidSet(int set)
{
    return set == DezNode::eSourcePivot || set == DezNode::eDestinationPivot;
}

// The record a getter reads: the allocated set, else the shared default set.
const Pivot& ReadSet(const DezNode::Pivots& pivots, int set)
{
    const Pivot* pivot = IsValidSet(set) ? pivots.mPivots[set] : nullptr;
    return pivot ? *pivot : DezNode::Pivots::smDefaultPivot;
}

const DezVector4& ReadVector(const DezNode::Pivots& pivots, int set, VectorField field,
                             const DezVector4& empty)
{
    const DezVector4* stored = ReadSet(pivots, set).*field;
    return stored ? *stored : empty;
}

// What the transform counts as an absent offset, pivot or rotation: it never reads
// the stored vector then, so a transform still at its default need not store it.
bool ZeroXYZ(const DezVector4& v)
{
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

// x, y and z compared with == (a NaN never equals, so it is stored); w is ignored.
bool SameXYZ(const DezVector4& a, const DezVector4& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

DezDouble3 XYZ(const DezVector4& v)
{
    return DezDouble3(v[0], v[1], v[2]);
}

// A property vector as a pivot vector: w = 1.
DezVector4 Point(const DezDouble3& v)
{
    return DezVector4(v[0], v[1], v[2], 1.0);
}

void SetXYZ(DezPropertyT<double>& x, DezPropertyT<double>& y, DezPropertyT<double>& z, const DezVector4& v)
{
    x.Set(v[0], true);
    y.Set(v[1], true);
    z.Set(v[2], true);
}

DezVector4 GetXYZ(const DezPropertyT<double>& x, const DezPropertyT<double>& y, const DezPropertyT<double>& z)
{
    return DezVector4(x.Get(), y.Get(), z.Get(), 0.0);
}

// Gives the property `value` as Set(value, true) does, but first looks whether the
// node already reads that value from the page it inherits from and holds none of its
// own: Set then changes nothing (a node's set-request notice has no effect), so the
// notice and Set's second look-up are skipped. This is the case of nearly every
// property of a node without pivots, offsets or limits, which the writers update once
// per node; it roughly halves the cost of the update on scenes of many such nodes.
template <class T> void SyncProperty(DezPropertyT<T>& property, const T& value)
{
    const DezPropertyHandle& handle = property.GetHandle();
    const DezPropertyPage* page = handle.GetPage();
    DezPropertyPage* holder = nullptr;
    const DezPropertyValue* held = page ? page->GetValue(handle.GetId(), &holder) : nullptr;
    constexpr EDezType type = DezTypeOf<T>::value;
    T read{};
    if (held && holder != page && held->Get(&read, type) && DezTypeCompare(&read, &value, type))
        return;
    property.Set(value, true);
}

// Reads a property of `node` as its Get does, but without the get notice when the node
// owns the property: the node's notice (DezNode::PropertyNotify, final) acts on sets
// only and answers true to a get, so skipping it changes nothing. The notice was more
// than half the cost of each read, and readers read some forty of these per node.
template <class T> T ReadNodeProperty(const DezNode& node, const DezPropertyT<T>& property)
{
    const DezPropertyHandle& handle = property.GetHandle();
    const DezPropertyPage* page = handle.GetPage();
    if (!page)
        return T{};
    const DezPropertyOwner* owner = page->GetPageDataPtr();
    if (owner && owner != static_cast<const DezPropertyOwner*>(&node))
        return property.Get();
    const DezPropertyValue* held = page->GetValue(handle.GetId());
    T value{};
    if (!held || !held->Get(&value, DezTypeOf<T>::value))
        return T{};
    return value;
}

// Equality as DezTypeCompare gives it, for the types of the pivot and limit
// properties: compared inline, as these compares run some forty times per node.
bool SameValue(const DezDouble3& a, const DezDouble3& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

template <class T> bool SameValue(const T& a, const T& b)
{
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "compared by value as DezTypeCompare does");
    return a == b;
}

// The held value read as T, as Get gives it. The quaternion mode is an int property
// of the enum data type: the conversion copies the 32 bits, so they are copied here
// without it (a conversion costs several reads).
template <class T> bool ReadHeld(const DezPropertyValue& held, T& value)
{
    if constexpr (std::is_same_v<T, int>)
        if (held.GetType() == eDezEnum)
            return held.Get(&value, eDezEnum);
    return held.Get(&value, DezTypeOf<T>::value);
}

// The pivot and limit properties of a node as one walk of its page: which of them
// hold a value of the node's own is taken from one pass over the page's own entries,
// the others read from the parent page, indexed directly where it holds every id of
// the span (a class page does). Answers as ReadNodeProperty and SyncProperty do,
// property by property, at a fraction of their cost: readers and writers handle the
// forty of them for every node. Properties outside the span, or of another page,
// take the general path.
class NodePageView
{
public:
    /// The view of the ids firstId to lastId of the node's page.
    NodePageView(const DezNode& node, int firstId, int lastId)
        : mNode(node), mPage(node.QuaternionInterpolate.GetHandle().GetPage()), mFirstId(firstId)
    {
        // Ids past the span's room take the general path, as all do without a page.
        if (mPage && lastId >= firstId)
            mSpan = std::min(static_cast<unsigned>(lastId - firstId) + 1, kSpan);
        const DezPropertyOwner* owner = mPage ? mPage->GetPageDataPtr() : nullptr;
        mOwned = mPage && (!owner || owner == static_cast<const DezPropertyOwner*>(&node));
        Refresh();
    }

    /// Marks the own entries and finds the parent's again when a value may have been
    /// given to or dropped from an entry, or an entry added or removed, since then (a
    /// set may add one; its notices may set others).
    void Refresh()
    {
        const uint64_t values = DezPropertyPage::GetValueChangeCount();
        const uint64_t entries = DezPropertyPage::GetEntryChangeCount();
        if (mMarked && values == mValueChangeCount && entries == mEntryChangeCount)
            return;
        mMarked = true;
        mValueChangeCount = values;
        mEntryChangeCount = entries;
        for (uint64_t& word : mOwn)
            word = 0;
        mInherited = nullptr;
        if (!mPage)
            return;
        const DezPropertyEntry* own = mPage->GetEntries();
        for (int i = 0, n = mPage->GetEntryCount(); i < n; ++i)
        {
            const unsigned offset = static_cast<unsigned>(own[i].mId - mFirstId);
            if (offset < mSpan && own[i].mValue)
                mOwn[offset / 64] |= uint64_t{1} << (offset % 64);
        }
        // Ids are sorted and distinct: entries at the first and last id of the span
        // exactly span apart hold every id between them.
        const DezPropertyPage* parent = mPage->GetParentInstance();
        const DezPropertyEntry* first = parent && mSpan ? parent->GetLocalEntry(mFirstId) : nullptr;
        const DezPropertyEntry* last = first ? parent->GetLocalEntry(mFirstId + static_cast<int>(mSpan) - 1) : nullptr;
        if (last && last - first == static_cast<std::ptrdiff_t>(mSpan) - 1)
            mInherited = first;
    }

    template <class T> [[gnu::always_inline]] T Read(const DezPropertyT<T>& property) const
    {
        const DezPropertyHandle& handle = property.GetHandle();
        const int id = handle.GetId();
        if (!mOwned || handle.GetPage() != mPage || !InSpan(id))
            return ReadNodeProperty(mNode, property);
        const DezPropertyValue* held = Held(id);
        T value{};
        if (!held || !ReadHeld(*held, value))
            return T{};
        return value;
    }

    /// Gives the property the value as SyncProperty does. Inline it is a few loads and
    /// a compare where the node inherits the value, as for nearly all of them; the
    /// call and the set are paid only where a value is written. Left to itself the
    /// compiler inlined neither or both, which cost a sixth of the whole update.
    template <class T> [[gnu::always_inline]] void Sync(DezPropertyT<T>& property, const T& value)
    {
        if (!Inherits(property, value))
            Write(property, value);
    }

private:
    static constexpr unsigned kSpan = 128;

    // Whether the property of the span holds no value of the node's own and inherits
    // `value`: a set would then change nothing.
    template <class T> [[gnu::always_inline]] bool Inherits(const DezPropertyT<T>& property, const T& value) const
    {
        const DezPropertyHandle& handle = property.GetHandle();
        const int id = handle.GetId();
        if (handle.GetPage() != mPage || !InSpan(id) || Own(id))
            return false;
        const DezPropertyValue* held = Inherited(id);
        T read{};
        return held && ReadHeld(*held, read) && SameValue(read, value);
    }

    template <class T> [[gnu::noinline]] void Write(DezPropertyT<T>& property, const T& value)
    {
        const DezPropertyHandle& handle = property.GetHandle();
        if (handle.GetPage() == mPage && InSpan(handle.GetId()))
            property.Set(value, true);
        else
            SyncProperty(property, value);
        Refresh();
    }

    bool InSpan(int id) const { return static_cast<unsigned>(id - mFirstId) < mSpan; }
    bool Own(int id) const
    {
        const unsigned offset = static_cast<unsigned>(id - mFirstId);
        return (mOwn[offset / 64] >> (offset % 64)) & 1u;
    }
    // The value the parent chain gives an id of the span.
    const DezPropertyValue* Inherited(int id) const
    {
        if (mInherited)
            if (const DezPropertyValue* value = mInherited[id - mFirstId].mValue)
                return value;
        const DezPropertyPage* parent = mPage->GetParentInstance();
        return parent ? parent->GetValue(id) : nullptr;
    }
    // The value an id of the span reads: the node's own, else the inherited one.
    [[gnu::always_inline]] const DezPropertyValue* Held(int id) const
    {
        return Own(id) ? mPage->GetLocalEntry(id)->mValue : Inherited(id);
    }

    const DezNode& mNode;
    const DezPropertyPage* mPage;
    int mFirstId;
    unsigned mSpan = 0;
    bool mOwned = false;
    bool mMarked = false;
    uint64_t mValueChangeCount = 0;
    uint64_t mEntryChangeCount = 0;
    uint64_t mOwn[kSpan / 64] = {};
    /// The parent's entry of the first id when it holds every id of the span, else null.
    const DezPropertyEntry* mInherited = nullptr;
};

// The node's pivot and limit properties are declared together, from
// "QuaternionInterpolate" to "GeometricScaling".
NodePageView PivotPropertiesView(const DezNode& node)
{
    return NodePageView(node, node.QuaternionInterpolate.GetHandle().GetId(),
                        node.GeometricScaling.GetHandle().GetId());
}

// An inherit type a shared default transform has.
bool SharedInheritType(DezTransform::EInheritType type)
{
    return type == DezTransform::eInheritRrSs || type == DezTransform::eInheritRSrs ||
           type == DezTransform::eInheritRrs;
}

// The nine values of one limit and their properties, in write order.
struct LimitProperties
{
    DezPropertyT<bool>& active;
    DezPropertyT<bool>& minX;
    DezPropertyT<bool>& minY;
    DezPropertyT<bool>& minZ;
    DezPropertyT<DezDouble3>& min;
    DezPropertyT<bool>& maxX;
    DezPropertyT<bool>& maxY;
    DezPropertyT<bool>& maxZ;
    DezPropertyT<DezDouble3>& max;
};

void LimitsToProperties(NodePageView& view, const DezLimits& limits, const LimitProperties& p)
{
    bool x = false, y = false, z = false;
    view.Sync(p.active, limits.GetActive());
    limits.GetMinActive(x, y, z);
    view.Sync(p.minX, x);
    view.Sync(p.minY, y);
    view.Sync(p.minZ, z);
    view.Sync(p.min, limits.GetMin());
    limits.GetMaxActive(x, y, z);
    view.Sync(p.maxX, x);
    view.Sync(p.maxY, y);
    view.Sync(p.maxZ, z);
    view.Sync(p.max, limits.GetMax());
}

void PropertiesToLimits(const NodePageView& view, DezLimits& limits, const LimitProperties& p)
{
    auto read = [&view](const auto& property) { return view.Read(property); };
    limits.SetActive(read(p.active));
    const bool minX = read(p.minX), minY = read(p.minY), minZ = read(p.minZ);
    limits.SetMinActive(minX, minY, minZ);
    const bool maxX = read(p.maxX), maxY = read(p.maxY), maxZ = read(p.maxZ);
    limits.SetMaxActive(maxX, maxY, maxZ);
    limits.SetMin(read(p.min));
    limits.SetMax(read(p.max));
}

void ClearLimitProperties(const LimitProperties& p, const DezDouble3& value)
{
    p.active.Set(false, true);
    p.maxX.Set(false, true);
    p.maxY.Set(false, true);
    p.maxZ.Set(false, true);
    p.minX.Set(false, true);
    p.minY.Set(false, true);
    p.minZ.Set(false, true);
    p.max.Set(value, true);
    p.min.Set(value, true);
}

LimitProperties TranslationLimitProperties(DezNode& n)
{
    return {n.TranslationActive, n.TranslationMinX, n.TranslationMinY, n.TranslationMinZ, n.TranslationMin,
            n.TranslationMaxX,   n.TranslationMaxY, n.TranslationMaxZ, n.TranslationMax};
}

LimitProperties RotationLimitProperties(DezNode& n)
{
    return {n.RotationActive, n.RotationMinX, n.RotationMinY, n.RotationMinZ, n.RotationMin,
            n.RotationMaxX,   n.RotationMaxY, n.RotationMaxZ, n.RotationMax};
}

LimitProperties ScalingLimitProperties(DezNode& n)
{
    return {n.ScalingActive, n.ScalingMinX, n.ScalingMinY, n.ScalingMinZ, n.ScalingMin,
            n.ScalingMaxX,   n.ScalingMaxY, n.ScalingMaxZ, n.ScalingMax};
}

// Gives the node's rotation curve node of every animation stack of its scene the
// quaternion mode of "QuaternionInterpolate", when that is not off.
void ApplyQuaternionToRotationCurves(DezNode& node, const NodePageView& view)
{
    const int mode = view.Read(node.QuaternionInterpolate);
    DezScene* scene = mode != 0 ? node.GetScene() : nullptr;
    if (!scene)
        return;
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    for (int i = 0, n = scene->GetSrcObjectCount(stacks); i < n; ++i)
    {
        // The rotation curve node of a stack is the one on its first layer.
        DezObject* stack = scene->GetSrcObject(stacks, i);
        auto* layer = stack ? static_cast<DezAnimLayer*>(stack->GetSrcObject(layers, 0)) : nullptr;
        if (!layer)
            continue;
        if (DezAnimCurveNode* curveNode = FindAnimCurveNode(node.LclRotation, layer))
            curveNode->SetQuaternionInterpolation(static_cast<unsigned short>(mode));
    }
}

} // namespace

// ---- Getters

const DezVector4& DezNode::GetRotationOffset(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mRotationOffset, Pivot::sZeroVector);
}

const DezVector4& DezNode::GetRotationPivot(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mRotationPivot, Pivot::sZeroVector);
}

const DezVector4& DezNode::GetPreRotation(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mPreRotation, Pivot::sZeroVector);
}

const DezVector4& DezNode::GetPostRotation(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mPostRotation, Pivot::sZeroVector);
}

const DezVector4& DezNode::GetScalingOffset(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mScalingOffset, Pivot::sZeroVector);
}

const DezVector4& DezNode::GetScalingPivot(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mScalingPivot, Pivot::sZeroVector);
}

DezVector4 DezNode::GetGeometricTranslation(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mGeometricTranslation, Pivot::sZeroVector);
}

DezVector4 DezNode::GetGeometricRotation(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mGeometricRotation, Pivot::sZeroVector);
}

DezVector4 DezNode::GetGeometricScaling(EPivotSet set) const
{
    return ReadVector(mPivots, set, &Pivot::mGeometricScaling, Pivot::sOneVector);
}

void DezNode::GetRotationOrder(EPivotSet set, DezEuler::EOrder& order) const
{
    order = ReadSet(mPivots, set).mRotationOrder;
}

bool DezNode::GetUseRotationSpaceForLimitOnly(EPivotSet set) const
{
    return ReadSet(mPivots, set).mRotationSpaceForLimitOnly;
}

EDezQuatInterpMode DezNode::GetQuaternionInterpolation(EPivotSet set) const
{
    return ReadSet(mPivots, set).mQuaternionInterpolate;
}

void DezNode::GetPivotState(EPivotSet set, EPivotState& state) const
{
    state = IsValidSet(set) ? mPivots.mPivotState[set] : ePivotReference;
}

// ---- Setters

namespace
{

// The lazy store rule: nothing is stored while the set still reads the shared
// default and the value is the field's default. An invalid set stores nothing.
bool SkipStore(const DezNode::Pivots& pivots, int set, bool isDefault)
{
    return !IsValidSet(set) || (pivots.mIsDefault[set] && isDefault);
}

// Assigns into the existing vector (all four components) or allocates it.
void AssignVector(DezVector4*& stored, const DezVector4& value)
{
    if (stored)
        *stored = value;
    else
        stored = DezNew<DezVector4>(value);
}

} // namespace

void DezNode::SetRotationOffset(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mRotationOffset, vector);
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(ZeroXYZ(vector)))
            transform->SetROffset(vector);
}

void DezNode::SetRotationPivot(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mRotationPivot, vector);
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(ZeroXYZ(vector)))
            transform->SetRPivot(vector);
}

void DezNode::SetPreRotation(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mPreRotation, vector);
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(ZeroXYZ(vector)))
            transform->SetPreRM(vector);
}

void DezNode::SetPostRotation(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mPostRotation, vector);
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(ZeroXYZ(vector)))
            transform->SetPostRM(vector);
}

void DezNode::SetScalingOffset(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mScalingOffset, vector);
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(ZeroXYZ(vector)))
            transform->SetSOffset(vector);
}

void DezNode::SetScalingPivot(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mScalingPivot, vector);
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(ZeroXYZ(vector)))
            transform->SetSPivot(vector);
}

void DezNode::SetGeometricTranslation(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mGeometricTranslation, vector);
}

void DezNode::SetGeometricRotation(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kZeroDefault)))
        AssignVector(PivotForStore(set).mGeometricRotation, vector);
}

void DezNode::SetGeometricScaling(EPivotSet set, DezVector4 vector)
{
    if (!SkipStore(mPivots, set, SameXYZ(vector, kOneDefault)))
        AssignVector(PivotForStore(set).mGeometricScaling, vector);
}

void DezNode::SetRotationOrder(EPivotSet set, DezEuler::EOrder order)
{
    if (!SkipStore(mPivots, set, order == DezEuler::eOrderXYZ))
        PivotForStore(set).mRotationOrder = order;
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(DezEuler::TableOrder(order) == DezEuler::eOrderXYZ))
            transform->GetRotationOrder().SetOrder(order);
}

void DezNode::SetQuaternionInterpolation(EPivotSet set, EDezQuatInterpMode mode)
{
    if (set == eSourcePivot)
        SyncProperty(QuaternionInterpolate, static_cast<int>(mode));
    if (!SkipStore(mPivots, set, mode == eQuatInterpOff))
        PivotForStore(set).mQuaternionInterpolate = mode;
}

void DezNode::SetUseRotationSpaceForLimitOnly(EPivotSet set, bool limitOnly)
{
    if (!SkipStore(mPivots, set, false))
        PivotForStore(set).mRotationSpaceForLimitOnly = limitOnly;
    if (set == eSourcePivot)
        if (DezTransform* transform = TransformForStore(!limitOnly))
            transform->SetRotationSpaceForLimitOnly(limitOnly);
}

void DezNode::SetPivotState(EPivotSet set, EPivotState state)
{
    // Through this call a set can only become active.
    if (!IsValidSet(set) || state != ePivotActive)
        return;
    mPivots.mPivotState[set] = state;
    if (Pivot* pivot = mPivots.mPivots[set])
        pivot->mPivotState = state;
}

void SetPivotStateRecursive(DezNode* node, DezNode::EPivotSet set, DezNode::EPivotState state)
{
    ForSubtree(node, [&](DezNode& each) { each.SetPivotState(set, state); });
}

void DezNode::CopyPivotSetFrom(const DezNode& other, EPivotSet set)
{
    SetRotationOffset(set, other.GetRotationOffset(set));
    SetRotationPivot(set, other.GetRotationPivot(set));
    SetPreRotation(set, other.GetPreRotation(set));
    SetPostRotation(set, other.GetPostRotation(set));
    SetScalingOffset(set, other.GetScalingOffset(set));
    SetScalingPivot(set, other.GetScalingPivot(set));
    SetGeometricTranslation(set, other.GetGeometricTranslation(set));
    SetGeometricRotation(set, other.GetGeometricRotation(set));
    SetGeometricScaling(set, other.GetGeometricScaling(set));
    SetQuaternionInterpolation(set, other.GetQuaternionInterpolation(set));
}

// ---- Values kept in properties only

void DezNode::SetRotationStiffness(DezVector4 stiffness)
{
    SetXYZ(RotationStiffnessX, RotationStiffnessY, RotationStiffnessZ, stiffness);
}

DezVector4 DezNode::GetRotationStiffness() const
{
    return GetXYZ(RotationStiffnessX, RotationStiffnessY, RotationStiffnessZ);
}

void DezNode::SetMinDampRange(DezVector4 range)
{
    SetXYZ(MinDampRangeX, MinDampRangeY, MinDampRangeZ, range);
}

DezVector4 DezNode::GetMinDampRange() const
{
    return GetXYZ(MinDampRangeX, MinDampRangeY, MinDampRangeZ);
}

void DezNode::SetMaxDampRange(DezVector4 range)
{
    SetXYZ(MaxDampRangeX, MaxDampRangeY, MaxDampRangeZ, range);
}

DezVector4 DezNode::GetMaxDampRange() const
{
    return GetXYZ(MaxDampRangeX, MaxDampRangeY, MaxDampRangeZ);
}

void DezNode::SetMinDampStrength(DezVector4 strength)
{
    SetXYZ(MinDampStrengthX, MinDampStrengthY, MinDampStrengthZ, strength);
}

DezVector4 DezNode::GetMinDampStrength() const
{
    return GetXYZ(MinDampStrengthX, MinDampStrengthY, MinDampStrengthZ);
}

void DezNode::SetMaxDampStrength(DezVector4 strength)
{
    SetXYZ(MaxDampStrengthX, MaxDampStrengthY, MaxDampStrengthZ, strength);
}

DezVector4 DezNode::GetMaxDampStrength() const
{
    return GetXYZ(MaxDampStrengthX, MaxDampStrengthY, MaxDampStrengthZ);
}

void DezNode::SetPreferedAngle(DezVector4 angle)
{
    SetXYZ(PreferedAngleX, PreferedAngleY, PreferedAngleZ, angle);
}

DezVector4 DezNode::GetPreferedAngle() const
{
    return GetXYZ(PreferedAngleX, PreferedAngleY, PreferedAngleZ);
}

// ---- Inherit type, rotation activity

void DezNode::SetTransformationInheritType(DezTransform::EInheritType type)
{
    InheritType.Set(type, true);
    // A node without transform data of its own reads the shared default of the type
    // (readers give every node a type: a copy each was a tenth of their memory).
    if (!mTransformData && SharedInheritType(type))
        mShared.mInheritType = static_cast<unsigned char>(type);
    else
        EditTransformData().mTransform.SetInheritType(type);
}

void DezNode::GetTransformationInheritType(DezTransform::EInheritType& type) const
{
    type = InheritType.Get();
}

void DezNode::SetRotationActive(bool active)
{
    if (mTransformData)
        mTransformData->mTransform.GetRotationLimits().SetActive(active);
    else
        mShared.mRotationActive = active;
    SetRotationActiveProperty(active);
}

void DezNode::SetRotationActiveProperty(bool active)
{
    RotationActive.Set(active, true);
}

bool DezNode::GetRotationActive() const
{
    return RotationActive.Get();
}

// ---- Synchronisation with the properties

void DezNode::UpdatePropertiesFromPivotsAndLimits()
{
    const Pivot& source = *mPivots.Get(eSourcePivot);
    auto vector = [](const DezVector4* stored, const DezVector4& empty)
    { return XYZ(stored ? *stored : empty); };
    NodePageView view = PivotPropertiesView(*this);
    view.Sync(RotationOffset, vector(source.mRotationOffset, Pivot::sZeroVector));
    view.Sync(RotationPivot, vector(source.mRotationPivot, Pivot::sZeroVector));
    view.Sync(PreRotation, vector(source.mPreRotation, Pivot::sZeroVector));
    view.Sync(PostRotation, vector(source.mPostRotation, Pivot::sZeroVector));
    view.Sync(ScalingOffset, vector(source.mScalingOffset, Pivot::sZeroVector));
    view.Sync(ScalingPivot, vector(source.mScalingPivot, Pivot::sZeroVector));
    view.Sync(GeometricTranslation, vector(source.mGeometricTranslation, Pivot::sZeroVector));
    view.Sync(GeometricRotation, vector(source.mGeometricRotation, Pivot::sZeroVector));
    view.Sync(GeometricScaling, vector(source.mGeometricScaling, Pivot::sOneVector));
    view.Sync(RotationOrder, source.mRotationOrder);
    view.Sync(RotationSpaceForLimitOnly, source.mRotationSpaceForLimitOnly);
    view.Sync(QuaternionInterpolate, static_cast<int>(source.mQuaternionInterpolate));

    // Read through the const transform, which allocates nothing.
    const DezTransform& transform = std::as_const(*this).GetTransform();
    LimitsToProperties(view, transform.GetTranslationLimits(), TranslationLimitProperties(*this));
    LimitsToProperties(view, transform.GetRotationLimits(), RotationLimitProperties(*this));
    LimitsToProperties(view, transform.GetScalingLimits(), ScalingLimitProperties(*this));
}

void DezNode::UpdatePivotsAndLimitsFromProperties()
{
    const DezDouble3 zero(0.0, 0.0, 0.0);
    const DezDouble3 one(1.0, 1.0, 1.0);
    NodePageView view = PivotPropertiesView(*this);
    const DezDouble3 rotationOffset = view.Read(RotationOffset);
    const DezDouble3 rotationPivot = view.Read(RotationPivot);
    const DezDouble3 scalingOffset = view.Read(ScalingOffset);
    const DezDouble3 scalingPivot = view.Read(ScalingPivot);
    const DezDouble3 preRotation = view.Read(PreRotation);
    const DezDouble3 postRotation = view.Read(PostRotation);
    const DezDouble3 geometricTranslation = view.Read(GeometricTranslation);
    const DezDouble3 geometricRotation = view.Read(GeometricRotation);
    const DezDouble3 geometricScaling = view.Read(GeometricScaling);
    const DezEuler::EOrder order = view.Read(RotationOrder);
    const int quaternion = view.Read(QuaternionInterpolate);

    auto same = [](const DezDouble3& a, const DezDouble3& b)
    { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    const bool allDefault = same(rotationOffset, zero) && same(rotationPivot, zero) &&
                            same(scalingOffset, zero) && same(scalingPivot, zero) &&
                            same(preRotation, zero) && same(postRotation, zero) &&
                            same(geometricTranslation, zero) && same(geometricRotation, zero) &&
                            same(geometricScaling, one) && order == DezEuler::eOrderXYZ && quaternion == 0;
    if (!allDefault)
    {
        SetRotationOrder(eSourcePivot, order);
        SetRotationOffset(eSourcePivot, Point(rotationOffset));
        SetRotationPivot(eSourcePivot, Point(rotationPivot));
        SetPreRotation(eSourcePivot, Point(preRotation));
        SetPostRotation(eSourcePivot, Point(postRotation));
        SetScalingOffset(eSourcePivot, Point(scalingOffset));
        SetScalingPivot(eSourcePivot, Point(scalingPivot));
        SetGeometricTranslation(eSourcePivot, Point(geometricTranslation));
        SetGeometricRotation(eSourcePivot, Point(geometricRotation));
        SetGeometricScaling(eSourcePivot, Point(geometricScaling));
        SetUseRotationSpaceForLimitOnly(eSourcePivot, view.Read(RotationSpaceForLimitOnly));
        SetQuaternionInterpolation(eSourcePivot, static_cast<EDezQuatInterpMode>(quaternion));

        // The destination set is emptied; its shared-default flag and state stay.
        mPivots.Get(eDestinationPivot)->Reset();
        // The quaternion mode was set through its property.
        view.Refresh();
    }

    DezLimits translation, rotation, scaling;
    PropertiesToLimits(view, translation, TranslationLimitProperties(*this));
    PropertiesToLimits(view, rotation, RotationLimitProperties(*this));
    PropertiesToLimits(view, scaling, ScalingLimitProperties(*this));
    StoreLimits(translation, rotation, scaling);

    ApplyQuaternionToRotationCurves(*this, view);
}

void DezNode::ResetLimitsRecursive(DezNode* node)
{
    const DezDouble3 zero(0.0, 0.0, 0.0);
    const DezDouble3 one(1.0, 1.0, 1.0);
    ForSubtree(node,
               [&](DezNode& each)
               {
                   ClearLimitProperties(TranslationLimitProperties(each), zero);
                   ClearLimitProperties(RotationLimitProperties(each), zero);
                   ClearLimitProperties(ScalingLimitProperties(each), one);
                   each.UpdatePivotsAndLimitsFromProperties();
               });
}

void DezNode::PivotSetToMBTransform(EPivotSet set)
{
    if (!IsValidSet(set))
        return;
    const Pivot& pivot = *mPivots.Get(set);
    auto vector = [](const DezVector4* stored) -> const DezVector4&
    { return stored ? *stored : Pivot::sZeroVector; };
    const bool keepsDefault = DezEuler::TableOrder(pivot.mRotationOrder) == DezEuler::eOrderXYZ &&
                              !pivot.mRotationSpaceForLimitOnly && ZeroXYZ(vector(pivot.mRotationOffset)) &&
                              ZeroXYZ(vector(pivot.mRotationPivot)) && ZeroXYZ(vector(pivot.mPreRotation)) &&
                              ZeroXYZ(vector(pivot.mPostRotation)) && ZeroXYZ(vector(pivot.mScalingOffset)) &&
                              ZeroXYZ(vector(pivot.mScalingPivot));
    DezTransform* transform = TransformForStore(keepsDefault);
    if (!transform)
        return;
    // A set of defaults stored over a transform that already answers as one changes
    // nothing it answers: the offsets, pivots and pre- and post-rotations it keeps are
    // read only where present. Evaluating with destination pivots stores a set and
    // the source set back for every node at every time, which for nodes of default
    // sets was a tenth of sampling node matrices (the rotations' sines and cosines).
    if (keepsDefault && transform->GetRotationOrder().GetOrder() == DezEuler::eOrderXYZ &&
        !transform->GetRotationSpaceForLimitOnly() && !transform->HasROffset() && !transform->HasRPivot() &&
        !transform->HasPreRM() && !transform->HasPostRM() && !transform->HasSOffset() && !transform->HasSPivot())
        return;
    transform->GetRotationOrder().SetOrder(pivot.mRotationOrder);
    transform->SetRotationSpaceForLimitOnly(pivot.mRotationSpaceForLimitOnly);
    transform->SetROffset(vector(pivot.mRotationOffset));
    transform->SetRPivot(vector(pivot.mRotationPivot));
    transform->SetPreRM(vector(pivot.mPreRotation));
    transform->SetPostRM(vector(pivot.mPostRotation));
    transform->SetSOffset(vector(pivot.mScalingOffset));
    transform->SetSPivot(vector(pivot.mScalingPivot));
}

} // namespace diviva
