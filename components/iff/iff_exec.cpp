// Starting programs from the FL file library: exec, spawn, system, and files on
// pipes to or from a command. Only these functions start programs; no file name
// given to the open functions ever does.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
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

// Reopens an open file on a pipe through the command. With `connect`, the file's
// content is the command's input (reading) or its output goes into the file
// (writing); that needs a seekable file the library owns.
template <class F>
int filterFile(const char* command, const char* mode, typename F::File* f, bool connect)
{
    if (!command || !mode || !f)
        return flib::fail(FL_EMODE);
    if (!FLfindcmd(command))
    {
        if (f->openMode == 2)
            flib::flushBuffer<F>(f);
        return flib::fail(FL_ENOCMD);
    }
    if (connect && (f->isStream || f->isImage || f->notOwned || !f->stream))
        return flib::fail(FL_EMODE);
    const bool reading = mode[0] == 'r';
    flib::flushBuffer<F>(f);
    if (f->stream)
        std::fflush(f->stream);
    int fileFd = -1;
    if (connect)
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
    if (child < 0)
    {
        ::close(mine);
        return FL_ESYSTEM;
    }
    FILE* stream = ::fdopen(mine, reading ? "r" : "w");
    if (!stream)
    {
        ::close(mine);
        return FL_ESYSTEM;
    }
    if (f->stream && !f->notOwned)
        std::fclose(f->stream);
    flib::replaceStream<F>(f, stream, child);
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
