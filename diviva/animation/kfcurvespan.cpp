// Curve-wide operations of the key-frame curve: deleting and pasting runs of
// keys, moving and scaling all or the selected keys, and analyses of the keys
// (segment extrema, key periods, sampled-data guesses, value filters).
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurveflagsimpl.h"
#include "diviva/animation/kfcurveglobal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

constexpr int kMovedTime = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_TIME;
constexpr int kChangedValue = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE;
constexpr int kChangedAttr = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR;
constexpr int kRemoved = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED;

// Stands in for a neighbour that doesn't exist: flat, with the default weight and the other fields
// zero.
KFCurveTangeantInfo DefaultInfo()
{
    KFCurveTangeantInfo info{};
    info.mDerivative = 0.0f;
    info.mWeight = Def::sDEFAULT_WEIGHT;
    return info;
}

using namespace keyflags;

// The key a candidate becomes: a TCB key with the style's tension and continuity, a
// broken automatic key when a style is given, else a key of the asked interpolation
// and tangent mode; default weights.
KFCurveKey NewCandidateKey(DezTime candidateTime, float candidateValue, int interpolation, int tangentMode, int style)
{
    const bool cubic = (interpolation & 0xE) == Def::eInterpolationCubic;
    const int nibble = tangentMode & 0x0F00;
    // Either style bit counts. On a TCB key 0x100000 gives tension 1 and 0x200000 continuity -1;
    // on an automatic key both lead to the same broken key with 100 as its first data value.
    const bool styled = (style & 0x100000) || (style & 0x200000);
    const float tension = (style & 0x100000) ? 1.0f : 0.0f;
    const float continuity = (style & 0x200000) ? -1.0f : 0.0f;
    const float third = Def::sDEFAULT_WEIGHT;
    KFCurveKey key{};
    if (cubic && nibble == Def::eTangentTCB)
    {
        key.Set(candidateTime, candidateValue, Def::eInterpolationCubic, Def::eTangentTCB, tension,
                continuity, 0, third, third, 0.0f, 0.0f);
        // A TCB key keeps its bias as a float in the bytes of the two weights, so the default
        // weights handed to Set are overwritten here.
        const float bias = 0.0f;
        std::memcpy(key.mWeight, &bias, sizeof(bias));
    }
    else if (cubic && (nibble & Def::eTangentAuto) && styled)
    {
        key.Set(candidateTime, candidateValue, Def::eInterpolationCubic,
                static_cast<unsigned>(tangentMode | Def::eTangentGenericBreak), 100.0f, 0.0f, 0, third, third,
                0.0f, 0.0f);
    }
    else
    {
        key.Set(candidateTime, candidateValue, static_cast<unsigned>(interpolation),
                static_cast<unsigned>(tangentMode), 0.0f, 0.0f, 0, third, third, 0.0f, 0.0f);
    }
    return key;
}

// A key's attributes given the candidate's interpolation and tangent mode (an automatic
// cubic tangent made time-independent), with default data, weights and velocities.
KPriFCurveKeyAttr RetypedAttr(KPriFCurveKeyAttr attr, int interpolation, int tangentMode)
{
    const bool cubic = (interpolation & 0xE) == Def::eInterpolationCubic;
    const bool wasCubic = IsCubic(attr.mFlags);
    // Only the 0x7F00 bits of the asked mode are taken; other bits in tangentMode don't reach the
    // key.
    int tangent = tangentMode & 0x7F00;
    if (cubic && (tangent & Def::eTangentAuto))
        tangent |= Def::eTangentGenericTimeIndependent;
    // Bits of the old interpolation and tangent go, together with the two groups 0x03000000 and
    // 0x00300000. The group 0x30000000 is dropped only when a key turns cubic; a key that was
    // cubic before keeps it.
    int flags = attr.mFlags & ~(0xE | 0x7F00 | 0x03000000 | 0x00300000);
    if (!wasCubic && cubic)
        flags &= ~0x30000000;
    attr.mFlags = flags | (interpolation & 0xE) | tangent;
    // The old data may have meant something else under the former mode, so it is reset.
    // CandidateKey writes the slopes back afterwards from what it read before the change.
    attr.mData[0] = attr.mData[1] = 0.0f;
    attr.mWeight[0] = attr.mWeight[1] = 3333;
    attr.mVelocity[0] = attr.mVelocity[1] = 0;
    return attr;
}

} // namespace

// ---- Candidate to key ----------------------------------------------------------------------------

bool KFCurve::CandidateKey(int* hint, int interpolation, int tangentMode, int style, bool applyToExisting,
                           DezTime time, double tolerance)
{
    // Turns the candidate into a key, either by rewriting a key within the tolerance or by adding
    // one, and then repairs the tangents around it. Passing kNoCandidate keeps the time the
    // candidate already has; another time replaces it.
    if (time.Get() != kNoCandidate)
        mCandidateTime = time;
    if (!IsCandidate())
        return false;
    // Each return from here on must go through KeyModifyEnd, or the batch of changes stays open.
    KeyModifyBegin();
    const DezTime candidateTime = mCandidateTime;
    const float candidateValue = mCandidateValue;
    const bool cubic = (interpolation & 0xE) == Def::eInterpolationCubic;
    const int nibble = tangentMode & 0x0F00;
    const bool styled = (style & 0x100000) || (style & 0x200000);
    const float tension = (style & 0x100000) ? 1.0f : 0.0f;
    const float continuity = (style & 0x200000) ? -1.0f : 0.0f;
    KFCurveKey key = NewCandidateKey(candidateTime, candidateValue, interpolation, tangentMode, style);

    // A first key has no neighbours whose tangents need keeping.
    if (mKeyCount == 0)
    {
        KeyAdd(candidateTime, key, hint);
        KeyModifyEnd();
        return true;
    }

    // The position is fractional between keys. At tolerance 0.1 a position of 2.95 gives lo =
    // floor(3.05) = 3 and hi = ceil(2.85) = 3, so key 3 is reused. A position of 2.4 gives 2 and
    // 3, so a key is added between them.
    const double position = KeyFind(candidateTime, hint);
    const int lo = static_cast<int>(std::floor(position + tolerance));
    const int hi = static_cast<int>(std::ceil(position - tolerance));
    const bool reused = lo == hi && lo >= 0 && lo < mKeyCount;
    // Under style 0x400000 a key that already exists is left as it is and the result is false.
    if (reused && (style & 0x400000))
    {
        KeyModifyEnd();
        return false;
    }
    // The count and both neighbour indices describe the curve before the key is added; afterwards
    // the next key sits one place higher.
    const int count = mKeyCount;
    const int prev = reused ? lo - 1 : lo;
    const int next = reused ? lo + 1 : hi;
    const bool hasPrev = prev >= 0 && prev < count;
    const bool hasNext = next >= 0 && next < count;

    // Read now, because adding a key changes the segments these tangents belong to.
    KFCurveTangeantInfo prevLeft = DefaultInfo(), prevRight = DefaultInfo();
    KFCurveTangeantInfo nextLeft = DefaultInfo(), nextRight = DefaultInfo();
    if (hasPrev)
    {
        prevLeft = KeyGetLeftDerivativeInfo(prev);
        prevRight = KeyGetRightDerivativeInfo(prev);
    }
    if (hasNext)
    {
        nextLeft = KeyGetLeftDerivativeInfo(next);
        nextRight = KeyGetRightDerivativeInfo(next);
    }
    // The next key was the first of the curve and had no segment on its left, so its right tangent
    // is taken for the new segment. The end of the curve is treated the same way below.
    if (!hasPrev && hasNext)
    {
        nextLeft = nextRight;
        prevRight = nextRight;
    }
    if (!hasNext && hasPrev)
        prevRight = prevLeft;

    int index;
    KFCurveTangeantInfo left = DefaultInfo(), right = DefaultInfo();
    if (!reused)
    {
        // Evaluated before the add, while the curve still has its old shape, so the new key
        // follows the slope it lands on.
        const float slope = EvaluateLeftDerivative(candidateTime);
        index = KeyAdd(candidateTime, key, hint);
        if (index < 0)
        {
            KeyModifyEnd();
            return false;
        }
        left.mDerivative = right.mDerivative = slope;
        // A styled key starts flat with automatic values of 100 instead of taking over the curve's
        // slope.
        if (styled)
        {
            left.mDerivative = right.mDerivative = 0.0f;
            left.mAuto = right.mAuto = 100.0f;
        }
    }
    else
    {
        // The tangents are read before the key is retyped and put back after it, since RetypedAttr
        // clears them.
        index = lo;
        left = KeyGetLeftDerivativeInfo(index);
        right = KeyGetRightDerivativeInfo(index);
        // The key is changed where it stands, without removing and adding it again, so it keeps
        // its index.
        KPriFCurveKey* stored = InternalPriKeyGetPtr(index);
        stored->mValue = candidateValue;
        CallbackAddEvent(kChangedValue, index);
        stored->mTime = candidateTime;
        CallbackAddEvent(kMovedTime, index);
        // Without this flag an existing key takes the candidate's time and value but keeps its
        // interpolation and tangent mode.
        if (applyToExisting)
        {
            if (cubic && nibble == Def::eTangentTCB)
            {
                KeySetTCB(index, candidateTime, candidateValue, tension, continuity, 0.0f);
            }
            else
            {
                KeyAttrSet(index, RetypedAttr(*InternalPriKeyAttrGetPtr(index), interpolation, tangentMode));
            }
        }
    }

    KeySetLeftDerivativeInfo(index, left, false);
    KeySetRightDerivativeInfo(index, right, false);
    if (!reused)
    {
        // A key's left tangent is held by the key before it. That is now the new key, so the next
        // key's tangent has to be written again.
        if (index + 1 < mKeyCount && hasNext)
            KeySetLeftDerivativeInfo(index + 1, nextLeft, false);
        auto autoNonZero = [](int flags, float autoValue)
        { return IsCubic(flags) && (flags & 0x0F00 & Def::eTangentAuto) && autoValue != 0.0f; };
        auto brokenAuto = [](int flags) { return IsCubic(flags) && (flags & 0x900) == 0x900; };
        // The new key became the last one, so its predecessor now has a right segment for the
        // first time and gets the tangent chosen above. If that key is not broken and the write
        // was forced, the left side gets the same tangent, so both sides agree.
        if (index == mKeyCount - 1 && index > 0)
        {
            const int p = index - 1;
            const int flags = KeyGetFlags(p);
            const bool force =
                (IsCubic(flags) && (flags & Def::eTangentUser)) || autoNonZero(flags, KeyGetLeftAuto(p));
            KeySetRightDerivativeInfo(p, prevRight, force);
            const bool broken = brokenAuto(flags);
            if (broken)
                KeySetRightAuto(p, 100.0f);
            if (force && !(flags & Def::eTangentGenericBreak))
                KeySetLeftDerivativeInfo(p, prevRight, force);
        }
        // The mirrored case: the new key became the first one, and the former first key now has a
        // left segment.
        if (index == 0 && mKeyCount > 1)
        {
            const int n = 1;
            const int flags = KeyGetFlags(n);
            const bool force =
                (IsCubic(flags) && (flags & Def::eTangentUser)) || autoNonZero(flags, KeyGetRightAuto(n));
            KeySetLeftDerivativeInfo(n, nextLeft, force);
            if (brokenAuto(flags))
                KeySetLeftAuto(n, 100.0f);
            if (force && !(flags & Def::eTangentGenericBreak))
                KeySetRightDerivativeInfo(n, nextLeft, force);
        }
        // The fraction is the key's place within the old segment: position 2.4 with lo = 2 gives
        // 0.4.
        if (style & 0x400000)
        {
            KeepShapeAroundNewKey(index, position - lo, cubic && nibble != Def::eTangentTCB,
                                  cubic && (tangentMode & Def::eTangentAuto), hasPrev, hasNext, left, right,
                                  prevLeft, prevRight, nextLeft, nextRight);
        }
    }
    KeyModifyEnd();
    return true;
}

void KFCurve::KeepShapeAroundNewKey(int index, double fraction, bool splittable, bool autoKey, bool hasPrev,
                                    bool hasNext, KFCurveTangeantInfo left, KFCurveTangeantInfo right,
                                    KFCurveTangeantInfo prevLeft, KFCurveTangeantInfo prevRight,
                                    KFCurveTangeantInfo nextLeft, KFCurveTangeantInfo nextRight)
{
    // Makes the curve run through the new key as it ran before. A weighted segment is split in
    // two, automatic and TCB parameters are computed again, and the old slopes serve as the
    // target. The tangent records are copies, so changing them here doesn't affect the caller.
    const int prev = index - 1;
    const int next = index + 1;
    auto isTCB = [](int flags) { return (flags & 0x208) == 0x208; };

    // Weighted segment split: the new key cuts the old segment's time curve
    // (0, wR, 1 - wL, 1) at the parameter where it reaches the key's fraction, and
    // the four weights around the key become those of the two halves.
    bool split = false;
    // Splitting needs a segment on both sides and a cubic new key that is not TCB. The previous
    // key must also be cubic and not TCB, and it or the new key must carry a weight flag.
    if (splittable && hasPrev && hasNext)
    {
        const int prevFlags = KeyGetFlags(prev);
        const bool weighted = ((prevFlags | KeyGetFlags(index)) & Def::eWeightedAll) != 0;
        if (IsCubic(prevFlags) && !isTCB(prevFlags) && weighted)
        {
            split = true;
            // Both keys have to be in weighted mode before the four weights computed below can
            // take effect on them.
            KeySetTangeantWeightMode(prev, Def::eWeightedAll, Def::eWeightedAll);
            KeySetTangeantWeightMode(index, Def::eWeightedAll, Def::eWeightedAll);
            const double f = fraction;
            const double wR = prevRight.mWeight;
            const double wL = nextLeft.mWeight;
            const double u = 1.0 - static_cast<double>(rtsec(CubicWarp, 0.0f, 1.0f, static_cast<float>(f),
                                                              prevRight.mWeight, nextLeft.mWeight));
            // De Casteljau subdivision of the time curve. With both weights 1/3 and f = 0.25, u is
            // 0.25, q01 = 1/12, q012 = 1/6, q0123 = 1/4 and q123 = 1/2. The left half then has
            // weights (1/12) / 0.25 and (1/4 - 1/6) / 0.25, both 1/3, so an even segment stays
            // even.
            auto mix = [u](double a, double b) { return a + (b - a) * u; };
            const double q01 = mix(0.0, wR);
            const double q12 = mix(wR, 1.0 - wL);
            const double q23 = mix(1.0 - wL, 1.0);
            const double q012 = mix(q01, q12);
            const double q123 = mix(q12, q23);
            const double q0123 = mix(q012, q123);
            // Each half becomes a segment of its own, so its weights are divided by its share of
            // the old length. The fraction lies strictly between 0 and 1 here, as a whole position
            // within the curve would have been taken as an existing key.
            prevRight.mWeight = static_cast<float>(q01 / f);
            left.mWeight = static_cast<float>((q0123 - q012) / f);
            right.mWeight = static_cast<float>((q123 - q0123) / (1.0 - f));
            nextLeft.mWeight = static_cast<float>((1.0 - q23) / (1.0 - f));
            prevRight.mIsWeighted = left.mIsWeighted = right.mIsWeighted = nextLeft.mIsWeighted = true;
        }
    }

    // Auto values are relative to the neighbour slopes, which the new key changed:
    // they are computed again so that each key keeps its slopes.
    auto setAgain = [this](int key, KFCurveTangeantInfo& l, KFCurveTangeantInfo& r, bool withAuto)
    {
        // Without this option only the slopes and weights are written and the automatic values
        // stay as they were read.
        if (withAuto)
        {
            double leftAuto = 0.0, rightAuto = 0.0;
            double leftSlope = l.mDerivative, rightSlope = r.mDerivative;
            KFCURVE_ComputeAutoFromBezierForKey(leftAuto, rightAuto, leftSlope, rightSlope, this, key);
            l.mAuto = static_cast<float>(leftAuto);
            r.mAuto = static_cast<float>(rightAuto);
        }
        KeySetLeftDerivativeInfo(key, l, false);
        KeySetRightDerivativeInfo(key, r, false);
    };
    // A new key of another mode gets the split weights too: without them the
    // halves would no longer follow the old segment.
    if (autoKey || split)
        setAgain(index, left, right, autoKey);
    // An automatic cubic neighbour needs fresh automatic values. Another kind needs a write only
    // after a split, and only on the side facing the new key, whose weight changed.
    if (hasPrev)
    {
        if ((KeyGetFlags(prev) & 0x108) == 0x108)
            setAgain(prev, prevLeft, prevRight, true);
        else if (split)
            KeySetRightDerivativeInfo(prev, prevRight, false);
    }
    if (hasNext)
    {
        if ((KeyGetFlags(next) & 0x108) == 0x108)
            setAgain(next, nextLeft, nextRight, true);
        else if (split)
            KeySetLeftDerivativeInfo(next, nextLeft, false);
    }

    // TCB keys keep their slopes through new parameters.
    auto refitTCB = [this, &isTCB](int key, double leftSlope, double rightSlope)
    {
        // Keys that aren't TCB are left alone, so the calls below need no test of their own.
        if (!isTCB(KeyGetFlags(key)))
            return;
        // The fit starts from the stored tension and from zero continuity and bias, then stores
        // the three results. The slopes passed in were taken before the key was added.
        double tension = KeyGetDataDouble(key, Def::eTCBTension);
        double continuity = 0.0, bias = 0.0;
        KFCURVE_ComputeTCBFromBezierForKey(tension, continuity, bias, leftSlope, rightSlope, this, key);
        KeySetDataFloat(key, Def::eTCBTension, static_cast<float>(tension));
        KeySetDataFloat(key, Def::eTCBContinuity, static_cast<float>(continuity));
        KeySetDataFloat(key, Def::eTCBBias, static_cast<float>(bias));
    };
    if (hasPrev)
        refitTCB(prev, prevLeft.mDerivative, prevRight.mDerivative);
    if (hasNext)
        refitTCB(next, nextLeft.mDerivative, nextRight.mDerivative);
    refitTCB(index, left.mDerivative, right.mDerivative);
}

// Adds a key that takes its value from the curve at this time and its type from a neighbour, and
// returns its index. A time behind the last key goes straight to KeyAdd.
int KFCurve::KeyInsert(DezTime time, int* hint)
{
    if (mKeyCount == 0 || time > InternalPriKeyRead(mKeyCount - 1)->mTime)
        return KeyAdd(time, hint);
    // Rounding up gives the place the new key will take: position 2.4 becomes 3, while an exact
    // hit on key 2 stays 2 and is returned as it is.
    const int i = std::min(mKeyCount - 1, static_cast<int>(std::ceil(KeyFind(time, hint))));
    if (InternalPriKeyRead(i)->mTime == time)
        return i;
    // The type comes from the key before, whose segment is being cut; in front of the first key it
    // comes from that first key.
    const int flags = KeyGetFlags(i > 0 ? i - 1 : 0);
    // The evaluation sets the candidate's time and value, which is why CandidateKey is then called
    // with kNoCandidate. Tolerance 0 allows reuse on an exact hit only.
    CandidateEvaluate(time, hint);
    CandidateKey(hint, flags & 0xE, flags & 0x0F00, 0, true, DezTime(kNoCandidate), 0.0);
    return i;
}

// ---- Spans ---------------------------------------------------------------------------------------

bool KFCurve::Delete(int first, int last)
{
    // Removes the keys first to last, both included. The result is false only for an empty curve;
    // an empty range removes nothing and still gives true.
    if (mKeyCount == 0)
        return false;
    CandidateReset();
    // Saved in case no key is left: the first key's value then becomes the curve's default value.
    const float firstValue = InternalPriKeyRead(0)->mValue;
    KeyModifyBegin();
    // Indices outside the curve are brought back inside it.
    first = std::max(first, 0);
    last = std::min(last, mKeyCount - 1);
    if (first == last)
    {
        KeyRemove(first);
    }
    else if (first == 0 && last == mKeyCount - 1)
    {
        KeyClear();
    }
    else if (first < last)
    {
        const int count = mKeyCount;
        // The left tangent of the key behind the run is held by the last key being removed, so it
        // has to be read before anything is released.
        const KFCurveTangeantInfo saved =
            last + 1 < count ? KeyGetLeftDerivativeInfo(last + 1) : DefaultInfo();
        for (int i = first; i <= last; ++i)
        {
            // Each removed key gives up its reference to the attribute record before its slot is
            // overwritten; otherwise the reference would be lost.
            KPriFCurveKey* key = InternalPriKeyGetPtr(i);
            KeyAttrRelease(key->mAttr);
            key->mAttr = nullptr;
        }
        // One pass moves the keys behind the run down over it.
        const int removed = last - first + 1;
        for (int i = last + 1; i < count; ++i)
            *InternalPriKeyGetPtr(i - removed) = *InternalPriKeyGetPtr(i);
        // The moved keys' old slots still point at attribute records now held further down, so
        // they are emptied. Removing 3 to 5 from 10 keys moves 6 to 9 into 3 to 6 and empties
        // slots 7 to 9.
        for (int i = count - removed; i < count; ++i)
            *InternalPriKeyGetPtr(i) = KPriFCurveKey{};
        mKeyCount = count - removed;
        // The key that closed the gap gets its saved left tangent back, now held by a different
        // key.
        if (first < mKeyCount)
            KeySetLeftDerivativeInfo(first, saved, false);
        // Two events mark the ends of the run, with indices from before the removal, instead of
        // one event per key.
        CallbackAddEvent(kRemoved, first);
        CallbackAddEvent(kRemoved, last);
    }
    if (mKeyCount == 0)
        SetValue(firstValue);
    KeyModifyEnd();
    return true;
}

// Turns a time span into a key range. The start is rounded up and the stop down, so only keys
// within the span are taken.
bool KFCurve::Delete(DezTime start, DezTime stop, bool inclusive)
{
    if (mKeyCount == 0)
        return false;
    int hint = 0;
    const double s = KeyFind(start, &hint);
    hint = mKeyCount - 1;
    const double e = KeyFind(stop, &hint);
    int first = static_cast<int>(std::ceil(s));
    int last = static_cast<int>(std::floor(e));
    // Keys exactly on an end are spared. If the ends hit keys 2 and 5, the inclusive range is 2 to
    // 5 and the exclusive one 3 to 4. A range that becomes empty passes through Delete without
    // removing anything.
    if (!inclusive)
    {
        if (s == std::floor(s))
            ++first;
        if (e == std::floor(e))
            --last;
    }
    return Delete(first, last);
}

// Pastes all keys of the source so that its first key falls on time, with leftInfo as the left
// tangent of that first key. A missing or empty source gives false.
bool KFCurve::Insert(KFCurve* source, DezTime time, KFCurveTangeantInfo leftInfo)
{
    if (!source || source->mKeyCount == 0)
        return false;
    if (source == this)
    {
        // Pasting a curve into itself works from a copy of its keys.
        KFCurve* copy = Copy();
        if (!copy)
            return false;
        const bool done = Insert(copy, time, leftInfo);
        copy->Destroy();
        return done;
    }
    const int sourceCount = source->mKeyCount;
    const DezTime offset = time - source->InternalPriKeyRead(0)->mTime;
    // When the curve has a key at or after the paste time, keys must be merged in one by one.
    // Otherwise they can all be appended.
    if (mKeyCount > 0 && InternalPriKeyRead(mKeyCount - 1)->mTime >= time)
    {
        // Room for all keys is made once, ahead of the loop, so the buffer needn't grow key by
        // key.
        ResizeKeyBuffer(mKeyCount + sourceCount, false);
        KeyModifyBegin();
        int hint = mLastSearchIndex;
        for (int i = 0; i < sourceCount; ++i)
        {
            const int h = KeyAdd(source->InternalPriKeyRead(i)->mTime + offset, source, i, &hint);
            if (h < 0)
                continue;
            if (h > 0)
            {
                // The key after the pasted one keeps its left tangent, held so far
                // by the key before the pasted one.
                const KPriFCurveKeyAttr before = *InternalPriKeyAttrRead(h - 1);
                // Separated first because the record may be shared with the source's key, which
                // must not change. The next three writes touch only the part that describes the
                // following key's left tangent.
                KeyAttrSeparate(h);
                KPriFCurveKeyAttr* attr = InternalPriKeyAttrGetPtr(h);
                attr->mData[1] = before.mData[1];
                attr->mWeight[1] = before.mWeight[1];
                attr->mFlags = (attr->mFlags & ~int32_t(Def::eWeightedNextLeft)) |
                               (before.mFlags & int32_t(Def::eWeightedNextLeft));
                CallbackAddEvent(kChangedAttr, h);
            }
            // The source holds this tangent in its previous key, so it is read through the
            // source's accessors and written explicitly. The first pasted key has no such
            // predecessor and takes leftInfo instead.
            if (i > 0)
            {
                const bool weighted = source->KeyIsLeftTangeantWeighted(i);
                KeySetLeftTangeantWeightedMode(h, weighted);
                if (weighted)
                    KeySetLeftTangeantWeight(h, source->KeyGetLeftTangeantWeight(i), false);
                KeySetLeftDerivativeInfo(h, source->KeyGetLeftDerivativeInfo(i), false);
            }
            else
            {
                KeySetLeftDerivativeInfo(h, leftInfo, false);
            }
        }
        KeyModifyEnd();
    }
    else
    {
        const int before = mKeyCount;
        ResizeKeyBuffer(mKeyCount + sourceCount, false);
        KeyModifyBegin();
        for (int i = 0; i < sourceCount; ++i)
            KeyAppend(source->InternalPriKeyRead(i)->mTime + offset, source, i);
        // The first appended key sits sourceCount places before the end. In a curve that was empty
        // it has no segment on its left, so there is nothing to set.
        if (before > 0)
            KeySetLeftDerivativeInfo(mKeyCount - sourceCount, leftInfo, false);
        KeyModifyEnd();
    }
    CandidateClear();
    return true;
}

// Builds the tangent record from plain numbers, without velocity or automatic value, and runs the
// main paste.
bool KFCurve::Insert(KFCurve* source, DezTime time, float leftDerivative, bool leftWeighted, float leftWeight)
{
    KFCurveTangeantInfo info{};
    info.mDerivative = leftDerivative;
    info.mWeight = leftWeight;
    info.mVelocity = 0.0f;
    info.mAuto = 0.0f;
    info.mIsWeighted = leftWeighted;
    info.mHasVelocity = false;
    return Insert(source, time, info);
}

namespace
{

// How the pasted keys of a replacement are changed.
struct ReplaceMode
{
    enum Kind
    {
        ePlain,
        eEuler,
        eQuaternion
    } kind = ePlain;
    // The two offsets and mirror flags are read in Euler mode only, for the pasted keys and for
    // those behind them. A mirrored key becomes offset minus value; otherwise the offset is added.
    float insideOffset = 0.0f;
    float afterOffset = 0.0f;
    bool mirrorInside = false;
    bool mirrorAfter = false;
    // Read in quaternion mode only: the factor applied to pasted values runs linearly from the
    // first to the second across the span.
    float startScale = 1.0f;
    float stopScale = 1.0f;
};

// One above the smallest 64-bit number, which makes it the exact negative of kInfinity.
constexpr long long kMinusInfinity = std::numeric_limits<long long>::min() + 1;
constexpr long long kInfinity = std::numeric_limits<long long>::max();

// Time arithmetic that stays within the representable range.
DezTime AddTicks(DezTime t, long long delta)
{
    long long out;
    if (__builtin_add_overflow(t.Get(), delta, &out))
        out = delta > 0 ? kInfinity : kMinusInfinity;
    // A sum can reach the smallest 64-bit number without overflowing, as kMinusInfinity - 1 does.
    // The maximum brings it back to kMinusInfinity, so the comparisons with that constant still
    // hold.
    return DezTime(std::max(out, kMinusInfinity));
}

bool IsCubicUser(int flags)
{
    return IsCubic(flags) && (flags & 0x700) == Def::eTangentUser;
}

// Mirrors key i's value around offset and negates its user slopes.
void MirrorKey(KFCurve& curve, int i, float around)
{
    // With around = 180 a value of 30 becomes 150. The reflection point is thus 90, half the
    // offset, and the curve's direction is reversed, which is why the stored slopes change sign
    // below.
    curve.InternalPriKeyGetPtr(i)->mValue = around - curve.InternalPriKeyRead(i)->mValue;
    curve.CallbackAddEvent(kChangedValue, i);
    if (IsCubicUser(curve.KeyGetFlags(i)))
    {
        curve.KeyAttrSeparate(i);
        KPriFCurveKeyAttr* attr = curve.InternalPriKeyAttrGetPtr(i);
        attr->mData[0] = -attr->mData[0];
        attr->mData[1] = -attr->mData[1];
        curve.CallbackAddEvent(kChangedAttr, i);
    }
}

} // namespace

// Appends copies of the source keys first to last, moved by the offset, and returns how many were
// taken. Zero tells the caller to add the keys one by one, and a smaller number than asked means
// the rest is still to be added.
int KFCurve::KeyAppendCopies(const KFCurve& source, int first, int last, long long offset)
{
    const int count = mKeyCount;
    const long long most = 0x7fffffffLL - static_cast<long long>(KEY_BLOCK_COUNT) * KEY_LIST_BLOCK_COUNT;
    // Refuses a copy from the curve itself, an enabled callback, which should see the keys one at
    // a time, a range outside the source, and a count too near the integer limit.
    if (&source == this || GetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED) || first < 0 || last < first ||
        last >= source.mKeyCount || count + static_cast<long long>(last - first + 1) > most)
        return 0;
    // The keys KeyAdd would place at the end, one after the other, without an exact hit.
    // Keys are read and written block by block.
    auto step = [](const KFCurve& curve, int index, const KPriFCurveKey* key) {
        // Keys lie next to each other only within a block, so the pointer is advanced by one and
        // looked up again at each block start.
        return index % KEY_BLOCK_COUNT == 0 ? curve.InternalPriKeyRead(index) : key + 1;
    };
    int added = 0;
    DezTime before = count > 0 ? InternalPriKeyRead(count - 1)->mTime : DezTime(kMinusInfinity);
    for (const KPriFCurveKey* from = source.InternalPriKeyRead(first); first + added <= last;)
    {
        const DezTime time = AddTicks(from->mTime, offset);
        // Stops at the first time that is not strictly later than the key before. Times held at an
        // end of the range by AddTicks become equal and stop the run as well.
        if ((count > 0 || added > 0) && !(before < time))
            break;
        before = time;
        if (++added + first <= last)
            from = step(source, first + added, from);
    }
    if (added == 0)
        return 0;
    // The buffers grow before a slot pointer is taken, since growing may move what the pointer
    // refers to.
    InitBuffers(count + added, false);
    CandidateReset();
    const KPriFCurveKey* from = source.InternalPriKeyRead(first);
    KPriFCurveKey* slot = InternalPriKeyGetPtr(count);
    for (int i = 0; i < added; ++i)
    {
        if (i > 0)
        {
            from = step(source, first + i, from);
            slot = (count + i) % KEY_BLOCK_COUNT == 0 ? InternalPriKeyGetPtr(count + i) : slot + 1;
        }
        slot->mTime = AddTicks(from->mTime, offset);
        slot->mValue = from->mValue;
        // The copy shares the source's attribute record, so the record needs one more reference
        // for the new key.
        KeyAttrAddRef(from->mAttr);
        slot->mAttr = from->mAttr;
    }
    mKeyCount = count + added;
    // Held events only accumulate: the one KeyAdd records for each key, in one step.
    AddHeldEvents(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, count, count + added - 1, added);
    return added;
}

namespace
{

// Pastes the source keys firstSource..lastSource (times moved by `offset`) into the
// curve, changed as `mode` says; sets the curve indices of the first and last pasted key
// (both -1 when none was).
void PasteSourceKeys(KFCurve& curve, KFCurve& source, int firstSource, int lastSource, DezTime start, DezTime stop,
                     DezTime offset, const ReplaceMode& mode, int& firstPasted, int& lastPasted)
{
    auto sourceTime = [&](int i) { return source.InternalPriKeyRead(i)->mTime; };
    firstPasted = -1;
    lastPasted = -1;
    int hint = 0;
    const double span = (stop - start).GetSecondDouble();
    // Pasted after every key the curve keeps (a span reaching the curve's end), the
    // keys are appended together; each then gets what follows its adding below.
    const int appended = curve.KeyAppendCopies(source, firstSource, lastSource, offset.Get());
    const int appendedAt = curve.KeyGetCount() - appended;
    // Whether pasted values change one by one. A plain paste, or an Euler offset no larger than
    // 1e-6, needs no visit to the appended keys.
    const bool eachKey = mode.kind == ReplaceMode::eQuaternion ||
                         (mode.kind == ReplaceMode::eEuler && std::fabs(mode.insideOffset) > 1e-6f);
    int i = firstSource;
    if (appended > 0 && !eachKey)
    {
        // Nothing to change on the appended keys themselves.
        firstPasted = appendedAt;
        lastPasted = appendedAt + appended - 1;
        i += appended;
    }
    for (; i <= lastSource; ++i)
    {
        // Keys already appended are looked up by their place and the rest go through KeyAdd. With
        // firstSource 2, three keys appended from index 10 on, source keys 2, 3 and 4 are at 10,
        // 11 and 12, and key 5 is added here.
        const int h = i - firstSource < appended
                          ? appendedAt + (i - firstSource)
                          : curve.KeyAdd(AddTicks(sourceTime(i), offset.Get()), &source, i, &hint);
        if (h < 0)
            continue;
        if (firstPasted < 0)
            firstPasted = h;
        lastPasted = h;
        if (mode.kind == ReplaceMode::eQuaternion)
        {
            // The share of the span is measured in source time, before the offset. With scales 1
            // and 3, a key a quarter of the way in is multiplied by 0.75 + 0.75 = 1.5. A span of
            // no length uses the start scale.
            const float f = span != 0.0 ? static_cast<float>((sourceTime(i) - start).GetSecondDouble() / span) : 0.0f;
            curve.InternalPriKeyGetPtr(h)->mValue *= mode.startScale * (1.0f - f) + mode.stopScale * f;
            curve.CallbackAddEvent(kChangedValue, h);
        }
        else if (mode.kind == ReplaceMode::eEuler && std::fabs(mode.insideOffset) > 1e-6f)
        {
            if (mode.mirrorInside)
            {
                MirrorKey(curve, h, mode.insideOffset);
            }
            else
            {
                curve.InternalPriKeyGetPtr(h)->mValue += mode.insideOffset;
                curve.CallbackAddEvent(kChangedValue, h);
            }
        }
    }
}

// After a paste: the mirrored tangent before the span and the offset after it (Euler),
// and the slopes kept at the span's closed ends.
void FinishPastedSpan(KFCurve& curve, int firstPasted, int lastPasted, const ReplaceMode& mode, bool openStart,
                      bool openStop, float left, float right)
{
    // MirrorKey changed only the pasted keys' own records. The left slope of the first pasted key
    // is held by the key before it, so that one value is negated here.
    if (mode.kind == ReplaceMode::eEuler && std::fabs(mode.insideOffset) > 1e-6f && mode.mirrorInside &&
        firstPasted > 0 && IsCubicUser(curve.KeyGetFlags(firstPasted - 1)))
    {
        curve.KeyAttrSeparate(firstPasted - 1);
        KPriFCurveKeyAttr* attr = curve.InternalPriKeyAttrGetPtr(firstPasted - 1);
        attr->mData[1] = -attr->mData[1];
        curve.CallbackAddEvent(kChangedAttr, firstPasted - 1);
    }
    if (mode.kind == ReplaceMode::eEuler && std::fabs(mode.afterOffset) > 1e-6f)
    {
        // Carries the offset on to each remaining key after the paste, so the rest of the curve
        // continues from the new level.
        for (int i = lastPasted + 1; i < curve.KeyGetCount(); ++i)
        {
            if (mode.mirrorAfter)
            {
                MirrorKey(curve, i, mode.afterOffset);
            }
            else
            {
                curve.InternalPriKeyGetPtr(i)->mValue += mode.afterOffset;
                curve.CallbackAddEvent(kChangedValue, i);
            }
        }
    }
    // At a closed end the slope measured before the old keys were deleted is put back, if the
    // key's 0x500 bits show a tangent that takes one. The quaternion mode sets the left slope
    // whatever the flags say.
    if (!openStart && (mode.kind == ReplaceMode::eQuaternion || (curve.KeyGetFlags(firstPasted) & 0x500) != 0))
        curve.KeySetLeftDerivative(firstPasted, left);
    if (!openStop && (curve.KeyGetFlags(lastPasted) & 0x500) != 0)
        curve.KeySetRightDerivative(lastPasted, right);
}

// An empty source span: keys holding the source's value at both ends of the span, flat
// between them, and keys just outside them keeping the curve as it was.
void KeyEmptySpan(KFCurve& curve, KFCurve& source, DezTime destStart, DezTime destStop, bool openStart,
                  bool openStop)
{
    const int cubicUser = Def::eTangentUser;
    const DezTime none(kInfinity);
    // The outer keys come first, one tick outside the span, because evaluating them after the
    // span's own keys were added would pick up the new value. An open end has nothing beyond it to
    // hold.
    if (!openStart)
    {
        curve.CandidateEvaluate(AddTicks(destStart, -1));
        curve.CandidateKey(nullptr, Def::eInterpolationCubic, cubicUser, 0, true, none, 0.0);
    }
    if (!openStop)
    {
        curve.CandidateEvaluate(AddTicks(destStop, 1));
        curve.CandidateKey(nullptr, Def::eInterpolationCubic, cubicUser, 0, true, none, 0.0);
    }
    for (DezTime at : {destStart, destStop})
    {
        // The source has no keys in the span, so its default value is used at both ends.
        curve.CandidateSet(at, source.GetValue());
        curve.CandidateKey(nullptr, Def::eInterpolationCubic, cubicUser, 0, true, none, 0.0);
    }
    // Flat inside: the slopes next to the two new keys are zeroed.
    for (DezTime at : {destStart, destStop})
    {
        const double position = curve.KeyFind(at);
        const int i = static_cast<int>(position);
        // Skips an end at which no exact key is found, since the slopes may only be changed on the
        // keys just made.
        if (position != static_cast<double>(i) || i < 0 || i >= curve.KeyGetCount())
            continue;
        curve.KeySetDataDouble(i, Def::eRightSlope, 0.0f);
        // The slope arriving at this key is stored in the key before it.
        if (i > 0)
            curve.KeySetDataDouble(i - 1, Def::eNextLeftSlope, 0.0f);
    }
}

// The common body of the three replacements: deletes the curve's keys in the destination span,
// pastes the source's keys there and mends the tangents at the seams. It returns true once the
// work has begun, even if no key was pasted.
bool ReplaceSpan(KFCurve& curve, KFCurve* source, DezTime start, DezTime stop, bool exactSpan,
                 bool keyWhenEmpty, DezTime offset, const ReplaceMode& mode)
{
    if (!source || (curve.KeyGetCount() == 0 && source->KeyGetCount() == 0))
        return false;
    curve.KeyModifyBegin();
    const int sourceCount = source->KeyGetCount();
    auto sourceTime = [&](int i) { return source->InternalPriKeyRead(i)->mTime; };

    // An infinite end is replaced by the source's first or last key time, and both ends then move
    // by the offset into the curve's own time. A source without keys leaves the span as given,
    // without the offset.
    DezTime destStart = start, destStop = stop;
    if (sourceCount > 0)
    {
        if (start.Get() <= kMinusInfinity)
            destStart = sourceTime(0);
        if (stop.Get() == kInfinity)
            destStop = sourceTime(sourceCount - 1);
        destStart = AddTicks(destStart, offset.Get());
        destStop = AddTicks(destStop, offset.Get());
    }
    // Source keys inside [start, stop].
    int firstSource = 0;
    while (firstSource < sourceCount && sourceTime(firstSource) < start)
        ++firstSource;
    int lastSource = sourceCount - 1;
    while (lastSource >= 0 && sourceTime(lastSource) > stop)
        --lastSource;
    // With no key inside, the two scans pass each other and firstSource ends up above lastSource.
    const bool sourceInside = firstSource <= lastSource;
    // Narrows the source span to its outermost keys, which also makes both ends count as closed.
    // The destination span was fixed before this, so the deletion still covers the whole requested
    // range.
    if (!exactSpan && sourceInside)
    {
        start = sourceTime(firstSource);
        stop = sourceTime(lastSource);
    }
    const bool openStart = start.Get() <= kMinusInfinity;
    const bool openStop = stop.Get() == kInfinity;

    // Both slopes must be read before the deletion, as they describe the old curve at the seams.
    const float left = curve.EvaluateLeftDerivative(destStart);
    const float right = curve.EvaluateRightDerivative(destStop);
    // The exclusive deletion is widened by one tick on each side. Keys exactly on the ends are
    // thereby removed and keys one tick outside are kept.
    if (curve.KeyGetCount() > 0)
        curve.Delete(AddTicks(destStart, -1), AddTicks(destStop, 1), false);

    if (sourceInside)
    {
        int firstPasted = -1, lastPasted = -1;
        PasteSourceKeys(curve, *source, firstSource, lastSource, start, stop, offset, mode, firstPasted,
                        lastPasted);
        // The finishing step reads keys by these indices, so it may run only if at least one key
        // was pasted.
        if (firstPasted >= 0)
            FinishPastedSpan(curve, firstPasted, lastPasted, mode, openStart, openStop, left, right);
    }
    else if (keyWhenEmpty)
    {
        KeyEmptySpan(curve, *source, destStart, destStop, openStart, openStop);
    }
    curve.KeyModifyEnd();
    return true;
}

} // namespace

bool KFCurve::Replace(KFCurve* source, DezTime start, DezTime stop, bool exactSpan, bool keyWhenEmpty,
                      DezTime offset)
{
    // The deletion would remove the very keys that are to be pasted.
    if (source == this)
        return false;
    return ReplaceSpan(*this, source, start, stop, exactSpan, keyWhenEmpty, offset, ReplaceMode{});
}

// A replacement for one Euler channel: values in the span and behind it are shifted or mirrored,
// which can carry the curve on to an equivalent angle.
bool KFCurve::ReplaceForEulerXYZ(KFCurve* source, DezTime start, DezTime stop, float insideOffset,
                                 float afterOffset, bool mirrorInside, bool mirrorAfter, bool exactSpan,
                                 bool keyWhenEmpty, DezTime offset)
{
    if (source == this)
        return false;
    ReplaceMode mode;
    mode.kind = ReplaceMode::eEuler;
    mode.insideOffset = insideOffset;
    mode.afterOffset = afterOffset;
    mode.mirrorInside = mirrorInside;
    mode.mirrorAfter = mirrorAfter;
    return ReplaceSpan(*this, source, start, stop, exactSpan, keyWhenEmpty, offset, mode);
}

// A replacement that multiplies the pasted values by a factor blended across the span; keys behind
// the span are not scaled.
bool KFCurve::ReplaceForQuaternion(KFCurve* source, DezTime start, DezTime stop, float startScale,
                                   float stopScale, bool exactSpan, bool keyWhenEmpty, DezTime offset)
{
    if (source == this)
        return false;
    ReplaceMode mode;
    mode.kind = ReplaceMode::eQuaternion;
    mode.startScale = startScale;
    mode.stopScale = stopScale;
    return ReplaceSpan(*this, source, start, stop, exactSpan, keyWhenEmpty, offset, mode);
}

// ---- Moving and scaling --------------------------------------------------------------------------

bool KFCurve::KeyMoveOf(bool selectedOnly, DezTime deltaTime, float deltaValue)
{
    // Shifts all keys, or only the selected ones, in time and value. A selected key that would
    // reach or pass its neighbour is taken out and added again at its new place.
    KeyModifyBegin();
    const bool forward = deltaTime.Get() > 0;
    if (mKeyCount == 0)
    {
        if (!selectedOnly)
            SetValue(mValue + deltaValue);
    }
    else
    {
        // At least one tick, so the search for a free time below moves forward even if the global
        // epsilon is zero.
        const DezTime epsilon = gsTimeEpsilon.Get() > 0 ? gsTimeEpsilon : DezTime(1);
        // Keys are visited from the side they move towards. With keys at 0, 10 and 20 moved by 10,
        // 20 goes to 30 first, so 10 finds its place at 20 already empty.
        int i = forward ? mKeyCount - 1 : 0;
        while (i >= 0 && i < mKeyCount)
        {
            const int current = i;
            i += forward ? -1 : 1;
            if (selectedOnly && !(KeyGetFlags(current) & KFCURVE_SELECT_POINT))
                continue;
            KPriFCurveKey* key = InternalPriKeyGetPtr(current);
            const DezTime moved = key->mTime + deltaTime;
            bool reorder = false;
            // Moving the whole curve keeps the order, so only a partial move can make a key run
            // into one that stays.
            if (selectedOnly)
            {
                if (forward && current < mKeyCount - 1)
                    reorder = moved > InternalPriKeyRead(current + 1)->mTime - epsilon;
                else if (!forward && current > 0)
                    reorder = moved < InternalPriKeyRead(current - 1)->mTime + epsilon;
            }
            if (!reorder)
            {
                key->mTime = moved;
                CallbackAddEvent(kMovedTime, current);
                key->mValue += deltaValue;
                CallbackAddEvent(kChangedValue, current);
                continue;
            }
            // The key leaves its place: it is re-added at the first free time from
            // the moved one, and the left tangents around both places are kept.
            KFCurveKey record = KeyGet(current);
            record.mValue += deltaValue;
            DezTime free = moved;
            int hint = 0;
            double position = KeyFind(free, &hint);
            // A whole position means the time is taken, so the key steps on by epsilon. The guard
            // limits the number of tries to one more than the key count.
            for (int guard = 0; guard <= mKeyCount && position >= 0.0 && position == std::floor(position);
                 ++guard)
            {
                free = free + epsilon;
                position = KeyFind(free, &hint);
            }
            // The key that will follow the moved one, numbered as before the removal.
            const int d = static_cast<int>(std::ceil(position));
            if (forward)
            {
                // The three left tangents are read before the removal, which changes the keys that
                // hold them. The key ends up behind its old place, so the indices of keys not yet
                // visited stay valid.
                const KFCurveTangeantInfo own = KeyGetLeftDerivativeInfo(current);
                const KFCurveTangeantInfo next = KeyGetLeftDerivativeInfo(current + 1);
                const bool hasD = d < mKeyCount;
                const KFCurveTangeantInfo atD = hasD ? KeyGetLeftDerivativeInfo(d) : DefaultInfo();
                KeyRemove(current);
                const int o = KeyAdd(free, record);
                if (o >= 0)
                    KeySetLeftDerivativeInfo(o, own, false);
                // After the removal the former next key has moved down to this index.
                KeySetLeftDerivativeInfo(current, next, false);
                if (hasD && o >= 0 && o + 1 < mKeyCount)
                    KeySetLeftDerivativeInfo(o + 1, atD, false);
            }
            else
            {
                const KFCurveTangeantInfo own = KeyGetLeftDerivativeInfo(current);
                const bool hasNext = current + 1 < mKeyCount;
                const KFCurveTangeantInfo next =
                    hasNext ? KeyGetLeftDerivativeInfo(current + 1) : DefaultInfo();
                KeyRemove(current);
                const int o = KeyAdd(free, record);
                if (o >= 0)
                {
                    // The tangent found at the new place is handed to the key behind it before the
                    // moved key gets its own back.
                    const KFCurveTangeantInfo read = o > 0 ? KeyGetLeftDerivativeInfo(o) : DefaultInfo();
                    KeySetLeftDerivativeInfo(o, own, false);
                    if (o + 1 < mKeyCount)
                        KeySetLeftDerivativeInfo(o + 1, read, false);
                }
                // One key was removed here and one added further ahead, so the former next key has
                // its old index again.
                if (hasNext && current + 1 < mKeyCount)
                    KeySetLeftDerivativeInfo(current + 1, next, false);
            }
        }
    }
    CandidateReset();
    KeyModifyEnd();
    return true;
}

namespace
{

// Rewrites the value of every key (only the selected ones when asked) and, for the
// whole curve, its default value, posting one value change per key in one batch.
template <class Change> bool ChangeKeyValues(KFCurve& curve, bool selectedOnly, Change change)
{
    curve.KeyModifyBegin();
    // The default value changes along with the whole curve, so a curve without keys responds too.
    if (!selectedOnly)
        curve.SetValue(change(curve.GetValue()));
    for (int i = 0, count = curve.KeyGetCount(); i < count; ++i)
    {
        if (selectedOnly && !(curve.KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            continue;
        KPriFCurveKey* key = curve.InternalPriKeyGetPtr(i);
        key->mValue = change(key->mValue);
        curve.CallbackAddEvent(kChangedValue, i);
    }
    curve.CandidateReset();
    curve.KeyModifyEnd();
    return true;
}

} // namespace

// Only the values are scaled; stored slopes stay as they are. KeyScaleValueAndTangeant changes
// those as well.
bool KFCurve::KeyScaleValue(bool selectedOnly, float factor)
{
    return ChangeKeyValues(*this, selectedOnly, [factor](float v) { return v * factor; });
}

// The old value is ignored, so each affected key ends on the same value.
bool KFCurve::KeyMoveValueTo(bool selectedOnly, float value)
{
    return ChangeKeyValues(*this, selectedOnly, [value](float) { return value; });
}

// Scales the values together with the slopes stored with them, so a user tangent keeps its shape
// relative to the curve. At factor 2 a value of 3 with a right slope of 1.5 becomes 6 with 3.
bool KFCurve::KeyScaleValueAndTangeant(bool selectedOnly, float factor)
{
    KeyModifyBegin();
    if (!selectedOnly)
        SetValue(mValue * factor);
    for (int i = 0; i < mKeyCount; ++i)
    {
        if (selectedOnly && !(KeyGetFlags(i) & KFCURVE_SELECT_POINT))
            continue;
        InternalPriKeyGetPtr(i)->mValue *= factor;
        CallbackAddEvent(kChangedValue, i);
        const int flags = KeyGetFlags(i);
        if (factor == 1.0f || !IsCubic(flags))
            continue;
        const bool user = IsUserNibble(flags);
        if (user)
        {
            KeyAttrSeparate(i);
            InternalPriKeyAttrGetPtr(i)->mData[0] *= factor;
        }
        else if ((flags & 0x0F00) != Def::eTangentAuto)
        {
            continue;
        }
        // The second data value is the next key's left slope, so it is scaled when this key or the
        // next one has a user tangent. A user key passes this test too, so one event covers both
        // of its slopes.
        if (user || (i + 1 < mKeyCount && IsUserNibble(KeyGetFlags(i + 1))))
        {
            KeyAttrSeparate(i);
            InternalPriKeyAttrGetPtr(i)->mData[1] *= factor;
            CallbackAddEvent(kChangedAttr, i);
        }
    }
    CandidateReset();
    KeyModifyEnd();
    return true;
}

// ---- Analyses ------------------------------------------------------------------------------------

int KFCurve::FindPeaks(int index, DezTime& first, DezTime& second)
{
    // Looks for inner turning points of one segment by solving where the derivative of its cubic
    // is zero. The result is the number of times written; outputs beyond that number are left
    // untouched.
    if (index < 0 || index + 1 >= mKeyCount)
        return 0;
    const DezTime t0 = InternalPriKeyRead(index)->mTime;
    const DezTime t1 = InternalPriKeyRead(index + 1)->mTime;
    const float dt = static_cast<float>((t1 - t0).GetSecondDouble());
    const float p0 = InternalPriKeyRead(index)->mValue;
    const float p3 = InternalPriKeyRead(index + 1)->mValue;
    // The slopes become Bezier control points a third of the interval from each key; tangent
    // weights play no part.
    const float p1 = p0 + KeyGetRightDerivative(index) * dt / 3.0f;
    const float p2 = p3 - KeyGetLeftDerivative(index + 1) * dt / 3.0f;
    // Coefficients of the derivative a*u*u + b*u + c. Values 0 at both keys, slopes of 3 and a
    // length of 1 s give p1 = 1 and p2 = -1, so a = 18, b = -18, c = 3. The roots are about 0.21
    // and 0.79, one peak and one dip.
    const float a = 3 * p3 - 9 * p2 + 9 * p1 - 3 * p0;
    const float b = 6 * p2 - 12 * p1 + 6 * p0;
    const float c = 3 * p1 - 3 * p0;
    if (a == 0.0f)
        return 0;
    const float disc = b * b - 4 * a * c;
    auto timeAt = [&](float u)
    {
        DezTime t;
        t.SetSecondDouble(t0.GetSecondDouble() + static_cast<double>(u) * dt);
        return t;
    };
    // Strict on both sides: an extreme that falls on a key's own time is not reported.
    auto inside = [&](DezTime t) { return t > t0 && t < t1; };
    if (disc < 0.0f)
        return 0;
    if (disc == 0.0f)
    {
        const DezTime t = timeAt(-b / (2 * a));
        if (!inside(t))
            return 0;
        first = t;
        return 1;
    }
    const float root = std::sqrt(disc);
    const float u1 = (-b + root) / (2 * a);
    const float u2 = (-b - root) / (2 * a);
    // Sorted, because the sign of a decides which root is the smaller one. The first output is
    // thus the earlier time.
    const DezTime low = timeAt(std::min(u1, u2));
    const DezTime high = timeAt(std::max(u1, u2));
    if (inside(low))
    {
        first = low;
        if (inside(high))
        {
            second = high;
            return 2;
        }
        return 1;
    }
    if (inside(high))
    {
        first = high;
        return 1;
    }
    return 0;
}

// Returns the values alone; the times are found and then dropped.
int KFCurve::FindPeaks(int index, float& first, float& second)
{
    DezTime firstTime, secondTime;
    return FindPeaks(index, firstTime, first, secondTime, second);
}

int KFCurve::FindPeaks(int index, DezTime& firstTime, float& firstValue, DezTime& secondTime,
                       float& secondValue)
{
    // Only as many values are evaluated as times were found, so the other arguments keep what the
    // caller put in them.
    const int peaks = FindPeaks(index, firstTime, secondTime);
    if (peaks >= 1)
        firstValue = Evaluate(firstTime);
    if (peaks == 2)
        secondValue = Evaluate(secondTime);
    return peaks;
}

void KFCurve::KeyGetPeriods(DezTime& average, DezTime& minimum, DezTime& maximum)
{
    // Starting values that the first interval replaces. With fewer than two keys they are also the
    // result: the largest time as minimum and zero as maximum.
    minimum = DezTime(std::numeric_limits<long long>::max());
    maximum = DezTime(0);
    if (mKeyCount < 2)
    {
        average = DezTime(std::numeric_limits<long long>::max());
        return;
    }
    long long sum = 0;
    for (int i = 1; i < mKeyCount; ++i)
    {
        const DezTime interval = InternalPriKeyRead(i)->mTime - InternalPriKeyRead(i - 1)->mTime;
        minimum = std::min(minimum, interval);
        maximum = std::max(maximum, interval);
        sum += interval.Get();
    }
    // Integer division rounds towards zero. Keys at 0, 10 and 40 give a minimum of 10, a maximum
    // of 30 and an average of 20.
    average = DezTime(sum / (mKeyCount - 1));
}

bool KFCurve::NormalsSeemsToComeFromAPlot()
{
    // One cubic key with a plain automatic tangent and both data values exactly zero is enough for
    // true. The first key is not tested.
    for (int i = 1; i < mKeyCount; ++i)
    {
        const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(i);
        if (attr && IsCubic(attr->mFlags) && (attr->mFlags & 0x0F00) == Def::eTangentAuto &&
            attr->mData[0] == 0.0f && attr->mData[1] == 0.0f)
            return true;
    }
    return false;
}

// Gives 2 for evenly spaced keys, 1 for uneven spacing or fewer than two keys, and 0 when the
// interpolation changes between keys or a cubic key after the first isn't automatic. The outputs
// may have been written even when the result is 0.
int KFCurve::GuessWasData(DezTime* start, DezTime* period)
{
    int result = mKeyCount >= 2 ? 2 : 1;
    DezTime step(0);
    if (mKeyCount >= 1 && start)
        *start = InternalPriKeyRead(0)->mTime;
    if (mKeyCount >= 2)
    {
        // The first interval is the measure for the later ones and is reported as the period.
        step = InternalPriKeyRead(1)->mTime - InternalPriKeyRead(0)->mTime;
        if (period)
            *period = step;
    }
    for (int i = 1; i < mKeyCount; ++i)
    {
        const int flags = KeyGetFlags(i);
        if ((flags & 0xE) != (KeyGetFlags(i - 1) & 0xE))
            return 0;
        if (IsCubic(flags) && (flags & 0x700) != Def::eTangentAuto)
            return 0;
        if (i >= 2)
        {
            const DezTime interval = InternalPriKeyRead(i)->mTime - InternalPriKeyRead(i - 1)->mTime;
            // One tick either way is allowed for rounding, so a step of 100 accepts 99 to 101. The
            // loop goes on after an uneven interval because a later key can still make the result
            // 0.
            if (interval.Get() < step.Get() - 1 || interval.Get() > step.Get() + 1)
                result = 1;
        }
    }
    return result;
}

void KFCurve::ExtractKeysIndex(DezArray<int>& indexes, int first, int last, double minimum, double maximum)
{
    // The index range is clipped to the curve, so a range outside it finds nothing. Both value
    // limits are included, and indices are added behind what the list already holds.
    for (int i = std::max(first, 0); i <= std::min(last, mKeyCount - 1); ++i)
    {
        const double value = InternalPriKeyRead(i)->mValue;
        if (minimum <= value && value <= maximum)
            indexes.Add(i);
    }
}

} // namespace diviva
