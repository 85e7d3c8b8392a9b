// A stream over a byte string for the geometry tests: writes append (up to an
// optional limit), reads consume.
#pragma once

#include "diviva/objects/dezstream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace diviva::testing
{

// A stream over a byte string: writes append, reads consume.
class ByteStream : public DezStream
{
public:
    EState GetState() override { return eOpen; }
    bool Open(void*) override { return true; }
    bool Close() override { return true; }
    bool Flush() override { return true; }
    int Write(const void* data, int size) override
    {
        const int n = mWriteLimit < 0 ? size : std::min(size, mWriteLimit - int(mBytes.size()));
        mBytes.append(static_cast<const char*>(data), size_t(std::max(n, 0)));
        return std::max(n, 0);
    }
    int Read(void* buffer, int size) const override
    {
        const size_t n = std::min<size_t>(size_t(size), mBytes.size() - mPos);
        std::memcpy(buffer, mBytes.data() + mPos, n);
        mPos += n;
        return int(n);
    }
    int GetReaderID() const override { return -1; }
    int GetWriterID() const override { return -1; }
    void Seek(const long long&, const DezFile::ESeekPos&) override {}
    long GetPosition() const override { return long(mPos); }
    void SetPosition(long position) override { mPos = size_t(position); }
    int GetError() const override { return 0; }
    void ClearError() override {}

    std::string mBytes;
    mutable size_t mPos = 0;
    int mWriteLimit = -1;
};

} // namespace diviva::testing
