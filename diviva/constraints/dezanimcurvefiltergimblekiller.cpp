/*
 * Replaces the keys of a rotation's curves, three for Euler or four for quaternion, with
 * gimbal-repaired ones. The node forms go through CheckNode, which records the node's layer type
 * in mLayerType; the array form of Apply reads that member to decide how many curves it expects
 * and how the results are written back. The node form of Apply gathers the curves and hands them
 * to the array form. Called directly, the array form works with whatever layer type and rotation
 * order earlier calls left behind.
 */
#include "diviva/constraints/dezanimcurvefiltergimblekiller.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/objects/dezstatus.h"

#include <cmath>

namespace diviva
{

namespace
{

constexpr int kEuler = KFCurveNode::eLayerTypeRotation;
constexpr int kQuaternion = KFCurveNode::eLayerTypeQuaternion;

double Length(const double* q)
{
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

} // namespace

DezAnimCurveFilterGimbleKiller::DezAnimCurveFilterGimbleKiller() : mRotationOrder(DezEuler::eOrderXYZ)
{
    // Reset does not touch the rotation order, which is why the initialiser list sets it.
    DezAnimCurveFilterGimbleKiller::Reset();
}

void DezAnimCurveFilterGimbleKiller::Reset()
{
    DezAnimCurveFilter::Reset();
    mApplyKeySyncFilter = true;
    mLayerType = 0;
}

// Even a plain query overwrites mLayerType here; mRotationOrder changes only when takeOrder is
// set, so NeedApply leaves it alone.
int DezAnimCurveFilterGimbleKiller::CheckNode(DezAnimCurveNode& node, DezStatus* status, bool takeOrder)
{
    ClearStatus(status);
    if (!node.IsAnimated(false))
    {
        Fail(status, "Not all channels are animated");
        return 0;
    }
    KFCurveNode* mirror = node.GetKFCurveNode(false);
    if (!mirror)
        return 0;
    mLayerType = mirror->GetLayerType();
    if (takeOrder && (mLayerType == kEuler || mLayerType == kQuaternion))
        mRotationOrder = DezRotationOrder(curvefilter::DrivenNodeRotationOrder(node));
    // Released before the type test, so that accepted and refused nodes both give the curve node
    // back.
    node.ReleaseKFCurveNode();
    if (mLayerType != kEuler && mLayerType != kQuaternion)
    {
        Fail(status, "Not a Rotation node");
        return 0;
    }
    return mLayerType == kQuaternion ? 4 : 3;
}

bool DezAnimCurveFilterGimbleKiller::NeedApply(DezAnimCurveNode& node, DezStatus* status)
{
    const int expected = CheckNode(node, status, false);
    if (expected == 0)
        return false;
    // With no array to fill, the call serves only to count the curves.
    if (FirstChannelCurves(node, nullptr, 0) == expected)
        return true;
    Fail(status, "Not enough animation curves");
    return false;
}

bool DezAnimCurveFilterGimbleKiller::Apply(DezAnimCurveNode& node, DezStatus* status)
{
    const int expected = CheckNode(node, status, true);
    if (expected == 0)
        return false;
    DezAnimCurve* curves[4] = {};
    const int found = FirstChannelCurves(node, curves, 4);
    if (found != expected)
    {
        Fail(status, "Not enough animation curves");
        return false;
    }
    return Apply(curves, found, nullptr);
}

bool DezAnimCurveFilterGimbleKiller::Apply(DezAnimCurve** curves, int count, DezStatus* status)
{
    ClearStatus(status);
    const int expected = mLayerType == kQuaternion ? 4 : 3;
    if (count != expected || !curves)
    {
        Fail(status, "Not enough animation curves");
        return false;
    }
    KFCurve* inputs[4] = {};
    // Every curve is checked before the key sync below, the first step that can alter them.
    for (int i = 0; i < count; ++i)
    {
        inputs[i] = curves[i] ? curves[i]->GetKFCurve() : nullptr;
        if (!inputs[i])
        {
            Fail(status, "Not enough animation curves");
            return false;
        }
    }
    if (inputs[0]->KeyGetCount() == 0)
    {
        Fail(status, "No keys");
        return false;
    }
    if (mApplyKeySyncFilter && curvefilter::KeySyncNeed(inputs, count) != 0)
        curvefilter::SyncKeys(inputs, count, mStart, mStop);
    // The repaired keys go into separate curves, so the inputs stay readable until the write-back;
    // results only borrows the pointers that work holds.
    curvefilter::OwnedCurve work[4];
    KFCurve* results[4] = {};
    for (int i = 0; i < count; ++i)
        results[i] = work[i].curve = KFCurveCreate();
    curvefilter::KillGimbal(inputs, count, curvefilter::StartKey(*inputs[0], mStart), mRotationOrder, results);
    if (mLayerType == kEuler)
    {
        curvefilter::WriteBackEuler(inputs, results, mStart, mStop, mRotationOrder);
    }
    else if (mLayerType == kQuaternion)
    {
        // Both lengths are taken before the first replacement, because replacing one component
        // would change what a later Evaluate returns. Components 0, 0, 0.6, 0.8 give a length of
        // 1.
        double qs[4], qe[4];
        for (int i = 0; i < 4; ++i)
        {
            qs[i] = inputs[i]->Evaluate(mStart);
            qe[i] = inputs[i]->Evaluate(mStop);
        }
        for (int i = 0; i < 4; ++i)
            inputs[i]->ReplaceForQuaternion(results[i], mStart, mStop, static_cast<float>(Length(qs)),
                                            static_cast<float>(Length(qe)), false, true, DezTime(0));
    }
    else
    {
        // Reached when the layer type is neither rotation kind, as when no node has been checked
        // since a Reset.
        for (int i = 0; i < 3; ++i)
            inputs[i]->Replace(results[i], mStart, mStop, false, true, DezTime(0));
    }
    return true;
}

} // namespace diviva
