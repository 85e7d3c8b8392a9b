// IFF file classes: tags, the family tags, typed chunks, and a cache-shaped data
// file written and read back chunk by chunk through both variants.
#include "components/aw/Base/Utility/tests/processscratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "components/iff/awifffile4.h"
#include "components/iff/awifffile8.h"

namespace
{
const std::string& ScratchFolder()
{
    return ProcessScratchFolder("awifffile");
}

std::string tempName(const char* stem)
{
    return ScratchFolder() + "/" + stem;
}

// Writes a cache-shaped file: a "CACH" header group, then two time groups with
// a channel name, a count and a float array; reads it back chunk by chunk.
void roundTrip(awIffFile& out, awIffFile& in, const std::string& path)
{
    ASSERT_TRUE(out.open(path.c_str(), "w"));
    // The form tag comes from the object, so these steps need not know which variant they were
    // given.
    const awIffTag form = out.getTag(awIffFile::kFormTag);
    ASSERT_EQ(out.beginWriteGroup(form, awIffTag("CACH")), 0);
    ASSERT_EQ(out.beginPut(awIffTag("VRSN")), 0);
    ASSERT_EQ(out.putString("0.1"), 0);
    ASSERT_EQ(out.endPut(), 0);
    const unsigned char start[4] = {0, 0, 0, 0};
    ASSERT_EQ(out.putChunk(awIffTag("STIM"), 4, start), 0);
    ASSERT_EQ(out.endWriteGroup(), 0);
    for (unsigned char t = 1; t <= 2; ++t)
    {
        ASSERT_EQ(out.beginWriteGroup(form, awIffTag("MYCH")), 0);
        const unsigned char time[4] = {0, 0, 0, t};
        ASSERT_EQ(out.putChunk(awIffTag("TIME"), 4, time), 0);
        // Six bytes take in the terminating null of "shape", which lets the reader compare it as a
        // C string.
        ASSERT_EQ(out.putChunk(awIffTag("CHNM"), 6, "shape"), 0);
        // The last byte is t, so the two groups differ and the read side can tell them apart.
        const unsigned char data[12] = {0x3f, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, t};
        ASSERT_EQ(out.putChunk(awIffTag("FVCA"), 12, data), 0);
        ASSERT_EQ(out.endWriteGroup(), 0);
    }
    ASSERT_EQ(out.close(), 0);

    ASSERT_TRUE(in.open(path.c_str(), "r"));
    awIffTag id;
    awIffTag type;
    ASSERT_EQ(in.beginReadGroup(id, type), 0);
    EXPECT_EQ(id, form);
    EXPECT_EQ(type, awIffTag("CACH"));
    awIffTag tag;
    unsigned size = 0;
    ASSERT_EQ(in.beginGet(tag, size), 0);
    char version[16];
    ASSERT_NE(in.getString(version, size), nullptr);
    EXPECT_STREQ(version, "0.1");
    EXPECT_EQ(in.endGet(), 0);
    // getChunk fetches a chunk in one call, with no beginGet and endGet around it.
    ASSERT_NE(in.getChunk(tag, size), nullptr);
    EXPECT_EQ(tag, awIffTag("STIM"));
    EXPECT_EQ(in.endReadGroup(), 0);
    for (unsigned char t = 1; t <= 2; ++t)
    {
        ASSERT_EQ(in.beginReadGroup(id, type), 0);
        EXPECT_EQ(type, awIffTag("MYCH"));
        const unsigned char* time = static_cast<const unsigned char*>(in.getChunk(tag, size));
        ASSERT_NE(time, nullptr);
        uint32_t value = 0;
        unsigned left = size;
        // The bytes 0, 0, 0, t are taken most significant first and give t. left drops from the
        // chunk size to 0, which shows that the chunk held nothing more.
        awIffFile::popTuInt32(value, left, time);
        EXPECT_EQ(value, t);
        EXPECT_EQ(left, 0u);
        const char* name = static_cast<const char*>(in.getChunk(tag, size));
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "shape");
        const unsigned char* data = static_cast<const unsigned char*>(in.getChunk(tag, size));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(tag, awIffTag("FVCA"));
        EXPECT_EQ(size, 12u);
        EXPECT_EQ(data[11], t);
        // With the three chunks consumed, FL_END reports the end of the group, and endReadGroup
        // then leaves it. At the top level the same code means that no group is left.
        EXPECT_EQ(in.beginGet(tag, size), FL_END);
        EXPECT_EQ(in.endReadGroup(), 0);
    }
    EXPECT_EQ(in.beginReadGroup(id, type), FL_END);
    EXPECT_EQ(in.close(), 0);
    std::remove(path.c_str());
}
} // namespace

TEST(AwIffTag, ValuesAndTable)
{
    const awIffTag t("MYCH");
    // The first character sits in the top byte and the fourth in the lowest, so "MYCH" has M in
    // bits 24 to 31.
    EXPECT_EQ(t.value() >> 24, unsigned('M'));
    EXPECT_EQ(t.value() & 0xFF, unsigned('H'));
    // A three-letter name is padded with a space, not a null.
    EXPECT_EQ(awIffTag::kCAT.value(), awIffTag('C', 'A', 'T', ' ').value());
    EXPECT_EQ(awIffTag::kZERO.value(), 0u);
    EXPECT_EQ(awIffTag::kGMSK.value(), 0xFFFFFF00u);
    // The mask clears the fourth character, so the low byte of kFORx is zero and not the letter x.
    EXPECT_EQ(awIffTag::kFORx.value(), awIffTag::kFOR4.value() & 0xFFFFFF00u);
    int count = 0;
    const awIffTag* const* table = awIffTag::table(&count);
    EXPECT_EQ(count, 93);
    EXPECT_EQ(*table[0], awIffTag::kFORM);
    EXPECT_EQ(*table[92], awIffTag::kPROx);
    awIffTag swapped(0x01020304u);
    EXPECT_EQ(swapped.swapBytes(), 0x04030201u);
}

TEST(AwIffFile, FamilyTagsAndClosedObjects)
{
    awIffFile8 eight;
    // getTag takes an index and answers for its class: 5 gives FOR8 on awIffFile8, and 0 gives
    // FOR4 on awIffFile4.
    EXPECT_EQ(eight.getTag(1), awIffTag::kCAT8);
    EXPECT_EQ(eight.getTag(2), awIffTag::kLIS8);
    EXPECT_EQ(eight.getTag(5), awIffTag::kFOR8);
    awIffFile4 four;
    EXPECT_EQ(four.getTag(0), awIffTag::kFOR4);
    // Closing an object that was never opened is reported as -1 by both calls.
    EXPECT_EQ(four.close(), -1);
    EXPECT_EQ(four.quickClose(), -1);
    EXPECT_FALSE(four.isActive());
    EXPECT_EQ(four.size(), 0u);
}

TEST(AwIffFile, CacheShapedFilesReadBack)
{
    awIffFile4 out4;
    awIffFile4 in4;
    // A failed ASSERT in roundTrip returns from that function alone, so the second variant still
    // runs when the first fails.
    roundTrip(out4, in4, tempName("four.mc"));
    awIffFile8 out8;
    awIffFile8 in8;
    roundTrip(out8, in8, tempName("eight.mcx"));
}

TEST(AwIffFile, TypedChunks)
{
    const std::string path = tempName("typed.mc");
    {
        // The writer has its own scope because its group is left open: the destructor must run
        // before the file is read below.
        awIffFile4 out(path.c_str(), "w");
        ASSERT_TRUE(out.isActive());
        ASSERT_EQ(out.beginWriteGroup(awIffTag::kFOR4, awIffTag("TEST")), 0);
        // The size counts the six letters without a null and leaves out the WORD tag; the reader
        // gets the same 6 back.
        ASSERT_EQ(out.putTypedChunk(awIffTag("TYPD"), 6, "abcdef", awIffTag("WORD")), 0);
        ASSERT_EQ(out.putTypedChunk(awIffTag("TYPD"), 6, "ghijkl", awIffTag("WORD")), 0);
    } // the destructor closes and completes the group
    awIffFile4 in(path.c_str(), "r");
    awIffTag id;
    awIffTag type;
    ASSERT_EQ(in.beginReadGroup(id, type), 0);
    awIffTag tag;
    awIffTag word;
    unsigned size = 0;
    // readTypedChunk hands over a block that the caller releases with FLfree, while the
    // getTypedChunk result further down is not freed here.
    void* data = in.readTypedChunk(tag, size, word);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(word, awIffTag("WORD"));
    EXPECT_EQ(std::string(static_cast<char*>(data), 6), "abcdef");
    FLfree(data);
    const char* shared = static_cast<const char*>(in.getTypedChunk(tag, size, word));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(std::string(shared, 6), "ghijkl");
    EXPECT_EQ(in.close(), 0);
    std::remove(path.c_str());
}
