// Writing and reading 100 MB as 4 KiB chunks in one "FOR4" or "FOR8" group through
// the FL library, beside fwrite and fread of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/iff/flib.h"

namespace
{
constexpr int64_t kTotal = 100 * 1000 * 1000;
constexpr int kChunk = 4096;
constexpr int kChunks = static_cast<int>(kTotal / kChunk);

std::string path(const char* tag)
{
    return std::string("/tmp/flib_bench_") + tag + "_" + std::to_string(::getpid());
}

const std::vector<char>& block()
{
    static const std::vector<char> b(kChunk, 'x');
    return b;
}

constexpr uint32_t tag(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

void write4(const std::string& p)
{
    _FLfile* f = FLopen(p.c_str(), "w");
    FLbgnwgroup(f, tag("FOR4"), tag("BNCH"));
    for (int i = 0; i < kChunks; ++i)
        FLputchunk(f, tag("DATA"), kChunk, block().data());
    FLclose(f);
}

void write8(const std::string& p)
{
    _FLfile8* f = FLopen8(p.c_str(), "w");
    FLbgnwgroup8(f, tag("FOR8"), tag("BNCH"));
    for (int i = 0; i < kChunks; ++i)
        FLputchunk8(f, tag("DATA"), kChunk, block().data());
    FLclose8(f);
}

void BM_FLWrite4(benchmark::State& state)
{
    const std::string p = path("w4");
    for (auto _ : state)
        write4(p);
    std::remove(p.c_str());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_FLWrite8(benchmark::State& state)
{
    const std::string p = path("w8");
    for (auto _ : state)
        write8(p);
    std::remove(p.c_str());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Fwrite(benchmark::State& state)
{
    const std::string p = path("fw");
    for (auto _ : state)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        for (int i = 0; i < kChunks; ++i)
            std::fwrite(block().data(), 1, kChunk, f);
        std::fclose(f);
    }
    std::remove(p.c_str());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_FLRead4(benchmark::State& state)
{
    const std::string p = path("r4");
    write4(p);
    for (auto _ : state)
    {
        _FLfile* f = FLopen(p.c_str(), "r");
        uint32_t id = 0;
        uint32_t type = 0;
        int32_t size = 0;
        FLbgnrgroup(f, &id, &type);
        int64_t bytes = 0;
        while (void* data = FLgetchunk(f, &id, &size))
        {
            benchmark::DoNotOptimize(data);
            bytes += size;
        }
        FLclose(f);
        if (bytes != kChunks * int64_t(kChunk))
            state.SkipWithError("short read");
    }
    std::remove(p.c_str());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_FLRead8(benchmark::State& state)
{
    const std::string p = path("r8");
    write8(p);
    for (auto _ : state)
    {
        _FLfile8* f = FLopen8(p.c_str(), "r");
        uint32_t id = 0;
        uint32_t type = 0;
        int64_t size = 0;
        FLbgnrgroup8(f, &id, &type);
        int64_t bytes = 0;
        while (void* data = FLgetchunk8(f, &id, &size))
        {
            benchmark::DoNotOptimize(data);
            bytes += size;
        }
        FLclose8(f);
        if (bytes != kChunks * int64_t(kChunk))
            state.SkipWithError("short read");
    }
    std::remove(p.c_str());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Fread(benchmark::State& state)
{
    const std::string p = path("fr");
    write4(p);
    std::vector<char> buffer(kChunk);
    for (auto _ : state)
    {
        FILE* f = std::fopen(p.c_str(), "rb");
        while (std::fread(buffer.data(), 1, kChunk, f) == kChunk)
            benchmark::DoNotOptimize(buffer.data());
        std::fclose(f);
    }
    std::remove(p.c_str());
    state.SetBytesProcessed(state.iterations() * kTotal);
}
} // namespace

BENCHMARK(BM_FLWrite4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FLWrite8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FLRead4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FLRead8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);
