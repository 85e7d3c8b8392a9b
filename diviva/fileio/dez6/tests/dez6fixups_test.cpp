// The fix-ups a DEZ 6 scene gets after its read: shape weights moved onto their
// channels, subdivision meshes, layered-texture alphas, run on scenes built here.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/scenegraph/deznull.h"

namespace diviva::testing
{

// These tests run single fix-up steps of an open reader on a scene assembled by hand, so a failure
// points at the step and not at the parsing before it. SetUp opens the reader first and makes the
// scene afterwards; a test then adds nodes and geometry and calls the step through Impl().
class Dez6FixupsTest : public Dez6ReaderTest
{
protected:
    void SetUp() override
    {
        Dez6ReaderTest::SetUp();
        // The scene does not come from this file. A reader has to be open only because the fix-ups
        // are methods of its implementation object. If this assertion fails, SetUp returns with
        // mScene still null, and GoogleTest then skips the test body.
        ASSERT_NE(OpenReader(Write({Definitions({"Model"})})), nullptr);
        mScene = DezScene::Create(mManager, "scene");
    }

    // Valid only while mReader is open, which SetUp has asserted before a test body starts.
    DezReaderDez6_Impl& Impl() { return *mReader->GetImpl(); }

    DezNode* AddNode(const char* name)
    {
        DezNode* node = DezNode::Create(mScene, name);
        mScene->GetRootNode()->AddChild(node);
        return node;
    }

    DezScene* mScene = nullptr;
};

// A weight moves only if its property carries the name of a target shape, is flagged user-defined
// and is not one of the owner's built-in properties. All cases share one scene and the conversion
// runs again after each, so the leftovers of earlier cases must not disturb later ones.
TEST_F(Dez6FixupsTest, ShapeWeightsMoveOntoTheirChannelsOnlyFromDynamicUserNumbers)
{
    // Says which object carries the weight property: the mesh itself or the node that holds it.
    // Both places must be searched.
    enum EOwner
    {
        eGeometry,
        eNode
    };
    const struct
    {
        const char* shape;
        EOwner owner;
        bool user;
        bool moves;
    } cases[] = {
        {"Smile", eGeometry, true, true},
        {"Frown", eNode, true, true},
        {"Blink", eGeometry, false, false}, // not user-defined: a property of something else
        {"Visibility", eNode, true, false}, // the node's own static property, flagged user-defined
    };
    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shape);
        DezNode* node = AddNode((std::string("node") + c.shape).c_str());
        DezMesh* mesh = DezMesh::Create(mScene, "mesh");
        node->SetNodeAttribute(mesh);
        mScene->AddGeometry(mesh);
        DezBlendShape* blend = DezBlendShape::Create(mScene, "blend");
        mesh->AddDeformer(blend);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "channel");
        blend->AddBlendShapeChannel(channel);
        // The shape gets the same name as the property below; that name is the only link between
        // the weight and this channel.
        ASSERT_TRUE(channel->AddTargetShape(DezShape::Create(mScene, c.shape)));

        DezObject& owner = c.owner == eGeometry ? static_cast<DezObject&>(*mesh) : *node;
        // A file's "U" flag marks even a class's own property as user-defined.
        DezProperty weight = owner.FindProperty(c.shape);
        // "Visibility" is already there on a node, so the static property is reused and only its
        // flag changes. The shape names that are not found get a new dynamic double property.
        if (!weight.IsValid())
            weight = DezProperty::Create(&owner, DezDoubleDT, c.shape, "", false);
        weight.ModifyFlag(DezPropertyFlags::eUserDefined, c.user);
        // Read before the conversion, so that a property which has to stay can be compared with
        // its own earlier value, whatever its default is.
        const double before = weight.Get<double>();
        if (c.moves)
            weight.Set(35.0);
        // Passing true creates the curve if there is none. The pointer is kept because the channel
        // must end up with this very curve, not a copy of it.
        DezAnimCurve* curve = c.moves ? weight.GetCurve(layer, true) : nullptr;
        if (curve)
            curve->KeySetValue(curve->KeyAdd(DezTime(0)), 35.0f);

        Impl().ConvertShapeDeformProperty(*mScene);

        // Moving includes removal: a converted weight no longer exists on its owner.
        EXPECT_EQ(owner.FindProperty(c.shape).IsValid(), !c.moves);
        if (c.moves)
        {
            EXPECT_DOUBLE_EQ(channel->DeformPercent.Get(), 35.0);
            EXPECT_EQ(channel->DeformPercent.GetCurve(layer, false), curve);
        }
        else
        {
            // A weight that stays keeps its value, and the channel is left untouched, without even
            // an empty curve node on the layer.
            EXPECT_DOUBLE_EQ(owner.FindProperty(c.shape).Get<double>(), before);
            EXPECT_DOUBLE_EQ(channel->DeformPercent.Get(), 0.0);
            EXPECT_EQ(channel->DeformPercent.GetCurveNode(layer, false), nullptr);
        }
    }
}

// The subdivision is attribute 0 of its node. Attribute 1 gives the base mesh and the last
// attribute after it the finest. With three meshes at 1, 2 and 3 that is 1 and 3. With a null at 1
// and meshes at 2 and 3 there is no base, and the finest is still 3.
TEST_F(Dez6FixupsTest, SubdivisionsTakeTheirMeshesFromTheirNode)
{
    const struct
    {
        const char* name;
        int meshes;
        bool nullFirst;
        int base;   // attribute index of the base mesh, -1 for none
        int finest; // attribute index of the finest mesh, -1 for none
    } cases[] = {
        {"one", 1, false, 1, -1},
        {"three", 3, false, 1, 3},
        {"nullFirst", 2, true, -1, 3},
        {"alone", 0, false, -1, -1},
    };
    // Keeps the table's order, so entry i belongs to cases[i] when the results are checked after
    // the single fix-up call.
    std::vector<std::pair<DezSubDiv*, DezNode*>> made;
    for (const auto& c : cases)
    {
        DezNode* node = AddNode(c.name);
        DezSubDiv* subdiv = DezSubDiv::Create(mScene, c.name);
        subdiv->InitSubdivLevel(4);
        mScene->AddGeometry(subdiv);
        node->AddNodeAttribute(subdiv);
        if (c.nullFirst)
            node->AddNodeAttribute(DezNull::Create(mScene, "null"));
        for (int m = 0; m < c.meshes; ++m)
            node->AddNodeAttribute(DezMesh::Create(mScene, "level"));
        made.emplace_back(subdiv, node);
    }
    // A subdivision no node carries is passed over.
    mScene->AddGeometry(DezSubDiv::Create(mScene, "noNode"));

    Impl().SetSubdivision(*mScene);
    for (size_t i = 0; i < made.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        auto [subdiv, node] = made[i];
        // Turns an expected index into the expected pointer, with -1 meaning null. The cast holds
        // because the non-negative indices in the table all point at mesh attributes.
        auto at = [&](int index) {
            return index < 0 ? nullptr : static_cast<DezMesh*>(node->GetNodeAttributeByIndex(index));
        };
        EXPECT_EQ(subdiv->GetBaseMesh(), at(cases[i].base));
        EXPECT_EQ(subdiv->GetFinestMesh(), at(cases[i].finest));
    }
}

TEST_F(Dez6FixupsTest, LayeredTexturesTakeTheirInputsAlphas)
{
    DezLayeredTexture* layered = DezLayeredTexture::Create(mScene, "layered");
    mScene->mRootProperty.ConnectSrcObject(layered);
    const double alphas[] = {0.5, 1.0};
    // The order of connection sets the input index: 0.5 belongs to input 0 and 1.0 to input 1.
    for (double alpha : alphas)
    {
        DezFileTexture* input = DezFileTexture::Create(mScene, "input");
        input->Texturealpha.Set(alpha);
        layered->ConnectSrcObject(input);
    }
    Impl().RebuildLayeredTextureAlphas(*mScene);
    for (int i = 0; i < 2; ++i)
    {
        // Starts at a value that neither input has, so a call that succeeds without writing the
        // alpha still fails the comparison.
        double alpha = -1.0;
        ASSERT_TRUE(layered->GetTextureAlpha(i, alpha)) << i;
        EXPECT_DOUBLE_EQ(alpha, alphas[i]) << i;
    }
}

} // namespace diviva::testing
