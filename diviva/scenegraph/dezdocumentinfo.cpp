/*
 * Builds, clears and copies the metadata a document carries. The constructor sets no values:
 * ConstructProperties makes two URL properties, two compound properties with the application data
 * below them, and two properties flagged as not savable. File-local helpers apply one
 * found-or-created rule to the compounds and their children. The thumbnail is reached through a
 * connection on a property rather than through a pointer member, so reading and setting it go
 * through the property handle. Destruction runs Clear first, while the handles are still usable.
 */
#include "diviva/scenegraph/dezdocumentinfo.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezthumbnail.h"

namespace diviva
{

namespace
{

// The class-property rule for a child of a compound property: found or created,
// given its flags and default when new or forced, always static.
template <class T>
void StaticInitChild(DezPropertyT<T>& member, const DezProperty& parent, const char* name,
                     const DezDataType& type, const T& defaultValue, bool forceSet)
{
    // Create reports through this flag whether the child already existed. An existing child keeps
    // its value unless forced: with a file name already stored, a pass with forceSet false leaves
    // it, while forceSet true puts the default back.
    bool found = false;
    member = DezProperty::Create(parent, type, name, "", true, &found);
    if (forceSet || !found)
        member.Set(defaultValue, false);
    member.ModifyFlag(DezPropertyFlags::eStatic, true);
}

// The same for a compound property below the root.
DezProperty StaticInitCompound(DezObject* object, const char* name)
{
    // The found flag is not requested because a compound gets no default here; its values sit in
    // its children.
    DezProperty property = DezProperty::Create(object, DezCompoundDT, name, "", true, nullptr);
    property.ModifyFlag(DezPropertyFlags::eStatic, true);
    return property;
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezDocumentInfo)

DezDocumentInfo::DezDocumentInfo(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezDocumentInfo::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    const DezString empty;
    const DezDateTime cleared;
    DocumentUrl.StaticInit(this, "DocumentUrl", DezUrlDT, empty, forceSet);
    SrcDocumentUrl.StaticInit(this, "SrcDocumentUrl", DezUrlDT, empty, forceSet);

    // The compound has to exist before its children, which are created with it as their parent.
    // The parent also keeps apart equal child names such as "ApplicationName", which occurs below
    // both compounds.
    Original = StaticInitCompound(this, "Original");
    StaticInitChild(OriginalApplicationVendor, Original, "ApplicationVendor", DezStringDT, empty, forceSet);
    StaticInitChild(OriginalApplicationName, Original, "ApplicationName", DezStringDT, empty, forceSet);
    StaticInitChild(OriginalApplicationVersion, Original, "ApplicationVersion", DezStringDT, empty, forceSet);
    StaticInitChild(OriginalDateTimeGMT, Original, "DateTime_GMT", DezDateTimeDT, cleared, forceSet);
    StaticInitChild(OriginalFileName, Original, "FileName", DezStringDT, empty, forceSet);

    LastSaved = StaticInitCompound(this, "LastSaved");
    StaticInitChild(LastSavedApplicationVendor, LastSaved, "ApplicationVendor", DezStringDT, empty, forceSet);
    StaticInitChild(LastSavedApplicationName, LastSaved, "ApplicationName", DezStringDT, empty, forceSet);
    StaticInitChild(LastSavedApplicationVersion, LastSaved, "ApplicationVersion", DezStringDT, empty,
                    forceSet);
    StaticInitChild(LastSavedDateTimeGMT, LastSaved, "DateTime_GMT", DezDateTimeDT, cleared, forceSet);

    DocumentEmbeddedUrl.StaticInit(this, "DocumentEmbeddedUrl", DezUrlDT, empty, forceSet,
                                   DezPropertyFlags::eNotSavable);
    SceneThumbnail.StaticInit(this, "SceneThumbnail", DezReferenceObjectDT, nullptr, forceSet,
                              DezPropertyFlags::eNotSavable);
}

void DezDocumentInfo::Destruct(bool recursive)
{
    // Clear still writes through the property handles and drops the thumbnail link, so it has to
    // run before the base class takes the object apart.
    Clear();
    ParentClass::Destruct(recursive);
}

DezThumbnail* DezDocumentInfo::GetSceneThumbnail()
{
    if (!SceneThumbnail.IsValid())
        return nullptr;
    SceneThumbnail.NotifyGet();
    DezObject* source = SceneThumbnail.GetSrcObject(0);
    // The cast below is unchecked, so the class of the source is tested first. A source of another
    // class gives null, just as an empty property does.
    if (!source || !DezThumbnail::ClassId.IsValid() || !source->GetClassId().Is(DezThumbnail::ClassId))
        return nullptr;
    return static_cast<DezThumbnail*>(source);
}

void DezDocumentInfo::SetSceneThumbnail(DezThumbnail* thumbnail)
{
    if (SceneThumbnail.IsValid())
        SceneThumbnail.SetReferencedObject(thumbnail);
}

// Puts the values back to the same empty string and cleared date that ConstructProperties uses as
// defaults; the properties themselves stay in place. A new metadata field has to be added here by
// hand.
void DezDocumentInfo::Clear()
{
    mTitle.Clear();
    mSubject.Clear();
    mAuthor.Clear();
    mKeywords.Clear();
    mRevision.Clear();
    mComment.Clear();
    SetSceneThumbnail(nullptr);

    const DezString empty;
    const DezDateTime cleared;
    OriginalApplicationName.Set(empty, true);
    OriginalApplicationVendor.Set(empty, true);
    OriginalApplicationVersion.Set(empty, true);
    OriginalFileName.Set(empty, true);
    OriginalDateTimeGMT.Set(cleared, true);
    LastSavedApplicationName.Set(empty, true);
    LastSavedApplicationVendor.Set(empty, true);
    LastSavedApplicationVersion.Set(empty, true);
    LastSavedDateTimeGMT.Set(cleared, true);
    DocumentEmbeddedUrl.Set(empty, true);
}

DezObject& DezDocumentInfo::Copy(const DezObject& source)
{
    // This test must come before the cast to DezDocumentInfo; a refused source leaves the object
    // unchanged.
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    const DezDocumentInfo& other = static_cast<const DezDocumentInfo&>(source);
    // The strings are plain members, not properties, so the base class copy does not reach them
    // and each needs its own assignment.
    mTitle = other.mTitle;
    mSubject = other.mSubject;
    mAuthor = other.mAuthor;
    mKeywords = other.mKeywords;
    mRevision = other.mRevision;
    mComment = other.mComment;
    return *this;
}

} // namespace diviva
