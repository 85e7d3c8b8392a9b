// Files created inside a folder without following a symbolic link at any level.
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezpath.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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
    if (!DezPathUtils::Create(path.c_str()))
        return false;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

bool DezIsPublishableFile(const char* path, const char* use)
{
    if (!path || !*path)
        return false;
    const char* refusal = nullptr;
    struct stat st;
    // A device or pipe is never opened: opening one may block or act.
    if (::stat(path, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        refusal = "it is not a regular file";
    int fd = -1;
    if (!refusal)
    {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat opened;
        struct statfs system;
        char probe = 0;
        char real[PATH_MAX];
        const bool resolved = ::realpath(path, real) != nullptr;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            refusal = "it is not a regular file";
        else if (::fstatfs(fd, &system) == 0 &&
                 (system.f_type == 0x9fa0 /* proc */ || system.f_type == 0x62656572 /* sysfs */ ||
                  system.f_type == 0x64626720 /* debugfs */ || system.f_type == 0x74726163 /* tracefs */ ||
                  system.f_type == 0x73636673 /* securityfs */))
            refusal = "it is a pseudo-file of the system";
        else if (resolved && (std::strncmp(real, "/proc/", 6) == 0 || std::strncmp(real, "/sys/", 5) == 0 ||
                              std::strncmp(real, "/dev/", 5) == 0))
            refusal = "it is a pseudo-file of the system";
        else if (opened.st_size == 0 && ::read(fd, &probe, 1) > 0)
            refusal = "its size of 0 hides what it holds (a pseudo-file)";
        ::close(fd);
    }
    if (refusal && use)
        std::fprintf(stderr, "Refused \"%s\": %s; it was not %s.\n", path, refusal, use);
    return refusal == nullptr;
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
    int current = DezOpenFolderNoFollow(shown.c_str());
    if (current < 0)
        return false;
    // Every folder below is opened relative to its parent, never through a link.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        shown += "/" + parts[i];
        if (::mkdirat(current, parts[i].c_str(), 0777) != 0 && errno != EEXIST)
        {
            ::close(current);
            return false;
        }
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && IsLink(current, parts[i].c_str()))
            SayLink(shown);
        ::close(current);
        if (next < 0)
            return false;
        current = next;
    }
    const std::string& name = parts.back();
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
        mFile = ::openat(current, mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode & 0777));
        if (mFile < 0 && errno != EEXIST)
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
    // A rename replaces the entry itself: a link planted meanwhile is replaced, not followed.
    if (!closed || ::renameat(mFolder, mTemporary.c_str(), mFolder, mName.c_str()) != 0)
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
