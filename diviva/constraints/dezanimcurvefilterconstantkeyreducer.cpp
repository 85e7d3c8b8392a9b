/*
 * Decides how flat a stretch must be and leaves the key removal to the shared curvefilter
 * routines. The node form picks a threshold by name, stores it in the tolerance members, lets the
 * base gather the curves and call the single-curve form, then restores the members. Since the
 * tolerance travels through the object itself, one filter must not serve two node calls at the
 * same time.
 */
#include "diviva/constraints/dezanimcurvefilterconstantkeyreducer.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezstatus.h"

#include <cstdio>
#include <cstring>

namespace diviva
{

namespace
{

// Exact, case-sensitive match. Both names must be non-null, which is why a missing parent is
// passed as an empty string.
bool NameIs(const char* name, const char* shortName, const char* longName)
{
    return std::strcmp(name, shortName) == 0 || std::strcmp(name, longName) == 0;
}

} // namespace

DezAnimCurveFilterConstantKeyReducer::DezAnimCurveFilterConstantKeyReducer()
{
    // No field has an initialiser of its own, so Reset supplies all starting values. The qualified
    // name makes plain that no derived override runs during construction.
    DezAnimCurveFilterConstantKeyReducer::Reset();
}

void DezAnimCurveFilterConstantKeyReducer::Reset()
{
    DezAnimCurveFilter::Reset();
    // The float literals widen to double, so the stored value is not exactly equal to the 0.009
    // that SetModes falls back to.
    mDerivativeTolerance = 0.009f;
    mValueTolerance = 0.009f;
    mTranslationThreshold = 9e-5f;
    mRotationThreshold = 0.009f;
    mScalingThreshold = 0.004f;
    mDefaultThreshold = 0.009f;
    mKeepFirstAndLastKeys = false;
    mKeepOneKey = false;
    mKeepNotPureAutoKeys = true;
}

void DezAnimCurveFilterConstantKeyReducer::SetModes(bool exporting, DezIOSettings& settings)
{
    const char* const root = exporting ? "Export" : "Import";
    // Shared by the four reads, each overwriting the last. The paths take about 90 characters, and
    // snprintf would cut a longer one.
    char path[160];
    auto read = [&](const char* leaf, double fallback)
    {
        std::snprintf(path, sizeof(path), "%s|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|%s", root,
                      leaf);
        return settings.GetDoubleProp(path, fallback);
    };
    mDefaultThreshold = read("CurveFilterCstKeyRedOPrec", 0.009);
    mTranslationThreshold = read("CurveFilterCstKeyRedTPrec", 9e-5);
    mRotationThreshold = read("CurveFilterCstKeyRedRPrec", 0.009);
    mScalingThreshold = read("CurveFilterCstKeyRedSPrec", 0.004);
    // Exporting leaves the flag as it was; it does not switch it off.
    if (!exporting)
        mKeepOneKey = true;
}

bool DezAnimCurveFilterConstantKeyReducer::IsKeyConstant(DezAnimCurve& curve, int key, int first, int last,
                                                         double low, double high, bool notPureAuto)
{
    KFCurve* engine = curve.GetKFCurve();
    return engine && curvefilter::IsKeyConstant(*engine, key, first, last, low, high, notPureAuto, false);
}

bool DezAnimCurveFilterConstantKeyReducer::Apply(DezAnimCurve& curve, DezStatus* status)
{
    ClearStatus(status);
    KFCurve* engine = curve.GetKFCurve();
    if (!engine || engine->KeyGetCount() == 0)
    {
        Fail(status, "No key to be filtered");
        return false;
    }
    curvefilter::ConstantKeySettings settings;
    settings.start = mStart;
    settings.stop = mStop;
    settings.tolerance = mValueTolerance;
    settings.keepFirstAndLast = mKeepFirstAndLastKeys;
    settings.keepOneKey = mKeepOneKey;
    settings.keepNotPureAuto = mKeepNotPureAutoKeys;
    curvefilter::ReduceConstantKeys(*engine, settings);
    return true;
}

bool DezAnimCurveFilterConstantKeyReducer::Apply(DezAnimCurveNode& node, DezStatus* status)
{
    if (!node.IsAnimated(false) || node.GetQuaternionInterpolation() != 0)
        return false;
    const double derivativeTolerance = mDerivativeTolerance;
    const double valueTolerance = mValueTolerance;
    KFCurveNode* mirror = node.GetKFCurveNode(false);
    if (!mirror)
        return false;
    if (curvefilter::AllKeysConstant(*mirror))
    {
        // The mirror is released on this early exit as well as on the normal path.
        node.ReleaseKFCurveNode();
        return false;
    }
    const char* name = mirror->GetName();
    const char* parentName = mirror->GetParent() ? mirror->GetParent()->GetName() : "";
    double threshold = mDefaultThreshold;
    // The node's own name or its parent's may decide, with rotation tested first. A node "X" under
    // a parent "T" gets the translation threshold, 9e-5 by default.
    if (NameIs(name, "R", "Lcl Rotation") || NameIs(parentName, "R", "Lcl Rotation"))
        threshold = mRotationThreshold;
    else if (NameIs(name, "S", "Lcl Scaling") || NameIs(parentName, "S", "Lcl Scaling"))
        threshold = mScalingThreshold;
    else if (NameIs(name, "T", "Lcl Translation") || NameIs(parentName, "T", "Lcl Translation"))
        threshold = mTranslationThreshold;
    mDerivativeTolerance = threshold;
    mValueTolerance = threshold;
    // Released only now, because the names compared above were obtained from the mirror.
    node.ReleaseKFCurveNode();
    // The qualified call runs the base's gathering; an unqualified one would re-enter this
    // override without end.
    const bool result = DezAnimCurveFilter::Apply(node, status);
    mDerivativeTolerance = derivativeTolerance;
    mValueTolerance = valueTolerance;
    return result;
}

} // namespace diviva
