// A writer collecting a scene's objects class by class, as a DEZ 7 write does for
// some forty classes: time per member must stay flat as scenes grow, read through
// the member list (a filtered view per class) or from one list of the members.
#include <benchmark/benchmark.h>

#include <vector>

#include "diviva/fileio/dezkit/dezwriterrecords.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezvideo.h"

using namespace diviva;

namespace
{

// Times twelve class-filtered collections over one scene. With `once` the calls share a single
// DezDocumentMembers; otherwise they get null and go through the scene's own list.
void Collect(benchmark::State& state, bool once)
{
    DezManager* manager = DezManager::Create();
    const DezClassId classes[] = {DezNode::ClassId,      DezNodeAttribute::ClassId, DezNull::ClassId,
                                  DezCamera::ClassId,    DezLight::ClassId,         DezPose::ClassId,
                                  DezContainer::ClassId, DezDisplayLayer::ClassId,  DezSelectionSet::ClassId,
                                  DezVideo::ClassId,     DezGenericNode::ClassId,   DezSurfacePhong::ClassId};
    // Kept outside the loop because clear() retains the capacity, so repeated growth of the vector
    // does not blur the timings.
    std::vector<KReferenceDepth> list;
    for (auto _ : state)
    {
        // Building and destroying the scene happens with the clock stopped, so only the collecting
        // is measured.
        state.PauseTiming();
        DezScene* scene = DezScene::Create(manager, "scene");
        for (int i = 0; i < state.range(0); ++i)
        {
            DezNode* node = DezNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(DezNull::Create(scene, "null"));
        }
        state.ResumeTiming();
        // Created anew in every iteration, as the scene it describes is destroyed at the end, and
        // inside the timed part, so its cost counts.
        DezDocumentMembers members;
        for (const DezClassId& classId : classes)
        {
            list.clear();
            DezCollectObjectsByDepth(scene, list, classId, ECollectFilter::eAll, nullptr, nullptr,
                                     once ? &members : nullptr);
            benchmark::DoNotOptimize(list.data());
        }
        state.PauseTiming();
        scene->Destroy();
        state.ResumeTiming();
    }
    // Counts nodes, not objects: at 1000 nodes the scene also holds 1000 null attributes, yet 1000
    // items are reported per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    manager->Destroy();
}

void BM_CollectByClassThroughTheMemberList(benchmark::State& state)
{
    Collect(state, false);
}
// Each size is ten times the last, so flat time per member shows as a steady items-per-second
// rate.
BENCHMARK(BM_CollectByClassThroughTheMemberList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CollectByClassFromOneMemberList(benchmark::State& state)
{
    Collect(state, true);
}
BENCHMARK(BM_CollectByClassFromOneMemberList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
