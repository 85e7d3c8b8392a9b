// Class look-ups run once per object a DEZ reader meets: they must stay flat in the
// number of look-ups and cheap per call. Registering and freeing the 99 built-in
// classes is part of the first manager's start-up and the last one's tear-down.
#include "diviva/objects/dezbuiltinclasses.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezemitter.h"
#include "diviva/objects/dezlistener.h"

#include <benchmark/benchmark.h>

using namespace diviva;

namespace
{
// Both tables have eight entries because the loops pick one with i & 7. If the number of entries
// changes, the mask must change with it.
const char* const kNames[] = {"DezNode",      "DezMesh",         "DezSkin",        "DezCluster",
                              "DezAnimCurve", "DezSurfacePhong", "DezFileTexture", "DezVideo"};
const char* const kTypes[][2] = {{"Model", ""},           {"Geometry", "Mesh"},         {"Deformer", "Skin"},
                                 {"Deformer", "Cluster"}, {"AnimationCurve", ""},       {"Material", ""},
                                 {"Texture", ""},         {"NodeAttribute", "LimbNode"}};
} // namespace

static void BM_ClassInitRelease(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new index for each pass, because the set-up fills the one it is given. The release
        // pairs with the set-up, so each pass starts with no built-in classes registered.
        DezClassTypeNameIndex index;
        DezClassInitBuiltIns(index);
        DezClassReleaseBuiltIns();
    }
}
BENCHMARK(BM_ClassInitRelease);

static void BM_FindClassByName(benchmark::State& state)
{
    // This index is only needed for the set-up; the look-ups below go through the static registry.
    DezClassTypeNameIndex index;
    DezClassInitBuiltIns(index);
    const auto n = state.range(0);
    for (auto _ : state)
    {
        for (int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(DezClassRegistry::Find(kNames[i & 7]));
    }
    state.SetItemsProcessed(state.iterations() * n);
    // The library calls this function several times, for each size and while it settles the
    // iteration count, so the classes must be released again before it returns.
    DezClassReleaseBuiltIns();
}
BENCHMARK(BM_FindClassByName)->RangeMultiplier(10)->Range(100, 1000000);

static void BM_FindDezFileClass(benchmark::State& state)
{
    DezClassTypeNameIndex index;
    DezClassInitBuiltIns(index);
    const auto n = state.range(0);
    for (auto _ : state)
    {
        // Searches the index itself, by a pair of strings, rather than the registry by a single
        // class name.
        for (int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(index.Find(kTypes[i & 7][0], kTypes[i & 7][1]));
    }
    state.SetItemsProcessed(state.iterations() * n);
    DezClassReleaseBuiltIns();
}
BENCHMARK(BM_FindDezFileClass)->RangeMultiplier(10)->Range(100, 1000000);

namespace
{
class Ping : public DezEvent<Ping>
{
public:
    static const char* StaticEventName() { return "Ping"; }
};
class Sink : public DezListener
{
public:
    // Bind is handed just the emitter and this member function, so the parameter type is what ties
    // the handler to Ping.
    void On(const Ping&) { ++mCount; }
    int64_t mCount = 0;
};
} // namespace

// An emitter without handlers is what every object is in a conversion.
static void BM_EmitWithoutHandlers(benchmark::State& state)
{
    // Built once outside the loop, so only Emit and the temporary Ping are timed.
    DezEmitter emitter;
    for (auto _ : state)
        emitter.Emit(Ping());
}
BENCHMARK(BM_EmitWithoutHandlers);

static void BM_BindAndUnbindHandlers(benchmark::State& state)
{
    const auto n = state.range(0);
    for (auto _ : state)
    {
        // Both objects live and die inside the timed loop. The sink is declared last and so is
        // destroyed first, while the emitter it was bound to still exists.
        DezEmitter emitter;
        Sink sink;
        for (int64_t i = 0; i < n; ++i)
            sink.Bind(emitter, &Sink::On);
        emitter.Emit(Ping());
        benchmark::DoNotOptimize(sink.mCount);
    }
    // An item is one binding; the single Emit of each pass is spread over n of them.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BindAndUnbindHandlers)->RangeMultiplier(10)->Range(100, 1000000);
