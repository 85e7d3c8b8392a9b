// DEZ 5 files with cameras and lights through the program, in both layouts.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "converter/tests/programrun.h"

namespace diviva::testing
{

// Both layouts carry the same lamp, so its row must be the same in all four runs. The cameras
// differ, because lens fields exist in the old file alone, and the test expects that difference in
// the output.
TEST_F(Dez5ReaderTest, TheProgramCarriesDez5CamerasAndLightsIntoSceneText)
{
    // The camera has two Version fields, the model's and then its own. With 220 the reader takes
    // FocalLength and not Aperture.
    const std::vector<Dez6Record> old = {
        Model5("cam", {R("Version", {194}), R("Type", {"Camera"}), R("Version", {220}), R("ApertureMode", {3}),
                       R("FocalLength", {50.0}),
                       R("NearPlane", {2.0}), R("FarPlane", {900.0})}),
        Model5("lamp", {R("Type", {"Light"}), R("LightTypeVersion", {202}), R("LightType", {2}),
                        R("Intensity", {80.0}), R("Color", {0.25, 0.5, 0.75})})};
    // This camera has a position but no lens fields, so nothing in the file can change its opening
    // angle.
    const std::vector<Dez6Record> objects = {
        Definitions({"Model"}),
        B("Objects", {},
          {B("Model", {"Model::cam", "Camera"}, {R("Type", {"Camera"}), R("Position", {1.0, 2.0, 3.0})}),
           B("Model", {"Model::lamp", "Light"},
             {R("Type", {"Light"}), R("LightTypeVersion", {202}), R("LightType", {2}), R("Intensity", {80.0}),
              R("Color", {0.25, 0.5, 0.75})})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::cam", "Model::Scene"}), R("Connect", {"OO", "Model::lamp", "Model::Scene"})})};
    for (bool objectLayout : {false, true})
        for (bool binary : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << (objectLayout ? "object layout" : "old layout")
                                              << (binary ? " binary" : " ascii"));
            const std::string name = std::string(objectLayout ? "o" : "p") + (binary ? "b.dez" : "a.dez");
            // The input name differs in each run, while out.txt is written again and has to be
            // checked before the next pass.
            const std::string input = Write(objectLayout ? objects : old, 5800, binary, name);
            const auto run = scenebridge::testing::run_program(
                scenebridge::testing::import_road_arguments(input, "out.txt"), mDir);
            EXPECT_EQ(run.status, 0) << run.output << run.errors;
            // Fields that a layout does not use must be passed over in silence, so any message
            // counts as a failure.
            EXPECT_EQ(run.errors, "");
            const std::string text = scenebridge::testing::file_contents(mDir + "/out.txt");
            EXPECT_NE(text.find(",CAMERA,cam,"), std::string::npos) << text;
            EXPECT_NE(text.find(",LIGHT,lamp,"), std::string::npos) << text;
            const auto cameras = scenebridge::testing::lines_starting(text, "[Camera,");
            // Exactly one row must exist before the first is looked at. A second one would mean a
            // camera made twice.
            ASSERT_EQ(cameras.size(), 1u) << text;
            // The old layout reads the lens, which frames the camera in the focal-length
            // aperture mode; the object layout keeps the class defaults (40 degrees).
            EXPECT_EQ(cameras[0].find(",PERSP,50.000000,") != std::string::npos, !objectLayout) << cameras[0];
            const auto lights = scenebridge::testing::lines_starting(text, "[Light,");
            ASSERT_EQ(lights.size(), 1u) << text;
            // LightType 2 is written as SPOT and the intensity 80 as 0.8, a hundredth of the
            // file's value. The colour passes through unchanged.
            EXPECT_NE(lights[0].find("SPOT,0.800000,0.250000,0.500000,0.750000]"), std::string::npos) << lights[0];
        }
}

} // namespace diviva::testing
