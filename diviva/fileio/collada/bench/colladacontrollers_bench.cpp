// The COLLADA reader and writer on skins, blend shapes and animation: a mesh of
// 10^4 to 10^5 points skinned to 100 joints (four influences a point), a mesh with a
// 50-channel blend shape, and 500 animated nodes of 10^3 to 10^4 frames written as
// sampled matrices and read back. The skin's weights per point are also computed by
// searching every cluster's index list per point (the search the point-to-weights
// table replaces), for comparison. Counters: items per second, file size, the
// process's peak resident memory (run one size per process to read it for that size).
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"

#include <filesystem>
#include <string>

using namespace diviva;

namespace
{

using namespace colladabench;

constexpr int kJoints = 100;
constexpr int kChannels = 50;
constexpr int kAnimatedNodes = 500;

// A strip of `points` points in quads, on a node "body".
DezMesh* StripMesh(DezScene* scene, int points)
{
    DezNode* node = DezNode::Create(scene, "body");
    scene->GetRootNode()->AddChild(node);
    DezMesh* mesh = DezMesh::Create(scene, "body");
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i)
        mesh->GetControlPoints()[i] = DezVector4(i / 2, i % 2, 0);
    for (int q = 0; q + 3 < points; q += 2)
    {
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int c : {q, q + 2, q + 3, q + 1})
            mesh->AddPolygon(c, -1);
        mesh->EndPolygon();
    }
    node->SetNodeAttribute(mesh);
    return mesh;
}

// The strip skinned to a chain of 100 joints: point i is moved by four neighbouring
// joints with weights 0.4, 0.3, 0.2 and 0.1.
void SkinnedScene(DezScene* scene, int points)
{
    DezMesh* mesh = StripMesh(scene, points);
    DezSkin* skin = DezSkin::Create(scene, "");
    DezNode* parent = scene->GetRootNode();
    for (int j = 0; j < kJoints; ++j)
    {
        DezNode* joint = DezNode::Create(scene, ("joint" + std::to_string(j)).c_str());
        joint->LclTranslation.Set(DezDouble3(j == 0 ? 0.0 : 1.0, 0, 0));
        parent->AddChild(joint);
        parent = joint;
        DezCluster* cluster = DezCluster::Create(scene, "");
        cluster->SetLink(joint);
        cluster->SetLinkMode(DezCluster::eNormalize);
        skin->AddCluster(cluster);
    }
    const double weights[4] = {0.4, 0.3, 0.2, 0.1};
    for (int i = 0; i < points; ++i)
    {
        const int first = static_cast<int>(static_cast<long long>(i) * (kJoints - 4) / points);
        for (int k = 0; k < 4; ++k)
            skin->GetCluster(first + k)->AddControlPointIndex(i, weights[k]);
    }
    mesh->AddDeformer(skin);
}

// The strip with a blend shape of 50 channels, each a target of all points.
void BlendShapeScene(DezScene* scene, int points)
{
    DezMesh* mesh = StripMesh(scene, points);
    DezBlendShape* blendShape = DezBlendShape::Create(scene, "");
    mesh->AddDeformer(blendShape);
    for (int c = 0; c < kChannels; ++c)
    {
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "");
        blendShape->AddBlendShapeChannel(channel);
        DezShape* shape = DezShape::Create(scene, ("target" + std::to_string(c)).c_str());
        shape->InitControlPoints(points);
        for (int i = 0; i < points; ++i)
            shape->GetControlPoints()[i] = DezVector4(i / 2, i % 2, c + 1);
        channel->AddTargetShape(shape);
        channel->DeformPercent.Set(c * 2.0);
    }
}

// 500 nodes under the root, each with a translation and a rotation curve of `frames`
// keys, one a frame.
void AnimatedScene(DezScene* scene, int frames)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, "Take");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    for (int n = 0; n < kAnimatedNodes; ++n)
    {
        DezNode* node = DezNode::Create(scene, ("node" + std::to_string(n)).c_str());
        scene->GetRootNode()->AddChild(node);
        for (DezAnimCurve* curve :
             {node->LclTranslation.GetCurve(layer, "X", true), node->LclRotation.GetCurve(layer, "Z", true)})
        {
            curve->ResizeKeyBuffer(frames);
            curve->KeyModifyBegin();
            int last = 0;
            for (int f = 0; f < frames; ++f)
            {
                DezTime time;
                time.SetSecondDouble(f / 30.0);
                curve->KeySet(curve->KeyAdd(time, &last), time, static_cast<float>((f * 7 + n) % 90),
                              DezAnimCurveDef::eInterpolationLinear);
            }
            curve->KeyModifyEnd();
        }
    }
}

void Counters(benchmark::State& state, double items, const std::string& path)
{
    state.counters["items/s"] = benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak MB"] = PeakRssMB();
}

void BM_ColladaWriteSkin(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    const std::string path = TempPath("skin.dae");
    WriteEveryIteration(state, path, [&](DezIOSettings&, DezScene* scene) { SkinnedScene(scene, points); });
    Counters(state, points, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteSkin)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The weights per point found by searching every cluster's index list for each point
// (first position), as the writer did before its point-to-weights table.
void BM_ColladaSkinWeightsBySearch(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "myScene");
    SkinnedScene(scene, points);
    auto* skin = static_cast<DezSkin*>(
        static_cast<DezGeometry*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute())->GetDeformer(0));
    for (auto _ : state)
    {
        std::string vcount, v;
        int w = 1;
        for (int k = 0; k < points; ++k)
        {
            int pairs = 0;
            for (int j = 0; j < skin->GetClusterCount(); ++j)
            {
                const DezCluster* cluster = skin->GetCluster(j);
                for (int e = 0; e < cluster->GetControlPointIndicesCount(); ++e)
                    if (cluster->GetControlPointIndices()[e] == k)
                    {
                        v += std::to_string(j) + " " + std::to_string(w++) + " ";
                        ++pairs;
                        break;
                    }
            }
            vcount += std::to_string(pairs) + " ";
        }
        benchmark::DoNotOptimize(v.size() + vcount.size());
    }
    manager->Destroy();
    state.counters["items/s"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColladaSkinWeightsBySearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ColladaReadSkin(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    const std::string path = TempPath("skinread.dae");
    WriteOnce(path, [&](DezIOSettings&, DezScene* scene) { SkinnedScene(scene, points); });
    ReadEveryIteration(state, path);
    Counters(state, points, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaReadSkin)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColladaWriteBlendShape(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    const std::string path = TempPath("shapes.dae");
    WriteEveryIteration(state, path, [&](DezIOSettings&, DezScene* scene) { BlendShapeScene(scene, points); });
    Counters(state, static_cast<double>(points) * kChannels, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteBlendShape)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColladaReadBlendShape(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    const std::string path = TempPath("shapesread.dae");
    WriteOnce(path, [&](DezIOSettings&, DezScene* scene) { BlendShapeScene(scene, points); });
    ReadEveryIteration(state, path);
    Counters(state, static_cast<double>(points) * kChannels, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaReadBlendShape)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColladaWriteAnimation(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string path = TempPath("anim.dae");
    WriteEveryIteration(state, path, [&](DezIOSettings&, DezScene* scene) { AnimatedScene(scene, frames); });
    Counters(state, static_cast<double>(frames) * kAnimatedNodes, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteAnimation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ColladaReadAnimation(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string path = TempPath("animread.dae");
    WriteOnce(path, [&](DezIOSettings&, DezScene* scene) { AnimatedScene(scene, frames); });
    ReadEveryIteration(state, path);
    Counters(state, static_cast<double>(frames) * kAnimatedNodes, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaReadAnimation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
