// Cases waiting for the content import and export (geometry, controllers, materials,
// cameras, lights, animation): the node side of each is built, and the cases are
// enabled when the content arrives.
#include "colladafixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{

// Two one-triangle geometries with the same points and separate ids. The sources, arrays and
// vertices inside carry the geometry's own prefix, because an id may occur once in an XML document
// and a "#" reference has to lead to one element. The test tells the two apart by name.
const char* const kTriangle =
    "<library_geometries>"
    "<geometry id=\"g1\" name=\"g1\"><mesh><source id=\"g1-p\"><float_array id=\"g1-a\" count=\"9\">0 0 0 1 0 0 0 1 0"
    "</float_array><technique_common><accessor source=\"#g1-a\" count=\"3\" stride=\"3\"><param name=\"X\" "
    "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>"
    "</technique_common></source><vertices id=\"g1-v\"><input semantic=\"POSITION\" source=\"#g1-p\"/></vertices>"
    "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g1-v\" offset=\"0\"/><p>0 1 2</p></triangles>"
    "</mesh></geometry>"
    "<geometry id=\"g2\" name=\"g2\"><mesh><source id=\"g2-p\"><float_array id=\"g2-a\" count=\"9\">0 0 0 1 0 0 0 1 0"
    "</float_array><technique_common><accessor source=\"#g2-a\" count=\"3\" stride=\"3\"><param name=\"X\" "
    "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>"
    "</technique_common></source><vertices id=\"g2-v\"><input semantic=\"POSITION\" source=\"#g2-p\"/></vertices>"
    "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g2-v\" offset=\"0\"/><p>0 1 2</p></triangles>"
    "</mesh></geometry></library_geometries>";

} // namespace

using ColladaContent = ColladaTest;

// A node holds one mesh through GetMesh, so of two geometry instances the first stays on the node
// and the second moves to a child made for it. The child takes the name of the instanced geometry,
// "g2", since the document gives it none.
TEST_F(ColladaContent, ASecondInstanceGoesToAnExtraChildNode)
{
    ASSERT_TRUE(ReadDocument(Document("<node id=\"n\"><instance_geometry url=\"#g1\"/><instance_geometry "
                                      "url=\"#g2\"/></node>",
                                      "", kTriangle)));
    DezNode* node = Find("n");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetMesh(), nullptr);
    ASSERT_EQ(node->GetChildCount(), 1);
    EXPECT_STREQ(node->GetChild(0)->GetName(), "g2");
    EXPECT_NE(node->GetChild(0)->GetMesh(), nullptr);
}

// Both nodes must point at one light object, which the pointer comparison checks; two equal copies
// would fail. The light gives a colour and no cone angle, so the defaults have to do for the rest.
TEST_F(ColladaContent, LightsAreSharedAndSpotsTurned)
{
    const std::string lights = "<library_lights><light id=\"spot\"><technique_common><spot><color>1 1 1</color>"
                               "</spot></technique_common></light></library_lights>";
    ASSERT_TRUE(ReadDocument(Document("<node id=\"a\"><instance_light url=\"#spot\"/></node>"
                                      "<node id=\"b\"><instance_light url=\"#spot\"/></node>",
                                      "", lights)));
    ASSERT_NE(Find("a")->GetLight(), nullptr);
    EXPECT_EQ(Find("a")->GetLight(), Find("b")->GetLight());
    // COLLADA spots shine along the local -Z axis. The turn that makes up for it is kept in the
    // post-rotation about X, so the node's own rotation stays free for what the document says.
    const DezVector4 post = Find("a")->GetPostRotation(DezNode::eSourcePivot);
    EXPECT_EQ(post[0], -90.0);
}

// The lookat lists eye (0, 0, 10), interest point (0, 0, 0) and up vector (0, 1, 0). The focus
// distance is the length from eye to interest, here 10. The camera's turn is about Y, unlike the
// spot's about X.
TEST_F(ColladaContent, CameraLookAt)
{
    const std::string cameras = "<library_cameras><camera id=\"cam\"><optics><technique_common><perspective><yfov>45"
                                "</yfov><znear>1</znear><zfar>100</zfar></perspective></technique_common></optics>"
                                "</camera></library_cameras>";
    ASSERT_TRUE(ReadDocument(Document("<node id=\"c\"><lookat>0 0 10 0 0 0 0 1 0</lookat>"
                                      "<instance_camera url=\"#cam\"/></node>",
                                      "", cameras)));
    DezCamera* camera = Find("c")->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->FocusDistance.Get(), 10.0);
    EXPECT_EQ(Find("c")->GetPostRotation(DezNode::eSourcePivot)[1], -90.0);
}

using ColladaContentWriter = ColladaTest;

// Three control points and no polygon are enough for the mesh to be written as a geometry. The
// instance refers to it by the id with "-lib" added, which keeps it apart from the node's id "m".
TEST_F(ColladaContentWriter, MeshNodesInstantiateTheirGeometry)
{
    DezNode* node = DezNode::Create(mScene, "m");
    mScene->GetRootNode()->AddChild(node);
    DezMesh* mesh = DezMesh::Create(mScene, "m");
    mesh->InitControlPoints(3);
    node->SetNodeAttribute(mesh);
    const std::string text = WriteDocument();
    EXPECT_NE(text.find("<instance_geometry url=\"#m-lib\""), std::string::npos) << text;
    EXPECT_NE(text.find("<library_geometries>"), std::string::npos);
}

// An ambient colour that is not black is a global setting, not a node, so the writer makes up a
// light and an instance for it, both under the name SceneAmbient.
TEST_F(ColladaContentWriter, AmbientLightNodeBeforeTheExtra)
{
    mScene->GetGlobalSettings()->SetAmbientColor(DezColor(0, 0, 0.1, 1));
    const std::string text = WriteDocument();
    const size_t ambient = text.find("<instance_light url=\"#SceneAmbient\"/>");
    ASSERT_NE(ambient, std::string::npos) << text;
    // The order matters because the COLLADA schema puts the nodes of a visual scene before its
    // extra elements.
    EXPECT_LT(ambient, text.find("<technique profile=\"MAX3D\">"));
    EXPECT_NE(text.find("<light id=\"SceneAmbient\""), std::string::npos);
}

// A channel that has a curve needs its element in the document even when its value is the default,
// since an animation addresses it by sid.
TEST_F(ColladaContentWriter, AnimatedChannelsAreWrittenAtRest)
{
    DezNode* node = DezNode::Create(mScene, "a");
    mScene->GetRootNode()->AddChild(node);
    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    for (DezPropertyT<DezDouble3>* property : {&node->LclTranslation, &node->LclRotation})
    {
        DezAnimCurveNode* curveNode = layer->CreateCurveNode(*property);
        DezAnimCurve* curve = DezAnimCurve::Create(mScene, "curve");
        // The curve goes to channel 0, which is X, of translation and of rotation; Y and Z stay
        // without one.
        curveNode->ConnectToChannel(curve, 0u);
        curve->KeyModifyBegin();
        curve->KeyAdd(DezTime(0));
        curve->KeyAdd(DezTime(141120000));
        curve->KeyModifyEnd();
    }
    const std::string text = WriteDocument();
    EXPECT_NE(text.find("<translate sid=\"translate\">0.000000 0.000000 0.000000</translate>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<rotate sid=\"rotateX\">1 0 0 0.000000</rotate>"), std::string::npos);
    // RotateY is zero and has no curve, so it is left out, while rotateX with the same zero value
    // is written for its curve. Translation is one element with three numbers, so it cannot be
    // split this way.
    EXPECT_EQ(text.find("sid=\"rotateY\""), std::string::npos);
}
