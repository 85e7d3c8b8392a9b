// Byte sources the DEZ writers cut into raw chunks: a blob property's value (the
// property records every DEZ generation writes) and a whole file (the DEZ 7 writer's
// embedded media).
#pragma once

#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/deztypes.h"

#include <vector>

namespace diviva
{

/// An abstract source of bytes handed out in chunks.
class DezBinaryDataReader
{
public:
    virtual ~DezBinaryDataReader() = default;
    /// Total number of bytes.
    virtual int GetSize() = 0;
    /// The next piece of at most maxSize bytes; a null `chunk` on entry restarts
    /// from the beginning. False when nothing is left.
    virtual bool GetNextChunk(const char*& chunk, int& size, int maxSize) = 0;
};

/// The bytes of a blob property's value (copied when the reader is made).
class DezBinaryBlobReader : public DezBinaryDataReader
{
public:
    explicit DezBinaryBlobReader(const DezProperty& property);
    int GetSize() override { return mBlob.Size(); }
    bool GetNextChunk(const char*& chunk, int& size, int maxSize) override;

private:
    DezBlob mBlob;
    int mOffset = 0;
};

/// The bytes of an open file, read in buffers of up to 512 KiB. Never hands out
/// more than the size measured when the reader was made.
class DezBinaryFileReader : public DezBinaryDataReader
{
public:
    static constexpr int kBufferSize = 524288;

    /// The file must be open for reading; it is not owned.
    explicit DezBinaryFileReader(DezFile& file);
    int GetSize() override { return mSize; }
    bool GetNextChunk(const char*& chunk, int& size, int maxSize) override;

private:
    DezFile& mFile;
    int mSize;
    std::vector<char> mBuffer;
    long long mBufferStart = 0;
    long long mOffset = 0;
};

} // namespace diviva
