/*
 * Checks the tree of import and export options: how options are found by path, read with a
 * fallback, added, labelled, hidden and freed. The fixture builds a fresh tree for a test and adds
 * a group named Test, below which the tests put their own options and reach them as "Test|name".
 * Separate tests cover two trees and reference clones destroyed in either order, where shared
 * descriptors make the lifetime delicate. The last one covers the import and export information
 * objects, which keep their frame rate as an option in the same tree.
 */
#include "diviva/fileio/deziosettings.h"

#include <gtest/gtest.h>

#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{
// Owns the manager, and through it the settings object, so the tests destroy neither. The group
// hangs directly below the root, which is why paths to it start with "Test".
struct Settings : ::testing::Test
{
    Settings()
    {
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "MySettings");
        group = settings->AddPropertyGroup("Test", DezStringDT, "Test group");
    }
    ~Settings() override { manager->Destroy(); }

    // An enumeration option with the given items, selecting `selected`.
    DezProperty Enum(const char* name, std::initializer_list<const char*> items, int selected)
    {
        // The value is stored as an index and is set before any item exists. It gets its meaning
        // from the items added next, so their order in the list matters: with {"Binary", "ASCII"}
        // and 0 the option reads as Binary.
        DezProperty p = settings->AddProperty(group, name, DezEnumDT, "", &selected);
        for (const char* item : items)
            p.AddEnumValue(item);
        return p;
    }

    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
    DezProperty group;
};
} // namespace

TEST_F(Settings, ConstructionMarksObjectAndRoot)
{
    ASSERT_NE(settings, nullptr);
    // Asks for both flags in one call by combining their bits.
    EXPECT_TRUE(settings->GetObjectFlags(DezObject::eSystem | DezObject::eInitialized));
    EXPECT_TRUE(settings->mRootProperty.GetFlag(DezPropertyFlags::eUIGroup));
    EXPECT_TRUE(settings->mRootProperty.GetFlag(DezPropertyFlags::eUIHidden));
    // The import information is part of the settings object and points back to it, which is what
    // lets it read and write options later.
    EXPECT_EQ(settings->mImpInfo.GetIOSettings(), settings);
    EXPECT_EQ(settings->mImpInfo.GetImpExp(), DezIOInfo::eImport);
    EXPECT_EQ(settings->mExpInfo.GetImpExp(), DezIOInfo::eExport);
    // Without an object to create it from there is no manager to be had, so the result is null and
    // not a detached tree.
    EXPECT_EQ(DezIOSettings::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    EXPECT_EQ(settings->GetDezManager(), manager);
}

TEST_F(Settings, Paths)
{
    // The root's name is optional at the start of a path and may also stand alone. Names are
    // case-sensitive, and a separator at the end with nothing after it makes the path invalid.
    EXPECT_TRUE(settings->GetProperty("IOSRoot") == settings->mRootProperty);
    const DezProperty import = settings->GetProperty("Import");
    ASSERT_TRUE(import.IsValid());
    EXPECT_TRUE(settings->GetProperty("IOSRoot|Import") == import);
    EXPECT_FALSE(settings->GetProperty("iosroot|Import").IsValid());
    EXPECT_FALSE(settings->GetProperty("import").IsValid());
    EXPECT_FALSE(settings->GetProperty("IOSRoot|").IsValid());
    EXPECT_FALSE(settings->GetProperty(static_cast<const char*>(nullptr)).IsValid());
    // A path given with a starting property is taken relative to it. The root's name is not
    // skipped there, so the next call with "IOSRoot" finds nothing.
    EXPECT_TRUE(settings->GetProperty(import, "AdvOptGrp|Cache") ==
                settings->GetProperty("Import|AdvOptGrp|Cache"));
    EXPECT_FALSE(settings->GetProperty(import, "IOSRoot|AdvOptGrp").IsValid());
}

TEST_F(Settings, TypedAccessWithDefaults)
{
    // Both fallbacks are tried, since a method that returned a fixed value would pass with one of
    // them.
    for (bool fallback : {true, false})
        EXPECT_EQ(settings->GetBoolProp("Import|Missing", fallback), fallback);
    EXPECT_EQ(settings->GetIntProp("Nothing", 42), 42);
    EXPECT_STREQ(settings->GetStringProp("Nothing", DezString("d")).Buffer(), "d");
    settings->SetIntProp("Nothing", 3); // no effect, no failure
    // Setting a value on an unknown path is silent, whereas setting a flag reports it by returning
    // false.
    EXPECT_FALSE(settings->SetFlag("Nothing", DezPropertyFlags::eUIHidden, true));

    const double rate = 12.5;
    settings->AddProperty(group, "Rate", DezDoubleDT, "Rate", &rate);
    settings->AddProperty(group, "When", DezTimeDT, "When");
    EXPECT_EQ(settings->GetDoubleProp("Test|Rate", 0), 12.5);
    // The option holds 12.5. Reading it as an integer converts the value and drops the fraction,
    // giving 12 and not the fallback.
    EXPECT_EQ(settings->GetIntProp("Test|Rate", 0), 12);
    settings->SetDoubleProp("Test|Rate", 24);
    // Written through the short path and read through the one with the root's name, so both have
    // to lead to the same option.
    EXPECT_EQ(settings->GetDoubleProp("IOSRoot|Test|Rate", 0), 24);
    settings->SetTimeProp("Test|When", DezTime(77));
    EXPECT_EQ(settings->GetTimeProp("Test|When", DezTime(0)).Get(), 77);
    settings->SetStringProp("Import|IncludeGrp|EmbedTexture|ExtractFolder", DezString("/tmp/x"));
    EXPECT_STREQ(settings->GetStringProp("Import|IncludeGrp|EmbedTexture|ExtractFolder", "").Buffer(),
                 "/tmp/x");
    EXPECT_TRUE(settings->SetFlag("Test|Rate", DezPropertyFlags::eUIHidden, true));
    EXPECT_TRUE(settings->GetProperty("Test|Rate").GetFlag(DezPropertyFlags::eUIHidden));
}

TEST_F(Settings, AddingTwiceKeepsOneOptionWithTheSecondValue)
{
    int first = 1;
    int second = 2;
    // The three switches of the second call are the opposite of those in the first, so the flags
    // checked below tell which call they came from. The option ends up visible, savable and
    // disabled, all from the second.
    const DezProperty a =
        settings->AddProperty(group, "Count", DezIntDT, "Count", &first, false, false, true);
    const DezProperty b =
        settings->AddProperty(group, "Count", DezIntDT, "Count", &second, true, true, false);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(settings->GetIntProp("Test|Count", 0), 2);
    EXPECT_FALSE(b.GetFlag(DezPropertyFlags::eUIHidden));
    EXPECT_FALSE(b.GetFlag(DezPropertyFlags::eNotSavable));
    EXPECT_TRUE(b.GetFlag(DezPropertyFlags::eUIDisabled));
    ASSERT_NE(settings->GetPropInfo(b), nullptr);
    // An option needs a valid parent; without one nothing is added and the returned property is
    // invalid.
    EXPECT_FALSE(settings->AddProperty(DezProperty(), "Orphan", DezIntDT).IsValid());
}

TEST_F(Settings, EnumerationsByText)
{
    Enum("AsciiDez", {"Binary", "ASCII"}, 0);
    // Setting by text ignores case, so "ascii" selects item 1. GetEnumIndex is strict unless its
    // third argument is true, which is why the same text gives -1 two lines further on.
    settings->SetEnumProp("Test|AsciiDez", DezString("ascii"));
    EXPECT_EQ(settings->GetEnumProp("Test|AsciiDez", -1), 1);
    EXPECT_EQ(settings->GetEnumIndex("Test|AsciiDez", DezString("ascii")), -1);
    EXPECT_EQ(settings->GetEnumIndex("Test|AsciiDez", DezString("ASCII")), 1);
    EXPECT_EQ(settings->GetEnumIndex("Test|Nothing", DezString("ASCII")), -1);
    const DezProperty p = settings->GetProperty("Test|AsciiDez");
    EXPECT_EQ(settings->GetEnumIndex(p, DezString("binary"), true), 0);
    // Looks for the item without regard to case, unlike GetEnumIndex with its default arguments.
    EXPECT_TRUE(settings->IsEnumExist(p, DezString("BINARY")));
    EXPECT_FALSE(settings->IsEnumExist(p, DezString("Text")));
    settings->SetEnumProp("Test|AsciiDez", DezString("Text")); // no match: unchanged
    EXPECT_STREQ(settings->GetEnumProp("Test|AsciiDez", DezString()).Buffer(), "ASCII");
}

TEST_F(Settings, RemovingEnumerationItems)
{
    Enum("Selected", {"A", "B", "C"}, 1);
    // The removed item, found in any case, is the selected one at index 1. The selection then
    // falls back to index 0.
    EXPECT_TRUE(settings->RemoveEnumPropValue("Test|Selected", DezString("b")));
    EXPECT_EQ(settings->GetEnumProp("Test|Selected", -1), 0);

    Enum("After", {"A", "B", "C"}, 2);
    EXPECT_TRUE(settings->RemoveEnumPropValue("Test|After", DezString("A")));
    EXPECT_EQ(settings->GetEnumProp("Test|After", -1), 2); // stored index unchanged
    EXPECT_EQ(settings->GetProperty("Test|After").GetEnumCount(), 2);
    EXPECT_FALSE(settings->RemoveEnumPropValue("Test|After", DezString("Z")));

    Enum("Empty", {"A", "B"}, 1);
    EXPECT_TRUE(settings->EmptyEnumProp("Test|Empty"));
    EXPECT_EQ(settings->GetProperty("Test|Empty").GetEnumCount(), 0);
    // Index 1 was selected before, so reading 0 shows that emptying the list also resets the
    // stored value.
    EXPECT_EQ(settings->GetEnumProp("Test|Empty", -1), 0);
    EXPECT_FALSE(settings->EmptyEnumProp("Test|Nothing"));
}

TEST_F(Settings, LabelsAndVisibility)
{
    const DezProperty labelled = settings->AddProperty(group, "Labelled", DezBoolDT, "Shown text");
    const DezProperty bare = settings->AddProperty(group, "Bare", DezBoolDT);
    EXPECT_STREQ(settings->GetLanguageLabel(labelled).Buffer(), "Shown text");
    // Without a label of its own an option is shown by its name.
    EXPECT_STREQ(settings->GetLanguageLabel(bare).Buffer(), "Bare");
    ASSERT_NE(settings->GetPropInfo(bare), nullptr);
    // The record has a slot for each language from the start, so a label can be stored at any
    // language index without growing the array.
    EXPECT_EQ(settings->GetPropInfo(bare)->mLabels.GetCount(), DezIOPropInfo::sLanguageCount);

    settings->SetLanguageLabel(bare, DezString("New"));
    // The label is written to the property itself as well, which is why it can still be read after
    // the information record is deleted further down.
    EXPECT_STREQ(bare.GetLabel().Buffer(), "New");
    EXPECT_STREQ(settings->GetLanguageLabel(bare).Buffer(), "New");

    // The second argument extends the change to the options below the group and the third is the
    // visibility. This call hides the group and its contents; the next shows the group alone, and
    // Labelled stays hidden.
    settings->SetPropVisible(group, true, false);
    EXPECT_TRUE(group.GetFlag(DezPropertyFlags::eUIHidden));
    EXPECT_TRUE(labelled.GetFlag(DezPropertyFlags::eUIHidden));
    settings->SetPropVisible(group, false, true);
    EXPECT_FALSE(group.GetFlag(DezPropertyFlags::eUIHidden));
    EXPECT_TRUE(labelled.GetFlag(DezPropertyFlags::eUIHidden));
    // An invalid property has to be tolerated; there is nothing to check but that the call
    // returns.
    settings->SetPropVisible(DezProperty(), true, true);

    settings->DeletePropInfo(bare);
    // Deleting the record must also clear the pointer to it, since GetPropInfo would otherwise
    // return freed memory.
    EXPECT_EQ(settings->GetPropInfo(bare), nullptr);
    EXPECT_STREQ(settings->GetLanguageLabel(bare).Buffer(), "New");
    settings->AddNewPropInfo(bare);
    settings->AddNewPropInfo(bare); // frees the previous one
    EXPECT_NE(settings->GetPropInfo(bare), nullptr);

    EXPECT_STREQ(DezIOSettings::GetFileMergeDescription(0).Buffer(), "Adds content to the scene.");
    EXPECT_STREQ(DezIOSettings::GetFileMergeDescription(2).Buffer(),
                 "Updates only animation on matching objects in the scene.");
    // The descriptions tried here are 0 and 2; 3 is out of range and gives an empty text.
    EXPECT_STREQ(DezIOSettings::GetFileMergeDescription(3).Buffer(), "");
}

// Two settings objects share their class's option descriptors; destroying them in
// either order must free every information record exactly once.
TEST(SettingsObjects, TwoTreesDieInEitherOrder)
{
    DezManager* manager = DezManager::Create();
    // Round 0 destroys a before b and round 1 the other way round. Both use the same manager, so
    // the second round also shows that new trees can be built after the first pair is gone.
    for (int order = 0; order < 2; ++order)
    {
        DezIOSettings* a = DezIOSettings::Create(manager, "A");
        DezIOSettings* b = DezIOSettings::Create(manager, "B");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetIntProp("Import|AdvOptGrp|Cache|CacheSize", 0), 8);
        // Descriptors are shared but values are not: b now holds 4 while a still reads the default
        // of 8.
        b->SetIntProp("Import|AdvOptGrp|Cache|CacheSize", 4);
        EXPECT_EQ(a->GetIntProp("Import|AdvOptGrp|Cache|CacheSize", 0), 8);
        DezIOSettings* first = order ? b : a;
        DezIOSettings* second = order ? a : b;
        first->Destroy();
        // Read between the two destructions, when a record freed along with the first tree would
        // show up as a missing or damaged label.
        EXPECT_STREQ(
            second->GetLanguageLabel(second->GetProperty("Import|AdvOptGrp|Cache|CacheSize")).Buffer(),
            "Cache size");
        second->Destroy();
    }
    // A reference clone reads through its source's page; either may die first.
    for (int order = 0; order < 2; ++order)
    {
        DezIOSettings* source = DezIOSettings::Create(manager, "Source");
        DezObject* clone = source->Clone(DezObject::eReferenceClone);
        ASSERT_NE(clone, nullptr);
        auto* settings = static_cast<DezIOSettings*>(clone);
        // Nothing has been set on the clone, so the 8 it reads is the value of its source.
        EXPECT_EQ(settings->GetIntProp("Export|AdvOptGrp|Cache|CacheSize", 0), 8);
        (order ? clone : static_cast<DezObject*>(source))->Destroy();
        (order ? static_cast<DezObject*>(source) : clone)->Destroy();
    }
    // A tree built after all the others have died must again come with its labels, so their
    // destruction may not have damaged what the class shares.
    DezIOSettings* again = DezIOSettings::Create(manager, "C");
    EXPECT_STREQ(again->GetLanguageLabel(again->GetProperty("Export|AdvOptGrp|UI")).Buffer(), "UI");
    manager->Destroy();
}

TEST_F(Settings, MotionTimeInformation)
{
    // The information object looks for its frame rate and its scene ownership below this group, so
    // the group and both options have to exist before the calls that follow. The names must match
    // the paths it returns.
    const DezProperty motion = settings->AddPropertyGroup(
        settings->GetProperty("Import|AdvOptGrp|FileFormat"), "Motion_Base", DezStringDT, "Motion");
    const double zero = 0;
    settings->AddProperty(motion, "MotionFrameRate", DezDoubleDT, "Rate", &zero);
    const bool owned = false;
    settings->AddProperty(motion, "MotionASFSceneOwned", DezBoolDT, "Owned", &owned);

    DezIOInfo& info = settings->mImpInfo;
    info.SetTimeMode(DezTime::eFrames24);
    EXPECT_EQ(info.GetTimeMode(), DezTime::eFrames24);
    // The mode is kept as a rate in the option tree, so it can be read there as 24.0.
    EXPECT_EQ(settings->GetDoubleProp(info.GetFrameRatePath(), 0), 24.0);
    DezTime oneFrame;
    // The fourth argument is the frame, so this is the length of one frame at 24 per second, the
    // same as the period.
    oneFrame.SetTime(0, 0, 0, 1, 0, DezTime::eFrames24);
    EXPECT_EQ(info.GetFramePeriod().Get(), oneFrame.Get());

    // With the default mode the rate decides: the mode is the one matching 25.0 within 0.001.
    info.SetTimeMode(DezTime::eDefaultMode, 25.0);
    EXPECT_EQ(info.GetTimeMode(), DezTime::ConvertFrameRateToTimeMode(25.0, 0.001));
    info.SetTimeMode(DezTime::eCustom, 10.0);
    EXPECT_EQ(settings->GetDoubleProp(info.GetFrameRatePath(), 0), 10.0);
    // A custom mode has no fixed rate, so the period comes from the stored number: at 10 frames a
    // second it is a tenth of the ticks in a second.
    EXPECT_EQ(info.GetFramePeriod().Get(), DezTime::sTicksPerSecond / 10);
    // Writes the rate past SetTimeMode, straight into the tree, while the mode is still custom.
    // The period must stay positive even so.
    settings->SetDoubleProp(info.GetFrameRatePath(), 0.0);
    EXPECT_GT(info.GetFramePeriod().Get(), 0); // no division by zero

    DezObject* scene = DezObject::Create(manager, "asf");
    info.SetASFScene(scene, false);
    EXPECT_FALSE(settings->GetBoolProp(info.GetASFSceneOwnedPath(), true));
    info.Reset(DezIOInfo::eImport);
    EXPECT_EQ(info.GetASFScene(), scene); // not owned: kept
    // Reset drops the custom rate set above and goes back to the global time mode, whatever
    // happens to the scene.
    EXPECT_EQ(info.GetTimeMode(), DezTime::GetGlobalTimeMode());
    // The same scene is handed over again, this time as owned. Reset then lets go of it and the
    // pointer becomes null, so the test does not use the scene after that.
    info.SetASFScene(scene, true);
    info.Reset(DezIOInfo::eImport);
    EXPECT_EQ(info.GetASFScene(), nullptr);

    // Built without a settings object, so there is no tree to read a rate from; the getters have
    // to cope with that and return their initial values.
    DezIOInfo empty;
    EXPECT_EQ(empty.GetIOSettings(), nullptr);
    EXPECT_EQ(empty.GetImpExp(), DezIOInfo::eImport);
    EXPECT_EQ(static_cast<int>(empty.GetTimeMode()), 0);
}
