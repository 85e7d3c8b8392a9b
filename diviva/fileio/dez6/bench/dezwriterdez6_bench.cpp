// Writing DEZ 6.1 files beside DEZ 7 files of the same scenes: default nodes
// (10^4, 10^5) and a quad grid with normals and UVs (10^4, 10^5, 10^6 points),
// binary and ASCII. Counters: file size, peak resident memory, MB/s of file.
#include "diviva/fileio/dez6/dezwriterdez6.h"
#include "diviva/fileio/dez7/bench/dez7benchutil.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace diviva;
using namespace dez7bench;

namespace
{
/// Writes the scene once per iteration with the DEZ 6 writer (or the DEZ 7 one) and reports counters.
void WriteDez6Loop(benchmark::State& state, DezManager& manager, DezScene& scene, bool ascii, bool dez7,
                   const char* tag)
{
    // The process id keeps two runs on one machine apart, and each iteration writes over the same
    // file.
    const std::string path = std::string("/tmp/dez6write_bench_") + tag + "_" + std::to_string(::getpid()) + ".dez";
    long long size = 0;
    for (auto _ : state)
    {
        // A new status and a new writer per iteration: setting up, writing and closing all fall
        // inside the timed loop.
        DezStatus status;
        bool ok = false;
        if (dez7)
        {
            DezWriterDez7 writer(manager, nullptr, ascii ? DezWriterDez7::eAscii : DezWriterDez7::eBinary, 0, status);
            writer.SetFileExportVersion(DezString("DEZ202000"));
            writer.FileCreate(const_cast<char*>(path.c_str()));
            ok = writer.Write(&scene);
            // FileClose stands left of && so that it also runs after a failed Write; ok stays true
            // only if both succeed.
            ok = writer.FileClose() && ok;
        }
        else
        {
            DezWriterDez6 writer(manager, nullptr, 0, status);
            // Here the mode goes through a setter, while the DEZ 7 writer above takes it in its
            // constructor.
            writer.SetExportMode(ascii ? DezWriterDez6::eAscii : DezWriterDez6::eBinary);
            writer.SetFileExportVersion(DezString("DEZ201000"));
            writer.FileCreate(const_cast<char*>(path.c_str()));
            ok = writer.Write(&scene);
            ok = writer.FileClose() && ok;
        }
        if (!ok)
            state.SkipWithError(status.GetErrorString());
        // Taken after FileClose, so the size is that of the finished file.
        size = FileSize(path);
    }
    std::remove(path.c_str());
    // Each iteration writes the same scene, so the last size stands for all: 2 iterations of a
    // 5,000,000 byte file report 10,000,000 bytes, which the library divides by the time.
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    // The caller destroys the manager only after this returns, so the scene's own memory is still
    // held here.
    state.counters["peak_RSS_MB"] = PeakRssMB();
}

// Builds a flat scene, with each node directly under the root, before the timed loop starts. Only
// the writing is measured.
void Nodes(benchmark::State& state, bool ascii, bool dez7)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    for (int i = 0; i < state.range(0); ++i)
        scene->GetRootNode()->AddChild(DezNode::Create(scene, Name("node", i).c_str()));
    WriteDez6Loop(state, *manager, *scene, ascii, dez7, "nodes");
    manager->Destroy();
}

/// A side x side grid of quads with normals and UVs by control point.
void Grid(benchmark::State& state, bool ascii, bool dez7)
{
    // The point count is rounded to a square: 10000 gives side 100, while 100000 gives 316 and so
    // 99856 points.
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(state.range(0)))));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezMesh* mesh = DezMesh::Create(scene, "Grid");
    const int points = side * side;
    mesh->InitControlPoints(points);
    // Fetched after InitControlPoints, which sets the size of the array this pointer walks.
    DezVector4* cp = mesh->GetControlPoints();
    DezLayerElementUV* uv = mesh->CreateElementUV("UVMap");
    // By control point means one UV per point in point order, which the loop below keeps by adding
    // one for each i. The normals follow the same rule.
    uv->SetMappingMode(DezLayerElement::eByControlPoint);
    DezLayerElementNormal* normal = mesh->CreateElementNormal();
    normal->SetMappingMode(DezLayerElement::eByControlPoint);
    for (int i = 0; i < points; ++i)
    {
        // The column is i % side and the row is i / side: with side 100, point 205 lies at (5, 2).
        cp[i] = DezVector4(i % side, i / side, 0.0, 1.0);
        // Dividing by side keeps both coordinates below 1: with side 100, point 205 gets (0.05,
        // 0.02) and the last point (0.99, 0.99).
        uv->GetDirectArray().Add(DezVector2(double(i % side) / side, double(i / side) / side));
        normal->GetDirectArray().Add(DezVector4(0.0, 0.0, 1.0, 0.0));
    }
    // The last row and column start no quad, so side 100 gives 99 * 99 = 9801 polygons.
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            const int a = y * side + x;
            mesh->BeginPolygon(-1, -1, -1, false);
            // The corners go round the quad, counter-clockwise seen from +Z, which agrees with the
            // normals above. With side 100 the first quad is 0, 1, 101, 100.
            for (int c : {a, a + 1, a + side + 1, a + side})
                mesh->AddPolygon(c);
            mesh->EndPolygon();
        }
    DezNode* node = DezNode::Create(scene, "Grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    WriteDez6Loop(state, *manager, *scene, ascii, dez7, "grid");
    manager->Destroy();
}
} // namespace

static void BM_Dez6WriteNodesBinary(benchmark::State& state)
{
    // The flags are ascii, then dez7, here and in the functions below.
    Nodes(state, false, false);
}
// The iteration count is fixed at 2, so the library does not search for one by running the large
// scenes more often.
BENCHMARK(BM_Dez6WriteNodesBinary)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez6WriteNodesAscii(benchmark::State& state)
{
    Nodes(state, true, false);
}
BENCHMARK(BM_Dez6WriteNodesAscii)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez6Dez7WriteNodesBinary(benchmark::State& state)
{
    Nodes(state, false, true);
}
// The DEZ 7 runs use just the largest size; compare them with the DEZ 6 row of the same argument.
BENCHMARK(BM_Dez6Dez7WriteNodesBinary)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez6Dez7WriteNodesAscii(benchmark::State& state)
{
    Nodes(state, true, true);
}
BENCHMARK(BM_Dez6Dez7WriteNodesAscii)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez6WriteGridBinary(benchmark::State& state)
{
    Grid(state, false, false);
}
BENCHMARK(BM_Dez6WriteGridBinary)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez6WriteGridAscii(benchmark::State& state)
{
    Grid(state, true, false);
}
BENCHMARK(BM_Dez6WriteGridAscii)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez6Dez7WriteGridBinary(benchmark::State& state)
{
    Grid(state, false, true);
}
BENCHMARK(BM_Dez6Dez7WriteGridBinary)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez6Dez7WriteGridAscii(benchmark::State& state)
{
    Grid(state, true, true);
}
BENCHMARK(BM_Dez6Dez7WriteGridAscii)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
