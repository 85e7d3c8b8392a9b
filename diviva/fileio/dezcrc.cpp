/*
 * Computes a CRC-32 from a 256-entry table that is built once and copied into each file layer.
 * Closing an open layer in write mode runs the register over the whole file, appends its
 * complement and then closes the chain. A file that ends this way brings the register to one fixed
 * value, so the check compares with that constant and need not locate the stored checksum.
 * DezIO::CheckCRC lays a temporary read layer over its innermost file, and does so just for
 * encrypted binary files with access 0.
 */
#include "diviva/fileio/dezcrc.h"

#include "diviva/fileio/dezio.h"
#include "diviva/fileio/dezioimpl.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cstring>

namespace diviva
{

namespace
{
struct CrcTable
{
    uint32_t entries[256];
    CrcTable()
    {
        for (uint32_t b = 0; b < 256; ++b)
        {
            // The byte enters at the top of the register and is shifted out in eight steps. For b
            // = 1, seven shifts give 0x80000000 and the eighth leaves the polynomial itself,
            // 0x04C11DB7.
            uint32_t r = b << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            entries[b] = r;
        }
    }
};

const CrcTable& Table()
{
    static const CrcTable table;
    return table;
}
} // namespace

uint32_t DezCrc32Update(uint32_t crc, const void* data, size_t size)
{
    const uint32_t* t = Table().entries;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ t[(crc >> 24) ^ p[i]];
    return crc;
}

DezCRCFile::DezCRCFile(long long start, DezChainedFile* next, DezFile::EMode mode, bool ownsNext)
    : DezChainedFile(start, next, mode, ownsNext)
{
    MakeCrcTable();
}

DezCRCFile::~DezCRCFile() = default;

void DezCRCFile::MakeCrcTable() { std::memcpy(mTable, Table().entries, sizeof mTable); }

uint32_t DezCRCFile::ReadCrc()
{
    long long here = Tell();
    Seek(0, DezFile::eEnd);
    long long size = Tell();
    Seek(0, DezFile::eBegin);
    uint32_t crc = 0xFFFFFFFFu;
    unsigned char buffer[65536];
    long long done = 0;
    while (done < size)
    {
        size_t want = static_cast<size_t>(std::min<long long>(sizeof buffer, size - done));
        size_t got = Read(buffer, want);
        // Ends the loop when the file yields fewer bytes than its size promised.
        if (got == 0)
            break;
        for (size_t i = 0; i < got; ++i)
            crc = (crc << 8) ^ mTable[(crc >> 24) ^ buffer[i]];
        done += static_cast<long long>(got);
    }
    for (; done < 4; ++done)
        crc = (crc << 8) ^ mTable[crc >> 24];
    Seek(here, DezFile::eBegin);
    return crc;
}

bool DezCRCFile::CheckCrc() { return GetLayerMode() == DezFile::eReadOnly && ReadCrc() == kResidue; }

bool DezCRCFile::Close()
{
    if (GetLayerMode() == DezFile::eCreateWriteOnly && IsOpen())
    {
        uint32_t c = ~ReadCrc();
        unsigned char bytes[4] = {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                                  static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
        // ReadCrc restores the old position, so the end must be sought again before appending.
        Seek(0, DezFile::eEnd);
        Write(bytes, 4);
    }
    return DezChainedFile::Close();
}

bool DezIO::CheckCRC()
{
    InternalImpl& d = *mImpl;
    if (d.mAccess != 0)
        return true;
    if (d.mInnermost && d.mInnermost->IsOpen() && d.mBinary && d.mEncrypted)
    {
        DezCRCFile crc(0, d.mInnermost, DezFile::eReadOnly, false);
        long long here = d.mInnermost->Tell();
        bool ok = crc.CheckCrc();
        d.mInnermost->Seek(here, DezFile::eBegin);
        if (!ok)
        {
            mStatus.SetCode(DezStatus::eFailure, "CRC check failed");
            return false;
        }
    }
    return true;
}

} // namespace diviva
