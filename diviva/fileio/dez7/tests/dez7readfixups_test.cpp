// Fix-ups the DEZ 7 reader applies to a scene after the read.
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"

namespace diviva::testing
{

// Reads one hand-written file at two versions and checks both fix-ups on the same scene. The stack
// record has no layer under it, so the one layer found afterwards was made by the reader. The
// light stores a "HotSpot" of 30 beside an "InnerAngle" of 0: version 7200 must end with 30,
// version 7300 must keep the 0.
TEST_F(Dez7ReaderTest, StacksGetABaseLayerAndOldLightAnglesMove)
{
    // Ascii() turns the number into the header text as well: 7200 gives "7.2.0" and 7300 gives
    // "7.3.0".
    struct Case
    {
        int version;
        double inner;
    } cases[] = {{7200, 30.0}, {7300, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        const std::string body =
            "Definitions:  {\n\tVersion: 100\n\tObjectType: \"NodeAttribute\" {\n\t}\n"
            "\tObjectType: \"AnimationStack\" {\n\t}\n}\nObjects:  {\n"
            "\tNodeAttribute: 10, \"NodeAttribute::lamp\", \"Light\" {\n\t\tProperties70:  {\n"
            "\t\t\tP: \"HotSpot\", \"double\", \"Number\", \"U\",30\n\t\t\tP: \"InnerAngle\", \"double\", \"Number\", \"\",0\n"
            "\t\t}\n\t}\n\tAnimationStack: 20, \"AnimStack::take\", \"\" {\n\t}\n}\n";
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(Ascii(body, c.version)), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* stack = static_cast<DezAnimStack*>(scene->FindSrcObject("take"));
        ASSERT_NE(stack, nullptr);
        const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
        ASSERT_EQ(stack->GetSrcObjectCount(layers), 1);
        EXPECT_STREQ(stack->GetSrcObject(layers, 0)->GetName(), "Base Layer");
        // FindSrcObject looks by name alone, so the cast holds only if "lamp" was read as a light;
        // Is<DezLight>() below confirms it before InnerAngle is used.
        auto* light = static_cast<DezLight*>(scene->FindSrcObject("lamp"));
        ASSERT_NE(light, nullptr);
        ASSERT_TRUE(light->Is<DezLight>());
        EXPECT_EQ(light->InnerAngle.Get(), c.inner);
        scene->Destroy(true);
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

// "Producer Top" is created in the scene but not added under the root, unlike "kept". After a
// write and a read its camera must be reachable through the global camera settings with its
// position intact, and the node itself must be gone.
TEST_F(Dez7ReaderTest, ParentlessProducerCameraNodeMovesIntoTheSettings)
{
    DezScene* source = DezScene::Create(mManager, "source");
    DezNode* producer = DezNode::Create(source, "Producer Top");
    auto* camera = DezCamera::Create(source, "top");
    camera->Position.Set(DezDouble3(1, 2, 3));
    producer->SetNodeAttribute(camera);
    source->GetRootNode()->AddChild(DezNode::Create(source, "kept"));
    WriteFile(source, DezWriterDez7::eAscii);

    bool ok = false;
    DezScene* scene = ReadScene(Path("out.dez"), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    int producers = 0;
    // Counts over the node objects of the scene rather than the children of the root, because a
    // node without a parent would not show up in a walk from the root.
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    for (int i = 0; i < scene->GetSrcObjectCount(nodes); ++i)
        producers += std::string(scene->GetSrcObject(nodes, i)->GetName()) == "Producer Top";
    EXPECT_EQ(producers, 0);
    EXPECT_NE(Child(scene, "kept"), nullptr);
    DezCamera* top = scene->GetGlobalCameraSettings().GetCameraProducerTop();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Position.Get(), DezDouble3(1, 2, 3));
    source->Destroy(true);
}

} // namespace diviva::testing

namespace diviva::testing
{

// Parentless nodes are met in byte order of their names whatever the order of their
// records: of two switcher nodes the one whose name sorts last is held. Nodes under a
// parent take no part.
TEST_F(Dez7ReaderTest, ParentlessSwitcherNodesAreMetInNameOrder)
{
    // The third pair tells byte order from alphabetical order: 'B' is 0x42 and 'a' is 0x61, so "a"
    // comes last and is held, where a comparison that ignores case would hold "B".
    struct Case
    {
        const char* first; // made (and written) first
        const char* second;
        const char* held;
    } cases[] = {{"b switcher", "a switcher", "b switcher"}, {"a switcher", "b switcher", "b switcher"},
                 {"B", "a", "a"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        DezScene* source = DezScene::Create(mManager, "source");
        // Node and switcher share a name, and neither node is put under the root, so both are
        // candidates for the settings.
        for (const char* name : {c.first, c.second})
        {
            DezNode* node = DezNode::Create(source, name);
            node->SetNodeAttribute(DezCameraSwitcher::Create(source, name));
        }
        // "z child" sorts after the names in the table, so it would be the one held in each case
        // if nodes with a parent were considered.
        DezNode* child = DezNode::Create(source, "z child");
        child->SetNodeAttribute(DezCameraSwitcher::Create(source, "z child"));
        source->GetRootNode()->AddChild(child);
        WriteFile(source, DezWriterDez7::eAscii);

        bool ok = false;
        DezScene* scene = ReadScene(Path("out.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        DezCameraSwitcher* held = scene->GetGlobalCameraSettings().GetCameraSwitcher();
        ASSERT_NE(held, nullptr);
        // The held switcher must still be attached to its node, since the node's name is what
        // tells the two candidates apart.
        ASSERT_NE(held->GetNode(), nullptr);
        EXPECT_STREQ(held->GetNode()->GetName(), c.held);
        scene->Destroy(true);
        source->Destroy(true);
    }
}

} // namespace diviva::testing
