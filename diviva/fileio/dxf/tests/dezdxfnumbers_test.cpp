// DXF group values: the number forms the reader takes, whatever the locale.
#include "diviva/fileio/dxf/dezdxfnumbers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace diviva;

TEST(DxfNumbers, FormsTakenAndRefused)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // Blanks are ' ', '\t', '\r' and '\n' only; one sign; no hexadecimal; out of range is refused.
    const Case reals[] = {
        {"1.5", true, 1.5},    {"+1.5", true, 1.5},  {" \r\n\t7", true, 7.0}, {"7abc", true, 7.0},
        {".5", true, 0.5},     {"0x10", true, 0.0},  {"-inf", true, -HUGE_VAL}, {"1e-320", true, 1e-320},
        {"1e999", false, 0.0}, {"1e-400", false, 0.0}, {"+-1", false, 0.0},   {"+", false, 0.0},
        {"\v1", false, 0.0},   {"", false, 0.0},
    };
    for (const Case& c : reals)
    {
        double value = -7.0;
        EXPECT_EQ(DezDxfScanDouble(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7.0) << c.text;
    }
    const Case integers[] = {
        {"42", true, 42},     {" +5", true, 5},          {"-5x", true, -5},        {"1.5", true, 1},
        {"+-5", false, 0},    {"2147483648", false, 0},  {"-2147483649", false, 0}, {"\f5", false, 0},
    };
    for (const Case& c : integers)
    {
        int value = -7;
        EXPECT_EQ(DezDxfScanInt(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? static_cast<int>(c.value) : -7) << c.text;
    }
    // A real is the whole text after the blanks.
    for (const char* text : {"1.5", "\t+2e3", "-nan"})
        EXPECT_TRUE(DezDxfIsReal(text)) << text;
    for (const char* text : {"1.5 ", "7abc", "", "1e999", "0x10"})
        EXPECT_FALSE(DezDxfIsReal(text)) << text;
}
