/*
 * Builds a library from two stores the document already has: its source connections, which hold
 * sub-libraries and shading objects, and its document info, which holds the system mark and the
 * localization prefix as properties. Adding and removing members connects and disconnects objects,
 * and the lookups filter those connections afresh at each call. Localize goes through
 * GetLocalizationManager, which builds its manager on demand, reads the prefix from the info and
 * gets the folder from ResolveLocalizationFolder. That manager is the one field the class keeps
 * for itself, and Destruct gives it up.
 */
#include "diviva/scenegraph/dezlibrary.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezimplementationfilter.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezlocalizationmanager.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"

namespace diviva
{

namespace
{

const char* const kSystemLibrary = "SystemLibrary";
const char* const kLocalizationPrefix = "LocalizationPrefix";
// The prefix of a library that names none.
const char* const kDefaultLocalizationPrefix = "ZURUDEDU";

} // namespace

DEZ_OBJECT_IMPLEMENT(DezLibrary)

DezLibrary::DezLibrary(DezManager& manager, const char* name) : DezDocument(manager, name) {}

void DezLibrary::Construct(const DezObject* source)
{
    ParentClass::Construct(source);
    // Cleared rather than taken from the source: Destruct deletes this pointer, so two libraries
    // must not share one.
    mLocalizationManager = nullptr;
    // Both properties are made here with neutral values, so the mark reads false and the prefix
    // getter falls back to its default.
    if (DezProperty system = InfoProperty(kSystemLibrary, DezBoolDT); system.IsValid())
        system.Set(false);
    if (DezProperty prefix = InfoProperty(kLocalizationPrefix, DezStringDT); prefix.IsValid())
        prefix.Set(DezString());
}

void DezLibrary::Destruct(bool recursive)
{
    // Null when nothing asked for localization during the library's life.
    if (mLocalizationManager)
    {
        // Unregister before deleting, or the scene manager would be left with a pointer to a freed
        // object.
        if (DezManager* manager = GetDezManager())
            manager->RemoveLocalization(mLocalizationManager);
        DezDelete(mLocalizationManager);
        mLocalizationManager = nullptr;
    }
    ParentClass::Destruct(recursive);
}

// The writing side of the two info properties: Construct and the setters come here because the
// property may have to be made. The getters use FindProperty instead.
DezProperty DezLibrary::InfoProperty(const char* name, const DezDataType& dataType)
{
    DezDocumentInfo* info = GetDocumentInfo();
    if (!info)
        return DezProperty();
    return DezProperty::Create(info, dataType, name);
}

// System mark and localization.

void DezLibrary::SystemLibrary(bool isSystem)
{
    if (DezProperty property = InfoProperty(kSystemLibrary, DezBoolDT); property.IsValid())
        property.Set(isSystem);
}

bool DezLibrary::IsSystemLibrary() const
{
    const DezDocumentInfo* info = GetDocumentInfo();
    if (!info)
        return false;
    // Looked up without creating, so a query on a const library leaves the document info as it
    // was.
    DezProperty property = info->FindProperty(kSystemLibrary);
    return property.IsValid() && property.Get<bool>();
}

void DezLibrary::LocalizationBaseNamePrefix(const char* prefix)
{
    if (DezProperty property = InfoProperty(kLocalizationPrefix, DezStringDT); property.IsValid())
        property.Set(DezString(prefix));
}

DezString DezLibrary::LocalizationBaseNamePrefix() const
{
    const DezDocumentInfo* info = GetDocumentInfo();
    if (!info)
        return DezString();
    DezProperty property = info->FindProperty(kLocalizationPrefix);
    if (property.IsValid())
    {
        // An empty value counts as not set, because Construct stores an empty string in every new
        // library that has a document info.
        DezString prefix = property.Get<DezString>();
        if (!prefix.IsEmpty())
            return prefix;
    }
    return DezString(kDefaultLocalizationPrefix);
}

DezLocalizationManager* DezLibrary::GetLocalizationManager() const
{
    // Built lazily inside a const method, which is why the field is mutable. Without a scene
    // manager it is still made, but not registered.
    if (!mLocalizationManager)
    {
        mLocalizationManager = DezNew<DezLocalizationManager>();
        if (DezManager* manager = GetDezManager())
            manager->AddLocalization(mLocalizationManager);
    }
    const DezString prefix = LocalizationBaseNamePrefix();
    // The prefix is empty when there is no document info, and setup then waits for a later call.
    // Once the manager carries a prefix this block is skipped, which saves the folder search but
    // also means that a prefix changed afterwards does not reach the manager.
    if (!prefix.IsEmpty() && !*mLocalizationManager->GetLocalizationBaseNamePrefix())
    {
        mLocalizationManager->SetLocalizationBaseNamePrefix(
            DezPathUtils::GetFileName(prefix.Buffer(), true).Buffer());
        mLocalizationManager->SetLocalizationRepositoryFolder(
            ResolveLocalizationFolder(*this, prefix).Buffer());
        // Kept last, so that the prefix and the folder are in place when the locales are
        // initialized.
        mLocalizationManager->InitializeKnownLocales();
    }
    return mLocalizationManager;
}

const char* DezLibrary::Localize(const char* id, const char* defaultText) const
{
    // The manager needs no null check, since GetLocalizationManager makes one when missing; the
    // current localization can be null.
    const DezLocalization* current = GetLocalizationManager()->GetCurrentLocalization();
    // The id is tested first so that a text this library lacks can still be found by the base
    // lookup, with the default text passed along.
    if (current && current->HasLocalizedMessage(id))
        return current->GetLocalizedMessage(id, defaultText);
    return DezObject::Localize(id, defaultText);
}

DezString ResolveLocalizationFolder(const DezLibrary& library, const DezString& prefix)
{
    DezManager* manager = library.GetDezManager();
    if (!manager)
        return DezString();
    DezString start = prefix;
    // The dash ends the name part: "Lib" becomes "Lib-", which fits "Lib-en.xlf" but not
    // "Library-en.xlf". The emptiness test must come first, as the index would otherwise be -1.
    if (!start.IsEmpty() && start[int(start.GetLen()) - 1] != '-')
        start += "-";
    DezString url;
    if (!manager->GetXRefManager().GetFirstMatchingUrl(start.Buffer(), "xlf", &library, url))
        return DezString();
    return DezPathUtils::GetFolderName(url.Buffer());
}

// Sub-libraries.

DezLibrary* DezLibrary::GetParentLibrary() const
{
    // The criteria let through only libraries, which is what makes the static cast valid.
    return static_cast<DezLibrary*>(GetDstObject(DezCriteria::ObjectType(ClassId)));
}

bool DezLibrary::AddSubLibrary(DezLibrary* sub)
{
    return sub && ConnectSrcObject(sub);
}

bool DezLibrary::RemoveSubLibrary(DezLibrary* sub)
{
    return sub && DisconnectSrcObject(sub);
}

int DezLibrary::GetSubLibraryCount() const
{
    return GetSrcObjectCount(DezCriteria::ObjectType(ClassId));
}

DezLibrary* DezLibrary::GetSubLibrary(int index) const
{
    // The index counts libraries alone, with the same criteria as GetSubLibraryCount, so other
    // members do not shift it.
    return static_cast<DezLibrary*>(GetSrcObject(DezCriteria::ObjectType(ClassId), index));
}

// Shading objects.

bool DezLibrary::AddShadingObject(DezObject* object)
{
    if (!DezImplementationFilter::IsShadingObject(object))
        return false;
    return ConnectSrcObject(object);
}

bool DezLibrary::RemoveShadingObject(DezObject* object)
{
    return object && DisconnectSrcObject(object);
}

// Uses the same test over the same member list as GetShadingObject, so 0 to count - 1 are the
// valid indices there. Change both together.
int DezLibrary::GetShadingObjectCount(const DezImplementationFilter&) const
{
    int count = 0;
    const int members = GetSrcObjectCount();
    for (int i = 0; i < members; ++i)
        if (DezImplementationFilter::IsShadingObject(GetSrcObject(i)))
            ++count;
    return count;
}

DezObject* DezLibrary::GetShadingObject(int index, const DezImplementationFilter&) const
{
    // A negative index would never count down to zero, so it is refused before the scan.
    if (index < 0)
        return nullptr;
    const int members = GetSrcObjectCount();
    for (int i = 0; i < members; ++i)
    {
        DezObject* member = GetSrcObject(i);
        // The index drops only at shading objects, because && skips the decrement for other
        // members. With members sub-library, light, texture and index 1, the light lowers it to 0
        // and the texture is returned.
        if (DezImplementationFilter::IsShadingObject(member) && index-- == 0)
            return member;
    }
    return nullptr;
}

namespace
{

// The filter that accepts any shading interface and language.
DezImplementationFilter AnyShading()
{
    return DezImplementationFilter(DezImplementationFilter::sCHR_ANY_SHADING_API,
                                   DezImplementationFilter::sCHR_ANY_SHADING_API_VERSION,
                                   DezImplementationFilter::sCHR_ANY_SHADING_LANGUAGE,
                                   DezImplementationFilter::sCHR_ANY_SHADING_LANGUAGE_VERSION);
}

} // namespace

int DezLibrary::GetShadingObjectCount() const
{
    return GetShadingObjectCount(AnyShading());
}

DezObject* DezLibrary::GetShadingObject(int index) const
{
    return GetShadingObject(index, AnyShading());
}

// Asset filters.

DezCriteria DezLibrary::GetAssetDependentsFilter()
{
    return DezCriteria::ObjectType(DezObject::ClassId) &&
           !DezCriteria::ObjectType(DezImplementation::ClassId) &&
           !DezCriteria::ObjectType(DezBindingTable::ClassId);
}

DezCriteria DezLibrary::GetAssetCriteriaFilter()
{
    // The strict test compares the exact class, so classes derived from these two still pass,
    // unlike the broader ObjectType used for dependents.
    return !DezCriteria::ObjectTypeStrict(DezCollection::ClassId) &&
           !DezCriteria::ObjectTypeStrict(DezGlobalSettings::ClassId);
}

} // namespace diviva
