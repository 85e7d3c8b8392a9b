// Cutting single polygons: random simple polygons and keyhole rings on random planes
// checked for count, area and coverage; polygons that repeat points; self-crossing
// and warped quads; the projection plane chosen on ties.
#include "diviva/conversion/dezpolygoncutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using namespace diviva;

namespace
{

constexpr double kPi = 3.141592653589793;

struct Plane
{
    double origin[3], u[3], v[3];
    DezVector4 At(double x, double y) const
    {
        return DezVector4(origin[0] + x * u[0] + y * v[0], origin[1] + x * u[1] + y * v[1],
                          origin[2] + x * u[2] + y * v[2], 1);
    }
};

/// A random orthonormal frame at a random place.
Plane RandomPlane(std::mt19937& random)
{
    std::uniform_real_distribution<double> any(-1, 1);
    double a[3], b[3];
    double length = 0;
    do
    {
        for (double& x : a)
            x = any(random);
        length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    } while (length < 0.1);
    for (double& x : a)
        x /= length;
    do
    {
        for (double& x : b)
            x = any(random);
        const double along = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        for (int i = 0; i < 3; ++i)
            b[i] -= along * a[i];
        length = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    } while (length < 0.1);
    Plane plane{};
    for (int i = 0; i < 3; ++i)
    {
        plane.origin[i] = 10 * any(random);
        plane.u[i] = a[i];
        plane.v[i] = b[i] / length;
    }
    return plane;
}

struct Point
{
    double x, y;
};

/// A star-shaped simple polygon around the origin, counter-clockwise: convex when the radii are equal.
std::vector<Point> Star(std::mt19937& random, int n, double low, double high)
{
    std::uniform_real_distribution<double> radius(low, high);
    std::vector<Point> points;
    for (int i = 0; i < n; ++i)
    {
        const double angle = 2 * kPi * i / n;
        const double r = radius(random);
        points.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    return points;
}

double Area(const std::vector<Point>& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i)
        a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return a / 2;
}

bool Inside(const Point& p, const std::vector<Point>& loop)
{
    bool inside = false;
    for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++)
        if ((loop[i].y > p.y) != (loop[j].y > p.y) &&
            p.x < (loop[j].x - loop[i].x) * (p.y - loop[i].y) / (loop[j].y - loop[i].y) + loop[i].x)
            inside = !inside;
    return inside;
}

/// A polygon given by the plane positions of its corners' control points.
struct Polygon
{
    std::vector<Point> points;
    std::vector<int> corners;
};

/// Cuts the polygon placed on the plane; the triangles back in plane coordinates.
std::vector<std::array<Point, 3>> Cut(const Polygon& polygon, const Plane& plane)
{
    std::vector<DezVector4> placed;
    for (const Point& p : polygon.points)
        placed.push_back(plane.At(p.x, p.y));
    DezPolygonCutter cutter;
    std::vector<int> out;
    const int count = cutter.Cut(polygon.corners.data(), static_cast<int>(polygon.corners.size()), placed.data(),
                                 static_cast<int>(placed.size()), out);
    EXPECT_EQ(out.size(), 3 * static_cast<size_t>(count));
    std::vector<std::array<Point, 3>> triangles;
    for (size_t i = 0; i + 2 < out.size(); i += 3)
    {
        std::array<Point, 3> t;
        for (int k = 0; k < 3; ++k)
            t[static_cast<size_t>(k)] =
                polygon.points[static_cast<size_t>(polygon.corners[static_cast<size_t>(out[i + static_cast<size_t>(k)])])];
        triangles.push_back(t);
    }
    return triangles;
}

double TriangleArea(const std::array<Point, 3>& t)
{
    return ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2;
}

Point Centroid(const std::array<Point, 3>& t)
{
    return {(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
}

std::vector<int> Sequence(int from, int count)
{
    std::vector<int> s(static_cast<size_t>(count));
    std::iota(s.begin(), s.end(), from);
    return s;
}

TEST(PolygonCutter, RandomSimplePolygonsAreCoveredExactly)
{
    std::mt19937 random(62);
    std::uniform_int_distribution<int> corners(3, 200);
    for (int run = 0; run < 300; ++run)
    {
        const int n = corners(random);
        const bool convex = run % 3 == 0;
        Polygon polygon{Star(random, n, convex ? 1.0 : 0.3, 1.0), Sequence(0, n)};
        const auto triangles = Cut(polygon, RandomPlane(random));
        ASSERT_EQ(triangles.size(), static_cast<size_t>(n - 2)) << run;
        double area = 0;
        for (const auto& t : triangles)
        {
            EXPECT_GT(TriangleArea(t), 0) << run;
            EXPECT_TRUE(Inside(Centroid(t), polygon.points)) << run;
            area += TriangleArea(t);
        }
        EXPECT_NEAR(area, Area(polygon.points), 1e-9 * Area(polygon.points)) << run;
    }
}

// An outer ring and an inner one joined by a bridge walked twice: the ring is covered, not the disk.
TEST(PolygonCutter, RandomKeyholeRingsLeaveTheHoleOpen)
{
    std::mt19937 random(66);
    std::uniform_int_distribution<int> corners(3, 60);
    for (int run = 0; run < 200; ++run)
    {
        const int n = corners(random), m = corners(random);
        std::vector<Point> outer = Star(random, n, 0.6, 1.0);
        std::vector<Point> inner = Star(random, m, 0.2, 0.35);
        Polygon polygon{outer, Sequence(0, n)};
        polygon.points.insert(polygon.points.end(), inner.begin(), inner.end());
        // o0 .. o(n-1), o0, i0, i(m-1) .. i1, i0: the inner ring runs the other way.
        polygon.corners.push_back(0);
        polygon.corners.push_back(n);
        for (int i = m - 1; i >= 1; --i)
            polygon.corners.push_back(n + i);
        polygon.corners.push_back(n);
        // Any corner may start the outline.
        std::rotate(polygon.corners.begin(), polygon.corners.begin() + run % static_cast<int>(polygon.corners.size()),
                    polygon.corners.end());
        const auto triangles = Cut(polygon, RandomPlane(random));
        ASSERT_EQ(triangles.size(), static_cast<size_t>(n + m)) << run;
        double area = 0;
        for (const auto& t : triangles)
        {
            EXPECT_GT(TriangleArea(t), 0) << run;
            EXPECT_TRUE(Inside(Centroid(t), outer)) << run;
            EXPECT_FALSE(Inside(Centroid(t), inner)) << run;
            area += TriangleArea(t);
        }
        const double ring = Area(outer) - Area(inner);
        EXPECT_NEAR(area, ring, 1e-9 * ring) << run;
    }
}

// Polygons that name a point twice: what has an area stays, only that polygon's empty parts go.
TEST(PolygonCutter, RepeatedPointsKeepTheSurfaceTheyDraw)
{
    const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}, {0.5, 0.5}};
    const struct
    {
        const char* name;
        std::vector<int> corners;
        size_t triangles;
        double area;
    } cases[] = {
        {"neighbours repeated", {0, 0, 1, 1, 2, 3, 3, 0}, 2, 1.0},
        {"run of corners repeated", {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 2, 1.0},
        {"two loops meeting at a point", {0, 1, 6, 2, 3, 6}, 2, 0.5},
        {"two squares sharing an edge corner", {0, 1, 2, 3, 0, 1, 4, 5, 2, 1}, 4, 2.0},
        {"a bridge to nowhere", {0, 1, 2, 6, 2, 3}, 2, 1.0},
        {"back and forth only", {0, 1, 0, 1}, 0, 0.0},
        {"two distinct points", {0, 1, 1, 0}, 0, 0.0},
    };
    std::mt19937 random(7);
    for (const auto& c : cases)
    {
        const auto triangles = Cut({square, c.corners}, RandomPlane(random));
        EXPECT_EQ(triangles.size(), c.triangles) << c.name;
        double area = 0;
        for (const auto& t : triangles)
        {
            EXPECT_GT(TriangleArea(t), 0) << c.name;
            area += TriangleArea(t);
        }
        EXPECT_NEAR(area, c.area, 1e-12) << c.name;
    }
}

// Quads the triangulator cannot cut into two triangles take the fixed pattern; a concave
// polygon with corners on one line is cut inside its outline.
TEST(PolygonCutter, EveryQuadGivesTwoTriangles)
{
    const struct
    {
        const char* name;
        std::vector<DezVector4> points;
        size_t triangles;
    } cases[] = {
        {"bow tie", {{0, 0, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, 2},
        {"warped, projection crossing", {{0, 0, 0, 1}, {1, 0, 2, 1}, {0.4, 1.5, -0.1, 1}, {0, 1, 0.6, 1}}, 2},
        {"warped the other way", {{0, 0, 0, 1}, {1, 0, 0.4, 1}, {-0.1, 1.4, -1.8, 1}, {0, 1, 1.6, 1}}, 2},
        {"concave with collinear corners",
         {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {2, 2, 0, 1}, {1, 1, 0, 1}, {0, 2, 0, 1}},
         4},
    };
    for (const auto& c : cases)
    {
        DezPolygonCutter cutter;
        std::vector<int> out;
        const std::vector<int> corners = Sequence(0, static_cast<int>(c.points.size()));
        EXPECT_EQ(cutter.Cut(corners.data(), static_cast<int>(corners.size()), c.points.data(),
                             static_cast<int>(c.points.size()), out),
                  static_cast<int>(c.triangles))
            << c.name;
        EXPECT_EQ(out.size(), 3 * c.triangles) << c.name;
    }
}

// A corner naming no control point, or too few corners, gives nothing.
TEST(PolygonCutter, PolygonsWithoutSurfaceGiveNothing)
{
    const std::vector<DezVector4> points{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    const std::vector<std::vector<int>> cases{{0, 1, 2, 4}, {0, 1, -1, 3}, {0, 1}, {2, 2, 2}};
    for (const auto& corners : cases)
    {
        DezPolygonCutter cutter;
        std::vector<int> out;
        EXPECT_EQ(cutter.Cut(corners.data(), static_cast<int>(corners.size()), points.data(), 4, out), 0);
        EXPECT_TRUE(out.empty());
    }
}

// The plane a polygon is projected on: the largest normal component, ties going Z before X and Y, Y before X.
TEST(PolygonCutter, ProjectionViewOnTies)
{
    const double h = std::sqrt(0.5), t = 1 / std::sqrt(3.0);
    const struct
    {
        DezVector4 normal;
        int view;
    } cases[] = {
        {{h, 0, h}, 0},   {{-h, 0, h}, 0}, {{h, 0, -h}, 1}, {{0, h, h}, 2},  {{0, -h, h}, 3}, {{h, h, 0}, 4},
        {{-h, h, 0}, 5},  {{t, t, t}, 2},  {{t, -t, t}, 3}, {{0, 0, 0}, 2},  {{0, 0, 1}, 0},  {{1, 0, 0}, 4},
        {{0.6, 0.8, 0}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DezPolygonCutter::ViewOf(c.normal), c.view) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
}

} // namespace

// A keyhole ring with one outer corner far out (a damaged number, or one near the largest
// double): beside it the loops look without area, yet the polygon keeps a surface.
TEST(PolygonCutter, RingWithACornerFarOutKeepsASurface)
{
    const int n = 32, m = 32;
    std::vector<DezVector4> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(2 * std::cos(2 * kPi * i / n), 2 * std::sin(2 * kPi * i / n), 0, 1);
    for (int i = 0; i < m; ++i)
        points.emplace_back(std::cos(2 * kPi * i / m), std::sin(2 * kPi * i / m), 0, 1);
    // o0 .. o(n-1), o0, i0, i(m-1) .. i1, i0.
    std::vector<int> corners = Sequence(0, n);
    corners.push_back(0);
    corners.push_back(n);
    for (int i = m - 1; i >= 1; --i)
        corners.push_back(n + i);
    corners.push_back(n);
    for (const double far : {1e20, 1e300, 1e308, -1e308, -1.7e308})
    {
        std::vector<DezVector4> moved = points;
        moved[1][0] = far;
        DezPolygonCutter cutter;
        std::vector<int> out;
        const int count = cutter.Cut(corners.data(), static_cast<int>(corners.size()), moved.data(),
                                     static_cast<int>(moved.size()), out);
        ASSERT_GT(count, 0) << far;
        ASSERT_EQ(out.size(), 3 * static_cast<size_t>(count)) << far;
        bool farCorner = false;
        for (size_t i = 0; i < out.size(); i += 3)
        {
            const int a = corners[static_cast<size_t>(out[i])], b = corners[static_cast<size_t>(out[i + 1])],
                      c = corners[static_cast<size_t>(out[i + 2])];
            EXPECT_TRUE(a != b && b != c && a != c) << far;
            farCorner = farCorner || a == 1 || b == 1 || c == 1;
        }
        EXPECT_TRUE(farCorner) << far;
    }
}
