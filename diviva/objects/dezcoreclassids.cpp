/*
 * Holds the process-wide class ids that the object core compares against, and resets them
 * together. Until something assigns them, and again after Clear, they are default-constructed ids.
 */
#include "diviva/objects/dezcoreclassids.h"

#include <initializer_list>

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
DezClassId Character;
DezClassId ControlSetPlug;
DezClassId Implementation;
DezClassId AnimEvalClassic;

void Clear()
{
    // An id added above must join this list, or it would outlive the record it refers to.
    for (DezClassId* id :
         {&Document, &Scene, &Library, &Node, &NodeAttribute, &Constraint, &Deformer, &Geometry,
          &GeometryWeightedMap, &Skin, &Cluster, &CharacterPose, &Character, &ControlSetPlug, &Implementation, &AnimEvalClassic})
        *id = DezClassId();
}

} // namespace DezCoreClassIds

} // namespace diviva
