#include "diviva/objects/dezobjectslab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "diviva/objects/dezhugepages.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace
{

bool Aligned(const void* block)
{
    return reinterpret_cast<uintptr_t>(block) % DezObjectSlab::kGrain == 0;
}

} // namespace

// Blocks are aligned, distinct and writable over the whole size asked for; a freed block
// is given again, last freed first, only to a request of the same rounded size.
TEST(DezObjectSlabTest, BlocksAreDistinctAlignedAndReusedBySize)
{
    DezObjectSlab slab;
    struct Case
    {
        size_t mBytes;
        size_t mSameClass; // another size that rounds to the same slot
    };
    const Case cases[] = {{1, 8}, {17, 24}, {384, 381}, {1288, 1282}, {DezObjectSlab::kMaxSlotSize, 4089}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mBytes);
        std::vector<void*> blocks;
        std::set<void*> seen;
        for (int i = 0; i < 100; ++i)
        {
            void* block = slab.Allocate(c.mBytes);
            ASSERT_TRUE(Aligned(block));
            std::memset(block, 0xA5, c.mBytes);
            EXPECT_TRUE(seen.insert(block).second);
            blocks.push_back(block);
        }
        slab.Free(blocks[10], c.mBytes);
        slab.Free(blocks[20], c.mBytes);
        void* other = slab.Allocate(c.mBytes + 4096); // another slot size: not a freed block
        EXPECT_EQ(seen.count(other), 0u);
        slab.Free(other, c.mBytes + 4096);
        EXPECT_EQ(slab.Allocate(c.mSameClass), blocks[20]);
        EXPECT_EQ(slab.Allocate(c.mBytes), blocks[10]);
        for (size_t i = 0; i < blocks.size(); ++i)
            if (i != 10 && i != 20)
                slab.Free(blocks[i], c.mBytes);
        slab.Free(blocks[10], c.mBytes);
        slab.Free(blocks[20], c.mBytes);
    }
    slab.Free(nullptr, 64); // nothing
}

// Blocks of neighbouring sizes lie exactly their size apart: no header, no rounding
// beyond the grain.
TEST(DezObjectSlabTest, BlocksCarryNoHeader)
{
    DezObjectSlab slab;
    for (size_t bytes : {size_t(8), size_t(384), size_t(1288), size_t(1290)})
    {
        SCOPED_TRACE(bytes);
        auto* first = static_cast<char*>(slab.Allocate(bytes));
        auto* second = static_cast<char*>(slab.Allocate(bytes));
        EXPECT_EQ(static_cast<size_t>(second - first), (bytes + 7) / 8 * 8);
    }
}

// Chunks start small and grow up to the largest size, so a run of few objects holds
// little memory and one of many objects few chunks; no chunk lies in huge pages
// before the slab holds 64 MB, and after that each is cut from a huge page boundary
// on; large requests bypass the chunks.
TEST(DezObjectSlabTest, ChunksGrowGeometricallyAndLargeBlocksBypassThem)
{
    DezObjectSlab slab;
    EXPECT_EQ(slab.GetChunkCount(), 0);
    void* large = slab.Allocate(DezObjectSlab::kMaxSlotSize + 1);
    EXPECT_EQ(slab.GetChunkCount(), 0);
    slab.Free(large, DezObjectSlab::kMaxSlotSize + 1);

    slab.Allocate(64);
    EXPECT_EQ(slab.GetChunkCount(), 1);
    EXPECT_LE(slab.GetChunkBytes(), DezObjectSlab::kFirstChunkSize); // less the chunk's head
    EXPECT_GE(slab.GetChunkBytes(), DezObjectSlab::kFirstChunkSize - 64);

    const size_t bytes = 1024;
    const size_t hugeFrom = size_t(64) << 20;
    const size_t total = size_t(128) << 20; // 128 MB of blocks
    int largeChunks = 0;
    for (size_t made = 0; made < total; made += bytes)
    {
        const size_t before = slab.GetChunkBytes();
        void* block = slab.Allocate(bytes);
        const size_t added = slab.GetChunkBytes() - before;
        if (added == 0)
            continue;
        EXPECT_LE(added, DezObjectSlab::kMaxChunkSize);
        if (added >= kDezLargeBlock)
        {
            EXPECT_GE(before, hugeFrom);
            ++largeChunks;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t(2) << 20), 0u);
        }
        else
        {
            EXPECT_LT(before, hugeFrom);
        }
    }
    EXPECT_GE(largeChunks, 7);
    EXPECT_GE(slab.GetChunkBytes(), total);
    // Waste is at most one block per chunk and the last chunk's rest.
    EXPECT_LE(slab.GetChunkBytes(), total + DezObjectSlab::kMaxChunkSize + size_t(slab.GetChunkCount()) * bytes);
    EXPECT_LE(slab.GetChunkCount(), int(hugeFrom / (kDezLargeBlock / 2)) + int(total / DezObjectSlab::kMaxChunkSize) + 4);
}

// Trimming gives back only pages no block reaches: blocks cut before keep their bytes,
// and blocks cut after it, in the trimmed pages and beyond, are whole and usable. A
// slab of small chunks and an empty slab trim without harm.
TEST(DezObjectSlabTest, TrimKeepsEveryBlock)
{
    for (size_t total : {size_t(0), size_t(1) << 20, size_t(80) << 20})
    {
        SCOPED_TRACE(total);
        DezObjectSlab slab;
        const size_t bytes = 1288;
        std::vector<unsigned char*> blocks;
        for (size_t made = 0; made < total; made += bytes)
        {
            blocks.push_back(static_cast<unsigned char*>(slab.Allocate(bytes)));
            std::memset(blocks.back(), static_cast<int>(blocks.size() & 0xFF), bytes);
        }
        slab.Trim();
        for (int i = 0; i < 3000; ++i)
        {
            blocks.push_back(static_cast<unsigned char*>(slab.Allocate(bytes)));
            std::memset(blocks.back(), static_cast<int>(blocks.size() & 0xFF), bytes);
        }
        slab.Trim();
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto expected = static_cast<unsigned char>((i + 1) & 0xFF);
            ASSERT_EQ(blocks[i][0], expected) << i;
            ASSERT_EQ(blocks[i][bytes - 1], expected) << i;
        }
    }
}

// Objects live in their manager's slab: a destroyed node's block serves the next node,
// and many objects made and destroyed in turns do not grow the slab.
TEST(DezObjectSlabTest, ObjectsLiveInTheManagersSlab)
{
    DezManager* manager = DezManager::Create();
    DezObjectSlab& slab = manager->GetObjectSlab();
    DezNode* first = DezNode::Create(manager, "first");
    DezNode* second = DezNode::Create(manager, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const void* address = first;
    first->Destroy();
    DezNode* third = DezNode::Create(manager, "third");
    EXPECT_EQ(static_cast<const void*>(third), address);
    EXPECT_STREQ(third->GetName(), "third");
    EXPECT_STREQ(second->GetName(), "second");

    const size_t held = slab.GetChunkBytes();
    for (int round = 0; round < 50; ++round)
    {
        std::vector<DezNode*> nodes;
        for (int i = 0; i < 100; ++i)
            nodes.push_back(DezNode::Create(manager, "n"));
        for (DezNode* node : nodes)
            node->Destroy();
    }
    EXPECT_LE(slab.GetChunkBytes(), held + size_t(2) * DezObjectSlab::kMaxChunkSize);
    third->Destroy();
    second->Destroy();
    manager->Destroy();
}

namespace
{

class DezObjectSlabHooks
{
public:
    static inline int sMallocs = 0;
    static void* Malloc(size_t bytes)
    {
        ++sMallocs;
        return std::malloc(bytes);
    }
};

} // namespace

// Under allocation hooks of a caller's own, every chunk comes from the hooks, objects
// made in turns still reuse their blocks, and trimming leaves the caller's blocks alone.
TEST(DezObjectSlabProcess, ChunksComeFromTheHooks)
{
    DezSetMallocHandler(&DezObjectSlabHooks::Malloc);
    {
        DezObjectSlab slab;
        const size_t total = size_t(80) << 20;
        const size_t bytes = 1288;
        std::vector<unsigned char*> blocks;
        for (size_t made = 0; made < total; made += bytes)
        {
            blocks.push_back(static_cast<unsigned char*>(slab.Allocate(bytes)));
            blocks.back()[0] = 0x5A;
        }
        EXPECT_EQ(DezObjectSlabHooks::sMallocs, slab.GetChunkCount());
        slab.Trim();
        for (unsigned char* block : blocks)
            ASSERT_EQ(block[0], 0x5A);
    }
    const int before = DezObjectSlabHooks::sMallocs;
    DezManager* manager = DezManager::Create();
    DezNode* node = DezNode::Create(manager, "hooked");
    EXPECT_GT(DezObjectSlabHooks::sMallocs, before);
    EXPECT_GE(manager->GetObjectSlab().GetChunkCount(), 1);
    node->Destroy();
    manager->Destroy();
    DezSetMallocHandler(nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// A destroyed object's block stays poisoned, its first bytes too, until the slab gives
// it again: reading a destroyed node is reported.
TEST(DezObjectSlabTest, ReadingADestroyedObjectIsReported)
{
    DezManager* manager = DezManager::Create();
    DezNode* node = DezNode::Create(manager, "gone");
    ASSERT_NE(node, nullptr);
    const volatile unsigned char* bytes = reinterpret_cast<const unsigned char*>(node);
    node->Destroy();
    EXPECT_DEATH((void)bytes[0], "use-after-poison");
    manager->Destroy();
}
#endif
