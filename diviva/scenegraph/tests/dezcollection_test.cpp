// Collections: membership through the root property, exclusive collections decided
// by the collection's own class, and clearing without destroying.
#include "diviva/scenegraph/dezcollection.h"

#include <gtest/gtest.h>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdisplaylayer.h"

using namespace diviva;

namespace collectiontest
{

struct CollectionTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

TEST_F(CollectionTest, MembersBelongToSeveralCollections)
{
    DezCollection* a = DezCollection::Create(mManager, "a");
    DezCollection* b = DezCollection::Create(mManager, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetClassId(), DezCollection::ClassId);
    DezObject* x = DezObject::Create(mManager, "x");
    DezObject* y = DezObject::Create(mManager, "y");
    EXPECT_TRUE(a->AddMember(x));
    EXPECT_TRUE(a->AddMember(y));
    EXPECT_TRUE(b->AddMember(x));
    EXPECT_TRUE(a->IsMember(x));
    EXPECT_TRUE(b->IsMember(x));
    EXPECT_FALSE(b->IsMember(y));
    EXPECT_FALSE(a->IsMember(nullptr));
    EXPECT_FALSE(a->AddMember(nullptr));
    EXPECT_EQ(a->GetSrcObject(0), x);
    EXPECT_EQ(a->GetSrcObject(1), y);

    EXPECT_TRUE(a->RemoveMember(x));
    EXPECT_FALSE(a->RemoveMember(x));
    EXPECT_FALSE(a->IsMember(x));
    EXPECT_TRUE(b->IsMember(x));
    // Indices close up.
    EXPECT_EQ(a->GetSrcObject(0), y);

    // A member created inside the collection.
    DezCollection* inner = DezCollection::Create(a, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(a->IsMember(inner));
    EXPECT_EQ(DezCollection::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
}

TEST_F(CollectionTest, ClearDisconnectsAndDestroysNothing)
{
    DezCollection* c = DezCollection::Create(mManager, "c");
    DezObject* x = DezObject::Create(mManager, "x");
    DezObject* y = DezObject::Create(mManager, "y");
    c->AddMember(x);
    c->AddMember(y);
    const int objects = mManager->GetObjectCount();
    c->Clear();
    EXPECT_EQ(c->GetSrcObjectCount(), 0);
    EXPECT_EQ(x->GetDstObjectCount(), 0);
    EXPECT_EQ(y->GetDstObjectCount(), 0);
    EXPECT_EQ(mManager->GetObjectCount(), objects);
    EXPECT_STREQ(x->GetName(), "x");
}

TEST_F(CollectionTest, SetSelectedAllReachesEveryMember)
{
    DezCollection* c = DezCollection::Create(mManager, "c");
    c->SetSelectedAll(true); // empty: nothing happens
    DezObject* x = DezObject::Create(mManager, "x");
    DezCollection* y = DezCollection::Create(mManager, "y");
    DezObject* outside = DezObject::Create(mManager, "outside");
    c->AddMember(x);
    c->AddMember(y);
    c->SetSelectedAll(true);
    EXPECT_TRUE(x->GetSelected());
    EXPECT_TRUE(y->GetSelected());
    EXPECT_FALSE(outside->GetSelected());
    EXPECT_FALSE(c->GetSelected());
    c->SetSelectedAll(false);
    EXPECT_FALSE(x->GetSelected());
    EXPECT_FALSE(y->GetSelected());
}

TEST_F(CollectionTest, ExclusiveCollectionsAskTheirOwnClass)
{
    DezDisplayLayer* first = DezDisplayLayer::Create(mManager, "first");
    DezDisplayLayer* second = DezDisplayLayer::Create(mManager, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    DezObject* x = DezObject::Create(mManager, "x");

    EXPECT_TRUE(first->AddMember(x));
    EXPECT_FALSE(first->AddMember(x)); // twice in the same one
    EXPECT_FALSE(second->AddMember(x));
    EXPECT_TRUE(first->IsMember(x));
    EXPECT_FALSE(second->IsMember(x));
    EXPECT_EQ(x->GetDstObjectCount(), 1);

    // An ordinary collection still takes it.
    DezCollection* plain = DezCollection::Create(mManager, "plain");
    EXPECT_TRUE(plain->AddMember(x));
    // A plain exclusive collection counts display layers among its own class.
    DezCollectionExclusive* exclusive = DezCollectionExclusive::Create(mManager, "exclusive");
    EXPECT_FALSE(exclusive->AddMember(x));

    // The other way round: an object in a plain exclusive collection may still join
    // a display layer, whose class is narrower.
    DezObject* y = DezObject::Create(mManager, "y");
    EXPECT_TRUE(exclusive->AddMember(y));
    EXPECT_TRUE(second->AddMember(y));

    // Leaving the first layer frees the object for another.
    EXPECT_TRUE(first->RemoveMember(x));
    EXPECT_TRUE(second->AddMember(x));
}

} // namespace collectiontest
