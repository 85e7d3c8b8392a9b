// KFCurveUtils: whole-curve helpers over key-frame curves: comparison, key-kind
// summaries, interpolation conversion, resampling at a fixed period and merging one
// curve into the span of another. The resample, key-reducer and scale-compensation
// filters stand on them.
#pragma once

#include "diviva/objects/deztime.h"

namespace diviva
{

class DezStatus;
class KFCurve;
class KFCurveNode;

class KFCurveUtils
{
public:
    /// Same default value, key count, key times, values, interpolations and, for cubic
    /// keys, tangent modes with the data words they use; false for a null curve.
    static bool CompareCurve(KFCurve* a, KFCurve* b);
    /// The OR of every key's interpolation bits; without keys false, out 0, status
    /// "No keys" and last error 0. The last error becomes 1 when the keys differ.
    static bool GetGlobalInterpolation(unsigned& out, KFCurve& curve, DezStatus* status);
    /// The same for the tangent bits (0x0F00).
    static bool GetGlobalTangeant(unsigned& out, KFCurve& curve, DezStatus* status);
    /// Seven counters: constant, linear, cubic auto, auto broken, user, user broken, TCB.
    static bool GetInterpolationAndTangeantCount(KFCurve& curve, int* counts);
    /// Gives every key of the node's curves and its descendants' the interpolation and
    /// tangent mode.
    static void ConvertCurveInterpolationRecursive(unsigned interpolation, unsigned tangent, KFCurveNode& node);
    /// dst = src with every key of another interpolation or tangent mode replaced by
    /// keys of the requested ones (sampled every period where the shape needs it).
    static void ConvertCurve(KFCurve& src, KFCurve& dst, unsigned interpolation, unsigned tangent,
                             DezTime period);
    /// dst = src sampled from start every period (and at stop with stopKey), keys of
    /// the given interpolation and tangent mode with flat slopes.
    static void Resample(KFCurve& src, KFCurve& dst, DezTime& start, DezTime& stop, DezTime& period,
                         unsigned interpolation, unsigned tangent, bool stopKey);
    /// The same sampling, each key taking the modes of the source key at or before it.
    static void Resample(KFCurve& src, KFCurve& dst, DezTime& start, DezTime& stop, DezTime& period,
                         bool stopKey);
    /// Replaces the keys of [start, stop] by one key per period (the infinite times
    /// stand for the first and last keys; onFrame moves start onto the period grid).
    static void Resample(KFCurve& curve, DezTime period, DezTime start, DezTime stop, bool onFrame);
    /// The span a resampling covers: infinite ends become the first and last key times
    /// and, with onFrame, start moves up onto the period grid; false when empty.
    static bool ResampleSpan(const KFCurve& curve, DezTime period, DezTime& start, DezTime& stop, bool onFrame);
    /// result = base with insert's keys in place of base's keys over insert's span.
    static void Merge(KFCurve& base, KFCurve& insert, KFCurve& result);
    /// First key time minus t when t lies before the first key, else 0.
    static DezTime FindTimeOffsetBefore(const KFCurve& curve, DezTime& t);
    /// Last key time minus t when t lies after the last key, else 0.
    static DezTime FindTimeOffsetAfter(const KFCurve& curve, DezTime& t);
    /// The last error of GetGlobalInterpolation and GetGlobalTangeant.
    static int GetLastErrorID() { return smErrorCode; }

    /// Process-wide, not locked: 0 for a curve without keys, 1 when the keys differ.
    static int smErrorCode;
};

} // namespace diviva
