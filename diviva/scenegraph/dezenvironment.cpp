/*
 * Answers the lighting question from a property looked up by name on each call, so a later change
 * to it is seen.
 */
#include "diviva/scenegraph/dezenvironment.h"

#include "diviva/objects/dezproperty.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezEnvironment)

DezEnvironment::DezEnvironment(DezManager& manager, const char* name) : DezObject(manager, name) {}

bool DezEnvironment::ProvidesLighting() const
{
    const DezProperty property = FindProperty("ProvidesLighting", true);
    return property.IsValid() && property.Get<bool>();
}

} // namespace diviva
