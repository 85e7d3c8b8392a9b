// KFCurveNode: candidates. A total candidate records what the whole layer stack
// should give at a time; solving the layer combination turns it into the values
// of one layer, whose curves then hold the candidates until they are keyed.
//
// Buffers are sized by the node's value count, so wide nodes (matrices, wider
// layers read from files) are never written past. A rotation or quaternion
// node's total holds Euler angles, as the full evaluation records them.
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/kfcurveplotimpl.h"

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <new>
#include <vector>

namespace diviva
{

namespace
{

// Takes exactly three Euler angles and goes through a rotation matrix, because the totals of a
// quaternion node hold angles while its channels and layer products work on quaternion components.
DezQuaternion QuaternionOfAngles(const double* angles)
{
    DezAMatrix m;
    m.SetR(DezVector4(angles[0], angles[1], angles[2], 0.0));
    return m.GetQ();
}

// Maps a time through the warp node: the warp's first value, read as seconds, becomes the new
// time. A null warp, or one that yields no value, leaves the time as it was.
DezTime WarpedTime(KFCurveNode* warp, DezTime time)
{
    if (!warp)
        return time;
    KFValueBuffer value(KFCurveNodeValueCount(warp));
    int hint = 0;
    // CandidateEvaluate returns the position just past the last value it wrote, so a result beyond
    // the start of the buffer proves that value[0] was filled.
    if (warp->CandidateEvaluate(value.Data(), time, &hint) > value.Data())
        time.SetSecondDouble(value[0]);
    return time;
}

} // namespace

// ---- Saved states ------------------------------------------------------------------------------

KFCurveNodeCandidateState::KFCurveNodeCandidateState()
    : mCandidateTotalTime(0), mFCurveCandidateTime(0), mSubStates{nullptr, nullptr, nullptr, nullptr},
      mNextLayerState(nullptr), mLayerID(0)
{
}

KFCurveNodeCandidateState::~KFCurveNodeCandidateState()
{
    Release();
}

// Memory comes from DezMalloc with a placement new, so a state made here must go back through
// Destroy; a plain delete would mismatch the allocator.
KFCurveNodeCandidateState* KFCurveNodeCandidateState::Create()
{
    return new (DezMalloc(sizeof(KFCurveNodeCandidateState))) KFCurveNodeCandidateState();
}

// Counterpart of Create: runs the destructor by hand, which releases the sub-states and the rest
// of the layer chain, then frees the block. Null is accepted, so empty slots need no test by the
// caller.
void KFCurveNodeCandidateState::Destroy(KFCurveNodeCandidateState* state)
{
    if (!state)
        return;
    state->~KFCurveNodeCandidateState();
    DezFree(state);
}

// Frees everything this state owns and leaves the pointers null, so the same state can be filled
// again or destroyed afterwards without a double free.
void KFCurveNodeCandidateState::Release()
{
    for (KFCurveNodeCandidateState*& sub : mSubStates)
    {
        Destroy(sub);
        sub = nullptr;
    }
    // The layer states form a chain whose length comes from the tree: freed in a loop.
    KFCurveNodeCandidateState* next = mNextLayerState;
    mNextLayerState = nullptr;
    while (next)
    {
        KFCurveNodeCandidateState* after = next->mNextLayerState;
        // The link must be cut before Destroy. Otherwise the destructor's own Release would free
        // the remaining chain, and the saved pointer to the following state would dangle.
        next->mNextLayerState = nullptr;
        Destroy(next);
        next = after;
    }
}

// Saves this node and the layers after it as a chain with one state per layer, in layer order.
// Each node's children are saved by recursion into the sub-states of its own state. The caller
// owns the first state; the others belong to the state that points to them.
void KFCurveNode::GetCandidateState(KFCurveNodeCandidateState& state)
{
    KFCurveNodeCandidateState* target = &state;
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        // Drops whatever an earlier use left in the state, so old sub-states are not leaked when
        // the slots are assigned below.
        target->Release();
        target->mLayerID = node->mLayerID;
        target->mCandidateSpecificMethod = node->mCandidateSpecificMethod;
        target->mCandidateTotalMethod = node->mCandidateTotalMethod;
        std::copy(node->mCandidateTotalValue, node->mCandidateTotalValue + 4, target->mCandidateTotalValue);
        target->mCandidateTotalTime = node->mCandidateTotalTime;
        if (node->mFCurve)
        {
            target->mFCurveCandidateValue = node->mFCurve->CandidateGet();
            target->mFCurveValue = node->mFCurve->GetValue();
            target->mFCurveCandidateTime = node->mFCurve->CandidateGetTime();
        }
        // A state has four sub-state slots, so children from the fifth on are not recorded.
        const int count = std::min(node->GetCount(), 4);
        for (int i = 0; i < count; ++i)
        {
            target->mSubStates[i] = KFCurveNodeCandidateState::Create();
            node->mChildren[i]->GetCandidateState(*target->mSubStates[i]);
        }
        // Leaving before the next Create keeps the chain as long as the layer list, with no empty
        // state at its end.
        if (!node->mLayer)
            break;
        target->mNextLayerState = KFCurveNodeCandidateState::Create();
        target = target->mNextLayerState;
    }
}

// Puts a saved state back. With removeLayers set on the base node, layers missing from the state
// are removed first; then both chains are walked in step, stopping at the end of the shorter one.
void KFCurveNode::SetCandidateState(const KFCurveNodeCandidateState& state, bool removeLayers)
{
    if (removeLayers && mLayerID == 0)
    {
        // Both chains ascend: one merge walk finds the layers the state does not know.
        std::vector<int> stale;
        const KFCurveNodeCandidateState* saved = &state;
        // Example: with layers 0, 1, 2 and a state holding 0 and 2, node 1 moves the saved
        // position on to 2, finds no match and is listed; node 2 then matches and stays.
        for (KFCurveNode* node = this; node; node = node->mLayer)
        {
            while (saved && saved->mLayerID < node->mLayerID)
                saved = saved->mNextLayerState;
            if (!saved || saved->mLayerID != node->mLayerID)
                stale.push_back(node->mLayerID);
        }
        // Removal waits until the walk is over because RemoveLayer changes the list being walked.
        // This node's own ID is skipped, so the base survives even if the state does not hold its
        // ID.
        for (int id : stale)
            if (id != mLayerID)
                RemoveLayer(id, true);
    }
    const KFCurveNodeCandidateState* saved = &state;
    for (KFCurveNode* node = this; node && saved; node = node->mLayer, saved = saved->mNextLayerState)
    {
        node->mCandidateSpecificMethod = saved->mCandidateSpecificMethod;
        node->mCandidateTotalMethod = saved->mCandidateTotalMethod;
        std::copy(saved->mCandidateTotalValue, saved->mCandidateTotalValue + 4, node->mCandidateTotalValue);
        node->mCandidateTotalTime = saved->mCandidateTotalTime;
        if (node->mFCurve)
        {
            node->mFCurve->CandidateSet(saved->mFCurveCandidateTime, saved->mFCurveCandidateValue);
            node->mFCurve->SetValue(static_cast<float>(saved->mFCurveValue));
        }
        const int count = std::min(node->GetCount(), 4);
        // Children get removeLayers as false, since layer removal was already settled by the outer
        // call. A child with no saved sub-state keeps its present values.
        for (int i = 0; i < count; ++i)
            if (saved->mSubStates[i])
                node->mChildren[i]->SetCandidateState(*saved->mSubStates[i], false);
    }
}

// ---- Solving one layer -------------------------------------------------------------------------

void KFCurveNode::ComputeCandidateForLayer(double* out, const double* total, DezTime time, int layerID,
                                           int* hint)
{
    // Solves the stack backwards: the other layers are evaluated at the given time and their share
    // is taken out of the total, which leaves what layer layerID must hold to reach it. Only out
    // is written; curves and stored candidates stay as they are. How the share is removed depends
    // on how this layer type combines.
    const int count = GetCount();
    switch (mLayerType)
    {
    case eLayerTypeNormal:
    case eLayerTypeTranslation:
    case eLayerTypeScaling:
    {
        // The layers other than layerID are combined into one value per channel, by product for
        // scaling and by sum otherwise. A total of 10 with the others adding up to 7 leaves 3; for
        // scaling, a total of 6 with the others multiplying to 2 also leaves 3.
        KFValueBuffer others(KFCurveNodeValueCount(this));
        GetZeroValues(others.Data());
        const bool scaling = mLayerType == eLayerTypeScaling;
        if (scaling)
            EvaluateCurvesExceptLayerRecursiveMult(others.Data(), time, layerID, hint);
        else
            EvaluateCurvesExceptLayerRecursiveAdd(others.Data(), time, layerID, hint);
        if (mFCurve)
            out[0] = scaling ? total[0] / others[0] : total[0] - others[0];
        for (int k = 0; k < count; ++k)
            out[k] = scaling ? total[k] / others[k] : total[k] - others[k];
        break;
    }
    case eLayerTypeRotation:
    {
        // The total is before * layer * after, so the layer is found by multiplying with the
        // inverses on their own sides; rotations do not commute, and swapping sides would give
        // another result. About one shared axis, a total of 90 with 30 before and 20 after leaves
        // 40.
        const DezRotationOrder order(mRotationOrder);
        DezAMatrix wanted, after, before;
        order.V2M(wanted, DezVector4(total[0], total[1], total[2], 0.0));
        EvaluateCurvesAfterLayerRecursiveEulerXYZ(after, time, layerID, hint);
        EvaluateCurvesBeforeLayerRecursiveEulerXYZ(before, time, layerID, hint);
        DezVector4 r;
        order.M2V(r, before.Inverse() * wanted * after.Inverse());
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
        break;
    }
    case eLayerTypeQuaternion:
    {
        // The total holds Euler angles; the layer's channels hold quaternion components.
        DezQuaternion wanted = QuaternionOfAngles(total);
        DezQuaternion current;
        for (int i = 0; i < 4; ++i)
        {
            // A missing child or curve counts as the identity quaternion's component: 0 for the
            // first three, 1 for the fourth.
            KFCurveNode* child = Get(i);
            current[i] =
                child && child->mFCurve ? double(child->mFCurve->Evaluate(time, hint)) : (i == 3 ? 1.0 : 0.0);
        }
        // A quaternion and its negative are the same rotation. Taking the sign nearer to the
        // layer's present components keeps the channels from jumping: with current (0, 0, 0, 1), a
        // wanted (0, 0, 0, -1) has dot product -1 and is turned into (0, 0, 0, 1).
        if (current.DotProduct(wanted) < 0.0)
            wanted = wanted * -1.0;
        DezQuaternion before, after;
        EvaluateCurvesBeforeLayerRecursiveQuat(before, time, layerID, hint);
        EvaluateCurvesAfterLayerRecursiveQuat(after, time, layerID, hint);
        // Negating the first three components gives the conjugate, which is the inverse for unit
        // quaternions. The product below then strips the other layers as the rotation case does
        // with matrices.
        for (int i = 0; i < 3; ++i)
        {
            before[i] = -before[i];
            after[i] = -after[i];
        }
        const DezQuaternion q = before.Product(wanted.Product(after));
        for (int i = 0; i < 4; ++i)
            out[i] = q[i];
        break;
    }
    // Other layer types do no combining here, so the total is handed over unchanged.
    default:
        if (mFCurve)
            out[0] = total[0];
        for (int k = 0; k < count; ++k)
            out[k] = total[k];
        break;
    }
}

// ---- Setting -----------------------------------------------------------------------------------

double* KFCurveNode::CandidateSet(DezTime time, double* values, int layerID, int)
{
    // Records a total for the whole stack and returns the position after the values it consumed,
    // so a parent can feed its children from one array. Only the base node does this: a node of a
    // higher layer returns the pointer unmoved and stores nothing.
    layerID = GetCorrectLayerID(layerID);
    if (mLayerID != 0)
        return values;
    time = WarpedTime(mTimeWarp, time);

    const int count = GetCount();
    // A node's own curve is tested only when it has no parent; for a child, the parent's loop
    // below covers it through KeyGetCountOnChild.
    const bool ownUnkeyed = !mParent && mFCurve && KeyGetCount(true) == 0;
    std::vector<int> unkeyed;
    for (int i = 0; i < count; ++i)
        if (KeyGetCountOnChild(i) == 0)
            unkeyed.push_back(i);
    // A channel without keys takes the solved value as its plain curve value, and its candidate is
    // cleared. The solve runs before the layer is created, so it sees the stack as it stood.
    if (ownUnkeyed || !unkeyed.empty())
    {
        KFValueBuffer solved(KFCurveNodeValueCount(this));
        ComputeCandidateForLayer(solved.Data(), values, time, layerID, nullptr);
        KFCurveNode* layer = LayerGet(layerID);
        if (!layer)
        {
            CreateLayerAt(layerID);
            layer = LayerGet(layerID);
        }
        // CreateLayerAt may leave no layer to find, so the second lookup is checked before use.
        if (layer)
        {
            if (mFCurve && layer->mFCurve)
            {
                layer->mFCurve->SetValue(static_cast<float>(solved[0]));
                layer->mFCurve->CandidateClear();
            }
            for (int i : unkeyed)
            {
                KFCurveNode* child = layer->Get(i);
                if (child && child->mFCurve)
                {
                    child->mFCurve->SetValue(static_cast<float>(solved[i]));
                    child->mFCurve->CandidateClear();
                }
            }
        }
    }

    // Method codes: 1 means the candidates sit on a layer's curves, 2 means a total is held and
    // not yet solved, and 3 means a total was solved into a layer. CandidateKey tests the bit
    // shared by 2 and 3 to see that a total was involved.
    mCandidateSpecificMethod = 2;
    mCandidateTotalMethod = 2;
    mCandidateTotalTime = time;
    int stored = 0;
    if (mFCurve)
        mCandidateTotalValue[stored++] = *values++;

    if (mLayerType == eLayerTypeQuaternion)
    {
        // Three Euler angles: kept as the total, given to the channels as a quaternion.
        for (int i = 0; i < 3 && stored < 4; ++i)
            mCandidateTotalValue[stored++] = values[i];
        // Three angles are consumed but up to four channels are fed, so the children get their
        // components from a local variable and the return value moves by three, not by the child
        // count.
        const DezQuaternion q = QuaternionOfAngles(values);
        for (int i = 0; i < count && i < 4; ++i)
        {
            double component = q[i];
            mChildren[i]->CandidateSet(time, &component, 0, i);
        }
        return values + 3;
    }
    for (int i = 0; i < count; ++i)
    {
        // Only the first four children have a slot in the total; later ones still receive their
        // value and move the pointer on.
        if (i < 4)
            mCandidateTotalValue[i] = *values;
        values = mChildren[i]->CandidateSet(time, values, 0, i);
    }
    return values;
}

// Puts values straight onto the curves of one layer, creating it when it is missing. Each node
// passed on the way is marked with method 1, so readers go to the curves and not to a stored
// total.
double* KFCurveNode::CandidateSetSpecificLayer(DezTime time, double* values, int layerID)
{
    layerID = GetCorrectLayerID(layerID);
    time = WarpedTime(mTimeWarp, time);
    KFCurveNode* node = this;
    for (;;)
    {
        node->mCandidateSpecificMethod = 1;
        node->mCandidateTotalMethod = 1;
        if (node->mLayerID == layerID)
            break;
        KFCurveNode* next = node->mLayer;
        // IDs ascend along the chain. With layers 0, 2, 5 and layerID 3, the walk goes from 0 to
        // 2, sees that 5 is too high, and creates layer 3 between them.
        if (next && next->mLayerID <= layerID)
        {
            node = next;
            continue;
        }
        KFCurveNode* created = node->LayerCreate(layerID, !next);
        if (!created)
            return values;
        // Hooks the higher layers on behind the new node; without this they would drop out of the
        // chain.
        created->mLayer = next;
        mObjectLayer->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
        node = created;
    }
    if (node->mFCurve)
    {
        node->mFCurve->CandidateSet(time, *values);
        // A curve with no keys also takes the number as its plain value, not just as a candidate.
        if (node->mFCurve->KeyGetCount() == 0)
            node->mFCurve->SetValue(static_cast<float>(*values));
        ++values;
    }
    const int count = node->GetCount();
    for (int i = 0; i < count; ++i)
        values = node->mChildren[i]->CandidateSetSpecificLayer(time, values, layerID);
    return values;
}

// Turns a stored total into curve candidates of one layer. It does nothing unless this is the base
// node with an unsolved total, so a repeated call has no effect.
void KFCurveNode::FromTotalCandidateToSpecificCandidate(int layerID)
{
    if (mLayerID != 0 || !IsCandidate() || mCandidateSpecificMethod != 2)
        return;
    const int width = KFCurveNodeValueCount(this);
    KFValueBuffer solved(width), total(width);
    std::copy(mCandidateTotalValue, mCandidateTotalValue + 4, total.Data());
    int hint = 0;
    ComputeCandidateForLayer(solved.Data(), total.Data(), mCandidateTotalTime, layerID, &hint);
    CandidateSetSpecificLayer(mCandidateTotalTime, solved.Data(), layerID);
    // Must follow CandidateSetSpecificLayer, which sets both methods to 1. The 3 blocks a second
    // solve yet still tells CandidateKey that a total was involved, and the 2 keeps the total
    // readable through CandidateGet.
    mCandidateSpecificMethod = 3;
    mCandidateTotalMethod = 2;
}

// ---- Reading -----------------------------------------------------------------------------------

double* KFCurveNode::CandidateGet(double* out, int) const
{
    // With no total held, the pointer comes back unmoved, which is how a caller sees that nothing
    // was written.
    if (mCandidateTotalMethod != 2)
        return out;
    int stored = 0;
    if (mFCurve)
        *out++ = mCandidateTotalValue[stored++];
    // Only four totals are kept: exactly the values written are reported.
    const int wanted = mLayerType == eLayerTypeQuaternion ? 3 : GetCount();
    const int written = std::min(wanted, 4 - stored);
    // The index mirrors the layout made by CandidateSet: a quaternion node's angles follow its own
    // curve value, while other nodes keep child i in slot i. A node with 16 children and no curve
    // reports 4 values.
    for (int i = 0; i < written; ++i)
        *out++ = mCandidateTotalValue[mLayerType == eLayerTypeQuaternion ? stored + i : i];
    return out;
}

// Each curve visited overwrites time, so the caller ends up with the time of the last one. If
// there is no curve at all, time is left untouched.
double* KFCurveNode::CandidateGetWithTime(double* out, DezTime& time)
{
    if (mFCurve)
    {
        *out++ = mFCurve->CandidateGet();
        time = mFCurve->CandidateGetTime();
    }
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        out = mChildren[i]->CandidateGetWithTime(out, time);
    return out;
}

// Copies four values whatever the channel count, so out needs room for four.
void KFCurveNode::CandidateGetTotalCandidate(double* out, DezTime& time) const
{
    std::copy(mCandidateTotalValue, mCandidateTotalValue + 4, out);
    time = mCandidateTotalTime;
}

// Reads one layer's candidate, solving a pending total if needed. A null result means the layer is
// not in the chain, and out then holds the zero values.
double* KFCurveNode::CandidateGetSpecificLayer(double* out, DezTime& time, int layerID)
{
    layerID = GetCorrectLayerID(layerID);
    if (mCandidateSpecificMethod == 2)
    {
        if (layerID != mLayerID)
        {
            // The layer may lie further along the chain, so the question is passed on as long as
            // the next ID does not exceed the one wanted.
            if (mLayer && mLayer->mLayerID <= layerID)
                return mLayer->CandidateGetSpecificLayer(out, time, layerID);
            if (mLayer)
            {
                GetZeroValues(out);
                return nullptr;
            }
            // Four totals are kept; the solve reads one per channel.
            KFValueBuffer total(KFCurveNodeValueCount(this));
            CandidateGetTotalCandidate(total.Data(), time);
            ComputeCandidateForLayer(out, total.Data(), time, layerID, nullptr);
            return out;
        }
        // The layer asked for is this node itself: the total is first moved onto its curves, and
        // CandidateGetWithTime below then reads them.
        FromTotalCandidateToSpecificCandidate(layerID);
    }
    if (mLayerID == layerID)
        return CandidateGetWithTime(out, time);
    if (mLayer && mLayer->mLayerID <= layerID)
        return mLayer->CandidateGetSpecificLayer(out, time, layerID);
    GetZeroValues(out);
    return nullptr;
}

// ---- Keying ------------------------------------------------------------------------------------

bool KFCurveNode::CandidateKey(int* hint, int layerID, bool* selection, bool neutral, int interpolation,
                               int tangentMode, int style, bool applyToExisting, DezTime time,
                               double tolerance)
{
    // Gathers the wanted values in v, solves them for the layer into w, puts w on that layer's
    // curves, keys them there and clears the candidates. In neutral mode the zero values are keyed
    // instead.
    const int width = KFCurveNodeValueCount(this);
    KFValueBuffer zero(width), v(width), w(width), layer(width);
    GetZeroValues(zero.Data());
    layerID = GetCorrectLayerID(layerID);

    DezTime candidateTime;
    bool reevaluate = false;
    const int count = GetCount();
    if (IsCandidate())
    {
        candidateTime = mCandidateTotalTime;
        const bool fromCurves = mCandidateSpecificMethod == 1;
        int j = 0;
        if (mFCurve)
        {
            v[j] = fromCurves ? mFCurve->CandidateGet() : mCandidateTotalValue[0];
            ++j;
        }
        // A quaternion node has four channels but its total holds three Euler angles.
        const int channels = mLayerType == eLayerTypeQuaternion ? 3 : count;
        for (int i = 0; i < channels && j < width; ++i, ++j)
        {
            KFCurve* curve = i < count ? mChildren[i]->mFCurve : nullptr;
            if (fromCurves)
                v[j] = curve ? curve->CandidateGet() : 0.0;
            else
                v[j] = j < 4 ? mCandidateTotalValue[j] : 0.0;
        }
        // DezTimeInfinite stands for no time given. Whichever of the two times is missing is taken
        // from the other; when the candidate lacked one, its values are evaluated again at the
        // caller's time. If both are missing, nothing is keyed and the candidates are just cleared
        // below.
        if (time == DezTimeInfinite)
            time = candidateTime;
        else if (candidateTime == DezTimeInfinite)
        {
            candidateTime = time;
            reevaluate = true;
        }
    }
    else
    {
        CandidateEvaluate(v.Data(), time, hint);
        candidateTime = time;
        reevaluate = time != DezTimeInfinite;
    }

    if (mObjectLayer && mObjectLayer->mTimeWarp)
    {
        KFValueBuffer warped(KFCurveNodeValueCount(mObjectLayer->mTimeWarp));
        if (mObjectLayer->mTimeWarp->CandidateEvaluate(warped.Data(), time, nullptr) > warped.Data())
            time.SetSecondDouble(warped[0]);
    }
    if (reevaluate)
    {
        v.Zero();
        CandidateEvaluate(v.Data(), candidateTime, hint);
    }

    // Null when the layer does not exist yet. There are then no present angles to stay close to,
    // and CandidateSetSpecificLayer creates the layer further down.
    KFCurveNode* target = LayerGet(layerID);
    const bool rotation = mLayerType == eLayerTypeRotation;
    const bool converted = (mCandidateSpecificMethod & 2) != 0;
    if (!neutral)
    {
        if (candidateTime == DezTimeInfinite)
        {
            mObjectLayer->CandidateClear(0, true);
            return true;
        }
        ComputeCandidateForLayer(w.Data(), v.Data(), time, layerID, hint);
        if (rotation && target)
        {
            if (converted)
            {
                // Angles read back from a matrix are not unique: -170 and 190 are the same turn.
                // The layer's present angles therefore go in as the reference for
                // KFContinuousAngles.
                EvaluateSpecificLayer(layer.Data(), time, layerID, hint);
                KFContinuousAngles(mRotationOrder, w.Data(), layer.Data());
            }
            else
            {
                CandidateEvaluateSpecificLayer(w.Data(), time, layerID, hint);
            }
        }
        else if (!rotation && mCandidateSpecificMethod == 1)
        {
            // The candidates were set on the layer's curves directly, so they are read back from
            // there and replace the solved values.
            CandidateEvaluateSpecificLayer(w.Data(), time, layerID, hint);
        }
    }
    else
    {
        if (time == DezTimeInfinite)
        {
            mObjectLayer->CandidateClear(0, true);
            return true;
        }
        w.CopyFrom(zero.Data());
        if (rotation && converted && target)
        {
            EvaluateSpecificLayer(layer.Data(), time, layerID, hint);
            KFContinuousAngles(mRotationOrder, w.Data(), layer.Data());
        }
    }

    // The order matters: this call creates a missing layer and loads the curve candidates, the
    // next one keys only what it finds there, and clearing comes last because it discards them.
    CandidateSetSpecificLayer(time, w.Data(), layerID);
    CandidateKeySpecificLayer(hint, layerID, selection, interpolation, tangentMode, style, applyToExisting,
                              time, tolerance);
    mObjectLayer->CandidateClear(0, true);
    return true;
}

bool KFCurveNode::CandidateKeySpecificLayer(int* hint, int layerID, bool* selection, int interpolation,
                                            int tangentMode, int style, bool applyToExisting, DezTime time,
                                            double tolerance)
{
    // Keys the candidates already held by one layer's curves, recursing through its children.
    // Unlike CandidateSetSpecificLayer it creates nothing: when the ascending IDs pass layerID
    // without a match, it returns true with no key set.
    layerID = GetCorrectLayerID(layerID);
    KFCurveNode* node = this;
    while (node->mLayerID != layerID)
    {
        if (!node->mLayer || node->mLayer->mLayerID > layerID)
            return true;
        node = node->mLayer;
    }
    // The node's own curve is governed by entry 0 of the selection; child i is governed by entry i
    // and receives its own part of the mask.
    if (node->mFCurve && KFCurveNodeSelected(selection, 0))
        node->mFCurve->CandidateKey(hint, interpolation, tangentMode, style, applyToExisting, time,
                                    tolerance);
    const int count = node->GetCount();
    for (int i = 0; i < count; ++i)
        if (KFCurveNodeSelected(selection, i))
            node->mChildren[i]->CandidateKeySpecificLayer(hint, layerID, KFCurveNodeSubMask(selection, i),
                                                          interpolation, tangentMode, style, applyToExisting,
                                                          time, tolerance);
    return true;
}

} // namespace diviva
