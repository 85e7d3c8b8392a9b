/*
 * Narrows each wide target step by step until a filter sees single curves. The stack, object and
 * node forms collect curves into a temporary array and pass it to the array form, which calls the
 * single-curve form for each non-null entry. Both steps are virtual calls, so a filter that
 * overrides only one of the narrow forms is still reached from the wide ones. The start and stop
 * times are shared state that the key helpers turn into key indices. Apart from this, a static
 * helper computes the offset that keeps Euler angles continuous.
 */
#include "diviva/constraints/dezanimcurvefilter.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstatus.h"

#include <cmath>

namespace diviva
{

namespace
{

// Every first-to-last curve of every channel of the node.
void GatherNodeCurves(DezAnimCurveNode& node, DezArray<DezAnimCurve*>& curves)
{
    // Takes all curves of a channel, where FirstChannelCurves takes just the first. Null slots are
    // skipped, so the array has no gaps.
    for (unsigned int channel = 0, n = node.GetChannelsCount(); channel < n; ++channel)
    {
        for (int k = 0, m = node.GetCurveCount(channel); k < m; ++k)
        {
            if (DezAnimCurve* curve = node.GetCurve(channel, static_cast<unsigned int>(k)))
                curves.Add(curve);
        }
    }
}

// An empty array has no element 0 to take the address of, so it becomes null with a count of 0,
// which the array forms accept.
DezAnimCurve** Items(DezArray<DezAnimCurve*>& curves)
{
    return curves.GetCount() ? &curves[0] : nullptr;
}

} // namespace

DezAnimCurveFilter::DezAnimCurveFilter() : mStart(DezTimeMinusInfinite), mStop(DezTimeInfinite) {}

void DezAnimCurveFilter::Reset()
{
    mStart = DezTimeMinusInfinite;
    mStop = DezTimeInfinite;
}

void DezAnimCurveFilter::Fail(DezStatus* status, const char* message)
{
    if (!status)
        return;
    // The message goes through "%s" so that a percent sign in it is printed and not read as a
    // format.
    if (message)
        status->SetCode(DezStatus::eFailure, "%s", message);
    else
        status->SetCode(DezStatus::eFailure);
}

void DezAnimCurveFilter::ClearStatus(DezStatus* status)
{
    if (status)
        status->Clear();
}

int DezAnimCurveFilter::FirstChannelCurves(DezAnimCurveNode& node, DezAnimCurve** curves, int capacity)
{
    int found = 0;
    for (unsigned int channel = 0, n = node.GetChannelsCount(); channel < n; ++channel)
    {
        if (DezAnimCurve* curve = node.GetCurve(channel, 0u))
        {
            // Counting goes on past the capacity: three channels with curves and a capacity of 2
            // write two entries and return 3, so a caller must limit its reads to the capacity.
            if (curves && found < capacity)
                curves[found] = curve;
            ++found;
        }
    }
    return found;
}

// ---- wide forms ---------------------------------------------------------------------------------

bool DezAnimCurveFilter::NeedApply(DezAnimStack* stack, DezStatus* status)
{
    if (!stack)
        return false;
    DezArray<DezAnimCurve*> curves;
    GetAllAnimCurves(stack, curves);
    return NeedApply(Items(curves), curves.GetCount(), status);
}

bool DezAnimCurveFilter::NeedApply(DezObject* object, DezAnimStack* stack, DezStatus* status)
{
    if (!object || !stack)
        return false;
    DezArray<DezAnimCurve*> curves;
    GetAllAnimCurves(object, stack, curves);
    return NeedApply(Items(curves), curves.GetCount(), status);
}

bool DezAnimCurveFilter::NeedApply(DezAnimCurveNode& node, DezStatus* status)
{
    if (!node.IsAnimated(false))
        return false;
    DezArray<DezAnimCurve*> curves;
    GatherNodeCurves(node, curves);
    return NeedApply(Items(curves), curves.GetCount(), status);
}

bool DezAnimCurveFilter::NeedApply(DezAnimCurve** curves, int count, DezStatus* status)
{
    // The single answers are dropped. All calls share one status, which ends up as the last curve
    // to write it left it.
    for (int i = 0; curves && i < count; ++i)
    {
        if (curves[i])
            NeedApply(*curves[i], status);
    }
    return true;
}

bool DezAnimCurveFilter::NeedApply(DezAnimCurve&, DezStatus*)
{
    return true;
}

bool DezAnimCurveFilter::Apply(DezAnimStack* stack, DezStatus* status)
{
    if (!stack)
        return false;
    DezArray<DezAnimCurve*> curves;
    GetAllAnimCurves(stack, curves);
    return Apply(Items(curves), curves.GetCount(), status);
}

bool DezAnimCurveFilter::Apply(DezObject* object, DezAnimStack* stack, DezStatus* status)
{
    if (!object || !stack)
        return false;
    DezArray<DezAnimCurve*> curves;
    GetAllAnimCurves(object, stack, curves);
    return Apply(Items(curves), curves.GetCount(), status);
}

bool DezAnimCurveFilter::Apply(DezAnimCurveNode& node, DezStatus* status)
{
    if (!node.IsAnimated(false))
        return false;
    DezArray<DezAnimCurve*> curves;
    GatherNodeCurves(node, curves);
    return Apply(Items(curves), curves.GetCount(), status);
}

bool DezAnimCurveFilter::Apply(DezAnimCurve** curves, int count, DezStatus* status)
{
    for (int i = 0; curves && i < count; ++i)
    {
        if (curves[i])
            Apply(*curves[i], status);
    }
    return true;
}

// ---- helpers ------------------------------------------------------------------------------------

int DezAnimCurveFilter::GetStartKey(DezAnimCurve& curve) const
{
    KFCurve* engine = curve.GetKFCurve();
    return engine ? curvefilter::StartKey(*engine, mStart) : -1;
}

int DezAnimCurveFilter::GetStopKey(DezAnimCurve& curve) const
{
    KFCurve* engine = curve.GetKFCurve();
    return engine ? curvefilter::StopKey(*engine, mStop) : -1;
}

void DezAnimCurveFilter::GetKFCurvesFromAnimCurve(DezAnimCurve** curves, int curveCount, KFCurve** kfCurves,
                                                  int& count)
{
    if (!curves || !kfCurves)
        return;
    count = 0;
    for (int i = 0; i < curveCount; ++i)
    {
        // Entries are packed: {A, null, B} yields two engine curves at 0 and 1, so indices need
        // not match the input. The output needs room for curveCount entries.
        if (curves[i])
            kfCurves[count++] = curves[i]->GetKFCurve();
    }
}

bool DezAnimCurveFilter::GetContinuousOffset(DezRotationOrder& order, DezVector4& offset, DezVector4& now,
                                             DezVector4& before)
{
    DezVector4 unused;
    // Only the yes or no of V2VRef is used. On yes, the candidate is the other Euler triple for
    // the same rotation: (10, 100, 20) becomes (190, 80, 200).
    const bool flipped = order.V2VRef(unused, now, before);
    const DezVector4 candidate =
        flipped ? DezVector4(now[0] + 180.0, 180.0 - now[1], now[2] + 180.0) : DezVector4(now[0], now[1], now[2]);
    double turns[3];
    for (int c = 0; c < 3; ++c)
    {
        // Rounds the gap to whole turns. From before = 170 and now = -170 the gap is 340 / 360 =
        // 0.944; truncation gives 0, the remainder exceeds a half, so one turn is added and the
        // angle becomes 190.
        const double d = (before[c] - candidate[c]) / 360.0;
        double n = std::trunc(d);
        const double f = d - n;
        // The limit lies a hair above 0.5, so a gap of exactly half a turn, such as 0 against 180,
        // adds no turn.
        if (f > 0.5000000000000002)
            n += 1.0;
        else if (f < -0.5000000000000002)
            n -= 1.0;
        turns[c] = 360.0 * n;
    }
    // The flip's 180 is folded into the offset. The caller must then subtract the middle angle:
    // with no extra turn, 180 - 100 = 80.
    const double shift = flipped ? 180.0 : 0.0;
    for (int c = 0; c < 3; ++c)
        offset[c] = turns[c] + shift;
    return flipped;
}

} // namespace diviva
