// Files created inside a folder without following a symbolic link at any level.
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezpath.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

bool IsLink(int folder, const char* name)
{
    struct stat st;
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void SayLink(const std::string& path)
{
    std::fprintf(stderr, "Refused to write through \"%s\": it is a symbolic link; nothing was written there.\n",
                 path.c_str());
}

std::string WithoutTrailingSlash(const char* path)
{
    std::string text(path ? path : "");
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

/// The components of a relative path; false for ".", ".." or no name at all.
bool SplitComponents(const char* relative, std::vector<std::string>& parts)
{
    std::string part;
    for (const char* p = relative;; ++p)
    {
        if (*p == '/' || *p == '\\' || *p == 0)
        {
            if (part == "." || part == "..")
                return false;
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*p == 0)
                break;
        }
        else
        {
            part += *p;
        }
    }
    return !parts.empty();
}

// What this process made inside media folders, so that a run that fails removes its
// own entries and nothing else: an entry is known by its device and inode, and by
// those of the folder it was made in.
struct MadeEntry
{
    std::string path;
    dev_t device;
    ino_t inode;
    dev_t folderDevice;
    ino_t folderInode;
    bool folder;
};

std::mutex gMadeGuard;

std::vector<MadeEntry>& EntriesMade()
{
    static std::vector<MadeEntry> made;
    return made;
}

/// Notes the entry `name` just made inside the open folder `parent` (shown as `path`).
void NoteMade(int parent, const char* name, const std::string& path, bool folder)
{
    struct stat in;
    struct stat made;
    if (::fstat(parent, &in) != 0 || ::fstatat(parent, name, &made, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const std::lock_guard<std::mutex> lock(gMadeGuard);
    EntriesMade().push_back(MadeEntry{path, made.st_dev, made.st_ino, in.st_dev, in.st_ino, folder});
}

/// Opens (making those missing) the folders `parts[0, count)` below the open folder
/// `current`, which it takes over; `shown` grows with the names. The innermost folder
/// open, or -1 when a component is a link (named) or cannot be made.
int OpenFoldersBelow(int current, const std::vector<std::string>& parts, size_t count, std::string& shown)
{
    for (size_t i = 0; i < count && current >= 0; ++i)
    {
        shown += "/" + parts[i];
        const bool made = ::mkdirat(current, parts[i].c_str(), 0777) == 0;
        if (!made && errno != EEXIST)
        {
            ::close(current);
            return -1;
        }
        if (made)
            NoteMade(current, parts[i].c_str(), shown, true);
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && IsLink(current, parts[i].c_str()))
            SayLink(shown);
        ::close(current);
        current = next;
    }
    return current;
}

/// The file system of the descriptor is one of the system's pseudo-file systems,
/// whose files are made on reading.
bool OnPseudoFileSystem(int fd)
{
    struct statfs system;
    return ::fstatfs(fd, &system) == 0 &&
           (system.f_type == 0x9fa0 /* proc */ || system.f_type == 0x62656572 /* sysfs */ ||
            system.f_type == 0x64626720 /* debugfs */ || system.f_type == 0x74726163 /* tracefs */ ||
            system.f_type == 0x73636673 /* securityfs */ || system.f_type == 0xcafe4a11 /* bpf */ ||
            system.f_type == 0x27e0eb /* cgroup */ || system.f_type == 0x63677270 /* cgroup2 */ ||
            system.f_type == 0x6165676c /* pstore */ || system.f_type == 0xde5e81e4 /* efivarfs */ ||
            system.f_type == 0x42494e4d /* binfmt_misc */ || system.f_type == 0x65735546 /* fuse ctl */);
}

} // namespace

int DezOpenFolderNoFollow(const char* folder)
{
    const std::string path = WithoutTrailingSlash(folder);
    if (path.empty())
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            SayLink(path);
    }
    return fd;
}

bool DezCreateFolderNoFollow(const char* folder)
{
    const std::string path = WithoutTrailingSlash(folder);
    if (path.empty())
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0)
    {
        if (S_ISLNK(st.st_mode))
            SayLink(path);
        return S_ISDIR(st.st_mode);
    }
    // The folder itself is made inside its parent held open, so that this run knows
    // it made it; missing parents are made first, as they always were.
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    if (::lstat(parent.c_str(), &st) != 0 && !DezPathUtils::Create(parent.c_str()))
        return false;
    const int at = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return false;
    if (::mkdirat(at, name.c_str(), 0777) == 0)
        NoteMade(at, name.c_str(), path, true);
    const bool folderThere = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    ::close(at);
    return folderThere;
}

bool DezCreateFoldersBelow(const char* folder, const char* relative)
{
    std::vector<std::string> parts;
    if (!relative || !SplitComponents(relative, parts))
        return relative && !*relative && DezCreateFolderNoFollow(folder);
    std::string shown = WithoutTrailingSlash(folder);
    const int at = OpenFoldersBelow(DezOpenFolderNoFollow(shown.c_str()), parts, parts.size(), shown);
    if (at < 0)
        return false;
    ::close(at);
    return true;
}

size_t DezEntriesMadeCount()
{
    const std::lock_guard<std::mutex> lock(gMadeGuard);
    return EntriesMade().size();
}

void DezRemoveEntriesMadeSince(size_t from)
{
    std::vector<MadeEntry> made;
    {
        const std::lock_guard<std::mutex> lock(gMadeGuard);
        if (from < EntriesMade().size())
            made.assign(EntriesMade().begin() + static_cast<std::ptrdiff_t>(from), EntriesMade().end());
    }
    // Newest first: a folder's own entries go before it.
    for (auto entry = made.rbegin(); entry != made.rend(); ++entry)
    {
        const size_t slash = entry->path.rfind('/');
        const std::string parent =
            slash == std::string::npos ? "." : slash == 0 ? "/" : entry->path.substr(0, slash);
        const std::string name = slash == std::string::npos ? entry->path : entry->path.substr(slash + 1);
        const int at = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (at < 0)
            continue;
        struct stat in;
        struct stat st;
        // Only the entry made, in the folder it was made in: a name another run took
        // since (or a link planted there) is not this run's to remove.
        if (::fstat(at, &in) == 0 && in.st_dev == entry->folderDevice && in.st_ino == entry->folderInode &&
            ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == entry->device &&
            st.st_ino == entry->inode && (entry->folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            ::unlinkat(at, name.c_str(), entry->folder ? AT_REMOVEDIR : 0); // a folder still in use stays
        ::close(at);
    }
}

namespace
{
std::mutex gPrivateFoldersGuard;

std::vector<std::string>& PrivateFoldersMade()
{
    static std::vector<std::string> made;
    return made;
}
} // namespace

DezString DezMakePrivateTempFolder(const char* stem)
{
    std::string pattern = WithoutTrailingSlash(DezGetSystemTempPath().Buffer());
    if (pattern.empty())
        pattern = "/tmp";
    pattern += "/";
    pattern += stem && *stem ? stem : "media";
    pattern += ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // mkdtemp makes the folder with mode 0700 under a name nobody could predict.
    if (!::mkdtemp(name.data()))
        return DezString("");
    std::string made(name.data());
    made += "/";
    {
        const std::lock_guard<std::mutex> lock(gPrivateFoldersGuard);
        PrivateFoldersMade().push_back(made);
    }
    return DezString(made.c_str());
}

std::vector<std::string> DezPrivateTempFoldersMade()
{
    const std::lock_guard<std::mutex> lock(gPrivateFoldersGuard);
    return PrivateFoldersMade();
}

int DezOpenPublishableFile(const char* path, const char* use, struct stat* info, bool followLinks)
{
    if (!path || !*path)
        return -1;
    const char* refusal = nullptr;
    struct stat st;
    // A device or pipe found at the name is not opened: opening one may act. What
    // decides is the descriptor below, whatever the name holds by then.
    if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        refusal = S_ISLNK(st.st_mode) ? "it is a symbolic link" : "it is not a regular file";
    int fd = -1;
    if (!refusal)
    {
        // Never blocks on a pipe put there meanwhile; the descriptor is what is read.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
        if (fd < 0)
        {
            if (errno == ELOOP)
                refusal = "it is a symbolic link";
            else
                return -1;
        }
    }
    if (fd >= 0)
    {
        char probe = 0;
        char real[PATH_MAX];
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            refusal = "it is not a regular file";
        else if (OnPseudoFileSystem(fd))
            refusal = "it is a pseudo-file of the system";
        else if (::realpath(path, real) &&
                 (std::strncmp(real, "/proc/", 6) == 0 || std::strncmp(real, "/sys/", 5) == 0 ||
                  std::strncmp(real, "/dev/", 5) == 0))
            refusal = "it is a pseudo-file of the system";
        else if (st.st_size == 0 && ::pread(fd, &probe, 1, 0) > 0)
            refusal = "its size of 0 hides what it holds (a pseudo-file)";
    }
    if (refusal)
    {
        if (fd >= 0)
            ::close(fd);
        if (use)
            std::fprintf(stderr, "Refused \"%s\": %s; it was not %s.\n", path, refusal, use);
        return -1;
    }
    if (info)
        *info = st;
    return fd;
}

bool DezDescriptorFile::Adopt(int fd, const char* path)
{
    if (fd < 0)
        return false;
    Close();
    mFilePtr = ::fdopen(fd, "rb");
    if (!mFilePtr)
    {
        ::close(fd);
        return false;
    }
    mIsOpen = true;
    mIsStream = false;
    mStream = nullptr;
    mMode = eReadOnly;
    mPath = path ? path : "";
    return true;
}

bool DezIsPublishableFile(const char* path, const char* use)
{
    const int fd = DezOpenPublishableFile(path, use);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool DezNameNonRegularFile(const char* path, const char* use)
{
    struct stat st;
    if (!path || !*path || ::stat(path, &st) != 0 || S_ISREG(st.st_mode))
        return false;
    // Refused on its status alone: a pipe or device is never opened.
    return !DezIsPublishableFile(path, use);
}

void DezNameUnusedMedia(const char* path, const char* relative, const char* use)
{
    if (DezNameNonRegularFile(path, use))
        return;
    const bool haveRelative = relative && *relative;
    if (haveRelative && DezNameNonRegularFile(relative, use))
        return;
    // A name that holds anything (even a file this run may not read) is not "not found".
    struct stat st;
    const bool pathThere = path && *path && ::stat(path, &st) == 0;
    if (pathThere || (haveRelative && ::stat(relative, &st) == 0))
        return;
    const char* shown = path && *path ? path : haveRelative ? relative : "";
    std::fprintf(stderr, "Missing \"%s\": it was not found; it was not %s.\n", shown, use ? use : "used");
}

DezContainedFile::~DezContainedFile()
{
    Abandon();
}

bool DezContainedFile::Open(const char* folder, const char* relative, unsigned mode)
{
    Abandon();
    std::vector<std::string> parts;
    if (!relative || !SplitComponents(relative, parts))
        return false;
    std::string shown = WithoutTrailingSlash(folder);
    // Every folder below is opened relative to its parent, never through a link.
    int current = OpenFoldersBelow(DezOpenFolderNoFollow(shown.c_str()), parts, parts.size() - 1, shown);
    if (current < 0)
        return false;
    const std::string& name = parts.back();
    const std::string folderShown = shown;
    shown += "/" + name;
    struct stat st;
    if (::fstatat(current, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    {
        if (S_ISLNK(st.st_mode))
            SayLink(shown);
        ::close(current);
        return false;
    }
    // An existing file the running user may not write is not replaced either.
    if (DezCheckReplaceable(current, name.c_str(), shown.c_str()))
    {
        ::close(current);
        return false;
    }
    // The content goes to a fresh name beside the final one first.
    std::random_device seed;
    std::mt19937_64 random(static_cast<std::mt19937_64::result_type>(seed()) << 32 ^ seed());
    for (int attempt = 0; attempt < 64 && mFile < 0; ++attempt)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        // Built in a string of its own: GCC 12 takes the copies into the member for
        // overlapping ones in some units (a false -Wrestrict).
        std::string temporary(1, '.');
        temporary.append(name, 0, 200);
        temporary += suffix;
        mTemporary = std::move(temporary);
        // A stop (SIGINT, SIGTERM) waits until the new file is on the temporary-file
        // list, so that its handler never leaves a file that already exists.
        sigset_t stops;
        sigset_t before;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        mFile = ::openat(current, mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode & 0777));
        const int error = errno;
        if (mFile >= 0)
            DezListTemporaryFile((folderShown + "/" + mTemporary).c_str());
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (mFile < 0 && error != EEXIST)
            break;
    }
    if (mFile < 0)
    {
        ::close(current);
        mTemporary.clear();
        return false;
    }
    mFolder = current;
    mName = name;
    mPath = shown;
    return true;
}

bool DezContainedFile::Write(const void* data, size_t size)
{
    if (mFile < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(mFile, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool DezContainedFile::Commit()
{
    if (mFile < 0)
        return false;
    const bool closed = ::close(mFile) == 0;
    mFile = -1;
    if (!closed || !Publish())
    {
        ::unlinkat(mFolder, mTemporary.c_str(), 0);
        ::close(mFolder);
        mFolder = -1;
        return false;
    }
    ::close(mFolder);
    mFolder = -1;
    mTemporary.clear();
    return true;
}

bool DezContainedFile::Publish()
{
    // Taking a free name is this run's making: it is noted, so that a run that fails
    // removes it again. A name already taken (another run's file) is replaced and
    // stays whatever becomes of this run.
    if (::renameat2(mFolder, mTemporary.c_str(), mFolder, mName.c_str(), RENAME_NOREPLACE) == 0)
    {
        NoteMade(mFolder, mName.c_str(), mPath, false);
        return true;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st;
    const bool existed = errno == EEXIST || ::fstatat(mFolder, mName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Replacing an existing entry: a rename replaces the entry itself, so a link planted
    // meanwhile is replaced, not followed.
    if (::renameat(mFolder, mTemporary.c_str(), mFolder, mName.c_str()) != 0)
        return false;
    if (!existed)
        NoteMade(mFolder, mName.c_str(), mPath, false);
    return true;
}

void DezContainedFile::Abandon()
{
    if (mFile >= 0)
        ::close(mFile);
    mFile = -1;
    if (mFolder >= 0)
    {
        if (!mTemporary.empty())
            ::unlinkat(mFolder, mTemporary.c_str(), 0);
        ::close(mFolder);
    }
    mFolder = -1;
    mTemporary.clear();
}

} // namespace diviva
