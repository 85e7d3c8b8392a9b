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
struct KFCurveConstantKeyReducerSettings;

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

/// The key-frame rotation filter of the kind (1 gimbal killer, 2 unroll) over the span,
/// applied to the node with recursion.
void DezFilterApplyKFRotationFilter(KFCurveNode& node, int kind, DezTime start, DezTime stop);
/// A key-frame constant key reducer with the settings over the span, applied to the
/// node and all its children.
void DezFilterApplyKFConstantKeyReducer(KFCurveNode& node, DezTime start, DezTime stop,
                                        const KFCurveConstantKeyReducerSettings& settings);

} // namespace diviva
