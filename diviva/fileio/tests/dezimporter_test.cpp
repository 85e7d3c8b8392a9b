/*
 * Drives an importer through a scripted reader, so no real file is parsed: a test sets what the
 * reader should answer in gReaderScript, calls the importer, then checks its results and the calls
 * noted in gReaderLog. The usual path is Initialize, which picks a reader and opens the source,
 * then the queries on what was learned, then Import and FileClose. The script and the log are
 * globals shared with the reader, so the fixture resets them before a test. The last test leaves
 * the reader aside and checks the functions plugged in for nested documents.
 */
#include "diviva/fileio/dezimporter.h"

#include <gtest/gtest.h>

#include <vector>

#include "deztestplugins.h"
#include "diviva/fileio/dezkit/dezformatshared.h"
#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezcontainer/deznesteddez5.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstream.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using namespace diviva::test;

namespace
{

// Holds one manager with the scripted reader registered on it, plus the settings and the importer
// created from that manager. The ids tst and tdz are the reader's two formats, numbered one after
// the other from the id the registration returned.
struct Importer : ::testing::Test
{
    Importer()
    {
        manager = DezManager::Create();
        // Registration comes before the settings are created, because building a settings tree
        // runs the fillers registered on its manager at that moment. In the other order the tree
        // would lack the options this filler adds.
        first = RegisterScriptedReader(*manager->GetIOPluginRegistry(), FillDezReaderIOSettings);
        tst = first;
        tdz = first + 1;
        settings = DezIOSettings::Create(manager, "IOSRoot");
        importer = DezImporter::Create(manager, "");
        // Both globals outlive a test. Without this reset, counts such as created or reads would
        // carry over and depend on which tests ran before.
        gReaderScript = ReaderScript();
        gReaderLog = ReaderLog();
    }
    ~Importer() override { manager->Destroy(); }

    DezManager* manager;
    DezIOSettings* settings;
    DezImporter* importer;
    int first, tst, tdz;
};

// The data pointer is the vector given to SetProgressCallback together with this function, so the
// percentages land in the calling test's own local.
bool RecordPercent(void* data, float percent, const char*)
{
    static_cast<std::vector<float>*>(data)->push_back(percent);
    return true;
}

} // namespace

TEST_F(Importer, InitializeReportsTheExactStatus)
{
    // An empty name is refused before a reader is made, which the created count of 0 confirms.
    EXPECT_FALSE(importer->Initialize("", -1, settings));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Uninitialized filename");
    EXPECT_EQ(gReaderLog.created, 0);

    // With an explicit id the extension is not enough: "a.tst" has a registered reader, yet id 99
    // is refused.
    EXPECT_FALSE(importer->Initialize("a.tst", 99, settings));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Unexpected file type");

    gReaderScript.open = false;
    // The id -1 leaves the choice to the extension, which is matched without regard to case. The
    // chosen format stays readable although the open fails, and the reader made for the attempt is
    // destroyed again.
    EXPECT_FALSE(importer->Initialize("a.TST", -1, settings));
    EXPECT_EQ(importer->GetFileFormat(), tst);
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "File not opened");
    EXPECT_EQ(gReaderLog.destroyed, gReaderLog.created);
    // A later import opens the file again and fails the same way.
    EXPECT_FALSE(importer->Import(DezScene::Create(manager, "s")));
    EXPECT_EQ(gReaderLog.opened.size(), 2u);
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "File not opened");

    gReaderScript = ReaderScript();
    gReaderScript.major = 8;
    EXPECT_FALSE(importer->Initialize("a.tdz", -1, settings));
    EXPECT_EQ(importer->GetStatus().GetCode(), DezStatus::eUnsupportedFileVersion);
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "DEZ File version 8 is not supported in this product");
    EXPECT_EQ(gReaderLog.destroyed, gReaderLog.created);
    // The script still reports major version 8 here, so this passes just because the tst format is
    // not a DEZ one.
    EXPECT_TRUE(importer->Initialize("a.tst", -1, settings)); // no DEZ header checks for other readers
    EXPECT_EQ(importer->GetStatus().GetCode(), DezStatus::eSuccess);
}

TEST_F(Importer, OpeningKeepsWhatTheReaderLearned)
{
    // A major version of 1 to 4 is reported as 5.0, so 3.2 comes back as 5.0 with its minor
    // dropped. Version 0.0 stays 0.0, and from 5 up to the highest accepted major, 7, both numbers
    // pass through unchanged, as with 5.1 and 7.7.
    const struct
    {
        int major, minor, revision;
        int reportedMajor, reportedMinor;
    } versions[] = {{3, 2, 1, 5, 0}, {1, 0, 0, 5, 0}, {0, 0, 0, 0, 0}, {5, 1, 0, 5, 1}, {7, 7, 0, 7, 7}};
    for (const auto& v : versions)
    {
        gReaderScript.major = v.major;
        gReaderScript.minor = v.minor;
        gReaderScript.revision = v.revision;
        ASSERT_TRUE(importer->Initialize("a.tdz", -1, settings));
        // Starting from -1 shows up an output that was not written, since the table expects no
        // negative number.
        int major = -1, minor = -1, revision = -1;
        importer->GetFileVersion(major, minor, revision);
        EXPECT_EQ(major, v.reportedMajor) << v.major;
        EXPECT_EQ(minor, v.reportedMinor) << v.major;
    }
    // A reader without axis information or frame rate leaves the defaults.
    DezAxisSystem axis = DezAxisSystem::MayaZUp;
    // The two variables begin with values other than the defaults, so finding MayaYUp and cm
    // afterwards proves that GetAxisInfo wrote them. It needs both pointers: with a null unit it
    // returns false.
    DezSystemUnit unit = DezSystemUnit::m;
    EXPECT_FALSE(importer->GetAxisInfo(&axis, nullptr));
    EXPECT_TRUE(importer->GetAxisInfo(&axis, &unit));
    EXPECT_TRUE(axis == DezAxisSystem::MayaYUp);
    EXPECT_TRUE(unit == DezSystemUnit::cm);
    DezTime::EMode mode = DezTime::eCustom;
    EXPECT_FALSE(importer->GetFrameRate(mode));
    EXPECT_EQ(gReaderLog.flags.back(), DezReader::eParseForStatistics);
    EXPECT_EQ(gReaderLog.settings, settings);

    gReaderScript = ReaderScript();
    gReaderScript.axis = true;
    gReaderScript.rate = DezTime::eFrames24;
    gReaderScript.stats = {{"Model", 3}, {"Media", 1}};
    gReaderScript.resolution = true;
    // This has to come before Initialize, since the parse flags are handed to the reader when the
    // file is opened. It adds to the statistics flag seen earlier and does not replace it.
    importer->ParseForGlobalSettings(true);
    ASSERT_TRUE(importer->Initialize("a.tdz", -1, settings));
    EXPECT_EQ(gReaderLog.flags.back(), DezReader::eParseForGlobalSettings | DezReader::eParseForStatistics);
    EXPECT_TRUE(importer->GetAxisInfo(&axis, &unit));
    EXPECT_TRUE(axis == DezAxisSystem::MayaZUp);
    EXPECT_TRUE(importer->GetFrameRate(mode));
    EXPECT_EQ(mode, DezTime::eFrames24);
    DezStatistics stats;
    // A null target is refused even though statistics are available, as the next call shows.
    EXPECT_FALSE(importer->GetStatistics(nullptr));
    ASSERT_TRUE(importer->GetStatistics(&stats));
    EXPECT_EQ(stats.GetNbItems(), 2);
    DezString camera, resolution;
    double w = 0, h = 0;
    ASSERT_TRUE(importer->GetDefaultRenderResolution(camera, resolution, w, h));
    EXPECT_STREQ(camera.Buffer(), "Producer Perspective");
    EXPECT_EQ(w, 640);
    EXPECT_TRUE(importer->IsDEZ());

    // Closing forgets it.
    importer->FileClose();
    // After closing, the queries differ in how they say that nothing is known: axis and statistics
    // still return true, with the defaults and an empty list, while the frame rate returns false.
    EXPECT_TRUE(importer->GetAxisInfo(&axis, &unit));
    EXPECT_TRUE(axis == DezAxisSystem::MayaYUp);
    EXPECT_FALSE(importer->GetFrameRate(mode));
    ASSERT_TRUE(importer->GetStatistics(&stats));
    EXPECT_EQ(stats.GetNbItems(), 0);
}

TEST_F(Importer, ImportFillsTheDocumentInformation)
{
    gReaderScript.sceneTitle = "From the file";
    gReaderScript.takes = {"Take 001", "Take 002"};
    gReaderScript.stats = {{"Model", 4}};
    // The active stack checked further down is the name stored in this option, not the first take
    // of the file.
    settings->SetStringProp("Import|AdvOptGrp|FileFormat|Dez|Current_Take_Name", "Take 002");
    // The path is written with a detour on purpose: the document information is expected to hold
    // the shortened form "a.tdz".
    ASSERT_TRUE(importer->Initialize("dir/../a.tdz", -1, settings));
    std::vector<float> percents;
    importer->SetProgressCallback(RecordPercent, &percents);
    // Neither a null nor an empty folder reaches the reader, so its list of folders is still empty
    // after the import.
    importer->SetEmbeddingExtractionFolder(nullptr);
    importer->SetEmbeddingExtractionFolder("");

    DezScene* scene = DezScene::Create(manager, "s");
    // Set before the import to prove that filling in the title and source address leaves the other
    // fields of the document information alone.
    scene->GetDocumentInfo()->DocumentEmbeddedUrl.Set(DezString("kept"));
    EXPECT_TRUE(importer->Import(scene));
    DezDocumentInfo* info = scene->GetDocumentInfo();
    EXPECT_STREQ(info->mTitle.Buffer(), "From the file");
    EXPECT_STREQ(info->DocumentEmbeddedUrl.Get().Buffer(), "kept");
    EXPECT_STREQ(info->SrcDocumentUrl.Get().Buffer(), "a.tdz");
    EXPECT_TRUE(gReaderLog.folders.empty());
    EXPECT_EQ(gReaderLog.callbacks, 0);
    // The file's four objects are the total: the reader's one step is a quarter.
    EXPECT_EQ(percents, (std::vector<float>{25.0f, 100.0f}));
    EXPECT_FLOAT_EQ(importer->GetProgress(), 100.0f);

    EXPECT_EQ(importer->GetAnimStackCount(), 2);
    ASSERT_NE(importer->GetTakeInfo(1), nullptr);
    EXPECT_STREQ(importer->GetTakeInfo(1)->mName.Buffer(), "Take 002");
    // Two takes give the valid indexes 0 and 1, so 2 is the first one past the end and yields
    // null.
    EXPECT_EQ(importer->GetTakeInfo(2), nullptr);
    EXPECT_STREQ(importer->GetActiveAnimStackName().Buffer(), "Take 002");
    ASSERT_NE(importer->GetSceneInfo(), nullptr);

    // A failed read still names the source; the reader's report stays.
    gReaderScript.read = false;
    // The log is not reset between the two imports. Finding "media" as its one entry therefore
    // also confirms that the first import passed no folder.
    importer->SetEmbeddingExtractionFolder("media");
    DezScene* other = DezScene::Create(manager, "t");
    EXPECT_FALSE(importer->Import(other));
    EXPECT_STREQ(other->GetDocumentInfo()->SrcDocumentUrl.Get().Buffer(), "a.tdz");
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "File is corrupted (test)");
    EXPECT_EQ(gReaderLog.folders, (std::vector<std::string>{"media"}));
}

TEST_F(Importer, NonBlockingImportIsPolledAndJoinedOnce)
{
    ASSERT_TRUE(importer->Initialize("a.tst", -1, settings));
    DezScene* scene = DezScene::Create(manager, "s");
    ASSERT_TRUE(importer->Import(scene, true));
    bool result = false;
    // The call that returns false is also the one that delivers the outcome in result, so the loop
    // must go through this variable and not discard it.
    while (importer->IsImporting(result))
    {
    }
    EXPECT_TRUE(result);
    // Cleared so that the next call can be seen not to write it again; it would otherwise still
    // hold true from the loop.
    result = false;
    EXPECT_FALSE(importer->IsImporting(result));
    EXPECT_FALSE(result); // left alone the second time
    EXPECT_EQ(gReaderLog.reads, 1);
    // A running worker is joined before the reader goes.
    ASSERT_TRUE(importer->Import(scene, true));
    importer->FileClose();
    // The count is checked without any polling, so it can be relied on to be 2 just because
    // FileClose waits until the worker's read is done.
    EXPECT_EQ(gReaderLog.reads, 2);
}

TEST_F(Importer, OptionTreesFileObjectsAndStreams)
{
    // With no settings given, Initialize makes a tree of its own, named IOSRoot, and passes it to
    // the reader. A second Initialize uses that same tree again, so options set on it in between
    // are kept.
    importer->SetIOSettings(nullptr);
    EXPECT_EQ(importer->GetIOSettings(), nullptr);
    ASSERT_TRUE(importer->Initialize("a.tst"));
    DezIOSettings* own = importer->GetIOSettings();
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->GetName(), "IOSRoot");
    EXPECT_EQ(gReaderLog.settings, own);
    ASSERT_TRUE(importer->Initialize("a.tst")); // keeps its own tree
    EXPECT_EQ(importer->GetIOSettings(), own);
    // Settings from the caller take the place of the importer's own tree, and GetIOSettings then
    // returns the caller's object.
    importer->SetIOSettings(settings);
    EXPECT_EQ(importer->GetIOSettings(), settings);

    // A file object always goes to reader 0 (the DEZ reader factory, here probing
    // with the scripted reader as its DEZ 7 generation) and belongs to the importer.
    manager->GetIOPluginRegistry()->RegisterFormats(kScriptedDezGenerations, true);
    DezFile* file = DezNew<DezFile>();
    EXPECT_TRUE(importer->Initialize(file, tdz, settings));
    EXPECT_EQ(importer->GetFileFormat(), 0);
    EXPECT_EQ(importer->GetFile(), file);
    EXPECT_EQ(gReaderLog.opened.back(), "<file>");
    importer->FileClose();
    EXPECT_EQ(importer->GetFile(), nullptr);

    DezTempFileStream stream;
    // A null stream gives the same message as an empty file name, and the check comes before the
    // reader is asked whether it supports streams.
    EXPECT_FALSE(importer->Initialize(static_cast<DezStream*>(nullptr), nullptr, tst, settings));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Uninitialized filename");
    EXPECT_FALSE(importer->Initialize(&stream, nullptr, tst, settings));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Reader doesn't support streams");
    // Stream support is off in a fresh script, which is why the call just before was refused with
    // the very same arguments.
    gReaderScript.streams = true;
    EXPECT_TRUE(importer->Initialize(&stream, nullptr, tst, settings));
    EXPECT_EQ(gReaderLog.opened.back(), "<stream>");
    EXPECT_FALSE(importer->Initialize(&stream, nullptr, -1, settings)); // this stream names no reader
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Unexpected file type");
}

TEST_F(Importer, NestedDez5DocumentsGoThroughThePlugPoint)
{
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    DezScene* scene = DezScene::Create(manager, "s");
    // The cast picks the overload taking a DezIO, since a bare null pointer would fit more than
    // one. A null one has its own message, different from the failure when nothing is plugged in.
    EXPECT_FALSE(importer->Import(scene, static_cast<DezIO*>(nullptr)));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "File not created");
    EXPECT_FALSE(importer->GetImportOptions(static_cast<DezIO*>(nullptr)));
    EXPECT_FALSE(importer->Import(scene, &io)); // nothing plugged in
    EXPECT_EQ(importer->GetStatus().GetCode(), DezStatus::eFailure);

    // Static, so that the lambda below can write it without a capture. The table of functions is
    // static too, because the plug point is given its address.
    static DezScene* sRead = nullptr;
    static const DezNestedDez5Functions functions{
        [](DezImporter&, int, DezScene& target, DezIO&)
        {
            sRead = &target;
            return true;
        },
        [](DezImporter&, int, DezIO&) { return true; }, nullptr};
    DezPlugNestedDez5(&functions);
    EXPECT_TRUE(importer->Import(scene, &io));
    EXPECT_EQ(sRead, scene);
    EXPECT_TRUE(importer->GetImportOptions(&io));
    // The plugged function would return true, so the refusal comes from the importer checking the
    // kind of document before calling it.
    EXPECT_FALSE(importer->Import(DezDocument::Create(manager, "d"), &io)); // not a scene
    // The plug point does not belong to the importer or the manager, so it has to be emptied by
    // hand. Otherwise these functions would stay in place for tests that run later in the same
    // process.
    DezPlugNestedDez5(nullptr);
}
