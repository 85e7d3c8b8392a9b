// The COLLADA writer's single-matrix animation: a chain of 300 bones under one root
// (301 nodes, the deepest at depth 301), every bone keyed on translation and rotation
// at each frame, written with its local matrices sampled at every frame. The whole
// Write is timed (the animation is most of it). Counters: node-frames per second, the
// time per node-frame, file size and the process's peak resident memory (run one size
// per process to read it for that size).
//
// The reading side of the same form: 30 chains of 10 bones, each bone's local matrix
// keyed at every frame (times written with six decimals, so they fall beside the
// sampling grid), read into curves, then every node's global transform sampled frame
// after frame as the converter does; the parse of that document alone (minor page
// faults per parse); and the number reading of its float arrays.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/fileio/collada/dezcolladadocument.h"
#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/fileio/collada/dezformatcollada.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// Figures of the writer with a never-changing node matrix recognised before its texts
// are made, the 0 and 1 of sampled matrices copied and each matrix written as one
// line in place (callgrind instructions of Write): 200 frames, 7.88 G -> 6.72 G. The
// road text -> .dae of the 300-bone, 400-frame scene (/tmp/animroads/a400.txt): best
// user seconds of 3 alternating runs 0.29-0.30 s -> 0.27 s; the writer's instructions
// without its sampling 613 M -> 408 M (the sampling, 1.05 G, unchanged), the road's
// 2.83 G -> 2.62 G. Of what is left, the general six-decimal formatter of the numbers
// that are neither 0 nor 1 is 154 M.
// Then the numbers between 2^-11 and 2^32 formatted from one 64-bit product, two digits
// at a time (190 -> about 100 instructions a number): a400 the road 2.189 G -> 2.089 G,
// Write 1.213 G -> 1.113 G, its matrix sources 256 M -> 156 M (the sampling, 814 M,
// unchanged), same text; best user seconds 0.32 -> 0.27 s.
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

// The same chain written as curves (each keyed channel its keys, tangents and
// interpolations), as the writer does outside the single-matrix mode. With the
// tangent texts handed to their elements: 200 frames, 9.29 G -> 9.27 G instructions
// of Write (the curves' own evaluation is most of it).
void BM_ColladaWriteCurveChain(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string path = TempPath("curves.dae");
    WriteEveryIteration(state, path,
                        [&](DezIOSettings& settings, DezScene* scene)
                        {
                            settings.SetBoolProp(kExportColladaSingleMatrix, false);
                            ChainScene(scene, frames);
                        });
    const double keys = 2.0 * kBones * (frames + 1);
    state.counters["keys/s"] = benchmark::Counter(keys, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak MB"] = PeakRssMB();
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteCurveChain)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kChains = 30;
constexpr int kChainDepth = 10;

// 30 chains of 10 bones under one root; bone b of chain c turns about Z and moves
// along Y with the frame.
void ChainsScene(DezScene* scene, int frames)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, "Take");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    DezNode* root = DezNode::Create(scene, "Root");
    scene->GetRootNode()->AddChild(root);
    for (int c = 0; c < kChains; ++c)
    {
        DezNode* at = root;
        for (int b = 0; b < kChainDepth; ++b)
        {
            DezNode* bone = DezNode::Create(scene, ("Bone" + std::to_string(c) + "_" + std::to_string(b)).c_str());
            at->AddChild(bone);
            bone->LclTranslation.Set(DezDouble3(0.0, 1.0, 0.0));
            KeyEveryFrame(bone->LclTranslation.GetCurve(layer, "Y", true), frames, 1.0, 0.001 * (b + 1));
            KeyEveryFrame(bone->LclRotation.GetCurve(layer, "Z", true), frames, 0.1 * c, 0.5 + 0.01 * b);
            at = bone;
        }
    }
}

// Writes the chains' file for a benchmark that reads it (and removes it after).
std::string ChainsFile(int frames)
{
    const std::string path = TempPath("chains.dae");
    WriteOnce(path,
              [&](DezIOSettings& settings, DezScene* scene)
              {
                  settings.SetBoolProp(kExportColladaSingleMatrix, true);
                  ChainsScene(scene, frames);
              });
    return path;
}

// Reading the chains' matrix keys into curves. Measured (best CPU time of alternating
// runs on a shared machine) before and after the reader's file copy became a memcpy,
// a matrix sampler's interpolation names were counted instead of kept and key storage
// for keys in time order was no longer zero-filled first: 400 frames 111 -> 96.5 ms.
// The .dae -> text road of 300 bones and 400 frames: 2.91 -> 2.67 billion instructions
// (the reader's part 1.37 -> 1.14).
void BM_ColladaReadMatrixChains(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string path = ChainsFile(frames);
    ReadEveryIteration(state, path);
    const double keys = static_cast<double>(kChains) * kChainDepth * (frames + 1);
    state.counters["us/node-key"] =
        benchmark::Counter(keys * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaReadMatrixChains)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Parsing the chains' document alone, as the reader does, and (for comparison) with
// libxml2's own tree builder taking each text piece by piece.
void ParseEveryIteration(benchmark::State& state, bool own)
{
    const std::string path = ChainsFile(static_cast<int>(state.range(0)));
    long faults = 0;
    for (auto _ : state)
    {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        xmlDoc* document = own ? DAE_ParseFile(path.c_str())
                               : xmlReadFile(path.c_str(), nullptr,
                                             XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        faults += after.ru_minflt - before.ru_minflt;
        state.PauseTiming();
        xmlFreeDoc(document);
        state.ResumeTiming();
    }
    state.counters["minflt"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    std::remove(path.c_str());
}

void BM_ColladaParseChains(benchmark::State& state)
{
    ParseEveryIteration(state, true);
}
BENCHMARK(BM_ColladaParseChains)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColladaParseChainsPieceByPiece(benchmark::State& state)
{
    ParseEveryIteration(state, false);
}
BENCHMARK(BM_ColladaParseChainsPieceByPiece)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A float array's text: matrix values and key times written with six decimals, 10^6
// numbers, every fourth of them zero.
std::string NumbersText()
{
    std::string text;
    char number[32];
    for (int i = 0; i < 1000000; ++i)
    {
        std::snprintf(number, sizeof number, i % 16 < 12 ? "%f " : "%.6f\n", i % 4 == 1 ? 0.0 : (i % 977) * 0.0137 - 6.5);
        text += number;
    }
    return text;
}

// Reading a float array's text one number after another (FromString).
void BM_ColladaReadNumbers(benchmark::State& state)
{
    const std::string text = NumbersText();
    for (auto _ : state)
    {
        double sum = 0.0;
        const char* at = text.c_str();
        for (int i = 0; i < 1000000; ++i)
        {
            double value = 0.0;
            FromString(&value, at, &at);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns/number"] =
        benchmark::Counter(1e6 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ColladaReadNumbers)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same array read as the readers of sources and animations now read it: all of it
// in one call (ElementContentAccessor::GetNextNumbers), the plain scan inlined in the
// loop. Measured (best of alternating runs, shared machine; callgrind instructions are
// steadier): a zero is no longer divided and an exponent below 32 takes its powers from
// a table, then the array is read in one call. The .dae -> text road of the 300-bone,
// 400-frame scene (/tmp/animroads/b400.dae, animation on), with the reader's other
// steps of this round: 2.394 G -> 2.344 G instructions (the reader's Read 853 M ->
// 803 M), the reading of its animation elements (FromCOLLADA) 432 M -> 393 M; in
// seconds the array is read at about 10 ns a number both ways here, and the road's
// 0.24 s user is within the machine's noise. Left: the converter's sampling of every
// node at every frame (0.86 G, of which the evaluation of matrix-keyed nodes at times
// that are their own keys), and the matrix decomposition and key appends of the matrix
// curves (0.36 G).
void BM_ColladaReadNumbersTogether(benchmark::State& state)
{
    const std::string xml = "<a>" + NumbersText() + "</a>";
    xmlDoc* document = DAE_ParseMemory(xml.data(), xml.size(), "numbers.dae");
    const xmlNode* element = xmlDocGetRootElement(document);
    std::vector<double> values;
    values.reserve(1000000);
    for (auto _ : state)
    {
        values.clear();
        ElementContentAccessor content(element);
        benchmark::DoNotOptimize(content.GetNextNumbers(values, 1000000));
    }
    state.counters["ns/number"] =
        benchmark::Counter(1e6 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    xmlFreeDoc(document);
}
BENCHMARK(BM_ColladaReadNumbersTogether)->Unit(benchmark::kMillisecond)->Iterations(10);

// Sampling the read chains: every node's global transform, frame after frame.
void BM_ColladaSampleReadChains(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string path = ChainsFile(frames);
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    ReadScene(*manager, scene, path);
    std::remove(path.c_str());
    std::vector<DezNode*> nodes;
    for (int i = 0; i < scene->GetNodeCount(); ++i)
        nodes.push_back(scene->GetNode(i));
    DezAnimEvaluator* evaluator = scene->GetRootNode()->GetAnimationEvaluator();
    for (auto _ : state)
        for (int f = 0; f <= frames; ++f)
        {
            DezTime time;
            time.SetSecondDouble(f / 30.0);
            for (DezNode* node : nodes)
                benchmark::DoNotOptimize(evaluator->GetNodeGlobalTransform(node, time).GetT());
        }
    const double nodeFrames = static_cast<double>(nodes.size()) * (frames + 1);
    state.counters["us/node-frame"] = benchmark::Counter(
        nodeFrames * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_ColladaSampleReadChains)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
