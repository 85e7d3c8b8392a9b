// DezSelectionNode: the selected components (vertices, edges, polygons) of one
// object, its selected object, which is the node's first source object.
//
// A selection set holds selection nodes among its members. The readers and writers
// fill and read the flag and the three index arrays directly.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezSelectionNode : public DezObject
{
    DEZ_OBJECT_DECLARE(DezSelectionNode, DezObject)

public:
    /// Makes `object` the only source object (the old ones are disconnected first);
    /// the connection's result (false for null).
    bool SetSelectionObject(DezObject* object);
    /// The first source object, or null.
    DezObject* GetSelectionObject() const;
    /// True when the node has a source object.
    bool IsValid() const;

    /// When the selected object drops the node from its destinations (a disconnection
    /// made from its end, as when it is destroyed), the node leaves its first
    /// selection set.
    bool ConnectNotify(const DezConnectEvent& event) override;

    bool mIsTheNodeInSet = false;     ///< "IsTheNodeInSet" in files
    DezArray<int> mVertexIndexArray;  ///< "VertexIndexArray"
    DezArray<int> mEdgeIndexArray;    ///< "EdgeIndexArray"
    DezArray<int> mPolygonIndexArray; ///< "PolygonIndexArray"
    /// The three index arrays by component type: vertex, edge, polygon.
    DezArray<DezArray<int>*> mIndexArraysByType;

protected:
    void Construct(const DezObject* from) override;
};

} // namespace diviva
