// Binding tables and their entries, and the entry views that read an entry's sides.
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezentryview.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <string>

using namespace diviva;

namespace
{

// Every table in the tests below is created through this manager, and nothing deletes a table
// itself. The manager is destroyed in the destructor, after the test body, so pointers obtained
// from it must stay within that body.
struct Tables : ::testing::Test
{
    Tables() : manager(DezManager::Create()) {}
    ~Tables() override { manager->Destroy(); }
    DezManager* manager;
};

} // namespace

TEST_F(Tables, EntriesKeepTheirOrderAndAreFoundByName)
{
    DezBindingTable* table = DezBindingTable::Create(manager, "table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetEntryCount(), 0u);
    // A lookup by name reports a miss as null, so callers must check the pointer before using it.
    EXPECT_EQ(table->GetEntryForSource("a"), nullptr);
    EXPECT_EQ(table->GetEntryForDestination("a"), nullptr);

    // This reference is read only before further entries are added. Growing the table moves its
    // storage, so a reference held across AddNewEntry can dangle.
    DezBindingTableEntry& fresh = table->AddNewEntry();
    EXPECT_STREQ(fresh.GetSource(), "");
    EXPECT_STREQ(fresh.GetDestination(), "");
    EXPECT_STREQ(fresh.GetEntryType(true), "DezUnknownEntry");
    EXPECT_STREQ(fresh.GetEntryType(false), "DezUnknownEntry");
    EXPECT_EQ(fresh.GetUserDataPtr(), nullptr);

    // Enough entries to move the storage several times.
    const int count = 1000;
    // The loop starts at 1 because the fresh entry already holds index 0. Index and source number
    // therefore agree (entry 500 is "src500"), while the destinations repeat every ten entries, so
    // "dst3" belongs to 3, 13, 23 and so on.
    for (int i = 1; i < count; ++i)
    {
        DezBindingTableEntry& entry = table->AddNewEntry();
        entry.SetSource(("src" + std::to_string(i)).c_str());
        entry.SetDestination(("dst" + std::to_string(i % 10)).c_str());
    }
    ASSERT_EQ(table->GetEntryCount(), static_cast<size_t>(count));
    EXPECT_STREQ(table->GetEntry(0).GetSource(), "");
    EXPECT_STREQ(table->GetEntry(500).GetSource(), "src500");
    EXPECT_EQ(table->GetEntryForSource("src777"), &table->GetEntry(777));
    // Names are compared with case.
    EXPECT_EQ(table->GetEntryForSource("SRC777"), nullptr);
    // Null is not treated as the empty name: entry 0 has an empty source, yet a null lookup does
    // not find it, while the lookup of "" further down does.
    EXPECT_EQ(table->GetEntryForSource(nullptr), nullptr);
    // The first of several equal destinations.
    EXPECT_EQ(table->GetEntryForDestination("dst3"), &table->GetEntry(3));
    EXPECT_EQ(table->GetEntryForSource(""), &table->GetEntry(0));

    DezBindingTableEntry& last = table->GetEntry(count - 1);
    // A null name is stored as an empty string, so GetSource can still be read as text afterwards.
    last.SetSource(nullptr);
    EXPECT_STREQ(last.GetSource(), "");
}

TEST_F(Tables, CopyTakesTheEntriesWithoutUserData)
{
    DezBindingTable* source = DezBindingTable::Create(manager, "source");
    DezBindingTable* target = DezBindingTable::Create(manager, "target");
    // Only the address of this local matters. The entries carry it as an opaque pointer and
    // neither copy nor free what it points to.
    int marker = 0;
    for (int i = 0; i < 3; ++i)
    {
        DezBindingTableEntry& entry = source->AddNewEntry();
        entry.SetSource(("s" + std::to_string(i)).c_str());
        entry.SetDestination(("d" + std::to_string(i)).c_str());
        // Only the source side gets a type, so the checks after the copy can tell whether the two
        // sides are carried over separately.
        entry.SetEntryType("DezPropertyEntry", true);
        entry.SetUserDataPtr(&marker);
    }
    source->TargetName.Set(DezString("root"));
    // The target starts with more entries than the source. If Copy appended, the count would be 8,
    // and if it only overwrote, it would stay 5; 3 shows that the old entries are replaced.
    for (int i = 0; i < 5; ++i)
        target->AddNewEntry().SetSource("old");

    EXPECT_EQ(&target->Copy(*source), target);
    ASSERT_EQ(target->GetEntryCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const DezBindingTableEntry& entry = target->GetEntry(i);
        EXPECT_EQ(std::string(entry.GetSource()), "s" + std::to_string(i));
        EXPECT_EQ(std::string(entry.GetDestination()), "d" + std::to_string(i));
        EXPECT_STREQ(entry.GetEntryType(true), "DezPropertyEntry");
        EXPECT_STREQ(entry.GetEntryType(false), "DezUnknownEntry");
        EXPECT_EQ(entry.GetUserDataPtr(), nullptr);
        // The source keeps its user data, so the pointer is left out of the copy and not moved or
        // cleared.
        EXPECT_EQ(source->GetEntry(i).GetUserDataPtr(), &marker);
    }
    EXPECT_STREQ(target->TargetName.Get().Buffer(), "root");
    // The name is copied as well: the target was created as "target" and now answers to "source".
    EXPECT_STREQ(target->GetName(), "source");

    // Copying onto itself or from an object of another class changes nothing.
    target->Copy(*target);
    // Copy replaces the old entries, so a self-copy that cleared first would lose them and leave
    // 0.
    EXPECT_EQ(target->GetEntryCount(), 3u);
    DezObject* plain = DezObject::Create(manager, "plain");
    target->Copy(*plain);
    EXPECT_EQ(target->GetEntryCount(), 3u);

    // A deep clone carries the entries too.
    auto* clone = static_cast<DezBindingTable*>(source->Clone(DezObject::eDeepClone));
    // Clone hands back a base class pointer. The static cast above relies on the clone having the
    // class of its source, since nothing checks it at run time.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetEntryCount(), 3u);
    EXPECT_EQ(clone->GetEntry(2).GetUserDataPtr(), nullptr);

    // A plain entry copy keeps the user data.
    DezBindingTableEntry copy(source->GetEntry(1));
    // This differs from copying a whole table: the entry's copy constructor takes the pointer too,
    // so both entries now refer to the same marker.
    EXPECT_EQ(copy.GetUserDataPtr(), &marker);
}

// In these views the second argument picks the side (true for source, false for destination), and
// the third says whether to stamp the view's type on it. A view works on the entry it was given,
// so changes made through one view show in the entry and in other views of that side.
TEST(EntryViews, CreateStampsOnlyTheViewedSide)
{
    DezBindingTableEntry entry;
    entry.SetSource("diffuse");
    entry.SetDestination("color");

    // Without create the view is not valid: reads are empty and writes do nothing.
    DezPropertyEntryView idle(&entry, false, false);
    EXPECT_FALSE(idle.IsValid());
    EXPECT_STREQ(idle.GetProperty(), "");
    idle.SetProperty("changed");
    EXPECT_STREQ(entry.GetDestination(), "color");
    EXPECT_STREQ(entry.GetEntryType(false), "DezUnknownEntry");

    // Creating stamps the type and leaves the text alone, which is why "color" can still be read
    // through the new view.
    DezPropertyEntryView destination(&entry, false, true);
    EXPECT_TRUE(destination.IsValid());
    // Validity is worked out from the entry's current type, not remembered from construction, so
    // the earlier view becomes usable without being rebuilt.
    EXPECT_TRUE(idle.IsValid()); // the same side, now of its type
    EXPECT_STREQ(entry.GetEntryType(false), "DezPropertyEntry");
    EXPECT_STREQ(entry.GetEntryType(true), "DezUnknownEntry");
    EXPECT_STREQ(destination.GetProperty(), "color");
    destination.SetProperty("baseColor");
    EXPECT_STREQ(entry.GetDestination(), "baseColor");
    EXPECT_STREQ(entry.GetSource(), "diffuse");

    DezConstantEntryView constant(&entry, true, true);
    EXPECT_STREQ(entry.GetEntryType(true), "DezConstantEntry");
    EXPECT_STREQ(constant.GetConstantName(), "diffuse");
    constant.SetConstantName("gain");
    EXPECT_STREQ(entry.GetSource(), "gain");
    // A property view of the source side is not valid there.
    DezPropertyEntryView wrongSide(&entry, true, false);
    EXPECT_FALSE(wrongSide.IsValid());
    // The source side holds "gain" at this point, but a view of the wrong type does not expose it.
    EXPECT_STREQ(wrongSide.GetProperty(), "");

    // The base view with create marks the side unknown again.
    DezEntryView base(&entry, true, true);
    EXPECT_STREQ(entry.GetEntryType(true), "DezUnknownEntry");
    EXPECT_TRUE(base.IsValid());
    EXPECT_STREQ(base.EntryType(), "DezUnknownEntry");

    // A view without entry.
    DezSemanticEntryView none(nullptr, true, true);
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.Create());
    EXPECT_STREQ(none.GetSemantic().Buffer(), "");
    EXPECT_EQ(none.GetIndex(), 0);
    // No check follows, because there is no entry to inspect: the point is that the call returns
    // when the view has nothing to write to.
    none.SetSemantic("TEXCOORD0");
}

TEST(EntryViews, OperatorViewNamesAnOperator)
{
    DezBindingTableEntry entry;
    entry.SetSource("blend");
    // The side begins with another view's type, so the operator view has to reject it first and
    // restamp it later.
    entry.SetEntryType("DezPropertyEntry", true);

    DezOperatorEntryView idle(&entry, true, false);
    EXPECT_FALSE(idle.IsValid());
    EXPECT_STREQ(idle.GetOperatorName(), "");
    idle.SetOperatorName("ignored");
    EXPECT_STREQ(entry.GetSource(), "blend");

    DezOperatorEntryView view(&entry, true, true);
    EXPECT_TRUE(view.IsValid());
    EXPECT_STREQ(entry.GetEntryType(true), "DezOperatorEntry");
    EXPECT_STREQ(view.EntryType(), "DezOperatorEntry");
    // The text survives the change of type from property to operator.
    EXPECT_STREQ(view.GetOperatorName(), "blend");
    view.SetOperatorName("scale");
    EXPECT_STREQ(entry.GetSource(), "scale");
    EXPECT_STREQ(entry.GetEntryType(false), "DezUnknownEntry");
    // Through the base class the view keeps its own type.
    const DezEntryView& asBase = view;
    EXPECT_STREQ(asBase.EntryType(), "DezOperatorEntry");
}

TEST(EntryViews, SemanticStemAndIndex)
{
    struct Case
    {
        const char* semantic;
        const char* stem;
        int index;
    };
    // The index is the run of digits at the end, and the stem is what precedes it. "TEX2COORD05"
    // gives "TEX2COORD" and 5: the inner 2 stays, and the leading zero is lost, so stem plus index
    // need not rebuild the text. Without trailing digits, or without a usable stem as in "123",
    // the whole text is the stem and the index is 0.
    const Case cases[] = {
        {"TEXCOORD12", "TEXCOORD", 12},
        {"UV3", "UV", 3},
        {"NORMAL", "NORMAL", 0},
        {"", "", 0},
        {"123", "123", 0},
        {"a7", "a7", 0}, // the only non-digit is the first character
        {"COLOR0", "COLOR", 0},
        {"TEX2COORD05", "TEX2COORD", 5},
        {"POS-1", "POS-", 1},
    };
    for (const Case& c : cases)
    {
        DezBindingTableEntry entry;
        DezSemanticEntryView view(&entry, false, true);
        view.SetSemantic(c.semantic);
        EXPECT_STREQ(entry.GetDestination(), c.semantic);
        EXPECT_STREQ(view.GetSemantic(true).Buffer(), c.semantic);
        EXPECT_STREQ(view.GetSemantic(false).Buffer(), c.stem) << c.semantic;
        EXPECT_EQ(view.GetIndex(), c.index) << c.semantic;
    }
    // SetSemantic writes even when the side is of another type.
    DezBindingTableEntry entry;
    DezSemanticEntryView idle(&entry, true, false);
    EXPECT_FALSE(idle.IsValid());
    // This is unlike the property and operator views, whose setters do nothing while the side has
    // another type.
    idle.SetSemantic("POSITION1");
    EXPECT_STREQ(entry.GetSource(), "POSITION1");
    // Reading the index does not depend on the side's type either: "POSITION1" yields 1 through a
    // view that was not valid when it was made.
    EXPECT_EQ(idle.GetIndex(), 1);
}
