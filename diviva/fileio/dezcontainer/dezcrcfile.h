// A file layer that checks or appends a CRC-32 over the whole file.
#pragma once

#include "diviva/fileio/dezchainedfile.h"

#include <cstdint>

namespace diviva
{

/// CRC-32 with the polynomial 0x04C11DB7, most significant bit first. Read over
/// a whole file that ends in its own complemented CRC, the register is 0xC704DD7B.
class DezCRCFile : public DezChainedFile
{
public:
    DezCRCFile(long long start, DezChainedFile* next, DezFile::EMode mode, bool ownsNext);
    ~DezCRCFile() override;

    /// In mode eCreateWriteOnly appends the complemented CRC (most significant
    /// byte first), then closes like any layer.
    bool Close() override;

    /// Fills the 256-entry table.
    void MakeCrcTable();
    /// The register after every byte of the file (at least 4 bytes; missing
    /// bytes count as 0). The position is kept.
    uint32_t ReadCrc();
    /// True in mode eReadOnly when the file ends in its valid CRC.
    bool CheckCrc();

private:
    uint32_t mTable[256];
};

} // namespace diviva
