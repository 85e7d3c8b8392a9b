// Files over a memory block: read-only, or growing on writes.
#pragma once

#include "diviva/objects/dezfile.h"

#include <cstddef>

namespace diviva
{

/// Reads a memory block it does not own and never changes.
class DezReadOnlyMemoryFile : public DezFile
{
public:
    DezReadOnlyMemoryFile() = default;
    /// Opens on the block at once (see Open).
    DezReadOnlyMemoryFile(const void* data, size_t size);
    ~DezReadOnlyMemoryFile() override;

    /// Memory files cannot be opened by name or on a stream (false).
    bool Open(const char* path, EMode mode, bool binary) override;
    bool Open(DezStream* stream, void* streamData, const char* mode) override;
    /// Opens on the block; false for null data.
    virtual bool Open(const void* data, size_t size);

    bool Close() override;
    /// Positions past the end (or before the start) stop at the end.
    void Seek(long long offset, ESeekPos origin) override;
    long long Tell() override;
    size_t Read(void* buffer, size_t size) override;
    char* ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace) override;
    /// Refused on a read-only block (0 / false).
    size_t Write(const void* data, size_t size) override;
    bool WriteFormat(const char* format, ...) override;
    bool Truncate(long long size) override;
    bool EndOfFile() override;
    long long GetSize() override;

    bool IsMemoryOpen() const { return mData != nullptr; }

protected:
    /// Sets the open flag and mode of the file part.
    void MarkOpen(EMode mode);
    void MarkClosed();

    const unsigned char* mData = nullptr;
    size_t mSize = 0;
    size_t mPosition = 0;
};

/// Reads and writes a memory block that grows on writes past its end.
///
/// The block belongs to the caller, who allocated it with DezMalloc; writes may
/// move it with DezRealloc. Before closing, the caller takes back the current
/// address and size with GetMemoryFileInfo and frees the block with DezFree.
class DezMemoryFile : public DezReadOnlyMemoryFile
{
public:
    DezMemoryFile() = default;
    DezMemoryFile(void* data, size_t size);

    /// The read-only form is refused (false).
    bool Open(const void* data, size_t size) override;
    using DezReadOnlyMemoryFile::Open;
    /// Opens on a writable block allocated with DezMalloc (size may be 0).
    bool Open(void* data, size_t size);

    bool Close() override;
    size_t Write(const void* data, size_t size) override;
    bool WriteFormat(const char* format, ...) override;
    /// The block's current address and the data size.
    void GetMemoryFileInfo(void** memPtr, size_t& size) override;

private:
    unsigned char* mWritable = nullptr;
    // Room of the block; grows geometrically so that many small writes stay linear.
    size_t mCapacity = 0;
};

} // namespace diviva
