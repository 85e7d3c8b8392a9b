// Helpers of the DEZ 5 benchmarks: the files made, removed when the process ends,
// one whole read of a file and the peak resident memory.
#pragma once

#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <sys/resource.h>

namespace diviva::bench
{

/// The files this process made, by tag (tags of all benchmarks are distinct); removed
/// when the process ends.
inline std::map<std::string, std::string>& Dez5MadeFiles()
{
    static struct Made : std::map<std::string, std::string>
    {
        ~Made()
        {
            for (const auto& entry : *this)
                std::remove(entry.second.c_str());
        }
    } made;
    return made;
}

/// Peak resident memory in MB of this process (or, with RUSAGE_CHILDREN, of its largest child).
inline double Dez5PeakRssMB(int who = RUSAGE_SELF)
{
    struct rusage usage;
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// Opens the file, runs the options pass and reads it into a new scene of a manager
/// of its own, hands the scene to `check`, then destroys everything; a failure skips
/// the benchmark with its message.
template <class Check> void Dez5ReadFile(benchmark::State& state, const std::string& path, Check check)
{
    DezManager* manager = DezManager::Create();
    DezImporter* importer = DezImporter::Create(manager, "");
    importer->SetIOSettings(DezIOSettings::Create(manager, "IOSRoot"));
    DezStatus status;
    {
        DezReaderDez5 reader(*manager, *importer, 0, status);
        std::string name = path;
        DezScene* scene = DezScene::Create(manager, "scene");
        if (reader.FileOpen(name.data()) && reader.GetReadOptions(true) && reader.Read(scene))
            check(*scene);
        else
            state.SkipWithError(status.GetErrorString());
    }
    manager->Destroy();
}

/// The same, with nothing to check.
inline void Dez5ReadFile(benchmark::State& state, const std::string& path)
{
    Dez5ReadFile(state, path, [](DezScene&) {});
}

} // namespace diviva::bench
