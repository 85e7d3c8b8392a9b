// Take storage of legacy curve-node trees: writing and reading a take of n
// channels (eight keys each) must cost the same per channel from 10^3 to 10^4
// channels, binary and ASCII.
#include "diviva/animation/kfcurvenode.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/objects/dezalloc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

using namespace diviva;

namespace
{

// Holds the curve globals for a scope. The benchmarks declare it before they make a node, so the
// globals exist before the first curve and are freed after the last one is destroyed.
struct Pools
{
    Pools() { KFCurve::AllocateGlobals(); }
    ~Pools() { KFCurve::FreeGlobals(); }
};

// A take node with n channels "C<i>" of eight keys each.
KFCurveNode* MakeTake(int n)
{
    // The caller owns the returned node and must call Destroy() on it while the curve globals
    // still exist.
    KFCurveNode* take = KFCurveNodeCreate("Take", static_cast<KDataType*>(nullptr));
    for (int i = 0; i < n; ++i)
    {
        // The largest index used here is 9999, so "C9999" and its terminator take 6 of the 16
        // bytes.
        char name[16];
        std::snprintf(name, sizeof name, "C%d", i);
        KFCurveNode* channel = take->FindOrCreate(name, true);
        KFCurve* curve = channel->FCurveGet();
        // Keys are appended in rising time order, 4704000 units apart. Values repeat with period
        // 17: channel 20, key 3 gets 23 % 17 = 6.
        for (int k = 0; k < 8; ++k)
            curve->KeyAppendFast(DezTime(k * 4704000LL), static_cast<float>((i + k) % 17));
    }
    return take;
}

// Writes the take to a project in memory and returns a copy of its bytes, or an empty vector when
// the project cannot be created.
std::vector<uint8_t> Store(KFCurveNode& take, bool binary)
{
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 7700;
    // Freed here only if ProjectCreate fails. After a success the memory comes back through
    // ProjectClose as `data`, and that pointer is the one to free once its bytes are copied.
    void* block = DezMalloc(16);
    if (!io.ProjectCreate(block, 0, nullptr, binary, false, &info))
    {
        DezFree(block);
        return {};
    }
    take.DezStore(&io, false, true, true, "Channel", true, 4005);
    void* data = nullptr;
    size_t size = 0;
    io.ProjectClose(&data, &size);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    DezFree(data);
    return out;
}

// Returns the channel count of the take read back, or -1 when the project does not open or yields
// no node. `bytes` must outlive the call's reading, as the memory file is built on its buffer.
int Retrieve(const std::vector<uint8_t>& bytes)
{
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    DezReadOnlyMemoryFile file(bytes.data(), bytes.size());
    if (!io.ProjectOpen(&file, nullptr, false, true))
        return -1;
    KFCurveNode* take = KFCurveNodeCreate(&io, false, false);
    const int count = take ? take->GetCount() : -1;
    if (take)
        take->Destroy();
    // Closed while `file` still exists, since the project was opened on it.
    io.ProjectClose();
    return count;
}

void BM_TakeStore(benchmark::State& state, bool binary)
{
    Pools pools;
    KFCurveNode* take = MakeTake(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        auto bytes = Store(*take, binary);
        benchmark::DoNotOptimize(bytes.data());
    }
    take->Destroy();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The source tree is stored once and destroyed before the loop, so a pass times only opening,
// reading and freeing the copy.
void BM_TakeRetrieve(benchmark::State& state, bool binary)
{
    Pools pools;
    KFCurveNode* take = MakeTake(static_cast<int>(state.range(0)));
    auto bytes = Store(*take, binary);
    take->Destroy();
    for (auto _ : state)
    {
        const int count = Retrieve(bytes);
        // Guards the timing: a reader that drops channels would look fast. The -1 of a failed read
        // differs from the range too and ends up here.
        if (count != state.range(0))
            state.SkipWithError("channels lost");
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Multiplier 10 from 1000 to 10000 gives exactly two sizes. As items are channels, a linear cost
// shows as equal items per second in both.
BENCHMARK_CAPTURE(BM_TakeStore, binary, true)
    ->RangeMultiplier(10)
    ->Range(1000, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TakeRetrieve, binary, true)
    ->RangeMultiplier(10)
    ->Range(1000, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TakeStore, ascii, false)
    ->RangeMultiplier(10)
    ->Range(1000, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TakeRetrieve, ascii, false)
    ->RangeMultiplier(10)
    ->Range(1000, 10000)
    ->Unit(benchmark::kMillisecond);
