// Wide and narrow strings: conversions (UTF-8 against the decoder of Python's
// codecs, locale multibyte in the "C" locale), the conversion cache, searching,
// replacing and formatting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "components/aw/Base/Utility/awstring.h"
#include "components/aw/Base/Utility/awstringconvert.h"
#include "components/aw/Base/Utility/awstringctype.h"

using awString::CString;
using awString::IString;

namespace
{
// Turns each pair of hex digits into one byte, so "c3a9" gives C3 A9. An odd last digit is
// ignored, and std::stoi throws when a pair does not start with a hex digit.
std::string unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
} // namespace

TEST(AwString, Utf8DecodingAgreesWithPythonCodecs)
{
    // Valid and invalid sequences as Python's strict UTF-8 decoder judges them
    // (over-long forms, surrogates and values above U+10FFFF are invalid).
    struct Case
    {
        const char* hex;
        bool valid;
        std::wstring text; // for valid input
    };
    // U+1F600 is expected as a single wchar_t, so the table relies on a wchar_t wider than 16
    // bits.
    const Case cases[] = {
        {"61", true, L"a"},
        {"c3a9", true, L"\u00e9"},
        {"e282ac", true, L"\u20ac"},
        {"f09f9880", true, std::wstring(1, static_cast<wchar_t>(0x1f600))},
        {"c0af", false, L""},
        {"e080af", false, L""},
        {"f08282ac", false, L""},
        {"eda080", false, L""},
        {"80", false, L""},
        {"c3", false, L""},
        {"e282", false, L""},
        {"fe", false, L""},
        {"61ff62", false, L""},
    };
    // Beyond Python: iconv takes F4 90 80 80 as U+110000, and so do we.
    bool above = false;
    // The payload bits add up to 0x100000 + 0x10000 = 0x110000, one past the last Unicode code
    // point.
    EXPECT_EQ(IString(unhex("f4908080").c_str(), awString::kUTF8, &above).length(), 1u);
    EXPECT_TRUE(above);
    for (const Case& c : cases)
    {
        const std::string bytes = unhex(c.hex);
        // The flag starts as the opposite of the expected answer, so a constructor that never
        // writes it fails the check.
        bool ok = !c.valid;
        IString s(bytes.c_str(), awString::kUTF8, &ok);
        EXPECT_EQ(ok, c.valid) << c.hex;
        if (c.valid)
            EXPECT_EQ(s.wstr(), c.text) << c.hex;
        else // "C" locale: every byte from 0x80 up is one "?"
        {
            std::wstring expected;
            for (char b : bytes)
                expected += static_cast<unsigned char>(b) < 0x80 ? static_cast<wchar_t>(b) : L'?';
            EXPECT_EQ(s.wstr(), expected) << c.hex;
        }
    }
}

TEST(AwString, ByteOrderMarkAndEmptyInput)
{
    bool ok = false;
    // EF BB BF is dropped only when the bytes are decoded as UTF-8, which leaves the two letters.
    IString marked(unhex("efbbbf6162").c_str(), awString::kUTF8, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(marked.wstr(), L"ab");
    // Decoded as locale bytes the mark stays, as "?" in the "C" locale.
    IString plain(unhex("efbbbf6162").c_str(), awString::kMultibyte, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(plain.wstr(), L"???ab");

    // Resetting the flag shows that empty and null input count as success and set it, rather than
    // leaving the old value.
    ok = false;
    IString empty("", awString::kUTF8, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(empty.length(), 0u);
    ok = false;
    IString null(static_cast<const char*>(nullptr), awString::kMultibyte, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(null.length(), 0u);

    // A failed decoding keeps the previous text.
    IString kept(L"old");
    // The mark has no text after it, and unlike the empty string above this counts as a failure.
    kept.convertFromMultibyte(unhex("efbbbf").c_str(), awString::kUTF8, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(kept.wstr(), L"old");
}

TEST(AwString, EncodingAndItsCache)
{
    IString s(L"abc");
    // The store size includes the terminating zero: three letters need 4 bytes, an empty string 1.
    EXPECT_EQ(s.asUTF8StoreSize(), 4u);
    EXPECT_EQ(IString().asUTF8StoreSize(), 1u);
    EXPECT_STREQ(s.asUTF8(), "abc");
    // The UTF-8 form was already asked for above, so the append has to make it stale. The new
    // letter adds two bytes, C3 A9.
    s.append(L"\u00e9");
    bool ok = false;
    EXPECT_EQ(std::string(s.asUTF8(&ok)), "abc\xc3\xa9");
    EXPECT_TRUE(ok);
    // Not representable in the "C" locale: "?" and not ok, and not kept as valid.
    EXPECT_STREQ(s.asMultibyte(awString::kMultibyte, &ok), "abc?");
    EXPECT_FALSE(ok);
    // Asking for UTF-8 right after the multibyte form must not hand back the "abc?" made for the
    // other encoding.
    EXPECT_EQ(std::string(s.asUTF8(&ok)), "abc\xc3\xa9");

    IString a(L"first");
    IString b(L"second");
    EXPECT_STREQ(a.asUTF8(), "first");
    EXPECT_STREQ(b.asUTF8(), "second");
    // Both strings were encoded before the swap, so encoded bytes left behind with the old owner
    // would show here.
    a.swap(b);
    EXPECT_STREQ(a.asUTF8(), "second");
    EXPECT_STREQ(b.asUTF8(), "first");

    // A value iconv cannot encode gives no bytes and ok false.
    IString bad(std::wstring(1, static_cast<wchar_t>(0xD800)).c_str());
    EXPECT_STREQ(bad.asUTF8(&ok), "");
    EXPECT_FALSE(ok);

    // The caller owns the copy and releases it with std::free, not delete.
    char* copy = s.copyAsMultibyte(awString::kUTF8);
    EXPECT_STREQ(copy, "abc\xc3\xa9");
    std::free(copy);
}

TEST(AwString, ConversionFunctionsCountAndRefuseSmallDestinations)
{
    bool ok = false;
    // A null destination only measures: three bytes make two wide characters, with no terminator
    // counted.
    EXPECT_EQ(awString::UTF8toWCS("h\xc3\xa9", 3, nullptr, 0, false, &ok), 2u);
    EXPECT_TRUE(ok);
    wchar_t small[2];
    // Too little room: the fallback fills up to dstCount - 1 and reports not ok.
    EXPECT_EQ(awString::UTF8toWCS("abc", 3, small, 2, false, &ok), 1u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(small[0], L'a');
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(awString::WCStoUTF8(L"h\u00e9", 2, nullptr, 0, &ok), 3u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(awString::MBStoWCS("abc", 2, nullptr, 0, &ok), 0u);
    // npos as the length means up to the terminating zero.
    EXPECT_EQ(awString::WCStoMBS(L"abc", awString::IString::npos, nullptr, 0, &ok), 3u);
    // The result is the length of the mark, and -1 stands for a zero-terminated string. With only
    // two bytes to look at, the mark is incomplete and the answer is 0.
    EXPECT_EQ(awString::detectUTF8BOM("\xef\xbb\xbf", -1), 3);
    EXPECT_EQ(awString::detectUTF8BOM("\xef\xbb\xbf", 2), 0);
}

TEST(AwString, SearchAndReplace)
{
    const IString s(L"abcabc");
    // An empty search text is never found, unlike in std::wstring, where it matches at the start.
    EXPECT_EQ(s.find(IString()), IString::npos);
    EXPECT_EQ(IString().find(L'a'), IString::npos);
    EXPECT_EQ(s.find(L"bc"), 1u);
    EXPECT_EQ(s.find(L"bc", 2), 4u);
    EXPECT_EQ(s.rfind(L"bc"), 4u);
    // The limit applies to where a match starts: the one at 4 lies beyond 3, so the one at 1 is
    // found.
    EXPECT_EQ(s.rfind(L"bc", 3), 1u);
    // Any single character of the set will do: "x" is absent and "c" first appears at 2.
    EXPECT_EQ(s.findAny(IString(L"xc")), 2u);
    EXPECT_EQ(s.rfindAny(IString(L"xa")), 3u);
    EXPECT_EQ(s.find(&awString::isUpper), IString::npos);
    EXPECT_EQ(s.rfind([](wchar_t c) { return c == L'a'; }), 3u);

    struct Case
    {
        const wchar_t* text;
        const wchar_t* from;
        const wchar_t* to;
        const wchar_t* result;
    };
    // Text just put in is not searched again, otherwise "a" to "aa" would never end. An empty
    // search text changes nothing.
    const Case cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa"},
        {L"abcabc", L"bc", L"", L"aa"},
        {L"abab", L"ab", L"b", L"bb"},
        {L"xyz", L"", L"q", L"xyz"},
        {L"xyz", L"q", L"r", L"xyz"},
    };
    for (const Case& c : cases)
    {
        IString t(c.text);
        t.replace(IString(c.from), IString(c.to));
        EXPECT_EQ(t.wstr(), c.result) << static_cast<const void*>(c.text);
    }
    IString first(L"aXbX");
    first.replaceFirst(IString(L"X"), IString(L"-"));
    EXPECT_EQ(first.wstr(), L"a-bX");

    IString edit(L"hello");
    // Position 6 lies past the end of the five letters and throws, while a count that is too large
    // is cut to what remains: from 3 on, that is "lo".
    EXPECT_THROW(edit.insert(6, L'x'), std::out_of_range);
    EXPECT_THROW(edit.substr(6), std::out_of_range);
    EXPECT_EQ(edit.substr(3, 100).wstr(), L"lo");
    edit.erase(1, 2);
    EXPECT_EQ(edit.wstr(), L"hlo");
    IString none;
    // Erasing from an empty string is accepted at a position past its end.
    EXPECT_NO_THROW(none.erase(5));
    IString pad(L"  x  ");
    EXPECT_EQ(pad.stripSpaces().rstripSpaces().wstr(), L"x");
}

TEST(AwString, ComparisonsAndHash)
{
    // A prefix sorts before the longer text, but an earlier difference decides first, so "b" comes
    // after "abc".
    EXPECT_LT(IString(L"ab").compare(IString(L"abc")), 0);
    EXPECT_GT(IString(L"b").compare(IString(L"abc")), 0);
    EXPECT_EQ(IString(L"ABC").compareNoCase(IString(L"abc")), 0);
    EXPECT_TRUE(IString(L"x") == "x");
    EXPECT_FALSE(IString(L"x") == "y");
    EXPECT_EQ(awString::hashfunction(CString("")), 0u);
    EXPECT_EQ(awString::hashfunction(IString(L"abc")), awString::hashfunction(IString(L"abc")));
    EXPECT_NE(awString::hashfunction(IString(L"abc")), awString::hashfunction(IString(L"abd")));
}

TEST(AwString, Formatting)
{
    IString s(L"old");
    EXPECT_EQ(s.format("%d", 7), 1);
    EXPECT_EQ(s.wstr(), L"7");
    // An empty result is reported as -1 and leaves the previous text in place.
    EXPECT_EQ(s.format("%s", ""), -1);
    EXPECT_EQ(s.wstr(), L"7");
    EXPECT_EQ(s.format(L"%ls-%d", L"w", 3), 3);
    EXPECT_EQ(s.wstr(), L"w-3");

    // 255 bytes do not fit 256 under the "shorter than size - 1" rule: the text
    // is made again in a larger buffer and comes out whole.
    for (int length : {254, 255, 1278, 1279, 100000})
    {
        // Fresh strings in each turn keep a buffer grown for one length from helping the next. 254
        // is the longest text that passes the rule for 256 bytes, since 254 < 255.
        CString c;
        EXPECT_EQ(c.format("%*s", length, "x"), length);
        EXPECT_EQ(c.length(), static_cast<unsigned>(length));
        IString w;
        EXPECT_EQ(w.format(L"%*ls", length, L"y"), length);
        EXPECT_EQ(w.length(), static_cast<unsigned>(length));
    }
    IString sized;
    // The leading 1 does not cut the text: all three characters arrive.
    EXPECT_EQ(sized.format(1u, "%s", "abc"), 3);
    EXPECT_EQ(sized.wstr(), L"abc");
}

TEST(AwString, CharacterClasses)
{
    EXPECT_FALSE(awString::isAlpha('7'));
    EXPECT_TRUE(awString::isAlpha('q'));
    // U+2103 and its neighbour U+2104 differ, so the check has to go by single characters here,
    // not by the whole block.
    EXPECT_TRUE(awString::isLetterModifier(L'\u2103'));
    EXPECT_FALSE(awString::isLetterModifier(L'\u2104'));
    EXPECT_TRUE(awString::isLetterModifier(L'\uffe5'));
    EXPECT_FALSE(awString::isLetterModifier(L'a'));
    EXPECT_FALSE(awString::isPunct(L'\u2190'));
    EXPECT_TRUE(awString::isAlnum(L'\u2190'));
    EXPECT_TRUE(awString::isPunct(L'!'));
    EXPECT_TRUE(awString::isNewLine('\r'));
    // A null pointer counts as ASCII, like a text without any byte from 0x80 up.
    EXPECT_TRUE(awString::isAscii(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(awString::isAscii("a\x80"));
    // Where char is signed this value is negative, so the check also covers input outside 0 to
    // 127.
    EXPECT_FALSE(awString::isDigit('\xb2'));
}

TEST(AwString, CStringBasics)
{
    CString c("Hello");
    EXPECT_EQ(c.asCharStoreSize(), 6u);
    EXPECT_EQ(c.find("l"), 2u);
    EXPECT_EQ(c.find(""), CString::npos);
    EXPECT_EQ(c.compare("Hello"), 0);
    EXPECT_TRUE(awString::equal(c, "Hello"));
    c.toUpperCase();
    EXPECT_STREQ(c.asChar(), "HELLO");
    c.assign(static_cast<const char*>(nullptr));
    EXPECT_EQ(c.length(), 0u);
    // An explicit length keeps the zero byte inside the text, where a plain char pointer would end
    // at "a".
    CString withNul("a\0b", 3);
    EXPECT_EQ(withNul.length(), 3u);
}
