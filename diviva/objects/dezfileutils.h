// Operations on files named by path.
#pragma once

#include <cstdio>
#include <string>

struct stat;
struct utimbuf;

namespace diviva
{

/// Static operations on files named by path.
class DezFileUtils
{
public:
    /// True when the path exists (file or folder).
    static bool Exist(const char* path);
    /// Removes the file; true on success.
    static bool Delete(const char* path);
    /// Renames `from` to `to`; true on success.
    static bool Rename(const char* from, const char* to);
    /// Copies `source` onto `destination` in 1 MiB chunks; true when every chunk
    /// was written whole. Nothing is created when `source` cannot be read.
    static bool Copy(const char* destination, const char* source);
    /// The file's size; 0 when it cannot be examined.
    static long long Size(const char* path);
    /// True when the file exists and its owner may not write it.
    static bool IsReadOnly(const char* path);
    /// The modification time in seconds (32-bit); 0 when it cannot be examined.
    static int GetLastDate(const char* path);
    /// Sets the access and modification times of the resolved path; true on success.
    static bool SetLastDate(const char* path, int time);
    /// Reads one line ending at "\n", "\r" or "\r\n", keeping the line end; at
    /// most size - 1 bytes and always terminated. Null for a size below 1 and at
    /// end of file before any byte.
    static char* FGets(char* buffer, int size, FILE* file);
};

/// True when `stat` of the path succeeds; the result goes to `info`.
bool GetFileStat(struct stat& info, const char* path);
/// True when `utime` of the path with `times` succeeds.
bool SetFileTime(const char* path, struct utimbuf& times);
/// fopen of the path with the C mode; null on failure.
FILE* OpenFileW(const char* path, const char* mode);
/// Creates a new empty file with a unique name beside `target` ("<target>.XXXXXX",
/// so that renaming it onto the target stays in one folder), with the permissions the
/// target has or, without a target, those a newly created file gets. Returns its open
/// descriptor and its name in `name`; -1 (and an empty name) when it cannot be made.
/// The file is listed among the process's temporary files (DezListTemporaryFile).
/// When `replacing` (the new file is to take the target's name), a target that
/// DezCheckReplaceable refuses is refused here first: nothing is created.
int CreateFileBeside(const std::string& target, std::string& name, bool replacing = true);

/// Why an existing entry may not be replaced by a new file renamed onto it.
struct DezReplaceRefusal
{
    std::string name;             ///< the entry as it was named; empty when nothing was refused
    const char* reason = nullptr; ///< "Permission denied", "it is a folder, not a regular file" ...
};

/// Whether the entry `name`, relative to the folder open as `folder` (or AT_FDCWD),
/// may be replaced by a new file renamed onto it: null when there is none, it is a
/// symbolic link (the link itself is replaced, never followed) or a regular file the
/// running user may write; otherwise why not, errno set to match (EACCES for a file
/// that user may not write, EISDIR for a folder, EEXIST for a device, FIFO or socket),
/// and the refusal kept for DezLastReplaceRefusal under `shown` (or `name` without it).
/// Every writer that renames onto an existing name asks this first.
const char* DezCheckReplaceable(int folder, const char* name, const char* shown = nullptr);
/// The last refusal of DezCheckReplaceable in this thread (an empty name when none).
const DezReplaceRefusal& DezLastReplaceRefusal();
/// Forgets the last refusal of this thread.
void DezForgetReplaceRefusal();

/// Lists a temporary file of the process, so that DezRemoveTemporaryFiles removes it if
/// the process is stopped before the file is renamed or removed. The list keeps the
/// last 64 names: a run has a few temporary files at a time, so the names that drop
/// out are of files renamed or removed long before, and removing a name that no longer
/// exists does nothing. A name longer than 4095 bytes, with the folder it is relative
/// to, is not listed.
void DezListTemporaryFile(const char* path);
/// Removes every listed file. Only async-signal-safe calls: a signal handler may call it.
void DezRemoveTemporaryFiles();

} // namespace diviva
