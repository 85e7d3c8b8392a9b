// Scratch structures of the mesh operations. Private to the geometry folder.
#pragma once

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezflatmap.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace diviva
{

/// A set or map of 64-bit keys with open addressing (a DezFlatMap at most half
/// full), sized once for at most `capacity` keys; one block, freed with the object.
class DezKeyTable
{
public:
    explicit DezKeyTable(size_t capacity) { mTable.Reserve(capacity); }
    DezKeyTable(const DezKeyTable&) = delete;
    DezKeyTable& operator=(const DezKeyTable&) = delete;

    /// The value stored under `key`, inserting `value` when absent; `inserted` tells which.
    int& FindOrInsert(uint64_t key, int value, bool& inserted)
    {
        const auto [slot, added] = mTable.Insert(key, value);
        inserted = added;
        return *slot;
    }
    /// True when the key was not present yet.
    bool Insert(uint64_t key) { return mTable.Insert(key, 0).second; }
    /// The value under `key`, or null.
    const int* Find(uint64_t key) const { return mTable.Find(key); }

    /// The undirected key of a pair of ints.
    static uint64_t PairKey(int a, int b)
    {
        const uint32_t lo = uint32_t(a < b ? a : b);
        const uint32_t hi = uint32_t(a < b ? b : a);
        return (uint64_t(hi) << 32) | lo;
    }

private:
    DezFlatMap<uint64_t, int, DezWordHash, 4> mTable;
};

/// Pairs of control points with an int each, bucketed by their smaller point (by
/// their first point when directed): one range per point in flat storage, sized by
/// a counting pass, so that a look-up scans the few pairs of one point. Pairs with
/// a point outside [0, points), and those of a point met by many pairs (the hub of
/// a fan), go to a hash table. Use: Count every pair that may be inserted,
/// Prepare, then FindOrInsert / Find (or, prepared without values, Insert).
class DezPointPairTable
{
public:
    explicit DezPointPairTable(int points, bool directed = false)
        : mPoints(points < 0 ? 0 : points), mDirected(directed)
    {
        mOffsets.Resize(mPoints + 1);
    }
    DezPointPairTable(const DezPointPairTable&) = delete;
    DezPointPairTable& operator=(const DezPointPairTable&) = delete;
    ~DezPointPairTable() { DezDelete(mOthers); }

    void Count(int a, int b)
    {
        if (InRange(a, b))
            ++mOffsets[Low(a, b) + 1];
        else
            ++mOtherCount;
    }
    /// Inserts the pair; true when it was absent. For a table prepared without values.
    bool Insert(int a, int b)
    {
        assert(mValues.GetCount() == 0);
        bool inserted = false;
        if (!InBuckets(a, b))
        {
            mOthers->FindOrInsert(Key(a, b), 0, inserted);
            return inserted;
        }
        const int low = Low(a, b);
        const int high = High(a, b);
        for (int i = mOffsets[low]; i < mFill[low]; ++i)
            if (mEnds[i] == high)
                return false;
        if (mFill[low] < mOffsets[low + 1]) // counted pairs always fit
            mEnds[mFill[low]++] = high;
        return true;
    }
    /// Sizes the ranges from the counts. Without `values` no value is kept per pair:
    /// then pairs go in by Insert alone (FindOrInsert and Find are not used).
    void Prepare(bool values = true)
    {
        mHashed.Resize(mPoints);
        for (int i = 0; i < mPoints; ++i)
            if (mOffsets[i + 1] > kBucketLimit)
            {
                mHashed[i] = 1;
                mOtherCount += size_t(mOffsets[i + 1]);
                mOffsets[i + 1] = 0;
            }
        for (int i = 0; i < mPoints; ++i)
            mOffsets[i + 1] += mOffsets[i];
        mFill = mOffsets;
        // A range is read only up to its fill, and written there first: its room is
        // not cleared.
        mEnds.ResizeForOverwrite(mPoints > 0 ? mOffsets[mPoints] : 0);
        // A table of pairs alone leaves the values out: on a large mesh they are as
        // many megabytes of fresh memory as the ends.
        if (values)
            mValues.ResizeForOverwrite(mEnds.GetCount());
        mOthers = DezNew<DezKeyTable>(size_t(mOtherCount));
    }
    /// The value of the pair, inserting `value` when absent (`inserted` tells which).
    int FindOrInsert(int a, int b, int value, bool& inserted)
    {
        if (!InBuckets(a, b))
            return mOthers->FindOrInsert(Key(a, b), value, inserted);
        const int low = Low(a, b);
        const int high = High(a, b);
        for (int i = mOffsets[low]; i < mFill[low]; ++i)
            if (mEnds[i] == high)
            {
                inserted = false;
                return mValues[i];
            }
        inserted = true;
        if (mFill[low] < mOffsets[low + 1]) // counted pairs always fit
        {
            mEnds[mFill[low]] = high;
            mValues[mFill[low]++] = value;
        }
        return value;
    }
    /// The value of the pair, or null.
    const int* Find(int a, int b) const
    {
        if (!InBuckets(a, b))
            return mOthers->Find(Key(a, b));
        const int low = Low(a, b);
        const int high = High(a, b);
        for (int i = mOffsets[low]; i < mFill[low]; ++i)
            if (mEnds[i] == high)
                return &mValues[i];
        return nullptr;
    }

private:
    static constexpr int kBucketLimit = 64;

    bool InRange(int a, int b) const { return a >= 0 && b >= 0 && a < mPoints && b < mPoints; }
    bool InBuckets(int a, int b) const { return InRange(a, b) && !mHashed[Low(a, b)]; }
    int Low(int a, int b) const { return mDirected || a < b ? a : b; }
    int High(int a, int b) const { return mDirected || a < b ? b : a; }
    uint64_t Key(int a, int b) const
    {
        return mDirected ? (uint64_t(uint32_t(a)) << 32) | uint32_t(b) : DezKeyTable::PairKey(a, b);
    }

    int mPoints;
    bool mDirected;
    DezArray<char> mHashed;
    DezArray<int> mOffsets;
    DezArray<int> mFill;
    DezArray<int> mEnds;
    DezArray<int> mValues;
    size_t mOtherCount = 0;
    DezKeyTable* mOthers = nullptr;
};

} // namespace diviva

namespace diviva
{

class DezLayerElement;
class DezLayerElementArray;

/// Removes the listed positions (increasing, no repeats; positions past the end
/// ignored) from an element array in one pass.
void DezRemoveArrayPositions(DezLayerElementArray& array, const DezArray<int>& positions);

/// Removes the listed positions from the array an element's reference mode keeps
/// its per-item data in: the index array in the index-to-direct mode (and in the
/// index mode when `indexToo`), the direct array (every column of user data) in
/// the direct mode unless `directToo` is false. `type` is the element's layer slot
/// type (a channel with `isUV` for a UV set).
void DezRemoveElementPositions(DezLayerElement* element, int type, bool isUV, const DezArray<int>& positions,
                               bool indexToo, bool directToo = true);

} // namespace diviva
