// The small animation-curve filters: time shift and scale, value scale, scale
// compensation, key synchronisation and resampling.
#pragma once

#include "diviva/constraints/dezanimcurvefilter.h"

namespace diviva
{

class DezIOSettings;

/// Moves and stretches key times ("TimeShiftAndScaleFilter"). Every key moves,
/// whatever the span; Reset keeps the span.
class DezAnimCurveFilterTSS : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterTSS();
    const char* GetName() const override { return "TimeShiftAndScaleFilter"; }

    DezTime GetShift() const { return mShift; }
    void SetShift(const DezTime& shift) { mShift = shift; }
    double GetScale() const { return mScale; }
    /// Times are scaled only by a factor above 0 other than 1.
    void SetScale(double scale) { mScale = scale; }

    using DezAnimCurveFilter::Apply;
    /// The wide forms run the base behaviour without status.
    bool Apply(DezAnimStack* stack, DezStatus* status) override;
    bool Apply(DezObject* object, DezAnimStack* stack, DezStatus* status) override;
    bool Apply(DezAnimCurveNode& node, DezStatus* status) override;
    bool Apply(DezAnimCurve** curves, int count, DezStatus* status) override;
    /// "No key were changed by filter" for shift 0 and no time scale, "No key to be
    /// filtered" for a curve without keys.
    bool Apply(DezAnimCurve& curve, DezStatus* status) override;
    /// Shift 0, scale 1; the span stays.
    void Reset() override;

private:
    DezTime mShift;
    double mScale;
};

/// Multiplies key values ("Filter Scale").
class DezAnimCurveFilterScale : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterScale();
    const char* GetName() const override { return "Filter Scale"; }

    double GetScale() const { return mScale; }
    void SetScale(double scale) { mScale = scale; }

    using DezAnimCurveFilter::Apply;
    /// Scales every channel value and applies the curve form to every first curve.
    bool Apply(DezAnimCurveNode& node, DezStatus* status) override;
    /// Scales the keys of the span; a negative factor also negates the slopes of
    /// cubic user and auto keys. A factor of exactly 0 or 1 is refused.
    bool Apply(DezAnimCurve& curve, DezStatus* status) override;
    /// Scale 1 and the full span.
    void Reset() override;

private:
    double mScale;
};

/// Makes a child's scaling curve compensate its parent's ("ScaleCompensate").
class DezAnimCurveFilterScaleCompensate : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterScaleCompensate() = default;
    const char* GetName() const override { return "ScaleCompensate"; }

    using DezAnimCurveFilter::Apply;
    /// Refuses: the filter needs the two curves.
    bool Apply(DezAnimCurve& curve, DezStatus* status) override;
    /// curves[0] (child scaling) is resampled at the import sampling rate and divided
    /// by curves[1] (parent scaling) at every key; a parent value within 1e-6 of 0
    /// multiplies by 1e6 (signed). False when it did nothing.
    virtual bool Apply(DezAnimCurve** curves, int count, DezIOSettings& settings, DezStatus* status);
};

/// Gives several curves keys at the same times ("FCurve Key Synchronizer").
class DezAnimCurveFilterKeySync : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterKeySync() = default;
    const char* GetName() const override { return "FCurve Key Synchronizer"; }

    using DezAnimCurveFilter::Apply;
    using DezAnimCurveFilter::NeedApply;
    /// True (with a message) when key counts or key times differ; false for fewer than two curves.
    bool NeedApply(DezAnimCurve** curves, int count, DezStatus* status) override;
    bool NeedApply(DezAnimCurve&, DezStatus*) override { return false; }
    /// Inserts, in every curve, a key at every key time of any curve within the span.
    bool Apply(DezAnimCurve** curves, int count, DezStatus* status) override;
    bool Apply(DezAnimCurve&, DezStatus*) override { return true; }
};

/// Replaces the keys of the span by keys at a fixed period ("FCurve Resample").
class DezAnimCurveFilterResample : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterResample();
    const char* GetName() const override { return "FCurve Resample"; }

    bool GetKeysOnFrame() const { return mKeysOnFrame; }
    void SetKeysOnFrame(bool value) { mKeysOnFrame = value; }
    DezTime GetPeriodTime() const { return mPeriod; }
    void SetPeriodTime(const DezTime& period) { mPeriod = period; }
    bool GetIntelligentMode() const { return mIntelligentMode; }
    void SetIntelligentMode(bool value) { mIntelligentMode = value; }

    using DezAnimCurveFilter::Apply;
    /// "Bad period" below one tick, "Bad interval" for an empty or open span.
    bool Apply(DezAnimCurve& curve, DezStatus* status) override;
    /// One frame of the global mode, no keys on frame, no intelligent mode, full span.
    void Reset() override;

private:
    bool mKeysOnFrame;
    DezTime mPeriod;
    bool mIntelligentMode;
};

} // namespace diviva
