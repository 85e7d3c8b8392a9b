/*
 * Runs an exporter against a scripted writer whose behaviour is set through one global and whose
 * calls are recorded in another. Tests initialize the exporter with a path or stream and a format
 * number, export a scene, then compare the file, the status text and the writer log. Setup resets
 * both globals, so a test changes the script only after the fixture is built. Further cases cover
 * export on a worker, the time code definition and nested documents, whose functions are plugged
 * in for the whole process and must be unplugged again.
 */
#include "diviva/fileio/dezexporter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "deztestplugins.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezcontainer/deznesteddez5.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstream.h"
#include "diviva/objects/deztimecode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using namespace diviva::test;

namespace
{

// Gives each test its own manager, with the scripted format registered under the number kept in
// tst, and its own folder for the output.
struct Exporter : ::testing::Test
{
    Exporter()
    {
        manager = DezManager::Create();
        tst = RegisterScriptedWriter(*manager->GetIOPluginRegistry());
        settings = DezIOSettings::Create(manager, "IOSRoot");
        exporter = DezExporter::Create(manager, "");
        scene = DezScene::Create(manager, "s");
        gWriterScript = WriterScript();
        gWriterLog = WriterLog();
        std::string templText = ::testing::TempDir() + "iofwexpXXXXXX";
        // mkdtemp replaces the trailing X characters in place, so it needs the string's writable
        // buffer.
        char* templ = templText.data();
        folder = mkdtemp(templ);
        path = folder + "/out.tst";
    }
    ~Exporter() override
    {
        // The exporter, settings and scene were created on this manager and are not destroyed one
        // by one. The file must go before the folder, because rmdir removes only an empty one.
        manager->Destroy();
        unlink(path.c_str());
        rmdir(folder.c_str());
    }

    // A file that cannot be opened reads as an empty string, so a missing output fails the
    // comparison with "scripted".
    std::string Content() const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    DezManager* manager;
    DezIOSettings* settings;
    DezExporter* exporter;
    DezScene* scene;
    int tst;
    std::string folder, path;
};

} // namespace

TEST_F(Exporter, WriterAndFileAreMadeOnlyAtExportAndEveryTime)
{
    // Versions set before Initialize survive it and Reset and reach the writer.
    EXPECT_TRUE(exporter->SetFileExportVersion("T1", DezSceneRenamer::eReplaceNonAlphaNum));
    EXPECT_TRUE(exporter->Initialize(path.c_str(), tst, settings));
    exporter->Reset();
    // Initialize has only noted its arguments so far: no writer exists and the path is still free.
    EXPECT_EQ(gWriterLog.created, 0);
    EXPECT_FALSE(DezFileUtils::Exist(path.c_str()));
    EXPECT_EQ(exporter->GetCurrentWritableVersions(), kTestWriterVersions);

    for (int round = 0; round < 2; ++round)
    {
        // Removing the last round's output proves that the second export writes the file anew. In
        // the first round there is nothing to remove.
        unlink(path.c_str());
        EXPECT_TRUE(exporter->Export(scene));
        EXPECT_EQ(Content(), "scripted");
    }
    EXPECT_EQ(gWriterLog.created, 2);
    EXPECT_EQ(gWriterLog.destroyed, 2);
    EXPECT_EQ(gWriterLog.versions, (std::vector<std::string>{"T1", "T1"}));
    EXPECT_EQ(gWriterLog.renaming,
              (std::vector<int>{DezSceneRenamer::eReplaceNonAlphaNum, DezSceneRenamer::eReplaceNonAlphaNum}));
    EXPECT_EQ(gWriterLog.settings, settings);
    // A successful export records its target path in the scene's document info, as both the
    // current and the source URL.
    EXPECT_STREQ(scene->GetDocumentInfo()->DocumentUrl.Get().Buffer(), path.c_str());
    EXPECT_STREQ(scene->GetDocumentInfo()->SrcDocumentUrl.Get().Buffer(), path.c_str());
    EXPECT_FLOAT_EQ(exporter->GetProgress(), 100.0f);
}

TEST_F(Exporter, FailuresReportTheExactStatus)
{
    // Initialize accepts a path whose folder does not exist; the failure shows only at Export.
    const std::string missing = folder + "/no/such/folder/out.tst";
    EXPECT_TRUE(exporter->Initialize(missing.c_str(), tst, settings));
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_STREQ(exporter->GetStatus().GetErrorString(), "File not created");
    // Compares the two counts instead of fixed numbers, so it holds whether or not a writer was
    // made before the file failed.
    EXPECT_EQ(gWriterLog.destroyed, gWriterLog.created);

    EXPECT_TRUE(exporter->Initialize("", tst, settings));
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_STREQ(exporter->GetStatus().GetErrorString(), "File not created");

    // No writer is registered here under 42, so the export fails and there are neither options nor
    // versions to ask for.
    EXPECT_TRUE(exporter->Initialize(path.c_str(), 42, settings));
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_STREQ(exporter->GetStatus().GetErrorString(), "File not created");
    EXPECT_FALSE(exporter->GetExportOptions());
    EXPECT_EQ(exporter->GetCurrentWritableVersions(), nullptr);

    // A failed write keeps the writer's report and leaves no writer.
    gWriterScript.write = false;
    EXPECT_TRUE(exporter->Initialize(path.c_str(), tst, settings));
    EXPECT_TRUE(exporter->GetExportOptions());
    // Exactly one, because the request made under format 42 reached no writer.
    EXPECT_EQ(gWriterLog.options, 1);
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_STREQ(exporter->GetStatus().GetErrorString(), "out of disk space");
    EXPECT_EQ(gWriterLog.destroyed, gWriterLog.created);
    // Writing works again, so the next failure is due to the null scene alone.
    gWriterScript.write = true;
    EXPECT_FALSE(exporter->Export(nullptr));

    DezTempFileStream stream;
    EXPECT_TRUE(exporter->Initialize(&stream, nullptr, tst, settings));
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_STREQ(exporter->GetStatus().GetErrorString(), "File not created");
}

TEST_F(Exporter, RenderResolutionTimeCodeAndWorker)
{
    // A resolution is stored only with a mode and with both sizes nonzero; each of the first three
    // cases lacks one of these.
    const struct
    {
        const char* mode;
        double w, h;
        bool stored;
    } cases[] = {{"", 640, 480, false}, {"Fixed", 0, 480, false}, {"Fixed", 640, 0, false}, {"Fixed", 64, 48, true}};
    for (const auto& c : cases)
    {
        exporter->Reset();
        exporter->SetDefaultRenderResolution("cam", c.mode, c.w, c.h);
        EXPECT_EQ(exporter->GetFileHeaderInfo()->mDefaultRenderResolution.mIsSet, c.stored) << c.mode << c.w;
    }

    EXPECT_TRUE(exporter->Initialize(path.c_str(), tst, settings));
    // With true the call returns once the export is started, and the outcome comes through
    // IsExporting.
    ASSERT_TRUE(exporter->Export(scene, true));
    bool result = false;
    // Polls until the worker is done; the call that returns false has also filled in the result.
    while (exporter->IsExporting(result))
    {
    }
    EXPECT_TRUE(result);
    // Cleared first, to show that asking again after the end does not report the old success a
    // second time.
    result = false;
    EXPECT_FALSE(exporter->IsExporting(result));
    EXPECT_FALSE(result);
    EXPECT_EQ(Content(), "scripted");

    // The definition is read through a free function, so it outlives a single call on the
    // exporter; destroying the exporter brings it to 127.
    exporter->TCSetDefinition(0);
    EXPECT_EQ(DezTCGetDefinition(), 0);
    exporter->Destroy();
    EXPECT_EQ(DezTCGetDefinition(), 127);
}

TEST_F(Exporter, NestedDez5DocumentsGoThroughThePlugPoint)
{
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    // The cast picks the DezIO overload, which a bare null pointer would not do clearly.
    EXPECT_FALSE(exporter->Export(scene, static_cast<DezIO*>(nullptr)));
    EXPECT_STREQ(exporter->GetStatus().GetErrorString(), "File not created");
    EXPECT_FALSE(exporter->GetExportOptions(static_cast<DezIO*>(nullptr)));
    EXPECT_TRUE(exporter->GetExportOptions(&io));
    EXPECT_FALSE(exporter->Export(scene, &io)); // nothing plugged in
    EXPECT_STREQ(exporter->GetStatus().GetErrorString(), "Out of disk space");
    // Static, so the table stays valid while plugged in. Only the third function is supplied, and
    // it succeeds for any document that is not null.
    static const DezNestedDez5Functions functions{nullptr, nullptr,
                                                  [](DezExporter&, int, DezDocument* document, DezIO&)
                                                  { return document != nullptr; }};
    DezPlugNestedDez5(&functions);
    EXPECT_TRUE(exporter->Export(scene, &io));
    // Unplugged so that later tests in this process again find nothing plugged in.
    DezPlugNestedDez5(nullptr);
}
