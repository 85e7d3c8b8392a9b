// Helpers of the DEZ 7 write benchmarks: output paths, memory and size counters,
// and a loop that writes a scene once per iteration.
#pragma once

#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dez7bench
{
using namespace diviva;

// The process id keeps benchmark processes that run at the same time off each other's files, and
// the tag does so for the benchmarks within one process.
inline std::string OutPath(const char* tag)
{
    return std::string("/tmp/dez7write_bench_") + tag + "_" + std::to_string(::getpid()) + ".dez";
}

// Appends the index in decimal: prefix "Mesh" with index 12 gives "Mesh12".
inline std::string Name(const char* prefix, int index)
{
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

// Linux reports ru_maxrss in kilobytes, so one division gives megabytes. It is a high-water mark
// of the whole process and doesn't fall when memory is freed, so earlier benchmarks count too.
inline double PeakRssMB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The second number in statm is the resident size in pages: 25600 pages of 4096 bytes give 100 MB.
// The result is 0 if the file can't be opened or parsed.
inline double CurrentRssMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// Bytes this process has read through read calls so far (from /proc/self/io).
inline long long BytesRead()
{
    long long bytes = 0;
    if (FILE* f = std::fopen("/proc/self/io", "r"))
    {
        char line[128];
        // "rchar:" is six characters long, and atoll skips the blank after it. The counter
        // includes reads served from the page cache; without the line the result stays 0.
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "rchar:", 6) == 0)
                bytes = std::atoll(line + 6);
        std::fclose(f);
    }
    return bytes;
}

// Gives 0 when the file can't be examined.
inline long long FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

/// Writes the scene once per iteration and reports size, memory and throughput.
inline void WriteLoop(benchmark::State& state, DezManager& manager, DezScene& scene, DezWriterDez7::EExportMode mode,
                      bool compress, const char* tag, const char* version = "DEZ202000")
{
    DezIOSettings* settings = DezIOSettings::Create(&manager, "IOSRoot");
    DezProperty exportGroup = settings->AddPropertyGroup("Export");
    // Builds the nested groups, so that the option ends up at
    // Export|AdvOptGrp|Dez|Compress_Arrays.
    DezProperty dez = settings->AddPropertyGroup(settings->AddPropertyGroup(exportGroup, "AdvOptGrp"), "Dez");
    settings->AddProperty(dez, "Compress_Arrays", DezBoolDT, "", &compress);
    std::string path = OutPath(tag);
    long long size = 0;
    // Sampled before the loop, so no writer memory is included.
    const double sceneRss = CurrentRssMB();
    for (auto _ : state)
    {
        DezStatus status;
        DezWriterDez7 writer(manager, settings, mode, 0, status);
        writer.SetFileExportVersion(DezString(version));
        writer.FileCreate(path.data());
        bool ok = writer.Write(&scene);
        // FileClose stands first in the condition so that it runs even after a failed write.
        ok = writer.FileClose() && ok;
        if (!ok)
            state.SkipWithError(status.GetErrorString());
        // Each iteration rewrites the same path, so the size kept is that of the last file; the
        // total of bytes below is that size times the iterations.
        size = FileSize(path);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    state.counters["peak_RSS_MB"] = PeakRssMB();
    state.counters["RSS_before_MB"] = sceneRss; // the scene itself, before the first write
}

} // namespace dez7bench
