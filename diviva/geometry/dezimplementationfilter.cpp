/*
 * Selects implementations by comparing four stored criteria with the matching properties, and
 * separately tells which objects can be shaded. The constructor turns null criteria into the
 * wildcard, so Match never has to deal with null. Class tests go through IsOfClass, which also
 * accepts derived classes.
 */
#include "diviva/geometry/dezimplementationfilter.h"

#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/dezenvironment.h"
#include "diviva/scenegraph/dezlight.h"

#include <cstring>

namespace diviva
{

const char* DezImplementationFilter::sCHR_ANY_SHADING_API = "*";
const char* DezImplementationFilter::sCHR_ANY_SHADING_API_VERSION = "*";
const char* DezImplementationFilter::sCHR_ANY_SHADING_LANGUAGE = "*";
const char* DezImplementationFilter::sCHR_ANY_SHADING_LANGUAGE_VERSION = "*";

namespace
{

// The literal must stay equal to the one in Passes and to the four public constants, or a caller's
// wildcard would be compared as ordinary text.
const char* OrAny(const char* text)
{
    return text ? text : "*";
}

// A criterion passes when it is the wildcard or equals the property's value.
bool Passes(const DezString& criterion, const DezPropertyT<DezString>& property)
{
    // Only the lone "*" is a wildcard: "1.*" is compared literally and does not match "1.5".
    if (std::strcmp(criterion.Buffer(), "*") == 0)
        return true;
    return std::strcmp(criterion.Buffer(), property.Get().Buffer()) == 0;
}

// An invalid class id matches no object.
bool IsOfClass(const DezObject& object, const DezClassId& classId)
{
    return classId.IsValid() && object.GetClassId().Is(classId);
}

} // namespace

DezImplementationFilter::DezImplementationFilter(const char* shadingAPI, const char* shadingAPIVersion,
                                                 const char* shadingLanguage,
                                                 const char* shadingLanguageVersion)
    : mShadingAPI(OrAny(shadingAPI)), mShadingAPIVersion(OrAny(shadingAPIVersion)),
      mShadingLanguage(OrAny(shadingLanguage)), mShadingLanguageVersion(OrAny(shadingLanguageVersion))
{
}

bool DezImplementationFilter::Match(const DezObject* object) const
{
    // The class test must come before the static_cast below, which checks nothing itself.
    if (!object || !IsOfClass(*object, DezImplementation::ClassId))
        return false;
    const DezImplementation& implementation = *static_cast<const DezImplementation*>(object);
    return Passes(mShadingLanguage, implementation.Language) &&
           Passes(mShadingLanguageVersion, implementation.LanguageVersion) &&
           Passes(mShadingAPI, implementation.RenderAPI) &&
           Passes(mShadingAPIVersion, implementation.RenderAPIVersion);
}

bool DezImplementationFilter::IsShadingObject(const DezObject* object)
{
    if (!object)
        return false;
    return IsOfClass(*object, DezLight::ClassId) || IsOfClass(*object, DezSurfaceMaterial::ClassId) ||
           IsOfClass(*object, DezTexture::ClassId);
}

// Builds a criterion for object queries; the operators combine DezCriteria values, not booleans.
// Environments are included here, though IsShadingObject rejects them.
DezCriteria DezImplementationFilter::Criteria()
{
    return DezCriteria::ObjectType(DezLight::ClassId) ||
           DezCriteria::ObjectType(DezSurfaceMaterial::ClassId) ||
           DezCriteria::ObjectType(DezTexture::ClassId) ||
           DezCriteria::ObjectType(DezEnvironment::ClassId);
}

} // namespace diviva
