// Materials and textures between node connections and layer element arrays.
#include <gtest/gtest.h>

#include <vector>

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using E = DezLayerElement;

namespace
{

// Checks the scene passes that carry materials and textures from a node's source connections into
// layer element arrays, and from the arrays back to the nodes. Each test starts from a new manager
// and scene holding one mesh with one layer, one node using that mesh and two materials not yet
// connected to it. A test connects sources or hangs an element on layer 0, runs a pass on the
// whole scene, then reads back the reference mode, both arrays and the connections. The order in
// which sources are connected matters, because index values are positions in that order.
struct SceneMaterialsTest : ::testing::Test
{
    // The order counts: the element helpers write to layer 0, so the layer has to exist first, and
    // UseMesh hands mMesh to the node, so the mesh comes before it.
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mMesh = DezMesh::Create(mScene, "mesh");
        mMesh->CreateLayer();
        mNode = UseMesh("n");
        mA = Material("A");
        mB = Material("B");
    }
    // Destroying the manager ends the scene and its objects too, so tests destroy nothing
    // themselves.
    void TearDown() override { mManager->Destroy(); }
    // Called a second time, this gives another node sharing the same mesh, so one element then
    // serves several nodes.
    DezNode* UseMesh(const char* name)
    {
        DezNode* node = DezNode::Create(mScene, name);
        mScene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mMesh);
        return node;
    }
    DezSurfacePhong* Material(const char* name) { return DezSurfacePhong::Create(mScene, name); }
    DezFileTexture* Texture(const char* name) { return DezFileTexture::Create(mScene, name); }
    // A material element of the mesh's first layer holding `direct` of its own.
    DezLayerElementMaterial* MaterialElement(E::EReferenceMode mode, std::vector<DezSurfaceMaterial*> direct,
                                             std::vector<int> indices)
    {
        auto* element = DezLayerElementMaterial::Create(mMesh, "");
        auto& proxy = static_cast<DezLayerElementMaterial::LayerElementArrayProxy&>(element->GetDirectArray());
        // The array has no container while the materials are added and gets the mesh back right
        // afterwards. Keep the adds between the two calls, so that the setup works on the
        // element's array alone.
        proxy.SetContainer(nullptr, 0);
        for (DezSurfaceMaterial* m : direct)
            proxy.Add(m);
        proxy.SetContainer(mMesh, 0);
        for (int i : indices)
            element->GetIndexArray().Add(i);
        element->SetReferenceMode(mode);
        mMesh->GetLayer(0)->SetMaterials(element);
        return element;
    }
    // The channel picks the texture slot of layer 0, so one test can hold several elements side by
    // side, one for each channel.
    DezLayerElementTexture* TextureElement(E::EType channel, E::EReferenceMode mode,
                                           std::vector<DezTexture*> direct, std::vector<int> indices)
    {
        auto* element = DezLayerElementTexture::Create(mMesh, "");
        for (DezTexture* t : direct)
            element->GetDirectArray().Add(t);
        for (int i : indices)
            element->GetIndexArray().Add(i);
        element->SetReferenceMode(mode);
        mMesh->GetLayer(0)->SetTextures(channel, element);
        return element;
    }
    template <class A> static std::vector<int> Indices(A& index)
    {
        std::vector<int> values;
        for (int i = 0; i < index.GetCount(); ++i)
            values.push_back(index.GetAt(i));
        return values;
    }
    // Adds 1 for every matching source, so a source connected twice gives 2; a plain "is
    // connected" check would miss such duplicates.
    static int Connections(const DezNode* node, const DezObject* source)
    {
        int n = 0;
        for (int i = 0; i < node->GetSrcObjectCount(); ++i)
            n += node->GetSrcObject(i) == source;
        return n;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezMesh* mMesh = nullptr;
    DezNode* mNode = nullptr;
    DezSurfacePhong* mA = nullptr;
    DezSurfacePhong* mB = nullptr;
};

// The node's materials are A at 0 and B at 1. Reading {1, 0, 5, 1, -3} in order, 1 brings B to
// direct position 0, 0 brings A to position 1, and the second 1 reuses position 0. Both 5 and -3
// name no material and become -1.
TEST_F(SceneMaterialsTest, ReindexTurnsNodeIndicesIntoDirectPositions)
{
    mNode->AddMaterial(mA);
    mNode->AddMaterial(mB);
    DezLayerElementMaterial* element = MaterialElement(E::eIndex, {}, {1, 0, 5, 1, -3});
    mScene->ReindexMaterialConnections();
    EXPECT_EQ(element->GetReferenceMode(), E::eIndexToDirect);
    auto& direct = element->GetDirectArray();
    ASSERT_EQ(direct.GetCount(), 2);
    EXPECT_EQ(direct.GetAt(0), mB);
    EXPECT_EQ(direct.GetAt(1), mA);
    EXPECT_EQ(Indices(element->GetIndexArray()), (std::vector<int>{0, 1, -1, 0, -1}));

    // Elements in another mode are left alone.
    element->SetReferenceMode(E::eDirect);
    mScene->ReindexMaterialConnections();
    EXPECT_EQ(element->GetReferenceMode(), E::eDirect);
}

// Completion goes by position, not by identity. The direct array holds one entry, so the node's
// materials from position 1 on are appended: B appears twice and A not at all.
TEST_F(SceneMaterialsTest, BuildCompletesDirectArraysFromTheNode)
{
    DezSurfacePhong* c = Material("C");
    mNode->AddMaterial(mA);
    mNode->AddMaterial(mB);
    mNode->AddMaterial(c);
    DezLayerElementMaterial* element = MaterialElement(E::eDirect, {mB}, {});
    mScene->BuildMaterialLayersDirectArray();
    auto& direct = element->GetDirectArray();
    ASSERT_EQ(direct.GetCount(), 3); // the entry held stays; the node's materials 1 and 2 follow
    EXPECT_EQ(direct.GetAt(0), mB);
    EXPECT_EQ(direct.GetAt(1), mB);
    EXPECT_EQ(direct.GetAt(2), c);
    EXPECT_EQ(element->GetReferenceMode(), E::eDirect);

    // With three direct entries, index 2 is kept and 3 becomes -1. The array is already as long as
    // the node's material list, so it doesn't grow again.
    element->SetReferenceMode(E::eIndexToDirect);
    element->GetIndexArray().Add(2);
    element->GetIndexArray().Add(3);
    mScene->BuildMaterialLayersDirectArray();
    EXPECT_EQ(Indices(element->GetIndexArray()), (std::vector<int>{2, -1}));
    EXPECT_EQ(direct.GetCount(), 3);
}

// A is connected beforehand and B is not, yet both must end with exactly one connection. The
// element itself stays on the layer; a direct element just gains the indices 0, 1 and changes
// mode.
TEST_F(SceneMaterialsTest, ConnectMaterialsConnectsDirectMaterialsOnce)
{
    mNode->AddMaterial(mA);
    DezLayerElementMaterial* element = MaterialElement(E::eDirect, {mA, mB}, {});
    mScene->ConnectMaterials();
    EXPECT_EQ(Connections(mNode, mA), 1);
    EXPECT_EQ(Connections(mNode, mB), 1);
    EXPECT_EQ(element->GetReferenceMode(), E::eIndexToDirect);
    EXPECT_EQ(Indices(element->GetIndexArray()), (std::vector<int>{0, 1}));
    EXPECT_EQ(element->GetOwner(), mMesh);
    EXPECT_EQ(mMesh->GetLayer(0)->GetMaterials(), element);
}

TEST_F(SceneMaterialsTest, UnusedGeometryLosesElementsAndIndexModeElementsStay)
{
    // This mesh is in the scene but is no node's attribute, which is what costs it both elements.
    DezMesh* unused = DezMesh::Create(mScene, "unused");
    unused->CreateLayer();
    unused->GetLayer(0)->SetMaterials(DezLayerElementMaterial::Create(unused, ""));
    unused->GetLayer(0)->SetTextures(E::eTextureSpecular, DezLayerElementTexture::Create(unused, ""));
    // In eIndex mode the connect passes change nothing: even 7, which is out of range, survives,
    // and t stays unconnected although the direct array holds it.
    DezLayerElementMaterial* materials = MaterialElement(E::eIndex, {}, {0, 7});
    DezTexture* t = Texture("t");
    DezLayerElementTexture* textures = TextureElement(E::eTextureDiffuse, E::eIndex, {t}, {0, 7});

    mScene->ConnectMaterials();
    mScene->ConnectTextures();
    EXPECT_EQ(unused->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_EQ(unused->GetLayer(0)->GetTextures(E::eTextureSpecular), nullptr);
    EXPECT_EQ(materials->GetReferenceMode(), E::eIndex);
    EXPECT_EQ(Indices(materials->GetIndexArray()), (std::vector<int>{0, 7}));
    EXPECT_EQ(textures->GetReferenceMode(), E::eIndex);
    EXPECT_EQ(Indices(textures->GetIndexArray()), (std::vector<int>{0, 7}));
    EXPECT_EQ(Connections(mNode, t), 0);
}

// Two elements start empty in eDirect mode, but only the diffuse one is filled from the node. The
// bump element is in eIndex mode: its 1 becomes direct position 0 holding t1, and its 2 is past
// the node's two textures and becomes -1.
TEST_F(SceneMaterialsTest, TextureArraysFollowTheNodesTextures)
{
    DezTexture* t0 = Texture("t0");
    DezTexture* t1 = Texture("t1");
    mNode->ConnectSrcObject(t0);
    mNode->ConnectSrcObject(t1);
    DezLayerElementTexture* diffuse = TextureElement(E::eTextureDiffuse, E::eDirect, {}, {});
    DezLayerElementTexture* specular = TextureElement(E::eTextureSpecular, E::eDirect, {}, {});
    DezLayerElementTexture* bump = TextureElement(E::eTextureBump, E::eIndex, {}, {1, 2});
    mScene->BuildTextureLayersDirectArray();
    ASSERT_EQ(diffuse->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(diffuse->GetDirectArray().GetAt(1), t1);
    EXPECT_EQ(diffuse->GetReferenceMode(), E::eDirect);
    EXPECT_EQ(specular->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(bump->GetReferenceMode(), E::eIndexToDirect);
    EXPECT_EQ(bump->GetDirectArray().GetAt(0), t1);
    EXPECT_EQ(Indices(bump->GetIndexArray()), (std::vector<int>{0, -1}));
}

TEST_F(SceneMaterialsTest, ConnectTexturesConnectsAndDropsIndicesPastTheArray)
{
    DezTexture* t0 = Texture("t0");
    DezTexture* t1 = Texture("t1");
    DezLayerElementTexture* direct = TextureElement(E::eTextureDiffuse, E::eDirect, {t0, t1}, {});
    // This direct array has one entry, so only index 0 is valid and 1 and 2 become -1. Since t1 is
    // also in the diffuse element, it shows that a texture shared by two elements is connected
    // once.
    DezLayerElementTexture* indexed = TextureElement(E::eTextureEmissive, E::eIndexToDirect, {t1}, {0, 1, 2});
    mScene->ConnectTextures();
    EXPECT_EQ(direct->GetReferenceMode(), E::eIndexToDirect);
    EXPECT_EQ(Indices(direct->GetIndexArray()), (std::vector<int>{0, 1}));
    EXPECT_EQ(Indices(indexed->GetIndexArray()), (std::vector<int>{0, -1, -1}));
    EXPECT_EQ(Connections(mNode, t0), 1);
    EXPECT_EQ(Connections(mNode, t1), 1);
}

// A material carrying an asset reference leaves the scene; each node that used it gets
// one shared plain object of the same name with the reference. Two such materials in a
// row are both replaced (a walk over the shrinking list would skip the second).
TEST_F(SceneMaterialsTest, AssetReferencedMaterialsAreReplacedOnEveryNode)
{
    DezNode* second = UseMesh("second");
    DezSurfacePhong* plain = Material("plain");
    int alive = 0;
    // Only A and B get a reference, "A-ref" and "B-ref", and alive ends at 2, the number of
    // replacements expected on each node. The third material, plain, has none and must stay
    // connected.
    for (DezSurfacePhong* m : {mA, mB})
    {
        DezProperty::Create(m, DezStringDT, "RIROAssetReferenceID").Set(DezString(m->GetName()) + "-ref");
        alive += 1;
    }
    for (DezNode* node : {mNode, second})
    {
        node->AddMaterial(mA);
        node->AddMaterial(mB);
        node->AddMaterial(plain);
    }
    MaterialElement(E::eDirect, {mA, mB, plain}, {});
    // Taken after the whole setup, element included, so that only the pass itself can change the
    // count.
    const int objects = mManager->GetObjectCount();

    mScene->ConnectMaterials();
    EXPECT_EQ(mManager->GetObjectCount(), objects); // two destroyed, two created
    for (DezNode* node : {mNode, second})
    {
        // Only plain still counts as a material, because the replacements are plain objects.
        EXPECT_EQ(node->GetMaterialCount(), 1) << node->GetName();
        EXPECT_EQ(Connections(node, plain), 1);
        int replacements = 0;
        for (int i = 0; i < node->GetSrcObjectCount(); ++i)
        {
            DezObject* source = node->GetSrcObject(i);
            DezProperty reference = source->FindProperty("RIROAssetReferenceID");
            // The node's sources also include plain, which has no reference and is passed over.
            if (!reference.IsValid())
                continue;
            ++replacements;
            EXPECT_EQ(reference.Get<DezString>(), DezString(source->GetName()) + "-ref");
            // A separate replacement for each node would have only 2 destinations, the scene and
            // its own node.
            EXPECT_EQ(source->GetDstObjectCount(), 3); // scene and both nodes
        }
        EXPECT_EQ(replacements, alive);
    }
}

} // namespace
