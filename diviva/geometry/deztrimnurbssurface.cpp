/*
 * Represents a trimmed surface as a connected NURBS surface plus connected boundaries that are
 * grouped into regions. Control point calls are passed on to the surface. The boundaries form one
 * flat list in connection order, and mRegionIndices holds for each region the flat index of its
 * last boundary. AddBoundary extends this table, the lookups derive starts and counts from it, and
 * RebuildRegions recreates it from the outer flags, so list order, flags and table have to agree.
 */
#include "diviva/geometry/deztrimnurbssurface.h"

#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/objects/dezstatus.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezTrimNurbsSurface)

DezTrimNurbsSurface::DezTrimNurbsSurface(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

void DezTrimNurbsSurface::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mFlipNormals = false;
    mNewRegion = true;
    mRegionIndices.Clear();
}

// ---- Surface

void DezTrimNurbsSurface::SetNurbsSurface(const DezNurbsSurface* surface)
{
    // Old surfaces are detached first because the getters look at index 0 alone. Passing null
    // therefore just removes the surface.
    DisconnectAllSrcObject<DezNurbsSurface>();
    if (surface)
        ConnectSrcObject(const_cast<DezNurbsSurface*>(surface), DezConnection::eNone);
}

DezNurbsSurface* DezTrimNurbsSurface::GetNurbsSurface()
{
    return GetSrcObject<DezNurbsSurface>(0);
}

const DezNurbsSurface* DezTrimNurbsSurface::GetNurbsSurface() const
{
    return GetSrcObject<DezNurbsSurface>(0);
}

int DezTrimNurbsSurface::GetControlPointsCount() const
{
    const DezNurbsSurface* surface = GetNurbsSurface();
    return surface ? surface->GetControlPointsCount() : 0;
}

DezVector4* DezTrimNurbsSurface::GetControlPoints(DezStatus* status) const
{
    // The status is optional; it is cleared on entry so that an old error does not survive a
    // successful call.
    if (status)
        status->Clear();
    const DezNurbsSurface* surface = GetNurbsSurface();
    if (!surface)
    {
        if (status)
            status->SetCode(DezStatus::eFailure);
        return nullptr;
    }
    return surface->GetControlPoints();
}

void DezTrimNurbsSurface::SetControlPointAt(const DezVector4& position, const DezVector4& normal, int index, bool)
{
    // Without a surface the call does nothing. The caller's last argument is unnamed and unused;
    // the surface is given false.
    if (DezNurbsSurface* surface = GetNurbsSurface())
        surface->SetControlPointAt(position, normal, index, false);
}

void DezTrimNurbsSurface::SetControlPointAt(const DezVector4& position, int index)
{
    DezGeometryBase::SetControlPointAt(position, index);
}

// ---- Regions

bool DezTrimNurbsSurface::AddBoundary(DezBoundary* boundary)
{
    // The outer flag is needed below to record the grouping, so a boundary without that property
    // is refused before it is connected.
    if (!boundary || !boundary->OuterFlag.IsValid())
        return false;
    if (!ConnectSrcObject(boundary, DezConnection::eNone))
        return false;
    // Without any region the boundary opens one, whatever was asked.
    const bool opens = mNewRegion || mRegionIndices.GetCount() == 0;
    boundary->OuterFlag.Set(opens);
    if (opens)
    {
        // The new entry starts at the previous region's end, or -1 for the first, so the region is
        // empty until the increment below. Two boundaries in one region give 0, then 1; a third
        // that opens a region adds another 1 and raises it to 2, leaving the table as 1, 2.
        mRegionIndices.Add(mRegionIndices.GetCount() > 0 ? mRegionIndices.GetLast() : -1);
        mNewRegion = false;
    }
    ++mRegionIndices.GetLast();
    return true;
}

int DezTrimNurbsSurface::RegionStart(int region) const
{
    if (region < 0 || region >= mRegionIndices.GetCount())
        return -1;
    // A region begins right after the end of the one before. With the table 1, 2, region 0 starts
    // at 0 and region 1 at 2, so their counts are 2 and 1.
    return region == 0 ? 0 : mRegionIndices[region - 1] + 1;
}

int DezTrimNurbsSurface::GetBoundaryCount(int region) const
{
    const int start = RegionStart(region);
    return start < 0 ? -1 : mRegionIndices[region] - start + 1;
}

DezBoundary* DezTrimNurbsSurface::GetBoundary(int index, int region)
{
    const int start = RegionStart(region);
    // The index is relative to the region and is not compared with its count, so callers keep it
    // below GetBoundaryCount(region); a larger one can land in the next region.
    return start < 0 ? nullptr : GetSrcObject<DezBoundary>(start + index);
}

const DezBoundary* DezTrimNurbsSurface::GetBoundary(int index, int region) const
{
    const int start = RegionStart(region);
    return start < 0 ? nullptr : GetSrcObject<DezBoundary>(start + index);
}

void DezTrimNurbsSurface::ClearBoundaries()
{
    // Going from the last boundary to the first keeps the remaining flat indices valid while
    // boundaries disappear. The table is cleared only afterwards, because the lookups in the loop
    // need it.
    for (int region = GetTrimRegionCount() - 1; region >= 0; --region)
        for (int i = GetBoundaryCount(region) - 1; i >= 0; --i)
            if (DezBoundary* boundary = GetBoundary(i, region))
                boundary->Destroy(false);
    mRegionIndices.Clear();
}

void DezTrimNurbsSurface::CopyBoundaries(const DezTrimNurbsSurface& other)
{
    for (int region = 0, regions = other.GetTrimRegionCount(); region < regions; ++region)
    {
        // Regions are appended to those already present. Each boundary is deep-cloned, so the two
        // surfaces do not share it; a failed clone becomes null, which AddBoundary refuses.
        BeginTrimRegion();
        for (int i = 0, count = other.GetBoundaryCount(region); i < count; ++i)
        {
            const DezBoundary* boundary = other.GetBoundary(i, region);
            DezObject* clone = boundary ? boundary->Clone(eDeepClone, nullptr, nullptr) : nullptr;
            AddBoundary(clone && clone->Is<DezBoundary>() ? static_cast<DezBoundary*>(clone) : nullptr);
        }
        EndTrimRegion();
    }
}

void DezTrimNurbsSurface::RebuildRegions()
{
    // The grouping is recovered from the flags in connection order: outer, inner, outer gives 0,
    // then 1, then 1, 2, the same table AddBoundary would have built.
    mRegionIndices.Clear();
    for (int i = 0, count = GetSrcObjectCount<DezBoundary>(); i < count; ++i)
    {
        DezBoundary* boundary = GetSrcObject<DezBoundary>(i);
        if (!boundary || !boundary->OuterFlag.IsValid())
            continue;
        const bool outer = boundary->OuterFlag.Get();
        if (mRegionIndices.GetCount() == 0)
        {
            // The first boundary always opens a region.
            if (!outer)
                boundary->OuterFlag.Set(true);
            mRegionIndices.Add(i);
        }
        else if (outer)
        {
            mRegionIndices.Add(mRegionIndices.GetLast() + 1);
        }
        else
        {
            ++mRegionIndices.GetLast();
        }
    }
}

bool DezTrimNurbsSurface::IsValid(int region, bool mustClosed)
{
    const int count = GetBoundaryCount(region);
    // Covers an unknown region as well, for which the count is -1.
    if (count <= 0)
        return false;
    DezBoundary* first = GetBoundary(0, region);
    // The first boundary is the region's outer one and must run counter-clockwise; the direction
    // of the others is not tested here.
    if (!first || !first->IsCounterClockwise())
        return false;
    for (int i = 0; i < count; ++i)
    {
        DezBoundary* boundary = GetBoundary(i, region);
        if (!boundary || !boundary->IsValid(mustClosed))
            return false;
    }
    return GetNurbsSurface() != nullptr;
}

bool DezTrimNurbsSurface::IsValid(bool mustClosed)
{
    for (int region = 0, regions = GetTrimRegionCount(); region < regions; ++region)
        if (!IsValid(region, mustClosed))
            return false;
    // With no regions the loop does not run and the result is true, without a look at the surface.
    return true;
}

DezObject& DezTrimNurbsSurface::Copy(const DezObject& other)
{
    // Copying onto itself has to stop here, since the next step destroys this object's boundaries.
    if (!Copyable(other) || &other == this)
        return *this;
    ClearBoundaries();
    ParentClass::Copy(other);
    const auto& source = static_cast<const DezTrimNurbsSurface&>(other);
    mFlipNormals = source.mFlipNormals;
    mRegionIndices = source.mRegionIndices;
    // The next boundary added after a copy opens its own region instead of joining the last one.
    mNewRegion = true;
    return *this;
}

} // namespace diviva
