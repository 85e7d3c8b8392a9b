// The decompositions and the inverse work on local blocks for speed; these tests hold
// them to the straightforward forms they replaced, bit for bit, on random matrices and
// on the awkward ones (zero, negative and mixed scales, gimbal lock, NaN, infinity,
// signed zeros, denormals).
#include "diviva/math/dezaffinematrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace diviva;

namespace
{
constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// ---- The plain forms: whole-matrix copies, vector helpers and loops.

void PlainSetROnly(DezAMatrix& a, const DezVector4& r)
{
    auto& m = a.mData;
    // The constants are what the formulas below give for angles of +0.0. Element [0][2] is -0.0
    // because it is -sin(y), and SameBits tells that apart from 0.0.
    if (r.IsZero(3))
    {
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
    const double cx = std::cos(x), sx = std::sin(x);
    const double cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    // Each row holds the image of one axis, with X applied first, then Y, then Z. For z = 90 row 0
    // is about (0, 1, 0), so X turns into Y. Only the 3x3 block is written; the translation and
    // column 3 stay as they were.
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

bool PlainIsRightHand(const DezAMatrix& a)
{
    const auto& m = a.mData;
    const DezVector4 r0(m[0][0], m[0][1], m[0][2]);
    const DezVector4 r1(m[1][0], m[1][1], m[1][2]);
    const DezVector4 r2(m[2][0], m[2][1], m[2][2]);
    // The sign of the triple product decides. A flat block with product 0 counts as right-handed,
    // while a NaN product fails the comparison and counts as left-handed.
    return r0.CrossProduct(r1).DotProduct(r2) >= 0.0;
}

DezVector4 PlainGetS(const DezAMatrix& a)
{
    const auto& m = a.mData;
    DezVector4 s;
    for (int i = 0; i < 3; ++i)
        s[i] = std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
    // The block does not tell which axis was mirrored, so all three signs flip. A scaling of (-1,
    // 1, 1) comes back as (-1, -1, -1), and the rotation read afterwards takes up the difference.
    if (!PlainIsRightHand(a))
        s = DezVector4(-s[0], -s[1], -s[2], 0.0);
    return s;
}

DezVector4 PlainGetROnly(const DezAMatrix& a)
{
    const auto& m = a.mData;
    const double cy = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
    double x, y, z;
    if (cy > DezEuler::mDegenerateThreshold)
    {
        x = std::atan2(m[1][2], m[2][2]);
        y = std::atan2(-m[0][2], cy);
        z = std::atan2(m[0][1], m[0][0]);
    }
    else
    {
        // With y at 90 or -90 degrees X and Z turn about the same line, so only their combination
        // can be recovered. Z is set to 0 and X takes it all: (30, 90, 10) comes back as about
        // (20, 90, 0), the same rotation. A NaN cy also ends up here.
        x = std::atan2(-m[2][1], m[1][1]);
        y = std::atan2(-m[0][2], cy);
        z = 0.0;
    }
    return {x * kRadToDeg, y * kRadToDeg, z * kRadToDeg, 0.0};
}

DezVector4 PlainGetR(const DezAMatrix& a)
{
    const DezVector4 s = PlainGetS(a);
    DezAMatrix m(a);
    for (int i = 0; i < 3; ++i)
    {
        // A zero scale leaves its row undivided, since 0 / 0 would put NaN into the angles. The
        // other rows are divided by the signed scale, which also turns a mirrored block into a
        // right-handed one.
        if (s[i] == 0.0)
            continue;
        for (int c = 0; c < 4; ++c)
            m.mData[i][c] /= s[i];
    }
    return PlainGetROnly(m);
}

DezQuaternion PlainGetUnnormalizedQ(const DezAMatrix& a)
{
    const auto& m = a.mData;
    const double T = m[0][0] + m[1][1] + m[2][2];
    DezQuaternion q;
    // With a positive trace r is above 1, so the division that follows is well conditioned. A NaN
    // trace fails the test and goes on to the diagonal search.
    if (T > 0.0)
    {
        const double r = std::sqrt(T + 1.0);
        const double f = 0.5 / r;
        q.Set((m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, r * 0.5);
        return q;
    }
    // Starts from the largest diagonal element so that the root is not taken of a value near 0 for
    // a rotation. Half a turn about X has the diagonal (1, -1, -1): the trace is -1, i is 0, r is
    // 2 and q[0] becomes 1.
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

DezQuaternion PlainGetQ(const DezAMatrix& a)
{
    DezAMatrix m;
    // Going through the angles rebuilds a pure rotation, so scale and shear in a do not reach the
    // trace formula directly as they do in PlainGetUnnormalizedQ.
    PlainSetROnly(m, PlainGetR(a));
    return PlainGetUnnormalizedQ(m);
}

DezAMatrix PlainInverse(const DezAMatrix& a)
{
    DezAMatrix r;
    const double d = a.Determinant();
    // Written as a negation so that a NaN determinant also returns the identity. The limit is
    // absolute: a uniform scale of 1e-6 has determinant 1e-18 and counts as singular, and its
    // translation is dropped as well.
    if (!(d > 2.220446049250313e-16 || d < -2.220446049250313e-16))
        return r;
    const double inv = 1.0 / d;
    const auto& m = a.mData;
    double b[3][3];
    b[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    b[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    b[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    b[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    b[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    b[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    b[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    b[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    b[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            r.mData[i][c] = b[i][c];
    // Needs the inverted block already in r: the inverse translation is the old one taken through
    // that block and negated.
    const DezVector4 t = r.MultT(DezVector4(m[3][0], m[3][1], m[3][2], 0.0));
    r.SetTOnly(-t);
    return r;
}

// ---- Inputs.

// The same bits in every double of a and b, but any NaN matches any NaN: the sign a NaN
// comes out with is the compiler's choice (it may turn -(a * b) into (-a) * b), and it
// differs between optimised and unoptimised builds of the same routine.
template <class T> bool SameBits(const T& a, const T& b)
{
    // T must consist of doubles only, because its bytes are compared as such; the size check alone
    // cannot rule out other members or padding.
    static_assert(sizeof(T) % sizeof(double) == 0);
    constexpr size_t n = sizeof(T) / sizeof(double);
    double x[n];
    double y[n];
    // Comparing bytes instead of values makes 0.0 and -0.0 differ, which == would not.
    std::memcpy(x, &a, sizeof(T));
    std::memcpy(y, &b, sizeof(T));
    for (size_t i = 0; i < n; ++i)
        if (!(std::isnan(x[i]) && std::isnan(y[i])) && std::memcmp(&x[i], &y[i], sizeof(double)) != 0)
            return false;
    return true;
}

std::string Describe(const DezAMatrix& m)
{
    std::string s;
    // std::to_string prints six decimals, so a failure in the last bits or a denormal element does
    // not show in this text.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            s += std::to_string(m.mData[i][c]) + (c == 3 ? "\n" : " ");
    return s;
}

std::vector<DezAMatrix> Matrices()
{
    std::vector<DezAMatrix> out;
    // The fixed seed repeats the same sequence on each run, so a failing matrix can be reproduced.
    std::mt19937_64 rng(83);
    std::uniform_real_distribution<double> angle(-400.0, 400.0);
    std::uniform_real_distribution<double> scale(-3.0, 3.0);
    std::uniform_real_distribution<double> any(-10.0, 10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 90.0, -90.0, 270.0, 180.0, 1e-300, 4.9e-324, 1e300, nan, inf};

    // TRS matrices: random, then with special angles and scales mixed in.
    for (int n = 0; n < 20000; ++n)
    {
        DezVector4 r(angle(rng), angle(rng), angle(rng));
        DezVector4 s(scale(rng), scale(rng), scale(rng));
        // The moduli 3, 5, 7, 11 and 13 share no factor and their product 15015 is below 20000, so
        // the special cases also meet in every combination. For n = 7 the Y angle is 90 and the Y
        // scale is 0.0. A later step may overwrite what an earlier one set.
        if (n % 3 == 1)
            r[1] = n % 2 ? 90.0 : -90.0; // gimbal lock
        if (n % 5 == 2)
            s[n % 3] = n % 2 ? 0.0 : -0.0;
        if (n % 7 == 3)
            r[n % 3] = specials[static_cast<size_t>(n) % std::size(specials)];
        if (n % 11 == 4)
            s[(n + 1) % 3] = specials[static_cast<size_t>(n / 11) % std::size(specials)];
        if (n % 13 == 5)
            r = DezVector4(0.0, 0.0, 0.0);
        out.emplace_back(DezVector4(any(rng), any(rng), any(rng)), r, s);
    }
    // Arbitrary blocks (shear, mirrors), some elements special.
    for (int n = 0; n < 20000; ++n)
    {
        DezAMatrix m;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                m.mData[i][c] = any(rng);
        if (n % 3 == 0)
            m.mData[n % 3][(n / 3) % 3] = specials[static_cast<size_t>(n / 3) % std::size(specials)];
        // Without a special value in the block this gives a zero determinant and one zero scale,
        // the cases where PlainInverse returns the identity and PlainGetR skips a row.
        if (n % 17 == 1)
            for (int c = 0; c < 3; ++c)
                m.mData[(n / 17) % 3][c] = 0.0; // a zero row
        out.push_back(m);
    }
    // Whole blocks of one special value.
    for (double v : specials)
    {
        DezAMatrix m;
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c)
                m.mData[i][c] = v;
        out.push_back(m);
        out.push_back(DezAMatrix());
        out.back().MultSM(DezVector4(v, 1.0, -v));
    }
    return out;
}
} // namespace

TEST(AMatrixBits, DecompositionsMatchThePlainForms)
{
    for (const DezAMatrix& m : Matrices())
    {
        ASSERT_EQ(m.IsRightHand(), PlainIsRightHand(m)) << Describe(m);
        ASSERT_TRUE(SameBits(m.GetS(), PlainGetS(m))) << Describe(m);
        ASSERT_TRUE(SameBits(m.GetROnly(), PlainGetROnly(m))) << Describe(m);
        ASSERT_TRUE(SameBits(m.GetR(), PlainGetR(m))) << Describe(m);
        DezVector4 r;
        DezVector4 s;
        // The combined call has to give the same bits as the two separate decompositions, not
        // merely an equivalent pair.
        m.GetRS(r, s);
        ASSERT_TRUE(SameBits(r, PlainGetR(m)) && SameBits(s, PlainGetS(m))) << Describe(m);
        ASSERT_TRUE(SameBits(m.GetUnnormalizedQ(), PlainGetUnnormalizedQ(m))) << Describe(m);
        ASSERT_TRUE(SameBits(m.GetQ(), PlainGetQ(m))) << Describe(m);
        ASSERT_TRUE(SameBits(m.Inverse(), PlainInverse(m))) << Describe(m);
    }
}

TEST(AMatrixBits, BlockInverseInPlaceMatchesTheInverse)
{
    for (const DezAMatrix& m : Matrices())
    {
        // Where the affine inverse is not the identity, its block, whether written into
        // another matrix or into m itself.
        if (!(std::fabs(m.Determinant()) > 2.220446049250313e-16))
            continue;
        const DezAMatrix expected = PlainInverse(m);
        // The target starts with a rotation and a translation of its own, so a write outside the
        // block, or an element left unwritten inside it, shows up against the copy in before.
        DezAMatrix other(DezVector4(4.0, 5.0, 6.0), DezVector4(1.0, 2.0, 3.0), DezVector4(1.0, 1.0, 1.0));
        const DezAMatrix before(other);
        DezG332G33Inv(other, m);
        DezAMatrix self(m);
        // Source and destination are the same object here, so an element overwritten before its
        // last use would spoil the later ones.
        DezG332G33Inv(self, self);
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c)
            {
                // Only the upper 3x3 block may change. The translation row and column 3 must keep
                // what the destination held, which for self is m's own values.
                const bool block = i < 3 && c < 3;
                ASSERT_TRUE(SameBits(other.mData[i][c], block ? expected.mData[i][c] : before.mData[i][c]))
                    << Describe(m);
                ASSERT_TRUE(SameBits(self.mData[i][c], block ? expected.mData[i][c] : m.mData[i][c])) << Describe(m);
            }
    }
}

TEST(AMatrixBits, SetROnlyMatchesThePlainForm)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> angle(-720.0, 720.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Mixes signed zeros, single-axis turns, gimbal lock, a NaN and a denormal, since the sign of
    // a zero element depends on the signs of the zero angles. The triple with 5.0 is zero except
    // in w, which is not an angle.
    std::vector<DezVector4> angles = {DezVector4(0.0, 0.0, 0.0),   DezVector4(-0.0, 0.0, -0.0),
                                      DezVector4(0.0, 90.0, 0.0),  DezVector4(30.0, -90.0, 45.0),
                                      DezVector4(nan, 0.0, 0.0),   DezVector4(1e-320, 0.0, 0.0),
                                      DezVector4(0.0, 0.0, 0.0, 5.0),  DezVector4(0.0, 0.0, 30.0),
                                      DezVector4(-0.0, 0.0, -45.0),    DezVector4(0.0, -0.0, 120.0),
                                      DezVector4(15.0, -0.0, -0.0),    DezVector4(-0.0, 200.0, 0.0)};
    for (int n = 0; n < 20000; ++n)
        angles.emplace_back(angle(rng), angle(rng), angle(rng));
    for (const DezVector4& r : angles)
    {
        // Start from a matrix with a translation and column 3 of its own: both are kept.
        DezAMatrix a(DezVector4(1.0, 2.0, 3.0), DezVector4(10.0, 20.0, 30.0), DezVector4(2.0, 3.0, 4.0));
        a.mData[0][3] = 0.5;
        // Copied before either call, so the comparison of whole matrices also catches a change to
        // the translation or column 3.
        DezAMatrix b(a);
        a.SetROnly(r);
        PlainSetROnly(b, r);
        ASSERT_TRUE(SameBits(a, b)) << r[0] << " " << r[1] << " " << r[2];
    }
}
