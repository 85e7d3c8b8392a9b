// Cameras of every version, lights, markers, nulls, the camera switcher, gobos,
// the global light, camera and time settings, and camera backgrounds.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznull.h"

namespace diviva::testing
{

namespace
{

/// An old-layout camera model of that version with the given fields: the model's
/// own "Version" comes first, the camera's is the second of the block.
Dez6Record Camera5(const std::string& name, int version, std::vector<Dez6Record> fields = {})
{
    // The three fields go in front as a group, so both Version fields come before whatever the
    // caller passes. Camera5("v116", 116, {AspectW}) gives Version 194, Type, Version 116,
    // AspectW.
    fields.insert(fields.begin(), {R("Version", {194}), R("Type", {"Camera"}), R("Version", {version})});
    return Model5(name, std::move(fields));
}

/// An object-layout file of "Model" objects given as records.
std::vector<Dez6Record> ObjectModels(std::vector<Dez6Record> models, std::vector<Dez6Record> tail = {})
{
    // Connections are not added here. A caller that needs a parent for its models has to pass them
    // in the tail.
    std::vector<Dez6Record> records = {Definitions({"Model"}), B("Objects", {}, std::move(models))};
    // The tail follows the objects at top level, in the order given.
    for (Dez6Record& record : tail)
        records.push_back(std::move(record));
    return records;
}

} // namespace

// Each camera's version sits beside a limit at which the reader changes which fields it takes.
// Several cameras also carry a field that their version must ignore, so a wrong limit shows up as
// a wrong value.
TEST_F(Dez5ReaderTest, OldLayoutCamerasReadTheFieldsOfTheirVersion)
{
    // The pairs 116 and 117 straddle the change of the aspect type, and 209 and 210 the change
    // from aperture to focal length. 117 against 209 shows the change of the background rules at
    // 200.
    const std::vector<Dez6Record> records = {
        Camera5("v116", 116, {R("AspectW", {640}), R("AspectH", {480}), R("AspectType", {2}),
                              R("ApertureFormat", {"Aperture::Imax"})}),
        Camera5("v117", 117, {R("AspectW", {640.5}), R("AspectH", {480.25}), R("AspectType", {2}),
                              R("FormatName", {"pal"}), R("ApertureFormat", {""}), R("BackgroundTexture", {"bg.png"}),
                              R("VideoClipTexture", {"clip.avi"}), R("Media", {"Video::old"})}),
        Camera5("v209", 209, {R("Aperture", {42.0}), R("FocalLength", {50.0}), R("DisplayMode", {9}),
                              R("BackgroundTexture", {"bg.png"}), R("VideoClipTexture", {"clip.avi"}),
                              B("CameraAndLens", {}, {R("UseOverSamplingTime", {0})})}),
        Camera5("v210", 210, {R("Aperture", {42.0}), R("Position", {1.0, 2.0, 3.0}), R("LookAt", {4.0, 5.0, 6.0}),
                              R("BackgroundTexture", {"bg.png"}), R("VideoClipTexture", {"clip.avi"}),
                              R("Media", {"Video::sky"}), B("CameraAndLens", {}, {R("UseOverSamplingTime", {1})})}),
        Camera5("v220", 220, {R("FocalLength", {50.0}), R("FormatName", {"PAL"}), R("CameraAperture", {1.5, 0.75}), R("NearPlane", {2.0})}),
    };
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // The lambda returns a value, so it cannot use the ASSERT macros, which need a void function.
    // It reports a missing node and returns null instead.
    auto camera = [&](const char* name) {
        DezNode* node = Find(scene, name);
        EXPECT_NE(node, nullptr) << name;
        return node ? node->GetCamera() : nullptr;
    };
    DezCamera* v116 = camera("v116");
    DezCamera* v117 = camera("v117");
    DezCamera* v209 = camera("v209");
    DezCamera* v210 = camera("v210");
    DezCamera* v220 = camera("v220");
    // All five pointers are used without further checks below, so one missing camera ends the test
    // here.
    ASSERT_TRUE(v116 && v117 && v209 && v210 && v220);

    // Integers up to 116, doubles after; the format tables compare exactly.
    EXPECT_EQ(v116->AspectWidth.Get(), 640.0);
    EXPECT_EQ(v116->AspectHeight.Get(), 480.0);
    // The fractions show that 117 is read as a double. An integer read would lose the .5 and the
    // .25.
    EXPECT_EQ(v117->AspectWidth.Get(), 640.5);
    EXPECT_EQ(v117->AspectHeight.Get(), 480.25);
    // The same format name in two spellings shows that case counts: "PAL" in v220 gives format 3,
    // while "pal" in v117 matches nothing and gives 0.
    EXPECT_EQ(v220->GetFormat(), DezCamera::EFormat(3));
    EXPECT_EQ(v117->GetFormat(), DezCamera::EFormat(0));
    EXPECT_EQ(v116->GetApertureFormat(), DezCamera::EApertureFormat(11));
    EXPECT_EQ(v117->GetApertureFormat(), DezCamera::EApertureFormat(4));

    // "Aperture" up to 209, "FocalLength" (35 when absent) from 210.
    EXPECT_EQ(v209->FieldOfView.Get(), 42.0);
    // The file does hold an Aperture of 42 for this camera, but from 210 on that field is passed
    // over. It has no FocalLength either, hence the 35 on the next line.
    EXPECT_NE(v210->FieldOfView.Get(), 42.0);
    EXPECT_EQ(v210->FocalLength.Get(), 35.0);
    EXPECT_EQ(v220->FocalLength.Get(), 50.0);
    EXPECT_EQ(v220->GetNearPlane(), 2.0);

    // Display mode bits: absent gives centre and keep-ratio; 9 gives fit and crop.
    EXPECT_FALSE(v116->BackPlateFitImage.Get());
    // This camera has no DisplayMode field, so centre and keep-ratio come on without any bits
    // being read.
    EXPECT_TRUE(v116->BackPlateCenter.Get());
    EXPECT_TRUE(v116->BackPlateKeepRatio.Get());
    EXPECT_FALSE(v116->BackPlateCrop.Get());
    // 9 is 8 + 1, so two bits are set, and they turn on fit and crop. Centre goes off because a
    // mode that is present replaces the values used when it is absent.
    EXPECT_TRUE(v209->BackPlateFitImage.Get());
    EXPECT_FALSE(v209->BackPlateCenter.Get());
    EXPECT_TRUE(v209->BackPlateCrop.Get());

    // Over-sampling time 0 turns real-time DOF on; 1 or no lens block leaves it off.
    EXPECT_TRUE(v209->UseRealTimeDOFAndAA.Get());
    // This camera does have a lens block, with the value 1, while v116 has none. Both ways must
    // leave the flag off.
    EXPECT_FALSE(v210->UseRealTimeDOFAndAA.Get());
    EXPECT_FALSE(v116->UseRealTimeDOFAndAA.Get());

    // The clip replaces the background up to 199 only; media names from 200.
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    // Both a texture and a clip are given to all three cameras. At 117 the clip wins, while at 209
    // and 210 the texture name stays.
    EXPECT_EQ(text(v117->GetBackgroundFileName()), "clip.avi");
    EXPECT_EQ(text(v209->GetBackgroundFileName()), "bg.png");
    EXPECT_EQ(text(v210->GetBackgroundFileName()), "bg.png");
    // The media name keeps its "Video::" prefix, unlike the model names, which lose theirs.
    EXPECT_EQ(text(v210->GetBackgroundMediaName()), "Video::sky");
    // v117 has a Media field too, but its version is below 200, so the name must not be taken
    // over.
    EXPECT_EQ(text(v117->GetBackgroundMediaName()), "");

    // LookAt ends up as the interest position of the camera.
    EXPECT_EQ(v210->Position.Get(), DezDouble3(1.0, 2.0, 3.0));
    EXPECT_EQ(v210->InterestPosition.Get(), DezDouble3(4.0, 5.0, 6.0));
    // No record sets this colour. The camera has green after the read without any field asking for
    // it.
    EXPECT_EQ(v116->AudioColor.Get(), DezDouble3(0.0, 1.0, 0.0));
}

// The same kind of camera fields appear in an object-layout model, but just a part of them may
// reach the camera. Two fields that are read stand beside two that are not, so the test shows both
// sides of the line.
TEST_F(Dez5ReaderTest, ObjectLayoutCamerasReadOnlyTheSharedFields)
{
    bool ok = false;
    // The helper gets no tail here, so the file has no connections at all.
    DezScene* scene = ReadScene(
        Write(ObjectModels({B("Model", {"Model::cam", "Camera"},
                              {R("Version", {232}), R("Type", {"Camera"}), R("Position", {1.0, 2.0, 3.0}),
                               R("CameraOrthoZoom", {3.0}), R("Roll", {45.0}), R("NearPlane", {2.0})})})),
        &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // Without connections the model hangs under no parent, but is in the scene.
    DezNode* node = scene->FindNodeByName("cam");
    // The lookup goes through the scene and not through the root's children, since this node has
    // no parent to be found under.
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetCamera(), nullptr);
    DezCamera* camera = node->GetCamera();
    // Position and CameraOrthoZoom are taken over from the model.
    EXPECT_EQ(camera->Position.Get(), DezDouble3(1.0, 2.0, 3.0));
    EXPECT_EQ(camera->OrthoZoom.Get(), 3.0);
    // The file says 45, so 0 shows that the Roll field was skipped.
    EXPECT_EQ(camera->Roll.Get(), 0.0);
    // The check excludes the value in the file instead of naming the class default, so it holds
    // whatever that default is.
    EXPECT_NE(camera->GetNearPlane(), 2.0);
}

// One file holds all of these objects, because the gobo block refers to models by name and has to
// find them among the lights and the null.
TEST_F(Dez5ReaderTest, LightsMarkersNullsAndGobos)
{
    // The two lights lie on either side of the limit at LightTypeVersion 202. The name "stars" is
    // defined twice, with and without its prefix, to show that the prefix does not make it another
    // name. One gobo link names a gobo that does not exist, and another names a null, which has no
    // light to receive it.
    const std::vector<Dez6Record> records = {
        Model5("new", {R("Type", {"Light"}), R("LightTypeVersion", {202}), R("Color", {0.1, 0.2, 0.3}),
                       R("Intensity", {80.0}), R("ConeAngle", {30.0}), R("LightType", {2}), R("CastLight", {0})}),
        Model5("old", {R("Type", {"Light"}), R("LightTypeVersion", {201}), R("Intensity", {80.0})}),
        Model5("marker", {R("Type", {"IKEffector"}), R("IKReachTranslation", {25.0}),
                          B("Properties", {}, {R("Look", {2}), R("Size", {7.0}), R("Color", {0.5, 0.6, 0.7})})}),
        Model5("channels",
               {R("Type", {"Marker"}),
                B("Channel", {"Channel::Color"},
                  {B("Channel", {"X"}, {R("Default", {0.25})}), B("Channel", {"Z"}, {R("Default", {0.75})})})}),
        Model5("null", {R("Type", {"Null"}), B("Properties", {}, {R("Size", {12.0})})}),
        B("GoboManager", {},
          {B("Gobo", {}, {R("GoboName", {"Gobo::stars"}), R("GoboPath", {"stars.tif"}),
                          R("DrawComponent", {1, 0, 1})}),
           B("Gobo", {}, {R("GoboName", {"stars"}), R("GoboPath", {"second.tif"})}),
           R("LightGobo", {"Model::new", "Gobo::stars"}), R("LightGobo", {"Model::old", "nothing"}),
           R("LightGobo", {"Model::null", "stars"})}),
    };
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezLight* fresh = Find(scene, "new")->GetLight();
    DezLight* old = Find(scene, "old")->GetLight();
    // Both lights are used without checks from here on.
    ASSERT_TRUE(fresh && old);
    EXPECT_EQ(fresh->Color.Get(), DezDouble3(0.1, 0.2, 0.3));
    EXPECT_EQ(fresh->Intensity.Get(), 80.0);
    // ConeAngle from the file becomes the outer angle.
    EXPECT_EQ(fresh->OuterAngle.Get(), 30.0);
    EXPECT_EQ(fresh->LightType.Get(), DezLight::EType(2));
    // The field is present with 0, so the light must be told to stop casting. The older light
    // below, without the field, keeps casting.
    EXPECT_FALSE(fresh->CastLightOnObject.Get());
    // Versions up to 201 keep their class defaults for the colour block.
    EXPECT_NE(old->Intensity.Get(), 80.0);
    // No CastLight field was given to this light, so the class default stays on.
    EXPECT_TRUE(old->CastLightOnObject.Get());
    // The first gobo of a name wins; a missing gobo changes nothing.
    EXPECT_STREQ(fresh->FileName.Get().Buffer(), "stars.tif");
    // The three DrawComponent values 1, 0, 1 map in order to the ground projection, the volumetric
    // light and its front-facing part. The 0 in the middle would expose a swapped order.
    EXPECT_TRUE(fresh->DrawGroundProjection.Get());
    EXPECT_FALSE(fresh->DrawVolumetricLight.Get());
    EXPECT_TRUE(fresh->DrawFrontFacingVolumetricLight.Get());
    EXPECT_STREQ(old->FileName.Get().Buffer(), "");

    // The cast is unchecked, so the type test on the next line has to pass before anything is read
    // through the pointer.
    auto* marker = static_cast<DezMarker*>(Find(scene, "marker")->GetNodeAttribute());
    ASSERT_EQ(marker->GetType(), DezMarker::eEffectorIK);
    EXPECT_EQ(marker->Size.Get(), 7.0);
    // The colour is looked up by name, which also proves that the property exists on the marker.
    EXPECT_EQ(marker->FindProperty("Color").Get<DezDouble3>(), DezDouble3(0.5, 0.6, 0.7));
    // The reach value in the file becomes the marker's default.
    EXPECT_EQ(marker->GetDefaultIKReachTranslation(), 25.0);
    EXPECT_TRUE(marker->FindProperty("IK Reach Translation").IsValid());
    // The file gives a translation reach but no rotation reach. Both properties must exist all the
    // same.
    EXPECT_TRUE(marker->FindProperty("IK Reach Rotation").IsValid());

    auto* channels = static_cast<DezMarker*>(Find(scene, "channels")->GetNodeAttribute());
    // The colour comes from child channels matched by their letter: X fills component 0 and Z
    // fills component 2. No Y channel is in the file, so component 1 is left unchecked.
    const DezDouble3 color = channels->FindProperty("Color").Get<DezDouble3>();
    EXPECT_EQ(color[0], 0.25);
    EXPECT_EQ(color[2], 0.75);

    auto* null = static_cast<DezNull*>(Find(scene, "null")->GetNodeAttribute());
    // A null takes its size from the Properties block, as the marker above does.
    EXPECT_EQ(null->Size.Get(), 12.0);
}

// The stored plane count cannot be relied on, so the cases pair it with the number of planes
// really present. The ambient and fog values are the same in each case and are checked along the
// way.
TEST_F(Dez5ReaderTest, GlobalLightSettings)
{
    struct Case
    {
        const char* name;
        // These are the children of the ShadowPlanes block, in file order.
        std::vector<Dez6Record> shadow;
        // This is the number of planes expected in the scene, which may differ from the stored
        // count.
        int planes;
        // This is the expected shadow switch. Each case sets UseShadow to 1, so a false here means
        // that the reader did not get as far as switching it on.
        bool shadows;
    };
    const Dez6Record plane = R("Plane", {1.0, 2.0, 3.0, 0.0, 1.0, 0.0, 1});
    // The number read is the smaller of the count and the planes present, and a negative count
    // gives none. A count of 2147483647 with one plane gives 1, 2 with three planes gives 2, and
    // -5 gives 0. Shadows come on where at least one plane was read.
    const Case cases[] = {
        {"count 0 leaves shadows off", {R("Count", {0}), plane, R("UseShadow", {1})}, 0, false},
        {"count above the planes present", {R("Count", {2147483647}), plane, R("UseShadow", {1})}, 1, true},
        {"negative count", {R("Count", {-5}), plane, R("UseShadow", {1})}, 0, false},
        {"count within", {R("Count", {2}), plane, plane, plane, R("UseShadow", {1})}, 2, true},
    };
    // Numbering the files l0.dez to l3.dez keeps the cases from writing over each other.
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Dez6Record> records = {
            Model5("a", {R("Type", {"Null"})}),
            B("AmbientRenderSettings", {}, {R("AmbientLightColor", {0.1, 0.2, 0.3, 0.4})}),
            B("FogOptions", {}, {R("FlogEnable", {1}), R("FogDensity", {0.5}), R("FogColor", {0.2, 0.3, 0.4, 0.5})}),
            B("ShadowPlanes", {}, c.shadow)};
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, 5800, true, "l" + std::to_string(file++) + ".dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        DezGlobalLightSettings& light = scene->GetGlobalLightSettings();
        EXPECT_EQ(light.GetShadowPlaneCount(), c.planes);
        EXPECT_EQ(light.GetShadowEnable(), c.shadows);
        const DezColor ambient = light.GetAmbientColor();
        // The fourth ambient value becomes the alpha.
        EXPECT_EQ(ambient.mAlpha, 0.4);
        EXPECT_EQ(ambient.mBlue, 0.3);
        // The switch is fed by the field spelled "FlogEnable" in the record above, so that
        // spelling has to stay as it is.
        EXPECT_TRUE(light.GetFogEnable());
        const DezColor fog = light.GetFogColor();
        EXPECT_EQ(fog.mRed, 0.2);
        EXPECT_EQ(fog.mBlue, 0.4);
        // The file gives 0.5 as the fourth fog value, but the alpha comes out as 1. Unlike the
        // ambient colour, fog uses just the first three values.
        EXPECT_EQ(fog.mAlpha, 1.0);
    }
}

// The same two blocks are placed at top level in one file and inside a Version5 block in the
// other. Most results agree, and the checks at the end pin down where the layouts differ.
TEST_F(Dez5ReaderTest, GlobalCameraAndTimeSettingsOfBothLayouts)
{
    // The plain Camera field stands before the Camera block on purpose of the case: both share a
    // name, and the field has no block to read, yet the producer camera after it must still be
    // found. One marker name has a prefix and the other has none, and the second marker has no
    // Loop field.
    const Dez6Record settings = B(
        "Settings", {},
        {R("FrameRate", {"24"}), R("TimeFormat", {1}),
         R("Camera", {"Model::Producer Top"}),
         B("Camera", {"Model::Producer Front"}, {R("Version", {220}), R("Position", {7.0, 8.0, 9.0})}),
         B("TimeMarker", {"Marker::start"}, {R("Time", {0LL}), R("Loop", {1})}),
         B("TimeMarker", {"end"}, {R("Time", {46186158000LL})}), R("ReferenceTimeIndex", {1})});
    const Dez6Record renderer =
        B("RendererSetting", {}, {R("DefaultCamera", {"Model::Producer Front"}), R("DefaultViewingMode", {2})});
    for (bool old : {true, false})
    {
        SCOPED_TRACE(old ? "old layout" : "object layout");
        // The records are identical in both files, so a difference in the result comes from the
        // layout.
        std::vector<Dez6Record> records =
            old ? std::vector<Dez6Record>{Model5("a", {R("Type", {"Null"})}), renderer, settings}
                : ObjectModels({B("Model", {"Model::a", "Null"}, {R("Type", {"Null"})})},
                               {B("Version5", {}, {renderer, settings})});
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, 5800, false, old ? "old.dez" : "new.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        DezGlobalSettings* global = scene->GetGlobalSettings();
        ASSERT_NE(global, nullptr);
        // The time mode follows the frame rate text "24".
        EXPECT_EQ(global->GetTimeMode(), DezTime::eFrames24);
        // The count must be right before the markers are fetched by index.
        ASSERT_EQ(global->GetTimeMarkerCount(), 2);
        // The "Marker::" prefix is removed from the stored name.
        EXPECT_STREQ(global->GetTimeMarker(0).mName.Buffer(), "start");
        EXPECT_TRUE(global->GetTimeMarker(0).mLoop);
        // Without a Loop field the marker does not loop, and the 1 of the marker before it must
        // not carry over.
        EXPECT_FALSE(global->GetTimeMarker(1).mLoop);
        EXPECT_EQ(global->GetCurrentTimeMarker(), 1);
        DezGlobalCameraSettings& cameras = scene->GetGlobalCameraSettings();
        // The file says "Model::Producer Front", so the prefix is removed here too.
        EXPECT_STREQ(cameras.GetDefaultCamera(), "Producer Front");
        EXPECT_EQ(int(cameras.GetDefaultViewingMode()), 2);
        // The old layout sets the default camera on the camera settings only and
        // reads the producer cameras of the "Settings" block.
        EXPECT_EQ(std::string(global->GetDefaultCamera()) == "Producer Front", !old);
        // The producer camera must exist in both layouts, even though its fields are read in just
        // one of them.
        ASSERT_NE(cameras.GetCameraProducerFront(), nullptr);
        // Comparing the result with the layout flag states both halves at once: the old layout
        // takes the position 7, 8, 9, and the object layout must not, although its file holds the
        // same block.
        EXPECT_EQ(cameras.GetCameraProducerFront()->Position.Get() == DezDouble3(7.0, 8.0, 9.0), old);
    }
}

// The switcher stores its cameras as names, with no link to a camera object. The file contains no
// model called b or a, and both names must still arrive.
TEST_F(Dez5ReaderTest, CameraSwitcherNamesWithoutPrefix)
{
    bool ok = false;
    DezScene* scene = ReadScene(Write(ObjectModels({B("Model", {"Model::Camera Switcher", "CameraSwitcher"},
                                                      {R("Type", {"CameraSwitcher"}), R("CameraId", {2}),
                                                       R("CameraIndexName", {"Model::b", "a"})})})),
                                &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // The switcher is reached through the global camera settings, so this also checks that the
    // reader registered it there.
    DezCameraSwitcher* switcher = scene->GetGlobalCameraSettings().GetCameraSwitcher();
    ASSERT_NE(switcher, nullptr);
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 2);
    // The indexes below are valid only if both names were read.
    ASSERT_EQ(switcher->GetCameraNameCount(), 2);
    // The first name loses its "Model::" prefix, while the second had none and stays unchanged.
    EXPECT_STREQ(switcher->GetCameraName(0), "b");
    EXPECT_STREQ(switcher->GetCameraName(1), "a");
}

// The resolving step is called directly on the reader's implementation, with a hand-made list in
// place of one collected during a read.
TEST_F(Dez5ReaderTest, CameraBackgroundsConnectTheTextureOfTheirName)
{
    // The file serves to get an opened reader. Its contents are never read in this test.
    DezReaderDez5* reader = OpenReader(Write({Model5("a", {R("Type", {"Null"})})}));
    ASSERT_NE(reader, nullptr);
    DezReaderDez5_Impl& d = *reader->GetImpl();
    DezScene* scene = DezScene::Create(mManager, "s");
    // The cameras are not added to the scene, because the step reaches them through the list and
    // not by searching.
    DezCamera* first = DezCamera::Create(mManager, "");
    DezCamera* second = DezCamera::Create(mManager, "");
    DezCamera* none = DezCamera::Create(mManager, "");
    DezFileTexture* sky = DezFileTexture::Create(mManager, "sky.png");
    DezFileTexture* other = DezFileTexture::Create(mManager, "other.png");
    // The texture that nobody asks for is added first, so taking the first texture of the scene
    // instead of comparing names would fail.
    scene->AddTexture(other);
    scene->AddTexture(sky);
    // One name serves two cameras and another matches no texture. This shows that a texture can be
    // shared and that a miss in the middle does not stop the entries after it.
    d.mCameraBackgrounds = {{"sky.png", second}, {"missing.png", none}, {"sky.png", first}};
    // A name without a texture is no error, so the step still succeeds.
    EXPECT_TRUE(d.ResolveCameraBackgrounds(*scene));
    EXPECT_EQ(first->BackgroundTexture.GetSrcObject(), sky);
    EXPECT_EQ(second->BackgroundTexture.GetSrcObject(), sky);
    // Connecting the texture alone is not enough. The property must also be marked as overridden.
    EXPECT_EQ(first->BackgroundTexture.GetValueInheritType(), DezPropertyFlags::eOverride);
    EXPECT_EQ(none->BackgroundTexture.GetSrcObject(), nullptr);
    // The list has to be empty afterwards, so that no camera pointer stays behind and a second
    // call would find nothing to do.
    EXPECT_TRUE(d.mCameraBackgrounds.empty());
    // The test made these cameras outside the scene, so it destroys them itself.
    for (DezCamera* camera : {first, second, none})
        camera->Destroy();
}

} // namespace diviva::testing
