// The COLLADA roads over node trees of 10^3 to 10^5 nodes (ten children per node):
// the whole dae-to-txt run (import, axis and unit conversion, extraction, scene
// text), the scene-to-file stage of a txt-to-dae run next to the converter's
// scene-text writing of the same scene, and the whole txt-to-dae run over top nodes.
// Counters: nodes per second, peak resident memory of the process (run one size per
// process to read it for that size).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "converter/bench/benchtext.h"
#include "converter/commandline.h"
#include "converter/exportrun.h"
#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

using namespace diviva;
using namespace scenebridge;
using namespace colladabench;

namespace
{

void BM_DaeToTxtRun(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string input = TempPath("road.dae");
    const std::string output = TempPath("road.txt");
    std::ofstream(input, std::ios::binary) << NodeDocument(count);
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        DezScene* scene = nullptr;
        std::string error;
        if (import_scene_file(manager, input.c_str(), scene, error) == MyImportResult::eRead)
            convert_to_z_up_centimetres(scene);
        MyDictionaries dictionaries;
        extract_scene(scene, MyImportOptions(), input, dictionaries);
        MyTextWriter out;
        out.open(output);
        save_scene_text(out, dictionaries);
        out.close();
        manager->Destroy();
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak MB"] = PeakRssMB();
}
BENCHMARK(BM_DaeToTxtRun)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One scene written either as scene text (extraction and writing) or as COLLADA.
void BM_SceneToFile(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool collada = state.range(1) != 0;
    const std::string path = TempPath(collada ? "stage.dae" : "stage.txt");
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
        FillColladaWriterIOSettings(*settings);
        DezScene* scene = DezScene::Create(manager, "myScene");
        NodeScene(scene, count);
        state.ResumeTiming();
        if (collada)
        {
            DezStatus status;
            DezWriterCollada writer(*manager, 8, status);
            writer.SetIOSettings(settings);
            std::string name = path;
            writer.FileCreate(name.data());
            writer.Write(scene);
            writer.FileClose();
        }
        else
        {
            MyDictionaries dictionaries;
            extract_scene(scene, MyImportOptions(), path, dictionaries);
            MyTextWriter out;
            out.open(path);
            save_scene_text(out, dictionaries);
            out.close();
        }
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SceneToFile)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The scene text of `count` empty nodes, each with its bind and default poses and
// its visibility, as scripts/perf_scenes.py writes its "nodes" scenes: top nodes, or
// with `chain` above 1, chains of that many nodes below the top.
std::string EmptyNodesText(int count, int chain = 1)
{
    const std::string pose = "0.010000,0.000000,0.000000,0.000000,0.000000,0.010000,0.000000,0.000000,"
                             "0.000000,0.000000,0.010000,0.000000";
    std::string text = "[FrameRate,30.000000]\n\n";
    for (int i = 0; i < count; ++i)
        text += "[Hierarchy," + std::to_string(i) + ",EMPTY,Empty" + std::to_string(i) + "," +
                (i % chain != 0 ? std::to_string(i - 1) : std::string("-1")) + "]\n";
    text += "\n";
    for (int i = 0; i < count; ++i)
    {
        const std::string key = std::to_string(i);
        text += "[Node," + key + ",BindPose,," + key + "]\n[Node," + key + ",DefaultPose,," + key + "]\n[Node," +
                key + ",Visibility,,1]\n\n";
    }
    for (const char* kind : {"DefaultPose", "BindPose"})
    {
        for (int i = 0; i < count; ++i)
            text += std::string("[") + kind + "," + std::to_string(i) + "," + pose + "," + std::to_string(i % 100) +
                    ".000000,0.000000,0.000000,1.000000]\n";
        text += "\n";
    }
    return text;
}

// The whole txt-to-dae run of the command line (reading, building, writing) over
// empty top nodes, in a child process: its CPU seconds and its own peak memory.
// Figures of the document's text written by the writer's own walk instead of
// libxml2's save, each node's limits read without a transform of its own, the name
// codec without a name handler per name, the scene's evaluator emptied every 4,096
// nodes and one attribute look-up less per node: callgrind instructions of the run
// 10^4 nodes 1,252.6 M -> 1,122.7 M (Write 642.4 M -> 516.0 M), 10^5 12.38 G ->
// 11.07 G (111 k per node at both sizes); peak 89.0 -> 63.6 MB and 812 -> 508 MB;
// best CPU seconds of three alternating runs on a loaded machine, 0.32 -> 0.21 s and
// 3.25 -> 3.08 s (these vary by a third from run to run here).
// Then names looked up once per document, fewer copies and searches per node in the
// writer, its name codec and the pivot conversion: 10^3 123.8 M -> 119.7 M, 10^4
// 1,101.5 M -> 1,061.0 M, 10^5 10.89 G -> 10.49 G (105 k per node); same peak.
void BM_TxtToDaeRun(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string input = TempPath("nodes.txt");
    const std::string output = TempPath("nodes.dae");
    std::ofstream(input, std::ios::binary) << EmptyNodesText(count, static_cast<int>(state.range(1)));
    const std::string writer = make_writer_description("dae", "binary", "DEZ202000");
    bench::ChildRun run;
    for (auto _ : state)
        run = bench::run_in_child(
            [&]
            {
                reset_converter_state();
                return export_dez_scene(input, output, writer, "DEZ202000", "MayaZUp", false, false, false, false,
                                        "Blender", false, false, 0.0, "Unreal") == 0;
            });
    if (!run.ok)
        state.SkipWithError("the run failed");
    std::remove(input.c_str());
    std::remove(output.c_str());
    state.counters["nodes per CPU s"] = run.cpu_seconds > 0.0 ? count / run.cpu_seconds : 0.0;
    state.counters["run CPU s"] = run.cpu_seconds;
    state.counters["run peak MB"] = run.peak_rss_mb;
}
// With chains: each node placed below the one before it left the top's list of
// children on its own, a search and a shift of a list of nearly every node (a chain
// of 10^5 took 7.2 s, chains of ten 4.6 s); and the evaluator, emptied every 4,096
// nodes, remade the states of a whole deep chain each time.
BENCHMARK(BM_TxtToDaeRun)
    ->ArgNames({"nodes", "chain"})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 10})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
