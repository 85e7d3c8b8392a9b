// Base64 of raw-data values: time per byte must stay flat from 10^3 to 10^6 bytes.
#include "diviva/objects/dezbase64.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace diviva;

// The bytes depend only on n, so runs can be compared. The shifted term keeps the pattern from
// repeating every 256 bytes.
static std::vector<unsigned char> Bytes(size_t n)
{
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
    return data;
}

static void BM_Base64Encode(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    const std::vector<unsigned char> data = Bytes(size_t(n));
    DezString text;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(DezBase64Encoder::Encode(data.data(), n, text));
        benchmark::DoNotOptimize(text.Buffer());
    }
    // Counts raw bytes rather than the longer text, so the encode and decode rates can be set side
    // by side.
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_Base64Encode)->RangeMultiplier(10)->Range(1000, 1000000);

static void BM_Base64Decode(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    const std::vector<unsigned char> data = Bytes(size_t(n));
    DezString text;
    DezBase64Encoder::Encode(data.data(), n, text);
    // Leaves room for whole groups of three bytes: 1000 bytes encode as 334 groups, which stand
    // for up to 1002 bytes.
    std::vector<unsigned char> out(size_t(n) + 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(DezBase64Decoder::Decode(text.Buffer(), out.data(), int(out.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_Base64Decode)->RangeMultiplier(10)->Range(1000, 1000000);
