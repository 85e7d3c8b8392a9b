// Base64 text of raw bytes: standard alphabet (A-Z, a-z, 0-9, "+", "/"), "=" as the
// pad character, no line breaks. Raw-data values of ASCII scene files and the values
// of log messages travel in this form.
//
// Sizes are ints as callers pass them, but every size computation is done in 64 bits:
// a length whose text or bytes cannot be represented is refused, and no call ever
// writes past the output size it was given.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezBase64Encoder
{
public:
    /// Encode `size` bytes into `out` (no terminating NUL). Returns the number of
    /// characters written; 0 when size is 0 or less, or for null data with size 0;
    /// -1 for null data with a non-zero size, a null `out`, or an `outSize` below 4
    /// or below (4 * size + 8) / 3.
    static int Encode(const void* data, int size, void* out, int outSize);
    /// Encode `size` bytes into `out`, replacing its text. Null data with a non-zero
    /// size gives -1 and leaves `out` unchanged; otherwise `out` holds the encoded
    /// text (empty when the result is 0 or less) and the character count is returned.
    static int Encode(const void* data, int size, DezString& out);
};

class DezBase64Decoder
{
public:
    /// Decode `length` characters of `text` into `out`. Returns the number of bytes
    /// written: 0 for a length of 0 or less or a first character "="; decoding stops
    /// at the first "=" after the first character. -1 when the length is not a
    /// multiple of 4, `outSize` is below 3 * length / 4, text or out is null, or a
    /// character is outside the alphabet (white space included); bytes already
    /// decoded then stay in `out`.
    static int Decode(const void* text, int length, void* out, int outSize);
    /// The same with the length of a NUL-terminated text (a null text decodes to 0;
    /// a text longer than the largest int is refused with -1).
    static int Decode(const char* text, void* out, int outSize);
};

} // namespace diviva
