// Units of length of a scene.
//
// A DezSystemUnit says how many centimetres one scene unit measures, together with
// a multiplier. Units compare with an absolute tolerance of 1e-6 and name
// themselves when they match one of the nine predefined units.
#pragma once

namespace diviva
{

class DezSystemUnit
{
public:
    /// Switches of a whole-scene unit conversion.
    struct ConversionOptions
    {
        bool mScaleNonInheritingNodes;    ///< also deeper nodes that do not inherit scaling
        bool mScaleLimits;                ///< translation and scaling limits
        bool mScaleClusters;              ///< skin cluster matrices
        bool mScaleLightIntensity;        ///< animated light intensity by decay type
        bool mScalePhotometricProperties; ///< photometric light properties
        bool mScaleCameraClipPlanes;      ///< camera near and far planes
    };

    /// Every switch on.
    static const ConversionOptions DefaultConversionOptions;

    /// A copy of centimetres.
    constexpr DezSystemUnit() : mScaleFactor(1.0), mMultiplier(1.0) {}
    /// Centimetres per unit and the multiplier, stored as given.
    constexpr explicit DezSystemUnit(double scaleFactor, double multiplier = 1.0)
        : mScaleFactor(scaleFactor), mMultiplier(multiplier)
    {
    }
    DezSystemUnit(const DezSystemUnit&) = default;
    DezSystemUnit& operator=(const DezSystemUnit&) = default;

    /// Centimetres per unit.
    double GetScaleFactor() const { return mScaleFactor; }
    /// The multiplier.
    double GetMultiplier() const { return mMultiplier; }

    /// Both values within 1e-6 (absolute).
    bool operator==(const DezSystemUnit& other) const;
    bool operator!=(const DezSystemUnit& other) const { return !(*this == other); }

    /// to / from. A scale factor that is zero, negative or not finite is no unit:
    /// the factor is then 1 so that nothing is scaled by zero, infinity or a
    /// mirroring negative number. A positive `to` below 2^-52 counts as 2^-52.
    static double GetConversionFactor(double from, double to);
    /// The number that turns a length in this unit into the target unit.
    double GetConversionFactorTo(const DezSystemUnit& target) const;
    /// The number that turns a length in the source unit into this unit.
    double GetConversionFactorFrom(const DezSystemUnit& source) const;

    /// "centimeter" / "cm" and so on; "custom unit" for any other unit.
    const char* GetScaleFactorAsString(bool abbreviated = true) const;
    /// "Centimeters" and so on; "Custom unit" for any other unit.
    const char* GetScaleFactorAsString_Plurial() const;

    /// The scale factor is finite and above 0.
    bool IsValidScaleFactor() const;

    static const DezSystemUnit mm;
    static const DezSystemUnit cm;
    static const DezSystemUnit dm;
    static const DezSystemUnit m;
    static const DezSystemUnit km;
    static const DezSystemUnit Inch;
    static const DezSystemUnit Foot;
    static const DezSystemUnit Yard;
    static const DezSystemUnit Mile;

    /// The nine predefined units in the order mm, cm, dm, m, km, Inch, Foot, Yard, Mile.
    static const DezSystemUnit* sPredefinedUnits;

private:
    double mScaleFactor;
    double mMultiplier;
};

} // namespace diviva
