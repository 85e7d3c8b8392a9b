// DezNurbsGrid: the grid description that both NURBS surface classes hold: per
// direction an order, a control-point count, a display step, a knot form and a knot
// vector, plus the display mode and the two flip requests of the writers.
#pragma once

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/deznurbsknots.h"

namespace diviva
{

class DezNurbsGrid
{
public:
    /// One parametric direction.
    struct Direction
    {
        unsigned int mOrder = 0;
        int mCount = 0;
        int mStep = 0;
        /// DezKnotForm value as stored (any value but 0 and 1 counts as open).
        int mForm = static_cast<int>(DezKnotForm::eOpen);
        DezKnotVector mKnots;

        /// The derived knot count; -1 beyond an int.
        int KnotCount() const;
        /// The derived span count; -1 when the geometry holds no point.
        int SpanCount(int pointCount) const;
        /// Whether the vector holds every knot the derived count asks for.
        bool HoldsAllKnots() const { return mKnots.Holds(KnotCount64()); }
        int64_t KnotCount64() const;
    };

    Direction mU;
    Direction mV;
    DezGeometry::ESurfaceMode mSurfaceMode = DezGeometry::eSurfaceModeDefault;
    bool mApplyFlipUV = false;
    bool mApplyFlipLinks = false;

    void SetOrders(unsigned int u, unsigned int v)
    {
        mU.mOrder = u;
        mV.mOrder = v;
    }
    void SetSteps(int u, int v)
    {
        mU.mStep = u;
        mV.mStep = v;
    }
    /// Stores the counts and forms and allocates zero knot vectors of the derived
    /// lengths. Refuses (counts 0, no vectors, result -1) negative counts, negative
    /// knot counts and sizes above kDezNurbsSizeLimit; otherwise returns the number
    /// of control points of the grid.
    int Init(int uCount, int uForm, int vCount, int vForm);
    /// Frees the knot vectors and restores every default.
    void Reset();
    /// The flags, display mode, orders and steps of the other grid.
    void CopySettings(const DezNurbsGrid& other);
    /// Copies the other's knots into this grid's vectors (as many as both hold).
    void CopyKnots(const DezNurbsGrid& other);
};

} // namespace diviva
