// Small meshes shared by the mesh tests: a triangle pair, quads and a cube.
#pragma once

#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace diviva::testing
{

/// Adds polygons given as lists of control points.
inline void AddPolygons(DezMesh* mesh, std::initializer_list<std::initializer_list<int>> polygons)
{
    for (const auto& polygon : polygons)
    {
        mesh->BeginPolygon();
        for (int c : polygon)
            mesh->AddPolygon(c);
        mesh->EndPolygon();
    }
}

/// Sets the control points.
inline void SetPoints(DezMesh* mesh, std::initializer_list<DezVector4> points)
{
    int i = 0;
    for (const DezVector4& p : points)
        mesh->SetControlPointAt(p, i++);
}

/// The triangles (0, 1, 2) and (2, 1, 3) on four points.
inline DezMesh* TrianglePair(DezManager* manager)
{
    DezMesh* mesh = DezMesh::Create(manager, "pair");
    SetPoints(mesh, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}});
    AddPolygons(mesh, {{0, 1, 2}, {2, 1, 3}});
    return mesh;
}

/// A unit cube of six outward quads, corners (0, 1, 3, 2), (2, 3, 5, 4), (4, 5, 7, 6),
/// (6, 7, 1, 0), (1, 7, 5, 3), (6, 0, 2, 4); faces +z, +y, -z, -y, +x, -x.
inline DezMesh* Cube(DezManager* manager)
{
    DezMesh* mesh = DezMesh::Create(manager, "cube");
    SetPoints(mesh, {{-1, -1, 1, 1}, {1, -1, 1, 1}, {-1, 1, 1, 1}, {1, 1, 1, 1}, {-1, 1, -1, 1}, {1, 1, -1, 1},
                     {-1, -1, -1, 1}, {1, -1, -1, 1}});
    AddPolygons(mesh, {{0, 1, 3, 2}, {2, 3, 5, 4}, {4, 5, 7, 6}, {6, 7, 1, 0}, {1, 7, 5, 3}, {6, 0, 2, 4}});
    return mesh;
}

/// The mesh's edge array as a vector.
inline std::vector<int> Edges(const DezMesh* mesh)
{
    return std::vector<int>(mesh->mEdgeArray.GetArray(), mesh->mEdgeArray.GetArray() + mesh->GetMeshEdgeCount());
}

/// Items of an element array as a vector.
template <class T> std::vector<T> Items(DezLayerElementArrayTemplate<T>& array)
{
    std::vector<T> items;
    for (int i = 0; i < array.GetCount(); ++i)
        items.push_back(array.GetAt(i));
    return items;
}

struct MeshTest : ::testing::Test
{
    MeshTest() : manager(DezManager::Create()) {}
    ~MeshTest() override { manager->Destroy(); }
    DezManager* manager;
};

} // namespace diviva::testing
