/*
 * Serves binary data in chunks, from a property's blob in memory or from a file through a buffer.
 * In both readers a null `chunk` rewinds to the start, and passing the previous pointer back
 * continues from there. Chunks point into the reader's own storage, so they must be used before
 * the next call.
 */
#include "diviva/fileio/dezkit/dezbinarydata.h"

#include <algorithm>

namespace diviva
{

DezBinaryBlobReader::DezBinaryBlobReader(const DezProperty& property)
{
    property.Get(&mBlob, eDezBlob);
}

bool DezBinaryBlobReader::GetNextChunk(const char*& chunk, int& size, int maxSize)
{
    if (!chunk)
        mOffset = 0;
    const int total = mBlob.Size();
    if (mOffset >= total)
        return false;
    chunk = static_cast<const char*>(mBlob.Access()) + mOffset;
    size = std::min(maxSize, total - mOffset);
    mOffset += size;
    return size > 0;
}

DezBinaryFileReader::DezBinaryFileReader(DezFile& file) : mFile(file)
{
    long long size = file.GetSize();
    // A size that cannot be determined counts as empty, and larger files are capped at 0x7fffffff
    // bytes.
    mSize = size < 0 ? 0 : static_cast<int>(std::min<long long>(size, 0x7fffffff));
}

bool DezBinaryFileReader::GetNextChunk(const char*& chunk, int& size, int maxSize)
{
    if (!chunk)
    {
        mOffset = 0;
        mBufferStart = 0;
        mBuffer.clear();
        mBuffer.reserve(kBufferSize);
        mFile.Seek(0, DezFile::eBegin);
    }
    if (mOffset >= mSize || maxSize <= 0)
        return false;
    if (mOffset >= mBufferStart + static_cast<long long>(mBuffer.size()))
    {
        // Rounds down to whole chunks so none straddles two reads: a 4096-byte buffer and maxSize
        // 1000 would give 4000.
        int want = maxSize >= kBufferSize ? kBufferSize : (kBufferSize / maxSize) * maxSize;
        // Never past the size measured first: a file that grows is cut there.
        want = static_cast<int>(std::min<long long>(want, mSize - mOffset));
        mBufferStart = mOffset;
        mBuffer.resize(static_cast<size_t>(want));
        size_t got = mFile.Read(mBuffer.data(), static_cast<size_t>(want));
        mBuffer.resize(got);
    }
    long long within = mOffset - mBufferStart;
    long long left = static_cast<long long>(mBuffer.size()) - within;
    size = static_cast<int>(std::max<long long>(0, std::min<long long>(maxSize, left)));
    chunk = mBuffer.data() + within;
    mOffset += size;
    return size > 0;
}

} // namespace diviva
