// Scratch structures of the mesh operations. Private to the geometry folder.
#pragma once

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezarray.h"

#include <cstdint>
#include <cstring>

namespace diviva
{

/// A set or map of 64-bit keys with open addressing, sized once for at most
/// `capacity` keys; one block, freed with the object.
class DezKeyTable
{
public:
    explicit DezKeyTable(size_t capacity)
    {
        size_t size = 16;
        while (size < capacity * 2)
            size <<= 1;
        mMask = size - 1;
        mSlots = static_cast<Slot*>(DezCalloc(size, sizeof(Slot)));
    }
    ~DezKeyTable() { DezFree(mSlots); }
    DezKeyTable(const DezKeyTable&) = delete;
    DezKeyTable& operator=(const DezKeyTable&) = delete;

    /// The value stored under `key`, inserting `value` when absent; `inserted` tells which.
    int& FindOrInsert(uint64_t key, int value, bool& inserted)
    {
        size_t i = Hash(key) & mMask;
        while (mSlots[i].mUsed)
        {
            if (mSlots[i].mKey == key)
            {
                inserted = false;
                return mSlots[i].mValue;
            }
            i = (i + 1) & mMask;
        }
        mSlots[i] = Slot{key, value, true};
        inserted = true;
        return mSlots[i].mValue;
    }
    /// True when the key was not present yet.
    bool Insert(uint64_t key)
    {
        bool inserted = false;
        FindOrInsert(key, 0, inserted);
        return inserted;
    }
    /// The value under `key`, or null.
    const int* Find(uint64_t key) const
    {
        size_t i = Hash(key) & mMask;
        while (mSlots[i].mUsed)
        {
            if (mSlots[i].mKey == key)
                return &mSlots[i].mValue;
            i = (i + 1) & mMask;
        }
        return nullptr;
    }

    /// The undirected key of a pair of ints.
    static uint64_t PairKey(int a, int b)
    {
        const uint32_t lo = uint32_t(a < b ? a : b);
        const uint32_t hi = uint32_t(a < b ? b : a);
        return (uint64_t(hi) << 32) | lo;
    }

private:
    struct Slot
    {
        uint64_t mKey;
        int mValue;
        bool mUsed;
    };
    static size_t Hash(uint64_t key)
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return size_t(key);
    }

    Slot* mSlots;
    size_t mMask;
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
