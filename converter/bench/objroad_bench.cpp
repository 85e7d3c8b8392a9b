// The OBJ import road on the 1000 x 1000 quad grid with texture coordinates and
// normals (about 115 MB): the whole run from the OBJ file to the scene text, and the
// OBJ writer's scene-to-file stage beside the converter's scene-text writing of the
// same scene. Grids of 10^4 and 10^5 quads show the growth.
#include <benchmark/benchmark.h>

#include "converter/bench/benchtext.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/builtin/bench/benchgrids.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdio>
#include <string>

using namespace diviva;
using namespace scenebridge;

namespace
{

/// A private file name in the temporary folder; `name` ends in its extension.
std::string temp_obj_path(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return bench::temp_path(("objroad_" + name.substr(0, dot)).c_str(), name.substr(dot).c_str());
}

/// Writes an n x n grid of quads with a texture coordinate and a normal per point as
/// an OBJ file, through the OBJ writer the plug-in registry holds.
void write_quad_grid(const std::string& path, int n)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "grid");
    gridbench::AddGridMesh(scene, n, false, true);
    gridbench::WriteThroughRegistry(manager, scene, path, "obj");
    manager->Destroy();
}

void BM_ObjToText(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = temp_obj_path("road" + std::to_string(n) + ".obj");
    const std::string out = temp_obj_path("road" + std::to_string(n) + ".txt");
    write_quad_grid(path, n);
    for (auto _ : state)
        benchmark::DoNotOptimize(import_dez_scene(path, out, false, false, false, false, false, false, "Import"));
    state.counters["peak_MB"] = bench::peak_rss_mb();
    state.SetComplexityN(int64_t(n) * n);
    std::remove(path.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_ObjToText)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

// One scene read from the grid, written as OBJ (range 1 = 0) or as scene text (1).
void BM_SceneToFile(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = temp_obj_path("stage" + std::to_string(n) + ".obj");
    write_quad_grid(path, n);
    DezManager* manager = DezManager::Create();
    DezScene* scene = nullptr;
    load_scene(manager, scene, path.c_str());
    const std::string out = temp_obj_path("stage_out" + std::to_string(n) + (state.range(1) ? ".txt" : ".obj"));
    for (auto _ : state)
    {
        if (state.range(1))
        {
            MyDictionaries dictionaries;
            extract_scene(scene, MyImportOptions(), path, dictionaries);
            MyTextWriter writer;
            writer.open(out);
            save_scene_text(writer, dictionaries);
            benchmark::DoNotOptimize(writer.close());
        }
        else
        {
            benchmark::DoNotOptimize(gridbench::WriteThroughRegistry(manager, scene, out, "obj"));
        }
    }
    state.SetLabel(state.range(1) ? "scene text (extraction and writing)" : "OBJ writer");
    state.SetComplexityN(int64_t(n) * n);
    manager->Destroy();
    std::remove(path.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_SceneToFile)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

} // namespace
