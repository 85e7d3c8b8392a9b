// Camera evaluation: position, look-at point and up direction, projection and
// world-to-screen matrices, screen directions and view tests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Each test gets its own manager, scene and camera, so property changes in one test never reach
// the next. The camera starts without a node, and tests that need one attach it through
// SetNodeAttribute.
struct CameraEvalTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mCamera = DezCamera::Create(mScene, "camera");
    }
    // Only the manager is destroyed. The scene, the camera and whatever a test creates through
    // them are left to it, so no test deletes anything itself.
    void TearDown() override { mManager->Destroy(); }

    // The node hangs directly under the root, so its local translation serves the tests as its
    // world position.
    DezNode* SceneNode(const char* name, const DezDouble3& translation)
    {
        DezNode* node = DezNode::Create(mScene, name);
        mScene->GetRootNode()->AddChild(node);
        node->LclTranslation.Set(translation);
        return node;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezCamera* mCamera = nullptr;
};

void ExpectVector(const DezVector4& v, double x, double y, double z, double w)
{
    EXPECT_NEAR(v[0], x, 1e-9);
    EXPECT_NEAR(v[1], y, 1e-9);
    EXPECT_NEAR(v[2], z, 1e-9);
    EXPECT_NEAR(v[3], w, 1e-9);
}

// The tolerance is 0.0, so even a tiny deviation counts as a difference. The check relies on a
// default-constructed DezMatrix being the identity.
bool IsIdentity(const DezMatrix& m)
{
    return m.Compare(DezMatrix(), 0.0) == 0;
}

} // namespace

TEST_F(CameraEvalTest, WithoutNodeThePropertiesAnswer)
{
    mCamera->Position.Set(DezDouble3(1, 2, 3));
    mCamera->InterestPosition.Set(DezDouble3(4, 5, 6));
    for (const DezTime time : {DezTime(0), DezTime(141120000), DezTimeInfinite})
    {
        // A position taken from the properties carries w 1, while one taken from a node carries w
        // 0, as the look-at test expects.
        ExpectVector(mCamera->EvaluatePosition(time), 1, 2, 3, 1);
        ExpectVector(mCamera->EvaluateLookAtPosition(time), 4, 5, 6, 1);
    }
}

TEST_F(CameraEvalTest, ASetValueIsEvaluatedAnewAtTheSameTime)
{
    for (const DezTime time : {DezTime(0), DezTimeInfinite})
    {
        mCamera->NearPlane.Set(10.0);
        EXPECT_DOUBLE_EQ(mCamera->NearPlane.EvaluateValue<double>(time), 10.0);
        // The time is the same as in the evaluation before, so a result remembered by time alone
        // would still give 10 here.
        mCamera->NearPlane.Set(7.0);
        EXPECT_DOUBLE_EQ(mCamera->NearPlane.EvaluateValue<double>(time), 7.0);
    }
}

TEST_F(CameraEvalTest, NodeTargetOrRotationGivesTheLookAt)
{
    mCamera->InterestPosition.Set(DezDouble3(4, 5, 6));
    DezNode* node = SceneNode("eye", DezDouble3(1, 2, 3));
    node->SetNodeAttribute(mCamera);
    ExpectVector(mCamera->EvaluatePosition(DezTime(0)), 1, 2, 3, 0);
    // Neither target nor animation: the interest position.
    ExpectVector(mCamera->EvaluateLookAtPosition(DezTime(0)), 4, 5, 6, 1);

    // Animated rotation: one unit along the local X axis (turned onto world Y).
    DezAnimStack* stack = DezAnimStack::Create(mScene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    node->LclRotation.Set(DezDouble3(0, 0, 90)); // the curve node's channels start from it
    DezAnimCurveNode* curveNode = DezAnimCurveNode::CreateTypedCurveNode(node->LclRotation, mScene);
    // All three links must hold. If one failed, the rotation would not count as animated and the
    // look-at would fall back to the interest position, so the test stops here.
    ASSERT_TRUE(curveNode && layer->AddMember(curveNode) && node->LclRotation.ConnectSrcObject(curveNode));
    // Turning by 90 degrees about Z takes the local X axis (1, 0, 0) to (0, 1, 0). Added to the
    // eye at (1, 2, 3), this gives (1, 3, 3).
    const DezVector4 ahead = mCamera->EvaluateLookAtPosition(DezTime(0));
    EXPECT_NEAR(ahead[0], 1, 1e-9);
    EXPECT_NEAR(ahead[1], 3, 1e-9);
    EXPECT_NEAR(ahead[2], 3, 1e-9);

    // A target wins.
    DezNode* target = SceneNode("target", DezDouble3(-7, 8, 9));
    // The animated rotation stays connected, so this shows that the target takes precedence over
    // it, not just over the interest position.
    node->SetTarget(target);
    ExpectVector(mCamera->EvaluateLookAtPosition(DezTime(0)), -7, 8, 9, 0);
}

TEST_F(CameraEvalTest, UpDirectionKeepsItsSide)
{
    const DezVector4 position(5, 0, 0, 1);
    const DezVector4 origin(0, 0, 0, 1);
    ExpectVector(mCamera->EvaluateUpDirection(position, origin, DezTime(0)), 0, 1, 0, 1);
    // The evaluation also stores its result in mLastUp, which decides the side of later results.
    // Calls therefore depend on the ones before them.
    ExpectVector(mCamera->mLastUp, 0, 1, 0, 1);
    // The same place for both points looks along X.
    ExpectVector(mCamera->EvaluateUpDirection(origin, origin, DezTime(0)), 0, 1, 0, 1);

    // An up vector pointing the other way is turned over to the side of the last up.
    mCamera->Reset();
    mCamera->UpVector.Set(DezDouble3(0, -1, 0));
    const DezVector4 up = mCamera->EvaluateUpDirection(position, origin, DezTime(0));
    EXPECT_NEAR(up[0], 0, 1e-9);
    EXPECT_NEAR(up[1], 1, 1e-9);
    EXPECT_NEAR(up[2], 0, 1e-9);
}

TEST_F(CameraEvalTest, RollTurnsTheUpDirectionAlsoWithoutEvaluator)
{
    const DezVector4 position(5, 0, 0, 1);
    const DezVector4 origin(0, 0, 0, 1);
    mCamera->Roll.Set(90.0);
    for (const bool withEvaluator : {true, false})
    {
        // The evaluator is not put back, so the pass that needs it has to come first.
        if (!withEvaluator)
            mScene->SetAnimationEvaluator(nullptr);
        mCamera->Reset();
        // Roll is set after Reset, so that the 90 degrees hold whatever Reset does to the
        // properties.
        mCamera->Roll.Set(90.0);
        const DezVector4 up = mCamera->EvaluateUpDirection(position, origin, DezTime(0));
        EXPECT_NEAR(up[1], 0, 1e-9) << withEvaluator;
        // Looking along X, a quarter turn moves the up direction from Y onto the Z axis. The
        // absolute value leaves open which way the roll turns.
        EXPECT_NEAR(std::fabs(up[2]), 1, 1e-9) << withEvaluator;
    }
}

TEST_F(CameraEvalTest, PerspectiveProjectionOfANewCamera)
{
    const DezMatrix p = mCamera->ComputeProjectionMatrix(640, 480, false);
    EXPECT_NEAR(p[1][1], 3.36704, 1e-5);
    // Cross-check: the cotangent of half the horizontal angle of view.
    mCamera->SetApertureMode(DezCamera::eHorizontal);
    const double angle = mCamera->ComputeFieldOfView(mCamera->FocalLength.Get());
    // The angle is in degrees, so dividing by 360 instead of 180 gives half of it in radians. The
    // matrix p was computed before the aperture mode changed and keeps its values.
    EXPECT_NEAR(p[1][1], 1.0 / std::tan(angle * M_PI / 360.0), 1e-12);
    // The film width is in inches and the focal length in millimetres: 0.816 * 25.4 = 20.7264 mm.
    EXPECT_NEAR(p[1][1], 2.0 * mCamera->FocalLength.Get() / (0.816 * 25.4), 1e-12);
    EXPECT_NEAR(p[0][0], p[1][1] * 0.75, 1e-12);
    // With near 10 and far 4000 this is (far + near) / (near - far), and the entry below is 2 *
    // far * near / (near - far).
    EXPECT_NEAR(p[2][2], 4010.0 / -3990.0, 1e-12);
    EXPECT_NEAR(p[3][2], 80000.0 / -3990.0, 1e-12);
    EXPECT_EQ(p[2][3], -1.0);
    EXPECT_EQ(p[3][3], 1.0);
    EXPECT_EQ(p[0][1], 0.0);
    // Measured on the height, the scale grows by the screen ratio.
    EXPECT_NEAR(mCamera->ComputeProjectionMatrix(640, 480, true)[1][1], p[1][1] * 640.0 / 480.0, 1e-12);
}

TEST_F(CameraEvalTest, UnusableSettingsGiveTheIdentity)
{
    const struct
    {
        const char* what;
        int width, height;
        void (*spoil)(DezCamera&);
    } cases[] = {
        {"zero width", 0, 480, [](DezCamera&) {}},
        {"zero height", 640, 0, [](DezCamera&) {}},
        {"zero film width", 640, 480, [](DezCamera& c) { c.FilmWidth.Set(0.0); }},
        {"zero film height", 640, 480, [](DezCamera& c) { c.FilmHeight.Set(0.0); }},
        {"zero near plane", 640, 480, [](DezCamera& c) { c.NearPlane.Set(0.0); }},
        {"far before near", 640, 480, [](DezCamera& c) { c.FarPlane.Set(5.0); }},
        {"far at near", 640, 480, [](DezCamera& c) { c.SetNearPlane(5000.0); }},
        {"zero focal length", 640, 480, [](DezCamera& c) { c.FocalLength.Set(0.0); }},
    };
    for (const auto& c : cases)
    {
        // A new camera for each case keeps the spoiled settings from adding up, so each case fails
        // for its own reason only.
        DezCamera* camera = DezCamera::Create(mManager, c.what);
        c.spoil(*camera);
        const DezMatrix p = camera->ComputeProjectionMatrix(c.width, c.height, false);
        EXPECT_TRUE(IsIdentity(p)) << c.what;
        // Finiteness is checked separately because comparisons with NaN are false, which a
        // tolerance test could take for equality.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(std::isfinite(p[r][k])) << c.what;
        EXPECT_TRUE(IsIdentity(camera->ComputeWorldToScreen(c.width, c.height, DezAMatrix()))) << c.what;
    }
    // The same camera with usable settings does project.
    EXPECT_FALSE(IsIdentity(mCamera->ComputeWorldToScreen(640, 480, DezAMatrix())));
}

TEST_F(CameraEvalTest, OrthogonalProjectionAndFilmOffset)
{
    mCamera->CameraProjectionType.Set(DezCamera::eOrthogonal);
    mCamera->OrthoZoom.Set(2.0);
    DezMatrix p = mCamera->ComputeProjectionMatrix(640, 480, false);
    EXPECT_NEAR(p[0][0], 2.0 / (640 * 2.0), 1e-15);
    EXPECT_NEAR(p[1][1], 2.0 / (480 * 2.0), 1e-15);
    // Depth runs from 0 at the near plane to 1 at the far plane: z = -10 gives 10/3990 - 10/3990 =
    // 0, and z = -4000 gives 4000/3990 - 10/3990 = 1.
    EXPECT_NEAR(p[2][2], 1.0 / (10.0 - 4000.0), 1e-15);
    EXPECT_NEAR(p[3][2], 10.0 / (10.0 - 4000.0), 1e-15);
    EXPECT_EQ(p[2][3], 0.0);

    // Offsets (inches) shift the picture by twice their share of the film, zoomed.
    mCamera->FilmOffsetX.Set(0.408);
    mCamera->FilmOffsetY.Set(0.153);
    p = mCamera->ComputeProjectionMatrix(640, 480, false);
    // Here 0.408 * 2 / 0.816 is 1, so X shifts by -2. For Y, 0.153 * 2 / 0.612 is 0.5, which
    // shifts it by -1.
    EXPECT_NEAR(p[3][0], -2.0 * (0.408 * 2.0 / 0.816), 1e-12);
    EXPECT_NEAR(p[3][1], -2.0 * (0.153 * 2.0 / 0.612), 1e-12);
    // One axis alone still shifts.
    mCamera->FilmOffsetY.Set(0.0);
    p = mCamera->ComputeProjectionMatrix(640, 480, false);
    EXPECT_NEAR(p[3][0], -2.0, 1e-12);
    EXPECT_NEAR(p[3][1], 0.0, 1e-12);
}

TEST_F(CameraEvalTest, ViewTests)
{
    const DezMatrix worldToCamera;
    DezMatrix worldToScreen;
    // The scale puts the screen edge, 1 in screen units, at 5000 world units: y = 6000 gives 1.2
    // and is out, y = -4999 gives -0.9998 and is in.
    worldToScreen[0][0] = worldToScreen[1][1] = worldToScreen[2][2] = 1.0 / 5000.0;
    const struct
    {
        double x, y, z;
        // Depth is measured along X, with the near plane itself included. Screen z does not count,
        // so z = -5001 stays in view, and a NaN coordinate is never in view.
        bool inView;
    } points[] = {{10, 0, 0, true},      {9.9, 0, 0, false},    {4000.5, 0, 0, false}, {100, 6000, 0, false},
                  {100, -4999, 0, true}, {100, 0, -5001, true}, {NAN, 0, 0, false}};
    // The w of 7 must not scale the point. Divided by it, y = 6000 would come out near 0.17 and
    // wrongly count as in view.
    for (const auto& p : points)
        EXPECT_EQ(mCamera->IsPointInView(worldToScreen, worldToCamera, DezVector4(p.x, p.y, p.z, 7.0)),
                  p.inView)
            << p.x << " " << p.y;

    auto box = [](double x0, double x1, double y0, double y1)
    {
        std::array<DezVector4, 8> corners;
        // The bits of i pick the corner: bit 0 chooses x, bit 1 y and bit 2 z. For example, i = 5
        // gives (x1, y0, 1).
        for (int i = 0; i < 8; ++i)
            corners[i] = DezVector4(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? 1.0 : -1.0, 1.0);
        return corners;
    };
    const struct
    {
        std::array<DezVector4, 8> corners;
        bool inView;
        const char* what;
    } boxes[] = {{box(4001, 4100, -1, 1), false, "beyond the far plane"},
                 {box(1, 9, -1, 1), false, "before the near plane"},
                 {box(1, 5000, -1, 1), true, "across both planes"},
                 {box(100, 200, 5001, 6000), false, "above the screen"},
                 {box(100, 200, -6000, 6000), true, "wider than the screen"}};
    // Two of the boxes in view have no corner inside the view, so testing the corners one by one
    // with IsPointInView would reject them.
    for (const auto& b : boxes)
        EXPECT_EQ(mCamera->IsBoundingBoxInView(worldToScreen, worldToCamera, b.corners.data()), b.inView)
            << b.what;
}

TEST_F(CameraEvalTest, ScreenToWorldLooksThroughThePixel)
{
    DezNode* node = SceneNode("eye", DezDouble3(0, 0, 0));
    node->SetNodeAttribute(mCamera);
    node->SetTarget(SceneNode("target", DezDouble3(100, 0, 0)));
    // The result is a direction of length 1, not a point. The middle pixel looks along the line
    // from eye to target, here the X axis.
    const DezVector4 centre = mCamera->ComputeScreenToWorld(320.0f, 240.0f, 640.0f, 480.0f, DezTime(0));
    EXPECT_NEAR(centre.Length(), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(centre[0]), 1.0, 1e-6);
    // Pixels off the centre look off the axis, to opposite sides.
    const DezVector4 left = mCamera->ComputeScreenToWorld(0.0f, 240.0f, 640.0f, 480.0f, DezTime(0));
    const DezVector4 right = mCamera->ComputeScreenToWorld(640.0f, 240.0f, 640.0f, 480.0f, DezTime(0));
    // Without this lower bound, the symmetry check below would also pass if both pixels looked
    // straight ahead with z = 0.
    EXPECT_GT(std::fabs(left[2]), 0.1);
    EXPECT_NEAR(left[2], -right[2], 1e-9);
    EXPECT_NEAR(left[1], 0.0, 1e-9);
}
