// The DXF roads through the real program: DXF files made by another program to scene
// text, scene text to DXF files that another program accepts, and back.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"
#include "converter/tests/worldboxes.h"
#include "diviva/fileio/deznametext.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace scenebridge::testing;

namespace
{

const std::string kDxfData = DIVIVA_TESTDATA "/dxf/";

// R12 and R2000 files with polyfaces, 3DFACEs, nested blocks and CRLF line ends read
// into the scene text stored beside them; what no mesh is built from is counted on
// standard error, and so are the 3DFACEs without area and the INSERTs of a block the
// file does not define left out, and a layer mesh left with no polygon.
TEST(DxfRoads, DxfFilesBecomeTheirSceneText)
{
    struct Case
    {
        const char* name;
        const char* unread;
        const char* leftOut;
    };
    const char* missingBlock = "1 block insert left out: no block of the name is defined in the file";
    const Case cases[] = {
        {"polyface_r12", "1 line", nullptr},
        {"faces_r2000", "1 line, 1 curve", "1 3DFACE left out: its corners enclose no area"},
        {"blocks_r12", nullptr, missingBlock},
        {"blocks_r2000", nullptr, missingBlock},
        {"mesh_crlf", "1 polyline without faces",
         "The mesh of node \"0\" holds no polygon: it is left out of the text"},
    };
    for (const auto& [name, unread, leftOut] : cases)
    {
        SCOPED_TRACE(name);
        TempFolder folder;
        const std::string input = kDxfData + name + ".dxf";
        RunResult r = run_program(import_road_arguments(input, "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Running dez to txt ...\n");
        EXPECT_EQ(r.errors,
                  (unread ? "Reading \"" + input +
                                "\": Entities not read (only 3DFACE and POLYLINE faces become meshes): " +
                                unread + "\n"
                          : std::string()) +
                      (leftOut ? "Reading \"" + input + "\": " + leftOut + "\n" : std::string()));
        EXPECT_EQ(folder.files(), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(file_contents(folder.path / "out.txt"), file_contents(kDxfData + "expected/" + name + ".txt"));
    }
}

// A drawing of line work, curves, points and texts only (in its entities and in a
// block) holds no mesh: the text holds no object and standard error says what was
// left out, by kind.
TEST(DxfRoads, LineWorkIsCountedNotRead)
{
    TempFolder folder;
    std::string dxf = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nARC\n10\n0\n0\nTEXT\n1\nt\n0\nENDBLK\n"
                      "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (const char* entity : {"LINE", "LINE", "LWPOLYLINE", "CIRCLE", "ARC", "ELLIPSE", "SPLINE", "POINT",
                               "TEXT", "MTEXT", "HATCH", "DIMENSION"})
        dxf += std::string("0\n") + entity + "\n8\nlayer\n10\n1.0\n";
    // A 3D polyline: VERTEX records without a face among them.
    dxf += "0\nPOLYLINE\n66\n1\n70\n8\n0\nVERTEX\n10\n0\n70\n32\n0\nVERTEX\n10\n1\n70\n32\n0\nSEQEND\n";
    dxf += "0\nENDSEC\n0\nEOF\n";
    std::ofstream(folder.path / "plan.dxf", std::ios::binary) << dxf;
    RunResult r = run_program(import_road_arguments("plan.dxf", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors,
              "Reading \"plan.dxf\": Entities not read (only 3DFACE and POLYLINE faces become meshes): "
              "3 lines, 1 polyline without faces, 5 curves, 1 point, 3 texts, 2 other entities\n"
              "Reading \"plan.dxf\": The mesh of node \"\" holds no polygon: it is left out of the text\n");
    EXPECT_TRUE(lines_starting(file_contents(folder.path / "out.txt"), "[Polygon,").empty());
}

TEST(DxfRoads, MissingAndHostileDxfInputs)
{
    TempFolder folder;
    RunResult r = run_program(import_road_arguments("missing.dxf", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "Running dez to txt ...\nCall to DezImporter::Initialize() failed.\n"
                        "Error returned: File not opened\n\n");
    EXPECT_TRUE(folder.files().empty());

    // A truncated file still ends with 0 and the scene text.
    std::ofstream(folder.path / "bad.dxf", std::ios::binary) << "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n10\n";
    r = run_program(import_road_arguments("bad.dxf", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"bad.dxf", "out.txt"}));
}

// Our counts of a written DXF file in the form of the independent check's line: the
// layer entries, then per POLYLINE its layer, points and face records.
std::string dxf_counts(const std::string& name, const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string layers, polylines, entity, layer;
    int points = 0, faces = 0;
    auto finish = [&] {
        if (entity == "POLYLINE")
            polylines += " " + layer + ":" + std::to_string(points) + ":" + std::to_string(faces);
    };
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
    {
        const std::string code = lines[i].substr(lines[i].find_first_not_of(' '));
        const std::string& value = lines[i + 1];
        if (code == "0" && value == "LAYER" && i + 3 < lines.size())
            layers += (layers.empty() ? "" : ",") + lines[i + 3];
        if (code == "0" && value != "VERTEX")
        {
            finish();
            entity = value;
            points = faces = 0;
        }
        if (code == "8" && entity == "POLYLINE")
            layer = value;
        if (code == "70" && entity == "POLYLINE")
        {
            points += value == "   192";
            faces += value == "   128";
        }
    }
    finish();
    return name + " layers=" + layers + polylines;
}

// The line the independent check (testdata/dxf/check_output.py, ezdxf) printed for a file.
std::string ezdxf_counts(const std::string& name)
{
    for (const std::string& line : lines_starting(file_contents(kDxfData + "expected/ezdxf_counts.txt"), name + " "))
        return line;
    return "missing";
}

// The corners of every polygon record of a scene text, as triangles: a polygon of n
// corners counts n - 2.
size_t triangles_of(const std::string& text)
{
    size_t triangles = 0;
    for (const std::string& line : lines_starting(text, "[Polygon,"))
    {
        const size_t fields = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
        triangles += fields - 4 - 2; // "[Polygon", mesh, polygon, group, then the corners
    }
    return triangles;
}

// Scene text to DXF: the golden files (each passes the independent check's audit with
// the counts we read), with argument 13 on and off, then read back: the mesh nodes
// and their points stay, every polygon comes back as its triangles.
TEST(DxfRoads, SceneTextBecomesDxfAndBack)
{
    for (const std::string name : {"polyface_r12", "faces_r2000", "blocks_r12", "blocks_r2000", "mesh_crlf"})
    {
        SCOPED_TRACE(name);
        TempFolder folder;
        const std::string input = kDxfData + "expected/" + name + ".txt";
        for (const char* triangulate : {"False", "True"})
        {
            RunResult r = run_program(export_arguments(input, "out.dxf", "MayaZUp", triangulate), folder.path.string());
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output, "Running txt to dez ...\n");
            EXPECT_EQ(r.errors, "");
            EXPECT_EQ(folder.files(), std::vector<std::string>{"out.dxf"});
            EXPECT_EQ(file_contents(folder.path / "out.dxf"), file_contents(kDxfData + "expected/" + name + "_out.dxf"));
        }
        const std::string golden = file_contents(kDxfData + "expected/" + name + "_out.dxf");
        EXPECT_EQ(dxf_counts(name + "_out.dxf", golden), ezdxf_counts(name + "_out.dxf"));

        RunResult r = run_program(import_road_arguments("out.dxf", "back.txt"), folder.path.string());
        ASSERT_EQ(r.status, 0);
        const std::string text = file_contents(input);
        const std::string back = file_contents(folder.path / "back.txt");
        auto meshNodes = [](const std::string& scene) {
            std::vector<std::string> names;
            for (const std::string& line : lines_starting(scene, "[Hierarchy,"))
                if (line.find(",MESH,") != std::string::npos)
                    names.push_back(line.substr(line.find(",MESH,") + 6, line.rfind(',') - line.find(",MESH,") - 6));
            std::sort(names.begin(), names.end());
            return names;
        };
        EXPECT_EQ(meshNodes(back), meshNodes(text));
        EXPECT_EQ(lines_starting(back, "[Vertex,").size(), lines_starting(text, "[Vertex,").size());
        EXPECT_EQ(lines_starting(back, "[Polygon,").size(), triangles_of(text));
        EXPECT_EQ(triangles_of(back), triangles_of(text));
    }
    // The writer's own golden file passes the same check.
    EXPECT_EQ(dxf_counts("red_box.dxf", file_contents(kDxfData + "expected/red_box.dxf")), ezdxf_counts("red_box.dxf"));
}

// An output the system refuses: the run fails, says why on standard error and leaves
// nothing behind.
TEST(DxfRoads, UnwritableDxfOutput)
{
    TempFolder folder;
    RunResult r = run_program(export_arguments(kDxfData + "expected/mesh_crlf.txt", "missing/out.dxf"),
                              folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "Running txt to dez ...\n");
    EXPECT_NE(r.errors.find("Cannot write \"missing/out.dxf\": File not created"), std::string::npos) << r.errors;
    EXPECT_TRUE(folder.files().empty());
}

// The points of the VERTEX records with flags 192 of a DXF file, in file order.
std::vector<std::array<double, 3>> dxf_points(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find_last_not_of(" \r") + 1));
    std::vector<std::array<double, 3>> points;
    std::array<double, 3> point{};
    bool vertex = false;
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
    {
        const int code = std::atoi(lines[i].c_str());
        if (code == 0)
            vertex = lines[i + 1] == "VERTEX";
        else if (vertex && code >= 10 && code <= 30 && code % 10 == 0)
            point[static_cast<size_t>(code / 10 - 1)] = std::atof(lines[i + 1].c_str());
        else if (vertex && code == 70 && std::atoi(lines[i + 1].c_str()) == 192)
            points.push_back(point);
    }
    return points;
}

// A box standing on the XY plane (testdata/dxf/box_r2000.dxf, from ezdxf) keeps its
// height along +Z in the text, scaled from the drawing's units to metres; the text
// written back to DXF gives the drawing's corners; its layer "D\xe9cor", held in
// Windows-1252, is UTF-8 in the text.
TEST(DxfRoads, DrawingsKeepZUpAndComeBackUnturned)
{
    TempFolder folder;
    RunResult r = run_program(import_road_arguments(kDxfData + "box_r2000.dxf", "box.txt"), folder.path.string());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    const std::string text = file_contents(folder.path / "box.txt");
    EXPECT_TRUE(diviva::DezIsUTF8(text));
    const std::map<std::string, WorldBox> boxes = mesh_world_boxes(text);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.begin()->first, "D\xc3\xa9" "cor");
    const WorldBox& box = boxes.begin()->second;
    const std::array<double, 3> low = {1.0, 2.0, 0.5}, high = {3.0, 3.0, 3.5};
    for (size_t c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(box.low[c], low[c] * 0.01, 1e-9) << c;
        EXPECT_NEAR(box.high[c], high[c] * 0.01, 1e-9) << c;
    }

    r = run_program(export_arguments("box.txt", "back.dxf"), folder.path.string());
    ASSERT_EQ(r.status, 0);
    std::vector<std::array<double, 3>> corners;
    for (double z : {0.5, 3.5})
        for (double y : {2.0, 3.0})
            for (double x : {1.0, 3.0})
                corners.push_back({x, y, z});
    auto near = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::abs(a[0] - b[0]) < 1e-6 && std::abs(a[1] - b[1]) < 1e-6 && std::abs(a[2] - b[2]) < 1e-6;
    };
    const std::vector<std::array<double, 3>> back = dxf_points(file_contents(folder.path / "back.dxf"));
    EXPECT_EQ(back.size(), corners.size());
    for (const std::array<double, 3>& point : back)
        EXPECT_TRUE(std::any_of(corners.begin(), corners.end(), [&](const auto& c) { return near(c, point); }))
            << point[0] << " " << point[1] << " " << point[2];
    for (const std::array<double, 3>& corner : corners)
        EXPECT_TRUE(std::any_of(back.begin(), back.end(), [&](const auto& p) { return near(corner, p); }))
            << corner[0] << " " << corner[1] << " " << corner[2];
}

// A binary DXF file is named with the reason it was not read.
TEST(DxfRoads, BinaryFilesAreRefusedWithTheirReason)
{
    TempFolder folder;
    std::ofstream(folder.path / "binary.dxf", std::ios::binary)
        << std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION\0\2\0HEADER\0", 42);
    RunResult r = run_program(import_road_arguments("binary.dxf", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "Reading \"binary.dxf\" failed: Binary DXF files are not read; the text holds what was read.\n");
}

} // namespace

// Every 3DFACE that has an area arrives, also a thin one stored with a repeated corner
// or a small one far from the origin: as many polygons as ezdxf finds faces with an
// area (testdata/dxf/expected/ezdxf_faces.txt, from make_thin_faces.py and
// make_zero_area_faces.py). A face without one (two corners given twice; three
// distinct corners on one line) is left out and counted on standard error.
TEST(DxfRoads, FacesWithAnAreaArriveAsEzdxfCountsThem)
{
    const std::string expected = file_contents(kDxfData + "expected/ezdxf_faces.txt");
    for (const char* name : {"thin_faces", "zero_area_faces"})
    {
        SCOPED_TRACE(name);
        const size_t line = expected.find(std::string(name) + ".dxf ");
        ASSERT_NE(line, std::string::npos);
        const size_t at = expected.find("with_area=", line);
        ASSERT_NE(at, std::string::npos);
        TempFolder folder;
        const std::string input = kDxfData + name + ".dxf";
        RunResult r = run_program(import_road_arguments(input, "out.txt"), folder.path.string());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(lines_starting(file_contents(folder.path / "out.txt"), "[Polygon,").size(),
                  static_cast<size_t>(std::stoul(expected.substr(at + std::strlen("with_area=")))));
        EXPECT_EQ(r.errors, "Reading \"" + input + "\": 1 3DFACE left out: its corners enclose no area\n");
    }
}
