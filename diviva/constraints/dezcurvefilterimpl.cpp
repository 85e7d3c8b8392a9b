/*
 * Holds the key-level work behind the curve filters: aligning keys, unrolling and subdividing
 * Euler rotations, removing constant keys, resampling and merging. The rotation functions read the
 * same key index from several curves as one rotation, so the curves should first be checked with
 * KeySyncNeed and aligned with SyncKeys. StartKey and StopKey turn a time span into the index
 * range the key walks use. Heavier edits are assembled in a separate curve and copied back at the
 * end, which keeps long curves cheap and lets the original be read meanwhile.
 */
#include "diviva/constraints/dezcurvefilterimpl.h"

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/constraints/dezanimcurvefilter.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/scenegraph/deznode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace diviva::curvefilter
{

namespace
{
bool NameIs(const char* name, const char* shortName, const char* longName)
{
    return std::strcmp(name, shortName) == 0 || std::strcmp(name, longName) == 0;
}
} // namespace

// Walks the destinations of the node's root property and takes the rotation order of the first one
// owned by a DezNode; further nodes are not looked at. Without such a node the order is XYZ.
DezEuler::EOrder DrivenNodeRotationOrder(DezAnimCurveNode& curveNode)
{
    for (int i = 0, count = curveNode.mRootProperty.GetDstPropertyCount(); i < count; ++i)
    {
        const DezProperty property = curveNode.mRootProperty.GetDstProperty(i);
        DezObject* owner = property.IsValid() ? property.GetDezObject() : nullptr;
        if (owner && owner->Is<DezNode>())
            return static_cast<DezNode*>(owner)->RotationOrder.Get();
    }
    return DezEuler::eOrderXYZ;
}

// A channel matches by its own name or by its parent's, so a channel "X" under "S" gets the
// scaling threshold. Rotation is tested first, then scaling, then translation, and the first match
// wins. Both names go to strcmp and must not be null.
double ThresholdForChannel(const char* name, const char* parentName, double rotation, double scaling,
                           double translation, double fallback)
{
    if (NameIs(name, "R", "Lcl Rotation") || NameIs(parentName, "R", "Lcl Rotation"))
        return rotation;
    if (NameIs(name, "S", "Lcl Scaling") || NameIs(parentName, "S", "Lcl Scaling"))
        return scaling;
    if (NameIs(name, "T", "Lcl Translation") || NameIs(parentName, "T", "Lcl Translation"))
        return translation;
    return fallback;
}

namespace
{

using Def = DezAnimCurveDef;

constexpr int kValueEvent = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE;
// Mask for the tangent mode bits within a key's flags.
constexpr int kTangentNibble = 0x0F00;

bool IsCubic(int flags)
{
    return (flags & Def::eInterpolationCubic) != 0;
}

} // namespace

void SetKeyValue(KFCurve& curve, int index, float value)
{
    // The value is written straight into the key's storage, so the change event has to be raised
    // by hand on the next line.
    curve.InternalPriKeyGetPtr(index)->mValue = value;
    curve.CallbackAddEvent(kValueEvent, index);
}

int StartKey(KFCurve& curve, DezTime start)
{
    const int count = curve.KeyGetCount();
    if (count == 0)
        return -1;
    const DezTime time = std::max(start, KeyTime(curve, 0));
    const int index = static_cast<int>(std::floor(curve.KeyFind(time)));
    return std::max(index, 0);
}

// Counterpart of StartKey for the end of the span, with -1 for a curve without keys. At a position
// of 2.5, roundUp gives key 3, which takes in the key just past stop; otherwise the result is key
// 2.
int StopKey(KFCurve& curve, DezTime stop, bool roundUp)
{
    const int count = curve.KeyGetCount();
    if (count == 0)
        return -1;
    const DezTime time = std::min(stop, KeyTime(curve, count - 1));
    const double found = curve.KeyFind(time);
    const int index = static_cast<int>(roundUp ? std::ceil(found) : std::floor(found));
    return std::clamp(index, 0, count - 1);
}

// Returns 0 when the keys line up, 1 when the key counts differ and 2 when the counts agree but
// some time does not. The counts are compared first because the time loop uses the first curve's
// count to index every curve. At least one curve is needed.
int KeySyncNeed(KFCurve* const* curves, int count)
{
    const int keys = curves[0]->KeyGetCount();
    for (int c = 1; c < count; ++c)
    {
        if (curves[c]->KeyGetCount() != keys)
            return 1;
    }
    for (int c = 1; c < count; ++c)
    {
        for (int i = 0; i < keys; ++i)
        {
            if (KeyTime(*curves[c], i) != KeyTime(*curves[0], i))
                return 2;
        }
    }
    return 0;
}

namespace
{

// Every distinct key time of the curves from start to stop, in order (a key at minus
// infinity is never one).
std::vector<DezTime> MergedKeyTimes(KFCurve* const* curves, int count, DezTime start, DezTime stop)
{
    std::vector<DezTime> times;
    for (int c = 0; c < count; ++c)
    {
        const KFCurve& curve = *curves[c];
        for (int i = 0, keys = curve.KeyGetCount(); i < keys; ++i)
        {
            const DezTime time = KeyTime(curve, i);
            if (time >= start && time <= stop && time != DezTimeMinusInfinite)
                times.push_back(time);
        }
    }
    // unique drops only neighbouring duplicates, so the times must be sorted first.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Gives the curve a key at each of the times, each inserted key shaped by the curve's
// own insertion and holding the value the curve had there.
//
// Inserting into the middle of a full curve shifts every later key, which makes many
// insertions quadratic. The curve is rebuilt instead: its keys are appended in order,
// and each insertion happens while only the next few original keys are in place (an
// insertion looks at the keys on each side and at their neighbours), so it shifts a
// handful of keys. A key inserted before the first key is the one exception: the
// curve's value there comes from its extrapolation, which may depend on every key, so
// that single insertion runs on a full copy.
void SyncCurveKeys(KFCurve& curve, const std::vector<DezTime>& times)
{
    // The curve is emptied below, so both the original keys and the values at the new times are
    // read from this copy.
    const OwnedCurve original(curve.Copy());
    KFCurve& source = *original.curve;
    const int keys = source.KeyGetCount();
    constexpr int kKeysAhead = 3;

    curve.KeyModifyBegin();
    curve.KeyClear();
    curve.ResizeKeyBuffer(keys + static_cast<int>(times.size()), false);
    int evalHint = -1;
    int appended = 0; // original keys already back in the curve
    size_t first = 0;
    // Only the earliest time needs the full copy. Once its key stands in front, any later time
    // that still precedes the first original key lies between two keys.
    if (!times.empty() && keys > 0 && times[0] < KeyTime(source, 0))
    {
        const OwnedCurve full(source.Copy());
        const int index = full.curve->KeyInsert(times[0]);
        SetKeyValue(*full.curve, index, source.Evaluate(times[0], &evalHint));
        // Key 0 of the full copy is the inserted one and key 1 is the first original key, hence
        // one original key counts as appended.
        for (int i = 0; i < 2; ++i)
            curve.KeyAppend(KeyTime(*full.curve, i), full.curve, i);
        appended = 1;
        first = 1;
    }
    int next = appended; // the first original key not before the time being inserted
    for (size_t k = first; k < times.size(); ++k)
    {
        const DezTime time = times[k];
        while (next < keys && KeyTime(source, next) < time)
            ++next;
        // With original keys at 0, 10, 20, 30 and 40 and an insertion at 15, next is 2 and keys 2
        // to 4 are put in place before the insertion.
        for (const int needed = std::min(keys, next + kKeysAhead); appended < needed; ++appended)
            curve.KeyAppend(KeyTime(source, appended), &source, appended);
        const int index = curve.KeyInsert(time);
        // Evaluates the untouched source, since the partly rebuilt curve lacks later keys and
        // could give another value.
        SetKeyValue(curve, index, source.Evaluate(time, &evalHint));
    }
    for (; appended < keys; ++appended)
        curve.KeyAppend(KeyTime(source, appended), &source, appended);
    curve.KeyModifyEnd();
}

} // namespace

// The times are gathered from all curves before the first one changes, so every curve receives the
// same list. Keys outside the span are not aligned with the other curves.
void SyncKeys(KFCurve* const* curves, int count, DezTime start, DezTime stop)
{
    const std::vector<DezTime> times = MergedKeyTimes(curves, count, start, stop);
    for (int c = 0; c < count; ++c)
        SyncCurveKeys(*curves[c], times);
}

// Compares the real turn between two Euler triples with the distance between their angles: the
// squared turn in degrees over the squared distance. From (0, 0, 0) to (10, 0, 0) the turn is 10
// degrees and the result 100 / 100 = 1. A low value means the angles travel far for a small turn.
double InterpolationQualityFactor(const DezVector4& a, const DezVector4& b)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const double distance = dx * dx + dy * dy + dz * dz;
    DezAMatrix ma, mb;
    ma.SetR(a);
    mb.SetR(b);
    const DezQuaternion q = (ma.Inverse() * mb).GetQ();
    // Rounding can push w slightly past 1 in size, where acos would return NaN.
    const double w = std::clamp(q.GetAt(3), -1.0, 1.0);
    const double angle = 2.0 * std::acos(w) * 57.29577951308232;
    // Nearly identical triples would divide by almost zero, so they get a fixed high score.
    return distance > 2.220446049250313e-16 ? angle * angle / distance : 100.0;
}

// Rewrites each key's angles as the equivalent triple near a running reference, so an X of -170
// after 170 can become 190, a step of 20 instead of 340. Index j is read from all three curves as
// one rotation, so their keys must line up. Times and key counts stay the same.
void UnrollKeys(KFCurve* const xyz[3], int first, int last, const UnrollSettings& settings)
{
    const DezRotationOrder order(settings.rotationOrder);
    DezVector4 reference(0.0, 0.0, 0.0);
    // A range that starts later takes its own first key as the reference, whereas one that starts
    // at key 0 is pulled towards zero angles.
    if (first > 0)
        reference.Set(KeyValue(*xyz[0], first), KeyValue(*xyz[1], first), KeyValue(*xyz[2], first));
    for (int j = first; j <= last; ++j)
    {
        const DezVector4 current(KeyValue(*xyz[0], j), KeyValue(*xyz[1], j), KeyValue(*xyz[2], j));
        DezVector4 result;
        const bool flipped = order.V2VRef(result, current, reference);
        for (int axis = 0; axis < 3; ++axis)
            SetKeyValue(*xyz[axis], j, static_cast<float>(result[axis]));
        if (settings.forceAutoTangents && flipped)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                KFCurve& curve = *xyz[axis];
                const int flags = curve.KeyGetFlags(j);
                // Only cubic keys with user tangents are reset, whether or not the tangent is
                // broken; the break bit is masked out before the comparison.
                if (!IsCubic(flags) || ((flags & kTangentNibble) & ~Def::eTangentGenericBreak) != Def::eTangentUser)
                    continue;
                curve.KeySetTangeantMode(j, Def::eTangentAuto | Def::eTangentGenericTimeIndependent |
                                                Def::eTangentGenericClampProgressive);
                curve.KeySetLeftDerivative(j, 0.0f);
                curve.KeySetRightDerivative(j, 0.0f);
                curve.KeySetLeftTangeantWeight(j, 1.0f / 3.0f, true);
                curve.KeySetRightTangeantWeight(j, 1.0f / 3.0f, true);
            }
        }
        // With testForPath on, a result that scores below the tolerance is still written but does
        // not become the reference, so the next key is compared with the last accepted one.
        if (!settings.testForPath || InterpolationQualityFactor(reference, result) >= settings.qualityTolerance)
            reference = result;
    }
}

// ---- gimbal killing -----------------------------------------------------------------------------

namespace
{

double SquaredDistance(const DezVector4& a, const DezVector4& b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// Copies the sources into the results and adds keys wherever two neighbouring rotations lie too
// far apart in Euler angles. The results must be other curves than the sources, which are read
// until the end. Curves 0 to 2 are the angles; a fourth, if given, is carried along as an extra
// channel.
void KillGimbal(KFCurve* const* sources, int count, int first, const DezRotationOrder& order,
                KFCurve* const* results)
{
    // Curves that were not key-synchronised may hold different counts: the walk stops at
    // the last key every curve has, and the keys after it stay as they were.
    int keys = sources[0]->KeyGetCount();
    for (int c = 1; c < count; ++c)
        keys = std::min(keys, sources[c]->KeyGetCount());
    for (int c = 0; c < count; ++c)
    {
        results[c]->CopyFrom(*sources[c], false);
        results[c]->ResizeKeyBuffer(sources[c]->KeyGetCount(), false);
        results[c]->KeyModifyBegin();
        // The keys before the start key are kept as they are.
        for (int i = 0; i <= first && i < sources[c]->KeyGetCount(); ++i)
            results[c]->KeyAppend(KeyTime(*sources[c], i), sources[c], i);
    }
    const auto finish = [&]
    {
        for (int c = 0; c < count; ++c)
        {
            // Starts after whichever is later, the walked keys or the ones already copied up to
            // first, so no key is added twice. With 3 shared keys and first at 5, copying resumes
            // at key 6.
            for (int i = std::max(keys, first + 1); i < sources[c]->KeyGetCount(); ++i)
                results[c]->KeyAdd(KeyTime(*sources[c], i), sources[c], i);
            results[c]->KeyModifyEnd();
        }
    };
    // No rotation can be read at first in every curve, so the sources' keys are passed through
    // without subdivision.
    if (first < 0 || first >= keys)
    {
        finish();
        return;
    }
    const unsigned tangent =
        Def::eTangentAuto |
        (KFCurve::sConvertAutoTimeIndepedent ? static_cast<unsigned>(Def::eTangentGenericTimeIndependent) : 0u);
    const auto value = [&](int i)
    {
        DezVector4 v(KeyValue(*sources[0], i), KeyValue(*sources[1], i), KeyValue(*sources[2], i));
        if (count > 3)
            v[3] = KeyValue(*sources[3], i);
        return v;
    };
    const auto write = [&](DezTime time, const DezVector4& v)
    {
        for (int c = 0; c < count; ++c)
        {
            KFCurveKey key{};
            key.Set(time, static_cast<float>(v[c]), Def::eInterpolationCubic, tangent, 0.0f, 0.0f,
                    Def::eWeightedNone, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f);
            results[c]->KeySet(results[c]->KeyGetCount(), key);
        }
    };
    // Smallest time step in seconds: a gap below it is not divided further, which ends both loops
    // even when the angles stay far apart.
    constexpr double kClosest = 1.0 / 1200.0;
    DezVector4 previous = value(first);
    double previousTime = KeyTime(*sources[0], first).GetSecondDouble();
    for (int s = first + 1; s < keys; ++s)
    {
        DezVector4 current = value(s);
        const DezTime exact = KeyTime(*sources[0], s);
        const double t = exact.GetSecondDouble();
        // The target rotation can be computed once, because the respelling of current in the loop
        // changes its angles but not the rotation.
        DezAMatrix target;
        order.V2M(target, current);
        while (true)
        {
            DezVector4 closest;
            order.V2VRef(closest, current, previous);
            // Just the three angles are copied, which leaves a fourth channel in current as it was
            // read.
            for (int c = 0; c < 3; ++c)
                current[c] = closest[c];
            // The limit applies to the squared distance, so neighbouring keys may differ by about
            // 8.66 degrees. current is respelled near previous first, so that a mere wrap of 360
            // degrees does not count as distance.
            if (SquaredDistance(current, previous) < 75.0 || t - previousTime < kClosest)
                break;
            DezAMatrix from;
            order.V2M(from, previous);
            // The turn still to go, relative to the previous key; the inserted key covers a
            // fraction f of it.
            const DezQuaternion q = (from.Inverse() * target).GetQ();
            double f = 0.5;
            double tm = 0.0;
            DezVector4 inserted = previous;
            while (true)
            {
                tm = f * t + (1.0 - f) * previousTime;
                // Blends from the identity towards q and normalises. From (0, 0, 0) to (90, 0, 0)
                // over one second, f halves from 0.5 down to 0.0625, which gives about 5.2 degrees
                // at 0.0625 s; the step before, at 0.125, gave about 10.5 degrees and was too far.
                DezQuaternion partial(f * q.GetAt(0), f * q.GetAt(1), f * q.GetAt(2), f * q.GetAt(3) + 1.0 - f);
                partial.Normalize();
                DezAMatrix rotation;
                rotation.SetQ(partial);
                DezVector4 angles, near;
                order.M2V(angles, from * rotation);
                order.V2VRef(near, angles, previous);
                for (int c = 0; c < 3; ++c)
                    inserted[c] = near[c];
                if (SquaredDistance(inserted, previous) < 75.0 || tm - previousTime < kClosest)
                    break;
                f *= 0.5;
            }
            DezTime time;
            time.SetSecondDouble(tm);
            write(time, inserted);
            // The inserted key becomes the new start, and the outer loop measures the rest of the
            // way from there.
            previous = inserted;
            previousTime = tm;
        }
        // Uses the source key's own DezTime, so an original key does not pass through seconds and
        // back.
        write(exact, current);
        previous = current;
        previousTime = t;
    }
    finish();
}

// Puts the work curves' span back into the inputs while keeping the angles continuous at both
// ends. The offset at start is found first, because it shifts the work values that are then
// compared with the input at stop.
void WriteBackEuler(KFCurve* const inputs[3], KFCurve* const work[3], DezTime start, DezTime stop,
                    const DezRotationOrder& order)
{
    DezRotationOrder rotationOrder = order;
    DezVector4 a, b, cs, ds;
    // All values are sampled before the first replacement, since ReplaceForEulerXYZ changes the
    // inputs and the offsets need their old values.
    for (int axis = 0; axis < 3; ++axis)
    {
        a[axis] = inputs[axis]->Evaluate(start);
        b[axis] = inputs[axis]->Evaluate(stop);
        cs[axis] = work[axis]->Evaluate(start);
        ds[axis] = work[axis]->Evaluate(stop);
    }
    double largest = -1.0;
    for (int axis = 0; axis < 3; ++axis)
        largest = std::max(largest, inputs[axis]->KeyFind(start));
    DezVector4 e(0.0, 0.0, 0.0);
    bool startFlipped = false;
    // A position above 0 means that start lies past the first key of at least one input, so there
    // is an earlier part to join. Otherwise the start offset stays zero.
    if (largest > 0.0)
    {
        startFlipped = DezAnimCurveFilter::GetContinuousOffset(rotationOrder, e, cs, a);
        ds[0] += e[0];
        ds[2] += e[2];
        // A flip mirrors the Y angle instead of shifting it: with an offset of 180, a Y of 30
        // becomes 150.
        ds[1] = startFlipped ? e[1] - ds[1] : ds[1] + e[1];
    }
    DezVector4 f;
    const bool stopFlipped = DezAnimCurveFilter::GetContinuousOffset(rotationOrder, f, b, ds);
    for (int axis = 0; axis < 3; ++axis)
    {
        // Only Y is mirrored by a flip, so X and Z get plain offsets.
        const bool mirror = axis == 1;
        inputs[axis]->ReplaceForEulerXYZ(work[axis], start, stop, static_cast<float>(e[axis]),
                                         static_cast<float>(f[axis]), mirror && startFlipped, mirror && stopFlipped,
                                         false, true, DezTime(0));
    }
}

// ---- constant keys ------------------------------------------------------------------------------

bool IsKeyConstant(KFCurve& curve, int key, int first, int last, double low, double high, bool notPureAuto,
                   bool legacy)
{
    const int count = curve.KeyGetCount();
    // Tests the key together with two neighbours on each side, because their values and slopes
    // shape the curve around it. Neighbours outside first..last or outside the curve are skipped,
    // so keys at the ends are judged by fewer neighbours.
    for (int i = key + 2; i >= key - 2; --i)
    {
        if (i < first || i > last || i < 0 || i >= count)
            continue;
        const int flags = curve.KeyGetFlags(i);
        if (IsCubic(flags))
        {
            // A cubic key can have the right value and still bulge between keys, so both slopes
            // must be exactly zero. The exception is legacy mode with notPureAuto, which asks for
            // a pure auto key instead; without legacy, notPureAuto demands an auto tangent on top
            // of the flat slopes.
            const bool flat = curve.KeyGetLeftAuto(i, false) == 0.0f && curve.KeyGetRightAuto(i, false) == 0.0f;
            if (legacy ? (notPureAuto ? !curve.IsKeyInterpolationPureCubicAuto(i) : !flat)
                       : ((notPureAuto && !(flags & Def::eTangentAuto)) || !flat))
                return false;
        }
        const double value = KeyValue(curve, i);
        if (value < low || value > high)
            return false;
    }
    return true;
}

namespace
{

// The curve as the reduction sees it while it walks downwards: the untouched keys
// 0..top of the original curve followed by the keys kept above the runs already
// removed. Runs are only recorded during the walk and the curve is rebuilt once at
// the end, so a long curve with many runs stays linear. A test near the seam between
// the two parts runs on a small window curve holding the keys around it in their
// reduced order, which keeps the neighbour-dependent tangents exact.
class ReducedView
{
public:
    ReducedView(KFCurve& curve, const ConstantKeySettings& settings, int first, int lastOriginal)
        : mCurve(curve), mSettings(settings), mFirst(first), mLastOriginal(lastOriginal),
          mTop(curve.KeyGetCount() - 1)
    {
    }

    int Count() const { return mTop + 1 + static_cast<int>(mKeptAbove.size()); }
    int Removed() const { return mCurve.KeyGetCount() - Count(); }
    int Top() const { return mTop; }

    // IsKeyConstant of key (a reduced index at or below the top).
    bool IsConstant(int key, double low, double high)
    {
        // The last key of the range moves down by the number of keys already removed, as the test
        // counts in reduced indices.
        const int lastReduced = mLastOriginal - Removed();
        // The test reads up to key + 2 and a tangent there may depend on key + 3, so the original
        // curve serves as long as that key is still in place.
        if (key + 3 <= mTop || mKeptAbove.empty())
            return Test(mCurve, key, mFirst, lastReduced, low, high);
        // Keys key - 4 .. top, then up to four kept keys above, in reduced order.
        const int base = std::max(0, key - 4);
        OwnedCurve window;
        window.curve = KFCurveCreate();
        window.curve->CopyFrom(mCurve, false);
        for (int i = base; i <= mTop; ++i)
            window.curve->KeyAppend(KeyTime(mCurve, i), &mCurve, i);
        for (size_t i = 0; i < mKeptAbove.size() && i < 4; ++i)
        {
            // mKeptAbove is stored highest first, so reading from its back gives the kept keys in
            // rising order.
            const int original = mKeptAbove[mKeptAbove.size() - 1 - i];
            window.curve->KeyAppend(KeyTime(mCurve, original), &mCurve, original);
        }
        return Test(*window.curve, key - base, mFirst - base, lastReduced - base, low, high);
    }

    // The run of reduced keys low..high (all at or below the top) goes; the keys
    // between the run and the top stay above it.
    void RemoveRun(int low, int high)
    {
        for (int i = mTop; i > high; --i)
            mKeptAbove.push_back(i);
        // Keys up to the new top keep their original indices, so the walk below can go on
        // addressing them in mCurve directly.
        mTop = low - 1;
    }

    // Rebuilds the curve from what the walk kept.
    void Commit()
    {
        if (Removed() == 0)
            return;
        OwnedCurve rebuilt;
        rebuilt.curve = KFCurveCreate();
        rebuilt.curve->CopyFrom(mCurve, false);
        rebuilt.curve->ResizeKeyBuffer(Count(), false);
        for (int i = 0; i <= mTop; ++i)
            rebuilt.curve->KeyAppend(KeyTime(mCurve, i), &mCurve, i);
        for (auto it = mKeptAbove.rbegin(); it != mKeptAbove.rend(); ++it)
            rebuilt.curve->KeyAppend(KeyTime(mCurve, *it), &mCurve, *it);
        // mCurve is the source of every kept key, so it may change only after the rebuilt curve is
        // complete.
        mCurve.KeyModifyBegin();
        mCurve.CopyFrom(*rebuilt.curve, true);
        mCurve.KeyModifyEnd();
    }

private:
    bool Test(KFCurve& curve, int key, int first, int last, double low, double high) const
    {
        return curvefilter::IsKeyConstant(curve, key, first, last, low, high, mSettings.keepNotPureAuto,
                                          mSettings.legacy);
    }

    KFCurve& mCurve;
    const ConstantKeySettings& mSettings;
    int mFirst;
    int mLastOriginal;
    int mTop;
    std::vector<int> mKeptAbove; // original indices, highest first
};

} // namespace

// Walks from the last key of the span downwards and removes runs whose keys stay within the
// tolerance of the run's highest key. For ten linear keys with values 0, eight times 5, and 0,
// keys 3 to 6 go: keys 1, 2, 7 and 8 have an end key within two places and stay.
void ReduceConstantKeys(KFCurve& curve, const ConstantKeySettings& settings)
{
    const int first = StartKey(curve, settings.start);
    const int last = StopKey(curve, settings.stop, !settings.legacy);
    int lowest = first;
    int k = last;
    if (settings.keepFirstAndLast)
    {
        // The end keys are not candidates for removal, though they still count as neighbours in
        // the test.
        lowest = first + 1;
        k = last - 1;
        if (k < 0)
            return;
    }
    if (k < lowest)
        return;
    ReducedView view(curve, settings, first, last);
    const double tolerance = settings.tolerance;
    while (true)
    {
        const double reference = KeyValue(curve, k);
        double low = reference - tolerance;
        double high = reference + tolerance;
        if (settings.legacy)
        {
            // Legacy mode rounds the bounds to float, which can change the outcome for a value
            // right on the edge.
            low = static_cast<float>(low);
            high = static_cast<float>(high);
        }
        // Starts one above k, so a first test that fails leaves an empty run and nothing is
        // removed.
        int runLow = k + 1;
        int j = k;
        bool reachedLowest = false;
        while (view.IsConstant(j, low, high))
        {
            runLow = j;
            if (j == lowest)
            {
                reachedLowest = true;
                break;
            }
            --j;
        }
        if (runLow <= k)
        {
            const int runLength = k - runLow + 1;
            if (runLength == view.Count())
            {
                // Every key is constant.
                if (settings.keepOneKey)
                {
                    // Leaves the first key and drops the rest.
                    view.RemoveRun(first + 1, k);
                    view.Commit();
                }
                else
                {
                    // The keys go, their constant value stays the curve's value: a
                    // reduced curve evaluates as before.
                    const float value = KeyValue(curve, 0);
                    curve.KeyClear();
                    curve.SetValue(value);
                }
                return;
            }
            view.RemoveRun(runLow, k);
        }
        // The key that ended the run is kept and not tried as a reference itself; the next
        // reference is the one below it.
        const int next = reachedLowest ? lowest - 1 : j - 1;
        if (reachedLowest || next < lowest)
            break;
        k = next;
    }
    view.Commit();
}

// ---- resampling ---------------------------------------------------------------------------------

void ResampleKeys(KFCurve& source, KFCurve& target, DezTime start, DezTime stop, DezTime period, bool keepKind)
{
    // A step below 1 would divide by zero or never reach stop. Keys are written after the target's
    // last one without clearing it, so any keys it already holds should lie before start.
    const long long step = period.Get();
    if (step < 1 || stop < start)
        return;
    const long long steps = (stop.Get() - start.Get()) / step;
    target.KeyModifyBegin();
    // Two more than the number of steps covers the key at start and a possible extra one at stop;
    // the cap keeps the count within an int.
    target.ResizeKeyBuffer(static_cast<int>(std::min<long long>(steps + 2, 1 << 30)), false);
    int evalHint = -1;
    int findHint = -1;
    auto add = [&](DezTime time)
    {
        KFCurveKey key{};
        unsigned interpolation = Def::eInterpolationCubic;
        // The new keys carry no slopes of their own, so cubic keys get auto tangents.
        const unsigned tangent = Def::eTangentAuto;
        if (keepKind && source.KeyGetCount() > 0)
        {
            // Takes the interpolation of the key at or before the time. Times before the first key
            // use key 0, and the index is held to the last key.
            const int at = std::max(0, static_cast<int>(std::floor(source.KeyFind(time, &findHint))));
            const int flags = source.KeyGetFlags(std::min(at, source.KeyGetCount() - 1));
            interpolation = static_cast<unsigned>(flags & (Def::eInterpolationConstant | Def::eInterpolationLinear |
                                                            Def::eInterpolationCubic));
            if (interpolation == 0)
                interpolation = Def::eInterpolationCubic;
        }
        key.Set(time, source.Evaluate(time, &evalHint), interpolation, tangent, 0.0f, 0.0f, Def::eWeightedNone,
                Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, Def::sDEFAULT_VELOCITY, Def::sDEFAULT_VELOCITY);
        target.KeySet(target.KeyGetCount(), key);
    };
    for (long long i = 0; i <= steps; ++i)
        add(DezTime(start.Get() + i * step));
    // Stop gets its own key when it is off the grid: from 0 to 10 in steps of 4, the keys fall on
    // 0, 4, 8 and 10.
    if (start.Get() + steps * step != stop.Get())
        add(stop);
    target.KeyModifyEnd();
}

// Replaces the keys of original from start to stop, both ends included, with all keys of inner.
// The keys of inner are not checked against the span, so they must lie within it for the result to
// stay in time order.
void MergeKeys(KFCurve& original, KFCurve& inner, KFCurve& dest, DezTime start, DezTime stop)
{
    OwnedCurve merged;
    merged.curve = KFCurveCreate();
    merged.curve->CopyFrom(original, false);
    merged.curve->ResizeKeyBuffer(original.KeyGetCount() + inner.KeyGetCount(), false);
    const int count = original.KeyGetCount();
    int i = 0;
    for (; i < count && KeyTime(original, i) < start; ++i)
        merged.curve->KeyAppend(KeyTime(original, i), &original, i);
    for (int k = 0; k < inner.KeyGetCount(); ++k)
        merged.curve->KeyAppend(KeyTime(inner, k), &inner, k);
    for (; i < count; ++i)
    {
        if (KeyTime(original, i) > stop)
            merged.curve->KeyAppend(KeyTime(original, i), &original, i);
    }
    // Both inputs have been read by now, so dest may be the same curve as either of them.
    dest.KeyModifyBegin();
    dest.CopyFrom(*merged.curve, true);
    dest.KeyModifyEnd();
}

// Searches the node and all its descendants with an explicit stack, and the first key that is not
// purely constant ends the search with false.
bool AllKeysConstant(KFCurveNode& node)
{
    bool anyKey = false;
    std::vector<KFCurveNode*> pending{&node};
    while (!pending.empty())
    {
        KFCurveNode* current = pending.back();
        pending.pop_back();
        if (KFCurve* curve = current->FCurveGet())
        {
            for (int i = 0, n = curve->KeyGetCount(); i < n; ++i)
            {
                if ((curve->KeyGetFlags(i) & (Def::eInterpolationConstant | Def::eInterpolationLinear |
                                              Def::eInterpolationCubic)) != Def::eInterpolationConstant)
                    return false;
                anyKey = true;
            }
        }
        for (int c = current->GetCount() - 1; c >= 0; --c)
        {
            if (KFCurveNode* child = current->Get(c))
                pending.push_back(child);
        }
    }
    // A tree without a single key gives false, not true.
    return anyKey;
}

} // namespace diviva::curvefilter
