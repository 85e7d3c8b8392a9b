// Writing DEZ 7 files through the writer: 10^5 default nodes (binary, binary with
// compression, ASCII), 10^3 curves of 10^4 keys, and an instance of an object with
// 10^3 user properties. Counters: file size, peak resident memory, MB/s of file.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace diviva;

namespace
{
// The tag keeps the cases apart and the process id keeps simultaneous runs apart: process 4711
// writes its curves case to /tmp/dez7write_bench_curves_4711.dez.
std::string OutPath(const char* tag)
{
    return std::string("/tmp/dez7write_bench_") + tag + "_" + std::to_string(::getpid()) + ".dez";
}

std::string Name(const char* prefix, int index)
{
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

double PeakRssMB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the single division: 204800 becomes 200 MB. The value is
    // the high-water mark of the whole process and does not fall, so a case that runs after a
    // bigger one reports at least the bigger one's peak.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double CurrentRssMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        // The first two numbers in statm are the total and the resident size, both in pages; the
        // total is read just to reach the second. If the file can't be opened or parsed, resident
        // ends as 0 and so does the result.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // With 4096-byte pages, 25600 resident pages come out as 100 MB.
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

long long FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

/// Writes the scene once per iteration and reports size, memory and throughput.
void WriteLoop(benchmark::State& state, DezManager& manager, DezScene& scene, DezWriterDez7::EExportMode mode,
               bool compress, const char* tag)
{
    DezIOSettings* settings = DezIOSettings::Create(&manager, "IOSRoot");
    DezProperty exportGroup = settings->AddPropertyGroup("Export");
    DezProperty dez = settings->AddPropertyGroup(settings->AddPropertyGroup(exportGroup, "AdvOptGrp"), "Dez");
    // The option sits under Export, AdvOptGrp and Dez, and is added before the loop so that each
    // writer built there receives settings that already hold it.
    settings->AddProperty(dez, "Compress_Arrays", DezBoolDT, "", &compress);
    std::string path = OutPath(tag);
    long long size = 0;
    const double sceneRss = CurrentRssMB();
    for (auto _ : state)
    {
        // Each iteration builds its own writer, so construction, opening, writing, closing and the
        // size lookup all fall within the measured time.
        DezStatus status;
        DezWriterDez7 writer(manager, settings, mode, 0, status);
        writer.SetFileExportVersion(DezString("DEZ202000"));
        writer.FileCreate(path.data());
        bool ok = writer.Write(&scene);
        // FileClose stands left of && so that it runs even after a failed Write; swapping the
        // operands would leave the file open in that case.
        ok = writer.FileClose() && ok;
        if (!ok)
            state.SkipWithError(status.GetErrorString());
        size = FileSize(path);
    }
    std::remove(path.c_str());
    // The size of the last file stands for all of them, since the same scene is written each time
    // to the same path: 3 iterations of a 50 MB file count as 150 MB.
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    state.counters["peak_RSS_MB"] = PeakRssMB();
    state.counters["RSS_before_MB"] = sceneRss; // the scene itself, before the first write
}

void DefaultNodes(benchmark::State& state, DezWriterDez7::EExportMode mode, bool compress, const char* tag)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezNode* root = scene->GetRootNode();
    for (int i = 0; i < state.range(0); ++i)
        root->AddChild(DezNode::Create(scene, Name("node", i).c_str()));
    // The nodes are built before the timed loop starts, so their creation does not count.
    // WriteLoop borrows the manager and the scene by reference, which is why the manager is
    // destroyed after it returns.
    WriteLoop(state, *manager, *scene, mode, compress, tag);
    manager->Destroy();
}
} // namespace

static void BM_Dez7WriteDefaultNodesBinary(benchmark::State& state)
{
    DefaultNodes(state, DezWriterDez7::eBinary, false, "binary");
}
// Two sizes a factor of ten apart show how the cost grows with the node count; the fixed iteration
// count replaces the library's own choice.
BENCHMARK(BM_Dez7WriteDefaultNodesBinary)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Dez7WriteDefaultNodesCompressed(benchmark::State& state)
{
    DefaultNodes(state, DezWriterDez7::eBinary, true, "compressed");
}
BENCHMARK(BM_Dez7WriteDefaultNodesCompressed)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Dez7WriteDefaultNodesAscii(benchmark::State& state)
{
    DefaultNodes(state, DezWriterDez7::eAscii, false, "ascii");
}
BENCHMARK(BM_Dez7WriteDefaultNodesAscii)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Dez7WriteCurves(benchmark::State& state)
{
    const int curves = static_cast<int>(state.range(0));
    const int keys = static_cast<int>(state.range(1));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    for (int c = 0; c < curves; ++c)
    {
        DezNode* node = DezNode::Create(scene, Name("n", c).c_str());
        scene->GetRootNode()->AddChild(node);
        DezAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
        DezAnimCurve* curve = DezAnimCurve::Create(scene, "x");
        curveNode->ConnectToChannel(curve, 0u);
        curve->KeyModifyBegin();
        for (int k = 0; k < keys; ++k)
        {
            // Keys lie a thirtieth of a second apart, counted in whole ticks, so key 45 sits at
            // 1.5 s.
            DezTime t(k * (DezTime::sTicksPerSecond / 30));
            // The values jump about within 0 to 100 instead of forming a constant or a ramp: for c
            // = 5, key 3 gets (111 + 5) % 101 = 15 and key 4 gets 52.
            curve->KeySet(curve->KeyAdd(t), t, static_cast<float>((k * 37 + c) % 101));
        }
        curve->KeyModifyEnd();
    }
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, true, "curves");
    manager->Destroy();
}
BENCHMARK(BM_Dez7WriteCurves)->Args({1000, 10000})->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez7WriteInstanceUserProperties(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    // The referent lives in a document of its own under the same manager, so the scene handed to
    // WriteLoop receives the instance and not the referent.
    DezDocument* library = DezDocument::Create(manager, "library");
    DezGenericNode* referent = DezGenericNode::Create(library, "referent");
    for (int i = 0; i < count; ++i)
    {
        DezProperty p = DezProperty::Create(referent, DezDoubleDT, Name("user", i).c_str());
        p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
        p.Set(static_cast<double>(i));
    }
    DezObject* instance = referent->Clone(DezObject::eReferenceClone, scene);
    // Every second property is overridden. The referent's values are 0 and up, so -1 differs from
    // each of them: with a count of 1000, 500 properties differ from the referent and 500 do not.
    for (int i = 0; i < count; i += 2)
        instance->FindProperty(Name("user", i).c_str()).Set(-1.0);
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, true, "instance");
    manager->Destroy();
}
BENCHMARK(BM_Dez7WriteInstanceUserProperties)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
