#include "diviva/math/dezaffinematrix.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace diviva
{

constinit const DezDouble4x4 DezIdentityMatrix(DezDouble4(1, 0, 0, 0), DezDouble4(0, 1, 0, 0),
                                               DezDouble4(0, 0, 1, 0), DezDouble4(0, 0, 0, 1));

namespace
{
constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kOrderThreshold = 3.552713678800501e-15;

/// Inverse of the 3x3 block of m divided by det, written into the block of out.
inline void InvertBlock(const DezDouble4x4& m, double det, DezDouble4x4& out)
{
    const double inv = 1.0 / det;
    // All nine read before any is written, as out may be m; written straight into
    // out, without a local block copied after.
    const double a00 = m.mData[0][0], a01 = m.mData[0][1], a02 = m.mData[0][2];
    const double a10 = m.mData[1][0], a11 = m.mData[1][1], a12 = m.mData[1][2];
    const double a20 = m.mData[2][0], a21 = m.mData[2][1], a22 = m.mData[2][2];
    auto& r = out.mData;
    r[0][0] = (a11 * a22 - a12 * a21) * inv;
    r[0][1] = (a02 * a21 - a01 * a22) * inv;
    r[0][2] = (a01 * a12 - a02 * a11) * inv;
    r[1][0] = (a12 * a20 - a10 * a22) * inv;
    r[1][1] = (a00 * a22 - a02 * a20) * inv;
    r[1][2] = (a02 * a10 - a00 * a12) * inv;
    r[2][0] = (a10 * a21 - a11 * a20) * inv;
    r[2][1] = (a01 * a20 - a00 * a21) * inv;
    r[2][2] = (a00 * a11 - a01 * a10) * inv;
}

// The helpers below read or write a 3x3 block through m[row][column], so that the
// decompositions run on a plain local block instead of a copied 4x4 matrix: they
// are called per node and frame by the animation evaluator.

/// (row 0 × row 1) · row 2 ≥ 0, term by term as the vector products compute it.
template <class Block> bool RightHanded(const Block& m)
{
    const double c0 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    const double c1 = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    const double c2 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return c0 * m[2][0] + c1 * m[2][1] + c2 * m[2][2] >= 0.0;
}

/// Cosine and sine of the angle a in radians. An axis without rotation is common (a
/// bone turning about one axis) and exact without the library: cos(±0) is 1 and
/// sin(±0) is ±0.
inline void CosSin(double a, double& c, double& s)
{
    if (a == 0.0)
    {
        c = 1.0;
        s = a;
        return;
    }
    c = std::cos(a);
    s = std::sin(a);
}

/// std::atan2, exact without the library where y is ±0 and x positive: ±0.
inline double Atan2(double y, double x)
{
    return y == 0.0 && x > 0.0 ? y : std::atan2(y, x);
}

/// The block becomes the Euler XYZ rotation of r in degrees.
template <class Block> void WriteRotation(const DezVector4& r, Block& m)
{
    if (r.IsZero(3))
    {
        // The block the formula gives for (+0, +0, +0), without the trigonometry: the
        // decomposition helpers rebuild unrotated matrices all the time.
        m[0][0] = 1.0;
        m[0][1] = 0.0;
        m[0][2] = -0.0;
        m[1][0] = 0.0;
        m[1][1] = 1.0;
        m[1][2] = 0.0;
        m[2][0] = 0.0;
        m[2][1] = 0.0;
        m[2][2] = 1.0;
        return;
    }
    const double x = r[0] * kDegToRad, y = r[1] * kDegToRad, z = r[2] * kDegToRad;
    double cx, sx, cy, sy, cz, sz;
    CosSin(x, cx, sx);
    CosSin(y, cy, sy);
    CosSin(z, cz, sz);
    m[0][0] = cy * cz;
    m[0][1] = cy * sz;
    m[0][2] = -sy;
    m[1][0] = sx * sy * cz - cx * sz;
    m[1][1] = sx * sy * sz + cx * cz;
    m[1][2] = sx * cy;
    m[2][0] = cx * sy * cz + sx * sz;
    m[2][1] = cx * sy * sz - sx * cz;
    m[2][2] = cx * cy;
}

/// Euler XYZ degrees of the block read as a pure rotation.
template <class Block> DezVector4 ReadRotation(const Block& m)
{
    const double cy = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
    double x, y, z;
    if (cy > DezEuler::mDegenerateThreshold)
    {
        x = Atan2(m[1][2], m[2][2]);
        y = Atan2(-m[0][2], cy);
        z = Atan2(m[0][1], m[0][0]);
    }
    else
    {
        x = Atan2(-m[2][1], m[1][1]);
        y = Atan2(-m[0][2], cy);
        z = 0.0;
    }
    return {x * kRadToDeg, y * kRadToDeg, z * kRadToDeg, 0.0};
}

/// Quaternion of the block, its length that of the block's scaling.
template <class Block> DezQuaternion ReadQuaternion(const Block& m)
{
    const double T = m[0][0] + m[1][1] + m[2][2];
    DezQuaternion q;
    if (T > 0.0)
    {
        const double r = std::sqrt(T + 1.0);
        const double f = 0.5 / r;
        q.Set((m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, r * 0.5);
        return q;
    }
    int i = 0;
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const double r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0);
    const double f = 0.5 / r;
    q[i] = r * 0.5;
    q[3] = (m[j][k] - m[k][j]) * f;
    q[j] = (m[i][j] + m[j][i]) * f;
    q[k] = (m[i][k] + m[k][i]) * f;
    return q;
}
} // namespace

DezAMatrix::DezAMatrix(const DezVector4& t, const DezVector4& r, const DezVector4& s) : DezAMatrix()
{
    SetROnly(r);
    MultSM(s);
    SetTOnly(t);
}

DezAMatrix::DezAMatrix(const DezVector4& t, const DezQuaternion& q, const DezVector4& s) : DezAMatrix()
{
    SetTOnly(t);
    SetQOnly(q);
    MultSM(s);
}

void DezAMatrix::SetROnly(const DezVector4& r)
{
    WriteRotation(r, mData);
}

void DezAMatrix::SetQOnly(const DezQuaternion& q)
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double n = x * x + y * y + z * z + w * w;
    const double s = n == 0.0 ? 0.0 : 2.0 / n;
    auto& m = mData;
    m[0][0] = 1.0 - s * (y * y + z * z);
    m[0][1] = s * (x * y + w * z);
    m[0][2] = s * (x * z - w * y);
    m[1][0] = s * (x * y - w * z);
    m[1][1] = 1.0 - s * (x * x + z * z);
    m[1][2] = s * (y * z + w * x);
    m[2][0] = s * (x * z + w * y);
    m[2][1] = s * (y * z - w * x);
    m[2][2] = 1.0 - s * (x * x + y * y);
}

void DezAMatrix::MultRM(const DezVector4& r)
{
    DezAMatrix R;
    R.SetROnly(r);
    *this *= R;
}

void DezAMatrix::SetTRS(const DezVector4& t, const DezAMatrix& R, const DezVector4& s)
{
    DezAMatrix m;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            m.mData[i][c] = R.mData[i][c] * s[i];
    m.SetTOnly(t);
    *this = m;
}

void DezAMatrix::SetTRS(const DezVector4& t, const DezVector4& r, const DezVector4& s)
{
    DezAMatrix R;
    R.SetROnly(r);
    SetTRS(t, R, s);
}

void DezAMatrix::SetTQS(const DezVector4& t, const DezQuaternion& q, const DezVector4& s)
{
    // Built directly rather than by decomposing and recomposing the translation: the
    // result is the same for every invertible matrix and stays right when a scale is 0.
    SetQOnly(q);
    MultSM(s);
    SetTOnly(t);
    mData[0][3] = mData[1][3] = mData[2][3] = 0.0;
    mData[3][3] = 1.0;
}

bool DezAMatrix::IsRightHand() const
{
    return RightHanded(mData);
}

namespace
{
// The decompositions are inlined whole into each member below, as one body each.

// Row lengths of the block, all three negated for a left-handed block; w = 0.
template <class Block> [[gnu::always_inline]] inline DezVector4 ReadScaling(const Block& m)
{
    const double s0 = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
    const double s1 = std::sqrt(m[1][0] * m[1][0] + m[1][1] * m[1][1] + m[1][2] * m[1][2]);
    const double s2 = std::sqrt(m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2]);
    if (!RightHanded(m))
        return {-s0, -s1, -s2, 0.0};
    return {s0, s1, s2, 0.0};
}

// The Euler XYZ degrees of the linear block with its rows divided by the scaling s.
template <class Block>
[[gnu::always_inline]] inline DezVector4 RotationWithoutScale(const Block& m, const DezVector4& s)
{
    double block[3][3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
    {
        // A zero scale has no direction to recover; dividing would turn the whole
        // rotation into NaN, so such a row is left as it is.
        const double d = s[i];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            block[i][c] = d == 0.0 ? m[i][c] : m[i][c] / d;
    }
    return ReadRotation(block);
}
} // namespace

DezVector4 DezAMatrix::GetS() const
{
    return ReadScaling(mData);
}

DezVector4 DezAMatrix::GetR() const
{
    return RotationWithoutScale(mData, ReadScaling(mData));
}

void DezAMatrix::GetRS(DezVector4& r, DezVector4& s) const
{
    s = ReadScaling(mData);
    r = RotationWithoutScale(mData, s);
}

DezVector4 DezAMatrix::GetROnly() const
{
    return ReadRotation(mData);
}

DezQuaternion DezAMatrix::GetQ() const
{
    double block[3][3];
    WriteRotation(GetR(), block);
    return ReadQuaternion(block);
}

DezQuaternion DezAMatrix::GetUnnormalizedQ() const
{
    return ReadQuaternion(mData);
}

void DezAMatrix::SetT(const DezVector4& t)
{
    SetTRS(t, GetR(), GetS());
}
void DezAMatrix::SetR(const DezVector4& r)
{
    SetTRS(GetT(), r, GetS());
}
void DezAMatrix::SetQ(const DezQuaternion& q)
{
    SetTQS(GetT(), q, GetS());
}
void DezAMatrix::SetS(const DezVector4& s)
{
    SetTRS(GetT(), GetR(), s);
}

DezVector4 DezAMatrix::MultR(const DezVector4& r) const
{
    DezAMatrix m;
    m.SetR(r);
    return (*this * m).GetR();
}

DezVector4 DezAMatrix::MultS(const DezVector4& s) const
{
    DezAMatrix m;
    m.SetS(s);
    return (*this * m).GetS();
}

DezQuaternion DezAMatrix::MultQ(const DezQuaternion& q) const
{
    return GetUnnormalizedQ() * q;
}

void DezAMatrix::SetR(const DezVector4& angles, int order)
{
    order = DezEuler::TableOrder(order);
    const int* ax = DezEuler::AxisTable[order];
    const int i = ax[0], j = ax[1], k = ax[2];
    SetIdentity();
    double a0 = angles[0] * kDegToRad, a1 = angles[1] * kDegToRad, a2 = angles[2] * kDegToRad;
    if (DezEuler::IsParityOdd(order))
    {
        a0 = -a0;
        a1 = -a1;
        a2 = -a2;
    }
    const double ci = std::cos(a0), si = std::sin(a0);
    const double cj = std::cos(a1), sj = std::sin(a1);
    const double ch = std::cos(a2), sh = std::sin(a2);
    const double cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
    auto& m = mData;
    m[i][i] = cj * ch;
    m[j][i] = sj * sc - cs;
    m[k][i] = sj * cc + ss;
    m[i][j] = cj * sh;
    m[j][j] = sj * ss + cc;
    m[k][j] = sj * cs - sc;
    m[i][k] = -sj;
    m[j][k] = cj * si;
    m[k][k] = cj * ci;
}

DezVector4 DezAMatrix::GetR(int order) const
{
    order = DezEuler::TableOrder(order);
    const int* ax = DezEuler::AxisTable[order];
    const int i = ax[0], j = ax[1], k = ax[2];
    const auto& m = mData;
    const double cy = std::sqrt(m[i][i] * m[i][i] + m[i][j] * m[i][j]);
    double a0, a1, a2;
    if (cy > kOrderThreshold)
    {
        a0 = std::atan2(m[j][k], m[k][k]);
        a1 = std::atan2(-m[i][k], cy);
        a2 = std::atan2(m[i][j], m[i][i]);
    }
    else
    {
        a0 = std::atan2(-m[k][j], m[j][j]);
        a1 = std::atan2(-m[i][k], cy);
        a2 = 0.0;
    }
    DezVector4 r(a0 * kRadToDeg, a1 * kRadToDeg, a2 * kRadToDeg, 0.0);
    if (DezEuler::IsParityOdd(order))
        r = -r;
    return r;
}

DezAMatrix DezAMatrix::operator*(double v) const
{
    DezAMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            r.mData[i][c] = mData[i][c] * v;
    return r;
}

DezAMatrix& DezAMatrix::operator*=(double v)
{
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            mData[i][c] *= v;
    return *this;
}

DezAMatrix DezAMatrix::operator-() const
{
    DezAMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            r.mData[i][c] = -mData[i][c];
    return r;
}

DezAMatrix DezAMatrix::Transpose() const
{
    DezAMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            r.mData[i][c] = mData[c][i];
    return r;
}

DezAMatrix DezAMatrix::Inverse() const
{
    DezAMatrix r;
    const double d = Determinant();
    if (!(d > kEpsilon || d < -kEpsilon))
        return r;
    InvertBlock(*this, d, r);
    const DezVector4 t = r.MultT(DezVector4(mData[3][0], mData[3][1], mData[3][2], 0.0));
    r.SetTOnly(-t);
    return r;
}

DezAMatrix DezAMatrix::Slerp(const DezAMatrix& b, double t) const
{
    DezAMatrix r;
    r.SetQOnly(GetQ().Slerp(b.GetQ(), t));
    return r;
}

int DezAMatrix::Compare(const DezDouble4x4& b, double tolerance) const
{
    if (tolerance == 0.0)
        return std::memcmp(mData, b.mData, sizeof(mData));
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(mData[i][c] - b.mData[i][c]) > tolerance)
                return 1;
    return 0;
}

void DezG332G33Inv(DezAMatrix& result, const DezAMatrix& m)
{
    const double d = m.Determinant();
    if (d == 0.0)
    {
        // No inverse exists; the identity block keeps NaN out of the result.
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c)
                result.mData[i][c] = i == c ? 1.0 : 0.0;
        return;
    }
    InvertBlock(m, d, result);
}

} // namespace diviva
