/*
 * Checks the 4x4 matrix against hand-worked numbers, a plain triple-loop product and the affine
 * matrix class. One convention runs through it: points are row vectors, translation sits in row 3,
 * and a * b applies b first and then a. A default-constructed matrix is the identity, so a test
 * sets just the elements it cares about. Tolerance 0 is used where the arithmetic is exact in
 * doubles, and a small tolerance where it rounds.
 */
#include "diviva/math/dezmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <type_traits>

using namespace diviva;

// Together the two conditions pin the layout to 16 plain doubles; a virtual method or an extra
// field would stop the build here.
static_assert(std::is_trivially_copyable_v<DezMatrix> && sizeof(DezMatrix) == 16 * sizeof(double));

namespace
{
bool IsIdentity(const DezMatrix& m, double tol)
{
    return m.Compare(DezMatrix(), tol) == 0;
}

/// Reference product with row vectors: (a * b)(i, j) = Σk b(i, k)·a(k, j).
DezMatrix Ref(const DezMatrix& a, const DezMatrix& b)
{
    DezMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += b.Get(i, k) * a.Get(k, j);
            r.Set(i, j, s);
        }
    return r;
}
} // namespace

TEST(Matrix, ProductKeepsAllSixteenElements)
{
    DezMatrix proj;
    proj.Set(2, 3, 1);
    proj.Set(3, 3, 0);
    DezAMatrix t;
    t.SetTOnly(DezVector4(1, 2, 3));
    const DezMatrix p = proj * DezMatrix(t);
    EXPECT_EQ(p.Compare(Ref(proj, DezMatrix(t)), 0), 0);
    // Going through the affine class loses the projective column 3, so this product has to differ.
    EXPECT_NE(p.Compare(DezMatrix(DezAMatrix(proj) * t), 1e-6), 0);
    // Row 3 of the translation times column 3 of proj: 1*0 + 2*0 + 3*1 + 1*0 = 3.
    EXPECT_EQ(p.Get(3, 3), 3.0); // the translated point's z feeds w

    // A point through a * b equals the point through b, then a.
    const DezMatrix a(1, 2, 0, 0.1, 0, 1, 3, 0, 4, 0, 1, 0.2, 1, 1, 1, 1);
    const DezMatrix b(DezVector4(1, 2, 3), DezVector4(10, 20, 30), DezVector4(1, 2, 3));
    const DezVector4 pt(0.5, -1, 2);
    // Column 3 of a is not 0, 0, 0, 1, so the result has a w other than 1 and the division by w is
    // really exercised.
    const DezVector4 once = (a * b).MultNormalize(pt);
    const DezVector4 twice = a.MultNormalize(b.MultNormalize(pt));
    EXPECT_EQ(once.Compare(twice, 1e-12), 0);

    DezMatrix sum = a + b;
    sum -= b;
    EXPECT_EQ(sum.Compare(a, 1e-15), 0);
    EXPECT_EQ((a * 2.0).Get(0, 3), 0.2);
    EXPECT_EQ((-a).Get(3, 3), -1.0);
    EXPECT_EQ(a.Transpose().Get(3, 0), 0.1);
}

TEST(Matrix, InverseByLU)
{
    DezMatrix zeroRow;
    zeroRow.SetRow(1, DezVector4(0, 0, 0, 0));
    // A singular matrix yields the exact identity, not NaN or infinity.
    EXPECT_TRUE(IsIdentity(zeroRow.Inverse(), 0));

    DezMatrix tiny;
    // The determinant is 1e-200, tiny but not zero: the LU inverse still divides by that pivot,
    // while the affine inverse treats the same matrix as singular and returns the identity.
    tiny.Set(0, 0, 1e-200);
    const DezMatrix ti = tiny.Inverse();
    EXPECT_EQ(ti.Get(0, 0), 1e200);
    EXPECT_TRUE(DezAMatrix(tiny).Inverse().IsIdentity(0));

    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-3, 3);
    for (int n = 0; n < 100; ++n)
    {
        DezMatrix m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m.Set(i, j, d(rng));
        const DezMatrix inv = m.Inverse();
        EXPECT_TRUE(IsIdentity(m * inv, 1e-8));
        EXPECT_TRUE(IsIdentity(inv * m, 1e-8));
    }
    // An affine matrix has the same inverse either way.
    const DezAMatrix a(DezVector4(4, -5, 6), DezVector4(33, -12, 80), DezVector4(2, 0.5, -3));
    EXPECT_EQ(DezMatrix(a).Inverse().Compare(a.Inverse(), 1e-12), 0);

    // The two steps solve x·M = b.
    const DezMatrix m(2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 1, 0, 2, 0, 5);
    // The decomposition overwrites its matrix and fills perm, so it works on a copy; m itself is
    // needed for the check below.
    DezMatrix lu(m);
    DezVector4 perm;
    EXPECT_NE(lu.LUDecomposition(perm), 0.0);
    const DezMatrix b(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const DezMatrix x = DezMatrix::LUMult(lu, b, perm);
    EXPECT_EQ((m * x).Compare(b, 1e-12), 0); // m * x is x·m in row-vector terms
}

TEST(Matrix, DeterminantMultNormalizeAndLookAt)
{
    DezMatrix d;
    d.Set(0, 0, 2);
    d.Set(1, 1, 2);
    d.Set(2, 2, 2);
    d.Set(3, 3, 5);
    // Just the upper 3x3 block counts: 2*2*2 = 8, where the full 4x4 determinant would be 40.
    EXPECT_EQ(d.Determinant(), 8.0);

    DezMatrix w;
    w.Set(3, 0, 1);
    w.Set(3, 3, 2);
    // The input w of 9 is ignored and taken as 1: x = 1 + 1 = 2 and w = 2, which gives (1, 0.5,
    // 0.5).
    const DezVector4 p = w.MultNormalize(DezVector4(1, 1, 1, 9));
    EXPECT_EQ(p.Compare(DezVector4(1, 0.5, 0.5), 0), 0);
    EXPECT_EQ(p[3], 1.0);

    DezMatrix v;
    v.SetLookAtRH(DezVector4(0, 0, 5), DezVector4(0, 0, 0), DezVector4(0, 1, 0));
    const DezVector4 c2 = v.GetColumn(2);
    // The vector Compare looks at x, y and z alone, as it accepts this column although its w is
    // -5. That is why w is asserted separately.
    EXPECT_EQ(c2.Compare(DezVector4(0, 0, 1), 0), 0);
    EXPECT_EQ(c2[3], -5.0);
    const DezVector4 r3 = v.GetRow(3);
    EXPECT_EQ(r3.Compare(DezVector4(0, 0, -5), 1e-15), 0);
    EXPECT_EQ(r3[3], 1.0);
    // The eye maps to the origin and the target to the negative view axis (RH).
    const DezVector4 e = v.MultNormalize(DezVector4(0, 0, 5));
    EXPECT_EQ(e.Compare(DezVector4(0, 0, 0), 1e-12), 0);

    DezMatrix lh;
    lh.SetLookAtLH(DezVector4(1, 2, 3), DezVector4(4, 2, 3), DezVector4(0, 1, 0));
    const DezVector4 tgt = lh.MultNormalize(DezVector4(4, 2, 3));
    EXPECT_EQ(tgt.Compare(DezVector4(0, 0, 3), 1e-12), 0);
    DezMatrix lt;
    lt.SetLookToLH(DezVector4(1, 2, 3), DezVector4(6, 0, 0), DezVector4(0, 1, 0));
    EXPECT_EQ(lt.Compare(lh, 1e-15), 0);
    DezMatrix rt;
    rt.SetLookToRH(DezVector4(1, 2, 3), DezVector4(-6, 0, 0), DezVector4(0, 1, 0));
    // A right-handed view looks down its negative z axis, so reversing the direction gives the
    // left-handed matrix. The length of 6 against 3 has no effect.
    EXPECT_EQ(rt.Compare(lh, 1e-15), 0);
}

TEST(Matrix, DecomposeAffineMatrix)
{
    const DezMatrix m(DezAMatrix(DezVector4(1, 2, 3), DezVector4(0, 0, 90), DezVector4(2, 3, 4)));
    DezVector4 t, r, shear, s;
    double sign = 0;
    m.GetElements(t, r, shear, s, sign);
    EXPECT_EQ(t.Compare(DezVector4(1, 2, 3), 1e-12), 0);
    EXPECT_EQ(t[3], 1.0);
    EXPECT_EQ(s.Compare(DezVector4(2, 3, 4), 1e-12), 0);
    EXPECT_EQ(shear.Compare(DezVector4(0, 0, 0), 1e-12), 0);
    EXPECT_EQ(sign, 1.0);
    EXPECT_EQ(r.Compare(DezVector4(0, 0, 90), 1e-9), 0);

    const DezMatrix mirror(DezAMatrix(DezVector4(), DezVector4(10, 20, 30), DezVector4(-2, 3, 4)));
    DezQuaternion q;
    mirror.GetElements(t, q, shear, s, sign);
    EXPECT_EQ(s.Compare(DezVector4(2, 3, 4), 1e-12), 0);
    EXPECT_EQ(sign, -1.0);
    // The mirror shows in the sign and the negated rotation: -R·diag(s) rebuilds it.
    DezMatrix rot;
    DecomposeAffineMatrix(mirror, t, rot, shear, s, sign);
    EXPECT_EQ(rot.Get(3, 3), 1.0);
    EXPECT_GT(rot.Determinant(), 0.0);
    // Each row i of the rotation is scaled by s[i]; the shear is zero here and can be left out of
    // the product.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(sign * s[i] * rot.Get(i, c), mirror.Get(i, c), 1e-12);

    // Shear: row 1 leaning on row 0.
    const DezMatrix sh(1, 0, 0, 0, 0.5, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1);
    sh.GetElements(t, r, shear, s, sign);
    EXPECT_EQ(s.Compare(DezVector4(1, 2, 3), 1e-12), 0);
    // Row 1 dotted with row 0 is 0.5, and divided by the row's own scale of 2 that gives 0.25.
    EXPECT_NEAR(shear[0], 0.25, 1e-12);

    // A zero row leaves the sign as passed and keeps the shear finite.
    DezMatrix flat;
    flat.SetRow(1, DezVector4(0, 0, 0, 0));
    // 7 is a value the decomposition would not write itself, so finding it afterwards proves that
    // sign was left alone.
    sign = 7;
    flat.GetElements(t, r, shear, s, sign);
    EXPECT_EQ(sign, 7.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(shear[i]));
}
