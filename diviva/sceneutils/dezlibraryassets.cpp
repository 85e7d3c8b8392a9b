// The asset operations of libraries: moving assets with their dependents from one
// library into another, and cloning an asset with its dependents.
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/sceneutils/dezclonemanager.h"
#include "diviva/sceneutils/dezprocessor.h"


namespace diviva
{

// Uses this library's own asset filter, not the source's, to choose what moves.
bool DezLibrary::ImportAssets(DezLibrary* source)
{
    return ImportAssets(source, GetAssetCriteriaFilter());
}

// Works in two passes: gather the matching assets and their dependents into a set, then move the
// set's members. Moving during the first pass would shrink the source's list while it is being
// indexed. A null source or one with no match counts as success.
bool DezLibrary::ImportAssets(DezLibrary* source, const DezCriteria& criteria)
{
    if (!source)
        return true;
    const int count = source->mRootProperty.GetSrcObjectCount(criteria);
    if (count < 1)
        return true;

    // Every asset and dependent once, however many assets share it.
    DezSet<DezObject*> moving;
    const DezDependenciesHelper dependencies;
    for (int i = 0; i < count; ++i)
    {
        DezObject* asset = source->mRootProperty.GetSrcObject(criteria, i);
        // A null asset ends the gathering only; what is already in the set still moves.
        if (!asset)
            break;
        moving.Insert(asset);
        dependencies.AddDependents(moving, asset, GetAssetDependentsFilter(), DezDependenciesHelper::sMaximumDepth);
    }

    // Stays null when this library has no document URL or there is no manager; objects then move
    // without being processed.
    DezProcessorXRefCopyUserLibrary* processor = nullptr;
    const DezDocumentInfo* info = GetDocumentInfo();
    const DezString url = info ? info->SrcDocumentUrl.Get() : DezString("");
    if (!url.IsEmpty() && GetDezManager())
    {
        const DezString media = DezPathUtils::ChangeExtension(url.Buffer(), ".dzm");
        processor = DezProcessorXRefCopyUserLibrary::Create(GetDezManager(), "");
        processor->OutputDirectory.Set(media);
        processor->CopyExternalAssets.Set(false);
        DezPathUtils::Create(media.Buffer());
    }

    for (auto* record = moving.GetFirst(); record; record = DezSet<DezObject*>::GetNext(record))
    {
        DezObject* object = record->GetValue();
        // Neither library becomes a member of this one: that would make a cycle.
        if (object == this || object == source)
            continue;
        // Runs while the object is still connected to the source library.
        if (processor)
            processor->ProcessObject(object);
        mRootProperty.ConnectSrcObject(object);
        source->mRootProperty.DisconnectSrcObject(object);
    }
    if (processor)
        processor->Destroy();
    // Counts only what matches the criteria, so a dependent of another kind left in the source
    // does not make the result false.
    return source->mRootProperty.GetSrcObjectCount(criteria) == 0;
}

// A non-null result says only that the asset itself got a clone, since the outcome for the whole
// set is not passed on.
DezObject* DezLibrary::CloneAsset(DezObject* asset, DezObject* container) const
{
    if (!asset)
        return nullptr;
    const DezCloneManager manager;
    DezCloneManager::CloneSet set;
    // Asset and dependents share this element: reference clones, connected to each other's clones,
    // and with destination rule 0 not attached to the originals' destinations outside the set.
    const DezCloneManager::CloneSetElement element(DezCloneManager::sConnectToClone, 0, DezObject::eReferenceClone);
    set.Insert(asset, element);
    manager.AddDependents(set, asset, element, GetAssetDependentsFilter(), DezCloneManager::sMaximumCloneDepth);
    manager.Clone(set, container);
    // The clone is recorded in the set's entry, so it is looked up after cloning.
    const DezCloneManager::CloneSetEntry* entry = set.Find(asset);
    return entry ? entry->GetValue().mClone : nullptr;
}

} // namespace diviva
