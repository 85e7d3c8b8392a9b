// Cutting one polygon into triangles as the surface it draws: projected on the
// plane facing its Newell normal and given to the constrained triangulator, with
// the fixed pattern as fall-back. A polygon that names a control point twice is
// taken apart first: repeated neighbouring corners are merged, an edge walked
// forth and back (a bridge to an inner ring) is removed so that the inner ring
// becomes a hole, and the rest is split where it revisits a point into simple
// loops. Only pieces without area are dropped.
#pragma once

#include "components/aw/tessellation/awtess.h"
#include "diviva/math/dezmath.h"

#include <vector>

namespace diviva
{

class DezPolygonCutter
{
public:
    /// The triangulator and the fall-back when it fails (newell), or the fixed pattern alone.
    explicit DezPolygonCutter(bool newell = true) : mNewell(newell) {}

    /// Appends the triangles of a polygon of n corners (corners[k] its control
    /// points, points the mesh's pointCount control points) to out as corner
    /// positions 0 to n-1, three per triangle, winding like the polygon; their count.
    /// A polygon naming no valid control point at a corner, or of fewer than three
    /// distinct corners, gives none.
    int Cut(const int* corners, int n, const DezVector4* points, int pointCount, std::vector<int>& out);

    /// The projection plane facing a normal: 0 +Z, 1 -Z, 2 +Y, 3 -Y, 4 +X, 5 -X
    /// (ties between two largest components go to Z over X and Y, to Y over X).
    static int ViewOf(const DezVector4& normal);

private:
    /// Triangles of one simple ring (kept corner positions) with its holes; false when the triangulator fails.
    bool CutLoops(const std::vector<std::vector<int>>& loops, std::vector<int>& out);
    /// The fixed pattern over a list of corner positions.
    void CutByPattern(const int* positions, int count, std::vector<int>& out);
    /// Splits the merged corners into loops (kept corner positions) without a repeated point.
    void SplitLoops(const int* corners, std::vector<std::vector<int>>& loops);
    /// Cuts a polygon naming a point twice by its loops; ownExtent judges a loop's area by its own extent.
    int CutRepeated(const int* corners, std::vector<int>& out, bool ownExtent);
    /// The Newell normal's view and the kept corners projected on it, the points scaled by factor.
    void ProjectKept(const int* corners, const DezVector4* points, double factor);

    bool mNewell;
    int mView = 0;
    const int* mCorners = nullptr;
    awTess::Tess2dConstrainedTriangulate mTriangulator;
    /// Corner positions left after merging repeated neighbours.
    std::vector<int> mKept;
    std::vector<awLinear::Point2> mProjected, mPoints;
    /// The kept corners' points scaled into range, when a polygon is cut again.
    std::vector<DezVector4> mScaled;
    std::vector<std::vector<int>> mLoops;
    std::vector<int> mLoop, mLoopEnds, mOutput, mPattern, mPositions;
};

} // namespace diviva
