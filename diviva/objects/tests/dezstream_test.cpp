/*
 * Checks text reading from streams, the life of temporary files, and the moving of object contents
 * out to disk and back. ReadString runs over an in-memory stream, while the disk tests use a
 * fixture that gives each one an empty folder through TMPDIR, so leftover files can be counted.
 * The offload tests give the store a callback and a context, and the read callback must take bytes
 * back in the order the write callback put them. Records and marker bytes in the file then show
 * which block is current.
 */
#include "diviva/objects/dezperipheral.h"
#include "diviva/objects/dezstream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace diviva;
namespace fs = std::filesystem;

namespace
{
// Read-only stream over a byte string; only Read matters to ReadString.
class ByteStream : public DezStream
{
public:
    explicit ByteStream(std::string bytes) : mBytes(std::move(bytes)) {}
    EState GetState() override { return eOpen; }
    bool Open(void*) override { return true; }
    bool Close() override { return true; }
    bool Flush() override { return true; }
    int Write(const void*, int) override { return 0; }
    int Read(void* buffer, int size) const override
    {
        // Short reads are cut to what is left, and 0 marks the end of the data. The subtraction is
        // unsigned, so mPos must not pass the size of mBytes.
        size_t n = std::min<size_t>(size, mBytes.size() - mPos);
        memcpy(buffer, mBytes.data() + mPos, n);
        mPos += n;
        return static_cast<int>(n);
    }
    int GetReaderID() const override { return -1; }
    int GetWriterID() const override { return -1; }
    void Seek(const long long&, const DezFile::ESeekPos&) override {}
    long GetPosition() const override { return static_cast<long>(mPos); }
    void SetPosition(long position) override { mPos = static_cast<size_t>(position); }
    int GetError() const override { return 0; }
    void ClearError() override {}

    std::string mBytes;
    // Mutable because Read is const in the stream interface but still has to advance.
    mutable size_t mPos = 0;
};

// Points TMPDIR at a fresh folder that is removed afterwards.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The system folder must be looked up before TMPDIR is changed, since the lookup itself
        // honours TMPDIR. mkdtemp then replaces the six X characters in place, so pattern ends up
        // holding the real folder name.
        std::string pattern = (fs::temp_directory_path() / "dezstreamXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        setenv("TMPDIR", mDir.c_str(), 1);
    }
    void TearDown() override
    {
        // Left set, TMPDIR would name a deleted folder and the lookup in the next SetUp would
        // fail.
        unsetenv("TMPDIR");
        // With an error code, remove_all reports trouble without throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
    size_t FileCount() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()));
    }
    std::string mDir;
};

int WriteText(DezStream& stream, const char* text)
{
    return stream.Write(text, static_cast<int>(strlen(text)));
}
} // namespace

TEST(Stream, ReadStringWordAndLineModes)
{
    char buffer[16];
    ByteStream words("ab cd");
    // The separator is consumed but not stored: two letters and a space move the position to 3.
    ASSERT_NE(words.ReadString(buffer, sizeof buffer, true), nullptr);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(words.mPos, 3u); // after the space
    ASSERT_NE(words.ReadString(buffer, sizeof buffer, true), nullptr);
    EXPECT_STREQ(buffer, "cd");
    EXPECT_EQ(words.ReadString(buffer, sizeof buffer, true), nullptr);

    // Line mode keeps the line end in the result, and a lone carriage return ends a line just as a
    // newline does.
    ByteStream lines("ab\ncd\rx");
    ASSERT_NE(lines.ReadString(buffer, sizeof buffer, false), nullptr);
    EXPECT_STREQ(buffer, "ab\n");
    ASSERT_NE(lines.ReadString(buffer, sizeof buffer, false), nullptr);
    EXPECT_STREQ(buffer, "cd\r");
    ASSERT_NE(lines.ReadString(buffer, sizeof buffer, false), nullptr);
    EXPECT_STREQ(buffer, "x");

    // At most maxSize - 1 bytes, always terminated, nothing past maxSize.
    char memory[8];
    // The filler exposes stray writes: with a size of 4, "abc" and its terminator fill indexes 0
    // to 3, so index 4 must still hold '#'.
    memset(memory, '#', sizeof memory);
    ByteStream longWord("abcdefgh");
    ASSERT_NE(longWord.ReadString(memory, 4, true), nullptr);
    EXPECT_STREQ(memory, "abc");
    EXPECT_EQ(memory[4], '#');
    EXPECT_EQ(longWord.ReadString(memory, 0, true), nullptr);
    EXPECT_EQ(longWord.ReadString(nullptr, 4, true), nullptr);

    // A white space first gives an empty word, not a failure.
    ByteStream tab("\tz");
    ASSERT_NE(tab.ReadString(buffer, sizeof buffer, true), nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST_F(TempFolderTest, TempFileStreamLifecycle)
{
    DezTempFileStream stream;
    EXPECT_EQ(stream.GetState(), DezStream::eClosed);
    EXPECT_EQ(stream.Write("x", 1), 0);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 1), 0);

    ASSERT_TRUE(stream.Open(nullptr));
    EXPECT_EQ(stream.GetState(), DezStream::eOpen);
    std::string path = stream.GetFilePath();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(mDir));
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 4), "tolp");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u); // private to its owner

    EXPECT_EQ(WriteText(stream, "hello"), 5);
    EXPECT_EQ(stream.GetPosition(), 5);
    // Reading 3 bytes from position 1 of "hello" gives "ell"; the zeroed buffer supplies the
    // terminator, as Read adds none.
    stream.SetPosition(1);
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "ell");
    // Two back from the end of 5 bytes is position 3. The seek with an unknown origin below must
    // leave it there.
    long long offset = -2;
    DezFile::ESeekPos end = DezFile::eEnd;
    stream.Seek(offset, end);
    EXPECT_EQ(stream.GetPosition(), 3);
    DezFile::ESeekPos bad = static_cast<DezFile::ESeekPos>(7);
    stream.Seek(offset, bad);
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_EQ(stream.GetReaderID(), -1);
    EXPECT_EQ(stream.GetWriterID(), -1);
    EXPECT_EQ(stream.GetError(), 0);

    EXPECT_TRUE(stream.Open(nullptr)); // already open: same file
    EXPECT_EQ(stream.GetFilePath(), path);
    // Close keeps the file on disk; it is Flush that deletes it and moves the state from eClosed
    // to eEmpty.
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(stream.GetState(), DezStream::eClosed);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(stream.GetState(), DezStream::eEmpty);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(TempFolderTest, TempFilesAreFreshEachTime)
{
    // Every open creates a new file exclusively; two streams never share one.
    DezTempFileStream a, b;
    ASSERT_TRUE(a.Open(nullptr));
    ASSERT_TRUE(b.Open(nullptr));
    // Wrapped in std::string so that the path texts are compared and not the pointers.
    EXPECT_NE(std::string(a.GetFilePath()), std::string(b.GetFilePath()));
    a.Flush();
    b.Flush();

    // Without a usable temporary folder nothing is created.
    setenv("TMPDIR", (mDir + "/missing").c_str(), 1);
    DezTempFileStream c;
    EXPECT_FALSE(c.Open(nullptr));
    EXPECT_EQ(c.GetState(), DezStream::eClosed);
    setenv("TMPDIR", std::string(300, 'x').c_str(), 1);
    EXPECT_FALSE(c.Open(nullptr));
}

TEST(Peripheral, NullPeripheralKeepsNothing)
{
    NullPeripheral null;
    DezPeripheral& p = null;
    // Only an address to pass around: there is no DezObject behind it, so the calls below must not
    // look inside.
    DezObject* object = reinterpret_cast<DezObject*>(&null);
    EXPECT_TRUE(p.UnloadContentOf(object));
    EXPECT_FALSE(p.LoadContentOf(object));
    EXPECT_TRUE(p.CanUnloadContentOf(object));
    EXPECT_FALSE(p.CanUnloadContentOf(nullptr));
    EXPECT_FALSE(p.CanLoadContentOf(object));
    p.Reset();
    p.InitializeConnectionsOf(object);
    p.UninitializeConnectionsOf(object);
}

namespace
{
// A content: bytes written on unload and read back on load.
struct Content
{
    std::string bytes;
    std::string loaded;
    bool failWrite = false;
};

bool WriteContent(void* context, DezStream& stream)
{
    auto* c = static_cast<Content*>(context);
    int n = static_cast<int>(c->bytes.size());
    if (c->failWrite)
        return false;
    // The layout is a 4-byte length followed by the bytes, so "first" takes 9 bytes. ReadContent
    // relies on the same order.
    return stream.Write(&n, 4) == 4 && stream.Write(c->bytes.data(), n) == n;
}

bool ReadContent(void* context, DezStream& stream)
{
    auto* c = static_cast<Content*>(context);
    int n = 0;
    // The length is checked before it sizes the string, so a damaged block cannot ask for a
    // negative size or more than 1 MiB.
    if (stream.Read(&n, 4) != 4 || n < 0 || n > 1 << 20)
        return false;
    c->loaded.assign(static_cast<size_t>(n), '\0');
    return stream.Read(c->loaded.data(), n) == n;
}

unsigned char MarkerAt(const std::string& path, long long offset)
{
    // Opens the file separately from the store, so it sees only bytes that have really reached the
    // file.
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    return static_cast<unsigned char>(in.get());
}

DezObject* Key(Content& c)
{
    // The address of the content serves as its identity in the store, so a Content must stay in
    // place between Unload and Load.
    return reinterpret_cast<DezObject*>(&c);
}
} // namespace

TEST_F(TempFolderTest, OffloadStoreSupersedesOldBlocks)
{
    DezOffloadStore store;
    Content a{"first", "", false}, b{"other", "", false};
    EXPECT_FALSE(store.Load(Key(a), &ReadContent, &a)); // never unloaded

    ASSERT_TRUE(store.Unload(Key(a), &WriteContent, &a));
    ASSERT_TRUE(store.Unload(Key(b), &WriteContent, &b));
    const DezOffloadRecord* record = store.GetRecord(Key(a));
    ASSERT_NE(record, nullptr);
    // Copied out because the next Unload of the same key updates this very record.
    long long firstOffset = record->mOffset;
    EXPECT_EQ(firstOffset, 0);

    a.bytes = "second";
    ASSERT_TRUE(store.Unload(Key(a), &WriteContent, &a));
    EXPECT_EQ(store.GetRecordCount(), 2);
    EXPECT_EQ(store.GetRecord(Key(a)), record); // one record, moved on
    EXPECT_GT(record->mOffset, firstOffset);
    std::string path = store.GetStream().GetFilePath();
    // The replaced block stays in the file with its first byte turned to 0xFE, while the current
    // block starts with 0xFF.
    EXPECT_EQ(MarkerAt(path, firstOffset), 0xFE);
    EXPECT_EQ(MarkerAt(path, record->mOffset), 0xFF);

    ASSERT_TRUE(store.Load(Key(a), &ReadContent, &a));
    EXPECT_EQ(a.loaded, "second");
    ASSERT_TRUE(store.Load(Key(b), &ReadContent, &b));
    EXPECT_EQ(b.loaded, "other");

    // A failed write leaves no new record and no readable block.
    Content c{"never", "", true};
    EXPECT_FALSE(store.Unload(Key(c), &WriteContent, &c));
    EXPECT_EQ(store.GetRecord(Key(c)), nullptr);
    // A failed repeat also gives up the earlier good block: "second" was loadable before this call
    // and is not afterwards.
    a.failWrite = true;
    EXPECT_FALSE(store.Unload(Key(a), &WriteContent, &a));
    EXPECT_FALSE(store.Load(Key(a), &ReadContent, &a));

    // Reset drops the records, deletes the old file and starts another, hence one file in the
    // folder.
    store.Reset();
    EXPECT_EQ(store.GetRecordCount(), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(FileCount(), 1u); // the fresh file
    EXPECT_FALSE(store.Load(Key(b), &ReadContent, &b));
}

TEST_F(TempFolderTest, OffloadStoreRemovesItsFile)
{
    std::string path;
    {
        // The inner scope ends the store's life before the checks, so its destructor has to delete
        // the file.
        DezOffloadStore store;
        Content a{"x", "", false};
        ASSERT_TRUE(store.Unload(Key(a), &WriteContent, &a));
        path = store.GetStream().GetFilePath();
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(FileCount(), 0u);
}
