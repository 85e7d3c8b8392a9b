// Cameras, lights and lens animation through both roads.
#include <gtest/gtest.h>

#include "converter/animextract.h"
#include "converter/cameras.h"
#include "converter/converterstate.h"
#include "converter/tests/scenefixture.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <sstream>
#include <string>
#include <vector>

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

// Checks how cameras, lights and lens keys pass between a DEZ scene and the scene text. The tests
// set up attributes by hand, extract them to text, compare whole records including units and
// rounding, and in two cases build a new scene from that text to compare the properties again. The
// word test skips scenes and feeds split records straight to the parsers. Converter state is
// shared between extractions, so a test that extracts more than once resets it in between.
struct CamerasTest : SceneFixture
{
    // Looks only at the root's direct children, not deeper, and gives the first of that name or
    // null.
    DezNode* Find(DezScene* scene, const char* name)
    {
        for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i)
            if (std::string(scene->GetRootNode()->GetChild(i)->GetName()) == name)
                return scene->GetRootNode()->GetChild(i);
        return nullptr;
    }
};

// Frames here count from 0 at thirty a second, so frame 3 is 0.1 s; frame labels in the text start
// at 1.
DezTime Frame(int frame)
{
    DezTime t;
    t.SetSecondDouble(frame / 30.0);
    return t;
}

} // namespace

// Both attribute kinds out and back with the default scales: distances and film
// sizes regain their values; projection, aperture and light type words.
TEST_F(CamerasTest, CamerasAndLightsComeBack)
{
    DezCamera* camera = DezCamera::Create(mScene, "Lens");
    camera->CameraProjectionType.Set(DezCamera::eOrthogonal);
    camera->FocalLength.Set(50.0);
    camera->UseDepthOfField.Set(true);
    camera->FocusDistance.Set(250.0);
    camera->SetApertureMode(DezCamera::eFocalLength);
    camera->SetNearPlane(12.5);
    camera->SetFarPlane(9000.0);
    camera->FilmWidth.Set(1.5);
    camera->FilmHeight.Set(0.75);
    // The offset is written as a share of the film width: 0.3 / 1.5 = 0.2 in the record.
    camera->FilmOffsetX.Set(0.3);
    Add("Cam", '-')->SetNodeAttribute(camera);
    Add("Cam2", '-')->SetNodeAttribute(camera); // one attribute, one record
    DezLight* volume = DezLight::Create(mScene, "Glow");
    // Type 4 goes out under the word POINT, so the light comes back as ePoint and not as type 4.
    volume->LightType.Set(static_cast<DezLight::EType>(4));
    volume->Intensity.Set(100.0);
    volume->Color.Set(DezDouble3(1.0, 0.5, 0.25));
    Add("Glow", '-')->SetNodeAttribute(volume);

    const std::string text = Extract(mScene);
    // Focus distance is scaled twice, by 0.001 and by the 0.01 import scale: 250 becomes 0.0025.
    EXPECT_NE(text.find("[Camera,0,ORTHO,50.000000,1,0.002500,"), std::string::npos) << text;
    // Near and far planes take only the 0.01 scale (12.5 to 0.125, 9000 to 90), while film sizes
    // go from inches to millimetres: 1.5 × 25.4 = 38.1.
    EXPECT_NE(text.find(",MILLIMETERS,0.125000,90.000000,38.100000,19.050000,0.200000,0.000000]\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Node,0,Camera,,0]\n"), std::string::npos);
    EXPECT_NE(text.find("[Node,1,Camera,,0]\n"), std::string::npos);
    // Both nodes name record 0, so a second record would mean the shared attribute was written
    // once per node.
    EXPECT_EQ(text.find("[Camera,1,"), std::string::npos);
    // Intensity is written as a hundredth of the property, 100 as 1, and multiplied back when the
    // scene is built.
    EXPECT_NE(text.find("[Light,0,POINT,1.000000,1.000000,0.500000,0.250000]\n\n"), std::string::npos) << text;

    DezScene* scene = Build(text);
    auto* back = dynamic_cast<DezCamera*>(Find(scene, "Cam")->GetNodeAttribute());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CameraProjectionType.Get(), DezCamera::eOrthogonal);
    EXPECT_TRUE(back->UseDepthOfField.Get());
    EXPECT_NEAR(back->FocusDistance.Get(), 250.0, 1e-9);
    EXPECT_NEAR(back->GetNearPlane(), 12.5, 1e-9);
    EXPECT_NEAR(back->GetFarPlane(), 9000.0, 1e-9);
    EXPECT_NEAR(back->FilmWidth.Get(), 1.5, 1e-9);
    // The ratio is not a field of the record; it follows from the film sizes, 1.5 / 0.75 = 2.
    EXPECT_NEAR(back->FilmAspectRatio.Get(), 2.0, 1e-9);
    EXPECT_NEAR(back->FilmOffsetX.Get(), 0.3, 1e-9);
    EXPECT_EQ(back->GetApertureMode(), DezCamera::eFocalLength);
    // The last camera in key order is the default camera.
    EXPECT_STREQ(scene->GetGlobalSettings()->GetDefaultCamera().Buffer(), "Cam2");
    auto* light = dynamic_cast<DezLight*>(Find(scene, "Glow")->GetNodeAttribute());
    ASSERT_TRUE(light);
    EXPECT_EQ(light->LightType.Get(), DezLight::ePoint);
    EXPECT_DOUBLE_EQ(light->Intensity.Get(), 100.0);
}

// The words of the two records as they are read.
TEST(CameraRecordsTest, WordsRead)
{
    struct Case
    {
        const char* projection;
        const char* aperture;
        // Words match by exact case: "ortho" falls back to perspective (0), and "fov" to the
        // horizontal mode, just as an empty word does.
        int32_t want_projection, want_aperture;
    } cases[] = {{"ORTHO", "MILLIMETERS", 1, DezCamera::eFocalLength},
                 {"ortho", "FOV", 0, DezCamera::eHorizAndVert},
                 {"PERSP", "fov", 0, DezCamera::eHorizontal},
                 {"", "", 0, DezCamera::eHorizontal}};
    for (const Case& c : cases)
    {
        // A fresh map for each case, so no value can be left over from the case before.
        std::map<int, MyCamera> cameras;
        parse_camera_dic(cameras, {"Camera", "3", c.projection, "35", "1", "0", "0", "0", "0", c.aperture, "0", "0",
                                   "0", "0", "0", "0"});
        EXPECT_EQ(cameras[3].projection, c.want_projection) << c.projection;
        EXPECT_EQ(cameras[3].aperture_mode, c.want_aperture) << c.aperture;
        EXPECT_TRUE(cameras[3].use_depth_of_field);
    }
    std::map<int, MyLight> lights;
    const char* words[] = {"POINT", "SUN", "SPOT", "AREA", "VOLUME"};
    const int32_t types[] = {0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i)
    {
        // Each word overwrites the same record 0. VOLUME comes right after AREA, so its 0 can't be
        // a leftover: the record held 3 before.
        parse_light_dic(lights, {"Light", "0", words[i], "1", "0", "0", "0"});
        EXPECT_EQ(lights[0].type, types[i]) << words[i];
    }
}

// Lens keys: an animated focal length samples both channels (a focus-distance curve
// is made in the scene's layer); focus distances come back unchanged; a constant
// channel is thinned to its ends.
TEST_F(CamerasTest, LensKeysBothWays)
{
    DezCamera* camera = DezCamera::Create(mScene, "Lens");
    camera->FocusDistance.Set(300.0);
    Add("Cam", '-')->SetNodeAttribute(camera);
    // The second node shares the attribute, so there must still be a single key list, which both
    // nodes name.
    Add("Twin", '-')->SetNodeAttribute(camera);
    DezAnimStack* stack = DezAnimStack::Create(mScene, "Shot");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base");
    stack->AddMember(layer);
    DezTakeInfo take;
    take.mName = "Shot";
    // Both ends count: frames 0 to 3 give the four samples expected below.
    take.mLocalTimeSpan.Set(Frame(0), Frame(3));
    mScene->SetTakeInfo(take);
    DezAnimCurve* focal = camera->FocalLength.GetCurve(layer, true);
    focal->KeyModifyBegin();
    // The linear ramp from 20 to 80 over three frames passes 40 at frame 1 and 60 at frame 2, the
    // values checked later.
    for (auto [frame, value] : {std::pair{0, 20.0}, {3, 80.0}})
    {
        int i = focal->KeyAdd(Frame(frame));
        focal->KeySetValue(i, static_cast<float>(value));
        focal->KeySetInterpolation(i, DezAnimCurveDef::eInterpolationLinear);
    }
    focal->KeyModifyEnd();

    MyImportOptions options;
    options.import_animation = true;
    MyDictionaries d;
    const std::string text = Extract(mScene, options, &d);
    // With false the lookup creates nothing, so a curve node found here was made by the
    // extraction.
    EXPECT_TRUE(camera->FocusDistance.GetCurveNode(layer, false));
    ASSERT_EQ(d.camera_keys.size(), 1u);
    ASSERT_EQ(d.camera_keys[0].size(), 4u);
    EXPECT_NEAR(d.camera_keys[0][1].focal_length, 40.0, 1e-4);
    EXPECT_NE(text.find("[Node,1,CameraKey,Shot,0]\n"), std::string::npos) << text;

    // Keyed focus distances are sampled × 0.001 × the import scale.
    DezAnimCurve* focus_curve = camera->FocusDistance.GetCurve(layer, false);
    ASSERT_TRUE(focus_curve);
    focus_curve->KeyModifyBegin();
    for (int frame : {0, 3})
    {
        int i = focus_curve->KeyAdd(Frame(frame));
        focus_curve->KeySetValue(i, 300.0f);
        focus_curve->KeySetInterpolation(i, DezAnimCurveDef::eInterpolationLinear);
    }
    focus_curve->KeyModifyEnd();
    // The same scene is extracted again, so the numbering and other state of the first run must
    // not carry over.
    reset_converter_state();
    const std::string keyed = Extract(mScene, options);
    // First of four keys, at frame label 1: the focal length is unscaled, and the focus distance
    // is 300 × 0.001 × 0.01 = 0.003.
    EXPECT_NE(keyed.find("[CameraKey,0,0,4,1,20.000000,0.003000]\n"), std::string::npos) << keyed;
    MyExportOptions back;
    back.simplify = true;
    back.factor = 0.001;
    DezScene* scene = Build(keyed, back);
    auto* built = dynamic_cast<DezCamera*>(Find(scene, "Cam")->GetNodeAttribute());
    ASSERT_TRUE(built);
    DezAnimLayer* built_layer = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    DezAnimCurve* focus = built->FocusDistance.GetCurve(built_layer, false);
    DezAnimCurve* lens = built->FocalLength.GetCurve(built_layer, false);
    ASSERT_TRUE(focus && lens);
    // Four equal samples shrink to the first and last, so index 1 is the key at frame 3.
    EXPECT_EQ(focus->KeyGetCount(), 2);
    EXPECT_NEAR(focus->KeyGetValue(1), 300.0, 1e-3);
    // The ramp is linear but not constant, so simplifying leaves all four keys in place.
    EXPECT_EQ(lens->KeyGetCount(), 4);
    EXPECT_NEAR(lens->Evaluate(Frame(2)), 60.0, 1e-3);
}

// The angles and focal length a perspective camera's record carries are those the
// lens sees: a squeeze ratio widens the horizontal film (0.816 x 0.612 in here).
TEST_F(CamerasTest, RecordsFrameTheSqueezedFilm)
{
    struct Case
    {
        DezCamera::EApertureMode mode;
        // The mode decides which property receives this number; the record must then show the
        // other one derived from it and the film.
        double given; // the focal length or the horizontal angle
        double squeeze;
        // With 35 mm and squeeze 2 the film is 0.816 × 25.4 × 2 = 41.4528 mm wide, and 2 ×
        // atan(41.4528 / 70) = 61.27 degrees. The vertical angle ignores the squeeze and stays at
        // 25.04. Given 40 degrees instead, the focal length is 41.4528 / (2 × tan 20°) = 56.945.
        const char* fields; // focal length; the angle, horizontal and vertical angles
    } cases[] = {
        {DezCamera::eFocalLength, 35.0, 1.0, "35.000000 32.987140 32.987140 25.040836"},
        {DezCamera::eFocalLength, 35.0, 2.0, "35.000000 61.266580 61.266580 25.040836"},
        {DezCamera::eHorizontal, 40.0, 2.0, "56.945316 40.000000 40.000000 15.544417"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + " squeeze " + std::to_string(c.squeeze));
        reset_converter_state();
        // Each case has a scene of its own, so its camera is record 0 and the search below finds
        // the right one.
        DezScene* scene = DezScene::Create(mManager, "");
        DezCamera* camera = DezCamera::Create(scene, "Lens");
        camera->FilmWidth.Set(0.816);
        camera->FilmHeight.Set(0.612);
        camera->SetSqueezeRatio(c.squeeze);
        camera->SetApertureMode(c.mode);
        (c.mode == DezCamera::eFocalLength ? camera->FocalLength : camera->FieldOfView).Set(c.given);
        DezNode* node = DezNode::Create(scene, "Cam");
        node->SetNodeAttribute(camera);
        scene->GetRootNode()->AddChild(node);
        const std::string text = Extract(scene);
        const size_t at = text.find("[Camera,0,");
        ASSERT_NE(at, std::string::npos) << text;
        std::vector<std::string> f;
        // The cut stops before the closing bracket, so the last field stays clean; field 0 is
        // "[Camera" and field 2 the projection.
        std::istringstream words(text.substr(at, text.find(']', at) - at));
        for (std::string word; std::getline(words, word, ',');)
            f.push_back(word);
        // Field 8 is the highest one read below.
        ASSERT_GT(f.size(), 8u);
        EXPECT_EQ(f[2], "PERSP");
        // Fields 4 and 5, the depth-of-field flag and focus distance, are skipped. The comparison
        // is on text, so all six decimals must agree.
        EXPECT_EQ(f[3] + " " + f[6] + " " + f[7] + " " + f[8], c.fields);
    }
}
