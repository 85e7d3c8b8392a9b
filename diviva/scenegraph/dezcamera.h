// DezCamera: the node attribute that makes a node a camera.
//
// Nearly all of a camera's state lives in its 105 class properties (placement, film
// back, lens, clipping planes, output resolution, plates, safe area, magnifier,
// depth of field and antialiasing); other subsystems read and set them through the
// public property members. The format, aperture and lens operations below change
// related properties together so that they stay consistent: a preset fills every
// value it names and marks itself chosen, a value set by hand turns the preset back
// to custom, and the near plane never passes the far plane.
//
// Units: film sizes and offsets in inches, focal lengths in millimetres (25.4 to the
// inch), angles in degrees, clipping planes and distances in scene units.
#pragma once

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezTexture;

class DezCamera : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezCamera, DezNodeAttribute)

public:
    /// "CameraProjectionType".
    enum EProjectionType : int
    {
        ePerspective = 0,
        eOrthogonal = 1
    };

    /// "ApertureMode": which film size the field of view is measured on.
    enum EApertureMode : int
    {
        eHorizAndVert = 0,
        eHorizontal = 1,
        eVertical = 2,
        eFocalLength = 3
    };

    /// "AspectRatioMode": how "AspectWidth" and "AspectHeight" are read.
    enum EAspectRatioMode : int
    {
        eWindowSize = 0,
        eFixedRatio = 1,
        eFixedResolution = 2,
        eFixedWidth = 3,
        eFixedHeight = 4
    };

    /// "CameraFormat": the resolution presets.
    enum EFormat : int
    {
        eCustomFormat = 0,
        eD1NTSC = 1,
        eNTSC = 2,
        ePAL = 3,
        eD1PAL = 4,
        eHD = 5,
        e640x480 = 6,
        e320x200 = 7,
        e320x240 = 8,
        e128x128 = 9,
        eFullscreen = 10
    };

    /// "FilmFormatIndex": the film-back presets.
    enum EApertureFormat : int
    {
        eCustomAperture = 0,
        e16mmTheatrical = 1,
        eSuper16mm = 2,
        e35mmAcademy = 3,
        e35mmTVProjection = 4,
        e35mmFullAperture = 5,
        e35mm185Projection = 6,
        e35mmAnamorphic = 7,
        e70mmProjection = 8,
        eVistaVision = 9,
        eDynaVision = 10,
        eIMAX = 11
    };

    /// "ViewFrustumBackPlaneMode" and "ViewFrustumFrontPlaneMode".
    enum EFrontBackPlaneDisplayMode : int
    {
        eDisabled = 0,
        eAlways = 1,
        eWhenMedia = 2
    };

    /// "BackPlaneDistanceMode" and "FrontPlaneDistanceMode".
    enum EFrontBackPlaneDistanceMode : int
    {
        eRelativeToInterest = 0,
        eAbsoluteFromCamera = 1
    };

    /// eCamera.
    EType GetAttributeType() const override { return eCamera; }
    /// {"Camera"}.
    DezStringList GetTypeFlags() const override;

    /// From another camera: its names and property values, then its background media
    /// and file names; the foreground names and mLastUp stay. Returns this object.
    DezObject& Copy(const DezObject& other) override;

    /// Every property back to its class default; mLastUp (0, 1, 0, 1).
    void Reset();

    // ---- Resolution

    EFormat GetFormat() const;
    /// Applies a resolution preset (custom, or any value outside the table, only marks
    /// the format custom) and converts the result back to the current aspect mode.
    void SetFormat(EFormat format);
    EAspectRatioMode GetAspectRatioMode() const;
    /// Stores the sizes as the mode reads them (clamped to their minimum), marks the
    /// format custom and stores the mode.
    void SetAspect(EAspectRatioMode mode, double width, double height);
    double GetPixelRatio() const;
    /// Stores the ratio clamped to its limits and marks the format custom; a ratio
    /// equal to the current one changes nothing.
    void SetPixelRatio(double ratio);
    /// screenRatio / (width / height); a zero size counts as 1.
    double ComputePixelRatio(unsigned int width, unsigned int height, double screenRatio);

    // ---- Film back

    EApertureFormat GetApertureFormat() const;
    /// Applies a film-back preset (custom, or a value outside the table, keeps the
    /// sizes) and recomputes "FilmAspectRatio".
    void SetApertureFormat(EApertureFormat format);
    EApertureMode GetApertureMode() const;
    /// Stores the mode, nothing else.
    void SetApertureMode(EApertureMode mode);
    /// Film width in inches.
    double GetApertureWidth() const;
    /// Stores at least 0.0001 and marks the film back custom (no change for an equal value).
    void SetApertureWidth(double width);
    /// Film height in inches.
    double GetApertureHeight() const;
    /// Stores at least 0.0001 and marks the film back custom (no change for an equal value).
    void SetApertureHeight(double height);
    double GetSqueezeRatio() const;
    /// Stores at least 0.0001 and marks the film back custom (no change for an equal value).
    void SetSqueezeRatio(double ratio);

    // ---- Clipping planes

    double GetNearPlane() const;
    /// Stores the distance clamped to the plane limits; pushes the far plane out to it.
    void SetNearPlane(double distance);
    double GetFarPlane() const;
    /// Stores the distance clamped to the plane limits; pulls the near plane in to it.
    void SetFarPlane(double distance);

    // ---- Lens

    /// The field of view in degrees for a focal length in millimetres on the current
    /// film back and aperture mode; 0 for a focal length of 0.
    double ComputeFieldOfView(double focalLength) const;
    /// The focal length in millimetres for a field of view in degrees; 0 for an angle of 0.
    double ComputeFocalLength(double angleOfView) const;

    // ---- Evaluation and view tests
    //
    // The camera is evaluated through the node that carries it (GetNode(0)) when there
    // is one, and from its own properties otherwise. In camera space the camera looks
    // along its local X axis.

    /// The node's global translation at the time, else "Position" (w 1).
    DezVector4 EvaluatePosition(const DezTime& time) const;
    /// The node's target, else one unit ahead of a node with animated rotation, else
    /// "InterestPosition" (w 1).
    DezVector4 EvaluateLookAtPosition(const DezTime& time) const;
    /// The unit up direction with the roll applied, kept on the side of the last one
    /// computed; stores it in mLastUp.
    DezVector4 EvaluateUpDirection(const DezVector4& cameraPosition, const DezVector4& lookAtPosition,
                                   const DezTime& time) const;
    /// The projection onto a screen of that pixel size; the identity when a size, the
    /// film back, the near plane or (perspective) the focal length is not positive, or
    /// the far plane is not beyond the near plane.
    DezMatrix ComputeProjectionMatrix(int pixelWidth, int pixelHeight, bool verticalFieldOfView) const;
    /// Projection (vertical field of view) after world-to-camera and the turn from the
    /// camera's X axis; the identity when the projection is.
    DezMatrix ComputeWorldToScreen(int pixelWidth, int pixelHeight, const DezAMatrix& worldToCamera) const;
    /// The unit world direction a screen point looks into.
    DezVector4 ComputeScreenToWorld(float x, float y, float width, float height, const DezTime& time) const;
    /// False when all eight corners lie before the near plane, beyond the far plane or
    /// beyond one edge of the screen.
    bool IsBoundingBoxInView(const DezMatrix& worldToScreen, const DezMatrix& worldToCamera,
                             const DezVector4* corners) const;
    /// The point lies between the clipping planes and projects inside the screen.
    bool IsPointInView(const DezMatrix& worldToScreen, const DezMatrix& worldToCamera,
                       const DezVector4& point) const;

    // ---- Plates and view options

    /// The plate names: stored as copies; a getter answers null for an empty name.
    void SetBackgroundFileName(const char* name);
    const char* GetBackgroundFileName() const;
    void SetBackgroundMediaName(const char* name);
    const char* GetBackgroundMediaName() const;
    void SetForegroundFileName(const char* name);
    const char* GetForegroundFileName() const;
    void SetForegroundMediaName(const char* name);
    const char* GetForegroundMediaName() const;

    /// "ShowFrontplate".
    void SetShowFrontPlate(bool show);
    bool GetShowFrontPlate() const;
    /// "ViewFrustumFrontPlaneMode" and "ViewFrustumBackPlaneMode".
    void SetViewFrustumFrontPlaneMode(EFrontBackPlaneDisplayMode mode);
    EFrontBackPlaneDisplayMode GetViewFrustumFrontPlaneMode() const;
    void SetViewFrustumBackPlaneMode(EFrontBackPlaneDisplayMode mode);
    EFrontBackPlaneDisplayMode GetViewFrustumBackPlaneMode() const;
    /// "FrontPlaneDistance", "FrontPlaneDistanceMode" and "BackPlaneDistanceMode".
    void SetFrontPlaneDistance(double distance);
    double GetFrontPlaneDistance() const;
    void SetFrontPlaneDistanceMode(EFrontBackPlaneDistanceMode mode);
    EFrontBackPlaneDistanceMode GetFrontPlaneDistanceMode() const;
    void SetBackPlaneDistanceMode(EFrontBackPlaneDistanceMode mode);
    EFrontBackPlaneDistanceMode GetBackPlaneDistanceMode() const;
    /// "Foreground Opacity" and "BackgroundAlphaTreshold".
    void SetForegroundOpacity(double opacity);
    double GetForegroundOpacity() const;
    void SetBackgroundAlphaTreshold(double threshold);
    double GetBackgroundAlphaTreshold() const;
    /// "ViewCameraToLookAt" and "ViewFrustumNearFarPlane".
    void SetViewCameraInterest(bool show);
    bool GetViewCameraInterest() const;
    void SetViewNearFarPlanes(bool show);
    bool GetViewNearFarPlanes() const;
    /// The back and front plate switches.
    void SetBackPlateFitImage(bool fit);
    bool GetBackPlateFitImage() const;
    void SetBackPlateCrop(bool crop);
    bool GetBackPlateCrop() const;
    void SetBackPlateCenter(bool center);
    bool GetBackPlateCenter() const;
    void SetBackPlateKeepRatio(bool keepRatio);
    bool GetBackPlateKeepRatio() const;
    void SetFrontPlateFitImage(bool fit);
    bool GetFrontPlateFitImage() const;
    void SetFrontPlateCrop(bool crop);
    bool GetFrontPlateCrop() const;
    void SetFrontPlateCenter(bool center);
    bool GetFrontPlateCenter() const;
    void SetFrontPlateKeepRatio(bool keepRatio);
    bool GetFrontPlateKeepRatio() const;

    /// Makes the texture the only source of "Foreground Texture" (none for null) when
    /// the property accepts the change.
    void SetForegroundTexture(DezTexture* texture);
    /// The first source of "Foreground Texture" when it is a texture, else null.
    DezTexture* GetForegroundTexture() const;

    // ---- Properties, in creation order

    DezPropertyT<DezDouble3> Position;
    DezPropertyT<DezDouble3> UpVector;
    DezPropertyT<DezDouble3> InterestPosition;
    DezPropertyT<double> Roll;
    DezPropertyT<double> OpticalCenterX;
    DezPropertyT<double> OpticalCenterY;
    DezPropertyT<DezDouble3> BackgroundColor;
    DezPropertyT<double> TurnTable;
    DezPropertyT<bool> DisplayTurnTableIcon;
    DezPropertyT<bool> UseMotionBlur;
    DezPropertyT<bool> UseRealTimeMotionBlur;
    DezPropertyT<double> MotionBlurIntensity;
    DezPropertyT<EAspectRatioMode> AspectRatioMode;
    DezPropertyT<double> AspectWidth;
    DezPropertyT<double> AspectHeight;
    DezPropertyT<double> PixelAspectRatio;
    DezPropertyT<double> FilmOffsetX;
    DezPropertyT<double> FilmOffsetY;
    DezPropertyT<double> FilmWidth;
    DezPropertyT<double> FilmHeight;
    DezPropertyT<double> FilmAspectRatio;
    DezPropertyT<double> FilmSqueezeRatio;
    DezPropertyT<EApertureFormat> FilmFormatIndex;
    DezPropertyT<double> PreScale;
    DezPropertyT<double> FilmTranslateX;
    DezPropertyT<double> FilmTranslateY;
    DezPropertyT<double> FilmRollPivotX;
    DezPropertyT<double> FilmRollPivotY;
    DezPropertyT<double> FilmRollValue;
    DezPropertyT<int> FilmRollOrder;
    DezPropertyT<EApertureMode> ApertureMode;
    DezPropertyT<int> GateFit;
    DezPropertyT<double> FieldOfView;
    DezPropertyT<double> FieldOfViewX;
    DezPropertyT<double> FieldOfViewY;
    DezPropertyT<double> FocalLength;
    DezPropertyT<EFormat> CameraFormat;
    DezPropertyT<bool> UseFrameColor;
    DezPropertyT<DezDouble3> FrameColor;
    DezPropertyT<bool> ShowName;
    DezPropertyT<bool> ShowInfoOnMoving;
    DezPropertyT<bool> ShowGrid;
    DezPropertyT<bool> ShowOpticalCenter;
    DezPropertyT<bool> ShowAzimut;
    DezPropertyT<bool> ShowTimeCode;
    DezPropertyT<bool> ShowAudio;
    DezPropertyT<DezDouble3> AudioColor;
    DezPropertyT<double> NearPlane;
    DezPropertyT<double> FarPlane;
    DezPropertyT<bool> AutoComputeClipPanes;
    DezPropertyT<bool> ViewCameraToLookAt;
    DezPropertyT<bool> ViewFrustumNearFarPlane;
    DezPropertyT<EFrontBackPlaneDisplayMode> ViewFrustumBackPlaneMode;
    DezPropertyT<double> BackPlaneDistance;
    DezPropertyT<EFrontBackPlaneDistanceMode> BackPlaneDistanceMode;
    DezPropertyT<EFrontBackPlaneDisplayMode> ViewFrustumFrontPlaneMode;
    DezPropertyT<double> FrontPlaneDistance;
    DezPropertyT<EFrontBackPlaneDistanceMode> FrontPlaneDistanceMode;
    DezPropertyT<bool> LockMode;
    DezPropertyT<bool> LockInterestNavigation;
    DezPropertyT<bool> BackPlateFitImage;
    DezPropertyT<bool> BackPlateCrop;
    DezPropertyT<bool> BackPlateCenter;
    DezPropertyT<bool> BackPlateKeepRatio;
    DezPropertyT<double> BackgroundAlphaTreshold;
    DezPropertyT<bool> ShowBackplate;
    DezPropertyT<double> BackPlaneOffsetX;
    DezPropertyT<double> BackPlaneOffsetY;
    DezPropertyT<double> BackPlaneRotation;
    DezPropertyT<double> BackPlaneScaleX;
    DezPropertyT<double> BackPlaneScaleY;
    /// Reference: the object connected as its source.
    DezPropertyT<DezObject*> BackgroundTexture;
    DezPropertyT<bool> FrontPlateFitImage;
    DezPropertyT<bool> FrontPlateCrop;
    DezPropertyT<bool> FrontPlateCenter;
    DezPropertyT<bool> FrontPlateKeepRatio;
    DezPropertyT<double> ForegroundOpacity;
    DezPropertyT<bool> ShowFrontplate;
    DezPropertyT<double> FrontPlaneOffsetX;
    DezPropertyT<double> FrontPlaneOffsetY;
    DezPropertyT<double> FrontPlaneRotation;
    DezPropertyT<double> FrontPlaneScaleX;
    DezPropertyT<double> FrontPlaneScaleY;
    /// Reference: the object connected as its source.
    DezPropertyT<DezObject*> ForegroundTexture;
    DezPropertyT<bool> DisplaySafeArea;
    DezPropertyT<bool> DisplaySafeAreaOnRender;
    DezPropertyT<int> SafeAreaDisplayStyle;
    DezPropertyT<double> SafeAreaAspectRatio;
    DezPropertyT<bool> Use2DMagnifierZoom;
    DezPropertyT<double> _2DMagnifierZoom;
    DezPropertyT<double> _2DMagnifierX;
    DezPropertyT<double> _2DMagnifierY;
    DezPropertyT<EProjectionType> CameraProjectionType;
    DezPropertyT<double> OrthoZoom;
    DezPropertyT<bool> UseRealTimeDOFAndAA;
    DezPropertyT<bool> UseDepthOfField;
    DezPropertyT<int> FocusSource;
    DezPropertyT<double> FocusAngle;
    DezPropertyT<double> FocusDistance;
    DezPropertyT<bool> UseAntialiasing;
    DezPropertyT<double> AntialiasingIntensity;
    DezPropertyT<int> AntialiasingMethod;
    DezPropertyT<bool> UseAccumulationBuffer;
    DezPropertyT<int> FrameSamplingCount;
    DezPropertyT<int> FrameSamplingType;

    // ---- Plate names and view state

    /// Media clip of the back plate.
    DezString mBackgroundMediaName;
    /// Image file of the back plate.
    DezString mBackgroundFileName;
    /// Media clip of the front plate.
    DezString mForegroundMediaName;
    /// Image file of the front plate.
    DezString mForegroundFileName;
    /// The last computed up direction; (0, 0, 0, 0) until Reset or evaluation. A
    /// cache that evaluation updates.
    mutable DezVector4 mLastUp;

protected:
    ~DezCamera() override = default;
    void ConstructProperties(bool forceSet) override;
    /// A producer camera destroyed behind its scene's back is forgotten by the scene.
    void Destruct(bool recursive) override;
};

} // namespace diviva
