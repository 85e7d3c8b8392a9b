// DEZ 6 files through the program: converted to scene text, and refused or read
// in part when they are damaged.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "converter/tests/programrun.h"

#include <filesystem>
#include <fstream>

namespace diviva::testing
{

namespace
{

std::vector<std::string> ImportArguments(const std::string& input, const std::string& output)
{
    return scenebridge::testing::import_road_arguments(input, output);
}

std::vector<Dez6Record> NodeTree()
{
    return {
        Definitions({"Model"}),
        B("Objects", {},
          {B("Model", {"Model::root", "Null"},
             {P60({R("Property", {"Lcl Translation", "Lcl Translation", "A", 10.0, 0.0, 0.0})})}),
           B("Model", {"Model::leaf", "Null"}, {})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::root", "Model::Scene"}), R("Connect", {"OO", "Model::leaf", "Model::root"})}),
    };
}

} // namespace

TEST_F(Dez6ReaderTest, TheProgramTurnsADez6FileIntoSceneText)
{
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const std::string input = Write(NodeTree(), binary, binary ? "bin.dez" : "text.dez");
        // The program runs inside the test folder, so the relative output name is found there
        // afterwards.
        const auto run = scenebridge::testing::run_program(ImportArguments(input, "out.txt"), mDir);
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        EXPECT_EQ(run.errors, "");
        const std::string text = scenebridge::testing::file_contents(mDir + "/out.txt");
        // The last field is the index of the parent: "root" has -1 for none, and "leaf" has 0, the
        // index of "root".
        EXPECT_NE(text.find("[Hierarchy,0,EMPTY,root,-1]"), std::string::npos) << text;
        EXPECT_NE(text.find("[Hierarchy,1,EMPTY,leaf,0]"), std::string::npos) << text;
    }
}

// Holds two failures apart: a file that does not open ends the program with status 255, while one
// that opens but cannot be read lets it finish.
TEST_F(Dez6ReaderTest, TheProgramRefusesAFileThatDoesNotOpenAndReportsAFailedRead)
{
    // A DEZ 6 header whose main section is cut off does not open.
    const std::string good = Write(NodeTree(), true, "good.dez");
    const std::string bytes = scenebridge::testing::file_contents(good);
    {
        // The block closes the file before the program is started on it.
        std::ofstream out(mDir + "/cut.dez", std::ios::binary);
        out << bytes.substr(0, 20);
    }
    auto run = scenebridge::testing::run_program(ImportArguments("cut.dez", "cut.txt"), mDir);
    EXPECT_EQ(run.status, 255);
    // This refusal is looked for in the program's output, not in its errors as the failed read
    // below.
    EXPECT_NE(run.output.find("Call to DezImporter::Initialize() failed.\nError returned: "), std::string::npos)
        << run.output;

    // A wrong password opens the file and fails the read: one line on standard error.
    Dez6FileExtras extras;
    extras.password = "secret";
    Write(NodeTree(), true, "locked.dez", extras);
    run = scenebridge::testing::run_program(ImportArguments("locked.dez", "locked.txt"), mDir);
    // A failed read does not change the exit status: the program returns 0 and still leaves an
    // output file, so the single line in the errors is how a caller learns of it.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.errors.find("Wrong password"), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    EXPECT_TRUE(std::filesystem::exists(mDir + "/locked.txt"));
}

} // namespace diviva::testing
