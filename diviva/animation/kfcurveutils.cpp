/*
 * Compares, summarises, converts, resamples and merges whole key-frame curves. Where a routine
 * rewrites a curve while reading another, it first guards against both being the same object by
 * reading from a private copy. The two resamplings into a destination share one sampling loop and
 * differ in how they write a key, while the in-place one builds a temporary curve and hands it to
 * Replace. Conversion edits key attributes directly, or resamples the stretches whose shape the
 * new mode can't hold. The functions keep no state between calls except smErrorCode, which the two
 * global getters write.
 */
#include "diviva/animation/kfcurveutils.h"

#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurveflagsimpl.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/objects/dezstatus.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace diviva
{

int KFCurveUtils::smErrorCode = 0;

namespace
{

using Def = DezAnimCurveDef;
using namespace keyflags;

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr int kUtilsAttrEvent = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR;

bool Same(double a, double b)
{
    // The tolerance is absolute, so it only matters for small numbers: from a magnitude of 4
    // upward, adding or subtracting it rounds away and the test becomes exact equality. Because
    // both comparisons are negated, a NaN on either side counts as the same.
    return !(a < b - kEpsilon) && !(a > b + kEpsilon);
}

bool IsUserKey(int flags)
{
    // The mask leaves out the 0x800 break bit, so a broken user key (0xC00) is recognised as well
    // as a plain one (0x400).
    return (flags & 0x700) == Def::eTangentUser;
}

// The tangent bits of a requested mode on a key: time independence joins a cubic
// auto tangent.
int TangentBits(unsigned tangent, bool cubic)
{
    int bits = int(tangent);
    // Callers that pass cubic as false, such as WriteSample, get an auto tangent without the
    // time-independent bits.
    if (cubic && (bits & Def::eTangentAuto))
        bits |= Def::eTangentGenericTimeIndependent;
    return bits & kTangentMask;
}

// Runs `work` on src, or on a private copy of it when it is also the curve written.
template <class Work> void WithSource(KFCurve& src, const KFCurve& written, Work work)
{
    if (&src != &written)
    {
        work(src);
        return;
    }
    // The work clears or adds keys in the written curve while it still evaluates the source, so
    // reading the same object would mix old and new keys.
    KFCurve* copy = src.Copy();
    // Without a copy the work never runs, so the written curve keeps its keys and the caller isn't
    // told.
    if (!copy)
        return;
    work(*copy);
    copy->Destroy();
}

// OR of one bit group over the keys; the last error as the two getters define it.
bool GlobalBits(unsigned& out, KFCurve& curve, DezStatus* status, int mask)
{
    // The result is a union of bits, so a mixed curve can yield a value that is no single mode:
    // keys with 0x100 and 0x400 give 0x500. The return value is still true then; only an empty
    // curve gives false.
    out = 0;
    const int count = curve.KeyGetCount();
    if (count == 0)
    {
        if (status)
            status->SetCode(DezStatus::eFailure, "No keys");
        KFCurveUtils::smErrorCode = 0;
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        const unsigned bits = unsigned(curve.KeyGetFlags(i) & mask);
        out |= bits;
        if (i > 0 && out != bits)
            KFCurveUtils::smErrorCode = 1;
    }
    return true;
}

// Key count of a sampling of [start, stop] every period; -1 when there is none to make.
int SampleCount(DezTime start, DezTime stop, DezTime period, bool stopKey, bool& extra)
{
    extra = false;
    if (!(start < stop) || period.Get() <= 0)
        return -1;
    // The subtraction is done unsigned because the distance between two far-apart signed times can
    // exceed the signed range. The start < stop test above guarantees that the result is the true
    // distance.
    const unsigned long long span =
        static_cast<unsigned long long>(stop.Get()) - static_cast<unsigned long long>(start.Get());
    // For start 0, stop 10 and period 4 there are 2 whole steps, so keys fall at 0, 4 and 8. The
    // remainder of 2 sets extra when stopKey is given, which makes 4 keys with the last at 10.
    // With stop at 8 the last regular key already lies there and no extra one is needed.
    const unsigned long long steps = span / static_cast<unsigned long long>(period.Get());
    extra = stopKey && span % static_cast<unsigned long long>(period.Get()) != 0;
    // Storage for the keys must stay addressable by int.
    if (steps > static_cast<unsigned long long>(INT_MAX - 2))
        return -1;
    return static_cast<int>(steps) + 1 + (extra ? 1 : 0);
}

// Writes key index at time with the value of src there, fixed modes and flat slopes.
void WriteSample(KFCurve& dst, int index, DezTime time, KFCurve& src, unsigned interpolation, unsigned tangent)
{
    dst.KeySet(index, time, src.Evaluate(time), interpolation, unsigned(TangentBits(tangent, false)), 0.0f,
               0.0f, 0, Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, 0.0f, 0.0f);
}

// Key i's attribute made private and changed by `edit` (event 0x8010 when it changed).
template <class Edit> void EditAttr(KFCurve& curve, int index, Edit edit)
{
    KPriFCurveKeyAttr* attr = curve.InternalPriKeyAttrGetPtr(index);
    if (!attr)
        return;
    // The edit runs on a local copy, so a key whose attribute comes out byte for byte the same is
    // neither separated from a shared attribute nor reported by an event.
    KPriFCurveKeyAttr changed = *attr;
    edit(changed);
    if (std::memcmp(&changed, attr, sizeof(changed)) == 0)
        return;
    curve.KeyAttrSeparate(index);
    // Separating may give the key another attribute object, so the pointer fetched before it can't
    // be used for the write.
    attr = curve.InternalPriKeyAttrGetPtr(index);
    // The local copy holds the reference count of the attribute as it was before separation. The
    // count of the private attribute is saved here and put back after the assignment, or the
    // sharing bookkeeping would be overwritten.
    const uint32_t refs = attr->mRefCount;
    *attr = changed;
    attr->mRefCount = refs;
    curve.CallbackAddEvent(kUtilsAttrEvent, index);
}

// Makes an attribute cubic: a key that was not cubic gets default weights, loses its
// weighted and velocity bits and its velocities.
void MakeCubic(KPriFCurveKeyAttr& attr)
{
    if (!IsCubic(attr.mFlags))
    {
        // Only keys that weren't cubic are reset; a key that is cubic already keeps its weights
        // and velocities.
        attr.mWeight[0] = attr.mWeight[1] = kDefaultWeightWord;
        attr.mFlags &= ~(kWeightedMask | kVelocityMask);
        attr.mVelocity[0] = attr.mVelocity[1] = 0;
    }
    attr.mFlags = (attr.mFlags & ~kInterpolationMask) | Def::eInterpolationCubic;
}

void ConvertKeys(KFCurve& curve, unsigned interpolation, unsigned tangent)
{
    const int wanted = int(interpolation) & kInterpolationMask;
    for (int i = 0, n = curve.KeyGetCount(); i < n; ++i)
    {
        EditAttr(curve, i,
                 [&](KPriFCurveKeyAttr& attr)
                 {
                     if ((attr.mFlags & kInterpolationMask) != wanted)
                     {
                         // MakeCubic has to run before the interpolation bits change, since it
                         // looks at the old ones to decide whether weights and velocities need
                         // resetting.
                         if (wanted == Def::eInterpolationCubic)
                             MakeCubic(attr);
                         attr.mFlags = (attr.mFlags & ~kInterpolationMask) | wanted;
                     }
                     // IsCubic sees the flags as just updated, so a key that turned cubic in this
                     // same edit also gets the time-independent bits with an auto tangent.
                     attr.mFlags = (attr.mFlags & ~kTangentMask) | TangentBits(tangent, IsCubic(attr.mFlags));
                 });
    }
}

// Walks the tree depth first, children before the node's own curve. Null children and nodes
// without a curve are skipped.
void ConvertNode(KFCurveNode& node, unsigned interpolation, unsigned tangent)
{
    for (int i = 0, n = node.GetCount(); i < n; ++i)
        if (KFCurveNode* child = node.Get(i))
            ConvertNode(*child, interpolation, tangent);
    if (KFCurve* curve = node.FCurveGet())
        ConvertKeys(*curve, interpolation, tangent);
}

// Adds keys of the requested modes at t, t + period, ... before end (one key at t
// when end is not after it), valued from src.
void SampleSegment(KFCurve& src, KFCurve& dst, DezTime t, DezTime end, DezTime period, unsigned interpolation,
                   unsigned tangent)
{
    // The end time is exclusive, because the key there belongs to the next segment: from 0 to 10
    // with period 4, keys are added at 0, 4 and 8. The loop tests at the bottom so that the last
    // key of a curve, whose segment has no length, still yields one key.
    const bool cubic = (int(interpolation) & kInterpolationMask) == Def::eInterpolationCubic;
    DezTime time = t;
    do
    {
        KFCurveKey key{};
        key.mTime = time;
        key.mValue = src.Evaluate(time);
        key.mFlags = (int(interpolation) & kInterpolationMask) | TangentBits(tangent, cubic);
        key.mWeight[0] = key.mWeight[1] = kDefaultWeightWord;
        dst.KeyAdd(time, key);
        // A period of zero or less would never reach the end, and a step past INT64_MAX would
        // overflow; in both cases the segment stops after the key just added.
        if (period.Get() <= 0 || time.Get() > INT64_MAX - period.Get())
            break;
        time = time + period;
    } while (time < end);
}

} // namespace

bool KFCurveUtils::CompareCurve(KFCurve* a, KFCurve* b)
{
    if (!a || !b)
        return false;
    if (!Same(a->GetValue(), b->GetValue()))
        return false;
    const int count = a->KeyGetCount();
    if (count != b->KeyGetCount())
        return false;
    for (int i = 0; i < count; ++i)
    {
        // Times are compared in seconds, with the same tolerance as the values.
        const KFCurveKey ka = a->KeyGet(i);
        const KFCurveKey kb = b->KeyGet(i);
        if (!Same(ka.mTime.GetSecondDouble(), kb.mTime.GetSecondDouble()) || !Same(ka.mValue, kb.mValue) ||
            (ka.mFlags & kInterpolationMask) != (kb.mFlags & kInterpolationMask))
            return false;
        // For constant and linear keys the tangent bits and data words are not compared, so two
        // such keys may differ there and still match.
        if (!IsCubic(ka.mFlags))
            continue;
        const int tangent = ka.mFlags & kTangentNibbleMask;
        if (tangent != (kb.mFlags & kTangentNibbleMask))
            return false;
        // TCB keys are compared by their three parameters and user keys by their two slope words.
        // For other cubic keys, such as auto ones, an equal tangent mode is enough; weights and
        // velocities aren't looked at in any mode.
        if (tangent == Def::eTangentTCB)
        {
            for (Def::EDataIndex w : {Def::eTCBTension, Def::eTCBContinuity, Def::eTCBBias})
                if (!Same(a->KeyGetDataDouble(i, w), b->KeyGetDataDouble(i, w)))
                    return false;
        }
        else if (IsUserNibble(tangent))
        {
            if (!Same(ka.mData[0], kb.mData[0]) || !Same(ka.mData[1], kb.mData[1]))
                return false;
        }
    }
    return true;
}

bool KFCurveUtils::GetGlobalInterpolation(unsigned& out, KFCurve& curve, DezStatus* status)
{
    return GlobalBits(out, curve, status, kInterpolationMask);
}

bool KFCurveUtils::GetGlobalTangeant(unsigned& out, KFCurve& curve, DezStatus* status)
{
    return GlobalBits(out, curve, status, kTangentNibbleMask);
}

bool KFCurveUtils::GetInterpolationAndTangeantCount(KFCurve& curve, int* counts)
{
    // A null array is accepted and reported as success. Otherwise the caller must provide room for
    // seven ints, which are cleared first, so counts don't add up over several calls.
    if (!counts)
        return true;
    for (int i = 0; i < 7; ++i)
        counts[i] = 0;
    for (int i = 0, n = curve.KeyGetCount(); i < n; ++i)
    {
        const int flags = curve.KeyGetFlags(i);
        switch (flags & kInterpolationMask)
        {
        case Def::eInterpolationConstant:
            ++counts[0];
            break;
        case Def::eInterpolationLinear:
            ++counts[1];
            break;
        case Def::eInterpolationCubic:
            switch (flags & kTangentNibbleMask)
            {
            case 0x100:
                ++counts[2];
                break;
            case 0x900:
                ++counts[3];
                break;
            case 0x400:
                ++counts[4];
                break;
            case 0xC00:
                ++counts[5];
                break;
            case 0x200:
                ++counts[6];
                break;
            // A cubic key with another combination of tangent bits goes into no counter, so the
            // seven counts can add up to less than the number of keys.
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

void KFCurveUtils::ConvertCurveInterpolationRecursive(unsigned interpolation, unsigned tangent, KFCurveNode& node)
{
    ConvertNode(node, interpolation, tangent);
}

void KFCurveUtils::ConvertCurve(KFCurve& src, KFCurve& dst, unsigned interpolation, unsigned tangent,
                                DezTime period)
{
    WithSource(src, dst,
               [&](KFCurve& source)
               {
                   // dst starts as a full copy, so the loop only has to act on keys that need
                   // changing. It walks and evaluates source, not dst, because added keys would
                   // shift the indices of dst and alter the shape being sampled.
                   dst.CopyFrom(source, true);
                   const int wanted = int(interpolation) & kInterpolationMask;
                   const int wantedTangent = int(tangent) & kTangentNibbleMask;
                   const bool cubicWanted = wanted == Def::eInterpolationCubic;
                   dst.KeyModifyBegin();
                   const int count = source.KeyGetCount();
                   for (int k = 0; k < count; ++k)
                   {
                       const KFCurveKey key = source.KeyGet(k);
                       const DezTime t = key.mTime;
                       // The last key has no following segment; using its own time as the end
                       // makes SampleSegment add exactly one key.
                       const DezTime t2 = k + 1 < count ? source.KeyGet(k + 1).mTime : t;
                       if ((key.mFlags & kInterpolationMask) != wanted)
                       {
                           SampleSegment(source, dst, t, t2, period, interpolation, tangent);
                           continue;
                       }
                       const int own = key.mFlags & kTangentNibbleMask;
                       // Tangent modes matter only between cubic keys, so for constant or linear
                       // targets an equal interpolation is enough.
                       if (!cubicWanted || own == wantedTangent)
                           continue; // already in dst as copied
                       const bool ownAuto = (own & 0x700) == Def::eTangentAuto;
                       const bool ownUser = (own & 0x700) == Def::eTangentUser;
                       // Going from auto to user, or from auto or user to broken user, needs no
                       // sampling: explicit slopes can take over from the existing ones with a
                       // single key. Other changes, such as broken user to plain user or TCB to
                       // auto, are sampled instead.
                       if ((wantedTangent == Def::eTangentUser && ownAuto) ||
                           (wantedTangent == (Def::eTangentUser | Def::eTangentGenericBreak) &&
                            (ownAuto || ownUser)))
                       {
                           KFCurveKey user{};
                           user.mTime = t;
                           user.mValue = key.mValue;
                           user.mFlags = Def::eInterpolationCubic | TangentBits(tangent, true);
                           user.mData[0] = source.KeyGetRightDerivative(k);
                           // The second data word holds the slope arriving at the next key, not
                           // one of this key's own sides. The last key has no next one and gets 0.
                           user.mData[1] = k + 1 < count ? source.KeyGetLeftDerivative(k + 1) : 0.0f;
                           user.mWeight[0] = user.mWeight[1] = kDefaultWeightWord;
                           dst.KeyAdd(t, user);
                       }
                       else
                       {
                           SampleSegment(source, dst, t, t2, period, Def::eInterpolationCubic, tangent);
                       }
                   }
                   dst.KeyModifyEnd();
               });
}

namespace
{

// Clears dst and writes one key per sample time of [start, stop] (plus stop with
// stopKey) through write(source, dst, index, time), between one modification
// bracket; `finish` then runs inside the bracket.
template <class Write, class Finish>
void SampleInto(KFCurve& src, KFCurve& dst, DezTime start, DezTime stop, DezTime period, bool stopKey,
                Write write, Finish finish)
{
    bool extra = false;
    const int keys = SampleCount(start, stop, period, stopKey, extra);
    // With an empty span, a period that isn't positive or too many keys, dst is left as it was,
    // since clearing happens only further down.
    if (keys < 0)
        return;
    WithSource(src, dst,
               [&](KFCurve& source)
               {
                   dst.KeyClear();
                   // The writers set keys by index, so the buffer gets its final size before the
                   // first one is written.
                   dst.ResizeKeyBuffer(keys, false);
                   dst.KeyModifyBegin();
                   // With stopKey and an uneven span, the final index is not a multiple of the
                   // period and is written at stop itself.
                   const int regular = keys - (extra ? 1 : 0);
                   for (int i = 0; i < keys; ++i)
                       write(source, i, i < regular ? start + DezTime(period.Get() * i) : stop);
                   finish(source);
                   dst.KeyModifyEnd();
               });
}

} // namespace

void KFCurveUtils::Resample(KFCurve& src, KFCurve& dst, DezTime& start, DezTime& stop, DezTime& period,
                            unsigned interpolation, unsigned tangent, bool stopKey)
{
    SampleInto(
        src, dst, start, stop, period, stopKey,
        [&](KFCurve& source, int i, DezTime t) { WriteSample(dst, i, t, source, interpolation, tangent); },
        [](KFCurve&) {});
}

void KFCurveUtils::Resample(KFCurve& src, KFCurve& dst, DezTime& start, DezTime& stop, DezTime& period,
                            bool stopKey)
{
    // Sample times rise from one call of write to the next, so the hint lets each KeyFind start
    // from where the previous search ended.
    int hint = 0;
    std::vector<int> users;
    auto write = [&](KFCurve& source, int i, DezTime t)
    {
        unsigned interpolation = Def::eInterpolationCubic;
        int tangent = Def::eTangentAuto;
        const double position = source.KeyFind(t, &hint);
        // Samples outside the source's keys stay cubic auto. For an empty source the upper limit
        // is -1, so no position passes and no key is read.
        if (position >= 0.0 && position <= source.KeyGetCount() - 1)
        {
            // The position is fractional between keys, and cutting it down gives the key that
            // governs the segment: 2.4 selects key 2.
            const int flags = source.KeyGetFlags(static_cast<int>(position));
            interpolation = unsigned(flags & kInterpolationMask);
            tangent = 0;
            if (IsCubic(flags))
            {
                const int nibble = flags & kTangentNibbleMask;
                if (IsUserKey(flags))
                    users.push_back(i);
                // TCB turns into auto, while the other tangent modes, including their break bit,
                // and the 0x7000 bits carry over.
                tangent = (flags & 0x7000) | (nibble == Def::eTangentTCB ? int(Def::eTangentAuto) : nibble);
            }
        }
        dst.KeySet(i, t, source.Evaluate(t), interpolation, unsigned(tangent), 0.0f, 0.0f, 0, Def::sDEFAULT_WEIGHT,
                   Def::sDEFAULT_WEIGHT, 0.0f, 0.0f);
    };
    // User keys take the source's slopes at their time, once their neighbours exist.
    auto finish = [&](KFCurve& source)
    {
        // A key's left slope is stored with the key before it, as ConvertCurve shows, so slopes
        // can't be set while the keys are still being written. The indices in users remain valid
        // because no keys are inserted in between.
        for (int i : users)
        {
            const DezTime t = dst.KeyGet(i).mTime;
            dst.KeySetRightDerivative(i, source.EvaluateRightDerivative(t));
            dst.KeySetLeftDerivative(i, source.EvaluateLeftDerivative(t));
        }
    };
    SampleInto(src, dst, start, stop, period, stopKey, write, finish);
}

bool KFCurveUtils::ResampleSpan(const KFCurve& curve, DezTime period, DezTime& start, DezTime& stop, bool onFrame)
{
    if (!(start < stop) || period.Get() <= 0)
        return false;
    const int count = curve.KeyGetCount();
    // The span is checked before and after the infinite ends are replaced, because a curve with
    // one key or none can shrink an infinite span to nothing.
    if (start <= DezTimeMinusInfinite)
        start = count > 0 ? curve.KeyGet(0).mTime : DezTime(0);
    if (stop >= DezTimeInfinite)
        stop = count > 0 ? curve.KeyGet(count - 1).mTime : start;
    if (onFrame)
    {
        const long long p = period.Get();
        // Gives the grid time at or below start. With a period of 10, a start of 25 has 20 below
        // it and moves up to 30, while a start of 20 is on the grid and stays.
        long long below = start.Get() / p * p;
        if (below > start.Get())
            below -= p;
        if (below != start.Get() && below > 0 && start.Get() <= INT64_MAX - p)
            start = DezTime(below + p);
    }
    return start < stop;
}

void KFCurveUtils::Resample(KFCurve& curve, DezTime period, DezTime start, DezTime stop, bool onFrame)
{
    // The span is resolved twice: first without rounding, to replace infinite times, then with the
    // onFrame rounding. Sampling begins at the rounded start, but Replace gets the unrounded one,
    // so the replaced span still begins where the caller asked. For 25 to 55 with period 10,
    // samples lie at 30, 40 and 50 and the span is 25 to 55.
    DezTime unrounded = start;
    if (!ResampleSpan(curve, period, unrounded, stop, false))
        return;
    start = unrounded;
    if (!ResampleSpan(curve, period, start, stop, onFrame))
        return;
    KFCurve* samples = KFCurveCreate();
    if (!samples)
        return;
    for (DezTime t = start; t <= stop;)
    {
        // The samples go to a separate curve, so every value is read from the curve before its
        // keys change. The temporary curve is owned here and destroyed after Replace.
        samples->KeyAppendFast(t, curve.Evaluate(t));
        if (t.Get() > INT64_MAX - period.Get())
            break;
        t = t + period;
    }
    curve.Replace(samples, unrounded, stop, true, true, DezTime(0));
    samples->Destroy();
}

void KFCurveUtils::Merge(KFCurve& base, KFCurve& insert, KFCurve& result)
{
    // Either input may be the result itself: the work reads private copies then.
    KFCurve* baseCopy = &base == &result ? base.Copy() : nullptr;
    KFCurve* insertCopy = &insert == &result ? insert.Copy() : nullptr;
    KFCurve& b = baseCopy ? *baseCopy : base;
    KFCurve& in = insertCopy ? *insertCopy : insert;
    const int nb = b.KeyGetCount();
    const int ni = in.KeyGetCount();
    const DezTime i0 = ni > 0 ? in.KeyGet(0).mTime : DezTime(0);
    const DezTime i1 = ni > 0 ? in.KeyGet(ni - 1).mTime : DezTime(0);
    if (nb == 0)
    {
        if (ni > 0)
            result.CopyFrom(in, true);
    }
    else if (ni == 0)
    {
        result.CopyFrom(b, true);
    }
    else if (i0 <= b.KeyGet(0).mTime && i1 >= b.KeyGet(nb - 1).mTime)
    {
        // The insert spans the whole base, so no base key would survive and the result is simply
        // the insert.
        result.CopyFrom(in, true);
    }
    else
    {
        int hint = 0;
        // For an insert starting and ending inside the base, f counts the base keys before it and
        // g is the last base key at or before its end. With base keys at 0, 10, 20, 30 and an
        // insert from 12 to 18, f is 2 and g is 1, so all four base keys stay. An insert from 10
        // to 20 gives f 1 and g 2, which drops the keys at 10 and 20.
        const int f = static_cast<int>(std::ceil(b.KeyFind(i0, &hint)));
        const int g = static_cast<int>(std::floor(b.KeyFind(i1, &hint)));
        result.KeyClear();
        result.ResizeKeyBuffer(nb + ni + f - g - 1, false);
        result.KeyModifyBegin();
        for (int k = 0; k < f; ++k)
            result.KeyAppend(b.KeyGet(k).mTime, &b, k);
        for (int k = 0; k < ni; ++k)
            result.KeyAppend(in.KeyGet(k).mTime, &in, k);
        for (int k = g + 1; k < nb; ++k)
            result.KeyAppend(b.KeyGet(k).mTime, &b, k);
        // The joins keep the base curve's slopes where its user keys border the span.
        if (f > 0 && f < nb && IsCubic(b.KeyGetFlags(f - 1)) && IsUserKey(b.KeyGetFlags(f - 1)))
        {
            const float slope = b.EvaluateRightDerivative(i0);
            // The second data word of the last kept base key is the slope arriving at the next
            // key, which is now the insert's first key. EditAttr separates a shared attribute
            // first, so the change stays within result.
            EditAttr(result, f - 1, [slope](KPriFCurveKeyAttr& attr) { attr.mData[1] = slope; });
        }
        if (g >= 0 && g < nb - 1 && IsCubic(b.KeyGetFlags(g)) && IsUserKey(b.KeyGetFlags(g)))
        {
            const float left = b.EvaluateLeftDerivative(i1);
            const float next = b.KeyGet(g).mData[1];
            // The last inserted key sits at f + ni - 1 and now governs the segment leading back
            // into the base. It becomes a broken user key whose leaving slope is the base's slope
            // at that time and whose second word is the arriving slope the base had stored for its
            // next key.
            EditAttr(result, f + ni - 1,
                     [left, next](KPriFCurveKeyAttr& attr)
                     {
                         MakeCubic(attr);
                         attr.mFlags = (attr.mFlags & ~kTangentNibbleMask) | Def::eTangentUser |
                                       Def::eTangentGenericBreak;
                         attr.mData[0] = left;
                         attr.mData[1] = next;
                     });
        }
        result.KeyModifyEnd();
    }
    if (baseCopy)
        baseCopy->Destroy();
    if (insertCopy)
        insertCopy->Destroy();
}

DezTime KFCurveUtils::FindTimeOffsetBefore(const KFCurve& curve, DezTime& t)
{
    if (curve.KeyGetCount() == 0)
        return DezTime(0);
    const DezTime first = curve.KeyGet(0).mTime;
    // The offset is what must be added to t to reach the first key: with the first key at 100 and
    // t at 30 it is 70.
    return t < first ? first - t : DezTime(0);
}

DezTime KFCurveUtils::FindTimeOffsetAfter(const KFCurve& curve, DezTime& t)
{
    const int count = curve.KeyGetCount();
    if (count == 0)
        return DezTime(0);
    const DezTime last = curve.KeyGet(count - 1).mTime;
    // The offset is negative or zero: with the last key at 200 and t at 250 it is -50, which
    // brings t back onto that key when added.
    return t > last ? last - t : DezTime(0);
}

} // namespace diviva
