// Files created inside a folder without following links, and the files an export
// may publish.
#include "diviva/fileio/dezcontainedfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace diviva;
namespace fs = std::filesystem;

namespace
{

struct Scratch
{
    fs::path path;
    Scratch()
    {
        std::string patternText = ::testing::TempDir() + "dezcontainedXXXXXX";
        char* pattern = patternText.data();
        path = ::mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(path); }
};

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Names are made below the folder, folders with them; a link at any level, "." and
// ".." are refused and nothing is left of a file that was not committed.
TEST(DezContainedFile, CreatesOnlyInsideTheFolder)
{
    struct Case
    {
        const char* relative;
        bool ok;
        const char* lands; // where the bytes land, below "media"
    } cases[] = {
        {"a.bin", true, "a.bin"},
        {"sub/deeper/b.bin", true, "sub/deeper/b.bin"},
        {"old.bin", true, "old.bin"},          // a file there is replaced, not written into
        {"link.bin", false, ""},               // a link to a file outside
        {"linked/c.bin", false, ""},           // a link to a folder outside
        {"../escape.bin", false, ""},
        {"sub/./d.bin", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.relative);
        Scratch scratch;
        const fs::path media = scratch.path / "media";
        fs::create_directories(media);
        fs::create_directories(scratch.path / "victim");
        std::ofstream(scratch.path / "victim/v.bin") << "VICTIM";
        fs::create_hard_link(scratch.path / "victim/v.bin", media / "old.bin");
        fs::create_symlink(scratch.path / "victim/v.bin", media / "link.bin");
        fs::create_directory_symlink(scratch.path / "victim", media / "linked");

        DezContainedFile file;
        ASSERT_EQ(file.Open(media.c_str(), c.relative), c.ok);
        if (c.ok)
        {
            EXPECT_TRUE(file.Write("new", 3));
            EXPECT_TRUE(file.Commit());
            EXPECT_EQ(Contents(media / c.lands), "new");
        }
        EXPECT_EQ(Contents(scratch.path / "victim/v.bin"), "VICTIM");
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path / "victim"), fs::directory_iterator()), 1);
        EXPECT_FALSE(fs::exists(scratch.path / "escape.bin"));
    }

    // The folder itself may not be a link; an abandoned file leaves nothing.
    Scratch scratch;
    fs::create_directories(scratch.path / "real");
    fs::create_directory_symlink(scratch.path / "real", scratch.path / "media");
    DezContainedFile file;
    EXPECT_FALSE(file.Open((scratch.path / "media").c_str(), "a.bin"));
    ASSERT_TRUE(file.Open((scratch.path / "real").c_str(), "a.bin"));
    EXPECT_TRUE(file.Write("x", 1));
    file.Abandon();
    EXPECT_TRUE(fs::is_empty(scratch.path / "real"));
}

// Only regular files that are no pseudo-files may be copied into an output; a pipe
// is refused without being opened (which would block).
TEST(DezContainedFile, PublishableFiles)
{
    Scratch scratch;
    std::ofstream(scratch.path / "plain.png") << "PNG";
    std::ofstream(scratch.path / "empty.png");
    ASSERT_EQ(::mkfifo((scratch.path / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/proc/self/environ", scratch.path / "environ.png");
    struct Case
    {
        std::string path;
        bool ok;
    } cases[] = {
        {(scratch.path / "plain.png").string(), true},
        {(scratch.path / "empty.png").string(), true},
        {(scratch.path / "pipe").string(), false},
        {(scratch.path / "environ.png").string(), false},
        {"/proc/self/environ", false},
        {"/dev/null", false},
        {scratch.path.string(), false},
        {(scratch.path / "missing.png").string(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DezIsPublishableFile(c.path.c_str(), nullptr), c.ok) << c.path;
}
