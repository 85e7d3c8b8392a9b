// The writer frame: version decision, file creation, failures, locale and the
// order of the sections.
#include "dez7writefixture.h"

#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dez7/dezformatdez7.h"
#include "diviva/fileio/dezcallback.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/scenegraph/dezvideo.h"

#include <clocale>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

using namespace diviva;
using namespace diviva::testing;

// Exercises the writer from choosing a version to closing the file. The usual path is
// SetFileExportVersion, FileCreate, Write and FileClose, with errors reported through a status
// object shared with the fixture, so a test that goes on after a failure clears it first. Most
// tests write a small scene and search the resulting bytes. Others set up a failure on purpose,
// such as a throwing callback, a file size limit or a cancelled progress, and check the status
// text, the number locale and what reached the file.
TEST(DezWriterDez7Version, NameDecidesFileVersionAndRecordWidth)
{
    // Records become wide from file version 7500 on. An empty or unknown name falls back to the
    // newest version.
    struct Case
    {
        const char* name;
        int version;
        bool wide;
        const char* renamed;
    } cases[] = {
        {"DEZ201100", 7100, false, "DEZ201100"}, {"DEZ201200", 7200, false, "DEZ201200"},
        {"DEZ201300", 7300, false, "DEZ201300"}, {"DEZ201400", 7400, false, "DEZ201400"},
        {"DEZ201600", 7500, true, "DEZ201600"},  {"DEZ201800", 7500, true, "DEZ201800"},
        {"DEZ201900", 7700, true, "DEZ201900"},  {"DEZ202000", 7700, true, "DEZ202000"},
        {"", 7700, true, "DEZ202000"},           {"bogus", 7700, true, "DEZ202000"},
    };
    for (const Case& c : cases)
    {
        // FileVersionOf may rewrite the name it is given: "bogus" comes back as "DEZ202000". Each
        // case therefore passes its own copy.
        DezString name(c.name);
        bool wide = false;
        EXPECT_EQ(DezWriterDez7::FileVersionOf(name, wide), c.version) << c.name;
        EXPECT_EQ(wide, c.wide) << c.name;
        EXPECT_STREQ(name.Buffer(), c.renamed);
    }
}

TEST_F(Dez7WriterTest, FileHeaderCarriesTheVersionOfTheName)
{
    for (const char* version : {"DEZ201100", "DEZ201400", "DEZ201600", "bogus"})
    {
        std::string text = WriteFile(mScene, DezWriterDez7::eAscii, version);
        const char* expected = std::string(version) == "DEZ201100"   ? "; DEZ 7.1.0 project file"
                               : std::string(version) == "DEZ201400" ? "; DEZ 7.4.0 project file"
                               : std::string(version) == "DEZ201600" ? "; DEZ 7.5.0 project file"
                                                                     : "; DEZ 7.7.0 project file";
        // Searching backwards from position 0 can only match at the very start, so this tests that
        // the file begins with the header line.
        EXPECT_EQ(text.rfind(expected, 0), 0u) << version << "\n" << text.substr(0, 40);
    }
}

TEST_F(Dez7WriterTest, MinimalAsciiSceneHasItsSectionsInOrder)
{
    DezNode* n = AddNode("n");
    std::string text = WriteFile(mScene);
    const std::string dashes(66, '-');
    size_t last = 0;
    for (const char* title : {"Documents Description", "Document References", "Object definitions",
                              "Object properties", "Object connections"})
    {
        // Each search starts at the previous title, so a section that comes too early is not found
        // and the test stops there.
        size_t at = text.find("\n\n; " + std::string(title) + "\n;" + dashes + "\n\n", last);
        ASSERT_NE(at, std::string::npos) << title;
        EXPECT_GT(at, last) << title;
        last = at;
    }
    EXPECT_NE(text.find("GlobalSettings:  {\n\tVersion: 1000\n"), std::string::npos);
    EXPECT_LT(text.find("GlobalSettings:  {"), text.find("Documents:  {"));
    const std::string documents = Section(text, "Documents");
    EXPECT_NE(documents.find("\tCount: 1\n"), std::string::npos);
    EXPECT_NE(documents.find("\tDocument: " + std::to_string(IdOf(mScene)) + ", \"scene\", \"Scene\" {"),
              std::string::npos);
    // The root node is written as 0 instead of an identifier; the connection of "n" below ends in
    // the same 0.
    EXPECT_NE(documents.find("\t\tRootNode: 0\n"), std::string::npos);

    // A node without an attribute is written with the type "Null".
    const std::string model = "\tModel: " + std::to_string(IdOf(n)) + ", \"Model::n\", \"Null\" {\n\t\tVersion: 232\n";
    EXPECT_NE(Section(text, "Objects").find(model), std::string::npos) << Section(text, "Objects");
    EXPECT_NE(text.find("\t\tCulling: \"CullingOff\"\n"), std::string::npos);
    // A comment naming both ends goes before the connection itself, which lists the child's
    // identifier first and then its parent's.
    EXPECT_NE(Section(text, "Connections")
                  .find("\t\n\t;Model::n, Model::RootNode\n\tC: \"OO\"," + std::to_string(IdOf(n)) + ",0\n"),
              std::string::npos)
        << Section(text, "Connections");
    // The takes banner differs from the others: no space after the semicolon and 52 dashes, not
    // 66. With no animation stack in the scene, the current take is empty.
    EXPECT_NE(text.find(";Takes section\n;" + std::string(52, '-') + "\n\nTakes:  {\n\tCurrent: \"\"\n}"),
              std::string::npos);
    EXPECT_LT(text.find("\nConnections:"), text.find("\nTakes:"));
}

TEST_F(Dez7WriterTest, BinaryHasNoCommentsAndAnimationOffHasNoTakes)
{
    AddNode("n");
    std::string binary = WriteFile(mScene, DezWriterDez7::eBinary, "DEZ202000");
    // Section titles and connection comments belong to the ASCII form only. The field names
    // "Connections" and "Takes" still stand readable in the binary file.
    EXPECT_EQ(binary.find("Documents Description"), std::string::npos);
    EXPECT_EQ(binary.find("Model::n, Model::RootNode"), std::string::npos);
    EXPECT_NE(binary.find("Connections"), std::string::npos);
    EXPECT_NE(binary.find("Takes"), std::string::npos);

    // Turning animation off drops the whole takes section, while the connections stay.
    SetOption("Animation", false);
    std::string text = WriteFile(mScene);
    EXPECT_EQ(text.find("Takes"), std::string::npos);
    EXPECT_NE(text.find("Connections:"), std::string::npos);
}

TEST_F(Dez7WriterTest, FailuresLandOnTheStatus)
{
    {
        DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eAscii, 0, mStatus);
        // No file has been created here either, yet the message is about the document, so the
        // document is checked before the file.
        EXPECT_FALSE(writer.Write(nullptr));
        EXPECT_EQ(mStatus.GetCode(), DezStatus::eFailure);
        EXPECT_STREQ(mStatus.GetErrorString(), "Invalid document handle");
    }
    mStatus.Clear();
    {
        DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eAscii, 0, mStatus);
        EXPECT_FALSE(writer.Write(mScene, nullptr));
        EXPECT_STREQ(mStatus.GetErrorString(), "File not created");
        mStatus.Clear();
        EXPECT_FALSE(writer.FileClose());
        EXPECT_STREQ(mStatus.GetErrorString(), "File not opened");
    }
    mStatus.Clear();
    {
        // An error already on the status: nothing is written, the locale is untouched.
        NumberLocale german("de_DE.UTF-8");
        // The test needs this locale installed. Without it the check that the locale is untouched
        // would prove nothing, so the test stops here.
        ASSERT_TRUE(german.IsSet());
        DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eAscii, 0, mStatus);
        std::string path = Path("failed.dez");
        ASSERT_TRUE(writer.FileCreate(path.data()));
        // The error is set after FileCreate has succeeded, so Write alone has to notice it. It
        // must return false and keep the earlier message.
        mStatus.SetCode(DezStatus::eFailure, "earlier");
        EXPECT_FALSE(writer.Write(mScene));
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
        EXPECT_STREQ(mStatus.GetErrorString(), "earlier");
        writer.FileClose();
        EXPECT_EQ(Read(path).find("GlobalSettings"), std::string::npos);
    }
}

TEST_F(Dez7WriterTest, NumbersAreWrittenInTheCLocaleWhichIsRestoredAfterwards)
{
    DezNode* n = AddNode("n");
    n->LclTranslation.Set(DezDouble3(1.5, 0, 0));
    // German numbers use a decimal comma. Written that way, 1.5 would turn into "1,5" and could
    // not be told apart from two values in the comma-separated list.
    NumberLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.IsSet());
    bool ok = false;
    std::string text = WriteFile(mScene, DezWriterDez7::eAscii, "DEZ202000", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(PLine(Section(text, "Objects"), "Lcl Translation"), "P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1.5,0,0");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
}

namespace
{
// Stands in for a record writer that fails by throwing; its message is expected unchanged on the
// status.
DezCallback::State Throwing(void*, DezClassId, const char*, const void**, size_t*)
{
    throw std::runtime_error("layer element out of range");
}
} // namespace

TEST_F(Dez7WriterTest, ExceptionInARecordWriterFailsTheWriteAndRestoresState)
{
    AddNode("n");
    DezVideo* video = DezVideo::Create(mScene, "clip");
    // With embedding switched on, this video makes the writer call the registered callback, which
    // throws in the middle of the write.
    video->SetFileName("/nonexistent/clip.png");
    SetOption("EMBEDDED", true);
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(mManager, "cb");
    callback->RegisterWriteFunction(&Throwing, nullptr);

    NumberLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.IsSet());
    DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eAscii, 0, mStatus);
    writer.SetFileExportVersion("DEZ202000");
    std::string path = Path("thrown.dez");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    writer.SetEmbeddedFileCallback(callback);
    EXPECT_FALSE(writer.Write(mScene));
    EXPECT_EQ(mStatus.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(mStatus.GetErrorString(), "layer element out of range");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    // Closing also answers false while the status still holds the write's error.
    EXPECT_FALSE(writer.FileClose());
    // The writer can be used again once the status is cleared.
    mStatus.Clear();
    callback->Destroy();
    EXPECT_TRUE(writer.FileCreate(path.data()));
    EXPECT_TRUE(writer.Write(mScene)) << mStatus.GetErrorString();
    EXPECT_TRUE(writer.FileClose());
}

TEST_F(Dez7WriterTest, WriteErrorDuringObjectsIsOutOfDiskSpace)
{
    // Enough nodes to push the file well past the 64 KiB limit set below.
    for (int i = 0; i < 3000; ++i)
        AddNode(("node" + std::to_string(i)).c_str())->LclTranslation.Set(DezDouble3(i, 0, 0));
    // By default this signal ends the process when a file grows past its limit. Ignored, it lets
    // the system call fail with an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again at the end.
    struct rlimit limit = {64 * 1024, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    SetOption("Password", "secret");
    bool ok = true;
    DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eBinary, 0, mStatus);
    writer.SetFileExportVersion("DEZ202000");
    std::string path = Path("full.dez");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    ok = writer.Write(mScene);
    EXPECT_FALSE(ok);
    EXPECT_EQ(mStatus.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(mStatus.GetErrorString(), "out of disk space");
    EXPECT_FALSE(writer.FileClose());
    // The limit applies to the whole process, so tests that run later would be bound by it too.
    setrlimit(RLIMIT_FSIZE, &saved);
}

TEST_F(Dez7WriterTest, WriteOptionsListTheSkippedProperties)
{
    DezProperty group = DezGroup();
    DezProperty skipped = mSettings->AddPropertyGroup(group, "Embedded_Skipped_Properties");
    // This child must be gone after GetWriteOptions, which replaces the group's children with the
    // numbered entries expected below.
    mSettings->AddProperty(skipped, "old", DezStringDT);
    SetOption("EMBEDDED", false);
    SetOption("COLLAPSE EXTERNALS", false);
    SetOption("Compress_Arrays", false);
    DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eBinary, 0, mStatus);
    EXPECT_TRUE(writer.GetWriteOptions());
    // Both options were set to false above and read as true after GetWriteOptions on this binary
    // writer.
    EXPECT_TRUE(mSettings->GetBoolProp("Export|AdvOptGrp|Dez|EMBEDDED", false));
    EXPECT_TRUE(mSettings->GetBoolProp("Export|AdvOptGrp|Dez|COLLAPSE EXTERNALS", false));
    std::vector<std::string> children;
    for (DezProperty c = skipped.GetChild(); c.IsValid(); c = c.GetSibling())
        children.push_back(std::string(c.GetNameAsCStr()) + "=" + c.Get<DezString>().Buffer());
    EXPECT_EQ(children, (std::vector<std::string>{"#0=thumbnail", "#1=DescAbsoluteURL", "#2=DescRelativeURL"}));
    // The names the embedding skips, once each.
    skipped.Set(DezString("thumbnail"));
    std::vector<DezString> names;
    DezWriterDez7_Impl::GetEmbeddedPropertyFilter(skipped, names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[2].Buffer(), "DescRelativeURL");
}

TEST_F(Dez7WriterTest, CancelledProgressFailsTheWriteAfterObjects)
{
    AddNode("a");
    AddNode("b");
    DezProgress progress;
    // Returning false from the callback is the request to cancel.
    progress.SetProgressCallback([](void*, float, const char*) { return false; }, nullptr);
    progress.SetThreshold(0);
    DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eAscii, 0, mStatus);
    std::string path = Path("cancel.dez");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    writer.SetProgressHandler(&progress);
    EXPECT_FALSE(writer.Write(mScene));
    EXPECT_TRUE(progress.IsCancelled());
    writer.FileClose();
    const std::string text = Read(path);
    // The cancellation takes effect after the objects section has been started: the file contains
    // it, but the connections that would follow are missing.
    EXPECT_NE(text.find("Objects:  {"), std::string::npos);
    EXPECT_EQ(text.find("Connections:"), std::string::npos);
}

TEST_F(Dez7WriterTest, PasswordRecordOnlyInBinaryFilesWithAPassword)
{
    struct Case
    {
        DezWriterDez7::EExportMode mode;
        const char* password;
        bool enabled;
        bool written;
    } cases[] = {
        {DezWriterDez7::eBinary, "secret", true, true},
        {DezWriterDez7::eBinary, "", true, false},
        {DezWriterDez7::eBinary, "secret", false, false},
        {DezWriterDez7::eAscii, "secret", true, false},
    };
    for (const Case& c : cases)
    {
        // Options live in the manager's settings, so each case starts with a new manager, settings
        // and scene. Otherwise the password of one case would still be there in the next.
        mManager->Destroy();
        mManager = DezManager::Create();
        mSettings = DezIOSettings::Create(mManager, "IOSRoot");
        mScene = DezScene::Create(mManager, "scene");
        SetOption("Password", c.password);
        SetOption("Password_Enable", c.enabled);
        std::string text = WriteFile(mScene, c.mode);
        // The text "NodeId" serves as the sign of the password record. It needs all three: a
        // binary file, a password that is not empty and the enabling option.
        EXPECT_EQ(text.find("NodeId") != std::string::npos, c.written) << c.password << " " << c.enabled;
        EXPECT_LT(text.find("Objects"), text.find("Connections"));
    }
}

TEST_F(Dez7WriterTest, ExporterWritesThroughTheRegistryRowsOfTheWriter)
{
    DezNode* n = AddNode("n");
    DezIOPluginRegistry* registry = mManager->GetIOPluginRegistry();
    ASSERT_NE(registry, nullptr);
    // plainBody tells whether section names can be found in the file's bytes. The encrypted form
    // begins with the same header as the binary one, but "Connections" must not be readable in it.
    struct Case
    {
        const char* description;
        const char* start;
        bool plainBody;
    } cases[] = {{"DEZ binary (*.dez)", "Rizorir DEZ Binary  ", true},
                 {"DEZ ascii (*.dez)", "; DEZ 7.4.0 project file", true},
                 {"DEZ encrypted (*.dez)", "Rizorir DEZ Binary  ", false}};
    for (const Case& c : cases)
    {
        const int id = registry->FindWriterIDByDescription(c.description);
        ASSERT_GE(id, 0) << c.description;
        DezExporter* exporter = DezExporter::Create(mManager, "exporter");
        std::string path = Path("exported.dez");
        ASSERT_TRUE(exporter->Initialize(path.c_str(), id, mSettings));
        // This version shows up as 7.4.0 in the ASCII header expected above.
        exporter->SetFileExportVersion(DezString("DEZ201400"));
        EXPECT_TRUE(exporter->Export(mScene)) << c.description << " " << exporter->GetStatus().GetErrorString();
        exporter->Destroy();
        const std::string bytes = Read(path);
        EXPECT_EQ(bytes.rfind(c.start, 0), 0u) << c.description;
        EXPECT_EQ(bytes.find("Connections") != std::string::npos, c.plainBody) << c.description;
    }
    (void)n;
    DezExporter* exporter = DezExporter::Create(mManager, "other");
    // The factory answers an index it has no writer for with null.
    EXPECT_EQ(CreateWriter_DEZ_7(*mManager, *exporter, 3, 0), nullptr);
    exporter->Destroy();
}

TEST_F(Dez7WriterTest, RecordWidthIsFixedByTheFirstFileCreate)
{
    // Binary record heads: the first record's name length follows three 4-byte or
    // three 8-byte numbers after the 27-byte file header.
    auto headWidth = [](const std::string& bytes) -> int
    {
        if (bytes.size() > 51 && bytes[27 + 12] == 18 && bytes.compare(40, 18, "DEZHeaderExtension") == 0)
            return 32;
        if (bytes.size() > 51 && bytes[27 + 24] == 18 && bytes.compare(52, 18, "DEZHeaderExtension") == 0)
            return 64;
        return 0;
    };
    // The width follows the first name, whatever the second asks for: "DEZ201400" then "DEZ202000"
    // still gives 32.
    struct Case
    {
        const char* first;
        const char* second;
        int width;
    } cases[] = {{"DEZ201400", "DEZ202000", 32}, {"DEZ202000", "DEZ201100", 64}, {"DEZ201600", "", 64}};
    for (const Case& c : cases)
    {
        DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eBinary, 0, mStatus);
        writer.SetFileExportVersion(DezString(c.first));
        std::string first = Path("first.dez"), second = Path("second.dez");
        ASSERT_TRUE(writer.FileCreate(first.data()));
        writer.SetFileExportVersion(DezString(c.second));
        // The first file has not been closed at this point, which is why its width still applies
        // to the second.
        ASSERT_TRUE(writer.FileCreate(second.data()));
        EXPECT_TRUE(writer.Write(mScene)) << mStatus.GetErrorString();
        EXPECT_TRUE(writer.FileClose());
        EXPECT_EQ(headWidth(Read(second)), c.width) << c.first << " then " << c.second;
        // After closing, a new file takes the width of its own version again.
        writer.SetFileExportVersion(DezString("DEZ201100"));
        ASSERT_TRUE(writer.FileCreate(first.data()));
        EXPECT_TRUE(writer.Write(mScene));
        EXPECT_TRUE(writer.FileClose());
        // Holds for the writers that were at 64 before as well, so closing has released the
        // earlier width.
        EXPECT_EQ(headWidth(Read(first)), 32);
    }
}
