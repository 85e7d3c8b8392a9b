// Camera plates and view options.
#include <gtest/gtest.h>

#include <string>

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznull.h"

using namespace diviva;

namespace
{

struct CameraPlatesTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mCamera = DezCamera::Create(mManager, "camera");
    }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
    DezCamera* mCamera = nullptr;
};

} // namespace

TEST_F(CameraPlatesTest, PlateNames)
{
    const struct
    {
        void (DezCamera::*set)(const char*);
        const char* (DezCamera::*get)() const;
    } names[] = {{&DezCamera::SetBackgroundFileName, &DezCamera::GetBackgroundFileName},
                 {&DezCamera::SetBackgroundMediaName, &DezCamera::GetBackgroundMediaName},
                 {&DezCamera::SetForegroundFileName, &DezCamera::GetForegroundFileName},
                 {&DezCamera::SetForegroundMediaName, &DezCamera::GetForegroundMediaName}};
    int i = 0;
    for (const auto& name : names)
    {
        EXPECT_EQ((mCamera->*name.get)(), nullptr) << i;
        (mCamera->*name.set)("");
        EXPECT_EQ((mCamera->*name.get)(), nullptr) << i;
        std::string text = "plate" + std::to_string(i);
        (mCamera->*name.set)(text.c_str());
        text = "changed";
        EXPECT_STREQ((mCamera->*name.get)(), ("plate" + std::to_string(i)).c_str());
        (mCamera->*name.set)(nullptr);
        EXPECT_EQ((mCamera->*name.get)(), nullptr) << i;
        ++i;
    }
}

TEST_F(CameraPlatesTest, ViewOptionsReadAndWriteTheirProperties)
{
    EXPECT_TRUE(mCamera->GetViewCameraInterest());
    EXPECT_FALSE(mCamera->GetViewNearFarPlanes());
    EXPECT_EQ(mCamera->GetViewFrustumFrontPlaneMode(), DezCamera::eWhenMedia);
    EXPECT_EQ(mCamera->GetViewFrustumBackPlaneMode(), DezCamera::eWhenMedia);
    EXPECT_EQ(mCamera->GetFrontPlaneDistanceMode(), DezCamera::eAbsoluteFromCamera);
    EXPECT_EQ(mCamera->GetBackPlaneDistanceMode(), DezCamera::eAbsoluteFromCamera);

    const struct
    {
        const char* property;
        void (DezCamera::*set)(bool);
        bool (DezCamera::*get)() const;
    } switches[] = {
        {"ShowFrontplate", &DezCamera::SetShowFrontPlate, &DezCamera::GetShowFrontPlate},
        {"ViewCameraToLookAt", &DezCamera::SetViewCameraInterest, &DezCamera::GetViewCameraInterest},
        {"ViewFrustumNearFarPlane", &DezCamera::SetViewNearFarPlanes, &DezCamera::GetViewNearFarPlanes},
        {"BackPlateFitImage", &DezCamera::SetBackPlateFitImage, &DezCamera::GetBackPlateFitImage},
        {"BackPlateCrop", &DezCamera::SetBackPlateCrop, &DezCamera::GetBackPlateCrop},
        {"BackPlateCenter", &DezCamera::SetBackPlateCenter, &DezCamera::GetBackPlateCenter},
        {"BackPlateKeepRatio", &DezCamera::SetBackPlateKeepRatio, &DezCamera::GetBackPlateKeepRatio},
        {"FrontPlateFitImage", &DezCamera::SetFrontPlateFitImage, &DezCamera::GetFrontPlateFitImage},
        {"FrontPlateCrop", &DezCamera::SetFrontPlateCrop, &DezCamera::GetFrontPlateCrop},
        {"FrontPlateCenter", &DezCamera::SetFrontPlateCenter, &DezCamera::GetFrontPlateCenter},
        {"FrontPlateKeepRatio", &DezCamera::SetFrontPlateKeepRatio, &DezCamera::GetFrontPlateKeepRatio}};
    for (const auto& s : switches)
    {
        const bool flipped = !(mCamera->*s.get)();
        (mCamera->*s.set)(flipped);
        EXPECT_EQ((mCamera->*s.get)(), flipped) << s.property;
        EXPECT_EQ(mCamera->FindProperty(s.property).Get<bool>(), flipped) << s.property;
    }

    const struct
    {
        const char* property;
        void (DezCamera::*set)(double);
        double (DezCamera::*get)() const;
    } numbers[] = {
        {"FrontPlaneDistance", &DezCamera::SetFrontPlaneDistance, &DezCamera::GetFrontPlaneDistance},
        {"Foreground Opacity", &DezCamera::SetForegroundOpacity, &DezCamera::GetForegroundOpacity},
        {"BackgroundAlphaTreshold", &DezCamera::SetBackgroundAlphaTreshold,
         &DezCamera::GetBackgroundAlphaTreshold}};
    for (const auto& n : numbers)
    {
        (mCamera->*n.set)(0.25);
        EXPECT_EQ((mCamera->*n.get)(), 0.25) << n.property;
        EXPECT_EQ(mCamera->FindProperty(n.property).Get<double>(), 0.25) << n.property;
    }

    mCamera->SetViewFrustumFrontPlaneMode(DezCamera::eAlways);
    mCamera->SetViewFrustumBackPlaneMode(DezCamera::eDisabled);
    mCamera->SetFrontPlaneDistanceMode(DezCamera::eRelativeToInterest);
    EXPECT_EQ(mCamera->ViewFrustumFrontPlaneMode.Get(), DezCamera::eAlways);
    EXPECT_EQ(mCamera->GetViewFrustumBackPlaneMode(), DezCamera::eDisabled);
    EXPECT_EQ(mCamera->GetFrontPlaneDistanceMode(), DezCamera::eRelativeToInterest);
    EXPECT_EQ(mCamera->GetBackPlaneDistanceMode(), DezCamera::eAbsoluteFromCamera);
}

TEST_F(CameraPlatesTest, ForegroundTextureIsTheOnlySource)
{
    EXPECT_EQ(mCamera->GetForegroundTexture(), nullptr);
    DezFileTexture* first = DezFileTexture::Create(mManager, "first");
    DezFileTexture* second = DezFileTexture::Create(mManager, "second");
    mCamera->SetForegroundTexture(first);
    EXPECT_EQ(mCamera->GetForegroundTexture(), first);
    mCamera->SetForegroundTexture(second);
    EXPECT_EQ(mCamera->GetForegroundTexture(), second);
    EXPECT_EQ(mCamera->ForegroundTexture.GetSrcObjectCount(), 1);
    mCamera->SetForegroundTexture(nullptr);
    EXPECT_EQ(mCamera->GetForegroundTexture(), nullptr);
    EXPECT_EQ(mCamera->ForegroundTexture.GetSrcObjectCount(), 0);

    // Something else connected there is not a texture.
    mCamera->ForegroundTexture.ConnectSrcObject(DezNull::Create(mManager, "null"));
    EXPECT_EQ(mCamera->GetForegroundTexture(), nullptr);
}
