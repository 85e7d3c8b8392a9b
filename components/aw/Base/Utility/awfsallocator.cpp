/*
 * Serves elements of one size from large blocks and keeps returned elements in a linked list
 * inside their own block. alloc takes from the current block, looks for another one with room when
 * there is none, and requests a new block once freeCount is 0. free puts the element back into the
 * block that contains its address. The free count, the current block and the address order of the
 * blocks must stay in step, because both paths rely on them.
 */
#include "components/aw/Base/Utility/awfsallocator.h"
#include "components/aw/Base/Utility/awutilinitializer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace awOS
{

namespace
{

/// One block of memory: its elements, the freed ones linked through their first bytes.
struct Block
{
    char* memory = nullptr;
    void* freeHead = nullptr;
    // Elements below this index have been handed out at least once; the next fresh one starts at
    // freshCount * elementSize.
    int32_t freshCount = 0;
};

} // namespace

/// The allocator's state; blocks ordered by address so that free finds its block by bisection.
class FSAllocatorImpl : public aw::ImplBase
{
public:
    bool lazy = false;
    uint64_t elementSize = 0;
    uint64_t blockSize = 0;
    // Counts freed and never-used elements over all blocks, so 0 means that no block has room.
    int64_t freeCount = 0;
    Block* current = nullptr;
    std::vector<Block> blocks;

    /// Elements per block, block size / element size (kept: alloc asks on every call).
    int32_t elementsPerBlock = 0;
    int32_t perBlock() const { return elementsPerBlock; }

    ~FSAllocatorImpl() override { release(); }

    void release()
    {
        for (Block& b : blocks)
            delete[] b.memory;
        blocks.clear();
        current = nullptr;
        freeCount = 0;
    }

    bool hasRoom(const Block& b) const { return b.freeHead != nullptr || b.freshCount < perBlock(); }

    void newBlock()
    {
        char* memory = new char[blockSize];
        auto at = std::lower_bound(blocks.begin(), blocks.end(), memory,
                                   [](const Block& b, const char* m) { return b.memory < m; });
        at = blocks.insert(at, Block{memory, nullptr, 0});
        // Inserting may move the vector's contents, so pointers to blocks from before the insert
        // are invalid and current is set anew from the returned position.
        current = &*at;
        freeCount += perBlock();
    }

    Block* blockOf(const void* p)
    {
        const char* c = static_cast<const char*>(p);
        // Finds the first block that starts beyond p, so the one before it holds p: with blocks at
        // 1000 and 5000, address 5200 leads to the second.
        auto after = std::upper_bound(blocks.begin(), blocks.end(), c,
                                      [](const char* m, const Block& b) { return m < b.memory; });
        assert(after != blocks.begin());
        Block* b = &*(after - 1);
        assert(c < b->memory + blockSize);
        return b;
    }
};

FSAllocator::FSAllocator(size_t elementSize, size_t blockSize)
    : mImpl(new FSAllocatorImpl), mOwner(true)
{
    // A freed element stores the link to the next one in its own bytes, so it needs room for a
    // pointer.
    mImpl->elementSize = std::max<size_t>(elementSize, 8);
    mImpl->blockSize = blockSize;
    mImpl->elementsPerBlock = static_cast<int32_t>(blockSize / mImpl->elementSize);
    assert(blockSize >= mImpl->elementSize);
}

FSAllocator::~FSAllocator()
{
    if (mOwner)
        delete mImpl;
}

void* FSAllocator::alloc()
{
    FSAllocatorImpl& d = *mImpl;
    if (d.freeCount == 0)
        d.newBlock();
    else if (d.current == nullptr)
    {
        // This search finds a block, since a free count above 0 means that at least one has room.
        for (Block& b : d.blocks)
            if (d.hasRoom(b))
            {
                d.current = &b;
                break;
            }
    }
    Block& b = *d.current;
    void* p;
    if (b.freeHead != nullptr)
    {
        p = b.freeHead;
        // The link is copied with memcpy because an element need not be aligned for a pointer, for
        // example with 12-byte elements.
        std::memcpy(&b.freeHead, p, sizeof(void*));
    }
    else
    {
        p = b.memory + static_cast<uint64_t>(b.freshCount) * d.elementSize;
        ++b.freshCount;
    }
    --d.freeCount;
    if (!d.hasRoom(b))
        d.current = nullptr;
    return p;
}

void FSAllocator::free(void* p)
{
    FSAllocatorImpl& d = *mImpl;
    Block* b = d.current;
    const char* c = static_cast<const char*>(p);
    // Tries the current block first, which saves the bisection when elements are freed near where
    // they were taken.
    if (b == nullptr || c < b->memory || c >= b->memory + d.blockSize)
    {
        b = d.blockOf(p);
        if (d.current == nullptr)
            d.current = b;
    }
    std::memcpy(p, &b->freeHead, sizeof(void*));
    b->freeHead = p;
    ++d.freeCount;
}

void FSAllocator::freeAll()
{
    mImpl->release();
}

void FSAllocator::setLazy()
{
    mImpl->lazy = true;
}

size_t FSAllocator::elementSize() const
{
    return mImpl->elementSize;
}

size_t FSAllocator::blockCount() const
{
    return mImpl->blocks.size();
}

} // namespace awOS
