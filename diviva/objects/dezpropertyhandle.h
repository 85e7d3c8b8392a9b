// Property handles: the low-level reference to one property, a page and an id.
//
// A handle creates pages, navigates the property tree, finds properties by name,
// reads and changes descriptors, reads and writes values with copy on write,
// manages flag inheritance and makes the raw connections between properties. It
// owns nothing: copying copies the reference and destroying it does nothing.
//
// Handles are packed to the alignment of an int: with 64-bit pointers a handle is
// then 12 bytes rather than 16, which the dozens of properties of every scene
// object add up. The page pointer may then sit off its natural alignment: it is only
// read and written by value, never through its address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diviva/objects/dezconnectionpoint.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezClassId;
class DezPropertyOwner;
class DezPropertyPage;
struct DezPropertyInfo;

/// What AddEnumValues remembers of the last offer of a fixed list of items (a class's
/// items, offered on each construction) to an enumeration.
struct DezEnumItemsOffer
{
    const char* const* mItems = nullptr;    ///< the items offered
    int mCount = 0;                         ///< how many
    const DezPropertyInfo* mInfo = nullptr; ///< the enumeration's descriptor, which then held them all
    uint64_t mEnumChangeCount = 0;          ///< DezPropertyInfo::GetEnumChangeCount() then
};

#pragma pack(push, 4)
class DezPropertyHandle
{
public:
    /// The default handle (no page, id -1).
    constexpr DezPropertyHandle() : mPage(nullptr), mId(-1) {}
    DezPropertyHandle(DezPropertyPage* page, int id) : mPage(page), mId(id) {}
    DezPropertyHandle(const DezPropertyHandle&) = default;
    DezPropertyHandle& operator=(const DezPropertyHandle&) = default;

    // Creation of pages; each returns the handle of the new root.
    /// Standalone page whose root is named "" and undefined.
    static DezPropertyHandle Create();
    /// Standalone page whose root has that name and bare type.
    static DezPropertyHandle Create(const char* name, EDezType type);
    /// Standalone page whose root refers to the data type's page and gets copies of its children.
    static DezPropertyHandle Create(const char* name, const DezPropertyHandle& typeInfo);
    /// An instance of the handle's page (same as Create() for a handle without page).
    static DezPropertyHandle Create(const DezPropertyHandle& instanceOf);

    /// Bytes (at the alignment of a pointer) a page needs when it is made in room its
    /// owner provides, as an object does inside its own block.
    static constexpr size_t kPageRoomSize = 216;
    /// Create(name, type) and Create(instanceOf) made in `room` (kPageRoomSize bytes):
    /// Destroy on the root ends the page and leaves the room to its owner.
    static DezPropertyHandle CreateInRoom(void* room, const char* name, EDezType type);
    static DezPropertyHandle CreateInRoom(void* room, const DezPropertyHandle& instanceOf);

    /// Adds a child of this property referring to the data type (copying its children).
    DezPropertyHandle Add(const char* name, const DezPropertyHandle& typeInfo);
    /// Adds a child of this property with a bare type.
    DezPropertyHandle Add(const char* name, EDezType type);

    bool Valid() const { return mPage && mId != -1; }
    bool Is(const DezPropertyHandle& other) const { return *this == other; }
    bool operator==(const DezPropertyHandle& other) const { return mPage == other.mPage && mId == other.mId; }
    bool operator!=(const DezPropertyHandle& other) const { return !(*this == other); }
    bool operator<(const DezPropertyHandle& other) const;
    bool operator>(const DezPropertyHandle& other) const;

    DezPropertyPage* GetPage() const { return mPage; }
    int GetId() const { return mId; }

    // Navigation, in id (creation) order.
    DezPropertyHandle GetParent() const;
    DezPropertyHandle GetChild() const;
    DezPropertyHandle GetSibling() const;
    DezPropertyHandle GetFirstDescendent() const;
    DezPropertyHandle GetNextDescendent(const DezPropertyHandle& previous) const;
    /// The next descendant after `previous`, in the order of GetNextDescendent, among
    /// those with connections of their own in this page (the only ones with sources
    /// or destinations): a walk of the page's own entries, not of every property.
    DezPropertyHandle GetNextConnectedDescendent(const DezPropertyHandle& previous) const;
    bool IsChildOf(const DezPropertyHandle& other) const;
    bool IsDescendentOf(const DezPropertyHandle& other) const;
    /// Re-parenting is not supported; false.
    bool SetParent(const DezPropertyHandle& other);

    // Look-up by name among the children (with separators: a "|" path).
    DezPropertyHandle Find(const char* name, bool caseSensitive) const;
    DezPropertyHandle Find(const char* name, const DezPropertyHandle& typeInfo, bool caseSensitive) const;
    DezPropertyHandle Find(const char* name, const char* separators, bool caseSensitive) const;
    DezPropertyHandle Find(const char* name, const char* separators, const DezPropertyHandle& typeInfo,
                           bool caseSensitive) const;

    // Descriptor (the nearest one along the chain: usually shared by the whole class).
    const char* GetName() const;
    const char* GetLabel() const;
    bool SetLabel(const char* label);
    EDezType GetType() const;
    DezPropertyHandle GetTypeInfo() const;
    int GetUserTag() const;
    bool SetUserTag(int tag);
    void* GetUserData() const;
    bool SetUserData(void* data);
    bool HasMin() const;
    bool HasMax() const;
    bool HasSoftMin() const;
    bool HasSoftMax() const;
    bool GetMin(void* value, EDezType type) const;
    bool GetMax(void* value, EDezType type) const;
    bool GetSoftMin(void* value, EDezType type) const;
    bool GetSoftMax(void* value, EDezType type) const;
    bool SetMin(const void* value, EDezType type);
    bool SetMax(const void* value, EDezType type);
    bool SetSoftMin(const void* value, EDezType type);
    bool SetSoftMax(const void* value, EDezType type);
    int GetEnumCount() const;
    /// Item text; null for a non-enum type or a missing item; "" without page.
    const char* GetEnumValue(int index) const;
    int AddEnumValue(const char* text);
    /// AddEnumValue of each item in turn. A class's later instances mostly declare the
    /// items its first one added, in the same order: each item is compared first with
    /// the one after the item last met, so such a declaration costs one comparison per
    /// item instead of a search of the list.
    void AddEnumValues(const char* const* items, int count);
    /// AddEnumValues, skipped when `last` shows the same items (the same array) were
    /// offered to this enumeration's descriptor and no enumeration list changed since:
    /// the descriptor holds them all, so the offer would add none. Records this offer.
    void AddEnumValues(const char* const* items, int count, DezEnumItemsOffer& last);
    void InsertEnumValue(int index, const char* text);
    void SetEnumValue(int index, const char* text);
    void RemoveEnumValue(int index);

    // Values.
    bool Get(void* value, EDezType type) const;
    /// With the check, setting the inherited value again drops the local copy.
    bool Set(const void* value, EDezType type, bool checkValueEquality = true);
    bool GetDefaultValue(void* value, EDezType type) const;
    DezPropertyFlags::EInheritType GetValueInheritType(bool checkReferences) const;
    bool SetValueInheritType(DezPropertyFlags::EInheritType state);

    // Flags.
    uint32_t GetFlags() const;
    bool ModifyFlags(uint32_t flags, bool value);
    DezPropertyFlags::EInheritType GetFlagsInheritType(uint32_t flags, bool checkReferences) const;
    bool SetFlagsInheritType(uint32_t flags, DezPropertyFlags::EInheritType state);

    // Raw connections.
    bool ConnectSrc(const DezPropertyHandle& src, DezConnection::EType type = DezConnection::eNone);
    bool ConnectDst(const DezPropertyHandle& dst, DezConnection::EType type = DezConnection::eNone);
    bool DisconnectSrc(const DezPropertyHandle& src);
    bool DisconnectDst(const DezPropertyHandle& dst);
    /// Disconnects the listed sources in one pass over this property's lists; returns how many.
    int DisconnectSrcs(const DezPropertyHandle* srcs, int count);
    bool IsConnectedSrc(const DezPropertyHandle& src) const;
    bool IsConnectedDst(const DezPropertyHandle& dst) const;
    int GetSrcCount(DezConnectionPointFilter* filter = nullptr) const;
    int GetDstCount(DezConnectionPointFilter* filter = nullptr) const;
    DezPropertyHandle GetSrc(DezConnectionPointFilter* filter, int index) const;
    DezPropertyHandle GetDst(DezConnectionPointFilter* filter, int index) const;
    /// GetSrc(filter, index).GetPageDataPtr() and its destination form, read from the
    /// connection holder of that property: its page is not visited.
    DezPropertyOwner* GetSrcPageDataPtr(DezConnectionPointFilter* filter, int index) const;
    DezPropertyOwner* GetDstPageDataPtr(DezConnectionPointFilter* filter, int index) const;
    /// The owner of what DezProperty::GetDstObject(DezCriteria::ObjectType(classId), 0)
    /// finds: the first destination that is the root of an object of the class or of a
    /// class below it; null unless the class is below DezObject. A few connections
    /// without a filtered view are read without looking the criteria up (an object's
    /// document, scene or parent is asked for on every connection it takes part in).
    DezPropertyOwner* GetFirstDstRootOfClass(const DezClassId& classId) const;
    /// Calls `fn(context, source)` with the source GetSrc(filter, i) gives for every i below
    /// GetSrcCount(filter), in that order, in one walk of the list.
    void ForEachSrc(DezConnectionPointFilter* filter, void (*fn)(void* context, const DezPropertyHandle& source),
                    void* context) const;
    /// ForEachSrc giving `fn` each source's GetPageDataPtr(), read from its connection holder.
    void ForEachSrcPageDataPtr(DezConnectionPointFilter* filter,
                               void (*fn)(void* context, DezPropertyOwner* owner), void* context) const;
    bool WipeAllConnections();
    bool ClearConnectCache();
    /// The connection point this page holds for the property, or null.
    DezConnectionPoint* GetConnectionPoint() const;

    // Page level.
    void SetPageDataPtr(DezPropertyOwner* owner);
    DezPropertyOwner* GetPageDataPtr() const;
    bool IsAReferenceTo() const;
    DezPropertyOwner* GetReferenceTo() const;
    int GetReferencedByCount() const;
    bool IsReferencedBy() const { return GetReferencedByCount() > 0; }
    DezPropertyOwner* GetReferencedBy(int index) const;
    void BeginCreateOrFindProperty();
    void EndCreateOrFindProperty();
    bool PushPropertiesToParentInstance();
    /// Id 0 destroys the page (freeing it unless it was made in a room); another id
    /// removes its nearest entry. The handle becomes the default.
    bool Destroy();

private:
    bool GetLimit(int which, void* value, EDezType type) const;
    bool SetLimit(int which, const void* value, EDezType type);
    bool HasLimit(int which) const;

    DezPropertyPage* mPage; ///< at the alignment of an int (see the pack above)
    int mId;
};
#pragma pack(pop)

static_assert(sizeof(DezPropertyHandle) == sizeof(DezPropertyPage*) + sizeof(int));

} // namespace diviva
