/*
 * Checks the conversion between timecode fields (hours, minutes, seconds, frames, field) and
 * 64-bit ticks, with 141120000 ticks to a second. The Set functions add fields up to a tick count,
 * and the Get functions split a count into reference parameters and return the ticks left over, so
 * Set of the split plus the remainder must give the input back. Drop-frame labels, legacy ticks
 * and whole-unit counts are checked against fixed numbers as well.
 */
#include "diviva/objects/deztimecode.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace diviva;

namespace
{
struct Split
{
    int h = 0, m = 0, s = 0, f = 0, field = 0;
    long long left = 0;
};
} // namespace

TEST(Timecode, ThirtyFpsSetAndSplit)
{
    EXPECT_EQ(DezTCSetNTSC(1, 0, 0, 0, 0), 508032000000LL);
    Split r;
    r.left = DezTCGetNTSC(508032000000LL + 4704000LL * 3 + 2352000LL + 5, r.h, r.m, r.s, r.f, r.field);
    EXPECT_EQ(r.h, 1);
    EXPECT_EQ(r.m, 0);
    EXPECT_EQ(r.s, 0);
    EXPECT_EQ(r.f, 3);
    EXPECT_EQ(r.field, 1);
    EXPECT_EQ(r.left, 5);
    // Fields are not range-checked: 90 seconds add 90 seconds.
    EXPECT_EQ(DezTCSetNTSC(0, 0, 90, 0, 0), 90 * 141120000LL);
}

// Only the hours go below zero: -1 tick becomes hour -1 plus an hour less one tick, which is
// 59:59, frame 29 and 4703999 ticks over. The smaller fields and the remainder stay non-negative.
TEST(Timecode, NegativeTimesSplitWithHoursTowardMinusInfinity)
{
    Split r;
    r.left = DezTCGetRate(-1, r.h, r.m, r.s, r.f, 4704000);
    EXPECT_EQ(r.h, -1);
    EXPECT_EQ(r.m, 59);
    EXPECT_EQ(r.s, 59);
    EXPECT_EQ(r.f, 29);
    EXPECT_EQ(r.left, 4703999);
    // A rate without frame length does not divide by zero.
    r.left = DezTCGetRate(141120000LL + 7, r.h, r.m, r.s, r.f, 0);
    EXPECT_EQ(r.s, 1);
    EXPECT_EQ(r.f, 0);
    EXPECT_EQ(r.left, 7);
}

TEST(Timecode, NonDropFamiliesRoundTrip)
{
    using SetFn = long long (*)(int, int, int, long long, int);
    using GetFn = long long (*)(long long, int&, int&, int&, int&, int&);
    // Pairs a Set and a Get with the tick length of their frame and field. A timecode second need
    // not be a real one: 4708704 * 30 is 141261120, slightly more than 141120000.
    struct Family
    {
        SetFn set;
        GetFn get;
        long long frame;
        long long field;
        int framesPerSecond;
    };
    const Family families[] = {
        {DezTCSetNTSC, DezTCGetNTSC, 4704000, 2352000, 30},
        {DezTCSetPAL, DezTCGetPAL, 5644800, 2822400, 25},
        {DezTCSetMNTSCnd, DezTCGetMNTSCnd, 4708704, 2354352, 30},
        {DezTCSetMNTSC_2Xnd, DezTCGetMNTSC_2Xnd, 2354352, 1177176, 60},
        {DezTCSetMNTSC_4Xnd, DezTCGetMNTSC_4Xnd, 1177176, 588588, 120},
        {DezTCSetFILMND, DezTCGetFILMND, 5885880, 2942940, 24},
    };
    for (const Family& fam : families)
    {
        // One timecode second is exactly framesPerSecond frames.
        EXPECT_EQ(fam.set(0, 0, 1, 0, 0), fam.frame * fam.framesPerSecond);
        EXPECT_EQ(fam.set(0, 0, 0, 0, 1), fam.field);
        // 508540032000 is one hour of 4708704-tick frames (4708704 * 30 * 3600), so in that family
        // the value lies 777 ticks past hour 3.
        for (long long t : {0LL, 1LL, 12345678901LL, 508540032000LL * 3 + 777, -5LL, -987654321012LL})
        {
            Split r;
            r.left = fam.get(t, r.h, r.m, r.s, r.f, r.field);
            EXPECT_GE(r.left, 0);
            EXPECT_LT(r.left, fam.field);
            EXPECT_EQ(fam.set(r.h, r.m, r.s, r.f, r.field) + r.left, t) << t;
        }
    }
    Split r;
    r.left = DezTCGetFILM(5880000LL * 25 + 3, r.h, r.m, r.s, r.f);
    EXPECT_EQ(r.s, 1);
    EXPECT_EQ(r.f, 1);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(DezTCSetFILM(0, 0, 1, 1), 5880000LL * 25);
    EXPECT_EQ(DezTCSetRate(0, 1, 0, 2, 1176000), 8467200000LL + 2352000LL);
}

TEST(Timecode, DropFrameSetAndSplit)
{
    // The first minute has 1800 frames, and 1800 * 4708704 is 8475667200. Label 0:01:00 frame 2
    // therefore follows directly after 0:00:59 frame 29.
    EXPECT_EQ(DezTCSetMNTSC(0, 1, 0, 2, 0), 8475667200LL);
    // Frames 0 and 1 of a dropped minute do not exist and land on frame 2.
    EXPECT_EQ(DezTCSetMNTSC(0, 1, 0, 0, 0), 8475667200LL);
    // Nine of the ten minutes drop two labels, so ten minutes hold 18000 - 18 = 17982 frames, and
    // 17982 * 4708704 is 84671915328.
    EXPECT_EQ(DezTCSetMNTSC(0, 10, 0, 0, 0), 84671915328LL);
    Split r;
    r.left = DezTCGetMNTSC(8475667200LL, r.h, r.m, r.s, r.f, r.field);
    EXPECT_EQ(r.m, 1);
    EXPECT_EQ(r.s, 0);
    EXPECT_EQ(r.f, 2);
    EXPECT_EQ(r.left, 0);
    r.left = DezTCGetMNTSC(84671915328LL, r.h, r.m, r.s, r.f, r.field);
    EXPECT_EQ(r.m, 10);
    EXPECT_EQ(r.s, 0);
    EXPECT_EQ(r.f, 0);
    EXPECT_EQ(DezTCSetMNTSC(1, 0, 0, 0, 0), 508031491968LL);
}

TEST(Timecode, DropFrameEveryFrameOfTwoHoursRoundTrips)
{
    constexpr long long frame = 4708704;
    Split prev;
    // 107892 frames make one drop-frame hour (6 * 17982). The ten frames beyond two hours let the
    // final split reach hour 2.
    for (long long n = 0; n < 107892LL * 2 + 10; ++n)
    {
        Split r;
        r.left = DezTCGetMNTSC(n * frame + 1234, r.h, r.m, r.s, r.f, r.field);
        ASSERT_EQ(r.left, 1234);
        ASSERT_EQ(r.field, 0);
        ASSERT_EQ(DezTCSetMNTSC(r.h, r.m, r.s, r.f, 0), n * frame) << n;
        // No dropped label is ever produced.
        ASSERT_FALSE(r.s == 0 && r.f < 2 && r.m % 10 != 0) << n;
        ASSERT_LT(r.f, 30);
        ASSERT_LT(r.s, 60);
        ASSERT_LT(r.m, 60);
        prev = r;
    }
    EXPECT_EQ(prev.h, 2);
}

TEST(Timecode, LegacyTicks)
{
    EXPECT_EQ(DezTCFromLegacy(46186158000LL), 141120000LL);
    EXPECT_EQ(DezTCToLegacy(141120000LL), 46186158000LL);
    // A tick is about 327.28 legacy ticks and the conversion rounds to the nearest: 163 is just
    // under half a tick, 164 just over.
    EXPECT_EQ(DezTCFromLegacy(163), 0);
    EXPECT_EQ(DezTCFromLegacy(164), 1);
    EXPECT_EQ(DezTCToLegacy(1), 327);
    EXPECT_EQ(DezTCToLegacy(4704000), 1539538600LL);
    EXPECT_EQ(DezTCToLegacy(-4704000), -1539538600LL);
    EXPECT_EQ(DezTCFromLegacy(-46186158000LL), -141120000LL);
    // Zero and the two infinities pass through unscaled.
    for (long long v : {0LL, (long long)INT64_MAX, (long long)-INT64_MAX})
    {
        EXPECT_EQ(DezTCFromLegacy(v), v);
        EXPECT_EQ(DezTCToLegacy(v), v);
    }
    // Every tick survives a trip through the finer legacy tick.
    for (long long t : {1LL, 2LL, 141119999LL, 508032000000LL * 5 + 12345, -77LL, -3600LL * 141120000 - 1})
        EXPECT_EQ(DezTCFromLegacy(DezTCToLegacy(t)), t) << t;
    // Every 64-bit legacy value converts without overflow.
    EXPECT_LT(DezTCFromLegacy(INT64_MIN), 0);
}

TEST(Timecode, LegacyConversionSaturatesBeyondItsRange)
{
    // About 6.3 years of ticks no longer fit as legacy ticks: they become the infinities.
    const long long far = 141120000LL * 3600 * 24 * 365 * 7;
    EXPECT_EQ(DezTCToLegacy(far), INT64_MAX);
    EXPECT_EQ(DezTCToLegacy(-far), -INT64_MAX);
    EXPECT_EQ(DezTCToLegacy(INT64_MAX - 1), INT64_MAX);
    // INT64_MIN keeps its own value and does not become -INT64_MAX.
    EXPECT_EQ(DezTCToLegacy(INT64_MIN), INT64_MIN);
    const long long near = 141120000LL * 3600 * 24 * 365 * 6;
    EXPECT_EQ(DezTCFromLegacy(DezTCToLegacy(near)), near);
}

TEST(Timecode, WholeCountsAndDefinition)
{
    EXPECT_EQ(DezTCSeconds(141120000LL * 3 - 1), 2);
    // Whole counts cut toward zero, so one tick short of -3 seconds gives -2, while the hour field
    // of a split rounds down.
    EXPECT_EQ(DezTCSeconds(-141120000LL * 3 + 1), -2);
    EXPECT_EQ(DezTCMinutes(8467200000LL * 61), 61);
    EXPECT_EQ(DezTCHours(508032000000LL * 2 + 5), 2);
    EXPECT_EQ(DezTCGetDefinition(), 127);
    DezTCSetDefinition(0);
    EXPECT_EQ(DezTCGetDefinition(), 0);
    // The definition is shared state. 5 reads back as 127, which also restores the value the test
    // found at its start.
    DezTCSetDefinition(5);
    EXPECT_EQ(DezTCGetDefinition(), 127);
}

TEST(Timecode, HugeFieldsWrapWithoutTrapping)
{
    // Not range-checked; the result wraps like the 64-bit sum instead of trapping.
    const long long t = DezTCSetNTSC(INT32_MAX, INT32_MAX, INT32_MAX, INT64_MAX, INT32_MAX);
    (void)t;
    const long long d = DezTCSetMNTSC(INT32_MIN, INT32_MIN, INT32_MIN, INT64_MIN, INT32_MIN);
    (void)d;
    Split r;
    DezTCGetMNTSC(INT64_MIN, r.h, r.m, r.s, r.f, r.field);
    EXPECT_LT(r.h, 0);
    DezTCGetNTSC(INT64_MAX, r.h, r.m, r.s, r.f, r.field);
    EXPECT_GT(r.h, 0);
}
