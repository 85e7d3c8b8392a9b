// Writing DEZ 7 files through the writer: 10^5 default nodes (binary, binary with
// compression, ASCII), 10^3 to 10^5 placed nodes (time per node), 10^3 to 10^5
// empty nodes as a scene text makes them (a null each and a bind pose of all),
// 10^3 curves of 10^4 keys, 10^4 nodes of three dozen own properties each, and an
// instance of an object with 10^3 user properties.
// Counters: file size, peak resident memory, MB/s of file.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include "dez7benchutil.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace diviva;
using namespace dez7bench;

namespace
{
void DefaultNodes(benchmark::State& state, DezWriterDez7::EExportMode mode, bool compress, const char* tag)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezNode* root = scene->GetRootNode();
    for (int i = 0; i < state.range(0); ++i)
        root->AddChild(DezNode::Create(scene, Name("node", i).c_str()));
    WriteLoop(state, *manager, *scene, mode, compress, tag);
    manager->Destroy();
}
} // namespace

static void BM_Dez7WriteDefaultNodesBinary(benchmark::State& state)
{
    DefaultNodes(state, DezWriterDez7::eBinary, false, "binary");
}
BENCHMARK(BM_Dez7WriteDefaultNodesBinary)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Dez7WriteDefaultNodesCompressed(benchmark::State& state)
{
    DefaultNodes(state, DezWriterDez7::eBinary, true, "compressed");
}
BENCHMARK(BM_Dez7WriteDefaultNodesCompressed)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Dez7WriteDefaultNodesAscii(benchmark::State& state)
{
    DefaultNodes(state, DezWriterDez7::eAscii, false, "ascii");
}
BENCHMARK(BM_Dez7WriteDefaultNodesAscii)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Nodes placed as a scene text places them (translation, rotation, scaling and a
// rotation order of their own), in a flat list and in chains of ten; us_per_node
// shows whether the time per node stays flat as the scene grows.
static void BM_Dez7WritePlacedNodes(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    const int count = static_cast<int>(state.range(0));
    DezNode* parent = scene->GetRootNode();
    for (int i = 0; i < count; ++i)
    {
        DezNode* node = DezNode::Create(scene, Name("node", i).c_str());
        node->LclTranslation.Set(DezDouble3(i % 97, i % 13, 1.5));
        node->LclRotation.Set(DezDouble3(0, 0, i % 360));
        node->LclScaling.Set(DezDouble3(2, 2, 2));
        node->RotationOrder.Set(DezEuler::eOrderZXY);
        (i % 10 == 0 ? scene->GetRootNode() : parent)->AddChild(node);
        parent = node;
    }
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, false, "placed");
    state.counters["us_per_node"] = benchmark::Counter(
        static_cast<double>(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_Dez7WritePlacedNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Empty nodes as the text -> DEZ 7 road makes them: a null attribute each, a place
// of their own, and one bind pose that holds every node. Most of this write is per
// record and per property, not per value: the binary records are staged in memory
// and their heads completed there instead of by seeks through the file layers.
// Time per node (RelWithDebInfo, busy shared machine, best of 6 runs of 3), before the
// stage -> after: 10^3 9.4 -> 6.3 us, 10^4 11.4 -> 7.6 us, 10^5 13.0 -> 11.3 us; placed
// nodes above 7.3 -> 4.4, 7.2 -> 5.3, 7.8 -> 5.9 us. Instructions of the writer in the
// text -> DEZ 7 road: 78,500 -> 45,500 a node at 10^3 and at 10^4.
// Then records composed in the write buffer (heads, scalars, strings, short vectors),
// collections by class that visit only the members of their class, object names joined
// on the stack, a property's flags read once and type names compared with the last two
// found: 10^3 5.9 -> 4.7 us, 10^4 7.0 -> 5.7 us, 10^5 9.0 -> 7.8 us a node (best of 3,
// alternating). Writer instructions in the road: 436.8 M -> 346.4 M at 10^4 nodes and
// 4,388 M -> 3,474 M at 10^5 (43,800 -> 34,700 a node at both; 7,500 of these are the
// node's pivot and limit properties brought up to date before its record); the road at
// 10^4 1,225 M -> 1,134 M.
static void BM_Dez7WriteEmptyNodesWithBindPose(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezPose* pose = DezPose::Create(scene, "Bind Pose List");
    pose->SetIsBindPose(true);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i)
    {
        const std::string name = Name("Empty", i);
        DezNull* null = DezNull::Create(scene, name.c_str());
        null->Look.Set(DezNull::eCross);
        DezNode* node = DezNode::Create(scene, name.c_str());
        node->SetNodeAttribute(null);
        node->LclTranslation.Set(DezDouble3(100.0 * i, 0, 0));
        scene->GetRootNode()->AddChild(node);
        pose->Add(node, DezMatrix(DezVector4(100.0 * i, 0, 0), DezVector4(0, 0, 0), DezVector4(1, 1, 1)));
    }
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, false, "empty");
    state.counters["us_per_node"] =
        benchmark::Counter(static_cast<double>(count) / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_Dez7WriteEmptyNodesWithBindPose)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Nodes with three dozen properties of their own each (place, pivots, damping,
// stiffness, flags): the write is mostly "P" records, one per property, so
// us_per_node is the cost of a property record times the properties a node holds.
// A record's type names worked out once per data type (and the property's descriptor
// looked up once), and the record cells updated through their final class: 13.6 us a
// node here (best of 3, busy machine); in the text -> DEZ 7 road at 10^4 nodes the
// writer 298.7 M -> 264.5 M instructions (a property record 1,980 -> 1,430), the road
// 730.2 M -> 694.7 M; placed nodes above at 10^5 513 -> 361 ms.
static void BM_Dez7WritePropertyRecords(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i)
    {
        DezNode* node = DezNode::Create(scene, Name("node", i).c_str());
        const double v = 1.0 + i % 89;
        for (DezPropertyT<DezDouble3>* p : {&node->LclTranslation, &node->LclRotation, &node->LclScaling})
            p->Set(DezDouble3(v, 2 * v, 3 * v));
        for (DezPropertyT<double>* p :
             {&node->Visibility, &node->RotationStiffnessX, &node->RotationStiffnessY, &node->RotationStiffnessZ,
              &node->AxisLen, &node->MinDampRangeX, &node->MinDampRangeY, &node->MinDampRangeZ, &node->MaxDampRangeX,
              &node->MaxDampRangeY, &node->MaxDampRangeZ, &node->MinDampStrengthX, &node->MinDampStrengthY,
              &node->MinDampStrengthZ, &node->MaxDampStrengthX, &node->MaxDampStrengthY, &node->MaxDampStrengthZ,
              &node->PreferedAngleX, &node->PreferedAngleY, &node->PreferedAngleZ})
            p->Set(v / 100.0);
        for (DezPropertyT<bool>* p : {&node->VisibilityInheritance, &node->Show, &node->NegativePercentShapeSupport,
                                      &node->Freeze, &node->LODBox})
            p->Set(i % 2 == 0);
        node->DefaultAttributeIndex.Set(i % 3);
        node->InheritType.Set(DezTransform::eInheritRSrs);
        node->SetRotationOffset(DezNode::eSourcePivot, DezVector4(v, 0, 0));
        node->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, v, 0));
        node->SetGeometricTranslation(DezNode::eSourcePivot, DezVector4(0, 0, v));
        node->SetRotationOrder(DezNode::eSourcePivot, DezEuler::eOrderZXY);
        scene->GetRootNode()->AddChild(node);
    }
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, false, "records");
    state.counters["us_per_node"] = benchmark::Counter(
        static_cast<double>(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_Dez7WritePropertyRecords)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Dez7WriteCurves(benchmark::State& state)
{
    const int curves = static_cast<int>(state.range(0));
    const int keys = static_cast<int>(state.range(1));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    for (int c = 0; c < curves; ++c)
    {
        DezNode* node = DezNode::Create(scene, Name("n", c).c_str());
        scene->GetRootNode()->AddChild(node);
        DezAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
        DezAnimCurve* curve = DezAnimCurve::Create(scene, "x");
        curveNode->ConnectToChannel(curve, 0u);
        curve->KeyModifyBegin();
        for (int k = 0; k < keys; ++k)
        {
            DezTime t(k * (DezTime::sTicksPerSecond / 30));
            curve->KeySet(curve->KeyAdd(t), t, static_cast<float>((k * 37 + c) % 101));
        }
        curve->KeyModifyEnd();
    }
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, true, "curves");
    manager->Destroy();
}
BENCHMARK(BM_Dez7WriteCurves)->Args({1000, 10000})->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez7WriteInstanceUserProperties(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezDocument* library = DezDocument::Create(manager, "library");
    DezGenericNode* referent = DezGenericNode::Create(library, "referent");
    for (int i = 0; i < count; ++i)
    {
        DezProperty p = DezProperty::Create(referent, DezDoubleDT, Name("user", i).c_str());
        p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
        p.Set(static_cast<double>(i));
    }
    DezObject* instance = referent->Clone(DezObject::eReferenceClone, scene);
    for (int i = 0; i < count; i += 2)
        instance->FindProperty(Name("user", i).c_str()).Set(-1.0);
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, true, "instance");
    manager->Destroy();
}
BENCHMARK(BM_Dez7WriteInstanceUserProperties)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
