/*
 * Checks a bit set that grows on demand: how its byte size is rounded, how searches behave at and
 * past its ends, and that a copy keeps its own bits. Writes build on each other within a test, so
 * the order of the lines matters. Searches answer -1 when nothing is found.
 */
#include "diviva/objects/dezbitset.h"

#include <gtest/gtest.h>

using namespace diviva;

TEST(DezBitSet, GrowthRounding)
{
    EXPECT_EQ(DezBitSet(0).GetSize(), 0u);
    DezBitSet bits(1);
    EXPECT_EQ(bits.GetSize(), 4u);
    bits.SetBit(100); // byte 12: 13 bytes, raised by 13 mod 4
    EXPECT_EQ(bits.GetSize(), 14u);
    EXPECT_TRUE(bits.GetBit(100));
    EXPECT_FALSE(bits.GetBit(99));
    // Reading past the end answers false without growing: UnsetBit(200) below still brings the
    // size to just 28.
    EXPECT_FALSE(bits.GetBit(5000));
    EXPECT_EQ(DezBitSet(64).GetSize(), 10u); // 9 bytes, raised by 1
    bits.UnsetBit(200);
    EXPECT_EQ(bits.GetSize(), 28u); // byte 25: 26 bytes, raised by 2
    bits.UnsetBit(100);
    EXPECT_FALSE(bits.GetBit(100));
}

TEST(DezBitSet, SearchFunctions)
{
    DezBitSet empty;
    EXPECT_EQ(empty.GetFirstSetBitIndex(), -1);
    EXPECT_EQ(empty.GetLastSetBitIndex(), -1);
    EXPECT_EQ(empty.GetNextSetBitIndex(0), -1);
    EXPECT_EQ(empty.GetPreviousSetBitIndex(5), -1);

    DezBitSet bits(32);
    EXPECT_EQ(bits.GetFirstSetBitIndex(), -1);
    for (unsigned i : {3u, 8u, 9u, 31u})
        bits.SetBit(i);
    EXPECT_EQ(bits.GetFirstSetBitIndex(), 3);
    EXPECT_EQ(bits.GetLastSetBitIndex(), 31);
    struct Case
    {
        unsigned index;
        long long next, previous;
    };
    // Both searches skip the index itself: from 8 they give 9 and 3. The largest index finds
    // nothing either way, whereas 200 still finds 31 behind it.
    for (const Case& c : {Case{0, 3, -1}, Case{3, 8, -1}, Case{4, 8, 3}, Case{8, 9, 3}, Case{9, 31, 8},
                          Case{31, -1, 9}, Case{200, -1, 31}, Case{0xFFFFFFFFu, -1, -1}})
    {
        EXPECT_EQ(bits.GetNextSetBitIndex(c.index), c.next) << c.index;
        EXPECT_EQ(bits.GetPreviousSetBitIndex(c.index), c.previous) << c.index;
    }

    DezBitSet high;
    high.SetBit(0xFFFFFFFEu);
    EXPECT_EQ(high.GetLastSetBitIndex(), 0xFFFFFFFEll);
    EXPECT_EQ(high.GetNextSetBitIndex(0), 0xFFFFFFFEll);
    EXPECT_EQ(high.GetPreviousSetBitIndex(0xFFFFFFFEu), -1);
}

TEST(DezBitSet, SetAllAndCopy)
{
    DezBitSet bits(10);
    // Ten bits occupy four bytes, so filling sets bits 0 to 31.
    bits.SetAllBits(true);
    EXPECT_TRUE(bits.GetBit(31));
    EXPECT_FALSE(bits.GetBit(32));
    DezBitSet copy(bits);
    bits.SetAllBits(false);
    EXPECT_EQ(bits.GetFirstSetBitIndex(), -1);
    EXPECT_EQ(copy.GetFirstSetBitIndex(), 0);
    bits = copy;
    EXPECT_EQ(bits.GetLastSetBitIndex(), 31);
}
