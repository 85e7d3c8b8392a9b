// Registration, batched unregistration and the class-pair destruction rules, over
// the scene, node, mesh, patch, skin, cluster, blend-shape, weighted-map, constraint
// and character-pose classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace registrytest
{

// Gives every test its own manager, created before the body and destroyed after it. The tests
// create objects under that manager or under another object, then destroy, clear or unregister
// them and read the manager's object and document lists back. Expected counts are mostly taken
// relative to a baseline read during the test, because creating a scene registers further objects
// of its own. Wipe mode is static on DezObject and not part of the manager, so a test that turns
// it on has to turn it off again or it carries over into the next test.
struct RegistryTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    // The null check lets a test destroy the manager itself, provided it then sets mManager to
    // null; otherwise the manager would be destroyed twice.
    void TearDown() override
    {
        if (mManager)
            mManager->Destroy();
    }
    // Compares addresses and never dereferences the argument, so it can be asked about an object
    // that has already been destroyed. Ask before creating anything new, since a new object could
    // reuse the freed address. Both lists are searched because documents are kept apart from other
    // objects.
    bool Registered(DezObject* object)
    {
        for (int i = 0; i < mManager->GetObjectCount(); ++i)
            if (mManager->GetObject(i) == object)
                return true;
        for (int i = 0; i < mManager->GetDocumentCount(); ++i)
            if (static_cast<DezObject*>(mManager->GetDocument(i)) == object)
                return true;
        return false;
    }
    DezManager* mManager = nullptr;
};

} // namespace registrytest
using namespace registrytest;

TEST_F(RegistryTest, DocumentsAndObjectsGoToTheirLists)
{
    const int documents = mManager->GetDocumentCount();
    DezScene* scene = DezScene::Create(mManager, "scene");
    const int objects = mManager->GetObjectCount(); // the scene's own members included
    DezNode* node = DezNode::Create(mManager, "node");
    EXPECT_EQ(mManager->GetDocumentCount(), documents + 1);
    EXPECT_EQ(mManager->GetObjectCount(), objects + 1);
    // Both lists append, so the count read before a creation is the index of the new entry: with 3
    // documents beforehand, the scene is at index 3.
    EXPECT_EQ(mManager->GetDocument(documents), scene);
    EXPECT_EQ(mManager->GetObject(objects), node);
    // An index outside the list, on either side, yields null.
    EXPECT_EQ(mManager->GetDocument(-1), nullptr);
    EXPECT_EQ(mManager->GetDocument(mManager->GetDocumentCount()), nullptr);
    mManager->RegisterObject(node); // a second registration is ignored
    EXPECT_EQ(mManager->GetObjectCount(), objects + 1);
}

// Only asks the question and destroys nothing. None of these objects is explicitly connected to
// another, so the answers come from the class pair and the recursive flag. Rows with recursive
// false show what a pair allows by itself: node and mesh give true even then, while node and plain
// object give true only when recursive is set.
TEST_F(RegistryTest, DestructionRuleTable)
{
    struct Case
    {
        const char* what;
        DezObject* object;
        DezObject* source;
        bool recursive;
        bool expected;
    };
    DezObject* plain = DezObject::Create(mManager, "plain");
    DezNode* node = DezNode::Create(mManager, "node");
    DezMesh* attribute = DezMesh::Create(mManager, "attribute");
    DezConstraintAim* constraint = DezConstraintAim::Create(mManager, "constraint");
    DezBlendShape* deformer = DezBlendShape::Create(mManager, "deformer");
    DezPatch* geometry = DezPatch::Create(mManager, "geometry");
    DezGeometryWeightedMap* map = DezGeometryWeightedMap::Create(mManager, "map");
    DezSkin* skin = DezSkin::Create(mManager, "skin");
    DezCluster* cluster = DezCluster::Create(mManager, "cluster");
    DezScene* scene = DezScene::Create(mManager, "scene");
    // The null rows pass recursive as true, so the refusal can only come from the null pointer and
    // not from the flag.
    const Case cases[] = {
        {"null object", nullptr, plain, true, false},
        {"null source", node, nullptr, true, false},
        {"scene takes anything", scene, plain, false, true},
        {"node takes its attribute", node, attribute, false, true},
        {"node takes constraints", node, constraint, false, true},
        {"node takes deformers", node, deformer, false, true},
        {"node, other: recursive", node, plain, true, true},
        {"node, other: not recursive", node, plain, false, false},
        {"geometry takes deformers", geometry, deformer, false, true},
        {"geometry takes weighted maps", geometry, map, false, true},
        {"geometry, other", geometry, plain, false, false},
        {"skin takes clusters", skin, cluster, false, true},
        {"skin, other", skin, plain, true, true},
        {"other", plain, cluster, false, false},
        {"other, recursive", plain, cluster, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mManager->CanAutoDestroySrcObject(c.object, c.source, c.recursive), c.expected) << c.what;
}

TEST_F(RegistryTest, SharedNodeAttributeSurvivesTheFirstNode)
{
    DezNode* first = DezNode::Create(mManager, "first");
    DezNode* second = DezNode::Create(mManager, "second");
    DezMesh* attribute = DezMesh::Create(mManager, "shared");
    first->ConnectSrcObject(attribute);
    second->ConnectSrcObject(attribute);
    // The same class pair gives true in the rule table; here the attribute's second destination is
    // what turns the answer to false.
    EXPECT_FALSE(mManager->CanAutoDestroySrcObject(first, attribute, false));
    first->Destroy();
    // Has to be an ASSERT, because the next line dereferences the attribute.
    ASSERT_TRUE(Registered(attribute));
    EXPECT_EQ(attribute->GetDstObjectCount(), 1);
    EXPECT_TRUE(mManager->CanAutoDestroySrcObject(second, attribute, false));
    second->Destroy();
    EXPECT_FALSE(Registered(attribute));
}

// Destroy(false) leaves only the class-pair rule at work, so the clusters go with the skin and the
// plain object stays. The survivor must also lose its link to the skin, hence a destination count
// of 0.
TEST_F(RegistryTest, SkinTakesItsClustersOnly)
{
    DezSkin* skin = DezSkin::Create(mManager, "skin");
    DezCluster* a = DezCluster::Create(skin, "a");
    DezCluster* b = DezCluster::Create(skin, "b");
    DezObject* other = DezObject::Create(skin, "other");
    skin->Destroy(false);
    EXPECT_FALSE(Registered(a));
    EXPECT_FALSE(Registered(b));
    ASSERT_TRUE(Registered(other));
    EXPECT_EQ(other->GetDstObjectCount(), 0);
}

TEST_F(RegistryTest, WipeModeSparesSourcesAndLeavesNoDanglingConnection)
{
    DezSkin* skin = DezSkin::Create(mManager, "skin");
    DezCluster* cluster = DezCluster::Create(mManager, "cluster");
    DezObject* holder = DezObject::Create(mManager, "holder");
    skin->ConnectSrcObject(cluster);
    holder->ConnectSrcObject(cluster);
    // Wipe mode is on for this single Destroy call only, so the later cluster->Destroy() runs in
    // the normal mode.
    DezObject::SetWipeMode(true);
    skin->Destroy(false);
    DezObject::SetWipeMode(false);
    EXPECT_TRUE(Registered(cluster));
    // The holder is a second destination, which separates the two links: the cluster's count drops
    // from 2 to 1, and the one left must be the holder's.
    EXPECT_EQ(holder->GetSrcObjectCount(), 1);
    EXPECT_EQ(cluster->GetDstObjectCount(), 1); // the skin's entry went with its page
    cluster->Destroy();                         // touches no freed page
    EXPECT_EQ(holder->GetSrcObjectCount(), 0);
}

TEST_F(RegistryTest, SceneDestructionIsBatchedAndKeepsRegistrationOrder)
{
    const int base = mManager->GetObjectCount();
    DezScene* scene = DezScene::Create(mManager, "scene");
    const int sceneObjects = mManager->GetObjectCount() - base; // root node, settings, cameras
    std::vector<DezObject*> kept;
    for (int i = 0; i < 50; ++i)
    {
        // Survivors and scene members alternate, so the removal has to close 50 separate gaps
        // rather than cut off one tail. For example, kept[10] starts at base + sceneObjects + 20
        // and must end at base + 10.
        kept.push_back(DezObject::Create(mManager, "kept"));
        DezNode::Create(scene, "member");
    }
    EXPECT_EQ(mManager->GetObjectCount(), base + sceneObjects + 100);
    scene->Destroy();
    ASSERT_EQ(mManager->GetObjectCount(), base + 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(mManager->GetObject(base + i), kept[static_cast<size_t>(i)]);
    // Later registrations append after the survivors.
    DezObject* later = DezObject::Create(mManager, "later");
    EXPECT_EQ(mManager->GetObject(base + 50), later);
}

TEST_F(RegistryTest, UnregisterInsideTheBracketWaitsForItsEnd)
{
    DezObject* object = DezObject::Create(mManager, "o");
    const int count = mManager->GetObjectCount();
    // The depth runs 1, 2, 1, 0 over the calls below, and the extra decrease leaves it at 0. While
    // the bracket is open, the unregistered object still counts in the list.
    mManager->IncreaseDestroyingSceneFlag();
    mManager->UnregisterObject(object);
    EXPECT_EQ(mManager->GetObjectCount(), count);
    mManager->IncreaseDestroyingSceneFlag(); // nested
    mManager->DecreaseDestroyingSceneFlag();
    // The removal is expected to be done once the nested pair closes, although one level is still
    // open.
    EXPECT_EQ(mManager->GetObjectCount(), count - 1);
    mManager->DecreaseDestroyingSceneFlag();
    mManager->DecreaseDestroyingSceneFlag(); // below zero: nothing
    EXPECT_EQ(mManager->GetObjectCount(), count - 1);
    // Unregistering only takes the object off the list and does not delete it, so the pointer can
    // be registered again.
    mManager->RegisterObject(object);
    EXPECT_EQ(mManager->GetObjectCount(), count);
}

// Objects flagged eSystem survive Clear, while the unflagged object and the scene with its own
// objects go. The survivors come back reversed: s1, s2 becomes s2, s1, so an index read before
// Clear no longer holds.
TEST_F(RegistryTest, ClearKeepsSystemObjectsInReverseOrder)
{
    DezObject* s1 = DezObject::Create(mManager, "s1");
    DezObject* s2 = DezObject::Create(mManager, "s2");
    s1->SetObjectFlags(DezObject::eSystem, true);
    s2->SetObjectFlags(DezObject::eSystem, true);
    DezObject::Create(mManager, "gone");
    DezScene::Create(mManager, "scene");
    const int systemDocuments = 3; // the manager's three libraries
    mManager->Clear();
    ASSERT_EQ(mManager->GetObjectCount(), 2);
    EXPECT_EQ(mManager->GetObject(0), s2);
    EXPECT_EQ(mManager->GetObject(1), s1);
    EXPECT_EQ(mManager->GetDocumentCount(), systemDocuments);
}

TEST_F(RegistryTest, RemoveObjectsOfTypeLeavesDocuments)
{
    DezDocument* document = DezDocument::Create(mManager, "document");
    DezObject* plain = DezObject::Create(mManager, "plain");
    // Read before the mesh and patch exist, so the count must return to exactly this value once
    // both are removed.
    const int objects = mManager->GetObjectCount();
    DezMesh* mesh = DezMesh::Create(mManager, "mesh");
    DezPatch* patch = DezPatch::Create(mManager, "patch");
    const int documents = mManager->GetDocumentCount();
    // Matches derived classes as well: the mesh and the patch go although neither was created as a
    // plain DezNodeAttribute.
    mManager->RemoveObjectsOfType(DezNodeAttribute::ClassId);
    EXPECT_EQ(mManager->GetObjectCount(), objects);
    EXPECT_FALSE(Registered(mesh));
    EXPECT_FALSE(Registered(patch));
    EXPECT_TRUE(Registered(plain));
    EXPECT_TRUE(Registered(document));
    EXPECT_EQ(mManager->GetDocumentCount(), documents);
}

TEST_F(RegistryTest, ManagerDestroysCharacterPosesInWipeMode)
{
    DezCharacterPose* pose = DezCharacterPose::Create(mManager, "pose");
    DezNode* node = DezNode::Create(mManager, "node");
    // The node can now be reached both through the pose and through the manager's own list.
    pose->ConnectSrcObject(node);
    mManager->Destroy(); // must not destroy the node twice
    // Keeps TearDown from destroying the manager again.
    mManager = nullptr;
    // The flag is static and can be read without a manager; it must be off again, or objects in
    // later tests would be destroyed in wipe mode.
    EXPECT_FALSE(DezObject::GetWipeMode());
}

TEST_F(RegistryTest, SceneReferences)
{
    DezObject* reference = DezObject::Create(mManager, "ref");
    EXPECT_FALSE(mManager->RemoveReference(reference));
    EXPECT_EQ(mManager->AddReference(reference), 0);
    EXPECT_TRUE(reference->GetObjectFlags(DezObject::eSystem));
    EXPECT_EQ(mManager->GetReferenceCount(), 1);
    EXPECT_EQ(mManager->GetReference(0), reference);
    // Clearing drops the system flag but keeps the entry, which is why RemoveReference still finds
    // it afterwards and returns true.
    EXPECT_TRUE(mManager->ClearReference(reference));
    EXPECT_FALSE(reference->GetObjectFlags(DezObject::eSystem));
    EXPECT_TRUE(mManager->RemoveReference(reference));
    EXPECT_EQ(mManager->GetReferenceCount(), 0);
}

TEST_F(RegistryTest, UnregisteringAClassDestroysItsObjectsFirst)
{
    DezClassId id =
        mManager->Internal_RegisterDezClass("Transient", DezObject::ClassId, &DezObject::Allocate);
    DezObject* object = mManager->CreateNewObjectFromClassId(id, "t");
    ASSERT_NE(object, nullptr);
    const int count = mManager->GetObjectCount();
    // Leaves object dangling, so only the counts are checked from here on. The caller's id becomes
    // invalid too.
    mManager->Internal_UnregisterDezClass(id);
    EXPECT_FALSE(id.IsValid());
    EXPECT_EQ(mManager->GetObjectCount(), count - 1);
    EXPECT_FALSE(mManager->FindClass("Transient").IsValid());
}

TEST_F(RegistryTest, UnregisteringAShadowedRecordLeavesTheRegisteredOne)
{
    // Copied first, so that the lookups at the end can be compared with the built-in id.
    const DezClassId node = DezNode::ClassId;
    // Same name and file type as a built-in class: kept out of both registries.
    DezClassId shadow = mManager->Internal_RegisterDezClass("DezNode", DezObject::ClassId,
                                                            &DezObject::Allocate, "Model", nullptr);
    ASSERT_TRUE(shadow.IsValid());
    EXPECT_NE(shadow, node);
    // The shadow shares its name and file type with the built-in class, so removal must go by the
    // record itself; removing by name would take out the built-in's entries.
    mManager->Internal_UnregisterDezClass(shadow);
    EXPECT_EQ(mManager->FindClass("DezNode"), node);
    EXPECT_EQ(mManager->FindDezFileClass("Model", nullptr), node);
    // An exact total, so it has to be updated whenever the set of registered classes changes.
    EXPECT_EQ(DezManager::GetDezClassCount(), 99);
}
