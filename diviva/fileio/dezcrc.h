// CRC-32 layer: the CRC-32/BZIP2 checksum (polynomial 0x04C11DB7, most
// significant bit first, register preset to all ones) over a whole file.
#pragma once

#include "diviva/fileio/dezchainedfile.h"

#include <cstddef>
#include <cstdint>

namespace diviva
{

/// Feeds bytes to a CRC-32/BZIP2 register (no final complement).
uint32_t DezCrc32Update(uint32_t crc, const void* data, size_t size);

class DezCRCFile : public DezChainedFile
{
public:
    /// The register value after a file that ends in the complement of its CRC.
    static constexpr uint32_t kResidue = 0xC704DD7B;

    DezCRCFile(long long start, DezChainedFile* next, DezFile::EMode mode, bool ownsNext);
    ~DezCRCFile() override;

    /// In write mode appends the complemented CRC (most significant byte
    /// first), then closes like any layer.
    bool Close() override;

    void MakeCrcTable();
    /// The register after every byte of the file, read from its start; the
    /// position is kept. A file under 4 bytes is fed zero bytes up to 4.
    uint32_t ReadCrc();
    /// True in read mode when the file ends in its own CRC.
    bool CheckCrc();

private:
    uint32_t mTable[256];
};

} // namespace diviva
