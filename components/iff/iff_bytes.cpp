// The FL file library's byte layer (reads, buffered writes, seeks, push-back),
// its nesting levels and its error numbers, for both families.
#include <cerrno>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "components/iff/flibimpl.h"

namespace
{
int gError = 0;
int gOsError = 0;
int gPushed = 0;
// How many times a read that meets end of file tries again before it reports the end. FLsetdelay
// stores negative values as 0, which makes the first end of file final.
int gDelay = 0;
} // namespace

// A successful read or write in this layer leaves the number as it was, so an earlier error stays
// visible until FLseterror or FLsetoserror(0) clears it.
int FLerror()
{
    return gError;
}

void FLseterror(int n)
{
    gError = n;
}

int FLoserror()
{
    return errno;
}

void FLsetoserror(int e)
{
    errno = e;
    gOsError = e;
    gError = e == 0 ? 0 : FL_ESYSTEM;
}

// Zeroes errno so that a nonzero value seen afterwards comes from the calls made since. There is
// one slot, not a stack: a second push before the pop overwrites the first saved value.
void FLpushoserror()
{
    gPushed = errno;
    errno = 0;
}

void FLpoposerror()
{
    errno = gPushed;
}

void FLsetdelay(int n)
{
    gDelay = n < 0 ? 0 : n;
}

namespace flib
{

// Returns its argument so that a caller can record the error and leave in one statement.
int fail(int error)
{
    gError = error;
    return error;
}

_FLlist& openFiles()
{
    static _FLlist files = [] {
        _FLlist l;
        FLinitlist(&l);
        return l;
    }();
    return files;
}

namespace
{
unsigned char* gSpareBuffer = nullptr;
size_t gSpareCapacity = 0;

// Skips the system call when the stream is already at the wanted offset. A streamPos of -1 means
// the offset is unknown; it equals no valid target, so it forces a real seek.
template <class F>
bool seekStream(typename F::File* f, int64_t at)
{
    if (f->streamPos == at)
        return true;
    if (fseeko(f->stream, static_cast<off_t>(at), SEEK_SET) != 0)
    {
        FLsetoserror(errno);
        f->streamPos = -1;
        return false;
    }
    f->streamPos = at;
    return true;
}

// Writes all n bytes to the stream at its position, retrying on interruption.
template <class F>
int64_t writeStream(typename F::File* f, const unsigned char* data, int64_t n)
{
    int64_t done = 0;
    while (done < n)
    {
        const size_t k = std::fwrite(data + done, 1, static_cast<size_t>(n - done), f->stream);
        done += static_cast<int64_t>(k);
        // A short but nonzero write just goes round the loop again; only a write of nothing is
        // examined. Interruption is retried, and any other cause ends the loop with a short count.
        if (k == 0)
        {
            if (errno == EINTR && std::ferror(f->stream))
            {
                std::clearerr(f->stream);
                continue;
            }
            FLsetoserror(errno ? errno : EIO);
            break;
        }
    }
    // Counts the bytes that did go out, even after a failure. An unknown position stays unknown.
    if (f->streamPos >= 0)
        f->streamPos += done;
    return done;
}
} // namespace

// Hands out the kept spare if its capacity matches exactly, otherwise allocates. The caller owns
// the result, which is null when allocation fails.
unsigned char* takeWriteBuffer(size_t capacity)
{
    if (gSpareBuffer && gSpareCapacity == capacity)
    {
        unsigned char* b = gSpareBuffer;
        gSpareBuffer = nullptr;
        return b;
    }
    return static_cast<unsigned char*>(std::malloc(capacity));
}

void giveWriteBuffer(unsigned char* buffer, size_t capacity)
{
    if (!buffer)
        return;
    // At most one buffer is kept, and only one of the standard size; any other is freed.
    if (!gSpareBuffer && capacity == kWriteBufferSize)
    {
        gSpareBuffer = buffer;
        gSpareCapacity = capacity;
        return;
    }
    std::free(buffer);
}

// Writes the whole buffered range, from wbase up to the high-water mark whwm, even if wcursor has
// been moved back inside it. The buffer is empty afterwards whether or not the write succeeded, so
// a failed flush can't be repeated.
template <class F>
int flushBuffer(typename F::File* f)
{
    if (f->whwm == 0)
    {
        f->wcursor = 0;
        f->wbase = f->pos;
        return 0;
    }
    int r = 0;
    if (!f->isStream && !seekStream<F>(f, f->wbase))
        r = FL_ESYSTEM;
    else
    {
        FLpushoserror();
        const int64_t done = writeStream<F>(f, f->wbuf, static_cast<int64_t>(f->whwm));
        if (done != static_cast<int64_t>(f->whwm))
            r = FL_ESYSTEM;
        else
            FLpoposerror();
    }
    f->wcursor = 0;
    f->whwm = 0;
    f->wbase = f->pos;
    return r;
}

// Returns the number of bytes delivered, which is less than n at the end of the data or on an
// error. Pushed-back bytes are served before the stream is touched.
template <class F>
int64_t readBytes(typename F::File* f, void* buffer, int64_t n)
{
    if (n <= 0)
        return 0;
    if (f->whwm > 0)
        flushBuffer<F>(f);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    if (f->isImage)
    {
        // A position beyond the end gives zero available bytes instead of a negative count.
        const int64_t avail = std::max<int64_t>(0, f->length - f->pos);
        const int64_t k = std::min(n, avail);
        if (k > 0)
            std::memcpy(out, f->image + f->pos, static_cast<size_t>(k));
        f->pos += k;
        return k;
    }
    int64_t got = 0;
    if (f->pushbackLength > 0)
    {
        const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(f->pushbackLength));
        std::memcpy(out, f->pushback, static_cast<size_t>(k));
        std::memmove(f->pushback, f->pushback + k, f->pushbackLength - static_cast<size_t>(k));
        f->pushbackLength -= static_cast<size_t>(k);
        got = k;
    }
    if (!f->stream)
    {
        f->pos += got;
        return got;
    }
    // C requires a flush or a reposition between writing and reading on the same stream. The
    // target is pos + got because pos has not yet been advanced over the pushed-back bytes.
    if (!f->isStream && (f->lastWrite || f->streamPos != f->pos + got))
    {
        std::fflush(f->stream);
        if (!seekStream<F>(f, f->pos + got))
        {
            f->pos += got;
            return got;
        }
    }
    f->lastWrite = false;
    f->lastRead = true;
    FLpushoserror();
    int retries = 0;
    bool failed = false;
    while (got < n)
    {
        const size_t k = std::fread(out + got, 1, static_cast<size_t>(n - got), f->stream);
        got += static_cast<int64_t>(k);
        if (k > 0)
        {
            // Any progress restores the full number of end-of-file retries.
            retries = 0;
            continue;
        }
        if (std::ferror(f->stream) && errno == EINTR)
        {
            std::clearerr(f->stream);
            continue;
        }
        if (std::feof(f->stream) && retries < gDelay)
        {
            ++retries;
            // The end-of-file flag is sticky, so it must be cleared before fread can see data
            // appended since.
            std::clearerr(f->stream);
            ::usleep(1);
            continue;
        }
        failed = std::ferror(f->stream) != 0;
        std::clearerr(f->stream);
        break;
    }
    if (failed)
        FLsetoserror(errno ? errno : EIO);
    else
        FLpoposerror();
    f->pos += got;
    if (!f->isStream)
        f->streamPos = f->pos;
    return got;
}

// Small writes collect in the buffer and larger ones go straight to the stream after a flush,
// which keeps the bytes in order. While data is buffered, pos equals wbase + wcursor.
template <class F>
int64_t writeBytes(typename F::File* f, const void* data, int64_t n)
{
    if (n <= 0)
        return 0;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    if (f->isImage)
    {
        // An image is never written beyond its region.
        if (!f->imageWritable)
        {
            fail(FL_EMODE);
            return 0;
        }
        // Comparing with the remaining space avoids overflow in pos + n. With a region of 100 and
        // pos 90, 10 bytes fit, while 11 are refused and nothing is copied.
        if (f->pos < 0 || n > f->imageRegion - f->pos)
        {
            fail(FL_ETOOLONG);
            return 0;
        }
        std::memcpy(f->image + f->pos, in, static_cast<size_t>(n));
        f->pos += n;
        f->length = std::max(f->length, f->pos);
        f->seekEnd = f->length;
        return n;
    }
    if (!f->stream)
    {
        fail(FL_EMODE);
        return 0;
    }
    if (!f->isStream && f->lastRead)
    {
        std::fflush(f->stream);
        // Marks the offset as unknown so that the next write must seek, as the switch from reading
        // to writing needs.
        f->streamPos = -1;
        f->lastRead = false;
    }
    f->lastWrite = true;
    int64_t written = 0;
    if (f->wcap > 0)
    {
        if (f->whwm == 0)
        {
            f->wbase = f->pos;
            f->wcursor = 0;
        }
        // The test is strict: with capacity 100 and wcursor 90, 9 bytes are buffered, but 10 cause
        // a flush and a direct write.
        if (n < static_cast<int64_t>(f->wcap - f->wcursor))
        {
            std::memcpy(f->wbuf + f->wcursor, in, static_cast<size_t>(n));
            f->wcursor += static_cast<size_t>(n);
            // After a seek back into the buffer, wcursor can be below whwm; the maximum keeps the
            // later bytes that are still waiting.
            f->whwm = std::max(f->whwm, f->wcursor);
            written = n;
        }
        else if (flushBuffer<F>(f) != 0)
            return 0;
    }
    if (written == 0)
    {
        if (!f->isStream && !seekStream<F>(f, f->pos))
            return 0;
        FLpushoserror();
        written = writeStream<F>(f, in, n);
        if (written == n)
            FLpoposerror();
        if (f->isStream)
            f->streamPos = -1;
        if (f->wcap > 0)
        {
            f->wbase = f->pos + written;
            f->wcursor = 0;
        }
    }
    f->pos += written;
    if (!f->isStream)
    {
        f->length = std::max(f->length, f->pos);
        f->seekEnd = f->length;
    }
    return written;
}

// Picks the cheapest way to move: position only for images, reading ahead for streams, and for
// other files a move inside the write buffer, a short read, or a flush with the real seek left to
// the next transfer.
template <class F>
int seekTo(typename F::File* f, int64_t target)
{
    if (target == f->pos)
        return 0;
    if (f->isImage)
    {
        if (target < 0)
            return fail(FL_EBADSIZE);
        f->pos = target;
        return 0;
    }
    if (f->isStream)
    {
        if (target < f->pos)
            return fail(FL_EBACKSEEK);
        unsigned char scratch[4096];
        // A stream can only skip by reading and discarding: 10000 bytes go as 4096, 4096 and 1808.
        // If the data ends early, pos stays where reading stopped.
        while (f->pos < target)
        {
            const int64_t k = std::min<int64_t>(target - f->pos, sizeof scratch);
            if (readBytes<F>(f, scratch, k) != k)
                return fail(FL_ETOOLONG);
        }
        return 0;
    }
    if (target < 0)
        return fail(FL_EBADSIZE);
    const int64_t distance = target - f->pos;
    // With wbase 100 and whwm 50, target 120 sets wcursor to 20. Target 150 is accepted too, since
    // it is the append point.
    if (f->whwm > 0 && target >= f->wbase && target <= f->wbase + static_cast<int64_t>(f->whwm))
    {
        f->wcursor = static_cast<size_t>(target - f->wbase);
        f->pos = target;
        return 0;
    }
    if (f->openMode == 1 && !f->lastWrite && distance >= 1 && distance <= 256 && f->pushbackLength == 0)
    {
        unsigned char scratch[256];
        const int64_t before = f->pos;
        if (readBytes<F>(f, scratch, distance) == distance)
            return 0;
        f->pos = before + distance; // beyond the end: the position alone moves
        f->streamPos = -1;
        return 0;
    }
    const int r = flushBuffer<F>(f);
    f->pushbackLength = 0;
    f->pos = target;
    f->wbase = target;
    return r;
}

// A seekable file only moves back and reads its own bytes again, so data is used for streams
// alone.
template <class F>
int unreadBytes(typename F::File* f, const void* data, int64_t n)
{
    if (n <= 0)
        return 0;
    if (!f->isStream)
        return seekTo<F>(f, f->pos - n);
    const size_t need = f->pushbackLength + static_cast<size_t>(n);
    if (need > f->pushbackCapacity)
    {
        void* grown = std::realloc(f->pushback, need);
        if (!grown)
            return fail(FL_ENOMEM);
        f->pushback = static_cast<unsigned char*>(grown);
        f->pushbackCapacity = need;
    }
    // New bytes go in front of older ones: with "cd" waiting, pushing back "ab" makes the next
    // read return "abcd".
    std::memmove(f->pushback + n, f->pushback, f->pushbackLength);
    std::memcpy(f->pushback, data, static_cast<size_t>(n));
    f->pushbackLength = need;
    f->pos -= n;
    return 0;
}

// Overwrites n bytes at an earlier offset without changing pos. A stream can be patched only while
// the whole range is still in the write buffer.
template <class F>
int patchBytes(typename F::File* f, int64_t at, const void* data, int n)
{
    if (f->isImage)
    {
        if (at < 0 || at + n > f->imageRegion)
            return fail(FL_EBADSIZE);
        std::memcpy(f->image + at, data, static_cast<size_t>(n));
        return 0;
    }
    if (f->whwm > 0 && at >= f->wbase && at + n <= f->wbase + static_cast<int64_t>(f->whwm))
    {
        std::memcpy(f->wbuf + (at - f->wbase), data, static_cast<size_t>(n));
        return 0;
    }
    if (f->isStream || !f->stream)
        return fail(FL_ESYSTEM);
    if (flushBuffer<F>(f) != 0)
        return fail(FL_ESYSTEM);
    if (f->lastRead)
    {
        std::fflush(f->stream);
        f->streamPos = -1;
        f->lastRead = false;
    }
    if (!seekStream<F>(f, at))
        return fail(FL_ESYSTEM);
    FLpushoserror();
    if (writeStream<F>(f, static_cast<const unsigned char*>(data), n) != n)
        return fail(FL_ESYSTEM);
    FLpoposerror();
    // The stream now stands after the patch, not at pos; the streamPos comparison makes the next
    // transfer seek back.
    f->lastWrite = true;
    return 0;
}

namespace
{
template <class F>
struct Pool
{
    static constexpr int kKeep = 64; // free records kept; more are released
    _FLlist list;
    int count = 0;
    Pool() { FLinitlist(&list); }
};

template <class F>
Pool<F>& pool()
{
    static Pool<F> p;
    return p;
}
} // namespace

// A pooled record stays linked in the pool; newContext is what takes it out.
template <class F>
typename F::Ctx* peekContext()
{
    Pool<F>& p = pool<F>();
    if (_FLnode* head = FLgethead(&p.list))
        return static_cast<typename F::Ctx*>(head);
    typename F::Ctx* c = new (std::nothrow) typename F::Ctx();
    if (!c)
        fail(FL_ENOMEM);
    return c;
}

template <class F>
void giveContext(typename F::Ctx* c)
{
    if (!c)
        return;
    Pool<F>& p = pool<F>();
    FLdelnode(c);
    if (p.count >= Pool<F>::kKeep)
    {
        delete c;
        return;
    }
    FLheadnode(&p.list, c);
    ++p.count;
}

template <class F>
int newContext(typename F::File* f)
{
    Pool<F>& p = pool<F>();
    typename F::Ctx* c = peekContext<F>();
    if (!c)
        return FL_ENOMEM;
    // Both links set means the record came from the pool and must be unlinked and uncounted; a
    // freshly allocated one was never counted.
    if (c->next && c->prev)
    {
        FLdelnode(c);
        --p.count;
    }
    typename F::Ctx* parent = f->ctx;
    *static_cast<CtxT<F>*>(c) = CtxT<F>();
    c->parent = parent;
    if (parent)
    {
        c->depth = parent->depth + 1;
        c->mask = parent->chunkMask;
        // The block pointer is shared with the parent, not copied, so a context owns its block
        // only when it differs from the parent's.
        c->block = parent->block;
    }
    c->chunkMask = c->mask;
    f->ctx = c;
    if (!f->top)
        f->top = c;
    return 0;
}

// Pops the innermost context. The top one is left in place and is released only by
// freeAllContexts.
template <class F>
int freeContext(typename F::File* f)
{
    typename F::Ctx* c = f->ctx;
    if (!c || c == f->top)
        return 0;
    typename F::Ctx* parent = static_cast<typename F::Ctx*>(c->parent);
    if (c->block && (!parent || parent->block != c->block))
        FLfree(c->block);
    f->ctx = parent;
    giveContext<F>(c);
    return 0;
}

template <class F>
void freeAllContexts(typename F::File* f)
{
    while (f->ctx && f->ctx != f->top)
        freeContext<F>(f);
    if (f->top)
    {
        if (f->top->block)
            FLfree(f->top->block);
        giveContext<F>(f->top);
    }
    f->top = nullptr;
    f->ctx = nullptr;
}

// Each file has one such buffer, so a later call may move it or reuse its contents. A size of zero
// is raised to 1.
template <class F>
void* sharedBuffer(typename F::File* f, size_t n)
{
    void* grown = FLgrow(f->shared, n == 0 ? 1 : n, &f->memory);
    f->shared = grown;
    return grown;
}

// The template bodies live in this source file, so other sources can link only to the instances
// listed here. A new template function or family must be added to the list.
#define FLIB_INSTANTIATE(F)                                                              \
    template int64_t readBytes<F>(F::File*, void*, int64_t);                           \
    template int64_t writeBytes<F>(F::File*, const void*, int64_t);                    \
    template int seekTo<F>(F::File*, int64_t);                                         \
    template int flushBuffer<F>(F::File*);                                             \
    template int unreadBytes<F>(F::File*, const void*, int64_t);                       \
    template int patchBytes<F>(F::File*, int64_t, const void*, int);                   \
    template int newContext<F>(F::File*);                                              \
    template int freeContext<F>(F::File*);                                             \
    template void freeAllContexts<F>(F::File*);                                        \
    template F::Ctx* peekContext<F>();                                                 \
    template void giveContext<F>(F::Ctx*);                                             \
    template void* sharedBuffer<F>(F::File*, size_t);

FLIB_INSTANTIATE(Fam4)
FLIB_INSTANTIATE(Fam8)
#undef FLIB_INSTANTIATE

} // namespace flib
