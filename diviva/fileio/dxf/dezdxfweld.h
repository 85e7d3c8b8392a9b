// DezDxfWeldIndex: finds the first vertex of a list that equals a point (x, y, z each
// within 1e-6, a NaN difference counting as equal) through a grid hash instead of a
// scan of the whole list.
#pragma once

#include "diviva/math/dezmath.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace diviva
{

class DezDxfWeldIndex
{
public:
    /// The lowest index i of `points` with points[i] == point, or -1. Points added to
    /// the list since the last call are indexed first.
    int Find(const std::vector<DezVector4>& points, const DezVector4& point);

private:
    struct Cell
    {
        double mX, mY, mZ;
        bool operator==(const Cell& o) const;
    };
    struct CellHash
    {
        size_t operator()(const Cell& c) const;
    };
    static Cell CellOf(const DezVector4& point);
    void Index(const std::vector<DezVector4>& points);

    /// Cell -> last point put in it; mNext chains the earlier ones.
    std::unordered_map<Cell, int, CellHash> mHeads;
    std::vector<int> mNext;
    /// Points holding a NaN, which equal anything in that coordinate: always checked.
    std::vector<int> mUnhashed;
    size_t mIndexed = 0;
};

} // namespace diviva
