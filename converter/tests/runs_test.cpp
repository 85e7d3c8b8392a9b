// The two runs on scenes in memory: what an extraction writes, and that writing,
// reading and building come back to the same text; and whole runs through the
// program: how a failed or stopped run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/tests/programrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznull.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

struct RunsTest : SceneFixture
{
    template <class T> static void User(DezNode* node, const DezDataType& type, const char* name, const T& value)
    {
        DezProperty p = DezProperty::Create(node, type, name);
        p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
        p.Set(value);
    }
};

} // namespace

TEST_F(RunsTest, EmptySceneWritesTheFrameRateAndElevenEmptyLines)
{
    EXPECT_EQ(Extract(mScene), "[FrameRate,30.000000]\n\n\n\n\n\n\n\n\n\n\n\n");
    EXPECT_EQ(Extract(Build("")), "[FrameRate,30.000000]\n\n\n\n\n\n\n\n\n\n\n\n");
    MyDictionaries d;
    EXPECT_FALSE(extract_scene(nullptr, {}, "", d));
}

TEST_F(RunsTest, EmptiesWithPropertiesComeBackToTheSameText)
{
    mScene->GetGlobalSettings()->SetTimeMode(DezTime::eCustom);
    mScene->GetGlobalSettings()->SetCustomFrameRate(12.5);
    DezNode* top = Add("Top,Left", 'n');
    Move(top, 100, -50, 25);
    top->LclRotation.Set(DezDouble3(10, 20, 30));
    DezNode* child = Add("Child", 'n', top);
    Move(child, 0, 200, 0);
    child->LclScaling.Set(DezDouble3(2, 2, 2));
    child->SetVisibility(false);
    Add("Bare", '-', child);
    User(top, DezIntDT, "count", 7);
    User(top, DezStringDT, "label", DezString("a,b"));
    User(child, DezDouble3DT, "offset", DezDouble3(1, 2, 3));
    User(child, DezDoubleDT, "weight", 0.25);

    std::string first = Extract(mScene);
    EXPECT_EQ(first.rfind("[FrameRate,12.500000]\n\n[Hierarchy,0,EMPTY,Top\\;Left,-1]\n[Hierarchy,1,EMPTY,Child,0]\n"
                          "[Hierarchy,2,EMPTY,Bare,1]\n\n",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("[Node,1,Visibility,,0]\n"), std::string::npos);
    EXPECT_NE(first.find("[CustomProperty,0,1,2,label,STRING,a\\;b]\n"), std::string::npos);
    EXPECT_NE(first.find("[CustomProperty,1,0,2,offset,VECTOR_FLOAT,1.000000,2.000000,3.000000]\n"),
              std::string::npos);
    EXPECT_EQ(first.find("-nan"), std::string::npos);

    // Local transforms rebuilt from six-decimal bind matrices carry rounding into
    // the default poses once; after that round the text stays as it is.
    std::string second = Extract(Build(first));
    EXPECT_EQ(second.substr(second.find("[BindPose")), first.substr(first.find("[BindPose")));
    std::string third = Extract(Build(second));
    EXPECT_EQ(third, second);

    // No byte depends on the locale.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
    {
        EXPECT_EQ(Extract(Build(second)), second);
        std::setlocale(LC_ALL, "C");
    }
}

TEST_F(RunsTest, UnrotatedEmptiesComeBackByteForByte)
{
    DezNode* top = Add("Top", 'n');
    Move(top, 100, -50, 25);
    DezNode* child = Add("Child", 'n', top);
    Move(child, 0, 200, 0);
    child->LclScaling.Set(DezDouble3(2, 2, 2));
    User(child, DezDoubleDT, "weight", 0.25);
    std::string first = Extract(mScene);
    EXPECT_EQ(Extract(Build(first)), first);
}

TEST_F(RunsTest, ArmaturesAndBonesAreWrittenWithTheirEntries)
{
    DezNode* rig = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', rig);
    Move(hip, 0, 0, 100);
    Add("Leg", 'b', hip);
    User(rig, DezIntDT, "ignored", 1);
    User(hip, DezIntDT, "kept", 2);
    std::string text = Extract(mScene);
    EXPECT_NE(text.find("[Hierarchy,0,ARMATURE,Rig,-1]\n[Hierarchy,0.1,BONE,Hip,0]\n[Hierarchy,0.2,BONE,Leg,0.1]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Node,0.1,Deform,,0]\n"), std::string::npos);
    EXPECT_NE(text.find("[Node,0.1,CustomProperty,,0]\n"), std::string::npos);
    EXPECT_EQ(text.find("[Node,0,CustomProperty"), std::string::npos);
    // The hip's bind record holds its place scaled by 0.01: field 16 is z.
    EXPECT_NE(text.find("[BindPose,1,0.010000,0.000000,0.000000,0.000000,0.000000,0.010000,0.000000,0.000000,"
                        "0.000000,0.000000,0.010000,0.000000,0.000000,0.000000,1.000000,1.000000]"),
              std::string::npos)
        << text;

    // Armatures under a null and at the top, bones under both. Building makes the
    // empties before the armatures, so the walk meets them in another order once;
    // from then on the text stays as it is.
    DezNode* holder = Add("Holder", 'n');
    Move(holder, 10, 0, 0);
    DezNode* loose = Add("Loose", 'b');
    Move(loose, 0, 30, 0);
    Add("Tail", 'b', loose);
    DezNode* inner = Add("InnerRig", 'n', holder);
    Add("Arm", 'b', inner);
    std::string first = Extract(mScene);
    EXPECT_NE(first.find(",ARMATURE,Armature,-1]"), std::string::npos) << first;
    EXPECT_NE(first.find(",ARMATURE,InnerRig,"), std::string::npos) << first;
    std::string second = Extract(Build(first));
    EXPECT_NE(second.find("[Hierarchy,0,EMPTY,Holder,-1]\n[Hierarchy,1,ARMATURE,InnerRig,0]\n"), std::string::npos);
    EXPECT_EQ(Extract(Build(second)), second);
}

TEST_F(RunsTest, BundledSampleIsAFixedPoint)
{
    MyDictionaries d;
    ASSERT_TRUE(read_scene_text_file(DIVIVA_TESTDATA "/converter/sample_scene.txt", d));
    build_scene(mScene, d, MyExportOptions());
    std::string sample;
    if (FILE* file = std::fopen(DIVIVA_TESTDATA "/converter/sample_scene.txt", "rb"))
    {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            sample.append(buffer, got);
        std::fclose(file);
    }
    EXPECT_EQ(Extract(mScene), sample);
    MyDictionaries missing;
    EXPECT_FALSE(read_scene_text_file(DIVIVA_TESTDATA "/converter/no_such_file.txt", missing));
}

TEST_F(RunsTest, DeepChainsAndParentCyclesAreExtracted)
{
    // 20,000 nulls in one chain, built from the bottom up.
    DezNode* top = nullptr;
    for (int i = 0; i < 20000; ++i)
    {
        DezNode* node = DezNode::Create(mScene, "c");
        node->AddNodeAttribute(DezNull::Create(mScene, "c"));
        node->LclTranslation.Set(DezDouble3(1, 0, 0));
        if (top)
            node->AddChild(top);
        top = node;
    }
    mScene->GetRootNode()->AddChild(top);
    // A parent cycle beside it, as a damaged file leaves one.
    DezNode* a = Add("A", 'n');
    DezNode* b = Add("B", 'b', a);
    b->ConnectSrcObject(a);
    MyDictionaries d;
    ASSERT_TRUE(extract_scene(mScene, {}, "", d));
    EXPECT_EQ(d.hierarchy.size(), 20002u);
    // The deepest null stands 20,000 units out: 200 in the file's units.
    const MyNode* deepest = find_node_entry(d.nodes, "19999", "DefaultPose");
    ASSERT_NE(deepest, nullptr);
    EXPECT_NEAR(d.default_poses[deepest->value].Get(3, 0), 200.0, 1e-6);
    EXPECT_NEAR(d.bind_poses[find_node_entry(d.nodes, "19999", "BindPose")->value].Get(3, 0), 200.0, 1e-6);
}

namespace
{

// The lines print_read_notes is to give for a sequence of notes ("a:x" is detail "x" of
// entry a, "a:" entry a without detail), as the plain way gives them: every distinct
// note counted, in the order first met, the first `most` shown and the rest summed up.
std::string expected_notes(const std::vector<std::string>& sequence, size_t most)
{
    std::vector<std::pair<std::string, size_t>> notes;
    for (const std::string& note : sequence)
    {
        auto at = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first == note; });
        if (at == notes.end())
            notes.emplace_back(note, 1);
        else
            ++at->second;
    }
    std::string out;
    for (size_t i = 0; i < notes.size() && i < most; ++i)
    {
        const std::string& note = notes[i].first;
        std::string text = note.back() == ':' ? std::string(1, note[0]) + ": about " + note[0] : note.substr(2);
        if (notes[i].second > 1)
            text += " (" + std::to_string(notes[i].second) + " times)";
        out += "Reading \"in.dez\": " + text + "\n";
    }
    if (notes.size() > most)
        out += "Reading \"in.dez\": " + std::to_string(notes.size() - most) + " more notes like these are not shown.\n";
    return out;
}

} // namespace

TEST(ReadNotes, FirstNotesShownWithTheirCountsAndTheRestCounted)
{
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back("b:n" + std::to_string(i % 120));
    struct Case
    {
        std::vector<std::string> sequence;
        size_t most;
    };
    const Case cases[] = {
        {{"a:x", "b:y", "a:x", "c:z", "a:", "c:z", "b:y", "a:x"}, 20},
        // A note first met after the shown ones are full stays unshown, however often it comes.
        {{"a:x", "b:y", "c:z", "c:z", "c:z", "a:x", "a:", "a:", "b:w"}, 2},
        {{"a:x", "a:x"}, 1},
        {{"a:x", "b:y"}, 0},
        {many, 20},
        {many, 120},
    };
    for (const Case& c : cases)
    {
        DezManager* manager = DezManager::Create();
        DezUserNotification* notification = DezUserNotification::Create(manager, DezString(""), DezString(""));
        for (const char* name : {"a", "b", "c"})
            notification->AddEntry(90000 + name[0], DezString(name), DezString((std::string("about ") + name).c_str()));
        for (const std::string& note : c.sequence)
        {
            if (note.size() > 2)
                notification->AddDetail(90000 + note[0], DezString(note.substr(2).c_str()));
            else
                notification->AddDetail(90000 + note[0]);
        }
        ::testing::internal::CaptureStderr();
        print_read_notes(manager, "in.dez", c.most);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, expected_notes(c.sequence, c.most)) << c.sequence.size() << " notes, " << c.most;
        manager->Destroy();
    }
    // Written out once, so the plain way above is checked too.
    EXPECT_EQ(expected_notes({"a:x", "b:y", "a:x", "c:z"}, 2),
              "Reading \"in.dez\": x (2 times)\nReading \"in.dez\": y\n"
              "Reading \"in.dez\": 1 more notes like these are not shown.\n");
}

// ---- Whole runs through the program: how a failed or stopped run ends.

namespace
{

using scenebridge::testing::file_contents;
using scenebridge::testing::run_program;
using scenebridge::testing::RunResult;
using scenebridge::testing::TempFolder;

// The 18 arguments of a run, with argument 16 (embed media).
std::vector<std::string> run_arguments(const std::string& input, const std::string& output,
                                       bool embed = false)
{
    return {input,   output,  "-1",    "binary", "DEZ202000", "MayaZUp", "False",  "False",
            "False", "False", "False", "False",  "False",     "False",   "Import", embed ? "True" : "False",
            "0",     "Unreal"};
}

} // namespace

// An import whose text cannot be written fails, and takes back the media it extracted
// beside its input: the folder it made, or the files it added to a folder already there.
TEST(RunsRoad, FailedImportRemovesTheMediaItExtracted)
{
    struct Case
    {
        const char* output;
        bool folder_before; ///< the media folder holds a file of the user's before the run
        int status;
        std::vector<std::string> files; ///< the folder afterwards, beside scene.dez and scene.txt
    };
    const Case cases[] = {
        {"missing/out.txt", false, 255, {}},
        {"missing/out.txt", true, 255, {"scene.dzm", "scene.dzm/mine.txt"}},
        {"out.txt", false, 0, {"out.txt", "scene.dzm", "scene.dzm/wood.png"}},
        {"out.txt", true, 0, {"out.txt", "scene.dzm", "scene.dzm/mine.txt", "scene.dzm/wood.png"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.output) + (c.folder_before ? " with a media folder" : ""));
        TempFolder folder;
        // A textured box whose texture the DEZ file embeds.
        std::string text = file_contents(DIVIVA_TESTDATA "/obj/expected/textured_box.txt");
        for (size_t at = text.find("@TESTDATA@"); at != std::string::npos; at = text.find("@TESTDATA@", at))
            text.replace(at, std::strlen("@TESTDATA@"), DIVIVA_TESTDATA);
        std::ofstream(folder.path / "scene.txt", std::ios::binary) << text;
        ASSERT_EQ(run_program(run_arguments("scene.txt", "scene.dez", true), folder.path.string()).status, 0);
        if (c.folder_before)
        {
            std::filesystem::create_directory(folder.path / "scene.dzm");
            std::ofstream(folder.path / "scene.dzm" / "mine.txt") << "mine\n";
        }
        RunResult r = run_program(run_arguments("scene.dez", c.output), folder.path.string());
        EXPECT_EQ(r.status, c.status);
        if (c.status != 0)
        {
            EXPECT_EQ(r.errors,
                      std::string("Cannot write \"") + c.output + "\": No such file or directory\n");
        }
        std::vector<std::string> expected = c.files;
        expected.push_back("scene.dez");
        expected.push_back("scene.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.files(), expected);
        if (c.folder_before)
        {
            EXPECT_EQ(file_contents(folder.path / "scene.dzm" / "mine.txt"), "mine\n");
        }
    }
}

// An export stopped by SIGTERM or SIGINT while it writes leaves no temporary file beside
// its target (nor the target), and the process ends by the signal.
TEST(RunsRoad, StoppedExportLeavesNoTemporaryFile)
{
    TempFolder folder;
    {
        // One grid mesh large enough that writing it takes a while.
        const int side = 500;
        std::ofstream text(folder.path / "big.txt", std::ios::binary);
        const std::string identity =
            "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
            "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000";
        text << "[FrameRate,24.000000]\n\n[Hierarchy,0,MESH,Grid,-1]\n\n[Node,0,BindPose,,0]\n[Node,0,"
                "Polygon,Grid,0]\n"
                "[Node,0,Vertex,,0]\n[Node,0,Visibility,,1]\n\n[BindPose,0,"
             << identity << "]\n\n";
        const int vertices = side * side;
        for (int i = 0; i < vertices; ++i)
            text << "[Vertex,0," << i << "," << vertices << "," << i % side << ".000000," << i / side
                 << ".000000,0.000000]\n";
        text << "\n";
        const int polygons = (side - 1) * (side - 1);
        int p = 0;
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x)
            {
                const int a = y * side + x;
                text << "[Polygon,0," << p++ << "," << polygons << "," << a << "," << a + 1 << ","
                     << a + side + 1 << "," << a + side << "]\n";
            }
    }
    // Each writer's output file, stopped by one signal or the other as soon as its
    // temporary file is created. A run that published its output before the signal
    // came is run again (a bounded number of times): every counted run was stopped
    // while it wrote.
    const std::pair<const char*, int> cases[] = {{"o.dae", SIGTERM}, {"o.obj", SIGINT}, {"o.dxf", SIGTERM}};
    for (const auto& [output, signal] : cases)
    {
        SCOPED_TRACE(std::string(output) + (signal == SIGTERM ? " SIGTERM" : " SIGINT"));
        const std::string temporary = std::string(output) + ".";
        bool stopped = false;
        for (int attempt = 0; attempt < 20 && !stopped; ++attempt)
        {
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, folder.path.c_str(), IN_CREATE), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                if (chdir(folder.path.c_str()) != 0)
                    _exit(127);
                // As a user starts it: a test run in the background ignores SIGINT.
                std::signal(SIGINT, SIG_DFL);
                std::signal(SIGTERM, SIG_DFL);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                std::vector<std::string> arguments = run_arguments("big.txt", output);
                std::vector<char*> argv{const_cast<char*>(DIVIVA_SCENEBRIDGE)};
                for (std::string& argument : arguments)
                    argv.push_back(argument.data());
                argv.push_back(nullptr);
                execv(DIVIVA_SCENEBRIDGE, argv.data());
                _exit(127);
            }
            // The temporary's creation sends the signal.
            bool signalled = false, ended = false;
            int status = 0;
            while (!signalled && !ended)
            {
                pollfd ready[1] = {{watch, POLLIN, 0}};
                if (poll(ready, 1, 100) <= 0)
                {
                    ended = waitpid(child, &status, WNOHANG) == child;
                    continue;
                }
                alignas(inotify_event) char buffer[4096];
                const ssize_t length = read(watch, buffer, sizeof buffer);
                for (ssize_t at = 0; at < length && !signalled;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len && std::string(event->name).rfind(temporary, 0) == 0)
                        signalled = kill(child, signal) == 0;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            close(watch);
            ASSERT_TRUE(signalled) << "the run ended without a temporary file, status " << status;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // A run that renamed its output into place before the signal came: again.
            if (std::filesystem::exists(folder.path / output))
            {
                std::filesystem::remove(folder.path / output);
                continue;
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_EQ(folder.files(), std::vector<std::string>{"big.txt"});
            stopped = true;
        }
        EXPECT_TRUE(stopped) << "every run published its output before the signal came";
    }
}
