// PC2 files from arbitrary bytes: the header is checked, every sample the header
// announces is read (with the right and a wrong point count). Nothing may read or
// allocate past the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/aw/awCache/awpointcache2io.h"
#include "fuzz/scratchfolder.h"

namespace
{
const std::string& path()
{
    static const fuzzscratch::Folder scratch("pointcache2fuzz");
    static const std::string p = scratch.path() + "/in.pc2";
    return p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (std::FILE* f = std::fopen(path().c_str(), "wb"))
    {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    awPointCache2IO in;
    if (!in.initialize(path().c_str(), awPointCache2IO::kRead))
        return 0;
    std::vector<float> buffer;
    for (int i = 0; i < in.sampleCount() && i < 64; ++i)
    {
        if (!in.holdsSample(unsigned(i)))
            continue;
        const unsigned points = static_cast<unsigned>(in.pointCount());
        if (uint64_t(points) * 12 > size)
            std::abort(); // a sample the file cannot hold passed as held
        buffer.resize(size_t(points) * 3);
        unsigned count = points;
        in.readSample(unsigned(i), buffer.data(), count);
        unsigned wrong = points + 1;
        if (in.readSample(unsigned(i), buffer.data(), wrong) || wrong != points)
            std::abort();
    }
    return 0;
}
