// Blend shapes, channels and shapes: targets with their full weights, removal,
// copies and clones, shape modes and links.
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;

namespace
{

// Each test starts with an empty channel owned by a new manager, and the helpers work on that
// channel.
struct BlendShapes : ::testing::Test
{
    BlendShapes() : manager(DezManager::Create()), channel(DezBlendShapeChannel::Create(manager, "channel")) {}
    ~BlendShapes() override { manager->Destroy(); }

    // The shape is appended to the fixture's channel, so the order of calls fixes the target
    // indices. A refused shape fails the test but is still returned.
    DezShape* Target(const char* name, double fullWeight)
    {
        DezShape* shape = DezShape::Create(manager, name);
        EXPECT_TRUE(channel->AddTargetShape(shape, fullWeight));
        return shape;
    }

    // Names and full weights of the channel's targets, in order.
    static std::vector<std::pair<std::string, double>> Targets(const DezBlendShapeChannel& c)
    {
        std::vector<std::pair<std::string, double>> targets;
        // The pointer is null while the channel has no weights, and -1 then stands in for each
        // target. Otherwise the array is read once per target, so call this only when each target
        // has a weight or none has.
        const double* weights = c.GetTargetShapeFullWeights();
        for (int i = 0; i < c.GetTargetShapeCount(); ++i)
            targets.emplace_back(c.GetTargetShape(i)->GetName(), weights ? weights[i] : -1.0);
        return targets;
    }

    // Keep the manager declared before the channel: members are initialised in declaration order,
    // and creating the channel needs the manager.
    DezManager* manager;
    DezBlendShapeChannel* channel;
};

using List = std::vector<std::pair<std::string, double>>;

} // namespace

TEST_F(BlendShapes, TargetsKeepCallOrderAndTheirWeights)
{
    EXPECT_EQ(channel->DeformPercent.Get(), 0.0);
    EXPECT_EQ(channel->GetTargetShapeFullWeights(), nullptr);
    Target("A", 100);
    // The weight is lower than A's on purpose. The targets come back as 100, 50, 75, so nothing
    // sorts them by weight.
    DezShape* b = Target("B", 50);
    // A refused shape takes no weight with it, so C keeps its own.
    EXPECT_FALSE(channel->AddTargetShape(nullptr, 10));
    DezShape* c = Target("C", 75);
    EXPECT_EQ(Targets(*channel), (List{{"A", 100}, {"B", 50}, {"C", 75}}));
    EXPECT_EQ(channel->GetTargetShapeIndex(c), 2);
    EXPECT_EQ(channel->GetTargetShapeIndex(nullptr), -1);

    // Removing B at index 1 also takes out weight 1, so C moves from index 2 to 1 and keeps 75.
    // Dropping only the shape would pair C with 50.
    EXPECT_EQ(channel->RemoveTargetShape(b), b);
    EXPECT_EQ(Targets(*channel), (List{{"A", 100}, {"C", 75}}));
    // B is no longer connected, so removal returns null and leaves both shapes and weights as they
    // were.
    EXPECT_EQ(channel->RemoveTargetShape(b), nullptr);
    EXPECT_EQ(channel->RemoveTargetShape(nullptr), nullptr);
    EXPECT_EQ(Targets(*channel), (List{{"A", 100}, {"C", 75}}));

    // Without weights a removal disconnects and changes no weight.
    channel->SetFullWeightsCount(0);
    EXPECT_EQ(channel->RemoveTargetShape(c), c);
    EXPECT_EQ(channel->GetTargetShapeCount(), 1);
    // A negative count ends like zero, with no weight array.
    channel->SetFullWeightsCount(-2);
    EXPECT_EQ(channel->GetTargetShapeFullWeights(), nullptr);

    // One target, A, is still connected here, so the count of 0 comes from Reset dropping it.
    channel->Reset();
    EXPECT_EQ(channel->GetTargetShapeCount(), 0);
}

TEST_F(BlendShapes, CopiesAndClonesKeepFullWeights)
{
    channel->DeformPercent.Set(30.0);
    DezShape* a = Target("A", 60);
    // The two control points and single index give the copied shape contents to compare, so an
    // empty shape with the right name would not pass.
    a->InitControlPoints(2);
    a->AddControlPointIndex(4);
    Target("B", 100);

    DezBlendShapeChannel* copy = DezBlendShapeChannel::Create(manager, "copy");
    copy->Copy(*channel);
    EXPECT_EQ(Targets(*copy), (List{{"A", 60}, {"B", 100}}));
    // The channel copy gets target shapes of its own with the same contents, and does not share
    // the source's.
    EXPECT_NE(copy->GetTargetShape(0), a);
    EXPECT_EQ(copy->GetTargetShape(0)->GetControlPointsCount(), 2);
    EXPECT_EQ(copy->GetTargetShape(0)->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(copy->DeformPercent.Get(), 30.0);
    // Appending to the copy puts 80 at index 2 and leaves the source with its two targets, so the
    // lists are independent.
    copy->AddTargetShape(DezShape::Create(manager, "C"), 80);
    EXPECT_EQ(copy->GetTargetShapeFullWeights()[2], 80.0);
    EXPECT_EQ(channel->GetTargetShapeCount(), 2);

    auto* clone = static_cast<DezBlendShapeChannel*>(channel->Clone(DezObject::eDeepClone));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Targets(*clone), (List{{"A", 60}, {"B", 100}}));
    EXPECT_EQ(clone->DeformPercent.Get(), 30.0);

    DezBlendShape* blend = DezBlendShape::Create(manager, "blend");
    blend->AddBlendShapeChannel(channel);
    blend->AddBlendShapeChannel(copy);
    EXPECT_FALSE(blend->AddBlendShapeChannel(nullptr));
    auto* blendClone = static_cast<DezBlendShape*>(blend->Clone(DezObject::eDeepClone));
    ASSERT_EQ(blendClone->GetBlendShapeChannelCount(), 2);
    // Index 1 is the channel copy, which has the extra target C. The deep clone thus reaches
    // through the deformer and its channels down to the shapes and weights.
    EXPECT_EQ(Targets(*blendClone->GetBlendShapeChannel(1)), (List{{"A", 60}, {"B", 100}, {"C", 80}}));
    DezBlendShape* blendCopy = DezBlendShape::Create(manager, "blendCopy");
    blendCopy->Copy(*blend);
    EXPECT_EQ(blendCopy->GetBlendShapeChannelCount(), 2);
    EXPECT_EQ(blend->GetBlendShapeChannelCount(), 2);
    // This clone was never added to the deformer, and removing a channel that is not connected
    // returns null.
    EXPECT_EQ(blend->RemoveBlendShapeChannel(clone), nullptr);
    blend->Reset();
    EXPECT_EQ(blend->GetBlendShapeChannelCount(), 0);
    // Reset cuts the link seen from the channel too, so the channel no longer reports a deformer.
    EXPECT_EQ(channel->GetBlendShapeDeformer(), nullptr);
}

TEST_F(BlendShapes, ShapeModesLinksAndCopies)
{
    DezShape* shape = DezShape::Create(manager, "shape");
    EXPECT_TRUE(shape->IsLegacyStyle());
    EXPECT_FALSE(shape->IsAbsoluteMode());
    // Legacy style overrides the absolute mode: it reads false although it was just set, and reads
    // true once legacy style is switched off.
    shape->SetAbsoluteMode(true);
    EXPECT_FALSE(shape->IsAbsoluteMode());
    shape->SetLegacyStyle(false);
    EXPECT_TRUE(shape->IsAbsoluteMode());
    EXPECT_EQ(shape->GetAttributeType(), DezNodeAttribute::eShape);

    shape->AddControlPointIndex(-1);
    shape->AddControlPointIndex(3);
    shape->AddControlPointIndex(3);
    // Three calls leave two indices, so the list length is not simply the number of calls.
    EXPECT_EQ(shape->GetControlPointIndicesCount(), 2);

    // The link chain to the base geometry.
    channel->AddTargetShape(shape, 100);
    EXPECT_EQ(shape->GetBlendShapeChannel(), channel);
    // The base geometry is found by walking from shape to channel to deformer to geometry. A
    // missing link gives null, so the answer changes only after the last of the three connections
    // is made.
    EXPECT_EQ(shape->GetBaseGeometry(), nullptr);
    DezBlendShape* blend = DezBlendShape::Create(manager, "blend");
    EXPECT_TRUE(channel->SetBlendShapeDeformer(blend));
    EXPECT_EQ(shape->GetBaseGeometry(), nullptr);
    DezGeometry* geometry = DezGeometry::Create(manager, "geometry");
    EXPECT_TRUE(blend->SetGeometry(geometry));
    EXPECT_EQ(shape->GetBaseGeometry(), geometry);
    // The same chain also works from the other end, from the geometry down to its shapes.
    EXPECT_EQ(geometry->GetShape(0), shape);

    // A copy of a target joins the same channel without a full weight of its own.
    DezShape* copy = DezShape::Create(manager, "copy");
    copy->Copy(*shape);
    EXPECT_EQ(copy->GetBlendShapeChannel(), channel);
    // There are now two targets but a weight was given only for the first, so code that pairs the
    // two lists must not assume equal lengths.
    EXPECT_EQ(channel->GetTargetShapeCount(), 2);
    EXPECT_EQ(channel->GetTargetShapeFullWeights()[0], 100.0);
    EXPECT_EQ(copy->GetControlPointIndicesCount(), 2);
    EXPECT_FALSE(copy->IsLegacyStyle());

    shape->Reset();
    EXPECT_EQ(shape->GetControlPointIndices(), nullptr);
    // Reset clears the shape's own data, such as its indices, but keeps its place in the channel.
    EXPECT_EQ(shape->GetBlendShapeChannel(), channel);
    auto* clone = static_cast<DezShape*>(copy->Clone(DezObject::eDeepClone));
    // Copy joins the source's channel while Clone does not, although the cloned shape is itself
    // connected to one.
    EXPECT_EQ(clone->GetBlendShapeChannel(), nullptr);
}
