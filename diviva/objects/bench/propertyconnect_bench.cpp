// Connected properties: destroying a property with many connections (every one
// asked and told through both owners), setting a reference property, and the first
// per-class question asked of a long member list (the view it builds).
#include <benchmark/benchmark.h>

#include <vector>

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"

using namespace diviva;

namespace
{

// A property of one object connected to N source objects and N destination properties.
void BM_DestroyConnectedProperty(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezObject* owner = manager->CreateNewObjectFromClassId(DezObject::ClassId, "owner");
    std::vector<DezObject*> others;
    for (int i = 0; i < n; ++i)
        others.push_back(manager->CreateNewObjectFromClassId(DezObject::ClassId, "other"));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezProperty p = DezProperty::Create(owner, DezIntDT, "P");
        for (DezObject* other : others)
        {
            p.ConnectSrcObject(other);
            p.ConnectDst(other->mRootProperty);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.Destroy());
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
    manager->Destroy();
}
BENCHMARK(BM_DestroyConnectedProperty)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Replacing the object of a reference property (disconnect the old, connect the new).
void BM_SetReferenceProperty(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezObject* owner = manager->CreateNewObjectFromClassId(DezObject::ClassId, "owner");
    DezObject* a = manager->CreateNewObjectFromClassId(DezObject::ClassId, "a");
    DezObject* b = manager->CreateNewObjectFromClassId(DezObject::ClassId, "b");
    DezPropertyT<DezObject*> target(DezProperty::Create(owner, DezReferenceDT, "Target"));
    bool flip = false;
    for (auto _ : state)
    {
        flip = !flip;
        benchmark::DoNotOptimize(target.Set(flip ? a : b));
    }
    manager->Destroy();
}
BENCHMARK(BM_SetReferenceProperty);

// The first count of a class's members of a container of N objects, as a writer asks
// a scene once per class: the view is dropped before each count. Arg 1: a class that
// has no object (a scene of plain nodes asked for its videos or constraints); arg 0:
// the class every member has. Figures per member.
void BM_FirstClassCountOfMembers(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool absent = state.range(1) != 0;
    DezManager* manager = DezManager::Create();
    const DezClassId none = manager->Internal_RegisterDezClass("BenchAbsent", DezObject::ClassId, nullptr);
    DezObject* owner = manager->CreateNewObjectFromClassId(DezObject::ClassId, "owner");
    for (int i = 0; i < n; ++i)
        manager->CreateNewObjectFromClassId(DezObject::ClassId, "member", owner);
    const DezCriteria criteria = DezCriteria::ObjectType(absent ? none : DezObject::ClassId);
    for (auto _ : state)
    {
        owner->mRootProperty.ClearConnectCache();
        benchmark::DoNotOptimize(owner->GetSrcObjectCount(criteria));
    }
    state.counters["per_member"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_FirstClassCountOfMembers)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
