// Linear algebra values: tolerances, normal validity, equivalence, ranges, and the
// segment and quadratic solvers the triangulator relies on.
#include "components/aw/tessellation/awlinear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace awLinear;

namespace
{

// Pins exact results and failure signals of the linear algebra helpers, using small inputs that
// can be checked by hand. The tests share no state, so their order does not matter. Much of what
// they check is how a function reports that it has no answer: a false return, a cleared flag, a
// count of zero or a marker such as -1, sometimes beside an output that is still written. Changing
// one of those conventions fails here even when the geometry stays right.
TEST(AwLinear, Tolerances)
{
    // Comparing the copied bits demands the exact float, where gtest's float comparison would
    // accept a close neighbour.
    uint32_t bits = 0;
    std::memcpy(&bits, &epsilonTolFlt, 4);
    EXPECT_EQ(bits, 0x358637bdu);
    std::memcpy(&bits, &epsilon2TolFlt, 4);
    EXPECT_EQ(bits, 0x2b8cbcccu);
    EXPECT_EQ(parallelTol, 0.9999999999999848);
    // The second value is the square of the first (1.7453e-07 squared is 3.0462e-14), so the two
    // have to change together.
    EXPECT_DOUBLE_EQ(perpendicularTol, 1.745329251994321e-07);
    EXPECT_DOUBLE_EQ(perpendicular2Tol, 3.046174197867056e-14);
}

TEST(AwLinear, NormalValidity)
{
    // The cutoff lies between lengths 1e-13 and 2e-12. Below it the components are zeroed and
    // valid is false; above it even a tiny input is scaled to length 1.
    const Normal tiny(0, 0, 1e-13);
    EXPECT_FALSE(tiny.valid);
    EXPECT_EQ(tiny.z, 0.0);
    const Normal small(0, 0, 2e-12);
    EXPECT_TRUE(small.valid);
    EXPECT_EQ(small.z, 1.0);
    Vector v(3, 0, 4);
    EXPECT_TRUE(v.normalize());
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    // A failed normalize leaves the vector as it was, unlike the Normal constructor, which zeroes
    // it.
    Vector2 w(1e-13, 0);
    EXPECT_FALSE(w.normalize());
    EXPECT_EQ(w.x, 1e-13);
    EXPECT_EQ(Vector(1, -1, 1).orthogonalVector(), Vector::zero);
    // Comparisons with NaN are false, so a check that only rejects lengths below the cutoff would
    // let this one through as valid.
    const Normal nan(std::nan(""), 0, 0);
    EXPECT_FALSE(nan.valid);
}

TEST(AwLinear, EquivalenceIsStrict)
{
    EXPECT_FALSE(equivalent(Point(0, 0, 0), Point(0.5, 0, 0), 0.5));
    EXPECT_TRUE(equivalent(Point(0, 0, 0), Point(0.25, 0, 0), 0.5));
    EXPECT_FALSE(Point(std::nan(""), 0, 0) == Point(std::nan(""), 0, 0));
}

TEST(AwLinear, Ranges)
{
    Range2d r;
    r.setUnbounded();
    EXPECT_TRUE(r.contains(Point2(1e9, -1e9), 0));
    // Including a point must not shrink an unbounded range to that point. Size and area use -1 as
    // a marker; multiplying the two sizes would give +1, so area needs its own case.
    r.include(Point2(5, 5));
    EXPECT_TRUE(r.isUnbounded());
    EXPECT_EQ(r.size(), Vector2(-1, -1));
    EXPECT_EQ(r.area(), -1);

    Range1d a{0, 1};
    // Ranges that only touch, here at 1, do not intersect at tolerance 0.
    EXPECT_FALSE(a.intersects(Range1d{1, 2}, 0));
    EXPECT_TRUE(a.intersects(Range1d{0.5, 2}, 0));

    Range2d box{{0, 0}, {1, 1}};
    box.clipTo(Range2d{{2, 0}, {3, 1}});
    EXPECT_TRUE(box.isUnbounded()); // disjoint in x: min above max reads as unbounded

    const Range2d unit = Range2d::unitSquare;
    // The codes are 3 for crossing with both ends outside, 2 for leaving from inside, 0 for a miss
    // and 1 for both ends inside. The last segment lies on y = x + 1.5 and passes above the corner
    // (0, 1), but its bounding box overlaps the square: it gets 4, not 0, so 4 does not prove a
    // hit.
    EXPECT_EQ(classifySegmentRangeIntersection(unit, {-1, 0.5}, {2, 0.5}), 3);
    EXPECT_EQ(classifySegmentRangeIntersection(unit, {0.5, 0.5}, {2, 2}), 2);
    EXPECT_EQ(classifySegmentRangeIntersection(unit, {2, 2}, {3, 3}), 0);
    EXPECT_EQ(classifySegmentRangeIntersection(unit, {0.2, 0.2}, {0.8, 0.8}), 1);
    EXPECT_EQ(classifySegmentRangeIntersection(unit, {-1, 0.5}, {0.5, 2}), 4);

    EXPECT_DOUBLE_EQ(distance(Range1d{0, 1}, Range1d{3, 4}), 2);
    EXPECT_DOUBLE_EQ(distance(Range2d{{0, 0}, {1, 1}}, Range2d{{4, 5}, {6, 6}}), 5);
    const Range1d gap = intersect(Range1d{0, 1}, Range1d{1.5, 2}, 1);
    EXPECT_EQ(gap.min, 1); // a gap below tol gives [hi, lo]
    EXPECT_EQ(gap.max, 1.5);
}

TEST(AwLinear, SolveQuadratic)
{
    struct Case
    {
        double a, b, c;
        int count;
        double r0, r1;
    };
    // Two roots come in ascending order. A zero leading coefficient falls back to the linear
    // equation, so 2x - 4 gives the single root 2. A double root is reported twice with count 2.
    const Case cases[] = {
        {1, -3, 2, 2, 1, 2}, {0, 2, -4, 1, 2, 0}, {1, 0, 1, 0, 0, 0}, {1, 0, -4, 2, -2, 2}, {0, 0, 1, 0, 0, 0},
        {1, -2, 1, 2, 1, 1}, {2, 0, 0, 2, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The filler makes a root that was counted but never written fail the comparison.
        double roots[2] = {-99, -99};
        ASSERT_EQ(solveQuadratic(c.a, c.b, c.c, roots), c.count) << c.a << " " << c.b << " " << c.c;
        if (c.count >= 1)
        {
            EXPECT_NEAR(roots[0], c.r0, 1e-12);
        }
        if (c.count == 2)
        {
            EXPECT_NEAR(roots[1], c.r1, 1e-12);
        }
    }
}

TEST(AwLinear, SegmentIntersection)
{
    struct Case
    {
        Point a1, a2, b1, b2;
        bool hit;
        double t;
        bool single;
    };
    // The parameter t runs along the first segment and is -1 on a miss. Collinear overlap gives
    // the start of the shared part, 0.5 for x from 1 to 2, with single false; collinear segments
    // that only touch are a miss. In the fifth row single is true without a hit, because the lines
    // meet beyond the first segment, so read it together with the result.
    const Case cases[] = {
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, true, 0.5, true},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, false, -1, false},
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, true, 0.5, false},
        {{0, 0, 0}, {0, 0, 0}, {1, -1, 0}, {1, 1, 0}, false, -1, false},
        {{0, 0, 0}, {2, 0, 0}, {3, -1, 0}, {3, 1, 0}, false, -1, true},
        {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 1, 0}, true, 1, true},
    };
    for (const Case& c : cases)
    {
        double t = 0;
        Point p;
        bool single = false;
        EXPECT_EQ(doLineSegmentsIntersect(c.a1, c.a2, c.b1, c.b2, t, p, single, 1e-6), c.hit);
        EXPECT_NEAR(t, c.t, 1e-12);
        EXPECT_EQ(single, c.single);
    }
    double t;
    Point p;
    bool single;
    ASSERT_TRUE(doLineSegmentsIntersect({0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, t, p, single, 1e-6));
    EXPECT_TRUE(equivalent(p, Point(1, 0, 0), 1e-12));
}

TEST(AwLinear, ProjectionRotationIntersection)
{
    const ParamLine l(Point(0, 0, 0), Point(2, 0, 0));
    EXPECT_DOUBLE_EQ(projectParam(Point(1, 5, 0), l), 0.5);
    // The unclamped parameter is 3.5, which is limited to 1 and so gives the end point.
    EXPECT_EQ(l.projectBounded(Point(7, 1, 0), 0, 1), Point(2, 0, 0));
    // Projecting onto a zero vector must give 0, not the NaN of 0 / 0.
    EXPECT_DOUBLE_EQ(projectParam(Vector(1, 1, 0), Vector(0, 0, 0)), 0);

    const Vector r = rotate(Vector(1, 0, 0), Normal::z_axis, toRadians(90));
    EXPECT_TRUE(equivalent(r, Vector(0, 1, 0), 1e-15));

    Plane plane(Point(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0));
    bool ok = false;
    const Point hit = intersect(Line(Point(3, 4, 5), Point(3, 4, 6)), plane, ok, epsilonTol);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(equivalent(hit, Point(3, 4, 1)));
    // The flag is still true from the call before, so this also proves that failure writes it.
    intersect(Line(Point(0, 0, 5), Point(1, 0, 5)), plane, ok, epsilonTol);
    EXPECT_FALSE(ok);

    // The crossing (2, 2, 0) lies beyond both pairs of points, since a Line extends past the
    // points that define it.
    const Point x = intersect(Line(Point(0, 0, 0), Point(1, 1, 0)), Line(Point(2, 0, 0), Point(2, 1, 0)), ok,
                              perpendicular2Tol);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(equivalent(x, Point(2, 2, 0), 1e-12));

    EXPECT_TRUE(areCollinear(Point(0, 0, 0), Point(1, 1e-9, 0), Point(2, 0, 0), 1e-6));
    EXPECT_FALSE(areCollinear(Point(0, 0, 0), Point(1, 0.1, 0), Point(2, 0, 0), 1e-6));

    double angleOut = 0;
    // Failure still writes a right angle, so only the return value tells it from a real one.
    EXPECT_FALSE(angle(Normal(), Normal::x_axis, angleOut));
    EXPECT_EQ(angleOut, 1.5707963267948966);
    const Normal half = interpolate(Normal::x_axis, Normal::y_axis, 0.5);
    EXPECT_TRUE(equivalent(half, Normal(1, 1, 0), 1e-15));
    EXPECT_NEAR(unitCircleRotation(Normal(0, -1, 0), Normal::x_axis, Normal::y_axis, true), 3 * M_PI / 2, 1e-15);

    // Here x = -1 + 4t, which reaches 0 at t = 0.25 and 1 at t = 0.5. The constant y and z lie
    // inside the box and add no limit.
    const Range1d inside = intersect(ParamLine(Point(-1, 0.5, 0.5), Point(3, 0.5, 0.5)),
                                     Range3d{{0, 0, 0}, {1, 1, 1}});
    EXPECT_NEAR(inside.min, 0.25, 1e-15);
    EXPECT_NEAR(inside.max, 0.5, 1e-15);
}

TEST(AwLinear, CombinationsAndDistances)
{
    EXPECT_EQ(combine(Point(0, 2, 4), Point(2, 4, 6)), Point(1, 3, 5));
    EXPECT_EQ(combine(HPoint(0, 0, 0, 1), HPoint(2, 2, 2, 3)), HPoint(1, 1, 1, 2));
    EXPECT_EQ(combine(2.0, Point(1, 0, 0), 3.0, Point(0, 1, 0)), Point(2, 3, 0));
    const Point items[3] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    const double weights[3] = {1, 2, 3};
    // Without weights the points are averaged; with weights they are summed and not divided by the
    // total weight, so x is 2 * 3 = 6.
    EXPECT_EQ(combine(3, items), Point(1, 1, 0));
    EXPECT_EQ(combine(3, weights, items), Point(6, 9, 0));
    const VectorFlt c = cross(VectorFlt{1, 0, 0}, VectorFlt{0, 1, 0});
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(combine(0.5f, PointFlt{2, 2, 2}, 0.5f, PointFlt{0, 0, 0}).x, 1.0f);
    EXPECT_DOUBLE_EQ(distance(PointFlt{0, 0, 0}, PointFlt{3, 4, 0}), 5);
    EXPECT_DOUBLE_EQ(distance(Tuple2{0, 0}, Tuple2{3, 4}), 5);
    EXPECT_DOUBLE_EQ(distance(Point(3, 4, 0), Range3d{{0, 0, 0}, {1, 1, 1}}), std::hypot(2, 3));
    Plane xy(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
    EXPECT_DOUBLE_EQ(distance(Point(1, 1, -2), xy), 2);
    EXPECT_DOUBLE_EQ(distance(Point(0, 3, 0), Line(Point(0, 0, 0), Point(1, 0, 0))), 3);
    EXPECT_EQ(min(3, 1, 2), 1);
    EXPECT_EQ(max(3, 1, 2, 7), 7);
}

TEST(AwLinear, RayAndTriangleBoxTests)
{
    const Range2d unit = Range2d::unitSquare;
    EXPECT_TRUE(doesRayIntersectRange2d({-1, 0.5}, {1, 0}, unit, 0, 10));
    EXPECT_FALSE(doesRayIntersectRange2d({-1, 2}, {1, 0.1}, unit, 0, 10));
    EXPECT_TRUE(doesRayIntersectRange2d({-1, 2}, {1, 0}, unit, 0, 10)); // a flat ray is judged by x alone
    EXPECT_FALSE(doesRayIntersectRange2d({-1, 0.5}, {1, 0}, unit, 0, 0.5));
    EXPECT_TRUE(triangleBoxOverlap({0, 0}, {1, 1}, {0, 0}, {3, 0}, {0, 3}));
    EXPECT_FALSE(triangleBoxOverlap({0, 0}, {1, 1}, {2, 2}, {3, 2}, {2, 3}));
    // The bounding boxes overlap, so only an edge separates the two: 3x + 2y = 6 runs from (2, 0)
    // to (0, 3), and the box corner (1, 1) reaches just 5.
    EXPECT_FALSE(triangleBoxOverlap({0, 0}, {1, 1}, {2, 0}, {3, 0}, {0, 3}));
}

} // namespace
