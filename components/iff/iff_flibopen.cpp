// Opening and closing FL files of both families, library settings and the file
// record's own queries.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/iff/flibimpl.h"

namespace flib
{
namespace
{
// Opens, reopens and closes file records, with one set of templates serving both families. Opening
// makes a record, finds and opens the stream, classifies it, and then may map it or put a
// temporary file in its place, so that later code sees a file it can seek in. Closing goes the
// other way: pending chunks and buffers are written, temporary content is sent on, and then
// mapping, descriptors, children and record are released. Records are linked into the shared list
// of open files from creation until they are freed, and the settings here steer how files are
// opened.
int gSettings[5] = {0, 1, 0, 1, 1};

char* copyText(const char* s)
{
    // The copy comes from malloc and is released with free in freeRecord. Null is returned for
    // null text and when memory runs out.
    if (!s)
        return nullptr;
    const size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c)
        std::memcpy(c, s, n);
    return c;
}

// A temporary file for the library's own use: created exclusively with mode 0600
// in the temporary folder and unlinked at once. Returns its descriptor or -1.
int makeFloc()
{
    char name[4200];
    if (!FLtmpname(name, sizeof name - 8, "floc"))
        return -1;
    // mkstemp replaces the six X in place, so the pattern must be a writable string and end in
    // them.
    std::string pattern = std::string(name) + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return -1;
    ::unlink(pattern.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// Record and caller's extra bytes share one zeroed block. On failure everything done so far is
// undone and null is returned; on success the record is already in the list of open files, but has
// no stream yet.
template <class F>
typename F::File* newRecord(const char* name, const char* mode, size_t size)
{
    // size is the total including the record: for a record of 400 bytes, 432 asks for 32 extra,
    // and 0 asks for none.
    const size_t extra = size > sizeof(typename F::File) ? size - sizeof(typename F::File) : 0;
    void* raw = std::calloc(1, sizeof(typename F::File) + extra);
    if (!raw)
    {
        fail(FL_ENOMEM);
        return nullptr;
    }
    typename F::File* f = new (raw) typename F::File();
    f->extra = extra;
    // The value 4 or 8 tells the families apart in the shared list; fminfo depends on it before it
    // casts a node.
    FLinitnode(f, name, F::kHeader == 8 ? 4u : 8u);
    FLinitlist(&f->memory);
    FLinitlist(&f->marks);
    FLheadnode(&openFiles(), f);
    f->openMode = mode[0] == 'r' ? 1 : 2;
    if (newContext<F>(f) != 0)
    {
        FLdelnode(f);
        std::free(f->name);
        std::free(raw);
        return nullptr;
    }
    if (mode[0] == 'w')
    {
        // Records opened for reading, "r+" included, get no write buffer here.
        f->wbuf = takeWriteBuffer(kWriteBufferSize);
        if (!f->wbuf)
        {
            freeAllContexts<F>(f);
            FLdelnode(f);
            std::free(f->name);
            std::free(raw);
            fail(FL_ENOMEM);
            return nullptr;
        }
        f->wcap = kWriteBufferSize;
    }
    return f;
}

// Releases the record and what hangs on it, but not its stream, mapping or descriptors. The caller
// must have dealt with those, because the pointers to them are lost here.
template <class F>
void freeRecord(typename F::File* f)
{
    freeAllContexts<F>(f);
    giveWriteBuffer(f->wbuf, f->wcap);
    f->wbuf = nullptr;
    std::free(f->pushback);
    std::free(f->folder);
    FLclean(&f->memory);
    FLclearlist(&f->marks);
    FLdelnode(f);
    std::free(f->name);
    using Record = typename F::File;
    // The object was built by placement new in calloc memory, so it is destroyed by hand and its
    // block goes back through free.
    f->~Record();
    std::free(f);
}

// Maps an open regular file: read-only over its size for "r", read-write over
// 128 MiB for "r+" (cut back to its length when closed).
template <class F>
bool mapFile(typename F::File* f, int fd, bool writable)
{
    // A writable file is first extended to the whole region, because touching mapped pages beyond
    // the end of a file raises a signal. The caller must have set f->length already.
    const int64_t region = writable ? kImageWriteRegion : f->length;
    if (writable && ::ftruncate(fd, region) != 0)
        return false;
    void* at = nullptr;
    // mmap refuses a length of 0, so an empty file opened for reading becomes an image with a null
    // address.
    if (region > 0)
    {
        at = ::mmap(nullptr, static_cast<size_t>(region), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        if (at == MAP_FAILED)
            return false;
    }
    f->image = static_cast<unsigned char*>(at);
    // Zero for a read-only image; code that unmaps must then use the length instead.
    f->imageRegion = writable ? region : 0;
    f->isImage = true;
    f->imageMapped = true;
    f->imageWritable = writable;
    // The duplicate lets the caller close its own descriptor, while closeFile can still cut the
    // file to its length.
    f->tempFd = ::dup(fd);
    f->lengthKnown = true;
    f->seekEnd = f->length;
    return true;
}

template <class F>
void classify(typename F::File* f, const struct stat& st, const char* mode)
{
    f->isStream = !S_ISREG(st.st_mode);
    f->isTty = S_ISCHR(st.st_mode) && ::isatty(fileno(f->stream));
    if (!f->isStream)
    {
        f->length = st.st_size;
        // Opening with "w" empties a named file, so content here means the descriptor was
        // inherited with data in it.
        if (mode[0] == 'w' && st.st_size > 0)
            f->isStream = true; // a standard output redirected into a file
    }
    f->lengthKnown = !f->isStream;
    f->seekEnd = f->isStream ? kUnknownEnd : f->length;
    // -1 stands for an unknown position; a regular file starts at 0.
    f->streamPos = f->isStream ? -1 : 0;
}

// Copies a stream opened for "r+" into a temporary file that then serves as the file.
template <class F>
int copyToTemporary(typename F::File* f)
{
    // Until the copy is complete the record keeps its stream, so a failure leaves it for openFile
    // to close.
    const int fd = makeFloc();
    if (fd < 0)
        return fail(FL_ESYSTEM);
    char piece[16384];
    int64_t total = 0;
    for (;;)
    {
        const size_t k = std::fread(piece, 1, sizeof piece, f->stream);
        if (k == 0)
            break;
        // A short write, as on a full disk, counts as a failure too, or the copy would lack bytes
        // unnoticed.
        if (::write(fd, piece, k) != static_cast<ssize_t>(k))
        {
            ::close(fd);
            return fail(FL_ESYSTEM);
        }
        total += static_cast<int64_t>(k);
    }
    if (total == 0)
    {
        ::close(fd);
        return fail(FL_ESTREAMSHORT);
    }
    // Standard streams stay open, since the rest of the process may use them.
    if (!f->notOwned)
        std::fclose(f->stream);
    f->stream = nullptr;
    f->notOwned = false;
    f->isStream = false;
    f->length = total;
    f->lengthKnown = true;
    f->seekEnd = total;
    // With setting 1 at 1 the copy is mapped; with another nonzero value it is read through a
    // stdio stream.
    if (setting(1) == 1)
    {
        const bool mapped = mapFile<F>(f, fd, true);
        ::close(fd);
        return mapped ? 0 : fail(FL_ESYSTEM);
    }
    ::lseek(fd, 0, SEEK_SET);
    // On success the stream takes over the descriptor and closes it with itself; it is closed by
    // hand only when fdopen fails.
    f->stream = ::fdopen(fd, "r+");
    if (!f->stream)
    {
        ::close(fd);
        return fail(FL_ESYSTEM);
    }
    f->streamPos = 0;
    return 0;
}

// Returns a record ready for use, or null with the error recorded and everything released. r
// carries the first failure through the later steps, so that one block near the end can undo
// whatever has been set up.
template <class F>
typename F::File* openFile(const char* name, const char* mode, size_t size)
{
    if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w'))
    {
        fail(FL_EMODE);
        return nullptr;
    }
    typename F::File* f = newRecord<F>(name, mode, size);
    if (!f)
        return nullptr;
    const bool reading = mode[0] == 'r';
    const bool update = mode[1] == '+';
    if (std::strcmp(name, "stdin") == 0 || std::strcmp(name, "stdout") == 0 || std::strcmp(name, "stderr") == 0)
    {
        // The fourth letter decides: i for stdin, o for stdout, otherwise stderr. notOwned keeps
        // these streams from being closed with the record.
        f->stream = name[3] == 'i' ? stdin : (name[3] == 'o' ? stdout : stderr);
        f->notOwned = true;
    }
    else
    {
        // Every other name is a path of the file system, whatever it looks like.
        std::string path = name;
        if (reading)
        {
            // Names to be read are searched along the path; names to be written are used as given.
            // The folder is kept because closeFile needs it to remove a temporary file.
            const char* folder = FLfindfile(name, mode);
            if (!folder)
            {
                FLsetoserror(errno ? errno : ENOENT);
                freeRecord<F>(f);
                return nullptr;
            }
            f->folder = copyText(folder);
            path = std::string(folder) + name;
        }
        // A stream opened for update is only read (its content is copied): opening
        // a pipe read-write would make this process a writer, and its end would
        // never come.
        std::string how = mode;
        struct stat before;
        // Erasing the plus turns "r+" into "r" and "r+b" into "rb".
        if (reading && update && ::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
            how.erase(1, 1);
        f->stream = std::fopen(path.c_str(), how.c_str());
        if (!f->stream)
        {
            // Recorded before freeRecord, whose calls could change errno.
            FLsetoserror(errno);
            freeRecord<F>(f);
            return nullptr;
        }
    }
    struct stat st;
    // Asking the open descriptor describes the file really opened, even if the name has since come
    // to mean another one.
    if (::fstat(fileno(f->stream), &st) != 0)
    {
        FLsetoserror(errno);
        if (!f->notOwned)
            std::fclose(f->stream);
        freeRecord<F>(f);
        return nullptr;
    }
    if (!(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode) ||
          S_ISCHR(st.st_mode)))
    {
        fail(FL_EBADKIND);
        if (!f->notOwned)
            std::fclose(f->stream);
        freeRecord<F>(f);
        return nullptr;
    }
    classify<F>(f, st, mode);
    int r = 0;
    if (!f->isStream && !f->notOwned)
    {
        ::fcntl(fileno(f->stream), F_SETFD, FD_CLOEXEC);
        if (reading && setting(2) != 0)
        {
            if (!mapFile<F>(f, fileno(f->stream), update))
                r = fail(FL_ESYSTEM);
            // The mapping and the duplicated descriptor outlive the stream, so a mapped file has
            // no stream from here on.
            std::fclose(f->stream);
            f->stream = nullptr;
        }
        else if (reading && !update)
            std::setvbuf(f->stream, nullptr, _IOFBF, 65536);
    }
    if (r == 0 && f->isStream && reading && update && setting(1) != 0)
        r = copyToTemporary<F>(f);
    // Updating output needs seeking, which a pipe cannot do.
    if (r == 0 && f->isStream && !reading && update)
    {
        // Output goes to a temporary file first and reaches the stream on closing.
        const int fd = makeFloc();
        FILE* temp = fd >= 0 ? ::fdopen(fd, "w+") : nullptr;
        if (!temp)
        {
            if (fd >= 0)
                ::close(fd);
            r = fail(FL_ESYSTEM);
        }
        else
        {
            // closeFile copies the temporary file into realOut, so nothing reaches the real target
            // before the record is closed.
            f->realOut = f->stream;
            f->stream = temp;
            f->isStream = false;
            f->length = 0;
            f->lengthKnown = true;
            f->seekEnd = 0;
            f->streamPos = 0;
        }
    }
    // Terminals are left out, as the test would wait for somebody to type.
    if (r == 0 && reading && !f->isTty && setting(4) != 0)
    {
        // At least one byte of content (nothing is ever decompressed).
        unsigned char first[2];
        // The bytes read are put back, so the first real read still starts at the beginning. An
        // empty file is reported as EPIPE.
        const int64_t got = readBytes<F>(f, first, 2);
        if (got == 0)
        {
            FLsetoserror(EPIPE);
            r = FL_ESYSTEM;
        }
        else
            unreadBytes<F>(f, first, got);
    }
    if (r != 0)
    {
        if (f->stream && !f->notOwned)
            std::fclose(f->stream);
        if (f->realOut && f->realOut != stdout && f->realOut != stderr)
            std::fclose(f->realOut);
        // The length must match the one mapped: the region for a writable image, the file's length
        // for a read-only one.
        if (f->imageMapped && f->image)
            ::munmap(f->image, static_cast<size_t>(f->imageWritable ? f->imageRegion : f->length));
        if (f->tempFd >= 0)
            ::close(f->tempFd);
        f->stream = nullptr;
        freeRecord<F>(f);
        return nullptr;
    }
    return f;
}

// Ends the chunks and groups being written, innermost first; levels being read
// are dropped.
template <class F>
int endWriting(typename F::File* f)
{
    // Stops at the innermost level being written or at the outermost level, and leaves the rest to
    // endAll.
    while (f->ctx && f->ctx->depth > 0 && f->ctx->reading)
        freeContext<F>(f);
    return endAll<F>(f);
}

// Frees the record whether or not closing succeeds, so the pointer is dead after either result.
// With complete false the open chunks are not ended, but buffered bytes are still written.
template <class F>
int closeFile(typename F::File* f, bool complete)
{
    if (!f)
        return -1;
    // The old error is set aside so that the result reflects closing alone; it is put back when
    // closing succeeds.
    const int before = FLerror();
    FLseterror(0);
    if (f->isTemp && f->name)
    {
        // Removing the name early does no harm: the content stays reachable through open
        // descriptors and mappings.
        const std::string path = std::string(f->folder ? f->folder : "") + f->name;
        ::unlink(path.c_str());
    }
    if (complete)
        endWriting<F>(f);
    // Must come before the copy to realOut and before unmapping, or the buffered bytes would miss
    // both.
    flushBuffer<F>(f);
    if (f->stream && (f->lastWrite || f->lastRead) && std::fflush(f->stream) != 0)
        FLsetoserror(errno);
    if (f->realOut)
    {
        // Content written to the temporary file reaches the real output now.
        std::rewind(f->stream);
        char piece[16384];
        size_t k = 0;
        while ((k = std::fread(piece, 1, sizeof piece, f->stream)) > 0)
            if (std::fwrite(piece, 1, k, f->realOut) != k)
            {
                FLsetoserror(errno ? errno : EIO);
                break;
            }
        // The process's own output streams are flushed instead of closed.
        if (f->realOut != stdout && f->realOut != stderr)
            std::fclose(f->realOut);
        else
            std::fflush(f->realOut);
    }
    if (f->imageMapped)
    {
        if (f->image)
            ::munmap(f->image, static_cast<size_t>(f->imageWritable ? f->imageRegion : f->length));
        // mapFile extended the file to the full region. A file of 100 bytes to which nothing was
        // added is cut back to 100 here.
        if (f->imageWritable && f->tempFd >= 0 && ::ftruncate(f->tempFd, f->length) != 0)
            FLsetoserror(errno);
    }
    if (f->tempFd >= 0)
        ::close(f->tempFd);
    if (f->stream && !f->notOwned && std::fclose(f->stream) != 0)
        FLsetoserror(errno);
    // Waiting comes after the stream is closed, because a command reading from our pipe sees its
    // end only then; the other order could wait forever. Ids of 0 or below are skipped, and the
    // exit status does not affect the result.
    for (const pid_t pid : {f->child, f->helper})
    {
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    f->stream = nullptr;
    freeRecord<F>(f);
    if (FLerror() != 0)
        return -1;
    FLseterror(before);
    return 0;
}

// Rewinds the record in place where that is enough, otherwise closes it and opens a new one. The
// old pointer must not be used afterwards: the result may be another record, or null with the old
// one already closed.
template <class F>
typename F::File* reopenFile(const char* name, const char* mode, typename F::File* f)
{
    if (!f)
        return openFile<F>(name, mode, 0);
    if (!mode || (mode[0] != 'r' && mode[0] != 'w'))
    {
        closeFile<F>(f, true);
        fail(FL_EMODE);
        return nullptr;
    }
    const bool same = !name || (f->name && std::strcmp(name, f->name) == 0);
    // Only the exact mode "r" on the same seekable file, itself opened for reading, takes the
    // short way; "rb" or "r+" goes through closing and opening.
    if (!f->realOut && !f->isStream && f->openMode == 1 && std::strcmp(mode, "r") == 0 && same)
    {
        endWriting<F>(f);
        // Nested levels are dropped down to the outermost, which is then reset in place because
        // f->top keeps pointing to it.
        while (f->ctx != f->top)
            freeContext<F>(f);
        *static_cast<CtxT<F>*>(f->top) = CtxT<F>();
        f->pos = 0;
        f->streamPos = -1;
        // Bytes that were put back belong to the old position and must not be read after the
        // rewind.
        f->pushbackLength = 0;
        return f;
    }
    // A copy is needed because closeFile frees f->name, and the caller's name may be that same
    // pointer.
    const std::string keep = name ? name : (f->name ? f->name : "");
    // Keeps the amount of extra room, but a newly opened record starts with those bytes zeroed.
    const size_t size = sizeof(typename F::File) + f->extra;
    closeFile<F>(f, true);
    return openFile<F>(keep.c_str(), mode, size);
}

// For one file, reports its memory list, and counts the record and its extra bytes as overhead. A
// null file asks for the sum over the open files of this family, got by calling itself for each.
template <class F>
size_t fminfo(typename F::File* f, size_t* overhead)
{
    if (f)
    {
        size_t extra = 0;
        const size_t total = FLminfo(&f->memory, &extra);
        if (overhead)
            *overhead = extra + sizeof(typename F::File) + f->extra;
        return total;
    }
    size_t total = 0;
    size_t extra = 0;
    for (_FLnode* n = FLgethead(&openFiles()); n && n->next; n = n->next)
    {
        // Skips records of the other family, for which the cast below would be wrong.
        if (n->value != (F::kHeader == 8 ? 4u : 8u))
            continue;
        size_t e = 0;
        total += fminfo<F>(static_cast<typename F::File*>(n), &e);
        extra += e;
    }
    if (overhead)
        *overhead = extra;
    return total;
}
} // namespace

// Numbers outside 1 to 4 read as 0. Setting 1 decides whether an "r+" stream is copied to a
// temporary file, 2 whether files opened for reading are mapped, and 4 whether an empty file is
// refused.
int setting(int which)
{
    return which >= 1 && which <= 4 ? gSettings[which] : 0;
}

// Gives FLconfig, which lies outside this namespace, write access to the table.
int* gSettingsRef()
{
    return gSettings;
}

} // namespace flib

namespace flib
{

// On failure the stream still belongs to the caller, which has to close it, as popenFile does. On
// success the record closes it and waits for the child.
template <class F>
typename F::File* openStream(const char* name, const char* mode, FILE* stream, pid_t child)
{
    typename F::File* f = newRecord<F>(name, mode, 0);
    if (!f)
        return nullptr;
    replaceStream<F>(f, stream, child);
    return f;
}

// Resets the record to a stream of unknown length at position 0. It does not close the former
// stream or release an image, so filterFile does both first; it also leaves the helper alone,
// which filterFile sets afterwards.
template <class F>
void replaceStream(typename F::File* f, FILE* stream, pid_t child)
{
    f->stream = stream;
    f->notOwned = false;
    f->isStream = true;
    f->isImage = false;
    f->length = 0;
    f->lengthKnown = false;
    f->seekEnd = kUnknownEnd;
    f->pos = 0;
    f->streamPos = -1;
    f->pushbackLength = 0;
    f->child = child;
}

// The template bodies are visible in this source alone, so both families are instantiated here for
// the callers in iff_exec.cpp to link to.
template _FLfile* openStream<Fam4>(const char*, const char*, FILE*, pid_t);
template _FLfile8* openStream<Fam8>(const char*, const char*, FILE*, pid_t);
template void replaceStream<Fam4>(_FLfile*, FILE*, pid_t);
template void replaceStream<Fam8>(_FLfile8*, FILE*, pid_t);

} // namespace flib

using flib::Fam4;
using flib::Fam8;

int FLconfig(int setting, int value)
{
    if (setting < 1 || setting > 4)
        return flib::fail(FL_EMODE);
    // The former value is returned, so a caller can restore it. openFile consults the settings
    // while it runs, so changes to 1, 2 and 4 act there from the next opening.
    const int before = flib::gSettingsRef()[setting];
    flib::gSettingsRef()[setting] = value;
    return before;
}

// Returns 1 for success and 0 for failure, unlike the functions that return error codes. An
// existing file is emptied.
int FLcreateIFFFile(const char* name)
{
    if (!name || !*name)
        return 0;
    FILE* f = std::fopen(name, "wb");
    if (!f)
        return 0;
    return std::fclose(f) == 0 ? 1 : 0;
}

_FLfile* FLopen(const char* name, const char* mode) { return flib::openFile<Fam4>(name, mode, 0); }
_FLfile* FLsopen(const char* name, const char* mode, size_t size) { return flib::openFile<Fam4>(name, mode, size); }
// The last two arguments are accepted and ignored.
_FLfile* FLopenCreatorType(const char* name, const char* mode, uint32_t, uint32_t) { return flib::openFile<Fam4>(name, mode, 0); }
_FLfile* FLreopen(const char* name, const char* mode, _FLfile* f) { return flib::reopenFile<Fam4>(name, mode, f); }
int FLclose(_FLfile* f) { return flib::closeFile<Fam4>(f, true); }
int FLqclose(_FLfile* f) { return flib::closeFile<Fam4>(f, false); }
// The extra bytes lie directly behind the record in the same block, so they go away with it.
void* FLextra(_FLfile* f) { return f && f->extra ? reinterpret_cast<char*>(f) + sizeof(_FLfile) : nullptr; }
int FListtyfile(_FLfile* f) { return f && f->isTty ? 1 : 0; }
// The length is narrowed to 32 bits; beyond 2147483647 bytes the value cannot represent it.
int32_t FLsize(_FLfile* f) { return f ? static_cast<int32_t>(f->length) : 0; }
// Null for a mapped file, whose stream openFile has closed.
FILE* FLstream(_FLfile* f) { return f ? f->stream : nullptr; }
const char* FLname(_FLfile* f) { return f ? f->name : nullptr; }
size_t FLfminfo(_FLfile* f, size_t* overhead) { return flib::fminfo<Fam4>(f, overhead); }

_FLfile8* FLopen8(const char* name, const char* mode) { return flib::openFile<Fam8>(name, mode, 0); }
_FLfile8* FLsopen8(const char* name, const char* mode, size_t size) { return flib::openFile<Fam8>(name, mode, size); }
_FLfile8* FLopenCreatorType8(const char* name, const char* mode, uint32_t, uint32_t) { return flib::openFile<Fam8>(name, mode, 0); }
_FLfile8* FLreopen8(const char* name, const char* mode, _FLfile8* f) { return flib::reopenFile<Fam8>(name, mode, f); }
int FLclose8(_FLfile8* f) { return flib::closeFile<Fam8>(f, true); }
int FLqclose8(_FLfile8* f) { return flib::closeFile<Fam8>(f, false); }
void* FLextra8(_FLfile8* f) { return f && f->extra ? reinterpret_cast<char*>(f) + sizeof(_FLfile8) : nullptr; }
int FListtyfile8(_FLfile8* f) { return f && f->isTty ? 1 : 0; }
int64_t FLsize8(_FLfile8* f) { return f ? f->length : 0; }
FILE* FLstream8(_FLfile8* f) { return f ? f->stream : nullptr; }
const char* FLname8(_FLfile8* f) { return f ? f->name : nullptr; }
size_t FLfminfo8(_FLfile8* f, size_t* overhead) { return flib::fminfo<Fam8>(f, overhead); }

namespace
{
template <class F>
int initializeBuffer(typename F::File* f, size_t capacity)
{
    if (!f)
        return flib::fail(FL_EMODE);
    // Flushed first, since waiting bytes would be lost with the old buffer. If that fails, the old
    // buffer stays in place.
    if (const int r = flib::flushBuffer<F>(f))
        return r;
    flib::giveWriteBuffer(f->wbuf, f->wcap);
    f->wbuf = nullptr;
    // Pointer and capacity are cleared together, so the record stays consistent when capacity is 0
    // or the allocation below fails.
    f->wcap = 0;
    if (capacity == 0)
        return 0;
    f->wbuf = capacity == flib::kWriteBufferSize ? flib::takeWriteBuffer(capacity)
                                                  : static_cast<unsigned char*>(std::malloc(capacity));
    if (!f->wbuf)
        return flib::fail(FL_ENOMEM);
    f->wcap = capacity;
    return 0;
}

template <class F>
int settmp(typename F::File* f, int on)
{
    if (!f)
        return flib::fail(FL_EMODE);
    // These kinds are passed over with success, not an error; for other files closeFile removes
    // the name when the flag is set.
    if (f->isStream || f->isTty || (f->isImage && !f->imageMapped) || f->notOwned)
        return 0;
    f->isTemp = on != 0;
    return 0;
}

template <class F>
int flush(typename F::File* f)
{
    if (const int r = flib::flushBuffer<F>(f))
        return r;
    if (f->stream && (f->lastRead || f->lastWrite))
    {
        // Cleared before the flush, so a failed one is reported once and not tried again by
        // closeFile.
        f->lastRead = f->lastWrite = false;
        if (std::fflush(f->stream) != 0)
        {
            FLsetoserror(errno);
            return FL_ESYSTEM;
        }
    }
    return 0;
}

template <class F>
int jmpmark(typename F::File* f, int n)
{
    // Does not move the file: an existing mark gives FL_EUNSUPPORTED, a missing one FL_ENOMARK.
    return flib::fail(FLgetnodebytype(&f->marks, static_cast<uint32_t>(n)) ? FL_EUNSUPPORTED : FL_ENOMARK);
}

template <class F>
int delmark(typename F::File* f, int n)
{
    _FLnode* mark = FLgetnodebytype(&f->marks, static_cast<uint32_t>(n));
    if (!mark)
        return flib::fail(FL_ENOMARK);
    FLfreenode(mark);
    return 0;
}
} // namespace

int FLinitializeBuffer(_FLfile* f, size_t capacity) { return initializeBuffer<Fam4>(f, capacity); }
int FLinitializeBuffer8(_FLfile8* f, size_t capacity) { return initializeBuffer<Fam8>(f, capacity); }
int FLsettmp(_FLfile* f, int on) { return settmp<Fam4>(f, on); }
int FLsettmp8(_FLfile8* f, int on) { return settmp<Fam8>(f, on); }
int FLflush(_FLfile* f) { return flush<Fam4>(f); }
int FLflush8(_FLfile8* f) { return flush<Fam8>(f); }
int FLsetmark(_FLfile*, int) { return flib::fail(FL_EUNSUPPORTED); }
int FLsetmark8(_FLfile8*, int) { return flib::fail(FL_EUNSUPPORTED); }
int FLjmpmark(_FLfile* f, int n) { return jmpmark<Fam4>(f, n); }
int FLjmpmark8(_FLfile8* f, int n) { return jmpmark<Fam8>(f, n); }
int FLdelmark(_FLfile* f, int n) { return delmark<Fam4>(f, n); }
int FLdelmark8(_FLfile8* f, int n) { return delmark<Fam8>(f, n); }
// Unlike most queries above, this takes the record without a null test, so f must be valid.
int FLclearmarks(_FLfile* f) { FLclearlist(&f->marks); return 0; }
int FLclearmarks8(_FLfile8* f) { FLclearlist(&f->marks); return 0; }
