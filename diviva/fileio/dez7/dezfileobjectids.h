// The objects of one file read, found by the identifiers the file gives them.
//
// Writers number a file's objects upwards from a small start, and a reader asks for
// them about in file order (connections, pose entries). A hash table puts neighbours
// in the file far apart in memory, which costs a cache miss per look-up once a scene
// outgrows the caches. Here identifiers up to about twice the number of entries stand
// in a plain array indexed by identifier; any other identifier (negative, large, or a
// file of sparse numbers) goes to a hash table, so memory stays proportional to the
// entries whatever numbers a file uses.
#pragma once

#include "diviva/objects/dezflatmap.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace diviva
{

class DezObject;

class DezFileObjectIds
{
public:
    /// Adds `id` with `object` when absent (a present id keeps its object); whether it was added.
    bool Insert(long long id, DezObject* object)
    {
        if (DezObject** slot = DenseSlot(id))
        {
            if (*slot)
                return false;
            // A null object would read as absent in the array: it goes to the table.
            if (object && (mOthers.Empty() || !mOthers.Contains(id)))
            {
                *slot = object;
                ++mDenseCount;
                return true;
            }
        }
        return mOthers.Insert(id, object).second;
    }
    /// The object of `id`; null when absent.
    DezObject* Find(long long id) const
    {
        if (id >= 0 && static_cast<uint64_t>(id) < mDense.size())
            if (DezObject* object = mDense[static_cast<size_t>(id)])
                return object;
        if (mOthers.Empty())
            return nullptr;
        DezObject* const* found = mOthers.Find(id);
        return found ? *found : nullptr;
    }
    /// Whether `id` was added (with any object).
    bool Contains(long long id) const
    {
        if (id >= 0 && static_cast<uint64_t>(id) < mDense.size() && mDense[static_cast<size_t>(id)])
            return true;
        return !mOthers.Empty() && mOthers.Contains(id);
    }
    /// Removes every entry for which `drop(id, object)` holds.
    template <typename Drop> void EraseIf(Drop&& drop)
    {
        for (size_t i = 0; i < mDense.size(); ++i)
            if (mDense[i] && drop(static_cast<long long>(i), mDense[i]))
            {
                mDense[i] = nullptr;
                --mDenseCount;
            }
        mOthers.EraseIf(drop);
    }
    /// The number of entries.
    size_t Size() const { return mDenseCount + mOthers.Size(); }
    /// Forgets every entry and gives the memory back.
    void Clear()
    {
        std::vector<DezObject*>().swap(mDense);
        mDenseCount = 0;
        mOthers.Clear();
    }

private:
    /// Identifiers below this always stand in the array, however few the entries.
    static constexpr size_t kDenseFloor = 1024;

    /// The array slot of `id`, the array grown to hold it; null when `id` lies
    /// past what the entries allow.
    DezObject** DenseSlot(long long id)
    {
        if (id < 0)
            return nullptr;
        const uint64_t at = static_cast<uint64_t>(id);
        if (at >= mDense.size())
        {
            const size_t bound = kDenseFloor + 2 * Size();
            if (at >= bound)
                return nullptr;
            // Doubling keeps the growth of a file numbered upwards at a few copies.
            size_t size = mDense.empty() ? kDenseFloor : mDense.size() * 2;
            if (size <= at)
                size = static_cast<size_t>(at) + 1;
            if (size > bound)
                size = bound;
            assert(at < size);
            mDense.resize(size, nullptr);
        }
        return &mDense[static_cast<size_t>(at)];
    }

    struct IdHash
    {
        uint64_t operator()(long long id) const { return static_cast<uint64_t>(id); }
    };
    /// Objects by identifiers in the array; null where none was added.
    std::vector<DezObject*> mDense;
    size_t mDenseCount = 0;
    /// Every other identifier, and identifiers added with a null object.
    DezFlatMap<long long, DezObject*, IdHash> mOthers;
};

} // namespace diviva
