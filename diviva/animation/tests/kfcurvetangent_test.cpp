/*
 * Checks how a curve turns key flags and stored data into the slopes, weights and Bezier control
 * values on both sides of a key. The tests build keys with AppendRaw, which writes the storage
 * directly, then edit attribute fields or call setters and read the getters back. Data for a
 * segment sits in the attribute of the key that starts it, so the left side of key 1 is stored
 * with key 0. The shape tests compare slope snapshots taken before and after a mode change. The
 * free conversion functions are checked as forward and inverse pairs.
 */
#include "diviva/animation/kfcurve.h"

#include <gtest/gtest.h>

#include <vector>

#include "diviva/animation/kfcurveglobal.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"

using namespace diviva;
using namespace diviva::kftest;

namespace
{

// Bits 0x0e select the interpolation and 0x0f00 the tangent mode, in which 0x800 is the break;
// 0x1000 adds clamping and 0x2000 time independence. So 0x2108 is 0x2000 + 0x100 + 0x8.
constexpr int kAutoTI = 0x2108;      // cubic, auto, time independent
constexpr int kAutoPlain = 0x0108;   // cubic, auto
constexpr int kUser = 0x0408;        // cubic, user
constexpr int kUserBroken = 0x0c08;  // cubic, user, broken
constexpr int kTCB = 0x0208;         // cubic, TCB
constexpr int kLinearUser = 0x0404;  // linear, user tangent bits kept
constexpr int kClampTI = 0x3108;     // cubic, auto, clamp, time independent
constexpr int kClampBroken = 0x3908; // the same with a break

// Keys (0 s, 0), (1 s, 2), (3 s, 10) with the given flags for each key.
void ThreeKeys(KFCurve& c, int f0, int f1, int f2)
{
    // The unequal intervals give chord slopes of 2 / 1 s = 2 and 8 / 2 s = 4. Their average, 3,
    // differs from the overall chord, 10 / 3 s = 3.33; with equal intervals the two auto kinds
    // would give the same slope. Keys are appended, so the curve has to be empty for the indices 0
    // to 2 to hold.
    AppendRaw(c, Seconds(0), 0.0f, f0);
    AppendRaw(c, Seconds(1), 2.0f, f1);
    AppendRaw(c, Seconds(3), 10.0f, f2);
}

// Slopes copied out by key index, so a snapshot stays valid after the curve is changed.
struct Derivatives
{
    std::vector<float> left, right;
};

Derivatives Read(KFCurve& c)
{
    Derivatives d;
    for (int i = 0; i < c.KeyGetCount(); ++i)
    {
        d.left.push_back(c.KeyGetLeftDerivative(i));
        d.right.push_back(c.KeyGetRightDerivative(i));
    }
    return d;
}

void ExpectSameShape(const Derivatives& a, const Derivatives& b)
{
    // A size mismatch leaves this function at once, which keeps the loop from reading past the end
    // of b.
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        EXPECT_NEAR(a.left[i], b.left[i], 1e-3) << "left of key " << i;
        EXPECT_NEAR(a.right[i], b.right[i], 1e-3) << "right of key " << i;
    }
}

} // namespace

TEST_F(KFModelTest, AutoTangentsFollowTheChordOrTheAverageSlope)
{
    ThreeKeys(C(), kAutoTI, kAutoTI, kAutoTI);
    // Time independent auto uses the chord across both neighbours: (10 - 0) / 3 s.
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), 10.0f / 3.0f);
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 10.0f / 3.0f);
    // The ends: the first key's left side is its right side and vice versa.
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(0), C().KeyGetRightDerivative(0));
    // An end key has one neighbour, so its slope is the chord of the single segment it touches: 2
    // / 1 s for the first key and 8 / 2 s for the last.
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(0), 2.0f);
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(2), C().KeyGetLeftDerivative(2));
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(2), 4.0f);

    C().InternalPriKeyAttrGetPtr(1)->mFlags = kAutoPlain;
    // Without time independence the two chord slopes are averaged whatever their durations: (2 +
    // 4) / 2 = 3.
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), 3.0f);
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 3.0f);
    EXPECT_TRUE(C().IsKeyInterpolationPureCubicAuto(1));

    // An auto value of 100 gives the incoming slope on the left, the outgoing on the right.
    C().KeySetLeftAuto(1, 100.0f);
    C().KeySetRightAuto(1, 100.0f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), 2.0f);
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 4.0f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftAuto(1), 100.0f);
    EXPECT_FLOAT_EQ(C().KeyGetRightAuto(1), 100.0f);
    // The flags are the same as at the earlier check; the nonzero auto values alone end the pure
    // state.
    EXPECT_FALSE(C().IsKeyInterpolationPureCubicAuto(1));

    C().KeySetRightAuto(1, 50.0f);
    // The auto value blends linearly from the average towards the outgoing slope: 3 + 50 / 100 x
    // (4 - 3) = 3.5.
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 3.5f);
}

TEST_F(KFModelTest, ClampedAutoKeyIsFlatOnItsPlateauSide)
{
    AppendRaw(C(), Seconds(0), 1.0f, kAutoTI);
    AppendRaw(C(), Seconds(1), 1.0f, kClampTI);
    AppendRaw(C(), Seconds(2), 5.0f, kAutoTI);
    bool left, right;
    C().IsClamped(1, left, right);
    // Keys 0 and 1 share the value 1, so the left side is a plateau. An unbroken key has one slope
    // for both sides, so the right side is flattened too, although the curve rises to 5 there.
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), 0.0f);
    EXPECT_EQ(C().KeyGetRightDerivative(1), 0.0f);

    // The break lets the sides differ, so the clamp holds on the plateau side and the right side
    // goes back to the chord from 0 s to 2 s.
    C().InternalPriKeyAttrGetPtr(1)->mFlags = kClampBroken;
    C().IsClamped(1, left, right);
    EXPECT_TRUE(left);
    EXPECT_FALSE(right);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), 0.0f);
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 2.0f); // chord (5 - 1) / 2

    // Without the clamp bit nothing is clamped.
    C().InternalPriKeyAttrGetPtr(1)->mFlags = kAutoTI;
    C().IsClamped(1, left, right);
    EXPECT_FALSE(left || right);
}

TEST_F(KFModelTest, TCBTangents)
{
    ThreeKeys(C(), kAutoTI, kTCB, kAutoTI);
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 3.0f); // 0.5 x (2 + 4)
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), 3.0f);

    KPriFCurveKeyAttr* attr = C().InternalPriKeyAttrGetPtr(1);
    // The TCB slope carries a factor of (1 - tension), so tension 1 gives exactly zero on both
    // sides whatever the neighbours are.
    attr->mData[0] = 1.0f; // tension 1
    EXPECT_EQ(C().KeyGetRightDerivative(1), 0.0f);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), 0.0f);

    attr->mData[0] = 0.0f;
    attr->SetTCBBias(1.0f); // all incoming on the right side, all outgoing on the left
    // With bias 1 and continuity 0 the incoming chord has weight 1 and the outgoing one weight 0:
    // 1 x 2 + 0 x 4 = 2 on both sides.
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 2.0f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), 2.0f);

    // The switch makes the left side copy the right one; the last key still works.
    attr->SetTCBBias(0.0f);
    attr->mData[1] = 0.5f; // continuity
    // Nonzero continuity weights the two chords differently on each side and so splits the
    // tangent. Both values are read before the switch is turned on, because the later check needs
    // the right slope from the normal mode.
    const float left = C().KeyGetLeftDerivative(1);
    const float right = C().KeyGetRightDerivative(1);
    EXPECT_NE(left, right);
    KFCURVE_SetTCB4051EvalMode(true);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), right);
    C().InternalPriKeyAttrGetPtr(2)->mFlags = kTCB;
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(2), C().KeyGetLeftDerivative(2));
    // The switch takes no curve, so its state outlives this test and has to be reset for the tests
    // that follow. The checks above do not end the test when they fail, so this line is still
    // reached.
    KFCURVE_SetTCB4051EvalMode(false);
}

TEST_F(KFModelTest, LinearAndConstantSegmentsGiveTheirSlopes)
{
    ThreeKeys(C(), 0x4, 0x2, kAutoTI);
    // The flags of key 0 govern the segment up to key 1, so both its ends report the chord, 2. The
    // constant segment that starts at key 1 reports 0 at both ends.
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(0), 2.0f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), 2.0f);
    EXPECT_EQ(C().KeyGetRightDerivative(1), 0.0f);
    EXPECT_EQ(C().KeyGetLeftDerivative(2), 0.0f);
    // The left auto value follows the kind of the incoming segment: 100, the full incoming slope,
    // after a linear one and 0 after a constant one.
    EXPECT_EQ(C().KeyGetLeftAuto(1), 100.0f);
    EXPECT_EQ(C().KeyGetLeftAuto(2), 0.0f);
    // Control values of a constant segment sit on the key.
    EXPECT_FLOAT_EQ(C().KeyGetRightBezierTangeant(1), 2.0f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftBezierTangeant(2), 10.0f);
}

TEST_F(KFModelTest, UserSlopesAndBrokenTangents)
{
    ThreeKeys(C(), kUser, kUser, kUser);
    C().KeySetLeftDerivative(1, 5.0f);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), 5.0f);
    EXPECT_EQ(C().KeyGetRightDerivative(1), 5.0f); // unbroken: both sides follow

    C().InternalPriKeyAttrGetPtr(1)->mFlags = kUserBroken;
    // With the break bit set, a write to the left side leaves the right one at the 5 it received
    // while the key was unbroken.
    C().KeySetLeftDerivative(1, -1.0f);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), -1.0f);
    EXPECT_EQ(C().KeyGetRightDerivative(1), 5.0f);

    C().KeyIncRightDerivative(1, 1.0f);
    C().KeyIncLeftDerivative(1, 0.5f);
    // These sums and products are exact in float, so plain equality is enough: 5 + 1 = 6 and -1 +
    // 0.5 = -0.5, then both are doubled.
    EXPECT_EQ(C().KeyGetRightDerivative(1), 6.0f);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), -0.5f);
    C().KeyMultDerivative(1, 2.0f);
    EXPECT_EQ(C().KeyGetRightDerivative(1), 12.0f);
    EXPECT_EQ(C().KeyGetLeftDerivative(1), -1.0f);

    // A user key's auto value reproduces its slope and back.
    const float autoValue = C().KeyGetRightAuto(1);
    // Clearing the slope first shows that the 12 read below comes from the auto value and is not
    // left over. As 12 lies outside the chords 2 and 4, the round trip also covers an auto value
    // beyond the plain blend.
    C().KeySetRightDerivative(1, 0.0f);
    C().KeySetRightAuto(1, autoValue);
    EXPECT_NEAR(C().KeyGetRightDerivative(1), 12.0f, 1e-3);
}

TEST_F(KFModelTest, BezierControlValuesUseAThirdOfTheInterval)
{
    ThreeKeys(C(), kAutoTI, kAutoTI, kAutoTI);
    // A control value is the key value plus or minus slope x interval / 3. The right interval is 2
    // s, giving about 4.22, and the left one is 1 s, giving about 0.89.
    EXPECT_FLOAT_EQ(C().KeyGetRightBezierTangeant(1), 2.0f + 2.0f * (10.0f / 3.0f) / 3.0f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftBezierTangeant(1), 2.0f - (10.0f / 3.0f) / 3.0f);
    // The outer sides of the end keys have no interval to take a third of, so the control value is
    // the key value itself.
    EXPECT_FLOAT_EQ(C().KeyGetLeftBezierTangeant(0), 0.0f);
    EXPECT_FLOAT_EQ(C().KeyGetRightBezierTangeant(2), 10.0f);

    // Control values are stored as slopes, which needs user keys. Key 1 is also broken, since its
    // two sides get different slopes: 6 on the right and (2 - 1) / 1 s x 3 = 3 on the left.
    C().KeyTangeantSetMode(false, 0x400);
    C().InternalPriKeyAttrGetPtr(1)->mFlags = kUserBroken;
    C().KeySetRightBezierTangeant(1, 6.0f);
    C().KeySetLeftBezierTangeant(1, 1.0f);
    EXPECT_NEAR(C().KeyGetRightBezierTangeant(1), 6.0f, 1e-5);
    EXPECT_NEAR(C().KeyGetLeftBezierTangeant(1), 1.0f, 1e-5);
    EXPECT_NEAR(C().KeyGetRightDerivative(1), 6.0f, 1e-5); // (6 - 2) / 2 s x 3
}

TEST_F(KFModelTest, WeightsAndVelocitiesAreStoredClamped)
{
    ThreeKeys(C(), kUser, kUser, kUser);
    EXPECT_FALSE(C().KeyIsLeftTangeantWeighted(1));
    // An unweighted side reports the default of one third, stored as 3333 of 9999.
    EXPECT_FLOAT_EQ(C().KeyGetLeftTangeantWeight(1), 1.0f / 3.0f);

    C().KeySetLeftTangeantWeight(1, 0.995f);
    EXPECT_TRUE(C().KeyIsLeftTangeantWeighted(1));
    // Weights are kept as integers out of 9999 and limited to 1..9899, so 0.995 stops at the upper
    // limit. The left weight of key 1 is element 1 of key 0's attribute.
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mWeight[1], 9899);
    EXPECT_FLOAT_EQ(C().KeyGetLeftTangeantWeight(1), 9899.0f / 9999.0f);
    C().KeySetLeftTangeantWeight(1, 0.00005f);
    // 0.00005 x 9999 is about 0.5, which is raised to the lower limit so that a weight does not
    // become zero.
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mWeight[1], 1);
    EXPECT_FLOAT_EQ(C().KeyGetLeftTangeantWeight(1), 1.0f / 9999.0f);

    C().KeySetRightTangeantWeight(1, 0.5f);
    EXPECT_TRUE(C().KeyIsRightTangeantWeighted(1));
    // The conversion truncates: 0.5 x 9999 = 4999.5 is stored as 4999.
    EXPECT_FLOAT_EQ(C().KeyGetRightTangeantWeight(1), 4999.0f / 9999.0f);
    C().KeySetRightTangeantWeightedMode(1, false);
    EXPECT_FLOAT_EQ(C().KeyGetRightTangeantWeight(1), 1.0f / 3.0f);
    EXPECT_FALSE(C().KeyIsRightTangeantWeighted(2)); // the last key has no right tangent

    C().KeySetRightTangeantVelocity(0, 0.25f);
    C().KeySetLeftTangeantVelocity(2, -0.5f);
    EXPECT_TRUE(C().KeyIsRightTangeantVelocity(0));
    // Velocities use the same scale but may be negative: 2499.75 becomes 2499 and -4999.5 becomes
    // -4999, truncated towards zero.
    EXPECT_FLOAT_EQ(C().KeyGetRightTangeantVelocity(0), 2499.0f / 9999.0f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftTangeantVelocity(2), -4999.0f / 9999.0f);
    C().KeySetLeftTangeantVelocityMode(2, false);
    EXPECT_EQ(C().KeyGetLeftTangeantVelocity(2), 0.0f);

    // TCB keys take no left weight.
    C().InternalPriKeyAttrGetPtr(0)->mFlags = kTCB;
    C().KeySetLeftTangeantWeight(1, 0.5f);
    // The flags that decide are those of key 0, which starts the segment. The 1 is still the value
    // stored by the 0.00005 call above, so the new weight was ignored.
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mWeight[1], 1);
}

TEST_F(KFModelTest, SmallWeightsRescaleTheSlopeTheyMultiply)
{
    KFCurveKey key{};
    key.mData[0] = 2.0f;
    key.mData[1] = 3.0f;
    // Only the data pointer is passed, yet mWeight changes, so the function relies on the memory
    // layout of the key's data and weights. 0.005 x 9999 = 49.995 truncates to 49, and the slope
    // grows to about 2.0406 to make up for the loss.
    KFCurve::TangentWeightAndAdjustTangent(DezAnimCurveDef::eRightWeight, 0.005f, key.mData);
    EXPECT_EQ(key.mWeight[0], 49);
    EXPECT_NEAR(key.mData[0] * 49.0f / 9999.0f, 2.0f * 0.005f, 1e-6); // slope x weight survives
    KFCurve::TangentWeightAndAdjustTangent(DezAnimCurveDef::eNextLeftWeight, 2.0f, key.mData);
    EXPECT_EQ(key.mWeight[1], 9899);
    // At the upper limit the weight is cut without compensation, so the slope stays 3.
    EXPECT_EQ(key.mData[1], 3.0f);
    KFCurve::TangentWeightAndAdjustTangent(DezAnimCurveDef::eNextLeftWeight, -1.0f, key.mData);
    EXPECT_EQ(key.mWeight[1], 1);

    ThreeKeys(C(), kUser, kUser, kUser);
    C().KeySetRightDerivative(0, 2.0f);
    // With the last argument true the curve's setter rescales in the same way, keeping 2 x 0.005 =
    // 0.01.
    C().KeySetRightTangeantWeight(0, 0.005f, true);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mWeight[0], 49);
    EXPECT_NEAR(C().KeyGetRightDerivative(0) * C().KeyGetRightTangeantWeight(0), 0.01f, 1e-6);
}

TEST_F(KFModelTest, DerivativeInfoRoundTrips)
{
    ThreeKeys(C(), kUser, kUser, kUser);
    KFCurveTangeantInfo info{7.0f, 0.5f, 0.25f, 0.0f, true, true};
    C().KeySetRightDerivativeInfo(1, info);
    KFCurveTangeantInfo back = C().KeyGetRightDerivativeInfo(1);
    // The slope comes back exactly, while weight and velocity come back truncated to the 9999
    // scale.
    EXPECT_EQ(back.mDerivative, 7.0f);
    EXPECT_FLOAT_EQ(back.mWeight, 4999.0f / 9999.0f);
    EXPECT_FLOAT_EQ(back.mVelocity, 2499.0f / 9999.0f);
    EXPECT_TRUE(back.mIsWeighted);
    EXPECT_TRUE(back.mHasVelocity);

    info.mDerivative = -2.0f;
    info.mIsWeighted = false;
    C().KeySetLeftDerivativeInfo(2, info);
    back = C().KeyGetLeftDerivativeInfo(2);
    EXPECT_EQ(back.mDerivative, -2.0f);
    EXPECT_FALSE(back.mIsWeighted);
    // With mIsWeighted off, the 0.5 still held in info is ignored and the default weight is
    // reported.
    EXPECT_FLOAT_EQ(back.mWeight, 1.0f / 3.0f);

    // On auto keys the auto value is what gets set.
    KFCurve* autos = KFCurveCreate();
    ThreeKeys(*autos, kAutoPlain, kAutoPlain, kAutoPlain);
    KFCurveTangeantInfo a = autos->KeyGetRightDerivativeInfo(1);
    // Auto value 100 selects the outgoing chord, 4; the 123 in mDerivative would show up below if
    // the slope were used instead.
    a.mAuto = 100.0f;
    a.mDerivative = 123.0f;
    autos->KeySetRightDerivativeInfo(1, a);
    EXPECT_FLOAT_EQ(autos->KeyGetRightDerivative(1), 4.0f);
    // This curve is not the fixture's, so it is released here, before TearDown frees the pools.
    autos->Destroy();
}

TEST_F(KFModelTest, ChangingModesKeepsTheShape)
{
    // The key times are 0, 0.75, 1, 1.75, 2 and 2.75 s. The uneven spacing makes the two auto
    // kinds, which alternate along the curve, give different slopes.
    const float values[] = {0.0f, 2.0f, 10.0f, 7.0f, 7.5f, -3.0f};
    for (int i = 0; i < 6; ++i)
        AppendRaw(C(), Seconds(i * 0.5 + (i % 2) * 0.25), values[i], i % 2 ? kAutoPlain : kAutoTI);
    const Derivatives before = Read(C());
    C().KeyTangeantSetMode(false, 0x400);
    for (int i = 0; i < C().KeyGetCount(); ++i)
        EXPECT_EQ(C().KeyGetFlags(i) & 0x7f00, 0x400);
    ExpectSameShape(before, Read(C()));

    // Back to auto: cubic keys gain time independence.
    C().KeyTangeantSetMode(false, 0x100);
    // Key 2 was time independent before, but that bit was cleared by the user mode, so it must be
    // added again here.
    EXPECT_EQ(C().KeyGetFlags(2) & 0x7f00, 0x2100);

    // Only selected keys change with selectedOnly, and both their sides keep their slopes.
    const Derivatives autos = Read(C());
    C().KeySetFlags(3, C().KeyGetFlags(3) | KFCURVE_SELECT_POINT);
    C().KeyTangeantSetMode(true, 0xc00);
    EXPECT_EQ(C().KeyGetFlags(3) & 0xf00, 0xc00);
    EXPECT_EQ(C().KeyGetFlags(2) & 0xf00, 0x100);
    ExpectSameShape(autos, Read(C()));
}

TEST_F(KFModelTest, ChangingInterpolationToCubicKeepsTheSlopes)
{
    ThreeKeys(C(), kLinearUser, kLinearUser, kLinearUser);
    // A nondefault weight is planted on the linear segment, where it has no effect on a straight
    // line. The change to cubic has to reset it to 3333 and clear the flag, or it would start to
    // bend the curve.
    C().InternalPriKeyAttrGetPtr(0)->mFlags |= DezAnimCurveDef::eWeightedRight;
    C().InternalPriKeyAttrGetPtr(0)->mWeight[0] = 100;
    const Derivatives before = Read(C());
    C().KeyTangeantSetInterpolation(false, DezAnimCurveDef::eInterpolationCubic);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(C().KeyGetFlags(i) & 0xe, DezAnimCurveDef::eInterpolationCubic);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mWeight[0], 3333);
    EXPECT_FALSE(C().KeyIsRightTangeantWeighted(0));
    // The linear chords 2, 2 and 4 must become stored user slopes; cubic user keys no longer
    // derive them from the neighbours.
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(0), before.right[0]);
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), before.left[1]);
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(2), before.left[2]);
}

TEST_F(KFModelTest, ScalingTangentsScalesUserSlopesAndTheDefault)
{
    ThreeKeys(C(), kUser, kAutoTI, kUser);
    C().SetValue(2.0f);
    C().KeySetRightDerivative(0, 1.5f);
    C().KeySetLeftDerivative(1, 1.5f);
    // Key 1 is auto, so its left slope is taken from storage in key 0's attribute. Scaling follows
    // the flags of key 0, a user key, and so doubles both slopes kept there.
    const float nextLeft = C().InternalPriKeyAttrGetPtr(0)->mData[1];
    const float autoRight = C().KeyGetRightDerivative(1);
    C().KeyScaleTangeant(false, 2.0f);
    EXPECT_EQ(C().GetValue(), 4.0f);
    EXPECT_EQ(C().KeyGetRightDerivative(0), 3.0f);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mData[1], 2.0f * nextLeft);
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), autoRight); // auto keys keep their value
}

TEST(KFCurveAutoConversions, ForwardAndInverse)
{
    double d, a, tl = 1.0, tr = 3.0;
    struct Case
    {
        bool left;
        double a;
        double expected;
    };
    // The auto value moves from the average, 2, by a / 100 of half the difference: on the left
    // side 100 reaches tl = 1 and -100 reaches tr = 3, while on the right side 100 reaches tr.
    const Case cases[] = {{true, 0.0, 2.0}, {true, 100.0, 1.0}, {true, -100.0, 3.0}, {false, 100.0, 3.0}};
    for (const Case& c : cases)
    {
        a = c.a;
        if (c.left)
            KFCURVE_ComputeLeftBezierFromAuto(d, a, tl, tr);
        else
            KFCURVE_ComputeRightBezierFromAuto(d, a, tl, tr);
        EXPECT_DOUBLE_EQ(d, c.expected) << c.a;
    }

    // Beyond 500 the overshoot grows quadratically, and the inverse finds it back.
    tl = 3.0;
    tr = 1.0;
    a = 750.0;
    KFCURVE_ComputeLeftBezierFromAuto(d, a, tl, tr);
    // The linear rule alone would give 2 + 7.5 x 1 = 9.5; the other 250 is the overshoot.
    EXPECT_DOUBLE_EQ(d, 259.5);
    KFCURVE_ComputeLeftAutoFromBezier(a, d, tl, tr);
    EXPECT_NEAR(a, 750.0, 1e-6);
    // The samples cover both signs and both sides of the 500 limit, so the inverse has to pick the
    // right branch each time.
    for (double x : {-900.0, -520.0, -300.0, 0.0, 42.0, 480.0, 650.0})
    {
        double forward, back, ax = x;
        KFCURVE_ComputeRightBezierFromAuto(forward, ax, tl, tr);
        KFCURVE_ComputeRightAutoFromBezier(back, forward, tl, tr);
        EXPECT_NEAR(back, x, 1e-6) << x;
    }

    // With equal chords there is no difference to blend. The common slope maps to 0, and any other
    // slope, such as 1.9, can be reached by overshoot alone, hence a value above 500.
    tl = tr = 2.0;
    d = 2.0;
    KFCURVE_ComputeLeftAutoFromBezier(a, d, tl, tr);
    EXPECT_EQ(a, 0.0);
    d = 1.9;
    KFCURVE_ComputeLeftAutoFromBezier(a, d, tl, tr);
    EXPECT_GT(a, 500.0);
    // The inverse also writes to its slope argument: a tiny slope is snapped to exactly zero.
    d = 5e-6;
    KFCURVE_ComputeLeftAutoFromBezier(a, d, tl, tr);
    EXPECT_EQ(d, 0.0);
}

TEST_F(KFModelTest, ProgressiveClampLimitsTheSlope)
{
    AppendRaw(C(), Seconds(0), 0.0f);
    AppendRaw(C(), Seconds(1), 1.0f);
    AppendRaw(C(), Seconds(2), 0.0f);
    double l, r;
    KFCURVE_ComputeProgressiveClampedTangents(l, r, &C(), 1);
    // Key 1 is a peak, higher than both neighbours, so a flat tangent is the result.
    EXPECT_EQ(l, 0.0);
    C().InternalPriKeyGetPtr(2)->mValue = 3.0f;
    KFCURVE_ComputeProgressiveClampedTangents(l, r, &C(), 1);
    // Now the values rise through 0, 1 and 3, and the slope is the chord (3 - 0) / 2 s. The end
    // key 0 gets a flat tangent instead.
    EXPECT_DOUBLE_EQ(l, 1.5);
    EXPECT_DOUBLE_EQ(r, 1.5);
    KFCURVE_ComputeProgressiveClampedTangents(l, r, &C(), 0);
    EXPECT_EQ(r, 0.0);

    C().InternalPriKeyAttrGetPtr(1)->mFlags = 0x6108; // auto, time independent, progressive
    EXPECT_FLOAT_EQ(C().KeyGetRightDerivative(1), 1.5f);
    EXPECT_FLOAT_EQ(C().KeyGetLeftDerivative(1), 1.5f);
}
