// Baking rotation pivots into animation: nodes with a rotation pivot and a rotation
// keyed over the whole span, converted sample by sample through the matrix converter;
// and the bake of many nodes without pivots or animation, as writers meet them.
#include <benchmark/benchmark.h>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

void BM_PivotBake(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
        DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
        stack->AddMember(layer);
        scene->SetCurrentAnimationStack(stack);
        for (int n = 0; n < nodes; ++n)
        {
            DezNode* node = DezNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(0, 5, 0));
            node->SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
            DezAnimCurveNode* rotation = node->LclRotation.GetCurveNode(layer, true);
            DezAnimCurve* curve = rotation->CreateCurve(rotation->GetName(), 0u);
            curve->KeyModifyBegin();
            for (const double seconds : {0.0, frames / 30.0})
            {
                DezTime time;
                time.SetSecondDouble(seconds);
                curve->KeySet(curve->KeyAdd(time), time, static_cast<float>(seconds * 90.0));
            }
            curve->KeyModifyEnd();
        }
        state.ResumeTiming();
        scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["node_frames"] = static_cast<double>(nodes) * frames;
    state.SetItemsProcessed(state.iterations() * nodes * static_cast<int64_t>(frames));
}
BENCHMARK(BM_PivotBake)
    ->Args({10, 1000})
    ->Args({100, 1000})
    ->Args({100, 10000})
    ->Args({1000, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Nodes with a translation and a rotation but no pivot values, no geometry and no
// stack, under the root: the bake has nothing to convert and only keeps the
// properties up to date.
void BM_PivotBakePlainNodes(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        for (int n = 0; n < nodes; ++n)
        {
            DezNode* node = DezNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->LclTranslation.Set(DezDouble3(n, 0, 0));
            node->LclRotation.Set(DezDouble3(0, 0, 10));
        }
        state.ResumeTiming();
        scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nodes);
}
BENCHMARK(BM_PivotBakePlainNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
