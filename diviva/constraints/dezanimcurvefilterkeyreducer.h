// DezAnimCurveFilterKeyReducer: replaces the keys of a curve by the subset a
// recursive subdivision keeps. From the span's first and last keys it adds the input
// key farthest from the cubic curve through the keys kept so far (each with the
// input's value and tangents) until no input key is farther than the precision.
#pragma once

#include "diviva/constraints/dezanimcurvefilter.h"

namespace diviva
{

class DezAnimCurveFilterKeyReducer : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterKeyReducer();
    const char* GetName() const override { return "Bezier Fit/Key Reducer"; }

    double GetPrecision() const { return mPrecision; }
    void SetPrecision(double precision) { mPrecision = precision; }
    bool GetKeySync() const { return mKeySync; }
    /// Synchronises the keys of an array's curves after reduction.
    void SetKeySync(bool keySync) { mKeySync = keySync; }

    using DezAnimCurveFilter::Apply;
    /// Reduces every curve, then synchronises them when asked.
    bool Apply(DezAnimCurve** curves, int count, DezStatus* status) override;
    /// "No key were changed by filter" below two keys, "Invalid Time Span. No key were
    /// changed by filter" for an empty span.
    bool Apply(DezAnimCurve& curve, DezStatus* status) override;
    /// Full span, precision 1.0, no key sync.
    void Reset() override;

private:
    double mPrecision;
    bool mKeySync;
};

} // namespace diviva
