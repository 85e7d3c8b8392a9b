// Helpers of the DXF benchmarks: an n x n quad grid as one polyface mesh in a DXF
// file, and as a mesh node of a scene; a scene written as DXF.
#pragma once

#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dxf/dezwriterdxf.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdio>
#include <string>

namespace dxfbench
{

/// A DXF file holding one polyface POLYLINE: (n + 1)^2 points, n^2 quads.
inline void WritePolyfaceGrid(const std::string& path, int n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\nGrid\n66\n1\n70\n64\n");
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            std::fprintf(f, "0\nVERTEX\n8\nGrid\n10\n%d\n20\n%d\n30\n0\n70\n192\n", x, y);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int a = y * (n + 1) + x + 1;
            std::fprintf(f, "0\nVERTEX\n8\nGrid\n70\n128\n71\n%d\n72\n%d\n73\n%d\n74\n%d\n", a, a + 1, a + n + 2,
                         a + n + 1);
        }
    std::fprintf(f, "0\nSEQEND\n0\nENDSEC\n0\nEOF\n");
    std::fclose(f);
}

/// A mesh node "Grid" under the root: (n + 1)^2 points and n^2 quads, or 2 n^2
/// triangles.
inline void AddGridMesh(diviva::DezScene* scene, int n, bool triangles)
{
    using namespace diviva;
    DezMesh* mesh = DezMesh::Create(scene, "");
    mesh->InitControlPoints((n + 1) * (n + 1));
    DezVector4* points = mesh->GetControlPoints();
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            points[y * (n + 1) + x] = DezVector4(x, y, 0.0, 1.0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int a = y * (n + 1) + x;
            const int corners[4] = {a, a + 1, a + n + 2, a + n + 1};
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
    DezNode* node = DezNode::Create(scene, "Grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
}

/// A manager with the DXF writer's settings and a scene holding the grid mesh (see
/// AddGridMesh); Destroy ends all of it.
struct GridScene
{
    GridScene(int n, bool triangles)
    {
        using namespace diviva;
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "IOSRoot");
        FillDxfWriterIOSettings(*settings);
        scene = DezScene::Create(manager, "myScene");
        AddGridMesh(scene, n, triangles);
    }
    void Destroy() { manager->Destroy(); }

    /// Writes the scene to `path` through the DXF writer; the Write result.
    bool WriteDxf(const std::string& path)
    {
        using namespace diviva;
        DezStatus status;
        DezWriterDxf writer(*manager, 6, status);
        writer.SetIOSettings(settings);
        std::string name = path;
        const bool written = writer.FileCreate(name.data()) && writer.Write(scene);
        writer.FileClose();
        return written;
    }

    diviva::DezManager* manager = nullptr;
    diviva::DezIOSettings* settings = nullptr;
    diviva::DezScene* scene = nullptr;
};

} // namespace dxfbench
