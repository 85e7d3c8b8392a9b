// Euler rotation orders.
//
// An angle triple is applied about fixed axes in the order its rotation order names
// (XYZ: X first). The axis table gives, per order, the axes in application order.
#pragma once

namespace diviva
{

class DezEuler
{
public:
    enum EOrder : int
    {
        eOrderXYZ,
        eOrderXZY,
        eOrderYZX,
        eOrderYXZ,
        eOrderZXY,
        eOrderZYX,
        eOrderSphericXYZ
    };

    /// Per order 0 to 5, the axis indices (0 X, 1 Y, 2 Z) in application order.
    static constexpr int AxisTable[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    static constexpr int AxisTableSize = 6;

    /// The order itself when it is 0 to 5, otherwise XYZ: safe to index AxisTable with.
    static constexpr int TableOrder(int order)
    {
        return order >= 0 && order < AxisTableSize ? order : eOrderXYZ;
    }
    /// The axes of an order; orders outside 0 to 5 use those of XYZ.
    static constexpr const int* Axes(int order) { return AxisTable[TableOrder(order)]; }

    /// True for XZY, YXZ and ZYX; false for every other value.
    static constexpr bool IsParityOdd(int order) { return (Code(order) & 2) != 0; }
    /// No order repeats an axis.
    static constexpr bool IsRepeat(int order) { return (Code(order) & 1) != 0; }

    /// Gimbal threshold of DezAMatrix::GetROnly; default 2^-19.
    static inline double mDegenerateThreshold = 1.9073486328125e-06;
    static void SetDegenerateThreshold(double value) { mDegenerateThreshold = value; }

private:
    static constexpr int Code(int order)
    {
        constexpr int codes[7] = {0, 2, 4, 6, 8, 10, 0};
        return order >= 0 && order < 7 ? codes[order] : 0;
    }
};

} // namespace diviva
