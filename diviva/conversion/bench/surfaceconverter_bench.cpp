// Geometry converter on surfaces: a bicubic 100 x 100 NURBS tessellated at steps 4
// to 16 (items are grid points), bare and with a skin of 100 clusters, each control
// point weighted by two of them.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace diviva;

namespace
{

// Control points in each direction, so the surface has 100 * 100 = 10,000 of them.
constexpr int kCount = 100;

// Order 4 means cubic in both directions. The knot loop writes kCount + 4 values, the number of
// control points plus the order, so a change of order has to change that loop as well.
DezNurbs* Surface(DezManager* manager, int step)
{
    DezNurbs* nurbs = DezNurbs::Create(manager, "surface");
    nurbs->SetOrder(4, 4);
    nurbs->InitControlPoints(kCount, DezNurbs::eOpen, kCount, DezNurbs::eOpen);
    nurbs->SetStep(step, step);
    for (int j = 0; j < kCount; ++j)
        for (int i = 0; i < kCount; ++i)
            nurbs->GetControlPoints()[j * kCount + i] = DezVector4(i, j, std::sin(i * 0.3) * std::cos(j * 0.2), 1);
    // Clamping k - 3 to the range 0 to 97 repeats each end knot four times: entries 0 to 3 are 0,
    // entries 4 to 99 are 1 to 96 and entries 100 to 103 are 97. That gives 97 spans of equal
    // length.
    for (double* knots : {nurbs->GetUKnotVector(), nurbs->GetVKnotVector()})
        for (int k = 0; k < kCount + 4; ++k)
            knots[k] = std::min(std::max(k - 3, 0), kCount - 3);
    return nurbs;
}

void AddSkin(DezManager* manager, DezNurbs* nurbs, int bones)
{
    DezSkin* skin = DezSkin::Create(manager, "skin");
    for (int b = 0; b < bones; ++b)
    {
        DezCluster* cluster = DezCluster::Create(manager, "bone");
        cluster->SetLinkMode(DezCluster::eNormalize);
        skin->AddCluster(cluster);
    }
    const int points = nurbs->GetControlPointsCount();
    for (int p = 0; p < points; ++p)
    {
        // With 100 bones and 10,000 points, the bone is the row of the point: point 150 gives bone
        // 1, with bone 2 as its second. The last row uses bone 99 and wraps to bone 0.
        const int bone = p * bones / points;
        // The two weights of a point add up to 1.
        skin->GetCluster(bone)->AddControlPointIndex(p, 0.75);
        skin->GetCluster((bone + 1) % bones)->AddControlPointIndex(p, 0.25);
    }
    nurbs->AddDeformer(skin);
}

void Tessellate(benchmark::State& state, bool skinned)
{
    DezManager* manager = DezManager::Create();
    DezNurbs* nurbs = Surface(manager, static_cast<int>(state.range(0)));
    if (skinned)
        AddSkin(manager, nurbs, 100);
    DezGeometryConverter converter(manager);
    int points = 0;
    for (auto _ : state)
    {
        DezMesh* mesh = converter.TriangulateNurbsInternal(nurbs);
        // Read before the mesh is destroyed. The surface does not change between iterations, so
        // the last count holds for all of them.
        points = mesh->GetControlPointsCount();
        state.PauseTiming();
        mesh->Destroy(true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * points);
    manager->Destroy();
}

void BM_TessellateNurbs(benchmark::State& state)
{
    Tessellate(state, false);
}

void BM_TessellateSkinnedNurbs(benchmark::State& state)
{
    Tessellate(state, true);
}

} // namespace

BENCHMARK(BM_TessellateNurbs)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessellateSkinnedNurbs)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
