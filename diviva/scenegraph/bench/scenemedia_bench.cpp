// Videos and selection sets: renaming videos wired to file textures, and splitting
// a selection set's members, must stay linear in the number of objects (10^3 to
// 10^5).
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezvideo.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

// Every video of n renamed once; each hands the name to its texture.
static void BM_VideoRenameWithTexture(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    std::vector<DezVideo*> videos;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
    {
        DezVideo* video = DezVideo::Create(manager, "v");
        DezFileTexture::Create(manager, "t")->ConnectSrcObject(video);
        videos.push_back(video);
        names.push_back("/maps/image" + std::to_string(i) + ".png");
    }
    int round = 0;
    for (auto _ : state)
    {
        ++round;
        for (int i = 0; i < n; ++i)
        {
            std::string& name = names[size_t(i)];
            name.back() = (round & 1) ? 'g' : 'G';
            videos[size_t(i)]->SetFileName(name.c_str());
        }
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VideoRenameWithTexture)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// A set of n members, half of them selection nodes.
static void BM_SelectionSetSplit(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezSelectionSet* set = DezSelectionSet::Create(manager, "set");
    for (int i = 0; i < n; ++i)
    {
        if (i & 1)
            set->AddMember(DezSelectionNode::Create(manager, "node"));
        else
            set->AddMember(DezObject::Create(manager, "object"));
    }
    for (auto _ : state)
    {
        DezArray<DezSelectionNode*> nodes;
        DezArray<DezObject*> objects;
        set->GetSelectionNodesAndDirectObjects(nodes, objects);
        benchmark::DoNotOptimize(nodes.GetCount() + objects.GetCount());
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SelectionSetSplit)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
