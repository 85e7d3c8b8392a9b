// DezSelectionSet: a named group of selected things. Its members are whole objects
// selected directly and selection nodes, each standing for selected components of
// one object.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezcollection.h"

namespace diviva
{

class DezSelectionNode;

class DezSelectionSet : public DezCollection
{
    DEZ_OBJECT_DECLARE(DezSelectionSet, DezCollection)

public:
    /// The vertex indices selected on `object`: those of the object itself when it
    /// is a selection node, else of its first selection node; `indices` is left as it
    /// was when there is none. The set itself plays no part.
    void GetVertexSelection(DezObject* object, DezArray<int>& indices) const;
    /// The same with the edge indices.
    void GetEdgeSelection(DezObject* object, DezArray<int>& indices) const;
    /// The same with the polygon indices.
    void GetFaceSelection(DezObject* object, DezArray<int>& indices) const;
    /// Appends the members, in order, to `nodes` (selection nodes) or `objects` (the
    /// rest); neither array is cleared first.
    void GetSelectionNodesAndDirectObjects(DezArray<DezSelectionNode*>& nodes,
                                           DezArray<DezObject*>& objects) const;

    DezPropertyT<DezString> SelectionSetAnnotation; ///< "SelectionSetAnnotation"

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
