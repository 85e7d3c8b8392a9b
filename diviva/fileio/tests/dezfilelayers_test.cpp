/*
 * Checks the file layers from the bottom up: memory blocks, a write and read cache over a real
 * file, and a chain that picks one of them when opened. Most cases write through a layer, close it
 * and then read the path back with plain streams, since cached bytes may reach the disk only at
 * Close. Scratch paths come from one folder per process and are removed by the test that used
 * them. One test lowers the file size limit of the whole process and has to restore it.
 */
#include "components/aw/Base/Utility/tests/processscratchfolder.h"
#include "diviva/fileio/dezcachedfile.h"
#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/objects/dezalloc.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace diviva;

namespace
{
const std::string& ScratchFolder()
{
    return ProcessScratchFolder("dezlayers");
}

// The tag alone tells files apart, so tests that may run in the same process need different tags.
std::string TempPath(const char* tag)
{
    return ScratchFolder() + "/" + tag;
}

// Reads past the layers under test, so it sees only bytes that have reached the file. A missing
// file gives an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

TEST(DezMemoryFile, WritesGrowTheBlockToTheExactDataSize)
{
    // The block comes from DezMalloc because the file may reallocate it. The 0 is the size of the
    // data, not of the block; the capacity of 16 is never passed on.
    void* block = DezMalloc(16);
    DezMemoryFile file(block, 0);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFileMode(), DezFile::eCreateReadWrite);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(file.Write("abcd", 4), 4u);
    EXPECT_EQ(file.GetSize(), 12);
    void* data = nullptr;
    size_t size = 0;
    // The address is asked for again after writing, since growing may have moved the block and
    // left the old pointer dangling.
    file.GetMemoryFileInfo(&data, size);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::memcmp(data, "abcdabcdabcd", 12), 0);
    // Overwriting inside the data keeps the size.
    file.Seek(2, DezFile::eBegin);
    EXPECT_EQ(file.Write("XY", 2), 2u);
    EXPECT_EQ(file.GetSize(), 12);
    file.GetMemoryFileInfo(&data, size);
    EXPECT_EQ(std::memcmp(data, "abXYabcdabcd", 12), 0);
    EXPECT_FALSE(file.Open(static_cast<const void*>(data), size)); // read-only form refused
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    // Closing leaves the block to the caller, who frees the address last reported and not the one
    // first handed in.
    DezFree(data);
}

TEST(DezReadOnlyMemoryFile, SeekClampsAndReadStringFollowsItsRules)
{
    // The array has a sixth byte, the terminator, but the file is told of five, so its end lies
    // right after "d".
    const char text[] = "ab\ncd";
    DezReadOnlyMemoryFile file(text, 5);
    // A negative target lands at the end, not at the start; a target beyond the end is cut back to
    // 5 in the same way.
    file.Seek(-1, DezFile::eBegin);
    EXPECT_EQ(file.Tell(), 5);
    EXPECT_TRUE(file.EndOfFile());
    file.Seek(5, DezFile::eEnd);
    EXPECT_EQ(file.Tell(), 5);
    file.Seek(0, DezFile::eBegin);

    char buf[10];
    // The newline is kept in the line. The last line ends without one, and only the call after it
    // returns null.
    ASSERT_NE(file.ReadString(buf, 10, false), nullptr);
    EXPECT_STREQ(buf, "ab\n");
    ASSERT_NE(file.ReadString(buf, 10, false), nullptr);
    EXPECT_STREQ(buf, "cd");
    EXPECT_EQ(file.ReadString(buf, 10, false), nullptr);

    file.Seek(0, DezFile::eBegin);
    // A buffer of one byte has room for the terminator alone, so the call returns null and reads
    // nothing.
    EXPECT_EQ(file.ReadString(buf, 1, false), nullptr);

    DezReadOnlyMemoryFile spaced(" x", 2);
    // With true, reading stops at white space. The leading space gives an empty string and is not
    // consumed, so the position stays 0.
    ASSERT_NE(spaced.ReadString(buf, 10, true), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(spaced.Tell(), 0);

    EXPECT_EQ(file.Write("z", 1), 0u);
    EXPECT_FALSE(file.WriteFormat("%d", 1));
    EXPECT_FALSE(file.Truncate(0));
    EXPECT_FALSE(file.Open("/tmp/x", DezFile::eReadOnly, true));
    char out[8];
    // The refused calls above have not moved the position from 0: eight bytes are asked for and
    // all five are delivered.
    EXPECT_EQ(file.Read(out, 8), 5u);
}

TEST(DezCachedFile, SeekBackOverwritesPendingBytes)
{
    std::string path = TempPath("seekback");
    {
        DezCachedFile file;
        ASSERT_TRUE(file.Open(path.c_str(), DezFile::eCreateReadWrite, true));
        file.Write("abc", 3);
        // Moves back inside the pending bytes: "abc" becomes "aXc", and the "d" written at 3 makes
        // "aXcd".
        file.Seek(1, DezFile::eBegin);
        file.Write("X", 1);
        // Seeking to exactly the end of the pending bytes keeps them buffered.
        file.Seek(3, DezFile::eBegin);
        EXPECT_EQ(file.Tell(), 3);
        file.Write("d", 1);
        // The cached file does not track its size, so this stays 0 although four bytes were
        // written.
        EXPECT_EQ(file.GetSize(), 0);
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(Slurp(path), "aXcd");
    std::remove(path.c_str());
}

TEST(DezCachedFile, MixedWritesSeeksAndReadsMatchTheData)
{
    std::string path = TempPath("mixed");
    // The fixed seed makes every run produce the same chunks and patches, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    std::vector<unsigned char> expect;
    {
        DezCachedFile file;
        file.SetCacheSize(1024);
        ASSERT_TRUE(file.Open(path.c_str(), DezFile::eCreateWriteOnly, true));
        for (int i = 0; i < 400; ++i)
        {
            // Every 37th chunk, the first included, is larger than the 1024-byte cache. The others
            // have 0 to 299 bytes and mostly collect in it.
            size_t n = (i % 37 == 0) ? 3000 : rng() % 300;
            std::vector<unsigned char> chunk(n);
            for (auto& c : chunk)
                c = static_cast<unsigned char>(rng());
            EXPECT_EQ(file.Write(chunk.data(), n), n);
            expect.insert(expect.end(), chunk.begin(), chunk.end());
            if (i % 11 == 0 && expect.size() > 16)
            {
                // Patch a byte earlier in the file, as record heads are patched.
                long long here = file.Tell();
                // Picks a byte before the last one, which may still be in the cache or already be
                // on disk. The position is put back afterwards so that the next chunk is appended.
                size_t at = rng() % (expect.size() - 1);
                file.Seek(static_cast<long long>(at), DezFile::eBegin);
                unsigned char b = static_cast<unsigned char>(rng());
                file.Write(&b, 1);
                expect[at] = b;
                file.Seek(here, DezFile::eBegin);
            }
        }
        EXPECT_EQ(file.Tell(), static_cast<long long>(expect.size()));
        EXPECT_TRUE(file.Close());
    }
    std::string got = Slurp(path);
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_EQ(std::memcmp(got.data(), expect.data(), expect.size()), 0);

    DezCachedFile in;
    in.SetCacheSize(1024);
    ASSERT_TRUE(in.Open(path.c_str(), DezFile::eReadWrite, true)); // read only
    EXPECT_EQ(in.GetFileMode(), DezFile::eReadOnly);
    std::vector<unsigned char> back(expect.size());
    size_t pos = 0;
    while (pos < back.size())
    {
        // Reads of 2000 bytes exceed the cache. The minimum trims the last request to what is
        // left, so each read must deliver its full count.
        size_t n = std::min<size_t>(back.size() - pos, (pos % 5 == 0) ? 2000 : 77);
        size_t r = in.Read(back.data() + pos, n);
        // Has to stop the test: a read that returned 0 would never advance pos and the loop would
        // not end.
        ASSERT_EQ(r, n);
        pos += r;
    }
    EXPECT_EQ(back, expect);
    unsigned char extra[10];
    EXPECT_EQ(in.Read(extra, 10), 0u); // at the end: 0, no loop
    // Reaching the end is not final; after seeking back, reading goes on from the new position.
    in.Seek(5, DezFile::eBegin);
    EXPECT_EQ(in.Read(extra, 1), 1u);
    EXPECT_EQ(extra[0], expect[5]);
    in.Close();
    std::remove(path.c_str());
}

TEST(DezCachedFile, OpenModesAndCacheSizes)
{
    std::string path = TempPath("modes");
    DezCachedFile missing;
    // Opening for reading does not create the file, so a missing one is an error.
    EXPECT_FALSE(missing.Open(path.c_str(), DezFile::eReadOnly, true));
    DezCachedFile append;
    EXPECT_FALSE(append.Open(path.c_str(), DezFile::eCreateAppend, true));
    EXPECT_FALSE(append.Open(path.c_str(), DezFile::eNone, true));

    DezCachedFile small;
    // Sizes are given in bytes. 32 * 1024 is kept as 32768, but 33 * 1024 becomes 33554432, which
    // is 32768 * 1024. Both are checked after Open.
    small.SetCacheSize(32 * 1024);
    ASSERT_TRUE(small.Open(path.c_str(), DezFile::eCreateWriteOnly, true));
    EXPECT_EQ(small.GetCacheSize(), 32768u);
    small.Close();
    DezCachedFile large;
    large.SetCacheSize(33 * 1024);
    ASSERT_TRUE(large.Open(path.c_str(), DezFile::eCreateWriteOnly, true));
    EXPECT_EQ(large.GetCacheSize(), 33554432u);
    large.Close();
    std::remove(path.c_str());
}

TEST(DezCachedFile, FailedFinalFlushIsReported)
{
    // Writes beyond the size limit fail with EFBIG instead of a signal.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Lowers only the soft limit to 100 bytes. The hard limit is kept, since without it the old
    // value could not be set again.
    struct rlimit limit = {100, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string path = TempPath("full");
    DezCachedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), DezFile::eCreateWriteOnly, true));
    std::vector<char> data(500, 'x');
    // The 500 bytes fit the default cache, so Write reports them all and the limit is met only
    // when Close flushes.
    EXPECT_EQ(file.Write(data.data(), data.size()), data.size()); // still buffered
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(file.HasWriteFailed());

    DezCachedFile direct;
    // A cache of 64 bytes cannot hold 500, so this time the limit is met inside Write and shows in
    // its count.
    direct.SetCacheSize(64);
    ASSERT_TRUE(direct.Open(path.c_str(), DezFile::eCreateWriteOnly, true));
    EXPECT_LT(direct.Write(data.data(), data.size()), data.size()); // what was really written
    direct.Close();
    std::remove(path.c_str());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

TEST(DezChainedFile, InnermostLayerPicksTheRealFile)
{
    std::string path = TempPath("chain");
    {
        DezChainedFile plain(0, nullptr, DezFile::eNone, true);
        // The last argument is the cache size: 0 puts a plain file underneath, while the 8 used
        // further down puts a cached one there.
        ASSERT_TRUE(plain.Open(path.c_str(), DezFile::eCreateReadWrite, true, 0));
        // The layer reports its own mode, which here differs from the one asked for.
        EXPECT_EQ(plain.GetLayerMode(), DezFile::eCreateWriteOnly);
        EXPECT_TRUE(plain.WriteFormat("v=%d;", 42));
        EXPECT_EQ(plain.GetSize(), 5); // a plain DezFile knows its size
        EXPECT_TRUE(plain.Close());
        EXPECT_EQ(plain.GetLayerMode(), DezFile::eNone);
    }
    EXPECT_EQ(Slurp(path), "v=42;");
    {
        DezChainedFile cached(0, nullptr, DezFile::eNone, true);
        ASSERT_TRUE(cached.Open(path.c_str(), DezFile::eReadOnly, true, 8));
        EXPECT_EQ(cached.GetLayerMode(), DezFile::eReadOnly);
        EXPECT_EQ(cached.GetSize(), 0); // cached files do not track their size
        // Zeroed because Read adds no terminator; after five bytes the rest still ends the string.
        char buf[8] = {};
        EXPECT_EQ(cached.Read(buf, 5), 5u);
        EXPECT_STREQ(buf, "v=42;");
    }
    {
        DezFile callerFile;
        ASSERT_TRUE(callerFile.Open(path.c_str(), DezFile::eReadWrite, true));
        {
            // The inner scope destroys the chain first, so the check after it covers its
            // destructor as well.
            DezChainedFile top(0, nullptr, DezFile::eNone, true);
            EXPECT_TRUE(top.Open(&callerFile));
            EXPECT_EQ(top.GetLayerMode(), DezFile::eNone);
        }
        EXPECT_TRUE(callerFile.IsOpen()); // not destroyed or closed by the layer
    }
    {
        void* block = DezMalloc(8);
        DezChainedFile memory(0, nullptr, DezFile::eNone, true);
        ASSERT_TRUE(memory.Open(block, 0));
        // The mode says nothing about writing here: the memory layer reports read only and still
        // accepts the three bytes.
        EXPECT_EQ(memory.GetLayerMode(), DezFile::eReadOnly);
        EXPECT_EQ(memory.Write("abc", 3), 3u);
        void* data = nullptr;
        size_t size = 0;
        memory.GetMemoryFileInfo(&data, size);
        EXPECT_EQ(size, 3u);
        memory.Close();
        DezFree(data);
    }
    std::remove(path.c_str());
}

// A file made beside a target is written through the descriptor it was made with:
// a link that took its name meanwhile is neither followed nor emptied, with or
// without a cache under the layers.
TEST(DezChainedFile, AnAdoptedDescriptorIsWrittenNotTheNameItWasMadeAt)
{
    // Runs once without and once with a cache, since a different layer has to take over the
    // descriptor in each case.
    for (size_t cacheKB : {size_t{0}, size_t{64}})
    {
        const std::string victim = TempPath("victim");
        const std::string made = TempPath("made");
        const std::string moved = TempPath("moved");
        {
            std::ofstream out(victim);
            out << "keep me";
        }
        // O_EXCL guarantees that the descriptor belongs to a newly made file and not to one
        // already at that name.
        const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // The descriptor follows the file to its new name, while the old name now leads to the
        // victim. Opening by name would therefore empty the victim.
        ASSERT_EQ(::rename(made.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(victim.c_str(), made.c_str()), 0);
        {
            DezChainedFile file(0, nullptr, DezFile::eNone, false);
            // Has to come before Open, which still receives the old name but then writes through
            // this descriptor.
            file.AdoptCreated(fd);
            ASSERT_TRUE(file.Open(made.c_str(), DezFile::eCreateReadWrite, true, cacheKB));
            EXPECT_EQ(file.Write("written", 7), 7u);
            EXPECT_TRUE(file.Close());
        }
        EXPECT_EQ(Slurp(victim), "keep me") << cacheKB;
        EXPECT_EQ(Slurp(moved), "written") << cacheKB;
        std::remove(made.c_str());
        std::remove(moved.c_str());
        std::remove(victim.c_str());
    }
}
