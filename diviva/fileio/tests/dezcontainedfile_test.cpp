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

// A file named by others is opened once and the descriptor is what is checked and
// read: a pipe or a pseudo-file is refused without blocking, a link only where links
// are followed.
TEST(DezContainedFile, OpensOnceAndChecksTheDescriptor)
{
    Scratch scratch;
    std::ofstream(scratch.path / "plain.png") << "PNG";
    ASSERT_EQ(::mkfifo((scratch.path / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink(scratch.path / "plain.png", scratch.path / "link.png");
    fs::create_symlink(scratch.path / "pipe.png", scratch.path / "pipelink.png");
    fs::create_symlink("/proc/self/environ", scratch.path / "environ.png");
    struct Case
    {
        const char* name;
        bool followLinks;
        bool ok;
    } cases[] = {
        {"plain.png", true, true},         {"plain.png", false, true},    {"link.png", true, true},
        {"link.png", false, false},        {"pipe.png", true, false},     {"pipelink.png", true, false},
        {"environ.png", true, false},      {"environ.png", false, false}, {"missing.png", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.followLinks ? " following links" : ""));
        struct stat info;
        const int fd = DezOpenPublishableFile((scratch.path / c.name).c_str(), nullptr, &info, c.followLinks);
        EXPECT_EQ(fd >= 0, c.ok);
        if (fd < 0)
            continue;
        char bytes[8] = {};
        EXPECT_EQ(::read(fd, bytes, sizeof bytes), 3);
        EXPECT_EQ(std::string(bytes), "PNG");
        EXPECT_EQ(info.st_size, 3);
        ::close(fd);
    }
    // A file of /proc that reports a size is refused by its file system.
    EXPECT_LT(DezOpenPublishableFile("/proc/self/status", nullptr), 0);
}

// A run removes only what it made itself: a file while it is the one made, a folder
// once empty; a file it replaced and another run's files stay.
TEST(DezContainedFile, RemovesOnlyWhatThisRunMade)
{
    struct Case
    {
        const char* what;
        bool otherFile;     // another run adds a file to the folder made
        bool replacedLater; // another run replaces the file made
    } cases[] = {
        {"alone", false, false},
        {"another run's file beside", true, false},
        {"file replaced by another run", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const fs::path media = scratch.path / "e.dzm";
        const size_t before = DezEntriesMadeCount();
        ASSERT_TRUE(DezCreateFolderNoFollow(media.c_str()));
        std::ofstream(media / "kept.png") << "OLD"; // there before this run's file
        for (const char* relative : {"sub/a.png", "kept.png"})
        {
            DezContainedFile file;
            ASSERT_TRUE(file.Open(media.c_str(), relative));
            EXPECT_TRUE(file.Write("new", 3));
            EXPECT_TRUE(file.Commit());
        }
        if (c.otherFile)
            std::ofstream(media / "sub/b.png") << "OTHER";
        if (c.replacedLater)
        {
            std::ofstream(media / "sub/a.tmp") << "OTHER";
            fs::rename(media / "sub/a.tmp", media / "sub/a.png");
        }
        DezRemoveEntriesMadeSince(before);
        EXPECT_EQ(Contents(media / "kept.png"), "new"); // replaced, so not this run's to remove
        EXPECT_EQ(fs::exists(media / "sub/a.png"), c.replacedLater);
        EXPECT_EQ(fs::exists(media / "sub"), c.otherFile || c.replacedLater);
        EXPECT_TRUE(fs::exists(media)); // holds a file this run did not make
    }
    // Nothing else there: the folder this run made goes too.
    Scratch scratch;
    const size_t before = DezEntriesMadeCount();
    DezContainedFile file;
    ASSERT_TRUE(DezCreateFolderNoFollow((scratch.path / "e.dzm").c_str()));
    ASSERT_TRUE(file.Open((scratch.path / "e.dzm").c_str(), "deep/er/a.png"));
    EXPECT_TRUE(file.Commit());
    DezRemoveEntriesMadeSince(before);
    EXPECT_TRUE(fs::is_empty(scratch.path));
}

// Folders below a media folder are made relative to it: a link in the way is refused
// and nothing is made where it points.
TEST(DezContainedFile, FoldersBelowNeverFollowALink)
{
    struct Case
    {
        const char* link; // below "media", pointing to "elsewhere"
        bool ok;
    } cases[] = {{"", true}, {"templates", false}, {"templates/lib", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        Scratch scratch;
        fs::create_directories(scratch.path / "media");
        fs::create_directories(scratch.path / "elsewhere");
        if (std::string(c.link) == "templates/lib")
            fs::create_directories(scratch.path / "media/templates");
        if (*c.link)
            fs::create_directory_symlink(scratch.path / "elsewhere", scratch.path / "media" / c.link);
        EXPECT_EQ(DezCreateFoldersBelow((scratch.path / "media").c_str(), "templates/lib/parts"), c.ok);
        EXPECT_EQ(fs::is_directory(fs::symlink_status(scratch.path / "media/templates/lib/parts")), c.ok);
        EXPECT_TRUE(fs::is_empty(scratch.path / "elsewhere"));
    }
}
