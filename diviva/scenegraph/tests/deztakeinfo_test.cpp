// Take infos: defaults, copies with their own layer records, assignment.
#include "diviva/scenegraph/deztakeinfo.h"

#include <gtest/gtest.h>

#include "diviva/objects/dezalloc.h"

using namespace diviva;

namespace
{

// Checks that a take info owns its layer records, so that copying or assigning makes new records
// and either side can go away alone. AddLayer allocates a record and hands it to the take; no test
// deletes one by hand. Filled moves the fields seen in Defaults to other values and
// ExpectFieldsOfFilled tests for those same values, so the two must be changed together.
void AddLayer(DezTakeInfo& take, const char* name, int id)
{
    DezTakeLayerInfo* layer = DezNew<DezTakeLayerInfo>();
    layer->mName = name;
    layer->mId = id;
    take.mLayerInfoList.Add(layer);
}

// The layer ids are 1 and 4 while the positions are 0 and 1, so mixing up id and index would be
// noticed.
DezTakeInfo Filled()
{
    DezTakeInfo take;
    take.mName = "Walk";
    take.mImportName = "WalkStack";
    take.mDescription = "a walk";
    take.mSelect = false;
    take.mLocalTimeSpan = DezTimeSpan(DezTime(10), DezTime(20));
    take.mReferenceTimeSpan = DezTimeSpan(DezTime(5), DezTime(25));
    take.mImportOffset = DezTime(7);
    take.mImportOffsetType = DezTakeInfo::eAbsolute;
    AddLayer(take, "Base", 1);
    AddLayer(take, "Extra", 4);
    take.mCurrentLayer = 1;
    return take;
}

void ExpectFieldsOfFilled(const DezTakeInfo& take)
{
    EXPECT_STREQ(take.mName.Buffer(), "Walk");
    EXPECT_STREQ(take.mImportName.Buffer(), "WalkStack");
    EXPECT_STREQ(take.mDescription.Buffer(), "a walk");
    EXPECT_FALSE(take.mSelect);
    EXPECT_EQ(take.mLocalTimeSpan.mStart.Get(), 10);
    EXPECT_EQ(take.mLocalTimeSpan.mStop.Get(), 20);
    EXPECT_EQ(take.mReferenceTimeSpan.mStart.Get(), 5);
    EXPECT_EQ(take.mReferenceTimeSpan.mStop.Get(), 25);
    EXPECT_EQ(take.mImportOffset.Get(), 7);
    EXPECT_EQ(take.mImportOffsetType, DezTakeInfo::eAbsolute);
    // A wrong count leaves this function before the list is indexed. Only this helper ends; the
    // calling test goes on.
    ASSERT_EQ(take.mLayerInfoList.GetCount(), 2);
    EXPECT_STREQ(take.mLayerInfoList[0]->mName.Buffer(), "Base");
    EXPECT_EQ(take.mLayerInfoList[0]->mId, 1);
    EXPECT_STREQ(take.mLayerInfoList[1]->mName.Buffer(), "Extra");
    EXPECT_EQ(take.mLayerInfoList[1]->mId, 4);
    EXPECT_EQ(take.mCurrentLayer, 1);
}

TEST(TakeInfo, Defaults)
{
    DezTakeInfo take;
    EXPECT_TRUE(take.mName.IsEmpty());
    EXPECT_TRUE(take.mImportName.IsEmpty());
    EXPECT_TRUE(take.mDescription.IsEmpty());
    EXPECT_TRUE(take.mSelect);
    EXPECT_EQ(take.mLocalTimeSpan.mStart.Get(), 0);
    EXPECT_EQ(take.mLocalTimeSpan.mStop.Get(), 0);
    EXPECT_EQ(take.mReferenceTimeSpan.mStart.Get(), 0);
    EXPECT_EQ(take.mReferenceTimeSpan.mStop.Get(), 0);
    EXPECT_EQ(take.mImportOffset.Get(), 0);
    EXPECT_EQ(take.mImportOffsetType, DezTakeInfo::eRelative);
    EXPECT_EQ(take.mLayerInfoList.GetCount(), 0);
    EXPECT_EQ(take.mCurrentLayer, -1);
}

TEST(TakeInfo, CopiesOwnTheirLayers)
{
    // On the heap, so that it can be destroyed before the copy is read. A copy sharing its records
    // would then be left with dangling pointers.
    DezTakeInfo* source = DezNew<DezTakeInfo>(Filled());
    DezTakeInfo copy(*source);
    EXPECT_NE(copy.mLayerInfoList[0], source->mLayerInfoList[0]);
    DezDelete(source);
    ExpectFieldsOfFilled(copy);

    DezTakeInfo assigned;
    // This layer has to disappear: after the assignment the list holds two records, not three.
    AddLayer(assigned, "old", 9);
    assigned = copy;
    ExpectFieldsOfFilled(assigned);
    EXPECT_NE(assigned.mLayerInfoList[1], copy.mLayerInfoList[1]);
}

TEST(TakeInfo, SelfAssignmentKeepsEverything)
{
    DezTakeInfo take = Filled();
    DezTakeInfo& alias = take;
    // Clearing the target's list before copying would lose the layers here, as source and target
    // are one object. CopyLayers, called directly below, must cope with the same case.
    take = alias;
    ExpectFieldsOfFilled(take);
    take.CopyLayers(alias);
    ExpectFieldsOfFilled(take);
}

TEST(TakeInfo, AssigningNoLayersEmptiesTheList)
{
    DezTakeInfo take;
    AddLayer(take, "a", 1);
    AddLayer(take, "b", 2);
    AddLayer(take, "c", 3);
    take.mCurrentLayer = 2;
    DezTakeInfo empty;
    // The index is copied as it stands and not matched against the layers: 5 arrives although the
    // list is empty.
    empty.mCurrentLayer = 5;
    take = empty;
    EXPECT_EQ(take.mLayerInfoList.GetCount(), 0);
    EXPECT_EQ(take.mCurrentLayer, 5);
}

} // namespace
