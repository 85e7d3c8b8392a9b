#include "diviva/math/dezrotationorder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace diviva
{

namespace
{
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

/// Order used for the tables: spheric stays spheric, anything outside 0 to 6 is XYZ.
int Effective(int order)
{
    return order == DezEuler::eOrderSphericXYZ ? order : DezEuler::TableOrder(order);
}
} // namespace

void DezRotationOrder::V2M(DezAMatrix& m, const DezVector4& v) const
{
    const int order = Effective(mOrder);
    if (order == DezEuler::eOrderXYZ)
    {
        m.SetROnly(v);
        return;
    }
    if (order == DezEuler::eOrderSphericXYZ)
    {
        const double k = std::numbers::pi / 360.0;
        const double hx = v[0] * k, hy = v[1] * k, hz = v[2] * k;
        const double sx = std::sin(hx), cx = std::cos(hx);
        const double sy = std::sin(hy), cy = std::cos(hy);
        const double sz = std::sin(hz), cz = std::cos(hz);
        m.SetQ(DezQuaternion(sx * cy * cz, cx * sy + sx * sz, cx * sz - sx * sy, cx * cy * cz));
        return;
    }
    const int* ax = DezEuler::AxisTable[order];
    m.SetR(DezVector4(v[ax[0]], v[ax[1]], v[ax[2]], 0.0), order);
}

void DezRotationOrder::M2V(DezVector4& v, const DezAMatrix& m) const
{
    const int order = Effective(mOrder);
    if (order == DezEuler::eOrderXYZ)
    {
        v = m.GetROnly();
        return;
    }
    if (order == DezEuler::eOrderSphericXYZ)
    {
        if (!(m.Get(0, 0) > -0.9999999999))
        {
            v[0] = v[1] = v[2] = 180.0;
            return;
        }
        DezQuaternion q(0.0, -m.Get(0, 2), m.Get(0, 1), m.Get(0, 0) + 1.0);
        q.Normalize();
        const double h = q[1] * q[1] * q[2] * q[2];
        double k = 1.0;
        if (h > 1e-10)
            k = std::sqrt((1.0 - std::sqrt(std::max(0.0, 1.0 - 4.0 * h))) * 0.5 / h);
        const double f = 360.0 / std::numbers::pi;
        v[2] = std::asin(std::clamp(k * q[2], -1.0, 1.0)) * f;
        v[1] = std::asin(std::clamp(k * q[1], -1.0, 1.0)) * f;
        DezQuaternion c(q);
        c.Conjugate();
        DezQuaternion s = c * m.GetQ();
        s.Normalize();
        v[0] = std::atan2(2.0 * (s[1] * s[2] + s[3] * s[0]), 2.0 * (0.5 - s[0] * s[0] - s[2] * s[2])) *
               kDegreesPerRadian;
        return;
    }
    const int* ax = DezEuler::AxisTable[order];
    const DezVector4 r = m.GetR(order);
    v[ax[0]] = r[0];
    v[ax[1]] = r[1];
    v[ax[2]] = r[2];
}

bool DezRotationOrder::V2VRef(DezVector4& result, const DezVector4& v, const DezVector4& reference) const
{
    const int order = Effective(mOrder);
    if (order == DezEuler::eOrderSphericXYZ)
    {
        result = v;
        return false;
    }
    return DezGetContinuousRotation(result, v, reference, DezEuler::AxisTable[order]);
}

double DezGet0to360(double a)
{
    // Within a turn either way, fmod(a, 360) is a itself and the sum lies in [0, 720],
    // where the outer fmod is one exact subtraction: the same bits without the two
    // remainders (the unroll filter wraps an angle per key).
    if (a > -360.0 && a < 360.0)
    {
        const double b = a + 360.0;
        return b < 360.0 ? b : b < 720.0 ? b - 360.0 : 0.0;
    }
    return std::fmod(std::fmod(a, 360.0) + 360.0, 360.0);
}

namespace
{
// DezRot1to2, inlined where the unroll filter calls it six times per key.
inline double RotTowards(double a, double b)
{
    const double turns = (b - a) / 360.0;
    double n = std::trunc(turns);
    const double f = turns - n;
    if (f > 0.5)
        n += 1.0;
    else if (f < -0.5)
        n -= 1.0;
    return a + 360.0 * n;
}
} // namespace

double DezRot1to2(double a, double b)
{
    return RotTowards(a, b);
}

bool DezGetContinuousRotation(DezVector4& result, const DezVector4& v, const DezVector4& reference,
                              const int* axes)
{
    if (!axes)
        return false;
    const int i = axes[0], j = axes[1], k = axes[2];
    if (i < 0 || i > 2 || j < 0 || j > 2 || k < 0 || k > 2)
        return false;

    const double ai = RotTowards(v[i], reference[i]);
    const double aj = RotTowards(v[j], reference[j]);
    const double ak = RotTowards(v[k], reference[k]);
    const double bi = RotTowards(v[i] + 180.0, reference[i]);
    const double bj = RotTowards(180.0 - v[j], reference[j]);
    const double bk = RotTowards(v[k] + 180.0, reference[k]);
    auto sq = [](double x) { return x * x; };
    const double da = sq(ai - reference[i]) + sq(aj - reference[j]) + sq(ak - reference[k]);
    const double db = sq(bi - reference[i]) + sq(bj - reference[j]) + sq(bk - reference[k]);
    const bool takeB = db <= da;
    result[i] = takeB ? bi : ai;
    result[j] = takeB ? bj : aj;
    result[k] = takeB ? bk : ak;

    const double g = DezGet0to360(result[j]);
    const bool at90 = std::fabs(g - 90.0) <= 1e-6;
    const bool at270 = std::fabs(g - 270.0) <= 1e-6;
    if (at90 || at270)
    {
        // In gimbal lock only the sum or the difference of the first and third angles
        // matters; share the distance to the reference between them.
        const double di = reference[i] - result[i];
        const double dk = reference[k] - result[k];
        const bool odd = (i == 1 && j == 0) || (i == 2 && j == 1) || (i == 0 && j == 2);
        if (odd == at90)
        {
            result[i] += (di - dk) / 2.0;
            result[k] -= (di - dk) / 2.0;
        }
        else
        {
            result[i] += (di + dk) / 2.0;
            result[k] += (di + dk) / 2.0;
        }
    }
    return takeB;
}

bool DezGetContinuousRotation(DezVector4& result, const DezVector4& v, const DezVector4& reference)
{
    static constexpr int axes[3] = {0, 1, 2};
    return DezGetContinuousRotation(result, v, reference, axes);
}

DezDouble3 DezLimits::Apply(const DezDouble3& v) const
{
    DezDouble3 r = v;
    if (!GetAnyMinMaxActive())
        return r;
    for (int a = 0; a < 3; ++a)
    {
        if (Bit(1 + a))
            r[a] = std::max(r[a], mMin[a]);
        if (Bit(4 + a))
            r[a] = std::min(r[a], mMax[a]);
    }
    return r;
}

void DezVector4::SetXYZ(const DezQuaternion& q)
{
    DezAMatrix m;
    m.SetQOnly(q);
    *this = m.GetROnly();
}

bool DezVector4::AxisAlignmentInEulerAngle(const DezVector4& origin, const DezVector4& a, const DezVector4& b,
                                           DezVector4& angles)
{
    auto point = [](const DezVector4& p) { return DezVector4(p[0], p[1], p[2], 1.0); };
    DezVector4 u = point(a) - point(origin);
    DezVector4 w = point(b) - point(origin);
    u.Normalize();
    w.Normalize();
    if (u.Compare(w, 0.001) == 0)
    {
        angles[0] = angles[1] = angles[2] = 0.0;
    }
    else if (u.Compare(-w, 0.001) == 0)
    {
        angles[0] = 180.0;
        angles[1] = angles[2] = 0.0;
    }
    else
    {
        DezQuaternion q;
        q.GetQuaternionFromPositionToPosition(u, w);
        DezAMatrix m;
        m.SetQ(q);
        const DezVector4 r = m.GetR();
        angles[0] = r[0];
        angles[1] = r[1];
        angles[2] = r[2];
    }
    return true;
}

} // namespace diviva
