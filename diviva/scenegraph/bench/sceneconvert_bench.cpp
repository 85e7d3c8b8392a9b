// Whole-scene unit and axis conversions and the building of missing bind poses: the
// cost per node, key, pose entry and cluster must stay flat from small scenes to
// 10^4 top nodes with 50 stacks and 10^6 keys, 10^5-deep chains, 10^5-entry bind
// poses and 10^3 skinned meshes of 100 clusters.
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

using namespace diviva;

namespace
{

// Each stack gets one layer and node i uses layer i % 50, so 100 top nodes put two animated nodes
// in each stack and 10000 put 200.
constexpr int kStacks = 50;
// Split evenly between the X and Y curves, 50 keys each, so it must stay even. With 10000 top
// nodes it gives the 10^6 keys.
constexpr int kKeysPerNode = 100;
// The distance between neighbouring keys, in the units the DezTime constructor takes: key 0 sits
// at 0 and key 49 at 230496000.
constexpr long long kFrame = 4704000;

// Ties the manager's life to the benchmark's scope; the scene has no separate Destroy because it
// goes with the manager. Do not copy a Session: both copies would destroy the same manager.
struct Session
{
    Session() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~Session() { manager->Destroy(); }
    // Must stay declared before scene: members are initialised in declaration order, and the scene
    // is created from this pointer.
    DezManager* manager;
    DezScene* scene;
};

// n top nodes under the root, each with a child; node i animated in stack i mod 50
// on its X and Y translation (100 keys in all) and held by a bind pose.
void BuildWideScene(DezScene* scene, int n)
{
    std::vector<DezAnimLayer*> layers;
    for (int s = 0; s < kStacks; ++s)
    {
        DezAnimStack* stack = DezAnimStack::Create(scene, "take");
        DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
        stack->AddMember(layer);
        layers.push_back(layer);
    }
    DezPose* pose = DezPose::Create(scene, "bind");
    pose->SetIsBindPose(true);
    scene->AddPose(pose);
    for (int i = 0; i < n; ++i)
    {
        DezNode* node = DezNode::Create(scene, "top");
        scene->GetRootNode()->AddChild(node);
        // Neither the translation nor the pivot below is ever the zero vector, so a conversion has
        // real values to change on each top node.
        node->LclTranslation.Set(DezDouble3(i, 1, 2));
        node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 0, 0));
        DezNode* child = DezNode::Create(scene, "child");
        node->AddChild(child);
        for (const char* channel : {"X", "Y"})
        {
            // The node is new and has no curve yet; the last argument, true, asks for one to be
            // created on that layer.
            DezAnimCurve* curve = node->LclTranslation.GetCurve(layers[static_cast<size_t>(i % kStacks)], channel, true);
            // All keys of a curve go in between one KeyModifyBegin and KeyModifyEnd pair, in
            // rising time order. KeyAdd returns the index that KeySetValue needs; key 3 lands at 3
            // * kFrame with the value 3.
            curve->KeyModifyBegin();
            for (int k = 0; k < kKeysPerNode / 2; ++k)
                curve->KeySetValue(curve->KeyAdd(DezTime(k * kFrame)), static_cast<float>(k));
            curve->KeyModifyEnd();
        }
        // Only the top nodes enter the pose, so it has n entries while the scene has 2n nodes
        // below the root. The final true leaves out the check against other bind poses, which
        // would add its own cost to the set-up.
        pose->Add(node, DezMatrix(DezVector4(i, 0, 0), DezVector4(), DezVector4(1, 1, 1)), false, true);
    }
}

// Each node becomes the parent of the next, so the depth equals the node count. With every link
// one unit up in Y, the third link lies at a global height of 3. This exposes work that walks up
// to the root for each node: at 100000 links that would be about 5 billion steps.
void BuildChain(DezScene* scene, int depth)
{
    DezNode* last = scene->GetRootNode();
    for (int i = 0; i < depth; ++i)
    {
        DezNode* node = DezNode::Create(scene, "link");
        last->AddChild(node);
        node->LclTranslation.Set(DezDouble3(0, 1, 0));
        last = node;
    }
}

// Converts back and forth so that every iteration does the whole work.
void UnitRoundTrips(benchmark::State& state, DezScene* scene)
{
    // Starts in metres because the first pass converts to centimetres; starting in the target unit
    // would leave that pass nothing to do.
    scene->GetGlobalSettings()->SetSystemUnit(DezSystemUnit::m);
    bool toCm = true;
    for (auto _ : state)
    {
        (toCm ? DezSystemUnit::cm : DezSystemUnit::m).ConvertScene(scene, DezSystemUnit::DefaultConversionOptions);
        // Without the flip, every pass after the first would ask for the unit the scene is already
        // in.
        toCm = !toCm;
    }
}

void AxisRoundTrips(benchmark::State& state, DezScene* scene)
{
    // The start must differ from the first target here too: Y up, then Z up, then Y up again.
    scene->GetGlobalSettings()->SetAxisSystem(DezAxisSystem::MayaYUp);
    bool toZ = true;
    for (auto _ : state)
    {
        (toZ ? DezAxisSystem::MayaZUp : DezAxisSystem::MayaYUp).ConvertScene(scene);
        toZ = !toZ;
    }
}

void BM_UnitConvertWideScene(benchmark::State& state)
{
    Session session;
    BuildWideScene(session.scene, static_cast<int>(state.range(0)));
    UnitRoundTrips(state, session.scene);
    // Items are top nodes, so the time per item also covers the child, the 100 keys and the pose
    // entry that come with each.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The multiplier of 10 gives the sizes 100, 1000 and 10000.
BENCHMARK(BM_UnitConvertWideScene)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

void BM_AxisConvertWideScene(benchmark::State& state)
{
    Session session;
    BuildWideScene(session.scene, static_cast<int>(state.range(0)));
    AxisRoundTrips(state, session.scene);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AxisConvertWideScene)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

void BM_UnitConvertChain(benchmark::State& state)
{
    Session session;
    BuildChain(session.scene, static_cast<int>(state.range(0)));
    UnitRoundTrips(state, session.scene);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnitConvertChain)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void BM_AxisConvertChain(benchmark::State& state)
{
    Session session;
    BuildChain(session.scene, static_cast<int>(state.range(0)));
    AxisRoundTrips(state, session.scene);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AxisConvertChain)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// The pose pass alone: every entry global, so each is rewritten and moved.
void BM_AdjustPoses(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    DezPose* pose = DezPose::Create(session.scene, "bind");
    pose->SetIsBindPose(true);
    session.scene->AddPose(pose);
    for (int i = 0; i < n; ++i)
    {
        DezNode* node = DezNode::Create(session.scene, "n");
        session.scene->GetRootNode()->AddChild(node);
        pose->Add(node, DezMatrix(DezVector4(i, 0, 0), DezVector4(), DezVector4(1, 1, 1)), false, true);
    }
    bool up = true;
    for (auto _ : state)
    {
        // The factors cancel, 100 * 0.01 = 1, so the matrices keep their size however many rounds
        // run. Scaling by 100 each time would leave the range of a double after about 155 rounds.
        DezSystemUnit::cm.AdjustPoses(session.scene, up ? 100.0 : 0.01);
        up = !up;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AdjustPoses)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// n skinned meshes of 100 clusters each, bound to shared bones, away from the origin.
void BM_CreateMissingBindPoses(benchmark::State& state)
{
    Session session;
    DezScene* scene = session.scene;
    const int n = static_cast<int>(state.range(0));
    constexpr int kClusters = 100;
    std::vector<DezNode*> bones;
    // One set of bones serves all meshes: cluster b of each mesh links to bone b, so 1000 meshes
    // give 100000 clusters on only 100 bones, each bone shared by 1000 clusters.
    for (int b = 0; b < kClusters; ++b)
    {
        DezNode* bone = DezNode::Create(scene, "bone");
        scene->GetRootNode()->AddChild(bone);
        bones.push_back(bone);
    }
    for (int i = 0; i < n; ++i)
    {
        DezNode* node = DezNode::Create(scene, "mesh");
        scene->GetRootNode()->AddChild(node);
        node->LclTranslation.Set(DezDouble3(i, 0, 0));
        DezMesh* mesh = DezMesh::Create(scene, "mesh");
        node->SetNodeAttribute(mesh);
        DezSkin* skin = DezSkin::Create(scene, "skin");
        mesh->AddDeformer(skin);
        for (int b = 0; b < kClusters; ++b)
        {
            DezCluster* cluster = DezCluster::Create(scene, "cluster");
            cluster->SetLink(bones[static_cast<size_t>(b)]);
            // The matrix depends on b alone, so all meshes agree on where a bone was bound. It
            // differs from the bone's own transform, which is never set here.
            cluster->SetTransformLinkMatrix(DezAMatrix(DezVector4(b, 1, 0), DezVector4(), DezVector4(1, 1, 1)));
            skin->AddCluster(cluster);
        }
    }
    for (auto _ : state)
    {
        session.manager->CreateMissingBindPoses(scene);
        state.PauseTiming();
        // Runs from the last pose down because destroying one shortens the scene's list; counting
        // up would skip poses. All must go, or the next round would find no bind pose missing.
        for (int p = scene->GetPoseCount() - 1; p >= 0; --p)
            scene->GetPose(p)->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n * kClusters);
}
BENCHMARK(BM_CreateMissingBindPoses)->RangeMultiplier(10)->Range(10, 1000)->Unit(benchmark::kMillisecond);

} // namespace
