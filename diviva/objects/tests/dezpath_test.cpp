/*
 * Compares the results of the path helpers, turned into std::string, with literal answers. Cases
 * that only transform text, read the environment or ask for process folders are plain tests; those
 * that make, inspect or delete files use a fixture that gives each test a fresh folder and removes
 * it afterwards. TMPDIR, the explicit temporary folder and the working folder belong to the whole
 * process, so the order of calls within a test matters: a value is set first and the helper is
 * asked after it.
 */
#include "diviva/objects/dezpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace diviva;
namespace fs = std::filesystem;

namespace
{
// Gives each test a new empty folder in mDir. Its name differs from the plain suite Path because
// GoogleTest does not let TEST and TEST_F share one suite name.
class PathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so it needs a writable string; the length stays
        // the same and the string remains valid.
        std::string pattern = (fs::temp_directory_path() / "dezpathXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
    }
    void TearDown() override
    {
        // The error code overload keeps a failed removal from throwing out of TearDown. TearDown
        // also runs when SetUp failed; mDir is empty then and nothing is removed.
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
    std::string Path(const std::string& name) const { return mDir + "/" + name; }
    // The temporary stream closes at the end of the statement, so the file holds its one byte on
    // return.
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    std::string mDir;
};

// Copies the text so that EXPECT_EQ compares contents and prints them. Buffer() must not be null,
// even for an empty string, since std::string cannot be built from null.
std::string S(const DezString& s)
{
    return s.Buffer();
}
} // namespace

// A ".." takes away the folder before it, or stays when a relative path has none left:
// "a/b/../../.." drops b, then a, and keeps the third, giving "..". Climbing above the root gives
// an empty result, as in "/a/../../b", while "/a/.." stops at "/". Backslashes become slashes, but
// a leading one does not make a path absolute: "\a" gives "a".
TEST(Path, Clean)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/./b//c/", "a/b/c"},
        {"/a/../../b", ""},
        {"../x/../../y", "../../y"},
        {"/", "/"},
        {".", ""},
        {"a\\b", "a/b"},
        {"//a///b", "/a/b"},
        {"/a/b/..", "/a"},
        {"/a/..", "/"},
        {"", ""},
        {"\\a", "a"},
        {"C:\\x\\y", "C:/x/y"},
        {"a/..", ""},
        {"..", ".."},
        {"./../a/", "../a"},
        {"a/b/../../..", ".."},
        {"a/../../b", "../b"},
        {"../a/..", ".."},
        {"/a/b/../c/./d/..", "/a/c"},
        {"ab/cd/..", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(DezPathUtils::Clean(c.in)), c.out) << c.in;
    EXPECT_EQ(S(DezPathUtils::Clean(nullptr)), "");
}

// The last separator of either kind ends the folder, and the text before it is returned unchanged.
// A file directly under the root therefore gives the same empty folder as a bare name.
TEST(Path, FolderFileAndExtensionNames)
{
    EXPECT_EQ(S(DezPathUtils::GetFolderName("/a/b.txt")), "/a");
    EXPECT_EQ(S(DezPathUtils::GetFolderName("b.txt")), "");
    EXPECT_EQ(S(DezPathUtils::GetFolderName("/b.txt")), "");
    EXPECT_EQ(S(DezPathUtils::GetFolderName("a\\b/c\\d")), "a\\b/c");
    EXPECT_EQ(S(DezPathUtils::GetFileName("/a/b.tar.gz", true)), "b.tar.gz");
    EXPECT_EQ(S(DezPathUtils::GetFileName("/a/b.tar.gz", false)), "b.tar");
    EXPECT_EQ(S(DezPathUtils::GetFileName("c:\\x\\y", true)), "y");
    // Only a dot in the file name counts, so the one in folder "a.d" gives no extension.
    EXPECT_EQ(S(DezPathUtils::GetExtensionName("/a.d/b")), "");
    EXPECT_EQ(S(DezPathUtils::GetExtensionName("/a/b.PNG")), "PNG");
    EXPECT_TRUE(DezPathUtils::IsRelative("a/b"));
    EXPECT_TRUE(DezPathUtils::IsRelative("\\a"));
    EXPECT_FALSE(DezPathUtils::IsRelative("/a"));
    // Null is not relative either, so a false answer alone does not prove that a path is absolute.
    EXPECT_FALSE(DezPathUtils::IsRelative(nullptr));
}

TEST(Path, ChangeExtensionAndBind)
{
    // The new extension is passed with its dot. It replaces only the last one, so "x.tar.gz" keeps
    // ".tar", and it is appended where there was none.
    EXPECT_EQ(S(DezPathUtils::ChangeExtension("/a/b.txt", ".dez")), "/a/b.dez");
    EXPECT_EQ(S(DezPathUtils::ChangeExtension("/a/b", ".dez")), "/a/b.dez");
    EXPECT_EQ(S(DezPathUtils::ChangeExtension("/b/b", ".dez")), "/b.dez/b");
    EXPECT_EQ(S(DezPathUtils::ChangeExtension("/a/x.tar.gz", ".dez")), "/a/x.tar.dez");
    // The last argument asks for a cleaned result: with true "/data/sub" and "../x.png" become
    // "/data/x.png", with false a "./" stays in the text. An absolute name replaces the folder,
    // and a folder that already ends in either separator gets no second one.
    EXPECT_EQ(S(DezPathUtils::Bind("/data", "x.png", true)), "/data/x.png");
    EXPECT_EQ(S(DezPathUtils::Bind("/data", "/abs.png", true)), "/abs.png");
    EXPECT_EQ(S(DezPathUtils::Bind("", "x.png", true)), "/x.png");
    EXPECT_EQ(S(DezPathUtils::Bind("/data/", "./x.png", false)), "/data/./x.png");
    EXPECT_EQ(S(DezPathUtils::Bind("/data\\", "x.png", false)), "/data\\x.png");
    EXPECT_EQ(S(DezPathUtils::Bind("/data/sub", "../x.png", true)), "/data/x.png");
}

TEST(Path, RelativePaths)
{
    // The part after the last slash of the first path is a file and is dropped. That leaves /a/b
    // against /a/c: "a" is shared, one ".." leaves b, and "c/t.png" follows.
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("/a/b/f.dez", "/a/c/t.png")), "../c/t.png");
    // Folder names are compared without regard to case, so /A/b and /a/b are the same folder.
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("/A/b/f.dez", "/a/b/t.png")), "t.png");
    // With a slash at the end the whole first path is a folder, and b is not dropped.
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("/a/b/", "/a/b/c/d/t.png")), "c/d/t.png");
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("/f.dez", "/a/t.png")), "a/t.png");
    // Nothing is shared, so each of the three folders x, y and z costs one "..".
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("/x/y/z/f.dez", "/t.png")), "../../../t.png");
    // Different drives: the target unchanged.
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("C:/a/f.dez", "D:/a/t.png")), "D:/a/t.png");
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("c:/a/f.dez", "C:/b/t.png")), "../b/t.png");
    // Relative paths are taken from the working folder.
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("a/f.dez", "b/t.png")), "../b/t.png");
    EXPECT_EQ(S(DezPathUtils::GetRelativePath("f.dez", "t.png")), "t.png");
    std::string cwd = S(DezGetCurrentWorkPath());
    // The bare target lies in the working folder, one level above x.
    EXPECT_EQ(S(DezPathUtils::GetRelativePath((cwd + "/x/f.dez").c_str(), "t.png")), "../t.png");

    EXPECT_EQ(S(DezPathUtils::GetRelativeFilePath("/a/b/f.dez", "/a/c/t.png")), "../c/t.png");
    // The same folder gives the bare file name, never a path from the root.
    EXPECT_EQ(S(DezPathUtils::GetRelativeFilePath("/a/b/", "/a/b/t.png")), "t.png");
    EXPECT_EQ(S(DezPathUtils::GetRelativeFilePath("/a/b/f.dez", "/a/b/t.png")), "t.png");
}

TEST(Path, Drives)
{
    // The drive comes back in upper case. For a network path it is the server and the share
    // together, with the separators kept as they were given.
    EXPECT_EQ(S(ExtractDrive("c:/a/b")), "C:");
    EXPECT_EQ(S(ExtractDrive("//srv/share/dir/f")), "//SRV/SHARE");
    EXPECT_EQ(S(ExtractDrive("\\\\srv\\share\\x")), "\\\\SRV\\SHARE");
    EXPECT_EQ(S(ExtractDrive("//srv/share")), "//SRV/SHARE"); // exactly three separators
    EXPECT_EQ(S(ExtractDrive("/a/b")), "");
    EXPECT_EQ(S(ExtractFilePathNoDrive("C:/a/b/f.dez")), "/a/b/");
    char text[] = "/a/b/";
    char* parts[4];
    EXPECT_EQ(SplitDirs(text, parts, 4), 2);
    EXPECT_STREQ(parts[0], "a");
    EXPECT_STREQ(parts[1], "b");
    // The result counts the folders found, not those stored: six here with room for four. A caller
    // has to limit its loop to the size of its array.
    char deep[] = "/1/2/3/4/5/6/";
    EXPECT_EQ(SplitDirs(deep, parts, 4), 6); // only the first four are stored
}

TEST(Path, TemporaryFolderFromTmpdir)
{
    // Each call sees the current TMPDIR, so nothing is kept from the call before. A missing slash
    // is added, and an unset or empty variable falls back to /tmp/.
    unsetenv("TMPDIR");
    EXPECT_EQ(S(DezGetSystemTempPath()), "/tmp/");
    setenv("TMPDIR", "/var/t", 1);
    EXPECT_EQ(S(DezGetSystemTempPath()), "/var/t/");
    setenv("TMPDIR", "/var/t/", 1);
    EXPECT_EQ(S(DezGetSystemTempPath()), "/var/t/");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(S(DezGetSystemTempPath()), "/tmp/");

    // The size must include the ending zero, while the result does not: "/var/t/" has 7
    // characters, so 8 bytes suffice and 7 give 0. For "/tmp/" the limits are 6 and 5.
    char buffer[8];
    setenv("TMPDIR", "/var/t", 1);
    EXPECT_EQ(GetTempPath(sizeof buffer, buffer), 7u);
    EXPECT_STREQ(buffer, "/var/t/");
    EXPECT_EQ(GetTempPath(7, buffer), 0u);
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempPath(6, buffer), 5u);
    EXPECT_EQ(GetTempPath(5, buffer), 0u);
    // A value that is too long gives an empty string, not a shortened path and not /tmp/.
    setenv("TMPDIR", std::string(300, 'x').c_str(), 1);
    EXPECT_EQ(S(DezGetSystemTempPath()), "");
}

TEST(Path, ExplicitTemporaryFolder)
{
    setenv("TMPDIR", "/var/t", 1);
    // 260 characters are refused and 259 accepted. The refusal leaves the earlier state, so TMPDIR
    // still decides.
    EXPECT_FALSE(DezSetSystemTempPath(std::string(260, 'a').c_str()));
    EXPECT_EQ(S(DezGetSystemTempPath()), "/var/t/");
    std::string longest(259, 'b');
    EXPECT_TRUE(DezSetSystemTempPath(longest.c_str()));
    EXPECT_EQ(S(DezGetSystemTempPath()), longest);
    // An explicit folder wins over TMPDIR and is returned as given, without an added slash.
    EXPECT_TRUE(DezSetSystemTempPath("/mine"));
    EXPECT_EQ(S(DezGetSystemTempPath()), "/mine");
    // An empty string removes the explicit folder. Left set, it would hide TMPDIR from later calls
    // in this process.
    EXPECT_TRUE(DezSetSystemTempPath(""));
    EXPECT_EQ(S(DezGetSystemTempPath()), "/var/t/");
}

TEST(Path, EnvironmentAndProcessFolders)
{
    setenv("DEZ_PATH_TEST", "value", 1);
    EXPECT_EQ(S(DezGetEnv("DEZ_PATH_TEST")), "value");
    // An unset variable reads the same as an empty one, and so does a null name.
    EXPECT_EQ(S(DezGetEnv("DEZ_PATH_TEST_UNSET")), "");
    EXPECT_EQ(S(DezGetEnv(nullptr)), "");
    EXPECT_EQ(S(DezGetCurrentWorkPath()), fs::current_path().string());
    std::string app = S(DezGetApplicationDirectory());
    EXPECT_FALSE(app.empty());
    EXPECT_TRUE(DezPathUtils::Exist(app.c_str()));
}

TEST_F(PathTest, ResolveUsesTheWorkingFolder)
{
    ASSERT_EQ(DezSetCurrentWorkPath(mDir.c_str()), 0);
    // Read back instead of using mDir, because the system reports the working folder with links
    // resolved and the two texts can differ.
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(S(DezPathUtils::Resolve("a/./b/../c")), cwd + "/a/c");
    EXPECT_EQ(S(DezPathUtils::Resolve("/x//y/")), "/x/y");
    EXPECT_NE(DezSetCurrentWorkPath(Path("missing").c_str()), 0);
}

TEST_F(PathTest, CreateExistAndIsEmpty)
{
    std::string deep = Path("a/b/c");
    EXPECT_FALSE(DezPathUtils::Exist(deep.c_str()));
    // Missing parents are made too, and a slash at the end is accepted.
    EXPECT_TRUE(DezPathUtils::Create((deep + "/").c_str()));
    EXPECT_TRUE(DezPathUtils::Exist(deep.c_str()));
    EXPECT_TRUE(DezPathUtils::Create(deep.c_str())); // already there
    EXPECT_TRUE(DezPathUtils::IsEmpty(deep.c_str()));
    EXPECT_FALSE(DezPathUtils::IsEmpty(Path("a").c_str()));
    // A missing folder counts as empty, so a true answer does not prove that it exists.
    EXPECT_TRUE(DezPathUtils::IsEmpty(Path("missing").c_str()));
    EXPECT_FALSE(DezPathUtils::Create(nullptr));
    EXPECT_FALSE(DezPathUtils::Create(""));

    // A file in the way stops the walk.
    Touch(Path("file"));
    EXPECT_FALSE(DezPathUtils::Create(Path("file/sub").c_str()));
    // Exist answers for folders only: a regular file gives false.
    EXPECT_FALSE(DezPathUtils::Exist(Path("file").c_str()));

    // A relative path is created from the working folder.
    ASSERT_EQ(DezSetCurrentWorkPath(mDir.c_str()), 0);
    EXPECT_TRUE(DezPathUtils::Create("r1/r2"));
    EXPECT_TRUE(DezPathUtils::Exist(Path("r1/r2").c_str()));

    // Very long paths are handled without fixed buffers.
    std::string longPath = mDir;
    // Adds 60 times 27, or 1620, characters. Each name stays short enough for the file system;
    // only the whole path is long.
    for (int i = 0; i < 60; ++i)
        longPath += "/abcdefghijklmnopqrstuvwxyz";
    EXPECT_TRUE(DezPathUtils::Create(longPath.c_str()));
    EXPECT_TRUE(DezPathUtils::Exist(longPath.c_str()));
}

// Only a regular file is read or copied as one: a pipe or a device could wait for
// ever or never end. Links are followed to what they name.
TEST_F(PathTest, IsRegularFileTellsRegularFilesFromEverythingElse)
{
    Touch(Path("file"));
    Touch(Path("empty"));
    // Touch left one byte; reopening with trunc cuts the file to length zero, to show that size
    // plays no part.
    std::ofstream(Path("empty"), std::ios::trunc).close();
    fs::create_directory(Path("folder"));
    // Nothing writes to this pipe, so a check that opened it for blocking reading would hang here.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink(Path("file"), Path("to-file"));
    fs::create_symlink(Path("folder"), Path("to-folder"));
    // A link can be made without its target, which gives a name that exists but leads nowhere.
    fs::create_symlink(Path("missing"), Path("dangling"));
    struct Case
    {
        std::string path;
        bool regular;
    };
    const Case cases[] = {
        {Path("file"), true},     {Path("empty"), true},      {Path("to-file"), true},
        {Path("folder"), false},  {Path("folder/"), false},   {Path("fifo"), false},
        {"/dev/null", false},     {Path("missing"), false},   {Path("dangling"), false},
        {Path("to-folder"), false}, {Path("file/x"), false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DezIsRegularFile(c.path.c_str()), c.regular) << c.path;
    EXPECT_FALSE(DezIsRegularFile(nullptr));
}

TEST_F(PathTest, DeleteRemovesTreesButNeverFollowsLinks)
{
    // Content outside the tree that links point at must survive.
    std::string outside = Path("outside");
    fs::create_directories(outside + "/keep");
    Touch(outside + "/keep/precious.txt");

    std::string tree = Path("tree");
    fs::create_directories(tree + "/sub/deeper");
    Touch(tree + "/f1");
    Touch(tree + "/sub/deeper/f2");
    // Walking through this link would reach the "keep" folder outside the tree and empty it.
    fs::create_directory_symlink(outside, tree + "/sub/link");
    fs::create_symlink(outside + "/keep/precious.txt", tree + "/filelink");

    EXPECT_TRUE(DezPathUtils::Delete(tree.c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside + "/keep/precious.txt"));

    // A link to a folder given as the path: only the link goes.
    std::string topLink = Path("toplink");
    fs::create_directory_symlink(outside, topLink);
    EXPECT_TRUE(DezPathUtils::Delete(topLink.c_str()));
    // symlink_status looks at the entry itself. A plain exists follows links, so a leftover link
    // with a vanished target would pass as deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(topLink)));
    EXPECT_TRUE(fs::exists(outside + "/keep/precious.txt"));

    // A plain file is removed; refused lengths and missing paths fail.
    Touch(Path("plain"));
    EXPECT_TRUE(DezPathUtils::Delete(Path("plain").c_str()));
    EXPECT_FALSE(DezPathUtils::Delete("a"));
    EXPECT_FALSE(DezPathUtils::Delete(nullptr));
    EXPECT_FALSE(DezPathUtils::Delete(std::string(1001, 'a').c_str()));
    EXPECT_FALSE(DezPathUtils::Delete(Path("missing").c_str()));
}

TEST_F(PathTest, GeneratedFileNamesAreFreshAndPrefixed)
{
    // No file is made between the two calls, so the names must differ without help from what is on
    // disk.
    DezString a = DezPathUtils::GenerateFileName(mDir.c_str(), "zuvuzaroro");
    DezString b = DezPathUtils::GenerateFileName(mDir.c_str(), "zuvuzaroro");
    ASSERT_FALSE(a.IsEmpty());
    EXPECT_NE(S(a), S(b));
    EXPECT_EQ(S(DezPathUtils::GetFolderName(a.Buffer())), mDir);
    // Only the first five characters of the prefix are checked; what follows them is left open.
    EXPECT_EQ(S(DezPathUtils::GetFileName(a.Buffer(), true)).substr(0, 5), "zuvuz");
    EXPECT_FALSE(fs::exists(a.Buffer()));

    // A null folder means the temporary folder, which is pointed at the test's own folder here.
    setenv("TMPDIR", mDir.c_str(), 1);
    DezString c = DezPathUtils::GenerateFileName(nullptr, "tmp");
    EXPECT_EQ(S(DezPathUtils::GetFolderName(c.Buffer())), mDir);
}
