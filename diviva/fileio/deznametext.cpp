#include "diviva/fileio/deznametext.h"

#include <cstdint>

namespace diviva
{

namespace
{

// The characters of the bytes 0x80 to 0x9F in Windows-1252; above them the code page
// is Latin-1, whose bytes are their own code points.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool InRange(uint8_t byte, uint8_t low, uint8_t high)
{
    return byte >= low && byte <= high;
}

} // namespace

bool DezIsUTF8(std::string_view text)
{
    const size_t size = text.size();
    for (size_t i = 0; i < size;)
    {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The allowed range of the first continuation byte and the sequence length.
        uint8_t low = 0x80, high = 0xBF;
        size_t length = 0;
        if (InRange(lead, 0xC2, 0xDF))
            length = 2;
        else if (InRange(lead, 0xE0, 0xEF))
        {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong form
            high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
        }
        else if (InRange(lead, 0xF0, 0xF4))
        {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
            high = lead == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
        }
        else
            return false;
        if (size - i < length || !InRange(static_cast<uint8_t>(text[i + 1]), low, high))
            return false;
        for (size_t k = 2; k < length; ++k)
            if (!InRange(static_cast<uint8_t>(text[i + k]), 0x80, 0xBF))
                return false;
        i += length;
    }
    return true;
}

std::string DezNameToUTF8(std::string_view name)
{
    if (DezIsUTF8(name))
        return std::string(name);
    std::string utf8;
    utf8.reserve(name.size() * 2);
    for (char c : name)
    {
        const uint8_t byte = static_cast<uint8_t>(c);
        const char16_t code = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte);
        if (code < 0x80)
            utf8 += static_cast<char>(code);
        else if (code < 0x800)
        {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

} // namespace diviva
