// Scene tear-down (Destruct, Clear's member destruction, ForceKill with its marking
// walk) and scene cloning.
#include <algorithm>
#include <memory>
#include <vector>

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezconnectionpoint.h"
#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezemitter.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpropertypage.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezthumbnail.h"

namespace diviva
{

namespace
{

// Registered on an object's emitter; the emitter lets go of it when the object is
// destroyed, which tells the tear-down loop that the object is gone without touching
// it again. The watches of one tear-down live in one block owned by the loop, so
// watching costs no heap block per object.
class DeathWatch : public DezEventHandler
{
public:
    DeathWatch() = default;
    void Watch(DezObject& object, unsigned char* alive)
    {
        mAlive = alive;
        object.AddListener(*this);
    }
    int GetHandlerEventType() const override { return -1; }
    void FunctionCall(const DezEventBase&) override {}

protected:
    void Discard() override
    {
        *mAlive = 0;
        Detach();
    }

private:
    unsigned char* mAlive = nullptr;
};

// Number of connections of the object's root property in all.
int RootConnectionCount(const DezObject& object)
{
    const DezProperty& root = object.mRootProperty;
    return root.GetSrcObjectCount() + root.GetDstObjectCount() + root.GetSrcPropertyCount() +
           root.GetDstPropertyCount();
}

// Calls fn on the object's root property, then on its descendants depth first.
template <class Fn> void ForEachProperty(const DezObject& object, Fn&& fn)
{
    DezProperty root = object.mRootProperty;
    if (!root.IsValid())
        return;
    fn(root);
    for (DezProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p))
        fn(p);
}

// The uses of an object: destination connections over all its properties.
int UseCount(const DezObject& object)
{
    int uses = 0;
    ForEachProperty(object, [&uses](DezProperty& p) { uses += p.GetDstCount(); });
    return uses;
}

bool IsOfClass(const DezObject& object, const DezClassId& classId)
{
    return classId.IsValid() && object.GetClassId().Is(classId);
}

// A node or a null, the objects a scene of many nodes is made of: neither reacts to a
// connection made or undone (no ConnectNotify of its own), and its destruction reaches
// other objects only through its connections.
bool IsPlainMember(const DezObject& object)
{
    const DezClassId id = object.GetClassId();
    return id == DezNode::ClassId || id == DezNull::ClassId;
}

// The object of the property whose connection point this is (a property of an object
// always has one); `root` tells whether it is the object's root property.
const DezObject* PointOwner(const DezConnectionPoint* point, bool& root)
{
    const auto* holder = point ? static_cast<const DezPropertyConnect*>(point->GetData()) : nullptr;
    if (!holder || !holder->mPage || !holder->mOwner)
        return nullptr;
    root = holder->mId == 0;
    return holder->mOwner->GetPropertyOwnerObject();
}

// Whether the connections of the object's root property, a node's or a null's, join
// only the scene (once, as its member) and members of the scene: nodes and nulls by
// their root properties, or other members by any property (those go first, taking
// their connections with them). A member lists the scene among its few destinations;
// an object with more fails the test and all go the usual road.
bool ConnectsOnlyMembers(const DezObject& object, const DezConnectionPoint* scene)
{
    constexpr int kFewDestinations = 8;
    const DezConnectionPoint* point = object.mRootProperty.GetHandle().GetConnectionPoint();
    if (!point)
        return true;
    auto member = [scene](const DezConnectionPoint* other)
    {
        bool root = false;
        const DezObject* owner = PointOwner(other, root);
        if (!owner || (IsPlainMember(*owner) && !root))
            return false;
        const DezConnectionPoint* ownerPoint = owner->mRootProperty.GetHandle().GetConnectionPoint();
        if (!ownerPoint || ownerPoint->GetDstCount() > kFewDestinations)
            return false;
        for (int i = 0, n = ownerPoint->GetDstCount(); i < n; ++i)
            if (ownerPoint->GetDst(i) == scene)
                return true;
        return false;
    };
    for (int i = 0, n = point->GetSrcCount(); i < n; ++i)
        if (!member(point->GetSrc(i)))
            return false;
    int scenes = 0;
    for (int i = 0, n = point->GetDstCount(); i < n; ++i)
    {
        const DezConnectionPoint* other = point->GetDst(i);
        if (other == scene)
            ++scenes;
        else if (!member(other))
            return false;
    }
    return scenes == 1;
}

// Whether the object's connections, once the other members are gone, are all on its
// root property and join the root properties of nodes and nulls.
bool ConnectsOnlyPlain(const DezObject& object)
{
    const DezPropertyHandle& handle = object.mRootProperty.GetHandle();
    if (handle.GetNextConnectedDescendent(handle).Valid())
        return false;
    const DezConnectionPoint* point = handle.GetConnectionPoint();
    if (!point)
        return true;
    if (point->GetSubConnectCount() > 0)
        return false;
    auto plain = [](const DezConnectionPoint* other)
    {
        bool root = false;
        const DezObject* owner = PointOwner(other, root);
        return owner && root && IsPlainMember(*owner) && other->GetSubConnectCount() == 0;
    };
    for (int i = 0, n = point->GetSrcCount(); i < n; ++i)
        if (!plain(point->GetSrc(i)))
            return false;
    for (int i = 0, n = point->GetDstCount(); i < n; ++i)
        if (!plain(point->GetDst(i)))
            return false;
    return true;
}

// Destroys the members still alive: first every member but the nodes and nulls, the
// usual way, so whatever reacts to a connection undone (a character's node links, a
// texture's inputs, a selection, a curve node's caches) does so while the nodes are
// whole. Then the nodes and nulls. When `wipe` (their connections joined only members
// and the scene, which has let them go) and, the other members gone, they connect only
// to each other, no one outside them sees a connection go and none of them reacts to
// one: their connection lists are dropped and they are
// destroyed in wipe mode, without taking each connection apart with its six
// notifications (a third of the tear-down of a scene of empty nodes). Each round keeps
// the member order.
void DestroyMembersInTwoRounds(const std::vector<DezObject*>& members, const std::vector<unsigned char>& alive,
                               bool recursive, bool wipe)
{
    const size_t count = members.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (alive[i] && !IsPlainMember(*members[i]))
            members[i]->Destroy(recursive);
    }
    for (size_t i = 0; i < count && wipe; ++i)
        wipe = !alive[i] || ConnectsOnlyPlain(*members[i]);
    if (!wipe)
    {
        for (size_t i = 0; i < count; ++i)
        {
            if (alive[i])
                members[i]->Destroy(recursive);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (alive[i])
            members[i]->WipeAllConnections();
    }
    const bool wiping = DezObject::GetWipeMode();
    DezObject::SetWipeMode(true);
    for (size_t i = 0; i < count; ++i)
    {
        if (alive[i])
            members[i]->Destroy(recursive);
    }
    DezObject::SetWipeMode(wiping);
}

} // namespace

// ---- Destruction

void DezScene::DisconnectListedMembers(DezObject* const* members, int count)
{
    // What DisconnectAllSrcObject does (disconnect the object at each index of the
    // object list, from the last index down), without its filtered view: with the views
    // dropped it would fill a new one, reading every member through the class filter,
    // only to count and index the list. When every source is a listed member, the
    // plain list holds them in the same order, so the entry at the index is the listed
    // member; as soon as the list is not what the members' own removals leave (a
    // notification connected or disconnected something), the remaining indexes take
    // the general road.
    //
    // A node or a null leaves a plain scene without events: neither side reacts to a
    // disconnection (the scene only refuses some connections, the node and the null
    // have no ConnectNotify of their own), and no one else hears of it, so the two
    // lists drop each other's entry (six notifications less per member, a tenth of the
    // tear-down of a scene of empty nodes).
    DezProperty& root = mRootProperty;
    DezConnectionPoint* self = root.GetHandle().GetConnectionPoint();
    const bool plainScene = self && GetClassId() == DezScene::ClassId;
    int index = count - 1;
    if (root.GetSrcCount() == count)
    {
        for (; index >= 0; --index)
        {
            if (root.GetSrcCount() != index + 1 || !members[index] ||
                root.GetSrc(index) != members[index]->mRootProperty)
                break;
            const DezProperty& member = members[index]->mRootProperty;
            if (!plainScene || !IsPlainMember(*members[index]) ||
                !self->WipeLastSrc(member.GetHandle().GetConnectionPoint()))
                root.DisconnectSrc(member);
        }
    }
    const DezCriteria objects = DezCriteria::ObjectType(DezObject::ClassId);
    for (; index >= 0; --index)
        root.DisconnectSrc(root.GetSrc(objects, index));
}

void DezScene::DestroyAllMembers(bool recursive)
{
    // Destroying member 0 again and again would close the gap at the front of the
    // member list each time and, when a member takes other members with it, search
    // and shift the list for each of those. Instead the members are listed once and
    // detached from the back (no shifting); each carries a watch that its
    // destruction clears, so members destroyed along with an earlier one are skipped.
    // The destruction order is the member order, as before.
    //
    // The root node and the evaluator, detached by Clear, are watched too: a member
    // destroyed recursively may take one of them along (a pose holding the root
    // node), and their pointers must not outlive them.
    unsigned char keptAlive[2] = {1, 1};
    DezObject* kept[2] = {mRootNode, mAnimationEvaluator};
    DeathWatch keptWatch[2];
    for (int k = 0; k < 2; ++k)
    {
        if (kept[k])
            keptWatch[k].Watch(*kept[k], &keptAlive[k]);
    }

    // The members in one walk over the member list (sized once: the list of all
    // sources is no shorter).
    std::vector<DezObject*> members;
    members.reserve(static_cast<size_t>(mRootProperty.GetSrcCount()));
    mRootProperty.GetSrcObjects(members);
    const int count = static_cast<int>(members.size());
    if (count > 0)
    {
        std::vector<unsigned char> alive(static_cast<size_t>(count), 1);
        // The watches come in blocks of sixteen, small enough to fill the holes the
        // run's freed blocks left: one block for the whole scene (or blocks of a few
        // hundred) was fresh memory on top of the peak of the .dae export at 10^5 nodes
        // (+9 MB). Destroyed before `alive`: a watch still registered leaves its
        // object's list.
        constexpr size_t kWatchBlock = 16;
        const size_t total = static_cast<size_t>(count);
        std::vector<std::unique_ptr<DeathWatch[]>> watches((total + kWatchBlock - 1) / kWatchBlock);
        for (size_t i = 0; i < total; ++i)
        {
            if (i % kWatchBlock == 0)
                watches[i / kWatchBlock].reset(new DeathWatch[std::min(kWatchBlock, total - i)]);
            if (members[i])
                watches[i / kWatchBlock][i % kWatchBlock].Watch(*members[i], &alive[i]);
            else
                alive[i] = 0;
        }
        // The filtered views of the member list (one per class some writer or query
        // asked for) are caches refilled on demand; dropped here, each disconnection
        // below no longer tests the member against every one of them. The members'
        // own views go too: every member is destroyed below, and a parent's view of
        // its children (a root node with thousands) would otherwise be searched and
        // kept in step as each child leaves it. Only the owner's own points made
        // these views and they pass no notification on, so no one sees them go.
        mRootProperty.ClearConnectCache();
        for (int i = 0; i < count; ++i)
        {
            if (alive[i])
                members[i]->mRootProperty.ClearConnectCache();
        }
        // Tested before the scene lets them go: a member is known by the scene among
        // its destinations. Destroying the other members only takes connections
        // apart; what the nodes and nulls keep after that is tested again.
        bool wipe = true;
        const DezConnectionPoint* scenePoint = mRootProperty.GetHandle().GetConnectionPoint();
        for (int i = 0; i < count && wipe; ++i)
            wipe = !alive[i] || !IsPlainMember(*members[i]) || ConnectsOnlyMembers(*members[i], scenePoint);
        DisconnectListedMembers(members.data(), count);
        // The poses among the members go with them, so their entries are dropped at
        // once: each node destroyed below would otherwise search every pose holding
        // it and renumber the pose's look-ups, about half the cost of the whole
        // tear-down of a scene of empty nodes. A pose now lists no entries, as it
        // would have once all its nodes were gone.
        for (int i = 0; i < count; ++i)
        {
            if (alive[i] && IsOfClass(*members[i], DezPose::ClassId))
                static_cast<DezPose*>(members[i])->ForgetEntriesBeforeTeardown();
        }
        DestroyMembersInTwoRounds(members, alive, recursive, wipe);
    }
    // Whatever joined the scene while its members were destroyed.
    while (DezObject* member = GetSrcObject(0))
        member->Destroy(recursive);

    if (!keptAlive[0])
        mRootNode = nullptr;
    if (!keptAlive[1])
        mAnimationEvaluator = nullptr;
    // The watches of the kept objects still alive leave their lists as they go.
}

void DezScene::ReleaseOwnedParts()
{
    DezDelete(mGlobalLightSettings);
    mGlobalLightSettings = nullptr;
    // Detached first: destroying the producer nodes makes their cameras ask every
    // scene, this one included, to forget them.
    DezGlobalCameraSettings* cameraSettings = mGlobalCameraSettings;
    mGlobalCameraSettings = nullptr;
    DezDelete(cameraSettings);
    DecreaseTimeWarpSetReferencesAndUpdate(mTakeTimeWarpSet);
    for (int i = 0; i < mTakeInfoArray.GetCount(); ++i)
        DezDelete(mTakeInfoArray[i]);
    mTakeInfoArray.Clear();
    // A thumbnail that nothing but the document info uses goes with the scene.
    if (mDocumentInfo)
    {
        DezThumbnail* thumbnail = mDocumentInfo->GetSceneThumbnail();
        if (thumbnail && RootConnectionCount(*thumbnail) <= 1)
            thumbnail->Destroy(false);
    }
}

void DezScene::Destruct(bool recursive)
{
    mAnimationEvaluator = nullptr;
    mCurrentAnimationStack = nullptr;
    ReleaseOwnedParts();
    // Members are destroyed one by one, not recursively. With `recursive` the scene
    // does it itself; otherwise the object core's rule (a scene's sources always go
    // with it) does the same, one member at a time from the front: both are done here
    // in one linear pass. Wipe mode spares them, as it spares any object's sources.
    if (!GetWipeMode())
        DestroyAllMembers(false);
    ParentClass::Destruct(recursive);
}

// ---- Marking

void DezMarkObject(DezObject* object, DezMap<DezObject*, int>& counts, DezSet<DezObject*>& marked,
                   DezArray<DezObject*>& list)
{
    // The walk marks depth first: a source whose last use is accounted for is marked
    // at once, before the remaining sources of the object that led to it. An explicit
    // stack of frames (object, property, next source index) replaces recursion so a
    // long chain of objects cannot exhaust the call stack.
    struct Frame
    {
        DezObject* mObject;
        DezProperty mProperty; ///< the property whose sources are walked
        bool mAtRoot;          ///< mProperty is the root (its successor is the first descendant)
        int mNextSource;
    };
    auto enter = [&](DezObject* o, std::vector<Frame>& stack)
    {
        counts.Remove(o);
        if (!marked.Insert(o).second)
            return;
        list.Add(o);
        stack.push_back({o, o->mRootProperty, true, 0});
    };

    if (!object)
        return;
    std::vector<Frame> stack;
    enter(object, stack);
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (!frame.mProperty.IsValid())
        {
            stack.pop_back();
            continue;
        }
        if (frame.mNextSource >= frame.mProperty.GetSrcCount())
        {
            frame.mProperty = frame.mAtRoot ? frame.mObject->GetFirstProperty()
                                            : frame.mObject->GetNextProperty(frame.mProperty);
            frame.mAtRoot = false;
            frame.mNextSource = 0;
            continue;
        }
        DezObject* source = frame.mProperty.GetSrc(frame.mNextSource++).GetDezObject();
        if (!source)
            continue;
        auto* record = counts.Find(source);
        if (!record)
            record = counts.Insert(source, UseCount(*source)).first;
        const int before = record->GetValue();
        record->SetValue(before - 1);
        if (before == 1)
            enter(source, stack); // `frame` may dangle from here on
    }
}

void DezCleanUpConnectionsAtDestructionBoundary(DezScene* scene, DezArray<DezObject*>& list)
{
    if (!scene)
        return;
    std::vector<DezObject*> seeds;
    seeds.reserve(static_cast<size_t>(scene->GetSrcObjectCount()) + 1);
    seeds.push_back(scene);
    for (int i = 0, n = scene->GetSrcObjectCount(); i < n; ++i)
        if (DezObject* member = scene->GetSrcObject(i))
            seeds.push_back(member);

    DezMap<DezObject*, int> counts;
    DezSet<DezObject*> marked;
    for (DezObject* seed : seeds)
        DezMarkObject(seed, counts, marked, list);

    // Cut the uses of seeds by objects that stay.
    auto cut = [](DezObject& owner, bool wantMarked, const DezSet<DezObject*>& marks)
    {
        ForEachProperty(owner,
                        [&](DezProperty& p)
                        {
                            for (int i = p.GetDstCount() - 1; i >= 0; --i)
                            {
                                DezProperty destination = p.GetDst(i);
                                DezObject* user = destination.GetDezObject();
                                if (user && (marks.Find(user) != nullptr) == wantMarked)
                                    p.DisconnectDst(destination);
                            }
                        });
    };
    for (DezObject* seed : seeds)
        cut(*seed, false, marked);
    // Cut the uses of staying sources by marked objects.
    for (auto* record = counts.GetFirst(); record; record = counts.GetNext(record))
        cut(*record->GetKey(), true, marked);
}

// ---- ForceKill

void DezScene::ForceKill()
{
    DezManager* manager = GetDezManager();
    if (manager)
    {
        manager->IncreaseDestroyingSceneFlag();
        manager->UnregisterObject(this);
    }
    mAnimationEvaluator = nullptr;
    mCurrentAnimationStack = nullptr;
    ReleaseOwnedParts();
    SetWipeMode(true);

    DezArray<DezObject*> list;
    DezCleanUpConnectionsAtDestructionBoundary(this, list);
    for (int i = 0; i < list.GetCount(); ++i)
        list[i]->WipeAllConnections();

    const DezClassId characterPose = DezCoreClassIds::CharacterPose;
    DezArray<DezObject*> documents;
    DezArray<DezScene*> poseScenes;
    for (int i = 1; i < list.GetCount(); ++i)
    {
        DezObject* object = list[i];
        if (IsOfClass(*object, DezDocument::ClassId))
        {
            documents.Add(object);
            continue;
        }
        if (sPoseSceneReader && IsOfClass(*object, characterPose))
        {
            if (DezScene* poseScene = sPoseSceneReader(*object))
                poseScenes.Add(poseScene);
        }
        object->Destroy(false);
    }
    for (int i = 0; i < documents.GetCount(); ++i)
    {
        DezObject* document = documents[i];
        if (IsOfClass(*document, DezScene::ClassId))
        {
            SetWipeMode(false);
            static_cast<DezScene*>(document)->ForceKill();
            SetWipeMode(true);
        }
        else
        {
            document->Destroy(false);
        }
    }
    if (poseScenes.GetCount() > 0)
    {
        SetWipeMode(false);
        if (manager)
            manager->DecreaseDestroyingSceneFlag();
        for (int i = 0; i < poseScenes.GetCount(); ++i)
            poseScenes[i]->Destroy(false);
        SetWipeMode(true);
        if (manager)
            manager->IncreaseDestroyingSceneFlag();
    }

    DezDocument::Destruct(true);
    SetWipeMode(false);
    if (manager)
        manager->DecreaseDestroyingSceneFlag();
    // The scene's block came from its manager's object slab, as every object's does,
    // and goes back there.
    const size_t bytes = GetObjectBlockBytes();
    void* block = dynamic_cast<void*>(this);
    this->~DezScene();
    if (bytes != 0 && manager)
        FreeBlock(*manager, block, bytes);
    else
        DezFree(block);
}

// ---- Cloning

DezObject* DezScene::Clone(ECloneType /*type*/, DezObject* container, void* set) const
{
    DezManager* manager = GetDezManager();
    DezScene* scene = manager ? DezScene::Create(manager, GetName()) : nullptr;
    if (!scene)
        return nullptr;
    scene->Copy(*this);
    if (scene->mRootNode)
    {
        scene->mRootNode->Destroy(false);
        scene->mRootNode = nullptr;
    }
    if (!sMemberCloner || !sMemberCloner(*this, *scene, set))
    {
        scene->Destroy(true);
        return nullptr;
    }
    if (container)
        container->ConnectSrcObject(scene);
    DezObject* root = scene->FindSrcObject("RootNode");
    scene->mRootNode = root && IsOfClass(*root, DezNode::ClassId) ? static_cast<DezNode*>(root) : nullptr;
    return scene;
}

} // namespace diviva
