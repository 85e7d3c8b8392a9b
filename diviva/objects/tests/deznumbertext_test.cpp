/*
 * Tests number readers that return a value, the count of characters used and a status, with a form
 * that selects what spelling is accepted. Each table row holds a text and the three expected
 * results, and the helper templates run a table against one form. Where the readers are meant to
 * match the C library, the same text also goes through strtod, strtoll or strtoull and the results
 * are compared. The last test switches the thread to a decimal-comma locale to show that only the
 * C library's result changes.
 */
#include "diviva/objects/deznumbertext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

using namespace diviva;

namespace
{

using S = DezNumberStatus;

struct RealCase
{
    const char* text;
    double value;
    // Counted from the start of the text, so leading blanks and the sign are included; it is 0
    // whenever the status is eNone.
    size_t used;
    DezNumberStatus status;
};

// Checks value, length and status of each row. The trace carries the text, so a failure names the
// row it came from.
void ExpectReals(const DezNumberForm& form, std::initializer_list<RealCase> cases)
{
    for (const RealCase& c : cases)
    {
        const DezNumberScan<double> scan = DezScanReal(c.text, form);
        SCOPED_TRACE(c.text);
        // NaN is unequal to itself, so a row expecting it can only be checked by kind.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(scan.value));
        else
        {
            EXPECT_EQ(scan.value, c.value);
            // -0.0 == 0.0 holds, so the sign bit is compared separately; without it the rows "-0"
            // and "-1e-400" would pass with the sign lost.
            EXPECT_EQ(std::signbit(scan.value), std::signbit(c.value));
        }
        EXPECT_EQ(scan.used, c.used);
        EXPECT_EQ(scan.status, c.status);
    }
}

template <class T> struct IntegerCase
{
    const char* text;
    T value;
    size_t used;
    DezNumberStatus status;
};

// T cannot be deduced from the nested braces of a table, so each call names it.
template <class T> void ExpectIntegers(const DezNumberForm& form, std::initializer_list<IntegerCase<T>> cases)
{
    for (const IntegerCase<T>& c : cases)
    {
        const DezNumberScan<T> scan = DezScanInteger<T>(c.text, form);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan.value, c.value);
        EXPECT_EQ(scan.used, c.used);
        EXPECT_EQ(scan.status, c.status);
    }
}

const double kInf = HUGE_VAL;

} // namespace

// The C form reads what strtod reads in the "C" locale, value and length alike.
TEST(DezNumberText, CFormReadsAsStrtod)
{
    // An unfinished tail is given back: "1e" uses one character, and "0x" reads the 0 alone.
    // "-0x1.8p1" is 1.5 times 2, negated, in eight characters. Out-of-range texts still use their
    // full length: "1e-400" gives 0 with eUnderflow, whereas the subnormal 1e-320 is an ordinary
    // result.
    ExpectReals(kDezCNumberForm, {
                                     {"1.5", 1.5, 3, S::eOk},
                                     {" \t\n\v\f\r7", 7, 7, S::eOk},
                                     {"+1.5", 1.5, 4, S::eOk},
                                     {"-0", -0.0, 2, S::eOk},
                                     {".5", 0.5, 2, S::eOk},
                                     {"5.", 5, 2, S::eOk},
                                     {"7abc", 7, 1, S::eOk},
                                     {"1e", 1, 1, S::eOk},
                                     {"1e+2x", 100, 4, S::eOk},
                                     {"0x10", 16, 4, S::eOk},
                                     {"-0x1.8p1", -3, 8, S::eOk},
                                     {"0x", 0, 1, S::eOk},
                                     {"0xg", 0, 1, S::eOk},
                                     {"INF", kInf, 3, S::eOk},
                                     {"-infinity", -kInf, 9, S::eOk},
                                     {"nan(12)", NAN, 7, S::eOk},
                                     {"1e999", kInf, 5, S::eOverflow},
                                     {"-1e999", -kInf, 6, S::eOverflow},
                                     {"1e-400", 0.0, 6, S::eUnderflow},
                                     {"-1e-400", -0.0, 7, S::eUnderflow},
                                     {"0x1p99999", kInf, 9, S::eOverflow},
                                     {"1e-320", 1e-320, 6, S::eOk},
                                     {"", 0, 0, S::eNone},
                                     {"   ", 0, 0, S::eNone},
                                     {".", 0, 0, S::eNone},
                                     {"+-1", 0, 0, S::eNone},
                                     {"--1", 0, 0, S::eNone},
                                     {"e5", 0, 0, S::eNone},
                                 });
    // Cross-check against the C library for the texts where both must agree.
    for (const char* text : {"3.14159", "  -2.5e-3", "+0x1Ap-2", "1e310", "1e-330", "0x", "12abc", "-inf"})
    {
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        const DezNumberScan<double> scan = DezScanReal(text);
        // Plain equality is enough because the list has no NaN; infinities compare equal.
        EXPECT_EQ(scan.value, expected) << text;
        EXPECT_EQ(scan.used, static_cast<size_t>(end - text)) << text;
    }
}

TEST(DezNumberText, FormOptionsNarrowWhatIsTaken)
{
    // The second member governs the plus sign: false here, so "+1.5" is refused. With the third
    // false, "0x10" reads as 0 and stops before the 'x'.
    const DezNumberForm noPlus{DezNumberSpace::eC, false, false, true, DezNumberScale::eNearest};
    const DezNumberForm blanks{DezNumberSpace::eBlanks, true, false, false, DezNumberScale::eNearest};
    const DezNumberForm tight{DezNumberSpace::eNone, true, false, false, DezNumberScale::eNearest};
    ExpectReals(noPlus, {{"+1.5", 0, 0, S::eNone}, {"-1.5", -1.5, 4, S::eOk}, {"0x10", 0, 1, S::eOk}});
    // eBlanks skips space, tab, carriage return and line feed, but neither \v nor \f, which the C
    // form does skip.
    ExpectReals(blanks, {{" \r\n\t2", 2, 5, S::eOk},
                         {"\v2", 0, 0, S::eNone},
                         {"\f2", 0, 0, S::eNone},
                         {"inf", 0, 0, S::eNone},
                         {"-nan", 0, 0, S::eNone}});
    // Trailing blanks are not consumed, so "2 " uses one character.
    ExpectReals(tight, {{" 2", 0, 0, S::eNone}, {"2 ", 2, 1, S::eOk}});
}

// COLLADA's sum-and-scale reading: the same digits, its own rounding and range.
TEST(DezNumberText, DecimalPowersScale)
{
    // Here an 'e' without digits is consumed, so "1e 2" uses two characters where the C form would
    // use one. The exponent's own size decides overflow: 999 passes with eOk although the value is
    // infinite, while 1025 and -1022 give eOverflow and positive infinity even after a minus.
    const DezNumberForm form{DezNumberSpace::eC, true, false, false, DezNumberScale::eDecimalPowers};
    ExpectReals(form, {
                          {" +2.5", 2.5, 5, S::eOk},
                          {"-.5", -0.5, 3, S::eOk},
                          {"5.", 5, 2, S::eOk},
                          {"1e 2", 1, 2, S::eOk},
                          {"12E-1", 1.2, 5, S::eOk},
                          {"1e999", kInf, 5, S::eOk},
                          {"-1e1025", kInf, 7, S::eOverflow},
                          {"-1e-1022", kInf, 8, S::eOverflow},
                          {".", 0, 0, S::eNone},
                          {"x", 0, 0, S::eNone},
                          {"inf", 0, 0, S::eNone},
                          {"0x10", 0, 1, S::eOk},
                      });
    // One step inside the row for -1022 above, so the two pin the negative limit.
    EXPECT_EQ(DezScanReal("1e-1021", form).status, S::eOk);
    // The repeated squaring: 1000001 / 10 / 100 / 10^4, one rounding per step, lands a
    // unit in the last place away from the nearest double that the C form gives.
    const double scaled = 1000001.0 / 10.0 / 100.0 / 10000.0;
    // The text has seven decimals and 7 = 1 + 2 + 4, hence the divisors 10, 100 and 10^4 in that
    // order. A single division by 10^7 would round once instead of three times.
    EXPECT_EQ(DezScanReal("0.1000001", form).value, scaled);
    EXPECT_EQ(DezScanReal("0.1000001").value, 0.1000001);
    // Without this the two checks above could pass with both scales rounding alike.
    EXPECT_NE(scaled, 0.1000001);
}

TEST(DezNumberText, IntegersClampToTheirType)
{
    // Digits are consumed even after the value no longer fits, so the 23 nines use 23 characters
    // and clamp. The negative side reaches one further: 2147483648 fits only with a minus. Only
    // decimal is read, so "0x10" stops after the 0.
    ExpectIntegers<int>(kDezCNumberForm, {
                                             {"42", 42, 2, S::eOk},
                                             {" +7x", 7, 3, S::eOk},
                                             {"-2147483648", INT_MIN, 11, S::eOk},
                                             {"2147483648", INT_MAX, 10, S::eOverflow},
                                             {"-2147483649", INT_MIN, 11, S::eOverflow},
                                             {"99999999999999999999999", INT_MAX, 23, S::eOverflow},
                                             {"1.5", 1, 1, S::eOk},
                                             {"0x10", 0, 1, S::eOk},
                                             {"-", 0, 0, S::eNone},
                                             {"+-1", 0, 0, S::eNone},
                                             {"", 0, 0, S::eNone},
                                         });
    ExpectIntegers<long long>(kDezCNumberForm, {
                                                   {"-9223372036854775808", LLONG_MIN, 20, S::eOk},
                                                   {"9223372036854775808", LLONG_MAX, 19, S::eOverflow},
                                               });
    // strtoul's way with a minus: the magnitude negated modulo 2^64.
    ExpectIntegers<unsigned long long>(kDezCNumberForm,
                                       {
                                           {"-1", ULLONG_MAX, 2, S::eOk},
                                           {"18446744073709551615", ULLONG_MAX, 20, S::eOk},
                                           {"18446744073709551616", ULLONG_MAX, 20, S::eOverflow},
                                           {"-18446744073709551616", ULLONG_MAX, 21, S::eOverflow},
                                       });
    const DezNumberForm noPlus{DezNumberSpace::eBlanks, false, false, false, DezNumberScale::eNearest};
    ExpectIntegers<int>(noPlus, {{"+5", 0, 0, S::eNone}, {"\v5", 0, 0, S::eNone}, {"\r\n-5", -5, 4, S::eOk}});
    for (const char* text : {"  -12z", "+9223372036854775807", "-99999999999999999999", "x"})
        EXPECT_EQ(DezTextToInteger(text), std::strtoll(text, nullptr, 10)) << text;
    // "-3" becomes 2^64 - 3, and 4294967296 is 2^32, which would turn to 0 in a 32-bit result.
    for (const char* text : {"-3", "99999999999999999999", "4294967296"})
        EXPECT_EQ(DezTextToUnsigned(text), std::strtoull(text, nullptr, 10)) << text;
}

// A decimal-comma locale in the thread changes what strtod reads, never this reader.
TEST(DezNumberText, SameUnderACommaLocale)
{
    // Tries the names until one is installed, since systems spell them differently; with none the
    // test is skipped.
    locale_t comma = static_cast<locale_t>(nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
        if (!comma)
            comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (!comma)
        GTEST_SKIP() << "no decimal-comma locale installed";
    // uselocale affects the calling thread only and returns the locale to put back. That must
    // happen before freelocale, as a locale in use may not be freed, so all readings are stored
    // first and checked afterwards.
    const locale_t previous = uselocale(comma);
    const double cLibrary = std::strtod("1.5", nullptr);
    const DezNumberScan<double> scan = DezScanReal("1.5");
    const double converted = DezTextToDouble("-2.25e1");
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(cLibrary, 1.0); // the locale is in force: strtod stops at the '.'
    EXPECT_EQ(scan.value, 1.5);
    EXPECT_EQ(scan.used, 3u);
    EXPECT_EQ(converted, -22.5);
}
