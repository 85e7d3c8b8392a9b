// Grid scenes and files for the benchmarks of the program's roads: an n x n quad grid
// as a mesh node of a scene (with texture coordinates and normals when asked), a scene
// written through the writer the plug-in registry holds for an extension, and a grid
// as a 3DS file of one mesh object a tile, for the road that has no writer.
#pragma once

#include "diviva/fileio/3ds/3dsftk/bench/ftk3dsbenchfiles.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace diviva::gridbench
{

/// A mesh node "Grid" under the root: (n + 1)^2 points and n^2 quads, or 2 n^2
/// triangles; with `textured`, a texture coordinate and a normal per point.
inline void AddGridMesh(DezScene* scene, int n, bool triangles, bool textured = false)
{
    DezMesh* mesh = DezMesh::Create(scene, "");
    const int side = n + 1;
    mesh->InitControlPoints(side * side);
    DezVector4* points = mesh->GetControlPoints();
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            points[y * side + x] = textured ? DezVector4(x * 0.013, y * 0.017, (x * 7 + y * 3) % 11 * 0.001, 1.0)
                                            : DezVector4(x, y, 0.0, 1.0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int a = y * side + x;
            const int corners[4] = {a, a + 1, a + side + 1, a + side};
            if (triangles)
            {
                for (const int* triangle : {corners, corners + 1})
                {
                    mesh->BeginPolygon(-1, -1, -1, false);
                    mesh->AddPolygon(corners[0]);
                    mesh->AddPolygon(triangle[1]);
                    mesh->AddPolygon(triangle[2]);
                    mesh->EndPolygon();
                }
                continue;
            }
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int corner : corners)
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    if (textured)
    {
        if (mesh->GetLayerCount() == 0)
            mesh->CreateLayer();
        DezLayer* layer = mesh->GetLayer(0);
        DezLayerElementUV* uvs = DezLayerElementUV::Create(mesh, "");
        uvs->SetMappingMode(DezLayerElement::eByControlPoint);
        uvs->SetReferenceMode(DezLayerElement::eDirect);
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                uvs->GetDirectArray().Add(DezVector2(double(x) / n, double(y) / n));
        layer->SetUVs(uvs, DezLayerElement::eTextureDiffuse);
        DezLayerElementNormal* normals = DezLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(DezLayerElement::eByControlPoint);
        normals->SetReferenceMode(DezLayerElement::eDirect);
        for (int i = 0; i < side * side; ++i)
            normals->GetDirectArray().Add(DezVector4(0.0, 0.0, 1.0, 0.0));
        layer->SetNormals(normals);
    }
    DezNode* node = DezNode::Create(scene, "Grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
}

/// A new "IOSRoot" option tree holding the options of the writer the registry holds
/// for `extension` (no dot).
inline DezIOSettings* WriterSettings(DezManager* manager, const char* extension)
{
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    const DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    const int id = registry ? registry->FindWriterIDByExtension(extension) : -1;
    const DezFormatDescriptor* format = registry ? registry->GetWriterFormat(id) : nullptr;
    if (format && format->mFillWriterOptions)
        format->mFillWriterOptions(*settings);
    return settings;
}

/// Writes the scene to `path` through a fresh writer the registry makes for
/// `extension` (no dot), with `settings` when given; the Write result.
inline bool WriteThroughRegistry(DezManager* manager, DezScene* scene, const std::string& path,
                                 const char* extension, DezIOSettings* settings = nullptr)
{
    const DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    DezExporter* exporter = DezExporter::Create(manager, "");
    const int id = registry ? registry->FindWriterIDByExtension(extension) : -1;
    DezWriter* writer = registry && exporter ? registry->CreateWriter(*manager, *exporter, id) : nullptr;
    bool written = false;
    if (writer)
    {
        if (settings)
            writer->SetIOSettings(settings);
        std::string name = path;
        written = writer->FileCreate(name.data()) && writer->Write(scene);
        writer->FileClose();
    }
    DezDelete(writer);
    if (exporter)
        exporter->Destroy();
    return written;
}

/// Little-endian bytes in sized chunks, as the 3DS benchmarks write them.
using Chunks = ftk3dsbench::Bytes;

/// The grid of side x side points as a 3DS file: one mesh object a tile, each tile's
/// chunk written as soon as it is made, the two enclosing sizes patched at the end.
inline bool WriteGrid3ds(int side, const std::string& path)
{
    // The 3DS chunk tags the grid file uses.
    enum : unsigned
    {
        kMagic = 0x4D4D,
        kVersion = 0x0002,
        kMeshData = 0x3D3D,
        kNamedObject = 0x4000,
        kTriObject = 0x4100,
        kPoints = 0x4110,
        kFaces = 0x4120,
        kUVs = 0x4140,
        kSmoothing = 0x4150
    };
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    Chunks head;
    const size_t top = head.open(kMagic);
    const size_t version = head.open(kVersion);
    head.u32(3);
    head.close(version);
    const size_t data_at = head.b.size();
    head.open(kMeshData);
    bool ok = std::fwrite(head.b.data(), 1, head.b.size(), f) == head.b.size();
    uint64_t data_bytes = 6;
    const int tiles = (side + 166) / 167;
    auto tile_start = [side, tiles](int t) { return t * side / tiles; };
    for (int ty = 0; ty < tiles; ++ty)
        for (int tx = 0; tx < tiles; ++tx)
        {
            const int x0 = tile_start(tx), y0 = tile_start(ty);
            const int w = tile_start(tx + 1) - x0, h = tile_start(ty + 1) - y0;
            Chunks out;
            const size_t object = out.open(kNamedObject);
            const std::string name = "G" + std::to_string(ty * tiles + tx);
            out.str(name);
            const size_t mesh = out.open(kTriObject);
            size_t c = out.open(kPoints);
            out.u16(unsigned(w * h));
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x)
                {
                    out.f32(float(x * 0.01));
                    out.f32(float(y * 0.01));
                    out.f32(float(0.05 * std::sin(x * 0.05) * std::cos(y * 0.07)));
                }
            out.close(c);
            c = out.open(kUVs);
            out.u16(unsigned(w * h));
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x)
                {
                    out.f32(float(x / double(side - 1)));
                    out.f32(float(y / double(side - 1)));
                }
            out.close(c);
            const int faces = (w - 1) * (h - 1) * 2;
            c = out.open(kFaces);
            out.u16(unsigned(faces));
            for (int y = 0; y + 1 < h; ++y)
                for (int x = 0; x + 1 < w; ++x)
                {
                    const unsigned a = unsigned(y * w + x), b = a + 1, d = a + unsigned(w), e = d + 1;
                    out.u16(a), out.u16(b), out.u16(e), out.u16(7);
                    out.u16(a), out.u16(e), out.u16(d), out.u16(7);
                }
            const size_t smooth = out.open(kSmoothing);
            for (int i = 0; i < faces; ++i)
                out.u32(1);
            out.close(smooth);
            out.close(c);
            out.close(mesh);
            out.close(object);
            ok = ok && std::fwrite(out.b.data(), 1, out.b.size(), f) == out.b.size();
            data_bytes += out.b.size();
        }
    // The two sizes that enclose every object.
    const uint64_t file_bytes = data_at + data_bytes;
    unsigned char size[4];
    auto put = [&](uint64_t at, uint64_t value)
    {
        for (int i = 0; i < 4; ++i)
            size[i] = static_cast<unsigned char>(value >> (8 * i));
        return std::fseek(f, static_cast<long>(at + 2), SEEK_SET) == 0 && std::fwrite(size, 1, 4, f) == 4;
    };
    ok = ok && put(top, file_bytes) && put(data_at, data_bytes);
    return std::fclose(f) == 0 && ok;
}

} // namespace diviva::gridbench
