// The DEZ root node: recognised by name, inserted over the root's children, removed
// with its children handed back last first.
#include <gtest/gtest.h>

#include <string>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezrootnodeutility.h"
#include "diviva/scenegraph/dezrootnodeutilityimpl.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

struct RootNodeUtilityTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mRoot = mScene->GetRootNode();
    }
    void TearDown() override { mManager->Destroy(); }
    // The node is created on the manager, not on the scene, so the link to its parent is what
    // places it in the scene.
    DezNode* Add(DezNode* parent, const char* name)
    {
        DezNode* node = DezNode::Create(mManager, name);
        parent->AddChild(node);
        return node;
    }
    // Joins the child names in index order, so one comparison checks the order as well as the set
    // of children. A node without children gives an empty string.
    std::string Children(const DezNode* node) const
    {
        std::string names;
        for (int i = 0; i < node->GetChildCount(); ++i)
            names += std::string(names.empty() ? "" : ",") + node->GetChild(i)->GetName();
        return names;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezNode* mRoot = nullptr;
};

TEST_F(RootNodeUtilityTest, RecognisedByCaseSensitiveName)
{
    const struct
    {
        const char* name;
        // "xDez_Rooty" is accepted, so the mark may stand inside a longer name; "dez_root" fails
        // on case and "Dez_Roo" lacks the last letter.
        bool root;
    } cases[] = {{"Dez_Root", true}, {"xDez_Rooty", true}, {"dez_root", false}, {"Dez_Roo", false}};
    for (const auto& c : cases)
        EXPECT_EQ(DezRootNodeUtility::IsDezRootNode(DezNode::Create(mManager, c.name)), c.root) << c.name;
    EXPECT_FALSE(DezRootNodeUtility::IsDezRootNode(nullptr));
}

TEST_F(RootNodeUtilityTest, InsertPutsTheChildrenUnderOneRootInOrder)
{
    Add(mRoot, "A");
    Add(mRoot, "B");
    Add(mRoot, "C");
    // Gives the scene the same axis system and unit that the first insertion asks for, so that
    // call succeeds without adding a node.
    mScene->GetGlobalSettings()->SetAxisSystem(DezAxisSystem::MayaYUp);
    mScene->GetGlobalSettings()->SetSystemUnit(DezSystemUnit(1.0));

    EXPECT_TRUE(DezRootNodeUtility::InsertDezRoot(mScene, DezAxisSystem::MayaYUp, DezSystemUnit(1.0),
                                                  DezSystemUnit::DefaultConversionOptions));
    EXPECT_EQ(Children(mRoot), "A,B,C"); // axis and unit already match

    // Just the axis system differs this time; the unit stays 1.0, and that is enough for a root to
    // be inserted.
    EXPECT_TRUE(DezRootNodeUtility::InsertDezRoot(mScene, DezAxisSystem::MayaZUp, DezSystemUnit(1.0),
                                                  DezSystemUnit::DefaultConversionOptions));
    ASSERT_EQ(Children(mRoot), "Dez_Root");
    EXPECT_EQ(Children(mRoot->GetChild(0)), "A,B,C");
    EXPECT_FALSE(DezRootNodeUtility::InsertDezRoot(nullptr, DezAxisSystem::MayaZUp, DezSystemUnit(1.0),
                                                   DezSystemUnit::DefaultConversionOptions));
}

TEST_F(RootNodeUtilityTest, RemoveAppendsChildrenLastFirstAndDestroysTheRoot)
{
    Add(mRoot, "X");
    DezNode* dezRoot = Add(mRoot, "Dez_Root");
    Add(mRoot, "Y");
    Add(dezRoot, "A");
    DezNode* b = Add(dezRoot, "B");
    Add(b, "deep_Dez_Root"); // only direct children of the root node count
    Add(dezRoot, "C");
    // Counted after the last Add, so the later difference of one is the destroyed Dez_Root alone;
    // its children stay registered.
    const int objects = mManager->GetObjectCount();

    // X and Y keep their order, and the freed children A, B, C are appended behind them from last
    // to first.
    EXPECT_TRUE(DezRootNodeUtility::RemoveAllDezRoots(mScene));
    EXPECT_EQ(Children(mRoot), "X,Y,C,B,A");
    EXPECT_EQ(Children(b), "deep_Dez_Root");
    EXPECT_EQ(mManager->GetObjectCount(), objects - 1);

    EXPECT_TRUE(DezRootNodeUtility::RemoveAllDezRoots(mScene)); // none left: nothing changes
    EXPECT_EQ(Children(mRoot), "X,Y,C,B,A");
    EXPECT_FALSE(DezRootNodeUtility::RemoveAllDezRoots(nullptr));
}

TEST(RootNodeSource, AxisFromRotationAndScaleFromScaling)
{
    // Stands for the scene's own axis system. Addresses are compared below, so a result must be
    // the expected object itself and not merely an equal one.
    const DezAxisSystem& scene = DezAxisSystem::OpenGL;
    const struct
    {
        // Near values count as exact: -90.0000005 is 5e-7 away from -90 and still gives MayaZUp,
        // and 1e-7 is taken as no rotation. Another angle such as 45 gives MayaYUp.
        double rotationX;
        const DezAxisSystem* axis;
    } cases[] = {{-90.0, &DezAxisSystem::MayaZUp}, {-90.0000005, &DezAxisSystem::MayaZUp},
                 {90.0, &DezAxisSystem::MayaYUp},  {0.0, &scene},
                 {1e-7, &scene},                   {45.0, &DezAxisSystem::MayaYUp}};
    for (const auto& c : cases)
        EXPECT_EQ(&rootnode::SourceAxisSystem(c.rotationX, scene), c.axis) << c.rotationX;
    // A scaling of zero, or one as close to it as -1e-7, cannot serve as a scale and is replaced
    // by 1.0; 2.54 passes through unchanged.
    EXPECT_EQ(rootnode::SourceScale(0.0), 1.0);
    EXPECT_EQ(rootnode::SourceScale(-1e-7), 1.0);
    EXPECT_EQ(rootnode::SourceScale(2.54), 2.54);
}

// Waits for the whole-scene axis and unit conversions: the inserted root then carries
// the conversion and the global settings declare the requested axis system and unit.
TEST_F(RootNodeUtilityTest, InsertRecordsTheRequestedAxisAndUnit)
{
    Add(mRoot, "A");
    mScene->GetGlobalSettings()->SetAxisSystem(DezAxisSystem::MayaYUp);
    ASSERT_TRUE(DezRootNodeUtility::InsertDezRoot(mScene, DezAxisSystem::MayaZUp, DezSystemUnit(100.0),
                                                  DezSystemUnit::DefaultConversionOptions));
    EXPECT_EQ(mScene->GetGlobalSettings()->GetAxisSystem(), DezAxisSystem::MayaZUp);
    EXPECT_EQ(mScene->GetGlobalSettings()->GetSystemUnit(), DezSystemUnit(100.0));
    EXPECT_NE(mRoot->GetChild(0)->LclRotation.Get()[0], 0.0);
}

} // namespace
