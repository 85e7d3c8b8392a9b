/*
 * Classifies single characters and maps their case, in a byte and a wide form of each test. Most
 * functions wrap one C library call, so their answers follow the current locale; the ASCII,
 * newline and tab tests and the byte digit test are plain comparisons that do not. The wide
 * alphanumeric, print, graph and punctuation tests correct the library's answer with one sorted
 * symbol table, and isAlpha is derived from isAlnum and isDigit, so a change to the table shifts
 * all of these together.
 */
#include "components/aw/Base/Utility/awstringctype.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <iterator>

namespace awString
{
namespace
{
// Symbols and CJK marks that count as letters, ascending.
constexpr wchar_t kLetterModifiers[] = {
    0x2103, 0x2116, 0x2121, 0x2190, 0x2191, 0x2192, 0x2193, 0x21D2, 0x21D4, 0x2200, 0x2202, 0x2203,
    0x2207, 0x2208, 0x220B, 0x2211, 0x221A, 0x221D, 0x221E, 0x221F, 0x2220, 0x2225, 0x2227, 0x2228,
    0x2229, 0x222A, 0x222B, 0x222C, 0x222E, 0x2234, 0x2235, 0x223D, 0x2252, 0x2260, 0x2261, 0x2266,
    0x2267, 0x226A, 0x226B, 0x2282, 0x2283, 0x2286, 0x2287, 0x22A5, 0x22BF, 0x2312, 0x2460, 0x2461,
    0x2462, 0x2463, 0x2464, 0x2465, 0x2466, 0x2467, 0x2468, 0x2469, 0x246A, 0x246B, 0x246C, 0x246D,
    0x246E, 0x246F, 0x2470, 0x2471, 0x2472, 0x2473, 0x2500, 0x2501, 0x2502, 0x2503, 0x250C, 0x250F,
    0x2510, 0x2513, 0x2514, 0x2517, 0x2518, 0x251B, 0x251C, 0x251D, 0x2520, 0x2523, 0x2524, 0x2525,
    0x2528, 0x252B, 0x252C, 0x252F, 0x2530, 0x2533, 0x2534, 0x2537, 0x2538, 0x253B, 0x253C, 0x253F,
    0x2542, 0x254B, 0x25A0, 0x25A1, 0x25B2, 0x25B3, 0x25BC, 0x25BD, 0x25C6, 0x25C7, 0x25CB, 0x25CE,
    0x25CF, 0x25EF, 0x2605, 0x2606, 0x2640, 0x2642, 0x266A, 0x266D, 0x266F, 0x3005, 0x3012, 0x3013,
    0x309B, 0x309C, 0x309D, 0x309E, 0x30FC, 0x30FD, 0x30FE, 0x3231, 0x3232, 0x3239, 0x32A4, 0x32A5,
    0x32A6, 0x32A7, 0x32A8, 0x3303, 0x330D, 0x3314, 0x3318, 0x3322, 0x3323, 0x3326, 0x3327, 0x332B,
    0x3336, 0x333B, 0x3349, 0x334A, 0x334D, 0x3351, 0x3357, 0x337B, 0x337C, 0x337D, 0x337E, 0x338E,
    0x338F, 0x339C, 0x339D, 0x339E, 0x33A1, 0x33C4, 0x33CD, 0xFF04, 0xFF0B, 0xFF1C, 0xFF1D, 0xFF1E,
    0xFF3E, 0xFF40, 0xFF5C, 0xFF5E, 0xFFE0, 0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE5};
// Guards the count but not the order. A new entry must go in at its sorted place, and this number
// must be raised with it.
static_assert(std::size(kLetterModifiers) == 178, "letter-modifier table");

// The byte as a signed index into the locale's classification table, as the C
// library's own macros read it.
int index(char c)
{
    return static_cast<signed char>(c);
}
} // namespace

bool isAscii(char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }
// Where wchar_t is signed, a negative value becomes a huge unsigned one and fails, instead of
// passing as below 128.
bool isAscii(wchar_t c) { return static_cast<unsigned>(c) < 128; }
bool isAscii(const char* s)
{
    if (!s)
        return true;
    // An empty string never enters the loop and so counts as ASCII, like null.
    for (; *s; ++s)
        if (!isAscii(*s))
            return false;
    return true;
}
bool isUpper(char c) { return std::isupper(index(c)) != 0; }
bool isUpper(wchar_t c) { return std::iswupper(static_cast<wint_t>(c)) != 0; }
bool isLower(char c) { return std::islower(index(c)) != 0; }
bool isLower(wchar_t c) { return std::iswlower(static_cast<wint_t>(c)) != 0; }
bool isXDigit(char c) { return std::isxdigit(index(c)) != 0; }
bool isXDigit(wchar_t c) { return std::iswxdigit(static_cast<wint_t>(c)) != 0; }
bool isSpace(char c) { return std::isspace(index(c)) != 0; }
bool isSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
bool isCntrl(char c) { return std::iscntrl(index(c)) != 0; }
bool isCntrl(wchar_t c) { return std::iswcntrl(static_cast<wint_t>(c)) != 0; }
// Compared directly, so no locale can add digits to the byte form.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isDigit(wchar_t c) { return std::iswdigit(static_cast<wint_t>(c)) != 0; }
bool isNewLine(char c) { return c == '\r' || c == '\n'; }
bool isNewLine(wchar_t c) { return c == L'\r' || c == L'\n'; }
bool isTab(char c) { return c == '\t'; }
bool isTab(wchar_t c) { return c == L'\t'; }
// The table starts at 0x2103, beyond what one byte can hold.
bool isLetterModifier(char) { return false; }
bool isLetterModifier(wchar_t c)
{
    // Binary search gives right answers only while the table is ascending.
    return std::binary_search(std::begin(kLetterModifiers), std::end(kLetterModifiers), c);
}
bool isAlnum(char c) { return std::isalnum(index(c)) != 0; }
bool isAlnum(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0 || isLetterModifier(c); }
bool isAlpha(char c) { return isAlnum(c) && !isDigit(c); }
// Whatever is alphanumeric but no digit is a letter. The circled number 0x2460 is in the table,
// and iswdigit accepts only 0 to 9, so it counts as alphabetic.
bool isAlpha(wchar_t c) { return isAlnum(c) && !isDigit(c); }
bool isPunct(char c) { return std::ispunct(index(c)) != 0; }
// Table members are taken out here because isAlnum claims them: 0xFF0B is alphanumeric and must
// not be punctuation as well.
bool isPunct(wchar_t c) { return std::iswpunct(static_cast<wint_t>(c)) != 0 && !isLetterModifier(c); }
bool isPrint(char c) { return std::isprint(index(c)) != 0; }
// The table is also consulted here so that a symbol isAlnum accepts stays printable in a locale
// that does not know it.
bool isPrint(wchar_t c) { return std::iswprint(static_cast<wint_t>(c)) != 0 || isLetterModifier(c); }
bool isGraph(char c) { return std::isgraph(index(c)) != 0; }
bool isGraph(wchar_t c) { return std::iswgraph(static_cast<wint_t>(c)) != 0 || isLetterModifier(c); }
char toUpper(char c) { return static_cast<char>(std::toupper(index(c))); }
wchar_t toUpper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }
char toLower(char c) { return static_cast<char>(std::tolower(index(c))); }
wchar_t toLower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

} // namespace awString
