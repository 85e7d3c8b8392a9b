// Node attributes and materials of a node: attaching, ordering, finding, replacing
// and removing attributes, the typed getters, and the node's material list.
#include <cstring>

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezskeleton.h"

namespace diviva
{

namespace
{

DezCriteria AttributeCriteria()
{
    return DezCriteria::ObjectType(DezNodeAttribute::ClassId);
}

DezCriteria MaterialCriteria()
{
    return DezCriteria::ObjectType(DezSurfaceMaterial::ClassId);
}

// The attribute when it is of the kind and of the kind's class (or a subclass).
template <class T> T* OfKind(DezNodeAttribute* attribute, DezNodeAttribute::EType type)
{
    if (!attribute || attribute->GetAttributeType() != type || !T::ClassId.IsValid() ||
        !attribute->GetClassId().Is(T::ClassId))
        return nullptr;
    return static_cast<T*>(attribute);
}

// Whether the kind is one of the geometry kinds.
bool IsGeometryType(DezNodeAttribute::EType type)
{
    switch (type)
    {
    case DezNodeAttribute::eMesh:
    case DezNodeAttribute::eNurbs:
    case DezNodeAttribute::ePatch:
    case DezNodeAttribute::eNurbsCurve:
    case DezNodeAttribute::eTrimNurbsSurface:
    case DezNodeAttribute::eBoundary:
    case DezNodeAttribute::eNurbsSurface:
    case DezNodeAttribute::eSubDiv:
    case DezNodeAttribute::eLine:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Attributes

int DezNode::GetNodeAttributeCount() const
{
    if (!DezNodeAttribute::ClassId.IsValid())
        return 0;
    return GetSrcObjectCount(AttributeCriteria());
}

DezNodeAttribute* DezNode::GetNodeAttributeByIndex(int index)
{
    if (index < 0 || !DezNodeAttribute::ClassId.IsValid())
        return nullptr;
    return static_cast<DezNodeAttribute*>(GetSrcObject(AttributeCriteria(), index));
}

const DezNodeAttribute* DezNode::GetNodeAttributeByIndex(int index) const
{
    return const_cast<DezNode*>(this)->GetNodeAttributeByIndex(index);
}

int DezNode::GetDefaultNodeAttributeIndex() const
{
    return DefaultAttributeIndex.IsValid() ? DefaultAttributeIndex.Get() : -1;
}

bool DezNode::SetDefaultNodeAttributeIndex(int index, DezStatus* status)
{
    if (status)
        status->Clear();
    if (index < 0 || index >= GetNodeAttributeCount())
    {
        if (status)
            status->SetCode(DezStatus::eIndexOutOfRange);
        return false;
    }
    DefaultAttributeIndex.Set(index, true);
    return true;
}

DezNodeAttribute* DezNode::GetNodeAttribute()
{
    return GetNodeAttributeByIndex(GetDefaultNodeAttributeIndex());
}

const DezNodeAttribute* DezNode::GetNodeAttribute() const
{
    return GetNodeAttributeByIndex(GetDefaultNodeAttributeIndex());
}

int DezNode::GetNodeAttributeIndex(DezNodeAttribute* attribute, DezStatus* status) const
{
    if (status)
        status->Clear();
    if (!attribute)
    {
        if (status)
            status->SetCode(DezStatus::eInvalidParameter);
        return -1;
    }
    for (int i = GetNodeAttributeCount() - 1; i >= 0; --i)
    {
        if (GetNodeAttributeByIndex(i) == attribute)
            return i;
    }
    if (status)
        status->SetCode(DezStatus::eFailure, "Cannot find node attribute");
    return -1;
}

DezNodeAttribute* DezNode::SetNodeAttribute(DezNodeAttribute* attribute)
{
    // Counted once: each count is a filtered walk of the node's sources, and a new
    // node (the common caller) has no attribute to look through or let go.
    const int count = GetNodeAttributeCount();
    for (int i = attribute ? count - 1 : -1; i >= 0; --i)
    {
        if (GetNodeAttributeByIndex(i) == attribute)
        {
            SetDefaultNodeAttributeIndex(i);
            return nullptr;
        }
    }

    const int defaultIndex = count > 0 ? GetDefaultNodeAttributeIndex() : -1;
    DezNodeAttribute* former = nullptr;
    for (int i = count - 1; i >= 0; --i)
    {
        DezNodeAttribute* old = GetNodeAttributeByIndex(i);
        if (!old)
            continue;
        DisconnectSrcObject(old);
        if (i == defaultIndex)
            former = old;
        // An attribute another node still carries (an instance) stays alive for it.
        else if (old->GetNodeCount() == 0)
            old->Destroy();
    }

    if (attribute)
    {
        // Every former attribute is gone, so a connected one is the only one: index 0
        // is in range without counting again.
        if (ConnectSrcObject(attribute) && DezNodeAttribute::ClassId.IsValid())
            DefaultAttributeIndex.Set(0, true);
    }
    else if (DefaultAttributeIndex.IsValid())
    {
        // A node without attributes has no default, as a new node.
        DefaultAttributeIndex.Set(-1, true);
    }
    return former;
}

bool DezNode::AddNodeAttribute(DezNodeAttribute* attribute, DezStatus* status)
{
    if (!attribute || GetNodeAttributeIndex(attribute) >= 0)
        return false;
    const bool connected = ConnectSrcObject(attribute);
    if (connected && GetDefaultNodeAttributeIndex() < 0)
        SetDefaultNodeAttributeIndex(0, status);
    return connected;
}

DezNodeAttribute* DezNode::RemoveNodeAttribute(DezNodeAttribute* attribute)
{
    const int index = GetNodeAttributeIndex(attribute);
    return index < 0 ? nullptr : RemoveNodeAttributeByIndex(index);
}

DezNodeAttribute* DezNode::RemoveNodeAttributeByIndex(int index)
{
    DezNodeAttribute* attribute = GetNodeAttributeByIndex(index);
    if (!attribute)
        return nullptr;
    DisconnectSrcObject(attribute);
    const int defaultIndex = GetDefaultNodeAttributeIndex();
    // Out of range (the only attribute, or index 0 while default) is refused and
    // leaves the property as it is.
    if (index <= defaultIndex)
        SetDefaultNodeAttributeIndex(defaultIndex - 1);
    return attribute;
}

// ---- Typed getters: the default attribute

DezNull* DezNode::GetNull()
{
    return OfKind<DezNull>(GetNodeAttribute(), DezNodeAttribute::eNull);
}

DezMarker* DezNode::GetMarker()
{
    return OfKind<DezMarker>(GetNodeAttribute(), DezNodeAttribute::eMarker);
}

DezSkeleton* DezNode::GetSkeleton()
{
    return OfKind<DezSkeleton>(GetNodeAttribute(), DezNodeAttribute::eSkeleton);
}

DezCamera* DezNode::GetCamera()
{
    return OfKind<DezCamera>(GetNodeAttribute(), DezNodeAttribute::eCamera);
}

const DezCamera* DezNode::GetCamera() const
{
    return const_cast<DezNode*>(this)->GetCamera();
}

DezCameraStereo* DezNode::GetCameraStereo()
{
    return OfKind<DezCameraStereo>(GetNodeAttribute(), DezNodeAttribute::eCameraStereo);
}

DezCameraSwitcher* DezNode::GetCameraSwitcher()
{
    return OfKind<DezCameraSwitcher>(GetNodeAttribute(), DezNodeAttribute::eCameraSwitcher);
}

DezLight* DezNode::GetLight()
{
    return OfKind<DezLight>(GetNodeAttribute(), DezNodeAttribute::eLight);
}

const DezLight* DezNode::GetLight() const
{
    return const_cast<DezNode*>(this)->GetLight();
}

DezOpticalReference* DezNode::GetOpticalReference()
{
    return OfKind<DezOpticalReference>(GetNodeAttribute(), DezNodeAttribute::eOpticalReference);
}

DezLODGroup* DezNode::GetLodGroup()
{
    return OfKind<DezLODGroup>(GetNodeAttribute(), DezNodeAttribute::eLODGroup);
}

DezGeometry* DezNode::GetGeometry()
{
    DezNodeAttribute* attribute = GetNodeAttribute();
    if (!attribute || !IsGeometryType(attribute->GetAttributeType()) || !attribute->Is<DezGeometry>())
        return nullptr;
    return static_cast<DezGeometry*>(attribute);
}

// ---- Typed getters: geometry, then the first attribute of the kind

namespace
{

// The geometry when it is of the kind, else the first attribute of the kind; null
// when what was found is not of the kind's class (the scan stops at the first).
// The getter of each geometry kind uses it once its class is built.
template <class T> T* GeometryOfKind(DezNode& node, DezNodeAttribute::EType type)
{
    DezNodeAttribute* found = node.GetGeometry();
    if (!found || found->GetAttributeType() != type)
    {
        found = nullptr;
        for (int i = 0, n = node.GetNodeAttributeCount(); i < n && !found; ++i)
        {
            DezNodeAttribute* attribute = node.GetNodeAttributeByIndex(i);
            if (attribute && attribute->GetAttributeType() == type)
                found = attribute;
        }
    }
    if (!found || !T::ClassId.IsValid() || !found->GetClassId().Is(T::ClassId))
        return nullptr;
    return static_cast<T*>(found);
}

} // namespace

DezMesh* DezNode::GetMesh()
{
    return GeometryOfKind<DezMesh>(*this, DezNodeAttribute::eMesh);
}

DezNurbs* DezNode::GetNurbs()
{
    return GeometryOfKind<DezNurbs>(*this, DezNodeAttribute::eNurbs);
}

DezPatch* DezNode::GetPatch()
{
    return GeometryOfKind<DezPatch>(*this, DezNodeAttribute::ePatch);
}

DezNurbsCurve* DezNode::GetNurbsCurve()
{
    return GeometryOfKind<DezNurbsCurve>(*this, DezNodeAttribute::eNurbsCurve);
}

DezTrimNurbsSurface* DezNode::GetTrimNurbsSurface()
{
    return GeometryOfKind<DezTrimNurbsSurface>(*this, DezNodeAttribute::eTrimNurbsSurface);
}

DezNurbsSurface* DezNode::GetNurbsSurface()
{
    return GeometryOfKind<DezNurbsSurface>(*this, DezNodeAttribute::eNurbsSurface);
}

DezSubDiv* DezNode::GetSubdiv()
{
    return GeometryOfKind<DezSubDiv>(*this, DezNodeAttribute::eSubDiv);
}

DezLine* DezNode::GetLine()
{
    return GeometryOfKind<DezLine>(*this, DezNodeAttribute::eLine);
}

// ---- Materials

int DezNode::AddMaterial(DezSurfaceMaterial* material)
{
    if (!material)
        return -1;
    // A material the node already has keeps its place and is not connected twice. The
    // connection check comes first: looking the materials up one by one costs a filtered
    // walk each, which made adding n materials quadratic.
    if (IsConnectedSrcObject(material))
    {
        for (int i = 0, count = GetMaterialCount(); i < count; ++i)
            if (GetMaterial(i) == material)
                return i;
    }
    if (!ConnectSrcObject(material))
        return -1;
    const int index = GetMaterialCount() - 1;
    return index >= 0 && GetMaterial(index) == material ? index : -1;
}

bool DezNode::RemoveMaterial(DezSurfaceMaterial* material)
{
    return material && DisconnectSrcObject(material);
}

int DezNode::GetMaterialCount() const
{
    if (!DezSurfaceMaterial::ClassId.IsValid())
        return 0;
    return GetSrcObjectCount(MaterialCriteria());
}

DezSurfaceMaterial* DezNode::GetMaterial(int index) const
{
    if (index < 0 || !DezSurfaceMaterial::ClassId.IsValid())
        return nullptr;
    return static_cast<DezSurfaceMaterial*>(GetSrcObject(MaterialCriteria(), index));
}

int DezNode::GetMaterialIndex(const char* name) const
{
    if (!name)
        return -1;
    for (int i = 0, n = GetMaterialCount(); i < n; ++i)
    {
        const DezSurfaceMaterial* material = GetMaterial(i);
        if (material && std::strcmp(material->GetName(), name) == 0)
            return i;
    }
    return -1;
}

void DezNode::RemoveAllMaterials()
{
    if (DezSurfaceMaterial::ClassId.IsValid())
        DisconnectAllSrcObject(MaterialCriteria());
}

} // namespace diviva
