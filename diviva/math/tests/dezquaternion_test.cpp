/*
 * Checks quaternions and dual quaternions by turning them into matrices, rotating points and
 * comparing with an independent formula or a hand-worked value. Component-wise comparison is used
 * where the sign matters, and a sign-blind one where q and -q are equally good answers. Products
 * follow the matrix rule that the right operand acts first. The random tests draw from fixed
 * seeds, and each helper call advances the generator it is given.
 */
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace diviva;

namespace
{
constexpr double kTol = 1e-9;

// Sensitive to sign: q and -q fail here although they rotate alike. A tolerance of 0 demands equal
// values but still lets 0.0 match -0.0, which the quaternion's own Compare at tolerance 0 does
// not.
void ExpectQuatNear(const DezQuaternion& a, const DezQuaternion& b, double tol = kTol)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

/// Same rotation: q or -q.
void ExpectSameRotation(const DezQuaternion& a, const DezQuaternion& b, double tol = 1e-9)
{
    // The absolute dot product reaches the product of the lengths just when the two are parallel
    // in four dimensions, so a sign flip passes. A zero quaternion would pass as well (0 = 0),
    // which is why Slerp lengths are asserted on their own.
    const double d = std::fabs(a.DotProduct(b));
    EXPECT_NEAR(d, a.Length() * b.Length(), tol);
}

/// p rotated by the unit axis (ax, ay, az) and angle deg, by Rodrigues' formula.
DezVector4 Rodrigues(const DezVector4& p, double ax, double ay, double az, double deg)
{
    // Sums p*cos, (k x p)*sin and k*(k.p)*(1 - cos). For p = (1, 0, 0) about Z by 90 degrees the
    // first and last terms vanish and k x p leaves (0, 1, 0). The axis must have unit length, as
    // nothing here normalises it.
    const double a = deg * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    const DezVector4 k(ax, ay, az);
    const DezVector4 kxp = k.CrossProduct(p);
    const double kp = k.DotProduct(p);
    return {p[0] * c + kxp[0] * s + k[0] * kp * (1 - c), p[1] * c + kxp[1] * s + k[1] * kp * (1 - c),
            p[2] * c + kxp[2] * s + k[2] * kp * (1 - c), 0.0};
}

DezQuaternion RandomUnit(std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    DezQuaternion q(d(rng), d(rng), d(rng), d(rng));
    q.Normalize();
    return q;
}
} // namespace

TEST(Quaternion, NormalizeAndInverseEdgeCases)
{
    DezQuaternion z(0, 0, 0, 0);
    // A zero quaternion has no direction or inverse, so both calls must leave it as it is instead
    // of dividing by zero.
    z.Normalize();
    ExpectQuatNear(z, DezQuaternion(0, 0, 0, 0), 0);
    DezQuaternion zi(0, 0, 0, 0);
    zi.Inverse();
    ExpectQuatNear(zi, DezQuaternion(0, 0, 0, 0), 0);
    DezQuaternion two(0, 0, 0, 2);
    // The inverse is the conjugate over the squared length: 2 / 4 = 0.5. At unit length, as for u
    // below, just the vector part changes sign.
    two.Inverse();
    ExpectQuatNear(two, DezQuaternion(0, 0, 0, 0.5));
    DezQuaternion u(0.5, 0.5, 0.5, 0.5);
    u.Inverse();
    ExpectQuatNear(u, DezQuaternion(-0.5, -0.5, -0.5, 0.5));
    // q * q⁻¹ is the identity for a non-unit quaternion too.
    DezQuaternion q(1, 2, 3, 4), qi(q);
    qi.Inverse();
    ExpectQuatNear(q * qi, DezQuaternion());
    ExpectQuatNear(q / q, DezQuaternion());
}

TEST(Quaternion, ScalarOperatorsAndAxisAngle)
{
    // Adding or subtracting a scalar touches w alone, as a scalar is a quaternion without a vector
    // part, whereas * and / scale all four components.
    ExpectQuatNear(DezQuaternion(1, 2, 3, 4) + 1.0, DezQuaternion(1, 2, 3, 5), 0);
    ExpectQuatNear(DezQuaternion(1, 2, 3, 4) - 1.0, DezQuaternion(1, 2, 3, 3), 0);
    ExpectQuatNear(DezQuaternion(1, 2, 3, 4) * 2.0, DezQuaternion(2, 4, 6, 8), 0);
    ExpectQuatNear(DezQuaternion(2, 4, 6, 8) / 2.0, DezQuaternion(1, 2, 3, 4), 0);
    // The axis is not normalised first: (0, 0, 2) with 90 degrees is about 126.9 degrees.
    DezQuaternion q(DezVector4(0, 0, 2), 90);
    // Half the angle gives z = 2*sin 45 = 1.414 and w = cos 45 = 0.707, a length of sqrt(2.5).
    // Normalising afterwards leaves 2/sqrt(5) and 1/sqrt(5), so a longer axis widens the angle.
    EXPECT_NEAR(q[2], 2 / std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(q[3], 1 / std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(2 * std::acos(q[3]) * 180 / std::numbers::pi, 126.8698976, 1e-6);
}

TEST(Quaternion, RotationMatchesIndependentReferenceAndProductOrder)
{
    // 90 degrees about Z turns X into Y with row vectors.
    DezAMatrix m;
    m.SetQOnly(DezQuaternion(DezVector4(0, 0, 1), 90));
    const DezVector4 x = m.MultT(DezVector4(1, 0, 0));
    EXPECT_NEAR(x[0], 0, kTol);
    EXPECT_NEAR(x[1], 1, kTol);

    // Every axis has unit length (0.48² + 0.6² + 0.64² = 1), as the reference formula and the
    // constructor both need it. The 200 degree turn makes w negative, since cos 100 is below zero.
    const double axes[][4] = {{1, 0, 0, 30}, {0, 1, 0, -75}, {0.6, 0, 0.8, 140}, {0.48, 0.6, 0.64, 200}};
    const DezVector4 p(0.3, -1.2, 2.5);
    for (const auto& a : axes)
    {
        DezAMatrix r;
        r.SetQOnly(DezQuaternion(DezVector4(a[0], a[1], a[2]), a[3]));
        const DezVector4 want = Rodrigues(p, a[0], a[1], a[2], a[3]);
        const DezVector4 got = r.MultT(p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-12);
    }

    // q1 * q2 rotates by q2 first: its matrix is the matrix product in the same order.
    std::mt19937 rng(7);
    for (int n = 0; n < 50; ++n)
    {
        const DezQuaternion q1 = RandomUnit(rng), q2 = RandomUnit(rng);
        DezAMatrix m1, m2, m12;
        m1.SetQOnly(q1);
        m2.SetQOnly(q2);
        m12.SetQOnly(q1 * q2);
        EXPECT_EQ(m12.Compare(m1 * m2, 1e-12), 0);
    }
}

TEST(Quaternion, SlerpInterpolatesAlongShorterArc)
{
    const DezQuaternion id;
    const DezQuaternion z90(DezVector4(0, 0, 1), 90);
    const DezQuaternion z45(DezVector4(0, 0, 1), 45);
    ExpectQuatNear(id.Slerp(z90, 0.5), z45);
    ExpectQuatNear(id.Slerp(z90, 0), id);
    ExpectQuatNear(id.Slerp(z90, 1), z90);
    // A negative dot product goes the short way, towards -q2.
    const DezQuaternion r = id.Slerp(-z90, 0.5);
    ExpectSameRotation(r, z45);
    EXPECT_NEAR(r.Length(), 1.0, kTol);
    // Nearly equal quaternions blend linearly.
    const DezQuaternion tiny(DezVector4(0, 0, 1), 1e-4);
    // At this angle the sine that a slerp divides by is close to zero, so the halfway value is
    // simply half of the target's z.
    EXPECT_NEAR(id.Slerp(tiny, 0.5)[2], tiny[2] / 2, 1e-12);

    std::mt19937 rng(11);
    for (int n = 0; n < 100; ++n)
    {
        const DezQuaternion a = RandomUnit(rng), b = RandomUnit(rng);
        for (double t : {0.0, 0.25, 0.5, 0.9, 1.0})
            EXPECT_NEAR(a.Slerp(b, t).Length(), 1.0, 1e-9);
        // The sign may be flipped to take the shorter arc, so the end point has to match b as a
        // rotation, not component by component.
        ExpectSameRotation(a.Slerp(b, 1.0), b);
    }
}

TEST(Quaternion, SlerpOfOppositeQuaternionsStaysTheSameUnitRotation)
{
    // Identity against its negation: the target for every t.
    const DezQuaternion id, neg(0, 0, 0, -1);
    for (double t : {0.0, 0.3, 0.5, 1.0})
        ExpectQuatNear(id.Slerp(neg, t), neg, 0);

    // q and -q are the same rotation, so every blend must be that rotation with unit
    // length (never a perpendicular quaternion or a w taken from another component).
    const DezQuaternion q = DezQuaternion(DezVector4(0.48, 0.6, 0.64), 70);
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
    {
        const DezQuaternion r = q.Slerp(-q, t);
        EXPECT_NEAR(r.Length(), 1.0, 1e-12) << t;
        ExpectSameRotation(r, q, 1e-12);
    }
    ExpectQuatNear(q.Slerp(-q, 1.0), -q, 1e-12);
    // Nearly opposite: still unit and a rotation between the two (which are equal).
    DezQuaternion near = -q;
    // The nudge leaves the dot product with q a hair away from -1, next to the exactly opposite
    // case above, and the second normalisation restores unit length.
    near[0] += 1e-8;
    near.Normalize();
    EXPECT_NEAR(q.Slerp(near, 0.5).Length(), 1.0, 1e-12);
}

TEST(Quaternion, PositionToPositionAndSpherical)
{
    const DezVector4 a(1, 2, 0.5), b(-0.3, 0.4, 2);
    DezQuaternion q;
    q.GetQuaternionFromPositionToPosition(a, b);
    DezAMatrix m;
    m.SetQOnly(q);
    DezVector4 got = m.MultT(a), want = b;
    // Just the direction is mapped, as a and b have different lengths; both are normalised before
    // they are compared.
    got.Normalize();
    want.Normalize();
    EXPECT_EQ(got.Compare(want, 1e-12), 0);

    for (const DezVector4& v : {DezVector4(10, 20, 30), DezVector4(-40, 15, 5), DezVector4(0, 0, 0)})
    {
        DezQuaternion s;
        // Composing and decomposing must return the same angles, and the zero vector must survive
        // as well.
        s.ComposeSphericalXYZ(v);
        EXPECT_NEAR(s.Length(), 1.0, 1e-12);
        const DezVector4 back = s.DecomposeSphericalXYZ();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], v[i], 1e-6);
        EXPECT_EQ(back[3], 0.0);
    }
}

TEST(Quaternion, Compare)
{
    // At tolerance 0 even 0.0 and -0.0 count as different. The operators == and != allow a small
    // difference: 5e-7 in w still passes as equal, 1e-5 does not.
    EXPECT_NE(DezQuaternion(0, 0, 0, 1).Compare(DezQuaternion(-0.0, 0, 0, 1), 0), 0);
    EXPECT_TRUE(DezQuaternion(0, 0, 0, 1) == DezQuaternion(-0.0, 0, 0, 1.0000005));
    EXPECT_TRUE(DezQuaternion(0, 0, 0, 1) != DezQuaternion(0, 0, 0, 1.00001));
}

TEST(DualQuaternion, TranslationAndDeform)
{
    const DezQuaternion q(DezVector4(0.6, 0, 0.8), 65);
    const DezVector4 t(1, -2, 3);
    const DezDualQuaternion dq(q, t);
    const DezVector4 gt = dq.GetTranslation();
    EXPECT_EQ(gt.Compare(t, 1e-12), 0);
    EXPECT_EQ(gt[3], 1.0);
    ExpectQuatNear(dq.GetRotation(), q, 0);

    DezAMatrix m;
    m.SetQOnly(q);
    // The w of 7 must not affect the result: the input is treated as a point, so translation is
    // added once and w comes out as 1.
    const DezVector4 p(0.5, 4, -1, 7);
    const DezVector4 d = dq.Deform(p);
    const DezVector4 want = m.MultT(p) + t;
    EXPECT_EQ(d.Compare(want, 1e-12), 0);
    EXPECT_EQ(d[3], 1.0);
    EXPECT_EQ(p[3], 7.0);

    // The dual-quaternion product composes: b first, then a.
    const DezDualQuaternion a(DezQuaternion(DezVector4(0, 1, 0), 30), DezVector4(0, 0, 5));
    const DezVector4 ab = a.Product(dq).Deform(p);
    const DezVector4 seq = a.Deform(dq.Deform(p));
    EXPECT_EQ(ab.Compare(seq, 1e-12), 0);

    // The inverse undoes the transform.
    DezDualQuaternion inv(dq);
    // Works in place, so it is applied to a copy; dq is already used above and stays as built.
    inv.Inverse();
    EXPECT_EQ(inv.Deform(d).Compare(p, 1e-12), 0);
}

TEST(DualQuaternion, PartByPartOperatorsAndProduct)
{
    const DezDualQuaternion a, b;
    // The operator multiplies part by part, 1*1 in each, while Product follows dual-number
    // algebra: the second part is first*second + second*first = 1 + 1 = 2. The default object has
    // w = 1 in both parts.
    const DezDualQuaternion pp = a * b;
    ExpectQuatNear(pp.GetFirstQuaternion(), DezQuaternion(), 0);
    ExpectQuatNear(pp.GetSecondQuaternion(), DezQuaternion(), 0);
    const DezDualQuaternion pr = a.Product(b);
    ExpectQuatNear(pr.GetFirstQuaternion(), DezQuaternion(), 0);
    ExpectQuatNear(pr.GetSecondQuaternion(), DezQuaternion(0, 0, 0, 2), 0);
    const DezDualQuaternion plus = a + 1.0;
    EXPECT_EQ(plus.GetFirstQuaternion()[3], 2.0);
    EXPECT_EQ(plus.GetSecondQuaternion()[3], 2.0);
    EXPECT_EQ(plus.GetFirstQuaternion()[0], 0.0);

    DezDualQuaternion n(0, 0, 0, 2, 1, 1, 1, 1);
    // Both parts are divided by the length of the first one, here 2, so the second becomes 0.5
    // throughout and is not brought to unit length by itself.
    n.Normalize();
    ExpectQuatNear(n.GetFirstQuaternion(), DezQuaternion(0, 0, 0, 1), 0);
    ExpectQuatNear(n.GetSecondQuaternion(), DezQuaternion(0.5, 0.5, 0.5, 0.5), 0);
    DezDualQuaternion z(0, 0, 0, 0, 1, 2, 3, 4);
    // With a first part of zero there is nothing to divide by, so both calls leave the values
    // alone.
    z.Normalize();
    z.Inverse();
    ExpectQuatNear(z.GetSecondQuaternion(), DezQuaternion(1, 2, 3, 4), 0);

    DezDualQuaternion c(1, 2, 3, 4, 5, 6, 7, 8);
    // Conjugates both parts and then negates the second, so (5, 6, 7, 8) becomes (5, 6, 7, -8).
    // The next call starts from that result and flips the whole second part.
    c.DualConjugate();
    ExpectQuatNear(c.GetFirstQuaternion(), DezQuaternion(-1, -2, -3, 4), 0);
    ExpectQuatNear(c.GetSecondQuaternion(), DezQuaternion(5, 6, 7, -8), 0);
    c.Dual();
    ExpectQuatNear(c.GetSecondQuaternion(), DezQuaternion(-5, -6, -7, 8), 0);
}
