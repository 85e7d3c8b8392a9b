#include "diviva/objects/dezfileutils.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace diviva
{

namespace
{
constexpr size_t kCopyChunkSize = 1048576;

// The temporary-file list: fixed slots, so that a signal handler reads it without
// allocating or locking. A slot is free (0), being written (1) or holds a name (2);
// the handler takes only names that are whole.
constexpr size_t kListedFiles = 64;
constexpr size_t kListedPathMax = 4096;
struct ListedFile
{
    std::atomic<int> state{0};
    char path[kListedPathMax];
};
ListedFile gListedFiles[kListedFiles];
std::atomic<size_t> gNextListed{0};
static_assert(std::atomic<int>::is_always_lock_free, "the list is read in signal handlers");

// `path` made absolute into `out` (kListedPathMax bytes); false when it does not fit.
bool AbsoluteName(const char* path, char* out)
{
    size_t length = 0;
    if (path[0] != '/')
    {
        if (!::getcwd(out, kListedPathMax))
            return false;
        length = std::strlen(out);
        if (length + 1 >= kListedPathMax)
            return false;
        out[length++] = '/';
    }
    const size_t size = std::strlen(path);
    if (length + size >= kListedPathMax)
        return false;
    std::memcpy(out + length, path, size + 1);
    return true;
}
} // namespace

void DezListTemporaryFile(const char* path)
{
    // An absolute name: the file is removed whatever the working folder is then.
    char absolute[kListedPathMax];
    if (!path || !*path || !AbsoluteName(path, absolute))
        return;
    // The next slot in turn: the oldest name, long renamed or removed, makes room.
    ListedFile& slot = gListedFiles[gNextListed.fetch_add(1) % kListedFiles];
    slot.state.store(1);
    std::memcpy(slot.path, absolute, std::strlen(absolute) + 1);
    slot.state.store(2);
}

void DezRemoveTemporaryFiles()
{
    for (ListedFile& slot : gListedFiles)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

bool GetFileStat(struct stat& info, const char* path)
{
    return path && stat(path, &info) == 0;
}

bool SetFileTime(const char* path, struct utimbuf& times)
{
    return path && utime(path, &times) == 0;
}

FILE* OpenFileW(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    return fopen(path, mode);
}

namespace
{
thread_local DezReplaceRefusal tLastRefusal;
}

const char* DezCheckReplaceable(int folder, const char* name, const char* shown)
{
    struct stat info;
    if (!name || ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr; // nothing there (or nothing reachable: the create says why)
    const char* reason = nullptr;
    int error = EEXIST;
    if (S_ISREG(info.st_mode))
    {
        // Renaming onto a file needs only the folder's write permission: the file's
        // own is asked here, for the user the process runs as.
        if (::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
            (errno == EACCES || errno == EPERM))
        {
            reason = "Permission denied";
            error = EACCES;
        }
    }
    else if (S_ISDIR(info.st_mode))
    {
        reason = "it is a folder, not a regular file";
        error = EISDIR;
    }
    else if (S_ISFIFO(info.st_mode))
        reason = "it is a FIFO, not a regular file";
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        reason = "it is a device, not a regular file";
    else if (S_ISSOCK(info.st_mode))
        reason = "it is a socket, not a regular file";
    if (!reason)
        return nullptr;
    tLastRefusal.name = shown ? shown : name;
    tLastRefusal.reason = reason;
    errno = error;
    return reason;
}

const DezReplaceRefusal& DezLastReplaceRefusal()
{
    return tLastRefusal;
}

void DezForgetReplaceRefusal()
{
    tLastRefusal = DezReplaceRefusal();
}

int CreateFileBeside(const std::string& target, std::string& name, bool replacing)
{
    if (replacing && !target.empty() && DezCheckReplaceable(AT_FDCWD, target.c_str()))
    {
        name.clear();
        return -1;
    }
    name = target + ".XXXXXX";
    // A stop (SIGINT, SIGTERM) waits until the new file is on the temporary-file list,
    // so its handler never misses a file that already exists.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const int fd = target.empty() ? -1 : ::mkstemp(name.data());
    if (fd >= 0)
        DezListTemporaryFile(name.c_str());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0)
    {
        name.clear();
        return -1;
    }
    struct stat old;
    if (::stat(target.c_str(), &old) == 0)
    {
        ::fchmod(fd, old.st_mode & 07777);
    }
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

bool DezFileUtils::Exist(const char* path)
{
    struct stat info;
    return GetFileStat(info, path);
}

bool DezFileUtils::Delete(const char* path)
{
    return path && remove(path) == 0;
}

bool DezFileUtils::Rename(const char* from, const char* to)
{
    return from && to && rename(from, to) == 0;
}

bool DezFileUtils::Copy(const char* destination, const char* source)
{
    if (!Exist(source))
        return false;
    // Copying a file onto itself would truncate it before it is read; its
    // bytes are already in place.
    struct stat from, to;
    if (destination && GetFileStat(from, source) && GetFileStat(to, destination) &&
        from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return true;
    FILE* in = OpenFileW(source, "rb");
    if (!in)
        return false;
    FILE* out = OpenFileW(destination, "wb");
    if (!out)
    {
        fclose(in);
        return false;
    }
    char* chunk = static_cast<char*>(DezMalloc(kCopyChunkSize));
    bool ok = true;
    for (;;)
    {
        size_t n = fread(chunk, 1, kCopyChunkSize, in);
        if (n > 0 && fwrite(chunk, 1, n, out) != n)
        {
            ok = false;
            break;
        }
        if (n < kCopyChunkSize)
        {
            // A read error is a failed copy, not a short file.
            ok = ferror(in) == 0;
            break;
        }
    }
    DezFree(chunk);
    fclose(in);
    // Bytes still buffered may fail to reach the disk at close.
    if (fclose(out) != 0)
        ok = false;
    return ok;
}

long long DezFileUtils::Size(const char* path)
{
    struct stat info;
    return GetFileStat(info, path) ? static_cast<long long>(info.st_size) : 0;
}

bool DezFileUtils::IsReadOnly(const char* path)
{
    struct stat info;
    return GetFileStat(info, path) && (info.st_mode & 0x80) == 0;
}

int DezFileUtils::GetLastDate(const char* path)
{
    struct stat info;
    return GetFileStat(info, path) ? static_cast<int>(info.st_mtime) : 0;
}

bool DezFileUtils::SetLastDate(const char* path, int time)
{
    if (!path)
        return false;
    DezString resolved = DezPathUtils::Resolve(path);
    struct utimbuf times;
    times.actime = time;
    times.modtime = time;
    return SetFileTime(resolved.Buffer(), times);
}

char* DezFileUtils::FGets(char* buffer, int size, FILE* file)
{
    if (!buffer || !file || size <= 0)
        return nullptr;
    int stored = 0;
    bool atEnd = false;
    // One lock for the whole line instead of one per byte.
    flockfile(file);
    while (stored < size - 1)
    {
        int c = getc_unlocked(file);
        if (c == EOF)
        {
            atEnd = true;
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n')
            break;
        if (c == '\r')
        {
            int next = getc_unlocked(file);
            if (next == '\n')
            {
                if (stored < size - 1)
                    buffer[stored++] = '\n';
                else
                    ungetc(next, file);
            }
            else if (next != EOF)
            {
                ungetc(next, file);
            }
            break;
        }
    }
    funlockfile(file);
    buffer[stored] = 0;
    if (stored == 0 && atEnd)
        return nullptr;
    return buffer;
}

} // namespace diviva
