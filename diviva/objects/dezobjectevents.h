// Events sent by objects to their listeners.
#pragma once

#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

/// Sent by an object after one of its property values changed; holds a copy of the property.
class DezObjectPropertyChanged : public DezEvent<DezObjectPropertyChanged>
{
public:
    explicit DezObjectPropertyChanged(const DezProperty& property) : mProperty(property) {}
    static const char* StaticEventName() { return "DezObjectPropertyChanged"; }
    DezProperty mProperty;
};

} // namespace diviva
