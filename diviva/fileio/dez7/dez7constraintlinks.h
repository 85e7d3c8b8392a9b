// The constraint properties whose object links older DEZ 7 files store the other
// way round, shared by the reader (which turns them back) and the writer (which
// turns them for those targets).
#pragma once

#include "diviva/objects/dezproperty.h"

#include <vector>

namespace diviva
{

class DezScene;

/// Per constraint of the scene, in source order: "Constrained Object" of position,
/// rotation, scale and aim constraints, "Constrained object (Child)" of parent
/// constraints, "First Joint" then "End Joint" of single-chain IK constraints; only
/// where the constraint's class is the one of its type.
std::vector<DezProperty> DezConstraintLinkProperties(DezScene& scene);

} // namespace diviva
