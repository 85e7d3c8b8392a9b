// Byte fixtures for the 3DS toolkit tests: little-endian values, nested chunks
// with computed sizes, opened from memory; files written into a folder of the test
// process for the tests of opening by name.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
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

/// A NAMED_OBJECT holding a mesh with the given vertices and faces.
inline Bytes meshObject(const std::string& name, unsigned vertices, unsigned faces, const Bytes& extra = Bytes(),
                        const Bytes& faceChildren = Bytes())
{
    Bytes points;
    points.u16(vertices);
    for (unsigned i = 0; i < vertices; ++i)
        points.point(float(i), float(i) + 0.5f, -float(i));
    Bytes faceBody;
    faceBody.u16(faces);
    for (unsigned i = 0; i < faces; ++i)
        faceBody.u16(0).u16(1).u16(2).u16(7);
    faceBody.add(faceChildren);
    Bytes tri = chunk(0x4110, points).add(chunk(0x4120, faceBody)).add(extra);
    return chunk(0x4000, Bytes().str(name).add(chunk(0x4100, tri)));
}

/// A NAMED_OBJECT holding a camera.
inline Bytes cameraObject(const std::string& name, float lens = 50)
{
    Bytes cam;
    cam.point(1, 2, 3).point(4, 5, 6).f32(0).f32(lens);
    return chunk(0x4000, Bytes().str(name).add(chunk(0x4700, cam)));
}

/// A NAMED_OBJECT holding a light, a spotlight when `spot`.
inline Bytes lightObject(const std::string& name, bool spot)
{
    Bytes light;
    light.point(1, 1, 1);
    light.add(chunk(0x0010, Bytes().f32(1).f32(0.5f).f32(0.25f)));
    if (spot)
        light.add(chunk(0x4610, Bytes().point(0, 0, 0).f32(30).f32(40).add(chunk(0x4630)).add(chunk(0x4627))));
    return chunk(0x4000, Bytes().str(name).add(chunk(0x4600, light)));
}

/// A key-frame node with a header, an optional id and instance name.
inline Bytes node(unsigned tag, const std::string& name, int id, int parent, const std::string& instance = "",
                  const Bytes& extra = Bytes())
{
    Bytes body;
    if (id >= 0)
        body.add(chunk(0xB030, Bytes().u16(static_cast<unsigned>(id))));
    body.add(chunk(0xB010, Bytes().str(name).u16(0).u16(0).u16(static_cast<unsigned>(parent) & 0xFFFF)));
    if (!instance.empty())
        body.add(chunk(0xB011, Bytes().str(instance)));
    body.add(extra);
    return chunk(tag, body);
}

/// A folder of this test process, made once, fresh under the temporary folder the
/// environment names, and removed with what it holds when the process ends.
inline const std::string& folder()
{
    struct Made
    {
        std::string path;
        Made()
        {
            std::string pattern = ::testing::TempDir() + "ftk3dstestXXXXXX";
            if (!mkdtemp(pattern.data()))
                std::abort();
            path = pattern;
        }
        ~Made()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Made made;
    return made.path;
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
    diviva::database3ds* db = nullptr;
    std::deque<std::vector<unsigned char>> kept; ///< the bytes of the memory files

    void SetUp() override { reset(); }
    void TearDown() override
    {
        diviva::ReleaseDatabase3ds(&db);
        reset();
    }

    /// Opens a fixture from memory and creates its database.
    diviva::database3ds* load(const std::string& name, const Bytes& bytes)
    {
        diviva::file3ds* file = openMemory(name, bytes);
        EXPECT_NE(file, nullptr);
        diviva::InitDatabase3ds(&db);
        diviva::CreateDatabase3ds(file, db);
        return db;
    }

    /// A read-only file over a copy of the bytes, kept until the test ends.
    diviva::file3ds* openMemory(const std::string& name, const Bytes& bytes)
    {
        kept.push_back(bytes.b);
        return diviva::OpenMemoryFile3ds(kept.back().data(), kept.back().size(), name.c_str());
    }

    static void reset()
    {
        diviva::ClearErrList3ds();
        diviva::CloseAllFiles3ds();
        diviva::ClearErrList3ds();
        diviva::ftkcontext3ds._3dsftk_dezstatus = nullptr;
    }

    /// Opens a fixture from memory for reading and makes it current.
    diviva::file3ds* open(const std::string& name, const Bytes& bytes)
    {
        diviva::file3ds* file = openMemory(name, bytes);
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

/// What a print function writes to a stream.
template <typename Print> std::string printed(Print print)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

/// Number of children of a chunk.
inline int childCount(const diviva::chunk3ds* c)
{
    int n = 0;
    for (const diviva::chunk3ds* k = c->children; k; k = k->sibling)
        ++n;
    return n;
}

} // namespace ftk3dstest
