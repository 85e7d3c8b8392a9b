/*
 * Keeps equal-sized heap blocks on a free list so that they can be reused without a trip to the
 * heap. PopFree and PushFree pick the list by mConcurrent: the DezSyncStack, or the plain chain
 * starting at mFree. Allocate, Release and Reset go through them and adjust mFreeCount themselves,
 * so a new path to the lists must do the same.
 */
#include "diviva/objects/dezmemorypool.h"

#include "diviva/objects/dezalloc.h"

#include <climits>
#include <new>

namespace diviva
{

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
        // The destructor does not run when a constructor throws, so the blocks gathered so far are
        // freed here.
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
        // Ends the life of the link object; the caller gets raw bytes with no defined content.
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
    // The link is built inside the block itself, overwriting what the caller left there. The count
    // changes only after the push, so in the concurrent form a reader can briefly see it lag
    // behind the list.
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
