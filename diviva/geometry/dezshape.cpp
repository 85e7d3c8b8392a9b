/*
 * Implements a blend-shape target: two style properties, a list of base control-point indices and
 * a link to a channel. The channel is not cached here but looked up through DezDeformerLinks on
 * each request, and the base geometry is reached from it through its blend shape. Copy and Clone
 * cooperate through the eCopyCalledByClone flag, which decides whether the channel link is taken
 * over.
 */
#include "diviva/geometry/dezshape.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezShape)

DezShape::DezShape(DezManager& manager, const char* name) : DezGeometryBase(manager, name) {}

void DezShape::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    LegacyStyle.StaticInit(this, "LegacyStyle", DezBoolDT, true, forceSet);
    AbsoluteMode.StaticInit(this, "AbsoluteMode", DezBoolDT, false, forceSet);
}

DezStringList DezShape::GetTypeFlags() const
{
    return DezDeformerLinks::Flags("Shape");
}

void DezShape::SetLegacyStyle(bool legacy)
{
    LegacyStyle.Set(legacy);
}

void DezShape::SetAbsoluteMode(bool absolute)
{
    AbsoluteMode.Set(absolute);
}

bool DezShape::IsLegacyStyle() const
{
    return LegacyStyle.Get();
}

bool DezShape::IsAbsoluteMode() const
{
    // Legacy style wins: with the defaults (legacy true, absolute false), setting AbsoluteMode
    // alone still gives false until LegacyStyle is turned off.
    return !IsLegacyStyle() && AbsoluteMode.Get();
}

DezBlendShapeChannel* DezShape::GetBlendShapeChannel() const
{
    return DezDeformerLinks::GetDestination<DezBlendShapeChannel>(*this);
}

bool DezShape::SetBlendShapeChannel(DezBlendShapeChannel* channel)
{
    return DezDeformerLinks::SetDestination(*this, GetBlendShapeChannel(), channel);
}

DezGeometry* DezShape::GetBaseGeometry() const
{
    const DezBlendShapeChannel* channel = GetBlendShapeChannel();
    const DezBlendShape* blend = channel ? channel->GetBlendShapeDeformer() : nullptr;
    return blend ? blend->GetGeometry() : nullptr;
}

void DezShape::AddControlPointIndex(int index)
{
    if (index >= 0)
        mControlPointIndices.Add(index);
}

void DezShape::Reset()
{
    mControlPointIndices.Clear();
}

void DezShape::Compact()
{
    mControlPointIndices.Compact();
    ParentClass::Compact();
}

DezObject& DezShape::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    Reset();
    ParentClass::Copy(source);
    const auto& shape = static_cast<const DezShape&>(source);
    // A source without a channel leaves this shape's own link as it was.
    if (!GetObjectFlags(eCopyCalledByClone))
    {
        if (DezBlendShapeChannel* channel = shape.GetBlendShapeChannel())
            SetBlendShapeChannel(channel);
    }
    mControlPointIndices = shape.mControlPointIndices;
    return *this;
}

DezObject* DezShape::Clone(ECloneType type, DezObject* container, void* cloneSet) const
{
    if (type != eDeepClone)
        return ParentClass::Clone(type, container, cloneSet);
    DezObject* clone = DezDeformerLinks::CreateCloneOf(*this, container);
    if (!clone)
        return nullptr;
    // The flag is raised for this one Copy only; left set, later ordinary copies into the clone
    // would also skip the channel.
    clone->SetObjectFlags(eCopyCalledByClone, true);
    clone->Copy(*this);
    clone->SetObjectFlags(eCopyCalledByClone, false);
    DezDeformerLinks::RecordClone(cloneSet, this, clone);
    return clone;
}

} // namespace diviva
