// The COLLADA writer's single-matrix animation: a chain of 300 bones under one root
// (301 nodes, the deepest at depth 301), every bone keyed on translation and rotation
// at each frame, written with its local matrices sampled at every frame. The whole
// Write is timed (the animation is most of it). Counters: node-frames per second, the
// time per node-frame, file size and the process's peak resident memory (run one size
// per process to read it for that size).
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/fileio/dezoptionpaths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace diviva;

namespace
{

using namespace colladabench;

constexpr int kBones = 300;

void KeyEveryFrame(DezAnimCurve* curve, int frames, double base, double step)
{
    curve->KeyModifyBegin();
    int last = 0;
    for (int f = 0; f <= frames; ++f)
    {
        DezTime time;
        time.SetSecondDouble(f / 30.0);
        const int index = curve->KeyAdd(time, &last);
        curve->KeySetValue(index, static_cast<float>(base + step * f));
    }
    curve->KeyModifyEnd();
}

void ChainScene(DezScene* scene, int frames)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, "Take");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    DezNode* at = DezNode::Create(scene, "Root");
    scene->GetRootNode()->AddChild(at);
    for (int b = 0; b < kBones; ++b)
    {
        DezNode* bone = DezNode::Create(scene, ("Bone" + std::to_string(b)).c_str());
        at->AddChild(bone);
        bone->LclTranslation.Set(DezDouble3(0.0, 1.0, 0.0));
        KeyEveryFrame(bone->LclTranslation.GetCurve(layer, "Y", true), frames, 1.0, 0.001);
        KeyEveryFrame(bone->LclRotation.GetCurve(layer, "Z", true), frames, 0.1 * b, 0.5);
        at = bone;
    }
}

void BM_ColladaWriteSampledChain(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string path = TempPath("anim.dae");
    WriteEveryIteration(state, path,
                        [&](DezIOSettings& settings, DezScene* scene)
                        {
                            settings.SetBoolProp(kExportColladaSingleMatrix, true);
                            ChainScene(scene, frames);
                        });
    const double nodeFrames = static_cast<double>(kBones) * (frames + 1);
    state.counters["node-frames/s"] = benchmark::Counter(nodeFrames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["us/node-frame"] =
        benchmark::Counter(nodeFrames * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak MB"] = PeakRssMB();
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteSampledChain)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
