// Writing the bulk content of DEZ 7 files: a 10^6-point mesh with normals, UVs,
// colours and smoothing (binary uncompressed and compressed, the compressed one on
// one and on two processors, ASCII), a 10^5-point base with 50 whole-body shapes in
// the legacy and the extended form, and a skin of 10^4 clusters. Counters: file
// size, peak resident memory, MB/s of file.
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/deznode.h"

#include "dez7benchutil.h"

#include <cmath>
#include <sched.h>

using namespace diviva;
using namespace dez7bench;

namespace
{
/// A side x side grid of points in quads, with normals, UVs and colours by control
/// point and smoothing by polygon.
DezMesh* Grid(DezScene* scene, int side, bool layers)
{
    DezMesh* mesh = DezMesh::Create(scene, "grid");
    DezNode* node = DezNode::Create(scene, "model");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    const int points = side * side;
    mesh->InitControlPoints(points);
    DezVector4* p = mesh->GetControlPoints();
    // The column gives x and the integer division gives the row as y: at side 1000, point 2003
    // lands at (3, 2). The sine makes z change slowly from point to point.
    for (int i = 0; i < points; ++i)
        p[i] = DezVector4(i % side, i / side, std::sin(i * 0.001), 1);
    // Both loops stop one short of side because a quad reaches to the next row and column: side
    // 317 gives 316 * 316 = 99,856 quads on 100,489 points. A side of 1 gives no polygons.
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            mesh->BeginPolygon();
            // The corners go round the quad, not row by row: at side 317 the first quad is 0, 1,
            // 318, 317. Swapping the last two would make its outline cross itself.
            mesh->AddPolygon(y * side + x);
            mesh->AddPolygon(y * side + x + 1);
            mesh->AddPolygon((y + 1) * side + x + 1);
            mesh->AddPolygon((y + 1) * side + x);
            mesh->EndPolygon();
        }
    if (!layers)
        return mesh;
    mesh->InitNormals();
    // The null pointer serves to select the element type of the locked buffer. The loop below
    // writes one normal per control point, so InitNormals must already have sized the array for
    // that.
    auto* normals = mesh->GetElementNormal()->GetDirectArray().GetLocked(static_cast<DezVector4*>(nullptr));
    for (int i = 0; i < points; ++i)
        normals[i] = DezVector4(0, 0, 1, 0);
    // The lock is given back through the same pointer, with eDezDouble4 matching the four doubles
    // of a DezVector4.
    mesh->GetElementNormal()->GetDirectArray().Release(reinterpret_cast<void**>(&normals), eDezDouble4);
    DezLayerElementUV* uv = mesh->CreateElementUV("uv");
    uv->SetMappingMode(DezLayerElement::eByControlPoint);
    // The UVs, like the colours and smoothing below, are sized to fit their mapping mode but given
    // no values here.
    uv->GetDirectArray().SetCount(points);
    DezLayerElementVertexColor* colors = mesh->CreateElementVertexColor();
    colors->SetMappingMode(DezLayerElement::eByControlPoint);
    colors->GetDirectArray().SetCount(points);
    DezLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
    smoothing->SetMappingMode(DezLayerElement::eByPolygon);
    // Mapping by polygon needs one entry per polygon, so the count is taken after the quad loop:
    // 998,001 at side 1000.
    smoothing->GetDirectArray().SetCount(mesh->GetPolygonCount());
    return mesh;
}

void MeshWrite(benchmark::State& state, DezWriterDez7::EExportMode mode, bool compress, const char* tag)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    // The grid is built before WriteLoop gets the state, which keeps its construction out of the
    // measured iterations.
    Grid(scene, static_cast<int>(state.range(0)), true);
    WriteLoop(state, *manager, *scene, mode, compress, tag);
    manager->Destroy();
}
} // namespace

static void BM_Dez7WriteMeshBinary(benchmark::State& state)
{
    MeshWrite(state, DezWriterDez7::eBinary, false, "mesh");
}
BENCHMARK(BM_Dez7WriteMeshBinary)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez7WriteMeshCompressed(benchmark::State& state)
{
    MeshWrite(state, DezWriterDez7::eBinary, true, "meshz");
}
BENCHMARK(BM_Dez7WriteMeshCompressed)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The compressed mesh on one processor and on two: with two, the large arrays are
// deflated on a worker thread while the writer writes the ones before. Wall time.
static void BM_Dez7WriteMeshCompressedProcessors(benchmark::State& state)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t some;
    CPU_ZERO(&some);
    // Takes the lowest-numbered processors this thread may already use, up to the requested count:
    // from an allowed set of 2, 3 and 5, a request for two gives 2 and 3. If fewer are allowed,
    // the set is simply smaller.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < state.range(1); ++cpu)
        if (CPU_ISSET(cpu, &all))
        {
            CPU_SET(cpu, &some);
            ++taken;
        }
    // Process id 0 means the calling thread. Threads started from it afterwards inherit the mask,
    // so the limit has to be set before MeshWrite runs.
    sched_setaffinity(0, sizeof some, &some);
    MeshWrite(state, DezWriterDez7::eBinary, true, "meshp");
    // Restores the saved mask, otherwise benchmarks run later on this thread would stay confined
    // to the reduced set.
    sched_setaffinity(0, sizeof all, &all);
    // Reports the size of the chosen set rather than the requested number, so a run asking for two
    // where one is allowed shows 1.
    state.counters["processors"] = static_cast<double>(CPU_COUNT(&some));
}
// The first argument is the grid side, the second the processor limit. Real time is needed because
// the main thread's CPU time would leave out work done on another thread.
BENCHMARK(BM_Dez7WriteMeshCompressedProcessors)
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

static void BM_Dez7WriteMeshAscii(benchmark::State& state)
{
    MeshWrite(state, DezWriterDez7::eAscii, false, "mesha");
}
BENCHMARK(BM_Dez7WriteMeshAscii)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_Dez7WriteShapes(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const int shapes = static_cast<int>(state.range(1));
    // The file version alone separates the two runs: the scene is built the same way for both,
    // with legacy style turned off on each shape.
    const char* version = state.range(2) ? "DEZ202000" : "DEZ201800";
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezMesh* base = Grid(scene, side, false);
    // Grid returned early without layer elements, so the base gets its normals here, before the
    // shapes below call InitNormals with it.
    base->InitNormals();
    DezBlendShape* blend = DezBlendShape::Create(scene, "blend");
    base->AddDeformer(blend);
    for (int s = 0; s < shapes; ++s)
    {
        DezShape* shape = DezShape::Create(scene, Name("shape", s).c_str());
        shape->SetLegacyStyle(false);
        const int count = base->GetControlPointsCount();
        shape->InitControlPoints(count);
        const DezVector4* from = base->GetControlPoints();
        DezVector4* to = shape->GetControlPoints();
        for (int i = 0; i < count; ++i)
            to[i] = DezVector4(from[i][0], from[i][1], from[i][2] + 0.01 * (s + 1), 1);
        shape->InitNormals(base);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, Name("channel", s).c_str());
        blend->AddBlendShapeChannel(channel);
        channel->AddTargetShape(shape);
    }
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, true, "shapes", version);
    manager->Destroy();
}
BENCHMARK(BM_Dez7WriteShapes)
    ->Args({317, 50, 0})
    ->Args({317, 50, 1})
    ->ArgNames({"side", "shapes", "extended"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

static void BM_Dez7WriteClusters(benchmark::State& state)
{
    const int clusters = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezMesh* mesh = Grid(scene, 317, false);
    DezSkin* skin = DezSkin::Create(scene, "skin");
    mesh->AddDeformer(skin);
    for (int c = 0; c < clusters; ++c)
    {
        DezCluster* cluster = DezCluster::Create(scene, Name("cluster", c).c_str());
        DezNode* bone = DezNode::Create(scene, Name("bone", c).c_str());
        scene->GetRootNode()->AddChild(bone);
        cluster->SetLink(bone);
        for (int k = 0; k < 10; ++k)
            cluster->AddControlPointIndex((c * 10 + k) % mesh->GetControlPointsCount(), 0.1);
        skin->AddCluster(cluster);
    }
    WriteLoop(state, *manager, *scene, DezWriterDez7::eBinary, true, "clusters");
    manager->Destroy();
}
BENCHMARK(BM_Dez7WriteClusters)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
