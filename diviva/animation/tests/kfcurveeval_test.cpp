// Curve evaluation: segment interpolation, extrapolation modes, derivatives at a
// time, the candidate cache and the repeated key sequence.
#include "diviva/animation/kfcurve.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

using namespace diviva;

namespace
{

// Mode numbers written straight into mPreExtrapolation and mPostExtrapolation, so they have to
// agree with the curve's own numbering. The extrapolation table below uses 9 as a mode outside
// this set.
constexpr int kConstant = 1;
constexpr int kRepetition = 2;
constexpr int kMirror = 3;
constexpr int kKeepSlope = 4;
constexpr int kRelative = 5;
constexpr int kUnlimited = -1;

constexpr int kCubic = DezAnimCurveDef::eInterpolationCubic;
constexpr int kLinear = DezAnimCurveDef::eInterpolationLinear;
constexpr int kConstantInterp = DezAnimCurveDef::eInterpolationConstant;
constexpr int kAuto = DezAnimCurveDef::eTangentAuto;
constexpr int kUser = DezAnimCurveDef::eTangentUser;
constexpr int kBreak = DezAnimCurveDef::eTangentGenericBreak;
constexpr int kTimeIndependent = DezAnimCurveDef::eTangentGenericTimeIndependent;
constexpr int kWeightedBoth = DezAnimCurveDef::eWeightedAll;

DezTime Sec(double seconds)
{
    DezTime t;
    t.SetSecondDouble(seconds);
    return t;
}

// A key holds both ends of the segment that follows it: slot 0 is its own right slope, slot 1 is
// the left slope of the next key, and the weights are laid out the same way. Weights count in
// units of 1/9999, so the default 3333 is one third. With right 4 and nextLeft -2, the segment
// leaves this key at slope 4 and arrives at the next one at slope -2.
KFCurveKey MakeKey(double seconds, float value, int flags, float right = 0.0f, float nextLeft = 0.0f,
                   int16_t rightWeight = 3333, int16_t nextLeftWeight = 3333)
{
    KFCurveKey key{};
    key.mTime = Sec(seconds);
    key.mValue = value;
    key.mFlags = flags;
    key.mData[0] = right;
    key.mData[1] = nextLeft;
    key.mWeight[0] = rightWeight;
    key.mWeight[1] = nextLeftWeight;
    return key;
}

// Gives each test an empty curve. The globals must exist before KFCurveCreate and outlive the
// curve, so TearDown destroys the curve first and frees the globals last.
class KFCurveEvalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KFCurve::AllocateGlobals();
        mCurve = KFCurveCreate();
        ASSERT_NE(mCurve, nullptr);
    }
    void TearDown() override
    {
        mCurve->Destroy();
        KFCurve::FreeGlobals();
    }
    void Add(double seconds, float value, int flags, float right = 0.0f, float nextLeft = 0.0f,
             int16_t rightWeight = 3333, int16_t nextLeftWeight = 3333)
    {
        KFCurveKey key = MakeKey(seconds, value, flags, right, nextLeft, rightWeight, nextLeftWeight);
        mCurve->KeyAdd(key.mTime, key);
    }
    // Keys (0 s, 0) and (1 s, 10), linear.
    void TwoLinearKeys()
    {
        Add(0.0, 0.0f, kLinear);
        Add(1.0, 10.0f, kLinear);
    }
    float At(double seconds) { return mCurve->Evaluate(Sec(seconds)); }

    KFCurve* mCurve = nullptr;
};

TEST_F(KFCurveEvalTest, EmptyCurveGivesDefaultAndOneKeyGivesItsValueWhateverTheModes)
{
    mCurve->SetValue(4.5f);
    for (double t : {-1e6, 0.0, 3.0, 1e6})
        EXPECT_EQ(At(t), 4.5f);
    EXPECT_EQ(mCurve->KeyFindAll(Sec(1.0)), -1.0);
    EXPECT_EQ(mCurve->EvaluateLeftDerivative(Sec(1.0)), 0.0f);

    Add(2.0, 7.0f, kCubic | kAuto);
    for (int mode : {kConstant, kRepetition, kMirror, kKeepSlope, kRelative})
    {
        // A single key spans no time, so there is no period to repeat or mirror and no segment
        // slope to keep. Each mode must fall back to the key's value, before, on and after 2 s.
        mCurve->mPreExtrapolation = mode;
        mCurve->mPostExtrapolation = mode;
        mCurve->mPreExtrapolationCount = kUnlimited;
        mCurve->mPostExtrapolationCount = kUnlimited;
        for (double t : {-100.0, 1.0, 2.0, 3.5, 1e5})
            EXPECT_EQ(At(t), 7.0f) << "mode " << mode << " t " << t;
    }
}

TEST_F(KFCurveEvalTest, SegmentInterpolations)
{
    // The flags of a key govern the segment that starts at it. The key at 1 s therefore gives 3
    // exactly on its time but 5 right after it, and the linear segment from 2 s to 4 s gives 5 +
    // (9 - 5) / 2 = 7 at its middle.
    Add(0.0, 1.0f, kConstantInterp);
    Add(1.0, 3.0f, kConstantInterp | DezAnimCurveDef::eConstantNext);
    Add(2.0, 5.0f, kLinear);
    Add(4.0, 9.0f, kLinear);
    EXPECT_EQ(At(0.5), 1.0f); // constant: this key's value
    EXPECT_EQ(At(1.5), 5.0f); // constant next: the next key's value over the whole segment
    EXPECT_EQ(At(1.0), 3.0f); // on a key: its value
    EXPECT_FLOAT_EQ(At(3.0), 7.0f);
    EXPECT_EQ(At(-3.0), 1.0f); // constant extrapolation holds the ends
    EXPECT_EQ(At(30.0), 9.0f);
    // Positions that name no segment evaluate to 0, never to an out-of-range key.
    for (double p : {-0.5, 3.5, double(NAN), 1e300, -1e300})
        EXPECT_EQ(mCurve->EvaluateIndex(p), 0.0f) << p;
    EXPECT_EQ(mCurve->EvaluateIndex(2.0), 5.0f);
}

TEST_F(KFCurveEvalTest, AutoTangentCubicUsesTheChordOfTheNeighbours)
{
    const int flags = kCubic | kAuto | kTimeIndependent;
    Add(0.0, 0.0f, flags);
    Add(1.0, 2.0f, flags);
    Add(3.0, 10.0f, flags);
    // The middle key's slope is the chord across both neighbours, (10 - 0) / (3 - 0). The uneven
    // spacing tells this apart from the mean of the two segment slopes, (2 + 4) / 2 = 3.
    EXPECT_NEAR(mCurve->EvaluateLeftDerivative(Sec(1.0)), 10.0 / 3.0, 1e-5);
    EXPECT_NEAR(mCurve->EvaluateRightDerivative(Sec(1.0)), 10.0 / 3.0, 1e-5);
    // First segment: P0 0, P1 0 + 2/3 (first key's chord slope 2), P2 2 - 10/9, P3 2.
    const double p1 = 2.0 / 3.0, p2 = 2.0 - 10.0 / 9.0;
    // Bezier form at half way, (P0 + 3 P1 + 3 P2 + P3) / 8, with the zero P0 left out: (2 + 2.667
    // + 2) / 8 = 0.833.
    EXPECT_NEAR(At(0.5), (3 * p1 + 3 * p2 + 2.0) / 8.0, 1e-5);
    EXPECT_EQ(At(1.0), 2.0f);
}

TEST_F(KFCurveEvalTest, TangentModeChangeKeepsTheShape)
{
    // Keys 0, 3 and 6 lack the time independent flag, so both kinds of auto slope get converted.
    // The mode change has to store the slopes that the auto mode computed, or the curve would
    // bend.
    const float values[] = {0.0f, 3.0f, 1.0f, 4.0f, 4.0f, -2.0f, 0.5f};
    for (int i = 0; i < 7; ++i)
        Add(i * 0.7 + (i % 2) * 0.2, values[i], kCubic | kAuto | (i % 3 ? kTimeIndependent : 0));
    std::vector<float> before;
    for (double t = 0.0; t < 4.6; t += 0.05)
        before.push_back(At(t));
    mCurve->KeyTangeantSetMode(false, kUser);
    // Both loops add the same step from the same start, so the rounded times are identical and
    // before[i] belongs to t.
    size_t i = 0;
    for (double t = 0.0; t < 4.6; t += 0.05, ++i)
        EXPECT_NEAR(At(t), before[i], 1e-4) << t;
}

TEST_F(KFCurveEvalTest, ExtrapolationModes)
{
    struct Case
    {
        bool post;
        int mode;
        int count;
        double t;
        float expected;
    };
    // The keys span 1 s and rise by 10. Repetition at 1.25 s reads 0.25 s, giving 2.5, and past
    // its last repeat it holds 10. Relative adds the rise of each span passed: 2.5 + 10 = 12.5.
    // Mirror runs the first repeat backwards, so 1.25 s reads 0.75 s, and the second forwards. The
    // count also limits a kept slope: one span beyond 10 stops at 20. Before the keys the rise is
    // subtracted, so relative at -0.75 s gives 2.5 - 10 = -7.5.
    const Case cases[] = {
        {true, kRepetition, 2, 1.25, 2.5f},
        {true, kRepetition, 2, 3.5, 10.0f},
        {true, kRepetition, 2, 2.0, 0.0f},
        {true, kRelative, kUnlimited, 1.25, 12.5f},
        {true, kRelative, kUnlimited, 2.5, 25.0f},
        {true, kRelative, 2, 3.5, 30.0f},
        {true, kMirror, 5, 1.25, 7.5f},
        {true, kMirror, 5, 2.25, 2.5f},
        {true, kKeepSlope, kUnlimited, 3.0, 30.0f},
        {true, kKeepSlope, 1, 3.0, 20.0f},
        {true, kConstant, kUnlimited, 3.0, 10.0f},
        {true, 9, 2, 1.5, 0.0f}, // a mode outside the five gives 0 outside the keys
        {false, kRepetition, 2, -0.75, 2.5f},
        {false, kRepetition, 2, -5.0, 0.0f},
        {false, kMirror, 2, -0.25, 2.5f},
        {false, kMirror, 2, -1.25, 7.5f},
        {false, kRelative, kUnlimited, -0.75, -7.5f},
        {false, kRelative, 1, -5.0, -10.0f},
        {false, kKeepSlope, kUnlimited, -2.0, -20.0f},
        {false, kKeepSlope, 1, -3.0, -10.0f},
        {false, kConstant, 3, -3.0, 0.0f},
    };
    TwoLinearKeys();
    for (const Case& c : cases)
    {
        mCurve->mPreExtrapolation = c.post ? kConstant : c.mode;
        mCurve->mPostExtrapolation = c.post ? c.mode : kConstant;
        mCurve->mPreExtrapolationCount = c.count;
        mCurve->mPostExtrapolationCount = c.count;
        EXPECT_NEAR(At(c.t), c.expected, 1e-4)
            << (c.post ? "post" : "pre") << " mode " << c.mode << " count " << c.count << " t " << c.t;
    }
}

TEST_F(KFCurveEvalTest, RepetitionNearTheEndsOfTheTimeRangeStaysInsideTheKeys)
{
    // Keys spanning half the 64-bit range: repetition ends must not overflow.
    KFCurveKey first = MakeKey(0, 1.0f, kLinear);
    // The two keys end up almost 2^63 time units apart, so adding even one span to the last key's
    // time would pass LLONG_MAX.
    first.mTime = DezTime(LLONG_MIN / 2 + 10);
    KFCurveKey last = MakeKey(0, 3.0f, kLinear);
    last.mTime = DezTime(LLONG_MAX / 2 - 10);
    mCurve->KeyAdd(first.mTime, first);
    mCurve->KeyAdd(last.mTime, last);
    for (int mode : {kRepetition, kMirror, kRelative, kKeepSlope})
    {
        mCurve->mPreExtrapolation = mode;
        mCurve->mPostExtrapolation = mode;
        mCurve->mPreExtrapolationCount = kUnlimited;
        mCurve->mPostExtrapolationCount = kUnlimited;
        for (long long t : {LLONG_MIN, LLONG_MIN + 5, 0LL, LLONG_MAX - 5, LLONG_MAX})
        {
            // Two keys have positions 0 to 1; the bounds leave half a step at each end for times
            // outside the keys.
            const double p = mCurve->KeyFindAll(DezTime(t));
            EXPECT_GE(p, -0.5);
            EXPECT_LE(p, 1.5);
            EXPECT_TRUE(std::isfinite(mCurve->Evaluate(DezTime(t))));
        }
    }
    // A short curve repeated without end towards the smallest time.
    mCurve->KeyClear();
    TwoLinearKeys();
    mCurve->mPreExtrapolation = kRepetition;
    mCurve->mPreExtrapolationCount = kUnlimited;
    const double p = mCurve->KeyFindAll(DezTime(LLONG_MIN));
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
}

// Value of a weighted segment at normalised time u, by bisection on the parametric
// form (time curve 0, wr, 1 - wl, 1 against value curve v0, p1, p2, v1).
double WeightedReference(double u, double v0, double v1, double rightSlope, double leftSlope, double wr,
                         double wl, double dt)
{
    auto bez = [](double a, double b, double c, double d, double s)
    {
        const double r = 1 - s;
        return a * r * r * r + 3 * b * r * r * s + 3 * c * r * s * s + d * s * s * s;
    };
    // For weights between 0 and 1 the time curve only rises, so bisection has a single crossing to
    // find. A hundred halvings exhaust double precision, which keeps the reference's own error far
    // below the test tolerance.
    double lo = 0, hi = 1;
    for (int i = 0; i < 100; ++i)
    {
        const double mid = (lo + hi) / 2;
        (bez(0, wr, 1 - wl, 1, mid) < u ? lo : hi) = mid;
    }
    // A handle covers the fraction wr or wl of the segment's duration, so its value offset is the
    // slope times that time. Slope 4 with weight 0.1 over 2 s lifts p1 by 0.8.
    const double p1 = v0 + rightSlope * wr * dt, p2 = v1 - leftSlope * wl * dt;
    return bez(v0, p1, p2, v1, (lo + hi) / 2);
}

TEST_F(KFCurveEvalTest, WeightedSegmentsFollowTheTimeWarp)
{
    // The warp's parameter runs backwards: 0 is the segment's end and 1 its start. With both
    // weights at a third time is linear, so the root for time 0.3 is 1 - 0.3 = 0.7.
    EXPECT_EQ(KFCurve::CubicWarp(0.0f, 0.0f, 0.2f, 0.7f), 1.0f);
    EXPECT_EQ(KFCurve::CubicWarp(1.0f, 0.0f, 0.2f, 0.7f), 0.0f);
    EXPECT_NEAR(KFCurve::rtsec(KFCurve::CubicWarp, 0.0f, 1.0f, 0.3f, 1.0f / 3, 1.0f / 3), 0.7f, 1e-5);

    // Weights of a third evaluate like the unweighted cubic.
    const int user = kCubic | kUser | kBreak;
    Add(0.0, 0.0f, user, 4.0f, -2.0f);
    Add(2.0, 3.0f, user, 0.0f, 0.0f);
    // Copied before the weight mode is set, so this curve still evaluates as an unweighted cubic.
    // The fixture does not know it, so the test destroys it itself.
    KFCurve* plain = KFCurveCreate();
    plain->CopyFrom(*mCurve, true);
    mCurve->KeySetTangeantWeightMode(0, kWeightedBoth, kWeightedBoth);
    for (double t = 0.1; t < 2.0; t += 0.3)
        EXPECT_NEAR(At(t), plain->Evaluate(Sec(t)), 1e-3) << t;
    plain->Destroy();

    // Other weights: the value at each time matches the parametric curve.
    struct Weights
    {
        int16_t right, left;
    };
    for (Weights w : {Weights{1000, 6000}, Weights{8000, 2000}, Weights{5000, 5000}})
    {
        mCurve->KeyClear();
        Add(0.0, 0.0f, user | kWeightedBoth, 4.0f, -2.0f, w.right, w.left);
        Add(2.0, 3.0f, user, 0.0f, 0.0f);
        for (double u = 0.05; u < 1.0; u += 0.15)
        {
            const double expected = WeightedReference(u, 0, 3, 4, -2, w.right / 9999.0, w.left / 9999.0, 2.0);
            EXPECT_NEAR(At(2.0 * u), expected, 2e-3) << "weights " << w.right << " " << w.left << " u " << u;
        }
    }
}

TEST_F(KFCurveEvalTest, DerivativesAtATime)
{
    const int user = kCubic | kUser | kBreak;
    Add(0.0, 0.0f, user, 4.0f, -2.0f);
    Add(2.0, 3.0f, kLinear);
    Add(3.0, 5.0f, user | kWeightedBoth, 1.0f, 1.0f, 2000, 7000);
    Add(5.0, 1.0f, user, 0.0f, 0.0f);

    // Between keys the slope is that of the value curve: compare with central differences.
    for (double t : {0.3, 1.1, 1.9, 3.4, 4.6})
    {
        // No sampled time is closer than 0.1 s to a key, so both points of the difference stay
        // inside one segment.
        const double h = 1e-3;
        const double numeric = (At(t + h) - At(t - h)) / (2 * h);
        EXPECT_NEAR(mCurve->EvaluateLeftDerivative(Sec(t)), numeric, 2e-2) << t;
        EXPECT_EQ(mCurve->EvaluateLeftDerivative(Sec(t)), mCurve->EvaluateRightDerivative(Sec(t))) << t;
    }
    EXPECT_FLOAT_EQ(mCurve->EvaluateLeftDerivative(Sec(2.5)), 2.0f); // linear segment
    // On a key: the key's own slopes.
    EXPECT_EQ(mCurve->EvaluateLeftDerivative(Sec(2.0)), mCurve->KeyGetLeftDerivative(1));
    // The sides are checked separately because they can differ at a key: here the cubic before it
    // arrives with the stored slope -2, while the line after it climbs at 2.
    EXPECT_EQ(mCurve->EvaluateRightDerivative(Sec(2.0)), mCurve->KeyGetRightDerivative(1));
    // Outside the keys there is no slope, even when extrapolation keeps one.
    mCurve->mPreExtrapolation = kKeepSlope;
    mCurve->mPostExtrapolation = kKeepSlope;
    EXPECT_EQ(mCurve->EvaluateLeftDerivative(Sec(-1.0)), 0.0f);
    EXPECT_EQ(mCurve->EvaluateRightDerivative(Sec(-1.0)), 0.0f);
    EXPECT_EQ(mCurve->EvaluateLeftDerivative(Sec(9.0)), 0.0f);
    EXPECT_EQ(mCurve->EvaluateRightDerivative(Sec(9.0)), 0.0f);
}

TEST_F(KFCurveEvalTest, CandidateEvaluateCachesOneTimeUntilTheKeysChange)
{
    TwoLinearKeys();
    EXPECT_FLOAT_EQ(mCurve->CandidateEvaluate(Sec(0.5)), 5.0);
    // A change behind the curve's back is not seen: the cached value answers.
    mCurve->InternalPriKeyGetPtr(1)->mValue = 20.0f;
    // A new evaluation would give (0 + 20) / 2 = 10, so 5 proves that the cached value was
    // returned.
    EXPECT_FLOAT_EQ(mCurve->CandidateEvaluate(Sec(0.5)), 5.0);
    // A key edit resets the candidate and forces a new evaluation.
    KFCurveKey key = mCurve->KeyGet(1);
    key.mValue = 30.0f;
    ASSERT_TRUE(mCurve->KeySet(1, key));
    EXPECT_FLOAT_EQ(mCurve->CandidateEvaluate(Sec(0.5)), 15.0);

    // The largest time marks "no candidate": a value asked there is evaluated, never
    // taken from the cleared candidate.
    mCurve->CandidateClear();
    EXPECT_EQ(mCurve->CandidateEvaluate(DezTime(LLONG_MAX)), 30.0);
    EXPECT_FALSE(mCurve->IsCandidate());
}

TEST_F(KFCurveEvalTest, RepeatedKeySequence)
{
    Add(0.0, 0.0f, kLinear);
    Add(1.0, 1.0f, kLinear);
    Add(2.0, 2.0f, kLinear);
    mCurve->mPreExtrapolation = kRepetition;
    mCurve->mPostExtrapolation = kMirror;
    mCurve->mPreExtrapolationCount = 2;
    mCurve->mPostExtrapolationCount = 2;
    // Each repeat shares its border key with its neighbour and so adds only 2 of the 3 keys: 4
    // before, 4 after, 11 in all.
    EXPECT_EQ(mCurve->KeyGetCountAll(), 3 + 4 * 2);
    // The segment result is 0 before the repeats, 1 in the pre repeats, 2 on the keys, 3 in the
    // post repeats and 4 past them; an index outside both ends gives the nearest end key. Index 3
    // is 3 mod 2, key 1. Index 7 starts the mirror and steps back from key 2 to key 1, and index
    // 10 is on key 2 again.
    struct Case
    {
        int index, segment, key;
    };
    // Pre: 4 repeated indexes, keys: indexes 4 to 6, post: 4 mirrored indexes.
    const Case cases[] = {{-1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {3, 1, 1},  {4, 2, 0},  {6, 2, 2},
                          {7, 3, 1},  {8, 3, 0}, {9, 3, 1}, {10, 3, 2}, {11, 4, 2}, {500, 4, 2}};
    for (const Case& c : cases)
    {
        int segment = -7;
        EXPECT_EQ(mCurve->MapIndexAll(c.index, segment), c.key) << c.index;
        EXPECT_EQ(segment, c.segment) << c.index;
    }
    mCurve->mPostExtrapolationCount = kUnlimited;
    // One endless side makes the count saturate rather than overflow. Without keys it is 0, even
    // with the unlimited count still set.
    EXPECT_EQ(mCurve->KeyGetCountAll(), INT_MAX);
    mCurve->KeyClear();
    int segment = -7;
    EXPECT_EQ(mCurve->KeyGetCountAll(), 0);
    EXPECT_EQ(mCurve->MapIndexAll(3, segment), -1);
}

} // namespace
