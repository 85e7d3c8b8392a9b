/*
 * Implements animation keys as edits on one KFCurveKey record: masks select fields of its flag
 * word, while slopes, weights and velocities sit beside it. DezAnimCurveKey reaches such a record
 * through class-wide function pointers, which have to be installed before a key is built, since
 * the constructor takes its implementation from them. Fields overlap: a TCB key keeps its bias in
 * the bytes of the two weights, and bit 0x100 means an automatic tangent or, on constant keys, the
 * next key's value. The setters therefore depend on the key's current mode, and their order
 * matters.
 */
#include "diviva/animation/dezanimcurvekey.h"

#include "diviva/animation/kfcurveflagsimpl.h"
#include "diviva/objects/dezalloc.h"

#include <new>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

using namespace keyflags;

// Flags of a key given an automatic cubic tangent.
int32_t AutoCubicFlags()
{
    // Gives 0x108, or 0x2108 when the engine's switch asks for time-independent automatic
    // tangents.
    int32_t flags = int32_t(Def::eInterpolationCubic) | int32_t(Def::eTangentAuto);
    if (KFCurve::sConvertAutoTimeIndepedent)
        flags |= Def::eTangentGenericTimeIndependent;
    return flags;
}

// Weights are stored times 9999, so 3333 is the default weight of one third. On a TCB key this
// overwrites the bias.
void ResetWeightsAndVelocities(KFCurveKey& key)
{
    key.mWeight[0] = key.mWeight[1] = 3333;
    key.mVelocity[0] = key.mVelocity[1] = 0;
}

} // namespace

// ---- DezAnimCurveKey -------------------------------------------------------------------------

DezAnimCurveKey::AllocatorFct DezAnimCurveKey::mAllocatorFct = nullptr;
DezAnimCurveKey::CopyAllocatorFct DezAnimCurveKey::mCopyAllocatorFct = nullptr;
DezAnimCurveKey::DeallocatorFct DezAnimCurveKey::mDeallocatorFct = nullptr;

// Without an allocator the key is built with a null implementation, and the forwarders must not be
// called on it.
DezAnimCurveKey::DezAnimCurveKey() : mImpl(mAllocatorFct ? mAllocatorFct() : nullptr)
{
    DezAnimCurveKeyBase::mTime = DezTime(0);
}

DezAnimCurveKey::~DezAnimCurveKey()
{
    // A moved-from key passes null here, so an installed deallocator has to accept null.
    if (mDeallocatorFct)
        mDeallocatorFct(mImpl);
}

void DezAnimCurveKey::SetAllocatorFct(AllocatorFct function)
{
    mAllocatorFct = function;
}

void DezAnimCurveKey::SetCopyAllocatorFct(CopyAllocatorFct function)
{
    mCopyAllocatorFct = function;
}

void DezAnimCurveKey::SetDeallocatorFct(DeallocatorFct function)
{
    mDeallocatorFct = function;
}

void DezAnimCurveKFCurveKeyInstallAllocators()
{
    // The three belong together: the allocators build objects in DezMalloc memory, which only the
    // matching deallocator destroys and frees correctly.
    DezAnimCurveKey::SetAllocatorFct(&DezAnimCurveKFCurveKey::AllocatorFct);
    DezAnimCurveKey::SetCopyAllocatorFct(&DezAnimCurveKFCurveKey::CopyAllocatorFct);
    DezAnimCurveKey::SetDeallocatorFct(&DezAnimCurveKFCurveKey::DeallocatorFct);
}

// ---- DezAnimCurveKFCurveKey ------------------------------------------------------------------

DezAnimCurveKFCurveKey::DezAnimCurveKFCurveKey() : mKey{}
{
    mKey.mTime = DezTime(0);
    mKey.mFlags = AutoCubicFlags();
    ResetWeightsAndVelocities(mKey);
}

DezAnimCurveKFCurveKey::DezAnimCurveKFCurveKey(const DezAnimCurveKFCurveKey& other)
    : DezAnimCurveKey_Impl(other), mKey(other.mKey)
{
}

DezAnimCurveKFCurveKey& DezAnimCurveKFCurveKey::operator=(const DezAnimCurveKFCurveKey& other)
{
    SetTime(other.GetTime());
    mKey = other.mKey;
    return *this;
}

DezAnimCurveKey_Impl& DezAnimCurveKFCurveKey::operator=(const DezAnimCurveKey_Impl& other)
{
    // Only key-frame keys exist; another implementation contributes what its
    // interface tells.
    if (const auto* kf = dynamic_cast<const DezAnimCurveKFCurveKey*>(&other))
        return *this = *kf;
    // The flags, slopes, weights and velocities of this key stay as they were.
    SetTime(other.GetTime());
    mKey.mValue = other.GetValue();
    return *this;
}

DezAnimCurveKey_Impl* DezAnimCurveKFCurveKey::AllocatorFct()
{
    void* memory = nullptr;
    try
    {
        memory = DezMalloc(sizeof(DezAnimCurveKFCurveKey));
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory becomes a null result, which leaves the owning key without an
        // implementation.
        return nullptr;
    }
    // Built in place in library memory, so it must end in DeallocatorFct and not in a plain
    // delete.
    return new (memory) DezAnimCurveKFCurveKey();
}

DezAnimCurveKey_Impl* DezAnimCurveKFCurveKey::CopyAllocatorFct(DezAnimCurveKey_Impl* source)
{
    // The cast also yields null for a null source, so both cases return null before anything is
    // allocated.
    const auto* kf = dynamic_cast<const DezAnimCurveKFCurveKey*>(source);
    if (!kf)
        return nullptr;
    void* memory = nullptr;
    try
    {
        memory = DezMalloc(sizeof(DezAnimCurveKFCurveKey));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return new (memory) DezAnimCurveKFCurveKey(*kf);
}

void DezAnimCurveKFCurveKey::DeallocatorFct(DezAnimCurveKey_Impl* key)
{
    if (!key)
        return;
    // The virtual destructor runs the derived class's cleanup and has to come before the memory is
    // released.
    key->~DezAnimCurveKey_Impl();
    DezFree(key);
}

void DezAnimCurveKFCurveKey::Set(DezTime time, float value)
{
    mKey.mTime = time;
    mKey.mValue = value;
    // Tested before the interpolation bits change below. A key that was already cubic keeps its
    // velocity mode bits, although its stored velocities are reset to zero.
    if (!IsCubic())
        mKey.mFlags &= ~(kWeightedMask | kVelocityMask);
    mKey.mData[0] = mKey.mData[1] = 0.0f;
    ResetWeightsAndVelocities(mKey);
    // Old bits must go before the new ones are merged in: a linear key (0x4) would otherwise end
    // up with 0xC, which is no interpolation type.
    mKey.mFlags &= ~(kInterpolationMask | kTangentMask);
    mKey.mFlags |= AutoCubicFlags();
    mKey.mFlags &= ~(kWeightedMask | kVisibilityMask);
}

void DezAnimCurveKFCurveKey::SetTCB(DezTime time, float value, float tension, float continuity, float bias)
{
    mKey.mTime = time;
    mKey.mValue = value;
    if (!IsCubic())
    {
        // Only the velocity part of this reset lasts, because the bias written at the end covers
        // both weights.
        ResetWeightsAndVelocities(mKey);
        mKey.mFlags &= ~(kWeightedMask | kVelocityMask);
    }
    mKey.mFlags &= ~(kVisibilityMask | kTangentMask | kInterpolationMask);
    mKey.mFlags |= int32_t(Def::eInterpolationCubic) | int32_t(Def::eTangentTCB);
    mKey.mData[0] = tension;
    mKey.mData[1] = continuity;
    // The two data floats are taken by tension and continuity, so the bias occupies the four bytes
    // of the two int16 weights as a raw float, not as scaled words.
    std::memcpy(mKey.mWeight, &bias, sizeof(bias));
}

DezAnimCurveDef::EInterpolationType DezAnimCurveKFCurveKey::GetInterpolation() const
{
    return static_cast<Def::EInterpolationType>(mKey.mFlags & kInterpolationMask);
}

void DezAnimCurveKFCurveKey::SetInterpolation(DezAnimCurveDef::EInterpolationType interpolation)
{
    // Only a change into cubic resets weights and velocities; setting cubic on a cubic key keeps
    // them.
    if (!IsCubic() && interpolation == Def::eInterpolationCubic)
    {
        mKey.mFlags &= ~(kWeightedMask | kVelocityMask);
        ResetWeightsAndVelocities(mKey);
    }
    // The tangent bits are left alone. An automatic cubic key 0x108 made constant becomes 0x102,
    // and GetConstantMode then reports eConstantNext until SetConstantMode clears the bit.
    mKey.mFlags = (mKey.mFlags & ~kInterpolationMask) | (interpolation & kInterpolationMask);
}

DezAnimCurveDef::ETangentMode DezAnimCurveKFCurveKey::GetTangentMode(bool includeOverrides) const
{
    // Even without the overrides the result includes the break bit, so a broken user tangent reads
    // as 0xC00 and does not compare equal to eTangentUser.
    return static_cast<Def::ETangentMode>(mKey.mFlags &
                                          (includeOverrides ? kTangentMask : kTangentNibbleMask));
}

void DezAnimCurveKFCurveKey::SetTangentMode(DezAnimCurveDef::ETangentMode mode)
{
    int32_t bits = mode;
    // Depends on the current interpolation, so make the key cubic first if time independence is to
    // be added here.
    if (KFCurve::sConvertAutoTimeIndepedent && IsCubic() && (bits & Def::eTangentAuto))
        bits |= Def::eTangentGenericTimeIndependent;
    // Replaces the whole tangent field, so break and clamp bits missing from the mode are dropped.
    mKey.mFlags = (mKey.mFlags & ~kTangentMask) | (bits & kTangentMask);
}

DezAnimCurveDef::EWeightedMode DezAnimCurveKFCurveKey::GetTangentWeightMode() const
{
    return static_cast<Def::EWeightedMode>(mKey.mFlags & kWeightedMask);
}

void DezAnimCurveKFCurveKey::SetTangentWeightMode(DezAnimCurveDef::EWeightedMode mode,
                                                  DezAnimCurveDef::EWeightedMode mask)
{
    // Bits of the mode outside the mask are ignored: eWeightedAll with mask eWeightedRight sets
    // 0x01000000 and leaves 0x02000000 unchanged.
    const int32_t bits = mask & kWeightedMask;
    mKey.mFlags = (mKey.mFlags & ~bits) | (mode & bits);
}

void DezAnimCurveKFCurveKey::SetTangentWeightAndAdjustTangent(DezAnimCurveDef::EDataIndex index,
                                                              double weight)
{
    KFCurve::TangentWeightAndAdjustTangent(index, static_cast<float>(weight), mKey.mData);
}

DezAnimCurveDef::EVelocityMode DezAnimCurveKFCurveKey::GetTangentVelocityMode() const
{
    return static_cast<Def::EVelocityMode>(mKey.mFlags & kVelocityMask);
}

void DezAnimCurveKFCurveKey::SetTangentVelocityMode(DezAnimCurveDef::EVelocityMode mode,
                                                    DezAnimCurveDef::EVelocityMode mask)
{
    const int32_t bits = mask & kVelocityMask;
    mKey.mFlags = (mKey.mFlags & ~bits) | (mode & bits);
}

DezAnimCurveDef::EConstantMode DezAnimCurveKFCurveKey::GetConstantMode() const
{
    return static_cast<Def::EConstantMode>(mKey.mFlags & Def::eConstantNext);
}

void DezAnimCurveKFCurveKey::SetConstantMode(DezAnimCurveDef::EConstantMode mode)
{
    // This is the same bit as eTangentAuto, so on a cubic key the call would switch the automatic
    // tangent instead.
    mKey.mFlags = (mKey.mFlags & ~int32_t(Def::eConstantNext)) | (mode & Def::eConstantNext);
}

float DezAnimCurveKFCurveKey::GetDataFloat(DezAnimCurveDef::EDataIndex index) const
{
    if (IsTCB() || index == 0 || index == 1)
    {
        if (index == 0 || index == 1)
            return mKey.mData[index];
        // Index 2 is the bias on a TCB key and the right weight on any other key.
        if (index == Def::eTCBBias)
        {
            float bias;
            std::memcpy(&bias, mKey.mWeight, sizeof(bias));
            return bias;
        }
        // Indices 3 to 5 read as zero on a TCB key, whatever the velocity words hold.
        return 0.0f;
    }
    // A stored 3333 reads back as 3333 / 9999, about 0.3333.
    if (index == 2 || index == 3)
        return static_cast<float>(mKey.mWeight[index - 2]) / 9999.0f;
    if (index == 4 || index == 5)
        return static_cast<float>(mKey.mVelocity[index - 4]) / 9999.0f;
    return 0.0f;
}

void DezAnimCurveKFCurveKey::SetDataFloat(DezAnimCurveDef::EDataIndex index, float value)
{
    // Indices outside the record are ignored rather than written past it.
    if (IsTCB())
    {
        if (index == 0 || index == 1)
            mKey.mData[index] = value;
        else if (index == Def::eTCBBias)
            std::memcpy(mKey.mWeight, &value, sizeof(value));
        return;
    }
    // Only the data changes here; the weighted and velocity mode bits have their own setters.
    if (index == 0 || index == 1)
        mKey.mData[index] = value;
    else if (index == 2 || index == 3)
        mKey.mWeight[index - 2] = KFCurve::EncodeTangentWeight(value);
    else if (index == 4 || index == 5)
        mKey.mVelocity[index - 4] = KFCurve::EncodeTangentVelocity(value);
}

void DezAnimCurveKFCurveKey::SetTangentVisibility(DezAnimCurveDef::ETangentVisibility visibility)
{
    mKey.mFlags = (mKey.mFlags & ~kVisibilityMask) | (visibility & kVisibilityMask);
}

DezAnimCurveDef::ETangentVisibility DezAnimCurveKFCurveKey::GetTangentVisibility() const
{
    return static_cast<Def::ETangentVisibility>(mKey.mFlags & kVisibilityMask);
}

void DezAnimCurveKFCurveKey::SetBreak(bool value)
{
    // Break is part of the tangent field, so a later Set or SetTCB clears it again.
    if (value)
        mKey.mFlags |= Def::eTangentGenericBreak;
    else
        mKey.mFlags &= ~int32_t(Def::eTangentGenericBreak);
}

bool DezAnimCurveKFCurveKey::GetBreak() const
{
    return (mKey.mFlags & Def::eTangentGenericBreak) != 0;
}

// ---- Tangent records -------------------------------------------------------------------------

// Both names stand for the same record, so the conversions are copies.
DezAnimCurveTangentInfo DezToNewTangentData(const KFCurveTangeantInfo& info)
{
    return info;
}

KFCurveTangeantInfo DezToOldTangentData(const DezAnimCurveTangentInfo& info)
{
    return info;
}

} // namespace diviva
