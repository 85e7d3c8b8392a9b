// The OBJ roads through the real program: OBJ files to scene text, scene text to
// OBJ files with their material libraries.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <fstream>
#include <sstream>

using namespace scenebridge::testing;

namespace
{

const std::string kObjData = DIVIVA_TESTDATA "/obj/";

std::vector<std::string> import_arguments(const std::string& input, const std::string& output)
{
    return {input,   output,  "-1",    "binary", "DEZ202000", "MayaZUp", "False",  "True",   "False",
            "False", "False", "False", "False",  "False",     "Import",  "False", "0",      "Unreal"};
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every fixture reads into the scene text stored beside it.
TEST(ObjRoads, ObjFilesBecomeTheirSceneText)
{
    for (const char* name : {"textured_box", "negative_indices", "continued_crlf", "libraries", "surface"})
    {
        SCOPED_TRACE(name);
        TempFolder folder;
        RunResult r = run_program(import_arguments(kObjData + name + ".obj", "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Running dez to txt ...\n");
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(folder.files(), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(file_text(folder.path / "out.txt"), file_text(kObjData + "expected/" + name + ".txt"));
    }
}

TEST(ObjRoads, MissingAndHostileObjInputs)
{
    TempFolder folder;
    RunResult r = run_program(import_arguments("missing.obj", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "Running dez to txt ...\nCall to DezImporter::Initialize() failed.\n"
                        "Error returned: File not opened\n\n");
    EXPECT_TRUE(folder.files().empty());

    // A read that fails after opening still ends with 0 and the scene text.
    std::ofstream(folder.path / "bad.obj") << "v 1 2\nf 1 1 1\n";
    r = run_program(import_arguments("bad.obj", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"bad.obj", "out.txt"}));
}

} // namespace
