/*
 * Turns raw bytes into padded Base64 text in a single pass, replacing whatever the output string
 * held, so null data or a size of zero or less leaves it empty.
 */
#include "diviva/fileio/dezbase64seam.h"

namespace diviva
{

void DezBase64EncodeSeam(const void* data, int size, std::string& out)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    if (!data || size <= 0)
        return;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    size_t n = static_cast<size_t>(size);
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3)
    {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain: the single byte 77 gives the indexes 19 and 16 and so "TQ==", while
    // two bytes fill three characters and need one "=".
    if (i < n)
    {
        unsigned v = in[i] << 16;
        if (i + 1 < n)
            v |= in[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += (i + 1 < n) ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

} // namespace diviva
