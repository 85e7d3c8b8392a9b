// Inline part of dezchainedfile.h: the shared formatted-write helper.
#pragma once

#include "diviva/objects/dezalloc.h"

#include <cstdarg>

#include <cstdio>

namespace diviva
{

template <typename Sink> bool DezWriteFormatted(Sink&& sink, const char* format, va_list args)
{
    if (!format)
        return false;
    char local[16384];
    va_list copy;
    // Formatting uses up a va_list, so the first pass works on a copy and leaves args for the
    // second pass on the heap path.
    va_copy(copy, args);
    int len = std::vsnprintf(local, sizeof local, format, copy);
    va_end(copy);
    if (len < 0)
        return false;
    // The length excludes the terminating zero, which needs a byte too: 16,383 characters still
    // fit, 16,384 take the heap path.
    if (static_cast<size_t>(len) < sizeof local)
        return sink(local, static_cast<size_t>(len)) == static_cast<size_t>(len);
    char* heap = static_cast<char*>(DezMalloc(static_cast<size_t>(len) + 1));
    std::vsnprintf(heap, static_cast<size_t>(len) + 1, format, args);
    bool ok = sink(heap, static_cast<size_t>(len)) == static_cast<size_t>(len);
    DezFree(heap);
    return ok;
}

template <typename File>
bool DezWriteFormattedThrough(File& file, bool writable, const char* format, va_list args)
{
    // A file that is not writable fails before any formatting, so nothing reaches its Write.
    return writable && DezWriteFormatted([&file](const char* text, size_t len) -> size_t
                                         { return file.Write(text, len); },
                                         format, args);
}

} // namespace diviva
