// Connected properties: destroying a property with many connections (every one
// asked and told through both owners), setting a reference property, and the first
// per-class question asked of a long member list (the view it builds), and the
// questions a scene walk asks of each of many objects.
#include <benchmark/benchmark.h>

#include <string>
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

// Class counts asked of an object whose members are read through one filtered view per
// class asked (a scene asked by a writer for each kind of object it holds): each count
// first finds its view among the others. Arg: the number of classes. Figures per count.
void BM_ClassCountsThroughViews(benchmark::State& state)
{
    const int classes = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezObject* owner = manager->CreateNewObjectFromClassId(DezObject::ClassId, "owner");
    std::vector<DezCriteria> criteria;
    for (int c = 0; c < classes; ++c)
    {
        const DezClassId id = manager->Internal_RegisterDezClass(("BenchKind" + std::to_string(c)).c_str(),
                                                                 DezObject::ClassId, nullptr);
        for (int i = 0; i < 4; ++i)
            manager->CreateNewObjectFromClassId(DezObject::ClassId, "member", owner)->SetRuntimeClassId(id);
        criteria.push_back(DezCriteria::ObjectType(id));
    }
    for (auto _ : state)
    {
        int total = 0;
        for (const DezCriteria& c : criteria)
            total += owner->GetSrcObjectCount(c);
        benchmark::DoNotOptimize(total);
    }
    state.counters["per_count"] = benchmark::Counter(
        static_cast<double>(classes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_ClassCountsThroughViews)->Arg(4)->Arg(32);

// The connection questions a scene walk asks of each of N objects in turn: the first
// destination of a class (its container), the count of its sources and its first
// destination of any class. Each object has its own page and holder, so a large N
// measures what a question costs when little of it is in the cache, as in a scene of
// many nodes. Figures per object.
void BM_ConnectionQueriesOfManyObjects(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    const DezClassId folderClass =
        manager->Internal_RegisterDezClass("BenchFolder", DezObject::ClassId, nullptr);
    DezObject* folder = manager->CreateNewObjectFromClassId(DezObject::ClassId, "folder");
    folder->SetRuntimeClassId(folderClass);
    std::vector<DezObject*> members;
    members.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        members.push_back(manager->CreateNewObjectFromClassId(DezObject::ClassId, "member", folder));
    // Another destination before the folder, so the class question skips one.
    DezObject* first = manager->CreateNewObjectFromClassId(DezObject::ClassId, "first");
    for (DezObject* member : members)
    {
        member->DisconnectDstObject(folder);
        member->ConnectDstObject(first);
        member->ConnectDstObject(folder);
    }
    const DezCriteria inFolder = DezCriteria::ObjectType(folderClass);
    for (auto _ : state)
    {
        size_t found = 0;
        for (const DezObject* member : members)
        {
            found += member->GetDstObject(inFolder, 0) == folder;
            found += size_t(member->GetSrcObjectCount());
            found += member->GetDstObject(0) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["per_object"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_ConnectionQueriesOfManyObjects)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
