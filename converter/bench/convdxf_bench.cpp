// The DXF roads on an n x n quad grid (10^4 to 10^6 quads): the whole dxf-to-txt run
// (import, axis and unit conversion, extraction, scene text) on one polyface mesh,
// and the scene-to-file stage of a txt-to-dxf run next to the converter's scene-text
// writing of the same scene. Counters: quads per second and the peak resident memory
// of the process (run one size per process to read it for that size).
#include <benchmark/benchmark.h>

#include <string>

#include "converter/bench/benchtext.h"
#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/builtin/bench/benchgrids.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

/// A manager with the DXF writer's options and a scene holding the grid mesh of n x n
/// quads (or twice as many triangles); Destroy ends all of it.
struct GridScene
{
    GridScene(int n, bool triangles)
    {
        manager = DezManager::Create();
        settings = gridbench::WriterSettings(manager, "dxf");
        scene = DezScene::Create(manager, "myScene");
        gridbench::AddGridMesh(scene, n, triangles);
    }
    void Destroy() { manager->Destroy(); }
    /// Writes the scene to `path` through the DXF writer the plug-in registry holds.
    bool WriteDxf(const std::string& path) { return gridbench::WriteThroughRegistry(manager, scene, path, "dxf", settings); }

    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
    DezScene* scene = nullptr;
};

/// The grid of n x n quads as one polyface mesh in a DXF file, written by the DXF
/// writer the plug-in registry holds.
void write_polyface_grid(const std::string& path, int n)
{
    GridScene grid(n, false);
    grid.WriteDxf(path);
    grid.Destroy();
}

void BM_DxfToTxtRun(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string input = bench::temp_path("dxfroad", ".dxf");
    const std::string output = bench::temp_path("dxfroad", ".txt");
    write_polyface_grid(input, n);
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        DezScene* scene = nullptr;
        std::string error;
        if (import_scene_file(manager, input.c_str(), scene, error) == MyImportResult::eRead)
            convert_to_z_up_centimetres(scene);
        MyDictionaries dictionaries;
        extract_scene(scene, MyImportOptions(), input, dictionaries);
        MyTextWriter out;
        out.open(output);
        save_scene_text(out, dictionaries);
        out.close();
        manager->Destroy();
    }
    state.counters["file_MB"] = static_cast<double>(bench::file_size(input)) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    state.counters["quads/s"] = benchmark::Counter(double(n) * n, benchmark::Counter::kIsIterationInvariantRate);
    state.SetComplexityN(int64_t(n) * n);
    std::remove(input.c_str());
    std::remove(output.c_str());
}
BENCHMARK(BM_DxfToTxtRun)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One grid scene of triangles written either as scene text (extraction and writing)
// or as DXF.
void BM_GridSceneToFile(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool dxf = state.range(1) != 0;
    const std::string path = bench::temp_path("stage", dxf ? ".dxf" : ".txt");
    for (auto _ : state)
    {
        state.PauseTiming();
        GridScene grid(n, true);
        state.ResumeTiming();
        if (dxf)
        {
            grid.WriteDxf(path);
        }
        else
        {
            MyDictionaries dictionaries;
            extract_scene(grid.scene, MyImportOptions(), path, dictionaries);
            MyTextWriter out;
            out.open(path);
            save_scene_text(out, dictionaries);
            out.close();
        }
        state.PauseTiming();
        grid.Destroy();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(bench::file_size(path)) / (1024.0 * 1024.0);
    std::remove(path.c_str());
    state.counters["quads/s"] = benchmark::Counter(double(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GridSceneToFile)
    ->ArgsProduct({{100, 316, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
