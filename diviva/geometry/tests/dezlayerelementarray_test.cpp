/*
 * Exercises the untyped layer element array and its typed view: storage growth, sizing, editing,
 * searching, locking, type conversion and whole-array copies. A view forwards to an implementation
 * that holds the items in blocks, and operations leave a status that the tests read right after
 * the call. Reading is shared and writing is exclusive, so a pointer obtained from GetLocked has
 * to go back through Release before the array can be changed again. The last test swaps the
 * implementation for a proxy that takes its items from a scene node's materials and writes their
 * order back.
 */
#include "diviva/geometry/dezlayerelementarray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace layerarraytest
{

using IntArray = DezLayerElementArrayTemplate<int>;
using Status = DezLayerElementArray::EStatus;

// Exposes the storage's block count.
class InspectedIntArray : public IntArray
{
public:
    InspectedIntArray() : IntArray(eDezInt) {}
    // Reads the implementation directly, without going through the array's locks or changing its
    // status.
    int Blocks() const { return mImplementation->GetBlockCount(); }
    // Tells an array with no items but a block of memory from one that has no memory at all; both
    // report a count of 0.
    bool HasStorage() const { return mImplementation->HasStorage(); }
};

// Meant for an array that is not locked for writing: GetCount then returns -1, the loop does not
// run and the result looks like an empty array.
std::vector<int> Items(const IntArray& array)
{
    std::vector<int> items;
    const int count = array.GetCount();
    for (int i = 0; i < count; ++i)
        items.push_back(array.GetAt(i));
    return items;
}

// Appends to what is already there; it does not clear the array first.
void Fill(IntArray& array, std::initializer_list<int> values)
{
    for (int v : values)
        array.Add(v);
}

} // namespace layerarraytest
using namespace layerarraytest;

TEST(DezLayerElementArray, NewArrayHasNoStorage)
{
    InspectedIntArray array;
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_FALSE(array.HasStorage());
    int value = 77;
    // GetAt takes the address of a pointer to the destination, hence the extra variable. On
    // failure the destination is zeroed, so the 77 does not survive.
    void* item = &value;
    EXPECT_FALSE(array.GetAt(0, &item, eDezInt));
    EXPECT_EQ(value, 0);
    // A refused GetLocked must leave no lock behind, or the array would stay in use with no
    // pointer to release.
    EXPECT_EQ(array.GetLocked(DezLayerElementArray::eReadLock, eDezInt), nullptr);
    EXPECT_FALSE(array.IsInUse());
    EXPECT_EQ(array.GetStride(), 4u);
    EXPECT_EQ(array.GetDataPtr(), nullptr);
    EXPECT_TRUE(array.IsInUse()); // a data pointer was given out
}

TEST(DezLayerElementArray, AppendsDoubleTheBlockCountAndSizingAllocatesExactly)
{
    InspectedIntArray array;
    array.Add(1);
    // A block holds four ints. The first add allocates one block, the fifth item needs a second,
    // and the ninth doubles two blocks to four although three would do.
    EXPECT_EQ(array.Blocks(), 1);
    for (int i = 2; i <= 4; ++i)
        array.Add(i);
    EXPECT_EQ(array.Blocks(), 1);
    array.Add(5);
    EXPECT_EQ(array.Blocks(), 2);
    for (int i = 6; i <= 9; ++i)
        array.Add(i);
    EXPECT_EQ(array.Blocks(), 4);
    EXPECT_EQ(array.GetCount(), 9);
    EXPECT_EQ(array.GetAt(8), 9);

    // SetCount never shrinks the storage; Resize allocates exactly.
    array.SetCount(2);
    EXPECT_EQ(array.Blocks(), 4);
    // Five items need two blocks, so the two spare ones are given back. The eight added next make
    // 13 items, which again take four blocks.
    array.Resize(5);
    EXPECT_EQ(array.Blocks(), 2);
    array.AddMultiple(8);
    EXPECT_EQ(array.GetCount(), 13);
    EXPECT_EQ(array.Blocks(), 4);
    // Zero and negative amounts are ignored rather than shrinking the array.
    array.AddMultiple(0);
    array.AddMultiple(-4);
    EXPECT_EQ(array.GetCount(), 13);

    InspectedIntArray empty;
    empty.SetCount(-3);
    EXPECT_FALSE(empty.HasStorage());
    empty.SetCount(0);
    EXPECT_FALSE(empty.HasStorage());
    // A negative count is treated as zero: an array without storage gets none, and a filled one
    // loses its items but keeps its blocks. Giving up the memory takes Clear.
    array.SetCount(-3);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_TRUE(array.HasStorage());
    array.Clear();
    EXPECT_FALSE(array.HasStorage());
}

TEST(DezLayerElementArray, ResizeKeepsStaleItemsWithinItsBlocksAndSetCountZeroesThem)
{
    // [1, 2, 3] less its first item leaves a stale 3 past the count: Resize within
    // the same block shows it again, SetCount zeroes it.
    InspectedIntArray resized;
    Fill(resized, {1, 2, 3});
    EXPECT_EQ(resized.RemoveAt(0), 1);
    EXPECT_EQ(Items(resized), (std::vector<int>{2, 3}));
    resized.Resize(3);
    EXPECT_EQ(Items(resized), (std::vector<int>{2, 3, 3}));

    InspectedIntArray counted;
    Fill(counted, {1, 2, 3});
    counted.RemoveAt(0);
    counted.SetCount(3);
    EXPECT_EQ(Items(counted), (std::vector<int>{2, 3, 0}));

    // Storage obtained by Add, InsertAt or Resize never shows unwritten bytes.
    InspectedIntArray grown;
    // Five items lie in two blocks, so slots 5 to 7 exist but were not written by Add. Resize(8)
    // brings them into view without allocating, and they must read as zero.
    Fill(grown, {1, 2, 3, 4, 5});
    ASSERT_EQ(grown.Blocks(), 2);
    grown.Resize(8);
    EXPECT_EQ(Items(grown), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));
    InspectedIntArray inserted;
    Fill(inserted, {1, 2, 3, 4});
    const int nine = 9;
    // The four items fill their block, so this insertion has to grow the storage and move the old
    // items up by one, a different path from the appends above.
    inserted.InsertAt(0, &nine, eDezInt);
    inserted.Resize(8);
    EXPECT_EQ(Items(inserted), (std::vector<int>{9, 1, 2, 3, 4, 0, 0, 0}));
    resized.Resize(9);
    EXPECT_EQ(Items(resized), (std::vector<int>{2, 3, 3, 0, 0, 0, 0, 0, 0}));

    // Shrinking then growing within the same block.
    counted.SetCount(1);
    // Shrinking [2, 3, 0] to one item and adding two stays within one block. The 3 that was cut
    // off must not reappear, because items gained by count are zeroed.
    counted.AddMultiple(2);
    EXPECT_EQ(Items(counted), (std::vector<int>{2, 0, 0}));
    counted.Resize(1);
    counted.Resize(4);
    EXPECT_EQ(Items(counted), (std::vector<int>{2, 0, 0, 0}));

    // Resize(0) keeps a block: equal counts, yet not equal to a never-filled array.
    resized.Resize(0);
    EXPECT_TRUE(resized.HasStorage());
    InspectedIntArray never;
    EXPECT_EQ(resized.GetCount(), never.GetCount());
    // Equality looks at the presence of storage as well as at the count, so an emptied array
    // differs from one that was never filled. Two never-filled arrays are equal.
    EXPECT_FALSE(resized.IsEqual(never));
    EXPECT_TRUE(never.IsEqual(InspectedIntArray()));
}

TEST(DezLayerElementArray, SizingForOverwriteLeavesNoUnwrittenItemBehindTheCount)
{
    // Writes the values into consecutive items starting at the given index. The locked pointer is
    // the storage itself, so the caller must have sized the array to hold them.
    auto write = [](IntArray& array, int from, std::initializer_list<int> values) {
        // The null argument only carries the type int* that the call returns; it is not a
        // destination.
        int* data = array.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadWriteLock);
        // Inside a lambda the assertion leaves only the lambda, so after a failure here the test
        // goes on with unwritten items.
        ASSERT_NE(data, nullptr);
        for (int v : values)
            data[from++] = v;
        // Release takes the address of a void pointer, and an int** does not convert to that.
        void* pointer = data;
        array.Release(&pointer, eDezInt);
    };
    // Fresh storage: the written items stay, the rest of the last block reads zero.
    InspectedIntArray fresh;
    // Five items take two blocks, or eight slots. The caller promises to write the five itself;
    // the three slots behind them are the array's to zero, as Resize(8) then shows.
    fresh.ResizeForOverwrite(5);
    EXPECT_EQ(fresh.GetCount(), 5);
    EXPECT_EQ(fresh.Blocks(), 2);
    write(fresh, 0, {1, 2, 3, 4, 5});
    fresh.Resize(8);
    EXPECT_EQ(Items(fresh), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));

    // Grown storage keeps the old items; shrinking zeroes what it drops.
    InspectedIntArray grown;
    Fill(grown, {1, 2, 3});
    // The old 1, 2 and 3 stay, so only items 3 to 5 have to be written.
    grown.ResizeForOverwrite(6);
    write(grown, 3, {4, 5, 6});
    EXPECT_EQ(Items(grown), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // This drops the 6 in slot 5 within the same two blocks. Without zeroing it, the following
    // Resize(8) would bring the 6 back.
    grown.ResizeForOverwrite(5);
    grown.Resize(8);
    EXPECT_EQ(Items(grown), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));

    // A whole copy into empty storage is not zeroed first, yet shows zeros past its items.
    InspectedIntArray source;
    Fill(source, {3, 1, 4, 1, 5});
    InspectedIntArray copy;
    copy = source;
    copy.Resize(8);
    EXPECT_EQ(Items(copy), (std::vector<int>{3, 1, 4, 1, 5, 0, 0, 0}));
}

TEST(DezLayerElementArray, EditingOperationsOfTheTypedView)
{
    InspectedIntArray array;
    Fill(array, {10, 20, 30});
    int value = 15;
    // An insertion pushes the later items up: [10, 20, 30] becomes [10, 15, 20, 30].
    EXPECT_EQ(array.InsertAt(1, &value, eDezInt), 1);
    value = 99;
    // With four items, indices 0 to 4 are accepted, where 4 means appending. Index 5 would leave a
    // gap and is refused, and so are a negative index and a null item.
    EXPECT_EQ(array.InsertAt(5, &value, eDezInt), -1);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eInvalidArgument);
    EXPECT_EQ(array.InsertAt(-1, &value, eDezInt), -1);
    EXPECT_EQ(array.InsertAt(0, nullptr, eDezInt), -1);
    EXPECT_EQ(array.InsertAt(4, &value, eDezInt), 4);
    EXPECT_EQ(Items(array), (std::vector<int>{10, 15, 20, 30, 99}));

    array.SetAt(0, 11);
    // Index 7 is past the end: SetAt neither grows the array nor touches an item.
    array.SetAt(7, 12);
    const int last = 98;
    array.SetLast(&last, eDezInt);
    EXPECT_EQ(Items(array), (std::vector<int>{11, 15, 20, 30, 98}));

    int out = 0;
    void* item = &out;
    EXPECT_TRUE(array.GetFirst(&item, eDezInt));
    EXPECT_EQ(out, 11);
    EXPECT_TRUE(array.GetLast(&item, eDezInt));
    EXPECT_EQ(out, 98);
    array.RemoveLast(&item, eDezInt);
    EXPECT_EQ(out, 98);
    // An index out of range returns 0, which looks the same as removing an item whose value is 0.
    EXPECT_EQ(array.RemoveAt(9), 0);
    out = 20;
    // Searches for the value the pointer leads to, here 20, and removes that item, so [11, 15, 20,
    // 30] becomes [11, 15, 30].
    EXPECT_TRUE(array.RemoveIt(&item, eDezInt));
    EXPECT_EQ(Items(array), (std::vector<int>{11, 15, 30}));
    out = 5;
    EXPECT_FALSE(array.RemoveIt(&item, eDezInt));
    // Found but not removable under a caller's read lock: a failure.
    out = 11;
    array.ReadLock();
    EXPECT_FALSE(array.RemoveIt(&item, eDezInt));
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eNoWriteLock);
    array.ReadUnlock();
    EXPECT_FALSE(array.RemoveIt(nullptr, eDezInt));

    array[1] = 16;
    EXPECT_EQ(array.GetAt(1), 16);
    // Index 3 equals the count, so the operator returns a reference to the array's stand-by value
    // instead of an item.
    EXPECT_EQ(array[3], 0);
    array[3] = 5; // lands in the out-of-range value, not in the array
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.mOutOfRangeValue, 5);
    // GetAt returns zero for a bad index and does not read the out-of-range value, which still
    // holds the 5 written above.
    EXPECT_EQ(array.GetAt(-1), 0);

    // Adding to an array without storage ignores the index it was given.
    InspectedIntArray fresh;
    EXPECT_EQ(fresh.InsertAt(0, &value, eDezInt), 0);
    EXPECT_EQ(fresh.GetAt(0), 99);
}

TEST(DezLayerElementArray, SearchesAndTheirStatus)
{
    InspectedIntArray array;
    Fill(array, {4, 7, 4, 9, 4});
    EXPECT_EQ(array.Find(4), 0);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eSuccess);
    EXPECT_EQ(array.Find(5), -1);
    // A search that finds nothing leaves eNoReadLock although no one holds a lock, so this status
    // after Find does not prove a locking problem.
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eNoReadLock);
    int four = 4;
    // The start index is excluded in both directions: after 0 the next 4 in [4, 7, 4, 9, 4] is at
    // 2, and before 2 it is at 0. A start outside 0 to 4 finds nothing.
    EXPECT_EQ(array.FindAfter(0, &four, eDezInt), 2);
    EXPECT_EQ(array.FindAfter(4, &four, eDezInt), -1);
    EXPECT_EQ(array.FindAfter(-2, &four, eDezInt), -1);
    EXPECT_EQ(array.FindAfter(5, &four, eDezInt), -1);
    EXPECT_EQ(array.FindBefore(4, &four, eDezInt), 2);
    EXPECT_EQ(array.FindBefore(2, &four, eDezInt), 0);
    EXPECT_EQ(array.FindBefore(0, &four, eDezInt), -1);
    EXPECT_EQ(array.FindBefore(5, &four, eDezInt), -1);
    // The search value's type is not looked at, but a smaller one cannot be read
    // as a whole item.
    short small = 4;
    EXPECT_EQ(array.Find(&small, eDezShort), -1);
    EXPECT_EQ(array.Find(&four, eDezUndefined), 0);
}

TEST(DezLayerElementArray, TypeArguments)
{
    InspectedIntArray array;
    Fill(array, {1, 2});
    double value = 5.0;
    // Nothing is converted on writing: the double is refused and the item keeps its 1.
    array.SetAt(0, &value, eDezDouble);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eUnsupportedType);
    EXPECT_EQ(array.GetAt(0), 1);
    EXPECT_EQ(array.Add(&value, eDezDouble), -1);
    EXPECT_EQ(array.GetReference(0, eDezDouble), nullptr);
    EXPECT_NE(array.GetReference(0, eDezUndefined), nullptr);

    // GetAt copies the raw item bytes whatever the type says...
    double wide = 0.0;
    void* item = &wide;
    // The item's four bytes go to the start of the eight-byte double without becoming 2.0, so the
    // int is read back from those same bytes with memcpy.
    EXPECT_TRUE(array.GetAt(1, &item, eDezDouble));
    int low = 0;
    std::memcpy(&low, &wide, sizeof(low));
    EXPECT_EQ(low, 2);
    // ...but never more than the given type holds.
    DezLayerElementArrayTemplate<double> doubles(eDezDouble);
    doubles.Add(1.5);
    // The guard lies right behind the int. An eight-byte item copied in full would overwrite it,
    // so its value shows that the copy stopped after four bytes.
    struct
    {
        int mValue;
        int mGuard;
    } narrow{0, 12345};
    item = &narrow.mValue;
    EXPECT_TRUE(doubles.GetAt(0, &item, eDezInt));
    EXPECT_EQ(narrow.mGuard, 12345);
}

TEST(DezLayerElementArray, LocksCountAndExclude)
{
    InspectedIntArray array;
    Fill(array, {1, 2, 3});
    // The return value is the number of read locks now held, and ReadUnlock counts it down again.
    // One unlock too many gives -1 instead of a negative count.
    EXPECT_EQ(array.ReadLock(), 1);
    EXPECT_EQ(array.ReadLock(), 2);
    // Two readers are active, so writing is refused to everyone, including SetAt and GetLocked
    // below.
    EXPECT_FALSE(array.ReadWriteLock());
    array.SetAt(0, 9);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eNoWriteLock);
    EXPECT_EQ(array.GetAt(0), 1);
    EXPECT_EQ(array.GetLocked(DezLayerElementArray::eWriteLock, eDezInt), nullptr);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eLockMismatch);
    EXPECT_EQ(array.ReadUnlock(), 1);
    EXPECT_EQ(array.ReadUnlock(), 0);
    EXPECT_EQ(array.ReadUnlock(), -1);

    EXPECT_TRUE(array.ReadWriteLock());
    EXPECT_TRUE(array.ReadWriteLock()); // not nested
    // GetCount needs read access itself, so during a write lock it returns -1. A loop bound taken
    // from it then runs zero times.
    EXPECT_EQ(array.GetCount(), -1);
    EXPECT_EQ(array.ReadLock(), 0);
    EXPECT_EQ(array.GetLocked(DezLayerElementArray::eReadLock, eDezInt), nullptr);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eLockMismatch);
    void* out = nullptr;
    // Handing out a pointer to an item requires that the caller already holds the write lock;
    // after the unlock below, the same call gives null.
    array.GetReferenceTo(2, &out, eDezInt);
    ASSERT_NE(out, nullptr);
    *static_cast<int*>(out) = 33;
    // One unlock ends the lock although it was requested twice, since write locks are not counted.
    array.ReadWriteUnlock();
    EXPECT_FALSE(array.IsInUse());
    EXPECT_EQ(array.GetAt(2), 33);
    array.GetReferenceTo(2, &out, eDezInt);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eNoWriteLock);

    // A write lock discards the values.
    EXPECT_TRUE(array.WriteLock());
    array.WriteUnlock();
    EXPECT_EQ(Items(array), (std::vector<int>{0, 0, 0}));
}

TEST(DezLayerElementArray, GetLockedInTheOwnTypeGivesTheStorage)
{
    InspectedIntArray array;
    Fill(array, {1, 2, 3});
    // eWriteLock hands out the storage after zeroing it, which is why item 1, left unwritten, ends
    // up as 0. The old values can be kept with eReadWriteLock.
    int* data = array.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eWriteLock);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0] | data[1] | data[2], 0);
    data[0] = 7;
    data[2] = 9;
    EXPECT_EQ(array.GetCount(), -1);
    // A plain unlock cannot give back what GetLocked took.
    array.ReadWriteUnlock();
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eLockedByGetLocked);
    EXPECT_EQ(array.GetCount(), -1);
    void* pointer = data;
    array.Release(&pointer, eDezInt);
    // Release clears the caller's pointer along with the lock, so the pointer cannot be used by
    // mistake afterwards.
    EXPECT_EQ(pointer, nullptr);
    EXPECT_FALSE(array.IsInUse());
    EXPECT_EQ(Items(array), (std::vector<int>{7, 0, 9}));

    // Read-mode: writes through the pointer are the array's (no copy), modifying
    // operations fail until Release.
    int* read = static_cast<int*>(array.GetLocked(DezLayerElementArray::eReadLock, eDezInt));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[2], 9);
    // A read lock shares the array, so the count is available here, unlike under the write lock
    // above.
    EXPECT_EQ(array.GetCount(), 3);
    array.Add(4);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eNoWriteLock);
    pointer = read;
    array.Release(&pointer, eDezInt);
    EXPECT_EQ(array.Add(4), 3);

    // An unknown pointer is refused but the lock still goes back.
    int foreign = 0;
    ASSERT_NE(array.GetLocked(DezLayerElementArray::eReadWriteLock, eDezInt), nullptr);
    pointer = &foreign;
    array.Release(&pointer, eDezInt);
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eUnknownPointer);
    // A refused pointer is left as it was, so the caller can tell by it, as well as by the status,
    // that nothing was released.
    EXPECT_EQ(pointer, &foreign);
    EXPECT_FALSE(array.IsInUse());
}

TEST(DezLayerElementArray, GetLockedInAnotherTypeConvertsACopy)
{
    InspectedIntArray array;
    Fill(array, {1, 2, 3});
    double* read = static_cast<double*>(array.GetLocked(DezLayerElementArray::eReadLock, eDezDouble));
    ASSERT_NE(read, nullptr);
    // The stride describes the data handed out: 8 bytes while the converted copy is out and 4
    // again after Release.
    EXPECT_EQ(array.GetStride(), 8u);
    EXPECT_DOUBLE_EQ(read[2], 3.0);
    // Goes into the converted copy. Taken with a read lock, the copy is dropped on Release and the
    // array keeps its 1.
    read[0] = 50.0;
    void* pointer = read;
    array.Release(&pointer, eDezDouble);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(array.GetStride(), 4u);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3}));

    double* written = static_cast<double*>(array.GetLocked(DezLayerElementArray::eReadWriteLock, eDezDouble));
    ASSERT_NE(written, nullptr);
    // Under a read-write lock the whole copy is converted back on Release: 40.0 and -6.0 arrive as
    // ints, and the untouched middle value returns as 2.
    written[0] = 40.0;
    written[2] = -6.0;
    pointer = written;
    array.Release(&pointer, eDezDouble);
    EXPECT_EQ(Items(array), (std::vector<int>{40, 2, -6}));
    EXPECT_EQ(array.GetStatus(), DezLayerElementArray::eSuccess);

    // The lock goes back first: a copy released after its lock was given back is
    // discarded (and freed) without writing anything.
    written = static_cast<double*>(array.GetLocked(DezLayerElementArray::eReadWriteLock, eDezDouble));
    ASSERT_NE(written, nullptr);
    written[1] = 8.0;
    pointer = written;
    // A null pointer gives back the lock but names no copy, so the copy stays out and is freed by
    // the second Release.
    array.Release(nullptr, eDezDouble);
    EXPECT_FALSE(array.IsInUse());
    array.Release(&pointer, eDezDouble);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(Items(array), (std::vector<int>{40, 2, -6}));

    // A copy still out when the array dies is freed with it (the leak checker watches).
    auto* held = DezNew<InspectedIntArray>();
    Fill(*held, {1});
    EXPECT_NE(held->GetLocked(DezLayerElementArray::eReadLock, eDezFloat), nullptr);
    DezDelete(held);

    // An impossible conversion returns null and leaves no lock.
    EXPECT_EQ(array.GetLocked(DezLayerElementArray::eReadWriteLock, eDezString), nullptr);
    EXPECT_FALSE(array.IsInUse());
}

TEST(DezLayerElementArray, WholeArrayCopies)
{
    InspectedIntArray source;
    Fill(source, {3, 1, 4, 1, 5});
    InspectedIntArray target;
    Fill(target, {9, 9, 9, 9, 9, 9, 9, 9});
    target = source;
    EXPECT_EQ(Items(target), Items(source));
    EXPECT_TRUE(target.IsEqual(source));
    EXPECT_EQ(target.GetStatus(), DezLayerElementArray::eSuccess);
    // Assignment to itself must not empty the target before reading from it; all five items
    // remain.
    const auto& same = target; // assignment to itself
    target = same;
    EXPECT_EQ(target.GetCount(), 5);

    // The values travel as the view's type: a source made for another value type of
    // the same size is copied; a target that refuses ints gets zero items.
    IntArray enums(eDezEnum);
    enums.SetCount(2);
    int* data = enums.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadWriteLock);
    ASSERT_NE(data, nullptr);
    data[0] = 6;
    data[1] = 7;
    void* released = data;
    enums.Release(&released, eDezEnum);
    // The source is a plain IntArray, which the derived class's own assignment does not accept, so
    // the base class's assignment is called explicitly.
    static_cast<IntArray&>(target) = enums;
    EXPECT_EQ(Items(target), (std::vector<int>{6, 7}));
    // An int view over storage made for doubles: the count is taken over, but each int is refused,
    // leaving two zeros.
    IntArray refusing(eDezDouble);
    refusing = enums;
    EXPECT_EQ(refusing.GetCount(), 2);
    double zero = -1.0;
    void* item = &zero;
    refusing.GetAt(1, &item, eDezDouble);
    EXPECT_EQ(zero, 0.0);

    // Filled beforehand to show that CopyTo replaces the contents: the result has five items and
    // no 42.
    DezArray<int> ints;
    ints.Add(42);
    source.CopyTo(ints);
    ASSERT_EQ(ints.GetCount(), 5);
    EXPECT_EQ(ints[4], 5);
    // An int is not a DezVector4, so the copy is refused. The destination is still emptied, so the
    // caller must not expect its old vector afterwards.
    DezArray<DezVector4> vectors;
    vectors.Add(DezVector4(1, 2, 3, 4));
    source.CopyTo(vectors);
    EXPECT_EQ(vectors.GetCount(), 0);
    EXPECT_EQ(source.GetStatus(), DezLayerElementArray::eUnsupportedType);

    DezLayerElementArrayTemplate<DezVector4> normals(eDezDouble4);
    normals.Add(DezVector4(0, 0, 1, 0));
    normals.Add(DezVector4(0, 1, 0, 0));
    normals.CopyTo(vectors);
    ASSERT_EQ(vectors.GetCount(), 2);
    EXPECT_EQ(vectors[1], DezVector4(0, 1, 0, 0));
    DezVector4* locked =
        normals.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadLock);
    ASSERT_NE(locked, nullptr);
    EXPECT_DOUBLE_EQ(locked[0][2], 1.0);
    void* pointer = locked;
    normals.Release(&pointer, eDezDouble4);
}

TEST(DezLayerElementArray, ValueTypesOfTheTypedViews)
{
    DezLayerElementArrayTemplate<DezVector2> uvs(eDezDouble2);
    uvs.Add(DezVector2(0.25, 0.5));
    EXPECT_EQ(uvs.GetAt(0), DezVector2(0.25, 0.5));
    EXPECT_EQ(uvs.GetStride(), 16u);
    DezLayerElementArrayTemplate<DezColor> colors(eDezDouble4);
    colors.Add(DezColor(0.1, 0.2, 0.3, 0.4));
    EXPECT_DOUBLE_EQ(colors.GetAt(0).mAlpha, 0.4);
    DezLayerElementArrayTemplate<bool> holes(eDezBool);
    holes.Add(true);
    holes.Add(false);
    EXPECT_EQ(holes.Find(false), 1);
    DezLayerElementArrayTemplate<DezTexture*> textures(eDezReference);
    // Just a non-null address to store and compare. No texture lies there, so it must not be
    // dereferenced.
    auto* fake = reinterpret_cast<DezTexture*>(&holes);
    textures.Add(fake);
    textures.Add(nullptr);
    EXPECT_EQ(textures.GetAt(0), fake);
    EXPECT_EQ(textures[1], nullptr);
    // An undefined type asks for no conversion, so the result is the storage itself and not a
    // copy.
    EXPECT_EQ(textures.GetLocked(DezLayerElementArray::eReadLock, eDezUndefined), textures.GetDataPtr());
}

TEST(DezLayerElementArray, MaterialProxyMirrorsTheNodeMaterials)
{
    DezManager* manager = DezManager::Create();
    const DezClassId materialClass = DezSurfaceMaterial::ClassId;
    DezObject* geometry = DezObject::Create(manager, "geometry");
    DezNode* node = DezNode::Create(manager, "node");
    // The proxy finds the node through the geometry, so this connection has to exist before the
    // array is first read.
    ASSERT_TRUE(node->ConnectSrcObject(geometry));
    DezSurfaceMaterial* materials[4];
    for (int i = 0; i < 4; ++i)
        materials[i] = DezSurfaceMaterial::Create(manager, "material");
    for (int i = 0; i < 3; ++i)
        node->ConnectSrcObject(materials[i]);
    DezObject* other = DezObject::Create(manager, "not a material");
    node->ConnectSrcObject(other);

    {
        // The inner scope ends the array, and with it the use of the proxy, before the manager
        // destroys the geometry that the proxy points to.
        DezLayerElementArrayTemplate<DezSurfaceMaterial*> array(eDezReference);
        auto* proxy = DezNew<LayerElementArrayProxyImp>(8);
        proxy->mContainer = geometry;
        array.SetImplementation(proxy);

        // The first lock fills the cache; later ones do not refresh it.
        EXPECT_EQ(array.GetCount(), 3);
        EXPECT_EQ(array.GetAt(1), materials[1]);
        node->ConnectSrcObject(materials[3]);
        EXPECT_EQ(array.GetCount(), 3);

        // Writing gives the node the array's order, followed by the rest.
        array.SetAt(0, materials[2]);
        array.SetAt(2, materials[0]);
        // Restricts the count and the indices to materials; the geometry and the other object are
        // sources of the same node and would shift the positions.
        const DezCriteria onlyMaterials = DezCriteria::ObjectType(materialClass);
        ASSERT_EQ(node->GetSrcObjectCount(onlyMaterials), 4);
        EXPECT_EQ(node->GetSrcObject(onlyMaterials, 0), materials[2]);
        EXPECT_EQ(node->GetSrcObject(onlyMaterials, 1), materials[1]);
        EXPECT_EQ(node->GetSrcObject(onlyMaterials, 2), materials[0]);
        EXPECT_EQ(node->GetSrcObject(onlyMaterials, 3), materials[3]);
        EXPECT_TRUE(node->IsConnectedSrcObject(other));

        // Emptied, the cache fills again from the node.
        array.Clear();
        // Clear empties the cache without disconnecting anything, so the next read finds all four
        // materials, including the one connected late.
        EXPECT_EQ(array.GetCount(), 4);

        // Another instance that no node holds mirrors nothing.
        proxy->mInstance = 1;
        array.Clear();
        EXPECT_EQ(array.GetCount(), 0);
    }
    manager->Destroy();
}
