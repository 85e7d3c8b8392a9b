// The 3DS road through the real program: 3DS files (written by Debian's lib3ds) to
// scene text, and missing, cut and hostile inputs.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <fstream>
#include <map>
#include <sstream>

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
    EXPECT_NE(r.errors.find(" nodes pass the bound of 100000000 samples; \"out.txt\" was not written.\n"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(folder.files(), std::vector<std::string>{"far.3ds"});
}

} // namespace
