// Starting programs from the FL file library: exec, spawn, system, and files on
// pipes to or from a command. Only these functions start programs; no file name
// given to the open functions ever does.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "components/iff/flibimpl.h"

namespace
{
bool needsShell(const char* command)
{
    return std::strpbrk(command, ";!$*?`&(){}~\\\"'<>|") != nullptr;
}

std::vector<std::string> words(const char* command)
{
    std::vector<std::string> out;
    const char* p = command;
    while (*p)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        if (p != start)
            out.emplace_back(start, p);
    }
    return out;
}

// Runs the command in this process (never returns on success).
void execCommand(const char* command)
{
    if (needsShell(command))
    {
        ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        return;
    }
    std::vector<std::string> w = words(command);
    if (w.empty())
    {
        errno = ENOENT;
        return;
    }
    std::vector<char*> argv;
    for (std::string& s : w)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
}

// Starts the command with `in` and `out` (when not -1) as its standard input and
// output; returns the child's id or -1.
pid_t startChild(const char* command, int in, int out, int closeInChild)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (closeInChild >= 0)
            ::close(closeInChild);
        if (in >= 0 && in != 0)
        {
            ::dup2(in, 0);
            ::close(in);
        }
        if (out >= 0 && out != 1)
        {
            ::dup2(out, 1);
            ::close(out);
        }
        execCommand(command);
        ::_exit(127);
    }
    if (pid < 0)
        FLsetoserror(errno);
    return pid;
}

template <class F>
typename F::File* popenFile(const char* command, const char* mode)
{
    if (!command || !mode)
    {
        flib::fail(FL_EMODE);
        return nullptr;
    }
    if (!FLfindcmd(command))
    {
        flib::fail(FL_ENOCMD);
        return nullptr;
    }
    const bool reading = mode[0] == 'r';
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        FLsetoserror(errno);
        return nullptr;
    }
    const pid_t child = reading ? startChild(command, -1, fds[1], fds[0]) : startChild(command, fds[0], -1, fds[1]);
    ::close(reading ? fds[1] : fds[0]);
    const int mine = reading ? fds[0] : fds[1];
    if (child < 0)
    {
        ::close(mine);
        return nullptr;
    }
    FILE* stream = ::fdopen(mine, reading ? "r" : "w");
    if (!stream)
    {
        ::close(mine);
        return nullptr;
    }
    typename F::File* f = flib::openStream<F>(command, reading ? "r" : "w", stream, child);
    if (!f)
        std::fclose(stream);
    return f;
}

int closeRecord(_FLfile* f) { return FLclose(f); }
int closeRecord(_FLfile8* f) { return FLclose8(f); }
int quickCloseRecord(_FLfile* f) { return FLqclose(f); }
int quickCloseRecord(_FLfile8* f) { return FLqclose8(f); }

// Writes all of the buffer to the descriptor; false when the reader went away.
bool writeAll(int fd, const unsigned char* data, ssize_t n)
{
    while (n > 0)
    {
        const ssize_t k = ::write(fd, data, static_cast<size_t>(n));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        data += k;
        n -= k;
    }
    return true;
}

// Starts a helper child. The parent gets the child's pid (or -1, with the system's
// error recorded); the child gets 0 and has closed `other`, the pipe end it never uses.
pid_t forkHelper(int other)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        FLsetoserror(errno);
    else if (pid == 0)
        ::close(other);
    return pid;
}

// A child process that feeds the content of a memory image (from its start) or what
// is left of a stream into `out`, then ends. The child runs no command: the bytes
// pass as data, so nothing in the file can change what is started.
template <class F>
pid_t startFeeder(typename F::File* f, int out, int other)
{
    const pid_t pid = forkHelper(other);
    if (pid != 0)
        return pid;
    if (f->isImage)
        f->pos = 0;
    unsigned char piece[16384];
    for (;;)
    {
        const int64_t k = flib::readBytes<F>(f, piece, sizeof piece);
        if (k <= 0 || !writeAll(out, piece, static_cast<ssize_t>(k)))
            break;
    }
    ::_exit(0);
}

// A child process that copies what arrives on `in` into the file (a memory image),
// then closes its copy of the record, which cuts a mapped file to its length.
template <class F>
pid_t startCopier(typename F::File* f, int in, int other)
{
    const pid_t pid = forkHelper(other);
    if (pid != 0)
        return pid;
    unsigned char piece[16384];
    int status = 0;
    for (;;)
    {
        const ssize_t k = ::read(in, piece, sizeof piece);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        if (flib::writeBytes<F>(f, piece, k) != k)
        {
            status = 1;
            break;
        }
    }
    f->child = 0;
    ::_exit(quickCloseRecord(f) == 0 ? status : 1);
}

// Gives up the memory image of a file that now reads or writes through a pipe. A
// writable mapping is cut to its length unless a copier child still writes it.
template <class F>
void releaseImage(typename F::File* f, bool copierWrites)
{
    if (!f->isImage)
        return;
    if (f->imageMapped && f->image)
        ::munmap(f->image, static_cast<size_t>(f->imageWritable ? f->imageRegion : f->length));
    if (f->imageMapped && f->imageWritable && !copierWrites && f->tempFd >= 0 && ::ftruncate(f->tempFd, f->length) != 0)
        FLsetoserror(errno);
    if (f->tempFd >= 0)
        ::close(f->tempFd);
    f->tempFd = -1;
    f->image = nullptr;
    f->imageMapped = false;
    f->imageWritable = false;
}

// Reopens an open file on a pipe through the command. With `connect`, the file's
// content is the command's input (reading) or its output goes into the file
// (writing): a seekable file through its own descriptor (rewound for reading), a
// stream or memory image through a second child process that feeds the command
// (reading), a memory image through one that copies the command's output into it
// (writing); a stream being written takes the command's output on its descriptor.
template <class F>
int filterFile(const char* command, const char* mode, typename F::File* f, bool connect)
{
    if (!command || !mode || !f)
        return flib::fail(FL_EMODE);
    if (!FLfindcmd(command))
    {
        closeRecord(f);
        return flib::fail(FL_ENOCMD);
    }
    const bool reading = mode[0] == 'r';
    if (connect && !f->isImage && !f->stream)
        return flib::fail(FL_EMODE);
    if (connect && !reading && f->isImage && !f->imageWritable)
        return flib::fail(FL_EMODE);
    flib::flushBuffer<F>(f);
    if (f->stream)
        std::fflush(f->stream);
    // The descriptor the command reads or writes as the file's side: the file's own,
    // or one end of a pipe to a helper child.
    int fileFd = -1;
    pid_t helper = 0;
    if (connect)
    {
        const bool viaHelper = f->isImage || (reading && f->isStream);
        if (!viaHelper)
        {
            fileFd = ::dup(fileno(f->stream));
            if (fileFd < 0)
            {
                FLsetoserror(errno);
                return FL_ESYSTEM;
            }
            if (reading)
                ::lseek(fileFd, 0, SEEK_SET);
        }
        else
        {
            int side[2];
            if (::pipe2(side, O_CLOEXEC) != 0)
            {
                FLsetoserror(errno);
                return FL_ESYSTEM;
            }
            // Reading: the helper writes side[1], the command reads side[0].
            // Writing: the command writes side[1], the helper reads side[0].
            helper = reading ? startFeeder<F>(f, side[1], side[0]) : startCopier<F>(f, side[0], side[1]);
            ::close(reading ? side[1] : side[0]);
            fileFd = reading ? side[0] : side[1];
            if (helper < 0)
            {
                ::close(fileFd);
                return FL_ESYSTEM;
            }
        }
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        FLsetoserror(errno);
        if (fileFd >= 0)
            ::close(fileFd);
        return FL_ESYSTEM;
    }
    const pid_t child = reading ? startChild(command, fileFd, fds[1], fds[0]) : startChild(command, fds[0], fileFd, fds[1]);
    if (fileFd >= 0)
        ::close(fileFd);
    ::close(reading ? fds[1] : fds[0]);
    const int mine = reading ? fds[0] : fds[1];
    FILE* stream = child < 0 ? nullptr : ::fdopen(mine, reading ? "r" : "w");
    if (!stream)
    {
        // The file stays as it was; a helper sees its pipe end and finishes.
        ::close(mine);
        for (const pid_t pid : {child, helper})
            while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
            {
            }
        return FL_ESYSTEM;
    }
    releaseImage<F>(f, connect && !reading);
    if (f->stream && !f->notOwned)
        std::fclose(f->stream);
    flib::replaceStream<F>(f, stream, child);
    f->helper = helper;
    return 0;
}
} // namespace

int FLexec(const char* command)
{
    if (command)
        execCommand(command);
    FLsetoserror(errno ? errno : ENOENT);
    return FL_ESYSTEM;
}

pid_t FLspawn(const char* command, int)
{
    if (!command)
    {
        flib::fail(FL_EMODE);
        return -1;
    }
    const pid_t pid = startChild(command, -1, -1, -1);
    if (pid < 0)
        flib::fail(FL_ESYSTEM);
    return pid;
}

int FLsystem(const char* command)
{
    const pid_t pid = FLspawn(command, 0);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

_FLfile* FLpopen(const char* command, const char* mode) { return popenFile<flib::Fam4>(command, mode); }
_FLfile8* FLpopen8(const char* command, const char* mode) { return popenFile<flib::Fam8>(command, mode); }
int FLfilter(const char* command, const char* mode, _FLfile* f) { return filterFile<flib::Fam4>(command, mode, f, true); }
int FLfilter8(const char* command, const char* mode, _FLfile8* f) { return filterFile<flib::Fam8>(command, mode, f, true); }
int FLpfilter(const char* command, const char* mode, _FLfile* f) { return filterFile<flib::Fam4>(command, mode, f, false); }
int FLpfilter8(const char* command, const char* mode, _FLfile8* f) { return filterFile<flib::Fam8>(command, mode, f, false); }
void FLcatchsigcld(int) {}
