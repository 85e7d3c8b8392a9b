/*
 * Turns the leading number of a text into a double or an integer, and keeps a process-wide record
 * of non-finite values noted by writers. Both scanners first let SkipSpaceAndSign take white space
 * and the sign, then convert the bare digits, mostly with std::from_chars, and apply the sign
 * themselves. They report the characters used and a status; the DezTextTo functions return the
 * value alone. The non-finite record is separate: an atomic count that only grows, and a first
 * name that can be reset.
 */
#include "diviva/objects/deznumbertext.h"

#include <atomic>
#include <cassert>
#include <mutex>
#include <string>
#include <charconv>
#include <limits>
#include <system_error>

namespace diviva
{

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Fixed character ranges, unlike isxdigit, do not depend on the locale.
bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsSpace(char c, DezNumberSpace space)
{
    switch (space)
    {
    case DezNumberSpace::eNone:
        return false;
    case DezNumberSpace::eBlanks:
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    case DezNumberSpace::eC:
        return c == ' ' || (c >= '\t' && c <= '\r');
    }
    return false;
}

// The start of a number: past the white space and one sign. Null when a second sign
// follows or a '+' is not taken.
const char* SkipSpaceAndSign(const char* p, const char* last, const DezNumberForm& form, bool& negative)
{
    while (p != last && IsSpace(*p, form.mSpace))
        ++p;
    negative = false;
    if (p != last && (*p == '-' || (*p == '+' && form.mPlus)))
    {
        negative = *p == '-';
        ++p;
    }
    // from_chars accepts a '-' of its own, so without this test "+-1" would be read as a number.
    if (p != last && (*p == '+' || *p == '-'))
        return nullptr;
    return p;
}

// Whether a number that from_chars found out of range is too large (rather than too
// small): the position of its first significant digit plus its exponent, in digits of
// `bits` bits (4 for hexadecimal, else decimal) against an exponent of `expChar`.
bool TooLarge(const char* p, const char* last, bool hex, char expChar)
{
    // For "1e400" the one digit gives magnitude 1, and 1 + 400 > 0 means too large. For
    // "0.001e-400" the two zeros after the point give -2, and -2 - 400 means too small. In
    // hexadecimal each digit counts 4 because the exponent after 'p' is in bits.
    auto isDigit = [hex](char c) { return hex ? IsHexDigit(c) : IsDigit(c); };
    const long digitWeight = hex ? 4 : 1;
    long magnitude = 0;
    bool significant = false;
    for (; p != last && isDigit(*p); ++p)
    {
        significant = significant || *p != '0';
        if (significant && magnitude < 1000000)
            magnitude += digitWeight;
    }
    if (p != last && *p == '.')
        for (++p; p != last && isDigit(*p); ++p)
        {
            if (significant)
                continue;
            if (*p != '0')
                significant = true;
            else if (magnitude > -1000000)
                magnitude -= digitWeight;
        }
    long exponent = 0;
    if (p != last && (*p == expChar || *p == expChar - 'a' + 'A'))
    {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        // Digits beyond the bound are passed over without being added, so a very long exponent
        // cannot overflow the long.
        for (; p != last && IsDigit(*p); ++p)
            if (exponent < 1000000)
                exponent = exponent * 10 + (*p - '0');
        exponent = negative ? -exponent : exponent;
    }
    return magnitude + exponent > 0;
}

// The end of a hexadecimal real's digits, point and binary exponent: from_chars alone
// would take "p+-1" as an exponent.
const char* HexEnd(const char* p, const char* last)
{
    while (p != last && IsHexDigit(*p))
        ++p;
    if (p != last && *p == '.')
        for (++p; p != last && IsHexDigit(*p);)
            ++p;
    if (p == last || (*p != 'p' && *p != 'P'))
        return p;
    const char* exponent = p + 1;
    if (exponent != last && (*exponent == '+' || *exponent == '-'))
        ++exponent;
    // An exponent without digits is left unread: "1p" and "1p+-1" both end before the 'p' and read
    // as 1.
    if (exponent == last || !IsDigit(*exponent))
        return p;
    while (exponent != last && IsDigit(*exponent))
        ++exponent;
    return exponent;
}

// The digits summed as a double and scaled by powers of ten found by repeated squaring.
DezNumberScan<double> ScanDecimalPowers(const char* first, const char* p, const char* last, bool negative)
{
    DezNumberScan<double> scan;
    double value = 0.0;
    long exponent = 0;
    bool digits = false;
    for (; p != last && IsDigit(*p); ++p)
    {
        value = value * 10.0 + (*p - '0');
        digits = true;
    }
    // Fraction digits join the same sum and each lowers the exponent: "1.25e1" gives 125 with
    // exponent -2, then -2 + 1 = -1, and 125 / 10 = 12.5.
    if (p != last && *p == '.')
        for (++p; p != last && IsDigit(*p); ++p)
        {
            value = value * 10.0 + (*p - '0');
            // Bounded so that a very long fraction cannot wrap the exponent.
            if (exponent > -100000)
                --exponent;
            digits = true;
        }
    // At least one digit is needed before or after the point; a lone "." or "e5" leaves the scan
    // at eNone with nothing used.
    if (!digits)
        return scan;
    if (negative)
        value = -value;
    if (p != last && (*p == 'e' || *p == 'E'))
    {
        ++p;
        bool negativeExponent = false;
        if (p != last && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        long written = 0;
        for (; p != last && IsDigit(*p); ++p)
            if (written < 100000)
                written = written * 10 + (*p - '0');
        exponent += negativeExponent ? -written : written;
    }
    // Set before the range test, so a caller can step past a number that overflows too.
    scan.used = static_cast<size_t>(p - first);
    if (exponent < -1021 || exponent > 1024)
    {
        scan.value = std::numeric_limits<double>::infinity();
        scan.status = DezNumberStatus::eOverflow;
        return scan;
    }
    double power = 10.0;
    // Each set bit of the exponent applies one power: 5 is binary 101, so the value is scaled by
    // 10 and by 10^4. Negative exponents divide by the positive power, since 0.1 has no exact
    // double while 10 has.
    for (unsigned long bits = static_cast<unsigned long>(exponent < 0 ? -exponent : exponent); bits;
         bits >>= 1)
    {
        if (bits & 1)
            value = exponent < 0 ? value / power : value * power;
        power *= power;
    }
    scan.value = value;
    scan.status = DezNumberStatus::eOk;
    return scan;
}

} // namespace

DezNumberScan<double> DezScanReal(std::string_view text, const DezNumberForm& form)
{
    const char* const first = text.data();
    const char* const last = first + text.size();
    bool negative = false;
    const char* p = SkipSpaceAndSign(first, last, form, negative);
    if (!p || p == last)
        return {};
    // This branch comes before the tests for words and hexadecimal, so mWords and mHex have no
    // effect with eDecimalPowers.
    if (form.mScale == DezNumberScale::eDecimalPowers)
        return ScanDecimalPowers(first, p, last, negative);
    // from_chars would accept "inf" and "nan" by itself, so a form without words must turn them
    // away here.
    if (!form.mWords && !IsDigit(*p) && *p != '.')
        return {};
    double value = 0.0;
    std::from_chars_result result{};
    // "0x" needs a hexadecimal digit after it; without one the number is the "0".
    const bool hex = form.mHex && last - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     (IsHexDigit(p[2]) || (p[2] == '.' && last - p > 3 && IsHexDigit(p[3])));
    // from_chars does not know the "0x" prefix, so it starts after it. For "0xg" `hex` is false,
    // and the general format reads the "0" and stops at the 'x'.
    if (hex)
        result = std::from_chars(p + 2, HexEnd(p + 2, last), value, std::chars_format::hex);
    else
        result = std::from_chars(p, last, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return {};
    DezNumberScan<double> scan;
    scan.used = static_cast<size_t>(result.ptr - first);
    scan.status = DezNumberStatus::eOk;
    // from_chars leaves `value` unchanged here and gives the same error for both directions, so
    // TooLarge looks at the matched text again to tell them apart.
    if (result.ec == std::errc::result_out_of_range)
    {
        const bool large = TooLarge(hex ? p + 2 : p, result.ptr, hex, hex ? 'p' : 'e');
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
        scan.status = large ? DezNumberStatus::eOverflow : DezNumberStatus::eUnderflow;
    }
    // Negating last also gives zero and infinity their sign: "-0" reads as -0.0 and "-1e400" as
    // minus infinity.
    scan.value = negative ? -value : value;
    return scan;
}

template <class T> DezNumberScan<T> DezScanInteger(std::string_view text, const DezNumberForm& form)
{
    static_assert(std::numeric_limits<T>::is_integer);
    using Limits = std::numeric_limits<T>;
    const char* const first = text.data();
    const char* const last = first + text.size();
    bool negative = false;
    const char* p = SkipSpaceAndSign(first, last, form, negative);
    if (!p || p == last || !IsDigit(*p))
        return {};
    unsigned long long magnitude = 0;
    const std::from_chars_result result = std::from_chars(p, last, magnitude, 10);
    // The first character is known to be a digit, so from_chars has a number to match.
    assert(result.ec != std::errc::invalid_argument);
    DezNumberScan<T> scan;
    scan.used = static_cast<size_t>(result.ptr - first);
    scan.status = DezNumberStatus::eOk;
    // On overflow from_chars leaves `magnitude` at 0, which would pass the range tests below; this
    // flag has to be checked with them.
    const bool wide = result.ec == std::errc::result_out_of_range;
    if constexpr (Limits::is_signed)
    {
        const auto most = static_cast<unsigned long long>(Limits::max());
        // The negative range is one larger: for int, 2147483648 is accepted only after a '-'. That
        // value does not fit in an int, so it is built as -(2147483647) - 1. Zero takes the other
        // branch because `magnitude - 1` would wrap.
        if (wide || magnitude > most + (negative ? 1 : 0))
        {
            scan.value = negative ? Limits::min() : Limits::max();
            scan.status = DezNumberStatus::eOverflow;
        }
        else
            scan.value = negative && magnitude ? static_cast<T>(-static_cast<T>(magnitude - 1) - 1)
                                               : static_cast<T>(magnitude);
    }
    else
    {
        // The magnitude is tested before it is negated, so "-1" is in range and gives the largest
        // value of T with status eOk.
        if (wide || magnitude > Limits::max())
        {
            scan.value = Limits::max();
            scan.status = DezNumberStatus::eOverflow;
        }
        else
            scan.value =
                negative ? static_cast<T>(T(0) - static_cast<T>(magnitude)) : static_cast<T>(magnitude);
    }
    return scan;
}

// The template body is visible only in this source file, so another T needs an instantiation here,
// matched by an extern declaration in the header.
template DezNumberScan<int> DezScanInteger<int>(std::string_view, const DezNumberForm&);
template DezNumberScan<long long> DezScanInteger<long long>(std::string_view, const DezNumberForm&);
template DezNumberScan<unsigned long long> DezScanInteger<unsigned long long>(std::string_view,
                                                                              const DezNumberForm&);

// The status is dropped in these three functions: "abc" and "0" both give 0, and an overflow shows
// only as infinity or a clamped value. Callers that must tell these apart need the scan functions.
double DezTextToDouble(std::string_view text)
{
    return DezScanReal(text, kDezCNumberForm).value;
}

long long DezTextToInteger(std::string_view text)
{
    return DezScanInteger<long long>(text, kDezCNumberForm).value;
}

unsigned long long DezTextToUnsigned(std::string_view text)
{
    return DezScanInteger<unsigned long long>(text, kDezCNumberForm).value;
}

namespace
{
// Writers may run on several threads: the count is atomic, the first name is kept
// under the lock.
std::atomic<uint64_t> gNonFiniteCount{0};
std::mutex gNonFiniteLock;
// Kept apart from the text because a null name is stored as "" and still counts as the first one.
bool gNonFiniteNamed = false;
std::string gNonFiniteWhat;
} // namespace

void DezNoteNonFiniteOutput(const char* what)
{
    {
        std::lock_guard<std::mutex> lock(gNonFiniteLock);
        if (!gNonFiniteNamed)
        {
            gNonFiniteWhat = what ? what : "";
            gNonFiniteNamed = true;
        }
    }
    // Raised after the name is stored, with release order: a thread that sees the new count
    // through the acquire load also finds the name set, unless it was forgotten in between.
    gNonFiniteCount.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t DezNonFiniteOutputCount()
{
    return gNonFiniteCount.load(std::memory_order_acquire);
}

std::string DezFirstNonFiniteOutput()
{
    // The lock covers the copy into the return value, so a writer on another thread cannot change
    // the string while it is read.
    std::lock_guard<std::mutex> lock(gNonFiniteLock);
    return gNonFiniteWhat;
}

void DezForgetNonFiniteOutput()
{
    std::lock_guard<std::mutex> lock(gNonFiniteLock);
    // Text and flag are reset under one lock, so no writer can store a name between the two steps.
    // The count stays, since writers watch it for movement while their file is open.
    gNonFiniteWhat.clear();
    gNonFiniteNamed = false;
}

} // namespace diviva
