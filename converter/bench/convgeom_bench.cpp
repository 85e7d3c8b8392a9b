// Converter geometry stages on one large mesh: a 1000 x 1000 grid (10^6 control
// points, 1,996,002 triangles) with one UV set, one normal set and a skin of four
// bones. Whole roads first, each run in a child process so that its peak memory is
// its own: DEZ 7 binary file to text file and text file to DEZ 7 binary file. Then
// the stages, in this process: import side loading the DEZ file, extraction of the
// mesh into the dictionaries and writing the text file; export side reading the text
// file, building the scene from it and writing it as DEZ 7, DEZ 6.1 or DXF.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <array>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "converter/bench/benchtext.h"
#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/fileformats.h"
#include "converter/nodeextract.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

constexpr int kSide = 1000;

struct GridScene
{
    GridScene()
    {
        manager = DezManager::Create();
        scene = DezScene::Create(manager, "grid");
        DezNode* rig = DezNode::Create(scene, "Rig");
        rig->AddNodeAttribute(DezNull::Create(scene, "Rig"));
        scene->GetRootNode()->AddChild(rig);
        DezNode* bones[4];
        DezNode* parent = rig;
        for (int b = 0; b < 4; ++b)
        {
            std::string name = "Bone" + std::to_string(b);
            bones[b] = DezNode::Create(scene, name.c_str());
            bones[b]->AddNodeAttribute(create_limb_node(scene, nullptr, name.c_str()));
            parent->AddChild(bones[b]);
            parent = bones[b];
        }
        DezMesh* mesh = DezMesh::Create(scene, "Grid");
        const int points = kSide * kSide;
        mesh->InitControlPoints(points);
        DezVector4* cp = mesh->GetControlPoints();
        for (int i = 0; i < points; ++i)
            cp[i] = DezVector4(i % kSide, i / kSide, 0.0, 1.0);
        DezLayerElementUV* uv = mesh->CreateElementUV("UVMap");
        uv->SetMappingMode(DezLayerElement::eByControlPoint);
        DezLayerElementNormal* normal = mesh->CreateElementNormal();
        normal->SetMappingMode(DezLayerElement::eByControlPoint);
        for (int i = 0; i < points; ++i)
        {
            uv->GetDirectArray().Add(DezVector2(double(i % kSide) / kSide, double(i / kSide) / kSide));
            normal->GetDirectArray().Add(DezVector4(0.0, 0.0, 1.0, 0.0));
        }
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x)
            {
                const int a = y * kSide + x;
                const std::array<int, 3> triangles[2] = {{a, a + 1, a + kSide + 1}, {a, a + kSide + 1, a + kSide}};
                for (const std::array<int, 3>& t : triangles)
                {
                    mesh->BeginPolygon(-1, -1, -1, false);
                    for (int c : t)
                        mesh->AddPolygon(c);
                    mesh->EndPolygon();
                }
            }
        DezNode* node = DezNode::Create(scene, "Grid");
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        DezSkin* skin = DezSkin::Create(scene, "Skin");
        for (int b = 0; b < 4; ++b)
        {
            DezCluster* cluster = DezCluster::Create(scene, bones[b]->GetName());
            cluster->SetLink(bones[b]);
            for (int i = 0; i < points; ++i)
                cluster->AddControlPointIndex(i, 0.25);
            skin->AddCluster(cluster);
        }
        mesh->AddDeformer(skin);
    }
    ~GridScene() { manager->Destroy(); }
    DezManager* manager;
    DezScene* scene;
};

GridScene& grid()
{
    static GridScene instance;
    return instance;
}

// Paths fixed by this process, so that child processes use them too.
const std::string& text_path()
{
    static const std::string path = bench::temp_path("convgeom_bench", ".txt");
    return path;
}

MyDictionaries extracted()
{
    return bench::extracted(grid().scene);
}

void write_text_once()
{
    bench::write_text_once(grid().scene, text_path());
}

const std::string& dez_path()
{
    static const std::string path = bench::temp_path("convgeom_bench", ".dez");
    return path;
}

// The text file and the DEZ file of the grid, made once in a child process so that
// this process never holds the grid scene before the road benchmarks.
void write_files_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    text_path();
    dez_path();
    bench::run_in_child([] {
        bench::write_text_once(grid().scene, text_path());
        reset_converter_state();
        export_dez_scene(text_path(), dez_path(), "DEZ binary (*.dez)", "DEZ202000", "MayaZUp", false, false, false,
                         false, "Blender", false, false, 0.0, "Unreal");
        return true;
    });
}

void report_road(benchmark::State& state, const bench::ChildRun& run, const std::string& input,
                 const std::string& output)
{
    if (!run.ok)
        state.SkipWithError("the run failed");
    state.SetIterationTime(run.seconds);
    state.counters["cpu_s"] = run.cpu_seconds;
    state.counters["peak_rss_MB"] = run.peak_rss_mb;
    const double input_mb = static_cast<double>(bench::file_size(input)) / (1024.0 * 1024.0);
    state.counters["input_MB"] = input_mb;
    state.counters["output_MB"] = static_cast<double>(bench::file_size(output)) / (1024.0 * 1024.0);
    state.counters["rss_per_text"] =
        run.peak_rss_mb / (static_cast<double>(bench::file_size(text_path())) / (1024.0 * 1024.0));
}

// DEZ file to text file, as the program runs it.
void BM_GridImportRoad(benchmark::State& state)
{
    write_files_once();
    static const std::string output = bench::temp_path("convgeom_bench_out", ".txt");
    for (auto _ : state)
    {
        bench::ChildRun run = bench::run_in_child([&] {
            return import_dez_scene(dez_path(), output, false, false, false, false, false, false, "Blender") == 0;
        });
        report_road(state, run, dez_path(), output);
    }
    std::remove(output.c_str());
}
BENCHMARK(BM_GridImportRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Text file to DEZ file, as the program runs it.
void BM_GridExportRoad(benchmark::State& state)
{
    write_files_once();
    static const std::string output = bench::temp_path("convgeom_bench_out", ".dez");
    for (auto _ : state)
    {
        bench::ChildRun run = bench::run_in_child([&] {
            reset_converter_state();
            return export_dez_scene(text_path(), output, "DEZ binary (*.dez)", "DEZ202000", "MayaZUp", false, false,
                                    false, false, "Blender", false, false, 0.0, "Unreal") == 0;
        });
        report_road(state, run, text_path(), output);
    }
    std::remove(output.c_str());
}
BENCHMARK(BM_GridExportRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Import side, first stage: the DEZ file read into a scene.
void BM_GridLoadDez(benchmark::State& state)
{
    write_files_once();
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        DezScene* scene = nullptr;
        if (!load_scene(manager, scene, dez_path().c_str()))
            state.SkipWithError("load failed");
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridLoadDez)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GridExtract(benchmark::State& state)
{
    grid();
    for (auto _ : state)
    {
        MyDictionaries d = extracted();
        benchmark::DoNotOptimize(d.polygons.size());
    }
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_GridExtract)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GridWriteText(benchmark::State& state)
{
    MyDictionaries d = extracted();
    uint64_t calls = 0;
    for (auto _ : state)
    {
        MyTextWriter out;
        out.open(text_path());
        save_scene_text(out, d);
        out.close();
        calls = out.write_calls();
    }
    const size_t bytes = bench::file_size(text_path());
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["write_calls"] = static_cast<double>(calls);
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_GridWriteText)->Unit(benchmark::kMillisecond)->Iterations(2);

// Minor page faults of this process so far: every first touch of fresh memory is one.
long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_GridReadText(benchmark::State& state)
{
    write_text_once();
    const long faults = minor_faults();
    for (auto _ : state)
    {
        MyDictionaries d;
        read_scene_text_file(text_path(), d);
        benchmark::DoNotOptimize(d.polygons.size());
    }
    state.counters["file_MB"] = static_cast<double>(bench::file_size(text_path())) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    state.counters["minflt_per_read"] =
        static_cast<double>(minor_faults() - faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GridReadText)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GridBuild(benchmark::State& state)
{
    write_text_once();
    MyDictionaries read;
    read_scene_text_file(text_path(), read);
    for (auto _ : state)
    {
        state.PauseTiming();
        reset_converter_state();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "built");
        MyDictionaries d = read;
        state.ResumeTiming();
        build_scene(scene, d, MyExportOptions());
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
}
BENCHMARK(BM_GridBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

// Export side, last stage: the built scene written as a binary DEZ 7 file (0), a
// binary DEZ 6.1 file (1), an ASCII DEZ 6.1 file (2) or a DXF file (3).
void BM_GridWriteFile(benchmark::State& state)
{
    struct Road
    {
        const char* extension;
        const char* writer;
        const char* version;
    };
    static const Road roads[] = {{".dez", "DEZ binary (*.dez)", "DEZ202000"},
                                 {".dez", "DEZ 6.0 binary (*.dez)", "DEZ200611"},
                                 {".dez", "DEZ 6.0 ascii (*.dez)", "DEZ200611"},
                                 {".dxf", "AutoCAD DXF (*.dxf)", "DEZ202000"}};
    const Road& road = roads[state.range(0)];
    write_text_once();
    std::string output = bench::temp_path("convgeom_bench_stage", road.extension);
    reset_converter_state();
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "built");
    {
        MyDictionaries d;
        read_scene_text_file(text_path(), d);
        build_scene(scene, d, MyExportOptions());
    }
    for (auto _ : state)
        if (!export_scene_file(manager, scene, output, road.writer, road.version, false))
            state.SkipWithError("write failed");
    state.counters["file_MB"] = static_cast<double>(bench::file_size(output)) / (1024.0 * 1024.0);
    manager->Destroy();
    std::remove(output.c_str());
}
BENCHMARK(BM_GridWriteFile)->DenseRange(0, 3)->ArgName("road")->Unit(benchmark::kMillisecond)->Iterations(2);

// Text file to binary DEZ 7 file: read, build, write.
void BM_GridExportRun(benchmark::State& state)
{
    write_text_once();
    std::string output = "/tmp/convgeom_bench_" + std::to_string(getpid()) + ".dez";
    for (auto _ : state)
    {
        reset_converter_state();
        export_dez_scene(text_path(), output, "DEZ binary (*.dez)", "DEZ202000", "MayaZUp", false, false, false, false,
                         "Blender", false, false, 0.0, "Unreal");
    }
    state.counters["dez_MB"] = static_cast<double>(bench::file_size(output)) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    std::remove(output.c_str());
    std::remove(text_path().c_str());
    std::remove(dez_path().c_str());
}
BENCHMARK(BM_GridExportRun)->Unit(benchmark::kMillisecond)->Iterations(1);

// The files stay for the benchmarks of one process and go with it.
struct RemoveFiles
{
    // The paths are made first, so that they outlive this object.
    RemoveFiles()
    {
        text_path();
        dez_path();
    }
    ~RemoveFiles()
    {
        std::remove(text_path().c_str());
        std::remove(dez_path().c_str());
    }
} gRemoveFiles;

} // namespace


