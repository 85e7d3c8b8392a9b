// DezPatch: a patch surface, a grid of mUCount by mVCount control points (held by
// the geometry base, U running fastest) interpolated in each direction by one of
// five fixed bases, with display steps, closed flags and cap flags per direction.
#pragma once

#include <cstdint>

#include "diviva/geometry/dezgeometry.h"

namespace diviva
{

class DezPatch : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezPatch, DezGeometry)

public:
    /// Basis of one direction; also the order of the DEZ "PatchType" words.
    enum EType : int
    {
        eBezier = 0,
        eBezierQuadric = 1,
        eCardinal = 2,
        eBSpline = 3,
        eLinear = 4
    };

    /// Largest grid InitControlPoints allocates; larger or negative grids allocate
    /// nothing (file values reach it unchecked).
    static constexpr int64_t kSizeLimit = int64_t(1) << 24;

    DezNodeAttribute::EType GetAttributeType() const override { return ePatch; }

    /// Stores counts and types and makes uCount x vCount zero points. A negative
    /// count or a grid above kSizeLimit stores counts 0 and leaves no point.
    void InitControlPoints(int uCount, EType uType, int vCount, EType vType);
    /// The geometry base's forms: counts and types stay.
    void InitControlPoints(int count) override;
    void SetControlPointAt(const DezVector4& point, int index) override;
    using DezGeometry::SetControlPointAt;

    // The setters store any value.
    void SetStep(int uStep, int vStep);
    void SetClosed(bool u, bool v);
    void SetUCapped(bool first, bool second);
    void SetVCapped(bool first, bool second);
    void SetSurfaceMode(DezGeometry::ESurfaceMode mode) { mSurfaceMode = mode; }

    EType GetUType() const { return mUType; }
    EType GetVType() const { return mVType; }
    int GetUCount() const { return mUCount; }
    int GetVCount() const { return mVCount; }
    int GetUStep() const { return mUStep; }
    int GetVStep() const { return mVStep; }
    bool GetUClosed() const { return mUClosed; }
    bool GetVClosed() const { return mVClosed; }
    bool GetUCappedFirst() const { return mUCappedFirst; }
    bool GetUCappedSecond() const { return mUCappedSecond; }
    bool GetVCappedFirst() const { return mVCappedFirst; }
    bool GetVCappedSecond() const { return mVCappedSecond; }
    DezGeometry::ESurfaceMode GetSurfaceMode() const { return mSurfaceMode; }

    /// Every member back to its default; the control points stay.
    void Reset();

    /// Settings, grid and geometry of the other patch.
    DezObject& Copy(const DezObject& other) override;
    /// The 34-byte patch block (types, counts, steps, six flags, surface mode,
    /// little-endian), then the geometry base's block; false at the first short write.
    bool ContentWriteTo(DezStream& stream) const override;
    /// Reads the patch block into the members (false at the first short read, the
    /// fields read so far kept), then the geometry base's block.
    bool ContentReadFrom(const DezStream& stream) override;

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    /// Stores counts and types after the size check; true when the grid is accepted.
    bool StoreGrid(int uCount, EType uType, int vCount, EType vType);

    EType mUType = eLinear;
    EType mVType = eLinear;
    int mUCount = 0;
    int mVCount = 0;
    int mUStep = 0;
    int mVStep = 0;
    bool mUClosed = false;
    bool mVClosed = false;
    bool mUCappedFirst = false;
    bool mUCappedSecond = false;
    bool mVCappedFirst = false;
    bool mVCappedSecond = false;
    DezGeometry::ESurfaceMode mSurfaceMode = DezGeometry::eSurfaceModeDefault;
};

} // namespace diviva
