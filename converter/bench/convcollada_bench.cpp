// The COLLADA roads over node trees of 10^3 to 10^5 nodes (ten children per node):
// the whole dae-to-txt run (import, axis and unit conversion, extraction, scene
// text), the scene-to-file stage of a txt-to-dae run next to the converter's
// scene-text writing of the same scene, and the whole txt-to-dae run over top nodes.
// Counters: nodes per second, peak resident memory of the process (run one size per
// process to read it for that size). And the animated rig's dae-to-txt run with
// animation on: 300 bones, a matrix key at every frame.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "converter/bench/benchtext.h"
#include "converter/commandline.h"
#include "converter/exportrun.h"
#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/builtin/bench/benchgrids.h"
#include "diviva/builtin/bench/benchnodetree.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

/// A private file name in the temporary folder; `name` ends in its extension.
std::string TempPath(const char* name)
{
    const std::string text(name);
    const size_t dot = text.rfind('.');
    return bench::temp_path(("colladaroad_" + text.substr(0, dot)).c_str(), text.substr(dot).c_str());
}

/// A COLLADA document of `count` nodes (node i a child of node (i - 1) / 10), written
/// by the COLLADA writer the plug-in registry holds.
void write_node_document(const std::string& path, int count)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = gridbench::WriterSettings(manager, "dae");
    DezScene* scene = DezScene::Create(manager, "nodes");
    gridbench::AddNodeTree(scene, count);
    gridbench::WriteThroughRegistry(manager, scene, path, "dae", settings);
    manager->Destroy();
}

void BM_DaeToTxtRun(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string input = TempPath("road.dae");
    const std::string output = TempPath("road.txt");
    write_node_document(input, count);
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
    state.counters["peak MB"] = bench::peak_rss_mb();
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
        DezIOSettings* settings = gridbench::WriterSettings(manager, "dae");
        DezScene* scene = DezScene::Create(manager, "myScene");
        gridbench::AddNodeTree(scene, count);
        state.ResumeTiming();
        if (collada)
        {
            gridbench::WriteThroughRegistry(manager, scene, path, "dae", settings);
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

// The scene text of one armature of 30 chains of 10 bones sampled over `frames`
// frames, as scripts/perf_scenes.py writes its "anim" scene.
std::string AnimatedRigText(int frames)
{
    constexpr int kChains = 30;
    constexpr int kDepth = 10;
    std::string text = "[FrameRate,30.000000]\n\n[Hierarchy,0,ARMATURE,Rig,-1]\n";
    std::vector<std::string> keys{"0"};
    for (int c = 0; c < kChains; ++c)
    {
        std::string parent = "0";
        for (int d = 0; d < kDepth; ++d)
        {
            const std::string key = "0." + std::to_string(1 + c * kDepth + d);
            text += "[Hierarchy," + key + ",BONE,b" + std::to_string(c) + "_" + std::to_string(d) + "," + parent + "]\n";
            keys.push_back(key);
            parent = key;
        }
    }
    text += "\n";
    for (size_t n = 0; n < keys.size(); ++n)
    {
        const std::string& key = keys[n];
        text += "[Node," + key + ",BindPose,," + std::to_string(n) + "]\n[Node," + key + ",DefaultPose,," +
                std::to_string(n) + "]\n";
        if (n > 0)
            text += "[Node," + key + ",Deform,,0]\n[Node," + key + ",PoseKey,Take," + std::to_string(n - 1) + "]\n";
        text += "[Node," + key + ",Visibility,,1]\n\n";
    }
    // A rotation about z scaled by s, then the translation, row by row; "%.6f".
    auto pose = [&text](double s, double angle, double tx, double ty, double tz) {
        const double c = std::cos(angle) * s;
        const double n = std::sin(angle) * s;
        for (double v : {c, n, 0.0, 0.0, -n, c, 0.0, 0.0, 0.0, 0.0, s, 0.0, tx, ty, tz, 1.0})
        {
            char number[64];
            const auto written = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 6);
            text += ',';
            text.append(number, written.ptr);
        }
    };
    for (const char* kind : {"DefaultPose", "BindPose"})
    {
        for (size_t n = 0; n < keys.size(); ++n)
        {
            text += std::string("[") + kind + "," + std::to_string(n);
            pose(0.01, 0.0, 0.0, 0.0, std::fmod(0.1 * static_cast<double>(n), 3.0));
            text += "]\n";
        }
        text += "\n";
    }
    for (int b = 0; b < kChains * kDepth; ++b)
    {
        for (int k = 0; k < frames; ++k)
        {
            text += "[PoseKey," + std::to_string(b) + "," + std::to_string(k) + "," + std::to_string(frames) + "," +
                    std::to_string(k + 1);
            pose(0.01, 0.5 * std::sin(k * 0.01 + b) + (b % 7) * 0.1, 0.001 * b, 0.1, 0.002 * k);
            text += "]\n";
        }
        text += "\n";
    }
    return text;
}

// The dae-to-txt run of the command line with animation on, in a child process, over
// the rig of 300 bones written as COLLADA by the converter from its scene text: a
// matrix animation of one key a frame per bone, read, sampled and written as PoseKey
// records. Counters: the run's CPU seconds and its own peak memory.
//
// The program's instructions on this rig (callgrind; 7db5b77a / before / after the
// nodes of a stack of one layer were sampled without the evaluator's per-node cache):
// 100 frames 604 / 568 / 539 M, 400 frames 1,886 / 1,736 / 1,617 M, 2,000 frames
// 8,740 / 7,984 / 7,383 M. With the pose keys of a stack in one block and each matrix
// key's scaling worked out once: 537 M, 1,610 M, 7,352 M. What stays at 400 frames:
// scanning the 2.04 million numbers (350 M), the global matrices' arithmetic (306 M),
// the curves sampled ahead (178 M), the matrix keys decomposed into curves (167 M),
// the PoseKey text (154 M), libxml2 (140 M); and, in time, mapping fresh pages for the
// parsed document's texts. With numbers of one or two digits and six decimals summed
// as one eight-digit word (other decimals eight digits at a time), interpolation words
// passed by a table and each key time converted once: 487 M, 1,412 M, 6,360 M; the
// numbers then take 163 M at 400 frames.
void BM_DaeAnimImportRun(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string text = TempPath("rig.txt");
    const std::string input = TempPath("rig.dae");
    const std::string output = TempPath("rig_out.txt");
    std::ofstream(text, std::ios::binary) << AnimatedRigText(frames);
    const std::string writer = make_writer_description("dae", "binary", "DEZ202000");
    const bench::ChildRun made = bench::run_in_child(
        [&]
        {
            reset_converter_state();
            return export_dez_scene(text, input, writer, "DEZ202000", "MayaZUp", false, false, false, false,
                                    "Blender", false, false, 0.0, "Unreal") == 0;
        });
    bench::ChildRun run;
    for (auto _ : state)
        run = bench::run_in_child(
            [&]
            {
                reset_converter_state();
                return import_dez_scene(input, output, false, true, false, false, false, false, "Import") == 0;
            });
    if (!made.ok || !run.ok)
        state.SkipWithError("the run failed");
    std::remove(text.c_str());
    std::remove(input.c_str());
    std::remove(output.c_str());
    state.counters["run CPU s"] = run.cpu_seconds;
    state.counters["run peak MB"] = run.peak_rss_mb;
}
BENCHMARK(BM_DaeAnimImportRun)
    ->ArgName("frames")
    ->Arg(100)
    ->Arg(400)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
