// NURBS curve and its evaluator: counts, knot shapes, sampling (checked against an
// independent de Boor evaluation), bounds on any input, copies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "diviva/geometry/dezline.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{

struct NurbsCurveTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }

    DezNurbsCurve* MakeCurve(int order, DezNurbsCurve::EType type, const std::vector<DezVector4>& points,
                             const std::vector<double>& knots)
    {
        DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "curve");
        curve->SetOrder(order);
        curve->InitControlPoints(static_cast<int>(points.size()), type);
        for (size_t i = 0; i < points.size(); ++i)
            curve->SetControlPointAt(points[i], static_cast<int>(i));
        EXPECT_EQ(curve->GetKnotCount(), static_cast<int>(knots.size()));
        for (size_t i = 0; i < knots.size(); ++i)
            curve->GetKnotVector()[i] = knots[i];
        return curve;
    }

    DezManager* mManager = nullptr;
};

// De Boor's algorithm over the usual domain [U[degree], U[count]] (the last span is
// taken for the end of the domain). The points are blended as they are stored, the
// weight in w, and the result divided by the blended weight, as the curve does.
DezVector4 DeBoor(const std::vector<DezVector4>& P, const std::vector<double>& U, int degree, double u)
{
    const int count = static_cast<int>(P.size());
    int span = degree;
    while (span + 1 < count && u >= U[span + 1])
        ++span;
    std::vector<DezVector4> d(degree + 1);
    for (int j = 0; j <= degree; ++j)
        d[j] = P[span - degree + j];
    for (int r = 1; r <= degree; ++r)
        for (int j = degree; j >= r; --j)
        {
            const int i = span - degree + j;
            const double alpha = (u - U[i]) / (U[i + degree + 1 - r] - U[i]);
            d[j] = d[j - 1] * (1.0 - alpha) + d[j] * alpha;
        }
    const DezVector4& h = d[degree];
    return DezVector4(h[0] / h[3], h[1] / h[3], h[2] / h[3], 1.0);
}

void ExpectNear(const DezVector4& actual, const DezVector4& expected)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "component " << i;
}

const std::vector<DezVector4> kCubicPoints = {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, 2, 1, 1}, {4, 0, 0, 1}};
const std::vector<double> kBezierKnots = {0, 0, 0, 0, 1, 1, 1, 1};

} // namespace

TEST_F(NurbsCurveTest, NewCurveHasNoOrderAndNoCounts)
{
    DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "c");
    EXPECT_EQ(curve->GetOrder(), -1);
    EXPECT_EQ(curve->GetDimension(), 3);
    EXPECT_EQ(curve->GetType(), DezNurbsCurve::eOpen);
    EXPECT_EQ(curve->GetKnotVector(), nullptr);
    EXPECT_EQ(curve->GetKnotCount(), -1);
    EXPECT_EQ(curve->GetSpanCount(), -1);
    EXPECT_EQ(curve->GetAttributeType(), DezNodeAttribute::eNurbsCurve);
}

// Sizes from files: nothing throws, a refused size allocates nothing.
TEST_F(NurbsCurveTest, UnusableSizesAllocateNothing)
{
    struct Case
    {
        const char* what;
        int order;
        int count;
    };
    const Case cases[] = {{"order never set", -1, 0},
                          {"negative count", 4, -2},
                          {"count above the bound", 4, 1 << 25},
                          {"knot count beyond int", INT_MAX, INT_MAX}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "c");
        curve->SetOrder(c.order);
        ASSERT_NO_THROW(curve->InitControlPoints(c.count, DezNurbsCurve::ePeriodic));
        EXPECT_EQ(curve->GetControlPointsCount(), 0);
        EXPECT_EQ(curve->GetKnotVector(), nullptr);
        DezArray<DezVector4> points;
        EXPECT_EQ(curve->TessellateCurve(points, 4), 0);
    }
    DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "c");
    curve->SetOrder(INT_MAX);
    curve->InitControlPoints(3);
    EXPECT_EQ(curve->GetKnotCount(), -1);
}

TEST_F(NurbsCurveTest, CubicSamplesMatchDeBoor)
{
    DezNurbsCurve* curve = MakeCurve(4, DezNurbsCurve::eOpen, kCubicPoints, kBezierKnots);
    DezArray<DezVector4> points;
    ASSERT_EQ(curve->TessellateCurve(points, 4), 5);
    ASSERT_EQ(points.GetCount(), 5);
    for (int s = 0; s < 5; ++s)
        ExpectNear(points[s], DeBoor(kCubicPoints, kBezierKnots, 3, s * 0.25));
    ExpectNear(points[0], kCubicPoints.front());
    ExpectNear(points[4], kCubicPoints.back());

    // Step 0 gives the point at the last knot only, appended after what is there.
    EXPECT_EQ(curve->TessellateCurve(points, 0), 1);
    ASSERT_EQ(points.GetCount(), 6);
    ExpectNear(points[5], kCubicPoints.back());
}

// Several spans, unequal knots and weights: every sample agrees with de Boor.
TEST_F(NurbsCurveTest, SamplesBecomeALine)
{
    DezNurbsCurve* curve = MakeCurve(4, DezNurbsCurve::eOpen, kCubicPoints, kBezierKnots);
    DezLine* line = curve->TessellateCurve(4);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->GetName(), curve->GetName());
    ASSERT_EQ(line->GetControlPointsCount(), 5);
    ASSERT_EQ(line->GetIndexArraySize(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(line->GetPointIndexAt(i), i);
        ExpectNear(line->GetControlPoints()[i], DeBoor(kCubicPoints, kBezierKnots, 3, i * 0.25));
    }
    ASSERT_EQ(line->GetEndPointCount(), 1);
    EXPECT_EQ(line->GetEndPointAt(0), 4);

    DezNurbsCurve* empty = DezNurbsCurve::Create(mManager, "empty");
    EXPECT_EQ(empty->TessellateCurve(4), nullptr);
}

TEST_F(NurbsCurveTest, RationalMultiSpanSamplesMatchDeBoor)
{
    const std::vector<DezVector4> P = {{0, 0, 0, 1},  {1, 3, 0, 0.5}, {2, -1, 1, 2},  {4, 2, 0, 1},
                                       {5, 0, 2, 0.8}, {7, 1, 0, 1},   {8, -2, 1, 1.5}};
    for (int order : {2, 3, 4})
    {
        SCOPED_TRACE(order);
        const int degree = order - 1;
        std::vector<double> U(degree + 1, 0.0);
        const double interior[] = {0.5, 1.25, 2.0, 2.0, 3.5, 4.0};
        for (int i = 0; i < 7 - order; ++i)
            U.push_back(interior[i]);
        U.insert(U.end(), degree + 1, 5.0);
        DezNurbsCurve* curve = MakeCurve(order, DezNurbsCurve::eOpen, P, U);
        const int step = 3;
        DezArray<DezVector4> points;
        const int count = curve->TessellateCurve(points, step);
        // The parameters: `step` per interval between distinct knots, then the end.
        std::vector<double> expected;
        for (size_t i = 0; i + 1 < U.size(); ++i)
            if (U[i + 1] != U[i] && U[i] >= U[degree] && U[i + 1] <= U[7])
                for (int s = 0; s < step; ++s)
                    expected.push_back(U[i] + s * (U[i + 1] - U[i]) / step);
        expected.push_back(U[7]);
        ASSERT_EQ(count, static_cast<int>(expected.size()));
        for (int s = 0; s < count; ++s)
        {
            SCOPED_TRACE(expected[s]);
            ExpectNear(points[s], DeBoor(P, U, degree, expected[s]));
        }
    }
}

TEST_F(NurbsCurveTest, NegativeParametersAreSkipped)
{
    DezNurbsCurve* curve = MakeCurve(4, DezNurbsCurve::eOpen, kCubicPoints, {-1, -1, -1, -1, 1, 1, 1, 1});
    DezArray<DezVector4> points;
    // u = -1 and -0.5 are skipped; 0, 0.5 and the end remain.
    EXPECT_EQ(curve->TessellateCurve(points, 4), 3);
    ExpectNear(points[2], kCubicPoints.back());
}

// Curves the sampling refuses: no point, and nothing read outside the arrays.
TEST_F(NurbsCurveTest, SamplingRefusesCurvesItCannotEvaluate)
{
    struct Case
    {
        const char* what;
        int order;
        int count;
        int orderAfterSizing;
    };
    const Case cases[] = {{"order 1", 1, 4, 1},
                          {"order 0", 0, 4, 0},
                          {"fewer points than the order", 4, 3, 4},
                          {"order raised after sizing", 2, 4, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "c");
        curve->SetOrder(c.order);
        curve->InitControlPoints(c.count, DezNurbsCurve::eOpen);
        for (int i = 0; i < curve->GetControlPointsCount(); ++i)
            curve->SetControlPointAt(DezVector4(i, 0, 0, 1), i);
        curve->SetOrder(c.orderAfterSizing);
        DezArray<DezVector4> points;
        EXPECT_EQ(curve->TessellateCurve(points, 4), 0);
        EXPECT_EQ(points.GetCount(), 0);
    }
}

// Closed and periodic curves read their extra points by wrapping; every sample is a
// finite point taken from within the control points.
TEST_F(NurbsCurveTest, ClosedAndPeriodicSamplesStayWithinThePoints)
{
    const std::vector<DezVector4> square = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    for (DezNurbsCurve::EType type : {DezNurbsCurve::eClosed, DezNurbsCurve::ePeriodic})
    {
        SCOPED_TRACE(type);
        DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "c");
        curve->SetOrder(3);
        curve->InitControlPoints(4, type);
        for (int i = 0; i < 4; ++i)
            curve->SetControlPointAt(square[i], i);
        for (int i = 0; i < curve->GetKnotCount(); ++i)
            curve->GetKnotVector()[i] = i - 2.0;
        DezArray<DezVector4> points;
        const int count = curve->TessellateCurve(points, 2);
        EXPECT_GT(count, 0);
        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ(points[i][3], 1.0);
            for (int axis = 0; axis < 2; ++axis)
            {
                EXPECT_GE(points[i][axis], -1e-12);
                EXPECT_LE(points[i][axis], 1.0 + 1e-12);
            }
        }
    }
}

// The evaluator keeps point indices within the count: periodic wraps, an unknown
// type reads as open, a zero weight sum or a missing point array fails with -1.
TEST_F(NurbsCurveTest, EvaluatorKeepsIndicesInRange)
{
    DezNurbsCurveEvaluator evaluator;
    std::vector<DezVector4> P = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 1, 0, 1}};
    // Span 3 of a quadratic over 3 points reads positions 1 to 3: position 3 is past the end.
    const double U[] = {0, 1, 2, 3, 4, 5, 6};
    DezVector4 open, unknown, periodic;
    evaluator.EvaluateCurvePoint(4, 3, 0, 2, 3.5, U, P.data(), open);
    evaluator.EvaluateCurvePoint(4, 3, 9, 2, 3.5, U, P.data(), unknown);
    evaluator.EvaluateCurvePoint(4, 3, 2, 2, 3.5, U, P.data(), periodic);
    ExpectNear(unknown, open);
    // Uniform quadratic at the middle of its span: (P1 + 6 P2 + P0) / 8 for the wrap.
    ExpectNear(periodic, P[1] * 0.125 + P[2] * 0.75 + P[0] * 0.125);

    std::vector<DezVector4> weightless = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}};
    DezVector4 failed;
    evaluator.EvaluateCurvePoint(3, 3, 0, 2, 2.5, U, weightless.data(), failed);
    EXPECT_EQ(failed[3], -1.0);
    evaluator.EvaluateCurvePoint(3, 0, 0, 2, 2.5, U, nullptr, failed);
    EXPECT_EQ(failed[3], -1.0);

    EXPECT_EQ(evaluator.FindSpan(3, 2, 4.0, U), 3);
    double basis[3];
    evaluator.GetBasisFunction(3, 0, 2, 2, 2.5, U, basis);
    EXPECT_NEAR(basis[0] + basis[1] + basis[2], 1.0, 1e-12);
}

TEST_F(NurbsCurveTest, KnotShapes)
{
    struct Case
    {
        const char* what;
        int order;
        std::vector<double> knots;
        bool full;
        bool bezier;
    };
    const Case cases[] = {
        {"clamped cubic", 4, {0, 0, 0, 0, 1, 1, 1, 1}, true, true},
        {"short start", 4, {0, 0, 0, 1, 1, 1, 1, 1}, false, false},
        {"two cubic pieces", 4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, true, true},
        {"group count off", 4, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, true, false},
        {"interior group split", 3, {0, 0, 0, 1, 2, 3, 3, 3}, true, false},
        {"order 1", 1, {0, 1, 2}, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int count = static_cast<int>(c.knots.size()) - c.order;
        DezNurbsCurve* curve = MakeCurve(c.order, DezNurbsCurve::eOpen, std::vector<DezVector4>(count), c.knots);
        EXPECT_EQ(curve->FullMultiplicity(), c.full);
        EXPECT_EQ(curve->IsBezier(), c.bezier);
    }
    // More points than the knots were sized for: the shapes are not judged from
    // knots that do not exist.
    DezNurbsCurve* grown = MakeCurve(4, DezNurbsCurve::eOpen, kCubicPoints, kBezierKnots);
    grown->InitControlPoints(10);
    EXPECT_FALSE(grown->FullMultiplicity());
    EXPECT_FALSE(grown->IsBezier());
    EXPECT_EQ(grown->GetKnotVector(), nullptr); // no caller reads knots that do not exist
    // The same when the order is raised after the points were made.
    DezNurbsCurve* raised = MakeCurve(2, DezNurbsCurve::eOpen, kCubicPoints, {0, 0, 1, 2, 3, 3});
    ASSERT_NE(raised->GetKnotVector(), nullptr);
    raised->SetOrder(4);
    EXPECT_EQ(raised->GetKnotCount(), 8);
    EXPECT_EQ(raised->GetKnotVector(), nullptr);
}

TEST_F(NurbsCurveTest, CopyReproducesTheCurve)
{
    DezNurbsCurve* source = MakeCurve(3, DezNurbsCurve::eClosed, kCubicPoints, {0, 1, 2, 3, 4, 5, 6, 7});
    source->SetDimension(2);
    source->SetRational(false);
    DezNurbsCurve* target = MakeCurve(4, DezNurbsCurve::eOpen, kCubicPoints, kBezierKnots);
    target->Copy(*source);
    EXPECT_EQ(target->GetOrder(), 3);
    EXPECT_EQ(target->GetDimension(), 2);
    EXPECT_EQ(target->GetType(), DezNurbsCurve::eClosed);
    ASSERT_EQ(target->GetKnotCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(target->GetKnotVector()[i], i);
    ASSERT_EQ(target->GetControlPointsCount(), 4);
    EXPECT_EQ(target->GetControlPoints()[2], kCubicPoints[2]);
}
