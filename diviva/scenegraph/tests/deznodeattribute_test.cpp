// Node attribute base, null and optical reference.
#include <gtest/gtest.h>

#include <string>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"

using namespace diviva;

// The tests here pin down the behaviour of node attributes in small scenes: the values a new null
// starts with, what copying does, how classes name themselves, and how attributes relate to nodes
// and containers. A fresh manager is made before each test and destroyed after it, and the objects
// a test creates hang on that manager. Attributes meet nodes through plain source connections, and
// the attribute is then asked which nodes carry it.
struct NodeAttributeTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

TEST_F(NodeAttributeTest, NewNullDefaultsAndItems)
{
    DezNull* null = DezNull::Create(mManager, "n");
    // An assertion rather than an expectation, since the lines below dereference the pointer.
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->Size.Get(), 100.0);
    EXPECT_EQ(null->Look.Get(), DezNull::eCross);
    EXPECT_EQ(null->Color.Get(), DezDouble3(0.8, 0.8, 0.8));
    EXPECT_EQ(null->GetSizeDefaultValue(), 100.0);
    ASSERT_EQ(null->Look.GetEnumCount(), 2);
    EXPECT_STREQ(null->Look.GetEnumValue(0), "None");
    EXPECT_STREQ(null->Look.GetEnumValue(1), "Cross");
    EXPECT_EQ(null->GetAttributeType(), DezNodeAttribute::eNull);
    EXPECT_STREQ(null->GetTypeName(), "Null");
    DezStringList flags = null->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Null");
    // A second null finds the properties of the class and still holds each item once.
    DezNull* second = DezNull::Create(mManager, "m");
    EXPECT_EQ(second->Look.GetEnumCount(), 2);
    EXPECT_EQ(second->Size.Get(), 100.0);
}

TEST_F(NodeAttributeTest, CopyResetsBeforeCopying)
{
    DezNull* source = DezNull::Create(mManager, "source");
    DezNull* target = DezNull::Create(mManager, "target");
    source->Size.Set(3.0);
    target->Size.Set(50.0);
    // The source leaves Look alone, so finding eCross after the copy shows that the eNone set here
    // does not survive.
    target->Look.Set(DezNull::eNone);
    target->Copy(*source);
    EXPECT_EQ(target->Size.Get(), 3.0);
    EXPECT_EQ(target->Look.Get(), DezNull::eCross);
    EXPECT_STREQ(target->GetName(), "source");
    // Another class is refused before anything is reset: the target keeps its values.
    target->Size.Set(50.0);
    target->Look.Set(DezNull::eNone);
    DezOpticalReference* optical = DezOpticalReference::Create(mManager, "optical");
    target->Copy(*optical);
    EXPECT_STREQ(target->GetName(), "source");
    EXPECT_EQ(target->Size.Get(), 50.0);
    EXPECT_EQ(target->Look.Get(), DezNull::eNone);
}

TEST_F(NodeAttributeTest, OpticalReferenceAndBase)
{
    DezOpticalReference* optical = DezOpticalReference::Create(mManager, "o");
    // Compared with the bare number, so renumbering the enumeration would fail here even if the
    // class still agreed with its own enumerator.
    EXPECT_EQ(optical->GetAttributeType(), 11);
    DezStringList flags = optical->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Marker");
    EXPECT_STREQ(optical->GetTypeName(), "Optical");
    EXPECT_EQ(optical->Color.Get(), DezDouble3(0.8, 0.8, 0.8));

    DezNodeAttribute* base = DezNodeAttribute::Create(mManager, "b");
    EXPECT_EQ(base->GetAttributeType(), DezNodeAttribute::eUnknown);
    EXPECT_STREQ(base->GetTypeName(), "NodeAttribute");
    // The std::string makes this a comparison of text; two character pointers would be compared by
    // address.
    EXPECT_EQ(DezNodeAttribute::ClassId.GetDezFileTypeName(), std::string("NodeAttribute"));
    EXPECT_TRUE(DezNull::ClassId.Is(DezNodeAttribute::ClassId));
}

TEST_F(NodeAttributeTest, NodesCarryingAnAttribute)
{
    DezNull* null = DezNull::Create(mManager, "n");
    EXPECT_EQ(null->GetNodeCount(), 0);
    EXPECT_EQ(null->GetNode(0), nullptr);
    DezNode* a = DezNode::Create(mManager, "a");
    DezNode* b = DezNode::Create(mManager, "b");
    // Connection order decides the index: a is connected first and becomes node 0, b becomes node
    // 1.
    a->ConnectSrcObject(null);
    b->ConnectSrcObject(null);
    ASSERT_EQ(null->GetNodeCount(), 2);
    EXPECT_EQ(null->GetNode(0), a);
    EXPECT_EQ(null->GetNode(1), b);
    // With two nodes the valid indices are 0 and 1; one past the end and a negative index both
    // answer null.
    EXPECT_EQ(null->GetNode(2), nullptr);
    EXPECT_EQ(null->GetNode(-1), nullptr);
}

TEST_F(NodeAttributeTest, CreateInAContainer)
{
    // The cast selects the overload that takes a container object. Without a container nothing is
    // created and null comes back.
    EXPECT_EQ(DezNull::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    DezObject* container = DezObject::Create(mManager, "container");
    DezNull* null = DezNull::Create(container, "x");
    ASSERT_NE(null, nullptr);
    // Creating in a container also connects the new null to it as a source.
    EXPECT_TRUE(container->IsConnectedSrcObject(null));
}
