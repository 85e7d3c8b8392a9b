// Fixed-size element allocator: many small records of one size drawn from large
// blocks, freed ones reused before fresh ones, all blocks released at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace awOS
{

class FSAllocatorImpl;

/// Hands out uninitialised storage for elements of one size, taken block by block.
class FSAllocator
{
public:
    /// An empty allocator for elements of elementSize bytes (raised to 8) in blocks of blockSize bytes.
    FSAllocator(size_t elementSize, size_t blockSize);
    /// Releases every block; elements are not destroyed one by one.
    ~FSAllocator();
    FSAllocator(const FSAllocator&) = delete;
    FSAllocator& operator=(const FSAllocator&) = delete;

    /// Storage for one element: a freed one of a block, else a fresh one; never null.
    void* alloc();
    /// Gives back an element obtained from this allocator for reuse.
    void free(void* p);
    /// Releases every block; every element handed out becomes invalid.
    void freeAll();
    /// Sets the lazy flag (blocks are taken on demand whatever it says).
    void setLazy();

    /// The element size after raising (at least 8 bytes).
    size_t elementSize() const;
    /// The number of blocks taken so far.
    size_t blockCount() const;

private:
    FSAllocatorImpl* mImpl;
    bool mOwner;
};

} // namespace awOS
