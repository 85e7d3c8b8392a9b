// Double-precision vector values of the scene library.
//
// DezVectorTemplate2/3/4 are the fixed-size component arrays that typed properties
// store (DezDouble2, DezDouble3, DezDouble4 and the matrix rows DezDouble4x4).
// DezVector2 and DezVector4 add arithmetic and geometry on top of them. All of them
// are plain values: no virtual functions, no heap storage, trivially destroyed.
#pragma once

#include <cmath>
#include <concepts>
#include <cstring>
#include <limits>

namespace diviva
{

class DezQuaternion;

/// Two elements of T with indexed access; default-constructed elements are zero.
template <class T> class DezVectorTemplate2
{
public:
    constexpr DezVectorTemplate2() : mData{T(), T()} {}
    constexpr DezVectorTemplate2(const T& v0, const T& v1) : mData{v0, v1} {}

    /// Element i (0 or 1).
    template <std::integral I> constexpr T& operator[](I i) { return mData[i]; }
    template <std::integral I> constexpr const T& operator[](I i) const { return mData[i]; }

    /// Exact element-wise comparison.
    constexpr bool operator==(const DezVectorTemplate2& o) const
    {
        return mData[0] == o.mData[0] && mData[1] == o.mData[1];
    }
    constexpr bool operator!=(const DezVectorTemplate2& o) const { return !(*this == o); }

    T mData[2];
};

/// Three elements of T with indexed access; default-constructed elements are zero.
template <class T> class DezVectorTemplate3
{
public:
    constexpr DezVectorTemplate3() : mData{T(), T(), T()} {}
    constexpr DezVectorTemplate3(const T& v0, const T& v1, const T& v2) : mData{v0, v1, v2} {}

    /// Element i (0 to 2).
    template <std::integral I> constexpr T& operator[](I i) { return mData[i]; }
    template <std::integral I> constexpr const T& operator[](I i) const { return mData[i]; }

    /// Exact element-wise comparison.
    constexpr bool operator==(const DezVectorTemplate3& o) const
    {
        return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2];
    }
    constexpr bool operator!=(const DezVectorTemplate3& o) const { return !(*this == o); }

    T mData[3];
};

/// Four elements of T with indexed access; default-constructed elements are zero.
template <class T> class DezVectorTemplate4
{
public:
    constexpr DezVectorTemplate4() : mData{T(), T(), T(), T()} {}
    constexpr DezVectorTemplate4(const T& v0, const T& v1, const T& v2, const T& v3) : mData{v0, v1, v2, v3}
    {
    }

    /// Element i (0 to 3).
    template <std::integral I> constexpr T& operator[](I i) { return mData[i]; }
    template <std::integral I> constexpr const T& operator[](I i) const { return mData[i]; }

    /// Exact element-wise comparison.
    constexpr bool operator==(const DezVectorTemplate4& o) const
    {
        return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2] &&
               mData[3] == o.mData[3];
    }
    constexpr bool operator!=(const DezVectorTemplate4& o) const { return !(*this == o); }

    T mData[4];
};

using DezDouble2 = DezVectorTemplate2<double>;
using DezDouble3 = DezVectorTemplate3<double>;
using DezDouble4 = DezVectorTemplate4<double>;
/// Four rows of four doubles, laid out row after row like DezAMatrix.
using DezDouble4x4 = DezVectorTemplate4<DezDouble4>;

static_assert(sizeof(DezDouble2) == 16 && sizeof(DezDouble3) == 24 && sizeof(DezDouble4) == 32);
static_assert(sizeof(DezDouble4x4) == 128);

namespace detail
{
/// True when the n doubles are all +0.0 bit patterns (-0.0 counts as non-zero).
inline bool DezAllZeroBytes(const double* v, int n)
{
    static constexpr double zeros[4] = {0.0, 0.0, 0.0, 0.0};
    return n <= 0 || std::memcmp(v, zeros, sizeof(double) * static_cast<size_t>(n)) == 0;
}
/// NaN and the infinities are incorrect values.
inline bool DezIsIncorrect(double v)
{
    return std::isnan(v) || v > std::numeric_limits<double>::max() || v < -std::numeric_limits<double>::max();
}
} // namespace detail

/// Two doubles x, y: texture coordinates and other 2D data.
class DezVector2 : public DezDouble2
{
public:
    /// (0, 0).
    constexpr DezVector2() = default;
    constexpr DezVector2(double x, double y) : DezDouble2(x, y) {}
    constexpr DezVector2(const DezDouble2& v) : DezDouble2(v) {}

    /// Both components.
    constexpr void Set(double x, double y)
    {
        mData[0] = x;
        mData[1] = y;
    }

    // Arithmetic, component by component.
    constexpr DezVector2 operator+(double v) const { return {mData[0] + v, mData[1] + v}; }
    constexpr DezVector2 operator-(double v) const { return {mData[0] - v, mData[1] - v}; }
    constexpr DezVector2 operator*(double v) const { return {mData[0] * v, mData[1] * v}; }
    constexpr DezVector2 operator/(double v) const { return {mData[0] / v, mData[1] / v}; }
    constexpr DezVector2& operator+=(double v) { return *this = *this + v; }
    constexpr DezVector2& operator-=(double v) { return *this = *this - v; }
    constexpr DezVector2& operator*=(double v) { return *this = *this * v; }
    constexpr DezVector2& operator/=(double v) { return *this = *this / v; }
    constexpr DezVector2 operator+(const DezVector2& o) const { return {mData[0] + o[0], mData[1] + o[1]}; }
    constexpr DezVector2 operator-(const DezVector2& o) const { return {mData[0] - o[0], mData[1] - o[1]}; }
    constexpr DezVector2 operator*(const DezVector2& o) const { return {mData[0] * o[0], mData[1] * o[1]}; }
    constexpr DezVector2 operator/(const DezVector2& o) const { return {mData[0] / o[0], mData[1] / o[1]}; }
    constexpr DezVector2& operator+=(const DezVector2& o) { return *this = *this + o; }
    constexpr DezVector2& operator-=(const DezVector2& o) { return *this = *this - o; }
    constexpr DezVector2& operator*=(const DezVector2& o) { return *this = *this * o; }
    constexpr DezVector2& operator/=(const DezVector2& o) { return *this = *this / o; }
    constexpr DezVector2 operator-() const { return {-mData[0], -mData[1]}; }

    /// Pointer to x, followed by y.
    operator double*() { return mData; }
    operator const double*() const { return mData; }

    /// x·x' + y·y'.
    constexpr double DotProduct(const DezVector2& o) const { return mData[0] * o[0] + mData[1] * o[1]; }
    /// x² + y².
    constexpr double SquareLength() const { return DotProduct(*this); }
    /// √(x² + y²).
    double Length() const { return std::sqrt(SquareLength()); }
    /// Length of the difference.
    double Distance(const DezVector2& o) const { return (*this - o).Length(); }
    /// Divides both components by the length and returns the length; a zero
    /// vector stays (0, 0) rather than turning into NaN.
    double Normalize()
    {
        const double len = Length();
        if (len != 0.0)
        {
            mData[0] /= len;
            mData[1] /= len;
        }
        return len;
    }
    /// True when the first n components (n at most 2) are +0.0 bit patterns.
    bool IsZero(int n = 2) const { return detail::DezAllZeroBytes(mData, n < 2 ? n : 2); }
    /// Replaces NaN and infinite components by 0.
    void FixIncorrectValue()
    {
        for (double& v : mData)
            if (detail::DezIsIncorrect(v))
                v = 0.0;
    }

    /// Exact IEEE comparison of x and y.
    constexpr bool operator==(const DezVector2& o) const { return mData[0] == o[0] && mData[1] == o[1]; }
    constexpr bool operator!=(const DezVector2& o) const { return !(*this == o); }
};

/// Four doubles x, y, z, w. Geometry (length, products, comparison, clean-up)
/// uses x, y, z only; component-wise arithmetic uses all four.
class DezVector4 : public DezDouble4
{
public:
    /// (0, 0, 0, 0).
    constexpr DezVector4() = default;
    /// The four components; w defaults to 0 (use the DezDouble3 form for a point with w = 1).
    constexpr DezVector4(double x, double y, double z, double w = 0.0) : DezDouble4(x, y, z, w) {}
    /// Four doubles from the array.
    constexpr explicit DezVector4(const double* v) : DezDouble4(v[0], v[1], v[2], v[3]) {}
    constexpr DezVector4(const DezDouble4& v) : DezDouble4(v) {}
    /// (x, y, z, 1): a point.
    constexpr DezVector4(const DezDouble3& v) : DezDouble4(v[0], v[1], v[2], 1.0) {}

    constexpr DezVector4& operator=(const double* v)
    {
        Set(v[0], v[1], v[2], v[3]);
        return *this;
    }
    /// x, y, z from the triple and w = 1.
    constexpr DezVector4& operator=(const DezDouble3& v)
    {
        Set(v[0], v[1], v[2], 1.0);
        return *this;
    }

    /// All four components.
    constexpr void Set(double x, double y, double z, double w = 0.0)
    {
        mData[0] = x;
        mData[1] = y;
        mData[2] = z;
        mData[3] = w;
    }

    // Arithmetic, component by component over all four components.
    constexpr DezVector4 operator+(double v) const
    {
        return {mData[0] + v, mData[1] + v, mData[2] + v, mData[3] + v};
    }
    constexpr DezVector4 operator-(double v) const
    {
        return {mData[0] - v, mData[1] - v, mData[2] - v, mData[3] - v};
    }
    constexpr DezVector4 operator*(double v) const
    {
        return {mData[0] * v, mData[1] * v, mData[2] * v, mData[3] * v};
    }
    constexpr DezVector4 operator/(double v) const
    {
        return {mData[0] / v, mData[1] / v, mData[2] / v, mData[3] / v};
    }
    constexpr DezVector4& operator+=(double v) { return *this = *this + v; }
    constexpr DezVector4& operator-=(double v) { return *this = *this - v; }
    constexpr DezVector4& operator*=(double v) { return *this = *this * v; }
    constexpr DezVector4& operator/=(double v) { return *this = *this / v; }
    constexpr DezVector4 operator+(const DezVector4& o) const
    {
        return {mData[0] + o[0], mData[1] + o[1], mData[2] + o[2], mData[3] + o[3]};
    }
    constexpr DezVector4 operator-(const DezVector4& o) const
    {
        return {mData[0] - o[0], mData[1] - o[1], mData[2] - o[2], mData[3] - o[3]};
    }
    constexpr DezVector4 operator*(const DezVector4& o) const
    {
        return {mData[0] * o[0], mData[1] * o[1], mData[2] * o[2], mData[3] * o[3]};
    }
    constexpr DezVector4 operator/(const DezVector4& o) const
    {
        return {mData[0] / o[0], mData[1] / o[1], mData[2] / o[2], mData[3] / o[3]};
    }
    constexpr DezVector4& operator+=(const DezVector4& o) { return *this = *this + o; }
    constexpr DezVector4& operator-=(const DezVector4& o) { return *this = *this - o; }
    constexpr DezVector4& operator*=(const DezVector4& o) { return *this = *this * o; }
    constexpr DezVector4& operator/=(const DezVector4& o) { return *this = *this / o; }
    constexpr DezVector4 operator-() const { return {-mData[0], -mData[1], -mData[2], -mData[3]}; }

    /// Pointer to x, followed by y, z, w.
    operator double*() { return mData; }
    operator const double*() const { return mData; }

    /// x·x' + y·y' + z·z' (w ignored).
    constexpr double DotProduct(const DezVector4& o) const
    {
        return mData[0] * o[0] + mData[1] * o[1] + mData[2] * o[2];
    }
    /// Cross product of x, y, z; the result's w is 1.
    constexpr DezVector4 CrossProduct(const DezVector4& o) const
    {
        return {mData[1] * o[2] - mData[2] * o[1], mData[2] * o[0] - mData[0] * o[2],
                mData[0] * o[1] - mData[1] * o[0], 1.0};
    }
    /// x² + y² + z².
    constexpr double SquareLength() const { return DotProduct(*this); }
    /// √(x² + y² + z²).
    double Length() const { return std::sqrt(SquareLength()); }
    /// Length of the x, y, z difference.
    double Distance(const DezVector4& o) const { return (*this - o).Length(); }
    /// Divides x, y, z by the length and returns it; a zero length sets x, y, z to 0.
    /// w is never touched.
    double Normalize()
    {
        const double len = Length();
        if (len != 0.0)
        {
            mData[0] /= len;
            mData[1] /= len;
            mData[2] /= len;
        }
        else
        {
            mData[0] = mData[1] = mData[2] = 0.0;
        }
        return len;
    }
    /// True when the first n components (n at most 4) are +0.0 bit patterns.
    bool IsZero(int n = 4) const { return detail::DezAllZeroBytes(mData, n < 4 ? n : 4); }
    /// Replaces NaN and infinite x, y, z by 0; w untouched.
    void FixIncorrectValue()
    {
        for (int i = 0; i < 3; ++i)
            if (detail::DezIsIncorrect(mData[i]))
                mData[i] = 0.0;
    }
    /// 0 when equal. Tolerance 0 compares the bytes of x, y, z; otherwise 1 as soon as
    /// one of x, y, z differs by strictly more than the tolerance (a NaN difference
    /// counts as equal). w never takes part.
    int Compare(const DezVector4& o, double tolerance = 0.0) const
    {
        if (tolerance == 0.0)
            return std::memcmp(mData, o.mData, 3 * sizeof(double));
        for (int i = 0; i < 3; ++i)
            if (std::fabs(mData[i] - o.mData[i]) > tolerance)
                return 1;
        return 0;
    }
    /// x, y, z equal within 1e-6.
    bool operator==(const DezVector4& o) const { return Compare(o, 1e-6) == 0; }
    bool operator!=(const DezVector4& o) const { return Compare(o, 1e-6) != 0; }

    /// This vector becomes the Euler XYZ degrees (w = 0) of the rotation of q.
    void SetXYZ(const DezQuaternion& q);
    /// Euler XYZ degrees (in angles' x, y, z) of the rotation turning the direction
    /// origin→a onto origin→b; always returns true.
    static bool AxisAlignmentInEulerAngle(const DezVector4& origin, const DezVector4& a, const DezVector4& b,
                                          DezVector4& angles);
};

/// The constant (0, 0, 0, 0).
extern const DezVector4 DezZeroVector4;

} // namespace diviva
