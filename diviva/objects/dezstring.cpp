/*
 * Implements a byte string whose characters sit in one heap block behind a small header, plus
 * C-locale formatting and conversion between UTF-8 and wide text. Assignments of text and numbers
 * go through AssignBytes and appends through AppendBytes; both get room from Reserve and finish
 * with SetLength. A string without a block points at the shared gNullString, so the header may be
 * touched only after Owns holds or a buffer was just reserved. Writable access marks the cached
 * length unknown, and GetLen then rescans for the first NUL. Substring, case and padding methods
 * build new strings, while replacing text builds a result and swaps it in.
 */
#include "diviva/objects/dezstring.h"

#include "diviva/objects/dezalloc.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace diviva
{

// Ownership is decided by comparing with this address, so there must be exactly one such object,
// and its byte must stay 0 because strings without a block read it as their text.
char gNullString[1] = {0};

namespace
{

// Number texts: "%d" and "%f" exactly, but never through the process locale.
size_t FormatInt(char (&buffer)[24], int value)
{
    // to_chars writes no terminator, so callers must use the returned length. The longest int,
    // "-2147483648", takes 11 of the 24 bytes.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return static_cast<size_t>(result.ptr - buffer);
}

// Large enough for "%f" of every double (up to 309 integer digits).
constexpr size_t kDoubleTextSize = 400;

// Gives six decimals, so 1.5 becomes "1.500000". The longest result is a sign, 309 digits, a point
// and 6 decimals, 317 bytes in all. A failed conversion returns 0, which empties the string on
// assignment and adds nothing on append.
size_t FormatDouble(char (&buffer)[kDoubleTextSize], double value)
{
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return 0;
    return static_cast<size_t>(result.ptr - buffer);
}

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool AsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Folds both sides to lower case and returns the difference of the first unequal bytes: "Abc"
// against "abd" gives -1. Comparing as unsigned char puts bytes from 0x80 up after ASCII, and the
// test for 0 stops the loop at a common end.
int AsciiCaseCompare(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char ca = static_cast<unsigned char>(AsciiLower(*a));
        unsigned char cb = static_cast<unsigned char>(AsciiLower(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// A count whose low 32 bits read as a signed number are negative is refused by
// the sizing rules (so (size_t)-1 means "nothing", not "the rest").
inline bool CountRefused(size_t count) { return static_cast<int32_t>(static_cast<uint32_t>(count)) < 0; }

// Target for out-of-range writes through operator[]. Being thread_local, it keeps such writes in
// different threads apart; within one thread, all out-of-range references share this byte.
thread_local char tScratchByte = 0;

} // namespace

// ---------------------------------------------------------------------------
// Buffer management

void DezString::Release()
{
    if (Owns())
        DezFree(GetHeader());
    mData = gNullString;
}

// Makes room for n bytes plus the terminator and keeps the current text. Growth at least doubles:
// with capacity 10, asking for 11 gives 20, while asking for 25 gives 25. The block may move, so
// pointers into the old buffer are no longer valid afterwards.
void DezString::Reserve(size_t n)
{
    // Read before reallocating, since GetLen also resolves an unknown length; the real value is
    // then written to the header below.
    size_t length = Owns() ? GetLen() : 0;
    if (Owns() && GetHeader()->capacity >= n)
        return;
    size_t capacity = n;
    if (Owns())
    {
        size_t grown = GetHeader()->capacity * 2;
        if (grown > capacity)
            capacity = grown;
    }
    // Keeps the sum of header, text and terminator from wrapping round to a small allocation.
    if (capacity > SIZE_MAX - sizeof(Header) - 1)
        throw std::bad_alloc();
    void* block = DezRealloc(Owns() ? GetHeader() : nullptr, sizeof(Header) + capacity + 1);
    Header* header = static_cast<Header*>(block);
    header->capacity = capacity;
    header->length = length;
    mData = reinterpret_cast<char*>(header + 1);
    // A first allocation holds no text yet, so it needs its own terminator; existing text brings
    // its NUL along in the reallocated block.
    if (length == 0)
        mData[0] = 0;
}

// Needs an owned buffer with capacity of at least n. Without one, this would write to the shared
// byte and to memory in front of it.
void DezString::SetLength(size_t n)
{
    mData[n] = 0;
    GetHeader()->length = n;
}

void DezString::AssignBytes(const char* bytes, size_t n)
{
    if (n == 0)
    {
        Release();
        return;
    }
    // Releasing or overwriting the buffer first would destroy the source, as when a string is
    // assigned a tail of itself. After the swap, the local copy frees the old block.
    if (Owns() && bytes >= mData && bytes <= mData + GetHeader()->capacity)
    {
        // Source inside our own buffer: copy it out first.
        DezString copy(bytes, n);
        Swap(copy);
        return;
    }
    // Reuses the block only if it fits without being far too large. For n = 10, capacities 10 to
    // 52 are kept; a larger one is released so that a short text does not hold on to a big block.
    if (Owns() && GetHeader()->capacity >= n && GetHeader()->capacity <= 2 * n + 32)
    {
        std::memcpy(mData, bytes, n);
        SetLength(n);
        return;
    }
    Release();
    Reserve(n);
    std::memcpy(mData, bytes, n);
    SetLength(n);
}

// Adds n bytes over the old terminator and writes a new one. With n = 0 it returns before looking
// at bytes, so a null pointer is allowed then.
void DezString::AppendBytes(const char* bytes, size_t n)
{
    if (n == 0)
        return;
    size_t length = GetLen();
    if (length > SIZE_MAX - n - sizeof(Header) - 1)
        throw std::bad_alloc();
    // Reserve may move the block and leave bytes dangling, as in s += s. The copy has its own
    // buffer, so the nested call does not come back into this branch.
    if (Owns() && bytes >= mData && bytes <= mData + GetHeader()->capacity)
    {
        DezString copy(bytes, n);
        AppendBytes(copy.mData, n);
        return;
    }
    Reserve(length + n);
    std::memcpy(mData + length, bytes, n);
    SetLength(length + n);
}

// Drops the old text and makes a terminated buffer whose n bytes the caller must fill. With n = 0
// it returns true but owns nothing, so callers must not write then.
bool DezString::AllocFresh(size_t n)
{
    Release();
    if (n == 0)
        return true;
    // The order matters: (size_t)-1 is refused by the first test before n + 1 could wrap to 0. The
    // largest size accepted is 2147483646.
    if (CountRefused(n) || n + 1 > static_cast<size_t>(INT32_MAX))
        return false;
    Reserve(n);
    SetLength(n);
    return true;
}

// ---------------------------------------------------------------------------
// Construction and assignment

DezString::DezString(char c, size_t n) : mData(gNullString)
{
    if (AllocFresh(n) && n > 0)
    {
        std::memset(mData, c, n);
        // A fill of NUL bytes leaves the logical text empty.
        GetHeader()->length = c ? n : 0;
        if (!c)
            Release();
    }
}

// Copies n bytes whatever they hold, so text must have n readable bytes. The length still ends at
// the first NUL: the five bytes 'a', 'b', 0, 'c', 'd' are all stored, but GetLen gives 2.
DezString::DezString(const char* text, size_t n) : mData(gNullString)
{
    if (text && n > 0)
    {
        Reserve(n);
        std::memcpy(mData, text, n);
        mData[n] = 0;
        GetHeader()->length = std::strlen(mData);
    }
}

DezString::DezString(const char* text) : mData(gNullString)
{
    if (text)
        AssignBytes(text, std::strlen(text));
}

DezString::DezString(const DezString& other) : mData(gNullString) { AssignBytes(other.mData, other.GetLen()); }

// The number constructors set mData to gNullString first because the assignment they call inspects
// the current buffer.
DezString::DezString(int value) : mData(gNullString) { *this = value; }
DezString::DezString(float value) : mData(gNullString) { *this = static_cast<double>(value); }
DezString::DezString(double value) : mData(gNullString) { *this = value; }

DezString::~DezString() { Release(); }

DezString& DezString::operator=(const DezString& other)
{
    if (this != &other)
        AssignBytes(other.mData, other.GetLen());
    return *this;
}

// Takes over the other string's block and leaves that string at gNullString, so its destructor
// does not free the block a second time.
DezString& DezString::operator=(DezString&& other) noexcept
{
    if (this != &other)
    {
        Release();
        mData = other.mData;
        other.mData = gNullString;
    }
    return *this;
}

DezString& DezString::operator=(const char* text)
{
    if (!text)
        Release();
    else
        AssignBytes(text, std::strlen(text));
    return *this;
}

DezString& DezString::operator=(char c)
{
    if (AllocFresh(1))
    {
        mData[0] = c;
        // A lone NUL is an empty text, so the one-byte block is given back.
        if (!c)
            Release();
    }
    return *this;
}

DezString& DezString::operator=(int value)
{
    char buffer[24];
    AssignBytes(buffer, FormatInt(buffer, value));
    return *this;
}

DezString& DezString::operator=(float value) { return *this = static_cast<double>(value); }

DezString& DezString::operator=(double value)
{
    char buffer[kDoubleTextSize];
    AssignBytes(buffer, FormatDouble(buffer, value));
    return *this;
}

DezString& DezString::Copy(const char* text, size_t n)
{
    if (!text)
    {
        Release();
        return *this;
    }
    // strnlen stops at n, so text needs no terminator if its first n bytes are readable.
    AssignBytes(text, strnlen(text, n));
    return *this;
}

void DezString::Swap(DezString& other) noexcept
{
    char* t = mData;
    mData = other.mData;
    other.mData = t;
}

DezString& DezString::Clear()
{
    Release();
    return *this;
}

// ---------------------------------------------------------------------------
// Access

char* DezString::Buffer()
{
    // The cache is dropped at this call, not at the later write. After a GetLen call, fetch the
    // pointer again before storing a NUL, or the cached length will be too long. An empty string
    // returns the shared byte, which must not be changed.
    if (Owns())
        GetHeader()->length = kUnknownLength;
    return mData;
}

// Although const, this may update the header: an unknown length is measured once with strlen and
// then cached.
size_t DezString::GetLen() const
{
    if (!Owns())
        return 0;
    Header* header = GetHeader();
    if (header->length == kUnknownLength)
        header->length = std::strlen(mData);
    return header->length;
}

char DezString::operator[](int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= GetLen())
        return 0;
    return mData[i];
}

// Handing out a reference may let the caller store a NUL, so each in-range access drops the cached
// length, even when the caller only reads. The next access then measures the text again.
char& DezString::operator[](int i)
{
    if (i < 0 || static_cast<size_t>(i) >= GetLen())
    {
        // Clears whatever an earlier out-of-range write left, so that reading outside the text
        // gives 0.
        tScratchByte = 0;
        return tScratchByte;
    }
    GetHeader()->length = kUnknownLength;
    return mData[i];
}

// ---------------------------------------------------------------------------
// Concatenation

DezString& DezString::operator+=(const DezString& other)
{
    AppendBytes(other.mData, other.GetLen());
    return *this;
}

DezString& DezString::operator+=(const char* text)
{
    if (text)
        AppendBytes(text, std::strlen(text));
    return *this;
}

DezString& DezString::operator+=(char c)
{
    // Appending a NUL would count it in the cached length although the text ends before it.
    if (c)
        AppendBytes(&c, 1);
    return *this;
}

DezString& DezString::operator+=(int value)
{
    char buffer[24];
    AppendBytes(buffer, FormatInt(buffer, value));
    return *this;
}

DezString& DezString::operator+=(float value) { return *this += static_cast<double>(value); }

DezString& DezString::operator+=(double value)
{
    char buffer[kDoubleTextSize];
    AppendBytes(buffer, FormatDouble(buffer, value));
    return *this;
}

DezString& DezString::Append(const char* text, size_t n)
{
    // Differs from operator+=, where a null text leaves the string as it was; here null or n = 0
    // discards the existing content.
    if (!text || n == 0)
    {
        Release();
        return *this;
    }
    AppendBytes(text, strnlen(text, n));
    return *this;
}

namespace
{
// The type of each operand selects the operator+= overload, so numbers are formatted, and a null
// text or a NUL character adds nothing.
template <typename A, typename B> DezString Concat(const A& a, const B& b)
{
    DezString r;
    r += a;
    r += b;
    return r;
}
} // namespace

DezString operator+(const DezString& a, const DezString& b) { return Concat(a, b); }
DezString operator+(const DezString& a, char b) { return Concat(a, b); }
DezString operator+(char a, const DezString& b) { return Concat(a, b); }
DezString operator+(const DezString& a, const char* b) { return Concat(a, b); }
DezString operator+(const char* a, const DezString& b) { return Concat(a, b); }
DezString operator+(const DezString& a, int b) { return Concat(a, b); }
DezString operator+(int a, const DezString& b) { return Concat(a, b); }
DezString operator+(const DezString& a, float b) { return Concat(a, b); }
DezString operator+(float a, const DezString& b) { return Concat(a, b); }
DezString operator+(const DezString& a, double b) { return Concat(a, b); }

// ---------------------------------------------------------------------------
// Search and replace

int DezString::Find(char c, size_t start) const
{
    size_t length = GetLen();
    // Clamping keeps length - start from wrapping. The terminator is outside the searched range,
    // so looking for NUL gives -1.
    if (start > length)
        start = length;
    const void* hit = std::memchr(mData + start, c, length - start);
    return hit ? static_cast<int>(static_cast<const char*>(hit) - mData) : -1;
}

int DezString::ReverseFind(char c) const
{
    size_t length = GetLen();
    if (!c)
        return -1;
    // i runs one above the index examined, which lets the unsigned counter stop cleanly at 0.
    for (size_t i = length; i > 0; --i)
        if (mData[i - 1] == c)
            return static_cast<int>(i - 1);
    return -1;
}

int DezString::FindOneOf(const char* set, size_t start) const
{
    if (!set)
        return -1;
    size_t length = GetLen();
    if (start > length)
        return -1;
    size_t offset = std::strcspn(mData + start, set);
    // strcspn stops at the terminator when nothing matches, so an offset that reaches length means
    // not found.
    return start + offset < length ? static_cast<int>(start + offset) : -1;
}

int DezString::Find(const char* pattern, size_t start) const
{
    if (!pattern)
        return 0;
    size_t length = GetLen();
    if (start > length)
        start = length;
    // An empty pattern matches at the clamped start: searching "abc" from 10 gives 3.
    const char* hit = std::strstr(mData + start, pattern);
    return hit ? static_cast<int>(hit - mData) : -1;
}

bool DezString::FindAndReplace(const char* find, const char* replacement, size_t start)
{
    if (!find)
        return false;
    int at = Find(find, start);
    if (at < 0)
        return false;
    size_t findLength = std::strlen(find);
    // The result is built apart from this string, so find and replacement may point into it; the
    // old buffer lives until after the swap. A null replacement just removes the match.
    DezString result(mData, static_cast<size_t>(at));
    result += replacement;
    result += mData + at + findLength;
    Swap(result);
    return true;
}

// Copies the stretches between matches and the replacements into a new string. Matches are taken
// left to right without overlap: replacing "aa" by "b" in "aaa" gives "ba".
bool DezString::ReplaceAll(const char* find, const char* replacement)
{
    // An empty pattern would match after every insertion without end.
    if (!find || !*find)
        return false;
    size_t findLength = std::strlen(find);
    size_t replacementLength = replacement ? std::strlen(replacement) : 0;
    size_t length = GetLen();
    DezString result;
    size_t position = 0; // end of the last replacement in the result
    size_t read = 0;
    bool replaced = false;
    while (read <= length)
    {
        const char* hit = std::strstr(mData + read, find);
        if (!hit)
            break;
        size_t at = static_cast<size_t>(hit - mData);
        result.AppendBytes(mData + read, at - read);
        result.AppendBytes(replacement, replacementLength);
        position = result.GetLen();
        read = at + findLength;
        replaced = true;
    }
    if (!replaced)
        return false;
    result.AppendBytes(mData + read, length - read);
    Swap(result);
    // False does not mean unchanged: removing "x" from "xab" leaves "ab", but the last replacement
    // ends at position 0, so the result is false.
    return position != 0;
}

bool DezString::ReplaceAll(char find, char replacement)
{
    size_t length = GetLen();
    bool any = false;
    for (size_t i = 0; i < length; ++i)
        if (mData[i] == find)
        {
            mData[i] = replacement;
            any = true;
        }
    // Storing a NUL ends the text at the first replaced byte, so the length must be measured
    // again: replacing ',' by NUL in "a,b,c" leaves "a".
    if (any && !replacement && Owns())
        GetHeader()->length = kUnknownLength;
    return any;
}

// ---------------------------------------------------------------------------
// Substrings

DezString DezString::Mid(size_t first, size_t count) const
{
    size_t length = GetLen();
    if (count == 0 || first >= length || CountRefused(count))
        return DezString();
    // Comparing with the remaining length avoids the overflow that first + count could cause.
    // Mid(3, 10) of "hello" gives "lo".
    if (count > length - first)
        count = length - first;
    return DezString(mData + first, count);
}

DezString DezString::Mid(size_t first) const
{
    size_t length = GetLen();
    if (first >= length)
        return DezString();
    return DezString(mData + first, length - first);
}

DezString DezString::Left(size_t count) const
{
    size_t length = GetLen();
    if (count == 0 || CountRefused(count))
        return DezString();
    return DezString(mData, count < length ? count : length);
}

DezString DezString::Right(size_t count) const
{
    size_t length = GetLen();
    if (count == 0 || CountRefused(count))
        return DezString();
    if (count > length)
        count = length;
    return DezString(mData + length - count, count);
}

// ---------------------------------------------------------------------------
// Case, filling and tokens

DezString DezString::Upper() const
{
    DezString r(*this);
    size_t length = r.GetLen();
    for (size_t i = 0; i < length; ++i)
        r.mData[i] = AsciiUpper(r.mData[i]);
    return r;
}

DezString DezString::Lower() const
{
    DezString r(*this);
    size_t length = r.GetLen();
    for (size_t i = 0; i < length; ++i)
        r.mData[i] = AsciiLower(r.mData[i]);
    return r;
}

// Cuts with Left first, so longer text is shortened even for an unknown type. A refused length
// makes Left return an empty string, which is returned as it is.
DezString DezString::Pad(EPaddingType type, size_t length, char fill) const
{
    DezString cut = Left(length);
    size_t have = cut.GetLen();
    if (have >= length || CountRefused(length) || (type != eRight && type != eLeft && type != eBoth))
        return cut;
    size_t missing = length - have;
    // With eBoth, an odd leftover goes to the end: "ab" padded to 5 lacks 3 bytes and gets 1
    // before and 2 after.
    size_t before = type == eLeft ? missing : type == eBoth ? missing / 2 : 0;
    size_t after = missing - before;
    DezString r;
    r.Reserve(length);
    std::memset(r.mData, fill, before);
    std::memcpy(r.mData + before, cut.mData, have);
    std::memset(r.mData + before + have, fill, after);
    r.SetLength(length);
    // NUL filling may end the text early, so the length is left to be measured: on the left it
    // makes the text empty, on the right it adds nothing to GetLen.
    if (!fill)
        r.GetHeader()->length = kUnknownLength;
    return r;
}

DezString DezString::UnPad(EPaddingType type, char fill) const
{
    size_t begin = 0;
    size_t end = GetLen();
    auto strip = [fill](char c) { return fill ? c == fill : AsciiSpace(c); };
    // Each test excludes only the opposite side, so eBoth runs both loops. The end is stripped
    // first, and text made only of fill bytes leaves begin equal to end, which gives an empty
    // string.
    if (type != eLeft)
        while (end > begin && strip(mData[end - 1]))
            --end;
    if (type != eRight)
        while (begin < end && strip(mData[begin]))
            ++begin;
    return DezString(mData + begin, end - begin);
}

// Skips a run of delimiters, then a run of other bytes, so leading, trailing and repeated
// delimiters make no empty tokens: " a  b " has 2. Without delimiters, a non-empty text is one
// token.
int DezString::GetTokenCount(const char* delimiters) const
{
    if (!delimiters)
        delimiters = "";
    int count = 0;
    const char* p = mData;
    while (*p)
    {
        p += std::strspn(p, delimiters);
        if (!*p)
            break;
        ++count;
        p += std::strcspn(p, delimiters);
    }
    return count;
}

// Walks the text as GetTokenCount does, so valid indexes run from 0 to that count minus 1. With
// ",", index 1 of "a,,b" is "b".
DezString DezString::GetToken(int index, const char* delimiters) const
{
    if (index < 0)
        return DezString();
    if (!delimiters)
        delimiters = "";
    int current = 0;
    const char* p = mData;
    while (*p)
    {
        p += std::strspn(p, delimiters);
        if (!*p)
            break;
        size_t tokenLength = std::strcspn(p, delimiters);
        if (current == index)
            return DezString(p, tokenLength);
        ++current;
        p += tokenLength;
    }
    return DezString();
}

// ---------------------------------------------------------------------------
// Comparison

int DezString::Compare(const char* other) const { return std::strcmp(mData, other ? other : ""); }

int DezString::CompareNoCase(const char* other) const { return AsciiCaseCompare(mData, other ? other : ""); }

// ---------------------------------------------------------------------------
// Formatted print and wide strings

int DIVIVA_sprintf(char* buffer, size_t size, const char* format, ...)
{
    if (!buffer || size == 0 || !format)
        return 0;
    // Created once and kept for the life of the process. uselocale switches only the calling
    // thread, so other threads keep their locale; if creation failed, the current locale is used.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    // The thread's former locale must be restored before either return below, or the caller would
    // go on in the "C" locale.
    if (cLocale)
        uselocale(previous);
    if (wanted < 0)
    {
        buffer[0] = 0;
        return 0;
    }
    // vsnprintf reports the length it wanted, not what fitted: "12345" with size 4 stores "123"
    // and returns 3.
    return static_cast<size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}

// Decodes one sequence per pass and refuses the whole text at the first bad one. The caller owns
// the block. outLength is set only when a block is returned, and gives its size: a two-byte "é"
// reports 3, though it holds one character and the terminator.
bool DezUTF8ToWC(const char* text, wchar_t*& out, size_t* outLength)
{
    out = nullptr;
    if (!text)
        return true;
    size_t length = std::strlen(text);
    // Each character uses at least one input byte, so this many wide characters plus a terminator
    // are enough.
    size_t capacity = length + 1;
    wchar_t* wide = static_cast<wchar_t*>(DezMalloc(DezAllocSize(capacity, sizeof(wchar_t))));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    size_t n = 0;
    while (p < end)
    {
        unsigned char lead = *p;
        uint32_t cp;
        int extra;
        // Smallest value that needs this sequence length. It rejects overlong forms: the bytes C0
        // 80 decode to 0, which is below 0x80.
        uint32_t minimum;
        if (lead < 0x80)
        {
            cp = lead;
            extra = 0;
            minimum = 0;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            cp = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            cp = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            cp = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        }
        else
        {
            DezFree(wide);
            return false;
        }
        // The sequence needs extra + 1 bytes. With lead E2 and only 2 bytes left, 2 <= 2 refuses
        // it before the loop reads past the text.
        if (end - p <= extra)
        {
            DezFree(wide);
            return false;
        }
        for (int i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xC0) != 0x80)
            {
                DezFree(wide);
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, the
            // euro sign.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            DezFree(wide);
            return false;
        }
        // Stores one wchar_t per code point, which needs a 32-bit wchar_t as on Linux; 16 bits
        // would cut values above 0xFFFF.
        wide[n++] = static_cast<wchar_t>(cp);
        p += extra + 1;
    }
    wide[n] = 0;
    out = wide;
    if (outLength)
        *outLength = capacity;
    return true;
}

// Encodes each wide character by itself. Surrogates are refused, so UTF-16 pairs are not joined.
// The caller owns the block, and outLength receives its allocated size rather than the text
// length.
bool DezWCToUTF8(const wchar_t* text, char*& out, size_t* outLength)
{
    out = nullptr;
    if (!text)
        return true;
    size_t length = std::wcslen(text);
    // A character needs at most 4 bytes, so 8 for each leaves ample room, and the 8 added below
    // hold the terminator even for an empty text.
    size_t bytes = DezAllocSize(length, 8);
    if (bytes > SIZE_MAX - 8)
        throw std::bad_alloc();
    bytes += 8;
    char* narrow = static_cast<char*>(DezMalloc(bytes));
    size_t n = 0;
    for (size_t i = 0; i < length; ++i)
    {
        // A negative wchar_t turns into a huge unsigned value here and is refused by the range
        // test.
        uint32_t cp = static_cast<uint32_t>(text[i]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            DezFree(narrow);
            return false;
        }
        if (cp < 0x80)
            narrow[n++] = static_cast<char>(cp);
        else if (cp < 0x800)
        {
            narrow[n++] = static_cast<char>(0xC0 | (cp >> 6));
            narrow[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            narrow[n++] = static_cast<char>(0xE0 | (cp >> 12));
            narrow[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            narrow[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            // Splits 21 bits as 3, 6, 6 and 6: 0x1F600 becomes F0 9F 98 80.
            narrow[n++] = static_cast<char>(0xF0 | (cp >> 18));
            narrow[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            narrow[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            narrow[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    narrow[n] = 0;
    out = narrow;
    if (outLength)
        *outLength = bytes;
    return true;
}

} // namespace diviva
