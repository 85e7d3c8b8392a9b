// Blend shapes through both roads.
#include <gtest/gtest.h>

#include "converter/exportrun.h"
#include "converter/importrun.h"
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
