// Curve-node trees must evaluate in time linear in frames and keys, and build,
// search and copy in time linear in their nodes.
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

constexpr long long kFrame = 4704000; // 1/30 s

void FillKeys(KFCurveNode* channel, long long keys, int seed)
{
    channel->CreateFCurve();
    for (int i = 0; i < channel->GetCount(); ++i)
    {
        KFCurve* curve = channel->Get(i)->FCurveGet();
        for (long long k = 0; k < keys; ++k)
            curve->KeyAppendFast(DezTime(k * kFrame), static_cast<float>(((k + i + seed) * 7919) % 181));
    }
}

// An object node with translation, rotation and scaling channels of `keys` keys,
// one additive layer on the translation, and the rotation in a quaternion mode.
KFCurveNode* MakeModel(long long keys, unsigned short quaternionMode)
{
    KFCurveNode* model = KFCurveNodeCreate("Model", nullptr, 0, 0);
    const char* types[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    for (int c = 0; c < 3; ++c)
    {
        KFCurveNode* channel = FCurveNodeCreateFromDataType(KDataTypeGet(types[c]), types[c]);
        FillKeys(channel, keys, c);
        model->Add(channel);
    }
    FillKeys(model->Get(0)->LayerCreate(1, true), keys, 5);
    model->Get(1)->SetUseQuaternion(quaternionMode);
    return model;
}

// Every frame of the keyed range, as the scene sampler asks for it.
void EvaluateFrames(benchmark::State& state, unsigned short mode, bool candidate)
{
    KFCurve::AllocateGlobals();
    const long long frames = state.range(0);
    KFCurveNode* model = MakeModel(frames / 4 + 2, mode);
    double values[9];
    for (auto _ : state)
    {
        double sum = 0;
        for (long long f = 0; f < frames; ++f)
        {
            model->GeneralEvaluate(values, DezTime(f * kFrame / 4 + kFrame / 7), nullptr, candidate);
            sum += values[0] + values[4] + values[8];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(frames);
    state.SetItemsProcessed(state.iterations() * frames);
    model->Destroy();
    KFCurve::FreeGlobals();
}

void BM_EvaluateEuler(benchmark::State& state)
{
    EvaluateFrames(state, eQuatInterpOff, false);
}
void BM_EvaluateSlerpCandidate(benchmark::State& state)
{
    EvaluateFrames(state, eQuatInterpSlerp, true);
}
void BM_EvaluateClassic(benchmark::State& state)
{
    EvaluateFrames(state, eQuatInterpClassic, false);
}

// A scene of n models evaluated frame after frame: linear in the nodes.
void BM_EvaluateScene(benchmark::State& state)
{
    KFCurve::AllocateGlobals();
    const long long n = state.range(0);
    KFCurveNode* root = KFCurveNodeCreate("root", nullptr, 0, 0);
    for (long long i = 0; i < n; ++i)
        root->Add(MakeModel(64, eQuatInterpOff));
    std::vector<double> values(size_t(n) * 9);
    long long frame = 0;
    for (auto _ : state)
    {
        root->GeneralEvaluate(values.data(), DezTime((frame++ % 256) * kFrame / 4));
        benchmark::DoNotOptimize(values.data());
    }
    state.SetComplexityN(n);
    root->Destroy();
    KFCurve::FreeGlobals();
}

// Channels looked up by name while a wide node is filled.
void BM_BuildWideByName(benchmark::State& state)
{
    KFCurve::AllocateGlobals();
    const long long n = state.range(0);
    std::string name;
    for (auto _ : state)
    {
        KFCurveNode* root = KFCurveNodeCreate("root", nullptr, 0, 0);
        for (long long i = 0; i < n; ++i)
        {
            name = "Property" + std::to_string(i);
            root->FindOrCreate(name.c_str(), true);
        }
        benchmark::DoNotOptimize(root->Find("property0"));
        root->Destroy();
    }
    state.SetComplexityN(n);
    KFCurve::FreeGlobals();
}

// A scene-sized tree: n model nodes under one root, cloned with its curves.
void BM_CopyTree(benchmark::State& state)
{
    KFCurve::AllocateGlobals();
    const long long n = state.range(0);
    KFCurveNode* root = KFCurveNodeCreate("root", nullptr, 0, 0);
    for (long long i = 0; i < n; ++i)
        root->Add(MakeModel(4, eQuatInterpOff));
    for (auto _ : state)
    {
        KFCurveNode* copy = root->Copy();
        benchmark::DoNotOptimize(copy);
        copy->Destroy();
    }
    state.SetComplexityN(n);
    root->Destroy();
    KFCurve::FreeGlobals();
}

} // namespace

BENCHMARK(BM_EvaluateEuler)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_EvaluateSlerpCandidate)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_EvaluateClassic)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_EvaluateScene)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);
BENCHMARK(BM_BuildWideByName)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);
BENCHMARK(BM_CopyTree)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);
