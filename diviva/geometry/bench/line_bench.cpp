// Lines from files: appending point indices with segment ends and copying the line;
// time per index must stay flat up to 10^6 indices.
#include "diviva/geometry/dezline.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

using namespace diviva;

namespace
{

void BM_LineAppendAndCopy(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DezLine* line = DezLine::Create(manager, "line");
        line->InitControlPoints(1000);
        for (int i = 0; i < n; ++i)
            line->AddPointIndex(i % 1000, i % 10 == 9);
        DezLine* copy = DezLine::Create(manager, "copy");
        copy->Copy(*line);
        benchmark::DoNotOptimize(copy->GetEndPointCount());
        copy->Destroy();
        line->Destroy();
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LineAppendAndCopy)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

} // namespace
