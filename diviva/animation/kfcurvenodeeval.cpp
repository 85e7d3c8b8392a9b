// KFCurveNode: evaluation of a tree at a time (plain, full with time warp,
// layers and the candidate cache, one layer, and the folds that leave one layer
// out), neutral values, node-level key tests and deletions, span replacement
// with rotation continuity, and clearing of candidates.
//
// Internal sub-evaluations (time warps, layers, quaternion channels) write into
// scratch buffers sized by ValueCount, so a tree of any shape read from a file
// never writes past them.
#include "diviva/animation/kfcurvenode.h"

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace diviva
{

namespace
{

// Reads three doubles from angles, so the buffer must hold at least that many even when the node
// yields fewer.
DezAMatrix EulerToMatrix(const DezRotationOrder& order, const double* angles)
{
    DezAMatrix m;
    order.V2M(m, DezVector4(angles[0], angles[1], angles[2], 0.0));
    return m;
}

} // namespace

// Up to 16 values live in the inline array, and larger counts go to the heap, which the destructor
// recognises by mData no longer pointing at mInline.
KFCurveNode::Scratch::Scratch(int count) : mData(mInline)
{
    if (count > 16)
        mData = static_cast<double*>(DezMalloc(DezAllocSize(size_t(count), sizeof(double))));
    // The whole inline array is cleared, not just count slots. Callers read fixed positions such
    // as layer[3] even when a node wrote fewer values, and those must read as zero.
    std::memset(mData, 0, sizeof(double) * size_t(count > 16 ? count : 16));
}

KFCurveNode::Scratch::~Scratch()
{
    if (mData != mInline)
        DezFree(mData);
}

// Upper bound on the doubles one evaluation of this node writes, used to size every Scratch.
// Layers are left out because each layer is evaluated into a buffer of its own.
int KFCurveNode::ValueCount() const
{
    const int own = mFCurve ? 1 : 0;
    const int count = GetCount();
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += mChildren[i]->ValueCount();
    // Rotation nodes advance by their child count even if a child has no curve, and quaternion
    // nodes write four components in one evaluation and three angles in another. Taking the
    // largest covers them all: three curveless children give max(0, 3, 3) = 3.
    if (mLayerType == eLayerTypeRotation || mLayerType == eLayerTypeQuaternion)
        return own + std::max({sum, count, 3});
    return own + sum;
}

// Exact number of values GeneralEvaluate moves past, as opposed to the bound in ValueCount. Its
// cases must mirror the branches there, because a cached return uses this count to place the
// caller's next write.
int KFCurveNode::AdvanceCount() const
{
    const int own = mFCurve ? 1 : 0;
    const int count = GetCount();
    if (mLayerType == eLayerTypeQuaternion && mLayerID == 0)
        return own + 3;
    if (mLayerType == eLayerTypeRotation)
        return own + count;
    int sum = own;
    for (int i = 0; i < count; ++i)
        sum += mChildren[i]->AdvanceCount();
    return sum;
}

// ---- Plain evaluation --------------------------------------------------------------------------

double* KFCurveNode::Evaluate(double* values, DezTime time, int* hint)
{
    // Own value first, then the children depth first; each call returns the position where the
    // next sibling writes. Layers and time warps are not consulted, and quaternion components come
    // out raw.
    if (mFCurve)
        *values++ = mFCurve->Evaluate(time, hint);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        values = mChildren[i]->Evaluate(values, time, hint);
    return values;
}

// ---- Full evaluation ---------------------------------------------------------------------------

// A null hint is passed on as null: every curve then searches from its own last
// position, which gives the same values as a shared hint and keeps successive
// evaluations at increasing times linear in the keys.
double* KFCurveNode::GeneralEvaluate(double* values, DezTime time, int* hint, bool candidate)
{
    // The warp is evaluated at the incoming time and its first value, in seconds, replaces the
    // time for the curve, the children and the layers below.
    if (mTimeWarp)
    {
        Scratch warped(mTimeWarp->ValueCount());
        // An advanced pointer shows that the warp produced a value. A warp without curves writes
        // nothing, and the time then stays as it was.
        if (mTimeWarp->GeneralEvaluate(warped.Data(), time, nullptr, candidate) > warped.Data())
            time.SetSecondDouble(warped[0]);
    }

    // The stored total answers a repeated time; a node of more than four values
    // cannot be answered from it and is evaluated again.
    if (candidate && IsCandidate() && mCandidateTotalTime == time && mLayerID == 0)
    {
        const int stored = AdvanceCount();
        if (stored <= 4)
        {
            for (int i = 0; i < stored; ++i)
                values[i] = mCandidateTotalValue[i];
            return values + stored;
        }
    }

    double* cursor = values;
    if (mFCurve)
        *cursor++ =
            candidate ? mFCurve->CandidateEvaluate(time, hint) : double(mFCurve->Evaluate(time, hint));
    // Marks where the channels begin, after the optional own value. The quaternion branch does not
    // move cursor, and its angles are written here at the end.
    double* channels = cursor;

    const int count = GetCount();
    // Only the base layer turns a quaternion into Euler angles. A quaternion node on a higher
    // layer takes the plain child loop and returns raw components, which the layer below needs for
    // its product.
    const bool quaternion = mLayerType == eLayerTypeQuaternion && mLayerID == 0;
    DezQuaternion q;
    if (quaternion)
    {
        for (int i = 0; i < count && i < 4; ++i)
        {
            // A child may write several values but supplies one component, so it gets its own
            // buffer and only the first value is used. A child that writes nothing leaves that
            // component of q as constructed.
            KFCurveNode* child = mChildren[i];
            Scratch channel(child->ValueCount());
            if (child->GeneralEvaluate(channel.Data(), time, hint, candidate) > channel.Data())
                q[i] = channel[0];
        }
    }
    else if (mLayerType == eLayerTypeRotation)
    {
        RotationNodeEvaluate(cursor, time, hint, candidate, false);
        cursor += count;
    }
    else
    {
        for (int i = 0; i < count; ++i)
            cursor = mChildren[i]->GeneralEvaluate(cursor, time, hint, candidate);
    }

    // The layer call folds its own next layer first, so the stack collapses from the top down.
    // With additive layers of 10, 2 and 3, the middle one returns 5 and the base ends at 15.
    if (mLayer)
    {
        Scratch layer(mLayer->ValueCount());
        mLayer->GeneralEvaluate(layer.Data(), time, nullptr, candidate);
        if (quaternion)
        {
            // Skips the layer's own value, if it has one, to reach its four components.
            const double* w = layer.Data() + (mLayer->mFCurve ? 1 : 0);
            if (mLayer->GetCount() >= 4)
                q = q.Product(DezQuaternion(w[0], w[1], w[2], w[3]));
        }
        else
        {
            CombineLayer(values, layer.Data());
        }
    }

    // The conversion waits until the layer has been multiplied in, since quaternions compose by
    // product and their Euler angles do not.
    if (quaternion)
    {
        DezAMatrix m;
        m.SetQ(q);
        const DezVector4 r = m.GetR();
        channels[0] = r[0];
        channels[1] = r[1];
        channels[2] = r[2];
        cursor = channels + 3;
    }

    if (candidate && mLayerID == 0)
    {
        // The total keeps exactly what this evaluation returned, so a cached return
        // equals a computed one (quaternion nodes included: their Euler angles).
        mCandidateTotalMethod = 2;
        mCandidateTotalTime = time;
        // The own value counts as one of the four stored. A node that wrote more stores only its
        // first four, and the AdvanceCount test above then keeps them from being returned.
        const long long written = cursor - values;
        for (int i = 0; i < written && i < 4; ++i)
            mCandidateTotalValue[i] = values[i];
    }
    return cursor;
}

// Folds the next layer's values w into this node's values (own value first, then
// the channels), by this node's layer type.
void KFCurveNode::CombineLayer(double* values, const double* w) const
{
    // Requires mLayer to be set; GeneralEvaluate checks this before calling.
    const KFCurveNode* layer = mLayer;
    if (mFCurve)
    {
        // For rotation and quaternion types the own value is left untouched by the layer.
        if (mLayerType == eLayerTypeNormal || mLayerType == eLayerTypeTranslation)
            values[0] += w[0];
        else if (mLayerType == eLayerTypeScaling)
            values[0] *= w[0];
    }
    // The two offsets are worked out separately because either node may have an own curve without
    // the other.
    double* v = values + (mFCurve ? 1 : 0);
    const double* wc = w + (layer->mFCurve ? 1 : 0);
    // Channels beyond the shorter child list, or past the fourth, keep this node's values. The
    // index counts children but addresses values, so it relies on each child yielding one value.
    const int channels = std::min({layer->GetCount(), GetCount(), 4});
    switch (mLayerType)
    {
    case eLayerTypeNormal:
    case eLayerTypeTranslation:
        for (int i = 0; i < channels; ++i)
            v[i] += wc[i];
        break;
    case eLayerTypeScaling:
        for (int i = 0; i < channels; ++i)
            v[i] *= wc[i];
        break;
    case eLayerTypeRotation:
        if (channels >= 3)
        {
            // Euler angles about different axes cannot be summed, so both sides become matrices,
            // are multiplied with this node on the left, and are turned back. This node's rotation
            // order is applied to both sides.
            const DezRotationOrder order(mRotationOrder);
            DezVector4 r;
            order.M2V(r, EulerToMatrix(order, v) * EulerToMatrix(order, wc));
            v[0] = r[0];
            v[1] = r[1];
            v[2] = r[2];
        }
        break;
    case eLayerTypeQuaternion:
        if (channels >= 4)
        {
            // The order matters: this node is the left factor and the layer the right, as in
            // GeneralEvaluate.
            const DezQuaternion q =
                DezQuaternion(v[0], v[1], v[2], v[3]).Product(DezQuaternion(wc[0], wc[1], wc[2], wc[3]));
            for (int i = 0; i < 4; ++i)
                v[i] = q[i];
        }
        break;
    default:
        break;
    }
}

double* KFCurveNode::CandidateEvaluate(double* values, DezTime time, int* hint)
{
    return GeneralEvaluate(values, time, hint, true);
}

// ---- One layer ---------------------------------------------------------------------------------

double* KFCurveNode::SpecificLayerEvaluate(double* values, DezTime time, int layerID, int* hint,
                                           bool candidate)
{
    // Walks the layer chain to the requested layer and evaluates that layer alone, with no folding
    // and no time warp.
    KFCurveNode* node = this;
    for (;;)
    {
        layerID = node->GetCorrectLayerID(layerID);
        if (node->mLayerID == layerID)
            break;
        // The chain is taken to be in ascending ID order, so passing the wanted ID means the layer
        // is absent. Nothing is written and the unchanged pointer tells the caller so.
        if (node->mLayerID > layerID || !node->mLayer)
            return values;
        node = node->mLayer;
    }
    if (node->mFCurve)
        *values++ = candidate ? node->mFCurve->CandidateEvaluate(time, hint)
                              : double(node->mFCurve->Evaluate(time, hint));
    const int count = node->GetCount();
    if (node->mLayerType == eLayerTypeRotation)
    {
        node->RotationNodeEvaluate(values, time, hint, candidate, false);
        return values + count;
    }
    // Each child searches its own layer chain for the same ID. Quaternion nodes return their raw
    // components here, even on the base layer.
    for (int i = 0; i < count; ++i)
        values = node->mChildren[i]->SpecificLayerEvaluate(values, time, layerID, hint, candidate);
    return values;
}

double* KFCurveNode::EvaluateSpecificLayer(double* values, DezTime time, int layerID, int* hint)
{
    return SpecificLayerEvaluate(values, time, layerID, hint, false);
}

double* KFCurveNode::CandidateEvaluateSpecificLayer(double* values, DezTime time, int layerID, int* hint)
{
    return SpecificLayerEvaluate(values, time, layerID, hint, true);
}

// ---- Leaving one layer out ---------------------------------------------------------------------

void KFCurveNode::EvaluateCurvesExceptLayerRecursiveAdd(double* values, DezTime time, int layerID, int* hint)
{
    // Adds to what values already holds, so the caller must set it up first, with zeros for a
    // plain sum. Layers of 2, 3 and 4 with the middle one left out add 6.
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        if (node->mLayerID == layerID)
            continue;
        Scratch layer(node->ValueCount());
        node->EvaluateSpecificLayer(layer.Data(), time, node->mLayerID, hint);
        if (node->mFCurve)
            values[0] += layer[0];
        // Every channel of this node: callers size values by its channels.
        const int channels = std::min(node->GetCount(), GetCount());
        for (int k = 0; k < channels; ++k)
            values[k] += layer[k];
    }
}

void KFCurveNode::EvaluateCurvesExceptLayerRecursiveMult(double* values, DezTime time, int layerID, int* hint)
{
    // Multiplies into what values already holds, so it must start from ones for a plain product; a
    // channel that starts at zero stays zero. Layers of 2, 3 and 4 without the middle one give a
    // factor of 8.
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        if (node->mLayerID == layerID)
            continue;
        Scratch layer(node->ValueCount());
        node->EvaluateSpecificLayer(layer.Data(), time, node->mLayerID, hint);
        const int channels = std::min(node->GetCount(), GetCount());
        for (int k = 0; k < channels; ++k)
            values[k] *= layer[k];
    }
}

void KFCurveNode::EvaluateCurvesBeforeLayerRecursiveQuat(DezQuaternion& q, DezTime time, int layerID,
                                                         int* hint)
{
    // Stops at the first layer whose ID reaches layerID, relying on ascending order. Layers are
    // appended on the right, so layers 0 and 1 turn q into q * L0 * L1.
    for (KFCurveNode* node = this; node && node->mLayerID < layerID; node = node->mLayer)
    {
        Scratch layer(node->ValueCount());
        node->EvaluateSpecificLayer(layer.Data(), time, node->mLayerID, hint);
        q = q.Product(DezQuaternion(layer[0], layer[1], layer[2], layer[3]));
    }
}

void KFCurveNode::EvaluateCurvesAfterLayerRecursiveQuat(DezQuaternion& q, DezTime time, int layerID,
                                                        int* hint)
{
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        if (node->mLayerID <= layerID)
            continue;
        Scratch layer(node->ValueCount());
        node->EvaluateSpecificLayer(layer.Data(), time, node->mLayerID, hint);
        // Each later layer goes on the left, so layers 3 and 4 turn q into L4 * L3 * q.
        q = DezQuaternion(layer[0], layer[1], layer[2], layer[3]).Product(q);
    }
}

void KFCurveNode::EvaluateCurvesBeforeLayerRecursiveEulerXYZ(DezAMatrix& m, DezTime time, int layerID,
                                                             int* hint)
{
    // The rotation order of the node the call starts on is used for the angles of every layer
    // visited.
    const DezRotationOrder order(mRotationOrder);
    for (KFCurveNode* node = this; node && node->mLayerID < layerID; node = node->mLayer)
    {
        Scratch layer(node->ValueCount());
        node->EvaluateSpecificLayer(layer.Data(), time, node->mLayerID, hint);
        m = m * EulerToMatrix(order, layer.Data());
    }
}

void KFCurveNode::EvaluateCurvesAfterLayerRecursiveEulerXYZ(DezAMatrix& m, DezTime time, int layerID,
                                                            int* hint)
{
    const DezRotationOrder order(mRotationOrder);
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        // Earlier layers and layerID itself are skipped rather than ending the walk, because the
        // layers wanted come after them in the chain.
        if (node->mLayerID <= layerID)
            continue;
        Scratch layer(node->ValueCount());
        node->EvaluateSpecificLayer(layer.Data(), time, node->mLayerID, hint);
        m = m * EulerToMatrix(order, layer.Data());
    }
}

// ---- Neutral values ----------------------------------------------------------------------------

int KFCurveNode::GetZeroValueCount() const
{
    // Counts direct children, or the own curve when there are none, so a node with both reports
    // its children only. This is not ValueCount and must not be used to size evaluation buffers.
    switch (mLayerType)
    {
    case eLayerTypeNormal:
    case eLayerTypeTranslation:
    case eLayerTypeRotation:
    case eLayerTypeScaling:
    {
        const int count = GetCount();
        return count > 0 ? count : (mFCurve ? 1 : 0);
    }
    case eLayerTypeQuaternion:
        return 4;
    default:
        return 0;
    }
}

// The caller provides GetZeroValueCount slots. The values leave a fold unchanged: 0 for sums and
// rotations, 1 for scaling, and the identity 0, 0, 0, 1 for quaternions.
void KFCurveNode::GetZeroValues(double* values) const
{
    const int count = GetZeroValueCount();
    if (mLayerType == eLayerTypeQuaternion)
    {
        values[0] = values[1] = values[2] = 0.0;
        values[3] = 1.0;
        return;
    }
    const double neutral = mLayerType == eLayerTypeScaling ? 1.0 : 0.0;
    for (int i = 0; i < count; ++i)
        values[i] = neutral;
}

// ---- Key tests and deletions -------------------------------------------------------------------

namespace
{

// Whether the fractional key position lies on a key: within tolerance of the
// nearest index, or exactly on one for a zero tolerance. index receives the key.
bool MatchKey(double position, double tolerance, int keyCount, int& index)
{
    // Written as negated comparisons so that a NaN position is refused too. With no keys every
    // position fails, and index is left untouched on each refusal.
    if (!(position >= 0.0) || !(position < keyCount))
        return false;
    if (tolerance != 0.0)
    {
        const double nearest = std::round(position);
        // Tolerance is in key index units, not time, and a difference equal to it does not match.
        // With a tolerance of 0.1 and three keys, 1.95 matches key 2, while 2.95 rounds to 3 and
        // is refused because the last index is 2.
        if (!(std::fabs(nearest - position) < tolerance) || nearest >= keyCount)
            return false;
        index = static_cast<int>(nearest);
        return true;
    }
    if (position != std::floor(position))
        return false;
    index = static_cast<int>(position);
    return true;
}

} // namespace

bool KFCurveNode::IsKeyRecursive(DezTime time, int* hint, bool* selection, double tolerance, double minimum,
                                 double maximum, int& tested, int& keyed)
{
    // tested counts the selected curves and keyed those with a key here whose value lies within
    // minimum and maximum, both included. The counters run on through the whole tree, so the
    // caller must zero them first.
    if (mFCurve && KFCurveNodeSelected(selection, 0))
    {
        ++tested;
        int index = 0;
        if (MatchKey(mFCurve->KeyFind(time, hint), tolerance, mFCurve->KeyGetCount(), index))
        {
            const double value = mFCurve->InternalPriKeyRead(index)->mValue;
            if (value >= minimum && value <= maximum)
                ++keyed;
        }
    }
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        mChildren[i]->IsKeyRecursive(time, hint, KFCurveNodeSubMask(selection, i), tolerance, minimum,
                                     maximum, tested, keyed);
    return keyed > 0;
}

int KFCurveNode::IsKey(DezTime& time, int* hint, bool* selection, double tolerance, double minimum,
                       double maximum)
{
    int tested = 0;
    int keyed = 0;
    IsKeyRecursive(time, hint, selection, tolerance, minimum, maximum, tested, keyed);
    // 2 means every tested curve has a key, 1 some of them, 0 none. If no curve was tested both
    // counters are 0 and the result is 2.
    if (keyed == tested)
        return 2;
    return keyed > 0 ? 1 : 0;
}

bool KFCurveNode::DeleteKeyRecursive(DezTime time, bool* selection, double tolerance)
{
    bool removed = false;
    if (mFCurve && KFCurveNodeSelected(selection, 0))
    {
        int index = 0;
        // At most one key is removed from each curve per call.
        if (MatchKey(mFCurve->KeyFind(time, nullptr), tolerance, mFCurve->KeyGetCount(), index))
            removed = mFCurve->KeyRemove(index);
    }
    const int count = GetCount();
    // An unselected child is skipped with its whole subtree. The selection test comes first so
    // that the deletion never runs for such a child.
    for (int i = 0; i < count; ++i)
        if (KFCurveNodeSelected(selection, i) &&
            mChildren[i]->DeleteKeyRecursive(time, KFCurveNodeSubMask(selection, i), tolerance))
            removed = true;
    return removed;
}

bool KFCurveNode::DeleteKey(DezTime& time, bool* selection, double tolerance)
{
    const bool removed = DeleteKeyRecursive(time, selection, tolerance);
    // Stored candidate totals may still include the removed key. Clearing starts at the parent
    // when there is one, because its total contains this node's values, and it covers all layers.
    if (removed)
        (mParent ? mParent->mObjectLayer : mObjectLayer)->CandidateClear(0, true);
    return removed;
}

void KFCurveNode::Delete(DezTime start, DezTime stop)
{
    if (mFCurve)
        mFCurve->Delete(start, stop, false);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        mChildren[i]->Delete(start, stop);
}

// ---- Span replacement --------------------------------------------------------------------------

void KFCurveNode::Replace(KFCurveNode* source, DezTime start, DezTime stop, bool exactSpan, bool keyWhenEmpty,
                          DezTime offset)
{
    // Takes the source's span from start to stop and places it in this tree shifted by offset.
    // That is why this node is evaluated at start + offset and the source at start.
    if (!source)
        return;
    const int count = GetCount();
    if (mLayerType == eLayerTypeQuaternion)
    {
        // Both ends are measured before any curve changes. The lengths of this node's quaternions
        // there are handed on as scales: (0, 0, 0, 1) gives 1 and (0, 0, 0, 2) gives 2.
        Scratch first(ValueCount());
        Scratch last(ValueCount());
        Evaluate(first.Data(), start + offset);
        Evaluate(last.Data(), stop + offset);
        const double startLength = DezQuaternion(first[0], first[1], first[2], first[3]).Length();
        const double stopLength = DezQuaternion(last[0], last[1], last[2], last[3]).Length();
        if (count == source->GetCount())
            ReplaceForQuaternion(source, start, stop, startLength, stopLength, exactSpan, keyWhenEmpty,
                                 offset);
        return;
    }

    if (mLayerType == eLayerTypeRotation)
    {
        KFCurve* mine[3] = {};
        KFCurve* theirs[3] = {};
        // All three angles have to be replaced together, so both sides need exactly three
        // children, each with a curve; otherwise nothing changes. The loop condition also prevents
        // indexing children that do not exist.
        bool complete = count == 3 && source->GetCount() == 3;
        for (int j = 0; complete && j < 3; ++j)
        {
            mine[j] = mChildren[j]->mFCurve;
            theirs[j] = source->mChildren[j]->mFCurve;
            complete = mine[j] && theirs[j];
        }
        if (!complete)
            return;
        const DezTime s = start + offset;
        const DezTime e = stop + offset;
        // k becomes the furthest key position at the span's start among the three curves. Above
        // zero, at least one of them already has a key before that point, and the inserted span
        // must continue from it.
        double k = mine[2]->KeyFind(s, nullptr);
        k = std::max(k, mine[1]->KeyFind(s, nullptr));
        k = std::max(k, mine[0]->KeyFind(s, nullptr));

        Scratch a(ValueCount()), b(ValueCount());
        Scratch c(source->ValueCount()), d(source->ValueCount());
        // All four end values are read before the loop below rewrites the curves: a and b are this
        // node at the span's ends, c and d the source at its own.
        Evaluate(a.Data(), s);
        Evaluate(b.Data(), e);
        source->Evaluate(c.Data(), start);
        source->Evaluate(d.Data(), stop);
        const DezVector4 A(a[0], a[1], a[2], 0.0), B(b[0], b[1], b[2], 0.0), C(c[0], c[1], c[2], 0.0);
        DezVector4 D(d[0], d[1], d[2], 0.0);
        DezVector4 inside;
        bool flipInside = false;
        if (k > 0)
        {
            // Finds the shift that makes the source's first angles continue from this node's. D
            // then gets the same shift, so it holds the end angles as inserted: C at 10, A at 370
            // and D at 50 give a shift of 360 and a D of 410.
            flipInside = GetContinuousOffset(inside, C, A);
            D[0] += inside[0];
            // In a flip the middle angle is mirrored, so it is subtracted from the offset instead
            // of added to it.
            D[1] = flipInside ? inside[1] - D[1] : D[1] + inside[1];
            D[2] += inside[2];
        }
        DezVector4 after;
        // The rest of this node's curve is matched to the shifted D, not to the source's raw end
        // value, so this must follow the adjustment above.
        const bool flipAfter = GetContinuousOffset(after, B, D);
        // Only the middle channel receives the flip flags, since the outer two are merely shifted
        // in either case.
        for (int j = 0; j < 3; ++j)
            mine[j]->ReplaceForEulerXYZ(theirs[j], start, stop, static_cast<float>(inside[j]),
                                        static_cast<float>(after[j]), j == 1 && flipInside,
                                        j == 1 && flipAfter, exactSpan, keyWhenEmpty, offset);
        return;
    }

    if (mFCurve && source->mFCurve)
        mFCurve->Replace(source->mFCurve, start, stop, exactSpan, keyWhenEmpty, offset);
    // Children are paired by position, so differing counts leave them all alone, although the own
    // curve may already have been replaced.
    if (count == source->GetCount())
        for (int i = 0; i < count; ++i)
            mChildren[i]->Replace(source->mChildren[i], start, stop, exactSpan, keyWhenEmpty, offset);
}

void KFCurveNode::ReplaceForQuaternion(KFCurveNode* source, DezTime start, DezTime stop, double startScale,
                                       double stopScale, bool exactSpan, bool keyWhenEmpty, DezTime offset)
{
    if (!source)
        return;
    const int channels = std::min({GetCount(), source->GetCount(), 4});
    // Components without a curve on either side are skipped, and the others are still replaced
    // with the same pair of scales.
    for (int i = 0; i < channels; ++i)
    {
        KFCurve* mine = mChildren[i]->mFCurve;
        KFCurve* theirs = source->mChildren[i]->mFCurve;
        if (mine && theirs)
            mine->ReplaceForQuaternion(theirs, start, stop, static_cast<float>(startScale),
                                       static_cast<float>(stopScale), exactSpan, keyWhenEmpty, offset);
    }
}

// ---- Rotation continuity -----------------------------------------------------------------------

bool KFCurveNode::GetContinuousOffset(DezVector4& offset, const DezVector4& a, const DezVector4& b)
{
    // Computes what to add to a so that it lies as near as possible to b without changing the
    // rotation. When the result is true, the middle angle is offset[1] - a[1] instead of a[1] +
    // offset[1].
    const DezRotationOrder order(mRotationOrder);
    DezVector4 scratch;
    const bool flip = order.V2VRef(scratch, a, b);
    // Adding 180 to the outer angles and mirroring the middle one describes the same rotation, so
    // e is the equivalent form that V2VRef chose.
    const DezVector4 e = flip ? DezVector4(a[0] + 180.0, 180.0 - a[1], a[2] + 180.0, a[3]) : a;
    for (int c = 0; c < 3; ++c)
    {
        double turns = 0.0;
        // Splits the difference into whole turns and a remainder of the same sign, then rounds to
        // the nearest turn. For a at 10 and b at 350 without a flip, 340 / 360 leaves 0.944, so
        // one turn is added and 10 becomes 370.
        const double fraction = std::modf((b[c] - e[c]) / 360.0, &turns);
        // The limit sits just above one half, so a difference of exactly 180 degrees adds no turn
        // in either direction.
        if (fraction > 0.5000000000000002)
            turns += 1.0;
        if (fraction < -0.5000000000000002)
            turns -= 1.0;
        // The extra 180 is the constant part of the flipped form, in x + 180 as well as in 180 -
        // y.
        offset[c] = turns * 360.0 + (flip ? 180.0 : 0.0);
    }
    return flip;
}

void KFCurveNode::GetContinuousRotation(DezVector4& out, const DezVector4& in, DezTime time)
{
    // Applies only to a node with three channels and no own curve; otherwise out is not written.
    if (mFCurve || GetCount() != 3)
        return;
    DezVector4 reference(0.0, 0.0, 0.0, 0.0);
    // An earlier key supplies the reference angles. Getting the same time back, or minus infinity,
    // is treated as having none, and the reference stays at zero.
    const DezTime previous = GetPrevKeyTime(time);
    if (previous != time && previous != DezTimeMinusInfinite)
    {
        Scratch angles(ValueCount());
        Evaluate(angles.Data(), previous);
        reference = DezVector4(angles[0], angles[1], angles[2], 0.0);
    }
    // Writes the form of the same rotation closest to the reference, so that a key set here does
    // not spin through extra turns.
    DezRotationOrder(mRotationOrder).V2VRef(out, in, reference);
}

// ---- Candidates --------------------------------------------------------------------------------

void KFCurveNode::SetCandidateTotalValue(const double* values)
{
    // Copies the full member array, so values must hold that many elements even if the node yields
    // fewer.
    std::memcpy(mCandidateTotalValue, values, sizeof(mCandidateTotalValue));
}

bool KFCurveNode::CandidateClear(int layerID, bool subLayers)
{
    layerID = GetCorrectLayerID(layerID);
    if (mLayerID != layerID)
    {
        // A next layer with an ID beyond the wanted one means the layer is not in the chain.
        // Nothing is cleared then, and the result is still true.
        if (mLayer && mLayer->mLayerID <= layerID)
            return mLayer->CandidateClear(layerID, subLayers);
        return true;
    }
    if (mFCurve)
        mFCurve->CandidateClear();
    mCandidateSpecificMethod = 1;
    mCandidateTotalMethod = 1;
    // Together with the reset method, the infinite time keeps GeneralEvaluate from matching an old
    // total at an ordinary time.
    mCandidateTotalTime = DezTimeInfinite;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        mChildren[i]->CandidateClear(layerID, subLayers);
    if (subLayers)
        CandidateClearSubLayers();
    return true;
}

void KFCurveNode::CandidateClearSubLayers()
{
    if (!mLayer)
        return;
    // The deepest layer is cleared first. The call after it passes false because the layers
    // further down are already done and would otherwise be cleared again at each level.
    mLayer->CandidateClearSubLayers();
    mLayer->CandidateClear(mLayer->mLayerID, false);
}

} // namespace diviva
