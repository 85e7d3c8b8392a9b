// The 3DS road through the real program: 3DS files (written by Debian's lib3ds) to
// scene text, and missing, cut and hostile inputs.
#include <gtest/gtest.h>

#include "converter/tests/facematerials.h"
#include "converter/tests/programrun.h"
#include "converter/tests/worldboxes.h"
#include "diviva/fileio/deznametext.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

using namespace scenebridge::testing;

namespace
{

const std::string k3dsData = DIVIVA_TESTDATA "/3ds/";

// "name:faces" of every mesh node, sorted by name, from the scene text: the form of
// lib3ds's own report (testdata/3ds/lib3ds_counts.txt).
std::string faces_by_mesh(const std::string& text)
{
    std::map<std::string, int> meshOfName;
    std::map<int, int> faces;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        char name[64];
        int node = 0, mesh = 0, polygon = 0;
        if (std::sscanf(line.c_str(), "[Node,%d,Polygon,%63[^,],%d]", &node, name, &mesh) == 3)
            meshOfName[name] = mesh;
        else if (std::sscanf(line.c_str(), "[Polygon,%d,%d,", &mesh, &polygon) == 2)
            ++faces[mesh];
    }
    std::string out;
    for (const auto& [name, mesh] : meshOfName)
        out += " " + name + ":" + std::to_string(faces[mesh]);
    return out;
}

TEST(ThreeDsRoads, Lib3dsFilesBecomeTheirSceneText)
{
    const std::string counts =
        file_text(k3dsData + "lib3ds_counts.txt") + file_text(k3dsData + "lib3ds_animated_counts.txt");
    for (const char* name : {"lib3ds_scene", "lib3ds_hierarchy", "lib3ds_animated"})
    {
        SCOPED_TRACE(name);
        TempFolder folder;
        RunResult r = run_program(import_arguments(k3dsData + name + ".3ds", "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Running dez to txt ...\n");
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(folder.files(), std::vector<std::string>{"out.txt"});
        const std::string text = file_text(folder.path / "out.txt");
        EXPECT_EQ(text, file_text(k3dsData + "expected/" + name + ".txt"));
        // The faces per mesh agree with lib3ds's reading of the same file.
        const std::string line = counts.substr(counts.find(std::string(name) + ".3ds"));
        const std::string libFaces = line.substr(line.find(" faces") + 6, line.find('\n') - line.find(" faces") - 6);
        EXPECT_EQ(faces_by_mesh(text), libFaces);
    }
}

TEST(ThreeDsRoads, MissingCutAndHostileInputs)
{
    TempFolder folder;
    RunResult r = run_program(import_arguments("missing.3ds", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "Running dez to txt ...\nCall to DezImporter::Initialize() failed.\n"
                        "Error returned: 3DS-ERR_OPENING_FILE: Could not open requested file\n\n");
    EXPECT_TRUE(folder.files().empty());

    // A read that fails after opening ends with 0 and the scene text of what was read;
    // the failure is named on standard error.
    const std::string whole = file_text(k3dsData + "lib3ds_scene.3ds");
    for (size_t keep : {size_t(0), size_t(5), size_t(100), whole.size() / 2, whole.size() - 1})
    {
        SCOPED_TRACE(keep);
        TempFolder cut;
        std::ofstream(cut.path / "cut.3ds", std::ios::binary) << whole.substr(0, keep);
        r = run_program(import_arguments("cut.3ds", "out.txt"), cut.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.errors.empty() || r.errors.rfind("Reading \"cut.3ds\" failed: 3DS-", 0) == 0) << r.errors;
        EXPECT_EQ(cut.files(), (std::vector<std::string>{"cut.3ds", "out.txt"}));
    }
}

// Each mesh lands where lib3ds puts it at frame 0 (testdata/3ds/lib3ds_placements.txt,
// from lib3ds_placements.c): a hierarchy whose nodes carry no NODE_ID, a box linked
// to a camera, mirrored boxes. The text is in metres: the file's inches times 0.0254.
TEST(ThreeDsRoads, MeshesLandWhereLib3dsPutsThem)
{
    std::map<std::string, std::map<std::string, WorldBox>> expected;
    std::istringstream report(file_text(k3dsData + "lib3ds_placements.txt"));
    for (std::string file, name; report >> file >> name;)
    {
        WorldBox& box = expected[file][name];
        for (double& v : box.low)
            report >> v;
        for (double& v : box.high)
            report >> v;
    }
    ASSERT_EQ(expected.size(), 3u);
    for (const auto& [file, meshes] : expected)
    {
        SCOPED_TRACE(file);
        TempFolder folder;
        RunResult r = run_program(import_arguments(k3dsData + file, "out.txt"), folder.path.string());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        const std::string text = file_text(folder.path / "out.txt");
        const std::map<std::string, WorldBox> boxes = mesh_world_boxes(text);
        if (file == "lib3ds_camlink.3ds") // the box hangs under the camera
        {
            EXPECT_EQ(lines_starting(text, "[Hierarchy,"),
                      (std::vector<std::string>{"[Hierarchy,0,EMPTY,Dez_Root,-1]", "[Hierarchy,1,CAMERA,Cam01,0]",
                                                "[Hierarchy,2,MESH,Box01,1]"}));
        }
        EXPECT_EQ(boxes.size(), meshes.size());
        for (const auto& [name, box] : meshes)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(boxes.count(name), 1u);
            const WorldBox& ours = boxes.at(name);
            double size = 0.0;
            for (size_t c = 0; c < 3; ++c)
                size = std::max(size, (box.high[c] - box.low[c]) * 0.0254);
            for (size_t c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(ours.low[c], box.low[c] * 0.0254, 1e-3 * size) << c;
                EXPECT_NEAR(ours.high[c], box.high[c] * 0.0254, 1e-3 * size) << c;
            }
        }
    }
}

// Names written in Windows-1252 ("D\xe9cor", the material "M\xe9tal") reach the text
// in UTF-8, a name in UTF-8 ("Caf\xc3\xa9") as it is, and the child still finds its
// parent by the file's name.
TEST(ThreeDsRoads, EightBitNamesBecomeUtf8)
{
    TempFolder folder;
    RunResult r = run_program(import_arguments(k3dsData + "lib3ds_names.3ds", "out.txt"), folder.path.string());
    ASSERT_EQ(r.status, 0);
    const std::string text = file_text(folder.path / "out.txt");
    EXPECT_TRUE(diviva::DezIsUTF8(text));
    EXPECT_EQ(lines_starting(text, "[Hierarchy,"),
              (std::vector<std::string>{"[Hierarchy,0,EMPTY,Dez_Root,-1]", "[Hierarchy,1,MESH,D\xc3\xa9" "cor,0]",
                                        "[Hierarchy,2,MESH,Caf\xc3\xa9,1]"}));
    EXPECT_EQ(lines_starting(text, "[Material,0,M\xc3\xa9tal,").size(), 1u);
}

// One byte of a key's frame number (the last key of Box01's position track, frame 20)
// turned into a span of a billion frames: the run ends before sampling, says why and
// writes no text. The file as it is (21 frames) still becomes its text.
TEST(ThreeDsRoads, AKeyABillionFramesAwayEndsWithAMessageAndNoText)
{
    std::string bytes = file_text(k3dsData + "lib3ds_animated.3ds");
    ASSERT_EQ(bytes.substr(1031, 4), std::string("\x14\0\0\0", 4));
    bytes[1034] = '\x3c'; // frame 20 + 0x3c000000
    TempFolder folder;
    std::ofstream(folder.path / "far.3ds", std::ios::binary) << bytes;
    RunResult r = run_program(import_arguments("far.3ds", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "Running dez to txt ...\n");
    // (The number of sampled entries of the damaged file is not the point here.)
    EXPECT_EQ(r.errors.rfind("Cannot convert \"far.3ds\": the sampled animation of stack \"Take 001\": 1006632981 "
                             "frames of ",
                             0),
              0u)
        << r.errors;
    EXPECT_NE(r.errors.find(" nodes pass the bound of 2000000 samples; \"out.txt\" was not written.\n"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(folder.files(), std::vector<std::string>{"far.3ds"});
}

} // namespace

// What lib3ds reads from the material and dummy fixtures (testdata/3ds/lib3ds_materials.txt,
// from lib3ds_materials.c): every face keeps its material, also in the second instance
// node of a multi-material mesh, a material without a map shows
// no texture, a map named in capitals finds the lower-case file beside the 3DS file, and
// the meshes under a dummy of unequal scaling and a turn stand where lib3ds puts them.
TEST(ThreeDsRoads, FaceMaterialsTexturesAndDummiesAsLib3dsReadsThem)
{
    std::map<std::string, std::map<std::string, std::vector<std::string>>> faces; // file -> mesh -> materials
    std::map<std::string, std::map<std::string, std::string>> maps;               // file -> material -> map
    std::map<std::string, std::map<std::string, WorldBox>> boxes;                 // file -> node -> box
    std::istringstream report(file_text(k3dsData + "lib3ds_materials.txt"));
    for (std::string line; std::getline(report, line);)
    {
        std::istringstream words(line);
        std::string kind, file, name;
        words >> kind >> file >> name;
        if (kind == "faces")
            for (std::string word; words >> word;)
                faces[file][name].push_back(word);
        else if (kind == "map")
            words >> maps[file][name];
        else if (kind == "box")
        {
            WorldBox& box = boxes[file][name];
            for (double& v : box.low)
                words >> v;
            for (double& v : box.high)
                words >> v;
        }
    }
    ASSERT_EQ(faces.size(), 3u);
    for (const auto& [file, meshes] : faces)
    {
        SCOPED_TRACE(file);
        TempFolder folder;
        RunResult r = run_program(import_arguments(k3dsData + file, "out.txt"), folder.path.string());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        const std::string text = file_text(folder.path / "out.txt");
        EXPECT_EQ(mesh_face_materials(text), meshes);

        // Each material's diffuse texture: the file of its map, found whatever its case.
        std::map<int, std::string> textures;
        for (const std::string& line : lines_starting(text, "[Texture,"))
        {
            const std::vector<std::string> f = record_fields(line);
            textures[std::atoi(f[1].c_str())] = std::filesystem::path(f[2]).filename().string();
        }
        std::set<std::string> shown; // the materials the meshes name
        for (const std::string& line : lines_starting(text, "[MeshMaterial,"))
        {
            const std::vector<std::string> f = record_fields(line);
            shown.insert(f.begin() + 2, f.end());
        }
        for (const std::string& line : lines_starting(text, "[Material,"))
        {
            const std::vector<std::string> f = record_fields(line);
            if (!shown.count(f[1]))
                continue;
            SCOPED_TRACE(f[2]);
            const std::string& map = maps[file].at(f[2]);
            const int texture = std::atoi(f[6].c_str());
            if (map == "-")
                EXPECT_EQ(texture, -1);
            else
            {
                ASSERT_EQ(textures.count(texture), 1u);
                std::string lower = map;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_EQ(textures[texture], lower);
                EXPECT_TRUE(std::filesystem::exists(k3dsData + textures[texture]));
            }
        }

        const std::map<std::string, WorldBox> ours = mesh_world_boxes(text);
        for (const auto& [name, box] : boxes[file])
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(ours.count(name), 1u);
            double size = 0.0;
            for (size_t c = 0; c < 3; ++c)
                size = std::max(size, (box.high[c] - box.low[c]) * 0.0254);
            for (size_t c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(ours.at(name).low[c], box.low[c] * 0.0254, 1e-3 * size) << c;
                EXPECT_NEAR(ours.at(name).high[c], box.high[c] * 0.0254, 1e-3 * size) << c;
            }
        }
    }
}
