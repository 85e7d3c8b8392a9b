// The scene-wide settings object: defaults, axis and unit translation, time
// settings, time markers in their stored form, construction from a source and copies.
#include "diviva/scenegraph/dezglobalsettings.h"

#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <string>

using namespace diviva;

namespace
{

// Gives each test its own manager and one settings object, plus helpers that reach the stored
// marker text without going through the marker methods. That lets a test compare what the object
// reports with what its properties really hold.
struct GlobalSettings : ::testing::Test
{
    GlobalSettings()
        : manager(DezManager::Create()), settings(DezGlobalSettings::Create(manager, "GlobalSettings"))
    {
    }
    ~GlobalSettings() override { manager->Destroy(); }

    // Builds a marker in memory; nothing is stored until a test passes it to the add or replace
    // method.
    DezGlobalSettings::TimeMarker Marker(const char* name, long long ticks, bool loop)
    {
        DezGlobalSettings::TimeMarker marker;
        marker.mName = name;
        marker.mTime = DezTime(ticks);
        marker.mLoop = loop;
        return marker;
    }
    // Reads the child property's text directly, so a test sees the stored form, name, ticks and
    // loop flag joined by bars, and not a parsed marker.
    std::string Stored(const DezGlobalSettings& s, const char* child)
    {
        return DezPropertyT<DezString>(s.TimeMarkers.Find(child)).Get().Buffer();
    }
    // Stores a raw marker text under the child name, as a file reader does.
    void StoreRaw(DezGlobalSettings& s, const char* child, const char* text)
    {
        // Creating the child directly leaves the settings object unaware of it, which is what the
        // counting tests rely on. A failed ASSERT in this helper ends just the helper, not the
        // calling test.
        DezProperty p = DezProperty::Create(s.TimeMarkers, DezStringDT, child, "", true, nullptr);
        ASSERT_TRUE(p.IsValid());
        DezPropertyT<DezString>(p).Set(DezString(text));
    }

    // Must stay declared before the settings pointer: members are initialised in declaration
    // order, and the settings object is created from this manager.
    DezManager* manager;
    DezGlobalSettings* settings;
};

const long long kSecond = DezTime::sTicksPerSecond;

} // namespace

TEST_F(GlobalSettings, FreshObjectHoldsTheDefaults)
{
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->GetObjectFlags(DezObject::eInitialized));
    EXPECT_STREQ(settings->GetClassId().GetName(), "DezGlobalSettings");
    EXPECT_TRUE(settings->GetAxisSystem() == DezAxisSystem::Vodovezuzarav);
    EXPECT_TRUE(settings->GetSystemUnit() == DezSystemUnit(1.0, 1.0));
    EXPECT_TRUE(settings->GetOriginalSystemUnit() == DezSystemUnit(1.0, 1.0));
    EXPECT_EQ(settings->GetOriginalUpAxis(), -1);
    EXPECT_EQ(settings->GetAmbientColor(), DezColor(0.0, 0.0, 0.0, 1.0));
    EXPECT_STREQ(settings->GetDefaultCamera().Buffer(), "Producer Perspective");
    // Reads the property and not GetTimeMode, because the getter replaces the default mode with
    // the process-wide one and would hide what is stored.
    EXPECT_EQ(settings->TimeMode.Get(), DezTime::eDefaultMode);
    EXPECT_EQ(settings->TimeProtocol.Get(), DezTime::eDefaultProtocol);
    EXPECT_EQ(settings->GetSnapOnFrameMode(), DezGlobalSettings::eNoSnap);
    DezTimeSpan span;
    settings->GetTimelineDefaultTimeSpan(span);
    EXPECT_EQ(span.mStart.Get(), 0);
    EXPECT_EQ(span.mStop.Get(), kSecond);
    // The getter also answers -1 whenever the mode is not the custom one, so the stored default is
    // checked separately on the second object below.
    EXPECT_DOUBLE_EQ(settings->GetCustomFrameRate(), -1.0);
    EXPECT_EQ(settings->GetTimeMarkerCount(), 0);
    EXPECT_EQ(settings->GetCurrentTimeMarker(), -1);
    // Every declared property is a class property; the enums carry their items.
    for (const char* name : {"UpAxis",          "UpAxisSign",
                             "FrontAxis",       "FrontAxisSign",
                             "CoordAxis",       "CoordAxisSign",
                             "OriginalUpAxis",  "OriginalUpAxisSign",
                             "UnitScaleFactor", "OriginalUnitScaleFactor",
                             "AmbientColor",    "DefaultCamera",
                             "TimeMode",        "TimeProtocol",
                             "SnapOnFrameMode", "TimeSpanStart",
                             "TimeSpanStop",    "CustomFrameRate",
                             "TimeMarker",      "CurrentTimeMarker"})
    {
        DezProperty p = settings->FindProperty(name);
        ASSERT_TRUE(p.IsValid()) << name;
        // The static flag tells a property declared by the class from one added to a single object
        // at run time.
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic)) << name;
    }
    // The 19 items have indices 0 to 18, and the closing count entry is itself an item, so index
    // 18 is the last valid one.
    EXPECT_EQ(settings->TimeMode.GetEnumCount(), 19);
    EXPECT_STREQ(settings->TimeMode.GetEnumValue(7), "Frames30_DROP");
    EXPECT_STREQ(settings->TimeMode.GetEnumValue(18), "TimeModeCount");
    EXPECT_EQ(settings->TimeProtocol.GetEnumCount(), 3);
    EXPECT_STREQ(settings->SnapOnFrameMode.GetEnumValue(3), "SnapAndPlayOnFrame");

    // A second object inherits the same class defaults and items.
    DezGlobalSettings* second = DezGlobalSettings::Create(manager, "second");
    EXPECT_EQ(second->UpAxis.Get(), 1);
    EXPECT_EQ(second->FrontAxis.Get(), 2);
    EXPECT_EQ(second->TimeMode.GetEnumCount(), 19);
    EXPECT_DOUBLE_EQ(second->CustomFrameRate.Get(), -1.0);
}

TEST_F(GlobalSettings, CreateInContainerNeedsOneWithAManager)
{
    // The cast picks the overload that takes a container; a bare nullptr would fit the manager
    // overload as well.
    EXPECT_EQ(DezGlobalSettings::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    DezObject* container = DezObject::Create(manager, "container");
    DezGlobalSettings* member = DezGlobalSettings::Create(container, "GlobalSettings");
    ASSERT_NE(member, nullptr);
    // Creation inside a container also connects the new object to it as a source, with no separate
    // connect call.
    EXPECT_TRUE(container->IsConnectedSrcObject(member));
}

TEST_F(GlobalSettings, AxisPropertiesAreTheSourceOfTruth)
{
    settings->SetAxisSystem(DezAxisSystem::MayaZUp);
    EXPECT_EQ(settings->UpAxis.Get(), 2);
    EXPECT_EQ(settings->UpAxisSign.Get(), 1);
    EXPECT_EQ(settings->FrontAxis.Get(), DezAxisSystem::MayaZUp.mFrontVector.mAxis);
    EXPECT_EQ(settings->FrontAxisSign.Get(), DezAxisSystem::MayaZUp.mFrontVector.mSign);
    EXPECT_TRUE(settings->GetAxisSystem() == DezAxisSystem::MayaZUp);

    // A reader setting the properties directly.
    settings->SetAxisSystem(DezAxisSystem::Vodovezuzarav);
    // Writing the properties is enough: GetAxisSystem builds its answer from them, so no setter
    // has to run afterwards.
    settings->UpAxis.Set(2);
    settings->UpAxisSign.Set(-1);
    DezAxisSystem axes = settings->GetAxisSystem();
    EXPECT_EQ(axes.mUpVector.mAxis, 2);
    EXPECT_EQ(axes.mUpVector.mSign, -1);

    // Out-of-range values read as X and +1, never rejected.
    struct Case
    {
        // An axis outside 0 to 2 reads as 0, and a sign is reduced to its side of zero, with 0
        // counting as positive. So 5 and 0 read as 0 and 1, while -1 and -7 read as 0 and -1.
        int axis, sign, wantAxis, wantSign;
    } cases[] = {{5, 0, 0, 1}, {-1, -7, 0, -1}, {1, 3, 1, 1}, {0, -1, 0, -1}};
    for (const Case& c : cases)
    {
        settings->CoordAxis.Set(c.axis);
        settings->CoordAxisSign.Set(c.sign);
        axes = settings->GetAxisSystem();
        EXPECT_EQ(axes.mCoorSystem.mAxis, c.wantAxis) << c.axis;
        EXPECT_EQ(axes.mCoorSystem.mSign, c.wantSign) << c.sign;
    }
}

TEST_F(GlobalSettings, OriginalUpAxisAndUnits)
{
    // Takes a whole axis system but keeps its up axis and sign. The getter returns the axis alone,
    // so the sign has to be read from its property.
    settings->SetOriginalUpAxis(DezAxisSystem::MayaZUp);
    EXPECT_EQ(settings->GetOriginalUpAxis(), 2);
    EXPECT_EQ(settings->OriginalUpAxisSign.Get(), 1);
    // An original up axis out of range reads as -1, the answer of a new object, and not as X the
    // way the current axes do.
    settings->OriginalUpAxis.Set(3);
    EXPECT_EQ(settings->GetOriginalUpAxis(), -1);

    // Only the scale factor is stored. The multiplier 2.0 is dropped, and the unit reads back with
    // a multiplier of 1.0.
    settings->SetSystemUnit(DezSystemUnit(100.0, 2.0));
    EXPECT_DOUBLE_EQ(settings->UnitScaleFactor.Get(), 100.0);
    EXPECT_TRUE(settings->GetSystemUnit() == DezSystemUnit(100.0, 1.0));
    settings->SetOriginalSystemUnit(DezSystemUnit(2.54));
    EXPECT_TRUE(settings->GetOriginalSystemUnit() == DezSystemUnit(2.54, 1.0));
    // The original unit and the current unit are held apart, so setting the first to 2.54 leaves
    // the second at 100.
    EXPECT_TRUE(settings->GetSystemUnit() == DezSystemUnit(100.0, 1.0));
}

TEST_F(GlobalSettings, ColourCameraSnapAndSpan)
{
    // Alpha is not kept: the 0.1 given here reads back as 1.0.
    settings->SetAmbientColor(DezColor(0.25, 0.5, 0.75, 0.1));
    EXPECT_EQ(settings->GetAmbientColor(), DezColor(0.25, 0.5, 0.75, 1.0));
    // A null name is refused and the camera already held stays in place.
    EXPECT_FALSE(settings->SetDefaultCamera(nullptr));
    EXPECT_STREQ(settings->GetDefaultCamera().Buffer(), "Producer Perspective");
    EXPECT_TRUE(settings->SetDefaultCamera("Camera01"));
    EXPECT_STREQ(settings->GetDefaultCamera().Buffer(), "Camera01");
    settings->SetSnapOnFrameMode(DezGlobalSettings::eSnapAndPlayOnFrame);
    EXPECT_EQ(settings->GetSnapOnFrameMode(), DezGlobalSettings::eSnapAndPlayOnFrame);
    // A span may start before zero; the start of -5 ticks comes back unchanged.
    settings->SetTimelineDefaultTimeSpan(DezTimeSpan(DezTime(-5), DezTime(3 * kSecond)));
    DezTimeSpan span;
    settings->GetTimelineDefaultTimeSpan(span);
    EXPECT_EQ(span.mStart.Get(), -5);
    EXPECT_EQ(span.mStop.Get(), 3 * kSecond);
}

TEST_F(GlobalSettings, TimeModeAndProtocolFallBackToTheProcessDefaults)
{
    // The process-wide mode is shared by all objects, so it is set before it is read. While both
    // the object and the process hold the default mode, the getter settles on 30 frames.
    DezTime::SetGlobalTimeMode(DezTime::eDefaultMode);
    EXPECT_EQ(settings->GetTimeMode(), DezTime::eFrames30);
    DezTime::SetGlobalTimeMode(DezTime::ePAL);
    EXPECT_EQ(settings->GetTimeMode(), DezTime::ePAL);
    // Once the object has a mode of its own, the process-wide PAL no longer counts.
    settings->SetTimeMode(DezTime::eFrames24);
    EXPECT_EQ(settings->GetTimeMode(), DezTime::eFrames24);
    // A number outside the mode table (a damaged file) is kept for the scene check to
    // report, and has no frame rate.
    for (const int stored : {127, -3, static_cast<int>(DezTime::eModesCount)})
    {
        settings->SetTimeMode(static_cast<DezTime::EMode>(stored));
        EXPECT_EQ(static_cast<int>(settings->GetTimeMode()), stored);
        // Code that divides by the frame rate has to expect this 0.0 for a mode read from a scene.
        EXPECT_EQ(DezTime::GetFrameRate(settings->GetTimeMode()), 0.0) << stored;
    }

    // The protocol resolves in the same steps as the mode: the object's own value, then the
    // process-wide one, then the frame count.
    DezTime::SetGlobalTimeProtocol(DezTime::eDefaultProtocol);
    EXPECT_EQ(settings->GetTimeProtocol(), DezTime::eFrameCount);
    DezTime::SetGlobalTimeProtocol(DezTime::eSMPTE);
    EXPECT_EQ(settings->GetTimeProtocol(), DezTime::eSMPTE);
    // The process still holds SMPTE here, so a frame count in the answer can come just from the
    // object.
    settings->SetTimeProtocol(DezTime::eFrameCount);
    EXPECT_EQ(settings->GetTimeProtocol(), DezTime::eFrameCount);
}

TEST_F(GlobalSettings, CustomFrameRateOnlyInCustomMode)
{
    settings->SetTimeMode(DezTime::ePAL);
    // The rate is stored even though the mode is PAL, but the getter hides it behind -1. Switching
    // to the custom mode reveals the 12.5 without setting it again.
    settings->SetCustomFrameRate(12.5);
    EXPECT_DOUBLE_EQ(settings->GetCustomFrameRate(), -1.0);
    settings->SetTimeMode(DezTime::eCustom);
    EXPECT_DOUBLE_EQ(settings->GetCustomFrameRate(), 12.5);
}

TEST_F(GlobalSettings, MarkersAreStoredAsIndexedText)
{
    DezStatus status;
    EXPECT_TRUE(settings->AddTimeMarker(Marker("Start", kSecond, true), &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_EQ(settings->GetTimeMarkerCount(), 1);
    // The child is named by its index and holds the name, the tick count and 1 or 0 for the loop
    // flag, with bars between them.
    EXPECT_EQ(Stored(*settings, "0"), "Start|141120000|1");
    DezGlobalSettings::TimeMarker back = settings->GetTimeMarker(0, &status);
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_STREQ(back.mName.Buffer(), "Start");
    EXPECT_EQ(back.mTime.Get(), kSecond);
    EXPECT_TRUE(back.mLoop);

    // With one marker, index 1 equals the count. Replacing does not append, so this is an error
    // and not an addition.
    EXPECT_FALSE(settings->ReplaceTimeMarker(1, Marker("x", 0, false), &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    // Clearing the status makes sure that the next error code comes from the call with -1 and is
    // not left over from this one.
    status.Clear();
    EXPECT_FALSE(settings->ReplaceTimeMarker(-1, Marker("x", 0, false), &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);

    // Names may hold bars; negative and extreme times survive exactly.
    EXPECT_TRUE(settings->AddTimeMarker(Marker("a|b||c", -42, false)));
    EXPECT_TRUE(settings->AddTimeMarker(Marker("far", 9223372036854775807LL, true)));
    // Replacing rewrites the text of child 0 in place, so the count stays at 3 and the other
    // markers keep their indices.
    EXPECT_TRUE(settings->ReplaceTimeMarker(0, Marker("Again", 7, false)));
    EXPECT_EQ(settings->GetTimeMarkerCount(), 3);
    EXPECT_EQ(Stored(*settings, "0"), "Again|7|0");
    // The stored text is a|b||c|-42|0. The last two bars separate the fields, so the earlier ones
    // remain part of the name.
    back = settings->GetTimeMarker(1);
    EXPECT_STREQ(back.mName.Buffer(), "a|b||c");
    EXPECT_EQ(back.mTime.Get(), -42);
    EXPECT_FALSE(back.mLoop);
    EXPECT_EQ(settings->GetTimeMarker(2).mTime.Get(), 9223372036854775807LL);

    // Starting from another error shows that the call writes its own code. The marker returned on
    // failure has an empty name.
    status.SetCode(DezStatus::eFailure);
    back = settings->GetTimeMarker(3, &status);
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_TRUE(back.mName.IsEmpty());
}

TEST_F(GlobalSettings, StoredMarkerTextsAreReadSafely)
{
    struct Case
    {
        // A text needs two bars to be a marker. Even with two, the three characters a|| are
        // refused, while ab|| is accepted with 0 ticks and no loop.
        const char* text;
        DezStatus::EStatusCode code;
        const char* name;
        // The time is the number at the front of its field, cut toward zero: 12abc gives 12, 1.9e3
        // gives 1900 and -2.5 gives -2. Values too large for 64 bits stop at the nearest limit,
        // and nan or plain text gives 0.
        long long ticks;
        // The loop flag is true when the field's leading number equals 1, so +1xyz and 01 count as
        // true, while 2, an empty field and a huge number are false.
        bool loop;
    } cases[] = {
        {"NoBarsAtAll", DezStatus::eFailure, "", 0, false},
        {"a|1", DezStatus::eFailure, "", 0, false},
        {"a||", DezStatus::eFailure, "", 0, false},
        {"ab||", DezStatus::eSuccess, "ab", 0, false},
        {"|5|1", DezStatus::eSuccess, "", 5, true},
        {"m| 12abc|+1xyz", DezStatus::eSuccess, "m", 12, true},
        {"m|1.9e3|2", DezStatus::eSuccess, "m", 1900, false},
        {"m|-2.5|01", DezStatus::eSuccess, "m", -2, true},
        {"m|1e400|1", DezStatus::eSuccess, "m", 9223372036854775807LL, true},
        {"m|-1e400|1", DezStatus::eSuccess, "m", -9223372036854775807LL - 1, true},
        {"m|1e-400|1", DezStatus::eSuccess, "m", 0, true},
        {"m|99999999999999999999|1", DezStatus::eSuccess, "m", 9223372036854775807LL, true},
        {"m|nan|1", DezStatus::eSuccess, "m", 0, true},
        {"m|junk|99999999999999999999999", DezStatus::eSuccess, "m", 0, false},
    };
    for (const Case& c : cases)
    {
        // Each row needs child 0 gone before its own text is stored under the same name.
        settings->RemoveAllTimeMarkers();
        StoreRaw(*settings, "0", c.text);
        DezStatus status;
        const DezGlobalSettings::TimeMarker marker = settings->GetTimeMarker(0, &status);
        EXPECT_EQ(status.GetCode(), c.code) << c.text;
        EXPECT_STREQ(marker.mName.Buffer(), c.name) << c.text;
        EXPECT_EQ(marker.mTime.Get(), c.ticks) << c.text;
        EXPECT_EQ(marker.mLoop, c.loop) << c.text;
    }
}

TEST_F(GlobalSettings, MarkersStoredByAReaderAreCountedAndNeverOverwritten)
{
    // A reader fills the children directly; the object has not counted them yet.
    StoreRaw(*settings, "0", "A|1|0");
    StoreRaw(*settings, "1", "B|2|1");
    // Reading finds the child without a prior add or count call, so markers from a file are
    // available at once.
    EXPECT_STREQ(settings->GetTimeMarker(1).mName.Buffer(), "B");
    EXPECT_TRUE(settings->AddTimeMarker(Marker("C", 3, false)));
    EXPECT_EQ(settings->GetTimeMarkerCount(), 3);
    EXPECT_EQ(Stored(*settings, "0"), "A|1|0");
    EXPECT_EQ(Stored(*settings, "2"), "C|3|0");

    // A child added behind a cached count: the count is taken again.
    StoreRaw(*settings, "3", "D|4|0");
    // The cached count of 3 would name the new marker 3, which is taken. Counting again gives 4,
    // and the marker goes there.
    EXPECT_TRUE(settings->AddTimeMarker(Marker("E", 5, false)));
    EXPECT_EQ(Stored(*settings, "3"), "D|4|0");
    EXPECT_EQ(Stored(*settings, "4"), "E|5|0");
    EXPECT_EQ(settings->GetTimeMarkerCount(), 5);

    // Names with a gap: the marker goes nowhere rather than over another.
    settings->RemoveAllTimeMarkers();
    StoreRaw(*settings, "0", "A|1|0");
    StoreRaw(*settings, "2", "C|3|0");
    DezStatus status;
    // Two children exist, so the next name is 2, but that one is occupied and a new count gives 2
    // again. The add fails and C keeps its text.
    EXPECT_FALSE(settings->AddTimeMarker(Marker("X", 9, false), &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_EQ(Stored(*settings, "2"), "C|3|0");
}

TEST_F(GlobalSettings, CurrentMarkerAndRemoval)
{
    DezStatus status;
    // With no markers even index 0 is out of range. The value -1 stands for no current marker and
    // is accepted at all times here, while -2 is an error.
    EXPECT_FALSE(settings->SetCurrentTimeMarker(0, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_TRUE(settings->SetCurrentTimeMarker(-1, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_FALSE(settings->SetCurrentTimeMarker(-2));

    settings->AddTimeMarker(Marker("a", 1, false));
    settings->AddTimeMarker(Marker("b", 2, false));
    EXPECT_TRUE(settings->SetCurrentTimeMarker(1));
    EXPECT_EQ(settings->GetCurrentTimeMarker(), 1);
    // A refused index leaves the current marker where it was.
    EXPECT_FALSE(settings->SetCurrentTimeMarker(2));
    EXPECT_EQ(settings->GetCurrentTimeMarker(), 1);

    settings->RemoveAllTimeMarkers();
    EXPECT_EQ(settings->GetTimeMarkerCount(), 0);
    // Checks the property tree as well as the count, since children left behind would be found
    // again by the next count.
    EXPECT_FALSE(settings->TimeMarkers.GetChild().IsValid());
    // Removal also resets the current marker; the old value 1 would point at a marker that is
    // gone.
    EXPECT_EQ(settings->GetCurrentTimeMarker(), -1);
    // Markers start again at index 0.
    settings->AddTimeMarker(Marker("c", 3, true));
    EXPECT_EQ(Stored(*settings, "0"), "c|3|1");

    // A stored marker that carries properties of its own goes with them; the
    // properties declared after the markers stay.
    DezProperty extra =
        DezProperty::Create(settings->TimeMarkers.Find("0"), DezIntDT, "extra", "", true, nullptr);
    ASSERT_TRUE(extra.IsValid());
    // This property is created after the markers and belongs to the object itself, so a removal
    // that ran past the marker subtree would take it too.
    ASSERT_TRUE(DezProperty::Create(settings, DezIntDT, "UserValue", "", true, nullptr).IsValid());
    settings->AddTimeMarker(Marker("d", 4, false));
    settings->RemoveAllTimeMarkers();
    // Looks at the whole subtree, so the nested extra property has to be gone along with its
    // marker.
    EXPECT_FALSE(settings->TimeMarkers.GetFirstDescendent().IsValid());
    EXPECT_TRUE(settings->FindProperty("UserValue").IsValid());
    EXPECT_TRUE(settings->FindProperty("CurrentTimeMarker").IsValid());
    EXPECT_EQ(settings->GetTimeMarkerCount(), 0);
}

TEST_F(GlobalSettings, MarkersBelongToOneObject)
{
    settings->AddTimeMarker(Marker("a", 1, false));
    // Both objects share the class defaults, but marker children belong to one instance and must
    // not appear on the other.
    DezGlobalSettings* other = DezGlobalSettings::Create(manager, "other");
    EXPECT_EQ(other->GetTimeMarkerCount(), 0);
    EXPECT_FALSE(other->TimeMarkers.GetChild().IsValid());
}

TEST_F(GlobalSettings, CopyTakesEverySettingAndTheMarkers)
{
    settings->SetAxisSystem(DezAxisSystem::MayaZUp);
    settings->SetSystemUnit(DezSystemUnit(100.0));
    settings->SetAmbientColor(DezColor(0.1, 0.2, 0.3));
    settings->SetDefaultCamera("Cam");
    settings->SetTimeMode(DezTime::eCustom);
    settings->SetCustomFrameRate(12.5);
    settings->SetTimelineDefaultTimeSpan(DezTimeSpan(DezTime(10), DezTime(20)));
    settings->AddTimeMarker(Marker("a", 1, false));
    settings->AddTimeMarker(Marker("b", 2, true));
    settings->SetCurrentTimeMarker(1);

    DezGlobalSettings* copy = DezGlobalSettings::Create(manager, "copy");
    // The target starts with three markers against the source's two, so the copy has to remove
    // child 2 as well as overwrite 0 and 1.
    copy->AddTimeMarker(Marker("old0", 0, false));
    copy->AddTimeMarker(Marker("old1", 0, false));
    copy->AddTimeMarker(Marker("old2", 0, false));
    copy->Copy(*settings);
    EXPECT_TRUE(copy->GetAxisSystem() == DezAxisSystem::MayaZUp);
    EXPECT_TRUE(copy->GetSystemUnit() == DezSystemUnit(100.0));
    EXPECT_EQ(copy->GetAmbientColor(), DezColor(0.1, 0.2, 0.3));
    EXPECT_STREQ(copy->GetDefaultCamera().Buffer(), "Cam");
    EXPECT_EQ(copy->GetTimeMode(), DezTime::eCustom);
    // The rate is visible because the copied mode is the custom one; had the mode not come across,
    // this would read -1.
    EXPECT_DOUBLE_EQ(copy->GetCustomFrameRate(), 12.5);
    DezTimeSpan span;
    copy->GetTimelineDefaultTimeSpan(span);
    EXPECT_EQ(span.mStart.Get(), 10);
    EXPECT_EQ(span.mStop.Get(), 20);
    ASSERT_EQ(copy->GetTimeMarkerCount(), 2);
    EXPECT_FALSE(copy->TimeMarkers.Find("2").IsValid());
    EXPECT_STREQ(copy->GetTimeMarker(0).mName.Buffer(), "a");
    EXPECT_TRUE(copy->GetTimeMarker(1).mLoop);
    EXPECT_EQ(copy->GetCurrentTimeMarker(), 1);

    // Copying from itself or another class changes nothing.
    EXPECT_EQ(&copy->Copy(*copy), copy);
    EXPECT_EQ(copy->GetTimeMarkerCount(), 2);
    DezObject* plain = DezObject::Create(manager, "plain");
    // Copy accepts any object, so a source of another class has to be recognised before its
    // settings are read. The two markers stay.
    copy->Copy(*plain);
    EXPECT_EQ(copy->GetTimeMarkerCount(), 2);

    // A deep clone is a copy too.
    DezObject* clone = settings->Clone(DezObject::eDeepClone);
    ASSERT_NE(clone, nullptr);
    DezGlobalSettings* cloned = static_cast<DezGlobalSettings*>(clone);
    EXPECT_EQ(cloned->GetTimeMarkerCount(), 2);
    EXPECT_EQ(cloned->GetCurrentTimeMarker(), 1);
    EXPECT_TRUE(cloned->GetAxisSystem() == DezAxisSystem::MayaZUp);
}

TEST_F(GlobalSettings, ReferenceCloneSeesTheSourceMarkersOnce)
{
    settings->SetAxisSystem(DezAxisSystem::MayaZUp);
    settings->AddTimeMarker(Marker("a", 1, false));
    settings->AddTimeMarker(Marker("b", 2, true));
    settings->SetCurrentTimeMarker(1);
    // A reference clone can see its source's properties, so copying the markers on top of that
    // would list them twice. The count has to be 2, in the source's order.
    DezObject* clone = settings->Clone(DezObject::eReferenceClone);
    ASSERT_NE(clone, nullptr);
    DezGlobalSettings* ref = static_cast<DezGlobalSettings*>(clone);
    ASSERT_EQ(ref->GetTimeMarkerCount(), 2);
    EXPECT_STREQ(ref->GetTimeMarker(0).mName.Buffer(), "a");
    EXPECT_STREQ(ref->GetTimeMarker(1).mName.Buffer(), "b");
    EXPECT_EQ(ref->GetCurrentTimeMarker(), 1);
    EXPECT_TRUE(ref->GetAxisSystem() == DezAxisSystem::MayaZUp);

    // Removing the clone's markers never takes them from the source.
    ref->RemoveAllTimeMarkers();
    // Checks the texts as well as the count, because clearing shared marker properties through the
    // clone would damage the source.
    ASSERT_EQ(settings->GetTimeMarkerCount(), 2);
    EXPECT_STREQ(settings->GetTimeMarker(0).mName.Buffer(), "a");
    EXPECT_STREQ(settings->GetTimeMarker(1).mName.Buffer(), "b");
}

TEST_F(GlobalSettings, ConstructionFromASourceCopiesAxisAndMarkers)
{
    settings->SetAxisSystem(DezAxisSystem::MayaZUp);
    settings->AddTimeMarker(Marker("a", 1, false));
    settings->AddTimeMarker(Marker("b", 2, true));
    settings->SetCurrentTimeMarker(1);
    // The last argument is the source to construct from and the null before it is the container.
    // The markers and the current index must be there without any call to Copy.
    DezObject* made =
        manager->CreateNewObjectFromClassId(DezGlobalSettings::ClassId, "made", nullptr, settings);
    ASSERT_NE(made, nullptr);
    DezGlobalSettings* s = static_cast<DezGlobalSettings*>(made);
    EXPECT_EQ(s->GetTimeMarkerCount(), 2);
    EXPECT_EQ(s->GetCurrentTimeMarker(), 1);
    EXPECT_STREQ(s->GetTimeMarker(1).mName.Buffer(), "b");
}
