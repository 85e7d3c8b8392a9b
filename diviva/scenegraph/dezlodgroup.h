// DezLODGroup: the node attribute of a node whose children are versions of one
// object at decreasing detail. It holds the distances (or percentages) at which the
// display switches from one child to the next and a display level per child, as the
// children "Level0", "Level1" ... of two compound properties, so that files carry
// them as ordinary child properties.
#pragma once

#include "diviva/objects/deztypes.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezLODGroup : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezLODGroup, DezNodeAttribute)

public:
    /// How a level's child is displayed; stored and returned unchanged.
    enum EDisplayLevel : int
    {
        eUseLOD = 0,
        eShow = 1,
        eHide = 2
    };

    /// eLODGroup.
    EType GetAttributeType() const override { return eLODGroup; }
    /// {"LodGroup"}.
    DezStringList GetTypeFlags() const override;

    /// Number of thresholds: the cached count, else the children of "Thresholds"
    /// counted now (and cached).
    int GetNumThresholds() const;
    /// The stored distance of a level; false for a level not held.
    bool RetrieveThreshold(int level, DezDistance& value) const;
    /// The level's distance; true only while the thresholds are distances.
    bool GetThreshold(int level, DezDistance& value) const;
    /// The level's percentage; true only while the thresholds are percentages.
    bool GetThreshold(int level, double& value) const;
    /// Replaces the threshold of a held level or appends one at the count; false for
    /// a level above the count or a negative one.
    bool StoreThreshold(int level, const DezDistance& value);
    /// StoreThreshold while the thresholds are distances; false otherwise.
    bool SetThreshold(int level, const DezDistance& distance);
    /// StoreThreshold of the percentage (held as a float, in centimetres) while the
    /// thresholds are percentages; false otherwise.
    bool SetThreshold(int level, double percentage);
    /// The matching SetThreshold at the level after the last.
    bool AddThreshold(const DezDistance& distance);
    bool AddThreshold(double percentage);

    /// Number of display levels, counted as GetNumThresholds counts.
    int GetNumDisplayLevels() const;
    /// The level's display value; false for a negative level, one above the count, or
    /// one without child.
    bool GetDisplayLevel(int level, EDisplayLevel& value) const;
    /// Replaces a held level's value or appends one at the count; false otherwise.
    bool DisplayLevel(int level, EDisplayLevel value);
    bool AddDisplayLevel(EDisplayLevel value);
    bool SetDisplayLevel(int level, EDisplayLevel value);

    /// Copies the other group's names and properties (its levels included); this
    /// group keeps its own two compound properties and counts their children again.
    DezObject& Copy(const DezObject& other) override;

    DezPropertyT<bool> ThresholdsUsedAsPercentage;
    DezPropertyT<bool> MinMaxDistance;
    DezPropertyT<double> MinDistance;
    DezPropertyT<double> MaxDistance;
    DezPropertyT<bool> WorldSpace;

protected:
    ~DezLODGroup() override = default;
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;

private:
    /// Cached number of children of "Thresholds"; 0 means "count them again".
    mutable int mThresholdCount = 0;
    DezProperty mThresholds;
    /// Cached number of children of "DisplayLevels"; 0 means "count them again".
    mutable int mDisplayLevelCount = 0;
    DezProperty mDisplayLevels;
};

} // namespace diviva
