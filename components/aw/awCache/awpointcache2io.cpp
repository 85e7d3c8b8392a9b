/*
 * Reads and writes PC2 point caches through one stdio stream, in a mode fixed by initialize.
 * Writing must go initialize, beginWriteData, writeSample in index order, then endWriteData; the
 * samples go to a temporary that takes the target's name only if no step failed. Reading checks
 * the header once, after which readSample seeks straight to a block, since all blocks have the
 * same size.
 */
#include "components/aw/awCache/awpointcache2io.h"

#include <bit>
#include <cstring>

#include "components/aw/awCache/awcachefiles.h"

static_assert(std::endian::native == std::endian::little, "PC2 numbers are little-endian, read and written as is");

namespace
{
const char kSignature[12] = {'P', 'O', 'I', 'N', 'T', 'C', 'A', 'C', 'H', 'E', '2', '\0'};

template <class T>
bool readValue(std::FILE* f, T& value)
{
    return std::fread(&value, sizeof value, 1, f) == 1;
}
} // namespace

awPointCache2IO::~awPointCache2IO()
{
    if (fWriting)
        endWriteData();
    else if (fFile)
        std::fclose(fFile);
}

bool awPointCache2IO::initialize(const char* path, int mode)
{
    if (fFile || !path || !*path)
        return false;
    if (mode != kRead)
    {
        fTarget = path;
        fTemporary = awCacheTemporaryBeside(fTarget);
        if (fTemporary.empty())
            return false;
        fFile = std::fopen(fTemporary.c_str(), "wb");
        if (!fFile)
        {
            awCacheFinishTemporary(fTemporary, fTarget, false);
            return false;
        }
        fWriting = true;
        fFailed = false;
        fWritten = 0;
        return true;
    }
    fFile = std::fopen(path, "rb");
    if (!fFile)
        return false;
    if (std::fseek(fFile, 0, SEEK_END) == 0)
    {
        const long end = std::ftell(fFile);
        fFileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    std::rewind(fFile);
    char signature[12];
    if (std::fread(signature, 1, 12, fFile) != 12)
        return false;
    signature[11] = '\0'; // only the first eleven characters decide
    // Each read moves the stream on by one field, so the tests must stay in header order; the
    // first bad field ends the chain.
    return std::memcmp(signature, kSignature, 12) == 0 && readValue(fFile, fVersion) && fVersion == 1 &&
           readValue(fFile, fPointCount) && fPointCount > 0 && readValue(fFile, fStartFrame) &&
           readValue(fFile, fSampleRate) && fSampleRate > 0.0f && readValue(fFile, fSampleCount) && fSampleCount > 0;
}

bool awPointCache2IO::holdsSample(unsigned index) const
{
    if (fPointCount <= 0)
        return false;
    // 64-bit arithmetic keeps the products of large caches from overflowing. With 100 points a
    // block is 1200 bytes, so sample 2 is whole only if the file has at least 32 + 3 * 1200 = 3632
    // bytes.
    const uint64_t block = uint64_t(fPointCount) * 12;
    return headerSize() + (uint64_t(index) + 1) * block <= fFileSize;
}

bool awPointCache2IO::readSample(unsigned index, float* buffer, unsigned& count)
{
    if (!fFile || fWriting || static_cast<int>(index) < 0 || static_cast<int>(index) >= fSampleCount)
        return false;
    // A caller can pass 0 to learn the point count, size its buffer and call again.
    if (count != static_cast<unsigned>(fPointCount))
    {
        count = static_cast<unsigned>(fPointCount);
        return false;
    }
    const uint64_t block = uint64_t(fPointCount) * 12;
    const uint64_t offset = headerSize() + uint64_t(index) * block;
    // A seek past the end of a file can succeed, so the size is tested first; the header may
    // announce more samples than the file holds.
    if (!holdsSample(index) || fseeko(fFile, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, block, fFile) == block;
}

bool awPointCache2IO::writeHeader()
{
    const int version = 1;
    return std::fwrite(kSignature, 1, 12, fFile) == 12 && std::fwrite(&version, 4, 1, fFile) == 1 &&
           std::fwrite(&fPointCount, 4, 1, fFile) == 1 && std::fwrite(&fStartFrame, 4, 1, fFile) == 1 &&
           std::fwrite(&fSampleRate, 4, 1, fFile) == 1 && std::fwrite(&fSampleCount, 4, 1, fFile) == 1;
}

bool awPointCache2IO::beginWriteData(int pointCount, int sampleCount, float startFrame, float sampleRate)
{
    // The negated comparison refuses a NaN rate as well.
    if (pointCount < 0 || sampleCount < 0 || !(sampleRate > 0.0f) || !fFile || !fWriting)
        return false;
    fPointCount = pointCount;
    fSampleCount = sampleCount;
    fStartFrame = startFrame;
    fSampleRate = sampleRate;
    fVersion = 1;
    if (!writeHeader())
    {
        fFailed = true;
        return false;
    }
    fWritten = 0;
    return true;
}

bool awPointCache2IO::writeSample(int index, const float* data)
{
    if (!fFile || !fWriting || index != fWritten || fWritten >= fSampleCount || !data)
        return false;
    const size_t block = size_t(fPointCount) * 12;
    if (block && std::fwrite(data, 1, block, fFile) != block)
    {
        fFailed = true;
        return false;
    }
    ++fWritten;
    return true;
}

bool awPointCache2IO::endWriteData()
{
    if (!fFile)
        return true;
    bool ok = !fFailed && (!fWriting || fVersion == 1); // a file without its header is no PC2 file
    // The sample count is the last header field, at 12 + 4 * 4 = 28. If 10 samples were announced
    // and 4 written, the field becomes 4.
    if (fWriting && fVersion == 1 && fWritten < fSampleCount)
    {
        // A writer that stopped early: the header announces the samples the file holds.
        ok = ok && std::fseek(fFile, 28, SEEK_SET) == 0 && std::fwrite(&fWritten, 4, 1, fFile) == 1;
        fSampleCount = fWritten;
    }
    // fclose stands first so that the stream is closed even after a failure. It also flushes
    // buffered bytes, so its result helps decide whether the rename may happen.
    ok = std::fclose(fFile) == 0 && ok;
    fFile = nullptr;
    if (!fWriting)
        return ok;
    fWriting = false;
    return awCacheFinishTemporary(fTemporary, fTarget, ok);
}

void awPointCache2IO::abandon()
{
    if (!fWriting)
        return;
    // The flag makes endWriteData delete the temporary instead of renaming it.
    fFailed = true;
    endWriteData();
}
