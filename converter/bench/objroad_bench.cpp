// The OBJ import road on the 1000 x 1000 quad grid with texture coordinates and
// normals (about 115 MB): the whole run from the OBJ file to the scene text, and the
// OBJ writer's scene-to-file stage beside the converter's scene-text writing of the
// same scene. Grids of 10^4 and 10^5 quads show the growth.
#include <benchmark/benchmark.h>

#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/fileio/obj/bench/objgrid.h"
#include "diviva/fileio/obj/dezwriterobj.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <sys/resource.h>

using namespace diviva;
using namespace scenebridge;

namespace
{

void BM_ObjToText(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = bench::TempObjPath("road" + std::to_string(n) + ".obj");
    const std::string out = bench::TempObjPath("road" + std::to_string(n) + ".txt");
    bench::WriteQuadGrid(path, n);
    for (auto _ : state)
        benchmark::DoNotOptimize(import_dez_scene(path, out, false, false, false, false, false, false, "Import"));
    state.counters["peak_MB"] = bench::PeakMegabytes();
    state.SetComplexityN(int64_t(n) * n);
    std::remove(path.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_ObjToText)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

// One scene read from the grid, written as OBJ (range 1 = 0) or as scene text (1).
void BM_SceneToFile(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = bench::TempObjPath("stage" + std::to_string(n) + ".obj");
    bench::WriteQuadGrid(path, n);
    DezManager* manager = DezManager::Create();
    DezScene* scene = nullptr;
    load_scene(manager, scene, path.c_str());
    const std::string out = bench::TempObjPath("stage_out" + std::to_string(n) + (state.range(1) ? ".txt" : ".obj"));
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
            benchmark::DoNotOptimize(bench::WriteObj(manager, scene, out));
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
