// Embedded media: writing, extracting into media folders, hostile names, paths
// and the temporary-project swap.
#include "diviva/fileio/dezcallback.h"
#include "diviva/fileio/dezcontainer/dezmedia.h"
#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
// Makes a uniquely named folder when built and hands it to DezPathUtils::Delete when destroyed, so
// whatever a test leaves below `path` goes with it. Keep one object per folder: a copy would share
// the path, and the first destructor would delete the folder under the other.
struct TempDir
{
    std::string path;
    TempDir()
    {
        std::string patternText = ::testing::TempDir() + "dezmediaXXXXXX";
        // mkdtemp replaces the six X's in place, so it needs this writable buffer, and patternText
        // must live until the result has been copied into path.
        char* pattern = patternText.data();
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { DezPathUtils::Delete(path.c_str()); }
    // Plain joining with a slash, no normalising: names with subfolders such as "one/tex.png"
    // work, and a trailing slash in the name is kept.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the function returns. The default mode replaces older content.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    // The stream-buffer iterators copy raw bytes and skip no white space. A missing file gives an
    // empty vector, the same as an empty file, so tests that need the difference call Exists.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    // stat follows symbolic links: a link whose target is missing counts as not existing. The link
    // test below therefore looks at the link itself with is_symlink.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

/// Writes a DEZ file whose fields "Media" carry the given media files.
void WriteMediaProject(const std::string& path, bool binary, const std::vector<std::string>& media)
{
    // The DezIO goes on reporting into this status after construction, which is how the message is
    // available at the end, so the status is declared first and outlives it.
    DezStatus status;
    DezIO io(binary ? DezIO::eBinary32 : DezIO::eBinary64, status);
    io.Dez7Support(true);
    DezIOFileHeaderInfo info;
    // One flag picks the pair: binary means version 7400 with eBinary32, text means 7700 with
    // eBinary64. Tests that read the file back build their DezIO with the same pairing.
    info.mFileVersion = binary ? 7400 : 7700;
    // An ASSERT in a helper returns from the helper alone, and the calling test runs on. A failed
    // create therefore shows up again when the caller opens the file.
    ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, binary, false, &info));
    for (const std::string& m : media)
    {
        io.FieldWriteBegin("Media");
        io.FieldWriteC(m.c_str());
        // The name was written just before, so a record holds the name as value 0 and the embedded
        // bytes from value 1 on. A record with no bytes keeps a value count of 1. EXPECT rather
        // than ASSERT lets the field still be ended.
        EXPECT_TRUE(io.FieldWriteEmbeddedFile(DezString(m.c_str()), DezString("")));
        io.FieldWriteEnd();
    }
    ASSERT_TRUE(io.ProjectClose()) << status.GetErrorString();
}
} // namespace

// Writes one big file under two spellings, looks at how the bytes are divided into values, then
// extracts them and compares with the source, once for the binary and once for the text form.
TEST(DezMedia, LargeMediaRoundTripInPiecesAndSharedNamesOnce)
{
    TempDir dir;
    // 1048577 is 2 * 524288 + 1, so the text form needs two full pieces and a third of one byte,
    // which exercises the last, shortest piece.
    std::vector<unsigned char> big(1048577);
    // The pattern repeats every 251 bytes, which does not divide the piece size: 524288 % 251 is
    // 200, so the second piece starts with 200 and not 0. Swapped or repeated pieces would thus
    // change the result.
    for (size_t k = 0; k < big.size(); ++k)
        big[k] = static_cast<unsigned char>(k % 251);
    WriteBytes(dir / "big.bin", big);
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        std::string file = dir / (binary ? "b.dez" : "a.dez");
        // The same file twice, once in another letter case: its bytes go in once.
        std::string upper = dir.path + "/BIG.bin";
        // Where file names are case-sensitive, BIG.bin is not on the disk. Writing it succeeds
        // because the name matches the first one when letter case is ignored, so no bytes have to
        // be loaded.
        WriteMediaProject(file, binary, {dir / "big.bin", upper});
        DezStatus status;
        DezIO io(binary ? DezIO::eBinary32 : DezIO::eBinary64, status);
        io.Dez7Support(true);
        ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, true)) << status.GetErrorString();
        // Sharing saves the bytes and not the record: both media keep their own "Media" instance.
        EXPECT_EQ(io.FieldGetInstanceCount("Media"), 2);
        ASSERT_TRUE(io.FieldReadBegin("Media"));
        // Reading the name moves the field's read position past value 0, which leaves it at the
        // embedded bytes.
        EXPECT_STREQ(io.FieldReadC(), (dir / "big.bin").c_str());
        // Binary files hold one raw value; text files one per piece of 524,288 bytes.
        std::vector<int> sizes;
        // Starts at 1 because value 0, the name, has been read already.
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
        // The loop above used up the values, so the field is opened afresh at instance 0 and the
        // name read again. FieldReadEmbeddedFile takes the bytes from the current read position.
        ASSERT_TRUE(io.FieldReadBegin("Media", 0));
        io.FieldReadC();
        // In and out: it goes in as the wanted name and comes back as the path of the extracted
        // file.
        DezString name((dir / "big.bin").c_str());
        DezString relative;
        bool extracted = false;
        ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted));
        EXPECT_TRUE(extracted);
        // The media folder sits beside the project and takes its name with the extension changed,
        // so b.dez extracts into b.dzm.
        std::string expected = dir / (binary ? "b.dzm/big.bin" : "a.dzm/big.bin");
        EXPECT_STREQ(name.Buffer(), expected.c_str());
        EXPECT_EQ(ReadBytes(expected), big);
        EXPECT_TRUE(io.GetHaveLoadedEmbededFile());
        // The second record carries no bytes.
        ASSERT_TRUE(io.FieldReadBegin("Media", 1));
        EXPECT_EQ(io.FieldReadGetCount(), 1);
        io.ProjectClose();
    }
}

// Extracts the stored media under names chosen by the test. The folder and file on disk follow
// from the name passed in, not from the name in the record, so one record can serve for many
// names.
TEST(DezMedia, SameNamesLandInNumberedFoldersAndHostileNamesStayInside)
{
    TempDir dir;
    ::mkdir((dir / "one").c_str(), 0777);
    ::mkdir((dir / "two").c_str(), 0777);
    // The two files differ in both length and content, so a mix-up or an overwrite is visible in
    // the comparison further down.
    WriteBytes(dir / "one/tex.png", {1, 2, 3});
    WriteBytes(dir / "two/tex.png", {4, 5});
    std::string file = dir / "scene.dez";
    WriteMediaProject(file, true, {dir / "one/tex.png", dir / "two/tex.png"});

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, true));
    // Just the last part of each name counts, and a backslash separates parts too. "TEX.png"
    // equals "tex.png" when case is ignored, so the second medium finds the name taken and goes to
    // subfolder 1 with its own spelling kept.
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
        // The last argument may be null when the caller does not need to know whether bytes were
        // extracted.
        ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, nullptr));
        EXPECT_STREQ(name.Buffer(), (dir / "scene.dzm/2/tex.png").c_str());
    }
    // Checked after the third extraction on purpose: it shows that later media with the same name
    // left the earlier files alone.
    EXPECT_EQ(ReadBytes(expected[0]), std::vector<unsigned char>({1, 2, 3}));
    EXPECT_EQ(ReadBytes(expected[1]), std::vector<unsigned char>({4, 5}));

    // Names from the file never climb out of the media folder.
    const char* hostile[] = {"../../escape.txt", "..", "/tmp/..", "dir/."};
    // Either outcome is accepted for these names. When the call succeeds, the returned path must
    // lie in the media folder; when it fails, it must report that nothing was extracted.
    for (const char* h : hostile)
    {
        SCOPED_TRACE(h);
        ASSERT_TRUE(io.FieldReadBegin("Media", 0));
        io.FieldReadC();
        DezString name(h);
        DezString relative;
        // Starts as true so that the check in the failing branch proves the call itself cleared
        // it.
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
    // The leading ".." parts of "../../escape.txt" are dropped and the last part is kept, so the
    // file lands directly in the media folder.
    EXPECT_TRUE(Exists(dir / "scene.dzm/escape.txt"));

    // A symbolic link planted in the folder is not followed.
    ::symlink((dir / "victim").c_str(), (dir / "scene.dzm/link.png").c_str());
    // The link dangles, since "victim" is never created. Writing through it would create that
    // file, which is what the check below looks for.
    ASSERT_TRUE(io.FieldReadBegin("Media", 0));
    io.FieldReadC();
    DezString name("link.png");
    DezString relative;
    io.FieldReadEmbeddedFile(name, relative, nullptr, nullptr);
    EXPECT_FALSE(Exists(dir / "victim"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "scene.dzm/link.png"));
    // The media went to a fresh private folder instead.
    const std::filesystem::path fallback = std::filesystem::path(name.Buffer()).parent_path();
    EXPECT_NE(fallback, dir / "scene.dzm");
    // The fallback folder may lie outside `dir`, where TempDir would not remove it, so the test
    // deletes it itself. The comparison keeps it from deleting the media folder if the expectation
    // above has failed.
    if (fallback != dir / "scene.dzm" && Exists(fallback))
    {
        // The mask leaves the nine read, write and execute bits, so the comparison asks for
        // exactly 0700 and ignores the set-id and sticky bits.
        EXPECT_EQ(std::filesystem::status(fallback).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        std::filesystem::remove_all(fallback);
    }
    io.ProjectClose();
}

TEST(DezMedia, UniqueKeyNamesAndFolders)
{
    const char* path = "/Data/Scenes/Ship.DEZ";
    // The expected key is built by hand: Adler-32 over the lower-cased path, 21 characters without
    // the closing zero, started from zlib's initial value.
    uLong sum = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>("/data/scenes/ship.dez"), 21);
    char text[32];
    // Upper-case hexadecimal without leading zeros, so the key can be shorter than eight digits.
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(sum));
    EXPECT_STREQ(DezMediaUniqueKey(path).Buffer(), text);
    // Both spellings give one key, so a project opened under another letter case finds the same
    // folder.
    EXPECT_STREQ(DezMediaUniqueKey("/data/scenes/ship.dez").Buffer(), text);

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezString result;
    io.GetUnusedEmbeddedName(DezString("/m/"), DezString("a.png"), result, false);
    EXPECT_STREQ(result.Buffer(), "/m/a.png");
    // An existing extension is replaced, while a name without one gets ".tmp" appended; both end
    // up the same.
    EXPECT_STREQ(io.GetTmpProjectName("/x/scene.dez"), "/x/scene.tmp");
    EXPECT_STREQ(io.GetTmpProjectName("/x/scene"), "/x/scene.tmp");
    // No project is open here and nothing may be created, so the answer is an empty string, which
    // EXPECT_STREQ tells apart from null.
    EXPECT_STREQ(io.GetDirectory(false, ".dzd"), "");
}

// SwapFromTmpProject is given the final name and works out the ".tmp" name itself. The test runs
// it first without and then with that temporary file.
TEST(DezMedia, SwapFromTmpProjectNeverLosesTheFinalFile)
{
    TempDir dir;
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    std::string final = dir / "scene.dez";
    std::string tmp = dir / "scene.tmp";
    WriteBytes(final, {1});
    // Zero-filled, so turning it into a std::string below is valid even if the call wrote nothing.
    char message[300] = {};
    // No temporary file: the final one stays.
    EXPECT_FALSE(io.SwapFromTmpProject(final.c_str(), message, sizeof message));
    EXPECT_TRUE(Exists(final));
    EXPECT_NE(std::string(message).find("Failed at renaming"), std::string::npos);
    // With one: it replaces the final file and the old data folder goes.
    WriteBytes(tmp, {2, 2});
    ::mkdir((dir / "scene.dzd").c_str(), 0777);
    EXPECT_TRUE(io.SwapFromTmpProject(final.c_str(), message, sizeof message));
    // The old file held one byte and the temporary file two, so the content tells which of them
    // now has the final name.
    EXPECT_EQ(ReadBytes(final), std::vector<unsigned char>({2, 2}));
    EXPECT_FALSE(Exists(tmp));
    EXPECT_FALSE(Exists(dir / "scene.dzd"));
}

// No scene.dez exists here. ProjectOpen finds the folder of the same name with the extension
// ".dzd" and reads Project.txt in it.
TEST(DezMedia, ProjectStoredAsAFolderOpensItsProjectFile)
{
    TempDir dir;
    ::mkdir((dir / "scene.dzd").c_str(), 0777);
    // The first line is what makes the text count as a project; the field after it proves that
    // this file was the one parsed.
    std::string text = "; DEZ 6.1 project file\nA: 9\n";
    WriteBytes(dir / "scene.dzd/Project.txt", std::vector<unsigned char>(text.begin(), text.end()));
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectOpen((dir / "scene.dez").c_str(), nullptr, false, true)) << status.GetErrorString();
    // The name reported is that of the file really opened, not "scene", which the caller asked
    // for.
    EXPECT_STREQ(io.GetFilename(), "Project");
    EXPECT_EQ(io.FieldReadI("A", 0), 9);
    EXPECT_STREQ(io.GetDataDirectory(false), (dir / "scene.dzd/").c_str());
    io.ProjectClose();
    // With neither the file nor a ".dzd" folder the open fails. The same DezIO can be used again
    // here because the project before it was closed.
    EXPECT_FALSE(io.ProjectOpen((dir / "missing.dez").c_str(), nullptr, false, true));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), ("Unable to open file " + (dir / "missing.dez")).c_str());
}

// The folder is built from three parts: the root registered for embedded files, the key of the
// full project path, and the project's name with ".dzm". The key keeps two projects called
// Scene.dez in different places apart.
TEST(DezMedia, UniqueMediaFolderUnderTheEmbeddedFilesFolder)
{
    TempDir dir;
    std::string file = dir / "Scene.dez";
    // No media are needed; the project merely has to exist so that it can be opened.
    WriteMediaProject(file, true, {});
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, false));
    DezXRefManager xref;
    xref.AddXRefProject(DezXRefManager::sEmbeddedFileProject, (dir / "embedded").c_str());
    DezString folder;
    ASSERT_TRUE(io.ProjectCreateEmbeddedFolder(xref, folder, nullptr));
    std::string expected =
        dir / ("embedded/" + std::string(DezMediaUniqueKey(file.c_str()).Buffer()) + "/Scene.dzm/");
    EXPECT_STREQ(folder.Buffer(), expected.c_str());
    EXPECT_STREQ(io.GetEmbeddingExtractionFolder(), expected.c_str());
    // The "embedded" root was not made beforehand, so the call has to create the whole chain of
    // folders.
    EXPECT_TRUE(Exists(expected));
    // Chosen once for the open project.
    DezString again;
    // An empty manager and a user folder are offered this time, and either would lead elsewhere if
    // the choice were made again.
    ASSERT_TRUE(io.ProjectCreateEmbeddedFolder(DezXRefManager(), again, (dir / "user").c_str()));
    EXPECT_STREQ(again.Buffer(), expected.c_str());
    io.ProjectClose();
}

namespace
{
/// What a test callback answers and what it was given.
struct MediaHook
{
    // Both hooks return this unchanged, so a test picks the outcome by setting it before the call.
    DezCallback::State answer = DezCallback::eHandled;
    std::vector<unsigned char> bytes; ///< supplied on write, received on read
    DezClassId hint;
    // Counts reads and writes together; tests use it to prove that a medium was not offered a
    // second time.
    int calls = 0;
};

// The user pointer is the one given at registration and must point to a MediaHook.
DezCallback::State HookRead(void* user, DezClassId hint, const char*, const void* data, size_t size)
{
    MediaHook& h = *static_cast<MediaHook*>(user);
    ++h.calls;
    h.hint = hint;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Copies the bytes, so they stay available after the call. Assigning replaces what came
    // before: had the content been offered in several pieces, only the last would remain and the
    // comparison with the source would fail.
    h.bytes.assign(p, p + size);
    return h.answer;
}

// Lends the address of h.bytes without copying, so the vector must stay unchanged while the writer
// uses it. Data and size are set whatever the answer is, so a refusal also checks that offered
// bytes are not stored.
DezCallback::State HookWrite(void* user, DezClassId hint, const char*, const void** data, size_t* size)
{
    MediaHook& h = *static_cast<MediaHook*>(user);
    ++h.calls;
    h.hint = hint;
    *data = h.bytes.data();
    *size = h.bytes.size();
    return h.answer;
}

/// Claims to supply bytes but gives a size without an address.
DezCallback::State HookWriteNoBytes(void*, DezClassId, const char*, const void** data, size_t* size)
{
    *data = nullptr;
    *size = 5;
    return DezCallback::eHandled;
}

struct MediaCallbacks : ::testing::Test
{
    MediaCallbacks() : manager(DezManager::Create())
    {
        // The callback is created on the manager and gets the address of `hook`. Tests reset the
        // hook by assigning a new value, which keeps that address valid.
        callback = DezEmbeddedFileCallback::Create(manager, "media");
        callback->RegisterReadFunction(&HookRead, &hook);
        callback->RegisterWriteFunction(&HookWrite, &hook);
    }
    // The callback is not destroyed separately. The body runs before the members go, so `hook`
    // still exists while the manager is torn down.
    ~MediaCallbacks() override { manager->Destroy(); }

    /// Opens `file` for reading with the callback set, on field "Media" `index`.
    void OpenAt(DezIO& io, const std::string& file, int index)
    {
        io.Dez7Support(true);
        // Set before the project is opened, so the callback is in place for the first medium read.
        io.SetEmbeddedFileCallback(callback);
        ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, true));
        ASSERT_TRUE(io.FieldReadBegin("Media", index));
        // Reads past the name, so the next call to FieldReadEmbeddedFile starts at the bytes.
        io.FieldReadC();
    }

    TempDir dir;
    MediaHook hook;
    DezManager* manager;
    DezEmbeddedFileCallback* callback;
};
} // namespace

TEST_F(MediaCallbacks, WriteTakesTheCallbacksBytesOrRefusalOrTheDisk)
{
    // Just disk.png exists on the disk. The success of memory.png below can therefore come from
    // the callback alone.
    WriteBytes(dir / "disk.png", {7, 8, 9});
    std::string file = dir / "scene.dez";
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        io.Dez7Support(true);
        io.SetEmbeddedFileCallback(callback);
        EXPECT_TRUE(io.GetHaveEmbeddedFileCallback());
        DezIOFileHeaderInfo info;
        info.mFileVersion = 7400;
        ASSERT_TRUE(io.ProjectCreate(file.c_str(), nullptr, true, false, &info));
        struct Step
        {
            std::string name;
            DezCallback::State answer;
            bool result;
        };
        // In memory only; refused; left to the disk; an answer outside the three.
        const Step steps[] = {{"memory.png", DezCallback::eHandled, true},
                              {dir / "disk.png", DezCallback::eRefused, false},
                              {dir / "disk.png", DezCallback::eNotHandled, true},
                              {"odd.png", static_cast<DezCallback::State>(5), false}};
        // Four bytes that differ from the three on the disk, so reading back shows which source
        // each record was filled from.
        hook.bytes = {1, 2, 3, 4};
        // The same disk.png is refused in the second step and stored in the third, so a refusal
        // must not mark the name as already taken. Each of the four steps reaches the callback
        // once.
        for (const Step& s : steps)
        {
            hook.answer = s.answer;
            io.FieldWriteBegin("Media");
            io.FieldWriteC(s.name.c_str());
            EXPECT_EQ(io.FieldWriteEmbeddedFile(DezString(s.name.c_str()), DezString(""),
                                                DezEmbeddedFileCallback::ClassId),
                      s.result)
                << s.name;
            io.FieldWriteEnd();
        }
        EXPECT_EQ(hook.calls, 4);
        EXPECT_EQ(hook.hint, DezEmbeddedFileCallback::ClassId);
        // Media taken once are not asked for again, whatever the letter case.
        EXPECT_TRUE(io.FieldWriteEmbeddedFile(DezString("MEMORY.png"), DezString("")));
        EXPECT_EQ(hook.calls, 4);
        // A size without bytes is no content: nothing is written or read.
        callback->RegisterWriteFunction(&HookWriteNoBytes, nullptr);
        io.FieldWriteBegin("Other");
        EXPECT_FALSE(io.FieldWriteEmbeddedFile(DezString("ghost.png"), DezString("")));
        io.FieldWriteEnd();
        // A close fails once the status holds an error, so this also shows that refused media
        // leave the status untouched.
        ASSERT_TRUE(io.ProjectClose()) << status.GetErrorString();
    }
    // Reads back without a callback, so the bytes seen are those in the file.
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, true));
    ASSERT_TRUE(io.FieldReadBegin("Other"));
    EXPECT_EQ(io.FieldReadGetCount(), 0);
    io.FieldReadEnd();
    // One entry per step above: the callback's bytes, nothing for the refusal, the disk's bytes,
    // and nothing for the answer outside the three.
    const std::vector<std::vector<unsigned char>> stored = {{1, 2, 3, 4}, {}, {7, 8, 9}, {}};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        ASSERT_TRUE(io.FieldReadBegin("Media", k));
        io.FieldReadC();
        std::vector<unsigned char> got;
        // Adds up values until the record is used up, so the check does not depend on how many
        // pieces hold the content. Records with a name alone skip the loop.
        while (io.FieldReadGetRemain() > 0)
        {
            int size = 0;
            const unsigned char* p = static_cast<const unsigned char*>(io.FieldReadR(&size));
            got.insert(got.end(), p, p + size);
        }
        EXPECT_EQ(got, stored[static_cast<size_t>(k)]);
    }
}

TEST_F(MediaCallbacks, ReadOffersTheBytesBeforeExtracting)
{
    // 600000 bytes exceed one text piece of 524288, leaving 75712 for a second. The callback must
    // still receive them joined.
    std::vector<unsigned char> big(600000);
    for (size_t k = 0; k < big.size(); ++k)
        big[k] = static_cast<unsigned char>(k * 7);
    WriteBytes(dir / "big.png", big);
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        std::string file = dir / (binary ? "b.dez" : "a.dez");
        // Written through the helper, which sets no callback, so the bytes come from the disk and
        // the hook has not been called yet.
        WriteMediaProject(file, binary, {dir / "big.png"});
        const DezIO::BinaryType type = binary ? DezIO::eBinary32 : DezIO::eBinary64;
        {
            // Handled: the callback gets every byte in order and nothing lands on disk.
            hook = MediaHook();
            hook.answer = DezCallback::eHandled;
            DezStatus status;
            DezIO io(type, status);
            OpenAt(io, file, 0);
            DezString name("tex/big.png"), relative;
            bool extracted = false;
            ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted, DezCallback::ClassId));
            // True although no file was made: it says that the content was delivered by this call.
            EXPECT_TRUE(extracted);
            EXPECT_EQ(hook.bytes, big);
            EXPECT_EQ(hook.hint, DezCallback::ClassId);
            // The name keeps its folder part, because no path on the disk replaces it when the
            // callback takes the bytes.
            EXPECT_STREQ(name.Buffer(), "tex/big.png");
            // Taken by the callback: the same name again is not offered and not extracted.
            ASSERT_TRUE(io.FieldReadBegin("Media", 0));
            io.FieldReadC();
            ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted));
            EXPECT_FALSE(extracted);
            EXPECT_EQ(hook.calls, 1);
            EXPECT_FALSE(Exists(dir / (binary ? "b.dzm/big.png" : "a.dzm/big.png")));
        }
        {
            // Not handled: the project extracts the same bytes to the media folder.
            hook = MediaHook();
            hook.answer = DezCallback::eNotHandled;
            DezStatus status;
            DezIO io(type, status);
            OpenAt(io, file, 0);
            DezString name("big.png"), relative;
            bool extracted = false;
            ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted));
            EXPECT_TRUE(extracted);
            std::string expected = dir / (binary ? "b.dzm/big.png" : "a.dzm/big.png");
            EXPECT_STREQ(name.Buffer(), expected.c_str());
            EXPECT_EQ(ReadBytes(expected), big);
            // The callback saw the full content as well; declining it afterwards does not use up
            // the bytes.
            EXPECT_EQ(hook.bytes, big);
            // A hostile name left to the project still stays inside the folder.
            ASSERT_TRUE(io.FieldReadBegin("Media", 0));
            io.FieldReadC();
            DezString hostile("../../../escape.png");
            if (io.FieldReadEmbeddedFile(hostile, relative, nullptr, &extracted))
            {
                EXPECT_TRUE(DezPathIsInside(hostile.Buffer(), (dir / (binary ? "b.dzm" : "a.dzm")).c_str()));
            }
            EXPECT_FALSE(Exists(dir / "escape.png"));
        }
        {
            // Refused: false, nothing extracted.
            hook = MediaHook();
            hook.answer = DezCallback::eRefused;
            DezStatus status;
            DezIO io(type, status);
            OpenAt(io, file, 0);
            DezString name("refused.png"), relative;
            // Starts as true, so the check after the call proves that a refusal clears it.
            bool extracted = true;
            EXPECT_FALSE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted));
            EXPECT_FALSE(extracted);
            EXPECT_FALSE(Exists(dir / (binary ? "b.dzm/refused.png" : "a.dzm/refused.png")));
        }
    }
}

TEST_F(MediaCallbacks, MediaFolderComesFromTheExternalReferenceManager)
{
    WriteBytes(dir / "tex.png", {5, 6});
    std::string file = dir / "Scene.dez";
    WriteMediaProject(file, true, {dir / "tex.png"});
    callback->RegisterReadFunction(nullptr, nullptr); // unchanged
    DezXRefManager& xref = manager->GetXRefManager();
    xref.AddXRefProject(DezXRefManager::sEmbeddedFileProject, (dir / "embedded").c_str());
    // The callback declines, so the project has to extract the file and the folder it picks
    // becomes visible.
    hook.answer = DezCallback::eNotHandled;

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // Set before the file is opened; the folder is worked out later, when the first medium is
    // extracted.
    io.ProjectSetXRefManager(&xref);
    EXPECT_EQ(io.ProjectGetXRefManager(), &xref);
    OpenAt(io, file, 0);
    DezString name("tex.png"), relative;
    bool extracted = false;
    ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted));
    EXPECT_TRUE(extracted);
    std::string folder =
        dir / ("embedded/" + std::string(DezMediaUniqueKey(file.c_str()).Buffer()) + "/Scene.dzm/");
    EXPECT_STREQ(io.GetEmbeddingExtractionFolder(), folder.c_str());
    EXPECT_EQ(ReadBytes(folder + "tex.png"), std::vector<unsigned char>({5, 6}));
    EXPECT_FALSE(Exists(dir / "Scene.dzm"));
    // Templates go below the same media folder.
    EXPECT_STREQ(io.GetContainerTemplateDirectory("a.b.c", true), (folder + "templates/a/b").c_str());
    io.ProjectClose();

    // A user folder given to GetMediaDirectory wins over the projects.
    DezIO user(DezIO::eBinary32, status);
    user.Dez7Support(true);
    user.ProjectSetXRefManager(&xref);
    ASSERT_TRUE(user.ProjectOpen(file.c_str(), nullptr, false, true));
    // The user folder gets the project's ".dzm" folder directly below it, without the key used
    // under the registered root.
    EXPECT_STREQ(user.GetMediaDirectory(true, (dir / "mine").c_str()), (dir / "mine/Scene.dzm/").c_str());
    user.ProjectClose();

    // Without a manager: the folder next to the file.
    DezIO plain(DezIO::eBinary32, status);
    plain.Dez7Support(true);
    ASSERT_TRUE(plain.ProjectOpen(file.c_str(), nullptr, false, true));
    // Asked before the next line, which lets the folder be chosen: with false and no folder yet
    // the result is empty.
    EXPECT_STREQ(plain.GetMediaDirectory(false), "");
    // The user folder counts only together with a manager; without one it is passed over for the
    // folder beside the file.
    EXPECT_STREQ(plain.GetMediaDirectory(true, (dir / "mine").c_str()), (dir / "Scene.dzm/").c_str());
}

// A name from a file is made safe once: the file on disk and the name handed back
// (which the scene text writes) are the same.
TEST(DezMedia, OneSafeNameOnDiskAndInTheText)
{
    // `safe` is the expected last part of `name`. A control character becomes one underscore, and
    // so does each line-separator character made of several bytes: C2 85 turns into one "_", not
    // two. Other UTF-8 text such as C3 A9 stays as it is.
    struct Case
    {
        const char* name;
        const char* safe;
    } cases[] = {
        {"plain.png", "plain.png"},
        {"dir/li\nne.png", "li_ne.png"},
        {"tab\tcr\r.png", "tab_cr_.png"},
        {"nel\xC2\x85ls\xE2\x80\xA8ps\xE2\x80\xA9.png", "nel_ls_ps_.png"},
        {"del\x7F,comma.png", "del_,comma.png"}, // "," is written "\;" and read back
        {"caf\xC3\xA9.png", "caf\xC3\xA9.png"},
    };
    TempDir dir;
    WriteBytes(dir / "tex.png", {7, 8, 9});
    const std::string file = dir / "scene.dez";
    // One record serves all cases. The expected names all differ, so no numbered folder comes into
    // play.
    WriteMediaProject(file, true, {dir / "tex.png"});
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectOpen(file.c_str(), nullptr, false, true));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.safe);
        EXPECT_STREQ(DezMediaSafeName(c.name).Buffer(), c.safe);
        ASSERT_TRUE(io.FieldReadBegin("Media", 0));
        io.FieldReadC();
        DezString name(c.name);
        DezString relative;
        ASSERT_TRUE(io.FieldReadEmbeddedFile(name, relative, nullptr, nullptr));
        // The name handed back has to match what the function on its own returned, and reading
        // through it next proves the file exists under it.
        EXPECT_EQ(std::string(name.Buffer()), dir / ("scene.dzm/" + std::string(c.safe)));
        EXPECT_EQ(ReadBytes(name.Buffer()), std::vector<unsigned char>({7, 8, 9}));
    }
    io.ProjectClose();
}

// Template folders are made below the media folder held open: with a link at
// "templates" nothing is made where it points.
TEST(DezMedia, TemplateFoldersAreNotMadeThroughALink)
{
    TempDir dir;
    ::mkdir((dir / "scene.dzm").c_str(), 0777);
    ::mkdir((dir / "elsewhere").c_str(), 0777);
    // Asserted because without the link the check for an empty folder would prove nothing.
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "scene.dzm/templates").c_str()), 0);
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // Sets the media folder directly, so no project has to be opened.
    io.SetEmbeddingExtractionFolder((dir / "scene.dzm/").c_str());
    // The last dotted part names the template and is dropped: "lib.parts.box" gives lib/parts. The
    // path is returned even though the folders could not be made.
    EXPECT_STREQ(io.GetContainerTemplateDirectory("lib.parts.box", true),
                 (dir / "scene.dzm/templates/lib/parts").c_str());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));

    // Without the link the folders are made.
    ::unlink((dir / "scene.dzm/templates").c_str());
    // Another middle part than before, so the folder found below must come from this call. The
    // link was removed, not the folder it pointed to.
    io.GetContainerTemplateDirectory("lib.props.box", true);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "scene.dzm/templates/lib/props"));
}
