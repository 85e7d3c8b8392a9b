// Maya caches cut from one buffer into a scratch folder: the pieces between
// "#|#|" markers become the description (b.xml), the one data file (b.mc and
// b.mcx) and per-frame data files (bFrame0.mc(x), bFrame1.mc(x), ...). The cache
// is opened and every channel read at its ends, between them and at its data
// times, by file and by multi-channel reading. Nothing may crash, hang, or
// allocate what the files do not hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/aw/awCache/awcachefileaccessor.h"
#include "components/aw/awCache/awcachefileinterface.h"

namespace
{
const std::string& folder()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/mayacachefuzzXXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made) + "/";
    }();
    return path;
}

void put(const std::string& name, const uint8_t* data, size_t size)
{
    if (std::FILE* f = std::fopen((folder() + name).c_str(), "wb"))
    {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void readChannel(awCacheFileInterface& cache, unsigned c, size_t bytesGiven)
{
    awCacheData::awCacheDataType type = awCacheData::kUnknownData;
    int start = 0;
    int end = 0;
    if (!cache.channelDataType(c, type) || !cache.getChannelStartTime(c, start) || !cache.getChannelEndTime(c, end))
        return;
    std::vector<int> times = {start, end, static_cast<int>((int64_t(start) + end) / 2), start - 1, end + 1};
    const unsigned count = cache.getDataCount(c);
    for (unsigned i = 0; i < count && i < 8; ++i)
    {
        int t = 0;
        if (cache.getDataTime(c, i, t))
            times.push_back(t);
    }
    int next = 0;
    if (cache.getNextTimeWithData(c, start, next))
        times.push_back(next);
    for (const int t : times)
    {
        unsigned length = 0;
        if (!cache.getArrayLengthAtTime(c, t, length) || length == 0)
            continue;
        const size_t element = awCacheData::elementSize(type);
        if (element == 0)
            continue; // no values to hold
        // The length was vouched for by a data chunk of that many bytes.
        if (size_t(length) * element > bytesGiven)
            std::abort();
        std::vector<unsigned char> buffer(size_t(length) * element);
        void* values = buffer.data();
        unsigned n = length;
        cache.getArrayDataAtTime(c, t, values, n);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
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
    put("b.xml", pieces[0].first, pieces[0].second);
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

    awCacheFileInterface cache;
    if (!cache.initFileRead("b", folder().c_str()))
        return 0;
    for (unsigned c = 0; c < cache.numChannels() && c < 8; ++c)
        readChannel(cache, c, size);
    const unsigned files = cache.getDataFileCount();
    if (files > 2 * pieces.size() + 2)
        std::abort(); // more data files than the folder holds
    for (unsigned i = 0; i <= files; ++i)
    {
        char* path = nullptr;
        if (cache.getDataFilePath(i, &path))
            std::free(path);
    }
    cache.setOptimizeMultiChannelRead(true);
    for (unsigned c = 0; c < cache.numChannels() && c < 8; ++c)
        readChannel(cache, c, size);
    return 0;
}
