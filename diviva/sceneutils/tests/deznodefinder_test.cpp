/*
 * Checks the search for repeated node names in a tree and the reader's text report about them. The
 * finder keeps one list of the nodes it visited and one of those whose name was met before; both
 * the walk order and earlier Apply calls matter, because visited nodes pile up until Reset. Each
 * test builds a small tree below the scene root and compares node pointers, not just names.
 */
#include "diviva/fileio/dezreader.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/deznodefinder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

class NodeFinder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "myScene");
        mRoot = mScene->GetRootNode();
    }
    void TearDown() override { mManager->Destroy(); }
    DezNode* Node(const char* name, DezNode* parent)
    {
        DezNode* node = DezNode::Create(mScene, name);
        parent->AddChild(node);
        return node;
    }
    // Copies the array into a vector, so that whole lists can be compared in one expectation.
    template <class T> static std::vector<T*> Items(DezArray<T*>& array)
    {
        std::vector<T*> items;
        for (int i = 0; i < array.GetCount(); ++i)
            items.push_back(array[i]);
        return items;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezNode* mRoot = nullptr;
};

// The reader base's listing, reached through a minimal reader.
class ListingReader : public DezReader
{
public:
    explicit ListingReader(DezManager& manager) : DezReader(manager, 0, mStatus) {}
    DezStatus mStatus;
    // The overrides are stubs that make the class concrete; the tests call only the name check and
    // open no file.
    bool FileOpen(char*) override { return false; }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    bool GetReadOptions(bool) override { return true; }
    bool Read(DezDocument*) override { return false; }
};

TEST_F(NodeFinder, CollectsLaterNodesOfARepeatedName)
{
    DezNode* a = Node("A", mRoot);
    DezNode* b = Node("B", mRoot);
    DezNode* second = Node("A", b);
    DezNodeFinderDuplicateName finder;
    EXPECT_EQ(Items(finder.Apply(*mRoot)), std::vector<DezNode*>{second});
    EXPECT_EQ(Items(finder.GetDuplicateNodeArray()), std::vector<DezNode*>{second});
    // A parent comes before its children, so the A directly below the root counts as the original
    // and the one below B as the repeat.
    EXPECT_EQ(Items(finder.GetNodeArray()), (std::vector<DezNode*>{mRoot, a, b, second}));

    ListingReader reader(*mManager);
    DezString report("names:");
    // False means that repeats were found. They are appended to the text already in the report,
    // one indented line per name.
    EXPECT_FALSE(reader.CheckDuplicateNodeNames(mRoot, report));
    EXPECT_STREQ(report.Buffer(), "names:\n    A");

    // A third A and a lower-case a: two duplicates, still one line; case matters.
    Node("A", mRoot);
    Node("a", mRoot);
    DezString again;
    EXPECT_FALSE(reader.CheckDuplicateNodeNames(mRoot, again));
    EXPECT_STREQ(again.Buffer(), "\n    A");

    // Reset empties the lists but leaves the name test switched on, so the same finder can be
    // applied again.
    finder.Reset();
    EXPECT_EQ(finder.GetNodeArray().GetCount(), 0);
    EXPECT_EQ(finder.Apply(*mRoot).GetCount(), 2);
    EXPECT_TRUE(finder.GetState(DezNodeFinderDuplicateName::eCheckNodeName));
}

TEST_F(NodeFinder, UniqueNamesAndNameTestOff)
{
    // The inner call runs first, which puts A below B.
    Node("A", Node("B", mRoot));
    ListingReader reader(*mManager);
    DezString report("kept");
    EXPECT_TRUE(reader.CheckDuplicateNodeNames(mRoot, report));
    EXPECT_STREQ(report.Buffer(), "kept");

    Node("A", mRoot);
    DezNodeFinderDuplicateName finder;
    // With the name test off no node counts as a duplicate, but visited nodes are still recorded:
    // four per walk, eight after two.
    finder.SetState(DezNodeFinderDuplicateName::eCheckNodeName, false);
    EXPECT_EQ(finder.Apply(*mRoot).GetCount(), 0);
    finder.Apply(*mRoot);
    EXPECT_EQ(finder.GetNodeArray().GetCount(), 8);
}

TEST_F(NodeFinder, WithASceneAnItemIsNotItsOwnDuplicate)
{
    Node("A", mRoot);
    DezNode* b = Node("B", mRoot);
    DezNode* second = Node("A", b);
    // Given a scene, the finder also compares with nodes outside the walked branch: the A below B
    // is reported because of the A below the root, while B is not matched with itself.
    DezNodeFinderDuplicateName finder(mScene);
    finder.Apply(*b);
    EXPECT_EQ(Items(finder.GetDuplicateNodeArray()), std::vector<DezNode*>{second});
}

TEST_F(NodeFinder, WalksADeepChainWithoutRecursion)
{
    DezNode* parent = mRoot;
    // Builds a chain 30000 nodes deep whose last node repeats the name of the first, so only the
    // deepest node is a duplicate.
    for (int i = 0; i < 30000; ++i)
        parent = Node(i == 29999 ? "n0" : ("n" + std::to_string(i)).c_str(), parent);
    DezNodeFinderDuplicateName finder;
    EXPECT_EQ(Items(finder.Apply(*mRoot)), std::vector<DezNode*>{parent});
}

} // namespace
