// Maya caches of 10^4 float triples per frame over 10^3 frames (120 MB), written
// and read back as one "mcx" file and as one "mc" file per frame, beside fwrite
// and fread of the same bytes; and reading every frame of a channel between its
// samples, whose cost must grow linearly with the frame count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/aw/awCache/awcachefileinterface.h"

namespace
{
constexpr unsigned kPoints = 10000;
constexpr int kFrames = 1000;
constexpr int kTicks = 250;

// The process id keeps benchmarks running at the same time out of each other's folders. The
// trailing slash matters, because callers append file names directly.
std::string folder(const char* tag)
{
    const std::string p = "/tmp/cache_bench_" + std::string(tag) + "_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(p);
    return p;
}

const std::vector<float>& points()
{
    // Built once on first use and shared by the cache writers and the raw baseline, so both store
    // the same values. They run from 0 to 976 * 0.25 = 244 and then repeat; quarters are exact in
    // a float.
    static const std::vector<float> p = [] {
        std::vector<float> v(size_t(kPoints) * 3);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float>(i % 977) * 0.25f;
        return v;
    }();
    return p;
}

// Writes one channel of count points at times 0, step, 2 * step and so on, stopping at the first
// failure. count must not exceed kPoints, because the values are copied from the front of
// points().
bool writeCache(const std::string& dir, awCacheFileInterface::cacheFileFormat layout, const char* format,
                unsigned count, int frames, int step)
{
    awCacheFileInterface out;
    unsigned index = 0;
    if (!out.initFileWrite(dir.c_str(), "b", layout, format, kTicks) ||
        !out.addChannel("pts", "positions", awCacheData::kFloatVectorArray, index))
        return false;
    std::vector<float> values(points().begin(), points().begin() + size_t(count) * 3);
    for (int f = 0; f < frames; ++f)
    {
        const int t = f * step;
        if (!out.beginWriteAtTime(t) || !out.addArrayData(0, t, values.data(), count) || !out.endWriteAtTime())
            return false;
    }
    return out.endFileWrite();
}

void BM_WriteCache(benchmark::State& state)
{
    // The registered argument, 0 or 1, is cast straight to the layout, so the registrations at the
    // end depend on the enum's values.
    const auto layout = static_cast<awCacheFileInterface::cacheFileFormat>(state.range(0));
    const std::string dir = folder("w");
    // Each iteration writes the same cache name into the same folder, and the copy of the values
    // made in writeCache is part of the measured time.
    for (auto _ : state)
        if (!writeCache(dir, layout, layout == awCacheFileInterface::kOneFile ? "mcx" : "mcc", kPoints, kFrames, kTicks))
            state.SkipWithError("write failed");
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

void BM_ReadCache(benchmark::State& state)
{
    const auto layout = static_cast<awCacheFileInterface::cacheFileFormat>(state.range(0));
    const std::string dir = folder("r");
    // The cache is written before the timed loop, so only opening and reading are measured.
    writeCache(dir, layout, layout == awCacheFileInterface::kOneFile ? "mcx" : "mcc", kPoints, kFrames, kTicks);
    std::vector<float> values(size_t(kPoints) * 3);
    for (auto _ : state)
    {
        // A new reader for each iteration makes the cost of opening the cache part of the result.
        awCacheFileInterface in;
        if (!in.initFileRead("b", dir.c_str()))
            state.SkipWithError("open failed");
        for (int f = 0; f < kFrames; ++f)
        {
            // Both are set afresh for each frame, so nothing a call leaves in them carries over to
            // the next.
            void* buffer = values.data();
            unsigned count = kPoints;
            if (!in.getArrayDataAtTime(0, f * kTicks, buffer, count))
                state.SkipWithError("read failed");
        }
    }
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

void BM_Fwrite(benchmark::State& state)
{
    const std::string dir = folder("fw");
    const std::string p = dir + "raw";
    for (auto _ : state)
    {
        std::FILE* f = std::fopen(p.c_str(), "wb");
        for (int i = 0; i < kFrames; ++i)
            std::fwrite(points().data(), 12, kPoints, f);
        // Closing inside the loop counts the flush of stdio's last buffered bytes in the baseline.
        std::fclose(f);
    }
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

void BM_Fread(benchmark::State& state)
{
    const std::string dir = folder("fr");
    const std::string p = dir + "raw";
    {
        std::FILE* f = std::fopen(p.c_str(), "wb");
        for (int i = 0; i < kFrames; ++i)
            std::fwrite(points().data(), 12, kPoints, f);
        std::fclose(f);
    }
    std::vector<float> values(size_t(kPoints) * 3);
    for (auto _ : state)
    {
        std::FILE* f = std::fopen(p.c_str(), "rb");
        for (int i = 0; i < kFrames; ++i)
            if (std::fread(values.data(), 12, kPoints, f) != kPoints)
                state.SkipWithError("short read");
        std::fclose(f);
    }
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12 * kFrames);
}

// Samples every second frame; every frame is read, half of them between samples.
void BM_ReadOffGrid(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string dir = folder("g");
    const unsigned count = 100;
    // Half as many samples at twice the spacing cover the same time span. For 100 frames that is
    // 50 samples at 0, 500, up to 24500.
    writeCache(dir, awCacheFileInterface::kOneFile, "mcx", count, frames / 2, 2 * kTicks);
    std::vector<float> values(size_t(count) * 3);
    for (auto _ : state)
    {
        awCacheFileInterface in;
        in.initFileRead("b", dir.c_str());
        // The last frame is left out because it would lie beyond the last sample: with 100 frames,
        // f ends at 98, and 98 * 250 = 24500 is exactly that sample. Odd values of f fall halfway
        // between two samples.
        for (int f = 0; f < frames - 1; ++f)
        {
            void* buffer = values.data();
            unsigned n = count;
            if (!in.getArrayDataAtTime(0, f * kTicks, buffer, n))
                state.SkipWithError("read failed");
        }
    }
    std::filesystem::remove_all(dir);
    // Gives the linear fit requested at registration its problem size.
    state.SetComplexityN(frames);
}
} // namespace

// The iteration count is fixed because one pass already moves 120 MB.
BENCHMARK(BM_WriteCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond)->Iterations(3);
// Runs with 100, 1000 and 10000 frames, a spread wide enough for growth faster than linear to show
// in the fit.
BENCHMARK(BM_ReadOffGrid)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
