// Object filters, and the filter that selects shading implementations by language
// and rendering interface.
#pragma once

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezObject;

/// A yes-or-no test on objects.
class DezObjectFilter
{
public:
    virtual ~DezObjectFilter() = default;
    /// True when the object passes the filter.
    virtual bool Match(const DezObject* object) const = 0;
    /// The negation of Match.
    virtual bool NotMatch(const DezObject* object) const { return !Match(object); }
};

/// Matches the implementations whose language, language version, rendering
/// interface and its version equal the filter's criteria; a criterion "*" matches
/// any value.
class DezImplementationFilter : public DezObjectFilter
{
public:
    /// The wildcard "*" of each criterion.
    static const char* sCHR_ANY_SHADING_API;
    static const char* sCHR_ANY_SHADING_API_VERSION;
    static const char* sCHR_ANY_SHADING_LANGUAGE;
    static const char* sCHR_ANY_SHADING_LANGUAGE_VERSION;

    /// Stores the four criteria (null is taken as "*").
    DezImplementationFilter(const char* shadingAPI, const char* shadingAPIVersion,
                            const char* shadingLanguage, const char* shadingLanguageVersion);
    ~DezImplementationFilter() override = default;

    /// False for null and for anything but an implementation; otherwise true when
    /// every criterion other than "*" equals the implementation's value.
    bool Match(const DezObject* object) const override;

    /// True for a light, a surface material or a texture (or a class derived from
    /// one); false for null and everything else.
    static bool IsShadingObject(const DezObject* object);
    /// Objects that are lights, surface materials, textures or environments.
    static DezCriteria Criteria();

    DezString mShadingAPI;
    DezString mShadingAPIVersion;
    DezString mShadingLanguage;
    DezString mShadingLanguageVersion;
};

} // namespace diviva
