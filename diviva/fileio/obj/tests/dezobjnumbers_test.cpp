// OBJ and MTL numbers: the forms the statement scanner takes, and what it gives for
// values out of the double range.
#include "diviva/fileio/obj/dezobjstatements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace diviva;

TEST(ObjNumbers, FormsAndRange)
{
    struct Case
    {
        std::string text;
        bool found;
        double value;
        size_t rest; // characters left after the number
    };
    const std::string zeros(400, '0');
    const Case cases[] = {
        {"+1.5", true, 1.5, 0},
        {"  7", true, 7.0, 0},
        {"7abc", true, 7.0, 3},
        {"0x10", true, 0.0, 3}, // no hexadecimal: the "0" is the number
        {"-nan", true, -NAN, 0},
        {"1e999", true, HUGE_VAL, 0},
        {"-1e-999", true, -0.0, 0},
        // Out of range without an exponent: the size of the digits decides.
        {"0." + zeros + "1", true, 0.0, 0},
        {"1" + zeros + "e-5", true, HUGE_VAL, 0},
        {"+-1", false, 0.0, 3},
        {"e5", false, 0.0, 2},
    };
    for (const Case& c : cases)
    {
        std::string_view text = c.text;
        double value = 42.0;
        EXPECT_EQ(DezObjScanDouble(text, value), c.found) << c.text;
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value) && std::signbit(value)) << c.text;
        else
        {
            EXPECT_EQ(value, c.found ? c.value : 42.0) << c.text;
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
        }
        EXPECT_EQ(text.size(), c.rest) << c.text;
    }
    std::string_view text = " -99999999999 x";
    int value = 0;
    EXPECT_TRUE(DezObjScanInt(text, value));
    EXPECT_EQ(value, -2147483647 - 1);
    EXPECT_EQ(text, " x");
}
