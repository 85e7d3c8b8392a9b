// DezAnimCurveFilter: the base of the filters that rewrite the keys of animation
// curves in place.
//
// A filter works on five kinds of target: every curve of a stack, the curves of one
// object in a stack, the curves of a curve node, an array of curves and one curve.
// NeedApply tells whether it would change anything, Apply changes the curves. The
// base turns the wide targets into an array and the array into one call per curve;
// each filter overrides the forms it supports. Filters are plain objects: built on
// the stack or with new, they carry settings only and own no curve. A refusal sets
// DezStatus::eFailure with a fixed message on the status passed (which may be null).
#pragma once

#include "diviva/objects/deztime.h"

namespace diviva
{

class DezAnimCurve;
class DezAnimCurveNode;
class DezAnimStack;
class DezObject;
class DezRotationOrder;
class DezStatus;
class DezVector4;
class KFCurve;

class DezAnimCurveFilter
{
public:
    /// Span (minus infinity, plus infinity).
    DezAnimCurveFilter();
    virtual ~DezAnimCurveFilter() = default;

    /// The display name; null for the base.
    virtual const char* GetName() const { return nullptr; }

    DezTime GetStartTime() const { return mStart; }
    void SetStartTime(const DezTime& time) { mStart = time; }
    DezTime GetStopTime() const { return mStop; }
    void SetStopTime(const DezTime& time) { mStop = time; }

    /// Would Apply change anything? The wide forms gather the curves and ask the array form.
    virtual bool NeedApply(DezAnimStack* stack, DezStatus* status);
    virtual bool NeedApply(DezObject* object, DezAnimStack* stack, DezStatus* status);
    /// False, status untouched, for a node without a keyed channel curve.
    virtual bool NeedApply(DezAnimCurveNode& node, DezStatus* status);
    /// Asks every curve; answers true.
    virtual bool NeedApply(DezAnimCurve** curves, int count, DezStatus* status);
    virtual bool NeedApply(DezAnimCurve& curve, DezStatus* status);

    /// Applies the filter. The wide forms gather the curves and apply the array form.
    virtual bool Apply(DezAnimStack* stack, DezStatus* status);
    virtual bool Apply(DezObject* object, DezAnimStack* stack, DezStatus* status);
    /// False, status untouched, for a node without a keyed channel curve.
    virtual bool Apply(DezAnimCurveNode& node, DezStatus* status);
    /// Applies the single-curve form to every curve; answers true.
    virtual bool Apply(DezAnimCurve** curves, int count, DezStatus* status);
    virtual bool Apply(DezAnimCurve& curve, DezStatus* status) = 0;

    /// The span back to (minus infinity, plus infinity).
    virtual void Reset();
    /// Progress hook; does nothing.
    virtual void UpdateProgressInformation(DezTime, DezTime) {}

    /// The last key at or before the start time (at least 0); -1 without keys.
    int GetStartKey(DezAnimCurve& curve) const;
    /// The first key at or after the stop time (at most the last key); -1 without keys.
    int GetStopKey(DezAnimCurve& curve) const;
    /// The engine curves of the non-null curves, counted in count (set to 0 first);
    /// nothing when either array is null.
    void GetKFCurvesFromAnimCurve(DezAnimCurve** curves, int curveCount, KFCurve** kfCurves, int& count);
    /// The offset that carries the triple now onto the Euler branch nearest before (degrees).
    /// Continuous value: now + offset when false; (now.x + K.x, K.y - now.y, now.z + K.z) when true.
    static bool GetContinuousOffset(DezRotationOrder& order, DezVector4& offset, DezVector4& now,
                                    DezVector4& before);

protected:
    /// Writes eFailure with the message (none for null) when there is a status.
    static void Fail(DezStatus* status, const char* message);
    /// Clears the status when there is one.
    static void ClearStatus(DezStatus* status);
    /// The first curve of every channel that has one, in channel order: the count, of
    /// which at most `capacity` are written to curves (none for a null array).
    static int FirstChannelCurves(DezAnimCurveNode& node, DezAnimCurve** curves, int capacity);

    DezTime mStart;
    DezTime mStop;
};

} // namespace diviva
