/*
 * Implements a class that takes all its behaviour from DezObject, construction included.
 */
#include "diviva/scenegraph/dezobjectmetadata.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezObjectMetaData)

DezObjectMetaData::DezObjectMetaData(DezManager& manager, const char* name) : DezObject(manager, name) {}

} // namespace diviva
