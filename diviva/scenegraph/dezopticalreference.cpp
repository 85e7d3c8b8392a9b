/*
 * Builds the attribute's type flag list and leaves construction to DezNodeAttribute.
 */
#include "diviva/scenegraph/dezopticalreference.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezOpticalReference)

DezOpticalReference::DezOpticalReference(DezManager& manager, const char* name)
    : DezNodeAttribute(manager, name)
{
}

DezStringList DezOpticalReference::GetTypeFlags() const
{
    // Built anew on each call, so the caller owns the result.
    DezStringList flags;
    flags.Add("Marker");
    return flags;
}

} // namespace diviva
