// Baking a stack of three layers over many nodes and frames into its first layer:
// every animated property is sampled once per frame, then keyed.
#include <benchmark/benchmark.h>

#include <string>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/animation/bench/animbenchhelpers.h"

using namespace diviva;
using namespace diviva::animbench;

namespace
{

// range(0) nodes under the root, translation and rotation animated in each of three
// layers, baked over range(1) frames.
void BM_BakeLayers(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        // Baking writes its result into the first layer, so a baked scene cannot serve a second
        // run; each iteration builds a fresh one with the timer stopped.
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
        DezAnimLayer* layers[3];
        for (int l = 0; l < 3; ++l)
        {
            std::string name = "layer";
            name += std::to_string(l);
            layers[l] = DezAnimLayer::Create(scene, name.c_str());
            // The first layer counts in full and the two above it at half weight, so the bake has
            // partial contributions to blend.
            layers[l]->Weight.Set(l == 0 ? 100.0 : 50.0);
            stack->AddMember(layers[l]);
        }
        for (int i = 0; i < nodes; ++i)
        {
            std::string name = "n";
            name += std::to_string(i);
            DezNode* node = DezNode::Create(scene, name.c_str());
            scene->GetRootNode()->AddChild(node);
            for (DezAnimLayer* layer : layers)
                for (unsigned c = 0; c < 3; ++c)
                {
                    // The keys reach past the baked range: 1000 frames give 1000 / 50 + 2 = 22
                    // keys, the last at frame 21 * 50 = 1050, beyond frame 999.
                    Animate(layer, node->LclTranslation, c, frames / 50 + 2, i + c, 50);
                    Animate(layer, node->LclRotation, c, frames / 50 + 2, i * 2 + c, 50);
                }
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            stack->BakeLayers(scene->GetAnimationEvaluator(), Frame(0), Frame(frames - 1), Frame(1)));
        state.PauseTiming();
        // Teardown is untimed too, but the timer must run again before the loop repeats, since the
        // next pass begins by pausing it.
        manager->Destroy();
        state.ResumeTiming();
    }
    // An item is one node at one frame, covering six channels in three layers: 100 nodes over 1000
    // frames make 100000 items.
    state.SetItemsProcessed(state.iterations() * int64_t(nodes) * frames);
}
// The fixed single iteration keeps the library from repeating the costly scene setup.
BENCHMARK(BM_BakeLayers)->Args({100, 1000})->Args({1000, 1000})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
