/*
 * Implements a surface whose grid description lives in mGrid, while its points stay in the
 * geometry base and its curves are source connections. Making a grid runs mGrid.Init first, and
 * its result, the point count or -1 for a refused grid, is handed to the base. The orders must be
 * in place by then because the knot lengths come from them. A later order change leaves the
 * vectors as allocated, which DirectionValid and Copy both allow for.
 */
#include "diviva/geometry/deznurbssurface.h"

#include "diviva/scenegraph/deznode.h"

namespace diviva
{

namespace
{

bool DirectionValid(const DezNurbsGrid::Direction& direction)
{
    const double* knots = direction.mKnots.Values();
    if (!knots)
        return false;
    const int64_t K = direction.KnotCount64();
    // The order is signed here but unsigned inside K: an order of 0xFFFFFFFF gives p = -1 and a
    // large positive K, so DezKnotsValid answers false through its p < 1 test.
    const int64_t p = static_cast<int>(direction.mOrder);
    // A vector shorter than its derived count (the order changed after it was
    // allocated) lacks knots: never read past it.
    if (K - p > 0 && p >= 1 && !direction.HoldsAllKnots())
        return false;
    return DezKnotsValid(knots, K, p);
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezNurbsSurface)

DezNurbsSurface::DezNurbsSurface(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

void DezNurbsSurface::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    Reset();
}

void DezNurbsSurface::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void DezNurbsSurface::InitControlPoints(int uCount, EType uType, int vCount, EType vType)
{
    DezGeometryBase::InitControlPoints(mGrid.Init(uCount, uType, vCount, vType));
}

void DezNurbsSurface::InitControlPoints(int count)
{
    DezGeometryBase::InitControlPoints(count);
}

bool DezNurbsSurface::AddCurveOnSurface(DezNode* curve)
{
    if (IsConnectedSrcObject(curve))
        return true;
    return ConnectSrcObject(curve, DezConnection::eNone);
}

int DezNurbsSurface::GetCurveOnSurfaceCount() const
{
    return GetSrcObjectCount<DezNode>();
}

DezNode* DezNurbsSurface::GetCurveOnSurface(int index)
{
    return GetSrcObject<DezNode>(index);
}

const DezNode* DezNurbsSurface::GetCurveOnSurface(int index) const
{
    return GetSrcObject<DezNode>(index);
}

bool DezNurbsSurface::RemoveCurveOnSurface(DezNode* curve)
{
    return DisconnectSrcObject(curve);
}

bool DezNurbsSurface::IsRational() const
{
    return DezHasRationalWeight(mControlPoints.GetArray(), GetControlPointsCount());
}

bool DezNurbsSurface::IsValidKnots() const
{
    return DirectionValid(mGrid.mU) && DirectionValid(mGrid.mV);
}

void DezNurbsSurface::Reset()
{
    mGrid.Reset();
    mFlipNormals = false;
}

DezObject& DezNurbsSurface::Copy(const DezObject& other)
{
    // Copying onto itself has to stop here, because the Reset below would free the very knots that
    // are to be copied.
    if (!Copyable(other) || &other == this)
        return *this;
    const auto& source = static_cast<const DezNurbsSurface&>(other);
    Reset();
    mGrid.CopySettings(source.mGrid);
    // Has to follow CopySettings, whose orders size the new vectors, and precede CopyKnots, which
    // needs them allocated.
    InitControlPoints(source.GetUCount(), source.GetUType(), source.GetVCount(), source.GetVType());
    // The stored knots are copied even when an order raised since asks for more.
    if (source.mGrid.mU.mKnots.Values() && source.mGrid.mV.mKnots.Values())
        mGrid.CopyKnots(source.mGrid);
    mFlipNormals = source.mFlipNormals;
    // Runs from the last curve down, so that each disconnection leaves the lower indexes still to
    // be visited unchanged.
    for (int i = GetCurveOnSurfaceCount() - 1; i >= 0; --i)
        RemoveCurveOnSurface(GetCurveOnSurface(i));
    for (int i = 0, n = source.GetCurveOnSurfaceCount(); i < n; ++i)
    {
        DezObject* clone = source.GetCurveOnSurface(i)->Clone(eDeepClone, nullptr, nullptr);
        if (clone && clone->Is<DezNode>())
            AddCurveOnSurface(static_cast<DezNode*>(clone));
    }
    return ParentClass::Copy(other);
}

} // namespace diviva
