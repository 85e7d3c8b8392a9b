// DezBitSet: a growable set of bits; bit i lives in byte i / 8 at bit i mod 8,
// least significant first.
#pragma once

#include <cstdint>

namespace diviva
{

class DezBitSet
{
public:
    /// No storage for 0 bits; otherwise room for `bitCount` bits (bitCount / 8 + 1 bytes, rounded as Grow
    /// does).
    explicit DezBitSet(unsigned bitCount = 0);
    DezBitSet(const DezBitSet& other);
    DezBitSet& operator=(const DezBitSet& other);
    virtual ~DezBitSet();

    /// Set or clear bit `index`, growing the buffer to hold it.
    void SetBit(unsigned index);
    void UnsetBit(unsigned index);
    /// Bit `index`; false beyond the buffer.
    bool GetBit(unsigned index) const;
    /// Every byte to 0xFF (true) or 0x00 (false).
    void SetAllBits(bool value);

    /// Index of the first or last set bit; -1 when none.
    long long GetFirstSetBitIndex() const;
    long long GetLastSetBitIndex() const;
    /// First set bit after `index`; -1 when none, without storage, or for the largest unsigned 32-bit index.
    long long GetNextSetBitIndex(unsigned index) const;
    /// Last set bit before `index`; -1 when none, without storage, or for 0 or the largest unsigned 32-bit
    /// index.
    long long GetPreviousSetBitIndex(unsigned index) const;

    /// Size of the buffer in bytes.
    uint32_t GetSize() const { return mSize; }

private:
    // Grow the buffer to at least `bytes` bytes (raised by bytes mod 4, and to at least 4); new bytes zeroed.
    void Grow(uint32_t bytes);

    uint8_t* mData = nullptr;
    uint32_t mSize = 0;
};

} // namespace diviva
