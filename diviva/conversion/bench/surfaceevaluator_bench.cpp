// Surface evaluators: a cubic and a quintic NURBS surface evaluated at 100^2 to
// 1000^2 points (items are points), a bicubic patch likewise, and the weighted
// mapping of the cubic surface; one evaluator re-evaluated each iteration, as for
// the blend-shape targets.
#include "diviva/conversion/dezsurfaceevaluator.h"
#include "diviva/geometry/dezweightedmapping.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace diviva;

namespace
{

constexpr unsigned kCount = 12; // control points per direction

// Returns x, y, z and w for each point, row by row: 12 * 12 * 4 = 576 doubles.
std::vector<double> ControlPoints()
{
    std::vector<double> p;
    for (unsigned r = 0; r < kCount; ++r)
        for (unsigned c = 0; c < kCount; ++c)
            p.insert(p.end(), {double(c), double(r), std::sin(c * 0.7) * std::cos(r * 0.4), 1});
    return p;
}

// Builds kCount + k knots for order k, with each end value repeated k times. Order 4 gives four
// zeros, 1 to 8 and four nines, 16 knots over 9 spans; order 6 gives 18 knots over 7 spans.
std::vector<double> ClampedKnots(unsigned k)
{
    std::vector<double> t;
    for (unsigned i = 0; i < k; ++i)
        t.push_back(0);
    for (unsigned i = 1; i < kCount - k + 1; ++i)
        t.push_back(i);
    for (unsigned i = 0; i < k; ++i)
        t.push_back(kCount - k + 1);
    return t;
}

// A NURBS evaluator of a clamped surface of the given order and step, with its
// destination arrays; the caller destroys it.
struct NurbsRun
{
    // The evaluator is handed raw pointers into these vectors, so they must not be resized while
    // it is in use.
    std::vector<double> cps = ControlPoints(), weights = std::vector<double>(kCount * kCount, 1.0), knots;
    std::vector<double> out, normals;
    KDEZNURBSurfaceEvaluator* e;
    size_t points;

    NurbsRun(unsigned order, unsigned step) : knots(ClampedKnots(order)), e(DezNurbsSurfaceEvaluatorCreate(order, order))
    {
        // One weight that differs makes the surface truly rational; with equal weights they would
        // cancel out. Index 20 is row 1, column 8 of the 12 x 12 grid.
        weights[20] = 2;
        e->SetEvaluationStepU(step);
        e->SetEvaluationStepV(step);
        e->SetSourceArray(cps.data(), kCount, kCount);
        // Both directions share one knot vector, which works because they have the same order and
        // the same number of control points.
        e->SetAuxSourceArray(1, knots.data());
        e->SetAuxSourceArray(2, knots.data());
        e->SetAuxSourceArray(0, weights.data());
        // The point counts depend on the steps and on the source size, so they are read only after
        // both are set. The destination arrays are then sized from them, four doubles per point.
        points = size_t(e->GetCurvePointCountX()) * e->GetCurvePointCountY();
        out.assign(4 * points, 1.0);
        normals.assign(4 * points, 1.0);
        e->SetDestinationArray(out.data());
        e->SetDestinationNormalArray(normals.data());
    }
    // The struct owns the evaluator, so a NurbsRun must not be copied: both copies would destroy
    // the same one.
    ~NurbsRun() { e->Destroy(); }
};

void BM_NurbsSurface(benchmark::State& state)
{
    const unsigned order = static_cast<unsigned>(state.range(0));
    const unsigned side = static_cast<unsigned>(state.range(1));
    const unsigned spans = kCount - order + 1;
    // The division rounds down, so side is a target. For order 4 and side 100, 99 / 9 gives 11
    // steps per span, which fills 99 intervals exactly; for order 6, 99 / 7 gives 14 and only 98
    // intervals. The item count therefore uses the evaluator's own point count.
    const unsigned step = (side - 1) / spans;
    NurbsRun run(order, step);
    KDEZNURBSurfaceEvaluator* e = run.e;
    // One evaluation ahead of the loop keeps the cost of a first run out of the timing.
    e->EvaluateSurface(nullptr);
    for (auto _ : state)
    {
        e->SetSourceArray(run.cps.data(), kCount, kCount);
        e->EvaluateSurface(nullptr);
        benchmark::DoNotOptimize(run.out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.points));
}
BENCHMARK(BM_NurbsSurface)
    ->Args({4, 100})
    ->Args({4, 316})
    ->Args({4, 1000})
    ->Args({6, 100})
    ->Args({6, 1000})
    ->Unit(benchmark::kMillisecond);

void BM_BicubicPatch(benchmark::State& state)
{
    const unsigned side = static_cast<unsigned>(state.range(0));
    std::vector<double> cps = ControlPoints();
    DezSurfaceEvaluator* e = DezGeneralUniformSurfaceCreate(3, 3);
    // A uniform cubic over 12 points has 12 - 3 = 9 spans per direction, so sides 100 and 1000
    // divide evenly into 11 and 111 steps.
    const unsigned step = (side - 1) / (kCount - 3);
    e->SetEvaluationStepU(step);
    e->SetEvaluationStepV(step);
    e->SetSourceArray(cps.data(), kCount, kCount);
    const size_t points = size_t(e->GetCurvePointCountX()) * e->GetCurvePointCountY();
    std::vector<double> out(4 * points, 1.0), normals(4 * points, 1.0);
    e->SetDestinationArray(out.data());
    e->SetDestinationNormalArray(normals.data());
    for (auto _ : state)
    {
        e->SetSourceArray(cps.data(), kCount, kCount);
        e->EvaluateSurface(nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points));
    e->Destroy();
}
BENCHMARK(BM_BicubicPatch)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_NurbsMapping(benchmark::State& state)
{
    const unsigned side = static_cast<unsigned>(state.range(0));
    // For order 4 the span count kCount - order + 1 equals kCount - 3.
    NurbsRun run(4, (side - 1) / (kCount - 3));
    for (auto _ : state)
    {
        // Sized for 144 source points and all evaluated points. A new mapping per iteration means
        // that no entries carry over, and that its construction and destruction are part of the
        // measured time.
        DezWeightedMapping mapping(kCount * kCount, static_cast<int>(run.points));
        run.e->EvaluateSurface(&mapping);
        benchmark::DoNotOptimize(&mapping);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.points));
}
BENCHMARK(BM_NurbsMapping)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);

} // namespace
