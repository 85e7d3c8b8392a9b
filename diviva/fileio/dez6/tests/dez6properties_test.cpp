// Property blocks of DEZ 6 files: both grammars, flags, values, limits, enum
// items, compound names, node-attribute records and blob chunks.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/deznull.h"

#include <vector>

namespace diviva::testing
{

namespace
{

/// The property block of "Model::n" read by the object section (nothing else in the file).
std::vector<Dez6Record> NodeWithBlock(Dez6Record block)
{
    // The least a file needs for a reachable node: its type is listed and a connection puts "n"
    // under the scene. The definitions must stay the first record, since the flags test replaces
    // them by position.
    return {Definitions({"Model"}),
            B("Objects", {}, {B("Model", {"Model::n", "Null"}, {std::move(block)})}),
            B("Connections", {}, {R("Connect", {"OO", "Model::n", "Model::Scene"})})};
}

std::vector<std::string> EnumItems(const DezProperty& property)
{
    // Items are taken by index, so comparing the lists checks their order as well as their text.
    std::vector<std::string> items;
    for (int i = 0; i < property.GetEnumCount(); ++i)
        items.emplace_back(property.GetEnumValue(i));
    return items;
}

} // namespace

TEST_F(Dez6ReaderTest, PropertyRecordsSetFlagsValuesLimitsAndItems)
{
    // Longer than the 1023 characters kept of a property name; the last check of this test looks
    // for the shortened name.
    const std::string longName(1100, 'x');
    // The template gives Visibility the animated, hidden and user flags; the
    // node's own record names only A, so the other three are cleared again.
    std::vector<Dez6Record> records = NodeWithBlock(B(
        "Properties70", {},
        {R("Property", {"Visibility", "Visibility", "", "A", 0.5}),
         R("Property", {"fromType", "double", "", "U", 1.5}),
         R("Property", {"typed", "Number", "double", "U", 2.5, -1.0, 10.0}),
         R("Property", {"noLimits", "double", "", "U", 3.5}),
         R("Property", {"big", "LongLong", "", "U", 7LL, -5LL, 9000000000LL}),
         R("Property", {"level", "enum", "", "U", 2, "Low~Mid~High"}),
         R("Property", {"trailing", "enum", "", "U", 0, "a~"}),
         R("Property", {"leading", "enum", "", "U", 0, "~a"}),
         R("Property", {"none", "enum", "", "U", 0, ""}),
         R("Property", {"P", "Compound", "", "U"}),
         R("Property", {"P|C", "double", "", "U", 4.0}),
         R("Property", {"Q|C", "double", "", "U", 5.0}),
         R("Property", {"when", "DateTime", "", "U", "not a date"}),
         R("Property", {"unknown", "NoSuchType", "", "U", 1}),
         R("Property", {longName, "double", "", "U", 6.0})}));
    // The new definitions go in behind the plain ones, which are then erased. The net effect is a
    // replacement in first place, with the objects and connections still following.
    records.insert(records.begin() + 1,
                   B("Definitions", {},
                     {B("ObjectType", {"Model"},
                        {B("PropertyTemplate", {"DezNode"},
                           {P60({R("Property", {"Visibility", "Visibility", "U+H", 1.0})})})})}));
    records.erase(records.begin()); // the plain "Definitions" of NodeWithBlock
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* n = Child(scene, "n");
    ASSERT_NE(n, nullptr);

    EXPECT_DOUBLE_EQ(n->Visibility.Get(), 0.5);
    EXPECT_TRUE(n->Visibility.GetFlag(DezPropertyFlags::eAnimatable));
    // The letter A makes a property animatable; being animated is a separate flag and stays off.
    EXPECT_FALSE(n->Visibility.GetFlag(DezPropertyFlags::eAnimated));
    EXPECT_FALSE(n->Visibility.GetFlag(DezPropertyFlags::eHidden));
    EXPECT_FALSE(n->Visibility.GetFlag(DezPropertyFlags::eUserDefined));
    // "Visibility" belongs to the node class and is not marked as imported. The properties checked
    // below, which the read itself adds, are.
    EXPECT_FALSE(n->Visibility.GetFlag(DezPropertyFlags::eImported));

    // The type can come from the second field, as for "fromType", or from the third, as for
    // "typed", where "Number" is followed by "double". Limits exist when two more numbers follow
    // the value: 2.5, -1.0, 10.0 gives the range -1.0 to 10.0, while 3.5 alone gives none.
    struct DoubleCase
    {
        const char* name;
        double value;
        bool limits;
        double low, high;
    } doubles[] = {{"fromType", 1.5, false, 0, 0}, {"typed", 2.5, true, -1.0, 10.0}, {"noLimits", 3.5, false, 0, 0}};
    for (const DoubleCase& c : doubles)
    {
        SCOPED_TRACE(c.name);
        DezProperty p = n->FindProperty(c.name);
        ASSERT_TRUE(p.IsValid());
        EXPECT_EQ(p.GetPropertyDataType().GetType(), eDezDouble);
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eUserDefined));
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eImported));
        double value = 0;
        p.Get(&value, eDezDouble);
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(p.HasMinLimit(), c.limits);
        EXPECT_EQ(p.HasMaxLimit(), c.limits);
        if (c.limits)
        {
            EXPECT_DOUBLE_EQ(p.GetMinLimit(), c.low);
            EXPECT_DOUBLE_EQ(p.GetMaxLimit(), c.high);
        }
    }
    DezProperty big = n->FindProperty("big");
    ASSERT_TRUE(big.IsValid());
    // The limit lies beyond the 32-bit integer range, so it would show any narrowing on the way. A
    // double holds this number exactly.
    EXPECT_DOUBLE_EQ(big.GetMaxLimit(), 9000000000.0);

    DezProperty level = n->FindProperty("level");
    ASSERT_TRUE(level.IsValid());
    // The list is split at "~", and the stored value 2 is a zero-based index into it, here "High".
    EXPECT_EQ(EnumItems(level), (std::vector<std::string>{"Low", "Mid", "High"}));
    int selected = -1;
    level.Get(&selected, eDezInt);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(EnumItems(n->FindProperty("trailing")), (std::vector<std::string>{"a"}));
    // A separator counts differently at the two ends: "a~" gives one item but "~a" gives two, the
    // first without text.
    EXPECT_EQ(EnumItems(n->FindProperty("leading")), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(EnumItems(n->FindProperty("none")).empty());

    // A compound name goes under its parent when the object has it, else stays whole.
    DezProperty c = n->mRootProperty.FindHierarchical("P|C");
    ASSERT_TRUE(c.IsValid());
    // The parent is there because the record for "P" stands before the one for "P|C". "Q" has no
    // record, so the other name keeps its bar.
    EXPECT_STREQ(c.GetParent().GetNameAsCStr(), "P");
    EXPECT_TRUE(n->FindProperty("Q|C").IsValid());

    DezProperty when = n->FindProperty("when");
    ASSERT_TRUE(when.IsValid());
    DezDateTime date;
    when.Get(&date, eDezDateTime);
    // Text that is no date still leaves a property, holding the default date. An unknown type,
    // checked next, leaves no property at all.
    EXPECT_TRUE(date == DezDateTime());
    EXPECT_FALSE(n->FindProperty("unknown").IsValid());
    // The name of 1100 characters was cut, so the property is found under its first 1023.
    EXPECT_TRUE(n->FindProperty(std::string(1023, 'x').c_str()).IsValid());
}

TEST_F(Dez6ReaderTest, BlobValuesTakeTheAnnouncedBytesOnlyFromTheirChunks)
{
    const std::string ten = "0123456789";
    // The field after the flags announces the size. 6 of 10 bytes give "012345"; the largest int
    // announced over 10 bytes gives just those 10; 5 announced over chunks of 2 and 5 bytes give
    // "ab" plus "cde". The second "kept" record is the one that must fail to decode.
    const std::vector<Dez6Record> block = {
        B("Property", {"kept", "Blob", "U", 6}, {R("BinaryData", {Dez6Value::Raw(ten)})}),
        B("Property", {"kept", "Blob", "U", 4}, {R("BinaryData", {Dez6Value::Raw("")})}),
        B("Property", {"huge", "Blob", "U", 2147483647}, {R("BinaryData", {Dez6Value::Raw(ten)})}),
        B("Property", {"split", "Blob", "U", 5}, {R("BinaryData", {Dez6Value::Raw("ab")}),
                                                  R("BinaryData", {Dez6Value::Raw("cdefg")})}),
    };
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        // The first pass leaves the decoding error in the status. Without clearing it, the second
        // pass could meet its expectation with the old message.
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene = ReadScene(Write(NodeWithBlock(P60(block)), binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        // The read reports success while the status holds a failure: a damaged blob costs one
        // value, not the whole file.
        EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eFailure);
        EXPECT_STREQ(mReadStatus.GetErrorString(), "Error decoding binary data chunk. The file may be corrupted.");
        DezNode* n = Child(scene, "n");
        ASSERT_NE(n, nullptr);
        // The size is passed explicitly because the bytes of a blob need not end in a zero.
        auto bytes = [&](const char* name) {
            DezBlob blob;
            n->FindProperty(name).Get(&blob, eDezBlob);
            return std::string(static_cast<const char*>(blob.Access()), static_cast<size_t>(blob.Size()));
        };
        // The damaged second record leaves the first value.
        EXPECT_EQ(bytes("kept"), "012345");
        EXPECT_EQ(bytes("huge"), ten);
        EXPECT_EQ(bytes("split"), "abcde");
    }
}

TEST_F(Dez6ReaderTest, NodeAttributeRecordsNeedTheSwitch)
{
    // The file has neither definitions nor connections. The test walks to the property block by
    // hand, so it can call ReadProperties with either setting of the switch.
    const std::string path = Write({B("Objects", {},
                                      {B("Model", {"Model::n", "Null"},
                                         {P60({R("Property", {"Size", "double", "N", 42.0}),
                                               R("Property", {"Look", "enum", "", 1}),
                                               R("Property", {"Visibility", "Visibility", "", 0.25})})})})});
    for (bool attributeSwitch : {true, false})
    {
        SCOPED_TRACE(attributeSwitch);
        // Node and attribute are made anew in each pass, so that no value read with the switch on
        // is still there when it is off.
        DezNode* node = DezNode::Create(mManager, "n");
        DezNull* null = DezNull::Create(mManager, "");
        node->SetNodeAttribute(null);
        // Set away from the value in the file, so that the change to eCross can be seen.
        null->Look.Set(DezNull::eNone);
        DezReaderDez6* reader = OpenReader(path);
        ASSERT_NE(reader, nullptr);
        DezReaderDez6_Impl& impl = *reader->GetImpl();
        // The order matters: each step opens the level in which the next one searches, from the
        // main section through "Objects" to "Model". ReadProperties then starts inside the block
        // of the object.
        ASSERT_TRUE(impl.mIO->ProjectOpenMainSection());
        ASSERT_TRUE(impl.mIO->FieldReadBegin("Objects") && impl.mIO->FieldReadBlockBegin());
        ASSERT_TRUE(impl.mIO->FieldReadBegin("Model") && impl.mIO->FieldReadBlockBegin());
        ASSERT_TRUE(impl.ReadProperties(node, attributeSwitch));
        // "Size" is the attribute's only with the switch; "Look" only the attribute
        // has; "Visibility" the node has itself.
        EXPECT_DOUBLE_EQ(null->Size.Get(), attributeSwitch ? 42.0 : 100.0);
        // Without the switch the "Size" record is dropped altogether: the attribute stays at 100.0
        // and the node gains no property of that name.
        EXPECT_FALSE(node->FindProperty("Size").IsValid());
        EXPECT_EQ(null->Look.Get(), DezNull::eCross);
        EXPECT_DOUBLE_EQ(node->Visibility.Get(), 0.25);
        // A property the node has is settled there, and no copy is made on the attribute.
        EXPECT_FALSE(null->FindProperty("Visibility").IsValid());
    }
}

} // namespace diviva::testing
