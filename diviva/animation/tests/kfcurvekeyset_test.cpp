// Setting keys field by field, the two-sided tangent conversions, TCB parameters
// from slopes, the interpolation test over a node tree, and candidate keys that
// keep a weighted or TCB curve's shape.
#include "diviva/animation/kfcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurveglobal.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"

using namespace diviva;
using namespace diviva::kftest;

namespace
{

using Def = DezAnimCurveDef;

constexpr int kCubic = Def::eInterpolationCubic;
constexpr int kLinear = Def::eInterpolationLinear;
constexpr int kConstant = Def::eInterpolationConstant;
constexpr int kTCB = 0x0208;
// A complete flag word: storing cubic interpolation with a user tangent through KeySet gives back
// exactly this value, as the table below expects.
constexpr int kUser = 0x0408;
constexpr int kVelocityBits = 0x30000000;

TEST_F(KFModelTest, KeySetStoresEveryField)
{
    // Each row starts from a key with oldFlags, since the point is which old bits survive the
    // call. Weights and velocities are stored in units of 1/9999 and truncated: 0.5 becomes 4999.5
    // and is kept as 4999. A weight of 1.0 is stored as 9899 and 0.0 as 1, so neither extreme
    // reaches the key. A velocity of 10 would need 99990 and stops at 32767.
    struct Case
    {
        const char* what;
        int oldFlags;
        unsigned interpolation, tangent, weighted;
        float weight0, weight1, velocity0;
        int flags;       // stored flag word
        int16_t w0, w1;  // stored weights
        int16_t v0;      // stored right velocity
    } cases[] = {
        {"weights clamp to the storable range", kUser, kCubic, Def::eTangentUser, Def::eWeightedAll, 1.0f, 0.0f,
         0.5f, kUser | 0x3000000, 9899, 1, 4999},
        {"a weight in range is truncated", kUser, kCubic, Def::eTangentUser, 0, 0.5f, 0.25f, 0.0f, kUser, 4999,
         2499, 0},
        {"cubic over linear drops the velocity bits", kLinear | kVelocityBits, kCubic, Def::eTangentUser, 0,
         0.3f, 0.3f, 0.0f, kUser, 2999, 2999, 0},
        {"constant keeps them", kLinear | kVelocityBits, kConstant, 0, 0, 0.3f, 0.3f, 0.0f,
         kConstant | kVelocityBits, 2999, 2999, 0},
        {"cubic auto becomes time independent", kLinear, kCubic, Def::eTangentAuto, 0, 0.3f, 0.3f, 0.0f,
         kCubic | 0x2100, 2999, 2999, 0},
        {"visibility cleared, selection kept", kCubic | 0x300000 | KFCURVE_SELECT_POINT, kCubic,
         Def::eTangentUser, 0, 0.3f, 0.3f, 0.0f, kUser | KFCURVE_SELECT_POINT, 2999, 2999, 0},
        {"a velocity past the int16 range saturates", kUser, kCubic, Def::eTangentUser, 0, 0.3f, 0.3f, 10.0f,
         kUser, 2999, 2999, 32767},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        C().KeyClear();
        AppendRaw(C(), Seconds(0), 0.0f, c.oldFlags);
        C().KeySet(0, Seconds(2), 5.0f, c.interpolation, c.tangent, 1.5f, -1.5f, c.weighted, c.weight0,
                   c.weight1, c.velocity0, 0.0f);
        const KFCurveKey key = C().KeyGet(0);
        EXPECT_EQ(key.mTime, Seconds(2));
        EXPECT_EQ(key.mValue, 5.0f);
        EXPECT_EQ(key.mFlags, c.flags);
        EXPECT_EQ(key.mData[0], 1.5f);
        EXPECT_EQ(key.mData[1], -1.5f);
        EXPECT_EQ(key.mWeight[0], c.w0);
        EXPECT_EQ(key.mWeight[1], c.w1);
        EXPECT_EQ(key.mVelocity[0], c.v0);
    }

    // The reserved slot after the last key becomes a key; a slot past it is refused.
    C().ResizeKeyBuffer(3, false);
    // The loop leaves one key, so index 1 equals the key count. Setting that slot extends the
    // curve, while indexes 5 and -1 below leave the count at 2.
    C().KeySet(1, Seconds(3), 7.0f, kLinear, 0, 0, 0, 0, 0.3f, 0.3f, 0, 0);
    ASSERT_EQ(C().KeyGetCount(), 2);
    EXPECT_EQ(C().KeyGet(1).mValue, 7.0f);
    C().KeySet(5, Seconds(9), 1.0f, kLinear, 0, 0, 0, 0, 0.3f, 0.3f, 0, 0);
    C().KeySet(-1, Seconds(9), 1.0f, kLinear, 0, 0, 0, 0, 0.3f, 0.3f, 0, 0);
    EXPECT_EQ(C().KeyGetCount(), 2);

    C().KeySetValue(1, 8.0f);
    EXPECT_EQ(C().KeyGet(1).mValue, 8.0f);
    C().KeySetValue(2, 9.0f); // past the keys: nothing
    EXPECT_EQ(C().KeyGetCount(), 2);
}

TEST_F(KFModelTest, BothSidedAutoConversionsInvertEachOther)
{
    // The outputs start at 7 so that the zeros for a curve without keys must have been written by
    // the call.
    double left = 7.0, right = 7.0, la = 30.0, ra = -40.0;
    KFCURVE_ComputeBezierFromAutoForKey(left, right, la, ra, &C(), 0);
    EXPECT_EQ(left, 0.0); // no keys
    EXPECT_EQ(right, 0.0);

    AppendRaw(C(), Seconds(0), 0.0f);
    AppendRaw(C(), Seconds(1), 2.0f);
    AppendRaw(C(), Seconds(3), 10.0f);
    // Values beyond 100 in either direction are included because the conversion must not clamp, or
    // the way back would lose them. The right side gets -a / 2, so a mix-up of the two sides
    // shows.
    for (double a : {-700.0, -100.0, 0.0, 35.0, 100.0, 620.0})
    {
        double l, r, backL, backR, autoL = a, autoR = -a / 2;
        KFCURVE_ComputeBezierFromAutoForKey(l, r, autoL, autoR, &C(), 1);
        KFCURVE_ComputeAutoFromBezierForKey(backL, backR, l, r, &C(), 1);
        EXPECT_NEAR(backL, autoL, 1e-6) << a;
        EXPECT_NEAR(backR, autoR, 1e-6) << a;
    }
    // The auto value 0 gives the average of the neighbour slopes (2 and 4).
    double l, r, zero = 0.0, full = 100.0;
    // On the right side the auto value 100 goes all the way to the slope of the next segment, (10
    // - 2) / (3 - 1) = 4, instead of the average 3.
    KFCURVE_ComputeBezierFromAutoForKey(l, r, zero, full, &C(), 1);
    EXPECT_DOUBLE_EQ(l, 3.0);
    EXPECT_DOUBLE_EQ(r, 4.0);
}

TEST_F(KFModelTest, TCBFromSlopesGivesParametersThatReproduceThem)
{
    // Keys (0 s, 0), (1 s, 2), (3 s, 10), (4 s, 7): unequal neighbour slopes
    // everywhere, so every key has parameters that reproduce its two slopes.
    AppendRaw(C(), Seconds(0), 0.0f, kTCB);
    AppendRaw(C(), Seconds(1), 2.0f, kTCB);
    AppendRaw(C(), Seconds(3), 10.0f, kTCB);
    AppendRaw(C(), Seconds(4), 7.0f, kTCB);
    struct Case
    {
        int key;
        float t, c, b;
    } cases[] = {{1, 0.0f, 0.0f, 0.0f}, {1, 0.3f, -0.4f, 0.2f}, {2, -0.5f, 0.6f, -0.3f},
                 {0, 0.2f, 0.1f, 0.4f}, {3, 0.1f, -0.2f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        C().KeySetDataFloat(c.key, Def::eTCBTension, c.t);
        C().KeySetDataFloat(c.key, Def::eTCBContinuity, c.c);
        C().KeySetDataFloat(c.key, Def::eTCBBias, c.b);
        // The slopes produced by known parameters are the input for the way back, so the solver is
        // tested against the curve's own forward formula.
        const double left = C().KeyGetLeftDerivative(c.key);
        const double right = C().KeyGetRightDerivative(c.key);
        // Tension is an input that has to come back unchanged, while continuity and bias are pure
        // outputs. They start at 9, far from each expected value, so an output left unwritten is
        // noticed.
        double tension = c.t, continuity = 9.0, bias = 9.0;
        KFCURVE_ComputeTCBFromBezierForKey(tension, continuity, bias, left, right, &C(), c.key);
        EXPECT_NEAR(tension, c.t, 1e-6);
        // Writing the solved parameters into the key and reading the slopes again tests what
        // matters to a caller: the shape. An end key is compared only on the side where it has a
        // segment.
        C().KeySetDataFloat(c.key, Def::eTCBContinuity, float(continuity));
        C().KeySetDataFloat(c.key, Def::eTCBBias, float(bias));
        if (c.key > 0)
        {
            EXPECT_NEAR(C().KeyGetLeftDerivative(c.key), left, 1e-4);
        }
        if (c.key < 3)
        {
            EXPECT_NEAR(C().KeyGetRightDerivative(c.key), right, 1e-4);
        }
        if (c.key == 1 || c.key == 2) // inner keys: the parameters themselves come back
        {
            EXPECT_NEAR(continuity, c.c, 1e-5);
            EXPECT_NEAR(bias, c.b, 1e-5);
        }
    }

    // Equal neighbour slopes and equal derivatives: all three are 0.
    C().KeyClear();
    AppendRaw(C(), Seconds(0), 0.0f, kTCB);
    AppendRaw(C(), Seconds(1), 2.0f, kTCB);
    AppendRaw(C(), Seconds(2), 4.0f, kTCB);
    double tension = 0.5, continuity = 1.0, bias = 1.0;
    // Both neighbour slopes are 2, so they give nothing to separate continuity from bias. The call
    // then sets all three to 0 and drops the given tension of 0.5 as well, unlike the cases above
    // that keep it.
    KFCURVE_ComputeTCBFromBezierForKey(tension, continuity, bias, 3.0, 3.0, &C(), 1);
    EXPECT_EQ(tension, 0.0);
    EXPECT_EQ(continuity, 0.0);
    EXPECT_EQ(bias, 0.0);
    // A key that does not exist leaves the outputs alone.
    KFCURVE_ComputeTCBFromBezierForKey(tension, continuity, bias, 3.0, 1.0, &C(), 3);
    EXPECT_EQ(bias, 0.0);
}

// Sets up only the curve globals. Each test creates its own node tree and must destroy it before
// TearDown frees them.
class KFNodeInterpolation : public ::testing::Test
{
protected:
    void SetUp() override { KFCurve::AllocateGlobals(); }
    void TearDown() override { KFCurve::FreeGlobals(); }

    static KFCurveNode* TranslationNode()
    {
        return FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Translation"), "T");
    }
    // Adds a key to a child's curve, or to the node's own curve when child is negative, creating
    // the curve on first use. The value is fixed at 1 because only the flags matter to these
    // tests. Times have to be passed in rising order per curve, since the key is appended.
    static void Key(KFCurveNode* node, int child, double seconds, int flags)
    {
        KFCurveNode* target = child < 0 ? node : node->Get(child);
        if (!target->FCurveGet())
            target->FCurveSet(KFCurveCreate(), true);
        AppendRaw(*target->FCurveGet(), Seconds(seconds), 1.0f, flags);
    }
};

TEST_F(KFNodeInterpolation, AllKeysOfTheTreeMustMatchTheMask)
{
    KFCurveNode* node = TranslationNode();
    ASSERT_NE(node, nullptr);
    // A tree without keys gives false, not a match by default, and so does a null node.
    EXPECT_FALSE(KFCURVE_IsAllSameInterpolation(node, kConstant, false)); // no keys at all
    EXPECT_FALSE(KFCURVE_IsAllSameInterpolation(nullptr, kConstant, false));
    // Child 1 gets no curve and does not spoil the match: only keys that exist are compared. The
    // mask may combine several interpolations, and a key passes when its own is among them.
    Key(node, 0, 0, kConstant);
    Key(node, 2, 1, kConstant);
    EXPECT_TRUE(KFCURVE_IsAllSameInterpolation(node, kConstant, false));
    EXPECT_FALSE(KFCURVE_IsAllSameInterpolation(node, kLinear, false));
    EXPECT_TRUE(KFCURVE_IsAllSameInterpolation(node, kLinear | kConstant, false));

    // A cubic key on a layer counts only when layers are visited.
    KFCurveNode* layer = TranslationNode();
    Key(layer, 1, 0, kCubic | 0x100);
    node->LayerSet(layer, true);
    EXPECT_TRUE(KFCURVE_IsAllSameInterpolation(node, kConstant, false));
    EXPECT_FALSE(KFCURVE_IsAllSameInterpolation(node, kConstant, true));

    Key(node, -1, 0, kLinear); // the node's own curve
    EXPECT_FALSE(KFCURVE_IsAllSameInterpolation(node, kConstant, false));
    // Only the root is destroyed here; the layer was handed to it by LayerSet.
    node->Destroy();
}

// The time curve of a weighted segment split at the parameter where it reaches
// fraction f, found by bisection: the four weights of the two halves.
std::vector<double> IndependentSplit(double f, double wR, double wL)
{
    // The time curve has the control points 0, wR, 1 - wL and 1; the term for the leading 0 is
    // left out.
    auto time = [&](double u)
    {
        const double v = 1.0 - u;
        return 3 * v * v * u * wR + 3 * v * u * u * (1 - wL) + u * u * u;
    };
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 100; ++i)
        (time((lo + hi) / 2) < f ? lo : hi) = (lo + hi) / 2;
    const double u = (lo + hi) / 2;
    // De Casteljau's construction: repeated mixing at u gives the control points of both halves,
    // which meet at time f.
    auto mix = [u](double a, double b) { return a + (b - a) * u; };
    const double q01 = mix(0, wR), q12 = mix(wR, 1 - wL), q23 = mix(1 - wL, 1);
    const double q012 = mix(q01, q12), q123 = mix(q12, q23);
    // Each weight is a handle length divided by the duration of its own half, f or 1 - f. The
    // order is right and left weight of the first half, then of the second. With both weights at a
    // third u equals f, so q01 = f / 3 and the first result is a third again, as are the other
    // three.
    return {q01 / f, (f - q012) / f, (q123 - f) / (1 - f), (1 - q23) / (1 - f)};
}

std::vector<float> Sample(KFCurve& c, double from, double to)
{
    // Takes 41 samples with both ends included. Calls with the same range use the same times, so
    // two results can be compared index by index.
    std::vector<float> values;
    for (int i = 0; i <= 40; ++i)
        values.push_back(c.Evaluate(Seconds(from + (to - from) * i / 40.0)));
    return values;
}

TEST_F(KFModelTest, ShapeKeepingCandidateSplitsWeightedSegments)
{
    struct Case
    {
        const char* what;
        unsigned tangentMode; // of the new key
        double at;            // candidate time (s)
    } cases[] = {{"auto key", Def::eTangentAuto, 0.3}, {"user key", Def::eTangentUser, 0.3},
                 {"auto key late in the segment", Def::eTangentAuto, 0.85}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        C().KeyClear();
        KFCurveKey k0 = MakeKey(0, 0.0f, kUser | Def::eWeightedAll, 30.0f, -10.0f, 6000, 1500);
        KFCurveKey k1 = MakeKey(1, 10.0f, kUser, -10.0f, 0.0f);
        KFCurveKey k2 = MakeKey(2, 4.0f, kUser);
        C().KeyAdd(k0.mTime, k0);
        C().KeyAdd(k1.mTime, k1);
        C().KeyAdd(k2.mTime, k2);
        // Read before the candidate is keyed, because the split rewrites the weights around the
        // new key and the reference needs the original pair.
        const float wR = C().KeyGetRightTangeantWeight(0);
        const float wL = C().KeyGetLeftTangeantWeight(1);
        const std::vector<float> before = Sample(C(), 0.0, 2.0);

        // The candidate takes the curve's own value at that time. Any other value would force the
        // shape to change.
        C().CandidateSet(Seconds(c.at), C().Evaluate(Seconds(c.at)));
        ASSERT_TRUE(C().CandidateKey(nullptr, kCubic, int(c.tangentMode), 0x400000, true,
                                     DezTime(KFCurve::kNoCandidate), 0.0));
        ASSERT_EQ(C().KeyGetCount(), 4);

        // The first segment runs from 0 s to 1 s, so the candidate time is also the fraction at
        // which it is split.
        const std::vector<double> expected = IndependentSplit(c.at, wR, wL);
        // The new key becomes index 1 and the old key 1 moves to index 2, so the four weights
        // belong to the segments 0-1 and 1-2.
        EXPECT_NEAR(C().KeyGetRightTangeantWeight(0), expected[0], 2e-4);
        EXPECT_NEAR(C().KeyGetLeftTangeantWeight(1), expected[1], 2e-4);
        EXPECT_NEAR(C().KeyGetRightTangeantWeight(1), expected[2], 2e-4);
        EXPECT_NEAR(C().KeyGetLeftTangeantWeight(2), expected[3], 2e-4);
        // The new key must be weighted on both sides even when it is an auto key, or its computed
        // weights would have no effect on the shape.
        EXPECT_TRUE(C().KeyIsLeftTangeantWeighted(1) && C().KeyIsRightTangeantWeighted(1));

        const std::vector<float> after = Sample(C(), 0.0, 2.0);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(after[i], before[i], 2e-3) << "sample " << i;
    }
}

TEST_F(KFModelTest, ShapeKeepingCandidateRefitsAutoAndTCBNeighbours)
{
    struct Case
    {
        const char* what;
        int flags; // of the three original keys
    } cases[] = {{"TCB neighbours", kTCB}, {"auto neighbours", kCubic | 0x100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        C().KeyClear();
        AppendRaw(C(), Seconds(0), 0.0f, c.flags);
        AppendRaw(C(), Seconds(1), 2.0f, c.flags);
        AppendRaw(C(), Seconds(3), 10.0f, c.flags);
        AppendRaw(C(), Seconds(4), 7.0f, c.flags);
        // A tension other than 0 makes the last check meaningful: a refit that reset it to 0 would
        // otherwise pass.
        if (c.flags == kTCB)
            C().KeySetDataFloat(1, Def::eTCBTension, 0.25f);
        // Auto and TCB slopes depend on the neighbouring keys. A key inserted at 2 s becomes the
        // new neighbour of the keys at 1 s and 3 s, so their parameters have to be solved again to
        // give these same slopes.
        const float left1 = C().KeyGetLeftDerivative(1), right1 = C().KeyGetRightDerivative(1);
        const float left2 = C().KeyGetLeftDerivative(2), right2 = C().KeyGetRightDerivative(2);

        C().CandidateSet(Seconds(2), C().Evaluate(Seconds(2)));
        ASSERT_TRUE(C().CandidateKey(nullptr, kCubic, Def::eTangentAuto, 0x400000, true,
                                     DezTime(KFCurve::kNoCandidate), 0.0));
        ASSERT_EQ(C().KeyGetCount(), 5);
        // The neighbours keep their slopes although their neighbour slopes changed.
        EXPECT_NEAR(C().KeyGetLeftDerivative(1), left1, 1e-3);
        EXPECT_NEAR(C().KeyGetRightDerivative(1), right1, 1e-3);
        // The key that was index 2 is index 3 after the insertion.
        EXPECT_NEAR(C().KeyGetLeftDerivative(3), left2, 1e-3);
        EXPECT_NEAR(C().KeyGetRightDerivative(3), right2, 1e-3);
        if (c.flags == kTCB)
        {
            EXPECT_NEAR(C().KeyGetDataDouble(1, Def::eTCBTension), 0.25, 1e-6); // tension kept
        }
    }

    // A candidate on an existing key is refused in this style, and nothing changes.
    C().CandidateSet(Seconds(1), 5.0);
    // The candidate value 5 differs from the stored 2, so an overwrite of the key at 1 s would
    // show in the check that follows.
    EXPECT_FALSE(C().CandidateKey(nullptr, kCubic, Def::eTangentAuto, 0x400000, true,
                                  DezTime(KFCurve::kNoCandidate), 0.0));
    EXPECT_EQ(C().KeyGet(1).mValue, 2.0f);
}

} // namespace
