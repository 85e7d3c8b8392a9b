// Helpers of embedded media and the folders named after a DEZ file.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

/// Appends "/" to a non-empty text that ends in neither "/" nor "\".
void EnsureTrailingSlash(DezString& path);
/// The last path component of a name from a file, made safe as DezMediaSafeText
/// makes it; empty for "", "." and "..".
DezString DezMediaSafeName(const char* name);
/// The text with every character the scene text writes as "_" (control characters,
/// U+0085, U+2028, U+2029) replaced by "_", so that a file and the text name alike.
DezString DezMediaSafeText(const char* text);
/// Key of a unique media folder: Adler-32 of the lower-cased file name, "%lX".
DezString DezMediaUniqueKey(const char* fileName);
/// True when `path` resolves to an entry strictly inside `folder`.
bool DezPathIsInside(const char* path, const char* folder);

} // namespace diviva
