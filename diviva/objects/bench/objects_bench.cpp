// Object life cycle: members of a container created, set and destroyed; manager
// start-up and tear-down; memory of a plain object.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"

using namespace diviva;

namespace objectsbench
{

// Live and peak bytes of the library's allocations, counted through the hooks.
size_t gLive = 0;
// The hooks only ever raise this value. A benchmark that wants the peak of a single pass first
// sets it back to the live count.
size_t gPeak = 0;

// Counts the usable size of the block, which can exceed the size asked for. The same figure can be
// read again on release, so no size has to be stored beside the block.
void* CountingMalloc(size_t size)
{
    void* p = std::malloc(size);
    if (p)
    {
        gLive += malloc_usable_size(p);
        if (gLive > gPeak)
            gPeak = gLive;
    }
    return p;
}
void* CountingCalloc(size_t count, size_t size)
{
    void* p = std::calloc(count, size);
    if (p)
    {
        gLive += malloc_usable_size(p);
        if (gLive > gPeak)
            gPeak = gLive;
    }
    return p;
}
void* CountingRealloc(void* old, size_t size)
{
    // Must be read before the call, since the old block may be gone afterwards.
    const size_t before = old ? malloc_usable_size(old) : 0;
    void* p = std::realloc(old, size);
    // A null result for a non-zero size means that realloc failed and the old block is still
    // allocated, so the count stays as it is. Otherwise the old size goes out and the new one
    // comes in: growing from 24 to 40 usable bytes adds 16.
    if (p || size == 0)
    {
        gLive -= before;
        if (p)
            gLive += malloc_usable_size(p);
        if (gLive > gPeak)
            gPeak = gLive;
    }
    return p;
}
void CountingFree(void* p)
{
    // The size has to be taken before the block is freed.
    if (p)
        gLive -= malloc_usable_size(p);
    std::free(p);
}

// Installs the counting hooks for its lifetime. Declare it before anything that allocates, so that
// it is destroyed last: a block freed under the hooks but allocated before them would be
// subtracted without having been added, and the unsigned count could wrap.
struct CountingHooks
{
    CountingHooks()
    {
        DezSetMallocHandler(&CountingMalloc);
        DezSetCallocHandler(&CountingCalloc);
        DezSetReallocHandler(&CountingRealloc);
        DezSetFreeHandler(&CountingFree);
    }
    ~CountingHooks()
    {
        DezSetMallocHandler(DezGetDefaultMallocHandler());
        DezSetCallocHandler(DezGetDefaultCallocHandler());
        DezSetReallocHandler(DezGetDefaultReallocHandler());
        DezSetFreeHandler(DezGetDefaultFreeHandler());
    }
};

class Widget : public DezObject
{
    // The class body does not declare the constructor defined further down, so the macro has to.
    DEZ_OBJECT_DECLARE(Widget, DezObject)
public:
    DezPropertyT<double> Size;
    DezPropertyT<int> Count;
    DezPropertyT<DezDouble3> Position;

protected:
    void ConstructProperties(bool forceSet) override
    {
        // The base class sets up its properties first, and the same forceSet goes to all of them.
        ParentClass::ConstructProperties(forceSet);
        Size.StaticInit(this, "Size", 1.0, forceSet);
        Count.StaticInit(this, "Count", 0, forceSet);
        Position.StaticInit(this, "Position", DezDouble3(0, 0, 0), forceSet);
    }
};
DEZ_OBJECT_IMPLEMENT(Widget)
Widget::Widget(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezManager* MakeManager()
{
    DezManager* manager = DezManager::Create();
    // Has to run before the first Widget is created. Each new manager gets its own registration,
    // and the class id is overwritten with the latest one.
    Widget::ClassId =
        manager->Internal_RegisterDezClass("BenchWidget", DezObject::ClassId, &Widget::Allocate);
    return manager;
}

} // namespace objectsbench
using namespace objectsbench;

// N members created in a container, three properties set on each, container destroyed with them.
static void BM_ContainerMembers(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CountingHooks hooks;
    DezManager* manager = MakeManager();
    size_t peak = 0;
    for (auto _ : state)
    {
        // Setting the peak back and remembering the live count leaves out what the manager already
        // holds, so the peak is the extra memory of this pass alone.
        gPeak = gLive;
        const size_t base = gLive;
        DezObject* container = DezObject::Create(manager, "container");
        for (int i = 0; i < n; ++i)
        {
            Widget* w = Widget::Create(container, "member");
            // Size and Position get values other than their defaults for all members, and Count
            // for all but the first, so the cost of overriding a default is included.
            w->Size.Set(2.0 + i);
            w->Count.Set(i);
            w->Position.Set(DezDouble3(i, 1, 2));
        }
        container->Destroy(true);
        peak = gPeak - base;
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_bytes_per_member"] = static_cast<double>(peak) / n;
    state.SetItemsProcessed(state.iterations() * n);
    manager->Destroy();
}
BENCHMARK(BM_ContainerMembers)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// No other manager is alive here, so each pass pays for the first manager's start-up and the last
// one's tear-down.
static void BM_ManagerCreateDestroy(benchmark::State& state)
{
    for (auto _ : state)
        DezManager::Create()->Destroy();
}
BENCHMARK(BM_ManagerCreateDestroy)->Unit(benchmark::kMicrosecond);

// A second manager beside a living first one: no process-wide set-up.
static void BM_SecondManagerCreateDestroy(benchmark::State& state)
{
    DezManager* first = DezManager::Create();
    for (auto _ : state)
        DezManager::Create()->Destroy();
    first->Destroy();
}
BENCHMARK(BM_SecondManagerCreateDestroy)->Unit(benchmark::kMicrosecond);

// Bytes held by one plain object that overrides nothing (one instance page, names, record).
static void BM_PlainObjectMemory(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CountingHooks hooks;
    DezManager* manager = DezManager::Create();
    size_t perObject = 0;
    DezArray<DezObject*> objects;
    // Room for all the pointers is reserved before the live count is taken, so the array's own
    // growth does not show up in the bytes per object.
    objects.Reserve(n);
    for (auto _ : state)
    {
        const size_t before = gLive;
        for (int i = 0; i < n; ++i)
            objects.Add(DezObject::Create(manager, "object"));
        perObject = (gLive - before) / static_cast<size_t>(n);
        // Destroying the objects and preparing the array for another pass is kept out of the time.
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
            objects[i]->Destroy();
        objects.Clear();
        objects.Reserve(n);
        state.ResumeTiming();
    }
    state.counters["bytes_per_object"] = static_cast<double>(perObject);
    manager->Destroy();
}
BENCHMARK(BM_PlainObjectMemory)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A manager torn down while it holds N registered objects.
static void BM_ManagerTeardown(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Only the manager's Destroy is timed. The objects are not destroyed one by one, so that
        // call meets all n of them.
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        for (int i = 0; i < n; ++i)
            DezObject::Create(manager, "object");
        state.ResumeTiming();
        manager->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// One iteration per size, because the untimed set-up has to create up to a million objects for
// each pass.
BENCHMARK(BM_ManagerTeardown)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

