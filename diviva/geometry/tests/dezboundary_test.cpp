// Trim boundaries and trimmed NURBS surfaces: loop validity, orientation, plane
// tests, trim regions, the connected surface and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace
{

using Points = std::vector<DezVector4>;

// The helpers build curves and boundaries in a manager that lives for one test, so the tests can
// nest them in a single expression without freeing anything.
struct TrimTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }

    // A curve through the points (x, y); open curves get full end multiplicity.
    DezNurbsCurve* Curve(const Points& points, DezNurbsCurve::EType type = DezNurbsCurve::eOpen, int dimension = 2)
    {
        DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "curve");
        const int count = static_cast<int>(points.size());
        // Order 2 makes the curve linear. It runs straight between its control points, so the
        // expected results can be read off the points.
        curve->SetOrder(2);
        curve->SetDimension(dimension);
        curve->InitControlPoints(count, type);
        for (int i = 0; i < count; ++i)
            curve->SetControlPointAt(points[i], i);
        double* knots = curve->GetKnotVector();
        // The count is read only after order, type and points are set, so that the loop fills the
        // knots of the finished curve.
        const int knotCount = curve->GetKnotCount();
        // For an open curve, i - 1 is clamped to the range 0 to count - 1. Four points of order 2
        // have six knots, 0 0 1 2 3 3: the end knots appear twice, which equals the order, so the
        // curve starts and ends on its outer control points. Other types get the plain sequence 0,
        // 1, 2 and so on.
        for (int i = 0; i < knotCount; ++i)
            knots[i] = type == DezNurbsCurve::eOpen ? std::min(std::max(i - 1, 0), count - 1) : i;
        return curve;
    }

    // Curves are added in the given order, and that order matters: the loop is followed from the
    // end of one curve to the start of the next.
    DezBoundary* Boundary(const std::vector<DezNurbsCurve*>& curves)
    {
        DezBoundary* boundary = DezBoundary::Create(mManager, "boundary");
        for (DezNurbsCurve* curve : curves)
            boundary->AddCurve(curve);
        return boundary;
    }

    DezManager* mManager = nullptr;
};

const Points kSquare = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
// The same corners from the same start, walked the other way round, so results that differ between
// the squares come from direction alone.
const Points kSquareClockwise = {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}};

// Only x and y are compared, so tests that care about the fourth component check it themselves.
void ExpectPoint(const DezVector4& actual, double x, double y)
{
    EXPECT_NEAR(actual[0], x, 1e-12);
    EXPECT_NEAR(actual[1], y, 1e-12);
}

} // namespace

TEST_F(TrimTest, NewBoundaryIsEmptyAndInvalid)
{
    DezBoundary* boundary = DezBoundary::Create(mManager, "b");
    EXPECT_FALSE(boundary->OuterFlag.Get());
    EXPECT_EQ(boundary->GetCurveCount(), 0);
    EXPECT_EQ(boundary->GetCurve(0), nullptr);
    EXPECT_FALSE(boundary->IsValid(false));
    EXPECT_FALSE(boundary->IsValid(true));
    EXPECT_FALSE(boundary->IsCounterClockwise());
    // With no curves the result is zero in the fourth component too, whereas a point found on a
    // real loop has 1 there.
    EXPECT_EQ(boundary->ComputePointInBoundary(), DezVector4(0, 0, 0, 0));
    EXPECT_EQ(boundary->GetAttributeType(), DezNodeAttribute::eBoundary);
    EXPECT_STREQ(boundary->GetTypeName(), "Boundary");
}

TEST_F(TrimTest, BoundaryValidity)
{
    const Points left = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    const Points right = {{1, 0, 0, 1}, {0, 0, 0, 1}};
    // Both joints are off by 5e-7, one in x and one in y, which stays within the tolerance of
    // 1e-6.
    const Points rightNearlyMeeting = {{1 + 5e-7, 0, 0, 1}, {0, 5e-7, 0, 1}};
    // Here both joints are clearly open: the start (2, 0) misses (1, 0), and the end (0, 1) misses
    // (0, 0).
    const Points rightApart = {{2, 0, 0, 1}, {0, 1, 0, 1}};
    struct Case
    {
        const char* what;
        std::vector<DezNurbsCurve*> curves;
        bool valid;
        bool validClosed;
    };
    // The rows spell out the rules. A single curve has to be closed or periodic, several curves
    // have to be open ones, and a curve of dimension 3 fails even where the ends meet. Gaps
    // between curves matter only when IsValid is called with true, as the row of curves apart
    // shows.
    const Case cases[] = {
        {"one closed curve", {Curve(kSquare, DezNurbsCurve::eClosed)}, true, true},
        {"one periodic curve", {Curve(kSquare, DezNurbsCurve::ePeriodic)}, true, true},
        {"one open curve", {Curve(kSquare)}, false, false},
        {"a curve in space", {Curve(left), Curve(right, DezNurbsCurve::eOpen, 3)}, false, false},
        {"open curves that meet", {Curve(left), Curve(right)}, true, true},
        {"open curves that meet within 1e-6", {Curve(left), Curve(rightNearlyMeeting)}, true, true},
        {"open curves apart", {Curve(left), Curve(rightApart)}, true, false},
        {"a closed curve among several", {Curve(left), Curve(kSquare, DezNurbsCurve::eClosed)}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezBoundary* boundary = Boundary(c.curves);
        EXPECT_EQ(boundary->IsValid(false), c.valid);
        EXPECT_EQ(boundary->IsValid(true), c.validClosed);
    }
    // Ends that lack full multiplicity are not compared.
    DezNurbsCurve* loose = Curve(rightApart);
    // The knots change from 0 0 1 1 to -1 0 1 1, so the start no longer has full multiplicity and
    // need not lie on its control point. The points that failed as "open curves apart" now pass,
    // including the gap at the curve's other end.
    loose->GetKnotVector()[0] = -1;
    EXPECT_TRUE(Boundary({Curve(left), loose})->IsValid(true));
}

TEST_F(TrimTest, OrientationOfTheControlPolygon)
{
    // Each half is a single edge with no turn of its own. The orientation appears only when the
    // points of both curves are taken together, in order.
    const Points lowerHalf = {kSquare[0], kSquare[1]};
    const Points upperHalf = {kSquare[2], kSquare[3]};
    struct Case
    {
        const char* what;
        std::vector<Points> curves;
        bool counterClockwise;
    };
    // Polygons without area have no orientation and report false, so false does not prove that a
    // loop runs clockwise.
    const Case cases[] = {
        {"square", {kSquare}, true},
        {"square reversed", {kSquareClockwise}, false},
        {"square over two curves", {lowerHalf, upperHalf}, true},
        {"all points on one x", {{{1, 0, 0, 1}, {1, 1, 0, 1}, {1, 2, 0, 1}}}, false},
        {"curve without points", {{}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<DezNurbsCurve*> curves;
        for (const Points& points : c.curves)
            curves.push_back(Curve(points));
        EXPECT_EQ(Boundary(curves)->IsCounterClockwise(), c.counterClockwise);
    }
}

TEST_F(TrimTest, SegmentIntersection)
{
    struct Case
    {
        const char* what;
        DezVector4 p1, p2, q1, q2;
        bool meet;
    };
    // Shared end points count as meeting, but parallel segments do not, even when they overlap:
    // the opposite pair on one line shares x from 1 to 2 and still gives false. Vertical segments
    // have no finite slope, so they are tried in both positions. In the last row the lines cross
    // at (1.5, 1.5), past the end of both segments.
    const Case cases[] = {
        {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, true},
        {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, false},
        {"opposite directions on one line", {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, false},
        {"touching at an end", {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}, true},
        {"first vertical", {1, -1, 0}, {1, 1, 0}, {0, 0, 0}, {2, 0.5, 0}, true},
        {"second vertical", {0, 0, 0}, {2, 0.5, 0}, {1, -1, 0}, {1, 1, 0}, true},
        {"lines meet beyond the segments", {0, 0, 0}, {1, 1, 0}, {3, 0, 0}, {2, 1, 0}, false},
    };
    // This boundary has no curves; the test depends only on the four points passed in.
    DezBoundary* boundary = DezBoundary::Create(mManager, "b");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(boundary->LineSegmentIntersect(c.p1, c.p2, c.q1, c.q2), c.meet);
    }
}

TEST_F(TrimTest, PointsInsideTheControlHull)
{
    DezBoundary* square = Boundary({Curve(kSquare)});
    EXPECT_TRUE(square->IsPointInControlHull(DezVector4(0.5, 0.5, 0)));
    // Each outside point leaves the square in one coordinate only: here x is 2 while y is in
    // range, and next y is 1.5 while x is in range. A test of a single axis would accept one of
    // them.
    EXPECT_FALSE(square->IsPointInControlHull(DezVector4(2, 0.5, 0)));
    EXPECT_FALSE(square->IsPointInControlHull(DezVector4(0.5, 1.5, 0)));
}

TEST_F(TrimTest, PointInBoundaryStepsInsideFromTheStart)
{
    // Legs along +x and +y: half-way between them, just inside.
    DezBoundary* triangle =
        Boundary({Curve({{0, 0, 0, 1}, {2, 0, 0, 1}}), Curve({{2, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 0, 1}})});
    // The point lies 0.01 from the start along the bisector of the two legs. At a right angle,
    // that is 0.01 / sqrt(2), about 0.00707, in both x and y.
    const double step = 0.01 / std::sqrt(2.0);
    ExpectPoint(triangle->ComputePointInBoundary(), step, step);
    // Parallel legs: across the first leg, to the side that is inside.
    DezVector4 inside = Boundary({Curve(kSquare)})->ComputePointInBoundary();
    // The first leg runs from (0, 0) to (1, 0) and the last from (1, 1) to (0, 1), so they have no
    // useful bisector. The step goes at right angles to the first leg, here along +y.
    ExpectPoint(inside, 0, 0.01);
    EXPECT_EQ(inside[3], 1.0);
    // The first leg now runs along +y, so the same rule steps along +x instead.
    ExpectPoint(Boundary({Curve(kSquareClockwise)})->ComputePointInBoundary(), 0.01, 0);
    // Too few points on the first curve: the first control point there is.
    ExpectPoint(Boundary({Curve({}), Curve({{3, 4, 0, 1}}), Curve(kSquare)})->ComputePointInBoundary(), 3, 4);
}

TEST_F(TrimTest, BoundaryCopiesLeaveCurvesToCopyCurves)
{
    DezBoundary* source = Boundary({Curve(kSquare), Curve(kSquareClockwise)});
    source->OuterFlag.Set(true);
    DezBoundary* target = Boundary({Curve(kSquare)});
    target->Copy(*source);
    EXPECT_TRUE(target->OuterFlag.Get());
    // Copy takes the flag and also drops the curve the target had, so a full copy needs CopyCurves
    // after it.
    EXPECT_EQ(target->GetCurveCount(), 0);
    target->CopyCurves(*source);
    ASSERT_EQ(target->GetCurveCount(), 2);
    EXPECT_NE(target->GetCurve(0), source->GetCurve(0));
    // Point 1 is (0, 1) in the clockwise square and (1, 0) in the other, so this shows that the
    // second curve arrived in second place.
    EXPECT_EQ(target->GetCurve(1)->GetControlPoints()[1], kSquareClockwise[1]);
    target->Reset();
    EXPECT_FALSE(target->OuterFlag.Get());
    // The curves are cleared separately from Reset, and the source still has both of its own,
    // since the target held copies.
    target->ClearCurves();
    EXPECT_EQ(target->GetCurveCount(), 0);
    EXPECT_EQ(source->GetCurveCount(), 2);
}

TEST_F(TrimTest, NewTrimmedSurfaceHasNoRegionAndNoSurface)
{
    DezTrimNurbsSurface* trim = DezTrimNurbsSurface::Create(mManager, "t");
    EXPECT_EQ(trim->GetTrimRegionCount(), 0);
    // An unknown region gives -1, which keeps it apart from a region with no boundaries.
    EXPECT_EQ(trim->GetBoundaryCount(0), -1);
    EXPECT_EQ(trim->GetBoundary(0, 0), nullptr);
    EXPECT_EQ(trim->GetControlPointsCount(), 0);
    // With no regions there is nothing that could fail, so the surface is valid even though no
    // NURBS surface is connected.
    EXPECT_TRUE(trim->IsValid(false));
    DezStatus status;
    // The status starts with a different code, so the eFailure read below must have been written
    // by the call.
    status.SetCode(DezStatus::eInvalidParameter);
    EXPECT_EQ(trim->GetControlPoints(&status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_EQ(trim->GetAttributeType(), DezNodeAttribute::eTrimNurbsSurface);
}

TEST_F(TrimTest, BoundariesFormRegions)
{
    DezTrimNurbsSurface* trim = DezTrimNurbsSurface::Create(mManager, "t");
    std::vector<DezBoundary*> boundaries;
    for (int i = 0; i < 5; ++i)
        boundaries.push_back(DezBoundary::Create(mManager, ("b" + std::to_string(i)).c_str()));
    // Beginning a region makes the next boundary its outer one; those that follow are holes until
    // another region begins.
    trim->BeginTrimRegion();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(trim->AddBoundary(boundaries[i]));
    trim->EndTrimRegion();
    trim->BeginTrimRegion();
    for (int i = 3; i < 5; ++i)
        EXPECT_TRUE(trim->AddBoundary(boundaries[i]));
    // The refused null takes no place in the open region, which still counts 2 below.
    EXPECT_FALSE(trim->AddBoundary(nullptr));

    ASSERT_EQ(trim->GetTrimRegionCount(), 2);
    EXPECT_EQ(trim->GetBoundaryCount(0), 3);
    EXPECT_EQ(trim->GetBoundaryCount(1), 2);
    EXPECT_EQ(trim->GetBoundaryCount(2), -1);
    // The arguments are the index within the region and then the region. Region 1 starts after the
    // three boundaries of region 0, so (0, 1) is boundary 3, while (2, 0) is boundary 2.
    EXPECT_EQ(trim->GetBoundary(0, 1), boundaries[3]);
    EXPECT_EQ(trim->GetBoundary(2, 0), boundaries[2]);
    EXPECT_EQ(trim->GetBoundary(0, -1), nullptr);
    const bool outer[] = {true, false, false, true, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(boundaries[i]->OuterFlag.Get(), outer[i]) << i;

    // Flags set elsewhere (as a reader leaves them): the regions follow the flags,
    // and the first boundary always opens one.
    const bool flags[] = {false, false, true, false, false};
    for (int i = 0; i < 5; ++i)
        boundaries[i]->OuterFlag.Set(flags[i]);
    trim->RebuildRegions();
    // The flag was set to false above, so the rebuild corrects the boundary itself as well as the
    // region list.
    EXPECT_TRUE(boundaries[0]->OuterFlag.Get());
    ASSERT_EQ(trim->GetTrimRegionCount(), 2);
    // Boundaries 0 and 2 open regions, which splits the five into {0, 1} and {2, 3, 4}.
    EXPECT_EQ(trim->GetBoundaryCount(0), 2);
    EXPECT_EQ(trim->GetBoundaryCount(1), 3);
    EXPECT_EQ(trim->GetBoundary(0, 1), boundaries[2]);

    // Clearing destroys the boundaries; the next boundary opens a region by itself.
    trim->ClearBoundaries();
    EXPECT_EQ(trim->GetTrimRegionCount(), 0);
    EXPECT_EQ(trim->GetSrcObjectCount<DezBoundary>(), 0);
    DezBoundary* next = DezBoundary::Create(mManager, "next");
    EXPECT_TRUE(trim->AddBoundary(next));
    // No region was begun after the clearing, yet the boundary is marked as outer, so a first
    // boundary never ends up as a hole without a region.
    EXPECT_TRUE(next->OuterFlag.Get());
    EXPECT_EQ(trim->GetBoundaryCount(0), 1);
}

TEST_F(TrimTest, TrimmedSurfaceUsesTheConnectedSurface)
{
    DezTrimNurbsSurface* trim = DezTrimNurbsSurface::Create(mManager, "t");
    DezNurbsSurface* first = DezNurbsSurface::Create(mManager, "first");
    DezNurbsSurface* second = DezNurbsSurface::Create(mManager, "second");
    second->InitControlPoints(6);
    trim->SetNurbsSurface(first);
    trim->SetNurbsSurface(second);
    // Setting a surface replaces the previous one, so at most one is connected.
    EXPECT_EQ(trim->GetSrcObjectCount<DezNurbsSurface>(), 1);
    EXPECT_EQ(trim->GetNurbsSurface(), second);
    // The trimmed surface reports the point count of the connected surface.
    EXPECT_EQ(trim->GetControlPointsCount(), 6);
    DezStatus status;
    // As the expected result is success, the status is primed with failure to show that the call
    // sets it.
    status.SetCode(DezStatus::eFailure);
    EXPECT_EQ(trim->GetControlPoints(&status), second->GetControlPoints());
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    // The plain setter writes the trimmed surface's own points.
    trim->SetControlPointAt(DezVector4(1, 2, 3), 0);
    // Reads go to the connected surface but this write does not, so to edit the visible points a
    // caller has to use the surface itself.
    EXPECT_EQ(second->GetControlPoints()[0], DezVector4(0, 0, 0));
    // Passing null disconnects the surface.
    trim->SetNurbsSurface(nullptr);
    EXPECT_EQ(trim->GetNurbsSurface(), nullptr);

    DezNode* node = DezNode::Create(mManager, "node");
    node->SetNodeAttribute(trim);
    EXPECT_EQ(node->GetTrimNurbsSurface(), trim);
}

TEST_F(TrimTest, RegionValidity)
{
    DezTrimNurbsSurface* trim = DezTrimNurbsSurface::Create(mManager, "t");
    trim->BeginTrimRegion();
    trim->AddBoundary(Boundary({Curve(kSquare, DezNurbsCurve::eClosed)}));
    // The loop itself is fine, closed and counterclockwise; only the missing surface makes the
    // region invalid.
    EXPECT_FALSE(trim->IsValid(0, true)); // no surface yet
    trim->SetNurbsSurface(DezNurbsSurface::Create(mManager, "s"));
    EXPECT_TRUE(trim->IsValid(0, true));
    // With a single argument the call covers the whole trimmed surface; with two, the first picks
    // a region.
    EXPECT_TRUE(trim->IsValid(true));
    // A region that does not exist is invalid, and asking for it is allowed.
    EXPECT_FALSE(trim->IsValid(1, true));

    // A hole that is an open curve makes the region invalid; so does a clockwise outer loop.
    trim->AddBoundary(Boundary({Curve(kSquare)}));
    EXPECT_FALSE(trim->IsValid(true));
    DezTrimNurbsSurface* clockwise = DezTrimNurbsSurface::Create(mManager, "cw");
    // Sharing the surface rules out a missing one as the cause of the failure below.
    clockwise->SetNurbsSurface(trim->GetNurbsSurface());
    clockwise->AddBoundary(Boundary({Curve(kSquareClockwise, DezNurbsCurve::eClosed)}));
    // The curve is closed, so it passes the boundary's own check, and the direction of the outer
    // loop is what fails. This is tested even when closure between curves is not asked for.
    EXPECT_FALSE(clockwise->IsValid(false));
}

TEST_F(TrimTest, TrimmedSurfaceCopies)
{
    DezTrimNurbsSurface* source = DezTrimNurbsSurface::Create(mManager, "source");
    source->SetFlipNormals(true);
    // Region 0 gets one boundary and region 1 gets two. The different sizes show whether the
    // layout survives copying.
    for (int region = 0; region < 2; ++region)
    {
        source->BeginTrimRegion();
        for (int i = 0; i <= region; ++i)
            source->AddBoundary(Boundary({Curve(kSquare, DezNurbsCurve::eClosed)}));
    }
    DezTrimNurbsSurface* target = DezTrimNurbsSurface::Create(mManager, "target");
    DezBoundary* old = DezBoundary::Create(mManager, "old");
    target->AddBoundary(old);
    // A second holder of the old boundary sees it go when it is destroyed.
    DezBoundary* holder = DezBoundary::Create(mManager, "holder");
    // The extra connection tells destruction from disconnection: if the copy only let go of the
    // old boundary, the holder would still have it.
    holder->ConnectSrcObject(old);
    target->Copy(*source);
    EXPECT_TRUE(target->GetFlipNormals());
    // Copy brings the region layout but no boundaries, so the counts here describe boundaries that
    // are not connected yet. CopyBoundaries has to supply them before GetBoundary can be relied
    // on.
    EXPECT_EQ(target->GetTrimRegionCount(), 2);
    EXPECT_EQ(target->GetBoundaryCount(1), 2);
    EXPECT_EQ(target->GetSrcObjectCount<DezBoundary>(), 0);
    EXPECT_EQ(holder->GetSrcObjectCount<DezBoundary>(), 0);

    DezTrimNurbsSurface* cloned = DezTrimNurbsSurface::Create(mManager, "cloned");
    cloned->CopyBoundaries(*source);
    ASSERT_EQ(cloned->GetTrimRegionCount(), 2);
    EXPECT_EQ(cloned->GetBoundaryCount(0), 1);
    EXPECT_EQ(cloned->GetBoundaryCount(1), 2);
    // The boundaries are new objects, and their outer flags come across, so the first of region 1
    // is outer and the second is a hole.
    EXPECT_NE(cloned->GetBoundary(0, 1), source->GetBoundary(0, 1));
    EXPECT_TRUE(cloned->GetBoundary(0, 1)->OuterFlag.Get());
    EXPECT_FALSE(cloned->GetBoundary(1, 1)->OuterFlag.Get());
    // The copied boundaries have no curves, in line with the boundary's own Copy; each still needs
    // CopyCurves to regain its loop.
    EXPECT_EQ(cloned->GetBoundary(0, 1)->GetCurveCount(), 0);
}
