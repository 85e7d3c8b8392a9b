// DezNurbs: a NURBS surface of the older kind, a grid of control points with, per
// direction U and V, an order, a display step, a knot form, a knot vector and one
// multiplicity per row of control points.
//
// Control point (u, v) is stored at v * GetUCount() + u (U varies fastest). The knot
// vectors' lengths follow from the counts, orders and forms (see deznurbsknots.h);
// readers set the orders before InitControlPoints and fill the knots after it.
#pragma once

#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezarray.h"
#include "diviva/geometry/deznurbsgrid.h"

namespace diviva
{

class DezNurbs : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezNurbs, DezGeometry)

public:
    /// Knot form of a direction (also the file's "Form" words).
    enum EType : int
    {
        ePeriodic = 0,
        eClosed = 1,
        eOpen = 2
    };

    DezNodeAttribute::EType GetAttributeType() const override { return DezNodeAttribute::eNurbs; }

    /// Stores both orders as they come; resizes nothing.
    void SetOrder(unsigned int uOrder, unsigned int vOrder) { mGrid.SetOrders(uOrder, vOrder); }
    void SetStep(int uStep, int vStep) { mGrid.SetSteps(uStep, vStep); }
    /// uCount x vCount zero points, the counts and forms, zero knot vectors of the
    /// derived lengths (current orders) and multiplicities of 1. Negative counts,
    /// negative knot counts and sizes above kDezNurbsSizeLimit allocate nothing: no
    /// points, counts 0, null vectors.
    void InitControlPoints(int uCount, EType uType, int vCount, EType vType);
    /// The geometry's own operations; counts, forms and vectors stay.
    void InitControlPoints(int count) override;
    void SetControlPointAt(const DezVector4& point, int index) override;
    using DezGeometry::SetControlPointAt;

    /// GetUKnotCount() values; null before InitControlPoints and whenever the vector
    /// holds fewer than the count asks for (an order raised after the points were made),
    /// so that no caller reads past it.
    double* GetUKnotVector() const { return mGrid.mU.HoldsAllKnots() ? mGrid.mU.mKnots.Values() : nullptr; }
    double* GetVKnotVector() const { return mGrid.mV.HoldsAllKnots() ? mGrid.mV.mKnots.Values() : nullptr; }
    /// Derived from the current count, order and form; -1 beyond an int.
    int GetUKnotCount() const { return mGrid.mU.KnotCount(); }
    int GetVKnotCount() const { return mGrid.mV.KnotCount(); }
    /// GetUCount() and GetVCount() entries; null before InitControlPoints.
    int* GetUMultiplicityVector() const { return mUMultiplicities.GetArray(); }
    int* GetVMultiplicityVector() const { return mVMultiplicities.GetArray(); }
    /// Derived spans; -1 while the geometry holds no control point.
    int GetUSpanCount() const { return mGrid.mU.SpanCount(GetControlPointsCount()); }
    int GetVSpanCount() const { return mGrid.mV.SpanCount(GetControlPointsCount()); }

    void SetSurfaceMode(ESurfaceMode mode) { mGrid.mSurfaceMode = mode; }
    void SetApplyFlipUV(bool flip) { mGrid.mApplyFlipUV = flip; }
    bool GetApplyFlipUV() const { return mGrid.mApplyFlipUV; }
    void SetApplyFlipLinks(bool flip) { mGrid.mApplyFlipLinks = flip; }
    bool GetApplyFlipLinks() const { return mGrid.mApplyFlipLinks; }

    int GetUCount() const { return mGrid.mU.mCount; }
    int GetVCount() const { return mGrid.mV.mCount; }
    unsigned int GetUOrder() const { return mGrid.mU.mOrder; }
    unsigned int GetVOrder() const { return mGrid.mV.mOrder; }
    int GetUStep() const { return mGrid.mU.mStep; }
    int GetVStep() const { return mGrid.mV.mStep; }
    EType GetUType() const { return static_cast<EType>(mGrid.mU.mForm); }
    EType GetVType() const { return static_cast<EType>(mGrid.mV.mForm); }
    ESurfaceMode GetSurfaceMode() const { return mGrid.mSurfaceMode; }

    /// Frees the four vectors and restores every default; the points stay.
    void Reset();
    /// Grid description, knots and multiplicities, then the geometry.
    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    DezNurbsGrid mGrid;
    DezArray<int> mUMultiplicities;
    DezArray<int> mVMultiplicities;
};

} // namespace diviva
