#pragma once
// Bit fields of a key's flag word, the tests on them and a key's attribute, shared by
// the curve sources of this folder (private to it).
#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/kfcurve.h"

#include <cstdint>

namespace diviva::keyflags
{

inline constexpr int kInterpolationMask = 0x0000000E;
// Tangent mode proper with its break bit (overrides aside).
inline constexpr int kTangentNibbleMask = 0x00000F00;
// Tangent mode with its break bit and overrides (clamp, time independence, progressive).
inline constexpr int kTangentMask = 0x00007F00;
inline constexpr int kVisibilityMask = DezAnimCurveDef::eTangentShowBoth;
inline constexpr int kWeightedMask = DezAnimCurveDef::eWeightedAll;
inline constexpr int kVelocityMask = DezAnimCurveDef::eVelocityAll;
// The default weight (a third) as its stored int16 word.
inline constexpr int16_t kDefaultWeightWord = 3333;
// Flags of a key made from nothing: cubic, auto, time independent.
inline constexpr int kDefaultKeyFlags = int(DezAnimCurveDef::eInterpolationCubic) |
                                        int(DezAnimCurveDef::eTangentAuto) |
                                        int(DezAnimCurveDef::eTangentGenericTimeIndependent);

// The attribute a key holds (flags, data, weight and velocity words), unshared.
inline KPriFCurveKeyAttr AttrFromKey(const KFCurveKey& key)
{
    KPriFCurveKeyAttr attr{};
    attr.mFlags = key.mFlags;
    attr.mData[0] = key.mData[0];
    attr.mData[1] = key.mData[1];
    attr.mWeight[0] = key.mWeight[0];
    attr.mWeight[1] = key.mWeight[1];
    attr.mVelocity[0] = key.mVelocity[0];
    attr.mVelocity[1] = key.mVelocity[1];
    attr.mRefCount = 0;
    return attr;
}

inline bool IsCubic(int flags)
{
    return (flags & kInterpolationMask) == DezAnimCurveDef::eInterpolationCubic;
}

// User slopes, broken or not.
inline bool IsUserNibble(int flags)
{
    const int nibble = flags & kTangentNibbleMask;
    return nibble == DezAnimCurveDef::eTangentUser ||
           nibble == (int(DezAnimCurveDef::eTangentUser) | int(DezAnimCurveDef::eTangentGenericBreak));
}

} // namespace diviva::keyflags
