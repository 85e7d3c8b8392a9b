#include "diviva/math/dezquaternion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace diviva
{

void DezQuaternion::SetAxisAngle(const DezVector4& axis, double degrees)
{
    const double h = degrees * (std::numbers::pi / 360.0);
    const double s = std::sin(h);
    Set(axis[0] * s, axis[1] * s, axis[2] * s, std::cos(h));
    Normalize();
}

double DezQuaternion::Length() const
{
    return std::sqrt(DotProduct(*this));
}

void DezQuaternion::Normalize()
{
    const double len = Length();
    if (len <= kEpsilon)
        Set(0.0, 0.0, 0.0, 0.0);
    else
        *this = *this * (1.0 / len);
}

void DezQuaternion::Inverse()
{
    const double n = DotProduct(*this);
    if (n <= kEpsilon)
    {
        Set(0.0, 0.0, 0.0, 0.0);
        return;
    }
    if (n == 1.0)
    {
        Conjugate();
        return;
    }
    const double inv = 1.0 / n;
    Set(-mData[0] * inv, -mData[1] * inv, -mData[2] * inv, mData[3] * inv);
}

void DezQuaternion::GetQuaternionFromPositionToPosition(const DezVector4& a, const DezVector4& b)
{
    const DezVector4 c = a.CrossProduct(b);
    Set(c[0], c[1], c[2], a.Length() * b.Length() + a.DotProduct(b));
}

DezQuaternion DezQuaternion::Slerp(const DezQuaternion& q, double t) const
{
    double c = DotProduct(q);
    // Opposite quaternions stand for the same rotation: interpolate from the negated
    // start instead, which keeps the result a blend of two equal rotations.
    const bool opposite = !(c + 1.0 > 1e-6);
    const DezQuaternion from = opposite ? -*this : *this;
    if (opposite)
        c = -c;

    bool flip = false;
    if (c < 0.0)
    {
        c = -c;
        flip = true;
    }
    double s0, s1;
    if (1.0 - c > 1e-6)
    {
        const double theta = std::acos(std::clamp(c, -1.0, 1.0));
        const double st = std::sin(theta);
        s0 = std::sin((1.0 - t) * theta) / st;
        s1 = std::sin(t * theta) / st;
    }
    else
    {
        s0 = 1.0 - t;
        s1 = t;
    }
    if (flip)
        s1 = -s1;
    DezQuaternion r = from * s0 + q * s1;
    if (opposite)
    {
        // The linear blend of the nearly equal pair is scaled back to the blended length.
        const double len = r.Length();
        const double want = (1.0 - t) * Length() + t * q.Length();
        if (len > kEpsilon)
            r *= want / len;
    }
    return r;
}

void DezQuaternion::ComposeSphericalXYZ(const DezVector4& v)
{
    const double k = std::numbers::pi / 360.0;
    const double hx = v[0] * k, hy = v[1] * k, hz = v[2] * k;
    const double sx = std::sin(hx), cx = std::cos(hx);
    const double sy = std::sin(hy), cy = std::cos(hy);
    const double sz = std::sin(hz), cz = std::cos(hz);
    Set(sx * cy * cz, cx * sy + sx * sz, cx * sz - sx * sy, cx * cy * cz);
    Normalize();
}

DezVector4 DezQuaternion::DecomposeSphericalXYZ() const
{
    const double eps = 9.999999974752427e-07;
    DezQuaternion p(*this);
    p.Normalize();
    const double x = p[0], y = p[1], z = p[2], w = p[3];
    const double vx = 1.0 - 2.0 * (y * y + z * z);
    const double vy = 2.0 * (x * y + w * z);
    const double vz = 2.0 * (x * z - w * y);
    DezQuaternion s(0.0, -vz, vy, 1.0 + vx);
    s.Normalize();
    const double h = s[1] * s[1] * s[2] * s[2];
    double k = 1.0;
    if (h > eps)
        k = std::sqrt((1.0 - std::sqrt(std::max(0.0, 1.0 - 4.0 * h))) * 0.5 / h);
    const double a = std::fabs(w) > eps ? std::atan(x / w) : std::numbers::pi / 2.0;
    const double f = 360.0 / std::numbers::pi;
    return {a * f, std::asin(std::clamp(k * s[1], -1.0, 1.0)) * f,
            std::asin(std::clamp(k * s[2], -1.0, 1.0)) * f, 0.0};
}

int DezQuaternion::Compare(const DezQuaternion& q, double tolerance) const
{
    if (tolerance == 0.0)
        return std::memcmp(mData, q.mData, sizeof(mData));
    for (int i = 0; i < 4; ++i)
        if (std::fabs(mData[i] - q.mData[i]) > tolerance)
            return 1;
    return 0;
}

DezVector4 DezDualQuaternion::GetTranslation() const
{
    DezQuaternion rc(mQ[0]);
    rc.Conjugate();
    const DezQuaternion p = (mQ[1] * rc) * 2.0;
    return {p[0], p[1], p[2], 1.0};
}

void DezDualQuaternion::Normalize()
{
    const double len = mQ[0].Length();
    if (len > DezQuaternion::kEpsilon)
    {
        const double inv = 1.0 / len;
        mQ[0] *= inv;
        mQ[1] *= inv;
    }
}

void DezDualQuaternion::Inverse()
{
    const double a = mQ[0].DotProduct(mQ[0]);
    const double b = mQ[1].DotProduct(mQ[0]);
    if (!(std::fabs(a) > DezQuaternion::kEpsilon))
        return;
    mQ[0].Inverse();
    DezQuaternion dc(mQ[1]);
    dc.Conjugate();
    mQ[1] = dc / a - mQ[0] * (2.0 * b / a);
}

DezVector4 DezDualQuaternion::Deform(const DezVector4& p) const
{
    DezDualQuaternion c(*this);
    c.DualConjugate();
    const DezDualQuaternion e = (*this * p).Product(c);
    const DezQuaternion& d = e.GetSecondQuaternion();
    return {d[0], d[1], d[2], 1.0};
}

} // namespace diviva
