// The key-frame twins of the animation-curve filters: they work directly on engine
// curves (KFCurve) and legacy curve-node trees (KFCurveNode) and record failures on
// their own status.
#pragma once

#include "diviva/math/dezeuler.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class KFCurve;
class KFCurveNode;

class KFCurveFilter
{
public:
    /// The name is a static string; the span starts at (0, 0) until a subclass resets it.
    explicit KFCurveFilter(const char* name);
    virtual ~KFCurveFilter() = default;
    KFCurveFilter(const KFCurveFilter&) = delete;
    KFCurveFilter& operator=(const KFCurveFilter&) = delete;

    const char* GetName() const { return mName; }
    DezTime GetStartTime() const { return mStart; }
    void SetStartTime(const DezTime& time) { mStart = time; }
    DezTime GetStopTime() const { return mStop; }
    void SetStopTime(const DezTime& time) { mStop = time; }
    /// Where failures are recorded.
    DezStatus& GetStatus() { return mStatus; }

    /// With recursive, asks every child, then the node's own curve; true.
    virtual bool NeedApply(KFCurveNode& node, bool recursive);
    /// Asks every curve; true.
    virtual bool NeedApply(KFCurve** curves, int count);
    virtual bool NeedApply(KFCurve& curve);
    /// With recursive, applies the filter to every child (recursively), then to the
    /// node's own curve; true whatever the children answered.
    virtual bool Apply(KFCurveNode& node, bool recursive);
    /// The single-curve form on every curve; true.
    virtual bool Apply(KFCurve** curves, int count);
    virtual bool Apply(KFCurve& curve) = 0;
    /// Span (minus infinity, plus infinity), status cleared.
    virtual void Reset();
    virtual void UpdateProgressInformation(DezTime, DezTime) {}

    /// The last key at or before the span start (at least 0); -1 without keys.
    int GetStartKey(KFCurve& curve) const;
    /// The last key at or before the span stop (at most the last key); -1 without keys.
    int GetStopKey(KFCurve& curve) const;

protected:
    /// Records eFailure with the message and answers false.
    bool Fail(const char* message);

    const char* mName;
    DezTime mStart;
    DezTime mStop;
    DezStatus mStatus;
};

/// Removes keys on flat stretches ("Constant Key Reducer").
class KFCurveFilterConstantKeyReducer : public KFCurveFilter
{
public:
    KFCurveFilterConstantKeyReducer();

    double GetDerivativeTolerance() const { return mDerivativeTolerance; }
    void SetDerivativeTolerance(double tolerance) { mDerivativeTolerance = tolerance; }
    double GetValueTolerance() const { return mValueTolerance; }
    void SetValueTolerance(double tolerance) { mValueTolerance = tolerance; }
    bool GetKeepFirstAndLastKeys() const { return mKeepFirstAndLastKeys; }
    void SetKeepFirstAndLastKeys(bool keep) { mKeepFirstAndLastKeys = keep; }
    bool GetKeepOneKey() const { return mKeepOneKey; }
    void SetKeepOneKey(bool keep) { mKeepOneKey = keep; }
    void SetKeepNotPureAutoKeys(bool keep) { mKeepNotPureAutoKeys = keep; }
    double GetTranslationThreshold() const { return mTranslationThreshold; }
    void SetTranslationThreshold(double threshold) { mTranslationThreshold = threshold; }
    double GetRotationThreshold() const { return mRotationThreshold; }
    void SetRotationThreshold(double threshold) { mRotationThreshold = threshold; }
    double GetScalingThreshold() const { return mScalingThreshold; }
    void SetScalingThreshold(double threshold) { mScalingThreshold = threshold; }
    double GetDefaultThreshold() const { return mDefaultThreshold; }
    void SetDefaultThreshold(double threshold) { mDefaultThreshold = threshold; }

    /// False for a quaternion node or a tree whose keys are all constant-interpolated;
    /// otherwise the base walk with the tolerance of the node's kind.
    bool Apply(KFCurveNode& node, bool recursive) override;
    bool Apply(KFCurve** curves, int count) override;
    /// "No key to be filtered" without keys. A curve left without keys keeps its first value.
    bool Apply(KFCurve& curve) override;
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

/// Keys of the given key-frame curve at the given key index pass the constant test.
bool IsKeyConstant(KFCurve& curve, int key, int startKey, int stopKey, float low, float high, bool notPureAuto);

/// Gives a set of curves keys at the same times ("FCurve Key Synchronizer").
class KFCurveFilterKeySync : public KFCurveFilter
{
public:
    KFCurveFilterKeySync();

    /// At most 19 children; the array form on their curves.
    bool NeedApply(KFCurveNode& node, bool recursive) override;
    bool NeedApply(KFCurve** curves, int count) override;
    bool NeedApply(KFCurve&) override { return false; }
    bool Apply(KFCurveNode& node, bool recursive) override;
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurve& curve) override;
};

/// Makes the keys of an Euler rotation node continuous ("Unroll Filter").
class KFCurveFilterUnroll : public KFCurveFilter
{
public:
    KFCurveFilterUnroll();

    double GetQualityTolerance() const { return mQualityTolerance; }
    void SetQualityTolerance(double tolerance) { mQualityTolerance = tolerance; }
    bool GetTestForPath() const { return mTestForPath; }
    void SetTestForPath(bool test) { mTestForPath = test; }

    /// Works on the node itself (the flag is not used).
    bool Apply(KFCurveNode& node, bool recursive) override;
    /// Three curves X, Y, Z under a temporary rotation node.
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurve& curve) override;
    /// Tolerance and path test from the library-wide settings, XYZ order.
    void Reset() override;

private:
    double mQualityTolerance;
    bool mTestForPath;
    DezEuler::EOrder mRotationOrder;
};

/// Inserts intermediate keys where consecutive rotation keys jump too far ("Gimble Killer").
class KFCurveFilterGimbleKiller : public KFCurveFilter
{
public:
    KFCurveFilterGimbleKiller();

    bool GetApplyKeySyncFilter() const { return mApplyKeySyncFilter; }
    void SetApplyKeySyncFilter(bool apply) { mApplyKeySyncFilter = apply; }

    bool Apply(KFCurveNode& node, bool recursive) override;
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurve& curve) override;
    /// Full span, key synchronisation on.
    void Reset() override;

private:
    bool mApplyKeySyncFilter;
};

} // namespace diviva
