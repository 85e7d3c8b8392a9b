/*
 * Keeps the key-frame layer's settings in file-scope variables and passes filter requests on to
 * installed entry points. The accessors read and write the variables directly, without range
 * checks. The two apply functions at the end read the values at the time of the call, so a change
 * affects later calls only. Until hooks have been installed, both apply functions return without
 * touching the node.
 */
#include "diviva/animation/kfcurvesettings.h"

#include "diviva/animation/kfcurvenode.h"

namespace diviva
{

namespace
{

int sgRotationFilterToApply = 2;
double sgRotationFilterUnrollQuality = 0.25;
bool sgRotationFilterUnrollTestForPath = false;
bool sgUseConstantKeyReducer = true;
// Grouped in one record, unlike the other settings, so that a single copy carries the thresholds
// and the keep flag to the reducer.
KFCurveConstantKeyReducerSettings sgConstantKeyReducer;
bool sgUseConstantKeyReducerOnDevices = true;
bool gPlotOnFrame = true;
bool gsPlotTranslationOnRootOnly = false;
bool gsPreciseTimeDiscontinuities = false;
KFCurveFilterHooks sgFilterHooks;

} // namespace

// Only defined here, outside the unnamed namespace so that other code can link to it; nothing in
// these functions allocates or frees the set.
DezMultiMap* gsTimeWarpSet = nullptr;

int KFCURVE_GetRotationFilterToApply()
{
    return sgRotationFilterToApply;
}
// Any number is stored; one other than 1 or 2 turns the filter off when it is applied.
void KFCURVE_SetRotationFilterToApply(int filter)
{
    sgRotationFilterToApply = filter;
}
double KFCURVE_GetRotationFilterUnrollQuality()
{
    return sgRotationFilterUnrollQuality;
}
void KFCURVE_SetRotationFilterUnrollQuality(double quality)
{
    sgRotationFilterUnrollQuality = quality;
}
bool KFCURVE_GetRotationFilterUnrollTestForPath()
{
    return sgRotationFilterUnrollTestForPath;
}
void KFCURVE_SetRotationFilterUnrollTestForPath(bool test)
{
    sgRotationFilterUnrollTestForPath = test;
}
// KFCURVE_ApplyConstantKeyReducer doesn't look at this flag, so a caller that wants to respect it
// must test it first.
bool KFCURVE_GetUseConstantKeyReducer()
{
    return sgUseConstantKeyReducer;
}
void KFCURVE_SetUseConstantKeyReducer(bool use)
{
    sgUseConstantKeyReducer = use;
}
double KFCURVE_GetUseConstantKeyReducerTranslationThreshold()
{
    return sgConstantKeyReducer.mTranslationThreshold;
}
void KFCURVE_SetUseConstantKeyReducerTranslationThreshold(double threshold)
{
    sgConstantKeyReducer.mTranslationThreshold = threshold;
}
double KFCURVE_GetUseConstantKeyReducerRotationThreshold()
{
    return sgConstantKeyReducer.mRotationThreshold;
}
void KFCURVE_SetUseConstantKeyReducerRotationThreshold(double threshold)
{
    sgConstantKeyReducer.mRotationThreshold = threshold;
}
double KFCURVE_GetUseConstantKeyReducerScalingThreshold()
{
    return sgConstantKeyReducer.mScalingThreshold;
}
void KFCURVE_SetUseConstantKeyReducerScalingThreshold(double threshold)
{
    sgConstantKeyReducer.mScalingThreshold = threshold;
}
double KFCURVE_GetUseConstantKeyReducerDefaultThreshold()
{
    return sgConstantKeyReducer.mDefaultThreshold;
}
void KFCURVE_SetUseConstantKeyReducerDefaultThreshold(double threshold)
{
    sgConstantKeyReducer.mDefaultThreshold = threshold;
}
bool KFCURVE_GetConstantKeyReducerKeepOneKey()
{
    return sgConstantKeyReducer.mKeepOneKey;
}
void KFCURVE_SetConstantKeyReducerKeepOneKey(bool keep)
{
    sgConstantKeyReducer.mKeepOneKey = keep;
}
bool KFCURVE_GetUseConstantKeyReducerOnDevices()
{
    return sgUseConstantKeyReducerOnDevices;
}
void KFCURVE_SetUseConstantKeyReducerOnDevices(bool use)
{
    sgUseConstantKeyReducerOnDevices = use;
}
bool KFCURVE_GetPlotOnFrame()
{
    return gPlotOnFrame;
}
void KFCURVE_SetPlotOnFrame(bool onFrame)
{
    gPlotOnFrame = onFrame;
}
bool KFCURVE_GetPlotTranslationOnRootOnly()
{
    return gsPlotTranslationOnRootOnly;
}
void KFCURVE_SetPlotTranslationOnRootOnly(bool rootOnly)
{
    gsPlotTranslationOnRootOnly = rootOnly;
}
bool KFCURVE_GetPreciseTimeDiscontinuities()
{
    return gsPreciseTimeDiscontinuities;
}
void KFCURVE_SetPreciseTimeDiscontinuities(bool precise)
{
    gsPreciseTimeDiscontinuities = precise;
}

void KFCURVE_SetFilterHooks(const KFCurveFilterHooks* hooks)
{
    // The record is copied, so the caller's may be a temporary. Null is replaced by a default
    // record, whose two pointers are null.
    sgFilterHooks = hooks ? *hooks : KFCurveFilterHooks();
}

void KFCURVE_ApplyRotationFilter(KFCurveNode* node, DezTime start, DezTime stop)
{
    // Read once, so the kind that was checked is the kind handed to the hook.
    const int kind = sgRotationFilterToApply;
    if (!node || (kind != 1 && kind != 2) || !sgFilterHooks.mApplyRotationFilter)
        return;
    sgFilterHooks.mApplyRotationFilter(*node, kind, start, stop);
}

void KFCURVE_ApplyConstantKeyReducer(KFCurveNode* node, DezTime start, DezTime stop)
{
    // An absent node or hook makes the call a silent no-op; the caller gets no sign that nothing
    // was reduced.
    if (!node || !sgFilterHooks.mApplyConstantKeyReducer)
        return;
    // A copy: the thresholds current at the time of the call.
    const KFCurveConstantKeyReducerSettings settings = sgConstantKeyReducer;
    sgFilterHooks.mApplyConstantKeyReducer(*node, start, stop, settings);
}

} // namespace diviva
