// The seam between the property system and the objects that own property pages.
//
// A page's owner is told about value reads and writes and names the root property.
// The scene-model object class derives from DezPropertyOwner; pages of classes and
// data types have no owner.
#pragma once

#include "diviva/objects/dezpropertyhandle.h"

namespace diviva
{

class DezObject;
class DezProperty;

class DezPropertyOwner
{
public:
    /// What a property tells its owner.
    enum EPropertyNotifyType
    {
        eSetRequest = 0, ///< may the value change? a false answer refuses the set
        eSet = 1,        ///< the value changed
        eGet = 2         ///< the value is about to be read; a false answer refuses the read
    };

    virtual ~DezPropertyOwner() = default;

    /// Whether notifications reach the owner (an owner under construction is not told).
    virtual bool IsPropertyOwnerInitialized() const = 0;
    /// Answers a notification about one of the owner's properties.
    virtual bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) = 0;
    /// The name of the owner's root property.
    virtual const char* GetPropertyOwnerName() const = 0;
    /// The owner as a scene-model object, or null.
    virtual DezObject* GetPropertyOwnerObject() = 0;
    /// The root property of the owner's page (id 0).
    virtual DezPropertyHandle GetPropertyOwnerRoot() const = 0;

    /// Process-wide wipe mode: while on, released connection holders forget their
    /// connections without disconnecting them one by one.
    static bool GetWipeMode() { return sWipeMode; }
    static void SetWipeMode(bool wipe) { sWipeMode = wipe; }

private:
    static inline bool sWipeMode = false;
};

} // namespace diviva
