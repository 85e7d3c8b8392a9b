// DezAnimCurveFilterMatrixConverter: re-expresses the animation of one node when the
// matrices around its translation, rotation and scaling change (pivots, pre- and
// post-rotations, offsets).
//
// It samples the node's nine transform curves at a fixed period, builds the total
// local matrix at each sample with the source matrices, splits it again into
// translation, rotation and scaling for the destination matrices and writes the
// results back as keys of the same curves; then it can unroll and resample the
// rotation and remove constant keys. The channel values are converted alike.
#pragma once

#include "diviva/constraints/dezanimcurvefilter.h"
#include "diviva/math/dezrotationorder.h"

namespace diviva
{

class DezAnimCurveFilterMatrixConverter : public DezAnimCurveFilter
{
public:
    enum EMatrixIndex : int
    {
        eLeftGlobal,
        eBeforeTranslation,
        eAfterTranslation,
        eBeforeRotation,
        eAfterRotation,
        eBeforeScaling,
        eAfterScaling,
        eRightGlobal,
        eRotatedOffset,
        eOffsetBeforeRotation,
        eOffsetAfterRotation,
        eRotationPivot,
        eScalingPivot,
        eMatrixIndexCount
    };

    /// Thirteen matrices with their identity flags.
    class Cell
    {
    public:
        Cell() { Reset(); }
        /// Every flag back to identity; the matrices stay.
        void Reset();
        /// Stores the matrix and its identity flag; the cell stays all-identity only
        /// when it was and the matrix is the identity.
        void Set(EMatrixIndex index, const DezAMatrix& matrix);
        /// Replaces every non-identity matrix by its inverse.
        void Invert();

        DezAMatrix mMatrix[eMatrixIndexCount];
        bool mIsIdentity[eMatrixIndexCount];
        bool mAllIdentity;
    };

    DezAnimCurveFilterMatrixConverter();
    const char* GetName() const override { return "FCurve Matrix Converter"; }

    void SetSourceMatrix(EMatrixIndex index, DezAMatrix& matrix);
    void GetSourceMatrix(EMatrixIndex index, DezAMatrix& matrix) const;
    void SetDestMatrix(EMatrixIndex index, DezAMatrix& matrix);
    void GetDestMatrix(EMatrixIndex index, DezAMatrix& matrix) const;

    void SetResamplingPeriod(DezTime& period) { mPeriod = period; }
    DezTime GetResamplingPeriod() const { return mPeriod; }
    void SetGenerateLastKeyExactlyAtEndTime(bool value) { mLastKeyExactlyAtEnd = value; }
    bool GetGenerateLastKeyExactlyAtEndTime() const { return mLastKeyExactlyAtEnd; }
    void SetResamplingOnFrameRateMultiple(bool value) { mOnFrameRateMultiple = value; }
    bool GetResamplingOnFrameRateMultiple() const { return mOnFrameRateMultiple; }
    void SetApplyUnroll(bool value) { mApplyUnroll = value; }
    bool GetApplyUnroll() const { return mApplyUnroll; }
    void SetApplyConstantKeyReducer(bool value) { mApplyConstantKeyReducer = value; }
    bool GetApplyConstantKeyReducer() const { return mApplyConstantKeyReducer; }
    void SetResampleTranslation(bool value) { mResampleTranslation = value; }
    bool GetResampleTranslation() const { return mResampleTranslation; }
    void SetForceApply(bool value) { mForceApply = value; }
    bool GetForceApply() const { return mForceApply; }
    void SetSrcRotateOrder(DezEuler::EOrder order) { mSourceOrder = DezRotationOrder(order); }
    void SetDestRotateOrder(DezEuler::EOrder order) { mDestOrder = DezRotationOrder(order); }
    void SetTranslationLimits(const DezLimits& limits) { mTranslationLimits = limits; }
    void SetRotationLimits(const DezLimits& limits) { mRotationLimits = limits; }
    void SetScalingLimits(const DezLimits& limits) { mScalingLimits = limits; }

    bool NeedApply(DezAnimStack*, DezStatus*) override { return false; }
    bool NeedApply(DezObject*, DezAnimStack*, DezStatus*) override { return false; }
    bool NeedApply(DezAnimCurve&, DezStatus*) override { return false; }
    bool Apply(DezAnimStack*, DezStatus*) override { return false; }
    bool Apply(DezObject*, DezAnimStack*, DezStatus*) override { return false; }
    bool Apply(DezAnimCurve&, DezStatus*) override { return false; }
    using DezAnimCurveFilter::Apply;
    using DezAnimCurveFilter::NeedApply;
    /// Nine curves (T, R, S by X, Y, Z) with defaults (0, 0, 0), (0, 0, 0), (1, 1, 1);
    /// "9 curves required" otherwise.
    bool Apply(DezAnimCurve** curves, int count, DezStatus* status) override;
    /// Switches to their defaults, cells reset, full span; period, orders and limits stay.
    void Reset() override;

    /// True when the first three nodes are all given.
    virtual bool NeedApply(DezAnimCurveNode** nodes, DezStatus* status);
    /// Converts the translation, rotation and scaling curve nodes of one node (in that
    /// order): their curves (made where a channel has none) and their channel values.
    virtual bool Apply(DezAnimCurveNode** nodes, DezStatus* status);
    /// Converts nine curves and their nine default values (written back).
    virtual bool Apply(DezAnimCurve** curves, double* values, DezStatus* status);

private:
    struct Transform
    {
        DezVector4 t, r, s;
    };
    DezAMatrix Total(const DezAMatrix& t, const DezAMatrix& r, const DezAMatrix& s);
    Transform Extract(const DezAMatrix& total) const;
    bool DoConvert(DezAnimCurve** curves, double* values, DezStatus* status);

    Cell mSource;
    Cell mDest;
    DezTime mPeriod;
    bool mOnFrameRateMultiple;
    bool mApplyUnroll;
    bool mApplyConstantKeyReducer;
    DezRotationOrder mSourceOrder;
    DezRotationOrder mDestOrder;
    bool mLastKeyExactlyAtEnd;
    bool mResampleTranslation;
    bool mForceApply;
    DezLimits mTranslationLimits;
    DezLimits mRotationLimits;
    DezLimits mScalingLimits;
    DezAnimCurveNode* mQuaternionNode;
};

} // namespace diviva
