/*
 * Implements two growable string types, one of bytes and one of wide characters, with 32-bit
 * positions over the standard strings and printf-style formatting that replaces the whole text.
 * Wide text is decoded from multibyte input by convertFromMultibyte and encoded on request by
 * convertToMultibyte, which keeps its result in a cache. That cache is reused while its encoding
 * mark matches the request, so code that edits the wide text calls changed() afterwards. Searches
 * and edits lean on shared helpers that translate npos, check positions and clip counts. A format
 * call that returns -1 leaves the old text in place.
 */
#include "components/aw/Base/Utility/awstring.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <stdexcept>

#include "components/aw/Base/Utility/awformat.h"
#include "components/aw/Base/Utility/awhashfunction.h"
#include "components/aw/Base/Utility/awstringconvert.h"
#include "components/aw/Base/Utility/awstringctype.h"

namespace awString
{
namespace
{
constexpr unsigned kNpos = 0xFFFFFFFFu;
constexpr unsigned kFormatStart = 256;
constexpr unsigned kFormatStep = 1024;
// The largest buffer size that may still grow: one more step of 1024 gives 0xFFFFFFFE, which still
// fits in 32 bits.
constexpr unsigned kFormatLimit = 0xFFFFFBFEu;

// Standard positions cut to 32 bits (npos stays npos).
unsigned cut(size_t pos)
{
    return pos == std::string::npos ? kNpos : static_cast<unsigned>(pos);
}

// The reverse of cut. Without it a 32-bit npos would reach the 64-bit standard calls as an
// ordinary position of 4294967295.
size_t widen(unsigned pos)
{
    return pos == kNpos ? std::string::npos : pos;
}

void checkPos(unsigned pos, size_t length, const char* what)
{
    // A position equal to the length is accepted, so inserting at the end works and a substring
    // taken there is empty.
    if (pos > length)
        throw std::out_of_range(what);
}

template <typename Text>
size_t count(const Text& text, unsigned pos, unsigned n)
{
    // The subtraction needs pos <= text.size(), so callers run checkPos first. With six
    // characters, pos 4 and n 10, the result is min(10, 2) = 2; npos takes the whole rest.
    return std::min<size_t>(widen(n), text.size() - pos);
}

// The smallest buffer size on the growth ladder (start, start + 1024, ...) in which
// a text of `length` fits under the AL_vsnprintf rule (length below size - 1).
// Formatting anew at every rung gives the same text, so the ladder is climbed in
// one step; false when the ladder ends before.
bool ladderSize(unsigned start, size_t length, size_t& size)
{
    size = start;
    // From a start of 256, a length of 254 fits at once while 255 needs a larger rung. A start
    // above the limit is used as it is or not at all.
    if (length < size - 1 || size > kFormatLimit)
        return length < size - 1;
    // Two more than the length is the least size that meets the rule. From 256, a length of 300
    // needs 302, so (46 + 1023) / 1024 gives one step and a size of 1280.
    const size_t need = length + 2;
    const size_t steps = (need - size + kFormatStep - 1) / kFormatStep;
    // The + 1 counts the step taken from the last rung that is not above the limit.
    const size_t limitSteps = (static_cast<size_t>(kFormatLimit) - size) / kFormatStep + 1;
    if (steps > limitSteps)
        return false;
    size += steps * kFormatStep;
    return true;
}

template <typename Char>
unsigned findText(const std::basic_string<Char>& text, const Char* needle, size_t n, unsigned start)
{
    // An empty needle is never found here, whereas std::string::find would report a match at the
    // start position.
    if (text.empty() || n == 0)
        return kNpos;
    return cut(text.find(needle, start, n));
}

template <typename Char>
unsigned rfindText(const std::basic_string<Char>& text, const Char* needle, size_t n, unsigned start)
{
    // The same rule as in findText: without this test an empty needle would match at the start
    // position or at the end of the text.
    if (text.empty() || n == 0)
        return kNpos;
    return cut(text.rfind(needle, widen(start), n));
}
} // namespace

// Formats into a buffer of the given size first and measures only when that is too small. On
// false, out is untouched, so callers can keep their old value.
bool doFormat(std::string& out, unsigned size, const char* fmt, va_list args)
{
    if (!fmt || size == 0)
        return false;
    std::string buffer(size, '\0');
    va_list copy;
    // Each pass over the arguments consumes its va_list, so every attempt works on a fresh copy
    // and args stays usable for the next one.
    va_copy(copy, args);
    int r = AL_vsnprintf(buffer.data(), buffer.size(), fmt, copy);
    va_end(copy);
    if (r < 0)
    {
        va_copy(copy, args);
        // With a null buffer of size 0, vsnprintf writes nothing and returns the full length, from
        // which the second buffer is sized.
        const int length = std::vsnprintf(nullptr, 0, fmt, copy);
        va_end(copy);
        size_t grown = 0;
        if (length < 0 || !ladderSize(size, static_cast<size_t>(length), grown))
            return false;
        buffer.assign(grown, '\0');
        va_copy(copy, args);
        r = AL_vsnprintf(buffer.data(), buffer.size(), fmt, copy);
        va_end(copy);
    }
    // A result of zero characters counts as failure as well, so a format that produces nothing
    // never reaches out.
    if (r <= 0)
        return false;
    out.assign(buffer.data(), static_cast<size_t>(r));
    return true;
}

// The wide counterpart, with the same contract: out changes only on success, and a null format or
// a zero size is refused.
bool doFormat(std::wstring& out, unsigned size, const wchar_t* fmt, va_list args)
{
    if (!fmt || size == 0)
        return false;
    std::wstring buffer(size, L'\0');
    va_list copy;
    va_copy(copy, args);
    int r = AL_vswprintf(buffer.data(), buffer.size(), fmt, copy);
    va_end(copy);
    if (r < 0)
    {
        // vswprintf cannot tell a full buffer from an error: measure through a
        // memory stream, which reports the length or the error.
        wchar_t* text = nullptr;
        size_t textSize = 0;
        std::FILE* stream = open_wmemstream(&text, &textSize);
        if (!stream)
            return false;
        va_copy(copy, args);
        const int length = std::vfwprintf(stream, fmt, copy);
        va_end(copy);
        // The stream must be closed before text is freed, because closing flushes it and can still
        // update the pointer. The buffer belongs to the caller of open_wmemstream, so it is
        // released here even when formatting failed.
        std::fclose(stream);
        std::free(text);
        size_t grown = 0;
        if (length < 0 || !ladderSize(size, static_cast<size_t>(length), grown))
            return false;
        buffer.assign(grown, L'\0');
        va_copy(copy, args);
        r = AL_vswprintf(buffer.data(), buffer.size(), fmt, copy);
        va_end(copy);
    }
    if (r <= 0)
        return false;
    out.assign(buffer.data(), static_cast<size_t>(r));
    return true;
}

// ---------------------------------------------------------------- CString

CString::CString(const char* s)
{
    if (s)
        fText = s;
}

// Takes n bytes as they are, zero bytes included, so s must have that many readable. A null s or
// an n of zero or less gives an empty string.
CString::CString(const char* s, int n)
{
    if (s && n > 0)
        fText.assign(s, static_cast<size_t>(n));
}

CString::CString(char c) : fText(1, c)
{
}

CString::CString(unsigned n, char c) : fText(n, c)
{
}

// The copy comes from malloc, so the caller releases it with free. The extra byte carries the
// terminating zero, and null is returned when memory runs out.
char* CString::copyAsChar() const
{
    char* copy = static_cast<char*>(std::malloc(fText.size() + 1));
    if (copy)
        std::memcpy(copy, fText.c_str(), fText.size() + 1);
    return copy;
}

// The text is already held as bytes, so no conversion takes place.
char* CString::copyAsMultibyte() const
{
    return copyAsChar();
}

unsigned CString::reserve(unsigned n)
{
    fText.reserve(n);
    return capacity();
}

bool CString::doBoundsCheck(unsigned pos, unsigned n) const
{
    return pos < length() && (n == npos || n <= length());
}

bool CString::isAscii() const
{
    // The qualified name is needed because the member isAscii hides the free function inside the
    // class. An empty string counts as ASCII.
    return std::all_of(fText.begin(), fText.end(), [](char c) { return awString::isAscii(c); });
}

CString& CString::assign(const char* s)
{
    if (s)
        fText = s;
    else
        fText.clear();
    return *this;
}

CString& CString::assign(const CString& s)
{
    fText = s.fText;
    return *this;
}

CString& CString::append(const CString& s)
{
    fText += s.fText;
    return *this;
}

// A null pointer leaves the text unchanged, unlike assign, where null empties it.
CString& CString::append(const char* s)
{
    if (s)
        fText += s;
    return *this;
}

CString& CString::append(char c)
{
    fText += c;
    return *this;
}

CString& CString::prepend(const CString& s)
{
    fText.insert(0, s.fText);
    return *this;
}

CString& CString::prepend(const char* s)
{
    if (s)
        fText.insert(0, s);
    return *this;
}

CString& CString::prepend(char c)
{
    fText.insert(fText.begin(), c);
    return *this;
}

CString& CString::insert(unsigned pos, const CString& s)
{
    checkPos(pos, fText.size(), "CString::insert");
    fText.insert(pos, s.fText);
    return *this;
}

CString& CString::insert(unsigned pos, const char* s)
{
    // The position is checked before the null test, so a bad position throws even when there is
    // nothing to insert.
    checkPos(pos, fText.size(), "CString::insert");
    if (s)
        fText.insert(pos, s);
    return *this;
}

CString& CString::insert(unsigned pos, char c)
{
    checkPos(pos, fText.size(), "CString::insert");
    fText.insert(fText.begin() + pos, c);
    return *this;
}

void CString::erase(unsigned pos, unsigned n)
{
    // On an empty string any position is accepted and nothing happens; otherwise a position past
    // the end throws std::out_of_range.
    if (fText.empty())
        return;
    checkPos(pos, fText.size(), "CString::erase");
    fText.erase(pos, count(fText, pos, n));
}

CString& CString::remove(unsigned pos, unsigned n)
{
    erase(pos, n);
    return *this;
}

CString& CString::replace(unsigned pos, unsigned n, const CString& s)
{
    checkPos(pos, fText.size(), "CString::replace");
    fText.replace(pos, count(fText, pos, n), s.fText);
    return *this;
}

CString& CString::replace(unsigned pos, unsigned n, const char* s)
{
    // A null s becomes an empty CString, so the call then just removes the range.
    return replace(pos, n, CString(s));
}

// The whole range gives way to a single character: replacing 3 characters from position 1 of
// "abcde" with 'x' gives "axe".
CString& CString::replace(unsigned pos, unsigned n, char c)
{
    return replace(pos, n, CString(c));
}

CString& CString::replace(char a, char b)
{
    std::replace(fText.begin(), fText.end(), a, b);
    return *this;
}

unsigned CString::find(const CString& s, unsigned start) const
{
    // The explicit length lets zero bytes inside s take part in the search; the const char*
    // overload stops at the first zero.
    return findText(fText, s.fText.data(), s.fText.size(), start);
}

unsigned CString::find(const char* s, unsigned start) const
{
    return s ? findText(fText, s, std::strlen(s), start) : kNpos;
}

unsigned CString::find(char c, unsigned start) const
{
    return findText(fText, &c, 1, start);
}

unsigned CString::rfind(const CString& s, unsigned start) const
{
    return rfindText(fText, s.fText.data(), s.fText.size(), start);
}

unsigned CString::rfind(const char* s, unsigned start) const
{
    return s ? rfindText(fText, s, std::strlen(s), start) : kNpos;
}

unsigned CString::rfind(char c, unsigned start) const
{
    return rfindText(fText, &c, 1, start);
}

// Returns the first position from start at which pred holds. A start at or past the end skips the
// loop and gives npos.
unsigned CString::find(bool (*pred)(char), unsigned start) const
{
    for (size_t i = start; i < fText.size(); ++i)
        if (pred(fText[i]))
            return static_cast<unsigned>(i);
    return kNpos;
}

unsigned CString::rfind(bool (*pred)(char), unsigned start) const
{
    if (fText.empty())
        return kNpos;
    // A start past the end is pulled back to the last character: for "abc" and start 10 the scan
    // begins at min(10, 2) = 2.
    size_t i = start == kNpos ? fText.size() - 1 : std::min<size_t>(start, fText.size() - 1);
    for (;; --i)
    {
        if (pred(fText[i]))
            return static_cast<unsigned>(i);
        // The index is unsigned, so zero has to be caught before the decrement, which would
        // otherwise wrap to a huge value.
        if (i == 0)
            return kNpos;
    }
}

CString& CString::strip(char c)
{
    // Only leading characters go. When the text consists of c alone, the search returns npos,
    // which min turns into the length, and everything is erased.
    fText.erase(0, std::min(fText.find_first_not_of(c), fText.size()));
    return *this;
}

CString& CString::stripSpaces()
{
    size_t i = 0;
    while (i < fText.size() && isSpace(fText[i]))
        ++i;
    fText.erase(0, i);
    return *this;
}

CString& CString::rstrip(char c)
{
    const size_t last = fText.find_last_not_of(c);
    // For "abxx" and 'x' the last other character is at 1, so the erase starts at 2. With no other
    // character it starts at 0 and empties the text.
    fText.erase(last == std::string::npos ? 0 : last + 1);
    return *this;
}

CString& CString::rstripSpaces()
{
    size_t end = fText.size();
    while (end > 0 && isSpace(fText[end - 1]))
        --end;
    fText.erase(end);
    return *this;
}

// Throws for a position past the end; a count that reaches beyond the end is clipped to what is
// left.
CString CString::substr(unsigned pos, unsigned n) const
{
    checkPos(pos, fText.size(), "CString::substr");
    const std::string part = fText.substr(pos, count(fText, pos, n));
    return CString(part.data(), static_cast<int>(part.size()));
}

CString& CString::toLowerCase()
{
    for (char& c : fText)
        c = toLower(c);
    return *this;
}

CString& CString::toUpperCase()
{
    for (char& c : fText)
        c = toUpper(c);
    return *this;
}

// Compares the full byte sequences, zero bytes included, and reduces the result to -1, 0 or 1.
int CString::compare(const CString& other) const
{
    const int r = fText.compare(other.fText);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// A null s compares as an empty string. The value comes straight from strcmp, so only its sign has
// a meaning, and the comparison ends at the first zero byte.
int CString::compare(const char* s) const
{
    return std::strcmp(fText.c_str(), s ? s : "");
}

int CString::compareNoCase(const CString& other) const
{
    // Lowercasing changes a string in place, so both sides are copied first.
    CString a(*this);
    CString b(other);
    return a.toLowerCase().compare(b.toLowerCase());
}

// The order follows the LC_COLLATE category of the current C locale, so it can differ from compare
// and change with setlocale. A sorted container should not mix the two.
int CString::collate(const CString& other) const
{
    return std::strcoll(fText.c_str(), other.fText.c_str());
}

int CString::collateNoCase(const CString& other) const
{
    CString a(*this);
    CString b(other);
    return a.toLowerCase().collate(b.toLowerCase());
}

int CString::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(kFormatStart, fmt, args);
    va_end(args);
    return r;
}

int CString::format(unsigned size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(size, fmt, args);
    va_end(args);
    return r;
}

// The format is passed by pointer because va_start on a reference parameter is undefined. A null
// pointer ends in doFormat as a null format and gives -1.
int CString::format(const CString* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(kFormatStart, fmt ? fmt->asChar() : nullptr, args);
    va_end(args);
    return r;
}

int CString::vformat(const char* fmt, va_list args)
{
    return vformat(kFormatStart, fmt, args);
}

// Returns the new length, or -1 with the old text kept.
int CString::vformat(unsigned size, const char* fmt, va_list args)
{
    // Formatting into a separate string means the arguments may point into this object's own text,
    // which is replaced only after they have been read.
    std::string text;
    if (!doFormat(text, size, fmt, args))
        return -1;
    fText.swap(text);
    return static_cast<int>(length());
}

// ---------------------------------------------------------------- IString

IString::IString(const wchar_t* s)
{
    if (s)
        fText = s;
}

IString::IString(const wchar_t* s, int n)
{
    if (s && n > 0)
        fText.assign(s, static_cast<size_t>(n));
}

IString::IString(wchar_t c) : fText(1, c)
{
}

IString::IString(unsigned n, wchar_t c) : fText(n, c)
{
}

// The object starts out empty and stays so when the decoding fails; ok, when given, tells whether
// the conversion succeeded without loss.
IString::IString(const char* s, Encoding e, bool* ok)
{
    convertFromMultibyte(s, e, ok);
}

IString::IString(const CString& s, Encoding e, bool* ok)
{
    convertFromMultibyte(s.asChar(), e, ok);
}

IString::IString(char c, Encoding e, bool* ok)
{
    // The decoder expects zero-terminated input, so the single byte gets a terminator. A zero c
    // therefore yields an empty text with ok true.
    const char text[2] = {c, 0};
    convertFromMultibyte(text, e, ok);
}

IString::IString(unsigned n, char c, Encoding e, bool* ok)
{
    const std::string text(n, c);
    convertFromMultibyte(text.c_str(), e, ok);
}

IString& IString::assign(const char* s, Encoding e, bool* ok)
{
    // Decoding into a temporary allows s to point into this object's own multibyte cache. If
    // decoding fails the temporary is empty, so the old text is dropped as well and ok is false.
    IString decoded(s, e, ok);
    return *this = std::move(decoded);
}

IString& IString::assign(const CString& s, Encoding e, bool* ok)
{
    return assign(s.asChar(), e, ok);
}

IString& IString::assign(const wchar_t* s)
{
    if (s)
        fText = s;
    else
        fText.clear();
    changed();
    return *this;
}

IString& IString::assign(const IString& s)
{
    if (this != &s)
        *this = s;
    return *this;
}

wchar_t* IString::copyAsWChar() const
{
    // The size is in bytes, not characters, and includes the terminator; the caller releases the
    // copy with free.
    const size_t bytes = (fText.size() + 1) * sizeof(wchar_t);
    wchar_t* copy = static_cast<wchar_t*>(std::malloc(bytes));
    if (copy)
        std::memcpy(copy, fText.c_str(), bytes);
    return copy;
}

// Replaces the text by decoding s: UTF-8 through decodeUTF8, any other encoding value through
// MBStoWCS. On failure the previous text remains. A lossy result is still stored, with ok
// reporting the loss.
void IString::convertFromMultibyte(const char* s, Encoding e, bool* ok)
{
    // Setting false first lets the failure paths below simply return.
    if (ok)
        *ok = false;
    const size_t n = s ? std::strlen(s) : 0;
    // Null and empty input are valid and clear the text. They are handled here because a count of
    // zero further down means failure.
    if (n == 0)
    {
        fText.clear();
        changed();
        if (ok)
            *ok = true;
        return;
    }
    if (e == kUTF8)
    {
        // One iconv pass into a buffer as long as the bytes (no character takes
        // less than one byte), in place of counting first and converting after.
        std::wstring decoded;
        const bool lossless = decodeUTF8(s, static_cast<unsigned>(n), decoded);
        if (decoded.empty())
            return;
        fText.swap(decoded);
        changed();
        if (ok)
            *ok = lossless;
        return;
    }
    bool flag = true;
    // The first call has no buffer and only counts, so the second can be given one of the right
    // size plus room for a terminator.
    const unsigned chars = MBStoWCS(s, kNpos, nullptr, 0, nullptr);
    if (chars == 0)
        return;
    std::wstring decoded(static_cast<size_t>(chars) + 1, L'\0');
    const unsigned made = MBStoWCS(s, kNpos, decoded.data(), chars + 1, &flag);
    if (made == 0)
        return;
    decoded.resize(made);
    fText.swap(decoded);
    changed();
    if (ok)
        *ok = flag;
}

// Brings fCache up to date for the requested encoding; every value other than kUTF8 is treated as
// kMultibyte. Although const, it writes the cache, so threads sharing one object must serialise
// even their read-only conversions.
void IString::convertToMultibyte(Encoding e, bool* ok) const
{
    const int wanted = e == kUTF8 ? kUTF8 : kMultibyte;
    // A hit can report true without converting, because a conversion that came back as lossy or
    // failed is not marked as cached.
    if (fCacheEncoding == wanted)
    {
        if (ok)
            *ok = true;
        return;
    }
    // Empty text is settled here, since a byte count of zero from WCStoMBS is taken as failure
    // below.
    if (fText.empty())
    {
        fCache.clear();
        fCacheEncoding = wanted;
        if (ok)
            *ok = true;
        return;
    }
    if (wanted == kUTF8)
    {
        const bool done = encodeUTF8(fText.data(), length(), fCache);
        // Without a complete, non-empty result the mark stays at kNoCache, so the next request
        // tries again.
        fCacheEncoding = done && !fCache.empty() ? kUTF8 : kNoCache;
        if (ok)
            *ok = fCacheEncoding == kUTF8;
        return;
    }
    const unsigned bytes = WCStoMBS(fText.c_str(), kNpos, nullptr, 0, nullptr);
    if (bytes == 0)
    {
        // Emptying the cache makes asMultibyte return "" after this failure rather than bytes from
        // an earlier conversion.
        fCache.clear();
        fCacheEncoding = kNoCache;
        if (ok)
            *ok = false;
        return;
    }
    std::string encoded(static_cast<size_t>(bytes) + 1, '\0');
    bool flag = true;
    const unsigned made = WCStoMBS(fText.c_str(), kNpos, encoded.data(), bytes + 1, &flag);
    if (made > 0)
    {
        // Cuts the buffer at the first zero byte, which drops the spare room reserved for the
        // terminator.
        encoded.resize(std::strlen(encoded.c_str()));
        fCache.swap(encoded);
    }
    // A lossy result stays readable but is converted again on the next request.
    fCacheEncoding = flag ? kMultibyte : kNoCache;
    if (ok)
        *ok = flag;
}

// The pointer leads into fCache and belongs to this object. Asking the same object for the other
// encoding, or changing or destroying it, can invalidate the pointer, so copy the bytes if they
// must last longer.
const char* IString::asMultibyte(Encoding e, bool* ok) const
{
    convertToMultibyte(e, ok);
    return fCache.c_str();
}

unsigned IString::asMultibyteStoreSize(Encoding e) const
{
    convertToMultibyte(e, nullptr);
    // Counts the terminating zero, so an empty text gives 1.
    return static_cast<unsigned>(fCache.size()) + 1;
}

// Returns a malloc copy that the caller frees and that does not depend on later changes to the
// cache. Check ok before relying on the content, since a copy is made after a failed conversion
// too.
char* IString::copyAsMultibyte(Encoding e, bool* ok) const
{
    convertToMultibyte(e, ok);
    char* copy = static_cast<char*>(std::malloc(fCache.size() + 1));
    if (copy)
        std::memcpy(copy, fCache.c_str(), fCache.size() + 1);
    return copy;
}

// Encodes with kMultibyte and gives no sign of loss; call asMultibyte with ok where that matters.
CString IString::convertToCString() const
{
    return CString(asMultibyte(kMultibyte));
}

unsigned IString::reserve(unsigned n)
{
    fText.reserve(n);
    return capacity();
}

bool IString::doBoundsCheck(unsigned pos, unsigned n) const
{
    return pos < length() && (n == npos || n <= length());
}

bool IString::isAscii() const
{
    return std::all_of(fText.begin(), fText.end(), [](wchar_t c) { return awString::isAscii(c); });
}

IString& IString::append(const IString& s)
{
    fText += s.fText;
    changed();
    return *this;
}

IString& IString::append(const wchar_t* s)
{
    if (s)
        fText += s;
    changed();
    return *this;
}

IString& IString::append(wchar_t c)
{
    fText += c;
    changed();
    return *this;
}

IString& IString::prepend(const IString& s)
{
    fText.insert(0, s.fText);
    changed();
    return *this;
}

IString& IString::prepend(const wchar_t* s)
{
    if (s)
        fText.insert(0, s);
    changed();
    return *this;
}

IString& IString::prepend(wchar_t c)
{
    fText.insert(fText.begin(), c);
    changed();
    return *this;
}

IString& IString::insert(unsigned pos, const IString& s)
{
    checkPos(pos, fText.size(), "IString::insert");
    fText.insert(pos, s.fText);
    changed();
    return *this;
}

// A null s inserts nothing, but the position is still checked and may throw.
IString& IString::insert(unsigned pos, const wchar_t* s)
{
    checkPos(pos, fText.size(), "IString::insert");
    if (s)
        fText.insert(pos, s);
    changed();
    return *this;
}

IString& IString::insert(unsigned pos, wchar_t c)
{
    checkPos(pos, fText.size(), "IString::insert");
    fText.insert(fText.begin() + pos, c);
    changed();
    return *this;
}

void IString::erase(unsigned pos, unsigned n)
{
    if (fText.empty())
        return;
    checkPos(pos, fText.size(), "IString::erase");
    fText.erase(pos, count(fText, pos, n));
    changed();
}

IString& IString::remove(unsigned pos, unsigned n)
{
    erase(pos, n);
    return *this;
}

IString& IString::replace(unsigned pos, unsigned n, const IString& s)
{
    checkPos(pos, fText.size(), "IString::replace");
    fText.replace(pos, count(fText, pos, n), s.fText);
    changed();
    return *this;
}

IString& IString::replace(unsigned pos, unsigned n, const wchar_t* s)
{
    return replace(pos, n, IString(s));
}

IString& IString::replace(unsigned pos, unsigned n, wchar_t c)
{
    return replace(pos, n, IString(c));
}

// Replaces each occurrence from left to right without searching the inserted text again, so
// replacing "-" with "+-" in "a-b-c" ends with "a+-b+-c". An empty from changes nothing.
IString& IString::replace(const IString& from, const IString& to)
{
    if (from.fText.empty() || fText.empty())
        return *this;
    // One pass building the result, in place of shifting the tail per occurrence.
    std::wstring result;
    size_t at = 0;
    size_t hit = fText.find(from.fText, 0);
    // Nothing has been altered yet, so returning without changed() keeps a converted cache usable.
    if (hit == std::wstring::npos)
        return *this;
    while (hit != std::wstring::npos)
    {
        result.append(fText, at, hit - at);
        result += to.fText;
        // Everything before at is already in result. In "a-b-c" it moves from 0 to 2 and then to
        // 4, leaving "c" for the tail copy.
        at = hit + from.fText.size();
        if (at >= fText.size())
            break;
        hit = fText.find(from.fText, at);
    }
    if (at < fText.size())
        result.append(fText, at, std::wstring::npos);
    fText.swap(result);
    changed();
    return *this;
}

IString& IString::replaceFirst(const IString& from, const IString& to)
{
    // An empty from is never found, so it leaves the text alone instead of inserting to at the
    // front.
    const unsigned hit = find(from);
    if (hit != kNpos)
        replace(hit, from.length(), to);
    return *this;
}

IString& IString::replace(wchar_t a, wchar_t b)
{
    std::replace(fText.begin(), fText.end(), a, b);
    changed();
    return *this;
}

// Widens both characters by the current C locale, then uses the wide overload.
IString& IString::replace(char a, char b)
{
    wchar_t wa = 0;
    wchar_t wb = 0;
    // A call with null resets mbtowc's shift state, so an earlier or failed conversion cannot
    // affect this one.
    std::mbtowc(nullptr, nullptr, 0);
    if (std::mbtowc(&wa, &a, 1) < 0)
        wa = static_cast<wchar_t>(static_cast<unsigned char>(a));
    std::mbtowc(nullptr, nullptr, 0);
    if (std::mbtowc(&wb, &b, 1) < 0)
        wb = static_cast<wchar_t>(static_cast<unsigned char>(b));
    return replace(wa, wb);
}

unsigned IString::find(const IString& s, unsigned start) const
{
    return findText(fText, s.fText.data(), s.fText.size(), start);
}

unsigned IString::find(const wchar_t* s, unsigned start) const
{
    return s ? findText(fText, s, std::wcslen(s), start) : kNpos;
}

unsigned IString::find(wchar_t c, unsigned start) const
{
    return findText(fText, &c, 1, start);
}

unsigned IString::rfind(const IString& s, unsigned start) const
{
    return rfindText(fText, s.fText.data(), s.fText.size(), start);
}

unsigned IString::rfind(const wchar_t* s, unsigned start) const
{
    return s ? rfindText(fText, s, std::wcslen(s), start) : kNpos;
}

unsigned IString::rfind(wchar_t c, unsigned start) const
{
    return rfindText(fText, &c, 1, start);
}

// Treats set as a collection of single characters, not as a sequence: for "usr/lib:x" and ":/"
// this gives 3, and rfindAny gives 7.
unsigned IString::findAny(const IString& set, unsigned start) const
{
    if (fText.empty() || set.fText.empty())
        return kNpos;
    return cut(fText.find_first_of(set.fText, start));
}

unsigned IString::rfindAny(const IString& set, unsigned start) const
{
    if (fText.empty() || set.fText.empty())
        return kNpos;
    // The search runs backwards from start, so npos has to be widened to mean the end of the text.
    return cut(fText.find_last_of(set.fText, widen(start)));
}

unsigned IString::find(bool (*pred)(wchar_t), unsigned start) const
{
    for (size_t i = start; i < fText.size(); ++i)
        if (pred(fText[i]))
            return static_cast<unsigned>(i);
    return kNpos;
}

unsigned IString::rfind(bool (*pred)(wchar_t), unsigned start) const
{
    if (fText.empty())
        return kNpos;
    size_t i = start == kNpos ? fText.size() - 1 : std::min<size_t>(start, fText.size() - 1);
    for (;; --i)
    {
        // The loop needs no upper bound test: i starts inside the text and the check for zero
        // below ends it.
        if (pred(fText[i]))
            return static_cast<unsigned>(i);
        if (i == 0)
            return kNpos;
    }
}

IString& IString::strip(wchar_t c)
{
    // The min covers a text made only of c, where the search returns npos and all of it has to go.
    fText.erase(0, std::min(fText.find_first_not_of(c), fText.size()));
    changed();
    return *this;
}

IString& IString::stripSpaces()
{
    size_t i = 0;
    while (i < fText.size() && isSpace(fText[i]))
        ++i;
    fText.erase(0, i);
    changed();
    return *this;
}

IString& IString::rstrip(wchar_t c)
{
    const size_t last = fText.find_last_not_of(c);
    fText.erase(last == std::wstring::npos ? 0 : last + 1);
    changed();
    return *this;
}

IString& IString::rstripSpaces()
{
    size_t end = fText.size();
    while (end > 0 && isSpace(fText[end - 1]))
        --end;
    fText.erase(end);
    changed();
    return *this;
}

IString IString::substr(unsigned pos, unsigned n) const
{
    checkPos(pos, fText.size(), "IString::substr");
    const size_t k = count(fText, pos, n);
    return IString(fText.data() + pos, static_cast<int>(k));
}

void IString::substr(IString& out, unsigned pos, unsigned n) const
{
    // The part is built as a separate string before the assignment, so out may be this very
    // object.
    out = substr(pos, n);
}

IString& IString::toLowerCase()
{
    for (wchar_t& c : fText)
        c = toLower(c);
    changed();
    return *this;
}

IString& IString::toUpperCase()
{
    for (wchar_t& c : fText)
        c = toUpper(c);
    changed();
    return *this;
}

// Orders by character value, independent of the locale. If one text begins with the other, the
// result is the length difference, so "abc" against "abcdef" gives -3; rely on the sign only.
int IString::compare(const IString& other) const
{
    const size_t shorter = std::min(fText.size(), other.fText.size());
    for (size_t i = 0; i < shorter; ++i)
        if (fText[i] != other.fText[i])
            return fText[i] < other.fText[i] ? -1 : 1;
    const long long diff = static_cast<long long>(fText.size()) - static_cast<long long>(other.fText.size());
    // The difference is taken in 64 bits and clamped, as a plain cast to int could flip its sign
    // for very long texts.
    return static_cast<int>(std::clamp<long long>(diff, INT_MIN, INT_MAX));
}

int IString::compareNoCase(const IString& other) const
{
    // Built from c_str(), the copies end at the first zero character, whereas compare looks at the
    // full lengths.
    IString a(fText.c_str());
    IString b(other.fText.c_str());
    return a.toLowerCase().compare(b.toLowerCase());
}

// Uses the LC_COLLATE order of the current C locale and stops at the first zero character.
int IString::collate(const IString& other) const
{
    return std::wcscoll(fText.c_str(), other.fText.c_str());
}

int IString::collateNoCase(const IString& other) const
{
    IString a(fText.c_str());
    IString b(other.fText.c_str());
    return a.toLowerCase().collate(b.toLowerCase());
}

// Only the texts trade places. The caches stay where they are, which is why both objects have to
// be marked as changed.
void IString::swap(IString& other)
{
    fText.swap(other.fText);
    changed();
    other.changed();
}

int IString::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(kFormatStart, fmt, args);
    va_end(args);
    return r;
}

int IString::format(unsigned size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(size, fmt, args);
    va_end(args);
    return r;
}

int IString::vformat(const char* fmt, va_list args)
{
    return vformat(kFormatStart, fmt, args);
}

// Formats as bytes and then decodes them with kMultibyte. The return value counts wide characters,
// not bytes; if the decoding fails, the text is empty and the result is 0 rather than -1.
int IString::vformat(unsigned size, const char* fmt, va_list args)
{
    std::string text;
    if (!doFormat(text, size, fmt, args))
        return -1;
    assign(text.c_str(), kMultibyte, nullptr);
    return static_cast<int>(length());
}

int IString::format(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(kFormatStart, fmt, args);
    va_end(args);
    return r;
}

int IString::format(unsigned size, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(size, fmt, args);
    va_end(args);
    return r;
}

// Takes a pointer for the same va_start reason as the CString version; null gives -1.
int IString::format(const IString* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = vformat(kFormatStart, fmt ? fmt->asWChar() : nullptr, args);
    va_end(args);
    return r;
}

int IString::vformat(const wchar_t* fmt, va_list args)
{
    return vformat(kFormatStart, fmt, args);
}

// Formats directly in wide characters, with no decoding step, and swaps the result in only on
// success.
int IString::vformat(unsigned size, const wchar_t* fmt, va_list args)
{
    std::wstring text;
    if (!doFormat(text, size, fmt, args))
        return -1;
    fText.swap(text);
    changed();
    return static_cast<int>(length());
}

// ---------------------------------------------------------------- free functions

bool equal(const IString& a, const IString& b) { return a.compare(b) == 0; }
bool notEqual(const IString& a, const IString& b) { return a.compare(b) != 0; }
// Follows compare and so does not depend on the locale, which keeps containers ordered by
// operator< consistent after a setlocale call.
bool less(const IString& a, const IString& b) { return a.compare(b) < 0; }
bool greater(const IString& a, const IString& b) { return a.compare(b) > 0; }
bool lessEqual(const IString& a, const IString& b) { return a.compare(b) <= 0; }
bool greaterEqual(const IString& a, const IString& b) { return a.compare(b) >= 0; }
// Compares whole byte sequences, while the const char* overload below stops at the first zero byte
// and takes null as empty.
bool equal(const CString& a, const CString& b) { return a.str() == b.str(); }
bool equal(const CString& a, const char* b) { return a.compare(b) == 0; }
bool operator==(const IString& a, const IString& b) { return equal(a, b); }
bool operator!=(const IString& a, const IString& b) { return notEqual(a, b); }
bool operator<(const IString& a, const IString& b) { return less(a, b); }
// The narrow side is decoded by kMultibyte on each call, so convert it once outside when comparing
// in a loop. A null b equals an empty text.
bool operator==(const IString& a, const char* b) { return equal(a, IString(b, kMultibyte, nullptr)); }
bool operator==(const CString& a, const CString& b) { return equal(a, b); }
void plusEqual(IString& a, const IString& b) { a.append(b); }

IString plus(const IString& a, const IString& b)
{
    // Works on a copy, so neither operand changes.
    IString sum(a);
    sum.append(b);
    return sum;
}

void swap(IString& a, IString& b) { a.swap(b); }
void swap(CString& a, CString& b) { a.swap(b); }

// Hashes the stored bytes up to the full length, so strings that are equal by operator== give the
// same value.
unsigned hashfunction(const CString& s)
{
    return aw::hashfunction(reinterpret_cast<const unsigned char*>(s.asChar()), static_cast<int>(s.length()));
}

unsigned hashfunction(const IString& s)
{
    // Hashes the wide characters themselves, not the multibyte cache, so the value does not depend
    // on earlier conversions. It need not match the hash of a CString with the same content.
    return aw::hashfunction(s.asWChar(), static_cast<int>(s.length()));
}

} // namespace awString
