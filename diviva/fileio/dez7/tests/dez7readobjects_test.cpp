// Object records, identifiers and connections of the DEZ 7 reader, over small
// hand-written ASCII files.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezskeleton.h"

namespace diviva::testing
{
namespace
{

/// A "Definitions" block listing the types, in order.
std::string Definitions(std::initializer_list<const char*> types)
{
    // Every type gets a Count of 1, however many records a test goes on to write.
    // RecordsMakeObjectsByTypeAndSubType stores several "Foo" records under that count and still
    // expects two objects.
    std::string text = "Definitions:  {\n\tVersion: 100\n";
    for (const char* type : types)
        text += std::string("\tObjectType: \"") + type + "\" {\n\t\tCount: 1\n\t}\n";
    return text + "}\n";
}

// Wraps `inner` as one top-level section. Only the braces are added, so `inner` must bring its own
// tabs and end with a newline, or the closing brace would share a line with the last record.
std::string Block(const char* name, const std::string& inner)
{
    return std::string(name) + ":  {\n" + inner + "}\n";
}

// Counts the source objects of `object` that match the class. Given the scene it looks among the
// scene's objects, given a node among what is connected to that node, so comparing the two tells
// whether an object was made from whether it was connected.
int CountOf(DezObject* object, const DezClassId& classId)
{
    return object->GetSrcObjectCount(DezCriteria::ObjectType(classId));
}

TEST_F(Dez7ReaderTest, RecordsMakeObjectsByTypeAndSubType)
{
    // Identifiers 10 and 20 are used twice, Foo 7 has no braces, one NodeAttribute has identifier
    // 0, and "Video" is missing from the definitions. In the connections the child comes first and
    // the parent second, and a parent of 0 stands for the scene root.
    const std::string body =
        Definitions({"Foo", "Model", "Material", "NodeAttribute", "SceneInfo", "GlobalSettings"}) +
        Block("Objects", "\tFoo: 5, \"Foo::one\", \"Bar\" {\n\t}\n"
                         "\tFoo: 6, \"Foo::two\", \"Bar\" {\n\t}\n"
                         "\tFoo: 7, \"Foo::nobody\", \"Bar\"\n"
                         "\tModel: 10, \"Model::first\", \"Null\" {\n\t}\n"
                         "\tModel: 10, \"Model::second\", \"Null\" {\n\t}\n"
                         "\tModel: 11, \"Model::rig::hip\", \"Null\" {\n\t}\n"
                         "\tMaterial: 20, \"Material::m\", \"\" {\n\t}\n"
                         "\tMaterial: 20, \"Material::again\", \"\" {\n\t}\n"
                         "\tNodeAttribute: 0, \"NodeAttribute::dropped\", \"Null\" {\n\t}\n"
                         "\tNodeAttribute: 30, \"NodeAttribute::bone\", \"limb\" {\n\t}\n"
                         "\tSceneInfo: 40, \"GlobalInfo\", \"UserData\" {\n\t}\n"
                         "\tGlobalSettings: 50, \"\", \"\" {\n\t\tVersion: 1000\n"
                         "\t\tProperties70:  {\n\t\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",2\n\t\t}\n\t}\n"
                         "\tVideo: 60, \"Video::unlisted\", \"Clip\" {\n\t}\n") +
        Block("Connections", "\tC: \"OO\",10,0\n\tC: \"OO\",30,10\n\tC: \"OO\",20,10\n\tC: \"OO\",50,10\n");
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(body)), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();

    // The manager knows no class for type "Foo" with subtype "Bar", so the reader registers one,
    // named by joining both with an underscore and derived from DezObject.
    const DezClassId fooBar = mManager->FindClass("Foo_Bar");
    ASSERT_TRUE(fooBar.IsValid());
    EXPECT_EQ(fooBar.GetParent(), DezObject::ClassId);
    // Foo 5 and Foo 6 each make an object. Foo 7 has no block in braces after its fields and makes
    // none, so the count is 2 and not 3.
    EXPECT_EQ(CountOf(scene, fooBar), 2);

    // The first object of an identifier keeps it: connections reach "first" only.
    DezNode* first = Child(scene, "first");
    ASSERT_NE(first, nullptr);
    // Two models share identifier 10, but the line "10,0" makes a single link, so the root gets
    // one child. The other model stays in the scene without a parent.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_NE(scene->FindSrcObject("second"), nullptr);
    // Only the class prefix up to the first "::" is cut from a record's name.
    EXPECT_NE(scene->FindSrcObject("rig::hip"), nullptr);
    EXPECT_EQ(scene->FindSrcObject("hip"), nullptr);
    // Materials treat a repeated identifier differently from models: the second record of
    // identifier 20 makes no further material, while both models of identifier 10 exist.
    EXPECT_EQ(CountOf(scene, DezSurfaceMaterial::ClassId), 1);
    EXPECT_EQ(CountOf(first, DezSurfaceMaterial::ClassId), 1);

    // A node attribute of identifier 0 makes nothing; "limb" is no skeleton.
    EXPECT_EQ(scene->FindSrcObject("dropped"), nullptr);
    // An unknown subtype of NodeAttribute also gets a class of its own, this time below
    // DezNodeAttribute, so the object can still be set on node 10 by the line "30,10".
    const DezClassId limb = mManager->FindClass("NodeAttribute_limb");
    ASSERT_TRUE(limb.IsValid());
    EXPECT_EQ(limb.GetParent(), DezNodeAttribute::ClassId);
    ASSERT_NE(first->GetNodeAttributeByIndex(0), nullptr);
    EXPECT_EQ(first->GetNodeAttributeByIndex(0)->GetRuntimeClassId(), limb);

    // "SceneInfo" makes nothing; "GlobalSettings" fills the scene's own settings
    // and registers no identifier.
    EXPECT_EQ(scene->FindSrcObject("GlobalInfo"), nullptr);
    DezProperty up = scene->GetGlobalSettings()->FindProperty("UpAxis");
    ASSERT_TRUE(up.IsValid());
    EXPECT_EQ(up.Get<int>(), 2);
    // Material 20 and attribute 30 make two. The line "50,10" adds nothing, because identifier 50
    // belongs to the settings record and leads to no object.
    EXPECT_EQ(first->GetSrcObjectCount(), 2);
    // A type "Definitions" does not list is never read.
    EXPECT_EQ(scene->FindSrcObject("unlisted"), nullptr);
}

// Mixes good, repeated and unusable connection lines in one file. The read must still succeed: a
// line of an unknown kind, or one naming a property that does not exist, is passed over and is no
// error.
TEST_F(Dez7ReaderTest, ConnectionKinds)
{
    const std::string body =
        Definitions({"Model", "Material", "NodeAttribute"}) +
        Block("Objects", "\tModel: 10, \"Model::n\", \"Null\" {\n\t}\n"
                         "\tModel: 11, \"Model::other\", \"Null\" {\n\t}\n"
                         "\tMaterial: 20, \"Material::m\", \"\" {\n\t}\n"
                         "\tNodeAttribute: 30, \"NodeAttribute::a\", \"Null\" {\n\t}\n") +
        Block("Connections", "\tC: \"OO\",10,0\n"
                             "\tC: \"OO\",20,10\n\tC: \"OO\",20,10\n"
                             "\tC: \"OO\",30,10\n\tC: \"OO\",30,10\n"
                             "\tC: \"OP\",20,10,\"NoSuchProperty\"\n"
                             "\tC: \"oo\",11,0\n\tC: \"OOO\",11,0\n"
                             "\tC: \"EP\",10,\"Visibility\"\n"
                             "\tC: \"PP\",10,\"Visibility\",11,\"Visibility\"\n");
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(body)), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* n = Child(scene, "n");
    ASSERT_NE(n, nullptr);
    // "oo" and "OOO" are no kinds: "other" stays off the root.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    // A node may carry one material in two slots; anything else connects once.
    EXPECT_EQ(CountOf(n, DezSurfaceMaterial::ClassId), 2);
    EXPECT_EQ(CountOf(n, DezNodeAttribute::ClassId), 1);
    // Two links to the material and one to the attribute make 3. A higher number would mean that
    // the repeated attribute line, or the "OP" line to "NoSuchProperty", had added a link to the
    // node itself.
    EXPECT_EQ(n->GetSrcObjectCount(), 3);
    // "EP" connects the document to the property; "PP" property to property.
    EXPECT_EQ(n->Visibility.GetSrcObjectCount(), 1);
    EXPECT_EQ(n->Visibility.GetSrcObject(0), scene);
    // "other" did not come under the root, so it is looked up among the scene's objects and not
    // among the children.
    DezNode* other = static_cast<DezNode*>(scene->FindSrcObject("other"));
    ASSERT_NE(other, nullptr);
    // The "PP" line names the source first: the property of node 10 feeds that of node 11, so the
    // connection is asked of "other" with the property of "n" as its source.
    EXPECT_TRUE(other->Visibility.IsConnectedSrcProperty(n->Visibility));
}

// Nodes parented in a loop, or to themselves, are kept: the loop is cut at one link,
// a node left without a parent goes under the root, and the notification names them.
// The read still fails as a cycle in the scene graph, unless the check is relaxed.
TEST_F(Dez7ReaderTest, NodesParentedInALoopAreKeptWithTheLinkCutNamed)
{
    // Nodes "a", "b" and "c" have the identifiers 10, 20 and 30. "c" is of subtype "Mesh", so that
    // the third case closes its loop through a node that is not a plain null.
    const std::string objects = Block("Objects", "\tModel: 10, \"Model::a\", \"Null\" {\n\t}\n"
                                                 "\tModel: 20, \"Model::b\", \"Null\" {\n\t}\n"
                                                 "\tModel: 30, \"Model::c\", \"Mesh\" {\n\t}\n");
    struct Case
    {
        const char* connections;
        int reached; ///< nodes under the root
        // The whole expected text, final newline included, since it is compared exactly.
        const char* note;
    } cases[] = {
        {"\tC: \"OO\",10,20\n\tC: \"OO\",20,10\n", 2,
         "Nodes \"a\" and \"b\" are parented in a loop: the link of \"a\" to its parent \"b\" is cut, and it "
         "is put under the scene root\n"},
        {"\tC: \"OO\",10,10\n", 1, "Node \"a\" is its own parent: it is put under the scene root\n"},
        // Through a mesh, from the root: the node reached again keeps its other parent.
        {"\tC: \"OO\",10,0\n\tC: \"OO\",20,10\n\tC: \"OO\",30,20\n\tC: \"OO\",10,30\n", 3,
         "Nodes \"a\" and \"c\" are parented in a loop: the link of \"a\" to its parent \"c\" is cut\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.connections);
        // Each case starts with a new notification. Otherwise the text of the case before would
        // still be in the details and the exact comparison below would not hold.
        DezUserNotification::Destroy(mManager);
        DezUserNotification::Create(mManager, "", "");
        bool ok = false;
        DezScene* scene =
            ReadScene(WriteText(Ascii(Definitions({"Model"}) + objects + Block("Connections", c.connections))), &ok);
        // The scene is still used after the failed read: ReadScene returns what was built even
        // when `ok` comes back false.
        EXPECT_FALSE(ok);
        EXPECT_STREQ(mReadStatus.GetErrorString(), "Cycle(s) detected in the scene graph");
        // The argument true counts the whole subtree. In the first case "a" hangs under the root
        // with "b" below it, which gives 2; in the second only "a" gets there, since "b" and "c"
        // have no connection; in the third the chain a, b, c gives 3.
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), c.reached);
        EXPECT_EQ(NotificationDetails(), c.note);
        // Scene and status are both reset, as the error string left by this case would satisfy the
        // check of the next one even if that read reported nothing.
        scene->Destroy(true);
        mReadStatus.Clear();
    }
    DezUserNotification::Destroy(mManager);
}

TEST_F(Dez7ReaderTest, PropertyRecords)
{
    // 1100 characters, more than the 1023 a property name keeps, so that the cut can be seen at
    // the end of the test.
    const std::string longName(1100, 'x');
    // A "P" record holds the name, the type, a second type label, the flags and then the values.
    // Here the letters in the flags field cover animatable (A), user-defined (U), locked (L) and
    // muted (M).
    const std::string body =
        Definitions({"Model"}) +
        Block("Objects", "\tModel: 10, \"Model::n\", \"Null\" {\n\t\tProperties70:  {\n"
                         "\t\t\tP: \"Visibility\", \"Visibility\", \"\", \"\",0.25\n"
                         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2,3\n"
                         "\t\t\tP: \"Lcl Rotation\", \"double\", \"Number\", \"AL\",4,5,6\n"
                         "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"AL3M\",7,8,9\n"
                         "\t\t\tP: \"Choice\", \"enum\", \"\", \"U\",1,\"a~b\"\n"
                         "\t\t\tP: \"Empty\", \"enum\", \"\", \"U\",2,\"\"\n"
                         "\t\t\tP: \"Ranged\", \"double\", \"Number\", \"AU\",0.5,-1,1\n"
                         "\t\t\tP: \"Big\", \"LongLong\", \"\", \"U\",5\n"
                         "\t\t\tP: \"Group\", \"Compound\", \"\", \"\"\n"
                         "\t\t\tP: \"Group|Kid\", \"double\", \"Number\", \"\",2\n"
                         "\t\t\tP: \"NoParent|Kid\", \"double\", \"Number\", \"\",2\n"
                         "\t\t\tP: \"Unknown\", \"NoSuchType\", \"\", \"U\",3\n"
                         "\t\t\tP: \"" + longName + "\", \"KString\", \"\", \"U\",\"long\"\n"
                         "\t\t}\n\t}\n");
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(body)), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto* n = static_cast<DezNode*>(scene->FindSrcObject("n"));
    ASSERT_NE(n, nullptr);

    EXPECT_DOUBLE_EQ(n->Visibility.Get(), 0.25);
    // The flags field of this record is empty, and without an "A" the property is not animatable.
    EXPECT_FALSE(n->Visibility.GetFlag(DezPropertyFlags::eAnimatable));
    DezDouble3 t = n->LclTranslation.Get();
    EXPECT_EQ(t, DezDouble3(1, 2, 3));
    // The record calls this property a "double", yet all three values arrive: the node already has
    // the property, and its own three components are filled.
    DezDouble3 r = n->LclRotation.Get();
    EXPECT_EQ(r, DezDouble3(4, 5, 6));
    // "L" and "M" may be followed by a mask of members. "AL" has none and locks all of them;
    // "AL3M" has 3, binary 11, which locks members 0 and 1, and its "M" without a number mutes
    // member 0.
    struct FlagCase
    {
        DezProperty property;
        uint32_t locked;
        bool muted0;
    } flags[] = {
        {n->LclRotation, DezPropertyFlags::eLockedAll, false},
        {n->LclScaling, DezPropertyFlags::eLockedMember0 | DezPropertyFlags::eLockedMember1, true},
    };
    for (const FlagCase& c : flags)
    {
        // Goes through the lock bits one by one by shifting, which relies on the four member flags
        // being neighbouring bits. Bits that must stay clear are checked as well, such as members
        // 2 and 3 of the scaling.
        for (uint32_t bit = DezPropertyFlags::eLockedMember0; bit <= DezPropertyFlags::eLockedMember3; bit <<= 1)
            EXPECT_EQ(c.property.GetFlag(bit), (c.locked & bit) != 0) << c.property.GetNameAsCStr() << bit;
        EXPECT_EQ(c.property.GetFlag(DezPropertyFlags::eMutedMember0), c.muted0);
    }

    // For an enum the value comes first and the list of names second, split at "~": "a~b" gives
    // two entries, and the value 1 selects "b".
    DezProperty choice = n->FindProperty("Choice");
    ASSERT_TRUE(choice.IsValid());
    ASSERT_EQ(choice.GetEnumCount(), 2);
    EXPECT_STREQ(choice.GetEnumValue(0), "a");
    EXPECT_STREQ(choice.GetEnumValue(1), "b");
    EXPECT_EQ(choice.Get<int>(), 1);
    EXPECT_TRUE(choice.GetFlag(DezPropertyFlags::eUserDefined));
    EXPECT_TRUE(choice.GetFlag(DezPropertyFlags::eImported));
    // An empty list gives no entries at all, and the value 2 is kept although no entry belongs to
    // it.
    EXPECT_EQ(n->FindProperty("Empty").GetEnumCount(), 0);
    EXPECT_EQ(n->FindProperty("Empty").Get<int>(), 2);
    // Of the three numbers 0.5, -1 and 1, the first is the value and the other two are the minimum
    // and the maximum.
    DezProperty ranged = n->FindProperty("Ranged");
    EXPECT_DOUBLE_EQ(ranged.GetMinLimit(), -1.0);
    EXPECT_DOUBLE_EQ(ranged.GetMaxLimit(), 1.0);
    EXPECT_EQ(n->FindProperty("Big").Get<long long>(), 5);
    // The record has one number, the value, so no limit is set.
    EXPECT_FALSE(n->FindProperty("Big").HasMinLimit());

    // The part before "|" names the parent property. "Group" was made by the record before, so its
    // "Kid" finds it; no "NoParent" exists, and that "Kid" is dropped without failing the read.
    EXPECT_TRUE(n->FindPropertyHierarchical("Group|Kid").IsValid());
    EXPECT_FALSE(n->FindPropertyHierarchical("NoParent|Kid").IsValid());
    EXPECT_FALSE(n->FindProperty("Unknown").IsValid());
    // The full name would not be found, so the lookup uses the first 1023 characters. The value of
    // the record is read as usual.
    DezProperty cut = n->FindProperty(longName.substr(0, 1023).c_str());
    ASSERT_TRUE(cut.IsValid());
    EXPECT_STREQ(cut.Get<DezString>().Buffer(), "long");
}

TEST_F(Dez7ReaderTest, ClassTemplateGivesItsOverriddenValuesToEveryNode)
{
    const std::string body =
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t\tCount: 2\n"
        "\t\tPropertyTemplate: \"DezNode\" {\n\t\t\tProperties70:  {\n"
        "\t\t\t\tP: \"Visibility\", \"Visibility\", \"\", \"A\",0.5\n\t\t\t}\n\t\t}\n\t}\n"
        "\tObjectType: \"Character\" {\n\t}\n\tObjectType: \"Constraint\" {\n\t}\n}\n" +
        Block("Objects", "\tModel: 10, \"Model::plain\", \"Null\" {\n\t}\n"
                         "\tModel: 11, \"Model::own\", \"Null\" {\n\t\tProperties70:  {\n"
                         "\t\t\tP: \"Visibility\", \"Visibility\", \"\", \"A\",0.75\n\t\t}\n\t}\n");
    bool ok = false;
    const std::string path = WriteText(Ascii(body));
    DezScene* scene = ReadScene(path, &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // "plain" has no properties of its own, so 0.5 can come from nowhere but the "Model" template.
    EXPECT_DOUBLE_EQ(static_cast<DezNode*>(scene->FindSrcObject("plain"))->Visibility.Get(), 0.5);

    // "Character" is read as "Constraint", once.
    DezReaderDez7_Impl& impl = *OpenReader(path)->GetImpl();
    // A second reader on the same file runs just the definitions step. The main section has to be
    // open before that section can be read.
    ASSERT_TRUE(impl.mIO->ProjectOpenMainSection());
    std::vector<DezString> types;
    impl.ReadDefinitionSection(nullptr, types);
    // Three ObjectType blocks give two names, in the order of the file.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_STREQ(types[0].Buffer(), "Model");
    EXPECT_STREQ(types[1].Buffer(), "Constraint");
    // The node's own record is applied over the template, so 0.75 wins over 0.5.
    EXPECT_DOUBLE_EQ(static_cast<DezNode*>(scene->FindSrcObject("own"))->Visibility.Get(), 0.75);
}

// The order matters because objects are read type by type. The function is static and works on a
// list of names, so this test needs neither a file nor the fixture.
TEST(Dez7ReaderTypeOrder, NodesAndMaterialsFirstFoldersLast)
{
    std::vector<DezString> names;
    for (const char* name : {"Geometry", "Model", "Deformer", "Material", "Folder", "Video"})
        names.emplace_back(name);
    // Reorders the list in place. Types without a fixed place need not keep their order: "Video",
    // last in the input, comes out third, ahead of "Geometry" and "Deformer".
    DezReaderDez7_Impl::OrderTypeInfoSection(names);
    std::string joined;
    for (const DezString& name : names)
        joined += std::string(name.Buffer()) + ",";
    EXPECT_EQ(joined, "Model,Material,Video,Geometry,Deformer,Folder,");
}

} // namespace
} // namespace diviva::testing
