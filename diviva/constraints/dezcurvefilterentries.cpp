/*
 * Runs each curve filter as one plain function call: the filter is built on the stack, set up,
 * applied and dropped, so nothing is kept between calls. The scene-model functions report a bool,
 * while the key-frame ones work over a time span and report nothing. Scale compensation is the one
 * entry that chains two filters, reducing the child's constant keys once the compensation has
 * succeeded.
 */
#include "diviva/constraints/dezcurvefilterentries.h"

#include "diviva/animation/kfcurvesettings.h"
#include "diviva/constraints/dezanimcurvefilterconstantkeyreducer.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/constraints/kfcurvefilter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"

namespace diviva
{

bool DezFilterReduceConstantKeys(DezAnimCurveNode& node)
{
    DezAnimCurveFilterConstantKeyReducer filter;
    return filter.Apply(node, nullptr);
}

bool DezFilterUnrollRotation(DezAnimCurveNode& node)
{
    DezAnimCurveFilterUnroll filter;
    return filter.Apply(node, nullptr);
}

bool DezFilterScaleCurve(DezAnimCurve& curve, double factor)
{
    DezAnimCurveFilterScale filter;
    filter.SetScale(factor);
    return filter.Apply(curve, nullptr);
}

bool DezFilterCompensateScale(DezAnimCurve& child, DezAnimCurve& parent, DezIOSettings& settings)
{
    DezAnimCurveFilterScaleCompensate compensate;
    // The child goes first and the parent second; a failed compensation returns before the reducer
    // is built.
    DezAnimCurve* pair[] = {&child, &parent};
    if (!compensate.Apply(pair, 2, settings, nullptr))
        return false;
    DezAnimCurveFilterConstantKeyReducer reducer;
    reducer.SetModes(false, settings);
    // Follows SetModes, so the default passed for the option is the tolerance the reducer holds at
    // that point.
    reducer.SetValueTolerance(
        settings.GetDoubleProp(kImportCurveFilterCstKeyRedRPrec, reducer.GetValueTolerance()));
    reducer.SetKeepNotPureAutoKeys(false);
    // The reducer's result is dropped: the return value tells only whether the compensation
    // worked.
    reducer.Apply(child, nullptr);
    return true;
}

void DezFilterApplyKFRotationFilter(KFCurveNode& node, int kind, DezTime start, DezTime stop)
{
    // A kind other than 1 or 2 leaves the node untouched.
    if (kind == 1)
    {
        KFCurveFilterGimbleKiller filter;
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
        filter.Apply(node, true);
    }
    else if (kind == 2)
    {
        KFCurveFilterUnroll filter;
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
        filter.Apply(node, true);
    }
}

void DezFilterApplyKFConstantKeyReducer(KFCurveNode& node, DezTime start, DezTime stop,
                                        const KFCurveConstantKeyReducerSettings& settings)
{
    KFCurveFilterConstantKeyReducer filter;
    filter.SetStartTime(start);
    filter.SetStopTime(stop);
    filter.SetKeepOneKey(settings.mKeepOneKey);
    filter.SetTranslationThreshold(settings.mTranslationThreshold);
    filter.SetRotationThreshold(settings.mRotationThreshold);
    filter.SetScalingThreshold(settings.mScalingThreshold);
    filter.SetDefaultThreshold(settings.mDefaultThreshold);
    filter.Apply(node, true);
}

} // namespace diviva
