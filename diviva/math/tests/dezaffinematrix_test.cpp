/*
 * Checks a 4×4 affine matrix of doubles by comparing results with hand-worked points or with the
 * same transform built another way. Points are row vectors: translation sits in row 3, and in a
 * product the right operand acts first. Translation and Rotation write one block into a default
 * identity matrix and supply simple inputs. SetT, SetR, SetQ and SetS instead take a matrix apart
 * and recompose it, so the tests also check that the untouched parts survive. Angles are in
 * degrees, and a tolerance of 0 demands an exact match.
 */
#include "diviva/math/dezaffinematrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <type_traits>

using namespace diviva;

// Trivial copying lets matrices be moved as raw bytes; a hand-written copy constructor or
// destructor in the class would stop the build here.
static_assert(std::is_trivially_copyable_v<DezAMatrix> && std::is_trivially_destructible_v<DezAMatrix>);
// Sixteen doubles and nothing else: a virtual function or an extra member would break code that
// reads the matrix as a flat array.
static_assert(sizeof(DezAMatrix) == 16 * sizeof(double));

namespace
{
// SetTOnly writes the translation alone, so the rotation block stays the identity of the default
// constructor.
DezAMatrix Translation(double x, double y, double z)
{
    DezAMatrix m;
    m.SetTOnly(DezVector4(x, y, z));
    return m;
}
DezAMatrix Rotation(double x, double y, double z)
{
    DezAMatrix m;
    m.SetROnly(DezVector4(x, y, z));
    return m;
}
// Compares x, y and z only; a test that cares about w must check it separately.
void ExpectVecNear(const DezVector4& a, const DezVector4& b, double tol = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
} // namespace

TEST(AMatrix, RightOperandActsFirst)
{
    const DezAMatrix A = Translation(1, 0, 0);
    const DezAMatrix B = Rotation(0, 0, 90);
    for (const DezVector4& p : {DezVector4(1, 0, 0), DezVector4(2, -3, 5)})
    {
        const DezVector4 once = (A * B).MultT(p);
        const DezVector4 twice = A.MultT(B.MultT(p));
        ExpectVecNear(once, twice, 1e-12);
    }
    // (1, 0, 0) turned to (0, 1, 0), then moved to (1, 1, 0).
    ExpectVecNear((A * B).MultT(DezVector4(1, 0, 0)), DezVector4(1, 1, 0), 1e-12);
    // In the other order (1, 0, 0) is first moved to (2, 0, 0) and then turned to (0, 2, 0), which
    // shows that the product does not commute.
    ExpectVecNear((B * A).MultT(DezVector4(1, 0, 0)), DezVector4(0, 2, 0), 1e-12);

    // The w of 7 passes through unchanged and does not scale the translation: x is 1 + 10 = 11,
    // not 1 + 70.
    const DezVector4 p = Translation(10, 20, 30).MultT(DezVector4(1, 2, 3, 7));
    EXPECT_EQ(p.Compare(DezVector4(11, 22, 33), 0), 0);
    EXPECT_EQ(p[3], 7.0);
}

TEST(AMatrix, ProductColumnThree)
{
    DezAMatrix a = Translation(1, 2, 3);
    a.mData[0][3] = 5; // not affine: column 3 is ignored by the product
    const DezAMatrix b = Rotation(10, 0, 0);
    const DezAMatrix p = a * b;
    EXPECT_EQ(p.Get(0, 3), 0.0);
    EXPECT_EQ(p.Get(3, 3), 1.0);
    // The compound form leaves column 3 of the left operand as it was, so the 5 survives, while
    // the binary operator writes 0, 0, 0, 1 there. Once that entry is cleared the two results
    // agree.
    a *= b;
    EXPECT_EQ(a.Get(0, 3), 5.0);
    EXPECT_EQ(a.Compare(p, 0) == 0, false);
    a.mData[0][3] = 0;
    EXPECT_EQ(a.Compare(p, 1e-15), 0);
}

TEST(AMatrix, ScalarOperators)
{
    DezAMatrix m(DezVector4(5, 6, 7), DezVector4(10, 20, 30), DezVector4(1, 2, 3));
    // The binary scalar product returns a matrix with zero translation, while the compound form
    // below keeps (5, 6, 7). The two are not interchangeable.
    const DezAMatrix twice = m * 2.0;
    EXPECT_EQ(twice.GetT().Compare(DezVector4(0, 0, 0), 0), 0);
    EXPECT_EQ(twice.Get(1, 2), 2 * m.Get(1, 2));
    // A tolerance of 0 works because dividing by 4 and multiplying by 0.25 are both exact in
    // binary floating point.
    EXPECT_NEAR((m / 4.0).Get(2, 0), m.Get(2, 0) * 0.25, 0);
    m *= 2.0;
    EXPECT_EQ(m.GetT().Compare(DezVector4(5, 6, 7), 0), 0);
    // Negation reaches the translation row and the corner too: 5 becomes -5 and 1 becomes -1.
    const DezAMatrix n = -m;
    EXPECT_EQ(n.Get(3, 3), -1.0);
    EXPECT_EQ(n.Get(3, 0), -5.0);
    EXPECT_EQ(m.Transpose().Get(0, 3), 5.0);
    // A rotation has determinant 1, so only the scales count: 2 · 3 · 4 = 24.
    EXPECT_NEAR(DezAMatrix(DezVector4(), DezVector4(33, 12, 80), DezVector4(2, 3, 4)).Determinant(), 24,
                1e-12);
}

TEST(AMatrix, DecomposeAndRecomposeTRS)
{
    std::mt19937 rng(3);
    // Angles within ±80 stay clear of the ±90 degree Y rotation where Euler angles become
    // ambiguous, so GetR must return the very triple that went in. Positive scales of at least 0.2
    // keep each row usable and the matrix right-handed, so GetS can return the drawn scale as
    // well.
    std::uniform_real_distribution<double> ang(-80, 80), sc(0.2, 3), tr(-50, 50);
    for (int n = 0; n < 100; ++n)
    {
        // The order in which constructor arguments call rng is unspecified, so compilers may
        // assign the draws to different components. The checks hold for whatever values result.
        const DezVector4 t(tr(rng), tr(rng), tr(rng)), r(ang(rng), ang(rng), ang(rng)),
            s(sc(rng), sc(rng), sc(rng));
        DezAMatrix m;
        m.SetTRS(t, r, s);
        EXPECT_EQ(m.Compare(DezAMatrix(t, r, s), 1e-12), 0);
        ExpectVecNear(m.GetT(), t);
        ExpectVecNear(m.GetR(), r);
        ExpectVecNear(m.GetS(), s);
        EXPECT_TRUE(m.IsRightHand());
        // The quaternion forms agree with the Euler ones.
        DezAMatrix q(t, m.GetQ(), s);
        EXPECT_EQ(q.Compare(m, 1e-9), 0);
        EXPECT_NEAR(m.GetQ().Length(), 1.0, 1e-12);
        // Recomposition replaces one part and keeps the others.
        DezAMatrix u(m);
        // Each setter starts from a fresh copy of m, so rounding from one recomposition does not
        // leak into the next check.
        u.SetT(DezVector4(1, 2, 3));
        EXPECT_EQ(u.Compare(DezAMatrix(DezVector4(1, 2, 3), r, s), 1e-9), 0);
        u = m;
        u.SetS(DezVector4(1, 1, 1));
        EXPECT_EQ(u.Compare(DezAMatrix(t, r, DezVector4(1, 1, 1)), 1e-9), 0);
        u = m;
        u.SetR(DezVector4(0, 0, 0));
        EXPECT_EQ(u.Compare(DezAMatrix(t, DezVector4(), s), 1e-9), 0);
        u = m;
        u.SetQ(DezQuaternion());
        EXPECT_EQ(u.Compare(DezAMatrix(t, DezVector4(), s), 1e-9), 0);
    }
}

TEST(AMatrix, EulerXYZRotatesAboutXFirst)
{
    // Euler XYZ rotates about X, then Y, then Z (fixed axes).
    const DezAMatrix m = Rotation(10, 20, 30);
    // The rightmost factor acts first, so the X rotation stands last in the product.
    const DezAMatrix seq = Rotation(0, 0, 30) * Rotation(0, 20, 0) * Rotation(10, 0, 0);
    EXPECT_EQ(m.Compare(seq, 1e-15), 0);
    // Right-handed: 90 degrees about X takes Y to Z.
    ExpectVecNear(Rotation(90, 0, 0).MultT(DezVector4(0, 1, 0)), DezVector4(0, 0, 1), 1e-15);
    ExpectVecNear(Rotation(0, 90, 0).MultT(DezVector4(0, 0, 1)), DezVector4(1, 0, 0), 1e-15);
}

TEST(AMatrix, GimbalLockAndMirroring)
{
    const DezAMatrix g = Rotation(0, 90, 0);
    const DezVector4 r = g.GetROnly();
    // With Y at 90 degrees, X and Z turn about the same line, so only their combination can be
    // recovered; z is fixed at exactly 0.
    EXPECT_EQ(r[2], 0.0);
    EXPECT_NEAR(r[1], 90, 1e-9);
    EXPECT_EQ(Rotation(r[0], r[1], r[2]).Compare(g, 1e-12), 0);
    // The X/Z rotation of a locked matrix goes to x alone.
    const DezAMatrix g2 = Rotation(30, 90, 10);
    // Rotation(30, 90, 10) is the same matrix as Rotation(20, 90, 0), since X and Z oppose each
    // other here: 30 - 10 = 20. The test therefore compares rebuilt matrices, not the original
    // angles.
    const DezVector4 r2 = g2.GetROnly();
    EXPECT_EQ(r2[2], 0.0);
    EXPECT_EQ(Rotation(r2[0], r2[1], r2[2]).Compare(g2, 1e-12), 0);

    DezAMatrix mirror(DezVector4(1, 2, 3), DezVector4(10, 20, 30), DezVector4(-1, 1, 1));
    EXPECT_FALSE(mirror.IsRightHand());
    // The matrix cannot tell which axis was mirrored, so the negative sign is put on all three
    // scales. GetR makes up the difference with a half turn, and the rebuilt matrix still equals
    // the original.
    ExpectVecNear(mirror.GetS(), DezVector4(-1, -1, -1), 1e-12);
    DezAMatrix rebuilt;
    rebuilt.SetTRS(mirror.GetT(), mirror.GetR(), mirror.GetS());
    EXPECT_EQ(rebuilt.Compare(mirror, 1e-12), 0);
    DezAMatrix moved(mirror);
    moved.SetT(DezVector4(4, 5, 6));
    EXPECT_FALSE(moved.IsRightHand());
    EXPECT_EQ(moved.GetT().Compare(DezVector4(4, 5, 6), 1e-12), 0);
    // SetTOnly leaves the other rows alone, which makes it the reference for SetT: recomposing a
    // mirrored matrix must change nothing but the translation.
    mirror.SetTOnly(DezVector4(4, 5, 6));
    EXPECT_EQ(moved.Compare(mirror, 1e-12), 0);
}

TEST(AMatrix, ZeroScaleKeepsRotationFinite)
{
    // A zero scale leaves no rotation to recover from that row; the result stays
    // finite instead of turning the recomposed matrix into NaN.
    DezAMatrix m(DezVector4(1, 2, 3), DezVector4(10, 20, 30), DezVector4(0, 1, 1));
    const DezVector4 r = m.GetR();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(r[i]));
    // SetT goes through the recovered rotation and scale, so a NaN from the zero row would spread
    // into the entries checked below.
    m.SetT(DezVector4(7, 8, 9));
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(m.Get(i, c)));
    EXPECT_EQ(m.GetT().Compare(DezVector4(7, 8, 9), 0), 0);

    // SetTQS builds its matrix directly, so a zero scale keeps the other rows' rotation.
    const DezQuaternion q(DezVector4(0.48, 0.6, 0.64), 70);
    DezAMatrix a, b;
    a.SetTQS(DezVector4(1, 2, 3), q, DezVector4(0, 2, 3));
    b.SetQOnly(q);
    // The scale multiplies the rows of a rotation already in place, so it acts on a point before
    // the rotation does. Calling it before SetQOnly would let the rotation overwrite it.
    b.MultSM(DezVector4(0, 2, 3));
    b.SetTOnly(DezVector4(1, 2, 3));
    EXPECT_EQ(a.Compare(b, 1e-15), 0);
    EXPECT_EQ(a.Compare(DezAMatrix(DezVector4(1, 2, 3), q, DezVector4(0, 2, 3)), 1e-15), 0);
}

TEST(AMatrix, InverseThresholdAndTranslation)
{
    DezAMatrix tiny;
    tiny.mData[0][0] = 1e-17;
    tiny.SetTOnly(DezVector4(1, 2, 3));
    // A determinant of 1e-17 counts as singular, and the inverse is then the plain identity with
    // the translation dropped too. At 1e-15, below, a true inverse is computed.
    EXPECT_TRUE(tiny.Inverse().IsIdentity(0));

    DezAMatrix small;
    small.mData[0][0] = 1e-15;
    small.SetTOnly(DezVector4(1, 2, 3));
    const DezAMatrix inv = small.Inverse();
    EXPECT_NEAR(inv.Get(0, 0), 1e15, 1);
    EXPECT_TRUE((small * inv).IsIdentity(1e-9));
    EXPECT_TRUE((inv * small).IsIdentity(1e-9));

    // The negative Z scale makes the determinant 2 · 0.5 · -3 = -3, so mirrored matrices are
    // covered as well.
    const DezAMatrix m(DezVector4(4, -5, 6), DezVector4(33, -12, 80), DezVector4(2, 0.5, -3));
    EXPECT_TRUE((m * m.Inverse()).IsIdentity(1e-12));
    EXPECT_TRUE((m.Inverse() * m).IsIdentity(1e-12));
    const DezVector4 p(1, 2, 3);
    ExpectVecNear(m.Inverse().MultT(m.MultT(p)), p, 1e-12);
}

TEST(AMatrix, CompareAndQuaternionBlocks)
{
    DezAMatrix a, b;
    b.mData[1][0] = -0.0;
    // A zero tolerance tells -0.0 from 0.0, whereas operator== has a small tolerance that accepts
    // it but rejects 2e-6.
    EXPECT_NE(a.Compare(b, 0), 0);
    EXPECT_TRUE(a == b);
    b.mData[1][0] = 2e-6;
    EXPECT_TRUE(a != b);

    DezAMatrix z;
    // A zero quaternion has no direction to normalize and gives the identity block.
    z.SetQOnly(DezQuaternion(0, 0, 0, 0));
    EXPECT_TRUE(z.IsIdentity(0));
    DezAMatrix q2, q1;
    // Length does not matter: (0, 0, 2, 0) gives the same half turn about Z as (0, 0, 1, 0).
    q2.SetQOnly(DezQuaternion(0, 0, 2, 0));
    q1.SetQOnly(DezQuaternion(0, 0, 1, 0));
    EXPECT_EQ(q2.Compare(q1, 1e-15), 0);
    EXPECT_EQ(q1.Compare(Rotation(0, 0, 180), 1e-15), 0);

    // Every branch of the quaternion read-back: positive trace and each largest diagonal.
    for (const DezVector4& r : {DezVector4(10, 20, 30), DezVector4(180, 0, 0), DezVector4(0, 180, 0),
                                DezVector4(0, 0, 180), DezVector4(170, 10, -5), DezVector4(-20, 175, 5)})
    {
        const DezAMatrix m = Rotation(r[0], r[1], r[2]);
        DezAMatrix back;
        // Matrices are compared because q and -q describe the same rotation, so comparing
        // quaternion components could fail on a correct result.
        back.SetQOnly(m.GetUnnormalizedQ());
        EXPECT_EQ(back.Compare(m, 1e-12), 0) << r[0] << " " << r[1] << " " << r[2];
    }
}

TEST(AMatrix, SlerpAndMultHelpers)
{
    const DezAMatrix a(DezVector4(1, 2, 3), DezVector4(0, 0, 0), DezVector4(1, 1, 1));
    const DezAMatrix b(DezVector4(9, 9, 9), DezVector4(0, 0, 90), DezVector4(2, 2, 2));
    // Only rotation is interpolated: the translations and the scale of 2 are dropped, leaving half
    // of 90 degrees.
    const DezAMatrix s = a.Slerp(b, 0.5);
    EXPECT_EQ(s.GetT().Compare(DezVector4(), 0), 0);
    EXPECT_EQ(s.Compare(Rotation(0, 0, 45), 1e-12), 0);

    const DezAMatrix m = Rotation(0, 0, 30);
    ExpectVecNear(m.MultR(DezVector4(0, 0, 15)), DezVector4(0, 0, 45));
    const DezAMatrix sc(DezVector4(), DezVector4(), DezVector4(2, 3, 4));
    ExpectVecNear(sc.MultS(DezVector4(2, 2, 2)), DezVector4(4, 6, 8));
    const DezQuaternion mq = m.MultQ(DezQuaternion(DezVector4(0, 0, 1), 15));
    DezAMatrix back;
    back.SetQOnly(mq);
    EXPECT_EQ(back.Compare(Rotation(0, 0, 45), 1e-12), 0);

    DezAMatrix r;
    r.SetTOnly(DezVector4(1, 2, 3));
    // Only the rotation block is multiplied. The point (1, 0, 0) turns to (0, 1, 0) and then moves
    // by (1, 2, 3) to (1, 3, 3).
    r.MultRM(DezVector4(0, 0, 90));
    EXPECT_EQ(r.GetT().Compare(DezVector4(1, 2, 3), 0), 0);
    ExpectVecNear(r.MultT(DezVector4(1, 0, 0)), DezVector4(1, 3, 3), 1e-12);

    DezAMatrix rows;
    rows.SetRow(2, DezVector4(1, 2, 3, 4));
    EXPECT_EQ(rows.GetRow(2)[3], 4.0);
    EXPECT_EQ(rows.GetColumn(3)[2], 4.0);
    const double* raw = rows;
    // Storage is row by row, so row 2, column 3 is at 2 · 4 + 3 = 11.
    EXPECT_EQ(raw[11], 4.0);
}

TEST(AMatrix, ZeroRotationBlockIsBitExact)
{
    // The zero-angle block equals the general formula's, signed zeros included.
    DezAMatrix fast;
    fast.SetROnly(DezVector4(0, 0, 0));
    DezAMatrix tiny;
    tiny.SetROnly(DezVector4(0, 0, 1e-300)); // general path, numerically the same block
    EXPECT_EQ(fast.Compare(tiny, 1e-15), 0);
    // Entry (0, 2) is -sin(y), which is -0.0 for a zero angle. The sign bit is read directly
    // because == treats both zeros as equal.
    EXPECT_TRUE(std::signbit(fast.Get(0, 2)));
    EXPECT_FALSE(std::signbit(fast.Get(1, 0)));
    DezAMatrix neg;
    neg.SetROnly(DezVector4(-0.0, 0, 0)); // not +0: takes the general formula
    EXPECT_EQ(neg.Compare(fast, 1e-15), 0);
}
