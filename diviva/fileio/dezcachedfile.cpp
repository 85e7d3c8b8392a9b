/*
 * Puts one memory buffer in front of DezFile, for reading ahead or for gathering writes. mCursor
 * is the position inside the buffer and mFill the number of bytes it holds. mBufferPos depends on
 * the mode: when writing it is the file offset of the buffer's first byte, when reading it is
 * where the real file stands, after the loaded bytes. Open must come first, as it allocates the
 * buffer and resets this state. Close writes what is still pending and reports earlier write
 * failures, whereas the destructor only frees the buffer.
 */
#include "diviva/fileio/dezcachedfile.h"

#include "diviva/fileio/dezchainedfile.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace diviva
{

namespace
{
constexpr size_t kDefaultCache = 8192;
constexpr size_t kLargestSmallCache = 32768;
constexpr size_t kLargeCache = 32u * 1024u * 1024u;
} // namespace

DezCachedFile::DezCachedFile() = default;

DezCachedFile::~DezCachedFile()
{
    DezFree(mBuffer);
    mBuffer = nullptr;
}

void DezCachedFile::DisableLibraryBuffering()
{
    if (mFilePtr)
        std::setvbuf(mFilePtr, nullptr, _IONBF, 0);
}

bool DezCachedFile::IsWriteMode() const
{
    return GetFileMode() != eReadOnly;
}

bool DezCachedFile::Open(const char* path, EMode mode, bool /*binary*/)
{
    switch (mode)
    {
    case eReadOnly:
    case eReadWrite:
    {
        // Both modes need an existing file and continue as read-only, so a file opened with
        // eReadWrite takes the reading paths from here on.
        struct stat st;
        if (!path || ::stat(path, &st) != 0)
            return false;
        mode = eReadOnly;
        break;
    }
    case eCreateWriteOnly:
    case eCreateReadWrite:
        break;
    default:
        return false;
    }
    if (!DezFile::Open(path, mode, true))
        return false;
    // When writing, this object is the buffer: without a second one in the C
    // library every write reaches the file at once and a refused write shows
    // in its count. Reading keeps the library's buffer for line reads.
    if (mode != eReadOnly)
        DisableLibraryBuffering();
    // Sizes from 1 to 32768 are kept, zero becomes 8192, and anything larger jumps to 32 MiB: a
    // request for 40000 allocates 33554432 bytes.
    if (mCacheSize == 0)
        mCacheSize = kDefaultCache;
    else if (mCacheSize > kLargestSmallCache)
        mCacheSize = kLargeCache;
    DezFree(mBuffer);
    mBuffer = static_cast<unsigned char*>(DezCalloc(mCacheSize, 1));
    mCursor = mFill = mBufferPos = 0;
    mBufferValid = (mode != eReadOnly);
    mWriteFailed = false;
    return true;
}

// Leaves mFill and mCursor untouched, so a caller that goes on using the buffer must reset them or
// the same bytes would be written twice. mBufferPos advances by what was really written, even on a
// short write.
bool DezCachedFile::FlushPending()
{
    if (mFill == 0)
        return true;
    size_t want = static_cast<size_t>(mFill);
    size_t got = DezFile::Write(mBuffer, want);
    mBufferPos += static_cast<long long>(got);
    if (got != want)
    {
        mWriteFailed = true;
        return false;
    }
    return true;
}

bool DezCachedFile::Close()
{
    if (!IsOpen())
        return true;
    bool ok = true;
    EMode mode = GetFileMode();
    if ((mode == eCreateWriteOnly || mode == eCreateReadWrite) && mFill != 0 && mBuffer)
        ok = FlushPending();
    DezFree(mBuffer);
    mBuffer = nullptr;
    mBufferValid = false;
    mFill = mCursor = mBufferPos = 0;
    // Closing the real file here makes a failed final flush of the C library
    // (a full disk) visible to the caller instead of being lost at destruction.
    bool closed = DezFile::Close();
    // mWriteFailed stays set from the first short write until the next Open, so a failure in an
    // earlier Write or Seek also makes Close return false.
    return ok && closed && !mWriteFailed;
}

long long DezCachedFile::Tell()
{
    // When writing, a buffer based at 8192 with the cursor at 100 gives 8292. When reading, the
    // real file is already past the loaded bytes: 8192 loaded at the start and 100 consumed gives
    // 8192 - 8192 + 100 = 100.
    if (IsWriteMode())
        return mBufferPos + mCursor;
    if (mBufferValid)
        return mBufferPos - mFill + mCursor;
    return mBufferPos;
}

bool DezCachedFile::EndOfFile()
{
    // The real file may have reached its end while loaded bytes are still unread, so the buffer is
    // asked first.
    if (mBufferValid && mCursor != mFill)
        return false;
    return DezFile::EndOfFile();
}

size_t DezCachedFile::Write(const void* data, size_t size)
{
    if (!IsOpen() || !mBuffer || !data)
        return 0;
    const unsigned char* src = static_cast<const unsigned char*>(data);
    const long long S = static_cast<long long>(mCacheSize);
    const long long n = static_cast<long long>(size);
    long long k = 0;
    // Data goes through the buffer if it is smaller than the buffer or if bytes are already
    // pending, which keeps the output in order. With a size of 8192 and the cursor at 8000, a
    // write of 500 puts 192 bytes here, flushes, and keeps the other 308 in the emptied buffer.
    if (S > n || mFill > 0)
    {
        k = std::min(S - mCursor, n);
        std::memcpy(mBuffer + mCursor, src, static_cast<size_t>(k));
        mCursor += k;
        if (mCursor > mFill)
            mFill = mCursor;
    }
    if (k == n)
        return size;
    if (mCursor == S)
    {
        bool flushed = FlushPending();
        mCursor = mFill = 0;
        if (!flushed)
            return 0;
    }
    long long r = n - k;
    if (r < S)
    {
        std::memcpy(mBuffer, src + k, static_cast<size_t>(r));
        mCursor = mFill = r;
        return size;
    }
    // A remainder at least as large as the buffer skips it; the buffer is empty at this point, so
    // nothing pending is overtaken.
    size_t got = DezFile::Write(src + k, static_cast<size_t>(r));
    mBufferPos += static_cast<long long>(got);
    if (got != static_cast<size_t>(r))
    {
        mWriteFailed = true;
        return static_cast<size_t>(k) + got;
    }
    return size;
}

bool DezCachedFile::WriteFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = DezWriteFormattedThrough(*this, IsOpen(), format, args);
    va_end(args);
    return ok;
}

size_t DezCachedFile::Read(void* buffer, size_t size)
{
    if (!IsOpen() || !mBuffer || !buffer)
        return 0;
    unsigned char* dst = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    const long long S = static_cast<long long>(mCacheSize);
    // A loop instead of the recursive refill: one pass per buffer load.
    for (;;)
    {
        long long n = static_cast<long long>(size - got);
        if (mBufferValid)
        {
            long long a = mFill - mCursor;
            if (a >= n)
            {
                std::memcpy(dst + got, mBuffer + mCursor, static_cast<size_t>(n));
                mCursor += n;
                return got + static_cast<size_t>(n);
            }
            // The rest of the buffer is handed out before the real file is touched again, and the
            // loop then looks for the bytes still missing.
            if (a > 0)
            {
                std::memcpy(dst + got, mBuffer + mCursor, static_cast<size_t>(a));
                mCursor += a;
                mBufferValid = false;
                got += static_cast<size_t>(a);
                n -= a;
            }
        }
        if (DezFile::EndOfFile())
            return got;
        // A request of a full buffer or more is read straight into the caller's memory, and its
        // count is returned even when short.
        if (n >= S)
        {
            size_t direct = DezFile::Read(dst + got, static_cast<size_t>(n));
            mBufferPos += static_cast<long long>(direct);
            return got + direct;
        }
        size_t count = DezFile::Read(mBuffer, mCacheSize);
        mFill = static_cast<long long>(count);
        mCursor = 0;
        // No bytes and no end of file means the read failed; returning here keeps the loop from
        // trying forever.
        if (count == 0 && !DezFile::EndOfFile())
        {
            mBufferValid = false;
            return got;
        }
        mBufferPos += static_cast<long long>(count);
        mBufferValid = (count != 0);
        if (!mBufferValid)
            return got;
    }
}

void DezCachedFile::Seek(long long offset, ESeekPos origin)
{
    if (!IsOpen())
        return;
    // A relative move is turned into an absolute one through Tell, because the real file's
    // position differs from the logical one while bytes are buffered.
    if (origin == eCurrent)
    {
        offset += Tell();
        origin = eBegin;
    }
    if (origin == eEnd)
    {
        // Pending bytes must reach the file before its end is located, or the end would be
        // measured without them.
        if (IsWriteMode())
            FlushPending();
        else
            mBufferValid = false;
        mFill = mCursor = 0;
        DezFile::Seek(offset, eEnd);
        mBufferPos = DezFile::Tell();
        return;
    }
    if (origin != eBegin)
        return;
    long long t = offset;
    if (!IsWriteMode())
    {
        // A target inside the loaded bytes only moves the cursor: with mBufferPos and mFill both
        // 8192, offset 100 sets it to 100, while 8192 lies just outside and needs a real seek.
        if (mBufferValid && mBufferPos - mFill <= t && t < mBufferPos)
        {
            mCursor = t - (mBufferPos - mFill);
            return;
        }
        mBufferValid = false;
        mFill = mCursor = 0;
        DezFile::Seek(t, eBegin);
        mBufferPos = t;
        return;
    }
    // Here the upper bound is included, since the offset just after the pending bytes is where
    // appending continues.
    if (mBufferPos <= t && t <= mBufferPos + mFill)
    {
        mCursor = t - mBufferPos;
        return;
    }
    FlushPending();
    DezFile::Seek(t, eBegin);
    mBufferPos = t;
    mFill = mCursor = 0;
}

char* DezCachedFile::ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace)
{
    if (!IsOpen())
        return nullptr;
    if (mBufferValid)
    {
        // Line reads go to the real file, which the read-ahead has moved too far; it is set back
        // to the first unconsumed byte and the buffer dropped, otherwise the unread bytes would be
        // skipped.
        DezFile::Seek(DezFile::Tell() - mFill + mCursor, eBegin);
        mBufferValid = false;
        mFill = mCursor = 0;
    }
    char* result = DezFile::ReadString(buffer, maxSize, stopAtFirstWhiteSpace);
    mBufferPos = DezFile::Tell();
    return result;
}

bool DezCachedFile::Truncate(long long)
{
    return false;
}

long long DezCachedFile::GetSize()
{
    return 0;
}

void DezCachedFile::GetMemoryFileInfo(void**, size_t&) {}

} // namespace diviva
