// DezNurbsCurve: a NURBS curve, a row of weighted control points with an order, a
// form, a dimension (3 in space, 2 in the parameter plane of a surface for trim
// curves) and a knot vector whose length follows from the point count, the order
// and the form (see deznurbsknots.h).
//
// DezNurbsCurveEvaluator: the B-spline basis functions and the point evaluation the
// curve samples itself with.
#pragma once

#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezarray.h"
#include "diviva/geometry/deznurbsknots.h"

namespace diviva
{

class DezLine;

class DezNurbsCurve : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezNurbsCurve, DezGeometry)

public:
    /// Form of the curve (also the file's "Form" words); the order differs from the
    /// surfaces' knot forms.
    enum EType : int
    {
        eOpen = 0,
        eClosed = 1,
        ePeriodic = 2
    };

    DezNodeAttribute::EType GetAttributeType() const override { return DezNodeAttribute::eNurbsCurve; }

    int GetOrder() const { return mOrder; }
    /// Stores the order as it comes; resizes nothing (set it before InitControlPoints).
    void SetOrder(int order) { mOrder = order; }
    int GetDimension() const { return mDimension; }
    void SetDimension(int dimension) { mDimension = dimension; }
    EType GetType() const { return mType; }
    /// The "Rational" value of a file; nothing reads it (see IsRational).
    void SetRational(bool rational) { mIsRational = rational; }
    /// GetKnotCount() values; null before InitControlPoints and whenever the vector holds
    /// fewer than the count asks for (an order raised after the points were made), so
    /// that no caller reads past it.
    double* GetKnotVector() const { return mKnots.Holds(KnotCount64()) ? mKnots.Values() : nullptr; }

    /// Stores the form, then `count` zero points and a zero knot vector of the
    /// derived length (current order). A negative count or knot count, or sizes above
    /// kDezNurbsSizeLimit, allocate nothing: no points, null vector.
    void InitControlPoints(int count, EType type);
    /// The geometry's own operations; form, order and knots stay.
    void InitControlPoints(int count) override;
    void SetControlPointAt(const DezVector4& point, int index) override;
    using DezGeometry::SetControlPointAt;

    /// Derived from the point count, order and form; -1 beyond an int.
    int GetKnotCount() const;
    /// Derived spans; -1 without control points.
    int GetSpanCount() const;

    /// The first `order` knots are equal and so are the last `order`.
    bool FullMultiplicity() const;
    /// Every interior group of `order - 1` knots is equal.
    bool IsBezier() const;
    /// True when a control point's weight differs from 1 by more than 1e-6.
    bool IsRational() const;

    /// Appends sample points of the curve, `step` per span (one at the last knot),
    /// and returns their number. Samples only a curve of order 2 or more with at
    /// least `order` points and every knot of its derived count; parameters below 0
    /// and failed evaluations are skipped.
    int TessellateCurve(DezArray<DezVector4>& points, int step);
    /// The samples as a new line of the curve's manager, named like the curve: one
    /// index per point and one segment; null (nothing created) without samples.
    DezLine* TessellateCurve(int step);

    /// Frees the knot vector and restores every default; the points stay.
    void Reset();
    /// Order, dimension, form, points and knots of the other curve; the rational
    /// flag keeps its default.
    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    int64_t KnotCount64() const;

    DezKnotVector mKnots;
    EType mType = eOpen;
    int mOrder = -1;
    int mDimension = 3;
    bool mIsRational = true;
};

/// B-spline evaluation over a knot vector U, with the curve's evaluator count n
/// (the point count, plus 1 when closed, plus the degree when periodic) and type
/// (0 open, 1 closed, 2 periodic). The caller guarantees that U holds n + degree + 1
/// knots and that the degree is at least 1.
class DezNurbsCurveEvaluator
{
public:
    /// The span of u: n when u is U[n + 1], else found by bisection from the degree.
    int FindSpan(int n, int degree, double u, const double* knots) const;
    /// Writes the degree + 1 basis values of the span at u into `basis`.
    void GetBasisFunction(int n, int type, int degree, int span, double u, const double* knots, double* basis) const;
    /// The weighted point at u; its weight is 1, or -1 when the evaluation failed
    /// (zero weight sum, no points). Point indices beyond the count repeat the last
    /// point (open and unknown types), start over (closed) or wrap (periodic).
    void EvaluateCurvePoint(int n, int controlPointCount, int type, int degree, double u, const double* knots,
                            DezVector4* controlPoints, DezVector4& point) const;
};

} // namespace diviva
