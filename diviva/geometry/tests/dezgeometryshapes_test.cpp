// Shape channel curves and the DEZ 5 shape names of a geometry.
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/geometry/tests/deformationscene.h"
#include "diviva/objects/dezstatus.h"

#include <gtest/gtest.h>

using namespace diviva;
using ShapeNames = diviva::testing::DeformationScene;

// The int overload numbers a channel, the string overload completes a given name; both end in the
// same suffix. The two need no scene, so the test uses no fixture.
TEST(ShapeChannelNames, FromIndexOrName)
{
    // Trailing blanks are cut, then the suffix is added unless the name already ends in it. The
    // suffix includes its leading space: "A" with a tab before "(Shape)" does not count as having
    // it and gets a second one.
    const std::pair<DezString, const char*> byName[] = {
        {"Smile  ", "Smile (Shape)"}, {"Smile (Shape)", "Smile (Shape)"}, {"", " (Shape)"}, {"A\t(Shape) ", "A\t(Shape) (Shape)"},
    };
    for (const auto& [name, expected] : byName)
        EXPECT_STREQ(DezGeometry::CreateShapeChannelName(name).Buffer(), expected) << name.Buffer();
    // The number is the index plus one, padded to two digits: 0 gives 01, and 99 gives 100
    // unshortened. A negative index gives an empty name without the suffix.
    const std::pair<int, const char*> byIndex[] = {{0, "Shape 01 (Shape)"}, {99, "Shape 100 (Shape)"}, {-1, ""}};
    for (const auto& [index, expected] : byIndex)
        EXPECT_STREQ(DezGeometry::CreateShapeChannelName(index).Buffer(), expected) << index;
}

TEST_F(ShapeNames, ChannelCurves)
{
    DezStatus status;
    Channel(mesh, {100});
    // The two failures differ in code: without a layer there is nowhere to keep a curve, which is
    // eFailure, while channel 1 does not exist, which is out of range.
    EXPECT_EQ(mesh->GetShapeChannel(0, 0, nullptr, true, &status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_EQ(mesh->GetShapeChannel(0, 1, layer, true, &status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    // The channel is valid but has no curve yet, and with false none is made. The next call makes
    // it, and later calls with false then return that same curve.
    EXPECT_EQ(mesh->GetShapeChannel(0, 0, layer, false, &status), nullptr);
    DezAnimCurve* curve = mesh->GetShapeChannel(0, 0, layer, true, &status);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_EQ(mesh->GetShapeChannel(0, 0, layer, false), curve);

    DezString name("Extra");
    EXPECT_TRUE(mesh->CreateShapeChannelProperties(name));
    EXPECT_TRUE(mesh->FindProperty("Extra", true).GetFlag(DezPropertyFlags::eAnimatable));
    // Asking again for a property that already exists counts as success.
    EXPECT_TRUE(mesh->CreateShapeChannelProperties(name));
}

TEST_F(ShapeNames, ConvertAndRevertTheDez5Names)
{
    // A plain geometry numbers its targets; a mesh keeps their names.
    DezGeometry* geometry = DezGeometry::Create(scene, "geometry");
    DezNode* holder = DezNode::Create(scene, "holder");
    scene->GetRootNode()->AddChild(holder);
    holder->SetNodeAttribute(geometry);
    for (DezGeometry* g : {geometry, static_cast<DezGeometry*>(mesh)})
    {
        // Two targets in the first channel and one in the second, so running index 2 is the only
        // target of the second channel.
        DezBlendShapeChannel* first = Channel(g, {100, 100});
        Channel(g, {100});
        first->GetTargetShape(0)->SetName("A");
        first->GetTargetShape(1)->SetName("B");
        g->GetShape(2)->SetName("C");
        // With an empty take name nothing is renamed. With a take given, target 2 of the plain
        // geometry gets its index plus one, "Shape 03", while the mesh keeps "C".
        g->ConvertShapeNamesToV5Format(DezString(), 2);
        EXPECT_STREQ(g->GetShape(2)->GetName(), "C");
        g->ConvertShapeNamesToV5Format(DezString("Take"), 2);
        EXPECT_STREQ(g->GetShape(2)->GetName(), g == mesh ? "C" : "Shape 03");
    }

    // The second channel is animated in the take: only its target is reverted.
    mesh->ClearTemporaryShapeNames();
    // Drops the names remembered by the conversions in the loop, so that the next conversion and
    // revert work from fresh ones.
    geometry->ClearTemporaryShapeNames();
    DezAnimCurve* curve = geometry->GetShapeChannel(1, 0, layer, true);
    ASSERT_NE(curve, nullptr);
    // This curve node takes part in the renaming. Converting stores the target's old name "C" in
    // it; reverting gives that name back to the target and leaves "Shape 03 (Shape)" on the node.
    DezAnimCurveNode* curveNode =
        static_cast<DezBlendShapeChannel*>(geometry->GetShape(2)->GetBlendShapeChannel())->DeformPercent.GetCurveNode(layer);
    ASSERT_NE(curveNode, nullptr);
    geometry->GetShape(2)->SetName("C");
    geometry->ConvertShapeNamesToV5Format(DezString("Take"));
    EXPECT_STREQ(geometry->GetShape(0)->GetName(), "Shape 01");
    EXPECT_STREQ(geometry->GetShape(2)->GetName(), "Shape 03");
    EXPECT_STREQ(curveNode->GetName(), "C");
    geometry->RevertShapeNamesToV6Format(DezString("Take"));
    // Target 0 belongs to the channel without a curve in the take, so the revert passes it over
    // and its numbered name stays.
    EXPECT_STREQ(geometry->GetShape(0)->GetName(), "Shape 01");
    EXPECT_STREQ(geometry->GetShape(2)->GetName(), "C");
    EXPECT_STREQ(curveNode->GetName(), "Shape 03 (Shape)");
    geometry->ClearTemporaryShapeNames();
    // After clearing there is no remembered name to go back to, so even a revert of target 0 by
    // index changes nothing.
    geometry->RevertShapeNamesToV6Format(DezString("Take"), 0);
    EXPECT_STREQ(geometry->GetShape(0)->GetName(), "Shape 01");
}

TEST_F(ShapeNames, CleaningJoinsTheSecondCurveNode)
{
    DezGeometry* geometry = DezGeometry::Create(scene, "geometry");
    DezNode* holder = DezNode::Create(scene, "holder");
    scene->GetRootNode()->AddChild(holder);
    holder->SetNodeAttribute(geometry);
    Channel(geometry, {100})->GetTargetShape(0)->SetName("Smile");
    // Makes two properties for one target, with and without the suffix, each with a curve of its
    // own in the layer.
    for (const char* name : {"Smile", "Smile (Shape)"})
    {
        DezString property(name);
        ASSERT_TRUE(geometry->CreateShapeChannelProperties(property));
        ASSERT_NE(geometry->FindProperty(name, true).GetCurve(layer, name, nullptr, true), nullptr);
    }
    // Cleaning has to move the second property's curve into this node: its count goes from one to
    // two, and the suffixed property is left without a node in the layer.
    DezAnimCurveNode* kept = geometry->FindProperty("Smile", true).GetCurveNode(layer);
    ASSERT_EQ(kept->GetCurveCount(0), 1);
    geometry->CleanShapeChannels(nullptr);
    geometry->CleanShapeChannels(layer);
    EXPECT_EQ(geometry->FindProperty("Smile (Shape)", true).GetCurveNode(layer), nullptr);
    EXPECT_EQ(kept->GetCurveCount(0), 2);
}
