/*
 * Turns tables of option rows into properties of a settings tree. DezFillOptionGroup looks up the
 * parent, adds the group and hands each row to AddOption, which picks the type through TypeOf,
 * passes the default by address and then lets FillItems add the enum items. A missing parent or a
 * group that could not be added ends the run silently, while an option that could not be added
 * only goes without its items.
 */
#include "diviva/fileio/dezbuiltinoptions.h"

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

namespace
{

// The alias kind leaves the switch and shares the final return, so a value outside the enumeration
// also yields a valid reference.
const DezDataType& TypeOf(EDezOptionKind kind)
{
    switch (kind)
    {
    case EDezOptionKind::eBool:
        return DezBoolDT;
    case EDezOptionKind::eInt:
        return DezIntDT;
    case EDezOptionKind::eDouble:
        return DezDoubleDT;
    case EDezOptionKind::eString:
        return DezStringDT;
    case EDezOptionKind::eEnum:
        return DezEnumDT;
    case EDezOptionKind::eAlias:
        break;
    }
    return DezAliasDT;
}

// Adds every item of a null-terminated list (read up to its first null or empty
// entry) that the option does not hold yet, in any letter case.
void AddUniqueItems(DezIOSettings& settings, DezProperty& option, const char* const* list)
{
    // The tests go from the list pointer to the entry to its first character, so a null list adds
    // nothing and a null entry is never dereferenced.
    for (; list && *list && **list; ++list)
        if (!settings.IsEnumExist(option, DezString(*list)))
            option.AddEnumValue(*list);
}

void FillItems(DezIOSettings& settings, DezProperty& option, const DezOptionRow& row)
{
    switch (row.mItems)
    {
    case EDezOptionItems::eNone:
        return;
    case EDezOptionItems::eFixed:
        for (const char* item : row.mFixed)
            option.AddEnumValue(item);
        return;
    case EDezOptionItems::eFixedUnique:
        for (const char* item : row.mFixed)
            if (!settings.IsEnumExist(option, DezString(item)))
                option.AddEnumValue(item);
        return;
    case EDezOptionItems::eLists:
        for (const char* const* list : row.mLists)
            AddUniqueItems(settings, option, list);
        return;
    }
}

void AddOption(DezIOSettings& settings, const DezProperty& group, const DezOptionRow& row)
{
    const DezDataType& type = TypeOf(row.mKind);
    // AddProperty takes the default as an untyped address, so the row's one double is converted to
    // each type beforehand: 2.0 passes the int 2 for an enum and true for a bool. These locals
    // stand outside the switch because the address must stay valid until the call, and a string
    // starts empty whatever mValue holds.
    const bool flag = row.mValue != 0.0;
    const int integer = static_cast<int>(row.mValue);
    const double number = row.mValue;
    const DezString text;
    const void* value = nullptr;
    switch (row.mKind)
    {
    case EDezOptionKind::eBool:
        value = &flag;
        break;
    case EDezOptionKind::eInt:
    case EDezOptionKind::eEnum:
    case EDezOptionKind::eAlias:
        value = &integer;
        break;
    case EDezOptionKind::eDouble:
        value = &number;
        break;
    case EDezOptionKind::eString:
        value = &text;
        break;
    }
    DezProperty option =
        settings.AddProperty(group, row.mName, type, row.mLabel, value, row.mShown, row.mShown, true);
    if (option.IsValid())
        FillItems(settings, option, row);
}

} // namespace

void DezFillOptionGroup(DezIOSettings& settings, const DezOptionGroup& spec)
{
    // This test comes before anything is added, so a second run leaves an existing group's options
    // as they are instead of applying the defaults again.
    if (spec.mBuildOnce)
    {
        const DezString path = DezString(spec.mParent) + "|" + spec.mName;
        if (settings.GetProperty(path.Buffer()).IsValid())
            return;
    }
    const DezProperty parent = settings.GetProperty(spec.mParent);
    if (!parent.IsValid())
        return;
    DezProperty group = settings.AddPropertyGroup(parent, spec.mName, DezStringDT, spec.mLabel, true, true, true);
    if (!group.IsValid())
        return;
    if (spec.mHideAtAdd)
        group.ModifyFlag(DezPropertyFlags::eUIHidden, true);
    for (const DezOptionRow& row : spec.mOptions)
        AddOption(settings, group, row);
    if (spec.mHideAtEnd)
        group.ModifyFlag(DezPropertyFlags::eUIHidden, true);
}

void FillZIPReaderIOSettings(DezIOSettings& /*settings*/) {}

void FillZIPWriterIOSettings(DezIOSettings& settings)
{
    // The zip writer's group would go below this one; it adds nothing to it.
    (void)settings.GetProperty(kExportFileFormat);
}

void FillOutsidePluginIOSettings(DezIOSettings& /*settings*/) {}

} // namespace diviva
