// What the converter benchmarks share: peak memory, file sizes, and a scene's text
// file extracted and written once.
#pragma once

#include <cstdio>
#include <string>
#include <sys/resource.h>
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
