/*
 * Exercises the encodings that make object names unique or legal, from single-string helpers up to
 * whole scenes. The helpers escape bytes and add or strip the _ncl1_ suffix for repeated names and
 * the _ncl2_ suffix for names differing only in case. The codecs, the renamer and the number
 * strategy build on such rules and remember the names already given out, so the order in which
 * objects are created decides who keeps the plain name. Scene tests get a new manager and scene
 * each, but the counter for objects called "SCENE" lasts as long as the process.
 */
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategybase.h"
#include "diviva/sceneutils/dezrenamingstrategyutils.h"
#include "diviva/sceneutils/dezscenerenamer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

using Utils = DezRenamingStrategyUtils;

// The helpers change their argument in place; running them on a copy lets the tables compare plain
// values. The helper's own return value goes to the optional flag.
std::string Apply(bool (*f)(DezString&), const char* in, bool* changed = nullptr)
{
    DezString s(in);
    bool c = f(s);
    if (changed)
        *changed = c;
    return s.Buffer();
}

TEST(DezRenamingStrategyUtils, EncodeNonAlphaEscapesBytesAndDecodesBack)
{
    struct Case
    {
        const char* in;
        const char* out;
        bool changed;
    };
    // A space is byte 32 and becomes DEZASC032, three decimal digits. The two bytes of an accented
    // letter are escaped one by one, which is why the lone \xC3, not valid UTF-8, still survives
    // the round trip. A digit is escaped here when it leads the name.
    const Case cases[] = {
        {"My Node", "MyDEZASC032Node", true},
        {"1abc", "DEZASC049abc", true},
        {"\xC3\xA9", "DEZASC195DEZASC169", true},
        {"_x.y-z", "_x.y-z", false},
        {"", "", false},
        {"a\xC3", "aDEZASC195", true},
    };
    for (const Case& c : cases)
    {
        DezString name(c.in);
        // The characters listed in the third argument are left alone. The last argument selects
        // the byte form; false gives the wide form used below.
        EXPECT_EQ(Utils::EncodeNonAlpha(name, true, DezString("-_."), true), c.changed) << c.in;
        EXPECT_STREQ(name.Buffer(), c.out);
        // Decoding reports a change exactly for those names that encoding changed, and restores
        // the input.
        EXPECT_EQ(Utils::DecodeNonAlpha(name), c.changed) << c.in;
        EXPECT_STREQ(name.Buffer(), c.in);
    }
    // Wide form: one five-digit group per character, decoded back to UTF-8.
    DezString wide("\xC3\xA9x y");
    // The five digits are hexadecimal code points: U+00E9 becomes 000E9 and a space 00020. The x
    // between them needs no escape.
    EXPECT_TRUE(Utils::EncodeNonAlpha(wide, true, DezString("-_."), false));
    EXPECT_STREQ(wide.Buffer(), "DEZCHR000E9xDEZCHR00020y");
    EXPECT_TRUE(Utils::DecodeNonAlpha(wide));
    EXPECT_STREQ(wide.Buffer(), "\xC3\xA9x y");
    // A name with both markers decodes its byte groups only; 000 ends the name.
    EXPECT_EQ(Apply(Utils::DecodeNonAlpha, "aDEZASC032bDEZCHR00041"), "a bDEZCHR00041");
    EXPECT_EQ(Apply(Utils::DecodeNonAlpha, "abDEZASC000cd"), "ab");
}

TEST(DezRenamingStrategyUtils, DuplicateAndCaseSuffixes)
{
    // Holding the helper as a function pointer lets both decoders share one table.
    struct Case
    {
        bool (*f)(DezString&);
        const char* in;
        const char* out;
        bool changed;
    };
    // In a case suffix, bit n stands for letter n: "ul5" is binary 101, so letters 0 and 2 of
    // "ABC" turn lower and give "aBc", while "lu2" raises letter 1. A suffix without a mask is
    // just removed. The duplicate decoder strips a number in parentheses together with what
    // follows it, as in "Arm(12)_L", but leaves "(1a)" because it is not a number. With both
    // suffixes present it removes only the trailing _ncl1_ one.
    const Case cases[] = {
        {Utils::DecodeDuplicate, "Cube_ncl1_3", "Cube", true},
        {Utils::DecodeDuplicate, "Cube(12)", "Cube", true},
        {Utils::DecodeDuplicate, "Cube()", "Cube", true},
        {Utils::DecodeDuplicate, "Arm(12)_L", "Arm", true},
        {Utils::DecodeDuplicate, "Cube(1a)", "Cube(1a)", false},
        {Utils::DecodeDuplicate, "Cube", "Cube", false},
        {Utils::DecodeDuplicate, "Cube_ncl2_ul1_ncl1_2", "Cube_ncl2_ul1", true},
        {Utils::DecodeCaseInsensitive, "Cube_ncl2_ul1", "cube", true},
        {Utils::DecodeCaseInsensitive, "ABC_ncl2_ul5", "aBc", true},
        {Utils::DecodeCaseInsensitive, "abc_ncl2_lu2", "aBc", true},
        {Utils::DecodeCaseInsensitive, "Abc_ncl2_", "Abc", true},
        {Utils::DecodeCaseInsensitive, "Abc", "Abc", false},
    };
    for (const Case& c : cases)
    {
        bool changed = false;
        EXPECT_EQ(Apply(c.f, c.in, &changed), c.out) << c.in;
        EXPECT_EQ(changed, c.changed) << c.in;
    }
    DezString name("Cube");
    EXPECT_TRUE(Utils::EncodeDuplicate(name, 7));
    EXPECT_STREQ(name.Buffer(), "Cube_ncl1_7");
}

TEST(DezRenamingStrategyUtils, EncodeCaseInsensitiveOrsMaskBits)
{
    DezString name("cube");
    // The name takes over the spelling of the one it clashes with, and the mask tells which
    // letters to lower again. All four differ, so 1 + 2 + 4 + 8 gives 15.
    EXPECT_TRUE(Utils::EncodeCaseInsensitive(name, DezString("CUBE")));
    EXPECT_STREQ(name.Buffer(), "CUBE_ncl2_ul15");
    DezString same("cube");
    // Equal names, names of different length and names with a different letter are no case clash:
    // the result is false and the name stays.
    EXPECT_FALSE(Utils::EncodeCaseInsensitive(same, DezString("cube")));
    EXPECT_FALSE(Utils::EncodeCaseInsensitive(same, DezString("cubes")));
    EXPECT_FALSE(Utils::EncodeCaseInsensitive(same, DezString("cuBx")));
    EXPECT_STREQ(same.Buffer(), "cube");
    // Positions 0 and 32 share bit 0: summing would carry into bit 1 (position 1).
    std::string lower(33, 'a');
    std::string upper = lower;
    upper[0] = upper[32] = 'A';
    DezString far(lower.c_str());
    EXPECT_TRUE(Utils::EncodeCaseInsensitive(far, DezString(upper.c_str())));
    EXPECT_EQ(std::string(far.Buffer()), upper + "_ncl2_ul1");
}

TEST(DezRenamingStrategyUtils, NoPrefixName)
{
    EXPECT_STREQ(Utils::NoPrefixName("Model::Cube").Buffer(), "Cube");
    // Only the part up to the first "::" is cut off.
    EXPECT_STREQ(Utils::NoPrefixName("a::b::c").Buffer(), "b::c");
    EXPECT_STREQ(Utils::NoPrefixName(DezString("Cube")).Buffer(), "Cube");
}

// Supplies a fresh manager and scene. Tests that need several clean scenes call TearDown and SetUp
// themselves, after which node pointers from before must not be used.
class SceneNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "myScene");
    }
    void TearDown() override { mManager->Destroy(); }

    // Without a parent the node is hung below the root, so that it belongs to the scene's node
    // tree.
    DezNode* Node(const char* name, DezNode* parent = nullptr)
    {
        DezNode* node = DezNode::Create(mScene, name);
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        return node;
    }
    // Reads the names through the pointers kept from creation, so results line up with the
    // creation order even after renaming.
    std::vector<std::string> NamesOf(const std::vector<DezObject*>& objects)
    {
        std::vector<std::string> names;
        for (DezObject* o : objects)
            names.emplace_back(o->GetName());
        return names;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(SceneNames, DezCodecsNumberRepeatsAcrossClassesAndDecodeBack)
{
    // Numbers run per full name and across classes: the material continues the count of the nodes
    // with 3, while "ns:Cube" counts as a name of its own.
    std::vector<DezObject*> objects{Node("Cube"), Node("Cube"), Node("Cube"), Node("ns:Cube"),
                                    DezSurfaceMaterial::Create(mScene, "Cube")};
    DezRenamingStrategyDez5 codec;
    EXPECT_TRUE(codec.EncodeScene(mScene));
    EXPECT_EQ(NamesOf(objects), (Names{"Cube", "Cube_ncl1_1", "Cube_ncl1_2", "ns:Cube", "Cube_ncl1_3"}));
    EXPECT_STREQ(objects[3]->GetNameSpaceOnly().Buffer(), "ns");

    // Another codec class undoes the names, so both must agree on the suffixes. Decoding also
    // clears the name space that encoding had recorded.
    DezRenamingStrategyDez6 decoder;
    EXPECT_TRUE(decoder.DecodeScene(mScene));
    EXPECT_EQ(NamesOf(objects), (Names{"Cube", "Cube", "Cube", "ns:Cube", "Cube"}));
    EXPECT_STREQ(objects[3]->GetNameSpaceOnly().Buffer(), "");
}

TEST_F(SceneNames, DezCodecNeverGivesOutAGeneratedNameTwice)
{
    // A literal A_ncl1_1 met first: the second A passes over it to A_ncl1_2.
    std::vector<DezObject*> objects{Node("A_ncl1_1"), Node("A"), Node("A"), Node("Cube"), Node("cube")};
    DezRenamingStrategyDez5 codec;
    codec.EncodeScene(mScene);
    // This codec compares names with case, so "Cube" and "cube" both stay.
    EXPECT_EQ(NamesOf(objects), (Names{"A_ncl1_1", "A", "A_ncl1_2", "Cube", "cube"}));
}

TEST(DezRenamingStrategyBase, AddNameTellsANewNameFromOneGivenOut)
{
    DezRenamingStrategyDez5 codec;
    bool added = false;
    DezRenamingStrategyBase::NameRecord* first = codec.AddName("A", &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(*first->mName, "A");
    first->mCount = 2;
    // Asking again returns the same record with its count intact, and only the flag tells that the
    // name was already known.
    EXPECT_EQ(codec.AddName("A", &added), first);
    EXPECT_FALSE(added);
    EXPECT_EQ(first->mCount, 2);
    // The flag is optional, and a name differing in case gets its own record.
    DezRenamingStrategyBase::NameRecord* lower = codec.AddName("a");
    EXPECT_NE(lower, first);
    EXPECT_EQ(codec.FindName("a"), lower);
}

// The process-wide "SCENE" counter starts at 1: this case runs in a process of its own.
TEST_F(SceneNames, Dez6CodecRenamesSceneObjectsWithAProcessCounter)
{
    DezNode* scene = Node("scene");
    DezNode* upper = Node("SCENE");
    DezRenamingStrategyDez5 dez5;
    // The Dez5 codec does not treat these names specially; with nothing to change it returns
    // false.
    EXPECT_FALSE(dez5.EncodeScene(mScene));
    EXPECT_STREQ(scene->GetName(), "scene");
    DezRenamingStrategyDez6 dez6;
    // Any spelling of the word is numbered, even the first object, and the spellings share one
    // counter.
    EXPECT_TRUE(dez6.EncodeScene(mScene));
    EXPECT_STREQ(scene->GetName(), "scene_ncl1_1");
    EXPECT_STREQ(upper->GetName(), "SCENE_ncl1_2");
    DezNameHandler name("Scene");
    // A new codec object goes on with 3, since the counter does not belong to the codec.
    DezRenamingStrategyDez6 next;
    EXPECT_TRUE(next.EncodeString(name, false));
    EXPECT_STREQ(name.GetCurrentName(), "Scene_ncl1_3");
}

TEST_F(SceneNames, RenamerModeThreeReplacesAndResolvesClashesPerClass)
{
    struct Case
    {
        std::vector<const char*> in;
        Names out;
    };
    // Each byte outside the allowed set becomes one underscore, so a two-byte letter gives two. A
    // name that clashes only in case gets the mask: "cube" after "Cube" differs in letter 0 and
    // gets 1. A second "cube" finds that result taken and gets a number on top. If "Cube_ncl1_1"
    // already exists, numbering goes on to 2.
    const Case cases[] = {
        {{"My Node", "node-01", "a\xC3\xA9"}, {"My_Node", "node_01", "a__"}},
        {{"Cube", "Cube"}, {"Cube", "Cube_ncl1_1"}},
        {{"Cube", "cube"}, {"Cube", "Cube_ncl2_ul1"}},
        {{"CUBE", "cube"}, {"CUBE", "CUBE_ncl2_ul15"}},
        {{"Cube", "cube", "cube"}, {"Cube", "Cube_ncl2_ul1", "Cube_ncl2_ul1_ncl1_1"}},
        {{"Cube_ncl1_1", "Cube", "Cube"}, {"Cube_ncl1_1", "Cube", "Cube_ncl1_2"}},
    };
    for (const Case& c : cases)
    {
        // Starting over keeps the names of one case from clashing with those of the next.
        TearDown();
        SetUp();
        std::vector<DezObject*> nodes;
        for (const char* name : c.in)
            nodes.push_back(Node(name));
        DezSceneRenamer(mScene).RenameFor(DezSceneRenamer::eReplaceNonAlphaNum);
        EXPECT_EQ(NamesOf(nodes), c.out) << c.in[0];
    }
    TearDown();
    SetUp();
    DezNode* ns = Node("ns:Cube");
    DezNode* plain = Node("Cube");
    DezSurfaceMaterial* material = DezSurfaceMaterial::Create(mScene, "Cube");
    DezSceneRenamer(mScene).RenameFor(DezSceneRenamer::eReplaceNonAlphaNum);
    EXPECT_STREQ(ns->GetName(), "ns:Cube");
    EXPECT_STREQ(ns->GetNameSpaceOnly().Buffer(), "ns");
    EXPECT_STREQ(plain->GetNameSpaceOnly().Buffer(), "");
    EXPECT_STREQ(plain->GetName(), "Cube");
    // A node and a material may share a name here, unlike with the Dez5 codec, because clashes are
    // looked for within a class.
    EXPECT_STREQ(material->GetName(), "Cube");
}

TEST_F(SceneNames, RenamerForLineFormatsKeepsLettersOfEveryScript)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Blanks, control characters and \x7f turn into one underscore each, so "\r\n" gives two.
    // UTF-8 sequences and punctuation pass unchanged. A backslash is replaced only at the end of
    // the name.
    const Case cases[] = {{"W\xc3\xbcrfel", "W\xc3\xbcrfel"},
                          {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
                          {"Box001-Pivot", "Box001-Pivot"},
                          {"a&b<c>\"d", "a&b<c>\"d"},
                          {"my box", "my_box"},
                          {"tab\there\r\n", "tab_here__"},
                          {"del\x7f", "del_"},
                          {"back\\slash\\", "back\\slash_"}};
    std::vector<DezObject*> nodes;
    for (const Case& c : cases)
        nodes.push_back(Node(c.in));
    DezSceneRenamer(mScene).RenameFor(DezSceneRenamer::eReplaceBlanksAndControls);
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_STREQ(nodes[i]->GetName(), cases[i].out) << cases[i].in;
    // The mode does not stay with the renamer: the strict one replaces again.
    DezSceneRenamer renamer(mScene);
    renamer.RenameFor(DezSceneRenamer::eReplaceBlanksAndControls);
    renamer.RenameFor(DezSceneRenamer::eReplaceNonAlphaNum);
    // The umlaut that the first mode kept is two bytes long, hence two underscores.
    EXPECT_STREQ(nodes[0]->GetName(), "W__rfel");
}

TEST_F(SceneNames, RenamerOtherModes)
{
    DezNode* a = Node("a:b");
    DezNode* digit = Node("1abc");
    DezNode* my = Node("my_node");
    DezNode* spaced = Node("x y");
    // None of these mode numbers may touch the scene; the blank in "x y" would show it.
    for (int mode : {0, 5, 8, 9, 14, 15, 18, 99})
        DezSceneRenamer(mScene).RenameFor(static_cast<DezSceneRenamer::ERenamingMode>(mode));
    EXPECT_STREQ(spaced->GetName(), "x y");
    // This mode replaces the colon, puts an underscore before a leading digit and takes the part
    // before the underscore in "my_node" as the name space.
    DezSceneRenamer(mScene).RenameFor(static_cast<DezSceneRenamer::ERenamingMode>(17));
    EXPECT_STREQ(a->GetName(), "a_b");
    EXPECT_STREQ(digit->GetName(), "_1abc");
    EXPECT_STREQ(my->GetNameSpaceOnly().Buffer(), "my");
    // From DEZ: the suffixes are undone.
    DezNode* encoded = Node("Cube_ncl2_ul1_ncl1_2");
    DezSceneRenamer(mScene).RenameFor(static_cast<DezSceneRenamer::ERenamingMode>(13));
    // The number is dropped, and mask 1 lowers the first letter.
    EXPECT_STREQ(encoded->GetName(), "cube");
}

TEST_F(SceneNames, RenamerGivesReusedNestedNameSpacesAClashSuffix)
{
    DezNode* first = Node("outer:inner:A");
    // B lies below A and shares its name space without a clash. C uses the same name space from
    // outside that branch, so its outermost part gets the suffix while "inner" stays.
    DezNode* child = Node("outer:inner:B", first);
    DezNode* second = Node("outer:inner:C");
    DezSceneRenamer(mScene).RenameFor(DezSceneRenamer::eReplaceNonAlphaNum);
    EXPECT_STREQ(first->GetName(), "outer:inner:A");
    EXPECT_STREQ(child->GetName(), "outer:inner:B");
    EXPECT_STREQ(second->GetName(), "outer_NSclash1:inner:C");
    EXPECT_STREQ(second->GetNameSpaceOnly().Buffer(), "outer_NSclash1:inner");
}

TEST(DezRenamingStrategyNumber, AppendsRunningNumbersAndNeverRepeatsAName)
{
    // A number already in use is passed over: with "Cube1" present, the second "Cube" becomes
    // "Cube2". When "Cube1" arrives after it was generated, it counts as a repeat and gets its own
    // number, "Cube11".
    const std::vector<std::pair<Names, Names>> cases = {
        {{"Cube", "Cube", "Cube"}, {"Cube", "Cube1", "Cube2"}},
        {{"Cube", "Cube", "Cube1"}, {"Cube", "Cube1", "Cube11"}},
        {{"Cube1", "Cube", "Cube"}, {"Cube1", "Cube", "Cube2"}},
    };
    for (const auto& [in, out] : cases)
    {
        // The strategy remembers names between Rename calls, so each case needs a new one.
        DezRenamingStrategyNumber strategy;
        Names got;
        for (const std::string& name : in)
        {
            DezNameHandler handler(name.c_str());
            strategy.Rename(handler);
            got.emplace_back(handler.GetCurrentName());
        }
        EXPECT_EQ(got, out);
    }
}

} // namespace
