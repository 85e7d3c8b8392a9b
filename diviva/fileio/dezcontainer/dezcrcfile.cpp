/*
 * Computes a CRC-32 over a whole file with a 256-entry table that the constructor fills. ReadCrc
 * is the shared step, running the register over the file through the layer's own Seek and Read.
 * CheckCrc compares the result with a fixed remainder, and Close appends its complement as the
 * last bytes written.
 */
#include "diviva/fileio/dezcontainer/dezcrcfile.h"

#include <algorithm>
#include <cstring>

namespace diviva
{

DezCRCFile::DezCRCFile(long long start, DezChainedFile* next, DezFile::EMode mode, bool ownsNext)
    : DezChainedFile(start, next, mode, ownsNext)
{
    MakeCrcTable();
}

DezCRCFile::~DezCRCFile() = default;

void DezCRCFile::MakeCrcTable()
{
    for (uint32_t b = 0; b < 256; ++b)
    {
        // For b = 1, seven shifts bring the bit to the top and the eighth gives 0x04C11DB7, so
        // that is mTable[1].
        uint32_t r = b << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        mTable[b] = r;
    }
}

uint32_t DezCRCFile::ReadCrc()
{
    const long long here = Tell();
    Seek(0, DezFile::eEnd);
    const long long size = Tell();
    Seek(0, DezFile::eBegin);
    uint32_t reg = 0xFFFFFFFFu;
    unsigned char chunk[65536];
    long long done = 0;
    while (done < size)
    {
        size_t want = static_cast<size_t>(std::min<long long>(size - done, sizeof chunk));
        size_t got = Read(chunk, want);
        for (size_t i = 0; i < got; ++i)
            reg = (reg << 8) ^ mTable[(reg >> 24) ^ chunk[i]];
        done += static_cast<long long>(got);
        // A short read must end the loop, as `done` might never reach `size`.
        if (got != want)
            break;
    }
    // Files shorter than 4 bytes: the missing bytes count as zeros.
    for (; done < 4; ++done)
        reg = (reg << 8) ^ mTable[reg >> 24];
    Seek(here, DezFile::eBegin);
    return reg;
}

bool DezCRCFile::CheckCrc()
{
    return GetLayerMode() == DezFile::eReadOnly && ReadCrc() == 0xC704DD7Bu;
}

bool DezCRCFile::Close()
{
    if (GetLayerMode() == DezFile::eCreateWriteOnly && IsOpen())
    {
        // Summed before the four bytes are appended, so they do not cover themselves.
        uint32_t c = ~ReadCrc();
        unsigned char bytes[4] = {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                                  static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
        Seek(0, DezFile::eEnd);
        Write(bytes, 4);
    }
    return DezChainedFile::Close();
}

} // namespace diviva
