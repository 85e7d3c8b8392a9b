// Global settings blocks shared by the DEZ writers of the older generations.
#include "diviva/fileio/dezkit/dezwritersettings.h"
#include "diviva/fileio/dezkit/dezwriterrecords.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{
// Writes red, green, blue and alpha as four values of one field. They are separate parameters so
// that a caller can replace the alpha, as the fog colour does.
void DezWriteColor4(DezIO& io, const char* name, double r, double g, double b, double a)
{
    io.FieldWriteBegin(name);
    io.FieldWriteD(r);
    io.FieldWriteD(g);
    io.FieldWriteD(b);
    io.FieldWriteD(a);
    io.FieldWriteEnd();
}
} // namespace

void DezWriteGlobalLightSettings(DezIO& io, DezScene& scene)
{
    DezGlobalSettings* global = scene.GetGlobalSettings();
    DezGlobalLightSettings& light = scene.GetGlobalLightSettings();
    // The ambient colour of the global settings takes precedence; the one in the light settings is
    // used only when the scene has no global settings.
    const DezColor ambient = global ? global->GetAmbientColor() : light.GetAmbientColor();
    io.FieldWriteBegin("AmbientRenderSettings");
    io.FieldWriteBlockBegin();
    io.FieldWriteI("Version", 101);
    DezWriteColor4(io, "AmbientLightColor", ambient.mRed, ambient.mGreen, ambient.mBlue, ambient.mAlpha);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();

    io.FieldWriteBegin("FogOptions");
    io.FieldWriteBlockBegin();
    io.FieldWriteI("FlogEnable", light.GetFogEnable() ? 1 : 0);
    io.FieldWriteI("FogMode", static_cast<int>(light.GetFogMode()));
    io.FieldWriteD("FogDensity", light.GetFogDensity());
    io.FieldWriteD("FogStart", light.GetFogStart());
    io.FieldWriteD("FogEnd", light.GetFogEnd());
    const DezColor fog = light.GetFogColor();
    // Alpha is written as a constant 1.0, whatever the fog colour itself holds.
    DezWriteColor4(io, "FogColor", fog.mRed, fog.mGreen, fog.mBlue, 1.0);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();

    const int planes = light.GetShadowPlaneCount();
    // Leaving here also omits UseShadow and ShadowIntensity, which live inside the ShadowPlanes
    // block. Code placed after this point does not run for a scene without planes.
    if (planes <= 0)
        return;
    io.FieldWriteBegin("ShadowPlanes");
    io.FieldWriteBlockBegin();
    DezWriteComment(io, "Shadow Planes Section ");
    DezWriteComment(io, "----------------------------------------------------");
    io.FieldWriteI("Version", 108);
    io.FieldWriteI("Count", planes);
    for (int i = 0; i < planes; ++i)
    {
        const DezGlobalLightSettings::ShadowPlane* plane = light.GetShadowPlane(i);
        if (!plane)
            continue;
        // One field holds seven values: the origin, the normal, then the enable flag. An enabled
        // plane through the origin with normal (0, 1, 0) is written as 0, 0, 0, 0, 1, 0, 1.
        io.FieldWriteBegin("Plane");
        for (int k = 0; k < 3; ++k)
            io.FieldWriteD(plane->mOrigin[k]);
        for (int k = 0; k < 3; ++k)
            io.FieldWriteD(plane->mNormal[k]);
        io.FieldWriteI(plane->mEnable ? 1 : 0);
        io.FieldWriteEnd();
    }
    io.FieldWriteI("UseShadow", light.GetShadowEnable() ? 1 : 0);
    io.FieldWriteD("ShadowIntensity", light.GetShadowIntensity());
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

void DezWriteRendererSetting(DezIO& io, DezScene& scene)
{
    DezGlobalSettings* global = scene.GetGlobalSettings();
    io.FieldWriteBegin("RendererSetting");
    io.FieldWriteBlockBegin();
    // Without global settings the camera name is an empty string, so the field is still written.
    // The viewing mode comes from the camera settings and does not depend on them.
    io.FieldWriteS("DefaultCamera", global ? global->GetDefaultCamera() : DezString());
    io.FieldWriteI("DefaultViewingMode", static_cast<int>(scene.GetGlobalCameraSettings().GetDefaultViewingMode()));
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

// Opens no block of its own, so the caller must have one open. It takes a reference, so a caller
// holding a pointer, such as the one GetGlobalSettings returns, has to rule out null first.
void DezWriteTimeSettingFields(DezIO& io, DezGlobalSettings& global)
{
    // The frame rate goes out as text derived from the time mode, while the protocol and snap mode
    // below are written as the integer values of their enums.
    io.FieldWriteC("FrameRate", DezGetGlobalFrameRateString(global.GetTimeMode()));
    io.FieldWriteI("TimeFormat", static_cast<int>(global.GetTimeProtocol()));
    io.FieldWriteI("SnapOnFrames", static_cast<int>(global.GetSnapOnFrameMode()));
    io.FieldWriteI("ReferenceTimeIndex", global.GetCurrentTimeMarker());
    for (int i = 0; i < global.GetTimeMarkerCount(); ++i)
    {
        const DezGlobalSettings::TimeMarker marker = global.GetTimeMarker(i);
        io.FieldWriteBegin("TimeMarker");
        // The marker's name is the value of the TimeMarker field itself and must precede the
        // block, which carries the time and the loop flag as 1 or 0.
        io.FieldWriteS(marker.mName);
        io.FieldWriteBlockBegin();
        io.FieldWriteT("Time", marker.mTime);
        io.FieldWriteI("Loop", marker.mLoop ? 1 : 0);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
}

} // namespace diviva
