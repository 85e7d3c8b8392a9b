#include "diviva/geometry/deznurbsknots.h"

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace diviva
{

bool DezHasRationalWeight(const DezVector4* points, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::fabs(points[i][3] - 1.0) > 1e-6)
            return true;
    return false;
}

namespace
{

// A knot that is not a number takes part in no comparison: read as +inf it is never
// the smaller follower, and a window holding it is never all within 1e-6.
double Comparable(double knot)
{
    return std::isnan(knot) ? HUGE_VAL : knot;
}

// The extreme of a window of knots sliding right by one: a deque of positions whose
// values keep the order `Before` from front to back, so the front is the extreme.
template <class Before> class SlidingExtreme
{
public:
    SlidingExtreme(const double* values, size_t count)
        : mValues(values), mQueue(static_cast<int64_t*>(DezMalloc(DezAllocSize(count, sizeof(int64_t)))))
    {
    }
    SlidingExtreme(const SlidingExtreme&) = delete;
    SlidingExtreme& operator=(const SlidingExtreme&) = delete;
    ~SlidingExtreme() { DezFree(mQueue); }

    void Push(int64_t position)
    {
        const double value = Comparable(mValues[position]);
        while (mTail > mHead && !Before()(Comparable(mValues[mQueue[mTail - 1]]), value))
            --mTail;
        mQueue[mTail++] = position;
    }
    /// The extreme of the positions from `first` on.
    double From(int64_t first)
    {
        while (mQueue[mHead] < first)
            ++mHead;
        return Comparable(mValues[mQueue[mHead]]);
    }

private:
    const double* mValues;
    int64_t* mQueue;
    int64_t mHead = 0;
    int64_t mTail = 0;
};

} // namespace

bool DezKnotsValid(const double* knots, int64_t K, int64_t p)
{
    if (K - p <= 0)
        return true;
    if (p < 1)
        return false;
    SlidingExtreme<std::less_equal<double>> low(knots, static_cast<size_t>(K));
    SlidingExtreme<std::greater_equal<double>> high(knots, static_cast<size_t>(K));
    for (int64_t j = 1; j < p; ++j)
    {
        low.Push(j);
        high.Push(j);
    }
    for (int64_t i = 0; i < K - p; ++i)
    {
        low.Push(i + p);
        high.Push(i + p);
        // Rounded subtraction keeps the order of the followers, so the smallest and
        // the largest decide for the whole window.
        const double start = knots[i];
        if (low.From(i + 1) - start < 0 || high.From(i + 1) - start < 1e-6)
            return false;
    }
    return true;
}

bool DezKnotVector::Allocate(int64_t count)
{
    Free();
    if (count < 0 || count > kDezNurbsSizeLimit)
        return false;
    // One slot at least, so that an empty vector still exists.
    mValues = static_cast<double*>(DezCalloc(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(double)));
    mLength = static_cast<int>(count);
    return true;
}

void DezKnotVector::Free()
{
    DezFree(mValues);
    mValues = nullptr;
    mLength = 0;
}

void DezKnotVector::CopyValues(const DezKnotVector& other)
{
    if (!mValues || !other.mValues || this == &other)
        return;
    std::memcpy(mValues, other.mValues, sizeof(double) * static_cast<size_t>(std::min(mLength, other.mLength)));
}

} // namespace diviva
