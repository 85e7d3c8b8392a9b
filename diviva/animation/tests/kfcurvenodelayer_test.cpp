// Layer chains of the legacy curve-node tree: layer types, creation, insertion,
// removal, clones and copies.
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"

#include <gtest/gtest.h>

#include <vector>

namespace diviva
{
namespace
{

// Builds three-channel nodes from named data types, grows chains of extra layers on them, and
// checks the resulting layer ids, curves, keys and shared records. Sec and AddKey produce linear
// keys, Vector returns a node ready for curve access, and Ids flattens a chain into its ids so its
// order can be compared in one line. The fixture allocates the key-frame globals before a test
// body and frees them after it, so curves must not outlive the body. Tests destroy their root
// nodes by hand, while a layer needs its own Destroy once RemoveLayer has handed it over.
DezTime Sec(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

void AddKey(KFCurve* curve, double seconds, float value)
{
    KFCurveKey key{};
    key.mTime = Sec(seconds);
    key.mValue = value;
    key.mFlags = int(DezAnimCurveDef::eInterpolationLinear);
    curve->KeyAdd(key.mTime, key);
}

class KFCurveNodeLayer : public ::testing::Test
{
protected:
    void SetUp() override { KFCurve::AllocateGlobals(); }
    void TearDown() override { KFCurve::FreeGlobals(); }

    // A three-channel node of the type with a curve on every channel.
    static KFCurveNode* Vector(const char* type, const char* name = "N")
    {
        KFCurveNode* node = FCurveNodeCreateFromDataType(KDataTypeGet(type), name);
        // Creation from a data type leaves the channels without curves; without this call the
        // tests would dereference a null FCurveGet().
        node->CreateFCurve();
        return node;
    }
    static std::vector<int> Ids(KFCurveNode* node)
    {
        std::vector<int> ids;
        // The walk starts at the node itself, so a base node's id 0 comes first, and LayerGet()
        // without an argument steps to the next layer. A null node gives an empty list.
        for (; node; node = node->LayerGet())
            ids.push_back(node->GetLayerID());
        return ids;
    }
};

TEST_F(KFCurveNodeLayer, LayerTypeAddsAndDropsTheQuaternionW)
{
    KFCurveNode* node = Vector("Lcl Rotation");
    // The second argument is the node that the added fourth channel reports as its object layer,
    // checked below.
    node->SetLayerType(KFCurveNode::eLayerTypeQuaternion, node);
    ASSERT_EQ(node->GetCount(), 4);
    KFCurveNode* w = node->Get(3);
    EXPECT_STREQ(w->GetName(), "W");
    EXPECT_STREQ(w->GetTypeName(), "Number");
    ASSERT_NE(w->FCurveGet(), nullptr);
    EXPECT_EQ(w->FCurveGet()->KeyGetCount(), 0);
    EXPECT_EQ(w->ObjectLayerGet(), node);
    node->SetLayerType(KFCurveNode::eLayerTypeRotation);
    EXPECT_EQ(node->GetCount(), 3);

    // Going back to rotation removes a fourth channel but does not trim to three: a node with five
    // children keeps all five.
    KFCurveNode* five = KFCurveNodeCreate("F", nullptr, 0, 0);
    for (int i = 0; i < 5; ++i)
        five->Add(KFCurveNodeCreate("c", nullptr, 0, 0));
    five->SetLayerType(KFCurveNode::eLayerTypeRotation);
    EXPECT_EQ(five->GetCount(), 5);
    EXPECT_EQ(five->GetLayerType(), 2);
    five->Destroy();
    node->Destroy();
}

TEST_F(KFCurveNodeLayer, CreateLayerAtKeepsTheChainSorted)
{
    KFCurveNode* node = Vector("Lcl Translation");
    node->CreateLayerAt(1);
    node->CreateLayerAt(5);
    EXPECT_EQ(Ids(node), (std::vector<int>{0, 1, 5}));
    // Id 3 is created after 1 and 5 and has to land between them, so the position comes from the
    // id and not from the order of the calls.
    node->CreateLayerAt(3);
    EXPECT_EQ(Ids(node), (std::vector<int>{0, 1, 3, 5}));
    node->CreateLayerAt(7);
    // Ids 5 and 0 are already in the chain, 0 being the base node, so these two calls must not add
    // duplicates.
    node->CreateLayerAt(5);
    node->CreateLayerAt(0);
    EXPECT_EQ(Ids(node), (std::vector<int>{0, 1, 3, 5, 7}));
    // The argument is a layer id, not a position: the chain has five entries, yet id 4 is absent
    // and gives null. GetPreviousLayer accepts such an absent id and answers with the nearest
    // lower layer, here 3.
    EXPECT_EQ(node->LayerGet(4), nullptr);
    EXPECT_EQ(node->GetPreviousLayer(4), node->LayerGet(3));
    EXPECT_EQ(node->GetPreviousLayer(0), nullptr);
    for (KFCurveNode* layer = node->LayerGet(); layer; layer = layer->LayerGet())
    {
        EXPECT_EQ(layer->ObjectLayerGet(), node);
        ASSERT_EQ(layer->GetCount(), 3);
        // Channels carry the id of the layer they belong to, not the base's 0.
        EXPECT_EQ(layer->Get(0)->GetLayerID(), layer->GetLayerID());
        EXPECT_NE(layer->Get(0)->FCurveGet(), nullptr);
    }

    // With multi-layer off, look-ups fall back to the base node although layer 3 still exists, and
    // creation is refused: the chain stays at five entries and LayerCreate returns null.
    node->SetMultiLayer(false);
    EXPECT_EQ(node->GetLayerNode(3), node);
    node->CreateLayerAt(4);
    EXPECT_EQ(Ids(node).size(), 5u);
    EXPECT_EQ(node->LayerCreate(9, false), nullptr);
    EXPECT_EQ(node->GetCorrectLayer(3), node);
    node->SetMultiLayer(true);
    // Layer 4 was refused above, so the plain look-up finds nothing; passing true creates it on
    // demand.
    EXPECT_EQ(node->GetCorrectLayer(4), nullptr);
    EXPECT_EQ(node->GetCorrectLayer(4, true)->GetLayerID(), 4);

    // With false the layer is unlinked and handed to the caller, who must destroy it. It loses its
    // next link but still names the base as its object layer.
    KFCurveNode* removed = node->RemoveLayer(5, false);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->LayerGet(), nullptr);
    EXPECT_EQ(removed->ObjectLayerGet(), node);
    EXPECT_EQ(Ids(node), (std::vector<int>{0, 1, 3, 4, 7}));
    removed->Destroy();
    EXPECT_EQ(node->RemoveLayer(6, true), nullptr);
    // With true the result is null for the existing layer 7 just as for the missing 6, so the
    // chain has to be read to see whether a layer went.
    EXPECT_EQ(node->RemoveLayer(7, true), nullptr);
    EXPECT_EQ(Ids(node), (std::vector<int>{0, 1, 3, 4}));
    node->Destroy();
}

TEST_F(KFCurveNodeLayer, NewLayersStartNeutralWithTheChannelColours)
{
    KFCurveNode* scaling = Vector("Lcl Scaling");
    const float red[3] = {1.0f, 0.0f, 0.0f};
    // The colour is set before the layer is made, because the layer takes it from the base channel
    // at creation.
    scaling->Get(1)->FCurveGet()->SetColor(red);
    KFCurveNode* layer = scaling->LayerCreate(1, true);
    ASSERT_NE(layer, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(layer->Get(i)->FCurveGet()->GetValue(), 1.0f);
    EXPECT_EQ(layer->Get(1)->FCurveGet()->GetColor()[1], 0.0f);

    // The base value 5 must not leak into the new layer: a translation layer starts at 0, where a
    // scaling layer starts at 1.
    KFCurveNode* translation = Vector("Lcl Translation");
    for (int i = 0; i < 3; ++i)
        translation->Get(i)->FCurveGet()->SetValue(5.0f);
    KFCurveNode* tl = translation->LayerCreate(2, true);
    EXPECT_EQ(tl->Get(0)->FCurveGet()->GetValue(), 0.0f);

    // A node with its own curve and no children: the starting value 1 follows the scaling layer
    // type, even though the data type is a plain number.
    KFCurveNode* single =
        KFCurveNodeCreate("S", KDataTypeNumber::DataType, KFCurveNode::eLayerTypeScaling, 0);
    single->FCurveSet(KFCurveCreate());
    EXPECT_EQ(single->LayerCreate(1, true)->FCurveGet()->GetValue(), 1.0f);
    for (KFCurveNode* n : {scaling, translation, single})
        n->Destroy();
}

TEST_F(KFCurveNodeLayer, InsertOrCopyLayerFillsTheLayer)
{
    KFCurveNode* node = Vector("Lcl Translation");
    KFCurveNode* source = Vector("Lcl Translation");
    AddKey(source->Get(0)->FCurveGet(), 1.0, 4.0f);
    // The source is a base node with id 0; the result takes the requested id 2 and receives the
    // source's key.
    KFCurveNode* layer = node->InsertOrCopyLayer(2, source);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetLayerID(), 2);
    EXPECT_EQ(layer->Get(0)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_EQ(source->Get(0)->FCurveGet()->KeyGetCount(), 1); // copied, not stolen
    node->SetMultiLayer(false);
    EXPECT_EQ(node->InsertOrCopyLayer(3, source), nullptr);
    node->Destroy();
    source->Destroy();
}

TEST_F(KFCurveNodeLayer, CopyFromMakesTheChainsMatch)
{
    KFCurveNode* source = Vector("Lcl Translation");
    AddKey(source->Get(0)->FCurveGet(), 0.0, 1.0f);
    KFCurveNode* sourceLayer = source->LayerCreate(2, true);
    AddKey(sourceLayer->Get(1)->FCurveGet(), 1.0, 7.0f);
    AddKey(sourceLayer->Get(1)->FCurveGet(), 2.0, 8.0f);

    KFCurveNode* node = Vector("Lcl Translation");
    // Layers 1 and 3 lie on either side of the source's 2, so the copy has to drop both and create
    // the one between them.
    node->CreateLayerAt(1);
    node->CreateLayerAt(3);
    node->CopyFrom(source);
    EXPECT_EQ(Ids(node), (std::vector<int>{0, 2}));
    EXPECT_EQ(node->Get(0)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_EQ(node->LayerGet(2)->Get(1)->FCurveGet()->KeyGetCount(), 2);

    // Only lower layers in the way: they go, and the source's layer is still made.
    KFCurveNode* low = Vector("Lcl Translation");
    low->CreateLayerAt(1);
    low->LayerCopyFromRecursive(source);
    EXPECT_EQ(Ids(low), (std::vector<int>{0, 2}));
    EXPECT_EQ(low->LayerGet(2)->Get(1)->FCurveGet()->KeyGetCount(), 2);

    // Stealing moves the curves.
    KFCurveNode* thief = Vector("Lcl Translation");
    // The pointer is saved first because stealing leaves the source channel with no curve.
    // Comparing addresses afterwards proves that the curve object itself moved, not a copy of its
    // keys.
    KFCurve* stolen = source->Get(0)->FCurveGet();
    thief->CopyFrom(source, true);
    EXPECT_EQ(thief->Get(0)->FCurveGet(), stolen);
    EXPECT_EQ(source->Get(0)->FCurveGet(), nullptr);

    for (KFCurveNode* n : {source, node, low, thief})
        n->Destroy();
}

TEST_F(KFCurveNodeLayer, CopyKeepsLayersAndTheirFlags)
{
    KFCurveNode* node = Vector("Lcl Translation");
    AddKey(node->Get(0)->FCurveGet(), 0.0, 1.0f);
    AddKey(node->Get(0)->FCurveGet(), 1.0, 2.0f);
    KFCurveNode* layer = node->LayerCreate(1, true);
    AddKey(layer->Get(2)->FCurveGet(), 0.5, 3.0f);
    // Set before copying so that the flag comparison covers a value changed on the layer, not just
    // the flags it was created with.
    layer->SetVisibility(true);
    node->mCandidateTotalValue[2] = 9.0;

    KFCurveNode* copy = node->Copy();
    EXPECT_EQ(copy->Get(0)->FCurveGet()->KeyGetCount(), 2);
    ASSERT_NE(copy->LayerGet(), nullptr);
    EXPECT_EQ(copy->LayerGet()->GetLayerID(), 1);
    EXPECT_EQ(copy->LayerGet()->mFlags, layer->mFlags);
    EXPECT_EQ(copy->LayerGet()->Get(2)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_NE(copy->LayerGet()->Get(2)->FCurveGet(), layer->Get(2)->FCurveGet());
    EXPECT_EQ(copy->mCandidateTotalValue[2], 9.0);
    EXPECT_NE(copy->GetNameInfo(), node->GetNameInfo());

    for (KFCurveNode* n : {node, copy})
        n->Destroy();
}

TEST_F(KFCurveNodeLayer, ClonesShareOrCopyNames)
{
    KFCurveNode* node = Vector("Lcl Rotation");
    node->SetRotationOrder(DezEuler::eOrderZYX);
    AddKey(node->Get(0)->FCurveGet(), 0.0, 1.0f);
    // This clone refers to the same name record as its model, and its children point to the
    // model's children as templates, but it gets no curves. A warp name set through the clone
    // therefore shows on the model too.
    KFCurveNode* shared = node->CloneTemplate(true, false, false, -1);
    EXPECT_EQ(shared->GetNameInfo(), node->GetNameInfo());
    EXPECT_EQ(shared->Get(2)->TemplateGet(), node->Get(2));
    EXPECT_EQ(shared->Get(0)->FCurveGet(), nullptr);
    shared->SetTimeWarpName("renamed");
    EXPECT_STREQ(node->GetTimeWarpName(), "renamed");

    // Clone, in contrast, has its own name record and brings along the rotation order and the
    // keyed curves.
    KFCurveNode* clone = node->Clone();
    EXPECT_NE(clone->GetNameInfo(), node->GetNameInfo());
    EXPECT_EQ(clone->GetRotationOrder(), DezEuler::eOrderZYX);
    ASSERT_NE(clone->Get(0)->FCurveGet(), nullptr);
    EXPECT_EQ(clone->Get(0)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_EQ(clone->LayerGet(), nullptr);
    for (KFCurveNode* n : {node, shared, clone})
        n->Destroy();
}

TEST_F(KFCurveNodeLayer, QuaternionModeAndOrderSpreadOverTheChain)
{
    KFCurveNode* node = Vector("Lcl Rotation");
    KFCurveNode* layer = node->LayerCreate(1, true);
    // Set by hand before the mode and order change; after both setters the node must no longer
    // report a candidate.
    node->mCandidateTotalMethod = 2;
    node->SetUseQuaternion(eQuatInterpSlerp);
    node->SetRotationOrder(DezEuler::eOrderYXZ);
    EXPECT_EQ(layer->GetUseQuaternion(), eQuatInterpSlerp);
    EXPECT_EQ(layer->GetRotationOrder(), DezEuler::eOrderYXZ);
    EXPECT_FALSE(node->IsCandidate());
    node->Destroy();
}

} // namespace
} // namespace diviva
