// Meshes at 10^5 and 10^6 quads: building (UVs by polygon vertex, a by-polygon
// material element, normals), polygons begun one by one or their material indices
// stored at once, edges, the edge walk, both adjacency maps, normals
// without and with smoothing, tangents, removal of 10^4 bad polygons, and a fan of
// 10^4 corners on one point.
//
// Counters: allocations and allocated bytes per polygon through the library's
// allocation hooks (per iteration), the peak of live bytes over the final live
// bytes while building, and the process's peak resident size.
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <map>
#include <vector>

using namespace diviva;
using E = DezLayerElement;

namespace
{

// ---- Allocation hooks

struct AllocStats
{
    // The hooks only ever add to count and bytes, so the difference of two snapshots gives the
    // work done between them. bytes sums the sizes asked for.
    int64_t count = 0;
    int64_t bytes = 0;
    // Sums usable block sizes instead of requested ones, because CountingFree receives only a
    // pointer and must subtract the same figure that was added.
    int64_t live = 0;
    int64_t peak = 0;
};
AllocStats gStats;

// Takes a signed change, negative for a free. The peak only rises here: with live 100 and peak
// 120, adding 50 makes both 150, and a later -80 leaves live at 70 and the peak at 150. BM_Build
// sets the peak back itself.
void Note(int64_t added)
{
    gStats.live += added;
    if (gStats.live > gStats.peak)
        gStats.peak = gStats.live;
}

void* CountingMalloc(size_t size)
{
    void* p = std::malloc(size);
    ++gStats.count;
    gStats.bytes += int64_t(size);
    // The usable size of a null pointer is 0, so a failed allocation leaves the live total
    // unchanged.
    Note(int64_t(malloc_usable_size(p)));
    return p;
}

void* CountingCalloc(size_t count, size_t size)
{
    void* p = std::calloc(count, size);
    ++gStats.count;
    gStats.bytes += int64_t(count * size);
    Note(int64_t(malloc_usable_size(p)));
    return p;
}

void* CountingRealloc(void* old, size_t size)
{
    // The old size has to be read first, since realloc may free the old block. Growing a block
    // from 24 to 40 usable bytes then adds 16 to the live total.
    const int64_t before = old ? int64_t(malloc_usable_size(old)) : 0;
    void* p = std::realloc(old, size);
    ++gStats.count;
    // Counts the whole new size and not just the growth, so an array that grows in steps shows the
    // cost of each step.
    gStats.bytes += int64_t(size);
    Note(int64_t(malloc_usable_size(p)) - before);
    return p;
}

void CountingFree(void* p)
{
    // The size is read before the free, as the pointer may not be queried afterwards.
    if (p)
        Note(-int64_t(malloc_usable_size(p)));
    std::free(p);
}

struct Hooks
{
    Hooks()
    {
        DezSetMallocHandler(&CountingMalloc);
        DezSetCallocHandler(&CountingCalloc);
        DezSetReallocHandler(&CountingRealloc);
        DezSetFreeHandler(&CountingFree);
    }
};
// The constructor of this global installs the hooks during static initialisation, before main runs
// any benchmark.
const Hooks gHooks;

double PeakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so this is in megabytes. The figure never falls during
    // the process, so a benchmark also reports peaks reached by those run before it.
    return double(usage.ru_maxrss) / 1024.0;
}

// Counters per iteration, per polygon.
void Report(benchmark::State& state, const AllocStats& before, int64_t polygons)
{
    // The caller takes `before` ahead of its loop. With 600 allocations over 2 iterations on 100
    // polygons, allocs is 300 and allocs/poly is 3.
    const double iterations = double(state.iterations());
    const double count = double(gStats.count - before.count) / iterations;
    const double bytes = double(gStats.bytes - before.bytes) / iterations;
    state.counters["allocs"] = count;
    state.counters["allocs/poly"] = count / double(polygons);
    state.counters["bytes/poly"] = bytes / double(polygons);
    state.counters["peakRSS_MB"] = PeakRssMB();
}

// ---- Meshes

DezManager* Manager()
{
    // Created on first use and shared by all the benchmarks here. It is not destroyed at the end
    // of any of them, so the cached grids stay valid from one to the next, and each benchmark
    // destroys its own meshes.
    static DezManager* manager = DezManager::Create();
    return manager;
}

// A grid of quads, 1000 wide, with UVs by polygon vertex (index to direct, one UV
// per point), a by-polygon material element and normals.
DezMesh* BuildGrid(int quads)
{
    const int width = 1000;
    // Integer division: quads should be a multiple of 1000, as 1500 would give one row and only
    // 1000 quads.
    const int height = quads / width;
    // A row of quads has one more point than it has quads. For 100000 quads that makes 1001
    // columns by 101 rows, 101101 points.
    const int columns = width + 1;
    DezMesh* mesh = DezMesh::Create(Manager(), "grid");
    mesh->InitControlPoints(columns * (height + 1));
    // The small z ripple, 0 to 0.010, keeps the grid from being flat, so normals differ from point
    // to point. At x = 1, y = 2 it is 13 % 11 = 2, giving 0.002.
    for (int y = 0; y <= height; ++y)
        for (int x = 0; x <= width; ++x)
            mesh->mControlPoints[y * columns + x] = DezVector4(x, y, 0.001 * ((x * 7 + y * 3) % 11), 1);
    // The elements are set up before the first polygon, so the material and UV indices passed
    // below have somewhere to go.
    mesh->InitMaterialIndices(E::eByPolygon);
    mesh->InitTextureUVIndices(E::eByPolygonVertex);
    mesh->InitTextureUV(0);
    DezLayerElementArrayTemplate<DezVector2>* uvs = nullptr;
    mesh->GetTextureUV(&uvs);
    // Gives the direct array one UV per point; the UV values are not assigned here.
    uvs->Resize(columns * (height + 1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // First corner of the quad; the other three follow around its outline. For x = 2, y =
            // 1 it is 1003, and the corners are 1003, 1004, 2005 and 2004. The same number serves
            // as point index and UV index.
            const int c = y * columns + x;
            mesh->BeginPolygon((x + y) % 3);
            for (int corner : {c, c + 1, c + 1 + columns, c + columns})
                mesh->AddPolygon(corner, corner);
            mesh->EndPolygon();
        }
    mesh->GenerateNormals();
    return mesh;
}

DezMesh* CachedGrid(int quads)
{
    static std::map<int, DezMesh*> meshes;
    // A reference to the map's slot: a size asked for the first time gets a null entry, and the
    // assignment below fills the cache directly.
    DezMesh*& mesh = meshes[quads];
    if (!mesh)
    {
        mesh = BuildGrid(quads);
        // The edge walk and by-edge smoothing read the edge count, so the cached grid has its
        // edges from the start.
        mesh->BuildMeshEdgeArray();
        // The name by which BM_Tangents picks this UV set.
        mesh->GetLayer(0)->GetUVs()->SetName("map");
    }
    return mesh;
}

void BM_Build(benchmark::State& state)
{
    const int quads = int(state.range(0));
    const AllocStats before = gStats;
    double peakOverFinal = 0.0;
    for (auto _ : state)
    {
        const int64_t start = gStats.live;
        // The peak restarts at the current live total, so neither earlier benchmarks nor earlier
        // rounds show in this one.
        gStats.peak = start;
        DezMesh* mesh = BuildGrid(quads);
        // What the finished mesh still holds, so it must be read before Destroy. With live at 50
        // before, 250 at the peak and 150 after, the ratio is 200 / 100 = 2. The counter reports
        // the last round.
        const double final = double(gStats.live - start);
        peakOverFinal = double(gStats.peak - start) / final;
        // Only the clock stops here. The mesh must still go in each round, or the meshes would
        // pile up in memory.
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    Report(state, before, quads);
    state.counters["peak/final"] = peakOverFinal;
}
BENCHMARK(BM_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Quads added one by one, without (0) and with (1) their room taken first from the
// counts the caller knows.
void BM_AddPolygons(benchmark::State& state)
{
    const int quads = int(state.range(0));
    const bool reserve = state.range(1) != 0;
    for (auto _ : state)
    {
        DezMesh* mesh = DezMesh::Create(Manager(), "polygons");
        if (reserve)
            mesh->ReservePolygons(quads, 4 * quads);
        // Neighbouring quads share three indices: quad 5 has corners 5, 6, 7 and 8. Four corners
        // each is what the 4 * quads of the reserve counts on.
        for (int q = 0; q < quads; ++q)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int k = 0; k < 4; ++k)
                mesh->AddPolygon(q + k);
            mesh->EndPolygon();
        }
        benchmark::DoNotOptimize(mesh->GetPolygonVertexCount());
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddPolygons)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->ArgNames({"quads", "reserve"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Quads of a mesh with a by-polygon material element, each begun with its material
// index (0), or appended and their indices stored at once after them (1).
void BM_PolygonMaterials(benchmark::State& state)
{
    const int quads = int(state.range(0));
    const bool atOnce = state.range(1) != 0;
    // Filled before the loop, so preparing the indices is timed in neither variant.
    std::vector<int> materials(static_cast<size_t>(quads));
    for (int q = 0; q < quads; ++q)
        materials[size_t(q)] = q % 3;
    for (auto _ : state)
    {
        DezMesh* mesh = DezMesh::Create(Manager(), "materials");
        mesh->InitMaterialIndices(E::eByPolygon);
        mesh->ReservePolygons(quads, 4 * quads);
        for (int q = 0; q < quads; ++q)
        {
            // Both variants use the same corners and the same reserve, so they differ only in how
            // the polygons and their material indices are stored.
            const int corners[4] = {q, q + 1, q + 2, q + 3};
            if (atOnce)
                mesh->AppendPolygon(corners, 4);
            else
            {
                mesh->BeginPolygon(materials[size_t(q)], -1, -1, false);
                for (int c : corners)
                    mesh->AddPolygon(c);
            }
        }
        // Comes after all the polygons, as it stores one material index for each of the `quads`
        // just appended.
        if (atOnce)
            mesh->StorePolygonIndices(materials.data(), nullptr, quads, false);
        benchmark::DoNotOptimize(mesh->GetPolygonVertexCount());
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PolygonMaterials)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->ArgNames({"quads", "at_once"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Runs `body(mesh)` on the cached grid, timing each call.
template <class Body> void OnGrid(benchmark::State& state, Body body)
{
    // The body works on the shared cached grid itself, so whatever it leaves there carries over to
    // later rounds and later benchmarks.
    const int quads = int(state.range(0));
    DezMesh* mesh = CachedGrid(quads);
    // Taken after the grid has been fetched, so building it on first use does not enter the
    // counters.
    const AllocStats before = gStats;
    for (auto _ : state)
        body(mesh);
    Report(state, before, quads);
}

void BM_Edges(benchmark::State& state)
{
    // The cached grid already has its edges, so each call is a rebuild.
    OnGrid(state, [](DezMesh* mesh) { mesh->BuildMeshEdgeArray(); });
}
BENCHMARK(BM_Edges)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeWalk(benchmark::State& state)
{
    OnGrid(state,
           [](DezMesh* mesh)
           {
               // The sum gives the walk a result that DoNotOptimize can hold on to.
               int64_t sum = 0;
               mesh->BeginGetMeshEdgeVertices();
               for (int e = 0, n = mesh->GetMeshEdgeCount(); e < n; ++e)
               {
                   int a = 0;
                   int b = 0;
                   mesh->GetMeshEdgeVertices(e, a, b);
                   sum += a + b;
               }
               mesh->EndGetMeshEdgeVertices();
               benchmark::DoNotOptimize(sum);
           });
}
BENCHMARK(BM_EdgeWalk)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComponentMaps(benchmark::State& state)
{
    OnGrid(state,
           [](DezMesh* mesh)
           {
               // New maps for each call, so allocating and freeing them is part of the time.
               DezMesh::ComponentMap edgeToPolygons;
               DezMesh::ComponentMap polygonToEdges;
               mesh->ComputeComponentMaps(edgeToPolygons, polygonToEdges);
               benchmark::DoNotOptimize(polygonToEdges.mData.GetArray());
           });
}
BENCHMARK(BM_ComponentMaps)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ControlPointMap(benchmark::State& state)
{
    OnGrid(state,
           [](DezMesh* mesh)
           {
               DezMesh::ControlPointToVerticesMap map;
               mesh->ComputeControlPointToVerticesMap(map);
               benchmark::DoNotOptimize(map.GetCount());
           });
}
BENCHMARK(BM_ControlPointMap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Normals with smoothing 0 none, 1 by polygon, 2 by edge (every other item smooth).
void BM_Normals(benchmark::State& state)
{
    const int quads = int(state.range(0));
    const int smoothing = int(state.range(1));
    DezMesh* mesh = DezMesh::Create(Manager(), "smoothed");
    // Works on a copy, because adding a smoothing element would change the cached grid for the
    // other benchmarks.
    mesh->Copy(*CachedGrid(quads));
    if (smoothing > 0)
    {
        DezLayerElementSmoothing* element = mesh->CreateElementSmoothing();
        element->SetMappingMode(smoothing == 1 ? E::eByPolygon : E::eByEdge);
        // One flag per polygon or per edge. A grid of 1000 by 100 quads has 100000 polygons and
        // 1000 * 101 + 1001 * 100 = 201100 edges.
        const int count = smoothing == 1 ? mesh->GetPolygonCount() : mesh->GetMeshEdgeCount();
        element->GetDirectArray().Resize(count);
        for (int i = 0; i < count; i += 2)
            element->GetDirectArray().SetAt(i, 1);
    }
    const AllocStats before = gStats;
    for (auto _ : state)
        mesh->GenerateNormals(true);
    Report(state, before, quads);
    mesh->Destroy();
}
BENCHMARK(BM_Normals)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Tangents(benchmark::State& state)
{
    OnGrid(state, [](DezMesh* mesh) { mesh->GenerateTangentsData("map", true); });
}
BENCHMARK(BM_Tangents)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10^4 bad polygons (two corners each) among the quads.
void BM_RemoveBadPolygons(benchmark::State& state)
{
    const int quads = int(state.range(0));
    DezMesh* source = DezMesh::Create(Manager(), "bad");
    source->Copy(*CachedGrid(quads));
    // The bad polygons are appended after the quads. Their highest point index is 10000, within
    // the 101101 points of the smaller grid.
    for (int i = 0; i < 10000; ++i)
    {
        source->BeginPolygon(0);
        source->AddPolygon(i, i);
        source->AddPolygon(i + 1, i + 1);
    }
    // Rebuilt after the additions, so the edges cover the two-corner polygons before the mesh is
    // copied.
    source->BuildMeshEdgeArray();
    DezMesh* mesh = DezMesh::Create(Manager(), "work");
    const AllocStats before = gStats;
    int64_t copyAllocs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const int64_t start = gStats.count;
        // The removal changes the mesh, so each round needs a new copy of the bad one. PauseTiming
        // stops the clock but not the hooks, so the copy's allocations are tallied separately.
        mesh->Copy(*source);
        copyAllocs += gStats.count - start;
        state.ResumeTiming();
        benchmark::DoNotOptimize(mesh->RemoveBadPolygons());
    }
    // Lowers the shared count itself. Benchmarks that follow take their own snapshot, so only this
    // report is affected.
    gStats.count -= copyAllocs; // the copies are not part of the removal
    Report(state, before, quads);
    mesh->Destroy();
    source->Destroy();
}
BENCHMARK(BM_RemoveBadPolygons)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fan of 10^4 triangles whose corners all meet at point 0: normals, edges, the
// component maps and tangents.
void BM_Fan(benchmark::State& state)
{
    const int triangles = 10000;
    DezMesh* mesh = DezMesh::Create(Manager(), "fan");
    // One centre, point 0, and 10001 rim points, since 10000 triangles side by side need one more
    // rim point than triangles.
    mesh->InitControlPoints(triangles + 2);
    // The last angle is 10000 * 0.0006 = 6.0 radians, just short of a full turn, so the fan does
    // not close and no rim points coincide.
    for (int i = 0; i <= triangles; ++i)
        mesh->mControlPoints[i + 1] = DezVector4(std::cos(i * 0.0006), std::sin(i * 0.0006), 0, 1);
    mesh->InitTextureUVIndices(E::eByPolygonVertex);
    mesh->InitTextureUV(triangles + 2);
    // Triangle i joins the centre to rim points i + 1 and i + 2; the last one, 9999, uses 10000
    // and 10001. Each corner's UV index equals its point index.
    for (int i = 0; i < triangles; ++i)
    {
        mesh->BeginPolygon();
        mesh->AddPolygon(0, 0);
        mesh->AddPolygon(i + 1, i + 1);
        mesh->AddPolygon(i + 2, i + 2);
    }
    mesh->GetLayer(0)->GetUVs()->SetName("map");
    const AllocStats before = gStats;
    for (auto _ : state)
    {
        mesh->GenerateNormals(true);
        // The maps computed next relate edges to polygons, so the edges are built before them.
        mesh->BuildMeshEdgeArray();
        DezMesh::ComponentMap edgeToPolygons;
        DezMesh::ComponentMap polygonToEdges;
        mesh->ComputeComponentMaps(edgeToPolygons, polygonToEdges);
        mesh->GenerateTangentsData("map", true);
    }
    Report(state, before, triangles);
    mesh->Destroy();
}
BENCHMARK(BM_Fan)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
