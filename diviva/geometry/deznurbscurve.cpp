/*
 * Stores a NURBS curve and turns it into sample points. TessellateCurve walks the distinct knots
 * and hands each parameter to Evaluate, which finds the span, computes the basis values there and
 * blends the control points they belong to. The knot vector's length depends on the point count,
 * order and form together, so the order is set before InitControlPoints, and the readers of the
 * knots first check that the vector still holds the derived count.
 */
#include "diviva/geometry/deznurbscurve.h"

#include "diviva/geometry/dezline.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace diviva
{

namespace
{

// Any value other than closed or periodic is treated as open.
DezKnotForm FormOf(int type)
{
    return type == DezNurbsCurve::eClosed     ? DezKnotForm::eClosed
           : type == DezNurbsCurve::ePeriodic ? DezKnotForm::ePeriodic
                                              : DezKnotForm::eOpen;
}

// Scratch of one evaluation: the basis values and the two differences, degree + 1
// doubles each, allocated once for a whole run of evaluations.
class BasisScratch
{
public:
    explicit BasisScratch(int degree)
        : mSize(static_cast<size_t>(degree) + 1),
          mValues(static_cast<double*>(DezMalloc(DezAllocSize(3 * mSize, sizeof(double)))))
    {
    }
    // The scratch owns its block; a copy would free the same memory twice.
    BasisScratch(const BasisScratch&) = delete;
    BasisScratch& operator=(const BasisScratch&) = delete;
    ~BasisScratch() { DezFree(mValues); }

    double* Basis() const { return mValues; }
    double* Left() const { return mValues + mSize; }
    double* Right() const { return mValues + 2 * mSize; }

private:
    // Must stay declared before mValues, whose initializer already reads it.
    size_t mSize;
    double* mValues;
};

// Builds the degree + 1 nonzero basis values in place, raising the degree by one per outer pass
// (the Cox-de Boor recurrence). With knots 0 0 0 1 1 1, degree 2, span 2 and u = 0.5, N goes from
// 1 to 0.5 0.5 and then to 0.25 0.5 0.25.
void Basis(int n, int type, int degree, int span, double u, const double* U, double* N, const BasisScratch& scratch)
{
    double* left = scratch.Left();
    double* right = scratch.Right();
    N[0] = 1.0;
    for (int j = 1; j <= degree; ++j)
    {
        left[j] = u - U[span + 1 - j];
        right[j] = U[span + j] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r)
        {
            const double denominator = right[r + 1] + left[j - r];
            // Repeated knots can make the denominator zero; such a term counts as 0 instead of
            // spreading a NaN through the sums.
            const double temp = denominator == 0.0 ? 0.0 : N[r] / denominator;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
    // The last knot of an open or closed curve belongs to its last point.
    if (span == n && (type == 0 || type == 1))
        N[degree] = 1.0;
}

// The control point that position `index` of a span reads.
int PointIndex(int index, int count, int type)
{
    if (type == 2)
    {
        // The remainder of a negative index is negative in C++, hence the correction: with 4
        // points, 5 wraps to 1 and -1 to 3.
        const int wrapped = index % count;
        return wrapped < 0 ? wrapped + count : wrapped;
    }
    if (index < 0)
        return 0; // a span below the degree (only from a caller's short knot vector)
    if (index < count)
        return index;
    return type == 1 ? 0 : count - 1;
}

// The coordinates are summed as stored and divided by the weight sum, so a control point's x, y
// and z count as already multiplied by its weight: a lone (2, 0, 0, 2) evaluates to (1, 0, 0). A
// weight of -1 in the result marks failure, which TessellateCurve tests for.
void Evaluate(int n, int count, int type, int degree, double u, const double* U, const DezVector4* P,
              DezVector4& point, const BasisScratch& scratch)
{
    if (degree < 0 || count <= 0 || !P)
    {
        point.Set(0.0, 0.0, 0.0, -1.0);
        return;
    }
    const int span = DezNurbsCurveEvaluator().FindSpan(n, degree, u, U);
    double* N = scratch.Basis();
    Basis(n, type, degree, span, u, U, N, scratch);
    double X = 0.0, Y = 0.0, Z = 0.0, W = 0.0;
    for (int r = 0; r <= degree; ++r)
    {
        const DezVector4& p = P[PointIndex(span - degree + r, count, type)];
        X += N[r] * p[0];
        Y += N[r] * p[1];
        Z += N[r] * p[2];
        W += N[r] * p[3];
    }
    if (W == 0.0)
        point.Set(X, Y, Z, -1.0);
    else
        point.Set(X / W, Y / W, Z / W, 1.0);
}

} // namespace

// ---- Evaluator

int DezNurbsCurveEvaluator::FindSpan(int n, int degree, double u, const double* U) const
{
    // Spans are half-open, so the end knot lies in none of them and needs its own answer. Basis
    // relies on getting n here to give the last point full weight.
    if (u == U[n + 1])
        return n;
    // For knots 0 0 0 1 2 2 2 with n = 4, degree 2 and u = 1.5, the search starts at mid = 3 and
    // returns it, since 1 <= 1.5 < 2.
    int low = degree;
    int high = n + 1;
    int mid = (low + high) / 2;
    for (;;)
    {
        if (u < U[mid])
            high = mid;
        else if (u < U[mid + 1])
            return mid;
        else
            low = mid;
        mid = (low + high) / 2;
        // Ends the search for a u outside the knots too: below the range it settles on the degree,
        // above it on n.
        if (high - low <= 1)
            return mid;
    }
}

void DezNurbsCurveEvaluator::GetBasisFunction(int n, int type, int degree, int span, double u, const double* knots,
                                              double* basis) const
{
    if (degree < 0)
        return;
    BasisScratch scratch(degree);
    Basis(n, type, degree, span, u, knots, basis, scratch);
}

void DezNurbsCurveEvaluator::EvaluateCurvePoint(int n, int controlPointCount, int type, int degree, double u,
                                                const double* knots, DezVector4* controlPoints,
                                                DezVector4& point) const
{
    // A negative degree still gets a valid scratch size; Evaluate then reports the failure through
    // the point's weight.
    BasisScratch scratch(std::max(degree, 0));
    Evaluate(n, controlPointCount, type, degree, u, knots, controlPoints, point, scratch);
}

// ---- Curve

DEZ_OBJECT_IMPLEMENT(DezNurbsCurve)

DezNurbsCurve::DezNurbsCurve(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

void DezNurbsCurve::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    Reset();
}

void DezNurbsCurve::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void DezNurbsCurve::Reset()
{
    mKnots.Free();
    mType = eOpen;
    mOrder = -1;
    mDimension = 3;
    mIsRational = true;
}

int64_t DezNurbsCurve::KnotCount64() const
{
    return DezKnotCount64(GetControlPointsCount(), mOrder, FormOf(mType));
}

int DezNurbsCurve::GetKnotCount() const
{
    return DezCountToInt(KnotCount64());
}

int DezNurbsCurve::GetSpanCount() const
{
    const int n = GetControlPointsCount();
    return n == 0 ? -1 : DezCountToInt(DezSpanCount64(n, mOrder, FormOf(mType)));
}

void DezNurbsCurve::InitControlPoints(int count, EType type)
{
    mType = type;
    const int64_t knots = DezKnotCount64(count, mOrder, FormOf(type));
    // The knots are allocated before any point is made, so a refusal leaves both empty rather than
    // points without matching knots. The new form is kept even then.
    if (count < 0 || count > kDezNurbsSizeLimit || !mKnots.Allocate(knots))
    {
        mKnots.Free();
        DezGeometryBase::InitControlPoints(0);
        return;
    }
    DezGeometryBase::InitControlPoints(count);
}

void DezNurbsCurve::InitControlPoints(int count)
{
    DezGeometryBase::InitControlPoints(count);
}

void DezNurbsCurve::SetControlPointAt(const DezVector4& point, int index)
{
    DezGeometryBase::SetControlPointAt(point, index);
}

bool DezNurbsCurve::FullMultiplicity() const
{
    const int64_t K = KnotCount64();
    const int64_t k = mOrder;
    // Besides missing knots, this rules out an order above K, which would make the index K - k
    // negative below.
    if (K <= 0 || k <= 0 || k > K || !mKnots.Holds(K))
        return false;
    const double* t = mKnots.Values();
    // One pass compares both ends: with K = 6 and k = 3 it checks knots 0 to 2 and 3 to 5.
    for (int64_t i = 0; i + 1 < k; ++i)
        if (t[i] != t[i + 1] || t[K - k + i] != t[K - k + i + 1])
            return false;
    return true;
}

bool DezNurbsCurve::IsBezier() const
{
    const int64_t K = KnotCount64();
    const int64_t d = int64_t(mOrder) - 1;
    // The K - 2 knots between the first and the last must split evenly into groups of d. For order
    // 4 and K = 8 these are knots 1 to 3 and 4 to 6.
    if (d <= 0 || (K - 2) % d != 0)
        return false;
    if (K - 1 <= 1)
        return true;
    if (!mKnots.Holds(K))
        return false;
    const double* t = mKnots.Values();
    for (int64_t start = 1; start + d - 1 <= K - 2; start += d)
        for (int64_t i = start; i < start + d - 1; ++i)
            if (t[i] != t[i + 1])
                return false;
    return true;
}

bool DezNurbsCurve::IsRational() const
{
    return DezHasRationalWeight(mControlPoints.GetArray(), GetControlPointsCount());
}

int DezNurbsCurve::TessellateCurve(DezArray<DezVector4>& points, int step)
{
    const int count = GetControlPointsCount();
    const int degree = mOrder - 1;
    const int64_t K = KnotCount64();
    if (mOrder < 2 || count < mOrder || !mKnots.Holds(K))
        return 0;
    // n counts the point positions including those that reuse points. Four points of order 4 give
    // 4 when open, 5 when closed and 7 when periodic; PointIndex maps the extra positions back to
    // the first points.
    int n = count;
    int type = 0;
    if (mType == eClosed)
    {
        n = count + 1;
        type = 1;
    }
    else if (mType == ePeriodic)
    {
        n = count + degree;
        type = 2;
    }
    // Knots at positions 0 to c - 1 start spans; the knot at c ends the last one.
    const int64_t c = std::min<int64_t>(K, int64_t(n) + 1);
    if (c <= 0)
        return 0;
    const double* U = mKnots.Values();
    const DezVector4* P = mControlPoints.GetArray();
    BasisScratch scratch(degree);
    int appended = 0;
    auto sample = [&](double u)
    {
        // Written as a negated comparison so that a NaN parameter is skipped along with the
        // negative ones.
        if (!(u >= 0.0))
            return;
        DezVector4 point;
        Evaluate(n, count, type, degree, u, U, P, point, scratch);
        if (point[3] < 0.0)
            return;
        points.Add(point);
        ++appended;
    };
    // Each pass handles one run of equal knots, so empty spans add no duplicate samples. With
    // knots 0 0 0 1 1 1, n = 3 and step 4, c is 4: the first pass samples 0, 0.25, 0.5 and 0.75,
    // the second only the end at 1.
    for (int64_t i = 0;;)
    {
        const double b = U[i];
        int64_t j = i + 1;
        while (j < c && U[j] == b)
            ++j;
        const double e = U[j];
        if (i == c - 1)
            sample(b);
        else
            for (int s = 0; s < step; ++s)
                sample(b + s * (e - b) / step);
        if (j >= c)
            break;
        i = j;
    }
    return appended;
}

DezLine* DezNurbsCurve::TessellateCurve(int step)
{
    // Sampling comes first, so a curve without samples leaves no empty line behind in the manager.
    DezArray<DezVector4> samples;
    const int count = TessellateCurve(samples, step);
    if (count == 0)
        return nullptr;
    DezLine* line = DezLine::Create(GetDezManager(), GetName());
    if (!line)
        return nullptr;
    // The points and their indices in bulk: the same content as setting them one by one.
    line->InitControlPoints(count);
    // The raw copy needs the line's array to hold count points already, which the
    // InitControlPoints call before it provides.
    std::memcpy(static_cast<void*>(line->mControlPoints.GetArray()), samples.GetArray(),
                sizeof(DezVector4) * static_cast<size_t>(count));
    line->SetIndexArraySize(count);
    int* indices = line->mPointIndexArray.GetArray();
    for (int i = 0; i < count; ++i)
        indices[i] = i;
    line->AddEndPoint(count - 1);
    return line;
}

DezObject& DezNurbsCurve::Copy(const DezObject& other)
{
    if (!Copyable(other) || &other == this)
        return *this;
    const auto& source = static_cast<const DezNurbsCurve&>(other);
    Reset();
    // The order has to be set before InitControlPoints, which derives the knot length from it, and
    // the knot values follow once that vector exists. The form travels as an argument.
    mOrder = source.mOrder;
    mDimension = source.mDimension;
    InitControlPoints(source.GetControlPointsCount(), source.mType);
    mKnots.CopyValues(source.mKnots);
    return ParentClass::Copy(other);
}

} // namespace diviva
