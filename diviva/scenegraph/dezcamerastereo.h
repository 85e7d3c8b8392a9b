// DezCameraStereo: a camera rig. It is a camera of its own that refers to a left and
// a right camera ("LeftCamera", "RightCamera") and says how they sit beside it: a
// stereo mode, the interaxial separation and zero-parallax distance (scene units), a
// toe-in adjustment (degrees) and a film offset per eye (inches). It computes the
// eyes' matrices and horizontal film offsets and can tie their lens and film
// properties to its own.
#pragma once

#include "diviva/scenegraph/dezcamera.h"

namespace diviva
{

class DezCameraStereo : public DezCamera
{
    DEZ_OBJECT_DECLARE(DezCameraStereo, DezCamera)

public:
    /// "Stereo": how the eyes are placed.
    enum EStereoType : int
    {
        eNone = 0,
        eConverged = 1,
        eOffAxis = 2,
        eParallel = 3
    };

    /// eCameraStereo.
    DezNodeAttribute::EType GetAttributeType() const override { return DezNodeAttribute::eCameraStereo; }
    /// {"CameraStereo"}.
    DezStringList GetTypeFlags() const override;

    /// Every property back to its class default (mLastUp stays).
    void Reset();

    /// The first source of "LeftCamera" ("RightCamera") when it is a camera, else null.
    DezCamera* GetLeftCamera() const;
    DezCamera* GetRightCamera() const;
    /// Makes the camera the only source of "LeftCamera" ("RightCamera"); null leaves
    /// it without source. False when the property refuses the change or the
    /// connection fails.
    bool SetLeftCamera(DezCamera* camera);
    bool SetRightCamera(DezCamera* camera);

    /// With both eyes: the rig's "FocalLength", "FarPlane", "NearPlane", "FilmWidth",
    /// "FilmHeight" and "FilmSqueezeRatio" become sources of each eye's properties of
    /// the same names; false without both eyes.
    bool ConnectProperties();

    /// The horizontal film offset the eye should use (0.0 without that eye).
    double ReevaluateLeftCameraFilmOffsetX() const;
    double ReevaluateRightCameraFilmOffsetX() const;
    /// The eye's matrix relative to the rig.
    DezAMatrix GetLeftCameraLocalMatrix() const;
    DezAMatrix GetRightCameraLocalMatrix() const;
    /// The rig's node at time zero, then the eye's local matrix; the identity when no
    /// node carries the rig.
    DezAMatrix GetLeftCameraGlobalMatrix() const;
    DezAMatrix GetRightCameraGlobalMatrix() const;

    DezPropertyT<EStereoType> Stereo;
    DezPropertyT<double> InteraxialSeparation;
    DezPropertyT<double> ZeroParallax;
    DezPropertyT<double> ToeInAdjust;
    DezPropertyT<double> FilmOffsetRightCam;
    DezPropertyT<double> FilmOffsetLeftCam;
    /// Reference: the right eye camera connected as its source.
    DezPropertyT<DezObject*> RightCamera;
    /// Reference: the left eye camera connected as its source.
    DezPropertyT<DezObject*> LeftCamera;
    DezPropertyT<DezString> PrecompFileName;
    DezPropertyT<DezString> RelativePrecompFileName;

protected:
    ~DezCameraStereo() override = default;
    void ConstructProperties(bool forceSet) override;

private:
    DezCamera* EyeOf(const DezProperty& reference) const;
    bool SetEye(DezProperty& reference, DezCamera* camera);
    double EyeFilmOffsetX(bool left) const;
    DezAMatrix EyeLocalMatrix(bool left) const;
    DezAMatrix EyeGlobalMatrix(bool left) const;
};

} // namespace diviva
