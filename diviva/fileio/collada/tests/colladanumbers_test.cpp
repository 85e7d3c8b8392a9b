// COLLADA number text: the forms the reader has always taken, beside those of the
// other text formats.
#include "diviva/fileio/collada/dezcolladautils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace diviva;

TEST(ColladaNumberForms, KeptAsEver)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
        size_t consumed;
    };
    const Case cases[] = {
        {"1e 2", true, 1.0, 2},   // an "e" without digits belongs to the number
        {"0x10", true, 0.0, 1},   // no hexadecimal
        {"inf", false, 0.0, 0},   // no words
        {"+-1", false, 0.0, 1},   // one sign
        {"1e999", true, HUGE_VAL, 5}, // the exponent is in range, the product is not
        {"-1e1025", false, HUGE_VAL, 7},
    };
    for (const Case& c : cases)
    {
        double value = -7.0;
        const char* end = nullptr;
        EXPECT_EQ(FromString(&value, c.text, &end), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    // The digits are summed and scaled step by step: 1234567 / 10 / 100 / 10^4.
    double value = 0.0;
    ASSERT_TRUE(FromString(&value, "0.1234567"));
    EXPECT_EQ(value, 1234567.0 / 10.0 / 100.0 / 10000.0);
}
