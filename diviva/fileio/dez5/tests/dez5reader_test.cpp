// The DEZ 5 reader frame and read driver: version and layout, the factory's probe,
// statuses of the driver, corrupted blocks and the nested read.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/objects/dezalloc.h"

#include <fstream>
#include <iterator>

namespace diviva::testing
{

namespace
{

/// Two old-layout models, "b" below "a".
std::vector<Dez6Record> TwoModels()
{
    // The "Children" list of "a" is what puts "b" below it; without it both would lie under the
    // root.
    return {Model5("a", {R("Version", {232}), R("Type", {"Null"}), Children5({"b"})}),
            Model5("b", {R("Version", {232}), R("Type", {"Null"})})};
}

} // namespace

// Checks for each version how the number is split and which layout is chosen, with the file
// written both as binary and as ASCII.
TEST_F(Dez5ReaderTest, VersionAndLayoutOfEveryGeneration)
{
    struct Case
    {
        int version;
        bool definitions;
        int major, minor, revision;
        bool old;
    };
    // The digits give the parts: 5801 is major 5, minor 8, revision 1. Version 5800 alone depends
    // on "Definitions": without the record it is old, with it it is not. 5700 stays old even with
    // the record, and 5801 is new without it.
    const Case cases[] = {
        {4100, false, 4, 1, 0, true}, {5000, true, 5, 0, 0, true},   {5700, true, 5, 7, 0, true},
        {5800, false, 5, 8, 0, true},  {5800, true, 5, 8, 0, false},  {5801, false, 5, 8, 1, false},
        {5900, false, 5, 9, 0, false}, {6100, false, 6, 1, 0, false},
    };
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.version << (c.definitions ? " with Definitions" : ""));
        std::vector<Dez6Record> records = TwoModels();
        // The record is placed in front of the models, at the head of the main section.
        if (c.definitions)
            records.insert(records.begin(), Definitions({"Model"}));
        for (bool binary : {false, true})
        {
            DezReaderDez5* reader =
                OpenReader(Write(records, c.version, binary, "v" + std::to_string(file++) + ".dez"));
            ASSERT_NE(reader, nullptr) << mReadStatus.GetErrorString();
            int major = -1, minor = -1, revision = -1;
            reader->GetVersion(major, minor, revision);
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
            EXPECT_EQ(revision, c.revision);
            // Versions no writer makes are ASCII files here.
            EXPECT_EQ(reader->GetImportMode(), binary && (c.version == 5800 || c.version == 6100) ? 1 : 0);
            // The layout is not known from opening the file alone. This call looks into the main
            // section and sets the mark that the next line reads.
            reader->SetIsBeforeVersion6WithMainSection(true);
            EXPECT_EQ(reader->GetImpl()->mIO->IsBeforeVersion6(), c.old);
            // The section opened for the look is closed again.
            EXPECT_EQ(reader->GetImpl()->mIO->ProjectGetCurrentSection(), -1);
            EXPECT_TRUE(reader->FileClose());
            EXPECT_FALSE(reader->IsFileOpen());
        }
    }
}

// Runs the factory on files of several generations and checks which reader class it returns, then
// checks that a file of another kind is refused.
TEST_F(Dez5ReaderTest, TheFactoryProbesEveryDezFileWithThisReaderFirst)
{
    struct Case
    {
        int version;
        bool binary;
        int expect; // 5, 6 or 7: the reader made
    };
    // The ASCII and binary forms of a version must lead to the same reader; the 7400 and 7700
    // pairs show this for the newest one.
    const Case cases[] = {{5800, false, 5}, {5800, true, 5}, {5700, false, 5}, {4100, false, 5}, {6100, false, 6},
                          {7400, true, 7},  {7400, false, 7}, {7700, true, 7}, {7700, false, 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.version << (c.binary ? " binary" : " ascii"));
        const std::string path = Write(TwoModels(), c.version, c.binary, "p" + std::to_string(c.version) + ".dez");
        DezImporter* importer = DezImporter::Create(mManager, "");
        ASSERT_TRUE(importer->Initialize(path.c_str(), -1, mSettings)) << importer->GetStatus().GetErrorString();
        DezReader* reader = CreateDEZReader(*mManager, *importer, 0, 0);
        ASSERT_NE(reader, nullptr);
        // The three casts together check that the reader is of the expected class and of neither
        // of the other two.
        EXPECT_EQ(dynamic_cast<DezReaderDez5*>(reader) != nullptr, c.expect == 5);
        EXPECT_EQ(dynamic_cast<DezReaderDez6*>(reader) != nullptr, c.expect == 6);
        EXPECT_EQ(dynamic_cast<DezReaderDez7*>(reader) != nullptr, c.expect == 7);
        // The reader returned by the factory belongs to the caller here, and it goes before the
        // importer it was made with.
        DezDelete(reader);
        importer->Destroy();
    }
    // Bytes that are no DEZ container fail the open, and the factory makes no reader.
    const std::string text = Path("text.dez");
    std::ofstream(text) << "just some text\n";
    // FileOpen takes a writable buffer, so it gets a copy and the path used further down stays as
    // it is.
    std::string copy = text;
    DezImporter* importer = DezImporter::Create(mManager, "");
    DezReaderDez5 probe(*mManager, *importer, 0, mReadStatus);
    EXPECT_FALSE(probe.FileOpen(copy.data()));
    int major = -1, minor = -1, revision = -1;
    probe.GetVersion(major, minor, revision);
    // The version starts at -1 here, so 0 shows that GetVersion wrote a value even though nothing
    // was opened.
    EXPECT_EQ(major, 0);
    EXPECT_FALSE(importer->Initialize(text.c_str(), -1, mSettings));
    importer->Destroy();
}

// Goes through the reasons for which the driver gives up before reading: no open file, no
// document, and a document that is not a scene. It then checks that the reader still works after
// these failures.
TEST_F(Dez5ReaderTest, DriverStatuses)
{
    // No file.
    mImporter = DezImporter::Create(mManager, "");
    {
        DezReaderDez5 reader(*mManager, *mImporter, 0, mReadStatus);
        DezScene* scene = DezScene::Create(mManager, "s");
        EXPECT_FALSE(reader.Read(scene));
        EXPECT_STREQ(mReadStatus.GetErrorString(), "File not opened");
        // Closing a reader that has no file is reported as a failure, not passed over.
        EXPECT_FALSE(reader.FileClose());
        EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eFailure);
    }
    DezReaderDez5* reader = OpenReader(Write(TwoModels()));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->Read(nullptr));
    EXPECT_STREQ(mReadStatus.GetErrorString(), "Invalid document handle");
    // A plain document is not null but is no scene either, so it gets a status of its own.
    DezDocument* document = DezDocument::Create(mManager, "doc");
    EXPECT_FALSE(reader->Read(document));
    EXPECT_STREQ(mReadStatus.GetErrorString(), "Document not supported");
    // The same reader reads twice; every read starts over.
    for (int pass = 0; pass < 2; ++pass)
    {
        DezScene* scene = DezScene::Create(mManager, "s");
        mReadStatus.Clear();
        ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();
        ASSERT_NE(Find(scene, "a"), nullptr);
        EXPECT_EQ(Find(scene, "b")->GetParent(), Find(scene, "a"));
        // "a" is the one child of the root because "b" hangs below it. Models carried over from
        // the first pass would upset these checks in the second.
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    }
}

// Reads one protected file with no password, a wrong one and the right one.
TEST_F(Dez5ReaderTest, PasswordIsAskedOfAPlainReadOnly)
{
    const std::string path = Write(TwoModels(), 5800, true, "locked.dez", "secret");
    for (const char* password : {"", "wrong", "secret"})
    {
        SCOPED_TRACE(password);
        // The option has to be set before the read, since the password is taken from the settings.
        SetOption("Import|AdvOptGrp|FileFormat|Dez|Password", password);
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene = ReadScene(path, &ok);
        const bool right = std::string(password) == "secret";
        EXPECT_EQ(ok, right);
        if (!right)
        {
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidPassword);
            EXPECT_STREQ(mReadStatus.GetErrorString(), "Wrong password");
            // The scene must still be empty: the password is checked before a model gets into it.
            EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
        }
    }
}

// Damages one record in a written file and reads it strictly and relaxed, in both layouts. Of the
// four reads, just the relaxed one of the object layout may succeed.
TEST_F(Dez5ReaderTest, ACorruptedBlockFailsTheReadUnlessChecksAreRelaxed)
{
    // A record inside model "a" whose end lies far beyond the file. In the old
    // layout the models' pass fails on it whatever the option; in the object layout
    // only the strict end check does.
    for (bool old : {true, false})
    {
        std::vector<Dez6Record> records = TwoModels();
        // The record's name appears once in the file, which lets the search further down find the
        // place to damage.
        records[0].children.push_back(R("Damaged", {1}));
        if (!old)
        {
            // Models of the object layout carry a second value after the name, which the
            // old-layout helper does not write.
            for (Dez6Record& model : records)
                model.values.emplace_back("Null");
            records = {Definitions({"Model"}), B("Objects", {}, records)};
        }
        const std::string path = Write(records, 5800, true, old ? "broken5.dez" : "broken6.dez");
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t at = bytes.find("Damaged");
        ASSERT_NE(at, std::string::npos);
        // In this binary form the record's end is stored in four bytes that start 13 bytes before
        // its name. Filling them with 0x7f gives 2139062143, far more than the file's length.
        for (size_t i = 0; i < 4; ++i)
            bytes[at - 13 + i] = static_cast<char>(0x7f);
        // The whole file is written again with its length unchanged, so nothing but those four
        // bytes differs.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        for (bool relaxed : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << (old ? "old" : "object") << (relaxed ? " relaxed" : " strict"));
            SetOption("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", relaxed);
            mReadStatus.Clear();
            bool ok = false;
            ReadScene(path, &ok);
            // Relaxing the checks helps the object layout but not the old one, whose models' pass
            // meets the damaged record itself.
            EXPECT_EQ(ok, relaxed && !old) << mReadStatus.GetErrorString();
            if (!ok)
            {
                EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidFile);
            }
        }
    }
}

TEST_F(Dez5ReaderTest, NestedReadUsesTheCallersContainerAndGivesItBack)
{
    // The caller has entered a block holding a DEZ 5 document; the nested read asks
    // no password and the container stays the caller's, positioned in that block.
    const std::string path = Write({B("Pose", {}, TwoModels()), R("After", {1})}, 7200, true, "outer.dez", "secret");
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // The outer file is written as version 7200, so this support is switched on before the file is
    // opened.
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, true, nullptr));
    // The caller unlocks the container itself; the nested read relies on that and does not repeat
    // it.
    ASSERT_TRUE(io.CheckPassword("secret"));
    ASSERT_TRUE(io.FieldReadBegin("Pose"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    // The block holds old-layout models inside a newer file, so the outer version cannot tell the
    // layout and the caller states it.
    io.SetIsBeforeVersion6(true);
    // With a wrong password in the settings the import can succeed only if it does not ask for
    // one.
    SetOption("Import|AdvOptGrp|FileFormat|Dez|Password", "wrong");
    DezImporter* importer = DezImporter::Create(mManager, "");
    importer->SetIOSettings(mSettings);
    DezScene* scene = DezScene::Create(mManager, "pose");
    EXPECT_TRUE(importer->Import(scene, &io)) << importer->GetStatus().GetErrorString();
    ASSERT_NE(Find(scene, "b"), nullptr);
    EXPECT_EQ(Find(scene, "b")->GetParent(), Find(scene, "a"));
    // The caller's layout mark must be the same after the import as before it.
    EXPECT_TRUE(io.IsBeforeVersion6());
    // The block is left before its field, in the reverse order of entering. Reading "After" then
    // works only if the nested read left the cursor inside "Pose".
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    EXPECT_EQ(io.FieldReadI("After", 0), 1);
    // The options of a nested document are read without a file of the reader's own.
    EXPECT_TRUE(importer->GetImportOptions(&io));
    // The importer goes first, while the container it was given is still open.
    importer->Destroy();
    EXPECT_TRUE(io.ProjectClose());
}

} // namespace diviva::testing
