// Cache objects over files cut from one buffer into a scratch folder: the first
// byte chooses PC2 or Maya cache; the rest is split at "#|#|" markers into the
// cache file (b.pc2 or b.xml), the one data file (b.mc and b.mcx) and per-frame
// data files. The cache is opened for reading, every channel read through each
// read, and a Maya cache converted to PC2. Nothing may crash, hang, or allocate
// what the files do not hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diviva/cache/dezcache.h"
#include "fuzz/cachepieces.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool maya = data[0] & 1;
    ++data;
    --size;
    cachefuzz::cut(data, size, maya ? "b.xml" : "b.pc2");

    DezManager* manager = DezManager::Create();
    DezCache* cache = DezCache::Create(manager, "fuzz");
    const std::string file = cachefuzz::folder() + (maya ? "b.xml" : "b.pc2");
    cache->SetCacheFileName(file.c_str(), file.c_str());
    cache->SetCacheFileFormat(maya ? DezCache::eMayaCache : DezCache::eMaxPointCacheV2);
    DezStatus status;
    if (cache->OpenFileForRead(&status))
    {
        const int channels = cache->GetChannelCount();
        for (int c = 0; c < channels && c < 8; ++c)
        {
            DezTime start;
            DezTime end;
            std::vector<DezTime> times = {DezTime(0), DezTime(23520 * 125)};
            if (cache->GetAnimationRange(c, start, end))
                times.insert(times.end(), {start, end, DezTime((start.Get() + end.Get()) / 2)});
            for (DezTime t : times)
            {
                float* values = nullptr;
                unsigned int length = 0;
                cache->Read(&values, length, t, static_cast<unsigned>(c));
                unsigned int points = 0;
                if (cache->GetChannelPointCount(c, t, points) && points > 0 && points <= size)
                {
                    std::vector<double> wide(size_t(points) * 3);
                    cache->Read(c, t, wide.data(), points);
                }
            }
            DezString name;
            cache->GetChannelName(c, name);
        }
        const int files = cache->GetCacheDataFileCount();
        for (int i = 0; i < files && i < 16; ++i)
        {
            DezString relative;
            DezString absolute;
            cache->GetCacheDataFileName(i, relative, absolute);
        }
        if (!maya)
        {
            std::vector<double> points(size_t(cache->GetPointCount()) <= size ? cache->GetPointCount() : 0);
            if (!points.empty())
                cache->Read(0u, points.data(), cache->GetPointCount() / 3);
        }
        cache->CloseFile();
    }
    // 1 frame per second keeps a damaged range's samples few enough to finish.
    if (maya)
        cache->ConvertFromMCToPC2(1.0, 0, &status);
    cache->Destroy();
    manager->Destroy();
    return 0;
}
