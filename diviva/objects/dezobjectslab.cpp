#include "diviva/objects/dezobjectslab.h"

#include <cassert>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezhugepages.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DEZ_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define DEZ_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define DEZ_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define DEZ_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace diviva
{

namespace
{

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr uintptr_t kSmallPage = 4096;
// Chunks in huge pages are cut only once the slab holds this many bytes.
constexpr size_t kHugePagesFrom = size_t(64) << 20;

size_t RoundUp(size_t bytes)
{
    return (bytes + DezObjectSlab::kGrain - 1) / DezObjectSlab::kGrain * DezObjectSlab::kGrain;
}

} // namespace

DezObjectSlab::~DezObjectSlab()
{
    for (ChunkHead* chunk = mChunks; chunk;)
    {
        ChunkHead* next = chunk->mNext;
        DEZ_SLAB_UNPOISON(chunk, chunk->mBytes);
        DezFree(chunk);
        chunk = next;
    }
}

void DezObjectSlab::AddChunk(size_t bytes)
{
    // Until the slab holds kHugePagesFrom, chunks stay below the size DezMalloc offers
    // for huge pages: the huge page the cursor is in is held whole however little of
    // it is cut, which a small scene would feel.
    size_t size = mChunkBytes < kHugePagesFrom && mNextChunkSize >= kDezLargeBlock ? kDezLargeBlock / 2
                                                                                   : mNextChunkSize;
    while (size < bytes + kHeadSize)
        size *= 2;
    // A large chunk is cut from the first huge page boundary on, so that all of it lies
    // in whole huge pages; DezMalloc offers them to the system when the block is the C
    // library's. The room around those pages is never touched and costs no memory.
    const bool large = size >= kDezLargeBlock;
    const size_t allocated = large ? size + kHugePage : size;
    auto* chunk = static_cast<ChunkHead*>(DezMalloc(allocated));
    chunk->mNext = mChunks;
    chunk->mBytes = allocated;
    mChunks = chunk;
    char* begin = reinterpret_cast<char*>(chunk) + kHeadSize;
    if (large)
        begin =
            reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1));
    // The rest of the previous chunk is too small for this request: it stays unused.
    mCursor = begin;
    mEnd = large ? begin + size : reinterpret_cast<char*>(chunk) + allocated;
    const DezMallocProc hook = DezGetMallocHandler();
    mHugeChunk = large && (!hook || hook == DezGetDefaultMallocHandler());
    mChunkBytes += static_cast<size_t>(mEnd - mCursor);
    ++mChunkCount;
    mNextChunkSize = mNextChunkSize * 4 < kMaxChunkSize ? mNextChunkSize * 4 : kMaxChunkSize;
    DEZ_SLAB_POISON(mCursor, static_cast<size_t>(mEnd - mCursor));
}

void* DezObjectSlab::Allocate(size_t bytes)
{
    assert(bytes > 0);
    const size_t size = RoundUp(bytes);
    if (size > kMaxSlotSize)
        return DezMalloc(size);
    FreeBlock*& head = mFree[size / kGrain];
    if (head)
    {
        FreeBlock* block = head;
        DEZ_SLAB_UNPOISON(block, size);
        head = block->mNext;
        return block;
    }
    if (static_cast<size_t>(mEnd - mCursor) < size)
        AddChunk(size);
    void* block = mCursor;
    mCursor += size;
    DEZ_SLAB_UNPOISON(block, size);
    return block;
}

void DezObjectSlab::Free(void* block, size_t bytes)
{
    if (!block)
        return;
    const size_t size = RoundUp(bytes);
    if (size > kMaxSlotSize)
    {
        DezFree(block);
        return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    freed->mNext = mFree[size / kGrain];
    mFree[size / kGrain] = freed;
    // The whole block is out of bounds, its link too: Allocate lifts that first.
    DEZ_SLAB_POISON(block, size);
}

void DezObjectSlab::Trim()
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (!mHugeChunk)
        return;
    // Only the huge page the cursor is in can hold pages no block reaches: the pages
    // after it were never touched.
    const uintptr_t cursor = reinterpret_cast<uintptr_t>(mCursor);
    const uintptr_t from = (cursor + kSmallPage - 1) & ~(kSmallPage - 1);
    uintptr_t to = (cursor + kHugePage - 1) & ~(kHugePage - 1);
    if (to > reinterpret_cast<uintptr_t>(mEnd))
        to = reinterpret_cast<uintptr_t>(mEnd) & ~(kSmallPage - 1);
    // Only a hint: where it is refused the pages stay as they are. The bytes are not
    // handed out, so their content does not matter.
    if (from < to)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#endif
}

} // namespace diviva
