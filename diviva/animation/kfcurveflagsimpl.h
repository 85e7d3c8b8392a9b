#pragma once
// Bit fields of a key's flag word and the tests on them, shared by the curve
// sources of this folder (private to it).
#include "diviva/animation/dezanimcurvedef.h"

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
