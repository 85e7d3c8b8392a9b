// Base64 on arbitrary bytes: decoding any text must stay inside an output block of
// exactly the size it asks for, and any bytes must survive encoding and decoding.
#include "diviva/objects/dezbase64.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace diviva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT_MAX / 2)
        return 0;
    const int n = static_cast<int>(size);

    // The input as text, into a block of exactly 3 * n / 4 bytes.
    std::vector<unsigned char> decoded(size_t(3) * size / 4);
    const int result = DezBase64Decoder::Decode(data, n, decoded.data(), static_cast<int>(decoded.size()));
    if (result > static_cast<int>(decoded.size()))
        std::abort();

    // The input as bytes: encoded into exactly the room asked, then decoded back.
    std::vector<char> text(std::max<size_t>(4, (4 * size + 8) / 3));
    const int length = DezBase64Encoder::Encode(data, n, text.data(), static_cast<int>(text.size()));
    if (length != static_cast<int>((size + 2) / 3 * 4) && !(size == 0 && length == 0))
        std::abort();
    std::vector<unsigned char> back(size_t(3) * size_t(length) / 4);
    if (DezBase64Decoder::Decode(text.data(), length, back.data(), static_cast<int>(back.size())) != n ||
        (n > 0 && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    return 0;
}
