// The filter calls the scene-model code below this folder makes through its hooks
// (diviva/animation/dezanimcurvefilterhooks.h and the key-frame settings' filter
// hooks); the library's start-up installs these.
#pragma once

#include "diviva/objects/deztime.h"

namespace diviva
{

class DezAnimCurve;
class DezAnimCurveNode;
class DezIOSettings;
class KFCurveNode;

/// A default constant key reducer on the node.
bool DezFilterReduceConstantKeys(DezAnimCurveNode& node);
/// A default unroll filter on the rotation node.
bool DezFilterUnrollRotation(DezAnimCurveNode& node);
/// A value-scale filter of the factor on the curve.
bool DezFilterScaleCurve(DezAnimCurve& curve, double factor);
/// Scale compensation of child by parent; on success a constant key reducer with the
/// import precisions of the settings (value tolerance from the rotation precision
/// option), not keeping keys that are not pure auto.
bool DezFilterCompensateScale(DezAnimCurve& child, DezAnimCurve& parent, DezIOSettings& settings);

} // namespace diviva
