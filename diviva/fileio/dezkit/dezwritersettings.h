// The global settings blocks that the DEZ 5 and DEZ 6 writers write alike: ambient
// light, fog and shadow planes, the renderer's default camera and the time settings.
#pragma once

namespace diviva
{

class DezGlobalSettings;
class DezIO;
class DezScene;

/// "AmbientRenderSettings", "FogOptions" and, when the scene has shadow planes, "ShadowPlanes".
void DezWriteGlobalLightSettings(DezIO& io, DezScene& scene);

/// "RendererSetting": the default camera and viewing mode.
void DezWriteRendererSetting(DezIO& io, DezScene& scene);

/// Frame rate, time format, snapping, the current marker and every time marker, as
/// fields of the open "Settings" block.
void DezWriteTimeSettingFields(DezIO& io, DezGlobalSettings& global);

} // namespace diviva
