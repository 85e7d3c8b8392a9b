// Subdivision surfaces: levels and the meshes they point at; procedural geometry.
#include "diviva/geometry/dezsubdiv.h"

#include <gtest/gtest.h>

#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace
{

// The two meshes serve as distinct markers: whichever pointer a getter returns shows which slot it
// was read from.
struct SubDivTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mSubDiv = DezSubDiv::Create(mManager, "subdiv");
        mA = DezMesh::Create(mManager, "a");
        mB = DezMesh::Create(mManager, "b");
        ASSERT_NE(mSubDiv, nullptr);
    }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
    DezSubDiv* mSubDiv = nullptr;
    DezMesh* mA = nullptr;
    DezMesh* mB = nullptr;
};

} // namespace

TEST_F(SubDivTest, NewSurfaceHasNoLevel)
{
    EXPECT_EQ(mSubDiv->GetLevelCount(), 0);
    // -1 stands for no current level, since 0 is a valid level index.
    EXPECT_EQ(mSubDiv->GetCurrentLevel(), -1);
    EXPECT_EQ(mSubDiv->GetSubdivScheme(), 0);
    EXPECT_EQ(mSubDiv->GetTessPattern(), 3);
    EXPECT_EQ(mSubDiv->GetDisplaySmoothness(), 3);
    EXPECT_EQ(mSubDiv->GetBaseMesh(), nullptr);
    EXPECT_EQ(mSubDiv->GetFinestMesh(), nullptr);
    EXPECT_EQ(mSubDiv->GetCurrentMesh(), nullptr);
    EXPECT_EQ(mSubDiv->GetAttributeType(), DezNodeAttribute::eSubDiv);
    EXPECT_STREQ(mSubDiv->GetTypeName(), "Subdiv");

    // As a file without a level count leaves it: nothing to point at.
    mSubDiv->InitSubdivLevel(0, DezSubDiv::eCatmullClark, DezSubDiv::ePower2);
    // Both setters return true although there is no level to hold a mesh, so their result does not
    // prove that a mesh can be read back.
    EXPECT_TRUE(mSubDiv->SetBaseMesh(mA));
    EXPECT_TRUE(mSubDiv->SetFinestMesh(mB));
    EXPECT_EQ(mSubDiv->GetCurrentMesh(), nullptr);
    EXPECT_EQ(mSubDiv->GetMesh(0), nullptr);

    DezNode* node = DezNode::Create(mManager, "node");
    node->SetNodeAttribute(mSubDiv);
    EXPECT_EQ(node->GetSubdiv(), mSubDiv);
}

TEST_F(SubDivTest, BaseAndFinestMeshesDecideTheCurrentMesh)
{
    mSubDiv->InitSubdivLevel(3, DezSubDiv::eCatmullClark, DezSubDiv::ePower2);
    EXPECT_EQ(mSubDiv->GetLevelCount(), 3);
    // Runs one step past the last level, as an index out of range must give null just like an
    // empty level.
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(mSubDiv->GetMesh(level), nullptr);
    EXPECT_TRUE(mSubDiv->SetBaseMesh(mA));
    EXPECT_EQ(mSubDiv->GetBaseMesh(), mA);
    // With no level mesh set, the base mesh is the current one; setting the finest mesh then takes
    // over.
    EXPECT_EQ(mSubDiv->GetCurrentMesh(), mA);
    EXPECT_TRUE(mSubDiv->SetFinestMesh(mB));
    EXPECT_EQ(mSubDiv->GetFinestMesh(), mB);
    EXPECT_EQ(mSubDiv->GetCurrentMesh(), mB);
    EXPECT_EQ(mSubDiv->GetMesh(2), mB);
    // The base mesh is kept apart from the levels: level 0 stays null although a base mesh is set.
    // The finest mesh does live in a level, the last one, here index 2.
    EXPECT_EQ(mSubDiv->GetMesh(0), nullptr);
    EXPECT_EQ(mSubDiv->GetMesh(3), nullptr);
}

TEST_F(SubDivTest, LevelMeshesAndShrinkingKeepLowerLevels)
{
    mSubDiv->InitSubdivLevel(3);
    // Level 5 does not exist among three, so the call is ignored and the current level stays at
    // -1.
    mSubDiv->SetSubdivLevelMesh(5, mA);
    EXPECT_EQ(mSubDiv->GetCurrentLevel(), -1);
    mSubDiv->SetSubdivLevelMesh(1, mA);
    EXPECT_EQ(mSubDiv->GetMesh(1), mA);
    EXPECT_EQ(mSubDiv->GetCurrentLevel(), 1);

    // Growing from three to four levels keeps the mesh in level 1. The finest mesh set below then
    // goes to level 3.
    mSubDiv->InitSubdivLevel(4);
    mSubDiv->SetBaseMesh(mB);
    mSubDiv->SetFinestMesh(mB);
    // Shrinking to two drops level 3 and its mesh, so level 1 becomes the last and its mesh, mA,
    // is now both finest and current. The base mesh is unaffected, being outside the levels.
    mSubDiv->InitSubdivLevel(2, DezSubDiv::eLoop, DezSubDiv::eInteger);
    EXPECT_EQ(mSubDiv->GetBaseMesh(), mB);
    EXPECT_EQ(mSubDiv->GetFinestMesh(), mA);
    EXPECT_EQ(mSubDiv->GetCurrentMesh(), mA);
    EXPECT_EQ(mSubDiv->GetSubdivScheme(), DezSubDiv::eLoop);
    EXPECT_EQ(mSubDiv->GetTessPattern(), DezSubDiv::eInteger);

    // Growing again gives null new levels, not what the old ones held.
    mSubDiv->InitSubdivLevel(4);
    EXPECT_EQ(mSubDiv->GetMesh(2), nullptr);
    // The last level is now index 3, which is empty, so there is no finest mesh. The current mesh
    // is then the base mesh, mB, no longer mA.
    EXPECT_EQ(mSubDiv->GetFinestMesh(), nullptr);
    EXPECT_EQ(mSubDiv->GetCurrentMesh(), mB);
}

TEST_F(SubDivTest, ProceduralGeometryIsAPlainGeometry)
{
    DezProceduralGeometry* geometry = DezProceduralGeometry::Create(mManager, "procedural");
    ASSERT_NE(geometry, nullptr);
    // It has no attribute type of its own, so code that needs to recognise it must go by the class
    // ID, which counts as a DezGeometry.
    EXPECT_EQ(geometry->GetAttributeType(), DezNodeAttribute::eUnknown);
    EXPECT_TRUE(geometry->GetClassId().Is(DezGeometry::ClassId));
}
