/*
 * Checks time values kept as 64-bit tick counts, 141120000 to the second, and their conversion to
 * and from frames, SMPTE or frame-count text, spans and the clock. A mode supplies the frame rate
 * and so the ticks per frame, which the splitting, rounding and text tests build on. The global
 * mode, the global protocol and the custom rate are process-wide, and several tests change them
 * without restoring them. Others expect the starting values (30 fps, frame count, custom 12.5
 * fps), so the tests count on a fresh process each.
 */
#include "diviva/objects/deztime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace diviva;

namespace
{
using M = DezTime;

// Uses the buffer form, where `info` sets how much is written: in SMPTE 1 to 4 add hours, minutes,
// seconds and frames, 5 adds a "*" for a fraction and 6 writes the residual in parentheses
// instead. The text is copied into the string before the local buffer goes.
std::string Text(const DezTime& t, int info, DezTime::EMode mode, DezTime::EProtocol protocol)
{
    char buffer[128];
    const unsigned short size = sizeof buffer;
    return t.GetTimeString(buffer, size, info, mode, protocol);
}

// Uses the form that takes a range of elements and returns a string object; the copy is made while
// that temporary still lives.
std::string Elements(const DezTime& t, DezTime::EElement start, DezTime::EElement end, DezTime::EMode mode,
                     DezTime::EProtocol protocol)
{
    return t.GetTimeString(start, end, mode, protocol).Buffer();
}

// Builds a time from a fractional frame number: 1.5 frames at 30 fps become 1.5 * 4704000 =
// 7056000 ticks.
DezTime Frames(double frames, DezTime::EMode mode)
{
    DezTime t;
    t.SetFramePrecise(frames, mode);
    return t;
}
} // namespace

// ---------------------------------------------------------------------------
// Modes and frame rates

TEST(TimeMode, EveryRateHasWholeTicksPerFrame)
{
    for (int m = 1; m < M::eModesCount; ++m)
    {
        const auto mode = static_cast<M::EMode>(m);
        const double rate = DezGetFrameRate(mode);
        const long long perFrame = M::GetOneFrameValue(mode);
        // This mode has no rate, so it must be left before the division below, which would divide
        // by 0.
        if (m == M::eFrames30Drop)
        {
            EXPECT_EQ(rate, 0.0);
            EXPECT_EQ(perFrame, 0);
            continue;
        }
        EXPECT_EQ(perFrame, std::llround(141120000.0 / rate)) << m;
        // Multiplying back gives the full second only if rounding lost nothing. NTSC shows why the
        // tick is so fine: 4704000 * 1.001 is exactly 4708704.
        EXPECT_NEAR(perFrame * rate, 141120000.0, 1e-3) << m;
    }
    EXPECT_EQ(M::GetOneFrameValue(M::eCustom), 11289600); // 12.5 fps until changed
    // The default mode stands for the global one, at the start 30 fps: 141120000 / 30.
    EXPECT_EQ(M::GetOneFrameValue(M::eDefaultMode), 4704000);
}

TEST(TimeMode, LookupsOutsideTheTableStayInside)
{
    for (int m : {-1, 19, 20, 1000, -100000})
    {
        const auto mode = static_cast<M::EMode>(m);
        EXPECT_EQ(DezGetFrameRate(mode), 0.0);
        EXPECT_EQ(M::GetFrameRate(mode), 0.0);
        EXPECT_STREQ(DezGetTimeModeName(mode), "");
        EXPECT_STREQ(DezGetGlobalTimeModeString(mode), "");
        EXPECT_STREQ(DezGetGlobalFrameRateString(mode), "");
        EXPECT_EQ(DezGetOldTimeModeCorrespondance(mode), M::eOldDefaultMode);
        EXPECT_EQ(M::GetOneFrameValue(mode), 0);
        // An unknown mode is ignored here, so the global mode stays at 30 fps for the rest of the
        // loop.
        DezSetGlobalTimeMode(mode, 0);
        EXPECT_EQ(M::GetGlobalTimeMode(), M::eFrames30);
        // An arbitrary value that shows SetTime leaves the time alone when it can't use the mode.
        DezTime t(123);
        t.SetTime(1, 2, 3, 4, 0, mode);
        EXPECT_EQ(t.Get(), 123);
        // Filled with 9 so that the sum below proves the outputs are zeroed even when GetTime
        // fails.
        int h = 9, mi = 9, s = 9, f = 9, field = 9, r = 9;
        EXPECT_FALSE(t.GetTime(h, mi, s, f, field, r, mode));
        EXPECT_EQ(h + mi + s + f + field + r, 0);
        EXPECT_EQ(t.GetFrameCount(mode), 0);
        EXPECT_EQ(Text(t, 5, mode, M::eSMPTE), "");
    }
    // Rows without a name or rate text give empty texts, not null.
    EXPECT_STREQ(DezGetTimeModeName(M::eFrames30Drop), "");
    EXPECT_STREQ(DezGetGlobalFrameRateString(M::eDefaultMode), "");
}

TEST(TimeMode, NamesRateTextsAndLegacyNumbers)
{
    EXPECT_STREQ(DezGetTimeModeName(M::eNTSCDropFrame), "NTSC Drop");
    EXPECT_STREQ(DezGetGlobalFrameRateString(M::eNTSCFullFrame), "29.97 full");
    EXPECT_STREQ(DezGetGlobalTimeModeString(M::ePAL), "PAL");
    EXPECT_EQ(DezGetOldTimeModeCorrespondance(M::eFrames120), M::eOldFrames120);
    EXPECT_EQ(DezGetTimeModeFromOldValue(M::eOldNTSCDropFrame), M::eNTSCDropFrame);
    EXPECT_EQ(DezGetTimeModeFromOldValue(static_cast<M::EOldMode>(10)), M::eFrames30);
    EXPECT_EQ(DezGetTimeModeFromOldValue(M::eOldDefaultMode), M::eDefaultMode);
    EXPECT_EQ(DezGetTimeModeFromOldValue(M::eOldFrames1000), M::eFrames1000);
}

TEST(TimeMode, ModeFromFrameRate)
{
    // The mode's rate is 29.97002997, about 0.00003 away: too far for 1e-8, near enough for 0.001.
    // The full-frame NTSC mode has the same rate, and the drop mode is the one returned.
    EXPECT_EQ(M::ConvertFrameRateToTimeMode(29.97, 1e-8), M::eDefaultMode);
    EXPECT_EQ(M::ConvertFrameRateToTimeMode(29.97, 0.001), M::eNTSCDropFrame);
    EXPECT_EQ(M::ConvertFrameRateToTimeMode(24, 1e-8), M::eFrames24);
    EXPECT_EQ(M::ConvertFrameRateToTimeMode(12.5, 1e-8), M::eCustom);
    // The empty row has no rate: 0 fps is no mode.
    EXPECT_EQ(M::ConvertFrameRateToTimeMode(0, 1e-8), M::eDefaultMode);
    // Comparisons with NaN are false, so no row matches even with a tolerance of 1.
    EXPECT_EQ(M::ConvertFrameRateToTimeMode(std::nan(""), 1), M::eDefaultMode);
}

TEST(TimeMode, ModeFromFrameRateTextSetsTheCustomRate)
{
    // Three spellings of a mode are understood: the bare rate, the rate with its unit, and the
    // name.
    char thirty[] = "30", thirtyFps[] = "30 fps", drop[] = "NTSC Drop";
    EXPECT_EQ(DezGetTimeModeFromFrameRate(thirty), M::eFrames30);
    EXPECT_EQ(DezGetTimeModeFromFrameRate(thirtyFps), M::eFrames30);
    EXPECT_EQ(DezGetTimeModeFromFrameRate(drop), M::eNTSCDropFrame);
    // Text that matches no row means the custom mode, but 29.97 isn't a valid custom rate, so the
    // stored 12.5 and its empty text stay as they were.
    EXPECT_EQ(DezGetTimeModeFromFrameRate("29.97"), M::eCustom);
    EXPECT_EQ(DezGetFrameRate(M::eCustom), 12.5);
    EXPECT_STREQ(DezGetGlobalFrameRateString(M::eCustom), "");
    // Unusable text still answers eCustom, so the return value alone doesn't tell whether the rate
    // was taken; the unchanged rate does.
    for (const char* bad : {"inf", "nan", "abc", "", "-12", "1e400"})
    {
        EXPECT_EQ(DezGetTimeModeFromFrameRate(bad), M::eCustom) << bad;
        EXPECT_EQ(DezGetFrameRate(M::eCustom), 12.5) << bad;
    }
    EXPECT_EQ(DezGetTimeModeFromFrameRate("12"), M::eCustom);
    EXPECT_EQ(DezGetFrameRate(M::eCustom), 12.0);
    EXPECT_STREQ(DezGetGlobalFrameRateString(M::eCustom), "12");
    // 141120000 / 12: the frame length follows the new rate at once.
    EXPECT_EQ(M::GetOneFrameValue(M::eCustom), 11760000);
    // The custom row's text now names it.
    EXPECT_EQ(DezGetTimeModeFromFrameRate("12"), M::eCustom);
    // A leading blank is skipped, and the stored text is written without it.
    EXPECT_EQ(DezGetTimeModeFromFrameRate(" 62.5"), M::eCustom);
    EXPECT_STREQ(DezGetGlobalFrameRateString(M::eCustom), "62.5");
}

TEST(TimeMode, CustomRates)
{
    // The accepted rates cut a second into whole ticks: 12.5 gives 11289600 and 1000 gives 141120.
    for (double ok : {12.5, 24.0, 30.0, 1000.0, 1.0})
        EXPECT_TRUE(DezIsValidCustomFrameRate(ok)) << ok;
    // 11 would need 12829090.9 ticks per frame. Whole ticks alone aren't enough, though: 0.5 would
    // give 282240000 and is still refused.
    for (double bad :
         {11.0, 13.0, 29.97, 0.5, 0.0, -30.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(DezIsValidCustomFrameRate(bad)) << bad;

    double result = 0;
    // 13 lies closer to 13.3 but isn't valid, so the answer is 14, with 10080000 ticks per frame.
    EXPECT_TRUE(DezGetNearestCustomFrameRate(13.3, result));
    EXPECT_EQ(result, 14.0);
    EXPECT_TRUE(DezGetNearestCustomFrameRate(11.2, result));
    EXPECT_EQ(result, 11.2);
    // Anything far below the range ends at the lowest rate, 1, while too large a rate fails.
    EXPECT_TRUE(DezGetNearestCustomFrameRate(-1e300, result));
    EXPECT_EQ(result, 1.0);
    // The marker shows that a failed call leaves the output untouched. 7000 fails although
    // 141120000 / 7000 is a whole 20160.
    result = -1;
    EXPECT_FALSE(DezGetNearestCustomFrameRate(7000, result));
    EXPECT_FALSE(DezGetNearestCustomFrameRate(std::nan(""), result));
    EXPECT_FALSE(DezGetNearestCustomFrameRate(1e300, result));
    EXPECT_EQ(result, -1);
}

TEST(TimeMode, GlobalModeAndProtocol)
{
    EXPECT_EQ(DezGetGlobalTimeModeObject(), &gTimeModeList.mList[M::eFrames30]);
    EXPECT_EQ(M::GetGlobalTimeProtocol(), M::eFrameCount);
    // The default mode refers to the global mode, so it can't become the global mode itself; the
    // call changes nothing.
    DezSetGlobalTimeMode(M::eDefaultMode, 0);
    EXPECT_EQ(M::GetGlobalTimeMode(), M::eFrames30);

    M::SetGlobalTimeMode(M::ePAL);
    EXPECT_EQ(DezGetGlobalTimeMode(), M::ePAL);
    // The default mode now resolves to PAL, and so do the calls below that name no mode: one
    // second is 25 frames.
    EXPECT_EQ(M::GetFrameRate(M::eDefaultMode), 25.0);
    DezTime t;
    t.SetTime(0, 0, 1, 0);
    EXPECT_EQ(t.GetFrameCount(), 25);

    // The custom mode takes a valid rate even while it is current; an invalid one is ignored.
    DezSetGlobalTimeMode(M::eCustom, 48);
    EXPECT_EQ(M::GetOneFrameValue(), 2940000);
    M::SetGlobalTimeMode(M::eCustom, 60);
    EXPECT_EQ(M::GetOneFrameValue(), 2352000);
    // The refused rate leaves both the number and its text at 60.
    M::SetGlobalTimeMode(M::eCustom, 29.97);
    EXPECT_EQ(DezGetFrameRate(M::eCustom), 60.0);
    EXPECT_STREQ(DezGetGlobalFrameRateString(M::eCustom), "60");

    // The free functions and the static members work on the same protocol setting, so either side
    // sees what the other wrote.
    DezSetGlobalTimeFormat(M::eSMPTE);
    EXPECT_EQ(DezGetGlobalTimeFormat(), M::eSMPTE);
    M::SetGlobalTimeProtocol(M::eFrameCount);
    EXPECT_EQ(M::gsGlobalTimeProtocol, M::eFrameCount);
}

TEST(TimeMode, ControlStringList)
{
    // The order matters: the indexes returned further down are positions in this '~'-separated
    // list.
    const char* expected = "120 fps~100 fps~60 fps~50 fps~48 fps~30 fps~NTSC Drop~NTSC Full~PAL~24 fps~"
                           "23.976 fps~Custom~96 fps~72 fps~59.94 fps~119.88 fps";
    char buffer[DezControlStringListSize];
    DezGetControlStringList(buffer, M::eSMPTE);
    EXPECT_STREQ(buffer, expected);
    DezGetControlStringList(buffer, M::eFrameCount);
    EXPECT_STREQ(buffer, expected);
    DezGetControlStringList(buffer, M::eDefaultProtocol);
    EXPECT_STREQ(buffer, "");
    // Seven characters and the terminator fill these eight bytes exactly, so the first entry fits
    // and the rest is cut.
    char small[8];
    DezGetControlStringList(small, sizeof small, M::eSMPTE);
    EXPECT_STREQ(small, "120 fps");

    // Counting from 0, "30 fps" is the sixth entry, and the protocol makes no difference.
    EXPECT_EQ(DezGetFrameRateStringListIndex(M::eFrames30), 5);
    DezSetGlobalTimeFormat(M::eSMPTE);
    EXPECT_EQ(DezGetFrameRateStringListIndex(M::eFrames30), 5);
    EXPECT_EQ(DezGetFrameRateStringListIndex(M::eFrames119dot88), 15);
    // A mode that isn't in the list gives 0, which is also the index of "120 fps".
    EXPECT_EQ(DezGetFrameRateStringListIndex(M::eFrames30Drop), 0);
}

TEST(TimeMode, RatesAsFractions)
{
    struct Case
    {
        DezTime::EMode mode;
        unsigned num, den;
    };
    // Fractional rates are scaled by 100000000. 29.97002997 gives 2997002997, which fits in 32
    // bits; twice that rate would not, so both numbers are halved, and for 119.88 they are
    // quartered. Whole rates keep a denominator of 1.
    const Case cases[] = {
        {M::eNTSCDropFrame, 2997002997u, 100000000u}, {M::eNTSCFullFrame, 2997002997u, 100000000u},
        {M::eFilmFullFrame, 2397602397u, 100000000u}, {M::eFrames59dot94, 2997002997u, 50000000u},
        {M::eFrames119dot88, 2997002997u, 25000000u}, {M::eFrames24, 24u, 1u},
        {M::eCustom, 1250000000u, 100000000u},        {M::eDefaultMode, 0u, 1u},
    };
    for (const Case& c : cases)
    {
        unsigned n = 0, d = 0;
        gTimeModeList.mList[c.mode].GetNumDen(n, d);
        EXPECT_EQ(n, c.num) << c.mode;
        EXPECT_EQ(d, c.den) << c.mode;
    }
    // A fractional custom rate too large for eight decimals in 32 bits is reduced instead of overflowing.
    DezSetGlobalTimeMode(M::eCustom, 62.5);
    unsigned n = 0, d = 0;
    gTimeModeList.mList[M::eCustom].GetNumDen(n, d);
    // Compares the quotient, so the test doesn't fix how far the fraction is reduced.
    EXPECT_EQ(static_cast<double>(n) / d, 62.5);
}

TEST(TimeMode, DropFrameAndSeparator)
{
    EXPECT_TRUE(M::IsDropFrame(M::eNTSCDropFrame));
    EXPECT_FALSE(M::IsDropFrame(M::eNTSCFullFrame));
    // Without an argument the global mode decides, here 30 fps.
    EXPECT_FALSE(M::IsDropFrame());
    EXPECT_EQ(M::GetFrameSeparator(M::eNTSCDropFrame), ';');
    EXPECT_EQ(M::GetFrameSeparator(M::eFrames30), ':');
}

// ---------------------------------------------------------------------------
// Time values

TEST(Time, SecondsAndArithmetic)
{
    DezTime t;
    t.SetSecondDouble(1.5);
    EXPECT_EQ(t.Get(), 211680000);
    t.SetSecondDouble(-1.5);
    EXPECT_EQ(t.Get(), -211680000);
    EXPECT_NEAR(DezTime(141120001).GetSecondDouble(), 1.000000007, 1e-9);
    t.SetSecondDouble(1.0 / 141120000 * 0.996); // 0.996 tick + 0.005 truncates to 1
    EXPECT_EQ(t.Get(), 1);
    // Out of range saturates; NaN is 0.
    t.SetSecondDouble(1e300);
    EXPECT_EQ(t.Get(), INT64_MAX);
    t.SetSecondDouble(-1e300);
    EXPECT_EQ(t.Get(), INT64_MIN);
    t.SetSecondDouble(std::nan(""));
    EXPECT_EQ(t.Get(), 0);

    const DezTime a(10), b(3);
    EXPECT_EQ((a + b).Get(), 13);
    EXPECT_EQ((a - b).Get(), 7);
    EXPECT_EQ((a * 4).Get(), 40);
    EXPECT_EQ((a * b).Get(), 30);
    EXPECT_EQ(a / b, 3);
    // Division truncates toward zero, so -3.33 becomes -3 rather than -4.
    EXPECT_EQ(DezTime(-10) / b, -3);
    // Dividing by a zero time gives 0. The line after is the other case a plain 64-bit division
    // can't represent: the true quotient is one above the largest value, so it wraps.
    EXPECT_EQ(a / DezTime(0), 0);
    EXPECT_EQ(DezTime(INT64_MIN) / DezTime(-1), INT64_MIN);
    EXPECT_EQ((DezTimeInfinite + DezTime(1)).Get(), INT64_MIN); // wraps, no trap
    // The factors are the ticks of an hour (3600 seconds) and a minute (60 seconds). Each count is
    // the whole time in that unit with the rest cut off, toward zero for negative times as well.
    EXPECT_EQ(DezTime(508032000000LL * 2 + 8467200000LL * 3 + 141120000LL * 4).GetHourCount(), 2);
    EXPECT_EQ(DezTime(8467200000LL * 3 + 5).GetMinuteCount(), 3);
    EXPECT_EQ(DezTime(-141120000LL * 4 - 5).GetSecondCount(), -4);
}

TEST(Time, FramesAndFields)
{
    DezTime t;
    // One second and 15 frames are 45 frames; at two fields per frame that makes 90 fields.
    t.SetTime(0, 0, 1, 15, 0, M::eFrames30);
    EXPECT_EQ(t.Get(), 211680000);
    EXPECT_EQ(t.GetFrameCount(M::eFrames30), 45);
    EXPECT_EQ(t.GetFieldCount(M::eFrames30), 90);
    EXPECT_DOUBLE_EQ(t.GetFrameCountPrecise(M::eFrames30), 45.0);
    EXPECT_EQ(t.GetFrameCount(M::eFrames30Drop), 0);
    EXPECT_EQ(t.GetFieldCount(M::eFrames30Drop), 0);
    EXPECT_EQ(t.GetFrameCountPrecise(M::eFrames30Drop), 0.0);

    // Drop-frame numbering skips labels 00 and 01 at the start of this minute, so 00:01:00;02 is
    // frame 1800: 1800 * 4708704 ticks.
    t.SetTime(0, 1, 0, 2, 0, M::eNTSCDropFrame);
    EXPECT_EQ(t.Get(), 8475667200LL);
    t.SetFrame(7, M::eFrames24);
    EXPECT_EQ(t.Get(), 7 * 5880000);
    t.SetFramePrecise(1.5, M::eFrames30);
    EXPECT_EQ(t.Get(), 7056000);
    EXPECT_EQ(t.GetResidual(M::eFrames30), 50);
    // Fields are ignored by families without them.
    t.SetTime(0, 0, 0, 1, 1, M::eFrames24);
    EXPECT_EQ(t.Get(), 5880000);
    t.SetTime(0, 0, 0, 1, 1, M::ePAL);
    // A PAL frame has 5644800 ticks and the second field starts halfway through it.
    EXPECT_EQ(t.Get(), 5644800 + 2822400);

    // Residuals are hundredths of a frame, rounded up.
    t.SetTime(0, 0, 0, 1, 0, 25, M::eFrames30);
    // One frame plus 25 hundredths of the next: 4704000 / 4 is 1176000.
    EXPECT_EQ(t.Get(), 4704000 + 1176000);
    t.SetTime(0, 0, 0, 0, 0, 1, M::eFrames1000);
    EXPECT_EQ(t.Get(), 1412); // 1411.2 rounded up
}

TEST(Time, SplitInEveryFamily)
{
    for (int m = 1; m < M::eModesCount; ++m)
    {
        const auto mode = static_cast<M::EMode>(m);
        // Without a rate there is no frame length, and GetTime would fail.
        if (m == M::eFrames30Drop)
            continue;
        const long long perFrame = M::GetOneFrameValue(mode);
        DezTime t;
        t.SetTime(1, 2, 3, 4, 0, mode);
        int h, mi, s, f, field, r;
        // The outputs aren't initialised above, so the test has to stop here if GetTime fails.
        ASSERT_TRUE(t.GetTime(h, mi, s, f, field, r, mode)) << m;
        EXPECT_EQ(h, 1) << m;
        EXPECT_EQ(mi, 2) << m;
        EXPECT_EQ(s, 3) << m;
        EXPECT_EQ(f, 4) << m;
        EXPECT_EQ(r, 0) << m;
        // A quarter frame later the residual counts 25 hundredths.
        DezTime q(t.Get() + perFrame / 4);
        ASSERT_TRUE(q.GetTime(h, mi, s, f, field, r, mode));
        EXPECT_EQ(f, 4) << m;
        EXPECT_EQ(r, 25) << m;
        // Three quarters: families with fields report field 1 and count it as 50.
        DezTime tq(t.Get() + perFrame * 3 / 4);
        ASSERT_TRUE(tq.GetTime(h, mi, s, f, field, r, mode));
        EXPECT_EQ(r, 75) << m;
    }
}

TEST(Time, FramedTime)
{
    // With true the time goes to the nearest frame. The results fit adding half a frame and
    // cutting toward zero: 0.5 becomes 1, but -1.6 becomes -1.1 and so -1, not -2. With false the
    // fraction is simply cut.
    EXPECT_EQ(Frames(0.6, M::eFrames30).GetFramedTime(true).Get(), 4704000);
    EXPECT_EQ(Frames(0.4, M::eFrames30).GetFramedTime(true).Get(), 0);
    EXPECT_EQ(Frames(0.5, M::eFrames30).GetFramedTime(true).Get(), 4704000);
    EXPECT_EQ(Frames(2.9, M::eFrames30).GetFramedTime(false).Get(), 2 * 4704000);
    EXPECT_EQ(Frames(-1.6, M::eFrames30).GetFramedTime(true).Get(), -4704000);
    // Even the largest time, where adding half a frame could overflow, must land on a frame
    // boundary.
    EXPECT_EQ(DezTimeInfinite.GetFramedTime(true).Get() % 4704000, 0);
}

TEST(Time, SmpteText)
{
    DezTime t;
    t.SetTime(0, 1, 0, 2, 0, M::eNTSCDropFrame);
    // Hours have three digits, and the separator before the frames is ';' in drop-frame modes.
    EXPECT_EQ(Elements(t, M::eHours, M::eFrames, M::eNTSCDropFrame, M::eSMPTE), "000:01:00;02");

    const DezTime oneAndHalf = Frames(1.5, M::eFrames30);
    // The "*" marks a time between two frames and "(50)" gives the hundredths. The frame-count
    // form of the same range stops at the "*".
    EXPECT_EQ(Elements(oneAndHalf, M::eHours, M::eResidual, M::eFrames30, M::eSMPTE), "000:00:00:01* (50)");
    EXPECT_EQ(Elements(oneAndHalf, M::eHours, M::eResidual, M::eFrames30, M::eFrameCount), "1*");
    EXPECT_EQ(Elements(oneAndHalf, M::eSeconds, M::eFrames, M::eFrames30, M::eSMPTE), "00:01");
    // When the range runs backwards, just its first element is written.
    EXPECT_EQ(Elements(oneAndHalf, M::eResidual, M::eHours, M::eFrames30, M::eSMPTE), "(50)");
    EXPECT_EQ(Elements(oneAndHalf, M::eHours, M::eResidual, M::eFrames30Drop, M::eSMPTE), "");
    EXPECT_EQ(Elements(oneAndHalf, M::eHours, M::eResidual, M::eFrames30, static_cast<M::EProtocol>(7)), "");
    // A time on a frame boundary gets neither a "*" nor a residual.
    EXPECT_EQ(Elements(DezTime(4704000 * 45), M::eHours, M::eResidual, M::eFrames30, M::eFrameCount), "45");

    EXPECT_EQ(Text(t, 1, M::eNTSCDropFrame, M::eSMPTE), "000");
    EXPECT_EQ(Text(t, 2, M::eNTSCDropFrame, M::eSMPTE), "000:01");
    EXPECT_EQ(Text(t, 3, M::eNTSCDropFrame, M::eSMPTE), "000:01:00");
    EXPECT_EQ(Text(t, 4, M::eNTSCDropFrame, M::eSMPTE), "000:01:00;02");
    EXPECT_EQ(Text(oneAndHalf, 5, M::eFrames30, M::eSMPTE), "000:00:00:01*");
    EXPECT_EQ(Text(oneAndHalf, 6, M::eFrames30, M::eSMPTE), "000:00:00:01 (50)");
    EXPECT_EQ(Text(oneAndHalf, 7, M::eFrames30, M::eSMPTE), "");
    // Infinite times have dashes for digits but keep the mode's separator, and the smallest 64-bit
    // value is written like minus infinity.
    EXPECT_EQ(Text(DezTimeInfinite, 5, M::eNTSCDropFrame, M::eSMPTE), "---:--:--;--");
    EXPECT_EQ(Text(DezTimeMinusInfinite, 5, M::eFrames30, M::eSMPTE), "- ---:--:--:--");
    EXPECT_EQ(Text(DezTime(INT64_MIN), 6, M::eFrames30, M::eSMPTE), "- ---:--:--:-- (--)");
    EXPECT_EQ(Text(DezTimeInfinite, 6, M::eFrames30, M::eSMPTE), "---:--:--:-- (--)");
}

TEST(Time, SmpteTextOfNegativeTimesIsMinusAndTheAbsoluteValue)
{
    DezTime t;
    t.SetSecondDouble(-1.5);
    EXPECT_EQ(Text(t, 4, M::eFrames30, M::eSMPTE), "-000:00:01:15");
    EXPECT_EQ(Text(t, 5, M::eFrames30, M::eSMPTE), "-000:00:01:15");
    EXPECT_EQ(Elements(t, M::eHours, M::eFrames, M::eFrames30, M::eSMPTE), "-000:00:01:15");
    const DezTime minusOneAndHalfFrame = Frames(-1.5, M::eFrames30);
    // In SMPTE the residual belongs to the absolute value, so -1.5 frames read as minus 1 and 50
    // hundredths.
    EXPECT_EQ(Elements(minusOneAndHalfFrame, M::eHours, M::eResidual, M::eFrames30, M::eSMPTE),
              "-000:00:00:01* (50)");
    EXPECT_EQ(Text(minusOneAndHalfFrame, 6, M::eFrames30, M::eSMPTE), "-000:00:00:01 (50)");
    EXPECT_EQ(Elements(minusOneAndHalfFrame, M::eHours, M::eResidual, M::eFrames30, M::eFrameCount), "-1*");
    DezTime back;
    ASSERT_TRUE(back.SetTimeString("-000:00:01:15", M::eFrames30, M::eSMPTE));
    EXPECT_EQ(back.Get(), t.Get());
    // A mode without a family writes nothing, not a lone "-".
    EXPECT_EQ(Text(t, 4, M::eFrames30Drop, M::eSMPTE), "");
}

TEST(Time, FrameCountBufferText)
{
    DezTime t;
    t.SetSecondDouble(1.5);
    EXPECT_EQ(Text(t, 5, M::eFrames30, M::eFrameCount), "45");
    t.SetSecondDouble(-1.5);
    // The buffer form puts a blank after the minus sign, whereas the range form writes "-1*"
    // without one.
    EXPECT_EQ(Text(t, 5, M::eFrames30, M::eFrameCount), "- 45");
    EXPECT_EQ(Text(t, 2, M::eFrames30, M::eFrameCount), "- 45");
    const DezTime f = Frames(1.5, M::eFrames30);
    EXPECT_EQ(Text(f, 5, M::eFrames30, M::eFrameCount), "1*");
    EXPECT_EQ(Text(f, 6, M::eFrames30, M::eFrameCount), "1 (50)");
    EXPECT_EQ(Text(f, 0, M::eFrames30, M::eFrameCount), "");
    // Here the residual isn't that of the absolute value: the count is cut to 1 but the hundredths
    // run up from the frame below, -2 + 0.75 = -1.25, hence 75.
    EXPECT_EQ(Text(Frames(-1.25, M::eFrames30), 6, M::eFrames30, M::eFrameCount), "- 1 (75)");
    EXPECT_EQ(Text(DezTimeInfinite, 3, M::eFrames30, M::eFrameCount), "---");
    EXPECT_EQ(Text(DezTimeMinusInfinite, 3, M::eFrames30, M::eFrameCount), "---");
    // With 5 and 6 the first place holds a blank or a minus, so both infinities have the same
    // width; with 3 the two look alike.
    EXPECT_EQ(Text(DezTimeInfinite, 5, M::eFrames30, M::eFrameCount), " ----");
    EXPECT_EQ(Text(DezTime(INT64_MIN), 5, M::eFrames30, M::eFrameCount), "-----");
    EXPECT_EQ(Text(DezTimeInfinite, 6, M::eFrames30, M::eFrameCount), "  --- (--)");
    EXPECT_EQ(Text(DezTimeMinusInfinite, 6, M::eFrames30, M::eFrameCount), "- --- (--)");
    // The default protocol is the global one (frame count).
    EXPECT_EQ(Text(f, 5, M::eDefaultMode, M::eDefaultProtocol), "1*");
}

TEST(Time, BufferTextNeverPassesTheGivenSize)
{
    DezTime t;
    t.SetTime(12, 34, 56, 7, 0, M::eFrames30);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    const unsigned short six = 6;
    t.GetTimeString(buffer, six, 6, M::eFrames30, M::eSMPTE);
    // Size 6 leaves room for five characters and the terminator, and the byte just past them keeps
    // its 'x'.
    EXPECT_STREQ(buffer, "012:3");
    EXPECT_EQ(buffer[6], 'x');
    const unsigned short one = 1;
    t.GetTimeString(buffer, one, 6, M::eFrames30, M::eSMPTE);
    EXPECT_STREQ(buffer, "");
    // With size 0 there is no room even for a terminator, so the buffer isn't touched at all.
    const unsigned short zero = 0;
    buffer[0] = 'y';
    t.GetTimeString(buffer, zero, 6, M::eFrames30, M::eSMPTE);
    EXPECT_EQ(buffer[0], 'y');
    EXPECT_EQ(t.GetTimeString(nullptr, six, 6, M::eFrames30, M::eSMPTE), nullptr);
}

TEST(Time, ParseSmpteText)
{
    DezTime t;
    ASSERT_TRUE(t.SetTimeString("01:02:03:04", M::eFrames30, M::eSMPTE));
    DezTime e;
    e.SetTime(1, 2, 3, 4, 0, M::eFrames30);
    EXPECT_EQ(t.Get(), e.Get());
    // Digits may be fewer than the written form has, and the last element may have a fraction:
    // half a frame adds 2352000 ticks.
    ASSERT_TRUE(t.SetTimeString("1:2:3:4.5", M::eFrames30, M::eSMPTE));
    EXPECT_EQ(t.Get(), e.Get() + 2352000);
    EXPECT_FALSE(t.SetTimeString("000:00:00:01* (50)", M::eFrames30, M::eSMPTE)); // "*" is not timecode
    ASSERT_TRUE(t.SetTimeString("000:00:00:01 (50)", M::eFrames30, M::eSMPTE));
    EXPECT_EQ(t.Get(), 7056000);
    ASSERT_TRUE(t.SetTimeString("000:01:00;02", M::eNTSCDropFrame, M::eSMPTE));
    EXPECT_EQ(t.Get(), 8475667200LL);
    // Elements are read from the left, so a lone number is hours, not frames.
    ASSERT_TRUE(t.SetTimeString("5", M::eFrames30, M::eSMPTE));
    EXPECT_EQ(t.Get(), 5 * 508032000000LL);

    // A marker value: text that is refused must leave the time as it was. The list covers 19
    // characters, which is one too many, missing or foreign characters, and an hour count whose
    // ticks don't fit in 64 bits.
    t.Set(77);
    for (const char* bad : {"", "1234567890123456789", "1:2:x", "a", "-", "::", "99999999999"})
    {
        EXPECT_FALSE(t.SetTimeString(bad, M::eFrames30, M::eSMPTE)) << bad;
        EXPECT_EQ(t.Get(), 77) << bad;
    }
    EXPECT_FALSE(t.SetTimeString(nullptr, M::eFrames30, M::eSMPTE));
    // 18 characters are still read.
    EXPECT_TRUE(t.SetTimeString("000:00:00:00   (1)", M::eFrames30, M::eSMPTE));
}

TEST(Time, ParseFrameCountText)
{
    DezTime t;
    ASSERT_TRUE(t.SetTimeString("1.5", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), 7056000);
    ASSERT_TRUE(t.SetTimeString("45", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), 45 * 4704000);
    // A trailing "*" is accepted in a frame count and adds nothing, unlike in SMPTE text.
    ASSERT_TRUE(t.SetTimeString("45*", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), 45 * 4704000);
    ASSERT_TRUE(t.SetTimeString("1 (50)", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), 7056000);
    // A residual may stand alone; it then counts from frame 0.
    ASSERT_TRUE(t.SetTimeString("(25)", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), 1176000);
    // A residual after a negative count is counted from the frame below, as the text form writes it.
    ASSERT_TRUE(t.SetTimeString("-1 (75)", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), -5880000 + 1); // -1.25 frames, the hundredths rounded toward zero
    // The same rule with no count: up from frame -1, so -1 + 0.25 = -0.75 frames, or -3528000
    // ticks.
    ASSERT_TRUE(t.SetTimeString("-(25)", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), -3528000 + 1);
    // A plain negative decimal is read as written.
    ASSERT_TRUE(t.SetTimeString("-1.25", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), -5880000 + 1);
    ASSERT_TRUE(t.SetTimeString("-1.5", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), -7056000 + 1);

    t.Set(5);
    // "inf", "nan" and "1e300" are numbers to the usual floating-point readers, but they aren't
    // usable frame counts and must not change the time.
    for (const char* bad : {"", "x", "-x", "1234567890123456789", "inf", "nan", "1e300", "-(x)"})
    {
        EXPECT_FALSE(t.SetTimeString(bad, M::eFrames30, M::eFrameCount)) << bad;
        EXPECT_EQ(t.Get(), 5) << bad;
    }
    EXPECT_FALSE(t.SetTimeString("1", M::eFrames30, static_cast<M::EProtocol>(9)));
}

TEST(Time, TextRoundTrips)
{
    // What the buffer forms write, the parser reads back (to the hundredth of a frame).
    for (double frames : {0.0, 1.0, 1.5, 45.0, 1234.25, -1.0, -1.5, -1.25, -45.0, -100000.75})
    {
        const DezTime t = Frames(frames, M::eFrames30);
        DezTime back;
        // Form 6 is used because it writes the residual as a number; the "*" of form 5 wouldn't
        // keep it, and the SMPTE parser refuses it.
        const std::string six = Text(t, 6, M::eFrames30, M::eFrameCount);
        ASSERT_TRUE(back.SetTimeString(six.c_str(), M::eFrames30, M::eFrameCount)) << six;
        // The tolerance absorbs the single tick that rounding negative residuals adds, far less
        // than a thousandth of a frame.
        EXPECT_NEAR(back.GetFrameCountPrecise(M::eFrames30), frames, 0.001) << six;

        const std::string smpte = Text(t, 6, M::eFrames30, M::eSMPTE);
        ASSERT_TRUE(back.SetTimeString(smpte.c_str(), M::eFrames30, M::eSMPTE)) << smpte;
        EXPECT_NEAR(back.GetFrameCountPrecise(M::eFrames30), frames, 0.001) << smpte;
    }
}

TEST(Time, NumberTextIgnoresTheProcessLocale)
{
    // Under this locale the C library expects a comma, so a locale-dependent reader would stop at
    // the point and take "1.5" as 1. Systems without the locale skip the test.
    if (!std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    DezTime t;
    EXPECT_TRUE(t.SetTimeString("1.5", M::eFrames30, M::eFrameCount));
    EXPECT_EQ(t.Get(), 7056000);
    EXPECT_EQ(DezGetTimeModeFromFrameRate("12.5"), M::eCustom);
    EXPECT_STREQ(DezGetGlobalFrameRateString(M::eCustom), "12.5");
    EXPECT_EQ(Elements(Frames(1.5, M::eFrames30), M::eHours, M::eResidual, M::eFrames30, M::eSMPTE),
              "000:00:00:01* (50)");
    // The locale belongs to the whole process, so it is set back for whatever runs next.
    std::setlocale(LC_ALL, "C");
}

// ---------------------------------------------------------------------------
// Spans and calendar

TEST(TimeSpan, InsideIntersectAndUnion)
{
    // A span contains its earlier end but not its later one, whichever of the two is the start.
    // One with equal ends contains nothing.
    const DezTimeSpan normal(10, 20), reversed(20, 10);
    EXPECT_TRUE(normal.IsInside(10));
    EXPECT_FALSE(normal.IsInside(20));
    EXPECT_TRUE(reversed.IsInside(10));
    EXPECT_FALSE(reversed.IsInside(20));
    EXPECT_FALSE(DezTimeSpan(10, 10).IsInside(10));

    EXPECT_EQ(normal.Intersect(DezTimeSpan(15, 30)), DezTimeSpan(15, 20));
    // Spans that merely touch give a zero-length span at the common point, while a gap of one tick
    // gives the default span.
    EXPECT_EQ(normal.Intersect(DezTimeSpan(20, 30)), DezTimeSpan(20, 20));
    EXPECT_EQ(normal.Intersect(DezTimeSpan(21, 30)), DezTimeSpan());
    // Spans running in opposite directions don't intersect, even over the same range. Two reversed
    // ones do and keep their direction: the smaller start, 20, and the larger stop, 15.
    EXPECT_EQ(normal.Intersect(reversed), DezTimeSpan());
    EXPECT_EQ(reversed.Intersect(DezTimeSpan(30, 15)), DezTimeSpan(20, 15));
    EXPECT_EQ(reversed.Intersect(DezTimeSpan(5, 0)), DezTimeSpan());

    DezTimeSpan u(10, 20);
    // With 1 the span widens to the smaller start and the larger stop; with 0 and 2 below it
    // narrows to the larger start and the smaller stop.
    u.UnionAssignment(DezTimeSpan(5, 15), 1);
    EXPECT_EQ(u, DezTimeSpan(5, 20));
    u.UnionAssignment(DezTimeSpan(8, 12), 0);
    EXPECT_EQ(u, DezTimeSpan(8, 12));
    u.UnionAssignment(DezTimeSpan(30, 40), 2);
    EXPECT_EQ(u, DezTimeSpan(30, 12)); // narrowing does not check for emptiness
    EXPECT_NE(u, DezTimeSpan(30, 13));
    // Widening from the empty span (start at the largest time, stop just above the smallest).
    DezTimeSpan all(DezTimeInfinite, DezTime(INT64_MIN + 1));
    // Any real start is smaller and any real stop larger than these ends, so the first union
    // yields exactly the span added.
    all.UnionAssignment(DezTimeSpan(3, 9), 1);
    EXPECT_EQ(all, DezTimeSpan(3, 9));
}

TEST(LocalTime, ZeroedAndFilledFromTheClock)
{
    DezLocalTime lt;
    EXPECT_EQ(lt.mYear + lt.mMonth + lt.mDay + lt.mHour + lt.mMinute + lt.mSecond + lt.mMillisecond, 0);
    DezGetCurrentLocalTime(lt);
    EXPECT_GE(lt.mYear, 2020);
    EXPECT_GE(lt.mMonth, 1);
    EXPECT_LE(lt.mMonth, 12);
    EXPECT_GE(lt.mDay, 1);
    EXPECT_LE(lt.mDay, 31);
    // The clock is read to whole seconds here; the milliseconds stay 0.
    EXPECT_EQ(lt.mMillisecond, 0);
}
