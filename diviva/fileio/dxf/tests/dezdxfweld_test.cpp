// The weld index gives the same answer as a scan for the first equal vertex.
#include <gtest/gtest.h>

#include "diviva/fileio/dxf/dezdxfweld.h"

#include <cmath>
#include <limits>
#include <random>

using namespace diviva;

namespace
{

int FirstEqual(const std::vector<DezVector4>& points, const DezVector4& p)
{
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] == p)
            return static_cast<int>(i);
    return -1;
}

TEST(DxfWeld, SameAnswerAsTheScan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Points around cell borders, within and just beyond the tolerance, huge, infinite and NaN.
    std::vector<DezVector4> candidates = {
        {0, 0, 0, 1},        {1e-6, 0, 0, 1},   {-1e-6, 0, 0, 1},      {2.1e-6, 0, 0, 1},  {5e-6, 0, 0, 1},
        {5.0000001e-6, 0, 0, 1}, {-0.0, 0, 0, 1}, {1e300, 1, 2, 1},    {1e300, 1, 2.0000005, 1},
        {inf, 0, 0, 1},      {-inf, 0, 0, 1},   {nan, 0, 0, 1},        {3, nan, 4, 1},     {1, 2, 3, 1},
        {1.0000009, 2, 3, 1}, {1.0000011, 2, 3, 1}};
    std::mt19937 random(7);
    std::vector<DezVector4> points;
    DezDxfWeldIndex index;
    for (int round = 0; round < 2000; ++round)
    {
        const DezVector4& p = candidates[random() % candidates.size()];
        const int expected = FirstEqual(points, p);
        ASSERT_EQ(index.Find(points, p), expected) << round;
        if (expected < 0 || random() % 3 == 0)
            points.push_back(p); // unwelded points may repeat earlier ones
    }
}

} // namespace
