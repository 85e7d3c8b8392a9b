// Scenes: construction, typed member access, the current animation stack, the
// inherit-type fix, time-warp sets, copy and clear. Classes a scene reaches through
// their records only (character poses) are stood in for by small test classes bound
// to those records.
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <string>

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezskeleton.h"
#include "diviva/scenegraph/dezvideo.h"

using namespace diviva;

namespace scenetest
{

// Each test starts with a fresh manager, and destroying it in TearDown ends what the test left
// behind. Objects created on a scene become its members at once, while those created on the
// manager stay outside until they are added; the tests use both ways on purpose.
struct SceneTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    // Whether an object of that unique id is registered (an address may be reused).
    bool AliveId(uint64_t id)
    {
        // The manager lists objects and documents separately, so both lists are searched before an
        // id counts as gone.
        for (int i = 0; i < mManager->GetObjectCount(); ++i)
            if (mManager->GetObject(i)->GetUniqueID() == id)
                return true;
        for (int i = 0; i < mManager->GetDocumentCount(); ++i)
            if (mManager->GetDocument(i)->GetUniqueID() == id)
                return true;
        return false;
    }
    // Reads the id through the pointer, so the object must still exist when this is called. For an
    // object that may have been destroyed, save its id beforehand and ask AliveId.
    bool Alive(const DezObject* object) { return AliveId(object->GetUniqueID()); }
    // Lists the members in connection order, so a comparison also catches a member that moved. The
    // comma depends on the index and not on the text so far, which keeps an unnamed member visible
    // as an empty place.
    static std::string MemberNames(const DezObject& scene)
    {
        std::string names;
        for (int i = 0; i < scene.GetSrcObjectCount(); ++i)
            names += std::string(i ? "," : "") + scene.GetSrcObject(i)->GetName();
        return names;
    }
    DezManager* mManager = nullptr;
};

TEST_F(SceneTest, NewSceneHoldsRootSettingsAndEvaluator)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    ASSERT_NE(scene, nullptr);
    // The root node, the settings and the evaluator are connected in this order; the checks on
    // source objects 0, 1 and 2 below rely on it.
    EXPECT_EQ(MemberNames(*scene), "RootNode,GlobalSettings,DivIvaSceneEvaluator");
    ASSERT_NE(scene->GetRootNode(), nullptr);
    EXPECT_EQ(scene->GetSrcObject(0), scene->GetRootNode());
    // The root node counts as a node of the scene, so a new scene has one, and indices 1 and -1
    // lie outside the range and give null.
    EXPECT_EQ(scene->GetNodeCount(), 1);
    EXPECT_EQ(scene->GetNode(0), scene->GetRootNode());
    EXPECT_EQ(scene->GetNode(1), nullptr);
    EXPECT_EQ(scene->GetNode(-1), nullptr);
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    EXPECT_EQ(scene->GetSrcObject(1), scene->GetGlobalSettings());
    ASSERT_NE(scene->GetAnimationEvaluator(), nullptr);
    EXPECT_EQ(scene->GetSrcObject(2), scene->GetAnimationEvaluator());
    EXPECT_EQ(scene->GetCurrentAnimationStack(), nullptr);
    EXPECT_EQ(scene->GetRootNode()->GetScene(), scene);
    EXPECT_EQ(scene->GetDocumentInfo() != nullptr, true);
    // Compares addresses: the accessor must hand out the object the scene holds, not a copy, or
    // changes made through the reference would be lost.
    EXPECT_EQ(&scene->GetGlobalLightSettings(), scene->mGlobalLightSettings);

    // The cast selects the overload that takes an object. Without a container no scene is made and
    // the result is null.
    EXPECT_EQ(DezScene::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
    // A scene created on another scene becomes an ordinary member of it, and its GetScene names
    // the outer scene, not itself.
    DezScene* inner = DezScene::Create(scene, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(scene->IsMember(inner));
    EXPECT_EQ(inner->GetScene(), scene);
}

TEST_F(SceneTest, CurrentAnimationStackFollowsActiveNameAndIsCached)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    DezAnimStack* a = DezAnimStack::Create(scene, "A");
    scene->ActiveAnimStackName.Set(DezString("B"));
    // A single stack is chosen whatever the name says.
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a);

    DezAnimStack* b = DezAnimStack::Create(scene, "B");
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a) << "cached";
    // Setting null empties the cache, so the next call searches by name again. Without this step
    // the earlier choice, a, would be returned whatever the name says.
    scene->SetCurrentAnimationStack(nullptr);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), b);
    scene->SetCurrentAnimationStack(nullptr);
    // With two stacks and no match for "C", the search falls back to the first stack, a.
    scene->ActiveAnimStackName.Set(DezString("C"));
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a);
    scene->SetCurrentAnimationStack(nullptr);
    scene->ActiveAnimStackName.Set(DezString("b"));
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a) << "names compare case-sensitively";

    // An explicit choice wins over the name: the active name is still "b", which matches neither
    // stack, yet b is returned.
    scene->SetCurrentAnimationStack(b);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), b);
    // Destroying the current stack leaves no dangling cache.
    b->Destroy();
    // Only a is left after b is gone, so the new search ends there.
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a);
}

TEST_F(SceneTest, AttributeTypesMapToClasses)
{
    // The numbers are cast to the enum so that values outside the table can be tried too: 22 and
    // -1 give the general DezNodeAttribute, as 0 does. Types 2 and 12 share DezMarker.
    const struct
    {
        int type;
        const char* className;
    } cases[] = {{0, "DezNodeAttribute"},  {1, "DezNull"},           {2, "DezMarker"},
                 {3, "DezSkeleton"},       {4, "DezMesh"},           {5, "DezNurbs"},
                 {6, "DezPatch"},          {7, "DezCamera"},         {8, "DezCameraStereo"},
                 {9, "DezCameraSwitcher"}, {10, "DezLight"},         {11, "DezOpticalReference"},
                 {12, "DezMarker"},        {13, "DezNurbsCurve"},    {14, "DezTrimNurbsSurface"},
                 {15, "DezBoundary"},      {16, "DezNurbsSurface"},  {17, "DezShape"},
                 {18, "DezLODGroup"},      {19, "DezSubDiv"},        {20, "DezCachedEffect"},
                 {21, "DezLine"},          {22, "DezNodeAttribute"}, {-1, "DezNodeAttribute"}};
    for (const auto& c : cases)
    {
        const DezClassId id =
            DezScene::ConvertAttributeTypeToClassID(static_cast<DezNodeAttribute::EType>(c.type));
        // Checked with an assertion that ends the test, because the name is read from the id next.
        ASSERT_TRUE(id.IsValid()) << c.type;
        EXPECT_STREQ(id.GetName(), c.className) << c.type;
    }
}

TEST_F(SceneTest, FixInheritTypeCorrectsFlaggedSkeletonsUnderNonSkeletons)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    // Builds a node that starts with eInheritRrs both in its property and in its transform. The
    // correction has to change the two together, so they must begin equal for the checks below to
    // mean something.
    auto makeNode = [&](const char* name, DezNode* parent, bool skeleton, bool flagged)
    {
        DezNode* node = DezNode::Create(scene, name);
        if (skeleton)
            node->SetNodeAttribute(DezSkeleton::Create(scene, name));
        node->mCorrectInheritType = flagged;
        node->InheritType.Set(DezTransform::eInheritRrs);
        node->GetTransform().SetInheritType(DezTransform::eInheritRrs);
        parent->AddChild(node);
        return node;
    };
    DezNode* root = scene->GetRootNode();
    // The tree is root, top, null, with fixed and unflagged under null and chained under fixed. A
    // node is corrected when it is flagged, has a skeleton attribute and its parent has none; each
    // node from null down, except fixed, fails one of these conditions.
    DezNode* top = makeNode("top", root, true, true);          // the node FixInheritType is called on
    DezNode* null = makeNode("null", top, false, true);        // not a skeleton
    DezNode* fixed = makeNode("fixed", null, true, true);      // skeleton under a null: fixed
    DezNode* chained = makeNode("chained", fixed, true, true); // skeleton under a skeleton: kept
    DezNode* unflagged = makeNode("unflagged", null, true, false);

    // The parent of null is top, so the walk starts there. The start node itself is left as it is:
    // top keeps eInheritRrs although it meets the conditions, and changes only when the walk
    // starts one level higher.
    scene->FixInheritType(null->GetParent());
    EXPECT_EQ(top->InheritType.Get(), DezTransform::eInheritRrs);
    EXPECT_EQ(null->InheritType.Get(), DezTransform::eInheritRrs);
    EXPECT_EQ(fixed->InheritType.Get(), DezTransform::eInheritRSrs);
    EXPECT_EQ(fixed->GetTransform().GetInheritType(), DezTransform::eInheritRSrs);
    EXPECT_EQ(chained->InheritType.Get(), DezTransform::eInheritRrs);
    EXPECT_EQ(unflagged->InheritType.Get(), DezTransform::eInheritRrs);

    // Called on the root node, the flagged skeleton "top" under the (non-skeleton) root is fixed.
    scene->FixInheritType(root);
    EXPECT_EQ(top->InheritType.Get(), DezTransform::eInheritRSrs);
    // A null start node must be accepted without a crash; there is no result to compare.
    scene->FixInheritType(nullptr);
}

TEST_F(SceneTest, FixInheritTypeSurvivesCyclesAndDepth)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    // A long chain: the walk must not recurse once per level.
    DezNode* parent = scene->GetRootNode();
    // With 20000 levels, a walk using one call frame per level could exhaust the call stack. An
    // explicit list of pending nodes has no such limit.
    for (int i = 0; i < 20000; ++i)
    {
        DezNode* child = DezNode::Create(scene, "n");
        parent->ConnectSrcObject(child);
        parent = child;
    }
    // A flagged skeleton at the bottom, under a plain node: the walk reaches and fixes it.
    DezNode* bottom = DezNode::Create(scene, "bottom");
    bottom->SetNodeAttribute(DezSkeleton::Create(scene, "bone"));
    bottom->mCorrectInheritType = true;
    bottom->InheritType.Set(DezTransform::eInheritRrs);
    parent->ConnectSrcObject(bottom);
    // A malformed graph: the bottom node holds the root as a child again.
    bottom->ConnectSrcObject(scene->GetRootNode());
    // From the bottom node the walk can reach the root again, so it must notice nodes it has
    // already visited or it would never return.
    scene->FixInheritType(scene->GetRootNode());
    // Opens the loop again before the manager is destroyed, so that teardown meets a plain chain.
    bottom->DisconnectSrcObject(scene->GetRootNode());
    EXPECT_EQ(bottom->InheritType.Get(), DezTransform::eInheritRSrs);
    EXPECT_EQ(bottom->GetTransform().GetInheritType(), DezTransform::eInheritRSrs);
}

TEST_F(SceneTest, TypedMemberFamilies)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    // The phong is a member from its creation and is counted as a material through its base class,
    // which is why the count is already 1 before plain is added.
    DezSurfacePhong* phong = DezSurfacePhong::Create(scene, "phong");
    DezSurfaceMaterial* plain = DezSurfaceMaterial::Create(mManager, "plain");
    DezFileTexture* file = DezFileTexture::Create(scene, "file");
    DezVideo* video = DezVideo::Create(mManager, "video");
    DezGenericNode* generic = DezGenericNode::Create(mManager, "generic");

    EXPECT_EQ(scene->GetMaterialCount(), 1);
    EXPECT_TRUE(scene->AddMaterial(plain));
    EXPECT_FALSE(scene->AddMaterial(plain)) << "a member is connected once";
    EXPECT_FALSE(scene->AddMaterial(nullptr));
    EXPECT_EQ(scene->GetMaterialCount(), 2);
    EXPECT_EQ(scene->GetMaterial(0), phong);
    EXPECT_EQ(scene->GetMaterial(1), plain);
    EXPECT_EQ(scene->GetMaterial(2), nullptr);
    EXPECT_EQ(scene->GetMaterial("plain"), plain);
    EXPECT_EQ(scene->GetMaterial("missing"), nullptr);
    // GetMaterial takes an index or a name; the cast makes clear that a null name is meant, which
    // finds nothing.
    EXPECT_EQ(scene->GetMaterial(static_cast<const char*>(nullptr)), nullptr);

    // Three stale entries are put in first. Filling must replace them: appending would leave five
    // entries instead of two.
    DezArray<DezSurfaceMaterial*> materials;
    materials.Add(nullptr);
    materials.Add(nullptr);
    materials.Add(nullptr);
    scene->FillMaterialArray(materials);
    ASSERT_EQ(materials.GetCount(), 2);
    EXPECT_EQ(materials[0], phong);
    EXPECT_EQ(materials[1], plain);
    // Removing the phong closes the gap, so plain moves from index 1 to index 0. A second removal
    // finds no such member and returns false.
    EXPECT_TRUE(scene->RemoveMaterial(phong));
    EXPECT_FALSE(scene->RemoveMaterial(phong));
    EXPECT_EQ(scene->GetMaterial(0), plain);

    EXPECT_EQ(scene->GetTextureCount(), 1);
    EXPECT_EQ(scene->GetTexture("file"), file);
    DezArray<DezTexture*> textures;
    scene->FillTextureArray(textures);
    ASSERT_EQ(textures.GetCount(), 1);
    EXPECT_EQ(textures[0], file);
    EXPECT_TRUE(scene->RemoveTexture(file));
    // The array still holds the texture from the first fill; filling from a scene without textures
    // must empty it.
    scene->FillTextureArray(textures);
    EXPECT_EQ(textures.GetCount(), 0);

    EXPECT_TRUE(scene->AddVideo(video));
    EXPECT_EQ(scene->GetVideoCount(), 1);
    EXPECT_EQ(scene->GetVideo(0), video);
    EXPECT_TRUE(scene->RemoveVideo(video));
    EXPECT_EQ(scene->GetVideoCount(), 0);

    EXPECT_TRUE(scene->AddGenericNode(generic));
    EXPECT_EQ(scene->GetGenericNode("generic"), generic);
    // A literal 0 is taken as an index here, not as a null name.
    EXPECT_EQ(scene->GetGenericNode(0), generic);
    EXPECT_TRUE(scene->RemoveGenericNode(generic));
    EXPECT_EQ(scene->GetGenericNodeCount(), 0);

    DezNode* node = DezNode::Create(mManager, "Node");
    EXPECT_TRUE(scene->AddNode(node));
    EXPECT_EQ(scene->GetNodeCount(), 2);
    // The name must match in full and in case: neither "node" nor the shorter "Nod" finds the
    // node.
    EXPECT_EQ(scene->FindNodeByName("Node"), node);
    EXPECT_EQ(scene->FindNodeByName("node"), nullptr);
    EXPECT_EQ(scene->FindNodeByName("Nod"), nullptr);
    EXPECT_TRUE(scene->RemoveNode(node));
    EXPECT_EQ(scene->FindNodeByName("Node"), nullptr);

    EXPECT_EQ(scene->GetGeometryCount(), 0);
    EXPECT_EQ(scene->GetGeometry(0), nullptr);
    EXPECT_EQ(scene->GetCharacterCount(), 0);
    // The result is the index of the new object, so 0 means the first one and not a failure. The
    // same holds for the control set plug below, whose count is then 1.
    EXPECT_EQ(scene->CreateCharacter("c"), 0);
    EXPECT_EQ(scene->CreateControlSetPlug("p"), 0);
    EXPECT_EQ(scene->GetControlSetPlugCount(), 1);
    scene->DestroyCharacter(0);
    EXPECT_EQ(scene->GetCharacterCount(), 0);
    EXPECT_EQ(scene->GetCurveOnSurfaceCount(), 0);
}

TEST_F(SceneTest, CharacterPosesAreCreatedOnceAndDestroyedByIndex)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    EXPECT_EQ(scene->CreateCharacterPose("p0"), 0);
    EXPECT_EQ(scene->CreateCharacterPose("p1"), 1);
    EXPECT_EQ(scene->GetCharacterPoseCount(), 2);
    // Three members come with a new scene and two are the poses, which makes five. Connecting each
    // pose a second time would show up as seven.
    EXPECT_EQ(scene->GetSrcObjectCount(), 5) << "each pose is connected once";
    DezObject* p1 = scene->GetCharacterPose(1);
    // Indices outside the range, 7 and -1, are ignored; the count of 1 after the next call shows
    // that they removed nothing. Destroying index 0 then moves p1 down from index 1 to 0.
    scene->DestroyCharacterPose(7);
    scene->DestroyCharacterPose(-1);
    scene->DestroyCharacterPose(0);
    EXPECT_EQ(scene->GetCharacterPoseCount(), 1);
    EXPECT_EQ(scene->GetCharacterPose(0), p1);
}

// The reference count of the entry stored under a take name.
int RefCount(DezScene& scene, const char* name)
{
    int index = -1;
    // The table stores its entries as plain integers, so the value is cast back to a pointer. A
    // zero value becomes a null entry and is reported as count 0.
    auto* entry = reinterpret_cast<DezTimeWarpEntry*>(scene.mTakeTimeWarpSet.Get(name, &index));
    return entry ? entry->mRefCount : 0;
}

TEST_F(SceneTest, TimeWarpSetsAreSharedByCopiesAndFreedWithTheLast)
{
    DezScene* source = DezScene::Create(mManager, "source");
    DezMultiMap* walk = source->AddTakeTimeWarpSet("Walk");
    DezMultiMap* run = source->AddTakeTimeWarpSet("Run");
    ASSERT_NE(walk, nullptr);
    // A recognisable pair, 7 to 70, which is looked up again after the source scene is gone.
    walk->Add(7, 70);
    EXPECT_EQ(source->GetTakeTimeWarpSet("Walk"), walk);
    EXPECT_EQ(source->GetTakeTimeWarpSet("Jump"), nullptr);
    EXPECT_EQ(source->GetTakeTimeWarpSet(nullptr), nullptr);
    EXPECT_EQ(source->AddTakeTimeWarpSet(nullptr), nullptr);

    DezScene* copy = DezScene::Create(mManager, "copy");
    DezMultiMap* own = copy->AddTakeTimeWarpSet("Own");
    ASSERT_NE(own, nullptr);
    // Copying first gives up the target's own entries and then shares those of the source. The
    // maps are not duplicated: both scenes return the same pointers, and the count of each shared
    // entry rises from 1 to 2.
    copy->Copy(*source);
    EXPECT_EQ(copy->GetTakeTimeWarpSet("Own"), nullptr) << "the copy's own entries are released";
    EXPECT_EQ(copy->GetTakeTimeWarpSet("Walk"), walk);
    EXPECT_EQ(copy->GetTakeTimeWarpSet("Run"), run);
    EXPECT_EQ(RefCount(*source, "Walk"), 2);
    EXPECT_EQ(RefCount(*copy, "Run"), 2);

    // A scene is both giver and receiver here. Releasing its entries as for another source would
    // change the counts, so they must still read 2.
    copy->Copy(*copy); // copying onto itself changes nothing
    EXPECT_EQ(RefCount(*copy, "Walk"), 2);

    // The source gives up its share, so the count falls from 2 to 1 and the map stays usable
    // through the copy.
    source->Destroy(true);
    EXPECT_EQ(RefCount(*copy, "Walk"), 1);
    EXPECT_EQ(copy->GetTakeTimeWarpSet("Walk")->Get(7), 70u);
    copy->Destroy(true); // frees both entries (the leak checker watches)
}

TEST_F(SceneTest, DecreaseReferencesKeepsSharedEntries)
{
    DezCharPtrSet table(4);
    // The entries are made by hand and put straight into a table, without a scene. The test does
    // not free them itself; that is left to the function once their count runs out.
    auto* shared = DezNew<DezTimeWarpEntry>();
    shared->mRefCount = 2;
    auto* single = DezNew<DezTimeWarpEntry>();
    table.Add("a", reinterpret_cast<unsigned long long>(single));
    table.Add("b", reinterpret_cast<unsigned long long>(shared));
    // The first pass drops single, which had one holder, and lowers shared from 2 to 1. The second
    // pass takes shared from 1 to 0 and leaves the table empty.
    DecreaseTimeWarpSetReferencesAndUpdate(table);
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetFromIndex(0), reinterpret_cast<unsigned long long>(shared));
    EXPECT_EQ(shared->mRefCount, 1);
    DecreaseTimeWarpSetReferencesAndUpdate(table);
    EXPECT_EQ(table.GetCount(), 0);
}

TEST_F(SceneTest, CopyTakesSettingsButKeepsRootAndEvaluator)
{
    DezScene* source = DezScene::Create(mManager, "source");
    source->GetGlobalSettings()->SetTimeMode(DezTime::eFrames60);
    source->GetGlobalLightSettings().SetFogDensity(0.25);
    source->ActiveAnimStackName.Set(DezString("Walk"));
    DezScene* target = DezScene::Create(mManager, "target");
    // Both pointers are saved before the copy so that the checks below can tell a kept object from
    // a replaced one. Settings are copied by value into the target, while its structure stays its
    // own.
    DezNode* root = target->GetRootNode();
    DezAnimEvaluator* evaluator = target->GetAnimationEvaluator();
    target->Copy(*source);
    EXPECT_EQ(target->GetGlobalSettings()->GetTimeMode(), DezTime::eFrames60);
    EXPECT_DOUBLE_EQ(target->GetGlobalLightSettings().GetFogDensity(), 0.25);
    EXPECT_EQ(target->ActiveAnimStackName.Get(), DezString("Walk"));
    EXPECT_EQ(target->GetRootNode(), root);
    EXPECT_EQ(target->GetAnimationEvaluator(), evaluator);
    // The root node of the source is not brought along; a second root would make this 2.
    EXPECT_EQ(target->GetNodeCount(), 1);
}

TEST_F(SceneTest, ClearKeepsRootAndEvaluatorAndMakesNewSettings)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    DezNode* root = scene->GetRootNode();
    DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
    DezNode* child = DezNode::Create(scene, "child");
    root->AddChild(child);
    DezSurfacePhong* material = DezSurfacePhong::Create(scene, "material");
    // The material is now reachable from the scene and from the child, so clearing meets it on two
    // paths and must still destroy it just once.
    child->ConnectSrcObject(material);
    ASSERT_TRUE(scene->CreateAnimStack("Walk"));
    DezTakeInfo take;
    take.mName = "Walk";
    ASSERT_TRUE(scene->SetTakeInfo(take));
    scene->ActiveAnimStackName.Set(DezString("Walk"));
    scene->GetGlobalSettings()->SetTimeMode(DezTime::eFrames60);
    scene->GetGlobalLightSettings().SetFogDensity(0.5);
    // This call also fills the cache of the current stack, so the null result after Clear shows
    // that the cache was dropped with the stack.
    EXPECT_NE(scene->GetCurrentAnimationStack(), nullptr);
    DezCameraSwitcher* switcher = DezCameraSwitcher::Create(scene, "switcher");
    DezNode* switcherNode = DezNode::Create(scene, "switcher node");
    switcherNode->SetNodeAttribute(switcher);
    root->AddChild(switcherNode);
    scene->GetGlobalCameraSettings().SetCameraSwitcher(switcher);

    // The ids are saved while the objects exist; after Clear their pointers may no longer be read.
    const uint64_t childId = child->GetUniqueID();
    const uint64_t materialId = material->GetUniqueID();
    scene->Clear();
    // The destroyed switcher is no longer held, and a new one can be set.
    EXPECT_EQ(scene->GetGlobalCameraSettings().GetCameraSwitcher(), nullptr);
    DezCameraSwitcher* next = DezCameraSwitcher::Create(scene, "next");
    scene->GetGlobalCameraSettings().SetCameraSwitcher(next);
    EXPECT_EQ(scene->GetGlobalCameraSettings().GetCameraSwitcher(), next);
    // The settings let go of the switcher before it is destroyed, so they are not left holding it.
    scene->GetGlobalCameraSettings().SetCameraSwitcher(nullptr);
    next->Destroy();
    EXPECT_EQ(scene->GetRootNode(), root);
    EXPECT_EQ(scene->GetAnimationEvaluator(), evaluator);
    EXPECT_TRUE(Alive(root));
    EXPECT_FALSE(AliveId(childId));
    EXPECT_FALSE(AliveId(materialId));
    // A new scene lists the settings second. Here they come last, because Clear makes new ones and
    // connects them behind the two members it kept.
    EXPECT_EQ(MemberNames(*scene), "RootNode,DivIvaSceneEvaluator,GlobalSettings");
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    // The checks ask only that the old values are gone, so the defaults can change without
    // breaking this test.
    EXPECT_NE(scene->GetGlobalSettings()->GetTimeMode(), DezTime::eFrames60);
    EXPECT_NE(scene->GetGlobalLightSettings().GetFogDensity(), 0.5);
    EXPECT_EQ(scene->ActiveAnimStackName.Get(), DezString());
    EXPECT_EQ(scene->mTakeInfoArray.GetCount(), 0);
    // Unlike the global settings, the document information is not made again; it stays null until
    // someone sets it.
    EXPECT_EQ(scene->GetDocumentInfo(), nullptr);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), nullptr);
    EXPECT_EQ(root->GetChildCount(), 0);
}

TEST_F(SceneTest, DocumentInfoSetAfterClearEndsOnce)
{
    // Cleared, given new information (as a reader does), then ended with the
    // manager: the information is destroyed once (the sanitizer build sees a second).
    // The document alone owns it: the manager no longer lists it, so destroying the
    // manager's objects of its class leaves the document's information alive.
    DezManager* manager = DezManager::Create();
    auto registeredInfos = [manager] {
        int count = 0;
        for (int i = 0; i < manager->GetObjectCount(); ++i)
            count += manager->GetObject(i)->GetClassId().Is(DezDocumentInfo::ClassId) ? 1 : 0;
        return count;
    };
    DezScene* scene = DezScene::Create(manager, "scene");
    scene->Clear();
    ASSERT_EQ(scene->GetDocumentInfo(), nullptr);
    DezDocumentInfo* info = DezDocumentInfo::Create(manager, "read");
    EXPECT_EQ(registeredInfos(), 1);
    // Setting the information hands it over to the scene: the manager listed one object of this
    // class before the call and lists none after it.
    scene->SetDocumentInfo(info);
    EXPECT_EQ(scene->GetDocumentInfo(), info);
    EXPECT_EQ(registeredInfos(), 0);
    // This time Clear meets information that was set from outside rather than made with the scene,
    // and the place must be free again for the next one.
    scene->Clear();
    scene->SetDocumentInfo(DezDocumentInfo::Create(manager, "again"));
    ASSERT_EQ(registeredInfos(), 0);
    // Destroys what the manager lists of this class. If the scene's information were still listed,
    // it would be destroyed here and the scene would be left with a dead pointer.
    manager->RemoveObjectsOfType(DezDocumentInfo::ClassId);
    ASSERT_NE(scene->GetDocumentInfo(), nullptr);
    EXPECT_STREQ(scene->GetDocumentInfo()->GetName(), "again");
    manager->Destroy();
}

TEST_F(SceneTest, ClearRemakesARootNodeTakenAlongByAMember)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    // A member holding the root node as a source destroys it when destroyed recursively.
    DezObject* holder = DezObject::Create(scene, "holder");
    holder->ConnectSrcObject(scene->GetRootNode());
    scene->Clear();
    // The old root node went with the holder, so the pointer is fetched anew from the scene. Clear
    // must notice the loss and connect a new root, which is then the one node of the scene.
    ASSERT_NE(scene->GetRootNode(), nullptr);
    EXPECT_TRUE(Alive(scene->GetRootNode()));
    EXPECT_EQ(scene->GetNodeCount(), 1);
    EXPECT_EQ(scene->GetNode(0), scene->GetRootNode());
    EXPECT_NE(scene->GetAnimationEvaluator(), nullptr);
}

TEST_F(SceneTest, ManagerDefaultEvaluatorIsResetByClearOnlyWhenItExists)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    scene->Clear();
    // Peek reports the default evaluator without making one, whereas the Get call below creates
    // it. The null result shows that Clear did not create an evaluator just to reset it.
    EXPECT_EQ(mManager->PeekDefaultAnimationEvaluator(), nullptr);
    DezAnimEvaluator* fallback = mManager->GetDefaultAnimationEvaluator();
    ASSERT_NE(fallback, nullptr);
    // A node outside any scene leaves a state in the default evaluator's cache.
    DezNode* loose = DezNode::Create(mManager, "loose");
    DezTime second;
    second.SetSecondDouble(1.0);
    fallback->GetNodeGlobalTransform(loose, second);
    // Confirms that the cache holds a state for this time; otherwise the count of 0 after Clear
    // would prove nothing.
    ASSERT_EQ(fallback->GetEvalState(second)->GetNodeStateCount(), 1);
    scene->Clear();
    // The evaluator is reset in place: the pointer stays the same and just its cached node states
    // are gone.
    EXPECT_EQ(mManager->PeekDefaultAnimationEvaluator(), fallback);
    EXPECT_EQ(fallback->GetEvalState(second)->GetNodeStateCount(), 0);
}

TEST_F(SceneTest, PosesAreMembersInOrder)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    DezPose* first = DezPose::Create(scene, "first");
    DezPose* loose = DezPose::Create(mManager, "loose");
    EXPECT_EQ(scene->GetPoseCount(), 1);
    EXPECT_TRUE(scene->AddPose(loose));
    EXPECT_FALSE(scene->AddPose(loose)) << "a member is connected once";
    EXPECT_FALSE(scene->AddPose(nullptr));
    EXPECT_EQ(scene->GetPose(0), first);
    EXPECT_EQ(scene->GetPose(1), loose);
    EXPECT_EQ(scene->GetPose(2), nullptr);
    EXPECT_EQ(scene->GetPose(-1), nullptr);

    DezArray<DezPose*> poses;
    // One stale entry is put in first; filling must replace it, so the count is 2 and not 3.
    poses.Add(nullptr);
    scene->FillPoseArray(poses);
    ASSERT_EQ(poses.GetCount(), 2);
    EXPECT_EQ(poses[0], first);
    EXPECT_EQ(poses[1], loose);

    // With two poses the valid indices are 0 and 1, so 2 is refused. Removing index 0 then moves
    // loose from index 1 to 0.
    EXPECT_FALSE(scene->RemovePose(2));
    EXPECT_TRUE(scene->RemovePose(0));
    EXPECT_EQ(scene->GetPoseCount(), 1);
    EXPECT_EQ(scene->GetPose(0), loose);
    EXPECT_TRUE(Alive(first)) << "removing disconnects, it does not destroy";
    EXPECT_TRUE(scene->RemovePose(loose));
    EXPECT_FALSE(scene->RemovePose(loose));
    scene->FillPoseArray(poses);
    EXPECT_EQ(poses.GetCount(), 0);
}

} // namespace scenetest
