/*
 * Ties a set of component indices to one object. The selected object is held as a source
 * connection of the root property, not as a pointer member, so setting, reading and validity all
 * go through that connection, and a notification takes the node out of a set when the object drops
 * it.
 */
#include "diviva/scenegraph/dezselectionnode.h"

#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezselectionset.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezSelectionNode)

DezSelectionNode::DezSelectionNode(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezSelectionNode::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mIsTheNodeInSet = false;
    // The table holds pointers to this object's own arrays, so index 0 is vertices, 1 edges and 2
    // polygons. Clearing first keeps it at three entries if Construct runs again.
    mIndexArraysByType.Clear();
    mIndexArraysByType.Reserve(3);
    mIndexArraysByType.Add(&mVertexIndexArray);
    mIndexArraysByType.Add(&mEdgeIndexArray);
    mIndexArraysByType.Add(&mPolygonIndexArray);
}

bool DezSelectionNode::SetSelectionObject(DezObject* object)
{
    // The old connection goes first so that the new object lands at index 0, where
    // GetSelectionObject looks. Passing null therefore just clears the selection.
    if (mRootProperty.GetSrcObjectCount() > 0)
        mRootProperty.DisconnectAllSrc();
    return ConnectSrcObject(object);
}

DezObject* DezSelectionNode::GetSelectionObject() const
{
    return mRootProperty.GetSrcObjectCount() > 0 ? mRootProperty.GetSrcObject(0) : nullptr;
}

bool DezSelectionNode::IsValid() const
{
    return mRootProperty.GetSrcObjectCount() > 0;
}

bool DezSelectionNode::ConnectNotify(const DezConnectEvent& event)
{
    // Only the loss of the selected object counts: the node's own connections to
    // sets (where the node is the source) are left to their callers.
    if (event.mType == DezConnectEvent::eDisconnected && event.mDirection == DezConnectEvent::eOnSource &&
        event.mSrc && event.mDst && event.mSrc->IsValid() && event.mSrc->GetHandle().GetId() == 0 &&
        *event.mDst == mRootProperty && DezSelectionSet::ClassId.IsValid())
    {
        if (DezObject* set = mRootProperty.GetDstObject(DezCriteria::ObjectType(DezSelectionSet::ClassId), 0))
            DisconnectDstObject(set);
    }
    // The base class gets every event, whether or not it was acted on above.
    return ParentClass::ConnectNotify(event);
}

} // namespace diviva
