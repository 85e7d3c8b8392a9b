// Reading fuzz input as a stream of bytes and raw doubles; past the end every
// read gives zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzinput
{

/// The input, read from the front.
struct Bytes
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    /// True while bytes are left.
    bool more() const { return at < size; }
    /// The next byte, 0 past the end.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    /// The next eight bytes as a double (any bit pattern: NaN, infinities, subnormals).
    double raw()
    {
        unsigned char b[8] = {};
        for (unsigned char& c : b)
            c = byte();
        double d = 0;
        std::memcpy(&d, b, 8);
        return d;
    }
};

} // namespace fuzzinput
