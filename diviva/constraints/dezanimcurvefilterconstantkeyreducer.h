// DezAnimCurveFilterConstantKeyReducer: removes keys on flat stretches of a curve.
//
// A key goes when it and its two neighbours on each side hold the same value within
// the value tolerance and, for cubic keys, have flat automatic tangents. The
// curve-node form picks the tolerance from the node's kind (rotation, scaling,
// translation or other) for the length of the call.
#pragma once

#include "diviva/constraints/dezanimcurvefilter.h"

namespace diviva
{

class DezIOSettings;

class DezAnimCurveFilterConstantKeyReducer : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterConstantKeyReducer();
    const char* GetName() const override { return "Constant Key Reducer"; }

    double GetDerivativeTolerance() const { return mDerivativeTolerance; }
    void SetDerivativeTolerance(double tolerance) { mDerivativeTolerance = tolerance; }
    double GetValueTolerance() const { return mValueTolerance; }
    void SetValueTolerance(double tolerance) { mValueTolerance = tolerance; }
    bool GetKeepFirstAndLastKeys() const { return mKeepFirstAndLastKeys; }
    void SetKeepFirstAndLastKeys(bool keep) { mKeepFirstAndLastKeys = keep; }
    bool GetKeepOneKey() const { return mKeepOneKey; }
    /// When every key is constant, keep the span's first key instead of clearing the curve.
    void SetKeepOneKey(bool keep) { mKeepOneKey = keep; }
    /// Cubic keys without the auto bit are never constant.
    void SetKeepNotPureAutoKeys(bool keep) { mKeepNotPureAutoKeys = keep; }
    void SetTranslationThreshold(double threshold) { mTranslationThreshold = threshold; }
    void SetRotationThreshold(double threshold) { mRotationThreshold = threshold; }
    void SetScalingThreshold(double threshold) { mScalingThreshold = threshold; }
    void SetDefaultThreshold(double threshold) { mDefaultThreshold = threshold; }

    /// The four thresholds from the export (exporting) or import curve-filter options;
    /// importing also switches keep one key on.
    void SetModes(bool exporting, DezIOSettings& settings);

    /// Keys key - 2 .. key + 2 within [first, last] lie in [low, high] and, when cubic,
    /// have both auto values 0 (and the auto bit with notPureAuto).
    static bool IsKeyConstant(DezAnimCurve& curve, int key, int first, int last, double low, double high,
                              bool notPureAuto);

    using DezAnimCurveFilter::Apply;
    /// False, untouched, for an unanimated node, a quaternion-interpolated one or one
    /// whose keys are all constant-interpolated.
    bool Apply(DezAnimCurveNode& node, DezStatus* status) override;
    /// "No key to be filtered" without keys.
    bool Apply(DezAnimCurve& curve, DezStatus* status) override;
    void Reset() override;

private:
    double mDerivativeTolerance;
    double mValueTolerance;
    double mTranslationThreshold;
    double mRotationThreshold;
    double mScalingThreshold;
    double mDefaultThreshold;
    bool mKeepFirstAndLastKeys;
    bool mKeepOneKey;
    bool mKeepNotPureAutoKeys;
};

} // namespace diviva
