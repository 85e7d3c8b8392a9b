/*
 * Keeps an array of mesh pointers, one per subdivision level, along with the settings that
 * describe the surface. InitSubdivLevel has to run before meshes are recorded, since the setters
 * store nothing while the level count is zero. The base and finest meshes are read from the two
 * ends of the array, and their separate pointers are refreshed when the levels are set up or when
 * those meshes are set directly.
 */
#include "diviva/geometry/dezsubdiv.h"

#include <cstring>

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezSubDiv)
DEZ_OBJECT_IMPLEMENT(DezProceduralGeometry)

DezSubDiv::DezSubDiv(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

DezProceduralGeometry::DezProceduralGeometry(DezManager& manager, const char* name) : DezGeometry(manager, name)
{
}

void DezSubDiv::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mSubDivLevel.Clear();
    mBaseMesh = nullptr;
    mFinestMesh = nullptr;
    mCurrentLevel = -1;
    mLevelCount = 0;
    mScheme = eCatmullClark;
    mTessPattern = ePower2;
    mSmoothness = eFine;
}

void DezSubDiv::InitSubdivLevel(int levelCount, EScheme scheme, ETesselationPattern pattern)
{
    mLevelCount = levelCount;
    SetSubdivScheme(scheme);
    SetTessPattern(pattern);
    if (levelCount <= 0)
    {
        mSubDivLevel.Clear();
        mBaseMesh = mFinestMesh = nullptr;
        return;
    }
    // The old count marks where clearing starts: growing from 2 levels to 5 zeroes slots 2, 3 and
    // 4 and keeps the meshes in 0 and 1.
    const int old = mSubDivLevel.GetCount();
    mSubDivLevel.Resize(levelCount);
    // Slots beyond the old count may hold stale pointers.
    if (levelCount > old)
        std::memset(static_cast<void*>(mSubDivLevel.GetArray() + old), 0, size_t(levelCount - old) * sizeof(DezMesh*));
    mBaseMesh = mSubDivLevel.GetAt(0);
    // After growing, the last slot is null, so GetCurrentMesh falls back to the base mesh until a
    // finest mesh is set.
    mFinestMesh = mSubDivLevel.GetAt(levelCount - 1);
}

void DezSubDiv::SetSubdivLevelMesh(int level, DezMesh* mesh)
{
    // With 3 levels, level 3 is turned away here and the current level stays unchanged too.
    if (level >= mLevelCount)
        return;
    if (level >= 0 && level < mSubDivLevel.GetCount())
        mSubDivLevel.SetAt(level, mesh);
    mCurrentLevel = level;
}

bool DezSubDiv::SetBaseMesh(DezMesh* mesh)
{
    if (mLevelCount >= 1 && mSubDivLevel.GetCount() >= 1)
    {
        mSubDivLevel.SetAt(0, mesh);
        mBaseMesh = mesh;
    }
    return true;
}

bool DezSubDiv::SetFinestMesh(DezMesh* mesh)
{
    if (mLevelCount >= 1 && mSubDivLevel.GetCount() >= mLevelCount)
    {
        mSubDivLevel.SetAt(mLevelCount - 1, mesh);
        mFinestMesh = mesh;
    }
    return true;
}

DezMesh* DezSubDiv::GetBaseMesh() const
{
    return mLevelCount >= 1 && mSubDivLevel.GetCount() >= 1 ? mSubDivLevel.GetAt(0) : nullptr;
}

DezMesh* DezSubDiv::GetFinestMesh() const
{
    return mLevelCount >= 1 && mSubDivLevel.GetCount() >= mLevelCount ? mSubDivLevel.GetAt(mLevelCount - 1) : nullptr;
}

DezMesh* DezSubDiv::GetCurrentMesh() const
{
    // The stored pointer serves only as a test; the mesh returned is read from the level array.
    return mFinestMesh ? GetFinestMesh() : GetBaseMesh();
}

DezMesh* DezSubDiv::GetMesh(int level) const
{
    return level >= 1 && level < mSubDivLevel.GetCount() ? mSubDivLevel.GetAt(level) : nullptr;
}

} // namespace diviva
