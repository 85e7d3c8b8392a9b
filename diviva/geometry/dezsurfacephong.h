// DezSurfacePhong: a material of the Phong shading model.
//
// Adds the specular, shininess and reflection channels to the Lambert channels
// and sets the shading model to "Phong".
#pragma once

#include "diviva/geometry/dezsurfacelambert.h"

namespace diviva
{

class DezSurfacePhong : public DezSurfaceLambert
{
    DEZ_OBJECT_DECLARE(DezSurfacePhong, DezSurfaceLambert)

public:
    DezPropertyT<DezDouble3> Specular;
    DezPropertyT<double> SpecularFactor;
    DezPropertyT<double> Shininess;
    DezPropertyT<DezDouble3> Reflection;
    DezPropertyT<double> ReflectionFactor;

    static const DezDouble3 sSpecularDefault;
    static const double sSpecularFactorDefault;
    static const double sShininessDefault;
    static const DezDouble3 sReflectionDefault;
    static const double sReflectionFactorDefault;

    /// Sets the shading model to "Phong" (an equal value is not stored again).
    void Init();

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
