// The option sets of the readers and writers: how a format describes its options.
//
// Each reader and writer brings one option-filling function (its format's descriptor
// names it). The plug-in registry runs every registered one when a settings tree is
// built; each adds its format's group below the common groups ("Import|AdvOptGrp",
// "...|FileFormat", "Export|AdvOptGrp", "...|FileFormat") with every option's type,
// label, default, flags and enum items, described as a table of DezOptionRow that
// DezFillOptionGroup adds. Adding is idempotent: a second run re-applies defaults
// and flags and adds no duplicate; a group built once adds nothing the second time.
#pragma once

#include <span>

namespace diviva
{

class DezIOSettings;

/// The type of an option.
enum class EDezOptionKind
{
    eBool,
    eInt,
    eDouble,
    eString,
    eEnum,
    eAlias
};

/// Where the items of an enum option come from.
enum class EDezOptionItems
{
    eNone,
    eFixed,       ///< the row's own items, added unconditionally
    eFixedUnique, ///< the row's own items, each only when not already there
    eLists        ///< the row's null-terminated lists in turn, each item only when not already
                  ///< there (in any letter case), each list read up to its first null or empty item
};

/// One option of a group.
struct DezOptionRow
{
    const char* mName;
    EDezOptionKind mKind;
    const char* mLabel;
    double mValue; ///< bool (non-zero), int or double default; strings and enums start empty / at 0
    bool mShown;   ///< visible and savable; every option is enabled
    EDezOptionItems mItems = EDezOptionItems::eNone;
    std::span<const char* const> mFixed = {};
    std::span<const char* const* const> mLists = {};
};

/// One group of options and where it goes.
struct DezOptionGroup
{
    const char* mParent; ///< the path of the group it goes below
    const char* mName;
    const char* mLabel;
    std::span<const DezOptionRow> mOptions;
    bool mBuildOnce; ///< nothing when the group already exists
    bool mHideAtAdd; ///< hidden right after it is added
    bool mHideAtEnd; ///< hidden once its options are in
};

/// Adds the group and its options below its parent; nothing when the parent is missing.
void DezFillOptionGroup(DezIOSettings& settings, const DezOptionGroup& group);

/// Nothing: the zip reader is an outside plug-in.
void FillZIPReaderIOSettings(DezIOSettings& settings);
/// Nothing: only looks the group "Export|AdvOptGrp|FileFormat" up.
void FillZIPWriterIOSettings(DezIOSettings& settings);
/// Nothing: the filler of every outside motion, Alembic and zip plug-in entry,
/// whose options are their own.
void FillOutsidePluginIOSettings(DezIOSettings& settings);

} // namespace diviva
