// What the DEZ readers and writers of every generation share about constraints: the
// properties whose object links older files store the other way round, and the
// fields of a character's single links and link groups.
#pragma once

#include "diviva/objects/dezproperty.h"

#include <utility>
#include <vector>

namespace diviva
{

class DezScene;

/// Per constraint of the scene, in source order: "Constrained Object" of position,
/// rotation, scale and aim constraints, "Constrained object (Child)" of parent
/// constraints, "First Joint" then "End Joint" of single-chain IK constraints; only
/// where the constraint's class is the one of its type.
std::vector<DezProperty> DezConstraintLinkProperties(DezScene& scene);

/// Turns each of those links whose source is an object the way older files store it:
/// the object becomes the property's only destination. Returns the turned links.
std::vector<std::pair<DezProperty, DezObject*>> DezLinkConstrainedObjectsAsDestinations(DezScene& scene);

/// A character field holding one link: its name and the character node id.
struct DezCharacterSingleLinkField
{
    const char* mField;
    int mNodeId;
};
/// "REFERENCE", "LEFT_FLOOR", "RIGHT_FLOOR", "LEFT_HANDFLOOR", "RIGHT_HANDFLOOR", in file order.
extern const DezCharacterSingleLinkField kDezCharacterSingleLinks[5];

/// A character field holding the links of a group: its name and the group.
struct DezCharacterGroupField
{
    const char* mField;
    int mGroup;
};
/// "BASE" ... "PROPS", in file order.
extern const DezCharacterGroupField kDezCharacterGroups[11];

} // namespace diviva
