/*
 * Sets up a light as a set of named, typed properties with defaults and keeps its shadow texture
 * as a source connection instead of a field. ConstructProperties binds each public property member
 * to its name, type, default and animation flag, and the other code reads and writes those members
 * directly. The texture accessors work on the connection list and share no state with the
 * properties.
 */
#include "diviva/scenegraph/dezlight.h"

#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

// Shared by the property setup below and by callers that look the property up by name, so both use
// one spelling.
const char* DezLight::sFileName = "FileName";

DEZ_OBJECT_IMPLEMENT(DezLight)

DezLight::DezLight(DezManager& manager, const char* name) : DezNodeAttribute(manager, name) {}

void DezLight::ConstructProperties(bool forceSet)
{
    // The base goes first because it makes the "Color" property that is bound again below.
    ParentClass::ConstructProperties(forceSet);
    // Two flag sets cover the whole list: values that can change over time are animatable, while
    // types, the file name and nearly all switches are plain.
    constexpr uint32_t kAnimatable = DezPropertyFlags::eAnimatable;
    constexpr uint32_t kPlain = DezPropertyFlags::eNone;
    auto enumItems = [](DezProperty& property, std::initializer_list<const char*> items)
    {
        // An item the property already holds is refused, so each label is there once.
        for (const char* item : items)
            property.AddEnumValue(item);
    };

    LightType.StaticInit(this, "LightType", DezEnumDT, ePoint, forceSet, kPlain);
    // The labels must stand in the order of EType, since an enum property stores the position:
    // eArea is 3 and "Area Light" is the fourth label. The decay and area-shape labels follow the
    // same rule.
    enumItems(LightType, {"Point Light", "Infinite Light", "Spot Light", "Area Light", "Volume Light"});
    CastLightOnObject.StaticInit(this, "CastLightOnObject", DezBoolDT, true, forceSet, kPlain);
    DrawVolumetricLight.StaticInit(this, "DrawVolumetricLight", DezBoolDT, true, forceSet, kPlain);
    DrawGroundProjection.StaticInit(this, "DrawGroundProjection", DezBoolDT, true, forceSet, kPlain);
    DrawFrontFacingVolumetricLight.StaticInit(this, "DrawFrontFacingVolumetricLight", DezBoolDT, false,
                                              forceSet, kPlain);
    // The base's "Color" found again: the light gives it its own default and flag.
    Color.StaticInit(this, sColor, DezColor3DT, DezDouble3(1.0, 1.0, 1.0), forceSet, kAnimatable);
    // The default passed must have the C++ type of the member and fit the data type named beside
    // it, here a double with DezDoubleDT.
    Intensity.StaticInit(this, "Intensity", DezDoubleDT, 100.0, forceSet, kAnimatable);
    InnerAngle.StaticInit(this, "InnerAngle", DezDoubleDT, 0.0, forceSet, kAnimatable);
    OuterAngle.StaticInit(this, "OuterAngle", DezDoubleDT, 45.0, forceSet, kAnimatable);
    Fog.StaticInit(this, "Fog", DezDoubleDT, 50.0, forceSet, kAnimatable);
    // This eNone is the decay value of the class, not the property flag of the same name behind
    // kPlain.
    DecayType.StaticInit(this, "DecayType", DezEnumDT, eNone, forceSet, kPlain);
    enumItems(DecayType, {"None", "Linear", "Quadratic", "Cubic"});
    DecayStart.StaticInit(this, "DecayStart", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FileName.StaticInit(this, sFileName, DezStringDT, DezString(""), forceSet, kPlain);
    // Both attenuation ranges start switched off with start and end at 0, so a new light has no
    // range until these are filled in.
    EnableNearAttenuation.StaticInit(this, "EnableNearAttenuation", DezBoolDT, false, forceSet, kPlain);
    NearAttenuationStart.StaticInit(this, "NearAttenuationStart", DezDoubleDT, 0.0, forceSet, kAnimatable);
    NearAttenuationEnd.StaticInit(this, "NearAttenuationEnd", DezDoubleDT, 0.0, forceSet, kAnimatable);
    EnableFarAttenuation.StaticInit(this, "EnableFarAttenuation", DezBoolDT, false, forceSet, kPlain);
    FarAttenuationStart.StaticInit(this, "FarAttenuationStart", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FarAttenuationEnd.StaticInit(this, "FarAttenuationEnd", DezDoubleDT, 0.0, forceSet, kAnimatable);
    CastShadows.StaticInit(this, "CastShadows", DezBoolDT, false, forceSet, kPlain);
    ShadowColor.StaticInit(this, "ShadowColor", DezColor3DT, DezDouble3(0.0, 0.0, 0.0), forceSet,
                           kAnimatable);
    AreaLightShape.StaticInit(this, "AreaLightShape", DezEnumDT, eRectangle, forceSet, kPlain);
    enumItems(AreaLightShape, {"Rectangle", "Sphere"});
    // The barn doors are single precision, unlike the other numbers of a light, hence the f suffix
    // and DezFloatDT.
    LeftBarnDoor.StaticInit(this, "LeftBarnDoor", DezFloatDT, 20.0f, forceSet, kAnimatable);
    RightBarnDoor.StaticInit(this, "RightBarnDoor", DezFloatDT, 20.0f, forceSet, kAnimatable);
    TopBarnDoor.StaticInit(this, "TopBarnDoor", DezFloatDT, 20.0f, forceSet, kAnimatable);
    BottomBarnDoor.StaticInit(this, "BottomBarnDoor", DezFloatDT, 20.0f, forceSet, kAnimatable);
    // The one switch here that is animatable, so the doors can be turned on and off over time.
    EnableBarnDoor.StaticInit(this, "EnableBarnDoor", DezBoolDT, false, forceSet, kAnimatable);
}

DezStringList DezLight::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("Light");
    return flags;
}

void DezLight::SetShadowTexture(DezTexture* texture)
{
    ConnectSrcObject(texture);
}

DezTexture* DezLight::GetShadowTexture() const
{
    // Without a valid class id there is no type to filter by, so the answer is null before any
    // criteria are built.
    if (!DezTexture::ClassId.IsValid())
        return nullptr;
    // The first source object of the texture type; the type filter makes the cast valid.
    return static_cast<DezTexture*>(GetSrcObject(DezCriteria::ObjectType(DezTexture::ClassId), 0));
}

} // namespace diviva
