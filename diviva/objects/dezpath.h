// Path arithmetic, folders and the process's environment.
//
// Paths are byte strings; "/" and "\" are both accepted as separators when a
// path is read, and "/" is the only separator written.
#pragma once

#include "diviva/objects/dezstring.h"

#include <cstddef>

namespace diviva
{

/// Longest temporary folder DezSetSystemTempPath accepts, plus one.
constexpr size_t kDezSystemTempPathSize = 260;

/// The variable's value; empty when `name` is null or the variable is not set.
DezString DezGetEnv(const char* name);
/// Writes the temporary folder from "TMPDIR" (with a trailing "/") or "/tmp/"
/// into `buffer`; returns its length, 0 when it does not fit `bufferLength`.
size_t GetTempPath(size_t bufferLength, char* buffer);
/// The folder set by DezSetSystemTempPath, else GetTempPath's folder, else empty.
DezString DezGetSystemTempPath();
/// Sets the temporary folder; null or empty clears it. A path of 260
/// characters or more is refused (false).
bool DezSetSystemTempPath(const char* path);
/// The working folder without a trailing "/"; empty when it cannot be read.
DezString DezGetCurrentWorkPath();
/// Changes the working folder; chdir's result (0 on success).
int DezSetCurrentWorkPath(const char* path);
/// The folder of the running program; empty when it cannot be read.
DezString DezGetApplicationDirectory();

/// Static path operations.
class DezPathUtils
{
public:
    /// The text before the last separator; empty when there is none or when the
    /// only separator is the first character.
    static DezString GetFolderName(const char* path);
    /// The text after the last separator, without its extension when asked.
    static DezString GetFileName(const char* path, bool withExtension);
    /// The text after the last "." of the file name; empty when it has none.
    static DezString GetExtensionName(const char* path);
    /// The path with the file name's extension replaced by `extension` (dot
    /// included), or `extension` appended when the name has none.
    static DezString ChangeExtension(const char* path, const char* extension);
    /// True when `path` is not null and does not start with "/".
    static bool IsRelative(const char* path);
    /// `path` when absolute, else root + "/" + path; cleaned when asked.
    static DezString Bind(const char* root, const char* path, bool clean);
    /// The normalised path: "." names dropped, ".." resolved, separators made
    /// "/", no trailing separator; empty when an absolute path climbs above "/".
    static DezString Clean(const char* path);
    /// The absolute normalised path, relative paths taken from the working folder.
    static DezString Resolve(const char* path);
    /// The path that leads from the folder of `from` to `to`.
    static DezString GetRelativePath(const char* from, const char* to);
    /// The folder of `to` made relative to `from`, bound to `to`'s file name.
    static DezString GetRelativeFilePath(const char* from, const char* to);
    /// A file name, unused at the time of the call, in `folder` (the temporary
    /// folder when null, empty or not a folder) starting with up to five
    /// characters of `prefix` and ending with random characters; empty when
    /// none was found. Create the file exclusively (O_EXCL) when a rival may
    /// race for the name.
    static DezString GenerateFileName(const char* folder, const char* prefix);
    /// True only when `path` exists and is a folder.
    static bool Exist(const char* path);
    /// True when the folder cannot be opened or holds no entry but "." and "..".
    static bool IsEmpty(const char* path);
    /// Creates the folder and every missing parent; true when it exists after.
    static bool Create(const char* path);
    /// Deletes the folder with everything in it; symbolic links are removed,
    /// never followed. True when the path itself was removed.
    static bool Delete(const char* path);
};

/// True when `path` names a regular file (symbolic links followed); false for a null,
/// empty or missing path, a folder, a pipe, a device or a socket, which are never read
/// or copied as files: reading one could wait for ever or never end.
bool DezIsRegularFile(const char* path);

/// The drive part of a path, upper-cased: up to the last ":", or the
/// "//server/share" part of a network path; empty when there is none.
DezString ExtractDrive(const char* path);
/// The folder of `path` with "/" appended (the working folder when it has
/// none), without its drive part.
DezString ExtractFilePathNoDrive(const char* path);
/// Cuts `path` in place at every separator and stores in `parts` a pointer to
/// the text after each one, at most `maxParts` of them; returns the number of
/// separators minus one.
int SplitDirs(char* path, char** parts, int maxParts);

} // namespace diviva
