/*
 * Converts text between wide characters and bytes along two routes: UTF-8 goes through per-thread
 * iconv descriptors, the locale's multibyte form through the C library. The pointer-based
 * functions count or fill a caller's buffer, while decodeUTF8 and encodeUTF8 make one pass into a
 * reused thread buffer and copy the result to a standard string. Decoding that fails on either
 * route ends in fallbackDecode, which depends on the current locale even for UTF-8 input. Encoding
 * to UTF-8 has no such second attempt and yields nothing on failure.
 */
#include "components/aw/Base/Utility/awstringconvert.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

namespace awString
{
namespace
{
// Marks NUL-terminated input. The UTF-8 functions then convert the terminator too and count it in
// the result; the locale functions merely skip their length check and never count it.
constexpr unsigned kWhole = 0xFFFFFFFFu;

// The platform's name of 32-bit wchar_t text for iconv.
#if defined(__APPLE__)
constexpr const char* kWideName = "UCS-4-INTERNAL";
#else
// The name fixes the byte order, so this branch relies on wchar_t being a 32-bit little-endian
// unit, since buffers are handed to iconv as raw bytes.
constexpr const char* kWideName = "UCS-4LE";
#endif

// One iconv descriptor per direction, opened on first use and kept for the thread's
// life (opening one costs far more than a short conversion). Reset before each use.
class Converter
{
public:
    Converter(const char* to, const char* from) : fCd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(fCd);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return fCd != reinterpret_cast<iconv_t>(-1); }
    // Converts all of [in, in + inSize) into [out, out + outSize); false when iconv
    // refuses the input or runs out of room. `produced` receives the bytes written.
    bool run(const char* in, size_t inSize, char* out, size_t outSize, size_t& produced)
    {
        // A conversion that stopped on bad input can leave shift state behind; this call returns
        // the descriptor to its initial state so the next text is unaffected.
        iconv(fCd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        char* dst = out;
        size_t left = inSize;
        size_t room = outSize;
        const size_t r = iconv(fCd, &src, &left, &dst, &room);
        // Set on failure as well, when it covers only the part written before iconv stopped.
        produced = outSize - room;
        return r != static_cast<size_t>(-1) && left == 0;
    }

private:
    iconv_t fCd;
};

Converter& toWide()
{
    // A descriptor carries conversion state and must not be used by two threads at once; one per
    // thread avoids a lock.
    thread_local Converter c(kWideName, "UTF-8");
    return c;
}

Converter& toUTF8()
{
    thread_local Converter c("UTF-8", kWideName);
    return c;
}

size_t wideLength(const wchar_t* w)
{
    return std::wcslen(w);
}
} // namespace

int detectUTF8BOM(const char* s, int n)
{
    // With n of -1 the length is unknown, but the tests run left to right and a terminator fails
    // its comparison, so a short text is not read past its end.
    if (s && (n == -1 || n > 2) && static_cast<unsigned char>(s[0]) == 0xEF &&
        static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF)
        return 3;
    return 0;
}

unsigned getMultiByteStringSize(wchar_t* dst, const char* s, unsigned n)
{
    return static_cast<unsigned>(std::mbstowcs(dst, s, n));
}

char getDefaultMBChar()
{
    return '?';
}

wchar_t getDefaultWChar()
{
    return L'?';
}

unsigned fallbackDecode(const char* s, unsigned n, wchar_t* dst, unsigned dstCount, unsigned limit)
{
    // Keeps one slot for the terminator: a limit of 20 with dstCount 8 becomes 7.
    if (dst)
        limit = dstCount == 0 ? 0 : std::min(limit, dstCount - 1);
    std::mbtowc(nullptr, nullptr, 0);
    const size_t longest = MB_CUR_MAX;
    unsigned produced = 0;
    size_t pos = 0;
    while (produced < limit && pos < n)
    {
        wchar_t c = 0;
        // Capping the length at the bytes left keeps mbtowc from reading beyond n when the input
        // ends inside a character.
        const int used = std::mbtowc(&c, s + pos, std::min(longest, static_cast<size_t>(n) - pos));
        if (used == 0)
            break;
        if (used < 0)
        {
            // Only one byte is skipped, so decoding can resume at the very next one: in a UTF-8
            // locale 41 FF 42 gives "A?B". The state is reset because it is unspecified after a
            // failed mbtowc.
            c = getDefaultWChar();
            pos += 1;
            std::mbtowc(nullptr, nullptr, 0);
        }
        else
            pos += static_cast<size_t>(used);
        if (dst)
            dst[produced] = c;
        ++produced;
    }
    if (dst)
        for (unsigned i = produced; i <= limit && i < dstCount; ++i)
            dst[i] = 0;
    return produced;
}

unsigned UTF8toWCS(const char* s, unsigned n, wchar_t* dst, unsigned dstCount, bool keepBOM, bool* ok)
{
    if (ok)
        *ok = false;
    if (!s)
        return 0;
    if (n == 0 || (n == kWhole && *s == 0))
    {
        if (ok)
            *ok = true;
        return 0;
    }
    // Including the terminator means "ab" passed with kWhole converts 3 units and returns 3,
    // whereas the empty text has already returned 0 above without touching dst.
    size_t size = n == kWhole ? std::strlen(s) + 1 : n;
    if (!keepBOM && detectUTF8BOM(s, n == kWhole ? -1 : static_cast<int>(n)) == 3)
    {
        s += 3;
        size -= 3;
    }
    Converter& c = toWide();
    if (!c.valid())
        return 0;
    std::vector<wchar_t> scratch;
    wchar_t* out = dst;
    size_t room = static_cast<size_t>(dstCount) * sizeof(wchar_t);
    if (!dst)
    {
        // The extra element keeps the pointer usable when the input was nothing but a byte-order
        // mark and size is now 0. A character takes at least one byte, so size elements always
        // suffice.
        scratch.resize(size + 1);
        out = scratch.data();
        room = size * sizeof(wchar_t);
    }
    size_t produced = 0;
    if (c.run(s, size, reinterpret_cast<char*>(out), room, produced))
    {
        if (ok)
            *ok = true;
        return static_cast<unsigned>(produced / sizeof(wchar_t));
    }
    const unsigned limit = dstCount == 0 ? static_cast<unsigned>(size) : dstCount - 1;
    return fallbackDecode(s, static_cast<unsigned>(size), dst, dstCount, limit);
}

unsigned WCStoUTF8(const wchar_t* w, unsigned n, char* dst, unsigned dstSize, bool* ok)
{
    if (ok)
        *ok = false;
    if (!w)
        return 0;
    if (n == 0 || (n == kWhole && *w == 0))
    {
        if (ok)
            *ok = true;
        return 0;
    }
    const size_t count = n == kWhole ? wideLength(w) + 1 : n;
    Converter& c = toUTF8();
    if (!c.valid())
        return 0;
    std::string scratch;
    char* out = dst;
    size_t room = dstSize;
    if (!dst)
    {
        // Every code point iconv accepts takes at most 4 bytes.
        scratch.resize(count * 4);
        out = scratch.data();
        room = scratch.size();
    }
    size_t produced = 0;
    // On failure dst may already hold the start of the text, although the result is 0.
    if (!c.run(reinterpret_cast<const char*>(w), count * sizeof(wchar_t), out, room, produced))
        return 0;
    if (ok)
        *ok = produced != 0;
    return static_cast<unsigned>(produced);
}

unsigned MBStoWCS(const char* s, unsigned n, wchar_t* dst, unsigned dstCount, bool* ok)
{
    if (ok)
        *ok = true;
    if (!s)
        return 0;
    const size_t bytes = std::strlen(s);
    // Here n is only a check against the byte length; the conversion itself runs to the
    // terminator.
    if (n != kWhole && n < bytes)
        return 0;
    size_t count = std::mbstowcs(nullptr, s, 0);
    if (count == static_cast<size_t>(-1))
    {
        count = fallbackDecode(s, static_cast<unsigned>(bytes), nullptr, 0, static_cast<unsigned>(bytes));
        if (ok)
            *ok = false;
    }
    if (!dst)
        return static_cast<unsigned>(count);
    // Equality is refused too, because the terminator needs a place: 5 characters require a
    // dstCount of at least 6.
    if (count >= dstCount)
        return 0;
    const size_t made = std::mbstowcs(dst, s, dstCount);
    if (made == static_cast<size_t>(-1))
    {
        fallbackDecode(s, static_cast<unsigned>(bytes), dst, dstCount, static_cast<unsigned>(count));
        if (ok)
            *ok = false;
        return static_cast<unsigned>(count);
    }
    return static_cast<unsigned>(made);
}

unsigned WCStoMBS(const wchar_t* w, unsigned n, char* dst, unsigned dstSize, bool* ok)
{
    if (ok)
        *ok = true;
    if (!w)
        return 0;
    const size_t chars = wideLength(w);
    if (n != kWhole && n < chars)
        return 0;
    size_t count = std::wcstombs(nullptr, w, 0);
    if (count == static_cast<size_t>(-1))
    {
        // The substitute loop below writes exactly one byte per character, so the character count
        // is also the byte count.
        count = chars;
        if (ok)
            *ok = false;
    }
    if (!dst)
        return static_cast<unsigned>(count);
    if (count >= dstSize)
        return 0;
    const size_t made = std::wcstombs(dst, w, dstSize);
    if (made == static_cast<size_t>(-1))
    {
        std::wctomb(nullptr, 0);
        char one[MB_LEN_MAX];
        size_t at = 0;
        for (size_t i = 0; i < chars && at + 1 < dstSize; ++i)
        {
            const int used = std::wctomb(one, w[i]);
            // A character that needs several bytes is replaced just like an unconvertible one,
            // which keeps the output at one byte per character.
            dst[at++] = used == 1 ? one[0] : getDefaultMBChar();
            if (used < 0)
                std::wctomb(nullptr, 0);
        }
        dst[at] = 0;
        if (ok)
            *ok = false;
        return static_cast<unsigned>(count);
    }
    return static_cast<unsigned>(made);
}

namespace
{
// Output space for one-pass conversions, reused by the thread so a conversion
// neither zero-fills nor allocates more than its result; large ones are let go.
template <typename T>
class Scratch
{
public:
    T* get(size_t n)
    {
        if (n > fSize)
        {
            // The old contents are dropped, not copied, and the new elements stay uninitialised.
            // The pointer returned holds until a larger request or a trim that releases the
            // buffer.
            fData.reset(new T[n]);
            fSize = n;
        }
        return fData.get();
    }
    void trim()
    {
        if (fSize > kKeep)
        {
            fData.reset();
            fSize = 0;
        }
    }

private:
    // Counted in elements, not bytes: 4194304 of them, which is 16 MiB for a 4-byte wchar_t.
    static constexpr size_t kKeep = size_t(1) << 22;
    std::unique_ptr<T[]> fData;
    size_t fSize = 0;
};
} // namespace

bool decodeUTF8(const char* s, unsigned n, std::wstring& out)
{
    if (n >= 3 && detectUTF8BOM(s, 3) == 3)
    {
        s += 3;
        n -= 3;
    }
    thread_local Scratch<wchar_t> scratch;
    // One element more than the input has bytes, for the terminator fallbackDecode writes; iconv
    // itself is offered only n.
    wchar_t* buffer = scratch.get(static_cast<size_t>(n) + 1);
    Converter& c = toWide();
    size_t produced = 0;
    bool lossless = true;
    // For the two bytes C3 A9, iconv writes one 4-byte unit, so produced goes from 4 to a length
    // of 1.
    if (c.valid() && c.run(s, n, reinterpret_cast<char*>(buffer), static_cast<size_t>(n) * sizeof(wchar_t), produced))
        produced /= sizeof(wchar_t);
    else
    {
        produced = fallbackDecode(s, n, buffer, n + 1, n);
        lossless = false;
    }
    out.assign(buffer, produced);
    // Must follow the assign, since it may free the buffer being copied.
    scratch.trim();
    return lossless;
}

bool encodeUTF8(const wchar_t* w, unsigned n, std::string& out)
{
    thread_local Scratch<char> scratch;
    // UTF-8 needs at most 4 bytes per code point, so 3 characters get 12 bytes and lack of room
    // cannot be the cause of a failure.
    const size_t room = static_cast<size_t>(n) * 4;
    char* buffer = scratch.get(room);
    Converter& c = toUTF8();
    size_t produced = 0;
    const bool done = c.valid() && c.run(reinterpret_cast<const char*>(w), static_cast<size_t>(n) * sizeof(wchar_t), buffer, room, produced);
    if (done)
        out.assign(buffer, produced);
    else
        out.clear();
    scratch.trim();
    return done;
}

} // namespace awString
