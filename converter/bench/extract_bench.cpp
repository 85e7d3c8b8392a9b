// The per-node steps of an import around the extraction: the read notes printed
// after a read that noted one thing per node (a COLLADA file of N nodes whose
// transforms are baked notes each of them), and the extraction of a flat scene of N
// empty nodes into the text's records with the writing of the text.
//
// BM_ExtractFlatNodes (RelWithDebInfo, a shared and loaded machine, runs alternating),
// before -> after the extraction's per-node look-ups were cut (custom properties found
// from the entries that set the flag, node entries found once per key, walks reading
// children and attributes in one pass, one walk for nulls and skin bones, records
// grouped by node without hash maps), microseconds per node:
//   10^3 nodes   7.1-9.9  -> 4.3-5.3
//   10^4 nodes  10.1-13.6 -> 6.8-8.7
//   10^5 nodes  12.9-17.7 -> 9.8-12.4
// What is left at 10^5 is mostly the library's per-node work the extraction asks for
// (the evaluator's global transform at time 0, the first parent and connection look-ups
// of each node) and the first touch of memory. Whole imports at 10^4 nodes, callgrind
// instructions: DEZ 7 -> text 2.166e9 -> 1.712e9 (the extraction 6.83e8 -> 2.31e8),
// .dae -> text 2.299e9 -> 1.818e9 (the extraction 7.64e8 -> 2.86e8).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "converter/importrun.h"
#include "converter/poses.h"
#include "converter/records.h"
#include "converter/textfile.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

// Standard error sent to /dev/null while it lives: the 21 printed lines per run are
// not what is measured.
class QuietStderr
{
public:
    QuietStderr()
    {
        std::fflush(stderr);
        mSaved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
        {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (mSaved >= 0)
        {
            ::dup2(mSaved, 2);
            ::close(mSaved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int mSaved = -1;
};

// N distinct notes of one entry, then the 20 shown lines and the count of the rest.
void BM_PrintReadNotes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezUserNotification* notification = DezUserNotification::Create(manager, DezString(""), DezString(""));
    const int id = 90001;
    notification->AddEntry(id, DezString("Warning"), DezString("baked"));
    for (int i = 0; i < n; ++i)
        notification->AddDetail(id, DezString(("The transform of node \"Empty" + std::to_string(i) +
                                               "\" is baked into TRS.")
                                                  .c_str()));
    {
        QuietStderr quiet;
        for (auto _ : state)
            print_read_notes(manager, "in.dae", kMostReadNotes);
    }
    state.counters["per_note"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_PrintReadNotes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// N empty nodes under the root, each with a null, a translation and a place in the
// scene's bind pose (as a text of empty nodes becomes when it is read back).
DezScene* make_flat_scene(DezManager* manager, int n)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    DezPose* bind = DezPose::Create(scene, "bind");
    bind->SetIsBindPose(true);
    for (int i = 0; i < n; ++i)
    {
        const std::string name = "Empty" + std::to_string(i);
        DezNode* node = DezNode::Create(scene, name.c_str());
        node->AddNodeAttribute(DezNull::Create(scene, name.c_str()));
        node->LclTranslation.Set(DezDouble3(i, 0.5 * i, 0.25));
        scene->GetRootNode()->AddChild(node);
        DezMatrix at;
        at[3][0] = i;
        bind->Add(node, at);
    }
    scene->AddPose(bind);
    return scene;
}

// The flat scene extracted into the records and written as text in memory, as an
// import does once after its read: every run takes a new scene (made and destroyed
// outside the measured time), so no cache of an earlier run helps.
void BM_ExtractFlatNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    MyImportOptions options;
    options.smoothing_mode = "Import";
    size_t bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = make_flat_scene(manager, n);
        state.ResumeTiming();
        {
            MyDictionaries dictionaries;
            extract_scene(scene, options, "in.dez", dictionaries);
            MyTextWriter out;
            save_scene_text(out, dictionaries);
            bytes = out.text().size();
            benchmark::DoNotOptimize(bytes);
        }
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExtractFlatNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The DefaultPose and BindPose sections of N nodes placed along x, neither rotated
// nor scaled (as the flat scenes' poses are): thirteen of the sixteen elements 0 or 1.
// Before -> after elements of exactly 0 or 1 were copied whole (debug -O1 build, one
// pinned core, alternating runs): 10^4 poses 5.7-5.9 -> 3.7-3.8 ms, 10^5 78-79 -> 66-70
// ms (there the in-memory text's growth weighs). Whole imports at 10^4 nodes, callgrind:
// .dae -> text 1,175.2 M -> 1,155.8 M instructions, DEZ 7 -> text 1,032.3 M -> 1,013.8 M.
void BM_SavePoseSections(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    MyPoseDic poses;
    for (int i = 0; i < n; ++i)
    {
        DezAMatrix m;
        m.SetT(DezVector4(0.01 * i, 0.5 * i, 0.25, 1.0));
        add_pose(poses, m);
    }
    for (auto _ : state)
    {
        MyTextWriter out;
        save_pose_dic(out, "DefaultPose", poses);
        save_pose_dic(out, "BindPose", poses);
        benchmark::DoNotOptimize(out.text().size());
    }
    state.counters["per_pose"] = benchmark::Counter(
        static_cast<double>(2 * n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SavePoseSections)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
