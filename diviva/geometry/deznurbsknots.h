// Knot and span counting of the NURBS classes, and the knot vector they own.
//
// A knot vector's length is never stored in files: it follows from the point count
// n of its direction, the order k and the knot form. The counts are computed in 64
// bits so that no file value can overflow them; a count that does not fit an int
// reads -1. The vector keeps the length it was allocated with, so that a later
// change of order (which changes the derived count at once) never makes a reader of
// the knots go past the block.
#pragma once

#include <cstdint>

namespace diviva
{

class DezVector4;

/// The knot form of one direction, in the surfaces' order (0 periodic, 1 closed,
/// 2 open); the curve maps its own order onto it.
enum class DezKnotForm : int
{
    ePeriodic = 0,
    eClosed = 1,
    eOpen = 2
};

/// Largest number of control points of one NURBS object and of knots of one
/// direction that InitControlPoints allocates; larger sizes allocate nothing.
constexpr int64_t kDezNurbsSizeLimit = int64_t(1) << 24;

/// n + 2k - 1 (periodic), n + k + 1 (closed), n + k (open).
constexpr int64_t DezKnotCount64(int64_t n, int64_t k, DezKnotForm form)
{
    switch (form)
    {
    case DezKnotForm::ePeriodic:
        return n + 2 * k - 1;
    case DezKnotForm::eClosed:
        return n + k + 1;
    default:
        return n + k;
    }
}

/// n (periodic), n - k + 2 (closed), n - k + 1 (open).
constexpr int64_t DezSpanCount64(int64_t n, int64_t k, DezKnotForm form)
{
    switch (form)
    {
    case DezKnotForm::ePeriodic:
        return n;
    case DezKnotForm::eClosed:
        return n - k + 2;
    default:
        return n - k + 1;
    }
}

/// The count as an int; -1 when it does not fit one.
constexpr int DezCountToInt(int64_t count)
{
    return count >= INT32_MIN && count <= INT32_MAX ? static_cast<int>(count) : -1;
}

/// The knot test of one direction of a surface with K knots and order p: true when
/// K - p <= 0; otherwise false for p < 1, and false when a knot t[i], i < K - p, is
/// followed within its next p knots by a smaller one or by p knots within 1e-6 of
/// it. `knots` holds K values. Linear in K whatever the order.
bool DezKnotsValid(const double* knots, int64_t K, int64_t p);

/// True when one weight (fourth component) of the points differs from 1 by more than 1e-6.
bool DezHasRationalWeight(const DezVector4* points, int count);

/// A knot vector owned by a NURBS object: the values (through the allocation
/// hooks) and the length they were allocated with.
class DezKnotVector
{
public:
    DezKnotVector() = default;
    DezKnotVector(const DezKnotVector&) = delete;
    DezKnotVector& operator=(const DezKnotVector&) = delete;
    ~DezKnotVector() { Free(); }

    /// Replaces the vector by `count` zero knots; frees it and returns false when
    /// the count is negative or above kDezNurbsSizeLimit. A count of 0 gives an
    /// empty vector that still exists.
    bool Allocate(int64_t count);
    /// Frees the knots; the vector is null again.
    void Free();
    /// Copies as many of the other's knots as both vectors hold.
    void CopyValues(const DezKnotVector& other);

    double* Values() const { return mValues; }
    /// The number of knots allocated (0 when null).
    int Length() const { return mLength; }
    /// True when the vector exists and holds at least `count` knots.
    bool Holds(int64_t count) const { return mValues && count <= mLength; }

private:
    double* mValues = nullptr;
    int mLength = 0;
};

} // namespace diviva
