// Blend shapes through both roads.
#include <gtest/gtest.h>

#include "converter/exportrun.h"
#include "converter/converterstate.h"
#include "converter/importrun.h"
#include "converter/shapes.h"
#include "converter/tests/scenefixture.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

struct ShapesTest : SceneFixture
{
    // A channel named `name` whose target moves point `moved` (none for -1) up by 1.
    DezBlendShapeChannel* Channel(DezMesh* mesh, const char* name, const char* target_name, int moved)
    {
        DezShape* shape = DezShape::Create(mScene, target_name);
        shape->InitControlPoints(3);
        for (int i = 0; i < 3; ++i)
            shape->GetControlPoints()[i] = mesh->GetControlPoints()[i];
        if (moved >= 0)
            shape->GetControlPoints()[moved][2] = 1.0;
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, name);
        channel->AddTargetShape(shape);
        return channel;
    }
};

} // namespace

TEST_F(ShapesTest, ChannelsOutAndBackIn)
{
    DezMesh* mesh = Triangle("Face");
    for (int b = 0; b < 2; ++b)
    {
        DezBlendShape* blend = DezBlendShape::Create(mScene, "blend");
        blend->AddBlendShapeChannel(Channel(mesh, b ? "" : "Open", "Smile", b));
        blend->AddBlendShapeChannel(Channel(mesh, "Still", "t", -1));
        mesh->AddDeformer(blend);
    }
    MyDictionaries d;
    ASSERT_TRUE(extract_scene(mScene, {}, "in.dez", d));
    MyTextWriter out;
    save_scene_text(out, d);
    const std::string text = out.text();
    EXPECT_NE(text.find("[Node,0,Shape,Open,0]\n[Node,0,Shape,Still,1]\n[Node,0,Shape,Smile,2]\n[Node,0,Shape,Still,3]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Shape,0,0,0.000000,0.000000,1.000000]\n[Shape,1]\n[Shape,2,1,1.000000,0.000000,1.000000]\n"
                        "[Shape,3]\n\n"),
              std::string::npos)
        << text;

    // Back, with a point outside the mesh and a partial group in set 1.
    MyDictionaries back;
    for (std::string line : split(text, "\n"))
    {
        if (line == "[Shape,1]")
            line = "[Shape,1,9,5,5,5,2,7,7]";
        parse_scene_text_line(line, back);
    }
    DezScene* built = DezScene::Create(mManager, "built");
    build_scene(built, back, MyExportOptions());
    auto* rebuilt = static_cast<DezMesh*>(built->GetRootNode()->FindChild("Face")->GetNodeAttribute());
    ASSERT_EQ(rebuilt->GetDeformerCount(DezDeformer::eBlendShape), 1);
    auto* blend = static_cast<DezBlendShape*>(rebuilt->GetDeformer(0, DezDeformer::eBlendShape));
    EXPECT_STREQ(blend->GetName(), "");
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 4);
    for (int c = 0; c < 4; ++c)
    {
        DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
        ASSERT_EQ(channel->GetTargetShapeCount(), 1);
        EXPECT_EQ(channel->GetTargetShapeFullWeights()[0], 100.0);
        DezShape* target = channel->GetTargetShape(0);
        ASSERT_EQ(target->GetControlPointsCount(), 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(target->GetControlPoints()[k][2], (c == 0 && k == 0) || (c == 2 && k == 1) ? 1.0 : 0.0) << c << k;
    }
    EXPECT_STREQ(blend->GetBlendShapeChannel(2)->GetName(), "Smile");
}

// A target left as stored (base indices with offsets, or points in absolute mode)
// gives the records its full copy would: offsets applied in storage order, a
// repeated index adding up, the last point winning in absolute mode, indices
// outside the mesh and points that end where they were left out, and a single tiny
// offset at index 0 moving nothing. The triangle's points are (0,0,0) (1,0,0) (2,0,0);
// a target storing as many points as its base is always a full copy.
TEST_F(ShapesTest, TargetsAsStoredGiveTheRecordsOfTheirFullCopy)
{
    struct Stored
    {
        int index;
        double x, y, z;
    };
    struct Case
    {
        const char* what;
        bool absolute;
        std::vector<Stored> stored;
        const char* record;
    } cases[] = {
        {"offsets out of order", false, {{2, 0, 0, 1}, {0, 0.5, 0, 0}},
         "[Shape,0,0,0.500000,0.000000,0.000000,2,2.000000,0.000000,1.000000]"},
        {"repeated index", false, {{1, 0, 1, 0}, {1, 0, 1, 0}}, "[Shape,0,1,1.000000,2.000000,0.000000]"},
        {"zero offset, outside", false, {{2, 0, 0, 0}, {7, 1, 1, 1}}, "[Shape,0]"},
        {"negative index", false, {{-1, 1, 1, 1}}, "[Shape,0]"},
        {"tiny offset at 0", false, {{0, 0, 5e-7, 0}}, "[Shape,0]"},
        {"tiny offset at 1", false, {{1, 0, 5e-7, 0.5}}, "[Shape,0,1,1.000000,0.000000,0.500000]"},
        {"absolute", true, {{1, 7, 8, 9}, {1, 1, 0, 3}}, "[Shape,0,1,1.000000,0.000000,3.000000]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        reset_converter_state();
        DezScene* scene = DezScene::Create(mManager, c.what);
        DezMesh* mesh = Triangle("Face");
        scene->GetRootNode()->AddChild(mesh->GetNode());
        DezShape* shape = DezShape::Create(scene, "target");
        shape->SetLegacyStyle(!c.absolute);
        shape->SetAbsoluteMode(c.absolute);
        const int count = static_cast<int>(c.stored.size());
        shape->InitControlPoints(count);
        shape->SetControlPointIndicesCount(count);
        for (int j = 0; j < count; ++j)
        {
            const Stored& s = c.stored[static_cast<size_t>(j)];
            shape->GetControlPointIndices()[j] = s.index;
            shape->GetControlPoints()[j] = DezVector4(s.x, s.y, s.z, 0.0);
        }
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "Open");
        channel->AddTargetShape(shape);
        DezBlendShape* blend = DezBlendShape::Create(scene, "blend");
        blend->AddBlendShapeChannel(channel);
        mesh->AddDeformer(blend);
        MyDictionaries d;
        ASSERT_TRUE(extract_scene(scene, {}, "in.dez", d));
        MyTextWriter out;
        save_shape_dic(out, d.shapes);
        EXPECT_EQ(out.text().substr(0, out.text().find('\n')), c.record);
    }
}
