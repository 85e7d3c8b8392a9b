/*
 * Checks rotation orders, angle wrapping, continuous rotation, limits and a 3x3 block inverse.
 * Orders are compared with reference matrices built from the definition of a rotation about one
 * axis, without calling the library. Angles then travel from vector to matrix and back, which
 * works because the middle angle stays inside ±90 degrees. Where several angle triples describe
 * one rotation, the matrices are compared instead. Extra values placed in w show whether a call
 * writes there.
 */
#include "diviva/math/dezrotationorder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

using namespace diviva;

namespace
{
using M3 = std::array<std::array<double, 3>, 3>;

/// Right-handed rotation by deg about axis a in the usual column-vector form
/// (v' = R v), straight from the definition: the two other axes turn within their plane.
M3 ColumnRotation(int a, double deg)
{
    // The cycle makes one formula serve all three axes. For axis 1, b = 2 and d = 0, so the sine
    // lands at [0][2] and its negative at [2][0], as in the usual Y rotation.
    const double t = deg * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
    const int b = (a + 1) % 3, d = (a + 2) % 3; // (a, b, d) is a right-handed cycle
    M3 r{};
    r[a][a] = 1;
    r[b][b] = c;
    r[b][d] = -s;
    r[d][b] = s;
    r[d][d] = c;
    return r;
}
M3 Transposed(const M3& m)
{
    // For a rotation the transpose converts between the column-vector and row-vector forms.
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[j][i];
    return r;
}
M3 Mul(const M3& a, const M3& b)
{
    // The braces zero the array, which the += below relies on.
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}
/// Fixed-axis (extrinsic) rotation: first angle a0 about axis i, then a1 about j, then a2
/// about k, in row-vector form (p' = p·M, so the first rotation is the left factor).
M3 FixedAxisReference(int i, int j, int k, double a0, double a1, double a2)
{
    return Mul(Mul(Transposed(ColumnRotation(i, a0)), Transposed(ColumnRotation(j, a1))),
               Transposed(ColumnRotation(k, a2)));
}
// Looks at the 3x3 block alone; translation needs its own check.
void ExpectBlockNear(const DezAMatrix& m, const M3& r, double tol, const char* what)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.Get(i, j), r[i][j], tol) << what << " element " << i << "," << j;
}
void ExpectVecNear(const DezVector4& a, const DezVector4& b, double tol = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
} // namespace

TEST(RotationOrder, SetRMatchesFixedAxisReferenceForAllOrders)
{
    // Row n lists the axes in the order in which order n turns about them: order 5 turns about Z,
    // then Y, then X.
    const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const double grid[] = {-170, -100, -45, -10, 0, 15, 60, 89, 135, 179};
    // Past ±90 the triple (a0 + 180, 180 - a1, a2 + 180) gives the same rotation, and at ±90 the
    // outer angles merge. Within the range the triple is unique up to full turns, so the angles
    // read back can be compared with the ones put in.
    const double middle[] = {-80, -45, -10, 0, 15, 60, 80}; // away from gimbal lock
    for (int order = 0; order < 6; ++order)
    {
        const int i = axes[order][0], j = axes[order][1], k = axes[order][2];
        const DezRotationOrder ro(order);
        for (double a0 : grid)
            for (double a1 : middle)
                for (double a2 : grid)
                {
                    const M3 ref = FixedAxisReference(i, j, k, a0, a1, a2);
                    DezAMatrix m;
                    // SetR takes the angles in turning order, unlike V2M below, which takes them
                    // by axis.
                    m.SetR(DezVector4(a0, a1, a2), order);
                    ExpectBlockNear(m, ref, 1e-12, "SetR");
                    EXPECT_EQ(m.GetT().Compare(DezVector4(), 0), 0);

                    // The node triple holds each angle at its own axis.
                    DezVector4 v;
                    // For order 4 (axes 2, 0, 1) the angles 15, 60, 89 become x = 60, y = 89, z =
                    // 15.
                    v[i] = a0;
                    v[j] = a1;
                    v[k] = a2;
                    DezAMatrix n;
                    ro.V2M(n, v);
                    ExpectBlockNear(n, ref, 1e-12, "V2M");
                    DezVector4 back(0, 0, 0, 42);
                    ro.M2V(back, n);
                    ExpectVecNear(back, v, 1e-9);
                    if (order != DezEuler::eOrderXYZ)
                    {
                        EXPECT_EQ(back[3], 42.0); // w untouched by the table orders
                    }
                    // GetR undoes SetR and so returns the angles in turning order again, not by
                    // axis.
                    const DezVector4 r = m.GetR(order);
                    ExpectVecNear(r, DezVector4(a0, a1, a2), 1e-9);
                }
    }
}

TEST(RotationOrder, KnownOrdersAndParity)
{
    DezAMatrix a, b;
    a.SetR(DezVector4(10, 20, 30), DezEuler::eOrderXYZ);
    b.SetROnly(DezVector4(10, 20, 30));
    EXPECT_EQ(a.Compare(b, 1e-15), 0);
    ExpectVecNear(a.GetR(DezEuler::eOrderXYZ), DezVector4(10, 20, 30));

    // ZYX: about Z by 30, then Y by 20, then X by 10.
    DezAMatrix z, y, x, zyx;
    z.SetROnly(DezVector4(0, 0, 30));
    y.SetROnly(DezVector4(0, 20, 0));
    x.SetROnly(DezVector4(10, 0, 0));
    DezRotationOrder(DezEuler::eOrderZYX).V2M(zyx, DezVector4(10, 20, 30));
    // The right factor acts first, so x * y * z turns about Z, then Y, then X.
    EXPECT_EQ(zyx.Compare(x * y * z, 1e-15), 0);

    // The cyclic shifts of XYZ are even and the orders with two axes swapped are odd; spheric and
    // out-of-range values count as even.
    EXPECT_FALSE(DezEuler::IsParityOdd(DezEuler::eOrderXYZ));
    EXPECT_TRUE(DezEuler::IsParityOdd(DezEuler::eOrderXZY));
    EXPECT_FALSE(DezEuler::IsParityOdd(DezEuler::eOrderYZX));
    EXPECT_TRUE(DezEuler::IsParityOdd(DezEuler::eOrderYXZ));
    EXPECT_FALSE(DezEuler::IsParityOdd(DezEuler::eOrderZXY));
    EXPECT_TRUE(DezEuler::IsParityOdd(DezEuler::eOrderZYX));
    EXPECT_FALSE(DezEuler::IsParityOdd(DezEuler::eOrderSphericXYZ));
    EXPECT_FALSE(DezEuler::IsParityOdd(-1));
    for (int o = -2; o < 9; ++o)
        EXPECT_FALSE(DezEuler::IsRepeat(o));
}

TEST(RotationOrder, OrdersOutOfRangeAreXYZ)
{
    DezAMatrix a, b;
    a.SetR(DezVector4(10, 20, 30), 9);
    b.SetROnly(DezVector4(10, 20, 30));
    EXPECT_EQ(a.Compare(b, 1e-15), 0);
    a.SetR(DezVector4(10, 20, 30), -1);
    EXPECT_EQ(a.Compare(b, 1e-15), 0);
    ExpectVecNear(b.GetR(9), DezVector4(10, 20, 30));

    // A stored order outside 0 to 6 never indexes past the axis tables.
    for (int bad : {7, 9, -1, 1000000, -1000000})
    {
        const DezRotationOrder ro(bad);
        // The constructor stores the number unchanged and GetOrder returns it; the fallback to XYZ
        // takes place when the order is used.
        EXPECT_EQ(ro.GetOrder(), bad);
        DezAMatrix m;
        ro.V2M(m, DezVector4(10, 20, 30));
        EXPECT_EQ(m.Compare(b, 1e-15), 0);
        DezVector4 v;
        ro.M2V(v, m);
        ExpectVecNear(v, DezVector4(10, 20, 30));
        DezVector4 res;
        EXPECT_FALSE(ro.V2VRef(res, DezVector4(0, 0, 0), DezVector4(360, 0, 360)));
        ExpectVecNear(res, DezVector4(360, 0, 360));
    }

    DezRotationOrder s(DezEuler::eOrderSphericXYZ);
    EXPECT_EQ(s.GetOrder(), DezEuler::eOrderSphericXYZ);
    // SetOrder is stricter than the constructor: it turns the spheric order and out-of-range
    // values into XYZ, while 4 is kept.
    s.SetOrder(DezEuler::eOrderSphericXYZ);
    EXPECT_EQ(s.GetOrder(), DezEuler::eOrderXYZ);
    s.SetOrder(4);
    EXPECT_EQ(s.GetOrder(), 4);
    s.SetOrder(-3);
    EXPECT_EQ(s.GetOrder(), 0);
}

TEST(RotationOrder, SphericOrder)
{
    const DezRotationOrder s(DezEuler::eOrderSphericXYZ);
    DezAMatrix m(DezVector4(1, 2, 3), DezVector4(0, 0, 0), DezVector4(2, 2, 2));
    s.V2M(m, DezVector4(10, 20, 30));
    // Translation and scaling survive; the rotation is the spheric quaternion's.
    EXPECT_EQ(m.GetT().Compare(DezVector4(1, 2, 3), 1e-12), 0);
    ExpectVecNear(m.GetS(), DezVector4(2, 2, 2), 1e-12);
    DezQuaternion q;
    q.ComposeSphericalXYZ(DezVector4(10, 20, 30));
    DezAMatrix r;
    r.SetQOnly(q);
    // Scaling and translation are removed from a copy, so that what remains can be compared with
    // the pure rotation r.
    DezAMatrix unit(m);
    unit.SetS(DezVector4(1, 1, 1));
    unit.SetTOnly(DezVector4());
    EXPECT_EQ(unit.Compare(r, 1e-12), 0);

    DezVector4 v;
    DezAMatrix plain;
    s.V2M(plain, DezVector4(10, 20, 30));
    s.M2V(v, plain);
    ExpectVecNear(v, DezVector4(10, 20, 30), 1e-6);

    DezAMatrix y180;
    y180.SetROnly(DezVector4(0, 180, 0));
    DezVector4 w(0, 0, 0, 5);
    // A half turn about Y comes back as exactly 180 on all three axes, and w keeps its 5.
    s.M2V(w, y180);
    EXPECT_EQ(w.Compare(DezVector4(180, 180, 180), 0), 0);
    EXPECT_EQ(w[3], 5.0);

    DezVector4 res;
    // The spheric order does not move the angles towards the reference: the input is copied to the
    // result and false returned.
    EXPECT_FALSE(s.V2VRef(res, DezVector4(1, 2, 3), DezVector4(360, 360, 360)));
    EXPECT_EQ(res.Compare(DezVector4(1, 2, 3), 0), 0);
}

TEST(RotationOrder, AngleHelpers)
{
    // The first angle is shifted by whole turns until it lies within 180 of the second. 10 against
    // 185 is 175 apart and stays; 10 against 200 is 190 apart and becomes 370.
    EXPECT_DOUBLE_EQ(DezRot1to2(350, 0), -10);
    EXPECT_DOUBLE_EQ(DezRot1to2(10, 185), 10);
    EXPECT_DOUBLE_EQ(DezRot1to2(10, 200), 370);
    EXPECT_DOUBLE_EQ(DezRot1to2(-700, 0), 20);
    EXPECT_DOUBLE_EQ(DezGet0to360(-30), 330);
    EXPECT_DOUBLE_EQ(DezGet0to360(720), 0);
    EXPECT_DOUBLE_EQ(DezGet0to360(361), 1);
}

// Within a turn the wrap takes a shortcut: it gives the bits of the two remainders,
// at the turn's ends, where the sum rounds to 360 or 720, and around zero's signs.
TEST(RotationOrder, WrappingWithinATurnGivesTheRemaindersBits)
{
    const double below360 = std::nextafter(360.0, 0.0);
    // Includes values where adding 360 rounds: -1e-20 + 360 is exactly 360, and the double just
    // below 360 plus 360 rounds to 720, so both wrap to 0.
    std::vector<double> angles = {0.0,          -0.0,         1e-300,   -1e-300, 1e-20,   -1e-20,
                                  below360,     -below360,    359.99999999999994, 180.0, -180.0, 90.5,
                                  -270.25,      std::nextafter(-180.0, 0.0), 360.0, -360.0, 1e300, -725.5};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> turn(-360.0, 360.0);
    for (int i = 0; i < 1000; ++i)
        angles.push_back(turn(random));
    for (const double a : angles)
    {
        const double remainders = std::fmod(std::fmod(a, 360.0) + 360.0, 360.0);
        // Comparing bits and not values also catches a result of -0.0 where the remainders give
        // 0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(DezGet0to360(a)), std::bit_cast<uint64_t>(remainders)) << a;
    }
    // NaN is checked apart from the list because its bit pattern is not fixed.
    EXPECT_TRUE(std::isnan(DezGet0to360(std::nan(""))));
}

TEST(RotationOrder, ContinuousRotation)
{
    DezVector4 r(0, 0, 0, 9);
    // Adding whole turns to x and z reaches the reference, and the result is false. The next call
    // returns true: it reaches (180, 180, 180) by switching to the other triple for the same
    // rotation, x + 180, 180 - y, z + 180.
    EXPECT_FALSE(DezGetContinuousRotation(r, DezVector4(0, 0, 0), DezVector4(360, 0, 360)));
    EXPECT_EQ(r.Compare(DezVector4(360, 0, 360), 0), 0);
    EXPECT_EQ(r[3], 9.0);
    EXPECT_TRUE(DezGetContinuousRotation(r, DezVector4(0, 0, 0), DezVector4(180, 180, 180)));
    EXPECT_EQ(r.Compare(DezVector4(180, 180, 180), 0), 0);

    DezVector4 untouched(1, 2, 3);
    // With a null last argument nothing is written and the result is false.
    EXPECT_FALSE(DezGetContinuousRotation(untouched, DezVector4(), DezVector4(), nullptr));
    EXPECT_EQ(untouched.Compare(DezVector4(1, 2, 3), 0), 0);

    // Whatever branch is taken, the result is the same rotation as v, in every order,
    // including the gimbal re-balancing at 90 and 270 degrees.
    const DezVector4 cases[][2] = {
        {DezVector4(10, 20, 30), DezVector4(400, -300, 200)},
        {DezVector4(170, 10, -170), DezVector4(-10, 170, 10)},
        {DezVector4(10, 90, 20), DezVector4(30, 90, 0)},
        {DezVector4(10, -90, 20), DezVector4(-30, 270, 50)},
        {DezVector4(40, 90, -20), DezVector4(-100, 450, 0)},
        {DezVector4(5, 270, 5), DezVector4(0, -90, 40)},
    };
    for (int order = 0; order < 6; ++order)
    {
        const DezRotationOrder ro(order);
        for (const auto& c : cases)
        {
            DezVector4 res;
            ro.V2VRef(res, c[0], c[1]);
            DezAMatrix a, b;
            ro.V2M(a, c[0]);
            ro.V2M(b, res);
            // The matrices are compared because the angle triples may legitimately differ.
            EXPECT_EQ(a.Compare(b, 1e-9), 0)
                << "order " << order << " v " << c[0][0] << "," << c[0][1] << "," << c[0][2];
        }
    }
    // Gimbal case (XYZ at 90): only x - z matters, so both move together towards the
    // reference; at (10, 20) against (30, 0) the difference already fits best.
    DezVector4 g;
    // Here x - z is -10 on both sides, so adding 20 to both lands on the reference. Against (30,
    // 90, 0) the errors are -20 and +20, which already balance, so the shift is 0.
    DezGetContinuousRotation(g, DezVector4(10, 90, 20), DezVector4(30, 90, 40));
    ExpectVecNear(g, DezVector4(30, 90, 40));
    DezGetContinuousRotation(g, DezVector4(10, 90, 20), DezVector4(30, 90, 0));
    ExpectVecNear(g, DezVector4(10, 90, 20));
}

TEST(RotationOrder, Limits)
{
    DezLimits l;
    EXPECT_FALSE(l.GetActive());
    EXPECT_FALSE(l.GetAnyMinMaxActive());
    l.SetActive(true);
    // The master switch alone does not turn on a minimum or maximum.
    EXPECT_FALSE(l.GetAnyMinMaxActive());
    EXPECT_EQ(l.Apply(DezDouble3(5, 5, 5)), DezDouble3(5, 5, 5));

    l.SetMinXActive(true);
    l.SetMin(DezDouble3(10, 0, 0));
    l.SetMaxXActive(true);
    l.SetMax(DezDouble3(0, 0, 0));
    EXPECT_TRUE(l.GetAnyMinMaxActive());
    // With min 10 above max 0, x goes from 5 up to 10 and then down to 0: the maximum is applied
    // last and wins. The y and z limits are off, so 5 stays.
    EXPECT_EQ(l.Apply(DezDouble3(5, 5, 5)), DezDouble3(0, 5, 5));

    DezLimits m;
    m.SetMinActive(false, true, false);
    m.SetMaxActive(false, false, true);
    m.SetMin(DezDouble3(0, -1, 0));
    m.SetMax(DezDouble3(0, 0, 2));
    // One limit is active per axis at most: x is free, y is raised to -1 and z lowered to 2.
    EXPECT_EQ(m.Apply(DezDouble3(-5, -5, 5)), DezDouble3(-5, -1, 2));
    bool x, y, z;
    m.GetMaxActive(x, y, z);
    EXPECT_TRUE(!x && !y && z);
    m.GetMinActive(x, y, z);
    EXPECT_TRUE(!x && y && !z);
    EXPECT_FALSE(m.GetActive()); // Apply does not consult the active bit

    DezLimits c;
    c = m;
    EXPECT_EQ(c.Apply(DezDouble3(-5, -5, 5)), DezDouble3(-5, -1, 2));
    const DezLimits& same = c; // assignment to itself
    c = same;
    EXPECT_EQ(c.GetMax(), DezDouble3(0, 0, 2));
}

TEST(RotationOrder, AxisAlignmentAndQuaternionAngles)
{
    DezVector4 angles(1, 1, 1, 77);
    // From the first point, the other two lie in the same direction, (1, 1, 1) and (4, 4, 4), so
    // no rotation is needed. The following call uses opposite directions and expects the fixed
    // answer (180, 0, 0).
    EXPECT_TRUE(DezVector4::AxisAlignmentInEulerAngle(DezVector4(1, 1, 1), DezVector4(2, 2, 2),
                                                      DezVector4(5, 5, 5), angles));
    EXPECT_EQ(angles.Compare(DezVector4(0, 0, 0), 0), 0);
    EXPECT_EQ(angles[3], 77.0);
    EXPECT_TRUE(DezVector4::AxisAlignmentInEulerAngle(DezVector4(1, 1, 1), DezVector4(2, 2, 2),
                                                      DezVector4(0, 0, 0), angles));
    EXPECT_EQ(angles.Compare(DezVector4(180, 0, 0), 0), 0);

    const DezVector4 o(1, 0, 0), a(2, 1, 0), b(1, 3, 4);
    EXPECT_TRUE(DezVector4::AxisAlignmentInEulerAngle(o, a, b, angles));
    DezAMatrix m;
    m.SetROnly(angles);
    // The angles must turn a - o onto b - o; the lengths are sqrt(2) and 5, hence the normalising.
    DezVector4 u = m.MultT(a - o), w = b - o;
    u.Normalize();
    w.Normalize();
    ExpectVecNear(u, w, 1e-12);

    DezVector4 e;
    e.SetXYZ(DezQuaternion(DezVector4(0, 0, 1), 40));
    ExpectVecNear(e, DezVector4(0, 0, 40));
    EXPECT_EQ(e[3], 0.0);
}

TEST(RotationOrder, BlockInverse)
{
    const DezAMatrix m(DezVector4(9, 9, 9), DezVector4(20, 30, 40), DezVector4(1, 2, 3));
    DezAMatrix r;
    r.SetTOnly(DezVector4(5, 6, 7));
    // Just the 3x3 block of r is written. The scaling of 1, 2, 3 means that a plain transpose
    // would not pass for the inverse.
    DezG332G33Inv(r, m);
    EXPECT_EQ(r.GetT().Compare(DezVector4(5, 6, 7), 0), 0);
    // The identity check covers translation too, so it is cleared on both factors first.
    r.SetTOnly(DezVector4());
    DezAMatrix block(m);
    block.SetTOnly(DezVector4());
    EXPECT_TRUE((block * r).IsIdentity(1e-12));

    // A singular block writes the identity block instead of NaN.
    DezAMatrix sing;
    sing.mData[1][1] = 0;
    // Starting from m, whose block is not the identity, proves that the block is overwritten while
    // the translation of 9, 9, 9 stays.
    DezAMatrix out(m);
    DezG332G33Inv(out, sing);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out.Get(i, c), i == c ? 1.0 : 0.0);
    EXPECT_EQ(out.GetT().Compare(DezVector4(9, 9, 9), 0), 0);
}
