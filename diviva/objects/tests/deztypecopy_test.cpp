/*
 * Exercises DezTypeCopy, which converts a value between types named by runtime tags. A call takes
 * an untyped pointer and a tag for each side, returns whether the conversion was done, and leaves
 * the destination alone when it was not. Most tests pin down single conversions with exact
 * results. The last one runs a list of types against itself and compares each outcome with
 * DezTypeCanCopy, building the values with DezTypeConstruct and releasing them with
 * DezTypeDestruct.
 */
#include "diviva/objects/deztypecopy.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

#include "diviva/objects/deztime.h"

using namespace diviva;

namespace
{
// Passes the addresses on as untyped pointers, so nothing checks that a tag fits its variable;
// each call has to name the matching type itself.
template <class D, class S> bool Copy(D& dst, EDezType dt, const S& src, EDezType st)
{
    return DezTypeCopy(&dst, dt, &src, st);
}
} // namespace

TEST(DezTypeCopy, NumbersFromTheTable)
{
    // An int is cut to its low byte: 300 - 256 = 44.
    int i300 = 300;
    signed char c = 0;
    EXPECT_TRUE(Copy(c, eDezChar, i300, eDezInt));
    EXPECT_EQ(c, 44);
    // The value is the same, but short to char is a refused pair while int to char is allowed.
    short s = 300;
    c = 7;
    EXPECT_FALSE(Copy(c, eDezChar, s, eDezShort)); // refused pair
    EXPECT_EQ(c, 7);                               // destination untouched

    // The fraction is cut toward zero, giving -1; in the unsigned char that -1 keeps its low 8
    // bits, 255. As a bool, a double that does not compare equal to zero is true, NaN included.
    double d = -1.7;
    int i = 0;
    unsigned char uc = 0;
    bool b = false;
    EXPECT_TRUE(Copy(i, eDezInt, d, eDezDouble));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(Copy(uc, eDezUChar, d, eDezDouble));
    EXPECT_EQ(uc, 255);
    EXPECT_TRUE(Copy(b, eDezBool, d, eDezDouble));
    EXPECT_TRUE(b);
    d = 0.0;
    EXPECT_TRUE(Copy(b, eDezBool, d, eDezDouble));
    EXPECT_FALSE(b);
    d = std::nan("");
    EXPECT_TRUE(Copy(b, eDezBool, d, eDezDouble));
    EXPECT_TRUE(b);

    unsigned char boolByte = 5; // a bool copied to a bool keeps its byte
    // The tag says bool while the variables are unsigned char, so the byte 5 can be read back as a
    // number.
    unsigned char boolOut = 0;
    EXPECT_TRUE(Copy(boolOut, eDezBool, boolByte, eDezBool));
    EXPECT_EQ(boolOut, 5);

    unsigned int u = 4294967295u;
    double ud = 0;
    EXPECT_TRUE(Copy(ud, eDezDouble, u, eDezUInt));
    EXPECT_EQ(ud, 4294967295.0);
    signed char neg = -2;
    unsigned long long ull = 0;
    EXPECT_TRUE(Copy(ull, eDezULongLong, neg, eDezChar)); // widened with its own sign
    EXPECT_EQ(ull, ~0ull - 1);

    DezDouble3 v3;
    i = 4;
    EXPECT_TRUE(Copy(v3, eDezDouble3, i, eDezInt));
    EXPECT_EQ(v3, DezDouble3(4, 4, 4));
    DezHalfFloat h;
    float f = 1.0f;
    EXPECT_TRUE(Copy(h, eDezHalfFloat, f, eDezFloat));
    EXPECT_EQ(h.internal_value(), 0x3C00);

    long long ll = 5;
    f = 0;
    EXPECT_FALSE(Copy(f, eDezFloat, ll, eDezLongLong)); // kept refused, as stored behaviour
    int refSrc = 0;
    void* ref = nullptr;
    EXPECT_FALSE(Copy(ref, eDezReference, refSrc, eDezInt));
    EXPECT_FALSE(Copy(ref, eDezReference, ref, eDezReference));
}

TEST(DezTypeCopy, OutOfRangeFloatsSaturate)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        double in;
        EDezType type;
        long long expected; // read back as the destination's type
    };
    // Values past the range stop at the nearest limit and NaN becomes 0. The short goes through a
    // 32-bit int first: 1e10 stops at 2147483647, whose low 16 bits are all set and read as -1.
    // 3e9 fits an unsigned int, so it must not stop at the limit of int.
    const Row rows[] = {
        {1e20, eDezInt, 2147483647},
        {-1e20, eDezInt, -2147483648LL},
        {inf, eDezInt, 2147483647},
        {std::nan(""), eDezInt, 0},
        {1e20, eDezLongLong, 9223372036854775807LL},
        {-inf, eDezLongLong, std::numeric_limits<long long>::min()},
        {3e9, eDezUInt, 3000000000LL},
        {1e10, eDezShort, -1} /* 2^31-1 cut to 16 bits */,
    };
    for (const Row& r : rows)
    {
        // The copy writes only as many bytes as the destination type has, at the start of out. The
        // casts below cut away the rest before comparing, which relies on little-endian storage.
        long long out = 0;
        ASSERT_TRUE(DezTypeCopy(&out, r.type, &r.in, eDezDouble));
        long long got = r.type == eDezInt     ? static_cast<int>(out)
                        : r.type == eDezShort ? static_cast<short>(out)
                        : r.type == eDezUInt  ? static_cast<unsigned int>(out)
                                              : out;
        EXPECT_EQ(got, r.expected) << r.in << " to " << r.type;
    }
    double big = 1e30;
    unsigned long long ull = 0;
    EXPECT_TRUE(Copy(ull, eDezULongLong, big, eDezDouble));
    EXPECT_EQ(ull, std::numeric_limits<unsigned long long>::max());
    // A small negative number is not raised to 0: it is cut to -1 first and then taken as 64 bits.
    double m17 = -1.7;
    EXPECT_TRUE(Copy(ull, eDezULongLong, m17, eDezDouble));
    EXPECT_EQ(ull, std::numeric_limits<unsigned long long>::max()); // -1 as 64 bits
}

TEST(DezTypeCopy, TextForms)
{
    DezString s;
    unsigned int u = 4294967295u;
    EXPECT_TRUE(Copy(s, eDezString, u, eDezUInt));
    EXPECT_STREQ(s.Buffer(), "4294967295");
    long long ll = 5000000000LL;
    EXPECT_TRUE(Copy(s, eDezString, ll, eDezLongLong));
    EXPECT_STREQ(s.Buffer(), "5000000000");
    bool b = true;
    EXPECT_TRUE(Copy(s, eDezString, b, eDezBool));
    EXPECT_STREQ(s.Buffer(), "true");
    double d = 0.25;
    EXPECT_TRUE(Copy(s, eDezString, d, eDezDouble));
    EXPECT_STREQ(s.Buffer(), "0.250000");
    signed char c = -5;
    EXPECT_TRUE(Copy(s, eDezString, c, eDezChar));
    EXPECT_STREQ(s.Buffer(), "-5");

    DezDouble3 v(1, 2, 3);
    EXPECT_TRUE(Copy(s, eDezString, v, eDezDouble3));
    EXPECT_STREQ(s.Buffer(), "1.000000,2.000000,3.000000");
    DezDouble2 v2(-0.5, 1e6);
    EXPECT_TRUE(Copy(s, eDezString, v2, eDezDouble2));
    EXPECT_STREQ(s.Buffer(), "-0.500000,1000000.000000");
    // Only the first row of a matrix is written as text; the nines in the second row would show up
    // if more were.
    DezDouble4x4 m;
    m[0] = DezDouble4(1, 2, 3, 4);
    m[1] = DezDouble4(9, 9, 9, 9);
    EXPECT_TRUE(Copy(s, eDezString, m, eDezDouble4x4));
    EXPECT_STREQ(s.Buffer(), "1.000000,2.000000,3.000000,4.000000");
    DezDistance dist(2.5f, "cm");
    EXPECT_TRUE(Copy(s, eDezString, dist, eDezDistance));
    EXPECT_STREQ(s.Buffer(), "2.500000 cm");
    DezHalfFloat h(1.5f);
    EXPECT_TRUE(Copy(s, eDezString, h, eDezHalfFloat));
    EXPECT_STREQ(s.Buffer(), "1.500000");
    DezBlob blob("\x01\x02", 2);
    EXPECT_TRUE(Copy(s, eDezString, blob, eDezBlob));
    EXPECT_STREQ(s.Buffer(), "<blob>");
    DezDateTime dt(5, 11, 2020, 13, 7, 9, 42);
    EXPECT_TRUE(Copy(s, eDezString, dt, eDezDateTime));
    EXPECT_STREQ(s.Buffer(), "05/11/2020 13:07:09.042");
    DezDouble3 huge(1e300, -1e300, 0);
    EXPECT_TRUE(Copy(s, eDezString, huge, eDezDouble3)); // long texts never overflow a buffer
    // Printed with %f, 1e300 has 301 digits before the point, so the three numbers take a little
    // over 600 characters and fit in 1024.
    char expected[1024];
    std::snprintf(expected, sizeof expected, "%f,%f,%f", 1e300, -1e300, 0.0);
    EXPECT_STREQ(s.Buffer(), expected);
}

TEST(DezTypeCopy, TextFormsIgnoreTheUserLocale)
{
    // German number format has a decimal comma, so a conversion that followed the thread's locale
    // would write 1,5 and stop reading 2.25 after the 2.
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!german)
        GTEST_SKIP() << "no de_DE locale installed";
    // uselocale switches the calling thread only. The old locale has to be back before freelocale,
    // since freeing one still in use is undefined. The checks in between are EXPECTs, so a failure
    // does not skip the cleanup.
    locale_t old = uselocale(german);
    DezString s;
    double d = 1.5;
    EXPECT_TRUE(Copy(s, eDezString, d, eDezDouble));
    DezString text("2.25");
    double back = 0;
    EXPECT_TRUE(Copy(back, eDezDouble, text, eDezString));
    uselocale(old);
    freelocale(german);
    EXPECT_STREQ(s.Buffer(), "1.500000");
    EXPECT_EQ(back, 2.25);
}

TEST(DezTypeCopy, Parsers)
{
    // Reading skips leading spaces and stops at the first character that cannot belong to the
    // number.
    DezString s("  12abc");
    int i = 0;
    EXPECT_TRUE(Copy(i, eDezInt, s, eDezString));
    EXPECT_EQ(i, 12);
    // b starts as true so that the false visibly comes from the copy: "True" with a capital T is
    // not taken as true.
    bool b = true;
    DezString t("True");
    EXPECT_TRUE(Copy(b, eDezBool, t, eDezString));
    EXPECT_FALSE(b);
    // Text without a number still counts as converted and gives 0, replacing the 5.
    DezString abc("abc");
    double d = 5;
    EXPECT_TRUE(Copy(d, eDezDouble, abc, eDezString));
    EXPECT_EQ(d, 0.0);
    DezString n300("300");
    signed char c = 0;
    EXPECT_TRUE(Copy(c, eDezChar, n300, eDezString));
    EXPECT_EQ(c, 44);
    DezString big("18446744073709551615");
    unsigned long long ull = 0;
    EXPECT_TRUE(Copy(ull, eDezULongLong, big, eDezString));
    EXPECT_EQ(ull, 18446744073709551615ull);
    float f = 3;
    EXPECT_FALSE(Copy(f, eDezFloat, abc, eDezString)); // kept refused
    DezHalfFloat h;
    EXPECT_FALSE(Copy(h, eDezHalfFloat, abc, eDezString));
    // String to half is refused when asked for by tag, yet the typed DezTypeCopyStr parses it: 2.0
    // is 0x4000 as a half.
    EXPECT_TRUE(DezTypeCopyStr(h, DezString("2")));
    EXPECT_EQ(h.internal_value(), 0x4000);

    DezBlob blob;
    EXPECT_TRUE(Copy(blob, eDezBlob, abc, eDezString));
    EXPECT_EQ(blob.Size(), 3);
    DezString empty;
    EXPECT_TRUE(Copy(blob, eDezBlob, empty, eDezString));
    EXPECT_EQ(blob.Size(), 0);

    DezDateTime dt;
    DezString when("05/11/2020 13:07:09.042");
    EXPECT_TRUE(Copy(dt, eDezDateTime, when, eDezString));
    EXPECT_EQ(dt.mYear, 2020);
    // Day 0 is rejected, and dt keeps the date from the parse before.
    DezString bad("00/01/2020 00:00:00.000");
    EXPECT_FALSE(Copy(dt, eDezDateTime, bad, eDezString));
    EXPECT_EQ(dt.mYear, 2020);
}

TEST(DezTypeCopy, VectorsTimesBlobsDistances)
{
    DezDouble3 v(1, 2, 3);
    double d = 0;
    EXPECT_TRUE(Copy(d, eDezDouble, v, eDezDouble3));
    EXPECT_EQ(d, 1.0);
    // Three components overwrite the first three of four and the last keeps its 9; the other way
    // round the fourth is dropped. Three into two is refused.
    DezDouble4 w(9, 9, 9, 9);
    EXPECT_TRUE(Copy(w, eDezDouble4, v, eDezDouble3));
    EXPECT_EQ(w, DezDouble4(1, 2, 3, 9));
    DezDouble3 back;
    EXPECT_TRUE(Copy(back, eDezDouble3, w, eDezDouble4));
    EXPECT_EQ(back, DezDouble3(1, 2, 3));
    DezDouble2 v2;
    EXPECT_FALSE(Copy(v2, eDezDouble2, v, eDezDouble3));
    float f = 0;
    EXPECT_FALSE(Copy(f, eDezFloat, v, eDezDouble3));
    DezBlob blob;
    EXPECT_TRUE(Copy(blob, eDezBlob, v, eDezDouble3));
    EXPECT_EQ(blob.Size(), 24);

    DezTime t;
    t.SetSecondDouble(1.5);
    EXPECT_TRUE(Copy(d, eDezDouble, t, eDezTime));
    EXPECT_EQ(d, 1.5);
    DezTime t2;
    EXPECT_TRUE(Copy(t2, eDezTime, t, eDezTime));
    EXPECT_TRUE(t2 == t);
    int i = 0;
    EXPECT_FALSE(Copy(i, eDezInt, t, eDezTime));

    DezBlob a("abc", 3), b;
    EXPECT_TRUE(Copy(b, eDezBlob, a, eDezBlob));
    EXPECT_EQ(b.Access(), a.Access()); // shares the buffer

    // As a float, a distance is given in inches, so 1 in and 2.54 cm both become 1.
    DezDistance inch(1, "in"), cm(2.54f, "cm");
    f = 0;
    EXPECT_TRUE(Copy(f, eDezFloat, inch, eDezDistance));
    EXPECT_FLOAT_EQ(f, 1.0f);
    EXPECT_TRUE(Copy(f, eDezFloat, cm, eDezDistance));
    EXPECT_FLOAT_EQ(f, 1.0f);
    DezDistance copy;
    EXPECT_TRUE(Copy(copy, eDezDistance, inch, eDezDistance));
    EXPECT_TRUE(copy == inch);
    EXPECT_FALSE(Copy(i, eDezInt, inch, eDezDistance));

    i = 7;
    DezString s;
    // This form takes the source by value and finds its type from the template argument. An int
    // may fill a DezDouble3, as tested above, but not a DezDouble4.
    EXPECT_TRUE(DezTypeCopy<int>(&s, eDezString, 42));
    EXPECT_STREQ(s.Buffer(), "42");
    EXPECT_FALSE(DezTypeCopy<int>(&w, eDezDouble4, 42));
}

TEST(DezTypeCopy, TimeText)
{
    DezTime t;
    t.SetSecondDouble(1.5);
    DezString s;
    EXPECT_TRUE(DezTypeCopy(&s, eDezString, &t, eDezTime));
    char expected[128];
    // The expected text comes from the same time value, so the check holds whatever the format is;
    // the last line rules out two empty texts.
    t.GetTimeString(expected, 128, 5);
    EXPECT_STREQ(s.Buffer(), expected);
    EXPECT_FALSE(s.IsEmpty());
}

TEST(DezTypeCopy, EveryPairFollowsTheTable)
{
    // Every source type with extreme contents against every destination type: an
    // accepted pair converts, a refused one returns false and leaves the bytes alone.
    const double doubles[] = {0.0,         -1.7, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                              std::nan("")};
    std::vector<EDezType> types = {eDezStringList};
    for (int t = 0; t <= 24; ++t)
        types.push_back(static_cast<EDezType>(t));
    for (EDezType src : types)
        for (double seed : doubles)
        {
            alignas(8) unsigned char srcValue[128];
            if (!DezTypeConstruct(src, srcValue))
                continue;
            if (src == eDezFloat)
            {
                // Converting 1e300 to float is undefined because it is out of range, so 3e38 takes
                // its place; infinity and NaN convert as they are.
                float f = std::isfinite(seed) && std::fabs(seed) > 1e38 ? 3e38f : static_cast<float>(seed);
                std::memcpy(srcValue, &f, sizeof f);
            }
            else if (src == eDezDouble || (src >= eDezDouble2 && src <= eDezDouble4x4))
            {
                for (size_t i = 0; i < DezTypeSizeOf(src) / 8; ++i)
                    std::memcpy(srcValue + 8 * i, &seed, 8);
            }
            else if (src != eDezString && src != eDezBlob && src != eDezDistance && src != eDezDateTime &&
                     src != eDezTime)
                std::memset(srcValue, seed < 0 ? 0xFF : 0x7F, DezTypeSizeOf(src));
            // Strings, blobs, distances, dates and times keep the content they were constructed
            // with. Sources outside the float and double types now hold all 0xFF or all 0x7F
            // bytes, so signed integers are -1 or large.
            for (EDezType dst : types)
            {
                alignas(8) unsigned char dstValue[128];
                if (!DezTypeConstruct(dst, dstValue))
                {
                    EXPECT_FALSE(DezTypeCopy(dstValue, dst, srcValue, src));
                    continue;
                }
                alignas(8) unsigned char before[128];
                std::memcpy(before, dstValue, DezTypeSizeOf(dst));
                const bool ok = DezTypeCopy(dstValue, dst, srcValue, src);
                // The source string was only constructed and is empty, so the parse fails although
                // this pair works with a valid date text. DezTypeCanCopy judges the types alone
                // and is not asked here.
                if (src == eDezString && dst == eDezDateTime)
                {
                    EXPECT_FALSE(ok); // an empty text is no date
                }
                else
                {
                    EXPECT_EQ(ok, DezTypeCanCopy(dst, src)) << src << " -> " << dst;
                }
                if (!ok)
                {
                    EXPECT_EQ(std::memcmp(before, dstValue, DezTypeSizeOf(dst)), 0) << src << " -> " << dst;
                }
                DezTypeDestruct(dst, dstValue);
            }
            DezTypeDestruct(src, srcValue);
        }
}
