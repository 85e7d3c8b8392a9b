/*
 * Checks the small vector and matrix types that hold doubles, mainly which components each
 * operation touches. Plain arithmetic on a four-component vector uses all four, while lengths,
 * products, normalizing and comparison work on x, y and z and ignore w. The tests also pin down
 * edge cases where a small change would go unnoticed: zero vectors, signed zeros, NaN and
 * infinity.
 */
#include "diviva/math/dezmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace diviva;

static_assert(std::is_trivially_copyable_v<DezVector4> && std::is_trivially_destructible_v<DezVector4>);
static_assert(std::is_trivially_copyable_v<DezVector2> && std::is_trivially_copyable_v<DezDouble4x4>);
// No padding or extra members are allowed, so a vector can be read as a plain array of doubles.
static_assert(sizeof(DezVector4) == 4 * sizeof(double) && sizeof(DezVector2) == 2 * sizeof(double));

TEST(Vector, TemplatesDefaultToZeroAndIndex)
{
    DezDouble3 d3;
    EXPECT_EQ(d3, DezDouble3(0, 0, 0));
    DezDouble4x4 m;
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(m[r], DezDouble4(0, 0, 0, 0));
    d3[size_t(2)] = 5;
    EXPECT_EQ(d3[2], 5.0);
    EXPECT_NE(d3, DezDouble3(0, 0, 0));
    EXPECT_EQ(DezZeroVector4.Compare(DezVector4(0, 0, 0, 0), 0), 0);
    EXPECT_EQ(DezZeroVector4[3], 0.0);
}

TEST(Vector, TripleBecomesPointWithUnitW)
{
    DezVector4 a(DezDouble3(1, 2, 3));
    EXPECT_EQ(a[3], 1.0);
    DezVector4 b(9, 9, 9, 9);
    // Assigning a triple also resets w, so the old 9 becomes 1.
    b = DezDouble3(1, 2, 3);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[2], 3.0);
    EXPECT_EQ(b[3], 1.0);
    const double raw[4] = {4, 5, 6, 7};
    DezVector4 c(raw);
    EXPECT_EQ(c[3], 7.0);
    const double* p = c;
    EXPECT_EQ(p[1], 5.0);
}

TEST(Vector, ArithmeticUsesAllFourComponents)
{
    DezVector4 v(1, 2, 3, 4);
    DezVector4 s = v * 2.0 + 1.0;
    // The added scalar reaches w as well: 4 · 2 + 1 = 9.
    EXPECT_EQ(s[3], 9.0);
    DezVector4 q = DezVector4(1, 1, 1, 1) / DezVector4(2, 4, 8, 16);
    EXPECT_EQ(q[3], 1.0 / 16);
    DezVector4 n = -v;
    EXPECT_EQ(n[3], -4.0);
    v /= 3.0;
    EXPECT_EQ(v[0], 1.0 / 3.0); // a true division, not a reciprocal product
    DezVector2 w(1, 2);
    w *= DezVector2(3, 4);
    EXPECT_EQ(w, DezVector2(3, 8));
}

TEST(Vector, GeometryIgnoresW)
{
    DezVector4 a(1, 2, 3, 7);
    DezVector4 c = a.CrossProduct(DezVector4(4, 5, 6, 100));
    // By components this is 2·6 - 3·5 = -3, 3·4 - 1·6 = 6 and 1·5 - 2·4 = -3. The result's w is 1
    // whatever the operands hold.
    EXPECT_EQ(c.Compare(DezVector4(-3, 6, -3), 0), 0);
    EXPECT_EQ(c[3], 1.0);
    EXPECT_EQ(a.DotProduct(DezVector4(1, 1, 1, 1000)), 6.0);
    EXPECT_DOUBLE_EQ(DezVector4(3, 0, 4, 9).Length(), 5.0);
    EXPECT_EQ(DezVector4(3, 0, 4, 9).SquareLength(), 25.0);
    EXPECT_DOUBLE_EQ(DezVector4(1, 1, 1, 5).Distance(DezVector4(4, 5, 1, -5)), 5.0);
    EXPECT_DOUBLE_EQ(DezVector2(3, 4).Length(), 5.0);
}

TEST(Vector, NormalizeKeepsWAndZeroVectors)
{
    DezVector4 z(0, 0, 0, 5);
    // Normalize returns the length from before the call, so 0 tells the caller that the vector had
    // no direction and was left alone.
    EXPECT_EQ(z.Normalize(), 0.0);
    EXPECT_EQ(z[3], 5.0);
    EXPECT_TRUE(z.IsZero(3));
    DezVector4 v(3, 0, 4, 9);
    EXPECT_EQ(v.Normalize(), 5.0);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    EXPECT_EQ(v[3], 9.0);

    // A zero 2D vector stays (0, 0) instead of becoming NaN.
    DezVector2 z2(0, 0);
    EXPECT_EQ(z2.Normalize(), 0.0);
    EXPECT_EQ(z2, DezVector2(0, 0));
    DezVector2 v2(0, -2);
    EXPECT_EQ(v2.Normalize(), 2.0);
    EXPECT_EQ(v2, DezVector2(0, -1));
}

TEST(Vector, ComparisonTolerances)
{
    // The tolerance lets a difference of 5e-7 through but not 1e-5, and w (0 against 99) is not
    // compared.
    EXPECT_TRUE(DezVector4(1, 2, 3, 0) == DezVector4(1, 2, 3.0000005, 99));
    EXPECT_FALSE(DezVector4(1, 2, 3, 0) == DezVector4(1, 2, 3.00001, 0));
    EXPECT_TRUE(DezVector4(1, 2, 3, 0) != DezVector4(1, 2, 3.00001, 0));
    // With a tolerance of 0 even the sign of a zero counts as a difference.
    EXPECT_NE(DezVector4(0, 0, 0, 0).Compare(DezVector4(-0.0, 0, 0, 0), 0), 0);
    EXPECT_EQ(DezVector4(0, 0, 0, 1).Compare(DezVector4(0, 0, 0, 2), 0), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(DezVector4(nan, 0, 0).Compare(DezVector4(1, 0, 0), 1e-6), 0); // NaN difference is not "greater"
    EXPECT_FALSE(DezVector2(nan, 0) == DezVector2(nan, 0));
    // The two-component type compares exactly, without the tolerance of DezVector4, so NaN never
    // equals itself.
    EXPECT_FALSE(DezVector2(1, 0) == DezVector2(1 + 1e-12, 0));
}

TEST(Vector, IsZeroIsBitwise)
{
    // -0.0 equals 0 numerically but has its sign bit set, so it does not count as zero here.
    EXPECT_FALSE(DezVector4(-0.0, 0, 0, 0).IsZero(4));
    EXPECT_TRUE(DezVector4(0, 0, 0, 1).IsZero(3));
    EXPECT_FALSE(DezVector4(0, 0, 0, 1).IsZero(4));
    EXPECT_FALSE(DezVector4(0, 0, 0, 1).IsZero(99)); // clamped to the four components
    EXPECT_TRUE(DezVector2(0, 1).IsZero(1));
    EXPECT_FALSE(DezVector2(0, 1).IsZero(2));
}

TEST(Vector, FixIncorrectValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DezVector4 v(nan, inf, -inf, nan);
    v.FixIncorrectValue();
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 0.0);
    // Only x, y and z are repaired; a NaN in w stays for the caller to handle.
    EXPECT_TRUE(std::isnan(v[3]));
    DezVector2 w(inf, 3);
    w.FixIncorrectValue();
    EXPECT_EQ(w, DezVector2(0, 3));
}
