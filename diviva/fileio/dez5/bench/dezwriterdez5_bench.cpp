// Benchmarks of the documents of the oldest generation as the writers make them:
// a standalone file of many textures over fewer files (media names made unique per
// base name), and character poses whose scenes are nested documents, written by the
// DEZ 6 and DEZ 7 (7.2) writers and read back. Counters: items per second, peak
// resident memory.
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/fileio/dez5/bench/dez5benchutil.h"
#include "diviva/fileio/dez5/dezwriterdez5.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezwriterdez6.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace diviva;

// The process id in the name keeps two runs at the same time from writing over each other's file,
// and `what` does the same for the benchmarks within one run.
std::string Dez5WBenchPath(const char* what)
{
    return std::string("/tmp/dez5write_bench_") + what + "_" + std::to_string(::getpid()) + ".dez";
}

/// `textures` file textures over `files` files spread over ten folders, so that many
/// files share a base name.
void BM_Dez5WriteTextures(benchmark::State& state)
{
    const int textures = static_cast<int>(state.range(0));
    const int files = static_cast<int>(state.range(1));
    const std::string path = Dez5WBenchPath("textures");
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezExporter* exporter = DezExporter::Create(manager, "");
        exporter->SetIOSettings(DezIOSettings::Create(manager, "IOSRoot"));
        DezScene* scene = DezScene::Create(manager, "scene");
        for (int i = 0; i < textures; ++i)
        {
            // Textures cycle through the files: with 1000 textures over 100 files, textures 0,
            // 100, 200 and so on up to 900 share file 0, so each file is used ten times.
            const int file = i % files;
            DezFileTexture* texture = DezFileTexture::Create(scene, ("t" + std::to_string(i)).c_str());
            // The last digit of the file number picks the folder and the rest the base name: file
            // 37 becomes /maps/f7/wood3.png, and files 30 to 39 are ten different paths that all
            // end in wood3.png.
            texture->SetFileName(
                ("/maps/f" + std::to_string(file % 10) + "/wood" + std::to_string(file / 10) + ".png").c_str());
            scene->AddTexture(texture);
        }
        DezStatus status;
        state.ResumeTiming();
        {
            // The inner block ends the writer's life while the clock still runs, so its destructor
            // is part of the measurement, and before the manager it refers to is destroyed.
            DezWriterDez5 writer(*manager, *exporter, 0, status);
            writer.SetExportMode(DezWriterDez5::eBinary);
            // FileCreate takes a writable char pointer, so it gets a copy and `path` stays fit for
            // the next iteration and the final remove.
            std::string name = path;
            // The first step that fails stops the chain and leaves its error in the status.
            // SkipWithError does not leave the loop body, so the manager is still destroyed below.
            if (!writer.FileCreate(name.data()) || !writer.Write(scene) || !writer.FileClose())
                state.SkipWithError(status.GetErrorString());
        }
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * textures);
    state.counters["peak_rss_MB"] = bench::Dez5PeakRssMB();
}

/// A scene with one character pose whose scene holds `nodes` nodes in chains of ten.
DezScene* Dez5WPoseScene(DezManager* manager, int nodes)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    auto* pose = static_cast<DezCharacterPose*>(scene->GetCharacterPose(scene->CreateCharacterPose("stance")));
    DezScene* poseScene = pose->GetPoseScene();
    DezNode* parent = poseScene->GetRootNode();
    for (int i = 0; i < nodes; ++i)
    {
        // Every tenth node starts a new chain at the root, the others hang below the node made
        // just before: n10 goes under the root, n11 under n10, up to n19, then n20 is back at the
        // root.
        DezNode* node = DezNode::Create(poseScene, ("n" + std::to_string(i)).c_str());
        (i % 10 == 0 ? poseScene->GetRootNode() : parent)->AddChild(node);
        parent = node;
    }
    return scene;
}

/// Writes the pose of `nodes` nodes with the DEZ 6 writer (generation 6) or the DEZ 7
/// writer for 7.2 (generation 7), binary, and reads it back.
void BM_NestedPoseRoundTrip(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    // Only the value 6 selects the DEZ 6 pair of writer and reader; anything else runs the DEZ 7
    // pair.
    const bool dez6 = state.range(1) == 6;
    const std::string path = Dez5WBenchPath(dez6 ? "pose6" : "pose7");
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
        DezScene* scene = Dez5WPoseScene(manager, nodes);
        DezStatus status;
        state.ResumeTiming();
        bool ok = false;
        std::string name = path;
        if (dez6)
        {
            DezWriterDez6 writer(*manager, settings, 0, status);
            writer.SetExportMode(DezWriterDez6::eBinary);
            writer.SetFileExportVersion("DEZ201000");
            // `ok` carries the outcome on to the reading half, which is skipped when any of the
            // three write steps fails.
            ok = writer.FileCreate(name.data()) && writer.Write(scene) && writer.FileClose();
        }
        else
        {
            DezWriterDez7 writer(*manager, settings, DezWriterDez7::eBinary, 0, status);
            writer.SetFileExportVersion("DEZ201200");
            ok = writer.FileCreate(name.data()) && writer.Write(scene) && writer.FileClose();
        }
        // The clock is still running here, so making the importer and the target scene counts
        // towards the round trip.
        DezImporter* importer = DezImporter::Create(manager, "");
        importer->SetIOSettings(settings);
        DezScene* read = DezScene::Create(manager, "read");
        // After a failed write neither branch runs, and the shared status still holds the writer's
        // error for the report below.
        if (ok && dez6)
        {
            DezReaderDez6 reader(*manager, *importer, 0, status);
            ok = reader.FileOpen(name.data()) && reader.GetReadOptions(true) && reader.Read(read);
        }
        else if (ok)
        {
            DezReaderDez7 reader(*manager, *importer, 0, status);
            ok = reader.FileOpen(name.data()) && reader.GetReadOptions(true) && reader.Read(read);
        }
        // A read may succeed without delivering the pose, so the count is checked as well. The
        // nodes inside the pose are not compared.
        ok = ok && read->GetCharacterPoseCount() == 1;
        if (!ok)
            state.SkipWithError(status.GetErrorString());
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    // All iterations write to the same path, so one remove after the loop is enough.
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * nodes);
    state.counters["peak_rss_MB"] = bench::Dez5PeakRssMB();
}

} // namespace

// Both sizes keep ten textures per file and ten files per base name; what grows is the number of
// base names, from 10 to 100.
BENCHMARK(BM_Dez5WriteTextures)
    ->Args({1000, 100})
    ->Args({10000, 1000})
    ->ArgNames({"textures", "files"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The product gives six runs, each of the three node counts once with each writer.
BENCHMARK(BM_NestedPoseRoundTrip)
    ->ArgsProduct({{100, 1000, 10000}, {6, 7}})
    ->ArgNames({"nodes", "writer"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
