/*
 * Turns the three curves of an Euler rotation into continuous ones. A node form first passes
 * CheckNode, which records the layer type and, for Apply, may take the rotation order; Apply then
 * hands the first curves of the channels to the array form. That one copies the curves,
 * synchronises their keys where they differ, unrolls the copies and writes them back to the
 * originals. The layer type picks the way they are written back.
 */
#include "diviva/constraints/dezanimcurvefilterunroll.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurvesettings.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezstatus.h"

#include <algorithm>
#include <cmath>

namespace diviva
{

DezAnimCurveFilterUnroll::DezAnimCurveFilterUnroll()
{
    DezAnimCurveFilterUnroll::Reset();
}

void DezAnimCurveFilterUnroll::Reset()
{
    DezAnimCurveFilter::Reset();
    // The library settings are read once here; a later change to them reaches this filter at its
    // next Reset.
    mQualityTolerance = KFCURVE_GetRotationFilterUnrollQuality();
    mTestForPath = KFCURVE_GetRotationFilterUnrollTestForPath();
    mForceAutoTangents = false;
    mRotationOrder = DezEuler::eOrderXYZ;
    mUseRotationOrder = false;
    mLayerType = 0;
}

void DezAnimCurveFilterUnroll::SetRotationOrder(DezEuler::EOrder order)
{
    mRotationOrder = order;
    mUseRotationOrder = true;
}

double DezAnimCurveFilterUnroll::InterpolationQualityFactor(DezVector4& a, DezVector4& b)
{
    return curvefilter::InterpolationQualityFactor(a, b);
}

// Stores mLayerType for both node forms, but takes the driven node's rotation order only when
// takeOrder is set and SetRotationOrder has not fixed one, so NeedApply leaves mRotationOrder
// alone. The mirror is released after its layer type has been read.
bool DezAnimCurveFilterUnroll::CheckNode(DezAnimCurveNode& node, DezStatus* status, bool takeOrder)
{
    ClearStatus(status);
    if (!node.IsAnimated(false))
    {
        Fail(status, "At least one of the 3 channels should have one or more animation keys");
        return false;
    }
    KFCurveNode* mirror = node.GetKFCurveNode(false);
    if (!mirror)
        return false;
    mLayerType = mirror->GetLayerType();
    if (takeOrder && mLayerType == curvefilter::kEulerRotation && !mUseRotationOrder)
        mRotationOrder = curvefilter::DrivenNodeRotationOrder(node);
    node.ReleaseKFCurveNode();
    if (mLayerType != curvefilter::kEulerRotation)
    {
        Fail(status, "Not an Euler rotation node");
        return false;
    }
    return true;
}

bool DezAnimCurveFilterUnroll::NeedApply(DezAnimCurveNode& node, DezStatus* status)
{
    if (!CheckNode(node, status, false))
        return false;
    // A null array asks for the count alone.
    if (FirstChannelCurves(node, nullptr, 0) == 3)
        return true;
    Fail(status, "Number of animation curves is not 3");
    return false;
}

bool DezAnimCurveFilterUnroll::Apply(DezAnimCurveNode& node, DezStatus* status)
{
    if (!CheckNode(node, status, true))
        return false;
    DezAnimCurve* curves[3] = {};
    if (FirstChannelCurves(node, curves, 3) != 3)
    {
        Fail(status, "Number of animation curves is not 3");
        return false;
    }
    return Apply(curves, 3, nullptr);
}

bool DezAnimCurveFilterUnroll::NeedApply(DezAnimCurve**, int count, DezStatus* status)
{
    ClearStatus(status);
    if (count == 3)
        return true;
    Fail(status, nullptr);
    return false;
}

// Can be called without a node form before it: mLayerType is then what the last CheckNode stored,
// or 0 after Reset, and it decides the write-back at the end.
bool DezAnimCurveFilterUnroll::Apply(DezAnimCurve** curves, int count, DezStatus* status)
{
    ClearStatus(status);
    if (count != 3 || !curves)
    {
        Fail(status, "Number of animation curves is not 3");
        return false;
    }
    KFCurve* inputs[3] = {};
    for (int axis = 0; axis < 3; ++axis)
        inputs[axis] = curves[axis] ? curves[axis]->GetKFCurve() : nullptr;
    if (!inputs[0] || !inputs[1] || !inputs[2])
    {
        Fail(status, "Not enough animation curves found");
        return false;
    }
    if (inputs[0]->KeyGetCount() + inputs[1]->KeyGetCount() + inputs[2]->KeyGetCount() == 0)
    {
        Fail(status, "No keys");
        return false;
    }
    DezTime start = DezTimeInfinite;
    DezTime stop = DezTimeMinusInfinite;
    for (KFCurve* input : inputs)
    {
        if (const int keys = input->KeyGetCount())
        {
            start = std::min(start, curvefilter::KeyTime(*input, 0));
            stop = std::max(stop, curvefilter::KeyTime(*input, keys - 1));
        }
    }
    // Narrows the key range to the filter's span: keys from 0 to 100 with a span from 20 to an
    // open end give 20 to 100.
    start = std::max(start, mStart);
    stop = std::min(stop, mStop);

    // The work happens on copies, written back once per axis.
    curvefilter::OwnedCurve copies[3];
    KFCurve* work[3];
    for (int axis = 0; axis < 3; ++axis)
        work[axis] = copies[axis].curve = inputs[axis]->Copy();
    // UnrollKeys gets one index range for the three curves, found on the X curve alone, which
    // presupposes synchronised keys.
    if (curvefilter::KeySyncNeed(work, 3) != 0)
        curvefilter::SyncKeys(work, 3, mStart, mStop);

    int hint = 0;
    const int first = static_cast<int>(work[0]->KeyFind(start, &hint));
    const int last = static_cast<int>(work[0]->KeyFind(stop, &hint));
    if (first == -1)
    {
        Fail(status, "No key to be filtered");
        return false;
    }
    curvefilter::UnrollSettings settings;
    settings.rotationOrder = mRotationOrder;
    settings.testForPath = mTestForPath;
    settings.qualityTolerance = mQualityTolerance;
    settings.forceAutoTangents = mForceAutoTangents;
    curvefilter::UnrollKeys(work, first, last, settings);
    // With a single key in the range nothing is written back: the inputs keep their keys and the
    // call still succeeds.
    if (first == last)
        return true;

    // Replace puts the span of each axis back on its own, while the Euler path handles the three
    // together and needs the rotation order.
    if (mLayerType != curvefilter::kEulerRotation)
    {
        for (int axis = 0; axis < 3; ++axis)
            inputs[axis]->Replace(work[axis], mStart, mStop, false, true, DezTime(0));
        return true;
    }
    // Join the unrolled span to the parts of the curves outside it.
    curvefilter::WriteBackEuler(inputs, work, mStart, mStop, DezRotationOrder(mRotationOrder));
    return true;
}

} // namespace diviva
