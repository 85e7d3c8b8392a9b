// The COLLADA name codec on scenes of 10^3 to 10^5 nodes, each with a null attribute
// named like its node (as the converter makes them): EncodeScene, the first step of
// the writer's preparation. The scene is built outside the timed part. Counter:
// objects per second.
//
// Figures (RelWithDebInfo, loaded shared machine, best of three runs, ms per
// EncodeScene; before: members looked up one index at a time and walked twice, a set
// of the attributes named like their node, every name set again):
//   nodes     before   after
//   10^3        1.11    0.56
//   10^4       28.6    11.2
//   10^5      333     206
// In the text -> .dae road of 10^4 nodes EncodeScene went from 87.4 M to 51.1 M
// instructions (callgrind).
#include "diviva/fileio/collada/dezrenamingstrategycollada.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace diviva;

namespace
{

void BM_ColladaEncodeScene(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezNode* root = scene->GetRootNode();
        for (int i = 0; i < count; ++i)
        {
            const std::string name = "Empty" + std::to_string(i);
            DezNode* node = DezNode::Create(scene, name.c_str());
            node->SetNodeAttribute(DezNull::Create(scene, name.c_str()));
            root->AddChild(node);
        }
        state.ResumeTiming();
        DezRenamingStrategyCollada codec;
        benchmark::DoNotOptimize(codec.EncodeScene(scene));
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(2 * count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColladaEncodeScene)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
