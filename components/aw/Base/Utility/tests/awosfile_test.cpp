// Files, transports and file operations on a scratch folder: codes and messages
// of the tables, recursive deletion beside symbolic links, temporary names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "components/aw/Base/Utility/awosfile.h"
#include "components/aw/Base/Utility/awostmpfilename.h"
#include "components/aw/Base/Utility/tests/processscratchfolder.h"

using awOS::File;
using awOS::FileStatus;
using awOS::Filename;
using awString::IString;

namespace
{
// A fresh folder at each call, removed with what it holds when the process ends.
std::string scratch()
{
    return FreshScratchFolder("awosfile");
}

IString wide(const std::string& s)
{
    return IString(s.c_str(), awString::kUTF8, nullptr);
}

void put(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next line runs.
    std::ofstream(path, std::ios::binary) << bytes;
}
} // namespace

TEST(AwFile, OpenReadListAndQuery)
{
    const std::string dir = scratch();
    const std::string plain = dir + "/four";
    put(plain, "abcd");

    std::vector<IString> names;
    // A missing path and a plain file give the same code, so 10 alone does not tell them apart.
    EXPECT_EQ(File(wide(dir + "/missing")).readDir(names, false).fCode, 10);
    EXPECT_EQ(File(wide(plain)).readDir(names, false).fCode, 10);
    // The folder is given with a trailing slash, yet the full names listed must hold only one
    // slash before "four".
    File folder(wide(dir + "/"));
    ASSERT_EQ(folder.readDir(names, true).fCode, 0);
    bool sawPlain = false;
    // Searches the whole list, as the order of folder entries is not fixed.
    for (const IString& n : names)
        sawPlain = sawPlain || n.wstr() == wide(plain).wstr();
    EXPECT_TRUE(sawPlain);

    File missing(wide(dir + "/nothing"));
    const awUtil::Error e = missing.open(4);
    EXPECT_EQ(e.fCode, 18);
    EXPECT_STREQ(e.message(), "File does not exist");

    File f(wide(plain));
    ASSERT_EQ(f.open(4).fCode, 0);
    // Opening an open file gives 9, and closing a closed one further down gives 8; neither passes
    // silently.
    EXPECT_EQ(f.open(4).fCode, 9);
    char buffer[10];
    size_t done = 0;
    // Ten bytes are asked of a four-byte file. The short read is reported as code 3, but the four
    // bytes are delivered and counted, so callers must look at the count as well as the code.
    EXPECT_EQ(f.read(buffer, 10, &done).fCode, 3);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(f.close().fCode, 0);
    EXPECT_EQ(f.close().fCode, 8);

    FileStatus status;
    // Querying a missing path succeeds; the absence shows only in the exists field.
    EXPECT_EQ(File::query(wide(dir + "/nothing"), status).fCode, 0);
    EXPECT_FALSE(status.exists);
    EXPECT_FALSE(awOS::doesFileExist(Filename(wide(dir + "/nothing"))));
    EXPECT_EQ(File::query(wide(plain), status).fCode, 0);
    EXPECT_TRUE(status.exists && status.isFile && status.size == 4);
    EXPECT_EQ(File(wide(plain)).query(status, true).fCode, -1); // owner and group are not known here
    EXPECT_STREQ(status.owner.asChar(), "Unknown");

    EXPECT_EQ(File(IString(L"file:///x/y")).getFullName().wstr(), L"/x/y");
    // A file: name without a leading slash is given one, so the result is an absolute path.
    EXPECT_EQ(File(IString(L"file:a/b")).getFullName().wstr(), L"/a/b");

    char header[4];
    // Asking for zero bytes returns 0 and a null buffer -1; otherwise the result is the number of
    // bytes read.
    EXPECT_EQ(awOS_ReadHeaderFromFile(plain.c_str(), header, 0), 0);
    EXPECT_EQ(awOS_ReadHeaderFromFile(plain.c_str(), nullptr, 4), -1);
    EXPECT_EQ(awOS_ReadHeaderFromFile(plain.c_str(), header, 4), 4);
}

TEST(AwFile, FoldersAndDeletion)
{
    const std::string dir = scratch();
    File made(wide(dir + "/a/b/c"));
    ASSERT_EQ(made.makeDirectoryAll().fCode, 0);
    struct stat st;
    EXPECT_EQ(stat((dir + "/a/b/c").c_str(), &st), 0);
    // makeDirectory reports an existing folder as code 2, while makeDirectoryAll accepts it as
    // done.
    EXPECT_EQ(File(wide(dir + "/a")).makeDirectory().fCode, 2);
    EXPECT_EQ(File(wide(dir + "/a")).makeDirectoryAll().fCode, 0);

    // A link inside the tree to a folder outside it: deleting the tree removes the
    // link, never what it points to.
    const std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    put(outside + "/keep", "k");
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/a/b/link").c_str()), 0);
    put(dir + "/a/b/c/file", "x");
    EXPECT_EQ(File(wide(dir + "/a")).deleteSelf(0).fCode, 0);
    EXPECT_NE(stat((dir + "/a").c_str(), &st), 0);
    EXPECT_EQ(stat((outside + "/keep").c_str(), &st), 0);

    // A link given itself is removed as a link.
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/top").c_str()), 0);
    EXPECT_EQ(File(wide(dir + "/top")).deleteSelf(0).fCode, 0);
    // lstat looks at the link itself. stat would follow it, and would fail in the same way for a
    // link left dangling.
    EXPECT_NE(lstat((dir + "/top").c_str(), &st), 0);
    EXPECT_EQ(stat((outside + "/keep").c_str(), &st), 0);

    EXPECT_EQ(File(wide(outside)).deleteSelf(64).fCode, 13);
}

TEST(AwFile, FileOperations)
{
    const std::string dir = scratch();
    const std::string a = dir + "/a.txt";
    put(a, "content");
    // A hard link is the same file under another path, so comparing path texts would miss it.
    // Opening it for writing would empty the source, so the copy must be refused with code 5 even
    // when overwriting is allowed.
    ASSERT_EQ(link(a.c_str(), (dir + "/hard").c_str()), 0);
    EXPECT_EQ(awOS::fileCopy(a.c_str(), a.c_str(), true).fCode, 5);
    EXPECT_EQ(awOS::fileCopy(a.c_str(), (dir + "/hard").c_str(), true).fCode, 5);
    put(dir + "/b.txt", "old");
    const awUtil::Error exists = awOS::fileCopy(a.c_str(), (dir + "/b.txt").c_str(), false);
    EXPECT_EQ(exists.fCode, 3);
    EXPECT_EQ(std::string(exists.message()), "File " + dir + "/b.txt exists, and 'overwrite' flag is not specified.");
    std::ifstream old(dir + "/b.txt");
    // The refused copy must leave the old content in place, not merely return an error.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>()), "old");
    // The overwrite flag covers files only; a folder as the target is still refused.
    EXPECT_EQ(awOS::fileCopy(a.c_str(), dir.c_str(), true).fCode, 4);
    const awUtil::Error missing = awOS::fileCopy((dir + "/none").c_str(), (dir + "/c").c_str(), true);
    EXPECT_EQ(missing.fCode, 2);
    // The text is the system's own for ENOENT, so the comparison asks strerror instead of fixing
    // the wording.
    EXPECT_STREQ(missing.message(), strerror(ENOENT));

    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    EXPECT_EQ(awOS::fileMove(a.c_str(), (dir + "/sub/a.txt").c_str(), false).fCode, 0);
    struct stat st;
    // A move must also remove the source, which a copy alone would leave behind.
    EXPECT_NE(stat(a.c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/sub/a.txt").c_str(), &st), 0);

    const awUtil::Error renamed = awOS::fileRename((dir + "/ghost").c_str(), (dir + "/target").c_str());
    EXPECT_EQ(renamed.fCode, 6);
    EXPECT_EQ(std::string(renamed.message()), "File or path specified by " + dir + "/target name not found.");
}

TEST(AwFile, TemporaryFolderAndNames)
{
    // The environment's temporary folder is put back before anything is made.
    const char* const given = std::getenv("TMPDIR");
    // Copied before the variable changes, because the pointer from getenv may not stay valid after
    // that. Later on, the pointer serves only to tell whether the variable was set.
    const std::string outer = given ? given : "";
    unsetenv("TMPDIR");
    EXPECT_EQ(awOS::getTempDirectory().name().wstr(), L"/tmp");
    setenv("TMPDIR", "/var/tmp/", 1);
    // The trailing slash of the variable is dropped.
    EXPECT_EQ(awOS::getTempDirectory().name().wstr(), L"/var/tmp");
    unsetenv("TMPDIR");

    const Filename name = awOS::createTmpFilename(IString(L"dat"), nullptr);
    EXPECT_EQ(name.dirname().wstr(), L"/tmp");
    EXPECT_EQ(name.basename().wstr().compare(0, 5, L"ASTMP"), 0);
    EXPECT_EQ(name.baseSuffix().wstr(), L"dat");
    const Filename bare = awOS::createTmpFilename(IString(), nullptr);
    // With an empty suffix the name must not end in a dot.
    EXPECT_NE(bare.name()[bare.name().length() - 1], L'.');
    if (given)
        setenv("TMPDIR", outer.c_str(), 1);

    const std::string dir = scratch();
    put(dir + "/arubaTempWire.x", "old");
    put(dir + "/arubaTempWire.y", "new");
    ASSERT_EQ(mkdir((dir + "/jam_a_out1").c_str(), 0700), 0);
    struct utimbuf old = {std::time(nullptr) - 8 * 86400, std::time(nullptr) - 8 * 86400};
    // The times are set back after the files are written and the folder is made, since creating
    // them stamps the current time.
    utime((dir + "/arubaTempWire.x").c_str(), &old);
    utime((dir + "/jam_a_out1").c_str(), &old);
    struct utimbuf yesterday = {std::time(nullptr) - 86400, std::time(nullptr) - 86400};
    utime((dir + "/arubaTempWire.y").c_str(), &yesterday);
    // Only the eight-day-old file is removed and counted. The one-day-old file is too recent, and
    // the folder stays although it is just as old as the removed file.
    EXPECT_EQ(awOS::cleanupTempDirectory(wide(dir)), 1);
    struct stat st;
    EXPECT_NE(stat((dir + "/arubaTempWire.x").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/arubaTempWire.y").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/jam_a_out1").c_str(), &st), 0);
    // An empty folder name removes nothing and returns 0.
    EXPECT_EQ(awOS::cleanupTempDirectory(IString()), 0);

    File temp(wide(dir + "/seed.txt"));
    ASSERT_EQ(temp.openTemp(8).fCode, 0);
    // The temporary file must lie in the folder of the name it was seeded with, so only the
    // leading part of the path is compared.
    EXPECT_EQ(temp.getFullName().wstr().compare(0, wide(dir).length(), wide(dir).wstr()), 0);
    temp.close();
    File tempDir(wide(dir + "/x"));
    ASSERT_EQ(tempDir.makeTempDirectory().fCode, 0);
    // The same object must afterwards refer to the folder it made.
    EXPECT_TRUE(tempDir.isDirectory());
}
