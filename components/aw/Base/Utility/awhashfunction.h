// Table-driven 32-bit hashes of bytes, of 32-bit values and of C strings. The four
// tables are fixed random numbers (the CAST-128 S-boxes); the hashes are stable
// across runs and platforms.
#pragma once

#include <cstdint>
#include <cwchar>

namespace aw
{

/// The four 256-entry tables the hashes draw from (C1 to C4).
extern const uint32_t kHashTable1[256];
extern const uint32_t kHashTable2[256];   ///< second table
extern const uint32_t kHashTable3[256];   ///< third table
extern const uint32_t kHashTable4[256];   ///< fourth table

/// Byte hash of n bytes (0 for n not above 0).
unsigned hashfunction(const unsigned char* data, int n);
/// Byte hash of the range [begin, end).
unsigned hashfunction(const char* begin, const char* end);
/// Hash of n 32-bit values.
unsigned hashfunction(const unsigned int* values, int n);
/// Value hash of n wide characters.
unsigned hashfunction(const wchar_t* text, int n);
/// Hash of the bytes of a C string up to its NUL ("" gives 0).
unsigned hashfunction(const char* text);

/// Collects 8-byte units and hashes them buffer by buffer: the result is the XOR of
/// the byte hashes of every flushed buffer of up to 16 units.
class Hasher
{
public:
    Hasher() = default;                 ///< empty: no units, value 0
    void add(uint64_t unit);            ///< appends one 8-byte unit, flushing a full buffer first
    void add(const void* data, int n);  ///< appends n bytes as units (the last one zero-padded)
    void flushBuffer();                 ///< folds the buffered units into the value
    unsigned getHash();                 ///< flushes a non-empty buffer and returns the value

private:
    int fCount = 0;
    unsigned char fBuffer[128] = {};
    unsigned fValue = 0;
};

} // namespace aw
