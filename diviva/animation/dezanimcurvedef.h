// DezAnimCurveDef: the vocabulary of one animation key, shared by the animation
// curve objects and the key-frame engine (KFCurve). Every enumerator is the bit
// pattern it puts in the 32-bit key flag word, so a flag word passes between the
// two layers unchanged.
#pragma once

namespace diviva
{

struct DezAnimCurveDef
{
    /// Segment to the next key (mask 0xE).
    enum EInterpolationType
    {
        eInterpolationConstant = 0x00000002, ///< constant segment
        eInterpolationLinear = 0x00000004,   ///< straight segment
        eInterpolationCubic = 0x00000008     ///< cubic segment shaped by the tangents
    };

    /// What a constant segment holds (mask 0x100, read on constant keys only).
    enum EConstantMode
    {
        eConstantStandard = 0x00000000, ///< this key's value
        eConstantNext = 0x00000100      ///< the next key's value
    };

    /// Tangent mode (mask 0x7F00, read on cubic keys): the low nibble is the mode
    /// proper, the bits 0x7000 are generic overrides.
    enum ETangentMode
    {
        eTangentAuto = 0x00000100,                   ///< automatic tangent from the neighbours
        eTangentTCB = 0x00000200,                    ///< tension, continuity, bias
        eTangentUser = 0x00000400,                   ///< explicit slopes
        eTangentGenericBreak = 0x00000800,           ///< left and right tangents independent
        eTangentGenericClamp = 0x00001000,           ///< flatten an auto tangent at a plateau
        eTangentGenericTimeIndependent = 0x00002000, ///< auto tangent from the chord of both neighbours
        eTangentGenericClampProgressive = 0x00004000 ///< monotone limiting (only with time independence)
    };

    /// Which tangents are displayed (mask 0x300000).
    enum ETangentVisibility
    {
        eTangentShowNone = 0x00000000,
        eTangentShowLeft = 0x00100000,
        eTangentShowRight = 0x00200000,
        eTangentShowBoth = 0x00300000
    };

    /// Which tangents carry a weight (mask 0x3000000).
    enum EWeightedMode
    {
        eWeightedNone = 0x00000000,
        eWeightedRight = 0x01000000,
        eWeightedNextLeft = 0x02000000,
        eWeightedAll = 0x03000000
    };

    /// Which tangents carry a velocity (mask 0x30000000).
    enum EVelocityMode
    {
        eVelocityNone = 0x00000000,
        eVelocityRight = 0x10000000,
        eVelocityNextLeft = 0x20000000,
        eVelocityAll = 0x30000000
    };

    /// Index of a key's data: 0 and 1 address the data floats, 2 to 5 the int16
    /// weight and velocity words (read as word / 9999).
    enum EDataIndex
    {
        eRightSlope = 0,
        eNextLeftSlope = 1,
        eRightWeight = 2,
        eNextLeftWeight = 3,
        eRightVelocity = 4,
        eNextLeftVelocity = 5,
        eTCBTension = 0,
        eTCBContinuity = 1,
        eTCBBias = 2,
        eRightAuto = 0,
        eNextLeftAuto = 1
    };

    static constexpr float sDEFAULT_WEIGHT = 1.0f / 3.0f; ///< weight of an unweighted tangent
    static constexpr float sMIN_WEIGHT = 0.0001f;         ///< smallest storable weight
    static constexpr float sMAX_WEIGHT = 0.99f;           ///< largest storable weight
    static constexpr float sDEFAULT_VELOCITY = 0.0f;      ///< velocity of a tangent without one
};

} // namespace diviva
