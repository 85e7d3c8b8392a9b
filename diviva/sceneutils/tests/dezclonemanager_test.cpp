#include "diviva/sceneutils/dezclonemanager.h"

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

using namespace diviva;

namespace
{

using CloneSet = DezCloneManager::CloneSet;
using Element = DezCloneManager::CloneSetElement;

DezCriteria Any()
{
    return DezCriteria::ObjectType(DezObject::ClassId);
}

DezObject* CloneIn(const CloneSet& set, DezObject* source)
{
    const auto* entry = set.Find(source);
    return entry ? entry->GetValue().mClone : nullptr;
}

class CloneManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        // node "body" with a one-polygon mesh, a material and a skin whose cluster
        // follows node "bone".
        mBone = DezNode::Create(mScene, "bone");
        mScene->GetRootNode()->AddChild(mBone);
        mNode = DezNode::Create(mScene, "body");
        mScene->GetRootNode()->AddChild(mNode);
        mMesh = DezMesh::Create(mScene, "mesh");
        mMesh->InitControlPoints(3);
        mMesh->BeginPolygon();
        for (int i = 0; i < 3; ++i)
            mMesh->AddPolygon(i);
        mMesh->EndPolygon();
        mNode->SetNodeAttribute(mMesh);
        mMaterial = DezSurfaceMaterial::Create(mScene, "material");
        mNode->ConnectSrcObject(mMaterial);
        mSkin = DezSkin::Create(mScene, "skin");
        mCluster = DezCluster::Create(mScene, "cluster");
        mCluster->SetLink(mBone);
        mSkin->AddCluster(mCluster);
        mMesh->AddDeformer(mSkin);
    }
    void TearDown() override { mManager->Destroy(); }

    int Count(const DezClassId& classId) const
    {
        int count = 0;
        for (int i = 0, n = mManager->GetObjectCount(); i < n; ++i)
            count += mManager->GetObject(i) && mManager->GetObject(i)->GetClassId().Is(classId);
        return count;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezNode* mBone = nullptr;
    DezNode* mNode = nullptr;
    DezMesh* mMesh = nullptr;
    DezSurfaceMaterial* mMaterial = nullptr;
    DezSkin* mSkin = nullptr;
    DezCluster* mCluster = nullptr;
};

// The skin is left out of the set built around the node and comes back from the
// mesh's own clone, recorded in the set; nothing is cloned twice.
TEST_F(CloneManagerTest, DeformerIsClonedByItsGeometryOnce)
{
    DezCloneManager manager;
    EXPECT_TRUE(manager.NeedToBeExcluded(mSkin));
    EXPECT_TRUE(manager.NeedToBeExcluded(mCluster));
    EXPECT_FALSE(manager.NeedToBeExcluded(mMesh));

    CloneSet set;
    DezObject* clone = DezCloneManager::Clone(mNode, &set, mScene);
    ASSERT_NE(clone, mNode);
    ASSERT_TRUE(clone->Is<DezNode>());
    auto* mesh = static_cast<DezNode*>(clone)->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh, mMesh);
    EXPECT_EQ(CloneIn(set, mMesh), mesh);
    ASSERT_EQ(mesh->GetDeformerCount(), 1);
    DezObject* skin = mesh->GetDeformer(0);
    EXPECT_NE(skin, mSkin);
    const auto* recorded = set.Find(mSkin);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->GetValue().mClone, skin);
    EXPECT_EQ(recorded->GetValue().mDestinationRule, DezCloneManager::sConnectToOriginal);
    EXPECT_EQ(Count(DezSkin::ClassId), 2);
    EXPECT_EQ(Count(DezCluster::ClassId), 2);
    EXPECT_EQ(mMesh->GetDeformerCount(), 1);
    EXPECT_EQ(mMesh->GetDeformer(0), mSkin);
}

// Null gives null; a set that cannot be cloned completely, or an object that leaves its
// own set, gives the source itself.
TEST_F(CloneManagerTest, StaticCloneFallsBackToTheSource)
{
    EXPECT_EQ(DezCloneManager::Clone(nullptr), nullptr);
    CloneSet set;
    EXPECT_EQ(DezCloneManager::Clone(nullptr, &set, mScene), nullptr);
    EXPECT_TRUE(set.Empty());
    EXPECT_TRUE(DezCloneManager().Clone(set, mScene));

    // a deformer on a geometry is excluded from its own set
    EXPECT_EQ(DezCloneManager::Clone(mSkin, mScene), mSkin);

    // an entry whose clone is no layer container fails the layer step
    set.Insert(mMesh, Element(DezCloneManager::sConnectToClone, 0)).first->GetValue().mClone =
        DezNode::Create(mScene, "not a mesh");
    EXPECT_EQ(DezCloneManager::Clone(mMaterial, &set, mScene), mMaterial);
    ASSERT_NE(set.Find(mMaterial), nullptr);
    EXPECT_NE(set.Find(mMaterial)->GetValue().mClone, nullptr); // made, and kept in the set
}

// Dependents are collected to depth 255 only; an object reached by two paths enters
// once and keeps the element it entered with.
TEST_F(CloneManagerTest, DependencyDepthAndSharedDependents)
{
    const DezDependenciesHelper helper;
    const struct
    {
        int depth;
        bool mesh;
        bool skin;
    } cases[] = {{0, false, false}, {256, false, false}, {-1, false, false}, {1, true, false}, {255, true, true}};
    for (const auto& c : cases)
    {
        DezSet<DezObject*> set;
        const int added = helper.AddDependents(set, mNode, Any(), c.depth);
        EXPECT_EQ(added, set.GetCount()) << c.depth;
        EXPECT_EQ(set.Find(mMesh) != nullptr, c.mesh) << c.depth;
        EXPECT_EQ(set.Find(mMaterial) != nullptr, c.mesh) << c.depth;
        EXPECT_EQ(set.Find(mSkin) != nullptr, c.skin) << c.depth;
        EXPECT_EQ(set.Find(mBone) != nullptr, c.skin) << c.depth; // through the cluster's link
    }
    DezSet<DezObject*> none;
    EXPECT_EQ(helper.AddDependents(none, nullptr, Any(), 10), 0);

    // the material reached from the node and from a second mesh owner
    DezNode* other = DezNode::Create(mScene, "other");
    other->ConnectSrcObject(mMaterial);
    mNode->AddChild(other);
    DezCloneManager manager;
    CloneSet set;
    manager.AddDependents(set, mNode, Element(DezCloneManager::sConnectToClone, 0), Any(), 255);
    ASSERT_NE(set.Find(mMaterial), nullptr);
    manager.AddDependents(set, other, Element(DezCloneManager::sConnectToOriginal, 1), Any(), 255);
    int materials = 0;
    for (auto* entry = set.GetFirst(); entry; entry = CloneSet::GetNext(entry))
        materials += entry->GetKey() == mMaterial;
    EXPECT_EQ(materials, 1);
    EXPECT_EQ(set.Find(mMaterial)->GetValue().mSourceRule, DezCloneManager::sConnectToClone);
}

// A curve node brings its layer and stack into the set when the clone goes into
// another scene, not when it stays in the same one.
TEST_F(CloneManagerTest, CurveNodeBringsLayerAndStackIntoAnotherSceneOnly)
{
    DezAnimStack* stack = DezAnimStack::Create(mScene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    DezAnimCurveNode* curveNode = DezAnimCurveNode::Create(mScene, "T");
    layer->AddMember(curveNode);
    mBone->LclTranslation.ConnectSrcObject(curveNode);
    DezScene* other = DezScene::Create(mManager, "other");

    const struct
    {
        DezObject* container;
        bool layerAndStack;
    } cases[] = {{other, true}, {mScene, false}};
    for (const auto& c : cases)
    {
        DezCloneManager manager;
        EXPECT_EQ(manager.CheckIfCloneOnSameScene(mBone, c.container), !c.layerAndStack);
        CloneSet set;
        manager.AddDependents(set, mBone, Element(DezCloneManager::sConnectToClone, 0), Any(), 255);
        EXPECT_NE(set.Find(curveNode), nullptr);
        EXPECT_EQ(set.Find(layer) != nullptr, c.layerAndStack);
        EXPECT_EQ(set.Find(stack) != nullptr, c.layerAndStack);
    }
    DezCloneManager sticky;
    EXPECT_TRUE(sticky.CheckIfCloneOnSameScene(mBone, nullptr));
    EXPECT_TRUE(sticky.CheckIfCloneOnSameScene(mBone, other)); // a true answer sticks
}

// Texture references of a cloned mesh point at the clones of textures in the set and
// at nothing for those left out.
TEST_F(CloneManagerTest, LayerReferencesFollowTheSet)
{
    DezFileTexture* inSet = DezFileTexture::Create(mScene, "in");
    DezFileTexture* outside = DezFileTexture::Create(mScene, "out");
    mMesh->CreateLayer();
    DezLayerElementTexture* textures = DezLayerElementTexture::Create(mMesh, "");
    textures->GetDirectArray().Add(inSet);
    textures->GetDirectArray().Add(outside);
    mMesh->GetLayer(0)->SetTextures(DezLayerElement::eTextureDiffuse, textures);
    DezLayerElementMaterial* materials = DezLayerElementMaterial::Create(mMesh, "");
    mMesh->GetLayer(0)->SetMaterials(materials);
    ASSERT_EQ(materials->GetDirectArray().GetCount(), 1);

    CloneSet set;
    const Element element(DezCloneManager::sConnectToClone, 0);
    set.Insert(mMesh, element);
    set.Insert(mNode, element);
    set.Insert(inSet, element);
    ASSERT_TRUE(DezCloneManager().Clone(set, mScene));
    auto* mesh = static_cast<DezMesh*>(CloneIn(set, mMesh));
    ASSERT_NE(mesh, nullptr);
    const DezLayerElementTexture* cloned = mesh->GetLayer(0)->GetTextures(DezLayerElement::eTextureDiffuse);
    ASSERT_NE(cloned, nullptr);
    ASSERT_EQ(cloned->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(cloned->GetDirectArray().GetAt(0), CloneIn(set, inSet));
    EXPECT_NE(cloned->GetDirectArray().GetAt(0), nullptr);
    EXPECT_EQ(cloned->GetDirectArray().GetAt(1), nullptr);
    EXPECT_EQ(textures->GetDirectArray().GetAt(1), outside);
    const DezLayerElementMaterial* clonedMaterials = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(clonedMaterials, nullptr);
    ASSERT_EQ(clonedMaterials->GetDirectArray().GetCount(), 1);
    EXPECT_EQ(clonedMaterials->GetDirectArray().GetAt(0), nullptr);
}

// The scene's deep clone: every clone is connected to clones, none to an original.
TEST_F(CloneManagerTest, SceneCloneConnectsClonesAmongThemselves)
{
    auto* clone = static_cast<DezScene*>(mScene->Clone());
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->GetRootNode(), nullptr);
    EXPECT_NE(clone->GetRootNode(), mScene->GetRootNode());
    ASSERT_EQ(clone->GetRootNode()->GetChildCount(), 2);
    DezNode* bone = clone->GetRootNode()->GetChild(0);
    DezNode* body = clone->GetRootNode()->GetChild(1);
    ASSERT_STREQ(body->GetName(), "body");
    EXPECT_NE(body, mNode);
    EXPECT_NE(bone, mBone);

    DezMesh* mesh = body->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh, mMesh);
    ASSERT_EQ(body->GetSrcObjectCount(DezCriteria::ObjectType(DezSurfaceMaterial::ClassId)), 1);
    EXPECT_NE(body->GetSrcObject(DezCriteria::ObjectType(DezSurfaceMaterial::ClassId)), mMaterial);
    ASSERT_EQ(mesh->GetDeformerCount(), 1);
    auto* skin = static_cast<DezSkin*>(mesh->GetDeformer(0));
    EXPECT_NE(skin, mSkin);
    ASSERT_EQ(skin->GetClusterCount(), 1);
    EXPECT_NE(skin->GetCluster(0), mCluster);
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), bone);

    // the originals keep only their own connections
    EXPECT_EQ(mMesh->GetDstObjectCount(DezCriteria::ObjectType(DezNode::ClassId)), 1);
    EXPECT_EQ(mMaterial->GetDstObjectCount(DezCriteria::ObjectType(DezNode::ClassId)), 1);
    EXPECT_EQ(mScene->GetRootNode()->GetChildCount(), 2);
    EXPECT_EQ(mBone->GetDstObjectCount(DezCriteria::ObjectType(DezCluster::ClassId)), 1);
    for (DezObject* object : {static_cast<DezObject*>(body), static_cast<DezObject*>(mesh),
                              static_cast<DezObject*>(skin)})
        EXPECT_TRUE(object->IsConnectedDstObject(clone)) << object->GetName();
    EXPECT_FALSE(mMesh->IsConnectedDstObject(clone));
}

} // namespace
