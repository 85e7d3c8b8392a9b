// The COLLADA reader and writer on quad grids of 10^4 to 10^6 quads with normals and
// UVs: reading a document (open and parse, then Read) and writing a scene (Write).
// Counters: quads per second, file size, the process's peak resident memory (run one
// size per process to read it for that size).
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/collada/dezreadercollada.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace diviva;

namespace
{

using namespace colladabench;

// A document with one node instancing a grid of side x side quads: positions and UVs
// per point, one normal, a polylist with VERTEX, NORMAL and TEXCOORD per corner.
std::string GridDocument(int side)
{
    // A side of n quads has n + 1 points, so side 100 gives 101 * 101 = 10201 points for 10000
    // quads. The array counts below are derived from this number, 30603 floats for positions and
    // 20402 for UVs, and must agree with what the loops append.
    const int points = (side + 1) * (side + 1);
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA "
                       "xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
                       "<library_geometries><geometry id=\"grid\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"" +
                       std::to_string(points * 3) + "\">";
    // Points go out row by row with x running fastest, which gives point (x, y) the index y *
    // (side + 1) + x. The UV loop and the corner indices further down depend on this order.
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            text += std::to_string(x) + " " + std::to_string(y) + " 0\n";
    text += "</float_array><technique_common><accessor source=\"#pa\" count=\"" + std::to_string(points) +
            "\" stride=\"3\"/></technique_common></source>"
            "<source id=\"n\"><float_array id=\"na\" count=\"3\">0 0 1</float_array><technique_common>"
            "<accessor source=\"#na\" count=\"1\" stride=\"3\"/></technique_common></source>"
            "<source id=\"t\"><float_array id=\"ta\" count=\"" +
            std::to_string(points * 2) + "\">";
    // Same order as the positions, so one index serves a corner for both its point and its UV.
    // std::to_string prints six decimals, which keeps the 0.001 steps apart: x = 7 becomes
    // 0.007000.
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            text += std::to_string(x * 0.001) + " " + std::to_string(y * 0.001) + "\n";
    text += "</float_array><technique_common><accessor source=\"#ta\" count=\"" + std::to_string(points) +
            "\" stride=\"2\"/></technique_common></source>"
            "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><polylist count=\"" +
            std::to_string(side * side) +
            "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
            "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>"
            "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"2\" set=\"0\"/><vcount>";
    // One entry per quad, as many as the polylist's count says. Each 4 here stands for four
    // corners of three indices, so the p element must hold 12 numbers per quad.
    for (int q = 0; q < side * side; ++q)
        text += "4 ";
    text += "</vcount><p>";
    for (int y = 0; y < side; ++y)
    {
        // Walks each quad around its outline, not row by row, since the two upper corners would
        // otherwise cross. With side 100 the first quad is 0, 1, 102, 101. A corner is written as
        // point, normal, UV, matching offsets 0, 1 and 2; the middle index stays 0 because there
        // is a single normal.
        for (int x = 0; x < side; ++x)
            for (int c : {y * (side + 1) + x, y * (side + 1) + x + 1, (y + 1) * (side + 1) + x + 1,
                          (y + 1) * (side + 1) + x})
                text += std::to_string(c) + " 0 " + std::to_string(c) + " ";
        text += "\n";
    }
    text += "</p></polylist></mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\">"
            "<node id=\"grid\"><instance_geometry url=\"#grid\"/></node></visual_scene></library_visual_scenes>"
            "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>\n";
    return text;
}

// The same grid as a scene: UVs by polygon vertex (index to direct), normals by point.
void GridScene(DezScene* scene, int side)
{
    DezNode* node = DezNode::Create(scene, "grid");
    scene->GetRootNode()->AddChild(node);
    DezMesh* mesh = DezMesh::Create(scene, "grid");
    const int points = (side + 1) * (side + 1);
    mesh->InitControlPoints(points);
    // Has to come before the loop, which writes through GetLayer(0)->GetNormals() without testing
    // either for null.
    mesh->InitNormals(points);
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
        {
            mesh->GetControlPoints()[y * (side + 1) + x] = DezVector4(x, y, 0);
            mesh->GetLayer(0)->GetNormals()->GetDirectArray().SetAt(y * (side + 1) + x, DezVector4(0, 0, 1));
        }
    auto* uvs = static_cast<DezLayerElementUV*>(
        mesh->GetLayer(0)->CreateLayerElementOfType(DezLayerElement::eTextureDiffuse, true));
    // By polygon vertex, the index array needs one entry per corner, 4 * side * side in all, while
    // the direct array holds only one UV per point.
    uvs->SetMappingMode(DezLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(DezLayerElement::eIndexToDirect);
    // Splits the point index back into column and row: with side 100, i = 205 is column 3 of row 2
    // and gets UV (0.003, 0.002).
    for (int i = 0; i < points; ++i)
        uvs->GetDirectArray().Add(DezVector2((i % (side + 1)) * 0.001, (i / (side + 1)) * 0.001));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int c : {y * (side + 1) + x, y * (side + 1) + x + 1, (y + 1) * (side + 1) + x + 1,
                          (y + 1) * (side + 1) + x})
            {
                mesh->AddPolygon(c, -1);
                // Added in step with the corner above, so that the n-th UV index belongs to the
                // n-th polygon vertex. Direct UVs are stored in point order, which lets the point
                // index serve here too.
                uvs->GetIndexArray().Add(c);
            }
            mesh->EndPolygon();
        }
    node->SetNodeAttribute(mesh);
}

void BM_ColladaReadGrid(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string path = TempPath("grid.dae");
    const std::string text = GridDocument(side);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it. Binary mode keeps the newlines as they are, and text.size() then
    // equals the size on disk.
    std::ofstream(path, std::ios::binary) << text;
    ReadEveryIteration(state, path);
    std::remove(path.c_str());
    // The side is widened to double before multiplying. The rate flag makes the library multiply
    // the quads by the iterations and divide by the time.
    state.counters["quads/s"] =
        benchmark::Counter(static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(text.size()) / 1e6;
    // The document string lives through the whole benchmark, so it counts towards this peak.
    state.counters["peak MB"] = PeakRssMB();
}
// The argument is the side, not the number of quads: 100, 316 and 1000 give 10000, 99856 and
// 1000000 quads.
BENCHMARK(BM_ColladaReadGrid)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ColladaWriteGrid(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string path = TempPath("gridout.dae");
    WriteEveryIteration(state, path,
                        [&](DezIOSettings& settings, DezScene* scene)
                        {
                            // Set together with the scene because the rate below counts quads, one
                            // for each polygon GridScene makes.
                            settings.SetBoolProp(kExportColladaTriangulate, false);
                            GridScene(scene, side);
                        });
    state.counters["quads/s"] =
        benchmark::Counter(static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate);
    // Must be read before the file is removed: this overload of file_size throws when the file
    // does not exist.
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak MB"] = PeakRssMB();
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteGrid)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
