// Lines: validated point indices and end points, index array sizing, copies.
#include "diviva/geometry/dezline.h"

#include <gtest/gtest.h>

#include "diviva/geometry/dezlayer.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace
{

// Each test starts from its own manager and one empty line made through it. Tests create further
// lines and nodes through the same manager and destroy none of them; the only clean-up is the
// manager's Destroy.
struct LineTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mLine = DezLine::Create(mManager, "line");
        // A fatal failure here makes GoogleTest skip the test body, so the tests use mLine without
        // checking it again.
        ASSERT_NE(mLine, nullptr);
    }
    void TearDown() override { mManager->Destroy(); }
    // Makes points 0 to 3, so 3 is the largest index the line accepts and 4 the first it refuses.
    void FourPoints()
    {
        for (int i = 0; i < 4; ++i)
            mLine->SetControlPointAt(DezVector4(i, 0, 0), i);
    }
    DezManager* mManager = nullptr;
    DezLine* mLine = nullptr;
};

} // namespace

TEST_F(LineTest, NewLineIsEmptyAndReportsItsKind)
{
    EXPECT_EQ(mLine->GetControlPointsCount(), 0);
    EXPECT_EQ(mLine->GetIndexArraySize(), 0);
    EXPECT_EQ(mLine->GetEndPointCount(), 0);
    EXPECT_EQ(mLine->GetLayerCount(), 0);
    EXPECT_FALSE(mLine->Renderable.Get());
    EXPECT_EQ(mLine->GetAttributeType(), DezNodeAttribute::eLine);
    EXPECT_STREQ(mLine->GetTypeName(), "Line");
    // Without control points every index is refused.
    EXPECT_FALSE(mLine->AddPointIndex(0));

    DezNode* node = DezNode::Create(mManager, "node");
    node->SetNodeAttribute(mLine);
    EXPECT_EQ(node->GetLine(), mLine);
    EXPECT_EQ(node->GetGeometry(), mLine);
}

TEST_F(LineTest, PointIndicesMustNameControlPoints)
{
    FourPoints();
    struct Case
    {
        int index;
        bool accepted;
    };
    for (const Case& c : {Case{3, true}, Case{4, false}, Case{-1, false}, Case{0, true}})
        EXPECT_EQ(mLine->AddPointIndex(c.index), c.accepted) << c.index;
    // The two refused indices must leave no entry behind; the array holds 3, 0.
    EXPECT_EQ(mLine->GetIndexArraySize(), 2);

    // As an end point the new last position ends a segment.
    EXPECT_TRUE(mLine->AddPointIndex(2, true));
    EXPECT_EQ(mLine->GetPointIndexAt(2), 2);
    ASSERT_EQ(mLine->GetEndPointCount(), 1);
    // An end point is a position in the index array, not a control point. Here both are 2; the
    // copy test tells them apart.
    EXPECT_EQ(mLine->GetEndPointAt(0), 2);

    EXPECT_EQ(mLine->GetPointIndexAt(-1), -1);
    EXPECT_EQ(mLine->GetPointIndexAt(mLine->GetIndexArraySize()), -1);
    EXPECT_EQ(mLine->GetEndPointAt(mLine->GetEndPointCount()), -1);
    EXPECT_EQ(mLine->GetEndPointAt(-1), -1);
}

TEST_F(LineTest, EndPointsIncreaseInsideTheIndexArray)
{
    FourPoints();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(mLine->AddPointIndex(i));
    // End points must rise strictly and stay below the array size of 4. A refusal leaves the last
    // end point at 2, so 3 still fits afterwards.
    EXPECT_TRUE(mLine->AddEndPoint(2));
    EXPECT_FALSE(mLine->AddEndPoint(2));
    EXPECT_FALSE(mLine->AddEndPoint(1));
    EXPECT_FALSE(mLine->AddEndPoint(4));
    EXPECT_FALSE(mLine->AddEndPoint(-1));
    EXPECT_TRUE(mLine->AddEndPoint(3));
    EXPECT_EQ(mLine->GetEndPointCount(), 2);
}

TEST_F(LineTest, SetPointIndexAtNeedsASizedArray)
{
    FourPoints();
    // Arguments are the control point, then the position. Point 1 exists, but the array is still
    // empty, so position 0 is refused.
    EXPECT_FALSE(mLine->SetPointIndexAt(1, 0));
    mLine->SetIndexArraySize(3);
    EXPECT_TRUE(mLine->SetPointIndexAt(1, 0));
    EXPECT_EQ(mLine->GetPointIndexAt(0), 1);
    EXPECT_EQ(mLine->GetPointIndexAt(1), 0);
    EXPECT_EQ(mLine->GetPointIndexAt(2), 0);
    // One bound at a time: first a missing control point at a valid position, then a valid point
    // at position 3 of an array of three.
    EXPECT_FALSE(mLine->SetPointIndexAt(4, 1));
    EXPECT_FALSE(mLine->SetPointIndexAt(1, 3));
    // The index is stored even when the end point is refused.
    EXPECT_TRUE(mLine->SetPointIndexAt(3, 2, true));
    // Position 2 is already an end point, so 1 would step backwards.
    EXPECT_FALSE(mLine->SetPointIndexAt(2, 1, true));
    EXPECT_EQ(mLine->GetPointIndexAt(1), 2);
    EXPECT_EQ(mLine->GetEndPointCount(), 1);
}

TEST_F(LineTest, ResizingZeroesNewEntriesAndKeepsEndPoints)
{
    FourPoints();
    mLine->AddPointIndex(3);
    mLine->AddPointIndex(3, true);
    // A negative size is ignored rather than taken as zero.
    mLine->SetIndexArraySize(-1);
    EXPECT_EQ(mLine->GetIndexArraySize(), 2);
    // Removal leaves old values in the spare capacity; growing must not expose them.
    mLine->mPointIndexArray.Reserve(8);
    // Written straight into the member array so that slots 2 and 3 hold a stale 3, which a missing
    // zero fill would show.
    mLine->mPointIndexArray.Add(3);
    mLine->mPointIndexArray.Add(3);
    mLine->mPointIndexArray.RemoveLast();
    mLine->mPointIndexArray.RemoveLast();
    mLine->SetIndexArraySize(8);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(mLine->GetPointIndexAt(i), 0) << i;
    mLine->SetIndexArraySize(0);
    EXPECT_EQ(mLine->GetIndexArraySize(), 0);
    // Emptying the index array keeps the end point recorded for position 1; Reset clears both.
    EXPECT_EQ(mLine->GetEndPointCount(), 1);
}

TEST_F(LineTest, CopyTakesPointsIndicesAndEndPoints)
{
    FourPoints();
    mLine->AddPointIndex(1);
    mLine->AddPointIndex(2, true);
    mLine->Renderable.Set(true);
    DezLine* copy = DezLine::Create(mManager, "copy");
    // Setting point 6 grows the copy to seven points, which makes indices 5 and 6 valid. The copy
    // then holds more points and end points than the source, so leftovers would be noticed.
    copy->SetControlPointAt(DezVector4(9, 9, 9), 6);
    copy->AddPointIndex(5, true);
    copy->AddPointIndex(6, true);
    copy->Copy(*mLine);
    EXPECT_EQ(copy->GetControlPointsCount(), 4);
    ASSERT_EQ(copy->GetIndexArraySize(), 2);
    EXPECT_EQ(copy->GetPointIndexAt(0), 1);
    EXPECT_EQ(copy->GetPointIndexAt(1), 2);
    ASSERT_EQ(copy->GetEndPointCount(), 1);
    // The end point is position 1, while the index stored there is 2.
    EXPECT_EQ(copy->GetEndPointAt(0), 1);
    EXPECT_TRUE(copy->Renderable.Get());

    // An empty source empties the copy; Reset frees everything.
    DezLine* empty = DezLine::Create(mManager, "empty");
    copy->Copy(*empty);
    EXPECT_EQ(copy->GetIndexArraySize(), 0);
    EXPECT_EQ(copy->GetEndPointCount(), 0);
    // Gives Reset a layer to remove, as the line had none.
    mLine->CreateLayer();
    mLine->Reset();
    EXPECT_EQ(mLine->GetControlPointsCount(), 0);
    EXPECT_EQ(mLine->GetIndexArraySize(), 0);
    EXPECT_EQ(mLine->GetEndPointCount(), 0);
    EXPECT_EQ(mLine->GetLayerCount(), 0);
}
