// Converter stages over 100 armatures of 200 bones (20,000 bone nodes): extraction
// of the hierarchy, poses and custom properties, writing the text file, reading it
// back and building the node tree from it.
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "converter/bench/benchtext.h"
#include "converter/converterstate.h"
#include "converter/customproperty.h"
#include "converter/exportrun.h"
#include "converter/ikchains.h"
#include "converter/nodeextract.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

constexpr int kArmatures = 100;
constexpr int kBranches = 20;
constexpr int kDepth = 10; // bones per branch: 20 x 10 = 200 per armature

// Each armature: a null holding 20 chains of 10 bones; every bone moved and
// carrying one user property.
struct BigScene
{
    BigScene()
    {
        manager = DezManager::Create();
        scene = DezScene::Create(manager, "big");
        for (int a = 0; a < kArmatures; ++a)
        {
            std::string rig = "rig" + std::to_string(a);
            DezNode* armature = DezNode::Create(scene, rig.c_str());
            armature->AddNodeAttribute(DezNull::Create(scene, rig.c_str()));
            scene->GetRootNode()->AddChild(armature);
            for (int b = 0; b < kBranches; ++b)
            {
                DezNode* parent = armature;
                for (int d = 0; d < kDepth; ++d)
                {
                    std::string name = rig + "_b" + std::to_string(b) + "_" + std::to_string(d);
                    DezNode* bone = DezNode::Create(scene, name.c_str());
                    bone->AddNodeAttribute(create_limb_node(scene, nullptr, name.c_str()));
                    bone->LclTranslation.Set(DezDouble3(0, 0, 10));
                    DezProperty p = DezProperty::Create(bone, DezIntDT, "segment");
                    p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
                    p.Set(d);
                    parent->AddChild(bone);
                    parent = bone;
                }
            }
        }
    }
    ~BigScene() { manager->Destroy(); }
    DezManager* manager;
    DezScene* scene;
};

BigScene& big_scene()
{
    static BigScene instance;
    return instance;
}

std::string text_path()
{
    return bench::temp_path("converter_bench", ".txt");
}

MyDictionaries extracted()
{
    return bench::extracted(big_scene().scene);
}

void BM_ExtractScene(benchmark::State& state)
{
    big_scene();
    size_t records = 0;
    for (auto _ : state)
    {
        MyDictionaries d = extracted();
        records = d.hierarchy.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_ExtractScene)->Unit(benchmark::kMillisecond);

void BM_WriteSceneText(benchmark::State& state)
{
    MyDictionaries d = extracted();
    size_t bytes = 0;
    uint64_t calls = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MyDictionaries copy = d; // the writing swaps armatures found under meshes
        state.ResumeTiming();
        MyTextWriter out;
        out.open(text_path());
        save_scene_text(out, copy);
        out.close();
        calls = out.write_calls();
        std::FILE* f = std::fopen(text_path().c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        bytes = static_cast<size_t>(std::ftell(f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["write_calls"] = static_cast<double>(calls);
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_WriteSceneText)->Unit(benchmark::kMillisecond);

void write_text_once()
{
    bench::write_text_once(big_scene().scene, text_path());
}

void BM_ReadSceneText(benchmark::State& state)
{
    write_text_once();
    size_t records = 0;
    for (auto _ : state)
    {
        MyDictionaries d;
        read_scene_text_file(text_path(), d);
        records = d.hierarchy.size();
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_ReadSceneText)->Unit(benchmark::kMillisecond);

// Times building a fresh scene from the records; making and ending the manager are
// left out.
void time_builds(benchmark::State& state, const MyDictionaries& read)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "built");
        MyDictionaries d = read;
        state.ResumeTiming();
        build_scene(scene, d, MyExportOptions());
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}

void BM_BuildScene(benchmark::State& state)
{
    write_text_once();
    MyDictionaries read;
    read_scene_text_file(text_path(), read);
    time_builds(state, read);
}
BENCHMARK(BM_BuildScene)->Unit(benchmark::kMillisecond);

// The whole export road: reading the text file, building the scene and writing it
// as a binary DEZ 7 file.
void BM_ExportRun(benchmark::State& state)
{
    write_text_once();
    std::string output = "/tmp/converter_bench_" + std::to_string(getpid()) + ".dez";
    for (auto _ : state)
    {
        reset_converter_state();
        export_dez_scene(text_path(), output, "DEZ binary (*.dez)", "DEZ202000", "MayaZUp", false, false, false, false,
                         "Blender", false, false, 0.0, "Unreal");
    }
    std::FILE* f = std::fopen(output.c_str(), "rb");
    if (f)
    {
        std::fseek(f, 0, SEEK_END);
        state.counters["dez_MB"] = static_cast<double>(std::ftell(f)) / (1024.0 * 1024.0);
        std::fclose(f);
    }
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    std::remove(output.c_str());
    std::remove(text_path().c_str());
}
BENCHMARK(BM_ExportRun)->Unit(benchmark::kMillisecond);

} // namespace

namespace
{

constexpr int kChain = 100000;

// One chain of 100,000 nulls, built from the bottom up, extracted.
void BM_ExtractDeepChain(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "deep");
    DezNode* top = nullptr;
    for (int i = 0; i < kChain; ++i)
    {
        DezNode* node = DezNode::Create(scene, "c");
        node->AddNodeAttribute(DezNull::Create(scene, "c"));
        node->LclTranslation.Set(DezDouble3(1, 0, 0));
        if (top)
            node->AddChild(top);
        top = node;
    }
    scene->GetRootNode()->AddChild(top);
    for (auto _ : state)
    {
        reset_converter_state();
        MyDictionaries d;
        extract_scene(scene, MyImportOptions(), "", d);
        benchmark::DoNotOptimize(d.hierarchy.size());
    }
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    manager->Destroy();
}
BENCHMARK(BM_ExtractDeepChain)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same chain as records: each empty names the one before it as its parent.
void BM_BuildDeepChain(benchmark::State& state)
{
    MyDictionaries read;
    for (int i = 0; i < kChain; ++i)
    {
        std::string key = std::to_string(i);
        parse_scene_text_line("[Hierarchy," + key + ",EMPTY,c," + (i ? std::to_string(i - 1) : "-1") + "]", read);
        parse_scene_text_line("[Node," + key + ",BindPose,," + key + "]", read);
        parse_scene_text_line("[BindPose," + key + ",0.01,0,0,0,0,0.01,0,0,0,0,0.01,0," + std::to_string(i) + ",0,0,1]",
                              read);
    }
    time_builds(state, read);
}
BENCHMARK(BM_BuildDeepChain)->Unit(benchmark::kMillisecond)->Iterations(1);

// A scene of N empty nodes below the root, each held by one bind pose, as a DEZ file
// of N empties reads: the whole extraction, per node.
void BM_ExtractFlatNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "flat");
    DezPose* pose = DezPose::Create(scene, "bind");
    pose->SetIsBindPose(true);
    for (int i = 0; i < n; ++i)
    {
        const std::string name = "Empty" + std::to_string(i);
        DezNode* node = DezNode::Create(scene, name.c_str());
        node->AddNodeAttribute(DezNull::Create(scene, name.c_str()));
        node->LclTranslation.Set(DezDouble3(i, 0, 0));
        scene->GetRootNode()->AddChild(node);
        DezMatrix matrix;
        matrix.SetIdentity();
        pose->Add(node, matrix);
    }
    scene->AddPose(pose);
    for (auto _ : state)
    {
        MyDictionaries d = bench::extracted(scene);
        benchmark::DoNotOptimize(d.hierarchy.size());
    }
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_ExtractFlatNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The records of N empty nodes below the root, as the scene text of a Blender scene of
// N empties holds them: a hierarchy record, three node records, a default and a bind
// pose each. With poses_last the poses follow all the node records, as the program
// writes them; otherwise each node's poses follow its own records.
std::vector<std::string> flat_node_lines(int n, bool poses_last)
{
    std::vector<std::string> lines;
    std::vector<std::string> poses;
    for (int i = 0; i < n; ++i)
    {
        const std::string key = std::to_string(i);
        const std::string pose = key +
                                 ",0.010000,0.000000,0.000000,0.000000,0.000000,0.010000,0.000000,0.000000,"
                                 "0.000000,0.000000,0.010000,0.000000," +
                                 key + ".000000,0.000000,0.000000,1.000000]";
        lines.push_back("[Hierarchy," + key + ",EMPTY,Empty" + key + ",-1]");
        lines.push_back("[Node," + key + ",BindPose,," + key + "]");
        lines.push_back("[Node," + key + ",DefaultPose,," + key + "]");
        lines.push_back("[Node," + key + ",Visibility,,1]");
        std::vector<std::string>& to = poses_last ? poses : lines;
        to.push_back("[DefaultPose," + pose);
        to.push_back("[BindPose," + pose);
    }
    lines.insert(lines.end(), poses.begin(), poses.end());
    return lines;
}

// N empty nodes below the root, as the scene text of a Blender scene of N empties
// holds them (a hierarchy record, three node records, a default and a bind pose
// each): reading the records and building the scene, per node. The records are read
// line by line, or (file=1) from a file as the export road reads them.
void BM_BuildFlatNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool from_file = state.range(1) != 0;
    const std::vector<std::string> lines = flat_node_lines(n, false);
    const std::string path = bench::temp_path("flat_nodes", ".txt");
    if (from_file)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size())
            state.SkipWithError("cannot write the scene text");
        if (file)
            std::fclose(file);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        reset_converter_state();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "built");
        state.ResumeTiming();
        {
            MyDictionaries d;
            if (from_file)
                read_scene_text_file(path, d);
            else
                for (const std::string& line : lines)
                    parse_scene_text_line(line, d);
            build_scene(scene, d, MyExportOptions());
            state.PauseTiming();
        }
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    std::remove(path.c_str());
}
BENCHMARK(BM_BuildFlatNodes)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"nodes", "file"})
    ->Unit(benchmark::kMillisecond);

// The converter's own share of reading the text of N empty nodes (as BM_BuildFlatNodes
// gives it): the records filed into the dictionaries, which are then dropped; no scene
// is built. The time per node should stay flat from 10^3 to 10^5 nodes.
void BM_ReadFlatNodeRecords(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> lines = flat_node_lines(n, true);
    size_t poses = 0;
    for (auto _ : state)
    {
        MyDictionaries d;
        for (const std::string& line : lines)
            parse_scene_text_line(line, d);
        poses = d.default_poses.size() + d.bind_poses.size();
        benchmark::DoNotOptimize(poses);
    }
    if (poses != 2 * static_cast<size_t>(n))
        state.SkipWithError("records lost");
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadFlatNodeRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reading the scene text file of N empty nodes as the export road reads it (the file
// in blocks, its lines split in place), the poses after the node records as the
// program writes them, or (down=1) with the pose records in reverse, their indexes
// counted down: the time per node should be the same. No scene is built.
void BM_ReadSceneTextFile(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = bench::temp_path("read_text", ".txt");
    {
        std::vector<std::string> lines = flat_node_lines(n, true);
        if (state.range(1) != 0)
            std::reverse(lines.end() - 2 * n, lines.end());
        std::string text;
        for (const std::string& line : lines)
            text.append(line).append(1, '\n');
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size())
            state.SkipWithError("cannot write the scene text");
        if (file)
            std::fclose(file);
    }
    size_t poses = 0;
    for (auto _ : state)
    {
        MyDictionaries d;
        if (!read_scene_text_file(path, d))
            state.SkipWithError("cannot read the scene text");
        poses = d.default_poses.size() + d.bind_poses.size();
        benchmark::DoNotOptimize(poses);
    }
    if (poses != 2 * static_cast<size_t>(n))
        state.SkipWithError("records lost");
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadSceneTextFile)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"nodes", "down"})
    ->Unit(benchmark::kMillisecond);

// The per-object passes over the node dictionary that look for records most objects do
// not have (IK chains, custom properties), on n objects that each hold three entries.
void BM_PerObjectNodeEntries(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    MyHierarchyDic hierarchy;
    MyNodeDic nodes;
    for (int i = 0; i < n; ++i)
    {
        const std::string key = std::to_string(i);
        MyHierarchy& record = hierarchy[key];
        record.type = "EMPTY";
        record.name = "Empty" + key;
        record.parent_key = "-1";
        MyNodeEntries& entries = nodes[key];
        for (const char* entry : {"Object", "BindPose", "Visibility"})
            entries[entry].push_back(MyNode{"", i, MyContextObject{}});
    }
    const std::map<int, MyIK> iks;
    const MyCustomPropertyDic properties;
    for (auto _ : state)
    {
        create_ik_dic(nullptr, hierarchy, nodes, iks);
        create_custom_property_dic(nullptr, hierarchy, nodes, properties);
        benchmark::ClobberMemory();
    }
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PerObjectNodeEntries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
