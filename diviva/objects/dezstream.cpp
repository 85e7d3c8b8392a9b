/*
 * Reads text from a byte stream and implements a stream kept in a temporary file. ReadString
 * relies on Read alone, so it does not depend on where the bytes come from. The temporary stream
 * is open while mFile is set: Open creates a new file, Close only closes it, and Flush also
 * deletes it and marks the stream empty. Without an open file, reads and writes return 0 and moves
 * do nothing.
 */
#include "diviva/objects/dezstream.h"

#include "diviva/objects/dezpath.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace diviva
{

DezStream::~DezStream() = default;

char* DezStream::ReadString(char* buffer, int maxSize, bool stopAtFirstWhiteSpace)
{
    if (!buffer || maxSize < 1)
        return nullptr;
    int stored = 0;
    bool readAny = false;
    char c;
    // Room is tested before reading so that no byte is consumed that cannot be stored: with
    // maxSize 4, "abcdef" gives "abc" and the next call starts at d.
    while (stored < maxSize - 1 && Read(&c, 1) == 1)
    {
        readAny = true;
        if (stopAtFirstWhiteSpace)
        {
            // The separator is consumed but not stored, so a leading space yields an empty string,
            // not null.
            if (c == ' ' || (c >= 9 && c <= 13))
                break;
            buffer[stored++] = c;
        }
        else
        {
            buffer[stored++] = c;
            if (c == '\n' || c == '\r')
                break;
        }
    }
    buffer[stored] = 0;
    return readAny ? buffer : nullptr;
}

DezTempFileStream::DezTempFileStream() : mFile(nullptr), mEmptied(false) {}

DezTempFileStream::~DezTempFileStream() = default;

DezStream::EState DezTempFileStream::GetState()
{
    if (mFile)
        return eOpen;
    return mEmptied ? eEmpty : eClosed;
}

bool DezTempFileStream::Open(void* /*streamData*/)
{
    if (mFile)
        return true;
    DezString folder = DezGetSystemTempPath();
    if (folder.IsEmpty())
        return false;
    // The file is created exclusively with a random name and owner-only
    // permissions, so that no other user can predict, pre-create or read it.
    std::string name = folder.Buffer();
    if (name.back() != '/')
        name += '/';
    name += "tolpXXXXXX";
    // mkstemp replaces the six X characters in place, so name is the real path only after this
    // call.
    int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    mFile = fdopen(fd, "wb+");
    if (!mFile)
    {
        close(fd);
        unlink(name.c_str());
        return false;
    }
    mPath = name.c_str();
    mEmptied = false;
    return true;
}

bool DezTempFileStream::Close()
{
    if (mFile)
    {
        fclose(mFile);
        mFile = nullptr;
    }
    return true;
}

bool DezTempFileStream::Flush()
{
    bool result = Close();
    if (!mPath.IsEmpty())
        remove(mPath.Buffer());
    mPath.Clear();
    mEmptied = true;
    return result;
}

int DezTempFileStream::Write(const void* data, int size)
{
    if (!mFile || !data || size <= 0)
        return 0;
    return static_cast<int>(fwrite(data, 1, static_cast<size_t>(size), mFile));
}

int DezTempFileStream::Read(void* buffer, int size) const
{
    if (!mFile || !buffer || size <= 0)
        return 0;
    // C stdio requires a Seek or SetPosition between writing and then reading the same file.
    return static_cast<int>(fread(buffer, 1, static_cast<size_t>(size), mFile));
}

void DezTempFileStream::Seek(const long long& offset, const DezFile::ESeekPos& origin)
{
    if (!mFile || origin < DezFile::eBegin || origin > DezFile::eEnd)
        return;
    // The origin is passed on unchanged, so the ESeekPos values must equal SEEK_SET, SEEK_CUR and
    // SEEK_END.
    fseeko(mFile, static_cast<off_t>(offset), static_cast<int>(origin));
}

long DezTempFileStream::GetPosition() const
{
    return mFile ? ftell(mFile) : 0;
}

void DezTempFileStream::SetPosition(long position)
{
    if (mFile)
        fseek(mFile, position, SEEK_SET);
}

} // namespace diviva
