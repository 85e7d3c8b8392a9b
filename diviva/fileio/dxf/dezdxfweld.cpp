#include "diviva/fileio/dxf/dezdxfweld.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace diviva
{

namespace
{

// Wider than the equality tolerance, so equal points lie in the same or a
// neighbouring cell.
constexpr double kCellSize = 1e-5;

bool HasNaN(const DezVector4& p)
{
    return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
}

} // namespace

bool DezDxfWeldIndex::Cell::operator==(const Cell& o) const
{
    return mX == o.mX && mY == o.mY && mZ == o.mZ;
}

size_t DezDxfWeldIndex::CellHash::operator()(const Cell& c) const
{
    std::hash<double> h;
    size_t seed = h(c.mX);
    seed ^= h(c.mY) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= h(c.mZ) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

DezDxfWeldIndex::Cell DezDxfWeldIndex::CellOf(const DezVector4& p, double dx, double dy, double dz)
{
    // Cell coordinates stay doubles: no conversion of huge or infinite values.
    return Cell{std::floor(p[0] / kCellSize) + dx, std::floor(p[1] / kCellSize) + dy,
                std::floor(p[2] / kCellSize) + dz};
}

void DezDxfWeldIndex::Index(const std::vector<DezVector4>& points)
{
    mNext.resize(points.size(), -1);
    for (; mIndexed < points.size(); ++mIndexed)
    {
        const int i = static_cast<int>(mIndexed);
        if (HasNaN(points[mIndexed]))
        {
            mUnhashed.push_back(i);
            continue;
        }
        auto [it, inserted] = mHeads.try_emplace(CellOf(points[mIndexed], 0, 0, 0), i);
        if (!inserted)
        {
            mNext[mIndexed] = it->second;
            it->second = i;
        }
    }
}

int DezDxfWeldIndex::Find(const std::vector<DezVector4>& points, const DezVector4& point)
{
    Index(points);
    int best = -1;
    auto consider = [&](int i) {
        if ((best < 0 || i < best) && points[static_cast<size_t>(i)] == point)
            best = i;
    };
    if (HasNaN(point))
    {
        // A NaN coordinate equals every value: only a scan finds the first match.
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i] == point)
                return static_cast<int>(i);
        return -1;
    }
    for (int i : mUnhashed)
    {
        if (best >= 0 && i > best)
            break;
        consider(i);
    }
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz)
            {
                auto it = mHeads.find(CellOf(point, dx, dy, dz));
                if (it == mHeads.end())
                    continue;
                for (int i = it->second; i >= 0; i = mNext[static_cast<size_t>(i)])
                    consider(i);
            }
    return best;
}

} // namespace diviva
