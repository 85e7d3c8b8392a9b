// Read pieces shared by the DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/fileio/dezkit/dezreaderframe.h"
#include "diviva/fileio/dezkit/dezreaderfront.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace diviva
{

bool DezStatisticsDez::AddItem(DezString& name, int count)
{
    Append(name, count);
    return true;
}

// Gives false only when the main section cannot be opened; a file without "Definitions" still
// gives true and adds no counts. The record reads must stay paired: each successful begin is
// closed by its own end, and a block end is called only where the block opened.
bool DezReadDefinitionCounts(DezIO& io, DezStatisticsDez& statistics)
{
    if (!io.ProjectOpenMainSection())
        return false;
    if (io.FieldReadBegin("Definitions"))
    {
        if (io.FieldReadBlockBegin())
        {
            io.FieldReadI("Version", 0);
            while (io.FieldReadBegin("ObjectType"))
            {
                DezString type(io.FieldReadC());
                if (io.FieldReadBlockBegin())
                {
                    statistics.AddItem(type, io.FieldReadI("Count", 0));
                    io.FieldReadBlockEnd();
                }
                io.FieldReadEnd();
            }
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    // The read position goes back to the start of the section before it is closed, so the reads
    // made here do not decide where a later pass over the same section begins.
    io.FieldReadResetPosition();
    io.ProjectCloseSection();
    return true;
}

// ---- References ---------------------------------------------------------

void KTypeReadReferences::AddReference(bool external, const char* referenceName, const char* objectName,
                                       const char* rootName, const char* documentPath, long long objectId)
{
    auto info = std::make_unique<KTypeReadReferenceInfo>();
    info->mExternal = external;
    info->mReferenceName = referenceName;
    info->mObjectName = objectName;
    info->mDocumentRootName = rootName;
    info->mDocumentPath = documentPath;
    info->mObjectId = objectId;
    // The emplace keeps the index already stored for a name, so with duplicates the first
    // reference added is the one that GetReferenceResolution finds. The index is the list size
    // before the push below, so these two lines must keep their order. A null name is filed under
    // the empty string.
    mFirstByName.emplace(std::string(referenceName ? referenceName : ""), mList.size());
    mList.push_back(std::move(info));
}

// Walks the source objects of `other`, going down into nested documents, and gives each reference
// whose document path and object name both match its object. A later match overwrites an earlier
// one, so when two sources have the same name the last one visited is kept.
int KTypeReadReferences::ResolveForDocument(DezDocument* document, DezDocument* other, bool markExternal)
{
    if (!document || !other || mList.empty())
        return 0;
    // A document under another root is external whatever the caller passes; `markExternal` is
    // needed for documents that share the root but are still to count as external. The nested
    // calls get the caller's flag, not this result, and work out their own.
    const bool mark = markExternal || other->GetRootDocument() != document->GetRootDocument();
    const DezString path = other->GetPathToRootDocument();
    const int count = other->GetSrcObjectCount();
    for (int i = 0; i < count; ++i)
    {
        DezObject* source = other->GetSrcObject(i);
        if (!source)
            continue;
        if (source->Is<DezDocument>())
            ResolveForDocument(document, static_cast<DezDocument*>(source), markExternal);
        // The name is compared with its namespace prefix, so the object name stored by
        // AddReference has to include that prefix to match.
        const DezString name = source->GetNameWithNameSpacePrefix();
        for (auto& entry : mList)
        {
            if (entry->mDocumentPath == path && entry->mObjectName == name)
            {
                entry->mObject = source;
                entry->mExternal = mark;
            }
        }
    }
    return 0;
}

// Offers the manager's other documents to ResolveForDocument. Those under a different root become
// external by that fact alone; a library under the same root is forced external, but only when
// `document` is itself a library and the other is not one of the manager's root, user or system
// libraries.
void KTypeReadReferences::ResolveForManagerDocuments(DezDocument* document)
{
    DezManager* manager = document ? document->GetDezManager() : nullptr;
    if (!manager)
        return;
    const int documentCount = manager->GetDocumentCount();
    for (int i = 0; i < documentCount; ++i)
    {
        DezDocument* other = manager->GetDocument(i);
        if (!other || other == document)
            continue;
        if (other->GetRootDocument() != document->GetRootDocument())
            ResolveForDocument(document, other, false);
        else if (document->Is<DezLibrary>() && other->Is<DezLibrary>() && other != manager->GetRootLibrary() &&
                 other != manager->GetUserLibraries() && other != manager->GetSystemLibraries())
            ResolveForDocument(document, other, true);
    }
}

bool KTypeReadReferences::GetReferenceResolution(const char* referenceName, DezString& objectName,
                                                 long long& objectId, bool& external, DezObject*& object) const
{
    // These two outputs are cleared before the lookup, so they are defined even when the name is
    // unknown; `objectName` and `objectId` are then left as the caller had them. A true result
    // means the name was listed, not that it was resolved: `object` is still null if no Resolve
    // call matched the entry.
    object = nullptr;
    external = false;
    auto it = mFirstByName.find(referenceName ? referenceName : "");
    if (it == mFirstByName.end())
        return false;
    const KTypeReadReferenceInfo& entry = *mList[it->second];
    objectName = entry.mObjectName;
    object = entry.mObject;
    objectId = entry.mObjectId;
    external = entry.mExternal;
    return true;
}

bool KTypeReadReferences::DocumentHasExternals(const char* documentPath) const
{
    for (const auto& entry : mList)
        if (entry->mExternal && entry->mDocumentPath == documentPath)
            return true;
    return false;
}

// References that are not external are ignored, so an empty list, or one with only internal
// references, counts as resolved. The answer is meaningful once the Resolve calls have filled in
// the objects.
bool KTypeReadReferences::AreAllExternalReferencesResolved() const
{
    for (const auto& entry : mList)
        if (entry->mExternal && !entry->mObject)
            return false;
    return true;
}

// ---- Class templates ----------------------------------------------------

bool ClassTemplateMap::AddClassId(const DezClassId& classId, DezObject* templateObject)
{
    // The map takes over `templateObject` in every case: it is stored, or destroyed here when the
    // class is invalid or already has a template. The caller must not use the pointer afterwards
    // without asking Find. A duplicate class still gives true, and the first template stays.
    if (!classId.IsValid())
    {
        if (templateObject)
            templateObject->Destroy();
        return false;
    }
    Template templ;
    templ.object = templateObject;
    auto inserted = mTemplates.emplace(classId.GetClassIdInfo(), std::move(templ));
    if (!inserted.second && templateObject)
        templateObject->Destroy();
    return true;
}

DezObject* ClassTemplateMap::Find(const DezClassId& classId) const
{
    auto it = mTemplates.find(classId.GetClassIdInfo());
    return it == mTemplates.end() ? nullptr : it->second.object;
}

bool ClassTemplateMap::HasModifiedFlags(const DezProperty& property)
{
    // Tests flag bits 0 to 22 one at a time. The loops in EntriesOf and MergeWithTemplate cover
    // the same 23 bits, so the three bounds have to change together.
    for (int bit = 0; bit < 23; ++bit)
        if (property.ModifiedFlag(1u << bit))
            return true;
    return false;
}

const std::vector<ClassTemplateMap::Entry>& ClassTemplateMap::EntriesOf(const Template& templ) const
{
    // The list is built on the first merge for a class and kept with the template, so many objects
    // of one class do not walk the template's properties again. Changes made to the template after
    // that are not seen. The template object must not be null here, which MergeWithTemplate checks
    // first.
    if (templ.entries)
        return *templ.entries;
    templ.entries = std::make_unique<std::vector<Entry>>();
    const DezProperty& root = templ.object->mRootProperty;
    for (DezProperty p = root.GetFirstDescendent(); p.IsValid(); p = root.GetNextDescendent(p))
    {
        Entry entry;
        entry.override = p.GetValueInheritType() == DezPropertyFlags::eOverride;
        for (int bit = 0; bit < 23; ++bit)
            if (p.ModifiedFlag(1u << bit))
                entry.modifiedFlags |= 1u << bit;
        // A property that neither overrides its value nor has a modified flag has nothing to pass
        // on, so it is dropped. As a result, MergeWithTemplate does not create such a property on
        // an object that lacks it.
        if (!entry.override && !entry.modifiedFlags)
            continue;
        entry.property = p;
        entry.name = p.GetHierarchicalName();
        const DezProperty parent = p.GetParent();
        // A direct child of the root leaves `parentName` empty, and MergeWithTemplate reads the
        // empty name as the object's own root property.
        if (parent != root)
            entry.parentName = parent.GetHierarchicalName();
        templ.entries->push_back(std::move(entry));
    }
    return *templ.entries;
}

// Fills in from the class template what the object has not set itself, so it belongs after the
// object's own properties have been read: anything already modified on the object wins. Gives
// false, changing nothing, for a null object, an invalid class or a class without a template
// object.
bool ClassTemplateMap::MergeWithTemplate(DezObject* object) const
{
    if (!object || mTemplates.empty())
        return false;
    const DezClassId classId = object->GetRuntimeClassId();
    auto it = classId.IsValid() ? mTemplates.find(classId.GetClassIdInfo()) : mTemplates.end();
    if (it == mTemplates.end() || !it->second.object)
        return false;
    DezPropertyHandle root = object->mRootProperty.GetHandle();
    // Opens the create-or-find phase on the object's root handle for the many lookups and
    // creations below. There is no return inside the loop, so the matching end call is reached for
    // each merge that starts.
    root.BeginCreateOrFindProperty();
    for (const Entry& entry : EntriesOf(it->second))
    {
        const DezProperty& p = entry.property;
        DezProperty t = object->mRootProperty.FindHierarchical(entry.name.Buffer(), true);
        if (t.IsValid())
        {
            // The value is copied only when the template overrides it and the object's property is
            // unmodified. Flags are settled separately below, so an object that set its own value
            // can still take a flag from the template.
            if (entry.override && !t.Modified())
                t.CopyValue(p);
            for (int bit = 0; bit < 23; ++bit)
            {
                const uint32_t f = 1u << bit;
                // Takes the template's flag state, on or off, rather than just switching the flag
                // on. With modified flags 5, bits 0 and 2 are considered; if the object has itself
                // modified bit 2, only bit 0 is taken over.
                if ((entry.modifiedFlags & f) && !t.ModifiedFlag(f))
                    t.ModifyFlag(f, p.GetFlag(f));
            }
            continue;
        }
        DezProperty targetParent = entry.parentName.IsEmpty()
                                       ? object->mRootProperty
                                       : object->mRootProperty.FindHierarchical(entry.parentName.Buffer(), true);
        // A property the object lacks is created under the matching parent and given the
        // template's value. If that parent cannot be found on the object, the property is skipped
        // rather than hung from the root.
        if (targetParent.IsValid())
        {
            DezProperty created = DezProperty::CreateFrom(targetParent, p, false);
            if (created.IsValid())
                created.CopyValue(p);
        }
    }
    root.EndCreateOrFindProperty();
    return true;
}

// Destroys the template objects the map owns, then drops the entries. The cached property lists
// refer to properties of those objects and go with them, so pointers obtained from Find are dead
// after this call.
void ClassTemplateMap::Clear()
{
    for (auto& entry : mTemplates)
        if (entry.second.object)
            entry.second.object->Destroy();
    mTemplates.clear();
}


// ---- Document information ----------------------------------------------

void DezReadDocumentMetaData(DezIO& io, DezDocumentInfo& info)
{
    if (!io.FieldReadBegin("MetaData"))
        return;
    if (io.FieldReadBlockBegin())
    {
        io.FieldReadI("Version", 0);
        info.mTitle = io.FieldReadC("Title", "");
        info.mSubject = io.FieldReadC("Subject", "");
        info.mAuthor = io.FieldReadC("Author", "");
        info.mKeywords = io.FieldReadC("Keywords", "");
        info.mRevision = io.FieldReadC("Revision", "");
        info.mComment = io.FieldReadC("Comment", "");
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

DezDocumentInfo* DezReadSceneInfoRecord(DezIO& io, const std::function<DezDocumentInfo*(const DezString&)>& read)
{
    if (!io.FieldReadBegin("SceneInfo"))
        return nullptr;
    DezDocumentInfo* info = nullptr;
    if (io.FieldReadBlockBegin())
    {
        // The callback runs while the "SceneInfo" block is still open, so it can read the record's
        // other fields from `io`. It must leave the reader at this level, as the block and the
        // field are closed right after it. The result stays null when the field has no block.
        info = read(DezString(io.FieldReadC("Type", "")));
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
    return info;
}

DezDocumentInfo* DezReadUserDataSceneInfo(DezIO& io, DezManager* manager, const DezString& type,
                                          const std::function<DezThumbnail*()>& readThumbnail)
{
    // The type is compared without regard to case, and any other type gives null before anything
    // is created or read.
    if (strcasecmp(type.Buffer(), "UserData") != 0)
        return nullptr;
    DezDocumentInfo* info = DezDocumentInfo::Create(manager, "");
    if (!info)
        return nullptr;
    io.FieldReadI("Version", 0);
    // `readThumbnail` is called with the reader still inside the "SceneInfo" block. A null
    // thumbnail is handed on as it comes, so the info object is returned with or without a
    // picture.
    info->SetSceneThumbnail(readThumbnail());
    DezReadDocumentMetaData(io, *info);
    return info;
}

DezThumbnail* DezReadThumbnailRecord(DezIO& io, DezManager* manager,
                                     const std::function<void(DezThumbnail&)>& readProperties)
{
    if (!io.FieldReadBegin("Thumbnail"))
        return nullptr;
    DezThumbnail* thumbnail = io.FieldReadBlockBegin() ? DezThumbnail::Create(manager, "") : nullptr;
    if (!thumbnail)
    {
        io.FieldReadEnd();
        return nullptr;
    }
    io.FieldReadI("Version", 100);
    const int format = io.FieldReadI("Format", 0);
    const int size = io.FieldReadI("Size", 0);
    // Format and size are set before the image buffer is asked for, since the pixel copy below
    // relies on the buffer and its byte count belonging to this picture.
    DezSetThumbnailFormatAndSize(*thumbnail, format, size);
    // Only encoding 0 with a size other than 0 is kept. A rejected thumbnail still goes through
    // the property reader and the closing calls, so the reader ends in the same place either way;
    // the object is destroyed only after that.
    const bool kept = io.FieldReadI("ImageEncoding", 0) == 0 && size != 0;
    unsigned char* image = kept ? thumbnail->GetThumbnailImage() : nullptr;
    if (image && io.FieldReadBegin("ImageData"))
    {
        // One integer per byte; a short record leaves the rest zero.
        const uint64_t bytes = thumbnail->GetSizeInBytes();
        const uint64_t values = static_cast<uint64_t>(io.FieldReadGetCount());
        // The copy is limited by both the buffer and the record. With a buffer of 12288 bytes and
        // 10000 values, 10000 are read and the last 2288 bytes are zeroed; with 13000 values, the
        // surplus 712 are not read and nothing is written past the buffer.
        const uint64_t copy = values < bytes ? values : bytes;
        for (uint64_t i = 0; i < copy; ++i)
            image[i] = static_cast<unsigned char>(io.FieldReadI());
        std::memset(image + copy, 0, bytes - copy);
        io.FieldReadEnd();
    }
    if (readProperties)
        readProperties(*thumbnail);
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    if (!kept)
    {
        thumbnail->Destroy();
        return nullptr;
    }
    return thumbnail;
}

// ---- Binary data ----------------------------------------------------------

bool DezBinaryBlobTarget::Initialize(int totalSize)
{
    // Starts a new run of data and drops what an earlier one left. The total is only remembered as
    // the upper limit for AppendData; no memory is set aside for it, so a huge total in a file
    // costs nothing until bytes arrive.
    if (totalSize < 0)
        return false;
    mTotal = totalSize;
    mBytes.clear();
    return true;
}

bool DezBinaryBlobTarget::AppendData(const char* data, int length)
{
    // The sum is made in 64 bits so that it cannot overflow an int. A chunk that would pass the
    // total is refused whole: with a total of 100 and 96 bytes held, 8 more give false and the 96
    // stay as they were.
    if (length < 0 || static_cast<long long>(mBytes.size()) + length > mTotal)
        return false;
    mBytes.insert(mBytes.end(), data, data + length);
    return true;
}

DezBlob DezBinaryBlobTarget::Finish() const
{
    // An empty vector may have a null data pointer, so no bytes gives a default blob instead of
    // one built from that pointer.
    return mBytes.empty() ? DezBlob() : DezBlob(mBytes.data(), static_cast<int>(mBytes.size()));
}

// Hands the chunks of the successive "BinaryData" records to the target until `total` bytes are
// taken. Records that run out earlier still give true, so a caller that needs the exact amount has
// to check what the target holds.
bool DezReadBinaryChunks(DezIO& io, DezStatus& status, DezBinaryTarget& target, int total)
{
    const int records = io.FieldGetInstanceCount("BinaryData");
    int remaining = total;
    for (int r = 0; r < records && remaining > 0; ++r)
    {
        if (!io.FieldReadBegin("BinaryData"))
            break;
        const int values = io.FieldReadGetCount();
        for (int v = 0; v < values && remaining > 0; ++v)
        {
            int size = 0;
            const void* chunk = io.FieldReadR(&size);
            // The last chunk is cut to what is still wanted. With a total of 10 and two chunks of
            // 6, the first gives 6 and the second only 4, after which both loops stop.
            const int take = size < remaining ? size : remaining;
            // The tests run left to right, so the target is never given a null chunk or one
            // without bytes. A refusal by the target is reported as a corrupted chunk too, and the
            // record is closed before leaving.
            if (!chunk || size <= 0 || !target.AppendData(static_cast<const char*>(chunk), take))
            {
                status.SetCode(DezStatus::eFailure, kDezCorruptedChunk);
                io.FieldReadEnd();
                return false;
            }
            remaining -= take;
        }
        io.FieldReadEnd();
    }
    return true;
}

// ---- Typed values -------------------------------------------------------

void DezReadPropertyValue(DezIO& io, DezProperty& property, EDezType type, const DezPropertyValueRead& how)
{
    // The value is read from the field even when the property is invalid; only the setting is
    // skipped. That moves the field on past the value, so what follows it, such as the limits, is
    // read from the right place.
    auto set = [&](const void* value, EDezType as) {
        if (property.IsValid())
            property.Set(value, as, how.checkValueEquality);
    };
    switch (type)
    {
    case eDezChar:
    {
        signed char v = io.FieldReadByte();
        set(&v, eDezChar);
        break;
    }
    case eDezUChar:
    {
        unsigned char v = io.FieldReadUByte();
        set(&v, eDezUChar);
        break;
    }
    case eDezShort:
    {
        short v = io.FieldReadShort();
        set(&v, eDezShort);
        break;
    }
    case eDezUShort:
    {
        unsigned short v = io.FieldReadUShort();
        set(&v, eDezUShort);
        break;
    }
    case eDezUInt:
    {
        unsigned int v = io.FieldReadUI();
        set(&v, eDezUInt);
        break;
    }
    case eDezLongLong:
    {
        long long v = io.FieldReadLL();
        set(&v, eDezLongLong);
        break;
    }
    case eDezULongLong:
    {
        unsigned long long v = io.FieldReadULL();
        set(&v, eDezULongLong);
        break;
    }
    case eDezHalfFloat:
    {
        DezHalfFloat v(io.FieldReadF());
        set(&v, eDezHalfFloat);
        break;
    }
    case eDezBool:
    {
        bool v = io.FieldReadB();
        set(&v, eDezBool);
        break;
    }
    case eDezInt:
    case eDezEnum:
    case eDezStringList:
    {
        // Enumerations and string lists are stored in the file as a plain integer index, so the
        // three types share one read and are set as eDezInt.
        int v = io.FieldReadI();
        set(&v, eDezInt);
        break;
    }
    case eDezFloat:
    {
        float v = io.FieldReadF();
        set(&v, eDezFloat);
        break;
    }
    case eDezDouble:
    {
        double v = io.FieldReadD();
        set(&v, eDezDouble);
        break;
    }
    case eDezDouble2:
    {
        DezDouble2 v;
        io.FieldReadDn(v.mData, 2);
        set(&v, eDezDouble2);
        break;
    }
    case eDezDouble3:
    {
        DezDouble3 v;
        io.FieldRead3D(v.mData);
        set(&v, eDezDouble3);
        break;
    }
    case eDezDouble4:
    {
        DezDouble4 v;
        io.FieldRead4D(v.mData);
        set(&v, eDezDouble4);
        break;
    }
    case eDezDouble4x4:
    {
        DezDouble4x4 v;
        // The matrix comes as sixteen doubles, four for each row, in row order.
        for (int row = 0; row < 4; ++row)
            io.FieldRead4D(v[row].mData);
        set(&v, eDezDouble4x4);
        break;
    }
    case eDezString:
    {
        DezString v(io.FieldReadC());
        set(&v, eDezString);
        break;
    }
    case eDezTime:
    {
        DezTime v = io.FieldReadT();
        set(&v, eDezTime);
        break;
    }
    case eDezBlob:
    {
        DezBlob v;
        // The blob's bytes come from the caller's own reader. Without that callback, or when it
        // gives false, the property keeps its present value.
        if (how.readBlob && how.readBlob(v))
            set(&v, eDezBlob);
        break;
    }
    case eDezDistance:
    {
        // Number and unit are read in two statements because C++ does not fix the order in which
        // function arguments are evaluated; two reads inside one argument list could swap them.
        const float value = io.FieldReadF();
        DezDistance v(value, io.FieldReadC());
        set(&v, eDezDistance);
        break;
    }
    case eDezDateTime:
    {
        const char* text = io.FieldReadC();
        DezDateTime v;
        // Missing, empty or unparsable text leaves the property's value alone instead of setting a
        // default date.
        if (text && *text && v.fromString(text))
            set(&v, eDezDateTime);
        break;
    }
    default:
        break;
    }
}

// Reads a lower and an upper limit that follow the value in the same field, so it must be called
// after DezReadPropertyValue. `ownKind` tells whether floats and booleans have limits written in
// their own kind or as doubles. Types that fall to the default branch read nothing and get no
// limits.
void DezReadPropertyLimits(DezIO& io, DezProperty& property, EDezType type, bool ownKind)
{
    // With fewer than two values left there is no complete pair, so neither limit is set; a lone
    // value is not taken as a minimum.
    if (io.FieldReadGetRemain() < 2)
        return;
    double low = 0.0, high = 0.0;
    switch (type)
    {
    case eDezChar:
        low = io.FieldReadByte();
        high = io.FieldReadByte();
        break;
    case eDezUChar:
        low = io.FieldReadUByte();
        high = io.FieldReadUByte();
        break;
    case eDezShort:
        low = io.FieldReadShort();
        high = io.FieldReadShort();
        break;
    case eDezUShort:
        low = io.FieldReadUShort();
        high = io.FieldReadUShort();
        break;
    case eDezUInt:
        low = io.FieldReadUI();
        high = io.FieldReadUI();
        break;
    case eDezLongLong:
        // 64-bit signed limits are taken only when they are written in the type's own kind;
        // otherwise the function leaves with the field unread and the property unchanged.
        if (!ownKind)
            return;
        low = static_cast<double>(io.FieldReadLL());
        high = static_cast<double>(io.FieldReadLL());
        break;
    case eDezULongLong:
        low = static_cast<double>(io.FieldReadULL());
        high = static_cast<double>(io.FieldReadULL());
        break;
    case eDezHalfFloat:
    case eDezFloat:
        low = ownKind ? io.FieldReadF() : io.FieldReadD();
        high = ownKind ? io.FieldReadF() : io.FieldReadD();
        break;
    case eDezBool:
        low = ownKind ? (io.FieldReadB() ? 1.0 : 0.0) : io.FieldReadD();
        high = ownKind ? (io.FieldReadB() ? 1.0 : 0.0) : io.FieldReadD();
        break;
    case eDezDouble:
        low = io.FieldReadD();
        high = io.FieldReadD();
        break;
    case eDezInt:
        low = io.FieldReadI();
        high = io.FieldReadI();
        break;
    default:
        return;
    }
    property.SetMinLimit(low);
    property.SetMaxLimit(high);
}

// ---- Classes ------------------------------------------------------------

DezClassId DezCheckRuntimeClass(DezManager& manager, const DezString& type, const DezString& subType,
                                const DezClassId& base)
{
    // Type names whose definition class is registered under another name. They are tried first,
    // and one whose class is not registered falls through to the ordinary search below.
    static const char* const kLegacy[][2] = {
        {"DUvuProceduralGeometry", "RIROProceduralGeometryDefinition"},
        {"DUvuEnvironment", "RIROEnvironmentDefinition"},
        {"DUvuSwatchScene", "RIROSwatchSceneDefinition"},
    };
    for (const auto& legacy : kLegacy)
    {
        if (std::strcmp(type.Buffer(), legacy[0]) == 0)
        {
            DezClassId id = manager.FindClass(legacy[1]);
            if (id.IsValid())
                return id;
        }
    }
    // The search goes from the most to the least specific: the pair of file type and subtype, then
    // the subtype as a class name, then the type. The subtype step is passed over when it is
    // empty, and the first valid class ends the search.
    DezClassId id = manager.FindDezFileClass(type.Buffer(), subType.Buffer());
    if (!id.IsValid() && !subType.IsEmpty())
        id = manager.FindClass(subType.Buffer());
    if (!id.IsValid())
        id = manager.FindClass(type.Buffer());
    if (id.IsValid())
        return id;
    // An unknown type can only become a class if there is a base whose allocator can make its
    // objects. Without one the result is an invalid class id, which callers have to test.
    const DezObjectAllocator allocator = base.IsValid() ? base.GetClassIdInfo()->mAllocator : nullptr;
    if (!allocator)
        return DezClassId();
    // The new class derives from `base` and is named from both parts: type "Shader" with subtype
    // "Wood" gives "Shader_Wood". It is registered with the same type and subtype, the pair by
    // which the file class lookup above searches.
    const DezString className = type + "_" + subType;
    return manager.Internal_RegisterDezClass(className.Buffer(), base, allocator, type.Buffer(), subType.Buffer());
}

// ---- Connections --------------------------------------------------------

DezConnectedSources::Destination DezConnectedSources::Of(const DezProperty& property)
{
    // A destination is identified by its property page and its id within that page, not by its
    // name, so two DezProperty values that refer to the same property share one memo entry.
    return {property.GetHandle().GetPage(), property.GetHandle().GetId()};
}

uint64_t DezConnectedSources::Hash::operator()(const Destination& d) const
{
    // The id goes through unsigned before it is widened, so a negative id does not spread its sign
    // over the upper half of the hash: -1 becomes 0xFFFFFFFF and touches only the low 32 bits.
    return DezMixHash(reinterpret_cast<uintptr_t>(d.page)) ^ static_cast<uint64_t>(static_cast<unsigned>(d.id));
}

uint64_t DezConnectedSources::Hash::operator()(const Link& link) const
{
    return (*this)(link.destination) ^ reinterpret_cast<uintptr_t>(link.source);
}

// On the first question about a destination its present sources are all put into the memo; later
// questions are answered from the memo alone. Connections made elsewhere after that first read
// stay unknown unless Add is told of them, and ones removed elsewhere still count as present.
bool DezConnectedSources::Contains(const DezProperty& destination, const DezObject* source)
{
    const Destination key = Of(destination);
    if (mRead.Insert(key, true).second)
    {
        struct Reading
        {
            DezConnectedSources& memo;
            Destination key;
        } reading{*this, key};
        // The lambda captures nothing, so it can serve as a plain function pointer; the memo and
        // the key reach it through the context argument. `reading` lives on the stack, which is
        // enough because it is used during the call below.
        auto add = [](void* context, DezObject* each)
        {
            auto& r = *static_cast<Reading*>(context);
            r.memo.mConnected.Insert(Link{r.key, each}, true);
        };
        destination.ForEachSrcObject(add, &reading);
    }
    return mConnected.Contains(Link{key, source});
}

void DezConnectedSources::Add(const DezProperty& destination, const DezObject* source)
{
    const Destination key = Of(destination);
    // A destination not yet read is left alone: its first Contains gathers the connection along
    // with the rest. Recording it here without marking the destination as read would serve no
    // purpose.
    if (mRead.Contains(key))
        mConnected.Insert(Link{key, source}, true);
}

void DezConnectedSources::Connect(DezProperty& target, DezObject* source, const DezProperty& sourceProperty)
{
    // A valid source property makes a property-to-property link, which is checked directly on the
    // target; otherwise the source object itself is connected, through the memo. In both cases a
    // link that already exists is not made twice.
    if (sourceProperty.IsValid())
    {
        if (!target.IsConnectedSrcProperty(sourceProperty))
            target.ConnectSrcProperty(sourceProperty);
    }
    else if (!Contains(target, source))
    {
        // The memo gathers a destination's sources once, so a root with many
        // children is not rescanned for every record.
        if (target.ConnectSrcObject(source, DezConnection::eNone))
            Add(target, source);
    }
}

// ---- Child document names -----------------------------------------------

namespace
{

void FixDocumentNamesOnce(DezDocument* document, std::unordered_set<const DezDocument*>& visited)
{
    // The visited set stops the recursion when documents refer to each other in a ring, and keeps
    // a document reached by two paths from being treated twice.
    if (!document || !visited.insert(document).second)
        return;
    const DezCriteria documents = DezCriteria::ObjectType(DezDocument::ClassId);
    const int nested = document->GetSrcObjectCount(documents);
    // Nested documents go first, while they still have the name they came with. The loop further
    // down may shorten that name, and the prefix looked for on their own contents would then no
    // longer be the same.
    for (int i = 0; i < nested; ++i)
        FixDocumentNamesOnce(static_cast<DezDocument*>(document->GetSrcObject(documents, i)), visited);
    // A document that belongs to no other document keeps the names of its contents; the prefix is
    // taken off only inside nested ones.
    if (!document->GetDocument())
        return;
    // With a document named "Props", the source "Props::Chair" becomes "Chair", while
    // "PropsOld::Chair" does not match because the separator is part of the prefix. One prefix is
    // removed, so a doubled one keeps its second half.
    const DezString prefix = document->GetNameOnly() + "::";
    const int count = document->GetSrcObjectCount();
    for (int i = 0; i < count; ++i)
    {
        DezObject* source = document->GetSrcObject(i);
        if (!source)
            continue;
        const DezString name = source->GetNameOnly();
        if (name.GetLen() >= prefix.GetLen() &&
            std::strncmp(name.Buffer(), prefix.Buffer(), prefix.GetLen()) == 0)
        {
            const DezString rest(name.Buffer() + prefix.GetLen());
            // The initial name is changed together with the current one, so the two do not
            // disagree after the prefix is gone.
            source->SetInitialName(rest.Buffer());
            source->SetName(rest.Buffer());
        }
    }
}

} // namespace

DezString DezUnheldConnectionNote(const char* kind, const DezString& sourceName, bool sourceFound,
                                  const DezString& destinationName, bool destinationFound,
                                  const std::unordered_set<std::string>& namesMet)
{
    // An end is missing only if its object was not found and its name was not met in the file
    // either. An object that the file holds but for which no object was found therefore gives no
    // note. When both ends are missing, the note names the source.
    const bool sourceMissing = !sourceFound && !namesMet.count(sourceName.Buffer());
    if (!sourceMissing && (destinationFound || namesMet.count(destinationName.Buffer())))
        return DezString();
    return DezString("A connection \"") + kind + "\" names object \"" +
           (sourceMissing ? sourceName : destinationName) +
           "\", which the file's Objects section does not hold: it is left out";
}

DezString DezUnknownConnectionKindNote(int index, const char* kind)
{
    return DezString("Connection ") + DezString(std::to_string(index).c_str()) +
           " of the Connections section has a kind, \"" + (kind ? kind : "") +
           "\", that the reader does not know: it is left out";
}

void FixDocumentNames(DezDocument* document)
{
    std::unordered_set<const DezDocument*> visited;
    FixDocumentNamesOnce(document, visited);
}

void DezNoteUnlistedRecords(DezIO& io, DezManager& manager, const std::unordered_set<std::string>& listed,
                            const char* apart, const std::function<void(DezIO&)>& met)
{
    // The names are taken from the block's index before any record is read.
    std::vector<DezString> others;
    std::unordered_set<std::string> seen;
    const int fields = io.FieldGetCount();
    for (int i = 0; i < fields; ++i)
    {
        const char* name = io.FieldGetName(i);
        // Leaves out unnamed fields, the one type the caller handles apart (`apart` may be null)
        // and the listed types. The `seen` set admits each remaining name once, so a type with
        // many records gives one note, in order of first appearance.
        if (name && *name && !(apart && std::strcmp(name, apart) == 0) && !listed.count(name) &&
            seen.insert(name).second)
            others.emplace_back(name);
    }
    DezUserNotification* notification = manager.GetUserNotification();
    for (const DezString& type : others)
    {
        int count = 0;
        // Each begin moves on to the next record of the same type, so the loop ends when none is
        // left. `met` runs with the record open and must leave it open, because it is closed here.
        // It is called even when the manager has no notification object to take the note.
        for (; io.FieldReadBegin(type.Buffer()); ++count)
        {
            met(io);
            io.FieldReadEnd();
        }
        if (count > 0 && notification)
            notification->AddDetail(DezUserNotification::eFileIONotify,
                                    DezString(std::to_string(count).c_str()) + (count == 1 ? " record" : " records") +
                                        " of type \"" + type + "\" in the Objects section " +
                                        (count == 1 ? "is" : "are") + " not read: the definitions list no such type");
    }
}

// ---- Cameras ------------------------------------------------------------

void DezMoveProducerCameras(DezScene& scene, const std::vector<DezNode*>& nodes, bool keepSource,
                            bool parentlessOnly, const std::function<void(DezNode*, bool destroyed)>& forget)
{
    DezGlobalCameraSettings& settings = scene.GetGlobalCameraSettings();
    std::vector<DezNode*> producers;
    // Nodes of replaced switchers: the settings destroy them, so they are met no more.
    std::unordered_set<const DezNode*> gone;
    for (DezNode* node : nodes)
    {
        // A node in `gone` has been destroyed along with its switcher, so this test must come
        // before anything is called on the node; with the tests in another order, GetParent would
        // run on a dead object.
        if (!node || gone.count(node) || (parentlessOnly && node->GetParent()))
            continue;
        if (DezCamera* camera = node->GetCamera())
            if (settings.CopyProducerCamera(node->GetName(), camera, keepSource))
                producers.push_back(node);
        if (DezCameraSwitcher* switcher = node->GetCameraSwitcher())
        {
            DezCameraSwitcher* held = settings.GetCameraSwitcher();
            // Only a different switcher already held is replaced, and its node goes with it. The
            // caller is told before SetCameraSwitcher runs, while the pointer is still valid; when
            // the same switcher is set again, nothing is marked as gone.
            if (DezNode* heldNode = held && held != switcher ? held->GetNode(0) : nullptr)
            {
                forget(heldNode, true);
                gone.insert(heldNode);
            }
            settings.SetCameraSwitcher(switcher);
        }
    }
    // Destroys the collected nodes from last to first. The second look at `gone` is needed because
    // a node noted as a producer may have been destroyed afterwards by a switcher found later in
    // the list.
    for (auto it = producers.rbegin(); it != producers.rend(); ++it)
    {
        if (gone.count(*it))
            continue;
        forget(*it, true);
        (*it)->Destroy();
    }
}

void DezTakeLegacyLightsAndCharacters(DezScene& scene)
{
    const DezCriteria lights = DezCriteria::ObjectType(DezLight::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(lights); i < n; ++i)
    {
        auto* light = static_cast<DezLight*>(scene.GetSrcObject(lights, i));
        const DezProperty hotSpot = light->FindProperty("HotSpot");
        // The older angle is looked up by name and copied into the current property; a light
        // without it keeps the angle it has. The cone angle below goes the same way.
        if (hotSpot.IsValid())
            light->InnerAngle.CopyValue(hotSpot);
        const DezProperty cone = light->FindProperty("Cone angle");
        if (cone.IsValid())
            light->OuterAngle.CopyValue(cone);
    }
    const DezCriteria characters = DezCriteria::ObjectType(DezCharacter::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(characters); i < n; ++i)
    {
        auto* character = static_cast<DezCharacter*>(scene.GetSrcObject(characters, i));
        character->mVersion = 0;
        character->SetValuesFromLegacyLoad();
    }
}

// Turns links that were read the wrong way round: the object found as a destination of the
// constraint property becomes its source. Only the first destination is looked at, and properties
// without one are left as they are.
void DezTurnConstraintLinks(DezScene& scene)
{
    for (DezProperty& property : DezConstraintLinkProperties(scene))
    {
        DezObject* object = property.GetDstObject(0);
        if (!object)
            continue;
        property.DisconnectDstObject(object);
        // When the property refuses to be set, its existing sources are left alone and no new link
        // is made. Otherwise the old sources are cleared first, so that the turned object ends up
        // as the single source.
        if (!property.NotifySetRequest())
            continue;
        property.DisconnectAllSrcObject();
        if (property.ConnectSrcObject(object))
        {
            property.SetValueInheritType(DezPropertyFlags::eOverride);
            property.NotifySet();
        }
    }
}

void DezLinkProducerCameraPositions(DezScene& scene, EDezProducerPosition how)
{
    const DezGlobalCameraSettings& settings = scene.GetGlobalCameraSettings();
    for (DezCamera* camera : {settings.GetCameraProducerPerspective(), settings.GetCameraProducerBack(),
                              settings.GetCameraProducerBottom(), settings.GetCameraProducerFront(),
                              settings.GetCameraProducerLeft(), settings.GetCameraProducerRight(),
                              settings.GetCameraProducerTop()})
    {
        DezNode* node = camera ? camera->GetNode() : nullptr;
        // A translation that already has a curve node is animated and is left alone; the false
        // argument asks for the node without creating one, so this test adds nothing to the scene.
        if (!node || node->LclTranslation.GetCurveNode(false))
            continue;
        // Copying takes the camera's position as a value. In the other branch the cast makes the
        // compiler see a plain DezProperty, so the assignment is the one for properties and not
        // the one for values of the property's type.
        if (how == EDezProducerPosition::eCopyValue)
            node->LclTranslation.CopyValue(camera->Position);
        else
            node->LclTranslation = static_cast<const DezProperty&>(camera->Position);
    }
}

void DezFinishPreDez7Scene(DezScene& scene)
{
    DezTakeLegacyLightsAndCharacters(scene);
    DezTurnConstraintLinks(scene);
    DezLinkProducerCameraPositions(scene, EDezProducerPosition::eCopyValue);
}

// Rewrites the camera switcher's animated indices from positions in its own name list to positions
// among the scene's cameras, both counted from 1. Run it once, after cameras and animation are in
// place: a second run would treat the new indices as old ones and move them again.
void DezReorderCameraSwitcherIndices(DezScene& scene)
{
    DezCameraSwitcher* global = scene.GetGlobalCameraSettings().GetCameraSwitcher();
    DezNode* node = global ? global->GetNode() : nullptr;
    DezCameraSwitcher* switcher = node ? node->GetCameraSwitcher() : nullptr;
    if (!switcher)
        return;
    const int names = static_cast<int>(switcher->GetCameraNameCount());
    if (names == 0)
        return;
    const DezCriteria cameras = DezCriteria::ObjectType(DezCamera::ClassId);
    const int cameraCount = scene.GetSrcObjectCount(cameras);
    std::vector<int> remap(static_cast<size_t>(names), -1);
    std::unordered_map<std::string, int> positionByName;
    // Runs from the last camera to the first so that, with equal names, the earliest camera
    // overwrites the others and wins. A camera without a name of its own is entered under the name
    // of its node, or under the empty name if it has none.
    for (int c = cameraCount - 1; c >= 0; --c)
    {
        DezObject* camera = scene.GetSrcObject(cameras, c);
        const char* cameraName = camera->GetName();
        if (!*cameraName)
        {
            DezNode* owner = static_cast<DezNodeAttribute*>(camera)->GetNode();
            cameraName = owner ? owner->GetName() : "";
        }
        positionByName[cameraName] = c + 1;
    }
    for (int k = 0; k < names; ++k)
    {
        auto it = positionByName.find(switcher->GetCameraName(static_cast<unsigned>(k)));
        // With switcher names A, B and scene cameras B, X, A, index 1 becomes 3 and index 2
        // becomes 1. A name that no camera has keeps its -1.
        if (it != positionByName.end())
            remap[static_cast<size_t>(k)] = it->second;
    }
    // Gives false for an index below 1, above the name count, or without a matching camera, and
    // leaves `out` as it was. Callers write back only on true, so such indices stay unchanged in
    // the animation.
    auto mapped = [&](int v, int& out) {
        if (v < 1 || v > names || remap[static_cast<size_t>(v - 1)] == -1)
            return false;
        out = remap[static_cast<size_t>(v - 1)];
        return true;
    };
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    for (int s = 0; s < scene.GetSrcObjectCount(stacks); ++s)
    {
        auto* stack = static_cast<DezAnimStack*>(scene.GetSrcObject(stacks, s));
        for (int l = 0; l < stack->GetSrcObjectCount(layers); ++l)
        {
            auto* layer = static_cast<DezAnimLayer*>(stack->GetSrcObject(layers, l));
            DezAnimCurveNode* curveNode = switcher->CameraIndex.GetCurveNode(layer, false);
            if (!curveNode)
                continue;
            int out = 0;
            // The channel's own value and the curve's keys are stored separately, so both are
            // converted. Key values are floats: each is cut to an integer for the lookup and
            // written back as a float.
            if (curveNode->GetChannelsCount() > 0 && mapped(curveNode->GetChannelValue<int>(0U, 0), out))
                curveNode->SetChannelValue<int>(0U, out);
            if (DezAnimCurve* curve = curveNode->GetCurve(0U))
            {
                for (int k = 0; k < curve->KeyGetCount(); ++k)
                    if (mapped(static_cast<int>(curve->KeyGetValue(k)), out))
                        curve->KeySetValue(k, static_cast<float>(out));
            }
        }
    }
}

void DezSetThumbnailFormatAndSize(DezThumbnail& thumbnail, int format, int size)
{
    // Only values the enumerations hold are converted: the file's integers may be anything.
    if (format == DezThumbnail::eRGB_24 || format == DezThumbnail::eRGBA_32)
        thumbnail.SetDataFormat(static_cast<DezThumbnail::EDataFormat>(format));
    if (size == DezThumbnail::eNotSet || size == DezThumbnail::e64x64 || size == DezThumbnail::e128x128 ||
        size == DezThumbnail::eCustomSize)
        thumbnail.SetSize(static_cast<DezThumbnail::EImageSize>(size));
}

// ---- Open forms of a reader's container ----------------------------------

bool DezReaderOpenPath(DezIO& io, DezReader& reader, void* source, void* header)
{
    // The three open forms share one signature so that DezOpenReaderContainer can call any of them
    // through a function pointer. The untyped `source` must be what the chosen form expects: here
    // a path, below a DezFile, and last a DezReaderStreamSource. The compiler cannot check that
    // pairing.
    return io.ProjectOpen(static_cast<const char*>(source), &reader, false, false,
                          static_cast<DezIOFileHeaderInfo*>(header));
}

bool DezReaderOpenFile(DezIO& io, DezReader& reader, void* source, void* header)
{
    return io.ProjectOpen(static_cast<DezFile*>(source), &reader, false, false,
                          static_cast<DezIOFileHeaderInfo*>(header));
}

bool DezReaderOpenStream(DezIO& io, DezReader& reader, void* source, void* header)
{
    auto* s = static_cast<DezReaderStreamSource*>(source);
    return io.ProjectOpen(s->stream, s->data, &reader, false, false, static_cast<DezIOFileHeaderInfo*>(header));
}

bool DezOpenReaderContainer(DezReader& reader, DezIO*& io, DezStatus& status, int cacheSize, DezImporter* importer,
                            bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named)
{
    // The container is made only on the first call and is then reused; `cacheSize` and `status`
    // matter only when it is made. If opening fails, the new container stays in `io` and remains
    // the caller's to release.
    if (!io)
    {
        io = DezNew<DezIO>(DezIO::eBinary32, status);
        io->CacheSize(static_cast<unsigned>(cacheSize));
    }
    DezIOFileHeaderInfo local;
    DezIOFileHeaderInfo* header = importer ? importer->GetFileHeaderInfo() : nullptr;
    if (!header)
        header = &local;
    if (!open(*io, reader, source, header))
        return false;
    if (named)
    {
        const DezIODefaultRenderResolution& resolution = header->mDefaultRenderResolution;
        // The resolution is passed on only when width, height and mode are all set; a partly
        // filled header leaves the reader's own setting alone. The camera name is not tested and
        // may be empty.
        if (resolution.mResolutionW != 0.0 && resolution.mResolutionH != 0.0 && !resolution.mResolutionMode.IsEmpty())
            reader.SetDefaultRenderResolution(resolution.mCameraName.Buffer(), resolution.mResolutionMode.Buffer(),
                                              resolution.mResolutionW, resolution.mResolutionH);
    }
    return true;
}

void DezSetEmbeddedMediaUrl(DezIO& io, const DezString& extractFolder, DezDocument& document,
                            DezManager& manager)
{
    const DezString media(io.GetMediaDirectory(false, extractFolder.IsEmpty() ? nullptr : extractFolder.Buffer()));
    // Without a media folder the function leaves early, so no document info is created merely to
    // hold an empty address.
    if (media.IsEmpty())
        return;
    DezDocumentInfo* info = document.GetDocumentInfo();
    if (!info)
    {
        info = DezDocumentInfo::Create(&manager, "");
        document.SetDocumentInfo(info);
    }
    DezProperty url = info ? info->FindProperty("DocumentEmbeddedUrl") : DezProperty();
    if (url.IsValid())
        url.Set(media);
}

void DezNoteContainerFindings(DezManager& manager, const DezIO& io, bool readOk)
{
    DezUserNotification* notification = manager.GetUserNotification();
    if (!notification)
        return;
    const int header = io.GetFileVersionNumber();
    const int footer = io.ProjectGetSectionVersion(0);
    // Only the thousands are compared, and a version of 0 or less counts as not given. Header 7400
    // with footer 7300 is 7 on both sides and passes; header 7400 with footer 6100 gives 7 against
    // 6, and the note says the file is read as version 6.
    if (header > 0 && footer > 0 && header / 1000 != footer / 1000)
        notification->AddDetail(DezUserNotification::eFileIONotify,
                                DezString(("The main section's footer gives version " + std::to_string(footer) +
                                           " where the header gives " + std::to_string(header) +
                                           ": the file is read as a version " + std::to_string(footer / 1000) +
                                           " file")
                                              .c_str()));
    // A failed read has said what went wrong; a read that went on past the damage has not.
    if (readOk && io.FieldReadCutShort())
        notification->AddDetail(DezUserNotification::eFileIONotify,
                                "The file ends inside a block (damaged or cut short): what the open blocks "
                                "held after that point is not read, and records may have been read at the "
                                "wrong level");
}

} // namespace diviva
