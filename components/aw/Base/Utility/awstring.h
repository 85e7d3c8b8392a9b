// The aw libraries' two string classes: `CString`, a counted byte string, and
// `IString`, a wide string (UCS-4 code points) that keeps the last byte conversion
// of itself (UTF-8 or the locale's multibyte form) until its text changes.
//
// Positions and counts are unsigned 32-bit; `npos` (0xFFFFFFFF) means "not found"
// in results and "up to the end" as a count. Positions beyond the length given to
// insert, erase, remove, replace and substr raise std::out_of_range; `at` and
// `operator[]` do not check. Conversions never raise: they report through their
// optional `bool*` and degrade to "?" replacements.
#pragma once

#include <cstdarg>
#include <string>

namespace awString
{

/// Byte encodings of conversions; any other value converts like kMultibyte.
enum Encoding
{
    kMultibyte = 0, ///< the C library's multibyte encoding of the current locale
    kUTF8 = 1       ///< UTF-8
};

class CString
{
public:
    static constexpr unsigned npos = 0xFFFFFFFFu; ///< not found / up to the end

    CString() = default;                      ///< empty
    CString(const char* s);                   ///< copies a NUL-terminated text (null: empty)
    CString(const char* s, int n);            ///< copies exactly n bytes (null: empty)
    explicit CString(char c);                 ///< one byte
    CString(unsigned n, char c);              ///< n copies of a byte

    const char* asChar() const { return fText.c_str(); }      ///< the NUL-terminated bytes
    const char* asMultibyte() const { return fText.c_str(); } ///< the same bytes
    unsigned asCharStoreSize() const { return length() + 1; } ///< length + 1
    unsigned asMultibyteStoreSize() const { return length() + 1; } ///< length + 1
    char* copyAsChar() const;      ///< a malloc copy with terminator; the caller frees it
    char* copyAsMultibyte() const; ///< the same as copyAsChar

    unsigned length() const { return static_cast<unsigned>(fText.size()); } ///< bytes held
    unsigned capacity() const { return static_cast<unsigned>(fText.capacity()); } ///< storage reserved
    unsigned reserve(unsigned n);  ///< reserves storage; returns the new capacity
    char at(unsigned pos) const { return fText[pos]; }     ///< unchecked access
    char& at(unsigned pos) { return fText[pos]; }          ///< unchecked writable access
    char operator[](unsigned pos) const { return fText[pos]; } ///< unchecked access
    char& operator[](unsigned pos) { return fText[pos]; }  ///< unchecked writable access
    bool doBoundsCheck(unsigned pos) const { return pos < length(); } ///< pos below the length
    bool doBoundsCheck(unsigned pos, unsigned n) const; ///< pos below the length, n npos or ≤ length
    bool isAscii() const;          ///< no byte has bit 7 set

    CString& assign(const char* s);      ///< copies a text (null empties)
    CString& assign(const CString& s);   ///< copies a string
    CString& append(const CString& s);   ///< appends a string
    CString& append(const char* s);      ///< appends a text (null: nothing)
    CString& append(char c);             ///< appends a byte
    CString& prepend(const CString& s);  ///< puts a string in front
    CString& prepend(const char* s);     ///< puts a text in front
    CString& prepend(char c);            ///< puts a byte in front
    CString& insert(unsigned pos, const CString& s); ///< inserts at pos (beyond the length: out_of_range)
    CString& insert(unsigned pos, const char* s);    ///< inserts a text at pos
    CString& insert(unsigned pos, char c);           ///< inserts a byte at pos
    void erase(unsigned pos, unsigned n = npos);     ///< removes min(n, length - pos) bytes
    CString& remove(unsigned pos, unsigned n = npos); ///< erase, returning the string
    CString& replace(unsigned pos, unsigned n, const CString& s); ///< replaces min(n, length - pos) bytes
    CString& replace(unsigned pos, unsigned n, const char* s);    ///< the same with a text
    CString& replace(unsigned pos, unsigned n, char c);           ///< the same with a byte
    CString& replace(char a, char b);                ///< every byte a becomes b

    unsigned find(const CString& s, unsigned start = 0) const;   ///< first position at or after start; npos when either is empty
    unsigned find(const char* s, unsigned start = 0) const;      ///< the same with a text
    unsigned find(char c, unsigned start = 0) const;             ///< the same with a byte
    unsigned rfind(const CString& s, unsigned start = npos) const; ///< last position at or before start
    unsigned rfind(const char* s, unsigned start = npos) const;  ///< the same with a text
    unsigned rfind(char c, unsigned start = npos) const;         ///< the same with a byte
    unsigned find(bool (*pred)(char), unsigned start = 0) const; ///< first byte satisfying pred
    unsigned rfind(bool (*pred)(char), unsigned start = npos) const; ///< last byte satisfying pred

    CString& strip(char c);        ///< removes leading bytes equal to c
    CString& stripSpaces();        ///< removes leading white space
    CString& rstrip(char c);       ///< removes trailing bytes equal to c
    CString& rstripSpaces();       ///< removes trailing white space
    CString substr(unsigned pos, unsigned n = npos) const; ///< min(n, length - pos) bytes from pos
    CString& toLowerCase();        ///< tolower of every byte
    CString& toUpperCase();        ///< toupper of every byte

    int compare(const CString& other) const; ///< byte comparison: <0, 0, >0
    int compare(const char* s) const;        ///< strcmp against a C string (null as "")
    int compareNoCase(const CString& other) const; ///< compare of lower-cased copies
    int collate(const CString& other) const; ///< strcoll
    int collateNoCase(const CString& other) const; ///< strcoll of lower-cased copies
    void swap(CString& other) { fText.swap(other.fText); } ///< exchanges the texts

    int format(const char* fmt, ...);                 ///< formats (start size 256); new length or -1 keeping the text
    int format(unsigned size, const char* fmt, ...);  ///< the same with a starting size (at least 1)
    int format(const CString* fmt, ...);              ///< formats with the format held in a string
    int vformat(const char* fmt, va_list args);       ///< formats from an argument list
    int vformat(unsigned size, const char* fmt, va_list args); ///< the same with a starting size

    const std::string& str() const { return fText; } ///< the bytes as a standard string

private:
    std::string fText;
};

class IString
{
public:
    static constexpr unsigned npos = 0xFFFFFFFFu; ///< not found / up to the end

    IString() = default;                   ///< empty
    IString(const wchar_t* s);             ///< copies a NUL-terminated text (null: empty)
    IString(const wchar_t* s, int n);      ///< copies exactly n characters (null: empty)
    explicit IString(wchar_t c);           ///< one character
    IString(unsigned n, wchar_t c);        ///< n copies of a character
    IString(const char* s, Encoding e = kMultibyte, bool* ok = nullptr); ///< decodes bytes (null: empty, ok true)
    IString(const CString& s, Encoding e = kMultibyte, bool* ok = nullptr); ///< decodes a byte string
    IString(char c, Encoding e, bool* ok = nullptr);              ///< decodes one byte
    IString(unsigned n, char c, Encoding e, bool* ok = nullptr);  ///< decodes n copies of a byte
    IString(const IString&) = default;     ///< copies text and conversion cache
    IString(IString&&) noexcept = default; ///< moves text and conversion cache
    IString& operator=(const IString&) = default;     ///< copies text and conversion cache
    IString& operator=(IString&&) noexcept = default; ///< moves text and conversion cache
    IString& operator=(const wchar_t* s) { return assign(s); } ///< copies a text

    IString& assign(const char* s, Encoding e = kMultibyte, bool* ok = nullptr); ///< decodes and assigns
    IString& assign(const CString& s, Encoding e = kMultibyte, bool* ok = nullptr); ///< decodes and assigns
    IString& assign(const wchar_t* s);     ///< copies a text (null empties)
    IString& assign(const IString& s);     ///< copies text and cache

    const wchar_t* asWChar() const { return fText.c_str(); } ///< the NUL-terminated text
    wchar_t* copyAsWChar() const;          ///< a malloc copy with terminator; the caller frees it
    /// The text converted to `e`, NUL-terminated; valid until the string changes or
    /// is converted to another encoding.
    const char* asMultibyte(Encoding e = kMultibyte, bool* ok = nullptr) const;
    const char* asUTF8(bool* ok = nullptr) const { return asMultibyte(kUTF8, ok); } ///< asMultibyte(kUTF8)
    unsigned asMultibyteStoreSize(Encoding e = kMultibyte) const; ///< converted byte length + 1
    unsigned asUTF8StoreSize() const { return asMultibyteStoreSize(kUTF8); } ///< UTF-8 byte length + 1
    char* copyAsMultibyte(Encoding e = kMultibyte, bool* ok = nullptr) const; ///< malloc copy of the conversion
    CString convertToCString() const;      ///< CString of asMultibyte(kMultibyte)
    /// Decodes bytes into this string; on failure to produce any character the text
    /// stays as it was and *ok is false.
    void convertFromMultibyte(const char* s, Encoding e, bool* ok);
    /// Converts the text into the cache (kept only when the conversion was lossless).
    void convertToMultibyte(Encoding e, bool* ok) const;

    unsigned length() const { return static_cast<unsigned>(fText.size()); } ///< characters held
    unsigned capacity() const { return static_cast<unsigned>(fText.capacity()); } ///< storage reserved
    unsigned reserve(unsigned n);          ///< reserves storage; returns the new capacity
    wchar_t at(unsigned pos) const { return fText[pos]; }         ///< unchecked access
    wchar_t operator[](unsigned pos) const { return fText[pos]; } ///< unchecked access
    bool doBoundsCheck(unsigned pos) const { return pos < length(); } ///< pos below the length
    bool doBoundsCheck(unsigned pos, unsigned n) const; ///< pos below the length, n npos or ≤ length
    bool isAscii() const;                  ///< every character below 128 (true when empty)

    IString& append(const IString& s);     ///< appends a string
    IString& append(const wchar_t* s);     ///< appends a text (null: nothing)
    IString& append(wchar_t c);            ///< appends a character
    IString& prepend(const IString& s);    ///< puts a string in front
    IString& prepend(const wchar_t* s);    ///< puts a text in front
    IString& prepend(wchar_t c);           ///< puts a character in front
    IString& insert(unsigned pos, const IString& s); ///< inserts at pos (beyond the length: out_of_range)
    IString& insert(unsigned pos, const wchar_t* s); ///< inserts a text at pos
    IString& insert(unsigned pos, wchar_t c);        ///< inserts a character at pos
    void erase(unsigned pos, unsigned n = npos);     ///< removes min(n, length - pos) characters
    IString& remove(unsigned pos, unsigned n = npos); ///< erase, returning the string
    IString& replace(unsigned pos, unsigned n, const IString& s); ///< replaces min(n, length - pos) characters
    IString& replace(unsigned pos, unsigned n, const wchar_t* s); ///< the same with a text
    IString& replace(unsigned pos, unsigned n, wchar_t c);        ///< the same with a character
    IString& replace(const IString& from, const IString& to);     ///< every occurrence, left to right
    IString& replaceFirst(const IString& from, const IString& to); ///< the first occurrence only
    IString& replace(wchar_t a, wchar_t b); ///< every a becomes b
    IString& replace(char a, char b);       ///< the bytes turned into wide characters (mbtowc), then as above

    unsigned find(const IString& s, unsigned start = 0) const;   ///< first position at or after start; npos when either is empty
    unsigned find(const wchar_t* s, unsigned start = 0) const;   ///< the same with a text
    unsigned find(wchar_t c, unsigned start = 0) const;          ///< the same with a character
    unsigned rfind(const IString& s, unsigned start = npos) const; ///< last position at or before start
    unsigned rfind(const wchar_t* s, unsigned start = npos) const; ///< the same with a text
    unsigned rfind(wchar_t c, unsigned start = npos) const;      ///< the same with a character
    unsigned findAny(const IString& set, unsigned start = 0) const;     ///< first character of set
    unsigned rfindAny(const IString& set, unsigned start = npos) const; ///< last character of set
    unsigned find(bool (*pred)(wchar_t), unsigned start = 0) const;     ///< first character satisfying pred
    unsigned rfind(bool (*pred)(wchar_t), unsigned start = npos) const; ///< last one at or before start

    IString& strip(wchar_t c);             ///< removes leading characters equal to c
    IString& stripSpaces();                ///< removes leading white space
    IString& rstrip(wchar_t c);            ///< removes trailing characters equal to c
    IString& rstripSpaces();               ///< removes trailing white space
    IString substr(unsigned pos, unsigned n = npos) const; ///< min(n, length - pos) characters from pos
    void substr(IString& out, unsigned pos, unsigned n = npos) const; ///< the same, into out
    IString& toLowerCase();                ///< towlower of every character
    IString& toUpperCase();                ///< towupper of every character

    int compare(const IString& other) const;        ///< by code value, then by length: <0, 0, >0
    int compareNoCase(const IString& other) const;  ///< compare of lower-cased copies
    int collate(const IString& other) const;        ///< wcscoll
    int collateNoCase(const IString& other) const;  ///< wcscoll of lower-cased copies
    void swap(IString& other);             ///< exchanges the texts; both caches become invalid

    int format(const char* fmt, ...);                  ///< byte format, decoded with kMultibyte; new length or -1
    int format(unsigned size, const char* fmt, ...);   ///< the same with a starting size (at least 1)
    int vformat(const char* fmt, va_list args);        ///< byte format from an argument list
    int vformat(unsigned size, const char* fmt, va_list args); ///< the same with a starting size
    int format(const wchar_t* fmt, ...);               ///< wide format; new length or -1 keeping the text
    int format(unsigned size, const wchar_t* fmt, ...); ///< the same with a starting size
    int format(const IString* fmt, ...);               ///< wide format held in a string
    int vformat(const wchar_t* fmt, va_list args);     ///< wide format from an argument list
    int vformat(unsigned size, const wchar_t* fmt, va_list args); ///< the same with a starting size

    const std::wstring& wstr() const { return fText; } ///< the text as a standard wide string

private:
    void changed() { fCacheEncoding = kNoCache; }

    static constexpr int kNoCache = 3;
    std::wstring fText;
    mutable std::string fCache;
    mutable int fCacheEncoding = kNoCache;
};

bool equal(const IString& a, const IString& b);        ///< compare == 0
bool notEqual(const IString& a, const IString& b);     ///< compare != 0
bool less(const IString& a, const IString& b);         ///< compare < 0
bool greater(const IString& a, const IString& b);      ///< compare > 0
bool lessEqual(const IString& a, const IString& b);    ///< compare <= 0
bool greaterEqual(const IString& a, const IString& b); ///< compare >= 0
bool equal(const CString& a, const CString& b);        ///< byte equality
bool equal(const CString& a, const char* b);           ///< equality with a C string
bool operator==(const IString& a, const IString& b);   ///< equal
bool operator!=(const IString& a, const IString& b);   ///< notEqual
bool operator<(const IString& a, const IString& b);    ///< less
bool operator==(const IString& a, const char* b);      ///< b decoded with kMultibyte, then equal
bool operator==(const CString& a, const CString& b);   ///< byte equality
void plusEqual(IString& a, const IString& b);          ///< a.append(b)
IString plus(const IString& a, const IString& b);      ///< a new string a + b
void swap(IString& a, IString& b);                     ///< a.swap(b)
void swap(CString& a, CString& b);                     ///< a.swap(b)
unsigned hashfunction(const CString& s);               ///< byte hash of the bytes
unsigned hashfunction(const IString& s);               ///< value hash of the characters

/// Formats into `out` starting with a buffer of `size` bytes (at least 1), growing
/// by 1024 while the text does not fit; false (and `out` untouched) for an empty
/// text or a failure of the C library.
bool doFormat(std::string& out, unsigned size, const char* fmt, va_list args);
/// The same for a wide format.
bool doFormat(std::wstring& out, unsigned size, const wchar_t* fmt, va_list args);

} // namespace awString
