// The older scene-wide settings blocks that DEZ 5 files hold in their main section
// and DEZ 6 files in their "Version5" block: ambient light, fog, shadow planes,
// time mode and markers, the default camera; the producer camera names; and the
// marker and camera switcher fields that DEZ 5 and DEZ 7 models share.
//
// Each reads through the DezIO handed in, positioned in the block that holds the
// named field; nothing keeps state between calls.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezGlobalSettings;
class DezIO;
class DezScene;

/// How the fourth "FogColor" value is taken.
enum class EDezFogAlpha
{
    eAsRead, ///< the fourth value is the alpha
    eOpaque  ///< red, green and blue only; alpha 1
};

/// Restores the scene's light settings, then reads "AmbientRenderSettings",
/// "FogOptions" and "ShadowPlanes" (no more planes than "Plane" records present;
/// none, and shadows left off, when "Count" is 0 or less).
void DezReadLegacyLightSettings(DezIO& io, DezScene& scene, EDezFogAlpha fogAlpha);

/// "Model::" followed by a producer camera's name or "Camera Switcher" gives that
/// name; any other name comes back unchanged.
DezString DezConvertProducerCameraName(const DezString& name);

/// The "RendererSetting" block: the default camera (prefix stripped, producer
/// names converted) on the camera settings, and on the scene's global settings
/// when `alsoGlobalSettings`; the default viewing mode.
void DezReadRendererSetting(DezIO& io, DezScene& scene, bool alsoGlobalSettings);

/// Inside an open "Settings" block: the time mode ("FrameRate", else the older
/// "TimeMode"), protocol, snap mode, the time line when `timeLine` ("TimeLineStartTime",
/// "TimeLineStopTime"), every "TimeMarker" and, once they are in, the current marker.
void DezReadLegacyTimeSettings(DezIO& io, DezGlobalSettings& settings, bool timeLine);

} // namespace diviva
