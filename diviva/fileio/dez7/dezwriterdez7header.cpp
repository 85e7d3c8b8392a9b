// The write of one file body, the file header, "GlobalSettings", "Documents",
// "References" and "Definitions".
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <exception>

namespace diviva
{

namespace
{
bool Failed(const DezStatus* status)
{
    return status->GetCode() != DezStatus::eSuccess;
}

/// Replaces any code the field writer left by "out of disk space"; true when it did.
bool OutOfDiskIfFailed(DezStatus* status)
{
    if (!Failed(status))
        return false;
    status->SetCode(DezStatus::eFailure, "out of disk space");
    return true;
}
// Calls `write` for every source of the document whose class is exactly T (derived
// classes have records of their own), in source order, until `cancel` is set.
template <class T, class Fn> void ForEachSourceOfExactClass(DezDocument& document, const bool& cancel, Fn write)
{
    const DezCriteria criteria = DezCriteria::ObjectType(T::ClassId);
    // Read once before the loop, so write must not add or remove sources of the document.
    const int count = document.GetSrcObjectCount(criteria);
    // cancel is a reference, so a cancel raised inside write is seen before the next source.
    for (int i = 0; i < count && !cancel; ++i)
    {
        DezObject* source = document.GetSrcObject(criteria, i);
        if (source->GetRuntimeClassId() == T::ClassId)
            write(static_cast<T&>(*source));
    }
}

} // namespace

DezWriterDez7_Impl::~DezWriterDez7_Impl() = default;

// The value 0 is reserved for null and for the root node of the scene being written. Other ids are
// cut to their low 62 bits and raised by one, so unique id 0 becomes 1 and the result stays
// positive in a signed 64-bit field. The answer for a root node depends on mScene, which Write
// sets before the first record.
long long DezWriterDez7_Impl::ObjectId(const DezObject* object) const
{
    if (!object)
        return 0;
    if (mScene && object == mScene->GetRootNode())
        return 0;
    // Unique ids of one process are distinct; the offset keeps them off 0.
    return static_cast<long long>(object->GetUniqueID() & 0x3fffffffffffffffULL) + 1;
}

void DezWriterDez7_Impl::WriteComment(const char* text)
{
    DezWriteComment(*mIO, text);
}

void DezWriterDez7_Impl::WriteSectionComments(const char* title)
{
    DezWriteSectionComments(*mIO, title);
}

// ---- The file body ---------------------------------------------------------

bool DezWriterDez7_Impl::Write(DezDocument* document, DezIO* io)
{
    // Returns before any member is changed, so there is nothing to restore yet.
    if (!DezWriterCheckDocument(document, *mStatus, false))
        return false;
    mDocument = document;
    // Stays null for a document that is not a scene; ObjectId then treats no node as the root.
    mScene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    mExportModel = GetOption(kExportDezModel, true);
    // Data types may have come and gone since the last write.
    mRecordTypeNames.clear();
    mClassRecordEntries.clear();
    // Kept so that a field writer lent by the caller can be swapped out again at the end.
    DezIO* own = mIO;
    if (io)
        mIO = io;
    else if (!mIO)
    {
        mStatus->SetCode(DezStatus::eFailure, "File not created");
        return false;
    }
    // The own field writer comes back also when a record writer throws.
    struct RestoreIO
    {
        DezWriterDez7_Impl& mImpl;
        DezIO* mOwn;
        bool mLent;
        ~RestoreIO()
        {
            if (mLent)
                mImpl.mIO = mOwn;
        }
    } restore{*this, own, io != nullptr};
    // Collapsed objects go back however the write ends.
    const bool collapse = GetOption(kExportDezCollapseExternals, true);
    // Declared after RestoreIO and so destroyed before it: the objects go back while a lent field
    // writer is still in place, and after the section has been closed. It also runs when the
    // header failed before anything was collapsed, so RemoveCollapsedExternalObjects has to cope
    // with having nothing to put back.
    struct RestoreCollapse
    {
        DezWriterDez7_Impl& mImpl;
        bool mOn;
        ~RestoreCollapse()
        {
            if (mOn)
                mImpl.RemoveCollapsedExternalObjects();
        }
    } uncollapse{*this, collapse};

    bool result = true;
    try
    {
        // Comes before the header so that the options are set before the first field is written.
        SetCompressionOptions();
        result = WriteDezHeader(document);
        // Collapsing moves objects to other documents, so it has to come before the sections that
        // list documents, references and definitions; otherwise these would describe the state
        // before the move.
        if (result && collapse)
            result = CollapseExternalObjects(document);
        DezConnectDocumentMedia(*document);
        if (result)
            result = WriteDocumentsSection(document);
        // A new table for each write keeps names of an earlier one out. WriteReferenceSection
        // fills it, which has to happen before the object records, whose headers can name an entry
        // through "ReferenceTo".
        mReferences = std::make_unique<KTypeWriteReferences>();
        if (result)
            result = WriteReferenceSection(document, *mReferences);
        if (result)
        {
            // Neither this step nor the objects section hands back a result that is used, so
            // trouble shows through mStatus, which is checked after each of them.
            WriteObjectDefinition(document);
            if (OutOfDiskIfFailed(mStatus))
                result = false;
            else
            {
                WriteObjectProperties(document);
                if (OutOfDiskIfFailed(mStatus))
                    result = false;
            }
            // Record writers such as WriteDeformers return true on cancel. This turns a cancel
            // into a failed write and so skips the connections and takes.
            if (mCancel)
                result = false;
        }
        WritePassword();
        if (result)
        {
            WriteObjectConnections(document);
            if (OutOfDiskIfFailed(mStatus))
                result = false;
        }
        // Takes come last, and need both success so far and the animation option.
        if (result && GetOption(kExportDezAnimation, true))
        {
            WriteTakes(document);
            if (OutOfDiskIfFailed(mStatus))
                result = false;
        }
    }
    catch (const std::exception& e)
    {
        // A record writer gave up: the write fails, but the file is still closed
        // in order and the caller's state is restored.
        mStatus->SetCode(DezStatus::eFailure, "%s", e.what());
        result = false;
    }
    // Only the writer's own section is closed here; a lent field writer is left open for its
    // owner. Being outside the try block, this also runs after a record writer has thrown.
    if (!io)
        mIO->ProjectCloseSection();
    // The table is keyed by mesh address. After the write a mesh may be freed and another one
    // placed at the same address, which would then find the wrong corners.
    mFirstCorners.clear();
    return result;
}

// ---- Header ------------------------------------------------------------------

bool DezWriterDez7_Impl::WriteDezHeader(DezDocument* document)
{
    if (!mIO->ProjectWrite_BeginFileHeader())
    {
        if (Failed(mStatus))
            mStatus->SetCode(DezStatus::eFailure, "File is corrupted (or invalid)");
        return false;
    }
    DezIOFileHeaderInfo info;
    info.mDefaultRenderResolution.mIsSet = false;
    // A fixed number, whatever mTargetVersion says.
    info.mFileVersion = 7700;
    mIO->ProjectWrite_BeginExtendedHeader();
    mIO->ProjectWrite_WriteExtendedHeader(&info);
    // The scene information belongs to the extended header, so it has to be written between its
    // begin and end calls.
    if (document && document->GetDocumentInfo())
        WriteDocumentInfo(document->GetDocumentInfo());
    mIO->ProjectWrite_EndExtendedHeader();
    mIO->ProjectWrite_EndFileHeader();

    // The section version decides whether global settings are written here: 7.0.0 leaves them out,
    // while 7.1.0 or 7.0.1 writes them.
    int major = 0, minor = 0, revision = 0;
    DezIO::ProjectConvertVersionNumber(mIO->ProjectGetSectionVersion(0), major, minor, revision);
    if (minor > 0 || revision > 0)
        WriteGlobalSettings(document);
    // One check for the whole header. The calls above report no result that is used, so an error
    // in any of them surfaces here through the status.
    if (Failed(mStatus))
    {
        mStatus->SetCode(DezStatus::eFailure, "File is corrupted (or invalid)");
        return false;
    }
    return true;
}

void DezWriterDez7_Impl::WriteDocumentInfo(DezDocumentInfo* info)
{
    // The record layout comes from a shared function; the two callbacks bring in the thumbnail and
    // the property block, which need this writer's own methods.
    if (info)
        DezWriteSceneInfoRecord(
            *mIO, *info, true, [this](DezThumbnail* thumbnail) { WriteThumbnail(thumbnail); },
            [&] { WriteObjectPropertiesAndFlags(info); });
}

// Returns true whether or not something was written: a document that is no scene, or a scene
// without settings, is not an error.
bool DezWriterDez7_Impl::WriteGlobalSettings(DezDocument* document)
{
    if (document && document->Is<DezScene>())
    {
        if (DezGlobalSettings* settings = static_cast<DezScene*>(document)->GetGlobalSettings())
            WriteGlobalSettings(*settings);
    }
    return true;
}

void DezWriterDez7_Impl::WriteGlobalSettings(DezGlobalSettings& settings)
{
    mIO->FieldWriteBegin("GlobalSettings");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 1000);
    WriteObjectPropertiesAndFlags(&settings);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

// ---- Documents -----------------------------------------------------------------

void DezWriterDez7_Impl::CollectDocumentHiearchy(DezArray<DezDocument*>& list, DezDocument* document)
{
    // The search ends the recursion at documents already listed, so one reachable by two ways
    // appears once. If A holds B and C and both hold D, the list becomes A, B, D, C.
    if (!document || list.Find(document) >= 0)
        return;
    // Added before its children are visited; a document that leads back to itself would otherwise
    // recurse without end.
    list.Add(document);
    const DezCriteria documents = DezCriteria::ObjectType(DezDocument::ClassId);
    const int count = document->GetSrcObjectCount(documents);
    for (int i = 0; i < count; ++i)
        CollectDocumentHiearchy(list, static_cast<DezDocument*>(document->GetSrcObject(documents, i)));
}

bool DezWriterDez7_Impl::WriteDocumentsSection(DezDocument* document)
{
    if (!document)
        return false;
    DezArray<DezDocument*> list;
    CollectDocumentHiearchy(list, document);
    if (list.GetCount() == 0)
        return false;
    WriteSectionComments(" Documents Description");
    mIO->FieldWriteBegin("Documents");
    mIO->FieldWriteBlockBegin();
    // The count stands before the entries and includes the top document, which is why the whole
    // tree is collected first.
    mIO->FieldWriteI("Count", list.GetCount());
    bool result = true;
    // The top document comes first in the list and its information already stands in the file
    // header, so just the nested ones carry theirs here. A failure ends the loop, but the block is
    // still closed.
    for (int i = 0; i < list.GetCount() && result; ++i)
        result = WriteDocumentDescription(list[i], i > 0);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    if (OutOfDiskIfFailed(mStatus))
        return false;
    return result;
}

bool DezWriterDez7_Impl::WriteDocumentDescription(DezDocument* document, bool withInfo)
{
    mIO->FieldWriteBegin("Document");
    // Three values told apart by position: id, name, class name.
    mIO->FieldWriteLL(ObjectId(document));
    mIO->FieldWriteC(document->GetName());
    mIO->FieldWriteC(document->GetRuntimeClassId().GetDezFileTypeName(true));
    mIO->FieldWriteBlockBegin();
    WriteObjectPropertiesAndFlags(document);
    // For the scene being written this is 0, since ObjectId reserves that for its root node. A
    // nested scene gets its root's real id.
    if (document->Is<DezScene>())
        mIO->FieldWriteLL("RootNode", ObjectId(static_cast<DezScene*>(document)->GetRootNode()));
    if (withInfo && document->GetDocumentInfo())
        WriteDocumentInfo(document->GetDocumentInfo());
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return !Failed(mStatus);
}

// ---- References ----------------------------------------------------------------

namespace
{
// Writes one field with one name per document, in the order of the path. An empty path still
// leaves the field, without values.
void WriteDocumentPath(DezIO& io, const DezArray<DezDocument*>& path)
{
    io.FieldWriteBegin("DocumentPath");
    for (int i = 0; i < path.GetCount(); ++i)
        io.FieldWriteS(path[i]->GetNameOnly());
    io.FieldWriteEnd();
}
} // namespace

// Goes over the referenced documents twice: first for the files they come from, then for the
// objects used from them. The second pass also enters each object into references under the name
// it has in the file.
bool DezWriterDez7_Impl::WriteReferenceSection(DezDocument* document, KTypeWriteReferences& references)
{
    WriteSectionComments(" Document References");
    mIO->FieldWriteBegin("References");
    mIO->FieldWriteBlockBegin();
    DezArray<DezDocument*> referenced;
    if (document)
        document->GetReferencedDocuments(referenced);

    for (int i = 0; i < referenced.GetCount(); ++i)
    {
        DezDocument* source = referenced[i];
        DezDocumentInfo* info = source->GetDocumentInfo();
        // A document without information or without a URL gets no "FilePathUrl" record, but its
        // objects are still listed by the second pass.
        if (!info)
            continue;
        DezString url = info->SrcDocumentUrl.Get();
        if (url.IsEmpty())
            continue;
        DezString resolved = DezPathUtils::Resolve(url.Buffer());
        mIO->FieldWriteBegin("FilePathUrl");
        mIO->FieldWriteC(mIO->GetRelativeFilePath(resolved.Buffer()));
        mIO->FieldWriteBlockBegin();
        const DezClassId classId = source->GetRuntimeClassId();
        // A library is reported as "Library" instead of by its class's file type name.
        mIO->FieldWriteC("ObjectType",
                         classId == DezLibrary::ClassId ? "Library" : classId.GetDezFileTypeName(true));
        DezArray<DezDocument*> path;
        source->GetDocumentPathToRootDocument(path);
        WriteDocumentPath(*mIO, path);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }

    // Runs on across all referenced documents so that the names stay unique: two documents with 2
    // and 1 objects give Reference_1, Reference_2 and Reference_3.
    int number = 1;
    for (int i = 0; i < referenced.GetCount(); ++i)
    {
        DezDocument* source = referenced[i];
        DezArray<DezDocument*> path;
        source->GetDocumentPathToRootDocument(path);
        bool internal = false;
        // A source counts as internal when the document being written lies on its path to the
        // root, meaning it is nested in that document.
        for (int p = path.GetCount() - 1; p >= 0 && !internal; --p)
            internal = path[p] == document;
        DezArray<DezObject*> objects;
        // A null document is not reached here, because the list of referenced documents then
        // stayed empty.
        document->GetReferencedObjects(source, objects);
        for (int o = 0; o < objects.GetCount(); ++o)
        {
            DezObject* object = objects[o];
            DezString name("Reference_");
            name += number++;
            // The table and the field below must use the same name, or a later "ReferenceTo" would
            // point to no entry.
            references.AddReference(object, name.Buffer());
            mIO->FieldWriteBegin("Reference");
            mIO->FieldWriteS(name);
            mIO->FieldWriteC(internal ? "Internal" : "External");
            mIO->FieldWriteBlockBegin();
            mIO->FieldWriteBegin("Object");
            // Only an internal object has an id that this file knows. The field therefore holds id
            // and name for an internal object and the name alone for an external one.
            if (internal)
                mIO->FieldWriteLL(ObjectId(object));
            mIO->FieldWriteS(object->GetNameWithNameSpacePrefix());
            mIO->FieldWriteEnd();
            WriteDocumentPath(*mIO, path);
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
        }
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return !OutOfDiskIfFailed(mStatus);
}

// Returns true for a null document and after a cancel too, so the result does not tell whether the
// collections were written in full.
bool DezWriterDez7_Impl::WriteCollections(DezDocument* document)
{
    if (document)
        ForEachSourceOfExactClass<DezCollection>(*document, mCancel,
                                                 [this](DezCollection& collection) { WriteCollection(collection); });
    return true;
}

bool DezWriterDez7_Impl::WriteCollection(DezCollection& collection)
{
    return WritePropertyRecord(collection, "Collection", "Version", 100);
}

bool DezWriterDez7_Impl::WriteDocuments(DezDocument* document)
{
    // The exact-class test matters here: a nested scene is also a document, but it is passed over
    // because its runtime class differs.
    if (document)
        ForEachSourceOfExactClass<DezDocument>(*document, mCancel,
                                               [this](DezDocument& nested) { WriteDocument(nested); });
    return true;
}

bool DezWriterDez7_Impl::WriteDocument(DezDocument& document)
{
    return WritePropertyRecord(document, "Document", "Version", 100);
}

} // namespace diviva
