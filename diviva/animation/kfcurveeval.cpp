// KFCurve evaluation: the value and the slopes of a curve at any time.
//
// A time is first turned into a key position (KeyFindAll: the key search with the
// repetition modes before the first and after the last key folded in), then the
// position into a value (EvaluateIndex: constant, linear, cubic Bezier, or weighted
// cubic Bezier solved through a time warp). Keep-slope and relative-repetition
// extrapolation adjust the value around that (Evaluate).
//
// Key values and slopes are floats; time spans enter the formulas as seconds in
// double and are rounded to float where they multiply a float, so results match
// stored curves bit for bit whatever the platform's excess precision.
#include "diviva/animation/kfcurve.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/kfcurveflagsimpl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace diviva
{

namespace
{

// Extrapolation modes: the engine keeps the animation curve's extrapolation type as int32.
constexpr int kExtrapolationConstant = DezAnimCurveBase::eConstant;
constexpr int kExtrapolationRepetition = DezAnimCurveBase::eRepetition;
constexpr int kExtrapolationMirrorRepetition = DezAnimCurveBase::eMirrorRepetition;
constexpr int kExtrapolationKeepSlope = DezAnimCurveBase::eKeepSlope;
constexpr int kExtrapolationRelativeRepetition = DezAnimCurveBase::eRelativeRepetition;

using namespace keyflags;

// Repetition count meaning "without end" (all 32 bits set).
constexpr uint32_t kUnlimited = 0xffffffffu;

using u64 = unsigned long long;

double TicksToSeconds(u64 ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(DezTime::sTicksPerSecond);
}

double SpanSeconds(DezTime from, DezTime to)
{
    return (to - from).GetSecondDouble();
}

// One de Casteljau level in the form a x + b (1 - x): x as float, 1 - x as double.
float Mix(float a, float b, float x, double oneMinusX)
{
    return static_cast<float>(static_cast<double>(a * x) + static_cast<double>(b) * oneMinusX);
}

// One de Casteljau level in the form a + (b - a) u: the difference in float.
float Lerp(float a, float b, double u)
{
    return static_cast<float>(static_cast<double>(a) + static_cast<double>(b - a) * u);
}

// The inner control points of an unweighted cubic span from vd to ve of dt seconds.
void CubicPoints(float vd, float ve, float dt, float left, float right, float& p1, float& p2)
{
    const float a = dt * left / 3.0f;
    const float b = dt * right / 3.0f;
    p1 = vd + b;
    p2 = ve - a;
}

// The Bezier (vd, p1, p2, ve) at u, by de Casteljau.
float BezierAt(float vd, float p1, float p2, float ve, double u)
{
    const float p01 = Lerp(vd, p1, u);
    const float p12 = Lerp(p1, p2, u);
    const float p23 = Lerp(p2, ve, u);
    const float p012 = Lerp(p01, p12, u);
    const float p123 = Lerp(p12, p23, u);
    return Lerp(p012, p123, u);
}

bool IsRepeating(int mode)
{
    return mode == kExtrapolationRepetition || mode == kExtrapolationMirrorRepetition ||
           mode == kExtrapolationRelativeRepetition;
}

} // namespace

float KFCurve::CubicWarp(float x, float target, float rightWeight, float nextLeftWeight)
{
    const double y = 1.0 - static_cast<double>(x);
    const float p1 = rightWeight;
    const float p2 = 1.0f - nextLeftWeight;
    const float q01 = Mix(0.0f, p1, x, y);
    const float q12 = Mix(p1, p2, x, y);
    const float q23 = Mix(p2, 1.0f, x, y);
    const float q012 = Mix(q01, q12, x, y);
    const float q123 = Mix(q12, q23, x, y);
    return Mix(q012, q123, x, y) - target;
}

float KFCurve::rtsec(float (*function)(float, float, float, float), float x1, float x2, float target,
                     float rightWeight, float nextLeftWeight)
{
    float fl = function(x1, target, rightWeight, nextLeftWeight);
    float fh = function(x2, target, rightWeight, nextLeftWeight);
    float root;
    float other;
    if (std::fabs(fl) < std::fabs(fh))
    {
        root = x1;
        other = x2;
        const float swap = fl;
        fl = fh;
        fh = swap;
    }
    else
    {
        root = x2;
        other = x1;
    }
    for (int iteration = 0; iteration < 15; ++iteration)
    {
        // A flat chord has no secant step: the estimate cannot improve.
        if (fh == fl)
            return root;
        const float dx = (other - root) * fh / (fh - fl);
        other = root;
        fl = fh;
        root += dx;
        const float previous = fh;
        fh = function(root, target, rightWeight, nextLeftWeight);
        if (std::fabs(static_cast<double>(dx)) < 1e-6 || fh == 0.0f || fh == previous)
            return root;
    }
    return root;
}

double KFCurve::KeyFindAll(DezTime time, int* hint)
{
    const int count = mKeyCount;
    if (count == 0)
        return -1.0;
    const DezTime first = InternalPriKeyRead(0)->mTime;
    const DezTime last = InternalPriKeyRead(count - 1)->mTime;
    // Times increase with the index, so the span fits an unsigned 64-bit count.
    const u64 span = static_cast<u64>(last.Get()) - static_cast<u64>(first.Get());

    if (time < first)
    {
        if (mPreExtrapolation == kExtrapolationConstant || span == 0)
        {
            if (hint)
                *hint = 0;
            return 0.0;
        }
        const u64 before = static_cast<u64>(first.Get()) - static_cast<u64>(time.Get());
        const u64 cycles = before / span;
        const u64 rest = before % span;
        // The repeated range ends at the earliest time a whole number of spans before the
        // first key that still fits the time type.
        u64 limit = static_cast<uint32_t>(mPreExtrapolationCount);
        const u64 room = (static_cast<u64>(first.Get()) - static_cast<u64>(LLONG_MIN)) / span;
        if (limit > room)
            limit = room == 0 ? 0 : room - 1;
        if (cycles >= limit)
        {
            if (hint)
                *hint = 0;
            return 0.0;
        }
        if (mPreExtrapolation == kExtrapolationMirrorRepetition && cycles % 2 == 0)
            return KeyFind(DezTime(static_cast<long long>(static_cast<u64>(first.Get()) + rest)), hint);
        if (IsRepeating(mPreExtrapolation))
            return KeyFind(DezTime(static_cast<long long>(static_cast<u64>(last.Get()) - rest)), hint);
        return KeyFind(time, hint);
    }

    if (time > last)
    {
        if (mPostExtrapolation == kExtrapolationConstant || span == 0)
        {
            if (hint)
                *hint = count - 1;
            return count - 1;
        }
        const u64 after = static_cast<u64>(time.Get()) - static_cast<u64>(last.Get());
        const u64 repeats = static_cast<uint32_t>(mPostExtrapolationCount);
        const u64 room = (static_cast<u64>(LLONG_MAX) - static_cast<u64>(last.Get())) / span;
        // Beyond the range that fits the time type the repetitions end at the largest time.
        const bool beyond = repeats > room ? time.Get() == LLONG_MAX : after / span >= repeats;
        if (beyond)
        {
            if (hint)
                *hint = count - 1;
            return count - 1;
        }
        const u64 cycles = after / span;
        const u64 rest = after % span;
        if (mPostExtrapolation == kExtrapolationMirrorRepetition && cycles % 2 == 0)
            return KeyFind(DezTime(static_cast<long long>(static_cast<u64>(last.Get()) - rest)), hint);
        if (IsRepeating(mPostExtrapolation))
            return KeyFind(DezTime(static_cast<long long>(static_cast<u64>(first.Get()) + rest)), hint);
        return KeyFind(time, hint);
    }

    return KeyFind(time, hint);
}

float KFCurve::EvaluateIndex(double position)
{
    const int count = mKeyCount;
    if (count == 0)
        return mValue;
    if (count == 1)
        return InternalPriKeyRead(0)->mValue;
    // Positions outside the keys (and NaN) have no segment.
    if (!(position >= 0.0) || !(position <= static_cast<double>(count - 1)))
        return 0.0f;
    const int d = static_cast<int>(std::floor(position));
    const int e = static_cast<int>(std::ceil(position));
    const KPriFCurveKey* keyD = InternalPriKeyRead(d);
    if (d == e)
        return keyD->mValue;
    const KPriFCurveKey* keyE = InternalPriKeyRead(e);
    const double u = position - d;
    const int flags = keyD->mAttr ? keyD->mAttr->mFlags : 0;
    const float vd = keyD->mValue;
    const float ve = keyE->mValue;

    switch (flags & kInterpolationMask)
    {
    case DezAnimCurveDef::eInterpolationConstant:
        return (flags & DezAnimCurveDef::eConstantNext) ? ve : vd;
    case DezAnimCurveDef::eInterpolationLinear:
        return Lerp(vd, ve, u);
    case DezAnimCurveDef::eInterpolationCubic:
        break;
    default:
        return 0.0f;
    }

    const float dt = static_cast<float>(SpanSeconds(keyD->mTime, keyE->mTime));
    const float left = KeyGetLeftDerivative(e);
    const float right = KeyGetRightDerivative(d);
    if ((flags & kWeightedMask) == 0)
    {
        float p1;
        float p2;
        CubicPoints(vd, ve, dt, left, right, p1, p2);
        return BezierAt(vd, p1, p2, ve, u);
    }

    const float wr = KeyGetRightTangeantWeight(d);
    const float wl = KeyGetLeftTangeantWeight(e);
    const float x = rtsec(CubicWarp, 0.0f, 1.0f, static_cast<float>(u), wr, wl);
    const double y = 1.0 - static_cast<double>(x);
    const float p1 = vd + static_cast<float>(static_cast<float>(right * dt) * wr);
    const float p2 = ve - static_cast<float>(static_cast<float>(left * dt) * wl);
    // The Bezier (vd, p1, p2, ve) at parameter 1 - x: x = 1 is the segment's start.
    const float q01 = Mix(vd, p1, x, y);
    const float q12 = Mix(p1, p2, x, y);
    const float q23 = Mix(p2, ve, x, y);
    const float q012 = Mix(q01, q12, x, y);
    const float q123 = Mix(q12, q23, x, y);
    return Mix(q012, q123, x, y);
}

bool KFCurve::KeyFindNearHint(DezTime time, int& hint, double& position) const
{
    const int count = mKeyCount;
    const int h = hint;
    if (h < 0 || h >= count)
        return false;
    // The answers of the search from the hint when the time lies on the hint's key
    // or in a segment next to it: inside the keys, so no extrapolation applies.
    const KPriFCurveKey* at = InternalPriKeyRead(h);
    if (at->mTime == time)
    {
        position = h;
        return true;
    }
    if (at->mTime > time)
    {
        if (h == 0)
            return false;
        const KPriFCurveKey* before = InternalPriKeyRead(h - 1);
        if (before->mTime > time)
            return false;
        hint = h - 1;
        position = (h - 1) + Seconds(time - before->mTime) / Seconds(at->mTime - before->mTime);
        return true;
    }
    if (h + 1 >= count)
        return false;
    const KPriFCurveKey* after = InternalPriKeyRead(h + 1);
    if (after->mTime < time)
        return false;
    hint = h + 1;
    position = std::max(-0.5, h + Seconds(time - at->mTime) / Seconds(after->mTime - at->mTime));
    return true;
}

float KFCurve::Evaluate(DezTime time, int* hint)
{
    const int count = mKeyCount;
    // Successive times mostly land next to the last key found.
    double near;
    if (hint && KeyFindNearHint(time, *hint, near))
        return EvaluateIndex(near);
    const bool keepSlope =
        mPreExtrapolation == kExtrapolationKeepSlope || mPostExtrapolation == kExtrapolationKeepSlope;
    if (keepSlope && count >= 2)
    {
        const KPriFCurveKey* first = InternalPriKeyRead(0);
        const KPriFCurveKey* last = InternalPriKeyRead(count - 1);
        const u64 span = static_cast<u64>(last->mTime.Get()) - static_cast<u64>(first->mTime.Get());
        if (time < first->mTime && mPreExtrapolation == kExtrapolationKeepSlope)
        {
            const uint32_t repeats = static_cast<uint32_t>(mPreExtrapolationCount);
            u64 ticks = static_cast<u64>(first->mTime.Get()) - static_cast<u64>(time.Get());
            u64 range = 0;
            if (repeats != kUnlimited && !__builtin_mul_overflow(span, static_cast<u64>(repeats), &range) &&
                ticks > range)
                ticks = range;
            const double seconds = -TicksToSeconds(ticks);
            return first->mValue + static_cast<float>(seconds * KeyGetRightDerivative(0));
        }
        if (time > last->mTime && mPostExtrapolation == kExtrapolationKeepSlope)
        {
            const uint32_t repeats = static_cast<uint32_t>(mPostExtrapolationCount);
            u64 ticks = static_cast<u64>(time.Get()) - static_cast<u64>(last->mTime.Get());
            u64 range = 0;
            if (repeats != kUnlimited && !__builtin_mul_overflow(span, static_cast<u64>(repeats), &range) &&
                ticks > range)
                ticks = range;
            const double seconds = TicksToSeconds(ticks);
            return last->mValue + static_cast<float>(seconds * KeyGetLeftDerivative(count - 1));
        }
    }

    const float value = EvaluateIndex(KeyFindAll(time, hint));

    const bool relative = mPreExtrapolation == kExtrapolationRelativeRepetition ||
                          mPostExtrapolation == kExtrapolationRelativeRepetition;
    if (relative && count >= 2)
    {
        const KPriFCurveKey* first = InternalPriKeyRead(0);
        const KPriFCurveKey* last = InternalPriKeyRead(count - 1);
        const float delta = last->mValue - first->mValue;
        const u64 span = static_cast<u64>(last->mTime.Get()) - static_cast<u64>(first->mTime.Get());
        if (time < first->mTime && mPreExtrapolation == kExtrapolationRelativeRepetition)
        {
            const u64 ticks = static_cast<u64>(first->mTime.Get()) - static_cast<u64>(time.Get());
            const u64 cycle = span > 0 ? ticks / span + 1 : 1;
            const u64 limit = static_cast<uint32_t>(mPreExtrapolationCount);
            const u64 m = cycle >= limit ? limit : cycle;
            return static_cast<float>(static_cast<double>(value) - static_cast<double>(m) * delta);
        }
        if (time > last->mTime && mPostExtrapolation == kExtrapolationRelativeRepetition)
        {
            const u64 ticks = static_cast<u64>(time.Get()) - static_cast<u64>(last->mTime.Get());
            const u64 cycle = span > 0 ? ticks / span + 1 : 1;
            const u64 limit = static_cast<uint32_t>(mPostExtrapolationCount);
            const u64 m = cycle >= limit ? limit : cycle;
            return static_cast<float>(static_cast<double>(value) + static_cast<double>(m) * delta);
        }
    }
    return value;
}

bool KFCurve::GetSegment(DezTime time, int hint, KFCurveSegment& segment, KFCurveSegment* next)
{
    segment.mKind = KFCurveSegment::eNone;
    if (next)
        next->mKind = KFCurveSegment::eNone;
    const int count = mKeyCount;
    if (count < 2)
        return false;
    // The span the hint sits at either end of, as the search leaves it, or the span
    // after it (samples between keys off the sampling grid leave the hint one span
    // behind). Tried before the first and last keys: a time inside a span lies inside
    // the keys, and sampling forwards then reads only the keys at the hint, not the two
    // ends of the curve.
    int d = -1;
    if (hint >= 0 && hint + 1 < count && !(time < InternalPriKeyRead(hint)->mTime) &&
        !(time > InternalPriKeyRead(hint + 1)->mTime))
        d = hint;
    else if (hint >= 1 && hint < count && !(time < InternalPriKeyRead(hint - 1)->mTime) &&
             !(time > InternalPriKeyRead(hint)->mTime))
        d = hint - 1;
    else if (hint >= 0 && hint + 2 < count && !(time < InternalPriKeyRead(hint + 1)->mTime) &&
             !(time > InternalPriKeyRead(hint + 2)->mTime))
        d = hint + 1;
    if (d < 0)
    {
        if (time < InternalPriKeyRead(0)->mTime)
            return OutsideSegment(true, segment);
        if (time > InternalPriKeyRead(count - 1)->mTime)
            return OutsideSegment(false, segment);
    }
    if (d < 0 || !SpanSegment(d, segment))
        return false;
    // The piece that follows, read while its keys are at hand: sampling forwards
    // enters it next.
    if (next && !(d + 2 < count ? SpanSegment(d + 1, *next) : OutsideSegment(false, *next)))
        next->mKind = KFCurveSegment::eNone;
    return true;
}

bool KFCurve::OutsideSegment(bool before, KFCurveSegment& segment)
{
    // Outside the keys only the constant modes give one value whatever the hint.
    segment.mKind = KFCurveSegment::eNone;
    const int count = mKeyCount;
    if (count < 2 || (before ? mPreExtrapolation : mPostExtrapolation) != kExtrapolationConstant)
        return false;
    const KPriFCurveKey* first = InternalPriKeyRead(0);
    const KPriFCurveKey* last = InternalPriKeyRead(count - 1);
    segment.mKind = before ? KFCurveSegment::eBefore : KFCurveSegment::eAfter;
    segment.mStart = first->mTime;
    segment.mStop = last->mTime;
    segment.mIndex = before ? 0 : count - 1;
    segment.mShape = KFCurveSegment::eConstant;
    segment.mPoints[0] = (before ? first : last)->mValue;
    return true;
}

bool KFCurve::SpanSegment(int d, KFCurveSegment& segment)
{
    segment.mKind = KFCurveSegment::eNone;
    const KPriFCurveKey* keyD = InternalPriKeyRead(d);
    const KPriFCurveKey* keyE = InternalPriKeyRead(d + 1);
    if (!(keyD->mTime < keyE->mTime))
        return false;
    const int flags = keyD->mAttr ? keyD->mAttr->mFlags : 0;
    const float vd = keyD->mValue;
    const float ve = keyE->mValue;
    // The same points EvaluateIndex draws the span from.
    switch (flags & kInterpolationMask)
    {
    case DezAnimCurveDef::eInterpolationConstant:
        segment.mShape = KFCurveSegment::eConstant;
        segment.mPoints[1] = (flags & DezAnimCurveDef::eConstantNext) ? ve : vd;
        break;
    case DezAnimCurveDef::eInterpolationLinear:
        segment.mShape = KFCurveSegment::eLinear;
        break;
    case DezAnimCurveDef::eInterpolationCubic:
    {
        if ((flags & kWeightedMask) != 0)
            return false;
        const float dt = static_cast<float>(SpanSeconds(keyD->mTime, keyE->mTime));
        const float left = KeyGetLeftDerivative(d + 1);
        const float right = KeyGetRightDerivative(d);
        segment.mShape = KFCurveSegment::eCubic;
        CubicPoints(vd, ve, dt, left, right, segment.mPoints[1], segment.mPoints[2]);
        break;
    }
    default:
        return false;
    }
    segment.mPoints[0] = vd;
    segment.mPoints[3] = ve;
    segment.mKind = KFCurveSegment::eSpan;
    segment.mStart = keyD->mTime;
    segment.mStop = keyE->mTime;
    segment.mSeconds = Seconds(keyE->mTime - keyD->mTime);
    segment.mIndex = d;
    return true;
}

bool KFCurveSegment::Evaluate(DezTime time, int& hint, float& value) const
{
    if (mKind == eBefore || mKind == eAfter)
    {
        hint = mIndex;
        value = mPoints[0];
        return true;
    }
    // Within the span the search from key d or d + 1 ends on the span's keys, and so
    // does the search from key d - 1 (sampling forwards from the span before) for any
    // time but the span's start; from elsewhere it may stop at another key of the same
    // time.
    const int d = mIndex;
    if (hint != d && hint != d + 1 && (hint != d - 1 || time == mStart))
        return false;
    if (time == mStart)
    {
        hint = d;
        value = mPoints[0];
        return true;
    }
    if (time == mStop)
    {
        hint = d + 1;
        value = mPoints[3];
        return true;
    }
    hint = hint == d + 1 ? d : d + 1;
    // The key position as the search computes it (ticks apart, in seconds, over the
    // span's seconds); rounding may put it on either key.
    const auto ticks = static_cast<long long>(static_cast<u64>(time.Get()) - static_cast<u64>(mStart.Get()));
    const double position =
        d + static_cast<double>(ticks) / static_cast<double>(DezTime::sTicksPerSecond) / mSeconds;
    if (position >= d + 1.0)
    {
        value = mPoints[3];
        return true;
    }
    if (position <= d)
    {
        value = mPoints[0];
        return true;
    }
    const double u = position - d;
    switch (mShape)
    {
    case eLinear:
        value = Lerp(mPoints[0], mPoints[3], u);
        break;
    case eCubic:
        value = BezierAt(mPoints[0], mPoints[1], mPoints[2], mPoints[3], u);
        break;
    default:
        value = mPoints[1];
        break;
    }
    return true;
}

double KFCurve::CandidateEvaluate(DezTime time, int* hint)
{
    // The largest time marks "no candidate", so a value at that time is never cached.
    if (time.Get() != kNoCandidate && time == mCandidateTime)
        return mCandidateValue;
    const float value = Evaluate(time, hint);
    if (time.Get() != kNoCandidate)
    {
        mCandidateValue = value;
        mCandidateTime = time;
    }
    return value;
}

float KFCurve::EvaluateLeftDerivative(DezTime time, int* hint)
{
    const int count = mKeyCount;
    if (count < 2)
        return 0.0f;
    const double position = KeyFind(time, hint);
    if (!(position >= 0.0))
        return 0.0f;
    const int c = static_cast<int>(std::floor(position));
    const int d = static_cast<int>(std::ceil(position));
    if (c == d)
        return KeyGetLeftDerivative(c);
    if (d >= count)
        return 0.0f;

    const KPriFCurveKey* keyC = InternalPriKeyRead(c);
    const KPriFCurveKey* keyD = InternalPriKeyRead(d);
    const int flags = keyC->mAttr ? keyC->mAttr->mFlags : 0;
    const float vc = keyC->mValue;
    const float vd = keyD->mValue;
    switch (flags & kInterpolationMask)
    {
    case DezAnimCurveDef::eInterpolationLinear:
        return static_cast<float>(static_cast<double>(vd - vc) / SpanSeconds(keyC->mTime, keyD->mTime));
    case DezAnimCurveDef::eInterpolationCubic:
        break;
    default:
        return 0.0f;
    }

    const float dt = static_cast<float>(SpanSeconds(keyC->mTime, keyD->mTime));
    const float u = static_cast<float>(position - c);
    if ((flags & kWeightedMask) == 0)
    {
        const float p1 = vc + dt * KeyGetRightDerivative(c) / 3.0f;
        const float p2 = vd - dt * KeyGetLeftDerivative(d) / 3.0f;
        const float v = 1.0f - u;
        const float d01 = p1 - vc;
        const float d12 = p2 - p1;
        const float d23 = vd - p2;
        const float inner = (d01 * v + d12 * u) * v + (d12 * v + d23 * u) * u;
        return 3.0f * inner / dt;
    }

    const KFCurveTangeantInfo right = KeyGetRightDerivativeInfo(c);
    const KFCurveTangeantInfo left = KeyGetLeftDerivativeInfo(d);
    const float wr = right.mWeight;
    const float wl = left.mWeight;
    const float p1 = vc + right.mDerivative * wr * dt;
    const float p2 = vd - left.mDerivative * wl * dt;
    const float x = rtsec(CubicWarp, 0.0f, 1.0f, u, wr, wl);
    const double y = 1.0 - static_cast<double>(x);
    // Second de Casteljau level of the value curve and of the time curve at 1 - x.
    const float v01 = Mix(vc, p1, x, y);
    const float v12 = Mix(p1, p2, x, y);
    const float v23 = Mix(p2, vd, x, y);
    const float v012 = Mix(v01, v12, x, y);
    const float v123 = Mix(v12, v23, x, y);
    const float t1 = wr;
    const float t2 = 1.0f - wl;
    const float t01 = Mix(0.0f, t1, x, y);
    const float t12 = Mix(t1, t2, x, y);
    const float t23 = Mix(t2, 1.0f, x, y);
    const float t012 = Mix(t01, t12, x, y);
    const float t123 = Mix(t12, t23, x, y);
    return (v123 - v012) / ((t123 - t012) * dt);
}

float KFCurve::EvaluateRightDerivative(DezTime time, int* hint)
{
    const int count = mKeyCount;
    if (count < 2)
        return 0.0f;
    const double position = KeyFind(time, hint);
    if (!(position > -1.0) || std::ceil(position) >= count)
        return 0.0f;
    if (position < 0.0)
        return 0.0f;
    const double c = std::floor(position);
    if (c == position)
        return KeyGetRightDerivative(static_cast<int>(c));
    return EvaluateLeftDerivative(time, hint);
}

int KFCurve::KeyGetCountAll() const
{
    const long long count = mKeyCount;
    if (count == 0)
        return 0;
    const long long repeats = static_cast<long long>(static_cast<uint32_t>(mPreExtrapolationCount)) +
                              static_cast<long long>(static_cast<uint32_t>(mPostExtrapolationCount));
    // At most 2^33 x 2^31: no overflow in 64 bits; beyond an int the count saturates.
    const long long all = count + repeats * (count - 1);
    return all > INT_MAX ? INT_MAX : static_cast<int>(all);
}

int KFCurve::MapIndexAll(int index, int& segment) const
{
    const long long count = mKeyCount;
    if (count == 0)
    {
        segment = 0;
        return -1;
    }
    const long long last = count - 1;
    const long long preCount = static_cast<uint32_t>(mPreExtrapolationCount);
    const long long postCount = static_cast<uint32_t>(mPostExtrapolationCount);
    const long long pre = preCount * last;
    const long long i = index;

    if (i < 0)
    {
        segment = 0;
        return 0;
    }
    if (i < pre)
    {
        // last > 0 here: a single key has no repetitions.
        segment = 1;
        const long long within = i % last;
        switch (mPreExtrapolation)
        {
        case kExtrapolationRepetition:
        case kExtrapolationRelativeRepetition:
            return static_cast<int>(within);
        case kExtrapolationMirrorRepetition:
        {
            // Cycles count outward from the keys; the nearest one runs backwards.
            const long long cycle = preCount - i / last;
            return static_cast<int>(cycle % 2 == 1 ? last - within : within);
        }
        default:
            return 0;
        }
    }
    if (i < count + pre)
    {
        segment = 2;
        return static_cast<int>(i - pre);
    }
    if (i >= count + pre + last * postCount)
    {
        segment = 4;
        return static_cast<int>(last);
    }
    segment = 3;
    switch (mPostExtrapolation)
    {
    case kExtrapolationRepetition:
    case kExtrapolationRelativeRepetition:
        return static_cast<int>((i + count - pre - 1) % last);
    case kExtrapolationMirrorRepetition:
    {
        // Cycles count outward from the keys; the nearest one runs backwards.
        const long long offset = i - (count + pre);
        const long long cycle = offset / last;
        const long long step = offset % last + 1;
        return static_cast<int>(cycle % 2 == 0 ? last - step : step);
    }
    default:
        return static_cast<int>(last);
    }
}

} // namespace diviva
