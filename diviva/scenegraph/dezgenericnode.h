// DezGenericNode: an object that holds nothing but the properties a reader or a
// caller adds to it.
#pragma once

#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezGenericNode : public DezObject
{
    DEZ_OBJECT_DECLARE(DezGenericNode, DezObject)

public:
    /// A string list holding the single item "GenericNode".
    DezStringList GetTypeFlags() const override;
};

} // namespace diviva
