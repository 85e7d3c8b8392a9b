// DezString: the byte string of the whole library (UTF-8 where text is meant).
//
// The object is one pointer to a NUL-terminated buffer; an empty string points to
// the shared byte gNullString. A non-empty buffer sits in a DezMalloc block behind a
// small header that caches the length and capacity, so appends are amortised O(1).
// Code that writes through the non-const Buffer() or operator[] may shorten the
// text by storing a NUL; the cached length is then recomputed on next use, so the
// logical text always ends at the first NUL, as with a plain C buffer.
#pragma once

#include <cstddef>
#include <cwchar>

namespace diviva
{

/// The shared empty text; holds a single 0 and is never freed.
extern char gNullString[1];

class DezString
{
public:
    enum EPaddingType
    {
        eRight = 0, ///< pad or strip at the end
        eLeft = 1,  ///< at the start
        eBoth = 2
    };

    DezString() : mData(gNullString) {}
    /// n copies of c.
    DezString(char c, size_t n);
    /// Exactly n bytes of text (embedded NULs included) followed by a NUL.
    DezString(const char* text, size_t n);
    DezString(const char* text);
    DezString(const DezString& other);
    DezString(DezString&& other) noexcept : mData(other.mData) { other.mData = gNullString; }
    /// The number as "%d".
    explicit DezString(int value);
    /// The number as "%f" (six decimals).
    explicit DezString(float value);
    explicit DezString(double value);
    ~DezString();

    DezString& operator=(const DezString& other);
    DezString& operator=(DezString&& other) noexcept;
    DezString& operator=(const char* text);
    DezString& operator=(char c);
    DezString& operator=(int value);
    DezString& operator=(float value);
    DezString& operator=(double value);

    /// The first min(n, strlen(text)) bytes of text; null empties the string.
    DezString& Copy(const char* text, size_t n);
    /// Exchanges the two buffers.
    void Swap(DezString& other) noexcept;
    /// Frees the buffer and returns to empty.
    DezString& Clear();

    /// The buffer, never null.
    const char* Buffer() const { return mData; }
    /// The buffer for writing in place (at most GetLen() bytes).
    char* Buffer();
    operator const char*() const { return mData; }

    /// Length up to the first NUL.
    size_t GetLen() const;
    size_t Size() const { return GetLen(); }
    bool IsEmpty() const { return !mData || mData[0] == 0; }

    /// The byte at i, or 0 outside the text.
    char operator[](int i) const;
    /// A reference to the byte at i; outside the text, a scratch byte that holds 0.
    char& operator[](int i);

    DezString& operator+=(const DezString& other);
    DezString& operator+=(const char* text);
    DezString& operator+=(char c);
    DezString& operator+=(int value);
    DezString& operator+=(float value);
    DezString& operator+=(double value);
    /// Appends text up to its NUL but at most n bytes; a null text or n = 0 empties the string.
    DezString& Append(const char* text, size_t n);

    /// First c at or after start, or -1.
    int Find(char c, size_t start = 0) const;
    /// Last c, or -1.
    int ReverseFind(char c) const;
    /// First byte at or after start that is one of set's bytes, or -1.
    int FindOneOf(const char* set, size_t start = 0) const;
    /// First occurrence of pattern at or after start, or -1; 0 for a null pattern.
    int Find(const char* pattern, size_t start = 0) const;
    /// Replaces the first occurrence of find at or after start.
    bool FindAndReplace(const char* find, const char* replacement, size_t start = 0);
    /// Replaces every occurrence, never searching inserted text again; true when the
    /// end of the last replacement is not at position 0.
    bool ReplaceAll(const char* find, const char* replacement);
    /// Replaces every byte find by replacement; true when one was replaced.
    bool ReplaceAll(char find, char replacement);

    DezString Mid(size_t first, size_t count) const;
    DezString Mid(size_t first) const;
    DezString Left(size_t count) const;
    DezString Right(size_t count) const;

    /// ASCII upper- and lower-case copies (independent of the process locale).
    DezString Upper() const;
    DezString Lower() const;
    /// Cut to length, then fill the missing bytes at the end, start or both.
    DezString Pad(EPaddingType type, size_t length, char fill = ' ') const;
    /// Strip runs of fill (white space when fill is 0) at the end and/or start.
    DezString UnPad(EPaddingType type, char fill = '\0') const;

    /// Number of maximal runs of bytes that are not delimiters.
    int GetTokenCount(const char* delimiters = " ") const;
    /// The token of that index, or empty.
    DezString GetToken(int index, const char* delimiters = " ") const;

    /// strcmp with null read as "".
    int Compare(const char* other) const;
    /// strcasecmp (ASCII) with null read as "".
    int CompareNoCase(const char* other) const;

private:
    struct Header
    {
        size_t length; ///< kUnknownLength after the buffer was handed out for writing
        size_t capacity;
    };
    static constexpr size_t kUnknownLength = ~size_t(0);

    Header* GetHeader() const { return reinterpret_cast<Header*>(mData) - 1; }
    bool Owns() const { return mData != gNullString; }
    void Release();
    void AssignBytes(const char* bytes, size_t n);
    void AppendBytes(const char* bytes, size_t n);
    /// Fresh buffer of n bytes (NUL at n); false and empty when n is absurd.
    bool AllocFresh(size_t n);
    void Reserve(size_t n);
    void SetLength(size_t n);

    char* mData;
};

DezString operator+(const DezString& a, const DezString& b);
DezString operator+(const DezString& a, char b);
DezString operator+(char a, const DezString& b);
DezString operator+(const DezString& a, const char* b);
DezString operator+(const char* a, const DezString& b);
DezString operator+(const DezString& a, int b);
DezString operator+(int a, const DezString& b);
DezString operator+(const DezString& a, float b);
DezString operator+(float a, const DezString& b);
DezString operator+(const DezString& a, double b);

inline bool operator==(const DezString& a, const DezString& b) { return a.Compare(b.Buffer()) == 0; }
inline bool operator!=(const DezString& a, const DezString& b) { return a.Compare(b.Buffer()) != 0; }
inline bool operator<(const DezString& a, const DezString& b) { return a.Compare(b.Buffer()) < 0; }
inline bool operator<=(const DezString& a, const DezString& b) { return a.Compare(b.Buffer()) <= 0; }
inline bool operator>(const DezString& a, const DezString& b) { return a.Compare(b.Buffer()) > 0; }
inline bool operator>=(const DezString& a, const DezString& b) { return a.Compare(b.Buffer()) >= 0; }
inline bool operator==(const DezString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator!=(const DezString& a, const char* b) { return a.Compare(b) != 0; }
inline bool operator<(const DezString& a, const char* b) { return a.Compare(b) < 0; }
inline bool operator<=(const DezString& a, const char* b) { return a.Compare(b) <= 0; }
inline bool operator>(const DezString& a, const char* b) { return a.Compare(b) > 0; }
inline bool operator>=(const DezString& a, const char* b) { return a.Compare(b) >= 0; }
inline bool operator==(const char* a, const DezString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const char* a, const DezString& b) { return b.Compare(a) != 0; }
inline bool operator<(const char* a, const DezString& b) { return b.Compare(a) > 0; }
inline bool operator<=(const char* a, const DezString& b) { return b.Compare(a) >= 0; }
inline bool operator>(const char* a, const DezString& b) { return b.Compare(a) < 0; }
inline bool operator>=(const char* a, const DezString& b) { return b.Compare(a) <= 0; }

/// vsnprintf into buffer in the "C" numeric locale; never writes past size bytes
/// (longer text is cut). Returns the number of characters written.
int DIVIVA_sprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// UTF-8 to wide text, independent of the process locale. out is null for a null
/// text; otherwise a DezMalloc block of strlen(text) + 1 wide characters, always
/// terminated, whose size in characters goes to outLength. Invalid UTF-8 gives
/// false with out null.
bool DezUTF8ToWC(const char* text, wchar_t*& out, size_t* outLength = nullptr);
/// Wide text to UTF-8, independent of the process locale. out is null for a null
/// text; otherwise a DezMalloc block of 8 * wcslen(text) + 8 bytes, always
/// terminated, whose size goes to outLength. Values that are not Unicode scalar
/// values give false with out null.
bool DezWCToUTF8(const wchar_t* text, char*& out, size_t* outLength = nullptr);

} // namespace diviva
