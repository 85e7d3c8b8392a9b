/*
 * Checks units of length, each held as a size in centimetres plus a multiplier. Equality, naming
 * and conversion all rest on these numbers: a unit gets a predefined name only if both match, and
 * a conversion divides the source size by the target size. Sizes that cannot be divided by
 * sensibly give a neutral factor of 1.
 */
#include "diviva/math/dezsystemunit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace diviva;

TEST(DezSystemUnit, PredefinedUnitsAndTolerance)
{
    EXPECT_EQ(DezSystemUnit().GetScaleFactor(), 1.0);
    EXPECT_EQ(DezSystemUnit().GetMultiplier(), 1.0);
    EXPECT_TRUE(DezSystemUnit(2.54, 1) == DezSystemUnit::Inch);
    // Equality has a tolerance: a difference of 5e-7 still counts as an inch, 0.001 does not. The
    // multiplier takes part too, so (1, 2) is not a centimetre.
    EXPECT_TRUE(DezSystemUnit(2.5400005, 1) == DezSystemUnit::Inch);
    EXPECT_FALSE(DezSystemUnit(2.541, 1) == DezSystemUnit::Inch);
    EXPECT_TRUE(DezSystemUnit(1, 2) != DezSystemUnit::cm);

    // The position in the array matters as well as the size, so reordering the predefined units
    // fails here.
    const double expected[9] = {0.1, 1, 10, 100, 100000, 2.54, 30.48, 91.44, 160934.4};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(DezSystemUnit::sPredefinedUnits[i].GetScaleFactor(), expected[i]) << i;
    EXPECT_TRUE(DezSystemUnit::DefaultConversionOptions.mScaleCameraClipPlanes);
}

TEST(DezSystemUnit, Names)
{
    struct Row
    {
        DezSystemUnit unit;
        const char* name;
        const char* abbreviation;
        const char* plural;
    };
    // The last two rows must not borrow a name: one has the size of a centimetre but a multiplier
    // of 2, the other a size that matches no predefined unit.
    const Row rows[] = {
        {DezSystemUnit::mm, "millimeter", "mm", "Millimeters"},
        {DezSystemUnit::cm, "centimeter", "cm", "Centimeters"},
        {DezSystemUnit::dm, "decimeter", "dm", "Decimeters"},
        {DezSystemUnit::m, "meter", "m", "Meters"},
        {DezSystemUnit::km, "kilometer", "km", "Kilometers"},
        {DezSystemUnit::Inch, "inch", "in", "Inches"},
        {DezSystemUnit::Foot, "foot", "ft", "Feet"},
        {DezSystemUnit::Yard, "yard", "yd", "Yards"},
        {DezSystemUnit::Mile, "mile", "mi", "Miles"},
        {DezSystemUnit(1, 2), "custom unit", "custom unit", "Custom unit"},
        {DezSystemUnit(3), "custom unit", "custom unit", "Custom unit"},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(std::string(r.unit.GetScaleFactorAsString(false)), r.name);
        EXPECT_EQ(std::string(r.unit.GetScaleFactorAsString(true)), r.abbreviation);
        EXPECT_EQ(std::string(r.unit.GetScaleFactorAsString_Plurial()), r.plural);
    }
}

TEST(DezSystemUnit, ConversionFactors)
{
    // From divides the argument's size by the object's own: 1 / 100 = 0.01. To does the reverse,
    // so a foot to inches is 30.48 / 2.54 = 12.
    EXPECT_DOUBLE_EQ(DezSystemUnit::m.GetConversionFactorFrom(DezSystemUnit::cm), 0.01);
    EXPECT_DOUBLE_EQ(DezSystemUnit::cm.GetConversionFactorFrom(DezSystemUnit::Inch), 2.54);
    EXPECT_DOUBLE_EQ(DezSystemUnit::Inch.GetConversionFactorTo(DezSystemUnit::cm), 2.54);
    EXPECT_DOUBLE_EQ(DezSystemUnit::Foot.GetConversionFactorTo(DezSystemUnit::Inch), 12.0);
    // A tiny positive scale factor is raised to 2^-52 instead of vanishing.
    EXPECT_EQ(DezSystemUnit::GetConversionFactor(1.0, 1e-300), 2.220446049250313e-16);
}

TEST(DezSystemUnit, UnusableScaleFactorsNeverScale)
{
    // Zero, negative and non-finite factors would divide by zero or mirror a scene:
    // the factor stays 1 in both directions.
    const double bad[] = {0.0, -0.0, -2.54, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    // Each value is tried as source and as target, since a fix for division by zero alone would
    // still let a zero or negative source through.
    for (double f : bad)
    {
        DezSystemUnit u(f);
        EXPECT_FALSE(u.IsValidScaleFactor());
        EXPECT_EQ(DezSystemUnit::cm.GetConversionFactorFrom(u), 1.0) << f;
        EXPECT_EQ(DezSystemUnit::cm.GetConversionFactorTo(u), 1.0) << f;
        EXPECT_EQ(u.GetConversionFactorTo(DezSystemUnit::m), 1.0) << f;
    }
    EXPECT_TRUE(DezSystemUnit::mm.IsValidScaleFactor());
}
