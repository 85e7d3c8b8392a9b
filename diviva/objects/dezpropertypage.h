// Property pages: the storage of the properties of one object, class or data type.
//
// Inside a page a property is an integer id; properties form a tree through parent
// ids, id 0 being the root. A page created as an instance of another page takes
// whatever it does not hold itself (descriptor, value, connection holder, flags)
// from that parent instance page, and so on up the chain: class defaults, reference
// clones and copy on write all follow from it. Pages are reached only through
// property handles.
//
// Look-up by id is a direct index on dense pages and a binary search otherwise;
// look-up by name goes through a hash index of (parent id, case-folded name) built
// on first use and kept up to date, so both case-sensitive and case-insensitive
// searches cost one probe per page of the chain.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "diviva/objects/dezconnectionpoint.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezPropertyOwner;
class DezPropertyPage;

/// Id counter shared by every page of a chain, so ids never collide along it.
struct DezPropertyIdCounter
{
    int mRefCount;
    int mNextId;
};

/// Descriptor of a property, shared by every entry that points to it.
struct DezPropertyInfo
{
    int mRefCount;
    char* mName;        ///< never null
    uint32_t mNameHash; ///< hash of the case-folded name
    char* mLabel;       ///< null for the empty label
    EDezType mType;     ///< used when mTypeInfo is null
    DezPropertyPage* mTypeInfo;
    int mUserTag;
    void* mMin;
    void* mSoftMin;
    void* mMax;
    void* mSoftMax;
    EDezType mLimitType; ///< type the limit buffers were built with
    void* mUserData;
    DezStringList* mEnumList; ///< null until the first enum operation

    /// A descriptor with count 0.
    static DezPropertyInfo* Create(const char* name, EDezType type, DezPropertyPage* typeInfo);
    /// Same name, empty label, the source's data type (or bare type); nothing else.
    static DezPropertyInfo* Copy(const DezPropertyInfo* source);
    void IncRef() { ++mRefCount; }
    void DecRef();
    /// mType, or the root type of the data-type page (recursively).
    EDezType GetType() const;

    /// Counts, process-wide, every item added to, changed in or removed from the
    /// enumeration list of any descriptor, and every descriptor destroyed with a list:
    /// while it is unchanged, a descriptor seen before holds the same items.
    static uint64_t GetEnumChangeCount() { return sEnumChangeCount.load(std::memory_order_relaxed); }
    static void CountEnumChange() { sEnumChangeCount.fetch_add(1, std::memory_order_relaxed); }
    static std::atomic<uint64_t> sEnumChangeCount;
};

/// Connection holder of a property in one page.
///
/// The page, id and owner sit first, beside the point's payload pointer: going from a
/// listed point to its property or its owner (what every filtered look-up does for
/// each entry) reads one cache line of the holder and not the page.
struct DezPropertyConnect
{
    DezPropertyConnect(DezPropertyPage* page, int id, DezPropertyOwner* owner)
        : mRefCount(0), mId(id), mPage(page), mOwner(owner), mConnectionPoint(this)
    {
        // The member point is of the base class itself.
        mConnectionPoint.SetFlags(mConnectionPoint.GetFlags() | DezConnectionPoint::eBaseNotify);
    }
    /// A holder for the property `id` of the page, with the page's owner, on the heap.
    static DezPropertyConnect* Create(DezPropertyPage* page, int id);
    void IncRef() { ++mRefCount; }
    /// The last release destroys the holder: in its page's room when it was made
    /// there (see DezPropertyPage::MakeLocalConnect), else on the heap.
    void DecRef();

    int mRefCount;
    int mId;
    DezPropertyPage* mPage;
    /// mPage->GetPageDataPtr(), kept equal to it by the page.
    DezPropertyOwner* mOwner;
    DezConnectionPoint mConnectionPoint;
};

/// What one page holds of one property id.
struct DezPropertyEntry
{
    int mId;
    int mParentId;
    DezPropertyInfo* mInfo;
    DezPropertyValue* mValue;
    DezPropertyConnect* mConnect;
    DezPropertyFlags mFlags;

    bool IsEmpty() const { return !mInfo && !mValue && !mConnect && mFlags.GetMask() == 0; }
};

class DezPropertyNameIndex;

class DezPropertyPage
{
public:
    /// Standalone page with a root (id 0) of that name and bare type or data type.
    DezPropertyPage(const char* name, EDezType type, DezPropertyPage* typeInfo);
    /// Instance of `parent`: shares its id counter and holds no entry.
    explicit DezPropertyPage(DezPropertyPage* parent);
    ~DezPropertyPage();
    DezPropertyPage(const DezPropertyPage&) = delete;
    DezPropertyPage& operator=(const DezPropertyPage&) = delete;

    // Look-up along the chain.
    /// This page's own entry of the id, or null.
    DezPropertyEntry* GetLocalEntry(int id) const
    {
        if (mCount == 0)
            return nullptr;
        // Dense pages (class pages) are indexed directly.
        const unsigned offset = static_cast<unsigned>(id - mEntries[0].mId);
        if (offset < static_cast<unsigned>(mCount) && mEntries[offset].mId == id)
            return &mEntries[offset];
        return SearchLocalEntry(id);
    }
    /// The nearest entry of the id and the page holding it.
    DezPropertyEntry* GetPropertyEntry(int id, DezPropertyPage** holder = nullptr) const;
    DezPropertyInfo* GetInfo(int id, DezPropertyPage** holder = nullptr) const;
    DezPropertyValue* GetValue(int id, DezPropertyPage** holder = nullptr) const
    {
        for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
        {
            const DezPropertyEntry* e = p->GetLocalEntry(id);
            if (e && e->mValue)
            {
                if (holder)
                    *holder = const_cast<DezPropertyPage*>(p);
                return e->mValue;
            }
        }
        if (holder)
            *holder = nullptr;
        return nullptr;
    }
    DezPropertyConnect* GetConnect(int id, DezPropertyPage** holder = nullptr) const;
    /// This page's own connection holder of the root (id 0), or null: what
    /// GetLocalEntry(0)->mConnect gives, kept in the page itself so the connection
    /// queries of an object (all made on its root) do not read its entries.
    DezPropertyConnect* GetLocalRootConnect() const { return mRootConnect; }
    /// The value of the page furthest up the chain that holds one.
    DezPropertyValue* GetFirstValue(int id) const;
    /// Smallest id above `id` (-1 counts as 0) along the chain; -1 when none. `entry`
    /// receives its entry in the page furthest up the chain that holds one, `nearest`
    /// its entry in the nearest such page (what GetPropertyEntry answers).
    int GetMinimumPropertyIdAndEntry(int id, DezPropertyEntry** entry = nullptr,
                                     DezPropertyEntry** nearest = nullptr) const;
    /// One more than the largest id along the chain.
    int GetPropertyEntryCount() const;
    /// Merged flags of the id along the chain; 0 without entry.
    uint32_t GetFlags(int id) const;

    // Changes.
    /// Adds a property under `parentId`; takes references on the given items.
    int Add(int parentId, DezPropertyInfo* info, DezPropertyValue* value, DezPropertyConnect* connect,
            bool copyTypeChildren);
    /// eOverride: a local entry (made empty when inherited); eInherit: drops the local entry.
    DezPropertyEntry* ChangePropertyEntryState(int id, DezPropertyFlags::EInheritType state);
    /// Value form: eOverride gives a local copy; other states drop the local value.
    DezPropertyValue* ChangeValueState(int id, DezPropertyFlags::EInheritType state);
    /// Flags form: eOverride gives local flags; other states reset them.
    DezPropertyFlags* ChangeFlagsState(int id, DezPropertyFlags::EInheritType state);
    /// Resets the local flags to inherit; true.
    bool SetFlagsInheritType(int id);
    /// Replaces the descriptor of a local entry, keeping the name index in step.
    void SetEntryInfo(int id, DezPropertyInfo* info);
    /// Gives a local entry a connection holder when it has none; returns it.
    DezPropertyConnect* MakeLocalConnect(int id);
    /// Removes and deletes this page's own entry of the id.
    void RemoveEntry(int id);
    /// Moves this page's items into its parent instance page.
    void PushPropertiesToParentInstance();

    // Names.
    int FastFind(int parentId, const char* name, const DezPropertyPage* typeInfo, bool caseSensitive) const;
    int Find(int parentId, const char* name, const DezPropertyPage* typeInfo, bool caseSensitive,
             const char* separators) const;
    void BeginCreateOrFindProperty();
    void EndCreateOrFindProperty();

    // Page level.
    DezPropertyPage* GetParentInstance() const { return mParentInstance; }
    /// Marks a page constructed in room its owner provides: destroying it leaves the memory.
    void SetMadeInRoom() { mMadeInRoom = true; }
    bool IsMadeInRoom() const { return mMadeInRoom; }
    DezPropertyOwner* GetPageDataPtr() const { return mPageDataPtr; }
    /// Sets the owner, for the page and for the connection holders it holds.
    void SetPageDataPtr(DezPropertyOwner* owner);
    int GetReferencedByCount() const { return mReferencedByLive; }
    DezPropertyPage* GetReferencedBy(int index);
    int GetEntryCount() const { return mCount; }
    /// This page's own entries (GetEntryCount of them, in id order).
    const DezPropertyEntry* GetEntries() const { return mEntries; }
    /// Id of this page's own last entry (ids only grow), -1 without entries.
    int GetLastLocalId() const { return mCount ? mEntries[mCount - 1].mId : -1; }
    /// Counts, process-wide, every entry added to or removed from any page: no page's
    /// entry count or last id has changed while the count is unchanged.
    static uint64_t GetEntryChangeCount() { return sEntryChangeCount.load(std::memory_order_relaxed); }
    /// Counts, process-wide, every change to the value an entry of any page holds: a
    /// value given to an entry, replaced or dropped, an entry with a value added or
    /// removed, a page destroyed. While it is unchanged a property reads the value
    /// GetValue found for it before; writing into that value does not count.
    static uint64_t GetValueChangeCount() { return sValueChangeCount.load(std::memory_order_relaxed); }
    /// Changes whenever an entry is added to or removed from this page, an entry's
    /// descriptor is replaced or the page leaves its parent instance, and differs from
    /// the stamp of every page made before it (taken from a process-wide count, so it
    /// repeats only after 2^32 such changes): while it is unchanged, a name looked up on
    /// the page finds what it found before.
    uint32_t GetEntryStamp() const { return mEntryStamp; }
    /// Changes whenever the flags of an entry this page holds may change in place: while
    /// both it and the entry stamp are unchanged, every entry holds the flags it held
    /// (an entry added or removed changes the entry stamp instead). Counted per page.
    uint32_t GetFlagsStamp() const { return mFlagsStamp; }
    /// To be called by every writer of the flags of an entry of this page.
    void NewFlagsStamp() { ++mFlagsStamp; }

private:
    DezPropertyEntry* SearchLocalEntry(int id) const;
    void InsertEntry(const DezPropertyEntry& entry);
    void DeleteEntryItems(DezPropertyEntry& entry);
    void IndexAdd(const DezPropertyEntry& entry);
    void IndexRemove(const DezPropertyEntry& entry);
    bool EnsureNameIndex() const;
    bool Matches(int id, int parentId, const char* name, const DezPropertyPage* typeInfo,
                 bool caseSensitive) const;
    void AddReferencedBy(DezPropertyPage* instance);
    void RemoveReferencedBy(DezPropertyPage* instance);
    void CompactReferencedBy();
    void DetachInstance(DezPropertyPage* instance);
    static void CountEntryChange() { sEntryChangeCount.fetch_add(1, std::memory_order_relaxed); }
    static void CountValueChange() { sValueChangeCount.fetch_add(1, std::memory_order_relaxed); }
    void NewEntryStamp() { mEntryStamp = sEntryStampCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    static std::atomic<uint64_t> sEntryChangeCount;
    static std::atomic<uint64_t> sValueChangeCount;
    static std::atomic<uint32_t> sEntryStampCount;

    // The members every connection query reads come first, so they mostly share
    // one cache line: a scene's queries visit many pages once each.
    DezPropertyEntry* mEntries; ///< sorted by id
    int mCount;
    int mCapacity;
    DezPropertyOwner* mPageDataPtr;
    DezPropertyConnect* mRootConnect; ///< mConnect of the own entry of id 0, or null
    DezPropertyPage* mParentInstance;
    DezPropertyPage** mReferencedBy; ///< creation order; null slots are removed pages
    int mReferencedBySize;
    int mReferencedByCapacity;
    int mReferencedByLive;
    int mSlotInParent; ///< index in the parent instance's mReferencedBy
    mutable DezPropertyNameIndex* mNameIndex;
    int mNameIndexDepth;
    uint32_t mEntryStamp; ///< fills the room before mIdCounter: pages stay as large as they were
    DezPropertyIdCounter* mIdCounter;

    // Every object connected to anything has a root holder: the page keeps room for
    // it, so an object's page and holder are not two more heap blocks beside the
    // object's own (their allocation and release showed in the profile of scenes of
    // many nodes). The entries stay on the heap: room for them here would lie unused
    // in every page that holds more (most nodes' pages), and cost more than it saved.
    bool mRootConnectInRoom = false; ///< a holder lives in mRootConnectRoom
    bool mMadeInRoom = false;        ///< the page's own memory is not its to free
    /// On a page with instances: the entry count the instance that last added an entry
    /// reached. Instances of one class mostly end alike, so a growing instance takes this
    /// much room at once instead of growing step by step (fills the room before mFlagsStamp).
    std::atomic<uint16_t> mInstanceEntryHint{0};
    uint32_t mFlagsStamp = 0;        ///< fills the room before mRootConnectRoom
    alignas(DezPropertyConnect) unsigned char mRootConnectRoom[sizeof(DezPropertyConnect)];
    /// A new holder for the id: the root's in the room while it is free, else on the heap.
    DezPropertyConnect* NewConnect(int id);
    friend struct DezPropertyConnect;
};

/// Case-folded (ASCII) hash of a property name.
uint32_t DezPropertyNameHash(const char* name);
/// ASCII case-insensitive comparison, independent of the locale.
int DezPropertyNameCaseCompare(const char* a, const char* b);

} // namespace diviva
