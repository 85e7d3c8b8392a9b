// Byte fixtures for the 3DS toolkit tests: little-endian values, nested chunks
// with computed sizes, and files written into a folder of the test process.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dschunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ftk3dstest
{

/// A byte string built from little-endian values.
struct Bytes
{
    std::vector<unsigned char> b;

    Bytes& u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); return *this; }
    Bytes& u16(unsigned v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
    Bytes& u32(uint32_t v) { u16(v & 0xFFFF); return u16(v >> 16); }
    Bytes& f32(float v) { uint32_t bits; std::memcpy(&bits, &v, 4); return u32(bits); }
    Bytes& str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return u8(0); }
    Bytes& raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
    Bytes& add(const Bytes& other) { b.insert(b.end(), other.b.begin(), other.b.end()); return *this; }
    Bytes& point(float x, float y, float z) { return f32(x).f32(y).f32(z); }
};

/// A chunk: header with the size of its data and children.
inline Bytes chunk(unsigned tag, const Bytes& body = Bytes())
{
    Bytes out;
    out.u16(tag).u32(static_cast<uint32_t>(body.b.size() + 6)).add(body);
    return out;
}

/// A folder of this test process, made once.
inline const std::string& folder()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/ftk3dstestXXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return path;
}

/// Writes bytes into a file of the test folder and gives its path.
inline std::string writeFile(const std::string& name, const Bytes& bytes)
{
    const std::string path = folder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (!bytes.b.empty())
        std::fwrite(bytes.b.data(), 1, bytes.b.size(), file);
    std::fclose(file);
    return path;
}

/// Every test starts and ends with no open files and an empty error list.
class Ftk3dsTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        diviva::ClearErrList3ds();
        diviva::CloseAllFiles3ds();
        diviva::ClearErrList3ds();
        diviva::ftkcontext3ds._3dsftk_dezstatus = nullptr;
    }

    /// Opens a fixture for reading and makes it current.
    diviva::file3ds* open(const std::string& name, const Bytes& bytes)
    {
        diviva::file3ds* file = diviva::OpenFile3ds(writeFile(name, bytes).c_str(), "rb");
        if (file)
            diviva::SetContext3ds(file);
        return file;
    }

    /// Reads the tree of the open current file into a top chunk.
    static diviva::chunk3ds* readTree(diviva::file3ds* file)
    {
        diviva::chunk3ds* top = nullptr;
        diviva::InitChunk3ds(&top);
        top->readIndex = file->index;
        diviva::SetContext3ds(file);
        diviva::FileSeek3ds(0);
        diviva::ReadHeader3ds(&top->tag, &top->size);
        diviva::ReadChildren3ds(top);
        return top;
    }

    /// The codes on the error list, oldest first.
    static std::vector<int> errors()
    {
        std::vector<int> out;
        const diviva::errorentry3ds* list = diviva::ReturnErrorList3ds();
        for (unsigned i = 0; i < 19 && list[i].id != 0; ++i)
            out.push_back(list[i].id);
        return out;
    }
};

/// Number of children of a chunk.
inline int childCount(const diviva::chunk3ds* c)
{
    int n = 0;
    for (const diviva::chunk3ds* k = c->children; k; k = k->sibling)
        ++n;
    return n;
}

} // namespace ftk3dstest
