// Geometry converter: Triangulate of a quad grid of 10^4 to 4*10^6 quads with normals and
// UVs by corner and materials by polygon (items are quads), also with edges and edge
// smoothing; 10^5 concave octagons; smoothing groups of one smooth region of a grid and
// of a grid cut into 8 x 8 regions (items are polygons); the layer repair
// of the grid's triangles polygon by polygon (items are quads).
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace diviva;

namespace
{

using E = DezLayerElement;

DezMesh* Grid(DezManager* manager, int side)
{
    DezMesh* mesh = DezMesh::Create(manager, "grid");
    const int row = side + 1;
    mesh->InitControlPoints(row * row);
    for (int y = 0; y < row; ++y)
        for (int x = 0; x < row; ++x)
            mesh->GetControlPoints()[y * row + x] = DezVector4(x, y, 0.1 * std::sin(x * 0.3 + y), 1);
    mesh->mPolygonVertices.Reserve(4 * side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const int a = y * row + x;
            mesh->mPolygons.Add(DezMesh::PolygonDef{mesh->mPolygonVertices.GetCount(), 4, -1});
            for (int c : {a, a + 1, a + row + 1, a + row})
                mesh->mPolygonVertices.Add(c);
        }
    return mesh;
}

void AddLayers(DezMesh* mesh)
{
    const int corners = mesh->GetPolygonVertexCount();
    DezLayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(E::eByPolygonVertex);
    normals->GetDirectArray().Resize(corners);
    for (int i = 0; i < corners; ++i)
        normals->GetDirectArray().SetAt(i, DezVector4(0, 0, 1));
    DezLayerElementUV* uvs = mesh->CreateElementUV("map");
    uvs->SetMappingMode(E::eByPolygonVertex);
    uvs->SetReferenceMode(E::eIndexToDirect);
    uvs->GetDirectArray().Resize(corners);
    uvs->GetIndexArray().Resize(corners);
    for (int i = 0; i < corners; ++i)
    {
        uvs->GetDirectArray().SetAt(i, DezVector2(i % 7, i % 5));
        uvs->GetIndexArray().SetAt(i, i);
    }
    DezLayerElementMaterial* materials = mesh->CreateElementMaterial();
    materials->SetMappingMode(E::eByPolygon);
    materials->SetReferenceMode(E::eIndexToDirect);
    materials->GetIndexArray().Resize(mesh->GetPolygonCount());
    for (int i = 0; i < mesh->GetPolygonCount(); ++i)
        materials->GetIndexArray().SetAt(i, i % 3);
}

/// One triangulation per iteration; the result is destroyed outside the timing.
void TriangulateEachIteration(benchmark::State& state, DezManager* manager, const DezMesh* mesh)
{
    DezGeometryConverter converter(manager);
    for (auto _ : state)
    {
        DezMesh* triangles = converter.TriangulateMeshInternal(mesh);
        benchmark::DoNotOptimize(triangles->GetPolygonCount());
        state.PauseTiming();
        triangles->Destroy();
        state.ResumeTiming();
    }
}

void BM_TriangulateQuadGrid(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezMesh* mesh = Grid(manager, side);
    AddLayers(mesh);
    TriangulateEachIteration(state, manager, mesh);
    state.SetItemsProcessed(state.iterations() * side * side);
    manager->Destroy();
}
BENCHMARK(BM_TriangulateQuadGrid)->Arg(100)->Arg(316)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

/// Edge smoothing on the grid's edges: hard along every eighth grid line, smooth elsewhere.
void AddEdgeSmoothing(DezMesh* mesh)
{
    mesh->BuildMeshEdgeArray();
    DezLayerElementSmoothing* smoothing = mesh->GetLayer(0, E::eSmoothing)
                                              ? mesh->GetLayer(0, E::eSmoothing)->GetSmoothing()
                                              : mesh->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByEdge);
    smoothing->SetReferenceMode(E::eDirect);
    const int edges = mesh->GetMeshEdgeCount();
    smoothing->GetDirectArray().Clear();
    smoothing->GetDirectArray().Resize(edges);
    mesh->BeginGetMeshEdgeVertices();
    const int row = static_cast<int>(std::lround(std::sqrt(mesh->GetControlPointsCount())));
    for (int e = 0; e < edges; ++e)
    {
        int a = 0, b = 0;
        mesh->GetMeshEdgeVertices(e, a, b);
        // An edge along x = 8k or y = 8k is hard.
        const bool vertical = a % row == b % row;
        const int line = vertical ? a % row : a / row;
        smoothing->GetDirectArray().SetAt(e, line % 8 == 0 ? 0 : 1);
    }
    mesh->EndGetMeshEdgeVertices();
}

// The quad grid with edges and edge smoothing: the triangulation also turns the edge
// smoothing into smoothing groups and matches the triangles' edges to the source's.
void BM_TriangulateQuadGridWithEdgeSmoothing(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezMesh* mesh = Grid(manager, side);
    AddLayers(mesh);
    AddEdgeSmoothing(mesh);
    TriangulateEachIteration(state, manager, mesh);
    state.SetItemsProcessed(state.iterations() * side * side);
    manager->Destroy();
}
BENCHMARK(BM_TriangulateQuadGridWithEdgeSmoothing)->Arg(316)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_TriangulateConcaveOctagons(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezMesh* mesh = DezMesh::Create(manager, "octagons");
    // A star-like octagon: every other corner pulled in, so the polygon is concave.
    const double radius[8] = {1, 0.4, 1, 0.4, 1, 0.4, 1, 0.4};
    mesh->InitControlPoints(8 * count);
    for (int p = 0; p < count; ++p)
    {
        mesh->mPolygons.Add(DezMesh::PolygonDef{mesh->mPolygonVertices.GetCount(), 8, -1});
        for (int i = 0; i < 8; ++i)
        {
            const double angle = i * 3.141592653589793 / 4;
            mesh->GetControlPoints()[8 * p + i] =
                DezVector4(3.0 * (p % 1000) + radius[i] * std::cos(angle), 3.0 * (p / 1000) + radius[i] * std::sin(angle),
                           0, 1);
            mesh->mPolygonVertices.Add(8 * p + i);
        }
    }
    TriangulateEachIteration(state, manager, mesh);
    state.SetItemsProcessed(state.iterations() * count);
    manager->Destroy();
}
BENCHMARK(BM_TriangulateConcaveOctagons)->Arg(100000)->Unit(benchmark::kMillisecond);

// The layer repair of the quad grid's triangles done polygon by polygon (resize, then
// one update per quad by the fixed pattern), against the triangulation's one pass per element.
void BM_LayerRepairPolygonByPolygon(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezMesh* source = Grid(manager, side);
    AddLayers(source);
    DezGeometryConverter converter(manager);
    int pattern[6];
    DezGeometryConverter::DezTriangulation(pattern, 4);
    const int quads = side * side;
    for (auto _ : state)
    {
        state.PauseTiming();
        DezMesh* mesh = DezMesh::Create(manager, "copy");
        mesh->Copy(*source);
        state.ResumeTiming();
        converter.ResizePolygon(mesh, 6 * quads, 2 * quads, true);
        int corner = 0, polygon = 0;
        for (int q = 0; q < quads; ++q)
            converter.UpdatePolygon(mesh, source, q, pattern, corner, polygon);
        benchmark::DoNotOptimize(corner);
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * quads);
    manager->Destroy();
}
BENCHMARK(BM_LayerRepairPolygonByPolygon)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GroupsOfOneSmoothRegion(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezMesh* mesh = Grid(manager, side);
    mesh->BuildMeshEdgeArray();
    DezGeometryConverter converter(manager);
    DezLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
    for (auto _ : state)
    {
        state.PauseTiming();
        smoothing->SetMappingMode(E::eByEdge);
        smoothing->GetDirectArray().Clear();
        smoothing->GetDirectArray().Resize(mesh->GetMeshEdgeCount());
        for (int i = 0; i < mesh->GetMeshEdgeCount(); ++i)
            smoothing->GetDirectArray().SetAt(i, 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0));
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    manager->Destroy();
}
BENCHMARK(BM_GroupsOfOneSmoothRegion)->Arg(100)->Arg(316)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Smoothing groups of the grid cut by hard edges into 8 x 8 regions (items are polygons).
void BM_GroupsOfManyRegions(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezMesh* mesh = Grid(manager, side);
    DezGeometryConverter converter(manager);
    for (auto _ : state)
    {
        state.PauseTiming();
        AddEdgeSmoothing(mesh);
        state.ResumeTiming();
        benchmark::DoNotOptimize(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0));
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    manager->Destroy();
}
BENCHMARK(BM_GroupsOfManyRegions)->Arg(316)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
