/*
 * Gives access to one property as a page pointer plus an id in that page, where 0 is the root and
 * -1 means no property. Reads go through the page, which may find an entry in a page it is an
 * instance of. Writes of values and flags therefore first compare the page that holds the entry
 * with the handle's own page, and make a local copy when they differ. Connections are read from
 * the page's own holders, whose connection points lead back to a handle or an owner. No events are
 * sent here: DezProperty wraps the raw connection calls with them.
 */
#include "diviva/objects/dezpropertyhandle.h"

#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezpropertyowner.h"
#include "diviva/objects/dezpropertypage.h"
#include "diviva/objects/deztypecopy.h"

namespace diviva
{

namespace
{
// A zero value of any type for the length of one comparison; small types stay on the stack.
class TempValue
{
public:
    explicit TempValue(EDezType type) : mType(type), mPtr(nullptr)
    {
        // A type of size 0 has no value to build. The pointer stays null, and ReadsEqual takes
        // that as not equal.
        if (DezTypeSizeOf(type) == 0)
            return;
        // Sizes up to 32 bytes use the inline buffer: a 24-byte value stays on the stack and a
        // 40-byte one goes to DezMalloc.
        mPtr = DezTypeSizeOf(type) <= sizeof mInline ? static_cast<void*>(mInline)
                                                     : DezMalloc(DezTypeSizeOf(type));
        DezTypeConstruct(type, mPtr);
    }
    ~TempValue()
    {
        if (!mPtr)
            return;
        // The value is destructed before its memory goes. Comparing the pointer with the inline
        // buffer tells whether there is a heap block to free.
        DezTypeDestruct(mType, mPtr);
        if (mPtr != mInline)
            DezFree(mPtr);
    }
    // A copied object would carry a pointer into the first one's inline buffer, or to the same
    // heap block, and the value would be destructed twice.
    TempValue(const TempValue&) = delete;
    TempValue& operator=(const TempValue&) = delete;
    void* Get() const { return mPtr; }

private:
    EDezType mType;
    void* mPtr;
    alignas(8) unsigned char mInline[32];
};

// Whether the held value, read as the caller's type, equals the caller's value.
bool ReadsEqual(const DezPropertyValue* held, const void* value, EDezType type)
{
    // Read as its own plain type, a value is a copy of the bytes it holds: they are
    // compared in place (every write of a default asks, objects' construction included).
    if (held->GetType() == type && DezPropertyValue::IsPlainInline(type))
        return DezTypeCompare(held->GetValuePtr(), value, type);
    // The comparison is made in the caller's type. If the held value cannot be read as that type,
    // the answer is "not equal" and the caller goes on with its write.
    TempValue temp(type);
    return temp.Get() && held->Get(temp.Get(), type) && DezTypeCompare(temp.Get(), value, type);
}

bool IsEnumType(EDezType type)
{
    return type == eDezEnum || type == eDezStringList;
}
} // namespace

// ---- creation

DezPropertyHandle DezPropertyHandle::Create()
{
    return Create("", eDezUndefined);
}

DezPropertyHandle DezPropertyHandle::Create(const char* name, EDezType type)
{
    // The handle does not own the page. Destroy on the root handle deletes it, and dropping the
    // handle does not.
    return DezPropertyHandle(DezNew<DezPropertyPage>(name, type, nullptr), 0);
}

DezPropertyHandle DezPropertyHandle::Create(const char* name, const DezPropertyHandle& typeInfo)
{
    // A data type without page gives an undefined root.
    // Handles are packed: the page pointer is passed as a value (GetPage), never bound
    // to a reference at its possibly unaligned place.
    return DezPropertyHandle(DezNew<DezPropertyPage>(name, eDezUndefined, typeInfo.GetPage()), 0);
}

// Just the page of the argument counts: its id is ignored, and the result is the root of a new
// page made as an instance of that one. An empty handle gives an unnamed root of undefined type.
DezPropertyHandle DezPropertyHandle::Create(const DezPropertyHandle& instanceOf)
{
    if (!instanceOf.mPage)
        return Create();
    return DezPropertyHandle(DezNew<DezPropertyPage>(instanceOf.GetPage()), 0);
}

// Rooms are raw memory of kPageRoomSize bytes, aligned for a pointer. If the page class outgrows
// either limit, the build stops here instead of the placement new writing past the room.
static_assert(sizeof(DezPropertyPage) <= DezPropertyHandle::kPageRoomSize);
static_assert(alignof(DezPropertyPage) <= alignof(void*));

// Builds the page in memory supplied by the caller, which must stay in place until the page has
// been destroyed.
DezPropertyHandle DezPropertyHandle::CreateInRoom(void* room, const char* name, EDezType type)
{
    DezPropertyPage* page = ::new (room) DezPropertyPage(name, type, nullptr);
    // The mark makes Destroy run the destructor alone. Without it, Destroy would hand the caller's
    // memory to DezDelete.
    page->SetMadeInRoom();
    return DezPropertyHandle(page, 0);
}

DezPropertyHandle DezPropertyHandle::CreateInRoom(void* room, const DezPropertyHandle& instanceOf)
{
    // An empty handle falls back to an unnamed, undefined root, as in Create, but still inside the
    // room.
    if (!instanceOf.mPage)
        return CreateInRoom(room, "", eDezUndefined);
    DezPropertyPage* page = ::new (room) DezPropertyPage(instanceOf.GetPage());
    page->SetMadeInRoom();
    return DezPropertyHandle(page, 0);
}

namespace
{
// Builds descriptor and value, then enters both in the page under parentId. With a typeInfo page
// the `type` argument is eDezUndefined, and the real type comes from the data type.
DezPropertyHandle AddChild(DezPropertyPage* page, int parentId, const char* name, EDezType type,
                           DezPropertyPage* typeInfo)
{
    if (!page)
        return DezPropertyHandle();
    DezPropertyInfo* info = DezPropertyInfo::Create(name, type, typeInfo);
    // This function holds its own reference on the descriptor, and below on the value, for as long
    // as it works with them. Both are released at the end on the normal path and in the catch
    // block.
    info->IncRef();
    DezPropertyValue* value = nullptr;
    int id = -1;
    try
    {
        // The type is asked from the descriptor and not taken from the parameter, because a
        // property made from a data type passes eDezUndefined here.
        value = DezPropertyValue::Create(nullptr, info->GetType());
        value->IncRef();
        id = page->Add(parentId, info, value, nullptr, typeInfo != nullptr);
    }
    catch (...)
    {
        // If creating the value was what threw, the pointer is still null and there is just the
        // descriptor to release.
        if (value)
            value->DecRef();
        info->DecRef();
        throw;
    }
    value->DecRef();
    info->DecRef();
    return DezPropertyHandle(page, id);
}
} // namespace

// Uses the page of the data type and not its id, so a handle to a property inside that page gives
// the same type as its root.
DezPropertyHandle DezPropertyHandle::Add(const char* name, const DezPropertyHandle& typeInfo)
{
    return AddChild(mPage, mId, name, eDezUndefined, typeInfo.mPage);
}

DezPropertyHandle DezPropertyHandle::Add(const char* name, EDezType type)
{
    return AddChild(mPage, mId, name, type, nullptr);
}

bool DezPropertyHandle::operator<(const DezPropertyHandle& other) const
{
    // Pointers to unrelated pages have no guaranteed order under the built-in <, while std::less
    // gives a total one. Handles can therefore serve as keys of sorted containers. Within a page
    // the id decides.
    if (mPage != other.mPage)
        return std::less<const DezPropertyPage*>()(GetPage(), other.GetPage());
    return mId < other.mId;
}

bool DezPropertyHandle::operator>(const DezPropertyHandle& other) const
{
    return other < *this;
}

// ---- navigation

namespace
{
// A missing entry and an entry without a parent both give -1, so the walks up the chain end the
// same way in either case.
int ParentOf(const DezPropertyPage* page, int id)
{
    const DezPropertyEntry* e = page->GetPropertyEntry(id);
    return e ? e->mParentId : -1;
}

// Whether `id`, whose nearest entry is `e`, lies under `ancestor` (ancestor below 1
// means the whole page).
bool Descends(const DezPropertyPage* page, const DezPropertyEntry* e, int id, int ancestor)
{
    // An unknown id and the root lie under nothing, even when the whole page is asked for.
    if (!e || e->mParentId == -1)
        return false;
    if (ancestor < 1)
        return true;
    // Parents have smaller ids; requiring it also ends the walk on malformed chains.
    for (int p = e->mParentId, prev = id; p >= ancestor && p < prev; prev = p, p = ParentOf(page, p))
        if (p == ancestor)
            return true;
    // The chain has dropped below the ancestor's id or ended. An id 7 with parents 4 and 2 gets
    // here for ancestor 3, while for ancestor 2 the loop returned true at its second step.
    return false;
}

bool Descends(const DezPropertyPage* page, int id, int ancestor)
{
    return Descends(page, page->GetPropertyEntry(id), id, ancestor);
}
} // namespace

DezPropertyHandle DezPropertyHandle::GetParent() const
{
    if (!mPage)
        return DezPropertyHandle();
    // The root's parent is a handle with this page and id -1, which differs from the empty handle
    // returned when there is no page.
    return DezPropertyHandle(mPage, ParentOf(mPage, mId));
}

DezPropertyHandle DezPropertyHandle::GetChild() const
{
    if (!mPage)
        return DezPropertyHandle();
    if (mId == -1)
        return DezPropertyHandle(mPage, -1);
    // A child's id is larger than its parent's, so the search starts just above mId. Ids come in
    // ascending order, which makes the first match the child with the lowest id.
    DezPropertyEntry* e = nullptr;
    for (int id = mPage->GetMinimumPropertyIdAndEntry(mId, &e); id != -1;
         id = mPage->GetMinimumPropertyIdAndEntry(id, &e))
        if (e->mParentId == mId)
            return DezPropertyHandle(mPage, id);
    return DezPropertyHandle(mPage, -1);
}

// Finds the next higher id with the same parent. Starting from GetChild and repeating this call
// visits the children in ascending id order, until a handle with id -1 ends the series.
DezPropertyHandle DezPropertyHandle::GetSibling() const
{
    if (!mPage)
        return DezPropertyHandle();
    const DezPropertyEntry* self = mPage->GetPropertyEntry(mId);
    if (!self || self->mParentId == -1)
        return DezPropertyHandle(mPage, -1);
    const int parent = self->mParentId;
    DezPropertyEntry* e = nullptr;
    for (int id = mPage->GetMinimumPropertyIdAndEntry(mId, &e); id != -1;
         id = mPage->GetMinimumPropertyIdAndEntry(id, &e))
        if (e->mParentId == parent)
            return DezPropertyHandle(mPage, id);
    return DezPropertyHandle(mPage, -1);
}

// Passing this property as the previous one starts the search at the first id above its own.
DezPropertyHandle DezPropertyHandle::GetFirstDescendent() const
{
    return GetNextDescendent(*this);
}

// Visits the subtree in id order, which need not be depth first. Just the id of `previous` is
// read, so it must be a handle of the same page. For a root handle, each entry that has a parent
// qualifies.
DezPropertyHandle DezPropertyHandle::GetNextDescendent(const DezPropertyHandle& previous) const
{
    if (!mPage)
        return DezPropertyHandle();
    // The step reports the entry GetPropertyEntry would find, so it is not looked up again.
    DezPropertyEntry* nearest = nullptr;
    for (int id = mPage->GetMinimumPropertyIdAndEntry(previous.mId, nullptr, &nearest); id != -1;
         id = mPage->GetMinimumPropertyIdAndEntry(id, nullptr, &nearest))
        if (Descends(mPage, nearest, id, mId))
            return DezPropertyHandle(mPage, id);
    return DezPropertyHandle(mPage, -1);
}

DezPropertyHandle DezPropertyHandle::GetNextConnectedDescendent(const DezPropertyHandle& previous) const
{
    if (!mPage)
        return DezPropertyHandle();
    // Connections hang on the page's own entries, so inherited ones are not looked at. The entries
    // are sorted by id, which the search below depends on.
    const DezPropertyEntry* entries = mPage->GetEntries();
    const int count = mPage->GetEntryCount();
    // First own entry above the previous id.
    int lo = 0, hi = count;
    // With ids 0, 2, 5, 9 and previous id 2, the range [0,4) tests 5 and shrinks to [0,2), then
    // tests 2 and becomes [2,2). The scan starts at index 2, which is id 5.
    while (lo < hi)
    {
        const int mid = (lo + hi) >> 1;
        if (entries[mid].mId <= previous.mId)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An entry counts once it has a connection holder, even if that holder's lists are empty now.
    for (; lo < count; ++lo)
        if (entries[lo].mConnect && Descends(mPage, entries[lo].mId, mId))
            return DezPropertyHandle(mPage, entries[lo].mId);
    return DezPropertyHandle(mPage, -1);
}

// True for a direct child alone. Ids are meaningful within one page, so handles of different pages
// are unrelated.
bool DezPropertyHandle::IsChildOf(const DezPropertyHandle& other) const
{
    if (!mPage || mPage != other.mPage)
        return false;
    const DezPropertyEntry* e = mPage->GetPropertyEntry(mId);
    return e && e->mParentId == other.mId;
}

bool DezPropertyHandle::IsDescendentOf(const DezPropertyHandle& other) const
{
    if (!mPage || mPage != other.mPage)
        return false;
    // An id below 1 stands for the whole page, so no walk is needed.
    if (other.mId < 1)
        return true;
    // Stops as soon as the parent id falls below the one sought or fails to decrease, so a
    // malformed chain cannot loop.
    for (int p = ParentOf(mPage, mId), prev = mId; p >= other.mId && p < prev;
         prev = p, p = ParentOf(mPage, p))
        if (p == other.mId)
            return true;
    return false;
}

// Moving a property is not supported: the parent is fixed when the property is added, and the
// argument is not looked at.
bool DezPropertyHandle::SetParent(const DezPropertyHandle&)
{
    return false;
}

// ---- look-up by name

DezPropertyHandle DezPropertyHandle::Find(const char* name, bool caseSensitive) const
{
    if (!mPage)
        return DezPropertyHandle();
    // The search is relative to this property, so the same name can give different results from
    // different handles of one page.
    return DezPropertyHandle(mPage, mPage->FastFind(mId, name, nullptr, caseSensitive));
}

DezPropertyHandle DezPropertyHandle::Find(const char* name, const DezPropertyHandle& typeInfo,
                                          bool caseSensitive) const
{
    if (!mPage)
        return DezPropertyHandle();
    return DezPropertyHandle(mPage, mPage->FastFind(mId, name, typeInfo.mPage, caseSensitive));
}

DezPropertyHandle DezPropertyHandle::Find(const char* name, const char* separators, bool caseSensitive) const
{
    if (!mPage)
        return DezPropertyHandle();
    // Takes the page's Find because FastFind has no parameter for path separators.
    return DezPropertyHandle(mPage, mPage->Find(mId, name, nullptr, caseSensitive, separators));
}

DezPropertyHandle DezPropertyHandle::Find(const char* name, const char* separators,
                                          const DezPropertyHandle& typeInfo, bool caseSensitive) const
{
    if (!mPage)
        return DezPropertyHandle();
    return DezPropertyHandle(mPage, mPage->Find(mId, name, typeInfo.mPage, caseSensitive, separators));
}

// ---- descriptor

const char* DezPropertyHandle::GetName() const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    // An empty handle or unknown id gives an empty string, so callers need no check for those
    // cases.
    return info ? info->mName : "";
}

const char* DezPropertyHandle::GetLabel() const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    return info && info->mLabel ? info->mLabel : "";
}

// A null or empty text removes the label. GetLabel reports a missing label as an empty string, so
// both read back alike.
bool DezPropertyHandle::SetLabel(const char* label)
{
    DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    if (!info)
        return false;
    char* copy = nullptr;
    if (label && *label)
    {
        // The copy takes n + 1 bytes to include the terminating zero. It is made before the old
        // label is freed, so the text passed in may be the pointer GetLabel returned.
        const size_t n = std::strlen(label);
        copy = static_cast<char*>(DezMalloc(n + 1));
        std::memcpy(copy, label, n + 1);
    }
    DezFree(info->mLabel);
    info->mLabel = copy;
    return true;
}

EDezType DezPropertyHandle::GetType() const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    return info ? info->GetType() : eDezUndefined;
}

DezPropertyHandle DezPropertyHandle::GetTypeInfo() const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    if (!info || !info->mTypeInfo)
        return DezPropertyHandle();
    // The descriptor keeps just the data type's page, so the handle returned is that page's root,
    // id 0.
    return DezPropertyHandle(info->mTypeInfo, 0);
}

// A result of 0 can mean a tag of 0 or no property at all.
int DezPropertyHandle::GetUserTag() const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    return info ? info->mUserTag : 0;
}

bool DezPropertyHandle::SetUserTag(int tag)
{
    DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    if (!info)
        return false;
    info->mUserTag = tag;
    return true;
}

void* DezPropertyHandle::GetUserData() const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    return info ? info->mUserData : nullptr;
}

// Stores the pointer as given. The data behind it is not copied and must outlive its use through
// GetUserData.
bool DezPropertyHandle::SetUserData(void* data)
{
    DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    if (!info)
        return false;
    info->mUserData = data;
    return true;
}

namespace
{
// Returns the address of the slot so that one function serves testing, reading and filling.
// Numbers other than 0, 1 and 2 give the soft maximum.
void** LimitSlot(DezPropertyInfo* info, int which)
{
    switch (which)
    {
    case 0:
        return &info->mMin;
    case 1:
        return &info->mSoftMin;
    case 2:
        return &info->mMax;
    default:
        return &info->mSoftMax;
    }
}
} // namespace

bool DezPropertyHandle::HasLimit(int which) const
{
    DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    return info && *LimitSlot(info, which);
}

bool DezPropertyHandle::GetLimit(int which, void* value, EDezType type) const
{
    DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    if (!info || !*LimitSlot(info, which))
        return false;
    // The stored limit is converted from mLimitType to the caller's type. A conversion that
    // DezTypeCopy refuses gives false.
    return DezTypeCopy(value, type, *LimitSlot(info, which), info->mLimitType);
}

bool DezPropertyHandle::SetLimit(int which, const void* value, EDezType type)
{
    DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    if (!info)
        return false;
    const EDezType own = info->GetType();
    const size_t size = DezTypeSizeOf(own);
    // Types without a size, such as undefined ones, cannot carry limits.
    if (size == 0)
        return false;
    void** slot = LimitSlot(info, which);
    // The four limits share one mLimitType, so it is set while no limit exists yet. Changing it
    // later would make the buffers already stored be read as the wrong type.
    if (!info->mMin && !info->mSoftMin && !info->mMax && !info->mSoftMax)
        info->mLimitType = own;
    // The buffer is constructed before the copy because DezTypeCopy writes into an existing value.
    // Later calls for the same limit reuse it.
    if (!*slot)
    {
        void* buffer = DezMalloc(size);
        DezTypeConstruct(own, buffer);
        *slot = buffer;
    }
    return DezTypeCopy(*slot, info->mLimitType, value, type);
}

// The numbers passed by these short methods are LimitSlot's: 0 minimum, 1 soft minimum, 2 maximum,
// 3 soft maximum.
bool DezPropertyHandle::HasMin() const
{
    return HasLimit(0);
}
bool DezPropertyHandle::HasSoftMin() const
{
    return HasLimit(1);
}
bool DezPropertyHandle::HasMax() const
{
    return HasLimit(2);
}
bool DezPropertyHandle::HasSoftMax() const
{
    return HasLimit(3);
}
bool DezPropertyHandle::GetMin(void* value, EDezType type) const
{
    return GetLimit(0, value, type);
}
bool DezPropertyHandle::GetSoftMin(void* value, EDezType type) const
{
    return GetLimit(1, value, type);
}
bool DezPropertyHandle::GetMax(void* value, EDezType type) const
{
    return GetLimit(2, value, type);
}
bool DezPropertyHandle::GetSoftMax(void* value, EDezType type) const
{
    return GetLimit(3, value, type);
}
// The first of the four setters to be called on a property fixes the type in which its limits are
// stored.
bool DezPropertyHandle::SetMin(const void* value, EDezType type)
{
    return SetLimit(0, value, type);
}
bool DezPropertyHandle::SetSoftMin(const void* value, EDezType type)
{
    return SetLimit(1, value, type);
}
bool DezPropertyHandle::SetMax(const void* value, EDezType type)
{
    return SetLimit(2, value, type);
}
bool DezPropertyHandle::SetSoftMax(const void* value, EDezType type)
{
    return SetLimit(3, value, type);
}

// ---- enum items

namespace
{
// Null covers an empty handle, an unknown id and a property of a non-enum type, so the editing
// methods below need one test.
DezPropertyInfo* EnumInfo(DezPropertyPage* page, int id)
{
    DezPropertyInfo* info = page ? page->GetInfo(id) : nullptr;
    return info && IsEnumType(info->GetType()) ? info : nullptr;
}

// The list is made on first need. Even a look-up such as RefusesDuplicate creates it, whereas
// GetEnumCount and GetEnumValue leave a missing list missing.
DezStringList& EnumList(DezPropertyInfo* info)
{
    if (!info->mEnumList)
        info->mEnumList = DezNew<DezStringList>();
    return *info->mEnumList;
}

// Enumerations refuse a second item of the same text; string lists accept it.
bool RefusesDuplicate(DezPropertyInfo* info, const char* text)
{
    return info->GetType() == eDezEnum && EnumList(info).FindIndex(text) != -1;
}
} // namespace

int DezPropertyHandle::GetEnumCount() const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    return info && info->mEnumList ? info->mEnumList->GetCount() : 0;
}

// An unknown property gives an empty string, while a property of another type or without a list
// gives null. Callers have to handle both.
const char* DezPropertyHandle::GetEnumValue(int index) const
{
    const DezPropertyInfo* info = mPage ? mPage->GetInfo(mId) : nullptr;
    if (!info)
        return "";
    if (!IsEnumType(info->GetType()) || !info->mEnumList)
        return nullptr;
    return info->mEnumList->GetStringAt(index);
}

// Returns the index of the new item, or -1 if the property takes no items or an enumeration
// already has the text. A null text is added as an empty string.
int DezPropertyHandle::AddEnumValue(const char* text)
{
    DezPropertyInfo* info = EnumInfo(mPage, mId);
    if (!info)
        return -1;
    if (!text)
        text = "";
    if (RefusesDuplicate(info, text))
        return -1;
    // The counter is shared by all descriptors. Raising it on every list edit lets AddEnumValues
    // with an offer notice that a list may have changed since.
    DezPropertyInfo::CountEnumChange();
    return EnumList(info).Add(text);
}

void DezPropertyHandle::AddEnumValues(const char* const* items, int count)
{
    // The type is read once: it walks the chain of data types.
    DezPropertyInfo* info = count > 0 && mPage ? mPage->GetInfo(mId) : nullptr;
    const EDezType type = info ? info->GetType() : eDezUndefined;
    if (!IsEnumType(type))
        return;
    const bool refusesDuplicates = type == eDezEnum;
    DezStringList& list = EnumList(info);
    // Items usually come in the order the list already has. Offering A, B, C again to a list A, B,
    // C matches at 0, 1 and 2 with one comparison each and no search.
    int next = 0; // the item after the one last met
    for (int i = 0; i < count; ++i)
    {
        const char* text = items[i] ? items[i] : "";
        if (refusesDuplicates)
        {
            const char* held = list.GetStringAt(next);
            if (held && std::strcmp(held, text) == 0)
            {
                ++next;
                continue;
            }
            // The guess failed, so the whole list is searched. Offering A, C to a list A, B, C
            // compares C with B, finds C at index 2 and sets next to 3.
            const int found = list.FindIndex(text);
            if (found != -1)
            {
                next = found + 1;
                continue;
            }
        }
        DezPropertyInfo::CountEnumChange();
        next = list.Add(text) + 1;
    }
}

// Remembers the last offer so that repeating it costs a few comparisons instead of a pass over the
// items. The array is recognised by its address and count, so its texts must not change between
// offers.
void DezPropertyHandle::AddEnumValues(const char* const* items, int count, DezEnumItemsOffer& last)
{
    const DezPropertyInfo* info = count > 0 && mPage ? mPage->GetInfo(mId) : nullptr;
    // The shared change count must match too. If it was 12 after the last offer and an edit to
    // another property made it 13, the full pass runs again, finds the items present and stores
    // 13.
    if (info && info == last.mInfo && items == last.mItems && count == last.mCount &&
        DezPropertyInfo::GetEnumChangeCount() == last.mEnumChangeCount && info->GetType() == eDezEnum)
        return;
    AddEnumValues(items, count);
    // A string list takes its items again on every offer: only an enumeration's is kept.
    if (info && info->GetType() == eDezEnum)
        last = DezEnumItemsOffer{items, count, info, DezPropertyInfo::GetEnumChangeCount()};
    else
        last = DezEnumItemsOffer{};
}

// The index goes to the list unchecked. For an enumeration, a text already in the list leaves it
// untouched.
void DezPropertyHandle::InsertEnumValue(int index, const char* text)
{
    DezPropertyInfo* info = EnumInfo(mPage, mId);
    if (!info)
        return;
    if (!text)
        text = "";
    if (!RefusesDuplicate(info, text))
    {
        DezPropertyInfo::CountEnumChange();
        EnumList(info).InsertAt(index, text);
    }
}

void DezPropertyHandle::SetEnumValue(int index, const char* text)
{
    DezPropertyInfo* info = EnumInfo(mPage, mId);
    if (!info)
        return;
    if (!text)
        text = "";
    // The duplicate test covers the item being replaced as well, so giving an enumeration item its
    // present text changes nothing and does not raise the counter.
    if (!RefusesDuplicate(info, text))
    {
        DezPropertyInfo::CountEnumChange();
        EnumList(info).SetStringAt(index, text);
    }
}

void DezPropertyHandle::RemoveEnumValue(int index)
{
    DezPropertyInfo* info = EnumInfo(mPage, mId);
    // The list itself does not check the index.
    if (info && index >= 0 && index < EnumList(info).GetCount())
    {
        DezPropertyInfo::CountEnumChange();
        EnumList(info).RemoveAt(index);
    }
}

// ---- values

bool DezPropertyHandle::Get(void* value, EDezType type) const
{
    // Gives false for an empty handle, for a property without a value, and when the held value
    // cannot be read as the requested type.
    const DezPropertyValue* held = mPage ? mPage->GetValue(mId) : nullptr;
    return held && held->Get(value, type);
}

// With checkValueEquality, a write that would repeat the inherited value keeps or restores
// inheritance instead of storing a copy. The steps depend on whether the value found belongs to
// this page.
bool DezPropertyHandle::Set(const void* value, EDezType type, bool checkValueEquality)
{
    if (!mPage)
        return false;
    DezPropertyPage* holder = nullptr;
    // GetValue may find the value in a page above. `holder` reports which page that is and decides
    // between writing in place and making a local copy.
    DezPropertyValue* held = mPage->GetValue(mId, &holder);
    if (checkValueEquality)
    {
        // The value is inherited and already equal, so nothing is stored. The false result means
        // "not changed" here and not an error.
        if (held && holder != mPage)
        {
            if (ReadsEqual(held, value, type))
                return false;
        }
        else if (DezPropertyPage* parent = mPage->GetParentInstance())
        {
            // This page has its own value, or there is none. If the parent holds 1.0, this page
            // 2.0, and 1.0 is written, the local value is dropped and 1.0 is read from the parent
            // again.
            const DezPropertyValue* inherited = parent->GetValue(mId);
            if (inherited && ReadsEqual(inherited, value, type))
            {
                mPage->ChangeValueState(mId, DezPropertyFlags::eInherit);
                return true;
            }
        }
    }
    if (!held)
        return false;
    // The page's own value is written in place. Writing an inherited one this way would change the
    // parent and its other instances.
    if (holder == mPage)
        return held->Set(value, type);
    // A refused conversion must not leave a needless local copy behind.
    if (!DezTypeCanCopy(held->GetType(), type))
        return false;
    // The override state gives this page a value of its own, and the write goes there. The parent
    // keeps what it had.
    DezPropertyValue* local = mPage->ChangeValueState(mId, DezPropertyFlags::eOverride);
    return local && local->Set(value, type);
}

bool DezPropertyHandle::GetDefaultValue(void* value, EDezType type) const
{
    const DezPropertyValue* first = mPage ? mPage->GetFirstValue(mId) : nullptr;
    return first && first->Get(value, type);
}

DezPropertyFlags::EInheritType DezPropertyHandle::GetValueInheritType(bool checkReferences) const
{
    if (!mPage)
        return DezPropertyFlags::eOverride;
    // Asks for the page's own entry. An entry may exist for flags or connections alone, so its
    // value pointer has to be tested too.
    const DezPropertyEntry* local = mPage->GetLocalEntry(mId);
    if (local && local->mValue)
        return DezPropertyFlags::eOverride;
    if (!checkReferences)
        return DezPropertyFlags::eInherit;
    // Looks from the page that holds the value. If C is an instance of B, B of A, and B overrides
    // A's value, then C without a value reports eOverride here, because A also has one. If A alone
    // holds it, C reports eInherit.
    DezPropertyPage* holder = nullptr;
    if (!mPage->GetValue(mId, &holder))
        return DezPropertyFlags::eInherit;
    const DezPropertyPage* above = holder->GetParentInstance();
    return (above && above->GetValue(mId)) ? DezPropertyFlags::eOverride : DezPropertyFlags::eInherit;
}

bool DezPropertyHandle::SetValueInheritType(DezPropertyFlags::EInheritType state)
{
    // Deletion is not a state that can be set through this call.
    if (!mPage || state == DezPropertyFlags::eDeleted)
        return false;
    mPage->ChangeValueState(mId, state);
    // The entry is read back because the page may not have been able to follow the request. The
    // result tells whether the state asked for is the one now in place.
    const DezPropertyEntry* local = mPage->GetLocalEntry(mId);
    const bool holds = local && local->mValue;
    return state == DezPropertyFlags::eOverride ? holds : !holds;
}

// ---- flags

uint32_t DezPropertyHandle::GetFlags() const
{
    return mPage ? mPage->GetFlags(mId) : 0;
}

bool DezPropertyHandle::ModifyFlags(uint32_t flags, bool value)
{
    if (!mPage)
        return false;
    DezPropertyPage* holder = nullptr;
    DezPropertyEntry* e = mPage->GetPropertyEntry(mId, &holder);
    if (!e)
        return false;
    // The page has its own entry, so the bits are changed directly, and the flags stamp is renewed
    // because the page did not make the change itself.
    if (holder == mPage)
    {
        e->mFlags.ModifyFlags(flags, value);
        mPage->NewFlagsStamp();
        if (DezPropertyPage* parent = mPage->GetParentInstance())
        {
            const DezPropertyEntry* above = parent->GetPropertyEntry(mId);
            // Bits that now equal the parent's need no local mark. If the parent has bit 4 set and
            // the local override had cleared it, setting it again drops bit 4 from the mask, and
            // an empty mask returns the flags to inheritance.
            if (above && e->mFlags.Equal(above->mFlags, flags))
            {
                e->mFlags.UnsetMask(flags);
                if (e->mFlags.GetMask() == 0)
                    mPage->ChangeFlagsState(mId, DezPropertyFlags::eInherit);
            }
        }
        return true;
    }
    const uint32_t word = e->mFlags.GetFlags();
    // An inherited word that already satisfies the request needs no local copy. Setting 6 on a
    // word of 2 fails the test because bit 4 is missing, while setting 2 passes it.
    if (value ? (word & flags) == flags : (word & flags) == 0)
        return true;
    DezPropertyFlags* local = mPage->ChangeFlagsState(mId, DezPropertyFlags::eOverride);
    if (local)
        local->ModifyFlags(flags, value);
    return true;
}

DezPropertyFlags::EInheritType DezPropertyHandle::GetFlagsInheritType(uint32_t flags,
                                                                      bool checkReferences) const
{
    if (!mPage)
        return DezPropertyFlags::eInherit;
    DezPropertyPage* holder = nullptr;
    const DezPropertyEntry* e = mPage->GetPropertyEntry(mId, &holder);
    if (!e)
        return DezPropertyFlags::eInherit;
    // A single marked bit among `flags` is enough for eOverride. Without checkReferences the pages
    // above are not consulted.
    if (!checkReferences)
        return (holder == mPage && (e->mFlags.GetMask() & flags)) ? DezPropertyFlags::eOverride
                                                                  : DezPropertyFlags::eInherit;
    // Walks up from the holder. A mark on this page answers at once. Further up, one marked page
    // may be the original, so a second one is needed to show that the first overrides it.
    bool seen = false;
    for (const DezPropertyPage* page = holder; page;)
    {
        DezPropertyPage* at = nullptr;
        const DezPropertyEntry* entry = page->GetPropertyEntry(mId, &at);
        if (!entry)
            break;
        if (entry->mFlags.GetMask() & flags)
        {
            if (at == mPage || seen)
                return DezPropertyFlags::eOverride;
            seen = true;
        }
        // Continues above the page where the entry was found, since the pages skipped in between
        // have no entry of their own for this id.
        page = at->GetParentInstance();
    }
    return DezPropertyFlags::eInherit;
}

bool DezPropertyHandle::SetFlagsInheritType(uint32_t flags, DezPropertyFlags::EInheritType state)
{
    if (!mPage)
        return false;
    // Overriding requires a page above that has the property, because the starting bits are taken
    // from it. A property that inherits from nowhere gives false.
    if (state == DezPropertyFlags::eOverride)
    {
        DezPropertyPage* parent = mPage->GetParentInstance();
        const DezPropertyEntry* above = parent ? parent->GetPropertyEntry(mId) : nullptr;
        if (!above)
            return false;
        const uint32_t word = above->mFlags.GetFlags();
        DezPropertyFlags* local = mPage->ChangeFlagsState(mId, DezPropertyFlags::eOverride);
        if (!local)
            return false;
        // Copying the bits from above marks them as local without changing what readers see. Later
        // changes above no longer reach them.
        local->SetFlags(flags, word);
        return true;
    }
    if (state == DezPropertyFlags::eInherit)
    {
        // Giving up a local override unmarks the bits. Once no marked bit is left, the page is
        // told that the flags as a whole are inherited.
        if (DezPropertyEntry* local = mPage->GetLocalEntry(mId))
        {
            local->mFlags.UnsetMask(flags);
            mPage->NewFlagsStamp();
            if (local->mFlags.GetMask() == 0)
                mPage->SetFlagsInheritType(mId);
            return true;
        }
        // Without a local entry the flags are inherited already, which counts as success as long
        // as the property exists.
        return mPage->GetPropertyEntry(mId) != nullptr;
    }
    return false;
}

// ---- raw connections

namespace
{
// Finds the connection holder of the page's own entry and creates nothing. Null means that no
// connection has been made here yet. Holders of pages above are not considered.
DezPropertyConnect* OwnHolder(DezPropertyPage* page, int id)
{
    if (!page)
        return nullptr;
    // An object's connections are made on its root: its holder needs no entry search.
    if (id == 0)
        return page->GetLocalRootConnect();
    const DezPropertyEntry* e = page->GetLocalEntry(id);
    return e ? e->mConnect : nullptr;
}

// Each property's connection point carries its holder as its data, so the cast is valid just for
// points that belong to a DezPropertyConnect. A null point, as from an index without a match,
// gives an empty handle.
DezPropertyHandle HandleOf(DezConnectionPoint* point)
{
    const DezPropertyConnect* holder =
        point ? static_cast<const DezPropertyConnect*>(point->GetData()) : nullptr;
    return holder ? DezPropertyHandle(holder->mPage, holder->mId) : DezPropertyHandle();
}

// HandleOf(point).GetPageDataPtr(), from the holder alone.
DezPropertyOwner* OwnerOf(DezConnectionPoint* point)
{
    // Reads the owner kept in the holder and so avoids touching the page. This needs mOwner to be
    // kept equal to the page's data pointer.
    const DezPropertyConnect* holder =
        point ? static_cast<const DezPropertyConnect*>(point->GetData()) : nullptr;
    return holder && holder->mPage ? holder->mOwner : nullptr;
}

// Lists this short are filtered by a walk instead of a kept filtered view: most
// objects have a handful of connections, and a view costs several heap blocks per
// filter and object. Longer lists get their view, kept up to date on every change.
constexpr int kScanLimit = 8;

// One side (sources or destinations) of a holder's connections, read through a filter:
// through the filtered view when there is one or the list is long, else by a walk.
class FilteredSide
{
public:
    // Decides once how the list is read. Where a filtered view is used, mPoint moves to the view
    // and mFilter becomes null, so the other methods treat the view as an unfiltered list.
    FilteredSide(DezPropertyConnect* holder, DezConnectionPointFilter* filter, bool sources)
        : mPoint(&holder->mConnectionPoint), mFilter(filter), mSources(sources)
    {
        if (!mFilter)
            return;
        // An existing view is used whatever the length of the list. Otherwise the unfiltered count
        // decides: 8 connections are walked and 9 get a view.
        if (DezConnectionPoint* view = mPoint->SubConnectFind(mFilter))
        {
            mPoint = view;
            mFilter = nullptr;
        }
        else if (Count(*mPoint) > kScanLimit)
        {
            mPoint = mPoint->SubConnectGetOrCreate(mFilter);
            mFilter = nullptr;
        }
    }
    int GetCount() const
    {
        if (!mFilter)
            return Count(*mPoint);
        // Without a view, each call tests the whole list again, so callers should not ask for the
        // count at every loop step.
        int count = 0;
        for (int i = 0, n = Count(*mPoint); i < n; ++i)
            count += Accepts(i) ? 1 : 0;
        return count;
    }
    DezConnectionPoint* Get(int index) const
    {
        if (!mFilter)
            return mSources ? mPoint->GetSrc(index) : mPoint->GetDst(index);
        // A negative index would be counted down without meeting 0, so the walk is skipped.
        if (index < 0)
            return nullptr;
        for (int i = 0, n = Count(*mPoint); i < n; ++i)
        {
            // The index is counted down on accepted entries alone, because && skips the decrement
            // for the others. If entries 1, 3 and 4 pass, Get(1) lowers the index at 1 and returns
            // entry 3.
            if (Accepts(i) && index-- == 0)
                return mSources ? mPoint->GetSrc(i) : mPoint->GetDst(i);
        }
        return nullptr;
    }
    /// Calls `fn` with every point Get(i) gives for i below GetCount(), in order.
    template <class Fn> void ForEach(Fn&& fn) const
    {
        // One pass delivers everything, whereas Get for each index would restart the walk. The
        // count is read up front, so `fn` must not change the list.
        for (int i = 0, n = Count(*mPoint); i < n; ++i)
        {
            if (!mFilter || Accepts(i))
                fn(mSources ? mPoint->GetSrc(i) : mPoint->GetDst(i));
        }
    }

private:
    int Count(const DezConnectionPoint& point) const { return mSources ? point.GetSrcCount() : point.GetDstCount(); }
    bool Accepts(int i) const
    {
        // The filter judges the connection type along with the point, so one property may pass
        // through one connection and fail through another.
        return mSources ? mFilter->IsValidConnection(mPoint->GetSrc(i), mPoint->GetSrcType(i))
                        : mFilter->IsValidConnection(mPoint->GetDst(i), mPoint->GetDstType(i));
    }

    // The holder's own connection point, or the filtered view standing in for it.
    DezConnectionPoint* mPoint;
    // Null when nothing is left to test, either because no filter was given or because mPoint is
    // already filtered.
    DezConnectionPointFilter* mFilter;
    bool mSources;
};
} // namespace

namespace
{
// The own holders of the two properties of a connection, made where missing; false,
// with nothing made, when either property does not exist. A holder already made is
// what MakeLocalConnect would return: it is taken without the entry searches (the
// objects' roots on every connection after their first).
bool LocalHolders(DezPropertyPage* page, int id, DezPropertyPage* otherPage, int otherId,
                  DezPropertyConnect*& holder, DezPropertyConnect*& otherHolder)
{
    if (!page || !otherPage)
        return false;
    holder = OwnHolder(page, id);
    otherHolder = OwnHolder(otherPage, otherId);
    // Both properties are checked before either holder is made, so a failed connect leaves no
    // empty holder behind on the other property.
    if ((!holder && !page->GetPropertyEntry(id)) || (!otherHolder && !otherPage->GetPropertyEntry(otherId)))
        return false;
    if (!holder)
        holder = page->MakeLocalConnect(id);
    if (!otherHolder)
        otherHolder = otherPage->MakeLocalConnect(otherId);
    return holder && otherHolder;
}
} // namespace

// The raw connect creates missing holders but asks no owner. DezProperty::ConnectSrc adds the
// events.
bool DezPropertyHandle::ConnectSrc(const DezPropertyHandle& src, DezConnection::EType type)
{
    DezPropertyConnect* self = nullptr;
    DezPropertyConnect* other = nullptr;
    return LocalHolders(mPage, mId, src.mPage, src.mId, self, other) &&
           self->mConnectionPoint.ConnectSrc(&other->mConnectionPoint, type);
}

// Expressed as ConnectSrc on the destination's point, so both directions use the same operation of
// the connection point.
bool DezPropertyHandle::ConnectDst(const DezPropertyHandle& dst, DezConnection::EType type)
{
    DezPropertyConnect* self = nullptr;
    DezPropertyConnect* other = nullptr;
    return LocalHolders(mPage, mId, dst.mPage, dst.mId, self, other) &&
           other->mConnectionPoint.ConnectSrc(&self->mConnectionPoint, type);
}

// A missing holder on either side means there is no connection to remove. The call gives false and
// creates nothing.
bool DezPropertyHandle::DisconnectSrc(const DezPropertyHandle& src)
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    DezPropertyConnect* other = OwnHolder(src.mPage, src.mId);
    return self && other && self->mConnectionPoint.DisconnectSrc(&other->mConnectionPoint);
}

// Gathers the sources' points and removes them in one call, which spares the list a change for
// each source. Sources without a holder are left out and so are not in the count returned.
int DezPropertyHandle::DisconnectSrcs(const DezPropertyHandle* srcs, int count)
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    if (!self)
        return 0;
    std::vector<DezConnectionPoint*> points;
    // A negative count must be caught before the conversion, as it would become a huge size_t.
    points.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        if (DezPropertyConnect* other = OwnHolder(srcs[i].mPage, srcs[i].mId))
            points.push_back(&other->mConnectionPoint);
    return self->mConnectionPoint.DisconnectSrcs(points.data(), static_cast<int>(points.size()));
}

bool DezPropertyHandle::DisconnectDst(const DezPropertyHandle& dst)
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    DezPropertyConnect* other = OwnHolder(dst.mPage, dst.mId);
    return self && other && other->mConnectionPoint.DisconnectSrc(&self->mConnectionPoint);
}

namespace
{
// Whether `src` is connected as a source of `dst`. A connection between two holders'
// own points is listed at both ends, so the shorter list is searched (a document's
// member list can be long while a member has few destinations).
bool AreConnected(const DezConnectionPoint& src, const DezConnectionPoint& dst)
{
    // For a member with 2 destinations and a document with 5000 sources, the 2 entries are
    // searched. Equal lengths search the destination's sources.
    if (src.GetDstCount() < dst.GetSrcCount())
        return src.IsConnectedDst(&dst);
    return dst.IsConnectedSrc(&src);
}
} // namespace

bool DezPropertyHandle::IsConnectedSrc(const DezPropertyHandle& src) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    DezPropertyConnect* other = OwnHolder(src.mPage, src.mId);
    return self && other && AreConnected(other->mConnectionPoint, self->mConnectionPoint);
}

// The roles are swapped against IsConnectedSrc: this property is the source, so its point goes
// first.
bool DezPropertyHandle::IsConnectedDst(const DezPropertyHandle& dst) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    DezPropertyConnect* other = OwnHolder(dst.mPage, dst.mId);
    return self && other && AreConnected(self->mConnectionPoint, other->mConnectionPoint);
}

// No holder means no connections, hence 0. A filter on a long list may make the point build a
// view, so this const call can still allocate.
int DezPropertyHandle::GetSrcCount(DezConnectionPointFilter* filter) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    return self ? FilteredSide(self, filter, true).GetCount() : 0;
}

int DezPropertyHandle::GetDstCount(DezConnectionPointFilter* filter) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    return self ? FilteredSide(self, filter, false).GetCount() : 0;
}

// A missing holder and an index without a match give the same empty handle.
DezPropertyHandle DezPropertyHandle::GetSrc(DezConnectionPointFilter* filter, int index) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    return self ? HandleOf(FilteredSide(self, filter, true).Get(index)) : DezPropertyHandle();
}

DezPropertyHandle DezPropertyHandle::GetDst(DezConnectionPointFilter* filter, int index) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    return self ? HandleOf(FilteredSide(self, filter, false).Get(index)) : DezPropertyHandle();
}

// Same entry as GetSrc with the same arguments, but read as the owner from the holder, without
// building a handle.
DezPropertyOwner* DezPropertyHandle::GetSrcPageDataPtr(DezConnectionPointFilter* filter, int index) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    return self ? OwnerOf(FilteredSide(self, filter, true).Get(index)) : nullptr;
}

DezPropertyOwner* DezPropertyHandle::GetDstPageDataPtr(DezConnectionPointFilter* filter, int index) const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    return self ? OwnerOf(FilteredSide(self, filter, false).Get(index)) : nullptr;
}

// The handle given to `fn` is a temporary. A callback that needs it later has to copy it.
void DezPropertyHandle::ForEachSrc(DezConnectionPointFilter* filter,
                                   void (*fn)(void* context, const DezPropertyHandle& source), void* context) const
{
    if (DezPropertyConnect* self = OwnHolder(mPage, mId))
        FilteredSide(self, filter, true).ForEach([&](DezConnectionPoint* point) { fn(context, HandleOf(point)); });
}

// `fn` receives null for a source whose page has no owner, so the number of calls equals the
// filtered source count.
void DezPropertyHandle::ForEachSrcPageDataPtr(DezConnectionPointFilter* filter,
                                              void (*fn)(void* context, DezPropertyOwner* owner),
                                              void* context) const
{
    if (DezPropertyConnect* self = OwnHolder(mPage, mId))
        FilteredSide(self, filter, true)
            .ForEach([&](DezConnectionPoint* point) { fn(context, OwnerOf(point)); });
}

bool DezPropertyHandle::WipeAllConnections()
{
    // The holder comes from GetConnect and not from OwnHolder, unlike in the calls above. No owner
    // is asked or told from here.
    DezPropertyConnect* holder = mPage ? mPage->GetConnect(mId) : nullptr;
    if (!holder)
        return false;
    holder->mConnectionPoint.WipeConnectionList();
    return true;
}

// Drops the filtered views and keeps the connections. The next filtered read walks the list, or
// builds a view again if there are more than 8 connections.
bool DezPropertyHandle::ClearConnectCache()
{
    DezPropertyConnect* holder = mPage ? mPage->GetConnect(mId) : nullptr;
    if (!holder)
        return false;
    holder->mConnectionPoint.SubConnectRemoveAll();
    return true;
}

// Null until a holder has been made. Asking for the point does not create one.
DezConnectionPoint* DezPropertyHandle::GetConnectionPoint() const
{
    DezPropertyConnect* self = OwnHolder(mPage, mId);
    return self ? &self->mConnectionPoint : nullptr;
}

// ---- page level

void DezPropertyHandle::SetPageDataPtr(DezPropertyOwner* owner)
{
    if (mPage)
        mPage->SetPageDataPtr(owner);
}

DezPropertyOwner* DezPropertyHandle::GetPageDataPtr() const
{
    return mPage ? mPage->GetPageDataPtr() : nullptr;
}

bool DezPropertyHandle::IsAReferenceTo() const
{
    return GetReferenceTo() != nullptr;
}

// Gives the owner of the page that this one is an instance of. Null covers both a page that is no
// instance and a parent page without an owner, and IsAReferenceTo answers false in both cases.
DezPropertyOwner* DezPropertyHandle::GetReferenceTo() const
{
    const DezPropertyPage* parent = mPage ? mPage->GetParentInstance() : nullptr;
    return parent ? parent->GetPageDataPtr() : nullptr;
}

int DezPropertyHandle::GetReferencedByCount() const
{
    return mPage ? mPage->GetReferencedByCount() : 0;
}

// The index runs below GetReferencedByCount. An instance whose page has no owner gives null as
// well.
DezPropertyOwner* DezPropertyHandle::GetReferencedBy(int index) const
{
    const DezPropertyPage* instance = mPage ? mPage->GetReferencedBy(index) : nullptr;
    return instance ? instance->GetPageDataPtr() : nullptr;
}

void DezPropertyHandle::BeginCreateOrFindProperty()
{
    if (mPage)
        mPage->BeginCreateOrFindProperty();
}

void DezPropertyHandle::EndCreateOrFindProperty()
{
    if (mPage)
        mPage->EndCreateOrFindProperty();
}

bool DezPropertyHandle::PushPropertiesToParentInstance()
{
    // The push concerns the whole page, so it is accepted on the root handle alone.
    if (!mPage || mId != 0)
        return false;
    mPage->PushPropertiesToParentInstance();
    return true;
}

bool DezPropertyHandle::Destroy()
{
    if (!mPage)
        return false;
    // Destroying the root removes the page with its whole property tree. Other handles to that
    // page then hold a dangling pointer and must not be used.
    if (mId == 0)
    {
        DezPropertyPage* page = mPage;
        // A page made in a caller's room was not allocated by DezNew, so its destructor runs and
        // its memory is left to the caller.
        if (page->IsMadeInRoom())
            page->~DezPropertyPage();
        else
            DezDelete(page);
        *this = DezPropertyHandle();
        return true;
    }
    DezPropertyPage* holder = nullptr;
    // The entry is removed from the page that holds it, which for an inherited property is a page
    // above this one. On failure the handle keeps its value, and on success it becomes empty.
    if (!mPage->GetPropertyEntry(mId, &holder))
        return false;
    holder->RemoveEntry(mId);
    *this = DezPropertyHandle();
    return true;
}

} // namespace diviva
