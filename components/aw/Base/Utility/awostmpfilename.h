// The temporary folder, unique temporary names, removal of stale temporary files,
// and whole-file delete, copy, move and rename with readable messages.
#pragma once

#include <cwchar>

#include "components/aw/Base/Utility/awosfilename.h"
#include "components/aw/Base/Utility/awstring.h"
#include "components/aw/Base/Utility/awutilerror.h"

namespace awOS
{

void setTempDirectory(const awString::IString& folder); ///< sets the client temporary folder
/// The client folder when set; else TMPDIR (UTF-8), else "/tmp".
Filename getTempDirectory();
/// A unique name (not created) in the temporary folder: prefix ("ASTMP" when null),
/// ".", the process number, then "." and the suffix when not empty.
Filename createTmpFilename(awString::IString suffix, const wchar_t* prefix);
/// The same in the given folder, with "recover" as the default prefix.
Filename createNewFilenameVariant(Filename folder, const wchar_t* prefix, awString::IString suffix);
/// Deletes the folder's temporary files older than seven days; returns the count.
int cleanupTempDirectory(const awString::IString& folder);
/// The same for the temporary folder and, when it is not "/tmp", for "/tmp".
int cleanupTempDirectory();

awUtil::Error fileDelete(const Filename& name);   ///< unlink; code 1 with the system's text
awUtil::Error fileDelete(const char* name);       ///< the same for a byte name
awUtil::Error fileDelete(const wchar_t* name);    ///< the same for a wide name
/// Copies a file: 2 unreadable source, 5 same file, 4 target is a folder, 3 target
/// exists without overwrite, 1 open, create, read or write failures.
awUtil::Error fileCopy(const Filename& source, const Filename& target, bool overwrite);
awUtil::Error fileCopy(const char* source, const char* target, bool overwrite);       ///< byte names
awUtil::Error fileCopy(const wchar_t* source, const wchar_t* target, bool overwrite); ///< wide names
/// fileCopy, then the source deleted (its failure ignored).
awUtil::Error fileMove(const Filename& source, const Filename& target, bool overwrite);
awUtil::Error fileMove(const char* source, const char* target, bool overwrite);       ///< byte names
awUtil::Error fileMove(const wchar_t* source, const wchar_t* target, bool overwrite); ///< wide names
/// rename within a folder (code 6 on failure), fileMove across folders.
awUtil::Error fileRename(const Filename& source, const Filename& target);
awUtil::Error fileRename(const char* source, const char* target);       ///< byte names
awUtil::Error fileRename(const wchar_t* source, const wchar_t* target); ///< wide names

} // namespace awOS

extern "C" {
char* awOS_GetTemporaryDirectory();     ///< the temporary folder (malloc, kMultibyte)
wchar_t* awOS_GetTemporaryDirectoryW(); ///< the temporary folder (malloc)
char* awOS_CreateTemporaryFileName(const char* suffix);        ///< a unique name (malloc), or null
wchar_t* awOS_CreateTemporaryFileNameW(const wchar_t* suffix); ///< a unique name (malloc), or null
}
