// Settings tree: option reads by "|" path (readers and writers read options per
// run and per object), and building a whole tree.
#include <benchmark/benchmark.h>

#include <string>

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{
struct Tree
{
    // `extra` options more in a group beside the common ones, to show the look-up
    // does not depend on the size of the tree.
    explicit Tree(int extra)
    {
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "IOSRoot");
        DezProperty group = settings->AddPropertyGroup(settings->GetProperty(kImportAdvOpt), "Extra");
        for (int i = 0; i < extra; ++i)
        {
            const int value = i;
            settings->AddProperty(group, ("Option" + std::to_string(i)).c_str(), DezIntDT, "", &value);
        }
    }
    ~Tree() { manager->Destroy(); }
    DezManager* manager;
    DezIOSettings* settings;
};

void BM_GetIntPropByPath(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.settings->GetIntProp(kImportCacheSize, 0));
}
BENCHMARK(BM_GetIntPropByPath)->Arg(0)->Arg(1000)->Arg(100000);

void BM_GetBoolPropDeepPath(benchmark::State& state)
{
    Tree tree(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.settings->GetBoolProp(
            "IOSRoot|Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|AutoTangentsOnly",
            false));
}
BENCHMARK(BM_GetBoolPropDeepPath);

void BM_GetMissingPath(benchmark::State& state)
{
    Tree tree(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tree.settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Nothing", false));
}
BENCHMARK(BM_GetMissingPath);

// Building a settings tree: the class page is built by the first instance, later
// ones inherit it.
void BM_CreateSettings(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* keep = DezIOSettings::Create(manager, "Keep");
    for (auto _ : state)
    {
        DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
        settings->Destroy();
    }
    keep->Destroy();
    manager->Destroy();
}
BENCHMARK(BM_CreateSettings);

void BM_CreateFirstSettings(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    for (auto _ : state)
    {
        DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
        settings->Destroy();
    }
    manager->Destroy();
}
BENCHMARK(BM_CreateFirstSettings);
} // namespace
