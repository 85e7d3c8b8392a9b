/*
 * Keeps a growable set of bits in one heap block, with bit i stored in byte i / 8 at position i %
 * 8. Writes past the end enlarge the block through Grow, while reads and searches treat anything
 * beyond mSize as clear and never allocate. The four searches skip zero bytes whole, then pick the
 * bit inside the first non-zero byte, and return -1 when none is found.
 */
#include "diviva/objects/dezbitset.h"

#include "diviva/objects/dezalloc.h"

#include <cstring>

namespace diviva
{

namespace
{
constexpr unsigned kLargestIndex = 0xFFFFFFFFu;

int LowestBit(uint8_t byte)
{
    // Undefined for zero, so callers test the byte first.
    return __builtin_ctz(byte);
}

int HighestBit(uint8_t byte)
{
    // The byte widens to 32 bits: 0x14 has 27 leading zeros, giving bit 4.
    return 31 - __builtin_clz(byte);
}
} // namespace

DezBitSet::DezBitSet(unsigned bitCount)
{
    if (bitCount > 0)
        Grow(bitCount / 8 + 1);
}

DezBitSet::DezBitSet(const DezBitSet& other)
{
    *this = other;
}

DezBitSet& DezBitSet::operator=(const DezBitSet& other)
{
    if (this == &other)
        return *this;
    uint8_t* data = nullptr;
    if (other.mSize > 0)
    {
        // The copy is complete before the old block is released, so a throwing allocation would
        // leave this set intact.
        data = static_cast<uint8_t*>(DezMalloc(other.mSize));
        std::memcpy(data, other.mData, other.mSize);
    }
    DezFree(mData);
    mData = data;
    mSize = other.mSize;
    return *this;
}

DezBitSet::~DezBitSet()
{
    DezFree(mData);
}

void DezBitSet::Grow(uint32_t bytes)
{
    // At most 2^29 bytes are ever asked for, so the rounding cannot overflow.
    uint32_t size = bytes + bytes % 4;
    if (size < 4)
        size = 4;
    if (size <= mSize)
        return;
    mData = static_cast<uint8_t*>(DezRealloc(mData, size));
    // Reallocation leaves the added bytes indeterminate; mSize must still hold the old size here.
    std::memset(mData + mSize, 0, size - mSize);
    mSize = size;
}

void DezBitSet::SetBit(unsigned index)
{
    uint32_t byte = index / 8;
    if (byte >= mSize)
        Grow(byte + 1);
    mData[byte] = uint8_t(mData[byte] | (1u << (index % 8)));
}

void DezBitSet::UnsetBit(unsigned index)
{
    uint32_t byte = index / 8;
    // Clearing a bit beyond the end also enlarges the block, which widens what SetAllBits covers.
    if (byte >= mSize)
        Grow(byte + 1);
    mData[byte] = uint8_t(mData[byte] & ~(1u << (index % 8)));
}

bool DezBitSet::GetBit(unsigned index) const
{
    uint32_t byte = index / 8;
    return byte < mSize && (mData[byte] >> (index % 8)) & 1u;
}

void DezBitSet::SetAllBits(bool value)
{
    // Only stored bytes change: after filling with ones, indexes past the block still read as
    // clear.
    if (mSize > 0)
        std::memset(mData, value ? 0xFF : 0x00, mSize);
}

long long DezBitSet::GetFirstSetBitIndex() const
{
    for (uint32_t i = 0; i < mSize; ++i)
        if (mData[i])
            return (long long)i * 8 + LowestBit(mData[i]);
    return -1;
}

long long DezBitSet::GetLastSetBitIndex() const
{
    for (uint32_t i = mSize; i-- > 0;)
        if (mData[i])
            return (long long)i * 8 + HighestBit(mData[i]);
    return -1;
}

long long DezBitSet::GetNextSetBitIndex(unsigned index) const
{
    if (mSize == 0 || index == kLargestIndex)
        return -1;
    // For index 10, start is 11: byte 1, mask 0xF8.
    unsigned long long start = (unsigned long long)index + 1;
    uint32_t byte = uint32_t(start / 8);
    if (byte >= mSize)
        return -1;
    // Bits of the first byte below `start` are masked off, then whole bytes are scanned.
    uint8_t bits = uint8_t(mData[byte] & (0xFFu << (start % 8)));
    for (;;)
    {
        if (bits)
            return (long long)byte * 8 + LowestBit(bits);
        if (++byte >= mSize)
            return -1;
        bits = mData[byte];
    }
}

long long DezBitSet::GetPreviousSetBitIndex(unsigned index) const
{
    if (mSize == 0 || index == 0 || index == kLargestIndex)
        return -1;
    unsigned long long last = (unsigned long long)mSize * 8 - 1;
    // An index past the block is clamped to the last stored bit, keeping the read in bounds.
    unsigned long long start = index - 1ull < last ? index - 1ull : last;
    uint32_t byte = uint32_t(start / 8);
    // For index 13, start is 12: byte 1, mask 0x1F keeps bits 0 to 4.
    uint8_t bits = uint8_t(mData[byte] & (0xFFu >> (7 - start % 8)));
    for (;;)
    {
        if (bits)
            return (long long)byte * 8 + HighestBit(bits);
        if (byte == 0)
            return -1;
        bits = mData[--byte];
    }
}

} // namespace diviva
