/*
 * Derives each eye's horizontal film offset and its local and global matrix from the rig's stereo
 * mode, distances and angles. The public left and right methods are thin pairs over shared private
 * helpers, which keeps the two sides mirrored. The eyes are looked up through two reference
 * properties at each call, and no result is cached. Offsets and matrices are returned and not
 * written to the eyes, so a caller applies them and asks again after a change. ConnectProperties
 * works only once both eyes are set.
 */
#include "diviva/scenegraph/dezcamerastereo.h"

#include <cmath>

#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

namespace
{

constexpr uint32_t kStereoAnimatable = DezPropertyFlags::eAnimatable;
// std::atan gives radians, while the rotation is built in degrees, the unit of ToeInAdjust.
constexpr double kStereoDegreesPerRadian = 57.29577951308232;

// Kept in the order of EStereoType, so that a label's position equals its value: "Off-axis" at
// position 2 is eOffAxis.
const char* const kStereoItems[] = {"None", "Converged", "Off-axis", "Parallel"};

} // namespace

DEZ_OBJECT_IMPLEMENT(DezCameraStereo)

DezCameraStereo::DezCameraStereo(DezManager& manager, const char* name) : DezCamera(manager, name) {}

void DezCameraStereo::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Stereo.StaticInit(this, "Stereo", DezEnumDT, eNone, forceSet);
    for (const char* item : kStereoItems)
        Stereo.AddEnumValue(item);
    InteraxialSeparation.StaticInit(this, "InteraxialSeparation", DezDoubleDT, 0.0, forceSet,
                                    kStereoAnimatable);
    ZeroParallax.StaticInit(this, "ZeroParallax", DezDoubleDT, 0.0, forceSet, kStereoAnimatable);
    ToeInAdjust.StaticInit(this, "ToeInAdjust", DezDoubleDT, 0.0, forceSet, kStereoAnimatable);
    FilmOffsetRightCam.StaticInit(this, "FilmOffsetRightCam", DezDoubleDT, 0.0, forceSet, kStereoAnimatable);
    FilmOffsetLeftCam.StaticInit(this, "FilmOffsetLeftCam", DezDoubleDT, 0.0, forceSet, kStereoAnimatable);
    RightCamera.StaticInit(this, "RightCamera", DezReferenceObjectDT, nullptr, forceSet);
    LeftCamera.StaticInit(this, "LeftCamera", DezReferenceObjectDT, nullptr, forceSet);
    PrecompFileName.StaticInit(this, "PrecompFileName", DezStringDT, DezString(""), forceSet);
    RelativePrecompFileName.StaticInit(this, "RelativePrecompFileName", DezStringDT, DezString(""), forceSet);
}

DezStringList DezCameraStereo::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("CameraStereo");
    return flags;
}

void DezCameraStereo::Reset()
{
    ResetProperties();
}

// ---- Eyes

DezCamera* DezCameraStereo::EyeOf(const DezProperty& reference) const
{
    reference.NotifyGet();
    DezObject* source = reference.GetSrcObject(0);
    // A source that is not a camera counts as no eye; the type test is what makes the unchecked
    // cast valid.
    return source && source->Is<DezCamera>() ? static_cast<DezCamera*>(source) : nullptr;
}

bool DezCameraStereo::SetEye(DezProperty& reference, DezCamera* camera)
{
    if (camera)
        return reference.SetReferencedObject(camera);
    // No camera: the eye is cleared.
    if (!reference.IsValid() || !reference.NotifySetRequest())
        return false;
    // Reached only after the property has accepted the change, so a refusal leaves the present eye
    // connected.
    reference.DisconnectAllSrcObject();
    // Success is judged by what remains, so clearing an eye that was already empty also returns
    // true.
    return reference.GetSrcObjectCount() == 0;
}

DezCamera* DezCameraStereo::GetLeftCamera() const
{
    return EyeOf(LeftCamera);
}

DezCamera* DezCameraStereo::GetRightCamera() const
{
    return EyeOf(RightCamera);
}

bool DezCameraStereo::SetLeftCamera(DezCamera* camera)
{
    return SetEye(LeftCamera, camera);
}

bool DezCameraStereo::SetRightCamera(DezCamera* camera)
{
    return SetEye(RightCamera, camera);
}

bool DezCameraStereo::ConnectProperties()
{
    DezCamera* eyes[] = {GetLeftCamera(), GetRightCamera()};
    // Both eyes are tested before anything is connected, so a missing one never leaves the other
    // half tied to the rig.
    if (!eyes[0] || !eyes[1])
        return false;
    for (DezCamera* eye : eyes)
    {
        // The rig's property is the source and the eye's the destination, so values flow from rig
        // to eye. FilmOffsetX is left out of the group, as it differs between the eyes.
        eye->FocalLength.ConnectSrcProperty(FocalLength);
        eye->FarPlane.ConnectSrcProperty(FarPlane);
        eye->NearPlane.ConnectSrcProperty(NearPlane);
        eye->FilmWidth.ConnectSrcProperty(FilmWidth);
        eye->FilmHeight.ConnectSrcProperty(FilmHeight);
        eye->FilmSqueezeRatio.ConnectSrcProperty(FilmSqueezeRatio);
    }
    return true;
}

// ---- Film offsets and matrices

double DezCameraStereo::EyeFilmOffsetX(bool left) const
{
    const DezCamera* eye = left ? GetLeftCamera() : GetRightCamera();
    if (!eye)
        return 0.0;
    const double eyeOffset = left ? FilmOffsetLeftCam.Get() : FilmOffsetRightCam.Get();
    switch (Stereo.Get())
    {
    // These modes ignore the per-eye film offsets as well, even when they are set.
    case eNone:
    case eParallel:
        return 0.0;
    case eConverged:
        return eyeOffset;
    case eOffAxis:
    {
        // With separation 6, focal length 50.8 and zero parallax 100, the shift is 304.8 / 5080 =
        // 0.06. An offset of 0.01 on both eyes then gives 0.07 on the left and -0.05 on the right.
        const double shift = (InteraxialSeparation.Get() * FocalLength.Get()) / (50.8 * ZeroParallax.Get());
        return left ? shift + eyeOffset : eyeOffset - shift;
    }
    default:
        // A mode value outside the enumeration falls back to the offset the eye camera itself
        // holds.
        return eye->FilmOffsetX.Get();
    }
}

double DezCameraStereo::ReevaluateLeftCameraFilmOffsetX() const
{
    return EyeFilmOffsetX(true);
}

double DezCameraStereo::ReevaluateRightCameraFilmOffsetX() const
{
    return EyeFilmOffsetX(false);
}

DezAMatrix DezCameraStereo::EyeLocalMatrix(bool left) const
{
    DezVector4 translation(0.0, 0.0, 0.0);
    DezVector4 rotation(0.0, 0.0, 0.0);
    const EStereoType mode = Stereo.Get();
    const double side = left ? -1.0 : 1.0;
    // Each eye moves half the separation along X, left to the negative side. In eNone both stay at
    // the rig's origin, unrotated.
    if (mode != eNone)
        translation[0] = side * 0.5 * InteraxialSeparation.Get();
    // eParallel matches neither branch, so it shifts the eyes but ignores the toe-in.
    if (mode == eOffAxis)
        rotation[1] = side * ToeInAdjust.Get();
    else if (mode == eConverged)
    {
        // Separation 6 and zero parallax 3 give atan(1), or 45 degrees; a toe-in of 5 then makes
        // the Y rotation -50 for the left eye and 50 for the right.
        const double angle =
            std::atan(InteraxialSeparation.Get() / (2.0 * ZeroParallax.Get())) * kStereoDegreesPerRadian;
        rotation[1] = side * (angle + ToeInAdjust.Get());
    }
    return DezAMatrix(translation, rotation, DezVector4(1.0, 1.0, 1.0));
}

DezAMatrix DezCameraStereo::GetLeftCameraLocalMatrix() const
{
    return EyeLocalMatrix(true);
}

DezAMatrix DezCameraStereo::GetRightCameraLocalMatrix() const
{
    return EyeLocalMatrix(false);
}

DezAMatrix DezCameraStereo::EyeGlobalMatrix(bool left) const
{
    DezNode* node = GetNode(0);
    // Without a node even the eye's local offset is dropped.
    if (!node)
        return DezAMatrix();
    const DezAMatrix rig = node->EvaluateGlobalTransform(DezTime(0), DezNode::eSourcePivot, false, false);
    // The order matters: the eye's matrix is relative to the rig, so the rig's transform stands on
    // the left.
    return rig * EyeLocalMatrix(left);
}

DezAMatrix DezCameraStereo::GetLeftCameraGlobalMatrix() const
{
    return EyeGlobalMatrix(true);
}

DezAMatrix DezCameraStereo::GetRightCameraGlobalMatrix() const
{
    return EyeGlobalMatrix(false);
}

} // namespace diviva
