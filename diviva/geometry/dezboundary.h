// DezBoundary: one closed trim loop of a NURBS surface, a chain of two-dimensional
// NURBS curves (sources of the boundary, in connection order) in the parameter
// plane of the surface, with a flag marking the outer boundary of a trim region.
//
// The plane tests work on the x and y of the curves' control points, never on the
// boundary's own control points; their tolerance is 2^-52.
#pragma once

#include "diviva/geometry/dezgeometry.h"

namespace diviva
{

class DezNurbsCurve;

class DezBoundary : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezBoundary, DezGeometry)

public:
    /// "OuterBoundary": the first boundary of a trim region.
    DezPropertyT<bool> OuterFlag;
    static const char* sOuterFlag;

    EType GetAttributeType() const override { return eBoundary; }

    /// "OuterBoundary" back to false; the curves stay.
    void Reset();

    /// Connects the curve as a source; the result of the connection.
    bool AddCurve(DezNurbsCurve* curve);
    int GetCurveCount() const;
    /// Null when there is no such curve.
    DezNurbsCurve* GetCurve(int index);
    const DezNurbsCurve* GetCurve(int index) const;
    /// Destroys every curve, the last first.
    void ClearCurves();
    /// Adds deep clones of the other boundary's curves after this one's.
    void CopyCurves(const DezBoundary& other);
    /// Destroys this boundary's curves, then copies the geometry and properties; the
    /// other's curves are not copied (see CopyCurves).
    DezObject& Copy(const DezObject& other) override;

    /// Two-dimensional curves forming a loop: one closed or periodic curve, or open
    /// curves only; with `mustClosed`, each curve ends where the next starts (the last
    /// where the first starts) wherever both have full end multiplicity.
    bool IsValid(bool mustClosed);
    /// The control polygon of all curves turns counter-clockwise at its first point
    /// of greatest x (false without points or when no turn can be found).
    bool IsCounterClockwise();
    /// Whether segment p1-p2 and segment q1-q2 cross or touch (never when parallel).
    bool LineSegmentIntersect(const DezVector4& p1, const DezVector4& p2, const DezVector4& q1,
                              const DezVector4& q2) const;
    /// Whether the point lies inside the curves' control polygons (odd number of
    /// edges crossed by a ray towards +y).
    bool IsPointInControlHull(const DezVector4& point);
    /// A point just inside the loop next to its start. Without two points on the
    /// first or the last curve: the first control point there is, else (0, 0, 0, 0).
    DezVector4 ComputePointInBoundary();

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
