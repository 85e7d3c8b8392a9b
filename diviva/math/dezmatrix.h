// General 4x4 matrix.
//
// Same layout and conventions as DezAMatrix (row vectors, row 3 = translation, A * B
// applies B first), but products and inverses keep all sixteen elements, so it holds
// projective and sheared transforms too.
#pragma once

#include "diviva/math/dezaffinematrix.h"

namespace diviva
{

class DezMatrix : public DezDouble4x4
{
public:
    /// Identity.
    constexpr DezMatrix() : DezDouble4x4(DezIdentityRows()) {}
    /// Elements in row-major order.
    constexpr DezMatrix(double m00, double m01, double m02, double m03, double m10, double m11, double m12,
                        double m13, double m20, double m21, double m22, double m23, double m30, double m31,
                        double m32, double m33)
        : DezDouble4x4(DezDouble4(m00, m01, m02, m03), DezDouble4(m10, m11, m12, m13),
                       DezDouble4(m20, m21, m22, m23), DezDouble4(m30, m31, m32, m33))
    {
    }
    constexpr DezMatrix(const DezAMatrix& m) : DezDouble4x4(m) {}
    constexpr explicit DezMatrix(const DezDouble4x4& m) : DezDouble4x4(m) {}
    /// The elements of DezAMatrix(t, r, s) (Euler XYZ degrees).
    DezMatrix(const DezVector4& t, const DezVector4& r, const DezVector4& s)
        : DezDouble4x4(DezAMatrix(t, r, s))
    {
    }
    /// The elements of DezAMatrix(t, q, s).
    DezMatrix(const DezVector4& t, const DezQuaternion& q, const DezVector4& s)
        : DezDouble4x4(DezAMatrix(t, q, s))
    {
    }

    void SetTRS(const DezVector4& t, const DezVector4& r, const DezVector4& s) { *this = DezMatrix(t, r, s); }
    void SetTQS(const DezVector4& t, const DezQuaternion& q, const DezVector4& s)
    {
        *this = DezMatrix(t, q, s);
    }
    constexpr void SetIdentity() { *this = DezMatrix(); }

    constexpr double Get(int r, int c) const { return mData[r][c]; }
    constexpr void Set(int r, int c, double v) { mData[r][c] = v; }
    DezVector4 GetRow(int r) const { return DezVector4(mData[r]); }
    void SetRow(int r, const DezVector4& v) { mData[r] = v; }
    DezVector4 GetColumn(int c) const { return {mData[0][c], mData[1][c], mData[2][c], mData[3][c]}; }
    void SetColumn(int c, const DezVector4& v)
    {
        for (int i = 0; i < 4; ++i)
            mData[i][c] = v[i];
    }
    operator double*() { return &mData[0].mData[0]; }
    operator const double*() const { return &mData[0].mData[0]; }

    /// Full product applying b first, then this: (i, j) = Σk b(i, k)·this(k, j).
    DezMatrix operator*(const DezMatrix& b) const
    {
        DezMatrix r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.mData[i][j] = b.mData[i][0] * mData[0][j] + b.mData[i][1] * mData[1][j] +
                                b.mData[i][2] * mData[2][j] + b.mData[i][3] * mData[3][j];
        return r;
    }
    DezMatrix& operator*=(const DezMatrix& b) { return *this = *this * b; }
    DezMatrix operator+(const DezMatrix& b) const;
    DezMatrix operator-(const DezMatrix& b) const;
    DezMatrix& operator+=(const DezMatrix& b) { return *this = *this + b; }
    DezMatrix& operator-=(const DezMatrix& b) { return *this = *this - b; }
    /// All sixteen elements scaled.
    DezMatrix operator*(double v) const;
    DezMatrix& operator*=(double v) { return *this = *this * v; }
    DezMatrix operator-() const { return *this * -1.0; }
    DezMatrix Transpose() const;

    /// (p.x, p.y, p.z, 1)·M divided by its w; w of the result is 1.
    DezVector4 MultNormalize(const DezVector4& p) const;
    /// Determinant of the upper-left 3x3 block.
    double Determinant() const { return DezAMatrix(*this).Determinant(); }
    /// Inverse by LU factorisation; a zero pivot gives the identity.
    DezMatrix Inverse() const;
    /// Factors this matrix in place, working on its columns, with partial pivoting; the
    /// row permutation goes to permutation. Returns the last pivot, or 0 when a pivot is 0.
    double LUDecomposition(DezVector4& permutation);
    /// Solves x·M = b with lu the factors LUDecomposition made of M.
    static DezMatrix LUMult(const DezMatrix& lu, const DezMatrix& b, const DezVector4& permutation);

    /// 0 when equal, as DezAMatrix::Compare.
    int Compare(const DezDouble4x4& b, double tolerance = 0.0) const
    {
        return DezAMatrix(*this).Compare(b, tolerance);
    }
    bool operator==(const DezMatrix& b) const { return Compare(b, 1e-6) == 0; }
    bool operator!=(const DezMatrix& b) const { return Compare(b, 1e-6) != 0; }
    bool operator==(const DezAMatrix& b) const { return Compare(b, 1e-6) == 0; }
    bool operator!=(const DezAMatrix& b) const { return Compare(b, 1e-6) != 0; }

    /// View matrices: eye looking along direction (LH) or against it (RH), or at target.
    void SetLookToLH(const DezVector4& eye, const DezVector4& direction, const DezVector4& up);
    void SetLookToRH(const DezVector4& eye, const DezVector4& direction, const DezVector4& up);
    void SetLookAtLH(const DezVector4& eye, const DezVector4& target, const DezVector4& up);
    void SetLookAtRH(const DezVector4& eye, const DezVector4& target, const DezVector4& up);

    /// Translation, rotation (as a quaternion), shear, positive scaling and mirror sign.
    void GetElements(DezVector4& t, DezQuaternion& q, DezVector4& shear, DezVector4& s, double& sign) const;
    /// Translation, rotation (Euler XYZ degrees), shear, positive scaling and mirror sign.
    void GetElements(DezVector4& t, DezVector4& r, DezVector4& shear, DezVector4& s, double& sign) const;

private:
    static constexpr DezDouble4x4 DezIdentityRows()
    {
        return DezDouble4x4(DezDouble4(1, 0, 0, 0), DezDouble4(0, 1, 0, 0), DezDouble4(0, 0, 1, 0),
                            DezDouble4(0, 0, 0, 1));
    }
};

/// Gram-Schmidt decomposition of the rows of m into translation t (w = 1), rotation rows
/// of r (row 3 of r untouched), shear (xy, xz, yz), positive scaling s and sign (+1, or -1
/// for a mirror, r then being negated). A rank-deficient m leaves sign as passed.
void DecomposeAffineMatrix(const DezMatrix& m, DezVector4& t, DezMatrix& r, DezVector4& shear, DezVector4& s,
                           double& sign);

} // namespace diviva
