// DezSurfaceLambert: a material of the Lambert shading model.
//
// Adds the emissive, ambient, diffuse, normal-map, bump, transparency,
// displacement and vector-displacement channels to the base material and sets
// the shading model to "Lambert".
#pragma once

#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/math/dezmath.h"

namespace diviva
{

class DezSurfaceLambert : public DezSurfaceMaterial
{
    DEZ_OBJECT_DECLARE(DezSurfaceLambert, DezSurfaceMaterial)

public:
    // Channels: colours and vectors of three doubles, factors of one double.
    DezPropertyT<DezDouble3> Emissive;
    DezPropertyT<double> EmissiveFactor;
    DezPropertyT<DezDouble3> Ambient;
    DezPropertyT<double> AmbientFactor;
    DezPropertyT<DezDouble3> Diffuse;
    DezPropertyT<double> DiffuseFactor;
    DezPropertyT<DezDouble3> NormalMap;
    DezPropertyT<DezDouble3> Bump;
    DezPropertyT<double> BumpFactor;
    DezPropertyT<DezDouble3> TransparentColor;
    DezPropertyT<double> TransparencyFactor;
    DezPropertyT<DezDouble3> DisplacementColor;
    DezPropertyT<double> DisplacementFactor;
    DezPropertyT<DezDouble3> VectorDisplacementColor;
    DezPropertyT<double> VectorDisplacementFactor;

    // Channel defaults.
    static const DezDouble3 sEmissiveDefault;
    static const double sEmissiveFactorDefault;
    static const DezDouble3 sAmbientDefault;
    static const double sAmbientFactorDefault;
    static const DezDouble3 sDiffuseDefault;
    static const double sDiffuseFactorDefault;
    static const DezDouble3 sNormalMapDefault;
    static const DezDouble3 sBumpDefault;
    static const double sBumpFactorDefault;
    static const DezDouble3 sTransparentDefault;
    /// 0: the only factor that does not default to 1.
    static const double sTransparencyFactorDefault;
    static const DezDouble3 sDisplacementDefault;
    static const double sDisplacementFactorDefault;
    static const DezDouble3 sVectorDisplacementDefault;
    static const double sVectorDisplacementFactorDefault;

    /// Sets the shading model to "Lambert" (an equal value is not stored again).
    void Init();

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
