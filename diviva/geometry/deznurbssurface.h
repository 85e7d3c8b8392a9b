// DezNurbsSurface: a NURBS surface, a grid of control points with, per direction U
// and V, an order, a display step, a knot form and a knot vector; it also carries a
// flip-normals flag and the curves on the surface (nodes connected as its sources).
//
// Control point (u, v) is stored at v * GetUCount() + u (U varies fastest). The knot
// vectors' lengths follow from the counts, orders and forms (see deznurbsknots.h);
// readers set the orders before InitControlPoints and fill the knots after it.
#pragma once

#include "diviva/geometry/deznurbsgrid.h"

namespace diviva
{

class DezNode;

class DezNurbsSurface : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezNurbsSurface, DezGeometry)

public:
    /// Knot form of a direction (also the file's "Form" words).
    enum EType : int
    {
        ePeriodic = 0,
        eClosed = 1,
        eOpen = 2
    };

    DezNodeAttribute::EType GetAttributeType() const override { return DezNodeAttribute::eNurbsSurface; }

    /// Stores both orders as they come; resizes nothing.
    void SetOrder(unsigned int uOrder, unsigned int vOrder) { mGrid.SetOrders(uOrder, vOrder); }
    void SetStep(int uStep, int vStep) { mGrid.SetSteps(uStep, vStep); }
    /// uCount x vCount zero points, the counts and forms and zero knot vectors of the
    /// derived lengths (current orders). Negative counts, negative knot counts and
    /// sizes above kDezNurbsSizeLimit allocate nothing: no points, counts 0, null vectors.
    void InitControlPoints(int uCount, EType uType, int vCount, EType vType);
    /// The geometry's own operation; counts, forms and knots stay.
    void InitControlPoints(int count) override;

    /// GetUKnotCount() values; null before InitControlPoints and whenever the vector
    /// holds fewer than the count asks for (an order raised after the points were made),
    /// so that no caller reads past it.
    double* GetUKnotVector() const { return mGrid.mU.HoldsAllKnots() ? mGrid.mU.mKnots.Values() : nullptr; }
    double* GetVKnotVector() const { return mGrid.mV.HoldsAllKnots() ? mGrid.mV.mKnots.Values() : nullptr; }
    /// Derived from the current count, order and form; -1 beyond an int.
    int GetUKnotCount() const { return mGrid.mU.KnotCount(); }
    int GetVKnotCount() const { return mGrid.mV.KnotCount(); }
    /// Derived spans; -1 while the geometry holds no control point.
    int GetUSpanCount() const { return mGrid.mU.SpanCount(GetControlPointsCount()); }
    int GetVSpanCount() const { return mGrid.mV.SpanCount(GetControlPointsCount()); }

    void SetSurfaceMode(ESurfaceMode mode) { mGrid.mSurfaceMode = mode; }
    void SetApplyFlipUV(bool flip) { mGrid.mApplyFlipUV = flip; }
    bool GetApplyFlipUV() const { return mGrid.mApplyFlipUV; }
    void SetApplyFlipLinks(bool flip) { mGrid.mApplyFlipLinks = flip; }
    bool GetApplyFlipLinks() const { return mGrid.mApplyFlipLinks; }
    void SetFlipNormals(bool flip) { mFlipNormals = flip; }
    bool GetFlipNormals() const { return mFlipNormals; }

    int GetUCount() const { return mGrid.mU.mCount; }
    int GetVCount() const { return mGrid.mV.mCount; }
    unsigned int GetUOrder() const { return mGrid.mU.mOrder; }
    unsigned int GetVOrder() const { return mGrid.mV.mOrder; }
    int GetUStep() const { return mGrid.mU.mStep; }
    int GetVStep() const { return mGrid.mV.mStep; }
    EType GetUType() const { return static_cast<EType>(mGrid.mU.mForm); }
    EType GetVType() const { return static_cast<EType>(mGrid.mV.mForm); }
    ESurfaceMode GetSurfaceMode() const { return mGrid.mSurfaceMode; }

    // Curves on the surface: nodes connected as sources, in connection order.
    /// True at once for a node already connected; else the result of connecting it.
    bool AddCurveOnSurface(DezNode* curve);
    int GetCurveOnSurfaceCount() const;
    /// Null when there is no such curve.
    DezNode* GetCurveOnSurface(int index);
    const DezNode* GetCurveOnSurface(int index) const;
    /// The result of disconnecting the node.
    bool RemoveCurveOnSurface(DezNode* curve);

    /// True when a control point's weight differs from 1 by more than 1e-6.
    bool IsRational() const;
    /// Both knot vectors exist, hold their derived counts, and in each direction no
    /// knot is followed within the next `order` knots by a smaller one or by `order`
    /// or more knots within 1e-6 of it.
    bool IsValidKnots() const;

    /// Frees the knot vectors and restores every default; points and curves stay.
    void Reset();
    /// Grid description and knots, the flip-normals flag, deep clones of the other's
    /// curves on the surface in place of this one's (disconnected), then the geometry.
    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    DezNurbsGrid mGrid;
    bool mFlipNormals = false;
};

} // namespace diviva
