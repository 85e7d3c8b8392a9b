// Quaternions and dual quaternions.
//
// A unit DezQuaternion stands for the rotation DezAMatrix::SetQOnly builds from it.
// With row vectors (p' = p·M) the product q1 * q2 rotates by q2 first, then by q1,
// matching the matrix product in the same order. DezDualQuaternion pairs a rotation
// (real part) with a dual part that carries a translation.
#pragma once

#include "diviva/math/dezmath.h"

namespace diviva
{

/// x, y, z, w; w is the real part. Default (0, 0, 0, 1).
class DezQuaternion : public DezDouble4
{
public:
    static constexpr double kEpsilon = 2.220446049250313e-16;

    /// (0, 0, 0, 1).
    constexpr DezQuaternion() : DezDouble4(0.0, 0.0, 0.0, 1.0) {}
    constexpr DezQuaternion(double x, double y, double z, double w) : DezDouble4(x, y, z, w) {}
    constexpr explicit DezQuaternion(const DezDouble4& v) : DezDouble4(v) {}
    /// Rotation of degrees about axis (the axis is not normalised first).
    DezQuaternion(const DezVector4& axis, double degrees) { SetAxisAngle(axis, degrees); }

    /// All four components.
    constexpr void Set(double x, double y, double z, double w)
    {
        mData[0] = x;
        mData[1] = y;
        mData[2] = z;
        mData[3] = w;
    }
    /// (axis·sin h, cos h) with h = degrees·π/360, then normalised.
    void SetAxisAngle(const DezVector4& axis, double degrees);

    /// Element i (0 to 3).
    constexpr double GetAt(int i) const { return mData[i]; }
    constexpr void SetAt(int i, double v) { mData[i] = v; }
    operator double*() { return mData; }
    operator const double*() const { return mData; }

    /// Add to or subtract from w only.
    constexpr DezQuaternion operator+(double v) const { return {mData[0], mData[1], mData[2], mData[3] + v}; }
    constexpr DezQuaternion operator-(double v) const { return {mData[0], mData[1], mData[2], mData[3] - v}; }
    constexpr DezQuaternion& operator+=(double v) { return *this = *this + v; }
    constexpr DezQuaternion& operator-=(double v) { return *this = *this - v; }
    /// All four components scaled.
    constexpr DezQuaternion operator*(double v) const
    {
        return {mData[0] * v, mData[1] * v, mData[2] * v, mData[3] * v};
    }
    constexpr DezQuaternion& operator*=(double v) { return *this = *this * v; }
    /// All four components multiplied by the reciprocal.
    constexpr DezQuaternion operator/(double v) const { return *this * (1.0 / v); }
    constexpr DezQuaternion& operator/=(double v) { return *this = *this / v; }
    constexpr DezQuaternion operator-() const { return {-mData[0], -mData[1], -mData[2], -mData[3]}; }

    /// Component-wise sum and difference.
    constexpr DezQuaternion operator+(const DezQuaternion& q) const
    {
        return {mData[0] + q[0], mData[1] + q[1], mData[2] + q[2], mData[3] + q[3]};
    }
    constexpr DezQuaternion operator-(const DezQuaternion& q) const
    {
        return {mData[0] - q[0], mData[1] - q[1], mData[2] - q[2], mData[3] - q[3]};
    }
    constexpr DezQuaternion& operator+=(const DezQuaternion& q) { return *this = *this + q; }
    constexpr DezQuaternion& operator-=(const DezQuaternion& q) { return *this = *this - q; }

    /// Hamilton product, this on the left: the result rotates by q first.
    constexpr DezQuaternion Product(const DezQuaternion& q) const
    {
        const double x1 = mData[0], y1 = mData[1], z1 = mData[2], w1 = mData[3];
        const double x2 = q[0], y2 = q[1], z2 = q[2], w2 = q[3];
        return {w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
                w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2, w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2};
    }
    constexpr DezQuaternion operator*(const DezQuaternion& q) const { return Product(q); }
    constexpr DezQuaternion& operator*=(const DezQuaternion& q) { return *this = Product(q); }
    /// This times the inverse of q.
    DezQuaternion operator/(const DezQuaternion& q) const
    {
        DezQuaternion inv(q);
        inv.Inverse();
        return Product(inv);
    }
    DezQuaternion& operator/=(const DezQuaternion& q) { return *this = *this / q; }

    /// Four-component dot product.
    constexpr double DotProduct(const DezQuaternion& q) const
    {
        return mData[0] * q[0] + mData[1] * q[1] + mData[2] * q[2] + mData[3] * q[3];
    }
    double Length() const;
    /// Divides by the length; a length at most 2^-52 gives (0, 0, 0, 0).
    void Normalize();
    /// Negates x, y, z.
    constexpr void Conjugate()
    {
        mData[0] = -mData[0];
        mData[1] = -mData[1];
        mData[2] = -mData[2];
    }
    /// Multiplicative inverse; a squared length at most 2^-52 gives (0, 0, 0, 0).
    void Inverse();
    /// The unnormalised rotation taking direction a onto direction b.
    void GetQuaternionFromPositionToPosition(const DezVector4& a, const DezVector4& b);
    /// Spherical interpolation from this (t = 0) to q (t = 1) along the shorter arc.
    DezQuaternion Slerp(const DezQuaternion& q, double t) const;
    /// This becomes the rotation of the spheric XYZ angle triple v (degrees).
    void ComposeSphericalXYZ(const DezVector4& v);
    /// The spheric XYZ angle triple (degrees, w = 0) of this rotation.
    DezVector4 DecomposeSphericalXYZ() const;

    /// 0 when equal: tolerance 0 compares bytes, otherwise any component differing by
    /// strictly more than the tolerance makes 1.
    int Compare(const DezQuaternion& q, double tolerance = 0.0) const;
    bool operator==(const DezQuaternion& q) const { return Compare(q, 1e-6) == 0; }
    bool operator!=(const DezQuaternion& q) const { return Compare(q, 1e-6) != 0; }
};

/// Rotation (first part) and dual part (second part). Default: both (0, 0, 0, 1).
class DezDualQuaternion
{
public:
    constexpr DezDualQuaternion() = default;
    constexpr DezDualQuaternion(const DezQuaternion& r, const DezQuaternion& d) : mQ{r, d} {}
    constexpr DezDualQuaternion(double rx, double ry, double rz, double rw, double dx, double dy, double dz,
                                double dw)
        : mQ{DezQuaternion(rx, ry, rz, rw), DezQuaternion(dx, dy, dz, dw)}
    {
    }
    /// Rotation q followed by translation t.
    DezDualQuaternion(const DezQuaternion& q, const DezVector4& t)
        : mQ{q, DezQuaternion(t[0], t[1], t[2], 0.0).Product(q * 0.5)}
    {
    }

    constexpr void Set(double rx, double ry, double rz, double rw, double dx, double dy, double dz, double dw)
    {
        mQ[0].Set(rx, ry, rz, rw);
        mQ[1].Set(dx, dy, dz, dw);
    }

    DezQuaternion& GetFirstQuaternion() { return mQ[0]; }
    const DezQuaternion& GetFirstQuaternion() const { return mQ[0]; }
    DezQuaternion& GetSecondQuaternion() { return mQ[1]; }
    const DezQuaternion& GetSecondQuaternion() const { return mQ[1]; }
    /// A copy of the rotation part.
    DezQuaternion GetRotation() const { return mQ[0]; }
    /// The translation carried by the dual part, with w = 1.
    DezVector4 GetTranslation() const;

    // Scalar operators apply to both parts separately (so + and - change the two w only).
    DezDualQuaternion operator+(double v) const { return {mQ[0] + v, mQ[1] + v}; }
    DezDualQuaternion operator-(double v) const { return {mQ[0] - v, mQ[1] - v}; }
    DezDualQuaternion operator*(double v) const { return {mQ[0] * v, mQ[1] * v}; }
    DezDualQuaternion operator/(double v) const { return {mQ[0] / v, mQ[1] / v}; }
    DezDualQuaternion& operator+=(double v) { return *this = *this + v; }
    DezDualQuaternion& operator-=(double v) { return *this = *this - v; }
    DezDualQuaternion& operator*=(double v) { return *this = *this * v; }
    DezDualQuaternion& operator/=(double v) { return *this = *this / v; }
    DezDualQuaternion operator-() const { return {-mQ[0], -mQ[1]}; }

    // Part-by-part operators; operator* is not the dual-quaternion product (see Product).
    DezDualQuaternion operator+(const DezDualQuaternion& o) const
    {
        return {mQ[0] + o.mQ[0], mQ[1] + o.mQ[1]};
    }
    DezDualQuaternion operator-(const DezDualQuaternion& o) const
    {
        return {mQ[0] - o.mQ[0], mQ[1] - o.mQ[1]};
    }
    DezDualQuaternion operator*(const DezDualQuaternion& o) const
    {
        return {mQ[0] * o.mQ[0], mQ[1] * o.mQ[1]};
    }
    DezDualQuaternion operator/(const DezDualQuaternion& o) const
    {
        return {mQ[0] / o.mQ[0], mQ[1] / o.mQ[1]};
    }
    DezDualQuaternion& operator+=(const DezDualQuaternion& o) { return *this = *this + o; }
    DezDualQuaternion& operator-=(const DezDualQuaternion& o) { return *this = *this - o; }
    DezDualQuaternion& operator*=(const DezDualQuaternion& o) { return *this = *this * o; }
    DezDualQuaternion& operator/=(const DezDualQuaternion& o) { return *this = *this / o; }

    /// The dual-quaternion product (r·b.r, r·b.d + d·b.r).
    DezDualQuaternion Product(const DezDualQuaternion& b) const
    {
        return {mQ[0] * b.mQ[0], mQ[0] * b.mQ[1] + mQ[1] * b.mQ[0]};
    }
    /// (r, r·(v.x, v.y, v.z, 0) + d).
    DezDualQuaternion operator*(const DezVector4& v) const
    {
        return {mQ[0], mQ[0] * DezQuaternion(v[0], v[1], v[2], 0.0) + mQ[1]};
    }

    /// Both parts divided by |r| when |r| > 2^-52; otherwise unchanged.
    void Normalize();
    /// Inverse when r·r exceeds 2^-52 in magnitude; otherwise unchanged.
    void Inverse();
    /// Both parts conjugated.
    void Conjugate()
    {
        mQ[0].Conjugate();
        mQ[1].Conjugate();
    }
    /// Dual part negated.
    void Dual() { mQ[1] = -mQ[1]; }
    /// r conjugated; d conjugated and negated.
    void DualConjugate()
    {
        mQ[0].Conjugate();
        mQ[1].Conjugate();
        mQ[1] = -mQ[1];
    }
    /// Point p rotated by the rotation and moved by the translation (w = 1).
    DezVector4 Deform(const DezVector4& p) const;

    bool operator==(const DezDualQuaternion& o) const { return mQ[0] == o.mQ[0] && mQ[1] == o.mQ[1]; }
    bool operator!=(const DezDualQuaternion& o) const { return !(*this == o); }

private:
    DezQuaternion mQ[2];
};

} // namespace diviva
