// Reading DEZ 7 files through the DEZ 7 reader: n nodes under one root (binary
// and ASCII, n = 10^4 and 10^5 for the growth), and one object carrying 10^6
// user properties. Each file is written once by the DEZ 7 writer; an iteration
// opens it, runs the options pass and reads it into a new scene. Counters: file
// size, MB/s of file and, for the nodes, microseconds per node.
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace diviva;

namespace
{

std::string PathOf(const std::string& tag)
{
    return "/tmp/dez7read_bench_" + tag + "_" + std::to_string(::getpid()) + ".dez";
}

long long FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

bool Write(DezManager& manager, DezScene& scene, bool binary, const std::string& path)
{
    DezStatus status;
    DezWriterDez7 writer(manager, nullptr, binary ? DezWriterDez7::eBinary : DezWriterDez7::eAscii, 0, status);
    writer.SetFileExportVersion(DezString("DEZ202000"));
    std::string name = path;
    return writer.FileCreate(name.data()) && writer.Write(&scene) && writer.FileClose();
}

void ReadLoop(benchmark::State& state, DezManager& manager, const std::string& path)
{
    DezIOSettings* settings = DezIOSettings::Create(&manager, "IOSRoot");
    DezImporter* importer = DezImporter::Create(&manager, "");
    importer->SetIOSettings(settings);
    const long long size = FileSize(path);
    for (auto _ : state)
    {
        DezStatus status;
        DezReaderDez7 reader(manager, *importer, 0, status);
        std::string name = path;
        DezScene* scene = DezScene::Create(&manager, "read");
        if (!reader.FileOpen(name.data()) || !reader.GetReadOptions(true) || !reader.Read(scene))
            state.SkipWithError(status.GetErrorString());
        state.PauseTiming();
        scene->Destroy();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

void BM_NodesUnderOneRoot(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool binary = state.range(1) != 0;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    for (int i = 0; i < count; ++i)
        scene->GetRootNode()->AddChild(DezNode::Create(scene, ("node" + std::to_string(i)).c_str()));
    const std::string path = PathOf(binary ? "nodes_bin" : "nodes_ascii");
    if (!Write(*manager, *scene, binary, path))
        state.SkipWithError("write failed");
    scene->Destroy();
    ReadLoop(state, *manager, path);
    // Time per node: flat across the two sizes when the read is linear.
    state.counters["us_per_node"] = benchmark::Counter(
        static_cast<double>(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_NodesUnderOneRoot)
    ->ArgsProduct({{10000, 100000}, {1, 0}})
    ->ArgNames({"nodes", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The scene of the many-node road: each node has a null attribute, every second
// one a translation, and one bind pose holds every node. Per node the read makes
// two objects, a pose entry and three connections, and reads a property block.
//
// Figures (RelWithDebInfo, shared machine under load, best of 5 alternating runs):
//   nodes   before (property flags by bit, names copied to    after
//           the heap, field lists sorted on every block read,
//           an ordered map of sets of connected sources)
//   10^4    161 ms (16.1 us/node)                              136 ms (13.6 us/node)
//   10^5    2155 ms (21.6 us/node)                             2080 ms (20.8 us/node)
// Instructions of the whole DEZ 7 -> text road (callgrind, empty nodes of the scene
// text tool): 10^3 228.9 M -> 207.1 M, 10^4 2166 M -> 1928 M, 10^5 21697 M -> 19268 M
// (217 k -> 193 k per node at 10^4 and 10^5); the reader's own part at 10^5
// 12.02 G -> 9.70 G. What grows from 10^4 to 10^5 is the objects' connection
// lists and first touches of fresh memory, not the reader's instructions.
//
// Second round (best of 3 alternating runs, shared machine):
//   nodes   before (the section block read into a fresh copy,    after
//           record heads copied out, identifiers, connected
//           sources and node-walk states in node-based tables,
//           a registry search per property type name)
//   10^4    151 ms (15.1 us/node)                                 139 ms (13.9 us/node)
//   10^5    2287 ms (22.9 us/node)                                1955 ms (19.6 us/node)
// The DEZ 7 -> text road (callgrind): 10^3 155.4 M -> 147.4 M, 10^4 1,397 M -> 1,340 M
// (the reader's part 940 M -> 884 M), 10^5 13,875 M -> 13,265 M instructions (139 k ->
// 133 k per node at 10^4 and 10^5). At 10^5: 4.37 -> 3.49 s (3.59 -> 3.00 s user),
// system time about halved (no copy of the 108 MB file, no fresh zeroed pages for
// it), peak 528 -> 517 MB.
//
// Third round (min / median of 6 alternating runs on one core, shared machine; runs
// of the same binary spread by up to a fifth):
//   nodes   before (file identifiers in a mixed hash, nested     after
//           lists walked twice, vectors and strings read value
//           by value, copies of compared texts per record)
//   10^4    123 / 128 ms (12.3 us/node)                          112 / 120 ms (11.2 us/node)
//   10^5    1598 / 1653 ms (16.0 us/node)                        1456 / 1528 ms (14.6 us/node)
// The DEZ 7 -> text road (callgrind): 10^3 124.3 M -> 119.0 M, 10^4 1,106 M -> 1,054 M
// (the reader's part 717.8 M -> 667.6 M), 10^5 10,886 M -> 10,390 M instructions (111 k ->
// 105 k per node at 10^4, 109 k -> 104 k at 10^5). At 10^5 the road's user time (7
// alternating runs) 2.17 -> 1.95 s median; peak resident memory 494,950 -> 494,784 KB
// (address randomisation off).
void BM_NullNodesWithBindPose(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezPose* pose = DezPose::Create(scene, "BindPose");
    pose->SetIsBindPose(true);
    for (int i = 0; i < count; ++i)
    {
        const std::string name = "Empty" + std::to_string(i);
        DezNode* node = DezNode::Create(scene, name.c_str());
        node->SetNodeAttribute(DezNull::Create(scene, name.c_str()));
        const double x = i % 2 ? 100.0 * i : 0.0;
        if (i % 2)
            node->LclTranslation.Set(DezDouble3(x, 0.0, 0.0));
        scene->GetRootNode()->AddChild(node);
        pose->Add(node, DezMatrix(DezVector4(x, 0.0, 0.0), DezVector4(), DezVector4(1.0, 1.0, 1.0)));
    }
    const std::string path = PathOf("nulls_bin");
    if (!Write(*manager, *scene, true, path))
        state.SkipWithError("write failed");
    scene->Destroy();
    ReadLoop(state, *manager, path);
    state.counters["us_per_node"] = benchmark::Counter(
        static_cast<double>(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_NullNodesWithBindPose)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("nodes")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_MillionProperties(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezNode* node = DezNode::Create(scene, "carrier");
    scene->GetRootNode()->AddChild(node);
    for (int i = 0; i < 1000000; ++i)
    {
        DezProperty p = DezProperty::Create(node, DezDoubleDT, std::string("p").append(std::to_string(i)).c_str(), "", false);
        p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
        p.Set(static_cast<double>(i));
    }
    const std::string path = PathOf(binary ? "props_bin" : "props_ascii");
    if (!Write(*manager, *scene, binary, path))
        state.SkipWithError("write failed");
    scene->Destroy();
    ReadLoop(state, *manager, path);
    manager->Destroy();
}
BENCHMARK(BM_MillionProperties)->Arg(1)->Arg(0)->ArgName("binary")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
