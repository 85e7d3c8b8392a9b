// Camera manipulator: binding, gestures, smoothing and framing of a scene camera.
#include <gtest/gtest.h>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameramanipulator.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Times in these tests are written in seconds. Update takes a DezTime step, so Sec(0.05) stands
// for a frame of 0.05 s.
DezTime Sec(double seconds)
{
    DezTime time;
    time.SetSecondDouble(seconds);
    return time;
}

// The fourth component is left at 0. ExpectNear never looks at it, so the result can be compared
// with positions whose fourth component differs.
DezVector4 V(double x, double y, double z)
{
    return DezVector4(x, y, z, 0.0);
}

// Compares only the first three components, and a mismatch is reported without ending the test.
// The default tolerance suits values computed directly; the picking and framing tests pass 1e-6
// instead.
void ExpectNear(const DezVector4& actual, const DezVector4& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Each test starts from the same small scene: a camera on a node under the root, and a manipulator
// that is not yet bound to it. The pose is split over two objects, the eye in the node's
// LclTranslation and the look-at point in the camera's InterestPosition, so the tests read both. A
// test calls Bind, makes a gesture or framing call, then calls Update, and only after that checks
// the pose.
struct CameraManipulatorTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mManipulator = DezCameraManipulator::Create(mScene, "manipulator");
        mCamera = DezCamera::Create(mScene, "camera");
        mCameraNode = DezNode::Create(mScene, "cameraNode");
        mCameraNode->SetNodeAttribute(mCamera);
        mScene->GetRootNode()->AddChild(mCameraNode);
        // The eye starts 100 units from the look-at point along +Z. The expected values below,
        // such as the dolly's stop at z = 1 and the picked eye at z = 120, are worked out from
        // this pose.
        mCameraNode->LclTranslation.Set(DezDouble3(0, 0, 100));
        mCamera->InterestPosition.Set(DezDouble3(0, 0, 0));
    }
    void TearDown() override { mManager->Destroy(); }

    // The projection is set before the camera is bound, so the manipulator meets it already in
    // place. The ASSERT macros return only from this helper: after a failed bind the calling test
    // still runs on.
    void Bind(DezCamera::EProjectionType projection)
    {
        mCamera->CameraProjectionType.Set(projection);
        ASSERT_TRUE(mManipulator->Camera.Set(mCamera));
        ASSERT_EQ(mManipulator->GetCamera(), mCamera);
        // Without smoothing a single Update() with no time step brings the camera to its final
        // pose. The smoothing test turns it on again after Bind.
        mManipulator->Smooth.Set(false);
    }

    // Adds a node carrying a unit triangle in the plane z = `z`, around the z axis.
    DezNode* AddTriangle(const char* name, double z)
    {
        // The z axis passes through the inside of the triangle: at y = 0 it reaches from x = -0.5
        // to 0.5. A ray along the axis therefore hits the face and not an edge. The node gets no
        // transform of its own, so the z given here is also the height the pick is expected to
        // find.
        DezMesh* mesh = DezMesh::Create(mScene, name);
        mesh->InitControlPoints(3);
        mesh->SetControlPointAt(DezVector4(-1, -1, z, 1), 0);
        mesh->SetControlPointAt(DezVector4(1, -1, z, 1), 1);
        mesh->SetControlPointAt(DezVector4(0, 1, z, 1), 2);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i)
            mesh->AddPolygon(i);
        mesh->EndPolygon();
        DezNode* node = DezNode::Create(mScene, name);
        node->SetNodeAttribute(mesh);
        mScene->GetRootNode()->AddChild(node);
        return node;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezCameraManipulator* mManipulator = nullptr;
    DezCamera* mCamera = nullptr;
    DezNode* mCameraNode = nullptr;
};

} // namespace

// Each call must be harmless while no camera is bound. Begin does not even record the requested
// action, so the Notify and Update that follow have no gesture to carry on. The calls with a
// result return false, and the position reads as zero.
TEST_F(CameraManipulatorTest, WithoutCameraEverythingIsANoOp)
{
    EXPECT_FALSE(mManipulator->GetObjectFlags(DezObject::eSavable));
    mManipulator->Begin(DezCameraManipulator::eOrbit, 1.0f, 2.0f);
    EXPECT_EQ(mManipulator->GetCurrentAction(), DezCameraManipulator::eNone);
    mManipulator->Notify(50.0f, 50.0f);
    mManipulator->Update(Sec(1.0));
    EXPECT_FALSE(mManipulator->FrameAll());
    EXPECT_FALSE(mManipulator->SetCameraPosition(V(1, 2, 3)));
    ExpectNear(mManipulator->GetCameraPosition(), V(0, 0, 0));
    // The camera itself was not touched.
    EXPECT_EQ(mCameraNode->LclTranslation.Get(), DezDouble3(0, 0, 100));
}

TEST_F(CameraManipulatorTest, BindingAimsTheCameraAndRestoresItOnRelease)
{
    // A rotation away from zero is needed here: with the default one, restoring the old value
    // could not be told from resetting it. It is set before Bind because the binding itself turns
    // the camera.
    mCameraNode->LclRotation.Set(DezDouble3(10, 20, 30));
    mManipulator->Restore.Set(true);
    Bind(DezCamera::ePerspective);
    // Aimed at the interest point: the camera looks along its X axis, so X points
    // from the look-at point to the eye.
    const DezAMatrix rotation = mManipulator->GetCameraRotationMatrix();
    // The eye at (0, 0, 100) minus the look-at point (0, 0, 0) gives (0, 0, 1) once normalised,
    // which is row 0. Row 1 is the up direction, world Y.
    ExpectNear(rotation.GetRow(0), V(0, 0, 1), 1e-9);
    ExpectNear(rotation.GetRow(1), V(0, 1, 0), 1e-9);

    // Unbinding connects nothing, so the set reports false; the camera is released.
    mManipulator->Camera.Set(nullptr);
    EXPECT_EQ(mManipulator->GetCamera(), nullptr);
    const DezDouble3 restored = mCameraNode->LclRotation.Get();
    EXPECT_NEAR(restored[0], 10, 1e-9);
    EXPECT_NEAR(restored[1], 20, 1e-9);
    EXPECT_NEAR(restored[2], 30, 1e-9);
}

// The curve sits on the parent node and not on the camera's own, so the check has to climb the
// ancestors. One key on one rotation channel is enough to make the bind fail and leave the
// manipulator without a camera.
TEST_F(CameraManipulatorTest, AnimatedCamerasAreRefused)
{
    DezAnimStack* stack = DezAnimStack::Create(mScene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(stack, "layer");
    DezNode* parent = DezNode::Create(mScene, "parent");
    mScene->GetRootNode()->AddChild(parent);
    parent->AddChild(mCameraNode);
    // The last argument asks for the curve to be created, as the new layer has none yet.
    DezAnimCurve* curve = parent->LclRotation.GetCurve(layer, "X", true);
    ASSERT_NE(curve, nullptr);
    curve->KeyAdd(Sec(1.0));
    EXPECT_TRUE(NodeIsAnimated(mCameraNode));
    EXPECT_FALSE(mManipulator->Camera.Set(mCamera));
    EXPECT_EQ(mManipulator->GetCamera(), nullptr);
}

TEST_F(CameraManipulatorTest, SmallPointerMovesAddUpUntilTheyCount)
{
    Bind(DezCamera::eOrthogonal);
    mCamera->OrthoZoom.Set(1000.0);
    // The zoom was written to the camera after binding, so Reset comes before the gesture begins.
    mManipulator->Reset();
    mManipulator->Begin(DezCameraManipulator::ePan, 0.0f, 0.0f);
    // Notify takes pointer positions, not distances. Each position is only 4e-7 from the one
    // before, yet the third is 1.2e-6 from where Begin started and must count. If the manipulator
    // took over every small position as its new reference, the distance would stay at 4e-7 and a
    // slow drag would never move the camera.
    const float steps[] = {4e-7f, 8e-7f, 1.2e-6f};
    const bool moves[] = {false, false, true};
    for (int i = 0; i < 3; ++i)
    {
        mManipulator->Notify(steps[i], 0.0f);
        mManipulator->Update();
        const bool moved = mCameraNode->LclTranslation.Get() != DezDouble3(0, 0, 100);
        EXPECT_EQ(moved, moves[i]) << "call " << i + 1;
    }
}

// GetCurrentAction tells the action really in force, not the one passed to Begin: for an
// orthographic camera an orbit request is turned into ePanDolly. End puts it back to eNone.
TEST_F(CameraManipulatorTest, OrbitOfAnOrthographicCameraPansAndDollies)
{
    Bind(DezCamera::eOrthogonal);
    mManipulator->Begin(DezCameraManipulator::eOrbit, 0.0f, 0.0f);
    EXPECT_EQ(mManipulator->GetCurrentAction(), DezCameraManipulator::ePanDolly);
    mManipulator->End();
    EXPECT_EQ(mManipulator->GetCurrentAction(), DezCameraManipulator::eNone);
}

TEST_F(CameraManipulatorTest, DollyStopsBeforeTheLookAtPoint)
{
    Bind(DezCamera::ePerspective);
    // Toward the look-at point is against the view axis (which points at the eye).
    mManipulator->Action(DezCameraManipulator::eDolly, 0.0f, -1e6f);
    mManipulator->Update();
    ExpectNear(DezVector4(mCameraNode->LclTranslation.Get()), V(0, 0, 1), 1e-9);
}

// For an orthographic camera a dolly changes OrthoZoom instead of moving the eye closer. However
// large the gesture, the zoom stops at 0.001 and so stays above zero.
TEST_F(CameraManipulatorTest, OrthographicZoomHasAFloor)
{
    Bind(DezCamera::eOrthogonal);
    mManipulator->Action(DezCameraManipulator::eDolly, 1e6f, 0.0f);
    mManipulator->Update();
    EXPECT_DOUBLE_EQ(mCamera->OrthoZoom.Get(), 0.001);
}

TEST_F(CameraManipulatorTest, SmoothUpdateCoversAFractionOfTheWay)
{
    Bind(DezCamera::eOrthogonal);
    mManipulator->Smooth.Set(true);
    mCamera->OrthoZoom.Set(1.0);
    mManipulator->Reset();
    mManipulator->Action(DezCameraManipulator::ePan, 40.0f, 0.0f);
    // The pan moves eye and look-at alike; the first half-way step at t = 0.05 s × 10.
    mManipulator->Update(Sec(0.05));
    // The look-at point starts at the origin, so its position after each Update is also the
    // distance covered. That makes the half-way check a plain comparison with full * 0.5.
    const DezVector4 half(mCamera->InterestPosition.Get());
    mManipulator->Update(Sec(1.0)); // t is capped at 1: the rest of the way
    const DezVector4 full(mCamera->InterestPosition.Get());
    // Without this check a pan that did nothing would pass, as zero is half of zero.
    ASSERT_GT(full.Length(), 1.0);
    ExpectNear(half, full * 0.5, 1e-9);
}

TEST_F(CameraManipulatorTest, ScreenPickFindsWhatLiesInFront)
{
    Bind(DezCamera::ePerspective);
    // FrameScreenPosition gets only a pixel, so the manipulator needs the viewport size to turn it
    // into a ray. Pixel (320, 240) is the middle of 640 by 480, which puts the ray on the view
    // axis.
    mManipulator->ViewportWidth.Set(640.0f);
    mManipulator->ViewportHeight.Set(480.0f);
    // The camera's screen-to-world direction points back at the camera.
    ExpectNear(mCamera->ComputeScreenToWorld(320.0f, 240.0f, 640.0f, 480.0f, DezTimeInfinite), V(0, 0, 1), 1e-6);

    // Over empty space nothing moves.
    mManipulator->FrameScreenPosition(320.0f, 240.0f);
    mManipulator->Update();
    ExpectNear(DezVector4(mCamera->InterestPosition.Get()), V(0, 0, 0));

    // A triangle behind the camera is not picked; the one in front is.
    AddTriangle("behind", 150.0);
    mManipulator->FrameScreenPosition(320.0f, 240.0f);
    mManipulator->Update();
    ExpectNear(DezVector4(mCamera->InterestPosition.Get()), V(0, 0, 0));
    AddTriangle("front", 20.0);
    mManipulator->FrameScreenPosition(320.0f, 240.0f);
    mManipulator->Update();
    // The hit at z = 20 becomes the look-at point and the eye moves by the same 20 units, from 100
    // to 120. Distance and direction of view are kept. The triangle at z = 150 is still in the
    // scene and must still be passed over.
    ExpectNear(DezVector4(mCamera->InterestPosition.Get()), V(0, 0, 20), 1e-6);
    ExpectNear(DezVector4(mCameraNode->LclTranslation.Get()), V(0, 0, 120), 1e-6);
}

TEST_F(CameraManipulatorTest, FramingNeedsAFieldOfView)
{
    Bind(DezCamera::ePerspective);
    AddTriangle("triangle", 0.0);
    // A focal length of zero gives no usable field of view, so no framing distance can be worked
    // out and FrameAll reports false. With 35 the same scene can be framed.
    mCamera->FocalLength.Set(0.0);
    EXPECT_FALSE(mManipulator->FrameAll());
    mCamera->FocalLength.Set(35.0);
    ASSERT_TRUE(mManipulator->FrameAll());
    mManipulator->Update();
    // Framed from the same side, looking at the box centre.
    const DezVector4 position(mCameraNode->LclTranslation.Get());
    EXPECT_GT(position[2], 0.0);
    // The triangle's box runs from -1 to 1 in x and y and is flat at z = 0, so its centre is the
    // origin. The mean of the three corners would be at y = -1/3 instead.
    ExpectNear(DezVector4(mCamera->InterestPosition.Get()), V(0, 0, 0), 1e-6);
}
