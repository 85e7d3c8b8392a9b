// Cache objects: a PC2 file of 10^4 points over 10^3 frames (120 MB) written
// through DezCache::Write and read back sample by sample, beside fwrite and fread
// of the same bytes; and a Maya cache converted to PC2 (sampled on its grid and
// between its samples) beside reading it, over 10^2 to 10^4 frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/aw/awCache/awcachefileinterface.h"
#include "diviva/cache/dezcache.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{
// One sample is 10,000 points of three 4-byte floats, 120,000 bytes; the byte counters below
// multiply both constants by that 12.
constexpr unsigned kPoints = 10000;
constexpr int kFrames = 1000;

// The tag and process id keep benchmarks and parallel runs in separate folders. The trailing slash
// matters, because callers append file names directly.
std::string folder(const char* tag)
{
    const std::string p = "/tmp/dezcache_bench_" + std::string(tag) + "_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(p);
    return p;
}

const std::vector<double>& points()
{
    // A static local, so the array is built on the first call and shared afterwards. Values run
    // from 0 to 244 in steps of 0.25 and repeat after 977 entries; a float holds them exactly, so
    // narrowing loses nothing.
    static const std::vector<double> p = [] {
        std::vector<double> v(size_t(kPoints) * 3);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<double>(i % 977) * 0.25;
        return v;
    }();
    return p;
}

// Follows the order a PC2 write needs: names and format, open with the final counts, the samples,
// then close. The result is true when the open, the samples and the close succeeded.
bool writePC2(DezManager* manager, const std::string& file)
{
    DezCache* cache = DezCache::Create(manager, "pc2");
    cache->SetCacheFileName(file.c_str(), file.c_str());
    cache->SetCacheFileFormat(DezCache::eMaxPointCacheV2);
    bool ok = cache->OpenFileForWrite(0.0, 30.0, kFrames, kPoints);
    // Write takes a non-const pointer, so the shared array is copied. The copy is made once per
    // file, inside the time measured.
    std::vector<double> sample(points());
    for (int f = 0; ok && f < kFrames; ++f)
        ok = cache->Write(static_cast<unsigned>(f), sample.data());
    // CloseFile stands first in the expression so that it runs even after a failed write.
    ok = cache->CloseFile() && ok;
    cache->Destroy();
    return ok;
}

// A pass covers creating the cache object, opening, 1000 samples and closing, and replaces the
// file of the pass before.
void BM_PC2Write(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const std::string dir = folder("w");
    for (auto _ : state)
        if (!writePC2(manager, dir + "a.pc2"))
            state.SkipWithError("write failed");
    manager->Destroy();
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

void BM_PC2Read(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const std::string dir = folder("r");
    // The file is made before the loop, so its cost stays out of the read time.
    writePC2(manager, dir + "a.pc2");
    std::vector<double> sample(size_t(kPoints) * 3);
    for (auto _ : state)
    {
        // A fresh object per pass makes opening the file part of the measurement.
        DezCache* cache = DezCache::Create(manager, "in");
        const std::string file = dir + "a.pc2";
        cache->SetCacheFileName(file.c_str(), file.c_str());
        cache->SetCacheFileFormat(DezCache::eMaxPointCacheV2);
        if (!cache->OpenFileForRead())
            state.SkipWithError("open failed");
        // The count handed to Read has to equal the file's point count, or the read fails.
        for (int f = 0; f < kFrames; ++f)
            if (!cache->Read(static_cast<unsigned>(f), sample.data(), kPoints))
                state.SkipWithError("read failed");
        cache->Destroy();
    }
    manager->Destroy();
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

// The baseline starts from floats, so the difference from BM_PC2Write includes narrowing the
// doubles.
void BM_RawWrite(benchmark::State& state)
{
    const std::string dir = folder("fw");
    std::vector<float> sample(size_t(kPoints) * 3, 1.0f);
    for (auto _ : state)
    {
        std::FILE* f = std::fopen((dir + "raw").c_str(), "wb");
        for (int i = 0; i < kFrames; ++i)
            std::fwrite(sample.data(), 12, kPoints, f);
        std::fclose(f);
    }
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

void BM_RawRead(benchmark::State& state)
{
    const std::string dir = folder("fr");
    // The same array is the source while the file is prepared and the destination while it is
    // timed.
    std::vector<float> sample(size_t(kPoints) * 3, 1.0f);
    {
        std::FILE* f = std::fopen((dir + "raw").c_str(), "wb");
        for (int i = 0; i < kFrames; ++i)
            std::fwrite(sample.data(), 12, kPoints, f);
        std::fclose(f);
    }
    for (auto _ : state)
    {
        std::FILE* f = std::fopen((dir + "raw").c_str(), "rb");
        // The item size is 12 bytes, so fread counts points, and a full sample returns 10,000.
        for (int i = 0; i < kFrames; ++i)
            if (std::fread(sample.data(), 12, kPoints, f) != kPoints)
                state.SkipWithError("short read");
        std::fclose(f);
    }
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

// A one-file "mcx" cache of float triples: every frame (regular), or two frames of
// every three (irregular: the conversion interpolates every third frame).
void writeMaya(const std::string& dir, int frames, int gaps, unsigned points = kPoints)
{
    awCacheFileInterface out;
    unsigned index = 0;
    // 200 ticks per frame at 6000 ticks per second is 30 frames per second; the times below use
    // the same step.
    out.initFileWrite(dir.c_str(), "m", awCacheFileInterface::kOneFile, "mcx", 200);
    out.addChannel("pts", "positions", awCacheData::kFloatVectorArray, index);
    std::vector<float> sample(size_t(points) * 3, 1.0f);
    for (int f = 0; f < frames; ++f)
    {
        // With 5 frames and gaps of 2, frame 1 is left out and frame 4 is kept although 4 % 3 is
        // 1: the last frame must exist so that the range keeps its end.
        if (gaps == 2 && f % 3 == 1 && f + 1 < frames)
            continue;
        out.beginWriteAtTime(f * 200);
        out.addArrayData(0, f * 200, sample.data(), points);
        out.endWriteAtTime();
    }
    out.endFileWrite();
}

// range(0): frames; range(1): 1 on the grid, 2 with every third frame interpolated;
// range(2): points.
void BM_ConvertMCToPC2(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string dir = folder("c");
    writeMaya(dir, frames, static_cast<int>(state.range(1)), static_cast<unsigned>(state.range(2)));
    // The 200 passed here equals the writing step, so samples fall on written frames except where
    // writeMaya left one out.
    for (auto _ : state)
        if (!awCacheFileInterface::convertToPc2((dir + "m.pc2").c_str(), dir.c_str(), "m", 0, 200))
            state.SkipWithError("conversion failed");
    std::filesystem::remove_all(dir);
    state.SetComplexityN(frames);
}

// Reading the same cache's samples once, for comparison.
void BM_ReadMaya(benchmark::State& state)
{
    // The second argument is the point count here, whereas BM_ConvertMCToPC2 takes the gap mode in
    // that place.
    const int frames = static_cast<int>(state.range(0));
    const unsigned points = static_cast<unsigned>(state.range(1));
    const std::string dir = folder("m");
    writeMaya(dir, frames, 1, points);
    std::vector<float> sample(size_t(points) * 3);
    for (auto _ : state)
    {
        awCacheFileInterface in;
        in.initFileRead("m", dir.c_str());
        for (int f = 0; f < frames; ++f)
        {
            // Both variables are set again for each frame because the call takes them by reference
            // and may change them.
            void* buffer = sample.data();
            unsigned count = points;
            in.getArrayDataAtTime(0, f * 200, buffer, count);
        }
    }
    std::filesystem::remove_all(dir);
    state.SetComplexityN(frames);
}
} // namespace

// A fixed count of 3 passes moves 360 MB per benchmark instead of letting the library choose the
// number.
BENCHMARK(BM_PC2Write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PC2Read)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3);
// The product gives two runs, one on the grid and one with gaps, both with 1000 frames of 10,000
// points.
BENCHMARK(BM_ConvertMCToPC2)->ArgsProduct({{1000}, {1, 2}, {kPoints}})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadMaya)->Args({1000, kPoints})->Unit(benchmark::kMillisecond)->Iterations(2);
// Frames from 10^2 to 10^4 with 100 points: the conversion grows linearly.
BENCHMARK(BM_ConvertMCToPC2)->ArgsProduct({{100, 1000, 10000}, {1, 2}, {100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMaya)->ArgsProduct({{100, 1000, 10000}, {100}})->Unit(benchmark::kMillisecond);
