// The portable formatting layer under the string formatting: snprintf and
// swprintf that report a text not shorter than size - 1 as -1 (so the caller can
// tell a full buffer from a fitting text and retry with a larger one).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cwchar>

/// vsnprintf; -1 on error or when the length is not below size - 1 (size ≥ 1).
int AL_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
/// snprintf with the AL_vsnprintf result rule.
int AL_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
/// vswprintf with the AL_vsnprintf result rule.
int AL_vswprintf(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
/// swprintf with the AL_vsnprintf result rule.
int AL_swprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...);
/// A malloc copy of a wide format (no conversion is needed here); the caller frees it.
wchar_t* AL_convert_string_format(const wchar_t* format);
