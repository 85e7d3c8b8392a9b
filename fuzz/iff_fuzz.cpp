// IFF files from arbitrary bytes, read as the 32-bit and the 64-bit family: every
// group is entered, every chunk read whole, as typed data or as text, and groups
// are left early now and then. Nothing may read or allocate past the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "components/iff/awifffile4.h"
#include "components/iff/awifffile8.h"
#include "fuzz/scratchfolder.h"

namespace
{
const std::string& folder()
{
    static const fuzzscratch::Folder scratch("ifffuzz");
    return scratch.path();
}

void walk(awIffFile& file, size_t fileSize)
{
    int depth = 0;
    for (int step = 0; step < 100000; ++step)
    {
        awIffTag tag;
        unsigned size = 0;
        const int r = file.beginGet(tag, size);
        if (r == FL_GROUP)
        {
            awIffTag id;
            awIffTag type;
            if (file.beginReadGroup(id, type) != 0)
                return;
            ++depth;
            if (step % 7 == 3 && file.endReadGroup() == 0) // leave one early
                --depth;
            continue;
        }
        if (r == FL_END)
        {
            if (depth == 0 || file.endReadGroup() != 0)
                return;
            --depth;
            continue;
        }
        if (r != 0)
            return;
        if ((size & 0x80000000u) == 0 && size > fileSize)
            std::abort(); // a size the file cannot hold got through
        switch (step % 3)
        {
        case 0:
        {
            awIffTag type;
            unsigned left = 0;
            file.endGet(); // begun chunks are given again: end it, then read the next typed
            void* data = file.readTypedChunk(tag, left, type);
            if (data)
                FLfree(data);
            break;
        }
        case 1:
        {
            char text[64];
            file.getString(text, sizeof text);
            file.endGet();
            break;
        }
        default:
            file.getChunk(tag, size);
            break;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = folder() + "/in.iff";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return 0;
    {
        awIffFile4 four;
        if (four.open(path.c_str(), "r"))
            walk(four, size);
    }
    {
        awIffFile8 eight;
        if (eight.open(path.c_str(), "r"))
            walk(eight, size);
    }
    std::remove(path.c_str());
    return 0;
}
