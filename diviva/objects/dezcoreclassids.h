// The class records that the object core consults by identity.
//
// Object destruction, document membership and the manager's tear-down ask whether
// an object is a document, a node, a skin and so on. The core does not depend on
// the code of those classes: the library's composition root fills these ids once
// the first manager has registered the built-in classes, from each class's own
// static ClassId, and from the registered record for a class without code yet.
#pragma once

#include "diviva/objects/dezclassid.h"

namespace diviva
{

namespace DezCoreClassIds
{

extern DezClassId Document;
extern DezClassId Scene;
extern DezClassId Library;
extern DezClassId Node;
extern DezClassId NodeAttribute;
extern DezClassId Constraint;
extern DezClassId Deformer;
extern DezClassId Geometry;
extern DezClassId GeometryWeightedMap;
extern DezClassId Skin;
extern DezClassId Cluster;
extern DezClassId CharacterPose;
extern DezClassId Character;
extern DezClassId ControlSetPlug;
extern DezClassId Implementation;
extern DezClassId AnimEvalClassic;

/// Sets every id (after the built-in registration); defined by the composition root.
void Fill();
/// Makes every id null (before the records are freed).
void Clear();

} // namespace DezCoreClassIds

} // namespace diviva
