// Whole scenes through the program: a skinned, textured cube written as DEZ 6 and as
// DEZ 7 gives the same scene text; an animated scene written as DEZ 6 gives its keys,
// and its scene text written back as DEZ 6 and read again gives the same keys.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "converter/tests/programrun.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez6/dezwriterdez6.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cmath>
#include <map>
#include <sstream>

namespace diviva::testing
{

namespace
{

using scenebridge::testing::file_contents;
using scenebridge::testing::import_road_arguments;
using scenebridge::testing::lines_starting;
using scenebridge::testing::run_program;

// Builds a scene in memory, writes it with the DEZ 6 or the DEZ 7 writer and lets the program turn
// the file into scene text. AddNode and AddBone create their objects in mScene, so SetUp must have
// run. Convert takes names relative to the test folder, whereas WriteScene needs the full path of
// the same file.
class Dez6SceneRoadTest : public Dez6ReaderTest
{
protected:
    void SetUp() override
    {
        Dez6ReaderTest::SetUp();
        mScene = DezScene::Create(mManager, "scene");
        // Built as the export road builds scenes: Z-up, centimetres.
        mScene->GetGlobalSettings()->SetAxisSystem(DezAxisSystem(DezAxisSystem::eMayaZUp));
        mScene->GetGlobalSettings()->SetSystemUnit(DezSystemUnit::cm);
    }

    DezNode* AddNode(const char* name, DezNode* parent = nullptr)
    {
        DezNode* node = DezNode::Create(mScene, name);
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        return node;
    }

    // z is relative to the parent: with Hip at 0, a Knee of 1 stands at height 1.
    DezNode* AddBone(const char* name, DezNode* parent, double z)
    {
        DezNode* node = AddNode(name, parent);
        DezSkeleton* bone = DezSkeleton::Create(mScene, name);
        bone->SetSkeletonType(DezSkeleton::eLimbNode);
        node->SetNodeAttribute(bone);
        node->LclTranslation.Set(DezDouble3(0, 0, z));
        return node;
    }

    /// Writes the scene with the DEZ 6 writer (6.1) or the DEZ 7 writer, binary; true on success.
    bool WriteScene(const std::string& path, bool dez6)
    {
        DezStatus status;
        std::string name = path;
        bool ok = false;
        if (dez6)
        {
            DezWriterDez6 writer(*mManager, mSettings, 0, status);
            writer.SetExportMode(DezWriterDez6::eBinary);
            writer.SetFileExportVersion("DEZ201000");
            // Write runs only if FileCreate succeeded, while FileClose runs either way. The export
            // mode and version are set before the file is created.
            ok = writer.FileCreate(name.data()) && writer.Write(mScene);
            writer.FileClose();
        }
        else
        {
            DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eBinary, 0, status);
            ok = writer.FileCreate(name.data()) && writer.Write(mScene);
            writer.FileClose();
        }
        EXPECT_EQ(status.GetCode(), DezStatus::eSuccess) << status.GetErrorString();
        return ok && status.GetCode() == DezStatus::eSuccess;
    }

    /// The scene text the program makes of a file (argument 8 takes animation).
    std::string Convert(const std::string& input, const std::string& output, bool animation = false)
    {
        std::vector<std::string> arguments = import_road_arguments(input, output);
        arguments[7] = animation ? "True" : "False";
        const auto run = run_program(arguments, mDir);
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        EXPECT_EQ(run.errors, "");
        return file_contents(mDir + "/" + output);
    }

    DezScene* mScene = nullptr;
};

/// The fields of a "[...]" line.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    // Cuts off the two brackets, so "[Hierarchy,0,EMPTY,root,-1]" gives "Hierarchy", "0", "EMPTY",
    // "root" and "-1": the kind of line is field 0. The line must not be empty, since substr(1)
    // throws on an empty string.
    std::istringstream in(line.substr(1, line.size() > 2 ? line.size() - 2 : 0));
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

double Number(const std::string& text)
{
    std::istringstream in(text);
    // Reads with a decimal point whatever the global locale is; text that is not a number gives 0.
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    return value;
}

/// The key lines of every kind ("PoseKey", "CameraKey", ...) by node name, kind and
/// frame ("Hip/PoseKey/30"), each with its values after the frame: independent of the
/// order in which the text numbers its nodes and key groups.
std::map<std::string, std::vector<double>> KeysByName(const std::string& text)
{
    // Works in three passes: the hierarchy lines give the name of a node id, the node lines link
    // that id to a key group, and the key lines of the group are then filed under the name. Node
    // names must be unique in the text, since two nodes of one name would write to the same keys.
    std::map<std::string, std::string> names; // node id -> name
    for (const std::string& line : lines_starting(text, "[Hierarchy,"))
        if (const auto f = Fields(line); f.size() > 3)
            names[f[1]] = f[3];
    std::map<std::string, std::string> groups; // "kind/group" -> node name
    // Field 2 is the kind and field 4 the group. Kinds that end in "Key" and are longer than those
    // three letters are taken. The kind is part of the map key, so that a pose group and a camera
    // group of the same number stay apart.
    for (const std::string& line : lines_starting(text, "[Node,"))
        if (const auto f = Fields(line); f.size() > 4 && f[2].size() > 3 && f[2].compare(f[2].size() - 3, 3, "Key") == 0)
            groups[f[2] + "/" + f[4]] = names[f[1]];
    std::map<std::string, std::vector<double>> keys;
    for (const auto& [group, name] : groups)
    {
        const std::string kind = group.substr(0, group.find('/'));
        const std::string index = group.substr(group.find('/') + 1);
        // The comma after the index closes it off, so group 1 does not also pick up the lines of
        // group 10.
        for (const std::string& line : lines_starting(text, "[" + kind + "," + index + ","))
        {
            const auto f = Fields(line);
            std::vector<double> values;
            // Fields 0 to 2 are kind, group and frame, so the values start at 3.
            for (size_t k = 3; k < f.size(); ++k)
                values.push_back(Number(f[k]));
            keys[name + "/" + kind + "/" + f[2]] = values;
        }
    }
    return keys;
}

} // namespace

// One scene in memory goes through both writers, so a difference between the two texts comes from
// the DEZ 6 or the DEZ 7 path and not from the input.
TEST_F(Dez6SceneRoadTest, ASkinnedTexturedCubeGivesTheTextOfItsDez7File)
{
    DezNode* hip = AddBone("Hip", nullptr, 0.0);
    DezNode* knee = AddBone("Knee", hip, 1.0);
    DezNode* body = AddNode("Body");
    DezMesh* mesh = DezMesh::Create(mScene, "BodyMesh");
    mesh->InitControlPoints(8);
    // The bits of the index are the x, y and z of the corner: 5 is binary 101 and lies at (1, 0,
    // 1).
    for (int i = 0; i < 8; ++i)
        mesh->SetControlPointAt(DezVector4(i & 1, (i >> 1) & 1, (i >> 2) & 1, 0), i);
    // The corners of a face run counter-clockwise seen from outside, to agree with faceNormals:
    // for the first face, the edge from 0 to 2 along y crossed with the edge from 2 to 3 along x
    // points to -z.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const DezVector4 faceNormals[6] = {{0, 0, -1, 0}, {0, 0, 1, 0}, {0, -1, 0, 0},
                                       {0, 1, 0, 0},  {-1, 0, 0, 0}, {1, 0, 0, 0}};
    auto* normals = DezLayerElementNormal::Create(mesh, "");
    // One normal per polygon corner, 24 in all, which must be added in the order in which
    // AddPolygon names the corners.
    normals->SetMappingMode(DezLayerElement::eByPolygonVertex);
    auto* uvs = DezLayerElementUV::Create(mesh, "map1");
    uvs->SetMappingMode(DezLayerElement::eByPolygonVertex);
    // The 24 polygon corners share four stored UVs: the index array gets 0 to 3 for each face,
    // pointing into the direct array.
    uvs->SetReferenceMode(DezLayerElement::eIndexToDirect);
    const DezVector2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const DezVector2& uv : corners)
        uvs->GetDirectArray().Add(uv);
    auto* materials = DezLayerElementMaterial::Create(mesh, "");
    materials->SetMappingMode(DezLayerElement::eByPolygon);
    materials->SetReferenceMode(DezLayerElement::eIndexToDirect);
    for (int f = 0; f < 6; ++f)
    {
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int c = 0; c < 4; ++c)
        {
            mesh->AddPolygon(faces[f][c]);
            normals->GetDirectArray().Add(faceNormals[f]);
            uvs->GetIndexArray().Add(c);
        }
        mesh->EndPolygon();
        // Faces 0 to 2 get index 0 and faces 3 to 5 index 1. The index counts the node's materials
        // in the order they are added below, so Red has to be added before Blue.
        materials->GetIndexArray().Add(f < 3 ? 0 : 1);
    }
    DezLayer* layer = mesh->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    layer->SetNormals(normals);
    layer->SetUVs(uvs);
    layer->SetMaterials(materials);
    body->SetNodeAttribute(mesh);
    auto* red = DezSurfacePhong::Create(mScene, "Red");
    red->Diffuse.Set(DezDouble3(0.8, 0.1, 0.1));
    auto* blue = DezSurfaceLambert::Create(mScene, "Blue");
    blue->Diffuse.Set(DezDouble3(0.1, 0.1, 0.8));
    body->AddMaterial(red);
    body->AddMaterial(blue);
    // The DEZ 6 writer carries the texture in a texture layer element; the reader
    // must give it back to the material.
    auto* wood = DezFileTexture::Create(mScene, "Wood");
    wood->SetFileName("wood.png");
    red->FindProperty("DiffuseColor").ConnectSrcObject(wood);

    DezSkin* skin = DezSkin::Create(mScene, "BodySkin");
    mesh->AddDeformer(skin);
    for (DezNode* bone : {hip, knee})
    {
        DezCluster* cluster = DezCluster::Create(mScene, bone->GetName());
        cluster->SetLink(bone);
        // The expression i >> 2 & 1 is the z bit. The four upper points take 0.75 from Knee and
        // 0.25 from Hip, the four lower ones the reverse: point 5 has the bit set, which matches
        // Knee. The weights of a point add up to 1.
        for (int i = 0; i < 8; ++i)
            cluster->AddControlPointIndex(i, (i >> 2 & 1) == (bone == knee) ? 0.75 : 0.25);
        // The bone's current global matrix is stored with the cluster, so the bones must already
        // stand in their places.
        cluster->SetTransformLinkMatrix(bone->EvaluateGlobalTransform());
        skin->AddCluster(cluster);
    }

    ASSERT_TRUE(WriteScene(Path("cube6.dez"), true));
    ASSERT_TRUE(WriteScene(Path("cube7.dez"), false));
    const std::string fromDez6 = Convert("cube6.dez", "cube6.txt");
    const std::string fromDez7 = Convert("cube7.dez", "cube7.txt");
    // The text carries the hierarchy, both materials, the polygons' materials and the weights.
    for (const char* part : {"Body", "Hip", "Knee", "Red", "Blue", "wood.png", "[Weight,"})
        EXPECT_NE(fromDez6.find(part), std::string::npos) << part << "\n" << fromDez6;
    // Compares the complete text, so even a difference in numbering or in the order of lines
    // fails.
    EXPECT_EQ(fromDez6, fromDez7);
}

TEST_F(Dez6SceneRoadTest, AnimatedBonesCameraAndLightKeepTheirKeysThroughDez6)
{
    DezNode* hip = AddBone("Hip", nullptr, 0.0);
    DezNode* knee = AddBone("Knee", hip, 10.0);
    DezNode* eye = AddNode("Eye");
    auto* camera = DezCamera::Create(mScene, "Eye");
    eye->SetNodeAttribute(camera);
    eye->LclTranslation.Set(DezDouble3(0, -500, 100));
    DezNode* lamp = AddNode("Lamp");
    auto* light = DezLight::Create(mScene, "Lamp");
    light->Intensity.Set(250.0);
    lamp->SetNodeAttribute(light);
    lamp->LclTranslation.Set(DezDouble3(100, 0, 300));

    DezAnimStack* stack = DezAnimStack::Create(mScene, "Take 001");
    DezAnimLayer* base = DezAnimLayer::Create(mScene, "Base Layer");
    stack->AddMember(base);
    // Puts linear keys on one curve of the base layer. The channel picks a component of a vector
    // property; null is for a property with a single value, such as FocalLength. A failed ASSERT
    // leaves just the lambda and not the test.
    auto keys = [&](DezProperty& property, const char* channel, std::vector<std::pair<double, float>> values) {
        DezAnimCurve* curve = channel ? property.GetCurve(base, channel, true) : property.GetCurve(base, true);
        ASSERT_NE(curve, nullptr);
        curve->KeyModifyBegin();
        for (const auto& [seconds, value] : values)
        {
            DezTime time;
            time.SetSecondDouble(seconds);
            curve->KeySet(curve->KeyAdd(time), time, value, DezAnimCurveDef::eInterpolationLinear);
        }
        curve->KeyModifyEnd();
    };
    keys(hip->LclRotation, "X", {{0.0, 0.0f}, {1.0, 45.0f}, {2.0, 10.0f}});
    keys(knee->LclRotation, "Y", {{0.0, 0.0f}, {1.0, -30.0f}, {2.0, 0.0f}});
    keys(camera->FocalLength, nullptr, {{0.0, 35.0f}, {2.0, 50.0f}});
    DezTimeSpan span;
    DezTime start, stop;
    // The span ends with the last keys, at 2 seconds; its 61 frames, 0 to 60, put second 1 at
    // frame 30.
    stop.SetSecondDouble(2.0);
    span.Set(start, stop);
    stack->SetLocalTimeSpan(span);

    ASSERT_TRUE(WriteScene(Path("anim.dez"), true));
    const std::string text = Convert("anim.dez", "anim.txt", true);
    for (const char* part : {"Hip", "Knee", "Eye", "Lamp"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    // The text written back as DEZ 6.1 and read again gives the same keys.
    std::vector<std::string> back = scenebridge::testing::export_arguments("anim.txt", "back.dez");
    // Element 4 is the export version, here the same one that WriteScene gives the DEZ 6 writer.
    back[4] = "DEZ201000";
    const auto run = run_program(back, mDir);
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const std::string again = Convert("back.dez", "back.txt", true);
    const auto first = KeysByName(text);
    const auto second = KeysByName(again);
    // Two rotated bones and the camera's focal length, over 61 frames each.
    for (const char* key : {"Hip/PoseKey/60", "Knee/PoseKey/30", "Eye/CameraKey/60"})
        EXPECT_EQ(first.count(key), 1u) << key << "\n" << text;
    // The loop above only records a missing key and goes on; this stops the test before at() would
    // throw.
    ASSERT_TRUE(first.count("Eye/CameraKey/60"));
    EXPECT_NEAR(first.at("Eye/CameraKey/60")[2], 50.0, 1e-5); // count, frame number, focal length
    // Equal sizes, together with the lookup of every first key below, make the two sets of keys
    // identical.
    ASSERT_EQ(first.size(), second.size()) << text << "\n----\n" << again;
    for (const auto& [key, values] : first)
    {
        SCOPED_TRACE(key);
        ASSERT_EQ(second.count(key), 1u);
        const std::vector<double>& other = second.at(key);
        ASSERT_EQ(values.size(), other.size());
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR(values[k], other[k], 1e-5) << k;
    }
}

} // namespace diviva::testing
