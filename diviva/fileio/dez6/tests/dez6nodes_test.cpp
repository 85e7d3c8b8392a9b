// Nodes and node attributes of DEZ 6 files: "Model" fields, attributes made,
// shared or left out by their sub-type, legacy attribute fields, producer cameras,
// camera switchers and the stereo camera's embedded file, in ASCII and binary files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <filesystem>
#include <fstream>

namespace diviva::testing
{

namespace
{

/// A file of "Model" records, each under the scene.
std::vector<Dez6Record> ModelsFile(std::vector<Dez6Record> models)
{
    // Has to be built before the return statement, which moves the models away. The first value of
    // a model is its full name, so "Model::tri" is connected as a child of "Model::Scene".
    std::vector<Dez6Record> connections;
    for (const Dez6Record& model : models)
        connections.push_back(R("Connect", {"OO", model.values[0].text, "Model::Scene"}));
    return {Definitions({"Model"}), B("Objects", {}, std::move(models)), B("Connections", {}, std::move(connections))};
}

/// A "Shading" field holding one character, as writers store it.
Dez6Record Shading(char mode)
{
    // Sets a write callback in place of a name and values. The character is captured by value
    // because the callback runs later, when the file is written.
    Dez6Record record;
    record.write = [mode](DezIO& io) { io.FieldWriteCH("Shading", mode); };
    return record;
}

// Adds the "Model::" prefix itself. Callers pass the bare name, which is also what Child() is
// given to find the node after the read.
Dez6Record Model(const char* name, const char* subType, std::vector<Dez6Record> fields)
{
    return B("Model", {std::string("Model::") + name, subType}, std::move(fields));
}

} // namespace

// Runs its tests on both encodings of the same records. The parameter says whether the file is
// binary, so a test body does not need a loop over the two.
class Dez6NodesTest : public Dez6ReaderTest, public ::testing::WithParamInterface<bool>
{
protected:
    DezScene* Read(const std::vector<Dez6Record>& records)
    {
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, GetParam()), &ok);
        // An EXPECT, because a fatal assertion may only stand in a function that returns void. The
        // scene is returned even after a failed read.
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        return scene;
    }

    // Gives null when the node is missing, has no attribute or has one of another type. A test
    // that expects no attribute therefore checks the node separately, as null alone would not say
    // which case it was.
    template <class T> T* AttributeOf(DezScene* scene, const char* node)
    {
        DezNode* n = Child(scene, node);
        DezNodeAttribute* attribute = n ? n->GetNodeAttribute() : nullptr;
        return attribute && attribute->Is<T>() ? static_cast<T*>(attribute) : nullptr;
    }
};

INSTANTIATE_TEST_SUITE_P(AsciiAndBinary, Dez6NodesTest, ::testing::Bool());

// The rows lie on both sides of a version step: 231 and a missing version correct the inherit
// type, 232 and later do not.
TEST_P(Dez6NodesTest, ModelFieldsSetInheritCorrectionShadingAndCulling)
{
    const struct
    {
        const char* name;
        std::vector<Dez6Record> fields;
        bool correctInherit;
        DezNode::EShadingMode shading;
        // The culling text is matched exactly: "cullingoncw" in lower case leaves culling off.
        int culling;
    } cases[] = {
        {"none", {}, true, DezNode::eHardShading, DezNode::eCullingOff},
        {"v231", {R("Version", {231}), Shading('W')}, true, DezNode::eWireFrame, DezNode::eCullingOff},
        {"v232", {R("Version", {232}), Shading('Z'), R("Culling", {"CullingOnCW"})}, false,
         DezNode::eHardShading, DezNode::eCullingOnCW},
        {"ccw", {R("Version", {300}), Shading('T'), R("Culling", {"CullingOnCCW"})}, false,
         DezNode::eTextureShading, DezNode::eCullingOnCCW},
        {"other", {R("Culling", {"cullingoncw"})}, true, DezNode::eHardShading, DezNode::eCullingOff},
    };
    // All rows go into one file, so a value leaking from one model into the next would also show.
    std::vector<Dez6Record> models;
    for (const auto& c : cases)
        models.push_back(Model(c.name, "Null", c.fields));
    DezScene* scene = Read(ModelsFile(models));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DezNode* node = Child(scene, c.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->mCorrectInheritType, c.correctInherit);
        EXPECT_EQ(node->GetShadingMode(), c.shading);
        EXPECT_EQ(node->mCullingType, c.culling);
        EXPECT_NE(node->GetNodeAttribute(), nullptr);
    }
}

TEST_P(Dez6NodesTest, SubTypesMakeTheirAttributesAndReadTheirLegacyFields)
{
    // "Size" as a direct field and "Size" inside a "Properties" block are treated differently, and
    // "limbNodeProps" has both to show which one counts.
    DezScene* scene = Read(ModelsFile({
        Model("limbNode", "LimbNode", {R("Size", {0.5})}),
        Model("limbNodeProps", "LimbNode", {R("Size", {0.5}), B("Properties", {}, {R("Size", {3.0})})}),
        Model("limb", "Limb", {R("LimbLength", {4.0}), B("Properties", {}, {R("Color", {1.0, 0.0, 0.0})})}),
        Model("root", "Root", {B("Properties", {}, {R("Size", {7.0})})}),
        Model("null", "Null", {B("Properties", {}, {R("Size", {2.0})})}),
        Model("ik", "IKEffector", {R("IKReachTranslation", {25.0})}),
        Model("marker", "Marker",
              {B("Properties", {}, {R("Look", {2}), R("Size", {9.0}), R("Color", {0.0, 0.5, 1.0})})}),
        Model("channelMarker", "OpticalMarker",
              {B("Channel", {"Color"},
                 {B("Channel", {"X"}, {R("Default", {0.25})}), B("Channel", {"Z"}, {R("Default", {0.75})})})}),
        Model("unknown", "NurbsSurface", {}),
        Model("lowerCase", "null", {}),
    }));
    auto* limbNode = AttributeOf<DezSkeleton>(scene, "limbNode");
    ASSERT_NE(limbNode, nullptr);
    EXPECT_EQ(limbNode->GetSkeletonType(), DezSkeleton::eLimbNode);
    // The direct field is scaled by 100: 0.5 in the file becomes 50.
    EXPECT_DOUBLE_EQ(limbNode->Size.Get(), 50.0);
    ASSERT_NE(AttributeOf<DezSkeleton>(scene, "limbNodeProps"), nullptr);
    // The value in the block is taken unscaled and wins over the direct field: 3, neither 50 nor
    // 300.
    EXPECT_DOUBLE_EQ(AttributeOf<DezSkeleton>(scene, "limbNodeProps")->Size.Get(), 3.0);
    auto* limb = AttributeOf<DezSkeleton>(scene, "limb");
    ASSERT_NE(limb, nullptr);
    EXPECT_EQ(limb->GetSkeletonType(), DezSkeleton::eLimb);
    EXPECT_DOUBLE_EQ(limb->LimbLength.Get(), 4.0);
    EXPECT_EQ(limb->GetLimbNodeColor(), DezColor(1.0, 0.0, 0.0));
    ASSERT_NE(AttributeOf<DezSkeleton>(scene, "root"), nullptr);
    EXPECT_DOUBLE_EQ(AttributeOf<DezSkeleton>(scene, "root")->Size.Get(), 7.0);
    ASSERT_NE(AttributeOf<DezNull>(scene, "null"), nullptr);
    EXPECT_DOUBLE_EQ(AttributeOf<DezNull>(scene, "null")->Size.Get(), 2.0);

    // Only an IK effector gets the IK reach properties.
    auto* ik = AttributeOf<DezMarker>(scene, "ik");
    // All three marker sub-types make the same class, so the marker's own type is what tells them
    // apart.
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(ik->GetType(), DezMarker::eEffectorIK);
    EXPECT_TRUE(ik->FindProperty("IK Reach Translation").IsValid());
    EXPECT_TRUE(ik->FindProperty("IK Reach Rotation").IsValid());
    auto* marker = AttributeOf<DezMarker>(scene, "marker");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetType(), DezMarker::eStandard);
    EXPECT_FALSE(marker->FindProperty("IK Reach Translation").IsValid());
    EXPECT_EQ(static_cast<int>(marker->Look.Get()), 2);
    EXPECT_DOUBLE_EQ(marker->Size.Get(), 9.0);
    // The colour is read through FindProperty by its name and as three doubles. The variable is
    // used again for the second marker, whose result overwrites it.
    DezDouble3 color;
    marker->FindProperty("Color").Get(&color, eDezDouble3);
    EXPECT_EQ(color, DezDouble3(0.0, 0.5, 1.0));
    auto* channelMarker = AttributeOf<DezMarker>(scene, "channelMarker");
    ASSERT_NE(channelMarker, nullptr);
    EXPECT_EQ(channelMarker->GetType(), DezMarker::eOptical);
    channelMarker->FindProperty("Color").Get(&color, eDezDouble3);
    // The nested channels supply only X and Z, as 0.25 and 0.75, so the middle component is not
    // checked.
    EXPECT_DOUBLE_EQ(color[0], 0.25);
    EXPECT_DOUBLE_EQ(color[2], 0.75);

    // Sub-types are compared exactly; others leave a plain node.
    for (const char* name : {"unknown", "lowerCase"})
    {
        // The node itself must still be there: an unknown sub-type costs it the attribute, not its
        // place in the scene.
        ASSERT_NE(Child(scene, name), nullptr) << name;
        EXPECT_EQ(Child(scene, name)->GetNodeAttribute(), nullptr) << name;
    }
}

TEST_P(Dez6NodesTest, AttributeNamesAreSharedAndNodeValuesWin)
{
    // The first node makes "NodeAttribute::shared" and sets its size through a node-attribute
    // property; the second shares it, so its own attribute property is skipped.
    DezScene* scene = Read(ModelsFile({
        Model("first", "Null",
              {R("NodeAttributeName", {"NodeAttribute::shared"}),
               P60({R("Property", {"Size", "double", "N", 4.0})})}),
        Model("second", "Null",
              {R("NodeAttributeName", {"NodeAttribute::shared"}),
               P60({R("Property", {"Size", "double", "N", 8.0})})}),
        Model("notAnAttribute", "Null", {R("NodeAttributeName", {"Model::first"})}),
    }));
    auto* first = AttributeOf<DezNull>(scene, "first");
    ASSERT_NE(first, nullptr);
    // Compares addresses, since an equal copy would not prove that the attribute is shared.
    EXPECT_EQ(AttributeOf<DezNull>(scene, "second"), first);
    EXPECT_STREQ(first->GetName(), "shared");
    // The first node's 4 stays, and the second node's 8 is not applied over it.
    EXPECT_DOUBLE_EQ(first->Size.Get(), 4.0);
    EXPECT_EQ(first->GetNodeCount(), 2);
    // Counts the attributes in the scene: two nodes share one, and the third model made none that
    // was left behind.
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezNull::ClassId)), 1);
    ASSERT_NE(Child(scene, "notAnAttribute"), nullptr);
    // "Model::first" names a node and not an attribute, so the model is read but ends up without
    // one.
    EXPECT_EQ(Child(scene, "notAnAttribute")->GetNodeAttribute(), nullptr);
}

TEST_P(Dez6NodesTest, AReferencedAttributeIsClonedForTheNode)
{
    // The third model points to a reference that is not in the file, to show that it still gets an
    // attribute of its own.
    std::vector<Dez6Record> file = ModelsFile({
        Model("original", "Null",
              {R("NodeAttributeName", {"NodeAttribute::original"}), B("Properties", {}, {R("Size", {5.0})})}),
        Model("copy", "Null", {R("NodeAttributeName", {"NodeAttribute::copy"}), R("NodeAttributeRefTo", {"ref"})}),
        Model("unknownReference", "Null",
              {R("NodeAttributeName", {"NodeAttribute::other"}), R("NodeAttributeRefTo", {"nothing"})}),
    });
    // Position 1 is just after the definitions and before the objects, so the name "ref" is
    // declared ahead of the model that uses it.
    file.insert(file.begin() + 1, B("References", {},
                                    {B("Reference", {"ref", "Internal"}, {R("Object", {"NodeAttribute::original"})})}));
    DezScene* scene = Read(file);
    auto* original = AttributeOf<DezNull>(scene, "original");
    auto* copy = AttributeOf<DezNull>(scene, "copy");
    ASSERT_NE(original, nullptr);
    ASSERT_NE(copy, nullptr);
    // A clone and not a share: it has its own address and its own name, but the size of 5 taken
    // from the original.
    EXPECT_NE(copy, original);
    EXPECT_STREQ(copy->GetName(), "copy");
    EXPECT_DOUBLE_EQ(copy->Size.Get(), 5.0);
    auto* other = AttributeOf<DezNull>(scene, "unknownReference");
    ASSERT_NE(other, nullptr);
    // With nothing to clone the attribute starts from the class defaults, so it is measured
    // against a newly made one.
    EXPECT_DOUBLE_EQ(other->Size.Get(), DezNull::Create(mManager, "defaults")->Size.Get());
}

TEST_P(Dez6NodesTest, LightFieldsDependOnTheirVersion)
{
    // The same legacy fields are written with two versions, so the first two lights differ by
    // their version alone.
    const std::vector<Dez6Record> full = {R("Color", {1.0, 0.0, 0.0}), R("Intensity", {50.0}),
                                          R("ConeAngle", {30.0}), R("Fog", {0.5})};
    // Takes the fields by value, so putting the version in front changes a copy and leaves the
    // shared list as it was.
    auto with = [&](int version, std::vector<Dez6Record> fields) {
        fields.insert(fields.begin(), R("LightTypeVersion", {version}));
        return fields;
    };
    DezScene* scene = Read(ModelsFile({
        Model("v201", "Light", with(201, full)),
        Model("v202", "Light", with(202, full)),
        Model("noIntensity", "Light", with(202, {R("LightType", {2}), R("CastLight", {false})})),
        Model("byProperty", "Light", with(202, {P60({R("Property", {"Intensity", "double", "A", 70.0})})})),
    }));
    // Version 201 ignores the legacy fields: intensity 100 and not 50, white and not red. Version
    // 202 reads them, and there a missing intensity or cone angle counts as 0. In "byProperty" the
    // 70 from the property then replaces that 0.
    const struct
    {
        const char* name;
        double intensity;
        double cone;
        DezDouble3 color;
        int type;
        bool cast;
    } cases[] = {
        {"v201", 100.0, DezLight::Create(mManager, "defaults")->OuterAngle.Get(), DezDouble3(1, 1, 1), 0, true},
        {"v202", 50.0, 30.0, DezDouble3(1, 0, 0), 0, true},
        {"noIntensity", 0.0, 0.0, DezDouble3(1, 1, 1), 2, false},
        {"byProperty", 70.0, 0.0, DezDouble3(1, 1, 1), 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* light = AttributeOf<DezLight>(scene, c.name);
        ASSERT_NE(light, nullptr);
        EXPECT_DOUBLE_EQ(light->Intensity.Get(), c.intensity);
        EXPECT_DOUBLE_EQ(light->OuterAngle.Get(), c.cone);
        EXPECT_EQ(light->Color.Get(), c.color);
        EXPECT_EQ(static_cast<int>(light->LightType.Get()), c.type);
        EXPECT_EQ(light->CastLightOnObject.Get(), c.cast);
    }
}

TEST_P(Dez6NodesTest, ProducerCamerasTakeBackTheirOwnLegacyFieldsOnly)
{
    // Writes the attribute's name ahead of the camera's other fields. Two cameras given the same
    // name share one attribute, which the last model below makes use of.
    auto camera = [](const char* name, const char* attribute, std::vector<Dez6Record> fields) {
        fields.insert(fields.begin(), R("NodeAttributeName", {attribute}));
        return Model(name, "Camera", std::move(fields));
    };
    // Puts every camera that carries it at 9, 9, 9, so the checks can tell whether the legacy
    // position or the property had the last word.
    const Dez6Record moved = P60({R("Property", {"Position", "Vector3D", "A", 9.0, 9.0, 9.0})});
    SetImportOption("KeepProducerCamSrcObj", true);
    DezScene* scene = Read(ModelsFile({
        camera("Producer Top", "NodeAttribute::top",
               {R("Position", {1.0, 2.0, 3.0}), R("Up", {0.0, 0.0, -1.0}), R("LookAt", {1.0, 0.0, 3.0}), moved}),
        camera("Top", "NodeAttribute::plain", {R("Position", {1.0, 2.0, 3.0}), moved}),
        // Shares the first camera's attribute: the fields read last (those of "other") are
        // not its own and must not repair it.
        camera("early", "NodeAttribute::early", {R("Position", {4.0, 4.0, 4.0})}),
        camera("other", "NodeAttribute::other", {R("Position", {5.0, 5.0, 5.0})}),
        camera("Producer Front", "NodeAttribute::early", {moved}),
    }));
    // Fetched from the global camera settings, which keep the producer cameras apart from those of
    // the user.
    DezCamera* top = scene->GetGlobalCameraSettings().GetCameraProducerTop();
    ASSERT_NE(top, nullptr);
    // The legacy 1, 2, 3 is put back over the property's 9, 9, 9, because the camera has a
    // producer's name.
    EXPECT_EQ(top->Position.Get(), DezDouble3(1, 2, 3));
    EXPECT_EQ(top->UpVector.Get(), DezDouble3(0, 0, -1));
    EXPECT_EQ(top->InterestPosition.Get(), DezDouble3(1, 0, 3));
    auto* plain = AttributeOf<DezCamera>(scene, "Top");
    ASSERT_NE(plain, nullptr);
    // Has the same fields under an ordinary name, so here the property wins.
    EXPECT_EQ(plain->Position.Get(), DezDouble3(9, 9, 9));
    auto* early = AttributeOf<DezCamera>(scene, "early");
    ASSERT_NE(early, nullptr);
    // The 9s come from "Producer Front", whose property reaches the shared attribute. A result of
    // 5, 5, 5 would mean that the fields of "other" had been used for the repair.
    EXPECT_EQ(early->Position.Get(), DezDouble3(9, 9, 9));
}

TEST_P(Dez6NodesTest, SwitcherNamesFollowTheScenesCameraOrder)
{
    // The switcher lists B before A while the scene has A before B. This difference is what the
    // renumbering below works on.
    DezScene* scene = Read(ModelsFile({
        Model("A", "Camera", {}),
        Model("B", "Camera", {}),
        Model("Camera Switcher", "", {R("CameraId", {2}), R("CameraIndexName", {"Model::B", "Model::A"})}),
    }));
    DezCameraSwitcher* switcher = scene->GetGlobalCameraSettings().GetCameraSwitcher();
    ASSERT_NE(switcher, nullptr);
    ASSERT_EQ(switcher->GetCameraNameCount(), 2u);
    // The names are kept in the switcher's own order and without their "Model::" prefix.
    EXPECT_STREQ(switcher->GetCameraName(0), "B");
    EXPECT_EQ(switcher->CameraIndex.Get(), 2);

    // Keys naming the switcher's list renumber to the scene's cameras A, B.
    DezAnimStack* stack = DezAnimStack::Create(scene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    // The second argument asks for the curve to be made, as the file had no animation for this
    // property.
    DezAnimCurve* curve = switcher->CameraIndex.GetCurve(layer, true);
    ASSERT_NE(curve, nullptr);
    const struct
    {
        float value;
        float expected;
    } keys[] = {{1, 2}, {2, 1}, {3, 3}, {0, 0}};
    for (int k = 0; k < 4; ++k)
    {
        DezTime time;
        // One key a second in rising order keeps the key's index equal to k, which the check after
        // the renumbering relies on.
        time.SetSecondDouble(k);
        curve->KeySetValue(curve->KeyAdd(time), keys[k].value);
    }
    DezReorderCameraSwitcherIndices(*scene);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(curve->KeyGetValue(k), keys[k].expected) << k;
}

TEST_P(Dez6NodesTest, MeshModelsCarryTheirGeometryAndAFailedOneNone)
{
    // Turns off the relaxed check, since the test expects the mesh with a wrong index to be
    // rejected.
    SetImportOption("RelaxedDezCheck", false);
    // A negative index closes a polygon and stands for its positive value less one: -3 is vertex
    // 2. In the second mesh -6 is vertex 5, but there are only the vertices 0 to 2.
    DezScene* scene = Read(ModelsFile({
        Model("tri", "Mesh", {R("Vertices", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0}),
                              R("PolygonVertexIndex", {0, 1, -3})}),
        Model("bad", "Mesh", {R("Vertices", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0}),
                              R("PolygonVertexIndex", {0, 1, -6})}),
    }));
    auto* tri = AttributeOf<DezMesh>(scene, "tri");
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->GetPolygonCount(), 1);
    ASSERT_NE(Child(scene, "bad"), nullptr);
    EXPECT_EQ(Child(scene, "bad")->GetNodeAttribute(), nullptr);
    // Just one mesh may be left, so the rejected geometry is removed from the scene as well as
    // kept off its node.
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezMesh::ClassId)), 1);
}

// Handles binary files only, so it uses the plain fixture and not the one run for both encodings.
TEST_F(Dez6ReaderTest, StereoPrecompFilesAreExtractedOnlyInsideTheMediaFolder)
{
    // Binary files carry the file's bytes; the names come from the camera's properties.
    // The name is cut at a NUL; a name no file system takes is not extracted at all.
    const struct
    {
        // A std::string, because one name has a NUL inside. Its length is passed explicitly, as
        // the constructor would otherwise stop at that NUL. Cut there, the name is just "nul" and
        // the climbing part after it is gone.
        std::string name;
        // The name of 304 characters is longer than the 255 that file systems usually allow for
        // one name. It is not extracted, yet the read as a whole must still succeed.
        bool extracted;
    } cases[] = {{"../escape.bin", true},
                 {"/abs/escape.bin", true},
                 {std::string("nul\0../../escape.bin", 21), true},
                 {std::string(300, 'n') + ".bin", false},
                 {"plain.bin", true}};
    for (const auto& [name, expectExtracted] : cases)
    {
        // The long name is shortened so that a failure message stays readable.
        SCOPED_TRACE(name.size() > 40 ? "long" : name);
        Dez6Record content;
        // The field is written by hand because its value is a block of raw bytes, here the seven
        // characters of "precomp".
        content.write = [](DezIO& io) {
            io.FieldWriteBegin("PrecompFileContent");
            io.FieldWriteR("precomp", 7);
            io.FieldWriteEnd();
        };
        const auto file = ModelsFile({Model(
            "stereo", "CameraStereo",
            {R("Version", {100}), content,
             P60({R("Property", {"PrecompFileName", "KString", "", name}),
                  R("Property", {"RelativePrecompFileName", "KString", "", name})})})});
        // The input lies one level further down, in "deep". A name with a single "../" would then
        // land in the case's own folder, where the search below can see it.
        const std::string sub = mDir + "/case";
        std::filesystem::create_directories(sub + "/deep");
        const std::string input = sub + "/deep/in.dez";
        ASSERT_TRUE(WriteDez6File(input, file, true));
        bool ok = false;
        DezScene* scene = ReadScene(input, &ok);
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        ASSERT_NE(Child(scene, "stereo"), nullptr);
        EXPECT_TRUE(Child(scene, "stereo")->GetNodeAttribute()->Is<DezCameraStereo>());
        // Nothing lands beside the input's folder nor at an absolute path.
        EXPECT_FALSE(std::filesystem::exists(sub + "/escape.bin"));
        EXPECT_FALSE(std::filesystem::exists("/abs/escape.bin"));
        bool extracted = false;
        // Walks everything below the case's folder, so a stray file is noticed wherever it lands
        // there, not just under the names tested above.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sub))
        {
            const std::string path = entry.path().string();
            EXPECT_EQ(path.rfind(sub + "/deep", 0), 0u) << path;
            // The input lies in the same tree and must not count as extracted, and neither does a
            // media folder without files.
            extracted = extracted || (entry.is_regular_file() && path != input);
        }
        EXPECT_EQ(extracted, expectExtracted);
        // Each case needs an empty folder, or a file extracted by an earlier one would make the
        // long name look extracted too.
        std::filesystem::remove_all(sub);
    }
}

} // namespace diviva::testing
