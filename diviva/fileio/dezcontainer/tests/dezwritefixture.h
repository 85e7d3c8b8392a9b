// Helpers of the container-writing tests: a project written into memory, the
// bytes it produced and little-endian readers for them.
#pragma once

#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/objects/dezalloc.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace diviva::testing
{

using Bytes = std::vector<uint8_t>;

/// A project created in a memory block.
struct MemoryProject
{
    DezStatus status;
    DezIO io;
    bool created = false;

    MemoryProject(DezIO::BinaryType type, bool binary, int version = 7700, bool dez7 = true)
        : io(type, status)
    {
        io.Dez7Support(dez7);
        DezIOFileHeaderInfo info;
        info.mFileVersion = version;
        void* block = DezMalloc(16);
        created = io.ProjectCreate(block, 0, nullptr, binary, false, &info);
        if (!created)
            DezFree(block);
    }

    /// The block belongs to the caller: take it back and free it.
    ~MemoryProject()
    {
        if (io.GetImpl()->mTop)
            Close();
    }

    long long Tell() const { return io.GetImpl()->Top()->Tell(); }

    /// Closes the project and returns every byte written.
    Bytes Close()
    {
        void* data = nullptr;
        size_t size = 0;
        io.ProjectClose(&data, &size);
        Bytes out;
        if (data)
        {
            out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            DezFree(data);
        }
        return out;
    }

    /// The bytes written so far, without closing.
    Bytes Peek() const
    {
        void* data = nullptr;
        size_t size = 0;
        io.GetImpl()->Top()->GetMemoryFileInfo(&data, size);
        return Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }

    std::string Text() const
    {
        Bytes b = Peek();
        return std::string(b.begin(), b.end());
    }
};

inline uint64_t ReadLE(const Bytes& b, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<size_t>(i));
    return v;
}

inline Bytes Slice(const Bytes& b, size_t at, size_t n)
{
    return Bytes(b.begin() + at, b.begin() + at + n);
}

/// Position of the first occurrence of `needle` at or after `from`; npos when absent.
inline size_t Find(const Bytes& hay, const std::string& needle, size_t from = 0)
{
    if (needle.size() > hay.size())
        return std::string::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0)
            return i;
    return std::string::npos;
}

} // namespace diviva::testing
