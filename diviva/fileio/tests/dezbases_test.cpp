/*
 * Tests behaviour that concrete readers and writers inherit from their bases: progress reporting,
 * statistics lists, file opening, node name checks, the search for a root node and plug-in
 * notices. Two small subclasses fill in the overrides as stubs, so what the tests observe comes
 * from the base classes. The fixture gives each test one manager and one scene. Tests hang nodes
 * under the scene's root and keep readers and writers on the stack, so these are gone before the
 * fixture destroys the manager. The progress tests need no manager and use a recording callback
 * instead.
 */
#include "diviva/fileio/dezprogress.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/fileio/dezwriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// A reader whose FileOpen(char*) records the name and the bytes found there.
class RecordingReader : public DezReader
{
public:
    using DezReader::DezReader;
    using DezReader::FileOpen;
    // Opening a DezFile ends up here with a path, either the file's own or that of a copy.
    // Overriding one overload hides the others, so calls with a DezFile or DezStream need the
    // using declaration above.
    bool FileOpen(char* fileName) override
    {
        mOpened = fileName;
        std::ifstream in(fileName, std::ios::binary);
        mBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // istreambuf_iterator reads the buffer directly and sets no stream flags. A file that
        // opened therefore still reports good(), even when empty, while one that did not open has
        // its fail bit set and yields false.
        return in.good() || in.eof();
    }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    bool GetReadOptions(bool) override { return true; }
    bool Read(DezDocument*) override { return true; }

    std::string mOpened;
    std::string mBytes;
};

// None of these stubs does any work; the tests call only functions inherited from the base.
class PlainWriter : public DezWriter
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

struct Calls
{
    std::vector<float> percents;
    // Handed back to the progress object on each call; false asks it to stop.
    bool answer = true;
};

// The data pointer must be a Calls object that lives as long as the progress object may call back.
// The percentage is stored before the answer is given, so a refused call is counted too.
bool Record(void* data, float percent, const char*)
{
    auto* calls = static_cast<Calls*>(data);
    calls->percents.push_back(percent);
    return calls->answer;
}

struct Bases : ::testing::Test
{
    // The scene's initializer uses manager, so manager has to stay declared before scene: members
    // are initialized in declaration order, whatever the order written here.
    Bases() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~Bases() override { manager->Destroy(); }

    // A node below `parent` (the root when null).
    DezNode* Node(const char* name, DezNode* parent = nullptr)
    {
        DezNode* node = DezNode::Create(scene, name);
        (parent ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }

    DezManager* manager;
    DezScene* scene;
    DezStatus status;
};

} // namespace

TEST(Progress, PercentTotalAndThreshold)
{
    DezProgress progress;
    EXPECT_FLOAT_EQ(progress.GetPercent(), 0.0f);
    progress.Update(30.0f, "step");
    DezString text;
    EXPECT_FLOAT_EQ(progress.GetProgress(&text), 30.0f);
    EXPECT_STREQ(text.Buffer(), "step");
    // Update adds to the running amount: 30 + 500 passes the total of 100 and is capped there, and
    // -1000 then stops at the lower bound of 0.
    progress.Update(500.0f);
    EXPECT_FLOAT_EQ(progress.GetPercent(), 100.0f);
    progress.Update(-1000.0f);
    EXPECT_FLOAT_EQ(progress.GetPercent(), 0.0f);
    progress.SetTotal(-5.0f); // total 0: the quotient is no number
    EXPECT_FLOAT_EQ(progress.GetPercent(), 100.0f);

    // Threshold percentage -> updates of 10 % out of 100 that reach the callback.
    const struct
    {
        float threshold;
        size_t calls;
    } cases[] = {{150.0f, 0}, {NAN, 0}, {0.0f, 10}, {-3.0f, 10}, {25.0f, 3}};
    // The distance counts from the last report. With a threshold of 25 the calls come at 30, 60
    // and 90, and the final 100 is only 10 further, which makes three; fixed marks at 25, 50, 75
    // and 100 would give four. Zero and negative thresholds let each update through, while 150
    // can't be reached.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.threshold);
        DezProgress p;
        Calls calls;
        p.SetProgressCallback(Record, &calls);
        p.SetThreshold(c.threshold);
        for (int i = 0; i < 10; ++i)
            p.Update(10.0f);
        EXPECT_EQ(calls.percents.size(), c.calls);
        EXPECT_TRUE(p.Complete());
        // Complete reports once more whatever the threshold, so even the cases with no update
        // calls end with a single 100.
        EXPECT_EQ(calls.percents.size(), c.calls + 1);
        EXPECT_FLOAT_EQ(calls.percents.back(), 100.0f);
    }
}

TEST(Progress, RefusingCallbackStopsUpdatesButNotComplete)
{
    DezProgress progress;
    Calls calls;
    calls.answer = false;
    progress.SetProgressCallback(Record, &calls);
    progress.SetThreshold(0.0f);
    progress.Update(10.0f);
    progress.Update(10.0f);
    progress.Update(10.0f);
    // The first update reaches the callback and is refused. The next two are dropped entirely: no
    // call is made and their amounts aren't added, so the percentage stays at 10.
    EXPECT_EQ(calls.percents.size(), 1u);
    EXPECT_FLOAT_EQ(progress.GetPercent(), 10.0f);
    // Complete ignores the earlier refusal, jumps to 100 and calls back, but its result still
    // passes on the callback's answer.
    EXPECT_FALSE(progress.Complete("done"));
    EXPECT_EQ(calls.percents.size(), 2u);
    EXPECT_FLOAT_EQ(progress.GetPercent(), 100.0f);
    progress.Reset();
    calls.answer = true;
    // Reset lifts the refusal and keeps the callback registered, so this update is the third call.
    progress.Update(10.0f);
    EXPECT_EQ(calls.percents.size(), 3u);
}

TEST(Statistics, PairsCopiesAndReset)
{
    struct Counting : DezStatistics
    {
        // The base class refuses items, so a subclass must override AddItem and store the pair
        // through Append.
        bool AddItem(DezString& name, int count) override
        {
            Append(name, count);
            return true;
        }
    };
    Counting a;
    DezString model("Model"), media("Media");
    DezStatistics base;
    EXPECT_FALSE(base.AddItem(model, 1));
    a.AddItem(model, 3);
    a.AddItem(media, 4);
    DezStatistics copy;
    // Only the base part is assigned, and that part holds the pairs; the copy later survives the
    // reset of its source.
    copy = a;
    const DezStatistics& same = copy; // assignment to itself
    copy = same;
    DezString name;
    int count = -1;
    EXPECT_FALSE(copy.GetItemPair(-1, name, count));
    EXPECT_FALSE(copy.GetItemPair(2, name, count));
    ASSERT_EQ(copy.GetNbItems(), 2);
    ASSERT_TRUE(copy.GetItemPair(1, name, count));
    EXPECT_STREQ(name.Buffer(), "Media");
    EXPECT_EQ(count, 4);
    a.Reset();
    EXPECT_EQ(a.GetNbItems(), 0);
    EXPECT_EQ(copy.GetNbItems(), 2);
}

TEST_F(Bases, ReaderDefaultsAndFirstRenderResolutionWins)
{
    RecordingReader reader(*manager, 3, status);
    // The outputs start at values the defaults must overwrite. GetFrameRate sets its output even
    // though it returns false.
    int major = 9, minor = 9, revision = 9;
    reader.GetVersion(major, minor, revision);
    EXPECT_EQ(major + minor + revision, 0);
    DezTime::EMode mode = DezTime::eCustom;
    EXPECT_FALSE(reader.GetFrameRate(mode));
    EXPECT_EQ(mode, DezTime::eDefaultMode);
    EXPECT_FALSE(reader.GetAxisInfo(nullptr, nullptr));
    EXPECT_FALSE(reader.FileOpen(static_cast<DezStream*>(nullptr), nullptr));
    EXPECT_FALSE(reader.SupportsStreams());
    EXPECT_EQ(reader.GetSceneInfo(), nullptr);
    EXPECT_EQ(reader.GetTakeInfo(), nullptr);

    DezString camera, resolution;
    double w = 0, h = 0;
    EXPECT_FALSE(reader.GetDefaultRenderResolution(camera, resolution, w, h));
    reader.SetDefaultRenderResolution("cam", "Fixed", 640, 480);
    // The second call is ignored as a whole: neither its names nor its size replace the first set.
    reader.SetDefaultRenderResolution("other", "Custom", 1, 2);
    ASSERT_TRUE(reader.GetDefaultRenderResolution(camera, resolution, w, h));
    EXPECT_STREQ(camera.Buffer(), "cam");
    EXPECT_STREQ(resolution.Buffer(), "Fixed");
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

// A file object on an existing path is reopened by name; one without a path on
// disk is read from a private temporary copy that goes with the reader.
TEST_F(Bases, ReaderOpensFileObjectByPathOrThroughPrivateCopy)
{
    // mkdtemp replaces the X characters in place, so folder points into this string, which must
    // stay alive and unchanged until the end of the test.
    std::string folderText = ::testing::TempDir() + "iofwtmpXXXXXX";
    char* folder = folderText.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_TRUE(DezSetSystemTempPath(folder));
    const std::string path = std::string(folder) + "/input.dez";
    std::string content(100000, '\0');
    // The cast wraps at 256, so i = 37 gives 259 and stores 3. As 7 is odd, the pattern runs
    // through all 256 byte values, including zero and line ends, and a copy made as text or as a C
    // string would differ.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << content;

    RecordingReader reader(*manager, 0, status);
    EXPECT_FALSE(reader.FileOpen(static_cast<DezFile*>(nullptr)));

    DezFile file;
    ASSERT_TRUE(file.Open(path.c_str(), DezFile::eReadOnly, true));
    EXPECT_TRUE(reader.FileOpen(&file));
    EXPECT_EQ(reader.mOpened, path);

    // The path is gone while the file stays open: only the open handle holds the bytes.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Kept outside the block so the path can still be checked after the reader is destroyed.
    std::string copy;
    {
        RecordingReader copying(*manager, 0, status);
        EXPECT_TRUE(copying.FileOpen(&file));
        copy = copying.mOpened;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(copy.rfind(std::string(folder) + "/", 0), 0u) << copy;
        EXPECT_EQ(copying.mBytes, content);
        struct stat info{};
        ASSERT_EQ(stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(DezFileUtils::Exist(copy.c_str()));
    file.Close();
    DezSetSystemTempPath(nullptr);
    // rmdir removes only an empty folder, so both the input and the private copy must be gone by
    // now.
    rmdir(folder);
}

TEST_F(Bases, DuplicateAndSpacedNodeNames)
{
    DezNode* a = Node("a");
    DezNode* b = Node("b", a);
    Node("a", b);
    Node("a");
    Node("c");
    RecordingReader reader(*manager, 0, status);
    DezString report("head");
    // Three nodes are called "a", at different depths, yet the name is reported once. The report
    // is appended to the text already there.
    EXPECT_FALSE(reader.CheckDuplicateNodeNames(scene->GetRootNode(), report));
    EXPECT_STREQ(report.Buffer(), "head\n    a");

    DezString none;
    // Below b there is just one "a", so the search covers the given subtree and not the whole
    // scene.
    EXPECT_TRUE(reader.CheckDuplicateNodeNames(b, none));
    EXPECT_TRUE(none.IsEmpty());

    Node("x y", a);
    Node("tab\there", Node("ok", a));
    PlainWriter writer(*manager, 0, status);
    DezString spaced;
    // A tab counts as a space, and the walk goes down through "ok", whose own name is fine.
    EXPECT_FALSE(writer.CheckSpaceInNodeNameRecursive(scene->GetRootNode(), spaced));
    EXPECT_STREQ(spaced.Buffer(), "\n    x y\n    tab\there");
    DezString clean;
    EXPECT_TRUE(writer.CheckSpaceInNodeNameRecursive(Node("solo"), clean));
    EXPECT_TRUE(clean.IsEmpty());
}

TEST_F(Bases, FindRootNodeFollowsTheSingleChildChain)
{
    PlainWriter writer(*manager, 0, status);
    EXPECT_EQ(writer.FindRootNode(*scene), nullptr); // no child
    DezNode* top = Node("top");
    DezNode* mid = Node("mid", top);
    DezNode* leaf = Node("leaf", mid);
    EXPECT_EQ(writer.FindRootNode(*scene), nullptr); // nothing selected
    leaf->SetSelected(true);
    EXPECT_EQ(writer.FindRootNode(*scene), leaf);
    mid->SetSelected(true);
    // With both mid and leaf selected, the one nearer the root wins.
    EXPECT_EQ(writer.FindRootNode(*scene), mid);
    mid->SetSelected(false);
    Node("fork", mid);
    EXPECT_EQ(writer.FindRootNode(*scene), nullptr); // forks before the selection
    top->SetSelected(true);
    // A selected node ends the walk, so the fork further down no longer matters.
    EXPECT_EQ(writer.FindRootNode(*scene), top);
    Node("second");
    EXPECT_EQ(writer.FindRootNode(*scene), nullptr); // two root children
}

TEST_F(Bases, WriterVersionAndMissingPluginNotice)
{
    PlainWriter writer(*manager, 7, status);
    EXPECT_TRUE(writer.GetFileExportVersion().IsEmpty());
    EXPECT_EQ(writer.GetRenamingMode(), DezSceneRenamer::eNoRenaming);
    EXPECT_TRUE(writer.SetFileExportVersion("DEZ201900"));
    EXPECT_STREQ(writer.GetFileExportVersion().Buffer(), "DEZ201900");
    EXPECT_EQ(writer.GetPluginId(), 7);

    RecordingReader reader(*manager, 0, status);
    reader.PluginsRead("Gizmo", "2.1"); // no notification object: nothing happens
    // The reader isn't told about this object; it can only find it through the manager they share.
    DezUserNotification* notes = DezUserNotification::Create(manager, "", "");
    ASSERT_NE(notes, nullptr);
    reader.PluginsRead("Gizmo", "2.1");
    const DezAccumulatorEntry* entry = notes->GetEntry(DezUserNotification::eFileIONotify);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetDetailsCount(), 1);
    EXPECT_STREQ(entry->GetDetail(0)->Buffer(),
                 "The DEZ plug-in cannot locate DEZ plug-in extension Gizmo version 2.1 that is associated with "
                 "this file. The import process will continue without it, which may cause unexpected results.");
}
