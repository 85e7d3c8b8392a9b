// KFCurveNode: layer types, the layer chain, and clones and copies of trees.
#include "diviva/animation/kfcurvenode.h"

#include "diviva/animation/kdatatypes.h"
#include "diviva/objects/dezalloc.h"

#include <cstring>
#include <new>

namespace diviva
{

namespace
{

// The neutral value of channel index for a layer type (what a layer holds when
// it changes nothing).
double NeutralValue(int layerType, int index)
{
    // A scale of 1 leaves a size as it is, whereas 0 would collapse it, so this applies to every
    // index.
    if (layerType == KFCurveNode::eLayerTypeScaling)
        return 1.0;
    // Together with the zeros for indices 0 to 2 this forms the identity quaternion (0, 0, 0, 1).
    if (layerType == KFCurveNode::eLayerTypeQuaternion && index == 3)
        return 1.0;
    return 0.0;
}

KFCurveNode* NewNode(const char* name, const char* timeWarpName, KDataType* type, int layerType, int layerID)
{
    // The constructor runs by placement new in memory from DezMalloc, so a node must not be
    // released with a plain delete.
    return new (DezMalloc(sizeof(KFCurveNode))) KFCurveNode(name, timeWarpName, type, layerType, layerID);
}

} // namespace

// ---- Chain queries -----------------------------------------------------------------------------

KFCurveNode* KFCurveNode::LayerGet(int id)
{
    // Relies on the chain being sorted by ascending mLayerID, with this node as its first entry.
    // In a chain 0, 2, 5 a search for 3 stops at 5. Code that links layers must keep that order,
    // or existing layers are no longer found.
    for (KFCurveNode* node = this; node; node = node->mLayer)
    {
        if (node->mLayerID == id)
            return node;
        if (node->mLayerID > id)
            return nullptr;
    }
    return nullptr;
}

KFCurveNode* KFCurveNode::GetLayerNode(int id)
{
    return LayerGet(GetCorrectLayerID(id));
}

KFCurveNode* KFCurveNode::GetPreviousLayer(int id)
{
    if (id == 0)
        return nullptr;
    // Yields the node after which the layer stands or would be inserted. In a chain 0, 2, 5, both
    // 5 and 3 give node 2, and 9 gives node 5. A result therefore does not prove that the layer
    // exists.
    KFCurveNode* node = this;
    while (node->mLayer && node->mLayer->mLayerID < id)
        node = node->mLayer;
    return node;
}

KFCurveNode* KFCurveNode::GetCorrectLayer(int id, bool create)
{
    KFCurveNode* layer = LayerGet(GetCorrectLayerID(id));
    if (!layer && create)
    {
        // Creation can be refused, for instance when the node is not multi-layer, so the result
        // may be null even with create set.
        CreateLayerAt(id);
        layer = LayerGet(id);
    }
    return layer;
}

// ---- Chain changes -----------------------------------------------------------------------------

void KFCurveNode::LayerSet(KFCurveNode* layer, bool destroyOld)
{
    // Also protects the current layer: with destroyOld set, passing it in again would otherwise
    // destroy the very node being linked.
    if (layer == mLayer)
        return;
    // Without destroyOld the former layer is merely unlinked, and the caller must hold on to it.
    if (destroyOld && mLayer)
        mLayer->Destroy();
    mLayer = layer;
    mObjectLayer->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
}

KFCurveNode* KFCurveNode::LayerCreate(int id, bool destroyOld)
{
    if (!IsMultiLayer())
        return nullptr;
    // The new layer has this node's structure with fresh curves. It takes the place of mLayer and
    // is not linked to the former successor; callers that insert in mid-chain must do that
    // themselves.
    KFCurveNode* layer = CloneTemplate(false, false, true, id);
    LayerSet(layer, destroyOld);

    if (mFCurve && layer->mFCurve)
    {
        layer->mFCurve->SetValue(static_cast<float>(NeutralValue(mLayerType, 0)));
        layer->mFCurve->SetColor(mFCurve->GetColor());
    }
    // Gives each direct child curve the value that changes nothing. For a scaling layer that is 1
    // for every child; for a quaternion layer it is 0, 0, 0, 1. Colours follow the matching source
    // curve.
    const int count = layer->GetCount();
    for (int i = 0; i < count; ++i)
    {
        KFCurveNode* mine = Get(i);
        KFCurveNode* theirs = layer->Get(i);
        if (mine && mine->mFCurve && theirs->mFCurve)
        {
            theirs->mFCurve->SetValue(static_cast<float>(NeutralValue(mLayerType, i)));
            theirs->mFCurve->SetColor(mine->mFCurve->GetColor());
        }
    }
    return layer;
}

void KFCurveNode::CreateLayerAt(int id)
{
    if (!IsMultiLayer() || id == mLayerID)
        return;
    if (!mLayer)
    {
        if (id == 0)
            return;
        if (LayerCreate(id, true))
            mObjectLayer->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
        return;
    }
    KFCurveNode* previous = this;
    // Stops before the first layer whose ID is not below id, which keeps the chain sorted.
    while (previous->mLayer && id > previous->mLayer->mLayerID)
        previous = previous->mLayer;
    KFCurveNode* next = previous->mLayer;
    KFCurveNode* created = nullptr;
    if (!next)
        created = previous->LayerCreate(id, true);
    else if (next->mLayerID == id)
        return;
    else
    {
        // The old successor must survive, as it is linked behind the new layer next. Inserting 3
        // into the chain 0, 5 gives 0, 3, 5. If creation fails, LayerCreate returns before it
        // changes the link.
        created = previous->LayerCreate(id, false);
        if (created)
            created->mLayer = next;
    }
    if (created)
        mObjectLayer->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
}

KFCurveNode* KFCurveNode::RemoveLayer(int id, bool destroy)
{
    KFCurveNode* previous = GetPreviousLayer(id);
    // GetPreviousLayer also answers for IDs that are absent, so the successor's ID has to be
    // checked before unlinking.
    if (!previous || !previous->mLayer || previous->mLayer->mLayerID != id)
        return nullptr;
    KFCurveNode* removed = previous->mLayer;
    previous->mLayer = removed->mLayer;
    // The later layers now belong to this chain, so the removed node must not refer to them any
    // more.
    removed->mLayer = nullptr;
    removed->mObjectLayer = this;
    if (destroy)
    {
        removed->Destroy();
        // With destroy the result is null on success too, so it cannot be used to tell whether a
        // layer was found.
        return nullptr;
    }
    return removed;
}

KFCurveNode* KFCurveNode::InsertOrCopyLayer(int id, KFCurveNode* source)
{
    KFCurveNode* layer = LayerGet(id);
    if (!layer)
    {
        CreateLayerAt(id);
        layer = LayerGet(id);
    }
    if (!layer)
        return nullptr;
    // An existing layer is overwritten and a new one is filled. steal is false, so the source
    // keeps its curves.
    layer->SingleLayerCopyFrom(source, false);
    return layer;
}

// ---- Layer type and rotation settings ----------------------------------------------------------

void KFCurveNode::SetLayerType(int type, KFCurveNode* objectLayer)
{
    if (type == mLayerType)
        return;
    const int count = GetCount();
    // Only rotation and quaternion layers demand a fixed number of children; for other types the
    // present count is accepted.
    const int expected = type == eLayerTypeRotation ? 3 : (type == eLayerTypeQuaternion ? 4 : count);
    if (count != expected)
    {
        if (count == 3 && type == eLayerTypeQuaternion)
        {
            // Going from three to four components needs a W child with its own curve, on the same
            // layer ID as this node.
            KFCurveNode* w = KFCurveNodeCreate("W", KDataTypeNumber::DataType, 0, mLayerID);
            Add(w);
            w->FCurveSet(KFCurveCreate(), false);
            if (objectLayer)
                w->mObjectLayer = objectLayer;
        }
        else if (count == 4 && type == eLayerTypeRotation && mLayerType == eLayerTypeQuaternion)
        {
            // Removes the fourth child, index 3, but only when the node was a quaternion layer;
            // four children of another type stay.
            Delete(3);
        }
    }
    mLayerType = type;
}

void KFCurveNode::SetRotationOrder(DezEuler::EOrder order)
{
    // Covers this node and the layers after it. Called in mid-chain, it leaves the earlier layers
    // as they were; children are not changed.
    for (KFCurveNode* node = this; node; node = node->mLayer)
        node->mRotationOrder = order;
}

void KFCurveNode::SetUseQuaternion(unsigned short mode)
{
    for (KFCurveNode* node = this; node; node = node->mLayer)
        node->mUseQuaternion = mode;
    mObjectLayer->CandidateClear(0, true);
    mObjectLayer->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
}

// ---- Clones and copies -------------------------------------------------------------------------

KFCurveNode* KFCurveNode::CloneTemplate(bool useTemplate, bool copyCurves, bool emptyCurves, int layerID)
{
    KFCurveNode* clone;
    if (useTemplate)
    {
        clone = KFCurveNodeCreate(this);
    }
    else
    {
        // -1 means "keep the ID of the source node". The resolved ID goes on to the children, so
        // the cloned subtree shares the root's ID.
        if (layerID == -1)
            layerID = mLayerID;
        clone = NewNode(GetName(), GetTimeWarpName(), GetDataType(), mLayerType, layerID);
        clone->mUserLock = mUserLock;
        clone->SetUseQuaternion(mUseQuaternion);
        clone->SetRotationOrder(static_cast<DezEuler::EOrder>(mRotationOrder));
        if (mFlags & KFCURVENODE_FLAG_VISIBLE)
            clone->mFlags |= KFCURVENODE_FLAG_VISIBLE;
        // Assigned after SetUseQuaternion, which posts an event on mObjectLayer; set earlier, the
        // source's object layer would get that event. A clone on layer 0 does not take over the
        // source's object layer.
        if (layerID != 0)
            clone->mObjectLayer = mObjectLayer;
    }

    // copyCurves takes precedence over emptyCurves. With both false the source's curves have no
    // counterpart made here.
    if (mFCurve)
    {
        if (copyCurves)
        {
            if (KFCurve* curve = KFCurveCreate())
            {
                curve->CopyFrom(*mFCurve, true);
                clone->FCurveReplace(curve);
            }
        }
        else if (emptyCurves)
        {
            clone->FCurveReplace(KFCurveCreate());
        }
    }

    // Recurses into children but does not follow mLayer, so the layer chain is not cloned here;
    // Copy takes the chain along.
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        clone->Add(mChildren[i]->CloneTemplate(useTemplate, copyCurves, emptyCurves, layerID));
    return clone;
}

KFCurveNode* KFCurveNode::Clone(bool useTemplate)
{
    return CloneTemplate(useTemplate, true, false, -1);
}

void KFCurveNode::CopyFrom(KFCurveNode* source, bool steal)
{
    // The node comes first because LayerCreate, used for missing layers, clones this node's
    // structure and layer type.
    SingleLayerCopyFrom(source, steal);
    LayerCopyFromRecursive(source, steal);
}

void KFCurveNode::SingleLayerCopyFrom(KFCurveNode* source, bool steal)
{
    if (!source || source == this)
        return;
    mCandidateTotalTime = source->mCandidateTotalTime;
    mCandidateSpecificMethod = source->mCandidateSpecificMethod;
    mCandidateTotalMethod = source->mCandidateTotalMethod;
    std::memcpy(mCandidateTotalValue, source->mCandidateTotalValue, sizeof(mCandidateTotalValue));

    // A source without a curve leaves the curve of this node in place instead of clearing it.
    if (KFCurve* curve = source->mFCurve)
    {
        if (steal)
        {
            // Stealing moves the same curve object. The source then lets go of its pointer, so the
            // curve does not stay attached to two nodes.
            FCurveSet(curve, true);
            source->FCurveSet(nullptr, false);
        }
        else if (mFCurve)
        {
            mFCurve->CopyFrom(*curve, true);
        }
        else
        {
            FCurveSet(curve->Copy(DezTimeMinusInfinite, DezTimeInfinite), false);
        }
    }

    // Must precede the child loop, since it can add or remove the W child. Copying a quaternion
    // source into a rotation node with three children needs the fourth one to exist first.
    SetLayerType(source->mLayerType, nullptr);

    const int count = GetCount();
    for (int i = 0; i < count; ++i)
    {
        KFCurveNode* theirs = source->Get(i);
        if (theirs)
            mChildren[i]->CopyFrom(theirs, steal);
    }
}

void KFCurveNode::LayerCopyFromRecursive(KFCurveNode* source, bool steal)
{
    if (!source || source == this)
        return;
    KFCurveNode* theirs = source->mLayer;
    if (!theirs)
    {
        if (mLayer)
            LayerSet(nullptr, true);
        return;
    }
    // Each turn brings the next layer closer to the source's next ID. With own layers 1, 4 and a
    // source layer 3: 1 is dropped, 3 is inserted before 4, then the IDs match and 3 is copied.
    // That copy recurses, finds no further source layer and drops 4.
    for (;;)
    {
        KFCurveNode* mine = mLayer;
        if (!mine)
        {
            // A refused creation must end the loop, because the next turn would meet the same
            // state again.
            if (!LayerCreate(theirs->mLayerID, true))
                return;
            mObjectLayer->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
        }
        else if (mine->mLayerID > theirs->mLayerID)
        {
            // Keeps the present layer alive, as it is linked behind the inserted one just below.
            KFCurveNode* inserted = LayerCreate(theirs->mLayerID, false);
            if (!inserted)
                return;
            inserted->LayerSet(mine, false);
            mObjectLayer->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
        }
        else if (mine->mLayerID < theirs->mLayerID)
        {
            // Drop the lower layer; its successor moves up. When none is left the
            // next turn creates the source's layer, so the chains still match.
            KFCurveNode* successor = mine->mLayer;
            // Cut first, so that the layer handed to Destroy by LayerSet no longer refers to the
            // successor that stays in use.
            mine->mLayer = nullptr;
            LayerSet(successor, true);
        }
        else
        {
            // CopyFrom on the layer also handles the layers after it, so the rest of the chain is
            // done when it returns.
            mine->CopyFrom(theirs, steal);
            return;
        }
    }
}

KFCurveNode* KFCurveNode::SingleLayerCopy(DezTime start, DezTime stop)
{
    KFCurveNode* copy = NewNode(GetName(), GetTimeWarpName(), GetDataType(), mLayerType, mLayerID);
    copy->mCandidateTotalTime = mCandidateTotalTime;
    copy->mCandidateSpecificMethod = mCandidateSpecificMethod;
    copy->mCandidateTotalMethod = mCandidateTotalMethod;
    std::memcpy(copy->mCandidateTotalValue, mCandidateTotalValue, sizeof(mCandidateTotalValue));
    if (mFCurve)
        copy->FCurveSet(mFCurve->Copy(start, stop), false);
    // Children go through Copy, not SingleLayerCopy, so layers that hang from a child are copied
    // too.
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        copy->Add(mChildren[i]->Copy(start, stop));
    copy->mLayerType = mLayerType;
    copy->mLayerID = mLayerID;
    return copy;
}

KFCurveNode* KFCurveNode::Copy(DezTime start, DezTime stop)
{
    KFCurveNode* copy = SingleLayerCopy(start, stop);
    if (mLayer)
    {
        // Creates the first layer ahead of the recursive copy so that its flags can be carried
        // over. The copy then finds a matching ID and fills that layer in.
        if (KFCurveNode* layer = copy->LayerCreate(mLayer->mLayerID, true))
            layer->mFlags = mLayer->mFlags;
        copy->LayerCopyFromRecursive(this, false);
    }
    return copy;
}

} // namespace diviva
