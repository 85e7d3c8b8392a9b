// Camera attribute: its class properties, copy, reset and the format, aperture,
// clipping-plane and lens operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"

using namespace diviva;

namespace
{

// A fresh manager per test, so that the first camera of each test is also the first one to set up
// the class properties in that manager.
struct CameraTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

// One class property: its value kind ('d' double, '3' three doubles, 'b' bool,
// 'i' integer or enum, 'r' object reference), default, flags, items and limits.
struct PropertyRow
{
    const char* mName;
    const char* mType;
    char mKind;
    // Only kind '3' uses all three numbers. Kinds 'd', 'b' and 'i' read mX, as a double, as zero
    // or non-zero, or cast to int; for 'r' the numbers are ignored and the property must have no
    // source object.
    double mX, mY, mZ;
    bool mAnimatable;
    const char* mItems; // "|"-joined; null when none
    // Limits are compared as soon as either number is non-zero; otherwise the property must report
    // that it has neither a minimum nor a maximum.
    double mMin, mMax;  // both 0 when the property has no limits
};

// The rows stand in creation order, and the check walks the camera's properties in step with them.
// A property added to the class needs a row at the same place, and names are compared exactly,
// spaces and spelling included.
const PropertyRow kRows[] = {
    {"Position", "Vector", '3', 0, 0, 0, true, nullptr, 0, 0},
    {"UpVector", "Vector", '3', 0, 1, 0, true, nullptr, 0, 0},
    {"InterestPosition", "Vector", '3', 0, 0, 0, true, nullptr, 0, 0},
    {"Roll", "Roll", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"OpticalCenterX", "OpticalCenterX", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"OpticalCenterY", "OpticalCenterY", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"BackgroundColor", "Color", '3', 0.63, 0.63, 0.63, true, nullptr, 0, 0},
    {"TurnTable", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"DisplayTurnTableIcon", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"UseMotionBlur", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"UseRealTimeMotionBlur", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"Motion Blur Intensity", "Number", 'd', 1, 0, 0, true, nullptr, 0, 0},
    {"AspectRatioMode", "Enum", 'i', 0, 0, 0, false,
     "Window Size|Fixed Ratio|Fixed Resolution|Fixed Width|Fixed Height", 0, 0},
    {"AspectWidth", "Number", 'd', 320, 0, 0, false, nullptr, 0, 0},
    {"AspectHeight", "Number", 'd', 200, 0, 0, false, nullptr, 0, 0},
    {"PixelAspectRatio", "Number", 'd', 1, 0, 0, false, nullptr, 0.05, 20.0},
    {"FilmOffsetX", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FilmOffsetY", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FilmWidth", "Number", 'd', 0.816, 0, 0, false, nullptr, 0, 0},
    {"FilmHeight", "Number", 'd', 0.612, 0, 0, false, nullptr, 0, 0},
    {"FilmAspectRatio", "Number", 'd', 0.816 / 0.612, 0, 0, false, nullptr, 0, 0},
    {"FilmSqueezeRatio", "Number", 'd', 1, 0, 0, false, nullptr, 0, 0},
    {"FilmFormatIndex", "Enum", 'i', 0, 0, 0, false,
     "Aperture Format|16mm Theatrical|Super 16mm|35mm Academy|35mm TV Projection|35mm Full Aperture|"
     "35mm 185 Projection|35mm Anamorphic|70mm Projection|VistaVision|DynaVision|IMax",
     0, 0},
    {"PreScale", "Number", 'd', 1, 0, 0, true, nullptr, 0, 0},
    {"FilmTranslateX", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FilmTranslateY", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FilmRollPivotX", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FilmRollPivotY", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FilmRollValue", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FilmRollOrder", "Enum", 'i', 0, 0, 0, false, "Rotate-Translate|Translate-Rotate", 0, 0},
    {"ApertureMode", "Enum", 'i', 2, 0, 0, false, "Horizontal And Vertical|Horizontal|Vertical|Focal Length",
     0, 0},
    {"GateFit", "Enum", 'i', 0, 0, 0, false,
     "No Fit|Vertical Fit|Horizontal Fit|Fill Fit|Overscan Fit|Stretch Fit", 0, 0},
    {"FieldOfView", "FieldOfView", 'd', 25.114999771118164, 0, 0, true, nullptr, 1.0, 179.0},
    {"FieldOfViewX", "FieldOfViewX", 'd', 40, 0, 0, true, nullptr, 1.0, 179.0},
    {"FieldOfViewY", "FieldOfViewY", 'd', 40, 0, 0, true, nullptr, 1.0, 179.0},
    {"FocalLength", "Number", 'd', 34.89327621672628, 0, 0, true, nullptr, 0, 0},
    {"CameraFormat", "Enum", 'i', 0, 0, 0, false,
     "Custom Format|D1 NTSC|NTSC|PAL|D1 PAL|HD|640 x 480|320 x 200|320 x 240|128 x 128|Full Screen", 0, 0},
    {"UseFrameColor", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"FrameColor", "Color", '3', 0.3, 0.3, 0.3, false, nullptr, 0, 0},
    {"ShowName", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"ShowInfoOnMoving", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"ShowGrid", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"ShowOpticalCenter", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"ShowAzimut", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"ShowTimeCode", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"ShowAudio", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"AudioColor", "Vector", '3', 0, 1, 0, false, nullptr, 0, 0},
    {"NearPlane", "Number", 'd', 10, 0, 0, false, nullptr, 0.001, 600000.0},
    {"FarPlane", "Number", 'd', 4000, 0, 0, false, nullptr, 0.001, 600000.0},
    {"AutoComputeClipPanes", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"ViewCameraToLookAt", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"ViewFrustumNearFarPlane", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"ViewFrustumBackPlaneMode", "Enum", 'i', 2, 0, 0, false, "Disabled|Always|When Media", 0, 0},
    {"BackPlaneDistance", "Number", 'd', 4000, 0, 0, true, nullptr, 0, 0},
    {"BackPlaneDistanceMode", "Enum", 'i', 1, 0, 0, false, "Relative To Interest|Absolute From Camera", 0, 0},
    {"ViewFrustumFrontPlaneMode", "Enum", 'i', 2, 0, 0, false, "Disabled|Always|When Media", 0, 0},
    {"FrontPlaneDistance", "Number", 'd', 10, 0, 0, true, nullptr, 0, 0},
    {"FrontPlaneDistanceMode", "Enum", 'i', 1, 0, 0, false, "Relative To Interest|Absolute From Camera", 0,
     0},
    {"LockMode", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"LockInterestNavigation", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"BackPlateFitImage", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"BackPlateCrop", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"BackPlateCenter", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"BackPlateKeepRatio", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"BackgroundAlphaTreshold", "Number", 'd', 0.5, 0, 0, false, nullptr, 0, 0},
    {"ShowBackplate", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"BackPlaneOffsetX", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"BackPlaneOffsetY", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"BackPlaneRotation", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"BackPlaneScaleX", "Number", 'd', 1, 0, 0, true, nullptr, 0, 0},
    {"BackPlaneScaleY", "Number", 'd', 1, 0, 0, true, nullptr, 0, 0},
    {"Background Texture", "object", 'r', 0, 0, 0, false, nullptr, 0, 0},
    {"FrontPlateFitImage", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"FrontPlateCrop", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"FrontPlateCenter", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"FrontPlateKeepRatio", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"Foreground Opacity", "Number", 'd', 1, 0, 0, false, nullptr, 0, 0},
    {"ShowFrontplate", "Bool", 'b', 1, 0, 0, false, nullptr, 0, 0},
    {"FrontPlaneOffsetX", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FrontPlaneOffsetY", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FrontPlaneRotation", "Number", 'd', 0, 0, 0, true, nullptr, 0, 0},
    {"FrontPlaneScaleX", "Number", 'd', 1, 0, 0, true, nullptr, 0, 0},
    {"FrontPlaneScaleY", "Number", 'd', 1, 0, 0, true, nullptr, 0, 0},
    {"Foreground Texture", "object", 'r', 0, 0, 0, false, nullptr, 0, 0},
    {"DisplaySafeArea", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"DisplaySafeAreaOnRender", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"SafeAreaDisplayStyle", "Enum", 'i', 1, 0, 0, false, "Round|Square", 0, 0},
    {"SafeAreaAspectRatio", "Number", 'd', 1.33333333333333, 0, 0, false, nullptr, 0, 0},
    {"Use2DMagnifierZoom", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"2D Magnifier Zoom", "Number", 'd', 100, 0, 0, true, nullptr, 0, 0},
    {"2D Magnifier X", "Number", 'd', 50, 0, 0, true, nullptr, 0, 0},
    {"2D Magnifier Y", "Number", 'd', 50, 0, 0, true, nullptr, 0, 0},
    {"CameraProjectionType", "Enum", 'i', 0, 0, 0, false, "Perspective|Orthogonal", 0, 0},
    {"OrthoZoom", "Number", 'd', 1, 0, 0, false, nullptr, 0, 0},
    {"UseRealTimeDOFAndAA", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"UseDepthOfField", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"FocusSource", "Enum", 'i', 0, 0, 0, false, "Camera Interest|Specific Distance", 0, 0},
    {"FocusAngle", "Number", 'd', 3.5, 0, 0, false, nullptr, 0, 0},
    {"FocusDistance", "Number", 'd', 200, 0, 0, false, nullptr, 0, 0},
    {"UseAntialiasing", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"AntialiasingIntensity", "Number", 'd', 0.77777, 0, 0, false, nullptr, 0, 0},
    {"AntialiasingMethod", "Enum", 'i', 0, 0, 0, false, "Camera Interest|Specific Distance", 0, 0},
    {"UseAccumulationBuffer", "Bool", 'b', 0, 0, 0, false, nullptr, 0, 0},
    {"FrameSamplingCount", "Integer", 'i', 7, 0, 0, false, nullptr, 0, 0},
    {"FrameSamplingType", "Enum", 'i', 1, 0, 0, false, "Uniform|Stochastic", 0, 0},
};

// Builds the text that mItems holds. The separator goes before every item but the first, so two
// items give "Round|Square", and a property with no items gives an empty string, which stands for
// a null mItems.
std::string JoinItems(const DezProperty& property)
{
    std::string joined;
    for (int i = 0; i < property.GetEnumCount(); ++i)
    {
        if (i)
            joined += '|';
        joined += property.GetEnumValue(i);
    }
    return joined;
}

// Every class property of `camera` in creation order holds the row's default.
void ExpectClassProperties(const DezCamera& camera)
{
    // "Color" comes ahead of the table and is checked apart. The walk then goes on from it, so the
    // first row is compared with the property right after "Color".
    DezProperty property = camera.GetFirstProperty();
    ASSERT_TRUE(property.IsValid());
    EXPECT_EQ(property.GetName(), DezString("Color"));
    EXPECT_EQ(property.Get<DezDouble3>(), DezDouble3(0.8, 0.8, 0.8));
    for (const PropertyRow& row : kRows)
    {
        property = camera.GetNextProperty(property);
        // This stops only the helper, not the test that called it. The row name is added by hand
        // because the trace is set up on the next line.
        ASSERT_TRUE(property.IsValid()) << row.mName;
        SCOPED_TRACE(row.mName);
        EXPECT_STREQ(property.GetNameAsCStr(), row.mName);
        EXPECT_STREQ(property.GetPropertyDataType().GetName(), row.mType);
        // Class properties must carry the static flag, which is therefore not a column of the
        // table.
        EXPECT_TRUE(property.GetFlag(DezPropertyFlags::eStatic));
        EXPECT_EQ(property.GetFlag(DezPropertyFlags::eAnimatable), row.mAnimatable);
        switch (row.mKind)
        {
        case 'd':
            // Exact equality is intended: a default has to be the very double in the row, with no
            // tolerance for a value that was recomputed along another path.
            EXPECT_EQ(property.Get<double>(), row.mX);
            break;
        case '3':
            EXPECT_EQ(property.Get<DezDouble3>()[0], row.mX);
            EXPECT_EQ(property.Get<DezDouble3>()[1], row.mY);
            EXPECT_EQ(property.Get<DezDouble3>()[2], row.mZ);
            break;
        case 'b':
            EXPECT_EQ(property.Get<bool>(), row.mX != 0);
            break;
        case 'i':
            // Enums are read as plain integers, so the default is the index of an item: 2 for
            // "ApertureMode" is "Vertical".
            EXPECT_EQ(property.Get<int>(), static_cast<int>(row.mX));
            break;
        default:
            EXPECT_EQ(property.GetSrcObjectCount(), 0);
            break;
        }
        EXPECT_EQ(JoinItems(property), row.mItems ? row.mItems : "");
        if (row.mMin != 0.0 || row.mMax != 0.0)
        {
            EXPECT_EQ(property.GetMinLimit(), row.mMin);
            EXPECT_EQ(property.GetMaxLimit(), row.mMax);
        }
        else
        {
            EXPECT_FALSE(property.HasMinLimit());
            EXPECT_FALSE(property.HasMaxLimit());
        }
    }
    // Nothing may follow the last row, so a property appended to the class makes the check fail
    // until the table has it too.
    EXPECT_FALSE(camera.GetNextProperty(property).IsValid());
}

} // namespace

TEST_F(CameraTest, ClassPropertiesOfFirstAndLaterCameras)
{
    DezCamera* first = DezCamera::Create(mManager, "first");
    ASSERT_NE(first, nullptr);
    ExpectClassProperties(*first);
    // A later camera reads the class page: same values, each item still once.
    DezCamera* second = DezCamera::Create(mManager, "second");
    ExpectClassProperties(*second);
    EXPECT_EQ(second->FocalLength.Get(), 34.89327621672628);
    EXPECT_EQ(second->FilmAspectRatio.Get(), 1.3333333333333333);
    // The default has fourteen decimals and is not the double nearest to 4/3; replacing it with
    // the quotient would change stored values.
    EXPECT_NE(second->SafeAreaAspectRatio.Get(), 4.0 / 3.0);
    // The first camera's lens defaults match the conversions.
    EXPECT_EQ(second->FocalLength.Get(), second->ComputeFocalLength(25.115));
}

TEST_F(CameraTest, IdentityAndCreation)
{
    DezCamera* camera = DezCamera::Create(mManager, "cam");
    EXPECT_EQ(camera->GetAttributeType(), 7);
    EXPECT_STREQ(camera->GetTypeName(), "Camera");
    DezStringList flags = camera->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Camera");
    EXPECT_TRUE(DezCamera::ClassId.Is(DezNodeAttribute::ClassId));
    // A new camera starts with four zeros here, whereas Reset gives (0, 1, 0, 1); the reset test
    // checks the other half of this difference.
    EXPECT_EQ(camera->mLastUp, DezVector4(0, 0, 0, 0));
    EXPECT_TRUE(camera->mBackgroundFileName.IsEmpty());
    EXPECT_STREQ(camera->AntialiasingMethod.GetEnumValue(1), "Specific Distance");
    EXPECT_STREQ(camera->FilmFormatIndex.GetEnumValue(0), "Aperture Format");

    // The cast chooses the overload that takes a container; with a null container no camera comes
    // back.
    EXPECT_EQ(DezCamera::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    DezObject* container = DezObject::Create(mManager, "container");
    DezCamera* member = DezCamera::Create(container, "member");
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(container->IsConnectedSrcObject(member));

    // Carried by a node, the camera lists it.
    DezNode* node = DezNode::Create(mManager, "node");
    // The camera is attached as a plain source object here, without SetNodeAttribute, and must
    // still find its node.
    node->ConnectSrcObject(camera);
    EXPECT_EQ(camera->GetNode(0), node);
}

TEST_F(CameraTest, CopyTakesBackgroundNamesOnly)
{
    DezCamera* source = DezCamera::Create(mManager, "source");
    DezCamera* target = DezCamera::Create(mManager, "target");
    source->mBackgroundMediaName = "bgclip";
    source->mBackgroundFileName = "bg.png";
    source->mForegroundMediaName = "fgclip";
    source->mForegroundFileName = "fg.png";
    source->FocalLength.Set(50.0);
    source->mLastUp = DezVector4(1, 0, 0, 1);
    // A value of the target's own, so that the check below can tell "left alone" from "cleared".
    target->mForegroundFileName = "mine.png";
    target->Copy(*source);
    // The copy takes the object's name along with its properties.
    EXPECT_STREQ(target->GetName(), "source");
    EXPECT_EQ(target->FocalLength.Get(), 50.0);
    EXPECT_EQ(target->mBackgroundMediaName, DezString("bgclip"));
    EXPECT_EQ(target->mBackgroundFileName, DezString("bg.png"));
    // The foreground names are not part of the copy: the source's "fgclip" does not arrive, and
    // the target keeps its own "mine.png".
    EXPECT_TRUE(target->mForegroundMediaName.IsEmpty());
    EXPECT_EQ(target->mForegroundFileName, DezString("mine.png"));
    // The last up vector is not copied either, although the source had a different one.
    EXPECT_EQ(target->mLastUp, DezVector4(0, 0, 0, 0));

    // Another class, or the camera itself, changes nothing.
    DezNull* null = DezNull::Create(mManager, "null");
    target->Copy(*null);
    // Copying onto itself must leave the name and the properties intact.
    target->Copy(*target);
    EXPECT_STREQ(target->GetName(), "source");
    EXPECT_EQ(target->FocalLength.Get(), 50.0);
}

TEST_F(CameraTest, ResetRestoresClassDefaults)
{
    DezCamera* camera = DezCamera::Create(mManager, "cam");
    camera->FieldOfView.Set(90.0);
    // The presets change several properties at once (sizes, ratios and modes), so Reset has to
    // undo values that this test never set directly.
    camera->SetFormat(DezCamera::eHD);
    camera->SetApertureFormat(DezCamera::eIMAX);
    camera->Position.Set(DezDouble3(1, 2, 3));
    camera->FrameSamplingCount.Set(3);
    camera->Reset();
    ExpectClassProperties(*camera);
    EXPECT_EQ(camera->mLastUp, DezVector4(0, 1, 0, 1));
    // The fourth component is checked on its own as well, so the result does not hang on how the
    // vectors are compared.
    EXPECT_EQ(camera->mLastUp[3], 1.0);
}

TEST_F(CameraTest, ResolutionPresets)
{
    struct Case
    {
        DezCamera::EFormat mFormat;
        // The aspect mode before SetFormat is called. It decides how the preset's size is stored,
        // while mMode is the mode expected afterwards.
        DezCamera::EAspectRatioMode mOldMode;
        double mWidth, mHeight, mPixelRatio;
        int mMode;
    };
    // The same preset is stored differently by mode. PAL is 570 x 486: fixed width keeps 570 and
    // stores 486 / 570, about 0.853, as the height; fixed height keeps 486 and stores 570 / 486,
    // about 1.173, as the width. Fixed ratio stores the picture ratio over 1. From window size,
    // the camera moves to fixed resolution and takes both numbers.
    const Case cases[] = {
        {DezCamera::eHD, DezCamera::eWindowSize, 1920, 1080, 1.7777777777 / (1920.0 / 1080.0), 2},
        {DezCamera::eD1NTSC, DezCamera::eWindowSize, 720, 486, 1.3333333333 / (720.0 / 486.0), 2},
        {DezCamera::ePAL, DezCamera::eFixedWidth, 570, 486.0 / 570.0, 1.3333333333 / (570.0 / 486.0), 3},
        {DezCamera::ePAL, DezCamera::eFixedHeight, 570.0 / 486.0, 486, 1.3333333333 / (570.0 / 486.0), 4},
        {DezCamera::eNTSC, DezCamera::eFixedRatio, (640.0 / 480.0) * (1.3333333333 / (640.0 / 480.0)), 1.0,
         1.3333333333 / (640.0 / 480.0), 1},
        {DezCamera::eFullscreen, DezCamera::eFixedResolution, 1280, 1024, 1.3333333333 / (1280.0 / 1024.0),
         2},
    };
    for (const Case& c : cases)
    {
        DezCamera* camera = DezCamera::Create(mManager, "cam");
        // Has to come before SetFormat, which reads the current mode.
        camera->AspectRatioMode.Set(c.mOldMode);
        camera->SetFormat(c.mFormat);
        SCOPED_TRACE(c.mFormat);
        EXPECT_EQ(camera->GetFormat(), c.mFormat);
        EXPECT_EQ(camera->AspectWidth.Get(), c.mWidth);
        EXPECT_EQ(camera->AspectHeight.Get(), c.mHeight);
        EXPECT_EQ(camera->GetPixelRatio(), c.mPixelRatio);
        EXPECT_EQ(static_cast<int>(camera->GetAspectRatioMode()), c.mMode);
    }
    DezCamera* camera = DezCamera::Create(mManager, "hd");
    camera->SetFormat(DezCamera::eHD);
    // The pixel ratio is the picture ratio divided by width over height. The preset's 1.7777777777
    // is cut at ten decimals, so HD ends just below 1, and D1 NTSC just below 0.9 in the same way.
    EXPECT_DOUBLE_EQ(camera->GetPixelRatio(), 0.99999999995625);
    camera->SetFormat(DezCamera::eD1NTSC);
    EXPECT_DOUBLE_EQ(camera->GetPixelRatio(), 0.8999999999775);

    // Custom, out-of-table and negative formats only mark the format custom.
    for (int format : {0, 11, 42, -1, -1000})
    {
        DezCamera* other = DezCamera::Create(mManager, "x");
        other->SetFormat(DezCamera::eHD);
        other->SetFormat(static_cast<DezCamera::EFormat>(format));
        EXPECT_EQ(other->GetFormat(), DezCamera::eCustomFormat);
        // The size and the mode still come from the HD preset: an unknown format changes the label
        // and nothing else.
        EXPECT_EQ(other->AspectWidth.Get(), 1920.0);
        EXPECT_EQ(other->GetAspectRatioMode(), DezCamera::eFixedResolution);
    }
}

TEST_F(CameraTest, AspectAndPixelRatio)
{
    struct Case
    {
        int mMode;
        double mWidth, mHeight, mStoredWidth, mStoredHeight;
    };
    // NaN compares false with everything, so a limit check has to be phrased in a way that turns
    // it into the minimum instead of letting it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The mode sets the lower bounds. Window size stores the numbers as given; fixed ratio needs a
    // width of at least 0.001 and forces the height to 1; fixed resolution needs at least 1 for
    // both; fixed width and fixed height need 1 for the fixed side and 0.001 for the other. Mode 7
    // lies outside the list and leaves the size as it was.
    const Case cases[] = {
        {0, -3.0, 0.0, -3.0, 0.0}, {1, 0.0, 9.0, 0.001, 1.0},       {1, 2.5, 9.0, 2.5, 1.0},
        {2, 0.0, -5.0, 1.0, 1.0},  {2, 640.0, 480.0, 640.0, 480.0}, {3, 0.5, 0.0, 1.0, 0.001},
        {4, 0.0, 0.5, 0.001, 1.0}, {2, nan, nan, 1.0, 1.0},         {7, 5.0, 5.0, 320.0, 200.0},
    };
    for (const Case& c : cases)
    {
        DezCamera* camera = DezCamera::Create(mManager, "cam");
        // A preset is chosen first so that the switch to the custom format can be seen. The size
        // set next is what the out-of-range mode must leave in place.
        camera->SetFormat(DezCamera::eNTSC);
        camera->AspectWidth.Set(320.0);
        camera->AspectHeight.Set(200.0);
        camera->SetAspect(static_cast<DezCamera::EAspectRatioMode>(c.mMode), c.mWidth, c.mHeight);
        SCOPED_TRACE(c.mMode);
        EXPECT_EQ(camera->AspectWidth.Get(), c.mStoredWidth);
        EXPECT_EQ(camera->AspectHeight.Get(), c.mStoredHeight);
        // Even the out-of-range mode is stored, although the size is not touched for it.
        EXPECT_EQ(static_cast<int>(camera->GetAspectRatioMode()), c.mMode);
        EXPECT_EQ(camera->GetFormat(), DezCamera::eCustomFormat);
    }

    DezCamera* camera = DezCamera::Create(mManager, "ratio");
    camera->SetFormat(DezCamera::eHD);
    // The ratio already held keeps the chosen format.
    camera->SetPixelRatio(camera->GetPixelRatio());
    EXPECT_EQ(camera->GetFormat(), DezCamera::eHD);
    camera->SetPixelRatio(100.0);
    // The property's limits, 0.05 and 20, apply here: 100 is cut to 20, and 0 is raised to 0.05
    // below.
    EXPECT_EQ(camera->GetPixelRatio(), 20.0);
    EXPECT_EQ(camera->GetFormat(), DezCamera::eCustomFormat);
    camera->SetPixelRatio(0.0);
    EXPECT_EQ(camera->GetPixelRatio(), 0.05);
    camera->SetPixelRatio(nan);
    // NaN is not stored; the ratio reads 0.05 as before.
    EXPECT_EQ(camera->GetPixelRatio(), 0.05);
    camera->SetPixelRatio(2.0);
    EXPECT_EQ(camera->GetPixelRatio(), 2.0);

    // A zero width or height counts as 1, which avoids a division by zero. The result is the
    // wanted ratio divided by width over height: 2 / (4 / 1) = 0.5 and 2 / (1 / 4) = 8.
    EXPECT_EQ(camera->ComputePixelRatio(0, 0, 2.0), 2.0);
    EXPECT_EQ(camera->ComputePixelRatio(4, 0, 2.0), 0.5);
    EXPECT_EQ(camera->ComputePixelRatio(0, 4, 2.0), 8.0);
}

TEST_F(CameraTest, FilmBack)
{
    DezCamera* camera = DezCamera::Create(mManager, "cam");
    camera->SetApertureFormat(DezCamera::e35mmAnamorphic);
    EXPECT_EQ(camera->GetApertureFormat(), DezCamera::e35mmAnamorphic);
    EXPECT_EQ(camera->GetApertureWidth(), 0.864);
    EXPECT_EQ(camera->GetApertureHeight(), 0.732);
    EXPECT_EQ(camera->GetSqueezeRatio(), 2.0);
    // The film aspect ratio is width over height only; the squeeze ratio of 2 does not enter into
    // it.
    EXPECT_EQ(camera->FilmAspectRatio.Get(), 0.864 / 0.732);

    // Custom and out-of-table values keep the sizes and recompute the ratio.
    for (int format : {0, 12, -3})
    {
        camera->SetApertureFormat(DezCamera::eIMAX);
        // A deliberately wrong ratio, so that a recomputed 2.772 / 2.072, about 1.338, cannot be
        // mistaken for a value that was merely kept.
        camera->FilmAspectRatio.Set(9.0);
        camera->SetApertureFormat(static_cast<DezCamera::EApertureFormat>(format));
        EXPECT_EQ(camera->GetApertureFormat(), DezCamera::eCustomAperture);
        EXPECT_EQ(camera->GetApertureWidth(), 2.772);
        EXPECT_EQ(camera->FilmAspectRatio.Get(), 2.772 / 2.072);
    }

    // A value set by hand: at least 0.0001, format custom, ratio from width and height.
    using Setter = void (DezCamera::*)(double);
    // Setters and properties are matched by index, so both arrays must keep the same order.
    const Setter setters[] = {&DezCamera::SetApertureWidth, &DezCamera::SetApertureHeight,
                              &DezCamera::SetSqueezeRatio};
    const DezPropertyT<double> DezCamera::*const properties[] = {
        &DezCamera::FilmWidth, &DezCamera::FilmHeight, &DezCamera::FilmSqueezeRatio};
    for (int i = 0; i < 3; ++i)
    {
        for (double value : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1.5})
        {
            DezCamera* other = DezCamera::Create(mManager, "film");
            // Starting from a preset makes the change to the custom format visible, and a new
            // camera per value keeps the cases independent.
            other->SetApertureFormat(DezCamera::eVistaVision);
            (other->*setters[i])(value);
            // Written with "greater than" so that NaN, for which the comparison is false, also
            // expects the minimum of 0.0001.
            const double expected = value > 0.0001 ? value : 0.0001;
            EXPECT_EQ((other->*properties[i]).Get(), expected);
            EXPECT_EQ(other->GetApertureFormat(), DezCamera::eCustomAperture);
            // Holds after the squeeze ratio is set too, where neither width nor height has
            // changed.
            EXPECT_EQ(other->FilmAspectRatio.Get(), other->GetApertureWidth() / other->GetApertureHeight());
        }
    }
    // An equal value changes nothing, the chosen format included.
    camera->SetApertureFormat(DezCamera::eSuper16mm);
    // 0.493 is the width the preset has just stored, so the setter finds nothing to change and the
    // format stays.
    camera->SetApertureWidth(0.493);
    EXPECT_EQ(camera->GetApertureFormat(), DezCamera::eSuper16mm);

    camera->SetApertureMode(DezCamera::eFocalLength);
    EXPECT_EQ(camera->GetApertureMode(), DezCamera::eFocalLength);
}

TEST_F(CameraTest, ClippingPlanes)
{
    struct Case
    {
        bool mNear;
        // The value goes to the plane that mNear selects; the other two numbers are both planes
        // afterwards, as each setter may move the other plane as well.
        double mValue, mNearPlane, mFarPlane;
    };
    // The planes start at 10 and 4000 and are held between 0.001 and 600000, and near never ends
    // up beyond far. The plane being set wins and drags the other along: near = 5000 lifts far to
    // 5000, and far = 1 pulls near down to 1. The value is limited first, so far = -1 leaves both
    // at 0.001, and NaN gives the minimum.
    const Case cases[] = {
        {true, 5000.0, 5000.0, 5000.0},    {false, 1.0, 1.0, 1.0},
        {true, 0.0, 0.001, 4000.0},        {false, 1.0e9, 10.0, 600000.0},
        {true, 1.0e9, 600000.0, 600000.0}, {false, -1.0, 0.001, 0.001},
        {true, 20.0, 20.0, 4000.0},        {true, std::numeric_limits<double>::quiet_NaN(), 0.001, 4000.0},
    };
    for (const Case& c : cases)
    {
        // A new camera for each case, because a plane dragged along by one case would spoil the
        // starting values of the next.
        DezCamera* camera = DezCamera::Create(mManager, "cam");
        if (c.mNear)
            camera->SetNearPlane(c.mValue);
        else
            camera->SetFarPlane(c.mValue);
        SCOPED_TRACE(c.mValue);
        EXPECT_EQ(camera->GetNearPlane(), c.mNearPlane);
        EXPECT_EQ(camera->GetFarPlane(), c.mFarPlane);
    }
}

TEST_F(CameraTest, FieldOfViewAndFocalLength)
{
    DezCamera* camera = DezCamera::Create(mManager, "cam");
    // Half the film height, 7.7724, divided by tan(20 degrees), about 0.36397, gives 21.354; the
    // next line takes the same number back to the angle.
    EXPECT_DOUBLE_EQ(camera->ComputeFocalLength(40.0), 21.354493494969105);
    EXPECT_NEAR(camera->ComputeFieldOfView(21.354493494969105), 40.0, 1e-12);
    // Zero gives zero in both directions, where the plain formulas would divide by zero.
    EXPECT_EQ(camera->ComputeFieldOfView(0.0), 0.0);
    EXPECT_EQ(camera->ComputeFocalLength(0.0), 0.0);

    // Other modes measure on the width times the squeeze ratio.
    camera->SetApertureMode(DezCamera::eHorizontal);
    camera->SetSqueezeRatio(2.0);
    // The width of 0.816 times 25.4 and the squeeze of 2 gives 41.4528, so an angle of 40 degrees
    // needs a focal length of about 56.945.
    const double size = 0.816 * 25.4 * 2.0;
    EXPECT_DOUBLE_EQ(camera->ComputeFocalLength(40.0), (size / std::tan(20.0 * M_PI / 180.0)) * 0.5);
    // The two conversions must undo each other over the range, from a very narrow angle to one
    // close to the upper limit of 179; the tolerance covers only rounding.
    for (double angle : {1.0, 25.0, 90.0, 170.0})
        EXPECT_NEAR(camera->ComputeFieldOfView(camera->ComputeFocalLength(angle)), angle, 1e-9);
}
