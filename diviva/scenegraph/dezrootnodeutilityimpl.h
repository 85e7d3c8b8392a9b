// What an DEZ root node's global transform says it converted from.
#pragma once

#include "diviva/math/dezaxissystem.h"

namespace diviva
{
namespace rootnode
{

/// The axis system a root node rotated by `rotationX` degrees about x converted from.
const DezAxisSystem& SourceAxisSystem(double rotationX, const DezAxisSystem& sceneAxis);
/// The scale a root node scaled by `scaleX` applied; a scaling near zero counts as 1.
double SourceScale(double scaleX);

} // namespace rootnode
} // namespace diviva
