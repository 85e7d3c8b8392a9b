// The six-decimal number format of the text writers against the standard formatting.
#include <gtest/gtest.h>

#include "diviva/fileio/dezreplacingoutputfile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace diviva;

namespace
{

std::string Ours(double value)
{
    char text[kFixed6Max];
    return std::string(text, DezFormatFixed6(value, text));
}

std::string Standard(double value)
{
    char text[kFixed6Max];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr);
}

TEST(ObjNumberFormat, SameTextAsTheStandardFormatting)
{
    const double max = std::numeric_limits<double>::max();
    const struct
    {
        double value;
        const char* text; // null: only compared with the standard formatting
    } cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {1.0, "1.000000"},
        {-2.5, "-2.500000"},
        {0.1, "0.100000"},
        {-1e-7, "-0.000000"}, // rounds to zero and keeps its sign
        {4.9e-7, "0.000000"},
        {5.1e-7, "0.000001"},
        {0.0078125, "0.007812"}, // exact ties go to the even digit
        {0.0234375, "0.023438"},
        {-0.0234375, "-0.023438"},
        {5e-7, "0.000000"},       // the double lies just below the tie
        {0.1234565, "0.123456"},  // so does this one
        {1.0000005, "1.000001"},  // and this one just above
        {0.9999995, "1.000000"},  // carries into the integer part
        {-9.9999999, "-10.000000"},
        {123456.1234565, nullptr},
        {4503599627370495.5, "4503599627370495.500000"}, // 2^52 - 0.5
        {9007199254740991.0, "9007199254740991.000000"}, // 2^53 - 1, the last value of the fast path
        {9007199254740992.0, "9007199254740992.000000"},
        {1e15 + 0.3, nullptr},
        {1e300, nullptr},
        {max, nullptr},
        {-max, nullptr},
        {std::numeric_limits<double>::min(), "0.000000"},
        {std::numeric_limits<double>::denorm_min(), "0.000000"},
        {-std::numeric_limits<double>::denorm_min(), "-0.000000"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Ours(c.value), Standard(c.value));
        if (c.text)
        {
            EXPECT_EQ(Ours(c.value), c.text);
        }
        // And what "%lf" writes in the "C" locale the tests run in.
        char printed[kFixed6Max];
        std::snprintf(printed, sizeof printed, "%lf", c.value);
        EXPECT_EQ(Ours(c.value), printed);
    }
    EXPECT_EQ(Ours(std::nan("")), Standard(std::nan("")));
}

// Random values over every magnitude the fast path takes, and values one step either
// side of each six-decimal tie.
TEST(ObjNumberFormat, RandomValuesAndNeighboursOfTies)
{
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 56);
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 5; ++i)
    {
        const double value = std::ldexp(mantissa(random), exponent(random));
        if (Ours(value) != Standard(value))
        {
            ++mismatches;
            ADD_FAILURE() << value << ": " << Ours(value) << " against " << Standard(value);
        }
    }
    std::uniform_int_distribution<int64_t> millionths(-2000000000, 2000000000);
    for (int i = 0; i < 20000 && mismatches < 5; ++i)
    {
        const double tie = (static_cast<double>(millionths(random)) + 0.5) / 1e6;
        for (double value : {std::nextafter(tie, -HUGE_VAL), tie, std::nextafter(tie, HUGE_VAL)})
        {
            if (Ours(value) != Standard(value))
            {
                ++mismatches;
                ADD_FAILURE() << value << ": " << Ours(value) << " against " << Standard(value);
            }
        }
    }
}

// Numbers from 2^-11 to 2^32 take a short way to their text: every exponent around and
// inside that range, both signs, exact ties (dyadic values with a seventh decimal of
// 5), carries into the integer part, every six-decimal ending and the edges.
TEST(ObjNumberFormat, EveryExponentAndEverySixDecimalEnding)
{
    auto check = [](double value) { EXPECT_EQ(Ours(value), Standard(value)) << value; };
    std::mt19937_64 random(83);
    for (int exponent = -16; exponent <= 36; ++exponent)
        for (int i = 0; i < 400; ++i)
        {
            const double value = std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 12), -52), exponent);
            check(value);
            check(-value);
        }
    for (int exponent = -14; exponent <= 34; ++exponent)
    {
        const double power = std::ldexp(1.0, exponent);
        for (double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)})
        {
            check(value);
            check(-value);
        }
    }
    for (int j = 7; j <= 20; ++j)
        for (int k = 1; k < 64; k += 2)
            check(std::ldexp(static_cast<double>(k), -j) + 3.0); // ties and near ties
    // Every six decimals, on integer parts of one, two and several digits.
    for (int decimals = 0; decimals < 1000000; ++decimals)
        check(static_cast<double>(decimals % 3 == 0 ? 7 : decimals % 3 == 1 ? 42 : 12345) + decimals * 1e-6);
    for (double value : {0.9999995, 0.99999949999, 9.9999999, 99.9999996, 4294967295.9999996, 0.000488281,
                         0.00048828125, 4294967296.0, 4294967295.5})
    {
        check(value);
        check(-value);
    }
}

} // namespace
