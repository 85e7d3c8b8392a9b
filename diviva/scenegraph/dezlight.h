// DezLight: the node attribute of a light source.
//
// A light is a bag of typed properties (type, colour and intensity, cone angles,
// fog, decay, near and far attenuation, shadows, area shape and barn doors) plus an
// optional shadow texture connected as a source object. "Color" is the property
// every node attribute carries; the light class gives it its own default (white)
// and makes it animatable.
#pragma once

#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezTexture;

class DezLight : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezLight, DezNodeAttribute)

public:
    /// Values of "LightType".
    enum EType : int
    {
        ePoint = 0,
        eInfinite = 1,
        eSpot = 2,
        eArea = 3,
        eVolume = 4
    };

    /// Values of "DecayType".
    enum EDecayType : int
    {
        eNone = 0,
        eLinear = 1,
        eQuadratic = 2,
        eCubic = 3
    };

    /// Values of "AreaLightShape".
    enum EAreaLightShape : int
    {
        eRectangle = 0,
        eSphere = 1
    };

    /// eLight.
    DezNodeAttribute::EType GetAttributeType() const override { return DezNodeAttribute::eLight; }
    /// {"Light"}.
    DezStringList GetTypeFlags() const override;

    /// Connects the texture as a source object; earlier shadow textures stay connected.
    void SetShadowTexture(DezTexture* texture);
    /// The first connected texture, or null.
    DezTexture* GetShadowTexture() const;

    DezPropertyT<EType> LightType;
    DezPropertyT<bool> CastLightOnObject;
    DezPropertyT<bool> DrawVolumetricLight;
    DezPropertyT<bool> DrawGroundProjection;
    DezPropertyT<bool> DrawFrontFacingVolumetricLight;
    /// The same property as DezNodeAttribute::Color.
    DezPropertyT<DezDouble3> Color;
    DezPropertyT<double> Intensity;
    DezPropertyT<double> InnerAngle;
    DezPropertyT<double> OuterAngle;
    DezPropertyT<double> Fog;
    DezPropertyT<EDecayType> DecayType;
    DezPropertyT<double> DecayStart;
    DezPropertyT<DezString> FileName;
    DezPropertyT<bool> EnableNearAttenuation;
    DezPropertyT<double> NearAttenuationStart;
    DezPropertyT<double> NearAttenuationEnd;
    DezPropertyT<bool> EnableFarAttenuation;
    DezPropertyT<double> FarAttenuationStart;
    DezPropertyT<double> FarAttenuationEnd;
    DezPropertyT<bool> CastShadows;
    DezPropertyT<DezDouble3> ShadowColor;
    DezPropertyT<EAreaLightShape> AreaLightShape;
    DezPropertyT<float> LeftBarnDoor;
    DezPropertyT<float> RightBarnDoor;
    DezPropertyT<float> TopBarnDoor;
    DezPropertyT<float> BottomBarnDoor;
    DezPropertyT<bool> EnableBarnDoor;

    /// Name of the property that holds the file of a projected image.
    static const char* sFileName;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
