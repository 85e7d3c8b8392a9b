// Cache files cut from one fuzz input into a scratch folder: the pieces between
// "#|#|" markers become the cache file (named by the caller), the one data file
// (b.mc and b.mcx) and per-frame data files (bFrame0.mc(x), bFrame1.mc(x), ...).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/scratchfolder.h"

namespace cachefuzz
{

/// A folder made once per process under the temporary folder, with its trailing "/";
/// removed at exit.
inline const std::string& folder()
{
    static const fuzzscratch::Folder scratch("cachefuzz");
    static const std::string path = scratch.path() + "/";
    return path;
}

inline void put(const std::string& name, const uint8_t* data, size_t size)
{
    if (std::FILE* f = std::fopen((folder() + name).c_str(), "wb"))
    {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

/// Empties the folder and writes the pieces; their number.
inline size_t cut(const uint8_t* data, size_t size, const char* firstName)
{
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    static const char kMarker[] = "#|#|";
    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    size_t from = 0;
    for (size_t i = 0; i + 4 <= size && pieces.size() < 12; ++i)
        if (std::memcmp(data + i, kMarker, 4) == 0)
        {
            pieces.emplace_back(data + from, i - from);
            from = i + 4;
            i += 3;
        }
    pieces.emplace_back(data + from, size - from);
    put(firstName, pieces[0].first, pieces[0].second);
    if (pieces.size() > 1)
    {
        put("b.mc", pieces[1].first, pieces[1].second);
        put("b.mcx", pieces[1].first, pieces[1].second);
    }
    for (size_t k = 2; k < pieces.size(); ++k)
    {
        const std::string stem = "bFrame" + std::to_string(k - 2);
        put(stem + ".mc", pieces[k].first, pieces[k].second);
        put(stem + ".mcx", pieces[k].first, pieces[k].second);
    }
    return pieces.size();
}

} // namespace cachefuzz
