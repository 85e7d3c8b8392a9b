// Surface evaluators: point counts per curve type and mode, sample parameters,
// corner and control-point reproduction, wrapped windows, caps, weighted mappings,
// NURBS surfaces against reference points (scipy's BSpline, kept as a fixture), and
// counts from files that give no grid.
#include "diviva/conversion/dezsurfaceevaluator.h"

#include "diviva/geometry/dezweightedmapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

struct Destroyer
{
    void operator()(DezSurfaceEvaluator* e) const { e->Destroy(); }
};
using Evaluator = std::unique_ptr<DezSurfaceEvaluator, Destroyer>;

std::vector<double> Grid(unsigned nu, unsigned nv, double z = 0)
{
    std::vector<double> p;
    for (unsigned r = 0; r < nv; ++r)
        for (unsigned c = 0; c < nu; ++c)
        {
            p.push_back(c);
            p.push_back(r);
            p.push_back(z + 0.1 * ((c * 7 + r * 3) % 5));
            p.push_back(1);
        }
    return p;
}

struct Output
{
    std::vector<double> points, normals;
    unsigned x = 0, y = 0;
};

Output Evaluate(DezSurfaceEvaluator* e, std::vector<double>& source, unsigned nu, unsigned nv,
           DezWeightedMapping* mapping = nullptr)
{
    Output o;
    e->SetSourceArray(source.data(), nu, nv);
    o.x = e->GetCurvePointCountX();
    o.y = e->GetCurvePointCountY();
    o.points.assign(4 * size_t(o.x) * o.y, 1.0);
    o.normals.assign(4 * size_t(o.x) * o.y, 1.0);
    e->SetDestinationArray(o.points.data());
    e->SetDestinationNormalArray(o.normals.data());
    e->EvaluateSurface(mapping);
    return o;
}

TEST(UniformEvaluator, PointCounts)
{
    struct Case
    {
        int type;
        unsigned n, step;
        int closed;
        unsigned expected;
    };
    const Case cases[] = {
        {0, 4, 4, 0, 13}, // bicubic Bezier
        {3, 6, 4, 0, 13}, // B-spline open: 3 spans
        {3, 6, 4, 1, 24}, // closed: 6 spans
        {0, 12, 1, 1, 18}, // closed Bezier: 4 + 8/3 spans
        {4, 5, 1, 0, 5},  // linear
        {1, 5, 2, 0, 9},  // quadratic Bezier: 2 spans of 4 samples
        {3, 3, 4, 0, 0},  // fewer points than the order: no grid
        {0, 0, 4, 1, 0},
    };
    for (const Case& c : cases)
    {
        Evaluator e(DezGeneralUniformSurfaceCreate(c.type, 4));
        e->SetEvaluationModeU(c.closed);
        e->SetEvaluationStepU(c.step);
        e->SetEvaluationStepV(1);
        std::vector<double> src = Grid(std::max(1u, c.n), 2);
        e->SetSourceArray(src.data(), c.n, 2);
        EXPECT_EQ(e->GetCurvePointCountX(), c.expected) << c.type << " " << c.n;
        EXPECT_EQ(e->GetCurvePointCountY(), c.expected ? 2u : 0u);
    }
    // Step 0 is taken as 1; an unknown curve type changes nothing.
    Evaluator e(DezGeneralUniformSurfaceCreate(4, 4));
    e->SetEvaluationStepU(0);
    SetSurfaceCurveTypeU(e.get(), 9);
    std::vector<double> src = Grid(3, 3);
    e->SetSourceArray(src.data(), 3, 3);
    EXPECT_EQ(e->GetCurvePointCountX(), 3u);
}

TEST(UniformEvaluator, BezierPatchCornersAndMapping)
{
    Evaluator e(DezGeneralUniformSurfaceCreate(0, 0));
    std::vector<double> src = Grid(4, 4);
    DezWeightedMapping mapping(16, 169);
    Output o = Evaluate(e.get(), src, 4, 4, &mapping);
    ASSERT_EQ(o.x, 13u);
    ASSERT_EQ(o.y, 13u);
    auto point = [&](unsigned c, unsigned r) { return &o.points[4 * (size_t(r) * o.x + c)]; };
    auto cp = [&](unsigned c, unsigned r) { return &src[4 * (size_t(r) * 4 + c)]; };
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(point(0, 0)[k], cp(0, 0)[k]);
        EXPECT_EQ(point(12, 0)[k], cp(3, 0)[k]);
        EXPECT_EQ(point(0, 12)[k], cp(0, 3)[k]);
        EXPECT_EQ(point(12, 12)[k], cp(3, 3)[k]);
    }
    EXPECT_EQ(o.points[3], 1.0); // the fourth component is left as set
    ASSERT_EQ(mapping.GetRelationCount(DezWeightedMapping::eDestination, 0), 1);
    EXPECT_EQ(mapping.GetRelation(DezWeightedMapping::eDestination, 0, 0).mIndex, 0);
    EXPECT_EQ(mapping.GetRelation(DezWeightedMapping::eDestination, 0, 0).mWeight, 1.0);
    // Normals: the flat-ish grid has normals along +z or -z, unnormalised.
    EXPECT_GT(std::fabs(o.normals[4 * 84 + 2]), 0.0);
}

TEST(UniformEvaluator, AccumulatedParameters)
{
    // Bezier with step 2 (six samples a span): the last parameter is
    // 0.9999999999999999, so the last point misses the last control point.
    Evaluator e(DezGeneralUniformSurfaceCreate(0, 4));
    e->SetEvaluationStepU(2);
    e->SetEvaluationStepV(1);
    // x = t^3 along the row, so the last point shows the parameter.
    std::vector<double> src = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1,
                               0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
    Output o = Evaluate(e.get(), src, 4, 2);
    ASSERT_EQ(o.x, 7u);
    double t = 0;
    for (int i = 0; i < 6; ++i)
        t += 1.0 / 6;
    EXPECT_EQ(t, 0.9999999999999999);
    EXPECT_NE(o.points[4 * 6], 1.0);
    EXPECT_NEAR(o.points[4 * 6], 1.0, 1e-15);
    // With step 4 (12 samples) the sum is exactly 1.
    e->SetEvaluationStepU(4);
    o = Evaluate(e.get(), src, 4, 2);
    EXPECT_EQ(o.points[4 * 12], 1.0);
}

TEST(UniformEvaluator, LinearReproducesControlPoints)
{
    Evaluator e(DezGeneralUniformSurfaceCreate(4, 4));
    e->SetEvaluationStepU(1);
    e->SetEvaluationStepV(1);
    std::vector<double> src = Grid(5, 3);
    Output o = Evaluate(e.get(), src, 5, 3);
    ASSERT_EQ(o.x, 5u);
    ASSERT_EQ(o.y, 3u);
    for (size_t i = 0; i < 15; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(o.points[4 * i + k], src[4 * i + k]);
}

TEST(UniformEvaluator, ClosedBSplineWrapsTheLastSpan)
{
    Evaluator e(DezGeneralUniformSurfaceCreate(3, 4));
    e->SetEvaluationModeU(1);
    e->SetEvaluationStepV(1);
    std::vector<double> src = Grid(6, 2);
    DezWeightedMapping mapping(12, 48);
    Output o = Evaluate(e.get(), src, 6, 2, &mapping);
    ASSERT_EQ(o.x, 24u);
    // The last span (points 20 to 23 of the first row) blends 5, 0, 1, 2.
    std::set<int> sources;
    for (int k = 0; k < mapping.GetRelationCount(DezWeightedMapping::eDestination, 21); ++k)
        sources.insert(mapping.GetRelation(DezWeightedMapping::eDestination, 21, k).mIndex);
    EXPECT_EQ(sources, (std::set<int>{5, 0, 1, 2}));
}

TEST(UniformEvaluator, CollapsedRowSetsCapAndRepairsNormals)
{
    // A sphere-like patch: the first row is one repeated point.
    std::vector<double> src;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const double rad = r == 0 ? 0 : r, a = c * 0.5;
            src.insert(src.end(), {rad * std::cos(a), rad * std::sin(a), r == 0 ? 1.0 : 1.0 - 0.2 * r, 1});
        }
    Evaluator e(DezGeneralUniformSurfaceCreate(0, 0));
    Output o = Evaluate(e.get(), src, 4, 4);
    EXPECT_TRUE(e->GetBottomCapV());
    EXPECT_FALSE(e->GetTopCapV());
    const double* first = &o.normals[0];
    EXPECT_GT(std::fabs(first[0]) + std::fabs(first[1]) + std::fabs(first[2]), 0.0);
    for (unsigned c = 1; c < o.x; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(o.normals[4 * c + k], first[k]);

    // A single point per row: both V caps; a single row: both U caps.
    Evaluator f(DezGeneralUniformSurfaceCreate(4, 4));
    std::vector<double> column = Grid(1, 3);
    f->SetSourceArray(column.data(), 1, 3);
    EXPECT_TRUE(f->GetBottomCapV());
    EXPECT_TRUE(f->GetTopCapV());
    std::vector<double> row = Grid(3, 1);
    f->SetSourceArray(row.data(), 3, 1);
    EXPECT_TRUE(f->GetBottomCapU());
    EXPECT_TRUE(f->GetTopCapU());
    EXPECT_EQ(f->GetCurvePointCountX(), 0u); // one row gives no 2 x 2 grid
}

TEST(UniformEvaluator, ResourcingRecomputesWithoutTouchingAMapping)
{
    Evaluator e(DezGeneralUniformSurfaceCreate(3, 3));
    std::vector<double> a = Grid(4, 4), b = Grid(4, 4, 5);
    DezWeightedMapping mapping(16, 25);
    Output o = Evaluate(e.get(), a, 4, 4, &mapping);
    ASSERT_EQ(o.x * o.y, 25u);
    const int relations = mapping.GetRelationCount(DezWeightedMapping::eDestination, 12);
    EXPECT_EQ(relations, 16);
    Output p = Evaluate(e.get(), b, 4, 4);
    EXPECT_EQ(mapping.GetRelationCount(DezWeightedMapping::eDestination, 12), relations);
    EXPECT_NEAR(p.points[4 * 12 + 2] - o.points[4 * 12 + 2], 5.0, 1e-12);
}

// NURBS.

struct NurbsCase
{
    unsigned ku, kv, nu, nv, su, sv;
    int cu, cv;
    std::vector<double> tu, tv, cps, weights, expected;
    unsigned x, y;
};

std::vector<NurbsCase> ReadCases()
{
    std::ifstream in(DIVIVA_TESTDATA "/conversion/nurbs_surfaces.txt");
    in.imbue(std::locale::classic());
    std::vector<NurbsCase> cases;
    NurbsCase c;
    while (in >> c.ku >> c.kv >> c.nu >> c.nv >> c.su >> c.sv >> c.cu >> c.cv)
    {
        const size_t knu = c.cu ? c.nu + 2 * c.ku - 1 : c.nu + c.ku, knv = c.cv ? c.nv + 2 * c.kv - 1 : c.nv + c.kv;
        c.tu.resize(knu);
        c.tv.resize(knv);
        for (double& v : c.tu)
            in >> v;
        for (double& v : c.tv)
            in >> v;
        c.cps.clear();
        c.weights.clear();
        for (size_t i = 0; i < size_t(c.nu) * c.nv; ++i)
        {
            double x, y, z, w;
            in >> x >> y >> z >> w;
            c.cps.insert(c.cps.end(), {x, y, z, w});
            c.weights.push_back(w);
        }
        in >> c.x >> c.y;
        c.expected.resize(3 * size_t(c.x) * c.y);
        for (double& v : c.expected)
            in >> v;
        cases.push_back(c);
    }
    return cases;
}

Output RunNurbs(NurbsCase& c, DezWeightedMapping* mapping = nullptr)
{
    Evaluator e(DezNurbsSurfaceEvaluatorCreate(c.ku, c.kv));
    e->SetEvaluationModeU(c.cu);
    e->SetEvaluationModeV(c.cv);
    e->SetEvaluationStepU(c.su);
    e->SetEvaluationStepV(c.sv);
    e->SetSourceArray(c.cps.data(), c.nu, c.nv);
    e->SetAuxSourceArray(1, c.tu.data());
    e->SetAuxSourceArray(2, c.tv.data());
    e->SetAuxSourceArray(0, c.weights.data());
    return Evaluate(e.get(), c.cps, c.nu, c.nv, mapping);
}

TEST(NurbsEvaluator, MatchesReferencePoints)
{
    std::vector<NurbsCase> cases = ReadCases();
    ASSERT_EQ(cases.size(), 5u);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        NurbsCase& c = cases[i];
        Output o = RunNurbs(c);
        ASSERT_EQ(o.x, c.x) << "case " << i;
        ASSERT_EQ(o.y, c.y) << "case " << i;
        for (size_t p = 0; p < size_t(o.x) * o.y; ++p)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(o.points[4 * p + k], c.expected[3 * p + k], 1e-12) << "case " << i << " point " << p;
    }
}

TEST(NurbsEvaluator, SpansSkipsAndWeights)
{
    std::vector<NurbsCase> cases = ReadCases();
    ASSERT_GE(cases.size(), 3u);
    // Bezier knots: one span a direction, X = Y = 5.
    EXPECT_EQ(cases[0].x, 5u);
    // (0,0,0,0,1,1,2,2,2,2): the interval [1,1) is skipped, 2 spans.
    EXPECT_EQ(KDEZNURBSurfaceEvaluator::Find_Number_Of_Span(cases[1].tu.data(), 10, 4), 2u);
    DezWeightedMapping mapping(30, 7 * 5);
    Output o = RunNurbs(cases[1], &mapping);
    ASSERT_EQ(o.x, 7u);
    // The second span's window starts two control points further: the first point
    // of the second span (column 3) draws on column 2, not on column 0 or 1.
    std::set<int> columns;
    for (int k = 0; k < mapping.GetRelationCount(DezWeightedMapping::eDestination, 3); ++k)
        columns.insert(mapping.GetRelation(DezWeightedMapping::eDestination, 3, k).mIndex % 6);
    EXPECT_EQ(columns.count(0), 0u);
    EXPECT_EQ(columns.count(1), 0u);

    // A weight of 2 doubles that control point's mapping weight (not divided by W).
    NurbsCase c = cases[0];
    DezWeightedMapping plain(16, 25), heavy(16, 25);
    RunNurbs(c, &plain);
    c.weights[5] = 2;
    RunNurbs(c, &heavy);
    const int at = plain.GetRelationIndex(DezWeightedMapping::eDestination, 6, 5);
    const int at2 = heavy.GetRelationIndex(DezWeightedMapping::eDestination, 6, 5);
    ASSERT_GE(at, 0);
    ASSERT_GE(at2, 0);
    EXPECT_DOUBLE_EQ(heavy.GetRelation(DezWeightedMapping::eDestination, 6, at2).mWeight,
                     2 * plain.GetRelation(DezWeightedMapping::eDestination, 6, at).mWeight);
}

TEST(NurbsEvaluator, ClosedKnotTypeReadsOnlyItsKnots)
{
    // The closed knot type holds n + k + 1 knots; the closed mode continues their
    // spacing instead of reading beyond. The continued vector equals the periodic
    // layout of the reference case 4 (uniform knots).
    std::vector<NurbsCase> cases = ReadCases();
    NurbsCase c = cases[4];
    Output reference = RunNurbs(c);
    std::vector<double> shortKnots(c.tu.begin(), c.tu.begin() + c.nu + c.ku + 1);
    Evaluator e(DezNurbsSurfaceEvaluatorCreate(c.ku, c.kv));
    auto* nurbs = static_cast<KDEZNURBSurfaceEvaluator*>(e.get());
    e->SetEvaluationModeU(1);
    e->SetEvaluationStepU(c.su);
    e->SetEvaluationStepV(c.sv);
    e->SetAuxSourceArray(1, shortKnots.data());
    nurbs->SetKnotCountU(static_cast<unsigned>(shortKnots.size()));
    e->SetAuxSourceArray(2, c.tv.data());
    e->SetAuxSourceArray(0, c.weights.data());
    Output o = Evaluate(e.get(), c.cps, c.nu, c.nv);
    ASSERT_EQ(o.points.size(), reference.points.size());
    for (size_t i = 0; i < o.points.size(); ++i)
        EXPECT_NEAR(o.points[i], reference.points[i], 1e-12);
}

TEST(NurbsEvaluator, CountsFromFilesThatGiveNoGrid)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        unsigned k, n;
        std::vector<double> knots;
    };
    const Case cases[] = {
        {4, 3, {0, 0, 0, 0, 1, 1, 1}},          // fewer points than the order
        {4, 4, {0, 0, 0, 0, 0, 0, 0, 0}},       // no non-degenerate span
        {4, 4, {0, 0, 0, 0, 1, 1, 1, inf}},     // not finite
        {4, 4, {0, 0, 0, 1, 0.5, 1, 1, 1}},     // decreasing
    };
    for (const Case& c : cases)
    {
        Evaluator e(DezNurbsSurfaceEvaluatorCreate(c.k, 2));
        std::vector<double> src = Grid(std::max(c.n, 1u), 2);
        std::vector<double> tv = {0, 0, 1, 1};
        std::vector<double> knots = c.knots;
        e->SetAuxSourceArray(1, knots.data());
        e->SetAuxSourceArray(2, tv.data());
        Output o = Evaluate(e.get(), src, c.n, 2);
        EXPECT_EQ(o.x, 0u);
        EXPECT_EQ(o.y, 0u);
    }
    // A huge step overflows no count: refused.
    Evaluator e(DezNurbsSurfaceEvaluatorCreate(2, 2));
    std::vector<double> src = Grid(2, 2), t = {0, 0, 1, 1};
    e->SetEvaluationStepU(0xffffffffu);
    e->SetEvaluationStepV(0xffffffffu);
    e->SetAuxSourceArray(1, t.data());
    e->SetAuxSourceArray(2, t.data());
    e->SetSourceArray(src.data(), 2, 2);
    EXPECT_EQ(e->GetCurvePointCountX(), 0u);
    // An unknown auxiliary index stores nothing but forgets the counts: knots
    // changed in place are seen only then.
    e->SetEvaluationStepU(1);
    e->SetEvaluationStepV(1);
    EXPECT_EQ(e->GetCurvePointCountX(), 2u);
    std::fill(t.begin(), t.end(), 0.0); // no span left
    EXPECT_EQ(e->GetCurvePointCountX(), 2u);
    e->SetAuxSourceArray(7, nullptr);
    EXPECT_EQ(e->GetCurvePointCountX(), 0u);
}

} // namespace
