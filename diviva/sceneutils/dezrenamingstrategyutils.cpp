/*
 * Rewrites single names with no state between calls, so uniqueness across names is the caller's
 * concern. Escaping copies the name into a new buffer, replacing each disallowed byte or code
 * point by a marker and a fixed number of digits, and decoding finds the markers and reads those
 * digits back. The two suffixes work independently of the escapes: one is cut off, the other
 * carries bit masks that are applied to the letters before it. When both are present the repeat
 * suffix has to be removed first, because case decoding drops everything from "_ncl2_" on.
 */
#include "diviva/sceneutils/dezrenamingstrategyutils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace diviva
{

namespace
{

constexpr const char* kAscMarker = "DEZASC";
constexpr const char* kChrMarker = "DEZCHR";
// Holds for both markers; DecodeGroups uses it to step over either one.
constexpr size_t kMarkerLen = 6;

// The range test comes first because std::isalpha accepts only unsigned char values and EOF, while
// code points can be far larger.
bool IsAsciiAlpha(unsigned c) { return c < 0x80 && std::isalpha(static_cast<int>(c)); }
bool IsAsciiAlnum(unsigned c) { return c < 0x80 && std::isalnum(static_cast<int>(c)); }

// The zero-padded width tells the decoder where the group ends even when a digit follows: "#1"
// becomes "DEZASC0351", with 035 for "#" and a plain 1.
void AppendByteEscape(std::string& out, unsigned char c)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%.3u", static_cast<unsigned>(c));
    out += kAscMarker;
    out += digits;
}

void AppendCharEscape(std::u32string& out, char32_t c)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.5X", static_cast<unsigned>(c));
    // The marker is spelled out again here, so it must stay equal to kChrMarker or DecodeGroups
    // will not find these groups.
    for (const char* p = "DEZCHR"; *p; ++p)
        out += static_cast<char32_t>(*p);
    // Five digits per character; a code point above 0xFFFFF keeps its low five.
    size_t len = std::strlen(digits);
    for (size_t i = len > 5 ? len - 5 : 0; i < len; ++i)
        out += static_cast<char32_t>(digits[i]);
}

// UTF-8 to code points; a malformed byte stands for itself.
std::u32string DecodeUtf8(const char* text)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        unsigned c = *p;
        // Number of continuation bytes the lead byte announces; ASCII and stray continuation bytes
        // get 0 and stand alone.
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Bytes from 0xF8 up would otherwise fall into the 0xE0 case and claim two continuation
        // bytes.
        if (c >= 0xF8)
            extra = 0;
        // Keeps the payload bits of the lead byte; each continuation byte adds six more. For C3 A9
        // that is 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        int k = 1;
        for (; k <= extra; ++k)
        {
            // The terminating zero fails this test too, so a sequence cut off by the end of the
            // text is never read past it.
            if ((p[k] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // The sequence broke off early: emit the lead byte alone and advance by one, so the bytes
        // after it are decoded afresh. C3 41 yields 0xC3 and "A".
        if (k <= extra)
        {
            out += static_cast<char32_t>(c);
            ++p;
            continue;
        }
        out += cp;
        p += extra + 1;
    }
    return out;
}

// Picks the shortest form for the value, the inverse of DecodeUtf8: 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool EncodeBytes(DezString& name, bool firstNotDigit, const char* permitted)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name.Buffer());
    std::string out;
    // An escaped byte takes nine: six for the marker and three digits.
    out.reserve(name.GetLen() * 9);
    bool changed = false;
    // std::strchr also matches the list's terminating zero, hence the test for 0.
    auto isPermitted = [permitted](unsigned char c) { return c != 0 && std::strchr(permitted, c) != nullptr; };
    if (firstNotDigit && *p)
    {
        // A leading digit passes only when it is in the permitted list; otherwise "1a" becomes
        // "DEZASC049a".
        if (*p >= 0x80 || (!IsAsciiAlpha(*p) && !isPermitted(*p)))
        {
            AppendByteEscape(out, *p);
            changed = true;
        }
        else
            out += static_cast<char>(*p);
        ++p;
    }
    for (; *p; ++p)
    {
        if (isPermitted(*p) || IsAsciiAlnum(*p))
            out += static_cast<char>(*p);
        else
        {
            AppendByteEscape(out, *p);
            changed = true;
        }
    }
    if (changed)
        name = out.c_str();
    return changed;
}

bool EncodeChars(DezString& name, bool firstNotDigit, const char* permittedText)
{
    std::u32string text = DecodeUtf8(name.Buffer());
    // Decoded as well, so that a permitted character of several bytes is compared as a whole and
    // not byte by byte.
    std::u32string permitted = DecodeUtf8(permittedText);
    std::u32string out;
    // An escaped character takes eleven: six for the marker and five digits. "a b" becomes
    // "aDEZCHR00020b".
    out.reserve(text.size() * 11 + 11);
    bool changed = false;
    size_t i = 0;
    if (firstNotDigit && !text.empty())
    {
        char32_t c = text[0];
        if (IsAsciiAlpha(c) || permitted.find(c) != std::u32string::npos)
            out += c;
        else
        {
            AppendCharEscape(out, c);
            changed = true;
        }
        i = 1;
    }
    for (; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (permitted.find(c) != std::u32string::npos || IsAsciiAlnum(c))
            out += c;
        else
        {
            AppendCharEscape(out, c);
            changed = true;
        }
    }
    if (!changed)
        return false;
    std::string utf8;
    for (char32_t c : out)
        AppendUtf8(utf8, c);
    name = utf8.c_str();
    return true;
}

// Replaces each marker group by the character it encodes, searching from the start
// again after every replacement.
void DecodeGroups(DezString& name, bool bytes)
{
    const char* marker = bytes ? kAscMarker : kChrMarker;
    const size_t digits = bytes ? 3 : 5;
    std::string text(name.Buffer());
    // Each round removes at least the six marker characters and puts back at most four bytes, so
    // the text shrinks and the loop ends. Starting over also catches a marker that a decoded
    // character completes.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker))
    {
        size_t start = at + kMarkerLen;
        // A group at the end of the text may have fewer digits: "DEZASC35" is still read as 35,
        // which is "#".
        size_t avail = std::min(digits, text.size() - start);
        std::string number = text.substr(start, avail);
        std::string decoded;
        // The mask keeps three digits above 255 within one byte: 999 gives 231.
        if (bytes)
            decoded += static_cast<char>(std::strtoul(number.c_str(), nullptr, 10) & 0xFF);
        else
            AppendUtf8(decoded, static_cast<char32_t>(std::strtoul(number.c_str(), nullptr, 16)));
        text = text.substr(0, at) + decoded + text.substr(start + avail);
    }
    name = text.c_str();
}

} // namespace

bool DezRenamingStrategyUtils::EncodeNonAlpha(DezString& name, bool firstNotDigit, DezString permitted,
                                              bool byteMode)
{
    return byteMode ? EncodeBytes(name, firstNotDigit, permitted.Buffer())
                    : EncodeChars(name, firstNotDigit, permitted.Buffer());
}

bool DezRenamingStrategyUtils::DecodeNonAlpha(DezString& name)
{
    // One call of EncodeNonAlpha writes only one kind of group, so one kind is decoded per call;
    // "DEZCHR" groups beside a "DEZASC" group stay as they are.
    if (name.Find(kAscMarker) >= 0)
        DecodeGroups(name, true);
    else if (name.Find(kChrMarker) >= 0)
        DecodeGroups(name, false);
    else
        return false;
    return true;
}

bool DezRenamingStrategyUtils::EncodeDuplicate(DezString& name, int counter)
{
    name += "_ncl1_";
    name += counter;
    return true;
}

bool DezRenamingStrategyUtils::DecodeDuplicate(DezString& name)
{
    std::string text(name.Buffer());
    // The first occurrence sets the cut, so stacked suffixes go together: "Box_ncl1_1_ncl1_2"
    // becomes "Box".
    size_t ncl1 = text.find("_ncl1_");
    size_t ncl2 = text.find("_ncl2_");
    size_t cut = ncl1;
    if (cut == std::string::npos)
    {
        size_t close = text.rfind(')');
        // With fewer than two characters before the ")" nothing is cut, so a bare "()" stays.
        if (close == std::string::npos || close < 2)
            return false;
        size_t open = text.rfind('(');
        if (open == std::string::npos || open > close)
            return false;
        for (size_t i = open + 1; i < close; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        cut = open;
    }
    std::string result = text.substr(0, cut);
    // Keeps the case masks for DecodeCaseInsensitive: "Box(2)_ncl2_lu1" becomes "Box_ncl2_lu1". A
    // "_ncl2_" before the cut is already in the kept part.
    if (ncl2 != std::string::npos && ncl2 > cut)
        result += text.substr(ncl2);
    name = result.c_str();
    return true;
}

DezString DezRenamingStrategyUtils::CaseSuffix(const char* name, const char* earlier)
{
    uint32_t ul = 0;
    uint32_t lu = 0;
    // The masks describe how to turn the earlier name into this one. For "boX" against "Box",
    // position 0 sets ul to 1 and position 2 sets lu to 4, giving "_ncl2_ul1lu4".
    for (size_t i = 0; name[i] && earlier[i]; ++i)
    {
        if (name[i] == earlier[i])
            continue;
        uint32_t bit = uint32_t{1} << (i % 32);
        if (std::isupper(static_cast<unsigned char>(earlier[i])))
            ul |= bit;
        else
            lu |= bit;
    }
    std::string suffix = "_ncl2_";
    if (ul)
        suffix += "ul" + std::to_string(ul);
    if (lu)
        suffix += "lu" + std::to_string(lu);
    return DezString(suffix.c_str());
}

bool DezRenamingStrategyUtils::EncodeCaseInsensitive(DezString& name, DezString reference)
{
    const char* a = name.Buffer();
    const char* b = reference.Buffer();
    // Equal lengths let the loop below index both buffers while testing only one for its end.
    if (name.GetLen() != reference.GetLen())
        return false;
    bool differs = false;
    for (size_t i = 0; a[i]; ++i)
    {
        if (a[i] == b[i])
            continue;
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (cb != std::toupper(ca) && cb != std::tolower(ca))
            return false;
        differs = true;
    }
    // Identical names are no case clash and stay unchanged.
    if (!differs)
        return false;
    // Must be built before the assignment below, since it still reads the old text of the name
    // through a.
    DezString suffix = CaseSuffix(a, b);
    name = reference + suffix;
    return true;
}

bool DezRenamingStrategyUtils::DecodeCaseInsensitive(DezString& name)
{
    int at = name.Find("_ncl2_");
    if (at < 0)
        return false;
    std::string text(name.Buffer());
    // The tags are searched in the suffix alone, so that "ul" inside a name such as "skull" is not
    // taken for a mask.
    std::string suffix = text.substr(static_cast<size_t>(at));
    auto maskAfter = [&suffix](const char* tag) -> uint32_t {
        size_t pos = suffix.find(tag);
        if (pos == std::string::npos)
            return 0;
        // Skips the two letters of the tag; the number ends at the first non-digit, so "ul1lu4"
        // gives 1 for ul. A missing tag means an empty mask.
        return static_cast<uint32_t>(std::strtoul(suffix.c_str() + pos + 2, nullptr, 10));
    };
    uint32_t ul = maskAfter("ul");
    uint32_t lu = maskAfter("lu");
    std::string base = text.substr(0, static_cast<size_t>(at));
    // The bound of 32 keeps the shifts within the mask's width. The upper-case mask is applied
    // last and wins where both have the bit set.
    for (size_t i = 0; i < 32 && i < base.size(); ++i)
    {
        auto c = static_cast<unsigned char>(base[i]);
        if (ul & (uint32_t{1} << i))
            c = static_cast<unsigned char>(std::tolower(c));
        if (lu & (uint32_t{1} << i))
            c = static_cast<unsigned char>(std::toupper(c));
        base[i] = static_cast<char>(c);
    }
    name = base.c_str();
    return true;
}

DezString DezRenamingStrategyUtils::NoPrefixName(DezString name)
{
    int at = name.Find("::");
    // Only the first "::" counts: "a::b::c" gives "b::c".
    return at < 0 ? name : name.Mid(static_cast<size_t>(at) + 2);
}

DezString DezRenamingStrategyUtils::NoPrefixName(const char* name)
{
    // The explicit DezString selects the other overload; passing the pointer itself would call
    // this one again without end.
    return NoPrefixName(DezString(name));
}

} // namespace diviva
