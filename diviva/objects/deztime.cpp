/*
 * Keeps times as signed 64-bit tick counts and converts them to and from seconds, frames, timecode
 * and text. Two tables indexed by mode drive the conversions: gTimeModeList holds rates, names and
 * list flags, and kModeTimecode holds frame lengths and timecode functions. A default mode or
 * protocol is first replaced by the global one, then the table row decides how ticks are set or
 * split. The global mode, the global protocol and the custom row are shared by the whole process,
 * so changing them alters the result of later conversions that use them. Spans and the local
 * calendar time stand apart at the end.
 */
#include "diviva/objects/deztime.h"

#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/deztimecode.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace diviva
{

// ---------------------------------------------------------------------------
// Mode table

namespace
{

constexpr long long kTicksPerSecond = DezTime::sTicksPerSecond;

// Guards the array accesses, since a mode may arrive as a value outside the enumeration.
constexpr bool IsTableMode(int mode)
{
    return mode >= 0 && mode < DezTime::eModesCount;
}

// Whole-number ticks from a double: NaN gives 0, values beyond the 64-bit range saturate.
long long SaturateTicks(double value)
{
    // Converting NaN to an integer is undefined, so it has to be caught before the cast; the range
    // comparisons below are false for NaN and would let it through.
    if (std::isnan(value))
        return 0;
    // This literal rounds to 2 to the power 63 as a double, one above the largest 64-bit integer,
    // so the comparison must include equality to keep the cast in range.
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<long long>(value);
}

// Adds through unsigned values because signed overflow is undefined. A sum past the range wraps
// around, it does not saturate as SaturateTicks does.
inline long long WrapAdd(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}

// |t| with the smallest value taken as the largest (both are infinities).
inline long long AbsTicks(long long t)
{
    // The smallest value has no positive counterpart in 64 bits, so negating it would overflow.
    if (t == INT64_MIN)
        return INT64_MAX;
    return t < 0 ? -t : t;
}

// "%g" (six significant digits) without the process locale.
void FormatRate(char* buffer, size_t size, double rate)
{
    char tmp[64];
    // The result is not terminated, hence the terminator added after the copy. Six significant
    // digits turn 30000/1001 into "29.97".
    const auto res = std::to_chars(tmp, tmp + sizeof tmp, rate, std::chars_format::general, 6);
    size_t n = res.ec == std::errc() ? static_cast<size_t>(res.ptr - tmp) : 0;
    // Needs a size of at least one; a longer text is cut to leave room for the terminator.
    if (n >= size)
        n = size - 1;
    std::memcpy(buffer, tmp, n);
    buffer[n] = '\0';
}

// Changes the shared custom row and its text together, so the rate and the text shown for it
// agree. A zero, negative or NaN rate becomes 30. Callers test the rate with
// DezIsValidCustomFrameRate first.
void SetCustomRate(double rate)
{
    DezTimeModeObject& row = gTimeModeList.mList[DezTime::eCustom];
    row.mFrameRate = rate > 0 ? rate : 30.0;
    FormatRate(gTimeModeList.mCustomFrameRateText, sizeof gTimeModeList.mCustomFrameRateText, row.mFrameRate);
}

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The terminator is not a blank, so the walk stops at the end of the text at the latest.
void SkipBlanksAt(const char*& p)
{
    while (IsBlank(*p))
        ++p;
}

// The "%d" and "%lf" forms: optional blanks and sign; an out-of-range value is not read.
constexpr DezNumberForm kScanForm{DezNumberSpace::eC, true, false, true, DezNumberScale::eNearest};

// A decimal int as "%d" reads it.
bool ScanInt(const char*& p, int& value)
{
    // On failure neither the pointer nor the value changes, and SetTimeString relies on this to
    // keep the zero of a number that is missing.
    const DezNumberScan<int> number = DezScanInteger<int>(p, kScanForm);
    if (!number.ok())
        return false;
    value = number.value;
    p += number.used;
    return true;
}

// A floating-point number as "%lf" reads it, without the locale.
bool ScanDouble(const char*& p, double& value)
{
    const DezNumberScan<double> number = DezScanReal(p, kScanForm);
    if (!number.ok())
        return false;
    value = number.value;
    p += number.used;
    return true;
}

// Bounded text output: characters past the capacity are dropped, the text stays terminated.
class TextOut
{
public:
    // The buffer must have room for at least one character, as the terminator is written at once.
    TextOut(char* buffer, size_t size) : mBuffer(buffer), mSize(size) { mBuffer[0] = '\0'; }

    size_t Length() const { return mLength; }

    void Put(char c)
    {
        // One place stays reserved for the terminator, so a buffer of size 4 holds at most three
        // characters.
        if (mLength + 1 < mSize)
        {
            mBuffer[mLength++] = c;
            mBuffer[mLength] = '\0';
        }
    }
    void Put(const char* text)
    {
        while (*text)
            Put(*text++);
    }
    // A non-negative number with at least width digits (zero padded).
    void Number(unsigned long long value, int width)
    {
        // The largest unsigned 64-bit value has 20 digits, so the conversion cannot run out of
        // room.
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, value);
        const int n = static_cast<int>(res.ptr - digits);
        for (int i = n; i < width; ++i)
            Put('0');
        for (int i = 0; i < n; ++i)
            Put(digits[i]);
    }
    // As printf's "%0<width>d": a minus sign counts in the width.
    void Signed(long long value, int width)
    {
        if (value < 0)
        {
            Put('-');
            // Adding one before negating and again afterwards avoids overflow for the smallest
            // value. The sign takes one place of the width: -5 with width 3 gives "-05".
            Number(static_cast<unsigned long long>(-(value + 1)) + 1, width - 1);
        }
        else
            Number(static_cast<unsigned long long>(value), width);
    }

private:
    char* mBuffer;
    size_t mSize;
    size_t mLength = 0;
};

} // namespace

// Must name the same mode as the row that DezGetGlobalTimeModeObject picks on first use, because
// the setter compares against this value while the getters read the row.
DezTime::EMode DezTime::gsGlobalTimeMode = DezTime::eFrames30;
DezTime::EProtocol DezTime::gsGlobalTimeProtocol = DezTime::eFrameCount;
DezTimeModeObject* DezTime::gsTimeObject = nullptr;

// Expresses the rate as a fraction of two 32-bit numbers. The rates based on 1001 have fixed
// pairs, whole rates get denominator 1, and other rates are scaled to eight decimals and shortened
// if they do not fit.
void DezTimeModeObject::GetNumDen(unsigned& numerator, unsigned& denominator) const
{
    switch (mMode)
    {
    case DezTime::eNTSCDropFrame:
    case DezTime::eNTSCFullFrame:
        numerator = 2997002997u;
        denominator = 100000000u;
        return;
    case DezTime::eFilmFullFrame:
        numerator = 2397602397u;
        denominator = 100000000u;
        return;
    case DezTime::eFrames59dot94:
        // The numerator for 59.94 would be 5994005994, too large for 32 bits, so the denominator
        // is halved instead: 2997002997 / 50000000 = 59.94005994.
        numerator = 2997002997u;
        denominator = 50000000u;
        return;
    case DezTime::eFrames119dot88:
        numerator = 2997002997u;
        denominator = 25000000u;
        return;
    default:
        break;
    }
    const double rate = mFrameRate;
    // The negated comparison is also true for NaN, so NaN and negative rates give 0/1. Rates at or
    // above the 32-bit limit give that limit over 1.
    if (!(rate >= 0) || rate >= 4294967295.0)
    {
        numerator = rate >= 4294967295.0 ? 4294967295u : 0u;
        denominator = 1;
        return;
    }
    if (rate == std::floor(rate))
    {
        numerator = static_cast<unsigned>(rate);
        denominator = 1;
        return;
    }
    // Eight decimals; a fraction too large for 32 bits is reduced, then loses decimals until it fits.
    unsigned long long num = static_cast<unsigned long long>(rate * 100000000.0);
    unsigned long long den = 100000000ull;
    // Up to about 42.9 the scaled numerator fits and is kept unreduced: 12.5 gives
    // 1250000000/100000000. A rate of 62.5 gives 6250000000, which does not fit and is reduced to
    // 125/2.
    if (num > 4294967295ull)
    {
        // Euclid's algorithm; when b reaches zero, a holds the greatest common divisor. It is at
        // least 1 because the denominator starts nonzero.
        unsigned long long a = num, b = den;
        while (b)
        {
            const unsigned long long r = a % b;
            a = b;
            b = r;
        }
        num /= a;
        den /= a;
        // Dividing both parts by ten keeps the ratio nearly the same at the cost of its last
        // decimals.
        while (num > 4294967295ull && den > 1)
        {
            num /= 10;
            den /= 10;
        }
        // A reduced denominator below ten becomes zero in the integer division above, and a
        // fraction must not have a zero denominator.
        if (den == 0)
            den = 1;
    }
    numerator = static_cast<unsigned>(num);
    denominator = static_cast<unsigned>(den);
}

// The position of each row must equal the value of its mode, because lookups index the list
// directly. The last argument holds the list flags read by DezGetControlStringList: bit 1 for
// timecode, bit 2 for frame counts.
constexpr DezTimeModeList::DezTimeModeList() : mList{}, mCustomFrameRateText{}
{
    using T = DezTime;
    mList[0].Init(0, nullptr, T::eDefaultMode, T::eOldDefaultMode, nullptr, 0);
    mList[1].Init(120, "120", T::eFrames120, T::eOldFrames120, "120 fps", 3);
    mList[2].Init(100, "100", T::eFrames100, T::eOldFrames100, "100 fps", 3);
    mList[3].Init(60, "60", T::eFrames60, T::eOldFrames60, "60 fps", 3);
    mList[4].Init(50, "50", T::eFrames50, T::eOldFrames50, "50 fps", 3);
    mList[5].Init(48, "48", T::eFrames48, T::eOldDefaultMode, "48 fps", 3);
    mList[6].Init(30, "30", T::eFrames30, T::eOldFrames30, "30 fps", 3);
    // An empty row that keeps the positions of the later modes right. It carries eDefaultMode, by
    // which the searches on rate and on text recognise and skip it.
    mList[7].Init(0, nullptr, T::eDefaultMode, T::eOldDefaultMode, nullptr, 0);
    mList[8].Init(30000.0 / 1001.0, "29.97 drop", T::eNTSCDropFrame, T::eOldNTSCDropFrame, "NTSC Drop", 3);
    mList[9].Init(30000.0 / 1001.0, "29.97 full", T::eNTSCFullFrame, T::eOldNTSCFullFrame, "NTSC Full", 3);
    mList[10].Init(25, "25", T::ePAL, T::eOldPAL, "PAL", 3);
    mList[11].Init(24, "24", T::eFrames24, T::eOldFrames24, "24 fps", 3);
    // With flags 0 this mode appears in neither string list, though it can still be used for
    // conversion.
    mList[12].Init(1000, "1000", T::eFrames1000, T::eOldFrames1000, "1000 fps", 0);
    mList[13].Init(24000.0 / 1001.0, "23.976", T::eFilmFullFrame, T::eOldDefaultMode, "23.976 fps", 3);
    // The rate text is the list's own buffer, which stays empty until SetCustomRate writes to it,
    // even though the row starts with a rate of 12.5.
    mList[14].Init(12.5, mCustomFrameRateText, T::eCustom, T::eOldDefaultMode, "Custom", 3);
    mList[15].Init(96, "96", T::eFrames96, T::eOldDefaultMode, "96 fps", 3);
    mList[16].Init(72, "72", T::eFrames72, T::eOldDefaultMode, "72 fps", 3);
    mList[17].Init(60000.0 / 1001.0, "59.94", T::eFrames59dot94, T::eOldDefaultMode, "59.94 fps", 3);
    mList[18].Init(120000.0 / 1001.0, "119.88", T::eFrames119dot88, T::eOldDefaultMode, "119.88 fps", 3);
}

// Built at compile time, so the table is complete before any other start-up code asks.
constinit DezTimeModeList gTimeModeList;

namespace
{

// The row of a mode, or null for a value outside the table.
const DezTimeModeObject* Row(int mode)
{
    return IsTableMode(mode) ? &gTimeModeList.mList[mode] : nullptr;
}

// Conversions that index kModeTimecode call this first, because its eDefaultMode row has no frame
// length and no timecode functions.
DezTime::EMode Resolve(DezTime::EMode mode)
{
    return mode == DezTime::eDefaultMode ? DezTime::GetGlobalTimeMode() : mode;
}

DezTime::EProtocol Resolve(DezTime::EProtocol protocol)
{
    return protocol == DezTime::eDefaultProtocol ? DezTime::GetGlobalTimeProtocol() : protocol;
}

// ---- Timecode of each mode ----------------------------------------------------------

// Timecode set and get of one family, with the mode's ticks per frame (used by the
// whole-rate family only).
using TimecodeSet = long long (*)(int hours, int minutes, int seconds, long long frames, int field,
                                  long long perFrame);
using TimecodeGet = long long (*)(long long t, int& hours, int& minutes, int& seconds, int& frames,
                                  int& field, long long perFrame);

// Takes the family function as a template argument, so each instance is a plain function that fits
// the common pointer type and needs no captured state. The frame length is dropped because these
// families take none.
template <long long (*Set)(int, int, int, long long, int)>
long long SetWithField(int hours, int minutes, int seconds, long long frames, int field, long long)
{
    return Set(hours, minutes, seconds, frames, field);
}
template <long long (*Get)(long long, int&, int&, int&, int&, int&)>
long long GetWithField(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field,
                       long long)
{
    return Get(t, hours, minutes, seconds, frames, field);
}
// Passes the frame length on and ignores the field, as whole-rate families do not count half
// frames.
long long SetByRate(int hours, int minutes, int seconds, long long frames, int, long long perFrame)
{
    return DezTCSetRate(hours, minutes, seconds, frames, perFrame);
}
long long GetByRate(long long t, int& hours, int& minutes, int& seconds, int& frames, int&,
                    long long perFrame)
{
    return DezTCGetRate(t, hours, minutes, seconds, frames, perFrame);
}
long long SetFilm(int hours, int minutes, int seconds, long long frames, int, long long)
{
    return DezTCSetFILM(hours, minutes, seconds, frames);
}
// Leaves the field untouched, as GetByRate does, so GetTime must clear it beforehand.
long long GetFilm(long long t, int& hours, int& minutes, int& seconds, int& frames, int&, long long)
{
    return DezTCGetFILM(t, hours, minutes, seconds, frames);
}

// A mode's frame length in ticks (0: none, or computed from the custom rate) and its
// timecode family (null: none; times in it are neither set nor split).
struct ModeTimecode
{
    // Zero in a row that has functions, as for eCustom, tells the callers to use GetOneFrameValue,
    // because that length follows the current custom rate.
    long long perFrame;
    TimecodeSet set;
    TimecodeGet get;
    bool fields; // the family counts half frames
};

// The lengths are whole ticks: 2352000 ticks times 60 frames make 141120000 ticks a second, as do
// 1176000 times 120.
constexpr ModeTimecode ByRate(long long perFrame)
{
    return {perFrame, SetByRate, GetByRate, false};
}
// For the 1001-based rates the length is still whole: 141120000 * 1001 / 30000 = 4708704. The last
// member makes GetTime count a set field as half a frame.
template <long long (*Set)(int, int, int, long long, int),
          long long (*Get)(long long, int&, int&, int&, int&, int&)>
constexpr ModeTimecode WithFields(long long perFrame)
{
    return {perFrame, SetWithField<Set>, GetWithField<Get>, true};
}

// Indexed by DezTime::EMode.
constexpr ModeTimecode kModeTimecode[DezTime::eModesCount] = {
    {0, nullptr, nullptr, false},                                // eDefaultMode
    ByRate(1176000),                                             // eFrames120
    ByRate(1411200),                                             // eFrames100
    ByRate(2352000),                                             // eFrames60
    ByRate(2822400),                                             // eFrames50
    ByRate(2940000),                                             // eFrames48
    WithFields<DezTCSetNTSC, DezTCGetNTSC>(4704000),             // eFrames30
    {0, nullptr, nullptr, false},                                // eFrames30Drop
    WithFields<DezTCSetMNTSC, DezTCGetMNTSC>(4708704),           // eNTSCDropFrame
    WithFields<DezTCSetMNTSCnd, DezTCGetMNTSCnd>(4708704),       // eNTSCFullFrame
    WithFields<DezTCSetPAL, DezTCGetPAL>(5644800),               // ePAL
    {5880000, SetFilm, GetFilm, false},                          // eFrames24
    ByRate(141120),                                              // eFrames1000
    WithFields<DezTCSetFILMND, DezTCGetFILMND>(5885880),         // eFilmFullFrame
    ByRate(0),                                                   // eCustom
    ByRate(1470000),                                             // eFrames96
    ByRate(1960000),                                             // eFrames72
    WithFields<DezTCSetMNTSC_2Xnd, DezTCGetMNTSC_2Xnd>(2354352), // eFrames59dot94
    WithFields<DezTCSetMNTSC_4Xnd, DezTCGetMNTSC_4Xnd>(1177176), // eFrames119dot88
};

// The timecode row of a resolved mode, or null when the mode has no family.
const ModeTimecode* TimecodeOf(DezTime::EMode mode)
{
    // The range test has to come first, as it protects the array access after it.
    return IsTableMode(mode) && kModeTimecode[mode].set ? &kModeTimecode[mode] : nullptr;
}

const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

// The pointer starts null and is set to the 30 frames row on the first request, so reading the
// global mode works before anyone has set one.
DezTimeModeObject* DezGetGlobalTimeModeObject()
{
    if (!DezTime::gsTimeObject)
        DezTime::gsTimeObject = &gTimeModeList.mList[DezTime::eFrames30];
    return DezTime::gsTimeObject;
}

DezTime::EMode DezGetGlobalTimeMode()
{
    // Taken from the row itself, so the answer is the mode stored in the table and not the number
    // handed to the setter.
    return DezGetGlobalTimeModeObject()->mMode;
}
DezTime::EMode DezTime::GetGlobalTimeMode()
{
    return DezGetGlobalTimeMode();
}

DezTime::EProtocol DezGetGlobalTimeFormat()
{
    return DezTime::gsGlobalTimeProtocol;
}
DezTime::EProtocol DezTime::GetGlobalTimeProtocol()
{
    return gsGlobalTimeProtocol;
}
void DezSetGlobalTimeFormat(DezTime::EProtocol protocol)
{
    DezTime::gsGlobalTimeProtocol = protocol;
}
void DezTime::SetGlobalTimeProtocol(EProtocol protocol)
{
    gsGlobalTimeProtocol = protocol;
}

// Ignores eDefaultMode, which stands for the global mode and so cannot be it, and ignores values
// outside the table.
void DezSetGlobalTimeMode(DezTime::EMode mode, double customRate)
{
    if (mode == DezTime::eDefaultMode || !IsTableMode(mode))
        return;
    // Setting the current mode again changes nothing, except for eCustom, where the call may bring
    // a new rate.
    if (mode == DezTime::gsGlobalTimeMode && mode != DezTime::eCustom)
        return;
    DezTime::gsGlobalTimeMode = mode;
    DezTime::gsTimeObject = &gTimeModeList.mList[mode];
    // An invalid rate is dropped, but the switch to eCustom stays in force with the rate the row
    // already had.
    if (mode == DezTime::eCustom && DezIsValidCustomFrameRate(customRate))
        SetCustomRate(customRate);
}

void DezTime::SetGlobalTimeMode(EMode mode, double customRate)
{
    DezSetGlobalTimeMode(mode, customRate);
}

// Replaces the default mode by the global one, which the free function DezGetFrameRate does not:
// that one reads the empty first row for eDefaultMode and returns 0.
double DezTime::GetFrameRate(EMode mode)
{
    if (mode == eDefaultMode && GetGlobalTimeMode() != eDefaultMode)
        mode = GetGlobalTimeMode();
    return DezGetFrameRate(mode);
}

double DezGetFrameRate(DezTime::EMode mode)
{
    const DezTimeModeObject* row = Row(mode);
    return row ? row->mFrameRate : 0.0;
}

// The returned text belongs to the table. For eCustom it is the shared buffer, so its content
// changes when another custom rate is set.
const char* DezGetGlobalFrameRateString(DezTime::EMode mode)
{
    const DezTimeModeObject* row = Row(mode);
    return row ? TextOrEmpty(row->mFrameRateText) : "";
}

const char* DezGetGlobalTimeModeString(DezTime::EMode mode)
{
    const DezTimeModeObject* row = Row(mode);
    return row ? TextOrEmpty(row->mModeName) : "";
}

const char* DezGetTimeModeName(DezTime::EMode mode)
{
    return DezGetGlobalTimeModeString(mode);
}

DezTime::EOldMode DezGetOldTimeModeCorrespondance(DezTime::EMode mode)
{
    const DezTimeModeObject* row = Row(mode);
    return row ? row->mOldMode : DezTime::eOldDefaultMode;
}

// The first row with the old value wins. Several newer modes share eOldDefaultMode, so that value
// gives eDefaultMode from the first row, and a mode such as eFrames48 does not survive a round
// trip. An old value found in no row gives 30 frames.
DezTime::EMode DezGetTimeModeFromOldValue(DezTime::EOldMode oldMode)
{
    for (const DezTimeModeObject& row : gTimeModeList.mList)
    {
        if (row.mOldMode == oldMode)
            return row.mMode;
    }
    return DezTime::eFrames30;
}

// The search runs in mode order and takes the first rate within the tolerance, not the closest. A
// rate near 29.97 therefore gives eNTSCDropFrame before eNTSCFullFrame, and a rate of 59.5 with
// precision 1 gives eFrames60 before eFrames59dot94. No match gives eDefaultMode.
DezTime::EMode DezTime::ConvertFrameRateToTimeMode(double rate, double precision)
{
    for (int mode = eFrames120; mode < eModesCount; ++mode)
    {
        const DezTimeModeObject& row = gTimeModeList.mList[mode];
        // The empty row has no rate to match.
        if (row.mMode == eDefaultMode)
            continue;
        if (row.mFrameRate >= rate - precision && row.mFrameRate <= rate + precision)
            return static_cast<EMode>(mode);
    }
    return eDefaultMode;
}

// Accepts a rate text or a mode name from the table, compared exactly. Other text is read as a
// number and, if valid, becomes the shared custom rate: "20" sets it to 20. With "11", or text
// that is no number, the custom rate stays as it was, and the result is eCustom all the same.
DezTime::EMode DezGetTimeModeFromFrameRate(const char* text)
{
    if (!text)
        return DezTime::eCustom;
    for (const DezTimeModeObject& row : gTimeModeList.mList)
    {
        if (row.mMode == DezTime::eDefaultMode)
            continue;
        if ((row.mFrameRateText && std::strcmp(row.mFrameRateText, text) == 0) ||
            (row.mModeName && std::strcmp(row.mModeName, text) == 0))
            return row.mMode;
    }
    const char* p = text;
    double rate = 0;
    if (ScanDouble(p, rate) && DezIsValidCustomFrameRate(rate))
        SetCustomRate(rate);
    return DezTime::eCustom;
}

// A rate is valid when one frame lasts a whole number of ticks. For 12.5 this is 80 * 141120 =
// 11289600, so it passes; 11 gives about 12829090.9 and fails. Rates below 1, NaN and infinities
// fail as well.
bool DezIsValidCustomFrameRate(double rate)
{
    if (!std::isfinite(rate) || rate < 1.0)
        return false;
    const double ticks = (1000.0 / rate) * 141120.0;
    return ticks == std::floor(ticks);
}

// Tries the rate itself and then the whole numbers above it, never those below. For 30.5 it tests
// 30.5, 31 and 32 and gives 32. The result is written only when the function returns true.
bool DezGetNearestCustomFrameRate(double rate, double& result)
{
    if (!std::isfinite(rate) || std::trunc(rate) > 5999.0)
        return false;
    if (rate < 1.0)
    {
        // Nothing below 1 is valid; the walk from such a rate reaches 1 first.
        result = 1.0;
        return true;
    }
    double candidate = rate;
    for (;;)
    {
        if (DezIsValidCustomFrameRate(candidate))
        {
            result = candidate;
            return true;
        }
        // Truncating first moves a fractional rate to the next whole number, so 30.5 continues
        // with 31 and not 31.5.
        candidate = std::trunc(candidate) + 1.0;
        if (candidate > 5999.0)
            return false;
    }
}

// The caller's buffer must hold at least DezControlStringListSize characters, since no smaller
// size can be passed here.
void DezGetControlStringList(char* buffer, DezTime::EProtocol protocol)
{
    DezGetControlStringList(buffer, DezControlStringListSize, protocol);
}

void DezGetControlStringList(char* buffer, size_t size, DezTime::EProtocol protocol)
{
    if (!buffer || size == 0)
        return;
    TextOut out(buffer, size);
    // Selects the flag bit of the mode table. The protocol is not resolved here, so
    // eDefaultProtocol matches no bit and leaves an empty text.
    const int bit = protocol == DezTime::eSMPTE ? 1 : protocol == DezTime::eFrameCount ? 2 : 0;
    if (!bit)
        return;
    for (int i = 0; i < DezTime::eModesCount; ++i)
    {
        const DezTimeModeObject& row = gTimeModeList.mList[i];
        if (!(row.mControlFlags & bit))
            continue;
        out.Put(TextOrEmpty(row.mModeName));
        // The separator is left out only for the last row. That row is in both lists, so the text
        // never ends with a separator.
        if (i != DezTime::eModesCount - 1)
            out.Put('~');
    }
}

// Gives the position of the mode in the text that DezGetControlStringList makes for the global
// protocol, by subtracting the skipped rows. For eFrames24 at row 11, rows 0 and 7 are skipped, so
// the index is 9. The flag test and the order of rows must stay the same in both functions.
int DezGetFrameRateStringListIndex(DezTime::EMode mode)
{
    const DezTime::EProtocol protocol = DezTime::gsGlobalTimeProtocol;
    const int bit = protocol == DezTime::eSMPTE ? 1 : protocol == DezTime::eFrameCount ? 2 : 0;
    int leftOut = 0;
    for (int i = 0; i < DezTime::eModesCount; ++i)
    {
        const DezTimeModeObject& row = gTimeModeList.mList[i];
        // The mode's own row is counted too when it is not listed, so eDefaultMode at row 0 gives
        // -1.
        if (!(row.mControlFlags & bit))
            ++leftOut;
        if (row.mMode == mode)
            return i - leftOut;
    }
    return 0;
}

// Gives the ticks in one frame, or 0 for a mode that has no length, so callers must test the
// result before dividing by it.
long long DezTime::GetOneFrameValue(EMode mode)
{
    mode = Resolve(mode);
    if (mode == eCustom)
    {
        // Computed on each call because the custom rate can change; at 12.5 it is 11289600 ticks.
        const double rate = gTimeModeList.mList[eCustom].mFrameRate;
        return rate > 0 ? SaturateTicks(static_cast<double>(kTicksPerSecond) / rate) : 0;
    }
    return IsTableMode(mode) ? kModeTimecode[mode].perFrame : 0;
}

bool DezTime::IsDropFrame(EMode mode)
{
    return Resolve(mode) == eNTSCDropFrame;
}

char DezTime::GetFrameSeparator(EMode mode)
{
    return IsDropFrame(mode) ? ';' : ':';
}

// ---------------------------------------------------------------------------
// Time values

DezTime& DezTime::operator+=(const DezTime& other)
{
    mTime = WrapAdd(mTime, other.mTime);
    return *this;
}

DezTime& DezTime::operator-=(const DezTime& other)
{
    mTime = static_cast<long long>(static_cast<unsigned long long>(mTime) -
                                   static_cast<unsigned long long>(other.mTime));
    return *this;
}

DezTime DezTime::operator-() const
{
    // Subtracting from zero in unsigned arithmetic keeps negation defined for the smallest value,
    // which comes back unchanged.
    return DezTime(static_cast<long long>(0ull - static_cast<unsigned long long>(mTime)));
}

DezTime DezTime::operator+(const DezTime& other) const
{
    DezTime t(*this);
    return t += other;
}

DezTime DezTime::operator-(const DezTime& other) const
{
    DezTime t(*this);
    return t -= other;
}

DezTime DezTime::operator*(int factor) const
{
    // The factor is widened with its sign before it becomes unsigned, so a negative factor still
    // gives the right negative product. A product past 64 bits wraps.
    return DezTime(static_cast<long long>(static_cast<unsigned long long>(mTime) *
                                          static_cast<unsigned long long>(static_cast<long long>(factor))));
}

DezTime DezTime::operator*(const DezTime& other) const
{
    return DezTime(static_cast<long long>(static_cast<unsigned long long>(mTime) *
                                          static_cast<unsigned long long>(other.mTime)));
}

// Counts how many times the other time fits into this one, cut toward zero. Dividing by a zero
// time gives 0 instead of trapping.
long long DezTime::operator/(const DezTime& other) const
{
    if (other.mTime == 0)
        return 0;
    // Dividing the smallest value by -1 overflows and can trap, so this case is done as a wrapping
    // negation.
    if (other.mTime == -1)
        return static_cast<long long>(0ull - static_cast<unsigned long long>(mTime));
    return mTime / other.mTime;
}

double DezTime::GetSecondDouble() const
{
    return static_cast<double>(mTime) / static_cast<double>(kTicksPerSecond);
}

void DezTime::SetSecondDouble(double seconds)
{
    const double ticks = seconds * static_cast<double>(kTicksPerSecond);
    // The cast cuts toward zero, so a product that falls just short of a whole tick would lose
    // one. The small shift away from zero prevents this: 4703999.998 becomes 4704000, while
    // 4703999.9 still becomes 4703999.
    mTime = SaturateTicks(ticks >= 0 ? ticks + 0.005 : ticks - 0.005);
}

long long DezTime::GetHourCount() const
{
    return DezTCHours(mTime);
}
long long DezTime::GetMinuteCount() const
{
    return DezTCMinutes(mTime);
}
long long DezTime::GetSecondCount() const
{
    return DezTCSeconds(mTime);
}

void DezTime::SetTime(int hours, int minutes, int seconds, int frames, int field, EMode mode)
{
    InternalSetTime(hours, minutes, seconds, frames, field, mode);
}

void DezTime::SetTime(int hours, int minutes, int seconds, int frames, int field, int residual, EMode mode)
{
    if (residual == 0)
    {
        InternalSetTime(hours, minutes, seconds, frames, field, mode);
        return;
    }
    // The residual is first set as that many whole frames and then divided by 100. Rounding up
    // matters for reading it back: at 2354352 ticks a frame, residual 1 is 23543.52 ticks. Stored
    // as 23544 it reads as 1 again in GetTime, while 23543 would read as 0.
    DezTime g;
    g.InternalSetTime(0, 0, 0, residual, 0, mode);
    InternalSetTime(hours, minutes, seconds, frames, field, mode);
    // Hundredths of a frame, rounded up for positive residuals.
    mTime = WrapAdd(mTime, WrapAdd(g.mTime, 99) / 100);
}

// All setting of timecode and of whole frame counts ends here. The frames are 64 bits wide so that
// SetFrame can pass a complete count through them with the other parts zero.
void DezTime::InternalSetTime(int hours, int minutes, int seconds, long long frames, int field, EMode mode)
{
    mode = Resolve(mode);
    if (const ModeTimecode* row = TimecodeOf(mode))
        mTime = row->set(hours, minutes, seconds, frames, field,
                         row->perFrame ? row->perFrame : GetOneFrameValue(mode));
    // A mode without a timecode family leaves the time unchanged.
}

void DezTime::SetFrame(long long frames, EMode mode)
{
    InternalSetTime(0, 0, 0, frames, 0, mode);
}

// Multiplies by the frame length and bypasses the timecode functions, cutting a fraction of a tick
// toward zero. A mode without a length sets the time to 0, whereas SetFrame leaves it unchanged.
void DezTime::SetFramePrecise(double frames, EMode mode)
{
    mTime = SaturateTicks(static_cast<double>(GetOneFrameValue(mode)) * frames);
}

// The division cuts toward zero, so a time less than one frame before zero counts as frame 0.
long long DezTime::GetFrameCount(EMode mode) const
{
    const long long perFrame = GetOneFrameValue(mode);
    return perFrame > 0 ? mTime / perFrame : 0;
}

double DezTime::GetFrameCountPrecise(EMode mode) const
{
    const long long perFrame = GetOneFrameValue(mode);
    return perFrame > 0 ? static_cast<double>(mTime) / static_cast<double>(perFrame) : 0.0;
}

long long DezTime::GetFieldCount(EMode mode) const
{
    // A field is half a frame, so a mode of 4704000 ticks a frame has fields of 2352000 ticks.
    const long long perField = GetOneFrameValue(mode) / 2;
    return perField > 0 ? mTime / perField : 0;
}

// Without rounding this gives the start of the counted frame; with rounding it may give the next
// start if that is nearer.
DezTime DezTime::GetFramedTime(bool round) const
{
    DezTime t0;
    t0.SetFrame(GetFrameCount());
    if (!round)
        return t0;
    // Frame starts are frame counts times the frame length, so the distances stay below one frame.
    const long long perFrame = GetOneFrameValue();
    const long long before = WrapAdd(mTime, -t0.mTime);
    // Compares the distance to this frame start with the distance to the next one. Exactly half a
    // frame fails the test and moves on to the next start.
    if (before < perFrame - before)
        return t0;
    // Near the largest time the next frame start would overflow, so the current one is returned.
    if (t0.mTime > INT64_MAX - perFrame)
        return t0;
    return DezTime(t0.mTime + perFrame);
}

// Splits the time through the mode's timecode function and turns the ticks it leaves over into
// hundredths of a frame. Every output is zero when the mode has no family, so callers that ignore
// the return value still read defined numbers.
bool DezTime::GetTime(int& hours, int& minutes, int& seconds, int& frames, int& field, int& residual,
                      EMode mode) const
{
    mode = Resolve(mode);
    const ModeTimecode* row = TimecodeOf(mode);
    if (!row)
    {
        hours = minutes = seconds = frames = field = residual = 0;
        return false;
    }
    const long long perFrame = GetOneFrameValue(mode);
    // The families without fields do not write this value, so it must be zero before the call.
    field = 0;
    const long long left = row->get(mTime, hours, minutes, seconds, frames, field, perFrame);
    const long long fraction = perFrame > 0 ? left * 100 / perFrame : 0;
    // A set field stands for 50 hundredths, and the leftover ticks add to it. At 4704000 ticks a
    // frame, field 1 with 1176000 ticks left gives 50 + 25 = 75.
    residual = static_cast<int>(row->fields ? (50 * field) % 100 + fraction : fraction);
    return true;
}

int DezTime::GetResidual(EMode mode) const
{
    int h, m, s, f, field, residual;
    // The return value can be ignored because GetTime sets the residual on both of its paths.
    GetTime(h, m, s, f, field, residual, mode);
    return residual;
}

namespace
{

bool IsPlusInfinity(long long t)
{
    return t == INT64_MAX;
}
bool IsMinusInfinity(long long t)
{
    // Two values count as minus infinity, because negating plus infinity gives the smallest value
    // plus one and not the smallest value itself.
    return t == INT64_MIN || t == INT64_MIN + 1;
}

// Prepends "-" to the text in out's buffer.
void PrependMinus(char* text, size_t size)
{
    const size_t n = std::strlen(text);
    if (size < 2)
        return;
    // The sign needs one more place besides the terminator. A full buffer therefore loses its last
    // character: with size 64, a text of 63 characters keeps 62 after the sign.
    const size_t keep = n + 1 < size - 1 ? n : size - 2;
    // Source and target overlap, which memmove allows and memcpy does not.
    std::memmove(text + 1, text, keep);
    text[0] = '-';
    text[keep + 1] = '\0';
}

} // namespace

// Writes the timecode parts from start to end, or the frame count, which ignores both bounds. An
// end before the start is raised to the start, so one part is written. The result is empty for a
// mode without timecode under eSMPTE and for an unknown protocol.
DezString DezTime::GetTimeString(EElement start, EElement end, EMode mode, EProtocol protocol) const
{
    if (end < start)
        end = start;
    protocol = Resolve(protocol);
    char text[64];
    TextOut out(text, sizeof text);
    if (protocol == eSMPTE)
    {
        // A negative time is shown as "-" and the timecode of its absolute value.
        const DezTime absolute(AbsTicks(mTime));
        int hours, minutes, seconds, frames, field, residual;
        if (!absolute.GetTime(hours, minutes, seconds, frames, field, residual, mode))
            return DezString();
        const char separator = GetFrameSeparator(mode);
        // A start outside the range from eMinutes to eResidual falls back to the hours.
        const int first = (start < eMinutes || start > eResidual) ? eHours : start;
        const int last = end > eResidual ? eResidual : end;
        // Relies on the elements being numbered in the order they are written. The full range
        // gives a text such as "001:02:03:04* (75)".
        for (int e = first; e <= last; ++e)
        {
            switch (e)
            {
            case eHours:
                out.Signed(hours, 3);
                break;
            case eMinutes:
                // A separator is written only after earlier text, so a range that begins at the
                // minutes has no leading colon.
                if (out.Length())
                    out.Put(':');
                out.Signed(minutes, 2);
                break;
            case eSeconds:
                if (out.Length())
                    out.Put(':');
                out.Signed(seconds, 2);
                break;
            case eFrames:
                if (out.Length())
                    out.Put(separator);
                out.Signed(frames, 2);
                break;
            case eField:
                // The second half of a frame is marked by a star directly after the frames.
                if (field == 1)
                    out.Put('*');
                break;
            case eResidual:
                if (out.Length())
                    out.Put(' ');
                out.Put('(');
                out.Signed(residual, 2);
                out.Put(')');
                break;
            default:
                break;
            }
        }
    }
    else if (protocol == eFrameCount)
    {
        double whole = 0;
        // Splits the count into whole frames and a rest, and a nonzero rest shows as a star: 2.5
        // frames give "2*".
        const double fraction = std::modf(std::fabs(GetFrameCountPrecise(mode)), &whole);
        out.Number(static_cast<unsigned long long>(SaturateTicks(whole)), 1);
        if (fraction != 0)
            out.Put('*');
    }
    // The sign goes in last because it shifts the buffer behind the writer's back; its stored
    // length is wrong from then on. An empty text gets no sign.
    if (out.Length() && mTime < 0)
        PrependMinus(text, sizeof text);
    return DezString(text);
}

// The size includes the terminator, and a longer text is cut to fit. The info value from 1 to 6
// chooses the amount of detail, and other values give an empty text. Infinite times have dash
// patterns of their own.
char* DezTime::GetTimeString(char* buffer, const unsigned short& size, int info, EMode mode,
                             EProtocol protocol) const
{
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = '\0';
    protocol = Resolve(protocol);
    const bool plusInfinity = IsPlusInfinity(mTime);
    const bool minusInfinity = IsMinusInfinity(mTime);
    const bool negative = mTime < 0;
    char text[128];
    TextOut out(text, sizeof text);

    // Every protocol other than eSMPTE is shown as a frame count here, unlike in the form that
    // returns a DezString.
    if (protocol != eSMPTE)
    {
        const long long n = GetFrameCount(mode);
        const int r = GetResidual(mode);
        // Takes the absolute value without overflow, by the same step as TextOut::Signed.
        const unsigned long long magnitude =
            n < 0 ? static_cast<unsigned long long>(-(n + 1)) + 1 : static_cast<unsigned long long>(n);
        switch (info)
        {
        // Details 1 to 4 look the same for frame counts. For a count of 7 with residual 25 they
        // give "7", while 5 gives "7*" and 6 gives "7 (25)".
        case 1:
        case 2:
        case 3:
        case 4:
            if (plusInfinity || minusInfinity)
            {
                out.Put("---");
                break;
            }
            // Frame counts have a blank after the sign, and SetTimeString has a branch that reads
            // this form back.
            if (negative)
                out.Put("- ");
            out.Number(magnitude, 1);
            break;
        case 5:
            if (plusInfinity)
            {
                // The leading blank makes this text as long as the one for minus infinity.
                out.Put(" ----");
                break;
            }
            if (minusInfinity)
            {
                out.Put("-----");
                break;
            }
            if (negative)
                out.Put("- ");
            out.Number(magnitude, 1);
            if (r != 0)
                out.Put('*');
            break;
        case 6:
            if (plusInfinity)
            {
                out.Put("  --- (--)");
                break;
            }
            if (minusInfinity)
            {
                out.Put("- --- (--)");
                break;
            }
            if (negative)
                out.Put("- ");
            out.Number(magnitude, 1);
            out.Put(" (");
            out.Signed(r, 2);
            out.Put(')');
            break;
        default:
            break;
        }
    }
    else
    {
        // A negative time is shown as "-" and the timecode of its absolute value.
        const DezTime absolute(AbsTicks(mTime));
        int hours, minutes, seconds, frames, field, residual;
        if (absolute.GetTime(hours, minutes, seconds, frames, field, residual, mode))
        {
            const char separator = GetFrameSeparator(mode);
            const char sep[2] = {separator, '\0'};
            // Only details 5 and 6 show dashes for an infinite time; 1 to 4 go on to the normal
            // branch and print the timecode of the largest tick count.
            if ((info == 5 || info == 6) && (plusInfinity || minusInfinity))
            {
                out.Put(minusInfinity ? "- ---:--:--" : "---:--:--");
                out.Put(sep);
                out.Put("--");
                if (info == 6)
                    out.Put(" (--)");
            }
            else if (info >= 1 && info <= 6)
            {
                // Each higher detail adds a part: hours, minutes, seconds, frames. Then 5 adds a
                // star for a nonzero residual, and 6 adds the residual in brackets instead.
                out.Signed(hours, 3);
                if (info >= 2)
                {
                    out.Put(':');
                    out.Signed(minutes, 2);
                }
                if (info >= 3)
                {
                    out.Put(':');
                    out.Signed(seconds, 2);
                }
                if (info >= 4)
                {
                    out.Put(sep);
                    out.Signed(frames, 2);
                }
                if (info == 5 && residual != 0)
                    out.Put('*');
                if (info == 6)
                {
                    out.Put(" (");
                    out.Signed(residual, 2);
                    out.Put(')');
                }
                // Added after the whole timecode is built, and without the blank used for frame
                // counts. The dash texts for infinities carry their own sign and do not pass here.
                if (negative)
                    PrependMinus(text, sizeof text);
            }
        }
    }

    const size_t n = std::strlen(text);
    // Leaves room for the terminator; a size of 1 gives an empty text.
    const size_t keep = n < static_cast<size_t>(size) ? n : static_cast<size_t>(size) - 1;
    std::memcpy(buffer, text, keep);
    buffer[keep] = '\0';
    return buffer;
}

// Reads timecode or a frame count, depending on the protocol. The new value is built in a copy and
// assigned at the end, so a text that is refused leaves this time as it was.
bool DezTime::SetTimeString(const char* text, EMode mode, EProtocol protocol)
{
    if (!text)
        return false;
    // Looks at 19 characters at most, enough to tell a text that is too long from one of the 18
    // allowed. Those 18 and a terminator exactly fill the copy made below.
    const size_t length = strnlen(text, 19);
    if (length == 0 || length > 18)
        return false;
    protocol = Resolve(protocol);

    if (protocol == eSMPTE)
    {
        char copy[19];
        bool decimal = false;
        // Turns the separators into colons so that one loop can read all parts: "001:02:03;04
        // (75)" becomes five numbers divided by colons. Characters outside the accepted set refuse
        // the text, and so does the star that GetTimeString may write.
        for (size_t i = 0; i < length; ++i)
        {
            char c = text[i];
            if (c == '(' || c == ';')
                c = ':';
            else if (c == '.')
            {
                c = ':';
                decimal = true;
            }
            else if (!(c == ' ' || c == ')' || c == '-' || c == ':' || IsDigit(c)))
                return false;
            copy[i] = c;
        }
        copy[length] = '\0';

        // A leading "-" negates the whole timecode that follows it.
        const char* p = copy;
        SkipBlanksAt(p);
        const bool negative = *p == '-';
        if (negative)
            ++p;

        // Numbers fill up from the hours, so "12" means twelve hours and parts that are missing
        // stay zero.
        int values[5] = {0, 0, 0, 0, 0};
        int count = 0;
        while (count < 5)
        {
            if (count > 0)
            {
                // Looks ahead for the colon with a second pointer, so blanks are allowed before
                // it, as in front of the bracketed residual.
                const char* q = p;
                SkipBlanksAt(q);
                if (*q != ':')
                    break;
                p = q + 1;
            }
            if (!ScanInt(p, values[count]))
                break;
            ++count;
        }
        if (count == 0)
            return false;
        // After a decimal point a single digit means tenths of a frame: ".5" reads as 5 and
        // becomes 50 hundredths.
        if (decimal && values[4] <= 9)
            values[4] *= 10;
        DezTime t(*this);
        t.SetTime(values[0], values[1], values[2], values[3], 0, values[4], mode);
        // A mode without a frame length left the copy at the old time, and negating it would flip
        // a value that the text did not set.
        if (negative && GetOneFrameValue(mode) > 0)
            t = -t;
        *this = t;
        return true;
    }

    if (protocol != eFrameCount)
        return false;

    const char* p = text;
    double number = 0;
    bool haveNumber = ScanDouble(p, number);
    // The number reader does not accept a blank between sign and digits, so "- 7" fails above and
    // is read here as 7, then negated.
    if (!haveNumber && text[0] == '-')
    {
        // Negative frame counts are written as "- " and the magnitude.
        const char* q = text + 1;
        SkipBlanksAt(q);
        if (IsDigit(*q) || *q == '.')
        {
            haveNumber = ScanDouble(q, number);
            // The pointer must move along with the number, as the search for a bracketed residual
            // goes on from it.
            number = -number;
            p = q;
        }
    }

    DezTime t(*this);
    long long c = 0;
    if (haveNumber)
    {
        // Larger numbers and infinities would not fit the 64-bit frame count, and that cast would
        // be undefined.
        if (!std::isfinite(number) || std::fabs(number) >= 9223372036854775807.0)
            return false;
        double whole = 0;
        const double fraction = std::modf(number, &whole);
        // Rounds the fraction to the nearest hundredth of a frame, so "2.5" gives frame 2 and 50
        // hundredths. This is used only when no residual in brackets follows.
        const long long f = static_cast<long long>(std::floor(fraction * 100 + 0.5));
        t.SetFrame(static_cast<long long>(whole), mode);

        int residual = 0;
        const char* q = p;
        SkipBlanksAt(q);
        if (*q == '(' && (++q, ScanInt(q, residual)))
        {
            // A residual written after a negative frame count is counted from the frame below.
            c = text[0] == '-' ? -static_cast<long long>(residual) : residual;
            // For "- 7 (25)" the value -25 becomes -75. Frame -7 less 75 hundredths is the same as
            // frame -8 plus 25 hundredths.
            if (c < 0)
                c = -100 - c;
        }
        else
            c = f;
    }
    else
    {
        // Without a frame number the text may be a residual alone: "(25)" is 25 hundredths and
        // "-(25)" is 25 - 100 = -75 hundredths, both counted from time zero.
        const char* q = text[0] == '-' ? text + 1 : text;
        int value = 0;
        if (*q != '(' || !(++q, ScanInt(q, value)))
            return false;
        if (text[0] == '-')
            value = value <= 0 ? value + 100 : value - 100;
        c = value;
        t.mTime = 0;
    }
    if (c != 0)
    {
        // Scales hundredths of a frame as SetTime does: they are set as whole frames first and
        // then divided by 100.
        DezTime g;
        g.InternalSetTime(0, 0, 0, c, 0, mode);
        t.mTime = WrapAdd(t.mTime, WrapAdd(g.mTime, 99) / 100);
    }
    *this = t;
    return true;
}

// ---------------------------------------------------------------------------
// Spans and calendar

bool DezTimeSpan::IsInside(DezTime t) const
{
    // The lower end belongs to the span and the upper end does not, whichever way the span runs. A
    // span whose ends are equal contains no time.
    if (mStart <= mStop)
        return mStart <= t && t < mStop;
    return mStop <= t && t < mStart;
}

// Both spans must run the same way; otherwise, or when they do not meet, the result is a default
// span. Forward spans 0 to 10 and 5 to 20 give 5 to 10, and reversed spans 10 to 0 and 20 to 5
// give 10 to 5.
DezTimeSpan DezTimeSpan::Intersect(const DezTimeSpan& other) const
{
    const bool reversed = mStop < mStart;
    if (reversed != (other.mStop < other.mStart))
        return DezTimeSpan();
    if (!reversed)
    {
        const DezTime start = mStart > other.mStart ? mStart : other.mStart;
        const DezTime stop = mStop < other.mStop ? mStop : other.mStop;
        // Spans that only touch give a span of zero length at the shared point.
        return start <= stop ? DezTimeSpan(start, stop) : DezTimeSpan();
    }
    const DezTime start = mStart < other.mStart ? mStart : other.mStart;
    const DezTime stop = mStop > other.mStop ? mStop : other.mStop;
    return start >= stop ? DezTimeSpan(start, stop) : DezTimeSpan();
}

// The direction argument chooses the rule, not the order of the ends: 1 takes the earliest start
// and latest stop, and other values take the reverse, as suits spans that run backwards. A gap
// between the two spans becomes part of the result.
void DezTimeSpan::UnionAssignment(const DezTimeSpan& other, int direction)
{
    if (direction == 1)
    {
        mStart = mStart < other.mStart ? mStart : other.mStart;
        mStop = mStop > other.mStop ? mStop : other.mStop;
    }
    else
    {
        mStart = mStart > other.mStart ? mStart : other.mStart;
        mStop = mStop < other.mStop ? mStop : other.mStop;
    }
}

void DezGetCurrentLocalTime(DezLocalTime& time)
{
    const std::time_t now = std::time(nullptr);
    // When the clock or the conversion fails, the caller's structure is left as it was, so it
    // should hold usable values before the call.
    if (now == static_cast<std::time_t>(-1))
        return;
    std::tm fields{};
    if (!localtime_r(&now, &fields))
        return;
    // The C library counts years from 1900, so 124 becomes 2024. Values below 50 are placed after
    // 2000 instead, and values above 1899 are taken as complete years.
    int year = fields.tm_year;
    if (year < 50)
        year += 2000;
    else if (year <= 1899)
        year += 1900;
    time.mYear = year;
    // The C library numbers months from 0, while this structure starts at 1.
    time.mMonth = fields.tm_mon + 1;
    time.mDay = fields.tm_mday;
    time.mHour = fields.tm_hour;
    time.mMinute = fields.tm_min;
    time.mSecond = fields.tm_sec;
    // The clock read above counts whole seconds, so there is no finer part to report.
    time.mMillisecond = 0;
}

} // namespace diviva
