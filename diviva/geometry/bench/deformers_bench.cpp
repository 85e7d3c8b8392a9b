// Deformers: skinning 10^4 and 10^5 points on 100 bones with 4 weights a point in
// linear, dual-quaternion and blended skinning and each link mode, with the weights
// scattered over the bones or by region; the shape pass
// of 100 channels over 10^5 points; building that skin with AddControlPointIndex; a
// weighted mapping of 10^6 links normalised, and one of 10^4 and 10^5 sources all
// linked to one destination.
//
// Counters: weight entries (items) per second, and allocations per call through the
// library's allocation hooks and the global operator new.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezdeformationevaluator.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

using namespace diviva;

namespace
{

int64_t gAllocations = 0;

void* CountingMalloc(size_t size)
{
    ++gAllocations;
    return std::malloc(size);
}
void* CountingCalloc(size_t count, size_t size)
{
    ++gAllocations;
    return std::calloc(count, size);
}
void* CountingRealloc(void* old, size_t size)
{
    ++gAllocations;
    return std::realloc(old, size);
}

struct Hooks
{
    Hooks()
    {
        DezSetMallocHandler(&CountingMalloc);
        DezSetCallocHandler(&CountingCalloc);
        DezSetReallocHandler(&CountingRealloc);
    }
};
const Hooks gHooks;

constexpr int kBones = 100;
constexpr int kWeightsPerPoint = 4;

// A scene with a current take, a mesh node of `points` points and 100 bones.
struct Rig
{
    explicit Rig(int points)
        : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")),
          node(DezNode::Create(scene, "body")), mesh(DezMesh::Create(scene, "mesh"))
    {
        DezAnimStack* stack = DezAnimStack::Create(scene, "Take");
        layer = DezAnimLayer::Create(scene, "base");
        stack->AddMember(layer);
        scene->SetCurrentAnimationStack(stack);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        mesh->InitControlPoints(points);
        for (int i = 0; i < points; ++i)
            mesh->mControlPoints[i] = DezVector4(i % 100, i / 100 % 100, i / 10000, 1);
    }
    ~Rig() { manager->Destroy(); }

    // Scattered: point i weighs 0.25 on bones (i + 25 j) mod 100, j = 0..3. By region:
    // on bones (r + j) mod 100, r the point's hundredth of the mesh, as a bone moves a
    // contiguous part of a real mesh.
    DezSkin* AddSkin(DezSkin::EType type, DezCluster::ELinkMode mode, bool byRegion = false)
    {
        DezSkin* skin = DezSkin::Create(scene, "skin");
        skin->SetSkinningType(type);
        mesh->AddDeformer(skin);
        const int points = mesh->GetControlPointsCount();
        for (int b = 0; b < kBones; ++b)
        {
            DezNode* bone = DezNode::Create(scene, "bone");
            scene->GetRootNode()->AddChild(bone);
            bone->LclTranslation.Set(DezDouble3(b, 1, 0));
            bone->LclRotation.Set(DezDouble3(0, 0, b * 3.0));
            DezCluster* cluster = DezCluster::Create(scene, "cluster");
            cluster->SetLink(bone);
            cluster->SetLinkMode(mode);
            skin->AddCluster(cluster);
        }
        for (int i = 0; i < points; ++i)
        {
            const int region = int(int64_t(i) * kBones / points);
            for (int j = 0; j < kWeightsPerPoint; ++j)
            {
                const int bone = byRegion ? (region + j) % kBones : (i + 25 * j) % kBones;
                skin->GetCluster(bone)->AddControlPointIndex(i, 1.0 / kWeightsPerPoint);
            }
            skin->AddControlPointIndex(i, (i % 10) / 10.0);
        }
        return skin;
    }

    DezManager* manager;
    DezScene* scene;
    DezAnimLayer* layer = nullptr;
    DezNode* node;
    DezMesh* mesh;
};

void Skinning(benchmark::State& state)
{
    const int points = int(state.range(0));
    Rig rig(points);
    rig.AddSkin(DezSkin::EType(state.range(1)), DezCluster::ELinkMode(state.range(2)), state.range(3) != 0);
    DezDeformationsEvaluator evaluator;
    if (!evaluator.Init(rig.node, rig.mesh))
    {
        state.SkipWithError("Init failed");
        return;
    }
    std::vector<DezVector4> work(rig.mesh->mControlPoints.GetArray(),
                                 rig.mesh->mControlPoints.GetArray() + points);
    evaluator.ComputeSkinDeformation(work.data(), DezTime(0)); // warm the node evaluator
    const int64_t before = gAllocations;
    for (auto _ : state)
    {
        evaluator.ComputeSkinDeformation(work.data(), DezTime(0));
        benchmark::DoNotOptimize(work.data());
    }
    const int64_t weights = int64_t(points) * kWeightsPerPoint;
    state.SetItemsProcessed(int64_t(state.iterations()) * weights);
    state.counters["allocs/call"] = double(gAllocations - before) / double(state.iterations());
}

void SkinArguments(benchmark::internal::Benchmark* b)
{
    for (int type : {DezSkin::eLinear, DezSkin::eDualQuaternion, DezSkin::eBlend})
        for (int mode : {DezCluster::eNormalize, DezCluster::eAdditive, DezCluster::eTotalOne})
            for (int byRegion : {0, 1})
                for (int points : {10000, 100000})
                    b->Args({points, type, mode, byRegion});
    b->ArgNames({"points", "type", "mode", "region"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(Skinning)->Apply(SkinArguments);

void ShapePass(benchmark::State& state)
{
    const int points = 100000;
    const int channels = 100;
    Rig rig(points);
    DezBlendShape* blend = DezBlendShape::Create(rig.scene, "blend");
    rig.mesh->AddDeformer(blend);
    for (int c = 0; c < channels; ++c)
    {
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(rig.scene, "channel");
        blend->AddBlendShapeChannel(channel);
        DezShape* shape = DezShape::Create(rig.scene, "target");
        shape->InitControlPoints(points);
        for (int i = 0; i < points; ++i)
            shape->mControlPoints[i] = DezVector4(c, i % 7, 1, 1);
        channel->AddTargetShape(shape, 100.0);
        DezAnimCurve* curve = rig.mesh->GetShapeChannel(0, c, rig.layer, true);
        curve->KeyModifyBegin();
        const int key = curve->KeyAdd(DezTime(0));
        curve->KeySet(key, DezTime(0), 50.0f, DezAnimCurveDef::eInterpolationConstant);
        curve->KeyModifyEnd();
    }
    DezDeformationsEvaluator evaluator;
    if (!evaluator.Init(rig.node, rig.mesh))
    {
        state.SkipWithError("Init failed");
        return;
    }
    std::vector<DezVector4> work(points);
    const int64_t before = gAllocations;
    for (auto _ : state)
    {
        std::copy(rig.mesh->mControlPoints.GetArray(), rig.mesh->mControlPoints.GetArray() + points, work.begin());
        evaluator.ComputeShapeDeformation(work.data(), DezTime(0));
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * points * channels);
    state.counters["allocs/call"] = double(gAllocations - before) / double(state.iterations());
}
BENCHMARK(ShapePass)->Unit(benchmark::kMillisecond);

void BuildSkin(benchmark::State& state)
{
    const int points = 100000;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(points);
        state.ResumeTiming();
        rig->AddSkin(DezSkin::eLinear, DezCluster::eTotalOne);
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * points * kWeightsPerPoint);
}
BENCHMARK(BuildSkin)->Unit(benchmark::kMillisecond);

void NormalizeMapping(benchmark::State& state)
{
    const int elements = 250000;
    DezWeightedMapping mapping(elements, elements);
    for (int i = 0; i < elements; ++i)
        for (int j = 0; j < 4; ++j)
            mapping.Add(i, (i + j * 7919) % elements, 1.0 + j);
    for (auto _ : state)
        mapping.Normalize(DezWeightedMapping::eSource, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * elements * 4);
}
BENCHMARK(NormalizeMapping)->Unit(benchmark::kMillisecond);

// Every source element linked to one destination element: each source link's twin
// sits in one long list.
void NormalizeFanIn(benchmark::State& state)
{
    const int elements = static_cast<int>(state.range(0));
    DezWeightedMapping mapping(elements, 1);
    for (int i = 0; i < elements; ++i)
        mapping.Add(i, 0, 1.0 + i % 3);
    for (auto _ : state)
        mapping.Normalize(DezWeightedMapping::eSource, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * elements);
}
BENCHMARK(NormalizeFanIn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// Allocations outside the library's hooks count too. (The compiler sees the free of
// a replaced operator new as a mismatch once both are inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
