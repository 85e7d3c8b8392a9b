// Rotation orders of nodes, continuous rotations and per-axis limits.
#pragma once

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezeuler.h"

namespace diviva
{

/// The rotation order of a node and the conversions between its angle triple (x, y, z
/// about X, Y, Z, degrees) and a rotation matrix. An order outside 0 to 6 stored by the
/// constructor is treated as XYZ everywhere.
class DezRotationOrder
{
public:
    /// Stores the order as given.
    constexpr DezRotationOrder(int order = DezEuler::eOrderXYZ) : mOrder(order) {}
    /// The stored order.
    constexpr int GetOrder() const { return mOrder; }
    /// Stores orders 0 to 5; any other value (the spheric order included) becomes XYZ.
    constexpr void SetOrder(int order) { mOrder = DezEuler::TableOrder(order); }

    /// Angle triple v to rotation in m. XYZ changes only m's linear block; spheric keeps
    /// m's translation and scaling; the other orders reset m.
    void V2M(DezAMatrix& m, const DezVector4& v) const;
    /// Rotation m to angle triple v.
    void M2V(DezVector4& v, const DezAMatrix& m) const;
    /// The equivalent triple of v closest to reference; returns true when the other
    /// branch was taken. The spheric order copies v.
    bool V2VRef(DezVector4& result, const DezVector4& v, const DezVector4& reference) const;

private:
    int mOrder;
};

/// The triple equivalent to v (about the axes in application order) closest to
/// reference; true when the other Euler branch was taken. A null axes pointer returns
/// false and leaves result unchanged.
bool DezGetContinuousRotation(DezVector4& result, const DezVector4& v, const DezVector4& reference,
                              const int* axes);
/// The same with the axes X, Y, Z.
bool DezGetContinuousRotation(DezVector4& result, const DezVector4& v, const DezVector4& reference);
/// Angle wrapped into [0, 360).
double DezGet0to360(double a);
/// a plus whole turns, within half a turn of b.
double DezRot1to2(double a, double b);

/// Per-axis minimum and maximum of a translation, rotation or scaling.
class DezLimits
{
public:
    constexpr DezLimits() = default;
    DezLimits(const DezLimits&) = default;
    /// Copies the mask and both vectors (self-assignment leaves them as they are).
    DezLimits& operator=(const DezLimits&) = default;

    bool GetActive() const { return Bit(0); }
    void SetActive(bool v) { SetBit(0, v); }

    bool GetMinXActive() const { return Bit(1); }
    bool GetMinYActive() const { return Bit(2); }
    bool GetMinZActive() const { return Bit(3); }
    void SetMinXActive(bool v) { SetBit(1, v); }
    void SetMinYActive(bool v) { SetBit(2, v); }
    void SetMinZActive(bool v) { SetBit(3, v); }
    void GetMinActive(bool& x, bool& y, bool& z) const
    {
        x = Bit(1);
        y = Bit(2);
        z = Bit(3);
    }
    void SetMinActive(bool x, bool y, bool z)
    {
        SetBit(1, x);
        SetBit(2, y);
        SetBit(3, z);
    }

    bool GetMaxXActive() const { return Bit(4); }
    bool GetMaxYActive() const { return Bit(5); }
    bool GetMaxZActive() const { return Bit(6); }
    void SetMaxXActive(bool v) { SetBit(4, v); }
    void SetMaxYActive(bool v) { SetBit(5, v); }
    void SetMaxZActive(bool v) { SetBit(6, v); }
    void GetMaxActive(bool& x, bool& y, bool& z) const
    {
        x = Bit(4);
        y = Bit(5);
        z = Bit(6);
    }
    void SetMaxActive(bool x, bool y, bool z)
    {
        SetBit(4, x);
        SetBit(5, y);
        SetBit(6, z);
    }

    /// Any minimum or maximum bit set.
    bool GetAnyMinMaxActive() const { return (mMask & 0x7e) != 0; }

    DezDouble3 GetMin() const { return mMin; }
    void SetMin(const DezDouble3& v) { mMin = v; }
    DezDouble3 GetMax() const { return mMax; }
    void SetMax(const DezDouble3& v) { mMax = v; }

    /// v clamped per axis by the active minimum, then the active maximum (so the maximum
    /// wins when the minimum is above it). The active bit is not consulted.
    DezDouble3 Apply(const DezDouble3& v) const;

private:
    bool Bit(int b) const { return (mMask >> b) & 1u; }
    void SetBit(int b, bool v)
    {
        mMask = static_cast<unsigned char>(v ? (mMask | (1u << b)) : (mMask & ~(1u << b)));
    }

    unsigned char mMask = 0;
    DezDouble3 mMin;
    DezDouble3 mMax;
};

} // namespace diviva
