// DezNodeAttribute: the base of everything a node can carry (null, marker, skeleton,
// camera, light, geometry ...). An attribute is a source object of each node that
// carries it, so one attribute may be shared by several nodes and lists them as its
// destinations. GetAttributeType says what kind of thing the node is.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezNode;

class DezNodeAttribute : public DezObject
{
    DEZ_OBJECT_DECLARE(DezNodeAttribute, DezObject)

public:
    /// The kind of a node attribute; readers, writers and converters switch on it.
    enum EType : int
    {
        eUnknown = 0,
        eNull = 1,
        eMarker = 2,
        eSkeleton = 3,
        eMesh = 4,
        eNurbs = 5,
        ePatch = 6,
        eCamera = 7,
        eCameraStereo = 8,
        eCameraSwitcher = 9,
        eLight = 10,
        eOpticalReference = 11,
        eOpticalMarker = 12,
        eNurbsCurve = 13,
        eTrimNurbsSurface = 14,
        eBoundary = 15,
        eNurbsSurface = 16,
        eShape = 17,
        eLODGroup = 18,
        eSubDiv = 19,
        eCachedEffect = 20,
        eLine = 21
    };

    /// eUnknown for the base class; each kind returns its own value.
    virtual EType GetAttributeType() const { return eUnknown; }

    /// Number of nodes that carry the attribute.
    int GetNodeCount() const;
    /// The index-th of those nodes in connection order; null past the end.
    DezNode* GetNode(int index = 0) const;

    /// Display colour of the attribute.
    DezPropertyT<DezDouble3> Color;

    static const char* sColor;
    static const DezDouble3 sDefaultColor;

protected:
    void ConstructProperties(bool forceSet) override;
    /// After a set, the scene's evaluator forgets what it computed for the property,
    /// so a value asked again at the same time is the new one.
    bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) override;
};

} // namespace diviva
