// Embedded files and chunked binary data of the DEZ 7 reader, over files
// written field by field.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/scenegraph/deznode.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace diviva::testing
{
namespace
{

// The announced byte count is kept apart from the chunks so that a test can make them disagree,
// such as a total of 10 over chunks of 12 bytes.
struct Chunked
{
    int total;
    std::vector<std::string> chunks; ///< one "BinaryData" record holding these raw values
};

/// Ends `levels` nested blocks with their records.
void CloseBlocks(DezIO& io, int levels)
{
    // A record's block has to end before the record itself, and inner records before outer ones,
    // so each turn does both steps for one level.
    for (int i = 0; i < levels; ++i)
    {
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
}

// Adds the total and a block of chunks to the field the caller has open, so the caller must begin
// that field before and end it after. The total is written as given, without comparing it to the
// chunk sizes.
void WriteChunks(DezIO& io, const Chunked& data)
{
    io.FieldWriteI(data.total);
    io.FieldWriteBlockBegin();
    io.FieldWriteBegin("BinaryData");
    // Each chunk becomes a raw value of its own in the same record; an empty string is written as
    // a value of zero bytes.
    for (const std::string& chunk : data.chunks)
        io.FieldWriteR(chunk.data(), static_cast<int>(chunk.size()));
    io.FieldWriteEnd();
    io.FieldWriteBlockEnd();
}

// The tests write a file with WriteEmbedded, read it with the base fixture, and compare what lands
// below the media folder. SetUp points the extraction there, and Extracted looks in the same
// place.
class Dez7EmbeddedTest : public Dez7ReaderTest
{
protected:
    /// A binary file holding one node "n" (identifier 10, a string property "Url"
    /// and a blob property "Data" when `blob` is given) and the embedded files.
    std::string WriteEmbedded(const std::vector<std::pair<std::string, Chunked>>& files,
                              const Chunked* blob = nullptr, bool unresolved = false)
    {
        const std::string path = Path("embed.dez");
        DezStatus status;
        // The io object reports into the status it is given, so the status is declared first and
        // outlives it.
        DezIO io(DezIO::eBinary32, status);
        io.Dez7Support(true);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 7400;
        EXPECT_TRUE(io.ProjectCreate(path.c_str(), nullptr, true, false, &info)) << status.GetErrorString();
        if (unresolved)
        {
            // A reference to an object in another document that the file does not hold. The read
            // succeeds but leaves a message in the status, which one test needs to be there before
            // extraction.
            io.FieldWriteBegin("References");
            io.FieldWriteBlockBegin();
            io.FieldWriteBegin("Reference");
            io.FieldWriteC("ref");
            io.FieldWriteC("External");
            io.FieldWriteBlockBegin();
            io.FieldWriteBegin("Object");
            io.FieldWriteC("Model::elsewhere");
            io.FieldWriteEnd();
            io.FieldWriteBegin("DocumentPath");
            io.FieldWriteC("Other");
            io.FieldWriteEnd();
            // The two inner fields have been ended one by one, so two levels remain: Reference and
            // References.
            CloseBlocks(io, 2);
        }
        io.FieldWriteBegin("Definitions");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("ObjectType");
        io.FieldWriteC("Model");
        io.FieldWriteEnd();
        CloseBlocks(io, 1);
        io.FieldWriteBegin("Objects");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("Model");
        // The consumers further down name the node by this identifier, so the two numbers must
        // stay equal.
        io.FieldWriteLL(10);
        io.FieldWriteC("Model::n");
        io.FieldWriteC("Null");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("Properties70");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("P");
        // The last string is the value; its three tokens let a test see that the middle one is
        // replaced and the outer two are kept.
        for (const char* value : {"Url", "KString", "", "U", "a|b|c"})
            io.FieldWriteC(value);
        io.FieldWriteEnd();
        if (blob)
        {
            // The record stays open across WriteChunks, which adds the total and the chunk block
            // as the property's value.
            io.FieldWriteBegin("P");
            for (const char* value : {"Data", "Blob", "", "U"})
                io.FieldWriteC(value);
            WriteChunks(io, *blob);
            io.FieldWriteEnd();
        }
        // Three levels are open here: Properties70, the Model record and Objects.
        CloseBlocks(io, 3);
        io.FieldWriteBegin("Embedding");
        io.FieldWriteBlockBegin();
        for (const auto& file : files)
        {
            io.FieldWriteBegin("File");
            io.FieldWriteBlockBegin();
            // With a name and a value the call writes a complete field, so no begin and end go
            // around it.
            io.FieldWriteC("Filename", file.first.c_str());
            io.FieldWriteBegin("Content");
            WriteChunks(io, file.second);
            io.FieldWriteEnd();
            io.FieldWriteBegin("Consumers");
            io.FieldWriteBlockBegin();
            io.FieldWriteBegin("Consumer");
            // A consumer gives the object, the property and the token to replace. Token 1 of
            // "a|b|c" is "b", so a file x.bin turns the value into "a|x.bin|c".
            io.FieldWriteLL(10);
            io.FieldWriteC("Url");
            io.FieldWriteI(1);
            io.FieldWriteEnd();
            // Closes Consumers and File, which leaves Embedding open for the next file.
            CloseBlocks(io, 2);
        }
        CloseBlocks(io, 1);
        // The file has to be closed before a reader opens its path, and write errors show up here
        // through the shared status.
        EXPECT_TRUE(io.ProjectClose()) << status.GetErrorString();
        return path;
    }

    void SetUp() override
    {
        // Path and mSettings belong to the base fixture, so its set-up runs before they are used.
        Dez7ReaderTest::SetUp();
        mMedia = Path("media");
        mSettings->SetStringProp("Import|IncludeGrp|EmbedTexture|ExtractFolder", mMedia.c_str());
    }

    /// The bytes of an extracted file; "<none>" when it does not exist.
    std::string Extracted(const std::string& name)
    {
        struct stat info;
        // Extraction puts the files into a folder named after the scene file, embed.dzm for
        // embed.dez, below the folder set in the option. A new name in WriteEmbedded has to be
        // followed here.
        const std::string path = mMedia + "/embed.dzm/" + name;
        return stat(path.c_str(), &info) == 0 ? Read(path) : "<none>";
    }

    // Folder given to the extraction option; the embed.dzm folder lies below it.
    std::string mMedia;
};

TEST_F(Dez7EmbeddedTest, ContentChunksUpToTheirTotal)
{
    // The content ends at the total or at the last chunk, whichever comes first: 10 over "abcdef"
    // and "ghijkl" stops after "ghij", and 10 over "abcd" yields four bytes. A huge total is no
    // error either, but a chunk of zero bytes fails the read and leaves no file.
    struct Case
    {
        const char* name;
        Chunked content;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"two.bin", {10, {"abcdef", "ghijkl"}}, true, "abcdefghij"},
        {"short.bin", {10, {"abcd"}}, true, "abcd"},
        {"huge.bin", {0x7fffffff, {"abcd"}}, true, "abcd"},
        {"empty.bin", {10, {""}}, false, "<none>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The status is shared by all passes, so it is cleared to make the message below belong to
        // this case.
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene = ReadScene(WriteEmbedded({{c.name, c.content}}), &ok);
        EXPECT_EQ(ok, c.ok) << mReadStatus.GetErrorString();
        EXPECT_EQ(Extracted(c.name), c.bytes);
        if (!c.ok)
        {
            EXPECT_STREQ(mReadStatus.GetErrorString(),
                         "Error decoding binary data chunk. The file may be corrupted.");
        }
        else
        {
            auto* n = static_cast<DezNode*>(scene->FindSrcObject("n"));
            ASSERT_NE(n, nullptr);
            // The consumer's value takes the embedded name itself and not the full path on disk,
            // so two.bin gives "a|two.bin|c".
            const std::string url = n->FindProperty("Url").Get<DezString>().Buffer();
            EXPECT_EQ(url, std::string("a|") + c.name + "|c");
        }
    }
}

// One file mixes three refused names with a good one, which shows that a refused entry neither
// fails the read nor stops the entries after it.
TEST_F(Dez7EmbeddedTest, NamesLeavingTheMediaFolderAreRefused)
{
    // This absolute path lies beside the media folder, inside the folder the fixture uses for its
    // files.
    const std::string outside = Path("escape.bin");
    bool ok = false;
    ReadScene(WriteEmbedded({{outside, {3, {"abs"}}}, {"../escape.bin", {3, {"dot"}}},
                             {"sub/../../escape.bin", {3, {"mix"}}}, {"sub/kept.bin", {4, {"kept"}}}}),
              &ok);
    EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
    struct stat info;
    EXPECT_NE(stat(outside.c_str(), &info), 0);
    // Seen from media/embed.dzm, both "../escape.bin" and "sub/../../escape.bin" would end up at
    // this place, so one check covers the two.
    EXPECT_NE(stat((mMedia + "/escape.bin").c_str(), &info), 0);
    EXPECT_EQ(Extracted("sub/kept.bin"), "kept");
}

// A link planted at the file, at a folder below the media folder or at the media
// folder itself is never written through; the other entries are still extracted.
TEST_F(Dez7EmbeddedTest, LinksInTheMediaFolderAreNotFollowed)
{
    struct Case
    {
        const char* what;
        const char* link;   // below the media option's folder
        const char* target; // relative to the link
        const char* name;   // the entry written toward the victim
    } cases[] = {
        {"file", "embed.dzm/a.bin", "../../victim/a.bin", "a.bin"},
        {"subfolder", "embed.dzm/sub", "../../victim", "sub/a.bin"},
        {"media folder", "embed.dzm", "../victim", "a.bin"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string victim = mMedia + "/victim";
        // Each case starts from a newly built folder tree, without the link of the pass before.
        // The quotes keep a path with spaces in one piece for the shell.
        ASSERT_EQ(std::system(("rm -rf '" + mMedia + "' && mkdir -p '" + victim + "' '" + mMedia + "/embed.dzm'")
                                  .c_str()),
                  0);
        std::ofstream(victim + "/a.bin", std::ios::binary) << "VICTIM";
        if (std::string(c.link) == "embed.dzm")
        {
            // A link cannot be created under a name that is taken, so the folder just made has to
            // go first; rmdir manages that because it is still empty.
            ASSERT_EQ(rmdir((mMedia + "/embed.dzm").c_str()), 0);
        }
        ASSERT_EQ(symlink(c.target, (mMedia + "/" + c.link).c_str()), 0);
        bool ok = false;
        ReadScene(WriteEmbedded({{c.name, {3, {"new"}}}, {"other.bin", {5, {"other"}}}}), &ok);
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        EXPECT_EQ(Read(victim + "/a.bin"), "VICTIM");
        struct stat info;
        EXPECT_NE(stat((victim + "/other.bin").c_str(), &info), 0);
        // lstat looks at the link itself where stat would follow it, so this also notices a link
        // that was replaced by a plain file.
        EXPECT_EQ(lstat((mMedia + "/" + c.link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        // Extracted looks below embed.dzm, which is a real folder only in the first two cases.
        if (std::string(c.link) != "embed.dzm")
        {
            EXPECT_EQ(Extracted("other.bin"), "other");
        }
    }
}

// A message left in the status by an earlier step must not be taken for a failed extraction: the
// read succeeds, keeps the message and still delivers the file.
TEST_F(Dez7EmbeddedTest, ExtractionIgnoresAnEarlierStatus)
{
    bool ok = false;
    ReadScene(WriteEmbedded({{"tex.bin", {3, {"tex"}}}}, nullptr, true), &ok);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(mReadStatus.GetErrorString(), "Unresolved external references");
    EXPECT_EQ(Extracted("tex.bin"), "tex");
}

TEST_F(Dez7EmbeddedTest, BlobPropertiesTakeTheBytesTheirChunksDeliver)
{
    // The same limits hold as for embedded files: with a total of 8 the third chunk "89" is
    // dropped, and a huge total over "0123" gives four bytes. A zero-byte chunk leaves the value
    // empty and reports an error.
    struct Case
    {
        Chunked blob;
        bool set;
        std::string bytes;
    } cases[] = {
        {{8, {"01234567"}}, true, "01234567"},
        {{8, {"0123", "4567", "89"}}, true, "01234567"},
        {{0x7fffffff, {"0123"}}, true, "0123"},
        {{8, {""}}, false, ""},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        DezScene* scene = ReadScene(WriteEmbedded({}, &c.blob), &ok);
        auto* n = static_cast<DezNode*>(scene->FindSrcObject("n"));
        // The node and its property must exist in the failing case too; there the property is
        // valid but holds no bytes.
        ASSERT_NE(n, nullptr);
        DezProperty data = n->FindProperty("Data");
        ASSERT_TRUE(data.IsValid());
        DezBlob blob = data.Get<DezBlob>();
        // The string is built from pointer and size, as the bytes carry no terminator to stop at.
        EXPECT_EQ(std::string(static_cast<const char*>(blob.Access()), static_cast<size_t>(blob.Size())),
                  c.bytes);
        if (!c.set)
        {
            EXPECT_STREQ(mReadStatus.GetErrorString(),
                         "Error decoding binary data chunk. The file may be corrupted.");
        }
        // Clearing at the end of the pass keeps one case's message out of the next.
        mReadStatus.Clear();
    }
}

TEST(Dez7ReaderTokens, ReplaceStringToken)
{
    // Tokens count from 0, so 1 is the middle one. An index past the end leaves the text as it is,
    // and an empty text stays empty even for token 0.
    EXPECT_STREQ(ReplaceStringToken("a|b|c", 1, "x").Buffer(), "a|x|c");
    EXPECT_STREQ(ReplaceStringToken("a|b|c", 5, "x").Buffer(), "a|b|c");
    EXPECT_STREQ(ReplaceStringToken("", 0, "x").Buffer(), "");
    // Parent steps are refused even when the path would stay inside: "a\..\b" leads back to b.
    // That case also shows that backslashes count as separators. Absolute paths, drive letters and
    // the empty name are refused as well.
    for (const char* refused : {"/abs", "..", "a/../../b", "a\\..\\b", "C:/x", ""})
        EXPECT_FALSE(DezIsContainedRelativePath(refused)) << refused;
    // Two dots are harmless as part of a longer name; just a component made of them alone is a
    // parent step.
    for (const char* kept : {"a", "a/b.png", "..a/b", "a..b"})
        EXPECT_TRUE(DezIsContainedRelativePath(kept)) << kept;
}

// A name with a line end or another character the scene text cannot hold is made
// safe once: the file and its consumer's path name it alike.
TEST_F(Dez7EmbeddedTest, OneSafeNameForTheFileAndItsConsumers)
{
    bool ok = false;
    // The three bytes before ".bin" are the UTF-8 form of the line separator U+2028 and turn into
    // one underscore, not three. The slash survives as a folder separator, which gives
    // "sub_/li_ne_.bin".
    DezScene* scene = ReadScene(WriteEmbedded({{"sub\n/li\nne\xE2\x80\xA8.bin", {3, {"abc"}}}}), &ok);
    EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
    EXPECT_EQ(Extracted("sub_/li_ne_.bin"), "abc");
    auto* n = static_cast<DezNode*>(scene->FindSrcObject("n"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n->FindProperty("Url").Get<DezString>().Buffer()), "a|sub_/li_ne_.bin|c");
}

} // namespace
} // namespace diviva::testing
