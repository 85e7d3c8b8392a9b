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

// The FL functions of one family under one set of names.
struct Fam4
{
    using File = _FLfile;
    using Size = int32_t;
    static constexpr uint32_t kForm = tag("FOR4");
    static File* open(const char* p, const char* m) { return FLopen(p, m); }
    static int close(File* f) { return FLclose(f); }
    static int bgnwgroup(File* f, uint32_t id, uint32_t type) { return FLbgnwgroup(f, id, type); }
    static int putchunk(File* f, uint32_t id, Size n, const void* d) { return FLputchunk(f, id, n, d); }
    static int bgnrgroup(File* f, uint32_t* id, uint32_t* type) { return FLbgnrgroup(f, id, type); }
    static void* getchunk(File* f, uint32_t* id, Size* n) { return FLgetchunk(f, id, n); }
};

struct Fam8
{
    using File = _FLfile8;
    using Size = int64_t;
    static constexpr uint32_t kForm = tag("FOR8");
    static File* open(const char* p, const char* m) { return FLopen8(p, m); }
    static int close(File* f) { return FLclose8(f); }
    static int bgnwgroup(File* f, uint32_t id, uint32_t type) { return FLbgnwgroup8(f, id, type); }
    static int putchunk(File* f, uint32_t id, Size n, const void* d) { return FLputchunk8(f, id, n, d); }
    static int bgnrgroup(File* f, uint32_t* id, uint32_t* type) { return FLbgnrgroup8(f, id, type); }
    static void* getchunk(File* f, uint32_t* id, Size* n) { return FLgetchunk8(f, id, n); }
};

template <class F>
void writeFile(const std::string& p)
{
    typename F::File* f = F::open(p.c_str(), "w");
    F::bgnwgroup(f, F::kForm, tag("BNCH"));
    for (int i = 0; i < kChunks; ++i)
        F::putchunk(f, tag("DATA"), kChunk, block().data());
    F::close(f);
}

template <class F>
void BM_FLWrite(benchmark::State& state)
{
    const std::string p = path("w");
    for (auto _ : state)
        writeFile<F>(p);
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

template <class F>
void BM_FLRead(benchmark::State& state)
{
    const std::string p = path("r");
    writeFile<F>(p);
    for (auto _ : state)
    {
        typename F::File* f = F::open(p.c_str(), "r");
        uint32_t id = 0;
        uint32_t type = 0;
        typename F::Size size = 0;
        F::bgnrgroup(f, &id, &type);
        int64_t bytes = 0;
        while (void* data = F::getchunk(f, &id, &size))
        {
            benchmark::DoNotOptimize(data);
            bytes += size;
        }
        F::close(f);
        if (bytes != kChunks * int64_t(kChunk))
            state.SkipWithError("short read");
    }
    std::remove(p.c_str());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Fread(benchmark::State& state)
{
    const std::string p = path("fr");
    writeFile<Fam4>(p);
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

BENCHMARK_TEMPLATE(BM_FLWrite, Fam4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FLWrite, Fam8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FLRead, Fam4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FLRead, Fam8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);
