/*
 * Keeps two ordered lists, thresholds and display levels, as numbered children of two compound
 * properties. Reads go through a cached child count and a lookup by name, while stores go through
 * StoreLevel, which either finds the child of a held level or appends one at the count. Thresholds
 * are stored as distances in both modes, and ThresholdsUsedAsPercentage decides which of the two
 * typed overloads succeeds. The cached counts must return to 0 whenever children arrive by a way
 * other than StoreLevel, as Construct and Copy do.
 */
#include "diviva/scenegraph/dezlodgroup.h"

#include <cstdio>

#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

namespace
{

// "Level<n>": the name of the child property of a level.
struct LevelName
{
    explicit LevelName(int level) { std::snprintf(mText, sizeof mText, "Level%d", level); }
    // The longest int prints 11 characters, so "Level" with it and the terminator takes 17 of
    // these 25 bytes.
    char mText[25];
};

// The cached count of the compound's children, counted now when it is 0.
int CountLevels(const DezProperty& levels, int& cache)
{
    // A count of 0 doubles as "not counted yet", so an empty compound is looked at again on each
    // call.
    if (cache != 0)
        return cache;
    int count = 0;
    for (DezProperty child = levels.GetChild(); child.IsValid(); child = child.GetSibling())
        ++count;
    cache = count;
    return count;
}

// The child of a level (the page's name index finds it without walking the siblings).
DezProperty LevelChild(const DezProperty& levels, int level)
{
    return levels.Find(LevelName(level).mText);
}

// The child of a held level, or the one (of `dataType`) appended at the count;
// invalid for any other level. An append counts the level even when its child was
// already there (stored after the count was taken), so that it can be read back.
DezProperty StoreLevel(DezProperty& levels, int& cache, int level, const DezDataType& dataType)
{
    // The count must be known before the range test below, because with an uncounted cache of 0
    // each level above 0 would be refused. With Level0 and Level1 held, level 1 returns its child,
    // level 2 creates Level2 and raises the count to 3, and level 3 is refused.
    if (cache == 0)
        CountLevels(levels, cache);
    if (!levels.IsValid() || level < 0 || level > cache)
        return DezProperty();
    const LevelName name(level);
    DezProperty child = levels.Find(name.mText);
    if (level == cache)
    {
        if (!child.IsValid())
            child = DezProperty::Create(levels, dataType, name.mText, "", false);
        // A failed creation leaves the count alone, so the same level can be tried again.
        if (child.IsValid())
            ++cache;
    }
    return child;
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezLODGroup)

DezLODGroup::DezLODGroup(DezManager& manager, const char* name) : DezNodeAttribute(manager, name) {}

void DezLODGroup::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mThresholdCount = 0;
    mDisplayLevelCount = 0;
}

void DezLODGroup::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    ThresholdsUsedAsPercentage.StaticInit(this, "ThresholdsUsedAsPercentage", DezBoolDT, false, forceSet);
    MinMaxDistance.StaticInit(this, "MinMaxDistance", DezBoolDT, false, forceSet);
    MinDistance.StaticInit(this, "MinDistance", DezDoubleDT, -100.0, forceSet);
    MaxDistance.StaticInit(this, "MaxDistance", DezDoubleDT, 100.0, forceSet);
    WorldSpace.StaticInit(this, "WorldSpace", DezBoolDT, false, forceSet);
    // The compounds are created directly instead of through StaticInit and are reached only
    // through these two handles.
    mThresholds = DezProperty::Create(this, DezCompoundDT, "Thresholds");
    mDisplayLevels = DezProperty::Create(this, DezCompoundDT, "DisplayLevels");
}

DezStringList DezLODGroup::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("LodGroup");
    return flags;
}

DezObject& DezLODGroup::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    // The copy brought the other group's levels into this group's compounds.
    mThresholdCount = 0;
    mDisplayLevelCount = 0;
    return *this;
}

// ---- Thresholds

int DezLODGroup::GetNumThresholds() const
{
    return CountLevels(mThresholds, mThresholdCount);
}

bool DezLODGroup::RetrieveThreshold(int level, DezDistance& value) const
{
    // The mode is not looked at here, and value is written only when the child exists.
    if (!mThresholds.IsValid() || level < 0 || level >= GetNumThresholds())
        return false;
    const DezProperty child = LevelChild(mThresholds, level);
    if (!child.IsValid())
        return false;
    value = child.Get<DezDistance>();
    return true;
}

bool DezLODGroup::GetThreshold(int level, DezDistance& value) const
{
    return RetrieveThreshold(level, value) && !ThresholdsUsedAsPercentage.Get();
}

bool DezLODGroup::GetThreshold(int level, double& value) const
{
    DezDistance distance;
    if (!RetrieveThreshold(level, distance))
        return false;
    // The raw number is taken without unit conversion, which undoes SetThreshold: 50.0 is stored
    // as 50 cm and read back as 50.0. A percentage that a float cannot hold exactly comes back
    // rounded.
    value = static_cast<double>(distance.value());
    return ThresholdsUsedAsPercentage.Get();
}

bool DezLODGroup::StoreThreshold(int level, const DezDistance& value)
{
    DezProperty child = StoreLevel(mThresholds, mThresholdCount, level, DezDistanceDT);
    if (!child.IsValid())
        return false;
    child.Set(value, true);
    return true;
}

bool DezLODGroup::SetThreshold(int level, const DezDistance& distance)
{
    // The mode is tested first, so a call in the wrong mode appends nothing.
    return !ThresholdsUsedAsPercentage.Get() && StoreThreshold(level, distance);
}

bool DezLODGroup::SetThreshold(int level, double percentage)
{
    return ThresholdsUsedAsPercentage.Get() &&
           StoreThreshold(level, DezDistance(static_cast<float>(percentage), DezSystemUnit::cm));
}

bool DezLODGroup::AddThreshold(const DezDistance& distance)
{
    // The count is the first free level, so this store appends: with two thresholds held it
    // creates Level2.
    return SetThreshold(GetNumThresholds(), distance);
}

bool DezLODGroup::AddThreshold(double percentage)
{
    return SetThreshold(GetNumThresholds(), percentage);
}

// ---- Display levels

int DezLODGroup::GetNumDisplayLevels() const
{
    return CountLevels(mDisplayLevels, mDisplayLevelCount);
}

bool DezLODGroup::GetDisplayLevel(int level, EDisplayLevel& value) const
{
    if (level < 0 || level > GetNumDisplayLevels() || !mDisplayLevels.IsValid())
        return false;
    const DezProperty child = LevelChild(mDisplayLevels, level);
    if (!child.IsValid())
        return false;
    value = static_cast<EDisplayLevel>(child.Get<int>());
    return true;
}

bool DezLODGroup::DisplayLevel(int level, EDisplayLevel value)
{
    DezProperty child = StoreLevel(mDisplayLevels, mDisplayLevelCount, level, DezEnumDT);
    if (!child.IsValid())
        return false;
    // The enumerator goes in as a plain int, the type that GetDisplayLevel reads back and casts.
    child.Set(static_cast<int>(value), true);
    return true;
}

bool DezLODGroup::AddDisplayLevel(EDisplayLevel value)
{
    return DisplayLevel(GetNumDisplayLevels(), value);
}

bool DezLODGroup::SetDisplayLevel(int level, EDisplayLevel value)
{
    // The rule is that of DisplayLevel, so a level equal to the count appends here too.
    return DisplayLevel(level, value);
}

} // namespace diviva
