/*
 * Writes DEZ projects into memory blocks, named files and application streams, then checks the
 * resulting bytes, the status text and what is left on the disk. A DezIO is built on a status, a
 * project is created, fields are written, and ProjectClose finishes the footer and hands over the
 * result, which the helpers take apart by offset. One section has to be closed before an extension
 * section can begin. Tests that use the disk work in tagged folders below one scratch folder and
 * remove them at the end. Two of them change the file size limit and a signal handler of the whole
 * process, so they must restore both.
 */
#include "components/aw/Base/Utility/tests/processscratchfolder.h"
#include "dezwritefixture.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstream.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{
const std::string& ScratchFolder()
{
    return ProcessScratchFolder("dezproject");
}

/// A fresh folder for one test.
std::string MakeFolder(const char* tag)
{
    // Each calling test passes its own tag and removes the folder when done, which keeps file
    // counts and leftovers from mixing.
    std::string dir = ScratchFolder() + "/" + tag;
    ::mkdir(dir.c_str(), 0777);
    return dir;
}

std::string Slurp(const std::string& path)
{
    // A missing file gives an empty string, so a comparison fails with a readable message instead
    // of an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& text)
{
    // Replaces the file's content; the temporary stream is closed at the end of the statement,
    // before the test goes on.
    std::ofstream(path, std::ios::binary) << text;
}

int EntryCount(const std::string& dir)
{
    // Counts hidden names too, so a temporary file left behind under any name raises the number. A
    // folder that cannot be opened counts as 0.
    int n = 0;
    if (DIR* d = ::opendir(dir.c_str()))
    {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ++n;
        ::closedir(d);
    }
    return n;
}

/// The int value of the first binary record of that name.
long long IntField(const Bytes& b, const std::string& name, int width)
{
    size_t at = Find(b, name);
    // The type letter comes right after the name. A missing name or another type gives -1, so
    // callers should not expect -1 as a stored value.
    if (at == std::string::npos || b[at + name.size()] != 'I')
        return -1;
    // The byte before a name holds its length. Checking it catches a match inside a longer name.
    EXPECT_EQ(b[at - 1], name.size());
    (void)width;
    // Skips the type letter and reads four little-endian bytes. Int values have this size in both
    // record widths; the width affects the record's leading numbers.
    return static_cast<long long>(ReadLE(b, at + name.size() + 1, 4));
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

// Creates one small project per row and checks which version is really used, then walks the start
// of the file byte by byte.
TEST(DezProject, BinaryHeaderAndVersionRules)
{
    struct Case
    {
        int asked;
        int written;
        // The number in the fixed header at byte 23. It can differ from the version used: 5800 is
        // written there as 3000.
        uint32_t header;
        int headerVersion;
        DezIO::BinaryType type;
    };
    // Versions out of range are moved: 0 and 7800 become 7700, while 7000 and 7099 rise to 7100.
    // 5800, 6100 and 7500 are kept. Header version 1004 goes with 7700, and the other rows have
    // 1003.
    const Case cases[] = {
        {0, 7700, 7700, 1004, DezIO::eBinary64},    {7000, 7100, 7100, 1003, DezIO::eBinary32},
        {7099, 7100, 7100, 1003, DezIO::eBinary32}, {7800, 7700, 7700, 1004, DezIO::eBinary64},
        {5800, 5800, 3000, 1003, DezIO::eBinary32}, {6100, 6100, 6100, 1003, DezIO::eBinary32},
        {7500, 7500, 7500, 1003, DezIO::eBinary64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.asked);
        DezStatus status;
        DezIO io(c.type, status);
        DezIOFileHeaderInfo info;
        info.mFileVersion = c.asked;
        // Sixteen bytes are far fewer than the file needs, so the project must grow the block. The
        // test never touches this pointer again and frees what ProjectClose hands back.
        void* block = DezMalloc(16);
        ASSERT_TRUE(io.ProjectCreate(block, 0, nullptr, true, false, &info));
        // The info is written back, so the caller learns the version actually used.
        EXPECT_EQ(info.mFileVersion, c.written);
        EXPECT_EQ(io.GetFileVersionNumber(), c.written);
        void* data = nullptr;
        size_t size = 0;
        EXPECT_TRUE(io.ProjectClose(&data, &size));
        Bytes b(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        DezFree(data);
        // The length is given because the text holds zero bytes; without it the string would end
        // after the 20 visible characters.
        const std::string magic("Rizorir DEZ Binary  \0\x1A\0", 23);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 23), magic);
        EXPECT_EQ(ReadLE(b, 23, 4), c.header);
        // Records begin with three numbers of this width and a length byte. With 4 the first
        // name's length is at 27 + 12 = 39 and its text at 40; with 8 they are at 51 and 52.
        const int w = c.type == DezIO::eBinary32 ? 4 : 8;
        EXPECT_EQ(b[27 + 3 * w], 18u);
        EXPECT_EQ(std::string(b.begin() + 28 + 3 * w, b.begin() + 46 + 3 * w), "DEZHeaderExtension");
        EXPECT_EQ(IntField(b, "DEZHeaderVersion", w), c.headerVersion);
        EXPECT_EQ(IntField(b, "DEZVersion", w), c.written);
        EXPECT_EQ(IntField(b, "EncryptionType", w), 0);
        // The extended header ends where the main section's first record begins.
        EXPECT_EQ(ReadLE(b, 27, w) + 3 * w + 1, Find(b, "FileId"));
        EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    }
}

namespace
{
// The least a writer needs to be handed to a project.
class HeaderTestWriter : public DezWriter
{
public:
    using DezWriter::DezWriter;
    bool FileCreate(char*) override { return true; }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    bool GetWriteOptions() override { return true; }
    bool Write(DezDocument*) override { return true; }
    bool PreprocessScene(DezScene&) override { return true; }
    bool PostprocessScene(DezScene&) override { return true; }
};
} // namespace

// Compares the text header with literal strings, leaving out the parts that vary with the time of
// writing, and then repeats the create with a writer and version 7700.
TEST(DezProject, AsciiHeaderAndExtendedHeaderFields)
{
    MemoryProject p(DezIO::eBinary32, false, 7400);
    ASSERT_TRUE(p.created);
    std::string text = p.Text();
    // Stops after "Year: " because the value depends on when the test runs.
    const std::string head = "; DEZ 7.4.0 project file\n"
                             "; ----------------------------------------------------\n"
                             "\n"
                             "DEZHeaderExtension:  {\n"
                             "\tDEZHeaderVersion: 1003\n"
                             "\tDEZVersion: 7400\n"
                             "\tCreationTimeStamp:  {\n"
                             "\t\tVersion: 1000\n"
                             "\t\tYear: ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Nothing has been written after the header yet, so the text must end with its closing brace.
    const std::string tail = "\t}\n\tCreator: \"DIV IVA/DEZ Plugins version 2020.1.1\"\n}\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("FileId"), std::string::npos);
    p.io.FieldWriteI("Content", 1);
    Bytes all = p.Close(); // text files have no footer
    std::string full(all.begin(), all.end());
    // "Content: 1" and the line break are 11 characters; nothing may follow them.
    EXPECT_EQ(full.substr(full.size() - 11), "Content: 1\n");

    // A writer and version 7700 add "OtherFlags" with "TCDefinition"; a resolution is written when set.
    // A writer the registry does not list as built in also marks the file as a plug-in's.
    for (const bool genuine : {false, true})
    {
        SCOPED_TRACE(genuine);
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 7700;
        info.mDefaultRenderResolution.mIsSet = true;
        info.mDefaultRenderResolution.mCameraName = "Cam";
        info.mDefaultRenderResolution.mResolutionMode = "Fixed";
        // The height is left at its default, so the expected text has CameraResolutionH: 0.
        info.mDefaultRenderResolution.mResolutionW = 640;
        DezManager* manager = DezManager::Create();
        // Writer 0 is the built-in DEZ 7 writer; no entry has id 99.
        HeaderTestWriter writer(*manager, genuine ? 0 : 99, status);
        EXPECT_EQ(writer.IsGenuine(), genuine);
        void* block = DezMalloc(16);
        ASSERT_TRUE(io.ProjectCreate(block, 0, &writer, false, false, &info));
        void* data = nullptr;
        size_t size = 0;
        io.ProjectClose(&data, &size);
        const std::string with(static_cast<char*>(data), size);
        DezFree(data);
        EXPECT_NE(with.find("\tCurrentCameraResolution:  {\n\t\tCameraName: \"Cam\"\n\t\tCameraResolutionMode: "
                            "\"Fixed\"\n\t\tCameraResolutionW: 640\n\t\tCameraResolutionH: 0\n\t}\n"),
                  std::string::npos);
        // The plug-in line appears in the expected text for the writer with id 99 and is missing
        // for id 0. The closing braces are part of the text, so this block must also be the last
        // in the header.
        EXPECT_NE(with.find("\tOtherFlags:  {\n\t\tTCDefinition: " + std::to_string(DezTCGetDefinition()) +
                            (genuine ? "" : "\n\t\tFlagIOPlugin: 1") + "\n\t}\n}\n"),
                  std::string::npos);
        EXPECT_LT(with.find("CurrentCameraResolution"), with.find("CreationTimeStamp"));
        manager->Destroy();
    }
}

TEST(DezProject, SectionHeaderRecordsAndFooter)
{
    // Vary the last record's name so that one footer meets an aligned position.
    bool sawFullPadding = false;
    // Sixteen name lengths move the end of the records one byte at a time, so each remainder
    // modulo 16 occurs once.
    for (int extra = 0; extra < 16; ++extra)
    {
        MemoryProject p(DezIO::eBinary32, true, 7400);
        p.io.FieldWriteI(std::string(static_cast<size_t>(extra + 1), 'n').c_str(), 1);
        // Taken before closing, this is where the footer begins.
        const long long T = p.Tell();
        Bytes b = p.Close();
        ASSERT_EQ(b.size() % 16, 0u);
        // The last 144 bytes are the distance (4), the version (4), 120 zero bytes and a 16-byte
        // code. 144 is a multiple of 16, so this block starts on an aligned position.
        const size_t blockStart = b.size() - 144;
        // The null record that ends the section is 3 * 4 + 1 = 13 zero bytes in this width, and
        // the 16-byte source check comes after it.
        const size_t checkAt = static_cast<size_t>(T) + 13;
        // Padding fills up to the next multiple of 16 and is never empty: when the check already
        // ends on one, 16 bytes are added.
        const size_t pad = blockStart - (checkAt + 16);
        EXPECT_GE(pad, 1u);
        EXPECT_LE(pad, 16u);
        sawFullPadding |= pad == 16;
        EXPECT_EQ(Slice(b, static_cast<size_t>(T), 13), Bytes(13, 0)); // null record
        EXPECT_EQ(Slice(b, checkAt + 16, pad), Bytes(pad, 0));
        EXPECT_EQ(ReadLE(b, blockStart, 4), 0u); // main section: distance 0
        EXPECT_EQ(ReadLE(b, blockStart + 4, 4), 7400u);
        EXPECT_EQ(Slice(b, blockStart + 8, 120), Bytes(120, 0));

        // "FileId" is 16 raw bytes; the footer's source check matches it for this creation time.
        size_t id = Find(b, "FileId");
        // The offsets from here on follow one layout: the name, a type letter, a four-byte length,
        // then the data, so the data starts five bytes after the name.
        ASSERT_NE(id, std::string::npos);
        EXPECT_EQ(b[id + 6], 'R');
        EXPECT_EQ(ReadLE(b, id + 7, 4), 16u);
        Bytes fileId = Slice(b, id + 11, 16);
        Bytes check = Slice(b, checkAt, 16);
        // The search starts at FileId because "CreationTime" is also the beginning of
        // "CreationTimeStamp" in the header before it.
        size_t ct = Find(b, "CreationTime", id);
        ASSERT_NE(ct, std::string::npos);
        ASSERT_EQ(b[ct + 12], 'S');
        std::string when(b.begin() + static_cast<long>(ct) + 12 + 5,
                         b.begin() + static_cast<long>(ct + 12 + 5 + ReadLE(b, ct + 13, 4)));
        // A date and time such as "2024-07-09 08:05:03:045" has 23 characters.
        EXPECT_EQ(when.size(), 23u);
        size_t cr = Find(b, "Creator", ct);
        ASSERT_NE(cr, std::string::npos);
        const std::string creator = "DIV IVA/DEZ Plugins version 2020.1.1 build=e742393eb";
        EXPECT_EQ(ReadLE(b, cr + 8, 4), creator.size());

        DezStatus status;
        DezIO reader(DezIO::eBinary32, status);
        reader.SetCreationTime(DezString(when.c_str()));
        // The function takes writable pointers and may change the buffers, so each of the two
        // calls gets its own copies.
        Bytes c1 = check, f1 = fileId;
        EXPECT_TRUE(reader.TestSourceCheck(c1.data(), f1.data()));
        // A footer made at another creation time fails.
        reader.SetCreationTime(DezString("2001-02-03 04:05:06:700"));
        Bytes c2 = check, f2 = fileId;
        EXPECT_FALSE(reader.TestSourceCheck(c2.data(), f2.data()));
        if (extra == 0)
        {
            // Every file ends in the same 16-byte extension code.
            MemoryProject other(DezIO::eBinary64, true, 7700);
            // Differs in record width and version from the file above, so an equal code cannot
            // depend on either.
            Bytes o = other.Close();
            EXPECT_EQ(Slice(o, o.size() - 16, 16), Slice(b, b.size() - 16, 16));
        }
    }
    // Without this check the loop could pass without ever meeting the aligned case.
    EXPECT_TRUE(sawFullPadding);
}

// Writes a main section and one extension section and follows the distance stored in each footer
// back to the section's start.
TEST(DezProject, ExtensionSectionsChainTheirFooters)
{
    MemoryProject p(DezIO::eBinary64, true, 7700);
    EXPECT_FALSE(p.io.ProjectCreateExtensionSection()); // a section is still current
    p.io.FieldWriteI("Main", 1);
    EXPECT_TRUE(p.io.ProjectCloseSection());
    // -1 means that no section is current; the main section is 0 and extensions count from 1.
    EXPECT_EQ(p.io.ProjectGetCurrentSection(), -1);
    // Read between closing one section and opening the next, this is both the end of the main
    // footer and the start of the extension.
    const long long start = p.Tell();
    ASSERT_TRUE(p.io.ProjectCreateExtensionSection());
    EXPECT_EQ(p.io.ProjectGetExtensionSectionCount(), 1);
    EXPECT_EQ(p.io.ProjectGetCurrentSection(), 1);
    p.io.FieldWriteI("Ext", 2);
    Bytes b = p.Close();
    const size_t lastBlock = b.size() - 144;
    // The footer holds how far back the section begins, counted from the footer block itself, so
    // sections can be found from the end of the file.
    EXPECT_EQ(ReadLE(b, lastBlock, 4), lastBlock - static_cast<size_t>(start));
    EXPECT_EQ(ReadLE(b, lastBlock + 4, 4), 7700u);
    // The main footer ends right where the extension section starts.
    EXPECT_EQ(ReadLE(b, static_cast<size_t>(start) - 144, 4), 0u);
    // An extension section starts straight with its first record, whose name comes after 3 * 8 + 1
    // = 25 bytes in this width.
    EXPECT_EQ(Find(b, "FileId", static_cast<size_t>(start)), static_cast<size_t>(start) + 25);
}

TEST(DezProject, CreationTimeTextAndKeyAreClamped)
{
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // Signs are dropped before the limits apply: hour -5 becomes 05, and second -61 becomes 61 and
    // then 59. Month and day 0 rise to 1, minute 75 falls to 59, the year to 9999 and the
    // milliseconds to 999.
    io.SetCreationTime(DezString("12345-0-0 -5:75:-61:4321"));
    EXPECT_STREQ(io.GetCreationTime().Buffer(), "9999-01-01 05:59:59:999");
    // The key is the digits of the text cut at 16 characters, so the last digit of the
    // milliseconds is lost: 999 leaves 99.
    EXPECT_STREQ(io.GetMangledCreationTime().Buffer(), "9999010105595999");
    io.SetCreationTime(DezString("2024-7-9 8:5:3:45"));
    EXPECT_STREQ(io.GetCreationTime().Buffer(), "2024-07-09 08:05:03:045");
    EXPECT_STREQ(io.GetMangledCreationTime().Buffer(), "2024070908050304");
    io.SetCreationTime(DezString("1999-x")); // unmatched fields keep their values
    EXPECT_STREQ(io.GetCreationTime().Buffer(), "1999-07-09 08:05:03:045");

    int major, minor, revision;
    DezIO::ProjectConvertVersionNumber(7500, major, minor, revision);
    // 7500 splits into 7, 5 and 0, folded into one number here so that a single check covers all
    // three.
    EXPECT_EQ(major * 10000 + minor * 100 + revision, 70500);
    EXPECT_EQ(DezFileVersionStrToInt("DEZ201900"), 201900);
    EXPECT_EQ(DezFileVersionStrToInt("DEZ200508_MB70"), 2005);
    // Has the same form as the accepted "DEZ201900" and still gives -1, so the result does not
    // come from simply parsing the digits.
    EXPECT_EQ(DezFileVersionStrToInt("DEZ201700"), -1);
    EXPECT_EQ(DezFileVersionStrToInt(""), -1);
}

// Follows the output file through create and close: which name it gets, what happens to an older
// file on error and on success, and what becomes of the data folder beside it.
TEST(DezProject, FilesByNameReplaceTheOldOutputOnlyWhenComplete)
{
    const std::string dir = MakeFolder("names");
    // Extensions: ".dez" added unless dez or tmp (any case).
    struct Name
    {
        const char* given;
        const char* created;
    };
    // An extension other than the two known ones is kept and ".dez" goes after it, so d.txt
    // becomes d.txt.dez and not d.dez.
    for (const Name& n :
         {Name{"a", "a.dez"}, Name{"b.tmp", "b.tmp"}, Name{"c.DEZ", "c.DEZ"}, Name{"d.txt", "d.txt.dez"}})
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        ASSERT_TRUE(io.ProjectCreate((dir + "/" + n.given).c_str(), nullptr, true, false, nullptr));
        EXPECT_STREQ(io.GetFilename(), n.created);
        EXPECT_TRUE(io.ProjectClose());
        EXPECT_EQ(Slurp(dir + "/" + n.created).substr(0, 7), "Rizorir");
    }
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        // The direct form takes the name exactly as given and adds no extension.
        ASSERT_TRUE(io.ProjectCreateDirect((dir + "/direct").c_str(), nullptr, true, false, nullptr));
        EXPECT_TRUE(io.ProjectClose());
        EXPECT_EQ(Slurp(dir + "/direct").substr(0, 7), "Rizorir");
    }

    // An older file survives a write that ends in error; no temporary file is left.
    const std::string target = dir + "/scene.dez";
    Spit(target, "old content");
    // Counted after the old file is in place, so the number must be the same once the failed write
    // is over.
    const int before = EntryCount(dir);
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        ASSERT_TRUE(io.ProjectCreate(target.c_str(), nullptr, true, false, nullptr));
        EXPECT_EQ(Slurp(target), "old content"); // untouched while writing
        io.FieldWriteI(1);                       // no field open: error
        // The earlier error makes the close fail, and the new output is dropped instead of
        // replacing the target.
        EXPECT_FALSE(io.ProjectClose());
    }
    EXPECT_EQ(Slurp(target), "old content");
    EXPECT_EQ(EntryCount(dir), before);

    // A successful write replaces it, and the empty data folder of the old project goes.
    ::chmod(target.c_str(), 0640);
    ::mkdir((dir + "/scene.dzd").c_str(), 0777);
    // A parent folder whose name holds ".dez" is not mistaken for the file's own.
    const std::string nested = dir + "/pack.dez";
    ::mkdir(nested.c_str(), 0777);
    ::mkdir((dir + "/pack.dzd").c_str(), 0777);
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        ASSERT_TRUE(io.ProjectCreate(target.c_str(), nullptr, true, false, nullptr));
        io.FieldWriteI("Ok", 1);
        EXPECT_TRUE(io.ProjectClose());
        DezIO inner(DezIO::eBinary32, status);
        // The parent folder is itself called pack.dez. If the data folder's name came from the
        // first ".dez" in the path, pack.dzd would be the one removed.
        ASSERT_TRUE(inner.ProjectCreate((nested + "/scene").c_str(), nullptr, true, false, nullptr));
        EXPECT_TRUE(inner.ProjectClose());
    }
    EXPECT_EQ(Slurp(target).substr(0, 7), "Rizorir");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // A newly made file would take its mode from the process umask; 0640 shows that the mode was
    // carried over from the file replaced.
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file's permissions
    EXPECT_FALSE(IsFolder(dir + "/scene.dzd"));
    EXPECT_TRUE(IsFolder(dir + "/pack.dzd"));
    EXPECT_EQ(Slurp(nested + "/scene.dez").substr(0, 7), "Rizorir");

    // A folder cannot be created over.
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // The name already ends in ".dez", so it is used unchanged and meets the existing folder.
    EXPECT_FALSE(io.ProjectCreate(nested.c_str(), nullptr, true, false, nullptr));
    EXPECT_EQ(std::string(status.GetErrorString()), "Unable to create file " + nested);
    std::system(("rm -rf " + dir).c_str());
}

// Opens the same files with and without the direct form. The values of "Comments" differ between
// the places, so the text read tells which file was used.
TEST(DezProject, OpeningDirectlyNeedsNoHeaderAndIgnoresTheDataFolder)
{
    const std::string dir = MakeFolder("direct");
    Spit(dir + "/plain.tak", "Comments: \"plain\"\n");
    Spit(dir + "/scene.dez", "; DEZ 7.4.0 project file\nComments: \"file\"\n");
    ::mkdir((dir + "/scene.dzd").c_str(), 0777);
    // Sits beside scene.dez with the same version, so the comment text is the one thing that tells
    // the two apart.
    Spit(dir + "/scene.dzd/Project.txt", "; DEZ 7.4.0 project file\nComments: \"folder\"\n");
    struct Case
    {
        const char* name;
        bool direct;
        bool opens;
        // A text without a header line is given version 1000 when opened directly. Rows that fail
        // do not use this value.
        int version;
        const char* comments; // read from the main section; on failure the status text
    } cases[] = {
        {"plain.tak", true, true, 1000, "plain"},
        {"plain.tak", false, false, 0, "File is corrupted plain.tak"},
        {"scene.dez", true, true, 7400, "file"},
        {"scene.dez", false, true, 7400, "folder"},
        {"missing.tak", true, false, 0, "Unable to open file "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.direct ? " direct" : " plain"));
        const std::string path = dir + "/" + c.name;
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        io.Dez7Support(true);
        const bool opened = c.direct ? io.ProjectOpenDirect(path.c_str(), nullptr, false, true)
                                     : io.ProjectOpen(path.c_str(), nullptr, false, true);
        ASSERT_EQ(opened, c.opens) << status.GetErrorString();
        if (!opened)
        {
            // rfind with position 0 tests for a prefix, because the message for the missing file
            // goes on with its path.
            EXPECT_EQ(std::string(status.GetErrorString()).rfind(c.comments, 0), 0u) << status.GetErrorString();
            continue;
        }
        EXPECT_FALSE(io.IsBinary());
        EXPECT_EQ(io.GetFileVersionNumber(), c.version);
        EXPECT_STREQ(io.FieldReadC("Comments", ""), c.comments);
        EXPECT_TRUE(io.ProjectClose());
    }
    std::system(("rm -rf " + dir).c_str());
}

// Uses the process file size limit to make the disk refuse bytes, so a failure at the last flush
// can be produced at will.
TEST(DezProject, FailedFinalFlushIsReportedAndKeepsTheOldFile)
{
    const std::string dir = MakeFolder("full");
    const std::string target = dir + "/out.dez";
    Spit(target, "previous");
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the project can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // 200 bytes are less than even a nearly empty project takes. The hard limit is kept, so the
    // old soft limit can be set again without privileges.
    struct rlimit limit = {200, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectCreate(target.c_str(), nullptr, true, false, nullptr));
    io.FieldWriteI("Data", 1); // everything still sits in the 8 KiB cache
    // Still success, because nothing has reached the disk; the failure can first appear when the
    // close flushes the cache.
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_FALSE(io.ProjectClose());
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Write error");
    EXPECT_EQ(Slurp(target), "previous");
    // Just out.dez is left, so the unfinished temporary file was removed too.
    EXPECT_EQ(EntryCount(dir), 1);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Put back after the limit. Both belong to the whole process, and tests that run later need to
    // write larger files.
    std::signal(SIGXFSZ, oldHandler);
    std::system(("rm -rf " + dir).c_str());
}

// Records are staged in memory before they reach the file layers: a write the disk
// refuses in the middle of a long list must still fail the status before the close.
TEST(DezProject, WriteRefusedInTheMiddleFailsTheStatusBeforeTheClose)
{
    const std::string dir = MakeFolder("fullmiddle");
    const std::string target = dir + "/out.dez";
    Spit(target, "previous");
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Far larger than the cache, so several flushes succeed before one is refused, unlike in the
    // test above.
    struct rlimit limit = {100000, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectCreate(target.c_str(), nullptr, true, false, nullptr));
    // Each record takes 12 + 1 + 4 + 1 + 4 = 22 bytes, so 40000 of them would need 880000 and pass
    // the limit long before the end. The loop stops at the first error in the status.
    for (int i = 0; i < 40000 && status.GetCode() == DezStatus::eSuccess; ++i)
        io.FieldWriteI("Data", i);
    // Checked before the close, since the point is that the error shows while writing.
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_FALSE(io.ProjectClose());
    EXPECT_EQ(Slurp(target), "previous");
    EXPECT_EQ(EntryCount(dir), 1);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    std::system(("rm -rf " + dir).c_str());
}

// Covers scrambling and back, the key setting, the record in the file and the check a reader
// makes.
TEST(DezProject, PasswordRecordAndKeySetting)
{
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    EXPECT_EQ(std::strlen(io.GetPasswordKey()), 5u);
    for (const char* pw : {"", "a", "pw", "secret"})
    {
        DezString scrambled, plain;
        io.EncryptPasswordV1(DezString(pw), scrambled);
        // The scramble is as long as the password, except that an empty password gives one byte.
        EXPECT_EQ(scrambled.GetLen(), std::max<size_t>(1, std::strlen(pw)));
        io.DecryptPasswordV1(scrambled, plain);
        EXPECT_STREQ(plain.Buffer(), pw);
    }
    // One character: that character XOR the start byte (the empty password's scramble).
    DezString empty, one;
    io.EncryptPasswordV1(DezString(""), empty);
    io.EncryptPasswordV1(DezString("x"), one);
    // The empty password's single byte is the start byte itself, so the expected value needs no
    // constant: it is 'x' XOR that byte.
    EXPECT_EQ(static_cast<unsigned char>(one.Buffer()[0]),
              static_cast<unsigned char>('x' ^ static_cast<unsigned char>(empty.Buffer()[0])));

    // The key is a setting; the default stays the same for every project.
    DezString byDefault, byOther;
    io.EncryptPasswordV1(DezString("secret"), byDefault);
    DezIO other(DezIO::eBinary32, status);
    other.SetPasswordKey("Q1w2E");
    other.SetPasswordKey("toolong"); // refused: keeps "Q1w2E"
    EXPECT_STREQ(other.GetPasswordKey(), "Q1w2E");
    other.EncryptPasswordV1(DezString("secret"), byOther);
    EXPECT_NE(std::string(byDefault.Buffer()), std::string(byOther.Buffer()));

    // Written at the top level of a binary section, once.
    MemoryProject p(DezIO::eBinary32, true, 7400);
    p.io.FieldWriteBegin("Block");
    p.io.FieldWriteBlockBegin();
    // Refused because a block is still open. Once block and field are ended, the same call
    // succeeds.
    EXPECT_FALSE(p.io.WritePassword("pw"));
    p.io.FieldWriteBlockEnd();
    p.io.FieldWriteEnd();
    EXPECT_TRUE(p.io.WritePassword("pw"));
    EXPECT_TRUE(p.io.IsPasswordProtected());
    EXPECT_FALSE(p.io.WritePassword("pw"));
    Bytes b = p.Peek();
    // The scrambled text is stored as a string record of this name; its length of 2 is that of
    // "pw".
    size_t at = Find(b, "NodeId");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(b[at + 6], 'S');
    EXPECT_EQ(ReadLE(b, at + 7, 4), 2u);
    // A password whose scramble holds a zero byte could not be read back: refused.
    DezString cut;
    p.io.EncryptPasswordV1(DezString("a longer password 12"), cut);
    // The password has 20 characters and a DezString ends at the first zero byte, so a shorter
    // length proves that the scramble holds one. Without this the refusal below would not test
    // that case.
    ASSERT_LT(cut.GetLen(), 20u);
    MemoryProject q(DezIO::eBinary32, true, 7400);
    EXPECT_FALSE(q.io.WritePassword("a longer password 12"));
    MemoryProject text(DezIO::eBinary32, false, 7400);
    EXPECT_FALSE(text.io.WritePassword("pw"));

    // Checking against a stored scramble, as a reader sets it.
    DezIO::InternalImpl& d = *io.GetImpl();
    io.EncryptPasswordV1(DezString("right"), d.mPassword);
    d.mPasswordProtected = true;
    EXPECT_FALSE(io.CheckPassword("wrong"));
    // The order of these three checks matters: the right password lifts the protection, and after
    // that even a wrong one is accepted.
    EXPECT_TRUE(io.CheckPassword("right"));
    EXPECT_TRUE(io.CheckPassword("wrong")); // no longer protected
}

namespace
{
/// An application stream over a byte vector.
class VectorStream : public DezStream
{
public:
    Bytes data;
    // Mutable because Read is const in the interface and still has to move the position.
    mutable long pos = 0;
    bool open = false;
    // Makes Open report failure, for the test of a stream that cannot be opened.
    bool refuseOpen = false;
    std::string lastMode;
    EState GetState() override { return open ? eOpen : eClosed; }
    // Sets the state and returns it. The position is left alone, so a test that reads what it
    // wrote has to rewind.
    bool Open(void*) override { return open = !refuseOpen; }
    bool Close() override
    {
        open = false;
        return true;
    }
    bool Flush() override { return true; }
    // Grows the vector when the write passes its end and otherwise overwrites in place, so a
    // writer can seek back and change earlier bytes without cutting off what follows.
    int Write(const void* d, int n) override
    {
        if (static_cast<size_t>(pos) + static_cast<size_t>(n) > data.size())
            data.resize(static_cast<size_t>(pos) + static_cast<size_t>(n));
        std::memcpy(data.data() + pos, d, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    int Read(void* buffer, int n) const override
    {
        // At or past the end, or before the start, nothing is read and the position stays.
        if (n <= 0 || pos < 0 || static_cast<size_t>(pos) >= data.size())
            return 0;
        // Near the end fewer bytes than asked are returned; the caller has to use the returned
        // count.
        size_t count = std::min(static_cast<size_t>(n), data.size() - static_cast<size_t>(pos));
        std::memcpy(buffer, data.data() + pos, count);
        pos += static_cast<long>(count);
        return static_cast<int>(count);
    }
    int GetReaderID() const override { return -1; }
    int GetWriterID() const override { return -1; }
    void Seek(const long long& offset, const DezFile::ESeekPos& origin) override
    {
        // An origin that is neither the beginning nor the current position counts from the end.
        // The result is not limited to the data, which is why Read checks the position itself.
        pos = static_cast<long>(origin == DezFile::eBegin     ? offset
                                : origin == DezFile::eCurrent ? pos + offset
                                                              : static_cast<long long>(data.size()) + offset);
    }
    long GetPosition() const override { return pos; }
    void SetPosition(long p) override { pos = p; }
    int GetError() const override { return 0; }
    void ClearError() override {}
};
} // namespace

// Writes through an application stream and checks the same landmarks as for memory and files: the
// magic text, the alignment, the footer and a field.
TEST(DezProject, StreamsReceiveTheSameLayout)
{
    VectorStream stream;
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 7700;
    ASSERT_TRUE(io.ProjectCreate(&stream, nullptr, nullptr, true, false, &info));
    io.FieldWriteI("Value", 3);
    EXPECT_TRUE(io.ProjectClose());
    // The project opened the stream and closes it again, so the caller gets it back closed.
    EXPECT_FALSE(stream.open);
    const Bytes& b = stream.data;
    ASSERT_GT(b.size(), 200u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 20), "Rizorir DEZ Binary  ");
    EXPECT_EQ(b.size() % 16, 0u);
    // The footer block begins 144 bytes before the end, with four bytes of distance before the
    // version.
    EXPECT_EQ(ReadLE(b, b.size() - 140, 4), 7700u);
    EXPECT_EQ(IntField(b, "Value", 8), 3);
}

TEST(DezProject, StreamsOpenAgainAndReadBack)
{
    // Every form a stream can carry: both record widths and text.
    struct Case
    {
        DezIO::BinaryType type;
        bool binary;
        int version;
    };
    for (const Case& c : {Case{DezIO::eBinary32, true, 7400}, Case{DezIO::eBinary64, true, 7700},
                          Case{DezIO::eBinary32, false, 7400}})
    {
        SCOPED_TRACE(c.version);
        SCOPED_TRACE(c.binary);
        VectorStream stream;
        {
            DezStatus status;
            DezIO io(c.type, status);
            io.Dez7Support(true);
            DezIOFileHeaderInfo info;
            info.mFileVersion = c.version;
            ASSERT_TRUE(io.ProjectCreate(&stream, nullptr, nullptr, c.binary, false, &info));
            io.FieldWriteI("Value", 3);
            io.FieldWriteBegin("Name");
            io.FieldWriteC("Model::Cube");
            io.FieldWriteD(2.5);
            io.FieldWriteEnd();
            // Closes inside the block, so the writing DezIO is gone before another one opens the
            // stream.
            ASSERT_TRUE(io.ProjectClose()) << status.GetErrorString();
        }
        // Opening a VectorStream does not rewind it, and after writing the position is no longer
        // at the header.
        stream.pos = 0;
        DezStatus status;
        DezIO io(c.type, status);
        io.Dez7Support(true);
        // Left at its defaults; ProjectOpen fills it in, so the version compared below comes from
        // the file.
        DezIOFileHeaderInfo info;
        ASSERT_TRUE(io.ProjectOpen(&stream, nullptr, nullptr, false, true, &info)) << status.GetErrorString();
        EXPECT_TRUE(stream.open);
        EXPECT_EQ(io.IsBinary(), c.binary);
        EXPECT_EQ(info.mFileVersion, c.version);
        EXPECT_EQ(io.FieldReadI("Value", 0), 3);
        ASSERT_TRUE(io.FieldReadBegin("Name"));
        EXPECT_STREQ(io.FieldReadC(), "Model::Cube");
        // 2.5 has an exact binary form, so plain equality holds for the text form too.
        EXPECT_EQ(io.FieldReadD(), 2.5);
        io.FieldReadEnd();
        EXPECT_TRUE(io.ProjectClose());
        EXPECT_FALSE(stream.open);
    }
}

// Covers two kinds of failure: a stream that cannot be opened, and one that opens but holds no
// project.
TEST(DezProject, StreamsThatRefuseOrHoldNoHeaderDoNotOpen)
{
    VectorStream refusing;
    refusing.refuseOpen = true;
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    EXPECT_FALSE(io.ProjectOpen(&refusing, nullptr, nullptr));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_EQ(std::string(status.GetErrorString()).rfind("Unable to open stream", 0), 0u);

    // Bytes that are no DEZ file: refused, and the stream is handed back closed.
    for (const std::string& text :
         {std::string(), std::string("not a scene file at all"), std::string(27, '\0')})
    {
        VectorStream garbage;
        // Three contents are tried: nothing, text without a header line, and 27 zero bytes, which
        // is as long as the fixed binary header of 23 + 4 bytes.
        garbage.data.assign(text.begin(), text.end());
        DezStatus s;
        DezIO reader(DezIO::eBinary32, s);
        EXPECT_FALSE(reader.ProjectOpen(&garbage, nullptr, nullptr, false, true));
        EXPECT_FALSE(garbage.open);
    }
}

// Writes a file with a main and an extension section, then adds another section through a file the
// test opened itself, and checks that the new footer points to the old end of the file.
TEST(DezProject, FootersReadBackAndUpdatingAppendsSections)
{
    const std::string dir = MakeFolder("update");
    const std::string path = dir + "/file.dez";
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 6100;
        ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, true, false, &info));
        io.FieldWriteI("Main", 1);
        io.ProjectCloseSection();
        ASSERT_TRUE(io.ProjectCreateExtensionSection());
        io.FieldWriteI("First", 2);
        EXPECT_TRUE(io.ProjectClose());
    }
    // The old size is where the added section must begin, and the checks at the end measure from
    // it.
    const size_t firstSize = Slurp(path).size();

    // Update the file as a caller-opened file, the way an extension section is added to a file read before.
    DezFile file;
    ASSERT_TRUE(file.Open(path.c_str(), DezFile::eReadWrite, true));
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // Resets the project and then fills the internals by hand, standing in for an open that would
    // have read these values from the file.
    io.ProjectReset();
    DezIO::InternalImpl& d = *io.GetImpl();
    d.mTop->Open(&file);
    d.mBinary = true;
    d.mAccess = 2;
    d.mFileVersion = 6100;
    long long start = -1;
    unsigned int version = 0;
    // Takes the position where a footer ends and gives back the start and version of its section,
    // here those of the extension section.
    ASSERT_TRUE(io.BinaryReadExtensionCode(static_cast<long long>(firstSize), start, version));
    EXPECT_GT(start, 0);
    EXPECT_EQ(version, 6100u);
    // The main section starts after the 27-byte fixed header. The start of the extension has to be
    // copied here, before the next call receives the same variables.
    d.mSectionStarts = {27, start};
    d.mSectionVersions = {6100, 6100};
    // Sixteen bytes earlier no footer ends, so the code is not found and the call says so.
    EXPECT_FALSE(io.BinaryReadExtensionCode(static_cast<long long>(firstSize) - 16, start, version));

    ASSERT_TRUE(io.ProjectCreateExtensionSection(false));
    // One extension was already in the file, so the new one is number two.
    EXPECT_EQ(io.ProjectGetExtensionSectionCount(), 2);
    io.FieldWriteI("Second", 3);
    // Closes the section alone; the file belongs to the test, which closes it next.
    io.ProjectCloseSection();
    file.Close();
    std::string bytes = Slurp(path);
    Bytes b(bytes.begin(), bytes.end());
    EXPECT_EQ(b.size() % 16, 0u);
    EXPECT_EQ(ReadLE(b, b.size() - 144, 4), b.size() - 144 - firstSize); // points back to its start
    // The added section starts at the old end, and its first name follows after 3 * 4 + 1 = 13
    // bytes.
    EXPECT_EQ(Find(b, "FileId", firstSize), firstSize + 13);
    std::system(("rm -rf " + dir).c_str());
}
