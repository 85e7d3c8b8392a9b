/*
 * Stores named, typed properties in pages that can be instanced: an instance page keeps only what
 * it changes and reads the rest through its chain of parent pages. Entries sit in one array sorted
 * by id, and a page and its instances draw ids from a shared counter, so one id means the same
 * property along the chain. Reads walk from the nearest page upward, while a change first makes a
 * local entry and then fills it. Descriptors, values and connection holders are reference counted,
 * and each entry owns one reference to each item it holds. Name look-ups scan short pages and use
 * a hash index on longer ones, which must be kept in step with the entries' descriptors.
 */
#include "diviva/objects/dezpropertypage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpropertyowner.h"

namespace diviva
{

namespace
{
// Bounds both the walk through type pages in GetType and the nested copying of type children in
// Add, so a type that refers back to itself cannot recurse without end.
constexpr int kMaxTypeDepth = 64;
// A page with fewer entries than this gets no name index and is scanned instead.
constexpr int kIndexThreshold = 8;
// The most room an instance page takes at once on the word of its class's last instance.
constexpr int kEntryHintLimit = 16;

// Folds only A to Z, independent of the locale; bytes above 127 pass through unchanged.
char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Spreads the high bits into the low ones, because the index picks a slot from the low bits alone.
// Every step is reversible, so two different inputs never give the same result.
uint32_t Mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}
} // namespace

// FNV-1a over the folded characters. Names that differ only in ASCII case hash alike, so one index
// serves both case-sensitive and case-insensitive searches; Matches settles the exact comparison.
// A null name hashes like an empty one.
uint32_t DezPropertyNameHash(const char* name)
{
    uint32_t h = 2166136261u;
    for (const char* p = name; p && *p; ++p)
    {
        h ^= static_cast<unsigned char>(FoldAscii(*p));
        h *= 16777619u;
    }
    return h;
}

// Both names must be non-null. Bytes are compared as unsigned, and testing x for zero is enough to
// end the loop because x equals y at that point.
int DezPropertyNameCaseCompare(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const unsigned char x = static_cast<unsigned char>(FoldAscii(*a));
        const unsigned char y = static_cast<unsigned char>(FoldAscii(*b));
        if (x != y || x == 0)
            return x - y;
    }
}

// ---- name index: open addressing over (parent id, folded name hash) -> id

class DezPropertyNameIndex
{
public:
    DezPropertyNameIndex() = default;
    ~DezPropertyNameIndex() { DezFree(mSlots); }
    DezPropertyNameIndex(const DezPropertyNameIndex&) = delete;
    DezPropertyNameIndex& operator=(const DezPropertyNameIndex&) = delete;

    // Makes no check for an existing entry: inserting the same triple twice stores it twice.
    // Several ids may share a parent and a hash, as siblings of the same name do.
    void Insert(int parentId, uint32_t nameHash, int id)
    {
        // Keeps the table at most three quarters full, so a free slot always remains to end the
        // probe loops. With 16 slots the 12th insert gives 48 > 48 and stays, the 13th gives 52 >
        // 48 and grows. With no table yet the mask is 0, so 4 > 3 makes the first insert allocate.
        if ((mCount + 1) * 4 > static_cast<int>(mMask + 1) * 3)
            Grow();
        const uint32_t key = Key(parentId, nameHash);
        uint32_t i = key & mMask;
        while (mSlots[i].mId != -1)
            i = (i + 1) & mMask;
        mSlots[i] = {key, parentId, id};
        ++mCount;
    }

    // Needs the same parent id and hash the entry was inserted with, since they choose where
    // probing starts. A triple that is not present leaves the table unchanged.
    void Remove(int parentId, uint32_t nameHash, int id)
    {
        if (!mSlots)
            return;
        const uint32_t key = Key(parentId, nameHash);
        uint32_t i = key & mMask;
        while (mSlots[i].mId != -1)
        {
            if (mSlots[i].mId == id && mSlots[i].mKey == key && mSlots[i].mParentId == parentId)
            {
                Erase(i);
                --mCount;
                return;
            }
            i = (i + 1) & mMask;
        }
    }

    // Passes on each id stored under this parent and name hash. Different names can share a hash,
    // so the callback has to compare the names itself, and it must not insert or remove while the
    // probe is running.
    template <class F> void ForEach(int parentId, uint32_t nameHash, F&& f) const
    {
        if (!mSlots)
            return;
        const uint32_t key = Key(parentId, nameHash);
        for (uint32_t i = key & mMask; mSlots[i].mId != -1; i = (i + 1) & mMask)
            if (mSlots[i].mKey == key && mSlots[i].mParentId == parentId)
                f(mSlots[i].mId);
    }

private:
    struct Slot
    {
        uint32_t mKey;
        int mParentId;
        int mId; ///< -1 for a free slot
    };

    // Mixing in the parent id keeps equal names under different parents, common among members of
    // compound types, from piling up in one probe sequence.
    static uint32_t Key(int parentId, uint32_t nameHash)
    {
        return Mix(nameHash ^ (static_cast<uint32_t>(parentId) * 0x9E3779B1u));
    }

    // The size starts at 16 and doubles, staying a power of two so that a mask can replace the
    // modulo. Entries are placed again from their stored keys, without touching any name.
    void Grow()
    {
        const uint32_t size = mSlots ? (mMask + 1) * 2 : 16;
        Slot* old = mSlots;
        const uint32_t oldSize = mSlots ? mMask + 1 : 0;
        mSlots = static_cast<Slot*>(DezMalloc(DezAllocSize(size, sizeof(Slot))));
        // Only the id needs a starting value: the key and parent id are read just from slots whose
        // id is not -1.
        for (uint32_t i = 0; i < size; ++i)
            mSlots[i].mId = -1;
        mMask = size - 1;
        for (uint32_t i = 0; i < oldSize; ++i)
            if (old[i].mId != -1)
            {
                uint32_t j = old[i].mKey & mMask;
                while (mSlots[j].mId != -1)
                    j = (j + 1) & mMask;
                mSlots[j] = old[i];
            }
        DezFree(old);
    }

    // Backward-shift deletion keeps every probe sequence unbroken.
    void Erase(uint32_t i)
    {
        uint32_t j = i;
        for (;;)
        {
            j = (j + 1) & mMask;
            if (mSlots[j].mId == -1)
                break;
            const uint32_t home = mSlots[j].mKey & mMask;
            // True when the entry's home lies after the hole i and up to j, counting around the
            // end; a probe for it then never crosses the hole and it may stay. With 16 slots, i =
            // 14 and j = 1, home 15 stays, while home 14 must move back into the hole.
            const bool between = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
            if (!between)
            {
                mSlots[i] = mSlots[j];
                // The slot just vacated is the new hole, and the scan goes on from there until a
                // free slot ends the run.
                i = j;
            }
        }
        mSlots[i].mId = -1;
    }

    Slot* mSlots = nullptr;
    // Table size minus one, but also 0 while there is no table, so mSlots tells the two apart.
    uint32_t mMask = 0;
    int mCount = 0;
};

// ---- descriptors and holders

namespace
{
// A null text becomes an empty string, so a descriptor's name can be read without a null test.
char* Duplicate(const char* text)
{
    const size_t n = std::strlen(text ? text : "");
    char* copy = static_cast<char*>(DezMalloc(n + 1));
    std::memcpy(copy, text ? text : "", n + 1);
    return copy;
}
} // namespace

// The block is zero-filled, so the descriptor starts without label, limits or enum list and with
// no reference; whoever keeps it calls IncRef. When a type page is given, the type argument is
// dropped and GetType reads the type from that page.
DezPropertyInfo* DezPropertyInfo::Create(const char* name, EDezType type, DezPropertyPage* typeInfo)
{
    DezPropertyInfo* info = static_cast<DezPropertyInfo*>(DezCalloc(1, sizeof(DezPropertyInfo)));
    try
    {
        info->mName = Duplicate(name);
    }
    catch (...)
    {
        DezFree(info);
        throw;
    }
    info->mNameHash = DezPropertyNameHash(info->mName);
    info->mType = typeInfo ? eDezUndefined : type;
    info->mTypeInfo = typeInfo;
    return info;
}

// Goes through Create, so the copy has its own name string, shares the type page and starts
// unreferenced. Only these three arguments are carried over.
DezPropertyInfo* DezPropertyInfo::Copy(const DezPropertyInfo* source)
{
    return Create(source->mName, source->mType, source->mTypeInfo);
}

void DezPropertyInfo::DecRef()
{
    if (--mRefCount > 0)
        return;
    // Each limit is a separate heap value of type mLimitType, so its content is destructed before
    // its block is freed.
    void* limits[4] = {mMin, mSoftMin, mMax, mSoftMax};
    for (void* limit : limits)
        if (limit)
        {
            DezTypeDestruct(mLimitType, limit);
            DezFree(limit);
        }
    if (mEnumList)
    {
        // Another descriptor may take this address: it is not the one seen before.
        CountEnumChange();
        DezDelete(mEnumList);
    }
    DezFree(mLabel);
    DezFree(mName);
    DezFree(this);
}

// Follows the root descriptor of one type page after another until a descriptor has no type page,
// and returns that one's plain type. A missing root or a chain of 64 steps gives eDezUndefined.
EDezType DezPropertyInfo::GetType() const
{
    const DezPropertyInfo* info = this;
    for (int depth = 0; depth < kMaxTypeDepth; ++depth)
    {
        if (!info->mTypeInfo)
            return info->mType;
        info = info->mTypeInfo->GetInfo(0);
        if (!info)
            return eDezUndefined;
    }
    return eDezUndefined;
}

// With 64-bit pointers a holder stays within the 120 bytes a 128-byte heap block
// gives: the owner took the room the connection point no longer spends on a capacity.
static_assert(sizeof(void*) != 8 || sizeof(DezPropertyConnect) <= 120);

// Takes the owner from the page at this moment; SetPageDataPtr updates the holders in the page's
// entries when the owner changes later.
DezPropertyConnect* DezPropertyConnect::Create(DezPropertyPage* page, int id)
{
    return DezNew<DezPropertyConnect>(page, id, page ? page->GetPageDataPtr() : nullptr);
}

void DezPropertyConnect::DecRef()
{
    if (--mRefCount > 0)
        return;
    // Has to come before destruction: in wipe mode the list is forgotten first, so the destructor
    // finds no connections to undo one by one.
    if (DezPropertyOwner::GetWipeMode())
        mConnectionPoint.WipeConnectionList();
    // Read before the destructor runs, because the page is still needed afterwards to mark its
    // room as free.
    DezPropertyPage* page = mPage;
    if (page && static_cast<void*>(this) == static_cast<void*>(page->mRootConnectRoom))
    {
        // This holder lives inside the page's own storage, so it is destroyed in place and must
        // not be handed to the heap. Clearing the flag lets NewConnect use the room again.
        this->~DezPropertyConnect();
        page->mRootConnectInRoom = false;
        return;
    }
    DezDelete(this);
}

// The first holder for the root property is built in room reserved inside the page, which saves a
// heap block. Other ids, or a second root holder while the room is taken, go to the heap; DecRef
// tells the two apart by address.
DezPropertyConnect* DezPropertyPage::NewConnect(int id)
{
    if (id != 0 || mRootConnectInRoom)
        return DezPropertyConnect::Create(this, id);
    DezPropertyConnect* connect =
        ::new (static_cast<void*>(mRootConnectRoom)) DezPropertyConnect(this, id, mPageDataPtr);
    mRootConnectInRoom = true;
    return connect;
}

// ---- page construction and destruction

DezPropertyPage::DezPropertyPage(const char* name, EDezType type, DezPropertyPage* typeInfo)
    : mEntries(nullptr), mCount(0), mCapacity(0), mPageDataPtr(nullptr), mRootConnect(nullptr),
      mParentInstance(nullptr), mReferencedBy(nullptr), mReferencedBySize(0), mReferencedByCapacity(0),
      mReferencedByLive(0), mSlotInParent(-1), mNameIndex(nullptr), mNameIndexDepth(0), mEntryStamp(0),
      mIdCounter(nullptr)
{
    NewEntryStamp();
    // Every page instanced from this one, directly or through other instances, shares this
    // counter, so a property added to any of them gets an id no other page of the family uses.
    mIdCounter = static_cast<DezPropertyIdCounter*>(DezMalloc(sizeof(DezPropertyIdCounter)));
    mIdCounter->mRefCount = 1;
    mIdCounter->mNextId = 0;
    DezPropertyInfo* info = nullptr;
    DezPropertyValue* value = nullptr;
    try
    {
        // Both items are held while the root is added, so a failure releases them once.
        info = DezPropertyInfo::Create(name, type, typeInfo);
        info->IncRef();
        value = DezPropertyValue::Create(nullptr, info->GetType());
        value->IncRef();
        // The fresh counter makes this id 0, the root, and -1 marks it as having no parent.
        // Children are copied in only when a type page was given.
        Add(-1, info, value, nullptr, typeInfo != nullptr);
    }
    catch (...)
    {
        // The language runs no destructor for an object whose constructor throws, so entries and
        // the id counter are released by hand here.
        this->~DezPropertyPage();
        if (value)
            value->DecRef();
        if (info)
            info->DecRef();
        throw;
    }
    value->DecRef();
    info->DecRef();
}

DezPropertyPage::DezPropertyPage(DezPropertyPage* parent)
    : mEntries(nullptr), mCount(0), mCapacity(0), mPageDataPtr(nullptr), mRootConnect(nullptr),
      mParentInstance(parent), mReferencedBy(nullptr), mReferencedBySize(0), mReferencedByCapacity(0),
      mReferencedByLive(0), mSlotInParent(-1), mNameIndex(nullptr), mNameIndexDepth(0), mEntryStamp(0),
      mIdCounter(parent->mIdCounter)
{
    // An instance starts with no entries at all; everything is read through the parent until
    // something is overridden.
    NewEntryStamp();
    ++mIdCounter->mRefCount;
    // Registration lets the parent detach this page if the parent is destroyed first.
    parent->AddReferencedBy(this);
}

DezPropertyPage::~DezPropertyPage()
{
    // Instances must be detached before any entry goes, because DetachInstance copies descriptors
    // and values out of this page.
    for (int i = 0; i < mReferencedBySize; ++i)
        if (mReferencedBy[i])
            DetachInstance(mReferencedBy[i]);
    // Dropping the index first spares the loop below from removing each name from a table that is
    // about to vanish.
    DezDelete(mNameIndex);
    mNameIndex = nullptr;
    if (mCount)
        CountEntryChange();
    CountValueChange();
    for (int i = mCount - 1; i >= 0; --i)
    {
        // The entry is taken out and the count lowered before its items are released, so anything
        // reading the page during the release no longer finds it.
        DezPropertyEntry entry = mEntries[i];
        mCount = i;
        DeleteEntryItems(entry);
    }
    DezFree(mEntries);
    mEntries = nullptr;
    if (mParentInstance)
        mParentInstance->RemoveReferencedBy(this);
    if (mIdCounter && --mIdCounter->mRefCount == 0)
        DezFree(mIdCounter);
    DezFree(mReferencedBy);
}

void DezPropertyPage::DetachInstance(DezPropertyPage* instance)
{
    // The instance keeps reading what it read before: every item it inherited from
    // this page becomes its own, and every flag bit is fixed to its merged value.
    const int count = GetPropertyEntryCount();
    // GetMinimumPropertyIdAndEntry never returns id 0, so the root is tested separately. The bound
    // comes from this page and its ancestors: higher ids can only be the instance's own.
    for (int id = instance->GetPropertyEntry(0) ? 0 : instance->GetMinimumPropertyIdAndEntry(0);
         id != -1 && id < count; id = instance->GetMinimumPropertyIdAndEntry(id))
    {
        const uint32_t merged = instance->GetFlags(id);
        DezPropertyPage* infoHolder = nullptr;
        DezPropertyPage* valueHolder = nullptr;
        DezPropertyInfo* info = instance->GetInfo(id, &infoHolder);
        DezPropertyValue* value = instance->GetValue(id, &valueHolder);
        // Guarantees a local entry, which the steps below rely on: SetEntryInfo does nothing
        // without one, and the GetLocalEntry results are used without a test.
        instance->ChangePropertyEntryState(id, DezPropertyFlags::eOverride);
        if (info && infoHolder != instance)
            instance->SetEntryInfo(id, DezPropertyInfo::Copy(info));
        if (value && valueHolder != instance)
        {
            DezPropertyValue* copy = value->Clone();
            copy->IncRef();
            instance->GetLocalEntry(id)->mValue = copy;
            CountValueChange();
        }
        DezPropertyFlags flags;
        flags.SetFlags(DezPropertyFlags::eAllFlags, merged);
        instance->GetLocalEntry(id)->mFlags = flags;
    }
    // Cut only after the loop, since each look-up above still reads through this link.
    instance->mParentInstance = nullptr;
    instance->mSlotInParent = -1;
    instance->NewEntryStamp();
    instance->NewFlagsStamp();
}

// ---- referenced-by bookkeeping: creation order kept, O(1) removal

void DezPropertyPage::AddReferencedBy(DezPropertyPage* instance)
{
    if (mReferencedBySize == mReferencedByCapacity)
    {
        // Reuses holes before growing, but only if more than half the slots are empty. With 8
        // slots full and 3 live, 6 < 8 compacts to 3; with 4 live, 8 < 8 is false and the capacity
        // doubles to 16.
        if (mReferencedByLive * 2 < mReferencedBySize)
            CompactReferencedBy();
        if (mReferencedBySize == mReferencedByCapacity)
        {
            const int capacity = mReferencedByCapacity ? mReferencedByCapacity * 2 : 4;
            mReferencedBy = static_cast<DezPropertyPage**>(DezRealloc(
                mReferencedBy, DezAllocSize(static_cast<size_t>(capacity), sizeof(DezPropertyPage*))));
            mReferencedByCapacity = capacity;
        }
    }
    // The instance remembers its slot, which lets RemoveReferencedBy find it without a search.
    instance->mSlotInParent = mReferencedBySize;
    mReferencedBy[mReferencedBySize++] = instance;
    ++mReferencedByLive;
}

void DezPropertyPage::RemoveReferencedBy(DezPropertyPage* instance)
{
    // The slot number is trusted only if the array agrees, so a page that is not listed is left
    // alone.
    const int slot = instance->mSlotInParent;
    if (slot < 0 || slot >= mReferencedBySize || mReferencedBy[slot] != instance)
        return;
    // Leaves a hole instead of shifting, which keeps creation order and the slot numbers of the
    // others. Holes at the end are trimmed just below.
    mReferencedBy[slot] = nullptr;
    --mReferencedByLive;
    instance->mSlotInParent = -1;
    while (mReferencedBySize > 0 && !mReferencedBy[mReferencedBySize - 1])
        --mReferencedBySize;
}

// Closes the holes in place without changing the order, and gives each moved instance its new slot
// number; without that, its later removal would be ignored.
void DezPropertyPage::CompactReferencedBy()
{
    int out = 0;
    for (int i = 0; i < mReferencedBySize; ++i)
        if (mReferencedBy[i])
        {
            mReferencedBy[out] = mReferencedBy[i];
            mReferencedBy[out]->mSlotInParent = out;
            ++out;
        }
    mReferencedBySize = out;
}

// Holders copy the owner when they are created, so those already in this page's entries are
// brought up to date here. Instances keep their own owner.
void DezPropertyPage::SetPageDataPtr(DezPropertyOwner* owner)
{
    mPageDataPtr = owner;
    for (int i = 0; i < mCount; ++i)
        if (DezPropertyConnect* connect = mEntries[i].mConnect)
            connect->mOwner = owner;
}

DezPropertyPage* DezPropertyPage::GetReferencedBy(int index)
{
    // Closing the holes first makes the index count live instances only. An index therefore stays
    // valid only until an instance is removed.
    if (mReferencedByLive != mReferencedBySize)
        CompactReferencedBy();
    if (index < 0 || index >= mReferencedBySize)
        return nullptr;
    return mReferencedBy[index];
}

// ---- entries

DezPropertyEntry* DezPropertyPage::SearchLocalEntry(int id) const
{
    // Binary search, which depends on the entries being sorted by id without duplicates.
    int lo = 0, hi = mCount - 1;
    while (lo <= hi)
    {
        const int mid = (lo + hi) >> 1;
        const int v = mEntries[mid].mId;
        if (v == id)
            return &mEntries[mid];
        if (v < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// The nearest page holding an entry wins, even if that entry carries no descriptor or value. The
// pointer leads into the page's entry array and goes stale once an entry is inserted or removed
// there.
DezPropertyEntry* DezPropertyPage::GetPropertyEntry(int id, DezPropertyPage** holder) const
{
    for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
        if (DezPropertyEntry* e = p->GetLocalEntry(id))
        {
            if (holder)
                *holder = const_cast<DezPropertyPage*>(p);
            return e;
        }
    if (holder)
        *holder = nullptr;
    return nullptr;
}

// Unlike GetPropertyEntry, this walks past entries without a descriptor, so an instance that
// overrides only a value still reads its class's descriptor.
DezPropertyInfo* DezPropertyPage::GetInfo(int id, DezPropertyPage** holder) const
{
    for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
    {
        const DezPropertyEntry* e = p->GetLocalEntry(id);
        if (e && e->mInfo)
        {
            if (holder)
                *holder = const_cast<DezPropertyPage*>(p);
            return e->mInfo;
        }
    }
    if (holder)
        *holder = nullptr;
    return nullptr;
}

DezPropertyConnect* DezPropertyPage::GetConnect(int id, DezPropertyPage** holder) const
{
    for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
    {
        const DezPropertyEntry* e = p->GetLocalEntry(id);
        if (e && e->mConnect)
        {
            if (holder)
                *holder = const_cast<DezPropertyPage*>(p);
            return e->mConnect;
        }
    }
    if (holder)
        *holder = nullptr;
    return nullptr;
}

// Keeps overwriting the result on the way up, so it returns the value of the furthest ancestor
// that has one, not the value in effect.
DezPropertyValue* DezPropertyPage::GetFirstValue(int id) const
{
    DezPropertyValue* found = nullptr;
    for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
    {
        const DezPropertyEntry* e = p->GetLocalEntry(id);
        if (e && e->mValue)
            found = e->mValue;
    }
    return found;
}

// Finds the smallest id strictly above the given one anywhere in the chain, or -1 when there is
// none. Negative ids count as 0, so the root is never reported and callers handle it themselves.
int DezPropertyPage::GetMinimumPropertyIdAndEntry(int id, DezPropertyEntry** entry,
                                                  DezPropertyEntry** nearest) const
{
    if (id < 0)
        id = 0;
    int best = -1;
    DezPropertyEntry* bestEntry = nullptr;
    DezPropertyEntry* nearestEntry = nullptr;
    for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
    {
        // First id above `id` in this page. Ids rise strictly, so a page whose id span
        // equals its entry count holds every id of the span (a class page does): the
        // entry is found by subtraction. Walking every property of every object steps
        // through the class page one id at a time.
        int lo = 0, hi = p->mCount;
        if (hi > 0 && p->mEntries[hi - 1].mId - p->mEntries[0].mId == hi - 1)
        {
            const int first = p->mEntries[0].mId;
            // For ids 0 to 4, asking with 2 gives position 3, which holds id 3; asking with 4
            // gives position 5, past the end, so this page offers nothing.
            lo = id < first ? 0 : (id - first < hi - 1 ? id - first + 1 : hi);
        }
        else
        {
            while (lo < hi)
            {
                const int mid = (lo + hi) >> 1;
                if (p->mEntries[mid].mId <= id)
                    lo = mid + 1;
                else
                    hi = mid;
            }
        }
        if (lo < p->mCount && (best == -1 || p->mEntries[lo].mId <= best))
        {
            // On equal ids the page further up the chain is reported as `entry`; the
            // first page met with the id stays the nearest.
            if (p->mEntries[lo].mId != best)
                nearestEntry = &p->mEntries[lo];
            best = p->mEntries[lo].mId;
            bestEntry = &p->mEntries[lo];
        }
    }
    if (entry)
        *entry = bestEntry;
    if (nearest)
        *nearest = nearestEntry;
    return best;
}

// One more than the highest id in the chain, not the number of entries: ids 0, 1 and 5 give 6. The
// last entry is enough to look at because the entries are sorted.
int DezPropertyPage::GetPropertyEntryCount() const
{
    int count = 0;
    for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
        if (p->mCount && p->mEntries[p->mCount - 1].mId + 1 > count)
            count = p->mEntries[p->mCount - 1].mId + 1;
    return count;
}

uint32_t DezPropertyPage::GetFlags(int id) const
{
    // Each page's own record is merged over what the pages above it give. A page
    // without its own record adds nothing (merging the same record twice gives what
    // merging it once gives), so the walk starts at the nearest page holding one.
    DezPropertyPage* holder = nullptr;
    const DezPropertyEntry* e = GetPropertyEntry(id, &holder);
    if (!e)
        return 0;
    if (holder->mParentInstance)
        return e->mFlags.GetMergedFlags(holder->mParentInstance->GetFlags(id));
    return e->mFlags.GetFlags();
}

// Starts at one: zero stands for a count never read.
std::atomic<uint64_t> DezPropertyPage::sEntryChangeCount{1};
std::atomic<uint64_t> DezPropertyPage::sValueChangeCount{1};
std::atomic<uint32_t> DezPropertyPage::sEntryStampCount{0};
std::atomic<uint64_t> DezPropertyInfo::sEnumChangeCount{1};

// Takes over the references already counted for the entry's items and adds none. The id must not
// be in this page yet, since the binary search expects unique ids.
void DezPropertyPage::InsertEntry(const DezPropertyEntry& entry)
{
    if (mCount == mCapacity)
    {
        // An object's page holds a handful of entries (its own values and connection
        // holders), so it starts with one and grows by half: little room is left unused.
        if (mCapacity > (1 << 29))
            throw std::bad_alloc();
        // Gives capacities of 1, 2, 3, 5, 8 and 12 as the page grows.
        int capacity = mCapacity ? mCapacity + (mCapacity + 1) / 2 : 1;
        // The room the class's last instance filled, when more: one block where steps
        // of growth would make several (a node's page gets 4 to 6 entries). Bounded, so
        // an unusually large instance does not widen every later one much.
        if (mParentInstance)
        {
            // The hint is only advice about size, so relaxed ordering is enough, and a small hint
            // cannot lower the capacity because the larger of the two is taken.
            const int hint = std::min<int>(mParentInstance->mInstanceEntryHint.load(std::memory_order_relaxed),
                                           kEntryHintLimit);
            capacity = std::max(capacity, hint);
        }
        mEntries = static_cast<DezPropertyEntry*>(
            DezRealloc(mEntries, DezAllocSize(static_cast<size_t>(capacity), sizeof(DezPropertyEntry))));
        mCapacity = capacity;
    }
    int pos = mCount;
    // A newly drawn id is the highest and is simply appended; the search is needed when an
    // inherited property with a lower id gets a local entry.
    if (mCount && mEntries[mCount - 1].mId > entry.mId)
    {
        int lo = 0, hi = mCount;
        while (lo < hi)
        {
            const int mid = (lo + hi) >> 1;
            if (mEntries[mid].mId < entry.mId)
                lo = mid + 1;
            else
                hi = mid;
        }
        pos = lo;
        // Entries are moved as raw bytes, here, in RemoveEntry and by the reallocation, so the
        // entry type must stay free of members that need a copy constructor.
        std::memmove(mEntries + pos + 1, mEntries + pos,
                     static_cast<size_t>(mCount - pos) * sizeof(DezPropertyEntry));
    }
    mEntries[pos] = entry;
    ++mCount;
    if (mParentInstance)
        mParentInstance->mInstanceEntryHint.store(static_cast<uint16_t>(std::min(mCount, kEntryHintLimit)),
                                                  std::memory_order_relaxed);
    if (entry.mId == 0)
        mRootConnect = entry.mConnect;
    CountEntryChange();
    NewEntryStamp();
    if (entry.mValue)
        CountValueChange();
    IndexAdd(entry);
}

void DezPropertyPage::DeleteEntryItems(DezPropertyEntry& entry)
{
    // Must come first: the index finds the name through the descriptor's hash, and the release
    // below may free that descriptor.
    IndexRemove(entry);
    if (entry.mInfo)
        entry.mInfo->DecRef();
    if (entry.mValue)
    {
        CountValueChange();
        entry.mValue->DecRef();
    }
    if (entry.mId == 0 && entry.mConnect == mRootConnect)
        mRootConnect = nullptr;
    if (entry.mConnect)
        entry.mConnect->DecRef();
    entry.mInfo = nullptr;
    entry.mValue = nullptr;
    entry.mConnect = nullptr;
}

void DezPropertyPage::RemoveEntry(int id)
{
    DezPropertyEntry* e = GetLocalEntry(id);
    if (!e)
        return;
    // The entry is copied out and the gap closed before anything is released, so the page is
    // already consistent if a release leads back into it. Pointers to later entries now refer to
    // their neighbours.
    DezPropertyEntry copy = *e;
    const int pos = static_cast<int>(e - mEntries);
    std::memmove(mEntries + pos, mEntries + pos + 1,
                 static_cast<size_t>(mCount - pos - 1) * sizeof(DezPropertyEntry));
    --mCount;
    CountEntryChange();
    NewEntryStamp();
    DeleteEntryItems(copy);
}

void DezPropertyPage::SetEntryInfo(int id, DezPropertyInfo* info)
{
    DezPropertyEntry* e = GetLocalEntry(id);
    if (!e || e->mInfo == info)
        return;
    // The new descriptor is referenced first and the old one released last, because IndexRemove
    // still needs the old name hash.
    if (info)
        info->IncRef();
    IndexRemove(*e);
    DezPropertyInfo* old = e->mInfo;
    e->mInfo = info;
    IndexAdd(*e);
    NewEntryStamp();
    if (old)
        old->DecRef();
}

// Returns null if no page in the chain knows the id. The reference belongs to the entry, so a
// caller that keeps the holder longer has to count its own.
DezPropertyConnect* DezPropertyPage::MakeLocalConnect(int id)
{
    DezPropertyEntry* e = ChangePropertyEntryState(id, DezPropertyFlags::eOverride);
    if (!e)
        return nullptr;
    if (!e->mConnect)
    {
        DezPropertyConnect* connect = NewConnect(id);
        connect->IncRef();
        e = GetLocalEntry(id);
        e->mConnect = connect;
        if (id == 0)
            mRootConnect = connect;
    }
    return e->mConnect;
}

int DezPropertyPage::Add(int parentId, DezPropertyInfo* info, DezPropertyValue* value,
                         DezPropertyConnect* connect, bool copyTypeChildren)
{
    // Counts nested Add calls per thread, since each type child is added by a recursive call.
    static thread_local int depth = 0;
    // Ids only rise, so a child always gets a higher id than its parent, which Matches uses to
    // reject candidates. If a compound gets 5, its first child gets 6, and that child's own
    // children come before the next sibling.
    const int id = mIdCounter->mNextId++;
    DezPropertyEntry entry{id, parentId, info, value, connect, DezPropertyFlags()};
    entry.mFlags.ModifyFlags(DezPropertyFlags::eAllFlags, false);
    if (info)
        info->IncRef();
    if (value)
        value->IncRef();
    if (connect)
        connect->IncRef();
    try
    {
        InsertEntry(entry);
    }
    catch (...)
    {
        DeleteEntryItems(entry);
        throw;
    }
    // A holder can be made before its property has an id, as the loop below does with -1, and
    // learns the real one here.
    if (connect)
        connect->mId = id;

    DezPropertyPage* typePage = (copyTypeChildren && info) ? info->mTypeInfo : nullptr;
    // At the depth limit the property itself has been added; only its children are left out.
    if (!typePage || depth >= kMaxTypeDepth)
        return id;
    ++depth;
    struct DepthGuard
    {
        ~DepthGuard() { --depth; }
    } guard;
    // Read once before the loop, so entries that gain new ids while copying is under way are not
    // visited.
    const int limit = typePage->GetPropertyEntryCount();
    for (int child = typePage->GetMinimumPropertyIdAndEntry(0); child != -1 && child < limit;
         child = typePage->GetMinimumPropertyIdAndEntry(child))
    {
        const DezPropertyEntry* near = typePage->GetPropertyEntry(child);
        // Takes only direct children of the type's root. Deeper levels come from the recursive
        // Add, which expands each child's own type page.
        if (!near || near->mParentId != 0)
            continue;
        const DezPropertyInfo* childInfo = typePage->GetInfo(child);
        if (!childInfo)
            continue;
        // The loop holds one reference of its own to each copied item. Add counts another for the
        // entry, so dropping the loop's reference afterwards, on success or failure, balances the
        // count.
        DezPropertyInfo* infoCopy = DezPropertyInfo::Copy(childInfo);
        infoCopy->IncRef();
        DezPropertyValue* valueCopy = nullptr;
        DezPropertyConnect* holder = nullptr;
        try
        {
            if (const DezPropertyValue* childValue = typePage->GetValue(child))
            {
                valueCopy = childValue->Clone();
                valueCopy->IncRef();
            }
            if (typePage->GetConnect(child))
            {
                // A type child with a holder gets a new one belonging to this page; the type
                // page's connections are not copied.
                holder = DezPropertyConnect::Create(this, -1);
                holder->IncRef();
            }
            Add(id, infoCopy, valueCopy, holder, true);
        }
        catch (...)
        {
            if (holder)
                holder->DecRef();
            if (valueCopy)
                valueCopy->DecRef();
            infoCopy->DecRef();
            throw;
        }
        if (holder)
            holder->DecRef();
        if (valueCopy)
            valueCopy->DecRef();
        infoCopy->DecRef();
    }
    return id;
}

// ---- copy on write

DezPropertyEntry* DezPropertyPage::ChangePropertyEntryState(int id, DezPropertyFlags::EInheritType state)
{
    if (state == DezPropertyFlags::eOverride)
    {
        if (DezPropertyEntry* local = GetLocalEntry(id))
            return local;
        const DezPropertyEntry* inherited = GetPropertyEntry(id);
        if (!inherited)
            return nullptr;
        // The new entry holds no items and a default flag record, so reads still pass through to
        // the parent pages until the caller fills something in.
        InsertEntry(
            DezPropertyEntry{id, inherited->mParentId, nullptr, nullptr, nullptr, DezPropertyFlags()});
        return GetLocalEntry(id);
    }
    // Drops the whole local entry with all its items, not just one of them.
    if (state == DezPropertyFlags::eInherit)
        RemoveEntry(id);
    return nullptr;
}

DezPropertyValue* DezPropertyPage::ChangeValueState(int id, DezPropertyFlags::EInheritType state)
{
    DezPropertyEntry* local = GetLocalEntry(id);
    if (state == DezPropertyFlags::eOverride)
    {
        if (local && local->mValue)
            return local->mValue;
        // One walk up the chain finds both the nearest entry (a new local entry takes
        // its parent id) and the nearest value; the local entry then comes with its value.
        const DezPropertyEntry* nearest = local;
        DezPropertyValue* inherited = nullptr;
        // Stops at the first page with a value, while nearest keeps the first entry met, which may
        // be a closer one without a value.
        for (const DezPropertyPage* p = mParentInstance; p && !inherited; p = p->mParentInstance)
            if (const DezPropertyEntry* e = p->GetLocalEntry(id))
            {
                if (!nearest)
                    nearest = e;
                inherited = e->mValue;
            }
        if (!inherited)
            return nullptr;
        // Writing goes to a clone, so the parent page and its other instances keep their value.
        DezPropertyValue* copy = inherited->Clone();
        copy->IncRef();
        if (local)
        {
            local->mValue = copy;
            CountValueChange();
            return copy;
        }
        try
        {
            InsertEntry(DezPropertyEntry{id, nearest->mParentId, nullptr, copy, nullptr, DezPropertyFlags()});
        }
        catch (...)
        {
            copy->DecRef();
            throw;
        }
        return copy;
    }
    if (!local || !local->mValue)
        return nullptr;
    // With eInherit the local value is dropped only if the parent can supply one; otherwise the
    // property would be left without any value.
    if (state == DezPropertyFlags::eInherit && !(mParentInstance && mParentInstance->GetValue(id)))
        return nullptr;
    DezPropertyValue* old = local->mValue;
    local->mValue = nullptr;
    CountValueChange();
    // The local pointer is not used after this point, because removing the entry shifts the array
    // under it. The old value is released last, when the page is consistent again.
    if (local->IsEmpty())
        RemoveEntry(id);
    old->DecRef();
    return nullptr;
}

DezPropertyFlags* DezPropertyPage::ChangeFlagsState(int id, DezPropertyFlags::EInheritType state)
{
    if (state == DezPropertyFlags::eOverride)
    {
        DezPropertyEntry* e = ChangePropertyEntryState(id, DezPropertyFlags::eOverride);
        if (!e)
            return nullptr;
        // The caller writes the flags through the pointer.
        NewFlagsStamp();
        return &e->mFlags;
    }
    DezPropertyEntry* local = GetLocalEntry(id);
    if (!local)
        return nullptr;
    // An entry known only to this page keeps its flags, since there is no record above to inherit
    // from.
    if (state == DezPropertyFlags::eInherit && !(mParentInstance && mParentInstance->GetPropertyEntry(id)))
        return nullptr;
    local->mFlags = DezPropertyFlags();
    NewFlagsStamp();
    if (local->IsEmpty())
        RemoveEntry(id);
    return nullptr;
}

bool DezPropertyPage::SetFlagsInheritType(int id)
{
    ChangeFlagsState(id, DezPropertyFlags::eInherit);
    return true;
}

void DezPropertyPage::PushPropertiesToParentInstance()
{
    DezPropertyPage* parent = mParentInstance;
    if (!parent)
        return;
    const int count = GetPropertyEntryCount();
    for (int id = GetPropertyEntry(0) ? 0 : GetMinimumPropertyIdAndEntry(0); id != -1 && id < count;
         id = GetMinimumPropertyIdAndEntry(id))
    {
        // The pointer leads into an entry array that the calls below may move, so the items, flags
        // and parent id are taken out first.
        const DezPropertyEntry* near = GetPropertyEntry(id);
        if (!near)
            continue;
        DezPropertyInfo* info = near->mInfo;
        DezPropertyValue* value = near->mValue;
        const DezPropertyFlags flags = near->mFlags;
        const int parentId = near->mParentId;
        // Hold the items while entries are rearranged.
        if (info)
            info->IncRef();
        if (value)
            value->IncRef();

        // Fails when only this page knows the id; the parent then gets a fresh entry with the same
        // id and parent id, which is safe because both draw from one counter.
        if (!parent->ChangePropertyEntryState(id, DezPropertyFlags::eOverride))
            parent->InsertEntry(
                DezPropertyEntry{id, parentId, nullptr, nullptr, nullptr, DezPropertyFlags()});
        parent->SetEntryInfo(id, info);
        DezPropertyEntry* target = parent->GetLocalEntry(id);
        if (target->mValue != value)
        {
            // Counts the parent's reference before the old value is released.
            if (value)
                value->IncRef();
            if (target->mValue)
                target->mValue->DecRef();
            target->mValue = value;
            CountValueChange();
        }
        target->mFlags = flags;
        parent->NewFlagsStamp();

        // The local descriptor goes only once the parent can supply one, so the property keeps its
        // name throughout.
        if (parent->GetInfo(id))
            if (DezPropertyEntry* local = GetLocalEntry(id); local && local->mInfo)
            {
                SetEntryInfo(id, nullptr);
                if (GetLocalEntry(id)->IsEmpty())
                    RemoveEntry(id);
            }
        // Done after the parent has been filled, because eInherit drops a local value only if the
        // parent has one to offer.
        ChangeValueState(id, DezPropertyFlags::eInherit);
        ChangeFlagsState(id, DezPropertyFlags::eInherit);

        if (value)
            value->DecRef();
        if (info)
            info->DecRef();
    }
}

// ---- names

void DezPropertyPage::IndexAdd(const DezPropertyEntry& entry)
{
    // An entry without a descriptor has no name and is not indexed; searches reach it through the
    // page that does hold the descriptor.
    if (mNameIndex && entry.mInfo)
        mNameIndex->Insert(entry.mParentId, entry.mInfo->mNameHash, entry.mId);
}

void DezPropertyPage::IndexRemove(const DezPropertyEntry& entry)
{
    // Has to run while the entry still holds the descriptor it was indexed with, since the hash
    // comes from there.
    if (mNameIndex && entry.mInfo)
        mNameIndex->Remove(entry.mParentId, entry.mInfo->mNameHash, entry.mId);
}

// Builds the index on first need, so a look-up on a const page may write to it. Once built it is
// used even if the page later shrinks below the threshold.
bool DezPropertyPage::EnsureNameIndex() const
{
    if (mNameIndex)
        return true;
    // A short page is searched entry by entry: an index would cost a heap block on
    // every object's own page, most of which hold a few overridden values only.
    if (mCount < kIndexThreshold)
        return false;
    // Filled completely before it is attached, so a failure part way leaves the page without an
    // index rather than with a partial one.
    DezPropertyNameIndex* index = DezNew<DezPropertyNameIndex>();
    try
    {
        for (int i = 0; i < mCount; ++i)
            if (mEntries[i].mInfo)
                index->Insert(mEntries[i].mParentId, mEntries[i].mInfo->mNameHash, mEntries[i].mId);
    }
    catch (...)
    {
        DezDelete(index);
        throw;
    }
    mNameIndex = index;
    return true;
}

// Judges a candidate as seen from this page. A descriptor found further up may have been replaced
// in a nearer one, so the parent, type and name are checked again through the chain.
bool DezPropertyPage::Matches(int id, int parentId, const char* name, const DezPropertyPage* typeInfo,
                              bool caseSensitive) const
{
    if (id <= parentId)
        return false;
    const DezPropertyEntry* e = GetPropertyEntry(id);
    if (!e || e->mParentId != parentId)
        return false;
    const DezPropertyInfo* info = GetInfo(id);
    if (!info || (typeInfo && info->mTypeInfo != typeInfo))
        return false;
    return caseSensitive ? std::strcmp(info->mName, name) == 0
                         : DezPropertyNameCaseCompare(info->mName, name) == 0;
}

int DezPropertyPage::FastFind(int parentId, const char* name, const DezPropertyPage* typeInfo,
                              bool caseSensitive) const
{
    // The root is the only property created under -1 here, so it cannot be found by name; searches
    // start below it.
    if (parentId == -1 || !name)
        return -1;
    const uint32_t hash = DezPropertyNameHash(name);
    int best = -1;
    auto consider = [&](int id)
    {
        // Among equal names the lowest id wins whichever page offers it first: candidates 9 and
        // then 4 give 4. Testing the id first avoids a full match for ids that cannot win.
        if ((best == -1 || id < best) && Matches(id, parentId, name, typeInfo, caseSensitive))
            best = id;
    };
    for (const DezPropertyPage* p = this; p; p = p->mParentInstance)
    {
        if (p->EnsureNameIndex())
            p->mNameIndex->ForEach(parentId, hash, consider);
        else
            for (int i = 0; i < p->mCount; ++i)
            {
                const DezPropertyEntry& e = p->mEntries[i];
                if (e.mInfo && e.mParentId == parentId && e.mInfo->mNameHash == hash)
                    consider(e.mId);
            }
    }
    return best;
}

// Resolves a path one component at a time, each result being the parent of the next search. With
// "." as separator, "Pos.X" finds Pos under the given parent and then X under Pos. The type filter
// applies to the last component only, and without separators the whole text is one name.
int DezPropertyPage::Find(int parentId, const char* name, const DezPropertyPage* typeInfo, bool caseSensitive,
                          const char* separators) const
{
    if (!name)
        return -1;
    for (;;)
    {
        const char* cut = (separators && *separators) ? std::strpbrk(name, separators) : nullptr;
        if (!cut)
            return FastFind(parentId, name, typeInfo, caseSensitive);
        // Path components are looked up from a stack copy; only very long ones allocate.
        const size_t length = static_cast<size_t>(cut - name);
        char local[128];
        DezString longHead;
        const char* head = local;
        // Strictly less leaves room for the terminating zero, so components of up to 127
        // characters use the stack copy.
        if (length < sizeof local)
        {
            std::memcpy(local, name, length);
            local[length] = 0;
        }
        else
        {
            longHead = DezString(name, length);
            head = longHead.Buffer();
        }
        parentId = FastFind(parentId, head, nullptr, caseSensitive);
        if (parentId == -1)
            return -1;
        name = cut + 1;
    }
}

void DezPropertyPage::BeginCreateOrFindProperty()
{
    if (mNameIndexDepth != 0)
        return;
    mNameIndexDepth = 1;
    // The result can be ignored: a page still below the threshold has no index, and look-ups scan
    // it.
    EnsureNameIndex();
}

void DezPropertyPage::EndCreateOrFindProperty()
{
    // The index stays: it is kept in step with every change and serves later look-ups.
    if (mNameIndexDepth > 0)
        --mNameIndexDepth;
}

} // namespace diviva
