/*
 * Defines the channels of a Lambert material with their default values and registers each as a
 * property of the object. ConstructProperties runs the base class first, then adds the channels in
 * a fixed order, and finishes by naming the shading model through Init. Colour channels and their
 * factors are separate properties, so either can be changed without touching the other.
 */
#include "diviva/geometry/dezsurfacelambert.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

const DezDouble3 DezSurfaceLambert::sEmissiveDefault(0.0, 0.0, 0.0);
const double DezSurfaceLambert::sEmissiveFactorDefault = 1.0;
// With both factors at 1, the ambient and diffuse defaults add up to 1.0 per component (0.2 +
// 0.8).
const DezDouble3 DezSurfaceLambert::sAmbientDefault(0.2, 0.2, 0.2);
const double DezSurfaceLambert::sAmbientFactorDefault = 1.0;
const DezDouble3 DezSurfaceLambert::sDiffuseDefault(0.8, 0.8, 0.8);
const double DezSurfaceLambert::sDiffuseFactorDefault = 1.0;
const DezDouble3 DezSurfaceLambert::sNormalMapDefault(0.0, 0.0, 0.0);
const DezDouble3 DezSurfaceLambert::sBumpDefault(0.0, 0.0, 0.0);
const double DezSurfaceLambert::sBumpFactorDefault = 1.0;
const DezDouble3 DezSurfaceLambert::sTransparentDefault(0.0, 0.0, 0.0);
// Transparency starts at zero in both its colour and its factor, so setting the colour alone
// leaves the factor at 0.
const double DezSurfaceLambert::sTransparencyFactorDefault = 0.0;
const DezDouble3 DezSurfaceLambert::sDisplacementDefault(0.0, 0.0, 0.0);
const double DezSurfaceLambert::sDisplacementFactorDefault = 1.0;
const DezDouble3 DezSurfaceLambert::sVectorDisplacementDefault(0.0, 0.0, 0.0);
const double DezSurfaceLambert::sVectorDisplacementFactorDefault = 1.0;

DEZ_OBJECT_IMPLEMENT(DezSurfaceLambert)

DezSurfaceLambert::DezSurfaceLambert(DezManager& manager, const char* name)
    : DezSurfaceMaterial(manager, name)
{
}

void DezSurfaceLambert::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    // Emissive, ambient, diffuse and transparency channels are registered as animatable; bump,
    // normal-map and both displacement channels are not. Pick the flag deliberately when adding a
    // channel.
    const uint32_t animatable = DezPropertyFlags::eAnimatable;
    const uint32_t none = DezPropertyFlags::eNone;
    // Page order: the bump channel comes before the normal map.
    Emissive.StaticInit(this, sEmissive, DezColor3DT, sEmissiveDefault, forceSet, animatable);
    EmissiveFactor.StaticInit(this, sEmissiveFactor, DezDoubleDT, sEmissiveFactorDefault, forceSet,
                              animatable);
    Ambient.StaticInit(this, sAmbient, DezColor3DT, sAmbientDefault, forceSet, animatable);
    AmbientFactor.StaticInit(this, sAmbientFactor, DezDoubleDT, sAmbientFactorDefault, forceSet, animatable);
    Diffuse.StaticInit(this, sDiffuse, DezColor3DT, sDiffuseDefault, forceSet, animatable);
    DiffuseFactor.StaticInit(this, sDiffuseFactor, DezDoubleDT, sDiffuseFactorDefault, forceSet, animatable);
    // Bump and normal map are registered as plain three-double vectors, whereas the displacement
    // channels below use the colour type although they hold the same C++ value type.
    Bump.StaticInit(this, sBump, DezDouble3DT, sBumpDefault, forceSet, none);
    NormalMap.StaticInit(this, sNormalMap, DezDouble3DT, sNormalMapDefault, forceSet, none);
    BumpFactor.StaticInit(this, sBumpFactor, DezDoubleDT, sBumpFactorDefault, forceSet, none);
    TransparentColor.StaticInit(this, sTransparentColor, DezColor3DT, sTransparentDefault, forceSet,
                                animatable);
    TransparencyFactor.StaticInit(this, sTransparencyFactor, DezDoubleDT, sTransparencyFactorDefault,
                                  forceSet, animatable);
    DisplacementColor.StaticInit(this, sDisplacementColor, DezColor3DT, sDisplacementDefault, forceSet, none);
    DisplacementFactor.StaticInit(this, sDisplacementFactor, DezDoubleDT, sDisplacementFactorDefault,
                                  forceSet, none);
    VectorDisplacementColor.StaticInit(this, sVectorDisplacementColor, DezColor3DT,
                                       sVectorDisplacementDefault, forceSet, none);
    VectorDisplacementFactor.StaticInit(this, sVectorDisplacementFactor, DezDoubleDT,
                                        sVectorDisplacementFactorDefault, forceSet, none);
    // Stays after the parent call above, because ShadingModel is inherited and not set up in this
    // class.
    Init();
}

void DezSurfaceLambert::Init()
{
    // Calling Init again later replaces whatever shading model name was set in the meantime, but
    // leaves the channel values alone.
    ShadingModel.Set(DezString("Lambert"), true);
}

} // namespace diviva
