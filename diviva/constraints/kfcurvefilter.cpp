/*
 * Filters animation keys held in KFCurve objects or KFCurveNode trees: it drops constant keys,
 * aligns keys between curves, unrolls Euler rotations and reworks rotations against gimbal flips.
 * The base class walks a tree or an array and hands on one curve at a time, which suits the key
 * reducer. The other filters need several curves at once, so they gather them from a node's
 * children and refuse a single curve. The curvefilter functions do the key work, while the classes
 * here check input, hold settings and write results back. Every filter carries a time range,
 * mStart to mStop, and a status that Fail sets and Reset clears.
 */
#include "diviva/constraints/kfcurvefilter.h"

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurvesettings.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/math/dezrotationorder.h"

#include <cstring>
#include <vector>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

// The unroll and gimbal filters demand this layer type of a node. TemporaryRotationNode gives it
// to its own node, so bare curves pass the same check.
constexpr int kEulerRotation = KFCurveNode::eLayerTypeRotation;
constexpr int kMostKeySyncChildren = 19;

// Compares whole names, case included. The name must not be null, since strcmp reads it directly.
bool NameIs(const char* name, const char* shortName, const char* longName)
{
    return std::strcmp(name, shortName) == 0 || std::strcmp(name, longName) == 0;
}

// The curves of the node's children (null where a child has none).
std::vector<KFCurve*> ChildCurves(KFCurveNode& node)
{
    // Nulls are kept as placeholders, so an index here equals the child's index and the size
    // equals the child count.
    std::vector<KFCurve*> curves;
    for (int i = 0, n = node.GetCount(); i < n; ++i)
        curves.push_back(node.Get(i) ? node.Get(i)->FCurveGet() : nullptr);
    return curves;
}

// Null means either that no such child was found or that it has no curve; callers must test for it
// before use.
KFCurve* AxisCurve(KFCurveNode& node, const char* axis)
{
    KFCurveNode* child = node.FindRecursive(axis);
    return child ? child->FCurveGet() : nullptr;
}

// A temporary "R" rotation node over three caller curves, detached before it goes.
class TemporaryRotationNode
{
public:
    // The curves must come in X, Y, Z order: the position alone decides the child's name, and the
    // filters later look the children up by that name.
    TemporaryRotationNode(KFCurve** curves, DezEuler::EOrder order)
        : mNode(KFCurveNodeCreate("R", KDataTypeNumber::DataType, kEulerRotation))
    {
        static const char* const kAxes[3] = {"X", "Y", "Z"};
        mNode->SetRotationOrder(order);
        for (int axis = 0; axis < 3; ++axis)
        {
            KFCurveNode* child = KFCurveNodeCreate(kAxes[axis], KDataTypeNumber::DataType);
            child->FCurveSet(curves[axis]);
            mNode->Add(child);
        }
    }
    ~TemporaryRotationNode()
    {
        // The curves belong to the caller and must outlive this node, so each child lets go of its
        // curve before the node is destroyed.
        for (int i = 0, n = mNode->GetCount(); i < n; ++i)
            mNode->Get(i)->FCurveSet(nullptr);
        mNode->Destroy();
    }
    // A copy would hold the same mNode, and the two destructors would destroy it twice.
    TemporaryRotationNode(const TemporaryRotationNode&) = delete;
    TemporaryRotationNode& operator=(const TemporaryRotationNode&) = delete;
    KFCurveNode& operator*() { return *mNode; }

private:
    KFCurveNode* mNode;
};

} // namespace

// ---- base ---------------------------------------------------------------------------------------

KFCurveFilter::KFCurveFilter(const char* name) : mName(name), mStart(0), mStop(0) {}

// The constructor leaves the range at 0 to 0. Derived constructors therefore call this to open it
// to all times.
void KFCurveFilter::Reset()
{
    mStart = DezTimeMinusInfinite;
    mStop = DezTimeInfinite;
    mStatus.Clear();
}

// Returns false so that a caller can record the reason and leave in one statement. The "%s" keeps
// a percent sign in the message from being read as a format.
bool KFCurveFilter::Fail(const char* message)
{
    mStatus.SetCode(DezStatus::eFailure, "%s", message);
    return false;
}

// Visits children before the node's own curve. The answers of the single calls are not gathered:
// the result is true whatever they say.
bool KFCurveFilter::NeedApply(KFCurveNode& node, bool recursive)
{
    if (recursive)
    {
        for (int i = 0, n = node.GetCount(); i < n; ++i)
        {
            if (KFCurveNode* child = node.Get(i))
                NeedApply(*child, true);
        }
    }
    if (KFCurve* curve = node.FCurveGet())
        NeedApply(&curve, 1);
    return true;
}

// A null array ends the loop at once and null entries are passed over; neither counts as a
// failure.
bool KFCurveFilter::NeedApply(KFCurve** curves, int count)
{
    for (int i = 0; curves && i < count; ++i)
    {
        if (curves[i])
            NeedApply(*curves[i]);
    }
    return true;
}

bool KFCurveFilter::NeedApply(KFCurve&)
{
    return true;
}

// Without recursion only the node's own curve is filtered, so a node that merely groups X, Y and Z
// is left as it was. The result is true even if a curve fails; that failure shows in mStatus only.
bool KFCurveFilter::Apply(KFCurveNode& node, bool recursive)
{
    if (recursive)
    {
        for (int i = 0, n = node.GetCount(); i < n; ++i)
        {
            if (KFCurveNode* child = node.Get(i))
                Apply(*child, true);
        }
    }
    if (KFCurve* curve = node.FCurveGet())
        Apply(*curve);
    return true;
}

bool KFCurveFilter::Apply(KFCurve** curves, int count)
{
    for (int i = 0; curves && i < count; ++i)
    {
        if (curves[i])
            Apply(*curves[i]);
    }
    return true;
}

int KFCurveFilter::GetStartKey(KFCurve& curve) const
{
    return curvefilter::StartKey(curve, mStart);
}

int KFCurveFilter::GetStopKey(KFCurve& curve) const
{
    return curvefilter::StopKey(curve, mStop, false);
}

// ---- constant key reducer -----------------------------------------------------------------------

bool IsKeyConstant(KFCurve& curve, int key, int startKey, int stopKey, float low, float high, bool notPureAuto)
{
    return curvefilter::IsKeyConstant(curve, key, startKey, stopKey, low, high, notPureAuto, true);
}

KFCurveFilterConstantKeyReducer::KFCurveFilterConstantKeyReducer() : KFCurveFilter("Constant Key Reducer")
{
    // The qualified name states which Reset runs: during construction a further derived override
    // would not be reached anyway.
    KFCurveFilterConstantKeyReducer::Reset();
}

void KFCurveFilterConstantKeyReducer::Reset()
{
    KFCurveFilter::Reset();
    mDerivativeTolerance = 0.009;
    // Used when a curve is passed directly. The node overload puts one of the four thresholds
    // below in its place for the length of the call.
    mValueTolerance = 0.009;
    mTranslationThreshold = 0.00009;
    mRotationThreshold = 0.009;
    mScalingThreshold = 0.004;
    mDefaultThreshold = 0.009;
    mKeepFirstAndLastKeys = false;
    mKeepOneKey = false;
    mKeepNotPureAutoKeys = true;
}

bool KFCurveFilterConstantKeyReducer::Apply(KFCurve& curve)
{
    if (curve.KeyGetCount() == 0)
        return Fail("No key to be filtered");
    curvefilter::ConstantKeySettings settings;
    settings.start = mStart;
    settings.stop = mStop;
    settings.tolerance = mValueTolerance;
    settings.keepFirstAndLast = mKeepFirstAndLastKeys;
    settings.keepOneKey = mKeepOneKey;
    settings.keepNotPureAuto = mKeepNotPureAutoKeys;
    settings.legacy = true;
    curvefilter::ReduceConstantKeys(curve, settings);
    return true;
}

// No node name is at hand here, so mValueTolerance applies as set. Declaring it also keeps this
// overload visible, as the class's other Apply overloads would hide the base one.
bool KFCurveFilterConstantKeyReducer::Apply(KFCurve** curves, int count)
{
    return KFCurveFilter::Apply(curves, count);
}

bool KFCurveFilterConstantKeyReducer::Apply(KFCurveNode& node, bool recursive)
{
    // Leaves without calling Fail, so a false from here sets no message in mStatus.
    if (node.GetUseQuaternion() != 0 || curvefilter::AllKeysConstant(node))
        return false;
    const char* name = node.GetName();
    const char* parentName = node.GetParent() ? node.GetParent()->GetName() : "";
    // The parent's name counts too, because the curves usually sit on axis children: "X" under "R"
    // gets the rotation threshold, 0.009 by default. Rotation is tested first, so a node "T" under
    // a parent "R" also gets 0.009 and not the translation value 0.00009.
    double threshold = mDefaultThreshold;
    if (NameIs(name, "R", "Lcl Rotation") || NameIs(parentName, "R", "Lcl Rotation"))
        threshold = mRotationThreshold;
    else if (NameIs(name, "S", "Lcl Scaling") || NameIs(parentName, "S", "Lcl Scaling"))
        threshold = mScalingThreshold;
    else if (NameIs(name, "T", "Lcl Translation") || NameIs(parentName, "T", "Lcl Translation"))
        threshold = mTranslationThreshold;
    // The caller's tolerances are saved and put back after the walk, so that a later call with a
    // bare curve does not inherit a node's threshold.
    const double derivativeTolerance = mDerivativeTolerance;
    const double valueTolerance = mValueTolerance;
    mDerivativeTolerance = threshold;
    mValueTolerance = threshold;
    const bool result = KFCurveFilter::Apply(node, recursive);
    mDerivativeTolerance = derivativeTolerance;
    mValueTolerance = valueTolerance;
    return result;
}

// ---- key synchroniser ---------------------------------------------------------------------------

KFCurveFilterKeySync::KFCurveFilterKeySync() : KFCurveFilter("FCurve Key Synchronizer")
{
    KFCurveFilter::Reset();
}

// Fewer than two curves, or any null entry, gives false without comparing keys. Apply instead
// leaves null entries out.
bool KFCurveFilterKeySync::NeedApply(KFCurve** curves, int count)
{
    if (!curves || count < 2)
        return false;
    for (int i = 0; i < count; ++i)
    {
        if (!curves[i])
            return false;
    }
    return curvefilter::KeySyncNeed(curves, count) != 0;
}

bool KFCurveFilterKeySync::NeedApply(KFCurveNode& node, bool)
{
    if (node.GetCount() > kMostKeySyncChildren)
        return Fail("Curve count is too high. No support above 20 curves");
    std::vector<KFCurve*> curves = ChildCurves(node);
    return NeedApply(curves.data(), static_cast<int>(curves.size()));
}

bool KFCurveFilterKeySync::Apply(KFCurveNode& node, bool)
{
    if (node.GetCount() > kMostKeySyncChildren)
        return Fail("Curve count is too high. No support above 20 curves");
    std::vector<KFCurve*> curves = ChildCurves(node);
    return Apply(curves.data(), static_cast<int>(curves.size()));
}

bool KFCurveFilterKeySync::Apply(KFCurve** curves, int count)
{
    if (!curves || count < 2)
        return Fail("No key were changed by filter");
    // A child without a curve takes no part.
    std::vector<KFCurve*> present;
    // Curves {A, null, B} leave two to align and go on; {A, null, null} leaves one, which has
    // nothing to be aligned with, and fails.
    for (int i = 0; i < count; ++i)
    {
        if (curves[i])
            present.push_back(curves[i]);
    }
    if (present.size() < 2)
        return Fail("No key were changed by filter");
    curvefilter::SyncKeys(present.data(), static_cast<int>(present.size()), mStart, mStop);
    return true;
}

bool KFCurveFilterKeySync::Apply(KFCurve&)
{
    return Fail("No keys were changed by filter");
}

// ---- unroll -------------------------------------------------------------------------------------

KFCurveFilterUnroll::KFCurveFilterUnroll() : KFCurveFilter("Unroll Filter")
{
    KFCurveFilterUnroll::Reset();
}

void KFCurveFilterUnroll::Reset()
{
    KFCurveFilter::Reset();
    // Both library-wide defaults are read at this moment, so changing them later does not reach a
    // filter until it is reset.
    mQualityTolerance = KFCURVE_GetRotationFilterUnrollQuality();
    mTestForPath = KFCURVE_GetRotationFilterUnrollTestForPath();
    mRotationOrder = DezEuler::eOrderXYZ;
}

bool KFCurveFilterUnroll::Apply(KFCurveNode& node, bool)
{
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    if (node.GetLayerType() != kEulerRotation)
        return Fail("Works only on rotation CurveNodes");
    // Catches only an axis child that lacks a curve. A missing axis child passes here and is
    // refused by the checks further down.
    for (const char* axis : kAxes)
    {
        KFCurveNode* child = node.FindRecursive(axis);
        if (child && !child->FCurveGet())
            return Fail("Works only on rotation CurveNodes");
    }
    // The node's order replaces the filter's own and stays afterwards, so a later call with bare
    // curves starts from it unless it is reset or set anew.
    mRotationOrder = node.GetRotationOrder();
    if (node.GetCount() != 3)
        return Fail("Works only on rotation CurveNodes");
    if (node.KeyGetCount(false) == 0)
        return Fail("No key to be filtered");
    KFCurve* inputs[3] = {AxisCurve(node, "X"), AxisCurve(node, "Y"), AxisCurve(node, "Z")};
    if (!inputs[0] || !inputs[1] || !inputs[2])
        return Fail("Works only on rotation CurveNodes");
    // The bounds start inverted so that the first keyed axis sets both. With X keyed from 0 to 10,
    // Y from 5 to 20 and Z empty they become 0 and 20; a filter range of 2 to 8 then narrows them
    // to 2 and 8.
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
    start = std::max(start, mStart);
    stop = std::min(stop, mStop);

    // The work is done on a clone, so the node keeps its keys if the filter gives up below.
    KFCurveNode* clone = node.Clone(false);
    KFCurve* work[3] = {AxisCurve(*clone, "X"), AxisCurve(*clone, "Y"), AxisCurve(*clone, "Z")};
    // One pair of key indices, found on X alone, is used for all three axes below. That holds only
    // if an index means the same time on each curve.
    if (curvefilter::KeySyncNeed(work, 3) != 0)
        curvefilter::SyncKeys(work, 3, mStart, mStop);
    int hint = 0;
    const int first = static_cast<int>(work[0]->KeyFind(start, &hint));
    const int last = static_cast<int>(work[0]->KeyFind(stop, &hint));
    // The clone must be destroyed on this early exit as well.
    if (first == -1)
    {
        clone->Destroy();
        return Fail("No key to be filtered");
    }
    curvefilter::UnrollSettings settings;
    settings.rotationOrder = mRotationOrder;
    settings.testForPath = mTestForPath;
    settings.qualityTolerance = mQualityTolerance;
    curvefilter::UnrollKeys(work, first, last, settings);
    // With a single key in range there is no earlier key to unroll against, so the node stays
    // untouched, without even the aligned keys, and the call still succeeds.
    if (first != last)
        node.Replace(clone, mStart, mStop, false, true, DezTime(0));
    clone->Destroy();
    return true;
}

bool KFCurveFilterUnroll::Apply(KFCurve** curves, int count)
{
    if (!curves || count != 3 || !curves[0] || !curves[1] || !curves[2])
        return Fail("Works only on rotation CurveNodes");
    // Bare curves carry no rotation order, so the filter's mRotationOrder is lent to the temporary
    // node, from which the node overload reads it back.
    TemporaryRotationNode node(curves, mRotationOrder);
    return Apply(*node, true);
}

bool KFCurveFilterUnroll::Apply(KFCurve&)
{
    return Fail("Works only on rotation CurveNodes");
}

// ---- gimbal killer ------------------------------------------------------------------------------

KFCurveFilterGimbleKiller::KFCurveFilterGimbleKiller() : KFCurveFilter("Gimble Killer")
{
    KFCurveFilterGimbleKiller::Reset();
}

void KFCurveFilterGimbleKiller::Reset()
{
    KFCurveFilter::Reset();
    mApplyKeySyncFilter = true;
}

bool KFCurveFilterGimbleKiller::Apply(KFCurveNode& node, bool)
{
    if (node.GetCount() != 3)
        return Fail("CurveNode does not have 3 childs");
    if (node.GetLayerType() != kEulerRotation)
        return Fail("Not a Rotation node");
    KFCurve* sources[3] = {AxisCurve(node, "X"), AxisCurve(node, "Y"), AxisCurve(node, "Z")};
    if (!sources[0] || !sources[1] || !sources[2] || sources[0]->KeyGetCount() == 0)
        return Fail("No keys");
    const DezRotationOrder order(node.GetRotationOrder());
    // Unlike the unroll filter, this aligns the node's own curves and not a clone's, so they may
    // gain keys before the result is written.
    if (mApplyKeySyncFilter && curvefilter::KeySyncNeed(sources, 3) != 0)
        curvefilter::SyncKeys(sources, 3, mStart, mStop);
    // Taken from X after the alignment, which can shift key indices, and passed on for all three
    // axes.
    const int s0 = GetStartKey(*sources[0]);
    KFCurve* results[3];
    for (int axis = 0; axis < 3; ++axis)
        results[axis] = KFCurveCreate();
    curvefilter::KillGimbal(sources, 3, s0, order, results);
    KFCurveNode* copy = node.CloneTemplate(false, false, false, -1);
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis)
    {
        // A result curve that finds no axis child in the copy has no holder, so it is destroyed
        // here.
        KFCurveNode* child = copy->FindRecursive(kAxes[axis]);
        if (child)
            child->FCurveSet(results[axis], true);
        else
            results[axis]->Destroy();
    }
    // Only the filter's time range is replaced. The copy is needed until this is done and is
    // destroyed right after.
    node.Replace(copy, mStart, mStop, false, true, DezTime(0));
    copy->Destroy();
    return true;
}

bool KFCurveFilterGimbleKiller::Apply(KFCurve** curves, int count)
{
    if (!curves || count != 3 || !curves[0] || !curves[1] || !curves[2])
        return Fail("Need 3 KFCurve to apply a gimble killer filter");
    // XYZ is assumed for bare curves; a rotation in another order has to be passed as a node.
    TemporaryRotationNode node(curves, DezEuler::eOrderXYZ);
    return Apply(*node, true);
}

bool KFCurveFilterGimbleKiller::Apply(KFCurve&)
{
    return Fail("Need 3 KFCurve to apply a gimble killer filter");
}

} // namespace diviva
