// Constrained triangulator: fixed cases of small polygons and loops, generated
// simple polygons checked for a proper triangulation, polygons from files with
// degenerate coordinates, and triangulations compared with a reference fixture.
#include "components/aw/tessellation/awtess.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using awLinear::Point2;
using awTess::Tess2dConstrainedTriangulate;

namespace
{

/// Runs fn on a thread whose stack holds stackBytes (sanitizers widen every frame, so they get four times as much).
template <class Fn> void runOnSmallStack(size_t stackBytes, Fn fn)
{
#if defined(__SANITIZE_ADDRESS__)
    stackBytes *= 4;
#endif
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::max<size_t>(stackBytes, PTHREAD_STACK_MIN)), 0);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        (*static_cast<Fn*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

double signedArea(const std::vector<Point2>& p, int a, int b, int c)
{
    const Point2 &pa = p[static_cast<size_t>(a)], &pb = p[static_cast<size_t>(b)], &pc = p[static_cast<size_t>(c)];
    return 0.5 * ((pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x));
}

double polygonArea(const std::vector<Point2>& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i)
    {
        const Point2 &u = p[i], &v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return 0.5 * a;
}

std::vector<int> closedLoop(int n)
{
    std::vector<int> loop;
    for (int i = 0; i < n; ++i)
        loop.push_back(i);
    loop.push_back(0);
    return loop;
}

// A simple counter-clockwise polygon triangulated as one closed loop: n - 2
// counter-clockwise triangles, areas adding up, every boundary edge in exactly
// one triangle and every inner edge in two triangles running opposite.
void expectProperTriangulation(const std::vector<Point2>& p, const std::vector<int>& tris)
{
    const int n = static_cast<int>(p.size());
    ASSERT_EQ(tris.size(), 3 * static_cast<size_t>(n - 2));
    double total = 0;
    std::map<std::pair<int, int>, int> directed;
    for (size_t t = 0; t < tris.size(); t += 3)
    {
        const double a = signedArea(p, tris[t], tris[t + 1], tris[t + 2]);
        EXPECT_GT(a, 0);
        total += a;
        for (int k = 0; k < 3; ++k)
            ++directed[{tris[t + static_cast<size_t>(k)], tris[t + static_cast<size_t>((k + 1) % 3)]}];
    }
    EXPECT_NEAR(total, polygonArea(p), 1e-9 * std::fabs(polygonArea(p)));
    for (auto& [e, count] : directed)
    {
        EXPECT_EQ(count, 1);
        const bool boundary = (e.first + 1) % n == e.second;
        EXPECT_EQ(directed.count({e.second, e.first}) == 1, !boundary) << e.first << "-" << e.second;
    }
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(directed.count({i, (i + 1) % n}), 1u) << "boundary edge " << i;
}

TEST(Tess2d, ThreePointsGiveTheirTriangle)
{
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris{7};
    // Whatever the loops say, even clockwise.
    EXPECT_TRUE(t.triangulate({{0, 0}, {0, 1}, {1, 0}}, 3, {5, 9}, {2}, true, tris));
    EXPECT_EQ(tris, (std::vector<int>{0, 1, 2}));
}

TEST(Tess2d, UnitSquare)
{
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris;
    const std::vector<Point2> p{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_TRUE(t.triangulate(p, 4, closedLoop(4), {5}, true, tris));
    expectProperTriangulation(p, tris);
    for (int i : tris)
        EXPECT_LT(i, 4);
}

TEST(Tess2d, RingAndHole)
{
    const std::vector<Point2> p{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {1, 3}, {3, 3}, {3, 1}};
    const std::vector<int> loops{0, 1, 2, 3, 0, 4, 5, 6, 7, 4};
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris;
    ASSERT_TRUE(t.triangulate(p, 8, loops, {5, 5}, true, tris));
    ASSERT_EQ(tris.size(), 24u);
    double area = 0;
    for (size_t i = 0; i < tris.size(); i += 3)
    {
        const double a = signedArea(p, tris[i], tris[i + 1], tris[i + 2]);
        EXPECT_GT(a, 0);
        area += a;
    }
    EXPECT_DOUBLE_EQ(area, 12);

    // The inner square counter-clockwise: only its own two triangles remain.
    const std::vector<Point2> q{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {3, 1}, {3, 3}, {1, 3}};
    ASSERT_TRUE(t.triangulate(q, 8, loops, {5, 5}, true, tris));
    ASSERT_EQ(tris.size(), 6u);
    area = 0;
    for (size_t i = 0; i < tris.size(); i += 3)
        area += signedArea(q, tris[i], tris[i + 1], tris[i + 2]);
    EXPECT_DOUBLE_EQ(area, 4);
}

TEST(Tess2d, Failures)
{
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris{1, 2, 3};
    // A convex polygon given clockwise: every inner triangle is outside.
    EXPECT_FALSE(t.triangulate({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 4, closedLoop(4), {5}, true, tris));
    EXPECT_TRUE(tris.empty());
    // One or two points: every triangle touches the envelope.
    EXPECT_FALSE(t.triangulate({{0, 0}}, 1, {}, {}, true, tris));
    EXPECT_FALSE(t.triangulate({{0, 0}, {1, 0}}, 2, {0, 1}, {2}, true, tris));
    // Four equal points: the envelope has no area, the second point has no face.
    EXPECT_FALSE(t.triangulate({{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 4, closedLoop(4), {5}, true, tris));
    EXPECT_TRUE(tris.empty());
    EXPECT_FALSE(t.triangulate({}, 0, {}, {}, true, tris));
}

TEST(Tess2d, PolygonsFromFilesNeverCrash)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::vector<Point2> points;
        std::vector<int> loops, sizes;
    };
    const std::vector<Case> cases{
        {{{0, 0}, {1, 0}, {nan, 1}, {0, 1}}, closedLoop(4), {5}},
        {{{0, 0}, {inf, 0}, {1, 1}, {0, 1}}, closedLoop(4), {5}},
        {{{0, 0}, {1e308, 0}, {1e308, 1e308}, {0, 1}}, closedLoop(4), {5}},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, closedLoop(5), {6}},      // all on one line
        {{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, closedLoop(5), {6}},      // repeated corner
        {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}, closedLoop(4), {5}},              // self-crossing
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 9, 3, 0}, {5}},            // index past the points
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2}, {5}},                  // sizes past the list
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3, 0}, {-1, 6}},        // negative size
    };
    Tess2dConstrainedTriangulate t;
    for (const Case& c : cases)
    {
        std::vector<int> tris;
        const bool ok = t.triangulate(c.points, static_cast<int>(c.points.size()), c.loops, c.sizes, true, tris);
        for (int i : tris)
        {
            EXPECT_GE(i, 0);
            EXPECT_LT(i, static_cast<int>(c.points.size()));
        }
        EXPECT_TRUE(ok || tris.empty());
    }
    std::vector<int> tris;
    EXPECT_FALSE(t.triangulate(cases[0].points, 4, cases[0].loops, cases[0].sizes, true, tris));
    EXPECT_FALSE(t.triangulate(cases[6].points, 4, cases[6].loops, cases[6].sizes, true, tris));
}

TEST(Tess2d, ConcavePolygonsAndClockwiseRuns)
{
    // An L shape counter-clockwise: nothing in the notch.
    const std::vector<Point2> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris;
    ASSERT_TRUE(t.triangulate(l, 6, closedLoop(6), {7}, true, tris));
    expectProperTriangulation(l, tris);

    // The same L given clockwise with a clockwise run: the triangles run clockwise.
    std::vector<Point2> cw(l.rbegin(), l.rend());
    ASSERT_TRUE(t.triangulate(cw, 6, closedLoop(6), {7}, false, tris));
    ASSERT_EQ(tris.size(), 12u);
    double area = 0;
    for (size_t i = 0; i < tris.size(); i += 3)
    {
        EXPECT_LT(signedArea(cw, tris[i], tris[i + 1], tris[i + 2]), 0);
        area += signedArea(cw, tris[i], tris[i + 1], tris[i + 2]);
    }
    EXPECT_DOUBLE_EQ(area, -3);
}

// Star-shaped polygons with random radii and comb-like polygons whose constraint
// edges cross many Delaunay edges; the generated corners are in general position.
std::vector<Point2> randomStar(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<double> radius(0.2, 1.0), jitter(-0.3, 0.3);
    std::vector<Point2> p;
    for (int i = 0; i < n; ++i)
    {
        const double a = (i + 0.5 + jitter(rng)) * 2 * M_PI / n;
        const double r = radius(rng);
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

std::vector<Point2> comb(int teeth)
{
    std::vector<Point2> p;
    for (int i = 0; i < teeth; ++i)
    {
        p.push_back({i * 1.0, 0.013 * i});
        p.push_back({i + 0.5, 10.0 + 0.017 * i});
    }
    p.push_back({teeth * 1.0, -1});
    p.push_back({-1, -1.5});
    std::reverse(p.begin(), p.end()); // counter-clockwise
    return p;
}

TEST(Tess2d, GeneratedSimplePolygons)
{
    std::mt19937 rng(7);
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris;
    for (int round = 0; round < 200; ++round)
    {
        const int n = 4 + round % 40;
        const std::vector<Point2> p = randomStar(rng, n);
        ASSERT_TRUE(t.triangulate(p, n, closedLoop(n), {n + 1}, true, tris)) << "round " << round;
        expectProperTriangulation(p, tris);
    }
    for (int teeth : {2, 5, 30, 200})
    {
        const std::vector<Point2> p = comb(teeth);
        const int n = static_cast<int>(p.size());
        ASSERT_TRUE(t.triangulate(p, n, closedLoop(n), {n + 1}, true, tris));
        expectProperTriangulation(p, tris);
    }
}

TEST(Tess2d, InsertionOrder)
{
    std::vector<int> order;
    Tess2dConstrainedTriangulate::insertionOrder(12, 12, order);
    EXPECT_EQ(order, (std::vector<int>{0, 5, 10, 1, 2, 3, 4, 6, 7, 8, 9, 11}));
    Tess2dConstrainedTriangulate::insertionOrder(4, 0, order);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    Tess2dConstrainedTriangulate::insertionOrder(8, 6, order);
    EXPECT_EQ(order, (std::vector<int>{6, 7, 0, 5, 1, 2, 3, 4}));
}

TEST(Tess2d, SpreadOrderAndInputOrderGiveValidTriangulations)
{
    // spreadCount 0 inserts in input order (the 3-D front end's choice).
    std::mt19937 rng(11);
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris;
    for (int n : {5, 12, 33})
    {
        const std::vector<Point2> p = randomStar(rng, n);
        for (int spread : {0, n / 2, n})
        {
            ASSERT_TRUE(t.triangulate(p, spread, closedLoop(n), {n + 1}, true, tris));
            expectProperTriangulation(p, tris);
        }
    }
}

TEST(Tess2d, LargePolygonNeedsNoDeepStack)
{
    // A comb of 5000 teeth: long constraint walks and deep re-triangulation, on a
    // thread of a small stack, where walks that recurse per edge would overflow.
    const std::vector<Point2> p = comb(5000);
    const int n = static_cast<int>(p.size());
    bool done = false;
    std::vector<int> tris;
    runOnSmallStack(256 * 1024, [&] {
        Tess2dConstrainedTriangulate t;
        done = t.triangulate(p, n, closedLoop(n), {n + 1}, true, tris);
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(tris.size(), 3 * static_cast<size_t>(n - 2));
}

TEST(Tess2d, LoneSegmentThatCannotBeForcedDoesNotFail)
{
    // A segment from a corner straight through another corner is skipped.
    const std::vector<Point2> p{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}};
    const std::vector<int> loops{0, 1, 2, 3, 0, 0, 2};
    Tess2dConstrainedTriangulate t;
    std::vector<int> tris;
    ASSERT_TRUE(t.triangulate(p, 5, loops, {5, 2}, true, tris));
    double area = 0;
    for (size_t i = 0; i < tris.size(); i += 3)
        area += signedArea(p, tris[i], tris[i + 1], tris[i + 2]);
    EXPECT_DOUBLE_EQ(area, 4);
}

TEST(Tess2d, FrontEndAndFanSplitter)
{
    // A square in the plane x = 1, given so that it winds one way seen from +x.
    const std::vector<awLinear::Point> p{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}};
    std::vector<int> tris;
    ASSERT_TRUE(awTess::triangulate(p, closedLoop(4), {5}, tris));
    EXPECT_EQ(tris.size(), 6u);
    EXPECT_FALSE(awTess::triangulate({{0, 0, 0}, {1, 0, 0}}, {0, 1, 0}, {3}, tris));
    EXPECT_FALSE(awTess::triangulate(p, closedLoop(4), {}, tris));
    // Collinear corners: no normal.
    EXPECT_FALSE(awTess::triangulate({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2, 0}, {4}, tris));

    ASSERT_TRUE(awTess::splitPolygonToTriangles({4, 5, 6, 7}, tris));
    EXPECT_EQ(tris, (std::vector<int>{4, 5, 6, 4, 6, 7}));
    EXPECT_FALSE(awTess::splitPolygonToTriangles({4, 5}, tris));
}

TEST(Tess2d, RelationIsMirroredExactly)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 1000; ++i)
    {
        const Point2 a(u(rng), u(rng)), b(u(rng) * 1e-9, u(rng)), p(u(rng), u(rng) * 1e7);
        const int ab = awTess::pointInRelationToDirectedEdge(p, a, b);
        const int ba = awTess::pointInRelationToDirectedEdge(p, b, a);
        EXPECT_EQ(ab == 0 ? 0 : 3 - ab, ba);
    }
    EXPECT_EQ(awTess::pointInRelationToDirectedEdge({0, 1}, {0, 0}, {1, 0}), 1);
    EXPECT_EQ(awTess::pointInRelationToDirectedEdge({0, -1}, {0, 0}, {1, 0}), 2);
    EXPECT_EQ(awTess::pointInRelationToDirectedEdge({2, 0}, {0, 0}, {1, 0}), 0);
    EXPECT_EQ(awTess::pointInRelationToDirectedEdge({std::nan(""), 0}, {0, 0}, {1, 0}), 0);
}

} // namespace

namespace
{

// Convex polygons against the Delaunay triangulation of an independent reference
// (scipy's Qhull, testdata/tessellation/make_convex_delaunay.py): for a convex loop
// the constrained triangulation is the Delaunay triangulation of its corners.
TEST(Tess2d, ConvexPolygonsMatchReferenceDelaunay)
{
    std::ifstream in(DIVIVA_TESTDATA "/tessellation/convex_delaunay.txt");
    ASSERT_TRUE(in.good());
    in.imbue(std::locale::classic());
    Tess2dConstrainedTriangulate t;
    int cases = 0;
    int n = 0;
    while (in >> n)
    {
        std::vector<Point2> p(static_cast<size_t>(n));
        for (Point2& q : p)
            in >> q.x >> q.y;
        std::vector<std::vector<int>> expected(static_cast<size_t>(n - 2), std::vector<int>(3));
        for (auto& tri : expected)
            in >> tri[0] >> tri[1] >> tri[2];
        std::vector<int> tris;
        ASSERT_TRUE(t.triangulate(p, n, closedLoop(n), {n + 1}, true, tris));
        std::vector<std::vector<int>> got;
        for (size_t i = 0; i < tris.size(); i += 3)
        {
            std::vector<int> tri{tris[i], tris[i + 1], tris[i + 2]};
            std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
            got.push_back(tri);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "polygon " << cases;
        ++cases;
    }
    EXPECT_GE(cases, 20);
}

} // namespace

// One object triangulating polygon after polygon repeats remembered runs; each answer
// must equal that of an object running the polygon for the first time. The table mixes
// what repeats (grid squares, co-circular corners, the same shape moved) with what
// changes the path (the other diagonal, concave corners, holes, clockwise runs, points
// on one line, repeated points) so that remembered runs are tried and refused.
TEST(Tess2d, RepeatedRunsGiveTheTrianglesOfAFreshRun)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1, 1);
    struct Case
    {
        std::vector<Point2> points;
        std::vector<int> loops, sizes;
        bool counterClockwise = true;
    };
    auto regular = [](int n, double x, double y, double r, double turn) {
        std::vector<Point2> p;
        for (int i = 0; i < n; ++i)
            p.push_back({x + r * std::cos(turn + 2 * M_PI * i / n), y + r * std::sin(turn + 2 * M_PI * i / n)});
        return p;
    };
    std::vector<Case> cases;
    for (int round = 0; round < 4000; ++round)
    {
        const int kind = round % 8;
        const double x = std::floor(unit(rng) * 500), y = std::floor(unit(rng) * 500), s = std::pow(10.0, unit(rng) * 3);
        Case c;
        switch (kind)
        {
        case 0: // an exact grid square, co-circular
            c.points = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
            break;
        case 1: // a warped grid square: either diagonal
            c.points = {{x + 0.1 * unit(rng), y}, {x + 1, y + 0.1 * unit(rng)}, {x + 1, y + 1}, {x, y + 1 + 0.1 * unit(rng)}};
            break;
        case 2: // a regular polygon of 4 to 8 corners, moved and scaled
            c.points = regular(4 + round % 5, x, y, s, 0.3);
            break;
        case 3: // random corners: crossing, concave or folded outlines
            for (int i = 0, n = 4 + round % 5; i < n; ++i)
                c.points.push_back({x + s * unit(rng), y + s * unit(rng)});
            break;
        case 4: // small integer corners: points on one line and repeated points
            for (int i = 0, n = 4 + round % 3; i < n; ++i)
                c.points.push_back({std::floor(unit(rng) * 2), std::floor(unit(rng) * 2)});
            break;
        case 5: // a concave octagon
            c.points = {{0, 0}, {4, 0}, {4, 4}, {3, 4}, {3, 1.2 + 0.5 * unit(rng)}, {1, 1.1}, {1, 4}, {0, 4}};
            for (Point2& p : c.points)
                p = {x + s * p.x, y + s * p.y};
            break;
        case 6: // a square with a square hole
        {
            c.points = regular(4, x, y, s, 0.2);
            const std::vector<Point2> hole = regular(4, x + 0.1 * s * unit(rng), y, 0.3 * s, 0.2 + unit(rng));
            c.points.insert(c.points.end(), hole.rbegin(), hole.rend());
            c.loops = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4};
            c.sizes = {5, 5};
            break;
        }
        default: // a warped square given clockwise
            c.points = {{x, y + 1}, {x + 1, y + 1 + 0.1 * unit(rng)}, {x + 1, y}, {x + 0.1 * unit(rng), y}};
            c.counterClockwise = false;
            break;
        }
        if (c.loops.empty())
        {
            c.loops = closedLoop(static_cast<int>(c.points.size()));
            c.sizes = {static_cast<int>(c.loops.size())};
        }
        cases.push_back(c);
    }
    Tess2dConstrainedTriangulate shared;
    std::vector<int> expected, got;
    for (const Case& c : cases)
    {
        const int n = static_cast<int>(c.points.size());
        Tess2dConstrainedTriangulate fresh;
        const bool fine = fresh.triangulate(c.points, n, c.loops, c.sizes, c.counterClockwise, expected);
        ASSERT_EQ(shared.triangulate(c.points, n, c.loops, c.sizes, c.counterClockwise, got), fine);
        ASSERT_EQ(got, expected);
        ASSERT_EQ(shared.skippedConstraints(), fresh.skippedConstraints());
    }
}
