// NURBS curves and trims: tessellating a cubic curve of 10^3 to 10^5 points (into
// points and into a line), and trimmed surfaces of 10^3 to 10^5 boundaries:
// rebuilding the regions, reaching every boundary through its region, and the
// validity test of every region.
//
// Counter: samples or boundaries (items) per second; the time per item stays flat
// when the work grows linearly.
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

using namespace diviva;

namespace
{

// A clamped cubic through `count` points on a wave, uniform interior knots.
DezNurbsCurve* MakeCurve(DezManager* manager, int count)
{
    DezNurbsCurve* curve = DezNurbsCurve::Create(manager, "curve");
    // Order 4 means degree 3, so each span of the curve blends four control points.
    curve->SetOrder(4);
    curve->InitControlPoints(count, DezNurbsCurve::eOpen);
    // The fourth coordinate alternates between 1.0 and 1.5, so the points don't all carry the same
    // weight and the curve is rational rather than a plain polynomial one.
    for (int i = 0; i < count; ++i)
        curve->SetControlPointAt(DezVector4(i, (i % 7) * 0.5, (i % 3) * 0.25, 1.0 + (i % 2) * 0.5), i);
    double* knots = curve->GetKnotVector();
    // The first four knots are 0, and those from index `count` on repeat the end value, which
    // clamps the curve to its end points. With count = 10, indices 4 to 9 get 1 to 6, and every
    // index from 10 on gets 7.
    for (int i = 0, n = curve->GetKnotCount(); i < n; ++i)
        knots[i] = i < 4 ? 0.0 : i >= count ? count - 3.0 : i - 3.0;
    return curve;
}

// The curve is built once, before the loop, so only tessellation is timed. The rate counts the
// samples each call returns, not the control points given as the argument.
void BM_TessellateCurve(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezNurbsCurve* curve = MakeCurve(manager, static_cast<int>(state.range(0)));
    int64_t samples = 0;
    for (auto _ : state)
    {
        // A fresh array per iteration makes its growth and release part of the measured time.
        DezArray<DezVector4> points;
        samples += curve->TessellateCurve(points, 4);
        benchmark::DoNotOptimize(points.GetArray());
    }
    state.SetItemsProcessed(samples);
    manager->Destroy();
}
// Real time bases the reported rates on the wall clock instead of CPU time.
BENCHMARK(BM_TessellateCurve)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TessellateCurveToLine(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezNurbsCurve* curve = MakeCurve(manager, static_cast<int>(state.range(0)));
    int64_t samples = 0;
    for (auto _ : state)
    {
        // Each call makes a new line object, so it has to be destroyed within the iteration or
        // lines would pile up over the run.
        DezLine* line = curve->TessellateCurve(4);
        samples += line->GetControlPointsCount();
        // The clock stops while the line is destroyed, which leaves creation and the point count
        // as the timed work.
        state.PauseTiming();
        line->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(samples);
    manager->Destroy();
}
BENCHMARK(BM_TessellateCurveToLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A trimmed surface with `count` boundaries, each a closed counter-clockwise square,
// in regions of four (one outer boundary, three holes).
struct Trims
{
    explicit Trims(int count)
    {
        mManager = DezManager::Create();
        mTrim = DezTrimNurbsSurface::Create(mManager, "trim");
        mTrim->SetNurbsSurface(DezNurbsSurface::Create(mManager, "surface"));
        const DezVector4 square[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
        for (int i = 0; i < count; ++i)
        {
            DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "loop");
            // Order 2 is degree 1, so the four points are joined by straight edges.
            curve->SetOrder(2);
            curve->SetDimension(2);
            // In a closed curve the last point joins the first, so the square needs four points
            // and no repeated corner.
            curve->InitControlPoints(4, DezNurbsCurve::eClosed);
            for (int p = 0; p < 4; ++p)
                curve->SetControlPointAt(square[p], p);
            DezBoundary* boundary = DezBoundary::Create(mManager, "boundary");
            boundary->AddCurve(curve);
            // A region has to be begun before its first boundary is added. This happens at i = 0,
            // 4, 8 and so on, so 1000 boundaries make 250 regions.
            if (i % 4 == 0)
                mTrim->BeginTrimRegion();
            mTrim->AddBoundary(boundary);
        }
    }
    ~Trims() { mManager->Destroy(); }
    // A copy would hold the same manager, and both destructors would then destroy it.
    Trims(const Trims&) = delete;
    Trims& operator=(const Trims&) = delete;

    DezManager* mManager;
    DezTrimNurbsSurface* mTrim;
};

void BM_RebuildRegions(benchmark::State& state)
{
    Trims trims(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // The same surface is rebuilt in every iteration, so each pass after the first starts from
        // the regions the previous one left.
        trims.mTrim->RebuildRegions();
        benchmark::DoNotOptimize(trims.mTrim->GetTrimRegionCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildRegions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetEveryBoundary(benchmark::State& state)
{
    Trims trims(static_cast<int>(state.range(0)));
    DezTrimNurbsSurface* trim = trims.mTrim;
    for (auto _ : state)
    {
        int found = 0;
        // Boundary indices start again at 0 in each region, hence the nested loops. Both counts
        // are read once per loop, which leaves GetBoundary as the call made once per boundary.
        for (int region = 0, regions = trim->GetTrimRegionCount(); region < regions; ++region)
            for (int i = 0, count = trim->GetBoundaryCount(region); i < count; ++i)
                found += trim->GetBoundary(i, region) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetEveryBoundary)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IsValid(benchmark::State& state)
{
    Trims trims(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(trims.mTrim->IsValid(true));
    // One call covers the whole surface, so its time is spread over the boundaries to give a rate
    // comparable with the other trim benchmarks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IsValid)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
