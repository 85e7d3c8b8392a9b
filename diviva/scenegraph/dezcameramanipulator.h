// DezCameraManipulator: moves a scene camera with pointer gestures for interactive
// viewers: orbit about the look-at point, dolly (zoom for an orthographic camera), pan,
// pan-and-dolly, framing of all or the selected objects, and centring on the object
// under a screen position.
//
// Gestures change a target state (position, look-at position, target-up position,
// rotation, orthographic zoom); Update moves the bound camera toward it, at once or
// smoothly. Without a bound camera every operation is a no-op. The manipulator is
// never written to files (it is not savable).
#pragma once

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezCamera;
class DezNode;

class DezCameraManipulator : public DezObject
{
    DEZ_OBJECT_DECLARE(DezCameraManipulator, DezObject)

public:
    enum EAction
    {
        eNone = 0,
        eOrbit = 1,
        eDolly = 2,
        ePan = 3,
        ePanDolly = 4
    };

    // ---- Camera access (null or the zero vector without a bound camera or node)

    /// The first source of "Camera" when it is a camera, else null.
    DezCamera* GetCamera() const;
    /// The camera's first node, or null.
    DezNode* GetCameraNode() const;
    /// The node connected to the camera node's "LookAtProperty" / "UpVectorProperty".
    DezNode* GetCameraLookAtNode() const;
    DezNode* GetCameraTargetUpNode() const;
    DezVector4 GetCameraPosition() const;
    DezVector4 GetCameraRotation() const;
    DezVector4 GetCameraTargetUpPosition() const;
    /// The look-at node's translation, else the camera's "InterestPosition".
    DezVector4 GetCameraLookAtPosition() const;
    /// Each writes the node property, then the channels of its curve node in the
    /// current animation layer; false without node or curve node, else the outcome of
    /// the third channel's write.
    bool SetCameraPosition(const DezVector4& position);
    bool SetCameraRotation(const DezVector4& rotation);
    bool SetCameraTargetUpPosition(const DezVector4& position);
    /// On the look-at node as above; without one, writes "InterestPosition".
    bool SetCameraLookAtPosition(const DezVector4& position);
    /// The rotation of the camera node's Euler angles, times its post-rotation.
    DezAMatrix GetCameraRotationMatrix() const;
    /// Removes the post-rotation and sets the remaining Euler angles.
    bool SetCameraRotationMatrix(const DezAMatrix& matrix);

    // ---- Gestures

    void Begin(EAction action, float x, float y);
    void Notify(float x, float y, float z = 0.0f);
    void End();
    EAction GetCurrentAction() const { return mCurrentAction; }
    /// Begin, Notify by the relative amounts, End.
    void Action(EAction action, float dx, float dy, float dz = 0.0f);

    bool FrameAll(const DezTime& time = DezTimeInfinite);
    bool FrameSelected(const DezTime& time = DezTimeInfinite);
    bool FrameObjects(bool selectedOnly, const DezTime& time = DezTimeInfinite);
    /// Moves the look-at point to the nearest object under the screen position.
    void FrameScreenPosition(float x, float y, bool culling = false, const DezTime& time = DezTimeInfinite);
    /// The camera position that shows the whole box from the eye's side.
    DezVector4 ComputePositionToFitBBoxInFrustum(const DezVector4& min, const DezVector4& max,
                                                 const DezVector4& center, const DezVector4& eye,
                                                 const DezAMatrix& rotation, const DezTime& time);

    /// Moves the camera toward the target state by the elapsed time.
    void Update(const DezTime& elapsed = DezTime(0));
    /// Idle, and the target state reloaded from the camera.
    void Reset();

    /// The view, up and side axes of an eye looking at a point; returns the distance.
    double ComputeRotationAxis(DezVector4& view, DezVector4& up, DezVector4& side, const DezVector4& eye,
                               const DezVector4& lookAt, const DezVector4& upVector) const;
    void ComputeRotationMatrix(DezAMatrix& matrix, const DezVector4& eye, const DezVector4& lookAt,
                               const DezVector4& upVector) const;
    /// Aims the camera at its look-at point.
    bool UpdateCameraRotation();

    DezPropertyT<DezObject*> Camera;     ///< "Camera"
    DezPropertyT<float> ViewportWidth;   ///< "ViewportWidth"
    DezPropertyT<float> ViewportHeight;  ///< "ViewportHeight"
    DezPropertyT<bool> Smooth;           ///< "Smooth"
    DezPropertyT<double> SmoothSpeed;    ///< "SmoothSpeed"
    DezPropertyT<bool> InvertX;          ///< "InvertX"
    DezPropertyT<bool> InvertY;          ///< "InvertY"
    DezPropertyT<bool> Restore;          ///< "Restore"

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;
    bool ConnectNotify(const DezConnectEvent& event) override;
    bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) override;

private:
    bool IsOrthographic() const;
    void RestoreSavedState();
    /// Writes x, y, z to a node's vector property and to its curve node's channels.
    bool SetNodeVector(DezNode* node, DezPropertyT<DezDouble3>& property, const DezVector4& value);

    EAction mCurrentAction = eNone;
    float mBeginPointer[3] = {0.0f, 0.0f, 0.0f};
    float mLastPointer[3] = {0.0f, 0.0f, 0.0f};
    DezVector4 mBeginPosition;
    DezVector4 mSideAxis;
    DezVector4 mUpAxis;
    DezVector4 mViewAxis;
    bool mFlipped = false;
    double mOrthoZoom = 0.0;
    DezVector4 mTargetPosition;
    DezVector4 mTargetLookAt;
    DezVector4 mTargetUpPosition;
    DezAMatrix mTargetRotation;
    DezVector4 mSavedPosition;
    DezVector4 mSavedRotation;
    DezVector4 mSavedLookAt;
};

/// True when the node or one of its parents has "Lcl Translation", "Lcl Rotation" or
/// "Lcl Scaling" animated in the scene's current animation layer.
bool NodeIsAnimated(DezNode* node);

} // namespace diviva
