// The COLLADA name codec.
#include "colladafixture.h"

#include "diviva/fileio/collada/dezrenamingstrategycollada.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/scenegraph/deznull.h"

using namespace diviva;
using namespace diviva::testing;

using ColladaCodec = ColladaTest;

TEST_F(ColladaCodec, EncodesEscapesAndDuplicates)
{
    struct Case
    {
        const char* name;
        const char* encoded;
    };
    const Case cases[] = {{"1box", "DEZASC049box"},
                          {"my box", "myDEZASC032box"},
                          {"_x", "_x"},
                          {"", ""},
                          {"\xc3\xa9t\xc3\xa9", "DEZASC195DEZASC169tDEZASC195DEZASC169"},
                          // An id begins with neither "-" nor ".": such a name gets a "_",
                          // and a name that has one before them escapes it.
                          {"-box", "_-box"},
                          {".hidden", "_.hidden"},
                          {"_-box", "DEZASC095-box"},
                          {"_.x", "DEZASC095.x"},
                          {"a-b.c", "a-b.c"}};
    for (const Case& c : cases)
    {
        DezRenamingStrategyCollada codec;
        DezNameHandler name(c.name);
        EXPECT_FALSE(codec.EncodeString(name, false)) << c.name;
        EXPECT_STREQ(name.GetCurrentName(), c.encoded) << c.name;
        DezRenamingStrategyCollada decoder;
        decoder.DecodeString(name);
        EXPECT_STREQ(name.GetCurrentName(), c.name);
    }

    // Three objects named A (a node and materials alike), and A, A_ncl1_1, A.
    DezNode* node = DezNode::Create(mScene, "A");
    DezSurfaceMaterial* first = DezSurfaceMaterial::Create(mScene, "A");
    DezSurfaceMaterial* second = DezSurfaceMaterial::Create(mScene, "A");
    DezNode* spaced = DezNode::Create(mScene, "A_ncl1_1");
    spaced->SetNameSpace("ns");
    DezNode* last = DezNode::Create(mScene, "A");
    DezRenamingStrategyCollada codec;
    ASSERT_TRUE(codec.EncodeScene(mScene));
    EXPECT_STREQ(node->GetName(), "A");
    EXPECT_STREQ(first->GetName(), "A_ncl1_1");
    EXPECT_STREQ(second->GetName(), "A_ncl1_2");
    EXPECT_STREQ(spaced->GetNameSpaceOnly().Buffer(), "");
    EXPECT_STRNE(spaced->GetName(), last->GetName());
    EXPECT_STRNE(last->GetName(), first->GetName());
    EXPECT_STRNE(last->GetName(), second->GetName());
    DezRenamingStrategyCollada decoder;
    decoder.DecodeScene(mScene);
    for (DezObject* object : {static_cast<DezObject*>(node), static_cast<DezObject*>(first),
                              static_cast<DezObject*>(second), static_cast<DezObject*>(last)})
        EXPECT_STREQ(object->GetName(), "A");
}

TEST_F(ColladaCodec, ANodeAndItsOwnAttributeAreNoClash)
{
    // The converter names each attribute after its node; only nodes that share a name
    // are told apart, and an attribute keeps its node's final name.
    struct Case
    {
        const char* first;
        const char* second;
        const char* secondWritten;
    };
    const Case cases[] = {{"Cam", "Other", "Other"}, {"Cam", "Cam", "Cam_ncl1_1"}, {"1 box", "Lamp", "Lamp"}};
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        DezNode* nodes[2] = {DezNode::Create(mScene, c.first), DezNode::Create(mScene, c.second)};
        DezNull* attributes[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            attributes[i] = DezNull::Create(mScene, nodes[i]->GetName());
            nodes[i]->SetNodeAttribute(attributes[i]);
        }
        DezRenamingStrategyCollada codec;
        ASSERT_TRUE(codec.EncodeScene(mScene));
        DezNameHandler first(c.first);
        DezRenamingStrategyCollada().EncodeString(first, false);
        EXPECT_STREQ(nodes[0]->GetName(), first.GetCurrentName()) << c.first;
        EXPECT_STREQ(nodes[1]->GetName(), c.secondWritten) << c.second;
        for (int i = 0; i < 2; ++i)
            EXPECT_STREQ(attributes[i]->GetName(), nodes[i]->GetName());
        DezRenamingStrategyCollada().DecodeScene(mScene);
        EXPECT_STREQ(nodes[0]->GetName(), c.first);
        EXPECT_STREQ(nodes[1]->GetName(), c.second);
    }
}
