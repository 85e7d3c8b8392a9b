// Property system hot paths: value reads and writes along a class chain, name
// look-ups, page creation and destruction, and connection lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diviva/objects/dezconnectionpoint.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyhandle.h"

using namespace diviva;

namespace
{
// A class page of `count` properties, the translation-like one at id 1.
struct ClassPage
{
    // The count must be at least 1, because props[0] is read after the loop. Every third property
    // starting at index 0 holds three doubles and the rest hold one, so 70 properties give 24 of
    // the former and 46 of the latter.
    explicit ClassPage(int count)
    {
        root = DezPropertyHandle::Create("Class", eDezUndefined);
        for (int i = 0; i < count; ++i)
        {
            std::string name = i == 0 ? "Lcl Translation" : "Property" + std::to_string(i);
            DezPropertyHandle p = root.Add(name.c_str(), i % 3 == 0 ? eDezDouble3 : eDezDouble);
            names.push_back(name);
            props.push_back(p.GetId());
        }
        // Stored on the class page itself, so an object page created from root reads (1, 2, 3)
        // until it gets a value of its own.
        DezDouble3 t(1, 2, 3);
        DezPropertyHandle(root.GetPage(), props[0]).Set(&t, eDezDouble3, false);
    }
    // The page is released here, so the benchmarks destroy the object pages they created from root
    // before their ClassPage goes out of scope.
    ~ClassPage() { root.Destroy(); }
    DezPropertyHandle root;
    // Parallel to props: names[i] is the name of the property whose id is props[i].
    std::vector<std::string> names;
    std::vector<int> props;
};

// The object page never gets its own translation, so each read has to be answered from the class
// page.
void BM_GetDouble3Inherited(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    // An id obtained from the class page also addresses the property on a page created from it, so
    // pairing it with the object's page needs no name look-up.
    DezProperty p(DezPropertyHandle(object.GetPage(), c.props[0]));
    DezDouble3 v;
    for (auto _ : state)
    {
        p.Get(&v, eDezDouble3);
        benchmark::DoNotOptimize(v);
    }
    object.Destroy();
}
BENCHMARK(BM_GetDouble3Inherited);

void BM_GetDouble3Local(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    DezProperty p(DezPropertyHandle(object.GetPage(), c.props[0]));
    // A few overrides on the object page, as an animated node has.
    for (int i = 0; i < 6; ++i)
    {
        // The targets are indices 1 to 6. Indices 3 and 6 are three-double properties, so those
        // two writes hand over a single double and need a conversion.
        double d = i;
        DezPropertyHandle(object.GetPage(), c.props[1 + i]).Set(&d, eDezDouble, false);
    }
    // Written before the loop so that the timed reads find the value on the object page. It
    // differs from the inherited (1, 2, 3).
    DezDouble3 v(4, 5, 6);
    p.Set(&v, eDezDouble3, false);
    for (auto _ : state)
    {
        p.Get(&v, eDezDouble3);
        benchmark::DoNotOptimize(v);
    }
    object.Destroy();
}
BENCHMARK(BM_GetDouble3Local);

void BM_GetDouble3AsString(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    DezProperty p(DezPropertyHandle(object.GetPage(), c.props[0]));
    // Kept outside the loop so that constructing and destroying the string is not timed, only the
    // conversion into it.
    DezString s;
    for (auto _ : state)
    {
        p.Get(&s, eDezString);
        benchmark::DoNotOptimize(s.Buffer());
    }
    object.Destroy();
}
BENCHMARK(BM_GetDouble3AsString);

// Asks for four doubles from a property that stores three, so each read takes the type conversion
// path instead of a plain copy.
void BM_GetDouble3AsDouble4(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    DezProperty p(DezPropertyHandle(object.GetPage(), c.props[0]));
    DezDouble4 v;
    for (auto _ : state)
    {
        p.Get(&v, eDezDouble4);
        benchmark::DoNotOptimize(v);
    }
    object.Destroy();
}
BENCHMARK(BM_GetDouble3AsDouble4);

void BM_SetDouble3Local(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    DezProperty p(DezPropertyHandle(object.GetPage(), c.props[0]));
    DezDouble3 v(4, 5, 6);
    // Makes the value local before timing starts, so the loop measures overwriting an existing
    // local value and not the first copy from the class page.
    p.Set(&v, eDezDouble3, false);
    double x = 0;
    for (auto _ : state)
    {
        // Only the first component changes: (0, 5, 6), (1, 5, 6) and so on. Successive writes
        // therefore differ, and none equals the class value (1, 2, 3), so the value stays local
        // for both arguments.
        v[0] = x;
        x += 1;
        p.Set(&v, eDezDouble3, state.range(0) != 0);
    }
    object.Destroy();
}
BENCHMARK(BM_SetDouble3Local)->Arg(0)->Arg(1);

void BM_SetDouble3FromDouble(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    DezProperty p(DezPropertyHandle(object.GetPage(), c.props[0]));
    // Incremented before use, so the first value written is 11. Nothing is set ahead of the loop,
    // so the first iteration also includes the change from inherited to local.
    double x = 10;
    for (auto _ : state)
    {
        x += 1;
        p.Set(&x, eDezDouble, true);
    }
    object.Destroy();
}
BENCHMARK(BM_SetDouble3FromDouble);

// Inherited -> local -> inherited again: the copy-on-write round trip.
void BM_SetDouble3CopyOnWriteRoundTrip(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    DezProperty p(DezPropertyHandle(object.GetPage(), c.props[0]));
    // def must equal the value the ClassPage constructor stores. If the two drift apart, the
    // second write leaves a local value behind and the loop no longer returns to the inherited
    // state.
    DezDouble3 other(9, 9, 9), def(1, 2, 3);
    for (auto _ : state)
    {
        p.Set(&other, eDezDouble3, true);
        p.Set(&def, eDezDouble3, true);
    }
    object.Destroy();
}
BENCHMARK(BM_SetDouble3CopyOnWriteRoundTrip);

// The first writes of many objects: each one's copy-on-write of five class values
// (a new local entry with a copy of the value each), as a reader gives every node.
void BM_FirstSetsOnManyObjects(benchmark::State& state)
{
    ClassPage c(70);
    const int n = static_cast<int>(state.range(0));
    std::vector<DezPropertyHandle> objects(static_cast<size_t>(n));
    const DezDouble3 t(4, 5, 6);
    const double d = 7;
    for (auto _ : state)
    {
        // Fresh pages are needed on each iteration, because a page that has been written to
        // already holds its local entries. Creating and destroying them is kept out of the timing.
        state.PauseTiming();
        for (DezPropertyHandle& object : objects)
            object = DezPropertyHandle::Create(c.root);
        state.ResumeTiming();
        for (const DezPropertyHandle& object : objects)
            for (int i = 0; i < 5; ++i)
            {
                DezProperty p(DezPropertyHandle(object.GetPage(), c.props[static_cast<size_t>(i)]));
                // Repeats the constructor's type rule, so indices 0 and 3 receive t and indices 1,
                // 2 and 4 receive d, with no conversion. The cast gives both branches of the
                // conditional a common pointer type.
                p.Set(i % 3 == 0 ? static_cast<const void*>(&t) : &d, i % 3 == 0 ? eDezDouble3 : eDezDouble, true);
            }
        state.PauseTiming();
        for (DezPropertyHandle& object : objects)
            object.Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n * 5);
}
BENCHMARK(BM_FirstSetsOnManyObjects)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FindByName(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    const bool caseSensitive = state.range(0) != 0;
    size_t i = 0;
    for (auto _ : state)
    {
        // Cycles through all the names, so the result averages over their positions and does not
        // favour one. The search starts at the object page although the names were added to the
        // class page.
        DezPropertyHandle h = object.Find(c.names[i % c.names.size()].c_str(), caseSensitive);
        benchmark::DoNotOptimize(h);
        ++i;
    }
    object.Destroy();
}
BENCHMARK(BM_FindByName)->Arg(1)->Arg(0);

void BM_FindHierarchical(benchmark::State& state)
{
    ClassPage c(70);
    // The child is added to the class page before the object is created, so the path
    // "Property5|Child" is resolved through inheritance.
    DezPropertyHandle parent(c.root.GetPage(), c.props[5]);
    parent.Add("Child", eDezDouble);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    const std::string path = c.names[5] + "|Child";
    for (auto _ : state)
    {
        DezPropertyHandle h = object.Find(path.c_str(), "|", true);
        benchmark::DoNotOptimize(h);
    }
    object.Destroy();
}
BENCHMARK(BM_FindHierarchical);

void BM_FindMissingName(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    for (auto _ : state)
    {
        // The class names are "Lcl Translation" and "Property1" to "Property69", so this measures
        // a search that ends without a match.
        DezPropertyHandle h = object.Find("NoSuchProperty", true);
        benchmark::DoNotOptimize(h);
    }
    object.Destroy();
}
BENCHMARK(BM_FindMissingName);

void BM_CreateDestroyPages(benchmark::State& state)
{
    ClassPage c(70);
    const int n = static_cast<int>(state.range(0));
    // Allocated once and overwritten on each iteration, so the timing covers pages and not vector
    // growth.
    std::vector<DezPropertyHandle> pages(static_cast<size_t>(n));
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            pages[static_cast<size_t>(i)] = DezPropertyHandle::Create(c.root);
        // Destroyed in creation order: each one leaves the class page's list from the front.
        for (int i = 0; i < n; ++i)
            pages[static_cast<size_t>(i)].Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CreateDestroyPages)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->MinTime(2.0) // steady state: the first pass also faults the fresh heap in
    ->Unit(benchmark::kMillisecond);

void BM_ClassDeclarations(benchmark::State& state)
{
    // The declaration run of one object of a 70-property class.
    ClassPage c(70);
    for (auto _ : state)
    {
        DezPropertyHandle object = DezPropertyHandle::Create(c.root);
        DezProperty root(object);
        object.BeginCreateOrFindProperty();
        for (const std::string& name : c.names)
        {
            // Reset for each name so that it reports on that call alone. The names already exist
            // on the class page the object was created from.
            bool found = false;
            DezProperty p = DezProperty::Create(root, DezDataType(), name.c_str(), "", true, &found);
            p.ModifyFlag(DezPropertyFlags::eStatic, true);
            benchmark::DoNotOptimize(found);
        }
        object.EndCreateOrFindProperty();
        object.Destroy();
    }
}
BENCHMARK(BM_ClassDeclarations);

void BM_ConnectDisconnectAll(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<DezConnectionPoint> children(static_cast<size_t>(n));
    for (auto _ : state)
    {
        // A new parent for each iteration, while the children persist. The disconnect below must
        // leave them ready to be connected again.
        DezConnectionPoint parent;
        for (auto& child : children)
            parent.ConnectSrc(&child);
        parent.DisconnectAllSrc();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ConnectDisconnectAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every property of an object page and its flags, as a writer or an extractor walks
// each object of a scene: an object page with a few records of its own over a class
// page of 70 properties.
void BM_WalkPropertiesAndFlags(benchmark::State& state)
{
    ClassPage c(70);
    DezPropertyHandle object = DezPropertyHandle::Create(c.root);
    // Changes flags at indices 0, 11, 22, 33, 44 and 55, spreading the object's own records across
    // the inherited ones.
    for (int i = 0; i < 6; ++i)
        DezPropertyHandle(object.GetPage(), c.props[size_t(i * 11)]).ModifyFlags(0x4, true);
    const DezPropertyHandle root(object.GetPage(), 0);
    int visited = 0;
    for (auto _ : state)
    {
        uint32_t flags = 0;
        // Each call takes the previous handle and returns the one after it; an invalid handle ends
        // the walk.
        for (DezPropertyHandle h = root.GetNextDescendent(root); h.Valid(); h = root.GetNextDescendent(h))
        {
            flags ^= h.GetFlags();
            ++visited;
        }
        benchmark::DoNotOptimize(flags);
    }
    // visited already accumulates over all iterations, so it is not multiplied by the iteration
    // count.
    state.SetItemsProcessed(visited);
    object.Destroy();
}
BENCHMARK(BM_WalkPropertiesAndFlags);

void BM_DisconnectFromTheFront(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<DezConnectionPoint> children(static_cast<size_t>(n));
    for (auto _ : state)
    {
        DezConnectionPoint parent;
        for (auto& child : children)
            parent.ConnectSrc(&child);
        // Removes children in connection order, so each one is the oldest still connected. If a
        // removal had to shift the remaining entries, the time per item would grow between the two
        // sizes.
        for (auto& child : children)
            parent.DisconnectSrc(&child);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DisconnectFromTheFront)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace
