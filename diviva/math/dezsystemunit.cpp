/*
 * Defines the predefined length units, compares and names units, and computes the ratio between
 * two of them. Both instance conversions go through the static GetConversionFactor, which sees
 * scale factors only, so a multiplier affects equality and naming but not a conversion. The named
 * constants and the array behind sPredefinedUnits take their scale factors from one table by
 * index, while the names sit in a second table with another order and are found by value through
 * operator==.
 */
#include "diviva/math/dezsystemunit.h"

#include <cmath>

namespace diviva
{

// Constant-initialised, so every unit exists before any other static initialiser runs.
constinit const DezSystemUnit::ConversionOptions DezSystemUnit::DefaultConversionOptions = {true, true, true,
                                                                                            true, true, true};

namespace
{
struct UnitValues
{
    double mScaleFactor;
    double mMultiplier;
};
// The definitions below pick rows by number, so moving a row here changes the unit behind a name,
// and the array order that callers of sPredefinedUnits index.
constexpr UnitValues kPredefined[9] = {{0.1, 1.0},   {1.0, 1.0},      {10.0, 1.0},
                                       {100.0, 1.0}, {100000.0, 1.0}, {2.54, 1.0},
                                       {30.48, 1.0}, {91.44, 1.0},    {160934.4, 1.0}};
constexpr double kSmallestFactor = 2.220446049250313e-16;

bool IsUsableFactor(double f)
{
    // The comparison already rejects NaN; isfinite is needed for positive infinity, which would
    // turn a ratio into 0, infinity or NaN.
    return std::isfinite(f) && f > 0.0;
}
} // namespace

constinit const DezSystemUnit DezSystemUnit::mm(kPredefined[0].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::cm(kPredefined[1].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::dm(kPredefined[2].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::m(kPredefined[3].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::km(kPredefined[4].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::Inch(kPredefined[5].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::Foot(kPredefined[6].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::Yard(kPredefined[7].mScaleFactor);
constinit const DezSystemUnit DezSystemUnit::Mile(kPredefined[8].mScaleFactor);

namespace
{
// These are separate objects from the named constants, so a pointer into this array never equals
// &DezSystemUnit::cm; compare units by value.
constinit const DezSystemUnit gPredefinedUnits[9] = {
    DezSystemUnit(kPredefined[0].mScaleFactor), DezSystemUnit(kPredefined[1].mScaleFactor),
    DezSystemUnit(kPredefined[2].mScaleFactor), DezSystemUnit(kPredefined[3].mScaleFactor),
    DezSystemUnit(kPredefined[4].mScaleFactor), DezSystemUnit(kPredefined[5].mScaleFactor),
    DezSystemUnit(kPredefined[6].mScaleFactor), DezSystemUnit(kPredefined[7].mScaleFactor),
    DezSystemUnit(kPredefined[8].mScaleFactor)};
} // namespace

constinit const DezSystemUnit* DezSystemUnit::sPredefinedUnits = gPredefinedUnits;

bool DezSystemUnit::operator==(const DezSystemUnit& other) const
{
    // The tolerance does not scale with the unit: 2.54 and 2.5400005 match, and so do two
    // different factors that are both below 1e-6. A NaN in either value makes the units unequal.
    return std::fabs(mScaleFactor - other.mScaleFactor) <= 1e-6 &&
           std::fabs(mMultiplier - other.mMultiplier) <= 1e-6;
}

double DezSystemUnit::GetConversionFactor(double from, double to)
{
    if (!IsUsableFactor(from) || !IsUsableFactor(to))
        return 1.0;
    if (to <= kSmallestFactor)
        to = kSmallestFactor;
    return to / from;
}

double DezSystemUnit::GetConversionFactorTo(const DezSystemUnit& target) const
{
    // The target goes in as the divisor: from inches to centimetres this is 2.54 / 1.0, so 10
    // inches become 25.4.
    return GetConversionFactor(target.mScaleFactor, mScaleFactor);
}

double DezSystemUnit::GetConversionFactorFrom(const DezSystemUnit& source) const
{
    return GetConversionFactor(mScaleFactor, source.mScaleFactor);
}

bool DezSystemUnit::IsValidScaleFactor() const
{
    return IsUsableFactor(mScaleFactor);
}

namespace
{
struct UnitNames
{
    double mScaleFactor;
    const char* mName;
    const char* mAbbreviation;
    const char* mPlural;
};
// Compared in this order: mm, cm, m, km, Inch, Foot, Yard, Mile, dm.
constexpr UnitNames kNames[9] = {
    {0.1, "millimeter", "mm", "Millimeters"}, {1.0, "centimeter", "cm", "Centimeters"},
    {100.0, "meter", "m", "Meters"},          {100000.0, "kilometer", "km", "Kilometers"},
    {2.54, "inch", "in", "Inches"},           {30.48, "foot", "ft", "Feet"},
    {91.44, "yard", "yd", "Yards"},           {160934.4, "mile", "mi", "Miles"},
    {10.0, "decimeter", "dm", "Decimeters"}};

const UnitNames* FindNames(const DezSystemUnit& unit)
{
    // The multiplier is compared too, so a unit of 1 centimetre with multiplier 2 finds no entry
    // and is reported as custom.
    for (const UnitNames& names : kNames)
        if (unit == DezSystemUnit(names.mScaleFactor, 1.0))
            return &names;
    return nullptr;
}
} // namespace

const char* DezSystemUnit::GetScaleFactorAsString(bool abbreviated) const
{
    const UnitNames* names = FindNames(*this);
    if (!names)
        return "custom unit";
    return abbreviated ? names->mAbbreviation : names->mName;
}

const char* DezSystemUnit::GetScaleFactorAsString_Plurial() const
{
    const UnitNames* names = FindNames(*this);
    return names ? names->mPlural : "Custom unit";
}

} // namespace diviva
