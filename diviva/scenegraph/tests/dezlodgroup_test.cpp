// Level-of-detail groups: thresholds as distances or percentages, display levels,
// counting of levels read from files, copies.
#include "diviva/scenegraph/dezlodgroup.h"

#include <gtest/gtest.h>

#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Gives each test an empty group in a fresh manager. The fatal check in SetUp keeps a test body
// from running on a null group.
struct LodGroupTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mGroup = DezLODGroup::Create(mManager, "lod");
        ASSERT_NE(mGroup, nullptr);
    }
    void TearDown() override { mManager->Destroy(); }
    DezProperty Thresholds() const { return mGroup->FindProperty("Thresholds"); }
    // Looks the level up by its path, such as Thresholds|Level0, past the group's own methods. The
    // result is an invalid property when no such child exists, which is how the tests see that a
    // refused call stored nothing.
    DezProperty Level(int i) const
    {
        return mGroup->FindPropertyHierarchical(("Thresholds|Level" + std::to_string(i)).c_str());
    }
    DezManager* mManager = nullptr;
    DezLODGroup* mGroup = nullptr;
};

// Fixes the unit to centimetres, so comparing two distances in these tests involves no conversion.
DezDistance Cm(float value)
{
    return DezDistance(value, DezSystemUnit::cm);
}

} // namespace

TEST_F(LodGroupTest, NewGroup)
{
    EXPECT_EQ(mGroup->GetNumThresholds(), 0);
    EXPECT_EQ(mGroup->GetNumDisplayLevels(), 0);
    EXPECT_EQ(mGroup->MinDistance.Get(), -100.0);
    EXPECT_EQ(mGroup->MaxDistance.Get(), 100.0);
    EXPECT_FALSE(mGroup->ThresholdsUsedAsPercentage.Get());
    EXPECT_FALSE(mGroup->MinMaxDistance.Get());
    EXPECT_FALSE(mGroup->WorldSpace.Get());
    // The literal pins the numeric value of the type, so an enumerator inserted before it would be
    // noticed here.
    EXPECT_EQ(mGroup->GetAttributeType(), 18);
    EXPECT_STREQ(mGroup->GetTypeName(), "LodGroup");
    const DezStringList flags = mGroup->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "LodGroup");
    // The two parent properties are there before the first level is added, so code that stores
    // levels directly has something to attach them to.
    EXPECT_TRUE(Thresholds().IsValid());
    EXPECT_TRUE(mGroup->FindProperty("DisplayLevels").IsValid());

    DezScene* scene = DezScene::Create(mManager, "scene");
    DezNode* node = DezNode::Create(scene, "node");
    node->SetNodeAttribute(mGroup);
    EXPECT_EQ(node->GetLodGroup(), mGroup);
    EXPECT_EQ(DezScene::ConvertAttributeTypeToClassID(DezNodeAttribute::eLODGroup), DezLODGroup::ClassId);
}

TEST_F(LodGroupTest, ThresholdKindMustMatchTheMode)
{
    // Distances.
    EXPECT_TRUE(mGroup->AddThreshold(Cm(10.0f)));
    EXPECT_TRUE(Level(0).IsValid());
    EXPECT_FALSE(mGroup->AddThreshold(50.0));
    // The refused percentage must leave no child behind, since a stray Level1 would be picked up
    // as a threshold by a later count.
    EXPECT_FALSE(Level(1).IsValid());
    DezDistance distance;
    // Starts at -1, a value the call cannot produce from a 10 cm threshold, so a write is visible
    // even though the call returns false.
    double percentage = -1.0;
    EXPECT_TRUE(mGroup->GetThreshold(0, distance));
    EXPECT_EQ(distance, Cm(10.0f));
    EXPECT_FALSE(mGroup->GetThreshold(0, percentage));
    EXPECT_EQ(percentage, 10.0); // written all the same

    // Percentages.
    DezLODGroup* group = DezLODGroup::Create(mManager, "percent");
    // The mode has to be set before the first threshold, because it decides which kind of
    // threshold is accepted.
    group->ThresholdsUsedAsPercentage.Set(true);
    EXPECT_FALSE(group->AddThreshold(Cm(10.0f)));
    EXPECT_EQ(group->GetNumThresholds(), 0);
    EXPECT_TRUE(group->AddThreshold(50.0));
    EXPECT_TRUE(group->GetThreshold(0, percentage));
    EXPECT_EQ(percentage, 50.0);
    EXPECT_FALSE(group->GetThreshold(0, distance));
    EXPECT_EQ(distance, Cm(50.0f));
    EXPECT_TRUE(group->AddThreshold(0.1));
    EXPECT_TRUE(group->GetThreshold(1, percentage));
    // A percentage is stored as a float. 50 survives that exactly, while 0.1 comes back as about
    // 0.1000000015, so the expected value takes the same detour.
    EXPECT_EQ(percentage, static_cast<double>(0.1f));
}

TEST_F(LodGroupTest, LevelsReplaceAppendOrRefuse)
{
    // The rows run in order on one group. A level below the count replaces, a level equal to the
    // count appends, and others are refused. With one threshold stored, level 3 would leave a gap
    // and fails, while level 1 appends and makes two.
    const struct
    {
        int level;
        bool stored;
        int count; // thresholds afterwards
    } cases[] = {{0, true, 1}, {3, false, 1}, {-1, false, 1}, {1, true, 2}, {0, true, 2}, {2, true, 3}};
    float value = 1.0f;
    for (const auto& c : cases)
    {
        EXPECT_EQ(mGroup->SetThreshold(c.level, Cm(value)), c.stored) << c.level;
        EXPECT_EQ(mGroup->GetNumThresholds(), c.count) << c.level;
        DezDistance read;
        if (c.stored)
        {
            EXPECT_TRUE(mGroup->GetThreshold(c.level, read));
            EXPECT_EQ(read.value(), value);
        }
        // Grows after refused rows too, so each row has its own value. The fifth row writes 5 over
        // the 1 from the first row, which proves a replacement.
        value += 1.0f;
    }
    EXPECT_FALSE(Level(3).IsValid());
    DezDistance read;
    EXPECT_FALSE(mGroup->GetThreshold(3, read));
    EXPECT_FALSE(mGroup->GetThreshold(-1, read));

    // Display levels follow the same rule; reading the level at the count fails.
    DezLODGroup::EDisplayLevel shown = DezLODGroup::eUseLOD;
    // An empty group has no level 0 to read, although level 0 is a valid place to append.
    EXPECT_FALSE(mGroup->GetDisplayLevel(0, shown));
    EXPECT_TRUE(mGroup->AddDisplayLevel(DezLODGroup::eShow));
    EXPECT_TRUE(mGroup->AddDisplayLevel(DezLODGroup::eHide));
    EXPECT_FALSE(mGroup->SetDisplayLevel(5, DezLODGroup::eShow));
    // The level is not checked against the enumerators: 7 is stored and read back unchanged.
    EXPECT_TRUE(mGroup->SetDisplayLevel(0, static_cast<DezLODGroup::EDisplayLevel>(7)));
    EXPECT_EQ(mGroup->GetNumDisplayLevels(), 2);
    EXPECT_TRUE(mGroup->GetDisplayLevel(0, shown));
    EXPECT_EQ(shown, 7);
    EXPECT_TRUE(mGroup->GetDisplayLevel(1, shown));
    EXPECT_EQ(shown, DezLODGroup::eHide);
    EXPECT_FALSE(mGroup->GetDisplayLevel(2, shown));
    EXPECT_FALSE(mGroup->GetDisplayLevel(-1, shown));
}

TEST_F(LodGroupTest, LevelsStoredDirectlyAreCountedOnFirstUse)
{
    // A reader stores the children itself.
    DezProperty thresholds = Thresholds();
    for (int i = 0; i < 2; ++i)
    {
        // Makes Level0 with 5 cm and Level1 with 10 cm directly under the parent property. The
        // names must follow this pattern from 0 upwards for the group to find them.
        DezProperty child =
            DezProperty::Create(thresholds, DezDistanceDT, ("Level" + std::to_string(i)).c_str());
        child.Set(Cm(5.0f * (i + 1)));
    }
    // The first request for the count is what makes the group look at its children. The result is
    // kept from then on.
    EXPECT_EQ(mGroup->GetNumThresholds(), 2);
    DezDistance read;
    EXPECT_TRUE(mGroup->GetThreshold(1, read));
    EXPECT_EQ(read.value(), 10.0f);
    // Once counted, a child stored behind the group's back is not seen until an
    // append through the group reaches its level: then it is counted and readable.
    DezProperty::Create(thresholds, DezDistanceDT, "Level2").Set(Cm(99.0f));
    EXPECT_EQ(mGroup->GetNumThresholds(), 2);
    // The append goes to level 2, where a child already exists. That child is reused and its 99
    // overwritten with 15, so the count grows by one and not by two.
    EXPECT_TRUE(mGroup->AddThreshold(Cm(15.0f)));
    EXPECT_EQ(mGroup->GetNumThresholds(), 3);
    EXPECT_TRUE(mGroup->GetThreshold(2, read));
    EXPECT_EQ(read.value(), 15.0f);
}

TEST_F(LodGroupTest, CopyReadsTheSourceThresholds)
{
    mGroup->AddThreshold(Cm(10.0f));
    mGroup->AddThreshold(Cm(20.0f));
    mGroup->AddDisplayLevel(DezLODGroup::eHide);
    mGroup->MaxDistance.Set(7.0);

    DezLODGroup* copy = DezLODGroup::Create(mManager, "copy");
    copy->AddThreshold(Cm(1.0f));
    // The request fills the copy's cached count with 1. Without it the test could not show that
    // copying discards that cache: a stale count would hide the second threshold.
    ASSERT_EQ(copy->GetNumThresholds(), 1); // cached before the copy
    copy->Copy(*mGroup);
    EXPECT_EQ(copy->MaxDistance.Get(), 7.0);
    ASSERT_EQ(copy->GetNumThresholds(), 2);
    DezDistance read;
    EXPECT_TRUE(copy->GetThreshold(0, read));
    EXPECT_EQ(read.value(), 10.0f);
    EXPECT_TRUE(copy->GetThreshold(1, read));
    EXPECT_EQ(read.value(), 20.0f);
    DezLODGroup::EDisplayLevel shown = DezLODGroup::eUseLOD;
    EXPECT_TRUE(copy->GetDisplayLevel(0, shown));
    EXPECT_EQ(shown, DezLODGroup::eHide);
    // Each keeps its own levels.
    copy->SetThreshold(0, Cm(3.0f));
    EXPECT_TRUE(mGroup->GetThreshold(0, read));
    EXPECT_EQ(read.value(), 10.0f);
}
