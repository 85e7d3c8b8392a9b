/*
 * These tests cover the toolkit's error list, its table of open files and its typed reads. All
 * three share the global ftkcontext3ds: opening a file fills a slot there, SetContext3ds picks the
 * file that the reads use, and a failure is recorded in the error list. A failed read returns 0,
 * which can also be valid data, so the tests check the last error id as well. Leftover errors or
 * open files would change later results, hence the clearing and resetting between cases.
 */
#include "diviva/fileio/3ds/3dsftk/tests/ftk3dstestfiles.h"

#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezstatus.h"

#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

using namespace diviva;
using namespace ftk3dstest;

namespace
{
using Ftk3dsErrors = Ftk3dsTest;
using Ftk3dsFiles = Ftk3dsTest;
using Ftk3dsReads = Ftk3dsTest;

// Counts newline characters, so a last line without one would not be counted; each dumped error
// ends with a newline.
int countLines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}
} // namespace

// The overflow entry outlives ClearErrList3ds, so this runs in a process of its own.
TEST(Ftk3dsErrorOverflow, TwentiethErrorGoesToOverflowEntryAndStays)
{
    ClearErrList3ds();
    // The first 19 errors fill entries 0 to 18. The twentieth skips entry 19, which keeps id 0,
    // and lands in entry 20.
    for (int i = 0; i < 20; ++i)
        PushErrList3ds(i == 19 ? ERR_INVALID_CHUNK : ERR_READING_FILE);
    const errorentry3ds* list = ReturnErrorList3ds();
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(list[i].id, ERR_READING_FILE);
    EXPECT_EQ(list[19].id, 0);
    EXPECT_EQ(list[20].id, ERR_INVALID_CHUNK);
    EXPECT_EQ(countLines(printed(DumpErrList3ds)), 19);
    // A second overflowing error does not replace the first with its own id; the entry turns into
    // the general N_ERRORS message.
    PushErrList3ds(ERR_NO_MEM);
    EXPECT_EQ(list[20].id, N_ERRORS);
    EXPECT_STREQ(list[20].desc, "3DS-N_ERRORS: More errors were reported then could be recorded.");
    ClearErrList3ds();
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_EQ(list[20].id, N_ERRORS);
    for (int i = 0; i < 19; ++i)
        PushErrList3ds(ERR_READING_FILE);
    // The list is full again after 19 pushes. The overflow entry was still occupied, so this error
    // does not get its own id there, unlike the first overflow above.
    PushErrList3ds(ERR_NO_MEM);
    EXPECT_EQ(list[20].id, N_ERRORS);
}

TEST_F(Ftk3dsErrors, MessagesAndStatusMirror)
{
    // Pushing NO_FTK_ERRORS does not raise the error flag.
    PushErrList3ds(NO_FTK_ERRORS);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_STREQ(LastErrCodeToString3ds(), "3DS-NO_FTK_ERRORS: No errors are pending");
    EXPECT_STREQ(ErrCodeToString3ds(static_cast<errorid3ds>(20)), "Unknown error code was encountered");
    EXPECT_STREQ(ErrCodeToString3ds(static_cast<errorid3ds>(21)), "Unknown error code was encountered");
    EXPECT_STREQ(ErrCodeToString3ds(static_cast<errorid3ds>(23)), "Unknown error code was encountered");

    DezStatus status;
    // While this pointer is set, a pushed error is also written to the status, as a failure code
    // with the same message text.
    ftkcontext3ds._3dsftk_dezstatus = &status;
    PushErrList3ds(ERR_READING_FILE);
    EXPECT_TRUE(ftkcontext3ds.ftkerr3ds);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "3DS-ERR_READING_FILE: Error occurred while reading file");
    PushErrList3ds(ERR_INVALID_DATA);
    EXPECT_EQ(errors(), (std::vector<int>{ERR_READING_FILE, ERR_INVALID_DATA}));
    // The dump runs from the newest error to the oldest, the reverse of the order that errors()
    // gives.
    EXPECT_EQ(printed(DumpErrList3ds),
              std::string(ErrCodeToString3ds(ERR_INVALID_DATA)) + "\n" + ErrCodeToString3ds(ERR_READING_FILE) + "\n");
}

TEST_F(Ftk3dsErrors, StrlenfLimits)
{
    struct Case
    {
        const char* text;
        long limit;
        unsigned long length;
        bool tooLong;
    };
    // The limit is the highest allowed index, so a text may have limit + 1 characters: with limit
    // 2, "abc" passes and "abcd" fails. Limit -1 admits only the empty text. A text that is too
    // long gives 0, the same as an empty one, so only the error tells them apart.
    const Case cases[] = {{"abc", 2, 3, false}, {"abcd", 2, 0, true}, {"", -1, 0, false}, {"a", -1, 0, true},
                          {"", 5, 0, false}};
    for (const Case& c : cases)
    {
        ClearErrList3ds();
        EXPECT_EQ(strlenf3ds(c.text, c.limit), c.length) << c.text;
        EXPECT_EQ(ftkcontext3ds.ftklasterrid == ERR_STRING_TOO_LONG, c.tooLong) << c.text;
    }
    ClearErrList3ds();
    EXPECT_EQ(strlenf3ds(nullptr, 3), 0u);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_ARG);
}

TEST_F(Ftk3dsFiles, ModeStrings)
{
    const std::string path = writeFile("modes.3ds", chunk(M3DMAGIC));
    struct Case
    {
        const char* mode;
        uint32_t expected; // 0: refused
    };
    // The order of the letters does not matter. An unusable mode is refused with ERR_INIT_FAILED
    // even though the file exists.
    const Case cases[] = {{"rb", 1}, {"br", 1}, {"x", 0}, {"", 0}};
    for (const Case& c : cases)
    {
        // All cases open the same path, and a name that is already open would return its existing
        // entry, so each case starts from a reset.
        reset();
        file3ds* file = OpenFile3ds(path.c_str(), c.mode);
        if (c.expected == 0)
        {
            EXPECT_EQ(file, nullptr) << c.mode;
            EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INIT_FAILED) << c.mode;
        }
        else
        {
            ASSERT_NE(file, nullptr) << c.mode;
            EXPECT_EQ(file->mode, c.expected);
            EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
        }
    }
}

TEST_F(Ftk3dsFiles, SameNameTwiceIsOneEntryAndSlotsAreReused)
{
    const std::string a = writeFile("a.3ds", chunk(M3DMAGIC));
    const std::string b = writeFile("b.3ds", chunk(M3DMAGIC));
    file3ds* first = OpenFile3ds(a.c_str(), "rb");
    file3ds* again = OpenFile3ds(a.c_str(), "rb");
    EXPECT_EQ(first, again);
    int used = 0;
    // NextFileContext bounds the slots in use but may include empty ones, so only non-null slots
    // are counted.
    for (unsigned i = 0; i < ftkcontext3ds.NextFileContext; ++i)
        used += GetContextByIndex3ds(static_cast<unsigned char>(i)) != nullptr;
    EXPECT_EQ(used, 1);
    file3ds* other = OpenFile3ds(b.c_str(), "rb");
    EXPECT_EQ(other->index, 1);
    EXPECT_EQ(GetContextByName3ds(b.c_str()), other);
    // Both opens returned the same entry, so this one close ends it for again as well, and neither
    // pointer may be used afterwards.
    CloseFile3ds(first);
    EXPECT_EQ(GetContextByIndex3ds(0), nullptr);
    file3ds* third = OpenFile3ds(a.c_str(), "rb");
    // The freed slot 0 is taken before a new one is added, so the bound stays at 2.
    EXPECT_EQ(third->index, 0);
    EXPECT_EQ(ftkcontext3ds.NextFileContext, 2);
    EXPECT_FALSE(IsValidFileIndex3ds(255));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsFiles, MissingFileGivesOpeningError)
{
    EXPECT_EQ(OpenFile3ds((folder() + "/missing.3ds").c_str(), "rb"), nullptr);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_OPENING_FILE);
}

TEST_F(Ftk3dsFiles, MemoryFilesReadTheirBlockAndRefuseNullBytes)
{
    // A null block of some size is refused; an empty block opens and reads nothing.
    EXPECT_EQ(OpenMemoryFile3ds(nullptr, 4, "null.3ds"), nullptr);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_ARG);
    ClearErrList3ds();
    file3ds* empty = OpenMemoryFile3ds(nullptr, 0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mode, 1u);
    SetContext3ds(empty);
    EXPECT_EQ(FileBytesLeft3ds(), 0u);
    // The first two bytes are read low byte first as 0x1234. One byte is then left, too few for
    // another word, so the next read gives 0 and an error.
    const unsigned char bytes[] = {0x34, 0x12, 7};
    file3ds* file = OpenMemoryFile3ds(bytes, sizeof bytes, "block.3ds");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetContextByName3ds("block.3ds"), file);
    SetContext3ds(file);
    EXPECT_EQ(FileBytesLeft3ds(), 3u);
    EXPECT_EQ(ReadUShort3ds(), 0x1234);
    EXPECT_EQ(ReadUShort3ds(), 0);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_READING_FILE);
}

TEST_F(Ftk3dsFiles, ReopenForWritingMovesTheReadFileAsideBesideIt)
{
    // The temporary name is made in the file's own folder, never in the working folder.
    const std::string sub = folder() + "/aside";
    mkdir(sub.c_str(), 0700);
    const std::string path = sub + "/scene.3ds";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fputs("ABCDEFGH", out);
    std::fclose(out);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Returns the number of directory entries, including "." and "..", not their names.
    const auto listing = [](const std::string& dir) {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
        return names.size();
    };
    const size_t inCwd = listing(cwd);

    file3ds* reading = OpenFile3ds(path.c_str(), "rb");
    ASSERT_NE(reading, nullptr);
    SetContext3ds(reading);
    // Reads "AB" and so moves the position to 2. If the position survives the move, the next word
    // read is "CD".
    ReadUShort3ds();
    file3ds* writing = OpenFile3ds(path.c_str(), "wb");
    ASSERT_NE(writing, nullptr);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_TRUE(reading->isTemp);
    // The name is copied because it is still needed after CloseFile3ds has ended the entry.
    const std::string tempName = reading->name;
    EXPECT_EQ(tempName.rfind(sub + "/t", 0), 0u) << tempName;
    // The moved file keeps its bytes and its position.
    EXPECT_EQ(ReadUShort3ds(), 'C' | ('D' << 8));
    EXPECT_EQ(listing(cwd), inCwd);
    // Closing a file that was moved aside also deletes it from disk.
    CloseFile3ds(reading);
    EXPECT_NE(access(tempName.c_str(), F_OK), 0);
    CloseFile3ds(writing);
    EXPECT_EQ(listing(sub), 3u); // ".", ".." and scene.3ds
}

TEST_F(Ftk3dsReads, ShortReadsAndKeyHeaders)
{
    Bytes bytes;
    // The first read takes two of the five bytes. The three left are too few for a four-byte
    // value, so that read gives 0 and an error.
    bytes.u16(0x1234).u8(1).u8(2).u8(3);
    ASSERT_NE(open("short.bin", bytes), nullptr);
    EXPECT_EQ(ReadUShort3ds(), 0x1234);
    EXPECT_EQ(ReadULong3ds(), 0u);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_READING_FILE);

    reset();
    Bytes keys;
    // A key header is 6 bytes plus one float for each set flag. Flags 0 end the first at 6; flags
    // 31 add five floats, 20 bytes, and end the second at 32. The extra byte after it must stay
    // unread.
    keys.u32(7).u16(0);
    keys.u32(9).u16(31).f32(1).f32(2).f32(3).f32(4).f32(5);
    keys.u8(0xAA);
    ASSERT_NE(open("keys.bin", keys), nullptr);
    keyheader3ds key;
    ReadKeyHeader3ds(&key);
    EXPECT_EQ(key.time, 7u);
    EXPECT_EQ(GetFilePosition3ds(), 6u);
    ReadKeyHeader3ds(&key);
    EXPECT_EQ(GetFilePosition3ds(), 32u);
    EXPECT_EQ(key.time, 9u);
    EXPECT_EQ(key.easeFrom, 5.0f);
    EXPECT_EQ(key.bias, 3.0f);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsReads, StringsWithinTheirLimit)
{
    Bytes bytes;
    // str writes its own terminator but raw does not, so the zero is added by hand after the 64
    // characters.
    bytes.str(std::string(63, 'a')).raw(std::string(64, 'b')).u8(0);
    ASSERT_NE(open("strings.bin", bytes), nullptr);
    char* out = nullptr;
    // The limit counts characters without the terminator: 63 fit, 64 fail and leave out null.
    ReadAndAllocString3ds(&out, 63);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), std::string(63, 'a'));
    sm_free(out);
    // Without this the null check below would see the pointer that was just freed.
    out = nullptr;
    ReadAndAllocString3ds(&out, 63);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_READING_FILE);
}
