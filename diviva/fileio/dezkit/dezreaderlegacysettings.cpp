// The older scene-wide settings blocks of DEZ 5 and DEZ 6 files, and the marker
// and camera switcher fields DEZ 5 and DEZ 7 models share.
#include "diviva/fileio/dezkit/dezreaderlegacysettings.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace diviva
{

namespace
{

/// One second in ticks: where a time line without stop time ends.
constexpr long long kLegacyOneSecond = 141120000LL;

/// Four doubles of the named field of the open block (red, green, blue, alpha); all 0 without it.
DezColor ReadLegacyColor(DezIO& io, const char* field)
{
    // Zeros cover alpha too, so a block without this field yields a fully zero colour, not an
    // opaque black.
    double rgba[4] = {0.0, 0.0, 0.0, 0.0};
    if (io.FieldReadBegin(field))
    {
        io.FieldRead4D(rgba);
        io.FieldReadEnd();
    }
    return DezColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Without the "AmbientRenderSettings" record nothing is stored and the earlier values stay. A
// record that is present but has no block, or no "AmbientLightColor" in it, stores zeros instead.
void ReadLegacyAmbient(DezIO& io, DezScene& scene)
{
    if (!io.FieldReadBegin("AmbientRenderSettings"))
        return;
    DezColor color(0.0, 0.0, 0.0, 0.0);
    if (io.FieldReadBlockBegin())
    {
        color = ReadLegacyColor(io, "AmbientLightColor");
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
    // The colour goes to two places, the light settings and the scene's global settings, so both
    // agree. The global settings may be null and are then skipped.
    scene.GetGlobalLightSettings().SetAmbientColor(color);
    if (DezGlobalSettings* settings = scene.GetGlobalSettings())
        settings->SetAmbientColor(color);
}

// Fields missing from the block are set to 0 or false rather than left alone; the light settings
// stay untouched when the record or its block is absent.
void ReadLegacyFog(DezIO& io, DezScene& scene, EDezFogAlpha fogAlpha)
{
    if (!io.FieldReadBegin("FogOptions"))
        return;
    if (io.FieldReadBlockBegin())
    {
        DezGlobalLightSettings& light = scene.GetGlobalLightSettings();
        // The switch is spelt "FlogEnable" in these files.
        light.SetFogEnable(io.FieldReadB("FlogEnable", false));
        light.SetFogMode(static_cast<DezGlobalLightSettings::EFogMode>(io.FieldReadI("FogMode", 0)));
        light.SetFogDensity(io.FieldReadD("FogDensity", 0.0));
        const double start = io.FieldReadD("FogStart", 0.0);
        const double end = io.FieldReadD("FogEnd", 0.0);
        // The range is offered as a pair first. If the pair is refused, start and end are handed
        // over one at a time, so the file's values are still passed on.
        if (!light.SetFogRange(start, end))
        {
            light.SetFogStart(start);
            light.SetFogEnd(end);
        }
        DezColor color = ReadLegacyColor(io, "FogColor");
        // With eOpaque the alpha read from the file is overridden: a "FogColor" of 0.5, 0.5, 0.5,
        // 0 is stored with alpha 1.
        if (fogAlpha == EDezFogAlpha::eOpaque)
            color.mAlpha = 1.0;
        light.SetFogColor(color);
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

void ReadLegacyShadowPlanes(DezIO& io, DezScene& scene)
{
    DezGlobalLightSettings& light = scene.GetGlobalLightSettings();
    // Planes are cleared before the record is looked up, so a file without "ShadowPlanes" ends
    // with none and a repeated read does not pile them up.
    light.RemoveAllShadowPlanes();
    if (!io.FieldReadBegin("ShadowPlanes"))
        return;
    if (io.FieldReadBlockBegin())
    {
        const int count = io.FieldReadI("Count", 0);
        // A count of zero or less skips the planes and also the two shadow fields below, which
        // then keep their present values.
        if (count > 0)
        {
            // The count never drives more turns than there are "Plane" records.
            const int turns = std::min(count, io.FieldGetInstanceCount("Plane"));
            // A "Count" of 5 with two "Plane" records gives two turns; a "Count" of 1 with three
            // records reads just the first.
            for (int i = 0; i < turns; ++i)
            {
                if (!io.FieldReadBegin("Plane"))
                    continue;
                DezGlobalLightSettings::ShadowPlane plane;
                double origin[3], normal[3];
                // A plane's values follow one another in a single record, so the reads must stay
                // in this order: origin, normal, then the enable flag.
                io.FieldRead3D(origin);
                io.FieldRead3D(normal);
                plane.mOrigin = DezVector4(origin[0], origin[1], origin[2]);
                plane.mNormal = DezVector4(normal[0], normal[1], normal[2]);
                plane.mEnable = io.FieldReadB();
                light.AddShadowPlane(plane);
                io.FieldReadEnd();
            }
            light.SetShadowEnable(io.FieldReadB("UseShadow", false));
            light.SetShadowIntensity(io.FieldReadD("ShadowIntensity", 0.0));
        }
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

} // namespace

// The defaults must be restored first, since the three readers leave settings alone when their
// record is missing. Whatever the scene held before is lost even if the file has none of these
// records.
void DezReadLegacyLightSettings(DezIO& io, DezScene& scene, EDezFogAlpha fogAlpha)
{
    scene.GetGlobalLightSettings().RestoreDefaultSettings();
    ReadLegacyAmbient(io, scene);
    ReadLegacyFog(io, scene, fogAlpha);
    ReadLegacyShadowPlanes(io, scene);
}

// Drops "Model::" only when the rest is exactly one of the listed names: "Model::Producer Top"
// gives "Producer Top", while "Model::Box" comes back unchanged, prefix included.
DezString DezConvertProducerCameraName(const DezString& name)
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

void DezReadRendererSetting(DezIO& io, DezScene& scene, bool alsoGlobalSettings)
{
    DezGlobalSettings* settings = scene.GetGlobalSettings();
    // The null test stands before FieldReadBegin, so leaving early never leaves the record open.
    // It also makes the unguarded use of the global settings below valid.
    if ((alsoGlobalSettings && !settings) || !io.FieldReadBegin("RendererSetting"))
        return;
    if (io.FieldReadBlockBegin())
    {
        DezGlobalCameraSettings& camera = scene.GetGlobalCameraSettings();
        // The fallback name comes from the global settings whenever they exist, even if they are
        // not to be written.
        const DezString current = settings ? DezString(settings->GetDefaultCamera()) : DezString(camera.GetDefaultCamera());
        const DezString name =
            DezConvertProducerCameraName(DezObject::StripPrefix(io.FieldReadC("DefaultCamera", current.Buffer())));
        if (alsoGlobalSettings)
            settings->SetDefaultCamera(name.Buffer());
        camera.SetDefaultCamera(name.Buffer());
        camera.SetDefaultViewingMode(static_cast<DezGlobalCameraSettings::EViewingMode>(
            io.FieldReadI("DefaultViewingMode", static_cast<int>(camera.GetDefaultViewingMode()))));
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

// Reads from the block the caller has open; "TimeMarker" is the one record opened here. Missing
// mode, protocol and snap fields fall back on the current settings.
void DezReadLegacyTimeSettings(DezIO& io, DezGlobalSettings& settings, bool timeLine)
{
    const DezString frameRate(io.FieldReadC("FrameRate", "0.0"));
    // The test is on text: "0.0", also the default for a missing field, selects the older
    // "TimeMode" number, and other text is converted as a frame rate.
    if (frameRate == "0.0")
    {
        // The current mode is translated to the old numbering for the default, because the result
        // is translated back from it.
        const int old =
            io.FieldReadI("TimeMode", static_cast<int>(DezGetOldTimeModeCorrespondance(settings.GetTimeMode())));
        settings.SetTimeMode(DezGetTimeModeFromOldValue(static_cast<DezTime::EOldMode>(old)));
    }
    else
        settings.SetTimeMode(DezGetTimeModeFromFrameRate(frameRate.Buffer()));
    settings.SetTimeProtocol(
        static_cast<DezTime::EProtocol>(io.FieldReadI("TimeFormat", static_cast<int>(settings.GetTimeProtocol()))));
    settings.SetSnapOnFrameMode(static_cast<DezGlobalSettings::ESnapOnFrameMode>(
        io.FieldReadI("SnapOnFrames", static_cast<int>(settings.GetSnapOnFrameMode()))));
    if (timeLine)
    {
        DezTime start, stop;
        // With neither field present the span runs from 0 to 141120000 ticks.
        start.Set(io.FieldReadLL("TimeLineStartTime", 0));
        stop.Set(io.FieldReadLL("TimeLineStopTime", kLegacyOneSecond));
        settings.SetTimelineDefaultTimeSpan(DezTimeSpan(start, stop));
    }
    settings.RemoveAllTimeMarkers();
    for (int i = 0, n = io.FieldGetInstanceCount("TimeMarker"); i < n; ++i)
    {
        if (!io.FieldReadBegin("TimeMarker"))
            continue;
        DezGlobalSettings::TimeMarker marker;
        // The name is the record's own value and is read before its block is entered. A marker
        // without a block is closed again and not added.
        marker.mName = DezObject::StripPrefix(io.FieldReadC());
        if (io.FieldReadBlockBegin())
        {
            marker.mTime = io.FieldReadT("Time");
            marker.mLoop = io.FieldReadI("Loop", 0) != 0;
            settings.AddTimeMarker(marker);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    // The index counts among all markers, so it is applied once they are all in.
    if (settings.GetTimeMarkerCount() > 0)
        settings.SetCurrentTimeMarker(io.FieldReadI("ReferenceTimeIndex", settings.GetCurrentTimeMarker()));
}

} // namespace diviva
