// The flag letters of a property record and the enum items a user property lists.
#include "diviva/fileio/dezkit/dezpropertyrecords.h"

#include <gtest/gtest.h>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <string>
#include <vector>

namespace diviva::testing
{

// Checks how the flag text of a property record becomes flags, how one character becomes a bit
// mask, and how a "~"-separated list becomes enum items. The first two tests compare plain results
// with literals. The last builds a manager, scene and node, since the items are read back from a
// real property.
TEST(DezScanPropertyFlags, ReadsEachLetterAndTheDigitAfterLockAndMute)
{
    const DezPropertyRecordFlags none = DezScanPropertyFlags("");
    EXPECT_FALSE(none.animatable || none.animated || none.user || none.hidden || none.attribute);
    EXPECT_EQ(none.lock, 0);
    EXPECT_EQ(none.mute, 0);

    // The character after L or M is taken as its value: '3' gives a lock of 3 and 'c' a mute of
    // 12.
    const DezPropertyRecordFlags all = DezScanPropertyFlags("A+UHNL3Mc");
    EXPECT_TRUE(all.animatable && all.animated && all.user && all.hidden && all.attribute);
    EXPECT_EQ(all.lock, 3);
    EXPECT_EQ(all.mute, 12);

    // Unknown letters are passed over; a lock letter at the end stands for every bit.
    const DezPropertyRecordFlags tail = DezScanPropertyFlags("xAL");
    EXPECT_TRUE(tail.animatable);
    EXPECT_FALSE(tail.user);
    EXPECT_EQ(tail.lock, 15);
}

TEST(DezGetFlagsFromChar, DigitsAndLettersGiveTheirValueAnythingElseEveryBit)
{
    // The cases sit on both sides of each range: '1' to '9' and 'a' to 'e' give 1 to 14, while
    // '0', 'A' and the terminator fall to 15.
    const struct
    {
        char c;
        int bits;
    } cases[] = {{'1', 1}, {'9', 9}, {'a', 10}, {'e', 14}, {'0', 15}, {'f', 15}, {'\0', 15}, {'A', 15}};
    for (const auto& one : cases)
        EXPECT_EQ(DezGetFlagsFromChar(one.c), one.bits) << int(one.c);
}

TEST(DezAddEnumItems, EmptyItemsCountOnlyWhereTheGenerationKeepsThem)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezNode* node = DezNode::Create(scene, "n");
    // In "a~~b~" the gap between the separators is an item when empties are kept, but nothing is
    // added after the final "~".
    const struct
    {
        const char* items;
        bool keepEmpty;
        std::vector<std::string> added;
    } cases[] = {
        {"", true, {}},
        {"a~b", false, {"a", "b"}},
        {"a~~b~", true, {"a", "", "b"}},
        {"a~~b~", false, {"a", "b"}},
        {"~a", true, {"", "a"}},
        {"~a", false, {"a"}},
    };
    int index = 0;
    for (const auto& one : cases)
    {
        const std::string name = "e" + std::to_string(index++);
        // A property of its own per case, so no items carry over from the case before.
        DezProperty property = DezProperty::Create(node, DezEnumDT, name.c_str(), "", false);
        ASSERT_TRUE(property.IsValid());
        DezAddEnumItems(property, one.items, one.keepEmpty);
        std::vector<std::string> added;
        for (int i = 0; i < property.GetEnumCount(); ++i)
            added.emplace_back(property.GetEnumValue(i));
        EXPECT_EQ(added, one.added) << one.items << " " << one.keepEmpty;
    }
    manager->Destroy();
}

} // namespace diviva::testing
