#include "diviva/scenegraph/dezdocument.h"

#include <unordered_set>
#include <vector>

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

namespace diviva
{

namespace
{

// The first source object of the property that is of the class; null for an
// unregistered class.
DezObject* FirstSrcOfClass(const DezProperty& property, const DezClassId& classId)
{
    if (!classId.IsValid() || !property.IsValid())
        return nullptr;
    return property.GetSrcObject(DezCriteria::ObjectType(classId), 0);
}

// A new video of the manager (in no document) with its file names; the relative
// name is left alone when null.
DezVideo* CreateVideo(DezManager* manager, const char* name, const char* fileName, const char* relativeName)
{
    DezVideo* video = DezVideo::Create(manager, name);
    if (!video)
        return nullptr;
    video->SetFileName(fileName);
    if (relativeName)
        video->SetRelativeFileName(relativeName);
    return video;
}

// Gives `object` a video of the named file unless it has one already.
void ConnectVideoToNodeUsing(DezObject* object, const char* fileName, const char* relativeFileName,
                             const char* mediaName, const char* fallbackName, DezManager* manager)
{
    if (!fileName)
        return;
    const char* videoName = (mediaName && *mediaName) ? mediaName : fallbackName;
    if (FirstSrcOfClass(object->mRootProperty, DezVideo::ClassId))
        return;
    if (DezVideo* video = CreateVideo(manager, videoName, fileName, relativeFileName))
        object->ConnectSrcObject(video);
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezDocument)

DezDocument::DezDocument(DezManager& manager, const char* name) : DezCollection(manager, name) {}

// ---- life cycle

void DezDocument::Construct(const DezObject* source)
{
    ParentClass::Construct(source);
    mPeripheral = nullptr;
    DezManager* manager = GetDezManager();
    mDocumentInfo = manager ? DezDocumentInfo::Create(manager, "") : nullptr;
    // The document owns its information: the manager does not list it.
    if (mDocumentInfo)
        manager->UnregisterObject(mDocumentInfo);
    if (source && DezDocument::ClassId.IsValid() && source->GetClassId().Is(DezDocument::ClassId))
    {
        const DezDocument* from = static_cast<const DezDocument*>(source);
        if (from->mDocumentInfo && mDocumentInfo)
        {
            mDocumentInfo->Copy(*from->mDocumentInfo);
            mDocumentInfo->SetSceneThumbnail(from->mDocumentInfo->GetSceneThumbnail());
        }
    }
}

void DezDocument::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    SourceObject.StaticInit(this, "SourceObject", DezReferenceObjectDT, nullptr, forceSet);
    ActiveAnimStackName.StaticInit(this, "ActiveAnimStackName", DezStringDT, DezString(), forceSet);
}

void DezDocument::Destruct(bool recursive)
{
    DeleteTakeInfos();
    if (mDocumentInfo)
    {
        mDocumentInfo->Destroy(false);
        mDocumentInfo = nullptr;
    }
    ParentClass::Destruct(recursive);
}

void DezDocument::DeleteTakeInfos()
{
    for (int i = 0; i < mTakeInfoArray.GetCount(); ++i)
        DezDelete(mTakeInfoArray[i]);
    mTakeInfoArray.Clear();
}

void DezDocument::Clear()
{
    if (mDocumentInfo)
    {
        mDocumentInfo->Destroy(false);
        mDocumentInfo = nullptr;
    }
    DezCollection::Clear();
}

DezObject& DezDocument::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    const DezDocument& from = static_cast<const DezDocument&>(source);
    mPeripheral = from.mPeripheral;
    ActiveAnimStackName.Set(from.ActiveAnimStackName.Get(), true);
    const int count = from.mTakeInfoArray.GetCount();
    mTakeInfoArray.Reserve(mTakeInfoArray.GetCount() + count);
    for (int i = 0; i < count; ++i)
    {
        if (const DezTakeInfo* take = from.mTakeInfoArray[i])
            mTakeInfoArray.Add(DezNew<DezTakeInfo>(*take));
    }
    if (mDocumentInfo)
    {
        mDocumentInfo->Clear();
        if (from.mDocumentInfo)
            mDocumentInfo->Copy(*from.mDocumentInfo);
    }
    return *this;
}

void DezDocument::Compact()
{
    const int count = mRootProperty.GetSrcObjectCount();
    for (int i = 0; i < count; ++i)
    {
        if (DezObject* member = mRootProperty.GetSrcObject(i))
            member->Compact();
    }
    mTakeInfoArray.Compact();
    ParentClass::Compact();
}

// ---- document information

void DezDocument::SetDocumentInfo(DezDocumentInfo* info)
{
    // The information held already stays: destroying it would leave the document
    // holding a destroyed object.
    if (info == mDocumentInfo)
        return;
    if (mDocumentInfo)
        mDocumentInfo->Destroy(false);
    mDocumentInfo = info;
    // Owned by the document alone, as the one it creates: the manager does not
    // destroy it a second time.
    if (info && info->GetDezManager())
        info->GetDezManager()->UnregisterObject(info);
}

// ---- content

int DezDocument::ContentForEachMember(bool load, DezStatus* status)
{
    const int count = mRootProperty.GetSrcObjectCount();
    if (count == 0)
        return 0;
    if (status)
        status->Clear();
    if (!mPeripheral)
    {
        if (status)
            status->SetCode(DezStatus::eFailure,
                            "There is no Off-load peripheral associated to the Document");
        return 0;
    }
    int done = 0;
    for (int i = 0; i < count; ++i)
    {
        DezObject* member = mRootProperty.GetSrcObject(i);
        if (!member)
            continue;
        const int result = load ? member->ContentLoad() : member->ContentUnload();
        if (result == 0)
        {
            if (status)
                status->SetCode(DezStatus::eFailure, "Failed to off-load one or more objects");
        }
        else if (result == 1)
        {
            ++done;
        }
    }
    return done;
}

int DezDocument::UnloadContent(DezStatus* status)
{
    return ContentForEachMember(false, status);
}

int DezDocument::LoadContent(DezStatus* status)
{
    return ContentForEachMember(true, status);
}

// ---- animation stacks

bool DezDocument::CreateAnimStack(const char* name, DezStatus* status)
{
    if (status)
        status->Clear();
    const char* text = name ? name : "";
    if (mRootProperty.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), text))
    {
        if (status)
            status->SetCode(DezStatus::eFailure, "An AnimStack with this name already exists: %s", text);
        return false;
    }
    if (DezAnimStack* stack = DezAnimStack::Create(this, text))
    {
        if (DezAnimLayer* layer = DezAnimLayer::Create(this, "Layer0"))
        {
            stack->AddMember(layer);
            return true;
        }
    }
    if (status)
        status->SetCode(DezStatus::eFailure, "Unable to create the the animation stack: %s", text);
    return false;
}

bool DezDocument::RemoveAnimStack(const char* name)
{
    DezObject* stack =
        mRootProperty.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), name ? name : "");
    if (!stack)
        return false;
    stack->Destroy(false);
    return true;
}

void DezDocument::FillAnimStackNameArray(DezArray<DezString*>& names)
{
    for (int i = 0; i < names.GetCount(); ++i)
        DezDelete(names[i]);
    names.Clear();
    const DezCriteria criteria = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const int count = mRootProperty.GetSrcObjectCount(criteria);
    names.Reserve(count);
    for (int i = 0; i < count; ++i)
    {
        if (DezObject* stack = mRootProperty.GetSrcObject(criteria, i))
            names.Add(DezNew<DezString>(stack->GetName()));
    }
}

// ---- take infos

bool DezDocument::FindTakeName(const DezString& name)
{
    // The names of the member stacks, compared in place rather than copied out.
    const DezCriteria criteria = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const int count = mRootProperty.GetSrcObjectCount(criteria);
    for (int i = 0; i < count; ++i)
    {
        DezObject* stack = mRootProperty.GetSrcObject(criteria, i);
        if (stack && name == stack->GetName())
            return true;
    }
    return false;
}

DezTakeInfo* DezDocument::GetTakeInfo(const DezString& name) const
{
    for (int i = 0; i < mTakeInfoArray.GetCount(); ++i)
    {
        DezTakeInfo* take = mTakeInfoArray[i];
        if (take && take->mName == name)
            return take;
    }
    return nullptr;
}

bool DezDocument::SetTakeInfo(const DezTakeInfo& info)
{
    if (!FindTakeName(info.mName))
        return false;
    DezTakeInfo* stored = GetTakeInfo(info.mName);
    if (stored)
    {
        *stored = info;
    }
    else
    {
        stored = DezNew<DezTakeInfo>();
        *stored = info;
        mTakeInfoArray.Add(stored);
    }
    if (DezAnimStack* stack = static_cast<DezAnimStack*>(
            mRootProperty.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), stored->mName)))
        stack->Reset(stored);
    return true;
}

// ---- root members

bool DezDocument::IsRootMember(DezObject* object) const
{
    return object && SourceObject.IsValid() && SourceObject.IsConnectedSrcObject(object);
}

int DezDocument::GetRootMemberCount(const DezCriteria& criteria) const
{
    return SourceObject.IsValid() ? SourceObject.GetSrcObjectCount(criteria) : 0;
}

DezObject* DezDocument::GetRootMember(const DezCriteria& criteria, int index) const
{
    return SourceObject.IsValid() ? SourceObject.GetSrcObject(criteria, index) : nullptr;
}

// ---- connections

void DezDocument::SetDocument(DezObject* parent)
{
    DezObject* current = GetDocument();
    // Already there: leaving and joining again would only move it to the end of
    // the outer document's members.
    if (parent && current == parent)
        return;
    if (current)
        mRootProperty.DisconnectDstObject(current);
    if (parent && !mRootProperty.IsConnectedDstObject(parent))
        mRootProperty.ConnectDstObject(parent);
}

bool DezDocument::ConnectNotify(const DezConnectEvent& event)
{
    if (event.mType == DezConnectEvent::eConnectRequest &&
        event.mDirection == DezConnectEvent::eOnDestination && event.mDst && event.mSrc &&
        *event.mDst == mRootProperty && event.mSrc->IsConnectedDstObject(this))
        return false;
    return ParentClass::ConnectNotify(event);
}

// ---- videos

void DezDocument::ConnectVideos()
{
    // Each pass counts its class's members once: counting searches the member list, and
    // no pass changes which members are of the classes visited (the videos it adds and
    // connects are of none of them). No copy of the lists is taken: on a scene of many
    // nodes the fresh pages of a copy cost more than the search they save.
    DezManager* manager = GetDezManager();
    if (!manager)
        return;

    if (DezFileTexture::ClassId.IsValid())
    {
        const DezCriteria criteria = DezCriteria::ObjectType(DezFileTexture::ClassId);
        for (int i = 0, count = mRootProperty.GetSrcObjectCount(criteria); i < count; ++i)
        {
            DezObject* member = mRootProperty.GetSrcObject(criteria, i);
            // An object that merely carries the texture's run-time class is not a texture.
            if (!member || member->IsAReferenceTo() || !member->GetClassId().Is(DezFileTexture::ClassId))
                continue;
            const DezFileTexture* texture = static_cast<const DezFileTexture*>(member);
            const DezString fileName(texture->GetFileName());
            const DezString relativeFileName(texture->GetRelativeFileName());
            const DezString mediaName = texture->GetMediaName();
            if (fileName.IsEmpty() && relativeFileName.IsEmpty() && mediaName.IsEmpty())
                continue;
            ConnectVideoToNodeUsing(member, fileName.Buffer(), relativeFileName.Buffer(), mediaName.Buffer(),
                                    member->GetName(), manager);
        }
    }

    // Only a node whose attribute is a light gets a video here: while no light exists no
    // node has one, and the look-up of every node's attribute is skipped.
    if (DezNode::ClassId.IsValid() && DezLight::ClassId.MayHaveInstancesBelow())
    {
        const DezCriteria criteria = DezCriteria::ObjectType(DezNode::ClassId);
        for (int i = 0, count = mRootProperty.GetSrcObjectCount(criteria); i < count; ++i)
        {
            DezObject* node = mRootProperty.GetSrcObject(criteria, i);
            if (!node || node->IsAReferenceTo() || !node->Is<DezNode>())
                continue;
            const DezLight* light = static_cast<DezNode*>(node)->GetLight();
            if (!light)
                continue;
            const DezString fileName = light->FileName.Get();
            if (fileName.IsEmpty() || light->IsAReferenceTo())
                continue;
            const DezString fallback = DezPathUtils::GetFileName(fileName.Buffer(), true);
            ConnectVideoToNodeUsing(node, fileName.Buffer(), nullptr, "", fallback.Buffer(), manager);
        }
    }

    if (DezBindingTable::ClassId.IsValid())
    {
        const DezCriteria criteria = DezCriteria::ObjectType(DezBindingTable::ClassId);
        for (int i = 0, count = mRootProperty.GetSrcObjectCount(criteria); i < count; ++i)
        {
            DezBindingTable* table = static_cast<DezBindingTable*>(mRootProperty.GetSrcObject(criteria, i));
            if (!table)
                continue;
            const DezString absoluteUrl = table->DescAbsoluteURL.Get();
            const DezString relativeUrl = table->DescRelativeURL.Get();
            if (absoluteUrl.IsEmpty() && relativeUrl.IsEmpty())
                continue;
            if (FirstSrcOfClass(table->DescAbsoluteURL, DezVideo::ClassId))
                continue;
            const DezString name = table->GetNameWithoutNameSpacePrefix();
            DezVideo* video = CreateVideo(manager, name.Buffer(), absoluteUrl.Buffer(), relativeUrl.Buffer());
            if (!video)
                continue;
            table->DescAbsoluteURL.ConnectSrcObject(video);
            AddMember(video);
        }
    }
}

} // namespace diviva

namespace diviva
{

namespace
{

// An array that takes each element once; the set makes "already there?" O(1).
template <class T> class DezUniqueAppender
{
public:
    explicit DezUniqueAppender(DezArray<T*>& items) : mItems(items)
    {
        mItems.Clear();
        mItems.Compact();
    }
    void Add(T* item)
    {
        if (item && mSeen.insert(item).second)
            mItems.Add(item);
    }
    void AddAll(const DezArray<T*>& items)
    {
        for (int i = 0; i < items.GetCount(); ++i)
            Add(items[i]);
    }
    int Count() const { return mItems.GetCount(); }

private:
    DezArray<T*>& mItems;
    std::unordered_set<const T*> mSeen;
};

DezDocument* AsDocument(DezObject* object)
{
    return object && object->Is<DezDocument>() ? static_cast<DezDocument*>(object) : nullptr;
}

DezDocument* DocumentOf(const DezObject* object)
{
    return object ? AsDocument(object->GetDocument()) : nullptr;
}

} // namespace

DezString DezDocument::GetPathToRootDocument() const
{
    DezArray<DezDocument*> path;
    GetDocumentPathToRootDocument(path);
    DezString text;
    for (int i = 0; i < path.GetCount(); ++i)
    {
        if (i > 0)
            text += "::";
        text += path[i]->GetNameOnly();
    }
    return text;
}

void DezDocument::GetDocumentPathToRootDocument(DezArray<DezDocument*>& path, bool firstCall) const
{
    // Walks up iteratively; a parent already on the path ends the walk, so a
    // malformed cycle of documents cannot recurse forever.
    if (firstCall)
    {
        path.Clear();
        path.Reserve(1);
    }
    DezArray<DezDocument*> chain;
    for (DezDocument* document = const_cast<DezDocument*>(this); document; document = DocumentOf(document))
    {
        if (chain.Find(document) >= 0)
            break;
        chain.Add(document);
    }
    for (int i = 0; i < chain.GetCount(); ++i)
        path.InsertAt(0, chain[i]);
}

namespace
{

// Visits the members of `root` and, depth first, of every document among them, in
// member order, without recursion. `onMember(document, member)` sees each member of
// each document; `onEnd(document)` runs once a document's members are done. A
// document met a second time (nested in a cycle, or listed twice) is not entered
// again: its members would add nothing new to the callers' unique lists.
template <class OnMember, class OnEnd>
void WalkNestedDocuments(const DezDocument* root, OnMember onMember, OnEnd onEnd)
{
    // The callers change no membership, so each document is counted once, when it is
    // entered: counting searches the member list.
    struct Frame
    {
        const DezDocument* mDocument;
        int mNext;
        int mCount;
        bool mWalked;
    };
    std::vector<Frame> stack{{root, 0, root->GetSrcObjectCount(), false}};
    std::unordered_set<const DezDocument*> visited{root};
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        const DezDocument* document = frame.mDocument;
        if (frame.mNext >= frame.mCount)
        {
            stack.pop_back();
            onEnd(document);
            continue;
        }
        if (!frame.mWalked)
        {
            frame.mWalked = true;
            // The members before the first document among them are visited in one walk
            // of the member list: fetching each by its index searched the list from its
            // start, which cost more than the rest of the walk on a scene of many nodes.
            // The index walk takes over at that document (nothing is entered from
            // within the walk) or ends the frame when there is none.
            struct Run
            {
                const DezDocument* mDocument;
                OnMember* mOnMember;
                int mVisited;
                bool mStopped;
            } run{document, &onMember, 0, false};
            document->mRootProperty.ForEachSrcObject(
                [](void* context, DezObject* member)
                {
                    Run& r = *static_cast<Run*>(context);
                    if (r.mStopped || AsDocument(member))
                    {
                        r.mStopped = true;
                        return;
                    }
                    ++r.mVisited;
                    if (member)
                        (*r.mOnMember)(r.mDocument, member);
                },
                &run);
            frame.mNext = run.mStopped ? run.mVisited : frame.mCount;
            continue;
        }
        DezObject* member = document->GetSrcObject(frame.mNext++);
        if (!member)
            continue;
        onMember(document, member);
        if (DezDocument* sub = AsDocument(member); sub && visited.insert(sub).second)
            stack.push_back({sub, 0, sub->GetSrcObjectCount(), false});
    }
}

} // namespace

int DezDocument::GetReferencedDocuments(DezArray<DezDocument*>& documents) const
{
    DezUniqueAppender<DezDocument> out(documents);
    WalkNestedDocuments(
        this, [&](const DezDocument*, DezObject* member) { out.Add(DocumentOf(member->GetReferenceTo())); },
        [&](const DezDocument* document) { out.Add(DocumentOf(document->GetReferenceTo())); });
    return out.Count();
}

int DezDocument::GetReferencingDocuments(DezArray<DezDocument*>& documents) const
{
    DezUniqueAppender<DezDocument> out(documents);
    WalkNestedDocuments(
        this,
        [&](const DezDocument*, DezObject* member) {
            for (int j = 0; j < member->GetReferencedByCount(); ++j)
                out.Add(DocumentOf(member->GetReferencedBy(j)));
        },
        [&](const DezDocument* document) {
            for (int j = 0; j < document->GetReferencedByCount(); ++j)
            {
                DezDocument* referencing = DocumentOf(document->GetReferencedBy(j));
                if (referencing != document)
                    out.Add(referencing);
            }
        });
    return out.Count();
}

int DezDocument::GetReferencedObjects(const DezDocument* other, DezArray<DezObject*>& objects) const
{
    DezUniqueAppender<DezObject> out(objects);
    if (!other)
        return 0;
    auto addIfInOther = [&](DezObject* target) {
        if (target && DocumentOf(target) == other)
            out.Add(target);
    };
    WalkNestedDocuments(
        this, [&](const DezDocument*, DezObject* member) { addIfInOther(member->GetReferenceTo()); },
        [&](const DezDocument* document) { addIfInOther(document->GetReferenceTo()); });
    return out.Count();
}

int DezDocument::GetReferencingObjects(const DezDocument* other, DezArray<DezObject*>& objects) const
{
    DezUniqueAppender<DezObject> out(objects);
    if (!other)
        return 0;
    // The members of `other` and of the documents nested in it that reference into this
    // document, then, for each of those documents, the objects of it referencing this one.
    WalkNestedDocuments(
        other,
        [&](const DezDocument*, DezObject* member) {
            DezObject* target = member->GetReferenceTo();
            if (target && DocumentOf(target) == this)
                out.Add(member);
        },
        [&](const DezDocument* document) {
            for (int j = 0; j < GetReferencedByCount(); ++j)
            {
                DezObject* referencing = GetReferencedBy(j);
                if (DocumentOf(referencing) == document)
                    out.Add(referencing);
            }
        });
    return out.Count();
}

} // namespace diviva
