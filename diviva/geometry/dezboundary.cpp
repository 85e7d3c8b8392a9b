/*
 * Answers planar questions about a loop of connected curves by treating their control points as
 * polygons, without evaluating the curves. The object holds no curve list of its own: the source
 * connections are the list, and the loop tests take a snapshot of its pointers through Curves
 * before walking it. ComputePointInBoundary relies on IsPointInControlHull, which in turn counts
 * LineSegmentIntersect hits edge by edge, while the orientation test looks at a single corner of
 * the joined points. A full duplicate takes Copy and then CopyCurves, in that order, because Copy
 * destroys the curves already held.
 */
#include "diviva/geometry/dezboundary.h"

#include "diviva/geometry/deznurbscurve.h"
#include "diviva/objects/dezdatatypes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace diviva
{

namespace
{

constexpr double kEpsilon = DBL_EPSILON; // 2^-52

bool Between(double value, double a, double b)
{
    return value >= std::min(a, b) && value <= std::max(a, b);
}

DezVector4 Direction(const DezVector4& from, const DezVector4& to)
{
    DezVector4 direction = to - from;
    direction.Normalize();
    return direction;
}

// The curves of a boundary, fetched once for a whole test.
std::vector<const DezNurbsCurve*> Curves(const DezBoundary& boundary)
{
    std::vector<const DezNurbsCurve*> curves;
    const int count = boundary.GetCurveCount();
    curves.reserve(static_cast<size_t>(count));
    // Null entries are dropped, so a position in the result can be lower than the curve's GetCurve
    // index. The pointers are borrowed and must not outlive the curves.
    for (int i = 0; i < count; ++i)
        if (const DezNurbsCurve* curve = boundary.GetCurve(i))
            curves.push_back(curve);
    return curves;
}

} // namespace

const char* DezBoundary::sOuterFlag = "OuterBoundary";

DEZ_OBJECT_IMPLEMENT(DezBoundary)

DezBoundary::DezBoundary(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

void DezBoundary::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    OuterFlag.StaticInit(this, sOuterFlag, DezBoolDT, false, forceSet);
}

void DezBoundary::Reset()
{
    OuterFlag.Set(false);
}

bool DezBoundary::AddCurve(DezNurbsCurve* curve)
{
    return ConnectSrcObject(curve, DezConnection::eNone);
}

int DezBoundary::GetCurveCount() const
{
    return GetSrcObjectCount<DezNurbsCurve>();
}

DezNurbsCurve* DezBoundary::GetCurve(int index)
{
    return GetSrcObject<DezNurbsCurve>(index);
}

const DezNurbsCurve* DezBoundary::GetCurve(int index) const
{
    return GetSrcObject<DezNurbsCurve>(index);
}

void DezBoundary::ClearCurves()
{
    // Counting down keeps the remaining indices valid when a destroyed curve drops out of the
    // source list.
    for (int i = GetCurveCount() - 1; i >= 0; --i)
        if (DezNurbsCurve* curve = GetCurve(i))
            curve->Destroy(false);
}

void DezBoundary::CopyCurves(const DezBoundary& other)
{
    // The snapshot is complete before the first AddCurve, so copying a boundary into itself
    // doubles its curves instead of chasing a growing list.
    for (const DezNurbsCurve* curve : Curves(other))
    {
        DezObject* clone = curve->Clone(eDeepClone, nullptr, nullptr);
        if (clone && clone->Is<DezNurbsCurve>())
            AddCurve(static_cast<DezNurbsCurve*>(clone));
    }
}

DezObject& DezBoundary::Copy(const DezObject& other)
{
    // The self test has to come before ClearCurves, or a self-copy would destroy its own curves.
    if (!Copyable(other) || &other == this)
        return *this;
    ClearCurves();
    return ParentClass::Copy(other);
}

bool DezBoundary::IsValid(bool mustClosed)
{
    const std::vector<const DezNurbsCurve*> curves = Curves(*this);
    if (curves.empty())
        return false;
    for (const DezNurbsCurve* curve : curves)
        if (curve->GetDimension() != 2)
            return false;
    if (curves.size() == 1)
        return curves[0]->GetType() == DezNurbsCurve::eClosed || curves[0]->GetType() == DezNurbsCurve::ePeriodic;
    for (const DezNurbsCurve* curve : curves)
        if (curve->GetType() != DezNurbsCurve::eOpen)
            return false;
    if (!mustClosed)
        return true;
    for (size_t k = 0; k < curves.size(); ++k)
    {
        const DezNurbsCurve* curve = curves[k];
        // The modulo closes the loop: with three curves, k = 2 is compared with curve 0.
        const DezNurbsCurve* next = curves[(k + 1) % curves.size()];
        // Only with full end multiplicity does a NURBS curve start and end exactly on its first
        // and last control points, so other pairs cannot be judged by comparing those points.
        if (!curve->FullMultiplicity() || !next->FullMultiplicity())
            continue;
        // A curve without points cannot join its neighbour.
        const int count = curve->GetControlPointsCount();
        if (count == 0 || next->GetControlPointsCount() == 0)
            return false;
        if (curve->GetControlPoints()[count - 1] != next->GetControlPoints()[0])
            return false;
    }
    return true;
}

bool DezBoundary::IsCounterClockwise()
{
    std::vector<DezVector4> P;
    for (const DezNurbsCurve* curve : Curves(*this))
        if (const DezVector4* points = curve->GetControlPoints())
            P.insert(P.end(), points, points + curve->GetControlPointsCount());
    const size_t N = P.size();
    if (N == 0)
        return false;
    size_t a = 0;
    // The strict comparison keeps the first of several points with the greatest x. A corner at an
    // extreme of the polygon is convex, so its turn gives the orientation of the whole loop.
    for (size_t m = 0; m < N; ++m)
        if (P[m][0] > P[a][0])
            a = m;
    size_t prev = a == 0 ? N - 1 : a - 1;
    size_t next = a == N - 1 ? 0 : a + 1;
    const double x = P[a][0];
    // Neighbours at the same x are duplicates or lie on a vertical edge, so both searches move on
    // to a point further left. The bound on i ends them when all points share one x.
    for (size_t i = 0; i < N && P[prev][0] == x; ++i)
        prev = prev == 0 ? N - 1 : prev - 1;
    for (size_t i = 0; i < N && P[next][0] == x; ++i)
        next = next == N - 1 ? 0 : next + 1;
    if (P[next][0] == x && P[prev][0] == x)
        return false;
    // For the square (0,0), (1,0), (1,1), (0,1), a is (1,0), prev is (0,0) and next skips (1,1) to
    // reach (0,1). The vectors (-1,0) and (-1,1) give z = -1, hence counter-clockwise.
    const DezVector4 c = (P[prev] - P[a]).CrossProduct(P[next] - P[a]);
    return !(c[2] > 0.0);
}

bool DezBoundary::LineSegmentIntersect(const DezVector4& p1, const DezVector4& p2, const DezVector4& q1,
                                       const DezVector4& q2) const
{
    const DezVector4 d = Direction(p1, p2);
    DezVector4 e = Direction(q1, q2);
    // Flipping e once makes the next comparison catch opposite directions as well as equal ones,
    // before any slope is divided.
    if (e != d)
        e = -e;
    if (e == d)
        return false;
    double X;
    double Y;
    // A vertical segment has no finite slope, so its x is put into the other segment's line
    // equation instead.
    if (std::fabs(p2[0] - p1[0]) <= kEpsilon)
    {
        X = p2[0];
        Y = q1[1] + (q2[1] - q1[1]) / (q2[0] - q1[0]) * (X - q1[0]);
    }
    else if (std::fabs(q2[0] - q1[0]) <= kEpsilon)
    {
        X = q2[0];
        Y = p1[1] + (p2[1] - p1[1]) / (p2[0] - p1[0]) * (X - p1[0]);
    }
    else
    {
        const double mp = (p2[1] - p1[1]) / (p2[0] - p1[0]);
        const double mq = (q2[1] - q1[1]) / (q2[0] - q1[0]);
        const double bp = p1[1] - mp * p1[0];
        const double bq = q1[1] - mq * q1[0];
        X = (bq - bp) / (mp - mq);
        Y = mq * X + bq;
    }
    return Between(X, p1[0], p2[0]) && Between(X, q1[0], q2[0]) && Between(Y, p1[1], p2[1]) &&
           Between(Y, q1[1], q2[1]);
}

bool DezBoundary::IsPointInControlHull(const DezVector4& point)
{
    int count = 0;
    for (const DezNurbsCurve* curve : Curves(*this))
    {
        const DezVector4* P = curve->GetControlPoints();
        for (int k = 0; k + 1 < curve->GetControlPointsCount(); ++k)
        {
            const DezVector4& A = P[k];
            const DezVector4& B = P[k + 1];
            DezVector4 ray = point;
            // The ray ends 1 above the highest of the three y values, so it passes the whole edge.
            // From (0,0) against the edge (-1,2) to (1,4) it reaches y = 5 and meets the edge at y
            // = 3, which counts once.
            ray[1] = std::max({point[1], A[1], B[1]}) + 1.0;
            // The intersection test reports nothing for a vertical edge, as it is parallel to the
            // ray; the second branch counts such an edge only when the point lies on it.
            if (LineSegmentIntersect(point, ray, B, A))
                ++count;
            else if (std::fabs(B[0] - A[0]) <= kEpsilon && std::fabs(B[0] - point[0]) <= kEpsilon &&
                     Between(point[1], A[1], B[1]))
                ++count;
        }
    }
    return count % 2 == 1;
}

DezVector4 DezBoundary::ComputePointInBoundary()
{
    const std::vector<const DezNurbsCurve*> curves = Curves(*this);
    const int lastCount = curves.empty() ? 0 : curves.back()->GetControlPointsCount();
    if (curves.empty() || curves.front()->GetControlPointsCount() < 2 || lastCount < 2)
    {
        for (const DezNurbsCurve* curve : curves)
            if (curve->GetControlPointsCount() > 0)
                return curve->GetControlPoints()[0];
        return DezVector4();
    }
    const DezVector4* first = curves.front()->GetControlPoints();
    const DezVector4* last = curves.back()->GetControlPoints();
    const DezVector4 a = Direction(first[0], first[1]);
    // Taken backwards from the loop's end, so that a and b both lead away from the corner where
    // the loop starts and their sum points between the two legs.
    DezVector4 b = Direction(last[lastCount - 1], last[lastCount - 2]);
    DezVector4 dir = (a + b) / 2.0;
    // Clearing the fourth component keeps the offset from changing that of first[0].
    dir[3] = 0.0;
    dir.Normalize();
    // As in LineSegmentIntersect, one flip lets a single comparison find legs that are equal or
    // opposite. Opposite legs, a straight run through the start, sum to zero and give no usable
    // bisector.
    if (b != a)
        b = -b;
    if (b == a)
    {
        // Parallel legs: step off across the first one.
        if (std::fabs(a[0]) <= kEpsilon)
        {
            dir.Set(1.0, 0.0, 0.0, 0.0);
        }
        else
        {
            dir[0] = -a[1];
            dir[1] = a[0];
        }
    }
    // Legs along (1,0) and (0,1) give an offset of about (0.007, 0.007). At a reflex corner the
    // bisector points out of the loop, and the mirrored point is taken instead.
    const DezVector4 offset = dir * 0.01;
    const DezVector4 inside = first[0] + offset;
    return IsPointInControlHull(inside) ? inside : first[0] - offset;
}

} // namespace diviva
