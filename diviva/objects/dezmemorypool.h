// DezMemoryPool: a pool of equal-sized heap blocks. Released blocks go back to
// the pool and are handed out again; the pool frees them only in Reset and its
// destructor. The concurrent form may be shared by several threads.
#pragma once

#include "diviva/objects/dezsync.h"

#include <cstddef>

namespace diviva
{

class DezMemoryPool
{
public:
    /// A pool of `blockSize`-byte blocks; with a non-zero size and a positive count,
    /// `blockCount` blocks are allocated at once and held free.
    DezMemoryPool(size_t blockSize, long long blockCount, bool resizable, bool concurrent);
    DezMemoryPool(const DezMemoryPool&) = delete;
    DezMemoryPool& operator=(const DezMemoryPool&) = delete;
    /// Frees every block held in the pool (not the ones handed out).
    ~DezMemoryPool();

    /// A block from the pool, else a fresh one when the free count is below the
    /// maximum or the pool may grow; otherwise null.
    void* Allocate();
    /// Put a block back in the pool (it is not freed); nothing for null.
    void Release(void* block);
    /// Free every block held in the pool.
    void Reset();

    /// Number of blocks held free in the pool.
    long long GetFreeCount() const;
    size_t GetBlockSize() const { return mBlockSize; }

private:
    DezSyncStack::Item* PopFree();
    void PushFree(DezSyncStack::Item* item);

    long long mMaxBlockCount;
    long long mFreeCount = 0;
    DezSyncStack mConcurrentFree;
    DezSyncStack::Item* mFree = nullptr;
    size_t mBlockSize;
    bool mResizable;
    bool mConcurrent;
};

} // namespace diviva
