// Node character links and child names (their release on destruction is in the node
// test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/constraints/dezcharacter.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace
{

// Every test gets its own manager with a single node to hang links on. The characters are made on
// demand by Character, and the tests destroy nothing but the manager.
struct NodeLinksTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mNode = DezNode::Create(mManager, "node");
    }
    void TearDown() override { mManager->Destroy(); }
    // The index must be 0 to 2, as the array is not range checked. Asking twice for the same index
    // gives the same object, which lets the tests look a link up by the character's address.
    DezCharacter* Character(int i)
    {
        if (!mCharacters[i])
            mCharacters[i] = DezCharacter::Create(mManager, "character");
        return mCharacters[i];
    }
    // Reads the records in index order, so the result shows which links are left and also how they
    // are ordered. The check inside is an EXPECT because an ASSERT returns without a value and
    // would not compile in a function returning a vector.
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int i = 0; i < mNode->GetCharacterLinkCount(); ++i)
        {
            DezCharacter* character = nullptr;
            int kind = 0, id = 0, subId = 0;
            EXPECT_TRUE(mNode->GetCharacterLink(i, &character, &kind, &id, &subId));
            ids.push_back(id);
        }
        return ids;
    }
    DezManager* mManager = nullptr;
    DezNode* mNode = nullptr;
    DezCharacter* mCharacters[3] = {};
};

} // namespace

TEST_F(NodeLinksTest, DuplicatesFindAndRemove)
{
    DezCharacter* c = Character(0);
    EXPECT_EQ(mNode->GetCharacterLinkCount(), 0);
    // The return value is the index of the new record: the identical second link gets 1 instead of
    // being merged with the first.
    EXPECT_EQ(mNode->AddCharacterLink(c, 0, 5, 0), 0);
    EXPECT_EQ(mNode->AddCharacterLink(c, 0, 5, 0), 1);
    // With two equal records the lower index is found. A different sub id or character is enough
    // for a miss.
    EXPECT_EQ(mNode->FindCharacterLink(c, 0, 5, 0), 0);
    EXPECT_EQ(mNode->FindCharacterLink(c, 0, 5, 1), -1);
    EXPECT_EQ(mNode->FindCharacterLink(Character(1), 0, 5, 0), -1);
    // One call takes away one record, the first match, and returns the index it had; its twin
    // stays, so the count goes from 2 to 1.
    EXPECT_EQ(mNode->RemoveCharacterLink(c, 0, 5, 0), 0);
    EXPECT_EQ(mNode->GetCharacterLinkCount(), 1);
    EXPECT_EQ(mNode->RemoveCharacterLink(c, 1, 5, 0), -1);

    // A record with a null character is never found.
    EXPECT_EQ(mNode->AddCharacterLink(nullptr, 0, 0, 0), 1);
    EXPECT_EQ(mNode->FindCharacterLink(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(mNode->RemoveCharacterLink(nullptr, 0, 0, 0), -1);
    // The two records are the remaining duplicate and the one with the null character.
    EXPECT_EQ(mNode->GetCharacterLinkCount(), 2);
}

TEST_F(NodeLinksTest, RemovingTheMiddleKeepsTheOrder)
{
    for (int i = 0; i < 3; ++i)
        mNode->AddCharacterLink(Character(i), DezNode::eControlSetAuxEffectorLink, 10 + i, i);
    EXPECT_EQ(mNode->RemoveCharacterLink(Character(1), DezNode::eControlSetAuxEffectorLink, 11, 1), 1);
    EXPECT_EQ(Ids(), (std::vector<int>{10, 12}));
    // The link of the last character moved down from index 2 to 1 when the middle one went.
    EXPECT_EQ(mNode->FindCharacterLink(Character(2), DezNode::eControlSetAuxEffectorLink, 12, 2), 1);
}

TEST_F(NodeLinksTest, GetCharacterLinkWritesAllOrNothing)
{
    mNode->AddCharacterLink(Character(0), DezNode::eControlSetEffectorLink, 7, 0);
    // The outputs start with values the stored link does not have, so a partial write by one of
    // the failing calls would show below.
    DezCharacter* character = Character(2);
    int kind = -5, id = -5, subId = -5;
    // Any null output, or an index not held, writes nothing.
    EXPECT_FALSE(mNode->GetCharacterLink(0, &character, &kind, &id, nullptr));
    EXPECT_FALSE(mNode->GetCharacterLink(0, nullptr, &kind, &id, &subId));
    EXPECT_FALSE(mNode->GetCharacterLink(1, &character, &kind, &id, &subId));
    EXPECT_FALSE(mNode->GetCharacterLink(-1, &character, &kind, &id, &subId));
    EXPECT_EQ(character, Character(2));
    EXPECT_EQ(kind, -5);
    EXPECT_EQ(id, -5);
    EXPECT_TRUE(mNode->GetCharacterLink(0, &character, &kind, &id, &subId));
    EXPECT_EQ(character, Character(0));
    EXPECT_EQ(kind, DezNode::eControlSetEffectorLink);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(subId, 0);
}

TEST_F(NodeLinksTest, ChildNames)
{
    EXPECT_EQ(mNode->GetChildNameCount(), 0);
    EXPECT_EQ(mNode->GetChildName(0), nullptr);
    std::string name = "arm";
    mNode->AddChildName(name.c_str());
    // Changing the string after the call shows that the node keeps its own copy of the text.
    name = "changed";
    mNode->AddChildName("leg");
    mNode->AddChildName(nullptr);
    ASSERT_EQ(mNode->GetChildNameCount(), 3);
    EXPECT_STREQ(mNode->GetChildName(0), "arm");
    EXPECT_STREQ(mNode->GetChildName(1), "leg");
    // A null name is stored as an empty string and takes an index, so a null result from
    // GetChildName here means an index that is not held.
    EXPECT_STREQ(mNode->GetChildName(2), "");
    EXPECT_EQ(mNode->GetChildName(3), nullptr);
}
