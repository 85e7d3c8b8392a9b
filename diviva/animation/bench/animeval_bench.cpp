// The classic evaluator over many frames: node transforms of an animated tree and
// animated property values. Time per node-frame must stay flat as nodes and frames grow.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevalclassic.h"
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

// A scene of `count` nodes (four children per node) whose translation, rotation and
// scaling are animated in one layer, plus the same again in a second, half-weighted layer.
struct AnimatedScene
{
    explicit AnimatedScene(int count, int layers = 2)
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        DezAnimStack* stack = DezAnimStack::Create(mScene, "stack");
        mScene->SetCurrentAnimationStack(stack);
        std::vector<DezAnimLayer*> animLayers;
        for (int l = 0; l < layers; ++l)
        {
            DezAnimLayer* layer = DezAnimLayer::Create(mScene, std::string("layer").append(std::to_string(l)).c_str());
            layer->Weight.Set(l == 0 ? 100.0 : 50.0);
            stack->AddMember(layer);
            animLayers.push_back(layer);
        }
        for (int i = 0; i < count; ++i)
        {
            DezNode* node = DezNode::Create(mScene, std::string("n").append(std::to_string(i)).c_str());
            if (i == 0)
                mScene->GetRootNode()->AddChild(node);
            else
                mNodes[static_cast<size_t>((i - 1) / 4)]->AddChild(node);
            mNodes.push_back(node);
            for (DezAnimLayer* layer : animLayers)
            {
                for (unsigned c = 0; c < 3; ++c)
                {
                    Animate(layer, node->LclTranslation, c, 12, i + c);
                    Animate(layer, node->LclRotation, c, 12, i * 2 + c);
                }
                Animate(layer, node->LclScaling, 0, 4, 1);
                Animate(layer, node->Visibility, 0, 6, 0.5);
            }
        }
    }
    ~AnimatedScene() { mManager->Destroy(); }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    std::vector<DezNode*> mNodes;
};

// Global transforms of every node, frame after frame (as the converter samples them).
void BM_NodeGlobalTransforms(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    AnimatedScene scene(count);
    DezAnimEvaluator* evaluator = scene.mScene->GetAnimationEvaluator();
    for (auto _ : state)
    {
        for (int f = 0; f < frames; ++f)
        {
            const DezTime t = Frame(f);
            for (DezNode* node : scene.mNodes)
                benchmark::DoNotOptimize(evaluator->GetNodeGlobalTransform(node, t).GetT());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count) * frames);
}
BENCHMARK(BM_NodeGlobalTransforms)
    ->Args({100, 100})
    ->Args({1000, 100})
    ->Args({10000, 100})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);

// The first evaluation of every node of a scene of empty nodes (four children per
// node), as the converter's extraction reads the global transforms at time zero: the
// cost of making each node's state, which is most of the work for such nodes. A new
// scene per iteration, made and destroyed outside the timing.
void BM_FirstEvaluationOfEmptyNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        std::vector<DezNode*> nodes;
        nodes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            DezNode* node = DezNode::Create(scene, "n");
            (i == 0 ? scene->GetRootNode() : nodes[static_cast<size_t>((i - 1) / 4)])->AddChild(node);
            nodes.push_back(node);
        }
        DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
        state.ResumeTiming();
        for (DezNode* node : nodes)
            benchmark::DoNotOptimize(evaluator->GetNodeGlobalTransform(node, DezTime(0)).GetT());
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FirstEvaluationOfEmptyNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Animated property values of every node, frame after frame.
void BM_PropertyValues(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    AnimatedScene scene(count);
    DezAnimEvaluator* evaluator = scene.mScene->GetAnimationEvaluator();
    for (auto _ : state)
    {
        for (int f = 0; f < frames; ++f)
        {
            const DezTime t = Frame(f);
            for (DezNode* node : scene.mNodes)
            {
                benchmark::DoNotOptimize(evaluator->GetPropertyValue(node->Visibility, t));
                benchmark::DoNotOptimize(evaluator->GetPropertyValue(node->LclTranslation, t));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count) * frames * 2);
}
BENCHMARK(BM_PropertyValues)->Args({1000, 100})->Args({10000, 100})->Unit(benchmark::kMillisecond);

// A deep chain: every frame walks and evaluates each level once.
void BM_DeepChain(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezNode* leaf = DezNode::Create(manager, "leaf");
    DezNode* top = leaf;
    for (int i = 1; i < depth; ++i)
    {
        DezNode* parent = DezNode::Create(manager, "n");
        parent->LclTranslation.Set(DezDouble3(1, 0, 0));
        parent->AddChild(top);
        top = parent;
    }
    DezAnimEvaluator* evaluator = manager->GetDefaultAnimationEvaluator();
    int frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluator->GetNodeGlobalTransform(leaf, Frame(frame++)).GetT());
    state.SetItemsProcessed(state.iterations() * int64_t(depth));
    manager->Destroy();
}
BENCHMARK(BM_DeepChain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
