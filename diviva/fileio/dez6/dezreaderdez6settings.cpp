// Global settings of a DEZ 6 read: the "GlobalSettings" object and the light,
// time and camera settings of the legacy "Version5" block of the main section.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cstring>

namespace diviva
{

namespace
{

/// One second in ticks: where a time line without stop time ends.
constexpr long long kDez6OneSecond = 141120000LL;

/// Four doubles of the named field of the open block (red, green, blue, alpha); all 0 without it.
DezColor ReadDez6Color(DezIO& io, const char* field)
{
    double rgba[4] = {0.0, 0.0, 0.0, 0.0};
    if (io.FieldReadBegin(field))
    {
        io.FieldRead4D(rgba);
        io.FieldReadEnd();
    }
    return DezColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

} // namespace

bool DezReaderDez6_Impl::ReadGlobalSettings(DezGlobalSettings& settings)
{
    mIO->FieldReadI("Version", 1000);
    ReadPropertiesAndFlags(&settings, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGlobalLightSettings(DezScene& scene)
{
    scene.GetGlobalLightSettings().RestoreDefaultSettings();
    ReadAmbientColor(scene);
    ReadFogOption(scene);
    ReadShadowPlane(scene);
    return true;
}

void DezReaderDez6_Impl::ReadAmbientColor(DezScene& scene)
{
    if (!mIO->FieldReadBegin("AmbientRenderSettings"))
        return;
    DezColor color(0.0, 0.0, 0.0, 0.0);
    if (mIO->FieldReadBlockBegin())
    {
        color = ReadDez6Color(*mIO, "AmbientLightColor");
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    scene.GetGlobalLightSettings().SetAmbientColor(color);
    if (DezGlobalSettings* settings = scene.GetGlobalSettings())
        settings->SetAmbientColor(color);
}

void DezReaderDez6_Impl::ReadFogOption(DezScene& scene)
{
    if (!mIO->FieldReadBegin("FogOptions"))
        return;
    if (mIO->FieldReadBlockBegin())
    {
        DezGlobalLightSettings& light = scene.GetGlobalLightSettings();
        // The switch is spelt "FlogEnable" in these files.
        light.SetFogEnable(mIO->FieldReadB("FlogEnable", false));
        light.SetFogMode(static_cast<DezGlobalLightSettings::EFogMode>(mIO->FieldReadI("FogMode", 0)));
        light.SetFogDensity(mIO->FieldReadD("FogDensity", 0.0));
        const double start = mIO->FieldReadD("FogStart", 0.0);
        const double end = mIO->FieldReadD("FogEnd", 0.0);
        if (!light.SetFogRange(start, end))
        {
            light.SetFogStart(start);
            light.SetFogEnd(end);
        }
        light.SetFogColor(ReadDez6Color(*mIO, "FogColor"));
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
}

void DezReaderDez6_Impl::ReadShadowPlane(DezScene& scene)
{
    DezGlobalLightSettings& light = scene.GetGlobalLightSettings();
    light.RemoveAllShadowPlanes();
    if (!mIO->FieldReadBegin("ShadowPlanes"))
        return;
    if (mIO->FieldReadBlockBegin())
    {
        const int count = mIO->FieldReadI("Count", 0);
        if (count > 0)
        {
            // The count never drives more turns than there are "Plane" records.
            const int turns = std::min(count, mIO->FieldGetInstanceCount("Plane"));
            for (int i = 0; i < turns; ++i)
            {
                if (!mIO->FieldReadBegin("Plane"))
                    continue;
                DezGlobalLightSettings::ShadowPlane plane;
                double origin[3], normal[3];
                mIO->FieldRead3D(origin);
                mIO->FieldRead3D(normal);
                plane.mOrigin = DezVector4(origin[0], origin[1], origin[2]);
                plane.mNormal = DezVector4(normal[0], normal[1], normal[2]);
                plane.mEnable = mIO->FieldReadB();
                light.AddShadowPlane(plane);
                mIO->FieldReadEnd();
            }
            light.SetShadowEnable(mIO->FieldReadB("UseShadow", false));
            light.SetShadowIntensity(mIO->FieldReadD("ShadowIntensity", 0.0));
        }
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
}

bool DezReaderDez6_Impl::ReadGlobalTimeSettings(DezScene& scene)
{
    DezGlobalSettings* settings = scene.GetGlobalSettings();
    if (!settings || !mIO->FieldReadBegin("Settings"))
        return true;
    if (mIO->FieldReadBlockBegin())
    {
        const DezString frameRate(mIO->FieldReadC("FrameRate", "0.0"));
        if (frameRate == "0.0")
        {
            const int old = mIO->FieldReadI(
                "TimeMode", static_cast<int>(DezGetOldTimeModeCorrespondance(settings->GetTimeMode())));
            settings->SetTimeMode(DezGetTimeModeFromOldValue(static_cast<DezTime::EOldMode>(old)));
        }
        else
            settings->SetTimeMode(DezGetTimeModeFromFrameRate(frameRate.Buffer()));
        settings->SetTimeProtocol(static_cast<DezTime::EProtocol>(
            mIO->FieldReadI("TimeFormat", static_cast<int>(settings->GetTimeProtocol()))));
        settings->SetSnapOnFrameMode(static_cast<DezGlobalSettings::ESnapOnFrameMode>(
            mIO->FieldReadI("SnapOnFrames", static_cast<int>(settings->GetSnapOnFrameMode()))));
        DezTime start, stop;
        start.Set(mIO->FieldReadLL("TimeLineStartTime", 0));
        stop.Set(mIO->FieldReadLL("TimeLineStopTime", kDez6OneSecond));
        settings->SetTimelineDefaultTimeSpan(DezTimeSpan(start, stop));

        settings->RemoveAllTimeMarkers();
        for (int i = 0, n = mIO->FieldGetInstanceCount("TimeMarker"); i < n; ++i)
        {
            if (!mIO->FieldReadBegin("TimeMarker"))
                continue;
            DezGlobalSettings::TimeMarker marker;
            marker.mName = DezObject::StripPrefix(mIO->FieldReadC());
            if (mIO->FieldReadBlockBegin())
            {
                marker.mTime = mIO->FieldReadT("Time");
                marker.mLoop = mIO->FieldReadI("Loop", marker.mLoop ? 1 : 0) != 0;
                settings->AddTimeMarker(marker);
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
        // The index counts among all markers, so it is applied once they are all in.
        settings->SetCurrentTimeMarker(
            mIO->FieldReadI("ReferenceTimeIndex", settings->GetCurrentTimeMarker()));
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    return true;
}

DezString DezReaderDez6_Impl::ConvertCameraName(const DezString& name)
{
    static const char* const kProducers[] = {"Producer Perspective", "Producer Top",   "Producer Bottom",
                                             "Producer Front",       "Producer Back",  "Producer Right",
                                             "Producer Left",        "Camera Switcher"};
    constexpr const char* kPrefix = "Model::";
    const char* text = name.Buffer();
    if (std::strncmp(text, kPrefix, std::strlen(kPrefix)) == 0)
        for (const char* producer : kProducers)
            if (std::strcmp(text + std::strlen(kPrefix), producer) == 0)
                return DezString(producer);
    return name;
}

bool DezReaderDez6_Impl::ReadGlobalCameraSettings(DezScene& scene)
{
    DezGlobalSettings* settings = scene.GetGlobalSettings();
    if (!settings || !mIO->FieldReadBegin("RendererSetting"))
        return true;
    if (mIO->FieldReadBlockBegin())
    {
        DezGlobalCameraSettings& camera = scene.GetGlobalCameraSettings();
        const DezString current = settings->GetDefaultCamera();
        const DezString name =
            ConvertCameraName(DezObject::StripPrefix(mIO->FieldReadC("DefaultCamera", current.Buffer())));
        settings->SetDefaultCamera(name.Buffer());
        camera.SetDefaultCamera(name.Buffer());
        camera.SetDefaultViewingMode(static_cast<DezGlobalCameraSettings::EViewingMode>(
            mIO->FieldReadI("DefaultViewingMode", static_cast<int>(camera.GetDefaultViewingMode()))));
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    return true;
}

} // namespace diviva
