// The triangulate option (argument 13) with "DIVIVA" smoothing (argument 15) through
// the real program: scene text to DEZ with triangulation, DEZ back to scene text.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbssurface.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace scenebridge::testing;
using namespace diviva;

namespace
{

std::vector<std::string> arguments(const std::string& input, const std::string& output, const char* triangulate)
{
    return {input,   output,  "-1",    "binary", "DEZ202000", "MayaZUp", "False",  "False", "False",
            "False", "False", "False", triangulate, "False", "DIVIVA",  "False", "0",     "Unreal"};
}

/// The fields of every record of a kind, keyed by (mesh, polygon).
std::map<std::pair<int, int>, std::vector<std::string>> records(const std::string& path, const std::string& kind)
{
    std::map<std::pair<int, int>, std::vector<std::string>> found;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("[" + kind + ",", 0) != 0 || line.back() != ']')
            continue;
        std::vector<std::string> fields;
        std::istringstream items(line.substr(kind.size() + 2, line.size() - kind.size() - 3));
        for (std::string item; std::getline(items, item, ',');)
            fields.push_back(item);
        if (fields.size() >= 3)
            found[{std::stoi(fields[0]), std::stoi(fields[1])}] =
                std::vector<std::string>(fields.begin() + 3, fields.end());
    }
    return found;
}

// Only triangles come back, each corner with the UV, normal and material its point had in its quad.
TEST(TriangulateRoad, QuadsBecomeTrianglesKeepingCornerValues)
{
    TempFolder folder;
    const std::string input = DIVIVA_TESTDATA "/obj/expected/textured_box.txt";
    RunResult r = run_program(arguments(input, "out.dez", "True"), folder.path.string());
    ASSERT_EQ(r.status, 0) << r.errors;
    r = run_program(arguments("out.dez", "back.txt", "False"), folder.path.string());
    ASSERT_EQ(r.status, 0) << r.errors;

    const auto polygons = records(input, "Polygon"), uvs = records(input, "UV"), normals = records(input, "Normal"),
               materials = records(input, "PolygonMaterial");
    const std::string back = (folder.path / "back.txt").string();
    const auto triangles = records(back, "Polygon"), triangleUvs = records(back, "UV"),
               triangleNormals = records(back, "Normal"), triangleMaterials = records(back, "PolygonMaterial");
    ASSERT_EQ(triangles.size(), 8u);
    std::map<std::pair<int, int>, int> trianglesPerQuad;
    for (const auto& [key, corners] : triangles)
    {
        ASSERT_EQ(corners.size(), 3u);
        EXPECT_EQ(std::set<std::string>(corners.begin(), corners.end()).size(), 3u);
        // The quad of the same mesh holding all three points (the quads share no point).
        int quad = -1;
        for (const auto& entry : polygons)
        {
            const std::vector<std::string>& candidate = entry.second;
            if (entry.first.first == key.first &&
                std::all_of(corners.begin(), corners.end(), [&](const std::string& c) {
                    return std::find(candidate.begin(), candidate.end(), c) != candidate.end();
                }))
                quad = entry.first.second;
        }
        ASSERT_GE(quad, 0);
        ++trianglesPerQuad[{key.first, quad}];
        const auto& quadCorners = polygons.at({key.first, quad});
        for (size_t j = 0; j < 3; ++j)
        {
            const size_t at = static_cast<size_t>(std::find(quadCorners.begin(), quadCorners.end(), corners[j]) -
                                                  quadCorners.begin());
            for (size_t k = 0; k < 2; ++k)
                EXPECT_EQ(triangleUvs.at(key)[2 * j + k], uvs.at({key.first, quad})[2 * at + k]);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(triangleNormals.at(key)[3 * j + k], normals.at({key.first, quad})[3 * at + k]);
        }
        EXPECT_EQ(triangleMaterials.at(key), materials.at({key.first, quad}));
    }
    for (const auto& [quad, count] : trianglesPerQuad)
        EXPECT_EQ(count, 2) << quad.first << " " << quad.second;
    // Edge smoothing from the normals: the four border edges of each flat quad are hard, the diagonals smooth.
    EXPECT_EQ(records(back, "EdgeSmoothing").size(), 16u);
}

struct TriangulateDezRoad : SceneFixture
{
};

// A DEZ file holding a quad mesh and a NURBS surface comes back as triangles only:
// two for the quad and two per cell of the surface's sampled grid.
TEST_F(TriangulateDezRoad, QuadsAndNurbsSurfacesBecomeTriangles)
{
    DezNode* quadNode = Add("Quad", '-');
    DezMesh* quad = DezMesh::Create(mScene, "QuadMesh");
    quad->InitControlPoints(4);
    const DezVector4 corners[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    for (int i = 0; i < 4; ++i)
        quad->SetControlPointAt(corners[i], i);
    quad->BeginPolygon();
    for (int i : {0, 1, 2, 3})
        quad->AddPolygon(i);
    quad->EndPolygon();
    quadNode->SetNodeAttribute(quad);

    DezNode* sheetNode = Add("Sheet", '-');
    DezNurbsSurface* sheet = DezNurbsSurface::Create(mScene, "SheetSurface");
    sheet->SetOrder(4, 4);
    sheet->InitControlPoints(4, DezNurbsSurface::eOpen, 4, DezNurbsSurface::eOpen);
    sheet->SetStep(2, 3);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sheet->SetControlPointAt(DezVector4(i, j, (i + j) % 2, 1), j * 4 + i);
    for (double* knots : {sheet->GetUKnotVector(), sheet->GetVKnotVector()})
        for (int k = 0; k < 8; ++k)
            knots[k] = k < 4 ? 0 : 1;
    sheetNode->SetNodeAttribute(sheet);

    const std::string folder = TempFolder();
    DezExporter* exporter = DezExporter::Create(mManager, "");
    ASSERT_TRUE(exporter->Initialize((folder + "/in.dez").c_str(), 0));
    ASSERT_TRUE(exporter->Export(mScene)) << exporter->GetStatus().GetErrorString();
    exporter->Destroy();
    RunResult r = run_program(arguments("in.dez", "back.txt", "True"), folder);
    ASSERT_EQ(r.status, 0) << r.errors;

    const auto polygons = records(folder + "/back.txt", "Polygon");
    std::map<int, int> perMesh;
    for (const auto& [key, polygonCorners] : polygons)
    {
        EXPECT_EQ(polygonCorners.size(), 3u) << key.first << " " << key.second;
        ++perMesh[key.first];
    }
    std::multiset<int> counts;
    for (const auto& entry : perMesh)
        counts.insert(entry.second);
    // The surface is sampled on a 3 x 4 grid (one span, steps 2 and 3, both ends).
    EXPECT_EQ(counts, (std::multiset<int>{2, 2 * 2 * 3}));
}

} // namespace
