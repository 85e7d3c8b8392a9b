// Opening projects: header recognition, record widths, versions, sections,
// password records, and the refusal of malformed files.
#include "components/aw/Base/Utility/tests/processscratchfolder.h"
#include "diviva/fileio/dezcontainer/dezfieldlist.h"
#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{
// Builds project files, hands their bytes to ReadProject and checks what opens, which status
// results and which values read back. Files come from the writer through Simple or MemoryProject,
// or from plain text through TextBytes; the damage tests then overwrite single numbers at offsets
// worked out from the record layout. With false as its third argument ReadProject leaves the main
// section closed, so the test opens sections itself; otherwise fields can be read at once. Only
// the big-endian test goes through a real file, which it puts in this scratch folder.
const std::string& ScratchFolder()
{
    return ProcessScratchFolder("dezprojectread");
}

Bytes TextBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Overwrites four bytes in place, lowest byte first, so 7450 (0x1D1A) becomes 1A 1D 00 00. The
// vector is not grown: at + 4 must not exceed its size.
void PutLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The damage tests find records by these names and check these values, so a change here must be
// carried over to them. Version 0 leaves the choice to WriteFile, which gives 7400 for Binary32
// and 7700 for Ascii.
Bytes Simple(Form form, int version = 0)
{
    return WriteFile(
        form,
        [](DezIO& io)
        {
            io.FieldWriteI("A", 1);
            io.FieldWriteBegin("Block");
            io.FieldWriteBlockBegin();
            io.FieldWriteI("Inner", 2);
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
            io.FieldWriteI("Z", 3);
        },
        version);
}
} // namespace

TEST(DezProjectRead, RecordWidthFollowsTheHeaderVersion)
{
    Bytes v7400 = Simple(Form::Binary32, 7400);
    Bytes v7500 = Simple(Form::Binary64, 7500);
    Bytes v7450 = v7400;
    // The version takes bytes 23 to 26 of the header. Only that number changes and the records
    // stay 32-bit, which shows that the header version alone decides which widths may open: 7400
    // only 32, 7500 only 64, and 7450 in between either one.
    PutLE32(v7450, 23, 7450);
    struct Case
    {
        const Bytes* bytes;
        DezIO::BinaryType type;
        bool opens;
    } cases[] = {{&v7400, DezIO::eBinary32, true}, {&v7400, DezIO::eBinary64, false},
                 {&v7500, DezIO::eBinary64, true}, {&v7500, DezIO::eBinary32, false},
                 {&v7450, DezIO::eBinary32, true}, {&v7450, DezIO::eBinary64, true}};
    for (const Case& c : cases)
    {
        ReadProject r(*c.bytes, c.type, false);
        EXPECT_EQ(r.opened, c.opens);
        // A width that does not fit leaves the status untouched.
        EXPECT_EQ(r.status.GetCode(), DezStatus::eSuccess);
    }
    // With true the main section is already open, so Z can be read without a
    // ProjectOpenMainSection call.
    ReadProject r(v7400, DezIO::eBinary32, true);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.io.GetFileVersionNumber(), 7400);
    EXPECT_TRUE(r.io.IsBinary());
    EXPECT_EQ(r.io.FieldReadI("Z", 0), 3);
}

TEST(DezProjectRead, TextHeaderLines)
{
    struct Case
    {
        const char* line;
        int version;
    } cases[] = {{"; DEZ 6.1 project file\n", 6100},
                 {"; DEZ 7.5.0 project file\n", 7500},
                 {"; Zozevor 4.5 project file\n", 4050},
                 {"; Zozevor 2.7 project file\n", 2001},
                 {"; DEZ 5.8 Project File\n", 5800}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string text = std::string(c.line) + "A: 5\n";
        // The width is matched to the version for text files too, with 7500 as the first version
        // read as 64-bit.
        ReadProject r(TextBytes(text), c.version >= 7500 ? DezIO::eBinary64 : DezIO::eBinary32);
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        EXPECT_EQ(r.io.GetFileVersionNumber(), c.version);
        EXPECT_FALSE(r.io.IsBinary());
        EXPECT_EQ(r.io.FieldReadI("A", 0), 5);
    }
    // One extra letter after "project file" is enough for the line not to count as a header.
    // Unlike a width that does not fit, this does set the status.
    ReadProject notHeader(TextBytes("; DEZ 6.1 project files\nA: 5\n"), DezIO::eBinary32);
    EXPECT_FALSE(notHeader.opened);
    EXPECT_EQ(notHeader.status.GetCode(), DezStatus::eFailure);
}

TEST(DezProjectRead, UnsupportedMajorVersions)
{
    ReadProject eight(TextBytes("; DEZ 8.0.0 project file\nA: 5\n"), DezIO::eBinary64);
    EXPECT_FALSE(eight.opened);
    EXPECT_EQ(eight.status.GetCode(), DezStatus::eUnsupportedFileVersion);
    EXPECT_STREQ(eight.status.GetErrorString(), "DEZ file version 8.0.0 is not supported in this product");
    // The version stays available after the refusal, so a caller can still tell which version the
    // file had.
    EXPECT_EQ(eight.io.ProjectGetSectionVersion(0), 8000);

    // Version 7 files need DEZ 7 support switched on.
    ReadProject seven(Simple(Form::Binary32, 7400), DezIO::eBinary32, true, false);
    // The same bytes open in the width test above; only the last argument, the DEZ 7 switch,
    // differs.
    EXPECT_FALSE(seven.opened);
    EXPECT_STREQ(seven.status.GetErrorString(), "DEZ file version 7.4.0 is not supported in this product");
}

TEST(DezProjectRead, ExtendedHeaderFillsTheHeaderInformation)
{
    for (Form form : {Form::Binary32, Form::Ascii})
    {
        SCOPED_TRACE(FormName(form));
        DezIOFileHeaderInfo info;
        // The structure is filled while the project opens, so it can be checked without reading
        // any field.
        ReadProject r(Simple(form), WidthOf(form), true, true, &info);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(info.mFileVersion, form == Form::Binary32 ? 7400 : 7700);
        EXPECT_TRUE(info.mCreationTimeStampPresent);
        EXPECT_GT(info.mCreationTimeStamp.mYear, 2000);
        EXPECT_STREQ(info.mCreator.Buffer(), "DIV IVA/DEZ Plugins version 2020.1.1");
    }
}

TEST(DezProjectRead, SectionsAreFoundFromTheFooters)
{
    MemoryProject p(DezIO::eBinary32, true, 7400, true);
    p.io.FieldWriteI("Main", 1);
    // The main section has to be closed before an extension section is created, and each extension
    // before the next one.
    p.io.ProjectCloseSection();
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_TRUE(p.io.ProjectCreateExtensionSection());
        // The values 10 and 11 differ so that the reads below prove which section an index leads
        // to.
        p.io.FieldWriteI("Ext", 10 + k);
        p.io.ProjectCloseSection();
    }
    Bytes bytes = p.Close();
    ReadProject r(bytes, DezIO::eBinary32, false);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.io.ProjectGetExtensionSectionCount(), 2);
    // Sections are opened last to first, so finding one cannot depend on having read those before
    // it.
    ASSERT_TRUE(r.io.ProjectOpenExtensionSection(1));
    EXPECT_EQ(r.io.FieldReadI("Ext", 0), 11);
    EXPECT_FALSE(r.io.ProjectOpenMainSection()); // one section at a time
    r.io.ProjectCloseSection();
    ASSERT_TRUE(r.io.ProjectOpenExtensionSection(0));
    EXPECT_EQ(r.io.FieldReadI("Ext", 0), 10);
    r.io.ProjectCloseSection();
    ASSERT_TRUE(r.io.ProjectOpenMainSection());
    EXPECT_EQ(r.io.FieldReadI("Main", 0), 1);
    // Ext exists only in the extension sections, so the default 0 shows that their lists do not
    // leak into the main one.
    EXPECT_EQ(r.io.FieldReadI("Ext", 0), 0);
    r.io.ProjectCloseSection();
    // Reopening the main section reuses its parsed list, rewound.
    ASSERT_TRUE(r.io.ProjectOpenMainSection());
    EXPECT_EQ(r.io.FieldReadI("Main", 0), 1);
    r.io.ProjectCloseSection();
    // With two extension sections the valid indexes are 0 and 1, so 2 is the first one out of
    // range.
    EXPECT_FALSE(r.io.ProjectOpenExtensionSection(2));
    EXPECT_EQ(r.status.GetCode(), DezStatus::eFailure);
}

TEST(DezProjectRead, PasswordRecords)
{
    auto protectedFile = [](const char* password)
    {
        MemoryProject p(DezIO::eBinary32, true, 7400, true);
        // The password is written ahead of the first field of the section.
        EXPECT_TRUE(p.io.WritePassword(password));
        p.io.FieldWriteI("A", 1);
        return p.Close();
    };
    {
        ReadProject r(protectedFile("secret"), DezIO::eBinary32);
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.io.IsPasswordProtected());
        // The comparison respects case, and a failed try leaves the protection in place, so the
        // right password still works afterwards.
        EXPECT_FALSE(r.io.CheckPassword("Secret"));
        EXPECT_FALSE(r.io.CheckPassword(""));
        EXPECT_TRUE(r.io.CheckPassword("secret"));
        EXPECT_TRUE(r.io.CheckPassword("anything")); // no longer protected
        EXPECT_EQ(r.io.FieldReadI("A", 0), 1);
    }
    {
        ReadProject r(protectedFile(""), DezIO::eBinary32);
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.io.IsPasswordProtected());
        EXPECT_FALSE(r.io.CheckPassword("x"));
        EXPECT_TRUE(r.io.CheckPassword(""));
    }
    // A file without a password record accepts whatever password it is given.
    ReadProject open(Simple(Form::Binary32), DezIO::eBinary32);
    ASSERT_TRUE(open.opened);
    EXPECT_FALSE(open.io.IsPasswordProtected());
    EXPECT_TRUE(open.io.CheckPassword("whatever"));
    EXPECT_TRUE(open.io.CheckPassword(""));
}

TEST(DezProjectRead, SourceCheckTiesFooterToCreationTime)
{
    Bytes bytes = Simple(Form::Binary32);
    // The byte 0x0c is the name's length, 12, and the S after the name is the type code of a
    // string value. Adding 1 steps over the length byte, so the offset points at the first letter
    // of the name.
    size_t at = Find(bytes, std::string("\x0c") + "CreationTimeS") + 1;
    ASSERT_NE(at, std::string::npos);
    // The year's last digit inside the "CreationTime" string changes the time key.
    size_t year = at + std::string("CreationTime").size() + 1 + 4 + 3;
    // The replacement is a digit that differs from the old one whatever the year is, so the string
    // keeps its length and form and only the time it states changes.
    bytes[year] = bytes[year] == '9' ? '8' : '9';
    ReadProject r(bytes, DezIO::eBinary32);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.status.GetCode(), DezStatus::eInvalidFile);
    EXPECT_STREQ(r.status.GetErrorString(), "File is corrupted ");
}

TEST(DezProjectRead, MalformedRecordsEndWithFileIsCorrupted)
{
    for (Form form : {Form::Binary32, Form::Binary64})
    {
        SCOPED_TRACE(FormName(form));
        const int w = form == Form::Binary32 ? 4 : 8;
        const Bytes good = Simple(form);
        size_t a = Find(good, std::string(1, '\1') + "A"); // name length 1, name "A"
        ASSERT_NE(a, std::string::npos);
        // A record starts with three numbers of w bytes: its end offset, its value count and the
        // byte length of its value list. The name length byte follows, so the head lies 3 * w
        // before it. With w = 4 these are at a - 12, a - 8 and a - 4.
        size_t head = a - 3 * static_cast<size_t>(w);
        uint64_t end = ReadLE(good, head, w);
        auto put = [&](Bytes& b, size_t at, uint64_t v)
        {
            for (int i = 0; i < w; ++i)
                b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        };
        // Each case replaces one of the three head numbers in a fresh copy. End offsets count from
        // the start of the file, which is why head itself stands for a record of no length.
        struct Case
        {
            const char* what;
            size_t at;
            uint64_t value;
        } cases[] = {
            {"value list longer than its record", head + 2 * w, 1000},
            {"end offset before its start", head, head - 1},
            {"end offset beyond the file", head, good.size() + 10},
            {"end offset equal to its start", head, head},
            {"value count the list cannot hold", head + w, 1000000},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Bytes bad = good;
            put(bad, c.at, c.value);
            ReadProject r(bad, WidthOf(form), false);
            // Opening the file succeeds despite the damage, because the section's records are
            // first read when the main section is opened.
            ASSERT_TRUE(r.opened);
            EXPECT_FALSE(r.io.ProjectOpenMainSection());
            EXPECT_EQ(r.status.GetCode(), DezStatus::eInvalidFile);
            // The file stores 1 for A, so getting the default 7 shows that no list was left open
            // to read from.
            EXPECT_EQ(r.io.FieldReadI("A", 7), 7);
        }
        (void)end;

        // The same damage to the record of a nested block, and a nested record or the
        // nested block's null record reaching past the record that holds them: the
        // block is refused, the section's list stays readable.
        size_t inner = Find(good, std::string(1, '\5') + "Inner");
        ASSERT_NE(inner, std::string::npos);
        size_t innerHead = inner - 3 * static_cast<size_t>(w);
        // Inner is the block's last field, so its end offset is also where the block's null record
        // starts.
        uint64_t innerEnd = ReadLE(good, innerHead, w);
        size_t block = Find(good, std::string(1, '\5') + "Block");
        uint64_t blockEnd = ReadLE(good, block - 3 * static_cast<size_t>(w), w);
        // The last two cases use offsets that are wrong only relative to Block. Ending Inner at
        // blockEnd + 2 takes it past its holder, while innerEnd + 1 moves the null record one byte
        // on, so that it no longer fits before Block's end.
        const Case nestedCases[] = {
            {"nested value list longer than its record", innerHead + 2 * w, 1000},
            {"nested end offset before its start", innerHead, innerHead - 1},
            {"nested end offset beyond the file", innerHead, good.size() + 10},
            {"nested end offset equal to its start", innerHead, innerHead},
            {"nested value count the list cannot hold", innerHead + w, 1000000},
            {"nested record past the record holding it", innerHead, blockEnd + 2},
            {"nested null record past the record holding it", innerHead, innerEnd + 1},
        };
        for (const Case& c : nestedCases)
        {
            SCOPED_TRACE(c.what);
            Bytes bad = good;
            put(bad, c.at, c.value);
            ReadProject r(bad, WidthOf(form));
            ASSERT_TRUE(r.opened) << r.status.GetErrorString();
            // Finding the field works, since Block's own head is intact; the damage shows only
            // when the block is entered.
            ASSERT_TRUE(r.io.FieldReadBegin("Block"));
            EXPECT_FALSE(r.io.FieldReadBlockBegin());
            EXPECT_EQ(r.status.GetCode(), DezStatus::eInvalidFile);
            EXPECT_EQ(r.io.FieldReadI("Z", 0), 3); // still on the section's list
        }
        // The undamaged block reads.
        ReadProject r(good, WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        ASSERT_TRUE(r.io.FieldReadBegin("Block"));
        ASSERT_TRUE(r.io.FieldReadBlockBegin());
        EXPECT_EQ(r.io.FieldReadI("Inner", 0), 2);
    }
}

TEST(DezProjectRead, ExtensionSectionStartBelowTheMainSectionIsRefused)
{
    MemoryProject p(DezIO::eBinary32, true, 7400, true);
    p.io.FieldWriteI("Main", 1);
    p.io.ProjectCloseSection();
    ASSERT_TRUE(p.io.ProjectCreateExtensionSection());
    p.io.FieldWriteI("Ext", 2);
    Bytes bytes = p.Close();
    // The last footer block starts 144 bytes before the end; its distance is first.
    size_t block = bytes.size() - 144;
    // The distance counts back from the footer block, so block - 20 puts the section's start at
    // offset 20. That is inside the 27-byte header and so below the main section.
    PutLE32(bytes, block, static_cast<uint32_t>(block - 20));
    ReadProject r(bytes, DezIO::eBinary32, false);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.status.GetCode(), DezStatus::eInvalidFile);
}

TEST(DezProjectRead, TextMarkersCannotBeForgedAndQuotedBracesAreText)
{
    // Each field holds a character that could be mistaken for structure: a trailing @, quoted
    // braces, stray commas, a continuation line, a name with a blank, and a blank after a closing
    // brace.
    std::string text = "; DEZ 7.7.0 project file\n"
                       "A: 100@\n"
                       "B: \"{\", 2 {\n"
                       "\tC: \"}\"\n"
                       "\tD: 4 {\n"
                       "\t\tE: 5\n"
                       "\t}\n"
                       "}\n"
                       "F: ,1,,\"\",2\n"
                       "  ,3\n"
                       "Two words: 6\n"
                       "G: *3 {\n"
                       "\ta: 1,2,3,4\n"
                       "} \n";
    ReadProject r(TextBytes(text), DezIO::eBinary64);
    ASSERT_TRUE(r.opened);
    DezIO& io = r.io;
    ASSERT_TRUE(io.FieldReadBegin("A"));
    EXPECT_FALSE(io.FieldReadIsBlock());
    EXPECT_STREQ(io.FieldReadC(), "100@");
    ASSERT_TRUE(io.FieldReadBegin("B"));
    EXPECT_STREQ(io.FieldReadC(), "{");
    // The quoted brace was a value, so 2 is the second one, and only the unquoted brace after it
    // opens the block.
    EXPECT_EQ(io.FieldReadI(), 2);
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_STREQ(io.FieldReadC("C", "?"), "}");
    ASSERT_TRUE(io.FieldReadBegin("D"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_EQ(io.FieldReadI("E", 0), 5);
    // The first call leaves D's block and the second B's; after FieldReadEnd, names are looked up
    // in the top list again.
    io.FieldReadBlockEnd();
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    ASSERT_TRUE(io.FieldReadBegin("F"));
    // The indented line that begins with a comma continues F and supplies its last value, 3.
    EXPECT_EQ(io.FieldReadGetCount(), 4); // empty values dropped, the empty quoted one kept
    EXPECT_EQ(io.FieldReadI(), 1);
    EXPECT_STREQ(io.FieldReadC(), "");
    EXPECT_EQ(io.FieldReadI(), 2);
    EXPECT_EQ(io.FieldReadI(), 3);
    EXPECT_EQ(io.FieldReadI("Two words", 0), 6);
    // An array head announcing three values over four: the three both give, and a note.
    ASSERT_TRUE(io.FieldReadBegin("G"));
    EXPECT_EQ(io.FieldReadGetType(), 'a');
    int n = -1;
    const int* values = io.FieldReadArrayI(n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(io.FieldReadTakeArrayNotes(),
              std::vector<std::string>{"array G declares 3 values and holds 4: 3 read"});
    // A wrong array count is reported as a note only and does not mark the text as damaged.
    EXPECT_FALSE(io.FieldReadCutShort());
}

TEST(DezProjectRead, ATextClosingABraceAtTheTopIsCutShort)
{
    // A closing brace no block opened ends the top list: what follows it is not read,
    // and the read is told the text is damaged. One closing its own block is not.
    const struct
    {
        const char* body;
        bool cutShort;
        bool laterRead; // "B" found
    } cases[] = {
        {"A: 1 {\n\tC: 2\n}\nB: 3\n", false, true},
        {"A: 1 {\n\tC: 2\n}\n}\nB: 3\n", true, false},
        {"}\nA: 1\nB: 3\n", true, false},
        {"A: \"}\"\nB: 3\n", false, true},
    };
    // In the second row the first brace closes A's block and the next has nothing left to close,
    // so B is lost. In the last row the brace is quoted, hence a value, and B is found.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        ReadProject r(TextBytes(std::string("; DEZ 7.7.0 project file\n") + c.body), DezIO::eBinary64);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.io.FieldReadBegin("B"), c.laterRead);
        EXPECT_EQ(r.io.FieldReadCutShort(), c.cutShort);
    }
}

TEST(DezProjectRead, BigEndianFilesReadBack)
{
    std::string path = ScratchFolder() + "/bigendian.dez";
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        io.Dez7Support(true);
        ASSERT_TRUE(io.ProjectCreateEmpty(path.c_str(), nullptr, 7400, true, false));
        ASSERT_TRUE(io.ProjectWrite_BeginFileHeader());
        // This must come after ProjectWrite_BeginFileHeader and before the extended header. The
        // fixed header is then already written in little-endian order, which is why its flag and
        // version are changed by hand further down.
        io.GetImpl()->mBigEndian = true; // every number after the 27-byte header
        io.ProjectWriteExtendedHeader(nullptr);
        ASSERT_TRUE(io.ProjectWrite_EndFileHeader());
        io.FieldWriteI("Int", -7);
        io.FieldWriteD("Double", 2.5);
        io.FieldWriteLL("LL", 1LL << 50);
        io.FieldWriteC("Name", "Model::Cube");
        io.FieldWriteBegin("Block");
        io.FieldWriteBlockBegin();
        io.FieldWriteShort("Short", -2);
        io.FieldWriteR("Raw", "xyz", 3);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        // The project is closed and io destroyed before the file is read back, so the bytes are
        // complete.
        ASSERT_TRUE(io.ProjectClose()) << status.GetErrorString();
    }
    Bytes bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    std::remove(path.c_str());
    // Mark the header big-endian: flag byte and version most significant byte first.
    bytes[22] = 1;
    // The two swaps reverse the four version bytes: 7400 (0x1CE8) goes from E8 1C 00 00 to 00 00
    // 1C E8.
    std::swap(bytes[23], bytes[26]);
    std::swap(bytes[24], bytes[25]);
    ReadProject r(bytes, DezIO::eBinary32);
    ASSERT_TRUE(r.opened) << r.status.GetErrorString();
    EXPECT_EQ(r.io.GetFileVersionNumber(), 7400);
    EXPECT_EQ(r.io.FieldReadI("Int", 0), -7);
    EXPECT_EQ(r.io.FieldReadD("Double", 0), 2.5);
    // The value needs more than 32 bits, so it survives only if all eight bytes are reversed as
    // one number.
    EXPECT_EQ(r.io.FieldReadLL("LL", 0), 1LL << 50);
    EXPECT_STREQ(r.io.FieldReadC("Name", ""), "Model::Cube");
    ASSERT_TRUE(r.io.FieldReadBegin("Block"));
    ASSERT_TRUE(r.io.FieldReadBlockBegin());
    EXPECT_EQ(r.io.FieldReadShort("Short", 0), -2);
    int size = 0;
    const void* raw = r.io.FieldReadR("Raw", &size);
    // The size is asserted first so that memcmp never compares more bytes than were read. Raw
    // bytes have no byte order and must come back as written.
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(raw, "xyz", 3), 0);
}

TEST(DezProjectRead, LongTextLinesOfWordsAreOneScan)
{
    // Every blank after a word asks whether a name with blanks follows; the
    // answer is remembered, so a long line stays a linear scan.
    std::string text = "; DEZ 7.7.0 project file\nA:";
    // The line grows to about 200000 characters. Looking ahead to its end from every blank would
    // take around 10^10 steps, so losing the remembered answer would show as a very slow test, not
    // as a failed check.
    for (int k = 0; k < 100000; ++k)
        text += " w";
    text += "\nB: 1\n";
    ReadProject r(TextBytes(text), DezIO::eBinary64);
    ASSERT_TRUE(r.opened);
    ASSERT_TRUE(r.io.FieldReadBegin("A"));
    EXPECT_EQ(r.io.FieldReadGetCount(), 100000);
    // B on the next line must still be taken as a name and not as one more word of A.
    EXPECT_EQ(r.io.FieldReadI("B", 0), 1);
}
