// Import/export framework: building a settings tree with every plug-in's options,
// and writing and reading a full settings preset.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{

// The library may call this function several times while it settles the iteration count, so each
// call makes and destroys its own manager.
void BM_BuildIOSRootTree(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const size_t before = mallinfo2().uordblks;
    DezIOSettings* probe = DezIOSettings::Create(manager, "IOSRoot");
    // Net growth over one Create: whatever that call leaves allocated counts, and blocks it freed
    // again do not. It must be read before the probe is destroyed.
    const size_t bytes = mallinfo2().uordblks - before;
    const int properties = probe->GetFlatPropertyCount();
    probe->Destroy();
    // Creation and destruction are timed together, so trees do not pile up under the manager.
    for (auto _ : state)
    {
        DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
        benchmark::DoNotOptimize(settings);
        settings->Destroy();
    }
    state.counters["heap_bytes_per_tree"] = static_cast<double>(bytes);
    state.counters["properties"] = properties;
    manager->Destroy();
}
BENCHMARK(BM_BuildIOSRootTree)->Unit(benchmark::kMicrosecond);

// The plug-ins' fillers alone, run again on a full tree (every add finds its option).
void BM_RerunAllFillers(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    for (auto _ : state)
    {
        manager->FillIOSettingsForReadersRegistered(*settings);
        manager->FillIOSettingsForWritersRegistered(*settings);
    }
    manager->Destroy();
}
BENCHMARK(BM_RerunAllFillers)->Unit(benchmark::kMicrosecond);

// ---- presets

void BM_WriteFullPreset(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    // The process id keeps benchmark processes running at once off each other's file, for example
    // iofw_bench_preset_4321.xml for process 4321.
    const std::string path = "/tmp/iofw_bench_preset_" + std::to_string(::getpid()) + ".xml";
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->WriteXMLFile(path.c_str()));
    // Opening with ate puts the position at the end, so tellg gives the size of the last file
    // written. It has to happen before the unlink; if the open fails, the counter shows -1.
    std::ifstream size(path, std::ios::ate | std::ios::binary);
    state.counters["file_bytes"] = static_cast<double>(size.tellg());
    unlink(path.c_str());
    manager->Destroy();
}
BENCHMARK(BM_WriteFullPreset)->Unit(benchmark::kMicrosecond);

void BM_ReadFullPreset(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    const std::string path = "/tmp/iofw_bench_preset_r_" + std::to_string(::getpid()) + ".xml";
    // Written once outside the timed loop, so the iterations time reading alone, back into the
    // same tree that produced the file.
    settings->WriteXMLFile(path.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->ReadXMLFile(path.c_str()));
    unlink(path.c_str());
    manager->Destroy();
}
BENCHMARK(BM_ReadFullPreset)->Unit(benchmark::kMicrosecond);

} // namespace
