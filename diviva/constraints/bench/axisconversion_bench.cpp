// Deep axis conversion of big scenes: a quad grid with per-corner normals, UVs and
// colours on two layers under a handedness change; many nodes whose rotation curves
// are keyed at interleaved times under an axis permutation (resampled); the collection
// of many objects. Each must cost the same per item from small to large.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezconversionmatrix.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace diviva;

namespace
{

using E = DezLayerElement;

// Holds one scene under its own manager. Destroying the manager is the whole teardown, so
// resetting the session between iterations frees the scene too.
struct Session
{
    explicit Session(const DezAxisSystem& axes) : manager(DezManager::Create()), scene(DezScene::Create(manager, "s"))
    {
        // This states which axes the scene is in; the conversions below start from it, so it must
        // differ from their target to leave work to do.
        scene->GetGlobalSettings()->SetAxisSystem(axes);
    }
    ~Session() { manager->Destroy(); }
    // The manager must stay declared before the scene, because members are initialised in this
    // order and the scene is created from it.
    DezManager* manager;
    DezScene* scene;
};

// A side × side grid of quads with per-corner normals, UVs and colours on two layers.
void FillGrid(DezScene* scene, int side)
{
    DezMesh* mesh = DezMesh::Create(scene, "grid");
    const int points = (side + 1) * (side + 1);
    mesh->InitControlPoints(points);
    DezVector4* cp = mesh->GetControlPoints();
    // Points run row by row: with side 2 there are 9 of them, and i = 4 gives (4 % 3, 4 / 3) = (1,
    // 1).
    for (int i = 0; i < points; ++i)
        cp[i] = DezVector4(i % (side + 1), i / (side + 1), 0, 1);
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            // p is the quad's first corner and the others follow around its edge. With side 2, x =
            // 0 and y = 1, p is 3 and the corners are 3, 4, 7, 6.
            const int p = y * (side + 1) + x;
            mesh->BeginPolygon();
            mesh->AddPolygon(p);
            mesh->AddPolygon(p + 1);
            mesh->AddPolygon(p + side + 2);
            mesh->AddPolygon(p + side + 1);
            mesh->EndPolygon();
        }
    }
    // Read after the polygons are built, when it is 4 * side * side, as the per-corner arrays are
    // sized by it.
    const int corners = mesh->GetPolygonVertexCount();
    for (int l = 0; l < 2; ++l)
    {
        mesh->CreateLayer();
        // The mesh is new, so the layer just created has index l.
        DezLayer* layer = mesh->GetLayer(l);
        DezLayerElementNormal* normals = DezLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(E::eByPolygonVertex);
        normals->GetDirectArray().Resize(corners);
        layer->SetNormals(normals);
        DezLayerElementUV* uvs = DezLayerElementUV::Create(mesh, "uv");
        uvs->SetMappingMode(E::eByPolygonVertex);
        // UVs are shared through indices, one value a point and one index a corner: side 100 gives
        // 10201 values and 40000 indices. Normals and colours store a value for every corner.
        uvs->SetReferenceMode(E::eIndexToDirect);
        uvs->GetDirectArray().Resize(points);
        uvs->GetIndexArray().Resize(corners);
        layer->SetUVs(uvs);
        DezLayerElementVertexColor* colors = DezLayerElementVertexColor::Create(mesh, "");
        colors->SetMappingMode(E::eByPolygonVertex);
        colors->GetDirectArray().Resize(corners);
        layer->SetVertexColors(colors);
    }
    DezNode* node = DezNode::Create(scene, "grid");
    // The conversion walks the scene, so the mesh needs a node under the root to belong to.
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
}

void BM_DeepConvertQuadGrid(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        // The conversion changes the scene in place, so each iteration needs a fresh one; a second
        // run would find the axes already converted.
        auto session = std::make_unique<Session>(DezAxisSystem::OpenGL);
        FillGrid(session->scene, side);
        state.ResumeTiming();
        DezAxisSystem::DirectX.DeepConvertScene(session->scene);
        state.PauseTiming();
        // Teardown is kept out of the timing, as freeing a large scene would otherwise count as
        // conversion.
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    // The cast comes before the multiplication so that the product is formed in 64 bits.
    state.SetComplexityN(static_cast<int64_t>(side) * side);
}

// Keys the node's X, Y and Z rotation curves at interleaved times, `keys` in all.
void KeyInterleaved(DezNode* node, DezAnimLayer* layer, int keys)
{
    const char* channels[] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c)
    {
        DezAnimCurve* curve = node->LclRotation.GetCurve(layer, channels[c], true);
        // Adding 1 covers the uneven share: 1000 keys give X 334 and Y and Z 333 each, and 1000 /
        // 3 + 1 is 334.
        curve->ResizeKeyBuffer(keys / 3 + 1);
        // X takes keys 0, 3, 6, Y takes 1, 4, 7 and Z takes 2, 5, 8, so no two curves share a key
        // time.
        for (int k = c; k < keys; k += 3)
        {
            const DezTime time(static_cast<long long>(k) * 1539538600LL);
            const int index = curve->KeyAdd(time);
            // The angle grows by 7 degrees a key and wraps below 360: k = 52 gives 364, stored as
            // 4.
            curve->KeySet(index, time, static_cast<float>(std::fmod(k * 7.0, 360.0)),
                          DezAnimCurveDef::eInterpolationLinear);
        }
    }
}

// A rotation whose X, Y and Z curves are keyed at interleaved times, under an axis
// permutation: every curve is resampled at every key time of the three.
void BM_ResampleRotationCurves(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    // The matrix does not depend on the scene, so it is built once, outside the timed loop.
    const DezConversionMatrix cm(DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = std::make_unique<Session>(DezAxisSystem::MayaYUp);
        DezAnimStack* stack = DezAnimStack::Create(session->scene, "take");
        DezAnimLayer* layer = DezAnimLayer::Create(session->scene, "base");
        stack->AddMember(layer);
        // The node stays off the root, since its rotation property is converted directly and no
        // scene walk has to find it.
        DezNode* node = DezNode::Create(session->scene, "node");
        KeyInterleaved(node, layer, keys);
        state.ResumeTiming();
        cm.ConvertRotationProperty(node->LclRotation);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * keys);
    // N is the number of keys over all three curves together, not per curve.
    state.SetComplexityN(keys);
}

// Nodes whose X, Y and Z rotation curves are keyed at interleaved times.
void BM_DeepConvertRotationKeys(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const int keys = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = std::make_unique<Session>(DezAxisSystem::MayaYUp);
        DezAnimStack* stack = DezAnimStack::Create(session->scene, "take");
        DezAnimLayer* layer = DezAnimLayer::Create(session->scene, "base");
        stack->AddMember(layer);
        for (int n = 0; n < nodes; ++n)
        {
            DezNode* node = DezNode::Create(session->scene, "node");
            session->scene->GetRootNode()->AddChild(node);
            // All nodes are animated on the same layer and with the same key times, so the total
            // work is nodes * keys.
            KeyInterleaved(node, layer, keys);
        }
        state.ResumeTiming();
        DezAxisSystem::MayaZUp.DeepConvertScene(session->scene);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nodes * keys);
    state.SetComplexityN(static_cast<int64_t>(nodes) * keys);
}

// Many plain nodes: the collection and the per-node conversion.
void BM_DeepConvertNodes(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = std::make_unique<Session>(DezAxisSystem::MayaYUp);
        for (int n = 0; n < nodes; ++n)
        {
            DezNode* node = DezNode::Create(session->scene, "node");
            session->scene->GetRootNode()->AddChild(node);
        }
        state.ResumeTiming();
        DezAxisSystem::MayaZUp.DeepConvertScene(session->scene);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nodes);
    state.SetComplexityN(nodes);
}

} // namespace

// The sides square to 10000, 99856 and 1000000 quads, steps of about ten for the complexity fit.
BENCHMARK(BM_DeepConvertQuadGrid)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
// The pairs multiply to 100000, 1000000 and 10000000 keys; the first step grows the keys per node,
// the second the nodes.
BENCHMARK(BM_DeepConvertRotationKeys)
    ->Args({100, 1000})
    ->Args({100, 10000})
    ->Args({1000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
// RangeMultiplier must come before Range, which uses it at once to produce 10000, 100000 and
// 1000000.
BENCHMARK(BM_ResampleRotationCurves)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DeepConvertNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
