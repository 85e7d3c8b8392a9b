/*
 * Builds a Phong material on the Lambert one: construction runs the parent's step, adds the
 * specular, shininess and reflection channels with their defaults, and names the shading model
 * last.
 */
#include "diviva/geometry/dezsurfacephong.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

const DezDouble3 DezSurfacePhong::sSpecularDefault(0.2, 0.2, 0.2);
const double DezSurfacePhong::sSpecularFactorDefault = 1.0;
const double DezSurfacePhong::sShininessDefault = 20.0;
const DezDouble3 DezSurfacePhong::sReflectionDefault(0.0, 0.0, 0.0);
const double DezSurfacePhong::sReflectionFactorDefault = 1.0;

DEZ_OBJECT_IMPLEMENT(DezSurfacePhong)

DezSurfacePhong::DezSurfacePhong(DezManager& manager, const char* name) : DezSurfaceLambert(manager, name) {}

void DezSurfacePhong::ConstructProperties(bool forceSet)
{
    // The Lambert channels first; they set "Lambert", which Init below replaces.
    ParentClass::ConstructProperties(forceSet);
    // The same flag goes to the five channels below; ShadingModel and MultiLayer in the base
    // material are created without it.
    const uint32_t animatable = DezPropertyFlags::eAnimatable;
    Specular.StaticInit(this, sSpecular, DezColor3DT, sSpecularDefault, forceSet, animatable);
    SpecularFactor.StaticInit(this, sSpecularFactor, DezDoubleDT, sSpecularFactorDefault, forceSet,
                              animatable);
    Shininess.StaticInit(this, sShininess, DezDoubleDT, sShininessDefault, forceSet, animatable);
    Reflection.StaticInit(this, sReflection, DezColor3DT, sReflectionDefault, forceSet, animatable);
    ReflectionFactor.StaticInit(this, sReflectionFactor, DezDoubleDT, sReflectionFactorDefault, forceSet,
                                animatable);
    Init();
}

void DezSurfacePhong::Init()
{
    // The set does not depend on forceSet, so construction asks for "Phong" in both cases, and a
    // later call to Init restores the name after a change.
    ShadingModel.Set(DezString("Phong"), true);
}

} // namespace diviva
