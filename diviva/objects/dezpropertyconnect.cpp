// The connection operations of DezProperty: the notification protocol around the
// raw handle connections, filtered counts and look-ups, the object forms, reference
// properties and the destruction of a connected property.
#include <cstring>
#include <vector>

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertypage.h"

namespace diviva
{

namespace
{

// A criteria without a query gives null, and the handle calls take a null filter as "pass
// everything". The filter belongs to the criteria's query, so callers keep the criteria alive
// until the filtered call returns.
DezConnectionPointFilter* FilterOf(const DezCriteria& criteria)
{
    DezQuery* query = criteria.GetQuery();
    return query ? query->GetFilter() : nullptr;
}

// Default user reference when the type names no side or no link kind.
DezConnection::EType CompleteType(DezConnection::EType type)
{
    // A type of 0 comes back as eUser | eReference. A type that already carries a side bit and a
    // link bit comes back unchanged, so running a completed type through again has no effect.
    uint32_t t = type;
    if (!(t & DezConnection::eSystemOrUser))
        t |= DezConnection::eUser;
    if (!(t & DezConnection::eLinkType))
        t |= DezConnection::eReference;
    return static_cast<DezConnection::EType>(t);
}

DezCriteria AnyObject()
{
    return DezCriteria::ObjectType(DezObject::ClassId);
}

// Whether every property the query passes is the root of an object whose class
// descends from DezObject: a class criteria (either kind) of such a class.
bool PassesObjectsOnly(const DezQuery& query)
{
    // The kind is compared before each static_cast because the cast checks nothing itself. Another
    // kind of query leaves classId null and gives false, which costs AnyObject a redundant test
    // but does not change what passes.
    const uint32_t kind = query.GetUniqueId();
    const DezClassId* classId = nullptr;
    if (kind == DezQueryClassId::sUniqueId)
        classId = &static_cast<const DezQueryClassId&>(query).GetClassId();
    else if (kind == DezQueryIsA::sUniqueId)
        classId = &static_cast<const DezQueryIsA&>(query).GetClassId();
    return classId && classId->Is(DezObject::ClassId);
}

// Narrows a caller's criteria to objects, so that the object forms below can turn each match into
// an owner object. A criteria without a query asks for nothing more and becomes the plain object
// criteria.
DezCriteria AnyObject(const DezCriteria& criteria)
{
    const DezQuery* query = criteria.GetQuery();
    if (!query)
        return AnyObject();
    // The and with "any object" would ask each connection the same question twice.
    if (PassesObjectsOnly(*query))
        return criteria;
    // This && builds a combined criteria, not a bool.
    return AnyObject() && criteria;
}

// OwnerObject of a connected property, from the owner its holder gives (a connected
// property always has a page and an id).
DezObject* OwnerObject(DezPropertyOwner* owner)
{
    return owner ? owner->GetPropertyOwnerObject() : nullptr;
}

// An invalid property gives null. The test must come first because the page pointer is
// dereferenced right after it.
DezObject* OwnerObject(const DezProperty& property)
{
    // GetDezObject read from the page at hand: every connection change asks it twice.
    return property.IsValid() ? OwnerObject(property.GetHandle().GetPage()->GetPageDataPtr()) : nullptr;
}

// Runs one connection change between `src` and `dst` with the request, before and
// after events sent to the source owner, then the destination owner.
template <class Change>
bool Notified(int requestType, int direction, const DezProperty& src, const DezProperty& dst, Change change)
{
    // Both owners are looked up before the first event. If either end has no owning object, the
    // change is refused without anybody being notified, which is why Destroy tests the owners
    // itself before it counts a false result as a refusal.
    DezObject* srcOwner = OwnerObject(src);
    DezObject* dstOwner = OwnerObject(dst);
    if (!srcOwner || !dstOwner)
        return false;
    // The event points to these local copies, so a listener may use the two properties during
    // ConnectNotify but must not keep the pointers.
    DezProperty s(src);
    DezProperty d(dst);
    DezConnectEvent event{requestType, direction, &s, &d};
    // The source owner is asked first. If it refuses, the destination owner is not asked, and
    // after a refusal by either one no further event is sent.
    if (!srcOwner->ConnectNotify(event) || !dstOwner->ConnectNotify(event))
        return false;
    // Adding 1 and 2 to the request type requires DezConnectEvent to list each request directly
    // followed by its before event and its after event. Inserting a value between them would send
    // the wrong events.
    event.mType = requestType + 1;
    srcOwner->ConnectNotify(event);
    dstOwner->ConnectNotify(event);
    // The after events are sent whatever the change returned, so the outcome reaches the caller
    // through the return value and not through the event type.
    const bool result = change();
    event.mType = requestType + 2;
    srcOwner->ConnectNotify(event);
    dstOwner->ConnectNotify(event);
    return result;
}

} // namespace

bool DezProperty::ConnectSrc(const DezProperty& source, DezConnection::EType type)
{
    type = CompleteType(type);
    // The handle is copied before the events, so the change works on the property named at the
    // call even if a listener assigns another one to this object meanwhile.
    DezPropertyHandle self = mPropertyHandle;
    return Notified(DezConnectEvent::eConnectRequest, DezConnectEvent::eOnDestination, source, *this,
                    [&] { return self.ConnectSrc(source.mPropertyHandle, type); });
}

// Mirror of ConnectSrc with this property as the source. The source owner still hears each event
// first, and eOnSource tells listeners which end the call was made on.
bool DezProperty::ConnectDst(const DezProperty& destination, DezConnection::EType type)
{
    type = CompleteType(type);
    DezPropertyHandle self = mPropertyHandle;
    return Notified(DezConnectEvent::eConnectRequest, DezConnectEvent::eOnSource, *this, destination,
                    [&] { return self.ConnectDst(destination.mPropertyHandle, type); });
}

// Gives false when an end has no owning object, when either owner refuses, or when the raw
// disconnect fails. The three cases cannot be told apart from the result.
bool DezProperty::DisconnectSrc(const DezProperty& source)
{
    DezPropertyHandle self = mPropertyHandle;
    return Notified(DezConnectEvent::eDisconnectRequest, DezConnectEvent::eOnDestination, source, *this,
                    [&] { return self.DisconnectSrc(source.mPropertyHandle); });
}

bool DezProperty::DisconnectDst(const DezProperty& destination)
{
    DezPropertyHandle self = mPropertyHandle;
    return Notified(DezConnectEvent::eDisconnectRequest, DezConnectEvent::eOnSource, *this, destination,
                    [&] { return self.DisconnectDst(destination.mPropertyHandle); });
}

// Queries go straight to the handle. They send no events and create no connection holder on either
// property.
bool DezProperty::IsConnectedSrc(const DezProperty& source) const
{
    return mPropertyHandle.IsConnectedSrc(source.mPropertyHandle);
}

bool DezProperty::IsConnectedDst(const DezProperty& destination) const
{
    return mPropertyHandle.IsConnectedDst(destination.mPropertyHandle);
}

int DezProperty::GetSrcCount() const
{
    return mPropertyHandle.GetSrcCount(nullptr);
}

// The index taken by GetSrc with a criteria counts within the list this call counts, so a loop
// must use the same criteria for both.
int DezProperty::GetSrcCount(const DezCriteria& criteria) const
{
    return mPropertyHandle.GetSrcCount(FilterOf(criteria));
}

int DezProperty::GetDstCount() const
{
    return mPropertyHandle.GetDstCount(nullptr);
}

int DezProperty::GetDstCount(const DezCriteria& criteria) const
{
    return mPropertyHandle.GetDstCount(FilterOf(criteria));
}

DezProperty DezProperty::GetSrc(int index) const
{
    return mPropertyHandle.GetSrc(nullptr, index);
}

DezProperty DezProperty::GetSrc(const DezCriteria& criteria, int index) const
{
    return mPropertyHandle.GetSrc(FilterOf(criteria), index);
}

DezProperty DezProperty::GetDst(int index) const
{
    return mPropertyHandle.GetDst(nullptr, index);
}

DezProperty DezProperty::GetDst(const DezCriteria& criteria, int index) const
{
    return mPropertyHandle.GetDst(FilterOf(criteria), index);
}

// A refused source stays connected and makes the result false, but the loop goes on. With sources
// 0, 1 and 2 where 1 refuses, 2 and 0 are disconnected and the call returns false. An empty list
// returns true.
bool DezProperty::DisconnectAllSrc()
{
    bool all = true;
    // Going from the last index down keeps the lower indices in place as entries vanish. The
    // disconnect stands before "&& all" so that it still runs after an earlier refusal.
    for (int i = GetSrcCount() - 1; i >= 0; --i)
        all = DisconnectSrc(GetSrc(i)) && all;
    return all;
}

bool DezProperty::DisconnectAllSrc(const DezCriteria& criteria)
{
    bool all = true;
    // The index i counts within the filtered list. That list shrinks with each disconnect as well,
    // hence the same downward order.
    for (int i = GetSrcCount(criteria) - 1; i >= 0; --i)
        all = DisconnectSrc(GetSrc(criteria, i)) && all;
    return all;
}

bool DezProperty::DisconnectAllDst()
{
    bool all = true;
    // Same order and same handling of refusals as on the source side.
    for (int i = GetDstCount() - 1; i >= 0; --i)
        all = DisconnectDst(GetDst(i)) && all;
    return all;
}

bool DezProperty::DisconnectAllDst(const DezCriteria& criteria)
{
    bool all = true;
    for (int i = GetDstCount(criteria) - 1; i >= 0; --i)
        all = DisconnectDst(GetDst(criteria, i)) && all;
    return all;
}

// Compares names exactly, case included, among the sources the criteria passes. A null name or no
// match gives a default-constructed property.
DezProperty DezProperty::FindSrc(const DezCriteria& criteria, const char* name, int startIndex) const
{
    if (!name)
        return DezProperty();
    const int count = GetSrcCount(criteria);
    // startIndex counts within the filtered list, not within all sources. A negative start is
    // taken as 0, and a start at or past the count finds nothing.
    for (int i = startIndex < 0 ? 0 : startIndex; i < count; ++i)
    {
        DezProperty p = GetSrc(criteria, i);
        if (std::strcmp(p.GetNameAsCStr(), name) == 0)
            return p;
    }
    return DezProperty();
}

// Destination counterpart of FindSrc, with the same rules for null names and start indices.
DezProperty DezProperty::FindDst(const DezCriteria& criteria, const char* name, int startIndex) const
{
    if (!name)
        return DezProperty();
    const int count = GetDstCount(criteria);
    for (int i = startIndex < 0 ? 0 : startIndex; i < count; ++i)
    {
        DezProperty p = GetDst(criteria, i);
        if (std::strcmp(p.GetNameAsCStr(), name) == 0)
            return p;
    }
    return DezProperty();
}

// The property forms fix the criteria to IsProperty, so their indices skip sources of other kinds
// and do not match the indices of plain GetSrc.
int DezProperty::GetSrcPropertyCount() const
{
    return GetSrcCount(DezCriteria::IsProperty());
}

DezProperty DezProperty::GetSrcProperty(int index) const
{
    return GetSrc(DezCriteria::IsProperty(), index);
}

DezProperty DezProperty::FindSrcProperty(const char* name, int startIndex) const
{
    return FindSrc(DezCriteria::IsProperty(), name, startIndex);
}

int DezProperty::GetDstPropertyCount() const
{
    return GetDstCount(DezCriteria::IsProperty());
}

DezProperty DezProperty::GetDstProperty(int index) const
{
    return GetDst(DezCriteria::IsProperty(), index);
}

DezProperty DezProperty::FindDstProperty(const char* name, int startIndex) const
{
    return FindDst(DezCriteria::IsProperty(), name, startIndex);
}

// An object is connected through its root property. A null object gives false before any event is
// sent.
bool DezProperty::ConnectSrcObject(DezObject* object, DezConnection::EType type)
{
    return object && ConnectSrc(object->mRootProperty, type);
}

bool DezProperty::ConnectDstObject(DezObject* object, DezConnection::EType type)
{
    return object && ConnectDst(object->mRootProperty, type);
}

bool DezProperty::IsConnectedSrcObject(const DezObject* object) const
{
    return object && IsConnectedSrc(object->mRootProperty);
}

bool DezProperty::IsConnectedDstObject(const DezObject* object) const
{
    return object && IsConnectedDst(object->mRootProperty);
}

bool DezProperty::DisconnectSrcObject(DezObject* object)
{
    return object && DisconnectSrc(object->mRootProperty);
}

bool DezProperty::DisconnectDstObject(DezObject* object)
{
    return object && DisconnectDst(object->mRootProperty);
}

// Disconnects many source objects with one change of the connection list. The return value is the
// count from the raw call, so refused or skipped objects are not in it. An object listed twice is
// asked and told twice.
int DezProperty::DisconnectSrcObjects(DezObject* const* objects, int count)
{
    DezObject* dstOwner = OwnerObject(*this);
    if (!dstOwner || count <= 0)
        return 0;
    // The events of DisconnectSrc for each object: the requests first (a refused one
    // stays connected), then the change of all at once, then the outcome.
    std::vector<DezObject*> accepted;
    std::vector<DezPropertyHandle> handles;
    accepted.reserve(size_t(count));
    handles.reserve(size_t(count));
    // Sends one event to the object and then to the destination owner. The first answer is stored
    // before the second call so that the destination owner is told even when the object answers
    // false.
    auto tell = [&](DezObject* object, int type) {
        DezProperty s(object->mRootProperty);
        DezProperty d(*this);
        DezConnectEvent event{type, DezConnectEvent::eOnDestination, &s, &d};
        const bool srcAgrees = object->ConnectNotify(event);
        return dstOwner->ConnectNotify(event) && srcAgrees;
    };
    for (int i = 0; i < count; ++i)
    {
        DezObject* object = objects[i];
        // Null objects and objects whose root has no owning object are skipped, as Notified would
        // refuse them.
        if (!object || !OwnerObject(object->mRootProperty))
            continue;
        DezProperty s(object->mRootProperty);
        DezProperty d(*this);
        DezConnectEvent event{DezConnectEvent::eDisconnectRequest, DezConnectEvent::eOnDestination, &s, &d};
        // The short circuit matches Notified: an object that refuses keeps the destination owner
        // from being asked about it.
        if (!object->ConnectNotify(event) || !dstOwner->ConnectNotify(event))
            continue;
        accepted.push_back(object);
        // The handle is taken at acceptance, so the later change does not depend on what listeners
        // do to the object's root property in between.
        handles.push_back(object->mRootProperty.mPropertyHandle);
    }
    for (DezObject* object : accepted)
        tell(object, DezConnectEvent::eDisconnecting);
    // By now the accepted objects have been announced as disconnecting, so listeners see the list
    // still complete during those events and fully reduced during the ones that follow.
    const int disconnected = mPropertyHandle.DisconnectSrcs(handles.data(), static_cast<int>(handles.size()));
    for (DezObject* object : accepted)
        tell(object, DezConnectEvent::eDisconnected);
    return disconnected;
}

int DezProperty::GetSrcObjectCount() const
{
    return GetSrcCount(AnyObject());
}

// The caller's criteria is joined with the object criteria, so property sources are not counted
// even when the criteria alone would pass them.
int DezProperty::GetSrcObjectCount(const DezCriteria& criteria) const
{
    return GetSrcCount(AnyObject(criteria));
}

// Goes from the connection point to its owner without building a DezProperty. The temporary
// criteria lives until the end of the full expression, which covers the use of its filter. No
// match gives null.
DezObject* DezProperty::GetSrcObject(int index) const
{
    return OwnerObject(mPropertyHandle.GetSrcPageDataPtr(FilterOf(AnyObject()), index));
}

DezObject* DezProperty::GetSrcObject(const DezCriteria& criteria, int index) const
{
    return OwnerObject(mPropertyHandle.GetSrcPageDataPtr(FilterOf(AnyObject(criteria)), index));
}

namespace
{
// Adds to `out` without emptying it first, in connection order. One walk over the list serves all
// entries, whereas repeated GetSrcObject calls would restart a filtered walk for each index.
void AppendOwners(const DezPropertyHandle& handle, const DezCriteria& criteria, std::vector<DezObject*>& out)
{
    auto append = [](void* context, DezPropertyOwner* source)
    { static_cast<std::vector<DezObject*>*>(context)->push_back(OwnerObject(source)); };
    handle.ForEachSrcPageDataPtr(FilterOf(criteria), append, &out);
}
} // namespace

// The number of sources is read once before the walk, so `fn` must not connect or disconnect
// sources of this property.
void DezProperty::ForEachSrcObject(void (*fn)(void* context, DezObject* object), void* context) const
{
    // The handle's walk passes a single context pointer, so the caller's function and context
    // travel together in this struct. It may live on the stack because the walk ends before this
    // method returns.
    struct Call
    {
        void (*mFn)(void*, DezObject*);
        void* mContext;
    } call{fn, context};
    auto forward = [](void* c, DezPropertyOwner* source)
    {
        const Call& to = *static_cast<const Call*>(c);
        to.mFn(to.mContext, OwnerObject(source));
    };
    const DezCriteria any = AnyObject();
    mPropertyHandle.ForEachSrcPageDataPtr(FilterOf(any), forward, &call);
}

void DezProperty::GetSrcObjects(std::vector<DezObject*>& out) const
{
    AppendOwners(mPropertyHandle, AnyObject(), out);
}

void DezProperty::GetSrcObjects(const DezCriteria& criteria, std::vector<DezObject*>& out) const
{
    AppendOwners(mPropertyHandle, AnyObject(criteria), out);
}

// The name compared is that of the source's root property, and startIndex counts among object
// sources.
DezObject* DezProperty::FindSrcObject(const char* name, int startIndex) const
{
    return OwnerObject(FindSrc(AnyObject(), name, startIndex));
}

DezObject* DezProperty::FindSrcObject(const DezCriteria& criteria, const char* name, int startIndex) const
{
    return OwnerObject(FindSrc(AnyObject(criteria), name, startIndex));
}

// Property sources stay connected, since the criteria passes objects alone. The result is false if
// at least one object could not be disconnected.
bool DezProperty::DisconnectAllSrcObject()
{
    return DisconnectAllSrc(AnyObject());
}

bool DezProperty::DisconnectAllSrcObject(const DezCriteria& criteria)
{
    return DisconnectAllSrc(AnyObject(criteria));
}

int DezProperty::GetDstObjectCount() const
{
    return GetDstCount(AnyObject());
}

int DezProperty::GetDstObjectCount(const DezCriteria& criteria) const
{
    return GetDstCount(AnyObject(criteria));
}

// Reads the owner straight from the destination's connection holder, as GetSrcObject does for
// sources.
DezObject* DezProperty::GetDstObject(int index) const
{
    return OwnerObject(mPropertyHandle.GetDstPageDataPtr(FilterOf(AnyObject()), index));
}

DezObject* DezProperty::GetDstObject(const DezCriteria& criteria, int index) const
{
    return OwnerObject(mPropertyHandle.GetDstPageDataPtr(FilterOf(AnyObject(criteria)), index));
}

DezObject* DezProperty::FindDstObject(const char* name, int startIndex) const
{
    return OwnerObject(FindDst(AnyObject(), name, startIndex));
}

// startIndex counts among the destinations that pass both the object criteria and the caller's.
DezObject* DezProperty::FindDstObject(const DezCriteria& criteria, const char* name, int startIndex) const
{
    return OwnerObject(FindDst(AnyObject(criteria), name, startIndex));
}

bool DezProperty::DisconnectAllDstObject()
{
    return DisconnectAllDst(AnyObject());
}

bool DezProperty::DisconnectAllDstObject(const DezCriteria& criteria)
{
    return DisconnectAllDst(AnyObject(criteria));
}

// ---- reference properties

bool DezProperty::SetReferencedObject(DezObject* object)
{
    // The set request comes before any connection is touched, so a refusal leaves the old
    // reference in place.
    if (!IsValid() || !NotifySetRequest())
        return false;
    // The old references go first. With a null object the connect below then fails, so the call
    // returns false with the references removed and without an override or a set event.
    DisconnectAllSrcObject();
    if (!ConnectSrcObject(object, DezConnection::eDefault))
        return false;
    // Reached once the new connection stands, so a failed connect does not mark the value as
    // overridden.
    SetValueInheritType(DezPropertyFlags::eOverride);
    return NotifySet();
}

// The index counts among sources of the given class, so index 0 is the first such object whatever
// else is connected before it.
DezObject* DezProperty::GetReferencedObject(const DezClassId& classId, int index) const
{
    return GetSrcObject(DezCriteria::ObjectType(classId), index);
}

// ---- destruction

bool DezProperty::Destroy()
{
    if (!IsValid())
        return false;
    // Each connection goes through the protocol, sources then destinations, last
    // first, so that both owners are asked and told. A connection with an end that
    // has no owning object (class and data-type pages) has nobody to ask; it goes
    // with the property's connection point. A refusal keeps the property.
    const bool owned = OwnerObject(*this) != nullptr;
    // A refusal is remembered and the loops go on. A call that returns false may therefore have
    // removed the other connections already.
    bool refused = false;
    for (int i = GetSrcCount() - 1; i >= 0; --i)
    {
        const DezProperty source = GetSrc(i);
        if (owned && OwnerObject(source) && !DisconnectSrc(source))
            refused = true;
        // An owner may change connections while it is told; never read past the end.
        const int count = GetSrcCount();
        // Clamping to count and not count - 1 allows for the loop's --i. If listeners shrink the
        // list from 5 to 2 while i is 4, i becomes 2 and the next pass reads index 1, the new last
        // one.
        if (i > count)
            i = count;
    }
    // Destinations are handled even when a source has refused, so their owners are asked in that
    // case too.
    for (int i = GetDstCount() - 1; i >= 0; --i)
    {
        const DezProperty destination = GetDst(i);
        if (owned && OwnerObject(destination) && !DisconnectDst(destination))
            refused = true;
        const int count = GetDstCount();
        if (i > count)
            i = count;
    }
    if (refused)
        return false;
    // Reached when nobody refused. Connections to ends without an owning object are still in place
    // here and go with the raw destruction.
    return mPropertyHandle.Destroy();
}

} // namespace diviva
