// Mesh queries on big scenes: the scene box over many meshed nodes, the box of one
// big skinned mesh at a finite time (deformed once per call) and a ray against a
// big triangle mesh. Time per item must stay flat as the sizes grow.
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

using namespace diviva;

namespace
{

// Gives each benchmark a scene whose current animation stack already holds one layer. Everything a
// benchmark adds is created on this scene, and only the manager is destroyed, at the end of the
// benchmark.
struct Session
{
    Session() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene"))
    {
        DezAnimStack* stack = DezAnimStack::Create(scene, "take");
        stack->AddMember(DezAnimLayer::Create(scene, "base"));
        scene->SetCurrentAnimationStack(stack);
    }
    ~Session() { manager->Destroy(); }
    DezManager* manager;
    DezScene* scene;
};

// A grid of triangles: `triangles` of them over (triangles / 2 + 2) points in z = 0.
DezMesh* TriangleStrip(DezScene* scene, int triangles)
{
    DezMesh* mesh = DezMesh::Create(scene, "strip");
    // One column more than there are cells, with two points per column: 2 triangles give 2 columns
    // and 4 points. The count must be even, since with 3 triangles the last one would use index 4
    // while only 0 to 3 exist.
    const int columns = triangles / 2 + 1;
    mesh->InitControlPoints(2 * columns);
    for (int c = 0; c < columns; ++c)
    {
        // Even indices form the row at y = 0 and odd ones the row at y = 1, which the polygon
        // indices below rely on.
        mesh->mControlPoints[2 * c] = DezVector4(c, 0, 0, 1);
        mesh->mControlPoints[2 * c + 1] = DezVector4(c, 1, 0, 1);
    }
    for (int t = 0; t < triangles; ++t)
    {
        // Triangles 2c and 2c + 1 share the cell between columns c and c + 1: t = 5 gives c = 2
        // and the points 5, 6, 7. Both halves wind counter-clockwise seen from positive z.
        const int c = t / 2;
        mesh->BeginPolygon();
        if (t % 2 == 0)
        {
            mesh->AddPolygon(2 * c);
            mesh->AddPolygon(2 * c + 2);
            mesh->AddPolygon(2 * c + 1);
        }
        else
        {
            mesh->AddPolygon(2 * c + 1);
            mesh->AddPolygon(2 * c + 2);
            mesh->AddPolygon(2 * c + 3);
        }
        mesh->EndPolygon();
    }
    return mesh;
}

void BM_SceneBoxOfMeshedNodes(benchmark::State& state)
{
    Session session;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i)
    {
        DezNode* node = DezNode::Create(session.scene, "node");
        session.scene->GetRootNode()->AddChild(node);
        // Each node has a mesh of its own, one unit wide, shifted by its index, so the boxes sit
        // side by side: 1000 nodes reach from x = 0 to x = 1000.
        node->LclTranslation.Set(DezDouble3(i, 0, 0));
        node->SetNodeAttribute(TriangleStrip(session.scene, 2));
    }
    DezVector4 min, max, center;
    for (auto _ : state)
    {
        session.scene->ComputeBoundingBoxMinMaxCenter(min, max, center, false, DezTimeInfinite);
        benchmark::DoNotOptimize(center);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SceneBoxOfMeshedNodes)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BoxOfSkinnedMeshAtATime(benchmark::State& state)
{
    Session session;
    const int points = static_cast<int>(state.range(0));
    DezNode* node = DezNode::Create(session.scene, "node");
    session.scene->GetRootNode()->AddChild(node);
    // An even strip has two points more than triangles, hence the subtraction: 10000 points come
    // from 9998 triangles in 5000 columns.
    DezMesh* mesh = TriangleStrip(session.scene, points - 2);
    node->SetNodeAttribute(mesh);
    DezSkin* skin = DezSkin::Create(session.scene, "skin");
    mesh->AddDeformer(skin);
    // The four bones share out the points by index modulo 4, so each point belongs to exactly one
    // cluster with weight 1; point 10 goes to bone 2. The bones stand at different heights, 0 to
    // 3.
    for (int b = 0; b < 4; ++b)
    {
        DezNode* bone = DezNode::Create(session.scene, "bone");
        session.scene->GetRootNode()->AddChild(bone);
        bone->LclTranslation.Set(DezDouble3(0, b, 0));
        DezCluster* cluster = DezCluster::Create(session.scene, "cluster");
        cluster->SetLink(bone);
        for (int p = b; p < mesh->GetControlPointsCount(); p += 4)
            cluster->AddControlPointIndex(p, 1.0);
        skin->AddCluster(cluster);
    }
    DezVector4 min, max, center;
    for (auto _ : state)
    {
        // Passes a finite time, unlike the other two benchmarks, which pass DezTimeInfinite; this
        // is what makes the call deform the mesh.
        node->EvaluateGlobalBoundingBoxMinMaxCenter(min, max, center, DezTime(4704000));
        benchmark::DoNotOptimize(center);
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_BoxOfSkinnedMeshAtATime)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

void BM_RayAgainstTriangles(benchmark::State& state)
{
    Session session;
    const int triangles = static_cast<int>(state.range(0));
    DezNode* node = DezNode::Create(session.scene, "node");
    session.scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(TriangleStrip(session.scene, triangles));
    DezVector4 out;
    // Aims straight down at the middle of the strip. With 10000 triangles the ray starts at x =
    // 2500.3 and meets z = 0 in cell 2500, inside its first triangle because 0.3 + 0.2 is below 1.
    // The fractions keep the hit off the edges shared by neighbouring triangles.
    const DezVector4 origin(triangles / 4 + 0.3, 0.2, 5), direction(0, 0, -1);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(node->EvaluateRayIntersectionPoint(out, origin, direction, false, DezTimeInfinite));
    }
    // Counts the triangles of the mesh, although each pass casts a single ray, so the time per
    // item shows how the query scales with mesh size.
    state.SetItemsProcessed(state.iterations() * triangles);
}
BENCHMARK(BM_RayAgainstTriangles)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

} // namespace
