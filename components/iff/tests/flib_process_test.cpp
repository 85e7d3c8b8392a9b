// FL library behaviour that depends on process-wide state (settings, the
// temporary folder chosen once): each case runs in a process of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "components/iff/flib.h"
#include "components/aw/Base/Utility/tests/processscratchfolder.h"

namespace
{
constexpr uint32_t tag(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// A fresh folder at each call, removed with what it holds when the process ends.
std::string scratch()
{
    return FreshScratchFolder("flibproc");
}

int entries(const std::string& dir)
{
    int n = 0;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Enters the group of kGroup and reads its one chunk.
void expectHello(_FLfile* f)
{
    uint32_t id = 0;
    uint32_t type = 0;
    int32_t size = 0;
    ASSERT_EQ(FLbgnrgroup(f, &id, &type), 0);
    const char* data = static_cast<const char*>(FLgetchunk(f, &id, &size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, 5), "hello");
}

const char kGroup[] = "FOR4\0\0\0\x14TEST" "ABCD\0\0\0\x05hello\0\0\0";
} // namespace

TEST(FLibProcess, TemporaryNamesAndStreamsOpenedForUpdate)
{
    const std::string temp = scratch();
    const std::string fifo = scratch() + "/fifo"; // made before TMPDIR names `temp`
    unsetenv("FLTMPDIR");
    setenv("TMPDIR", temp.c_str(), 1);
    char name[4096];
    ASSERT_NE(FLtmpname(name, sizeof name, "pre"), nullptr);
    EXPECT_EQ(std::string(name).compare(0, temp.size() + 4, temp + "/pre"), 0);

    // A stream opened for update is copied into an unlinked temporary file
    // (created exclusively, mode 0600) that is mapped and then read and written.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary).write(kGroup, sizeof kGroup - 1); });
    _FLfile* f = FLopen(fifo.c_str(), "r+");
    writer.join();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(entries(temp), 0);
    expectHello(f);
    EXPECT_EQ(FLclose(f), 0);
    EXPECT_EQ(entries(temp), 0);
}

TEST(FLibProcess, MappedFilesAndInsertion)
{
    const std::string dir = scratch();
    const std::string path = dir + "/mapped.iff";
    std::ofstream(path, std::ios::binary).write(kGroup, sizeof kGroup - 1);
    FLconfig(2, 1);
    _FLfile* f = FLopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    expectHello(f);
    EXPECT_EQ(FLwrite(f, "x", 1), 0); // a read-only image is never written
    EXPECT_EQ(FLclose(f), 0);

    // Opened for update: mapped over a fixed region; a gap opened inside the group
    // grows the group's size field; the file is cut back to its length on closing.
    f = FLopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    uint32_t id = 0;
    uint32_t type = 0;
    ASSERT_EQ(FLbgnrgroup(f, &id, &type), 0);
    char* gap = static_cast<char*>(FLinsbytes(f, 8));
    ASSERT_NE(gap, nullptr);
    std::memcpy(gap, "PADD\0\0\0\0", 8);
    EXPECT_EQ(FLclose(f), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), sizeof kGroup - 1 + 8);
    EXPECT_EQ(bytes.substr(4, 4), std::string("\0\0\0\x1c", 4));
    EXPECT_EQ(bytes.substr(12, 4), "PADD");
    FLconfig(2, 0);
}

TEST(FLibProcess, BufferedChunksAndWriteAreas)
{
    const std::string path = scratch() + "/areas.iff";
    _FLfile* f = FLopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FLbgnwgroup(f, tag("FOR4"), tag("TEST")), 0);
    char* area = static_cast<char*>(FLbgnwbchunk(f, tag("BUFC"), 8));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(FLbgnwbchunk(f, tag("BUFC"), 8), nullptr);
    EXPECT_EQ(FLerror(), FL_EWBCHUNK);
    std::memcpy(area, "abc", 3);
    EXPECT_EQ(FLendwbchunk(f, 3), 0);
    ASSERT_EQ(FLbgnput(f, tag("RAWW"), 4), 0);
    char* raw = static_cast<char*>(FLbgnwrite(f, 4));
    ASSERT_NE(raw, nullptr);
    std::memcpy(raw, "wxyz", 4);
    EXPECT_EQ(FLendwrite(f, 9 + 4), FL_EBADSIZE);
    EXPECT_EQ(FLendwrite(f, 0), 0);
    EXPECT_EQ(FLendput(f), 0);
    EXPECT_EQ(FLclose(f), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("FOR4\0\0\0\x1cTEST" "BUFC\0\0\0\x03" "abc\0" "RAWW\0\0\0\x04" "wxyz", 36));
}

TEST(FLibProcess, FiltersFeedImagesAndStreams)
{
    const std::string dir = scratch();
    auto contentOf = [](const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto readAll = [](_FLfile* f)
    {
        std::string text;
        char piece[64];
        for (int32_t k; (k = FLread(f, piece, sizeof piece)) > 0;)
            text.append(piece, static_cast<size_t>(k));
        return text;
    };
    // A memory image read through a command: a second child feeds it its content,
    // as data (text that looks like shell syntax starts nothing).
    const std::string marker = dir + "/marker";
    const std::string text = "from the image; $(touch " + marker + ") `touch " + marker + "`";
    const std::string path = dir + "/image.txt";
    std::ofstream(path, std::ios::binary) << text;
    FLconfig(2, 1);
    _FLfile* f = FLopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FLfilter("cat", "r", f), 0);
    EXPECT_EQ(readAll(f), text);
    EXPECT_EQ(FLclose(f), 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);

    // A writable image takes the command's output through a copying child.
    std::ofstream(path, std::ios::binary) << "xxxxxxxx";
    f = FLopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FLfilter("tr a-z A-Z", "w", f), 0);
    EXPECT_EQ(FLwrite(f, "hello", 5), 5);
    EXPECT_EQ(FLclose(f), 0);
    EXPECT_EQ(contentOf(path), "HELLOxxx");
    FLconfig(2, 0);

    // A stream (a pipe) read through a command.
    f = FLpopen("printf abc", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FLfilter("tr a-z A-Z", "r", f), 0);
    EXPECT_EQ(readAll(f), "ABC");
    EXPECT_EQ(FLclose(f), 0);

    // A command that is not found closes the file: the open group is ended.
    const std::string grouped = dir + "/grouped.iff";
    f = FLopen(grouped.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FLbgnwgroup(f, tag("FOR4"), tag("TEST")), 0);
    EXPECT_EQ(FLfilter("no-such-command-anywhere", "r", f), FL_ENOCMD);
    EXPECT_EQ(FLerror(), FL_ENOCMD);
    EXPECT_EQ(contentOf(grouped), std::string("FOR4\0\0\0\x04TEST", 12));
}
