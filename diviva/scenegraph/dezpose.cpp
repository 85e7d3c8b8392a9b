#include "diviva/scenegraph/dezpose.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezflatmap.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"

#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// What GetMatrix answers for an index without entry.
DezMatrix sgFallbackDummyM;

// The survivors are renumbered (and the look-up maps rebuilt) once more keys have
// been removed than there are entries, and never for fewer than this: the cost of a
// renumbering is spread over at least as many removals as it touches.
constexpr size_t kMinPendingRemovals = 64;

// The name without everything up to and including its first "::".
std::string_view NoPrefixName(const char* name)
{
    std::string_view view(name ? name : "");
    const size_t separator = view.find("::");
    return separator == std::string_view::npos ? view : view.substr(separator + 2);
}

struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

using NameIndex = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

bool IsScene(const DezObject* document)
{
    return document && DezScene::ClassId.IsValid() && document->GetClassId().Is(DezScene::ClassId);
}

DezCriteria PoseCriteria()
{
    return DezCriteria::ObjectType(DezPose::ClassId);
}

// The root node of the scene, where the ancestor walks of the validation stop.
DezNode* SceneRootNode(DezObject* scene)
{
    return static_cast<DezScene*>(scene)->GetRootNode();
}

// Appends items once each, also with respect to what the list held before.
class UniqueList
{
public:
    explicit UniqueList(DezArray<DezNode*, 16>* list) : mList(list)
    {
        if (mList)
        {
            for (int i = 0; i < mList->GetCount(); ++i)
                mSeen.insert((*mList)[i]);
        }
    }
    bool Present() const { return mList != nullptr; }
    void Add(DezNode* node)
    {
        if (mSeen.insert(node).second)
            mList->Add(node);
    }

private:
    DezArray<DezNode*, 16>* mList;
    std::unordered_set<const DezNode*> mSeen;
};

// One bone of a skin deforming a node's geometry, as the bind-pose validation reads it.
struct SkinLink
{
    /// The bone node; clusters without one are not reported.
    DezNode* mLink;
    /// The geometry's global matrix at bind time.
    DezAMatrix mTransform;
    /// The bone's global matrix at bind time.
    DezAMatrix mTransformLink;
};

// Appends the links of every skin of the geometry, every cluster, in order.
void ReadSkinLinks(const DezGeometry& geometry, DezArray<SkinLink>& links)
{
    for (int s = 0, skins = geometry.GetDeformerCount(DezDeformer::eSkin); s < skins; ++s)
    {
        const auto* skin = static_cast<const DezSkin*>(geometry.GetDeformer(s, DezDeformer::eSkin));
        for (int c = 0, clusters = skin ? skin->GetClusterCount() : 0; c < clusters; ++c)
        {
            const DezCluster* cluster = skin->GetCluster(c);
            SkinLink link{cluster->GetLink(), DezAMatrix(), DezAMatrix()};
            cluster->GetTransformMatrix(link.mTransform);
            cluster->GetTransformLinkMatrix(link.mTransformLink);
            links.Add(link);
        }
    }
}

} // namespace

void DezPoseRemoveNode(DezNode& node)
{
    DezArray<DezPose*> poses;
    for (int i = 0, n = node.mRootProperty.GetDstPropertyCount(); i < n; ++i)
    {
        const DezProperty property = node.mRootProperty.GetDstProperty(i);
        DezObject* owner = property.GetDezObject();
        if (!owner || !owner->GetClassId().Is(DezPose::ClassId))
            continue;
        DezPose* pose = static_cast<DezPose*>(owner);
        // A pose without entries (one its scene emptied before destroying it along
        // with its nodes) has nothing to remove.
        if (property == pose->Nodes && pose->GetCount() > 0 && poses.Find(pose) < 0)
            poses.Add(pose);
    }
    for (int i = 0; i < poses.GetCount(); ++i)
    {
        for (int index = poses[i]->Find(&node); index >= 0; index = poses[i]->Find(&node))
            poses[i]->Remove(index);
    }
}

// The order key of each node's first entry, in one table probed in place (at most
// half full): a pose of 10^5 nodes makes no allocation per entry.
class NodeSlots
{
public:
    /// The node's key, or -1.
    int Find(const DezNode* node) const
    {
        const int* slot = mSlots.Find(node);
        return slot ? *slot : -1;
    }
    /// Files the key of a (non-null) node; false, the table unchanged, when the node has one.
    bool Insert(const DezNode* node, int slot) { return mSlots.Insert(node, slot).second; }
    /// Takes the node out when `slot` is its key.
    void Erase(const DezNode* node, int slot)
    {
        const int* filed = mSlots.Find(node);
        if (filed && *filed == slot)
            mSlots.Erase(node);
    }
    /// Forgets every node, keeping the room.
    void Clear() { mSlots.Reset(); }

private:
    DezFlatMap<const DezNode*, int, DezAddressHash, 4> mSlots;
};

// The look-up state of a pose. Every entry carries an order key (mSlot), increasing
// along the list; the keys of removed entries are kept sorted until the survivors are
// renumbered, so an entry's index is its key minus the removed keys below it (a
// binary search) and a removal never renumbers the entries after it. The
// maps give the key of the first entry of a node or of a name; they are rebuilt on
// demand and every hit is checked against the live entry.
struct DezPose::Indexes
{
    std::vector<int> mRemovedSlots;
    int mNextSlot = 0;

    NodeSlots mByNode;
    bool mByNodeValid = false;
    bool mNodeRepeats = false;

    NameIndex mByInitialName;
    NameIndex mByCurrentName;
    bool mNamesValid = false;

    int IndexOfSlot(int slot) const
    {
        const auto below = std::lower_bound(mRemovedSlots.begin(), mRemovedSlots.end(), slot);
        return slot - static_cast<int>(below - mRemovedSlots.begin());
    }
};

// ---- Entry list

DezPoseInfoList::~DezPoseInfoList()
{
    Clear();
}

int DezPoseInfoList::Add(DezPoseInfo* info)
{
    if (mBegin + mCount == mCapacity)
    {
        // Room is made at the end: by moving the entries to the front when at least
        // half the storage lies before them, otherwise by doubling it.
        if (mBegin > 0 && mCount <= mCapacity / 2)
        {
            std::memmove(mData, mData + mBegin, size_t(mCount) * sizeof(*mData));
        }
        else
        {
            const int capacity = mCapacity == 0 ? 1 : mCapacity * 2;
            auto* data = static_cast<DezPoseInfo**>(DezMalloc(DezAllocSize(size_t(capacity), sizeof(*mData))));
            if (mCount > 0)
                std::memcpy(data, mData + mBegin, size_t(mCount) * sizeof(*mData));
            DezFree(mData);
            mData = data;
            mCapacity = capacity;
        }
        mBegin = 0;
    }
    mData[mBegin + mCount] = info;
    return mCount++;
}

void DezPoseInfoList::RemoveAt(int index)
{
    DezPoseInfo** at = mData + mBegin;
    if (index < mCount - 1 - index)
    {
        std::memmove(at + 1, at, size_t(index) * sizeof(*mData));
        ++mBegin;
    }
    else
    {
        std::memmove(at + index, at + index + 1, size_t(mCount - 1 - index) * sizeof(*mData));
    }
    if (--mCount == 0)
        mBegin = 0;
}

void DezPoseInfoList::Clear()
{
    DezFree(mData);
    mData = nullptr;
    mBegin = mCount = mCapacity = 0;
}

DEZ_OBJECT_IMPLEMENT(DezPose)

DezPose::DezPose(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezPose::~DezPose()
{
    FreeEntries();
}

void DezPose::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mType = 'r';
    mNodeLinksDirty = false;
    sgFallbackDummyM.SetIdentity();
}

void DezPose::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Nodes.StaticInit(this, "Nodes", DezReferenceObjectDT, static_cast<DezObject*>(nullptr), forceSet,
                     DezPropertyFlags::eNotSavable);
}

void DezPose::Destruct(bool recursive)
{
    FreeEntries();
    ParentClass::Destruct(recursive);
}

void DezPose::FreeEntries()
{
    for (int i = 0; i < mPoseInfoList.GetCount(); ++i)
        DezDelete(mPoseInfoList[i]);
    mPoseInfoList.Clear();
    DezDelete(mIndexes);
    mIndexes = nullptr;
}

const char* DezPose::GetTypeName() const
{
    return mType == 'r' ? "RestPose" : "BindPose";
}

DezPose::Indexes& DezPose::GetIndexes() const
{
    if (!mIndexes)
    {
        mIndexes = DezNew<Indexes>();
        for (int i = 0; i < mPoseInfoList.GetCount(); ++i)
            mPoseInfoList[i]->mSlot = i;
        mIndexes->mNextSlot = mPoseInfoList.GetCount();
    }
    return *mIndexes;
}

void DezPose::RefreshLinks() const
{
    if (mNodeLinksDirty)
        const_cast<DezPose*>(this)->UpdatePosInfoList();
}

// ---- Entries

int DezPose::Add(DezNode* node, const DezMatrix& matrix, bool localMatrix, bool multipleBindPose)
{
    if (!node)
        return -1;
    RefreshLinks();
    int position = -1;
    if (multipleBindPose)
        LocalValidateParams(node, matrix, position);
    else if (!ValidateParams(node, matrix, position))
        return -1;
    if (position != -1)
        return position;

    Indexes& indexes = GetIndexes();
    DezPoseInfo* info = DezNew<DezPoseInfo>();
    info->mMatrix = matrix;
    info->mIsLocal = localMatrix;
    info->mNode = node;
    info->mSlot = indexes.mNextSlot++;
    Nodes.ConnectSrcObject(node);
    mNodeLinksDirty = false;
    const int index = mPoseInfoList.Add(info);

    if (indexes.mByNodeValid && !indexes.mByNode.Insert(node, info->mSlot))
        indexes.mNodeRepeats = true;
    if (indexes.mNamesValid)
    {
        indexes.mByInitialName.emplace(std::string(NoPrefixName(node->GetInitialName())), info->mSlot);
        indexes.mByCurrentName.emplace(std::string(NoPrefixName(node->GetName())), info->mSlot);
    }
    return index;
}

void DezPose::Remove(int index)
{
    RefreshLinks();
    if (index < 0 || index >= GetCount())
        return;
    DezPoseInfo* info = mPoseInfoList[index];
    DezNode* node = info->mNode;

    Indexes& indexes = GetIndexes();
    if (indexes.mByNodeValid)
    {
        if (indexes.mNodeRepeats)
            indexes.mByNodeValid = false;
        else if (node)
            indexes.mByNode.Erase(node, info->mSlot);
    }
    // Another entry may carry the same name; the names are indexed again on demand.
    indexes.mNamesValid = false;

    const int slot = info->mSlot;
    mPoseInfoList.RemoveAt(index);
    DezDelete(info);
    indexes.mRemovedSlots.insert(
        std::lower_bound(indexes.mRemovedSlots.begin(), indexes.mRemovedSlots.end(), slot), slot);
    if (indexes.mRemovedSlots.size() > std::max(kMinPendingRemovals, static_cast<size_t>(GetCount())))
    {
        for (int i = 0; i < mPoseInfoList.GetCount(); ++i)
            mPoseInfoList[i]->mSlot = i;
        indexes.mNextSlot = mPoseInfoList.GetCount();
        indexes.mRemovedSlots.clear();
        // The maps hold the old keys.
        indexes.mByNodeValid = false;
        indexes.mNamesValid = false;
    }

    // "Nodes" lists the entries' nodes in entry order: dropping the removed node keeps
    // that order. When another entry holds the same node the list is rebuilt.
    bool stillHeld = false;
    if (node && indexes.mNodeRepeats)
    {
        for (int i = 0; i < mPoseInfoList.GetCount() && !stillHeld; ++i)
            stillHeld = mPoseInfoList[i]->mNode == node;
    }
    if (!stillHeld)
    {
        if (node)
            Nodes.DisconnectSrcObject(node);
        return;
    }
    Nodes.DisconnectAllSrcObject();
    for (int i = 0; i < mPoseInfoList.GetCount(); ++i)
    {
        if (mPoseInfoList[i]->mNode)
            Nodes.ConnectSrcObject(mPoseInfoList[i]->mNode);
    }
}

void DezPose::RemoveAll()
{
    Nodes.DisconnectAllSrcObject();
    FreeEntries();
    mNodeLinksDirty = false;
}

DezPoseInfo* DezPose::GetItem(int index) const
{
    RefreshLinks();
    if (index < 0 || index >= GetCount())
        return nullptr;
    return mPoseInfoList[index];
}

DezNode* DezPose::GetNode(int index) const
{
    const DezPoseInfo* info = GetItem(index);
    return info ? info->mNode : nullptr;
}

const DezMatrix& DezPose::GetMatrix(int index) const
{
    const DezPoseInfo* info = GetItem(index);
    return info ? info->mMatrix : sgFallbackDummyM;
}

bool DezPose::SetMatrix(int index, const DezMatrix& matrix)
{
    DezPoseInfo* info = GetItem(index);
    if (!info)
        return false;
    info->mMatrix = matrix;
    return true;
}

bool DezPose::IsLocalMatrix(int index) const
{
    const DezPoseInfo* info = GetItem(index);
    return info && info->mIsLocal;
}

DezNameHandler DezPose::GetNodeName(int index) const
{
    const DezPoseInfo* info = GetItem(index);
    if (!info || !info->mNode)
        return DezNameHandler("");
    const DezNode* node = info->mNode;
    DezNameHandler names(node->GetInitialName());
    names.SetCurrentName(node->GetName());
    names.SetNameSpace(node->GetNameSpaceOnly().Buffer());
    return names;
}

void DezPose::UpdatePosInfoList()
{
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    const bool nodeClass = DezNode::ClassId.IsValid();
    for (int i = 0; i < mPoseInfoList.GetCount(); ++i)
        mPoseInfoList[i]->mNode = nodeClass ? static_cast<DezNode*>(Nodes.GetSrcObject(nodes, i)) : nullptr;
    mNodeLinksDirty = false;
    if (mIndexes)
    {
        mIndexes->mByNodeValid = false;
        mIndexes->mNamesValid = false;
    }
}

// ---- Look-ups

int DezPose::Find(const DezNode* node) const
{
    RefreshLinks();
    if (!node || GetCount() == 0)
        return -1;
    Indexes& indexes = GetIndexes();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (!indexes.mByNodeValid)
        {
            indexes.mByNode.Clear();
            indexes.mNodeRepeats = false;
            for (int i = 0; i < GetCount(); ++i)
            {
                const DezPoseInfo* info = mPoseInfoList[i];
                if (info->mNode && !indexes.mByNode.Insert(info->mNode, info->mSlot))
                    indexes.mNodeRepeats = true;
            }
            indexes.mByNodeValid = true;
            attempt = 1;
        }
        const int slot = indexes.mByNode.Find(node);
        if (slot < 0)
            return -1;
        const int index = indexes.IndexOfSlot(slot);
        if (index >= 0 && index < GetCount() && mPoseInfoList[index]->mSlot == slot &&
            mPoseInfoList[index]->mNode == node)
            return index;
        // An entry changed behind the index's back: index again and look once more.
        indexes.mByNodeValid = false;
    }
    return -1;
}

int DezPose::Find(const DezNameHandler& name, char compareWhat) const
{
    RefreshLinks();
    const bool initial = (compareWhat & 1) != 0;
    const bool current = (compareWhat & 2) != 0;
    if ((!initial && !current) || GetCount() == 0)
        return -1;
    const std::string_view initialKey = NoPrefixName(name.GetInitialName());
    const std::string_view currentKey = NoPrefixName(name.GetCurrentName());

    Indexes& indexes = GetIndexes();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (!indexes.mNamesValid)
        {
            indexes.mByInitialName.clear();
            indexes.mByCurrentName.clear();
            for (int i = 0; i < GetCount(); ++i)
            {
                const DezPoseInfo* info = mPoseInfoList[i];
                if (!info->mNode)
                    continue;
                indexes.mByInitialName.emplace(std::string(NoPrefixName(info->mNode->GetInitialName())),
                                               info->mSlot);
                indexes.mByCurrentName.emplace(std::string(NoPrefixName(info->mNode->GetName())),
                                               info->mSlot);
            }
            indexes.mNamesValid = true;
            attempt = 1;
        }
        bool stale = false;
        int best = -1;
        // The index of the entry a map names for the key, checked against its node's
        // live name; -1 when the map has no such key.
        auto lookUp = [&](const NameIndex& map, std::string_view key, bool initialName)
        {
            const auto found = map.find(key);
            if (found == map.end())
                return;
            const int index = indexes.IndexOfSlot(found->second);
            const DezPoseInfo* info =
                index >= 0 && index < GetCount() ? mPoseInfoList[index] : static_cast<DezPoseInfo*>(nullptr);
            if (!info || info->mSlot != found->second || !info->mNode ||
                NoPrefixName(initialName ? info->mNode->GetInitialName() : info->mNode->GetName()) != key)
            {
                stale = true;
                return;
            }
            if (best < 0 || index < best)
                best = index;
        };
        if (initial)
            lookUp(indexes.mByInitialName, initialKey, true);
        if (current)
            lookUp(indexes.mByCurrentName, currentKey, false);
        if (!stale)
            return best;
        indexes.mNamesValid = false;
    }
    return -1;
}

bool DezPose::LocalValidateParams(const DezNode* node, const DezMatrix& matrix, int& position) const
{
    position = -1;
    if (GetCount() == 0 || !node)
        return true;
    position = Find(node);
    if (position < 0)
        return true;
    return mPoseInfoList[position]->mMatrix == matrix;
}

bool DezPose::ValidateParams(const DezNode* node, const DezMatrix& matrix, int& position) const
{
    DezManager* manager = GetDezManager();
    if (IsBindPose() && manager && DezPose::ClassId.IsValid())
    {
        const DezCriteria poses = PoseCriteria();
        for (int d = 0, documents = manager->GetDocumentCount(); d < documents; ++d)
        {
            DezObject* scene = manager->GetDocument(d);
            if (!IsScene(scene))
                continue;
            for (int p = 0, count = scene->GetSrcObjectCount(poses); p < count; ++p)
            {
                const DezPose* other = static_cast<const DezPose*>(scene->GetSrcObject(poses, p));
                int scratch = -1;
                if (other && other != this && other->IsBindPose() &&
                    !other->LocalValidateParams(node, matrix, scratch))
                    return false;
            }
        }
    }
    return LocalValidateParams(node, matrix, position);
}

// ---- Copy

DezObject& DezPose::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    const DezPose& source = static_cast<const DezPose&>(other);
    ParentClass::Copy(other);
    SetIsBindPose(source.IsBindPose());

    // The copy holds exactly the source's entries, whatever this pose held before.
    FreeEntries();
    Nodes.DisconnectAllSrcObject();
    source.RefreshLinks();
    for (int i = 0; i < source.GetCount(); ++i)
    {
        const DezPoseInfo* from = source.mPoseInfoList[i];
        // An entry without node could not be told apart once the nodes are re-read.
        if (!from->mNode)
            continue;
        DezPoseInfo* info = DezNew<DezPoseInfo>();
        info->mMatrix = from->mMatrix;
        info->mIsLocal = from->mIsLocal;
        info->mSlot = mPoseInfoList.GetCount();
        mPoseInfoList.Add(info);
        Nodes.ConnectSrcObject(from->mNode);
    }
    // The nodes are read back from "Nodes" on first use, so a clone whose connections
    // were moved to cloned nodes picks those up.
    mNodeLinksDirty = true;
    return *this;
}

// ---- Queries over scenes

bool DezPose::GetSpecificPoseContaining(int poseType, DezDocument* scene, DezNode* node,
                                        DezArray<DezPose*, 16>& poses, DezArray<int, 16>& indices)
{
    if (!scene || !node || !DezPose::ClassId.IsValid())
        return false;
    const DezCriteria criteria = PoseCriteria();
    bool any = false;
    for (int i = 0, count = scene->GetSrcObjectCount(criteria); i < count; ++i)
    {
        DezPose* pose = static_cast<DezPose*>(scene->GetSrcObject(criteria, i));
        if (!pose)
            continue;
        const bool wanted =
            poseType == 0 || (poseType == 1 && pose->mType == 'b') || (poseType == 2 && pose->mType == 'r');
        if (!wanted)
            continue;
        const int index = pose->Find(node);
        if (index < 0)
            continue;
        poses.Add(pose);
        indices.Add(index);
        any = true;
    }
    return any;
}

bool DezPose::GetPosesContaining(DezDocument* scene, DezNode* node, DezArray<DezPose*, 16>& poses,
                                 DezArray<int, 16>& indices)
{
    return GetSpecificPoseContaining(0, scene, node, poses, indices);
}

bool DezPose::GetBindPoseContaining(DezDocument* scene, DezNode* node, DezArray<DezPose*, 16>& poses,
                                    DezArray<int, 16>& indices)
{
    return GetSpecificPoseContaining(1, scene, node, poses, indices);
}

bool DezPose::GetRestPoseContaining(DezDocument* scene, DezNode* node, DezArray<DezPose*, 16>& poses,
                                    DezArray<int, 16>& indices)
{
    return GetSpecificPoseContaining(2, scene, node, poses, indices);
}

namespace
{

bool ForEveryScene(int poseType, DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses,
                   DezArray<int, 16>& indices)
{
    bool any = false;
    for (int d = 0, documents = manager.GetDocumentCount(); d < documents; ++d)
    {
        DezObject* document = manager.GetDocument(d);
        if (IsScene(document) && DezPose::GetSpecificPoseContaining(
                                     poseType, static_cast<DezDocument*>(document), node, poses, indices))
            any = true;
    }
    return any;
}

} // namespace

bool DezPose::GetPosesContaining(DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses,
                                 DezArray<int, 16>& indices)
{
    return ForEveryScene(0, manager, node, poses, indices);
}

bool DezPose::GetBindPoseContaining(DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses,
                                    DezArray<int, 16>& indices)
{
    return ForEveryScene(1, manager, node, poses, indices);
}

bool DezPose::GetRestPoseContaining(DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses,
                                    DezArray<int, 16>& indices)
{
    return ForEveryScene(2, manager, node, poses, indices);
}

// ---- Bind pose validation

bool DezPose::IsValidBindPose(DezNode* root, double tolerance, DezStatus* status)
{
    return IsValidBindPoseCommon(root, nullptr, nullptr, nullptr, nullptr, status, tolerance);
}

bool DezPose::IsValidBindPoseVerbose(DezNode* root, DezArray<DezNode*, 16>& missingAncestors,
                                     DezArray<DezNode*, 16>& missingDeformers,
                                     DezArray<DezNode*, 16>& missingDeformersAncestors,
                                     DezArray<DezNode*, 16>& wrongMatrices, double tolerance,
                                     DezStatus* status)
{
    return IsValidBindPoseCommon(root, &missingAncestors, &missingDeformers, &missingDeformersAncestors,
                                 &wrongMatrices, status, tolerance);
}

bool DezPose::IsValidBindPoseVerbose(DezNode* root, DezUserNotification* notification, double tolerance,
                                     DezStatus* status)
{
    if (!notification)
        return IsValidBindPose(root, tolerance, status);
    DezArray<DezNode*, 16> missingAncestors;
    DezArray<DezNode*, 16> missingDeformers;
    DezArray<DezNode*, 16> missingDeformersAncestors;
    DezArray<DezNode*, 16> wrongMatrices;
    const bool valid = IsValidBindPoseCommon(root, &missingAncestors, &missingDeformers,
                                             &missingDeformersAncestors, &wrongMatrices, status, tolerance);
    if (!valid && status)
    {
        const DezString text(status->GetErrorString());
        if (status->GetCode() == DezStatus::eFailure && text == "Invalid bind pose object")
            notification->AddDetail(DezUserNotification::eBindPoseInvalidObject, DezString(GetName()));
        else if (status->GetCode() == DezStatus::eInvalidParameter)
            notification->AddDetail(DezUserNotification::eBindPoseInvalidRoot, DezString(""));
    }
    const struct
    {
        DezArray<DezNode*, 16>* list;
        int entry;
    } reports[] = {
        {&missingAncestors, DezUserNotification::eBindPoseNotAllAncestorsNodes},
        {&missingDeformers, DezUserNotification::eBindPoseNotAllDeformingNodes},
        {&missingDeformersAncestors, DezUserNotification::eBindPoseNotAllAncestorsDefinitionNodes},
        {&wrongMatrices, DezUserNotification::eBindPoseRelativeMatrix},
    };
    for (const auto& report : reports)
    {
        for (int i = 0; i < report.list->GetCount(); ++i)
            notification->AddDetail(report.entry, DezString((*report.list)[i]->GetName()));
    }
    return valid;
}

bool DezPose::IsValidBindPoseCommon(DezNode* root, DezArray<DezNode*, 16>* missingAncestors,
                                    DezArray<DezNode*, 16>* missingDeformers,
                                    DezArray<DezNode*, 16>* missingDeformersAncestors,
                                    DezArray<DezNode*, 16>* wrongMatrices, DezStatus* status,
                                    double tolerance)
{
    if (status)
        status->Clear();
    if (!IsBindPose())
    {
        if (status)
            status->SetCode(DezStatus::eFailure, "Invalid bind pose object");
        return false;
    }
    if (!root)
    {
        if (status)
            status->SetCode(DezStatus::eInvalidParameter);
        return false;
    }
    RefreshLinks();

    // The walks up the tree stop at the root node of the scene that holds the pose.
    DezNode* stop = nullptr;
    if (DezManager* manager = GetDezManager())
    {
        for (int d = 0, documents = manager->GetDocumentCount(); d < documents; ++d)
        {
            DezObject* scene = manager->GetDocument(d);
            if (IsScene(scene) && IsConnectedDstObject(scene))
            {
                stop = SceneRootNode(scene);
                break;
            }
        }
    }
    else
    {
        stop = root->GetParent();
    }

    UniqueList ancestorsList(missingAncestors);
    UniqueList deformersList(missingDeformers);
    UniqueList deformerAncestorsList(missingDeformersAncestors);
    std::unordered_set<const DezNode*> visited;
    const bool rootIsShape = root->GetGeometry() || root->GetSkeleton();
    bool result = true;

    auto fail = [&](const char* message)
    {
        if (status)
            status->SetCode(DezStatus::eFailure, "%s", message);
        result = false;
    };

    // Walks the ancestors of `node` that were not visited yet. A node is visited only
    // together with all its ancestors up to the stop, so the walk ends at the first
    // visited one. False when the check must end at once.
    auto walkAncestors = [&](DezNode* node, bool deformer) -> bool
    {
        for (DezNode* ancestor = node->GetParent(); ancestor && ancestor != root && ancestor != stop;
             ancestor = ancestor->GetParent())
        {
            if (!visited.insert(ancestor).second)
                break;
            if (Find(ancestor) >= 0)
                continue;
            if (deformer)
            {
                fail("Not all the deformers parents are stored in this BindPose");
                if (!deformerAncestorsList.Present())
                    return false;
                deformerAncestorsList.Add(ancestor);
            }
            else if (ancestor->GetParent() != root || rootIsShape)
            {
                fail("Not all the parents are stored in this BindPose");
                if (!ancestorsList.Present())
                    return false;
                ancestorsList.Add(ancestor);
            }
        }
        return true;
    };

    for (int i = 0; i < GetCount(); ++i)
    {
        DezNode* node = mPoseInfoList[i]->mNode;
        if (node && visited.insert(node).second && !walkAncestors(node, false))
            return false;
    }

    DezArray<SkinLink> links;
    for (int i = 0; i < GetCount(); ++i)
    {
        DezNode* node = mPoseInfoList[i]->mNode;
        if (!node || !node->GetGeometry())
            continue;
        links.Clear();
        ReadSkinLinks(*node->GetGeometry(), links);
        for (int k = 0; k < links.GetCount(); ++k)
        {
            const SkinLink& link = links[k];
            if (!link.mLink)
                continue;
            const int linkIndex = Find(link.mLink);
            if (linkIndex < 0)
            {
                fail("Not all the deformers are stored in this BindPose");
                if (!deformersList.Present())
                    return false;
                deformersList.Add(link.mLink);
            }
            visited.insert(link.mLink);
            if (!walkAncestors(link.mLink, true))
                return false;
            if (linkIndex < 0)
                continue;
            const DezMatrix poseRelative =
                DezMatrix(DezAMatrix(mPoseInfoList[linkIndex]->mMatrix).Inverse()) *
                mPoseInfoList[i]->mMatrix;
            const DezAMatrix skinRelative = link.mTransformLink.Inverse() * link.mTransform;
            if (poseRelative.Compare(skinRelative, tolerance) != 0)
            {
                fail("The relative matrices do not match");
                if (!wrongMatrices)
                    return false;
                wrongMatrices->Add(mPoseInfoList[linkIndex]->mNode);
            }
        }
    }
    return result;
}

} // namespace diviva
