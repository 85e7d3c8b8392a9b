// The transform set-up of one node: inherit type, offsets and pivots, limits, pre- and
// post-rotation and rotation order, with the functions that turn a node's translation,
// rotation and scaling values into local and global matrices and back.
#pragma once

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezrotationorder.h"

namespace diviva
{

class DezTransform
{
public:
    /// How a node inherits its parent's rotation and scaling.
    enum EInheritType : int
    {
        eInheritRrSs,
        eInheritRSrs,
        eInheritRrs
    };

    /// Pre- and post-rotation and rotation order.
    class RotationSpace
    {
    public:
        bool HasPreRM() const { return (mMask & 1u) != 0; }
        bool HasPostRM() const { return (mMask & 2u) != 0; }
        void GetPreRM(DezAMatrix& m) const { m = mPreRM; }
        void GetPostRM(DezAMatrix& m) const { m = mPostRM; }
        /// Euler XYZ pre-rotation; present when any of x, y, z is not 0.
        void SetPreRM(const DezVector4& v)
        {
            mPreRM.SetROnly(v);
            SetBit(1u, NonZero(v));
        }
        /// Euler XYZ post-rotation; present when any of x, y, z is not 0.
        void SetPostRM(const DezVector4& v)
        {
            mPostRM.SetROnly(v);
            SetBit(2u, NonZero(v));
        }
        DezRotationOrder& GetRotationOrder() { return mOrder; }
        const DezRotationOrder& GetRotationOrder() const { return mOrder; }

    private:
        friend class DezTransform;
        static bool NonZero(const DezVector4& v) { return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0; }
        void SetBit(unsigned bit, bool on)
        {
            mMask = static_cast<unsigned char>(on ? (mMask | bit) : (mMask & ~bit));
        }

        unsigned char mMask = 0;
        DezAMatrix mPreRM;
        DezAMatrix mPostRM;
        DezRotationOrder mOrder;
    };

    DezTransform() = default;

    /// Stored as given; values outside the three types compose like RrSs.
    EInheritType GetInheritType() const { return mInheritType; }
    void SetInheritType(EInheritType type) { mInheritType = type; }

    DezLimits& GetTranslationLimits() { return mTranslationLimits; }
    DezLimits& GetRotationLimits() { return mRotationLimits; }
    DezLimits& GetScalingLimits() { return mScalingLimits; }
    const DezLimits& GetTranslationLimits() const { return mTranslationLimits; }
    const DezLimits& GetRotationLimits() const { return mRotationLimits; }
    const DezLimits& GetScalingLimits() const { return mScalingLimits; }
    DezRotationOrder& GetRotationOrder() { return mRotationSpace.mOrder; }
    const DezRotationOrder& GetRotationOrder() const { return mRotationSpace.mOrder; }
    RotationSpace& GetRotationSpace() { return mRotationSpace; }

    bool HasROffset() const { return (mMask & 1u) != 0; }
    bool HasRPivot() const { return (mMask & 2u) != 0; }
    bool HasSOffset() const { return (mMask & 4u) != 0; }
    bool HasSPivot() const { return (mMask & 8u) != 0; }
    /// Store v; the offset or pivot counts as present when any of x, y, z is not 0.
    void SetROffset(const DezVector4& v) { Store(mROffset, 1u, v); }
    void SetRPivot(const DezVector4& v) { Store(mRPivot, 2u, v); }
    void SetSOffset(const DezVector4& v) { Store(mSOffset, 4u, v); }
    void SetSPivot(const DezVector4& v) { Store(mSPivot, 8u, v); }

    bool GetRotationSpaceForLimitOnly() const { return mRotationSpaceForLimitOnly; }
    void SetRotationSpaceForLimitOnly(bool b) { mRotationSpaceForLimitOnly = b; }

    void SetPreRM(const DezVector4& v) { mRotationSpace.SetPreRM(v); }
    void SetPostRM(const DezVector4& v) { mRotationSpace.SetPostRM(v); }
    bool HasPreRM() const { return mRotationSpace.HasPreRM(); }
    bool HasPostRM() const { return mRotationSpace.HasPostRM(); }

    /// Local rotation matrix from rotation r: PreRM · R(order, r) · PostRM⁻¹ when the
    /// rotation limits are active (and, with the limits-only switch on, forLimits is
    /// true); otherwise the plain Euler XYZ rotation.
    void DoF2LRM(DezAMatrix& m, const DezVector4& r, bool forLimits = false) const;
    /// Rotation r from a local rotation matrix, by the same branch as DoF2LRM.
    void LRM2DoF(DezVector4& r, const DezAMatrix& m, bool forLimits = false) const;
    /// Translation contributed by offsets and pivots for rotation RM and scaling SM
    /// (only SM's diagonal is read); sum's w keeps the caller's value.
    void SumPivots(DezVector4& sum, const DezAMatrix& RM, const DezAMatrix& SM) const;
    /// lt = t + SumPivots(RM, SM).
    void DoF2LT(DezVector4& lt, const DezVector4& t, const DezAMatrix& RM, const DezAMatrix& SM) const;
    /// t = lt - SumPivots(RM, SM).
    void LT2DoF(DezVector4& t, const DezVector4& lt, const DezAMatrix& RM, const DezAMatrix& SM) const;
    /// Global scaling matrix from the parent's global scale-shear matrix pgsm, the local
    /// scaling lsm, the local rotation lrm and the parent's own local scaling.
    void LSM2GSM(DezAMatrix& gsm, const DezAMatrix& pgsm, const DezAMatrix& lsm, const DezAMatrix& lrm,
                 const DezVector4& parentScaling) const;
    /// Global matrix translation(gt) * grm * gsm.
    void GTRSM2GX(DezAMatrix& gx, const DezVector4& gt, const DezAMatrix& grm, const DezAMatrix& gsm) const;

private:
    bool UseRotationSpace(bool forLimits) const
    {
        return mRotationLimits.GetActive() && (!mRotationSpaceForLimitOnly || forLimits);
    }
    void Store(DezVector4& dst, unsigned bit, const DezVector4& v)
    {
        dst = v;
        mMask = static_cast<unsigned char>(RotationSpace::NonZero(v) ? (mMask | bit) : (mMask & ~bit));
    }

    unsigned char mMask = 0;
    EInheritType mInheritType = eInheritRrSs;
    DezVector4 mROffset;
    DezVector4 mRPivot;
    DezVector4 mSOffset;
    DezVector4 mSPivot;
    DezLimits mTranslationLimits;
    DezLimits mRotationLimits;
    DezLimits mScalingLimits;
    bool mRotationSpaceForLimitOnly = false;
    RotationSpace mRotationSpace;
};

} // namespace diviva
