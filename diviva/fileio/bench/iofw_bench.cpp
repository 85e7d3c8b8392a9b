// Import/export framework: building a settings tree with every plug-in's options,
// probing and opening a 1 GB DEZ file through the DEZ reader factory (three probes
// and the real open), and writing and reading a full settings preset.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezio.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{

// Bytes the process has read through system calls so far ("rchar").
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

void BM_BuildIOSRootTree(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const size_t before = mallinfo2().uordblks;
    DezIOSettings* probe = DezIOSettings::Create(manager, "IOSRoot");
    const size_t bytes = mallinfo2().uordblks - before;
    const int properties = probe->GetFlatPropertyCount();
    probe->Destroy();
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

// ---- probing a big DEZ file

// A reader of one generation that opens a DEZ container by name (header, header
// extension and the sections found from the footers) as every DEZ reader does.
template <int Generation> class ContainerReader : public DezReader
{
public:
    ContainerReader(DezManager& manager, int id, DezStatus& status)
        : DezReader(manager, id, status), mIO(DezIO::eBinary64, status)
    {
        mIO.Dez7Support(true);
    }
    using DezReader::FileOpen;
    bool FileOpen(char* fileName) override { return mIO.ProjectOpen(fileName, this); }
    void GetVersion(int& major, int& minor, int& revision) override
    {
        DezIO::ProjectConvertVersionNumber(mIO.GetFileVersionNumber(), major, minor, revision);
    }
    bool FileClose() override { return mIO.ProjectClose(); }
    bool IsFileOpen() override { return true; }
    bool GetReadOptions(bool) override { return true; }
    bool Read(DezDocument*) override { return true; }

private:
    DezIO mIO;
};

template <int Generation> DezReader* MakeContainerReader(DezManager& m, DezImporter&, int id, DezStatus& s)
{
    return DezNew<ContainerReader<Generation>>(m, id, s);
}

// The three DEZ generations, each read by a container reader.
template <int Generation, int First, int Last>
constexpr DezFormatDescriptor kContainerGeneration{.mReaderExtension = "dez",
                                                   .mReaderDescription = "DEZ (*.dez)",
                                                   .mMakeReader = MakeContainerReader<Generation>,
                                                   .mFirstMajor = First,
                                                   .mLastMajor = Last,
                                                   .mIsDEZ = true};
constexpr const DezFormatDescriptor* kContainerGenerations[] = {
    &kContainerGeneration<7, 7, 8>, &kContainerGeneration<6, 6, 6>, &kContainerGeneration<5, 0, 5>};

const std::string& BigFile()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = "/tmp/iofw_bench_big_" + std::to_string(::getpid()) + ".dez";
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    io.CompressArrays(false);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 7700;
    io.ProjectCreate(path.c_str(), nullptr, true, false, &info);
    std::vector<double> block(8 << 20, 0.5); // 64 MiB per field, 16 fields
    for (int i = 0; i < 16; ++i)
    {
        io.FieldWriteBegin("Vertices");
        io.FieldWriteArrayD(static_cast<int>(block.size()), block.data());
        io.FieldWriteEnd();
    }
    io.ProjectClose();
    std::atexit([] { unlink(path.c_str()); });
    return path;
}

void BM_ProbeAndOpenBigDezFile(benchmark::State& state)
{
    const std::string& path = BigFile();
    DezManager* manager = DezManager::Create();
    manager->GetIOPluginRegistry()->RegisterFormats(kContainerGenerations, true);
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezImporter* importer = DezImporter::Create(manager, "");
    long long bytes = 0;
    for (auto _ : state)
    {
        const long long before = BytesRead();
        if (!importer->Initialize(path.c_str(), -1, settings))
            state.SkipWithError(importer->GetStatus().GetErrorString());
        bytes = BytesRead() - before;
        importer->FileClose();
    }
    state.counters["bytes_read_before_read"] = static_cast<double>(bytes);
    std::ifstream size(path, std::ios::ate | std::ios::binary);
    state.counters["file_bytes"] = static_cast<double>(size.tellg());
    manager->Destroy();
}
BENCHMARK(BM_ProbeAndOpenBigDezFile)->Unit(benchmark::kMicrosecond);

// ---- presets

void BM_WriteFullPreset(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    const std::string path = "/tmp/iofw_bench_preset_" + std::to_string(::getpid()) + ".xml";
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->WriteXMLFile(path.c_str()));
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
    settings->WriteXMLFile(path.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->ReadXMLFile(path.c_str()));
    unlink(path.c_str());
    manager->Destroy();
}
BENCHMARK(BM_ReadFullPreset)->Unit(benchmark::kMicrosecond);

} // namespace
