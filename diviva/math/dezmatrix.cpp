#include "diviva/math/dezmatrix.h"

#include <cmath>
#include <utility>

namespace diviva
{

DezMatrix DezMatrix::operator+(const DezMatrix& b) const
{
    DezMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.mData[i][j] = mData[i][j] + b.mData[i][j];
    return r;
}

DezMatrix DezMatrix::operator-(const DezMatrix& b) const
{
    DezMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.mData[i][j] = mData[i][j] - b.mData[i][j];
    return r;
}

DezMatrix DezMatrix::operator*(double v) const
{
    DezMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.mData[i][j] = mData[i][j] * v;
    return r;
}

DezMatrix DezMatrix::Transpose() const
{
    DezMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.mData[i][j] = mData[j][i];
    return r;
}

DezVector4 DezMatrix::MultNormalize(const DezVector4& p) const
{
    double o[4];
    for (int c = 0; c < 4; ++c)
        o[c] = p[0] * mData[0][c] + p[1] * mData[1][c] + p[2] * mData[2][c] + mData[3][c];
    return {o[0] / o[3], o[1] / o[3], o[2] / o[3], 1.0};
}

// The factorisation is that of the transpose A = Mᵀ: "line" r of A is column r of this
// matrix, so a(r, c) is mData[c][r].
double DezMatrix::LUDecomposition(DezVector4& permutation)
{
    auto a = [this](int r, int c) -> double& { return mData[c][r]; };
    int perm[4] = {0, 1, 2, 3};
    double pivot = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        int best = k;
        double bestAbs = std::fabs(a(k, k));
        for (int r = k + 1; r < 4; ++r)
        {
            const double v = std::fabs(a(r, k));
            if (v > bestAbs)
            {
                bestAbs = v;
                best = r;
            }
        }
        if (best != k)
        {
            for (int c = 0; c < 4; ++c)
                std::swap(a(k, c), a(best, c));
            std::swap(perm[k], perm[best]);
        }
        pivot = a(k, k);
        if (pivot == 0.0)
        {
            for (int i = 0; i < 4; ++i)
                permutation[i] = perm[i];
            return 0.0;
        }
        for (int r = k + 1; r < 4; ++r)
        {
            const double f = a(r, k) / pivot;
            a(r, k) = f;
            for (int c = k + 1; c < 4; ++c)
                a(r, c) -= f * a(k, c);
        }
    }
    for (int i = 0; i < 4; ++i)
        permutation[i] = perm[i];
    return pivot;
}

DezMatrix DezMatrix::LUMult(const DezMatrix& lu, const DezMatrix& b, const DezVector4& permutation)
{
    // A = Mᵀ = P⁻¹·L·U. Solving A·y = bᵀ column by column gives y = (b·M⁻¹)ᵀ, so row n of
    // the result is the solution for row n of b.
    auto a = [&lu](int r, int c) { return lu.mData[c][r]; };
    int perm[4];
    for (int i = 0; i < 4; ++i)
    {
        const double p = permutation[i];
        perm[i] = p >= 0.0 && p < 4.0 ? static_cast<int>(p) : i;
    }
    DezMatrix x;
    for (int n = 0; n < 4; ++n)
    {
        double y[4];
        for (int r = 0; r < 4; ++r)
        {
            double v = b.mData[n][perm[r]];
            for (int c = 0; c < r; ++c)
                v -= a(r, c) * y[c];
            y[r] = v;
        }
        for (int r = 3; r >= 0; --r)
        {
            double v = y[r];
            for (int c = r + 1; c < 4; ++c)
                v -= a(r, c) * y[c];
            y[r] = v / a(r, r);
        }
        for (int c = 0; c < 4; ++c)
            x.mData[n][c] = y[c];
    }
    return x;
}

DezMatrix DezMatrix::Inverse() const
{
    DezMatrix lu(*this);
    DezVector4 perm;
    if (lu.LUDecomposition(perm) == 0.0)
        return DezMatrix();
    return LUMult(lu, DezMatrix(), perm);
}

void DezMatrix::SetLookToLH(const DezVector4& eye, const DezVector4& direction, const DezVector4& up)
{
    DezVector4 Z(direction[0], direction[1], direction[2]);
    Z.Normalize();
    DezVector4 X = up.CrossProduct(Z);
    X.Normalize();
    DezVector4 Y = Z.CrossProduct(X);
    SetColumn(0, DezVector4(X[0], X[1], X[2], -X.DotProduct(eye)));
    SetColumn(1, DezVector4(Y[0], Y[1], Y[2], -Y.DotProduct(eye)));
    SetColumn(2, DezVector4(Z[0], Z[1], Z[2], -Z.DotProduct(eye)));
    SetColumn(3, DezVector4(0, 0, 0, 1));
}

void DezMatrix::SetLookToRH(const DezVector4& eye, const DezVector4& direction, const DezVector4& up)
{
    SetLookToLH(eye, -direction, up);
}

void DezMatrix::SetLookAtLH(const DezVector4& eye, const DezVector4& target, const DezVector4& up)
{
    SetLookToLH(eye, target - eye, up);
}

void DezMatrix::SetLookAtRH(const DezVector4& eye, const DezVector4& target, const DezVector4& up)
{
    SetLookToLH(eye, eye - target, up);
}

void DecomposeAffineMatrix(const DezMatrix& m, DezVector4& t, DezMatrix& r, DezVector4& shear, DezVector4& s,
                           double& sign)
{
    t = DezVector4(m.Get(3, 0), m.Get(3, 1), m.Get(3, 2), 1.0);
    DezVector4 R0 = m.GetRow(0), R1 = m.GetRow(1), R2 = m.GetRow(2);
    // A zero length leaves no direction to measure shear against; its shear is 0.
    auto over = [](double v, double len) { return len != 0.0 ? v / len : 0.0; };

    s[0] = R0.Length();
    R0.Normalize();

    const double a = R0.DotProduct(R1);
    R1 -= R0 * a;
    s[1] = R1.Length();
    R1.Normalize();
    shear[0] = over(a, s[1]);

    const double b = R2.DotProduct(R0);
    const double c = R2.DotProduct(R1);
    R2 -= R0 * b;
    R2 -= R1 * c;
    s[2] = R2.Length();
    R2.Normalize();
    shear[1] = over(b, s[2]);
    shear[2] = over(c, s[2]);

    r.SetRow(0, R0);
    r.SetRow(1, R1);
    r.SetRow(2, R2);

    const double d = r.Determinant();
    if (d > 0.0)
    {
        sign = 1.0;
    }
    else if (d < 0.0)
    {
        sign = -1.0;
        r = -r;
        r.Set(3, 3, 1.0);
    }
}

void DezMatrix::GetElements(DezVector4& t, DezQuaternion& q, DezVector4& shear, DezVector4& s,
                            double& sign) const
{
    DezMatrix r;
    DecomposeAffineMatrix(*this, t, r, shear, s, sign);
    q = DezAMatrix(r).GetQ();
}

void DezMatrix::GetElements(DezVector4& t, DezVector4& r, DezVector4& shear, DezVector4& s,
                            double& sign) const
{
    DezMatrix m;
    DecomposeAffineMatrix(*this, t, m, shear, s, sign);
    r = DezAMatrix(m).GetR();
}

} // namespace diviva
