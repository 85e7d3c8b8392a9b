// Embedded media: writing, extracting into media folders, hostile names, paths
// and the temporary-project swap.
#include "diviva/fileio/dezmedia.h"
#include "diviva/fileio/tests/dezreadfixture.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{
// Each object owns one fresh directory: the constructor makes it and the destructor deletes it
// when the test's scope ends, also after a failed ASSERT. Keep it to one object per directory,
// since a copy would delete the same path.
struct TempDir
{
    std::string path;
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array. The result points into that array and is copied into path before the array goes
        // out of scope.
        char pattern[] = "/tmp/dezmediaXXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { DezPathUtils::Delete(path.c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the caller opens the path. Parent folders must exist already.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty vector, so comparing with non-empty bytes also checks
// that the file is there.
std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

/// Writes a DEZ file whose fields "Media" carry the given media files.
void WriteMediaProject(const std::string& path, bool binary, const std::vector<std::string>& media)
{
    // Each record holds the name first and the bytes after it, and readers must take the values in
    // that order. A failing ASSERT leaves only this helper, not the test that called it.
    DezStatus status;
    DezIO io(binary ? DezIO::eBinary32 : DezIO::eBinary64, status);
    io.Dez7Support(true);
    DezIOFileHeaderInfo info;
    info.mFileVersion = binary ? 7400 : 7700;
    ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, binary, false, &info));
    for (const std::string& m : media)
    {
        io.FieldWriteBegin("Media");
        io.FieldWriteC(m.c_str());
        EXPECT_TRUE(io.FieldWriteEmbeddedFile(DezString(m.c_str()), DezString("")));
        io.FieldWriteEnd();
    }
    ASSERT_TRUE(io.ProjectClose()) << status.GetErrorString();
}
} // namespace

TEST(DezMedia, LargeMediaRoundTripInPiecesAndSharedNamesOnce)
{
    TempDir dir;
    // Two full pieces of 524,288 bytes and one byte more, so the text form has to write a short
    // last piece.
    std::vector<unsigned char> big(1048577);
    // The pattern repeats every 251 bytes, which doesn't divide the piece size: the second piece
    // starts with 200 and the third with 149, so swapped or repeated pieces would change the
    // result.
    for (size_t k = 0; k < big.size(); ++k)
        big[k] = static_cast<unsigned char>(k % 251);
    WriteBytes(dir / "big.bin", big);
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        std::string file = dir / (binary ? "b.dez" : "a.dez");
        // The same file twice, once in another letter case: its bytes go in once.
        std::string upper = dir.path + "/BIG.bin";
        WriteMediaProject(file, binary, {dir / "big.bin", upper});
        DezStatus status;
        DezIO io(binary ? DezIO::eBinary32 : DezIO::eBinary64, status);
        io.Dez7Support(true);
        ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, true)) << status.GetErrorString();
        EXPECT_EQ(io.FieldGetInstanceCount("Media"), 2);
        ASSERT_TRUE(io.FieldReadBegin("Media"));
        EXPECT_STREQ(io.FieldReadC(), (dir / "big.bin").c_str());
        // Binary files hold one raw value; text files one per piece of 524,288 bytes.
        std::vector<int> sizes;
        // Value 0 is the name already taken by FieldReadC, so the sizes start at 1: a count of 2
        // gives one size in binary, a count of 4 gives three in text.
        for (int k = 1; k < io.FieldReadGetCount(); ++k)
        {
            int size = 0;
            io.FieldReadR(&size);
            sizes.push_back(size);
        }
        if (binary)
            EXPECT_EQ(sizes, std::vector<int>({1048577}));
        else
            EXPECT_EQ(sizes, std::vector<int>({524288, 524288, 1}));
        // The loop above used up the values, so the record is opened again and its name read past
        // before the bytes are extracted.
        ASSERT_TRUE(io.FieldReadBegin("Media", 0));
        io.FieldReadC();
        // The name goes in as the stored path and comes back as the path of the extracted file.
        DezString name((dir / "big.bin").c_str());
        DezString relative;
        bool extracted = false;
        ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted));
        EXPECT_TRUE(extracted);
        std::string expected = dir / (binary ? "b.dzm/big.bin" : "a.dzm/big.bin");
        EXPECT_STREQ(name.Buffer(), expected.c_str());
        EXPECT_EQ(ReadBytes(expected), big);
        EXPECT_TRUE(io.GetHaveLoadedEmbededFile());
        // The second record carries no bytes.
        ASSERT_TRUE(io.FieldReadBegin("Media", 1));
        // One value means the name alone, without a piece after it.
        EXPECT_EQ(io.FieldReadGetCount(), 1);
        io.ProjectClose();
    }
}

TEST(DezMedia, SameNamesLandInNumberedFoldersAndHostileNamesStayInside)
{
    TempDir dir;
    ::mkdir((dir / "one").c_str(), 0777);
    ::mkdir((dir / "two").c_str(), 0777);
    WriteBytes(dir / "one/tex.png", {1, 2, 3});
    WriteBytes(dir / "two/tex.png", {4, 5});
    std::string file = dir / "scene.dez";
    WriteMediaProject(file, true, {dir / "one/tex.png", dir / "two/tex.png"});

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, true));
    // The records supply only the bytes; these names decide where they land. Directories are
    // dropped in both slash styles, leaving tex.png and TEX.png. These count as the same name
    // despite the letter case, so the second goes to folder 1.
    const char* names[] = {"/somewhere/else/tex.png", "C:\\other\\TEX.png"};
    std::string expected[] = {dir / "scene.dzm/tex.png", dir / "scene.dzm/1/TEX.png"};
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_TRUE(io.FieldReadBegin("Media", k));
        io.FieldReadC();
        DezString name(names[k]);
        DezString relative;
        bool extracted = false;
        ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted));
        EXPECT_TRUE(extracted);
        EXPECT_STREQ(name.Buffer(), expected[k].c_str());
    }
    {
        // With the name and numbered folder 1 taken, folder 2 comes next.
        ASSERT_TRUE(io.FieldReadBegin("Media", 0));
        io.FieldReadC();
        DezString name("third/tex.png");
        DezString relative;
        ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, nullptr));
        EXPECT_STREQ(name.Buffer(), (dir / "scene.dzm/2/tex.png").c_str());
    }
    // Checked after the third extraction, so this also shows that the later one didn't overwrite
    // the earlier files.
    EXPECT_EQ(ReadBytes(expected[0]), std::vector<unsigned char>({1, 2, 3}));
    EXPECT_EQ(ReadBytes(expected[1]), std::vector<unsigned char>({4, 5}));

    // Names from the file never climb out of the media folder.
    const char* hostile[] = {"../../escape.txt", "..", "/tmp/..", "dir/."};
    // A name may be refused or reduced to one inside the folder. Both outcomes pass, but a refusal
    // must not report an extraction.
    for (const char* h : hostile)
    {
        SCOPED_TRACE(h);
        ASSERT_TRUE(io.FieldReadBegin("Media", 0));
        io.FieldReadC();
        DezString name(h);
        DezString relative;
        // Starts as true so that a refusal has to clear it; the false at line end would otherwise
        // prove nothing.
        bool extracted = true;
        bool ok = io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted);
        if (ok)
        {
            EXPECT_TRUE(DezPathIsInside(name.Buffer(), (dir / "scene.dzm").c_str())) << name.Buffer();
        }
        else
        {
            EXPECT_FALSE(extracted);
        }
    }
    EXPECT_FALSE(Exists(dir / "escape.txt"));
    EXPECT_TRUE(Exists(dir / "scene.dzm/escape.txt"));

    // A symbolic link planted in the folder is not followed.
    ::symlink((dir / "victim").c_str(), (dir / "scene.dzm/link.png").c_str());
    // The link's target doesn't exist, so writing through the link would create it. The call's
    // result is left open, and only the absence of the target counts.
    ASSERT_TRUE(io.FieldReadBegin("Media", 0));
    io.FieldReadC();
    DezString name("link.png");
    DezString relative;
    io.FieldReadEmbeddedFile(name, relative, nullptr, nullptr);
    EXPECT_FALSE(Exists(dir / "victim"));
    io.ProjectClose();
}

TEST(DezMedia, UniqueKeyNamesAndFolders)
{
    const char* path = "/Data/Scenes/Ship.DEZ";
    // The expected key is the Adler-32 sum of the lower-cased path, over its 21 characters without
    // the terminating null, printed as upper-case hex without padding. Both spellings of the path
    // must therefore give one key.
    uLong sum = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>("/data/scenes/ship.dez"), 21);
    char text[32];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(sum));
    EXPECT_STREQ(DezMediaUniqueKey(path).Buffer(), text);
    EXPECT_STREQ(DezMediaUniqueKey("/data/scenes/ship.dez").Buffer(), text);

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezString result;
    io.GetUnusedEmbeddedName(DezString("/m/"), DezString("a.png"), result, false);
    EXPECT_STREQ(result.Buffer(), "/m/a.png");
    // The extension is replaced, or added where there is none.
    EXPECT_STREQ(io.GetTmpProjectName("/x/scene.dez"), "/x/scene.tmp");
    EXPECT_STREQ(io.GetTmpProjectName("/x/scene"), "/x/scene.tmp");
    // No project has been opened on this object, so there is no directory to give.
    EXPECT_STREQ(io.GetDirectory(false, ".dzd"), "");
}

TEST(DezMedia, SwapFromTmpProjectNeverLosesTheFinalFile)
{
    TempDir dir;
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    std::string final = dir / "scene.dez";
    std::string tmp = dir / "scene.tmp";
    WriteBytes(final, {1});
    char message[300] = {};
    // No temporary file: the final one stays.
    EXPECT_FALSE(io.SwapFromTmpProject(final.c_str(), message, sizeof message));
    EXPECT_TRUE(Exists(final));
    EXPECT_NE(std::string(message).find("Failed at renaming"), std::string::npos);
    // With one: it replaces the final file and the old data folder goes.
    WriteBytes(tmp, {2, 2});
    ::mkdir((dir / "scene.dzd").c_str(), 0777);
    EXPECT_TRUE(io.SwapFromTmpProject(final.c_str(), message, sizeof message));
    EXPECT_EQ(ReadBytes(final), std::vector<unsigned char>({2, 2}));
    EXPECT_FALSE(Exists(tmp));
    EXPECT_FALSE(Exists(dir / "scene.dzd"));
}

TEST(DezMedia, ProjectStoredAsAFolderOpensItsProjectFile)
{
    TempDir dir;
    ::mkdir((dir / "scene.dzd").c_str(), 0777);
    std::string text = "; DEZ 6.1 project file\nA: 9\n";
    WriteBytes(dir / "scene.dzd/Project.txt", std::vector<unsigned char>(text.begin(), text.end()));
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // There is no scene.dez, only the folder scene.dzd beside that name, and the open falls back
    // to the Project.txt in it. For missing.dez neither exists, so the open fails with the
    // requested path in the message.
    ASSERT_TRUE(io.ProjectOpen((dir / "scene.dez").c_str(), nullptr, false, true)) << status.GetErrorString();
    EXPECT_STREQ(io.GetFilename(), "Project");
    EXPECT_EQ(io.FieldReadI("A", 0), 9);
    EXPECT_STREQ(io.GetDataDirectory(false), (dir / "scene.dzd/").c_str());
    io.ProjectClose();
    EXPECT_FALSE(io.ProjectOpen((dir / "missing.dez").c_str(), nullptr, false, true));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), ("Unable to open file " + (dir / "missing.dez")).c_str());
}

TEST(DezMedia, UniqueMediaFolderUnderTheEmbeddedFilesFolder)
{
    TempDir dir;
    std::string file = dir / "Scene.dez";
    WriteMediaProject(file, true, {});
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, false));
    DezXRefManager xref;
    xref.AddXRefProject(DezXRefManager::sEmbeddedFileProject, (dir / "embedded").c_str());
    DezString folder;
    ASSERT_TRUE(io.ProjectCreateEmbeddedFolder(xref, folder, nullptr));
    // The key covers the project's full path, so scenes of the same name in different folders
    // normally get separate media folders.
    std::string expected =
        dir / ("embedded/" + std::string(DezMediaUniqueKey(file.c_str()).Buffer()) + "/Scene.dzm/");
    EXPECT_STREQ(folder.Buffer(), expected.c_str());
    EXPECT_STREQ(io.GetEmbeddingExtractionFolder(), expected.c_str());
    // Nothing above makes the "embedded" folder, so the call has to create every level of the
    // path.
    EXPECT_TRUE(Exists(expected));
    // Chosen once for the open project.
    DezString again;
    // An empty manager and another user folder are passed here, and neither may change the folder
    // already chosen.
    ASSERT_TRUE(io.ProjectCreateEmbeddedFolder(DezXRefManager(), again, (dir / "user").c_str()));
    EXPECT_STREQ(again.Buffer(), expected.c_str());
    io.ProjectClose();
}
