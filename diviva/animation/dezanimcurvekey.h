// Animation keys as the animation curve objects see them.
//
// A key is a time, a float value and the key-frame engine's flag word with its
// data: two floats, two int16 weights and two int16 velocities (x 9999). A
// DezAnimCurveKey value object owns an implementation made by the class-wide
// allocator functions; the only implementation, DezAnimCurveKFCurveKey, holds
// exactly the engine's public key record, so a curve passes it to the engine
// unchanged. The manager installs the key-frame allocators while it registers
// the animation curve classes; keys are made only after that.
#pragma once

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

/// The key operations every key implementation offers.
class DezAnimCurveKey_Impl
{
public:
    virtual ~DezAnimCurveKey_Impl() = default;
    virtual DezAnimCurveKey_Impl& operator=(const DezAnimCurveKey_Impl& other) = 0;
    /// Time and value; the key becomes cubic with an automatic tangent.
    virtual void Set(DezTime time, float value) = 0;
    /// Time and value; the key becomes a cubic TCB key.
    virtual void SetTCB(DezTime time, float value, float tension, float continuity, float bias) = 0;
    virtual float GetValue() const = 0;
    virtual void SetValue(float value) = 0;
    virtual DezAnimCurveDef::EInterpolationType GetInterpolation() const = 0;
    virtual void SetInterpolation(DezAnimCurveDef::EInterpolationType interpolation) = 0;
    /// The tangent bits, with (0x7F00) or without (0x0F00) the generic overrides.
    virtual DezAnimCurveDef::ETangentMode GetTangentMode(bool includeOverrides = false) const = 0;
    virtual void SetTangentMode(DezAnimCurveDef::ETangentMode mode) = 0;
    virtual DezAnimCurveDef::EWeightedMode GetTangentWeightMode() const = 0;
    /// Replaces the weighted bits selected by mask with those of mode.
    virtual void
    SetTangentWeightMode(DezAnimCurveDef::EWeightedMode mode,
                         DezAnimCurveDef::EWeightedMode mask = DezAnimCurveDef::eWeightedAll) = 0;
    /// Stores a weight of one side, rescaling that side's slope when the weight is tiny.
    virtual void SetTangentWeightAndAdjustTangent(DezAnimCurveDef::EDataIndex index, double weight) = 0;
    virtual DezAnimCurveDef::EVelocityMode GetTangentVelocityMode() const = 0;
    virtual void
    SetTangentVelocityMode(DezAnimCurveDef::EVelocityMode mode,
                           DezAnimCurveDef::EVelocityMode mask = DezAnimCurveDef::eVelocityAll) = 0;
    virtual DezAnimCurveDef::EConstantMode GetConstantMode() const = 0;
    virtual void SetConstantMode(DezAnimCurveDef::EConstantMode mode) = 0;
    /// A data value: indices 0 to 5 (0 to 2 on TCB keys).
    virtual float GetDataFloat(DezAnimCurveDef::EDataIndex index) const = 0;
    virtual void SetDataFloat(DezAnimCurveDef::EDataIndex index, float value) = 0;
    virtual void SetTangentVisibility(DezAnimCurveDef::ETangentVisibility visibility) = 0;
    virtual DezAnimCurveDef::ETangentVisibility GetTangentVisibility() const = 0;
    virtual void SetBreak(bool value) = 0;
    virtual bool GetBreak() const = 0;
    virtual DezTime GetTime() const = 0;
    virtual void SetTime(const DezTime& time) = 0;

protected:
    DezAnimCurveKey_Impl() = default;
    DezAnimCurveKey_Impl(const DezAnimCurveKey_Impl&) = default;
};

/// A key value with a time.
class DezAnimCurveKeyBase
{
public:
    DezAnimCurveKeyBase() : mTime(0) {}
    virtual ~DezAnimCurveKeyBase() = default;
    virtual DezTime GetTime() const { return mTime; }
    virtual void SetTime(const DezTime& time) { mTime = time; }

    DezTime mTime;

protected:
    DezAnimCurveKeyBase(const DezAnimCurveKeyBase&) = default;
    DezAnimCurveKeyBase& operator=(const DezAnimCurveKeyBase&) = default;
};

/// A key value object owning its implementation.
class DezAnimCurveKey : public DezAnimCurveKeyBase
{
public:
    using AllocatorFct = DezAnimCurveKey_Impl* (*)();
    using CopyAllocatorFct = DezAnimCurveKey_Impl* (*)(DezAnimCurveKey_Impl*);
    using DeallocatorFct = void (*)(DezAnimCurveKey_Impl*);

    /// Time zero; the implementation comes from the installed allocator (null
    /// when none is installed or the allocation failed).
    DezAnimCurveKey();
    /// Hands the implementation to the installed deallocator.
    ~DezAnimCurveKey() override;
    DezAnimCurveKey(const DezAnimCurveKey&) = delete;
    DezAnimCurveKey& operator=(const DezAnimCurveKey&) = delete;
    /// Takes over the other key's implementation (so that keys can be returned by value).
    DezAnimCurveKey(DezAnimCurveKey&& other) noexcept : DezAnimCurveKeyBase(other), mImpl(other.mImpl)
    {
        other.mImpl = nullptr;
    }

    DezTime GetTime() const override { return DezAnimCurveKeyBase::mTime; }
    void SetTime(const DezTime& time) override { DezAnimCurveKeyBase::mTime = time; }

    // Forwarders to the implementation; they require a non-null implementation.
    void Set(DezTime time, float value)
    {
        DezAnimCurveKeyBase::mTime = time;
        mImpl->Set(time, value);
    }
    void SetTCB(DezTime time, float value, float tension = 0.0f, float continuity = 0.0f, float bias = 0.0f)
    {
        DezAnimCurveKeyBase::mTime = time;
        mImpl->SetTCB(time, value, tension, continuity, bias);
    }
    float GetValue() const { return mImpl->GetValue(); }
    void SetValue(float value) { mImpl->SetValue(value); }
    DezAnimCurveDef::EInterpolationType GetInterpolation() const { return mImpl->GetInterpolation(); }
    void SetInterpolation(DezAnimCurveDef::EInterpolationType interpolation)
    {
        mImpl->SetInterpolation(interpolation);
    }
    DezAnimCurveDef::ETangentMode GetTangentMode(bool includeOverrides = false) const
    {
        return mImpl->GetTangentMode(includeOverrides);
    }
    void SetTangentMode(DezAnimCurveDef::ETangentMode mode) { mImpl->SetTangentMode(mode); }
    DezAnimCurveDef::EWeightedMode GetTangentWeightMode() const { return mImpl->GetTangentWeightMode(); }
    void SetTangentWeightMode(DezAnimCurveDef::EWeightedMode mode,
                              DezAnimCurveDef::EWeightedMode mask = DezAnimCurveDef::eWeightedAll)
    {
        mImpl->SetTangentWeightMode(mode, mask);
    }
    void SetTangentWeightAndAdjustTangent(DezAnimCurveDef::EDataIndex index, double weight)
    {
        mImpl->SetTangentWeightAndAdjustTangent(index, weight);
    }
    DezAnimCurveDef::EVelocityMode GetTangentVelocityMode() const { return mImpl->GetTangentVelocityMode(); }
    void SetTangentVelocityMode(DezAnimCurveDef::EVelocityMode mode,
                                DezAnimCurveDef::EVelocityMode mask = DezAnimCurveDef::eVelocityAll)
    {
        mImpl->SetTangentVelocityMode(mode, mask);
    }
    DezAnimCurveDef::EConstantMode GetConstantMode() const { return mImpl->GetConstantMode(); }
    void SetConstantMode(DezAnimCurveDef::EConstantMode mode) { mImpl->SetConstantMode(mode); }
    float GetDataFloat(DezAnimCurveDef::EDataIndex index) const { return mImpl->GetDataFloat(index); }
    void SetDataFloat(DezAnimCurveDef::EDataIndex index, float value) { mImpl->SetDataFloat(index, value); }
    void SetTangentVisibility(DezAnimCurveDef::ETangentVisibility visibility)
    {
        mImpl->SetTangentVisibility(visibility);
    }
    DezAnimCurveDef::ETangentVisibility GetTangentVisibility() const { return mImpl->GetTangentVisibility(); }
    void SetBreak(bool value) { mImpl->SetBreak(value); }
    bool GetBreak() const { return mImpl->GetBreak(); }

    /// Each setter only stores its argument.
    static void SetAllocatorFct(AllocatorFct function);
    static void SetCopyAllocatorFct(CopyAllocatorFct function);
    static void SetDeallocatorFct(DeallocatorFct function);

    static AllocatorFct mAllocatorFct;
    static CopyAllocatorFct mCopyAllocatorFct;
    static DeallocatorFct mDeallocatorFct;

    DezAnimCurveKey_Impl* mImpl;
};

/// The key-frame key: exactly the engine's public key record.
class DezAnimCurveKFCurveKey : public DezAnimCurveKey_Impl
{
public:
    /// Time 0, value 0, cubic automatic time-independent tangent, default weights.
    DezAnimCurveKFCurveKey();
    DezAnimCurveKFCurveKey(const DezAnimCurveKFCurveKey& other);

    DezAnimCurveKFCurveKey& operator=(const DezAnimCurveKFCurveKey& other);
    DezAnimCurveKey_Impl& operator=(const DezAnimCurveKey_Impl& other) override;
    void Set(DezTime time, float value) override;
    void SetTCB(DezTime time, float value, float tension, float continuity, float bias) override;
    float GetValue() const override { return mKey.mValue; }
    void SetValue(float value) override { mKey.mValue = value; }
    DezAnimCurveDef::EInterpolationType GetInterpolation() const override;
    void SetInterpolation(DezAnimCurveDef::EInterpolationType interpolation) override;
    DezAnimCurveDef::ETangentMode GetTangentMode(bool includeOverrides = false) const override;
    void SetTangentMode(DezAnimCurveDef::ETangentMode mode) override;
    DezAnimCurveDef::EWeightedMode GetTangentWeightMode() const override;
    void SetTangentWeightMode(DezAnimCurveDef::EWeightedMode mode,
                              DezAnimCurveDef::EWeightedMode mask = DezAnimCurveDef::eWeightedAll) override;
    void SetTangentWeightAndAdjustTangent(DezAnimCurveDef::EDataIndex index, double weight) override;
    DezAnimCurveDef::EVelocityMode GetTangentVelocityMode() const override;
    void SetTangentVelocityMode(DezAnimCurveDef::EVelocityMode mode,
                                DezAnimCurveDef::EVelocityMode mask = DezAnimCurveDef::eVelocityAll) override;
    DezAnimCurveDef::EConstantMode GetConstantMode() const override;
    void SetConstantMode(DezAnimCurveDef::EConstantMode mode) override;
    float GetDataFloat(DezAnimCurveDef::EDataIndex index) const override;
    void SetDataFloat(DezAnimCurveDef::EDataIndex index, float value) override;
    void SetTangentVisibility(DezAnimCurveDef::ETangentVisibility visibility) override;
    DezAnimCurveDef::ETangentVisibility GetTangentVisibility() const override;
    void SetBreak(bool value) override;
    bool GetBreak() const override;
    DezTime GetTime() const override { return mKey.mTime; }
    void SetTime(const DezTime& time) override { mKey.mTime = time; }

    /// The engine record (handed to KFCurve::KeyAdd and KFCurve::KeySet).
    KFCurveKey& GetKFCurveKey() { return mKey; }
    const KFCurveKey& GetKFCurveKey() const { return mKey; }

    /// A new default implementation from the library allocator; null when out of memory.
    static DezAnimCurveKey_Impl* AllocatorFct();
    /// A new copy of a key-frame implementation; null when out of memory or for
    /// a source that is not a key-frame key.
    static DezAnimCurveKey_Impl* CopyAllocatorFct(DezAnimCurveKey_Impl* source);
    /// Destroys and frees an implementation; null does nothing.
    static void DeallocatorFct(DezAnimCurveKey_Impl* key);

private:
    bool IsCubic() const { return (mKey.mFlags & 0xE) == DezAnimCurveDef::eInterpolationCubic; }
    bool IsTCB() const { return (mKey.mFlags & 0x0F00) == DezAnimCurveDef::eTangentTCB; }

    KFCurveKey mKey; ///< time, value, flags, data, weights, velocities
};

/// A tangent description of the animation curve objects: the engine's record.
using DezAnimCurveTangentInfo = KFCurveTangeantInfo;

/// Conversions between the two names of the tangent record (plain copies).
DezAnimCurveTangentInfo DezToNewTangentData(const KFCurveTangeantInfo& info);
KFCurveTangeantInfo DezToOldTangentData(const DezAnimCurveTangentInfo& info);

/// Installs the three key-frame key allocators in DezAnimCurveKey (run by the
/// manager right after it registers the key-frame animation curve class).
void DezAnimCurveKFCurveKeyInstallAllocators();

} // namespace diviva
