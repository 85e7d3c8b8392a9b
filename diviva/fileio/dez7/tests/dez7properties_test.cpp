// Property records: names, types, flag letters, values, limits and enum items;
// which properties an object writes.
#include "dez7writefixture.h"

#include "diviva/scenegraph/dezgenericnode.h"

#include <functional>

using namespace diviva;
using namespace diviva::testing;

// A mask of member bits becomes one hexadecimal digit, but the two ends have none: 0 and 15 both
// give the null character. Bits 0 and 1 make 3, hence "L3" in the records below, while a full lock
// is written as a bare "L".
TEST(DezWriterDez7Flags, MaskDigits)
{
    const char expected[] = {0, '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 0};
    for (int mask = 0; mask < 16; ++mask)
        EXPECT_EQ(DezGetCharFromFlags(mask), expected[mask]) << mask;
}

// All properties are put on one object and written once, then each record is compared as a whole
// line. The table pairs flags with their letters, and also shows the type columns shifting: an
// animatable double has "Number" first, while one with eAnimated alone has "double", "Number" and
// no letters.
TEST_F(Dez7WriterTest, PropertyRecordsTable)
{
    DezGenericNode* g = DezGenericNode::Create(mScene, "g");
    using F = DezPropertyFlags;
    struct Case
    {
        const char* name;
        const DezDataType* type;
        uint32_t flags;
        std::function<void(DezProperty&)> set;
        const char* line;
    } cases[] = {
        {"all", &DezDoubleDT,
         F::eAnimatable | F::eAnimated | F::eUserDefined | F::eHidden | F::eLockedMember0 | F::eLockedMember1 |
             F::eMutedAll,
         [](DezProperty& p) { p.Set(1.0); }, "P: \"all\", \"Number\", \"\", \"A+UHL3M\",1,1,1"},
        {"animatedOnly", &DezDoubleDT, F::eAnimated, [](DezProperty& p) { p.Set(2.0); },
         "P: \"animatedOnly\", \"double\", \"Number\", \"\",2"},
        {"userNoLimits", &DezDoubleDT, F::eAnimatable | F::eUserDefined, [](DezProperty& p) { p.Set(2.5); },
         "P: \"userNoLimits\", \"Number\", \"\", \"AU\",2.5,2.5,2.5"},
        {"userLimits", &DezIntDT, F::eAnimatable | F::eUserDefined,
         [](DezProperty& p)
         {
             // A user-defined number carries its limits after the value, so 3 with limits -1 and 5
             // ends in "3,-1,5". Without limits the value fills all three places, as
             // "userNoLimits" shows with 2.5.
             p.Set(3);
             p.SetLimits(-1, 5);
         },
         "P: \"userLimits\", \"Integer\", \"\", \"AU\",3,-1,5"},
        {"items", &DezEnumDT, F::eUserDefined,
         [](DezProperty& p)
         {
             // The items are joined with "~" after the index, since this enum is user-defined. The
             // built-in enum further down has items too, but its record stops at the index.
             for (const char* item : {"a", "b", "c"})
                 p.AddEnumValue(item);
             p.Set(1, false);
         },
         "P: \"items\", \"enum\", \"\", \"U\",1, \"a~b~c\""},
        {"builtInEnum", &DezEnumDT, 0,
         [](DezProperty& p)
         {
             p.AddEnumValue("a");
             p.AddEnumValue("b");
             p.Set(1, false);
         },
         "P: \"builtInEnum\", \"enum\", \"\", \"\",1"},
        {"flag", &DezBoolDT, 0, [](DezProperty& p) { p.Set(true); }, "P: \"flag\", \"bool\", \"\", \"\",1"},
        {"text", &DezStringDT, F::eLockedAll, [](DezProperty& p) { p.Set(DezString("x y")); },
         "P: \"text\", \"KString\", \"\", \"L\", \"x y\""},
        {"color", &DezColor3DT, F::eAnimatable | F::eMutedMember2,
         [](DezProperty& p) { p.Set(DezDouble3(0.5, 0.25, 1)); }, "P: \"color\", \"Color\", \"\", \"AM4\",0.5,0.25,1"},
        // One second; the file counts the container's tick rate.
        {"time", &DezTimeDT, 0, [](DezProperty& p) { p.Set(DezTime(141120000)); },
         "P: \"time\", \"KTime\", \"Time\", \"\",46186158000"},
    };
    for (Case& c : cases)
    {
        DezProperty p = DezProperty::Create(g, *c.type, c.name);
        ASSERT_TRUE(p.IsValid()) << c.name;
        c.set(p);
        p.ModifyFlag(c.flags, true);
    }
    std::string objects = Section(WriteFile(mScene), "Objects");
    for (const Case& c : cases)
        EXPECT_EQ(PLine(objects, c.name), c.line) << objects;
    // Limits set for writing stay on the property.
    DezProperty noLimits = g->FindProperty("userNoLimits");
    // No limits were set on this property by the table, so the 2.5 found here was put there by the
    // write, from the property's value.
    EXPECT_TRUE(noLimits.HasMinLimit());
    EXPECT_EQ(noLimits.GetMaxLimit(), 2.5);
}

// A writer that writes again after a data type gave way to another names and types
// the records by the data types of that write, whatever storage the new one took.
TEST_F(Dez7WriterTest, PropertyRecordTypesAreThoseOfEachWrite)
{
    DezGenericNode* g = DezGenericNode::Create(mScene, "g");
    // Built once, outside the loop: the same writer object has to serve all three writes, so
    // anything it remembered about a data type from an earlier file could come out in a later
    // record.
    DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eAscii, 0, mStatus);
    auto write = [&](const char* name)
    {
        std::string path = Path(name);
        EXPECT_TRUE(writer.FileCreate(path.data())) << mStatus.GetErrorString();
        EXPECT_TRUE(writer.Write(mScene)) << mStatus.GetErrorString();
        writer.FileClose();
        return Section(Read(path), "Objects");
    };
    struct Case
    {
        const char* type;
        EDezType valueType;
        std::function<void(DezProperty&)> set;
        const char* line;
    } cases[] = {
        {"FirstKind", eDezDouble, [](DezProperty& p) { p.Set(1.5); }, "P: \"kind\", \"double\", \"FirstKind\", \"\",1.5"},
        {"SecondKind", eDezInt, [](DezProperty& p) { p.Set(7); }, "P: \"kind\", \"int\", \"SecondKind\", \"\",7"},
        {"ThirdKind", eDezBool, [](DezProperty& p) { p.Set(true); }, "P: \"kind\", \"Action\", \"ThirdKind\", \"\",1"},
    };
    int written = 0;
    for (Case& c : cases)
    {
        DezDataType type = DezDataType::Create(c.type, c.valueType);
        DezProperty p = DezProperty::Create(g, type, "kind");
        ASSERT_TRUE(p.IsValid()) << c.type;
        c.set(p);
        const std::string objects = write((std::to_string(++written) + ".dez").c_str());
        EXPECT_EQ(PLine(objects, "kind"), c.line) << objects;
        // The property goes before the type it uses. With both gone, the next round can create
        // "kind" again under another type while the writer lives on.
        EXPECT_TRUE(p.Destroy());
        EXPECT_TRUE(type.Destroy());
    }
}

// A property right below the root is written by its own name, one further down by
// the compound name the property model gives it.
TEST_F(Dez7WriterTest, PropertyRecordNamesAtEveryDepth)
{
    DezGenericNode* g = DezGenericNode::Create(mScene, "g");
    DezProperty top = DezProperty::Create(g, DezCompoundDT, "top");
    DezProperty middle = DezProperty::Create(top, DezCompoundDT, "middle");
    DezProperty leaf = DezProperty::Create(middle, DezDoubleDT, "leaf");
    DezProperty alone = DezProperty::Create(g, DezDoubleDT, "alone");
    // A second "alone", this time below top. Only the compound name "top|alone" keeps its record
    // apart from the one directly on the object.
    DezProperty sibling = DezProperty::Create(top, DezIntDT, "alone");
    leaf.Set(1.5);
    alone.Set(2.5);
    sibling.Set(3);
    std::string objects = Section(WriteFile(mScene), "Objects");
    struct Case
    {
        DezProperty property;
        const char* name;
    } cases[] = {{top, "top"},
                 {middle, "top|middle"},
                 {leaf, "top|middle|leaf"},
                 {alone, "alone"},
                 {sibling, "top|alone"}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(c.property.IsValid()) << c.name;
        EXPECT_STREQ(c.property.GetHierarchicalName().Buffer(), c.name);
        // rfind with position 0 can match only at the start, so this is a prefix test. The closing
        // quote after the name is part of the prefix, which keeps "top" from passing with the
        // record of "top|middle".
        EXPECT_EQ(PLine(objects, c.name).rfind(std::string("P: \"") + c.name + "\", ", 0), 0u)
            << c.name << "\n"
            << objects;
    }
}

TEST_F(Dez7WriterTest, DefaultValuedPropertiesAreLeftOutUnlessLockedOrMuted)
{
    DezGenericNode* g = DezGenericNode::Create(mScene, "g");
    std::string objects = Section(WriteFile(mScene), "Objects");
    // With nothing but defaults the whole Properties70 block is missing, not just its lines.
    EXPECT_EQ(objects.find("Properties70"), std::string::npos) << objects;

    DezNode* n = AddNode("n");
    // The value stays at its default of 1; the lock on member 0 alone earns the record, with mask
    // 1 giving "L1". Lcl Translation, neither changed nor locked, still gets none.
    n->Visibility.ModifyFlag(DezPropertyFlags::eLockedMember0, true);
    objects = Section(WriteFile(mScene), "Objects");
    EXPECT_EQ(PLine(objects, "Visibility"), "P: \"Visibility\", \"Visibility\", \"\", \"AL1\",1");
    EXPECT_EQ(PLine(objects, "Lcl Translation"), "");
    (void)g;
}

TEST_F(Dez7WriterTest, InstanceOmitsValuesOfItsReferentOnlyWhenTheHeaderNamesIt)
{
    SetOption("COLLAPSE EXTERNALS", false); // referents of other documents stay external
    DezDocument* library = DezDocument::Create(mManager, "lib");
    DezGenericNode* named = DezGenericNode::Create(library, "named");
    DezGenericNode* loose = DezGenericNode::Create(mManager, "loose"); // in no document: no reference name
    // Both referents hold the same values, so a difference between the two instance records comes
    // from whether the referent has a reference name.
    for (DezGenericNode* referent : {named, loose})
    {
        DezProperty::Create(referent, DezDoubleDT, "same").Set(1.0);
        DezProperty::Create(referent, DezDoubleDT, "changed").Set(1.0);
    }
    DezObject* a = named->Clone(DezObject::eReferenceClone, mScene);
    DezObject* b = loose->Clone(DezObject::eReferenceClone, mScene);
    for (DezObject* instance : {a, b})
        instance->FindProperty("changed").Set(2.0);

    std::string objects = Section(WriteFile(mScene), "Objects");
    auto record = [&](const DezObject* o)
    {
        // Cuts one object's record out of the section, from its id to the first closing brace
        // indented by a single tab; inner blocks close deeper and do not end it.
        size_t at = objects.find("GenericNode: " + std::to_string(IdOf(o)));
        return objects.substr(at, objects.find("\n\t}", at) - at);
    };
    const std::string withName = record(a);
    EXPECT_NE(withName.find("\"ReferenceTo\", \"Reference_1\""), std::string::npos) << withName;
    EXPECT_EQ(PLine(withName, "same"), "");
    EXPECT_EQ(PLine(withName, "changed"), "P: \"changed\", \"double\", \"Number\", \"\",2");
    const std::string withoutName = record(b);
    EXPECT_EQ(withoutName.find("ReferenceTo"), std::string::npos) << withoutName;
    // The file cannot say where this instance came from, so the value it shares with its referent
    // has to be written out; a reader would have nowhere to take it from.
    EXPECT_EQ(PLine(withoutName, "same"), "P: \"same\", \"double\", \"Number\", \"\",1");
    EXPECT_EQ(PLine(withoutName, "changed"), "P: \"changed\", \"double\", \"Number\", \"\",2");
}

// The records of a node list the properties a walk over all of its properties keeps
// (locked or muted, or not at the default), in that walk's order, whatever mix of
// inherited, changed, added and flag-only properties the node holds. The class
// default page is changed for one case, so the case runs in a process of its own.
TEST_F(Dez7WriterTest, NodeRecordsKeepWhatTheFullPropertyWalkKeeps)
{
    DezNode* plain = AddNode("plain");
    DezNode* moved = AddNode("moved");
    moved->LclTranslation.Set(DezDouble3(1, 2, 3));
    DezNode* locked = AddNode("locked");
    locked->LclRotation.ModifyFlag(DezPropertyFlags::eLockedMember1, true);
    DezNode* extra = AddNode("extra");
    DezProperty::Create(extra, DezDoubleDT, "added").Set(4.0);
    // Never given a value, yet a record is expected: an added property does not count as being at
    // a default, unlike an untouched one the class supplies.
    DezProperty::Create(extra, DezDoubleDT, "addedDefault");
    DezNode* unmuted = AddNode("unmuted");

    // A flag the class default page holds is inherited by every node that does not
    // override it.
    DezProperty classVisibility = plain->GetClassRootProperty().FindHierarchical("Visibility");
    ASSERT_TRUE(classVisibility.IsValid());
    classVisibility.ModifyFlag(DezPropertyFlags::eMutedMember0, true);
    // Turned off on this node alone, which leaves its Visibility unmuted, unlocked and at its
    // default, so it is the one node without that record.
    unmuted->Visibility.ModifyFlag(DezPropertyFlags::eMutedMember0, false);

    const std::string objects = Section(WriteFile(mScene), "Objects");

    const uint32_t kept = DezPropertyFlags::eLockedAll | DezPropertyFlags::eMutedAll;
    for (DezNode* node : {plain, moved, locked, extra, unmuted})
    {
        std::string expected;
        for (DezProperty p = node->GetFirstProperty(); p.IsValid(); p = node->GetNextProperty(p))
            if (!p.GetFlag(DezPropertyFlags::eNotSavable) && (p.GetFlag(kept) || !DezProperty::HasDefaultValue(p)))
                expected += std::string(p.GetHierarchicalName().Buffer()) + ";";

        const size_t at = objects.find("Model: " + std::to_string(IdOf(node)));
        ASSERT_NE(at, std::string::npos) << node->GetName();
        const std::string record = objects.substr(at, objects.find("\n\t}", at) - at);
        std::string written;
        // The name starts 4 characters after the match, behind P, colon, space and quote. In P:
        // "Visibility" with the match at 0 the closing quote is at 14, and 14 - 0 - 4 gives the
        // length 10.
        for (size_t p = record.find("P: \""); p != std::string::npos; p = record.find("P: \"", p + 1))
            written += record.substr(p + 4, record.find('"', p + 4) - p - 4) + ";";
        EXPECT_EQ(written, expected) << node->GetName();
        EXPECT_EQ(written.find("Visibility;") != std::string::npos, node != unmuted) << node->GetName() << written;
        // The flags of a property the class page alone holds are the class entry's.
        if (node != unmuted)
        {
            EXPECT_NE(record.find("P: \"Visibility\", \"Visibility\", \"\", \"AM1\""), std::string::npos) << record;
        }
        // Names that must appear whatever the walk returned, so two lists that miss the same
        // property cannot pass. The plain and unmuted nodes have none.
        const char* own = node == moved ? "Lcl Translation;" : node == locked ? "Lcl Rotation;" : nullptr;
        if (node == extra)
            own = "added;addedDefault;";
        if (own)
        {
            EXPECT_NE(written.find(own), std::string::npos) << written;
        }
    }
    // The flag sits on the class page, not on a node of this scene, so it is taken off by hand.
    classVisibility.ModifyFlag(DezPropertyFlags::eMutedMember0, false);
}
