// Affine matrix: identity, pre-operations in the row-vector convention, products,
// inversion (refused on singular matrices), normal matrices and the cylinder test.
#include "components/aw/tessellation/awaffinematrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace awLinear;

namespace
{

TEST(AffineMatrix, IdentityTranslateRotate)
{
    EXPECT_EQ(AffineMatrix::Identity, AffineMatrix(1));
    AffineMatrix t = AffineMatrix().identity().translate(1, 2, 3);
    // Row vectors put the translation in the last row, so the origin lands exactly on it and an
    // exact comparison holds.
    EXPECT_EQ(Point(0, 0, 0) * t, Point(1, 2, 3));
    AffineMatrix r = AffineMatrix::Identity;
    r.rotateZ(toRadians(90));
    EXPECT_TRUE(equivalent(Point(1, 0, 0) * r, Point(0, 1, 0), 1e-15));
    AffineMatrix rx = AffineMatrix::Identity;
    rx.rotateX(toRadians(90));
    EXPECT_TRUE(equivalent(Point(0, 1, 0) * rx, Point(0, 0, 1), 1e-15));
    AffineMatrix ry = AffineMatrix::Identity;
    ry.rotateY(toRadians(90));
    // The right-handed turn about y carries z to x; starting from x would give -z instead.
    EXPECT_TRUE(equivalent(Point(0, 0, 1) * ry, Point(1, 0, 0), 1e-15));
    // Axis rotation agrees with the axis-specific one.
    AffineMatrix a = AffineMatrix::Identity;
    a.rotate(toRadians(90), Normal::z_axis);
    EXPECT_TRUE(equivalent(a, r, 1e-15));
    // Pre-operations: translate then rotate applies the translation first.
    AffineMatrix tr = AffineMatrix::Identity;
    tr.rotateZ(toRadians(90)).translate(1, 0, 0);
    // The origin moves to (1, 0, 0) and then turns to (0, 1, 0); the opposite order would leave it
    // at (1, 0, 0).
    EXPECT_TRUE(equivalent(Point(0, 0, 0) * tr, Point(0, 1, 0), 1e-15));
    Point p(4, 5, 6);
    t.preMult(p, p);
    // The linear part of t is the identity and preMult adds no translation, or the result would be
    // (5, 7, 9).
    EXPECT_EQ(p, Point(4, 5, 6));
    EXPECT_EQ(Vector(1, 1, 1) * t, Vector(1, 1, 1));
    // The translation is weighted by w: 2 * (1, 2, 3) gives (2, 4, 6), and w stays 2.
    EXPECT_EQ(HPoint(0, 0, 0, 2) * t, HPoint(2, 4, 6, 2));
}

TEST(AffineMatrix, Inversion)
{
    // Three rows of the linear part, then the translation (5, 6, 7); the determinant is 2 * 3 * 4
    // = 24.
    const double v[12] = {2, 0, 0, 0, 3, 0, 1, 1, 4, 5, 6, 7};
    const AffineMatrix m(v);
    for (int fast = 0; fast < 2; ++fast)
    {
        AffineMatrix inv = m;
        ASSERT_TRUE(fast ? inv.invertFast() : inv.invert());
        EXPECT_TRUE(equivalent(m * inv, AffineMatrix::Identity, 1e-14));
    }
    // The zero second row makes the determinant 0.
    const double z[12] = {1, 2, 3, 0, 0, 0, 4, 5, 6, 1, 1, 1};
    AffineMatrix singular(z);
    EXPECT_FALSE(singular.invert());
    // A refused inversion must leave the matrix as it was; inverse() likewise returns the
    // unchanged matrix.
    EXPECT_EQ(singular, AffineMatrix(z));
    EXPECT_FALSE(singular.invertFast());
    EXPECT_FALSE(singular.isInvertible());
    EXPECT_EQ(singular.inverse(), AffineMatrix(z));
    EXPECT_DOUBLE_EQ(m.det3x3(), 24);

    AffineMatrix reflect = AffineMatrix::Identity;
    reflect.scale(-1, 1, 1);
    bool ok = false;
    const AffineMatrix n = reflect.normalMatrix(ok);
    EXPECT_TRUE(ok);
    // The expected diagonal is (1, -1, -1): the inverse transpose (-1, 1, 1) with its sign turned
    // by the negative determinant.
    EXPECT_EQ(n, AffineMatrix::Identity * AffineMatrix(-1) * reflect);
}

TEST(AffineMatrix, DirectionRotationMirrorAndFrames)
{
    AffineMatrix same = AffineMatrix::Identity;
    same.rotate(Normal::x_axis, Normal::x_axis);
    EXPECT_EQ(same, AffineMatrix::Identity);
    AffineMatrix flip = AffineMatrix::Identity;
    // Opposite directions have a zero cross product and so no unique axis; only the image of x is
    // checked.
    flip.rotate(Normal::x_axis, -Normal::x_axis);
    EXPECT_TRUE(equivalent(Vector(1, 0, 0) * flip, Vector(-1, 0, 0), 1e-15));
    AffineMatrix turn = AffineMatrix::Identity;
    turn.rotate(Normal::x_axis, Normal::y_axis);
    EXPECT_TRUE(equivalent(Vector(1, 0, 0) * turn, Vector(0, 1, 0), 1e-15));

    AffineMatrix mirror = AffineMatrix::Identity;
    Plane plane;
    plane.origin = Point(0, 0, 2);
    plane.normal = Normal::z_axis;
    mirror.mirror(plane);
    // Height 0 reflects in the plane z = 2 to 2 * 2 - 0 = 4.
    EXPECT_TRUE(equivalent(Point(1, 1, 0) * mirror, Point(1, 1, 4), 1e-15));

    AffineMatrix about = AffineMatrix::Identity;
    about.rotate(toRadians(180), Line(Point(1, 0, 0), Point(1, 0, 1)));
    EXPECT_TRUE(equivalent(Point(0, 0, 0) * about, Point(2, 0, 0), 1e-15));

    AffineMatrix f;
    f.setFrame(Point(1, 2, 3), Vector(1, 0, 0), Vector(0, 2, 0), Vector(0, 0, 3));
    Point o;
    Vector x, y, z;
    f.getFrame(o, x, y, z);
    EXPECT_EQ(o, Point(1, 2, 3));
    // The axis comes back with its length 2, so frames are not normalized.
    EXPECT_EQ(y, Vector(0, 2, 0));
    EXPECT_EQ(f.getTranslate(), Vector(1, 2, 3));

    const Range3d box{{0, 0, 0}, {1, 1, 1}};
    AffineMatrix r = AffineMatrix::Identity;
    r.rotateZ(toRadians(90));
    const Range3d turned = box * r;
    // The turn maps (x, y) to (-y, x), so y in 0..1 becomes x in -1..0.
    EXPECT_TRUE(equivalent(turned, Range3d{{-1, 0, 0}, {0, 1, 1}}, 1e-15));
    Range3d unbounded;
    unbounded.setUnbounded();
    EXPECT_TRUE((unbounded * r).isUnbounded());
}

TEST(AffineMatrix, Cylinder)
{
    const Line axis(Point(0, 0, 0), Point(0, 0, 1));
    double t[2] = {0, 0};
    EXPECT_EQ(intersectCylinder(ParamLine(Point(-2, 0, 5), Point(2, 0, 5)), axis, 1, t), 2);
    // With x = -2 + 4t, the surface at x = -1 and x = 1 gives t = 0.25 and 0.75.
    EXPECT_NEAR(t[0], 0.25, 1e-15);
    EXPECT_NEAR(t[1], 0.75, 1e-15);
    // At y = 1 the line touches the radius 1 cylinder, and the double root counts once.
    EXPECT_EQ(intersectCylinder(ParamLine(Point(-2, 1, 0), Point(2, 1, 0)), axis, 1, t), 1);
    EXPECT_EQ(intersectCylinder(ParamLine(Point(-2, 3, 0), Point(2, 3, 0)), axis, 1, t), 0);
}

} // namespace
