#include "diviva/fileio/dezreplacingoutputfile.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/deznumbertext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace diviva
{

namespace
{

__extension__ typedef unsigned __int128 Uint128;

// The digits of `value`, written backwards from `end`; the start.
char* DigitsBackwards(uint64_t value, char* end)
{
    do
    {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

// Rounds six decimals on the bits they dropped (`half` is the weight of the first
// dropped bit): to nearest, ties to the even digit, carried into the integer part.
template <typename Bits>
void RoundDecimals(Bits dropped, Bits half, uint64_t& decimals, uint64_t& integer)
{
    if (dropped > half || (dropped == half && (decimals & 1) != 0))
        ++decimals;
    if (decimals == 1000000)
    {
        decimals = 0;
        ++integer;
    }
}

// "00" to "99".
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Writes the two digits of `pair` (below 100).
char* PutPair(char* out, uint64_t pair)
{
    std::memcpy(out, kDigitPairs + 2 * pair, 2);
    return out + 2;
}

// Values of at least 2^-11 and below 2^32 (nearly every number of a scene) take a
// shorter way to the same text: their integer part fits in 32 bits and the bits below
// the point in fewer than 64, so the six decimals and the bits they drop come from one
// 64 x 64 bit product, and the digits go two at a time. Sampled animation writes about
// two million such numbers for 300 bones over 400 frames; the 128-bit way spent about
// 190 instructions on each. `shift` is from 21 to 63: value = mantissa / 2^shift.
char* FormatModerate(uint64_t bits, int shift, char* out)
{
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const uint64_t below = (uint64_t(1) << shift) - 1;
    uint64_t integer = mantissa >> shift;
    // The part below the point times 10^6: its integer part is the six decimals, the
    // bits below decide the rounding (to nearest, ties to the even digit).
    const Uint128 scaled = Uint128(mantissa & below) * 1000000u;
    uint64_t decimals = static_cast<uint64_t>(scaled >> shift);
    const uint64_t dropped = static_cast<uint64_t>(scaled) & below;
    RoundDecimals(dropped, uint64_t(1) << (shift - 1), decimals, integer);
    if (bits >> 63)
        *out++ = '-';
    // At most 2^32: ten digits; most numbers have one or two.
    if (integer < 10)
    {
        *out++ = static_cast<char>('0' + integer);
    }
    else if (integer < 100)
    {
        out = PutPair(out, integer);
    }
    else
    {
        char digits[10];
        char* start = digits + sizeof digits;
        for (; integer >= 10; integer /= 100)
            PutPair(start -= 2, integer % 100);
        if (integer > 0)
            *--start = static_cast<char>('0' + integer);
        const size_t length = static_cast<size_t>(digits + sizeof digits - start);
        std::memcpy(out, start, length);
        out += length;
    }
    *out++ = '.';
    // The decimals times ceil(2^32 / 10^4): the upper 32 bits are the first two
    // digits, and each next two the upper bits of the lower ones times 100 (exact for
    // every value below 10^6).
    uint64_t y = decimals * 429497u;
    out = PutPair(out, y >> 32);
    y = (y & 0xFFFFFFFFu) * 100u;
    out = PutPair(out, y >> 32);
    y = (y & 0xFFFFFFFFu) * 100u;
    return PutPair(out, y >> 32);
}

} // namespace

// The OBJ, DXF and COLLADA writers spend most of their time on numbers, and the general
// formatter works for any precision with arbitrary-size arithmetic. Below 2^53 a double is m / 2^s
// with a 53-bit m, so its integer part is m >> s and its six decimals are the rest
// times 10^6 shifted by s, rounded on the bits shifted out: exact in 128 bits.
char* DezFormatFixed6(double value, char* out)
{
    // 0 and 1 are copied as they are: they are more than half the numbers of sampled
    // matrices (the fixed row of every affine matrix, the axes of bones that neither
    // turn nor scale).
    if (value == 0.0 && !std::signbit(value))
    {
        std::memcpy(out, "0.000000", 8);
        return out + 8;
    }
    if (value == 1.0)
    {
        std::memcpy(out, "1.000000", 8);
        return out + 8;
    }
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (exponent != 0 && 1075 - exponent > 20 && 1075 - exponent < 64)
        return FormatModerate(bits, 1075 - exponent, out);
    // 2^53 and above, infinities and NaNs: the general formatter. An infinity or NaN
    // is noted: the replacing file that gets it refuses to take its target's name.
    if (exponent == 0x7FF) [[unlikely]]
        DezNoteNonFiniteOutput(nullptr);
    if (exponent >= 1023 + 53)
        return std::to_chars(out, out + kFixed6Max, value, std::chars_format::fixed, 6).ptr;
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    int shift = 1074;
    if (exponent != 0)
    {
        mantissa |= uint64_t(1) << 52;
        shift = 1075 - exponent;
    }
    uint64_t integer = 0;
    uint64_t rest = mantissa;
    if (shift < 64)
    {
        integer = mantissa >> shift;
        rest = mantissa - (integer << shift);
    }
    uint64_t decimals = 0;
    if (shift > 0 && shift < 128)
    {
        const Uint128 scaled = Uint128(rest) * 1000000u;
        decimals = static_cast<uint64_t>(scaled >> shift);
        const Uint128 dropped = scaled - (Uint128(decimals) << shift);
        RoundDecimals(dropped, Uint128(1) << (shift - 1), decimals, integer);
    }
    // Shifts of 128 and more leave less than 2^-74: zero decimals.
    if (bits >> 63)
        *out++ = '-';
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* start = DigitsBackwards(integer, end);
    std::memcpy(out, start, static_cast<size_t>(end - start));
    out += end - start;
    *out++ = '.';
    for (int d = 5; d >= 0; --d)
    {
        out[d] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return out + 6;
}

DezReplacingOutputFile::~DezReplacingOutputFile()
{
    Abandon();
}

bool DezReplacingOutputFile::Create(const char* target, bool binary, unsigned modeLimit)
{
    Abandon();
    mFailed = false;
    mSize = 0;
    // The finished file gets the permissions of the file it replaces, or those a new
    // file would get.
    std::string pattern;
    const int fd = CreateFileBeside(target, pattern);
    if (fd < 0)
        return false;
    struct stat made;
    if ((modeLimit & 07777) != 07777 && ::fstat(fd, &made) == 0)
        ::fchmod(fd, made.st_mode & modeLimit & 07777);
    ::close(fd);
    mFile = DezNew<DezFile>();
    if (!mFile->Open(pattern.c_str(), DezFile::eCreateWriteOnly, binary))
    {
        DezDelete(mFile);
        mFile = nullptr;
        std::remove(pattern.c_str());
        return false;
    }
    mTarget = target;
    mTemporary = pattern.c_str();
    mNonFiniteStart = DezNonFiniteOutputCount();
    return true;
}

void DezReplacingOutputFile::Flush()
{
    if (!mFile || mSize == 0)
        return;
    if (mFile->Write(mData.get(), mSize) != mSize)
        mFailed = true;
    mSize = 0;
}

char* DezReplacingOutputFile::Reserve(size_t size)
{
    if (!mData)
        mData = std::make_unique<char[]>(kBufferSize);
    if (kBufferSize - mSize < size)
        Flush();
    return mData.get() + mSize;
}

void DezReplacingOutputFile::Append(const char* text, size_t size)
{
    if (!mFile)
        return;
    if (size >= kBufferSize)
    {
        Flush();
        if (mFile->Write(text, size) != size)
            mFailed = true;
        return;
    }
    std::memcpy(Reserve(size), text, size);
    mSize += size;
}

void DezReplacingOutputFile::Append(const char* text)
{
    Append(text, std::strlen(text));
}

void DezReplacingOutputFile::AppendFixed(double value)
{
    if (!mFile)
        return;
    char* start = Reserve(kFixed6Max);
    mSize += static_cast<size_t>(DezFormatFixed6(value, start) - start);
}

void DezReplacingOutputFile::AppendLine(const char* keyword, double a, double b, double c)
{
    if (!mFile)
        return;
    const size_t length = std::strlen(keyword);
    char* const start = Reserve(length + 3 * (kFixed6Max + 1) + 1);
    char* out = start;
    std::memcpy(out, keyword, length);
    out += length;
    for (double value : {a, b, c})
    {
        *out++ = ' ';
        out = DezFormatFixed6(value, out);
    }
    *out++ = '\n';
    mSize += static_cast<size_t>(out - start);
}

void DezReplacingOutputFile::AppendInt(long long value)
{
    if (!mFile)
        return;
    char* start = Reserve(24);
    mSize += static_cast<size_t>(std::to_chars(start, start + 24, value).ptr - start);
}

bool DezReplacingOutputFile::Finish()
{
    if (mFile)
    {
        Flush();
        // Closing writes out what the C library still holds.
        if (!mFile->Close() || mFile->GetLastError() != 0)
            mFailed = true;
        DezDelete(mFile);
        mFile = nullptr;
        mData.reset();
    }
    if (mTemporary.IsEmpty())
        return false;
    if (DezNonFiniteOutputCount() != mNonFiniteStart)
        mFailed = true;
    if (mFailed)
    {
        std::remove(mTemporary.Buffer());
        mTemporary = "";
        return false;
    }
    return true;
}

bool DezReplacingOutputFile::Commit()
{
    if (!Finish())
        return false;
    if (std::rename(mTemporary.Buffer(), mTarget.Buffer()) != 0)
    {
        mFailed = true;
        std::remove(mTemporary.Buffer());
    }
    mTemporary = "";
    return !mFailed;
}

void DezReplacingOutputFile::Abandon()
{
    if (mFile)
    {
        mFile->Close();
        DezDelete(mFile);
        mFile = nullptr;
    }
    if (!mTemporary.IsEmpty())
        std::remove(mTemporary.Buffer());
    mTemporary = "";
    mSize = 0;
    mData.reset();
}

} // namespace diviva
