// The mesh roads on a quad grid of side x side control points with one UV set and one
// normal set given per corner (side 1000: 10^6 points, about 330 MB of text; side 2000:
// 4 * 10^6 points), each run in a child process as the program runs it. Exports: text
// file to binary DEZ 7 (road 0), binary DEZ 6.1 (1), ASCII DEZ 7 (2), OBJ (3), DXF (4)
// and COLLADA (5). Imports: the file each export wrote (binary DEZ 7, binary DEZ 6.1,
// OBJ, DXF, COLLADA) read back to a scene text, and a 3DS file of the same points
// written here (road 5: the grid cut into tiles of at most 167 x 167 points, one mesh
// object each, since a 3DS mesh holds at most 65,535 points and faces; 36 objects at
// side 1000, 144 at side 2000; two triangles a quad, one UV a point, smoothing group
// 1 on every face) read to a scene text. Beside each road its floor: a plain
// program that reads the input in one streamed pass (parsing every number of a text
// with from_chars, summing every 8 bytes of a binary file) and writes a file of the
// road's output size from one buffer; floor_ratio is the road's time over the floor's,
// floor_cpu_ratio the same for processor time (a floor that writes gigabytes right
// after the road is often held back by the write-back of the road's output, which
// only the wall time sees).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "converter/bench/benchtext.h"
#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "diviva/builtin/bench/benchgrids.h"

using namespace scenebridge;

namespace
{

// The grid texts made so far (side 1000, side 2000).
std::string gPaths[2];

// The grid's scene text, written once per side for this process and its children.
const std::string& grid_text(int side)
{
    std::string& path = gPaths[side > 1000 ? 1 : 0];
    if (!path.empty())
        return path;
    path = bench::temp_path(side > 1000 ? "meshroads_big" : "meshroads", ".txt");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return path;
    const int points = side * side;
    const int quads = (side - 1) * (side - 1);
    std::fputs("[FrameRate,30.000000]\n\n[Hierarchy,0,MESH,Grid,-1]\n\n"
               "[Node,0,BindPose,,0]\n[Node,0,DefaultPose,,0]\n[Node,0,Normal,,0]\n[Node,0,Polygon,Grid,0]\n"
               "[Node,0,UV,UVMap,0]\n[Node,0,Vertex,,0]\n[Node,0,Visibility,,1]\n\n",
               f);
    const char* pose =
        "0.010000,0.000000,0.000000,0.000000,0.000000,0.010000,0.000000,0.000000,0.000000,0.000000,"
        "0.010000,0.000000,0.000000,0.000000,0.000000,1.000000";
    std::fprintf(f, "[DefaultPose,0,%s]\n\n[BindPose,0,%s]\n\n", pose, pose);
    for (int i = 0; i < points; ++i)
    {
        const int x = i % side, y = i / side;
        std::fprintf(f, "[Vertex,0,%d,%d,%.6f,%.6f,%.6f]\n", i, points, x * 0.01, y * 0.01,
                     0.05 * std::sin(x * 0.05) * std::cos(y * 0.07));
    }
    std::fputs("\n", f);
    auto corners = [side](int q, int c)
    {
        const int a = (q / (side - 1)) * side + q % (side - 1);
        const int at[4] = {a, a + 1, a + side + 1, a + side};
        return at[c];
    };
    for (int q = 0; q < quads; ++q)
        std::fprintf(f, "[Polygon,0,%d,%d,%d,%d,%d,%d]\n", q, quads, corners(q, 0), corners(q, 1),
                     corners(q, 2), corners(q, 3));
    std::fputs("\n", f);
    for (int q = 0; q < quads; ++q)
    {
        std::fprintf(f, "[UV,0,%d,%d", q, quads);
        for (int c = 0; c < 4; ++c)
            std::fprintf(f, ",%.6f,%.6f", (corners(q, c) % side) / double(side - 1),
                         (corners(q, c) / side) / double(side - 1));
        std::fputs("]\n", f);
    }
    std::fputs("\n", f);
    for (int q = 0; q < quads; ++q)
    {
        std::fprintf(f, "[Normal,0,%d,%d", q, quads);
        for (int c = 0; c < 4; ++c)
            std::fprintf(f, ",%.6f,%.6f,0.999900", 0.01 * std::sin(corners(q, c) * 0.001),
                         0.01 * std::cos(corners(q, c) * 0.003));
        std::fputs("]\n", f);
    }
    std::fputs("\n", f);
    std::fclose(f);
    return path;
}

// The floor: every number of the input parsed with from_chars in one streamed pass
// (every 8 bytes summed as a number where the input is `binary`), then `bytes` written
// from one buffer.
bool run_floor(const std::string& input, const std::string& output, size_t bytes, bool binary = false)
{
    FILE* in = std::fopen(input.c_str(), "rb");
    if (!in)
        return false;
    constexpr size_t kBlock = size_t(1) << 22;
    std::vector<char> block(kBlock);
    size_t held = 0;
    double sum = 0.0;
    for (;;)
    {
        const size_t got = std::fread(block.data() + held, 1, kBlock - held, in);
        const size_t end = held + got;
        // Numbers up to the last line end; the rest waits for the next block.
        size_t stop = end;
        if (got > 0)
            while (stop > 0 && block[stop - 1] != '\n')
                --stop;
        if (stop == 0)
            stop = end;
        if (binary)
            stop = end - end % 8;
        const char* p = block.data();
        const char* last = p + stop;
        while (binary && p < last)
        {
            double value = 0.0;
            std::memcpy(&value, p, sizeof value);
            sum += value == value ? value : 0.0;
            p += sizeof value;
        }
        while (p < last)
        {
            if ((*p >= '0' && *p <= '9') || *p == '-')
            {
                double value = 0.0;
                const std::from_chars_result r = std::from_chars(p, last, value);
                if (r.ec == std::errc())
                {
                    sum += value;
                    p = r.ptr;
                    continue;
                }
            }
            ++p;
        }
        held = end - stop;
        std::memmove(block.data(), block.data() + stop, held);
        if (got == 0)
            break;
    }
    std::fclose(in);
    const std::vector<char> text(bytes, sum != 0.0 ? '1' : '0');
    FILE* out = std::fopen(output.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(text.data(), 1, bytes, out) == bytes;
    return std::fclose(out) == 0 && written;
}

// The road's time as the iteration's, its processor time and peak memory, and the
// floor beside it.
void report_road(benchmark::State& state, const bench::ChildRun& run, const bench::ChildRun& floor)
{
    state.SetIterationTime(run.seconds);
    state.counters["cpu_s"] = run.cpu_seconds;
    state.counters["peak_rss_MB"] = run.peak_rss_mb;
    state.counters["floor_s"] = floor.seconds;
    state.counters["floor_ratio"] = floor.seconds > 0.0 ? run.seconds / floor.seconds : 0.0;
    state.counters["floor_cpu_ratio"] = floor.cpu_seconds > 0.0 ? run.cpu_seconds / floor.cpu_seconds : 0.0;
}

void BM_MeshExportRoad(benchmark::State& state)
{
    struct Road
    {
        const char* extension;
        const char* format;
        const char* writer;
        const char* version;
    };
    static const Road roads[] = {{".dez", "binary", "DEZ binary (*.dez)", "DEZ202000"},
                                 {".dez", "binary", "DEZ 6.0 binary (*.dez)", "DEZ201000"},
                                 {".dez", "ascii", "DEZ ascii (*.dez)", "DEZ202000"},
                                 {".obj", "binary", "Alias OBJ (*.obj)", ""},
                                 {".dxf", "binary", "AutoCAD DXF (*.dxf)", ""},
                                 {".dae", "binary", "Collada DAE (*.dae)", ""}};
    const int side = static_cast<int>(state.range(0));
    const Road& road = roads[state.range(1)];
    const std::string& input = grid_text(side);
    const std::string output = bench::temp_path("meshroads_out", road.extension);
    const std::string floor_output = bench::temp_path("meshroads_floor", road.extension);
    for (auto _ : state)
    {
        const bench::ChildRun run = bench::run_in_child(
            [&]
            {
                reset_converter_state();
                return export_dez_scene(input, output, road.writer, road.version, "MayaZUp", false, false,
                                        false, false, "Blender", false, false, 0.0, "Unreal") == 0;
            });
        const size_t bytes = bench::file_size(output);
        const bench::ChildRun floor =
            bench::run_in_child([&] { return run_floor(input, floor_output, bytes); });
        if (!run.ok || !floor.ok)
            state.SkipWithError("a run failed");
        report_road(state, run, floor);
        state.counters["output_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    }
    std::remove(output.c_str());
    std::remove(floor_output.c_str());
}
BENCHMARK(BM_MeshExportRoad)
    ->ArgsProduct({{1000, 2000}, {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"side", "road"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The files the import roads read, written once per side and road by the export road
// (by the 3DS grid file writer where the road has no writer).
struct ImportRoad
{
    const char* extension;
    const char* writer;
    const char* version;
    bool binary;
};
const ImportRoad kImportRoads[] = {{".dez", "DEZ binary (*.dez)", "DEZ202000", true},
                                   {".dez", "DEZ 6.0 binary (*.dez)", "DEZ201000", true},
                                   {".obj", "Alias OBJ (*.obj)", "", false},
                                   {".dxf", "AutoCAD DXF (*.dxf)", "", false},
                                   {".dae", "Collada DAE (*.dae)", "", false},
                                   {".3ds", nullptr, "", true}};
constexpr int kImportRoadCount = sizeof kImportRoads / sizeof kImportRoads[0];
std::string gImportPaths[2][kImportRoadCount];

const std::string& import_input(int side, int road)
{
    std::string& path = gImportPaths[side > 1000 ? 1 : 0][road];
    if (!path.empty())
        return path;
    const ImportRoad& r = kImportRoads[road];
    const std::string stem = "meshroads_in" + std::to_string(side) + "_" + std::to_string(road);
    path = bench::temp_path(stem.c_str(), r.extension);
    if (!r.writer)
    {
        diviva::gridbench::WriteGrid3ds(side, path);
        return path;
    }
    const std::string& text = grid_text(side);
    bench::run_in_child(
        [&]
        {
            reset_converter_state();
            return export_dez_scene(text, path, r.writer, r.version, "MayaZUp", false, false, false, false,
                                    "Blender", false, false, 0.0, "Unreal") == 0;
        });
    return path;
}

void BM_MeshImportRoad(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const ImportRoad& road = kImportRoads[state.range(1)];
    const std::string& input = import_input(side, static_cast<int>(state.range(1)));
    const std::string output = bench::temp_path("meshroads_text", ".txt");
    const std::string floor_output = bench::temp_path("meshroads_floor", ".txt");
    for (auto _ : state)
    {
        const bench::ChildRun run = bench::run_in_child(
            [&]
            {
                reset_converter_state();
                return import_dez_scene(input, output, false, false, false, false, false, false, "Blender") == 0;
            });
        const size_t bytes = bench::file_size(output);
        const bench::ChildRun floor =
            bench::run_in_child([&] { return run_floor(input, floor_output, bytes, road.binary); });
        if (!run.ok || !floor.ok)
            state.SkipWithError("a run failed");
        report_road(state, run, floor);
        state.counters["input_MB"] = static_cast<double>(bench::file_size(input)) / (1024.0 * 1024.0);
        state.counters["output_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    }
    std::remove(output.c_str());
    std::remove(floor_output.c_str());
}
// The COLLADA file of side 2000 holds a text node longer than the reader takes (it
// refuses texts over 512 MiB), so that road runs at side 1000 only.
BENCHMARK(BM_MeshImportRoad)
    ->Apply(
        [](benchmark::internal::Benchmark* b)
        {
            for (int side : {1000, 2000})
                for (int road = 0; road < kImportRoadCount; ++road)
                    if (side == 1000 || road != 4)
                        b->Args({side, road});
        })
    ->ArgNames({"side", "road"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The grid texts go with the process.
struct RemoveFiles
{
    ~RemoveFiles()
    {
        for (const std::string& path : gPaths)
            if (!path.empty())
                std::remove(path.c_str());
        for (const auto& paths : gImportPaths)
            for (const std::string& path : paths)
                if (!path.empty())
                    std::remove(path.c_str());
    }
} gRemoveFiles;

} // namespace
