/*
 * Ties a blend shape to its geometry, channels and target shapes through object connections, where
 * channels and shapes are sources of the object they feed. The one list held outside the
 * connections is each channel's full weights, matched to the target shapes by position, so adding,
 * removing and copying targets must keep both in step. Copy creates new channels and shapes
 * itself, whereas a deep Clone leaves that to a helper that receives the container and clone set.
 */
#include "diviva/geometry/dezblendshape.h"

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpropertyvalue.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezBlendShape)
DEZ_OBJECT_IMPLEMENT(DezBlendShapeChannel)

// ---- Blend shape

DezBlendShape::DezBlendShape(DezManager& manager, const char* name) : DezDeformer(manager, name) {}

DezStringList DezBlendShape::GetTypeFlags() const
{
    return DezDeformerLinks::Flags("Deformer");
}

DezGeometry* DezBlendShape::GetGeometry() const
{
    return DezDeformerLinks::GetDestination<DezGeometry>(*this);
}

bool DezBlendShape::SetGeometry(DezGeometry* geometry)
{
    return DezDeformerLinks::SetDestination(*this, GetGeometry(), geometry);
}

bool DezBlendShape::AddBlendShapeChannel(DezBlendShapeChannel* channel)
{
    return channel && ConnectSrcObject(channel);
}

DezBlendShapeChannel* DezBlendShape::RemoveBlendShapeChannel(DezBlendShapeChannel* channel)
{
    // Reads as (channel && disconnected) ? channel : nullptr, so null comes back both for a null
    // argument and for a refused disconnection.
    return channel && DisconnectSrcObject(channel) ? channel : nullptr;
}

int DezBlendShape::GetBlendShapeChannelCount() const
{
    return GetSrcObjectCount<DezBlendShapeChannel>();
}

DezBlendShapeChannel* DezBlendShape::GetBlendShapeChannel(int index) const
{
    return GetSrcObject<DezBlendShapeChannel>(index);
}

void DezBlendShape::Reset()
{
    DisconnectAllSrcObject<DezBlendShapeChannel>();
}

DezObject& DezBlendShape::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    // Channels already connected are dropped first, so the result holds the copied ones alone and
    // not a mix of old and new.
    Reset();
    ParentClass::Copy(source);
    const auto& blend = static_cast<const DezBlendShape&>(source);
    for (int i = 0, n = blend.GetBlendShapeChannelCount(); i < n; ++i)
    {
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(GetDezManager(), "");
        if (!channel)
            continue;
        // The channel's own Copy duplicates its target shapes, so the two blend shapes share
        // neither channels nor shapes.
        channel->Copy(*blend.GetBlendShapeChannel(i));
        AddBlendShapeChannel(channel);
    }
    return *this;
}

DezObject* DezBlendShape::Clone(ECloneType type, DezObject* container, void* cloneSet) const
{
    if (type != eDeepClone)
        return ParentClass::Clone(type, container, cloneSet);
    auto* clone = static_cast<DezBlendShape*>(DezDeformerLinks::CreateCloneOf(*this, container));
    if (!clone)
        return nullptr;
    clone->Reset();
    // The qualified call bypasses DezBlendShape::Copy, which would create channels itself;
    // CloneDependents makes them below with the container and clone set, and each would otherwise
    // appear twice.
    clone->DezObject::Copy(*this);
    DezDeformerLinks::CloneDependents<DezBlendShapeChannel>(
        GetBlendShapeChannelCount(), [this](int i) { return GetBlendShapeChannel(i); },
        [clone](DezBlendShapeChannel* copy) { clone->AddBlendShapeChannel(copy); }, container, cloneSet);
    return clone;
}

// ---- Channel

DezBlendShapeChannel::DezBlendShapeChannel(DezManager& manager, const char* name) : DezSubDeformer(manager, name) {}

void DezBlendShapeChannel::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    Reset();
}

void DezBlendShapeChannel::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    DeformPercent.StaticInit(this, "DeformPercent", DezDoubleDT, 0.0, forceSet, DezPropertyFlags::eAnimatable);
}

DezStringList DezBlendShapeChannel::GetTypeFlags() const
{
    return DezDeformerLinks::Flags("SubDeformer");
}

DezBlendShape* DezBlendShapeChannel::GetBlendShapeDeformer() const
{
    return DezDeformerLinks::GetDestination<DezBlendShape>(*this);
}

bool DezBlendShapeChannel::SetBlendShapeDeformer(DezBlendShape* blendShape)
{
    return DezDeformerLinks::SetDestination(*this, GetBlendShapeDeformer(), blendShape);
}

bool DezBlendShapeChannel::AddTargetShape(DezShape* shape, double fullWeight)
{
    // The weight joins only a connected shape, so later targets keep their own weights.
    if (!shape || !ConnectSrcObject(shape))
        return false;
    mShapeFullWeights.Add(fullWeight);
    return true;
}

DezShape* DezBlendShapeChannel::RemoveTargetShape(DezShape* shape)
{
    // The position has to be read while the shape is still connected, since it also selects the
    // weight to drop. With targets A, B, C and weights 30, 60, 100, removing B gives index 1 and
    // leaves 30, 100.
    const int index = GetTargetShapeIndex(shape);
    if (index < 0)
        return nullptr;
    // SetFullWeightsCount can leave fewer weights than targets, so there may be none at this
    // index.
    if (index < mShapeFullWeights.GetCount())
        mShapeFullWeights.RemoveAt(index);
    return DisconnectSrcObject(shape) ? shape : nullptr;
}

int DezBlendShapeChannel::GetTargetShapeCount() const
{
    return GetSrcObjectCount<DezShape>();
}

DezShape* DezBlendShapeChannel::GetTargetShape(int index) const
{
    return GetSrcObject<DezShape>(index);
}

int DezBlendShapeChannel::GetTargetShapeIndex(DezShape* shape) const
{
    if (!shape)
        return -1;
    for (int i = 0, n = GetTargetShapeCount(); i < n; ++i)
        if (GetTargetShape(i) == shape)
            return i;
    return -1;
}

void DezBlendShapeChannel::Reset()
{
    DeformPercent.Set(0.0);
    mShapeFullWeights.Clear();
    DisconnectAllSrcObject<DezShape>();
}

DezObject& DezBlendShapeChannel::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    Reset();
    ParentClass::Copy(source);
    const auto& channel = static_cast<const DezBlendShapeChannel&>(source);
    DeformPercent.Set(channel.DeformPercent.Get());
    for (int i = 0, n = channel.GetTargetShapeCount(); i < n; ++i)
    {
        DezShape* shape = DezShape::Create(GetDezManager(), "");
        if (!shape)
            continue;
        // The flag is raised just for the nested Copy and lowered before the shape is connected.
        shape->SetObjectFlags(eCopyCalledByClone, true);
        shape->Copy(*channel.GetTargetShape(i));
        shape->SetObjectFlags(eCopyCalledByClone, false);
        AddTargetShape(shape);
    }
    // AddTargetShape appended its default 100 for each connected shape, so the whole list is
    // replaced last. Source weights 50, 100 stand as 100, 100 after the loop and become 50, 100
    // here.
    mShapeFullWeights = channel.mShapeFullWeights;
    return *this;
}

DezObject* DezBlendShapeChannel::Clone(ECloneType type, DezObject* container, void* cloneSet) const
{
    if (type != eDeepClone)
        return ParentClass::Clone(type, container, cloneSet);
    auto* clone = static_cast<DezBlendShapeChannel*>(DezDeformerLinks::CreateCloneOf(*this, container));
    if (!clone)
        return nullptr;
    clone->Reset();
    clone->DezObject::Copy(*this);
    DezDeformerLinks::CloneDependents<DezShape>(
        GetTargetShapeCount(), [this](int i) { return GetTargetShape(i); },
        [clone](DezShape* copy) { clone->AddTargetShape(copy, 100.0); }, container, cloneSet);
    clone->DeformPercent.Set(DeformPercent.Get());
    // Has to follow the cloning of the shapes, because each added shape appends 100.0 to the list;
    // assigned earlier, the real weights would be followed by those extra ones.
    clone->mShapeFullWeights = mShapeFullWeights;
    return clone;
}

} // namespace diviva
