/*
 * Derives the knot and span counts of a grid's two directions and keeps their knot vectors at
 * matching lengths. Init works out those lengths from the orders already stored, so the orders
 * have to be set before it runs, and CopyKnots only fills vectors that are already allocated. A
 * full copy therefore goes CopySettings, Init, CopyKnots.
 */
#include "diviva/geometry/deznurbsgrid.h"

namespace diviva
{

namespace
{

DezKnotForm FormOf(int form)
{
    return form == 0 ? DezKnotForm::ePeriodic : form == 1 ? DezKnotForm::eClosed : DezKnotForm::eOpen;
}

} // namespace

int64_t DezNurbsGrid::Direction::KnotCount64() const
{
    return DezKnotCount64(mCount, mOrder, FormOf(mForm));
}

int DezNurbsGrid::Direction::KnotCount() const
{
    return DezCountToInt(KnotCount64());
}

int DezNurbsGrid::Direction::SpanCount(int pointCount) const
{
    if (pointCount == 0)
        return -1;
    return DezCountToInt(DezSpanCount64(mCount, mOrder, FormOf(mForm)));
}

int DezNurbsGrid::Init(int uCount, int uForm, int vCount, int vForm)
{
    mU.mKnots.Free();
    mV.mKnots.Free();
    mU.mForm = uForm;
    mV.mForm = vForm;
    mU.mCount = uCount;
    mV.mCount = vCount;
    // Both counts are widened before the multiplication, so a huge product is compared with the
    // limit instead of overflowing an int.
    const int64_t points = int64_t(uCount) * int64_t(vCount);
    const bool fits = uCount >= 0 && vCount >= 0 && points <= kDezNurbsSizeLimit;
    // An open direction with 4 points and order 4 gets 8 knots. If V is refused after U was
    // allocated, U is freed below, so both vectors end null.
    if (fits && mU.mKnots.Allocate(mU.KnotCount64()) && mV.mKnots.Allocate(mV.KnotCount64()))
        return static_cast<int>(points);
    mU.mKnots.Free();
    mU.mCount = 0;
    mV.mCount = 0;
    return -1;
}

void DezNurbsGrid::Reset()
{
    for (Direction* direction : {&mU, &mV})
    {
        direction->mKnots.Free();
        direction->mOrder = 0;
        direction->mCount = 0;
        direction->mStep = 0;
        direction->mForm = static_cast<int>(DezKnotForm::eOpen);
    }
    mSurfaceMode = DezGeometry::eSurfaceModeDefault;
    mApplyFlipUV = false;
    mApplyFlipLinks = false;
}

void DezNurbsGrid::CopySettings(const DezNurbsGrid& other)
{
    mApplyFlipUV = other.mApplyFlipUV;
    mApplyFlipLinks = other.mApplyFlipLinks;
    mSurfaceMode = other.mSurfaceMode;
    SetOrders(other.mU.mOrder, other.mV.mOrder);
    SetSteps(other.mU.mStep, other.mV.mStep);
}

void DezNurbsGrid::CopyKnots(const DezNurbsGrid& other)
{
    mU.mKnots.CopyValues(other.mU.mKnots);
    mV.mKnots.CopyValues(other.mV.mKnots);
}

} // namespace diviva
