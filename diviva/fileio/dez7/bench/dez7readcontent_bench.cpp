// Reading the bulk content of DEZ 7 files: a 10^6-point mesh of quads with normals,
// UVs and colours by control point, written once by the DEZ 7 writer (binary
// compressed and uncompressed), then read into a new scene per iteration; and 200
// targets on a 10^5-point base rebuilt after the read (legacy and extended form) or,
// as the converter's import road asks, left as stored.
// Counters: file size, peak resident memory, MB/s of file.
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/scenegraph/deznode.h"

#include "dez7benchutil.h"

using namespace diviva;
using namespace dez7bench;

namespace
{

DezMesh* Quads(DezScene* scene, int side)
{
    DezMesh* mesh = DezMesh::Create(scene, "grid");
    DezNode* node = DezNode::Create(scene, "model");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    const int points = side * side;
    mesh->InitControlPoints(points);
    DezVector4* p = mesh->GetControlPoints();
    for (int i = 0; i < points; ++i)
        p[i] = DezVector4(i % side, i / side, (i * 7) % 13, 0);
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            mesh->BeginPolygon();
            // The list walks round the quad; at side 1000 the first one is 0, 1, 1001, 1000.
            for (int corner : {y * side + x, y * side + x + 1, (y + 1) * side + x + 1, (y + 1) * side + x})
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    auto* normals = DezLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    // One entry per control point, as the mapping mode requires. The normals, UVs and colours are
    // sized but not assigned values here.
    normals->GetDirectArray().SetCount(points);
    mesh->GetLayer(0)->SetNormals(normals);
    DezLayerElementUV* uv = DezLayerElementUV::Create(mesh, "uv");
    uv->SetMappingMode(DezLayerElement::eByControlPoint);
    uv->GetDirectArray().SetCount(points);
    mesh->GetLayer(0)->SetUVs(uv);
    auto* colors = DezLayerElementVertexColor::Create(mesh, "");
    colors->SetMappingMode(DezLayerElement::eByControlPoint);
    colors->GetDirectArray().SetCount(points);
    mesh->GetLayer(0)->SetVertexColors(colors);
    return mesh;
}

/// Writes the scene once, then reads it into a new scene per iteration.
// Writes the scene and reads it back; with asStored the reader leaves blend-shape
// targets as stored, as the converter's import road asks.
void ReadLoop(benchmark::State& state, DezManager& manager, DezScene& scene, bool compress, const char* tag,
              bool asStored = false)
{
    DezIOSettings* settings = DezIOSettings::Create(&manager, "IOSRoot");
    // The nested groups build the option paths Export, AdvOptGrp, Dez and Import, AdvOptGrp,
    // FileFormat, Dez. One settings object serves both the writer and the importer, so both
    // options are in place before either is created.
    DezProperty exportGroup = settings->AddPropertyGroup("Export");
    DezProperty dez = settings->AddPropertyGroup(settings->AddPropertyGroup(exportGroup, "AdvOptGrp"), "Dez");
    settings->AddProperty(dez, "Compress_Arrays", DezBoolDT, "", &compress);
    DezProperty importGroup = settings->AddPropertyGroup(settings->AddPropertyGroup("Import"), "AdvOptGrp");
    DezProperty readerGroup = settings->AddPropertyGroup(settings->AddPropertyGroup(importGroup, "FileFormat"), "Dez");
    settings->AddProperty(readerGroup, "ShapeTargetsAsStored", DezBoolDT, "", &asStored);
    std::string path = OutPath(tag);
    {
        // The block ends the writer's lifetime before the file is measured and read.
        DezStatus status;
        DezWriterDez7 writer(manager, settings, DezWriterDez7::eBinary, 0, status);
        writer.SetFileExportVersion(DezString("DEZ202000"));
        // The calls run in this order and stop at the first failure. An error set here, before the
        // loop starts, makes the benchmark loop below run no iterations.
        if (!writer.FileCreate(path.data()) || !writer.Write(&scene) || !writer.FileClose())
            state.SkipWithError("write failed");
    }
    // Taken after FileClose, so the size covers the finished file.
    const long long size = FileSize(path);
    DezImporter* importer = DezImporter::Create(&manager, "");
    importer->SetIOSettings(settings);
    for (auto _ : state)
    {
        DezStatus status;
        DezReaderDez7 reader(manager, *importer, 0, status);
        DezScene* read = DezScene::Create(&manager, "read");
        // The file must be open before the options pass, and that pass comes before the read; a
        // failure in one step skips those after it.
        if (!reader.FileOpen(path.data()) || !reader.GetReadOptions(true) || !reader.Read(read))
            state.SkipWithError(status.GetErrorString());
        // Destroying the scene is kept out of the timing, but is done in every iteration so that
        // read scenes do not pile up and raise the peak memory.
        state.PauseTiming();
        read->Destroy(true);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    // The rate counts bytes of the file, not of decoded arrays. A compressed file can therefore
    // show fewer MB/s than an uncompressed one even when it is read in the same time.
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    // The source scene is still alive during the reads, so the peak includes it as well as the
    // scene being read.
    state.counters["peak_RSS_MB"] = PeakRssMB();
}

} // namespace

static void BM_Dez7ReadMesh(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    Quads(scene, 1000);
    ReadLoop(state, *manager, *scene, state.range(0) != 0, "readmesh");
    manager->Destroy();
}
BENCHMARK(BM_Dez7ReadMesh)->Arg(1)->Arg(0)->ArgName("compressed")->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_Dez7ReadShapes(benchmark::State& state)
{
    const bool legacy = state.range(0) != 0;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    // Side 316 gives 99,856 points and 99,225 quads.
    DezMesh* base = Quads(scene, 316);
    DezBlendShape* blend = DezBlendShape::Create(scene, "blend");
    base->AddDeformer(blend);
    const int points = base->GetControlPointsCount();
    for (int t = 0; t < 200; ++t)
    {
        DezShape* shape = DezShape::Create(scene, Name("target", t).c_str());
        // The form is chosen on each shape here, because ReadLoop writes the same file version for
        // every run.
        shape->SetLegacyStyle(legacy);
        shape->InitControlPoints(points);
        DezVector4* p = shape->GetControlPoints();
        const DezVector4* q = base->GetControlPoints();
        for (int i = 0; i < points; ++i)
            p[i] = i % 10 == t % 10 ? DezVector4(q[i][0], q[i][1], q[i][2] + 1, 0) : q[i];
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, Name("channel", t).c_str());
        blend->AddBlendShapeChannel(channel);
        channel->AddTargetShape(shape);
    }
    ReadLoop(state, *manager, *scene, true, legacy ? "readshapesl" : "readshapesx", state.range(1) != 0);
    manager->Destroy();
}
// The three runs are legacy rebuilt, extended rebuilt and legacy left as stored. The first and
// third differ only in the reader option, so comparing them shows what rebuilding the targets
// costs.
BENCHMARK(BM_Dez7ReadShapes)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->ArgNames({"legacy", "as_stored"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
