// Shading: binding-table entries added, copied and searched; materials created;
// implementations filtered on a shading object.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezimplementationfilter.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{

void BM_AddEntries(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Every iteration starts from an empty table, so its creation, its growth to `count`
        // entries and its destruction are all timed.
        DezBindingTable* table = DezBindingTable::Create(manager, "table");
        for (int i = 0; i < count; ++i)
            table->AddNewEntry().SetSource("diffuse");
        benchmark::DoNotOptimize(table->GetEntryCount());
        table->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_AddEntries)->Arg(1000)->Arg(100000);

void BM_CopyTable(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const int count = static_cast<int>(state.range(0));
    DezBindingTable* source = DezBindingTable::Create(manager, "source");
    // Each entry gets its own number as source text, so no two entries copied are alike.
    for (int i = 0; i < count; ++i)
        source->AddNewEntry().SetSource(std::to_string(i).c_str());
    DezBindingTable* target = DezBindingTable::Create(manager, "target");
    for (auto _ : state)
    {
        // The target is reused. Only the first copy fills a new table; later ones go into a table
        // that already holds the entries of the copy before.
        target->Copy(*source);
        benchmark::DoNotOptimize(target->GetEntryCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_CopyTable)->Arg(1000)->Arg(100000);

void BM_CreatePhong(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const int count = static_cast<int>(state.range(0));
    // The pointer array is sized before the loop, so its allocation stays out of the timing.
    std::vector<DezSurfacePhong*> made(static_cast<size_t>(count));
    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
        {
            made[i] = DezSurfacePhong::Create(manager, "phong");
            made[i]->Diffuse.Set(DezDouble3(0.5, 0.5, 0.5));
        }
        // The surfaces are destroyed only after all of them exist, so creation runs with up to
        // `count` of them alive. The destruction is timed too.
        for (DezSurfacePhong* phong : made)
            phong->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_CreatePhong)->Arg(1000)->Arg(10000);

void BM_FilteredImplementations(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    const int count = static_cast<int>(state.range(0));
    DezSurfacePhong* phong = DezSurfacePhong::Create(manager, "phong");
    for (int i = 0; i < count; ++i)
    {
        DezImplementation* implementation = DezImplementation::Create(manager, "impl");
        // Odd indices get the API name the filter asks for, which is half of all implementations.
        if (i % 2)
            implementation->RenderAPI.Set(DezString("OpenGL"));
        phong->AddImplementation(implementation);
    }
    const DezImplementationFilter filter("OpenGL", "*", "*", "*");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(phong->GetImplementationCount(&filter));
        // If just the odd ones pass the filter, this asks for the last match: with count = 100
        // there are 50 matches, and 49 is the highest index. The search then has to walk nearly
        // the whole list.
        benchmark::DoNotOptimize(phong->GetImplementation(count / 2 - 1, &filter));
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_FilteredImplementations)->Arg(100)->Arg(10000);

} // namespace
