// DezObjectSlab: the memory a manager's objects live in.
//
// A scene of many nodes makes hundreds of thousands of objects of a few sizes. Each
// one as its own heap block costs a trip through the C library's allocator, a block
// header and, as the scene grows, a page fault per 4 KB of fresh memory. The slab cuts
// blocks of exactly the size asked for (to the next multiple of kGrain) from a few
// chunks instead, the large ones in whole huge pages, and keeps a list of freed blocks
// per size, the last freed given first. Blocks are never returned to the C library one
// by one: the chunks go when the slab goes, with the manager, after every object of it
// was destroyed. Under AddressSanitizer a freed block is poisoned whole until it is
// given again, so a use after free is still reported.
#pragma once

#include <cstddef>
#include <cstdint>

namespace diviva
{

class DezObjectSlab
{
public:
    /// Granularity and alignment of every block the slab hands out.
    static constexpr size_t kGrain = 8;
    /// Larger requests are served by DezMalloc one by one (and go back by DezFree).
    static constexpr size_t kMaxSlotSize = 4096;
    /// Size of the first chunk; each next one is four times larger, up to kMaxChunkSize.
    static constexpr size_t kFirstChunkSize = size_t(64) << 10;
    /// Size of the largest chunk.
    static constexpr size_t kMaxChunkSize = size_t(8) << 20;

    DezObjectSlab() = default;
    /// Frees every chunk; blocks still handed out die with them.
    ~DezObjectSlab();
    DezObjectSlab(const DezObjectSlab&) = delete;
    DezObjectSlab& operator=(const DezObjectSlab&) = delete;

    /// A block of at least `bytes` (more than zero), aligned to kGrain; throws
    /// std::bad_alloc when no memory is left, never returns null.
    void* Allocate(size_t bytes);
    /// Takes back a block Allocate gave for the same `bytes`; nothing for null.
    void Free(void* block, size_t bytes);
    /// Gives the system back the pages of the current huge page that no block reaches
    /// yet, so that memory the scene may never fill is not held while others grow.
    /// Call it where the objects stop growing; blocks cut later there cost small pages.
    void Trim();

    /// Number of chunks held.
    int GetChunkCount() const { return mChunkCount; }
    /// Bytes of the chunks that blocks are cut from (handed out, free and not yet cut).
    size_t GetChunkBytes() const { return mChunkBytes; }

private:
    struct FreeBlock
    {
        FreeBlock* mNext;
    };
    /// The head of every chunk: the chunks form a list.
    struct ChunkHead
    {
        ChunkHead* mNext;
        size_t mBytes;
    };
    static constexpr size_t kClassCount = kMaxSlotSize / kGrain + 1;
    static constexpr size_t kHeadSize = (sizeof(ChunkHead) + kGrain - 1) / kGrain * kGrain;

    /// Starts a chunk with room for at least `bytes` after its head.
    void AddChunk(size_t bytes);

    FreeBlock* mFree[kClassCount] = {};
    char* mCursor = nullptr;
    char* mEnd = nullptr;
    ChunkHead* mChunks = nullptr;
    size_t mNextChunkSize = kFirstChunkSize;
    size_t mChunkBytes = 0;
    int mChunkCount = 0;
    /// The current chunk lies in huge pages of the C library's allocator's blocks.
    bool mHugeChunk = false;
};

} // namespace diviva
