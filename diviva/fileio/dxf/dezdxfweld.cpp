#include "diviva/fileio/dxf/dezdxfweld.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace diviva
{

namespace
{

// Wider than the equality tolerance, so equal points lie in the same or a
// neighbouring cell.
constexpr double kCellSize = 1e-5;
// More than the tolerance, so rounding never hides an equal point's cell.
constexpr double kReach = 2e-6;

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
    auto mix = [](uint64_t h, double v) {
        v += 0.0; // -0.0 and 0.0 are one cell
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        h ^= bits + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebULL;
        return h ^ (h >> 31);
    };
    return static_cast<size_t>(mix(mix(mix(0, c.mX), c.mY), c.mZ));
}

DezDxfWeldIndex::Cell DezDxfWeldIndex::CellOf(const DezVector4& p)
{
    // Cell coordinates stay doubles: no conversion of huge or infinite values. Cells
    // are centred on multiples of their size, so round coordinates lie inside one.
    return Cell{std::floor(p[0] / kCellSize + 0.5), std::floor(p[1] / kCellSize + 0.5),
                std::floor(p[2] / kCellSize + 0.5)};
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
        auto [it, inserted] = mHeads.try_emplace(CellOf(points[mIndexed]), i);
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
    // Only the cells that the tolerance box around the point touches (one per axis,
    // two near a cell border).
    double low[3];
    double high[3];
    for (int a = 0; a < 3; ++a)
    {
        low[a] = std::floor((point[a] - kReach) / kCellSize + 0.5);
        high[a] = std::floor((point[a] + kReach) / kCellSize + 0.5);
    }
    for (double x = low[0];; x = high[0])
    {
        for (double y = low[1];; y = high[1])
        {
            for (double z = low[2];; z = high[2])
            {
                auto it = mHeads.find(Cell{x, y, z});
                if (it != mHeads.end())
                    for (int i = it->second; i >= 0; i = mNext[static_cast<size_t>(i)])
                        consider(i);
                if (z == high[2])
                    break;
            }
            if (y == high[1])
                break;
        }
        if (x == high[0])
            break;
    }
    return best;
}

} // namespace diviva
