// Scene-wide settings: a reader's time markers (remove all, add each, select one),
// reading them back, copying settings with their markers, and the light settings'
// shadow planes. Each should grow linearly with the number of markers or planes.
#include <benchmark/benchmark.h>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"

using namespace diviva;

namespace
{
// Both pointers are made through the one manager, and destroying it in the destructor is the only
// clean-up here, so a benchmark must not use settings once its Settings object has gone out of
// scope.
struct Settings
{
    Settings() : manager(DezManager::Create()), settings(DezGlobalSettings::Create(manager, "GlobalSettings"))
    {
    }
    ~Settings() { manager->Destroy(); }
    // Clears before adding, so repeated calls end with count markers instead of piling up. Needs
    // count of at least 1, because the last step selects index count - 1.
    void Fill(int count)
    {
        settings->RemoveAllTimeMarkers();
        DezGlobalSettings::TimeMarker marker;
        marker.mName = "Marker";
        for (int i = 0; i < count; ++i)
        {
            // Markers lie one second apart and the odd ones loop: i = 3 gives three seconds with
            // mLoop true. The cast comes before the multiplication so that the product is computed
            // in at least 64 bits.
            marker.mTime = DezTime(static_cast<long long>(i) * DezTime::sTicksPerSecond);
            marker.mLoop = (i & 1) != 0;
            settings->AddTimeMarker(marker);
        }
        settings->SetCurrentTimeMarker(count - 1);
    }
    // Must stay declared before settings: members are initialised in declaration order, and
    // settings is created from this pointer.
    DezManager* manager;
    DezGlobalSettings* settings;
};

void BM_AddTimeMarkers(benchmark::State& state)
{
    Settings s;
    const int count = static_cast<int>(state.range(0));
    // Removing the previous pass's markers happens inside Fill, so that cost is timed along with
    // the adding.
    for (auto _ : state)
        s.Fill(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddTimeMarkers)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ReadTimeMarkers(benchmark::State& state)
{
    Settings s;
    const int count = static_cast<int>(state.range(0));
    s.Fill(count);
    for (auto _ : state)
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(s.settings->GetTimeMarker(i));
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadTimeMarkers)->Arg(100)->Arg(1000)->Arg(10000);

void BM_CopySettingsWithMarkers(benchmark::State& state)
{
    Settings s;
    const int count = static_cast<int>(state.range(0));
    s.Fill(count);
    // One target serves every pass, so from the second pass on the copy lands on settings that
    // have already received one.
    DezGlobalSettings* copy = DezGlobalSettings::Create(s.manager, "copy");
    for (auto _ : state)
        copy->Copy(*s.settings);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CopySettingsWithMarkers)->Arg(100)->Arg(1000)->Arg(10000);

void BM_AddShadowPlanes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezGlobalLightSettings light;
    for (auto _ : state)
    {
        // Emptying the list first keeps every pass at exactly count planes; without it the list
        // would grow with the number of iterations.
        light.RemoveAllShadowPlanes();
        for (int i = 0; i < count; ++i)
            light.AddShadowPlane(DezGlobalLightSettings::ShadowPlane());
        benchmark::DoNotOptimize(light.GetShadowPlane(count - 1));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddShadowPlanes)->Arg(1000)->Arg(100000);
} // namespace
