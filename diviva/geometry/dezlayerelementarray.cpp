/*
 * Stores the values of a layer element as untyped bytes in one heap block, a header followed by
 * the items, and guards access with read and write locks. LayerArrayBase manages the block and its
 * zeroing; DezLayerElementArray adds type checks, lock state, a status code and converted copies
 * on top of it. Modifying calls take the write lock, work on the implementation and unlock again;
 * the lock and unlock hooks let the material proxy load its items from a scene node and write them
 * back. GetLocked hands out a pointer, to the storage or to a converted copy, which goes back
 * through Release.
 */
#include "diviva/geometry/dezlayerelementarray.h"

#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/deztypecopy.h"
#include "diviva/scenegraph/deznode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace diviva
{

namespace
{

// Bytes of one item of the type: references are pointers.
int ItemSizeOf(EDezType type)
{
    return type == eDezReference ? int(sizeof(void*)) : int(DezTypeSizeOf(type));
}

// Values that are plain bytes: the only ones a converted copy may hold, since its
// buffer is raw memory that is never constructed or destroyed item by item.
bool IsPlainType(EDezType type)
{
    switch (type)
    {
    case eDezString:
    case eDezBlob:
    case eDezDistance:
    case eDezDateTime:
        return false;
    default:
        // A type without a byte size is refused as well, since a copy of it would have no items to
        // step through.
        return ItemSizeOf(type) > 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Storage

template <int BlockItems> void LayerArrayBase<BlockItems>::Reallocate(int blocks, int zeroFrom)
{
    // The header and the items share one allocation, so growing or shrinking may move both.
    // Pointers into the old block are not valid afterwards.
    const size_t bytes =
        sizeof(Header) + DezAllocSize(DezAllocSize(size_t(blocks), size_t(BlockItems)), size_t(mItemSize));
    // Both values must be read before mBuffer is replaced: a new block holds an unset header, and
    // mBlocks is overwritten below.
    const bool fresh = mBuffer == nullptr;
    const int oldBlocks = GetBlockCount();
    mBuffer = static_cast<Header*>(DezRealloc(mBuffer, bytes));
    if (fresh)
    {
        mBuffer->mCount = 0;
        mBuffer->mPadding = 0;
    }
    mBuffer->mBlocks = blocks;
    // Storage obtained here starts zeroed, so no later call ever shows bytes that
    // were never written.
    // (Items below zeroFrom are the caller's to write.)
    const size_t item = size_t(mItemSize);
    // Clearing starts at the larger of the old capacity and zeroFrom. With BlockItems 4, growing
    // from 1 block to 3 with zeroFrom 6 clears items 6 to 11 and leaves 4 and 5 unset for the
    // caller. When the storage shrinks, end does not pass from and nothing is cleared.
    const size_t from = std::max(size_t(oldBlocks) * BlockItems, size_t(std::max(zeroFrom, 0)));
    const size_t end = size_t(blocks) * BlockItems;
    if (end > from)
        std::memset(GetData() + from * item, 0, (end - from) * item);
}

// Changes the count without ever giving storage back, unlike Resize. With overwrite, the caller
// promises to write the items up to n, so they are not zeroed here.
template <int BlockItems> void LayerArrayBase<BlockItems>::SetCount(int n, bool overwrite)
{
    if (n < 0)
        n = 0;
    // Lowering the count touches no item bytes. The old values stay behind it until a later
    // SetCount raises the count and clears them.
    if (mBuffer && mBuffer->mCount >= n)
    {
        mBuffer->mCount = n;
        return;
    }
    // An array with no storage stays that way for a count of zero, so a null mBuffer is a normal
    // state of an empty array.
    if (!mBuffer && n <= 0)
        return;
    const int needed = BlocksFor(n);
    const int oldCount = GetCount();
    const int oldBlocks = GetBlockCount();
    if (oldBlocks < needed)
        Reallocate(needed, overwrite ? n : 0);
    const size_t end = size_t(needed) * BlockItems * size_t(mItemSize);
    // Bytes past the old count may be left over from removed items, so they are cleared even when
    // no block was added. With BlockItems 4 and two blocks needed, raising the count from 3 to 5
    // clears items 3 to 7, or only 5 to 7 with overwrite.
    const size_t from = size_t(overwrite ? n : oldCount) * size_t(mItemSize);
    std::memset(GetData() + from, 0, end - from);
    mBuffer->mCount = n;
    mBuffer->mBlocks = std::max(oldBlocks, needed);
}

// Sets the count and fits the storage to exactly the blocks that n needs, so it can also release
// memory.
template <int BlockItems> void LayerArrayBase<BlockItems>::Resize(int n, bool overwrite)
{
    if (n < 0)
        n = 0;
    const int needed = BlocksFor(n);
    const int oldCount = GetCount();
    const int oldBlocks = GetBlockCount();
    // The test is for any difference, not only for growth: a smaller n can move the items too, and
    // pointers into them must be fetched again.
    if (oldBlocks != needed)
        Reallocate(needed, overwrite ? n : 0);
    const size_t item = size_t(mItemSize);
    const size_t end = size_t(needed) * BlockItems * item;
    // Grown storage is zero past the old count, and a shrunk count leaves zeros
    // behind it. With the same blocks and a count that does not shrink, the items
    // up to the new count keep whatever the storage holds there (items removed
    // earlier reappear).
    if (needed > oldBlocks)
    {
        // With overwrite, the items from the old count up to n are left for the caller to fill, so
        // clearing begins after them.
        const size_t from = size_t(overwrite ? std::max(n, oldCount) : oldCount) * item;
        std::memset(GetData() + from, 0, end - from);
    }
    else if (n < oldCount)
        std::memset(GetData() + size_t(n) * item, 0, end - size_t(n) * item);
    mBuffer->mCount = n;
}

// Opens a gap at index and copies one item into it. The item must lie outside this storage,
// because a reallocation and the shift both happen before its bytes are read. An index outside the
// range is clamped; false is returned only when the count cannot grow further.
template <int BlockItems> bool LayerArrayBase<BlockItems>::InsertAt(int index, const void* item)
{
    const int count = GetCount();
    if (count == INT_MAX)
        return false;
    if (!mBuffer)
        index = 0;
    index = std::clamp(index, 0, count);
    if (count >= GetBlockCount() * BlockItems)
    {
        // The block count doubles, 1, 2, 4, 8, so a run of additions moves the items only now and
        // then.
        const int blocks = GetBlockCount();
        const int limit = INT_MAX / BlockItems + 1;
        Reallocate(blocks == 0 ? 1 : (blocks > limit / 2 ? limit : blocks * 2));
    }
    // The address is taken after the growth step because Reallocate may have moved the block.
    char* at = GetItem(index);
    const size_t size = size_t(mItemSize);
    // Source and target overlap, which memmove allows and memcpy does not. With 5 items and index
    // 2, items 2 to 4 move up to 3 to 5.
    std::memmove(at + size, at, size_t(count - index) * size);
    std::memcpy(at, item, size);
    mBuffer->mCount = count + 1;
    return true;
}

// Copies the item to out and closes the gap. The index is not checked here, so callers must have
// tested it against the count, and out must have room for a whole item. The storage keeps its
// size, and the last slot keeps its old bytes.
template <int BlockItems> void LayerArrayBase<BlockItems>::RemoveAt(int index, void* out)
{
    const int count = GetCount();
    char* at = GetItem(index);
    const size_t size = size_t(mItemSize);
    std::memcpy(out, at, size);
    std::memmove(at, at + size, size_t(count - 1 - index) * size);
    mBuffer->mCount = count - 1;
}

template <int BlockItems> void LayerArrayBase<BlockItems>::Clear()
{
    // The count and the block count live in the header, so they go away together with the items.
    DezFree(mBuffer);
    mBuffer = nullptr;
}

// The member definitions are in this source file, so other files can link only against this block
// size. Another size needs its own line here.
template class LayerArrayBase<LayerArrayBaseSize>;

// ---------------------------------------------------------------------------------
// Material proxy

DezObject* LayerElementArrayProxyImp::GetNode() const
{
    // Without a container, or while the node class has no valid id, there is no node, and both
    // lock hooks then leave the items and the connections alone.
    if (!mContainer || !DezNode::ClassId.IsValid())
        return nullptr;
    return mContainer->GetDstObject(DezCriteria::ObjectType(DezNode::ClassId), mInstance);
}

namespace
{

DezClassId MaterialClass()
{
    return DezSurfaceMaterial::ClassId;
}

} // namespace

// Loads the pointers of the materials connected to the node, in connection order. It is called by
// ReadLock and ReadWriteLock once they can no longer refuse, so the items are there before the
// caller looks at the count.
void LayerElementArrayProxyImp::LockPostProcess()
{
    // An array that already has items is not loaded again. Nested locks therefore keep the current
    // order and any changes made to the items.
    if (DezObject::GetWipeMode() || GetCount() > 0)
        return;
    DezObject* node = GetNode();
    const DezClassId materialClass = MaterialClass();
    if (!node || !materialClass.IsValid())
        return;
    const DezCriteria materials = DezCriteria::ObjectType(materialClass);
    const int count = node->GetSrcObjectCount(materials);
    Resize(count);
    // The items are material pointers; a material's object part starts at its address.
    for (int i = 0; i < count; ++i)
    {
        DezObject* material = node->GetSrcObject(materials, i);
        // The items are untyped bytes, so the pointer itself is copied in. This relies on the item
        // size being that of a pointer.
        std::memcpy(GetItem(i), &material, sizeof(material));
    }
}

// Rebuilds the node's material connections in the order of the array. Materials that were
// connected before but are not in the array are connected again at the end: with A, B, C connected
// and the array holding C, A, the node ends up with C, A, B. Taking an item out of the array
// therefore does not detach its material.
void LayerElementArrayProxyImp::UnlockPostProcess()
{
    if (DezObject::GetWipeMode())
        return;
    DezObject* node = GetNode();
    const DezClassId materialClass = MaterialClass();
    if (!node || !materialClass.IsValid())
        return;
    const DezCriteria materials = DezCriteria::ObjectType(materialClass);
    // The present connections must be collected before the disconnect below, which removes the
    // only other record of them.
    DezArray<DezObject*> saved;
    const int savedCount = node->GetSrcObjectCount(materials);
    saved.Reserve(savedCount);
    for (int i = 0; i < savedCount; ++i)
        saved.Add(node->GetSrcObject(materials, i));
    node->DisconnectAllSrcObject(materials);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
    {
        DezObject* material = nullptr;
        std::memcpy(&material, GetItem(i), sizeof(material));
        // Null items, such as the zeroed ones left by a write lock or a larger count, have nothing
        // to connect and are passed over.
        if (material)
            node->ConnectSrcObject(material);
    }
    for (int i = 0; i < savedCount; ++i)
    {
        // The check keeps a material that the array has just connected from being connected a
        // second time.
        if (!node->IsConnectedSrcObject(saved[i]))
            node->ConnectSrcObject(saved[i]);
    }
}

// ---------------------------------------------------------------------------------
// Array

DezLayerElementArray::DezLayerElementArray(EDezType type)
    : mDataType(type), mImplementation(DezNew<LayerElementArrayImp>(ItemSizeOf(type))),
      mStride(DezTypeSizeOf(type))
{
}

DezLayerElementArray::~DezLayerElementArray()
{
    // The array owns its implementation and the converted copies that were not given back through
    // Release, so pointers from GetLocked end with the array.
    DezDelete(mImplementation);
    for (int i = 0; i < mConvertedCopies.GetCount(); ++i)
        DezFree(mConvertedCopies[i]);
}

// Takes ownership of the new implementation and deletes the old one, which ends pointers into its
// storage. The argument must have been a LayerElementArrayImp pointer before it became void. The
// data type and stride are left as they are, so the new items have to match them.
void DezLayerElementArray::SetImplementation(void* implementation)
{
    DezDelete(mImplementation);
    mImplementation = static_cast<LayerElementArrayImp*>(implementation);
}

void* DezLayerElementArray::GetDataPtr()
{
    // This pointer is given without a lock, so there is no unlock to show when the caller is done.
    // The flag is set even when null is returned, and from then on IsInUse reports the array as
    // used.
    mDataPtrGiven = true;
    return mImplementation ? mImplementation->GetData() : nullptr;
}

bool DezLayerElementArray::IsInUse() const
{
    return mDataPtrGiven || mWriteLock || mReadLockCount > 0 || mLockMode > 0;
}

bool DezLayerElementArray::AcceptsType(EDezType type) const
{
    // eDezUndefined means that the caller states no type, and it passes. Nothing is converted
    // here: any other type has to be the array's own. The status is touched only on refusal.
    if (type != eDezUndefined && type != mDataType)
    {
        mStatus = eUnsupportedType;
        return false;
    }
    return true;
}

// Locks ---------------------------------------------------------------------------

int DezLayerElementArray::ReadLock() const
{
    // Returns the number of read locks now held, so 0 means refused. Read locks nest, but a write
    // lock excludes them. Nothing waits here: a refused caller gets its answer at once.
    if (mWriteLock)
        return 0;
    if (mLockMode & eWriteLock)
    {
        mStatus = eLockedByGetLocked;
        return 0;
    }
    if (mImplementation)
        mImplementation->LockPostProcess();
    return ++mReadLockCount;
}

// Returns the number of read locks still held, so 0 is a success and -1 means that there was
// nothing this call could give back. No unlock hook runs, because reading changes nothing to write
// back.
int DezLayerElementArray::ReadUnlock() const
{
    if (mWriteLock)
        return -1;
    if (mLockMode & eWriteLock)
    {
        mStatus = eLockedByGetLocked;
        return -1;
    }
    if (mReadLockCount == 0)
        return -1;
    return --mReadLockCount;
}

// Refused while any read lock is held. The write lock is a flag and not a count: taking it again
// succeeds, and the first unlock that goes through ends it.
bool DezLayerElementArray::ReadWriteLock() const
{
    if (mReadLockCount > 0)
        return false;
    if (mLockMode & eReadLock)
    {
        mStatus = eLockedByGetLocked;
        return false;
    }
    if (mImplementation)
        mImplementation->LockPostProcess();
    mWriteLock = true;
    return true;
}

void DezLayerElementArray::ReadWriteUnlock() const
{
    if (mLockMode != 0)
    {
        // Only Release gives back a lock taken by GetLocked.
        mStatus = eLockedByGetLocked;
        return;
    }
    // The hook runs while the lock is still marked as held, so the items are written back before
    // others can lock.
    if (mImplementation)
        mImplementation->UnlockPostProcess();
    mWriteLock = false;
}

bool DezLayerElementArray::WriteLock() const
{
    if (!ReadWriteLock())
        return false;
    if (mImplementation && mImplementation->HasStorage())
    {
        // A write lock discards the values: a fresh block of zero items.
        const int count = mImplementation->GetCount();
        // The count must be read before this, as Clear frees the header. Pointers into the old
        // block end here. If the count was 0, SetCount allocates nothing and the array is left
        // without storage.
        mImplementation->Clear();
        mImplementation->SetCount(count);
    }
    return true;
}

void DezLayerElementArray::WriteUnlock() const
{
    ReadWriteUnlock();
}

void* DezLayerElementArray::GetLocked(ELockMode mode, EDezType type)
{
    // Only the three modes take a lock; anything else takes none.
    if (mode != eReadLock && mode != eWriteLock && mode != eReadWriteLock)
        mode = static_cast<ELockMode>(0);
    switch (mode)
    {
    case eReadWriteLock:
        if (!ReadWriteLock())
            return nullptr;
        break;
    case eReadLock:
        // ReadLock would refuse in this case without setting a status, so the mismatch is checked
        // first to give the caller a reason. The write case below does the same for held read
        // locks.
        if (mWriteLock)
        {
            mStatus = eLockMismatch;
            return nullptr;
        }
        if (ReadLock() == 0)
            return nullptr;
        break;
    case eWriteLock:
        if (mReadLockCount > 0)
        {
            mStatus = eLockMismatch;
            return nullptr;
        }
        if (!WriteLock())
            return nullptr;
        break;
    default:
        break;
    }
    // The mode is recorded only once the lock is taken, because the lock functions test mLockMode
    // and could refuse their own request.
    mLockMode = mode;
    void* result = nullptr;
    // A matching type gets the storage itself, so writes land directly in the array. Other types
    // get a converted copy, whose changes reach the array only through Release.
    if (type == mDataType || (mDataType == eDezReference && type == eDezUndefined))
        result = mImplementation ? mImplementation->GetData() : nullptr;
    else
        ConvertDataType(type, &result, &mStride);
    if (!result)
    {
        // Without a pointer the caller has nothing to release, so the lock is given back here. The
        // mode has to be cleared first, since the unlock functions refuse while GetLocked's mode
        // stands in their way.
        mLockMode = static_cast<ELockMode>(0);
        if (mode == eReadLock)
            ReadUnlock();
        else if (mode == eWriteLock || mode == eReadWriteLock)
            ReadWriteUnlock();
    }
    return result;
}

// Makes a copy of the items in another type and keeps it in mConvertedCopies, where Release finds
// it again by its address.
bool DezLayerElementArray::ConvertDataType(EDezType type, void** out, size_t* stride)
{
    if (!out)
        return false;
    *out = nullptr;
    const size_t size = size_t(ItemSizeOf(type));
    if (stride)
        *stride = size;
    if (!mImplementation || !IsPlainType(type) || !IsPlainType(mDataType))
        return false;
    const int count = mImplementation->GetCount();
    // At least one byte is requested, so an empty array also gets a pointer of its own, which
    // GetLocked can tell from a failed conversion.
    char* buffer = static_cast<char*>(DezMalloc(std::max<size_t>(DezAllocSize(size_t(count), size), 1)));
    for (int i = 0; i < count; ++i)
    {
        // One item that cannot be converted drops the whole copy, so callers never see a partly
        // filled one.
        if (!DezTypeCopy(buffer + size_t(i) * size, type, mImplementation->GetItem(i), mDataType))
        {
            DezFree(buffer);
            return false;
        }
    }
    mConvertedCopies.Add(buffer);
    *out = buffer;
    return true;
}

// Gives back the lock taken by GetLocked, then deals with the pointer. For a converted copy, type
// must be the one passed to GetLocked, because it decides how the bytes are divided into items.
void DezLayerElementArray::Release(void** data, EDezType type)
{
    // The mode is kept in a local because mLockMode is cleared below, while the copy step still
    // needs to know whether the caller could write.
    const int mode = mLockMode;
    if (mode & eWriteLock)
    {
        // Cleared before the unlock, as ReadWriteUnlock refuses while a mode is set.
        mLockMode = static_cast<ELockMode>(0);
        WriteUnlock();
    }
    if (mode & eReadLock)
    {
        ReadUnlock();
        // Several read locks can be open at once; the mode goes only with the last of them.
        if (mReadLockCount == 0)
            mLockMode = static_cast<ELockMode>(mLockMode & ~eReadLock);
    }
    // The lock is already given back at this point, so a null pointer is enough to release it.
    if (!data || !*data)
        return;
    // The caller worked on the storage itself, so there is nothing to convert or free.
    if (mImplementation && *data == mImplementation->GetData())
    {
        *data = nullptr;
        mStride = DezTypeSizeOf(mDataType);
        return;
    }
    const int copyIndex = mConvertedCopies.Find(*data);
    // A pointer that did not come from ConvertDataType is neither freed nor set to null.
    if (copyIndex < 0)
    {
        mStatus = eUnknownPointer;
        return;
    }
    mConvertedCopies.RemoveAt(copyIndex);
    char* copy = static_cast<char*>(*data);
    if (mode & eWriteLock)
    {
        // The count is read before the lock, because GetCount needs a read lock and would answer
        // -1 under the write lock.
        const int count = GetCount();
        if (WriteLock())
        {
            mImplementation->Resize(count);
            const size_t from = DezTypeSizeOf(type);
            for (int i = 0; i < count; ++i)
            {
                // The write lock has zeroed the items, so a failure at item 2 keeps 0 and 1 as
                // converted and leaves those after 2 at zero. The copy is freed in either case.
                if (!DezTypeCopy(mImplementation->GetItem(i), mDataType, copy + size_t(i) * from, type))
                {
                    mStatus = eConversionFailed;
                    break;
                }
            }
            WriteUnlock();
        }
        else
            mStatus = eNoWriteLock; // the written values could not go back
    }
    DezFree(copy);
    *data = nullptr;
    mStride = DezTypeSizeOf(mDataType);
}

// Size and content ----------------------------------------------------------------

// The common frame of the modifying operations: status, write lock, then the work.
#define DEZ_LEA_BEGIN_WRITE(failure)                                                                         \
    mStatus = eInvalidArgument;                                                                              \
    if (!mImplementation)                                                                                    \
        return failure;                                                                                      \
    mStatus = eNoWriteLock;                                                                                  \
    if (!ReadWriteLock())                                                                                    \
        return failure;                                                                                      \
    mStatus = eSuccess;

// The common frame of the reading operations.
#define DEZ_LEA_BEGIN_READ(failure)                                                                          \
    mStatus = eInvalidArgument;                                                                              \
    if (!mImplementation)                                                                                    \
        return failure;                                                                                      \
    mStatus = eNoReadLock;                                                                                   \
    if (ReadLock() == 0)                                                                                     \
        return failure;

// Counts under a short read lock, so a proxy has loaded its items first. Returns 0 without an
// implementation and -1 when the lock is refused, for example while a write lock is held.
int DezLayerElementArray::GetCount() const
{
    mStatus = eInvalidArgument;
    if (!mImplementation)
        return 0;
    // The status is set before the attempt, so a refusal that gives no reason of its own still
    // leaves one. ReadLock may replace it with eLockedByGetLocked. The write operations follow the
    // same order.
    mStatus = eNoReadLock;
    if (ReadLock() == 0)
        return -1;
    mStatus = eSuccess;
    const int count = mImplementation->GetCount();
    ReadUnlock();
    return count;
}

void DezLayerElementArray::SetCount(int n)
{
    DEZ_LEA_BEGIN_WRITE()
    mImplementation->SetCount(n);
    ReadWriteUnlock();
}

void DezLayerElementArray::Resize(int n)
{
    DEZ_LEA_BEGIN_WRITE()
    mImplementation->Resize(n);
    ReadWriteUnlock();
}

void DezLayerElementArray::ResizeForOverwrite(int n)
{
    // Items between the old count and n are not zeroed, so the caller has to write them before
    // anything reads them.
    DEZ_LEA_BEGIN_WRITE()
    mImplementation->Resize(n, true);
    ReadWriteUnlock();
}

void DezLayerElementArray::AddMultiple(int n)
{
    if (n <= 0)
        return;
    DEZ_LEA_BEGIN_WRITE()
    const int count = mImplementation->GetCount();
    // Written as a subtraction because count + n could overflow. With a count of 2147483640 and n
    // of 10, the limit is 2147483637 and the call is refused.
    if (count > INT_MAX - n)
        mStatus = eInvalidArgument;
    else
        mImplementation->SetCount(count + n);
    ReadWriteUnlock();
}

void DezLayerElementArray::Clear()
{
    // For a proxy, the unlock hook then finds no items and connects the former materials again, so
    // the node keeps them.
    DEZ_LEA_BEGIN_WRITE()
    mImplementation->Clear();
    ReadWriteUnlock();
}

int DezLayerElementArray::InsertAt(int index, const void* value, EDezType type)
{
    mStatus = eInvalidArgument;
    // A negative index is refused here, whereas the storage's own InsertAt would clamp it to 0.
    if (!mImplementation || !value || index < 0)
        return -1;
    if (!AcceptsType(type))
        return -1;
    mStatus = eNoWriteLock;
    if (!ReadWriteLock())
        return -1;
    // The range is checked under the lock, once a proxy has filled its items.
    mStatus = eInvalidArgument;
    if (index <= mImplementation->GetCount())
    {
        mStatus = eSuccess;
        if (!mImplementation->HasStorage())
            index = 0;
        if (!mImplementation->InsertAt(index, value))
        {
            mStatus = eInvalidArgument;
            index = -1;
        }
    }
    else
        index = -1;
    ReadWriteUnlock();
    return index;
}

int DezLayerElementArray::Add(const void* value, EDezType type)
{
    // GetCount answers -1 while a write lock is held, and InsertAt refuses that index, so Add has
    // to be called without one.
    return InsertAt(GetCount(), value, type);
}

void DezLayerElementArray::SetAt(int index, const void* value, EDezType type)
{
    mStatus = eInvalidArgument;
    if (!mImplementation || !value)
        return;
    if (!AcceptsType(type))
        return;
    DEZ_LEA_BEGIN_WRITE()
    if (index >= 0 && index < mImplementation->GetCount())
        std::memcpy(mImplementation->GetItem(index), value, size_t(mImplementation->GetItemSize()));
    else
        mStatus = eInvalidArgument;
    ReadWriteUnlock();
}

void DezLayerElementArray::SetLast(const void* value, EDezType type)
{
    // An empty array gives index -1, which SetAt turns down as an invalid argument.
    SetAt(GetCount() - 1, value, type);
}

// Here item points to the address of the caller's buffer. The removed bytes are written into that
// buffer, which must hold a whole item, and the address itself is not changed.
void DezLayerElementArray::RemoveAt(int index, void** item, EDezType type)
{
    mStatus = eInvalidArgument;
    if (!mImplementation || !item || !*item)
        return;
    if (!AcceptsType(type))
        return;
    DEZ_LEA_BEGIN_WRITE()
    if (index >= 0 && index < mImplementation->GetCount())
        mImplementation->RemoveAt(index, *item);
    else
        mStatus = eInvalidArgument;
    ReadWriteUnlock();
}

void DezLayerElementArray::RemoveLast(void** item, EDezType type)
{
    RemoveAt(GetCount() - 1, item, type);
}

// Removes the first item whose bytes equal those in the caller's buffer, which serves as the
// search value and then receives the removed item.
bool DezLayerElementArray::RemoveIt(void** item, EDezType type)
{
    mStatus = eInvalidArgument;
    if (!mImplementation || !item || !*item)
        return false;
    if (!AcceptsType(type))
        return false;
    mStatus = eNoWriteLock;
    // Find has given back its read lock when it returns; the write lock below would be refused
    // while it was held.
    const int index = Find(*item, type);
    if (index < 0)
        return false;
    // A found item that cannot be removed is a failure, not the search's success.
    mStatus = eNoWriteLock;
    if (!ReadWriteLock())
        return false;
    mStatus = eSuccess;
    mImplementation->RemoveAt(index, *item);
    ReadWriteUnlock();
    return mStatus == eSuccess;
}

bool DezLayerElementArray::GetAt(int index, void** item, EDezType type) const
{
    mStatus = eInvalidArgument;
    if (!mImplementation || !item || !*item)
        return false;
    // A given type bounds the caller's buffer: never write past it.
    size_t size = size_t(mImplementation->GetItemSize());
    // The smaller size counts: reading 4-byte items with an 8-byte type fills only the first 4
    // bytes of the buffer.
    if (type != eDezUndefined)
        size = std::min(size, size_t(ItemSizeOf(type)));
    mStatus = eNoReadLock;
    if (ReadLock() == 0)
        return false;
    bool found = false;
    if (index >= 0 && index < mImplementation->GetCount())
    {
        mStatus = eSuccess;
        std::memcpy(*item, mImplementation->GetItem(index), size);
        found = true;
    }
    else
    {
        mStatus = eInvalidArgument;
        // A bad index still leaves defined bytes in the buffer, whereas a refused lock leaves the
        // buffer untouched.
        std::memset(*item, 0, size);
    }
    ReadUnlock();
    return found;
}

bool DezLayerElementArray::GetFirst(void** item, EDezType type) const
{
    return GetAt(0, item, type);
}

bool DezLayerElementArray::GetLast(void** item, EDezType type) const
{
    return GetAt(GetCount() - 1, item, type);
}

// Searches upwards from the item after the given index, so -1 starts at the first item and the
// last index finds nothing. Items are compared byte by byte: the floating-point values 0.0 and
// -0.0 do not match.
int DezLayerElementArray::FindAfter(int after, const void* value, EDezType type) const
{
    DEZ_LEA_BEGIN_READ(-1)
    int found = -1;
    const int count = mImplementation->GetCount();
    const size_t size = size_t(mImplementation->GetItemSize());
    // A value of a smaller given type cannot match (and is not read past its end).
    const bool comparable = value && (type == eDezUndefined || size_t(ItemSizeOf(type)) >= size);
    if (comparable && after >= -1 && after < count)
    {
        for (int i = after + 1; i < count; ++i)
        {
            if (std::memcmp(mImplementation->GetItem(i), value, size) == 0)
            {
                found = i;
                mStatus = eSuccess;
                break;
            }
        }
    }
    ReadUnlock();
    return found;
}

int DezLayerElementArray::Find(const void* value, EDezType type) const
{
    return FindAfter(-1, value, type);
}

// Searches downwards and leaves out the item at before, which must be an existing index. With 5
// items and before 3, it looks at items 2, 1 and 0.
int DezLayerElementArray::FindBefore(int before, const void* value, EDezType type) const
{
    DEZ_LEA_BEGIN_READ(-1)
    int found = -1;
    const int count = mImplementation->GetCount();
    const size_t size = size_t(mImplementation->GetItemSize());
    const bool comparable = value && (type == eDezUndefined || size_t(ItemSizeOf(type)) >= size);
    if (comparable && before >= 0 && mImplementation->HasStorage() && before < count)
    {
        for (int i = before - 1; i >= 0; --i)
        {
            if (std::memcmp(mImplementation->GetItem(i), value, size) == 0)
            {
                found = i;
                mStatus = eSuccess;
                break;
            }
        }
    }
    ReadUnlock();
    return found;
}

// The write lock covers only the lookup. The address is returned after the unlock and holds until
// the storage is moved or freed, for instance by an insertion that needs more blocks.
void* DezLayerElementArray::GetReference(int index, EDezType type)
{
    if (!mImplementation)
        return nullptr;
    if (!AcceptsType(type))
        return nullptr;
    if (!ReadWriteLock())
        return nullptr;
    void* address = nullptr;
    if (index >= 0 && index < mImplementation->GetCount())
    {
        address = mImplementation->GetItem(index);
        mStatus = eSuccess;
    }
    ReadWriteUnlock();
    return address;
}

void DezLayerElementArray::GetReferenceTo(int index, void** out, EDezType type)
{
    if (!out)
        return;
    if (!AcceptsType(type))
        return;
    mStatus = eNoWriteLock;
    *out = nullptr;
    // Unlike GetReference, this takes no lock of its own and requires the caller to hold the write
    // lock already.
    if (!mWriteLock || !mImplementation)
        return;
    if (index >= 0 && index < mImplementation->GetCount())
    {
        *out = mImplementation->GetItem(index);
        mStatus = eSuccess;
    }
}

// Compares counts and raw bytes without locking, so a proxy is not loaded for it and the status
// stays as it was. The data types are not compared.
bool DezLayerElementArray::IsEqual(const DezLayerElementArray& other) const
{
    const LayerElementArrayImp* mine = mImplementation;
    const LayerElementArrayImp* theirs = other.mImplementation;
    const int count = mine ? mine->GetCount() : 0;
    if (count != (theirs ? theirs->GetCount() : 0))
        return false;
    const bool myStorage = mine && mine->HasStorage();
    const bool theirStorage = theirs && theirs->HasStorage();
    // The counts are equal here. Two arrays without storage match, but an emptied array that kept
    // its block differs from one that has none.
    if (!myStorage || !theirStorage)
        return myStorage == theirStorage;
    const size_t size = size_t(mine->GetItemSize());
    if (size_t(theirs->GetItemSize()) < size)
        return false;
    return std::memcmp(mine->GetData(), theirs->GetData(), size_t(count) * size) == 0;
}

void DezLayerElementArray::CopyItemsFrom(const DezLayerElementArray& other, EDezType type)
{
    mStatus = eNoWriteLock;
    if (!mImplementation || !WriteLock())
        return;
    // If the other array refuses the count with -1, SetCount turns it into 0 and this array ends
    // up empty.
    const int count = other.GetCount();
    // The items arrive only when this array takes values of the view's type; the
    // other array's read lock answered the count, so its items are readable.
    const LayerElementArrayImp* theirs = other.mImplementation;
    // When the types do not match, this array still takes over the count, and its items are all
    // zero.
    const bool copies = count > 0 && theirs && (type == eDezUndefined || type == mDataType);
    const size_t mine = size_t(mImplementation->GetItemSize());
    const size_t their = theirs ? size_t(theirs->GetItemSize()) : 0;
    // Items copied whole are not zeroed first.
    mImplementation->SetCount(count, copies && mine == their);
    if (copies)
    {
        if (mine == their)
            std::memcpy(mImplementation->GetData(), theirs->GetData(), size_t(count) * mine);
        else
        {
            // Items of another size: each keeps the bytes both sizes share, the rest zero.
            const size_t shared = std::min(mine, their);
            // The bytes beyond the shared size are already zero, since SetCount ran without
            // overwrite in this case.
            for (int i = 0; i < count; ++i)
                std::memcpy(mImplementation->GetItem(i), theirs->GetItem(i), shared);
        }
    }
    WriteUnlock();
    mStatus = eSuccess;
}

// Copies the items only if T is exactly the array's type. The target is cleared first, so a
// refused call leaves it empty rather than with old values.
template <class T> void DezLayerElementArray::CopyTo(DezArray<T>& target)
{
    target.Clear();
    if (mDataType != DezLayerElementTypeOf<T>::value)
    {
        mStatus = eUnsupportedType;
        return;
    }
    DEZ_LEA_BEGIN_READ()
    mStatus = eSuccess;
    const int count = mImplementation->GetCount();
    // An empty array skips the copy, because target[0] would not exist. The type check above is
    // what makes sizeof(T) fit the stored items.
    if (count > 0 && target.Resize(count))
        std::memcpy(static_cast<void*>(&target[0]), mImplementation->GetData(), size_t(count) * sizeof(T));
    ReadUnlock();
}

// The template body is in this source file, so other files can call CopyTo only for the types
// listed here.
template void DezLayerElementArray::CopyTo<int>(DezArray<int>&);
template void DezLayerElementArray::CopyTo<DezVector4>(DezArray<DezVector4>&);

#undef DEZ_LEA_BEGIN_WRITE
#undef DEZ_LEA_BEGIN_READ

} // namespace diviva
