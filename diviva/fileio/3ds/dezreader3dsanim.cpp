// The 3DS reader's animation: the stack "Take 001", the static values and key
// curves of the motions' tracks, and the take's span.
#include "diviva/fileio/3ds/dezreader3ds.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezanimcurvefilterkeyreducer.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <array>
#include <climits>
#include <cmath>

namespace diviva
{

namespace
{

// Frames count at 30 per second, so frame 150 lies at 5 seconds. The count is capped at INT_MAX
// before the cast, since a larger unsigned value would not fit the int that SetTime gets.
DezTime FrameTime(uint32_t frame)
{
    DezTime time;
    time.SetTime(0, 0, 0, static_cast<int>(std::min<uint32_t>(frame, INT_MAX)), 0, DezTime::eFrames30);
    return time;
}

// The track positions of the keys taken: each later than the last taken one.
std::vector<uint32_t> TakenKeys(uint32_t count, const keyheader3ds* keys)
{
    // Holds indices into the key array, not times, so that callers can reach both the key header
    // and the value stored at the same position. Key times 0, 10, 10, 5, 20 give the indices 0, 1,
    // 4. A null key array gives an empty list.
    std::vector<uint32_t> taken;
    if (!keys)
        return taken;
    // Times are compared as 64-bit values, which hold signed and unsigned 32-bit times alike, and
    // the start value lies below frame 0 so that a first key at 0 is taken.
    int64_t last = INT32_MIN;
    for (uint32_t k = 0; k < count; ++k)
        if (static_cast<int64_t>(keys[k].time) > last)
        {
            taken.push_back(k);
            last = keys[k].time;
        }
    return taken;
}

// Turns one angle-axis key, its angle in radians, into a unit quaternion in the scene's Y-up
// frame. The axis is remapped like a position and the angle changes sign: axis (0, 0, 1) with
// angle pi/2 becomes axis (0, 1, 0) with half angle -pi/4, about (0, -0.707, 0, 0.707).
DezQuaternion KeyQuaternion(const kfrotkey3ds& key)
{
    DezVector4 axis(key.x, key.z, -key.y, 0.0);
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // A zero axis is left as it is, which avoids a division by zero; the vector part then stays
    // zero and the key adds no turn.
    if (length > 0.0)
        axis = DezVector4(axis[0] / length, axis[1] / length, axis[2] / length, 0.0);
    const double half = -static_cast<double>(key.angle) / 2.0;
    DezQuaternion q(axis[0] * std::sin(half), axis[1] * std::sin(half), axis[2] * std::sin(half), std::cos(half));
    q.Normalize();
    return q;
}

// Goes through a matrix to get Euler angles. Each quaternion is converted on its own, without
// regard to the key before it, so neighbouring keys may jump by whole turns; AnimateProperty
// unrolls rotation curves for this reason.
DezDouble3 EulerOf(const DezQuaternion& q)
{
    DezAMatrix matrix;
    matrix.SetQ(q);
    const DezVector4 r = matrix.GetR();
    return DezDouble3(r[0], r[1], r[2]);
}

} // namespace

// Writes one track as key curves on the current layer, one curve per channel. `value` fills the
// components for a track position and is called once per taken key, in rising time order; the
// rotation track depends on both. At most three channels fit the component buffer. The result is
// false only when a curve node or curve cannot be had.
bool DezReader3ds::AnimateProperty(DezProperty& property, const std::vector<const char*>& channels,
                                   bool channelsUnderName, uint32_t count, const keyheader3ds* keys,
                                   const std::function<void(uint32_t, double*)>& value, bool rotation)
{
    // Nothing to animate counts as success: the static value that the callers set beforehand stays
    // in place.
    if (count == 0 || !keys || !mAnimation || !mLayer)
        return true;
    if (!property.GetCurveNode(mLayer, true))
        return false;
    const std::string name = property.GetName().Buffer();
    std::vector<DezAnimCurve*> curves;
    for (const char* channel : channels)
    {
        // Scaling asks for its curves by property name and channel; the other tracks ask by
        // channel alone.
        DezAnimCurve* curve = channelsUnderName ? property.GetCurve(mLayer, name.c_str(), channel, true)
                                                : property.GetCurve(mLayer, channel, true);
        if (!curve)
            return false;
        curves.push_back(curve);
    }
    // Keys whose frame does not follow the last one taken are skipped; the curve holds
    // the taken keys densely, in time order.
    const std::vector<uint32_t> taken = TakenKeys(count, keys);
    for (DezAnimCurve* curve : curves)
    {
        curve->ResizeKeyBuffer(static_cast<int>(taken.size()));
        curve->KeyModifyBegin();
    }
    double components[3] = {0.0, 0.0, 0.0};
    for (size_t i = 0; i < taken.size(); ++i)
    {
        const keyheader3ds& key = keys[taken[i]];
        // Evaluated outside the curve loop on purpose: the rotation callback accumulates, so a
        // call per curve would apply each key three times.
        value(taken[i], components);
        // Each flag bit tells whether its spline parameter counts; otherwise 0 is used. Flags of 5
        // take tension and bias from the key and leave continuity at 0.
        const float tension = (key.flags & 1) ? key.tension : 0.0f;
        const float continuity = (key.flags & 2) ? key.continuity : 0.0f;
        const float bias = (key.flags & 4) ? key.bias : 0.0f;
        // The curve's KeySetTCB sets existing keys only: the key is added first (at the
        // end, the times rising).
        const DezTime time = FrameTime(key.time);
        for (size_t c = 0; c < curves.size(); ++c)
        {
            const int index = curves[c]->KeyAdd(time);
            curves[c]->KeySetTCB(index, time, static_cast<float>(components[c]), tension, continuity, bias);
        }
    }
    for (DezAnimCurve* curve : curves)
        curve->KeyModifyEnd();
    // The curves of a rotation are unrolled together, and before the key reducer, so that the
    // reducer works on the unrolled angles.
    if (rotation)
    {
        DezAnimCurveFilterUnroll unroll;
        unroll.SetTestForPath(true);
        unroll.SetQualityTolerance(0.25);
        unroll.Apply(curves.data(), static_cast<int>(curves.size()), nullptr);
    }
    if (mFilter)
    {
        DezAnimCurveFilterKeyReducer reducer;
        reducer.SetPrecision(1.0);
        reducer.Apply(curves.data(), static_cast<int>(curves.size()), nullptr);
    }
    return true;
}

// The static translation comes from the first record, or is zero without one, and is set even when
// animation is off. With a scale of 2, (1, 2, 3) becomes (2, 6, -4).
bool DezReader3ds::CreateTransDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys,
                                              const point3ds* values)
{
    if (!node)
        return false;
    // With mReferenceNode set, the positions are written unscaled.
    const double scale = mReferenceNode ? 1.0 : mScale;
    auto convert = [&](uint32_t k, double* out) {
        out[0] = values[k].x * scale;
        out[1] = values[k].z * scale;
        out[2] = -values[k].y * scale;
    };
    double first[3] = {0.0, 0.0, 0.0};
    if (count && values)
        convert(0, first);
    node->LclTranslation.Set(DezDouble3(first[0], first[1], first[2]));
    return AnimateProperty(node->LclTranslation, {"X", "Y", "Z"}, false, values ? count : 0, keys, convert, false);
}

bool DezReader3ds::CreateRotDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys,
                                            const kfrotkey3ds* values)
{
    if (!node)
        return false;
    const DezDouble3 first = count && values ? EulerOf(KeyQuaternion(values[0])) : DezDouble3(0.0, 0.0, 0.0);
    node->LclRotation.Set(first);
    // The keys are relative: each taken key turns the rotation accumulated so far.
    DezQuaternion accumulated;
    // Captures `accumulated` by reference, so the state lasts from key to key even though the
    // callback is passed on as a std::function. The new key multiplies from the left, and
    // normalizing at each step keeps rounding errors from building up over a long track.
    auto convert = [&](uint32_t k, double* out) {
        accumulated = KeyQuaternion(values[k]) * accumulated;
        accumulated.Normalize();
        const DezDouble3 euler = EulerOf(accumulated);
        for (int c = 0; c < 3; ++c)
            out[c] = euler[c];
    };
    return AnimateProperty(node->LclRotation, {"X", "Y", "Z"}, false, values ? count : 0, keys, convert, true);
}

// Scale factors swap Y and Z but keep their sign, since a negated factor would mirror the object:
// (1, 2, 3) becomes (1, 3, 2). mScale is not applied, and a track without records gives 1 on each
// axis.
bool DezReader3ds::CreateScaleDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys,
                                              const point3ds* values)
{
    if (!node)
        return false;
    auto convert = [&](uint32_t k, double* out) {
        out[0] = values[k].x;
        out[1] = values[k].z;
        out[2] = values[k].y;
    };
    double first[3] = {1.0, 1.0, 1.0};
    if (count && values)
        convert(0, first);
    node->LclScaling.Set(DezDouble3(first[0], first[1], first[2]));
    return AnimateProperty(node->LclScaling, {"X", "Y", "Z"}, true, values ? count : 0, keys, convert, false);
}

bool DezReader3ds::CreateColorDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys,
                                              const fcolor3ds* values)
{
    if (!node)
        return false;
    // Stays invalid when the node carries neither a light nor a marker with a "Color" property,
    // which ends the call below.
    DezProperty property;
    if (DezLight* light = node->GetLight())
        property = light->Color;
    else if (DezMarker* marker = node->GetMarker())
        property = marker->FindProperty("Color");
    if (!property.IsValid())
        return false;
    // Red, green and blue go to the channels X, Y and Z in that order.
    auto convert = [&](uint32_t k, double* out) {
        out[0] = values[k].r;
        out[1] = values[k].g;
        out[2] = values[k].b;
    };
    double first[3] = {1.0, 1.0, 1.0};
    if (count && values)
        convert(0, first);
    property.Set(DezDouble3(first[0], first[1], first[2]));
    return AnimateProperty(property, {"X", "Y", "Z"}, false, values ? count : 0, keys, convert, false);
}

// For properties with a single value: the static value is the first record or `defaultValue`, and
// the one curve uses the property's own name as its channel.
bool DezReader3ds::CreateScalarData(DezProperty property, uint32_t count, const keyheader3ds* keys,
                                    const float* values, double defaultValue)
{
    if (!property.IsValid())
        return false;
    property.Set(count && values ? static_cast<double>(values[0]) : defaultValue);
    // The copy must outlive the call below, because the channel list holds only a pointer into it.
    const std::string name = property.GetName().Buffer();
    return AnimateProperty(property, {name.c_str()}, false, values ? count : 0, keys,
                           [&](uint32_t k, double* out) { out[0] = values[k]; }, false);
}

// Nodes and motions are matched by index, so both lists must stay parallel. Unlike the light and
// camera steps, the first failure, a null node included, ends the import.
bool DezReader3ds::ImportMeshAnim()
{
    for (size_t i = 0; i < mObjectNodes.size(); ++i)
    {
        const kfmesh3ds& motion = *mObjectMotions[i];
        DezNode* node = mObjectNodes[i];
        if (!CreateTransDataFrom3DSAnim(node, motion.posKeyCount, motion.posKeys, motion.positions) ||
            !CreateRotDataFrom3DSAnim(node, motion.rotKeyCount, motion.rotKeys, motion.rotations) ||
            !CreateScaleDataFrom3DSAnim(node, motion.scaleKeyCount, motion.scaleKeys, motion.scales))
            return false;
    }
    return true;
}

// A multiplier of 1.5 gives an intensity of 150. Without a light on the node, or with an index
// past the records, nothing changes.
void DezReader3ds::SetIntensity(DezNode* node, const std::vector<light3ds*>& records, size_t index)
{
    // The light record at the node's own index, not the one matched by name.
    if (DezLight* light = node ? node->GetLight() : nullptr)
        if (index < records.size())
            light->Intensity.Set(static_cast<double>(records[index]->multiplier) * 100.0);
}

// Results are ignored here, so a motion whose node is null or has no colour does not hold up the
// rest.
bool DezReader3ds::ImportOmnilightAnim()
{
    for (size_t i = 0; i < mOmniNodes.size(); ++i)
    {
        const kfomni3ds& motion = *mOmniMotions[i];
        DezNode* node = mOmniNodes[i];
        CreateTransDataFrom3DSAnim(node, motion.posKeyCount, motion.posKeys, motion.positions);
        CreateColorDataFrom3DSAnim(node, motion.colKeyCount, motion.colKeys, motion.colors);
        SetIntensity(node, mOmniRecords, i);
    }
    return true;
}

bool DezReader3ds::ImportSpotlightAnim()
{
    for (size_t i = 0; i < mSpotNodes.size(); ++i)
    {
        const kfspot3ds& motion = *mSpotMotions[i];
        DezNode* node = mSpotNodes[i];
        CreateTransDataFrom3DSAnim(node, motion.posKeyCount, motion.posKeys, motion.positions);
        CreateColorDataFrom3DSAnim(node, motion.colKeyCount, motion.colKeys, motion.colors);
        // Without hotspot records the outer angle becomes 45.
        if (DezLight* light = node ? node->GetLight() : nullptr)
            CreateScalarData(light->OuterAngle, motion.hotKeyCount, motion.hotKeys, motion.hotspots, 45.0);
        SetIntensity(node, mSpotRecords, i);
        // The target moves through its own node, with the same conversion and scale as the light.
        CreateTransDataFrom3DSAnim(mSpotTargetNodes[i], motion.targetKeyCount, motion.targetKeys,
                                   motion.targetPositions);
    }
    return true;
}

bool DezReader3ds::ImportCameraAnim()
{
    for (size_t i = 0; i < mCameraNodes.size(); ++i)
    {
        const kfcamera3ds& motion = *mCameraMotions[i];
        DezNode* node = mCameraNodes[i];
        CreateTransDataFrom3DSAnim(node, motion.posKeyCount, motion.posKeys, motion.positions);
        // Field of view and roll belong to the camera attribute, not the node; without records
        // they become 45 and 0.
        if (DezCamera* camera = node ? node->GetCamera() : nullptr)
        {
            CreateScalarData(camera->FieldOfView, motion.fovKeyCount, motion.fovKeys, motion.fovs, 45.0);
            CreateScalarData(camera->Roll, motion.rollKeyCount, motion.rollKeys, motion.rolls, 0.0);
        }
        CreateTransDataFrom3DSAnim(mCameraTargetNodes[i], motion.targetKeyCount, motion.targetKeys,
                                   motion.targetPositions);
    }
    return true;
}

// The stack and layer must exist before the motion steps run, as AnimateProperty puts its curves
// on mLayer. Those steps also run with animation off, because they set the static transforms,
// colours and intensities.
bool DezReader3ds::ImportAnimation(DezScene& scene)
{
    mStack = nullptr;
    mLayer = nullptr;
    if (mAnimation)
    {
        mStack = DezAnimStack::Create(&scene, "Take 001");
        mLayer = mStack ? DezAnimLayer::Create(&scene, "Base Layer") : nullptr;
        if (mStack && mLayer)
            mStack->AddMember(mLayer);
        else
            mAnimation = false;
    }
    if (!ImportMeshAnim())
        return false;
    ImportOmnilightAnim();
    ImportSpotlightAnim();
    ImportCameraAnim();
    if (!mStack)
        return true;
    DezTimeSpan span;
    // When no usable interval is found, the take spans frames 0 to 150, which is 5 seconds.
    if (!scene.GetRootNode()->GetAnimationInterval(span, mStack) || span.GetStart() > span.GetStop())
        span.Set(FrameTime(0), FrameTime(150));
    DezTakeInfo take;
    // The take carries the stack's name, the same one made active below, so that the two can be
    // matched.
    take.mName = mStack->GetName();
    take.mLocalTimeSpan = span;
    take.mReferenceTimeSpan = span;
    scene.ActiveAnimStackName.Set(DezString(mStack->GetName()));
    scene.SetTakeInfo(take);
    return true;
}

} // namespace diviva
