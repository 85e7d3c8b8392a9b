// Skeletons and markers on many nodes (time and bytes per attribute), level-of-detail
// thresholds, camera view tests and camera evaluation over many frames.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;

namespace
{

// Reads uordblks, the bytes that malloc has handed out and not yet got back, so the difference of
// two readings is the net growth between them. mallinfo2 is a glibc call, which ties this
// benchmark to that library.
size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// `count` nodes under the root of a fresh scene; each gets an attribute from `attach`
// (timed), and the bytes the attributes added are reported per attribute.
template <class Attach> void AttributesOnNodes(benchmark::State& state, Attach attach)
{
    const int count = static_cast<int>(state.range(0));
    double bytes = 0.0;
    for (auto _ : state)
    {
        // Building the scene and its nodes stays outside the timed part, so the time covers the
        // calls to `attach` alone.
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        std::vector<DezNode*> nodes;
        nodes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            nodes.push_back(DezNode::Create(scene, "bone"));
            scene->GetRootNode()->AddChild(nodes.back());
        }
        // Read after the nodes and the vector exist, so their bytes are already in `before` and
        // drop out of the difference.
        const size_t before = HeapInUse();
        state.ResumeTiming();
        for (DezNode* node : nodes)
            attach(scene, node);
        state.PauseTiming();
        // The subtraction is done in size_t, so it relies on the heap not being smaller than at
        // `before`. Each iteration overwrites the figure, and the counter reports the last one.
        bytes = static_cast<double>(HeapInUse() - before) / count;
        // Each iteration has its own manager and gives it back here, untimed, so attributes of one
        // round do not pile up in the next.
        manager->Destroy();
        // The timer has to run again when the loop body ends, because the library itself pauses it
        // after the last iteration.
        state.ResumeTiming();
    }
    state.counters["bytes_per_attribute"] = bytes;
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_SkeletonsOnNodes(benchmark::State& state)
{
    AttributesOnNodes(state,
                      [](DezScene* scene, DezNode* node)
                      {
                          // The timed step covers creating the skeleton, two settings, hanging it
                          // on the node and reading it back through the node.
                          DezSkeleton* skeleton = DezSkeleton::Create(scene, "bone");
                          skeleton->SetSkeletonType(DezSkeleton::eLimbNode);
                          skeleton->SetLimbNodeColor(DezColor(0.2, 0.4, 0.6));
                          node->SetNodeAttribute(skeleton);
                          // Without DoNotOptimize the compiler could drop the read-back, whose
                          // result nothing else uses.
                          benchmark::DoNotOptimize(node->GetSkeleton()->IsSkeletonRoot());
                      });
}
BENCHMARK(BM_SkeletonsOnNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MarkersOnNodes(benchmark::State& state)
{
    // The second argument picks the variant: 0 leaves the marker with its defaults, any other
    // value also writes a type and an IK pull. The rows {100000, 0} and {100000, 1} thus differ by
    // the cost of these two writes.
    const bool effector = state.range(1) != 0;
    AttributesOnNodes(state,
                      [effector](DezScene* scene, DezNode* node)
                      {
                          DezMarker* marker = DezMarker::Create(scene, "marker");
                          if (effector)
                          {
                              marker->SetType(DezMarker::eEffectorIK);
                              marker->SetDefaultIKPull(0.5);
                          }
                          node->SetNodeAttribute(marker);
                          benchmark::DoNotOptimize(node->GetMarker());
                      });
}
BENCHMARK(BM_MarkersOnNodes)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Appends `count` thresholds to a new group, then reads them all back.
void BM_LodThresholds(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // One manager serves all iterations here; only the group is made anew each time.
    DezManager* manager = DezManager::Create();
    for (auto _ : state)
    {
        DezLODGroup* group = DezLODGroup::Create(manager, "lod");
        // Threshold i is i centimetres, so the values go in already rising: 0, 1, 2 up to count -
        // 1.
        for (int i = 0; i < count; ++i)
            group->AddThreshold(DezDistance(static_cast<float>(i), DezSystemUnit::cm));
        DezDistance distance;
        // Adding up the values gives each read-back a use, so the loop cannot be optimised away.
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            group->GetThreshold(i, distance);
            sum += distance.value();
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        // Groups are destroyed one by one because the shared manager lives until the end of the
        // run; the cost of doing so is not timed.
        group->Destroy();
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LodThresholds)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_IsPointInView(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezCamera* camera = DezCamera::Create(manager, "camera");
    // Left as constructed and used both for the screen matrix and in each view test, so both work
    // from the same camera placement.
    const DezAMatrix worldToCamera;
    const DezMatrix worldToScreen = camera->ComputeWorldToScreen(640, 480, worldToCamera);
    std::vector<DezVector4> points;
    points.reserve(static_cast<size_t>(count));
    // x runs over 0 to 4999, y over -48 to 48 and z over -44 to 44; point 5000 is (0, 5, -28). The
    // three periods share no factor, so no point repeats within the largest run of 1000000.
    for (int i = 0; i < count; ++i)
        points.emplace_back(i % 5000, (i % 97) - 48.0, (i % 89) - 44.0, 1.0);
    for (auto _ : state)
    {
        int inView = 0;
        for (const DezVector4& point : points)
            inView += camera->IsPointInView(worldToScreen, DezMatrix(worldToCamera), point);
        benchmark::DoNotOptimize(inView);
    }
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_IsPointInView)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// `cameras` cameras, each on a node whose translation and rotation have keys, evaluated
// (position, look-at, up) at every one of `frames` frames.
void BM_CameraEvaluation(benchmark::State& state)
{
    const int cameras = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    // This one layer carries the curves of all cameras, and it belongs to the stack that is made
    // current on the next line.
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    std::vector<DezCamera*> list;
    for (int c = 0; c < cameras; ++c)
    {
        DezNode* node = DezNode::Create(scene, "eye");
        scene->GetRootNode()->AddChild(node);
        DezCamera* camera = DezCamera::Create(scene, "camera");
        node->SetNodeAttribute(camera);
        list.push_back(camera);
        // The casts give both list entries the base pointer type, so one loop body can key either
        // property.
        for (DezProperty* property : {static_cast<DezProperty*>(&node->LclTranslation),
                                      static_cast<DezProperty*>(&node->LclRotation)})
        {
            DezAnimCurveNode* curveNode = layer->CreateCurveNode(*property);
            // Without a curve node or a curve the property is passed over and the camera stays in
            // the list, so the number of evaluations does not change.
            DezAnimCurve* curve = curveNode ? curveNode->CreateCurve(curveNode->GetName(), 1U) : nullptr;
            if (!curve)
                continue;
            curve->KeyModifyBegin();
            for (int k = 0; k <= 4; ++k)
            {
                DezTime time;
                // Five keys spread over the sampled time: with 100 frames they sit at 0, 0.83,
                // 1.67, 2.5 and 3.33 seconds, while the last frame is read at 99 / 30 = 3.3
                // seconds. Every sample therefore falls within the keyed range.
                time.SetSecondDouble(k * frames / 120.0);
                // KeyAdd gives the index that KeySet then fills. Camera 9 gets the values 2, 17,
                // 32, 47 and 62, so neighbouring cameras differ by a small offset.
                curve->KeySet(curve->KeyAdd(time), time, static_cast<float>(c % 7 + k * 15));
            }
            curve->KeyModifyEnd();
        }
    }
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int f = 0; f < frames; ++f)
        {
            DezTime time;
            time.SetSecondDouble(f / 30.0);
            for (DezCamera* camera : list)
            {
                const DezVector4 position = camera->EvaluatePosition(time);
                // The up direction is worked out from the position and the look-at point of the
                // same time, so one pass costs three evaluations per camera.
                const DezVector4 up =
                    camera->EvaluateUpDirection(position, camera->EvaluateLookAtPosition(time), time);
                sum += position[0] + up[1];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // One item is one camera at one frame; the row {1000, 1000} counts a million of them per
    // iteration.
    state.SetItemsProcessed(state.iterations() * cameras * frames);
    manager->Destroy();
}
// The first three rows raise the number of cameras at 100 frames. The last keeps 1000 cameras and
// takes ten times the frames of the second, which shows whether cost grows evenly with time
// samples.
BENCHMARK(BM_CameraEvaluation)
    ->Args({100, 100})
    ->Args({1000, 100})
    ->Args({3000, 100})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);

} // namespace
