// The key work shared by the animation-curve filters and their key-frame twins: both
// families end up on the engine curves (KFCurve), so the loops live here once.
#pragma once

#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezAnimCurveNode;
class DezRotationOrder;

namespace curvefilter
{

/// The rotation order of the node whose property the curve node drives ("RotationOrder");
/// XYZ when it drives no node.
DezEuler::EOrder DrivenNodeRotationOrder(DezAnimCurveNode& curveNode);

/// The layer type of an Euler rotation curve node.
constexpr int kEulerRotation = KFCurveNode::eLayerTypeRotation;

/// The threshold of the constant-key reducers for a curve node of that name (or
/// whose parent has it): rotation, scaling or translation, else the default.
double ThresholdForChannel(const char* name, const char* parentName, double rotation, double scaling,
                           double translation, double fallback);

/// Pure translation, rotation (XYZ Euler degrees) and scaling matrices.
inline DezAMatrix TranslationMatrix(const DezVector4& t)
{
    DezAMatrix m;
    m.SetT(t);
    return m;
}
inline DezAMatrix RotationMatrix(const DezVector4& r)
{
    DezAMatrix m;
    m.SetR(r);
    return m;
}
inline DezAMatrix ScalingMatrix(const DezVector4& s)
{
    DezAMatrix m;
    m.SetS(s);
    return m;
}

/// A key-frame curve owned for the length of a filter call.
struct OwnedCurve
{
    KFCurve* curve;
    explicit OwnedCurve(KFCurve* owned = nullptr) : curve(owned) {}
    OwnedCurve(const OwnedCurve&) = delete;
    OwnedCurve& operator=(const OwnedCurve&) = delete;
    ~OwnedCurve()
    {
        if (curve)
            curve->Destroy();
    }
};

inline float KeyValue(const KFCurve& curve, int index)
{
    return curve.InternalPriKeyGetPtr(index)->mValue;
}
inline DezTime KeyTime(const KFCurve& curve, int index)
{
    return curve.InternalPriKeyGetPtr(index)->mTime;
}
/// Writes a key value and records the value event.
void SetKeyValue(KFCurve& curve, int index, float value);

/// The last key at or before start (at least 0); -1 without keys.
int StartKey(KFCurve& curve, DezTime start);
/// The first key at or after stop (at most the last key); with roundUp false the last
/// key at or before it (the key-frame filters' rule); -1 without keys.
int StopKey(KFCurve& curve, DezTime stop, bool roundUp = true);

/// Why a set of curves needs synchronising: 0 it does not, 1 key counts differ,
/// 2 key times differ.
int KeySyncNeed(KFCurve* const* curves, int count);
/// Gives every curve a key at every key time of any curve within [start, stop], the
/// new keys holding the value the curve had there. Needs two curves or more.
void SyncKeys(KFCurve* const* curves, int count, DezTime start, DezTime stop);

/// Angle squared over distance squared between two XYZ Euler triples (degrees): near 1
/// for a direct path, small for far-apart triples of a small real rotation.
double InterpolationQualityFactor(const DezVector4& a, const DezVector4& b);

struct UnrollSettings
{
    int rotationOrder = 0;
    bool testForPath = false;
    double qualityTolerance = 0.25;
    bool forceAutoTangents = false;
};
/// Rewrites keys first..last of three key-synchronised X, Y, Z curves so that every
/// triple is the equivalent one nearest the previous reference.
void UnrollKeys(KFCurve* const xyz[3], int first, int last, const UnrollSettings& settings);

/// Fills the empty results (settings of the sources) with keys 0 .. first of the
/// sources, then walks keys first + 1 .. of the count (3, or 4 with the fourth carried
/// along) sources, up to the last key all of them have: each triple goes onto the Euler
/// branch nearest the previous one, and where two are still 75 squared degrees apart,
/// rotations taken between them are inserted, halving the step down to 1/1200 s.
/// Written keys are cubic with time-independent auto tangents; keys past the walk are
/// copied as they are.
void KillGimbal(KFCurve* const* sources, int count, int first, const DezRotationOrder& order,
                KFCurve* const* results);
/// Joins unrolled X, Y, Z work curves to the parts of the inputs outside [start, stop]
/// (whole-turn and flip offsets carried on both sides) and writes them into the inputs.
void WriteBackEuler(KFCurve* const inputs[3], KFCurve* const work[3], DezTime start, DezTime stop,
                    const DezRotationOrder& order);

struct ConstantKeySettings
{
    DezTime start;
    DezTime stop;
    double tolerance = 0.009;
    bool keepFirstAndLast = false;
    bool keepOneKey = false;
    bool keepNotPureAuto = true;
    /// Key-frame rules: a cubic key passes as pure cubic auto when keepNotPureAuto; a
    /// curve left without keys keeps its former first value. Otherwise the animation
    /// curve rules: the auto bit is required and both auto values must be 0.
    bool legacy = false;
};
/// Keys key - 2 .. key + 2 that lie within [first, last] (and the curve) hold values
/// in [low, high] and, when cubic, flat automatic tangents (rules of settings.legacy).
bool IsKeyConstant(KFCurve& curve, int key, int first, int last, double low, double high, bool notPureAuto,
                   bool legacy);

/// Removes the runs of keys that lie on flat stretches (with two neighbours on each
/// side inside the value band). The curve must have keys.
void ReduceConstantKeys(KFCurve& curve, const ConstantKeySettings& settings);

/// Fills target with a key every period from start to stop (and one exactly at stop
/// when the span is not a whole number of periods), valued as source there. With
/// keepKind each key takes the interpolation of the source key at or before it;
/// otherwise every key is cubic. Cubic keys get auto tangents.
void ResampleKeys(KFCurve& source, KFCurve& target, DezTime start, DezTime stop, DezTime period, bool keepKind);
/// dest = the keys of original before start and after stop around every key of inner.
void MergeKeys(KFCurve& original, KFCurve& inner, KFCurve& dest, DezTime start, DezTime stop);

/// True when the node's tree (layers aside) has keys and all of them are constant-interpolated.
bool AllKeysConstant(KFCurveNode& node);

} // namespace curvefilter
} // namespace diviva
