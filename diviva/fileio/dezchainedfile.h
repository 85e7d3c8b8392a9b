// One layer of the file stack under a DEZ project.
//
// A project reads and writes only through the top layer of a chain of
// DezChainedFile objects. The innermost layer holds the real file (a plain
// DezFile, a DezCachedFile, a DezMemoryFile or a caller's DezFile); derived
// layers (checksum, encryption) transform the bytes on their way down.
#pragma once

#include "diviva/objects/dezfile.h"

#include <cstdarg>
#include <cstddef>

namespace diviva
{

class DezChainedFile
{
public:
    /// A layer starting at `start` in the data of `next`; owns `next` when asked.
    DezChainedFile(long long start, DezChainedFile* next, DezFile::EMode mode, bool ownsNext);
    /// Destroys an owned next layer, then an owned base file; does not close.
    virtual ~DezChainedFile();

    /// Opens a file by name; the innermost layer makes a DezCachedFile when
    /// cacheSizeKB is not 0, else a plain DezFile.
    virtual bool Open(const char* name, DezFile::EMode mode, bool binary, size_t cacheSizeKB);
    /// Hands the innermost layer a descriptor of the file the next create-mode Open
    /// names, made by this process a moment ago (owned from now; see DezFile::AdoptCreated).
    void AdoptCreated(int fd);
    /// Opens the innermost layer on an application stream.
    virtual bool Open(DezStream* stream, void* streamData, const char* mode);
    /// Closes the real file (through the layers) and sets the mode to eNone.
    /// False when the real file reported a failure while closing.
    virtual bool Close();
    virtual void Seek(long long offset, DezFile::ESeekPos origin);
    virtual long long Tell();
    virtual size_t Read(void* buffer, size_t size);
    virtual char* ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace);
    virtual size_t Write(const void* data, size_t size);
    /// printf-style text written through the next layer; false when not open
    /// or when not all of it was written.
    virtual bool WriteFormat(const char* format, ...);
    virtual bool Truncate(long long size);
    virtual bool EndOfFile();
    virtual long long GetSize();
    virtual void GetMemoryFileInfo(void** memPtr, size_t& size);

    /// Opens the innermost layer on a memory block (read through a DezMemoryFile).
    bool Open(void* data, size_t size);
    /// Uses a file the caller opened; the layer does not own it.
    bool Open(DezFile* file);

    bool IsOpen();
    const char* GetFilePathName();
    DezFile::EMode GetFileMode();
    int GetLastError();
    void ClearError();

    /// The mode this layer was opened for.
    DezFile::EMode GetLayerMode() const { return mMode; }
    /// Where this layer begins in the data of the layer below.
    long long GetStartOffset() const { return mStartOffset; }
    /// The layer below, null for the innermost one.
    DezChainedFile* GetNextLayer() const { return mNext; }
    /// The real file under the innermost layer; null for a layer above it.
    DezFile* GetBaseFile() const { return mNext ? nullptr : mBaseFile; }

protected:
    /// Writes the formatted text through Write of the layer below (or the base file).
    bool WriteFormatV(const char* format, va_list args);
    /// The innermost layer of the chain.
    DezChainedFile* Innermost();
    /// Replaces an owned base file by nothing.
    void DropBaseFile();

    long long mStartOffset;
    DezChainedFile* mNext;
    DezFile::EMode mMode;
    DezFile* mBaseFile;
    bool mOwnsNext;
    bool mOwnsBaseFile;
    int mCreatedFd = -1; ///< a descriptor for the next create of the innermost layer, or -1
    bool mBaseIsMemory = false;

private:
    DezChainedFile(const DezChainedFile&) = delete;
    DezChainedFile& operator=(const DezChainedFile&) = delete;
};

/// Formats printf-style text and hands it to `sink` without its terminating
/// zero. Texts up to 16,383 characters use a stack buffer; longer ones a heap
/// block, so nothing is ever cut or written past a buffer.
template <typename Sink> bool DezWriteFormatted(Sink&& sink, const char* format, va_list args);
/// The same through `file`'s own Write, for a file that is `writable`; false when it
/// is not or when not all of the text was written.
template <typename File>
bool DezWriteFormattedThrough(File& file, bool writable, const char* format, va_list args);

} // namespace diviva

#include "diviva/fileio/dezchainedfile_inl.h"
