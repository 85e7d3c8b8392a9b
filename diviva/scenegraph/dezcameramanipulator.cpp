/*
 * Turns pointer movement into orbit, pan and dolly of a connected camera, and can frame objects or
 * a picked point. Gestures and framing change only the target values held here; Update then
 * carries the camera toward them, in one step or smoothly over several calls. Connecting a camera
 * saves its pose, aligns its rotation with its look-at point and sets the targets to match. A
 * gesture runs through Begin, Notify and End, and the axes taken in Begin serve each Notify until
 * the next Begin or Reset.
 */
#include "diviva/scenegraph/dezcameramanipulator.h"

#include <algorithm>
#include <cmath>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezCameraManipulator)

DezCameraManipulator::DezCameraManipulator(DezManager& manager, const char* name) : DezObject(manager, name) {}

namespace
{

// Differences up to this size count as no difference, both for pointer movement and for positions.
constexpr double kEqualTolerance = 1e-6;
// Within this distance of its target a smoothed camera is placed exactly on it; kZoomTolerance
// does the same for the zoom.
constexpr double kCloseTolerance = 0.01;
constexpr double kZoomTolerance = 1e-5;
// Pointer units for one degree of orbit: a move of 30 turns the camera by 10 degrees.
constexpr double kPointerPerDegree = 3.0;
constexpr double kDistanceDivisor = 1000.0;
// Zoom steps are proportional to the zoom itself, so a zoom of zero could never grow again, and
// the orthographic projection divides by it.
constexpr double kMinimumZoom = 0.001;
constexpr double kMinimumDollyDistance = 1.0;
constexpr double kPi = 3.14159265358979323846;

// Compares the first components only, so passing 3 leaves w out. With the default of 4, two points
// must carry the same w to be found near each other.
bool Near(const DezVector4& a, const DezVector4& b, double tolerance, int components = 4)
{
    for (int i = 0; i < components; ++i)
    {
        if (std::fabs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

bool IsZero(const DezVector4& v)
{
    return Near(v, DezVector4(0.0, 0.0, 0.0, 0.0), kEqualTolerance);
}

DezVector4 Unit(DezVector4 v)
{
    v.Normalize();
    return v;
}

DezVector4 ToVector(const DezDouble3& v)
{
    return DezVector4(v[0], v[1], v[2], 0.0);
}

// The rotation part of a matrix applied to a direction (no translation).
DezVector4 Rotate(const DezAMatrix& rotation, const DezVector4& v)
{
    DezAMatrix linear = rotation;
    linear.SetTOnly(DezVector4(0.0, 0.0, 0.0, 0.0));
    return linear.MultT(v);
}

DezAMatrix RotationOf(const DezVector4& eulerDegrees)
{
    DezAMatrix m;
    m.SetROnly(eulerDegrees);
    return m;
}

DezAMatrix RotationOf(const DezQuaternion& q)
{
    DezAMatrix m;
    m.SetQOnly(q);
    return m;
}

bool LclAnimated(DezNode& node)
{
    return node.LclTranslation.IsAnimated() || node.LclRotation.IsAnimated() || node.LclScaling.IsAnimated();
}

// The candidate reaches or passes the look-at point, seen from where the action began.
bool PassesLookAt(const DezVector4& lookAt, const DezVector4& begin, const DezVector4& candidate)
{
    // Measured from the look-at point, the start and the candidate must lie on the same side. With
    // the look-at point at 10 on an axis and the start at 0, a candidate at 12 gives 10 * -2,
    // which is negative, and one at 9.5 is closer than the minimum of 1; both count as passing.
    const DezVector4 toCandidate = lookAt - candidate;
    return toCandidate.Length() < kMinimumDollyDistance || (lookAt - begin).DotProduct(toCandidate) < 0.0;
}

DezVector4 StopBeforeLookAt(const DezVector4& lookAt, const DezVector4& begin)
{
    // The stop lies on the line from the starting position, one unit short of the look-at point:
    // start 0 and look-at 10 give 9.
    return lookAt - Unit(lookAt - begin) * kMinimumDollyDistance;
}

} // namespace

// Follows the parent chain to the top, because an animated ancestor moves the node as well. A null
// node is not animated.
bool NodeIsAnimated(DezNode* node)
{
    for (DezNode* current = node; current; current = current->GetParent())
    {
        if (LclAnimated(*current))
            return true;
    }
    return false;
}

// ---- Object protocol

void DezCameraManipulator::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    SetObjectFlags(eSavable, false);
    Reset();
}

void DezCameraManipulator::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Camera.StaticInit(this, "Camera", DezReferenceObjectDT, nullptr, forceSet);
    ViewportWidth.StaticInit(this, "ViewportWidth", DezFloatDT, 0.0f, forceSet);
    ViewportHeight.StaticInit(this, "ViewportHeight", DezFloatDT, 0.0f, forceSet);
    Smooth.StaticInit(this, "Smooth", DezBoolDT, true, forceSet);
    SmoothSpeed.StaticInit(this, "SmoothSpeed", DezDoubleDT, 10.0, forceSet);
    InvertX.StaticInit(this, "InvertX", DezBoolDT, false, forceSet);
    InvertY.StaticInit(this, "InvertY", DezBoolDT, false, forceSet);
    Restore.StaticInit(this, "Restore", DezBoolDT, false, forceSet);
}

void DezCameraManipulator::Destruct(bool recursive)
{
    // The restore must come before the parent class takes the object apart, as it finds the camera
    // through the Camera property.
    if (Restore.Get())
        RestoreSavedState();
    ParentClass::Destruct(recursive);
}

bool DezCameraManipulator::ConnectNotify(const DezConnectEvent& event)
{
    // Looks only at requests to connect a camera object itself to the Camera property. Returning
    // false refuses a camera whose roll, node or any ancestor node is animated; other connections
    // are left to the parent class.
    if (event.mType == DezConnectEvent::eConnectRequest && event.mDirection == DezConnectEvent::eOnDestination &&
        event.mDst && event.mSrc && *event.mDst == Camera)
    {
        DezObject* source = event.mSrc->GetDezObject();
        if (source && source->Is<DezCamera>() && *event.mSrc == source->mRootProperty)
        {
            DezCamera* camera = static_cast<DezCamera*>(source);
            if (camera->Roll.IsAnimated() || NodeIsAnimated(camera->GetNode(0)))
                return false;
        }
    }
    return ParentClass::ConnectNotify(event);
}

bool DezCameraManipulator::PropertyNotify(EPropertyNotifyType type, DezProperty& property)
{
    if (property == Camera)
    {
        // At the request GetCamera still has the earlier camera to give its pose back to. After
        // the set, the order matters: the pose is saved before UpdateCameraRotation overwrites the
        // rotation, and Reset comes last so that the targets pick up the aligned rotation.
        if (type == eSetRequest && Restore.Get())
            RestoreSavedState();
        else if (type == eSet && GetCamera())
        {
            mSavedPosition = GetCameraPosition();
            mSavedRotation = GetCameraRotation();
            mSavedLookAt = GetCameraLookAtPosition();
            UpdateCameraRotation();
            Reset();
        }
    }
    return ParentClass::PropertyNotify(type, property);
}

void DezCameraManipulator::RestoreSavedState()
{
    if (!GetCamera())
        return;
    SetCameraPosition(mSavedPosition);
    SetCameraRotation(mSavedRotation);
    SetCameraLookAtPosition(mSavedLookAt);
}

// ---- Camera access

DezCamera* DezCameraManipulator::GetCamera() const
{
    // The camera is looked up through the connection on each call and not kept in a member, so a
    // changed connection takes effect at once. A source of another type counts as no camera.
    DezObject* source = Camera.GetSrcObject(0);
    return source && source->Is<DezCamera>() ? static_cast<DezCamera*>(source) : nullptr;
}

DezNode* DezCameraManipulator::GetCameraNode() const
{
    DezCamera* camera = GetCamera();
    return camera ? camera->GetNode(0) : nullptr;
}

DezNode* DezCameraManipulator::GetCameraLookAtNode() const
{
    DezNode* node = GetCameraNode();
    DezObject* source = node ? node->LookAtProperty.GetSrcObject(0) : nullptr;
    return source && source->Is<DezNode>() ? static_cast<DezNode*>(source) : nullptr;
}

DezNode* DezCameraManipulator::GetCameraTargetUpNode() const
{
    DezNode* node = GetCameraNode();
    DezObject* source = node ? node->UpVectorProperty.GetSrcObject(0) : nullptr;
    return source && source->Is<DezNode>() ? static_cast<DezNode*>(source) : nullptr;
}

// Reads the node's local translation, so parent transforms are not included; the setters write to
// the same space. ToVector gives these values a w of 0.
DezVector4 DezCameraManipulator::GetCameraPosition() const
{
    DezNode* node = GetCameraNode();
    return node ? ToVector(node->LclTranslation.Get()) : DezVector4();
}

DezVector4 DezCameraManipulator::GetCameraRotation() const
{
    DezNode* node = GetCameraNode();
    return node ? ToVector(node->LclRotation.Get()) : DezVector4();
}

DezVector4 DezCameraManipulator::GetCameraTargetUpPosition() const
{
    DezNode* node = GetCameraTargetUpNode();
    return node ? ToVector(node->LclTranslation.Get()) : DezVector4();
}

// The look-at node takes precedence over the camera's InterestPosition. SetCameraLookAtPosition
// chooses in the same order, so a value is read back from where it was written.
DezVector4 DezCameraManipulator::GetCameraLookAtPosition() const
{
    if (DezNode* node = GetCameraLookAtNode())
        return ToVector(node->LclTranslation.Get());
    DezCamera* camera = GetCamera();
    return camera ? ToVector(camera->InterestPosition.Get()) : DezVector4();
}

// Writes the property and, if there is a curve node, its three channel values too, so that both
// hold the same vector. False means no node or no curve node; in the second case the property has
// still been set.
bool DezCameraManipulator::SetNodeVector(DezNode* node, DezPropertyT<DezDouble3>& property,
                                         const DezVector4& value)
{
    if (!node)
        return false;
    property.Set(DezDouble3(value[0], value[1], value[2]));
    DezAnimCurveNode* curveNode = property.GetCurveNode(false);
    if (!curveNode)
        return false;
    curveNode->SetChannelValue<double>(0, value[0]);
    curveNode->SetChannelValue<double>(1, value[1]);
    return curveNode->SetChannelValue<double>(2, value[2]);
}

bool DezCameraManipulator::SetCameraPosition(const DezVector4& position)
{
    DezNode* node = GetCameraNode();
    return node && SetNodeVector(node, node->LclTranslation, position);
}

bool DezCameraManipulator::SetCameraRotation(const DezVector4& rotation)
{
    DezNode* node = GetCameraNode();
    return node && SetNodeVector(node, node->LclRotation, rotation);
}

bool DezCameraManipulator::SetCameraTargetUpPosition(const DezVector4& position)
{
    DezNode* node = GetCameraTargetUpNode();
    return node && SetNodeVector(node, node->LclTranslation, position);
}

bool DezCameraManipulator::SetCameraLookAtPosition(const DezVector4& position)
{
    if (DezNode* node = GetCameraLookAtNode())
        return SetNodeVector(node, node->LclTranslation, position);
    DezCamera* camera = GetCamera();
    return camera && camera->InterestPosition.Set(DezDouble3(position[0], position[1], position[2]));
}

// The result includes the node's post-rotation, so it describes the camera's real axes and not
// just the LclRotation angles. mTargetRotation is kept in this form.
DezAMatrix DezCameraManipulator::GetCameraRotationMatrix() const
{
    DezAMatrix rotation = RotationOf(GetCameraRotation());
    if (DezNode* node = GetCameraNode())
        rotation = rotation * RotationOf(ToVector(node->PostRotation.Get()));
    return rotation;
}

bool DezCameraManipulator::SetCameraRotationMatrix(const DezAMatrix& matrix)
{
    DezAMatrix rotation = matrix;
    // Undoes the post-rotation that GetCameraRotationMatrix multiplies in; without this step each
    // read and write back would add it once more.
    if (DezNode* node = GetCameraNode())
        rotation = rotation * RotationOf(ToVector(node->PostRotation.Get())).Inverse();
    return SetCameraRotation(rotation.GetR());
}

bool DezCameraManipulator::IsOrthographic() const
{
    DezCamera* camera = GetCamera();
    return camera && camera->CameraProjectionType.Get() == DezCamera::eOrthogonal;
}

// ---- Gestures

void DezCameraManipulator::Reset()
{
    mCurrentAction = eNone;
    for (int i = 0; i < 3; ++i)
        mBeginPointer[i] = mLastPointer[i] = 0.0f;
    mBeginPosition = mSideAxis = mUpAxis = mViewAxis = DezVector4(0.0, 0.0, 0.0, 0.0);
    mFlipped = false;
    DezCamera* camera = GetCamera();
    mOrthoZoom = camera ? camera->OrthoZoom.Get() : 0.0;
    mTargetPosition = GetCameraPosition();
    mTargetLookAt = GetCameraLookAtPosition();
    mTargetUpPosition = GetCameraTargetUpPosition();
    mTargetRotation = GetCameraRotationMatrix();
}

void DezCameraManipulator::Begin(EAction action, float x, float y)
{
    if (mCurrentAction != eNone)
        End();
    DezCamera* camera = GetCamera();
    if (!camera)
        return;
    mCurrentAction = action;
    mBeginPointer[0] = mLastPointer[0] = x;
    mBeginPointer[1] = mLastPointer[1] = y;
    mBeginPointer[2] = mLastPointer[2] = 0.0f;
    // The starting point and the axes come from the targets, not from the camera, so a gesture
    // begun while smoothing is still under way continues from where the last one was heading.
    mBeginPosition = mTargetPosition;
    mSideAxis = mTargetRotation.GetRow(2);
    mUpAxis = mTargetRotation.GetRow(1);
    mViewAxis = mTargetRotation.GetRow(0);
    if (action != eOrbit)
        return;
    if (camera->CameraProjectionType.Get() == DezCamera::eOrthogonal)
    {
        // An orthographic camera is not orbited; the same pointer movement pans it instead.
        mCurrentAction = ePanDolly;
    }
    else if (camera->CameraProjectionType.Get() == DezCamera::ePerspective)
    {
        // The flip test needs the camera's own up axis, so it must run before that axis is
        // replaced by UpVector, about which the orbit then turns.
        mFlipped = mUpAxis.DotProduct(DezVector4(0.0, 1.0, 0.0, 0.0)) < 0.0;
        mUpAxis = ToVector(camera->UpVector.Get());
    }
}

void DezCameraManipulator::End()
{
    mCurrentAction = eNone;
}

// Takes absolute pointer positions and works with the change since the last one accepted. Calls
// without a camera or outside a gesture do nothing.
void DezCameraManipulator::Notify(float x, float y, float z)
{
    DezCamera* camera = GetCamera();
    if (!camera || mCurrentAction == eNone)
        return;
    double dx = static_cast<double>(x - mLastPointer[0]);
    double dy = static_cast<double>(y - mLastPointer[1]);
    const double dz = static_cast<double>(z - mLastPointer[2]);
    // Returning here leaves the last pointer position unchanged, so movements too small to count
    // add up until together they exceed the tolerance.
    if (std::fabs(dx) <= kEqualTolerance && std::fabs(dy) <= kEqualTolerance && std::fabs(dz) <= kEqualTolerance)
        return;
    if (InvertX.Get())
        dx = -dx;
    if (InvertY.Get())
        dy = -dy;
    DezVector4 side = mSideAxis;
    DezVector4 up = mUpAxis;
    DezVector4 view = mViewAxis;
    const bool ortho = camera->CameraProjectionType.Get() == DezCamera::eOrthogonal;
    const bool hasUpNode = GetCameraTargetUpNode() != nullptr;

    if (mCurrentAction == eOrbit)
    {
        dy /= kPointerPerDegree;
        // The tilt axis is read afresh from the target rotation at each step, since the orbit
        // turns it, while the up axis stays as Begin set it.
        const DezQuaternion q1(mTargetRotation.GetRow(2), dy);
        const double turn = dx / kPointerPerDegree;
        // When the camera is upside down the turn is reversed, so that the picture keeps following
        // the pointer in the same direction.
        const DezQuaternion q2(up, mFlipped ? turn : -turn);
        const DezAMatrix d = RotationOf(q2 * q1);
        // The offset from the look-at point is rotated, which keeps the distance. The up node and
        // the target rotation get the same rotation, so all three stay in step.
        mTargetPosition = mTargetLookAt + Rotate(d, mTargetPosition - mTargetLookAt);
        if (hasUpNode)
            mTargetUpPosition = mTargetLookAt + Rotate(d, mTargetUpPosition - mTargetLookAt);
        mTargetRotation = d * mTargetRotation;
    }
    else
    {
        const double distance = (mTargetLookAt - mTargetPosition).Length();
        // Dolly speed follows the distance: at 500 units a pointer unit moves the camera by 0.5.
        // The lower limit of 0.01 applies below a distance of 10 and keeps the camera from
        // stalling near the look-at point.
        view = view * std::clamp(distance / kDistanceDivisor, 0.01, 1000.0);
        if (!ortho)
        {
            // A zero viewport width leaves the side and up axes at zero: callers set the
            // viewport size before panning a perspective camera.
            const double width = ViewportWidth.Get();
            // Pan speed grows with distance so that far objects keep pace with the pointer:
            // distance 100 in a viewport 500 wide gives 0.2 units per pixel.
            const double scale = width != 0.0 ? distance / width : 0.0;
            side = side * scale;
            up = up * scale;
        }
        if (mCurrentAction == eDolly)
        {
            if (ortho)
            {
                // An orthographic picture does not change size with distance, so dolly changes the
                // zoom instead. Zoom 2 with a combined movement of 100 becomes 2 + 0.002 * 100 =
                // 2.2.
                mOrthoZoom = std::max(mOrthoZoom + mOrthoZoom / kDistanceDivisor * (dy - dx), kMinimumZoom);
            }
            else
            {
                DezVector4 candidate = mTargetPosition + view * (dy - dx);
                if (PassesLookAt(mTargetLookAt, mBeginPosition, candidate))
                    candidate = StopBeforeLookAt(mTargetLookAt, mBeginPosition);
                if (!Near(candidate, mTargetPosition, kEqualTolerance))
                {
                    // The up node is shifted by the same step, which has to be taken before
                    // mTargetPosition receives the candidate.
                    if (hasUpNode)
                        mTargetUpPosition += candidate - mTargetPosition;
                    mTargetPosition = candidate;
                }
            }
        }
        else if (mCurrentAction == ePan)
        {
            // Position, look-at point and up node move by the same vector, so neither direction
            // nor distance changes. In an orthographic view one pixel covers mOrthoZoom units,
            // hence the extra factor.
            DezVector4 t = up * dy + side * dx;
            if (ortho)
                t = t * mOrthoZoom;
            mTargetPosition += t;
            mTargetLookAt += t;
            if (hasUpNode)
                mTargetUpPosition += t;
        }
        else if (mCurrentAction == ePanDolly)
        {
            DezVector4 t = up * dy + side * dx;
            DezVector4 v = view * -dz;
            if (ortho)
            {
                // The zoom changes first, so the pan below is scaled with the new value.
                mOrthoZoom = std::max(mOrthoZoom + mOrthoZoom / kDistanceDivisor * -dz, kMinimumZoom);
                t = t * mOrthoZoom;
                v = DezVector4(0.0, 0.0, 0.0, 0.0);
            }
            else
            {
                DezVector4 candidate = mTargetPosition + v;
                if (PassesLookAt(mTargetLookAt, mBeginPosition, candidate))
                {
                    candidate = StopBeforeLookAt(mTargetLookAt, mBeginPosition);
                    // Keeps only the part of the dolly step that ends at the stop, since v is also
                    // what moves the up node.
                    v = candidate - mTargetPosition;
                }
                if (Near(candidate, mTargetPosition, kEqualTolerance))
                    v = DezVector4(0.0, 0.0, 0.0, 0.0);
            }
            // The pan t moves both ends of the view line, while the dolly v moves only the camera
            // and so changes the distance.
            mTargetPosition += t + v;
            mTargetLookAt += t;
            if (hasUpNode)
                mTargetUpPosition += t + v;
        }
    }
    mLastPointer[0] = x;
    mLastPointer[1] = y;
    mLastPointer[2] = z;
}

// Performs a complete gesture in one call. Starting at pointer position zero makes the arguments
// act as movements; a gesture still open is ended by Begin.
void DezCameraManipulator::Action(EAction action, float dx, float dy, float dz)
{
    Begin(action, 0.0f, 0.0f);
    Notify(dx, dy, dz);
    End();
}

// ---- Orientation

double DezCameraManipulator::ComputeRotationAxis(DezVector4& view, DezVector4& up, DezVector4& side,
                                                 const DezVector4& eye, const DezVector4& lookAt,
                                                 const DezVector4& upVector) const
{
    if (!GetCamera())
        return 0.0;
    view = eye - lookAt;
    const double distance = view.Length();
    if (IsZero(view))
        view[0] = 1.0;
    else
        view.Normalize();
    up = upVector;
    if (IsZero(up))
        up[1] = 1.0;
    // The second product makes up perpendicular to view. With view (0, 0, 1) and up (0, 1, 0),
    // side is (-1, 0, 0) and up comes out as (0, 1, 0).
    side = Unit(view.CrossProduct(up));
    up = Unit(side.CrossProduct(view));
    return distance;
}

void DezCameraManipulator::ComputeRotationMatrix(DezAMatrix& matrix, const DezVector4& eye,
                                                 const DezVector4& lookAt, const DezVector4& upVector) const
{
    DezVector4 view, up, side;
    ComputeRotationAxis(view, up, side, eye, lookAt, upVector);
    // Rows 0, 1 and 2 hold view, up and side, the layout in which Begin reads them back.
    matrix.SetRow(0, view);
    matrix.SetRow(1, up);
    matrix.SetRow(2, side);
}

// Turns the camera to match its present position, look-at point and UpVector. It reads the
// camera's own values, not the targets.
bool DezCameraManipulator::UpdateCameraRotation()
{
    DezCamera* camera = GetCamera();
    if (!camera)
        return false;
    DezAMatrix matrix;
    ComputeRotationMatrix(matrix, GetCameraPosition(), GetCameraLookAtPosition(), ToVector(camera->UpVector.Get()));
    return SetCameraRotationMatrix(matrix);
}

// ---- Update

void DezCameraManipulator::Update(const DezTime& elapsed)
{
    DezCamera* camera = GetCamera();
    if (!camera)
        return;
    DezVector4 p = GetCameraPosition();
    DezVector4 l = GetCameraLookAtPosition();
    double zoom = camera->OrthoZoom.Get();
    // Giving all four points the same w makes the comparisons depend on X, Y and Z alone and
    // leaves no w in their differences.
    p[3] = l[3] = mTargetPosition[3] = mTargetLookAt[3] = 1.0;
    if (Near(p, mTargetPosition, kEqualTolerance, 3) && Near(l, mTargetLookAt, kEqualTolerance, 3) &&
        std::fabs(zoom - mOrthoZoom) <= kEqualTolerance)
        return;

    DezAMatrix r = GetCameraRotationMatrix();
    DezNode* upNode = GetCameraTargetUpNode();
    DezVector4 u = upNode ? GetCameraTargetUpPosition() : DezVector4();
    const bool ortho = camera->CameraProjectionType.Get() == DezCamera::eOrthogonal;

    // A smoothing step covers only a share of what remains and might never quite arrive. Close to
    // the target, with smoothing off or with no elapsed time, the target values are taken as they
    // are.
    const bool close = Near(p, mTargetPosition, kCloseTolerance) && Near(l, mTargetLookAt, kCloseTolerance) &&
                       std::fabs(zoom - mOrthoZoom) <= kZoomTolerance;
    if (!Smooth.Get() || elapsed.Get() == 0 || close)
    {
        r = mTargetRotation;
        p = mTargetPosition;
        l = mTargetLookAt;
        if (upNode)
            u = mTargetUpPosition;
        if (ortho)
            zoom = mOrthoZoom;
    }
    else
    {
        // The share of the remaining way covered in this call: 0.02 seconds at speed 10 gives 0.2.
        // The cap of 1 prevents overshooting after a long pause.
        const double t = std::min(std::fabs(elapsed.GetSecondDouble() * SmoothSpeed.Get()), 1.0);
        const DezVector4 a = p - l;
        const DezVector4 b = mTargetPosition - mTargetLookAt;
        // If the present and the target view lines are parallel there is no turn to make, and
        // position and up node move in a straight line.
        if (Near(a.CrossProduct(b), DezVector4(0.0, 0.0, 0.0, 1.0), kEqualTolerance))
        {
            p += (mTargetPosition - p) * t;
            if (upNode)
                u += (mTargetUpPosition - u) * t;
        }
        else
        {
            const DezAMatrix s = r.Slerp(mTargetRotation, t);
            // d is the rotation that leads from r to s, so it must be computed before r is
            // overwritten. Swinging the camera about the look-at point by d keeps it on an arc,
            // where a straight line would bring it too close.
            const DezAMatrix d = s * r.Inverse();
            r = s;
            p = l + Rotate(d, a);
            if (upNode)
                u = l + Rotate(d, u - l);
            const double lengthA = a.Length();
            const double lengthB = b.Length();
            if (std::fabs(lengthB - lengthA) > kEqualTolerance)
            {
                // Corrects the distance along the view line by the same share. From length 10 to 6
                // with t 0.25 the step is 1 toward the look-at point; a longer target length makes
                // it negative, away from it.
                const DezVector4 step = Unit(l - p) * (t * (lengthA - lengthB));
                p += step;
                if (upNode)
                    u += step;
            }
            if (!Near(l, mTargetLookAt, kEqualTolerance))
            {
                const DezVector4 toTarget = mTargetLookAt - l;
                // Equals the step that the look-at point itself makes below, so the camera's
                // offset from it is kept.
                const DezVector4 step = Unit(toTarget) * (t * toTarget.Length());
                p += step;
                if (upNode)
                    u += step;
            }
        }
        // The look-at point is moved last because the steps above use its old value as their
        // centre.
        l += (mTargetLookAt - l) * t;
        if (ortho)
            zoom += (mOrthoZoom - zoom) * t;
    }
    SetCameraRotationMatrix(r);
    SetCameraPosition(p);
    SetCameraLookAtPosition(l);
    if (upNode)
        SetCameraTargetUpPosition(u);
    if (ortho)
        camera->OrthoZoom.Set(zoom);
}

// ---- Framing

bool DezCameraManipulator::FrameAll(const DezTime& time)
{
    return FrameObjects(false, time);
}

bool DezCameraManipulator::FrameSelected(const DezTime& time)
{
    return FrameObjects(true, time);
}

// Changes only the targets; the camera follows in Update. Without a scene, a camera or a bounding
// box it returns false and leaves them alone.
bool DezCameraManipulator::FrameObjects(bool selectedOnly, const DezTime& time)
{
    DezScene* scene = GetScene();
    DezCamera* camera = GetCamera();
    if (!camera || !scene)
        return false;
    DezVector4 min, max, center;
    if (!scene->ComputeBoundingBoxMinMaxCenter(min, max, center, selectedOnly, time))
        return false;
    // A camera without a field of view or an aspect ratio cannot frame anything.
    const double fieldOfView = camera->ComputeFieldOfView(camera->FocalLength.EvaluateValue<double>(time));
    if (!IsOrthographic() && (fieldOfView == 0.0 || camera->FilmAspectRatio.Get() == 0.0))
        return false;
    // Shifts the eye by the same amount as the look-at point, so the direction of view is kept and
    // only the distance is to be worked out.
    const DezVector4 eye = mTargetPosition + (center - mTargetLookAt);
    const DezVector4 newPosition = ComputePositionToFitBBoxInFrustum(min, max, center, eye, mTargetRotation, time);
    // Uses the old mTargetPosition, so it has to come before the assignment below.
    if (GetCameraTargetUpNode())
        mTargetUpPosition += newPosition - mTargetPosition;
    mTargetLookAt = center;
    mTargetPosition = newPosition;
    return true;
}

// Returns a position on the line from the box centre toward the eye, at a distance derived from
// the box's size. For an orthographic camera it also sets mOrthoZoom, so the call is not a pure
// computation.
DezVector4 DezCameraManipulator::ComputePositionToFitBBoxInFrustum(const DezVector4& min, const DezVector4& max,
                                                                   const DezVector4& center, const DezVector4& eye,
                                                                   const DezAMatrix& rotation, const DezTime& time)
{
    DezVector4 dir = eye - center;
    if (IsZero(dir))
        dir[0] = 1.0;
    else
        dir.Normalize();
    const DezVector4 corners[8] = {
        {min[0], min[1], min[2], 1.0}, {max[0], min[1], min[2], 1.0}, {max[0], max[1], min[2], 1.0},
        {min[0], max[1], min[2], 1.0}, {min[0], min[1], max[2], 1.0}, {max[0], min[1], max[2], 1.0},
        {max[0], max[1], max[2], 1.0}, {min[0], max[1], max[2], 1.0},
    };
    DezCamera* camera = GetCamera();
    if (!camera)
        return DezVector4();
    const bool ortho = IsOrthographic();
    // For an orthographic camera the direction comes from the pose saved at connection and
    // replaces the one taken from eye.
    if (ortho)
        dir = Unit(mSavedPosition - mSavedLookAt);
    const double fieldOfView = camera->ComputeFieldOfView(camera->FocalLength.EvaluateValue<double>(time));
    const double half = fieldOfView * kPi / 360.0;
    double aspect = camera->FilmAspectRatio.Get();
    const double nearPlane = camera->NearPlane.EvaluateValue<double>(time);
    const double farPlane = camera->FarPlane.EvaluateValue<double>(time);

    // Corners and direction are brought into the camera's own axes, so that the extents below are
    // measured along these and not along the world's.
    const DezAMatrix inverse = rotation.Inverse();
    const DezVector4 d = Rotate(inverse, dir);
    double largest = -HUGE_VAL;
    double smallest = HUGE_VAL;
    DezVector4 low(HUGE_VAL, HUGE_VAL, HUGE_VAL, 0.0);
    DezVector4 high(-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, 0.0);
    const double dd = d.DotProduct(d);
    for (const DezVector4& corner : corners)
    {
        const DezVector4 c = Rotate(inverse, corner - center);
        const double along = d.DotProduct(c);
        largest = std::max(largest, along);
        smallest = std::min(smallest, along);
        // Splits the corner into a part along the view line and a part across it. With d (1, 0, 0)
        // and c (2, 3, 4), along is 2 and across is (0, 3, 4). The first gives depth, the second
        // the size to be fitted.
        const DezVector4 across = c - d * (dd != 0.0 ? along / dd : 0.0);
        for (int i = 0; i < 3; ++i)
        {
            low[i] = std::min(low[i], across[i]);
            high[i] = std::max(high[i], across[i]);
        }
    }
    if (!ortho && aspect != 0.0)
        aspect = 1.0 / aspect;
    double squares = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const double extent = std::fabs(high[i] - low[i]) * aspect;
        squares += extent * extent;
    }
    const double ext = std::sqrt(squares);
    const double angle = std::atan(half);
    double dist = angle != 0.0 ? ext / angle : 0.0;
    // dist - largest is the distance from the camera to the nearest corner. With dist 10, largest
    // 9.5 and a near plane of 1 only 0.5 is left, so dist becomes 12 and the corner lies 2.5 away.
    if (nearPlane > dist - largest || nearPlane > dist - smallest)
        dist += 2.0 * nearPlane;
    if (dist - largest > farPlane && dist - smallest > farPlane)
        dist -= 2.0 * nearPlane;
    // Zoom is units per pixel, so an extent of 500 gives 0.5 and just fills 1000 pixels.
    if (ortho)
        mOrthoZoom = ext * 0.001;
    return center + dir * (dist < 0.0 ? nearPlane : dist);
}

// Moves the look-at point to the nearest surface under the given viewport position. The viewport
// size must be set, since the pixel position is converted with it.
void DezCameraManipulator::FrameScreenPosition(float x, float y, bool culling, const DezTime& time)
{
    DezScene* scene = GetScene();
    DezCamera* camera = GetCamera();
    if (!scene || !camera)
        return;
    DezNode* root = scene->GetRootNode();
    DezArray<DezNode*> nodes;
    for (int i = 0, count = scene->GetSrcObjectCount<DezNode>(); i < count; ++i)
    {
        DezNode* node = scene->GetSrcObject<DezNode>(i);
        // The root node and nodes with Show off cannot be picked.
        if (node && node != root && node->Show.Get())
            nodes.Add(node);
    }
    if (nodes.GetCount() == 0)
        return;
    // The camera's screen-to-world vector points from the far plane back to the near
    // one, toward the camera; the pick ray goes the other way, into the scene.
    const DezVector4 ray = -camera->ComputeScreenToWorld(x, y, ViewportWidth.Get(), ViewportHeight.Get(), time);
    bool hit = false;
    DezVector4 chosen = mTargetLookAt;
    double nearest = 0.0;
    for (int i = 0; i < nodes.GetCount(); ++i)
    {
        DezVector4 point;
        if (!nodes[i]->EvaluateRayIntersectionPoint(point, mTargetPosition, ray, culling, time))
            continue;
        const double distance = (point - mTargetPosition).Length();
        // The hit flag lets the first hit through, since nearest starts at 0 and no distance would
        // be smaller.
        if (!hit || distance < nearest)
        {
            chosen = point;
            nearest = distance;
            hit = true;
        }
    }
    DezVector4 move = chosen - mTargetLookAt;
    // IsZero looks at w too, so a difference in w alone would pass for a movement. With no hit,
    // chosen is still the look-at point, and the method ends without changing anything.
    move[3] = 0.0;
    if (IsZero(move))
        return;
    // Camera, look-at point and up node shift together, which recentres the view without turning
    // it or changing the distance.
    mTargetLookAt += move;
    mTargetPosition += move;
    if (GetCameraTargetUpNode())
        mTargetUpPosition += move;
}

} // namespace diviva
