/*
 * Decodes one list of values, held either as a packed binary buffer or as text tokens, into C++
 * scalars, strings and arrays. For binary input, SetBufferValues walks the buffer once, checks it
 * and records where the values start; the getters then find a value by index and load its bytes in
 * the byte order the caller names. For text, AddValue copies tokens into one growing block and the
 * same getters convert them on demand. Array reads check the stored count against the elements
 * really held and record a difference in members of the instance. Strings, inflated arrays and
 * decoded raw data are built in one cache per instance, so a result should be used or copied
 * before the next call that builds one.
 */
#include "diviva/fileio/dezcontainer/dezfieldvalue.h"

#include "diviva/fileio/dezcontainer/dezfieldlist.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezbase64.h"
#include "diviva/objects/deznumbertext.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <libdeflate.h>
#include <zlib.h>
#include <memory>
#include <new>
#include <type_traits>

namespace diviva
{

namespace
{
/// Bytes a value takes after its type code, given the 32-bit length that
/// follows the code for strings, raw values and arrays; -1 for an unknown code.
constexpr long long ValueExtent(char code, long long length)
{
    // The array codes add 12 for a header ahead of the elements: count at byte 0, encoding at byte
    // 4, byte length at byte 8. Three uncompressed ints have length 12, so the value takes 24
    // bytes after its code and 25 with it.
    switch (code)
    {
    case 'C':
    case 'Z':
        return 1;
    case 'Y':
        return 2;
    case 'I':
    case 'F':
        return 4;
    case 'L':
    case 'D':
        return 8;
    // The 4 is the length field itself: a five-character string takes 9 bytes after its code.
    case 'S':
    case 'R':
        return 4 + length;
    case 'b':
    case 'c':
    case 'd':
    case 'f':
    case 'h':
    case 'i':
    case 'l':
        return 12 + length;
    default:
        return -1;
    }
}

/// Bytes after the type code of a value of fixed size, by code; 0 for a value with a
/// length and for an unknown code. One load per value where a scene's records hold
/// many small ones.
constexpr std::array<unsigned char, 256> kFixedExtent = [] {
    std::array<unsigned char, 256> extent{};
    // This list must match the fixed-size cases of ValueExtent. A capital code left out would keep
    // extent 0, and SetBufferValues would then refuse every list containing it.
    for (char code : {'C', 'Z', 'Y', 'I', 'F', 'L', 'D'})
        extent[static_cast<unsigned char>(code)] = static_cast<unsigned char>(ValueExtent(code, 0));
    return extent;
}();

// The result stays unsigned so that a length of 2^31 or more, widened to long long by the callers,
// is a large positive number and fails their bounds tests. Callers that read an element count cast
// it to int32_t to get the sign back.
uint32_t Load32(const unsigned char* p, bool bigEndian)
{
    return static_cast<uint32_t>(DezLoadUnsigned(p, 4, bigEndian));
}

// Values whose binary exponent is below -125 (float) or -1021 (double), subnormals
// among them, read as zero. The magnitude test gives what the exponent test gives
// (infinities and NaN pass unchanged) without a library call per value.
float CleanFloat(float v)
{
    // 2^-125 itself is kept, while 2^-126, the smallest normal float, becomes zero. A tiny
    // negative value becomes positive zero, but a stored -0.0 compares equal to zero and passes
    // unchanged.
    if (v != 0.0f && std::fabs(v) < 0x1p-125f)
        return 0.0f;
    return v;
}

// The double counterpart of CleanFloat: 2^-1021 is kept and 2^-1022, the smallest normal double,
// becomes zero.
double CleanDouble(double v)
{
    // Both tests are taken (no short cut), so bulk copies compile to a select, not a branch.
    const bool tiny = (v != 0.0) & (std::fabs(v) < 0x1p-1021);
    return tiny ? 0.0 : v;
}

// Reverses the bytes of each element in place, whatever the host order; the caller decides whether
// that is wanted. Four bytes 01 02 03 04 become 04 03 02 01 in two exchanges, and one-byte types
// are left alone.
template <typename T> void SwapElements(T* values, int count)
{
    if constexpr (sizeof(T) > 1)
    {
        unsigned char* p = reinterpret_cast<unsigned char*>(values);
        for (int e = 0; e < count; ++e, p += sizeof(T))
            for (size_t a = 0, b = sizeof(T) - 1; a < b; ++a, --b)
            {
                unsigned char t = p[a];
                p[a] = p[b];
                p[b] = t;
            }
    }
}

template <typename T> constexpr char BinaryArrayCode()
{
    if constexpr (std::is_same_v<T, bool>)
        return 'b';
    else if constexpr (sizeof(T) == 1)
        return 'c';
    else if constexpr (std::is_same_v<T, float>)
        return 'f';
    else if constexpr (std::is_same_v<T, double>)
        return 'd';
    else if constexpr (sizeof(T) == 2)
        return 'h';
    else if constexpr (sizeof(T) == 4)
        return 'i';
    else
        return 'l';
}

/// Largest ratio of inflated to deflated bytes a zlib stream can reach.
constexpr long long kMaxInflateRatio = 1032;
} // namespace

// Frees what the instance holds without clearing the pointers, so it may run only where the object
// ends or is built anew straight after. The value buffer is freed only when owned, and the cache
// only when it is not the room inside the object, which never came from the allocator.
inline void DezIOFieldInstance::ReleaseBlocks()
{
    if (mOwnsValues)
        DezFree(const_cast<char*>(mValues));
    if (mOffsets)
        DezFree(mOffsets);
    if (mArena)
        DezFree(mArena);
    if (mTokenStarts)
        DezFree(mTokenStarts);
    if (mCache && mCache != mSmallCache)
        DezFree(mCache);
}

DezIOFieldInstance::~DezIOFieldInstance()
{
    ReleaseBlocks();
}

void DezIOFieldInstance::Reset()
{
    // The blocks are the only thing the destructor releases: freed here, the instance
    // is made anew in place. Default-initialised, not value-initialised: the room for
    // small results is written before it is read, and is not zero-filled first.
    ReleaseBlocks();
    // Constructing over the old object replaces the pointers just freed; if they stayed, the
    // destructor would release them a second time.
    new (this) DezIOFieldInstance;
}

// Takes a binary list and checks it value by value. mCount stays 0 until the whole list has
// passed, so a refused list leaves no values behind. Ownership is taken before any check: an owned
// buffer is released by this instance even when the result is false. Call it on a new or Reset
// instance, since an earlier buffer, offset table or stride is not cleared here.
bool DezIOFieldInstance::SetBufferValues(int count, int size, const char* values, bool bigEndian, bool owned)
{
    mValues = values;
    mCount = 0;
    mSize = size;
    mOwnsValues = owned && values;
    // An empty list is valid, even with a null buffer.
    if (count <= 0)
        return true;
    if (size < 0 || !values)
        return false;
    // Every value takes at least two bytes: a count the list cannot hold is a
    // lie, refused before anything is sized by it.
    if (count > size / 2)
        return false;
    const unsigned char* first = reinterpret_cast<const unsigned char*>(values);
    // Values of one fixed-size kind back to back, as big plain-value arrays are kept,
    // need no offsets: value i starts at i times the stride.
    const char code0 = static_cast<char>(first[0]);
    // strchr also matches the terminating zero of its string, hence the extra test of code0. Lists
    // of up to eight values skip this path and use the offset tables below.
    const long long width0 = count > 8 && std::strchr("CZYIFLD", code0) && code0 ? ValueExtent(code0, 0) : -1;
    // Ten 'I' values have width 4 and stride 5, so the list must be exactly 50 bytes long to
    // qualify.
    if (width0 > 0 && static_cast<long long>(count) * (1 + width0) == size)
    {
        const long long stride = 1 + width0;
        long long at = stride;
        // The size alone proves nothing about the values between, so every slot must carry the
        // first one's code. At the first that differs, the stride is given up and the general walk
        // below starts again from value 0.
        while (at < size && first[at] == first[0])
            at += stride;
        if (at >= size)
        {
            mStride = static_cast<int>(stride);
            mCount = count;
            return true;
        }
    }
    // The small table holds one byte per entry. In a list under 256 bytes a recorded position is
    // at most 255 and fits; longer lists, or more than eight values, need the int table. A single
    // value needs neither, as it starts at 0.
    if (count > 8 || size >= 256)
    {
        if (count > 1)
            mOffsets = static_cast<int*>(DezMalloc(DezAllocSize(static_cast<size_t>(count), sizeof(int))));
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(values);
    long long offset = 0;
    for (int i = 0; i < count; ++i)
    {
        // Catches a count larger than the values present: with a count of 3 and bytes for two
        // values, the third would start at the end of the list.
        if (offset < 0 || offset >= size)
            return false;
        // Entries hold the position just past the type code, not that of the code. In a list of an
        // 'I' followed by an 'S', the second code is at byte 5 and 6 is recorded. Value 0 gets no
        // entry.
        if (i > 0)
        {
            if (mOffsets)
                mOffsets[i] = static_cast<int>(offset + 1);
            else
                mSmallOffsets[i - 1] = static_cast<unsigned char>(offset + 1);
        }
        const unsigned char code = p[offset];
        long long extent = kFixedExtent[code];
        if (extent == 0)
        {
            // A value with a length, or an unknown code.
            if (code != 'S' && code != 'R' && !(code >= 'a' && code <= 'z'))
                return false;
            // The 32-bit length (strings, raw) or stored byte length (arrays).
            long long at = offset + 1 + ((code == 'S' || code == 'R') ? 0 : 8);
            // The four length bytes must lie inside the list before they are read.
            if (at + 4 > size)
                return false;
            extent = ValueExtent(static_cast<char>(code), Load32(p + at, bigEndian));
            // Reached by lower-case letters that passed the range test above but are no array
            // code, such as 'a'.
            if (extent < 0)
                return false;
        }
        // Only the start of a following value is tested against the size, so the last one may
        // claim more bytes than the list has. The string and raw getters cut such a value at the
        // end of the list, and the array getter hands out no elements for it.
        offset += 1 + extent;
    }
    mCount = count;
    return true;
}

void DezIOFieldInstance::AddValue(const char* token)
{
    AddValue(token, token ? std::strlen(token) : 0);
}

// Appends a copy of a text token with a terminating zero; a null token or a binary instance is
// ignored. The token must not point into this instance's own arena, because growing may move that
// block before the copy is made.
void DezIOFieldInstance::AddValue(const char* token, size_t length)
{
    if (IsBinary() || !token)
        return;
    if (mArenaUsed + length + 1 > mArenaCapacity)
    {
        // Capacity doubles from 64 until the token and its zero fit: a first token of 100
        // characters needs 101 bytes, so 64 becomes 128.
        size_t want = mArenaCapacity ? mArenaCapacity * 2 : 64;
        while (want < mArenaUsed + length + 1)
            want *= 2;
        mArena = static_cast<char*>(DezRealloc(mArena, want));
        if (!mArena)
            throw std::bad_alloc();
        mArenaCapacity = want;
    }
    if (mTokenCount == mTokenCapacity)
    {
        // Doubling beyond this point would overflow the int capacity, so the token is left out
        // instead.
        if (mTokenCapacity >= INT_MAX / 2)
            return;
        int want = mTokenCapacity ? mTokenCapacity * 2 : 4;
        mTokenStarts = static_cast<size_t*>(
            DezRealloc(mTokenStarts, DezAllocSize(static_cast<size_t>(want), sizeof(size_t))));
        if (!mTokenStarts)
            throw std::bad_alloc();
        mTokenCapacity = want;
    }
    std::memcpy(mArena + mArenaUsed, token, length);
    mArena[mArenaUsed + length] = 0;
    // Starts are kept as offsets rather than pointers because a later reallocation can move the
    // arena.
    mTokenStarts[mTokenCount++] = mArenaUsed;
    mArenaUsed += length + 1;
}


// The pointer leads into the arena and holds only until the next AddValue. Null marks an index out
// of range, which the getters turn into zero or an empty string.
const char* DezIOFieldInstance::Token(int i) const
{
    if (i < 0 || i >= mTokenCount)
        return nullptr;
    return mArena + mTokenStarts[i];
}

// Text carries no type codes, so a token starting with '*' is reported as 'a', an array, and
// anything else as 'S'. A missing value also gives 'S', so that answer does not prove that a value
// exists.
char DezIOFieldInstance::GetValueType(int i) const
{
    if (IsBinary())
    {
        long long start = ValueStart(i);
        return start < 0 ? 'S' : mValues[start];
    }
    const char* token = Token(i);
    if (!token)
        return 'S';
    return token[0] == '*' ? 'a' : 'S';
}

// Provides room for the next result and ends the life of the previous one. Small sizes use the
// room inside the object, larger ones a fresh block.
void* DezIOFieldInstance::ResetLargeCache(size_t size)
{
    if (mCache != mSmallCache)
        DezFree(mCache);
    // Cleared before allocating, so that if bad_alloc is thrown the destructor does not free the
    // old block again.
    mCache = nullptr;
    if (size <= sizeof(mSmallCache))
    {
        mCache = mSmallCache;
        return mCache;
    }
    mCache = DezMalloc(size);
    if (!mCache)
        throw std::bad_alloc();
    return mCache;
}

// Binary values must be of type 'C'; other one-byte kinds give 0. Text gives the token's first
// character, without any number conversion.
char DezIOFieldInstance::GetValueCH(int i, bool)
{
    if (IsBinary())
    {
        const unsigned char* d = ValueData(i, 1);
        return (d && GetValueType(i) == 'C') ? static_cast<char>(d[0]) : 0;
    }
    const char* token = Token(i);
    return token ? token[0] : 0;
}

// Gives a zero-terminated string and never null: a missing value or one that is not a string
// yields "". Text tokens are returned where they lie; binary strings are copied to the cache,
// because the stored bytes need not end in a zero.
const char* DezIOFieldInstance::GetValueC(int i, bool bigEndian)
{
    if (!IsBinary())
    {
        const char* token = Token(i);
        return token ? token : "";
    }
    // Value i's start is found once: a string value and its length inside the list.
    const long long start = ValueStart(i);
    if (start < 0 || mValues[start] != 'S' || start + 1 + 4 > mSize)
        return "";
    const unsigned char* d = reinterpret_cast<const unsigned char*>(mValues) + start + 1;
    long long length = Load32(d, bigEndian);
    long long available = mSize - (d + 4 - reinterpret_cast<const unsigned char*>(mValues));
    // A string that claims 20 bytes with only 8 left in the list is read as 8.
    if (length > available)
        length = available;
    if (length <= 0)
        return "";
    const char* text = reinterpret_cast<const char*>(d + 4);
    const char* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(length)));
    // The bytes Cube, 0, 1, Model have length 11 and come out as Model::Cube, needing 5 + 2 + 4 +
    // 1 = 12 bytes of cache. A zero not followed by 1 simply ends the text.
    if (zero && zero + 1 < text + length && zero[1] == 1)
    {
        // Stored as name, 0, 1, class: handed out as "class::name".
        size_t nameLen = static_cast<size_t>(zero - text);
        const char* cls = zero + 2;
        size_t clsMax = static_cast<size_t>(text + length - cls);
        const char* clsEnd = static_cast<const char*>(std::memchr(cls, 0, clsMax));
        // The class part ends at its own zero if it has one, otherwise at the end of the value.
        size_t clsLen = clsEnd ? static_cast<size_t>(clsEnd - cls) : clsMax;
        char* out = static_cast<char*>(ResetCache(clsLen + 2 + nameLen + 1));
        std::memcpy(out, cls, clsLen);
        std::memcpy(out + clsLen, "::", 2);
        std::memcpy(out + clsLen + 2, text, nameLen);
        out[clsLen + 2 + nameLen] = 0;
        return out;
    }
    size_t len = zero ? static_cast<size_t>(zero - text) : static_cast<size_t>(length);
    char* out = static_cast<char*>(ResetCache(len + 1));
    std::memcpy(out, text, len);
    out[len] = 0;
    return out;
}

// Shares the unsigned path and only reinterprets the bits: a stored FFFFFFFF is 4294967295 there
// and -1 here.
int DezIOFieldInstance::GetValueI(int i, bool bigEndian) const
{
    return static_cast<int>(GetValueUI(i, bigEndian));
}

// Reads four bytes without testing the type code, so the caller must know the value is a 32-bit
// integer; an 'F' value would give its raw bits. A missing value gives 0.
unsigned int DezIOFieldInstance::GetValueUI(int i, bool bigEndian) const
{
    if (IsBinary())
    {
        const unsigned char* d = ValueData(i, 4);
        return d ? Load32(d, bigEndian) : 0;
    }
    const char* token = Token(i);
    return token ? static_cast<unsigned int>(DezTextToUnsigned(token)) : 0;
}

long long DezIOFieldInstance::GetValueLL(int i, bool bigEndian) const
{
    if (IsBinary())
    {
        const unsigned char* d = ValueData(i, 8);
        return d ? static_cast<long long>(DezLoadUnsigned(d, 8, bigEndian)) : 0;
    }
    const char* token = Token(i);
    return token ? DezTextToInteger(token) : 0;
}

// Binary reuses the signed read, as the 64 bits are the same. Text has its own unsigned
// conversion, because numbers above 9223372036854775807 do not fit the signed one.
unsigned long long DezIOFieldInstance::GetValueULL(int i, bool bigEndian) const
{
    if (IsBinary())
        return static_cast<unsigned long long>(GetValueLL(i, bigEndian));
    const char* token = Token(i);
    return token ? DezTextToUnsigned(token) : 0;
}

// Text is converted at full width and then narrowed, so 70000 keeps its low 16 bits and becomes
// 4464.
short DezIOFieldInstance::GetValueShort(int i, bool bigEndian) const
{
    if (IsBinary())
    {
        const unsigned char* d = ValueData(i, 2);
        return d ? static_cast<short>(DezLoadUnsigned(d, 2, bigEndian)) : 0;
    }
    const char* token = Token(i);
    return token ? static_cast<short>(DezTextToInteger(token)) : 0;
}

unsigned short DezIOFieldInstance::GetValueUShort(int i, bool bigEndian) const
{
    if (IsBinary())
        return static_cast<unsigned short>(GetValueShort(i, bigEndian));
    const char* token = Token(i);
    return token ? static_cast<unsigned short>(DezTextToUnsigned(token)) : 0;
}

signed char DezIOFieldInstance::GetValueByte(int i, bool) const
{
    if (IsBinary())
    {
        const unsigned char* d = ValueData(i, 1);
        return d ? static_cast<signed char>(d[0]) : 0;
    }
    const char* token = Token(i);
    return token ? static_cast<signed char>(DezTextToInteger(token)) : 0;
}

// Going through the signed read loses nothing: a stored byte 200 is -56 there and 200 again after
// the cast.
unsigned char DezIOFieldInstance::GetValueUByte(int i, bool bigEndian) const
{
    return static_cast<unsigned char>(GetValueByte(i, bigEndian));
}

// Binary reads depend on the type code: 'F' is loaded directly, 'D' is read by GetValueD and
// narrowed, and other kinds, integers included, give 0. The two methods call each other only for
// the other's own code, so the calls cannot loop.
float DezIOFieldInstance::GetValueF(int i, bool bigEndian) const
{
    if (IsBinary())
    {
        char type = GetValueType(i);
        if (type == 'F')
        {
            const unsigned char* d = ValueData(i, 4);
            if (!d)
                return 0.0f;
            uint32_t bits = Load32(d, bigEndian);
            float v;
            std::memcpy(&v, &bits, 4);
            return CleanFloat(v);
        }
        // Cleaned again after narrowing, because a double such as 1e-40 passes CleanDouble but is
        // below the float threshold.
        if (type == 'D')
            return CleanFloat(static_cast<float>(GetValueD(i, bigEndian)));
        return 0.0f;
    }
    const char* token = Token(i);
    return token ? CleanFloat(static_cast<float>(DezTextToDouble(token))) : 0.0f;
}

double DezIOFieldInstance::GetValueD(int i, bool bigEndian) const
{
    if (IsBinary())
    {
        char type = GetValueType(i);
        if (type == 'D')
        {
            const unsigned char* d = ValueData(i, 8);
            if (!d)
                return 0.0;
            uint64_t bits = DezLoadUnsigned(d, 8, bigEndian);
            double v;
            std::memcpy(&v, &bits, 8);
            return CleanDouble(v);
        }
        if (type == 'F')
            return CleanDouble(static_cast<double>(GetValueF(i, bigEndian)));
        return 0.0;
    }
    const char* token = Token(i);
    return token ? CleanDouble(DezTextToDouble(token)) : 0.0;
}

// Reads a run of values into out, which must have room for count elements, with the results the
// single getters would give. It tries a fixed-stride copy first, then a walk from value to value,
// and asks the single getter for whatever does not fit.
template <typename T> void DezIOFieldInstance::GetValuesInto(int first, int count, bool bigEndian, T* out) const
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>);
    // One value as the single getters read it.
    auto single = [&](int i) -> T
    {
        if constexpr (std::is_same_v<T, int>)
            return GetValueI(i, bigEndian);
        else
            return GetValueD(i, bigEndian);
    };
    if (!IsBinary())
    {
        for (int k = 0; k < count; ++k)
            out[k] = single(first + k);
        return;
    }
    // Plain values lie back to back: step from one to the next while they are of the
    // kind read, and ask the offsets only after any other value.
    constexpr char kCode = std::is_same_v<T, int> ? 'I' : 'D';
    constexpr long long kWidth = std::is_same_v<T, int> ? 4 : 8;
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(mValues);
    const long long size = mSize;
    long long at = ValueStart(first);
    // The stride alone does not settle the type: 'I' and 'F' both have stride 5, 'D' and 'L' both
    // 9, so the first code is compared too. For three ints from index 2 the bound is 5 * 5 = 25
    // bytes, and the slots read start at 10, 15 and 20.
    if (mStride == 1 + kWidth && at >= 0 && bytes[0] == kCode && std::endian::native == std::endian::little &&
        !bigEndian && static_cast<long long>(first + count) * mStride <= size)
    {
        // Every value is of the kind read (checked when the list was taken): copy each
        // one's bytes out of its slot without looking at its type code again.
        const unsigned char* from = bytes + at + 1;
        // The one-byte codes leave the numbers unaligned, so they are copied with memcpy rather
        // than read through a typed pointer.
        for (int k = 0; k < count; ++k, from += mStride)
        {
            if constexpr (std::is_same_v<T, int>)
                std::memcpy(&out[k], from, 4);
            else
            {
                double v;
                std::memcpy(&v, from, 8);
                out[k] = CleanDouble(v);
            }
        }
        return;
    }
    for (int k = 0; k < count; ++k)
    {
        const int i = first + k;
        // Both bounds and code are tested for each value, since a list reaching this loop may mix
        // kinds.
        if (at >= 0 && at + 1 + kWidth <= size && bytes[at] == kCode)
        {
            uint64_t bits = 0;
            if (bigEndian || std::endian::native != std::endian::little)
                bits = DezLoadUnsigned(bytes + at + 1, kWidth, bigEndian);
            else if constexpr (kWidth == 4)
            {
                uint32_t word;
                std::memcpy(&word, bytes + at + 1, 4);
                bits = word;
            }
            else
                std::memcpy(&bits, bytes + at + 1, 8);
            if constexpr (std::is_same_v<T, int>)
                out[k] = static_cast<int>(static_cast<uint32_t>(bits));
            else
            {
                double v;
                std::memcpy(&v, &bits, 8);
                out[k] = CleanDouble(v);
            }
            at += 1 + kWidth;
            continue;
        }
        // A value of another kind, or one out of range, follows the single getter's rules. Its
        // width is not known here, so the next start is looked up; -1 sends the remaining values
        // to the single getter as well.
        out[k] = single(i);
        at = i + 1 < mCount ? ValueStart(i + 1) : -1;
    }
}

// The template body is in this source file, so other units link against these two instantiations,
// the only types its static_assert admits.
template void DezIOFieldInstance::GetValuesInto<int>(int, int, bool, int*) const;
template void DezIOFieldInstance::GetValuesInto<double>(int, int, bool, double*) const;

// Binary data is returned as a pointer into the list itself and lives as long as that buffer; text
// is decoded from base64 into the cache. When nothing can be given the result is null and size is
// 0.
const void* DezIOFieldInstance::GetValueR(int i, bool bigEndian, int* size)
{
    if (size)
        *size = 0;
    if (IsBinary())
    {
        const unsigned char* d = ValueData(i, 4);
        if (!d)
            return nullptr;
        long long length = Load32(d, bigEndian);
        long long available = mSize - (d + 4 - reinterpret_cast<const unsigned char*>(mValues));
        // A length running past the list is cut at its end: only bytes present are handed out.
        if (length > available)
            length = available;
        if (length <= 0)
            return nullptr;
        if (size)
            *size = static_cast<int>(length);
        return d + 4;
    }
    const char* token = Token(i);
    if (!token || !*token)
        return nullptr;
    size_t len = std::strlen(token);
    if (len > static_cast<size_t>(INT_MAX))
        return nullptr;
    // Four characters decode to three bytes, and the extra 3 covers an incomplete last group: 10
    // characters get 2 * 3 + 3 = 9 bytes.
    size_t room = len / 4 * 3 + 3;
    void* out = ResetCache(room);
    int n = DezBase64Decoder::Decode(token, static_cast<int>(len), out, static_cast<int>(room));
    if (n <= 0)
        return nullptr;
    if (size)
        *size = n;
    return out;
}

// One shared zero per element type lets an empty array have a valid pointer with count 0. It
// belongs to no instance and must not be freed or written.
template <typename T> const T* DezIOFieldInstance::ZeroElement()
{
    alignas(16) static const T zero{};
    return &zero;
}

// In one call, as the inflated size is known (libdeflate, several times zlib's speed;
// the format stays zlib): never hands out unfilled memory.
bool DezInflateExact(const void* stored, size_t length, void* out, size_t size)
{
    // A libdeflate decompressor must not be used by two threads at once, so each thread allocates
    // its own on first use and frees it when it ends.
    static thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater)
        return false;
    size_t in = 0, produced = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(inflater.get(), stored, length, out, size, &in, &produced);
    // Success needs both the exact output size and all input used, so a stream followed by extra
    // bytes fails. On false, out may be partly written and must not be used.
    return rc == LIBDEFLATE_SUCCESS && produced == size && in == length;
}

namespace
{
/// The number of bytes a whole zlib stream inflates to, counted through a small
/// window without keeping them; -1 for a stream that is damaged or ends early, -2
/// as soon as it passes `limit`.
long long DezInflatedSize(const void* stored, size_t length, long long limit)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return -1;
    unsigned char window[16384];
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(stored));
    // zlib counts input in 32 bits. Longer input is cut here, and the length test below keeps it
    // from being reported as whole.
    zs.avail_in = static_cast<uInt>(std::min<size_t>(length, UINT_MAX));
    long long total = 0;
    int rc = Z_OK;
    while (rc == Z_OK)
    {
        // The same window is overwritten in every round, as only the byte count matters: a stream
        // of 40000 bytes adds 16384, 16384 and 7232.
        zs.next_out = window;
        zs.avail_out = sizeof window;
        rc = inflate(&zs, Z_NO_FLUSH);
        total += static_cast<long long>(sizeof window - zs.avail_out);
        if (total > limit)
            break;
        if (rc == Z_BUF_ERROR && zs.avail_out != 0)
            break; // no progress: the stream ends early
        // With the window full, the error only means that output room ran out; without this reset
        // the loop would stop early.
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    // Bytes left after the end of the stream make it not whole, matching the rule of
    // DezInflateExact.
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0 && length <= UINT_MAX;
    inflateEnd(&zs);
    if (total > limit)
        return -2;
    return whole ? total : -1;
}
} // namespace

// Reads an array's header without inflating anything. The numbers are as stored: count can be
// negative, and length is not compared with the bytes present. On false the outputs are left
// untouched.
bool DezIOFieldInstance::PeekBinaryArray(int i, bool bigEndian, long long& count, bool& deflated,
                                         long long& length) const
{
    const unsigned char* d = IsBinary() ? ValueData(i, 12) : nullptr;
    if (!d)
        return false;
    count = static_cast<int32_t>(Load32(d, bigEndian));
    deflated = d[4] == 1;
    length = Load32(d + 8, bigEndian);
    return true;
}

// Inflates into the cache and returns null unless the stream gives exactly size bytes. Once the
// early checks pass, the previous cached result is gone even if inflating then fails.
void* DezIOFieldInstance::DecompressArray(const void* stored, int length, int size)
{
    if (length < 0 || size < 0)
        return nullptr;
    // A stream cannot inflate to more than about 1032 times its length: a count
    // beyond that is refused before the room for it is allocated.
    if (static_cast<long long>(size) > static_cast<long long>(length) * kMaxInflateRatio + 64)
        return nullptr;
    unsigned char* out = static_cast<unsigned char*>(ResetCache(static_cast<size_t>(size)));
    // No stored bytes can only stand for an empty array; the non-null pointer tells that apart
    // from a failure.
    if (length == 0)
        return size == 0 ? out : nullptr;
    return DezInflateExact(stored, static_cast<size_t>(length), out, static_cast<size_t>(size)) ? out : nullptr;
}

// Copies array i into storage that room supplies and returns the element count. The result is 0
// when nothing was copied, because the array is empty or room gave null, and -1 when the getter
// reports a deflated array it could not inflate. room must return space for the asked count of T.
// It may be called twice, the second time with another count, if the direct inflate fails and the
// getter then succeeds.
template <typename T>
int DezIOFieldInstance::GetValueArrayInto(int i, bool bigEndian, DezIOFieldList* list, void* (*room)(void*, int),
                                         void* context)
{
    // The common case of a large array, checked as GetBinaryArray checks it: straight
    // into the caller's storage. Everything else goes through the getter.
    const unsigned char* d = IsBinary() && !bigEndian && !std::is_same_v<T, bool> ? ValueData(i, 12) : nullptr;
    if (d && d[4] == 1)
    {
        const long long count = static_cast<int32_t>(Load32(d, false));
        const long long length = Load32(d + 8, false);
        const long long available = mSize - (d + 12 - reinterpret_cast<const unsigned char*>(mValues));
        const long long bytes = count * static_cast<long long>(sizeof(T));
        // All limits are tested before room is called, so a bad header does not make the caller
        // allocate. A count of 1000 doubles in 7 stored bytes asks for 8000 bytes against a limit
        // of 7288 and goes to the getter.
        if (count > 0 && length > 0 && length <= available && bytes < (1LL << 31) &&
            bytes <= length * kMaxInflateRatio + 64)
        {
            void* out = room(context, static_cast<int>(count));
            if (!out)
                return 0;
            if (DezInflateExact(d + 12, static_cast<size_t>(length), out, static_cast<size_t>(bytes)))
                return static_cast<int>(count);
            // A stream that is not of the stored count: the getter keeps what it holds.
        }
    }
    const DezIOFieldArray<T> array = GetArray<T>(i, bigEndian, list);
    if (!array.mValues)
        return -1;
    if (array.mCount <= 0 || (reinterpret_cast<uintptr_t>(array.mValues) & 15) != 0)
        return 0;
    void* out = room(context, array.mCount);
    if (!out)
        return 0;
    std::memcpy(out, array.mValues, static_cast<size_t>(array.mCount) * sizeof(T));
    return array.mCount;
}

template int DezIOFieldInstance::GetValueArrayInto<int>(int, bool, DezIOFieldList*, void* (*)(void*, int), void*);
template int DezIOFieldInstance::GetValueArrayInto<double>(int, bool, DezIOFieldList*, void* (*)(void*, int), void*);

// Decodes a binary array into one of three results: count 0 with the zero element when the array
// is absent, empty or cut off; a null pointer when a deflated one cannot be inflated; otherwise
// elements in the list or in the cache. The element size comes from T and not from the type code,
// so the caller must pick the matching getter.
template <typename T> DezIOFieldArray<T> DezIOFieldInstance::GetBinaryArray(int i, bool bigEndian)
{
    DezIOFieldArray<T> result;
    result.mValues = ZeroElement<T>();
    const unsigned char* d = ValueData(i, 12);
    if (!d)
        return result;
    long long count = static_cast<int32_t>(Load32(d, bigEndian));
    unsigned char encoding = d[4];
    long long length = Load32(d + 8, bigEndian);
    long long available = mSize - (d + 12 - reinterpret_cast<const unsigned char*>(mValues));
    // Unlike a string, an array running past the list is not shortened but yields no elements.
    if (length > available || (encoding != 0 && encoding != 1))
        return result;
    constexpr long long kSize = static_cast<long long>(sizeof(T));
    // A stored count that differs from the elements held: the elements both give are
    // kept, and the field reader names the array.
    auto mismatch = [&](long long held) {
        // Declared 10 and held 6 gives 6; declared 4 and held 6 gives 4; a negative declared count
        // gives all that is held.
        mCountMismatch = true;
        mDeclaredCount = count;
        mHeldCount = held;
        count = count >= 0 ? std::min(count, held) : held;
    };
    long long bytes = count * kSize;
    if (encoding == 1)
    {
        void* out = count >= 0 && bytes < (1LL << 31)
                        ? DecompressArray(d + 12, static_cast<int>(length), static_cast<int>(bytes))
                        : nullptr;
        // The stored count did not fit the stream, so its real size is measured and it is inflated
        // a second time. With 10 ints declared and 24 bytes inflated, 24 / 4 = 6 elements are
        // kept. If the stream holds more than declared, all of it is inflated but only the
        // declared number is reported.
        if (!out)
        {
            const long long inflated = DezInflatedSize(d + 12, static_cast<size_t>(length), mInflateLimit);
            // Passing the limit is recorded apart from damage, although both return null.
            if (inflated == -2)
                mOverLimit = true;
            if (inflated < 0 || inflated % kSize != 0 || inflated >= (1LL << 31))
                return DezIOFieldArray<T>{0, nullptr};
            out = DecompressArray(d + 12, static_cast<int>(length), static_cast<int>(inflated));
            if (!out)
                return DezIOFieldArray<T>{0, nullptr};
            mismatch(inflated / kSize);
        }
        if (count == 0)
            return result; // an empty stream: nothing to hand out but the zero element
        result.mCount = static_cast<int>(count);
        result.mValues = static_cast<const T*>(out);
    }
    else
    {
        // The whole elements decide: 10 bytes of ints hold 2, and the last 2 bytes are ignored.
        // With a declared count of 2 this is still marked as a mismatch, since 10 is not 8.
        if (length != bytes || count < 0)
        {
            mismatch(length / kSize);
            bytes = count * kSize;
        }
        if (count <= 0 || bytes >= (1LL << 31))
            return result;
        // Aligned little-endian elements are handed out where they lie (the list
        // places large arrays so): no copy.
        if (!bigEndian && !std::is_same_v<T, bool> && reinterpret_cast<uintptr_t>(d + 12) % 16 == 0)
        {
            result.mCount = static_cast<int>(count);
            result.mValues = reinterpret_cast<const T*>(d + 12);
            return result;
        }
        // Swapping and the bool clean-up below write to the elements, so those cases work on a
        // copy and the list stays as it was read. Unaligned elements are copied to the cache too.
        void* out = ResetCache(static_cast<size_t>(bytes));
        std::memcpy(out, d + 12, static_cast<size_t>(bytes));
        result.mCount = static_cast<int>(count);
        result.mValues = static_cast<const T*>(out);
    }
    // Casting const away is allowed here because the result lies in the cache by now: in-place
    // arrays returned earlier, and so did empty ones that point to the shared zero.
    if (bigEndian)
        SwapElements(const_cast<T*>(result.mValues), result.mCount);
    if constexpr (std::is_same_v<T, bool>)
    {
        // Stored bytes other than 0 and 1 are not valid bools: normalise them.
        unsigned char* p = reinterpret_cast<unsigned char*>(const_cast<T*>(result.mValues));
        // Done through unsigned char, because reading an invalid bool directly is undefined
        // behaviour; a stored 2 becomes 1.
        for (int e = 0; e < result.mCount; ++e)
            p[e] = p[e] != 0;
    }
    return result;
}

// Picks the single getter for T at compile time, so array elements in text follow the same
// conversion rules as lone values. The byte order argument is always false, as text has none, and
// for bool any non-zero integer is true.
template <typename T> T DezIOFieldInstance::GetAsciiElement(int i) const
{
    if constexpr (std::is_same_v<T, bool>)
        return GetValueI(i, false) != 0;
    else if constexpr (std::is_same_v<T, signed char>)
        return GetValueByte(i, false);
    else if constexpr (std::is_same_v<T, unsigned char>)
        return GetValueUByte(i, false);
    else if constexpr (std::is_same_v<T, short>)
        return GetValueShort(i, false);
    else if constexpr (std::is_same_v<T, unsigned short>)
        return GetValueUShort(i, false);
    else if constexpr (std::is_same_v<T, int>)
        return GetValueI(i, false);
    else if constexpr (std::is_same_v<T, unsigned int>)
        return GetValueUI(i, false);
    else if constexpr (std::is_same_v<T, long long>)
        return GetValueLL(i, false);
    else if constexpr (std::is_same_v<T, unsigned long long>)
        return GetValueULL(i, false);
    else if constexpr (std::is_same_v<T, float>)
        return GetValueF(i, false);
    else
        return GetValueD(i, false);
}

// Reads a text array, whose token is '*' followed by a count and whose values stand in a block at
// mBlockPosition in the file. That block is parsed into a temporary list, which must give exactly
// one field with one instance. The temporary list ends with the call, so the values are converted
// into the cache. Failures give count 0 with the zero element, never null.
template <typename T> DezIOFieldArray<T> DezIOFieldInstance::GetAsciiArray(int i, DezIOFieldList* list)
{
    DezIOFieldArray<T> result;
    result.mValues = ZeroElement<T>();
    const char* token = Token(i);
    if (!token || token[0] != '*' || !list || mBlockPosition <= 0)
        return result;
    const DezNumberScan<long long> count = DezScanInteger<long long>(token + 1);
    // Without a number after '*' the count is -1, which is recorded as a mismatch and leaves all
    // values held in use.
    long long n = count.found() ? count.value : -1;
    DezIOFieldList temp(list->GetFile(), mBlockPosition, false, false, list->GetBinaryType(), nullptr);
    temp.Parse();
    if (temp.GetFieldCount() != 1)
        return result;
    DezIOField* field = temp.GetField(0);
    if (!field || field->GetInstanceCount() != 1)
        return result;
    DezIOFieldInstance* values = field->GetInstance(0);
    if (!values)
        return result;
    // The count is checked against the values present before any room is made; a
    // count that differs keeps the values both give, and the field reader names the array.
    const long long held = values->GetValueCount();
    // A token *4 with three values in its block keeps three; *2 with three values keeps the first
    // two.
    if (held != n)
    {
        mCountMismatch = true;
        mDeclaredCount = n;
        mHeldCount = held;
        n = n >= 0 ? std::min(n, held) : held;
    }
    if (n <= 0 || n * static_cast<long long>(sizeof(T)) >= (1LL << 31))
        return result;
    T* out = static_cast<T*>(ResetCache(static_cast<size_t>(n) * sizeof(T)));
    for (int k = 0; k < static_cast<int>(n); ++k)
        out[k] = values->GetAsciiElement<T>(k);
    result.mCount = static_cast<int>(n);
    result.mValues = out;
    return result;
}

// The byte order matters only to the binary branch and the list only to the text branch, where a
// null list gives an empty array.
template <typename T>
DezIOFieldArray<T> DezIOFieldInstance::GetArray(int i, bool bigEndian, DezIOFieldList* list)
{
    if (IsBinary())
        return GetBinaryArray<T>(i, bigEndian);
    return GetAsciiArray<T>(i, list);
}

// This getter and those below only fix the element type. The array they return stays the property
// of the instance or of its buffer, so the caller copies what it needs to keep.
DezIOFieldArray<signed char> DezIOFieldInstance::GetValueArraySBytes(int i, bool be, DezIOFieldList* l)
{
    return GetArray<signed char>(i, be, l);
}
DezIOFieldArray<unsigned char> DezIOFieldInstance::GetValueArrayBytes(int i, bool be, DezIOFieldList* l)
{
    return GetArray<unsigned char>(i, be, l);
}
DezIOFieldArray<bool> DezIOFieldInstance::GetValueArrayB(int i, bool be, DezIOFieldList* l)
{
    return GetArray<bool>(i, be, l);
}
DezIOFieldArray<short> DezIOFieldInstance::GetValueArrayShort(int i, bool be, DezIOFieldList* l)
{
    return GetArray<short>(i, be, l);
}
DezIOFieldArray<unsigned short> DezIOFieldInstance::GetValueArrayUShort(int i, bool be, DezIOFieldList* l)
{
    return GetArray<unsigned short>(i, be, l);
}
DezIOFieldArray<int> DezIOFieldInstance::GetValueArrayI(int i, bool be, DezIOFieldList* l)
{
    return GetArray<int>(i, be, l);
}
DezIOFieldArray<unsigned int> DezIOFieldInstance::GetValueArrayUI(int i, bool be, DezIOFieldList* l)
{
    return GetArray<unsigned int>(i, be, l);
}
DezIOFieldArray<long long> DezIOFieldInstance::GetValueArrayLL(int i, bool be, DezIOFieldList* l)
{
    return GetArray<long long>(i, be, l);
}
DezIOFieldArray<unsigned long long> DezIOFieldInstance::GetValueArrayULL(int i, bool be, DezIOFieldList* l)
{
    return GetArray<unsigned long long>(i, be, l);
}
// Binary float and double arrays are handed out with their stored bits, tiny magnitudes included;
// text elements pass through GetValueF or GetValueD and have those read as zero.
DezIOFieldArray<float> DezIOFieldInstance::GetValueArrayF(int i, bool be, DezIOFieldList* l)
{
    return GetArray<float>(i, be, l);
}
DezIOFieldArray<double> DezIOFieldInstance::GetValueArrayD(int i, bool be, DezIOFieldList* l)
{
    return GetArray<double>(i, be, l);
}

// Instantiated for every element type the array getters offer, so that units which see only the
// declaration can link. A getter for a new type needs its line here as well if other units use its
// zero element.
template const signed char* DezIOFieldInstance::ZeroElement<signed char>();
template const unsigned char* DezIOFieldInstance::ZeroElement<unsigned char>();
template const bool* DezIOFieldInstance::ZeroElement<bool>();
template const short* DezIOFieldInstance::ZeroElement<short>();
template const unsigned short* DezIOFieldInstance::ZeroElement<unsigned short>();
template const int* DezIOFieldInstance::ZeroElement<int>();
template const unsigned int* DezIOFieldInstance::ZeroElement<unsigned int>();
template const long long* DezIOFieldInstance::ZeroElement<long long>();
template const unsigned long long* DezIOFieldInstance::ZeroElement<unsigned long long>();
template const float* DezIOFieldInstance::ZeroElement<float>();
template const double* DezIOFieldInstance::ZeroElement<double>();

} // namespace diviva
