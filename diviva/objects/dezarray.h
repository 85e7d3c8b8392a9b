// DezArray: the library's array of plain values and pointers.
//
// The array is one pointer to a single heap block: a header holding the item count
// and the capacity (both signed 32-bit) followed by the items, which start 16 bytes
// into the block. An array without storage costs one null pointer. Items are moved
// and copied as raw bytes (memcpy, memmove, memset); no constructor, assignment or
// destructor of T ever runs, so T must be trivially copyable. Class values belong
// in DezDynamicArray.
#pragma once

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezflatmap.h"

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace diviva
{

/// Largest item count and capacity of an DezArray.
constexpr int kDezArrayMaxCount = INT_MAX;
/// Offset of the first item in an DezArray block.
constexpr size_t kDezArrayItemOffset = 16;

/// Header at the front of every DezArray block.
struct DezArrayHeader
{
    int mCount;
    int mCapacity;
};

/// Capacity after growth of a full array of `capacity` items: twice the old one
/// (1 from nothing), or one more with `compact`; -1 when that passes the largest
/// count, in which case the insertion fails instead of growing.
int DezArrayGrownCapacity(int capacity, bool compact);

/// Reallocate `block` (null for a new one, which starts with count 0) so that it
/// holds `capacity` items of `itemSize` bytes; the capacity is stored, the count
/// is lowered to the capacity when above it. Throws std::bad_alloc when the size
/// overflows or the allocation fails; the old block is then left untouched.
DezArrayHeader* DezArrayReallocBlock(DezArrayHeader* block, int capacity, size_t itemSize);

/// Counts of 64-bit values in an open-addressing table sized once for at most
/// `capacity` distinct values; lets the bulk operations of DezArray avoid a
/// search per item.
class DezArrayValueCounter
{
public:
    explicit DezArrayValueCounter(size_t capacity) { mCounts.Reserve(capacity); }
    DezArrayValueCounter(const DezArrayValueCounter&) = delete;
    DezArrayValueCounter& operator=(const DezArrayValueCounter&) = delete;

    /// The count of `key`, inserted with 0 when absent.
    int& operator[](uint64_t key) { return *mCounts.Insert(key, 0).first; }
    /// The count of `key`, or null when absent.
    int* Find(uint64_t key) { return mCounts.Find(key); }

private:
    DezFlatMap<uint64_t, int, DezWordHash, 4> mCounts;
};

template <typename T, int Alignment = 16> class DezArray
{
    static_assert(std::is_trivially_copyable_v<T>,
                  "DezArray moves its items as raw bytes; use DezDynamicArray for class values");
    static_assert(Alignment > 0 && (Alignment & (Alignment - 1)) == 0 && Alignment <= 16,
                  "items start 16 bytes into the block");
    static_assert(alignof(T) <= 16, "items start 16 bytes into the block");

public:
    using ItemType = T;
    /// C comparator used by Sort.
    using CompareFunc = int (*)(const void*, const void*);

    /// An array without storage.
    DezArray() = default;
    /// Storage for `capacity` zero-filled items (none for 0 or less), count 0.
    explicit DezArray(int capacity)
    {
        if (capacity > 0)
            Reserve(capacity);
    }
    /// Exact copy whose capacity is the other's count.
    DezArray(const DezArray& other) { CopyFrom(other); }
    DezArray(DezArray&& other) noexcept : mBlock(other.mBlock) { other.mBlock = nullptr; }
    ~DezArray() { Clear(); }

    /// Exact copy whose capacity is the other's count.
    DezArray& operator=(const DezArray& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    DezArray& operator=(DezArray&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            mBlock = other.mBlock;
            other.mBlock = nullptr;
        }
        return *this;
    }

    /// Append; the new index, or -1 when the array cannot grow.
    int Add(const T& item) { return Append(item, false); }
    /// Append, growing the capacity by exactly one when full; the new index or -1.
    int AddCompact(const T& item) { return Append(item, true); }
    /// Index of the first item equal to `item`, else append it and return the new index.
    int AddUnique(const T& item)
    {
        int index = Find(item);
        return index >= 0 ? index : Add(item);
    }

    /// Insert at `index` (an index beyond the count appends), moving later items up;
    /// the index used, or -1 for a negative index or when the array cannot grow.
    int InsertAt(int index, const T& item, bool compact = false)
    {
        if (index < 0)
            return -1;
        // The item may be one of ours: take it before moving or reallocating.
        const T value = item;
        int count = GetCount();
        if (index > count)
            index = count;
        if (count == GetCapacity() && !GrowForOne(compact))
            return -1;
        T* items = Items();
        if (index < count)
            std::memmove(static_cast<void*>(items + index + 1), items + index,
                         size_t(count - index) * sizeof(T));
        std::memcpy(static_cast<void*>(items + index), &value, sizeof(T));
        mBlock->mCount = count + 1;
        return index;
    }

    /// Store at `index`; ignored when index < 0 or not below the capacity. An index at
    /// or beyond the count raises the count to index + 1.
    void SetAt(int index, const T& item)
    {
        if (index < 0 || index >= GetCapacity())
            return;
        std::memcpy(static_cast<void*>(Items() + index), &item, sizeof(T));
        if (index >= mBlock->mCount)
            mBlock->mCount = index + 1;
    }
    /// Store item 0 (the count becomes 1 when 0); ignored without storage.
    void SetFirst(const T& item) { SetAt(0, item); }
    /// Store the last item; ignored when empty.
    void SetLast(const T& item)
    {
        int count = GetCount();
        if (count > 0)
            SetAt(count - 1, item);
    }

    /// The item at `index`; the caller guarantees 0 <= index < count.
    T& GetAt(int index) const
    {
        assert(index >= 0 && index < GetCount());
        return Stored()[index];
    }
    T& operator[](int index) const { return GetAt(index); }
    /// Item 0; the array must not be empty.
    T& GetFirst() const { return GetAt(0); }
    /// The last item; the array must not be empty.
    T& GetLast() const { return GetAt(GetCount() - 1); }

    /// Index of the first item equal to `item` at or after `start`; -1 when none or
    /// when `start` is negative or not below the count.
    int Find(const T& item, int start = 0) const
    {
        int count = GetCount();
        if (start < 0 || start >= count)
            return -1;
        const T* items = Items();
        for (int i = start; i < count; ++i)
            if (items[i] == item)
                return i;
        return -1;
    }
    /// Index of the last item equal to `item` at or before min(start, count - 1); -1 when none.
    int FindReverse(const T& item, int start = kDezArrayMaxCount) const
    {
        int last = GetCount() - 1;
        if (start < last)
            last = start;
        const T* items = Items();
        for (int i = last; i >= 0; --i)
            if (items[i] == item)
                return i;
        return -1;
    }

    /// Remove and return the item at `index`, moving later items down; the caller
    /// guarantees 0 <= index < count.
    T RemoveAt(int index)
    {
        int count = GetCount();
        assert(index >= 0 && index < count);
        T* items = Stored();
        T removed = items[index];
        if (index < count - 1)
            std::memmove(static_cast<void*>(items + index), items + index + 1,
                         size_t(count - 1 - index) * sizeof(T));
        mBlock->mCount = count - 1;
        return removed;
    }
    /// Remove and return item 0; the array must not be empty.
    T RemoveFirst() { return RemoveAt(0); }
    /// Remove and return the last item; the array must not be empty.
    T RemoveLast() { return RemoveAt(GetCount() - 1); }
    /// Remove the first item equal to `item`; true when one was removed.
    bool RemoveIt(const T& item)
    {
        int index = Find(item);
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }
    /// Remove `count` items from `index`; nothing when the array is empty, `count` is 0
    /// or less, `index` is negative or the range passes the end.
    void RemoveRange(int index, int count)
    {
        int total = GetCount();
        if (total == 0 || count <= 0 || index < 0 || int64_t(index) + count > total)
            return;
        T* items = Items();
        std::memmove(static_cast<void*>(items + index), items + index + count,
                     size_t(total - index - count) * sizeof(T));
        mBlock->mCount = total - count;
    }

    /// Make room for `n` items: false for n of 0 or less; true with no change when the
    /// capacity already holds n; else the capacity becomes exactly n, new slots zeroed.
    bool Reserve(int n)
    {
        if (n <= 0)
            return false;
        int old = GetCapacity();
        if (old >= n)
            return true;
        mBlock = DezArrayReallocBlock(mBlock, n, sizeof(T));
        std::memset(static_cast<void*>(Items() + old), 0, size_t(n - old) * sizeof(T));
        return true;
    }

    /// Reserve without zeroing the new slots: for a caller that fills the room only by
    /// appending (Add, AddCompact, AddArray) and never reads, resizes or stores past the
    /// count into it, so that a bulk fill touches fresh memory once.
    bool ReserveForAppend(int n)
    {
        if (n <= 0)
            return false;
        if (GetCapacity() < n)
            mBlock = DezArrayReallocBlock(mBlock, n, sizeof(T));
        return true;
    }

    /// Make count and capacity exactly `n` (n = 0 frees the storage; n < 0 is refused).
    /// When the capacity grows, the items from the old count up to n are zero-filled.
    bool Resize(int n) { return ResizeTo(n, true); }
    /// Resize without zeroing: the caller writes every item from the old count up to n
    /// before any of them is read.
    bool ResizeForOverwrite(int n) { return ResizeTo(n, false); }
    /// Resize(count + n); false when the sum passes the largest count.
    bool Grow(int n)
    {
        int64_t total = int64_t(GetCount()) + n;
        if (total > kDezArrayMaxCount)
            return false;
        return Resize(int(total));
    }
    /// Resize(count - n); false when n is negative or above the count.
    bool Shrink(int n)
    {
        if (n < 0 || n > GetCount())
            return false;
        return Resize(GetCount() - n);
    }
    /// Capacity made equal to the count (storage freed when the count is 0).
    void Compact()
    {
        int count = GetCount();
        if (count == 0)
            Clear();
        else if (count != GetCapacity())
            mBlock = DezArrayReallocBlock(mBlock, count, sizeof(T));
    }
    /// Free the storage; count and capacity become 0.
    void Clear()
    {
        if (mBlock)
        {
            DezFree(mBlock);
            mBlock = nullptr;
        }
    }

    /// Sort the items with a C comparator (qsort).
    void Sort(CompareFunc compare)
    {
        int count = GetCount();
        if (count > 1)
            std::qsort(static_cast<void*>(Items()), size_t(count), sizeof(T), compare);
    }

    /// Append all of `other`'s items; false when the total would pass the largest count.
    bool AddArray(const DezArray& other)
    {
        int add = other.GetCount();
        int count = GetCount();
        if (int64_t(count) + add > kDezArrayMaxCount)
            return false;
        if (add == 0)
            return true;
        EnsureCapacity(count + add);
        // `other` may be this array: read its items after the reallocation.
        std::memcpy(static_cast<void*>(Items() + count), other.Items(), size_t(add) * sizeof(T));
        mBlock->mCount = count + add;
        return true;
    }
    /// Append each item of `other` that is not present yet.
    void AddArrayNoDuplicate(const DezArray& other)
    {
        int add = other.GetCount();
        if constexpr (kCountable)
        {
            if (int64_t(GetCount()) * add > kScanLimit)
            {
                int count = GetCount();
                DezArrayValueCounter present(size_t(count) + size_t(add));
                for (int i = 0; i < count; ++i)
                    present[KeyOf(Items()[i])] = 1;
                for (int i = 0; i < add; ++i)
                {
                    const T value = other.Items()[i];
                    int& seen = present[KeyOf(value)];
                    if (!seen)
                    {
                        seen = 1;
                        Add(value);
                    }
                }
                return;
            }
        }
        for (int i = 0; i < add; ++i)
        {
            const T value = other.Items()[i];
            if (Find(value) < 0)
                Add(value);
        }
    }
    /// For each item of `other`, remove its first occurrence.
    void RemoveArray(const DezArray& other)
    {
        if (&other == this)
        {
            if (mBlock)
                mBlock->mCount = 0;
            return;
        }
        int remove = other.GetCount();
        if constexpr (kCountable)
        {
            int count = GetCount();
            if (int64_t(count) * remove > kScanLimit)
            {
                // Removing the first occurrence of each item in turn removes, for
                // every value, as many of its first occurrences as `other` holds.
                DezArrayValueCounter pending{size_t(remove)};
                for (int i = 0; i < remove; ++i)
                    ++pending[KeyOf(other.Items()[i])];
                T* items = Items();
                int kept = 0;
                for (int i = 0; i < count; ++i)
                {
                    int* left = pending.Find(KeyOf(items[i]));
                    if (left && *left > 0)
                        --*left;
                    else
                        items[kept++] = items[i];
                }
                mBlock->mCount = kept;
                return;
            }
        }
        for (int i = 0; i < remove; ++i)
            RemoveIt(other.Items()[i]);
    }

    /// Same count and bytewise-equal items.
    bool operator==(const DezArray& other) const
    {
        int count = GetCount();
        if (count != other.GetCount())
            return false;
        return count == 0 || std::memcmp(Items(), other.Items(), size_t(count) * sizeof(T)) == 0;
    }

    /// Item count (0 without storage).
    int GetCount() const { return mBlock ? mBlock->mCount : 0; }
    int Size() const { return GetCount(); }
    int GetSize() const { return GetCount(); }
    /// Capacity (0 without storage).
    int GetCapacity() const { return mBlock ? mBlock->mCapacity : 0; }
    int Capacity() const { return GetCapacity(); }
    /// Pointer to the first item; null without storage.
    T* GetArray() const { return mBlock ? Items() : nullptr; }
    operator T*() const { return GetArray(); }

private:
    // Types whose == is exactly equality of their bytes can be counted by value.
    static constexpr bool kCountable =
        (std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)&&sizeof(T) <= sizeof(uint64_t);
    // Below this many comparisons a plain search is cheaper than a table.
    static constexpr int64_t kScanLimit = 4096;

    static uint64_t KeyOf(const T& value)
    {
        uint64_t key = 0;
        std::memcpy(&key, &value, sizeof(T));
        return key;
    }

    T* Items() const
    {
        // Through an integer: the compiler cannot see the block's size and would
        // otherwise take the header type for the whole object.
        return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(mBlock) + kDezArrayItemOffset);
    }

    // Items of an array the caller knows to have storage.
    T* Stored() const
    {
        if (!mBlock)
            __builtin_unreachable();
        return Items();
    }

    // Resize, the new items zero-filled when `zero`.
    bool ResizeTo(int n, bool zero)
    {
        if (n < 0)
            return false;
        int count = GetCount();
        int capacity = GetCapacity();
        if (n == count && n == capacity)
            return true;
        if (n == 0)
        {
            Clear();
            return true;
        }
        if (n != capacity)
        {
            mBlock = DezArrayReallocBlock(mBlock, n, sizeof(T));
            if (zero && capacity < n)
                std::memset(static_cast<void*>(Items() + count), 0, size_t(n - count) * sizeof(T));
        }
        mBlock->mCount = n;
        return true;
    }

    int Append(const T& item, bool compact)
    {
        // The item may be one of ours: take it before reallocating.
        const T value = item;
        int count = GetCount();
        if (count == GetCapacity() && !GrowForOne(compact))
            return -1;
        std::memcpy(static_cast<void*>(Items() + count), &value, sizeof(T));
        mBlock->mCount = count + 1;
        return count;
    }

    // Growth by insertion; the new slots are not cleared.
    bool GrowForOne(bool compact)
    {
        int capacity = DezArrayGrownCapacity(GetCapacity(), compact);
        if (capacity < 0)
            return false;
        mBlock = DezArrayReallocBlock(mBlock, capacity, sizeof(T));
        return true;
    }

    // Room for `needed` items, doubling so that repeated bulk appends stay linear.
    void EnsureCapacity(int needed)
    {
        int capacity = GetCapacity();
        if (capacity >= needed)
            return;
        int64_t doubled = int64_t(capacity) * 2;
        int target =
            doubled > needed ? int(doubled > kDezArrayMaxCount ? kDezArrayMaxCount : doubled) : needed;
        mBlock = DezArrayReallocBlock(mBlock, target, sizeof(T));
    }

    void CopyFrom(const DezArray& other)
    {
        int count = other.GetCount();
        if (count == 0)
            return;
        mBlock = DezArrayReallocBlock(nullptr, count, sizeof(T));
        std::memcpy(static_cast<void*>(Items()), other.Items(), size_t(count) * sizeof(T));
        mBlock->mCount = count;
    }

    DezArrayHeader* mBlock = nullptr;
};

} // namespace diviva
