// The OBJ roads through the real program: OBJ files to scene text, scene text to
// OBJ files with their material libraries.
#include <gtest/gtest.h>

#include "converter/tests/facematerials.h"
#include "converter/tests/programrun.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace scenebridge::testing;

namespace
{

const std::string kObjData = DIVIVA_TESTDATA "/obj/";

// A golden scene text with "@TESTDATA@" turned back into the test data folder,
// written into the folder as `name`: its textures are found where the fixtures are.
std::string ResolvedSceneText(const std::filesystem::path& folder, const std::string& golden, const std::string& name)
{
    std::string text = file_contents(kObjData + "expected/" + golden);
    for (size_t at = text.find("@TESTDATA@"); at != std::string::npos; at = text.find("@TESTDATA@", at))
        text.replace(at, std::strlen("@TESTDATA@"), DIVIVA_TESTDATA);
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Every fixture reads into the scene text stored beside it.
TEST(ObjRoads, ObjFilesBecomeTheirSceneText)
{
    // What the reader notes reaches standard error, one line each naming the file.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"textured_box", {}},
        {"negative_indices",
         {"Face on line 16 names a vertex past those read so far; left out",
          "Face on line 17 has fewer than three corners; left out"}},
        {"continued_crlf", {}},
        {"libraries",
         {"Unable to load material library", "Unable to read material \"Missing\" in .mtl file"}},
        {"surface", {}},
        {"spaced_names", {"Unable to read material \"No such material\" in .mtl file"}},
    };
    for (const auto& [name, notes] : cases)
    {
        SCOPED_TRACE(name);
        TempFolder folder;
        const std::string input = kObjData + name + ".obj";
        RunResult r = run_program(import_road_arguments(input, "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Running dez to txt ...\n");
        std::string errors;
        for (const std::string& note : notes)
            errors += "Reading \"" + input + "\": " + note + "\n";
        EXPECT_EQ(r.errors, errors);
        EXPECT_EQ(folder.files(), std::vector<std::string>{"out.txt"});
        // Texture files are named with their folder: the goldens say "@TESTDATA@".
        std::string text = file_contents(folder.path / "out.txt");
        for (size_t at = text.find(DIVIVA_TESTDATA); at != std::string::npos; at = text.find(DIVIVA_TESTDATA, at))
            text.replace(at, std::strlen(DIVIVA_TESTDATA), "@TESTDATA@");
        EXPECT_EQ(text, file_contents(kObjData + "expected/" + name + ".txt"));
    }
}

TEST(ObjRoads, MissingAndHostileObjInputs)
{
    TempFolder folder;
    RunResult r = run_program(import_road_arguments("missing.obj", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "Running dez to txt ...\nCall to DezImporter::Initialize() failed.\n"
                        "Error returned: File not opened\n\n");
    EXPECT_EQ(r.errors, "Cannot read \"missing.obj\": No such file or directory; nothing was written.\n");
    EXPECT_TRUE(folder.files().empty());

    // A statement that cannot be read is skipped and named; the rest reaches the text,
    // and the run ends with 0.
    std::ofstream(folder.path / "bad.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nv 0 0 -\n";
    r = run_program(import_road_arguments("bad.obj", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors,
              "Reading \"bad.obj\" failed: File is corrupted: the statement on line 5 cannot be read; "
              "the text holds what was read.\n"
              "Reading \"bad.obj\": Statement \"v\" on line 5 cannot be read; skipped\n");
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"bad.obj", "out.txt"}));
    EXPECT_EQ(lines_starting(file_contents(folder.path / "out.txt"), "[Polygon,").size(), 1u);
}

// Line and point elements and free-form curves become no geometry: each kind is named
// once with how often it came, and the faces beside them are read. A note quoting
// control bytes of the file prints them as "?".
TEST(ObjRoads, LinesPointsAndCurvesAreNamed)
{
    TempFolder folder;
    std::ofstream(folder.path / "wire.obj")
        << "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\nl 2 3\nl 3 1\np 1\np 2\nf 1 2 3\n"
           "cstype bspline\ndeg 1\ncurv 0 1 1 2\nparm u 0 0 1 1\nend\n\x1b]0;title\x07 1\n";
    RunResult r = run_program(import_road_arguments("wire.obj", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "Reading \"wire.obj\": Object not supported : l (3 statements)\n"
                        "Reading \"wire.obj\": Object not supported : p (2 statements)\n"
                        "Reading \"wire.obj\": Object not supported : curv\n"
                        "Reading \"wire.obj\": Object not supported : ?]0;title?\n");
    EXPECT_EQ(lines_starting(file_contents(folder.path / "out.txt"), "[Polygon,").size(), 1u);
}

// Many distinct notes: the first twenty are printed, then how many more there are.
TEST(ObjRoads, NotesAreBounded)
{
    TempFolder folder;
    std::ofstream obj(folder.path / "many.obj");
    obj << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    for (int i = 0; i < 30; ++i)
        obj << "unknown" << i << " 1\n";
    obj.close();
    RunResult r = run_program(import_road_arguments("many.obj", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = lines_starting(r.errors, "Reading \"many.obj\": ");
    ASSERT_EQ(lines.size(), 21u) << r.errors;
    EXPECT_EQ(lines[0], "Reading \"many.obj\": Object not supported : unknown0");
    EXPECT_EQ(lines[19], "Reading \"many.obj\": Object not supported : unknown19");
    EXPECT_EQ(lines[20], "Reading \"many.obj\": 10 more notes like these are not shown.");
    EXPECT_EQ(lines_starting(file_contents(folder.path / "out.txt"), "[Polygon,").size(), 1u);
}

// Our counts of an OBJ file and its library, in the order of the stored line:
// vertices, texture coordinates, normals, faces, materials.
std::string counts_of(const std::filesystem::path& obj, const std::filesystem::path& mtl)
{
    int counts[5] = {};
    std::istringstream lines(file_contents(obj));
    for (std::string line; std::getline(lines, line);)
    {
        counts[0] += line.rfind("v ", 0) == 0;
        counts[1] += line.rfind("vt ", 0) == 0;
        counts[2] += line.rfind("vn ", 0) == 0;
        counts[3] += line.rfind("f ", 0) == 0;
    }
    std::istringstream blocks(file_contents(mtl));
    for (std::string line; std::getline(blocks, line);)
        counts[4] += line.rfind("newmtl ", 0) == 0;
    std::string text;
    for (int count : counts)
        text += " " + std::to_string(count);
    return text;
}

// The counts the independent loader gave for a file name.
std::string loader_counts(const std::string& name)
{
    std::istringstream lines(file_contents(kObjData + "expected/tinyobj_counts.txt"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " ", 0) == 0)
            return line.substr(name.size());
    return "missing";
}

} // namespace

// Scene text to OBJ: the golden files, also with the axis of argument 6 and the
// triangulation of argument 13; the independent loader counts what we wrote.
TEST(ObjRoads, SceneTextBecomesObjAndMtl)
{
    struct Case
    {
        const char* axis;
        const char* triangulate;
        const char* golden;
    };
    const Case cases[] = {{"MayaZUp", "False", "textured_box_out"},
                          {"OpenGL", "False", "textured_box_opengl"},
                          {"MayaZUp", "True", "textured_box_triangulated"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.golden);
        TempFolder folder;
        const std::string input = ResolvedSceneText(folder.path.parent_path(), "textured_box.txt",
                                                    folder.path.filename().string() + "_in.txt");
        RunResult r = run_program(export_arguments(input, "out.obj", c.axis, c.triangulate), folder.path.string());
        std::filesystem::remove(input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Running txt to dez ...\n");
        // The material's texture is copied beside the written files.
        EXPECT_EQ(folder.files(), (std::vector<std::string>{"out.mtl", "out.obj", "wood.png"}));
        EXPECT_EQ(file_contents(folder.path / "out.obj"), file_contents(kObjData + "expected/" + c.golden + ".obj"));
        EXPECT_EQ(file_contents(folder.path / "out.mtl"), file_contents(kObjData + "expected/textured_box_out.mtl"));
        EXPECT_EQ(counts_of(folder.path / "out.obj", folder.path / "out.mtl"), loader_counts(std::string(c.golden) + ".obj"));
    }
}

// Text to OBJ to text keeps the node tree, the points, the polygons and the materials.
// (A surface is written once the geometry conversion turns it into triangles.)
TEST(ObjRoads, RoundTripsKeepTheScene)
{
    for (const std::string name : {"textured_box", "negative_indices", "continued_crlf", "libraries"})
    {
        SCOPED_TRACE(name);
        TempFolder folder;
        const std::string text = file_contents(kObjData + "expected/" + name + ".txt");
        const std::string input = ResolvedSceneText(folder.path.parent_path(), name + ".txt",
                                                    folder.path.filename().string() + "_in.txt");
        RunResult r = run_program(export_arguments(input, name + ".obj"), folder.path.string());
        std::filesystem::remove(input);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(counts_of(folder.path / (name + ".obj"), folder.path / (name + ".mtl")), loader_counts(name + ".obj"));
        r = run_program(import_road_arguments(name + ".obj", "back.txt"), folder.path.string());
        ASSERT_EQ(r.status, 0);
        const std::string back = file_contents(folder.path / "back.txt");
        EXPECT_EQ(lines_starting(back, "[Hierarchy,"), lines_starting(text, "[Hierarchy,"));
        // The names of the materials the polygons show (a material no polygon shows is not
        // written).
        auto names = [](const std::string& scene) {
            std::set<std::string> found;
            for (const auto& [mesh, faces] : mesh_face_materials(scene))
                for (const std::string& name : faces)
                    found.insert(name.substr(0, name.find("_ncl"))); // the writer's tail for equal names
            return found;
        };
        EXPECT_EQ(names(back), names(text));
        // Each point is written once, whatever the mapping of the normals: the corners
        // name their normals.
        EXPECT_EQ(lines_starting(back, "[Vertex,").size(), lines_starting(text, "[Vertex,").size());
        // The OBJ writer cuts polygons into triangles (its own setting, on by default): the
        // polygons read back are at most the faces written (the reader drops a repeated
        // face) and at least the polygons of the text.
        std::istringstream written(file_text(folder.path / (name + ".obj")));
        size_t faces = 0;
        for (std::string line; std::getline(written, line);)
            faces += line.rfind("f ", 0) == 0;
        EXPECT_LE(lines_starting(back, "[Polygon,").size(), faces);
        EXPECT_GE(lines_starting(back, "[Polygon,").size(), lines_starting(text, "[Polygon,").size());
    }
}

namespace
{

// The lines an independent reader gave for a file: "shape <file> <name> <faces...>",
// without the "shape <file>" head.
std::vector<std::vector<std::string>> reader_shapes(const std::string& report, const std::string& file)
{
    std::vector<std::vector<std::string>> shapes;
    std::istringstream lines(file_contents(kObjData + "expected/" + report));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("shape " + file + " ", 0) == 0)
        {
            std::istringstream words(line.substr(std::strlen("shape ") + file.size() + 1));
            shapes.emplace_back();
            for (std::string word; words >> word;)
                shapes.back().push_back(word);
        }
    return shapes;
}

std::vector<std::string> mesh_names(const std::string& text)
{
    std::vector<std::string> names;
    for (const std::string& line : lines_starting(text, "[Hierarchy,"))
        if (const std::vector<std::string> f = record_fields(line); f[2] == "MESH")
            names.push_back(f[3]);
    return names;
}

} // namespace

// Objects, materials and libraries as independent readers see them: each "o" object is a
// mesh of its own (as tinyobjloader reads it; Blender joins the "g" parts of an object,
// which we keep apart as before), an unknown material and the materials of a missing
// library keep their faces apart (as Blender reads them), the second library of an
// "mtllib" line is searched, and map options stay out of the texture's file name.
TEST(ObjRoads, ObjectsAndMaterialsAsIndependentReadersSeeThem)
{
    TempFolder folder;
    RunResult r =
        run_program(import_road_arguments(kObjData + "objects.obj", "objects.txt"), folder.path.string());
    ASSERT_EQ(r.status, 0);
    std::string text = file_text(folder.path / "objects.txt");
    std::vector<std::string> expected;
    for (const std::vector<std::string>& shape : reader_shapes("tinyobj_faces.txt", "objects.obj"))
        expected.push_back(shape.at(0));
    EXPECT_EQ(mesh_names(text), expected);
    // Through an OBJ file of our own and back the objects keep their names.
    r = run_program(export_arguments((folder.path / "objects.txt").string(), "objects.obj"),
                    folder.path.string());
    ASSERT_EQ(r.status, 0);
    r = run_program(import_road_arguments("objects.obj", "back.txt"), folder.path.string());
    ASSERT_EQ(r.status, 0);
    // (The writer tells names apart that differ only in case: "floor" comes back renamed.)
    std::vector<std::string> back = mesh_names(file_text(folder.path / "back.txt"));
    ASSERT_EQ(back.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(back.begin(), back.end() - 1),
              std::vector<std::string>(expected.begin(), expected.end() - 1));

    for (const std::string name : {"materials.obj", "nolibrary.obj"})
    {
        SCOPED_TRACE(name);
        r = run_program(import_road_arguments(kObjData + name, "out.txt"), folder.path.string());
        ASSERT_EQ(r.status, 0);
        // The run names what it could not find: the unknown name, or the missing library.
        const std::string note = name == std::string("materials.obj") ? "Unable to read material \"Unknown\""
                                                                      : "Unable to load material library";
        EXPECT_NE(r.errors.find(note), std::string::npos) << r.errors;
        text = file_text(folder.path / "out.txt");
        const auto faces = mesh_face_materials(text);
        const std::vector<std::vector<std::string>> blender = reader_shapes("blender_faces.txt", name);
        ASSERT_EQ(faces.size(), 1u);
        ASSERT_EQ(blender.size(), 1u);
        EXPECT_EQ(faces.begin()->second, std::vector<std::string>(blender[0].begin() + 1, blender[0].end()));
    }
    EXPECT_EQ(lines_starting(text, "[Texture,").size(), 0u);
    r = run_program(import_road_arguments(kObjData + "materials.obj", "out.txt"), folder.path.string());
    EXPECT_EQ(lines_starting(file_text(folder.path / "out.txt"), "[Texture,"),
              std::vector<std::string>{"[Texture,0," DIVIVA_TESTDATA "/obj/wood.png]"});
}

namespace
{

// The scene text's texture coordinate of every control point, numbered over the whole
// text in the order of its point sets, through each polygon's corners (every point of
// the fixture lies on one polygon).
std::map<int, std::string> text_uvs(const std::string& text)
{
    std::map<int, int> base;
    int next = 0;
    for (const std::string& line : lines_starting(text, "[Vertex,"))
    {
        const std::vector<std::string> f = record_fields(line);
        if (base.emplace(std::stoi(f[1]), next).second)
            next += std::stoi(f[3]);
    }
    std::map<std::pair<int, int>, std::vector<std::string>> polygons;
    for (const std::string& line : lines_starting(text, "[Polygon,"))
    {
        const std::vector<std::string> f = record_fields(line);
        polygons[{std::stoi(f[1]), std::stoi(f[2])}] = std::vector<std::string>(f.begin() + 4, f.end());
    }
    std::map<int, std::string> uvs;
    for (const std::string& line : lines_starting(text, "[UV,"))
    {
        const std::vector<std::string> f = record_fields(line);
        const int set = std::stoi(f[1]);
        const std::vector<std::string>& corners = polygons.at({set, std::stoi(f[2])});
        for (size_t k = 0; k < corners.size(); ++k)
            uvs[base.at(set) + std::stoi(corners[k])] = f[4 + 2 * k] + " " + f[5 + 2 * k];
    }
    return uvs;
}

} // namespace

// Every corner's texture coordinate reaches the OBJ file, on the faces of an untextured
// material too (the "Front" mesh of textured_box.txt mixes a textured and an untextured
// one): what tinyobjloader read of each golden the program writes
// (expected/tinyobj_uvs.txt, from tools/objcheck/tinyobj_uvs.py) is the scene text's UV
// of that corner.
TEST(ObjRoads, EveryCornerKeepsItsTextureCoordinate)
{
    const std::map<int, std::string> uvs = text_uvs(file_contents(kObjData + "expected/textured_box.txt"));
    ASSERT_EQ(uvs.size(), 16u);
    std::istringstream lines(file_contents(kObjData + "expected/tinyobj_uvs.txt"));
    std::map<std::string, size_t> corners;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("uv ", 0) != 0)
            continue;
        SCOPED_TRACE(line);
        std::istringstream words(line.substr(3));
        std::string file, u, v;
        int vertex = -1;
        words >> file >> vertex >> u >> v;
        ++corners[file];
        ASSERT_TRUE(uvs.count(vertex));
        EXPECT_EQ(u + " " + v, uvs.at(vertex));
    }
    // Two meshes of two quads, cut into triangles.
    EXPECT_EQ(corners, (std::map<std::string, size_t>{{"textured_box_opengl.obj", 24},
                                                       {"textured_box_out.obj", 24},
                                                       {"textured_box_triangulated.obj", 24}}));
}

// An OBJ file and its library saved as UTF-16 with a byte-order mark, in either byte
// order, read as the same scene text as the UTF-8 file: group and material names keep
// their letters (testdata/obj/make_utf16_cubes.py).
TEST(ObjRoads, Utf16FilesReadAsTheirUtf8Twin)
{
    TempFolder folder;
    auto read = [&](const std::string& stem) {
        RunResult r = run_program(import_road_arguments(kObjData + stem + ".obj", stem + ".txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        std::string text = file_contents(folder.path / (stem + ".txt"));
        // The root is named after the file.
        for (size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at))
            text.replace(at, stem.size(), "cube");
        return text;
    };
    const std::string utf8 = read("utf8_cube");
    EXPECT_EQ(lines_starting(utf8, "[Polygon,").size(), 6u);
    const auto faces = mesh_face_materials(utf8);
    EXPECT_EQ(faces.at("W\xc3\xbcrfel_\xe6\x96\xb9\xe5\x9d\x97"),
              (std::vector<std::string>{"Mat\xc3\xa9riau rouge", "Mat\xc3\xa9riau rouge", "\xc3\x89mail \xf0\x9f\xa7\x8a",
                                        "\xc3\x89mail \xf0\x9f\xa7\x8a", "\xc3\x89mail \xf0\x9f\xa7\x8a",
                                        "\xc3\x89mail \xf0\x9f\xa7\x8a"}));
    EXPECT_EQ(read("utf16le_cube"), utf8);
    EXPECT_EQ(read("utf16be_cube"), utf8);
}
