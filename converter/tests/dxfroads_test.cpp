// The DXF road through the real program: DXF files made by another program to scene
// text.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <fstream>
#include <sstream>

using namespace scenebridge::testing;

namespace
{

const std::string kDxfData = DIVIVA_TESTDATA "/dxf/";

// R12 and R2000 files with polyfaces, 3DFACEs, nested blocks and CRLF line ends read
// into the scene text stored beside them.
TEST(DxfRoads, DxfFilesBecomeTheirSceneText)
{
    for (const char* name : {"polyface_r12", "faces_r2000", "blocks_r12", "blocks_r2000", "mesh_crlf"})
    {
        SCOPED_TRACE(name);
        TempFolder folder;
        RunResult r = run_program(import_road_arguments(kDxfData + name + ".dxf", "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Running dez to txt ...\n");
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(folder.files(), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(file_contents(folder.path / "out.txt"), file_contents(kDxfData + "expected/" + name + ".txt"));
    }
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

} // namespace
