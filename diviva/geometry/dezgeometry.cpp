#include "diviva/geometry/dezgeometry.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezGeometry)

DezGeometry::DezGeometry(DezManager& manager, const char* name) : DezGeometryBase(manager, name) {}

DezGeometry::~DezGeometry()
{
    DezDelete(mPivot);
}

void DezGeometry::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mPivot = nullptr;
}

void DezGeometry::Destruct(bool recursive)
{
    DezDelete(mPivot);
    mPivot = nullptr;
    ParentClass::Destruct(recursive);
}

// ---- Deformer classes
//
// The deformer, blend-shape channel and shape classes are reached through their
// class records and the connections between their objects: a deformer is a source
// of the geometry, a channel a source of its blend shape, a target shape a source
// of its channel, in connection order. The records are registered by name with
// the built-in classes.

namespace
{

DezCriteria OfRecord(const DezClassId& record)
{
    return DezCriteria::ObjectType(record);
}

DezClassId Record(const char* name)
{
    return DezClassRegistry::Find(name);
}

DezCriteria Deformers()
{
    return OfRecord(DezCoreClassIds::Deformer);
}

DezCriteria Channels()
{
    return OfRecord(Record("DezBlendShapeChannel"));
}

DezCriteria Shapes()
{
    return OfRecord(Record("DezShape"));
}

void Report(DezStatus* status, DezStatus::EStatusCode code, const char* message = nullptr)
{
    if (!status)
        return;
    if (message)
        status->SetCode(code, "%s", message);
    else
        status->SetCode(code);
}

void ClearStatus(DezStatus* status)
{
    if (status)
        status->Clear();
}

// A target shape as the geometry base it is; null for any other object.
DezGeometryBase* AsShape(DezObject* object)
{
    return object && object->Is<DezGeometryBase>() ? static_cast<DezGeometryBase*>(object) : nullptr;
}

} // namespace

DezDeformerKind::EDeformerType DezDeformerKind::TypeOf(const DezObject* deformer)
{
    if (!deformer)
        return eUnknown;
    const DezClassId type = deformer->GetRuntimeClassId();
    if (DezCoreClassIds::Skin.IsValid() && type.Is(DezCoreClassIds::Skin))
        return eSkin;
    const DezClassId blendShape = Record("DezBlendShape");
    if (blendShape.IsValid() && type.Is(blendShape))
        return eBlendShape;
    const DezClassId vertexCache = Record("DezVertexCacheDeformer");
    if (vertexCache.IsValid() && type.Is(vertexCache))
        return eVertexCache;
    return eUnknown;
}

int DezGeometry::AddDeformer(DezObject* deformer)
{
    if (!deformer || !DezCoreClassIds::Deformer.IsValid() || !deformer->IsRuntime(DezCoreClassIds::Deformer))
        return -1;
    const int index = GetDeformerCount();
    return ConnectSrcObject(deformer) ? index : -1;
}

int DezGeometry::GetDeformerCount() const
{
    return DezCoreClassIds::Deformer.IsValid() ? GetSrcObjectCount(Deformers()) : 0;
}

int DezGeometry::GetDeformerCount(EDeformerType type) const
{
    if (type == DezDeformerKind::eUnknown)
        return GetDeformerCount();
    int count = 0;
    for (int i = 0, n = GetDeformerCount(); i < n; ++i)
        if (DezDeformerKind::TypeOf(GetSrcObject(Deformers(), i)) == type)
            ++count;
    return count;
}

DezObject* DezGeometry::GetDeformer(int index, DezStatus* status) const
{
    ClearStatus(status);
    if (index < 0 || index >= GetDeformerCount())
    {
        Report(status, DezStatus::eIndexOutOfRange);
        return nullptr;
    }
    return GetSrcObject(Deformers(), index);
}

DezObject* DezGeometry::GetDeformer(int index, EDeformerType type, DezStatus* status) const
{
    if (type == DezDeformerKind::eUnknown)
        return GetDeformer(index, status);
    ClearStatus(status);
    for (int i = 0, n = GetDeformerCount(), seen = 0; i < n && index >= 0; ++i)
    {
        DezObject* deformer = GetSrcObject(Deformers(), i);
        if (DezDeformerKind::TypeOf(deformer) == type && seen++ == index)
            return deformer;
    }
    Report(status, DezStatus::eFailure, "Cannot retrieve deformer");
    return nullptr;
}

DezObject* DezGeometry::RemoveDeformer(int index, DezStatus* status)
{
    DezObject* deformer = GetDeformer(index, status);
    if (deformer)
        DisconnectSrcObject(deformer);
    return deformer;
}

// ---- Shapes

DezObject* DezGeometry::GetChannel(int blendShape, int channel) const
{
    DezObject* shape = blendShape >= 0 ? GetDeformer(blendShape, DezDeformerKind::eBlendShape) : nullptr;
    if (!shape || channel < 0 || channel >= shape->GetSrcObjectCount(Channels()))
        return nullptr;
    return shape->GetSrcObject(Channels(), channel);
}

int DezGeometry::GetShapeCount() const
{
    int count = 0;
    for (int b = 0, blends = GetDeformerCount(DezDeformerKind::eBlendShape); b < blends; ++b)
    {
        DezObject* blend = GetDeformer(b, DezDeformerKind::eBlendShape);
        for (int c = 0, channels = blend->GetSrcObjectCount(Channels()); c < channels; ++c)
            count += blend->GetSrcObject(Channels(), c)->GetSrcObjectCount(Shapes());
    }
    return count;
}

int DezGeometry::GetShapeCount(int blendShape, int channel, DezStatus* status) const
{
    ClearStatus(status);
    DezObject* found = GetChannel(blendShape, channel);
    if (!found)
    {
        Report(status, DezStatus::eIndexOutOfRange);
        return -1;
    }
    return found->GetSrcObjectCount(Shapes());
}

DezGeometryBase* DezGeometry::GetShape(int blendShape, int channel, int shape, DezStatus* status) const
{
    ClearStatus(status);
    DezObject* found = GetChannel(blendShape, channel);
    if (!found || shape < 0 || shape >= found->GetSrcObjectCount(Shapes()))
    {
        Report(status, DezStatus::eIndexOutOfRange);
        return nullptr;
    }
    return AsShape(found->GetSrcObject(Shapes(), shape));
}

DezGeometryBase* DezGeometry::GetShape(int runningIndex) const
{
    for (int b = 0, blends = GetDeformerCount(DezDeformerKind::eBlendShape); b < blends && runningIndex >= 0; ++b)
    {
        DezObject* blend = GetDeformer(b, DezDeformerKind::eBlendShape);
        for (int c = 0, channels = blend->GetSrcObjectCount(Channels()); c < channels; ++c)
        {
            DezObject* channel = blend->GetSrcObject(Channels(), c);
            const int targets = channel->GetSrcObjectCount(Shapes());
            if (runningIndex < targets)
                return AsShape(channel->GetSrcObject(Shapes(), runningIndex));
            runningIndex -= targets;
        }
    }
    return nullptr;
}

void DezGeometry::SetDefaultShape(DezObject* channel, double percent)
{
    if (!channel)
        return;
    DezProperty deform = channel->FindProperty("DeformPercent");
    if (deform.IsValid())
        deform.Set(percent, true);
}

void DezGeometry::SetDefaultShape(int blendShape, int channel, double percent)
{
    SetDefaultShape(GetChannel(blendShape, channel), percent);
}

double DezGeometry::GetDefaultShape(DezObject* channel) const
{
    if (!channel)
        return 0.0;
    DezProperty deform = channel->FindProperty("DeformPercent");
    return deform.IsValid() ? deform.Get<double>() : 0.0;
}

double DezGeometry::GetDefaultShape(int blendShape, int channel) const
{
    return GetDefaultShape(GetChannel(blendShape, channel));
}

void DezGeometry::ClearShape()
{
    for (int i = GetDeformerCount() - 1; i >= 0; --i)
    {
        DezObject* deformer = GetSrcObject(Deformers(), i);
        if (DezDeformerKind::TypeOf(deformer) == DezDeformerKind::eBlendShape)
            DisconnectSrcObject(deformer);
    }
}

// ---- Pivot

DezAMatrix& DezGeometry::GetPivot(DezAMatrix& matrix) const
{
    if (mPivot)
        matrix = *mPivot;
    else
        matrix.SetIdentity();
    return matrix;
}

void DezGeometry::SetPivot(DezAMatrix& matrix)
{
    if (!mPivot)
        mPivot = DezNew<DezAMatrix>();
    *mPivot = matrix;
}

void DezGeometry::CopyPivot(const DezGeometry* source)
{
    if (!source)
        return;
    DezAMatrix pivot;
    source->GetPivot(pivot);
    if (mPivot)
        *mPivot = pivot;
    else if (pivot != DezAMatrix())
        SetPivot(pivot);
}

void DezGeometry::ApplyPivot()
{
    if (!mPivot)
        return;
    const DezAMatrix& pivot = *mPivot;
    const int count = mControlPoints.GetCount();
    for (int i = 0; i < count; ++i)
        mControlPoints[i] = pivot.MultT(mControlPoints[i]);
    for (int s = 0, shapes = GetShapeCount(); s < shapes; ++s)
    {
        DezGeometryBase* target = GetShape(s);
        if (!target || target->mControlPoints.GetCount() != count)
            continue;
        for (int i = 0; i < count; ++i)
            target->mControlPoints[i] = pivot.MultT(target->mControlPoints[i]);
    }
    DezLayer* layer = GetLayer(0);
    DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    if (!normals)
        return;
    DezAMatrix rotation;
    rotation.SetR(pivot.GetR());
    DezLayerElementArrayTemplate<DezVector4>& direct = normals->GetDirectArray();
    const int n = direct.GetCount();
    DezVector4* items = direct.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!items)
        return;
    for (int i = 0; i < n; ++i)
        items[i] = rotation.MultT(items[i]);
    direct.Release(reinterpret_cast<void**>(&items), eDezDouble4);
}

// ---- Weighted maps

DezObject* DezGeometry::GetSourceGeometryWeightedMap()
{
    if (!DezCoreClassIds::GeometryWeightedMap.IsValid())
        return nullptr;
    return GetSrcObject(OfRecord(DezCoreClassIds::GeometryWeightedMap), 0);
}

int DezGeometry::GetDestinationGeometryWeightedMapCount() const
{
    if (!DezCoreClassIds::GeometryWeightedMap.IsValid())
        return 0;
    return GetDstObjectCount(OfRecord(DezCoreClassIds::GeometryWeightedMap));
}

DezObject* DezGeometry::GetDestinationGeometryWeightedMap(int index)
{
    if (!DezCoreClassIds::GeometryWeightedMap.IsValid())
        return nullptr;
    return GetDstObject(OfRecord(DezCoreClassIds::GeometryWeightedMap), index);
}

// ---- Copying

void DezGeometry::AddDeformerClone(DezObject* clone)
{
    // A clone that is no deformer would be left connected to nothing.
    if (clone && AddDeformer(clone) < 0)
        clone->Destroy();
}

void DezGeometry::CopyDeformers(const DezGeometry* source)
{
    while (GetDeformerCount() > 0)
        if (DezObject* deformer = RemoveDeformer(0))
            deformer->Destroy();
    if (!source)
        return;
    for (int i = 0, n = source->GetDeformerCount(); i < n; ++i)
        AddDeformerClone(source->GetDeformer(i)->Clone(eDeepClone, nullptr, nullptr));
}

DezObject& DezGeometry::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    const auto& geometry = static_cast<const DezGeometry&>(source);
    CopyPivot(&geometry);
    if (!GetObjectFlags(eCopyCalledByClone))
        CopyDeformers(&geometry);
    return *this;
}

// The clone set is handed on to the deformers' own clones; entries recording which
// clone a deformer became wait for the clone manager's set type.
DezObject* DezGeometry::Clone(ECloneType type, DezObject* container, void* cloneSet) const
{
    if (type != eDeepClone)
        return ParentClass::Clone(type, container, cloneSet);
    DezManager* manager = GetDezManager();
    DezObject* made = manager ? manager->CreateNewObjectFromClassId(GetClassId(), GetName(), container, nullptr) : nullptr;
    if (!made)
        return nullptr;
    if (!made->Is<DezGeometry>())
    {
        made->Destroy();
        return nullptr;
    }
    auto* clone = static_cast<DezGeometry*>(made);
    clone->SetObjectFlags(eCopyCalledByClone, true);
    clone->Copy(*this);
    clone->SetObjectFlags(eCopyCalledByClone, false);
    for (int i = 0, n = GetDeformerCount(); i < n; ++i)
        clone->AddDeformerClone(GetDeformer(i)->Clone(eDeepClone, container, cloneSet));
    return clone;
}

} // namespace diviva
