// DezLayerElementArray: the growable, typed array behind every layer element.
//
// The array stores items of one value type contiguously in an implementation
// object, counts its locks (plain bookkeeping for one thread, not thread locks),
// hands out raw pointers to its storage through GetLocked and converts items to
// and from another value type on request. Every public operation takes and gives
// back its own lock, so between calls an array is free unless GetLocked or an
// explicit lock is outstanding. DezLayerElementArrayTemplate<T> is the typed view
// most callers use.
//
// Storage grows in blocks of four items: appends double the block count, SetCount,
// AddMultiple and Resize allocate exactly the blocks they need, and only Resize
// shrinks the allocation. Items that appear by growth are always zero.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deztypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace diviva
{

class DezObject;
class DezSurfaceMaterial;
class DezTexture;

/// Number of items in one block of layer array storage.
constexpr int LayerArrayBaseSize = 4;

/// The storage of a layer array: one heap block holding the item count, the
/// capacity in blocks of BlockItems items, then the items back to back.
template <int BlockItems> class LayerArrayBase
{
public:
    explicit LayerArrayBase(int itemSize) : mItemSize(itemSize) {}
    ~LayerArrayBase() { Clear(); }
    LayerArrayBase(const LayerArrayBase&) = delete;
    LayerArrayBase& operator=(const LayerArrayBase&) = delete;

    /// Item count; 0 without storage.
    int GetCount() const { return mBuffer ? mBuffer->mCount : 0; }
    /// Capacity in blocks; 0 without storage.
    int GetBlockCount() const { return mBuffer ? mBuffer->mBlocks : 0; }
    bool HasStorage() const { return mBuffer != nullptr; }
    int GetItemSize() const { return mItemSize; }
    /// Address of the first item; null without storage.
    char* GetData() const { return mBuffer ? reinterpret_cast<char*>(mBuffer) + sizeof(Header) : nullptr; }
    char* GetItem(int index) const { return GetData() + size_t(index) * size_t(mItemSize); }

    /// Blocks needed for n items (one at least).
    static int BlocksFor(int n) { return n > 0 ? n / BlockItems + (n % BlockItems != 0 ? 1 : 0) : 1; }

    /// Count n (0 for a negative n): shrinking keeps the storage; growth allocates
    /// exactly the blocks needed and zeroes from the old count to the end of them.
    /// With `overwrite` the items from the old count up to n are left unset (the
    /// caller writes every one of them next); only those past n are zeroed.
    void SetCount(int n, bool overwrite = false);
    /// Count n with exactly the blocks needed (growing or shrinking the storage);
    /// items past the count, and the new ones, are zero. With `overwrite` the new
    /// items are left unset for the caller to write, as for SetCount.
    void Resize(int n, bool overwrite = false);
    /// Inserts one item (index clamped to the count); the capacity doubles when full.
    /// False when the count cannot grow.
    bool InsertAt(int index, const void* item);
    /// Copies the item into `out`, moves the later items down one place.
    void RemoveAt(int index, void* out);
    /// Frees the storage.
    void Clear();

private:
    struct Header
    {
        int32_t mCount;
        int32_t mBlocks;
        int64_t mPadding; // keeps the items 16-byte aligned
    };
    /// Exactly `blocks` blocks; the new ones are zero from item `zeroFrom` on.
    void Reallocate(int blocks, int zeroFrom = 0);

    Header* mBuffer = nullptr;
    int mItemSize;
};

/// Holds an array's storage; subclasses refresh or write back the storage when the
/// array is locked or unlocked.
class LayerElementArrayImp : public LayerArrayBase<LayerArrayBaseSize>
{
public:
    explicit LayerElementArrayImp(int itemSize) : LayerArrayBase<LayerArrayBaseSize>(itemSize) {}
    virtual ~LayerElementArrayImp() = default;
    /// Called when a write lock is given back; nothing here.
    virtual void UnlockPostProcess() {}
    /// Called when a read or write lock is taken; nothing here.
    virtual void LockPostProcess() {}
};

/// Storage of a material element's direct array: mirrors the materials connected
/// to the node that uses the geometry.
///
/// The geometry and the node reach each other only through connections: the node
/// is the instance-th destination of class DezNode of the container (the node class
/// is known by its record), its materials its sources of class DezSurfaceMaterial.
class LayerElementArrayProxyImp : public LayerElementArrayImp
{
public:
    explicit LayerElementArrayProxyImp(int itemSize) : LayerElementArrayImp(itemSize) {}
    /// Fills the empty storage once from the node's materials.
    void LockPostProcess() override;
    /// Makes the node's material order the array's order, followed by the
    /// materials the array does not hold.
    void UnlockPostProcess() override;

    /// The geometry (a layer container) whose node materials are mirrored; not owned.
    DezObject* mContainer = nullptr;
    /// Which of the nodes that use the geometry.
    int mInstance = 0;

private:
    DezObject* GetNode() const;
};

/// The value type the typed view passes for T.
template <class T> struct DezLayerElementTypeOf;
template <> struct DezLayerElementTypeOf<int>
{
    static constexpr EDezType value = eDezInt;
};
template <> struct DezLayerElementTypeOf<bool>
{
    static constexpr EDezType value = eDezBool;
};
template <> struct DezLayerElementTypeOf<float>
{
    static constexpr EDezType value = eDezFloat;
};
template <> struct DezLayerElementTypeOf<double>
{
    static constexpr EDezType value = eDezDouble;
};
template <> struct DezLayerElementTypeOf<DezVector2>
{
    static constexpr EDezType value = eDezDouble2;
};
template <> struct DezLayerElementTypeOf<DezVector4>
{
    static constexpr EDezType value = eDezDouble4;
};
template <> struct DezLayerElementTypeOf<DezColor>
{
    static constexpr EDezType value = eDezDouble4;
};
template <class T> struct DezLayerElementTypeOf<T*>
{
    static constexpr EDezType value = eDezReference;
};

class DezLayerElementArray
{
public:
    /// Mode of a lock taken through GetLocked: bit 1 reads, bit 2 writes.
    enum ELockMode : int
    {
        eReadLock = 1,
        eWriteLock = 2,
        eReadWriteLock = 3
    };

    /// Outcome of the last operation.
    enum EStatus : int
    {
        eSuccess = 0,
        eUnsupportedType = 1,  ///< a type argument other than the array's
        eConversionFailed = 2, ///< an item of a written copy could not be converted back
        eInvalidArgument = 3,  ///< no implementation, null argument or index out of range
        eLockMismatch = 4,     ///< GetLocked for reading under a write lock, or the reverse
        eNoWriteLock = 5,      ///< the write lock could not be taken
        eNoReadLock = 6,       ///< the read lock could not be taken, or a search found nothing
        eUnknownPointer = 7,   ///< Release of a pointer the array did not hand out
        eLockedByGetLocked = 8 ///< a lock or unlock conflicts with the GetLocked mode
    };

    /// An empty array of items of `type`.
    explicit DezLayerElementArray(EDezType type);
    /// Frees the storage and every converted copy still handed out.
    virtual ~DezLayerElementArray();
    DezLayerElementArray(const DezLayerElementArray&) = delete;
    DezLayerElementArray& operator=(const DezLayerElementArray&) = delete;

    /// Replaces the implementation (a LayerElementArrayImp made with DezNew); the
    /// items are not carried over.
    void SetImplementation(void* implementation);
    EDezType GetDataType() const { return mDataType; }
    EStatus GetStatus() const { return mStatus; }
    /// Byte size of one item as a GetLocked caller sees it.
    virtual size_t GetStride() const { return mStride; }
    /// The first item's address (null without storage); takes no lock.
    void* GetDataPtr();
    bool IsInUse() const;

    // Locks.
    /// The new read-lock count; 0 when refused.
    int ReadLock() const;
    /// The new read-lock count; -1 when refused or none is held.
    int ReadUnlock() const;
    /// Takes the write flag; false while read locks are held.
    bool ReadWriteLock() const;
    void ReadWriteUnlock() const;
    /// ReadWriteLock, and the items become zero (their values are discarded).
    bool WriteLock() const;
    void WriteUnlock() const;
    /// Count items of `type` (the storage itself for the array's own type, else a
    /// converted copy) under a lock of `mode`; null (and no lock) on failure.
    virtual void* GetLocked(ELockMode mode, EDezType type);
    /// Gives back the lock GetLocked took and the pointer; a written copy is
    /// converted back into the items.
    virtual void Release(void** data, EDezType type);
    template <class T> T* GetLocked(T* /*dummy*/, ELockMode mode = eReadWriteLock)
    {
        return static_cast<T*>(GetLocked(mode, DezLayerElementTypeOf<T>::value));
    }

    // Size and content.
    /// Item count; -1 when the read lock cannot be taken.
    int GetCount() const;
    void SetCount(int n);
    void Resize(int n);
    /// Resize for a caller that writes every item from the old count up to n next:
    /// those items are not zeroed first (a bulk fill touches the memory once).
    void ResizeForOverwrite(int n);
    void AddMultiple(int n);
    void Clear();
    /// The index; -1 on failure.
    int InsertAt(int index, const void* value, EDezType type);
    int Add(const void* value, EDezType type);
    void SetAt(int index, const void* value, EDezType type);
    void SetLast(const void* value, EDezType type);
    /// Copies the item into the buffer `*item` points to, then removes it.
    void RemoveAt(int index, void** item, EDezType type);
    void RemoveLast(void** item, EDezType type);
    /// Removes the first item equal to the bytes `*item` points to.
    bool RemoveIt(void** item, EDezType type);
    /// Copies the item into the buffer `*item` points to (zero bytes and false out
    /// of range); at most the size of `type` bytes when a type is given.
    bool GetAt(int index, void** item, EDezType type) const;
    bool GetFirst(void** item, EDezType type) const;
    bool GetLast(void** item, EDezType type) const;
    /// First index after `after` whose bytes equal the value; -1 when none.
    int FindAfter(int after, const void* value, EDezType type) const;
    int Find(const void* value, EDezType type) const;
    /// Last index before `before` whose bytes equal the value; -1 when none.
    int FindBefore(int before, const void* value, EDezType type) const;
    /// The item's address, or null.
    void* GetReference(int index, EDezType type);
    /// The item's address in `*out`, only while the write lock is held.
    void GetReferenceTo(int index, void** out, EDezType type);
    /// Same count and the same bytes; value types are not compared.
    bool IsEqual(const DezLayerElementArray& other) const;
    /// A new buffer of every item converted to `type`; kept until Release.
    virtual bool ConvertDataType(EDezType type, void** out, size_t* stride);
    /// Replaces the target's items by this array's (int and DezVector4 arrays).
    template <class T> void CopyTo(DezArray<T>& target);

protected:
    /// Checks a type argument; sets eUnsupportedType when it is refused.
    bool AcceptsType(EDezType type) const;
    /// Replaces this array's items by the other's, as values of `type`.
    void CopyItemsFrom(const DezLayerElementArray& other, EDezType type);

    EDezType mDataType;
    mutable EStatus mStatus = eSuccess;
    mutable int32_t mReadLockCount = 0;
    mutable bool mWriteLock = false;
    LayerElementArrayImp* mImplementation = nullptr;
    size_t mStride;
    ELockMode mLockMode = static_cast<ELockMode>(0);
    bool mDataPtrGiven = false;
    DezArray<void*> mConvertedCopies;
};

/// The typed view of a layer element array.
template <class T> class DezLayerElementArrayTemplate : public DezLayerElementArray
{
public:
    static constexpr EDezType kType = DezLayerElementTypeOf<T>::value;

    explicit DezLayerElementArrayTemplate(EDezType type) : DezLayerElementArray(type) {}

    // The untyped forms stay callable beside the typed ones.
    using DezLayerElementArray::Add;
    using DezLayerElementArray::Find;
    using DezLayerElementArray::GetAt;
    using DezLayerElementArray::RemoveAt;
    using DezLayerElementArray::SetAt;

    /// The item; T's zero value out of range.
    T GetAt(int index) const
    {
        T value{};
        void* item = &value;
        DezLayerElementArray::GetAt(index, &item, kType);
        return value;
    }
    void SetAt(int index, T value) { DezLayerElementArray::SetAt(index, &value, kType); }
    int Add(T value) { return DezLayerElementArray::Add(&value, kType); }
    /// The removed value; T's zero value when nothing was removed.
    T RemoveAt(int index)
    {
        T value{};
        void* item = &value;
        DezLayerElementArray::RemoveAt(index, &item, kType);
        return value;
    }
    int Find(T value) const { return DezLayerElementArray::Find(&value, kType); }
    /// The item, or the out-of-range value when there is none.
    T& operator[](int index)
    {
        void* item = DezTypeSizeOf(mDataType) == sizeof(T) ? GetReference(index, mDataType) : nullptr;
        return item ? *static_cast<T*>(item) : mOutOfRangeValue;
    }
    /// Takes the other array's items (no change when it is this array).
    DezLayerElementArrayTemplate& operator=(const DezLayerElementArrayTemplate& other)
    {
        if (&other != this)
            CopyItemsFrom(other, kType);
        return *this;
    }

    /// Returned by operator[] for an index without item.
    T mOutOfRangeValue{};
};

/// Replaces the array's items with the `count` values, written at once: the storage
/// takes its final size without zeroing, and no item is appended under its own lock.
template <class T> void DezFillLayerArray(DezLayerElementArrayTemplate<T>& array, const T* values, int count)
{
    array.ResizeForOverwrite(count);
    if (count <= 0)
        return;
    T* data = array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!data)
        return;
    std::copy_n(values, count, data);
    void* pointer = data;
    array.Release(&pointer, DezLayerElementArrayTemplate<T>::kType);
}

} // namespace diviva
