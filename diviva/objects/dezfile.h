// DezFile: the library's file, over a C-library stream opened by path or over a
// caller's DezStream. The layered files of the DEZ container (memory, cached,
// chained, checksummed, encrypted) derive from it and override its virtual
// operations, so their order and behaviour are part of the interface.
#pragma once

#include "diviva/objects/dezstring.h"

#include <cstddef>
#include <cstdio>

namespace diviva
{

class DezStream;

/// A file read and written through the C library or through a DezStream.
class DezFile
{
public:
    /// Open modes; the C mode of each is given beside it.
    enum EMode : int
    {
        eNone = 0,
        eReadOnly = 1,        ///< "r": the file must exist
        eReadWrite = 2,       ///< "r+"
        eCreateWriteOnly = 3, ///< "w"
        eCreateReadWrite = 4, ///< "w+"
        eCreateAppend = 5     ///< "a"
    };

    /// Seek origins, with the values of SEEK_SET, SEEK_CUR and SEEK_END.
    enum ESeekPos : int
    {
        eBegin = 0,
        eCurrent = 1,
        eEnd = 2
    };

    /// Closed, mode eNone, empty path.
    DezFile();
    /// Closes the file.
    virtual ~DezFile();

    /// Opens a file by path; fails for eReadOnly on a missing file, for a path
    /// naming a folder and for a mode outside eReadOnly..eCreateAppend.
    virtual bool Open(const char* path, EMode mode, bool binary);
    /// Hands over a descriptor of a file this process has just made at the path the
    /// next Open in a create mode names: that Open writes through it (owned from now)
    /// instead of opening the path again, which another user of the folder may have
    /// swapped meanwhile for a link or another file.
    void AdoptCreated(int fd);
    /// Works on a caller's stream (not owned); the result is the stream's Open.
    /// The mode text is not used.
    virtual bool Open(DezStream* stream, void* streamData, const char* mode);
    /// Closes; true when nothing was open.
    virtual bool Close();
    /// Moves the position; nothing when closed.
    virtual void Seek(long long offset, ESeekPos origin);
    /// The position; 0 when closed.
    virtual long long Tell();
    /// Reads up to `size` bytes; returns the number read (0 when closed).
    virtual size_t Read(void* buffer, size_t size);
    /// Reads one line (with its line end) or, with `stopAtFirstWhiteSpace`, one
    /// blank-delimited word. A line keeps at most maxSize - 1 bytes; a word read
    /// from a C file keeps at most maxSize - 1 bytes too (the buffer always holds
    /// maxSize bytes). Null when closed or when nothing was read.
    virtual char* ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace);
    /// Writes `size` bytes; returns the number written (0 when closed).
    virtual size_t Write(const void* data, size_t size);
    /// Writes printf-formatted text to the C file; false when closed or on a
    /// write error.
    virtual bool WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Cuts or extends the C file to `size` bytes; true on success.
    virtual bool Truncate(long long size);
    /// The C file's end-of-file flag; false when closed or on a stream.
    virtual bool EndOfFile();
    /// The size, measured through Seek and Tell; the position is kept.
    virtual long long GetSize();
    /// Memory block of a memory file; does nothing here.
    virtual void GetMemoryFileInfo(void** memPtr, size_t& size);

    /// True while open.
    bool IsOpen() const { return mIsOpen; }
    /// True when the file works on a caller's stream.
    bool IsStream() const { return mIsStream; }
    /// The C file of a file opened by path; null when closed or on a stream.
    FILE* GetCFile() const { return mIsOpen && !mIsStream ? mFilePtr : nullptr; }
    /// The path when open, else "".
    const char* GetFilePathName() const;
    /// The open mode.
    EMode GetFileMode() const { return mMode; }
    /// The C file's error flag or the stream's error; 0 when closed.
    int GetLastError();
    /// Clears the error flag; nothing when closed.
    void ClearError();

    DezFile(const DezFile&) = delete;
    DezFile& operator=(const DezFile&) = delete;

protected:
    FILE* mFilePtr;
    DezStream* mStream;
    bool mIsOpen;
    bool mIsStream;
    EMode mMode;
    DezString mPath;
    int mCreatedFd = -1; ///< a descriptor handed over for the next create, or -1
};

} // namespace diviva
