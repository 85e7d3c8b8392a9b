// Data files: the bytes written in both variants, and reading hand-built files
// with damaged or unexpected content.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "components/aw/awCache/awcachefileiffio.h"
#include "components/aw/awCache/tests/cachetestfiles.h"

// The largest single request made through operator new while `gWatchAllocations`
// is on: shows that no buffer is sized by a chunk size the file does not hold.
std::atomic<bool> gWatchAllocations{false};
std::atomic<size_t> gLargestAllocation{0};

// (The compiler sees the free of a replaced operator new as a mismatch once both are
// inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static void* WatchedAllocation(size_t size) noexcept
{
    if (gWatchAllocations.load(std::memory_order_relaxed))
    {
        size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
        while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size))
        {
        }
    }
    return std::malloc(size ? size : 1);
}
void* operator new(size_t size)
{
    if (void* p = WatchedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return WatchedAllocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return WatchedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace
{
using cachetest::Iff;

uint64_t be(const std::vector<unsigned char>& b, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b.at(at + i);
    return v;
}

std::string tag(const std::vector<unsigned char>& b, size_t at)
{
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
}

void writeOneGroup(const std::string& path, const char* format)
{
    awCacheFileIffIO out(awCacheFileIO::kWrite, awString::IString(format));
    ASSERT_TRUE(out.open(awString::IString(path.c_str())));
    ASSERT_TRUE(out.writeHeader(awString::IString("0.1"), 0, 1));
    ASSERT_TRUE(out.beginWriteChunk());
    ASSERT_TRUE(out.writeTime(250));
    ASSERT_TRUE(out.writeChannelName(awString::IString("abcd")));
    const float values[3] = {1, 2, 3};
    ASSERT_TRUE(out.writeFloatArray(values, 3));
    out.endWriteChunk();
    ASSERT_TRUE(out.close());
}
} // namespace

TEST(AwCacheDataFile, BytesOfBothVariants)
{
    cachetest::Folder folder;
    writeOneGroup(folder + "a.mcx", "mcx");
    const std::vector<unsigned char> x = cachetest::readAll(folder + "a.mcx");
    EXPECT_EQ(tag(x, 0), "FOR8");
    EXPECT_EQ(be(x, 4, 4), 0u);
    EXPECT_EQ(be(x, 8, 8), 76u);
    EXPECT_EQ(tag(x, 16), "CACH");
    EXPECT_EQ(tag(x, 20), "VRSN");
    EXPECT_EQ(be(x, 28, 8), 4u);
    EXPECT_EQ(tag(x, 92), "FOR8");
    EXPECT_EQ(tag(x, 92 + 16), "MYCH");
    EXPECT_EQ(tag(x, 92 + 20), "TIME");
    EXPECT_EQ(be(x, 92 + 36, 4), 250u);
    EXPECT_EQ(tag(x, 92 + 44), "CHNM");
    EXPECT_EQ(be(x, 92 + 52, 8), 5u);
    EXPECT_EQ(be(x, 92 + 60 + 4, 4), 0u); // name, zero byte and 7 bytes of padding
    EXPECT_EQ(tag(x, 92 + 68), "SIZE");
    EXPECT_EQ(be(x, 92 + 84, 4), 3u);
    EXPECT_EQ(tag(x, 92 + 92), "FBCA");
    EXPECT_EQ(be(x, 92 + 100, 8), 12u); // the size counts no padding
    EXPECT_EQ(be(x, 92 + 108, 4), 0x3F800000u);
    EXPECT_EQ(be(x, 92 + 120, 4), 0u); // an odd float count is padded to 16 bytes
    EXPECT_EQ(x.size(), 92u + 124u);
    EXPECT_EQ(be(x, 100, 8), x.size() - 92 - 16);

    writeOneGroup(folder + "a.mc", "mcc");
    const std::vector<unsigned char> c = cachetest::readAll(folder + "a.mc");
    EXPECT_EQ(tag(c, 0), "FOR4");
    EXPECT_EQ(be(c, 4, 4), 40u);
    EXPECT_EQ(tag(c, 8), "CACH");
    EXPECT_EQ(tag(c, 48), "FOR4");
    EXPECT_EQ(tag(c, 48 + 8), "MYCH");
    EXPECT_EQ(tag(c, 48 + 24), "CHNM");
    EXPECT_EQ(be(c, 48 + 28, 4), 5u);
    EXPECT_EQ(tag(c, 48 + 32 + 8), "SIZE"); // 5 bytes and 3 of padding
    EXPECT_EQ(c.size(), 48u + 8 + 4 + 12 + 16 + 12 + 20);
}

TEST(AwCacheDataFile, ReadsHandBuiltFiles)
{
    cachetest::Folder folder;
    for (const bool wide : {false, true})
    {
        Iff f(wide);
        f.header(-7, 500);
        f.begin("MYCH");
        f.chunk("TIME", Iff::int32(500));
        f.chunk("NOTE", Iff::text("another program's chunk"));
        f.chunk("CHNM", Iff::text("one"));
        f.chunk("SIZE", Iff::int32(1));
        f.chunk("FVCA", Iff::floats({1, 2, 3, 4, 5, 6})); // two elements where one is announced
        f.chunk("CHNM", Iff::text("two"));
        f.chunk("SIZE", Iff::int32(1));
        f.chunk("FVCA", Iff::floats({7, 8, 9}));
        f.chunk("CHNM", Iff::text("big"));
        f.chunk("SIZE", Iff::int32(0x40000000)); // more than the file holds
        f.chunk("FBCA", Iff::floats({1}));
        f.end();
        f.begin("MYCH");
        f.chunk("TIME", Iff::int32(0));
        f.end();
        const std::string path = folder + (wide ? "h.mcx" : "h.mc");
        cachetest::writeAll(path, f.bytes);

        awCacheFileIffIO in(awCacheFileIO::kRead, awString::IString()); // the file decides the variant
        ASSERT_TRUE(in.open(awString::IString(path.c_str())));
        EXPECT_EQ(in.startTime(), -7);
        EXPECT_EQ(in.endTime(), 500);
        EXPECT_STREQ(in.version().asUTF8(), "0.1");
        int found = 0;
        ASSERT_TRUE(in.findTime(500, found));
        EXPECT_EQ(found, 500);
        ASSERT_TRUE(in.findChannelName(awString::IString("one")));
        EXPECT_EQ(in.readArraySize(), 0u); // the data chunk holds 24 bytes, not 12
        float untouched[6] = {-1, -1, -1, -1, -1, -1};
        EXPECT_FALSE(in.readFloatVectorArray(untouched, 1));
        EXPECT_EQ(untouched[0], -1.0f);
        ASSERT_TRUE(in.findChannelName(awString::IString("two")));
        ASSERT_EQ(in.readArraySize(), 1u);
        float two[3] = {};
        ASSERT_TRUE(in.readFloatVectorArray(two, 1));
        EXPECT_EQ(two[2], 9.0f);
        ASSERT_TRUE(in.findChannelName(awString::IString("big")));
        EXPECT_EQ(in.readArraySize(), 0u);
        EXPECT_FALSE(in.findChannelName(awString::IString("missing")));
        in.endReadChunk();
        // Earlier times are found again; missing ones are not.
        ASSERT_TRUE(in.findTime(0, found));
        in.endReadChunk();
        ASSERT_TRUE(in.findTime(500, found));
        ASSERT_TRUE(in.findChannelName(awString::IString("two")));
        in.endReadChunk();
        EXPECT_FALSE(in.findTime(250, found));
        EXPECT_TRUE(in.findTime(0, found));
    }
}

TEST(AwCacheDataFile, RefusesDamagedFiles)
{
    cachetest::Folder folder;
    // "FOR4" with a header group of another type.
    Iff wrongHeader(false);
    wrongHeader.begin("HEAD");
    wrongHeader.end();
    cachetest::writeAll(folder + "a.mc", wrongHeader.bytes);
    // A group whose declared size leaves a few bytes after its last chunk.
    Iff shortTail(true);
    shortTail.header(0, 1);
    shortTail.begin("MYCH");
    shortTail.chunk("TIME", Iff::int32(0));
    shortTail.chunk("CHNM", Iff::text("a"));
    shortTail.bytes.insert(shortTail.bytes.end(), 8, 0);
    shortTail.end();
    cachetest::writeAll(folder + "b.mcx", shortTail.bytes);
    cachetest::writeAll(folder + "c.mcx", {'F', 'O', 'R'});
    // A version chunk of unknown length (a stream chunk's size) in a file.
    Iff unknown(false);
    unknown.begin("CACH");
    unknown.chunk("VRSN", Iff::text("0.1"), 0x80000000);
    unknown.end();
    cachetest::writeAll(folder + "u.mc", unknown.bytes);

    awCacheFileIffIO four(awCacheFileIO::kRead, awString::IString());
    EXPECT_FALSE(four.open(awString::IString((folder + "a.mc").c_str())));
    awCacheFileIffIO tiny(awCacheFileIO::kRead, awString::IString());
    EXPECT_FALSE(tiny.open(awString::IString((folder + "c.mcx").c_str())));
    EXPECT_FALSE(tiny.open(awString::IString((folder + "missing.mcx").c_str())));
    awCacheFileIffIO stream(awCacheFileIO::kRead, awString::IString());
    gLargestAllocation = 0;
    gWatchAllocations = true;
    EXPECT_FALSE(stream.open(awString::IString((folder + "u.mc").c_str())));
    gWatchAllocations = false;
    EXPECT_LT(gLargestAllocation.load(), size_t(1) << 20); // never the 2 GiB the chunk claims
    awCacheFileIffIO tail(awCacheFileIO::kRead, awString::IString("mcx"));
    ASSERT_TRUE(tail.open(awString::IString((folder + "b.mcx").c_str())));
    int found = 0;
    ASSERT_TRUE(tail.findTime(0, found));
    EXPECT_FALSE(tail.findChannelName(awString::IString("b")));
    // A writer whose file cannot be created reports it, and leaves nothing behind.
    awCacheFileIffIO writer(awCacheFileIO::kWrite, awString::IString("mcc"));
    EXPECT_FALSE(writer.open(awString::IString((folder + "no/such/folder.mc").c_str())));
    EXPECT_FALSE(writer.beginWriteChunk());
    EXPECT_EQ(writer.extension().compare(awString::IString("mc")), 0);
}
