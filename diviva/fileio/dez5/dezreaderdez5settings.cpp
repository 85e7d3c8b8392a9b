// Cameras, lights, markers, nulls, the camera switcher, gobos and the global
// light, camera and time settings of a DEZ 5 read, and the camera backgrounds
// attached once the textures are in.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezkit/dezreaderlegacysettings.h"
#include "diviva/fileio/dezkit/dezreadernodes.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

namespace
{

/// Three doubles of the named field, or `fallback` when absent.
DezDouble3 Dez5SetRead3Or(DezIO& io, const char* name, const DezDouble3& fallback)
{
    // An absent field leaves the value untouched, which is why it starts as the fallback and the
    // result of the read is not needed.
    DezDouble3 value = fallback;
    Dez5ReadDouble3(io, name, value);
    return value;
}

/// The named double field into the property when present.
void Dez5SetOptionalDouble(DezIO& io, const char* name, DezPropertyT<double>& property)
{
    // An absent field keeps the property's present value, unlike the reads elsewhere that write a
    // default over it.
    if (io.FieldReadBegin(name))
    {
        property.Set(io.FieldReadD());
        io.FieldReadEnd();
    }
}

/// "FormatName" as a camera format: the named formats, anything else custom.
DezCamera::EFormat Dez5CameraFormat(const DezString& name)
{
    // The position in this table is the enum value less one, so the order must not change: "NTSC"
    // at index 1 gives format 2. The comparison is exact, and a name not found gives 0.
    static const char* const kNames[] = {"D1 NTSC", "NTSC",    "PAL",     "D1 PAL",  "HD",
                                         "640x480", "320x200", "320x240", "128x128", "Full Screen"};
    for (int i = 0; i < int(std::size(kNames)); ++i)
        if (name == kNames[i])
            return static_cast<DezCamera::EFormat>(i + 1);
    return static_cast<DezCamera::EFormat>(0);
}

/// "ApertureFormat" as an aperture format: empty is 35mm TV projection, unknown custom.
DezCamera::EApertureFormat Dez5ApertureFormat(const DezString& name)
{
    // Bound to the enum's order in the same way: "Super 16mm" at index 1 gives 2, and "35mm TV
    // Projection" at index 3 gives 4, the value an empty name gets too.
    static const char* const kNames[] = {"16mm Theatrical",      "Super 16mm",      "35mm Academy",
                                         "35mm TV Projection",   "35mm Full Aperture", "35mm 1.85 Projection",
                                         "35mm Anamorphic",      "70mm Projection", "VistaVision",
                                         "Dynavision",           "Imax"};
    if (name.IsEmpty())
        return static_cast<DezCamera::EApertureFormat>(4);
    for (int i = 0; i < int(std::size(kNames)); ++i)
        if (name == kNames[i])
            return static_cast<DezCamera::EApertureFormat>(i + 1);
    return static_cast<DezCamera::EApertureFormat>(0);
}

/// The "CameraAndLens" block of an old-layout camera.
void Dez5ReadCameraAndLens(DezIO& io, DezCamera& camera)
{
    // The four values sit in one field and are taken one after the other, so these reads cannot be
    // reordered. The same holds for the two fields below.
    if (io.FieldReadBegin("DepthOfField"))
    {
        camera.UseDepthOfField.Set(io.FieldReadB());
        camera.FocusSource.Set(io.FieldReadI());
        camera.FocusAngle.Set(io.FieldReadD());
        camera.FocusDistance.Set(io.FieldReadD());
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("Antialiasing"))
    {
        camera.UseAntialiasing.Set(io.FieldReadB());
        camera.AntialiasingMethod.Set(io.FieldReadI());
        camera.AntialiasingIntensity.Set(io.FieldReadD());
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("OverSampling"))
    {
        camera.FrameSamplingCount.Set(io.FieldReadI());
        camera.FrameSamplingType.Set(io.FieldReadI());
        camera.UseAccumulationBuffer.Set(io.FieldReadB());
        io.FieldReadEnd();
    }
    // The stored value is inverted: 0 turns the property on, while 1 or a missing field turns it
    // off.
    camera.UseRealTimeDOFAndAA.Set(io.FieldReadI("UseOverSamplingTime", 1) == 0);
}

/// One gobo record of a "GoboManager" block.
struct DezGobo
{
    DezString mName;
    DezString mPath;
    // These defaults stand when a record has no "DrawComponent" field.
    bool mGroundProjection = false;
    bool mVolumetricLight = false;
    bool mFrontFacingVolumetricLight = false;
};

} // namespace

bool DezReaderDez5_Impl::ReadNull(DezNull& null)
{
    // Without the block or its "Size" field the null keeps the size it has.
    if (Dez5EnterBlock(*mIO, "Properties"))
    {
        Dez5SetOptionalDouble(*mIO, "Size", null.Size);
        Dez5LeaveBlock(*mIO);
    }
    return true;
}

bool DezReaderDez5_Impl::ReadMarker(DezMarker& marker)
{
    DezReadMarkerFields(*mIO, marker, false);
    return true;
}

bool DezReaderDez5_Impl::ReadLight(DezLight& light)
{
    DezReadLightFields(*mIO, light);
    return true;
}

// Reads the camera from the block the container is in, both for camera objects and for the
// producer cameras of the old layout. The first part applies to both layouts, the rest to the old
// one only. Most fields write a default when absent; the vectors at the top and the optional
// doubles leave the property alone. The version decides how the aspect, the lens and the
// background are stored.
bool DezReaderDez5_Impl::ReadCamera(DezCamera& camera)
{
    DezIO& io = *mIO;
    // A missing version reads as 0, so such a camera is handled as the oldest kind at each version
    // test below.
    const int version = io.FieldReadI("Version", 0);
    DezDouble3 value;
    // One variable serves all three vectors, each used only when its own read succeeded.
    if (Dez5ReadDouble3(io, "Position", value))
        camera.Position.Set(value);
    if (Dez5ReadDouble3(io, "Up", value))
        camera.UpVector.Set(value);
    if (Dez5ReadDouble3(io, "LookAt", value))
        camera.InterestPosition.Set(value);
    camera.ShowInfoOnMoving.Set(io.FieldReadB("ShowInfoOnMoving", true));
    camera.ShowAudio.Set(io.FieldReadB("ShowAudio", false));
    camera.AudioColor.Set(Dez5SetRead3Or(io, "AudioColor", DezDouble3(0.0, 1.0, 0.0)));
    camera.OrthoZoom.Set(io.FieldReadD("CameraOrthoZoom", 1.0));
    // In the object layout the block gives no more than the fields above.
    if (!IsOldLayout())
        return true;

    camera.Roll.Set(io.FieldReadD("Roll", 0.0));
    camera.CameraProjectionType.Set(static_cast<DezCamera::EProjectionType>(io.FieldReadI("Type", 0)));
    // Cameras up to version 116 store the aspect as integers.
    const bool intAspect = version <= 116;
    // Version 116 reads integers and 117 doubles. The height is read first, but SetAspect takes
    // the width before the height.
    const double aspectH = intAspect ? io.FieldReadI("AspectH", 0) : io.FieldReadD("AspectH", 0.0);
    const double aspectW = intAspect ? io.FieldReadI("AspectW", 0) : io.FieldReadD("AspectW", 0.0);
    camera.SetAspect(static_cast<DezCamera::EAspectRatioMode>(io.FieldReadI("AspectType", 0)), aspectW, aspectH);
    camera.SetPixelRatio(io.FieldReadD("PixelRatio", 1.0));
    camera.SetFormat(Dez5CameraFormat(DezString(io.FieldReadC("FormatName", ""))));
    camera.LockMode.Set(io.FieldReadB("CameraLock", false));
    camera.SetApertureMode(static_cast<DezCamera::EApertureMode>(io.FieldReadI("ApertureMode", 0)));
    // One field holds both values, width first.
    if (io.FieldReadBegin("CameraAperture"))
    {
        const double width = io.FieldReadD();
        const double height = io.FieldReadD();
        camera.SetApertureWidth(width);
        camera.SetApertureHeight(height);
        io.FieldReadEnd();
    }
    camera.SetSqueezeRatio(io.FieldReadD("SqueezeRatio", 0.0));
    // The prefix is removed before the lookup, because the table holds bare names and compares
    // them exactly.
    camera.SetApertureFormat(Dez5ApertureFormat(DezObject::StripPrefix(io.FieldReadC("ApertureFormat", ""))));
    camera.SetNearPlane(io.FieldReadD("NearPlane", 10.0));
    camera.SetFarPlane(io.FieldReadD("FarPlane", 4000.0));
    // Up to version 209 "Aperture" holds the field of view; from 210 on the lens is given by its
    // focal length, 35 when absent.
    if (version <= 209)
        camera.FieldOfView.Set(io.FieldReadD("Aperture", 0.0));
    else
        camera.FocalLength.Set(io.FieldReadD("FocalLength", 35.0));
    Dez5SetOptionalDouble(io, "FieldOfViewXProperty", camera.FieldOfViewX);
    Dez5SetOptionalDouble(io, "FieldOfViewYProperty", camera.FieldOfViewY);
    Dez5SetOptionalDouble(io, "OpticalCenterXProperty", camera.OpticalCenterX);
    Dez5SetOptionalDouble(io, "OpticalCenterYProperty", camera.OpticalCenterY);
    Dez5SetOptionalDouble(io, "TurnTable", camera.TurnTable);

    // The video clip of older cameras takes the place of the background file.
    DezString background(io.FieldReadC("BackgroundTexture", ""));
    // Applies up to version 199, and "Media" below from 200 on, so a camera never reads both. A
    // clip field that is present but empty also clears the background read above.
    if (version <= 199 && io.FieldReadBegin("VideoClipTexture"))
    {
        background = io.FieldReadC();
        io.FieldReadEnd();
    }
    // Textures are looked up later by ResolveCameraBackgrounds, so only the name and the camera
    // are queued. The pointer is a plain one: the camera has to live until then.
    if (!background.IsEmpty())
    {
        camera.SetBackgroundFileName(background.Buffer());
        mCameraBackgrounds.emplace_back(background.Buffer(), &camera);
    }
    if (version >= 200 && io.FieldReadBegin("Media"))
    {
        camera.SetBackgroundMediaName(DezString(io.FieldReadC()).Buffer());
        io.FieldReadEnd();
    }

    camera.ViewFrustumBackPlaneMode.Set(
        static_cast<DezCamera::EFrontBackPlaneDisplayMode>(io.FieldReadI("ViewFrustumPlane", 2)));
    camera.ShowFrontplate.Set(io.FieldReadB("ForegroundTransparent", true));
    camera.BackgroundAlphaTreshold.Set(io.FieldReadD("BackgroundTreshold", 0.5));
    // A set of bits: the default 6 is 2 + 4, which centres the image and keeps its ratio, with
    // fitting (1) and cropping (8) off.
    const int display = io.FieldReadI("DisplayMode", 6);
    camera.BackPlateFitImage.Set((display & 1) != 0);
    camera.BackPlateCenter.Set((display & 2) != 0);
    camera.BackPlateKeepRatio.Set((display & 4) != 0);
    camera.BackPlateCrop.Set((display & 8) != 0);
    camera.BackPlaneDistance.Set(io.FieldReadD("ViewFrustumPlaneDistance", 100.0));
    camera.BackPlaneDistanceMode.Set(
        static_cast<DezCamera::EFrontBackPlaneDistanceMode>(io.FieldReadI("ViewFrustumPlaneDistanceMode", 0)));
    camera.ViewCameraToLookAt.Set(io.FieldReadB("ViewLookAt", true));
    camera.ViewFrustumNearFarPlane.Set(io.FieldReadB("ViewFrustum", false));
    camera.ShowGrid.Set(io.FieldReadB("ShowGrid", true));
    camera.ShowAzimut.Set(io.FieldReadB("ShowAzimut", true));
    camera.ShowName.Set(io.FieldReadB("ShowName", true));
    camera.ShowTimeCode.Set(io.FieldReadB("ShowTimeCode", false));
    camera.DisplaySafeArea.Set(io.FieldReadB("DisplaySafeArea", false));
    camera.DisplaySafeAreaOnRender.Set(io.FieldReadB("DisplaySafeAreaOnRender", false));
    camera.SafeAreaDisplayStyle.Set(io.FieldReadI("SafeAreaStyle", 1));
    camera.BackgroundColor.Set(Dez5SetRead3Or(io, "BackGroundColor", DezDouble3(0.0, 0.0, 0.0)));
    camera.UseFrameColor.Set(io.FieldReadB("UseFrameColor", false));
    camera.FrameColor.Set(Dez5SetRead3Or(io, "FrameColor", DezDouble3(0.3, 0.3, 0.3)));
    // Without the block the real-time property is still written as false, the same result as a
    // block that lacks "UseOverSamplingTime".
    if (Dez5EnterBlock(io, "CameraAndLens"))
    {
        Dez5ReadCameraAndLens(io, camera);
        Dez5LeaveBlock(io);
    }
    else
        camera.UseRealTimeDOFAndAA.Set(false);
    return true;
}

bool DezReaderDez5_Impl::ReadCameraSwitcher(DezCameraSwitcher& switcher)
{
    DezReadCameraSwitcherFields(*mIO, switcher);
    return true;
}

// Fills the switcher that the scene's camera settings already hold; none is created here. The null
// test comes before the block is entered, so the early return leaves no block open.
void DezReaderDez5_Impl::ReadCameraSwitcher(DezScene& scene)
{
    DezCameraSwitcher* switcher = scene.GetGlobalCameraSettings().GetCameraSwitcher();
    if (!switcher || !Dez5EnterBlock(*mIO, "Switcher"))
        return;
    ReadCameraSwitcher(*switcher);
    Dez5LeaveBlock(*mIO);
}

// Works in two passes over one block: the "Gobo" records are collected first, then each
// "LightGobo" pair copies a record into a light. It needs the nodes in the tree, so ReadTail calls
// it after the hierarchy, and before the names are decoded, while they still match the names in
// the file.
bool DezReaderDez5_Impl::ReadGobo(DezScene& scene)
{
    if (!Dez5EnterBlock(*mIO, "GoboManager"))
        return true;
    // The map below stores positions rather than pointers, because adding to this vector can move
    // its records.
    std::vector<DezGobo> gobos;
    // The first record of a name is the one lights get.
    std::unordered_map<std::string, size_t> byName;
    while (mIO->FieldReadBegin("Gobo"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            DezGobo gobo;
            // Stripped here and again for "LightGobo", so that both sides compare bare names.
            gobo.mName = DezObject::StripPrefix(mIO->FieldReadC("GoboName", ""));
            gobo.mPath = mIO->FieldReadC("GoboPath", "");
            if (mIO->FieldReadBegin("DrawComponent"))
            {
                gobo.mGroundProjection = mIO->FieldReadB();
                gobo.mVolumetricLight = mIO->FieldReadB();
                gobo.mFrontFacingVolumetricLight = mIO->FieldReadB();
                mIO->FieldReadEnd();
            }
            // Must come before push_back, since the size is then the index the new record will
            // get. emplace keeps an existing entry: for two records named "Star" at 0 and 1, the
            // map stays at 0.
            byName.emplace(gobo.mName.Buffer(), gobos.size());
            gobos.push_back(gobo);
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    DezNode* root = scene.GetRootNode();
    while (mIO->FieldReadBegin("LightGobo"))
    {
        const DezString nodeName = DezObject::StripPrefix(mIO->FieldReadC());
        const DezString goboName = DezObject::StripPrefix(mIO->FieldReadC());
        // The field is ended before the lookups, so the skip below has nothing left to close.
        mIO->FieldReadEnd();
        DezNode* node = root ? root->FindChild(nodeName.Buffer(), true, false) : nullptr;
        DezLight* light = node ? node->GetLight() : nullptr;
        const auto found = byName.find(goboName.Buffer());
        // A pair naming an unknown node, a node without a light or an unknown gobo is passed over
        // and the read goes on.
        if (!light || found == byName.end())
            continue;
        const DezGobo& gobo = gobos[found->second];
        light->FileName.Set(gobo.mPath);
        light->DrawGroundProjection.Set(gobo.mGroundProjection);
        light->DrawVolumetricLight.Set(gobo.mVolumetricLight);
        light->DrawFrontFacingVolumetricLight.Set(gobo.mFrontFacingVolumetricLight);
    }
    Dez5LeaveBlock(*mIO);
    return true;
}

bool DezReaderDez5_Impl::ReadGlobalLightSettings(DezScene& scene)
{
    DezReadLegacyLightSettings(*mIO, scene, EDezFogAlpha::eOpaque);
    return true;
}

// The old layout's global settings. The defaults are restored first, so whatever the file does not
// give stays at them, even when there is no "Settings" block at all. That block holds the producer
// cameras as well as the time settings.
bool DezReaderDez5_Impl::ReadGlobalCameraAndTimeSettings(DezScene& scene)
{
    DezGlobalCameraSettings& cameras = scene.GetGlobalCameraSettings();
    cameras.RestoreDefaultSettings();
    // Read before "Settings" is entered, because this setting is looked up in the enclosing level.
    DezReadRendererSetting(*mIO, scene, false);
    if (!Dez5EnterBlock(*mIO, "Settings"))
        return true;
    // Ties each producer name to the scene's own camera, so the records fill existing cameras and
    // create none.
    const std::pair<const char*, DezCamera*> producers[] = {
        {"Producer Perspective", cameras.GetCameraProducerPerspective()},
        {"Producer Top", cameras.GetCameraProducerTop()},
        {"Producer Bottom", cameras.GetCameraProducerBottom()},
        {"Producer Front", cameras.GetCameraProducerFront()},
        {"Producer Back", cameras.GetCameraProducerBack()},
        {"Producer Right", cameras.GetCameraProducerRight()},
        {"Producer Left", cameras.GetCameraProducerLeft()}};
    // The count is taken once, before the first camera is opened, and bounds the loop; the break
    // covers a field that cannot be opened.
    for (int i = 0, n = mIO->FieldGetInstanceCount("Camera"); i < n; ++i)
    {
        if (!mIO->FieldReadBegin("Camera"))
            break;
        // The name is the field's own value and is read before its block. It is converted first,
        // so that it can match the names in the table.
        const DezString name = DezConvertProducerCameraName(DezObject::StripPrefix(mIO->FieldReadC()));
        for (const auto& [producer, camera] : producers)
        {
            // The block is entered last, only for a camera that exists and whose name matches. The
            // names in the table differ, so at most one camera takes the record, and an unknown
            // name leaves the block unread.
            if (camera && name == producer && mIO->FieldReadBlockBegin())
            {
                ReadCamera(*camera);
                mIO->FieldReadBlockEnd();
            }
        }
        mIO->FieldReadEnd();
    }
    if (DezGlobalSettings* settings = scene.GetGlobalSettings())
        DezReadLegacyTimeSettings(*mIO, *settings, false);
    Dez5LeaveBlock(*mIO);
    return true;
}

// The object layout's counterpart for time, called while ReadTail is inside the "Version5" block.
// Missing settings or a missing block are no error.
bool DezReaderDez5_Impl::ReadGlobalTimeSettings(DezScene& scene)
{
    DezGlobalSettings* settings = scene.GetGlobalSettings();
    if (!settings || !Dez5EnterBlock(*mIO, "Settings"))
        return true;
    DezReadLegacyTimeSettings(*mIO, *settings, false);
    Dez5LeaveBlock(*mIO);
    return true;
}

bool DezReaderDez5_Impl::ReadGlobalCameraSettings(DezScene& scene)
{
    // No producer cameras are read here: in the object layout ReadTail has already moved them from
    // the nodes to the camera settings.
    DezReadRendererSetting(*mIO, scene, true);
    return true;
}

// Connects the queued cameras to the file textures that bear the queued names. A name without a
// texture leaves its camera as it was, and the read still succeeds.
bool DezReaderDez5_Impl::ResolveCameraBackgrounds(DezScene& scene)
{
    std::vector<Dez5CameraBackground> backgrounds;
    // Swapping empties the member, so a second call finds nothing and no camera pointers stay
    // behind in the reader.
    backgrounds.swap(mCameraBackgrounds);
    if (backgrounds.empty())
        return true;
    // Ordered by texture name; the stable sort keeps cameras that share a name in the order they
    // were read.
    std::stable_sort(backgrounds.begin(), backgrounds.end(),
                     [](const Dez5CameraBackground& a, const Dez5CameraBackground& b) { return a.first < b.first; });
    // File textures by name, in scene order: one walk of the textures for all cameras.
    std::unordered_map<std::string, std::vector<DezFileTexture*>> textures;
    DezArray<DezTexture*> all;
    scene.FillTextureArray(all);
    for (int i = 0; i < all.GetCount(); ++i)
    {
        // Null entries and textures not backed by a file are left out of the index.
        DezTexture* texture = all[i];
        if (texture && texture->Is<DezFileTexture>())
            textures[texture->GetName()].push_back(static_cast<DezFileTexture*>(texture));
    }
    for (const auto& [name, camera] : backgrounds)
    {
        const auto found = textures.find(name);
        if (found == textures.end())
            continue;
        // Each texture of the name replaces the one before it: with two called "Sky", the camera
        // first gets the first and ends up with the second, if the property accepts both changes.
        for (DezFileTexture* texture : found->second)
        {
            DezProperty& property = camera->BackgroundTexture;
            // Skips a texture that is already connected, as well as a change the property refuses;
            // in both cases the present connection stays.
            if (property.GetSrcObject() == texture || !property.NotifySetRequest())
                continue;
            // The old source is dropped first, so the property never holds two textures.
            property.DisconnectAllSrcObject();
            // The override is set only once the connection stands, so a failed one does not mark
            // the property as overridden.
            if (property.ConnectSrcObject(texture))
                property.SetValueInheritType(DezPropertyFlags::eOverride);
        }
    }
    return true;
}

} // namespace diviva
