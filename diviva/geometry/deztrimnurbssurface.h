// DezTrimNurbsSurface: a NURBS surface cut by trim loops. The untrimmed surface is a
// connected DezNurbsSurface; the loops are connected DezBoundary objects, grouped in
// trim regions of an outer boundary followed by its holes. A region is recorded as
// the position of its last boundary among the connected boundaries.
#pragma once

#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezBoundary;
class DezNurbsSurface;
class DezStatus;

class DezTrimNurbsSurface : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezTrimNurbsSurface, DezGeometry)

public:
    EType GetAttributeType() const override { return eTrimNurbsSurface; }

    bool GetFlipNormals() const { return mFlipNormals; }
    void SetFlipNormals(bool flip) { mFlipNormals = flip; }

    /// Replaces the connected NURBS surface (null leaves none).
    void SetNurbsSurface(const DezNurbsSurface* surface);
    /// The connected NURBS surface; null when none.
    DezNurbsSurface* GetNurbsSurface();
    const DezNurbsSurface* GetNurbsSurface() const;

    /// The next AddBoundary opens a new region.
    void BeginTrimRegion() { mNewRegion = true; }
    void EndTrimRegion() { mNewRegion = true; }
    /// Connects the boundary and makes it the outer boundary of a new region (the
    /// first after BeginTrimRegion, or any while no region exists) or an inner one of
    /// the current region. False for null, a boundary without "OuterBoundary" or a
    /// refused connection.
    bool AddBoundary(DezBoundary* boundary);
    int GetTrimRegionCount() const { return mRegionIndices.GetCount(); }
    /// The region's number of boundaries; -1 for a missing region.
    int GetBoundaryCount(int region = 0) const;
    /// The index-th boundary of the region (the index is not compared with the
    /// region's count); null for a missing region or position.
    DezBoundary* GetBoundary(int index, int region = 0);
    const DezBoundary* GetBoundary(int index, int region = 0) const;
    /// Destroys every boundary of every region, the last first, and forgets the regions.
    void ClearBoundaries();
    /// Adds deep clones of the other's boundaries region by region (without curves).
    void CopyBoundaries(const DezTrimNurbsSurface& other);
    /// Derives the regions from the boundaries' "OuterBoundary" flags (the first
    /// boundary always opens one).
    void RebuildRegions();

    /// The region has boundaries, its first turns counter-clockwise, each is valid,
    /// and a NURBS surface is connected.
    bool IsValid(int region, bool mustClosed);
    /// Every region is valid (true without regions).
    bool IsValid(bool mustClosed = true);

    /// The connected surface's count; 0 without one.
    int GetControlPointsCount() const override;
    /// The connected surface's points; null with eFailure without one.
    DezVector4* GetControlPoints(DezStatus* status = nullptr) const override;
    /// Forwarded to the connected surface (with the flag false); nothing without one.
    void SetControlPointAt(const DezVector4& position, const DezVector4& normal, int index,
                           bool i2DSearch = false) override;
    /// The trimmed surface's own points, not the connected surface's.
    void SetControlPointAt(const DezVector4& position, int index) override;

    /// Geometry, flip-normals flag and region entries of the other; this one's
    /// boundaries are destroyed and the other's are not copied (see CopyBoundaries).
    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;

private:
    /// Position among the connected boundaries of the region's first boundary; -1
    /// for a missing region.
    int RegionStart(int region) const;

    DezArray<int> mRegionIndices;
    bool mFlipNormals = false;
    bool mNewRegion = true;
};

} // namespace diviva
