/*
 * Walks the members of a collection, or takes single objects, and does one job for each through
 * virtual steps that subclasses replace. One subclass copies the files named by reference-URL
 * properties into an output folder and rewrites the properties to match; its user-library variant
 * only narrows which properties qualify. Another changes nothing and gathers a table of existing
 * files with the objects using them, re-entering the walk for nested collections. Rewrites can be
 * recorded so that they can be undone later, which needs tracking switched on before processing.
 */
#include "diviva/sceneutils/dezprocessor.h"

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/sceneutils/dezlogmsg.h"


#include <unordered_set>

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezProcessor)
DEZ_OBJECT_IMPLEMENT(DezProcessorXRefCopy)
DEZ_OBJECT_IMPLEMENT(DezProcessorXRefCopyUserLibrary)

namespace
{

DezString PropertyText(const DezProperty& property)
{
    DezString text;
    property.Get(&text, eDezString);
    return text;
}

void SetPropertyText(DezProperty& property, const DezString& text)
{
    property.Set(&text, eDezString, true);
}

// Whether `path` (cleaned) lies inside the cleaned folder `folder`.
bool InsideFolder(const DezString& path, const DezString& folder)
{
    const size_t length = std::strlen(folder.Buffer());
    // The length test also protects the index length - 1 below. A matching prefix alone is not
    // enough: with folder "/out", the path "/outer/a.png" passes the strncmp but has 'e' at index
    // 4, so it is rejected, while "/out/a.png" has '/' there.
    if (length == 0 || std::strncmp(path.Buffer(), folder.Buffer(), length) != 0)
        return false;
    // A folder that already ends in '/', such as the root, has its separator inside the compared
    // prefix, so the next character of the path does not matter. A path equal to a folder without
    // that slash counts as outside.
    return folder.Buffer()[length - 1] == '/' || path.Buffer()[length] == '/';
}

bool IsSystemLibrary(const DezObject* document)
{
    return document && document->Is<DezLibrary>() && static_cast<const DezLibrary*>(document)->IsSystemLibrary();
}

// Whether the text resolves to a file through the document alone (no project).
bool ResolvesBesideDocument(const DezString& url, const DezObject* document)
{
    DezString resolved;
    return DezXRefManager().GetResolvedUrl(url.Buffer(), document, resolved);
}

} // namespace

DezProcessor::DezProcessor(DezManager& manager, const char* name) : DezObject(manager, name) {}

// The end step runs even when the walk returns false, and its own result is dropped; a refused
// begin step skips both. Subclasses may therefore pair state changes between begin and end, as the
// accumulator does with its depth counter.
bool DezProcessor::ProcessCollection(DezCollection* collection)
{
    if (!internal_ProcessCollectionBegin(collection))
        return false;
    const bool result = internal_ProcessCollection(collection);
    internal_ProcessCollectionEnd(collection);
    return result;
}

bool DezProcessor::ProcessObject(DezObject* object)
{
    return internal_ProcessObject(object);
}

bool DezProcessor::internal_ProcessCollectionBegin(DezCollection* /*collection*/)
{
    return true;
}

bool DezProcessor::internal_ProcessCollectionEnd(DezCollection* /*collection*/)
{
    return true;
}

bool DezProcessor::internal_ProcessObject(DezObject* /*object*/)
{
    return false;
}

bool DezProcessor::internal_ProcessCollection(DezCollection* collection)
{
    if (!collection)
        return true;
    // Every member is a DezObject, so this criterion filters none out by type.
    const DezCriteria members = DezCriteria::ObjectType(DezObject::ClassId);
    const int count = collection->mRootProperty.GetSrcObjectCount(members);
    for (int i = 0; i < count; ++i)
    {
        DezObject* member = collection->mRootProperty.GetSrcObject(members, i);
        // The count is taken once, so a step that removes members can leave the last indices
        // empty; the walk then stops early.
        if (!member)
            break;
        // The result is ignored, so one member that fails does not keep the rest from being
        // processed.
        ProcessObject(member);
    }
    return true;
}

DezProcessorXRefCopy::DezProcessorXRefCopy(DezManager& manager, const char* name) : DezProcessor(manager, name) {}

void DezProcessorXRefCopy::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // The handler is not taken over from the object this one is constructed from, so each new
    // processor starts without one.
    mMissingUrlHandler = nullptr;
}

void DezProcessorXRefCopy::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    OutputDirectory.StaticInit(this, "OutputDirectory", DezStringDT, DezString(""), forceSet);
    UpdateProperties.StaticInit(this, "UpdateProperties", DezBoolDT, true, forceSet);
    TrackUpdatedProperties.StaticInit(this, "TrackUpdatedProperties", DezBoolDT, false, forceSet);
    ForceCopy.StaticInit(this, "ForceCopy", DezBoolDT, true, forceSet);
    CopyFileTimes.StaticInit(this, "CopyFileTimes", DezBoolDT, true, forceSet);
}

bool DezProcessorXRefCopy::internal_ProcessCollectionBegin(DezCollection* /*collection*/)
{
    // OutputDirectory is empty by default, so a collection walk is refused until the caller names
    // a folder. Objects passed straight to ProcessObject skip this step.
    const DezString folder = OutputDirectory.Get();
    return !folder.IsEmpty() && DezPathUtils::Create(folder.Buffer());
}

bool DezProcessorXRefCopy::internal_ProcessCollectionEnd(DezCollection* /*collection*/)
{
    return true;
}

bool DezProcessorXRefCopy::internal_ProcessObject(DezObject* object)
{
    if (!object)
        return true;
    for (DezProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property))
        if (ValidPropertyForXRefCopy(object, property))
            ProcessPathProperty(property);
    return true;
}

bool DezProcessorXRefCopy::ValidPropertyForXRefCopy(DezObject* /*object*/, DezProperty& property) const
{
    return property.GetPropertyDataType() == DezXRefUrlDT && !PropertyText(property).IsEmpty();
}

bool DezProcessorXRefCopy::ShouldCopyFile(const DezString& target, const DezString& source) const
{
    // The cheap answers come first, and the existence test must precede the date and size look-ups
    // on the target. Any difference in date counts, not just a newer source, so an older source
    // also replaces the target.
    if (ForceCopy.Get() || !DezFileUtils::Exist(target.Buffer()))
        return true;
    if (DezFileUtils::GetLastDate(target.Buffer()) != DezFileUtils::GetLastDate(source.Buffer()))
        return true;
    return DezFileUtils::Size(target.Buffer()) != DezFileUtils::Size(source.Buffer());
}

// Rebuilds the whole URL list entry by entry, then writes it back once. A file that cannot be
// found or copied keeps its old URL in the list and does not make the call fail.
bool DezProcessorXRefCopy::ProcessPathProperty(DezProperty& property)
{
    if (!property.IsValid())
        return true;
    // Read before any rewriting, because this is the value stored for RevertPropertyChanges.
    const DezString previous = PropertyText(property);
    DezString rewritten;
    const DezXRefManager& references = GetDezManager()->GetXRefManager();
    const DezString folder = DezPathUtils::Clean(OutputDirectory.Get().Buffer());
    DezObject* owner = property.GetDezObject();
    for (int i = 0, n = DezXRefManager::GetUrlCount(property); i < n; ++i)
    {
        const DezString url = DezXRefManager::GetUrl(property, i);
        // Relative URLs keep their subfolders and absolute ones shrink to the file name:
        // "tex/a.png|/x/b.png" becomes "tex/a.png|b.png", with the copies at those places under
        // the output folder.
        DezString entry =
            DezXRefManager::IsRelativeUrl(property, i) ? url : DezPathUtils::GetFileName(url.Buffer(), true);
        DezString source;
        if (references.GetResolvedUrl(property, i, source))
        {
            const DezString target = DezPathUtils::Bind(folder.Buffer(), entry.Buffer(), true);
            // A URL that climbs out of the output folder is never copied there: nothing
            // outside the folder the caller named is written.
            const bool inside = InsideFolder(target, folder);
            // A source that already is the target is not copied onto itself, and an up-to-date
            // target is left alone; in both cases the entry is still rewritten.
            if (!inside || (target != source && ShouldCopyFile(target, source)))
            {
                bool copied = false;
                if (inside)
                {
                    // A relative entry such as "tex/a.png" needs its subfolder made before the
                    // copy. This also makes the output folder when no begin step has run.
                    DezPathUtils::Create(DezPathUtils::GetFolderName(target.Buffer()).Buffer());
                    copied = DezFileUtils::Copy(target.Buffer(), source.Buffer());
                    // With equal times, a later run with ForceCopy off finds matching dates in
                    // ShouldCopyFile and can skip the file.
                    if (copied && CopyFileTimes.Get())
                        DezFileUtils::SetLastDate(target.Buffer(), DezFileUtils::GetLastDate(source.Buffer()));
                }
                if (!copied)
                {
                    DezLogMsg* message = DezLogMsg::CreateErrorLogMsg(
                        "{object}.{property}: Unable to copy copy \"{source}\" to \"{dest}\".", nullptr);
                    message->Add("object", owner ? owner->GetName() : "")
                        .Add("property", property.GetHierarchicalName().Buffer())
                        .Add("source", source.Buffer())
                        .Add("dest", target.Buffer());
                    EmitMessage(message);
                    // The property never names a copy that does not exist.
                    entry = url;
                }
            }
        }
        else
        {
            entry = url;
            if (mMissingUrlHandler)
                mMissingUrlHandler->HandleMissingUrl(entry, property);
        }
        // The separator depends on the index, not on the text so far, so each entry keeps its
        // position in the list.
        if (i > 0)
            rewritten += "|";
        rewritten += entry;
    }
    if (UpdateProperties.Get())
    {
        // Tracking takes effect only together with UpdateProperties, since without a rewrite there
        // is nothing to undo.
        if (TrackUpdatedProperties.Get())
            mUpdatedProperties[owner].Insert(PropertyUpdate{property, previous});
        SetPropertyText(property, rewritten);
    }
    return true;
}

void DezProcessorXRefCopy::RevertPropertyChanges()
{
    // The records stay in the map afterwards, so a second call writes the same old values again.
    for (auto* object = mUpdatedProperties.GetFirst(); object; object = UpdateMap::GetNext(object))
        for (auto* record = object->GetValue().GetFirst(); record; record = UpdateSet::GetNext(record))
        {
            DezProperty property = record->GetValue().mProperty;
            SetPropertyText(property, record->GetValue().mPreviousValue);
        }
}

DezProcessorXRefCopyUserLibrary::DezProcessorXRefCopyUserLibrary(DezManager& manager, const char* name)
    : DezProcessorXRefCopy(manager, name)
{
}

void DezProcessorXRefCopyUserLibrary::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    CopyAllAssets.StaticInit(this, "CopyAllAssets", DezBoolDT, false, forceSet);
    CopyExternalAssets.StaticInit(this, "CopyExternalAssets", DezBoolDT, true, forceSet);
    CopyAbsoluteUrlAssets.StaticInit(this, "CopyAbsoluteUrlAssets", DezBoolDT, false, forceSet);
}

// The options are tried from broadest to narrowest, and the first that applies decides. With the
// defaults, an absolute URL is rejected and a relative one goes on to the system library tests.
bool DezProcessorXRefCopyUserLibrary::ValidPropertyForXRefCopy(DezObject* object, DezProperty& property) const
{
    if (!ParentClass::ValidPropertyForXRefCopy(object, property))
        return false;
    if (CopyAllAssets.Get())
        return true;
    const DezString value = PropertyText(property);
    if (!DezPathUtils::IsRelative(value.Buffer()))
        return CopyAbsoluteUrlAssets.Get();
    const DezObject* document = object ? object->GetDocument() : nullptr;
    // With external assets off, only files found through the object's own document qualify, and
    // the system library tests below are not reached.
    if (!CopyExternalAssets.Get())
        return ResolvesBesideDocument(value, document);
    if (IsSystemLibrary(document))
        return false;
    // The chain of referenced objects; an object met twice ends it, so a reference
    // cycle cannot hold the walk.
    std::unordered_set<const DezObject*> seen{object};
    const DezObject* referenced = object;
    // The set starts with the object itself, so a chain leading back to it ends too. A null object
    // gives an empty chain, and the property qualifies.
    while ((referenced = referenced ? referenced->GetReferenceTo() : nullptr) && seen.insert(referenced).second)
    {
        // A referenced object without this property cannot be where the value came from, so the
        // file is not treated as library-provided and the search stops.
        if (!referenced->FindProperty(property.GetNameAsCStr(), property.GetPropertyDataType(), true).IsValid())
            return true;
        const DezObject* home = referenced->GetDocument();
        // The library already supplies the file under the same relative URL, so no copy is needed.
        if (IsSystemLibrary(home) && ResolvesBesideDocument(value, home))
            return false;
    }
    return true;
}

// The skipped names are copied, so later changes to the caller's set have no effect here.
DezEmbeddedFilesAccumulator::DezEmbeddedFilesAccumulator(DezManager& manager, const char* name,
                                                         const DezSet<DezString>& skipped)
    : DezProcessor(manager, name), mSkippedProperties(skipped)
{
}

bool DezEmbeddedFilesAccumulator::internal_ProcessCollectionBegin(DezCollection* collection)
{
    // Only the outermost call finds depth 0 and forgets the previous walk; nested calls add to the
    // same set. mEmbeddedFiles is not cleared, so results add up over several walks.
    if (mDepth++ == 0)
        mWalked.clear();
    // Must happen before the members are visited, or a collection that contains itself would be
    // entered again.
    mWalked.insert(collection);
    return true;
}

bool DezEmbeddedFilesAccumulator::internal_ProcessCollectionEnd(DezCollection* /*collection*/)
{
    // The begin step here always succeeds, so ProcessCollection matches each increment with this
    // decrement.
    --mDepth;
    return true;
}

bool DezEmbeddedFilesAccumulator::internal_ProcessObject(DezObject* object)
{
    if (!object)
        return true;
    const DezXRefManager& references = GetDezManager()->GetXRefManager();
    for (DezProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property))
    {
        if (property.GetPropertyDataType() != DezXRefUrlDT)
            continue;
        const DezString name = property.GetHierarchicalName();
        if (mSkippedProperties.Find(name))
            continue;
        for (int i = 0, n = DezXRefManager::GetUrlCount(property); i < n; ++i)
        {
            // Only a regular file can be embedded: a folder or a device is left out.
            DezString resolved;
            if (!references.GetResolvedUrl(property, i, resolved) || !DezIsRegularFile(resolved.Buffer()))
                continue;
            // Keyed by the resolved path, so different URL texts that lead to one file share an
            // entry and their consumers are merged.
            EmbeddedFileInfo& info = mEmbeddedFiles[DezPathUtils::Resolve(resolved.Buffer())];
            info.mPropertyUrl = DezXRefManager::GetUrl(property, i);
            // The index tells apart several URLs in one property: for "a.png|b.png", index 0 is
            // recorded under the first file and 1 under the second.
            info.mConsumers[property.GetDezObject()].Insert(PropertyUrlIndex{name, i});
        }
    }
    // A collection met again (one that contains itself) is not walked again.
    if (object->Is<DezCollection>() && !mWalked.count(object))
        return ProcessCollection(static_cast<DezCollection*>(object));
    return true;
}

} // namespace diviva
