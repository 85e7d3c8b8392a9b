// Moving a take's node animation by an import offset.
#include "diviva/fileio/dezkit/dezreaderanimation.h"

#include <gtest/gtest.h>

#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/tests/animatednodes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva::testing
{

// Checks the shift reported for a take when the scene's only node has no animation: an absolute
// offset has no start to be measured from and gives 0, while a relative one comes back as passed,
// here 3 seconds.
TEST(DezShiftNodeAnimation, AnAbsoluteOffsetOverNothingAnimatedShiftsNothing)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "t");
    DezNode::Create(scene, "still");
    EXPECT_EQ(DezShiftNodeAnimation(*scene, stack, DezTakeInfo::eAbsolute, Seconds(3)).Get(), 0);
    EXPECT_EQ(DezShiftNodeAnimation(*scene, stack, DezTakeInfo::eRelative, Seconds(3)), Seconds(3));
    // Destroyed last, since scene, stack and node were all created under this manager.
    manager->Destroy();
}

} // namespace diviva::testing
