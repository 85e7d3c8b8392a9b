// DezLine: a polyline geometry. The control points belong to the geometry base; the
// point index array lists them in drawing order and the end points split that array
// into separate segments (each end point is the position of a segment's last index).
#pragma once

#include "diviva/geometry/dezgeometry.h"

namespace diviva
{

class DezLine : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezLine, DezGeometry)

public:
    DezPropertyT<bool> Renderable;

    EType GetAttributeType() const override { return eLine; }

    /// Frees the control points, the point indices and the end points and clears
    /// every layer.
    void Reset();

    /// Exactly `count` point indices, new ones 0; 0 frees them, a negative count
    /// changes nothing. The end points are not looked at.
    void SetIndexArraySize(int count);
    int GetIndexArraySize() const { return mPointIndexArray.GetCount(); }
    /// Stores a control-point index at a position; false (nothing stored) for a
    /// position outside the index array or an index outside the control points.
    /// With `asEndPoint` the result is that of AddEndPoint(position).
    bool SetPointIndexAt(int pointIndex, int position, bool asEndPoint = false);
    /// The index at the position; -1 out of range.
    int GetPointIndexAt(int position) const;
    /// Appends a control-point index (false for one outside the control points);
    /// with `asEndPoint` the new last position also ends a segment.
    bool AddPointIndex(int pointIndex, bool asEndPoint = false);
    /// Ends a segment at the position: false outside the index array or when the
    /// position is not beyond the last end point.
    bool AddEndPoint(int position);
    /// The index-th end point; -1 out of range.
    int GetEndPointAt(int index) const;
    int GetEndPointCount() const { return mEndPointArray.GetCount(); }

    /// Geometry, point indices and end points of the other line.
    DezObject& Copy(const DezObject& other) override;

    /// Control-point indices in drawing order (readers fill it directly).
    DezArray<int> mPointIndexArray;
    /// Positions in mPointIndexArray at which segments end, strictly increasing.
    DezArray<int> mEndPointArray;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;
};

} // namespace diviva
