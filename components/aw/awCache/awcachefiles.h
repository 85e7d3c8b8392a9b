// Cache files are written beside their target under a unique name and renamed
// onto it when complete, so a failed write never leaves half a file or damages
// an older one.
#pragma once

#include <string>

/// Creates an empty unique file beside target (with the permissions a new file or
/// the old target would get) and returns its name; empty when it cannot be made.
std::string awCacheTemporaryBeside(const std::string& target);
/// Renames the temporary onto the target when ok, else removes it; the result is
/// whether the target now holds the new content.
bool awCacheFinishTemporary(const std::string& temporary, const std::string& target, bool ok);
