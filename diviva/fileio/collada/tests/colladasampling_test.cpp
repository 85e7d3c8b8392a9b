// Single-matrix animation export: a span past the bound on samples fails the write
// with a message and leaves no file.
#include "colladafixture.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/tests/animatednodes.h"

#include <filesystem>
#include <string>

using namespace diviva;
using namespace diviva::testing;

using ColladaSampling = ColladaTest;

TEST_F(ColladaSampling, AFarKeyFailsTheWriteAndLeavesNoFile)
{
    DezAnimStack* stack = DezAnimStack::Create(mScene, "Take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base");
    stack->AddMember(layer);
    DezNode* parent = Animated(mScene, layer, mScene->GetRootNode(), "near", kKeyTimes, 1.0f);
    Animated(mScene, layer, parent, "far", {0.0, 30000000.0}, 2.0f);
    FillColladaWriterIOSettings(*mSettings);
    DezWriterCollada writer(*mManager, 8, mStatus);
    writer.SetIOSettings(mSettings);
    std::string path = Path("out.dae");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    EXPECT_FALSE(writer.Write(mScene));
    writer.FileClose();
    EXPECT_FALSE(std::filesystem::exists(path));
    // The parent's span holds its child's: it is the first past the bound.
    EXPECT_EQ(std::string(mStatus.GetErrorString()),
              "The animation of node \"near\" spans 0 s to 30000000 s: 900000001 frames of 2 nodes pass the bound of "
              "100000000 samples");
}
