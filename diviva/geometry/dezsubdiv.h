// DezSubDiv: a subdivision surface. It holds no geometry of its own: it records the
// mesh that stands for each level (meshes of the same node, neither owned nor
// connected here, so callers keep them alive), the scheme, the tessellation pattern,
// the display smoothness and the current level. Copies carry only the geometry part.
#pragma once

#include "diviva/geometry/dezgeometry.h"

namespace diviva
{

class DezMesh;

class DezSubDiv : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezSubDiv, DezGeometry)

public:
    // Stored and returned as integers; nothing interprets them.
    enum EScheme : int
    {
        eCatmullClark = 0,
        eDooSabin = 1,
        eLoop = 2,
        eLinear = 3
    };
    enum ETesselationPattern : int
    {
        eOddFractional = 0,
        eEvenFractional = 1,
        eInteger = 2,
        ePower2 = 3
    };
    enum EDisplaySmoothness : int
    {
        eHull = 0,
        eRough = 1,
        eMedium = 2,
        eFine = 3
    };

    EType GetAttributeType() const override { return eSubDiv; }

    /// Sets the level count, scheme and pattern and resizes the level array (existing
    /// levels keep their mesh, new ones are null); base and finest follow levels 0
    /// and count - 1 (both null without levels).
    void InitSubdivLevel(int levelCount, EScheme scheme = eCatmullClark, ETesselationPattern pattern = ePower2);
    /// Stores the mesh of a level below the level count and makes it current;
    /// nothing for a level not below the count.
    void SetSubdivLevelMesh(int level, DezMesh* mesh);
    /// Level 0's mesh becomes `mesh` (nothing without levels); always true.
    bool SetBaseMesh(DezMesh* mesh);
    /// The last level's mesh becomes `mesh` (nothing without levels); always true.
    bool SetFinestMesh(DezMesh* mesh);
    /// Level 0's mesh; null without levels.
    DezMesh* GetBaseMesh() const;
    /// The last level's mesh; null without levels.
    DezMesh* GetFinestMesh() const;
    /// The finest mesh when one was recorded, else the base mesh.
    DezMesh* GetCurrentMesh() const;
    /// The mesh of a level from 1 below the level array's size; null otherwise.
    DezMesh* GetMesh(int level) const;

    int GetLevelCount() const { return mLevelCount; }
    int GetCurrentLevel() const { return mCurrentLevel; }
    void SetCurrentLevel(int level) { mCurrentLevel = level; }
    EScheme GetSubdivScheme() const { return mScheme; }
    void SetSubdivScheme(EScheme scheme) { mScheme = scheme; }
    ETesselationPattern GetTessPattern() const { return mTessPattern; }
    void SetTessPattern(ETesselationPattern pattern) { mTessPattern = pattern; }
    EDisplaySmoothness GetDisplaySmoothness() const { return mSmoothness; }
    void SetDisplaySmoothness(EDisplaySmoothness smoothness) { mSmoothness = smoothness; }

protected:
    void Construct(const DezObject* from) override;

private:
    DezArray<DezMesh*> mSubDivLevel;
    DezMesh* mBaseMesh = nullptr;
    DezMesh* mFinestMesh = nullptr;
    int mCurrentLevel = -1;
    int mLevelCount = 0;
    EScheme mScheme = eCatmullClark;
    ETesselationPattern mTessPattern = ePower2;
    EDisplaySmoothness mSmoothness = eFine;
};

/// An empty geometry class; nothing in the system creates one.
class DezProceduralGeometry : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezProceduralGeometry, DezGeometry)
};

} // namespace diviva
