// Maya caches cut from one buffer into a scratch folder: the pieces between
// "#|#|" markers become the description (b.xml), the one data file (b.mc and
// b.mcx) and per-frame data files (bFrame0.mc(x), bFrame1.mc(x), ...). The cache
// is opened and every channel read at its ends, between them and at its data
// times, by file and by multi-channel reading. Nothing may crash, hang, or
// allocate what the files do not hold.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/aw/awCache/awcachefileaccessor.h"
#include "components/aw/awCache/awcachefileinterface.h"
#include "fuzz/cachepieces.h"

namespace
{

void readChannel(awCacheFileInterface& cache, unsigned c, size_t bytesGiven)
{
    awCacheData::awCacheDataType type = awCacheData::kUnknownData;
    int start = 0;
    int end = 0;
    if (!cache.channelDataType(c, type) || !cache.getChannelStartTime(c, start) || !cache.getChannelEndTime(c, end))
        return;
    // The times around the ends saturate: a cache may report either end at the int limits.
    auto shifted = [](int t, int by) {
        return static_cast<int>(std::clamp<int64_t>(int64_t(t) + by, INT_MIN, INT_MAX));
    };
    std::vector<int> times = {start, end, static_cast<int>((int64_t(start) + end) / 2), shifted(start, -1),
                              shifted(end, 1)};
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
    const size_t pieces = cachefuzz::cut(data, size, "b.xml");

    awCacheFileInterface cache;
    if (!cache.initFileRead("b", cachefuzz::folder().c_str()))
        return 0;
    for (unsigned c = 0; c < cache.numChannels() && c < 8; ++c)
        readChannel(cache, c, size);
    const unsigned files = cache.getDataFileCount();
    if (files > 2 * pieces + 2)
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
