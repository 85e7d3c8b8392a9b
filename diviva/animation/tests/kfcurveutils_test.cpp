// Whole-curve helpers: key-kind summaries, comparison, conversion, resampling and merging.
#include "diviva/animation/kfcurveutils.h"

#include <gtest/gtest.h>

#include <vector>

#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"
#include "diviva/objects/dezstatus.h"

using namespace diviva;
using namespace diviva::kftest;

namespace
{

using Def = DezAnimCurveDef;

// The broken auto kind has 0x800 but not the time independence bit 0x2000 that kAuto carries, so
// the two differ in more than the break.
constexpr int kConstant = 0x02;
constexpr int kLinear = 0x04;
constexpr int kAuto = 0x2108;
constexpr int kAutoBroken = 0x0908;
constexpr int kUser = 0x0408;
constexpr int kUserBroken = 0x0C08;
constexpr int kTCB = 0x0208;

// Adds two empty curves to the fixture's own, so a test can keep source, insert and result apart.
class KFUtils : public KFModelTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it allocates the pools that creating curves depends on.
        KFModelTest::SetUp();
        for (KFCurve*& c : mMore)
            c = KFCurveCreate();
    }
    void TearDown() override
    {
        for (KFCurve* c : mMore)
            c->Destroy();
        // The base goes last because it frees the pools, and the extra curves must be destroyed
        // before that.
        KFModelTest::TearDown();
    }
    KFCurve& D() { return *mMore[0]; }
    KFCurve& E() { return *mMore[1]; }

    // Keys at 0, 1, 2 ... s with the given values and flags.
    static void Keys(KFCurve& c, const std::vector<float>& values, int flags)
    {
        // The keys are appended after those already present, so the curve must be empty for key i
        // to sit at i seconds.
        for (size_t i = 0; i < values.size(); ++i)
            AppendRaw(c, Seconds(double(i)), values[i], flags);
    }
    static std::vector<double> Times(KFCurve& c)
    {
        std::vector<double> times;
        for (int i = 0; i < c.KeyGetCount(); ++i)
            times.push_back(c.KeyGet(i).mTime.GetSecondDouble());
        return times;
    }

    KFCurve* mMore[2] = {};
};

TEST_F(KFUtils, GlobalInterpolationAndTangentSummaries)
{
    // The summary is the bitwise OR of the kinds found: constant 2 and cubic 8 give 10, and such a
    // mix is reported as error 1 although the call still succeeds.
    struct Case
    {
        const char* what;
        std::vector<int> flags;
        bool result;
        unsigned interpolation, tangent;
        int error; // last error after the call; 7 stands for "left as it was"
    } cases[] = {
        {"cubic keys", {kAuto, kAuto, kAuto}, true, 8, 0x100, 7},
        {"constant then cubic", {kConstant, kAuto, kAuto}, true, 10, 0x100, 1},
        {"no keys", {}, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        C().KeyClear();
        for (size_t i = 0; i < c.flags.size(); ++i)
            AppendRaw(C(), Seconds(double(i)), 1.0f, c.flags[i]);
        // The 99 shows that the call writes its output even when it fails; without keys it must
        // become 0.
        unsigned out = 99;
        DezStatus status;
        // The error code is static and survives between calls, so it is set again before each one
        // to show whether the call touched it.
        KFCurveUtils::smErrorCode = 7;
        EXPECT_EQ(KFCurveUtils::GetGlobalInterpolation(out, C(), &status), c.result);
        EXPECT_EQ(out, c.interpolation);
        EXPECT_EQ(KFCurveUtils::GetLastErrorID(), c.error);
        if (!c.result)
        {
            EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
            EXPECT_STREQ(status.GetErrorString(), "No keys");
        }
        KFCurveUtils::smErrorCode = 7;
        // The status pointer is optional, and null is passed here even for the curve without keys.
        EXPECT_EQ(KFCurveUtils::GetGlobalTangeant(out, C(), nullptr), c.result);
        EXPECT_EQ(out, c.tangent);
    }

    C().KeyClear();
    const int kinds[] = {kConstant, kLinear, kAuto, kAutoBroken, kUser, kUserBroken, kTCB};
    for (int i = 0; i < 7; ++i)
        AppendRaw(C(), Seconds(i), 0.0f, kinds[i]);
    // Starting from 9 shows that the counts are set afresh and not added to what the array held.
    int counts[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(KFCurveUtils::GetInterpolationAndTangeantCount(C(), counts));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(counts[i], 1) << i;
}

TEST_F(KFUtils, CompareCurveLooksAtWhatEachKeyUses)
{
    // Each change is applied to a copy of a curve with one user, one auto and one TCB key. Data
    // counts only if the key's mode reads it: a stored slope matters on the user key but not on
    // the auto key, which computes its own.
    struct Case
    {
        const char* what;
        void (*change)(KFCurve&);
        bool same;
    } cases[] = {
        {"a copy", [](KFCurve&) {}, true},
        {"a value", [](KFCurve& c) { c.InternalPriKeyGetPtr(1)->mValue = 2.5f; }, false},
        {"a time", [](KFCurve& c) { c.InternalPriKeyGetPtr(2)->mTime = Seconds(2.5); }, false},
        {"the default value", [](KFCurve& c) { c.SetValue(4.0f); }, false},
        {"a user slope", [](KFCurve& c) { c.KeySetDataFloat(0, Def::eRightSlope, 3.0f); }, false},
        {"a TCB bias", [](KFCurve& c) { c.KeySetDataFloat(2, Def::eTCBBias, 0.5f); }, false},
        {"an auto key's data", [](KFCurve& c) { c.KeySetDataFloat(1, Def::eRightSlope, 30.0f); }, true},
        {"an interpolation", [](KFCurve& c) { c.InternalPriKeyAttrGetPtr(1)->mFlags = kLinear; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        C().KeyClear();
        AppendRaw(C(), Seconds(0), 0.0f, kUser);
        AppendRaw(C(), Seconds(1), 2.0f, kAuto);
        AppendRaw(C(), Seconds(2), 1.0f, kTCB);
        D().CopyFrom(C(), true);
        // The copy gets attributes of its own. A change through an attribute shared with the
        // source would alter both curves and hide the difference.
        for (int i = 0; i < 3; ++i)
            D().KeyAttrSeparate(i);
        c.change(D());
        EXPECT_EQ(KFCurveUtils::CompareCurve(&C(), &D()), c.same);
    }
    EXPECT_FALSE(KFCurveUtils::CompareCurve(&C(), nullptr));
}

TEST_F(KFUtils, ResampleWithFixedOrCopiedModes)
{
    // A linear ramp 0 -> 10 over 10 s.
    AppendRaw(C(), Seconds(0), 0.0f, kLinear);
    AppendRaw(C(), Seconds(10), 10.0f, kLinear);
    // Samples run from start in steps of the period. With period 3 the last step lands on 9, and
    // stopKey adds one more key at 10; with period 2 the last step already lands on 10 and must
    // not be doubled.
    struct Case
    {
        double start, stop, period;
        bool stopKey;
        std::vector<double> times;
    } cases[] = {
        {0, 10, 3, true, {0, 3, 6, 9, 10}},
        {0, 10, 3, false, {0, 3, 6, 9}},
        {0, 10, 2, true, {0, 2, 4, 6, 8, 10}},
        {1, 3, 5, true, {1, 3}}, // a period longer than the span
        {4, 4, 1, true, {}},     // an empty span changes nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.period);
        D().KeyClear();
        DezTime start = Seconds(c.start), stop = Seconds(c.stop), period = Seconds(c.period);
        KFCurveUtils::Resample(C(), D(), start, stop, period, Def::eInterpolationCubic, Def::eTangentAuto,
                               c.stopKey);
        EXPECT_EQ(Times(D()), c.times);
        for (int i = 0; i < D().KeyGetCount(); ++i)
        {
            // On this ramp the value equals the time in seconds, so the expected times serve as
            // expected values too.
            EXPECT_NEAR(D().KeyGet(i).mValue, c.times[size_t(i)], 1e-5);
            EXPECT_EQ(D().KeyGetFlags(i), kAuto);
        }
    }

    // Copied modes: each sample takes the modes of the source key at or before it.
    C().KeyClear();
    // The samples fall at 1, 3, 5 and 7 s, each between two source keys or past the last one. D is
    // empty here, as the last case above cleared it and added nothing.
    AppendRaw(C(), Seconds(0), 0.0f, kLinear);
    AppendRaw(C(), Seconds(2), 4.0f, kTCB);
    AppendRaw(C(), Seconds(4), 0.0f, kUserBroken);
    AppendRaw(C(), Seconds(6), 1.0f, kUser);
    DezTime start = Seconds(1), stop = Seconds(7), period = Seconds(2);
    KFCurveUtils::Resample(C(), D(), start, stop, period, false);
    ASSERT_EQ(Times(D()), (std::vector<double>{1, 3, 5, 7}));
    EXPECT_EQ(D().KeyGetFlags(0), kLinear);
    // The TCB mode is not copied; the sample falls back to the auto mode.
    EXPECT_EQ(D().KeyGetFlags(1), kAuto); // from a TCB key
    EXPECT_EQ(D().KeyGetFlags(2), kUserBroken);
    // The last source key, at 6 s, is a user key, yet a sample after it gets the auto mode and not
    // that key's.
    EXPECT_EQ(D().KeyGetFlags(3), kAuto); // past the keys
    // A copied user mode needs explicit slopes, so they are taken from the source curve at the
    // sample time.
    EXPECT_NEAR(D().KeyGetRightDerivative(2), C().EvaluateRightDerivative(Seconds(5)), 1e-4);
}

TEST_F(KFUtils, ResampleInPlaceReplacesTheSpan)
{
    Keys(C(), {0.0f, 4.0f}, kLinear);
    // The infinite limits are cut to the curve's own span, 0 to 1 s; sampling then gives five
    // keys.
    KFCurveUtils::Resample(C(), Seconds(0.25), DezTimeMinusInfinite, DezTimeInfinite, false);
    EXPECT_EQ(Times(C()), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_NEAR(C().Evaluate(Seconds(0.5)), 2.0, 1e-5);

    // On the frame grid: start 0.3 s moves to 0.5 s; the span from 0.3 s is replaced.
    C().KeyClear();
    Keys(C(), {0.0f, 4.0f, 8.0f}, kLinear);
    // The grid consists of multiples of the period, so the first sample moves from 1.2 s up to 1.5
    // s and the next is at 2 s. The key at 1 s lies before the span and stays.
    KFCurveUtils::Resample(C(), Seconds(0.5), Seconds(1.2), Seconds(2), true);
    EXPECT_EQ(Times(C()), (std::vector<double>{0, 1, 1.5, 2}));
}

TEST_F(KFUtils, MergeReplacesTheInsertSpanAndJoinsUserSlopes)
{
    // The base follows the square of the time: the value at i is i x i and the slope 2 x i.
    // Element 0 of a key's data is its own right slope and element 1 the left slope of the next
    // key, hence 2 x i + 2.
    Keys(C(), {0.0f, 1.0f, 4.0f, 9.0f, 16.0f}, kUser);
    for (int i = 0; i < 5; ++i)
    {
        C().KeySetDataFloat(i, Def::eRightSlope, float(2 * i));
        C().KeySetDataFloat(i, Def::eNextLeftSlope, float(2 * i + 2));
    }
    AppendRaw(D(), Seconds(1.5), 5.0f, kAuto);
    AppendRaw(D(), Seconds(2.5), 6.0f, kAuto);

    KFCurveUtils::Merge(C(), D(), E());
    // The insert spans 1.5 to 2.5 s, so the base key at 2 s is dropped. The checks below index
    // into the result, so a wrong key count has to stop the test here.
    ASSERT_EQ(Times(E()), (std::vector<double>{0, 1, 1.5, 2.5, 3, 4}));
    EXPECT_EQ(E().KeyGet(2).mValue, 5.0f);
    // The key before the span ends with the base's slope at the span's start ...
    EXPECT_FLOAT_EQ(E().KeyGet(1).mData[1], C().EvaluateRightDerivative(Seconds(1.5)));
    // ... and the last inserted key hands over to the base with a broken user tangent.
    const KFCurveKey last = E().KeyGet(3);
    // The mask keeps the interpolation and tangent mode bits. The key must be broken because its
    // right slope comes from the base while its left side belongs to the inserted part.
    EXPECT_EQ(last.mFlags & 0x0F0E, kUserBroken);
    EXPECT_FLOAT_EQ(last.mData[0], C().EvaluateLeftDerivative(Seconds(2.5)));
    // The rest of the segment leads to the base key at 3 s, so its end slope is the one stored
    // with the removed key at 2 s: 2 x 2 + 2 = 6.
    EXPECT_FLOAT_EQ(last.mData[1], C().KeyGet(2).mData[1]);
    EXPECT_EQ(C().KeyGetCount(), 5); // the base is untouched

    // An insert covering the base replaces it; an empty insert keeps the base.
    AppendRaw(D(), Seconds(9), 1.0f, kAuto);
    // Removing the higher index first keeps index 0 valid, and just the key at 9 s remains.
    D().KeyRemove(1);
    D().KeyRemove(0);
    // This leftover key must be gone after the merge, which shows that the destination is replaced
    // and not added to.
    AppendRaw(E(), Seconds(20), 0.0f, kAuto);
    KFCurve* cover = KFCurveCreate();
    AppendRaw(*cover, Seconds(-1), 0.0f, kAuto);
    AppendRaw(*cover, Seconds(5), 0.0f, kAuto);
    KFCurveUtils::Merge(C(), *cover, E());
    EXPECT_EQ(Times(E()), (std::vector<double>{-1, 5}));
    cover->KeyClear();
    KFCurveUtils::Merge(C(), *cover, E());
    EXPECT_EQ(Times(E()), (std::vector<double>{0, 1, 2, 3, 4}));
    cover->Destroy();

    // Merging into the base itself works on a copy of it.
    KFCurveUtils::Merge(C(), D(), C());
    // The insert lies past the end of the base, so no base key is dropped and the key at 9 s is
    // appended.
    EXPECT_EQ(Times(C()), (std::vector<double>{0, 1, 2, 3, 4, 9}));
}

TEST_F(KFUtils, ConversionsChangeTheModesOfEveryKey)
{
    KFCurveNode* node = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Translation"), "T");
    ASSERT_NE(node, nullptr);
    for (int child = 0; child < 2; ++child)
    {
        node->Get(child)->FCurveSet(KFCurveCreate(), true);
        KFCurve& c = *node->Get(child)->FCurveGet();
        AppendRaw(c, Seconds(0), 0.0f, kLinear | 0x30000000);
        AppendRaw(c, Seconds(1), 1.0f, kTCB);
    }
    // The walk starts at the parent node and has to reach the curves held by its children.
    KFCurveUtils::ConvertCurveInterpolationRecursive(Def::eInterpolationCubic, Def::eTangentAuto, *node);
    for (int child = 0; child < 2; ++child)
    {
        KFCurve& c = *node->Get(child)->FCurveGet();
        EXPECT_EQ(c.KeyGetFlags(0), kAuto); // velocity bits gone with the change to cubic
        EXPECT_EQ(c.KeyGet(0).mWeight[0], 3333);
        EXPECT_EQ(c.KeyGetFlags(1), kAuto);
    }
    node->Destroy();

    // A constant segment becomes sampled cubic keys; an auto key asked to be user
    // keeps its slopes as user slopes.
    Keys(C(), {0.0f, 2.0f, 3.0f}, kAuto);
    C().InternalPriKeyAttrGetPtr(0)->mFlags = kConstant;
    // The computed slope is read from the source, to be compared with the slope stored for the
    // converted key.
    const float slope = C().KeyGetRightDerivative(1);
    KFCurveUtils::ConvertCurve(C(), D(), Def::eInterpolationCubic, Def::eTangentUser, Seconds(0.5));
    // The constant segment is sampled every 0.5 s, which adds a key at 0.5 s. The segment from 1
    // to 2 s is cubic already and gets no extra keys.
    EXPECT_EQ(Times(D()), (std::vector<double>{0, 0.5, 1, 2}));
    EXPECT_EQ(D().KeyGet(1).mValue, 0.0f); // the constant segment's value
    EXPECT_EQ(D().KeyGetFlags(2), kUser);
    EXPECT_FLOAT_EQ(D().KeyGet(2).mData[0], slope);

    const DezTime t = Seconds(-2);
    // The offset is the first key time minus t, 0 - (-2) = 2 s, the shift that brings t to the
    // start of the curve.
    EXPECT_EQ(KFCurveUtils::FindTimeOffsetBefore(C(), const_cast<DezTime&>(t)), Seconds(2));
    DezTime late = Seconds(5);
    // Past the end the offset is the last key time minus t, 2 - 5 = -3 s; a time that is not past
    // the last key gives zero.
    EXPECT_EQ(KFCurveUtils::FindTimeOffsetAfter(C(), late), Seconds(-3));
    EXPECT_EQ(KFCurveUtils::FindTimeOffsetAfter(C(), const_cast<DezTime&>(t)), DezTime(0));
}

} // namespace
