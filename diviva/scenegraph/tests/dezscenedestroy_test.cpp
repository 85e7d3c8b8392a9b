// Scene tear-down: Destruct with and without members, the thumbnail rule, ForceKill
// with its boundary between the killed set and the rest, the marking walk, and
// cloning through an installed member cloner.
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezthumbnail.h"

using namespace diviva;

namespace scenedestroytest
{

// A member that logs its disconnections from the scene and may change the scene's
// member list while it is being disconnected.
class Member : public DezObject
{
    DEZ_OBJECT_DECLARE(Member, DezObject)
public:
    enum EOnDisconnected
    {
        eNothing,
        eJoinLate,  ///< a new member joins the scene
        eDropOther, ///< another member leaves the scene
    };
    bool ConnectNotify(const DezConnectEvent& event) override
    {
        DezObject* dst = event.mDst ? event.mDst->GetDezObject() : nullptr;
        if (dst && (dst == sScene || dst == sWatched) && event.mType >= DezConnectEvent::eDisconnectRequest)
        {
            sLog.push_back(std::string(GetName()) + ":" + std::to_string(event.mType));
            if (event.mType == DezConnectEvent::eDisconnected && mOnDisconnected == eJoinLate && !sLate)
                sLate = Member::Create(sScene, "late");
            if (event.mType == DezConnectEvent::eDisconnected && mOnDisconnected == eDropOther && sOther)
                std::exchange(sOther, nullptr)->DisconnectDstObject(sScene);
        }
        return ParentClass::ConnectNotify(event);
    }
    EOnDisconnected mOnDisconnected = eNothing;
    static inline DezScene* sScene = nullptr;
    static inline DezObject* sWatched = nullptr; ///< an object outside the scene whose losses are logged too
    static inline DezObject* sLate = nullptr;
    static inline DezObject* sOther = nullptr;
    static inline std::vector<std::string> sLog;
};
DEZ_OBJECT_IMPLEMENT(Member)
Member::Member(DezManager& manager, const char* name) : DezObject(manager, name) {}

struct SceneDestroyTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        Member::ClassId = mManager->Internal_RegisterDezClass("Member", DezObject::ClassId, &Member::Allocate);
    }
    void TearDown() override
    {
        DezScene::SetMemberCloner(nullptr);
        mManager->Destroy();
    }
    bool Alive(const DezObject* object)
    {
        for (int i = 0; i < mManager->GetObjectCount(); ++i)
            if (mManager->GetObject(i) == object)
                return true;
        for (int i = 0; i < mManager->GetDocumentCount(); ++i)
            if (mManager->GetDocument(i) == object)
                return true;
        return false;
    }
    DezManager* mManager = nullptr;
};

TEST_F(SceneDestroyTest, DestroyTakesMembersOneByOne)
{
    for (bool recursive : {true, false})
    {
        DezScene* scene = DezScene::Create(mManager, "scene");
        DezNode* child = DezNode::Create(scene, "child");
        scene->GetRootNode()->AddChild(child);
        DezSurfacePhong* material = DezSurfacePhong::Create(scene, "material");
        child->ConnectSrcObject(material);
        // A child taken out of the scene: a member destroyed non-recursively leaves it.
        DezNode* outside = DezNode::Create(mManager, "outside");
        child->AddChild(outside);
        ASSERT_TRUE(scene->RemoveMember(outside));
        DezNode* root = scene->GetRootNode();
        scene->Destroy(recursive);
        EXPECT_FALSE(Alive(child)) << recursive;
        EXPECT_FALSE(Alive(material)) << recursive;
        EXPECT_FALSE(Alive(root)) << recursive;
        ASSERT_TRUE(Alive(outside)) << recursive;
        EXPECT_EQ(outside->GetParent(), nullptr);
        outside->Destroy();
    }
}

TEST_F(SceneDestroyTest, MembersListedByClassGoAndTheListsFollowLaterMembers)
{
    // Listing members by class leaves filtered views on the member list; the scene
    // drops them before destroying its members. Cleared, it lists by class correctly
    // again, and destroyed, it takes every member along.
    DezScene* scene = DezScene::Create(mManager, "scene");
    std::vector<DezObject*> members;
    for (int i = 0; i < 40; ++i)
    {
        DezNode* node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        members.push_back(node);
        if (i % 4 == 0)
            members.push_back(DezSurfacePhong::Create(scene, "material"));
    }
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    const DezCriteria materials = DezCriteria::ObjectType(DezSurfacePhong::ClassId);
    EXPECT_EQ(scene->GetSrcObjectCount(nodes), 41); // and the root node
    EXPECT_EQ(scene->GetSrcObjectCount(materials), 10);
    scene->Clear();
    for (DezObject* member : members)
        EXPECT_FALSE(Alive(member));
    EXPECT_EQ(scene->GetSrcObjectCount(nodes), 1);
    EXPECT_EQ(scene->GetSrcObjectCount(materials), 0);
    DezSurfacePhong* later = DezSurfacePhong::Create(scene, "later");
    EXPECT_EQ(scene->GetSrcObjectCount(materials), 1);
    EXPECT_EQ(scene->GetSrcObject(materials, 0), later);
    EXPECT_EQ(scene->GetSrcObjectCount(nodes), 1);
    scene->Destroy();
    EXPECT_FALSE(Alive(later));
}

TEST_F(SceneDestroyTest, MembersLeaveTheSceneAsDisconnectAllSrcObjectTakesThem)
{
    // Destroying a scene takes its members off the member list last first, as
    // DisconnectAllSrcObject does; the members see the same events in the same order,
    // also when one of them changes the list while it is being taken off.
    struct Case
    {
        const char* name;
        int changer; // the member that changes the list, -1 for none
        Member::EOnDisconnected what;
        int other; // the member another one drops
    };
    const Case cases[] = {
        {"plain", -1, Member::eNothing, -1},
        {"a member joins", 7, Member::eJoinLate, -1},
        {"an earlier member leaves", 9, Member::eDropOther, 3},
        {"a later member leaves", 2, Member::eDropOther, 10},
        {"the last member joins another", 11, Member::eJoinLate, -1},
    };
    for (const Case& c : cases)
    {
        auto run = [&](bool destroy)
        {
            DezScene* scene = DezScene::Create(mManager, "scene");
            Member::sScene = scene;
            Member::sLate = nullptr;
            Member::sOther = nullptr;
            std::vector<Member*> members;
            for (int i = 0; i < 12; ++i)
            {
                members.push_back(static_cast<Member*>(Member::Create(scene, ("m" + std::to_string(i)).c_str())));
                if (i == c.changer)
                    members.back()->mOnDisconnected = c.what;
            }
            if (c.other >= 0)
                Member::sOther = members[size_t(c.other)];
            // A filtered view of the member list, as writers leave behind.
            EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(Member::ClassId)), 12);
            Member::sLog.clear();
            if (destroy)
            {
                scene->Destroy();
                for (Member* member : members)
                    EXPECT_FALSE(Alive(member)) << c.name;
                EXPECT_FALSE(Member::sLate && Alive(Member::sLate)) << c.name;
            }
            else
            {
                scene->DisconnectAllSrcObject();
                const std::vector<std::string> log = Member::sLog;
                Member::sScene = nullptr;
                scene->Destroy();
                for (Member* member : members)
                    if (Alive(member))
                        member->Destroy();
                if (Member::sLate && Alive(Member::sLate))
                    Member::sLate->Destroy();
                Member::sLog = log;
            }
            Member::sScene = nullptr;
            return Member::sLog;
        };
        const std::vector<std::string> general = run(false);
        std::vector<std::string> destroyed = run(true);
        // A member that joined while the others left stays a member and goes last.
        if (destroyed.size() > general.size())
        {
            const std::vector<std::string> late(destroyed.begin() + std::ptrdiff_t(general.size()), destroyed.end());
            EXPECT_EQ(late, (std::vector<std::string>{"late:3", "late:4", "late:5"})) << c.name;
            destroyed.resize(general.size());
        }
        EXPECT_EQ(destroyed, general) << c.name;
        // Every member went, last first: m11 sees its three events first.
        ASSERT_GE(general.size(), 3u) << c.name;
        EXPECT_EQ(general[0], "m11:3") << c.name;
    }
}

TEST_F(SceneDestroyTest, MembersDestroyedWithAnEarlierMemberAreSkipped)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    // Nodes first, their only attributes afterwards: destroying a node destroys its
    // attribute, which is a later member.
    DezNode* a = DezNode::Create(scene, "a");
    DezNode* b = DezNode::Create(scene, "b");
    DezObject* attributeA = DezNodeAttribute::Create(scene, "attrA");
    DezObject* attributeB = DezNodeAttribute::Create(scene, "attrB");
    a->ConnectSrcObject(attributeA);
    b->ConnectSrcObject(attributeB);
    const int before = mManager->GetObjectCount();
    scene->Destroy(true);
    EXPECT_FALSE(Alive(attributeA));
    EXPECT_FALSE(Alive(attributeB));
    EXPECT_LT(mManager->GetObjectCount(), before);
}

TEST_F(SceneDestroyTest, NodesAndNullsGoTogetherUnlessAnotherSceneHoldsOne)
{
    // Nodes and nulls joined only to each other go without their connections taken
    // apart one by one; a member of another class joined to a node goes first, the
    // usual way. A node held by another scene's node sends every node the usual way,
    // and the holder is left without it.
    for (bool held : {false, true})
    {
        DezScene* scene = DezScene::Create(mManager, "scene");
        DezScene* other = DezScene::Create(mManager, "other");
        DezNode* holder = DezNode::Create(other, "holder");
        std::vector<DezObject*> members;
        DezNode* parent = scene->GetRootNode();
        for (int i = 0; i < 12; ++i)
        {
            DezNode* node = DezNode::Create(scene, "node");
            node->SetNodeAttribute(DezNull::Create(scene, "null"));
            ASSERT_NE(node->GetNodeAttribute(), nullptr);
            ASSERT_TRUE(parent->AddChild(node));
            members.push_back(node);
            members.push_back(node->GetNodeAttribute());
            parent = i % 3 == 2 ? scene->GetRootNode() : node;
        }
        DezObject* member = Member::Create(scene, "member");
        ASSERT_TRUE(static_cast<DezNode*>(members[4])->ConnectSrcObject(member));
        members.push_back(member);
        if (held)
        {
            ASSERT_TRUE(holder->AddChild(static_cast<DezNode*>(members[6])));
        }
        scene->Destroy();
        for (DezObject* gone : members)
            EXPECT_FALSE(Alive(gone)) << held;
        EXPECT_EQ(holder->GetChildCount(), 0) << held;
        EXPECT_EQ(holder->GetSrcObjectCount(), 0) << held;
        other->Destroy();
    }
}

TEST_F(SceneDestroyTest, NodesLeaveUnheardWhileOtherMembersAndOutsidersHearTheirEvents)
{
    // Nodes and nulls leave the scene without events between them and the scene. The
    // other members, between the nodes in the member list, hear theirs in the order
    // they hear them when the scene lets every member go and the members are destroyed
    // one by one; so does an object outside the scene a node is joined to.
    for (bool outsider : {false, true})
    {
        auto run = [&](bool destroy)
        {
            DezScene* scene = DezScene::Create(mManager, "scene");
            Member::sScene = scene;
            Member::sWatched = outsider ? Member::Create(mManager, "watcher") : nullptr;
            std::vector<DezObject*> members;
            for (int i = 0; i < 9; ++i)
            {
                DezNode* node = DezNode::Create(scene, "node");
                node->SetNodeAttribute(DezNull::Create(scene, "null"));
                EXPECT_TRUE(scene->GetRootNode()->AddChild(node));
                members.push_back(node);
                members.push_back(node->GetNodeAttribute());
                if (i % 3 == 1)
                    members.push_back(Member::Create(scene, ("m" + std::to_string(i)).c_str()));
            }
            if (Member::sWatched)
            {
                EXPECT_TRUE(members[2]->ConnectDstObject(Member::sWatched));
            }
            Member::sLog.clear();
            if (destroy)
            {
                scene->Destroy();
            }
            else
            {
                scene->DisconnectAllSrcObject();
                for (DezObject* member : members)
                    if (Alive(member))
                        member->Destroy();
                scene->Destroy();
            }
            for (DezObject* member : members)
                EXPECT_FALSE(Alive(member)) << outsider << destroy;
            if (Member::sWatched)
            {
                EXPECT_EQ(Member::sWatched->GetSrcObjectCount(), 0);
                std::exchange(Member::sWatched, nullptr)->Destroy();
            }
            Member::sScene = nullptr;
            return Member::sLog;
        };
        const std::vector<std::string> general = run(false);
        EXPECT_EQ(run(true), general) << outsider;
        EXPECT_EQ(general.size(), outsider ? 12u : 9u);
        EXPECT_EQ(general.front(), "m7:3");
        if (outsider)
        {
            EXPECT_EQ(general.back(), "watcher:5");
        }
    }
}

TEST_F(SceneDestroyTest, PosesGoingWithTheirNodesLeaveWhatDestroyingOneByOneLeaves)
{
    // The scene empties its own poses before its nodes go. What stays must look as it
    // does when a caller destroys the same members one by one: poses of other scenes
    // and loose poses lose exactly the scene's nodes, a node outside the scene that the
    // scene's poses held keeps only its other uses, and nothing else stays behind.
    struct Outcome
    {
        std::vector<std::string> keeperNodes;
        int keeperCount;
        int looseCount;
        int outsideUses;
        int objects;
        int documents;
        bool operator==(const Outcome&) const = default;
    };
    auto run = [this](bool posesFirst, bool wholeScene, bool recursive)
    {
        DezScene* scene = DezScene::Create(mManager, "scene");
        DezScene* other = DezScene::Create(mManager, "other");
        DezNode* outside = DezNode::Create(mManager, "outside");
        std::vector<DezObject*> members;
        std::vector<DezPose*> poses;
        auto makePoses = [&]
        {
            for (bool bind : {true, false})
            {
                poses.push_back(DezPose::Create(scene, bind ? "bind" : "rest"));
                poses.back()->SetIsBindPose(bind);
                members.push_back(poses.back());
            }
        };
        if (posesFirst)
            makePoses();
        std::vector<DezNode*> nodes;
        for (int i = 0; i < 6; ++i)
        {
            nodes.push_back(DezNode::Create(scene, ("n" + std::to_string(i)).c_str()));
            scene->GetRootNode()->AddChild(nodes.back());
            members.push_back(nodes.back());
        }
        if (!posesFirst)
            makePoses();
        DezPose* keeper = DezPose::Create(other, "keeper");
        DezPose* loose = DezPose::Create(mManager, "loose");
        for (DezPose* pose : poses)
        {
            for (DezNode* node : nodes)
                pose->Add(node, DezMatrix());
            pose->Add(outside, DezMatrix());
        }
        keeper->Add(nodes[1], DezMatrix());
        keeper->Add(outside, DezMatrix());
        keeper->Add(nodes[3], DezMatrix());
        loose->Add(nodes[2], DezMatrix());

        if (wholeScene)
        {
            scene->Destroy(recursive);
        }
        else
        {
            // As the scene takes its members: one by one, not recursively.
            for (DezObject* member : members)
                member->Destroy(false);
            scene->Destroy(recursive);
        }
        std::vector<std::string> keeperNodes;
        for (int i = 0; i < keeper->Nodes.GetSrcObjectCount(); ++i)
            keeperNodes.push_back(keeper->Nodes.GetSrcObject(i)->GetName());
        Outcome outcome{keeperNodes, keeper->GetCount(), loose->GetCount(), outside->mRootProperty.GetDstPropertyCount(),
                        mManager->GetObjectCount(), mManager->GetDocumentCount()};
        EXPECT_EQ(keeper->Find(outside), 0);
        EXPECT_EQ(keeper->GetNode(0), outside);
        loose->Destroy();
        outside->Destroy();
        other->Destroy(); // and its member, the keeper
        return outcome;
    };
    for (bool posesFirst : {false, true})
    {
        for (bool recursive : {false, true})
        {
            const Outcome whole = run(posesFirst, true, recursive);
            EXPECT_EQ(whole, run(posesFirst, false, recursive)) << posesFirst << recursive;
            EXPECT_EQ(whole.keeperNodes, std::vector<std::string>{"outside"}) << posesFirst << recursive;
            EXPECT_EQ(whole.keeperCount, 1);
            EXPECT_EQ(whole.looseCount, 0);
            EXPECT_EQ(whole.outsideUses, 1); // the keeper's
        }
    }
}

TEST_F(SceneDestroyTest, ManagerTeardownWithPosesAfterTheirNodes)
{
    // The whole manager goes: one scene's poses follow its nodes, and a pose of a
    // scene destroyed later holds some of them, so both the shortcut and the one-by-one
    // removal run in one tear-down. The sanitizer build checks that nothing is read
    // after it is freed and that nothing is left behind.
    const int managers = DezManager::GetManagerCount();
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezScene* later = DezScene::Create(manager, "later");
    std::vector<DezNode*> nodes;
    for (int i = 0; i < 50; ++i)
    {
        nodes.push_back(DezNode::Create(scene, "node"));
        scene->GetRootNode()->AddChild(nodes.back());
    }
    DezPose* bind = DezPose::Create(scene, "bind");
    bind->SetIsBindPose(true);
    DezPose* rest = DezPose::Create(scene, "rest");
    DezPose* keeper = DezPose::Create(later, "keeper");
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        bind->Add(nodes[i], DezMatrix());
        rest->Add(nodes[i], DezMatrix());
        if (i % 3 == 0)
            keeper->Add(nodes[i], DezMatrix());
    }
    manager->Destroy();
    EXPECT_EQ(DezManager::GetManagerCount(), managers);
}

TEST_F(SceneDestroyTest, ThumbnailGoesOnlyWhenNothingElseUsesIt)
{
    for (int users : {0, 1})
    {
        DezScene* scene = DezScene::Create(mManager, "scene");
        DezThumbnail* thumbnail = DezThumbnail::Create(mManager, "thumb");
        scene->GetDocumentInfo()->SetSceneThumbnail(thumbnail);
        DezObject* other = nullptr;
        if (users)
        {
            other = DezObject::Create(mManager, "other");
            other->ConnectSrcObject(thumbnail);
        }
        scene->Destroy(true);
        EXPECT_EQ(Alive(thumbnail), users == 1) << users;
        if (other)
            other->Destroy();
    }
}

TEST_F(SceneDestroyTest, ForceKillStopsAtObjectsOtherScenesUse)
{
    DezScene* killed = DezScene::Create(mManager, "killed");
    DezScene* other = DezScene::Create(mManager, "other");
    // A material of the other scene used by a node of the killed scene.
    DezSurfacePhong* foreign = DezSurfacePhong::Create(other, "foreign");
    DezNode* otherNode = DezNode::Create(other, "otherNode");
    otherNode->ConnectSrcObject(foreign);
    DezNode* node = DezNode::Create(killed, "node");
    node->ConnectSrcObject(foreign);
    // A material of the killed scene used by a node of the other scene.
    DezSurfacePhong* own = DezSurfacePhong::Create(killed, "own");
    otherNode->ConnectSrcObject(own);
    node->ConnectSrcObject(own);
    // An object only the killed scene's node uses goes with it.
    DezObject* only = DezObject::Create(mManager, "only");
    node->ConnectSrcObject(only);
    // A scene held by the killed scene dies too.
    DezScene* nested = DezScene::Create(killed, "nested");
    DezNode* nestedNode = DezNode::Create(nested, "nestedNode");
    const int documents = mManager->GetDocumentCount();

    killed->ForceKill();
    EXPECT_FALSE(Alive(node));
    EXPECT_FALSE(Alive(own));
    EXPECT_FALSE(Alive(only));
    EXPECT_FALSE(Alive(nested));
    EXPECT_FALSE(Alive(nestedNode));
    EXPECT_EQ(mManager->GetDocumentCount(), documents - 2);
    ASSERT_TRUE(Alive(foreign));
    EXPECT_TRUE(other->IsMember(foreign));
    EXPECT_TRUE(otherNode->IsConnectedSrcObject(foreign));
    EXPECT_EQ(foreign->GetDstObjectCount(), 2);
    EXPECT_EQ(otherNode->GetSrcObjectCount(DezCriteria::ObjectType(DezSurfaceMaterial::ClassId)), 1)
        << "the killed material was cut from the other scene's node";
    EXPECT_TRUE(Alive(other->GetRootNode()));
    EXPECT_EQ(other->GetNodeCount(), 2);
}

TEST_F(SceneDestroyTest, MarkingFollowsSourcesWhoseUsesAreAllMarked)
{
    DezObject* top = DezObject::Create(mManager, "top");
    DezObject* mid = DezObject::Create(mManager, "mid");
    DezObject* leaf = DezObject::Create(mManager, "leaf");
    DezObject* shared = DezObject::Create(mManager, "shared");
    DezObject* outsider = DezObject::Create(mManager, "outsider");
    top->ConnectSrcObject(mid);
    mid->ConnectSrcObject(leaf);
    top->ConnectSrcObject(shared);
    outsider->ConnectSrcObject(shared);

    DezMap<DezObject*, int> counts;
    DezSet<DezObject*> marked;
    DezArray<DezObject*> list;
    DezMarkObject(top, counts, marked, list);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list[0], top);
    EXPECT_EQ(list[1], mid);
    EXPECT_EQ(list[2], leaf);
    ASSERT_EQ(counts.GetCount(), 1);
    EXPECT_EQ(counts.GetFirst()->GetKey(), shared);
    EXPECT_EQ(counts.GetFirst()->GetValue(), 1);
    DezMarkObject(top, counts, marked, list); // marked already: nothing more
    EXPECT_EQ(list.GetCount(), 3);
}

TEST_F(SceneDestroyTest, MarkingALongChainDoesNotRecursePerLink)
{
    DezObject* first = DezObject::Create(mManager, "first");
    DezObject* last = first;
    for (int i = 0; i < 100000; ++i)
    {
        DezObject* next = DezObject::Create(mManager, "link");
        last->ConnectSrcObject(next);
        last = next;
    }
    struct Walk
    {
        DezObject* first;
        DezMap<DezObject*, int> counts;
        DezSet<DezObject*> marked;
        DezArray<DezObject*> list;
    } walk{first, {}, {}, {}};
    // On a thread with a small stack: a walk recursing once per link overflows it.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* data) -> void*
    {
        Walk& w = *static_cast<Walk*>(data);
        DezMarkObject(w.first, w.counts, w.marked, w.list);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &walk), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    DezArray<DezObject*>& list = walk.list;
    EXPECT_EQ(list.GetCount(), 100001);
    EXPECT_EQ(list[100000], last);
    // Take the chain apart from its end so no destruction walks it deeply.
    for (int i = list.GetCount() - 1; i >= 0; --i)
        list[i]->Destroy();
}

TEST_F(SceneDestroyTest, CloneFailsCleanlyWithoutACloner)
{
    DezScene::SetMemberCloner(nullptr); // the library's own is installed at start-up
    DezScene* scene = DezScene::Create(mManager, "scene");
    const int documents = mManager->GetDocumentCount();
    const int objects = mManager->GetObjectCount();
    EXPECT_EQ(scene->Clone(), nullptr);
    EXPECT_EQ(mManager->GetDocumentCount(), documents);
    EXPECT_EQ(mManager->GetObjectCount(), objects);
}

// Clones every member but the global settings and the evaluator into the clone,
// and the root node's children below the cloned root node.
bool CloneMembers(const DezScene& source, DezScene& clone, void*)
{
    DezNode* rootClone = nullptr;
    for (int i = 0; i < source.GetSrcObjectCount(); ++i)
    {
        DezObject* member = source.GetSrcObject(i);
        if (member->Is<DezGlobalSettings>() ||
            member == const_cast<DezScene&>(source).GetAnimationEvaluator())
            continue;
        DezObject* copy = member->Clone(DezObject::eDeepClone, &clone);
        if (!copy)
            return false;
        if (member == source.GetRootNode())
            rootClone = static_cast<DezNode*>(copy);
        else if (rootClone && member->Is<DezNode>())
            rootClone->AddChild(static_cast<DezNode*>(copy));
    }
    return rootClone != nullptr;
}

TEST_F(SceneDestroyTest, CloneCopiesSettingsAndTakesTheClonedRoot)
{
    DezScene::SetMemberCloner(&CloneMembers);
    DezScene* scene = DezScene::Create(mManager, "scene");
    scene->GetRootNode()->AddChild(DezNode::Create(scene, "child"));
    scene->GetGlobalSettings()->SetTimeMode(DezTime::eFrames60);
    scene->GetGlobalLightSettings().SetFogDensity(0.75);
    DezMultiMap* warp = scene->AddTakeTimeWarpSet("Walk");
    DezScene* container = DezScene::Create(mManager, "container");

    DezObject* made = scene->Clone(DezObject::eDeepClone, container);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<DezScene>());
    DezScene* clone = static_cast<DezScene*>(made);
    EXPECT_TRUE(container->IsMember(clone));
    ASSERT_NE(clone->GetRootNode(), nullptr);
    EXPECT_NE(clone->GetRootNode(), scene->GetRootNode());
    EXPECT_STREQ(clone->GetRootNode()->GetName(), "RootNode");
    EXPECT_EQ(clone->GetRootNode()->GetChildCount(), 1);
    EXPECT_EQ(clone->GetGlobalSettings()->GetTimeMode(), DezTime::eFrames60);
    EXPECT_DOUBLE_EQ(clone->GetGlobalLightSettings().GetFogDensity(), 0.75);
    EXPECT_EQ(clone->GetTakeTimeWarpSet("Walk"), warp);
    EXPECT_EQ(clone->GetNodeCount(), 2);
}

} // namespace scenedestroytest
