// Embedded media: a 64 MB media file embedded into a binary DEZ file from disk
// and from the embedded-file callback, and extracted again to the media folder
// and to the callback (opening the project alone for scale), beside copying the same bytes with fread/fwrite.
#include "diviva/fileio/dezcallback.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace diviva;

namespace
{
// 64 * 2^20 = 67,108,864 bytes.
constexpr size_t kMediaBytes = 64u << 20;

const std::vector<unsigned char>& Media()
{
    static std::vector<unsigned char> bytes = []
    {
        std::vector<unsigned char> v(kMediaBytes);
        // The multiplication comes before the shift, and the cast keeps the low byte. For k = 1,
        // 2654435761 >> 13 is 324027, whose low byte is 187.
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = static_cast<unsigned char>(k * 2654435761u >> 13);
        return v;
    }();
    return bytes;
}

// Created once per process and named by its id. The files of all benchmarks here go into it.
std::string Folder()
{
    static std::string folder = []
    {
        std::string f = "/tmp/media_bench_" + std::to_string(::getpid());
        DezPathUtils::Create(f.c_str());
        return f;
    }();
    return folder;
}

// The first call writes the media to disk and later calls only return the path. Callers that time
// embedding make that first call before their loop.
const std::string& MediaFile()
{
    static std::string path = []
    {
        std::string p = Folder() + "/media.bin";
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(Media().data(), 1, Media().size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// Hands out a pointer to the static media bytes without copying. They stay in place after the
// return, and the receiver must not free them.
DezCallback::State Supply(void*, DezClassId, const char*, const void** data, size_t* size)
{
    *data = Media().data();
    *size = Media().size();
    return DezCallback::eHandled;
}

// Adds up sizes instead of storing one, so the total is right whether the media arrives in one
// call or in several. `user` is the size_t given at registration.
DezCallback::State Consume(void* user, DezClassId, const char*, const void*, size_t size)
{
    *static_cast<size_t*>(user) += size;
    return DezCallback::eHandled;
}

/// Writes one DEZ file holding the media in field "Media".
bool WriteProject(const std::string& file, DezEmbeddedFileCallback* callback)
{
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    io.SetEmbeddedFileCallback(callback);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 7700;
    if (!io.ProjectCreate(file.c_str(), nullptr, true, false, &info))
        return false;
    io.FieldWriteBegin("Media");
    // The result is kept, not returned at once, so that the field is ended and the project closed
    // even when embedding fails.
    bool ok = io.FieldWriteEmbeddedFile(DezString(MediaFile().c_str()), DezString(""));
    io.FieldWriteEnd();
    // ProjectClose() stands first because && would skip it if `ok` were tested first and false.
    return io.ProjectClose() && ok;
}

void BM_EmbedFromDisk(benchmark::State& state)
{
    std::string file = Folder() + "/disk.dez";
    // Called for its effect: the media file must exist before timing starts.
    MediaFile();
    for (auto _ : state)
        if (!WriteProject(file, nullptr))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMediaBytes));
}

void BM_EmbedFromCallback(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    // Created under the manager, whose Destroy() after the loop is the only release made here.
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(manager, "bench");
    callback->RegisterWriteFunction(&Supply, nullptr);
    std::string file = Folder() + "/callback.dez";
    // The media path is passed to FieldWriteEmbeddedFile in this case too, so the file is made
    // ready before the loop.
    MediaFile();
    for (auto _ : state)
        if (!WriteProject(file, callback))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMediaBytes));
    manager->Destroy();
}

// mode 0: open only, 1: extract to disk, 2: extract to the callback.
void Extract(benchmark::State& state, int mode)
{
    // One project is written up front and read in every pass, so writing it is not part of the
    // measured time.
    std::string file = Folder() + "/extract.dez";
    if (!WriteProject(file, nullptr))
    {
        state.SkipWithError("write failed");
        return;
    }
    DezManager* manager = DezManager::Create();
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(manager, "bench");
    // Consume adds to this through the registered pointer, so it must stay alive as long as the
    // callback can be called.
    size_t consumed = 0;
    callback->RegisterReadFunction(&Consume, &consumed);
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        // Modes 0 and 1 leave the callback out; this is the one setting that separates extraction
        // to the callback from extraction to disk.
        if (mode == 2)
            io.SetEmbeddedFileCallback(callback);
        io.SetEmbeddingExtractionFolder((Folder() + "/out/").c_str());
        DezPathUtils::Create((Folder() + "/out").c_str());
        if (!io.ProjectOpen(file.c_str(), nullptr, false, true) || !io.FieldReadBegin("Media"))
        {
            state.SkipWithError("open failed");
            break;
        }
        // Stops after opening the project and finding the field. Both other modes pay this cost as
        // well, so their times less this one give the extraction alone.
        if (mode == 0)
        {
            io.ProjectClose();
            continue;
        }
        DezString name("media.bin"), relative;
        bool extracted = false;
        // Both the return value and the flag must be true; a field that is read without its media
        // being extracted counts as a failure.
        if (!io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted) || !extracted)
            state.SkipWithError("extract failed");
        // The callback must have received exactly 67,108,864 bytes in this pass.
        if (mode == 2 && consumed != kMediaBytes)
            state.SkipWithError("callback got other bytes");
        // Without the reset a second pass would reach 134,217,728 and fail the check above.
        consumed = 0;
        io.ProjectClose();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMediaBytes));
    manager->Destroy();
}

void BM_OpenOnly(benchmark::State& state)
{
    Extract(state, 0);
}
void BM_ExtractToDisk(benchmark::State& state)
{
    Extract(state, 1);
}
void BM_ExtractToCallback(benchmark::State& state)
{
    Extract(state, 2);
}

// The yardstick for the disk cases: the same bytes moved by plain stdio, with opening and closing
// both files inside the pass.
void BM_CopyWithStdio(benchmark::State& state)
{
    // 512 KiB at a time: 128 full reads cover the 64 MiB, and the next one returns 0 and ends the
    // loop.
    std::vector<unsigned char> buffer(524288);
    std::string out = Folder() + "/copy.bin";
    for (auto _ : state)
    {
        FILE* in = std::fopen(MediaFile().c_str(), "rb");
        FILE* to = std::fopen(out.c_str(), "wb");
        size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            std::fwrite(buffer.data(), 1, got, to);
        std::fclose(in);
        std::fclose(to);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMediaBytes));
}

struct Cleanup
{
    ~Cleanup() { DezPathUtils::Delete(Folder().c_str()); }
} gCleanup;
} // namespace

BENCHMARK(BM_EmbedFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedFromCallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractToDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractToCallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithStdio)->Unit(benchmark::kMillisecond);
