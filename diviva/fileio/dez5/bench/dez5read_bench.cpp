// DEZ 5 read benchmarks: old-layout files of many models, as a wide tree (every
// model under the root) and as a deep chain (each model names the next as its
// child), written once per size through the container's field writer, then
// opened, given their options pass and read into a new scene. Counters: models
// per second, peak resident memory.
#include "diviva/fileio/dez5/bench/dez5benchutil.h"
#include "diviva/fileio/dezio.h"
#include "diviva/objects/dezstatus.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
using namespace diviva;

/// An old-layout binary file of `count` null models, chained or all under the root.
std::string Dez5ModelsFile(int count, bool chain)
{
    // The files made, removed when the process ends.
    static struct Made : std::map<std::pair<int, bool>, std::string>
    {
        ~Made()
        {
            for (const auto& entry : *this)
                std::remove(entry.second.c_str());
        }
    } made;
    auto it = made.find({count, chain});
    if (it != made.end())
        return it->second;
    const std::string path = "/tmp/dez5read_bench_" + std::to_string(count) + (chain ? "_chain_" : "_wide_") +
                             std::to_string(::getpid()) + ".dez";
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 5800;
    if (io.ProjectCreate(path.c_str(), nullptr, true, false, &info))
    {
        for (int i = 0; i < count; ++i)
        {
            io.FieldWriteBegin("Model");
            io.FieldWriteC(("Model::n" + std::to_string(i)).c_str());
            io.FieldWriteBlockBegin();
            io.FieldWriteI("Version", 232);
            io.FieldWriteC("Type", "Null");
            if (chain && i + 1 < count)
                io.FieldWriteC("Children", ("Model::n" + std::to_string(i + 1)).c_str());
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        }
        io.ProjectClose();
    }
    made[{count, chain}] = path;
    return path;
}

void BM_Dez5ReadModels(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool chain = state.range(1) != 0;
    const std::string path = Dez5ModelsFile(count, chain);
    for (auto _ : state)
        bench::Dez5ReadFile(state, path);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["peak_rss_MB"] = bench::Dez5PeakRssMB();
}

} // namespace

BENCHMARK(BM_Dez5ReadModels)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"models", "chain"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
