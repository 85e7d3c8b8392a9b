/*
 * Formats narrow and wide text into a caller's buffer under one result rule. The variadic
 * functions just collect their arguments and pass them to the va_list versions, where the length
 * check sits.
 */
#include "components/aw/Base/Utility/awformat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int AL_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    const int r = std::vsnprintf(buffer, size, format, args);
    // With size 8 the longest text reported as fitting has 6 characters; 7 would fit beside the
    // NUL but still gives -1.
    if (r < 0 || static_cast<size_t>(r) >= size - 1)
        return -1;
    return r;
}

int AL_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = AL_vsnprintf(buffer, size, format, args);
    va_end(args);
    return r;
}

int AL_vswprintf(wchar_t* buffer, size_t size, const wchar_t* format, va_list args)
{
    const int r = std::vswprintf(buffer, size, format, args);
    // The C library's wide version already returns a negative value for a text that does not fit,
    // so the second test catches the length size - 1.
    if (r < 0 || static_cast<size_t>(r) >= size - 1)
        return -1;
    return r;
}

int AL_swprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = AL_vswprintf(buffer, size, format, args);
    va_end(args);
    return r;
}

wchar_t* AL_convert_string_format(const wchar_t* format)
{
    if (!format)
        return nullptr;
    const size_t bytes = (std::wcslen(format) + 1) * sizeof(wchar_t);
    wchar_t* copy = static_cast<wchar_t*>(std::malloc(bytes));
    if (copy)
        std::memcpy(copy, format, bytes);
    return copy;
}
