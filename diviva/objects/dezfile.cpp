/*
 * Gives one file interface two back ends: a C stream opened by path, or a DezStream supplied by
 * the caller. Either Open first closes what was open and then sets the state that the other
 * operations branch on. Each operation checks mIsOpen first and then mIsStream to pick the back
 * end. Formatted text and truncation work on the C stream alone. A descriptor given to
 * AdoptCreated waits in the object until an open by path takes it or the destructor closes it.
 */
#include "diviva/objects/dezfile.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstream.h"

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace diviva
{

namespace
{
// Streams take sizes as 32-bit ints; larger requests are served in part.
int StreamSize(size_t size)
{
    // A request of 3000000000 bytes is passed on as 2147483647, so callers must check the returned
    // count.
    return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

size_t StreamCount(int count)
{
    // A negative count would turn into a huge size_t if it were cast directly, so it is reported
    // as nothing transferred.
    return count > 0 ? static_cast<size_t>(count) : 0;
}

constexpr size_t kFormatBufferSize = 16384;
} // namespace

DezFile::DezFile() : mFilePtr(nullptr), mStream(nullptr), mIsOpen(false), mIsStream(false), mMode(eNone) {}

DezFile::~DezFile()
{
    DezFile::Close();
    if (mCreatedFd >= 0)
        ::close(mCreatedFd);
}

void DezFile::AdoptCreated(int fd)
{
    // One descriptor at most is held; a newer one replaces and closes the one still waiting.
    if (mCreatedFd >= 0)
        ::close(mCreatedFd);
    mCreatedFd = fd;
}

bool DezFile::Open(const char* path, EMode mode, bool binary)
{
    if (!path)
        return false;
    if (mode == eReadOnly && !DezFileUtils::Exist(path))
        return false;
    if (DezPathUtils::Exist(path))
        return false;
    const char* text;
    switch (mode)
    {
    case eReadOnly:
        text = binary ? "rb" : "rt";
        break;
    case eReadWrite:
        text = binary ? "r+b" : "r+t";
        break;
    case eCreateWriteOnly:
        text = binary ? "wb" : "wt";
        break;
    case eCreateReadWrite:
        text = binary ? "w+b" : "w+t";
        break;
    case eCreateAppend:
        text = binary ? "ab" : "at";
        break;
    default:
        return false;
    }
    // A file already open is closed first, so that its handle is not lost.
    DezFile::Close();
    // Taken out of the member before use, so an adopted descriptor serves one open only. The early
    // returns above leave it waiting for a later call.
    const int created = mCreatedFd;
    mCreatedFd = -1;
    if (created >= 0 && (mode == eCreateWriteOnly || mode == eCreateReadWrite))
    {
        // Emptied as "w" would, through the descriptor the file was made with.
        mFilePtr = ::ftruncate(created, 0) == 0 ? ::fdopen(created, text) : nullptr;
        // Without a FILE nothing else owns the descriptor; on success fclose closes it later.
        if (!mFilePtr)
            ::close(created);
    }
    else
    {
        // Modes that do not create from scratch drop the adopted descriptor and open the path
        // normally.
        if (created >= 0)
            ::close(created);
        mFilePtr = OpenFileW(path, text);
    }
    if (mFilePtr)
    {
        mIsOpen = true;
        mIsStream = false;
        mStream = nullptr;
        mMode = mode;
        mPath = path;
    }
    // Close has reset the flag, so this is false when the new open failed.
    return mIsOpen;
}

bool DezFile::Open(DezStream* stream, void* streamData, const char* /*mode*/)
{
    if (!stream)
        return false;
    // Must run before mStream is replaced, because closing a stream file calls through the old
    // pointer.
    DezFile::Close();
    mStream = stream;
    mIsStream = true;
    mIsOpen = stream->Open(streamData);
    return mIsOpen;
}

bool DezFile::Close()
{
    if (!mIsOpen)
        return true;
    // Cleared before closing, so the file counts as closed even when the close reports failure.
    mIsOpen = false;
    if (mIsStream)
        return mStream->Close();
    int result = fclose(mFilePtr);
    // WriteFormat and Truncate recognise a stream file by this null pointer.
    mFilePtr = nullptr;
    mMode = eNone;
    mPath.Clear();
    return result == 0;
}

void DezFile::Seek(long long offset, ESeekPos origin)
{
    if (!mIsOpen)
        return;
    if (mIsStream)
        mStream->Seek(offset, origin);
    else
        fseeko(mFilePtr, static_cast<off_t>(offset), static_cast<int>(origin));
}

long long DezFile::Tell()
{
    if (!mIsOpen)
        return 0;
    if (mIsStream)
        return mStream->GetPosition();
    return ftello(mFilePtr);
}

size_t DezFile::Read(void* buffer, size_t size)
{
    if (!mIsOpen || !buffer)
        return 0;
    if (mIsStream)
        return StreamCount(mStream->Read(buffer, StreamSize(size)));
    return fread(buffer, 1, size, mFilePtr);
}

char* DezFile::ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace)
{
    if (!mIsOpen || !buffer)
        return nullptr;
    if (mIsStream)
        return mStream->ReadString(buffer, StreamSize(maxSize), stopAtFirstWhiteSpace);
    if (!stopAtFirstWhiteSpace)
        return DezFileUtils::FGets(buffer, StreamSize(maxSize), mFilePtr);
    // One word of at most maxSize - 1 characters, so that it and its NUL fit
    // the maxSize bytes the caller gave.
    if (maxSize < 2)
        return nullptr;
    // The width leaves out the NUL that %s appends: a maxSize of 64 gives "%63s", which fills at
    // most 64 bytes.
    char format[32];
    snprintf(format, sizeof format, "%%%zus", maxSize - 1);
    if (fscanf(mFilePtr, format, buffer) != 1)
        return nullptr;
    return buffer;
}

size_t DezFile::Write(const void* data, size_t size)
{
    if (!mIsOpen || !data)
        return 0;
    if (mIsStream)
        return StreamCount(mStream->Write(data, StreamSize(size)));
    return fwrite(data, 1, size, mFilePtr);
}

bool DezFile::WriteFormat(const char* format, ...)
{
    // Only a C file takes formatted text; a stream file has no C stream.
    if (!mIsOpen || !mFilePtr || !format)
        return false;
    char fixed[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    // The result excludes the NUL, so a text of 16383 characters still fits the fixed buffer and
    // one of 16384 takes the heap path.
    int n = vsnprintf(fixed, sizeof fixed, format, args);
    va_end(args);
    if (n < 0)
        return false;
    if (static_cast<size_t>(n) < sizeof fixed)
        return fputs(fixed, mFilePtr) >= 0;
    // Longer text is formatted again into a block of its own size.
    char* text = static_cast<char*>(DezMalloc(static_cast<size_t>(n) + 1));
    // The first vsnprintf consumed the argument list, so it has to be started again.
    va_start(args, format);
    vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    bool ok = fputs(text, mFilePtr) >= 0;
    DezFree(text);
    return ok;
}

bool DezFile::Truncate(long long size)
{
    if (!mIsOpen || !mFilePtr || size < 0)
        return false;
    // Pending buffered bytes go out first, so that they do not land past the cut.
    fflush(mFilePtr);
    return ftruncate(fileno(mFilePtr), static_cast<off_t>(size)) == 0;
}

bool DezFile::EndOfFile()
{
    if (!mIsOpen || mIsStream)
        return false;
    // The flag is set by a read that runs into the end, not by the position merely reaching it.
    return feof(mFilePtr) != 0;
}

long long DezFile::GetSize()
{
    if (!mIsOpen)
        return 0;
    // Tell and Seek are virtual, so a derived file that overrides them is measured in its own
    // terms. The saved position is restored from the beginning of the file.
    long long position = Tell();
    Seek(0, eEnd);
    long long size = Tell();
    Seek(position, eBegin);
    return size;
}

void DezFile::GetMemoryFileInfo(void** /*memPtr*/, size_t& /*size*/) {}

const char* DezFile::GetFilePathName() const
{
    // For an open stream the path is empty too, since only an open by path sets it and Close
    // clears it.
    return mIsOpen ? mPath.Buffer() : "";
}

int DezFile::GetLastError()
{
    if (!mIsOpen)
        return 0;
    if (mIsStream)
        return mStream->GetError();
    return ferror(mFilePtr);
}

void DezFile::ClearError()
{
    if (!mIsOpen)
        return;
    if (mIsStream)
        mStream->ClearError();
    else
        clearerr(mFilePtr);
}

} // namespace diviva
