// Object metadata: a plain object class without properties of its own.
//
// The DEZ readers create one for each "ObjectMetaData" object of a file, so that
// such objects and their dynamic properties are kept and written out again.
#pragma once

#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezObjectMetaData : public DezObject
{
    DEZ_OBJECT_DECLARE(DezObjectMetaData, DezObject)
};

} // namespace diviva
