/*
 * Changes the keys of animation curves: moves their times, multiplies their values, divides one
 * curve by another, lines up key times or replaces keys by samples at a fixed period. The forms
 * that edit curves clear the status first, refuse what they cannot use, then edit between
 * KeyModifyBegin and KeyModifyEnd or hand the engine curves to the curvefilter helpers. Filters
 * with settings of their own are constructed through Reset, so callers set scale, shift or period
 * after construction and before Apply.
 */
#include "diviva/constraints/dezanimcurvefilters.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezstatus.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

// Zero, negative and NaN factors count as no scaling. A negative factor would reverse the order of
// the keys, which the loop in Apply walks by index.
bool HasTimeScale(double scale)
{
    return scale > 0.0 && scale != 1.0;
}

} // namespace

// ---- time shift and scale -----------------------------------------------------------------------

DezAnimCurveFilterTSS::DezAnimCurveFilterTSS()
{
    DezAnimCurveFilterTSS::Reset();
}

void DezAnimCurveFilterTSS::Reset()
{
    mShift = DezTime(0);
    mScale = 1.0;
}

// Passing nullptr on means the caller's status is neither cleared nor filled here; the returned
// bool is the sole report.
bool DezAnimCurveFilterTSS::Apply(DezAnimStack* stack, DezStatus*)
{
    return DezAnimCurveFilter::Apply(stack, nullptr);
}

bool DezAnimCurveFilterTSS::Apply(DezObject* object, DezAnimStack* stack, DezStatus*)
{
    return DezAnimCurveFilter::Apply(object, stack, nullptr);
}

bool DezAnimCurveFilterTSS::Apply(DezAnimCurveNode& node, DezStatus*)
{
    return DezAnimCurveFilter::Apply(node, nullptr);
}

bool DezAnimCurveFilterTSS::Apply(DezAnimCurve** curves, int count, DezStatus*)
{
    return DezAnimCurveFilter::Apply(curves, count, nullptr);
}

bool DezAnimCurveFilterTSS::Apply(DezAnimCurve& curve, DezStatus* status)
{
    ClearStatus(status);
    const bool scaled = HasTimeScale(mScale);
    if (!scaled && mShift.Get() == 0)
    {
        Fail(status, "No key were changed by filter");
        return false;
    }
    const int count = curve.KeyGetCount();
    if (count == 0)
    {
        Fail(status, "No key to be filtered");
        return false;
    }
    curve.KeyModifyBegin();
    for (int i = 0; i < count; ++i)
    {
        // The shift comes before the scale, so the shift is scaled too: a key at 2 s with shift 1
        // s and scale 0.5 lands at 1.5 s, not at 2 s. Both steps keep the keys in order.
        DezTime t = curve.KeyGetTime(i) + mShift;
        if (scaled)
            t.SetSecondDouble(t.GetSecondDouble() * mScale);
        curve.KeySetTime(i, t);
    }
    curve.KeyModifyEnd();
    return true;
}

// ---- value scale --------------------------------------------------------------------------------

DezAnimCurveFilterScale::DezAnimCurveFilterScale()
{
    DezAnimCurveFilterScale::Reset();
}

void DezAnimCurveFilterScale::Reset()
{
    DezAnimCurveFilter::Reset();
    mScale = 1.0;
}

bool DezAnimCurveFilterScale::Apply(DezAnimCurve& curve, DezStatus* status)
{
    ClearStatus(status);
    if (mScale == 0.0 || mScale == 1.0)
    {
        Fail(status, "FilterScale, No key were changed by filter");
        return false;
    }
    if (curve.KeyGetCount() == 0)
        return true;
    const int first = GetStartKey(curve);
    const int last = GetStopKey(curve);
    const float factor = static_cast<float>(mScale);
    curve.KeyModifyBegin();
    for (int i = first; i <= last; ++i)
    {
        curve.KeyMultValue(i, factor);
        // A negative factor mirrors the curve about 0, so a rising slope has to fall. Both slopes
        // are read before either is written, so the second read cannot pick up a change made by
        // the first write.
        if (mScale < 0.0 && curve.KeyGetInterpolation(i) == Def::eInterpolationCubic &&
            (curve.KeyGetTangentMode(i, false) & (Def::eTangentUser | Def::eTangentAuto)))
        {
            const float right = curve.KeyGetRightDerivative(i);
            const float left = curve.KeyGetLeftDerivative(i);
            curve.KeySetRightDerivative(i, -right);
            curve.KeySetLeftDerivative(i, -left);
        }
    }
    curve.KeyModifyEnd();
    return true;
}

bool DezAnimCurveFilterScale::Apply(DezAnimCurveNode& node, DezStatus* status)
{
    bool result = true;
    const float factor = static_cast<float>(mScale);
    for (unsigned int channel = 0, n = node.GetChannelsCount(); channel < n; ++channel)
    {
        DezProperty property = node.GetChannel(channel);
        float value = 0.0f;
        if (property.IsValid())
        {
            property.Get(&value, eDezFloat);
            value *= factor;
            property.Set(&value, eDezFloat, true);
        }
        // Apply stands left of &&, so a failure on one channel does not keep later curves from
        // being scaled. A node without curves returns true.
        if (DezAnimCurve* curve = node.GetCurve(channel, 0u))
            result = Apply(*curve, status) && result;
    }
    return result;
}

// ---- scale compensation -------------------------------------------------------------------------

bool DezAnimCurveFilterScaleCompensate::Apply(DezAnimCurve&, DezStatus* status)
{
    Fail(status, "This filter only works on 2 curves");
    return false;
}

bool DezAnimCurveFilterScaleCompensate::Apply(DezAnimCurve** curves, int count, DezIOSettings& settings,
                                              DezStatus* status)
{
    // A missing parent curve counts as a constant scale of 1, so the child's values are not
    // divided. A missing child curve or engine curve returns false with a cleared status.
    ClearStatus(status);
    if (count != 2 || !curves)
    {
        Fail(status, "This filter only works on 2 curves");
        return false;
    }
    if (!curves[0])
        return false;
    DezAnimCurve& child = *curves[0];
    DezAnimCurve* parent = curves[1];
    KFCurve* childEngine = child.GetKFCurve();
    if (!childEngine)
        return false;
    // The bounds start inverted so that the first curve with keys sets both. When neither curve
    // has keys they stay inverted and no resampling happens.
    DezTime first = DezTimeInfinite;
    DezTime last = DezTimeMinusInfinite;
    for (DezAnimCurve* curve : {&child, parent})
    {
        if (!curve || curve->KeyGetCount() == 0)
            continue;
        first = std::min(first, curve->KeyGetTime(0));
        last = std::max(last, curve->KeyGetTime(curve->KeyGetCount() - 1));
    }
    // A rate of 30 gives a period of 1/30 s. A rate of 0 gives period 0, which skips the rounding
    // and the resampling, so the child's existing keys are divided where they are.
    const double rate = settings.GetDoubleProp(kImportCurveFilterSamplingRate, 30.0);
    DezTime period;
    period.SetSecondDouble(rate != 0.0 ? 1.0 / rate : 0.0);
    if (period.Get() > 0 && first <= last)
    {
        // Integer division moves both ends to a multiple of the period: with a period of 10 ticks,
        // 25 to 47 becomes 20 to 40.
        first = DezTime((first.Get() / period.Get()) * period.Get());
        last = DezTime((last.Get() / period.Get()) * period.Get());
    }
    // The copy is taken before KeyClear because the resampling and the division below both read
    // the child's values from it while the child is being rewritten.
    curvefilter::OwnedCurve copy(childEngine->Copy());
    if (period.Get() > 0 && first < last)
    {
        childEngine->KeyModifyBegin();
        childEngine->KeyClear();
        curvefilter::ResampleKeys(*copy.curve, *childEngine, first, last, period, true);
        childEngine->KeyModifyEnd();
    }
    int copyHint = -1;
    int parentHint = -1;
    child.KeyModifyBegin();
    for (int i = 0, n = child.KeyGetCount(); i < n; ++i)
    {
        const DezTime t = child.KeyGetTime(i);
        const float a = copy.curve->Evaluate(t, &copyHint);
        const float b = parent ? parent->Evaluate(t, &parentHint) : 1.0f;
        // Child 3 over parent 2 gives 1.5; parent 0 gives 3000000 and parent -0.0000005 gives
        // -3000000, which avoids dividing by almost nothing. A parent within 1e-6 of 1 leaves the
        // key as it is.
        if (std::fabs(b) <= 1e-6f)
            child.KeySetValue(i, a * (b < 0.0f ? -1000000.0f : 1000000.0f));
        else if (std::fabs(b - 1.0f) > 1e-6f)
            child.KeySetValue(i, a * (1.0f / b));
    }
    child.KeyModifyEnd();
    return true;
}

// ---- key synchronisation ------------------------------------------------------------------------

namespace
{

// The engine curves of the animation curves; false when one is missing.
bool EngineCurves(DezAnimCurve** curves, int count, std::vector<KFCurve*>& engines)
{
    engines.clear();
    for (int i = 0; i < count; ++i)
    {
        KFCurve* engine = curves[i] ? curves[i]->GetKFCurve() : nullptr;
        if (!engine)
            return false;
        engines.push_back(engine);
    }
    return true;
}

} // namespace

bool DezAnimCurveFilterKeySync::NeedApply(DezAnimCurve** curves, int count, DezStatus* status)
{
    if (count < 2 || !curves)
        return false;
    ClearStatus(status);
    std::vector<KFCurve*> engines;
    if (!EngineCurves(curves, count, engines))
        return false;
    // The message tells why synchronising is needed, so here Fail goes together with a result of
    // true.
    switch (curvefilter::KeySyncNeed(engines.data(), count))
    {
    case 1:
        Fail(status, "Key count is different in the Curves to be filtered");
        return true;
    case 2:
        Fail(status, "Keys are not synchronized");
        return true;
    default:
        return false;
    }
}

bool DezAnimCurveFilterKeySync::Apply(DezAnimCurve** curves, int count, DezStatus* status)
{
    ClearStatus(status);
    std::vector<KFCurve*> engines;
    // The tests run left to right: EngineCurves indexes curves and must not be reached with a null
    // array.
    if (count <= 1 || !curves || !EngineCurves(curves, count, engines))
    {
        Fail(status, "No key were changed by filter");
        return false;
    }
    curvefilter::SyncKeys(engines.data(), count, mStart, mStop);
    return true;
}

// ---- resampling ---------------------------------------------------------------------------------

DezAnimCurveFilterResample::DezAnimCurveFilterResample()
{
    DezAnimCurveFilterResample::Reset();
}

void DezAnimCurveFilterResample::Reset()
{
    DezAnimCurveFilter::Reset();
    mKeysOnFrame = false;
    mPeriod.SetTime(0, 0, 0, 1, 0, DezTime::eDefaultMode);
    mIntelligentMode = false;
}

bool DezAnimCurveFilterResample::Apply(DezAnimCurve& curve, DezStatus* status)
{
    ClearStatus(status);
    // Stops a zero period before the modulo and division further down.
    if (mPeriod.Get() < 1)
    {
        Fail(status, "Bad period");
        return false;
    }
    KFCurve* engine = curve.GetKFCurve();
    const int count = engine ? engine->KeyGetCount() : 0;
    DezTime start = mStart;
    DezTime stop = mStop;
    // An open end is replaced by the first or last key time. A curve without keys gets past the
    // interval test only when both ends of the span are set.
    if (start == DezTimeMinusInfinite && count > 0)
        start = curvefilter::KeyTime(*engine, 0);
    if (stop == DezTimeInfinite && count > 0)
        stop = curvefilter::KeyTime(*engine, count - 1);
    if (!engine || start == DezTimeMinusInfinite || stop == DezTimeInfinite)
    {
        Fail(status, "Bad interval");
        return false;
    }
    const long long period = mPeriod.Get();
    // Moves the start up to the next multiple of the period: 25 with period 10 becomes 30. With a
    // stop at 28 the interval is then empty and is refused below.
    if (mKeysOnFrame && start.Get() % period != 0 && start.Get() / period > 0)
        start = DezTime((start.Get() / period + 1) * period);
    if (stop <= start)
    {
        Fail(status, "Bad interval");
        return false;
    }
    // Samples are read from a copy and collected in a second curve, because MergeKeys writes the
    // result into engine itself.
    curvefilter::OwnedCurve source(engine->Copy());
    curvefilter::OwnedCurve target(KFCurveCreate());
    target.curve->CopyFrom(*engine, false);
    curvefilter::ResampleKeys(*source.curve, *target.curve, start, stop, mPeriod, mIntelligentMode);
    curvefilter::MergeKeys(*source.curve, *target.curve, *engine, start, stop);
    return true;
}

} // namespace diviva
