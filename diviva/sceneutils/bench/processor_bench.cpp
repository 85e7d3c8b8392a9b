// The referenced-file copy processor over many objects with reference URLs: the walk,
// the resolution and the rewrite must stay linear in the number of URLs. The copies
// themselves are skipped (ForceCopy off, targets up to date) so that the figure is
// the processor's own cost, not the disk's.
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezprocessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace diviva;

// Times the copy processor on n objects that each own one URL property. The folder, the objects
// and the processor are made once; each pass puts the URLs back with the clock stopped and then
// times ProcessCollection alone.
static void BM_XRefCopyProcessor(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/dezprocbenchXXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so pattern has to be a writable
    // array and not a pointer to a literal.
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/src");
    std::ofstream(root + "/src/t.png") << "texture";
    DezManager* manager = DezManager::Create();
    // The URLs below hold the bare name t.png, so this project's folder is what they can be
    // resolved against.
    manager->GetXRefManager().AddXRefProject("src", (root + "/src").c_str());
    DezScene* scene = DezScene::Create(manager, "scene");
    std::vector<DezProperty> urls;
    for (int i = 0; i < n; ++i)
    {
        DezObject* object = DezObject::Create(scene, ("clip" + std::to_string(i)).c_str());
        urls.push_back(DezProperty::Create(object, DezXRefUrlDT, "Path"));
    }
    DezProcessorXRefCopy* processor = DezProcessorXRefCopy::Create(manager, "copy");
    processor->OutputDirectory.Set(DezString((root + "/out").c_str()));
    processor->ForceCopy.Set(false);
    const DezString value("t.png");
    for (auto _ : state)
    {
        // Processing rewrites the URLs, so without this reset the second pass would start from the
        // results of the first and measure other work.
        state.PauseTiming();
        for (DezProperty& url : urls)
            url.Set(&value, eDezString, true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(processor->ProcessCollection(scene));
    }
    manager->Destroy();
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    state.SetComplexityN(n);
}
BENCHMARK(BM_XRefCopyProcessor)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();

// Times the gathering of embedded files over n URL properties. The URLs are set once and, unlike
// in the copy benchmark, are not put back between passes.
static void BM_EmbeddedFilesAccumulator(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/dezaccbenchXXXXXX";
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = pattern;
    for (int k = 0; k < 16; ++k)
        std::ofstream(root + "/t" + std::to_string(k) + ".png") << "texture";
    DezManager* manager = DezManager::Create();
    manager->GetXRefManager().AddXRefProject("src", root.c_str());
    DezScene* scene = DezScene::Create(manager, "scene");
    for (int i = 0; i < n; ++i)
    {
        DezObject* object = DezObject::Create(scene, ("clip" + std::to_string(i)).c_str());
        // The index wraps at 16, so object 17 gets t1.png again: with n = 1000, eight of the files
        // are named by 63 objects and the other eight by 62.
        const DezString value(("t" + std::to_string(i % 16) + ".png").c_str());
        DezProperty::Create(object, DezXRefUrlDT, "Path").Set(&value, eDezString, true);
    }
    const DezSet<DezString> skipped;
    for (auto _ : state)
    {
        // A new accumulator for each pass starts with no gathered files; its construction and
        // destruction are part of the timed work.
        DezEmbeddedFilesAccumulator accumulator(*manager, "", skipped);
        benchmark::DoNotOptimize(accumulator.ProcessCollection(scene));
        benchmark::DoNotOptimize(accumulator.mEmbeddedFiles.GetCount());
    }
    manager->Destroy();
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    state.SetComplexityN(n);
}
BENCHMARK(BM_EmbeddedFilesAccumulator)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
