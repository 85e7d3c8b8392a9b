// Camera switcher: its index property and its owned list of camera names.
#include <gtest/gtest.h>

#include <cstring>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"

using namespace diviva;

// A switcher needs only a manager, so each test creates its own. The tests cover its two pieces of
// state, an index held in a property and a list of names held by the object, and how both behave
// on clearing, copying and destruction. The struct is at global scope, so its name must stay
// unique among the tests linked into one program.
struct CameraSwitcherTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

TEST_F(CameraSwitcherTest, NewSwitcher)
{
    DezCameraSwitcher* switcher = DezCameraSwitcher::Create(mManager, "switcher");
    ASSERT_NE(switcher, nullptr);
    EXPECT_EQ(switcher->GetAttributeType(), 9);
    EXPECT_STREQ(switcher->GetTypeName(), "CameraSwitcher");
    EXPECT_EQ(switcher->GetTypeFlags().GetCount(), 0);
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 1);
    EXPECT_STREQ(switcher->CameraIndex.GetNameAsCStr(), "Camera Index");
    EXPECT_STREQ(switcher->CameraIndex.GetPropertyDataType().GetName(), "Integer");
    EXPECT_TRUE(switcher->CameraIndex.GetFlag(DezPropertyFlags::eStatic));
    EXPECT_TRUE(switcher->CameraIndex.GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_EQ(switcher->GetCameraNameCount(), 0u);
    // Past the end the name is empty, never a bad pointer.
    EXPECT_STREQ(switcher->GetCameraName(0), "");
    // Clearing an empty list is allowed and changes nothing.
    switcher->ClearCameraNames();
    EXPECT_EQ(switcher->GetCameraNameCount(), 0u);

    // The index is stored as given: a negative one is neither refused nor clamped.
    switcher->SetDefaultCameraIndex(-4);
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), -4);
    DezCameraSwitcher* second = DezCameraSwitcher::Create(mManager, "second");
    // The second switcher still starts at 1, so setting the index on one object does not change
    // the default for others.
    EXPECT_EQ(second->GetDefaultCameraIndex(), 1);
}

// One buffer is used again for each name, so a list that kept the pointer would show the buffer's
// last text for every entry.
TEST_F(CameraSwitcherTest, NamesAreOwnedCopies)
{
    DezCameraSwitcher* switcher = DezCameraSwitcher::Create(mManager, "switcher");
    char buffer[8];
    std::strcpy(buffer, "A");
    switcher->AddCameraName(buffer);
    std::strcpy(buffer, "B");
    switcher->AddCameraName(buffer);
    std::strcpy(buffer, "Z");
    // Null is not skipped: it takes a place in the list as an empty name, which is why the count
    // becomes 3.
    switcher->AddCameraName(nullptr);
    ASSERT_EQ(switcher->GetCameraNameCount(), 3u);
    EXPECT_STREQ(switcher->GetCameraName(0), "A");
    EXPECT_STREQ(switcher->GetCameraName(1), "B");
    // Index 2 is the stored empty name and index 3 lies past the end. Both read as "", so only the
    // count tells them apart.
    EXPECT_STREQ(switcher->GetCameraName(2), "");
    EXPECT_STREQ(switcher->GetCameraName(3), "");
    switcher->ClearCameraNames();
    EXPECT_EQ(switcher->GetCameraNameCount(), 0u);
    switcher->AddCameraName("again");
    EXPECT_STREQ(switcher->GetCameraName(0), "again");
    // Names still held are freed with the object (checked by the leak sanitizer).
    switcher->Destroy();
}

// Copy replaces the whole state: "A" is gone and not followed by "X" and "Y", and index and object
// name come from the source too.
TEST_F(CameraSwitcherTest, CopyReplacesNamesAndIndex)
{
    DezCameraSwitcher* source = DezCameraSwitcher::Create(mManager, "source");
    source->AddCameraName("X");
    source->AddCameraName("Y");
    source->SetDefaultCameraIndex(2);
    DezCameraSwitcher* target = DezCameraSwitcher::Create(mManager, "target");
    target->AddCameraName("A");
    target->Copy(*source);
    ASSERT_EQ(target->GetCameraNameCount(), 2u);
    EXPECT_STREQ(target->GetCameraName(0), "X");
    EXPECT_STREQ(target->GetCameraName(1), "Y");
    EXPECT_EQ(target->GetDefaultCameraIndex(), 2);
    EXPECT_STREQ(target->GetName(), "source");
    // The copies are the target's own.
    source->ClearCameraNames();
    EXPECT_STREQ(target->GetCameraName(1), "Y");

    // Another class, or the switcher itself, changes nothing.
    DezCamera* camera = DezCamera::Create(mManager, "camera");
    // A camera is not a switcher, so it has no names to give and the target keeps its own.
    target->Copy(*camera);
    // If a self-copy cleared the target's list before reading the source's, it would lose every
    // name.
    target->Copy(*target);
    ASSERT_EQ(target->GetCameraNameCount(), 2u);
    EXPECT_STREQ(target->GetCameraName(0), "X");
}
