/*
 * Thins out a curve by building a second, sparser cubic curve and merging it back over the
 * filter's span. The single-curve Apply seeds the fit with the two keys that enclose the span,
 * Subdivide adds source keys where the fit strays too far, and MergeKeys combines the outcome with
 * a copy of the original. The array form runs the base class version first and then, if asked,
 * synchronises the keys of the curves.
 */
#include "diviva/constraints/dezanimcurvefilterkeyreducer.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/objects/dezstatus.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

// The last argument is the left slope of the key that follows, because a key stores the incoming
// slope of its successor along with its own outgoing one.
KFCurveKey CubicKey(DezTime time, float value, unsigned tangent, float right, float nextLeft)
{
    KFCurveKey key{};
    key.Set(time, value, Def::eInterpolationCubic, tangent, right, nextLeft, Def::eWeightedNone, Def::sDEFAULT_WEIGHT,
            Def::sDEFAULT_WEIGHT, Def::sDEFAULT_VELOCITY, Def::sDEFAULT_VELOCITY);
    return key;
}

// The largest squared distance (above 0) between the fit and source keys first .. last - 1.
double FindMaxError(KFCurve& source, KFCurve& fit, int first, int last, int& index)
{
    float largest = 0.0f;
    int hint = -1;
    for (int i = first; i < last; ++i)
    {
        const float difference = fit.Evaluate(curvefilter::KeyTime(source, i), &hint) - curvefilter::KeyValue(source, i);
        const float error = difference * difference;
        // The strict test leaves index untouched when nothing differs and keeps the earliest of
        // equal errors.
        if (error > largest)
        {
            largest = error;
            index = i;
        }
    }
    return largest;
}

// Adds the source keys the fit strays from, farthest first, depth first (its own stack:
// the depth can reach the key count).
void Subdivide(KFCurve& source, KFCurve& fit, int first, int last, double precision)
{
    // Ranges are pairs of source key indices whose end keys are already in the fit.
    std::vector<std::pair<int, int>> pending{{first, last}};
    while (!pending.empty())
    {
        const auto [from, to] = pending.back();
        pending.pop_back();
        int m = -1;
        // Errors are squared, so the precision is squared too: at precision 1.0 a difference of -3
        // gives 9 and adds a key, while 0.5 gives 0.25 and ends this range.
        if (FindMaxError(source, fit, from, to, m) <= precision * precision || m < 0)
            continue;
        const float right = source.KeyGetRightDerivative(m);
        const float left = source.KeyGetLeftDerivative(m);
        // Differing slopes need the break flag so that each side keeps its own; written this way,
        // the test also counts a NaN slope as broken.
        const bool broken = !(left == right);
        const DezTime time = curvefilter::KeyTime(source, m);
        // The key that follows keeps its left derivative (held by the key before it).
        const int next = static_cast<int>(std::ceil(fit.KeyFind(time)));
        // Read before KeyAdd, since afterwards the new key is the one that holds this slope. A
        // time at position 2.4 in the fit has key 3 as its follower.
        const float followingLeft = next < fit.KeyGetCount() ? fit.KeyGetLeftDerivative(next) : 0.0f;
        KFCurveKey key = CubicKey(time, curvefilter::KeyValue(source, m),
                                  Def::eTangentUser | (broken ? static_cast<unsigned>(Def::eTangentGenericBreak) : 0u),
                                  right, followingLeft);
        const int index = fit.KeyAdd(time, key);
        fit.KeySetLeftDerivative(index, left);
        // The right part is pushed first, so the left part is handled next. A split of 0 to 10 at
        // 4 pushes 4 to 10, then 0 to 4; a part with no key strictly inside is dropped.
        if (to - m > 1)
            pending.emplace_back(m, to);
        if (m - from > 1)
            pending.emplace_back(from, m);
    }
}

} // namespace

DezAnimCurveFilterKeyReducer::DezAnimCurveFilterKeyReducer()
{
    DezAnimCurveFilterKeyReducer::Reset();
}

void DezAnimCurveFilterKeyReducer::Reset()
{
    DezAnimCurveFilter::Reset();
    mPrecision = 1.0;
    mKeySync = false;
}

bool DezAnimCurveFilterKeyReducer::Apply(DezAnimCurve& curve, DezStatus* status)
{
    ClearStatus(status);
    KFCurve* engine = curve.GetKFCurve();
    const int count = engine ? engine->KeyGetCount() : 0;
    if (count < 2)
    {
        Fail(status, "No key were changed by filter");
        return false;
    }
    const DezTime start = std::max(mStart, curvefilter::KeyTime(*engine, 0));
    const DezTime stop = std::min(mStop, curvefilter::KeyTime(*engine, count - 1));
    // Also catches a filter span that misses the keys: with keys from 0 to 2 seconds and a start
    // of 3, the difference is -1.
    if (stop.GetSecondDouble() - start.GetSecondDouble() <= 0.0)
    {
        Fail(status, "Invalid Time Span. No key were changed by filter");
        return false;
    }
    curvefilter::OwnedCurve fit(KFCurveCreate());
    fit.curve->CopyFrom(*engine, false);
    // Rounded outwards so that the kept end keys enclose the span: positions 2.3 and 5.6 give keys
    // 2 and 6. The clamps keep both indices valid.
    const int a = std::max(0, static_cast<int>(std::floor(engine->KeyFind(start))));
    const int b = std::min(count - 1, static_cast<int>(std::ceil(engine->KeyFind(stop))));
    fit.curve->KeyModifyBegin();
    // Carries the source's left slope at b as well, because the last key's incoming slope is
    // stored on the key before it.
    KFCurveKey first = CubicKey(curvefilter::KeyTime(*engine, a), curvefilter::KeyValue(*engine, a),
                                Def::eTangentUser, engine->KeyGetRightDerivative(a), engine->KeyGetLeftDerivative(b));
    fit.curve->KeyAdd(first.mTime, first);
    KFCurveKey last = CubicKey(curvefilter::KeyTime(*engine, b), curvefilter::KeyValue(*engine, b), Def::eTangentAuto,
                               0.0f, 0.0f);
    fit.curve->KeyAdd(last.mTime, last);
    Subdivide(*engine, *fit.curve, a, b, mPrecision);
    fit.curve->KeyModifyEnd();
    // The merge takes the untouched keys from this copy, as engine itself is also handed to it.
    // Its range runs from the first to the last key of the fit.
    curvefilter::OwnedCurve copy(engine->Copy());
    curvefilter::MergeKeys(*copy.curve, *fit.curve, *engine, curvefilter::KeyTime(*fit.curve, 0),
                           curvefilter::KeyTime(*fit.curve, fit.curve->KeyGetCount() - 1));
    return true;
}

bool DezAnimCurveFilterKeyReducer::Apply(DezAnimCurve** curves, int count, DezStatus* status)
{
    if (count <= 0 || !curves)
        return false;
    const bool keySync = mKeySync;
    // Switched off only while the base class version runs, then restored so that the caller's
    // setting survives.
    mKeySync = false;
    const bool reduced = DezAnimCurveFilter::Apply(curves, count, nullptr);
    mKeySync = keySync;
    // A single curve has nothing to be aligned with. When this step runs, its result and status
    // are the ones returned.
    if (count > 1 && keySync)
    {
        DezAnimCurveFilterKeySync sync;
        sync.SetStartTime(mStart);
        sync.SetStopTime(mStop);
        return sync.Apply(curves, count, status);
    }
    return reduced;
}

} // namespace diviva
