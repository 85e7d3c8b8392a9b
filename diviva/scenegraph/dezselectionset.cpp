/*
 * Finds which vertices, edges or faces of an object are selected, and splits the set's members
 * into selection nodes and directly selected objects. The three component queries share one lookup
 * that starts from the object passed in and follows its connections to a selection node, then copy
 * the matching index array.
 */
#include "diviva/scenegraph/dezselectionset.h"

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezselectionnode.h"

namespace diviva
{

namespace
{

// Exactly the selection-node class: derived classes count as directly selected.
bool IsSelectionNode(const DezObject* object)
{
    // The object must not be null; both callers test that first.
    return DezSelectionNode::ClassId.IsValid() && object->GetClassId() == DezSelectionNode::ClassId;
}

// The object itself when it is a selection node, else its first selection node.
const DezSelectionNode* SelectionNodeOf(DezObject* object)
{
    if (!object)
        return nullptr;
    if (IsSelectionNode(object))
        return static_cast<const DezSelectionNode*>(object);
    if (!DezSelectionNode::ClassId.IsValid())
        return nullptr;
    // A selection node holds its object as a source, so seen from the object the node is a
    // destination.
    return static_cast<const DezSelectionNode*>(
        object->GetDstObject(DezCriteria::ObjectType(DezSelectionNode::ClassId), 0));
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezSelectionSet)

DezSelectionSet::DezSelectionSet(DezManager& manager, const char* name) : DezCollection(manager, name) {}

void DezSelectionSet::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    SelectionSetAnnotation.StaticInit(this, "SelectionSetAnnotation", DezStringDT, DezString(), forceSet);
}

// A found node's array replaces the contents of indices. Without a node indices keeps what it had,
// so a caller that passes {7} gets {7} back and should clear it first to tell the cases apart.
void DezSelectionSet::GetVertexSelection(DezObject* object, DezArray<int>& indices) const
{
    if (const DezSelectionNode* node = SelectionNodeOf(object))
        indices = node->mVertexIndexArray;
}

void DezSelectionSet::GetEdgeSelection(DezObject* object, DezArray<int>& indices) const
{
    if (const DezSelectionNode* node = SelectionNodeOf(object))
        indices = node->mEdgeIndexArray;
}

void DezSelectionSet::GetFaceSelection(DezObject* object, DezArray<int>& indices) const
{
    // Faces are stored as polygon indices.
    if (const DezSelectionNode* node = SelectionNodeOf(object))
        indices = node->mPolygonIndexArray;
}

// Both arrays are appended to, not cleared, so a second call with the same arrays doubles the
// entries. Member order is kept within each.
void DezSelectionSet::GetSelectionNodesAndDirectObjects(DezArray<DezSelectionNode*>& nodes,
                                                        DezArray<DezObject*>& objects) const
{
    const int count = mRootProperty.GetSrcObjectCount();
    for (int i = 0; i < count; ++i)
    {
        DezObject* member = mRootProperty.GetSrcObject(i);
        if (!member)
            continue;
        if (IsSelectionNode(member))
            nodes.Add(static_cast<DezSelectionNode*>(member));
        else
            objects.Add(member);
    }
}

} // namespace diviva
