// The COLLADA name codec.
#include "colladafixture.h"

#include "diviva/fileio/collada/dezrenamingstrategycollada.h"
#include "diviva/geometry/dezsurfacematerial.h"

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
                          {"\xc3\xa9t\xc3\xa9", "DEZASC195DEZASC169tDEZASC195DEZASC169"}};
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
