// The "Version5" light, time and camera settings and the "GlobalSettings" object of DEZ 6 files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/objects/deztimecode.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"

namespace diviva::testing
{

namespace
{

/// A file whose main section holds the "Version5" block.
std::vector<Dez6Record> Version5File(std::vector<Dez6Record> blocks)
{
    // The position of the blocks matters to callers: the camera test replaces the "Objects" block
    // at index 1 and appends its connections behind "Version5".
    return {Definitions({}), B("Objects", {}, {}), B("Version5", {}, std::move(blocks))};
}

Dez6Record TimeSettings(std::vector<Dez6Record> fields)
{
    return B("Settings", {}, std::move(fields));
}

} // namespace

TEST_F(Dez6ReaderTest, Version5TimeSettingsChooseTheModeSpanAndMarkers)
{
    // DezTime ticks in one second. The expected times below are multiples of it.
    const long long second = 141120000LL;
    struct Case
    {
        const char* name;
        // With "FrameRate" 30 and a legacy mode for 24, the result shows which one decided. In the
        // last case a "TimeMarker" without a block stands between b and c and must add no marker,
        // so three are expected from four records.
        std::vector<Dez6Record> fields;
        DezTime::EMode mode;
        // Expected end of the default time span in ticks; the start is 0 in each case.
        long long stop;
        std::vector<std::string> markers;
        // Index of the current marker, or -1 where the file has no "ReferenceTimeIndex".
        int current;
    } cases[] = {
        {"frame rate wins over the legacy mode",
         {R("FrameRate", {"30"}), R("TimeMode", {int(DezTime::eOldFrames24)}),
          R("TimeLineStopTime", {5 * second})},
         DezTime::eFrames30,
         5 * second,
         {},
         -1},
        {"0.0 lets the legacy mode decide; no stop time ends at one second",
         {R("FrameRate", {"0.0"}), R("TimeMode", {int(DezTime::eOldFrames24)})},
         DezTime::eFrames24,
         second,
         {},
         -1},
        {"markers in file order (times in the files' legacy ticks); the current index stands before them",
         {R("FrameRate", {"24"}), R("ReferenceTimeIndex", {2}),
          B("TimeMarker", {"Marker::a"}, {R("Time", {DezTCToLegacy(second)}), R("Loop", {1})}),
          B("TimeMarker", {"Marker::b"}, {R("Time", {DezTCToLegacy(2 * second)})}),
          R("TimeMarker", {"Marker::noBlock"}),
          B("TimeMarker", {"c"}, {R("Time", {DezTCToLegacy(3 * second)})})},
         DezTime::eFrames24,
         second,
         {"a", "b", "c"},
         2},
    };
    for (bool binary : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : ""));
            bool ok = false;
            DezScene* scene = ReadScene(Write(Version5File({TimeSettings(c.fields)}), binary), &ok);
            ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
            DezGlobalSettings* settings = scene->GetGlobalSettings();
            EXPECT_EQ(settings->GetTimeMode(), c.mode);
            DezTimeSpan span;
            settings->GetTimelineDefaultTimeSpan(span);
            EXPECT_EQ(span.GetStart().Get(), 0);
            EXPECT_EQ(span.GetStop().Get(), c.stop);
            // Asserted rather than expected, because the loop uses the count to index `c.markers`.
            ASSERT_EQ(settings->GetTimeMarkerCount(), int(c.markers.size()));
            for (int i = 0; i < settings->GetTimeMarkerCount(); ++i)
            {
                // The "Marker::" prefix is dropped, and a name written without one, like "c",
                // stays as it is.
                EXPECT_EQ(settings->GetTimeMarker(i).mName, c.markers[i].c_str());
                // Marker i was written at i + 1 seconds in legacy ticks, so the reader has to
                // convert the value: marker 0 must give 141120000.
                EXPECT_EQ(settings->GetTimeMarker(i).mTime.Get(), (i + 1) * second);
            }
            // "Loop" is written for the first marker of the one case that has markers.
            if (!c.markers.empty())
            {
                EXPECT_TRUE(settings->GetTimeMarker(0).mLoop);
            }
            EXPECT_EQ(settings->GetCurrentTimeMarker(), c.current);
        }
}

TEST_F(Dez6ReaderTest, Version5LightSettingsReadAmbientFogAndNoMoreShadowPlanesThanPresent)
{
    struct Case
    {
        const char* name;
        // Just the "ShadowPlanes" fields vary between cases; the ambient and fog records are the
        // same each time. With a count of 0 the "UseShadow" record has no effect, while in the
        // other two cases it turns shadows on.
        std::vector<Dez6Record> shadow;
        int planes;
        bool shadowOn;
    } cases[] = {
        {"count 0 leaves shadows off",
         {R("Count", {0}), R("UseShadow", {1}), R("ShadowIntensity", {50.0})},
         0,
         false},
        {"count 2 with one plane",
         {R("Count", {2}), R("Plane", {1.0, 2.0, 3.0, 0.0, 0.0, 1.0, false}), R("UseShadow", {1})},
         1,
         true},
        {"a huge count with no plane costs nothing",
         {R("Count", {2147483647}), R("UseShadow", {1})},
         0,
         true},
    };
    for (bool binary : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : ""));
            bool ok = false;
            DezScene* scene =
                ReadScene(Write(Version5File({B("AmbientRenderSettings", {},
                                                {R("AmbientLightColor", {0.1, 0.2, 0.3, 0.4})}),
                                              B("FogOptions", {},
                                                {R("FlogEnable", {true}), R("FogMode", {2}),
                                                 R("FogDensity", {0.5}), R("FogStart", {10.0}),
                                                 R("FogEnd", {20.0}), R("FogColor", {1.0, 0.5, 0.25, 1.0})}),
                                              B("ShadowPlanes", {}, c.shadow)}),
                                binary),
                          &ok);
            ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
            DezGlobalLightSettings& light = scene->GetGlobalLightSettings();
            EXPECT_DOUBLE_EQ(light.GetAmbientColor().mBlue, 0.3);
            // The one ambient record must reach both the light settings and the global settings.
            // Blue is checked in the first and green in the second, so swapped components would
            // show up too.
            EXPECT_DOUBLE_EQ(scene->GetGlobalSettings()->GetAmbientColor().mGreen, 0.2);
            EXPECT_TRUE(light.GetFogEnable());
            EXPECT_EQ(int(light.GetFogMode()), 2);
            EXPECT_DOUBLE_EQ(light.GetFogStart(), 10.0);
            EXPECT_DOUBLE_EQ(light.GetFogEnd(), 20.0);
            EXPECT_DOUBLE_EQ(light.GetFogColor().mGreen, 0.5);
            // The number of planes follows the "Plane" records present, not the count: 2 announced
            // with one record gives 1, and 2147483647 with none gives 0.
            ASSERT_EQ(light.GetShadowPlaneCount(), c.planes);
            EXPECT_EQ(light.GetShadowEnable(), c.shadowOn);
            if (c.planes == 1)
            {
                // The seven plane values are three for the origin, three for the normal and the
                // enable flag. From {1, 2, 3, 0, 0, 1, false} the third origin value is 3 and the
                // third normal value is 1.
                const DezGlobalLightSettings::ShadowPlane* plane = light.GetShadowPlane(0);
                EXPECT_DOUBLE_EQ(plane->mOrigin[2], 3.0);
                EXPECT_DOUBLE_EQ(plane->mNormal[2], 1.0);
                EXPECT_FALSE(plane->mEnable);
            }
        }
}

TEST_F(Dez6ReaderTest, Version5DefaultCameraLosesItsPrefixInBothSettings)
{
    // The camera settings take only producer names and nodes of the scene, and the
    // file's nodes join the scene with the connections, after these settings.
    const struct
    {
        const char* written;
        // `expected` is the name in the global settings, which take any text once the prefix is
        // gone. `camera` is the name in the camera settings, which stay at "Producer Perspective"
        // when they do not accept it.
        const char* expected;
        const char* camera;
    } cases[] = {{"Model::Producer Front", "Producer Front", "Producer Front"},
                 {"Model::myCamera", "myCamera", "Producer Perspective"},
                 {"unknown", "unknown", "Producer Perspective"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.written);
        std::vector<Dez6Record> records = Version5File(
            {B("RendererSetting", {}, {R("DefaultCamera", {c.written}), R("DefaultViewingMode", {2})})});
        // Replaces the empty "Objects" block, so that the file really defines the node named in
        // the second case. That case still expects the default camera, as the node is not yet in
        // the scene when the settings are read.
        records[1] = B("Objects", {}, {B("Model", {"Model::myCamera", "Null"}, {P60({})})});
        records.push_back(B("Connections", {}, {R("Connect", {"OO", "Model::myCamera", "Model::Scene"})}));
        bool ok = false;
        DezScene* scene = ReadScene(Write(records), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        EXPECT_STREQ(scene->GetGlobalSettings()->GetDefaultCamera().Buffer(), c.expected);
        EXPECT_STREQ(scene->GetGlobalCameraSettings().GetDefaultCamera(), c.camera);
        // The viewing mode comes from the same block and is taken over even when the camera name
        // is not.
        EXPECT_EQ(int(scene->GetGlobalCameraSettings().GetDefaultViewingMode()), 2);
    }
    // The comparison is sensitive to case: "Producer front" with a small f is not a known name,
    // and the text comes back whole, prefix included.
    EXPECT_EQ(DezReaderDez6_Impl::ConvertCameraName("Model::Camera Switcher"), "Camera Switcher");
    EXPECT_EQ(DezReaderDez6_Impl::ConvertCameraName("Model::Producer front"), "Model::Producer front");
}

} // namespace diviva::testing
