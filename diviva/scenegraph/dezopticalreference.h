// DezOpticalReference: an attribute without data that marks the reference node of
// optical markers.
#pragma once

#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezOpticalReference : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezOpticalReference, DezNodeAttribute)

public:
    EType GetAttributeType() const override { return eOpticalReference; }
    /// {"Marker"}.
    DezStringList GetTypeFlags() const override;
};

} // namespace diviva
