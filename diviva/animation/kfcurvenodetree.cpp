// KFCurveNode: creation, destruction, the child list and look-ups, names,
// template and data node, own curve, time warp, flags, lock, callbacks and
// update counters.
#include "diviva/animation/kfcurvenode.h"

#include "diviva/animation/kdatatypes.h"
#include "diviva/objects/dezalloc.h"

#include <cassert>
#include <cstring>
#include <new>

namespace diviva
{

namespace
{

// Raised whenever a node takes another name record, so a child-name index built
// before can tell that a child may have changed its name.
uint64_t sgNameEpoch = 1;

// Child lists at or below this size are searched linearly.
constexpr int kNameIndexThreshold = 16;

inline unsigned char AsciiLower(unsigned char c)
{
    // Only the 26 capital letters are moved, 'A' (65) to 'a' (97). Bytes above 127 stay as they
    // are, so UTF-8 names compare by byte.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Case-insensitive comparison of ASCII letters, byte order otherwise (the "C"
// locale's strcasecmp, independent of the process locale).
int CompareNoCase(const char* a, const char* b)
{
    // A null name compares as an empty one, so callers need not test for it.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y)
    {
        // The loop ends at the first difference or when both strings end together. A shorter
        // string ends in a 0 that differs from the other's byte, so neither is read past its end.
        // "ab" against "AC" gives 'b' - 'c' = -1.
        const int d = int(AsciiLower(*x)) - int(AsciiLower(*y));
        if (d != 0 || *x == 0)
            return d;
    }
}

uint64_t HashNoCase(const char* text)
{
    uint64_t h = 1469598103934665603ULL;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p)
    {
        // Folds case exactly as CompareNoCase does. Names that compare equal must hash equally, or
        // the name index would search the wrong run of slots.
        h ^= AsciiLower(*p);
        h *= 1099511628211ULL;
    }
    return h;
}

void* AllocNode()
{
    // Nodes live in DezMalloc memory and are built with placement new. They must end through
    // Destroy, which pairs this with DezFree; a plain delete would not match.
    return DezMalloc(sizeof(KFCurveNode));
}

} // namespace

// Open-addressing table of the first child index of every distinct name.
struct KFCurveNode::NameIndex
{
    // Value of sgNameEpoch when the table was built. A different value now means some node has
    // taken another name record and the table may be stale.
    uint64_t mEpoch = 0;
    // Capacity minus one. The capacity is a power of two, so masking a hash gives a slot and
    // stepping wraps round at the end.
    uint32_t mMask = 0;
    int* mSlots = nullptr; // child index + 1, 0 when empty
};

// ---- Creation ----------------------------------------------------------------------------------

KFCurveNode::KFCurveNode(const char* name, const char* timeWarpName, KDataType* type, int layerType,
                         int layerID)
{
    // The name record is counted and shared between nodes, and it has its own block because the
    // last node to release it runs its destructor and gives the block to DezFree.
    void* block = DezMalloc(sizeof(NameInfo));
    mNameInfo = new (block) NameInfo();
    mNameInfo->mName = name ? name : "";
    mNameInfo->mTimeWarpName = timeWarpName ? timeWarpName : "";
    mNameInfo->mDataType = type;
    mObjectLayer = this;
    SetLayerType(layerType, nullptr);
    mLayerID = layerID;
}

KFCurveNode::KFCurveNode(KFCurveNode* templateNode)
{
    assert(templateNode);
    // The new node shares the template's name record rather than copying it, so the count goes up.
    // The children and curve of the template are not copied here, and mTemplate is a plain link
    // that takes no reference.
    mNameInfo = templateNode->mNameInfo;
    if (mNameInfo)
        ++mNameInfo->mReferenceCount;
    mTemplate = templateNode;
    mObjectLayer = this;
    SetLayerType(templateNode->mLayerType, nullptr);
    mRotationOrder = templateNode->mRotationOrder;
    mUseQuaternion = templateNode->mUseQuaternion;
    mCandidateTotalTime = templateNode->mCandidateTotalTime;
    mCandidateSpecificMethod = templateNode->mCandidateSpecificMethod;
    mCandidateTotalMethod = templateNode->mCandidateTotalMethod;
    std::memcpy(mCandidateTotalValue, templateNode->mCandidateTotalValue, sizeof(mCandidateTotalValue));
}

KFCurveNode* KFCurveNodeCreate(const char* name, KDataType* type, int layerType, int layerID)
{
    // A time warp node gets an empty time warp name; other types use the node's own name for it.
    const char* warpName = (type && type == KDataTypeTimeWarp::DataType) ? "" : name;
    return new (AllocNode()) KFCurveNode(name, warpName, type, layerType, layerID);
}

KFCurveNode* KFCurveNodeCreate(const char* name, const char* timeWarpName, const char* typeName,
                               int layerType, int layerID)
{
    return new (AllocNode()) KFCurveNode(name, timeWarpName, KDataTypeGet(typeName), layerType, layerID);
}

KFCurveNode* KFCurveNodeCreate(KFCurveNode* templateNode)
{
    return new (AllocNode()) KFCurveNode(templateNode);
}

KFCurveNode* FCurveNodeCreateFromDataType(KDataType* type, const char* name)
{
    // Translation is the default, so a null type or an unlisted type name ends up with it. The
    // names are compared with exact case.
    int layerType = KFCurveNode::eLayerTypeTranslation;
    const char* typeName = type ? type->GetName() : "";
    if (!typeName)
        typeName = "";
    if (!std::strcmp(typeName, "Rotation") || !std::strcmp(typeName, "Lcl Rotation") ||
        !std::strcmp(typeName, "Matrix Rotation"))
        layerType = KFCurveNode::eLayerTypeRotation;
    else if (!std::strcmp(typeName, "Scaling") || !std::strcmp(typeName, "Lcl Scaling") ||
             !std::strcmp(typeName, "Matrix Scaling") || !std::strcmp(typeName, "Scaling UV"))
        layerType = KFCurveNode::eLayerTypeScaling;

    KFCurveNode* node = KFCurveNodeCreate(name, type, layerType, 0);
    const int members = type ? type->GetMemberCount() : 0;
    // A type with a single member keeps its value on the node itself and gets no children. With
    // four members the children are named X, Y, Z and a single space.
    if (members > 1)
    {
        static const char* const kChildNames[3] = {"X", "Y", "Z"};
        for (int i = 0; i < members; ++i)
            node->Add(KFCurveNodeCreate(i < 3 ? kChildNames[i] : " ", nullptr, 0, 0));
    }
    return node;
}

KFCurveNode* KFCurveNode::FindOrCreate(const char* name, bool withCurve)
{
    // Find returns -1 for an unknown name and Get turns that into null, so the two can be chained.
    KFCurveNode* child = Get(Find(name));
    if (!child)
    {
        child = new (AllocNode()) KFCurveNode(name, name, nullptr, 0, 0);
        Add(child);
    }
    // An existing curve is kept, so repeated calls do not lose keys. There is no old curve to
    // destroy here, hence the false.
    if (withCurve && !child->mFCurve)
        child->FCurveSet(KFCurveCreate(), false);
    return child;
}

// ---- Destruction -------------------------------------------------------------------------------

void KFCurveNode::Destroy(int)
{
    // The destructor is called by hand because the memory comes from DezMalloc. The reference
    // count is not consulted: whoever calls this has decided that the node goes.
    this->~KFCurveNode();
    DezFree(this);
}

KFCurveNode::~KFCurveNode()
{
    // Listeners are told first, while the children, curve and names are still there to be read.
    // The record is then dropped, so nothing later in the teardown reaches a callback.
    CallbackAddEvent(KFCURVENODEEVENT_DESTROY);
    if (mCallback)
    {
        mCallback->~KFCurveNodeCallbackRecord();
        DezFree(mCallback);
        mCallback = nullptr;
    }
    Clear();
    if (mParent)
    {
        // Applies when the node is destroyed directly rather than through its parent, which would
        // otherwise keep a dangling child pointer. Removal shifts later children, so the parent's
        // name index goes too.
        const int index = mParent->Find(this);
        if (index >= 0)
        {
            mParent->mChildren.RemoveAt(index);
            mParent->DropNameIndex();
        }
        mParent = nullptr;
    }
    ReleaseNameInfo();
    ReleaseChildList();
}

void KFCurveNode::ReleaseNameInfo()
{
    if (NameInfo* old = mNameInfo)
    {
        // The member is cleared before the count drops, so the node does not point at a record
        // that may just have been freed.
        mNameInfo = nullptr;
        if (--old->mReferenceCount <= 0)
        {
            old->~NameInfo();
            DezFree(old);
        }
    }
}

void KFCurveNode::ReleaseChildList()
{
    // The index holds positions in the child list, so the two are emptied together.
    mChildren.Clear();
    DropNameIndex();
}

void KFCurveNode::Clear()
{
    // A container only lists its children and is not their parent, so clearing it unlinks them. An
    // ordinary node owns its children and destroys them.
    const bool container = GetContainerType() != 0;
    // Runs from the back so that removing an entry does not shift those still to be visited.
    for (int i = GetCount() - 1; i >= 0; --i)
    {
        if (container)
            Remove(i);
        else
            Delete(i);
    }
    ReleaseChildList();

    if (mFCurve)
    {
        mFCurve->Destroy();
        mFCurve = nullptr;
    }
    // The links are dropped whatever the count: a node keeps no pointer to a node
    // whose reference it has given back.
    if (KFCurveNode* layer = mLayer)
    {
        // The link is cleared before the layer can be destroyed, so nothing that runs during its
        // destruction finds it through this node.
        mLayer = nullptr;
        if (--layer->mReferenceCount <= 0)
            layer->Destroy();
    }
    // A node without a separate object layer points at itself, the same state the constructors set
    // up.
    mObjectLayer = this;
    if (KFCurveNode* warp = mTimeWarp)
    {
        mTimeWarp = nullptr;
        if (--warp->mReferenceCount <= 0)
            warp->Destroy();
    }
}

// ---- Children ----------------------------------------------------------------------------------

int KFCurveNode::GetCount() const
{
    return mChildren.GetCount();
}

KFCurveNode* KFCurveNode::Get(int index) const
{
    // Out of range gives null instead of failing, which lets callers pass on a -1 from a look-up.
    if (index < 0 || index >= mChildren.GetCount())
        return nullptr;
    return mChildren[index];
}

int KFCurveNode::Add(KFCurveNode* child)
{
    assert(child);
    // A container does not take over the child, so the child's existing parent link is left alone.
    if (!GetContainerType())
        child->SetParent(this);
    const int index = mChildren.Add(child);
    // Appending leaves earlier positions valid, so the index can be extended instead of thrown
    // away.
    if (index >= 0)
        IndexAppended(index);
    return index;
}

int KFCurveNode::SortedAdd(KFCurveNode* child)
{
    assert(child);
    const int count = GetCount();
    const char* name = child->GetName();
    int index = 0;
    // Stops at the first name that is not smaller, so a child goes in front of others with an
    // equal name. The result is in order only if the list was sorted before.
    while (index < count && CompareNoCase(mChildren[index]->GetName(), name) < 0)
        ++index;
    // Inserting moves all later children by one position, which would make the stored positions
    // wrong.
    DropNameIndex();
    return mChildren.InsertAt(index, child);
}

void KFCurveNode::Remove(int index)
{
    KFCurveNode* child = Get(index);
    if (!child)
        return;
    // The child stays alive after removal and the caller becomes responsible for it; Delete is the
    // variant that destroys it.
    if (!GetContainerType())
        child->SetParent(nullptr);
    mChildren.RemoveAt(index);
    DropNameIndex();
}

void KFCurveNode::Delete(int index)
{
    KFCurveNode* child = Get(index);
    if (!child)
        return;
    // Unlinking comes first, so an ordinary child no longer has a parent when its destructor runs
    // and does not search this list again.
    Remove(index);
    child->Destroy();
}

void KFCurveNode::Delete(KFCurveNode* child)
{
    if (!child)
        return;
    if (!GetContainerType())
        child->SetParent(nullptr);
    // The child may be missing from the list; it is destroyed all the same. Its parent link was
    // cleared above so that its destructor does not repeat the removal.
    const int index = Find(child);
    if (index >= 0)
    {
        mChildren.RemoveAt(index);
        DropNameIndex();
    }
    child->Destroy();
}

void KFCurveNode::SetParent(KFCurveNode* parent)
{
    mParent = parent;
}

KFCurveNode* KFCurveNode::GetParent() const
{
    return mParent;
}

// ---- Look-ups ----------------------------------------------------------------------------------

void KFCurveNode::DropNameIndex() const
{
    if (!mNameIndex)
        return;
    // The slots are a separate block and go before the record that points to them. Dropping the
    // index is cheap to call for: the next look-up on a large list rebuilds it.
    DezFree(mNameIndex->mSlots);
    mNameIndex->~NameIndex();
    DezFree(mNameIndex);
    mNameIndex = nullptr;
}

// Large child lists answer name look-ups through a hash of the first index of
// every name. Appending keeps the table; any other change of the list, or a
// change of any node's names, makes the next look-up rebuild it.
namespace
{

// Inserts child index under its name unless an earlier child holds the name.
void IndexInsert(int* slots, uint32_t mask, const DezArray<KFCurveNode*>& children, int index)
{
    const char* name = children[index]->GetName();
    uint32_t slot = uint32_t(HashNoCase(name)) & mask;
    // Steps from slot to slot until it finds an empty one or the same name. An earlier child with
    // that name keeps its entry, which matches the first hit of a linear search. The loop ends
    // because the table is at most half full.
    while (const int entry = slots[slot])
    {
        if (CompareNoCase(children[entry - 1]->GetName(), name) == 0)
            return;
        slot = (slot + 1) & mask;
    }
    slots[slot] = index + 1;
}

} // namespace

void KFCurveNode::IndexAppended(int index)
{
    if (!mNameIndex)
        return;
    // Keeps the table at most half full. With 64 slots the 32nd child still fits (32 * 2 = 64),
    // while the 33rd drops the table. A stale epoch also drops it, since its entries may sit under
    // old names.
    if (mNameIndex->mEpoch != sgNameEpoch || uint32_t(index + 1) * 2 > mNameIndex->mMask + 1)
    {
        DropNameIndex();
        return;
    }
    IndexInsert(mNameIndex->mSlots, mNameIndex->mMask, mChildren, index);
}

int KFCurveNode::FindByNameIndexed(const char* name) const
{
    const int count = GetCount();
    // The epoch is global, so a new name record on any node, even outside this list, forces a
    // rebuild here. That costs time but cannot give a wrong answer.
    if (mNameIndex && mNameIndex->mEpoch != sgNameEpoch)
        DropNameIndex();
    if (!mNameIndex)
    {
        // At most half full, with room to append as many children again.
        uint32_t capacity = 64;
        // Seventeen children need 68 slots, so 64 doubles to 128. Staying with powers of two is
        // what allows the mask.
        while (capacity < uint32_t(count) * 4)
            capacity *= 2;
        NameIndex* index = new (DezMalloc(sizeof(NameIndex))) NameIndex();
        // The slot allocation may throw. The record is then released and mNameIndex is still null,
        // so the node is left without a half-built index.
        try
        {
            index->mSlots = static_cast<int*>(DezMalloc(DezAllocSize(capacity, sizeof(int))));
        }
        catch (...)
        {
            index->~NameIndex();
            DezFree(index);
            throw;
        }
        std::memset(index->mSlots, 0, capacity * sizeof(int));
        index->mMask = capacity - 1;
        index->mEpoch = sgNameEpoch;
        // Inserted in list order, so the first child with a given name wins.
        for (int i = 0; i < count; ++i)
            IndexInsert(index->mSlots, index->mMask, mChildren, i);
        mNameIndex = index;
    }
    uint32_t slot = uint32_t(HashNoCase(name)) & mNameIndex->mMask;
    // An empty slot ends the search: insertion would have used it, so the name is not in the list.
    while (const int entry = mNameIndex->mSlots[slot])
    {
        if (CompareNoCase(mChildren[entry - 1]->GetName(), name) == 0)
            return entry - 1;
        slot = (slot + 1) & mNameIndex->mMask;
    }
    return -1;
}

int KFCurveNode::Find(const char* name) const
{
    const int count = GetCount();
    // Up to 16 children are compared one by one; from 17 on the index is used. Both ways ignore
    // case and return the lowest matching position.
    if (count > kNameIndexThreshold)
        return FindByNameIndexed(name);
    for (int i = 0; i < count; ++i)
        if (CompareNoCase(mChildren[i]->GetName(), name) == 0)
            return i;
    return -1;
}

int KFCurveNode::Find(KFCurveNode* node) const
{
    return mChildren.Find(node);
}

KFCurveNode* KFCurveNode::Find(KDataType* type) const
{
    const int count = GetCount();
    // A null type finds the first child that has no data type.
    for (int i = 0; i < count; ++i)
        if (mChildren[i]->GetDataType() == type)
            return mChildren[i];
    return nullptr;
}

bool KFCurveNode::IsChild(KFCurveNode* node, bool recursive) const
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (mChildren[i] == node)
            return true;
    // Direct children are all tested before any subtree is entered, so a close match is found
    // without recursion. The node itself does not count as its own child.
    if (recursive)
        for (int i = 0; i < count; ++i)
            if (mChildren[i]->IsChild(node, true))
                return true;
    return false;
}

KFCurveNode* KFCurveNode::FindRecursive(const char* name) const
{
    if (!name)
        return nullptr;
    // "T", "R" and "S" also match a child by its type name, so "R" finds a node of type "Lcl
    // Rotation" whatever it is called. The short forms need the capital letter, although ordinary
    // names ignore case.
    const char* localType = nullptr;
    if (!std::strcmp(name, "T"))
        localType = "Lcl Translation";
    else if (!std::strcmp(name, "R"))
        localType = "Lcl Rotation";
    else if (!std::strcmp(name, "S"))
        localType = "Lcl Scaling";

    const int count = GetCount();
    for (int i = 0; i < count; ++i)
    {
        KFCurveNode* child = mChildren[i];
        // Depth first: a child is tested, then its whole subtree, before the next sibling. A deep
        // match under the first child therefore wins over a direct match further on.
        if (CompareNoCase(child->GetName(), name) == 0 ||
            (localType && !std::strcmp(child->GetTypeName(), localType)))
            return child;
        if (KFCurveNode* found = child->FindRecursive(name))
            return found;
    }
    return nullptr;
}

KFCurveNode* KFCurveNode::FindRecursive(KDataType* type) const
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
    {
        KFCurveNode* child = mChildren[i];
        if (child->GetDataType() == type)
            return child;
        if (KFCurveNode* found = child->FindRecursive(type))
            return found;
    }
    return nullptr;
}

// ---- Names, template, data node ----------------------------------------------------------------

const char* KFCurveNode::GetName() const
{
    // Gives an empty string instead of null, which callers rely on when they compare names. The
    // text belongs to the shared record and lasts only as long as that does.
    return mNameInfo ? mNameInfo->mName.Buffer() : "";
}

const char* KFCurveNode::GetTimeWarpName() const
{
    return mNameInfo ? mNameInfo->mTimeWarpName.Buffer() : "";
}

void KFCurveNode::SetTimeWarpName(const char* name)
{
    // The record is shared, so the new name shows up on every node that uses it. The name epoch
    // stays as it is because the child index is built from mName only.
    if (mNameInfo)
        mNameInfo->mTimeWarpName = name ? name : "";
}

KDataType* KFCurveNode::GetDataType() const
{
    return mNameInfo ? mNameInfo->mDataType : nullptr;
}

const char* KFCurveNode::GetTypeName() const
{
    KDataType* type = GetDataType();
    const char* name = type ? type->GetName() : nullptr;
    // FindRecursive passes this straight to strcmp, so it must not be null.
    return name ? name : "";
}

void KFCurveNode::SetNameInfo(NameInfo* info)
{
    // Keeping the same record must not go through the release below, which could free it when this
    // node holds the last reference.
    if (info && info == mNameInfo)
        return;
    ReleaseNameInfo();
    mNameInfo = info;
    if (info)
        ++info->mReferenceCount;
    // Parents may have indexed this node under its old name. Raising the epoch makes each name
    // index outdated without having to find the parent or the containers that list the node.
    ++sgNameEpoch;
}

void KFCurveNode::TemplateSet(KFCurveNode* templateNode)
{
    assert(templateNode);
    if (templateNode != mTemplate)
    {
        SetNameInfo(templateNode->mNameInfo);
        mTemplate = templateNode;
    }
    // Children are paired by position, not by name, up to the shorter list: three children against
    // a template with five use its first three. This also runs when the template itself is
    // unchanged, so deeper levels are still brought in line.
    const int count = GetCount() < templateNode->GetCount() ? GetCount() : templateNode->GetCount();
    for (int i = 0; i < count; ++i)
        mChildren[i]->TemplateSet(templateNode->mChildren[i]);
}

void KFCurveNode::DataNodeSet(KFCurveNode* node, bool recursive)
{
    // A node that is its own data node is stored as null, since DataNodeGet follows the links
    // until null and would otherwise not end.
    mDataNode = node == this ? nullptr : node;
    if (recursive && node)
    {
        const int count = GetCount() < node->GetCount() ? GetCount() : node->GetCount();
        for (int i = 0; i < count; ++i)
            mChildren[i]->DataNodeSet(node->mChildren[i], true);
    }
}

KFCurveNode* KFCurveNode::DataNodeGet()
{
    KFCurveNode* node = this;
    // Follows the whole chain, so the result is the last node in it, or this node if no data node
    // is set.
    while (node->mDataNode)
        node = node->mDataNode;
    return node;
}

// ---- Own curve and time warp -------------------------------------------------------------------

KFCurve* KFCurveNode::FCurveSet(KFCurve* curve, bool destroyOld)
{
    // Setting the same curve again must not destroy it and raises no event. The null result means
    // there is nothing for the caller to take over.
    if (curve == mFCurve)
        return nullptr;
    KFCurve* previous = mFCurve;
    // Without destroyOld the old curve is returned and the caller owns it from then on. With it
    // the curve is gone, and null is returned so that no dead pointer gets out.
    if (destroyOld && previous)
    {
        previous->Destroy();
        previous = nullptr;
    }
    mFCurve = curve;
    // Raised after the new curve is in place, so listeners that read the node see the new state.
    CallbackAddEvent(KFCURVENODEEVENT_FCURVE);
    return previous;
}

void KFCurveNode::FCurveReplace(KFCurve* curve)
{
    FCurveSet(curve, true);
}

void KFCurveNode::TimeWarpSet(KFCurveNode* warp)
{
    if (warp == mTimeWarp)
        return;
    // Passing null just drops the current warp. The link is cleared before the count goes down, so
    // a warp destroyed here is no longer reachable from this node.
    if (KFCurveNode* old = mTimeWarp)
    {
        mTimeWarp = nullptr;
        if (--old->mReferenceCount <= 0)
            old->Destroy();
    }
    mTimeWarp = warp;
    if (warp)
        ++warp->mReferenceCount;
    CallbackAddEvent(KFCURVENODEEVENT_TIMEWARP);
}

// ---- Flags and lock ----------------------------------------------------------------------------

void KFCurveNode::SetVisibility(bool visible, bool recursive, bool withLayers, int childIndex)
{
    // The layers below get the same child index, so one call changes the matching child on every
    // layer in the chain.
    if (withLayers && mLayer)
        mLayer->SetVisibility(visible, recursive, true, childIndex);
    // An index of -1 addresses this node. Another index is passed on as -1 to that child, which
    // then treats the request as its own; an index out of range changes no flag.
    if (childIndex == -1)
    {
        SetFlag(mFlags, KFCURVENODE_FLAG_VISIBLE, visible);
        if (recursive)
        {
            const int count = GetCount();
            for (int i = 0; i < count; ++i)
                mChildren[i]->SetVisibility(visible, true, withLayers, -1);
        }
    }
    else if (KFCurveNode* child = Get(childIndex))
    {
        child->SetVisibility(visible, recursive, withLayers, -1);
    }
    CallbackAddEvent(KFCURVENODEEVENT_VISIBILITY);
}

void KFCurveNode::SetExpended(bool expanded)
{
    SetFlag(mFlags, KFCURVENODE_FLAG_EXPANDED, expanded);
}

void KFCurveNode::SetMultiLayer(bool multiLayer)
{
    SetFlag(mFlags, KFCURVENODE_FLAG_MULTI_LAYER, multiLayer);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        mChildren[i]->SetMultiLayer(multiLayer);
}

bool KFCurveNode::IsEditable() const
{
    return (mFlags & KFCURVENODE_FLAG_VISIBLE) && mFCurve;
}

void KFCurveNode::UserLockAdd()
{
    // Walks this node and its layers, and each one's children do the same for theirs.
    // UserLockRemove takes the same path, so the counts balance only if layers and children are
    // unchanged between the two calls.
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        ++node->mUserLock;
        const int count = node->GetCount();
        for (int i = 0; i < count; ++i)
            node->mChildren[i]->UserLockAdd();
    }
}

void KFCurveNode::UserLockRemove()
{
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        --node->mUserLock;
        const int count = node->GetCount();
        for (int i = 0; i < count; ++i)
            node->mChildren[i]->UserLockRemove();
    }
}

// ---- Callbacks ---------------------------------------------------------------------------------

void KFCurveNode::CallbackRegister(KFCurveNodeCallback function, void* object)
{
    // The record is made on first use, so nodes without listeners carry only a null pointer.
    if (!mCallback)
        mCallback = new (DezMalloc(sizeof(KFCurveNodeCallbackRecord))) KFCurveNodeCallbackRecord();
    // Function and object are stored at the same position in two arrays, which must grow and
    // shrink together. A pair registered twice is called twice.
    mCallback->mCallbackFunctions.Add(function);
    mCallback->mCallbackObjects.Add(object);
}

void KFCurveNode::CallbackUnregister(KFCurveNodeCallback function, void* object)
{
    if (!mCallback)
        return;
    DezArray<KFCurveNodeCallback>& functions = mCallback->mCallbackFunctions;
    DezArray<void*>& objects = mCallback->mCallbackObjects;
    // Takes out the latest matching pair only, so a pair registered twice has to be unregistered
    // twice. Both function and object must match.
    for (int i = functions.GetCount() - 1; i >= 0; --i)
    {
        if (functions[i] == function && objects[i] == object)
        {
            functions.RemoveAt(i);
            objects.RemoveAt(i);
            return;
        }
    }
    if (functions.GetCount() == 0)
    {
        mCallback->~KFCurveNodeCallbackRecord();
        DezFree(mCallback);
        mCallback = nullptr;
    }
}

bool KFCurveNode::CallbackEnable(bool enable)
{
    if (!mCallback || mCallback->mCallbackEnabled == enable)
        return true;
    // Events raised while disabled were merged into one record. Enabling delivers that record once
    // per callback, with the combined type bits and the count, however many events there were.
    if (enable && mCallback->mEvent.mEventCount > 0)
    {
        // Delivered in registration order; a callback may unregister itself.
        for (int i = 0; mCallback && i < mCallback->mCallbackFunctions.GetCount(); ++i)
            mCallback->mCallbackFunctions[i](this, &mCallback->mEvent, mCallback->mCallbackObjects[i]);
        CallbackClear();
    }
    if (mCallback)
        mCallback->mCallbackEnabled = enable;
    return true;
}

bool KFCurveNode::CallbackIsEnable() const
{
    // A node without a record counts as enabled.
    return !mCallback || mCallback->mCallbackEnabled;
}

void KFCurveNode::CallbackClear()
{
    if (!mCallback)
        return;
    mCallback->mEvent.mType = 0;
    mCallback->mEvent.mEventCount = 0;
    mCallback->mEvent.mData = nullptr;
}

void KFCurveNode::CallbackAddEvent(int bits)
{
    if (!mCallback)
        return;
    // Type bits are combined and the count goes up, so while callbacks are disabled several
    // changes build one event. A curve change and a time warp change leave both bits set and a
    // count of 2.
    mCallback->mEvent.mType |= bits;
    ++mCallback->mEvent.mEventCount;
    ++mUpdateId;
    if (!mCallback->mCallbackEnabled)
        return;
    // Latest registration first; the bound is re-read since a callback may unregister.
    for (int i = mCallback->mCallbackFunctions.GetCount() - 1; mCallback && i >= 0; --i)
    {
        // A callback may shorten the list. Positions that no longer exist are skipped, and the
        // loop condition also stops if the record itself has gone.
        if (i >= mCallback->mCallbackFunctions.GetCount())
            continue;
        mCallback->mCallbackFunctions[i](this, &mCallback->mEvent, mCallback->mCallbackObjects[i]);
    }
    // Resets the event after delivery so that the next one does not carry old bits or an old
    // count.
    CallbackClear();
}

// ---- Update counters ---------------------------------------------------------------------------

int KFCurveNode::GetUpdateId() const
{
    // Summed as unsigned because the counters may wrap, and signed overflow would be undefined.
    // The sum is meant to be compared for change, not read as an order.
    uint32_t sum = mFCurve ? uint32_t(mFCurve->GetUpdateId()) : 0u;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        sum += uint32_t(mChildren[i]->GetUpdateId());
    return int(sum);
}

int KFCurveNode::GetValuesUpdateId() const
{
    uint32_t sum = mFCurve ? uint32_t(mFCurve->GetValuesUpdateId()) : 0u;
    // Adds the layers below as well, which GetUpdateId leaves out. Children add their own layers
    // through the recursion.
    if (mLayer)
        sum += uint32_t(mLayer->GetValuesUpdateId());
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        sum += uint32_t(mChildren[i]->GetValuesUpdateId());
    return int(sum);
}

} // namespace diviva
