// Conversions between wide text (UCS-4 code points in wchar_t) and bytes: UTF-8
// through iconv ("UTF-8" <-> "UCS-4LE"), with one descriptor per direction kept for
// the thread's life, and the locale's multibyte form through the C library.
//
// Each function converts `n` input units (npos: up to and including the NUL) into
// `dst`; without a destination it only counts. *ok is true when the conversion was
// lossless. Undecodable bytes become "?" (getDefaultWChar) in the fallback decoder,
// which decodes one character at a time in the current locale.
#pragma once

#include <cwchar>
#include <string>

namespace awString
{

/// UTF-8 to wide. Unless keepBOM is set, a leading byte-order mark is skipped. When
/// iconv refuses the input (or `dst` is too small) the fallback decoder yields up to
/// dstCount - 1 characters (the input length when counting) and *ok stays false.
unsigned UTF8toWCS(const char* s, unsigned n, wchar_t* dst, unsigned dstCount, bool keepBOM, bool* ok);
/// Wide to UTF-8; 0 when iconv refuses the text or `dst` is too small.
unsigned WCStoUTF8(const wchar_t* w, unsigned n, char* dst, unsigned dstSize, bool* ok);
/// Locale multibyte to wide; 0 when n is below the byte length or `dst` is too small.
unsigned MBStoWCS(const char* s, unsigned n, wchar_t* dst, unsigned dstCount, bool* ok);
/// Wide to locale multibyte; 0 when n is below the text length or `dst` is too small.
unsigned WCStoMBS(const wchar_t* w, unsigned n, char* dst, unsigned dstSize, bool* ok);
/// 3 when s begins with EF BB BF (n -1 or above 2), else 0.
int detectUTF8BOM(const char* s, int n);
/// mbstowcs(dst, s, n).
unsigned getMultiByteStringSize(wchar_t* dst, const char* s, unsigned n);
/// The byte replacement character "?".
char getDefaultMBChar();
/// The wide replacement character "?".
wchar_t getDefaultWChar();
/// Decodes `n` bytes one character at a time with mbtowc in the current locale, up
/// to `limit` characters; an undecodable byte gives "?", a NUL ends the scan. With a
/// destination (room for dstCount) the rest up to the limit is zeroed. Returns the
/// number of characters produced.
unsigned fallbackDecode(const char* s, unsigned n, wchar_t* dst, unsigned dstCount, unsigned limit);

/// UTF-8 bytes to wide text in one iconv pass into `out`; invalid input goes through
/// the fallback decoder (ok false). The byte-order mark is skipped.
bool decodeUTF8(const char* s, unsigned n, std::wstring& out);
/// Wide text to UTF-8 in one iconv pass into `out`; false (out emptied) when iconv
/// refuses the text.
bool encodeUTF8(const wchar_t* w, unsigned n, std::string& out);

} // namespace awString
