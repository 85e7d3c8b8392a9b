// Entry points of the animation-curve filters for the scene-model code below them.
//
// The filters live in a higher folder (diviva/constraints); the scene graph's and the
// animation utilities' conversions reach them through these hooks, which the
// library's start-up installs. Without them installed every call does nothing and
// answers false.
#pragma once

namespace diviva
{

class DezAnimCurve;
class DezAnimCurveNode;
class DezIOSettings;

struct DezAnimCurveFilterHooks
{
    /// A default constant key reducer on the node; false when it did nothing.
    bool (*mReduceConstantKeys)(DezAnimCurveNode& node) = nullptr;
    /// A default unroll filter on an Euler rotation curve node.
    bool (*mUnrollRotation)(DezAnimCurveNode& node) = nullptr;
    /// Multiplies the values of the curve's keys by the factor (0 and 1 change nothing).
    bool (*mScaleCurve)(DezAnimCurve& curve, double factor) = nullptr;
    /// Makes the child's scaling curve compensate the parent's, resampled at the import
    /// sampling rate, then reduces its constant keys with the import precisions of the
    /// settings; false when the compensation did nothing.
    bool (*mCompensateScale)(DezAnimCurve& child, DezAnimCurve& parent, DezIOSettings& settings) = nullptr;
};

/// Installs the entry points (null removes them).
void DezSetAnimCurveFilterHooks(const DezAnimCurveFilterHooks* hooks);

/// The installed entry points; each forwards to its hook and answers false without one.
bool DezAnimCurveReduceConstantKeys(DezAnimCurveNode& node);
bool DezAnimCurveUnrollRotation(DezAnimCurveNode& node);
bool DezAnimCurveScale(DezAnimCurve& curve, double factor);
bool DezAnimCurveCompensateScale(DezAnimCurve& child, DezAnimCurve& parent, DezIOSettings& settings);

} // namespace diviva
