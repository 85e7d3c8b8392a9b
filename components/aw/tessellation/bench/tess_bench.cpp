// Constrained triangulator: polygons as the geometry converter passes them (the
// corners in order, spread count n, one closed loop), all through one triangulator
// object. Quads of a 1000 x 1000 grid, concave octagons, and single star-shaped
// polygons of 10^3 to 10^5 corners. Items are polygons (or corners for the stars).
#include "components/aw/tessellation/awtess.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using awLinear::Point2;

namespace
{

std::vector<int> closedLoop(int n)
{
    std::vector<int> loop;
    for (int i = 0; i < n; ++i)
        loop.push_back(i);
    loop.push_back(0);
    return loop;
}

void BM_QuadGrid(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    awTess::Tess2dConstrainedTriangulate t;
    const std::vector<int> loop = closedLoop(4), sizes{5};
    std::vector<Point2> quad(4);
    std::vector<int> tris;
    for (auto _ : state)
    {
        size_t total = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                // A slightly warped grid, as a projected real mesh would be.
                const double dx = 0.01 * ((x * 7 + y * 3) % 5), dy = 0.01 * ((x * 3 + y * 5) % 7);
                quad[0] = {x + dx, y + dy};
                quad[1] = {x + 1.0, y + dy};
                quad[2] = {x + 1.0 - dy, y + 1.0};
                quad[3] = {x + dx, y + 1.0 + dx};
                t.triangulate(quad, 4, loop, sizes, true, tris);
                total += tris.size();
            }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_QuadGrid)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ConcaveOctagons(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    awTess::Tess2dConstrainedTriangulate t;
    const std::vector<int> loop = closedLoop(8), sizes{9};
    // A U shape: two notch corners make it concave.
    const std::vector<Point2> base{{0, 0}, {4, 0}, {4, 4}, {3, 4}, {3, 1.2}, {1, 1.1}, {1, 4}, {0, 4}};
    std::vector<Point2> oct(8);
    std::vector<int> tris;
    for (auto _ : state)
    {
        size_t total = 0;
        for (int i = 0; i < count; ++i)
        {
            const double s = 1 + 0.001 * (i % 97), ox = i % 1000, oy = i / 1000;
            for (size_t k = 0; k < 8; ++k)
                oct[k] = {ox + base[k].x * s, oy + base[k].y * s};
            t.triangulate(oct, 8, loop, sizes, true, tris);
            total += tris.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConcaveOctagons)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StarPolygon(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> radius(0.5, 1.0), jitter(-0.3, 0.3);
    std::vector<Point2> p;
    for (int i = 0; i < n; ++i)
    {
        const double a = (i + 0.5 + jitter(rng)) * 2 * M_PI / n;
        const double r = radius(rng);
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const std::vector<int> loop = closedLoop(n), sizes{n + 1};
    awTess::Tess2dConstrainedTriangulate t;
    std::vector<int> tris;
    for (auto _ : state)
    {
        t.triangulate(p, n, loop, sizes, true, tris);
        benchmark::DoNotOptimize(tris.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StarPolygon)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
