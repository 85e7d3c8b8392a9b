// Converting a whole scene to another unit of length.
#include <cmath>
#include <limits>

#include "diviva/math/dezsystemunit.h"
#include "diviva/math/deztransform.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezrootnodeutility.h"
#include "sceneconverttesthelpers.h"

using namespace diviva;

namespace
{

// Checks what changes when a scene is converted to another unit of length. SetUnit states the unit
// the scene is in and must come before the conversion, because the factor is the ratio of the two
// units: 100 from metres to centimetres, 10 from decimetres. Nodes at the top take the factor into
// their own transform, and nodes below inherit it and keep their local values. Nodes that do not
// inherit scaling, attributes such as cameras and lights, skin clusters and pose entries each need
// a rule of their own, which the tests check against values worked out by hand.
struct UnitConversion : diviva::testing::SceneFixture
{
    void SetUnit(const DezSystemUnit& unit) { mScene->GetGlobalSettings()->SetSystemUnit(unit); }
    void ToCm() { DezSystemUnit::cm.ConvertScene(mScene, DezSystemUnit::DefaultConversionOptions); }
    // Yields the whole local transform as one matrix, pivots and extra rotations included. Two
    // states of a node can then be compared even if their single properties differ.
    DezAMatrix Local(DezNode* node)
    {
        return node->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, true);
    }
};

// Multiplied from the left, this scales the translation too: Scaling(10) turns a translation of
// (1, -2, 4) into (10, -20, 40).
DezAMatrix Scaling(double k)
{
    DezAMatrix m;
    m.SetS(DezVector4(k, k, k));
    return m;
}

} // namespace

TEST_F(UnitConversion, MetresToCentimetres)
{
    SetUnit(DezSystemUnit::m);
    DezNode* top = AddNode("top", nullptr, DezDouble3(1, 2, 3));
    DezNode* child = AddNode("child", top, DezDouble3(0.5, 0, 0));
    // Both curves run from 1 to 2 with a slope of 1. The one on the top node must become 100 to
    // 200, the one on the child must stay.
    DezAnimCurve* x = Animate(top->LclTranslation, mLayer, "X", 1, 2);
    DezAnimCurve* childX = Animate(child->LclTranslation, mLayer, "X", 1, 2);
    top->GetTranslationLimits().SetMin(DezDouble3(-1, 0, 0));
    top->GetTranslationLimits().SetMax(DezDouble3(1, 2, 3));
    top->GetRotationLimits().SetMax(DezDouble3(45, 0, 0));
    child->GetScalingLimits().SetMax(DezDouble3(2, 2, 2));
    DezCamera* camera = DezCamera::Create(mScene, "camera");
    camera->NearPlane.Set(10.0);
    camera->FarPlane.Set(4000.0);
    child->SetNodeAttribute(camera);

    ToCm();

    ExpectNear(top->LclTranslation.Get(), DezDouble3(100, 200, 300));
    // The factor goes into scaling as well as translation. The child inherits it, so its own 0.5
    // can stay and still puts it 50 units from its parent.
    ExpectNear(top->LclScaling.Get(), DezDouble3(100, 100, 100));
    ExpectNear(child->LclTranslation.Get(), DezDouble3(0.5, 0, 0));
    ExpectNear(child->LclScaling.Get(), DezDouble3(1, 1, 1));
    EXPECT_FLOAT_EQ(x->KeyGetValue(0), 100.0f);
    EXPECT_FLOAT_EQ(x->KeyGetValue(1), 200.0f);
    // Slopes scale with the values; otherwise the curve would change shape between its keys.
    EXPECT_FLOAT_EQ(x->KeyGetRightDerivative(0), 100.0f);
    EXPECT_FLOAT_EQ(childX->KeyGetValue(1), 2.0f);
    ExpectNear(top->GetTranslationLimits().GetMin(), DezDouble3(-100, 0, 0));
    ExpectNear(top->GetTranslationLimits().GetMax(), DezDouble3(100, 200, 300));
    // Rotation limits are angles and do not depend on the unit of length.
    ExpectNear(top->GetRotationLimits().GetMax(), DezDouble3(45, 0, 0));
    ExpectNear(child->GetScalingLimits().GetMax(), DezDouble3(200, 200, 200));
    // Clip planes are lengths that inherit nothing from the node, so they are multiplied although
    // the camera sits on a child: 10 becomes 1000.
    EXPECT_DOUBLE_EQ(camera->NearPlane.Get(), 1000.0);
    EXPECT_DOUBLE_EQ(camera->FarPlane.Get(), 400000.0);
    EXPECT_EQ(mScene->GetGlobalSettings()->GetSystemUnit(), DezSystemUnit::cm);
    // The unit in force before the conversion is recorded as the original one.
    EXPECT_EQ(mScene->GetGlobalSettings()->GetOriginalSystemUnit(), DezSystemUnit::m);
}

// With pivots, offsets and extra rotations, multiplying translation and scaling is not enough to
// scale a node about the origin. The test does not ask how the pivots are adjusted, only that the
// new local matrix equals the old one scaled by 10.
TEST_F(UnitConversion, TopNodesKeepTheirShape)
{
    struct Case
    {
        DezVector4 rotationPivot, rotation, preRotation, postRotation, rotationOffset, scalingPivot, scaling;
        DezEuler::EOrder order;
    };
    // The second and third carry a post-rotation and another rotation order, which the
    // re-solved pivots must respect as the node's transform does.
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 90}, {}, {}, {}, {}, {1, 1, 1}, DezEuler::eOrderXYZ},
        {{1, 2, 3}, {10, 20, 30}, {5, 0, 0}, {0, 7, 0}, {0.5, 0, 1}, {0, 1, 2}, {2, 1, 3}, DezEuler::eOrderXYZ},
        {{1, 2, 3}, {10, 20, 30}, {5, 0, 0}, {0, 7, 0}, {0.5, 0, 1}, {0, 1, 2}, {2, 1, 3}, DezEuler::eOrderZXY},
    };
    SetUnit(DezSystemUnit::dm); // k = 10
    DezNode* nodes[std::size(cases)];
    DezAMatrix before[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        DezNode* node = nodes[i] = AddNode("top", nullptr, DezDouble3(1, -2, 4));
        node->LclRotation.Set(DezDouble3(c.rotation[0], c.rotation[1], c.rotation[2]));
        node->LclScaling.Set(DezDouble3(c.scaling[0], c.scaling[1], c.scaling[2]));
        node->SetRotationActive(true);
        node->SetRotationPivot(DezNode::eSourcePivot, c.rotationPivot);
        node->SetPreRotation(DezNode::eSourcePivot, c.preRotation);
        node->SetPostRotation(DezNode::eSourcePivot, c.postRotation);
        node->SetRotationOffset(DezNode::eSourcePivot, c.rotationOffset);
        node->SetScalingPivot(DezNode::eSourcePivot, c.scalingPivot);
        node->SetRotationOrder(DezNode::eSourcePivot, c.order);
        // Taken after the last setter and before the conversion, so it describes the finished node
        // in the old unit.
        before[i] = Local(node);
    }
    // One conversion for all cases, hence the separate loops. Afterwards the scene is in
    // centimetres, and a second call would find nothing to scale.
    ToCm();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(Local(nodes[i]), Scaling(10) * before[i]);
    }
}

// With equal units the factor is 1 and no transform may change, yet the recorded original unit is
// still overwritten.
TEST_F(UnitConversion, SameUnitOnlyRecordsTheOriginal)
{
    SetUnit(DezSystemUnit::cm);
    // Differs from the scene's unit, so the last check can tell whether the conversion wrote the
    // original unit: metres must give way to centimetres.
    mScene->GetGlobalSettings()->SetOriginalSystemUnit(DezSystemUnit::m);
    DezNode* top = AddNode("top", nullptr, DezDouble3(1, 2, 3));
    ToCm();
    ExpectNear(top->LclTranslation.Get(), DezDouble3(1, 2, 3));
    ExpectNear(top->LclScaling.Get(), DezDouble3(1, 1, 1));
    EXPECT_EQ(mScene->GetGlobalSettings()->GetOriginalSystemUnit(), DezSystemUnit::cm);
}

// A factor that is zero, negative, infinite or not a number gives no usable ratio. Transforms,
// keys, camera planes and pose entries must then stay as they are, while the scene is still marked
// as centimetres.
TEST_F(UnitConversion, UnusableFileUnitChangesNoTransform)
{
    DezNode* top = AddNode("top", nullptr, DezDouble3(1, 2, 3));
    DezAnimCurve* x = Animate(top->LclTranslation, mLayer, "X", 1, 2);
    DezCamera* camera = DezCamera::Create(mScene, "camera");
    camera->NearPlane.Set(10.0);
    top->SetNodeAttribute(camera);
    DezPose* pose = AddPose("pose");
    pose->Add(top, DezMatrix(), true);
    // Taken once for all rounds, so a change made by one factor would also fail the rounds after
    // it.
    const DezAMatrix before = Local(top);
    for (double factor : {0.0, -100.0, std::numeric_limits<double>::infinity(), std::nan("")})
    {
        SCOPED_TRACE(factor);
        SetUnit(DezSystemUnit(factor));
        ToCm();
        ExpectNear(Local(top), before);
        EXPECT_FLOAT_EQ(x->KeyGetValue(1), 2.0f);
        EXPECT_DOUBLE_EQ(camera->NearPlane.Get(), 10.0);
        // A real conversion turns the local entry of a top node into a global one, so a local
        // entry shows that poses were skipped too.
        EXPECT_TRUE(pose->IsLocalMatrix(0));
        EXPECT_EQ(mScene->GetGlobalSettings()->GetSystemUnit(), DezSystemUnit::cm);
    }
}

// The decay divides the light by a power of the distance, and distances grow by 100. To look the
// same, the intensity must grow by that power of 100: 1 without decay, 100 for linear, 10,000 for
// quadratic and 1,000,000 for cubic.
TEST_F(UnitConversion, LightIntensityFollowsTheDecay)
{
    const struct
    {
        DezLight::EDecayType decay;
        float factor;
    } cases[] = {{DezLight::eNone, 1}, {DezLight::eLinear, 100}, {DezLight::eQuadratic, 1e4f}, {DezLight::eCubic, 1e6f}};
    SetUnit(DezSystemUnit::m);
    DezAnimCurve* curves[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        DezLight* light = DezLight::Create(mScene, "light");
        light->DecayType.Set(cases[i].decay);
        light->Intensity.Set(50.0);
        AddNode("lamp")->SetNodeAttribute(light);
        curves[i] = Animate(light->Intensity, mLayer, nullptr, 1, 2);
    }
    ToCm();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        // The second key holds 2, so the quadratic light must end at 20,000 and its slope of 1 at
        // 10,000.
        EXPECT_FLOAT_EQ(curves[i]->KeyGetValue(1), 2 * cases[i].factor);
        EXPECT_FLOAT_EQ(curves[i]->KeyGetRightDerivative(0), cases[i].factor);
    }
}

// An attribute carried by several nodes must be converted once, not once per node. A second pass
// would take the quadratic light's key from 20,000 to 200,000,000 and the near plane from 1000 to
// 100,000.
TEST_F(UnitConversion, SharedAttributesConvertOnce)
{
    SetUnit(DezSystemUnit::m);
    DezLight* light = DezLight::Create(mScene, "light");
    light->DecayType.Set(DezLight::eQuadratic);
    DezAnimCurve* intensity = Animate(light->Intensity, mLayer, nullptr, 1, 2);
    DezCamera* camera = DezCamera::Create(mScene, "camera");
    camera->NearPlane.Set(10.0);
    const DezAMatrix placed(DezVector4(1, 2, 3), DezVector4(0, 30, 0), DezVector4(1, 1, 1));
    DezCluster* cluster = nullptr;
    DezMesh* mesh = SkinnedMesh(placed, cluster);
    Instance({light, camera, mesh});
    ToCm();
    EXPECT_FLOAT_EQ(intensity->KeyGetValue(1), 2e4f);
    EXPECT_DOUBLE_EQ(camera->NearPlane.Get(), 1000.0);
    DezAMatrix m;
    // These three matrices take the factor once, from the left. The parent matrix checked last
    // must come through unchanged.
    ExpectNear(cluster->GetTransformMatrix(m), Scaling(100) * placed);
    ExpectNear(cluster->GetTransformLinkMatrix(m), Scaling(100) * placed);
    ExpectNear(cluster->GetTransformAssociateModelMatrix(m), Scaling(100) * placed);
    ExpectNear(cluster->GetTransformParentMatrix(m), placed);
}

TEST_F(UnitConversion, MultiplierAndNodesThatDoNotInheritScaling)
{
    SetUnit(DezSystemUnit::m);
    DezNode* top = AddNode("top");
    DezNode* follower = AddNode("follower", top);
    DezNode* rrs = AddNode("rrs", follower);
    rrs->SetTransformationInheritType(DezTransform::eInheritRrs);
    // Going from metres to a unit of factor 1.0 gives 100, and the multiplier of 2.0 doubles that
    // to 200.
    DezSystemUnit(1.0, 2.0).ConvertScene(mScene, DezSystemUnit::DefaultConversionOptions);
    ExpectNear(top->LclScaling.Get(), DezDouble3(200, 200, 200));
    ExpectNear(follower->LclScaling.Get(), DezDouble3(1, 1, 1));
    // This node does not take over its parent's scaling, so it must carry the 200 itself, while
    // "follower" inherits it and stays at 1.
    ExpectNear(rrs->LclScaling.Get(), DezDouble3(200, 200, 200));
}

// The local entry of a top node is replaced by a scaled global one. The entry of C stays local and
// unscaled, because C inherits the factor from A.
TEST_F(UnitConversion, PoseEntriesOfTheTopBecomeGlobal)
{
    SetUnit(DezSystemUnit::m);
    DezNode* a = AddNode("A");
    DezNode* b = AddNode("B");
    DezNode* c = AddNode("C", a);
    DezPose* pose = AddPose("pose");
    const DezMatrix m(DezVector4(1, 2, 3), DezVector4(0, 0, 0), DezVector4(1, 1, 1));
    pose->Add(a, m, true);
    pose->Add(b, m, false);
    pose->Add(c, m, true);
    ToCm();
    ASSERT_EQ(pose->GetCount(), 3);
    // The replacement changes the order. A's entry leaves index 0, C takes its place, and A comes
    // back at the end, so code holding an index across a conversion would find another node there.
    EXPECT_EQ(pose->GetNode(0), c);
    EXPECT_EQ(pose->GetNode(1), b);
    EXPECT_EQ(pose->GetNode(2), a);
    ExpectNear(pose->GetMatrix(0), m);
    // Scaled from the left, the translation (1, 2, 3) becomes (100, 200, 300) and the scaling
    // becomes 100.
    ExpectNear(pose->GetMatrix(2), DezMatrix(Scaling(100)) * m);
    EXPECT_TRUE(pose->IsLocalMatrix(0));
    EXPECT_FALSE(pose->IsLocalMatrix(2));
    EXPECT_EQ(pose->Find(a), 2);
}

// Converting through a given node puts the factor on that node, provided it counts as a Dez root
// node. Here its name decides that.
TEST_F(UnitConversion, ThroughAnInsertedRootNode)
{
    SetUnit(DezSystemUnit::m);
    mScene->GetGlobalSettings()->SetOriginalSystemUnit(DezSystemUnit::km);
    DezNode* plain = AddNode("plain");
    DezNode* child = AddNode("child", plain, DezDouble3(1, 0, 0));
    DezCamera* camera = DezCamera::Create(mScene, "camera");
    camera->NearPlane.Set(10.0);
    child->SetNodeAttribute(camera);
    const DezSystemUnit::ConversionOptions& options = DezSystemUnit::DefaultConversionOptions;

    ASSERT_FALSE(DezRootNodeUtility::IsDezRootNode(plain));
    // The node does not qualify yet, so the call must change nothing, the scene's unit included.
    // Otherwise the second call would start from centimetres and find a factor of 1.
    DezSystemUnit::cm.ConvertScene(mScene, plain, options);
    ExpectNear(plain->LclScaling.Get(), DezDouble3(1, 1, 1));
    EXPECT_EQ(mScene->GetGlobalSettings()->GetSystemUnit(), DezSystemUnit::m);

    plain->SetName("Dez_Root_1");
    ASSERT_TRUE(DezRootNodeUtility::IsDezRootNode(plain));
    DezSystemUnit::cm.ConvertScene(mScene, plain, options);
    ExpectNear(plain->LclScaling.Get(), DezDouble3(100, 100, 100));
    ExpectNear(child->LclTranslation.Get(), DezDouble3(1, 0, 0));
    EXPECT_DOUBLE_EQ(camera->NearPlane.Get(), 1000.0);
    EXPECT_EQ(mScene->GetGlobalSettings()->GetSystemUnit(), DezSystemUnit::cm);
    // This form leaves the recorded original unit alone, while converting the whole scene
    // overwrites it.
    EXPECT_EQ(mScene->GetGlobalSettings()->GetOriginalSystemUnit(), DezSystemUnit::km);
}

// Guards against recursion in the conversion: one call per level would be 100,000 calls deep here
// and could exhaust the stack.
TEST_F(UnitConversion, DeepChainConverts)
{
    SetUnit(DezSystemUnit::m);
    DezNode* top = AddNode("top", nullptr, DezDouble3(1, 0, 0));
    DezNode* last = top;
    for (int i = 0; i < 100000; ++i)
        last = AddNode("link", last, DezDouble3(1, 0, 0));
    // Only a node that does not inherit scaling is changed this far down, so its scaling of 100
    // proves that the walk reached the end of the chain.
    last->SetTransformationInheritType(DezTransform::eInheritRrs);
    ToCm();
    ExpectNear(top->LclTranslation.Get(), DezDouble3(100, 0, 0));
    ExpectNear(last->LclTranslation.Get(), DezDouble3(1, 0, 0));
    ExpectNear(last->LclScaling.Get(), DezDouble3(100, 100, 100));
}
