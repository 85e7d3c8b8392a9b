/*
 * Converts between tick counts and timecode fields, and between these ticks and an older, finer
 * tick scale. Most of the public functions pair a rate family with SetFamily, which sums fields
 * into ticks, or GetFamily, which splits ticks and returns the remainder below the smallest unit.
 * Drop-frame timecode has its own pair, because its minutes differ in length. The splitters floor
 * the hour, so a negative time has negative hours while its other fields stay non-negative, and
 * the setters accept that form back.
 */
#include "diviva/objects/deztimecode.h"

#include <cstdint>

namespace diviva
{

namespace
{

// Wrapping 64-bit arithmetic: timecode fields are not range-checked, and an
// out-of-range sum must give a defined value rather than trap.
inline long long Add(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}
inline long long Sub(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b));
}
inline long long Mul(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b));
}

// Quotient rounded toward minus infinity; d > 0.
inline long long FloorDiv(long long t, long long d)
{
    // Division truncates toward zero, so a negative inexact quotient is one too high. For t = -1
    // and d = 10, q is 0 and becomes -1, which leaves a remainder of 9 rather than -1.
    long long q = t / d;
    if (t % d != 0 && t < 0)
        --q;
    return q;
}

// One timecode family: ticks per hour, minute, second, frame and field (0: no field).
struct Family
{
    long long hour;
    long long minute;
    long long second;
    long long frame;
    long long field;
};

// In these three families the frames fill a real second exactly: 30 x 4,704,000, 25 x 5,644,800
// and 24 x 5,880,000 are all 141,120,000. Where a field exists it is half a frame.
constexpr Family kNTSC{DezTCTicksPerHour, DezTCTicksPerMinute, DezTCTicksPerSecond, 4704000LL, 2352000LL};
constexpr Family kPAL{DezTCTicksPerHour, DezTCTicksPerMinute, DezTCTicksPerSecond, 5644800LL, 2822400LL};
constexpr Family kFILM{DezTCTicksPerHour, DezTCTicksPerMinute, DezTCTicksPerSecond, 5880000LL, 0};
// From here on frames are 1.001 times longer, and the family's second is stretched with them so
// that it still holds a whole number of frames: 30 x 4,708,704, 60 x 2,354,352, 120 x 1,177,176
// and 24 x 5,885,880 all give 141,261,120 ticks. Mixing these frames with the real second would
// leave a partial frame at the end of each second.
constexpr Family kMNTSCnd{DezTCTicksPerNTSCHour, DezTCTicksPerNTSCMinute, DezTCTicksPerNTSCSecond, 4708704LL,
                          2354352LL};
constexpr Family kMNTSC2X{DezTCTicksPerNTSCHour, DezTCTicksPerNTSCMinute, DezTCTicksPerNTSCSecond, 2354352LL,
                          1177176LL};
constexpr Family kMNTSC4X{DezTCTicksPerNTSCHour, DezTCTicksPerNTSCMinute, DezTCTicksPerNTSCSecond, 1177176LL,
                          588588LL};
constexpr Family kFILMND{DezTCTicksPerNTSCHour, DezTCTicksPerNTSCMinute, DezTCTicksPerNTSCSecond, 5885880LL,
                         2942940LL};

// Fields are weighted and summed without carrying or limits, so 30 frames in a 30-frame family
// equal one more second, and a plain frame count may be passed with the other fields 0. In kNTSC,
// 1 second, 15 frames and 1 field give 141,120,000 + 70,560,000 + 2,352,000 = 214,032,000.
long long SetFamily(const Family& f, int hours, int minutes, int seconds, long long frames, long long field)
{
    long long t = Mul(hours, f.hour);
    t = Add(t, Mul(minutes, f.minute));
    t = Add(t, Mul(seconds, f.second));
    t = Add(t, Mul(frames, f.frame));
    return Add(t, Mul(field, f.field));
}

long long GetFamily(const Family& f, long long t, int& hours, int& minutes, int& seconds, int& frames,
                    int* field)
{
    // Only the hour needs flooring: it makes the rest non-negative, so plain / and % are correct
    // below. One tick before zero becomes hour -1, minute 59, second 59 and the last frame.
    const long long h = FloorDiv(t, f.hour);
    // Near the 64-bit minimum the product can wrap, but the subtraction wraps back by the same
    // amount, so r stays exact.
    const long long r = Sub(t, Mul(h, f.hour)); // in [0, f.hour)
    hours = static_cast<int>(h);
    minutes = static_cast<int>(r / f.minute);
    seconds = static_cast<int>((r % f.minute) / f.second);
    const long long q = r % f.minute % f.second;
    // A caller of DezTCGetRate may pass 0 ticks per frame. This branch avoids dividing by it and
    // returns the whole sub-second part as the remainder.
    if (f.frame <= 0)
    {
        frames = 0;
        if (field)
            *field = 0;
        return q;
    }
    frames = static_cast<int>(q / f.frame);
    const long long left = q % f.frame;
    // Without a field output the remainder is measured from the frame, otherwise from the field.
    if (!field)
        return left;
    if (f.field <= 0)
    {
        *field = 0;
        return left;
    }
    *field = static_cast<int>(left / f.field);
    return left % f.field;
}

// Drop-frame constants: one hour of 107,892 frames, ten minutes of 17,982
// frames, a dropped minute of 1,798 frames, and two frames.
constexpr long long kDropHour = 508031491968LL;
// Ten minutes are one full minute of 1,800 frames plus nine of 1,798, or 17,982 frames. Six such
// blocks make the hour exactly, so the pattern restarts at every hour.
constexpr long long kDropTenMinutes = 84671915328LL;
constexpr long long kDropMinute = 8466249792LL;
constexpr long long kTwoFrames = 9417408LL;
constexpr long long kNTSCFrame = 4708704LL;
constexpr long long kNTSCField = 2354352LL;

// Holds only 0 or 127, since the setter reduces every other value to 127.
int gsTCDefinition = 127;

} // namespace

// This and the next two give totals truncated toward zero, unlike the floored hour of the
// splitters: -1.5 seconds gives -1, not -2.
long long DezTCSeconds(long long t)
{
    return t / DezTCTicksPerSecond;
}
long long DezTCMinutes(long long t)
{
    return t / DezTCTicksPerMinute;
}
long long DezTCHours(long long t)
{
    return t / DezTCTicksPerHour;
}

// Hours, minutes and seconds keep their real length whatever the frame length, so the frame need
// not divide the second. DezTCGetRate then counts a shorter last frame in each second.
long long DezTCSetRate(int hours, int minutes, int seconds, long long frames, long long ticksPerFrame)
{
    const Family f{DezTCTicksPerHour, DezTCTicksPerMinute, DezTCTicksPerSecond, ticksPerFrame, 0};
    return SetFamily(f, hours, minutes, seconds, frames, 0);
}

long long DezTCGetRate(long long t, int& hours, int& minutes, int& seconds, int& frames,
                       long long ticksPerFrame)
{
    const Family f{DezTCTicksPerHour, DezTCTicksPerMinute, DezTCTicksPerSecond, ticksPerFrame, 0};
    return GetFamily(f, t, hours, minutes, seconds, frames, nullptr);
}

long long DezTCSetNTSC(int hours, int minutes, int seconds, long long frames, int field)
{
    return SetFamily(kNTSC, hours, minutes, seconds, frames, field);
}
long long DezTCGetNTSC(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field)
{
    return GetFamily(kNTSC, t, hours, minutes, seconds, frames, &field);
}

long long DezTCSetPAL(int hours, int minutes, int seconds, long long frames, int field)
{
    return SetFamily(kPAL, hours, minutes, seconds, frames, field);
}
long long DezTCGetPAL(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field)
{
    return GetFamily(kPAL, t, hours, minutes, seconds, frames, &field);
}

long long DezTCSetFILM(int hours, int minutes, int seconds, long long frames)
{
    return SetFamily(kFILM, hours, minutes, seconds, frames, 0);
}
long long DezTCGetFILM(long long t, int& hours, int& minutes, int& seconds, int& frames)
{
    return GetFamily(kFILM, t, hours, minutes, seconds, frames, nullptr);
}

long long DezTCSetMNTSCnd(int hours, int minutes, int seconds, long long frames, int field)
{
    return SetFamily(kMNTSCnd, hours, minutes, seconds, frames, field);
}
long long DezTCGetMNTSCnd(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field)
{
    return GetFamily(kMNTSCnd, t, hours, minutes, seconds, frames, &field);
}

long long DezTCSetMNTSC_2Xnd(int hours, int minutes, int seconds, long long frames, int field)
{
    return SetFamily(kMNTSC2X, hours, minutes, seconds, frames, field);
}
long long DezTCGetMNTSC_2Xnd(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field)
{
    return GetFamily(kMNTSC2X, t, hours, minutes, seconds, frames, &field);
}

long long DezTCSetMNTSC_4Xnd(int hours, int minutes, int seconds, long long frames, int field)
{
    return SetFamily(kMNTSC4X, hours, minutes, seconds, frames, field);
}
long long DezTCGetMNTSC_4Xnd(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field)
{
    return GetFamily(kMNTSC4X, t, hours, minutes, seconds, frames, &field);
}

long long DezTCSetFILMND(int hours, int minutes, int seconds, long long frames, int field)
{
    return SetFamily(kFILMND, hours, minutes, seconds, frames, field);
}
long long DezTCGetFILMND(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field)
{
    return GetFamily(kFILMND, t, hours, minutes, seconds, frames, &field);
}

// Whole hours and ten-minute blocks have fixed lengths, so only the minute within its block (k)
// needs the drop rule. Minute 0 of a block keeps all its frame numbers.
long long DezTCSetMNTSC(int hours, int minutes, int seconds, long long frames, int field)
{
    long long t = Add(Mul(hours, kDropHour), Mul(minutes / 10, kDropTenMinutes));
    t = Add(t, Mul(field, kNTSCField));
    const long long k = minutes % 10;
    if (k == 0)
        return Add(t, Add(Mul(seconds, DezTCTicksPerNTSCSecond), Mul(frames, kNTSCFrame)));

    // The first second of a dropped minute holds frames 2 to 29 only.
    const long long s = seconds;
    const long long d = seconds == 0 ? 2 : 0;
    // Counts frames since the minute began: second 0 has 28, later ones 30. Second 1 starts at 28
    // and second 2 at 56 + 2 = 58.
    long long n = Add(Mul(28, s), Mul(2, s - 1 > 0 ? s - 1 : 0));
    const long long extra = Sub(frames, d);
    // Frame numbers 0 and 1 do not exist in second 0 of a dropped minute, so both land on frame 2:
    // 00:01:00 with frame 0, 1 or 2 gives 1,800 frames. Negative frames are also clamped here,
    // whereas minute 0 of a block subtracts them.
    n = Add(n, extra > 0 ? extra : 0);
    // Skips the full first minute of the block; the k - 1 dropped minutes after it are shorter.
    t = Add(t, DezTCTicksPerNTSCMinute);
    t = Add(t, Mul(k - 1, kDropMinute));
    return Add(t, Mul(n, kNTSCFrame));
}

long long DezTCGetMNTSC(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field)
{
    // The hour always fits an int: 2^63 ticks are about 18 million hours.
    const long long h = FloorDiv(t, kDropHour);
    const long long r = Sub(t, Mul(h, kDropHour));
    const long long q = r % kDropTenMinutes;
    // Put back the two frames every dropped minute skips.
    const long long qn = q + ((q - kTwoFrames) / kDropMinute) * kTwoFrames;
    // After the correction qn counts frame numbers, so every minute is 1,800 long. Frame 1,799
    // stays 00:00:59 frame 29, while frame 1,800 gains (1,800 - 2) / 1,798 = 1 pair and becomes
    // 1,802, or 00:01:00 frame 2. Below two frames the quotient truncates to 0, so nothing is
    // added.
    hours = static_cast<int>(h);
    minutes = static_cast<int>(qn / DezTCTicksPerNTSCMinute + (r / kDropTenMinutes) * 10);
    const long long inMinute = qn % DezTCTicksPerNTSCMinute;
    seconds = static_cast<int>(inMinute / DezTCTicksPerNTSCSecond);
    const long long p = inMinute % DezTCTicksPerNTSCSecond;
    frames = static_cast<int>(p / kNTSCFrame);
    field = static_cast<int>((p % kNTSCFrame) / kNTSCField);
    return (p % kNTSCFrame) % kNTSCField;
}

// Splits off whole seconds first, because multiplying the full legacy value by 141,120 could
// overflow; the sub-second product stays below 2^53. The sentinels 0 and both infinities map to
// themselves.
long long DezTCFromLegacy(long long legacy)
{
    if (legacy == 0 || legacy == INT64_MAX || legacy == -INT64_MAX)
        return legacy;
    constexpr long long kLegacyHour = 166270168800000LL;
    constexpr long long kLegacyMinute = 2771169480000LL;
    // Flooring keeps s non-negative, so the rounding below works alike on both sides of zero. A
    // sub-second part that rounds up to a full second simply carries into the sum.
    const long long hours = FloorDiv(legacy, kLegacyHour);
    const long long r = Sub(legacy, Mul(hours, kLegacyHour));
    const long long minutes = r / kLegacyMinute;
    const long long seconds = (r % kLegacyMinute) / DezTCLegacyTicksPerSecond;
    const long long s = r % kLegacyMinute % DezTCLegacyTicksPerSecond;
    // Every 64-bit legacy value holds fewer than 2^31 whole seconds.
    const long long total = hours * 3600 + minutes * 60 + seconds;
    // 164 rounds the sub-second part to the nearest tick.
    return total * DezTCTicksPerSecond + (s + 164) * 141120 / 46186158;
}

// Works on the magnitude, so negative times mirror positive ones. The fraction is truncated, yet
// DezTCFromLegacy restores the tick: 1 tick gives 327, and (327 + 164) x 141,120 / 46,186,158 is 1
// again.
long long DezTCToLegacy(long long t)
{
    // The 64-bit minimum must leave here, since it has no positive counterpart to negate below.
    if (t == 0 || t == INT64_MAX || t == -INT64_MAX || t == INT64_MIN)
        return t;
    const long long a = t < 0 ? -t : t;
    const long long total = a / DezTCTicksPerSecond;
    const long long s = a % DezTCTicksPerSecond;
    long long whole = 0;
    long long legacy = 0;
    // A legacy second has far more ticks, so times beyond roughly 199.7 million seconds do not
    // fit. They saturate to the legacy infinity of the same sign instead of wrapping.
    if (__builtin_mul_overflow(total, DezTCLegacyTicksPerSecond, &whole) ||
        __builtin_add_overflow(whole, s * 46186158 / 141120, &legacy))
        legacy = INT64_MAX;
    return t < 0 ? -legacy : legacy;
}

void DezTCSetDefinition(int definition)
{
    gsTCDefinition = definition == 0 ? 0 : 127;
}

int DezTCGetDefinition()
{
    return gsTCDefinition;
}

} // namespace diviva
