// DezStream: the abstract byte stream a caller can hand to DezFile instead of a
// path, so that readers and writers work on any storage; and DezTempFileStream,
// a stream over one private temporary file.
#pragma once

#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezstring.h"

#include <cstdio>

namespace diviva
{

/// An abstract byte stream.
class DezStream
{
public:
    /// What GetState reports.
    enum EState
    {
        eClosed = 0,
        eOpen = 1,
        eEmpty = 2
    };

    /// The stream's state.
    virtual EState GetState() = 0;
    /// Opens the stream with its caller-defined data; true when open.
    virtual bool Open(void* streamData) = 0;
    /// Closes the stream; true on success.
    virtual bool Close() = 0;
    /// Flushes the stream; true on success.
    virtual bool Flush() = 0;
    /// Writes `size` bytes; returns the number written.
    virtual int Write(const void* data, int size) = 0;
    /// Reads up to `size` bytes; returns the number read.
    virtual int Read(void* buffer, int size) const = 0;
    /// Reads one line (with its "\n" or "\r") or, with `stopAtFirstWhiteSpace`,
    /// bytes up to the first white space (which is consumed, not stored). Keeps
    /// at most maxSize - 1 bytes and always terminates the buffer; null when the
    /// first read gives nothing or maxSize is below 1.
    virtual char* ReadString(char* buffer, int maxSize, bool stopAtFirstWhiteSpace);
    /// Registry identifier of the reader the stream's data needs.
    virtual int GetReaderID() const = 0;
    /// Registry identifier of the writer the stream's data needs.
    virtual int GetWriterID() const = 0;
    /// Moves the position.
    virtual void Seek(const long long& offset, const DezFile::ESeekPos& origin) = 0;
    /// The position.
    virtual long GetPosition() const = 0;
    /// Moves the position to `position` from the start.
    virtual void SetPosition(long position) = 0;
    /// The stream's error state; 0 when none.
    virtual int GetError() const = 0;
    /// Clears the error state.
    virtual void ClearError() = 0;
    virtual ~DezStream();
};

/// A stream over one temporary file, created privately (mode 0600, exclusive)
/// in the system temporary folder with the name prefix "tolp".
class DezTempFileStream : public DezStream
{
public:
    DezTempFileStream();
    /// Only forgets the path: neither closes nor deletes the file.
    ~DezTempFileStream() override;

    /// eOpen while a file is open, else eEmpty once flushed, else eClosed.
    EState GetState() override;
    /// Creates a fresh temporary file when none is open; true when one is open.
    /// The stream data is not used.
    bool Open(void* streamData) override;
    /// Closes the file if open; always true.
    bool Close() override;
    /// Closes and deletes the temporary file; the result of Close.
    bool Flush() override;
    int Write(const void* data, int size) override;
    int Read(void* buffer, int size) const override;
    /// -1: no reader.
    int GetReaderID() const override { return -1; }
    /// -1: no writer.
    int GetWriterID() const override { return -1; }
    /// Moves the position; an origin outside eBegin..eEnd does nothing.
    void Seek(const long long& offset, const DezFile::ESeekPos& origin) override;
    long GetPosition() const override;
    void SetPosition(long position) override;
    int GetError() const override { return 0; }
    void ClearError() override {}

    /// The temporary file's path; empty when none was created or after Flush.
    const char* GetFilePath() const { return mPath.Buffer(); }
    /// The C stream, for the peripheral's flush to disk; null when closed.
    FILE* GetFile() const { return mFile; }

    DezTempFileStream(const DezTempFileStream&) = delete;
    DezTempFileStream& operator=(const DezTempFileStream&) = delete;

private:
    FILE* mFile;
    bool mEmptied;
    DezString mPath;
};

} // namespace diviva
