// Layer elements: copying an element and its stream image round trip, per item count.
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/tests/bytestream.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace diviva;
using diviva::testing::ByteStream;

namespace
{

// Makes an element with n direct and n index entries, so one item in the results stands for a
// normal and an index together. No values are assigned beyond what Resize leaves. The caller does
// not destroy the element; the benchmarks end by destroying the manager.
DezLayerElementNormal* Filled(DezLayerContainer* container, int n)
{
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(container, "normals");
    normals->GetDirectArray().Resize(n);
    normals->GetIndexArray().Resize(n);
    normals->SetReferenceMode(DezLayerElement::eIndexToDirect);
    return normals;
}

void BM_ElementCopy(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezLayerContainer* container = DezLayerContainer::Create(manager, "");
    DezLayerElementNormal* source = Filled(container, int(state.range(0)));
    // One target serves all rounds, so after the first copy it already holds arrays of the
    // source's size.
    DezLayerElementNormal* target = DezLayerElementNormal::Create(container, "");
    for (auto _ : state)
    {
        *target = *source;
        benchmark::DoNotOptimize(target);
    }
    state.SetComplexityN(state.range(0));
    manager->Destroy();
}
// Sizes go up by tens: 1000, 10000, 100000 and 1000000 items.
BENCHMARK(BM_ElementCopy)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

void BM_StreamRoundTrip(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezLayerContainer* container = DezLayerContainer::Create(manager, "");
    DezLayerElementNormal* source = Filled(container, int(state.range(0)));
    DezLayerElementNormal* target = DezLayerElementNormal::Create(container, "");
    for (auto _ : state)
    {
        // A new stream each round holds one image only, so the read starts at the bytes just
        // written and the stream does not grow with the iterations.
        ByteStream stream;
        source->ContentWriteTo(stream);
        // Reads into a second element, leaving the source as it was for the next round.
        benchmark::DoNotOptimize(target->ContentReadFrom(stream));
    }
    state.SetComplexityN(state.range(0));
    manager->Destroy();
}
BENCHMARK(BM_StreamRoundTrip)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

} // namespace
