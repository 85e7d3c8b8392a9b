/*
 * Gives materials their channel names and two starting properties, the shading model name and the
 * multi-layer flag, and moves colours and numbers through a property. The property comes in as an
 * argument, so the same helpers serve channels that derived classes add. A write hands over an
 * address with a type tag and returns the result of the set; a read that fails is replaced by
 * zero.
 */
#include "diviva/geometry/dezsurfacematerial.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

// Pointers to literals are set before dynamic initialisation starts, so static objects in other
// sources can already use these names.
const char* DezSurfaceMaterial::sShadingModel = "ShadingModel";
const char* DezSurfaceMaterial::sMultiLayer = "MultiLayer";
const char* DezSurfaceMaterial::sEmissive = "EmissiveColor";
const char* DezSurfaceMaterial::sEmissiveFactor = "EmissiveFactor";
const char* DezSurfaceMaterial::sAmbient = "AmbientColor";
const char* DezSurfaceMaterial::sAmbientFactor = "AmbientFactor";
const char* DezSurfaceMaterial::sDiffuse = "DiffuseColor";
const char* DezSurfaceMaterial::sDiffuseFactor = "DiffuseFactor";
const char* DezSurfaceMaterial::sSpecular = "SpecularColor";
const char* DezSurfaceMaterial::sSpecularFactor = "SpecularFactor";
const char* DezSurfaceMaterial::sShininess = "ShininessExponent";
const char* DezSurfaceMaterial::sBump = "Bump";
const char* DezSurfaceMaterial::sNormalMap = "NormalMap";
const char* DezSurfaceMaterial::sBumpFactor = "BumpFactor";
const char* DezSurfaceMaterial::sTransparentColor = "TransparentColor";
const char* DezSurfaceMaterial::sTransparencyFactor = "TransparencyFactor";
const char* DezSurfaceMaterial::sReflection = "ReflectionColor";
const char* DezSurfaceMaterial::sReflectionFactor = "ReflectionFactor";
const char* DezSurfaceMaterial::sDisplacementColor = "DisplacementColor";
const char* DezSurfaceMaterial::sDisplacementFactor = "DisplacementFactor";
const char* DezSurfaceMaterial::sVectorDisplacementColor = "VectorDisplacementColor";
const char* DezSurfaceMaterial::sVectorDisplacementFactor = "VectorDisplacementFactor";

const char* DezSurfaceMaterial::sShadingModelDefault = "Unknown";
const bool DezSurfaceMaterial::sMultiLayerDefault = false;

DEZ_OBJECT_IMPLEMENT(DezSurfaceMaterial)

DezSurfaceMaterial::DezSurfaceMaterial(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezSurfaceMaterial::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    ShadingModel.StaticInit(this, sShadingModel, DezStringDT, DezString(sShadingModelDefault), forceSet);
    MultiLayer.StaticInit(this, sMultiLayer, DezBoolDT, sMultiLayerDefault, forceSet);
}

bool DezSurfaceMaterial::SetColorParameter(DezProperty property, const DezColor& color)
{
    // Alpha has no place in a three-double value, so it is dropped here.
    const DezDouble3 rgb(color.mRed, color.mGreen, color.mBlue);
    // The tag must describe the object behind the pointer: eDezDouble3 goes with a DezDouble3, as
    // eDezDouble goes with a double below.
    return property.Set(&rgb, eDezDouble3, true);
}

bool DezSurfaceMaterial::GetColorParameter(DezProperty property, DezColor& color) const
{
    DezDouble3 rgb;
    if (!property.Get(&rgb, eDezDouble3))
        rgb = DezDouble3();
    // Straight into the components: the value is the material's, unclamped.
    color.mRed = rgb[0];
    color.mGreen = rgb[1];
    color.mBlue = rgb[2];
    return true;
}

bool DezSurfaceMaterial::SetDoubleParameter(DezProperty property, double value)
{
    return property.Set(&value, eDezDouble, true);
}

bool DezSurfaceMaterial::GetDoubleParameter(DezProperty property, double& value) const
{
    // Reading goes through a local, so a failed read still overwrites the caller's value: 5.0
    // becomes 0.0, not a leftover.
    double read = 0.0;
    if (!property.Get(&read, eDezDouble))
        read = 0.0;
    value = read;
    return true;
}

} // namespace diviva
