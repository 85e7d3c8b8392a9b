// The readers' memo of the sources already connected to each destination.
#include <gtest/gtest.h>

#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva::testing
{

// Each destination's sources are read from its connections the first time it is asked
// about; later connections count once recorded. Destinations are told apart by page
// and property, so two properties of one object, or two objects, never mix.
TEST(DezConnectedSourcesTest, AnswersPerDestinationFromTheConnectionsAndTheRecords)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezNode* parent = DezNode::Create(scene, "parent");
    DezNode* other = DezNode::Create(scene, "other");
    DezNode* a = DezNode::Create(scene, "a");
    DezNode* b = DezNode::Create(scene, "b");
    DezNode* late = DezNode::Create(scene, "late");
    ASSERT_TRUE(parent->AddChild(a));
    ASSERT_TRUE(parent->AddChild(b));
    DezProperty weight = DezProperty::Create(parent, DezDoubleDT, "Weight");
    ASSERT_TRUE(weight.ConnectSrcObject(b));
    const DezProperty& root = parent->mRootProperty;

    DezConnectedSources memo;
    // Recorded before the destination was read: forgotten, since the read sees the
    // connections themselves.
    memo.Add(other->mRootProperty, a);
    struct Step
    {
        const DezProperty* destination;
        const DezObject* source;
        bool add;      // record the connection instead of asking
        bool expected; // the answer when asking
    };
    const Step steps[] = {
        {&root, a, false, true},   {&root, b, false, true},         {&root, late, false, false},
        {&root, late, true, false}, {&root, late, false, true},      {&weight, b, false, true},
        {&weight, a, false, false}, {&other->mRootProperty, a, false, false},
        {&root, parent, false, false},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        if (step.add)
            memo.Add(*step.destination, step.source);
        else
            EXPECT_EQ(memo.Contains(*step.destination, step.source), step.expected);
    }
    // After Clear the connections are read again: the record of "late" is gone.
    memo.Clear();
    EXPECT_FALSE(memo.Contains(root, late));
    EXPECT_TRUE(memo.Contains(root, a));
    manager->Destroy();
}

} // namespace diviva::testing
