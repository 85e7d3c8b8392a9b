// A disk file read and written through one memory buffer.
#pragma once

#include "diviva/objects/dezfile.h"

#include <cstddef>

namespace diviva
{

/// Buffers the many small reads and writes of a binary DEZ project: reads and
/// writes of at least a buffer's size go straight to the file, smaller ones are
/// served from or collected in the buffer, and a seek inside the buffered range
/// costs no I/O.
class DezCachedFile : public DezFile
{
public:
    DezCachedFile();
    ~DezCachedFile() override;

    /// Opens the real file (always binary); eReadWrite is read only, eNone and
    /// eCreateAppend fail. Allocates the buffer.
    bool Open(const char* path, EMode mode, bool binary) override;
    using DezFile::Open;
    /// Writes the pending bytes, frees the buffer and closes the real file.
    /// False when the pending bytes or the close did not reach the disk.
    bool Close() override;
    void Seek(long long offset, ESeekPos origin) override;
    long long Tell() override;
    size_t Read(void* buffer, size_t size) override;
    char* ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace) override;
    /// Bytes accepted: all of them, unless the real file refused a write.
    size_t Write(const void* data, size_t size) override;
    bool WriteFormat(const char* format, ...) override;
    /// Not supported on a cached file (false).
    bool Truncate(long long size) override;
    bool EndOfFile() override;
    /// Always 0: the size of a cached file is not tracked.
    long long GetSize() override;
    void GetMemoryFileInfo(void** memPtr, size_t& size) override;

    /// Buffer size in bytes used by the next Open (8,192 by default).
    void SetCacheSize(size_t bytes) { mCacheSize = bytes; }
    size_t GetCacheSize() const { return mCacheSize; }
    /// True once a write to the real file came up short.
    bool HasWriteFailed() const { return mWriteFailed; }

private:
    bool IsWriteMode() const;
    void DisableLibraryBuffering();
    /// Writes the f pending bytes; false when the real file took fewer.
    bool FlushPending();

    size_t mCacheSize = 8192;
    unsigned char* mBuffer = nullptr;
    bool mBufferValid = false;
    long long mCursor = 0;
    long long mFill = 0;
    long long mBufferPos = 0;
    bool mWriteFailed = false;
};

} // namespace diviva
