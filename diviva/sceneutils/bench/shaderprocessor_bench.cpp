// The shader dependency processor: gathering n shaders that each include a header of
// their own and one shared header must stay linear in n (look-ups of processed files,
// free-name search, directive rewrites), and the include scan must stay linear in the
// text, also for directives that never close.
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezprocessorshader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace diviva;

static void BM_ShaderDependencyProcessor(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/dezshaderbenchXXXXXX";
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = pattern;
    std::ofstream(root + "/common.h") << "float shared;\n";
    std::string urls;
    for (int i = 0; i < n; ++i)
    {
        const std::string name = root + "/s" + std::to_string(i);
        std::ofstream(name + ".fx") << "#include <common.h>\n#include \"s" << i << ".h\"\nfloat4 main();\n";
        std::ofstream(name + ".h") << "#include <common.h>\nfloat own;\n";
        urls += (i ? "|" : "") + name + ".fx";
    }
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezBindingTable* table = DezBindingTable::Create(scene, "table");
    DezProcessorShaderDependency* processor = DezProcessorShaderDependency::Create(manager, "shaders");
    processor->RootProcessPath.Set(DezString((root + "/out/").c_str()));
    for (auto _ : state)
    {
        state.PauseTiming();
        processor->ClearProcessedFiles();
        processor->RootProcessPath.Set(DezString((root + "/out/").c_str()));
        table->DescAbsoluteURL.Set(DezString(urls.c_str()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(processor->ProcessObject(table));
    }
    manager->Destroy();
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    state.SetComplexityN(n);
}
BENCHMARK(BM_ShaderDependencyProcessor)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();

// Text of about `bytes` bytes: resolvable directives, or (unclosed) directives whose
// quote is never closed, the case that would rescan the rest of the text each time.
static std::string ShaderText(size_t bytes, bool unclosed)
{
    const std::string line = unclosed ? "#include#include" : "#include \"a.h\"\nfloat4 x;\n";
    std::string text;
    text.reserve(bytes + line.size() + 1);
    while (text.size() < bytes)
        text += line;
    if (unclosed)
        text += "\"";
    return text;
}

static void BM_ShaderIncludeScan(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0));
    const bool unclosed = state.range(1) != 0;
    char pattern[] = "/tmp/dezscanbenchXXXXXX";
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = pattern;
    std::ofstream(root + "/a.h") << "";
    DezXRefManager resolver;
    resolver.AddXRefProject("inc", root.c_str());
    const std::string text = ShaderText(bytes, unclosed);
    for (auto _ : state)
    {
        DezProcessorShaderDependency::FilePathList list;
        benchmark::DoNotOptimize(DezProcessorShaderDependency::ScanIncludes(text.data(), text.size(), resolver, list));
    }
    std::filesystem::remove_all(root);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    state.SetComplexityN(int64_t(bytes));
}
BENCHMARK(BM_ShaderIncludeScan)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
