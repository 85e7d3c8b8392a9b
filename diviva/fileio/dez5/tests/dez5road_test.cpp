// DEZ 5 files through the program: converted to scene text in both layouts.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"
#include "diviva/fileio/dez6/tests/dezchannelrecords.h"

#include "converter/tests/programrun.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace diviva::testing
{

// Parentage is told in two ways, by Children fields inside the models or by separate connection
// records, and both must give the same scene text. Four runs cover each layout in ASCII and
// binary.
TEST_F(Dez5ReaderTest, TheProgramTurnsDez5FilesOfBothLayoutsIntoSceneText)
{
    // Here the parent names its children: root lists leaf, while bone and cam are listed by no
    // model.
    const std::vector<Dez6Record> old = {
        Model5("root", {R("Type", {"Null"}), Children5({"leaf"})}), Model5("leaf", {R("Type", {"Null"})}),
        Model5("bone", {R("Type", {"LimbNode"})}), Model5("cam", {R("Type", {"Camera"})})};
    // Here the models are flat and the connections build the tree. Each record names the child
    // first and the parent second, with Model::Scene as the parent of top-level models.
    const std::vector<Dez6Record> objects = {
        Definitions({"Model"}),
        B("Objects", {},
          {B("Model", {"Model::root", "Null"}, {R("Type", {"Null"})}),
           B("Model", {"Model::leaf", "Null"}, {R("Type", {"Null"})}),
           B("Model", {"Model::bone", "LimbNode"}, {R("Type", {"LimbNode"})}),
           B("Model", {"Model::cam", "Camera"}, {R("Type", {"Camera"})})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::root", "Model::Scene"}), R("Connect", {"OO", "Model::leaf", "Model::root"}),
           R("Connect", {"OO", "Model::bone", "Model::Scene"}), R("Connect", {"OO", "Model::cam", "Model::Scene"})}),
    };
    for (bool objectLayout : {false, true})
        for (bool binary : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << (objectLayout ? "object layout" : "old layout")
                                              << (binary ? " binary" : " ascii"));
            // The four inputs get names of their own, pa.dez, pb.dez, oa.dez and ob.dez. The
            // output out.txt is shared, so each pass must check its text before the next run.
            const std::string name = std::string(objectLayout ? "o" : "p") + (binary ? "b.dez" : "a.dez");
            // Write honours the binary flag because 5800 is one of the versions the container
            // writes itself.
            const std::string input = Write(objectLayout ? objects : old, 5800, binary, name);
            const auto run = scenebridge::testing::run_program(
                scenebridge::testing::import_road_arguments(input, "out.txt"), mDir);
            EXPECT_EQ(run.status, 0) << run.output << run.errors;
            EXPECT_EQ(run.errors, "");
            const std::string text = scenebridge::testing::file_contents(mDir + "/out.txt");
            // The null "root" at top level with "leaf" below it, the limb node as a bone,
            // the camera as a camera.
            const size_t root = text.find(",EMPTY,root,-1]");
            // This has to stop the test, because the index below is cut out relative to this
            // position.
            ASSERT_NE(root, std::string::npos) << text;
            // The search steps back from the comma before EMPTY to the comma in front of it, so
            // the text starts at the node's own index. For a row holding ",0,EMPTY,root,-1]" the
            // part up to the next comma is "0", and leaf must then appear as ",EMPTY,leaf,0]".
            const std::string rootIndex = text.substr(text.rfind(',', text.rfind(",EMPTY", root) - 1) + 1);
            EXPECT_NE(text.find(",EMPTY,leaf," + rootIndex.substr(0, rootIndex.find(',')) + "]"), std::string::npos)
                << text;
            // The pattern ends after the name, so the kind of node is checked here but not its
            // parent.
            EXPECT_NE(text.find(",BONE,bone,"), std::string::npos) << text;
            EXPECT_NE(text.find(",CAMERA,cam,"), std::string::npos) << text;
        }
}

TEST_F(Dez5ReaderTest, TheProgramTurnsTheTakesOfADez5FileIntoAnimation)
{
    // A null moving from x 1 to x 5 between 1 s and 2 s in the take "walk", in both layouts.
    ChannelMaker maker(mManager);
    // This node belongs to the maker's own scene and just carries the curves that are written out.
    // The program sees the records, not this node.
    DezNode* source = DezNode::Create(maker.mScene, "source");
    // Both layouts share this block. Its model entry refers to the target by the prefixed name,
    // and the keys are pairs of seconds and value.
    const Dez6Record takes =
        B("Takes", {},
          {R("Current", {"walk"}),
           B("Take", {"walk"},
             {B("Model", {"Model::mover"},
                {ChannelMaker::Transform({maker.Keyed(source->LclTranslation, {{1, 1.0f}, {2, 5.0f}})})})})});
    const std::vector<Dez6Record> old = {Model5("mover", {R("Type", {"Null"})}), takes};
    const std::vector<Dez6Record> objects = {
        Definitions({"Model"}), B("Objects", {}, {B("Model", {"Model::mover", "Null"}, {R("Type", {"Null"})})}),
        B("Connections", {}, {R("Connect", {"OO", "Model::mover", "Model::Scene"})}), takes};
    for (bool objectLayout : {false, true})
    {
        SCOPED_TRACE(objectLayout ? "object layout" : "old layout");
        // Both files are binary, so the two passes differ in layout alone.
        const std::string input = Write(objectLayout ? objects : old, 5800, true, objectLayout ? "oa.dez" : "pa.dez");
        const auto run = scenebridge::testing::run_program(
            scenebridge::testing::import_road_arguments(input, "anim.txt"), mDir);
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        EXPECT_EQ(run.errors, "");
        const std::string text = scenebridge::testing::file_contents(mDir + "/anim.txt");
        // The take is sampled frame by frame: x goes from 1 to 5 (0.01 to 0.05 in metres).
        EXPECT_NE(text.find("[Node,0,PoseKey,walk,0]"), std::string::npos) << text;
        // The two prefixes pick the rows with counters 0 and 30, where x must be 1 and 5 in file
        // units, written as 0.01 and 0.05.
        for (const auto& [prefix, translation] :
             {std::pair<std::string, std::string>{"[PoseKey,0,0,31,31,", "0.010000,0.000000,0.000000,1.000000]"},
              {"[PoseKey,0,30,31,61,", "0.050000,0.000000,0.000000,1.000000]"}})
        {
            const size_t line = text.find(prefix);
            ASSERT_NE(line, std::string::npos) << text;
            // The row is cut at its newline. If the text ended without one, the length would be
            // huge and substr would stop at the end of the text.
            const std::string row = text.substr(line, text.find('\n', line) - line);
            // Comparing the tail leaves the numbers between the prefix and the translation
            // unchecked.
            EXPECT_EQ(row.substr(row.size() - translation.size()), translation) << row;
        }
    }
}

TEST_F(Dez5ReaderTest, TheProgramRefusesAFileThatDoesNotOpenAndReportsAFailedRead)
{
    // A DEZ 5 header cut short does not open.
    const std::string bytes =
        scenebridge::testing::file_contents(Write({Model5("a", {R("Type", {"Null"})})}, 5800, true, "good.dez"));
    // The cut is made from a complete file, so the missing bytes are what keeps it from opening.
    std::ofstream(mDir + "/cut.dez", std::ios::binary) << bytes.substr(0, 20);
    auto run = scenebridge::testing::run_program(
        scenebridge::testing::import_road_arguments("cut.dez", "cut.txt"), mDir);
    // A failed open ends with a non-zero status and its message on standard output. The failed
    // read below differs in both: status 0 and the message on standard error.
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.output.find("Call to DezImporter::Initialize() failed.\nError returned: "), std::string::npos)
        << run.output;

    // A model naming itself as its child opens and fails the read: one line on standard error.
    Write({Model5("a", {R("Type", {"Null"}), Children5({"a"})})}, 5800, true, "self.dez");
    run = scenebridge::testing::run_program(scenebridge::testing::import_road_arguments("self.dez", "self.txt"), mDir);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.errors.find("Malformed scene graph"), std::string::npos) << run.errors;
    // Counting newlines proves that the error is reported once and not repeated by a later stage.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    // The output file is still created although the read failed.
    EXPECT_TRUE(std::filesystem::exists(mDir + "/self.txt"));
}

} // namespace diviva::testing
