/*
 * Gives the camera its properties with defaults, limits and enum items, and keeps related ones in
 * step when a setter changes one of them. Picking a resolution or film preset writes the sizes
 * behind it, and changing such a size by hand drops the preset back to custom. The near and far
 * planes push each other so that they never cross when set through their setters. The lens
 * functions convert between angle of view and focal length from the current film size, so film
 * properties have to be set up before the focal length.
 */
#include "diviva/scenegraph/dezcamera.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezscene.h"

#include <cmath>
#include <cstring>

namespace diviva
{

namespace
{

constexpr uint32_t kAnimatable = DezPropertyFlags::eAnimatable;

// An item's position in these tables is the value that its property stores, so the order must
// match the enum. The default 1 of SafeAreaDisplayStyle, for instance, selects "Square".
const char* const kAspectRatioModeItems[] = {"Window Size", "Fixed Ratio", "Fixed Resolution", "Fixed Width",
                                             "Fixed Height"};
const char* const kFilmFormatItems[] = {"Aperture Format",     "16mm Theatrical",    "Super 16mm",
                                        "35mm Academy",        "35mm TV Projection", "35mm Full Aperture",
                                        "35mm 185 Projection", "35mm Anamorphic",    "70mm Projection",
                                        "VistaVision",         "DynaVision",         "IMax"};
const char* const kFilmRollOrderItems[] = {"Rotate-Translate", "Translate-Rotate"};
const char* const kApertureModeItems[] = {"Horizontal And Vertical", "Horizontal", "Vertical",
                                          "Focal Length"};
const char* const kGateFitItems[] = {"No Fit",   "Vertical Fit", "Horizontal Fit",
                                     "Fill Fit", "Overscan Fit", "Stretch Fit"};
// Lines up with kFormatPresets: index 5, "HD", goes with 1920 by 1080.
const char* const kCameraFormatItems[] = {"Custom Format", "D1 NTSC",   "NTSC",       "PAL",
                                          "D1 PAL",        "HD",        "640 x 480",  "320 x 200",
                                          "320 x 240",     "128 x 128", "Full Screen"};
const char* const kPlaneDisplayModeItems[] = {"Disabled", "Always", "When Media"};
const char* const kPlaneDistanceModeItems[] = {"Relative To Interest", "Absolute From Camera"};
const char* const kSafeAreaStyleItems[] = {"Round", "Square"};
const char* const kProjectionItems[] = {"Perspective", "Orthogonal"};
const char* const kFocusSourceItems[] = {"Camera Interest", "Specific Distance"};
const char* const kFrameSamplingTypeItems[] = {"Uniform", "Stochastic"};

// Appends the items in order; the property refuses an item it already holds. The
// items live in the class's shared descriptor, so once they all stand in place (the
// last one at its index) later cameras skip the look-ups.
template <size_t N> void AddEnumItems(DezProperty& property, const char* const (&items)[N])
{
    constexpr int last = static_cast<int>(N) - 1;
    // Only the count and the last item are compared, which is enough because items are added in
    // order. For a list of two, index 1 is checked.
    if (property.GetEnumCount() == static_cast<int>(N))
    {
        const char* held = property.GetEnumValue(last);
        if (held && std::strcmp(held, items[last]) == 0)
            return;
    }
    for (const char* item : items)
        property.AddEnumValue(item);
}

// a when a > b, else b: a NaN gives the bound.
double MaxOf(double a, double b)
{
    return a > b ? a : b;
}

// The value inside [min, max]; a NaN gives the minimum, like the other bounded setters.
double ClampToLimits(const DezProperty& property, double value)
{
    const double min = property.GetMinLimit();
    const double max = property.GetMaxLimit();
    if (!(value >= min))
        return min;
    return value < max ? value : max;
}

// Resolution in pixels and the width to height ratio of the picture as shown. The two need not
// agree; SetFormat turns the difference into a pixel ratio.
struct FormatPreset
{
    unsigned int mWidth;
    unsigned int mHeight;
    double mScreenRatio;
};

// Indexed by EFormat; row 0 (custom) is never applied.
constexpr FormatPreset kFormatPresets[] = {{0, 0, 0.0},
                                           {720, 486, 1.3333333333},
                                           {640, 480, 1.3333333333},
                                           {570, 486, 1.3333333333},
                                           {720, 576, 1.3333333333},
                                           {1920, 1080, 1.7777777777},
                                           {640, 480, 1.3333333333},
                                           {320, 200, 1.3333333333},
                                           {320, 240, 1.3333333333},
                                           {128, 128, 1.3333333333},
                                           {1280, 1024, 1.3333333333}};

// Width and height are in inches, as FilmSizeMillimetres multiplies them by 25.4. The squeeze
// ratio widens the film size used for the angle of view.
struct ApertureFormatPreset
{
    double mWidth;
    double mHeight;
    double mSqueezeRatio;
};

// Indexed by EApertureFormat; row 0 (custom) is never applied.
constexpr ApertureFormatPreset kApertureFormatPresets[] = {
    {0.0, 0.0, 0.0},     {0.404, 0.295, 1.0}, {0.493, 0.292, 1.0}, {0.864, 0.630, 1.0},
    {0.816, 0.612, 1.0}, {0.980, 0.735, 1.0}, {0.825, 0.446, 1.0}, {0.864, 0.732, 2.0},
    {2.066, 0.906, 1.0}, {1.485, 0.991, 1.0}, {2.080, 1.480, 1.0}, {2.772, 2.072, 1.0}};

// Ties each table to the last enumerator, so a format added without its row stops the build
// instead of reading past the table.
static_assert(sizeof(kFormatPresets) / sizeof(kFormatPresets[0]) == DezCamera::eFullscreen + 1);
static_assert(sizeof(kApertureFormatPresets) / sizeof(kApertureFormatPresets[0]) == DezCamera::eIMAX + 1);

// Film sizes are kept in inches but focal lengths in millimetres, and angles are stored in degrees
// while the maths functions take radians.
constexpr double kMillimetresPerInch = 25.4;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

} // namespace

DEZ_OBJECT_IMPLEMENT(DezCamera)

DezCamera::DezCamera(DezManager& manager, const char* name) : DezNodeAttribute(manager, name) {}

void DezCamera::Destruct(bool recursive)
{
    // The scenes are told first, while the camera is still whole, so that none goes on referring
    // to it after the parent class has torn it down.
    DezScene::ForgetCameraInEveryScene(*this);
    ParentClass::Destruct(recursive);
}

// The order matters in places: some defaults are computed from properties set up further above, so
// moving a line can make it read a value that is not there yet.
void DezCamera::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    const DezDouble3 zero(0.0, 0.0, 0.0);

    Position.StaticInit(this, "Position", DezDouble3DT, zero, forceSet, kAnimatable);
    UpVector.StaticInit(this, "UpVector", DezDouble3DT, DezDouble3(0.0, 1.0, 0.0), forceSet, kAnimatable);
    InterestPosition.StaticInit(this, "InterestPosition", DezDouble3DT, zero, forceSet, kAnimatable);
    Roll.StaticInit(this, "Roll", DezRollDT, 0.0, forceSet, kAnimatable);
    OpticalCenterX.StaticInit(this, "OpticalCenterX", DezOpticalCenterXDT, 0.0, forceSet, kAnimatable);
    OpticalCenterY.StaticInit(this, "OpticalCenterY", DezOpticalCenterYDT, 0.0, forceSet, kAnimatable);
    BackgroundColor.StaticInit(this, "BackgroundColor", DezColor3DT, DezDouble3(0.63, 0.63, 0.63), forceSet,
                               kAnimatable);
    TurnTable.StaticInit(this, "TurnTable", DezDoubleDT, 0.0, forceSet, kAnimatable);
    DisplayTurnTableIcon.StaticInit(this, "DisplayTurnTableIcon", DezBoolDT, false, forceSet);
    UseMotionBlur.StaticInit(this, "UseMotionBlur", DezBoolDT, false, forceSet);
    UseRealTimeMotionBlur.StaticInit(this, "UseRealTimeMotionBlur", DezBoolDT, true, forceSet);
    MotionBlurIntensity.StaticInit(this, "Motion Blur Intensity", DezDoubleDT, 1.0, forceSet, kAnimatable);

    AspectRatioMode.StaticInit(this, "AspectRatioMode", DezEnumDT, eWindowSize, forceSet);
    AddEnumItems(AspectRatioMode, kAspectRatioModeItems);
    AspectWidth.StaticInit(this, "AspectWidth", DezDoubleDT, 320.0, forceSet);
    AspectHeight.StaticInit(this, "AspectHeight", DezDoubleDT, 200.0, forceSet);
    PixelAspectRatio.StaticInit(this, "PixelAspectRatio", DezDoubleDT, 1.0, forceSet);
    // SetPixelRatio reads these limits back through ClampToLimits, so changing them here also
    // changes what the setter accepts.
    PixelAspectRatio.SetLimits(0.05, 20.0);
    FilmOffsetX.StaticInit(this, "FilmOffsetX", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FilmOffsetY.StaticInit(this, "FilmOffsetY", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FilmWidth.StaticInit(this, "FilmWidth", DezDoubleDT, 0.816, forceSet);
    FilmHeight.StaticInit(this, "FilmHeight", DezDoubleDT, 0.612, forceSet);
    // Needs the film width and height from the two lines above: 0.816 / 0.612 = 1.333.
    FilmAspectRatio.StaticInit(this, "FilmAspectRatio", DezDoubleDT, FilmWidth.Get() / FilmHeight.Get(),
                               forceSet);
    FilmSqueezeRatio.StaticInit(this, "FilmSqueezeRatio", DezDoubleDT, 1.0, forceSet);
    FilmFormatIndex.StaticInit(this, "FilmFormatIndex", DezEnumDT, eCustomAperture, forceSet);
    AddEnumItems(FilmFormatIndex, kFilmFormatItems);
    PreScale.StaticInit(this, "PreScale", DezDoubleDT, 1.0, forceSet, kAnimatable);
    FilmTranslateX.StaticInit(this, "FilmTranslateX", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FilmTranslateY.StaticInit(this, "FilmTranslateY", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FilmRollPivotX.StaticInit(this, "FilmRollPivotX", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FilmRollPivotY.StaticInit(this, "FilmRollPivotY", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FilmRollValue.StaticInit(this, "FilmRollValue", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FilmRollOrder.StaticInit(this, "FilmRollOrder", DezEnumDT, 0, forceSet);
    AddEnumItems(FilmRollOrder, kFilmRollOrderItems);
    ApertureMode.StaticInit(this, "ApertureMode", DezEnumDT, eVertical, forceSet);
    AddEnumItems(ApertureMode, kApertureModeItems);
    GateFit.StaticInit(this, "GateFit", DezEnumDT, 0, forceSet);
    AddEnumItems(GateFit, kGateFitItems);
    FieldOfView.StaticInit(this, "FieldOfView", DezFieldOfViewDT, 40.0, forceSet, kAnimatable);
    FieldOfView.SetLimits(1.0, 179.0);
    FieldOfViewX.StaticInit(this, "FieldOfViewX", DezFieldOfViewXDT, 1.0, forceSet, kAnimatable);
    FieldOfViewX.SetLimits(1.0, 179.0);
    FieldOfViewY.StaticInit(this, "FieldOfViewY", DezFieldOfViewYDT, 1.0, forceSet, kAnimatable);
    FieldOfViewY.SetLimits(1.0, 179.0);
    // ComputeFocalLength reads the aperture mode and the film size, so those must already be set
    // up. With the defaults the film is 0.612 * 25.4 = 15.54 mm high, which gives about 21.35 mm
    // for 40 degrees.
    FocalLength.StaticInit(this, "FocalLength", DezDoubleDT, ComputeFocalLength(40.0), forceSet, kAnimatable);
    CameraFormat.StaticInit(this, "CameraFormat", DezEnumDT, eCustomFormat, forceSet);
    AddEnumItems(CameraFormat, kCameraFormatItems);
    UseFrameColor.StaticInit(this, "UseFrameColor", DezBoolDT, false, forceSet);
    FrameColor.StaticInit(this, "FrameColor", DezColor3DT, DezDouble3(0.3, 0.3, 0.3), forceSet);
    ShowName.StaticInit(this, "ShowName", DezBoolDT, true, forceSet);
    ShowInfoOnMoving.StaticInit(this, "ShowInfoOnMoving", DezBoolDT, true, forceSet);
    ShowGrid.StaticInit(this, "ShowGrid", DezBoolDT, true, forceSet);
    ShowOpticalCenter.StaticInit(this, "ShowOpticalCenter", DezBoolDT, false, forceSet);
    ShowAzimut.StaticInit(this, "ShowAzimut", DezBoolDT, true, forceSet);
    ShowTimeCode.StaticInit(this, "ShowTimeCode", DezBoolDT, false, forceSet);
    ShowAudio.StaticInit(this, "ShowAudio", DezBoolDT, false, forceSet);
    AudioColor.StaticInit(this, "AudioColor", DezDouble3DT, DezDouble3(0.0, 1.0, 0.0), forceSet);
    NearPlane.StaticInit(this, "NearPlane", DezDoubleDT, 10.0, forceSet);
    // These bounds are what SetNearPlane clamps to. The far plane has the same ones, so a value
    // accepted for one plane also fits the other.
    NearPlane.SetLimits(0.001, 600000.0);
    FarPlane.StaticInit(this, "FarPlane", DezDoubleDT, 4000.0, forceSet);
    FarPlane.SetLimits(0.001, 600000.0);
    AutoComputeClipPanes.StaticInit(this, "AutoComputeClipPanes", DezBoolDT, false, forceSet);
    ViewCameraToLookAt.StaticInit(this, "ViewCameraToLookAt", DezBoolDT, true, forceSet);
    ViewFrustumNearFarPlane.StaticInit(this, "ViewFrustumNearFarPlane", DezBoolDT, false, forceSet);
    ViewFrustumBackPlaneMode.StaticInit(this, "ViewFrustumBackPlaneMode", DezEnumDT, eWhenMedia, forceSet);
    AddEnumItems(ViewFrustumBackPlaneMode, kPlaneDisplayModeItems);
    BackPlaneDistance.StaticInit(this, "BackPlaneDistance", DezDoubleDT, 4000.0, forceSet, kAnimatable);
    BackPlaneDistanceMode.StaticInit(this, "BackPlaneDistanceMode", DezEnumDT, eAbsoluteFromCamera, forceSet);
    AddEnumItems(BackPlaneDistanceMode, kPlaneDistanceModeItems);
    ViewFrustumFrontPlaneMode.StaticInit(this, "ViewFrustumFrontPlaneMode", DezEnumDT, eWhenMedia, forceSet);
    AddEnumItems(ViewFrustumFrontPlaneMode, kPlaneDisplayModeItems);
    FrontPlaneDistance.StaticInit(this, "FrontPlaneDistance", DezDoubleDT, 10.0, forceSet, kAnimatable);
    FrontPlaneDistanceMode.StaticInit(this, "FrontPlaneDistanceMode", DezEnumDT, eAbsoluteFromCamera,
                                      forceSet);
    AddEnumItems(FrontPlaneDistanceMode, kPlaneDistanceModeItems);
    LockMode.StaticInit(this, "LockMode", DezBoolDT, false, forceSet);
    LockInterestNavigation.StaticInit(this, "LockInterestNavigation", DezBoolDT, false, forceSet);

    BackPlateFitImage.StaticInit(this, "BackPlateFitImage", DezBoolDT, false, forceSet);
    BackPlateCrop.StaticInit(this, "BackPlateCrop", DezBoolDT, false, forceSet);
    BackPlateCenter.StaticInit(this, "BackPlateCenter", DezBoolDT, true, forceSet);
    BackPlateKeepRatio.StaticInit(this, "BackPlateKeepRatio", DezBoolDT, true, forceSet);
    BackgroundAlphaTreshold.StaticInit(this, "BackgroundAlphaTreshold", DezDoubleDT, 0.5, forceSet);
    ShowBackplate.StaticInit(this, "ShowBackplate", DezBoolDT, true, forceSet);
    BackPlaneOffsetX.StaticInit(this, "BackPlaneOffsetX", DezDoubleDT, 0.0, forceSet, kAnimatable);
    BackPlaneOffsetY.StaticInit(this, "BackPlaneOffsetY", DezDoubleDT, 0.0, forceSet, kAnimatable);
    BackPlaneRotation.StaticInit(this, "BackPlaneRotation", DezDoubleDT, 0.0, forceSet, kAnimatable);
    BackPlaneScaleX.StaticInit(this, "BackPlaneScaleX", DezDoubleDT, 1.0, forceSet, kAnimatable);
    BackPlaneScaleY.StaticInit(this, "BackPlaneScaleY", DezDoubleDT, 1.0, forceSet, kAnimatable);
    BackgroundTexture.StaticInit(this, "Background Texture", DezReferenceObjectDT, nullptr, forceSet);
    FrontPlateFitImage.StaticInit(this, "FrontPlateFitImage", DezBoolDT, true, forceSet);
    FrontPlateCrop.StaticInit(this, "FrontPlateCrop", DezBoolDT, false, forceSet);
    FrontPlateCenter.StaticInit(this, "FrontPlateCenter", DezBoolDT, true, forceSet);
    FrontPlateKeepRatio.StaticInit(this, "FrontPlateKeepRatio", DezBoolDT, true, forceSet);
    ForegroundOpacity.StaticInit(this, "Foreground Opacity", DezDoubleDT, 1.0, forceSet);
    ShowFrontplate.StaticInit(this, "ShowFrontplate", DezBoolDT, true, forceSet);
    FrontPlaneOffsetX.StaticInit(this, "FrontPlaneOffsetX", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FrontPlaneOffsetY.StaticInit(this, "FrontPlaneOffsetY", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FrontPlaneRotation.StaticInit(this, "FrontPlaneRotation", DezDoubleDT, 0.0, forceSet, kAnimatable);
    FrontPlaneScaleX.StaticInit(this, "FrontPlaneScaleX", DezDoubleDT, 1.0, forceSet, kAnimatable);
    FrontPlaneScaleY.StaticInit(this, "FrontPlaneScaleY", DezDoubleDT, 1.0, forceSet, kAnimatable);
    ForegroundTexture.StaticInit(this, "Foreground Texture", DezReferenceObjectDT, nullptr, forceSet);

    DisplaySafeArea.StaticInit(this, "DisplaySafeArea", DezBoolDT, false, forceSet);
    DisplaySafeAreaOnRender.StaticInit(this, "DisplaySafeAreaOnRender", DezBoolDT, false, forceSet);
    SafeAreaDisplayStyle.StaticInit(this, "SafeAreaDisplayStyle", DezEnumDT, 1, forceSet);
    AddEnumItems(SafeAreaDisplayStyle, kSafeAreaStyleItems);
    SafeAreaAspectRatio.StaticInit(this, "SafeAreaAspectRatio", DezDoubleDT, 1.33333333333333, forceSet);
    Use2DMagnifierZoom.StaticInit(this, "Use2DMagnifierZoom", DezBoolDT, false, forceSet);
    _2DMagnifierZoom.StaticInit(this, "2D Magnifier Zoom", DezDoubleDT, 100.0, forceSet, kAnimatable);
    _2DMagnifierX.StaticInit(this, "2D Magnifier X", DezDoubleDT, 50.0, forceSet, kAnimatable);
    _2DMagnifierY.StaticInit(this, "2D Magnifier Y", DezDoubleDT, 50.0, forceSet, kAnimatable);
    CameraProjectionType.StaticInit(this, "CameraProjectionType", DezEnumDT, ePerspective, forceSet);
    AddEnumItems(CameraProjectionType, kProjectionItems);
    OrthoZoom.StaticInit(this, "OrthoZoom", DezDoubleDT, 1.0, forceSet);
    UseRealTimeDOFAndAA.StaticInit(this, "UseRealTimeDOFAndAA", DezBoolDT, false, forceSet);
    UseDepthOfField.StaticInit(this, "UseDepthOfField", DezBoolDT, false, forceSet);
    FocusSource.StaticInit(this, "FocusSource", DezEnumDT, 0, forceSet);
    AddEnumItems(FocusSource, kFocusSourceItems);
    FocusAngle.StaticInit(this, "FocusAngle", DezDoubleDT, 3.5, forceSet);
    FocusDistance.StaticInit(this, "FocusDistance", DezDoubleDT, 200.0, forceSet);
    UseAntialiasing.StaticInit(this, "UseAntialiasing", DezBoolDT, false, forceSet);
    AntialiasingIntensity.StaticInit(this, "AntialiasingIntensity", DezDoubleDT, 0.77777, forceSet);
    AntialiasingMethod.StaticInit(this, "AntialiasingMethod", DezEnumDT, 0, forceSet);
    AddEnumItems(AntialiasingMethod, kFocusSourceItems);
    UseAccumulationBuffer.StaticInit(this, "UseAccumulationBuffer", DezBoolDT, false, forceSet);
    FrameSamplingCount.StaticInit(this, "FrameSamplingCount", DezIntDT, 7, forceSet);
    FrameSamplingType.StaticInit(this, "FrameSamplingType", DezEnumDT, 1, forceSet);
    AddEnumItems(FrameSamplingType, kFrameSamplingTypeItems);

    // When defaults are forced, the lens values given above are replaced: the angle drops from 40
    // to 25.115 degrees, the separate x and y angles rise from 1 to 40. Without forceSet the
    // properties keep what they hold.
    if (forceSet)
    {
        // The class defaults of the lens: 25.115 degrees as a float once held it.
        FieldOfView.Set(static_cast<double>(25.115f));
        FieldOfViewX.Set(40.0);
        FieldOfViewY.Set(40.0);
        // Uses the same film size as before, so the smaller angle gives a longer lens: about 34.89
        // mm instead of 21.35.
        FocalLength.Set(ComputeFocalLength(25.115));
    }
}

DezStringList DezCamera::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("Camera");
    return flags;
}

DezObject& DezCamera::Copy(const DezObject& other)
{
    // The cast below depends on this check; an object that is refused leaves the camera unchanged.
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    const DezCamera& source = static_cast<const DezCamera&>(other);
    // The two media names are ordinary members, so they are carried over here by hand after the
    // parent class has copied its share.
    mBackgroundMediaName = source.mBackgroundMediaName;
    mBackgroundFileName = source.mBackgroundFileName;
    return *this;
}

void DezCamera::Reset()
{
    ResetProperties();
    // mLastUp is a member outside the property set, so resetting the properties does not reach it.
    // It goes back to pointing along positive y.
    mLastUp = DezVector4(0.0, 1.0, 0.0, 1.0);
}

// ---- Resolution

DezCamera::EFormat DezCamera::GetFormat() const
{
    return CameraFormat.Get();
}

// Applies a preset through SetAspect and SetPixelRatio, then restates its size in the terms of the
// mode that the camera had before. That mode is read first because SetAspect overwrites it.
void DezCamera::SetFormat(EFormat format)
{
    const EAspectRatioMode oldMode = AspectRatioMode.Get();
    // Custom or an out-of-range value only changes the label and keeps the resolution. This early
    // return also ends the round trip from SetAspect and SetPixelRatio, which both call back with
    // eCustomFormat.
    if (format <= eCustomFormat || format > eFullscreen)
    {
        CameraFormat.Set(eCustomFormat);
        return;
    }
    const FormatPreset& preset = kFormatPresets[format];
    SetAspect(eFixedResolution, preset.mWidth, preset.mHeight);
    // For 720 by 486 shown at 1.3333 the pixels come out 0.9 as wide as they are high.
    SetPixelRatio(ComputePixelRatio(preset.mWidth, preset.mHeight, preset.mScreenRatio));
    // Has to come after the two calls above, since each of them may set the format back to custom.
    CameraFormat.Set(format);

    // Express the preset's resolution in the mode the camera had.
    switch (oldMode)
    {
    case eFixedWidth:
        // In this mode the height is a fraction of the width: 1920 by 1080 becomes 1920 and
        // 0.5625.
        AspectHeight.Set(AspectHeight.Get() / AspectWidth.Get());
        AspectRatioMode.Set(eFixedWidth);
        break;
    case eFixedHeight:
        // The mirror case, with the width as a multiple of the height: 1920 by 1080 becomes 1.7778
        // and 1080.
        AspectWidth.Set(AspectWidth.Get() / AspectHeight.Get());
        AspectRatioMode.Set(eFixedHeight);
        break;
    case eFixedRatio:
        // The picture ratio includes the pixel shape: 720 / 486 * 0.9 = 1.333 against a height of
        // 1. The width is written first because it still needs the old height.
        AspectWidth.Set((AspectWidth.Get() / AspectHeight.Get()) * PixelAspectRatio.Get());
        AspectHeight.Set(1.0);
        AspectRatioMode.Set(eFixedRatio);
        break;
    // Window size and fixed resolution both end up as fixed resolution, the mode that SetAspect
    // has just stored.
    default:
        break;
    }
}

DezCamera::EAspectRatioMode DezCamera::GetAspectRatioMode() const
{
    return AspectRatioMode.Get();
}

// What width and height mean depends on the mode: a pixel count is held to at least 1 and a ratio
// to at least 0.001, so later divisions do not meet a zero. Window size takes both numbers as
// given.
void DezCamera::SetAspect(EAspectRatioMode mode, double width, double height)
{
    switch (mode)
    {
    case eWindowSize:
        AspectWidth.Set(width);
        AspectHeight.Set(height);
        break;
    case eFixedRatio:
        // Here the width alone carries the ratio, and the height passed in is ignored.
        AspectWidth.Set(MaxOf(width, 0.001));
        AspectHeight.Set(1.0);
        break;
    case eFixedResolution:
        AspectWidth.Set(MaxOf(width, 1.0));
        AspectHeight.Set(MaxOf(height, 1.0));
        break;
    case eFixedWidth:
        AspectWidth.Set(MaxOf(width, 1.0));
        // The height is a ratio here: 640 and 0.75 stand for a picture of 640 by 480 pixels.
        AspectHeight.Set(MaxOf(height, 0.001));
        break;
    case eFixedHeight:
        AspectWidth.Set(MaxOf(width, 0.001));
        AspectHeight.Set(MaxOf(height, 1.0));
        break;
    default:
        break;
    }
    // A size given by hand no longer stands for a preset. When SetFormat is the caller, it writes
    // its own format again afterwards.
    SetFormat(eCustomFormat);
    AspectRatioMode.Set(mode);
}

double DezCamera::GetPixelRatio() const
{
    return PixelAspectRatio.Get();
}

void DezCamera::SetPixelRatio(double ratio)
{
    // Setting the ratio that is already held changes nothing, so a chosen preset survives.
    if (ratio == PixelAspectRatio.Get())
        return;
    // The limits are 0.05 and 20, so a ratio of 30 is stored as 20 and a NaN as 0.05.
    PixelAspectRatio.Set(ClampToLimits(PixelAspectRatio, ratio));
    SetFormat(eCustomFormat);
}

double DezCamera::ComputePixelRatio(unsigned int width, unsigned int height, double screenRatio)
{
    // A zero size counts as one pixel, which keeps both divisions defined.
    const double w = width == 0 ? 1.0 : static_cast<double>(width);
    const double h = height == 0 ? 1.0 : static_cast<double>(height);
    // 640 by 480 shown at 1.3333 gives square pixels, a ratio of 1; 720 by 576 at the same picture
    // ratio gives about 1.067.
    return screenRatio / (w / h);
}

// ---- Film back

DezCamera::EApertureFormat DezCamera::GetApertureFormat() const
{
    return FilmFormatIndex.Get();
}

void DezCamera::SetApertureFormat(EApertureFormat format)
{
    // Custom keeps the current film size and squeeze. The setters below rely on this: they write
    // their value and then call here to drop the preset and refresh the film ratio.
    if (format <= eCustomAperture || format > eIMAX)
    {
        FilmFormatIndex.Set(eCustomAperture);
    }
    else
    {
        const ApertureFormatPreset& preset = kApertureFormatPresets[format];
        FilmFormatIndex.Set(format);
        FilmWidth.Set(preset.mWidth);
        FilmHeight.Set(preset.mHeight);
        FilmSqueezeRatio.Set(preset.mSqueezeRatio);
    }
    // Refreshed on both paths, since the ratio is stored and does not follow width and height by
    // itself. The squeeze is not part of it: the 0.864 by 0.732 row gives 1.18 even though its
    // squeeze is 2.
    FilmAspectRatio.Set(FilmWidth.Get() / FilmHeight.Get());
}

DezCamera::EApertureMode DezCamera::GetApertureMode() const
{
    return ApertureMode.Get();
}

void DezCamera::SetApertureMode(EApertureMode mode)
{
    ApertureMode.Set(mode);
}

double DezCamera::GetApertureWidth() const
{
    return FilmWidth.Get();
}

void DezCamera::SetApertureWidth(double width)
{
    if (width == FilmWidth.Get())
        return;
    // Zero, negative and NaN widths all become 0.0001, so the film keeps a positive size.
    FilmWidth.Set(MaxOf(width, 0.0001));
    SetApertureFormat(eCustomAperture);
}

double DezCamera::GetApertureHeight() const
{
    return FilmHeight.Get();
}

void DezCamera::SetApertureHeight(double height)
{
    if (height == FilmHeight.Get())
        return;
    // The floor also protects the film ratio, which divides by the height. Going from 0.612 to
    // 0.408 at a width of 0.816 raises that ratio from 1.333 to 2.
    FilmHeight.Set(MaxOf(height, 0.0001));
    SetApertureFormat(eCustomAperture);
}

double DezCamera::GetSqueezeRatio() const
{
    return FilmSqueezeRatio.Get();
}

void DezCamera::SetSqueezeRatio(double ratio)
{
    if (ratio == FilmSqueezeRatio.Get())
        return;
    // The squeeze affects the angle of view in every aperture mode but the vertical one; see
    // FilmSizeMillimetres.
    FilmSqueezeRatio.Set(MaxOf(ratio, 0.0001));
    SetApertureFormat(eCustomAperture);
}

// ---- Clipping planes

double DezCamera::GetNearPlane() const
{
    return NearPlane.Get();
}

// Clamps the distance, then moves the far plane out if it would lie in front: a near plane of 5000
// with the far plane at 4000 sets both to 5000.
void DezCamera::SetNearPlane(double distance)
{
    const double nearPlane = ClampToLimits(NearPlane, distance);
    NearPlane.Set(nearPlane);
    FarPlane.Set(MaxOf(FarPlane.Get(), nearPlane));
}

double DezCamera::GetFarPlane() const
{
    return FarPlane.Get();
}

// The counterpart of SetNearPlane, where the plane being set wins and the other gives way: a far
// plane of 5 with the near plane at 10 pulls the near plane in to 5.
void DezCamera::SetFarPlane(double distance)
{
    const double farPlane = ClampToLimits(FarPlane, distance);
    FarPlane.Set(farPlane);
    const double nearPlane = NearPlane.Get();
    NearPlane.Set(nearPlane < farPlane ? nearPlane : farPlane);
}

// ---- Lens

namespace
{
// The film size the angle of view is measured on, in millimetres.
double FilmSizeMillimetres(const DezCamera& camera)
{
    // The vertical mode measures on the film height, and the other modes share the width times the
    // squeeze. A film 0.864 inches wide with a squeeze of 2 counts as 43.89 mm.
    if (camera.ApertureMode.Get() == DezCamera::eVertical)
        return camera.FilmHeight.Get() * kMillimetresPerInch;
    return camera.FilmWidth.Get() * kMillimetresPerInch * camera.FilmSqueezeRatio.Get();
}
} // namespace

double DezCamera::ComputeFieldOfView(double focalLength) const
{
    if (focalLength == 0.0)
        return 0.0;
    const double size = FilmSizeMillimetres(*this);
    return 2.0 * std::atan((size / focalLength) * 0.5) * kDegreesPerRadian;
}

double DezCamera::ComputeFocalLength(double angleOfView) const
{
    if (angleOfView == 0.0)
        return 0.0;
    const double size = FilmSizeMillimetres(*this);
    return (size / std::tan(angleOfView * kRadiansPerDegree * 0.5)) * 0.5;
}

} // namespace diviva
