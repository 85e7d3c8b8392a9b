/*
 * Checks file access on a real file system and, for the stream form of a file, on a stream kept in
 * memory. Every test that touches the disk works inside a temporary folder that the fixture
 * creates and removes. Contents are prepared and verified with the standard streams, so an error
 * in the tested reading or writing can't hide itself. The tests cover opening and its refusals,
 * positions and sizes, line and word reading, whole-file operations such as copy and rename, and
 * the listing of folders.
 */
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezfolder.h"
#include "diviva/objects/dezstream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace diviva;
namespace fs = std::filesystem;

namespace
{
// A fresh temporary folder per test, removed with everything in it.
class FileTest : public ::testing::Test
{
protected:
    // mkdtemp replaces the six X in place with characters that make the name unique, so it needs
    // the writable buffer of pattern, which then holds the real path.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "dezfileXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
    }
    // The owner's rights are added first so that the folder can be emptied. With the error_code
    // overloads a failure does not throw out of the teardown.
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(mDir, ec);
    }
    std::string Path(const char* name) const { return mDir + "/" + name; }
    // The stream closes on return, so the bytes are in the file before the test opens it.
    void WriteBytes(const std::string& path, const std::string& bytes) const
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    std::string ReadBytes(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string mDir;
};

// A stream over a byte string, for the stream form of DezFile.
class StringStream : public DezStream
{
public:
    explicit StringStream(std::string bytes = "") : mBytes(std::move(bytes)) {}
    EState GetState() override { return mOpen ? eOpen : eClosed; }
    bool Open(void* data) override
    {
        mOpenData = data;
        mOpen = true;
        return true;
    }
    bool Close() override
    {
        mOpen = false;
        return true;
    }
    bool Flush() override { return true; }
    // Overwrites what lies under the position and extends the string with the rest: at position 17
    // of 17 bytes, writing one byte replaces none and adds one. The position must not lie past the
    // end, since replace throws there.
    int Write(const void* data, int size) override
    {
        mBytes.replace(mPos, std::min<size_t>(size, mBytes.size() - mPos), static_cast<const char*>(data),
                       size);
        mPos += size;
        return size;
    }
    // Gives fewer bytes than asked near the end, and 0 at the end.
    int Read(void* buffer, int size) const override
    {
        size_t n = std::min<size_t>(size, mBytes.size() - mPos);
        memcpy(buffer, mBytes.data() + mPos, n);
        mPos += n;
        return static_cast<int>(n);
    }
    int GetReaderID() const override { return -1; }
    int GetWriterID() const override { return -1; }
    void Seek(const long long& offset, const DezFile::ESeekPos& origin) override
    {
        long long base = origin == DezFile::eBegin ? 0 : origin == DezFile::eCurrent ? mPos : mBytes.size();
        mPos = static_cast<size_t>(base + offset);
    }
    long GetPosition() const override { return static_cast<long>(mPos); }
    void SetPosition(long position) override { mPos = static_cast<size_t>(position); }
    int GetError() const override { return mError; }
    void ClearError() override { mError = 0; }

    std::string mBytes;
    // Mutable because Read is const in the base class but still has to move the position.
    mutable size_t mPos = 0;
    bool mOpen = false;
    void* mOpenData = nullptr;
    int mError = 0;
};
} // namespace

TEST_F(FileTest, OpenRefusesFoldersAndMissingReadOnlyFiles)
{
    DezFile file;
    // The creating modes are included on purpose: a folder must be refused there as well, not just
    // when reading.
    for (int mode = DezFile::eReadOnly; mode <= DezFile::eCreateAppend; ++mode)
    {
        EXPECT_FALSE(file.Open(mDir.c_str(), static_cast<DezFile::EMode>(mode), true)) << mode;
        EXPECT_FALSE(file.IsOpen());
    }
    std::string missing = Path("missing.bin");
    EXPECT_FALSE(file.Open(missing.c_str(), DezFile::eReadOnly, true));
    EXPECT_FALSE(file.Open(missing.c_str(), DezFile::eNone, true));
    EXPECT_FALSE(file.Open(missing.c_str(), static_cast<DezFile::EMode>(6), true));
    // The refused calls above must not have created the file either.
    EXPECT_FALSE(DezFileUtils::Exist(missing.c_str()));
    EXPECT_TRUE(file.Open(missing.c_str(), DezFile::eCreateWriteOnly, true));
    EXPECT_TRUE(DezFileUtils::Exist(missing.c_str()));
    EXPECT_EQ(file.GetFileMode(), DezFile::eCreateWriteOnly);
    EXPECT_STREQ(file.GetFilePathName(), missing.c_str());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetFileMode(), DezFile::eNone);
    EXPECT_STREQ(file.GetFilePathName(), "");
}

TEST_F(FileTest, ClosedFileGivesNeutralResults)
{
    DezFile file;
    // The text serves as a marker: the last check shows that reading from a closed file leaves the
    // buffer untouched.
    char buffer[8] = "x";
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write("ab", 2), 0u);
    EXPECT_EQ(file.ReadString(buffer, sizeof buffer, false), nullptr);
    EXPECT_FALSE(file.WriteFormat("%d", 1));
    EXPECT_FALSE(file.Truncate(0));
    EXPECT_FALSE(file.EndOfFile());
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.GetLastError(), 0);
    file.Seek(3, DezFile::eBegin);
    file.ClearError();
    EXPECT_STREQ(buffer, "x");
}

TEST_F(FileTest, ReadWriteSeekSizeAndTruncate)
{
    std::string path = Path("data.bin");
    DezFile file;
    ASSERT_TRUE(file.Open(path.c_str(), DezFile::eCreateReadWrite, true));
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_TRUE(file.WriteFormat("|%d|%s", 42, "x"));
    // C files opened for both reading and writing need a positioning call between a write and the
    // next read.
    file.Seek(4, DezFile::eBegin);
    // Ten digits plus the five characters of "|42|x".
    EXPECT_EQ(file.GetSize(), 15);
    EXPECT_EQ(file.Tell(), 4); // GetSize keeps the position
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "456");
    file.Seek(-2, DezFile::eEnd);
    // From position 13 of 15, two bytes are left of the ten requested; running short is what sets
    // the end-of-file state.
    EXPECT_EQ(file.Read(buffer, 10), 2u);
    EXPECT_TRUE(file.EndOfFile());
    EXPECT_TRUE(file.Truncate(5));
    EXPECT_EQ(file.GetSize(), 5);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(path), "01234");

    // Append mode adds at the end.
    ASSERT_TRUE(file.Open(path.c_str(), DezFile::eCreateAppend, true));
    EXPECT_EQ(file.Write("ab", 2), 2u);
    file.Close();
    EXPECT_EQ(ReadBytes(path), "01234ab");
}

TEST_F(FileTest, WriteFormatWritesLongTextWhole)
{
    std::string path = Path("long.txt");
    // With the brackets 20002 characters are formatted, far more than a small fixed buffer would
    // hold.
    std::string text(20000, 'q');
    DezFile file;
    ASSERT_TRUE(file.Open(path.c_str(), DezFile::eCreateWriteOnly, false));
    EXPECT_TRUE(file.WriteFormat("<%s>", text.c_str()));
    file.Close();
    EXPECT_EQ(ReadBytes(path), "<" + text + ">");
}

TEST_F(FileTest, LineReadingRecognisesThreeLineEnds)
{
    // The size counts the closing null, so 4 leaves room for three characters. That splits "\r\n"
    // in the third case: "ab\r" fills the buffer and "\n" comes as a line of its own. With enough
    // room the pair stays together, and a lone "\r" ends a line too.
    const struct
    {
        const char* bytes;
        int size;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\ncd", 10, {"ab\r\n", "cd"}},
        {"ab\rcd", 10, {"ab\r", "cd"}},
        {"ab\r\n", 4, {"ab\r", "\n"}},
        {"ab\nc", 10, {"ab\n", "c"}},
        {"abcdef", 4, {"abc", "def"}},
        {"x\r", 10, {"x\r"}},
        {"", 10, {}},
    };
    for (const auto& c : cases)
    {
        std::string path = Path("lines.txt");
        WriteBytes(path, c.bytes);
        DezFile file;
        ASSERT_TRUE(file.Open(path.c_str(), DezFile::eReadOnly, true));
        std::vector<std::string> lines;
        char buffer[16];
        while (file.ReadString(buffer, c.size, false))
            lines.emplace_back(buffer);
        EXPECT_EQ(lines, c.lines) << c.bytes;
        // The call that finds no more data also empties the buffer. In the case without any bytes
        // this is the first write to it.
        EXPECT_STREQ(buffer, "");
    }
    char buffer[4] = "zz";
    // Size 0 leaves no room even for the closing null, so the buffer must stay as it was.
    EXPECT_EQ(DezFileUtils::FGets(buffer, 0, stdin), nullptr);
    EXPECT_STREQ(buffer, "zz");
}

TEST_F(FileTest, WordReadingStaysInsideTheBuffer)
{
    std::string path = Path("words.txt");
    // Spaces, tabs and line ends all separate words, and several in a row count as one gap.
    WriteBytes(path, "  alpha\tbe\n  abcdefghij  z");
    DezFile file;
    ASSERT_TRUE(file.Open(path.c_str(), DezFile::eReadOnly, true));
    // A buffer of 6 bytes followed by guard bytes that must stay untouched.
    char memory[16];
    memset(memory, '#', sizeof memory);
    char* buffer = memory;
    // Five characters and the closing null. The ten letters of the long word therefore come in two
    // reads of five.
    const size_t maxSize = 6;
    ASSERT_NE(file.ReadString(buffer, maxSize, true), nullptr);
    EXPECT_STREQ(buffer, "alpha");
    ASSERT_NE(file.ReadString(buffer, maxSize, true), nullptr);
    EXPECT_STREQ(buffer, "be");
    ASSERT_NE(file.ReadString(buffer, maxSize, true), nullptr);
    EXPECT_STREQ(buffer, "abcde"); // a longer word is cut at maxSize - 1 ...
    ASSERT_NE(file.ReadString(buffer, maxSize, true), nullptr);
    EXPECT_STREQ(buffer, "fghij"); // ... and the rest comes next
    for (size_t i = maxSize; i < sizeof memory; ++i)
        EXPECT_EQ(memory[i], '#') << i;
    ASSERT_NE(file.ReadString(buffer, maxSize, true), nullptr);
    EXPECT_STREQ(buffer, "z");
    EXPECT_EQ(file.ReadString(buffer, maxSize, true), nullptr);
    EXPECT_EQ(file.ReadString(buffer, 1, true), nullptr);
}

TEST_F(FileTest, StreamFormGoesThroughTheStream)
{
    StringStream stream("hello world\nline2");
    DezFile file;
    // A null stream is refused.
    EXPECT_FALSE(file.Open(nullptr, nullptr, "rb"));
    int data = 0;
    ASSERT_TRUE(file.Open(&stream, &data, "rb"));
    EXPECT_TRUE(file.IsStream());
    EXPECT_EQ(stream.mOpenData, &data);
    char buffer[32];
    ASSERT_NE(file.ReadString(buffer, sizeof buffer, true), nullptr);
    EXPECT_STREQ(buffer, "hello");
    ASSERT_NE(file.ReadString(buffer, sizeof buffer, false), nullptr);
    // The word read before took the space after "hello" with it, so this line starts directly at
    // "world".
    EXPECT_STREQ(buffer, "world\n");
    EXPECT_EQ(file.Tell(), 12);
    // 12 bytes up to the line end and 5 for "line2". The position is the same before and after the
    // call.
    EXPECT_EQ(file.GetSize(), 17);
    EXPECT_EQ(file.Tell(), 12);
    file.Seek(0, DezFile::eEnd);
    EXPECT_EQ(file.Write("!", 1), 1u);
    EXPECT_EQ(stream.mBytes, "hello world\nline2!");
    // The position is at the end of the bytes, yet the stream form reports no end of file.
    EXPECT_FALSE(file.EndOfFile());
    // Formatted text needs a C file; a stream file refuses it.
    EXPECT_FALSE(file.WriteFormat("%d", 5));
    EXPECT_FALSE(file.Truncate(2));
    stream.mError = 7;
    EXPECT_EQ(file.GetLastError(), 7);
    file.ClearError();
    EXPECT_EQ(stream.mError, 0);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(stream.mOpen);
}

TEST_F(FileTest, FileUtilsExistDeleteRenameSizeAndDates)
{
    std::string a = Path("a.txt"), b = Path("b.txt");
    WriteBytes(a, "12345");
    EXPECT_TRUE(DezFileUtils::Exist(a.c_str()));
    EXPECT_TRUE(DezFileUtils::Exist(mDir.c_str()));
    EXPECT_FALSE(DezFileUtils::Exist(nullptr));
    EXPECT_EQ(DezFileUtils::Size(a.c_str()), 5);
    // A missing file has size 0, so the result alone doesn't tell it from an empty one.
    EXPECT_EQ(DezFileUtils::Size(b.c_str()), 0);
    EXPECT_TRUE(DezFileUtils::Rename(a.c_str(), b.c_str()));
    EXPECT_FALSE(DezFileUtils::Exist(a.c_str()));
    EXPECT_FALSE(DezFileUtils::IsReadOnly(b.c_str()));
    // Takes away all write permission, which is what IsReadOnly looks for. The owner can still
    // change the date below, and deleting depends on the rights of the folder, not of the file.
    chmod(b.c_str(), 0444);
    EXPECT_TRUE(DezFileUtils::IsReadOnly(b.c_str()));
    EXPECT_FALSE(DezFileUtils::IsReadOnly(a.c_str()));
    EXPECT_TRUE(DezFileUtils::SetLastDate(b.c_str(), 1000000000));
    EXPECT_EQ(DezFileUtils::GetLastDate(b.c_str()), 1000000000);
    EXPECT_EQ(DezFileUtils::GetLastDate(a.c_str()), 0);
    EXPECT_TRUE(DezFileUtils::Delete(b.c_str()));
    EXPECT_FALSE(DezFileUtils::Delete(b.c_str()));
}

TEST_F(FileTest, CopyChunksAndRefusals)
{
    std::string source = Path("src.bin"), copy = Path("copy.bin");
    // Three full mebibytes and 17 bytes more, so a copy in blocks has to handle several full ones
    // and a short last one.
    std::string bytes(3 * 1048576 + 17, '\0');
    // i * 31 alone repeats every 256 bytes. Adding i >> 20 shifts the pattern by one in each
    // mebibyte, so a block that is repeated or swapped would be noticed.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + (i >> 20));
    WriteBytes(source, bytes);
    // The destination comes first, then the source.
    EXPECT_TRUE(DezFileUtils::Copy(copy.c_str(), source.c_str()));
    EXPECT_EQ(ReadBytes(copy), bytes);

    // A missing source creates nothing; a folder as destination is refused.
    std::string other = Path("other.bin");
    EXPECT_FALSE(DezFileUtils::Copy(other.c_str(), Path("none").c_str()));
    EXPECT_FALSE(DezFileUtils::Exist(other.c_str()));
    EXPECT_FALSE(DezFileUtils::Copy(mDir.c_str(), source.c_str()));
    std::string inMissingFolder = Path("no/such/file.bin");
    EXPECT_FALSE(DezFileUtils::Copy(inMissingFolder.c_str(), source.c_str()));

    // Copying a file onto itself keeps its bytes.
    std::string same = mDir + "/./src.bin";
    // The same file under another spelling, so comparing the two paths as text would not reveal
    // it. Opening the destination for writing first would empty the source.
    EXPECT_TRUE(DezFileUtils::Copy(same.c_str(), source.c_str()));
    EXPECT_EQ(ReadBytes(source), bytes);
}

TEST_F(FileTest, FolderListsEntriesWithTypesAndExtensions)
{
    WriteBytes(Path("a.png"), "x");
    WriteBytes(Path("noext"), "x");
    fs::create_directory(Path("sub.d"));
    DezFolder folder;
    EXPECT_FALSE(folder.Open(Path("missing").c_str()));
    EXPECT_FALSE(folder.IsOpen());
    ASSERT_TRUE(folder.Open(mDir.c_str()));
    EXPECT_TRUE(folder.IsOpen());
    // Folder entries come in no fixed order, so they are gathered in a set.
    std::set<std::string> seen;
    // A successful Open already stands on the first entry; calling Next before reading would skip
    // it.
    do
    {
        std::string name = folder.GetEntryName();
        seen.insert(name + ":" + std::to_string(folder.GetEntryType()) + ":" + folder.GetEntryExtension());
    } while (folder.Next());
    // Type 0 is a file and 1 a folder. The two dot entries are listed too and have no extension,
    // while a folder name such as "sub.d" does have one.
    EXPECT_EQ(seen, (std::set<std::string>{".:1:", "..:1:", "a.png:0:png", "noext:0:", "sub.d:1:d"}));
    folder.Close();
    EXPECT_FALSE(folder.IsOpen());

    // A drive letter in front of the path is dropped.
    std::string withDrive = "C:" + mDir;
    EXPECT_TRUE(folder.Open(withDrive.c_str()));
    // Nothing is left after the drive letter, and opening still succeeds, even though the folder
    // is still open from the call before.
    EXPECT_TRUE(folder.Open("C:"));
}
