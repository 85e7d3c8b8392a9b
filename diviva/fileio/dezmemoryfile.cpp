/*
 * Implements the file interface over a memory block, with one position shared by reads, writes and
 * seeks. The read-only class keeps that position between 0 and the data size, and refuses names,
 * streams and writes. The writable class reuses its reading code and adds a second pointer to the
 * same block plus its capacity. A write past the data's end may move the block, so both pointers
 * change together, and the caller must fetch the final address before closing.
 */
#include "diviva/fileio/dezmemoryfile.h"

#include "diviva/fileio/dezchainedfile.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cstring>

namespace diviva
{

DezReadOnlyMemoryFile::DezReadOnlyMemoryFile(const void* data, size_t size)
{
    // Named with its class because virtual calls in a constructor don't reach a derived override.
    DezReadOnlyMemoryFile::Open(data, size);
}

DezReadOnlyMemoryFile::~DezReadOnlyMemoryFile()
{
    // Nothing to close: the base destructor must not see an open C file.
    DezReadOnlyMemoryFile::Close();
}

void DezReadOnlyMemoryFile::MarkOpen(EMode mode)
{
    mIsOpen = true;
    mMode = mode;
}

void DezReadOnlyMemoryFile::MarkClosed()
{
    mIsOpen = false;
    mMode = eNone;
}

bool DezReadOnlyMemoryFile::Open(const char*, EMode, bool)
{
    return false;
}

bool DezReadOnlyMemoryFile::Open(DezStream*, void*, const char*)
{
    return false;
}

bool DezReadOnlyMemoryFile::Open(const void* data, size_t size)
{
    if (!data)
        return false;
    mData = static_cast<const unsigned char*>(data);
    mSize = size;
    mPosition = 0;
    MarkOpen(eReadOnly);
    return true;
}

bool DezReadOnlyMemoryFile::Close()
{
    mData = nullptr;
    mSize = 0;
    mPosition = 0;
    MarkClosed();
    return true;
}

void DezReadOnlyMemoryFile::Seek(long long offset, ESeekPos origin)
{
    if (!mData)
        return;
    // Unsigned arithmetic: a target before the start wraps past the end.
    size_t pos = mPosition;
    switch (origin)
    {
    case eBegin:
        // A negative offset becomes a huge unsigned value and ends up at the end. From position
        // 10, an offset of -4 wraps round to 6, but -12 lands far beyond the size and is cut to
        // it.
        pos = static_cast<size_t>(offset);
        break;
    case eCurrent:
        pos = mPosition + static_cast<size_t>(offset);
        break;
    case eEnd:
        pos = mSize + static_cast<size_t>(offset);
        break;
    default:
        break;
    }
    mPosition = std::min(pos, mSize);
}

long long DezReadOnlyMemoryFile::Tell()
{
    return mData ? static_cast<long long>(mPosition) : 0;
}

size_t DezReadOnlyMemoryFile::Read(void* buffer, size_t size)
{
    if (!mData || !buffer)
        return 0;
    // The position never exceeds the size, so this difference can't wrap; at the end it is 0.
    size_t n = std::min(size, mSize - mPosition);
    std::memcpy(buffer, mData + mPosition, n);
    mPosition += n;
    return n;
}

char* DezReadOnlyMemoryFile::ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace)
{
    if (!mData || !buffer || maxSize == 0)
        return nullptr;
    // One byte is kept for the terminator, so a buffer of one byte gives null, as does the end of
    // the data.
    size_t m = std::min(maxSize - 1, mSize - mPosition);
    if (m == 0)
        return nullptr;
    size_t i = 0;
    for (; i < m; ++i)
    {
        char c = static_cast<char>(mData[mPosition + i]);
        if (stopAtFirstWhiteSpace && c == ' ')
        {
            buffer[i] = '\0';
            // The space is left unread: the next read starts on it.
            mPosition += i;
            return buffer;
        }
        buffer[i] = c;
        if (c == '\n')
        {
            // The newline is kept in the text; i + 1 is at most maxSize - 1, so the terminator
            // still fits.
            buffer[i + 1] = '\0';
            mPosition += i + 1;
            return buffer;
        }
    }
    buffer[m] = '\0';
    mPosition += m;
    return buffer;
}

size_t DezReadOnlyMemoryFile::Write(const void*, size_t)
{
    return 0;
}

bool DezReadOnlyMemoryFile::WriteFormat(const char*, ...)
{
    return false;
}

bool DezReadOnlyMemoryFile::Truncate(long long)
{
    return false;
}

bool DezReadOnlyMemoryFile::EndOfFile()
{
    return mPosition >= mSize;
}

long long DezReadOnlyMemoryFile::GetSize()
{
    return static_cast<long long>(mSize);
}

DezMemoryFile::DezMemoryFile(void* data, size_t size)
{
    DezMemoryFile::Open(data, size);
}

bool DezMemoryFile::Open(const void*, size_t)
{
    return false;
}

bool DezMemoryFile::Open(void* data, size_t size)
{
    // The base marks the file read-only; the mode is replaced below once the writable pointer is
    // set.
    if (!DezReadOnlyMemoryFile::Open(static_cast<const void*>(data), size))
        return false;
    mWritable = static_cast<unsigned char*>(data);
    mCapacity = size;
    MarkOpen(eCreateReadWrite);
    return true;
}

bool DezMemoryFile::Close()
{
    mWritable = nullptr;
    mCapacity = 0;
    return DezReadOnlyMemoryFile::Close();
}

size_t DezMemoryFile::Write(const void* data, size_t size)
{
    if (!mWritable || !data)
        return 0;
    // Compared as remaining room, which can't overflow; the sum is formed only afterwards and
    // checked for wrapping.
    if (mSize - mPosition < size)
    {
        size_t needed = mPosition + size;
        if (needed < mPosition)
            throw std::bad_alloc();
        if (needed > mCapacity)
        {
            // With a capacity of 100, needing 101 gives 150; with a capacity of 0, needing 5 gives
            // exactly 5.
            size_t grown = std::max(needed, mCapacity + mCapacity / 2);
            mWritable = static_cast<unsigned char*>(DezRealloc(mWritable, grown));
            mCapacity = grown;
            // Reads go through mData, which would otherwise point at the old block.
            mData = mWritable;
        }
        mSize = needed;
    }
    std::memcpy(mWritable + mPosition, data, size);
    mPosition += size;
    return size;
}

bool DezMemoryFile::WriteFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = DezWriteFormattedThrough(*this, mWritable != nullptr, format, args);
    va_end(args);
    return ok;
}

void DezMemoryFile::GetMemoryFileInfo(void** memPtr, size_t& size)
{
    if (!memPtr)
        return;
    *memPtr = mWritable;
    // The bytes of data, not the capacity, which may be larger after growth.
    size = mSize;
}

} // namespace diviva
