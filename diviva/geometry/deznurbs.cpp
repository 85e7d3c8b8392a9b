/*
 * Sizes, resets and copies a NURBS surface whose state is split in three: counts, forms, orders
 * and knots in mGrid, the multiplicities in two arrays, and the points in the base geometry. The
 * four-argument InitControlPoints sizes all three together, so the orders must be in place before
 * it and the knot values written after it.
 */
#include "diviva/geometry/deznurbs.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezNurbs)

DezNurbs::DezNurbs(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

void DezNurbs::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    Reset();
}

void DezNurbs::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void DezNurbs::InitControlPoints(int uCount, EType uType, int vCount, EType vType)
{
    const int points = mGrid.Init(uCount, uType, vCount, vType);
    // A negative result, the grid's refusal, is passed on as well, so points of an earlier size do
    // not outlive their grid.
    DezGeometryBase::InitControlPoints(points);
    mUMultiplicities.Clear();
    mVMultiplicities.Clear();
    if (points < 0)
        return;
    for (auto [multiplicities, count] : {std::pair{&mUMultiplicities, uCount}, std::pair{&mVMultiplicities, vCount}})
    {
        multiplicities->Resize(count);
        for (int i = 0; i < count; ++i)
            (*multiplicities)[i] = 1;
    }
}

void DezNurbs::InitControlPoints(int count)
{
    DezGeometryBase::InitControlPoints(count);
}

void DezNurbs::SetControlPointAt(const DezVector4& point, int index)
{
    DezGeometryBase::SetControlPointAt(point, index);
}

void DezNurbs::Reset()
{
    mGrid.Reset();
    mUMultiplicities.Clear();
    mVMultiplicities.Clear();
}

DezObject& DezNurbs::Copy(const DezObject& other)
{
    if (!Copyable(other) || &other == this)
        return *this;
    const auto& source = static_cast<const DezNurbs&>(other);
    Reset();
    // The orders must arrive before InitControlPoints derives the knot lengths from them, and the
    // knot values after it, because it leaves the vectors zeroed.
    mGrid.CopySettings(source.mGrid);
    InitControlPoints(source.GetUCount(), source.GetUType(), source.GetVCount(), source.GetVType());
    mGrid.CopyKnots(source.mGrid);
    // Both sides were sized by the same counts, so the multiplicities match.
    if (mUMultiplicities.GetCount() == source.mUMultiplicities.GetCount())
        mUMultiplicities = source.mUMultiplicities;
    if (mVMultiplicities.GetCount() == source.mVMultiplicities.GetCount())
        mVMultiplicities = source.mVMultiplicities;
    return ParentClass::Copy(other);
}

} // namespace diviva
