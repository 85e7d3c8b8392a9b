// DezSurfaceMaterial: the base of the surface materials.
//
// A material names its shading model and carries the table of material channel
// names that the whole library uses to address a channel ("DiffuseColor",
// "ShininessExponent" ...). Channels are typed properties of the material;
// textures attach to a channel by connecting to its property. DezSurfaceLambert
// and DezSurfacePhong add the channels of their shading models.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezSurfaceMaterial : public DezObject
{
    DEZ_OBJECT_DECLARE(DezSurfaceMaterial, DezObject)

public:
    // Property names of the material channels (shared by every class that addresses one).
    static const char* sShadingModel;
    static const char* sMultiLayer;
    static const char* sEmissive;
    static const char* sEmissiveFactor;
    static const char* sAmbient;
    static const char* sAmbientFactor;
    static const char* sDiffuse;
    static const char* sDiffuseFactor;
    static const char* sSpecular;
    static const char* sSpecularFactor;
    static const char* sShininess;
    static const char* sBump;
    static const char* sNormalMap;
    static const char* sBumpFactor;
    static const char* sTransparentColor;
    static const char* sTransparencyFactor;
    static const char* sReflection;
    static const char* sReflectionFactor;
    static const char* sDisplacementColor;
    static const char* sDisplacementFactor;
    static const char* sVectorDisplacementColor;
    static const char* sVectorDisplacementFactor;

    /// "Unknown": the shading model of a plain material.
    static const char* sShadingModelDefault;
    static const bool sMultiLayerDefault;

    /// Name of the shading model ("Unknown", "Lambert", "Phong" ...).
    DezPropertyT<DezString> ShadingModel;
    /// Whether the material has several layers.
    DezPropertyT<bool> MultiLayer;

    /// Sets the property to the colour's red, green and blue (a three-double value);
    /// an equal value is not stored again. The result of the set.
    bool SetColorParameter(DezProperty property, const DezColor& color);
    /// Reads the property as three doubles (zeros when it cannot be read) into the
    /// colour's red, green and blue; alpha is left as it was. Always true.
    bool GetColorParameter(DezProperty property, DezColor& color) const;
    /// Sets the property as a double; an equal value is not stored again.
    bool SetDoubleParameter(DezProperty property, double value);
    /// Reads the property as a double (0 when it cannot be read). Always true.
    bool GetDoubleParameter(DezProperty property, double& value) const;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
