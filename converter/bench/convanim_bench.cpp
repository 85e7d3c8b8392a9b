// Animation on both roads at scale: 300 bones sampled over 10,000 frames (3·10^6
// pose keys, from eleven keys a curve or from a key at every frame), the PoseKey
// section written, read back and turned into curves with and without thinning; and
// the bind-space rewrite of a PC2 file of 10^5 points × 1,000 samples, streamed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "converter/animbuild.h"
#include "converter/animextract.h"
#include "converter/bench/benchtext.h"
#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/nodeextract.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "converter/vertexcaches.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/deznodesampling.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

constexpr int kChains = 30;
constexpr int kDepth = 10; // 300 bones
constexpr int kFrames = 10000;

// One armature of 30 chains of 10 bones; every bone turns about z from frame 0 to
// the last frame (linear keys on one line), so every frame of every bone is sampled. A dense
// rig keys every frame of its bones' translation and rotation instead (six curves of
// 10,000 keys per bone), as a file written from sampled keys holds them.
struct AnimatedRig
{
    explicit AnimatedRig(bool dense = false)
    {
        manager = DezManager::Create();
        scene = DezScene::Create(manager, "rig");
        DezAnimStack* stack = DezAnimStack::Create(scene, "Take");
        DezAnimLayer* layer = DezAnimLayer::Create(scene, "Base");
        stack->AddMember(layer);
        DezNode* rig = DezNode::Create(scene, "Rig");
        rig->AddNodeAttribute(DezNull::Create(scene, "Rig"));
        scene->GetRootNode()->AddChild(rig);
        for (int c = 0; c < kChains; ++c)
        {
            DezNode* parent = rig;
            for (int d = 0; d < kDepth; ++d)
            {
                char name_text[32];
                std::snprintf(name_text, sizeof name_text, "b%d_%d", c, d);
                const std::string name = name_text;
                DezNode* bone = DezNode::Create(scene, name.c_str());
                bone->AddNodeAttribute(create_limb_node(scene, nullptr, name.c_str()));
                bone->LclTranslation.Set(DezDouble3(0, 0, 10));
                parent->AddChild(bone);
                if (dense)
                    KeyEveryFrame(bone, layer, c * kDepth + d);
                else
                {
                    DezAnimCurve* curve = bone->LclRotation.GetCurve(layer, "Lcl Rotation", "Z", true);
                    curve->KeyModifyBegin();
                    // Eleven keys on one line from 0 to 90 degrees: enough keys for the
                    // samples the span takes (a file's samples are bounded by its keys).
                    for (int i = 0; i <= 10; ++i)
                    {
                        const int frame = i == 10 ? kFrames - 1 : i * (kFrames / 10);
                        DezTime time;
                        time.SetSecondDouble(frame / 30.0);
                        const int k = curve->KeyAdd(time);
                        curve->KeySetValue(k, static_cast<float>(90.0 * frame / (kFrames - 1)));
                        curve->KeySetInterpolation(k, DezAnimCurveDef::eInterpolationLinear);
                    }
                    curve->KeyModifyEnd();
                }
                parent = bone;
            }
        }
    }
    ~AnimatedRig() { manager->Destroy(); }
    // A linear key at every frame on the translation and rotation channels.
    static void KeyEveryFrame(DezNode* bone, DezAnimLayer* layer, int b)
    {
        for (DezProperty* property : {static_cast<DezProperty*>(&bone->LclTranslation),
                                      static_cast<DezProperty*>(&bone->LclRotation)})
            for (const char* channel : {"X", "Y", "Z"})
            {
                DezAnimCurve* curve = property->GetCurve(layer, property->GetName().Buffer(), channel, true);
                curve->KeyModifyBegin();
                curve->ResizeKeyBuffer(kFrames);
                DezAnimCurveKey key;
                key.Set(DezTime(0), 0.0f);
                key.SetInterpolation(DezAnimCurveDef::eInterpolationLinear);
                for (int f = 0; f < kFrames; ++f)
                {
                    DezTime t;
                    t.SetSecondDouble(f / 30.0);
                    key.SetValue(static_cast<float>(std::sin(f * 0.01 + b + *channel)));
                    curve->KeyAdd(t, key);
                }
                curve->KeyModifyEnd();
            }
    }
    DezManager* manager;
    DezScene* scene;
};

std::string text_path()
{
    static const std::string path = bench::temp_path("animation_bench", ".txt");
    return path;
}

// Samples the rig and writes the text file; returns the dictionaries.
MyDictionaries sample(AnimatedRig& rig)
{
    reset_converter_state();
    MyImportOptions options;
    options.import_animation = true;
    MyDictionaries d;
    extract_scene(rig.scene, options, "", d);
    return d;
}

size_t pose_key_count(const MyDictionaries& d)
{
    size_t keys = 0;
    d.sampled_pose_keys.for_each_list(
        [&keys](long long, std::span<const MyPoseKey> list) { keys += list.size(); });
    return keys;
}

void BM_SamplePoseKeys(benchmark::State& state)
{
    AnimatedRig rig(state.range(0) != 0);
    size_t keys = 0;
    for (auto _ : state)
    {
        MyDictionaries d = sample(rig);
        keys = pose_key_count(d);
        state.PauseTiming();
        d = MyDictionaries();
        state.ResumeTiming();
    }
    state.counters["pose_keys"] = static_cast<double>(keys);
    state.counters["ns_per_node_frame"] =
        benchmark::Counter(static_cast<double>(keys) * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["PoseKey_bytes"] = static_cast<double>(sizeof(MyPoseKey));
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_SamplePoseKeys)->Arg(0)->Arg(1)->ArgName("dense")->Unit(benchmark::kMillisecond)->Iterations(1);

// The local matrices of the dense rig's bones at every frame, as the COLLADA writer
// samples them: node by node through each node and its parent (0), or through
// DezSampleLocalMatrices (1), which looks up each node's evaluator and parent once
// and takes the local matrix the evaluator keeps instead of inverting the parent again,
// the curves evaluated ahead curve by curve (DezAnimSampleAhead). Keys read at their own
// times and pieces built once while sampling ahead, channels sampled together read at one
// place of their runs and default pivot sets no longer stored twice per node and frame:
// grouped 1.25 -> 1.20 us a node and frame (best of 3 on a shared machine, within its
// noise); in instructions, steadier, the sampling of the 400-frame COLLADA road's 300
// bones 8.5 -> 6.6 k a node and frame, the import's 9.8 -> 8.8 k.
void BM_SampleLocalMatrices(benchmark::State& state)
{
    AnimatedRig rig(true);
    const DezTime period = DezTime::GetOneFrameValue(DezTime::eFrames30);
    DezTime last;
    last.SetSecondDouble((kFrames - 1) / 30.0);
    std::vector<DezNodeMatrixSamples> samples;
    for (int i = 0; i < rig.scene->GetSrcObjectCount<DezNode>(); ++i)
    {
        DezNode* node = rig.scene->GetSrcObject<DezNode>(i);
        if (node->GetParent() && node->GetParent()->GetParent())
            samples.push_back({node, DezTimeSpan(DezTime(0), last), {}, {}});
    }
    long long matrices = 0;
    for (auto _ : state)
    {
        matrices = 0;
        for (DezNodeMatrixSamples& entry : samples)
        {
            entry.mTimes.Clear();
            entry.mMatrices.Clear();
        }
        if (state.range(0) == 0)
            for (int k = 0; k < kFrames; ++k)
            {
                const DezTime t(k * period.Get());
                for (DezNodeMatrixSamples& entry : samples)
                {
                    DezAMatrix local = entry.mNode->EvaluateGlobalTransform(t, DezNode::eDestinationPivot);
                    local = entry.mNode->GetParent()->EvaluateGlobalTransform(t, DezNode::eDestinationPivot).Inverse() *
                            local;
                    entry.mTimes.Add(t.GetSecondDouble());
                    entry.mMatrices.Add(local);
                }
            }
        else
        {
            DezString message;
            DezSampleLocalMatrices(samples, period, message);
        }
        for (const DezNodeMatrixSamples& entry : samples)
            matrices += entry.mMatrices.GetCount();
    }
    state.counters["matrices"] = static_cast<double>(matrices);
    state.counters["ns_per_node_frame"] =
        benchmark::Counter(static_cast<double>(matrices) * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_SampleLocalMatrices)->Arg(0)->Arg(1)->ArgName("grouped")->Unit(benchmark::kMillisecond)->Iterations(1);

// The sampled rig's PoseKey section written to a file. Each record goes in place (its
// head counted up in text, its numbers formatted into reserved room, the six decimals
// from one fixed-point product), and the affine product under the sampler is unrolled.
// In instructions (callgrind, RelWithDebInfo), the whole roads: .dae -> text of the
// 300-bone 400-frame scene 2,288 -> 2,057 M, DEZ 7 -> text at 2,000 frames 7,452 ->
// 6,595 M, text -> .dae 2,133 -> 2,003 M, text -> DEZ 7 at 2,000 frames 7,491 -> 7,225 M.
// Here (best of 4 on a shared machine, noisy): sampling 4.8 -> 3.6 s, writing 1.37 -> 0.92 s.
void BM_WritePoseKeys(benchmark::State& state)
{
    AnimatedRig rig;
    MyDictionaries d = sample(rig);
    for (auto _ : state)
    {
        MyTextWriter out;
        out.open(text_path());
        save_pose_key_dic(out, d.sampled_pose_keys);
        out.close();
    }
    state.counters["PoseKey_text_MB"] = static_cast<double>(bench::file_size(text_path())) / (1024.0 * 1024.0);
    // Half a gigabyte: not left behind when this benchmark runs alone.
    std::remove(text_path().c_str());
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_WritePoseKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reads the whole text file and builds the curves, thinned or not. The rig keys every
// frame: sampling the two-key rig over 10,000 frames passes the bound the import sets
// on samples per key of the file.
void BM_BuildPoseCurves(benchmark::State& state)
{
    const bool simplify = state.range(0) != 0;
    {
        AnimatedRig rig(true);
        MyDictionaries d = sample(rig);
        MyTextWriter out;
        out.open(text_path());
        save_scene_text(out, d);
        out.close();
    }
    size_t keys = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        reset_converter_state();
        MyDictionaries d;
        read_scene_text_file(text_path(), d);
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "built");
        MyExportOptions options;
        options.simplify = simplify;
        options.factor = 0.001;
        state.ResumeTiming();
        build_scene(scene, d, options);
        state.PauseTiming();
        keys = 0;
        DezAnimLayer* layer = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
        for (int i = 0; i < scene->GetSrcObjectCount<DezNode>(); ++i)
            if (DezAnimCurve* z = scene->GetSrcObject<DezNode>(i)->LclRotation.GetCurve(layer, "Lcl Rotation", "Z"))
                keys += static_cast<size_t>(z->KeyGetCount());
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["rotation_z_keys"] = static_cast<double>(keys);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    std::remove(text_path().c_str());
}
BENCHMARK(BM_BuildPoseCurves)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The PoseKey records of 300 bones over 400 frames (as an animated rig's text holds
// them: matrix entries of one digit before the point, some negative) read into the
// pose-key lists, which are then dropped.
void BM_ReadPoseKeyRecords(benchmark::State& state)
{
    constexpr int kBones = 300;
    constexpr int kKeyFrames = 400;
    std::vector<std::string> lines;
    char number[32];
    for (int b = 0; b < kBones; ++b)
        for (int f = 0; f < kKeyFrames; ++f)
        {
            std::string line = "[PoseKey," + std::to_string(b) + "," + std::to_string(f) + "," +
                               std::to_string(kKeyFrames) + "," + std::to_string(f + 1);
            for (int e = 0; e < 16; ++e)
            {
                const double value = std::sin(0.01 * (b + 1) * (f + 1) + e) * (e == 12 ? 3.0 : 0.9);
                std::snprintf(number, sizeof number, ",%.6f", value);
                line += number;
            }
            lines.push_back(line + "]");
        }
    size_t keys = 0;
    for (auto _ : state)
    {
        MyDictionaries d;
        for (const std::string& line : lines)
            parse_scene_text_line(line, d);
        keys = 0;
        for (const auto& [index, list] : d.pose_keys)
            keys += list.size();
        benchmark::DoNotOptimize(keys);
    }
    if (keys != static_cast<size_t>(kBones) * kKeyFrames)
        state.SkipWithError("records lost");
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadPoseKeyRecords)->Unit(benchmark::kMillisecond);

// The bind-space rewrite of 10^5 points × 1,000 samples (1.2 GB) into a new file.
void BM_RewritePC2(benchmark::State& state)
{
    constexpr int kPoints = 100000;
    constexpr int kSamples = 1000;
    const std::string source = bench::temp_path("pc2_bench", ".pc2");
    {
        // Written sample by sample, so that the source never sits in memory whole.
        std::FILE* file = std::fopen(source.c_str(), "wb");
        std::vector<PC2Point> one(1);
        write_pc2_file(one, 0, 0, source);
        std::fclose(file);
        file = std::fopen(source.c_str(), "r+b");
        const int32_t header[2] = {kPoints, kSamples};
        std::fseek(file, 16, SEEK_SET);
        std::fwrite(&header[0], 4, 1, file);
        std::fseek(file, 28, SEEK_SET);
        std::fwrite(&header[1], 4, 1, file);
        std::fseek(file, 32, SEEK_SET);
        std::vector<PC2Point> sample(kPoints, PC2Point{1.0f, 2.0f, 3.0f});
        for (int s = 0; s < kSamples; ++s)
            std::fwrite(sample.data(), sizeof(PC2Point), sample.size(), file);
        std::fclose(file);
    }
    DezAMatrix m;
    m.SetT(DezVector4(1, 2, 3, 0));
    std::string written;
    for (auto _ : state)
    {
        written = rewrite_pc2_in_bind_space(source, m, source + "_dpc");
        state.PauseTiming();
        std::remove(written.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(12LL * kPoints * kSamples) * state.iterations());
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    std::remove(source.c_str());
}
BENCHMARK(BM_RewritePC2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
