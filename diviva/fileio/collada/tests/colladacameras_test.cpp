// Cameras and lights read from and written to COLLADA documents.
#include "colladafixture.h"

#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{

// Puts `common` inside <technique_common> and `technique` unchanged after it, both within
// <optics>, so a test can vary either part alone. The id "cam" has to match the url in
// kCameraNode, or the node would refer to no camera.
std::string CameraLibrary(const std::string& common, const std::string& technique = "")
{
    return "<library_cameras><camera id=\"cam\" name=\"Cam\"><optics><technique_common>" + common +
           "</technique_common>" + technique + "</optics></camera></library_cameras>";
}

// The node has an id but no name, so the tests look up the imported node as "c".
const char* const kCameraNode = "<node id=\"c\"><instance_camera url=\"#cam\"/></node>";

// Hangs a new node directly under the scene root and gives it the attribute. The same attribute
// may be passed for several nodes, as the light writer test does to get one light shared by "s"
// and "s2".
DezNode* AddNode(DezScene* scene, const char* name, DezNodeAttribute* attribute)
{
    DezNode* node = DezNode::Create(scene, name);
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(attribute);
    return node;
}

} // namespace

using ColladaCameras = ColladaTest;

TEST_F(ColladaCameras, ProjectionsAnglesAndApertures)
{
    struct Case
    {
        const char* name;
        std::string common;
        DezCamera::EApertureMode mode;
        double fieldOfView; // -1: not checked
        DezCamera::EProjectionType projection;
    };
    // Taken from a fresh camera instead of being written out, so the cases without angles check
    // that import leaves the mode at its default, whatever that is. It is a plain enum value, so
    // it outlives the fixture resets in the loop.
    const DezCamera::EApertureMode unchanged = DezCamera::Create(mManager, "probe")->ApertureMode.Get();
    const Case cases[] = {
        {"both angles", "<perspective><xfov>40</xfov><yfov>30</yfov><znear>2</znear><zfar>500</zfar></perspective>",
         DezCamera::eHorizAndVert, -1, DezCamera::ePerspective},
        {"horizontal", "<perspective><xfov sid=\"xfov\">40</xfov><aspect_ratio>2</aspect_ratio></perspective>",
         DezCamera::eHorizontal, 40, DezCamera::ePerspective},
        {"vertical", "<perspective><yfov>35</yfov></perspective>", DezCamera::eVertical, 35, DezCamera::ePerspective},
        {"no children", "<perspective/>", unchanged, -1, DezCamera::ePerspective},
        {"orthographic", "<orthographic><xmag>7</xmag></orthographic>", unchanged, -1, DezCamera::eOrthogonal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp and TearDown once around the whole body, so the loop repeats them
        // to keep one case's scene and notes out of the next. The order matters: ending on SetUp
        // leaves the fixture ready for the final TearDown, even when an ASSERT leaves the test
        // early.
        TearDown();
        SetUp();
        // Each case carries the same extra technique, so apertures and squeeze are checked with
        // every kind of projection, including <perspective/> with no children. The <film/> element
        // is there to be unknown.
        ASSERT_TRUE(ReadDocument(Document(kCameraNode, "",
                                          CameraLibrary(c.common, "<technique profile=\"FCOLLADA\"><vertical_aperture>"
                                                                  "0.5</vertical_aperture><horizontal_aperture>1.5"
                                                                  "</horizontal_aperture><lens_squeeze>2"
                                                                  "</lens_squeeze><film/></technique>"))));
        DezCamera* camera = Find("c")->GetCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->GetName(), "Cam");
        EXPECT_EQ(camera->CameraProjectionType.Get(), c.projection);
        EXPECT_EQ(camera->ApertureMode.Get(), c.mode);
        // The case with both angles also has -1 here, because its angles land in FieldOfViewX and
        // FieldOfViewY and are checked further down.
        if (c.fieldOfView >= 0)
        {
            EXPECT_EQ(camera->FieldOfView.Get(), c.fieldOfView);
        }
        // Apertures are centimetres in the file, inches in the camera.
        EXPECT_DOUBLE_EQ(camera->GetApertureHeight(), 0.5 / static_cast<double>(2.54f));
        // The divisor is the float 2.54f widened to double, about 2.53999996. EXPECT_DOUBLE_EQ
        // allows only 4 units in the last place, so dividing by the double 2.54 would give a
        // result too far off to match.
        EXPECT_DOUBLE_EQ(camera->GetApertureWidth(), 1.5 / static_cast<double>(2.54f));
        EXPECT_EQ(camera->GetSqueezeRatio(), 2.0);
        EXPECT_EQ(camera->FocusDistance.Get(), 5.0);
        // An unknown parameter leaves a note but does not make the read fail.
        EXPECT_NE(Notes().find("Unrecognized camera technique parameter: film"), std::string::npos);
        if (c.mode == DezCamera::eHorizAndVert)
        {
            EXPECT_EQ(camera->FieldOfViewX.Get(), 40.0);
            EXPECT_EQ(camera->FieldOfViewY.Get(), 30.0);
            EXPECT_EQ(camera->GetNearPlane(), 2.0);
            EXPECT_EQ(camera->GetFarPlane(), 500.0);
        }
        // The <xmag> value becomes the zoom unscaled: 7 in the file, 7 in the camera.
        if (c.projection == DezCamera::eOrthogonal)
        {
            EXPECT_EQ(camera->OrthoZoom.Get(), 7.0);
        }
    }
}

TEST_F(ColladaCameras, CamerasWithoutOpticsAreNotAttached)
{
    // The empty <optics/> is reported in the notes, and reading the document is still expected to
    // succeed.
    ASSERT_TRUE(ReadDocument(Document(kCameraNode, "",
                                      "<library_cameras><camera id=\"cam\"><optics/></camera></library_cameras>")));
    EXPECT_EQ(Find("cam") ? Find("cam")->GetCamera() : nullptr, nullptr);
    EXPECT_NE(Notes().find("No <technique_common> element found for camera element with ID \"cam\"."),
              std::string::npos)
        << Notes();
}

TEST_F(ColladaCameras, LightKindsIntensityAndAmbient)
{
    // Besides the valid lights, the library holds three things the reader has to report: <glow>,
    // <linear_attenuation> and the light type <area>. The two ambient lights are there to be added
    // together.
    const std::string lights =
        "<library_lights>"
        "<light id=\"sun\"><technique_common><directional><color>1 0.5 0.25</color></directional></technique_common>"
        "<technique profile=\"MAYA\"><intensity sid=\"intensity\">0.5</intensity><glow/></technique></light>"
        "<light id=\"spot\"><technique_common><spot><color>1 1 1</color><falloff_angle>30</falloff_angle>"
        "<linear_attenuation>1</linear_attenuation></spot></technique_common></light>"
        "<light id=\"amb\"><technique_common><ambient><color>0.1 0.2 0.3</color></ambient></technique_common></light>"
        "<light id=\"amb2\"><technique_common><ambient><color>0.1 0.1 0.1</color></ambient></technique_common></light>"
        "<light id=\"odd\"><technique_common><area/></technique_common></light>"
        "</library_lights>";
    ASSERT_TRUE(ReadDocument(Document("<node id=\"s\"><instance_light url=\"#sun\"/></node>"
                                      "<node id=\"p\"><instance_light url=\"#spot\"/></node>"
                                      "<node id=\"a\"><instance_light url=\"#amb\"/></node>"
                                      "<node id=\"b\"><instance_light url=\"#amb2\"/></node>"
                                      "<node id=\"o\"><instance_light url=\"#odd\"/></node>",
                                      "", lights)));
    DezLight* sun = Find("s")->GetLight();
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->LightType.Get(), DezLight::eInfinite);
    EXPECT_EQ(sun->Color.Get(), DezDouble3(1, 0.5, 0.25));
    // Intensity is scaled by 100 on the way in: 0.5 in the file becomes 50 in the light.
    EXPECT_EQ(sun->Intensity.Get(), 50.0);
    DezLight* spot = Find("p")->GetLight();
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->LightType.Get(), DezLight::eSpot);
    EXPECT_EQ(spot->OuterAngle.Get(), 30.0);
    // Ambient-only lights make no light and add up in the scene's ambient colour.
    EXPECT_EQ(Find("a")->GetLight(), nullptr);
    // Red is 0.1 + 0.1 = 0.2 and blue is 0.3 + 0.1 = 0.4, with nothing left over from an earlier
    // ambient colour. The tolerance is needed because these decimals have no exact binary form.
    const DezColor ambient = mScene->GetGlobalSettings()->GetAmbientColor();
    EXPECT_NEAR(ambient.mRed, 0.2, 1e-12);
    EXPECT_NEAR(ambient.mBlue, 0.4, 1e-12);
    // A light of unknown type costs only the attribute; its node must still be imported, since the
    // lookup result is used directly.
    EXPECT_EQ(Find("o")->GetLight(), nullptr);
    for (const char* note : {"Unknown light type: area", "Unsupported light attribute <linear_attenuation> on light \"spot\"",
                             "Unsupported light parameter (MAYA technique): <glow> on light element \"sun\""})
        EXPECT_NE(Notes().find(note), std::string::npos) << note << "\n" << Notes();
}

using ColladaCamerasWriter = ColladaTest;

TEST_F(ColladaCamerasWriter, CamerasAndTheirWayBack)
{
    // With no name of its own, the camera is expected to take its id from its node: "view" gives
    // "view-camera".
    DezCamera* camera = DezCamera::Create(mScene, "");
    camera->SetApertureHeight(1.0);
    camera->SetApertureWidth(1.5);
    camera->ApertureMode.Set(DezCamera::eHorizAndVert);
    camera->FieldOfViewX.Set(40.0);
    camera->FieldOfViewY.Set(30.0);
    AddNode(mScene, "view", camera);
    DezCamera* focal = DezCamera::Create(mScene, "focal");
    // This camera is described by a focal length, but the file is expected to hold the horizontal
    // angle computed from it.
    focal->ApertureMode.Set(DezCamera::eFocalLength);
    focal->FocalLength.Set(35.0);
    AddNode(mScene, "lens", focal);
    DezCamera* ortho = DezCamera::Create(mScene, "ortho");
    ortho->CameraProjectionType.Set(DezCamera::eOrthogonal);
    ortho->OrthoZoom.Set(3.0);
    AddNode(mScene, "top", ortho);
    const std::string text = WriteDocument();
    // Pieces that span a line break also pin order and indentation: with both angles, <yfov> is
    // followed directly by <znear>, while a single angle is followed by <aspect_ratio>. Apertures
    // go from inches to centimetres, so 1.5 becomes 3.810000.
    for (const std::string& piece :
         {std::string("<camera id=\"view-camera\" name=\"view-camera\">"), std::string("<xfov sid=\"xfov\">40.000000</xfov>"),
          std::string("<yfov sid=\"yfov\">30.000000</yfov>\n            <znear sid=\"znear\">"),
          std::string("<vertical_aperture>2.540000</vertical_aperture>"),
          std::string("<horizontal_aperture>3.810000</horizontal_aperture>"),
          "<xfov sid=\"xfov\">" + std::string(DezString(focal->ComputeFieldOfView(35.0)).Buffer()) +
              "</xfov>\n            <aspect_ratio>",
          std::string("<orthographic>\n            <xmag sid=\"xmag\">3.000000</xmag>\n            <aspect_ratio>"),
          std::string("<instance_camera url=\"#view-camera\"/>")})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;

    // Read back: the apertures come back as they were, to six decimals of a centimetre.
    mScene = DezScene::Create(mManager, "again");
    ASSERT_TRUE(ReadDocument(text));
    DezCamera* again = Find("view")->GetCamera();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ApertureMode.Get(), DezCamera::eHorizAndVert);
    // An exact match would fail: the file says 2.540000 and the reader divides by the widened
    // 2.54f, giving about 1.000000015.
    EXPECT_NEAR(again->GetApertureHeight(), 1.0, 1e-6);
    EXPECT_NEAR(again->GetApertureWidth(), 1.5, 1e-6);
    EXPECT_EQ(again->FieldOfViewY.Get(), 30.0);
    ASSERT_NE(Find("lens")->GetCamera(), nullptr);
    // The focal length mode does not survive the trip. Only <xfov> is in the file, so the camera
    // returns in horizontal mode with an equivalent angle.
    EXPECT_EQ(Find("lens")->GetCamera()->ApertureMode.Get(), DezCamera::eHorizontal);
    // `focal` was created in the first scene, so that scene must still exist after mScene is
    // pointed at the new one.
    EXPECT_NEAR(Find("lens")->GetCamera()->FieldOfView.Get(), focal->ComputeFieldOfView(35.0), 1e-6);
}

TEST_F(ColladaCamerasWriter, LightsAndTheirWayBack)
{
    DezLight* spot = DezLight::Create(mScene, "Spot");
    spot->LightType.Set(DezLight::eSpot);
    spot->Intensity.Set(50.0);
    spot->OuterAngle.Set(45.0);
    spot->Color.Set(DezDouble3(1, 0.5, 0));
    AddNode(mScene, "s", spot);
    // A second node with the same light, to check that sharing survives both writing and reading.
    AddNode(mScene, "s2", spot);
    // Neither name nor type is set, so the expected output shows the defaults: an id made from the
    // node name, "p-light", and a <point> element.
    DezLight* point = DezLight::Create(mScene, "");
    AddNode(mScene, "p", point);
    const std::string text = WriteDocument();
    for (const char* piece :
         {"<light id=\"Spot\" name=\"Spot\">", "<color sid=\"color\">1.000000 0.500000 0.000000</color>",
          "<falloff_angle sid=\"angle\">45.000000</falloff_angle>", "<technique profile=\"MAYA\">",
          "<intensity sid=\"intensity\">0.500000</intensity>", "<light id=\"p-light\" name=\"p-light\">",
          "<point>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    // First and last match being the same position means the shared light is written once. The
    // loop above has already shown that there is a match, so two failed searches cannot pass as
    // equal.
    EXPECT_EQ(text.find("<light id=\"Spot\""), text.rfind("<light id=\"Spot\""));

    mScene = DezScene::Create(mManager, "again");
    ASSERT_TRUE(ReadDocument(text));
    DezLight* again = Find("s")->GetLight();
    ASSERT_NE(again, nullptr);
    // Compares pointers, not values: both nodes must refer to one light object instead of two
    // equal copies.
    EXPECT_EQ(again, Find("s2")->GetLight());
    // The writer divides by 100 and the reader multiplies back: 50 is stored as 0.500000, which
    // loses nothing at six decimals.
    EXPECT_EQ(again->Intensity.Get(), 50.0);
    EXPECT_EQ(again->OuterAngle.Get(), 45.0);
}
