// Layer element arrays and layered textures at scene sizes: appends, whole-array
// copies, locked and converted access should all scale linearly with the item count.
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace diviva;

namespace
{

void BM_LayerArrayAdd(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        // The array is built anew in each iteration, so every round starts empty and the growth
        // during the n appends is part of the measured time.
        DezLayerElementArrayTemplate<int> array(eDezInt);
        for (int i = 0; i < n; ++i)
            array.Add(i);
        benchmark::DoNotOptimize(array.GetDataPtr());
    }
    // Hands n to the fit that Complexity() asks for; without it the report could not relate the
    // times to the item count.
    state.SetComplexityN(n);
}
// With the default multiplier of 8 the sizes are 1024, 4096, 32768, 262144 and 1048576: the powers
// of 8 between the bounds, plus the bounds themselves.
BENCHMARK(BM_LayerArrayAdd)->Range(1 << 10, 1 << 20)->Complexity();

void BM_LayerArrayAssign(benchmark::State& state)
{
    const int n = int(state.range(0));
    DezLayerElementArrayTemplate<DezVector4> source(eDezDouble4);
    // Sized once outside the loop, so the source costs nothing in the measured time.
    source.SetCount(n);
    for (auto _ : state)
    {
        // A new target each round keeps the assignment from reusing room left by the round before.
        DezLayerElementArrayTemplate<DezVector4> target(eDezDouble4);
        target = source;
        benchmark::DoNotOptimize(target.GetDataPtr());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_LayerArrayAssign)->Range(1 << 10, 1 << 20)->Complexity();

void BM_LayerArrayLockedFill(benchmark::State& state)
{
    const int n = int(state.range(0));
    DezLayerElementArrayTemplate<int> array(eDezInt);
    for (auto _ : state)
    {
        // From the second round on the count is already n, so any cost of growing falls on the
        // first round alone.
        array.SetCount(n);
        // The cast gives the null argument the type int*, which is the pointer type wanted back.
        int* data = array.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eWriteLock);
        for (int i = 0; i < n; ++i)
            data[i] = i;
        // Release takes the address of a void*, and an int** does not convert to void**, hence the
        // copy of the pointer.
        void* pointer = data;
        array.Release(&pointer, eDezInt);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_LayerArrayLockedFill)->Range(1 << 10, 1 << 20)->Complexity();

// A fresh array sized and then filled whole, as a scene builder stores per-corner
// values: sized with zero fill (second argument 0) or without (1).
void BM_LayerArrayFreshFill(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool overwrite = state.range(1) != 0;
    for (auto _ : state)
    {
        // Starts empty each round, so the two ways of sizing are compared on a first allocation
        // and not on reused room.
        DezLayerElementArrayTemplate<DezVector4> array(eDezDouble4);
        if (overwrite)
            array.ResizeForOverwrite(n);
        else
            array.Resize(n);
        DezVector4* data = array.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadWriteLock);
        // Every item is written before anything reads it, which is what lets the variant without
        // zero fill be used here.
        for (int i = 0; i < n; ++i)
            data[i] = DezVector4(i, 0, 0, 1);
        void* pointer = data;
        array.Release(&pointer, eDezDouble4);
        benchmark::DoNotOptimize(array.GetDataPtr());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_LayerArrayFreshFill)->ArgsProduct({{1 << 16, 1 << 22}, {0, 1}});

void BM_LayerArrayConvertedRoundTrip(benchmark::State& state)
{
    const int n = int(state.range(0));
    DezLayerElementArrayTemplate<int> array(eDezInt);
    array.SetCount(n);
    for (auto _ : state)
    {
        // The items are ints but the lock asks for doubles, so the time covers the conversion and
        // not just handing out a pointer.
        void* data = array.GetLocked(DezLayerElementArray::eReadWriteLock, eDezDouble);
        // Release names the same type as the lock. Nothing is written in between, so the round
        // trip itself is all that is timed.
        array.Release(&data, eDezDouble);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_LayerArrayConvertedRoundTrip)->Range(1 << 10, 1 << 20)->Complexity();

void BM_LayerArrayCopyTo(benchmark::State& state)
{
    const int n = int(state.range(0));
    DezLayerElementArrayTemplate<int> array(eDezInt);
    array.SetCount(n);
    // Kept across rounds, so later copies go into an array that already held n items.
    DezArray<int> target;
    for (auto _ : state)
    {
        array.CopyTo(target);
        benchmark::DoNotOptimize(target.GetArray());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_LayerArrayCopyTo)->Range(1 << 10, 1 << 20)->Complexity();

// Connecting and then destroying n inputs of one layered texture.
void BM_LayeredTextureInputs(benchmark::State& state)
{
    const int n = int(state.range(0));
    DezManager* manager = DezManager::Create();
    for (auto _ : state)
    {
        DezLayeredTexture* layered = DezLayeredTexture::Create(manager, "layered");
        std::vector<DezFileTexture*> inputs;
        for (int i = 0; i < n; ++i)
        {
            // The pointers are kept because each input is destroyed on its own below.
            inputs.push_back(DezFileTexture::Create(manager, "input"));
            layered->ConnectSrcObject(inputs.back());
        }
        benchmark::DoNotOptimize(layered->mInputData.GetCount());
        // The inputs go while the layered texture still exists, in the order they were connected,
        // so each one leaves a texture that still has the later inputs. With n = 3, the first goes
        // while three are connected, the last while one is.
        for (DezFileTexture* input : inputs)
            input->Destroy();
        layered->Destroy();
    }
    manager->Destroy();
    state.SetComplexityN(n);
}
BENCHMARK(BM_LayeredTextureInputs)->Range(8, 512)->Complexity();

} // namespace
