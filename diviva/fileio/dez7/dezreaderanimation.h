// Animation steps shared by the DEZ 6 and DEZ 7 readers.
#pragma once

#include "diviva/objects/deztime.h"

namespace diviva
{

class DezAnimStack;
class DezScene;

/// Moves the curves of every scene node in the stack by a take's import offset:
/// by the offset itself (`offsetType` 1, relative) or so that the nodes'
/// animation starts at it (any other type, absolute). An absolute offset over a
/// stack with no animated node shifts nothing. Returns the shift applied (0 for none).
DezTime DezShiftNodeAnimation(DezScene& scene, DezAnimStack* stack, int offsetType, DezTime offset);

} // namespace diviva
