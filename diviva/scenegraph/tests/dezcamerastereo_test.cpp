// Stereo camera rigs: eyes, modes, film offsets, eye matrices and property links.
#include "diviva/scenegraph/dezcamerastereo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// The rig is created on the manager and starts without eyes. Left and right cameras are separate
// objects connected to it, and the rig works out their matrices and film offsets from its own
// properties and the stereo mode. Tests that need a place in the world add a scene and a node
// themselves. If the rig cannot be created, the ASSERT in SetUp keeps the test body from running.
struct CameraStereoTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mRig = DezCameraStereo::Create(mManager, "rig");
        ASSERT_NE(mRig, nullptr);
    }
    void TearDown() override { mManager->Destroy(); }
    // Makes a camera that is not yet part of the rig; the caller passes it to SetLeftCamera or
    // SetRightCamera. Its own film offset lets a test tell a value passed through from one the rig
    // computed.
    DezCamera* Eye(const char* name, double filmOffsetX = 0.0)
    {
        DezCamera* eye = DezCamera::Create(mManager, name);
        eye->FilmOffsetX.Set(filmOffsetX);
        return eye;
    }
    DezManager* mManager = nullptr;
    DezCameraStereo* mRig = nullptr;
};

// Turns radians into degrees (180 / pi). std::atan returns radians, while the eye matrices report
// their rotation in degrees.
constexpr double kDegrees = 57.29577951308232;

} // namespace

TEST_F(CameraStereoTest, NewRig)
{
    EXPECT_EQ(mRig->Stereo.Get(), DezCameraStereo::eNone);
    ASSERT_EQ(mRig->Stereo.GetEnumCount(), 4);
    EXPECT_STREQ(mRig->Stereo.GetEnumValue(2), "Off-axis");
    // Without eyes and with the mode at eNone the rig still answers: the offsets are 0 and the
    // matrices are the identity, the global one too, as no node places the rig yet.
    // ConnectProperties reports false because it has no cameras to feed.
    EXPECT_EQ(mRig->GetLeftCamera(), nullptr);
    EXPECT_EQ(mRig->GetRightCamera(), nullptr);
    EXPECT_EQ(mRig->FilmOffsetLeftCam.Get(), 0.0);
    EXPECT_EQ(mRig->ReevaluateLeftCameraFilmOffsetX(), 0.0);
    EXPECT_EQ(mRig->ReevaluateRightCameraFilmOffsetX(), 0.0);
    EXPECT_TRUE(mRig->GetLeftCameraLocalMatrix().IsIdentity(1e-15));
    EXPECT_TRUE(mRig->GetRightCameraLocalMatrix().IsIdentity(1e-15));
    EXPECT_TRUE(mRig->GetLeftCameraGlobalMatrix().IsIdentity(1e-15));
    EXPECT_FALSE(mRig->ConnectProperties());
    EXPECT_TRUE(mRig->InteraxialSeparation.GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_STREQ(mRig->PrecompFileName.Get().Buffer(), "");
    EXPECT_EQ(mRig->GetAttributeType(), 8);
    EXPECT_STREQ(mRig->GetTypeName(), "CameraStereo");
    const DezStringList flags = mRig->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "CameraStereo");
    // A rig is a camera with the camera's class defaults.
    EXPECT_TRUE(DezCameraStereo::ClassId.Is(DezCamera::ClassId));
    EXPECT_EQ(mRig->FarPlane.Get(), 4000.0);

    DezScene* scene = DezScene::Create(mManager, "scene");
    DezNode* node = DezNode::Create(scene, "node");
    node->SetNodeAttribute(mRig);
    EXPECT_EQ(node->GetCameraStereo(), mRig);
    EXPECT_EQ(DezScene::ConvertAttributeTypeToClassID(DezNodeAttribute::eCameraStereo),
              DezCameraStereo::ClassId);

    // Reset brings the properties back and leaves the last up direction.
    mRig->InteraxialSeparation.Set(3.0);
    // mLastUp is assigned directly as a member, not set through a property, and Reset passes over
    // it. The value differs from a plain Y-up direction, so a reset to that would show.
    mRig->mLastUp = DezVector4(0, 0, 1, 1);
    mRig->Reset();
    EXPECT_EQ(mRig->InteraxialSeparation.Get(), 0.0);
    EXPECT_EQ(mRig->mLastUp, DezVector4(0, 0, 1, 1));
}

// One set of rig values is run through every mode, so each row shows which of them the mode uses.
// The eyes mirror each other in translation and rotation, and the table gives the right eye's
// sign.
TEST_F(CameraStereoTest, ModesPlaceAndOffsetTheEyes)
{
    mRig->SetLeftCamera(Eye("left", 0.7));
    mRig->SetRightCamera(Eye("right", 0.7));
    mRig->InteraxialSeparation.Set(6.5);
    mRig->ZeroParallax.Set(100.0);
    mRig->ToeInAdjust.Set(1.0);
    mRig->FilmOffsetLeftCam.Set(0.1);
    mRig->FilmOffsetRightCam.Set(0.2);
    // Each eye sits half of 6.5, so 3.25, off the middle. To meet at distance 100 it turns by
    // atan(3.25 / 100) = atan(0.0325), about 1.86 degrees. The toe-in adjustment adds 1, which
    // gives about 2.86.
    const double converged = std::atan(0.0325) * kDegrees + 1.0;
    // This is the same ratio 0.0325 times the focal length over 25.4, since 6.5 / (50.8 * 100)
    // equals 0.0325 / 25.4.
    const double shift = 6.5 * mRig->FocalLength.Get() / (50.8 * 100.0);
    const struct
    {
        // Kept as an int so that the last row can hold a value beyond the named modes. That row
        // moves the eyes apart but does not turn them, and it returns each camera's own offset of
        // 0.7.
        int mode;
        double x;        // right eye's translation; the left eye's is opposite
        double rotation; // right eye's Y rotation; the left eye's is opposite
        // The off-axis shift has opposite signs for the two eyes, while the adjustments 0.1 and
        // 0.2 are added as they stand. Converged mode returns the adjustments alone. Parallel mode
        // gives 0 and ignores both the adjustments and the cameras' own 0.7.
        double left, right;
    } cases[] = {{DezCameraStereo::eNone, 0.0, 0.0, 0.0, 0.0},
                 {DezCameraStereo::eParallel, 3.25, 0.0, 0.0, 0.0},
                 {DezCameraStereo::eConverged, 3.25, converged, 0.1, 0.2},
                 {DezCameraStereo::eOffAxis, 3.25, 1.0, shift + 0.1, 0.2 - shift},
                 {7, 3.25, 0.0, 0.7, 0.7}};
    for (const auto& c : cases)
    {
        // Only the mode changes between rounds, so matrices and offsets must be worked out from
        // the current properties at each call and not kept from an earlier one.
        mRig->Stereo.Set(static_cast<DezCameraStereo::EStereoType>(c.mode));
        const DezAMatrix left = mRig->GetLeftCameraLocalMatrix();
        const DezAMatrix right = mRig->GetRightCameraLocalMatrix();
        EXPECT_NEAR(left.GetT()[0], -c.x, 1e-12) << c.mode;
        EXPECT_NEAR(right.GetT()[0], c.x, 1e-12) << c.mode;
        EXPECT_NEAR(left.GetR()[1], -c.rotation, 1e-9) << c.mode;
        EXPECT_NEAR(right.GetR()[1], c.rotation, 1e-9) << c.mode;
        EXPECT_NEAR(left.GetR()[0], 0.0, 1e-9) << c.mode;
        EXPECT_NEAR(left.GetS()[0], 1.0, 1e-12) << c.mode;
        EXPECT_NEAR(mRig->ReevaluateLeftCameraFilmOffsetX(), c.left, 1e-12) << c.mode;
        EXPECT_NEAR(mRig->ReevaluateRightCameraFilmOffsetX(), c.right, 1e-12) << c.mode;
    }
}

TEST_F(CameraStereoTest, EachEyeNeedsItsCamera)
{
    mRig->Stereo.Set(DezCameraStereo::eOffAxis);
    mRig->InteraxialSeparation.Set(6.5);
    mRig->ZeroParallax.Set(100.0);
    mRig->SetRightCamera(Eye("right"));
    // Mode and distances alone would give the left eye a shift, but without its camera the result
    // is 0. The right eye has a camera and gets its full value.
    EXPECT_EQ(mRig->ReevaluateLeftCameraFilmOffsetX(), 0.0);
    // 5080 is 50.8 * 100, as in the mode test. The right eye's shift is negative, and no
    // adjustment is set here.
    EXPECT_NEAR(mRig->ReevaluateRightCameraFilmOffsetX(), -6.5 * mRig->FocalLength.Get() / 5080.0, 1e-12);
    // One eye is not enough: ConnectProperties needs both cameras.
    EXPECT_FALSE(mRig->ConnectProperties());

    // Something that is not a camera is no eye.
    mRig->LeftCamera.ConnectSrcObject(DezNull::Create(mManager, "null"));
    EXPECT_EQ(mRig->GetLeftCamera(), nullptr);
}

// True means the property ended up as asked, and that includes clearing it with null. Setting a
// second camera replaces the first, so the source count stays at 1.
TEST_F(CameraStereoTest, SettingAnEyeReportsTheOutcome)
{
    DezCamera* first = Eye("first");
    DezCamera* second = Eye("second");
    EXPECT_TRUE(mRig->SetLeftCamera(first));
    EXPECT_TRUE(mRig->SetLeftCamera(second));
    EXPECT_EQ(mRig->GetLeftCamera(), second);
    EXPECT_EQ(mRig->LeftCamera.GetSrcObjectCount(), 1);
    EXPECT_TRUE(mRig->SetLeftCamera(nullptr));
    EXPECT_EQ(mRig->LeftCamera.GetSrcObjectCount(), 0);
    // A rig whose eye property is gone cannot take the camera.
    mRig->RightCamera = DezProperty();
    EXPECT_FALSE(mRig->SetRightCamera(first));
    EXPECT_FALSE(mRig->SetRightCamera(nullptr));
}

// The global matrix is the node's transform applied to the eye's local one. The left eye at
// (-3.25, 0, 0) is turned by 90 degrees about Z to (0, -3.25, 0), then moved by 10 to (10, -3.25,
// 0). Applying the two in the other order would give a different position.
TEST_F(CameraStereoTest, GlobalMatricesFollowTheRigsNode)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    DezNode* node = DezNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mRig);
    node->LclTranslation.Set(DezDouble3(10, 0, 0));
    node->LclRotation.Set(DezDouble3(0, 0, 90));
    mRig->Stereo.Set(DezCameraStereo::eParallel);
    mRig->InteraxialSeparation.Set(6.5);
    // The eye's offset along the rig's X axis is turned onto world Y.
    const DezVector4 left = mRig->GetLeftCameraGlobalMatrix().GetT();
    const DezVector4 right = mRig->GetRightCameraGlobalMatrix().GetT();
    EXPECT_NEAR(left[0], 10.0, 1e-9);
    EXPECT_NEAR(left[1], -3.25, 1e-9);
    EXPECT_NEAR(right[1], 3.25, 1e-9);
}

// The eyes are linked to the rig, not given copies of its values: each listed property of an eye
// has the rig's property of the same name as its source. Both eyes have to be set before
// ConnectProperties is called.
TEST_F(CameraStereoTest, ConnectPropertiesFeedsBothEyes)
{
    DezCamera* eyes[] = {Eye("left"), Eye("right")};
    mRig->SetLeftCamera(eyes[0]);
    mRig->SetRightCamera(eyes[1]);
    EXPECT_TRUE(mRig->ConnectProperties());
    const char* names[] = {"FocalLength", "FarPlane",   "NearPlane",
                           "FilmWidth",   "FilmHeight", "FilmSqueezeRatio"};
    for (DezCamera* eye : eyes)
        for (const char* name : names)
        {
            const DezProperty property = eye->FindProperty(name);
            // The count must be exactly 1 before the source at index 0 is read; a failure here
            // ends the whole test, not just this round.
            ASSERT_EQ(property.GetSrcPropertyCount(), 1) << name;
            EXPECT_EQ(property.GetSrcProperty(0), mRig->FindProperty(name)) << name;
        }
}
