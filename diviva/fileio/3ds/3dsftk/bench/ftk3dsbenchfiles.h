// Big 3DS files for the benchmarks of the toolkit and the reader: little-endian
// bytes with sized chunks, a quad grid with UVs split into 64 meshes, and many small
// meshes with a chain of animated key-frame nodes.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dstagvalues.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace ftk3dsbench
{

using namespace diviva;

// A growing byte buffer that holds a 3DS file image, numbers going in low byte first. Chunks nest
// by calling open() again before close(), and the caller keeps each returned offset until the
// matching close().
struct Bytes
{
    std::vector<unsigned char> b;
    // Keeps the low 16 bits and drops the rest: 0x1234 goes in as 34 12.
    void u16(unsigned v)
    {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f32(float v)
    {
        // The float's bit pattern is copied, since a cast would convert the value instead.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void str(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // Starts a chunk; close() writes its size.
    size_t open(unsigned tag)
    {
        const size_t at = b.size();
        u16(tag);
        // Holds the place of the size until close() fills it in. The position is handed out as an
        // offset, not a pointer, so it outlives reallocations of the vector.
        u32(0);
        return at;
    }
    void close(size_t at)
    {
        // The size covers the 6-byte header, the data and the children, so inner chunks must be
        // closed first. A NODE_ID with its u16 comes to 8.
        const uint32_t size = static_cast<uint32_t>(b.size() - at);
        std::memcpy(&b[at + 2], &size, 4);
    }
};

// The process id keeps parallel runs apart, but a second call with the same name in one process
// overwrites the first file. Removing the file is left to the caller.
inline std::string writeTemp(const Bytes& bytes, const char* name)
{
    const std::string path = std::string("/tmp/") + name + std::to_string(getpid()) + ".3ds";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.b.data(), 1, bytes.b.size(), f);
    std::fclose(f);
    return path;
}

// A grid of n x n quads split into 8 x 8 meshes, each with UVs and two triangles a quad.
inline std::string gridFile(int n)
{
    Bytes out;
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    // Rounds up so that eight tiles cover a side: n = 71 gives seven tiles of 9 quads and one of
    // 8. Face counts are written as u16, so 2 * tile * tile must stay within 65,535, which holds
    // up to n = 1448.
    const int tile = (n + 7) / 8;
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 8; ++tx)
        {
            const int x0 = tx * tile, y0 = ty * tile;
            const int w = std::min(tile, n - x0), h = std::min(tile, n - y0);
            // Rounding up can use up the grid early: n = 9 gives tiles of 2, the fifth starts at 8
            // with one quad left, and the sixth would have w = -1. Such a grid has fewer than 64
            // meshes.
            if (w <= 0 || h <= 0)
                continue;
            const size_t object = out.open(NAMED_OBJECT);
            out.str("G" + std::to_string(ty * 8 + tx));
            const size_t tri = out.open(N_TRI_OBJECT);
            const unsigned vertices = unsigned((w + 1) * (h + 1));
            size_t c = out.open(POINT_ARRAY);
            out.u16(vertices);
            for (int y = 0; y <= h; ++y)
                for (int x = 0; x <= w; ++x)
                {
                    out.f32(float(x0 + x));
                    out.f32(float(y0 + y));
                    out.f32(0);
                }
            out.close(c);
            c = out.open(TEX_VERTS);
            out.u16(vertices);
            for (int y = 0; y <= h; ++y)
                for (int x = 0; x <= w; ++x)
                {
                    // Divided by the full n, so the UVs run from 0 to 1 over the whole grid, not
                    // over each mesh.
                    out.f32(float(x0 + x) / float(n));
                    out.f32(float(y0 + y) / float(n));
                }
            out.close(c);
            c = out.open(FACE_ARRAY);
            out.u16(unsigned(w * h * 2));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Indices are local to the mesh. With w = 9 the first quad has a = 0, b = 1, d
                    // = 10, e = 11, giving triangles (0, 1, 11) and (0, 11, 10), which share a
                    // diagonal and wind the same way.
                    const unsigned a = unsigned(y * (w + 1) + x), b = a + 1, d = a + unsigned(w) + 1, e = d + 1;
                    out.u16(a), out.u16(b), out.u16(e), out.u16(7);
                    out.u16(a), out.u16(e), out.u16(d), out.u16(7);
                }
            // Opened before the face chunk is closed, so it becomes a child of it, placed after
            // the 8-byte face records.
            const size_t smooth = out.open(SMOOTH_GROUP);
            for (int f = 0; f < w * h * 2; ++f)
                out.u32(1);
            out.close(smooth);
            out.close(c);
            out.close(tri);
            out.close(object);
        }
    out.close(mdata);
    out.close(top);
    return writeTemp(out, "ftk3dsgrid");
}

// 5,000 small meshes and 5,000 object nodes, each child of the one before.
inline std::string manyObjectsFile(int count)
{
    Bytes out;
    const size_t top = out.open(M3DMAGIC);
    const size_t mdata = out.open(MDATA);
    for (int i = 0; i < count; ++i)
    {
        const size_t object = out.open(NAMED_OBJECT);
        out.str("O" + std::to_string(i));
        const size_t tri = out.open(N_TRI_OBJECT);
        size_t c = out.open(POINT_ARRAY);
        out.u16(3);
        for (int k = 0; k < 9; ++k)
            out.f32(float(k));
        out.close(c);
        c = out.open(FACE_ARRAY);
        out.u16(1);
        out.u16(0), out.u16(1), out.u16(2), out.u16(0);
        out.close(c);
        out.close(tri);
        out.close(object);
    }
    out.close(mdata);
    const size_t kf = out.open(KFDATA);
    for (int i = 0; i < count; ++i)
    {
        const size_t node = out.open(OBJECT_NODE_TAG);
        size_t c = out.open(NODE_ID);
        // Node ids are u16 and 0xFFFF is taken by the first node's parent field, so count must
        // stay below 65,536.
        out.u16(unsigned(i));
        out.close(c);
        c = out.open(NODE_HDR);
        out.str("O" + std::to_string(i));
        out.u16(0), out.u16(0), out.u16(i == 0 ? 0xFFFF : unsigned(i - 1));
        out.close(c);
        c = out.open(POS_TRACK_TAG);
        // The last u32 is the number of keys and must match the loop below.
        out.u16(0), out.u32(0), out.u32(0), out.u32(2);
        for (int k = 0; k < 2; ++k)
        {
            out.u32(unsigned(k * 10)), out.u16(0);
            out.f32(1), out.f32(2), out.f32(3);
        }
        out.close(c);
        out.close(node);
    }
    out.close(kf);
    out.close(top);
    return writeTemp(out, "ftk3dsmany");
}

} // namespace ftk3dsbench
