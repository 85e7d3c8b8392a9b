// The import road over DEZ 7 files: a scene written by the DEZ 7 writer (binary
// and ASCII) comes back through the importer and the scene walk as the text that
// the scene in memory gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "converter/importrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

struct Dez7ImportTest : SceneFixture
{
    std::string Extract(DezScene* scene)
    {
        MyDictionaries d;
        EXPECT_TRUE(extract_scene(scene, MyImportOptions(), "in.dez", d));
        MyTextWriter out;
        save_scene_text(out, d);
        return out.text();
    }
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Dez7ImportTest, NullsSkeletonsCamerasAndLightsConvertEndToEnd)
{
    DezNode* top = Add("Top", 'n');
    Move(top, 100, -50, 25);
    DezNode* rig = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', rig);
    Move(hip, 0, 0, 100);
    Add("Leg", 'b', hip);
    DezNode* cam = Add("Cam", '-');
    cam->SetNodeAttribute(DezCamera::Create(mScene, "Cam"));
    Move(cam, 0, -500, 100);
    DezNode* lamp = Add("Lamp", '-', top);
    auto* light = DezLight::Create(mScene, "Lamp");
    light->Intensity.Set(250.0);
    lamp->SetNodeAttribute(light);
    const std::string expected = Extract(mScene);

    for (int writer : {0, 1})
    {
        SCOPED_TRACE(writer);
        char dez[] = "/tmp/dez7importXXXXXX";
        const int fd = mkstemp(dez);
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string dezPath = std::string(dez) + ".dez";
        const std::string txtPath = std::string(dez) + ".txt";
        DezExporter* exporter = DezExporter::Create(mManager, "");
        ASSERT_TRUE(exporter->Initialize(dezPath.c_str(), writer));
        ASSERT_TRUE(exporter->Export(mScene)) << exporter->GetStatus().GetErrorString();
        exporter->Destroy();

        ASSERT_EQ(import_dez_scene(dezPath, txtPath, false, false, false, false, false, false, "OFF"), 0);
        EXPECT_EQ(Slurp(txtPath), expected);
        std::remove(dez);
        std::remove(dezPath.c_str());
        std::remove(txtPath.c_str());
    }
}

} // namespace
