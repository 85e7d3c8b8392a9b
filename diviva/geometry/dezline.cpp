/*
 * Stores a polyline as two integer arrays over the control points of the geometry base. Indices
 * enter through AddPointIndex or SetPointIndexAt, which check them against the control points, so
 * the points must exist first. AddEndPoint then marks positions in the index array, so an index
 * has to be stored before it can end a segment.
 */
#include "diviva/geometry/dezline.h"

#include <algorithm>
#include <cstring>

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezLine)

DezLine::DezLine(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

void DezLine::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    Reset();
}

void DezLine::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Renderable.StaticInit(this, "Renderable", DezBoolDT, false, forceSet);
}

void DezLine::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void DezLine::Reset()
{
    mControlPoints.Clear();
    mPointIndexArray.Clear();
    mEndPointArray.Clear();
    ClearLayers();
}

void DezLine::SetIndexArraySize(int count)
{
    const int old = mPointIndexArray.GetCount();
    // A failed resize or a shrink leaves nothing to clear. Growing from 3 to 5 zeroes slots 3 and
    // 4 only.
    if (!mPointIndexArray.Resize(count) || count <= old)
        return;
    // Slots between the old count and the capacity may hold stale values.
    std::memset(mPointIndexArray.GetArray() + old, 0, size_t(count - old) * sizeof(int));
}

bool DezLine::SetPointIndexAt(int pointIndex, int position, bool asEndPoint)
{
    if (position < 0 || position >= GetIndexArraySize() || pointIndex < 0 ||
        pointIndex >= GetControlPointsCount())
        return false;
    mPointIndexArray.SetAt(position, pointIndex);
    // The index is already stored here, so a false result from AddEndPoint does not undo the
    // write.
    return asEndPoint ? AddEndPoint(position) : true;
}

int DezLine::GetPointIndexAt(int position) const
{
    return position >= 0 && position < GetIndexArraySize() ? mPointIndexArray.GetAt(position) : -1;
}

bool DezLine::AddPointIndex(int pointIndex, bool asEndPoint)
{
    if (pointIndex < 0 || pointIndex >= GetControlPointsCount())
        return false;
    const int position = mPointIndexArray.Add(pointIndex);
    if (position < 0)
        return false;
    return asEndPoint ? AddEndPoint(position) : true;
}

bool DezLine::AddEndPoint(int position)
{
    if (position < 0 || position >= GetIndexArraySize())
        return false;
    // Keeps the end points strictly increasing: after an end point at 4, positions 3 and 4 are
    // refused and 5 is accepted.
    if (GetEndPointCount() > 0 && mEndPointArray.GetLast() >= position)
        return false;
    return mEndPointArray.Add(position) >= 0;
}

int DezLine::GetEndPointAt(int index) const
{
    return index >= 0 && index < GetEndPointCount() ? mEndPointArray.GetAt(index) : -1;
}

DezObject& DezLine::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    // Copying a line onto itself leaves both arrays as they are.
    if (&other != this)
    {
        const auto& line = static_cast<const DezLine&>(other);
        mPointIndexArray = line.mPointIndexArray;
        mEndPointArray = line.mEndPointArray;
    }
    return *this;
}

} // namespace diviva
