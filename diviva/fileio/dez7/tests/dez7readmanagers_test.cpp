// Reading while more than one manager lives in the process.
#include <gtest/gtest.h>

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/objects/dezmanager.h"

namespace diviva::testing
{

// Writes a stack with one layer to a binary file and reads it back through mManager while a second
// manager is alive.
TEST_F(Dez7ReaderTest, StacksAreReadWhileAnotherManagerLives)
{
    // Not passed to anything: it just has to exist from before the write until the stacks of the
    // read scene have been counted by type.
    DezManager* other = DezManager::Create();
    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    bool written = false;
    WriteFile(mScene, DezWriterDez7::eBinary, "DEZ202000", &written, "stacks.dez");
    ASSERT_TRUE(written) << mStatus.GetErrorString();
    bool ok = false;
    DezScene* scene = ReadScene(Path("stacks.dez"), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    EXPECT_EQ(scene->GetSrcObjectCount<DezAnimStack>(), 1);
    other->Destroy();
}

} // namespace diviva::testing
