// Animation through the real runs and a DEZ 7 file: text → DEZ (binary and ASCII)
// → text with sampling switched on gives the same records, frames and counts, with
// key values within what single-precision keys keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;
using scenebridge::testing::Slurp;

namespace
{

DezTime At24(int frame)
{
    DezTime t;
    t.SetSecondDouble(frame / 24.0);
    return t;
}

void Keys(DezProperty& property, DezAnimLayer* layer, const char* channel, double (*value)(int))
{
    DezAnimCurve* curve = property.GetCurve(layer, property.GetName().Buffer(), channel, true);
    curve->KeyModifyBegin();
    for (int f = 0; f < 10; ++f)
    {
        const int index = curve->KeyAdd(At24(f));
        curve->KeySetValue(index, static_cast<float>(value(f)));
        curve->KeySetInterpolation(index, DezAnimCurveDef::eInterpolationLinear);
    }
    curve->KeyModifyEnd();
}

// The records of the key sections, split into fields.
std::vector<std::vector<std::string>> KeyRecords(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    for (const std::string& line : split(text, "\n"))
        if (line.rfind("[PoseKey,", 0) == 0 || line.rfind("[CameraKey,", 0) == 0 || line.rfind("[Camera,", 0) == 0 ||
            line.rfind("[Light,", 0) == 0 || (line.rfind("[Node,", 0) == 0 && line.find("Key,") != std::string::npos))
            records.push_back(split(line.substr(1, line.size() - 2), ","));
    return records;
}

struct AnimRoundTripTest : SceneFixture
{
    void SetUp() override
    {
        SceneFixture::SetUp();
        mFolder = TempFolder();
        ASSERT_FALSE(mFolder.empty());
    }
    std::string mFolder;
};

} // namespace

TEST_F(AnimRoundTripTest, TextDezTextKeepsTheKeys)
{
    mScene->GetGlobalSettings()->SetTimeMode(DezTime::eFrames24);
    DezCamera* camera = DezCamera::Create(mScene, "Lens");
    DezNode* cam = Add("Cam", '-');
    cam->SetNodeAttribute(camera);
    Move(cam, 0, -500, 100);
    DezLight* light = DezLight::Create(mScene, "Sun");
    light->LightType.Set(static_cast<DezLight::EType>(1));
    Add("Sun", '-')->SetNodeAttribute(light);
    // After the camera and the light, as the export run places them under the root.
    DezNode* rig = Add("Rig", 'n');
    DezNode* upper = Add("Upper", 'b', rig);
    DezNode* lower = Add("Lower", 'b', upper);
    Move(lower, 0, 0, 40);
    const char* stacks[] = {"Walk", "Run"};
    for (int s = 0; s < 2; ++s)
    {
        DezAnimStack* stack = DezAnimStack::Create(mScene, stacks[s]);
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base");
        stack->AddMember(layer);
        if (s == 0)
        {
            Keys(upper->LclRotation, layer, "X", [](int f) { return 4.5 * f; });
            Keys(lower->LclTranslation, layer, "Z", [](int f) { return 40.0 + f; });
            Keys(camera->FocalLength, layer, nullptr, [](int f) { return 35.0 + 2.5 * f; });
        }
        else
            Keys(lower->LclRotation, layer, "Y", [](int f) { return -3.0 * f; });
    }
    MyImportOptions options;
    options.import_animation = true;
    const std::string first = Extract(mScene, options);
    ASSERT_NE(first.find("[PoseKey,"), std::string::npos);
    ASSERT_NE(first.find("[CameraKey,0,9,10,10,"), std::string::npos) << first;
    const std::string text = mFolder + "/in.txt";
    std::ofstream(text) << first;
    // The runs make their own managers; the DEZ 7 reader keeps animation stacks only
    // while its manager is the one alive, as in a conversion process.
    for (const char* format : {"binary", "ascii"})
    {
        SCOPED_TRACE(format);
        const std::string dez = mFolder + "/scene_" + format + ".dez";
        const std::string back = mFolder + "/back_" + format + ".txt";
        reset_converter_state();
        ASSERT_EQ(export_dez_scene(text, dez, std::string("DEZ ") + format + " (*.dez)", "DEZ202000", "MayaZUp", false,
                                   false, false, false, "Blender", false, false, 0.0, "Unity"),
                  0);
        reset_converter_state();
        ASSERT_EQ(import_dez_scene(dez, back, false, true, false, false, false, false, "Blender"), 0);
        const auto want = KeyRecords(first);
        const auto got = KeyRecords(Slurp(back));
        ASSERT_EQ(got.size(), want.size()) << Slurp(back);
        for (size_t r = 0; r < want.size(); ++r)
        {
            ASSERT_EQ(got[r].size(), want[r].size()) << r;
            // Words, indices, positions, counts and frames exactly; the values (the
            // fields with a decimal point) within single precision.
            for (size_t i = 0; i < want[r].size(); ++i)
            {
                if (want[r][i].find('.') == std::string::npos)
                {
                    EXPECT_EQ(got[r][i], want[r][i]) << r << " " << i;
                }
                else
                {
                    EXPECT_NEAR(std::strtod(got[r][i].c_str(), nullptr), std::strtod(want[r][i].c_str(), nullptr),
                                1e-5)
                        << r << " " << i;
                }
            }
        }
    }
}
