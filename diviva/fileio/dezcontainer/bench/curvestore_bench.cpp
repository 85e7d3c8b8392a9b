// Curve storage: writing a curve's keys into DEZ fields and reading them back
// must cost the same per key from 10^4 to 10^6 keys, in the array layout and in
// the key list, binary and ASCII.
#include "diviva/animation/kfcurve.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/objects/dezalloc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace diviva;

namespace
{

// Held as the first local of each benchmark, so the global pools exist before MakeCurve allocates
// attributes from them and, as locals are destroyed in reverse order, are freed only after the
// curves have been destroyed.
struct Pools
{
    Pools() { KFCurve::AllocateGlobals(); }
    ~Pools() { KFCurve::FreeGlobals(); }
};

// 64-bit on purpose: key 999999 of the largest curve lies near 4.7e12, far beyond an int, and the
// type makes i * kStep a 64-bit product.
constexpr long long kStep = 4704000; // one frame at 30 fps

// n keys: runs of eight keys share an attribute, every run a different slope.
KFCurve* MakeCurve(int n)
{
    KFCurve* curve = KFCurveCreate();
    // The keys are filled in place through their pointers, which is why the count is set by hand
    // once the loop is done.
    curve->InitBuffers(n, false);
    KPriFCurveKeyAttr* attr = nullptr;
    for (int i = 0; i < n; ++i)
    {
        KPriFCurveKey* key = curve->InternalPriKeyGetPtr(i);
        key->mTime = DezTime(i * kStep);
        key->mValue = static_cast<float>(i % 97);
        // True for key 0, so attr is set before its first use; keys 0 to 7 share the first
        // attribute, key 8 starts the next, and 10000 keys take 1250.
        if (i % 8 == 0)
        {
            attr = KFCurve::smGlobalKeyAttrMemoryPool->Allocate();
            attr->mFlags = 0x408; // cubic user
            // Runs start at 0, 8, 16, 24, giving 0, 8, 3, 11 here and 0, -8, -5, -2 below, so
            // neighbouring runs never hold equal slopes.
            attr->mData[0] = static_cast<float>(i % 13);
            attr->mData[1] = -static_cast<float>(i % 11);
            attr->mWeight[0] = attr->mWeight[1] = 3333;
        }
        // One reference per key, not per run, because each key keeps its own pointer to the shared
        // attribute.
        KFCurve::KeyAttrAddRef(attr);
        key->mAttr = attr;
    }
    curve->mKeyCount = n;
    return curve;
}

// Writes the curve to a memory file and returns a copy of its bytes, empty when the file cannot be
// created. `version` picks the key layout.
std::vector<uint8_t> Store(KFCurve& curve, bool binary, int version)
{
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 7700;
    void* block = DezMalloc(16);
    if (!io.ProjectCreate(block, 0, nullptr, binary, false, &info))
    {
        // Freed here only when creation fails; otherwise the buffer to free is the one
        // ProjectClose hands back.
        DezFree(block);
        return {};
    }
    curve.DezStore(&io, false, true, version);
    void* data = nullptr;
    size_t size = 0;
    // Closing supplies the final address and size, so the copy has to come after it and before
    // DezFree.
    io.ProjectClose(&data, &size);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    DezFree(data);
    return out;
}

// Parses the bytes into a new curve and returns its key count, or -1 when they cannot be opened,
// which the caller's count check also catches.
int Retrieve(const std::vector<uint8_t>& bytes)
{
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    DezReadOnlyMemoryFile file(bytes.data(), bytes.size());
    if (!io.ProjectOpen(&file, nullptr, false, true))
        return -1;
    KFCurve* curve = KFCurveCreate();
    curve->DezRetrieve(&io, false, true);
    const int count = curve->KeyGetCount();
    curve->Destroy();
    io.ProjectClose();
    return count;
}

void BM_Store(benchmark::State& state, bool binary, int version)
{
    Pools pools;
    KFCurve* curve = MakeCurve(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // Timed work includes creating the file and copying its bytes out, but not building the
        // curve.
        auto bytes = Store(*curve, binary, version);
        benchmark::DoNotOptimize(bytes.data());
    }
    curve->Destroy();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Retrieve(benchmark::State& state, bool binary, int version)
{
    Pools pools;
    KFCurve* curve = MakeCurve(static_cast<int>(state.range(0)));
    // Stored once, outside the timing; Retrieve is not told the layout or whether the bytes are
    // binary.
    auto bytes = Store(*curve, binary, version);
    curve->Destroy();
    for (auto _ : state)
    {
        int count = Retrieve(bytes);
        if (count != state.range(0))
            state.SkipWithError("keys lost");
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A scene's worth of curves read at once: range(0) curves of range(1) keys each,
// all alive until the last is read, as a file reader holds them. Measures the key
// storage each read curve takes as much as the parsing.
void BM_RetrieveMany(benchmark::State& state)
{
    Pools pools;
    const int curves = static_cast<int>(state.range(0));
    const int keys = static_cast<int>(state.range(1));
    KFCurve* source = MakeCurve(keys);
    auto bytes = Store(*source, true, 4009);
    source->Destroy();
    std::vector<KFCurve*> read(static_cast<size_t>(curves));
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        DezReadOnlyMemoryFile file(bytes.data(), bytes.size());
        if (!io.ProjectOpen(&file, nullptr, false, true))
        {
            state.SkipWithError("open failed");
            break;
        }
        for (KFCurve*& curve : read)
        {
            // Back to the start, so that every slot reads the same stored curve again.
            io.FieldReadResetPosition();
            curve = KFCurveCreate();
            curve->DezRetrieve(&io, false, true);
        }
        io.ProjectClose();
        if (read.back()->KeyGetCount() != keys)
            state.SkipWithError("keys lost");
        // Destroyed within the iteration, so releasing the curves is timed too and the next
        // iteration can refill the slots.
        for (KFCurve* curve : read)
            curve->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * curves * keys);
}

} // namespace

// Keys per iteration: 5.4 million, 3 million and 600000, the last spread over many short curves.
BENCHMARK(BM_RetrieveMany)->Args({2700, 2000})->Args({300, 10000})->Args({20000, 30})->Unit(benchmark::kMillisecond);
// Runs with 10000, 100000 and 1000000 keys; a steady items-per-second figure across them means a
// constant cost per key.
BENCHMARK_CAPTURE(BM_Store, binary_arrays, true, 4009)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Retrieve, binary_arrays, true, 4009)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Store, ascii_arrays, false, 4009)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Retrieve, ascii_arrays, false, 4009)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
// Version 4005 selects the key list, where 4009 above selects arrays.
BENCHMARK_CAPTURE(BM_Store, binary_key_list, true, 4005)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Retrieve, binary_key_list, true, 4005)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
