// Custom properties: which user properties are recorded, their text, reading back
// and recreation on a node.
#include "converter/customproperty.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

// Each test gets a manager of its own and creates its objects through it, so names and properties
// do not carry over from one test to the next.
struct CustomPropertyTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }

    // Adds a property the way a user would. The flag is what makes it count for recording;
    // creating a property alone is not enough, as "hidden" shows below. The type of the value has
    // to suit the given data type.
    template <class T> void User(DezNode* node, const DezDataType& type, const char* name, const T& value)
    {
        DezProperty p = DezProperty::Create(node, type, name);
        p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
        p.Set(value);
    }

    // Turns the dictionary into its section text, so one comparison covers order, numbering,
    // escaping and number format together.
    std::string Written(const MyCustomPropertyDic& d)
    {
        MyTextWriter out;
        save_custom_property_dic(out, d);
        return out.text();
    }

    DezManager* mManager = nullptr;
};

} // namespace

TEST_F(CustomPropertyTest, RecordsOnlySupportedUserProperties)
{
    DezNode* plain = DezNode::Create(mManager, "plain");
    MyCustomPropertyDic d;
    // A node with nothing to record gives -1 and adds no group, so it uses up no index either.
    EXPECT_EQ(make_custom_property_dic(d, plain), -1);
    // The flag is set here, but bool is not a supported type, so the node still has nothing to
    // record.
    User(plain, DezBoolDT, "flag", true);
    EXPECT_EQ(make_custom_property_dic(d, plain), -1);
    EXPECT_TRUE(d.empty());

    DezNode* node = DezNode::Create(mManager, "n");
    User(node, DezIntDT, "i", -3);
    User(node, DezUIntDT, "u", 7u);
    User(node, DezFloatDT, "f", 0.5f);
    // Skipped without leaving a gap: "f" has position 2, "d" follows with 3, and the count in each
    // line is 8 although nine user properties exist.
    User(node, DezBoolDT, "b", true);
    User(node, DezDoubleDT, "d", 2.25);
    // Covers the clean-up of text that must fit on one line. The breaks at both ends disappear,
    // the inner "\r\n" becomes one blank, the lone "\r" vanishes, and the comma is written as "\;"
    // because commas separate the fields. The result is "a\;b cd".
    User(node, DezStringDT, "s", DezString("\r\na,b\r\nc\rd\n"));
    User(node, DezDouble2DT, "v2", DezDouble2(1, 2));
    User(node, DezDouble3DT, "v3", DezDouble3(1, 2, 3));
    User(node, DezDouble4DT, "v4", DezDouble4(1, 2, 3, 4));
    // A property that is not user-defined is never recorded.
    DezProperty::Create(node, DezIntDT, "hidden").Set(5);
    // The return value is the index of the new group, which is also the first number of each line.
    EXPECT_EQ(make_custom_property_dic(d, node), 0);
    // After the group index come position, count, name, type and value. The type words are coarser
    // than the data types: int and unsigned both become INT, float and double both become FLOAT,
    // and the vectors differ by their number of values.
    EXPECT_EQ(Written(d), "[CustomProperty,0,0,8,i,INT,-3]\n"
                          "[CustomProperty,0,1,8,u,INT,7]\n"
                          "[CustomProperty,0,2,8,f,FLOAT,0.500000]\n"
                          "[CustomProperty,0,3,8,d,FLOAT,2.250000]\n"
                          "[CustomProperty,0,4,8,s,STRING,a\\;b cd]\n"
                          "[CustomProperty,0,5,8,v2,VECTOR_FLOAT,1.000000,2.000000]\n"
                          "[CustomProperty,0,6,8,v3,VECTOR_FLOAT,1.000000,2.000000,3.000000]\n"
                          "[CustomProperty,0,7,8,v4,VECTOR_FLOAT,1.000000,2.000000,3.000000,4.000000]\n\n");
    // Recording the same node again makes a second group; nothing looks for an earlier one.
    EXPECT_EQ(make_custom_property_dic(d, node), 1);
}

TEST_F(CustomPropertyTest, ReadsGroupsInPositionOrderAndSkipsWhatCannotBeStored)
{
    MyDictionaries d;
    // Group 4 arrives as positions 2, 0, 1. The second "b" line replaces the first, while "e" has
    // five values, which no vector type holds, so it is dropped and does not displace "a". The
    // lines of group 5 have a position at or above the count, a negative position and a negative
    // count. Group 6 has huge but valid numbers, so storage must not be sized by the stated count.
    for (const char* line : {"[CustomProperty,4,2,3,c,VECTOR_FLOAT,1.000000,2.000000,3.000000]",
                             "[CustomProperty,4,0,3,a,INT,7]", "[CustomProperty,4,1,3,b,STRING,x\\;y]",
                             "[CustomProperty,4,1,3,b,STRING,x\\;z]",
                             "[CustomProperty,4,0,3,e,VECTOR_FLOAT,1,2,3,4,5]", "[CustomProperty,5,3,3,p,INT,1]",
                             "[CustomProperty,5,-1,3,p,INT,1]", "[CustomProperty,5,0,-4,p,INT,1]",
                             "[CustomProperty,6,2147483646,2147483647,p,INT,1]"})
        parse_scene_text_line(line, d);
    // Stops the test if the group is missing, since the lines below index into it.
    ASSERT_EQ(d.custom_properties.count(4), 1u);
    const std::vector<MyCustomProperty>& group = d.custom_properties[4];
    ASSERT_EQ(group.size(), 3u);
    EXPECT_EQ(group[0].name, "a");
    EXPECT_EQ(group[1].value, "x,z");
    EXPECT_EQ(group[2].value, "1.000000,2.000000,3.000000");
    // Has to ask with count: the index operator would create the group whose absence is being
    // checked. Rejected lines must not leave an empty group behind.
    EXPECT_EQ(d.custom_properties.count(5), 0u);
    EXPECT_EQ(d.custom_properties[6].size(), 1u);
}

TEST_F(CustomPropertyTest, RecreatesTypesAndKeepsExistingProperties)
{
    DezNode* node = DezNode::Create(mManager, "n");
    // Stands for a property the node already has; it differs from the entry of the same name in
    // both type and value.
    DezProperty::Create(node, DezStringDT, "kept").Set(DezString("old"));
    // "w" has too many values and "x" a type word that is not known, so neither may be created.
    // "bad" has a valid type and an unreadable number, so it is created and holds 0.
    std::vector<MyCustomProperty> group = {
        {"i", "INT", "7"},          {"f", "FLOAT", "0.5"},     {"s", "STRING", "a,b"},
        {"v", "VECTOR_FLOAT", "1,2,3"}, {"w", "VECTOR_FLOAT", "1,2,3,4,5"}, {"x", "BOOL", "1"},
        {"kept", "INT", "3"},       {"bad", "INT", "abc"},
    };
    create_custom_property(node, group);
    struct Case
    {
        const char* name;
        const DezDataType* type;
    };
    // The types are those of the recreated properties: FLOAT always comes back as double, and
    // three values select the three-part vector.
    const Case cases[] = {{"i", &DezIntDT},     {"f", &DezDoubleDT}, {"s", &DezStringDT},
                          {"v", &DezDouble3DT}, {"kept", &DezStringDT}, {"bad", &DezIntDT}};
    for (const Case& c : cases)
    {
        DezProperty p = node->FindProperty(c.name);
        // Ends the test at a missing property, before its data type is asked for.
        ASSERT_TRUE(p.IsValid()) << c.name;
        EXPECT_TRUE(p.GetPropertyDataType() == *c.type) << c.name;
    }
    EXPECT_TRUE(node->FindProperty("i").GetFlag(DezPropertyFlags::eUserDefined));
    EXPECT_EQ(node->FindProperty("i").Get<int>(), 7);
    EXPECT_EQ(node->FindProperty("f").Get<double>(), 0.5);
    EXPECT_STREQ(node->FindProperty("s").Get<DezString>().Buffer(), "a,b");
    EXPECT_EQ(node->FindProperty("v").Get<DezDouble3>(), DezDouble3(1, 2, 3));
    // An entry whose name is taken changes nothing: the value stays "old" and the 3 is not
    // applied.
    EXPECT_STREQ(node->FindProperty("kept").Get<DezString>().Buffer(), "old");
    EXPECT_EQ(node->FindProperty("bad").Get<int>(), 0);
    EXPECT_FALSE(node->FindProperty("w").IsValid());
    EXPECT_FALSE(node->FindProperty("x").IsValid());

    // Round trip through the section: an unsigned 7 comes back as an int 7.
    DezNode* source = DezNode::Create(mManager, "src");
    DezProperty u = DezProperty::Create(source, DezUIntDT, "u");
    u.ModifyFlag(DezPropertyFlags::eUserDefined, true);
    u.Set(7u);
    // A comma in a name would shift every field after it, so names are escaped like values: "x,y"
    // is written as "x\;y" and turned back on reading.
    DezProperty named = DezProperty::Create(source, DezDoubleDT, "x,y");
    named.ModifyFlag(DezPropertyFlags::eUserDefined, true);
    named.Set(1.5);
    MyCustomPropertyDic written;
    make_custom_property_dic(written, source);
    MyDictionaries read;
    MyTextWriter out;
    save_custom_property_dic(out, written);
    for (const std::string& line : split(out.text(), "\n"))
        parse_scene_text_line(line, read);
    DezNode* target = DezNode::Create(mManager, "dst");
    // The source was the first node recorded in this dictionary, so its group has index 0.
    create_custom_property(target, read.custom_properties[0]);
    EXPECT_TRUE(target->FindProperty("u").GetPropertyDataType() == DezIntDT);
    EXPECT_EQ(target->FindProperty("u").Get<int>(), 7);
    EXPECT_NE(out.text().find(",x\\;y,FLOAT,1.500000]"), std::string::npos) << out.text();
    EXPECT_EQ(target->FindProperty("x,y").Get<double>(), 1.5);
}

// The user-defined properties are found from the entries that set the flag rather than
// by reading the merged flags of every property: on every page chain they must be the
// ones, in the order, the full property walk finds.
TEST_F(CustomPropertyTest, FindsTheUserPropertiesTheFullWalkFinds)
{
    // The plain but slower way: visits every property and asks for its merged flag. It serves as
    // the reference for the search under test.
    auto walk = [](const DezObject* object) {
        std::vector<std::string> names;
        for (DezProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
            if (p.GetFlag(DezPropertyFlags::eUserDefined))
                names.push_back(p.GetNameAsCStr());
        return names;
    };
    auto found = [](const DezObject* object) {
        std::vector<std::string> names;
        for (const DezProperty& p : user_defined_properties(*object))
            names.push_back(p.GetNameAsCStr());
        return names;
    };
    // Takes the property by value. It is a handle, so the change still reaches the property of the
    // object.
    auto flag = [](DezProperty p, bool on) { p.ModifyFlag(DezPropertyFlags::eUserDefined, on); };
    struct Case
    {
        const char* what;
        std::function<DezObject*(DezManager*)> make;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no user property", [](DezManager* m) { return DezNode::Create(m, "n"); }, {}},
        {"own properties, one unflagged again, a child of a property",
         [&](DezManager* m) {
             DezNode* node = DezNode::Create(m, "n");
             DezProperty b = DezProperty::Create(node, DezIntDT, "b");
             flag(b, true);
             DezProperty a = DezProperty::Create(node, DezIntDT, "a");
             flag(a, true);
             // Leaves "a" with an entry for the flag that says off, so finding such an entry is
             // not enough; its value has to be read too.
             flag(a, false);
             // Created under "b" and not directly under the node, so the search must reach nested
             // properties as well.
             DezProperty child = DezProperty::Create(b, DezDoubleDT, "child");
             flag(child, true);
             flag(DezProperty::Create(node, DezIntDT, "c"), true);
             return node;
         },
         {"b", "child", "c"}},
        {"a class property flagged on the node",
         [&](DezManager* m) {
             DezNode* node = DezNode::Create(m, "n");
             // The property comes from the class, and the node has merely its own flag for it, so
             // looking through properties created on the node would miss it.
             flag(node->FindProperty("Visibility"), true);
             return node;
         },
         {"Visibility"}},
        {"a reference clone inherits the source's flags, and clears one of them",
         [&](DezManager* m) {
             DezNode* source = DezNode::Create(m, "source");
             flag(DezProperty::Create(source, DezIntDT, "kept"), true);
             flag(DezProperty::Create(source, DezIntDT, "cleared"), true);
             // Flagged last but expected first: the result follows the order of the properties,
             // not the order in which flags were set.
             flag(source->FindProperty("Visibility"), true);
             // A reference clone takes what it does not set itself from its source, so the search
             // has to follow the chain from clone to source. An entry on the clone wins over the
             // inherited one, which is how "cleared" drops out while "kept" remains.
             DezObject* clone = source->Clone(DezObject::eReferenceClone);
             flag(clone->FindProperty("cleared"), false);
             flag(DezProperty::Create(clone, DezIntDT, "own"), true);
             return clone;
         },
         {"Visibility", "kept", "own"}},
    };
    for (const Case& c : cases)
    {
        const DezObject* object = c.make(mManager);
        ASSERT_NE(object, nullptr) << c.what;
        // Checks the reference walk against the written list first; otherwise two equally wrong
        // results would pass the comparison that follows.
        EXPECT_EQ(walk(object), c.expected) << c.what;
        EXPECT_EQ(found(object), walk(object)) << c.what;
    }
}
