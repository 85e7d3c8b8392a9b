// DezEnvironment: a plain object that can say whether it provides lighting.
#pragma once

#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezEnvironment : public DezObject
{
    DEZ_OBJECT_DECLARE(DezEnvironment, DezObject)

public:
    /// The value of an own property named exactly "ProvidesLighting"; false without one.
    bool ProvidesLighting() const;
};

} // namespace diviva
