/*
 * Manages the deformers of a geometry, the target shapes reached through them, and an optional
 * pivot matrix. Deformers are source connections, so no separate list is stored here. Shape calls
 * go from an index among the blend shapes, through GetChannel, to a channel's targets, while a
 * running index counts the targets of channel after channel. A deep clone runs Copy with a flag
 * that holds back its deformer step, then clones the deformers itself so that each result can be
 * recorded in the clone set.
 */
#include "diviva/geometry/dezgeometry.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezGeometry)

DezGeometry::DezGeometry(DezManager& manager, const char* name) : DezGeometryBase(manager, name) {}

DezGeometry::~DezGeometry()
{
    DezDelete(mPivot);
    ClearTemporaryShapeNames();
}

void DezGeometry::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // A null pivot stands for identity: GetPivot answers the identity matrix and ApplyPivot
    // returns at once until SetPivot allocates one.
    mPivot = nullptr;
}

void DezGeometry::Destruct(bool recursive)
{
    DezDelete(mPivot);
    // Nulled because the destructor deletes the pivot too and would otherwise free it a second
    // time.
    mPivot = nullptr;
    ClearTemporaryShapeNames();
    ParentClass::Destruct(recursive);
}

// ---- Deformers

namespace
{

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

} // namespace

int DezGeometry::AddDeformer(DezDeformer* deformer)
{
    if (!deformer)
        return -1;
    // Counted before connecting, since a deformer joined at the end takes the old count as its
    // index: with two connected, the new one gets 2.
    const int index = GetDeformerCount();
    return ConnectSrcObject(deformer) ? index : -1;
}

int DezGeometry::GetDeformerCount() const
{
    return GetSrcObjectCount<DezDeformer>();
}

// eUnknown asks for every deformer, not for those whose own type is eUnknown. The typed
// GetDeformer follows the same rule, so its indices match this count.
int DezGeometry::GetDeformerCount(EDeformerType type) const
{
    if (type == DezDeformer::eUnknown)
        return GetDeformerCount();
    int count = 0;
    for (int i = 0, n = GetDeformerCount(); i < n; ++i)
        if (GetSrcObject<DezDeformer>(i)->GetDeformerType() == type)
            ++count;
    return count;
}

DezDeformer* DezGeometry::GetDeformer(int index, DezStatus* status) const
{
    ClearStatus(status);
    if (index < 0 || index >= GetDeformerCount())
    {
        Report(status, DezStatus::eIndexOutOfRange);
        return nullptr;
    }
    return GetSrcObject<DezDeformer>(index);
}

DezDeformer* DezGeometry::GetDeformer(int index, EDeformerType type, DezStatus* status) const
{
    if (type == DezDeformer::eUnknown)
        return GetDeformer(index, status);
    ClearStatus(status);
    for (int i = 0, n = GetDeformerCount(), seen = 0; i < n && index >= 0; ++i)
    {
        DezDeformer* deformer = GetSrcObject<DezDeformer>(i);
        // The type is tested first because seen may advance only on a match. With a skin, a blend
        // shape and a skin, index 1 of eSkin passes the first skin with seen at 0 and returns the
        // third deformer.
        if (deformer->GetDeformerType() == type && seen++ == index)
            return deformer;
    }
    Report(status, DezStatus::eFailure, "Cannot retrieve deformer");
    return nullptr;
}

// Only disconnects the deformer: it still exists afterwards and the caller decides what becomes of
// it, as CopyDeformers does by destroying it. For a bad index the status comes from GetDeformer
// and the result is null.
DezDeformer* DezGeometry::RemoveDeformer(int index, DezStatus* status)
{
    DezDeformer* deformer = GetDeformer(index, status);
    if (deformer)
        DisconnectSrcObject(deformer);
    return deformer;
}

// ---- Shapes

DezBlendShapeChannel* DezGeometry::GetChannel(int blendShape, int channel) const
{
    // The cast relies on each deformer that reports eBlendShape being a DezBlendShape. The index
    // counts blend shapes alone, so 0 is the first one even when a skin is connected before it.
    auto* blend = blendShape >= 0 ? static_cast<DezBlendShape*>(GetDeformer(blendShape, DezDeformer::eBlendShape))
                                  : nullptr;
    return blend ? blend->GetBlendShapeChannel(channel) : nullptr;
}

bool DezGeometry::AddShape(int blendShape, int channel, DezShape* shape, double percent, DezStatus* status)
{
    ClearStatus(status);
    if (!shape)
    {
        Report(status, DezStatus::eInvalidParameter);
        return false;
    }
    DezBlendShapeChannel* found = GetChannel(blendShape, channel);
    if (!found)
    {
        Report(status, DezStatus::eIndexOutOfRange);
        return false;
    }
    return found->AddTargetShape(shape, percent);
}

int DezGeometry::GetShapeCount() const
{
    int count = 0;
    for (int b = 0, blends = GetDeformerCount(DezDeformer::eBlendShape); b < blends; ++b)
    {
        auto* blend = static_cast<DezBlendShape*>(GetDeformer(b, DezDeformer::eBlendShape));
        for (int c = 0, channels = blend->GetBlendShapeChannelCount(); c < channels; ++c)
            count += blend->GetBlendShapeChannel(c)->GetTargetShapeCount();
    }
    return count;
}

int DezGeometry::GetShapeCount(int blendShape, int channel, DezStatus* status) const
{
    ClearStatus(status);
    DezBlendShapeChannel* found = GetChannel(blendShape, channel);
    if (!found)
    {
        Report(status, DezStatus::eIndexOutOfRange);
        // Not 0, which is the answer for a channel without targets.
        return -1;
    }
    return found->GetTargetShapeCount();
}

DezShape* DezGeometry::GetShape(int blendShape, int channel, int shape, DezStatus* status) const
{
    ClearStatus(status);
    DezBlendShapeChannel* found = GetChannel(blendShape, channel);
    DezShape* target = found ? found->GetTargetShape(shape) : nullptr;
    if (!target)
        Report(status, DezStatus::eIndexOutOfRange);
    return target;
}

DezShape* DezGeometry::GetShape(int runningIndex) const
{
    for (int b = 0, blends = GetDeformerCount(DezDeformer::eBlendShape); b < blends && runningIndex >= 0; ++b)
    {
        auto* blend = static_cast<DezBlendShape*>(GetDeformer(b, DezDeformer::eBlendShape));
        for (int c = 0, channels = blend->GetBlendShapeChannelCount(); c < channels; ++c)
        {
            DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
            const int targets = channel->GetTargetShapeCount();
            if (runningIndex < targets)
                return channel->GetTargetShape(runningIndex);
            // The index is at least this channel's count here, so it stays non-negative. With
            // channels of 2, 0 and 3 targets, index 3 becomes 1, stays 1, and picks the second
            // target of the third channel.
            runningIndex -= targets;
        }
    }
    return nullptr;
}

void DezGeometry::SetDefaultShape(DezBlendShapeChannel* channel, double percent)
{
    if (channel)
        channel->DeformPercent.Set(percent, true);
}

void DezGeometry::SetDefaultShape(int blendShape, int channel, double percent)
{
    SetDefaultShape(GetChannel(blendShape, channel), percent);
}

double DezGeometry::GetDefaultShape(DezBlendShapeChannel* channel) const
{
    return channel ? channel->DeformPercent.Get() : 0.0;
}

double DezGeometry::GetDefaultShape(int blendShape, int channel) const
{
    return GetDefaultShape(GetChannel(blendShape, channel));
}

void DezGeometry::ClearShape()
{
    // Walks backwards because a disconnection shifts the later indices down. The blend shapes are
    // disconnected, not destroyed.
    for (int i = GetDeformerCount() - 1; i >= 0; --i)
    {
        DezDeformer* deformer = GetSrcObject<DezDeformer>(i);
        if (deformer->GetDeformerType() == DezDeformer::eBlendShape)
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
    // Read through a local matrix so that a source without a pivot gives identity. Identity
    // overwrites an existing pivot but does not allocate a new one, as a null pivot already means
    // the same.
    DezAMatrix pivot;
    source->GetPivot(pivot);
    if (mPivot)
        *mPivot = pivot;
    else if (pivot != DezAMatrix())
        SetPivot(pivot);
}

// Applies the pivot to the control points, the target shapes and the normals. The pivot stays set
// afterwards, so calling this twice transforms them twice.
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
        DezShape* target = GetShape(s);
        // A target is moved only when it has as many points as the geometry; others stay as they
        // are.
        if (!target || target->mControlPoints.GetCount() != count)
            continue;
        for (int i = 0; i < count; ++i)
            target->mControlPoints[i] = pivot.MultT(target->mControlPoints[i]);
    }
    DezLayer* layer = GetLayer(0);
    DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    if (!normals)
        return;
    // Normals are directions, so they get the pivot's rotation alone, without its translation or
    // scaling.
    DezAMatrix rotation;
    rotation.SetR(pivot.GetR());
    DezLayerElementArrayTemplate<DezVector4>& direct = normals->GetDirectArray();
    const int n = direct.GetCount();
    DezVector4* items = direct.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!items)
        return;
    for (int i = 0; i < n; ++i)
        items[i] = rotation.MultT(items[i]);
    // Ends the read-write lock taken by GetLocked above, so no return may be added between the
    // two.
    direct.Release(reinterpret_cast<void**>(&items), eDezDouble4);
}

// ---- Weighted maps

DezGeometryWeightedMap* DezGeometry::GetSourceGeometryWeightedMap()
{
    return GetSrcObject<DezGeometryWeightedMap>(0);
}

int DezGeometry::GetDestinationGeometryWeightedMapCount() const
{
    return GetDstObjectCount<DezGeometryWeightedMap>();
}

DezGeometryWeightedMap* DezGeometry::GetDestinationGeometryWeightedMap(int index)
{
    return GetDstObject<DezGeometryWeightedMap>(index);
}

// ---- Copying

bool DezGeometry::AddDeformerClone(DezObject* clone)
{
    // A clone that is no deformer would be left connected to nothing.
    if (clone && (!clone->Is<DezDeformer>() || AddDeformer(static_cast<DezDeformer*>(clone)) < 0))
    {
        clone->Destroy();
        return false;
    }
    // A null clone counts as not added, which makes Clone record null for that deformer.
    return clone != nullptr;
}

void DezGeometry::CopyDeformers(const DezGeometry* source)
{
    while (GetDeformerCount() > 0)
        if (DezDeformer* deformer = RemoveDeformer(0))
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
    // Clone sets this flag and clones the deformers itself with its container and clone set;
    // copying them here too would give the clone two of each.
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
    // Cleared again so that a later plain Copy onto the clone brings the deformers along.
    clone->SetObjectFlags(eCopyCalledByClone, false);
    for (int i = 0, n = GetDeformerCount(); i < n; ++i)
    {
        const DezDeformer* deformer = GetDeformer(i);
        DezObject* copy = deformer->Clone(eDeepClone, container, cloneSet);
        DezDeformerLinks::RecordClone(cloneSet, deformer, clone->AddDeformerClone(copy) ? copy : nullptr);
    }
    return clone;
}

} // namespace diviva
