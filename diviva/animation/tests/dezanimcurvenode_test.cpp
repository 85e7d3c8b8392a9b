// The animation curve node: typed creation, channels, curves of a channel, node
// look-ups, queries, evaluation, the legacy mirror, curve collection and the
// evaluator flush on connection changes.
#include "diviva/animation/dezanimcurvenode.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace diviva;

namespace
{


// GoogleTest builds a new fixture object for each TEST_F, so every test starts with its own
// manager and an empty scene. The helpers create their objects in that scene and hand back raw
// pointers, which are good only until the destructor runs.
struct CurveNode : ::testing::Test
{
    CurveNode() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    // Destroying the manager is the one cleanup the fixture does; the scene and the nodes and
    // curves made by the helpers are not destroyed here one by one.
    ~CurveNode() override { manager->Destroy(); }

    // A node made by Create with channels of the given names (doubles 1, 2, 3 ...).
    DezAnimCurveNode* PlainNode(const char* name, std::vector<const char*> channels)
    {
        DezAnimCurveNode* node = DezAnimCurveNode::Create(scene, name);
        double value = 1.0;
        for (const char* channel : channels)
        {
            // Creating a property under mChannels is all it takes to add a channel. The order of
            // the names therefore decides the channel indices: with {"X", "Y", "Z"}, index 1 is Y
            // and holds 2.0. Many expected values below rest on this numbering.
            DezProperty p = DezProperty::Create(node->mChannels, DezDoubleDT, channel, "");
            p.Set(&value, eDezDouble, false);
            value += 1.0;
        }
        return node;
    }
    // Key times are in seconds and each key is linear. Called without keys it gives a curve that
    // can be connected but does not animate anything, which several tests need to tell a connected
    // channel from an animated one.
    DezAnimCurve* Curve(const char* name, std::vector<std::pair<double, float>> keys = {})
    {
        DezAnimCurve* curve = DezAnimCurve::Create(scene, name);
        for (const auto& [seconds, value] : keys)
        {
            DezTime t;
            t.SetSecondDouble(seconds);
            // KeyAdd only makes the key at its time and returns where it landed; KeySet needs that
            // index to fill in the value and interpolation.
            const int index = curve->KeyAdd(t);
            curve->KeySet(index, t, value, DezAnimCurveDef::eInterpolationLinear);
        }
        return curve;
    }
    // Lists the names in index order, so comparing the result with an expected vector checks the
    // count, the spelling and the order of the channels at once.
    static std::vector<std::string> ChannelNames(const DezAnimCurveNode* node)
    {
        std::vector<std::string> names;
        for (unsigned i = 0; i < node->GetChannelsCount(); ++i)
            names.push_back(node->GetChannelName(static_cast<int>(i)).Buffer());
        return names;
    }

    // Members are initialised in the order they are declared, and the scene is created from the
    // manager. Swapping these two declarations would hand DezScene::Create a manager pointer that
    // has not been set yet.
    DezManager* manager;
    DezScene* scene;
};

DezTime Seconds(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

} // namespace

// The look-up is static and needs no scene, hence TEST and not the fixture. The match is exact and
// case sensitive; a name that is not one of the three local transform names comes back unchanged,
// and null comes back as an empty string, so the result can be used as a string without a null
// check.
TEST(CurveNodeNames, LocalTransformPropertiesGetShortNames)
{
    EXPECT_STREQ(DezAnimCurveNode::CurveNodeNameFrom("Lcl Translation"), "T");
    EXPECT_STREQ(DezAnimCurveNode::CurveNodeNameFrom("Lcl Rotation"), "R");
    EXPECT_STREQ(DezAnimCurveNode::CurveNodeNameFrom("Lcl Scaling"), "S");
    EXPECT_STREQ(DezAnimCurveNode::CurveNodeNameFrom("lcl translation"), "lcl translation");
    EXPECT_STREQ(DezAnimCurveNode::CurveNodeNameFrom("Visibility"), "Visibility");
    EXPECT_STREQ(DezAnimCurveNode::CurveNodeNameFrom(nullptr), "");

    // The entries checked agree with the channel names that typed nodes get further down: X and Y
    // for two components, X to W for four, and one hexadecimal digit for each of the sixteen of a
    // matrix. In the first row the place after Y holds a dash.
    EXPECT_STREQ(DezAnimCurveNode::sMultiComponentChannelName[0][1], "Y");
    EXPECT_STREQ(DezAnimCurveNode::sMultiComponentChannelName[0][2], "-");
    EXPECT_STREQ(DezAnimCurveNode::sMultiComponentChannelName[2][3], "W");
    EXPECT_STREQ(DezAnimCurveNode::sMultiComponentChannelName[3][10], "A");
    EXPECT_STREQ(DezAnimCurveNode::sMultiComponentChannelName[3][15], "F");
}

TEST_F(CurveNode, TypedNodesOfNodeTransformProperties)
{
    DezNode* node = DezNode::Create(scene, "node");
    node->LclTranslation.Set(DezDouble3(1.0, 2.0, 3.0));
    node->LclScaling.Set(DezDouble3(4.0, 5.0, 6.0));

    // One row per transform property with the expected node name, layer type and first channel
    // value. The rotation is not set above, so its row expects 0.0, while the other two expect the
    // first component set.
    struct Row
    {
        DezProperty property;
        const char* name;
        int layerType;
        double x;
    } rows[] = {{node->LclTranslation, "T", 1, 1.0},
                {node->LclRotation, "R", 2, 0.0},
                {node->LclScaling, "S", 3, 4.0}};
    for (Row& row : rows)
    {
        DezAnimCurveNode* made = DezAnimCurveNode::CreateTypedCurveNode(row.property, scene);
        // An assertion that ends the test, because the lines after it dereference the pointer.
        ASSERT_NE(made, nullptr) << row.name;
        EXPECT_STREQ(made->GetName(), row.name);
        EXPECT_EQ(made->mLayerType, row.layerType);
        EXPECT_EQ(made->mFixedChannelCount, 3);
        EXPECT_EQ(ChannelNames(made), (std::vector<std::string>{"X", "Y", "Z"}));
        // The second argument is what a failed read returns. -1.0 is not expected in any row, so a
        // missing channel cannot pass for a correct value.
        EXPECT_DOUBLE_EQ(made->GetChannelValue<double>(0u, -1.0), row.x);
        EXPECT_TRUE(made->GetChannel(2u).GetFlag(DezPropertyFlags::eAnimatable));
        EXPECT_EQ(made->GetScene(), scene);
    }

    // A property of one component gives one channel, which takes the property's own name and data
    // type instead of X and a double. The name is not shortened and the layer type stays 0. The
    // value 1.0 is what the node's Visibility holds without being set.
    DezAnimCurveNode* visibility = DezAnimCurveNode::CreateTypedCurveNode(node->Visibility, scene);
    ASSERT_NE(visibility, nullptr);
    EXPECT_STREQ(visibility->GetName(), "Visibility");
    EXPECT_EQ(visibility->mLayerType, 0);
    EXPECT_EQ(ChannelNames(visibility), (std::vector<std::string>{"Visibility"}));
    EXPECT_TRUE(visibility->GetChannel(0u).GetPropertyDataType() == node->Visibility.GetPropertyDataType());
    EXPECT_DOUBLE_EQ(visibility->GetChannelValue<double>(0u, -1.0), 1.0);

    // Both a missing scene and an invalid property make the creation return null, so callers have
    // to check the result before using it.
    EXPECT_EQ(DezAnimCurveNode::CreateTypedCurveNode(node->LclTranslation, nullptr), nullptr);
    DezProperty invalid;
    EXPECT_EQ(DezAnimCurveNode::CreateTypedCurveNode(invalid, scene), nullptr);
}

TEST_F(CurveNode, TypedNodesOfColourAndMatrixProperties)
{
    DezNode* node = DezNode::Create(scene, "node");
    // The typed creation goes by the data type and not by a known property name: a property added
    // by hand with four colour components gets the channels X, Y, Z and W.
    DezPropertyT<DezDouble4> colour = DezProperty::Create(node, DezColor4DT, "Tint");
    colour.Set(DezDouble4(0.1, 0.2, 0.3, 0.4));
    DezAnimCurveNode* made = DezAnimCurveNode::CreateTypedCurveNode(colour, scene);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ChannelNames(made), (std::vector<std::string>{"X", "Y", "Z", "W"}));
    EXPECT_DOUBLE_EQ(made->GetChannelValue<double>(3u, 0.0), 0.4);

    DezPropertyT<DezDouble4x4> matrix = DezProperty::Create(node, DezDouble4x4DT, "Frame");
    DezDouble4x4 m;
    // Each element is given its row-by-row position, 4 * r + c, so that channel i must hold
    // exactly i. Element [2][1], for example, is 9 and has to appear in channel 9, which is named
    // "9"; element [3][3] is 15 and belongs to channel "F". A transposed copy would put 6 into
    // channel 9.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r * 4 + c;
    matrix.Set(m);
    made = DezAnimCurveNode::CreateTypedCurveNode(matrix, scene);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mFixedChannelCount, 16);
    const std::vector<std::string> names = ChannelNames(made);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "0");
    EXPECT_EQ(names[9], "9");
    EXPECT_EQ(names.back(), "F");
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(made->GetChannelValue<double>(i, -1.0), static_cast<double>(i));

    DezPropertyT<DezDouble2> uv = DezProperty::Create(node, DezDouble2DT, "UV");
    made = DezAnimCurveNode::CreateTypedCurveNode(uv, scene);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ChannelNames(made), (std::vector<std::string>{"X", "Y"}));
}

TEST_F(CurveNode, ChannelAccessByIndexAndName)
{
    DezAnimCurveNode* node = PlainNode("T", {"X", "Y", "Z"});
    EXPECT_EQ(node->GetChannelsCount(), 3u);
    EXPECT_STREQ(node->GetChannel(1u).GetNameAsCStr(), "Y");
    EXPECT_FALSE(node->GetChannel(3u).IsValid());
    // Null and the empty string are not the same here: null asks for the first channel, while an
    // empty name matches nothing and gives an invalid property. Names are case sensitive, so "z"
    // does not find Z.
    EXPECT_TRUE(node->GetChannel(static_cast<const char*>(nullptr)) == node->GetChannel(0u));
    EXPECT_FALSE(node->GetChannel("").IsValid());
    EXPECT_TRUE(node->GetChannel("Z") == node->GetChannel(2u));
    EXPECT_FALSE(node->GetChannel("z").IsValid());

    // GetChannelIndex treats null and the empty string alike and answers 0 for both, although
    // GetChannel("") is invalid. An index of 0 therefore does not prove that a channel of that
    // name exists; -1 is returned for an unknown name.
    EXPECT_EQ(node->GetChannelIndex(nullptr), 0);
    EXPECT_EQ(node->GetChannelIndex(""), 0);
    EXPECT_EQ(node->GetChannelIndex("Z"), 2);
    EXPECT_EQ(node->GetChannelIndex("Q"), -1);
    // An index below zero or past the last channel gives an empty name instead of failing, so a
    // loop that runs too far sees empty strings.
    EXPECT_STREQ(node->GetChannelName(-1).Buffer(), "");
    EXPECT_STREQ(node->GetChannelName(3).Buffer(), "");

    EXPECT_DOUBLE_EQ(node->GetChannelValue<double>(1u, 0.0), 2.0);
    // Reading a missing channel returns the caller's default, here -5.0, and setting one reports
    // false. Reading is typed by the template argument: 8.5 read as an int gives 8.
    EXPECT_DOUBLE_EQ(node->GetChannelValue<double>(7u, -5.0), -5.0);
    EXPECT_TRUE(node->SetChannelValue<double>(1u, 8.5));
    EXPECT_DOUBLE_EQ(node->GetChannelValue<double>(1u, 0.0), 8.5);
    EXPECT_FALSE(node->SetChannelValue<double>(9u, 1.0));
    EXPECT_EQ(node->GetChannelValue<int>(1u, 0), 8);

    // Made directly in the manager and without channels: a null name has no first channel to fall
    // back on and must give an invalid property.
    DezAnimCurveNode* empty = DezAnimCurveNode::Create(manager, "empty");
    EXPECT_EQ(empty->GetChannelsCount(), 0u);
    EXPECT_FALSE(empty->GetChannel(static_cast<const char*>(nullptr)).IsValid());
}

TEST_F(CurveNode, ResetChannelsKeepsOnlyTypedChannels)
{
    DezNode* node = DezNode::Create(scene, "node");
    DezAnimCurveNode* typed = DezAnimCurveNode::CreateTypedCurveNode(node->LclTranslation, scene);
    // A fourth channel added by hand to a node that was created with three. The assertion on the
    // count makes sure that the reset really has something to remove.
    DezProperty::Create(typed->mChannels, DezDoubleDT, "Extra", "");
    ASSERT_EQ(typed->GetChannelsCount(), 4u);
    typed->ResetChannels();
    EXPECT_EQ(ChannelNames(typed), (std::vector<std::string>{"X", "Y", "Z"}));

    // Channels added by hand to a node made by Create are not fixed ones, so the reset leaves none
    // of them. Code that resets such a node must add its channels again before using their
    // indices.
    DezAnimCurveNode* plain = PlainNode("plain", {"A", "B"});
    plain->ResetChannels();
    EXPECT_EQ(plain->GetChannelsCount(), 0u);
}

TEST_F(CurveNode, ConnectInFrontMakesTheCurveTheFirstSource)
{
    DezAnimCurveNode* node = PlainNode("T", {"X", "Y", "Z"});
    DezAnimCurve* a = Curve("A");
    DezAnimCurve* b = Curve("B");
    DezAnimCurve* c = Curve("C");
    // The first two calls append, giving A, B; the third asks for the front, giving C, A, B. The
    // order matters because the curve at index 0 is the one that animates the channel, as the
    // evaluation tests show.
    EXPECT_TRUE(node->ConnectToChannel(a, 0u));
    EXPECT_TRUE(node->ConnectToChannel(b, "X"));
    EXPECT_TRUE(node->ConnectToChannel(c, 0u, true));
    ASSERT_EQ(node->GetCurveCount(0u), 3);
    EXPECT_EQ(node->GetCurve(0u, 0u), c);
    EXPECT_EQ(node->GetCurve(0u, 1u), a);
    EXPECT_EQ(node->GetCurve(0u, 2u), b);
    // An untyped null as the third argument means this node itself. A null node pointer in the
    // same place gives no curve at all, which the test of Find checks.
    EXPECT_EQ(node->GetCurve(0u, 2u, nullptr), b);
    // A curve index past the last one and a channel index past the last one both give null, and
    // the count of a missing channel is 0, so a caller can loop without checking the channel
    // first.
    EXPECT_EQ(node->GetCurve(0u, 3u), nullptr);
    EXPECT_EQ(node->GetCurve(5u, 0u), nullptr);
    EXPECT_EQ(node->GetCurveCount(5u), 0);

    // Putting a curve already connected in front moves it there.
    EXPECT_TRUE(node->ConnectToChannel(b, 0u, true));
    // The order C, A, B becomes B, C, A. The count staying at 3 shows that the old connection was
    // given up and not doubled.
    EXPECT_EQ(node->GetCurveCount(0u), 3);
    EXPECT_EQ(node->GetCurve(0u, 0u), b);
    EXPECT_EQ(node->GetCurve(0u, 1u), c);

    // Connecting fails, without changing the node, for a null curve, for a channel index that does
    // not exist and for an empty channel name, which does not stand for the first channel.
    EXPECT_FALSE(node->ConnectToChannel(nullptr, 0u));
    EXPECT_FALSE(node->ConnectToChannel(a, 7u));
    EXPECT_FALSE(node->ConnectToChannel(a, ""));

    EXPECT_TRUE(node->DisconnectFromChannel(b, 0u));
    // The same call a second time reports false because the connection is already gone. The curves
    // behind the removed one move up, so C is the first again and takes over the channel.
    EXPECT_FALSE(node->DisconnectFromChannel(b, 0u));
    EXPECT_FALSE(node->DisconnectFromChannel(a, 3u));
    EXPECT_FALSE(node->DisconnectFromChannel(nullptr, 0u));
    EXPECT_EQ(node->GetCurve(0u, 0u), c);
}

TEST_F(CurveNode, CreateCurveTakesTheChannelValue)
{
    DezAnimCurveNode* node = PlainNode("T", {"X", "Y", "Z"});
    // The first argument names the node to be found, the second the channel in it. The new curve
    // is connected and takes the channel's current value into its engine curve: channel 1 holds
    // 2.0, so GetValue gives 2.0f.
    DezAnimCurve* curve = node->CreateCurve("T", 1u);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(node->GetCurve(1u), curve);
    EXPECT_EQ(curve->GetScene(), scene);
    ASSERT_NE(curve->GetKFCurve(), nullptr);
    EXPECT_FLOAT_EQ(curve->GetKFCurve()->GetValue(), 2.0f);

    DezAnimCurve* byName = node->CreateCurve("T", "Z");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(node->GetCurve(2u), byName);
    EXPECT_FLOAT_EQ(byName->GetKFCurve()->GetValue(), 3.0f);

    // The name goes through the node look-up, so null, an empty name and "Q" find no node. With a
    // node found, an index or a name that is not one of its channels still gives null, and no
    // curve is connected.
    EXPECT_EQ(node->CreateCurve(nullptr, 0u), nullptr);
    EXPECT_EQ(node->CreateCurve("", 0u), nullptr);
    EXPECT_EQ(node->CreateCurve("Q", 0u), nullptr);
    EXPECT_EQ(node->CreateCurve("T", 3u), nullptr);
    EXPECT_EQ(node->CreateCurve("T", "W"), nullptr);
}

TEST_F(CurveNode, FindMatchesNamePrefixAndChildNodes)
{
    DezAnimCurveNode* t = PlainNode("T", {"X"});
    // "Lcl Translation" is first shortened to "T". "Tx" matches as well because the query begins
    // with the node's name.
    for (const char* query : {"Lcl Translation", "T", "Tx"})
        EXPECT_EQ(t->Find(query), t) << query;
    EXPECT_EQ(t->Find(""), nullptr);
    EXPECT_EQ(t->Find(nullptr), nullptr);

    DezAnimCurveNode* translation = PlainNode("Translation", {"X"});
    // The prefix works one way only: the node's name must be the start of the query. "T" is the
    // start of "Translation", but the node's name is not the start of "T", so nothing is found.
    EXPECT_EQ(translation->Find("T"), nullptr);
    // Child nodes are searched depth first in connection order.
    DezAnimCurveNode* group = DezAnimCurveNode::Create(scene, "Translation");
    // The tree is group with the children a and second, and a with the child deep. Both deep and
    // second are called T, and the group's own name does not match. Going down into a before
    // looking at second must return deep; a search level by level would return second.
    DezAnimCurveNode* a = PlainNode("A", {"X"});
    DezAnimCurveNode* deep = PlainNode("T", {"X"});
    DezAnimCurveNode* second = PlainNode("T", {"X"});
    group->ConnectSrcObject(a);
    group->ConnectSrcObject(second);
    a->ConnectSrcObject(deep);
    EXPECT_EQ(group->Find("T"), deep);
    EXPECT_EQ(group->Find("Lcl Translation"), deep);
    // With two arguments the search starts at the node passed in, not at the object the call is
    // made on: t itself is no part of the tree of group. A null start node ends in null.
    EXPECT_EQ(t->Find(group, DezString("A")), a);
    EXPECT_EQ(t->Find(nullptr, DezString("A")), nullptr);

    // Curves of a named child node.
    DezAnimCurve* curve = Curve("c");
    // The group has no channels of its own, so the curve can be reached from it only through the
    // child found by name or passed as a pointer.
    deep->ConnectToChannel(curve, 0u);
    EXPECT_EQ(group->GetCurveCount(0u, "T"), 1);
    EXPECT_EQ(group->GetCurve(0u, 0u, "T"), curve);
    EXPECT_EQ(group->GetCurve(0u, 0u, deep), curve);
    EXPECT_EQ(group->GetCurve(0u, 0u, static_cast<DezAnimCurveNode*>(nullptr)), nullptr);

    // A cycle of child nodes ends the search instead of looping.
    deep->ConnectSrcObject(group);
    // The tree is now a ring: group, a, deep and back to group. Each recursive query has to stop
    // when it comes back to a node it has met. The answers are negative because the one curve in
    // the ring has no keys.
    EXPECT_EQ(group->Find("Nothing"), nullptr);
    EXPECT_FALSE(group->IsAnimated(true));
    DezTimeSpan span;
    EXPECT_FALSE(group->GetAnimationInterval(span));
}

TEST_F(CurveNode, CompositeAndAnimatedQueries)
{
    DezAnimCurveNode* group = DezAnimCurveNode::Create(scene, "group");
    DezAnimCurveNode* child = PlainNode("T", {"X", "Y"});
    EXPECT_FALSE(group->IsComposite());
    group->ConnectSrcObject(child);
    EXPECT_TRUE(group->IsComposite());
    EXPECT_FALSE(child->IsComposite());

    DezAnimCurve* curve = Curve("c");
    child->ConnectToChannel(curve, 1u);
    // A connected curve is not enough: the curve has no key yet. One key, even without a value
    // set, turns the answer to true.
    EXPECT_FALSE(child->IsAnimated());
    EXPECT_FALSE(group->IsAnimated(true));
    DezTime t0 = Seconds(1.0);
    curve->KeyAdd(t0);
    EXPECT_TRUE(child->IsAnimated());
    EXPECT_TRUE(group->IsAnimated(true));
    // Without descending, only the channels of the group itself count, and it has none.
    EXPECT_FALSE(group->IsAnimated(false));

    // Only the first curve of a channel counts.
    DezAnimCurveNode* other = PlainNode("other", {"X"});
    other->ConnectToChannel(Curve("empty"), 0u);
    other->ConnectToChannel(Curve("keyed", {{0.0, 1.0f}}), 0u);
    EXPECT_FALSE(other->IsAnimated());
}

TEST_F(CurveNode, AnimationIntervalWidensOverCurvesAndChildren)
{
    DezAnimCurveNode* group = DezAnimCurveNode::Create(scene, "group");
    DezAnimCurveNode* child = PlainNode("T", {"X", "Y"});
    group->ConnectSrcObject(child);
    DezAnimCurveNode* own = PlainNode("own", {"X"});
    group->ConnectSrcObject(own);

    DezTimeSpan span(Seconds(5.0), Seconds(5.0));
    // The span is passed in and out. When nothing with an interval is found the call returns false
    // and must leave the caller's span as it was, which is why it starts with a value that can be
    // recognised.
    EXPECT_FALSE(group->GetAnimationInterval(span));
    EXPECT_EQ(span, DezTimeSpan(Seconds(5.0), Seconds(5.0)));

    child->ConnectToChannel(Curve("x", {{2.0, 0.0f}, {3.0, 1.0f}}), 0u);
    child->ConnectToChannel(Curve("single", {{9.0, 0.0f}}), 1u); // one key: no interval
    own->ConnectToChannel(Curve("o", {{4.0, 0.0f}, {7.0, 1.0f}}), 0u);
    // The child gives 2 s to 3 s and the other node 4 s to 7 s, which join into 2 s to 7 s. If the
    // curve with the single key at 9 s were counted, the end would be 9 s.
    EXPECT_TRUE(group->GetAnimationInterval(span));
    EXPECT_EQ(span, DezTimeSpan(Seconds(2.0), Seconds(7.0)));
}

TEST_F(CurveNode, EvaluateReadsCurvesOrChannelValues)
{
    DezAnimCurveNode* node = PlainNode("T", {"X", "Y", "Z"});
    node->ConnectToChannel(Curve("x", {{0.0, 0.0f}, {1.0, 10.0f}}), 0u);
    node->ConnectToChannel(Curve("z", {{0.0, -4.0f}}), 2u);

    // Evaluate takes no size and writes one double for each channel, so the array must have room
    // for GetChannelsCount() values.
    double values[3] = {};
    node->Evaluate(values, Seconds(0.5));
    // X lies halfway between its keys 0 and 10 and gives 5. Y has no curve and gives its channel
    // value 2.0. Z has one key and gives that key's value at a time past it.
    EXPECT_NEAR(values[0], 5.0, 1e-5);
    EXPECT_DOUBLE_EQ(values[1], 2.0);
    EXPECT_DOUBLE_EQ(values[2], -4.0);
    // The search hints follow the time both ways.
    node->Evaluate(values, Seconds(1.0));
    EXPECT_NEAR(values[0], 10.0, 1e-5);
    node->Evaluate(values, Seconds(0.25));
    EXPECT_NEAR(values[0], 2.5, 1e-5);
    // A null destination is accepted; there is nowhere to write and nothing to check but that the
    // call returns.
    node->Evaluate(nullptr, Seconds(0.25));

    double few[3] = {-1.0, -1.0, -1.0};
    // The static form is told how much room there is. Room for two values is too little for three
    // channels, so it refuses and writes nothing at all, not even the values that would fit: the
    // first place still holds -1.
    EXPECT_FALSE(DezAnimCurveNode::EvaluateChannels(node, few, 2, Seconds(0.5)));
    EXPECT_EQ(few[0], -1.0);
    EXPECT_FALSE(DezAnimCurveNode::EvaluateChannels(nullptr, few, 3, Seconds(0.5)));
    EXPECT_FALSE(DezAnimCurveNode::EvaluateChannels(node, nullptr, 3, Seconds(0.5)));
    EXPECT_TRUE(DezAnimCurveNode::EvaluateChannels(node, few, 3, Seconds(0.5)));
    EXPECT_NEAR(few[0], 5.0, 1e-5);

    // A channel added after the first evaluation is evaluated without a hint.
    DezProperty::Create(node->mChannels, DezDoubleDT, "W", "");
    // The new channel has index 3 and its curve goes from 1 to 3 in one second, so at half a
    // second it gives 2. The destination has to grow along with the node, hence the larger array.
    node->ConnectToChannel(Curve("w", {{0.0, 1.0f}, {1.0, 3.0f}}), 3u);
    double four[4] = {};
    node->Evaluate(four, Seconds(0.5));
    EXPECT_NEAR(four[3], 2.0, 1e-5);
}

// Evaluation keeps each channel's curve between calls: every change of which curve
// animates a channel, and of the channels themselves, must show in the next values.
TEST_F(CurveNode, EvaluationFollowsCurveAndChannelChanges)
{
    // Each case starts from a node with channel X, value 1 and a curve from 0 to 10, and channel
    // Y, value 2 and no curve. Before the change it evaluates to 5 and 2 at half a second. A
    // lambda without captures converts to the plain function pointer, so the fixture is passed in
    // to reach its helpers.
    struct Case
    {
        const char* what;
        void (*change)(CurveNode& t, DezAnimCurveNode* node, DezAnimCurve* first);
        std::vector<double> expected; // values at 0.5 s after the change
    } cases[] = {
        {"a curve put in front animates the channel",
         [](CurveNode& t, DezAnimCurveNode* node, DezAnimCurve*)
         { node->ConnectToChannel(t.Curve("front", {{0.0, 7.0f}}), 0u, true); },
         {7.0, 2.0}},
        {"a curve put behind changes nothing",
         [](CurveNode& t, DezAnimCurveNode* node, DezAnimCurve*)
         { node->ConnectToChannel(t.Curve("behind", {{0.0, 7.0f}}), 0u); },
         {5.0, 2.0}},
        {"a disconnected curve leaves the channel value",
         [](CurveNode&, DezAnimCurveNode* node, DezAnimCurve* first) { node->DisconnectFromChannel(first, 0u); },
         {1.0, 2.0}},
        {"a destroyed curve leaves the channel value",
         [](CurveNode&, DezAnimCurveNode*, DezAnimCurve* first) { first->Destroy(); }, {1.0, 2.0}},
        {"a destroyed channel and a new one",
         [](CurveNode& t, DezAnimCurveNode* node, DezAnimCurve*)
         {
             // W moves into index 1 as Y leaves it, and its curve from 1 to 3 gives 2.0 at half a
             // second. X keeps its index and its curve, so it must still give 5.0.
             node->GetChannel(1u).Destroy();
             DezProperty w = DezProperty::Create(node->mChannels, DezDoubleDT, "W", "");
             node->ConnectToChannel(w, t.Curve("w", {{0.0, 1.0f}, {1.0, 3.0f}}));
         },
         {5.0, 2.0}},
        {"channels reset to none",
         [](CurveNode&, DezAnimCurveNode* node, DezAnimCurve*) { node->ResetChannels(); }, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezAnimCurveNode* node = PlainNode("T", {"X", "Y"});
        DezAnimCurve* first = Curve("x", {{0.0, 0.0f}, {1.0, 10.0f}});
        node->ConnectToChannel(first, 0u);
        double values[4] = {};
        // The evaluation before the change is essential: it is what makes the node keep the curve
        // for its channels. Without it, the change would come before anything was kept and the
        // case would test nothing.
        node->Evaluate(values, Seconds(0.5));
        ASSERT_NEAR(values[0], 5.0, 1e-5);

        c.change(*this, node, first);
        // Checked before the loop because the expected values are matched by channel index. After
        // the reset both sides are empty and the loop does not run.
        ASSERT_EQ(node->GetChannelsCount(), c.expected.size());
        // The old results are overwritten first, so a value that Evaluate fails to write shows as
        // -1 and cannot pass as a leftover from the call before.
        std::fill(values, values + 4, -1.0);
        node->Evaluate(values, Seconds(0.5));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(values[i], c.expected[i], 1e-5) << i;
    }
}

// A channel without curve reads its value through what it found in its property
// entries before: every change to which value a channel holds must show in the next
// values, in the node itself and along a chain of reference clones that inherit the
// values. Each clone flags channel Y its own way, so that its page holds an entry for
// it whatever becomes of its value.
TEST_F(CurveNode, EvaluationFollowsChannelValueChanges)
{
    using Nodes = DezAnimCurveNode* [3]; // source, its reference clone, the clone's clone
    // The index picks which of the three nodes is evaluated before and after the change, so the
    // same kind of change can be watched in the node it is made in or further down the chain. The
    // channel starts at 1.0 in each case, the value a scaling has by default.
    struct Case
    {
        const char* what;
        int evaluated; // index in Nodes
        void (*change)(Nodes& nodes);
        double expected; // channel Y at 0.5 s after the change
    } cases[] = {
        {"a value set into the channel", 0, [](Nodes& n) { n[0]->SetChannelValue(1u, 5.0); }, 5.0},
        {"a value set into the inherited channel", 2, [](Nodes& n) { n[0]->SetChannelValue(1u, 5.0); }, 5.0},
        {"a value overridden in the clone", 1, [](Nodes& n) { n[1]->SetChannelValue(1u, 6.0); }, 6.0},
        {"a value overridden in the clone it inherits from", 2, [](Nodes& n) { n[1]->SetChannelValue(1u, 6.0); },
         6.0},
        {"an override reverted to inherit", 2,
         [](Nodes& n)
         {
             // The override has to be evaluated once so that the clone works with its own value
             // 6.0 before it is reverted. The source is then set to 8.0, which tells the right
             // result apart from the old override (6.0) and from the value inherited at the start
             // (1.0).
             n[2]->SetChannelValue(1u, 6.0);
             double values[3] = {};
             n[2]->Evaluate(values, Seconds(0.5));
             EXPECT_EQ(values[1], 6.0);
             n[0]->SetChannelValue(1u, 8.0);
             EXPECT_TRUE(n[2]->GetChannel(1u).SetValueInheritType(DezPropertyFlags::eInherit));
         },
         8.0},
        {"the owner of the inherited value destroyed", 1,
         [](Nodes& n)
         {
             // The value is set just before its owner is destroyed. The clone must still give 9.0,
             // so it cannot go on reading from the place in the owner where it found the value
             // before.
             n[0]->SetChannelValue(1u, 9.0);
             n[0]->Destroy();
         },
         9.0},
        {"the channel removed and made again", 0,
         [](Nodes& n)
         {
             // The same index is used twice on purpose: destroying Y moves Z down to index 1, and
             // the second call then removes Z. Y and Z are made again in this order, so that Y is
             // channel 1 once more, now with 4.0, and the node again has three channels.
             n[0]->GetChannel(1u).Destroy();
             n[0]->GetChannel(1u).Destroy();
             DezProperty y = DezProperty::Create(n[0]->mChannels, DezDoubleDT, "Y", "");
             const double value = 4.0;
             y.Set(&value, eDezDouble, false);
             DezProperty::Create(n[0]->mChannels, DezDoubleDT, "Z", "");
         },
         4.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezNode* owner = DezNode::Create(scene, "owner");
        Nodes nodes = {DezAnimCurveNode::CreateTypedCurveNode(owner->LclScaling, scene), nullptr, nullptr};
        ASSERT_NE(nodes[0], nullptr);
        nodes[0]->ConnectToChannel(Curve("x", {{0.0, 0.0f}, {1.0, 10.0f}}), 0u);
        for (int i = 1; i < 3; ++i)
        {
            nodes[i] = static_cast<DezAnimCurveNode*>(nodes[i - 1]->Clone(DezObject::eReferenceClone));
            ASSERT_NE(nodes[i], nullptr);
            nodes[i]->GetChannel(1u).ModifyFlag(i == 1 ? DezPropertyFlags::eHidden : DezPropertyFlags::eNotSavable,
                                                true);
        }
        DezAnimCurveNode* evaluated = nodes[c.evaluated];
        ASSERT_EQ(evaluated->GetChannelsCount(), 3u);
        double values[3] = {};
        evaluated->Evaluate(values, Seconds(0.5));
        ASSERT_EQ(values[1], 1.0);

        c.change(nodes);
        std::fill(values, values + 3, -1.0);
        evaluated->Evaluate(values, Seconds(0.5));
        EXPECT_EQ(values[1], c.expected);
        // Reading the channel directly does not go through Evaluate, so the two ways of getting
        // the value must agree as well.
        EXPECT_EQ(values[1], evaluated->GetChannelValue(1u, -1.0));
    }
}

TEST_F(CurveNode, QuaternionInterpolationModes)
{
    DezAnimCurveNode* node = PlainNode("R", {"X", "Y", "Z"});
    // Create leaves the layer type at 0. It is set to 2, the type of a rotation, because a new
    // mirror takes over the quaternion mode only for that type.
    node->mLayerType = 2;
    // A mode out of range is refused and the old one stays. The tests set the modes 1 to 4 with
    // success, and 0 is the state without quaternion interpolation.
    EXPECT_FALSE(node->SetQuaternionInterpolation(5));
    EXPECT_EQ(node->GetQuaternionInterpolation(), 0);
    EXPECT_TRUE(node->SetQuaternionInterpolation(2));
    EXPECT_EQ(node->GetQuaternionInterpolation(), 2);
    KFCurveNode* mirror = node->GetKFCurveNode();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->GetUseQuaternion(), 2);
    // Setting the mode when a mirror already exists passes it on at once, without asking for the
    // mirror again.
    EXPECT_TRUE(node->SetQuaternionInterpolation(3));
    EXPECT_EQ(mirror->GetUseQuaternion(), 3);

    // A mirror of another kind does not take the mode when made, only when it is set.
    DezAnimCurveNode* number = PlainNode("N", {"X"});
    number->SetQuaternionInterpolation(2);
    KFCurveNode* plain = number->GetKFCurveNode();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetUseQuaternion(), 0);
    // This node is not of the rotation type, so its mirror began with mode 0 although the node
    // already had 2. Setting a mode goes to an existing mirror whatever the type, and the mirror
    // now reads 4.
    number->SetQuaternionInterpolation(4);
    EXPECT_EQ(plain->GetUseQuaternion(), 4);
}

TEST_F(CurveNode, QuaternionEvaluationGoesThroughTheMirror)
{
    DezNode* scenenode = DezNode::Create(scene, "node");
    DezAnimCurveNode* node = DezAnimCurveNode::CreateTypedCurveNode(scenenode->LclRotation, scene);
    node->ConnectToChannel(Curve("x", {{0.0, 0.0f}, {1.0, 90.0f}}), 0u);
    // A mode other than 0 on a rotation node sends Evaluate through the mirror instead of reading
    // curve by curve. At the time of the last key the angles must still be those of the channels,
    // 90, 0 and 0; the tolerance is wider because they pass through a conversion.
    ASSERT_TRUE(node->SetQuaternionInterpolation(1));
    double values[3] = {-1.0, -1.0, -1.0};
    node->Evaluate(values, Seconds(1.0));
    EXPECT_NEAR(values[0], 90.0, 1e-3);
    EXPECT_NEAR(values[1], 0.0, 1e-3);
    EXPECT_NEAR(values[2], 0.0, 1e-3);

    // After channels are removed the mirror is rebuilt: nothing is written past them.
    DezAnimCurveNode* small = PlainNode("R", {"X"});
    small->mLayerType = 2;
    small->ConnectToChannel(Curve("x", {{0.0, 30.0f}}), 0u);
    ASSERT_TRUE(small->SetQuaternionInterpolation(1));
    // One place for the node's single channel, followed by sevens. A rotation has three angles, so
    // a write of more than the channel count would replace the sevens.
    double guarded[4] = {0.0, 7.0, 7.0, 7.0};
    small->Evaluate(guarded, Seconds(0.0));
    EXPECT_EQ(guarded[1], 7.0);
    EXPECT_EQ(guarded[2], 7.0);
}

TEST_F(CurveNode, MirrorSharesCurveEnginesAndOwnsTheOthers)
{
    DezAnimCurveNode* node = PlainNode("T", {"X", "Y", "Z"});
    node->mLayerType = 1;
    DezAnimCurve* x = Curve("x", {{0.0, 1.0f}, {1.0, 2.0f}});
    node->ConnectToChannel(x, 0u);
    // With true the call only looks for an existing mirror and gives null when there is none.
    // Without the argument it builds one.
    EXPECT_EQ(node->GetKFCurveNode(true), nullptr);

    KFCurveNode* mirror = node->GetKFCurveNode();
    ASSERT_NE(mirror, nullptr);
    EXPECT_STREQ(mirror->GetName(), "T");
    // Several channels give one child node for each, and the root of the mirror holds no curve
    // itself. Child 0 uses the very engine curve of x, so a change made through the mirror reaches
    // the curve object.
    ASSERT_EQ(mirror->GetCount(), 3);
    EXPECT_EQ(mirror->FCurveGet(), nullptr);
    EXPECT_EQ(mirror->Get(0)->FCurveGet(), x->GetKFCurve());
    EXPECT_FLOAT_EQ(x->GetKFCurve()->GetValue(), 1.0f);
    // Y has no curve object, so the mirror has to make an engine curve of its own, starting from
    // the channel value 2.0. This one belongs to the mirror, unlike the one shared with x, and the
    // two must be told apart on release.
    KFCurve* owned = mirror->Get(1)->FCurveGet();
    ASSERT_NE(owned, nullptr);
    EXPECT_NE(owned, x->GetKFCurve());
    EXPECT_FLOAT_EQ(owned->GetValue(), 2.0f);
    EXPECT_STREQ(mirror->Get(2)->GetName(), "Z");

    // Rebuilding keeps the curve object's engine alive; so does releasing.
    EXPECT_EQ(node->GetKFCurveNode(), mirror);
    EXPECT_EQ(mirror->Get(0)->FCurveGet(), x->GetKFCurve());
    node->ReleaseKFCurveNode();
    EXPECT_EQ(node->GetKFCurveNode(true), nullptr);
    // If the release also destroyed the shared engine, the curve object would be left with a dead
    // pointer here. Its two keys and its value at 1 s show that only the mirror is gone.
    EXPECT_EQ(x->KeyGetCount(), 2);
    EXPECT_FLOAT_EQ(x->Evaluate(Seconds(1.0)), 2.0f);
}

TEST_F(CurveNode, MirrorOfOneChannelAndOwnershipRelease)
{
    DezAnimCurveNode* node = PlainNode("Visibility", {"Visibility"});
    KFCurveNode* mirror = node->GetKFCurveNode();
    ASSERT_NE(mirror, nullptr);
    // With a single channel the mirror has no children and the engine curve sits on the root node
    // itself, so code walking a mirror has to handle both shapes.
    EXPECT_EQ(mirror->GetCount(), 0);
    KFCurve* engine = mirror->FCurveGet();
    ASSERT_NE(engine, nullptr);
    EXPECT_FLOAT_EQ(engine->GetValue(), 1.0f);

    // The caller takes the engine curve over: the reset detaches it instead of destroying it.
    node->ReleaseOwnershipOfKFCurve(0);
    node->ReleaseOwnershipOfKFCurve(9);
    // The order matters: ownership is given up first, for otherwise the reset would destroy the
    // engine curve and the two uses of it below would touch freed memory. Releasing an index
    // without a channel, 9 above, has no effect.
    node->ResetKFCurveNode();
    EXPECT_EQ(mirror->FCurveGet(), nullptr);
    EXPECT_EQ(engine->KeyGetCount(), 0);
    // After the release the caller owns the engine curve and must destroy it.
    engine->Destroy();

    // Channel values come back from the engine curves.
    DezAnimCurveNode* t = PlainNode("T", {"X", "Y"});
    DezAnimCurve* x = Curve("x");
    t->ConnectToChannel(x, 0u);
    KFCurveNode* tm = t->GetKFCurveNode();
    // One value is written into the engine shared with a curve object and the other into one owned
    // by the mirror. The sync has to read both kinds back into the channels, X as 11 and Y as 12.
    x->GetKFCurve()->SetValue(11.0f);
    tm->Get(1)->FCurveGet()->SetValue(12.0f);
    t->SyncChannelsWithKFCurve();
    EXPECT_DOUBLE_EQ(t->GetChannelValue<double>(0u, 0.0), 11.0);
    EXPECT_DOUBLE_EQ(t->GetChannelValue<double>(1u, 0.0), 12.0);
}

TEST_F(CurveNode, MirrorResetAfterChannelsWereRemoved)
{
    DezAnimCurveNode* node = PlainNode("T", {"X", "Y", "Z"});
    DezAnimCurve* z = Curve("z", {{0.0, 1.0f}, {2.0, 3.0f}});
    node->ConnectToChannel(z, 2u);
    ASSERT_NE(node->GetKFCurveNode(), nullptr);
    // The channel holding z goes away; the mirror must still leave z's engine alone.
    node->ResetChannels();
    // By now the node has no channels, so which engines are shared can no longer be worked out
    // from them. The curve object must still have its two keys and evaluate afterwards.
    node->ReleaseKFCurveNode();
    EXPECT_EQ(z->KeyGetCount(), 2);
    EXPECT_FLOAT_EQ(z->Evaluate(Seconds(2.0)), 3.0f);
}

TEST_F(CurveNode, CopyTakesChannelsAndSettings)
{
    DezNode* scenenode = DezNode::Create(scene, "node");
    scenenode->LclTranslation.Set(DezDouble3(1.0, 2.0, 3.0));
    DezAnimCurveNode* source = DezAnimCurveNode::CreateTypedCurveNode(scenenode->LclTranslation, scene);
    // The mode is set to something other than 0 so that the copy has to take it over and cannot
    // match by default.
    source->SetQuaternionInterpolation(4);
    DezAnimCurveNode* copy = DezAnimCurveNode::Create(scene, "copy");
    copy->Copy(*source);
    // The copy takes the name too: the node was created as "copy" and is now called "T". The fixed
    // channel count comes along with the channels, so a later ResetChannels on the copy follows
    // the same rule as on the source.
    EXPECT_STREQ(copy->GetName(), "T");
    EXPECT_EQ(copy->mFixedChannelCount, 3);
    EXPECT_EQ(copy->GetQuaternionInterpolation(), 4);
    EXPECT_EQ(ChannelNames(copy), (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_DOUBLE_EQ(copy->GetChannelValue<double>(2u, 0.0), 3.0);
    // Another class is not copied.
    copy->Copy(*scenenode);
    EXPECT_STREQ(copy->GetName(), "T");
}

TEST_F(CurveNode, CollectsCurvesOfAStackAndOfAnObject)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* base = DezAnimLayer::Create(scene, "base");
    DezAnimLayer* over = DezAnimLayer::Create(scene, "over");
    stack->AddMember(base);
    stack->AddMember(over);
    DezNode* scenenode = DezNode::Create(scene, "node");

    DezAnimCurveNode* t = DezAnimCurveNode::CreateTypedCurveNode(scenenode->LclTranslation, scene);
    base->AddMember(t);
    // Being a member of a layer and being connected to a property are two separate links. The
    // collection for a whole stack needs the first; the collection for an object needs both.
    scenenode->LclTranslation.ConnectSrcObject(t);
    DezAnimCurve* shared = Curve("shared");
    DezAnimCurve* second = Curve("second");
    t->ConnectToChannel(shared, 0u);
    t->ConnectToChannel(second, 0u);

    DezAnimCurveNode* v = DezAnimCurveNode::CreateTypedCurveNode(scenenode->Visibility, scene);
    over->AddMember(v);
    scenenode->Visibility.ConnectSrcObject(v);
    // The same curve animates a channel in each of the two layers, to see what the collection does
    // with a curve that it meets twice.
    v->ConnectToChannel(shared, 0u);

    DezArray<DezAnimCurve*> curves;
    // An entry put in beforehand shows that the array is cleared and not added to: with the null
    // still there the count would be 4.
    curves.Add(nullptr);
    GetAllAnimCurves(stack, curves);
    // The order is that of the layers in the stack, then of the curves on a channel, and a shared
    // curve is listed once for each use. Code that changes each curve in the list must expect to
    // meet one twice.
    ASSERT_EQ(curves.GetCount(), 3);
    EXPECT_EQ(curves[0], shared);
    EXPECT_EQ(curves[1], second);
    EXPECT_EQ(curves[2], shared);

    // Per object: only the nodes that animate its properties in the stack's layers.
    DezAnimCurveNode* stray = PlainNode("stray", {"X"});
    stray->ConnectToChannel(Curve("stray"), 0u);
    scenenode->LclScaling.ConnectSrcObject(stray); // in no layer
    GetAllAnimCurves(scenenode, stack, curves);
    ASSERT_EQ(curves.GetCount(), 3);
    EXPECT_EQ(curves[0], shared);
    EXPECT_EQ(curves[2], shared);

    // With any argument missing the array is not even cleared, so an old content stays in it. The
    // caller cannot tell from the array alone that nothing was collected.
    DezArray<DezAnimCurve*> untouched;
    untouched.Add(nullptr);
    GetAllAnimCurves(static_cast<DezAnimStack*>(nullptr), untouched);
    GetAllAnimCurves(nullptr, stack, untouched);
    GetAllAnimCurves(scenenode, nullptr, untouched);
    EXPECT_EQ(untouched.GetCount(), 1);
}

TEST_F(CurveNode, ConnectionChangesFlushTheSceneEvaluator)
{
    DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
    ASSERT_NE(evaluator, nullptr);
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    DezNode* scenenode = DezNode::Create(scene, "node");
    DezAnimCurveNode* node = DezAnimCurveNode::CreateTypedCurveNode(scenenode->LclTranslation, scene);
    layer->AddMember(node);

    // Asking before the connection exists is part of the test: if the evaluator remembers that
    // there is no curve node, making the connection must drop that answer too, or the next line
    // would still get null.
    EXPECT_EQ(evaluator->GetPropertyCurveNode(scenenode->LclTranslation, layer), nullptr);
    scenenode->LclTranslation.ConnectSrcObject(node);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(scenenode->LclTranslation, layer), node);

    // Disconnecting, from either end, forgets the cached node.
    scenenode->LclTranslation.DisconnectSrcObject(node);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(scenenode->LclTranslation, layer), nullptr);
    scenenode->LclTranslation.ConnectSrcObject(node);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(scenenode->LclTranslation, layer), node);
    // The same disconnection made from the curve node's side, through its root property. It takes
    // another path than the call on the destination above, and both have to reach the evaluator.
    node->mRootProperty.DisconnectDst(scenenode->LclTranslation);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(scenenode->LclTranslation, layer), nullptr);

    // Destroying a cached node leaves nothing dangling in the cache.
    scenenode->LclTranslation.ConnectSrcObject(node);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(scenenode->LclTranslation, layer), node);
    // The node is destroyed while the evaluator has just answered with it. Null afterwards shows
    // that the stale pointer was not handed out again.
    node->Destroy();
    EXPECT_EQ(evaluator->GetPropertyCurveNode(scenenode->LclTranslation, layer), nullptr);
}

namespace
{

// Frame f at 30 frames per second: the times samplers ask for.
DezTime Frame(int f)
{
    // Dividing by 30.0 and not by 30 keeps the fraction; frame 1 would otherwise be at 0 s.
    // Negative frames give times before zero, which the tests use to reach the extrapolation.
    return Seconds(f / 30.0);
}

// A curve keyed at frames 0, 10, 20 ... with the values, every key of the interpolation
// and tangent mode.
DezAnimCurve* FrameCurve(DezScene* scene, std::vector<float> values,
                         DezAnimCurveDef::EInterpolationType interpolation,
                         DezAnimCurveDef::ETangentMode tangent = DezAnimCurveDef::eTangentAuto,
                         DezAnimCurveDef::EWeightedMode weighted = DezAnimCurveDef::eWeightedNone)
{
    DezAnimCurve* curve = DezAnimCurve::Create(scene, "c");
    curve->KeyModifyBegin();
    for (size_t k = 0; k < values.size(); ++k)
    {
        // Value k lies at frame 10 * k, so the list {0, 5, -3} has its last key at frame 20.
        const DezTime t = Frame(static_cast<int>(k) * 10);
        const int index = curve->KeyAdd(t);
        // Each key gets the same tangent data and weights, so curves made from one list of values
        // differ only in the modes that are passed in.
        curve->KeySet(index, t, values[k], interpolation, tangent, 1.5f, -2.0f, weighted, 0.2f, 0.6f);
    }
    curve->KeyModifyEnd();
    return curve;
}

} // namespace

// Evaluating through a curve node keeps the piece of each curve met last; what it gives
// must be exactly what the curve gives, search hint included, whatever the order of
// the times and the kind of curve.
TEST_F(CurveNode, KeptCurvePiecesGiveTheCurvesOwnValues)
{
    using Def = DezAnimCurveDef;
    // The curves are addressed by their position below, both for the special settings and as
    // channel indices. Adding one in the middle shifts the numbers used there, and the list of
    // channel names must grow as well.
    std::vector<DezAnimCurve*> curves = {
        FrameCurve(scene, {0, 5, -3, 8, 8, 2}, Def::eInterpolationLinear),
        FrameCurve(scene, {0, 5, -3, 8, 8, 2}, Def::eInterpolationCubic),
        FrameCurve(scene, {0, 5, -3, 8, 8, 2}, Def::eInterpolationCubic, Def::eTangentUser),
        FrameCurve(scene, {0, 5, -3, 8, 8, 2}, Def::eInterpolationCubic, Def::eTangentTCB),
        FrameCurve(scene, {0, 5, -3, 8, 8, 2}, Def::eInterpolationCubic, Def::eTangentUser,
                   Def::eWeightedAll),
        FrameCurve(scene, {0, 5, -3, 8, 8, 2}, Def::eInterpolationConstant),
        FrameCurve(scene, {1, 4, 9, 16}, Def::eInterpolationCubic),
        FrameCurve(scene, {3, 1}, Def::eInterpolationLinear),
        FrameCurve(scene, {6}, Def::eInterpolationLinear),
    };
    // Constant pieces normally hold the value of the key they start from; this one takes the value
    // of the key after it, so both kinds occur in one curve.
    curves[5]->KeySetConstantMode(1, Def::eConstantNext);
    // Two keys at one time: which one a time on them gives depends on the search hint.
    curves[6]->GetKFCurve()->InternalPriKeyGetPtr(2)->mTime = Frame(10);
    curves[1]->SetPreExtrapolation(DezAnimCurveBase::eRepetition);
    // The keys end at frame 50 at the latest, while the frames asked for run from below -40 to
    // above 90. The pieces kept are thus also asked for times outside the keys, with a different
    // extrapolation on several of the curves.
    curves[1]->SetPostExtrapolation(DezAnimCurveBase::eKeepSlope);
    curves[2]->SetPostExtrapolation(DezAnimCurveBase::eMirrorRepetition);
    curves[3]->SetPreExtrapolation(DezAnimCurveBase::eRelativeRepetition);

    DezAnimCurveNode* node = PlainNode("N", {"0", "1", "2", "3", "4", "5", "6", "7", "8"});
    ASSERT_EQ(node->GetChannelsCount(), curves.size());
    for (size_t i = 0; i < curves.size(); ++i)
        node->ConnectToChannel(curves[i], static_cast<unsigned>(i));

    std::vector<int> frames;
    for (int f = -40; f <= 90; ++f)
        frames.push_back(f);
    for (int f = 90; f >= -40; --f)
        frames.push_back(f);
    // Jumps back to frame 10 at every odd step and goes a little past it at the even ones: 11, 10,
    // 13, 10, 15 and so on. Frame 10 is where one curve has its two keys, so that time is met
    // again and again with a hint left by a later one.
    for (int f = 0; f < 40; ++f)
        frames.push_back(f % 2 ? 10 : 11 + f % 7);
    // A small generator with a fixed seed gives the same order in every run, so a failure can be
    // repeated. Unsigned arithmetic wraps without undefined behaviour. The remainder of 140 minus
    // 45 gives frames from -45 to 94.
    unsigned seed = 7;
    for (int i = 0; i < 400; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        frames.push_back(static_cast<int>((seed >> 8) % 140) - 45);
    }

    // One hint per curve, carried from step to step just as the node carries its own. Starting
    // from 0 at each step could pick the other of two keys at one time and give a different,
    // equally valid value.
    std::vector<int> hints(curves.size(), 0);
    std::vector<double> values(curves.size());
    uint64_t generation = 0;
    for (size_t n = 0; n < frames.size(); ++n)
    {
        // Read only after the first evaluation, so that whatever the first one still has to set up
        // is not taken for a change of the keys.
        if (n == 1)
            generation = KFCurveStorageGeneration();
        const DezTime t = Frame(frames[n]);
        node->Evaluate(values.data(), t);
        for (size_t i = 0; i < curves.size(); ++i)
            // Bit for bit: a curve with two keys at one time may give NaN.
            ASSERT_EQ(std::bit_cast<uint64_t>(values[i]),
                      std::bit_cast<uint64_t>(static_cast<double>(curves[i]->Evaluate(t, &hints[i]))))
                << "curve " << i << " frame " << frames[n] << " step " << n;
    }
    // Evaluating never counts as a change of the keys (or no piece would be kept).
    EXPECT_EQ(KFCurveStorageGeneration(), generation);
}

// Keys read from text lie a little before or after the frames (times written to six
// decimals): sampling forwards, each frame's time then lies one or two keys past the
// last search. Forwards, backwards and in random order, every frame gives the value a
// search from the first key gives.
TEST_F(CurveNode, OffGridKeysGiveTheSameValuesInAnyOrder)
{
    using Def = DezAnimCurveDef;
    struct Kind
    {
        Def::EInterpolationType interpolation;
        Def::ETangentMode tangent;
    };
    const Kind kinds[] = {{Def::eInterpolationLinear, Def::eTangentAuto},
                          {Def::eInterpolationCubic, Def::eTangentAuto},
                          {Def::eInterpolationCubic, Def::eTangentUser},
                          {Def::eInterpolationConstant, Def::eTangentAuto}};
    // Keys 0 to 199 lie at frames 0 to 199 and the next hundred at every other frame: key 250 is
    // at frame 300 and the last, key 299, at frame 398.
    constexpr int kKeys = 300;
    std::vector<DezAnimCurve*> curves;
    for (const Kind& kind : kinds)
    {
        DezAnimCurve* curve = DezAnimCurve::Create(scene, "c");
        curve->KeyModifyBegin();
        int last = 0;
        for (int k = 0; k < kKeys; ++k)
        {
            // A key every frame (then every other frame), its time rounded to 1e-6 s.
            const double frame = k < 200 ? k : 200 + 2 * (k - 200);
            // The rounding moves the key off the frame in either direction. Frame 1 becomes
            // 0.033333 s, a little before its true time, and frame 2 becomes 0.066667 s, a little
            // after it.
            const DezTime t = Seconds(std::round(frame / 30.0 * 1e6) / 1e6);
            // The keys come in rising time order, and the index of the last one is passed along so
            // that each search can start where the one before ended.
            const int index = curve->KeyAdd(t, &last);
            curve->KeySet(index, t, std::sin(0.1f * static_cast<float>(k)), kind.interpolation, kind.tangent, 0.5f,
                          -0.25f);
        }
        curve->KeyModifyEnd();
        curves.push_back(curve);
    }
    DezAnimCurveNode* node = PlainNode("N", {"0", "1", "2", "3"});
    for (size_t i = 0; i < curves.size(); ++i)
        node->ConnectToChannel(curves[i], static_cast<unsigned>(i));

    std::vector<int> frames;
    // Goes a few frames beyond the keys at both ends. The random frames further down cover the
    // same range, since a remainder of 409 minus 3 gives -3 to 405.
    for (int f = -3; f <= 405; ++f)
        frames.push_back(f);
    for (int f = 405; f >= -3; --f)
        frames.push_back(f);
    unsigned seed = 11;
    for (int i = 0; i < 800; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        frames.push_back(static_cast<int>((seed >> 8) % 409) - 3);
    }
    std::vector<double> values(curves.size());
    for (size_t n = 0; n < frames.size(); ++n)
    {
        const DezTime t = Frame(frames[n]);
        node->Evaluate(values.data(), t);
        for (size_t i = 0; i < curves.size(); ++i)
        {
            // A new hint of 0 for each query, unlike in the test before. No two keys share a time
            // here, so the value must not depend on where the search starts.
            int fresh = 0;
            ASSERT_EQ(std::bit_cast<uint64_t>(values[i]),
                      std::bit_cast<uint64_t>(static_cast<double>(curves[i]->Evaluate(t, &fresh))))
                << "curve " << i << " frame " << frames[n] << " step " << n;
        }
    }
}

// Whatever changes a curve's keys, by its own calls or by writing its storage, the
// next evaluation at the same time sees it.
TEST_F(CurveNode, KeptCurvePiecesFollowEveryKeyChange)
{
    using Def = DezAnimCurveDef;
    // The curve has the values 0, 10 and 20 at frames 0, 10 and 20, so frame 5 gives 5 before the
    // change. Setting key 1 to 40 makes it 20; moving key 1 to frame 6 makes it 10 * 5 / 6, about
    // 8.33. The frame of each case is one whose value the change affects.
    struct Case
    {
        const char* what;
        int frame;
        void (*change)(DezScene* scene, DezAnimCurveNode* node, DezAnimCurve* curve);
    } cases[] = {
        {"a key value set", 5,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c) { c->KeySetValue(1, 40.0f); }},
        {"a key value written in place", 5,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c)
         { c->GetKFCurve()->InternalPriKeyGetPtr(1)->mValue = 40.0f; }},
        {"a key time written in place", 5,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c)
         { c->GetKFCurve()->InternalPriKeyGetPtr(1)->mTime = Frame(6); }},
        {"an interpolation changed", 5,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c)
         { c->KeySetInterpolation(0, Def::eInterpolationConstant); }},
        {"an attribute written in place", 5,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c)
         {
             KFCurve* engine = c->GetKFCurve();
             // The keys may share one attribute, so key 0 is given its own first. Otherwise the
             // write below could change the interpolation of other keys too.
             engine->KeyAttrSeparate(0);
             engine->InternalPriKeyAttrGetPtr(0)->mFlags = Def::eInterpolationConstant;
         }},
        {"the key count written in place", 15,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c)
         {
             // The last key dropped in place, its attribute given back first.
             KFCurve* engine = c->GetKFCurve();
             // The attribute is given back and its pointer cleared while the key still counts.
             // With the count cut to 2 the last key is at frame 10, and frame 15, until now
             // between two keys, lies past the end.
             KFCurve::KeyAttrRelease(engine->InternalPriKeyGetPtr(2)->mAttr);
             engine->InternalPriKeyGetPtr(2)->mAttr = nullptr;
             engine->mKeyCount = 2;
         }},
        {"the extrapolation written in place", 30,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c)
         {
             KFCurve* engine = static_cast<DezAnimCurveKFCurve*>(c)->GetEvaluatedKFCurve();
             engine->mPostExtrapolation = DezAnimCurveBase::eRepetition;
             engine->mPostExtrapolationCount = -1;
         }},
        {"the keys cleared and added again", 5,
         [](DezScene*, DezAnimCurveNode*, DezAnimCurve* c)
         {
             // The curve object stays the same while its keys are replaced, so recognising the
             // curve by its pointer is not enough. The single new key makes frame 5 give -6.
             c->KeyClear();
             const int index = c->KeyAdd(Frame(0));
             c->KeySet(index, Frame(0), -6.0f);
         }},
        {"the engine curve replaced", 5,
         [](DezScene* s, DezAnimCurveNode*, DezAnimCurve* c)
         {
             // Here the curve object stays and its engine is exchanged for a copy of another one.
             // With the values 9, 3 and 9, frame 5 gives 6 instead of 5.
             KFCurve* engine = KFCurveCreate();
             engine->CopyFrom(*FrameCurve(s, {9, 3, 9}, Def::eInterpolationLinear)->GetKFCurve());
             static_cast<DezAnimCurveKFCurve*>(c)->SetKFCurve(engine);
         }},
        {"the channel's curve replaced", 5,
         [](DezScene* s, DezAnimCurveNode* n, DezAnimCurve* c)
         {
             n->DisconnectFromChannel(c, 0u);
             n->ConnectToChannel(FrameCurve(s, {9, 3, 9}, Def::eInterpolationLinear), 0u);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezAnimCurveNode* node = PlainNode("N", {"X"});
        DezAnimCurve* curve = FrameCurve(scene, {0, 10, 20}, Def::eInterpolationLinear);
        node->ConnectToChannel(curve, 0u);
        double before = 0.0;
        node->Evaluate(&before, Frame(c.frame));
        // Evaluated twice at one time, so that the second call can already be answered from the
        // piece kept by the first.
        node->Evaluate(&before, Frame(c.frame));

        c.change(scene, node, curve);
        double after = 0.0;
        node->Evaluate(&after, Frame(c.frame));
        // Asked from the node again because the last case puts another curve on the channel; the
        // pointer from the start of the loop would then give the old curve's value.
        DezAnimCurve* now = node->GetCurve(0u);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(after, static_cast<double>(now->Evaluate(Frame(c.frame))));
        // Guards the cases themselves: if a change did not alter the value at its frame, an
        // outdated answer would pass the comparison above unnoticed.
        EXPECT_NE(after, before);
    }
}

// Values evaluated ahead for a run of times are the values evaluating at those times
// gives, bit for bit, whatever is asked in between: times on the run, off it (between
// its times, before, after), and after a key changed during the run; with a channel
// of its own value among them, and with a curve on every channel (read at one place
// of the runs).
TEST_F(CurveNode, ValuesSampledAheadAreTheEvaluatedOnes)
{
    const DezTime period(4704000 * 2); // two half-periods of whole ticks
    // Times are counted in half-periods, so even numbers fall on whole periods and odd ones
    // halfway between them.
    const auto half = [&](long long q) { return DezTime(q * (period.Get() / 2)); };
    // Captured by reference in the helper below, so setting it in the loop decides whether the
    // next nodes get a curve on Z.
    bool curveOnZ = false;
    // Channel X dense linear keys, Y three cubic keys, Z no curve (its own value) or
    // two linear keys.
    const auto make = [&](const char* name)
    {
        DezAnimCurveNode* node = PlainNode(name, {"X", "Y", "Z"});
        DezAnimCurve* dense = DezAnimCurve::Create(scene, "dense");
        dense->KeyModifyBegin();
        for (int k = 0; k < 40; ++k)
        {
            // The 40 dense keys lie at the even half-periods 0 to 78, right on the times of the
            // run. The cubic keys lie at 0, 9 and 31, the last two of them between its times.
            const int index = dense->KeyAdd(half(2 * k));
            dense->KeySet(index, half(2 * k), std::sin(0.3f * k), DezAnimCurveDef::eInterpolationLinear);
        }
        dense->KeyModifyEnd();
        DezAnimCurve* sparse = DezAnimCurve::Create(scene, "sparse");
        for (const auto& [q, v] : {std::pair{0LL, 1.0f}, {9LL, -2.5f}, {31LL, 4.0f}})
        {
            const int index = sparse->KeyAdd(half(q));
            sparse->KeySet(index, half(q), v, DezAnimCurveDef::eInterpolationCubic);
        }
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this lambda
        // returns a pair.
        EXPECT_TRUE(node->ConnectToChannel(dense, 0u));
        EXPECT_TRUE(node->ConnectToChannel(sparse, 1u));
        if (curveOnZ)
        {
            EXPECT_TRUE(node->ConnectToChannel(Curve("z", {{0.0, 3.0f}, {0.5, -1.0f}}), 2u));
        }
        return std::pair{node, dense};
    };
    struct Case
    {
        const char* name;
        std::vector<long long> before; // half-periods asked before the edit (if any)
        bool edit;                     // X's key at half-period 14 given another value
        std::vector<long long> after;
    };
    // The run starts at half-period 4 and has ten times two apart, so it covers 4, 6 and so on up
    // to 22. The queries are chosen against that: 5 lies between two of its times, and 0, 24 and
    // 40 lie outside.
    const Case cases[] = {
        {"on the run", {4, 6, 8, 10, 12, 14, 16, 18, 20, 22}, false, {}},
        {"off the grid, then on it", {4, 5, 6, 8, 22}, false, {}},
        {"outside the run", {0, 2, 24, 40, 6, 8}, false, {}},
        {"a key changed during the run", {4, 6}, true, {8, 12, 14, 16, 22}},
    };
    for (const bool withCurveOnZ : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(withCurveOnZ ? "a curve on every channel" : "a channel of its own value");
            curveOnZ = withCurveOnZ;
            const auto [aheadMade, aheadX] = make("ahead");
            const auto [plainMade, plainX] = make("plain");
            // Ordinary variables that the lambda below can capture; capturing the names of a
            // structured binding was not allowed before C++20.
            DezAnimCurveNode* ahead = aheadMade;
            DezAnimCurveNode* plain = plainMade;
            ASSERT_EQ(ahead->SampleAheadChannels(), 3u);
            // Ten times with three channels each; the stride of 3 puts the channels of one time
            // next to each other. The buffer is declared in the loop body and so outlives the call
            // that ends the run.
            std::vector<float> values(30);
            ahead->SampleAhead(half(4), period, 10, values.data(), 3);
            // The run is read directly (ReadSampledAhead) only at its times while it
            // holds (no key changed, no time off the run evaluated, not ended), with a
            // curve on every channel and room for them all.
            bool held = true;
            const auto ask = [&](const std::vector<long long>& queries)
            {
                for (long long q : queries)
                {
                    const bool onGrid = q >= 4 && q <= 22 && q % 2 == 0;
                    const bool onRun = held && withCurveOnZ && onGrid;
                    double read[3] = {};
                    // Room for two values is too little for three channels, so nothing is read
                    // even where the run holds.
                    EXPECT_EQ(ahead->ReadSampledAhead(read, 2, half(q)), 0u) << "half-period " << q;
                    // Asked before Evaluate on purpose: evaluating a time off the run ends it, so
                    // the direct read must be judged by the state before this query.
                    EXPECT_EQ(ahead->ReadSampledAhead(read, 3, half(q)), onRun ? 3u : 0u) << "half-period " << q;
                    double got[3] = {};
                    double want[3] = {};
                    ahead->Evaluate(got, half(q));
                    plain->Evaluate(want, half(q));
                    // Once lost, the run does not come back. In the second case 4 is read
                    // directly, 5 ends the run, and 6 has to be evaluated although it is one of
                    // the run's times.
                    held = held && onGrid;
                    for (int i = 0; i < 3; ++i)
                    {
                        EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i]))
                            << "half-period " << q << ", channel " << i;
                        if (onRun)
                        {
                            EXPECT_EQ(std::bit_cast<uint64_t>(read[i]), std::bit_cast<uint64_t>(want[i]))
                                << "half-period " << q << ", channel " << i;
                        }
                    }
                }
            };
            ask(c.before);
            if (c.edit)
            {
                // Both nodes have their own copy of the curve, so both are edited; key 7 lies at
                // half-period 2 * 7 = 14. The queries after it include 12 and 16, whose pieces
                // touch the key, and must show the new value and not the one sampled before.
                for (DezAnimCurve* x : {aheadX, plainX})
                    x->KeySetValue(7, 9.0f); // the key at half-period 14
                held = false;
            }
            ask(c.after);
            ahead->EndSampleAhead();
            held = false;
            // After the end of the run, times that were on it and one that was not must all be
            // evaluated in the ordinary way, with no direct read.
            ask({4, 6, 7});
        }
    }
}

// Sampling ahead takes a key's value at the key's own time and a time between keys on
// the piece between them, without searching the curve: the values of runs over curves
// of every kind, keyed on the run's times or beside them, are those evaluating at each
// time gives, bit for bit (a run starting before the first key and ending after the
// last, so that extrapolation and both end keys are met, a second one starting in the
// middle of the keys, behind the hint the first one left, and one from the first key).
TEST_F(CurveNode, ValuesSampledAheadAtKeyTimesAreTheEvaluatedOnes)
{
    const DezTime period(1411200); // a frame at 30 per second
    const auto frame = [&](long long k) { return DezTime(k * period.Get()); };
    using Def = DezAnimCurveDef;
    // Key times are given in thirds of a frame, so a multiple of 3 lies on a frame and 7, for
    // example, lies a third past frame 2. The period divides by three without remainder, which
    // keeps each key on a whole tick.
    struct Case
    {
        const char* name;
        std::vector<long long> keys; // times in thirds of a frame
        Def::EInterpolationType interpolation;
        Def::ETangentMode tangent;
        Def::EWeightedMode weighted;
        DezAnimCurveBase::EExtrapolationType extrapolation;
        // Needed because KeyAdd cannot be relied on to give two separate keys at one time.
        bool appended = false; // keys appended as they come, so that two may share a time
    };
    // `count` keys `step` thirds apart from `first`, the key at `twice` given twice.
    const auto spaced = [](int count, long long first, long long step, int twice = -1)
    {
        // With a count of 3, a step of 3 and the key at 1 given twice, the result is 0, 3, 3, 6.
        // The default of -1 matches no index. Given KEY_BLOCK_COUNT - 1, the first of the two keys
        // is the last of its block and its twin the first of the next.
        std::vector<long long> keys;
        for (int i = 0; i < count; ++i)
        {
            keys.push_back(first + i * step);
            if (i == twice)
                keys.push_back(keys.back());
        }
        return keys;
    };
    const Case cases[] = {
        {"linear, a key every frame", {0, 3, 6, 9, 12, 15, 18, 21, 24, 27}, Def::eInterpolationLinear,
         Def::eTangentUser, Def::eWeightedNone, DezAnimCurveBase::eConstant},
        {"cubic auto, a key every frame", {0, 3, 6, 9, 12, 15, 18, 21}, Def::eInterpolationCubic, Def::eTangentAuto,
         Def::eWeightedNone, DezAnimCurveBase::eConstant},
        {"weighted cubic", {0, 3, 6, 9, 12, 15}, Def::eInterpolationCubic, Def::eTangentUser, Def::eWeightedAll,
         DezAnimCurveBase::eConstant},
        {"constant", {0, 3, 6, 9, 12}, Def::eInterpolationConstant, Def::eTangentUser, Def::eWeightedNone,
         DezAnimCurveBase::eConstant},
        {"keys every other frame and between frames", {0, 6, 7, 12, 18, 20, 24}, Def::eInterpolationLinear,
         Def::eTangentUser, Def::eWeightedNone, DezAnimCurveBase::eConstant},
        {"cubic, keys beside the frames", {1, 4, 8, 10, 14, 17, 19, 23}, Def::eInterpolationCubic,
         Def::eTangentAuto, Def::eWeightedNone, DezAnimCurveBase::eConstant},
        {"constant next, keys beside the frames", {2, 4, 8, 11, 13}, Def::eInterpolationConstant,
         static_cast<Def::ETangentMode>(Def::eConstantNext), Def::eWeightedNone, DezAnimCurveBase::eConstant},
        {"keys far apart", {0, 30, 36, 75}, Def::eInterpolationLinear, Def::eTangentUser, Def::eWeightedNone,
         DezAnimCurveBase::eConstant},
        {"keep slope outside the keys", {3, 6, 9, 12}, Def::eInterpolationCubic, Def::eTangentAuto,
         Def::eWeightedNone, DezAnimCurveBase::eKeepSlope},
        {"relative repetition outside the keys", {3, 6, 9, 12}, Def::eInterpolationLinear, Def::eTangentUser,
         Def::eWeightedNone, DezAnimCurveBase::eRelativeRepetition},
        {"two keys at one frame", {0, 3, 6, 6, 9, 12, 12, 15}, Def::eInterpolationCubic, Def::eTangentAuto,
         Def::eWeightedNone, DezAnimCurveBase::eConstant, true},
        // Keys read across the ends of their blocks of storage (KEY_BLOCK_COUNT keys each).
        {"linear, a key every frame over three blocks", spaced(100, 0, 3), Def::eInterpolationLinear,
         Def::eTangentUser, Def::eWeightedNone, DezAnimCurveBase::eConstant},
        {"cubic, keys beside the frames over three blocks", spaced(100, 1, 3), Def::eInterpolationCubic,
         Def::eTangentAuto, Def::eWeightedNone, DezAnimCurveBase::eConstant},
        {"two keys at one frame across a block's end", spaced(60, 0, 3, KEY_BLOCK_COUNT - 1),
         Def::eInterpolationCubic, Def::eTangentAuto, Def::eWeightedNone, DezAnimCurveBase::eConstant, true},
    };
    const auto make = [&](const Case& c, const char* name)
    {
        DezAnimCurveNode* node = PlainNode(name, {"X"});
        DezAnimCurve* curve = DezAnimCurve::Create(scene, name);
        curve->KeyModifyBegin();
        float value = 0.5f;
        for (long long third : c.keys)
        {
            // Dividing the period first is exact, 1411200 / 3 = 470400 ticks, so no rounding can
            // move a key off its frame.
            const DezTime t(third * (period.Get() / 3));
            if (c.appended)
                EXPECT_GE(curve->GetKFCurve()->KeyAppendFast(t, value), 0);
            else
            {
                const int index = curve->KeyAdd(t);
                curve->KeySet(index, t, value, c.interpolation, c.tangent, 0.25f, -0.5f, c.weighted, 0.2f, 0.6f);
            }
            // The value changes sign and grows from key to key: 0.5, -0.55, 1.235 and so on.
            // Neighbouring keys thus differ clearly and a wrong piece shows at once, while even a
            // hundred keys stay well within the range of a float.
            value = value * -1.7f + 0.3f;
        }
        curve->KeyModifyEnd();
        curve->SetPreExtrapolation(c.extrapolation);
        curve->SetPostExtrapolation(c.extrapolation);
        EXPECT_TRUE(node->ConnectToChannel(curve, 0u));
        return node;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Three nodes with equal curves: one sampled ahead twice, one that is only evaluated and
        // serves as the reference, and one not touched until its run, so that it starts without a
        // hint.
        DezAnimCurveNode* ahead = make(c, "ahead");
        DezAnimCurveNode* plain = make(c, "plain");
        DezAnimCurveNode* fresh = make(c, "fresh");
        // Three frames past the last key. With the last key at 27 thirds, which is frame 9, the
        // runs end at frame 12 and meet the extrapolation.
        const long long last = c.keys.back() / 3 + 3;
        // Runs on one node: from before the first key, then from the middle (the hint
        // past it); and from the first key on a node not evaluated before.
        for (const auto& [first, node] : {std::pair{-3LL, ahead}, {last / 2, ahead}, {(c.keys.front() + 2) / 3, fresh}})
        {
            // Switches to the untouched node for the third run; for the first two it changes
            // nothing. The start of that third run is the first key's time rounded up to a frame:
            // a key at 1 or 2 thirds gives frame 1.
            ahead = node;
            const int count = static_cast<int>(last - first + 1);
            ASSERT_EQ(ahead->SampleAheadChannels(), 1u);
            // Laid out time by time among other nodes' values: a stride past the channel.
            constexpr size_t kStride = 3;
            // Only the first of every three places belongs to this node. The others are filled
            // with -1, and the check below sees whether the sampling wrote beyond its own channel.
            std::vector<float> values(static_cast<size_t>(count) * kStride, -1.0f);
            ahead->SampleAhead(frame(first), period, count, values.data(), kStride);
            for (int k = 0; k < count; ++k)
            {
                double want = 0.0;
                plain->Evaluate(&want, frame(first + k));
                EXPECT_EQ(values[size_t(k) * kStride + 1], -1.0f) << "a place of another node written";
                EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(values[size_t(k) * kStride])),
                          std::bit_cast<uint64_t>(want))
                    << "frame " << first + k;
                double got = 0.0;
                // The sampled buffer is compared directly above; here the same time is also asked
                // through Evaluate while the run is active, so the two ways of getting a value are
                // both held against the reference.
                ahead->Evaluate(&got, frame(first + k));
                EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << "frame " << first + k;
            }
            // Ends the run before the buffer goes out of scope and before the next run is started.
            ahead->EndSampleAhead();
        }
    }
}
