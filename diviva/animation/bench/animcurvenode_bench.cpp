// Curve-node evaluation over many frames must stay a flat per-frame cost (no
// allocation, no name look-up); channel and curve look-ups must not grow with the
// frame count, and collecting the curves of a stack must scale with the node count.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace diviva;

namespace
{

constexpr long long kFrame = 4704000; // 1/30 s

struct Setup
{
    explicit Setup(long long keys)
        : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")),
          node(DezNode::Create(scene, "node"))
    {
        curveNode = DezAnimCurveNode::CreateTypedCurveNode(node->LclTranslation, scene);
        for (unsigned c = 0; c < 3; ++c)
        {
            DezAnimCurve* curve = curveNode->CreateCurve("T", c);
            curve->KeyModifyBegin();
            for (long long i = 0; i < keys; ++i)
            {
                const DezTime t(i * kFrame);
                const int index = curve->KeyAdd(t);
                curve->KeySet(index, t, static_cast<float>((i * 7919 + c) % 101));
            }
            curve->KeyModifyEnd();
        }
    }
    ~Setup() { manager->Destroy(); }

    DezManager* manager;
    DezScene* scene;
    DezNode* node;
    DezAnimCurveNode* curveNode;
};

// One sample of three channels per frame over the whole range.
void BM_EvaluateFrames(benchmark::State& state)
{
    const long long frames = state.range(0);
    Setup setup(frames);
    double values[3];
    for (auto _ : state)
    {
        double sum = 0;
        for (long long i = 0; i < frames; ++i)
        {
            setup.curveNode->Evaluate(values, DezTime(i * kFrame + kFrame / 3));
            sum += values[0] + values[1] + values[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_EvaluateFrames)->Arg(100)->Arg(1000)->Arg(10000);

// The same through the legacy mirror (quaternion interpolation).
void BM_EvaluateFramesQuaternion(benchmark::State& state)
{
    const long long frames = state.range(0);
    Setup setup(frames);
    setup.curveNode->SetQuaternionInterpolation(1);
    double values[3];
    for (auto _ : state)
    {
        double sum = 0;
        for (long long i = 0; i < frames; ++i)
        {
            setup.curveNode->Evaluate(values, DezTime(i * kFrame + kFrame / 3));
            sum += values[0] + values[1] + values[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_EvaluateFramesQuaternion)->Arg(100)->Arg(10000);

// Many nodes evaluated frame after frame, as a scene's transforms are sampled: per
// node a translation node of three animated channels and a scaling node of one
// animated channel and two plain ones. Large counts measure the memory each
// evaluation reads.
void BM_EvaluateManyNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    constexpr int kFrames = 100;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    std::vector<DezAnimCurveNode*> curveNodes;
    const auto animate = [](DezAnimCurveNode* curveNode, unsigned channel, int keys, float phase)
    {
        DezAnimCurve* curve = curveNode->CreateCurve(curveNode->GetName(), channel);
        curve->KeyModifyBegin();
        for (int k = 0; k < keys; ++k)
        {
            const DezTime t(k * 10 * kFrame);
            curve->KeySet(curve->KeyAdd(t), t, phase + static_cast<float>(k * (k % 2 ? -3 : 5)));
        }
        curve->KeyModifyEnd();
    };
    for (int i = 0; i < count; ++i)
    {
        DezNode* node = DezNode::Create(scene, "node");
        DezAnimCurveNode* translation = DezAnimCurveNode::CreateTypedCurveNode(node->LclTranslation, scene);
        DezAnimCurveNode* scaling = DezAnimCurveNode::CreateTypedCurveNode(node->LclScaling, scene);
        for (unsigned c = 0; c < 3; ++c)
            animate(translation, c, 12, static_cast<float>(i + c));
        animate(scaling, 0, 4, 1.0f);
        curveNodes.push_back(translation);
        curveNodes.push_back(scaling);
    }
    double values[3];
    for (auto _ : state)
    {
        double sum = 0;
        for (int f = 0; f < kFrames; ++f)
        {
            const DezTime t(f * kFrame);
            for (size_t n = 0; n < curveNodes.size(); n += 2)
            {
                curveNodes[n]->PrefetchEvaluation();
                curveNodes[n + 1]->PrefetchEvaluation();
                curveNodes[n]->EvaluateWithin(values, 3, t);
                sum += values[0] + values[1] + values[2];
                curveNodes[n + 1]->EvaluateWithin(values, 3, t);
                sum += values[0] + values[1] + values[2];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count * kFrames);
    manager->Destroy();
}
BENCHMARK(BM_EvaluateManyNodes)->Arg(100)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The curves of 300 translation nodes (three channels of 400 linear keys, the bones
// of the 400-frame animation roads) sampled ahead block by block over every frame,
// then read at each frame as the node-matrix samplers read them. Keys on the sampled
// frames (1), as a scene read from text or DEZ holds them: the value of the key at
// each time is taken as it is; keys a few ticks off the frames (0), as times read in
// seconds from a COLLADA file: the pieces between keys are evaluated. CPU time, best of
// 3 on a shared machine, since the keys are walked forwards (a key read at its own time,
// a piece built once) and a node's channels sampled together read at one place of their
// runs: keys on the frames 32 -> 18 ns a value, keys off the frames 33 -> 27 ns.
void BM_SampleAheadThenRead(benchmark::State& state)
{
    constexpr int kNodes = 300;
    constexpr int kKeys = 400;
    const bool onFrames = state.range(0) != 0;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    // Gone before the curve nodes it samples.
    auto ahead = std::make_unique<DezAnimSampleAhead>();
    std::vector<DezAnimCurveNode*> curveNodes;
    for (int n = 0; n < kNodes; ++n)
    {
        DezNode* node = DezNode::Create(scene, "node");
        DezAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
        ahead->AddProperty(node->LclTranslation, stack);
        for (unsigned c = 0; c < 3; ++c)
        {
            DezAnimCurve* curve = curveNode->CreateCurve(curveNode->GetName(), c);
            curve->KeyModifyBegin();
            for (int k = 0; k < kKeys; ++k)
            {
                const DezTime t(k * kFrame + (onFrames ? 0 : (k * 7 + n + static_cast<int>(c)) % 41 - 20));
                curve->KeySet(curve->KeyAdd(t), t, static_cast<float>((k * 7919 + n + c) % 101),
                              DezAnimCurveDef::eInterpolationLinear);
            }
            curve->KeyModifyEnd();
        }
        curveNodes.push_back(curveNode);
    }
    const DezTime period(kFrame);
    double values[3];
    for (auto _ : state)
    {
        double sum = 0;
        for (int f = 0; f < kKeys; ++f)
        {
            const DezTime t(f * kFrame);
            if (f % DezAnimSampleAhead::kBlockTimes == 0)
                ahead->Sample(t, period, std::min(DezAnimSampleAhead::kBlockTimes, kKeys - f));
            for (DezAnimCurveNode* curveNode : curveNodes)
            {
                curveNode->EvaluateWithin(values, 3, t);
                sum += values[0] + values[1] + values[2];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_value"] =
        benchmark::Counter(3.0 * kNodes * kKeys * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ahead.reset();
    manager->Destroy();
}
BENCHMARK(BM_SampleAheadThenRead)->Arg(0)->Arg(1)->ArgName("keys_on_frames")->Unit(benchmark::kMillisecond);

void BM_GetChannelByIndex(benchmark::State& state)
{
    Setup setup(2);
    for (auto _ : state)
        for (unsigned c = 0; c < 3; ++c)
            benchmark::DoNotOptimize(setup.curveNode->GetChannel(c));
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_GetChannelByIndex);

void BM_GetChannelByName(benchmark::State& state)
{
    Setup setup(2);
    const char* names[3] = {"X", "Y", "Z"};
    for (auto _ : state)
        for (const char* name : names)
            benchmark::DoNotOptimize(setup.curveNode->GetChannel(name));
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_GetChannelByName);

void BM_GetCurve(benchmark::State& state)
{
    Setup setup(2);
    for (auto _ : state)
        for (unsigned c = 0; c < 3; ++c)
            benchmark::DoNotOptimize(setup.curveNode->GetCurve(c));
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_GetCurve);

void BM_GetCurveByNodeName(benchmark::State& state)
{
    Setup setup(2);
    for (auto _ : state)
        for (unsigned c = 0; c < 3; ++c)
            benchmark::DoNotOptimize(setup.curveNode->GetCurve(c, 0u, "Lcl Translation"));
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_GetCurveByNodeName);

// Curves of a stack with n translation nodes of three curves each.
void BM_GetAllAnimCurves(benchmark::State& state)
{
    const long long n = state.range(0);
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    for (long long i = 0; i < n; ++i)
    {
        DezNode* node = DezNode::Create(scene, "node");
        DezAnimCurveNode* curveNode = DezAnimCurveNode::CreateTypedCurveNode(node->LclTranslation, scene);
        layer->AddMember(curveNode);
        for (unsigned c = 0; c < 3; ++c)
            curveNode->CreateCurve("T", c);
    }
    DezArray<DezAnimCurve*> curves;
    for (auto _ : state)
    {
        GetAllAnimCurves(stack, curves);
        benchmark::DoNotOptimize(curves.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
    manager->Destroy();
}
BENCHMARK(BM_GetAllAnimCurves)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace
