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

// The camera is created straight on the manager, without scene or node, because plates and view
// options live on the camera object alone. The tests go through the camera's setters and getters
// and, for the options and the texture, also look at the property behind them, so that both routes
// must agree. GoogleTest builds a new fixture for each test, so changed options do not carry over.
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

// All four names follow one rule: null means no name, and an empty string counts as no name too.
// Each pair goes from unset through "" and a real text back to null.
TEST_F(CameraPlatesTest, PlateNames)
{
    DezCamera* camera = mCamera;
    // Pointers to member functions let one loop run the same steps on each setter and getter pair.
    // A setter that wrote to another pair's name would leave its own getter at null and fail.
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
        EXPECT_EQ((camera->*name.get)(), nullptr) << i;
        (camera->*name.set)("");
        EXPECT_EQ((camera->*name.get)(), nullptr) << i;
        // The index makes the text differ for each pair, from plate0 to plate3.
        std::string text = "plate" + std::to_string(i);
        (camera->*name.set)(text.c_str());
        // The source string is overwritten before the name is read back, so the camera must hold
        // its own copy. A kept pointer would not show the expected text.
        text = "changed";
        EXPECT_STREQ((camera->*name.get)(), ("plate" + std::to_string(i)).c_str());
        (camera->*name.set)(nullptr);
        // Setting null removes a name that was there, so the getter returns null again and not the
        // last text.
        EXPECT_EQ((camera->*name.get)(), nullptr) << i;
        ++i;
    }
}

TEST_F(CameraPlatesTest, ViewOptionsReadAndWriteTheirProperties)
{
    DezCamera* camera = mCamera;
    // The defaults are checked first because the loops below change several of these options on
    // the same camera.
    EXPECT_TRUE(camera->GetViewCameraInterest());
    EXPECT_FALSE(camera->GetViewNearFarPlanes());
    EXPECT_EQ(camera->GetViewFrustumFrontPlaneMode(), DezCamera::eWhenMedia);
    EXPECT_EQ(camera->GetViewFrustumBackPlaneMode(), DezCamera::eWhenMedia);
    EXPECT_EQ(camera->GetFrontPlaneDistanceMode(), DezCamera::eAbsoluteFromCamera);
    EXPECT_EQ(camera->GetBackPlaneDistanceMode(), DezCamera::eAbsoluteFromCamera);

    // The property names do not always match the method names: SetViewCameraInterest, for one,
    // writes "ViewCameraToLookAt". Code that looks properties up by name needs the exact spelling
    // used in these tables.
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
        // The new value is the opposite of the current one, so the setter has to change something
        // whatever the default is.
        const bool flipped = !(camera->*s.get)();
        (camera->*s.set)(flipped);
        EXPECT_EQ((camera->*s.get)(), flipped) << s.property;
        // Reading the property by name shows that the setter wrote this very property. A setter
        // and getter that shared a wrong one would still agree with each other.
        EXPECT_EQ(camera->FindProperty(s.property).Get<bool>(), flipped) << s.property;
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
        (camera->*n.set)(0.25);
        // 0.25 has an exact binary form, so it can be compared without a tolerance.
        EXPECT_EQ((camera->*n.get)(), 0.25) << n.property;
        EXPECT_EQ(camera->FindProperty(n.property).Get<double>(), 0.25) << n.property;
    }

    // Each mode is set to something other than its default, which was checked at the top of the
    // test.
    camera->SetViewFrustumFrontPlaneMode(DezCamera::eAlways);
    camera->SetViewFrustumBackPlaneMode(DezCamera::eDisabled);
    camera->SetFrontPlaneDistanceMode(DezCamera::eRelativeToInterest);
    EXPECT_EQ(camera->ViewFrustumFrontPlaneMode.Get(), DezCamera::eAlways);
    EXPECT_EQ(camera->GetViewFrustumBackPlaneMode(), DezCamera::eDisabled);
    EXPECT_EQ(camera->GetFrontPlaneDistanceMode(), DezCamera::eRelativeToInterest);
    // The back plane's distance mode was not set, so it must keep its default. This catches a
    // front plane setter that also writes the back plane's mode.
    EXPECT_EQ(camera->GetBackPlaneDistanceMode(), DezCamera::eAbsoluteFromCamera);
}

// The texture is held as a source object connected to the ForegroundTexture property. The setter
// therefore has to drop the old connection before or while it makes the new one, and null leaves
// the property with no source at all.
TEST_F(CameraPlatesTest, ForegroundTextureIsTheOnlySource)
{
    EXPECT_EQ(mCamera->GetForegroundTexture(), nullptr);
    DezFileTexture* first = DezFileTexture::Create(mManager, "first");
    DezFileTexture* second = DezFileTexture::Create(mManager, "second");
    mCamera->SetForegroundTexture(first);
    EXPECT_EQ(mCamera->GetForegroundTexture(), first);
    mCamera->SetForegroundTexture(second);
    EXPECT_EQ(mCamera->GetForegroundTexture(), second);
    // The getter alone could not show a leftover connection to the first texture, so the sources
    // are counted as well.
    EXPECT_EQ(mCamera->ForegroundTexture.GetSrcObjectCount(), 1);
    mCamera->SetForegroundTexture(nullptr);
    EXPECT_EQ(mCamera->GetForegroundTexture(), nullptr);
    EXPECT_EQ(mCamera->ForegroundTexture.GetSrcObjectCount(), 0);

    // Something else connected there is not a texture.
    mCamera->ForegroundTexture.ConnectSrcObject(DezNull::Create(mManager, "null"));
    // ConnectSrcObject goes round the setter and takes an object of another class. The getter must
    // check the class of what it finds and return null, although a source is connected.
    EXPECT_EQ(mCamera->GetForegroundTexture(), nullptr);
}
