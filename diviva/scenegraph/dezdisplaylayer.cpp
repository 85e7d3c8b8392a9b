/*
 * Gives a display layer its four properties and their defaults; membership, with its limit of one
 * layer per object, comes entirely from the base class.
 */
#include "diviva/scenegraph/dezdisplaylayer.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

const DezDouble3 DezDisplayLayer::sColorDefault(0.8, 0.8, 0.8);

DEZ_OBJECT_IMPLEMENT(DezDisplayLayer)

DezDisplayLayer::DezDisplayLayer(DezManager& manager, const char* name)
    : DezCollectionExclusive(manager, name)
{
}

void DezDisplayLayer::ConstructProperties(bool forceSet)
{
    // The inherited properties are set up first, with the same forceSet.
    ParentClass::ConstructProperties(forceSet);
    Color.StaticInit(this, "Color", DezColor3DT, sColorDefault, forceSet);
    Show.StaticInit(this, "Show", DezBoolDT, true, forceSet);
    Freeze.StaticInit(this, "Freeze", DezBoolDT, false, forceSet);
    LODBox.StaticInit(this, "LODBox", DezBoolDT, false, forceSet);
}

} // namespace diviva
