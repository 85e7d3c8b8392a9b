// Camera evaluation: position, look-at point and up direction at a time, projection
// and world-to-screen matrices, screen-to-world directions and view tests.
#include <cmath>

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

namespace
{

// Tolerance below which a vector component, a length or a roll in degrees counts as zero.
constexpr double kTiny = 1e-6;
// Film width, height and offsets are held in inches; the projection turns them into centimetres to
// match the focal length.
constexpr double kCentimetresPerInch = 2.54;

// Every component, w included, within 1e-6 of zero.
bool NearZero(const DezVector4& v)
{
    for (int i = 0; i < 4; ++i)
        if (std::fabs(v[i]) > kTiny)
            return false;
    return true;
}

// Every component, w included, within 1e-6 of the other's.
bool NearEqual(const DezVector4& a, const DezVector4& b)
{
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > kTiny)
            return false;
    return true;
}

DezVector4 Normalized(DezVector4 v)
{
    v.Normalize();
    return v;
}

// The node's global transform as evaluation sees it, copied out of the evaluator's
// state (which the next evaluation may overwrite).
DezAMatrix GlobalOf(DezNode& node, const DezTime& time)
{
    return node.EvaluateGlobalTransform(time, DezNode::eSourcePivot, false, false);
}

DezVector4 TranslationOf(DezNode& node, const DezTime& time)
{
    return GlobalOf(node, time).GetT();
}

DezAMatrix RotationOnly(const DezDouble3& angles)
{
    DezAMatrix m;
    m.SetROnly(DezVector4(angles[0], angles[1], angles[2], 0.0));
    return m;
}

// "Roll" at the time through its evaluator; the stored value when the camera's scene
// has no evaluator (it was removed) or the evaluator yields no value.
double EvaluateRoll(const DezCamera& camera, const DezTime& time)
{
    DezProperty roll = camera.Roll;
    double value = camera.Roll.Get();
    if (DezAnimEvaluator* evaluator = roll.GetAnimationEvaluator())
    {
        const DezPropertyEvalState* state = evaluator->GetPropertyEvalState(roll, time);
        if (state && state->mValue)
            state->mValue->Get(&value, eDezDouble);
    }
    return value;
}

const DezMatrix& IdentityMatrix()
{
    static const DezMatrix identity;
    return identity;
}

} // namespace

// A camera attached to a node takes its position from that node's global transform at the given
// time. Without a node the stored Position is returned, whatever the time.
DezVector4 DezCamera::EvaluatePosition(const DezTime& time) const
{
    if (DezNode* node = GetNode(0))
        return TranslationOf(*node, time);
    return DezVector4(Position.Get());
}

// The sources are tried in a fixed order: InterestPosition when there is no node, then the node's
// target, then the node's own rotation if that has a curve node, and InterestPosition again when
// none of these applies.
DezVector4 DezCamera::EvaluateLookAtPosition(const DezTime& time) const
{
    DezNode* node = GetNode(0);
    if (!node)
        return DezVector4(InterestPosition.Get());
    if (DezNode* target = node->GetTarget())
        return TranslationOf(*target, time);
    // The stored interest point does not follow a rotation curve, so a point one unit out on the
    // node's local X axis, carried through its global transform, is used. It tells the direction
    // of view, not a distance of interest.
    if (node->LclRotation.GetCurveNode(false))
        return GlobalOf(*node, time).MultT(DezVector4(1.0, 0.0, 0.0, 1.0));
    return DezVector4(InterestPosition.Get());
}

// The up direction comes from the up target node if there is one, else from the node's own
// rotation if that agrees with the view line, else from UpVector. Roll and the flip are applied
// afterwards. Although the method is const it stores its result in mLastUp, so a call can depend
// on the one before it.
DezVector4 DezCamera::EvaluateUpDirection(const DezVector4& cameraPosition, const DezVector4& lookAtPosition,
                                          const DezTime& time) const
{
    DezAMatrix rollMatrix;
    const double roll = EvaluateRoll(*this, time);
    const bool hasRoll = std::fabs(roll) > kTiny;
    if (hasRoll)
        rollMatrix.SetR(DezVector4(roll, 0.0, 0.0, 0.0));

    // The vector runs from the look-at point to the camera. When the two coincide it has no
    // direction, and the X axis is used so that the divisions and cross products below still have
    // a usable axis.
    DezVector4 dir = cameraPosition - lookAtPosition;
    DezVector4 up(0.0, 0.0, 0.0, 0.0);
    DezVector4 side(0.0, 0.0, 0.0, 0.0);
    if (NearZero(dir))
        dir[0] = 1.0;
    else
        dir.Normalize();

    DezNode* node = GetNode(0);
    bool fromUpVector = true;
    if (node && node->GetTargetUp())
    {
        const DezVector4 v = TranslationOf(*node->GetTargetUp(), time) - cameraPosition;
        // Removes the part of v that lies along dir, leaving the part at right angles to the view
        // line. With dir (1, 0, 0) and v (3, 4, 0) the product is 3, so up becomes (0, 4, 0) and
        // is then normalized to (0, 1, 0).
        up = v - dir * (v.DotProduct(dir) / dir.DotProduct(dir));
        if (NearZero(up))
            up[1] = 1.0;
        else
            up.Normalize();
        if (hasRoll)
            side = Normalized(dir.CrossProduct(up));
        fromUpVector = false;
    }
    else if (node)
    {
        // Local rotation times post-rotation gives the node's axes as rows. They are taken over
        // only if row 0 matches dir; otherwise the stored rotation does not describe this view
        // line and UpVector decides.
        DezAMatrix rotation = RotationOnly(node->LclRotation.Get());
        rotation *= RotationOnly(node->PostRotation.Get());
        // NearEqual compares w as well, so a leftover w in dir would make the match with the
        // matrix row fail.
        dir[3] = 0.0;
        if (NearEqual(dir, rotation.GetRow(0)))
        {
            dir = rotation.GetRow(0);
            up = rotation.GetRow(1);
            side = rotation.GetRow(2);
            fromUpVector = false;
        }
    }
    if (fromUpVector)
    {
        // Two cross products make up perpendicular to the view line: dir (1, 0, 0) with UpVector
        // (0, 1, 0) gives side (0, 0, 1), and side with dir gives (0, 1, 0) again. If dir is
        // parallel to UpVector the first product vanishes, and the last up direction is used to
        // find a side.
        side = Normalized(dir.CrossProduct(DezVector4(UpVector.Get())));
        if (side.Length() < kTiny)
            side = dir.CrossProduct(mLastUp);
        up = Normalized(side.CrossProduct(dir));
    }

    // An up direction turned against the last one is flipped over.
    bool turn = hasRoll;
    if (up.DotProduct(mLastUp) < 0.0)
    {
        rollMatrix.SetR(DezVector4(180.0, 0.0, 0.0, 0.0));
        turn = true;
    }
    if (turn)
    {
        // The rows hold view, up and side, in that order, so a turn about the first axis swings up
        // around the view line and leaves the view line itself alone.
        DezAMatrix frame;
        frame.SetRow(0, dir);
        frame.SetRow(1, up);
        frame.SetRow(2, side);
        frame *= rollMatrix;
        up = frame.GetRow(1);
    }
    mLastUp = up;
    return up;
}

// Invalid sizes, planes or focal length return the matrix as constructed, the identity, which
// ComputeWorldToScreen checks for. The tests are written as negated comparisons so that a NaN is
// turned down as well.
DezMatrix DezCamera::ComputeProjectionMatrix(int pixelWidth, int pixelHeight, bool verticalFieldOfView) const
{
    DezMatrix projection;
    const double filmWidth = FilmWidth.Get();
    const double filmHeight = FilmHeight.Get();
    const double nearPlane = NearPlane.Get();
    const double farPlane = FarPlane.Get();
    // Equal planes would divide by zero below: the far plane must lie beyond the near one.
    if (!(pixelWidth > 0 && pixelHeight > 0 && filmWidth > 0.0 && filmHeight > 0.0 && nearPlane > 0.0 &&
          farPlane > nearPlane))
        return projection;

    const double w = pixelWidth;
    const double h = pixelHeight;
    const double filmWidthCm = kCentimetresPerInch * filmWidth;
    const EProjectionType type = CameraProjectionType.Get();
    if (type == ePerspective)
    {
        const double focal = FocalLength.Get();
        if (!(focal > 0.0))
            return projection;
        // The factor 0.1 turns the focal length from millimetres to centimetres, and the quotient
        // is pixels per centimetre of film, so k is the focal length in pixels. Focal length 50,
        // film 1 inch wide and 508 pixels give 5 * (508 / 2.54) = 1000.
        const double k = focal * 0.1 * (w / filmWidthCm);
        const double base = verticalFieldOfView ? h : w;
        const double angle = std::atan(base / (2.0 * k));
        // The doubled angle is halved again, so s equals 2k / base. With k 1000 and a base of 400
        // pixels it is 5; the X scale is that value divided by the aspect ratio.
        const double s = 1.0 / std::tan((angle + angle) * 0.5);
        projection[1][1] = s;
        projection[2][3] = -1.0;
        projection[0][0] = s / (w / h);
        projection[2][2] = (nearPlane + farPlane) / (nearPlane - farPlane);
        projection[3][2] = (2.0 * farPlane * nearPlane) / (nearPlane - farPlane);
    }
    else if (type == eOrthogonal)
    {
        // Depth runs from 0 at the near plane to 1 at the far plane. With planes 1 and 3, r is
        // -0.5: z -1 gives 0.5 - 0.5 = 0 and z -3 gives 1.5 - 0.5 = 1.
        const double r = 1.0 / (nearPlane - farPlane);
        const double zoom = OrthoZoom.Get();
        // OrthoZoom is the number of world units per pixel: 800 pixels at zoom 0.5 show 400 units,
        // so x = 200 lands on the edge at 1. The manipulator's orthographic pan relies on this.
        projection[0][0] = 2.0 / (w * zoom);
        projection[1][1] = 2.0 / (h * zoom);
        projection[2][2] = r;
        projection[3][2] = nearPlane * r;
    }

    // A film offset on either axis shifts the picture.
    const double offsetX = FilmOffsetX.Get();
    const double offsetY = FilmOffsetY.Get();
    if (offsetX != 0.0 || offsetY != 0.0)
    {
        double sx = kCentimetresPerInch * offsetX;
        double sy = kCentimetresPerInch * offsetY;
        if (type == eOrthogonal)
        {
            sx *= OrthoZoom.Get();
            sy *= OrthoZoom.Get();
        }
        // The offset becomes a fraction of the film size, doubled because the screen range from -1
        // to 1 is two units wide. An offset of 0.25 inch on 1 inch film shifts the picture by 0.5.
        const double tx = 2.0 * (sx / filmWidthCm);
        const double ty = 2.0 * (sy / (kCentimetresPerInch * filmHeight));
        DezAMatrix shift;
        shift.SetT(DezVector4(-tx, -ty, 0.0, 1.0));
        projection = DezMatrix(shift) * projection;
    }
    return projection;
}

DezMatrix DezCamera::ComputeWorldToScreen(int pixelWidth, int pixelHeight,
                                          const DezAMatrix& worldToCamera) const
{
    const DezMatrix projection = ComputeProjectionMatrix(pixelWidth, pixelHeight, true);
    // An identity projection means the inputs were unusable. The identity is then returned as a
    // whole, without worldToCamera, so a caller can recognize the failure by comparing.
    if (projection == IdentityMatrix())
        return IdentityMatrix();
    // The camera looks along its X axis; the projection expects it along -Z.
    const DezAMatrix turn(DezVector4(0.0, 0.0, 0.0), DezVector4(0.0, 90.0, 0.0), DezVector4(1.0, 1.0, 1.0));
    // The rightmost factor acts first: world to camera, then the turn onto -Z, then the
    // projection.
    return (projection * DezMatrix(turn)) * DezMatrix(worldToCamera);
}

DezVector4 DezCamera::ComputeScreenToWorld(float x, float y, float width, float height,
                                           const DezTime& time) const
{
    // Pixels become the range -1 to 1, with Y reversed because pixel rows count downward. At width
    // 800, x = 600 gives 0.5; at height 600, y = 150 gives 0.5.
    const float nx = (x + x) / width - 1.0f;
    const float ny = 1.0f + (-2.0f * y) / height;
    const DezMatrix projection =
        ComputeProjectionMatrix(static_cast<int>(width), static_cast<int>(height), width > height);
    const DezVector4 position = EvaluatePosition(time);
    const DezVector4 lookAt = EvaluateLookAtPosition(time);
    // This evaluation also updates mLastUp, so converting a screen position can influence the sign
    // of a later up direction.
    const DezVector4 up = EvaluateUpDirection(position, lookAt, time);
    DezMatrix view;
    view.SetLookAtRH(position, lookAt, up);
    const DezMatrix inverse = (projection * view).Inverse();
    const DezVector4 a = inverse.MultNormalize(DezVector4(nx, ny, NearPlane.Get(), 1.0));
    const DezVector4 b = inverse.MultNormalize(DezVector4(nx, ny, FarPlane.Get(), 1.0));
    // Both points lie under the same pixel, so their difference is a unit direction, not a
    // position. FrameScreenPosition negates it for its pick ray.
    return Normalized(a - b);
}

bool DezCamera::IsPointInView(const DezMatrix& worldToScreen, const DezMatrix& worldToCamera,
                              const DezVector4& point) const
{
    const DezVector4 p(point[0], point[1], point[2], 1.0);
    const DezVector4 c = worldToCamera.MultNormalize(p);
    const DezVector4 s = worldToScreen.MultNormalize(p);
    // Depth is read from X because the camera looks along that axis. The bounds are inclusive: a
    // point exactly on a plane or a screen edge is in view.
    return NearPlane.Get() <= c[0] && c[0] <= FarPlane.Get() && -1.0 <= s[0] && s[0] <= 1.0 && -1.0 <= s[1] &&
           s[1] <= 1.0;
}

// Takes eight corners; a null pointer counts as not in view. The box is rejected only if all
// corners lie beyond the same limit, so a large box surrounding the view is accepted even with no
// corner inside it.
bool DezCamera::IsBoundingBoxInView(const DezMatrix& worldToScreen, const DezMatrix& worldToCamera,
                                    const DezVector4* corners) const
{
    if (!corners)
        return false;
    const double nearPlane = NearPlane.Get();
    const double farPlane = FarPlane.Get();
    bool beforeFar = false;
    bool beyondNear = false;
    for (int i = 0; i < 8; ++i)
    {
        const DezVector4 c =
            worldToCamera.MultNormalize(DezVector4(corners[i][0], corners[i][1], corners[i][2], 1.0));
        // The two flags may be set by different corners. With planes at 10 and 100, corners at
        // depths 5 and 200 set both, since the box spans the whole range.
        beyondNear = beyondNear || c[0] >= nearPlane;
        beforeFar = beforeFar || c[0] <= farPlane;
    }
    if (!beyondNear || !beforeFar)
        return false;
    bool right = false, left = false, below = false, above = false;
    for (int i = 0; i < 8; ++i)
    {
        const DezVector4 s = worldToScreen.MultNormalize(corners[i]);
        // Each flag says that some corner is on the inner side of one screen edge: right of the
        // left edge, left of the right one, below the top, above the bottom. The comparisons are
        // strict, so a box that merely touches an edge is out.
        right = right || s[0] > -1.0;
        left = left || s[0] < 1.0;
        below = below || s[1] < 1.0;
        above = above || s[1] > -1.0;
    }
    return right && left && below && above;
}

} // namespace diviva
