/*
 * Keeps one table of filter entry points and forwards each call to its hook; a null hook stops the
 * && early, so the call answers false.
 */
#include "diviva/animation/dezanimcurvefilterhooks.h"

namespace diviva
{

namespace
{

DezAnimCurveFilterHooks sgHooks;

} // namespace

void DezSetAnimCurveFilterHooks(const DezAnimCurveFilterHooks* hooks)
{
    // The table is copied whole, so hooks it leaves null are removed rather than kept.
    sgHooks = hooks ? *hooks : DezAnimCurveFilterHooks();
}

bool DezAnimCurveReduceConstantKeys(DezAnimCurveNode& node)
{
    return sgHooks.mReduceConstantKeys && sgHooks.mReduceConstantKeys(node);
}

bool DezAnimCurveUnrollRotation(DezAnimCurveNode& node)
{
    return sgHooks.mUnrollRotation && sgHooks.mUnrollRotation(node);
}

bool DezAnimCurveScale(DezAnimCurve& curve, double factor)
{
    return sgHooks.mScaleCurve && sgHooks.mScaleCurve(curve, factor);
}

bool DezAnimCurveCompensateScale(DezAnimCurve& child, DezAnimCurve& parent, DezIOSettings& settings)
{
    return sgHooks.mCompensateScale && sgHooks.mCompensateScale(child, parent, settings);
}

} // namespace diviva
