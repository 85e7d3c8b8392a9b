/*
 * Adds to DezObject only a fixed type-flag list, built anew on each call.
 */
#include "diviva/scenegraph/dezgenericnode.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezGenericNode)

DezGenericNode::DezGenericNode(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezStringList DezGenericNode::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("GenericNode");
    return flags;
}

} // namespace diviva
