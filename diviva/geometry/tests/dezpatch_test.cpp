// Patches: defaults, grid allocation (with sizes from files), copies and the content
// block written to and read from a byte stream.
#include "diviva/geometry/dezpatch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "diviva/geometry/tests/bytestream.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;
using diviva::testing::ByteStream;

namespace
{

// Each test gets its own manager and one patch. Tests create further patches and nodes on the same
// manager and leave them there; the manager is the only thing torn down. The fatal assertion in
// SetUp keeps a test body from running with a null patch, while TearDown still runs.
struct PatchTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mPatch = DezPatch::Create(mManager, "patch");
        ASSERT_NE(mPatch, nullptr);
    }
    void TearDown() override { mManager->Destroy(); }
    // A 2 x 3 cardinal by B-spline patch with every setting away from its default.
    void Fill(DezPatch* patch)
    {
        // The grid has to exist before points are set: 2 x 3 gives the six slots that the loop
        // below fills.
        patch->InitControlPoints(2, DezPatch::eCardinal, 3, DezPatch::eBSpline);
        // Point i is (i, 2i, 3i, 1), so point 5 is (5, 10, 15, 1). No two points are equal, which
        // makes a swapped or skipped one show up in a comparison.
        for (int i = 0; i < 6; ++i)
            patch->SetControlPointAt(DezVector4(i, 2 * i, 3 * i, 1), i);
        patch->SetStep(5, 7);
        // Closed and capped flags are set as unequal pairs, so that exchanging the two members of
        // a pair is noticed.
        patch->SetClosed(true, false);
        patch->SetUCapped(true, false);
        patch->SetVCapped(false, true);
        patch->SetSurfaceMode(static_cast<DezGeometry::ESurfaceMode>(2));
    }
    DezManager* mManager = nullptr;
    DezPatch* mPatch = nullptr;
};

// Reads four bytes as a little-endian integer whatever the byte order of the host. The bytes are
// taken as unsigned, since a signed char of 0x80 or more would spread its sign bit over the higher
// bytes. The caller must make sure that offset + 4 lies within the string.
int32_t IntAt(const std::string& bytes, size_t offset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void ExpectSameSettings(const DezPatch& a, const DezPatch& b)
{
    EXPECT_EQ(a.GetUType(), b.GetUType());
    EXPECT_EQ(a.GetVType(), b.GetVType());
    EXPECT_EQ(a.GetUCount(), b.GetUCount());
    EXPECT_EQ(a.GetVCount(), b.GetVCount());
    EXPECT_EQ(a.GetUStep(), b.GetUStep());
    EXPECT_EQ(a.GetVStep(), b.GetVStep());
    EXPECT_EQ(a.GetUClosed(), b.GetUClosed());
    EXPECT_EQ(a.GetVClosed(), b.GetVClosed());
    EXPECT_EQ(a.GetUCappedFirst(), b.GetUCappedFirst());
    EXPECT_EQ(a.GetUCappedSecond(), b.GetUCappedSecond());
    EXPECT_EQ(a.GetVCappedFirst(), b.GetVCappedFirst());
    EXPECT_EQ(a.GetVCappedSecond(), b.GetVCappedSecond());
    EXPECT_EQ(a.GetSurfaceMode(), b.GetSurfaceMode());
    // The fatal form returns from this helper when the counts differ, so the loop below does not
    // index past the shorter array. The calling test itself goes on.
    ASSERT_EQ(a.GetControlPointsCount(), b.GetControlPointsCount());
    // Points are compared byte by byte, which is stricter than comparing numbers: 0.0 and -0.0
    // would count as different.
    for (int i = 0; i < a.GetControlPointsCount(); ++i)
        EXPECT_EQ(std::memcmp(&a.mControlPoints[i], &b.mControlPoints[i], sizeof(DezVector4)), 0) << i;
}

} // namespace

TEST_F(PatchTest, NewPatchDefaultsAndGrid)
{
    ByteStream nothing;
    DezPatch* fresh = DezPatch::Create(mManager, "fresh");
    EXPECT_EQ(mPatch->GetUType(), DezPatch::eLinear);
    EXPECT_EQ(mPatch->GetVType(), DezPatch::eLinear);
    EXPECT_EQ(mPatch->GetUCount() + mPatch->GetVCount() + mPatch->GetUStep() + mPatch->GetVStep(), 0);
    EXPECT_FALSE(mPatch->GetUClosed() || mPatch->GetVClosed() || mPatch->GetUCappedFirst() ||
                 mPatch->GetUCappedSecond() || mPatch->GetVCappedFirst() || mPatch->GetVCappedSecond());
    EXPECT_EQ(mPatch->GetSurfaceMode(), 4);
    EXPECT_EQ(mPatch->GetAttributeType(), DezNodeAttribute::ePatch);
    EXPECT_STREQ(mPatch->GetTypeName(), "Patch");

    mPatch->InitControlPoints(4, DezPatch::eBezier, 7, DezPatch::eBSpline);
    // 4 x 7 points, all expected to start as zero vectors, w included.
    ASSERT_EQ(mPatch->GetControlPointsCount(), 28);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(std::memcmp(&mPatch->mControlPoints[i], &DezZeroVector4, sizeof(DezVector4)), 0);
    EXPECT_EQ(mPatch->GetUCount(), 4);
    EXPECT_EQ(mPatch->GetVType(), DezPatch::eBSpline);

    DezNode* node = DezNode::Create(mManager, "node");
    node->SetNodeAttribute(mPatch);
    EXPECT_EQ(node->GetPatch(), mPatch);
    // The second patch has had no grid set up, so the 28 points of the first must not appear in
    // it.
    EXPECT_EQ(fresh->GetControlPointsCount(), 0);
}

TEST_F(PatchTest, GridsThatCannotExistAllocateNothing)
{
    struct Case
    {
        int u, v;
    };
    // Negative counts, a product beyond an int, and a product above the size bound.
    for (const Case& c : {Case{-1, 4}, Case{4, -3}, Case{1 << 20, 1 << 20}, Case{65536, 65536}, Case{1 << 13, 1 << 13}})
    {
        // A valid 2 x 2 grid comes first, so the refused call has to clear four existing points
        // and both counts, not just leave an empty patch empty.
        mPatch->InitControlPoints(2, DezPatch::eBezier, 2, DezPatch::eBezier);
        mPatch->InitControlPoints(c.u, DezPatch::eCardinal, c.v, DezPatch::eCardinal);
        // The products matter here: 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so a check
        // made after such a multiplication would miss it. 8192 x 8192 is 2^26, which fits an int
        // and is refused only by the size bound.
        EXPECT_EQ(mPatch->GetControlPointsCount(), 0) << c.u << " x " << c.v;
        EXPECT_EQ(mPatch->GetUCount(), 0);
        EXPECT_EQ(mPatch->GetVCount(), 0);
    }
}

TEST_F(PatchTest, CopyTakesSettingsGridAndPoints)
{
    Fill(mPatch);
    DezPatch* copy = DezPatch::Create(mManager, "copy");
    // The target starts with 81 points and other types, so the copy must replace a larger grid
    // with one of six points.
    copy->InitControlPoints(9, DezPatch::eBezier, 9, DezPatch::eBezier);
    copy->Copy(*mPatch);
    ExpectSameSettings(*copy, *mPatch);
    // Literal values back up the comparison above and show which end of the U direction is capped.
    EXPECT_TRUE(copy->GetUCappedFirst());
    EXPECT_FALSE(copy->GetUCappedSecond());
}

TEST_F(PatchTest, StreamRoundTripKeepsEverything)
{
    Fill(mPatch);
    ByteStream stream;
    ASSERT_TRUE(mPatch->ContentWriteTo(stream));
    // 38 bytes reach to the end of the point count at offset 34, the last field read by offset
    // below.
    ASSERT_GE(stream.mBytes.size(), 38u);
    const std::string& b = stream.mBytes;
    // The block starts with six 4-byte integers: U and V type, U and V count, U and V step. Six
    // one-byte flags follow at 24 to 29, then the surface mode at 30 to 33.
    EXPECT_EQ(IntAt(b, 0), DezPatch::eCardinal);
    EXPECT_EQ(IntAt(b, 4), DezPatch::eBSpline);
    EXPECT_EQ(IntAt(b, 8), 2);
    EXPECT_EQ(IntAt(b, 12), 3);
    EXPECT_EQ(IntAt(b, 16), 5);
    EXPECT_EQ(IntAt(b, 20), 7);
    // The flags run U closed, V closed, U caps first and second, V caps first and second. The
    // explicit length of 6 is needed because the literal holds zero bytes, at the first of which a
    // plain C string would end.
    EXPECT_EQ(b.substr(24, 6), std::string("\1\0\1\0\0\1", 6));
    EXPECT_EQ(IntAt(b, 30), 2);
    EXPECT_EQ(IntAt(b, 34), 6); // the geometry block's point count follows at once

    DezPatch* read = DezPatch::Create(mManager, "read");
    ASSERT_TRUE(read->ContentReadFrom(stream));
    ExpectSameSettings(*read, *mPatch);

    // A short write stops at the failing field.
    for (int limit : {0, 10, 24, 33, 40})
    {
        // Measured against the layout above, 0 stops the first field, 10 falls inside the U count,
        // 24 is where the flags begin, 33 is inside the surface mode and 40 lies beyond the point
        // count.
        ByteStream cut;
        cut.mWriteLimit = limit;
        EXPECT_FALSE(mPatch->ContentWriteTo(cut)) << limit;
    }
}

TEST_F(PatchTest, StreamCutAfterTheStepsKeepsWhatWasRead)
{
    Fill(mPatch);
    ByteStream stream;
    ASSERT_TRUE(mPatch->ContentWriteTo(stream));
    // 24 bytes hold exactly the types, counts and steps; the first flag is already missing.
    stream.mBytes.resize(24);

    DezPatch* read = DezPatch::Create(mManager, "read");
    // The reading patch gets two points of its own, so it can be seen whether a failed read
    // touches them.
    read->InitControlPoints(1, DezPatch::eBezier, 2, DezPatch::eBezier);
    read->SetControlPointAt(DezVector4(1, 2, 3, 4), 1);
    EXPECT_FALSE(read->ContentReadFrom(stream));
    EXPECT_EQ(read->GetUType(), DezPatch::eCardinal);
    EXPECT_EQ(read->GetVType(), DezPatch::eBSpline);
    EXPECT_EQ(read->GetUCount(), 2);
    EXPECT_EQ(read->GetVCount(), 3);
    EXPECT_EQ(read->GetUStep(), 5);
    EXPECT_EQ(read->GetVStep(), 7);
    // The source is closed in U, but that flag was cut off, so the reader keeps its default.
    EXPECT_FALSE(read->GetUClosed());
    // The counts now say 2 x 3 while the two old points are still in place. After a failed read
    // the counts therefore cannot be used to index the points.
    ASSERT_EQ(read->GetControlPointsCount(), 2);
    EXPECT_EQ(read->mControlPoints[1].mData[3], 4.0);
}

TEST_F(PatchTest, StreamWithAnImpossibleGridFailsWithoutAllocating)
{
    Fill(mPatch);
    ByteStream stream;
    ASSERT_TRUE(mPatch->ContentWriteTo(stream));
    const int32_t huge = 1 << 30;
    // Offsets 8 and 12 are the U and V counts. Their product, 2^60, would wrap to 0 in 32 bits.
    std::memcpy(&stream.mBytes[8], &huge, 4);
    std::memcpy(&stream.mBytes[12], &huge, 4);
    DezPatch* read = DezPatch::Create(mManager, "read");
    EXPECT_FALSE(read->ContentReadFrom(stream));
    EXPECT_EQ(read->GetControlPointsCount(), 0);
    // Unlike in the truncated stream, where the counts that were read stay, an impossible grid
    // leaves the count at 0.
    EXPECT_EQ(read->GetUCount(), 0);
}
