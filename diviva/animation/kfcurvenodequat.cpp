// KFCurveNode: quaternion interpolation of rotation nodes.
//
// A rotation node holds three Euler angle channels X, Y and Z (degrees). Between
// two X keys the rotation can be interpolated as a quaternion instead of angle by
// angle: the four key rotations around the segment are taken relative to the
// segment's first key, kept on one hemisphere, interpolated (linear, spherical,
// spherical cubic or Bezier with the keys' tangents) and turned back into angles
// in the node's rotation order. Times on a key, outside the keys, or without
// enough channels or keys are evaluated channel by channel.
#include "diviva/animation/kfcurveflagsimpl.h"
#include "diviva/animation/kfcurvenode.h"

#include "diviva/animation/kfcurveglobal.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/math/dezrotationorder.h"

#include <cmath>

namespace diviva
{

namespace
{

using namespace keyflags;

inline double Dot(const DezQuaternion& a, const DezQuaternion& b)
{
    return a.DotProduct(b);
}

// Keeps consecutive quaternions on one hemisphere.
void HemisphereChain(DezQuaternion* q)
{
    // q and -q describe the same rotation, so a negative dot product means only that the sign must
    // change for interpolation to take the short way. q[0] is the anchor and keeps its sign.
    if (Dot(q[0], q[1]) < 0.0)
        q[1] = -q[1];
    if (Dot(q[1], q[2]) < 0.0)
        q[2] = -q[2];
    // This runs after q[2] has its final sign. If q[2] was flipped above, q[3] has to follow the
    // flipped value, so the three tests cannot be reordered.
    if (Dot(q[3], q[2]) < 0.0)
        q[3] = -q[3];
}

DezQuaternion Slerp(const DezQuaternion& a, const DezQuaternion& b, double u)
{
    DezQuaternion out;
    QuaternionSphericalLinearInterpolation(out, a, b, u);
    return out;
}

// Blends component by component, without choosing a sign and without renormalising. Callers put
// both ends on one hemisphere first; otherwise the blend would pass near zero length halfway.
DezQuaternion Lerp(const DezQuaternion& a, const DezQuaternion& b, double u)
{
    DezQuaternion out;
    LinearInterpolate(out, a, b, u);
    return out;
}

// Angles of reference * rotation(q) written into values[0..2].
void WriteAngles(double* values, const DezRotationOrder& order, const DezAMatrix& reference,
                 const DezQuaternion& q)
{
    // q is relative to the reference, so the reference is multiplied back in on the left before
    // the angles are taken. An identity q therefore gives the angles of the reference rotation
    // itself.
    DezAMatrix rotation;
    rotation.SetQ(q);
    DezVector4 angles;
    order.M2V(angles, reference * rotation);
    values[0] = angles[0];
    values[1] = angles[1];
    values[2] = angles[2];
}

// Whether key index of the curve exists and lies at time.
bool KeyAt(KFCurve* curve, int index, DezTime time)
{
    // The null and range tests come first because callers pass Y and Z indices that may be -1 or
    // belong to a channel without a curve. The time must match exactly; a key close to the time
    // does not count.
    return curve && index >= 0 && index < curve->KeyGetCount() &&
           curve->InternalPriKeyRead(index)->mTime == time;
}

double Seconds(DezTime t)
{
    return t.GetSecondDouble();
}

} // namespace

// ---- Free helpers ------------------------------------------------------------------------------

void QuaternionSphericalLinearInterpolation(double* out, const double* a, const double* b, double u)
{
    double cosine = 0.0 + a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double sign = 1.0;
    // A negative cosine means b lies on the far hemisphere. The angle is then measured to -b and
    // the sign goes into b's weight. For a cosine of -0.5 the arc is 60 degrees instead of 120,
    // and u = 1 returns -b, the same rotation as b.
    if (cosine < 0.0)
    {
        cosine = -cosine;
        sign = -1.0;
    }
    double wa;
    double wb;
    // For nearly equal inputs the sine in the divisor goes to zero, so the weights fall back to a
    // linear blend, which is the limit of the spherical one.
    if (1.0 - cosine > 2.220446049250313e-16)
    {
        const double theta = std::acos(cosine);
        const double s = std::sin(theta);
        // With an arc of 90 degrees and u = 0.5 both weights are sin(45)/sin(90), about 0.707,
        // which keeps the result at unit length.
        wa = std::sin(theta * (1.0 - u)) / s;
        wb = sign * std::sin(theta * u) / s;
    }
    else
    {
        wa = 1.0 - u;
        wb = sign * u;
    }
    // Both weights are fixed before the loop and element i reads only a[i] and b[i], so out may be
    // the same array as a or b.
    for (int i = 0; i < 4; ++i)
        out[i] = wa * a[i] + wb * b[i];
}

DezQuaternion doubleImpl(const DezQuaternion& p, const DezQuaternion& q)
{
    // Mirrors p through q, which continues the arc from p to q by the same angle beyond q. With
    // unit quaternions in one plane, p at 0 degrees and q at 30 degrees give 60 degrees.
    return q * (2.0 * p.DotProduct(q)) - p;
}

DezQuaternion BezierPt(const DezQuaternion& prev, const DezQuaternion& cur, const DezQuaternion& next,
                       bool outgoing)
{
    // The mirrored previous key is where the motion would arrive if it simply carried on past cur.
    // Adding next and normalising gives the direction halfway between that and the real next key.
    DezQuaternion a = doubleImpl(prev, cur) + next;
    a.Normalize();
    // The incoming control point lies on the other side of cur, so the direction is mirrored
    // through cur. Both control points of a key thus lie on one great arc, and the curve passes
    // the key without a corner.
    if (!outgoing)
        a = doubleImpl(a, cur);
    // One third of the arc is the spherical counterpart of placing a cubic Bezier control point a
    // third of the tangent away from its key.
    return Slerp(cur, a, 0.3333333333333333);
}

void LinearInterpolate(double* out, const double* a, const double* b, double u)
{
    for (int i = 0; i < 4; ++i)
        out[i] = (1.0 - u) * a[i] + u * b[i];
}

// ---- Segment and key rotations -----------------------------------------------------------------

bool KFCurveNode::QuatSegment(DezTime time, int* hint, double* k, int* f, int* c, DezTime* t, bool& hasNext,
                              bool& hasPrevious, bool onKey)
{
    // Only X must have a curve, because its keys alone define the segment. Y and Z may lack one
    // and then get index -1.
    if (GetCount() < 3 || !mChildren[0]->mFCurve)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        KFCurve* curve = mChildren[i]->mFCurve;
        // The result is a fractional key index: 2.25 lies a quarter of the way from key 2 to key
        // 3, so f is 2, c is 3 and callers use k - f = 0.25 as the interpolation parameter.
        k[i] = curve ? curve->KeyFindAll(time, hint) : -1.0;
        // The range test is written in the negative so that NaN, for which both comparisons are
        // false, is also replaced by -1.
        if (!(k[i] >= -1.0 && k[i] <= 2147483647.0)) // keeps the int conversions defined
            k[i] = -1.0;
        f[i] = static_cast<int>(std::floor(k[i]));
        c[i] = static_cast<int>(std::ceil(k[i]));
    }
    KFCurve* x = mChildren[0]->mFCurve;
    const int count = x->KeyGetCount();
    // Equal floor and ceiling mean that the time is on an X key, which is accepted only with
    // onKey. Only the X indices are checked here, so code that uses the Y and Z ones must check
    // them itself.
    if ((f[0] == c[0] && !onKey) || c[0] < 0 || c[0] >= count || f[0] >= count || f[0] < 0)
        return false;
    hasPrevious = f[0] > 0;
    hasNext = c[0] + 1 < count;
    t[1] = x->InternalPriKeyRead(f[0])->mTime;
    t[2] = x->InternalPriKeyRead(c[0])->mTime;
    // A missing neighbour gets a time one segment length outside. With the only keys at 10 and 20,
    // t becomes 0, 10, 20, 30. hasPrevious, hasNext and t are written only once the segment is
    // accepted.
    const DezTime length = t[2] - t[1];
    t[0] = hasPrevious ? x->InternalPriKeyRead(f[0] - 1)->mTime : t[1] - length;
    t[3] = hasNext ? x->InternalPriKeyRead(c[0] + 1)->mTime : t[2] + length;
    return true;
}

DezAMatrix KFCurveNode::PlainRotationMatrix(DezTime time, int hintIndex)
{
    Scratch angles(ValueCount());
    // The hint is a local copy, so evaluating neighbouring keys does not move the caller's search
    // position.
    int hint = hintIndex;
    Evaluate(angles.Data(), time, &hint);
    // When the node has a curve of its own, that curve's value comes first in the array and the X
    // angle starts at index 1.
    const double* a = angles.Data() + (mFCurve ? 1 : 0);
    DezAMatrix m;
    DezRotationOrder(mRotationOrder).V2M(m, DezVector4(a[0], a[1], a[2], 0.0));
    return m;
}

void KFCurveNode::Make4Quaternions(int f, int c, DezTime t0, DezTime t1, DezTime t2, DezTime t3,
                                   DezQuaternion& q0, DezQuaternion& q1, DezQuaternion& q2, DezQuaternion& q3,
                                   DezAMatrix& m)
{
    // The key indices serve only as search hints; the times decide what is evaluated. At the ends
    // of the curve t0 or t3 lies outside the keys, and the rotation is whatever the node evaluates
    // there.
    DezAMatrix keys[4] = {PlainRotationMatrix(t0, f - 1), PlainRotationMatrix(t1, f),
                          PlainRotationMatrix(t2, c), PlainRotationMatrix(t3, c + 1)};
    m = keys[1];
    // Removing the rotation of key f makes q1 the identity and leaves the others as offsets from
    // it. The caller gets that rotation back in m and must multiply it in again, as WriteAngles
    // does.
    const DezAMatrix inverse = m.Inverse();
    DezQuaternion q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = (inverse * keys[i]).GetQ();
    HemisphereChain(q);
    q0 = q[0];
    q1 = q[1];
    q2 = q[2];
    q3 = q[3];
}

void KFCurveNode::ClassicQuaternions(int f, int c, const DezTime* t, bool hasNext, bool hasPrevious,
                                     DezQuaternion* q, DezAMatrix& reference)
{
    // Same start as Make4Quaternions, but the outer two rotations are replaced below when the
    // curve has no key there, instead of relying on evaluation outside the keys.
    DezAMatrix keys[4] = {PlainRotationMatrix(t[0], f - 1), PlainRotationMatrix(t[1], f),
                          PlainRotationMatrix(t[2], c), PlainRotationMatrix(t[3], c + 1)};
    reference = keys[1];
    const DezAMatrix inverse = reference.Inverse();
    for (int i = 0; i < 4; ++i)
        keys[i] = inverse * keys[i];
    // Mirrored neighbours of the first and last segments.
    if (!hasPrevious)
        keys[0] = keys[2].Inverse();
    // The matrices are already relative to key f, so keys[2] is the step over the segment. A step
    // of 30 degrees puts the missing next key at 60 degrees and the missing previous one at -30.
    // This needs the loop above to have run first.
    if (!hasNext)
        keys[3] = keys[2] * keys[2];
    for (int i = 0; i < 4; ++i)
        q[i] = keys[i].GetQ();
    HemisphereChain(q);
}

void KFCurveNode::ClassicControlPoints(int fX, int cX, int fY, int cY, int fZ, int cZ, const DezTime* t,
                                       const DezQuaternion* q, KFCurveNode* x, KFCurveNode* y, KFCurveNode* z,
                                       const DezAMatrix& reference, DezQuaternion* p)
{
    KFCurve* cx = x->mFCurve;
    KFCurve* cy = y->mFCurve;
    KFCurve* cz = z->mFCurve;
    // p receives the four control points of a cubic Bezier in quaternion space, relative to the
    // reference. X key f shapes p[1] and X key c shapes p[2], each by its own tangent mode, so one
    // segment can mix modes. The nodes must exist, but only X needs a curve.
    const DezTime d01 = t[1] - t[0];
    const DezTime d12 = t[2] - t[1];
    const DezTime d23 = t[3] - t[2];
    const double s01 = Seconds(d01);
    const double s12 = Seconds(d12);
    const double s23 = Seconds(d23);

    // Velocities between the key rotations; a zero-length interval stays unscaled.
    DezQuaternion v01 = q[1] - q[0];
    if (d01 > DezTime(0))
        v01 /= s01;
    DezQuaternion v12 = q[2] - q[1];
    if (d12 > DezTime(0))
        v12 /= s12;
    DezQuaternion v23 = q[3] - q[2];
    if (d23 > DezTime(0))
        v23 /= s23;

    // User tangents are absolute angles while q is relative to key f, so tangent rotations are
    // multiplied by this inverse before they become control points.
    const DezAMatrix inverseReference = reference.Inverse();
    DezAMatrix tangent;

    // Outgoing side of X key f.
    const KPriFCurveKeyAttr* outAttr = cx->InternalPriKeyAttrRead(fX);
    // Without an attribute the flags are zero and the key ends in the last branch, which reads
    // plain Bezier tangents.
    const int outFlags = outAttr ? outAttr->mFlags : 0;
    if ((outFlags & kTangentNibbleMask) == int(DezAnimCurveDef::eTangentTCB))
    {
        const double tension = outAttr->mData[0];
        const double continuity = outAttr->mData[1];
        const double bias = outAttr->GetTCBBias();
        // With no time before the segment there is no incoming velocity to blend, so the segment's
        // own velocity stands in for it.
        const DezQuaternion& left = d01 > DezTime(0) ? v01 : v12;
        // With tension, continuity and bias all zero this is (left + v12) * 0.5, the average of
        // the two velocities. A tension of 1 makes the tangent zero, and p[1] then falls on the
        // key.
        const DezQuaternion t1 =
            (left * ((1.0 + continuity) * (1.0 + bias)) + v12 * ((1.0 - continuity) * (1.0 - bias))) *
            ((1.0 - tension) * 0.5);
        // A cubic Bezier starts with velocity 3 * (p[1] - p[0]) / s12. Solving for p[1] gives the
        // factor of a third of the segment length in seconds.
        p[1] = q[1] + t1 * (s12 / 3.0);
    }
    else if (outFlags & int(DezAnimCurveDef::eTangentAuto))
    {
        double a[4];
        a[0] = cx->KeyGetRightAuto(fX, true);
        // Y and Z contribute their own auto value only if they have a key exactly at the segment
        // start, and not at their first key.
        a[1] = (fY > 0 && KeyAt(cy, fY, t[1])) ? cy->KeyGetRightAuto(fY, true) : 0.0;
        a[2] = (fZ > 0 && KeyAt(cz, fZ, t[1])) ? cz->KeyGetRightAuto(fZ, true) : 0.0;
        // The fourth quaternion component has no angle channel of its own, so it uses the mean of
        // the three: 3, 0 and 0 give 1.
        a[3] = (a[0] + a[1] + a[2]) / 3.0;
        DezQuaternion t1;
        for (int j = 0; j < 4; ++j)
        {
            double derivative = 0.0;
            double toLeft = v01[j];
            double toRight = v12[j];
            KFCURVE_ComputeRightBezierFromAuto(derivative, a[j], toLeft, toRight);
            t1[j] = derivative;
        }
        p[1] = q[1] + t1 * (s12 / 3.0);
    }
    else
    {
        // A Bezier control point sits a third of the segment after the key. A channel without a
        // key at that time has no tangent to read, so its curve is sampled there instead; a
        // channel without a curve counts as 0.
        const DezTime inside = t[1] + DezTime(d12.Get() / 3);
        const double rx = cx->KeyGetRightBezierTangeant(fX);
        const double ry =
            KeyAt(cy, fY, t[1]) ? cy->KeyGetRightBezierTangeant(fY) : (cy ? cy->Evaluate(inside) : 0.0);
        const double rz =
            KeyAt(cz, fZ, t[1]) ? cz->KeyGetRightBezierTangeant(fZ) : (cz ? cz->Evaluate(inside) : 0.0);
        tangent = DezAMatrix();
        tangent.SetR(DezVector4(rx, ry, rz, 0.0));
        p[1] = (inverseReference * tangent).GetQ();
    }

    // Incoming side of X key c.
    const KPriFCurveKeyAttr* inAttr = cx->InternalPriKeyAttrRead(cX);
    const int inFlags = inAttr ? inAttr->mFlags : 0;
    if ((inFlags & kTangentNibbleMask) == int(DezAnimCurveDef::eTangentTCB))
    {
        const double tension = inAttr->mData[0];
        const double continuity = inAttr->mData[1];
        const double bias = inAttr->GetTCBBias();
        // Mirrors the outgoing case: after the last usable interval the segment's own velocity
        // replaces the missing one.
        const DezQuaternion& right = d23 > DezTime(0) ? v23 : v12;
        // The continuity signs are swapped compared with the outgoing tangent, so a nonzero
        // continuity pulls the two sides of a key apart, while zero gives both the same average.
        const DezQuaternion t2 =
            (v12 * ((1.0 - continuity) * (1.0 + bias)) + right * ((1.0 + continuity) * (1.0 - bias))) *
            ((1.0 - tension) * 0.5);
        // The incoming control point lies before its key, hence the negative third: it steps back
        // from q[2] along the tangent.
        p[2] = q[2] + t2 * (s12 / -3.0);
    }
    else if (inFlags & int(DezAnimCurveDef::eTangentAuto))
    {
        double l[4];
        l[0] = cx->KeyGetLeftAuto(cX, true);
        // cy is tested before its key count is read, since the Y node may have no curve. The Z
        // test below follows the same order.
        l[1] =
            (cy && cY < cy->KeyGetCount() - 1 && KeyAt(cy, cY, t[2])) ? cy->KeyGetLeftAuto(cY, true) : l[0];
        l[2] =
            (cz && cZ < cz->KeyGetCount() - 1 && KeyAt(cz, cZ, t[2])) ? cz->KeyGetLeftAuto(cZ, true) : l[0];
        l[3] = (l[0] + l[1] + l[2]) / 3.0;
        DezQuaternion t2;
        for (int j = 0; j < 4; ++j)
        {
            double derivative = 0.0;
            double toLeft = v12[j];
            double toRight = v23[j];
            KFCURVE_ComputeLeftBezierFromAuto(derivative, l[j], toLeft, toRight);
            t2[j] = derivative;
        }
        p[2] = q[2] + t2 * (s12 / -3.0);
    }
    else
    {
        const DezTime inside = t[2] - DezTime(d12.Get() / 3);
        const double lx = cx->KeyGetLeftBezierTangeant(cX);
        const double ly =
            KeyAt(cy, cY, t[2]) ? cy->KeyGetLeftBezierTangeant(cY) : (cy ? cy->Evaluate(inside) : 0.0);
        const double lz =
            KeyAt(cz, cZ, t[2]) ? cz->KeyGetLeftBezierTangeant(cZ) : (cz ? cz->Evaluate(inside) : 0.0);
        tangent = DezAMatrix();
        tangent.SetR(DezVector4(lx, ly, lz, 0.0));
        p[2] = (inverseReference * tangent).GetQ();
    }

    // The end points are exactly the two key rotations, so the curve meets both keys whatever the
    // tangents are.
    p[0] = q[1];
    p[3] = q[2];
    // Tangent rotations come from matrices and may have either sign. The chain starts at p[0] and
    // may flip p[3], which is harmless because -q[2] is the same rotation.
    if (Dot(p[1], p[0]) < 0.0)
        p[1] = -p[1];
    if (Dot(p[2], p[1]) < 0.0)
        p[2] = -p[2];
    if (Dot(p[3], p[2]) < 0.0)
        p[3] = -p[3];
}

// ---- Modes -------------------------------------------------------------------------------------

void KFCurveNode::QuatEvaluateSlerp(double* values, double k, int f, int c, DezTime t0, DezTime t1,
                                    DezTime t2, DezTime t3, bool, bool)
{
    DezQuaternion q[4];
    DezAMatrix reference;
    Make4Quaternions(f, c, t0, t1, t2, t3, q[0], q[1], q[2], q[3], reference);
    // Only the two keys of the segment take part; the outer quaternions influence nothing but the
    // sign chain.
    WriteAngles(values, DezRotationOrder(mRotationOrder), reference, Slerp(q[1], q[2], k - f));
}

void KFCurveNode::QuatEvaluateCubic(double* values, double k, int f, int c, DezTime t0, DezTime t1,
                                    DezTime t2, DezTime t3, bool, bool)
{
    DezQuaternion q[4];
    DezAMatrix reference;
    Make4Quaternions(f, c, t0, t1, t2, t3, q[0], q[1], q[2], q[3], reference);
    const double u = k - f;
    const DezQuaternion a = BezierPt(q[0], q[1], q[2], true);
    const DezQuaternion b = BezierPt(q[1], q[2], q[3], false);
    // De Casteljau's scheme with Slerp in place of linear blends, which keeps each intermediate
    // point on the unit sphere. At u = 0 it collapses to q[1] and at u = 1 to q[2].
    const DezQuaternion s1 = Slerp(q[1], a, u);
    const DezQuaternion s2 = Slerp(a, b, u);
    const DezQuaternion s3 = Slerp(b, q[2], u);
    const DezQuaternion s12 = Slerp(s1, s2, u);
    const DezQuaternion s23 = Slerp(s2, s3, u);
    WriteAngles(values, DezRotationOrder(mRotationOrder), reference, Slerp(s12, s23, u));
}

void KFCurveNode::QuatEvaluateTangentDependent(double* values, DezTime time, int* hint, bool, double kX,
                                               int fX, int cX, double, int, int, double, int, int,
                                               bool hasNext, bool hasPrevious, KFCurveNode* x, KFCurveNode*,
                                               KFCurveNode*)
{
    double k[3];
    int f[3];
    int c[3];
    DezTime t[4];
    bool next = hasNext;
    bool previous = hasPrevious;
    // The segment is looked up again because the parameters carry the key indices but not the four
    // times that the quaternions need.
    if (!QuatSegment(time, hint, k, f, c, t, next, previous))
        return;
    const int flags = x->mFCurve->KeyGetFlags(fX);
    // The first key of the segment decides. A constant key holds one of the two key rotations, the
    // later one if its flag asks for it. Any other interpolation, linear included, continues to
    // the cubic below.
    if ((flags & kInterpolationMask) == int(DezAnimCurveDef::eInterpolationConstant))
    {
        DezQuaternion q[4];
        DezAMatrix reference;
        Make4Quaternions(fX, cX, t[0], t[1], t[2], t[3], q[0], q[1], q[2], q[3], reference);
        const bool takeNext = (flags & int(DezAnimCurveDef::eConstantNext)) != 0;
        WriteAngles(values, DezRotationOrder(mRotationOrder), reference, takeNext ? q[2] : q[1]);
        return;
    }
    QuatEvaluateCubic(values, kX, fX, cX, t[0], t[1], t[2], t[3], next, previous);
}

void KFCurveNode::QuatEvaluateClassic(double* values, DezTime time, int* hint, bool candidate, double kX,
                                      int fX, int cX, double, int fY, int cY, double, int fZ, int cZ,
                                      bool hasNext, bool hasPrevious, KFCurveNode* x, KFCurveNode* y,
                                      KFCurveNode* z)
{
    DezTime t[4];
    {
        double k[3];
        int f[3];
        int c[3];
        if (!QuatSegment(time, hint, k, f, c, t, hasNext, hasPrevious))
            return;
    }
    DezQuaternion q[4];
    DezAMatrix reference;
    ClassicQuaternions(fX, cX, t, hasNext, hasPrevious, q, reference);
    const double u = kX - fX;
    const DezRotationOrder order(mRotationOrder);
    const int interpolation = x->mFCurve->KeyGetFlags(fX) & kInterpolationMask;
    if (interpolation == int(DezAnimCurveDef::eInterpolationLinear))
    {
        WriteAngles(values, order, reference, Lerp(q[1], q[2], u));
        return;
    }
    // Neither linear nor cubic: each child is evaluated by itself. GeneralEvaluate returns the
    // position for the next child's values, which is why the cursor is passed along.
    if (interpolation != int(DezAnimCurveDef::eInterpolationCubic))
    {
        double* cursor = values;
        const int count = GetCount();
        for (int i = 0; i < count; ++i)
            cursor = mChildren[i]->GeneralEvaluate(cursor, time, hint, candidate);
        return;
    }
    DezQuaternion p[4];
    ClassicControlPoints(fX, cX, fY, cY, fZ, cZ, t, q, x, y, z, reference, p);
    // De Casteljau with linear blends. The control points built from velocities are not unit
    // quaternions, so the whole curve is evaluated in plain four-component space.
    const DezQuaternion a = Lerp(p[0], p[1], u);
    const DezQuaternion b = Lerp(p[1], p[2], u);
    const DezQuaternion c = Lerp(p[2], p[3], u);
    const DezQuaternion d = Lerp(a, b, u);
    const DezQuaternion e = Lerp(b, c, u);
    WriteAngles(values, order, reference, Lerp(d, e, u));
}

void KFCurveNode::RotationNodeEvaluate(double* values, DezTime time, int* hint, bool candidate, bool)
{
    const int count = GetCount();
    KFCurveNode* x = Get(0);
    KFCurveNode* y = Get(1);
    KFCurveNode* z = Get(2);
    auto channelWise = [&]()
    {
        double* cursor = values;
        for (int i = 0; i < count; ++i)
            cursor = mChildren[i]->GeneralEvaluate(cursor, time, hint, candidate);
    };
    // One key or none gives no segment to interpolate, and a missing child or X curve leaves
    // nothing to build a rotation from, so the channels are evaluated separately.
    if (mUseQuaternion == eQuatInterpOff || !x || !y || !z || !x->mFCurve || x->mFCurve->KeyGetCount() <= 1)
    {
        channelWise();
        return;
    }
    double k[3];
    int f[3];
    int c[3];
    DezTime t[4];
    bool hasNext = false;
    bool hasPrevious = false;
    // Fails for a time on an X key or outside the X keys, where angles channel by channel are used
    // instead.
    if (!QuatSegment(time, hint, k, f, c, t, hasNext, hasPrevious))
    {
        channelWise();
        return;
    }
    switch (mUseQuaternion)
    {
    case eQuatInterpClassic:
        QuatEvaluateClassic(values, time, hint, candidate, k[0], f[0], c[0], k[1], f[1], c[1], k[2], f[2],
                            c[2], hasNext, hasPrevious, x, y, z);
        break;
    case eQuatInterpSlerp:
        QuatEvaluateSlerp(values, k[0], f[0], c[0], t[0], t[1], t[2], t[3], hasNext, hasPrevious);
        break;
    case eQuatInterpCubic:
        QuatEvaluateCubic(values, k[0], f[0], c[0], t[0], t[1], t[2], t[3], hasNext, hasPrevious);
        break;
    case eQuatInterpTangentDependent:
        QuatEvaluateTangentDependent(values, time, hint, candidate, k[0], f[0], c[0], k[1], f[1], c[1], k[2],
                                     f[2], c[2], hasNext, hasPrevious, x, y, z);
        break;
    default:
        return;
    }
    // The quaternion modes yield angles without going through the children's own evaluation, so
    // the children's candidate state is brought in line with the result here.
    if (candidate)
    {
        for (int i = 0; i < 3; ++i)
        {
            KFCurveNode* child = mChildren[i];
            if (child->mFCurve)
                child->mFCurve->CandidateClear();
            // Total candidates are recorded only on layer 0; on other layers the curve candidates
            // are still cleared.
            if (mLayerID == 0)
            {
                child->mCandidateTotalMethod = 2;
                child->mCandidateTotalTime = time;
                child->mCandidateTotalValue[0] = values[i];
            }
        }
    }
}

void KFCurveNode::GetQuaternionInterpolationBezierPoints(DezTime time, DezQuaternion& p0, DezQuaternion& p1,
                                                         DezQuaternion& p2, DezQuaternion& p3)
{
    KFCurveNode* x = Get(0);
    KFCurveNode* y = Get(1);
    KFCurveNode* z = Get(2);
    if (mUseQuaternion == eQuatInterpOff || !x || !y || !z || !x->mFCurve || x->mFCurve->KeyGetCount() == 0)
        return;
    double k[3];
    int f[3];
    int c[3];
    DezTime t[4];
    bool hasNext = false;
    bool hasPrevious = false;
    // onKey accepts a time on a key, so f and c may be equal and the segment has zero length. On
    // failure p0 to p3 keep the values the caller gave them.
    if (!QuatSegment(time, nullptr, k, f, c, t, hasNext, hasPrevious, true))
        return;
    DezQuaternion q[4];
    DezAMatrix reference;
    ClassicQuaternions(f[0], c[0], t, hasNext, hasPrevious, q, reference);
    const DezQuaternion qref = reference.GetQ();
    DezQuaternion p[4];
    const int interpolation = x->mFCurve->KeyGetFlags(f[0]) & kInterpolationMask;
    if (interpolation == int(DezAnimCurveDef::eInterpolationCubic))
    {
        ClassicControlPoints(f[0], c[0], f[1], c[1], f[2], c[2], t, q, x, y, z, reference, p);
    }
    else if (interpolation == int(DezAnimCurveDef::eInterpolationLinear))
    {
        p[0] = q[1];
        p[3] = q[2];
        // Control points at one and two thirds of the chord make the cubic Bezier run along the
        // straight blend at even speed, the same path as Lerp(q[1], q[2], u).
        const DezQuaternion d = (q[2] - q[1]) / 3.0;
        p[1] = p[0] + d;
        p[2] = p[0] + d * 2.0;
    }
    else if (interpolation == int(DezAnimCurveDef::eInterpolationConstant))
    {
        p[0] = q[1];
        p[1] = q[2];
        p[2] = q[1];
        p[3] = q[2];
    }
    else
    {
        return;
    }
    // The cubic case arrives already chained and passes unchanged; the tests matter for points
    // taken straight from the keys.
    if (Dot(p[1], p[0]) < 0.0)
        p[1] = -p[1];
    if (Dot(p[2], p[1]) < 0.0)
        p[2] = -p[2];
    if (Dot(p[3], p[2]) < 0.0)
        p[3] = -p[3];
    // The points are relative to key f until now. Multiplying by the reference on the left returns
    // them to the node's own space.
    p0 = qref.Product(p[0]);
    p1 = qref.Product(p[1]);
    p2 = qref.Product(p[2]);
    p3 = qref.Product(p[3]);
}

} // namespace diviva
