// The objects of one file read, found by the identifiers the file gives them.
//
// Writers number a file's objects upwards from a small start, and a reader asks for
// them about in that order (connections, pose entries). A hash table puts neighbours
// in the file far apart in memory, which costs a cache miss per look-up once a scene
// outgrows the caches. Here identifiers up to about twice the number of entries stand
// in pages of a plain array indexed by identifier; any other identifier (negative,
// large, or a file of sparse numbers) goes to a hash table, so memory stays
// proportional to the entries whatever numbers a file uses. Pages of a fixed size are
// made as identifiers reach them: the array is never copied to grow, and no block of
// it is large enough to change how the allocator places later blocks.
#pragma once

#include "diviva/objects/dezflatmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
        if (DezObject* object = DenseObject(id))
            return object;
        if (mOthers.Empty())
            return nullptr;
        DezObject* const* found = mOthers.Find(id);
        return found ? *found : nullptr;
    }
    /// Whether `id` was added (with any object).
    bool Contains(long long id) const { return DenseObject(id) || (!mOthers.Empty() && mOthers.Contains(id)); }
    /// Removes every entry for which `drop(id, object)` holds.
    template <typename Drop> void EraseIf(Drop&& drop)
    {
        for (size_t p = 0; p < mPages.size(); ++p)
            for (size_t i = 0; mPages[p] && i < kPageSize; ++i)
            {
                DezObject*& object = mPages[p][i];
                if (object && drop(static_cast<long long>(p * kPageSize + i), object))
                {
                    object = nullptr;
                    --mDenseCount;
                }
            }
        mOthers.EraseIf(drop);
    }
    /// The number of entries.
    size_t Size() const { return mDenseCount + mOthers.Size(); }
    /// Forgets every entry and gives the memory back.
    void Clear()
    {
        std::vector<std::unique_ptr<DezObject*[]>>().swap(mPages);
        mDenseCount = 0;
        mOthers.Clear();
    }

private:
    /// Identifiers below this always stand in the array, however few the entries.
    static constexpr uint64_t kDenseFloor = 1024;
    /// Identifiers per page: 32 KiB of pointers.
    static constexpr size_t kPageSize = 4096;

    /// The object of `id` in the array; null when none is there.
    DezObject* DenseObject(long long id) const
    {
        if (id < 0)
            return nullptr;
        const uint64_t page = static_cast<uint64_t>(id) / kPageSize;
        if (page >= mPages.size() || !mPages[static_cast<size_t>(page)])
            return nullptr;
        return mPages[static_cast<size_t>(page)][static_cast<uint64_t>(id) % kPageSize];
    }
    /// The array slot of `id`, its page made when needed; null when `id` lies past
    /// what the entries allow.
    DezObject** DenseSlot(long long id)
    {
        if (id < 0 || static_cast<uint64_t>(id) >= kDenseFloor + 2 * static_cast<uint64_t>(Size()))
            return nullptr;
        const size_t page = static_cast<size_t>(static_cast<uint64_t>(id) / kPageSize);
        if (page >= mPages.size())
            mPages.resize(page + 1);
        if (!mPages[page])
            mPages[page].reset(new DezObject*[kPageSize]());
        return &mPages[page][static_cast<uint64_t>(id) % kPageSize];
    }

    struct IdHash
    {
        uint64_t operator()(long long id) const { return static_cast<uint64_t>(id); }
    };
    /// Pages of objects by identifier; null where none was added.
    std::vector<std::unique_ptr<DezObject*[]>> mPages;
    size_t mDenseCount = 0;
    /// Every other identifier, and identifiers added with a null object.
    DezFlatMap<long long, DezObject*, IdHash> mOthers;
};

} // namespace diviva
