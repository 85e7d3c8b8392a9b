#include "diviva/objects/dezobject.h"

#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezobjectevents.h"
#include "diviva/objects/dezperipheral.h"
#include "diviva/objects/dezpropertypage.h"

namespace diviva
{

DezClassId DezObject::ClassId;

DezObject* DezObject::Create(DezManager* manager, const char* name)
{
    return CreateForClass(ClassId, manager, name);
}

DezObject* DezObject::Create(DezObject* container, const char* name)
{
    return CreateForClass(ClassId, container, name);
}

DezObject* DezObject::Allocate(DezManager& manager, const char* name, const DezObject* from)
{
    return AllocateObject<DezObject>(manager, name, from);
}

DezObject* DezObject::CreateForClass(const DezClassId& classId, DezManager* manager, const char* name)
{
    return manager ? manager->CreateNewObjectFromClassId(classId, name) : nullptr;
}

DezObject* DezObject::CreateForClass(const DezClassId& classId, DezObject* container, const char* name)
{
    if (!container || !container->mManager)
        return nullptr;
    return container->mManager->CreateNewObjectFromClassId(classId, name, container);
}

DezObject::DezObject(DezManager& manager, const char* name)
    : mName(name ? name : ""), mUserData(nullptr), mManager(&manager), mDefaultImplementation(nullptr),
      mUniqueID(sUniqueIDCounter++), mObjectFlags(0), mContentLockCount(0), mUserDataCount(0),
      mRegistrySlot(-1)
{
    SetObjectFlags(eSavable, true);
    SetObjectFlags(eContentLoaded, true);
    ContentIncrementLockCount();
}

DezObject::~DezObject()
{
    // A Destruct that never reached the base leaves the page alive: it must not
    // outlive the block it lives in.
    DezPropertyHandle root = mRootProperty.GetHandle();
    if (root.GetPage() == static_cast<void*>(mPageRoom))
        root.Destroy();
}

namespace
{

// What Destroy expects of the Destruct it runs: the base Destruct of `mObject` stops
// before the sources and reports here, and Destroy goes on from its own stack.
struct DestroyHandOver
{
    const DezObject* mObject = nullptr;
    bool mTaken = false;
    bool mConnections = false;
};

thread_local DestroyHandOver* tHandOver = nullptr;

// One object begun and not finished by Destroy, with the next source to look at.
struct DestroyFrame
{
    DezObject* mObject;
    int mNext;
    bool mConnections;
};

// The frames of one Destroy. Most objects take a handful of sources along: their
// frames stay in place, and only a deeper walk spills to the heap (a scene's
// teardown destroys each member this way, and a heap block per member showed in
// its profile).
class DestroyStack
{
public:
    bool empty() const { return mCount == 0; }
    DestroyFrame& back() { return mCount <= kInline ? mInline[mCount - 1] : mSpill.back(); }
    void push_back(const DestroyFrame& frame)
    {
        if (mCount < kInline)
            mInline[mCount] = frame;
        else
            mSpill.push_back(frame);
        ++mCount;
    }
    void pop_back()
    {
        if (mCount > kInline)
            mSpill.pop_back();
        --mCount;
    }

private:
    static constexpr int kInline = 8;
    DestroyFrame mInline[kInline];
    std::vector<DestroyFrame> mSpill;
    int mCount = 0;
};

} // namespace

void DezObject::Destroy(bool recursive)
{
    // The objects begun and not finished. A Destroy called from inside a Destruct
    // runs its own stack to the end.
    DestroyStack stack;
    DestroyHandOver handOver;
    DestroyHandOver* const outer = tHandOver;
    struct Restore
    {
        DestroyHandOver* mOuter;
        ~Restore() { tHandOver = mOuter; }
    } restore{outer};

    auto begin = [&](DezObject* object) {
        if (object->mManager)
            object->mManager->UnregisterObject(object);
        handOver = DestroyHandOver{object, false, false};
        tHandOver = &handOver;
        object->Destruct(recursive);
        tHandOver = outer;
        if (handOver.mTaken)
            stack.push_back({object, 0, handOver.mConnections});
        else
            object->Release(); // the base Destruct was not reached: only the memory is left
    };

    begin(this);
    while (!stack.empty())
    {
        DestroyFrame& top = stack.back();
        DezObject* object = top.mObject;
        if (top.mConnections && top.mNext < object->GetSrcObjectCount())
        {
            DezObject* source = object->GetSrcObject(top.mNext);
            // A source destroyed leaves the list, so the same index is looked at again.
            if (object->mManager && object->mManager->CanAutoDestroySrcObject(object, source, recursive))
                begin(source);
            else
                ++top.mNext;
            continue;
        }
        const bool connections = top.mConnections;
        stack.pop_back();
        object->FinishDestruct(connections);
        object->Release();
    }
}

void DezObject::Release()
{
    void* block = dynamic_cast<void*>(this);
    const size_t bytes = GetObjectBlockBytes();
    DezManager* manager = mManager;
    this->~DezObject();
    if (bytes != 0)
        FreeBlock(*manager, block, bytes);
    else
        DezFree(block);
}

void* DezObject::AllocateBlock(DezManager& manager, size_t bytes)
{
    return manager.GetObjectSlab().Allocate(bytes);
}

void DezObject::FreeBlock(DezManager& manager, void* block, size_t bytes)
{
    manager.GetObjectSlab().Free(block, bytes);
}

DezProperty DezObject::GetClassRootProperty() const
{
    DezPropertyPage** slot = GetClassId().GetRootClassDefaultPropertyPage();
    if (!slot || !*slot)
        return DezProperty();
    return DezProperty(DezPropertyHandle(*slot, 0));
}

void DezObject::SetClassRootProperty(const DezProperty& property)
{
    if (DezPropertyPage** slot = GetClassId().GetRootClassDefaultPropertyPage())
        *slot = property.IsValid() ? property.GetHandle().GetPage() : nullptr;
}

void DezObject::Construct(const DezObject* from)
{
    DezClassId classId = GetClassId();
    DezProperty classRoot = GetClassRootProperty();
    classId.ClassInstanceIncRef();
    bool forceSet = false;
    bool pushToClass = false;
    if (from && classId.Is(from->GetClassId()))
    {
        mRootProperty =
            DezProperty(DezPropertyHandle::CreateInRoom(mPageRoom, from->mRootProperty.GetHandle()));
        mObjectFlags = from->mObjectFlags;
    }
    else
    {
        if (!classRoot.IsValid() && classId.GetRootClassDefaultPropertyPage())
        {
            classRoot = DezProperty(DezPropertyHandle::Create(classId.GetName(), eDezUndefined));
            SetClassRootProperty(classRoot);
            forceSet = true;
            pushToClass = true;
        }
        // A class without record (never registered) gets a standalone page.
        mRootProperty =
            classRoot.IsValid()
                ? DezProperty(DezPropertyHandle::CreateInRoom(mPageRoom, classRoot.GetHandle()))
                : DezProperty(DezPropertyHandle::CreateInRoom(mPageRoom, classId.GetName(), eDezUndefined));
        if (!classRoot.IsValid())
            forceSet = true;
    }
    DezPropertyHandle root = mRootProperty.GetHandle();
    root.SetPageDataPtr(this);
    root.BeginCreateOrFindProperty();
    ConstructProperties(forceSet);
    root.EndCreateOrFindProperty();
    if (pushToClass)
        root.PushPropertiesToParentInstance();
}

void DezObject::ConstructProperties(bool /*forceSet*/) {}

void DezObject::Destruct(bool recursive)
{
    const bool connections = !GetWipeMode();
    if (tHandOver && tHandOver->mObject == this)
    {
        // Destroy takes the sources and the rest from here, without nesting.
        tHandOver->mObject = nullptr;
        tHandOver->mTaken = true;
        tHandOver->mConnections = connections;
        return;
    }
    if (connections)
    {
        for (int i = 0; i < GetSrcObjectCount();)
        {
            DezObject* src = GetSrcObject(i);
            if (mManager && mManager->CanAutoDestroySrcObject(this, src, recursive))
                src->Destroy(recursive);
            else
                ++i;
        }
    }
    FinishDestruct(connections);
}

void DezObject::DisconnectFromDstObjects(DezObject* const* objects, int count)
{
    // Grouped by destination, in the order the destinations are first met.
    std::unordered_map<DezObject*, size_t> slot;
    std::vector<std::pair<DezObject*, std::vector<DezObject*>>> groups;
    for (int i = 0; i < count; ++i)
    {
        DezObject* object = objects[i];
        for (int d = 0, n = object ? object->GetDstObjectCount() : 0; d < n; ++d)
        {
            DezObject* dst = object->GetDstObject(d);
            if (!dst)
                continue;
            const auto [it, added] = slot.emplace(dst, groups.size());
            if (added)
                groups.emplace_back(dst, std::vector<DezObject*>());
            groups[it->second].second.push_back(object);
        }
    }
    for (auto& [dst, members] : groups)
        dst->DisconnectSrcObjects(members.data(), static_cast<int>(members.size()));
}

void DezObject::FinishDestruct(bool connections)
{
    if (connections)
    {
        mRootProperty.DisconnectAllSrc();
        mRootProperty.DisconnectAllDst();
    }
    DezFree(mUserData);
    mUserData = nullptr;
    mUserDataCount = 0;

    DezPropertyHandle root = mRootProperty.GetHandle();
    const bool ownPage = root.Valid();
    // Wipe mode spares the sources and the notifications, but the page still takes
    // its connections apart: objects that outlive this one must not keep entries
    // pointing into a freed page.
    const bool wipe = GetWipeMode();
    SetWipeMode(false);
    root.Destroy();
    SetWipeMode(wipe);
    mRootProperty = DezProperty();

    DezClassId classId = GetClassId();
    if (ownPage && classId.ClassInstanceDecRef() == 0)
    {
        DezProperty classRoot = GetClassRootProperty();
        if (classRoot.IsValid())
        {
            DezPropertyHandle handle = classRoot.GetHandle();
            handle.Destroy();
        }
        SetClassRootProperty(DezProperty());
    }
}

void DezObject::SetRuntimeClassId(const DezClassId& classId)
{
    if (classId.IsValid() && classId != GetClassId() && classId != mRuntimeClassId)
        DezClassId(classId).NoteRuntimeInstance();
    mRuntimeClassId = classId;
}

DezClassId DezObject::GetRuntimeClassId() const
{
    return mRuntimeClassId.IsValid() ? mRuntimeClassId : GetClassId();
}

const char* DezObject::GetTypeName() const
{
    return GetRuntimeClassId().GetDezFileSubTypeName();
}

void DezObject::SetObjectFlags(uint32_t flags, bool value)
{
    if (value)
        mObjectFlags |= flags;
    else
        mObjectFlags &= ~flags;
}

DezString DezObject::GetNameSpacePrefix() const
{
    return DezString(GetRuntimeClassId().GetObjectTypePrefix());
}

DezString DezObject::GetNameWithNameSpacePrefix() const
{
    DezString result = GetNameSpacePrefix();
    result += GetName();
    return result;
}

void DezObject::SetUserDataPtr(const uint64_t& id, void* data)
{
    for (int i = 0; i < mUserDataCount; ++i)
    {
        if (mUserData[i].mId == id)
        {
            mUserData[i].mData = data;
            return;
        }
    }
    if (mUserDataCount == INT_MAX)
        return;
    auto* grown = static_cast<UserDataPair*>(
        DezRealloc(mUserData, DezAllocSize(size_t(mUserDataCount) + 1, sizeof(UserDataPair))));
    mUserData = grown;
    mUserData[mUserDataCount++] = UserDataPair{id, data};
}

void* DezObject::GetUserDataPtr(const uint64_t& id) const
{
    for (int i = 0; i < mUserDataCount; ++i)
        if (mUserData[i].mId == id)
            return mUserData[i].mData;
    return nullptr;
}

int DezObject::GetFlatPropertyCount() const
{
    int count = 0;
    for (DezProperty p = mRootProperty.GetFirstDescendent(); p.IsValid();
         p = mRootProperty.GetNextDescendent(p))
        ++count;
    return count;
}

namespace
{

// The direct children of every property under a source parent, in sibling order,
// gathered in one walk over its descendants (asking each property for its first
// child scans the rest of the page, which made copying quadratic).
using ChildLists = std::unordered_map<int, std::vector<DezProperty>>;

ChildLists GatherChildren(const DezProperty& srcParent)
{
    ChildLists children;
    for (DezProperty p = srcParent.GetFirstDescendent(); p.IsValid(); p = srcParent.GetNextDescendent(p))
        children[p.GetParent().GetHandle().GetId()].push_back(p);
    return children;
}

// Depth first, children in sibling order: a reference-typed child is skipped with its
// subtree; every other child is found or created under the destination parent, gets
// the source value, then its own children are copied into it.
void CopyChildren(const DezProperty& dstParent, int srcParentId, const ChildLists& children)
{
    auto list = children.find(srcParentId);
    if (list == children.end())
        return;
    for (const DezProperty& child : list->second)
    {
        if (child.GetPropertyDataType().GetType() == eDezReference || child.GetType() == eDezReference)
            continue;
        DezProperty target = DezProperty::CreateFrom(dstParent, child, true);
        if (!target.IsValid())
            continue;
        target.CopyValue(child);
        CopyChildren(target, child.GetHandle().GetId(), children);
    }
}

void CopyProperties(const DezProperty& dstParent, const DezProperty& srcParent)
{
    if (!srcParent.IsValid())
        return;
    CopyChildren(dstParent, srcParent.GetHandle().GetId(), GatherChildren(srcParent));
}

} // namespace

void DezObject::CopyPropertiesFrom(const DezObject& other)
{
    CopyProperties(mRootProperty, other.mRootProperty);
}

void DezObject::ResetProperties()
{
    CopyProperties(mRootProperty, GetClassRootProperty());
}

bool DezObject::Copyable(const DezObject& other) const
{
    return &other != this && GetClassId() == other.GetClassId();
}

DezObject& DezObject::Copy(const DezObject& other)
{
    if (Copyable(other))
    {
        mName = other.mName;
        CopyPropertiesFrom(other);
    }
    return *this;
}

DezObject* DezObject::Clone(ECloneType cloneType, DezObject* container, void* /*set*/) const
{
    if (!mManager || (cloneType != eDeepClone && cloneType != eReferenceClone))
        return nullptr;
    DezObject* made = mManager->CreateNewObjectFromClassId(GetClassId(), GetName(), container,
                                                           cloneType == eReferenceClone ? this : nullptr);
    if (made)
        made->Copy(*this);
    return made;
}

bool DezObject::operator==(const DezObject& other) const
{
    if (GetClassId() != other.GetClassId() || GetFlatPropertyCount() != other.GetFlatPropertyCount())
        return false;
    DezProperty mine = mRootProperty.GetFirstDescendent();
    DezProperty theirs = other.mRootProperty.GetFirstDescendent();
    for (; mine.IsValid(); mine = mRootProperty.GetNextDescendent(mine),
                           theirs = theirs.IsValid() ? other.mRootProperty.GetNextDescendent(theirs) : theirs)
    {
        if (mine.GetType() == eDezReference)
            continue;
        if (theirs.IsValid() && std::strcmp(theirs.GetNameAsCStr(), mine.GetNameAsCStr()) == 0)
        {
            if (!mine.CompareValue(theirs))
                return false;
            continue;
        }
        DezProperty found(other.mRootProperty.GetHandle().Find(mine.GetNameAsCStr(),
                                                               mine.GetPropertyDataType().GetHandle(), true));
        if (!found.IsValid() || !mine.CompareValue(found))
            return false;
    }
    return true;
}

DezPeripheral* DezObject::GetPeripheral()
{
    DezObject* document = GetDocument();
    return document && document != this ? document->GetPeripheral() : nullptr;
}

int DezObject::ContentLoad()
{
    DezPeripheral* peripheral = GetPeripheral();
    if (!peripheral)
        return 0;
    int result = 2;
    if (!ContentIsLoaded())
    {
        if (!peripheral->LoadContentOf(this))
            return 0;
        result = 1;
    }
    SetObjectFlags(eContentLoaded, true);
    ContentIncrementLockCount();
    return result;
}

int DezObject::ContentUnload()
{
    DezPeripheral* peripheral = GetPeripheral();
    if (!peripheral)
        return 0;
    if (!ContentIsLoaded())
        return 2;
    ContentDecrementLockCount();
    if (ContentIsLocked())
        return 0;
    if (!peripheral->UnloadContentOf(this))
        return 0;
    ContentClear();
    SetObjectFlags(eContentLoaded, false);
    return 1;
}

bool DezObject::SetUrl(const char* url)
{
    DezProperty property(mRootProperty.GetHandle().Find("Url", true));
    if (!property.IsValid())
        return false;
    DezString value(url ? url : "");
    property.Set(&value, eDezString, true);
    return true;
}

DezString DezObject::GetUrl() const
{
    DezProperty property(mRootProperty.GetHandle().Find("Url", true));
    if (!property.IsValid())
        return DezString();
    return property.Get<DezString>();
}

const char* DezObject::Localize(const char* id, const char* defaultText) const
{
    if (mManager)
        return mManager->Localize(id, defaultText);
    return defaultText ? defaultText : id;
}

void DezObject::WipeAllConnections()
{
    DezPropertyHandle root = mRootProperty.GetHandle();
    if (root.Valid())
        root.WipeAllConnections();
}

DezObject* DezObject::GetReferenceTo() const
{
    if (!IsAReferenceTo())
        return nullptr;
    DezPropertyOwner* owner = mRootProperty.GetHandle().GetReferenceTo();
    return owner ? owner->GetPropertyOwnerObject() : nullptr;
}

DezObject* DezObject::GetReferencedBy(int index) const
{
    DezPropertyOwner* owner = mRootProperty.GetHandle().GetReferencedBy(index);
    return owner ? owner->GetPropertyOwnerObject() : nullptr;
}

namespace
{
// Destination lists this short are walked; longer ones are read through the class's
// filtered view, which is kept up to date on every change.
constexpr int kRootWalkLimit = 8;
} // namespace

// A member of the property handle defined here, with the object layer: it tests the
// run-time class of the objects that own the destinations.
DezPropertyOwner* DezPropertyHandle::GetFirstDstRootOfClass(const DezClassId& classId) const
{
    // Only a class below DezObject passes objects (the object queries' rule).
    if (!mPage || !classId.Is(DezObject::ClassId))
        return nullptr;
    // An object's connections are made on its root: its holder needs no entry search.
    const DezPropertyEntry* entry = mId == 0 ? nullptr : mPage->GetLocalEntry(mId);
    DezPropertyConnect* self = mId == 0 ? mPage->GetLocalRootConnect() : entry ? entry->mConnect : nullptr;
    if (!self)
        return nullptr;
    // The walk the filtered read makes without a view, with the class criteria's test
    // written out: a root property of an object whose run-time class is the class or
    // below it.
    const DezConnectionPoint& point = self->mConnectionPoint;
    if (point.GetSubConnectCount() > 0 || point.GetDstCount() > kRootWalkLimit)
    {
        const DezCriteria criteria = DezCriteria::ObjectType(classId);
        return GetDstPageDataPtr(criteria.GetQuery()->GetFilter(), 0);
    }
    for (int i = 0, n = point.GetDstCount(); i < n; ++i)
    {
        const DezConnectionPoint* dst = point.GetDst(i);
        const auto* holder = dst ? static_cast<const DezPropertyConnect*>(dst->GetData()) : nullptr;
        if (!holder || !holder->mPage || holder->mId != 0 || !holder->mOwner)
            continue;
        const DezObject* object = holder->mOwner->GetPropertyOwnerObject();
        if (object && object->IsRuntime(classId))
            return holder->mOwner;
    }
    return nullptr;
}

namespace
{

// The first destination of the object that is of the class; null when the class is not registered.
DezObject* FirstDst(const DezObject& object, const DezClassId& classId)
{
    DezPropertyOwner* owner = object.mRootProperty.GetHandle().GetFirstDstRootOfClass(classId);
    return owner ? owner->GetPropertyOwnerObject() : nullptr;
}

// False when every source of the object's root is an object's root that has a document
// already, found by a walk of a short list; true when one may lack it, or the list is
// not walked. Most objects joining a document have one such source (a node its
// attribute): the walk spares the loop's filtered queries, which each build a criteria.
bool MayHaveSourceWithoutDocument(const DezObject& object)
{
    const DezPropertyHandle& root = object.mRootProperty.GetHandle();
    const DezPropertyPage* page = root.GetPage();
    if (!page || root.GetId() != 0)
        return true;
    const DezPropertyConnect* self = page->GetLocalRootConnect();
    if (!self)
        return false;
    const DezConnectionPoint& point = self->mConnectionPoint;
    if (point.GetSubConnectCount() > 0 || point.GetSrcCount() > kRootWalkLimit)
        return true;
    for (int i = 0, n = point.GetSrcCount(); i < n; ++i)
    {
        const DezConnectionPoint* src = point.GetSrc(i);
        const auto* holder = src ? static_cast<const DezPropertyConnect*>(src->GetData()) : nullptr;
        if (!holder || !holder->mPage || holder->mId != 0 || !holder->mOwner)
            return true;
        const DezObject* source = holder->mOwner->GetPropertyOwnerObject();
        if (!source || !source->GetDocument())
            return true;
    }
    return false;
}

// The object whose root is the object's first destination, or null.
DezObject* FirstDstRootObject(const DezObject& object)
{
    const DezPropertyHandle& root = object.mRootProperty.GetHandle();
    const DezPropertyPage* page = root.GetPage();
    const DezPropertyConnect* self = page && root.GetId() == 0 ? page->GetLocalRootConnect() : nullptr;
    const DezConnectionPoint* first = self ? self->mConnectionPoint.GetDst(0) : nullptr;
    const auto* holder = first ? static_cast<const DezPropertyConnect*>(first->GetData()) : nullptr;
    return holder && holder->mPage && holder->mId == 0 && holder->mOwner
               ? holder->mOwner->GetPropertyOwnerObject()
               : nullptr;
}

// What ConnectNotify does once the object's root was connected to `dst`: an object
// connected to a document's root, or to the root of an object in a document, joins it.
// Kept apart so that the other events, the most, leave ConnectNotify at its first test.
[[gnu::noinline]] void JoinDocumentOfDestination(DezObject& object, const DezProperty& dst)
{
    const DezPropertyHandle& handle = dst.GetHandle();
    if (!handle.GetPage() || handle.GetId() != 0)
        return;
    DezPropertyOwner* owner = handle.GetPage()->GetPageDataPtr();
    DezObject* dstObject = owner ? owner->GetPropertyOwnerObject() : nullptr;
    if (!dstObject)
        return;
    if (DezCoreClassIds::Document.IsValid() && dstObject->GetClassId().Is(DezCoreClassIds::Document))
        object.SetDocument(dstObject);
    else if (DezObject* document = dstObject->GetDocument())
        object.SetDocument(document);
}

} // namespace

DezObject* DezObject::GetDocument() const
{
    // An object's first destination is most often its document (connected when the
    // object was made): a document there is the walk's answer, found without its set-up.
    const DezClassId& document = DezCoreClassIds::Document;
    DezObject* first = FirstDstRootObject(*this);
    if (first && first->IsRuntime(document) && document.Is(DezObject::ClassId))
        return first;
    return FirstDst(*this, document);
}

DezObject* DezObject::GetRootDocument() const
{
    DezObject* document = GetDocument();
    if (!document)
        return GetClassId().Is(DezCoreClassIds::Document) && DezCoreClassIds::Document.IsValid()
                   ? const_cast<DezObject*>(this)
                   : nullptr;
    // Documents nest without cycles in a sound scene; the bound stops a cycle all the same.
    for (int guard = 0; guard < 1 << 20; ++guard)
    {
        DezObject* outer = document->GetDocument();
        if (!outer || outer == document)
            break;
        document = outer;
    }
    return document;
}

DezObject* DezObject::GetParentLibrary() const
{
    return FirstDst(*this, DezCoreClassIds::Library);
}

void DezObject::SetDocument(DezObject* document)
{
    DezObject* current = GetDocument();
    if (!document)
    {
        if (current)
            DisconnectDstObject(current);
        return;
    }
    if (current && current != document)
        return;
    // The document GetDocument found is a connected destination.
    if (current != document && !IsConnectedDstObject(document))
        ConnectDstObject(document);
    // Without a source lacking a document there is nothing to visit (most objects
    // joining a document have no source, or sources that joined before them).
    const int count =
        MayHaveSourceWithoutDocument(*this) && mRootProperty.GetSrcCount() > 0 ? GetSrcObjectCount() : 0;
    for (int i = 0; i < count; ++i)
    {
        DezObject* src = GetSrcObject(i);
        if (src && !src->GetDocument())
            src->SetDocument(document);
    }
    // Only a property with connections of its own has sources: the others (most of
    // an object's properties) are not visited.
    const DezPropertyHandle& root = mRootProperty.GetHandle();
    for (DezPropertyHandle h = root.GetNextConnectedDescendent(root); h.Valid(); h = root.GetNextConnectedDescendent(h))
    {
        const DezProperty p(h);
        const int n = p.GetSrcObjectCount();
        for (int i = 0; i < n; ++i)
        {
            DezObject* src = p.GetSrcObject(i);
            if (src && !src->GetDocument())
                src->SetDocument(document);
        }
    }
}

bool DezObject::ConnectNotify(const DezConnectEvent& event)
{
    // Only a made connection matters; the requests and the notices before it come first
    // and are let through at the first test.
    if (event.mType != DezConnectEvent::eConnected || event.mDirection != DezConnectEvent::eOnDestination ||
        !event.mSrc || !event.mDst || *event.mSrc != mRootProperty)
        return true;
    JoinDocumentOfDestination(*this, *event.mDst);
    return true;
}

bool DezObject::AddImplementation(DezObject* implementation)
{
    return ConnectDstObject(implementation);
}

bool DezObject::RemoveImplementation(DezObject* implementation)
{
    if (implementation && implementation == mDefaultImplementation)
        mDefaultImplementation = nullptr;
    return DisconnectDstObject(implementation);
}

bool DezObject::SetDefaultImplementation(DezObject* implementation)
{
    if (!implementation || !IsConnectedDstObject(implementation))
        return false;
    mDefaultImplementation = implementation;
    return true;
}

bool DezObject::PropertyNotify(EPropertyNotifyType type, DezProperty& property)
{
    if (type == eSet && !IsEmpty())
        Emit(DezObjectPropertyChanged(property));
    return true;
}

void DezObject::EmitMessage(DezMessage* message) const
{
    if (!message)
        return;
    if (!mManager)
    {
        message->Destroy();
        return;
    }
    mManager->GetMessageEmitter().LogMessage(message);
}

} // namespace diviva
