// DEZ 5 read benchmarks: old-layout files of many models, as a wide tree (every
// model under the root) and as a deep chain (each model names the next as its
// child), and files of animated models (one take, a translation curve per model),
// written once per size through the container's field writer, then opened, given
// their options pass and read into a new scene; and the version probe every DEZ
// file gets, on a DEZ 7 file of about 1 GB. Counters: models or keys per second,
// peak resident memory, bytes the probe reads.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dez5/bench/dez5benchutil.h"
#include "diviva/fileio/dez7/bench/dez7benchutil.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace diviva;

/// An old-layout binary file of `count` null models, chained or all under the root.
std::string Dez5ModelsFile(int count, bool chain)
{
    const std::string tag = std::to_string(count) + (chain ? "_chain" : "_wide");
    auto& made = bench::Dez5MadeFiles();
    auto it = made.find(tag);
    if (it != made.end())
        return it->second;
    const std::string path = "/tmp/dez5read_bench_" + tag + "_" + std::to_string(::getpid()) + ".dez";
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 5800;
    if (io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
    {
        for (int i = 0; i < count; ++i)
        {
            io.FieldWriteBegin("Model");
            io.FieldWriteC(("Model::n" + std::to_string(i)).c_str());
            io.FieldWriteBlockBegin();
            io.FieldWriteI("Version", 232);
            io.FieldWriteC("Type", "Null");
            if (chain && i + 1 < count)
                io.FieldWriteC("Children", ("Model::n" + std::to_string(i + 1)).c_str());
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        }
        io.ProjectClose();
    }
    made[tag] = path;
    return path;
}

/// Opens the file with a reader of a manager of its own, runs its options pass and
/// reads it into a new scene, which `check` then looks at; a failure skips the run.
void BM_Dez5ReadModels(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool chain = state.range(1) != 0;
    const std::string path = Dez5ModelsFile(count, chain);
    for (auto _ : state)
        bench::Dez5ReadFile(state, path);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["peak_rss_MB"] = bench::Dez5PeakRssMB();
}

} // namespace

BENCHMARK(BM_Dez5ReadModels)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"models", "chain"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

namespace
{

/// An old-layout binary file of `models` null models and one take "t" in which each
/// model's translation has an X curve of `keys` keys, one per frame.
std::string Dez5AnimatedFile(int models, int keys)
{
    const std::string tag = "anim_" + std::to_string(models) + "x" + std::to_string(keys);
    auto& made = bench::Dez5MadeFiles();
    auto it = made.find(tag);
    if (it != made.end())
        return it->second;
    const std::string path = "/tmp/dez5read_bench_" + tag + "_" + std::to_string(::getpid()) + ".dez";

    // One keyed curve node whose legacy tree is stored under every model.
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "keys");
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    DezNode* source = DezNode::Create(scene, "source");
    DezAnimCurveNode* curveNode = source->LclTranslation.GetCurveNode(layer, true);
    DezAnimCurve* curve = curveNode->CreateCurve(curveNode->GetName(), 0u);
    curve->KeyModifyBegin();
    for (int k = 0; k < keys; ++k)
    {
        DezTime time;
        time.SetSecondDouble(k / 30.0);
        const int index = curve->KeyAdd(time);
        curve->KeySet(index, time, static_cast<float>(k % 100), DezAnimCurveDef::eInterpolationLinear);
    }
    curve->KeyModifyEnd();

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 5800;
    if (io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
    {
        for (int i = 0; i < models; ++i)
        {
            io.FieldWriteBegin("Model");
            io.FieldWriteC(("Model::n" + std::to_string(i)).c_str());
            io.FieldWriteBlockBegin();
            io.FieldWriteI("Version", 232);
            io.FieldWriteC("Type", "Null");
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        }
        io.FieldWriteBegin("Takes");
        io.FieldWriteBlockBegin();
        io.FieldWriteC("Current", "t");
        io.FieldWriteBegin("Take");
        io.FieldWriteC("t");
        io.FieldWriteBlockBegin();
        DezAnimUtilities::CurveNodeIntfce legacy = DezAnimUtilities::GrabCurveNode(curveNode);
        for (int i = 0; i < models; ++i)
        {
            io.FieldWriteBegin("Model");
            io.FieldWriteC(("Model::n" + std::to_string(i)).c_str());
            io.FieldWriteBlockBegin();
            io.FieldWriteBegin("Channel");
            io.FieldWriteC("Transform");
            io.FieldWriteBlockBegin();
            DezAnimUtilities::StoreCurveNode(legacy, &io);
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        }
        DezAnimUtilities::ReleaseCurveNode(curveNode);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.ProjectClose();
    }
    manager->Destroy();
    made[tag] = path;
    return path;
}

void BM_Dez5ReadAnimatedModels(benchmark::State& state)
{
    const int models = static_cast<int>(state.range(0));
    const int keys = static_cast<int>(state.range(1));
    const std::string path = Dez5AnimatedFile(models, keys);
    for (auto _ : state)
        bench::Dez5ReadFile(state, path, [&](DezScene& scene) {
            // Every model's curve must have come through: the last one's is looked at.
            DezNode* last = scene.GetRootNode()->FindChild(("n" + std::to_string(models - 1)).c_str());
            auto* stack = static_cast<DezAnimStack*>(
                scene.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), "t"));
            auto* layer = stack ? static_cast<DezAnimLayer*>(
                                      stack->GetSrcObject(DezCriteria::ObjectType(DezAnimLayer::ClassId), 0))
                                : nullptr;
            DezAnimCurveNode* node = last && layer ? last->LclTranslation.GetCurveNode(layer, false) : nullptr;
            DezAnimCurve* curve = node ? node->GetCurve(0u) : nullptr;
            if (!curve || curve->KeyGetCount() != keys)
                state.SkipWithError("keys missing");
        });
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(models) * keys);
    state.counters["peak_rss_MB"] = bench::Dez5PeakRssMB();
}

/// The probe a DEZ file gets first (open, version, close) on a binary DEZ 7 file of
/// about `megabytes` MB: records of a thousand doubles each after a small header.
void BM_Dez5ProbeBigDez7File(benchmark::State& state)
{
    const long long megabytes = state.range(0);
    const std::string path = "/tmp/dez5read_bench_probe_" + std::to_string(::getpid()) + ".dez";
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 7500;
        if (!io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
        {
            state.SkipWithError("the DEZ 7 file cannot be made");
            return;
        }
        std::vector<double> values(1000);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<double>(i) * 0.5;
        const long long records = megabytes * 1024 * 1024 / static_cast<long long>(sizeof(double) * values.size());
        for (long long r = 0; r < records; ++r)
        {
            io.FieldWriteBegin("Data");
            io.FieldWriteArrayD(static_cast<int>(values.size()), values.data());
            io.FieldWriteEnd();
        }
        io.ProjectClose();
    }
    struct stat st;
    const double fileMB = ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : 0.0;
    long long probeBytes = 0;
    int major = -1;
    double seconds = 0.0;
    {
        DezManager* manager = DezManager::Create();
        DezImporter* importer = DezImporter::Create(manager, "");
        importer->SetIOSettings(DezIOSettings::Create(manager, "IOSRoot"));
        for (auto _ : state)
        {
            DezStatus status;
            const long long before = dez7bench::BytesRead();
            const auto start = std::chrono::steady_clock::now();
            {
                DezReaderDez5 probe(*manager, *importer, 0, status);
                std::string name = path;
                if (probe.FileOpen(name.data()))
                {
                    int minor = 0, revision = 0;
                    probe.GetVersion(major, minor, revision);
                    probe.FileClose();
                }
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            probeBytes = dez7bench::BytesRead() - before;
        }
        manager->Destroy();
    }
    std::remove(path.c_str());
    state.counters["file_MB"] = fileMB;
    state.counters["probe_bytes"] = static_cast<double>(probeBytes);
    state.counters["probe_ms"] = seconds * 1000.0;
    state.counters["major_seen"] = major;
}

} // namespace

BENCHMARK(BM_Dez5ReadAnimatedModels)
    ->Args({100, 10000})
    ->Args({1000, 1000})
    ->Args({1000, 10000})
    ->ArgNames({"models", "keys"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_Dez5ProbeBigDez7File)->Arg(1024)->ArgName("MB")->Unit(benchmark::kMillisecond)->Iterations(1);
