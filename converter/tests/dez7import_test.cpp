// The import road over DEZ 7 files: a scene written by the DEZ 7 writer (binary
// and ASCII) comes back through the importer and the scene walk as the text that
// the scene in memory gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacephong.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;
using scenebridge::testing::Slurp;

namespace
{

struct Dez7ImportTest : SceneFixture
{
    std::string Extract(DezScene* scene)
    {
        MyDictionaries d;
        EXPECT_TRUE(extract_scene(scene, MyImportOptions(), "in.dez", d));
        MyTextWriter out;
        save_scene_text(out, d);
        return out.text();
    }
};

// The import road brings a Y-up scene in metres to Z-up and centimetres; the export
// road's "OpenGL" step brings a Z-up scene to Y-up. A top node's global placement
// follows the axis change and the unit's factor.
TEST_F(Dez7ImportTest, ImportAndExportStepsConvertAxisAndUnit)
{
    DezGlobalSettings* settings = mScene->GetGlobalSettings();
    settings->SetAxisSystem(DezAxisSystem(DezAxisSystem::eMayaYUp));
    settings->SetSystemUnit(DezSystemUnit::m);
    DezNode* top = Add("Top", 'n');
    Move(top, 1, 2, 3);
    convert_to_z_up_centimetres(mScene);
    EXPECT_TRUE(settings->GetAxisSystem() == DezAxisSystem(DezAxisSystem::eMayaZUp));
    EXPECT_EQ(settings->GetSystemUnit().GetScaleFactor(), 1.0);
    const DezVector4 moved = top->EvaluateGlobalTransform().GetT();
    EXPECT_NEAR(moved[0], 100.0, 1e-9);
    EXPECT_NEAR(moved[1], -300.0, 1e-9);
    EXPECT_NEAR(moved[2], 200.0, 1e-9);

    // A scene already Z-up in centimetres is left as it is.
    convert_to_z_up_centimetres(mScene);
    const DezVector4 kept = top->EvaluateGlobalTransform().GetT();
    EXPECT_NEAR(kept[1], -300.0, 1e-9);

    convert_to_opengl(mScene);
    EXPECT_TRUE(settings->GetAxisSystem() == DezAxisSystem::OpenGL);
    const DezVector4 back = top->EvaluateGlobalTransform().GetT();
    EXPECT_NEAR(back[0], 100.0, 1e-9);
    EXPECT_NEAR(back[1], 200.0, 1e-9);
    EXPECT_NEAR(back[2], 300.0, 1e-9);
}

/// Writes the scene as a DEZ 7 file (0 binary, 1 ASCII), converts it to text; the text.
std::string RoundTrip(DezManager* manager, DezScene* scene, int writer)
{
    std::string dezText = ::testing::TempDir() + "dez7importXXXXXX";
    char* dez = dezText.data();
    const int fd = mkstemp(dez);
    if (fd < 0)
        return "<no file>";
    close(fd);
    const std::string dezPath = std::string(dez) + ".dez";
    const std::string txtPath = std::string(dez) + ".txt";
    DezExporter* exporter = DezExporter::Create(manager, "");
    EXPECT_TRUE(exporter->Initialize(dezPath.c_str(), writer));
    EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().GetErrorString();
    exporter->Destroy();
    EXPECT_EQ(import_dez_scene(dezPath, txtPath, false, false, false, false, false, false, "OFF"), 0);
    const std::string text = Slurp(txtPath);
    std::remove(dez);
    std::remove(dezPath.c_str());
    std::remove(txtPath.c_str());
    return text;
}

TEST_F(Dez7ImportTest, MeshesMaterialsSkinsAndBlendShapesConvertEndToEnd)
{
    // Built the way the export road builds scenes, Z-up and in centimetres.
    mScene->GetGlobalSettings()->SetAxisSystem(DezAxisSystem(DezAxisSystem::eMayaZUp));
    mScene->GetGlobalSettings()->SetSystemUnit(DezSystemUnit::cm);
    DezNode* rig = Add("Rig", 'n');
    DezNode* bone = Add("Bone", 'b', rig);
    Move(bone, 0, 1, 0);
    DezNode* body = Add("Body", '-');
    DezMesh* mesh = DezMesh::Create(mScene, "BodyMesh");
    mesh->InitControlPoints(4);
    const DezVector4 points[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(points[i], i);
    mesh->BeginPolygon(0);
    for (int i : {0, 1, 2, 3})
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    auto* normals = DezLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    for (int i = 0; i < 4; ++i)
        normals->GetDirectArray().Add(DezVector4(0, 0, 1, 0));
    mesh->GetLayer(0)->SetNormals(normals);
    auto* uvs = DezLayerElementUV::Create(mesh, "map1");
    uvs->SetMappingMode(DezLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(DezLayerElement::eIndexToDirect);
    for (int i = 0; i < 4; ++i)
    {
        uvs->GetDirectArray().Add(DezVector2(points[i][0], points[i][1]));
        uvs->GetIndexArray().Add(i);
    }
    mesh->GetLayer(0)->SetUVs(uvs);
    body->SetNodeAttribute(mesh);
    auto* material = DezSurfacePhong::Create(mScene, "Skin");
    material->Diffuse.Set(DezDouble3(0.8, 0.5, 0.25));
    body->AddMaterial(material);

    DezSkin* skin = DezSkin::Create(mScene, "BodySkin");
    mesh->AddDeformer(skin);
    DezCluster* cluster = DezCluster::Create(mScene, "BoneCluster");
    cluster->SetLink(bone);
    for (int i : {2, 3})
        cluster->AddControlPointIndex(i, 1.0);
    DezAMatrix link;
    link.SetT(DezVector4(0, 1, 0));
    cluster->SetTransformLinkMatrix(link);
    skin->AddCluster(cluster);

    DezBlendShape* blend = DezBlendShape::Create(mScene, "Faces");
    mesh->AddDeformer(blend);
    DezShape* shape = DezShape::Create(mScene, "Raise");
    shape->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        shape->SetControlPointAt(points[i], i);
    shape->SetControlPointAt(DezVector4(1, 1, 0.5, 0), 2);
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "Raise");
    blend->AddBlendShapeChannel(channel);
    channel->AddTargetShape(shape);
    // The text holds what the converter extracts of the scene in memory; the file
    // carrying the mesh, material, skin and blend shape must give the same.
    const std::string expected = Extract(mScene);
    ASSERT_NE(expected.find("Bone"), std::string::npos) << expected;

    for (int writer : {0, 1})
    {
        SCOPED_TRACE(writer);
        EXPECT_EQ(RoundTrip(mManager, mScene, writer), expected);
    }
}

TEST_F(Dez7ImportTest, NullsSkeletonsCamerasAndLightsConvertEndToEnd)
{
    // The scene is built the way the export road builds it, Z-up and in centimetres,
    // so the import road's axis and unit steps leave it as it is.
    mScene->GetGlobalSettings()->SetAxisSystem(DezAxisSystem(DezAxisSystem::eMayaZUp));
    mScene->GetGlobalSettings()->SetSystemUnit(DezSystemUnit::cm);
    DezNode* top = Add("Top", 'n');
    Move(top, 100, -50, 25);
    DezNode* rig = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', rig);
    Move(hip, 0, 0, 100);
    Add("Leg", 'b', hip);
    DezNode* cam = Add("Cam", '-');
    cam->SetNodeAttribute(DezCamera::Create(mScene, "Cam"));
    Move(cam, 0, -500, 100);
    DezNode* lamp = Add("Lamp", '-', top);
    auto* light = DezLight::Create(mScene, "Lamp");
    light->Intensity.Set(250.0);
    lamp->SetNodeAttribute(light);
    const std::string expected = Extract(mScene);

    for (int writer : {0, 1})
    {
        SCOPED_TRACE(writer);
        EXPECT_EQ(RoundTrip(mManager, mScene, writer), expected);
    }
}

} // namespace
