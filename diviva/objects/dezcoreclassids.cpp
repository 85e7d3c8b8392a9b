#include "diviva/objects/dezcoreclassids.h"

#include "diviva/objects/dezclassregistry.h"

namespace diviva
{

namespace DezCoreClassIds
{

DezClassId Document;
DezClassId Scene;
DezClassId Library;
DezClassId Node;
DezClassId NodeAttribute;
DezClassId Constraint;
DezClassId Deformer;
DezClassId Geometry;
DezClassId GeometryWeightedMap;
DezClassId Skin;
DezClassId Cluster;
DezClassId CharacterPose;
DezClassId Implementation;
DezClassId AnimEvalClassic;

namespace
{

struct Slot
{
    DezClassId* id;
    const char* name;
};

const Slot kSlots[] = {
    {&Document, "DezDocument"},
    {&Scene, "DezScene"},
    {&Library, "DezLibrary"},
    {&Node, "DezNode"},
    {&NodeAttribute, "DezNodeAttribute"},
    {&Constraint, "DezConstraint"},
    {&Deformer, "DezDeformer"},
    {&Geometry, "DezGeometry"},
    {&GeometryWeightedMap, "DezGeometryWeightedMap"},
    {&Skin, "DezSkin"},
    {&Cluster, "DezCluster"},
    {&CharacterPose, "DezCharacterPose"},
    {&Implementation, "DezImplementation"},
    {&AnimEvalClassic, "DezAnimEvalClassic"},
};

} // namespace

void Fill()
{
    for (const Slot& slot : kSlots)
        *slot.id = DezClassRegistry::Find(slot.name);
}

void Clear()
{
    for (const Slot& slot : kSlots)
        *slot.id = DezClassId();
}

} // namespace DezCoreClassIds

} // namespace diviva
