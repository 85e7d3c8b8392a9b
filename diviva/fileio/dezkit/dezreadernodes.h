// Node and node-attribute record readers shared by the DEZ 6 and DEZ 7 readers:
// the fields of a "Model" record, the legacy fields of nulls, skeletons, markers
// and cameras, camera switchers and the stereo camera's embedded file.
//
// Each reads through the DezIO of the reader that calls it, positioned inside the
// object's block, and leaves the property block to that reader.
#pragma once

#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezCamera;
class DezCameraStereo;
class DezCameraSwitcher;
class DezIO;
class DezLight;
class DezMarker;
class DezNode;
class DezScene;
class DezSkeleton;

/// "Version" (up to 231 marks the inherit-type correction), "Hidden" (ignored),
/// "Shading", "Culling", "PostTargetRotation" and "UpTargetRotation" of a "Model" record.
void DezReadNodeFields(DezIO& io, DezNode& node);

/// The legacy "Properties" block: its "Size" into `size` and, with `limbColor`, its
/// "Color" as the limb node colour; false when the record has no such block.
bool DezReadLegacyProperties(DezIO& io, DezPropertyT<double>& size, DezSkeleton* limbColor);

/// The legacy fields of a skeleton of its type: "Properties" (root, limb, limb node),
/// "LimbLength" (limb) and a limb node's own "Size" times 100 when it has no "Properties".
void DezReadSkeletonFields(DezIO& io, DezSkeleton& skeleton);

/// Colour, look, size, label and IK pivot of a marker from its "Properties" block or its
/// legacy "Color" channel; IK reach defaults and properties for IK effectors, with `ikPull`
/// also the IK pull defaults and properties.
void DezReadMarkerFields(DezIO& io, DezMarker& marker, bool ikPull);

/// A light's "Color", "Intensity", "ConeAngle" and "Fog" when its "LightTypeVersion" is
/// above 201, then "LightType" and "CastLight".
void DezReadLightFields(DezIO& io, DezLight& light);

/// "Position", "Up" and "LookAt" when present, "ShowInfoOnMoving", "ShowAudio",
/// "AudioColor" and "CameraOrthoZoom" of a camera ("Version" read and ignored).
void DezReadCameraFields(DezIO& io, DezCamera& camera);

/// "CameraId" as the default camera index and the "CameraIndexName" values, stripped of
/// their prefix, as the switcher's camera names.
void DezReadCameraSwitcherFields(DezIO& io, DezCameraSwitcher& switcher);

/// The "Switcher" block into the camera switcher of the scene's camera settings, when both exist.
void DezReadSceneCameraSwitcher(DezIO& io, DezScene& scene);

/// The "PrecompFileContent" file of a stereo camera naming both precomputation files,
/// extracted into the media folder (`extractFolder`, or the stream's own when empty)
/// through the stream's confined extraction, which updates both names.
void DezReadCameraStereoPrecomp(DezIO& io, DezCameraStereo& camera, const DezString& extractFolder);

} // namespace diviva
