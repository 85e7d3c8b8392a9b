// Repairs a smart plot makes to its sparse result, with the dense plot as the
// reference: merging layered constant keys, breaking tangents toward the
// reference's slopes, and adding keys where the sparse curve departs from it.
#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/kfcurveplotimpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace diviva
{

namespace
{

// Serves twice: the distance between the two keys of a merged pair, and the part length at or
// below which the fidelity recursion stops.
constexpr long long kSmartStep = 1176000; // 1/120 s
constexpr int kFlagsChanged = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR;
constexpr int kValueChanged = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE;

// Gives key index the flags (a shared attribute is separated first) and posts the change.
void SetKeyFlags(KFCurve* curve, int index, int32_t flags)
{
    // Returning early avoids splitting a shared attribute record and posting an event when nothing
    // would change.
    if (curve->InternalPriKeyAttrRead(index)->mFlags == flags)
        return;
    // The separation has to come before the write, or the new flags would show on the other keys
    // that share the record. The pointer is fetched again afterwards for the same reason.
    curve->KeyAttrSeparate(index);
    curve->InternalPriKeyAttrGetPtr(index)->mFlags = flags;
    curve->CallbackAddEvent(kFlagsChanged, index);
}

void MakeConstant(KFCurve* curve, int index, bool next)
{
    KPriFCurveKeyAttr attr = *curve->InternalPriKeyAttrGetPtr(index);
    // The interpolation is changed on a local copy, so the stored record is touched in SetKeyFlags
    // alone, which handles sharing and the event.
    attr.SetInterpolation(DezAnimCurveDef::eInterpolationConstant);
    int32_t flags = attr.mFlags;
    flags =
        next ? (flags | DezAnimCurveDef::eConstantNext) : (flags & ~int32_t(DezAnimCurveDef::eConstantNext));
    SetKeyFlags(curve, index, flags);
}

// The cubic automatic flags are only a starting state: the merge turns each key it adds into a
// constant one with MakeConstant. The value is narrowed from double to float here.
KFCurveKey MergeKey(DezTime time, double value)
{
    KFCurveKey key{};
    key.mTime = time;
    key.mValue = static_cast<float>(value);
    key.mFlags = int(DezAnimCurveDef::eInterpolationCubic) | int(DezAnimCurveDef::eTangentAuto) |
                 int(DezAnimCurveDef::eTangentGenericTimeIndependent);
    key.mWeight[0] = key.mWeight[1] = 3333;
    return key;
}

// The curve of channel c in layer node: its own curve for a single-channel source.
KFCurve* ChannelCurve(KFCurveNode* layer, bool single, int c)
{
    if (single)
        return layer->FCurveGet();
    // A layer may lack this child; the null result makes the merge skip that layer for the
    // channel.
    KFCurveNode* child = layer->Get(c);
    return child ? child->FCurveGet() : nullptr;
}

void LayeredValue(KFCurveNode* source, KFValueBuffer& values, DezTime time)
{
    // Cleared first so that an entry the evaluation leaves alone reads as zero and not as the
    // value of the previous time.
    values.Zero();
    KFCurve_CandidateEvaluateInLayersRecursive(source, values.Data(), time, nullptr, 0, nullptr);
}

} // namespace

// ---- Constant merge ----------------------------------------------------------------------------

void KFCURVE_ConstantCurveMerge(KFCurveNode* destination, KFCurveNode* source, DezTime start, DezTime stop)
{
    // Walks the key times found in the source from start to stop. At each time it evaluates the
    // layers together and writes one constant key per destination curve, or two keys kSmartStep
    // apart when one key can't express the layered result.
    if (!destination || !source)
        return;
    const DezTime e(kSmartStep);
    const bool single = source->GetCount() == 0 && source->FCurveGet();
    const int channels = single ? 1 : source->GetCount();
    // Wide enough for the evaluation's output and for reading one value per destination child
    // below.
    const int width = std::max(KFCurveNodeValueCount(source), destination->GetCount() + 1);
    KFValueBuffer v(width), w(width);

    // The search begins one tick early so that a key lying exactly on start is found. Getting the
    // search time back means there is no further key.
    const DezTime before = start - DezTime(1);
    DezTime t = source->GetNextKeyTime(before, nullptr, true);
    if (t == before)
        return;
    // The second test keeps t + e below from overflowing.
    while (t <= stop && t.Get() <= INT64_MAX - e.Get())
    {
        LayeredValue(source, v, t);
        // Gathered over the channels and layers at t: whether each existing curve has a key there,
        // and whether the keys found hold the next value, the standard way, or both kinds occur.
        bool allKeyed = true, someNext = false, someStandard = false;
        for (int c = 0; c < channels; ++c)
            for (KFCurveNode* layer = source; layer; layer = layer->LayerGet())
            {
                KFCurve* curve = ChannelCurve(layer, single, c);
                if (!curve)
                    continue;
                const double position = curve->KeyFind(t);
                // A whole position is an exact hit on a key, while a fraction lies between two
                // keys. The value -1 is whole too but is no key index, so it is excluded by name.
                if (position != -1.0 && std::floor(position) == std::ceil(position))
                {
                    const int index = static_cast<int>(position);
                    if (curve->InternalPriKeyAttrRead(index)->mFlags & DezAnimCurveDef::eConstantNext)
                        someNext = true;
                    else
                        someStandard = true;
                }
                else
                    allKeyed = false;
            }
        // The layers are evaluated a second time, just after t, only when a next-constant key
        // meets a standard one or a curve without a key at t. The sum then has one value at t and
        // may have another right behind it.
        w.Zero();
        if (someNext && (!allKeyed || someStandard))
            LayeredValue(source, w, t + e);

        const int targets = single ? 1 : destination->GetCount();
        for (int u = 0; u < targets; ++u)
        {
            KFCurve* curve = single ? destination->FCurveGet() : destination->Get(u)->FCurveGet();
            if (!curve)
                continue;
            KFCurveKey key = MergeKey(t, v[u]);
            const int index = curve->KeyAdd(t, key);
            if (index < 0)
                continue;
            // Standard keys alone give one standard constant key. Next-constant keys on all curves
            // give one key with eConstantNext. A mixture gives two standard keys, for example v at
            // t and w at t + 1176000 ticks.
            if (!someNext && someStandard)
                MakeConstant(curve, index, false);
            else if (!someNext || someStandard || !allKeyed)
            {
                MakeConstant(curve, index, false);
                KFCurveKey after = MergeKey(t + e, w[u]);
                const int second = curve->KeyAdd(t + e, after);
                if (second >= 0)
                    MakeConstant(curve, second, false);
            }
            else
                MakeConstant(curve, index, true);
        }

        // The search goes on behind t + e, so source keys that follow t within kSmartStep are
        // passed over and can't fall between the two keys of a pair.
        const DezTime next = source->GetNextKeyTime(t + e, nullptr, true);
        if (next == t + e || next > stop)
            break;
        t = next;
    }
}

// ---- Tangent breaking --------------------------------------------------------------------------

void KFCURVE_BreakTangentAt(int index, KFCurve* target, KFCurve* reference, DezTime step, double threshold)
{
    // The step is a divisor below, so it must be positive. An index outside the curve is ignored.
    if (!target || !reference || step <= DezTime(0) || index < 0 || index >= target->KeyGetCount())
        return;
    const int last = target->KeyGetCount() - 1;
    const KPriFCurveKey* key = target->InternalPriKeyRead(index);
    const DezTime t = key->mTime;
    const double v = key->mValue;
    const double seconds = step.GetSecondDouble();

    // The reference slope is a backward difference in value units per second. With v = 10, a
    // reference of 9.5 one step earlier and a step of 1/120 s it is 0.5 * 120 = 60; a stored slope
    // of 58 then counts as broken at threshold 1. The first key has no left segment and is not
    // tested on that side.
    double left = 0.0;
    bool leftBroken = false;
    if (index > 0)
    {
        left = (v - reference->Evaluate(t - step)) / seconds;
        leftBroken = std::fabs(left - target->KeyGetLeftDerivative(index)) > threshold;
    }
    // The same test forward in time; the last key has no right segment.
    double right = 0.0;
    bool rightBroken = false;
    if (index < last)
    {
        right = (reference->Evaluate(t + step) - v) / seconds;
        rightBroken = std::fabs(right - target->KeyGetRightDerivative(index)) > threshold;
    }
    if (!leftBroken && !rightBroken)
        return;

    // Bits 0x7F00 are cleared before the user and break modes go in, so no earlier tangent mode
    // mixes with them. The flags are set before the slopes, which are meant for a user key whose
    // two sides may differ.
    const int32_t flags = target->InternalPriKeyAttrRead(index)->mFlags;
    SetKeyFlags(target, index,
                (flags & ~0x7F00) | int32_t(DezAnimCurveDef::eTangentUser) |
                    int32_t(DezAnimCurveDef::eTangentGenericBreak));
    // Both slopes are written even if only one side was off, because the key has now left its
    // former tangent mode. A side without a segment gets 0.
    target->KeySetLeftDerivative(index, static_cast<float>(left));
    target->KeySetRightDerivative(index, static_cast<float>(right));
}

// Descends both trees in step, pairing children by index. A subtree whose child counts differ is
// skipped, as is a missing child on either side.
void KFCURVE_BreakTangents(KFCurveNode* target, KFCurveNode* reference, DezTime step, double threshold)
{
    if (!target || !reference || step <= DezTime(0) || target->GetCount() != reference->GetCount())
        return;
    // A node with its own curve ends the descent; its children are not visited.
    if (KFCurve* curve = target->FCurveGet())
    {
        if (KFCurve* referenceCurve = reference->FCurveGet())
            for (int i = 0; i < curve->KeyGetCount(); ++i)
                KFCURVE_BreakTangentAt(i, curve, referenceCurve, step, threshold);
        return;
    }
    const int count = target->GetCount();
    for (int i = 0; i < count; ++i)
        KFCURVE_BreakTangents(target->Get(i), reference->Get(i), step, threshold);
}

// ---- Fidelity ----------------------------------------------------------------------------------

void KFCURVE_IncreaseFidelityAddKey(DezTime time, double value, KFCurve* target, KFCurve* reference,
                                    bool breakTangents, DezTime step, double breakThreshold)
{
    if (!target)
        return;
    // KeyInsert returns the index of a key already at this time, so that key is reused and its
    // value overwritten instead of a duplicate being made.
    const int index = target->KeyInsert(time, nullptr);
    if (index < 0)
        return;
    target->InternalPriKeyGetPtr(index)->mValue = static_cast<float>(value);
    target->CallbackAddEvent(kValueChanged, index);
    // Comes after the value is stored, because the slopes are measured from the key's value.
    if (breakTangents)
        KFCURVE_BreakTangentAt(index, target, reference, step, breakThreshold);
}

// Tests the inner borders of equal parts of the interval and keys those where the curves differ by
// more than the tolerance, then refines the parts beside them. From 0 to 4704000 with 2
// subdivisions, 2352000 is tested; its halves have parts of 1176000, which is not above
// kSmartStep, so the recursion ends.
void KFCURVE_IncreaseFidelityRecursive(DezTime from, DezTime to, KFCurve* target, KFCurve* reference,
                                       double tolerance, int subdivisions, bool breakTangents, DezTime step,
                                       double breakThreshold, bool alsoOthers,
                                       DezArray<KFCurve*>* otherTargets, DezArray<KFCurve*>* otherReferences)
{
    if (from >= to || !target || !reference || subdivisions <= 1)
        return;
    // Integer division: a remainder of up to subdivisions - 1 ticks at the end stays outside the
    // parts.
    const long long part = (to.Get() - from.Get()) / subdivisions;
    if (part <= kSmartStep)
        return;
    for (int i = 0; i <= subdivisions - 2; ++i)
    {
        const DezTime t(from.Get() + part * (i + 1));
        const double referenceValue = reference->Evaluate(t);
        // Written as a negated test so that a NaN difference also leads to no key.
        if (!(std::fabs(double(target->Evaluate(t)) - referenceValue) > tolerance))
            continue;
        KFCURVE_IncreaseFidelityAddKey(t, referenceValue, target, reference, breakTangents, step,
                                       breakThreshold);
        if (alsoOthers && otherTargets && otherReferences)
        {
            // The sibling curves get a key at the same time without a tolerance test of their own,
            // each with the value of its own reference. The shorter list sets the limit.
            const int others = std::min(otherTargets->GetCount(), otherReferences->GetCount());
            for (int j = 0; j < others; ++j)
            {
                KFCurve* otherTarget = (*otherTargets)[j];
                KFCurve* otherReference = (*otherReferences)[j];
                if (otherTarget && otherReference)
                    KFCURVE_IncreaseFidelityAddKey(t, otherReference->Evaluate(t), otherTarget,
                                                   otherReference, breakTangents, step, breakThreshold);
            }
        }
        // Only the part left of the border is refined here; the part to its right belongs to the
        // next border.
        KFCURVE_IncreaseFidelityRecursive(DezTime(from.Get() + part * i), t, target, reference, tolerance,
                                          subdivisions, breakTangents, step, breakThreshold, alsoOthers,
                                          otherTargets, otherReferences);
        // The last border has no successor, so it refines the part on its right as well.
        if (i == subdivisions - 2)
            KFCURVE_IncreaseFidelityRecursive(t, DezTime(t.Get() + part), target, reference, tolerance,
                                              subdivisions, breakTangents, step, breakThreshold, alsoOthers,
                                              otherTargets, otherReferences);
    }
}

namespace
{

// Keys a fidelity pass keeps beyond the interval it works on: what evaluating and
// inserting inside the interval reads of the following keys.
constexpr int kLookahead = 3;

// The interval loop of the fidelity pass over one curve. Inserting in the middle
// of a long curve moves every later key; so the keys past a short look-ahead wait
// in a copy and are appended as the pass reaches them, which gives the same keys
// at a cost linear in the curve.
void FidelityPass(KFCurve* target, KFCurve* reference, double tolerance, int subdivisions, bool breakTangents,
                  DezTime step, double breakThreshold, bool alsoOthers, DezArray<KFCurve*>* otherTargets,
                  DezArray<KFCurve*>* otherReferences)
{
    // The variable next is the index of the first key still waiting in the copy, so total - next
    // keys are waiting. Without a copy it equals total and nothing waits.
    const int total = target->KeyGetCount();
    KFCurve* pending = nullptr;
    int next = total;
    // With a look-ahead of 3, a curve of more than 8 keys goes through the copy; a shorter one is
    // worked on in place.
    if (total > 2 * kLookahead + 2)
    {
        // The copy must be complete before the target is cleared. The first four keys, 0 to 3,
        // then go back at once.
        pending = KFCurveCreate();
        pending->CopyFrom(*target, true);
        target->KeyClear();
        for (next = 0; next <= kLookahead; ++next)
            target->KeyAppend(pending->InternalPriKeyRead(next)->mTime, pending, next);
    }
    // The bound counts present and waiting keys and is read again each round, since insertions
    // raise it. Inserted keys thus become interval ends themselves as n advances.
    for (int n = 0; n + 1 < target->KeyGetCount() + (total - next); ++n)
    {
        // Refills until the key at n + kLookahead exists or none waits, so the interval sees the
        // same following keys as in the full curve.
        while (next < total && target->KeyGetCount() <= n + kLookahead)
        {
            target->KeyAppend(pending->InternalPriKeyRead(next)->mTime, pending, next);
            ++next;
        }
        KFCURVE_IncreaseFidelityRecursive(target->InternalPriKeyRead(n)->mTime,
                                          target->InternalPriKeyRead(n + 1)->mTime, target, reference,
                                          tolerance, subdivisions, breakTangents, step, breakThreshold,
                                          alsoOthers, otherTargets, otherReferences);
    }
    if (pending)
        pending->Destroy();
}

} // namespace

// For a node without a curve of its own, each child is handled with lists of its siblings' curves.
// Keys added to a later sibling this way are already there when that sibling's own pass starts.
void KFCURVE_IncreaseFidelity(KFCurveNode* target, KFCurveNode* reference, double tolerance, int subdivisions,
                              bool breakTangents, DezTime step, double breakThreshold, bool alsoOthers,
                              DezArray<KFCurve*>* otherTargets, DezArray<KFCurve*>* otherReferences)
{
    if (!target || !reference || target->GetCount() != reference->GetCount())
        return;
    if (KFCurve* curve = target->FCurveGet())
    {
        if (KFCurve* referenceCurve = reference->FCurveGet())
            FidelityPass(curve, referenceCurve, tolerance, subdivisions, breakTangents, step, breakThreshold,
                         alsoOthers, otherTargets, otherReferences);
        return;
    }
    const int count = target->GetCount();
    for (int i = 0; i < count; ++i)
    {
        // Built anew for each child and without the child itself. A pair is added only when both
        // curves exist, which keeps the two lists matched by index.
        DezArray<KFCurve*> targets, references;
        if (alsoOthers)
            for (int j = 0; j < count; ++j)
            {
                if (j == i)
                    continue;
                KFCurve* t = target->Get(j)->FCurveGet();
                KFCurve* r = reference->Get(j)->FCurveGet();
                if (t && r)
                {
                    targets.Add(t);
                    references.Add(r);
                }
            }
        // The lists passed on are the ones built here. Those received from the caller matter only
        // to a node that has its own curve.
        KFCURVE_IncreaseFidelity(target->Get(i), reference->Get(i), tolerance, subdivisions, breakTangents,
                                 step, breakThreshold, alsoOthers, &targets, &references);
    }
}

} // namespace diviva
