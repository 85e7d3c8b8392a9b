// Probing and opening a 1 GB DEZ file through the DEZ reader factory: three probes
// and the real open, with the bytes read before any record of the body is read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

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
    path = "/tmp/bigdezopen_bench_" + std::to_string(::getpid()) + ".dez";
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

} // namespace
