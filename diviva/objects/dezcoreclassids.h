// The class records that the object core consults by identity.
//
// Object destruction, document membership and the manager's tear-down ask whether
// an object is a document, a node, a skin and so on. The core does not depend on
// the code of those classes: it keeps the registered records, looked up by name
// once the first manager has registered the built-in classes. A class's own static
// ClassId designates the same record once its code is bound in the class table.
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
extern DezClassId Implementation;
extern DezClassId AnimEvalClassic;

/// Looks every record up in the name registry (after the built-in registration).
void Fill();
/// Makes every id null (before the records are freed).
void Clear();

} // namespace DezCoreClassIds

} // namespace diviva
