// Converting a whole scene to another axis system.
#include "diviva/math/dezaxissystem.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezrootnodeutility.h"
#include "sceneconverttesthelpers.h"

using namespace diviva;

namespace
{

// Helpers for comparing a scene before and after ConvertScene. The usual pattern is to set the
// source axes, build nodes, convert, and then check local values or global transforms.
struct AxisConversion : diviva::testing::SceneFixture
{
    void SetAxes(const DezAxisSystem& axes) { mScene->GetGlobalSettings()->SetAxisSystem(axes); }
    DezAxisSystem Axes() { return mScene->GetGlobalSettings()->GetAxisSystem(); }
    static DezAMatrix Global(DezNode* node, DezTime time = DezTimeInfinite)
    {
        return node->EvaluateGlobalTransform(time, DezNode::eSourcePivot, false, true);
    }
    // The matrix that takes coordinates of the source axes into the target axes. It is applied
    // from the left: from Y-up to Z-up, (x, y, z) becomes (x, -z, y), so (1, 2, 3) becomes (1, -3,
    // 2).
    static DezAMatrix Turn(const DezAxisSystem& source, const DezAxisSystem& target)
    {
        DezMatrix m;
        target.GetConversionMatrix(source, m);
        return DezAMatrix(m);
    }
    // The three vectors are chosen so that each shows a turn: from Y-up to Z-up the up vector
    // becomes (0, 0, 1), the position (1, -3, 2) and the interest (0, 1, 0).
    DezCamera* AddCamera(DezNode* node)
    {
        DezCamera* camera = DezCamera::Create(mScene, "camera");
        camera->UpVector.Set(DezDouble3(0, 1, 0));
        camera->Position.Set(DezDouble3(1, 2, 3));
        camera->InterestPosition.Set(DezDouble3(0, 0, -1));
        node->SetNodeAttribute(camera);
        return camera;
    }
};

} // namespace

TEST_F(AxisConversion, YUpToZUp)
{
    SetAxes(DezAxisSystem::MayaYUp);
    DezNode* top = AddNode("top", nullptr, DezDouble3(1, 2, 3));
    DezAnimCurve* y = Animate(top->LclTranslation, mLayer, "Y", 1, 2);
    DezAnimCurve* z = Animate(top->LclTranslation, mLayer, "Z", 3, 5);
    DezLimits& limits = top->GetTranslationLimits();
    limits.SetMinActive(true, true, true);
    limits.SetMaxActive(true, true, false);
    limits.SetMin(DezDouble3(-1, 0, 2));
    limits.SetMax(DezDouble3(1, 5, 4));
    DezNode* grandchild = AddNode("grandchild", top, DezDouble3(0, 1, 0));
    // A rotation on a node below the top one; it has to come through the conversion untouched.
    grandchild->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 30, 0));
    DezCamera* camera = AddCamera(grandchild);

    DezAxisSystem::MayaZUp.ConvertScene(mScene);

    ExpectNear(top->LclTranslation.Get(), DezDouble3(1, -3, 2));
    // The turn is stored as a pre-rotation of 90 degrees about X, which leaves the node's own
    // rotation property free of it.
    ExpectNear(top->GetPreRotation(DezNode::eSourcePivot), DezDouble3(90, 0, 0));
    DezAnimCurveNode* curves = top->LclTranslation.GetCurveNode(mLayer);
    // The curve objects themselves change channel: the one made for Y now drives channel 2 (Z) and
    // the one made for Z drives channel 1 (Y). X had no curve, so channel 0 stays empty.
    EXPECT_EQ(curves->GetCurve(2u, 0u, nullptr), y);
    EXPECT_EQ(curves->GetCurve(1u, 0u, nullptr), z);
    EXPECT_EQ(curves->GetCurveCount(0u), 0);
    EXPECT_FLOAT_EQ(y->KeyGetValue(1), 2.0f);
    EXPECT_FLOAT_EQ(y->KeyGetRightDerivative(0), 1.0f);
    // New Y is the negated old Z, so the keys 3 and 5 become -3 and -5, and the slope of 2 becomes
    // -2. The curve that moved from Y to Z keeps its sign.
    EXPECT_FLOAT_EQ(z->KeyGetValue(0), -3.0f);
    EXPECT_FLOAT_EQ(z->KeyGetValue(1), -5.0f);
    EXPECT_FLOAT_EQ(z->KeyGetRightDerivative(0), -2.0f);
    // Negating an axis swaps its bounds: the old Z range 2 to 4 becomes the Y range -4 to -2,
    // while the old Y range 0 to 5 moves to Z as it is.
    ExpectNear(limits.GetMin(), DezDouble3(-1, -4, 0));
    ExpectNear(limits.GetMax(), DezDouble3(1, -2, 5));
    bool x0, y0, z0;
    limits.GetMinActive(x0, y0, z0);
    EXPECT_TRUE(x0 && !y0 && z0); // the old maximum of Z guards the new minimum of Y
    limits.GetMaxActive(x0, y0, z0);
    // The old minimum of Z was active and now guards the maximum of Y, so all three maximum flags
    // are on.
    EXPECT_TRUE(x0 && y0 && z0);
    ExpectNear(grandchild->LclTranslation.Get(), DezDouble3(0, 1, 0));
    ExpectNear(grandchild->GetPreRotation(DezNode::eSourcePivot), DezDouble3(0, 30, 0));
    // The camera sits two levels down, where local transforms stay as they were, yet its vectors
    // turn all the same.
    ExpectNear(camera->UpVector.Get(), DezDouble3(0, 0, 1));
    ExpectNear(camera->Position.Get(), DezDouble3(1, -3, 2));
    ExpectNear(camera->InterestPosition.Get(), DezDouble3(0, 1, 0));
    EXPECT_EQ(Axes(), DezAxisSystem::MayaZUp);
}

TEST_F(AxisConversion, TopNodesTurnAsAWhole)
{
    const struct
    {
        DezAxisSystem source, target;
    } cases[] = {
        {DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp},
        {DezAxisSystem::MayaZUp, DezAxisSystem::OpenGL},
        {DezAxisSystem(DezAxisSystem::eXAxis, DezAxisSystem::eParityEven, DezAxisSystem::eRightHanded),
         DezAxisSystem::MayaZUp},
    };
    // A second sample time, so that the animated node is also compared at a definite moment and
    // its curves, not just its static values, must have turned.
    const DezTime half(DezTime::sTicksPerSecond / 2);
    for (const auto& c : cases)
    {
        // The framework has already run SetUp once, so the loop tears down first and then builds a
        // fresh scene for each pair of axes.
        TearDown();
        SetUp();
        SetAxes(c.source);
        DezNode* plain = AddNode("plain", nullptr, DezDouble3(1, 2, 3));
        DezNode* rigged = AddNode("rigged", nullptr, DezDouble3(-1, 4, 2));
        rigged->LclRotation.Set(DezDouble3(10, 20, 30));
        rigged->LclScaling.Set(DezDouble3(2, 1, 3));
        // With rotation active, the pre- and post-rotation, pivots and offset all take part in the
        // global transform, so the turn must be combined correctly with the whole chain.
        rigged->SetRotationActive(true);
        rigged->SetPreRotation(DezNode::eSourcePivot, DezVector4(5, 0, 15));
        rigged->SetPostRotation(DezNode::eSourcePivot, DezVector4(0, 7, 0));
        rigged->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 2, 3));
        rigged->SetRotationOffset(DezNode::eSourcePivot, DezVector4(0.5, 0, 1));
        rigged->SetScalingPivot(DezNode::eSourcePivot, DezVector4(0, 1, 2));
        DezNode* inactive = AddNode("inactive", nullptr, DezDouble3(0, 1, 0));
        // Rotation is not active on this node, so these 10 degrees have no effect before the
        // conversion and must not start to count after it.
        inactive->SetPreRotation(DezNode::eSourcePivot, DezVector4(10, 0, 0));
        DezNode* animated = AddNode("animated");
        Animate(animated->LclTranslation, mLayer, "X", 1, 2);
        Animate(animated->LclTranslation, mLayer, "Y", -1, 4);
        Animate(animated->LclTranslation, mLayer, "Z", 3, 5);
        DezNode* nodes[] = {plain, rigged, inactive, animated};
        DezAMatrix before[std::size(nodes)], beforeAtHalf[std::size(nodes)];
        for (size_t i = 0; i < std::size(nodes); ++i)
        {
            before[i] = Global(nodes[i]);
            beforeAtHalf[i] = Global(nodes[i], half);
        }
        c.target.ConvertScene(mScene);
        const DezAMatrix turn = Turn(c.source, c.target);
        for (size_t i = 0; i < std::size(nodes); ++i)
        {
            SCOPED_TRACE(nodes[i]->GetName());
            // One rule covers the nodes, however they are built: the global transform afterwards
            // is the turn times the transform before.
            ExpectNear(Global(nodes[i]), turn * before[i]);
            ExpectNear(Global(nodes[i], half), turn * beforeAtHalf[i]);
        }
        EXPECT_TRUE(inactive->GetRotationActive());
        const DezVector4 r = turn.GetR();
        // The pre-rotation holds the turn alone; the dormant 10 degrees are replaced, not
        // combined, now that rotation has become active.
        ExpectNear(inactive->GetPreRotation(DezNode::eSourcePivot), DezDouble3(r[0], r[1], r[2]));
    }
}

TEST_F(AxisConversion, GlobalPoseEntriesTurnAndMoveToTheEnd)
{
    SetAxes(DezAxisSystem::MayaYUp);
    DezNode* a = AddNode("A");
    DezNode* b = AddNode("B");
    DezNode* c = AddNode("C", a);
    DezPose* pose = AddPose("pose");
    // A pose with no entries has to pass through the conversion as well.
    AddPose("empty");
    const DezMatrix ma(DezVector4(1, 2, 3), DezVector4(), DezVector4(1, 1, 1));
    const DezMatrix mb(DezVector4(0, 5, 0), DezVector4(0, 45, 0), DezVector4(1, 1, 1));
    pose->Add(a, ma, false);
    pose->Add(c, ma, true);
    pose->Add(b, mb, false);
    DezAxisSystem::MayaZUp.ConvertScene(mScene);
    const DezMatrix turn(Turn(DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp));
    ASSERT_EQ(pose->GetCount(), 3);
    // The entries went in as A, C, B. Taking global entries from the last to the first and adding
    // each again at the end gives A, C, B and then C, B, A.
    EXPECT_EQ(pose->GetNode(0), c);
    EXPECT_EQ(pose->GetNode(1), b);
    EXPECT_EQ(pose->GetNode(2), a);
    // C was added with a local matrix, which is relative to its parent, so it keeps its values
    // while the global ones are turned.
    ExpectNear(pose->GetMatrix(0), ma);
    ExpectNear(pose->GetMatrix(1), turn * mb);
    ExpectNear(pose->GetMatrix(2), turn * ma);
    EXPECT_EQ(pose->Find(b), 1);
}

TEST_F(AxisConversion, NothingChangesWithoutADifferenceOrARootNode)
{
    SetAxes(DezAxisSystem::MayaYUp);
    DezNode* top = AddNode("top", nullptr, DezDouble3(1, 2, 3));
    DezCamera* camera = AddCamera(AddNode("child", top));
    DezAxisSystem::MayaZUp.ConvertScene(mScene);
    DezAxisSystem::MayaZUp.ConvertScene(mScene);       // already converted
    DezAxisSystem::OpenGL.ConvertScene(nullptr);
    DezAxisSystem::OpenGL.ConvertScene(mScene, top);    // not an inserted root node
    DezAxisSystem::OpenGL.ConvertScene(mScene, nullptr);
    // These are the values after a single conversion. Had the second call turned the node again,
    // (1, -3, 2) would have become (1, -2, -3).
    ExpectNear(top->LclTranslation.Get(), DezDouble3(1, -3, 2));
    ExpectNear(top->GetPreRotation(DezNode::eSourcePivot), DezDouble3(90, 0, 0));
    ExpectNear(camera->UpVector.Get(), DezDouble3(0, 0, 1));
    EXPECT_EQ(Axes(), DezAxisSystem::MayaZUp);
}

TEST_F(AxisConversion, ThroughAnInsertedRootNode)
{
    SetAxes(DezAxisSystem::MayaYUp);
    // The prefix alone, used as the name, is enough for the node to be recognised as an inserted
    // root.
    DezNode* inserted = AddNode(DezRootNodeUtility::sDezRootNodePrefix);
    ASSERT_TRUE(DezRootNodeUtility::IsDezRootNode(inserted));
    DezNode* child = AddNode("child", inserted, DezDouble3(1, 2, 3));
    DezCamera* camera = AddCamera(child);
    DezAxisSystem::MayaZUp.ConvertScene(mScene, inserted);
    // The inserted node takes the whole turn in its own rotation, so the child below keeps its
    // translation and has no pre-rotation. Camera vectors still have to be converted one by one.
    ExpectNear(inserted->LclRotation.Get(), DezDouble3(90, 0, 0));
    ExpectNear(child->LclTranslation.Get(), DezDouble3(1, 2, 3));
    ExpectNear(child->GetPreRotation(DezNode::eSourcePivot), DezDouble3(0, 0, 0));
    ExpectNear(camera->UpVector.Get(), DezDouble3(0, 0, 1));
    EXPECT_EQ(Axes(), DezAxisSystem::MayaZUp);
}

TEST_F(AxisConversion, SharedAttributesTurnOnce)
{
    SetAxes(DezAxisSystem::MayaYUp);
    DezCamera* camera = DezCamera::Create(mScene, "camera");
    camera->UpVector.Set(DezDouble3(0, 1, 0));
    const DezAMatrix placed(DezVector4(1, 2, 3), DezVector4(0, 30, 0), DezVector4(1, 1, 1));
    DezCluster* cluster = nullptr;
    DezMesh* mesh = SkinnedMesh(placed, cluster);
    // The camera and the mesh are shared between nodes, so a conversion that visited them once per
    // node would turn them too often: a second turn would take the up vector from (0, 0, 1) to (0,
    // -1, 0).
    Instance({camera, mesh});
    DezAxisSystem::MayaZUp.ConvertScene(mScene);
    const DezAMatrix turn = Turn(DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp);
    ExpectNear(camera->UpVector.Get(), DezDouble3(0, 0, 1));
    DezAMatrix m;
    ExpectNear(cluster->GetTransformMatrix(m), turn * placed);
    ExpectNear(cluster->GetTransformLinkMatrix(m), turn * placed);
    ExpectNear(cluster->GetTransformAssociateModelMatrix(m), turn * placed);
    // Of the cluster's four matrices, the parent matrix is the one that stays as it was.
    ExpectNear(cluster->GetTransformParentMatrix(m), placed);
}

TEST_F(AxisConversion, DeepChainConverts)
{
    SetAxes(DezAxisSystem::MayaYUp);
    DezNode* top = AddNode("top", nullptr, DezDouble3(0, 1, 0));
    DezNode* last = top;
    // At this depth a walk that called itself once per level could run out of stack. The checks
    // below look at both ends: the top node turns, the last link keeps its local values, and the
    // camera it carries turns.
    for (int i = 0; i < 100000; ++i)
        last = AddNode("link", last, DezDouble3(0, 1, 0));
    DezCamera* camera = AddCamera(last);
    DezAxisSystem::MayaZUp.ConvertScene(mScene);
    ExpectNear(top->LclTranslation.Get(), DezDouble3(0, 0, 1));
    ExpectNear(last->LclTranslation.Get(), DezDouble3(0, 1, 0));
    ExpectNear(camera->UpVector.Get(), DezDouble3(0, 0, 1));
}
