#include "diviva/conversion/dezpolygoncutter.h"
#include "diviva/conversion/dezgeometryconverter.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace diviva
{

namespace
{

awLinear::Point2 Project(const DezVector4& p, int view)
{
    switch (view)
    {
    case 0:
        return {p[0], p[1]};
    case 1:
        return {p[0], -p[1]};
    case 2:
        return {-p[0], p[2]};
    case 3:
        return {p[0], p[2]};
    case 4:
        return {p[1], p[2]};
    default:
        return {-p[1], p[2]};
    }
}

/// Twice the signed area of a loop of projected points (counter-clockwise positive).
double LoopArea(const std::vector<int>& loop, const std::vector<awLinear::Point2>& points)
{
    double area = 0;
    for (size_t i = 0; i < loop.size(); ++i)
    {
        const awLinear::Point2& a = points[static_cast<size_t>(loop[i])];
        const awLinear::Point2& b = points[static_cast<size_t>(loop[i + 1 == loop.size() ? 0 : i + 1])];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

/// Twice the signed area of a loop taken from its first point, and in tiny the area
/// below which the loop counts as without area beside its own extent.
double LoopAreaOwn(const std::vector<int>& loop, const std::vector<awLinear::Point2>& points, double& tiny)
{
    const awLinear::Point2& o = points[static_cast<size_t>(loop[0])];
    double area = 0, width = 0, height = 0;
    for (size_t i = 0; i < loop.size(); ++i)
    {
        const awLinear::Point2& a = points[static_cast<size_t>(loop[i])];
        const awLinear::Point2& b = points[static_cast<size_t>(loop[i + 1 == loop.size() ? 0 : i + 1])];
        area += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
        width = std::max(width, std::fabs(a.x - o.x));
        height = std::max(height, std::fabs(a.y - o.y));
    }
    tiny = 1e-12 * width * height;
    return area;
}

/// Whether p lies inside the loop (crossing count; a point on the boundary may go either way).
bool Inside(const awLinear::Point2& p, const std::vector<int>& loop, const std::vector<awLinear::Point2>& points)
{
    bool inside = false;
    for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++)
    {
        const awLinear::Point2& a = points[static_cast<size_t>(loop[i])];
        const awLinear::Point2& b = points[static_cast<size_t>(loop[j])];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

} // namespace

int DezPolygonCutter::ViewOf(const DezVector4& n)
{
    constexpr double eps = 2.220446049250313e-16;
    const double x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
    int axis; // 0 X, 1 Y, 2 Z
    if (z - y > eps && z - x > eps)
        axis = 2;
    else if (y - x > eps && y - z > eps)
        axis = 1;
    else if (x - y > eps && x - z > eps)
        axis = 0;
    else if (z - y > eps)
        axis = 2;
    else if (x - z > eps)
        axis = 0;
    else
        axis = 1;
    if (axis == 2 && n[2] > eps)
        return 0;
    if (axis == 2 && -n[2] > eps)
        return 1;
    if (axis == 1 && n[1] > eps)
        return 2;
    if (axis == 1 && -n[1] > eps)
        return 3;
    if (axis == 0 && n[0] > eps)
        return 4;
    if (axis == 0 && -n[0] > eps)
        return 5;
    return 2;
}

void DezPolygonCutter::CutByPattern(const int* positions, int count, std::vector<int>& out)
{
    if (count < 3)
        return;
    mPattern.resize(static_cast<size_t>(3 * count - 6));
    DezGeometryConverter::DezTriangulation(mPattern.data(), count);
    for (int p : mPattern)
        out.push_back(positions[p]);
}

int DezPolygonCutter::Cut(const int* corners, int n, const DezVector4* points, int pointCount, std::vector<int>& out)
{
    if (n < 3 || !corners || !points)
        return 0;
    for (int k = 0; k < n; ++k)
        if (corners[k] < 0 || corners[k] >= pointCount)
            return 0;
    const size_t before = out.size();
    if (!mNewell)
    {
        mPositions.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            mPositions[static_cast<size_t>(k)] = k;
        CutByPattern(mPositions.data(), n, out);
        return static_cast<int>(out.size() - before) / 3;
    }
    mCorners = corners;
    // Neighbouring corners on the same point are one corner (the first and last too).
    mKept.clear();
    for (int k = 0; k < n; ++k)
        if (mKept.empty() || corners[mKept.back()] != corners[k])
            mKept.push_back(k);
    while (mKept.size() > 1 && corners[mKept.back()] == corners[mKept.front()])
        mKept.pop_back();
    const int m = static_cast<int>(mKept.size());
    if (m < 3)
        return 0;
    if (m == 3)
    {
        out.insert(out.end(), {mKept[0], mKept[1], mKept[2]});
        return 1;
    }

    // A repeated point: rare, so a plain check for small polygons and a sort for large ones.
    bool repeated = false;
    if (m <= 16)
    {
        for (int i = 0; i < m && !repeated; ++i)
            for (int j = i + 1; j < m && !repeated; ++j)
                repeated = corners[mKept[static_cast<size_t>(i)]] == corners[mKept[static_cast<size_t>(j)]];
    }
    else
    {
        mPattern.resize(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i)
            mPattern[static_cast<size_t>(i)] = corners[mKept[static_cast<size_t>(i)]];
        std::sort(mPattern.begin(), mPattern.end());
        repeated = std::adjacent_find(mPattern.begin(), mPattern.end()) != mPattern.end();
    }

    ProjectKept(corners, points, 1.0);
    if (repeated)
    {
        CutRepeated(corners, out, false);
        if (out.size() == before)
        {
            // Every loop was judged without area against the whole polygon's extent
            // (or that extent overflowed): one corner far out makes the others' loops
            // tiny beside it. Cut again in range, each loop judged by its own extent.
            double largest = 0;
            for (int k : mKept)
                for (int axis = 0; axis < 3; ++axis)
                    largest = std::max(largest, std::fabs(points[corners[k]][axis]));
            if (largest > 0 && std::isfinite(largest))
            {
                ProjectKept(corners, points, std::ldexp(1.0, -std::ilogb(largest)));
                CutRepeated(corners, out, true);
            }
        }
    }
    else
    {
        // One loop of the kept corners, in a list kept from polygon to polygon.
        mLoops.resize(1);
        std::vector<int>& loop = mLoops[0];
        loop.resize(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i)
            loop[static_cast<size_t>(i)] = i;
        if (!CutLoops(mLoops, out))
            CutByPattern(mLoops[0].data(), m, out);
        // Kept positions back to corner positions of the polygon.
        for (size_t i = before; i < out.size(); ++i)
            out[i] = mKept[static_cast<size_t>(out[i])];
    }
    return static_cast<int>(out.size() - before) / 3;
}

void DezPolygonCutter::ProjectKept(const int* corners, const DezVector4* points, double factor)
{
    const int m = static_cast<int>(mKept.size());
    // The Newell normal of the whole outline (a bridge walked both ways adds nothing to
    // it) and the corners projected on the plane facing it, for points read through `point`.
    auto project = [&](auto point) {
        DezVector4 normal;
        for (int i = 0; i < m; ++i)
        {
            const DezVector4& a = point(i);
            const DezVector4& b = point(i + 1 == m ? 0 : i + 1);
            normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
            normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
            normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
        }
        if (factor != 1.0)
        {
            // Scaled points can make a normal too small to normalise: it is brought into
            // range first (by a power of two, so the largest component stays the largest).
            const double largest = std::max({std::fabs(normal[0]), std::fabs(normal[1]), std::fabs(normal[2])});
            if (largest > 0 && std::isfinite(largest))
                for (int axis = 0; axis < 3; ++axis)
                    normal[axis] = std::ldexp(normal[axis], -std::ilogb(largest));
        }
        normal.Normalize();
        mView = ViewOf(normal);
        mProjected.resize(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i)
            mProjected[static_cast<size_t>(i)] = Project(point(i), mView);
    };
    if (factor == 1.0)
    {
        project([&](int i) -> const DezVector4& { return points[corners[mKept[static_cast<size_t>(i)]]]; });
        return;
    }
    // Scaled points are copied once.
    mScaled.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        for (int axis = 0; axis < 4; ++axis)
            mScaled[static_cast<size_t>(i)][axis] =
                points[corners[mKept[static_cast<size_t>(i)]]][axis] * (axis < 3 ? factor : 1.0);
    project([&](int i) -> const DezVector4& { return mScaled[static_cast<size_t>(i)]; });
}

bool DezPolygonCutter::CutLoops(const std::vector<std::vector<int>>& loops, std::vector<int>& out)
{
    const std::vector<int>& outer = loops[0];
    if (loops.size() == 1 && outer.size() == 3)
    {
        out.insert(out.end(), outer.begin(), outer.end());
        return true;
    }
    // The loops' corners become the triangulator's points, loop after loop.
    mPositions.clear();
    mLoop.clear();
    mLoopEnds.clear();
    std::vector<awLinear::Point2>& points = mPoints;
    points.clear();
    for (const std::vector<int>& loop : loops)
    {
        const int first = static_cast<int>(mPositions.size());
        for (size_t i = 0; i < loop.size(); ++i)
        {
            mLoop.push_back(first + static_cast<int>(i));
            mPositions.push_back(loop[i]);
            points.push_back(mProjected[static_cast<size_t>(loop[i])]);
        }
        mLoop.push_back(first);
        mLoopEnds.push_back(static_cast<int>(loop.size()) + 1);
    }
    const int count = static_cast<int>(points.size());
    // A simple polygon of n corners needs n - 2 triangles; each hole adds two.
    const size_t needed = static_cast<size_t>(count - 2 + 2 * (static_cast<int>(loops.size()) - 1));
    if (!mTriangulator.triangulate(points, count, mLoop, mLoopEnds, true, mOutput) || mOutput.size() % 3 != 0 ||
        mOutput.size() / 3 < needed)
        return false;
    // Every triangle names three distinct points (loops touching at a point give the
    // triangulator one point twice).
    auto point = [&](int i) { return mCorners[mKept[static_cast<size_t>(mPositions[static_cast<size_t>(i)])]]; };
    for (size_t i = 0; i < mOutput.size(); i += 3)
    {
        const int a = mOutput[i], b = mOutput[i + 1], c = mOutput[i + 2];
        if (a < 0 || a >= count || b < 0 || b >= count || c < 0 || c >= count || point(a) == point(b) ||
            point(b) == point(c) || point(a) == point(c))
            return false;
    }
    for (int i : mOutput)
        out.push_back(mPositions[static_cast<size_t>(i)]);
    return true;
}

void DezPolygonCutter::SplitLoops(const int* corners, std::vector<std::vector<int>>& loops)
{
    const int m = static_cast<int>(mKept.size());
    auto point = [&](int i) { return corners[mKept[static_cast<size_t>(i % m)]]; };
    // Edge i runs from kept corner i to the next. An edge walked forth and back is a
    // bridge and goes; an edge walked the same way twice is kept once.
    std::vector<std::tuple<int, int, int>> byPair; // lower point, higher point, edge
    byPair.reserve(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        byPair.emplace_back(std::min(point(i), point(i + 1)), std::max(point(i), point(i + 1)), i);
    std::sort(byPair.begin(), byPair.end());
    std::vector<char> alive(static_cast<size_t>(m), 1);
    std::vector<int> forth, back;
    for (size_t g = 0; g < byPair.size();)
    {
        size_t h = g;
        forth.clear();
        back.clear();
        for (; h < byPair.size() && std::get<0>(byPair[h]) == std::get<0>(byPair[g]) &&
               std::get<1>(byPair[h]) == std::get<1>(byPair[g]);
             ++h)
        {
            const int e = std::get<2>(byPair[h]);
            (point(e) < point(e + 1) ? forth : back).push_back(e);
        }
        const size_t pairs = std::min(forth.size(), back.size());
        for (size_t i = 0; i < forth.size(); ++i)
            alive[static_cast<size_t>(forth[i])] = i == pairs;
        for (size_t i = 0; i < back.size(); ++i)
            alive[static_cast<size_t>(back[i])] = i == pairs;
        g = h;
    }
    // Outgoing live edges by point, to continue a walk where the next edge in order is gone.
    std::vector<std::pair<int, int>> outgoing;
    for (int i = 0; i < m; ++i)
        if (alive[static_cast<size_t>(i)])
            outgoing.emplace_back(point(i), i);
    std::sort(outgoing.begin(), outgoing.end());
    std::vector<char> used(static_cast<size_t>(m), 0);
    auto nextFrom = [&](int last) {
        const int follow = (last + 1) % m;
        if (alive[static_cast<size_t>(follow)] && !used[static_cast<size_t>(follow)])
            return follow;
        const int at = point(last + 1);
        for (auto it = std::lower_bound(outgoing.begin(), outgoing.end(), std::make_pair(at, -1));
             it != outgoing.end() && it->first == at; ++it)
            if (!used[static_cast<size_t>(it->second)])
                return it->second;
        return -1;
    };
    // Walk the live edges in order; where the walk comes back to a point on its path,
    // the edges since then close a loop without a repeated point.
    std::vector<int> path;
    std::unordered_map<int, size_t> onPath; // point -> position in the path of the edge leaving it
    for (int s = 0; s < m; ++s)
    {
        if (!alive[static_cast<size_t>(s)] || used[static_cast<size_t>(s)])
            continue;
        path.clear();
        onPath.clear();
        for (int e = s; e >= 0; e = nextFrom(e))
        {
            used[static_cast<size_t>(e)] = 1;
            onPath.emplace(point(e), path.size());
            path.push_back(e);
            auto start = onPath.find(point(e + 1));
            if (start == onPath.end())
                continue;
            const auto from = path.begin() + static_cast<std::ptrdiff_t>(start->second);
            loops.emplace_back(from, path.end());
            for (auto it = from; it != path.end(); ++it)
                onPath.erase(point(*it));
            path.erase(from, path.end());
        }
    }
}

int DezPolygonCutter::CutRepeated(const int* corners, std::vector<int>& out, bool ownExtent)
{
    std::vector<std::vector<int>> loops;
    SplitLoops(corners, loops);
    // Counter-clockwise loops are outlines, clockwise ones holes; loops without area go.
    double scale = 0;
    for (const awLinear::Point2& p : mProjected)
        scale = std::max({scale, std::fabs(p.x), std::fabs(p.y)});
    const double wholeTiny = 1e-12 * scale * scale;
    std::vector<double> areas;
    std::vector<int> outlines, holes;
    for (size_t l = 0; l < loops.size(); ++l)
    {
        double area = 0.0;
        double tiny = wholeTiny;
        if (loops[l].size() >= 3 && ownExtent)
            area = LoopAreaOwn(loops[l], mProjected, tiny);
        else if (loops[l].size() >= 3)
            area = LoopArea(loops[l], mProjected);
        areas.push_back(area);
        if (area > tiny)
            outlines.push_back(static_cast<int>(l));
        else if (area < -tiny)
            holes.push_back(static_cast<int>(l));
    }
    // Each hole joins the smallest outline around it; one inside none is a piece of
    // its own, wound the other way. (An outline of very many loops of both windings,
    // which no modeller writes, skips the search: every hole is then a piece.)
    std::vector<std::vector<int>> holesOf(loops.size());
    const bool search = static_cast<double>(holes.size()) * static_cast<double>(mKept.size()) < 1e8;
    for (int h : holes)
    {
        int owner = -1;
        if (!search)
        {
            outlines.push_back(h);
            continue;
        }
        const awLinear::Point2& probe = mProjected[static_cast<size_t>(loops[static_cast<size_t>(h)][0])];
        for (int o : outlines)
            if (-areas[static_cast<size_t>(h)] < areas[static_cast<size_t>(o)] &&
                Inside(probe, loops[static_cast<size_t>(o)], mProjected) &&
                (owner < 0 || areas[static_cast<size_t>(o)] < areas[static_cast<size_t>(owner)]))
                owner = o;
        if (owner >= 0)
            holesOf[static_cast<size_t>(owner)].push_back(h);
        else
            outlines.push_back(h);
    }
    std::sort(outlines.begin(), outlines.end());
    const size_t before = out.size();
    std::vector<std::vector<int>> group;
    for (int o : outlines)
    {
        const bool reversed = areas[static_cast<size_t>(o)] < 0;
        group.assign(1, loops[static_cast<size_t>(o)]);
        if (reversed)
            std::reverse(group[0].begin(), group[0].end());
        for (int h : holesOf[static_cast<size_t>(o)])
            group.push_back(loops[static_cast<size_t>(h)]);
        const size_t first = out.size();
        if (!CutLoops(group, out))
            CutByPattern(group[0].data(), static_cast<int>(group[0].size()), out);
        if (reversed)
            for (size_t i = first; i < out.size(); i += 3)
                std::swap(out[i], out[i + 1]);
    }
    for (size_t i = before; i < out.size(); ++i)
        out[i] = mKept[static_cast<size_t>(out[i])];
    return static_cast<int>(out.size() - before) / 3;
}

} // namespace diviva
