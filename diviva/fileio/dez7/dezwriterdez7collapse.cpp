// Collapsing external objects: objects of other documents that the written
// document refers to move, for the write, into documents below "Externals" inside
// it, and go back to their own documents afterwards.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/geometry/dezimplementation.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"

#include <cstdint>
#include <set>
#include <vector>

namespace diviva
{

namespace
{
// Null in gives null out, so an object's document can be passed straight in even when the object
// has none.
DezDocument* AsDocument(DezObject* object)
{
    return object && object->Is<DezDocument>() ? static_cast<DezDocument*>(object) : nullptr;
}

/// True when `document` is the object's document or one of that document's ancestors.
bool IsInternal(const DezObject* object, const DezDocument* document)
{
    // The walk starts at the object's document, not at the object. An object two levels down is
    // found on the second step, while one without a document is never internal.
    std::set<const DezObject*> seen; // a document chain that loops ends here
    for (const DezObject* d = object->GetDocument(); d && seen.insert(d).second; d = d->GetDocument())
        if (d == document)
            return true;
    return false;
}
} // namespace

// The root is created inside the written document, so whatever moves below it counts as internal
// to that document from then on.
bool DezWriterDez7_Impl::CreateCollapseDocument(DezDocument* document)
{
    if (mCollapseRoot || !document)
        return false;
    mCollapseRoot = DezDocument::Create(document, "Externals");
    return mCollapseRoot != nullptr;
}

// While objects are moved, mCollapseRoot stays set and a second collapse is refused until
// RemoveCollapsedExternalObjects has run. That call is needed after a false result too, since some
// objects may have moved before the failure.
bool DezWriterDez7_Impl::CollapseExternalObjects(DezDocument* document)
{
    if (!document || mCollapseRoot)
        return false;
    if (!CreateCollapseDocument(document))
        return false;
    // The visited set is shared by the whole recursion, but its raw pointers mean something for a
    // single collapse only, so it is emptied on both sides.
    mCollapseVisited.clear();
    const bool result = CollapseExternalObjectsImpl(document);
    mCollapseVisited.clear();
    // With nothing moved, the empty Externals document is taken out again so that it isn't
    // written. The map has to be emptied too, as it may point to documents created below that
    // root.
    if (mMovedObjects.empty())
    {
        mCollapseRoot->Destroy(true);
        mCollapseRoot = nullptr;
        mCollapseDocuments.clear();
    }
    return result;
}

bool DezWriterDez7_Impl::CollapseExternalObjectsImpl(DezDocument* document)
{
    // The members are read in one walk; once a move changes connections the rest are
    // read from the live list by index, as the list then stands.
    std::vector<DezObject*> members;
    members.reserve(static_cast<size_t>(document->GetSrcObjectCount()));
    document->mRootProperty.GetSrcObjects(members);
    const uint64_t unchanged = DezConnectionPoint::GetChangeCount();
    for (int i = 0;; ++i)
    {
        const bool fresh = DezConnectionPoint::GetChangeCount() == unchanged;
        if (i >= (fresh ? static_cast<int>(members.size()) : document->GetSrcObjectCount()))
            break;
        // The same index carries on from the snapshot into the live list; members already handled
        // are not started over.
        DezObject* source = fresh ? members[static_cast<size_t>(i)] : document->GetSrcObject(i);
        if (!source)
            continue;
        DezObject* referenced = source->GetReferenceTo();
        if (referenced && !IsInternal(referenced, document))
        {
            // A referenced object that belongs to no document yields no target, and the collapse
            // ends with false.
            DezDocument* target = GetOrCreateCollapedDocument(AsDocument(referenced->GetDocument()));
            if (!target)
                return false;
            CollapseExternalObject(referenced, target);
        }
        DezDocument* nested = AsDocument(source);
        // Externals is itself a member of the written document. It is left out because
        // CollapseExternalObject has already followed the connections of what lies in it.
        if (nested && nested != mCollapseRoot && !CollapseExternalObjectsImpl(nested))
            return false;
    }
    // Runs after the members, because it looks for implementations on the objects that have been
    // moved so far.
    return CollapseExternalImplementations(document);
}

void DezWriterDez7_Impl::MoveCollapsedObject(DezObject* object, DezDocument* target)
{
    if (object->GetDocument() == target)
        return;
    // The old document has to be noted before the object is detached, since it can't be asked for
    // afterwards. Null is noted for an object that had none.
    mMovedObjects.emplace(object, AsDocument(object->GetDocument()));
    object->SetDocument(nullptr);
    object->SetDocument(target);
}

// Everything reachable from the object goes to the one target, whichever document it came from. An
// explicit stack replaces recursion, so long chains of connections don't use up the call stack.
void DezWriterDez7_Impl::CollapseExternalObject(DezObject* object, DezDocument* target)
{
    // Each object is visited once per collapse, so cycles end and shared parts are
    // walked once.
    std::vector<DezObject*> pending{object};
    while (!pending.empty())
    {
        DezObject* current = pending.back();
        pending.pop_back();
        if (!current || !mCollapseVisited.insert(current).second)
            continue;
        MoveCollapsedObject(current, target);
        std::vector<DezObject*> next;
        // Null entries may be pushed here; they are dropped when popped.
        next.push_back(current->GetReferenceTo());
        for (int i = 0, n = current->GetSrcObjectCount(); i < n; ++i)
            next.push_back(current->GetSrcObject(i));
        for (DezProperty p = current->GetFirstProperty(); p.IsValid(); p = current->GetNextProperty(p))
            for (int i = 0, n = p.GetSrcObjectCount(); i < n; ++i)
                next.push_back(p.GetSrcObject(i));
        // Pushing in reverse makes the stack give back the reference first, then the object's
        // sources, then those of its properties.
        pending.insert(pending.end(), next.rbegin(), next.rend());
    }
}

bool DezWriterDez7_Impl::CollapseExternalImplementations(DezDocument* document)
{
    if (!document)
        return false;
    // Gathers first and moves later: MoveCollapsedObject adds to mMovedObjects, which the loop
    // below is still walking. The inner set keeps an implementation shared by several objects from
    // being listed twice.
    std::map<DezDocument*, std::set<DezObject*>> byDocument;
    for (const auto& moved : mMovedObjects)
    {
        DezObject* object = moved.first;
        auto consider = [&](DezObject* implementation) {
            if (implementation && !IsInternal(implementation, document))
                byDocument[AsDocument(implementation->GetDocument())].insert(implementation);
        };
        consider(object->GetDefaultImplementation());
        for (int i = 0, n = object->GetImplementationCount(); i < n; ++i)
            consider(object->GetImplementation(i));
    }
    const DezCriteria implementations = DezCriteria::ObjectType(DezImplementation::ClassId);
    for (const auto& entry : byDocument)
    {
        // Implementations without a document have no counterpart to go to and are placed directly
        // under Externals.
        if (!entry.first)
        {
            for (DezObject* implementation : entry.second)
                MoveCollapsedObject(implementation, mCollapseRoot);
            continue;
        }
        DezDocument* target = GetOrCreateCollapedDocument(entry.first);
        if (!target)
            return false;
        // In the order the implementations have in their own document.
        std::vector<DezObject*> ordered;
        // The set is sorted by address, which can differ from run to run, so the order is taken
        // from the document. The list is completed before the first move, because moving members
        // changes the indexes being read.
        for (int i = 0, n = entry.first->GetSrcObjectCount(implementations); i < n; ++i)
        {
            DezObject* implementation = entry.first->GetSrcObject(implementations, i);
            if (entry.second.count(implementation))
                ordered.push_back(implementation);
        }
        for (DezObject* implementation : ordered)
            MoveCollapsedObject(implementation, target);
    }
    return true;
}

// Rebuilds the nesting of the external documents under Externals. For B inside A, asking for B
// first creates A's counterpart and then B's within it. The map makes sure that later requests for
// either get the same document back.
DezDocument* DezWriterDez7_Impl::GetOrCreateCollapedDocument(DezDocument* external)
{
    if (!mCollapseRoot || !mCollapseRoot->GetDocument() || !external)
        return nullptr;
    auto found = mCollapseDocuments.find(external);
    if (found != mCollapseDocuments.end())
        return found->second;
    DezDocument* outer = AsDocument(external->GetDocument());
    DezDocument* parent = outer && outer != external ? GetOrCreateCollapedDocument(outer) : mCollapseRoot;
    if (!parent)
        return nullptr;
    DezDocument* collapsed = DezDocument::Create(parent, external->GetName());
    if (!collapsed)
        return nullptr;
    mCollapseDocuments[external] = collapsed;

    DezDocumentInfo* info = collapsed->GetDocumentInfo();
    // The collapse root's own document is the written one, whose URLs the new document is about to
    // take.
    DezDocument* holder = AsDocument(mCollapseRoot->GetDocument());
    DezDocumentInfo* written = holder ? holder->GetDocumentInfo() : nullptr;
    if (info && written)
    {
        // The collapsed document names where its objects came from and takes the
        // written document's place.
        const DezDocumentInfo* origin = external->GetDocumentInfo() ? external->GetDocumentInfo() : info;
        // The copy under the "Original_" name must be made before the URL is set. When the
        // external document has no info, origin is the new info itself, and its value would
        // otherwise be overwritten first.
        for (DezPropertyT<DezString> DezDocumentInfo::*url : {&DezDocumentInfo::SrcDocumentUrl,
                                                              &DezDocumentInfo::DocumentUrl})
        {
            const DezProperty& from = origin->*url;
            DezString name("Original_");
            name += from.GetName();
            DezProperty original = DezProperty::Create(info, from.GetPropertyDataType(), name.Buffer());
            if (original.IsValid())
                original.CopyValue(from);
            (info->*url).Set((written->*url).Get());
        }
    }
    return collapsed;
}

bool DezWriterDez7_Impl::RemoveCollapsedExternalObjects()
{
    for (const auto& moved : mMovedObjects)
    {
        // An object that had no document before the collapse is only detached, which restores its
        // earlier state.
        moved.first->SetDocument(nullptr);
        if (moved.second)
            moved.first->SetDocument(moved.second);
    }
    mMovedObjects.clear();
    if (mCollapseRoot)
    {
        // Objects that joined a collapsed document only because they had none leave
        // it again before the tree is destroyed, so nothing of the scene goes with it.
        std::vector<DezDocument*> documents{mCollapseRoot};
        for (const auto& entry : mCollapseDocuments)
            documents.push_back(entry.second);
        // The collapsed documents and their infos belong to the temporary tree and are left to be
        // destroyed with it.
        std::set<DezObject*> collapsed(documents.begin(), documents.end());
        for (DezDocument* document : documents)
            for (int i = document->GetSrcObjectCount() - 1; i >= 0; --i)
            {
                DezObject* member = document->GetSrcObject(i);
                if (member && !collapsed.count(member) && !member->Is<DezDocumentInfo>() &&
                    member->GetDocument() == document)
                    member->SetDocument(nullptr);
            }
        mCollapseRoot->Destroy(true);
        mCollapseRoot = nullptr;
    }
    mCollapseDocuments.clear();
    return true;
}

} // namespace diviva
