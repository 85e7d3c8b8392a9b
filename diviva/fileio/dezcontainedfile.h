// Files created inside a folder without following a symbolic link at any level:
// the folder is opened itself (never through a link), every folder below it is
// opened relative to its parent, and a file is written under a fresh name beside
// its final one and renamed onto it only when complete. A link in the way is
// refused and named on standard error.
#pragma once

#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezstring.h"

#include <cstddef>
#include <string>
#include <vector>

struct stat;

namespace diviva
{

/// Opens `folder` for creating entries inside it; -1 when it is missing, not a
/// folder or a symbolic link (a link is named on standard error).
int DezOpenFolderNoFollow(const char* folder);

/// Makes a fresh folder of the user's own (mode 0700, unpredictable name) in the
/// system's temporary folder, its name starting with `stem`; with a trailing "/",
/// or "" when none could be made.
DezString DezMakePrivateTempFolder(const char* stem);

/// The folders DezMakePrivateTempFolder has made in this process, in the order made
/// (each with its trailing "/"): a run that fails can remove those it made.
std::vector<std::string> DezPrivateTempFoldersMade();

/// Creates the folder `folder` when it is missing; an existing link there is not
/// followed and the answer is false.
bool DezCreateFolderNoFollow(const char* folder);

/// Whether the file at `path` may be copied into an output: a regular file that is
/// not a pseudo-file of the system (in /proc, /sys or /dev, or one reported empty
/// that reads non-empty). A refusal is named on standard error, with `use` ("copied",
/// "embedded") telling what was not done; a null `use` says nothing.
bool DezIsPublishableFile(const char* path, const char* use);

/// Names on standard error, as DezIsPublishableFile names a refusal, a name that holds
/// something other than a regular file (a pipe, a device, a folder), never opening it;
/// true when it did. A missing name or a regular file is not named.
bool DezNameNonRegularFile(const char* path, const char* use);

/// Names on standard error why a media file that was to be `use`d ("embedded") was
/// not: a pipe, device or folder at `path` or else at `relative` (as
/// DezNameNonRegularFile), or, when neither name holds anything, that it was not found.
/// A null or empty `relative` is not tried.
void DezNameUnusedMedia(const char* path, const char* relative, const char* use);

/// Opens the file at `path` once for reading, without blocking on a pipe and, unless
/// `followLinks`, refusing a link there, and checks the descriptor it holds as
/// DezIsPublishableFile does. The descriptor (its status in `info` when given; the
/// caller closes it), or -1 with a refusal named as DezIsPublishableFile names it.
int DezOpenPublishableFile(const char* path, const char* use, struct stat* info = nullptr,
                           bool followLinks = true);

/// A read-only file over a descriptor already opened and checked (DezOpenPublishableFile),
/// so that what is read is what was checked.
class DezDescriptorFile : public DezFile
{
public:
    /// Takes over `fd` (closed with the file); false (and `fd` closed) when it cannot.
    bool Adopt(int fd, const char* path);
};

/// Makes the folders of `relative` (plain components separated by "/" or "\") below
/// `folder`, each one relative to its parent opened without following a link; false
/// when the folder or a component is a link (named on standard error), "." or "..",
/// or cannot be made.
bool DezCreateFoldersBelow(const char* folder, const char* relative);

/// How many files and folders this process has made inside media folders so far
/// (DezContainedFile, DezCreateFolderNoFollow, DezCreateFoldersBelow): a run notes the
/// count when it starts.
size_t DezEntriesMadeCount();

/// Removes what this process made since `DezEntriesMadeCount()` was `from`, newest
/// first: a file only while it is the one made (same device and inode, in the same
/// folder), a folder only when it is also empty. Another run's files stay.
void DezRemoveEntriesMadeSince(size_t from);

/// One file written inside a folder. Open() names it by a path relative to the
/// folder (plain components separated by "/" or "\"; missing folders below it are
/// made); Commit() publishes it under that name; an uncommitted file is removed. The
/// unfinished file is on the process's temporary-file list from its first byte, and
/// what it made is noted for DezRemoveEntriesMadeSince.
class DezContainedFile
{
public:
    DezContainedFile() = default;
    DezContainedFile(const DezContainedFile&) = delete;
    DezContainedFile& operator=(const DezContainedFile&) = delete;
    ~DezContainedFile();

    /// False (and nothing created) when the folder or a component is a link, a
    /// component is "." or "..", or the file cannot be made. `mode` is narrowed by
    /// the umask.
    bool Open(const char* folder, const char* relative, unsigned mode = 0666);
    bool IsOpen() const { return mFile >= 0; }
    bool Write(const void* data, size_t size);
    /// Closes the file and renames it onto its name; false (and nothing left) on failure.
    bool Commit();
    /// Closes and removes the unfinished file.
    void Abandon();
    /// The full path the file gets.
    const std::string& Path() const { return mPath; }

private:
    /// Renames the finished temporary onto the name; false when that fails.
    bool Publish();

    int mFolder = -1;
    int mFile = -1;
    std::string mTemporary;
    std::string mName;
    std::string mPath;
};

} // namespace diviva
