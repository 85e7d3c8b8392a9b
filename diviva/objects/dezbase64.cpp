#include "diviva/objects/dezbase64.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

namespace diviva
{

namespace
{

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Alphabet position of every byte, -1 outside the alphabet. Built at compile time,
// so decoding needs no first-call set-up and no shared mutable state.
constexpr std::array<int32_t, 256> MakeDecodeTable()
{
    std::array<int32_t, 256> table{};
    for (int32_t& entry : table)
        entry = -1;
    for (int32_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<int32_t, 256> kDecodeTable = MakeDecodeTable();

// Encoded length of `size` bytes: 4 characters per started group of 3.
constexpr int64_t EncodedLength(int64_t size)
{
    return (size + 2) / 3 * 4;
}

// Encode size > 0 bytes into exactly EncodedLength(size) characters.
void EncodeBytes(const unsigned char* in, int64_t size, char* out)
{
    const int64_t whole = size / 3 * 3;
    for (int64_t i = 0; i < whole; i += 3)
    {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
        out += 4;
    }
    const int64_t rest = size - whole;
    if (rest == 0)
        return;
    // The last group is completed with zero bytes; only the characters that carry
    // input bits are kept and the rest become pad characters.
    uint32_t v = uint32_t(in[whole]) << 16;
    if (rest == 2)
        v |= uint32_t(in[whole + 1]) << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : kPad;
    out[3] = kPad;
}

} // namespace

int DezBase64Encoder::Encode(const void* data, int size, void* out, int outSize)
{
    if (!data)
        return size != 0 ? -1 : 0;
    if (size <= 0)
        return 0;
    if (!out)
        return -1;
    // The required room is kept as it always was, (4 * size + 8) / 3, which is at
    // least the encoded length; in 64 bits it cannot wrap for any int size.
    const int64_t room = (4 * int64_t(size) + 8) / 3;
    if (outSize < 4 || outSize < room)
        return -1;
    EncodeBytes(static_cast<const unsigned char*>(data), size, static_cast<char*>(out));
    return static_cast<int>(EncodedLength(size));
}

int DezBase64Encoder::Encode(const void* data, int size, DezString& out)
{
    if (!data)
    {
        if (size != 0)
            return -1;
        out.Clear();
        return 0;
    }
    if (size <= 0)
    {
        out.Clear();
        return 0;
    }
    const int64_t length = EncodedLength(size);
    // The count is returned as an int: a text that long cannot be reported.
    if (length > INT_MAX)
    {
        out.Clear();
        return -1;
    }
    DezString text('A', static_cast<size_t>(length));
    if (text.GetLen() != static_cast<size_t>(length))
    {
        out.Clear();
        return -1;
    }
    EncodeBytes(static_cast<const unsigned char*>(data), size, text.Buffer());
    out.Swap(text);
    return static_cast<int>(length);
}

int DezBase64Decoder::Decode(const void* text, int length, void* out, int outSize)
{
    if (length <= 0)
        return 0;
    if (length % 4 != 0 || int64_t(outSize) < 3 * int64_t(length) / 4)
        return -1;
    if (!text || !out)
        return -1;

    const auto* in = static_cast<const unsigned char*>(text);
    auto* dst = static_cast<unsigned char*>(out);
    if (in[0] == kPad)
        return 0;

    // Every group of 4 characters yields at most 3 bytes, so the room checked above
    // covers every write below.
    int written = 0;
    for (int i = 0; i < length; i += 4)
    {
        const int32_t a = kDecodeTable[in[i]];
        const int32_t b = kDecodeTable[in[i + 1]];
        const int32_t c = kDecodeTable[in[i + 2]];
        const int32_t d = kDecodeTable[in[i + 3]];
        if ((a | b | c | d) >= 0)
        {
            const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
            dst[written] = static_cast<unsigned char>(v >> 16);
            dst[written + 1] = static_cast<unsigned char>(v >> 8);
            dst[written + 2] = static_cast<unsigned char>(v);
            written += 3;
            continue;
        }
        // A pad or a foreign character in this group: go character by character,
        // writing each byte as soon as its last bits are known.
        uint32_t acc = 0;
        for (int k = 0; k < 4; ++k)
        {
            const unsigned char ch = in[i + k];
            if (ch == kPad)
                return written;
            const int32_t value = kDecodeTable[ch];
            if (value < 0)
                return -1;
            acc = acc << 6 | uint32_t(value);
            if (k == 1)
                dst[written++] = static_cast<unsigned char>(acc >> 4);
            else if (k == 2)
                dst[written++] = static_cast<unsigned char>(acc >> 2);
            else if (k == 3)
                dst[written++] = static_cast<unsigned char>(acc);
        }
    }
    return written;
}

int DezBase64Decoder::Decode(const char* text, void* out, int outSize)
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT_MAX))
        return -1;
    return Decode(text, static_cast<int>(length), out, outSize);
}

} // namespace diviva
