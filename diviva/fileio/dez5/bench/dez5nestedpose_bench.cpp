// Nested DEZ 5 documents: a character pose whose pose scene holds a chain of nodes
// (each with a few children), written by the DEZ 7 writer for a 7.2 target and by
// the DEZ 6 writer, each pose scene through the nested DEZ 5 writer, then imported
// again (the pose scene through the nested DEZ 5 reader). Counters: pose nodes per
// second, the time of the write and of the read, and the peak resident memory.
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/fileio/dez5/bench/dez5benchutil.h"
#include "diviva/fileio/dez6/dezwriterdez6.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace diviva;

/// A scene with one character pose of `count` nodes: a spine of nodes, each holding
/// the next and three leaves.
DezScene* Dez5PoseScene(DezManager* manager, int count)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    const int index = scene->CreateCharacterPose("stance");
    auto* pose = static_cast<DezCharacterPose*>(scene->GetCharacterPose(index));
    DezScene* poseScene = pose ? pose->GetPoseScene() : nullptr;
    if (!poseScene)
        return scene;
    DezNode* parent = poseScene->GetRootNode();
    for (int i = 0; i < count;)
    {
        DezNode* spine = DezNode::Create(poseScene, ("spine" + std::to_string(i)).c_str());
        spine->LclTranslation.Set(DezDouble3(0, 1, 0));
        parent->AddChild(spine);
        ++i;
        for (int leaf = 0; leaf < 3 && i < count; ++leaf, ++i)
            spine->AddChild(DezNode::Create(poseScene, ("leaf" + std::to_string(i)).c_str()));
        parent = spine;
    }
    return scene;
}

void BM_Dez5NestedPoses(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool dez7 = state.range(1) != 0;
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezScene* scene = Dez5PoseScene(manager, count);
    const std::string path = "/tmp/dez5pose_bench_" + std::to_string(::getpid()) + ".dez";
    double writeSeconds = 0.0, readSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        DezStatus status;
        std::string name = path;
        if (dez7)
        {
            DezWriterDez7 writer(*manager, settings, DezWriterDez7::eBinary, 0, status);
            writer.SetFileExportVersion("DEZ201200");
            writer.FileCreate(name.data());
            writer.Write(scene);
            writer.FileClose();
        }
        else
        {
            DezWriterDez6 writer(*manager, settings, 0, status);
            writer.SetFileExportVersion("DEZ201000");
            writer.FileCreate(name.data());
            writer.Write(scene);
            writer.FileClose();
        }
        const auto written = std::chrono::steady_clock::now();
        DezScene* read = DezScene::Create(manager, "read");
        DezImporter* importer = DezImporter::Create(manager, "");
        bool ok = importer->Initialize(path.c_str(), -1, settings) && importer->Import(read);
        importer->Destroy();
        if (!ok)
            state.SkipWithError("the file did not read back");
        benchmark::DoNotOptimize(read);
        read->Destroy(true);
        const auto done = std::chrono::steady_clock::now();
        writeSeconds += std::chrono::duration<double>(written - start).count();
        readSeconds += std::chrono::duration<double>(done - written).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["write_ms"] = 1000.0 * writeSeconds / iterations;
    state.counters["read_ms"] = 1000.0 * readSeconds / iterations;
    std::remove(path.c_str());
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = bench::Dez5PeakRssMB();
    manager->Destroy();
}

} // namespace

BENCHMARK(BM_Dez5NestedPoses)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"nodes", "dez7"})
    ->Unit(benchmark::kMillisecond);
