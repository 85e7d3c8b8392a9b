// DEZ 6 geometry reads. The big road: the converter benchmark's 1000 x 1000 grid
// (10^6 control points, 1,996,002 triangles, UVs and normals by control point, a
// skin of four bones) written once as a DEZ 6 binary file in the object layout and
// turned into the scene text file in a child process, as the program runs it; then
// the same steps one by one with their times. Raw value reads of one big field
// against fread of the same bytes. Growth of meshes with normals, UVs and colours
// by polygon vertex (10^4 to 10^6 points), and 50 shapes on a 10^5-point mesh.
#include "converter/bench/benchtext.h"
#include "converter/converterstate.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/fileio/dezcontainer/bench/dezrecordbench.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <type_traits>
#include <string>
#include <vector>

using namespace diviva;
using namespace diviva::dezrecordbench;
namespace bench = scenebridge::bench;

namespace
{

/// Opens the file through the importer, which picks the reader the plug-in registry
/// holds for it, and reads it into a new scene of the manager (given in `made`);
/// `opened` is called once the file is open and its options read. False when a step
/// failed.
bool ReadScene(const std::string& path, DezManager& manager, DezScene** made = nullptr,
               const std::function<void()>& opened = nullptr)
{
    DezIOSettings* settings = DezIOSettings::Create(&manager, "IOSRoot");
    DezImporter* importer = DezImporter::Create(&manager, "");
    DezScene* scene = DezScene::Create(&manager, "myScene");
    if (made)
        *made = scene;
    bool ok = importer->Initialize(path.c_str(), -1, settings);
    if (opened)
        opened();
    ok = ok && importer->Import(scene);
    importer->Destroy();
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// What a grid file holds: a side x side grid of points, quads or two triangles
/// per square, and its layer elements, skin links and shapes.
struct GridLayout
{
    int side = 0;
    bool quads = true;
    bool byControlPoint = false;  ///< UVs and normals by control point
    bool byPolygonVertex = false; ///< normals, UVs and colours by polygon vertex
    int bones = 0;                ///< skin links, each weighting every point by 1 / bones
    int shapes = 0;               ///< shapes moving every point
};

/// Writes one field of `count` values made by `value(i)`.
template <class Value> void WriteValues(DezIO& io, const char* name, long long count, Value value)
{
    io.FieldWriteBegin(name);
    for (long long i = 0; i < count; ++i)
    {
        if constexpr (std::is_integral_v<decltype(value(i))>)
            io.FieldWriteI(value(i));
        else
            io.FieldWriteD(value(i));
    }
    io.FieldWriteEnd();
}

/// One layer element block: version, name, mapping, direct reference, its values.
template <class Value>
void WriteElement(DezIO& io, const char* block, const char* field, const char* mapping, long long count,
                  Value value)
{
    io.FieldWriteBegin(block);
    io.FieldWriteI(0);
    io.FieldWriteBlockBegin();
    io.FieldWriteI("Version", 101);
    io.FieldWriteC("Name", "");
    io.FieldWriteC("MappingInformationType", mapping);
    io.FieldWriteC("ReferenceInformationType", "Direct");
    WriteValues(io, field, count, value);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

/// The grid as a DEZ 6 file in the object layout: a "Model" and its "Geometry"
/// record holding points, polygons, layer elements, skin links and shapes.
void WriteGrid(DezIO& io, const GridLayout& layout)
{
    const int side = layout.side;
    const long long points = static_cast<long long>(side) * side;
    const long long squares = static_cast<long long>(side - 1) * (side - 1);
    const long long corners = squares * (layout.quads ? 4 : 6);
    io.FieldWriteBegin("Definitions");
    io.FieldWriteBlockBegin();
    io.FieldWriteI("Version", 100);
    for (const char* type : {"Model", "Geometry"})
    {
        io.FieldWriteBegin("ObjectType");
        io.FieldWriteC(type);
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Count", 1);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();

    io.FieldWriteBegin("Objects");
    io.FieldWriteBlockBegin();
    auto version = [&io] { io.FieldWriteI("Version", 232); };
    WriteBlock(io, "Model", {"Model::Grid", "Mesh"}, version);
    for (int b = 0; b < layout.bones; ++b)
        WriteBlock(io, "Model", {"Model::Bone" + std::to_string(b), "LimbNode"}, version);
    io.FieldWriteBegin("Geometry");
    io.FieldWriteC("Geometry::Grid");
    io.FieldWriteC("Mesh");
    io.FieldWriteBlockBegin();
    WriteValues(io, "Vertices", points * 3,
                [side](long long i) { return i % 3 == 0 ? double((i / 3) % side) : i % 3 == 1 ? double((i / 3) / side) : 0.0; });
    // Corner i of square q: the square's corners in order, the last one negated.
    WriteValues(io, "PolygonVertexIndex", corners,
                [side, &layout](long long i) -> int
                {
                    const int per = layout.quads ? 4 : 6;
                    const long long q = i / per;
                    const int a = static_cast<int>((q / (side - 1)) * side + q % (side - 1));
                    const int quad[4] = {a, a + 1, a + side + 1, a + side};
                    const int tris[6] = {a, a + 1, a + side + 1, a, a + side + 1, a + side};
                    const int k = static_cast<int>(i % per);
                    const int corner = layout.quads ? quad[k] : tris[k];
                    const bool last = layout.quads ? k == 3 : (k == 2 || k == 5);
                    return last ? -corner - 1 : corner;
                });
    std::vector<const char*> layered;
    if (layout.byControlPoint || layout.byPolygonVertex)
    {
        const char* mapping = layout.byControlPoint ? "ByVertice" : "ByPolygonVertex";
        const long long items = layout.byControlPoint ? points : corners;
        WriteElement(io, "LayerElementNormal", "Normals", mapping, items * 3,
                     [](long long i) { return i % 3 == 2 ? 1.0 : 0.0; });
        WriteElement(io, "LayerElementUV", "UV", mapping, items * 2,
                     [](long long i) { return double(i % 7) / 7.0; });
        layered = {"LayerElementNormal", "LayerElementUV"};
        if (layout.byPolygonVertex)
        {
            WriteElement(io, "LayerElementColor", "Colors", mapping, items * 4,
                         [](long long i) { return i % 4 == 3 ? 1.0 : 0.5; });
            layered.push_back("LayerElementColor");
        }
    }
    if (!layered.empty())
    {
        io.FieldWriteBegin("Layer");
        io.FieldWriteI(0);
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Version", 100);
        for (const char* type : layered)
        {
            io.FieldWriteBegin("LayerElement");
            io.FieldWriteBlockBegin();
            io.FieldWriteC("Type", type);
            io.FieldWriteI("TypedIndex", 0);
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        }
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    for (int b = 0; b < layout.bones; ++b)
        WriteBlock(io, "Link", {"Model::Bone" + std::to_string(b)},
                   [&]
                   {
                       WriteValues(io, "Indexes", points, [](long long i) { return static_cast<int>(i); });
                       WriteValues(io, "Weights", points, [&layout](long long) { return 1.0 / layout.bones; });
                   });
    for (int s = 0; s < layout.shapes; ++s)
        WriteBlock(io, "Shape", {"Grid.s" + std::to_string(s)},
                   [&]
                   {
                       WriteValues(io, "Indexes", points, [](long long i) { return static_cast<int>(i); });
                       WriteValues(io, "Vertices", points * 3,
                                   [s](long long i) { return i % 3 == 2 ? s * 0.01 : 0.0; });
                   });
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    WriteBlock(io, "Connections", {},
               [&]
               {
                   WriteConnection(io, "Model::Grid", "Model::Scene");
                   WriteConnection(io, "Geometry::Grid", "Model::Grid");
                   for (int b = 0; b < layout.bones; ++b)
                       WriteConnection(io, "Model::Bone" + std::to_string(b),
                                       b == 0 ? std::string("Model::Scene") : "Model::Bone" + std::to_string(b - 1));
               });
}

/// The binary DEZ 6 file of the grid, written once per process.
const std::string& GridFile(const std::string& tag, const GridLayout& layout)
{
    static MadeFiles files;
    auto it = files.paths.find(tag);
    if (it != files.paths.end())
        return it->second;
    const std::string path = bench::temp_path(("dez6geometry_" + tag).c_str(), ".dez");
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 6100;
    if (io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
    {
        WriteGrid(io, layout);
        io.ProjectClose();
    }
    return files.paths[tag] = path;
}

/// The converter benchmark's grid: 1000 x 1000 points, two triangles per square, UVs
/// and normals by control point, a skin of four bones weighting every point.
const std::string& RoadFile()
{
    GridLayout layout;
    layout.side = 1000;
    layout.quads = false;
    layout.byControlPoint = true;
    layout.bones = 4;
    return GridFile("road", layout);
}

/// The DEZ 6 grid file to the scene text file in a child process, as the program runs it.
void BM_Dez6GridImportRoad(benchmark::State& state)
{
    const std::string& input = RoadFile();
    const std::string output = bench::temp_path("dez6geometry_road_out", ".txt");
    for (auto _ : state)
    {
        const bench::ChildRun run = bench::run_in_child(
            [&] { return scenebridge::import_dez_scene(input, output, false, false, false, false, false, false,
                                                       "Blender") == 0; });
        if (!run.ok)
            state.SkipWithError("the run failed");
        state.SetIterationTime(run.seconds);
        state.counters["cpu_s"] = run.cpu_seconds;
        state.counters["peak_rss_MB"] = run.peak_rss_mb;
    }
    state.counters["input_MB"] = static_cast<double>(bench::file_size(input)) / (1024.0 * 1024.0);
    state.counters["output_MB"] = static_cast<double>(bench::file_size(output)) / (1024.0 * 1024.0);
    std::remove(output.c_str());
}
BENCHMARK(BM_Dez6GridImportRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

/// The road's steps in a child process, each timed: open with the options pass, the
/// read, the extraction into the converter's dictionaries and the text file.
void BM_Dez6GridImportPhases(benchmark::State& state)
{
    const std::string& input = RoadFile();
    const std::string output = bench::temp_path("dez6geometry_phases_out", ".txt");
    for (auto _ : state)
    {
        // The child reports its four times through a pipe.
        int fds[2];
        if (::pipe(fds) != 0)
        {
            state.SkipWithError("no pipe");
            break;
        }
        const bench::ChildRun run = bench::run_in_child(
            [&]
            {
                ::close(fds[0]);
                std::array<double, 4> times{};
                DezManager* manager = DezManager::Create();
                auto start = std::chrono::steady_clock::now();
                DezScene* scene = nullptr;
                bool ok = ReadScene(input, *manager, &scene,
                                    [&]
                                    {
                                        times[0] = Seconds(start);
                                        start = std::chrono::steady_clock::now();
                                    });
                times[1] = Seconds(start);
                scenebridge::reset_converter_state();
                start = std::chrono::steady_clock::now();
                scenebridge::MyDictionaries dictionaries;
                ok = ok && scenebridge::extract_scene(scene, scenebridge::MyImportOptions(), input, dictionaries);
                times[2] = Seconds(start);
                start = std::chrono::steady_clock::now();
                scenebridge::MyTextWriter out;
                out.open(output);
                scenebridge::save_scene_text(out, dictionaries);
                out.close();
                times[3] = Seconds(start);
                ok = ::write(fds[1], times.data(), sizeof times) == static_cast<ssize_t>(sizeof times) && ok;
                ::close(fds[1]);
                return ok;
            });
        ::close(fds[1]);
        std::array<double, 4> times{};
        if (::read(fds[0], times.data(), sizeof times) != static_cast<ssize_t>(sizeof times) || !run.ok)
            state.SkipWithError("the run failed");
        ::close(fds[0]);
        state.SetIterationTime(run.seconds);
        state.counters["open_s"] = times[0];
        state.counters["read_s"] = times[1];
        state.counters["extract_s"] = times[2];
        state.counters["text_s"] = times[3];
        state.counters["peak_rss_MB"] = run.peak_rss_mb;
    }
    std::remove(output.c_str());
}
BENCHMARK(BM_Dez6GridImportPhases)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

/// One field of `values` plain doubles (a DEZ 6 "Vertices" field) in a binary file.
const std::string& ValuesFile(int values)
{
    static MadeFiles files;
    const std::string tag = std::to_string(values);
    auto it = files.paths.find(tag);
    if (it != files.paths.end())
        return it->second;
    const std::string path = bench::temp_path(("dez6geometry_values" + tag).c_str(), ".dez");
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 6100;
    if (io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
    {
        io.FieldWriteBegin("Vertices");
        for (int i = 0; i < values; ++i)
            io.FieldWriteD(i * 0.5);
        io.FieldWriteEnd();
        io.ProjectClose();
    }
    return files.paths[tag] = path;
}

/// Reading a field of plain doubles into an array, from opening the file on
/// (mode 1), against fread of the whole file (mode 0).
void BM_Dez6RawValueRead(benchmark::State& state)
{
    const int values = static_cast<int>(state.range(0));
    const bool fields = state.range(1) != 0;
    const std::string& path = ValuesFile(values);
    const long long bytes = static_cast<long long>(bench::file_size(path));
    std::vector<double> array;
    std::vector<char> raw;
    for (auto _ : state)
    {
        if (!fields)
        {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            raw.resize(static_cast<size_t>(bytes));
            const size_t got = file ? std::fread(raw.data(), 1, raw.size(), file) : 0;
            if (file)
                std::fclose(file);
            if (got != raw.size())
                state.SkipWithError("short read");
            benchmark::DoNotOptimize(raw.data());
            continue;
        }
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        int n = 0;
        if (io.ProjectOpen(path.c_str(), nullptr, false, true) && io.FieldReadBegin("Vertices"))
        {
            auto room = [&](int count) -> void*
            {
                array.resize(static_cast<size_t>(count));
                return array.data();
            };
            n = DezReadValuesInto<double>(io, room);
            io.FieldReadEnd();
        }
        io.ProjectClose();
        if (n != values || array[static_cast<size_t>(values - 1)] != (values - 1) * 0.5)
            state.SkipWithError("values missing");
        benchmark::DoNotOptimize(array.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Dez6RawValueRead)
    ->ArgsProduct({{3000000}, {0, 1}})
    ->ArgNames({"values", "fields"})
    ->Unit(benchmark::kMillisecond);

/// The read of a made file, one manager per iteration; counters per item.
void ReadLoop(benchmark::State& state, const std::string& path, double items, const char* itemName)
{
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        if (!ReadScene(path, *manager))
            state.SkipWithError("read failed");
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(bench::file_size(path)) / (1024.0 * 1024.0);
    state.counters[itemName] = benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}

/// A quad grid of `points` points with normals, UVs and colours by polygon vertex.
void BM_Dez6MeshGrowth(benchmark::State& state)
{
    GridLayout layout;
    layout.side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(state.range(0)))));
    layout.byPolygonVertex = true;
    ReadLoop(state, GridFile("growth" + std::to_string(layout.side), layout), double(layout.side) * layout.side, "points/s");
}
BENCHMARK(BM_Dez6MeshGrowth)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("points")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// 50 shapes, each moving every point, on a quad grid of 10^5 points.
void BM_Dez6ShapesOnMesh(benchmark::State& state)
{
    GridLayout layout;
    layout.side = 316;
    layout.shapes = 50;
    ReadLoop(state, GridFile("shapes", layout), double(layout.shapes) * layout.side * layout.side, "shape_points/s");
}
BENCHMARK(BM_Dez6ShapesOnMesh)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
