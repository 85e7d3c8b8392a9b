/*
 * Pins down how the string class builds, edits, searches, splits, compares and converts text,
 * mostly at its edges: null pointers, empty text, positions out of range and oversized counts. The
 * length follows the first zero byte, so writing through the buffer changes later results. Number
 * formatting is checked under a comma-decimal locale too, and the test puts the old locale back.
 * Buffers from the wide conversions and arrays from DezNewArray belong to the caller, who hands
 * them back to the matching release function.
 */
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstring.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

using namespace diviva;

TEST(DezString, EmptyStringsShareTheNullByte)
{
    DezString a, b;
    EXPECT_NE(a.Buffer(), nullptr);
    EXPECT_EQ(a.Buffer(), b.Buffer());
    EXPECT_EQ(a.Buffer()[0], 0);
    EXPECT_TRUE(a.IsEmpty());
    DezString c("x");
    c.Clear();
    EXPECT_EQ(c.Buffer(), a.Buffer());
    // The object is no bigger than one pointer, so a new data member would break this check.
    EXPECT_EQ(sizeof(DezString), sizeof(char*));
}

TEST(DezString, ConstructionAndNumberTexts)
{
    const char bytes[5] = {'a', 'b', 'c', 0, 'd'};
    // The count is only an upper limit: the zero at index 3 ends the text before the 'd'.
    DezString s(bytes, 5);
    EXPECT_EQ(s.GetLen(), 3u);
    EXPECT_STREQ(DezString(7).Buffer(), "7");
    EXPECT_STREQ(DezString(-3).Buffer(), "-3");
    EXPECT_STREQ(DezString(0.25).Buffer(), "0.250000");
    EXPECT_STREQ(DezString(1.5f).Buffer(), "1.500000");
    EXPECT_STREQ(DezString('z', 3).Buffer(), "zzz");
    EXPECT_TRUE(DezString('z', 0).IsEmpty());
    EXPECT_TRUE(DezString(nullptr).IsEmpty());
    // A huge double is formatted in full, not cut or written past a fixed buffer.
    DezString big(1e300);
    // 301 digits before the point, then the point and six decimals, 308 in all.
    EXPECT_EQ(big.GetLen(), 301u + 7u);
    // An absurd fill count leaves the string empty instead of allocating.
    EXPECT_TRUE(DezString('x', size_t(3000000000u)).IsEmpty());
}

TEST(DezString, NumberTextIgnoresProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text it returned.
    std::string saved = old ? old : "C";
    // A failed setlocale changes nothing, so the skip needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_STREQ(DezString(0.5).Buffer(), "0.500000");
    char buffer[32];
    DIVIVA_sprintf(buffer, sizeof buffer, "%.2f", 2.25);
    EXPECT_STREQ(buffer, "2.25");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(DezString, Concatenation)
{
    EXPECT_STREQ((DezString("ab") + DezString()).Buffer(), "ab");
    EXPECT_STREQ((DezString("x") + static_cast<const char*>(nullptr)).Buffer(), "x");
    EXPECT_STREQ(("n" + DezString(1) + '-' + 2 + 0.5).Buffer(), "n1-20.500000");
    DezString s("q");
    // Appending null, or zero characters as below, empties the string instead of leaving it as it
    // was.
    s.Append(nullptr, 3);
    EXPECT_TRUE(s.IsEmpty());
    s = "q";
    s.Append("abc", 0);
    EXPECT_TRUE(s.IsEmpty());
    s.Append("abcdef", 3);
    EXPECT_STREQ(s.Buffer(), "abc");
    // The source is the string's own buffer, so growing must not lose it before the copy.
    s += s; // self-append
    EXPECT_STREQ(s.Buffer(), "abcabc");
}

TEST(DezString, WritingANulThroughTheBufferShortensTheText)
{
    DezString s("abcdef");
    s.Buffer()[2] = 0;
    EXPECT_EQ(s.GetLen(), 2u);
    // Appending starts at the new end, index 2, so the old "def" does not come back.
    s += "Z";
    EXPECT_STREQ(s.Buffer(), "abZ");
    s[1] = 0;
    EXPECT_EQ(s.GetLen(), 1u);
    char& outside = s[99];
    outside = 'q'; // lands in a scratch byte, never in a string
    EXPECT_STREQ(s.Buffer(), "a");
    // Reads 0 although 'q' was just written through the same index.
    EXPECT_EQ(s[99], 0);
}

TEST(DezString, Search)
{
    DezString s("abcd");
    EXPECT_EQ(s.Find("", 2), 2);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find('c', 99), -1);
    EXPECT_EQ(s.Find("cd"), 2);
    EXPECT_EQ(s.FindOneOf(nullptr), -1);
    // The earliest position in the text wins, not the order of the set: 'c' at 2 comes before 'd'
    // at 3.
    EXPECT_EQ(s.FindOneOf("dc"), 2);
    EXPECT_EQ(DezString("abca").ReverseFind('a'), 3);
    const DezString& c = s;
    EXPECT_EQ(c[-1], 0);
    EXPECT_EQ(c[4], 0);
}

TEST(DezString, Replace)
{
    DezString s("aXa");
    EXPECT_TRUE(s.ReplaceAll("a", "bb"));
    EXPECT_STREQ(s.Buffer(), "bbXbb");
    s = "aaa";
    // The result is false here even though the text changed, so false does not mean that nothing
    // was replaced.
    EXPECT_FALSE(s.ReplaceAll("a", ""));
    EXPECT_TRUE(s.IsEmpty());
    s = "xyz";
    EXPECT_FALSE(s.ReplaceAll('a', 'b'));
    s = "aa";
    EXPECT_FALSE(s.ReplaceAll("", "b")); // terminates, unchanged
    EXPECT_STREQ(s.Buffer(), "aa");
    s = "one two two";
    // The search starts at 5, past the start of the first "two" at 4, so only the one at 8 is
    // replaced.
    EXPECT_TRUE(s.FindAndReplace("two", "2", 5));
    EXPECT_STREQ(s.Buffer(), "one two 2");
    EXPECT_FALSE(s.FindAndReplace("zz", "y"));
    s = "aa";
    EXPECT_TRUE(s.ReplaceAll("a", "aa")); // replacement text is not searched again
    EXPECT_STREQ(s.Buffer(), "aaaa");
}

TEST(DezString, Substrings)
{
    DezString s("abc");
    EXPECT_TRUE(s.Mid(10, 2).IsEmpty());
    EXPECT_STREQ(s.Mid(1, 100).Buffer(), "bc");
    // An explicit count of size_t(-1) gives an empty string; the overload without a count is the
    // one that takes the rest.
    EXPECT_TRUE(s.Mid(1, size_t(-1)).IsEmpty());
    EXPECT_STREQ(s.Mid(1).Buffer(), "bc");
    EXPECT_STREQ(s.Right(5).Buffer(), "abc");
    EXPECT_STREQ(s.Right(1).Buffer(), "c");
    EXPECT_STREQ(s.Left(2).Buffer(), "ab");
    EXPECT_TRUE(s.Left(0).IsEmpty());
}

TEST(DezString, CaseFillAndTokens)
{
    EXPECT_STREQ(DezString("42").Pad(DezString::eLeft, 5, '0').Buffer(), "00042");
    // Five fill characters are needed, and the odd one goes to the right. Padding to a smaller
    // width, as in the next line, cuts the text.
    EXPECT_STREQ(DezString("ab").Pad(DezString::eBoth, 7, '*').Buffer(), "**ab***");
    EXPECT_STREQ(DezString("abcd").Pad(DezString::eRight, 2).Buffer(), "ab");
    EXPECT_STREQ(DezString("ab").Pad(DezString::eRight, 4, '.').Buffer(), "ab..");
    EXPECT_STREQ(DezString("  a b  ").UnPad(DezString::eBoth).Buffer(), "a b");
    EXPECT_STREQ(DezString("xxaxx").UnPad(DezString::eRight, 'x').Buffer(), "xxa");
    EXPECT_STREQ(DezString("xxaxx").UnPad(DezString::eLeft, 'x').Buffer(), "axx");
    EXPECT_STREQ(DezString("aBc1").Upper().Buffer(), "ABC1");
    EXPECT_STREQ(DezString("AbC").Lower().Buffer(), "abc");

    DezString t(",a,,b,");
    // Runs of separators count as one, and those at either end produce no empty tokens.
    EXPECT_EQ(t.GetTokenCount(","), 2);
    EXPECT_STREQ(t.GetToken(0, ",").Buffer(), "a");
    EXPECT_STREQ(t.GetToken(1, ",").Buffer(), "b");
    EXPECT_TRUE(t.GetToken(2, ",").IsEmpty());
    EXPECT_TRUE(t.GetToken(-1, ",").IsEmpty());
    EXPECT_EQ(DezString("a,,b").GetTokenCount(","), 2);
}

TEST(DezString, Comparison)
{
    DezString empty;
    EXPECT_EQ(empty.Compare(nullptr), 0);
    // Order goes by character code: 'B' is 66 and 'a' is 97.
    EXPECT_TRUE(DezString("B") < DezString("a"));
    EXPECT_EQ(DezString("abc").CompareNoCase("ABC"), 0);
    EXPECT_TRUE("abc" == DezString("abc"));
    EXPECT_TRUE(DezString("abc") != "abd");
    EXPECT_TRUE("a" < DezString("b"));
}

TEST(DezString, WideConversions)
{
    const char* utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    wchar_t* wide = nullptr;
    size_t wideLength = 0;
    ASSERT_TRUE(DezUTF8ToWC(utf8, wide, &wideLength));
    // The reported length is room for one wide character per input byte plus the terminator, 11
    // here, though only 4 are used.
    EXPECT_EQ(wideLength, std::strlen(utf8) + 1);
    EXPECT_EQ(std::wcslen(wide), 4u);
    EXPECT_EQ(wide[3], static_cast<wchar_t>(0x1F600));
    char* back = nullptr;
    size_t backLength = 0;
    ASSERT_TRUE(DezWCToUTF8(wide, back, &backLength));
    EXPECT_STREQ(back, utf8);
    // Likewise a worst case, 8 bytes for each of 4 characters plus 8, where the text itself needs
    // 10.
    EXPECT_EQ(backLength, 8 * 4u + 8);
    DezFree(wide);
    DezFree(back);

    // In order: a cut-off sequence, an overlong form, a surrogate, a byte UTF-8 never uses and a
    // stray continuation byte.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF", "a\x80"})
    {
        // Starts non-null to show that a failure resets the output pointer.
        wchar_t* w = reinterpret_cast<wchar_t*>(1);
        EXPECT_FALSE(DezUTF8ToWC(bad, w)) << bad;
        EXPECT_EQ(w, nullptr);
    }
    const wchar_t badWide[] = {static_cast<wchar_t>(0xD800), 0};
    char* n = nullptr;
    EXPECT_FALSE(DezWCToUTF8(badWide, n));
    EXPECT_TRUE(DezUTF8ToWC(nullptr, wide));
    EXPECT_EQ(wide, nullptr);
}

TEST(DezString, SprintfNeverWritesPastTheBuffer)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    int written = DIVIVA_sprintf(buffer, 4, "%s", "abcdef");
    // Returns the characters stored, not the 6 that snprintf would report as wanted.
    EXPECT_EQ(written, 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');
}

TEST(DezString, NewArrayOfStrings)
{
    DezString* items = DezNewArray<DezString>(3);
    items[1] = "hello";
    uint32_t count;
    // The element count sits 16 bytes before the first element, so only the pointer DezNewArray
    // returned may go to DezDeleteArray.
    std::memcpy(&count, reinterpret_cast<char*>(items) - 16, 4);
    EXPECT_EQ(count, 3u);
    DezDeleteArray(items);
}
