// Names read from files of other programs, as UTF-8 text.
//
// Older programs write object, material and layer names in an 8-bit code page. The
// scene holds UTF-8 names, so the readers of such files pass every name they take
// through DezNameToUTF8 once, where they read it.
#pragma once

#include <string>
#include <string_view>

namespace diviva
{

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points
/// beyond U+10FFFF).
bool DezIsUTF8(std::string_view text);

/// `name` unchanged when it is UTF-8; otherwise each byte read as Windows-1252 (the
/// five bytes that code page leaves undefined as the control characters of the same
/// value) and written as UTF-8.
std::string DezNameToUTF8(std::string_view name);

} // namespace diviva
