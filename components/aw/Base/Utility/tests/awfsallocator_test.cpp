// Fixed-size allocator: block sizing, reuse of freed elements, release and refill.
#include "components/aw/Base/Utility/awfsallocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace
{

TEST(FSAllocator, RaisesSmallElementsAndTakesBlocksOnDemand)
{
    // The size of 4 is raised to 8, so a 64-byte block holds eight elements and the ninth alloc
    // needs a second block.
    awOS::FSAllocator a(4, 64);
    EXPECT_EQ(a.elementSize(), 8u);
    EXPECT_EQ(a.blockCount(), 0u);
    std::set<char*> seen;
    for (int i = 0; i < 8; ++i)
    {
        char* p = static_cast<char*>(a.alloc());
        // Overwrites the whole element, to show that a caller may use all 8 bytes without
        // upsetting later allocs.
        std::memset(p, 0xab, 8);
        seen.insert(p);
    }
    EXPECT_EQ(a.blockCount(), 1u);
    EXPECT_EQ(seen.size(), 8u);
    seen.insert(static_cast<char*>(a.alloc()));
    EXPECT_EQ(a.blockCount(), 2u);
    EXPECT_EQ(seen.size(), 9u);
}

TEST(FSAllocator, FreedElementComesBackFirst)
{
    awOS::FSAllocator a(24, 1024);
    void* x = a.alloc();
    void* y = a.alloc();
    a.free(x);
    // The last element freed is the first handed out again; y is still in use and must not come
    // back.
    EXPECT_EQ(a.alloc(), x);
    EXPECT_NE(a.alloc(), y);
}

TEST(FSAllocator, FreesIntoTheRightBlockAndRefillsIt)
{
    // Three full blocks; free one element of the first: the next alloc reuses it
    // without a new block.
    awOS::FSAllocator a(16, 64);
    // Four 16-byte elements fit a block, so twelve fill three.
    std::vector<void*> all;
    for (int i = 0; i < 12; ++i)
        all.push_back(a.alloc());
    EXPECT_EQ(a.blockCount(), 3u);
    a.free(all[1]);
    a.free(all[6]);
    // Compared as a set, because the order in which the two come back is left open.
    std::set<void*> back{a.alloc(), a.alloc()};
    EXPECT_EQ(back, (std::set<void*>{all[1], all[6]}));
    EXPECT_EQ(a.blockCount(), 3u);
    // Nothing is free now, so the thirteenth live element forces a fourth block.
    a.alloc();
    EXPECT_EQ(a.blockCount(), 4u);
}

TEST(FSAllocator, FreeingAllKeepsBlocksUntilFreeAll)
{
    awOS::FSAllocator a(8, 64);
    std::vector<void*> all;
    for (int i = 0; i < 8; ++i)
        all.push_back(a.alloc());
    for (void* p : all)
        a.free(p);
    EXPECT_EQ(a.blockCount(), 1u);
    a.alloc();
    EXPECT_EQ(a.blockCount(), 1u);
    a.freeAll();
    EXPECT_EQ(a.blockCount(), 0u);
    a.setLazy();
    // The allocator stays usable after freeAll and takes a block again on demand.
    a.alloc();
    EXPECT_EQ(a.blockCount(), 1u);
}

} // namespace
