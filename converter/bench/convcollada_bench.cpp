// The COLLADA roads over node trees of 10^3 to 10^5 nodes (ten children per node):
// the whole dae-to-txt run (import, axis and unit conversion, extraction, scene
// text), and the scene-to-file stage of a txt-to-dae run next to the converter's
// scene-text writing of the same scene. Counters: nodes per second, peak resident
// memory of the process (run one size per process to read it for that size).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

using namespace diviva;
using namespace scenebridge;
using namespace colladabench;

namespace
{

void BM_DaeToTxtRun(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string input = TempPath("road.dae");
    const std::string output = TempPath("road.txt");
    std::ofstream(input, std::ios::binary) << NodeDocument(count);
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
    std::remove(input.c_str());
    std::remove(output.c_str());
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak MB"] = PeakRssMB();
}
BENCHMARK(BM_DaeToTxtRun)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One scene written either as scene text (extraction and writing) or as COLLADA.
void BM_SceneToFile(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool collada = state.range(1) != 0;
    const std::string path = TempPath(collada ? "stage.dae" : "stage.txt");
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
        FillColladaWriterIOSettings(*settings);
        DezScene* scene = DezScene::Create(manager, "myScene");
        NodeScene(scene, count);
        state.ResumeTiming();
        if (collada)
        {
            DezStatus status;
            DezWriterCollada writer(*manager, 8, status);
            writer.SetIOSettings(settings);
            std::string name = path;
            writer.FileCreate(name.data());
            writer.Write(scene);
            writer.FileClose();
        }
        else
        {
            MyDictionaries dictionaries;
            extract_scene(scene, MyImportOptions(), path, dictionaries);
            MyTextWriter out;
            out.open(path);
            save_scene_text(out, dictionaries);
            out.close();
        }
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SceneToFile)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
