// Affine 4x4 transform.
//
// Rows are images of the axes and points are row vectors: p' = p·M. Rows 0 to 2,
// columns 0 to 2 hold the linear block, row 3 the translation; column 3 of an affine
// matrix is (0, 0, 0, 1). In A * B the right operand acts first. Angles are degrees.
#pragma once

#include "diviva/math/dezeuler.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezquaternion.h"

namespace diviva
{

/// The 4x4 identity.
extern const DezDouble4x4 DezIdentityMatrix;

class DezAMatrix : public DezDouble4x4
{
public:
    /// Identity.
    constexpr DezAMatrix()
        : DezDouble4x4(DezDouble4(1, 0, 0, 0), DezDouble4(0, 1, 0, 0), DezDouble4(0, 0, 1, 0),
                       DezDouble4(0, 0, 0, 1))
    {
    }
    constexpr explicit DezAMatrix(const DezDouble4x4& m) : DezDouble4x4(m) {}
    /// Translation t, Euler XYZ rotation r and scaling s: the matrix of SetTRS(t, r, s).
    DezAMatrix(const DezVector4& t, const DezVector4& r, const DezVector4& s);
    /// Translation t, rotation q and scaling s.
    DezAMatrix(const DezVector4& t, const DezQuaternion& q, const DezVector4& s);

    /// Copies the identity.
    constexpr void SetIdentity() { *this = DezAMatrix(); }
    /// Row r, column c.
    constexpr double Get(int r, int c) const { return mData[r][c]; }
    DezVector4 GetRow(int r) const { return DezVector4(mData[r]); }
    DezVector4 GetColumn(int c) const { return {mData[0][c], mData[1][c], mData[2][c], mData[3][c]}; }
    void SetRow(int r, const DezVector4& v) { mData[r] = v; }
    /// The sixteen doubles row after row.
    operator double*() { return &mData[0].mData[0]; }
    operator const double*() const { return &mData[0].mData[0]; }

    /// Translation (m30, m31, m32, 0).
    DezVector4 GetT() const { return {mData[3][0], mData[3][1], mData[3][2], 0.0}; }
    /// Only the translation changes.
    void SetTOnly(const DezVector4& t)
    {
        mData[3][0] = t[0];
        mData[3][1] = t[1];
        mData[3][2] = t[2];
    }
    /// The linear block becomes the Euler XYZ rotation r (X first); row 3 and column 3 kept.
    void SetROnly(const DezVector4& r);
    /// The linear block becomes the rotation of q (any length); row 3 and column 3 kept.
    void SetQOnly(const DezQuaternion& q);
    /// Row i of the linear block times s[i]: the scaling acts before the existing transform.
    void MultSM(const DezVector4& s)
    {
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c)
                mData[i][c] *= s[i];
    }
    /// Rotation r acts before the existing transform; the translation is unchanged.
    void MultRM(const DezVector4& r);
    /// Fresh matrix: row i of the rotation matrix R times s[i], translation t.
    void SetTRS(const DezVector4& t, const DezAMatrix& R, const DezVector4& s);
    /// SetTRS with the Euler XYZ rotation r.
    void SetTRS(const DezVector4& t, const DezVector4& r, const DezVector4& s);
    /// Fresh matrix from translation t, rotation q and scaling s.
    void SetTQS(const DezVector4& t, const DezQuaternion& q, const DezVector4& s);

    /// (row 0 × row 1) · row 2 ≥ 0.
    bool IsRightHand() const;
    /// Row lengths, all three negated for a left-handed matrix; w = 0.
    DezVector4 GetS() const;
    /// Euler XYZ degrees of the rotation once the scaling is removed.
    DezVector4 GetR() const;
    /// GetR() into r and GetS() into s, the row lengths worked out once for both.
    void GetRS(DezVector4& r, DezVector4& s) const;
    /// Euler XYZ degrees read from the linear block as if it were a pure rotation.
    DezVector4 GetROnly() const;
    /// Unit quaternion of the rotation.
    DezQuaternion GetQ() const;
    /// Quaternion read from the raw linear block (scale not removed).
    DezQuaternion GetUnnormalizedQ() const;
    /// Recompose with a new translation, rotation, quaternion or scaling (drops shear).
    void SetT(const DezVector4& t);
    void SetR(const DezVector4& r);
    void SetQ(const DezQuaternion& q);
    void SetS(const DezVector4& s);
    /// Euler XYZ rotation of this * rotation(r).
    DezVector4 MultR(const DezVector4& r) const;
    /// Scaling of this * scaling(s).
    DezVector4 MultS(const DezVector4& s) const;
    /// GetUnnormalizedQ() * q.
    DezQuaternion MultQ(const DezQuaternion& q) const;

    /// Identity given the rotation of an order (translation and scaling cleared). Orders
    /// outside 0 to 5 are taken as XYZ; the first angle belongs to the order's first axis.
    void SetR(const DezVector4& angles, int order);
    /// The angles of an order read from the raw linear block; same clamping of the order.
    DezVector4 GetR(int order) const;

    /// (p.x, p.y, p.z, 1)·M in x, y, z; p.w copied unchanged.
    DezVector4 MultT(const DezVector4& p) const
    {
        const double x = p[0], y = p[1], z = p[2];
        return {x * mData[0][0] + y * mData[1][0] + z * mData[2][0] + mData[3][0],
                x * mData[0][1] + y * mData[1][1] + z * mData[2][1] + mData[3][1],
                x * mData[0][2] + y * mData[1][2] + z * mData[2][2] + mData[3][2], p[3]};
    }

    /// Affine product applying b first, then this; column 3 of the result is (0, 0, 0, 1).
    DezAMatrix operator*(const DezAMatrix& b) const
    {
        DezAMatrix r;
        Compose(b, r);
        return r;
    }
    /// This becomes this * b; column 3 of this is kept.
    DezAMatrix& operator*=(const DezAMatrix& b)
    {
        const double c3[4] = {mData[0][3], mData[1][3], mData[2][3], mData[3][3]};
        DezAMatrix r;
        Compose(b, r);
        for (int i = 0; i < 4; ++i)
            r.mData[i][3] = c3[i];
        return *this = r;
    }
    /// New matrix with the linear block scaled, translation 0, column 3 (0, 0, 0, 1).
    DezAMatrix operator*(double v) const;
    DezAMatrix operator/(double v) const { return *this * (1.0 / v); }
    /// The nine elements of the linear block scaled in place.
    DezAMatrix& operator*=(double v);
    DezAMatrix& operator/=(double v) { return *this *= (1.0 / v); }
    /// All sixteen elements negated.
    DezAMatrix operator-() const;
    /// Full 4x4 transpose.
    DezAMatrix Transpose() const;
    /// Determinant of the linear block.
    double Determinant() const
    {
        const auto& m = mData;
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    /// Affine inverse; a linear block with |determinant| at most 2^-52 gives the identity.
    DezAMatrix Inverse() const;
    /// Identity with the rotation interpolated spherically between this and b.
    DezAMatrix Slerp(const DezAMatrix& b, double t) const;
    /// 0 when equal: tolerance 0 compares bytes, otherwise any element differing by
    /// strictly more than the tolerance makes 1.
    int Compare(const DezDouble4x4& b, double tolerance = 0.0) const;
    bool operator==(const DezAMatrix& b) const { return Compare(b, 1e-6) == 0; }
    bool operator!=(const DezAMatrix& b) const { return Compare(b, 1e-6) != 0; }
    bool IsIdentity(double tolerance = 1e-6) const { return Compare(DezIdentityMatrix, tolerance) == 0; }

private:
    /// r = this * b (b first); r's column 3 must already be (0, 0, 0, 1).
    void Compose(const DezAMatrix& b, DezAMatrix& r) const
    {
        const auto& a = mData;
        const auto& m = b.mData;
        // Unrolled: a product per sampled node and frame, where the loops cost a third.
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
        {
            const double x = m[i][0], y = m[i][1], z = m[i][2];
            const double w = i == 3 ? 1.0 : 0.0;
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                r.mData[i][c] = x * a[0][c] + y * a[1][c] + z * a[2][c] + w * a[3][c];
        }
    }
};

/// Writes the inverse of m's linear block into result's linear block; result's other
/// elements are untouched. A block with determinant exactly 0 writes the identity block.
void DezG332G33Inv(DezAMatrix& result, const DezAMatrix& m);

} // namespace diviva
