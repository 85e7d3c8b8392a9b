#include "diviva/objects/dezmemorypool.h"

#include "diviva/objects/dezalloc.h"

#include <climits>
#include <cstdint>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace diviva
{

void DezAdviseHugePages(void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

namespace
{
// Free blocks hold their own link, so every block has room for one.
size_t StorageSize(size_t blockSize)
{
    return blockSize < sizeof(DezSyncStack::Item) ? sizeof(DezSyncStack::Item) : blockSize;
}
} // namespace

DezMemoryPool::DezMemoryPool(size_t blockSize, long long blockCount, bool resizable, bool concurrent)
    : mMaxBlockCount(resizable ? LLONG_MAX : blockCount), mBlockSize(blockSize), mResizable(resizable),
      mConcurrent(concurrent)
{
    if (blockSize == 0 || blockCount <= 0)
        return;
    try
    {
        for (long long i = 0; i < blockCount; ++i)
            Release(DezMalloc(StorageSize(mBlockSize)));
    }
    catch (...)
    {
        Reset();
        throw;
    }
}

DezMemoryPool::~DezMemoryPool()
{
    Reset();
}

DezSyncStack::Item* DezMemoryPool::PopFree()
{
    if (mConcurrent)
        return mConcurrentFree.Pop();
    DezSyncStack::Item* item = mFree;
    if (item)
        mFree = item->mNext;
    return item;
}

void DezMemoryPool::PushFree(DezSyncStack::Item* item)
{
    if (mConcurrent)
    {
        mConcurrentFree.Push(item);
        return;
    }
    item->mNext = mFree;
    mFree = item;
}

void* DezMemoryPool::Allocate()
{
    if (DezSyncStack::Item* item = PopFree())
    {
        if (mConcurrent)
            DezAtomOp::Dec(&mFreeCount);
        else
            --mFreeCount;
        item->~Item();
        return item;
    }
    if (GetFreeCount() < mMaxBlockCount || mResizable)
        return DezMalloc(StorageSize(mBlockSize));
    return nullptr;
}

void DezMemoryPool::Release(void* block)
{
    if (!block)
        return;
    PushFree(new (block) DezSyncStack::Item);
    if (mConcurrent)
        DezAtomOp::Inc(&mFreeCount);
    else
        ++mFreeCount;
}

void DezMemoryPool::Reset()
{
    while (DezSyncStack::Item* item = PopFree())
    {
        if (mConcurrent)
            DezAtomOp::Dec(&mFreeCount);
        else
            --mFreeCount;
        DezFree(item);
    }
}

long long DezMemoryPool::GetFreeCount() const
{
    return mConcurrent ? kMpFetch(&mFreeCount) : mFreeCount;
}

} // namespace diviva
