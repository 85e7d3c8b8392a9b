/*
 * Keeps import and export options as a property tree addressed by text paths. ConstructProperties
 * has the manager fill that tree. The functions that add a group or option also attach a
 * heap-allocated label record through the property's user-data pointer, and Destruct frees the
 * records this object answers for before the parent class is torn down. The typed getters and
 * setters resolve their path through Lookup on every call, so a missing option ends in the default
 * or in no change. The two time records, one for import and one for export, store their frame rate
 * and scene ownership as options in this same tree.
 */
#include "diviva/fileio/deziosettings.h"

#include <cstring>

#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpropertypage.h"

namespace diviva
{

namespace
{
constexpr const char* kRootName = "IOSRoot";
// The length counts the separator: seven letters of the root name plus "|". Both values must
// change together, since Lookup compares one character less and then tests the separator itself.
constexpr size_t kRootPrefixLength = 8; // "IOSRoot|"

// The first item equal to the text; -1 when none.
int FindItem(const DezProperty& property, const char* text, bool noCase)
{
    // An invalid property gives -1 here, so callers can pass the result of Lookup straight in
    // without testing it first.
    if (!property.IsValid() || !text)
        return -1;
    const int count = property.GetEnumCount();
    for (int i = 0; i < count; ++i)
    {
        const char* item = property.GetEnumValue(i);
        if (!item)
            continue;
        if (noCase ? DezPropertyNameCaseCompare(item, text) == 0 : std::strcmp(item, text) == 0)
            return i;
    }
    return -1;
}

// The page that holds the descriptor (and so the information record) of a property.
DezPropertyPage* DescriptorHolder(const DezProperty& property)
{
    // GetInfo reports through its second argument the page where the descriptor was found, which
    // need not be the property's own page. Without a page the result stays null, and
    // ReleasePropInfos then frees nothing for that property.
    DezPropertyPage* page = property.GetHandle().GetPage();
    DezPropertyPage* holder = nullptr;
    if (page)
        page->GetInfo(property.GetHandle().GetId(), &holder);
    return holder;
}
} // namespace

// ---- DezIOPropInfo

DezIOPropInfo::DezIOPropInfo()
{
    // The list gets its full length at once, so that indices 0 to 6 exist before AddNewPropInfo or
    // SetLanguageLabel writes label 0 by position.
    for (int i = 0; i < sLanguageCount; ++i)
        mLabels.Add("");
}

// ---- DezIOInfo

const char* DezIOInfo::GetFrameRatePath() const
{
    // The kind alone selects the option, so mImpExp must be set before any call that reads or
    // writes the rate.
    return mImpExp == eImport ? kImportMotionFrameRate : kExportMotionFrameRate;
}

const char* DezIOInfo::GetASFSceneOwnedPath() const
{
    return mImpExp == eImport ? kImportMotionASFSceneOwned : kExportMotionASFSceneOwned;
}

void DezIOInfo::Reset(EImpExp kind)
{
    // The kind is stored first because both option paths used below depend on it. The scene counts
    // as owned when there are no settings or the ownership option is missing; a scene marked as
    // not owned is neither destroyed nor forgotten.
    mImpExp = kind;
    mTimeMode = DezTime::GetGlobalTimeMode();
    if (mIOSettings)
        mIOSettings->SetDoubleProp(GetFrameRatePath(), DezTime::GetFrameRate(mTimeMode));
    const bool owned = mIOSettings ? mIOSettings->GetBoolProp(GetASFSceneOwnedPath(), true) : true;
    if (owned && mASFScene)
    {
        // The member is cleared before the scene is destroyed, so code that runs during the
        // destruction no longer finds the scene here.
        DezObject* scene = mASFScene;
        mASFScene = nullptr;
        scene->Destroy();
    }
}

// Settles mode and rate together. A named mode overrides the rate passed in, while eCustom keeps
// it. With eDefaultMode, a rate other than zero is turned into a mode with tolerance 0.001 and
// written to the option exactly as given; a rate of zero selects the global mode and its rate.
void DezIOInfo::SetTimeMode(DezTime::EMode mode, double frameRate)
{
    if (mode != DezTime::eDefaultMode)
    {
        mTimeMode = mode;
        if (mode != DezTime::eCustom)
            frameRate = DezTime::GetFrameRate(mode);
    }
    else if (frameRate != 0.0)
        mTimeMode = DezTime::ConvertFrameRateToTimeMode(frameRate, 0.001);
    else
    {
        mTimeMode = DezTime::GetGlobalTimeMode();
        frameRate = DezTime::GetFrameRate(mTimeMode);
    }
    if (mIOSettings)
        mIOSettings->SetDoubleProp(GetFrameRatePath(), frameRate);
}

DezTime DezIOInfo::GetFramePeriod() const
{
    DezTime period;
    // Only a named mode implies its own frame length. For the default and custom modes the rate
    // lives in the settings option, so the period is worked out from there.
    if (mTimeMode != DezTime::eDefaultMode && mTimeMode != DezTime::eCustom)
    {
        period.SetTime(0, 0, 0, 1, 0, mTimeMode);
        return period;
    }
    // A missing option or missing settings reads as 0.0 and takes the fallback below. So does
    // eCustom set without a rate, because SetTimeMode then stores its default of 0.0. Writing the
    // test as a negated comparison also catches NaN, which compares false with everything.
    const double rate = mIOSettings ? mIOSettings->GetDoubleProp(GetFrameRatePath(), 0.0) : 0.0;
    // A rate that is no rate would make the period infinite or negative: one frame of
    // the global mode keeps callers stepping forward.
    if (!(rate > 0.0) || rate > 1e9)
    {
        period.SetTime(0, 0, 0, 1, 0, DezTime::GetGlobalTimeMode());
        return period;
    }
    // The period is the inverse of the rate: 12.5 frames per second gives 0.08 seconds.
    period.SetSecondDouble(1.0 / rate);
    return period;
}

// Replaces the pointer without destroying the scene held before; an owned scene is destroyed in
// Reset. The ownership flag goes to the option of the current kind, so the kind has to be set
// first.
void DezIOInfo::SetASFScene(DezObject* scene, bool owned)
{
    mASFScene = scene;
    if (mIOSettings)
        mIOSettings->SetBoolProp(GetASFSceneOwnedPath(), owned);
}

// ---- DezIOSettings: construction

DEZ_OBJECT_IMPLEMENT(DezIOSettings)

DezIOSettings::DezIOSettings(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezIOSettings::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    SetObjectFlags(eSystem, true);
    mUILanguage = 0;
    // Both records point back to this object and get opposite kinds, so that each one uses its own
    // branch of options and neither overwrites the other's frame rate.
    mImpInfo.SetIOSettings(this);
    mImpInfo.SetImpExp(DezIOInfo::eImport);
    mExpInfo.SetIOSettings(this);
    mExpInfo.SetImpExp(DezIOInfo::eExport);
}

void DezIOSettings::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    mRootProperty.ModifyFlag(DezPropertyFlags::eUIGroup | DezPropertyFlags::eUIHidden, true);
    // The common vocabulary first, so that every reader and writer finds its groups.
    DezManager* manager = GetDezManager();
    // Without a manager the tree stays at what the parent class made, with only the root flags
    // added.
    if (!manager)
        return;
    manager->FillCommonIOSettings(*this, true);
    manager->FillCommonIOSettings(*this, false);
    manager->FillIOSettingsForReadersRegistered(*this);
    manager->FillIOSettingsForWritersRegistered(*this);
}

void DezIOSettings::Destruct(bool recursive)
{
    // The release walks the property tree and follows its descriptors, so it has to come before
    // the parent class's teardown.
    ReleasePropInfos();
    ParentClass::Destruct(recursive);
}

void DezIOSettings::ReleasePropInfos()
{
    // An information record belongs to the page holding its property's descriptor.
    // Descriptors of the class page are shared by every settings object, so the
    // records there go with the last instance only; those of another instance page
    // (a settings object this one was cloned from by reference) go with that one.
    DezPropertyPage* own = mRootProperty.GetHandle().GetPage();
    if (!own)
        return;
    const DezProperty classRoot = GetClassRootProperty();
    DezPropertyPage* classPage = classRoot.GetHandle().GetPage();
    // A reference count of one or less means that no other settings object still uses the class
    // page, so its shared records can go as well.
    const bool lastInstance = classPage && classPage->GetReferencedByCount() <= 1;
    auto release = [&](const DezProperty& property)
    {
        DezPropertyPage* holder = DescriptorHolder(property);
        // A null holder matches neither case: own is known to be non-null, and lastInstance is
        // true only with a class page.
        if (holder == own || (lastInstance && holder == classPage))
            DeletePropInfo(property);
    };
    release(mRootProperty);
    for (DezProperty p = mRootProperty.GetFirstDescendent(); p.IsValid();
         p = mRootProperty.GetNextDescendent(p))
        release(p);
}

// ---- paths

DezProperty DezIOSettings::Lookup(const char* path) const
{
    if (!path)
        return DezProperty();
    if (std::strcmp(path, kRootName) == 0)
        return mRootProperty;
    // Requiring more than eight characters ensures that something is left after the prefix is
    // dropped. "IOSRoot|Import|X" becomes "Import|X", while "IOSRootX|Y" keeps its full text
    // because its eighth character is not the separator. The root name is matched with case.
    if (std::strlen(path) > kRootPrefixLength && std::strncmp(path, kRootName, kRootPrefixLength - 1) == 0 &&
        path[kRootPrefixLength - 1] == '|')
        path += kRootPrefixLength;
    return mRootProperty.FindHierarchical(path, true);
}

DezProperty DezIOSettings::GetProperty(const char* path) const
{
    return Lookup(path);
}

DezProperty DezIOSettings::GetProperty(const DezProperty& parent, const char* path) const
{
    if (!parent.IsValid() || !path)
        return DezProperty();
    return parent.FindHierarchical(path, true);
}

// ---- building the tree

void DezIOSettings::FinishAdd(DezProperty& property, bool visible, bool savable, bool enabled)
{
    // The parameters are positive but the flags are negative, hence the inversions: visible = true
    // clears eUIHidden. Both states are written, so adding an existing option again resets its
    // flags.
    property.ModifyFlag(DezPropertyFlags::eUIHidden, !visible);
    property.ModifyFlag(DezPropertyFlags::eNotSavable, !savable);
    property.ModifyFlag(DezPropertyFlags::eUIDisabled, !enabled);
    AddNewPropInfo(property);
}

DezProperty DezIOSettings::AddPropertyGroup(const char* name, const DezDataType& type, const char* label)
{
    DezProperty group = DezProperty::Create(mRootProperty, type, name, label, true);
    if (!group.IsValid())
        return group;
    group.ModifyFlag(DezPropertyFlags::eUIGroup, true);
    // The hidden, savable and disabled flags are not touched here, so adding an existing group
    // again keeps them but still gives it a fresh label record.
    AddNewPropInfo(group);
    return group;
}

DezProperty DezIOSettings::AddPropertyGroup(const DezProperty& parent, const char* name,
                                            const DezDataType& type, const char* label, bool visible,
                                            bool savable, bool enabled)
{
    DezProperty group = DezProperty::Create(parent, type, name, label, true);
    if (!group.IsValid())
        return group;
    group.ModifyFlag(DezPropertyFlags::eUIGroup, true);
    FinishAdd(group, visible, savable, enabled);
    return group;
}

DezProperty DezIOSettings::AddProperty(const DezProperty& parent, const char* name, const DezDataType& type,
                                       const char* label, const void* value, bool visible, bool savable,
                                       bool enabled)
{
    DezProperty property = DezProperty::Create(parent, type, name, label, true);
    if (!property.IsValid())
        return property;
    // The pointer is untyped and must refer to a value of the type that type.GetType() names;
    // nothing checks this. A null pointer leaves the property's value as it is, which matters when
    // the property already existed.
    if (value)
        property.Set(value, type.GetType(), true);
    FinishAdd(property, visible, savable, enabled);
    return property;
}

DezProperty DezIOSettings::AddPropertyMinMax(const DezProperty& parent, const char* name,
                                             const DezDataType& type, const char* label, const void* value,
                                             const double* min, const double* max, bool visible, bool savable,
                                             bool enabled)
{
    DezProperty property = AddProperty(parent, name, type, label, value, visible, savable, enabled);
    if (!property.IsValid())
        return property;
    // The limits come after AddProperty has stored the value, so a new option has no limits from
    // here while its first value is set. A null pointer leaves that limit untouched.
    if (min)
        property.SetMinLimit(*min);
    if (max)
        property.SetMaxLimit(*max);
    return property;
}

// ---- typed access

bool DezIOSettings::GetBoolProp(const char* path, bool defaultValue) const
{
    const DezProperty property = Lookup(path);
    if (!property.IsValid())
        return defaultValue;
    // Starting from the default means the caller still gets it if Get writes nothing. The other
    // typed getters follow the same pattern.
    bool value = defaultValue;
    property.Get(&value, eDezBool);
    return value;
}

void DezIOSettings::SetBoolProp(const char* path, bool value)
{
    DezProperty property = Lookup(path);
    if (property.IsValid())
        property.Set(&value, eDezBool, true);
}

int DezIOSettings::GetIntProp(const char* path, int defaultValue) const
{
    const DezProperty property = Lookup(path);
    if (!property.IsValid())
        return defaultValue;
    int value = defaultValue;
    property.Get(&value, eDezInt);
    return value;
}

void DezIOSettings::SetIntProp(const char* path, int value)
{
    DezProperty property = Lookup(path);
    if (property.IsValid())
        property.Set(&value, eDezInt, true);
}

double DezIOSettings::GetDoubleProp(const char* path, double defaultValue) const
{
    const DezProperty property = Lookup(path);
    if (!property.IsValid())
        return defaultValue;
    double value = defaultValue;
    property.Get(&value, eDezDouble);
    return value;
}

void DezIOSettings::SetDoubleProp(const char* path, double value)
{
    DezProperty property = Lookup(path);
    if (property.IsValid())
        property.Set(&value, eDezDouble, true);
}

DezTime DezIOSettings::GetTimeProp(const char* path, DezTime defaultValue) const
{
    const DezProperty property = Lookup(path);
    if (!property.IsValid())
        return defaultValue;
    DezTime value = defaultValue;
    property.Get(&value, eDezTime);
    return value;
}

void DezIOSettings::SetTimeProp(const char* path, DezTime value)
{
    DezProperty property = Lookup(path);
    if (property.IsValid())
        property.Set(&value, eDezTime, true);
}

DezString DezIOSettings::GetStringProp(const char* path, DezString defaultValue) const
{
    const DezProperty property = Lookup(path);
    if (!property.IsValid())
        return defaultValue;
    DezString value = defaultValue;
    property.Get(&value, eDezString);
    return value;
}

void DezIOSettings::SetStringProp(const char* path, DezString value)
{
    DezProperty property = Lookup(path);
    if (property.IsValid())
        property.Set(&value, eDezString, true);
}

// ---- enumerations

int DezIOSettings::GetEnumProp(const char* path, int defaultValue) const
{
    return GetIntProp(path, defaultValue);
}

DezString DezIOSettings::GetEnumProp(const char* path, DezString defaultValue) const
{
    const DezProperty property = Lookup(path);
    if (!property.IsValid())
        return defaultValue;
    // Here -1 stands for no selection, and it also covers a Get that writes nothing. Any other
    // index for which GetEnumValue gives null ends in the default too.
    int index = -1;
    property.Get(&index, eDezInt);
    if (index == -1)
        return defaultValue;
    const char* item = property.GetEnumValue(index);
    return item ? DezString(item) : defaultValue;
}

void DezIOSettings::SetEnumProp(const char* path, int index)
{
    // The index is stored as given, without comparing it with the item count, so the caller must
    // pass one that fits the list.
    SetIntProp(path, index);
}

void DezIOSettings::SetEnumProp(const char* path, DezString text)
{
    DezProperty property = Lookup(path);
    const int index = FindItem(property, text.Buffer(), true);
    if (index >= 0)
        property.Set(&index, eDezInt, true);
}

int DezIOSettings::GetEnumIndex(const char* path, DezString text) const
{
    // Case counts here, unlike in the setter by text. With items "Fast" and "Slow", the text
    // "fast" gives -1 here, but SetEnumProp would select index 0.
    return FindItem(Lookup(path), text.Buffer(), false);
}

int DezIOSettings::GetEnumIndex(const DezProperty& property, const DezString& text, bool noCase) const
{
    return FindItem(property, text.Buffer(), noCase);
}

bool DezIOSettings::IsEnumExist(const DezProperty& property, const DezString& text) const
{
    return FindItem(property, text.Buffer(), true) >= 0;
}

bool DezIOSettings::EmptyEnumProp(const char* path)
{
    DezProperty property = Lookup(path);
    if (!property.IsValid())
        return false;
    // From the back: the same items go, without shifting the rest on every removal.
    for (int i = property.GetEnumCount() - 1; i >= 0; --i)
        property.RemoveEnumValue(i);
    // Index 0 is stored although the list is now empty, so the first item added afterwards is the
    // selected one.
    const int zero = 0;
    property.Set(&zero, eDezInt, true);
    return true;
}

bool DezIOSettings::RemoveEnumPropValue(const char* path, DezString text)
{
    DezProperty property = Lookup(path);
    const int index = FindItem(property, text.Buffer(), true);
    if (index < 0)
        return false;
    // The selection is read before the removal, while its number and the found index still refer
    // to the same list. Removing "B" from "A", "B", "C" with index 1 selected puts the selection
    // on 0, which is "A".
    int selected = -1;
    property.Get(&selected, eDezInt);
    property.RemoveEnumValue(index);
    if (selected == index)
    {
        const int zero = 0;
        property.Set(&zero, eDezInt, true);
    }
    return true;
}

// ---- flags, labels, visibility

bool DezIOSettings::SetFlag(const char* path, DezPropertyFlags::EFlags flag, bool value)
{
    DezProperty property = Lookup(path);
    if (!property.IsValid())
        return false;
    property.ModifyFlag(flag, value);
    return true;
}

DezIOPropInfo* DezIOSettings::GetPropInfo(const DezProperty& property) const
{
    // The cast relies on the user-data pointer of these properties holding nothing but a
    // DezIOPropInfo, so no other code may store something else there.
    return property.IsValid() ? static_cast<DezIOPropInfo*>(property.GetUserDataPtr()) : nullptr;
}

DezString DezIOSettings::GetLanguageLabel(const DezProperty& property) const
{
    const DezIOPropInfo* info = GetPropInfo(property);
    if (!info)
        return property.GetLabel(true);
    // A language index outside 0 to 6 is treated like an empty label: with mUILanguage 7 the text
    // of label 0 is returned.
    const char* label = mUILanguage >= 0 && mUILanguage < DezIOPropInfo::sLanguageCount
                            ? info->mLabels.GetStringAt(mUILanguage)
                            : nullptr;
    if (!label || !*label)
        label = info->mLabels.GetStringAt(0);
    return DezString(label ? label : "");
}

void DezIOSettings::SetLanguageLabel(const DezProperty& property, const DezString& label)
{
    if (!property.IsValid())
        return;
    // Writes label 0 whatever the current UI language is, so a label present for that language
    // still wins in GetLanguageLabel. A property without a record only gets its own label changed.
    if (DezIOPropInfo* info = GetPropInfo(property))
        info->mLabels.SetStringAt(0, label.Buffer());
    DezProperty(property).SetLabel(label);
}

void DezIOSettings::SetPropVisible(const DezProperty& property, bool recursive, bool visible)
{
    if (!property.IsValid())
        return;
    // The copy stands for the same property as the const reference but can be modified, so the
    // change reaches the tree.
    DezProperty(property).ModifyFlag(DezPropertyFlags::eUIHidden, !visible);
    if (!recursive)
        return;
    for (DezProperty p = property.GetFirstDescendent(); p.IsValid(); p = property.GetNextDescendent(p))
        p.ModifyFlag(DezPropertyFlags::eUIHidden, !visible);
}

void DezIOSettings::AddNewPropInfo(const DezProperty& property)
{
    if (!property.IsValid())
        return;
    DezIOPropInfo* info = DezNew<DezIOPropInfo>();
    // Only label 0 is filled, from the property's own label. The other six stay empty, which makes
    // GetLanguageLabel fall back to label 0; labels of other languages in a previous record are
    // lost.
    const DezString label = property.GetLabel(true);
    info->mLabels.SetStringAt(0, label.Buffer());
    DezProperty target(property);
    // The old record has to be fetched before the pointer is overwritten, and is freed only after
    // the new one is in place, so the property does not point at freed memory in between.
    DezIOPropInfo* old = GetPropInfo(property);
    target.SetUserDataPtr(info);
    DezDelete(old);
}

void DezIOSettings::DeletePropInfo(const DezProperty& property)
{
    if (!property.IsValid())
        return;
    DezIOPropInfo* old = GetPropInfo(property);
    // Clearing the pointer keeps a second release of the same property from freeing the record
    // twice.
    DezProperty(property).SetUserDataPtr(nullptr);
    DezDelete(old);
}

void DezIOSettings::DeleteAllPropInfo(const DezProperty& property)
{
    if (!property.IsValid())
        return;
    // Unlike ReleasePropInfos, this does not ask which page holds a record, so records on the
    // class page, which other settings objects share, are removed too.
    DeletePropInfo(property);
    for (DezProperty p = property.GetFirstDescendent(); p.IsValid(); p = property.GetNextDescendent(p))
        DeletePropInfo(p);
}

// The index is the only link between these texts and the merge-mode items, so the cases must keep
// the order of that list.
DezString DezIOSettings::GetFileMergeDescription(int index)
{
    switch (index)
    {
    case 0:
        return DezString("Adds content to the scene.");
    case 1:
        return DezString("Adds new content and updates only animation on matching objects in the scene.");
    case 2:
        return DezString("Updates only animation on matching objects in the scene.");
    default:
        return DezString();
    }
}

} // namespace diviva
