// The "Embedding" section over many media files: gathering the files a document's
// URL properties name, making their names unique (ignoring case) and writing their
// bytes must stay linear in the number of files. Counters: peak resident memory.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/deznode.h"

#include "dez7benchutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace diviva;
using namespace dez7bench;

static void BM_EmbeddedFilesSection(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/dez7embedbenchXXXXXX";
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = pattern;
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    settings->SetBoolProp(kExportDezEmbedded, true);
    manager->GetXRefManager().AddXRefProject("media", root.c_str());
    DezScene* scene = DezScene::Create(manager, "scene");
    for (int i = 0; i < n; ++i)
    {
        // Names that differ in letter case only from the one before need a prefix.
        const std::string file = (i % 2 ? "TEX" : "tex") + std::to_string(i / 2) + ".png";
        std::ofstream(root + "/" + file) << "texture " << i;
        DezNode* node = DezNode::Create(scene, Name("n", i).c_str());
        const DezString value(file.c_str());
        DezProperty::Create(node, DezXRefUrlDT, "Url").Set(&value, eDezString, true);
    }
    const std::string out = root + "/out.dez";
    DezStatus status;
    for (auto _ : state)
    {
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        if (!io.ProjectCreate(out.c_str(), nullptr, true, false, nullptr))
        {
            state.SkipWithError("no output file");
            break;
        }
        DezWriterDez7_Impl writer(*manager, status, settings);
        writer.mIO = &io;
        benchmark::DoNotOptimize(writer.WriteEmbeddedFiles(scene));
        io.ProjectClose();
    }
    manager->Destroy();
    std::filesystem::remove_all(root);
    state.counters["peak_rss_MB"] = PeakRssMB();
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    state.SetComplexityN(n);
}
BENCHMARK(BM_EmbeddedFilesSection)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();
