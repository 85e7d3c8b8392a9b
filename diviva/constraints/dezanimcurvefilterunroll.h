// DezAnimCurveFilterUnroll: makes the three curves of an Euler rotation continuous.
//
// Every key's angle triple is replaced by the equivalent triple (same orientation in
// the rotation order) nearest the previous key's, which removes 360-degree jumps and
// flips between the two Euler solutions. The curve-node forms read the node's layer
// type from its legacy mirror and (unless SetRotationOrder was called) the rotation
// order of the scene node whose property the curve node drives; the array form works
// on three curves X, Y, Z.
#pragma once

#include "diviva/constraints/dezanimcurvefilter.h"
#include "diviva/math/dezeuler.h"

namespace diviva
{

class DezVector4;

class DezAnimCurveFilterUnroll : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterUnroll();
    const char* GetName() const override { return "Unroll Filter"; }

    double GetQualityTolerance() const { return mQualityTolerance; }
    void SetQualityTolerance(double tolerance) { mQualityTolerance = tolerance; }
    bool GetTestForPath() const { return mTestForPath; }
    void SetTestForPath(bool test) { mTestForPath = test; }
    bool GetForceAutoTangents() const { return mForceAutoTangents; }
    /// Flipped cubic keys with user tangents get flat auto tangents.
    void SetForceAutoTangents(bool force) { mForceAutoTangents = force; }
    /// Fixes the rotation order; the curve-node forms keep it from then on.
    void SetRotationOrder(DezEuler::EOrder order);

    bool NeedApply(DezAnimStack*, DezStatus*) override { return false; }
    bool NeedApply(DezObject*, DezAnimStack*, DezStatus*) override { return false; }
    bool NeedApply(DezAnimCurveNode& node, DezStatus* status) override;
    /// True for three curves; eFailure without text otherwise.
    bool NeedApply(DezAnimCurve** curves, int count, DezStatus* status) override;
    bool NeedApply(DezAnimCurve&, DezStatus*) override { return false; }

    bool Apply(DezAnimStack*, DezStatus*) override { return false; }
    bool Apply(DezObject*, DezAnimStack*, DezStatus*) override { return false; }
    /// Unrolls the first curves of an Euler rotation node's three channels.
    bool Apply(DezAnimCurveNode& node, DezStatus* status) override;
    /// Unrolls curves X, Y, Z (the span's keys).
    bool Apply(DezAnimCurve** curves, int count, DezStatus* status) override;
    bool Apply(DezAnimCurve&, DezStatus*) override { return false; }

    /// Span, tolerance and path test (library-wide defaults), no forced tangents, XYZ.
    void Reset() override;

    /// Rotation angle squared over angle-space distance squared between two triples.
    static double InterpolationQualityFactor(DezVector4& a, DezVector4& b);

private:
    /// Steps 1 and 2 of both node forms: the status, the layer type, the order.
    bool CheckNode(DezAnimCurveNode& node, DezStatus* status, bool takeOrder);

    double mQualityTolerance;
    bool mTestForPath;
    bool mForceAutoTangents;
    DezEuler::EOrder mRotationOrder;
    bool mUseRotationOrder;
    int mLayerType;
};

} // namespace diviva
