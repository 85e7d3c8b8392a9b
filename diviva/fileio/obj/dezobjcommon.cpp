#include "diviva/fileio/obj/dezobjcommon.h"

#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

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

} // namespace

// The OBJ writer spends most of its time on numbers, and the general formatter works
// for any precision with arbitrary-size arithmetic. Below 2^53 a double is m / 2^s
// with a 53-bit m, so its integer part is m >> s and its six decimals are the rest
// times 10^6 shifted by s, rounded on the bits shifted out: exact in 128 bits.
char* DezObjFormatFixed6(double value, char* out)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7FF);
    // 2^53 and above, infinities and NaNs: the general formatter.
    if (exponent >= 1023 + 53)
        return std::to_chars(out, out + kObjFixed6Max, value, std::chars_format::fixed, 6).ptr;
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
        const Uint128 half = Uint128(1) << (shift - 1);
        if (dropped > half || (dropped == half && (decimals & 1) != 0))
            ++decimals;
        if (decimals == 1000000)
        {
            decimals = 0;
            ++integer;
        }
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

bool DezObjIsRegularFile(const char* path)
{
    struct stat info;
    return path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool DezObjCheckDocument(DezDocument* document, DezStatus& status)
{
    if (!document)
    {
        status.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    if (!document->GetClassId().Is(DezScene::ClassId))
    {
        status.SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    return true;
}

} // namespace diviva
