/*
 * Registers the scene reference class and gives its properties their names, data types and
 * starting values, with no further behaviour.
 */
#include "diviva/scenegraph/dezscenereference.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezSceneReference)

DezSceneReference::DezSceneReference(DezManager& manager, const char* name) : DezObject(manager, name) {}

// The inherited properties are set up first, with the same forceSet. A new reference starts with
// empty strings, depth 0 and all flags false. A property added to the class needs its own
// StaticInit line here, which ties it to this object and gives it its name.
void DezSceneReference::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    ReferenceFilePath.StaticInit(this, "ReferenceFilePath", DezStringDT, DezString(""), forceSet);
    ReferenceNameSpace.StaticInit(this, "ReferenceNameSpace", DezStringDT, DezString(""), forceSet);
    ReferenceNodeName.StaticInit(this, "ReferenceNodeName", DezStringDT, DezString(""), forceSet);
    ReferenceDepth.StaticInit(this, "ReferenceDepth", DezIntDT, 0, forceSet);
    IsLoaded.StaticInit(this, "IsLoaded", DezBoolDT, false, forceSet);
    IsLocked.StaticInit(this, "IsLocked", DezBoolDT, false, forceSet);
    IsOriginalProxy.StaticInit(this, "IsOriginalProxy", DezBoolDT, false, forceSet);
    IsActiveProxy.StaticInit(this, "IsActiveProxy", DezBoolDT, false, forceSet);
    ProxyManagerName.StaticInit(this, "ProxyManagerName", DezStringDT, DezString(""), forceSet);
    ProxyTag.StaticInit(this, "ProxyTag", DezStringDT, DezString(""), forceSet);
}

} // namespace diviva
