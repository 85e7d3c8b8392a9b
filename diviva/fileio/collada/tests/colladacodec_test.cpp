// The COLLADA name codec.
#include "colladafixture.h"

#include "diviva/fileio/collada/dezrenamingstrategycollada.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"

#include <libxml/tree.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace diviva;
using namespace diviva::testing;

using ColladaCodec = ColladaTest;

// The codec tells the node attributes among a scene's members by their class: every
// class made here says it is a node attribute exactly when its objects are one.
TEST_F(ColladaCodec, ClassOfANodeAttributeIsTheType)
{
    int attributes = 0, made = 0;
    for (DezClassId id = DezManager::GetNextDezClass(DezClassId()); id.IsValid(); id = DezManager::GetNextDezClass(id))
    {
        DezObject* object = id.Create(*mManager, "x", nullptr);
        if (!object)
            continue;
        ++made;
        const bool typed = dynamic_cast<DezNodeAttribute*>(object) != nullptr;
        EXPECT_EQ(object->GetClassId().Is(DezNodeAttribute::ClassId), typed) << id.GetName();
        attributes += typed;
        object->Destroy();
    }
    EXPECT_GT(made, 40);
    EXPECT_GT(attributes, 5);
}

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
                          // Letters of every script stay; what an identifier may not
                          // hold is escaped byte by byte.
                          {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
                          {"W\xc3\xbcrfel", "W\xc3\xbcrfel"},
                          {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
                          {"Box001-Pivot", "Box001-Pivot"},
                          {"0", "DEZASC048"},
                          {"a&b<c>\"d'e", "aDEZASC038bDEZASC060cDEZASC062DEZASC034dDEZASC039e"},
                          {"x\ty", "xDEZASC009y"},
                          // A combining mark may follow a letter but not begin a name; a
                          // non-breaking space and a byte that is no UTF-8 are escaped.
                          {"e\xcc\x81", "e\xcc\x81"},
                          {"\xcc\x81" "e", "DEZASC204DEZASC129e"},
                          {"a\xc2\xa0" "b", "aDEZASC194DEZASC160b"},
                          {"a\xff" "b\xc3", "aDEZASC255bDEZASC195"},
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
        // What the XML parser takes for an id, a name and a sid.
        if (*c.encoded)
        {
            EXPECT_EQ(xmlValidateNCName(reinterpret_cast<const xmlChar*>(c.encoded), 0), 0) << c.name;
        }
        DezRenamingStrategyCollada decoder;
        decoder.DecodeString(name);
        EXPECT_STREQ(name.GetCurrentName(), c.name);
    }
    // Names written with every byte outside ASCII letters and digits escaped still
    // read back whole.
    for (const char* old : {"WDEZASC195DEZASC188rfel", "DEZASC230DEZASC151DEZASC165"})
    {
        DezNameHandler name(old);
        DezRenamingStrategyCollada().DecodeString(name);
        EXPECT_STREQ(name.GetCurrentName(), std::string(old)[0] == 'W' ? "W\xc3\xbcrfel" : "\xe6\x97\xa5") << old;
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

namespace
{

// The encoding done the plain way: every member is encoded and given its name and an
// empty namespace, whether they change or not; an attribute named like its node takes
// the node's final name.
void EncodeEveryName(DezScene& scene)
{
    DezRenamingStrategyCollada codec;
    std::vector<std::pair<DezObject*, DezNode*>> namesakes;
    for (int i = 0; i < scene.GetSrcObjectCount(); ++i)
    {
        DezObject* object = scene.GetSrcObject(i);
        auto* attribute = dynamic_cast<DezNodeAttribute*>(object);
        DezNode* node = attribute ? attribute->GetNode() : nullptr;
        if (node && std::string(node->GetName()) == attribute->GetName())
            namesakes.emplace_back(object, node);
    }
    std::set<DezObject*> skipped;
    for (const auto& pair : namesakes)
        skipped.insert(pair.first);
    for (int i = 0; i < scene.GetSrcObjectCount(); ++i)
    {
        DezObject* object = scene.GetSrcObject(i);
        if (skipped.count(object))
            continue;
        DezNameHandler name(object->GetName());
        codec.EncodeString(name, false);
        object->SetName(name.GetCurrentName());
        object->SetNameSpace(DezString());
    }
    for (auto& [attribute, node] : namesakes)
    {
        attribute->SetName(node->GetName());
        attribute->SetNameSpace(DezString());
    }
}

// The decoding done the plain way: every member is decoded and given its name and an
// empty namespace.
void DecodeEveryName(DezScene& scene)
{
    DezRenamingStrategyCollada codec;
    for (int i = 0; i < scene.GetSrcObjectCount(); ++i)
    {
        DezObject* object = scene.GetSrcObject(i);
        DezNameHandler name(object->GetName());
        codec.DecodeString(name);
        object->SetNameSpace(DezString());
        object->SetName(name.GetCurrentName());
    }
}

} // namespace

TEST_F(ColladaCodec, SceneEncodingMatchesEncodingEveryName)
{
    // Names that encode to themselves or not, renamed before or not, with a namespace or
    // not, duplicates, and attributes named like their node or not.
    struct Member
    {
        const char* initial;
        const char* current; // null: not renamed before
        const char* nameSpace;
        bool attribute; // a null attribute named like the node is attached
    };
    const Member members[] = {{"plain", nullptr, "", true},
                              {"plain", nullptr, "", false},
                              {"spaced", nullptr, "ns", false},
                              {"spaced name", nullptr, "ns", true},
                              {"1st", nullptr, "", false},
                              {"old", "renamed", "", false},
                              {"old two", "renamed", "a:b", true},
                              {"back", "back", "ns", false},
                              {"-lead", nullptr, "", true},
                              {"W\xc3\xbcrfel", nullptr, "", false},
                              {"plain_ncl1_1", nullptr, "x", false},
                              // What decoding reads, and what merely looks like it.
                              {"_-guarded", nullptr, "", false},
                              {"_.dot", nullptr, "ns", false},
                              {"_x", nullptr, "", false},
                              {"WDEZASC195DEZASC188rfel", nullptr, "", false},
                              {"DEZCHR065DE", nullptr, "", false},
                              {"DEZ", nullptr, "ns", false},
                              {"copy(2)", nullptr, "", false},
                              {"copy(x)", nullptr, "", false},
                              {"case_ncl2_ul1", nullptr, "", false},
                              {"ncl_ncl", nullptr, "", false},
                              {"", nullptr, "ns", false}};
    auto build = [&](DezScene& scene)
    {
        for (const Member& m : members)
        {
            DezNode* node = DezNode::Create(&scene, m.initial);
            if (m.current)
                node->SetName(m.current);
            node->SetNameSpace(m.nameSpace);
            if (m.attribute)
            {
                DezNull* attribute = DezNull::Create(&scene, node->GetName());
                attribute->SetNameSpace(m.nameSpace);
                node->SetNodeAttribute(attribute);
            }
        }
        DezSurfaceMaterial::Create(&scene, "plain")->SetNameSpace("m");
        DezSurfaceMaterial::Create(&scene, "renamed");
    };
    DezScene* general = DezScene::Create(mManager, "general");
    build(*mScene);
    build(*general);
    ASSERT_EQ(mScene->GetSrcObjectCount(), general->GetSrcObjectCount());
    auto compare = [&](const char* step)
    {
        for (int i = 0; i < mScene->GetSrcObjectCount(); ++i)
        {
            const DezObject* fast = mScene->GetSrcObject(i);
            const DezObject* plain = general->GetSrcObject(i);
            ASSERT_EQ(fast->GetClassId().GetName(), std::string(plain->GetClassId().GetName()));
            const std::string where = std::string(step) + " " + plain->GetInitialName() + " #" + std::to_string(i);
            EXPECT_STREQ(fast->GetName(), plain->GetName()) << where;
            EXPECT_STREQ(fast->GetInitialName(), plain->GetInitialName()) << where;
            EXPECT_STREQ(fast->GetNameSpaceOnly().Buffer(), plain->GetNameSpaceOnly().Buffer()) << where;
            EXPECT_STREQ(fast->GetNameOnly().Buffer(), plain->GetNameOnly().Buffer()) << where;
        }
    };
    ASSERT_TRUE(DezRenamingStrategyCollada().EncodeScene(mScene));
    EncodeEveryName(*general);
    compare("encoded");
    // Decoding back, each member with a namespace again where it had one.
    for (DezScene* scene : {mScene, general})
        for (int i = 0; i < scene->GetSrcObjectCount(); i += 2)
            scene->GetSrcObject(i)->SetNameSpace("back");
    ASSERT_TRUE(DezRenamingStrategyCollada().DecodeScene(mScene));
    DecodeEveryName(*general);
    compare("decoded");
}

// Names read from a file decoded scene-wide are what decoding each of them gives, those
// that decode to themselves (most) as well as those that do not.
TEST_F(ColladaCodec, SceneDecodingMatchesDecodingEveryName)
{
    const char* const names[] = {"plain", "Empty10", "spaced name", "_-guarded", "_.dot", "_x", "a_b",
                                 "WDEZASC195DEZASC188rfel", "DEZCHR000E9", "DEZ", "DE", "copy(2)", "copy(x)", "(1)",
                                 "case_ncl2_ul1", "dup_ncl1_3", "ncl_ncl", "", "x)", "-lead"};
    DezScene* general = DezScene::Create(mManager, "general");
    for (DezScene* scene : {mScene, general})
        for (const char* text : names)
            DezNode::Create(scene, text)->SetNameSpace(std::string(text).size() % 2 ? "ns" : "");
    ASSERT_TRUE(DezRenamingStrategyCollada().DecodeScene(mScene));
    DecodeEveryName(*general);
    ASSERT_EQ(mScene->GetSrcObjectCount(), general->GetSrcObjectCount());
    for (int i = 0; i < mScene->GetSrcObjectCount(); ++i)
    {
        const DezObject* fast = mScene->GetSrcObject(i);
        const DezObject* plain = general->GetSrcObject(i);
        EXPECT_STREQ(fast->GetName(), plain->GetName()) << plain->GetInitialName();
        EXPECT_STREQ(fast->GetNameSpaceOnly().Buffer(), plain->GetNameSpaceOnly().Buffer()) << plain->GetInitialName();
    }
}
