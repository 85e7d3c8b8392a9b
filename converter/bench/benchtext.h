// What the converter benchmarks share: peak memory, file sizes, and a scene's text
// file extracted and written once.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "converter/converterstate.h"
#include "converter/importrun.h"
#include "converter/textfile.h"

namespace scenebridge::bench
{

inline double peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// What a run in a child process took: wall time and its own peak memory.
struct ChildRun
{
    double seconds = 0.0;
    double cpu_seconds = 0.0; // user + system time of the child
    double peak_rss_mb = 0.0;
    bool ok = false;
};

/// Runs `work` in a forked child and waits for it. The child's peak memory is its
/// own, so a parent that holds no scene measures a run as the program would.
inline ChildRun run_in_child(const std::function<bool()>& work)
{
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
        _exit(work() ? 0 : 1);
    if (child < 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

/// A file name of this process under /tmp.
inline std::string temp_path(const char* stem, const char* extension)
{
    return "/tmp/" + std::string(stem) + "_" + std::to_string(getpid()) + extension;
}

inline size_t file_size(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const size_t bytes = static_cast<size_t>(std::ftell(f));
    std::fclose(f);
    return bytes;
}

/// The dictionaries an import run extracts from the scene.
inline MyDictionaries extracted(diviva::DezScene* scene)
{
    reset_converter_state();
    MyDictionaries d;
    extract_scene(scene, MyImportOptions(), "", d);
    return d;
}

/// Writes the scene's text file to `path`.
inline void write_text_once(diviva::DezScene* scene, const std::string& path)
{
    MyDictionaries d = extracted(scene);
    MyTextWriter out;
    out.open(path);
    save_scene_text(out, d);
    out.close();
}

} // namespace scenebridge::bench
