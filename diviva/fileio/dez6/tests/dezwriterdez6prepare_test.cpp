// Scene preparation around a DEZ 6 write and the values it derives: names for
// unnamed objects, area lights, constraint links, hidden properties, legacy
// material values, deformer blocks, and the takes.
#include "diviva/fileio/dez6/tests/dezwriterdez6fixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/deznull.h"

#include <string>

namespace diviva::testing
{
namespace
{

// Writes scenes that need preparing for DEZ 6 and checks both sides: the values found in the file
// and the state of the scene afterwards. A test builds objects in mScene, writes through
// WriteParsed, and reads the tree with Object and Property. Much of the preparation is temporary,
// such as hidden properties, old-style material values and flattened documents, and must be
// undone. Generated names and reversed IK links, in contrast, are still there after the write. The
// constant is one second in the scene's time units.
constexpr long long kSecond = 141120000LL;
/// One second as DEZ 6 files store times.
constexpr long long kFileSecond = 46186158000LL;

// Finds an object block by field and full name, including its prefix such as "Material::Shiny".
// Null means that the section or the object is absent; otherwise the pointer is valid as long as
// `file` is.
const Dez6Field* Object(const Dez6Field& file, const std::string& field, const std::string& name)
{
    const Dez6Field* objects = file.Find("Objects");
    return objects ? objects->Find(field, name) : nullptr;
}

// Unnamed objects receive names built from what they belong to, because the file refers to objects
// by name. The names are still set after the write, so they are read from the scene.
TEST_F(Dez6WriterTest, UnnamedObjectsGetNamesForTheWrite)
{
    DezNode* box = AddNode("Box");
    DezMesh* mesh = DezMesh::Create(mScene, "");
    mesh->InitControlPoints(3);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i)
        mesh->AddPolygon(i);
    box->SetNodeAttribute(mesh);
    DezSkin* skin = DezSkin::Create(mScene, "");
    mesh->AddDeformer(skin);
    DezNode* bone = AddNode("Bone");
    DezNode* tip = AddNode("Tip");
    // The first cluster is unnamed and the second has a name, and they differ in link mode, so
    // naming and the Mode field are both covered.
    DezCluster* first = DezCluster::Create(mScene, "");
    first->SetLink(bone);
    first->SetLinkMode(DezCluster::eNormalize);
    skin->AddCluster(first);
    DezCluster* second = DezCluster::Create(mScene, "Second");
    second->SetLink(tip);
    second->SetLinkMode(DezCluster::eTotalOne);
    skin->AddCluster(second);
    // Node attributes before the lone one: the mesh and the root's and bones' own.
    int before = mScene->GetSrcObjectCount(DezCriteria::ObjectType(DezNodeAttribute::ClassId));
    // This attribute sits on no node, so no node name can be used and it is numbered instead. As
    // the count was taken before it was created, it equals the zero-based position: with three
    // attributes before it, the name is "NodeAttribute 3".
    DezNull* lone = DezNull::Create(mScene, "");

    const Dez6Field file = WriteParsed();
    // rfind with position 0 tests for a prefix, so the name may go on after "Box".
    EXPECT_EQ(std::string(mesh->GetName()).rfind("Box", 0), 0u);
    EXPECT_EQ(std::string(lone->GetName()), "NodeAttribute " + std::to_string(before));
    EXPECT_EQ(std::string(skin->GetName()), "Skin Box");
    // The cluster is named after the bone it links to, not after the mesh.
    EXPECT_EQ(std::string(first->GetName()).rfind("Cluster Bone", 0), 0u);
    // The skin first, then its two clusters.
    const std::vector<const Dez6Field*> deformers = file.Find("Objects")->All("Deformer");
    // The exact count is asserted first, because the lines below index into the list.
    ASSERT_EQ(deformers.size(), 3u);
    EXPECT_EQ(deformers[0]->mValues[1], "Skin");
    EXPECT_EQ(deformers[1]->mValues[1], "Cluster");
    EXPECT_EQ(deformers[2]->mValues[1], "Cluster");
    EXPECT_EQ(deformers[1]->Find("Mode"), nullptr); // normalize writes no mode
    EXPECT_EQ(deformers[2]->Find("Mode")->Joined(), "Total1");
    // The transform is a full 4 x 4 matrix.
    EXPECT_EQ(deformers[1]->Find("Transform")->mValues.size(), 16u);
}

// Area lights are written as type 0 with the angles under their old property names, and the light
// must be unchanged afterwards.
TEST_F(Dez6WriterTest, AreaLightIsWrittenAsPointLightWithOldAngles)
{
    DezNode* lamp = AddNode("Lamp");
    DezLight* light = DezLight::Create(mScene, "LampLight");
    lamp->SetNodeAttribute(light);
    light->LightType.Set(DezLight::eArea);
    // Two different angles show that they are not swapped: the inner 20 becomes "HotSpot" and the
    // outer 40 becomes "Cone angle".
    light->InnerAngle.Set(20.0);
    light->OuterAngle.Set(40.0);
    const Dez6Field file = WriteParsed();
    const Dez6Field* model = Object(file, "Model", "Model::Lamp");
    ASSERT_NE(model, nullptr);
    // Index 3 is the first value of a Property record, after three leading values. The light's
    // properties appear in the model block, since the attribute is written there.
    EXPECT_EQ(Property(model, "LightType")->mValues[3], "0");
    ASSERT_NE(Property(model, "HotSpot"), nullptr);
    EXPECT_EQ(Property(model, "HotSpot")->mValues[3], "20");
    EXPECT_EQ(Property(model, "Cone angle")->mValues[3], "40");
    // The newer light properties must not appear next to the old ones that stand for them.
    for (const char* hidden : {"InnerAngle", "OuterAngle", "AreaLightShape", "EnableBarnDoor", "LeftBarnDoor"})
        EXPECT_EQ(Property(model, hidden), nullptr) << hidden;
    EXPECT_EQ(light->LightType.Get(), DezLight::eArea);
    // The old-style property is added for the write and must be gone again.
    EXPECT_FALSE(light->FindProperty("HotSpot").IsValid());
    // Properties are hidden by marking them as not savable; a mark left behind would lose the
    // angle in later saves.
    EXPECT_FALSE(light->InnerAngle.GetFlag(DezPropertyFlags::eNotSavable));
}

// Properties of types that a format lacks are skipped for that format by a temporary mark: short
// values for DEZ200900 and DEZ200611, pairs of doubles for DEZ200611.
TEST_F(Dez6WriterTest, PropertyTypesHiddenByVersion)
{
    DezNode* node = AddNode("Box");
    DezProperty small = DezProperty::Create(node, DezShortDT, "Small", "", true);
    DezProperty pair = DezProperty::Create(node, DezDouble2DT, "Pair", "", true);
    DezProperty kept = DezProperty::Create(node, DezDoubleDT, "Kept", "", true);
    // This property is hidden from the start. It must stay hidden after the write, so the writer
    // may clear just the marks that it set itself.
    kept.ModifyFlag(DezPropertyFlags::eNotSavable, true);
    struct Case
    {
        const char* version;
        bool small;
        bool pair;
    };
    // One scene serves all passes, so a mark left by DEZ200611 would make the next pass fail.
    // "DEZ200900v7" hides nothing although it begins like "DEZ200900", so a matching start is not
    // enough to hide a type.
    for (const Case& c : {Case{"DEZ201000", true, true}, Case{"DEZ200900", false, true},
                          Case{"DEZ200611", false, false}, Case{"DEZ200900v7", true, true},
                          Case{"DEZ53_MB55", true, true}})
    {
        SCOPED_TRACE(c.version);
        const Dez6Field file = WriteParsed(c.version);
        const Dez6Field* model = Object(file, "Model", "Model::Box");
        ASSERT_NE(model, nullptr);
        // Property gives null for a record that was not written, so presence is compared with the
        // expected flag.
        EXPECT_EQ(Property(model, "Small") != nullptr, c.small);
        EXPECT_EQ(Property(model, "Pair") != nullptr, c.pair);
        EXPECT_EQ(Property(model, "Kept"), nullptr);
        // These marks are checked after each pass, not just at the end, to show which format left
        // one behind.
        EXPECT_FALSE(small.GetFlag(DezPropertyFlags::eNotSavable));
        EXPECT_FALSE(pair.GetFlag(DezPropertyFlags::eNotSavable));
        EXPECT_TRUE(kept.GetFlag(DezPropertyFlags::eNotSavable));
    }
}

// Writing turns the joint links of the constraint around, and they stay that way in the scene.
TEST_F(Dez6WriterTest, IkLinksAreReversed)
{
    DezNode* first = AddNode("Hip");
    DezNode* end = AddNode("Foot");
    DezNode* effector = AddNode("Goal");
    DezConstraintSingleChainIK* ik = DezConstraintSingleChainIK::Create(mScene, "Leg");
    ik->SetFirstJointObject(first);
    ik->SetEndJointObject(end);
    ik->SetEffectorObject(effector);
    // The returned tree is not needed here; the write is done for its effect on the links.
    WriteParsed();
    // The joints are now found on the destination side of their properties. The source side of the
    // first joint is empty, so the link was moved and not doubled.
    EXPECT_EQ(ik->FirstJointObject.GetDstObject(0), first);
    EXPECT_EQ(ik->EndJointObject.GetDstObject(0), end);
    EXPECT_EQ(ik->FirstJointObject.GetSrcObjectCount(), 0);
    // The effector link keeps its direction and is still found by the usual accessor.
    EXPECT_EQ(ik->GetEffectorObject(), effector);
}

// The old material format has values that combine a colour and its factor. They are added before
// the write and removed after it.
TEST_F(Dez6WriterTest, LegacyMaterialValuesExistOnlyForTheWrite)
{
    DezNode* box = AddNode("Box");
    DezSurfacePhong* phong = DezSurfacePhong::Create(mScene, "Shiny");
    phong->FindProperty("DiffuseColor").Set(DezDouble3(0.5, 0.5, 0.5));
    // Colour and factor are multiplied for the old value: 0.5 x 0.5 = 0.25 in each channel of
    // "Diffuse".
    phong->FindProperty("DiffuseFactor").Set(0.5);
    phong->FindProperty("ReflectionColor").Set(DezDouble3(1, 1, 1));
    phong->FindProperty("ReflectionFactor").Set(0.5);
    box->AddMaterial(phong);
    DezSurfaceLambert* lambert = DezSurfaceLambert::Create(mScene, "Matte");
    lambert->FindProperty("TransparentColor").Set(DezDouble3(1, 1, 1));
    // Opacity is the opposite of transparency: 1 - 1 x 0.25 = 0.75.
    lambert->FindProperty("TransparencyFactor").Set(0.25);
    box->AddMaterial(lambert);

    const Dez6Field file = WriteParsed();
    const Dez6Field* shiny = Object(file, "Material", "Material::Shiny");
    ASSERT_NE(shiny, nullptr);
    EXPECT_EQ(shiny->Find("ShadingModel")->Joined(), "phong");
    EXPECT_EQ(shiny->Find("Version")->Joined(), "102");
    struct Case
    {
        const Dez6Field* material;
        const char* name;
        const char* values;
    };
    const Dez6Field* matte = Object(file, "Material", "Material::Matte");
    ASSERT_NE(matte, nullptr);
    for (const Case& c : {Case{shiny, "Diffuse", "0.25,0.25,0.25"}, Case{shiny, "Reflectivity", "0.25"},
                          Case{matte, "Opacity", "0.75"}})
    {
        SCOPED_TRACE(c.name);
        const Dez6Field* record = Property(c.material, c.name);
        ASSERT_NE(record, nullptr);
        std::string values;
        // Values start at index 3. Joining the rest with commas handles a colour with three
        // numbers and a single number alike.
        for (size_t i = 3; i < record->mValues.size(); ++i)
            values += (i > 3 ? "," : "") + record->mValues[i];
        EXPECT_EQ(values, c.values);
    }
    // A Lambert material has no specular part, so no old value may be made up for it.
    EXPECT_EQ(Property(matte, "Specular"), nullptr);
    // The old values must no longer exist as properties of the materials.
    EXPECT_FALSE(phong->FindProperty("Diffuse").IsValid());
    EXPECT_FALSE(lambert->FindProperty("Opacity").IsValid());
}

// Each animation stack apart from "Default" becomes a take whose time span comes from its keys.
TEST_F(Dez6WriterTest, TakesOfEveryStackButDefault)
{
    DezNode* node = AddNode("Runner");
    // The default stack has a layer like the others, so it is its name that keeps it out of the
    // takes.
    DezAnimStack::Create(mScene, "Default")->AddMember(DezAnimLayer::Create(mScene, "DefaultLayer"));
    DezAnimStack* run = DezAnimStack::Create(mScene, "Run Fast");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "RunLayer");
    run->AddMember(layer);
    DezAnimStack* still = DezAnimStack::Create(mScene, "Still");
    still->AddMember(DezAnimLayer::Create(mScene, "StillLayer"));
    // The curve drives the node's rotation alone, which is why the take has a single tree below
    // "Transform".
    DezAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclRotation);
    DezAnimCurve* curve = DezAnimCurve::Create(mScene, "curve");
    curveNode->ConnectToChannel(curve, 0u);
    curve->KeyModifyBegin();
    // Keys at two and three seconds give a span that does not start at zero. KeyAdd returns the
    // index that KeySet needs.
    for (long long t : {2 * kSecond, 3 * kSecond})
        curve->KeySet(curve->KeyAdd(DezTime(t)), DezTime(t), 1.0f);
    curve->KeyModifyEnd();
    // The flags are stored before the write and compared as a whole afterwards, which catches a
    // change in any of them.
    const uint32_t stackFlags = run->GetAllObjectFlags();
    const uint32_t curveFlags = curve->GetAllObjectFlags();

    const Dez6Field file = WriteParsed();
    const Dez6Field* takes = file.Find("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->Find("Take", "Default"), nullptr);
    const Dez6Field* take = takes->Find("Take", "Run Fast");
    ASSERT_NE(take, nullptr);
    // The blank in "Run Fast" becomes an underscore in the file name, while the take keeps the
    // stack's name.
    EXPECT_EQ(take->Find("FileName")->Joined(), "Run_Fast.tak");
    // The span runs from the first key to the last, converted to file units: 92372316000 to
    // 138558474000.
    EXPECT_EQ(take->Find("LocalTime")->Joined(),
              std::to_string(2 * kFileSecond) + "," + std::to_string(3 * kFileSecond));
    const Dez6Field* model = take->Find("Model", "Model::Runner");
    ASSERT_NE(model, nullptr);
    const Dez6Field* channel = model->Find("Channel", "Transform");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->mChildren.size(), 1u); // only the rotation tree
    // A keyless take keeps the span computed so far.
    const Dez6Field* keyless = takes->Find("Take", "Still");
    ASSERT_NE(keyless, nullptr);
    // This depends on the order of the stacks: "Still" comes after "Run Fast" and takes over its
    // span of two to three seconds.
    EXPECT_EQ(keyless->Find("LocalTime")->Joined(), take->Find("LocalTime")->Joined());
    // Animation objects are no objects of the file and keep their flags.
    EXPECT_EQ(file.Path("Objects/AnimationStack"), nullptr);
    EXPECT_EQ(run->GetAllObjectFlags(), stackFlags);
    EXPECT_EQ(curve->GetAllObjectFlags(), curveFlags);
}

// Blanks are replaced one for one, tabs as well as spaces, and runs are not merged: "\t \tRun"
// gives three underscores.
TEST_F(Dez6WriterTest, TakeFileNamesTakeUnderscoresForBlanks)
{
    AddNode("Idle");
    const struct
    {
        const char* stack;
        const char* file;
    } cases[] = {{"Walk\tBack", "Walk_Back.tak"}, {"\t \tRun", "___Run.tak"}, {"Jump", "Jump.tak"}};
    // A layer is added to each stack because a stack without one ends the list of takes.
    for (const auto& c : cases)
        DezAnimStack::Create(mScene, c.stack)->AddMember(DezAnimLayer::Create(mScene, "layer"));
    const Dez6Field file = WriteParsed();
    const Dez6Field* takes = file.Find("Takes");
    ASSERT_NE(takes, nullptr);
    for (const auto& c : cases)
    {
        // The take is looked up by the unchanged stack name, tabs included; the underscores apply
        // to the file name alone.
        const Dez6Field* take = takes->Find("Take", c.stack);
        ASSERT_NE(take, nullptr) << c.file;
        EXPECT_EQ(take->Find("FileName")->Joined(), c.file);
    }
}

// With no keys and no earlier take to supply a span, the times run from zero to one second.
TEST_F(Dez6WriterTest, KeylessTakeSpansOneSecond)
{
    AddNode("Idle");
    DezAnimStack::Create(mScene, "Idle")->AddMember(DezAnimLayer::Create(mScene, "IdleLayer"));
    const Dez6Field file = WriteParsed();
    const Dez6Field* take = file.Path("Takes")->Find("Take", "Idle");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->Find("LocalTime")->Joined(), "0," + std::to_string(kFileSecond));
    EXPECT_EQ(take->Find("ReferenceTime")->Joined(), "0," + std::to_string(kFileSecond));
}

// The writer stops at the first stack without a layer: its take is begun with a file name but has
// no times, and later stacks are not written.
TEST_F(Dez6WriterTest, StackWithoutLayerEndsTheTakes)
{
    AddNode("Idle");
    DezAnimStack::Create(mScene, "Empty");
    DezAnimStack::Create(mScene, "Later")->AddMember(DezAnimLayer::Create(mScene, "LaterLayer"));
    const Dez6Field file = WriteParsed(); // balanced blocks
    const Dez6Field* takes = file.Find("Takes");
    ASSERT_NE(takes, nullptr);
    const Dez6Field* empty = takes->Find("Take", "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Find("FileName")->Joined(), "Empty.tak");
    EXPECT_EQ(empty->Find("LocalTime"), nullptr);
    // "Later" has a layer and would be written on its own; it is missing because it follows the
    // empty stack.
    EXPECT_EQ(takes->Find("Take", "Later"), nullptr);
    // Stopping early affects the takes alone: the Version5 section is still in the file.
    EXPECT_NE(file.Find("Version5"), nullptr);
}

// An instance of an object of another document names it through the References
// section and writes only the values that differ from it.
TEST_F(Dez6WriterTest, ReferencesToOtherDocuments)
{
    // The library is created in the manager and not added to the scene, so the object in it counts
    // as external.
    DezDocument* library = DezDocument::Create(mManager, "Library");
    DezGenericNode* referent = DezGenericNode::Create(library, "Lamp");
    // Both properties start at 1.0 on the original, so a difference can come just from the change
    // made to the instance below.
    for (const char* name : {"Same", "Changed"})
    {
        DezProperty p = DezProperty::Create(referent, DezDoubleDT, name, "", true);
        p.ModifyFlag(DezPropertyFlags::eUserDefined, true);
        p.Set(1.0);
    }
    DezObject* instance = referent->Clone(DezObject::eReferenceClone, mScene);
    ASSERT_NE(instance, nullptr);
    // Overriding a single property shows the rule: "Changed" (2 against 1) is written, and "Same"
    // is left out.
    instance->FindProperty("Changed").Set(2.0);

    const Dez6Field file = WriteParsed();
    const Dez6Field* reference = file.Path("References")->Find("Reference", "Reference_1");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->Joined(), "Reference_1,External");
    EXPECT_EQ(reference->Find("Object")->Joined(), referent->GetNameWithNameSpacePrefix().Buffer());
    EXPECT_EQ(reference->Find("Document")->Joined(), "Library");
    const Dez6Field* written = file.Find("Objects")->Find("GenericNode");
    ASSERT_NE(written, nullptr);
    // The third and fourth values tie the object to its entry in the References section by the
    // entry's name.
    EXPECT_EQ(written->mValues.size(), 4u);
    EXPECT_EQ(written->mValues[2], "ReferenceTo");
    EXPECT_EQ(written->mValues[3], "Reference_1");
    EXPECT_EQ(Property(written, "Same"), nullptr);
    ASSERT_NE(Property(written, "Changed"), nullptr);
}

// Members of nested documents are written as members of the written one under
// their document path, tied back by "OD", and return home afterwards.
TEST_F(Dez6WriterTest, NestedDocumentsAreFlattenedForTheWrite)
{
    // The nesting is two deep, Props in the scene and Lamps in Props, so the path in a name can
    // have more than one part.
    DezDocument* props = DezDocument::Create(mManager, "Props");
    mScene->AddMember(props);
    DezDocument* lamps = DezDocument::Create(mManager, "Lamps");
    props->AddMember(lamps);
    // The materials are created in the manager and join a document through AddMember, so that
    // document is the home they must return to.
    DezSurfacePhong* bulb = DezSurfacePhong::Create(mManager, "Bulb");
    lamps->AddMember(bulb);
    DezSurfacePhong* shade = DezSurfacePhong::Create(mManager, "Shade");
    props->AddMember(shade);

    const Dez6Field file = WriteParsed();
    // The path of document names goes between the type prefix and the object's name, as in
    // "Props::Lamps::Bulb".
    EXPECT_NE(Object(file, "Material", "Material::Props::Shade"), nullptr);
    EXPECT_NE(Object(file, "Material", "Material::Props::Lamps::Bulb"), nullptr);
    std::vector<std::string> od;
    for (const Dez6Field* connect : file.Find("Connections")->All("Connect"))
        if (connect->mValues[0] == "OD")
            od.push_back(connect->Joined());
    EXPECT_NE(std::find(od.begin(), od.end(), "OD,Material::Props::Shade,Document::Props"), od.end());
    // Name and owning document are checked after the write, because the path prefix and the move
    // into the scene must both be undone.
    EXPECT_STREQ(bulb->GetName(), "Bulb");
    EXPECT_EQ(bulb->GetDocument(), lamps);
    EXPECT_EQ(shade->GetDocument(), props);
}

// Covers the scene-wide settings in the Version5 section, and how bind poses and rest poses
// differ.
TEST_F(Dez6WriterTest, Version5BlockAndPoses)
{
    DezGlobalLightSettings& light = mScene->GetGlobalLightSettings();
    DezColor fog;
    fog.mRed = 0.5;
    // An alpha other than 1 shows that it is not carried over: the last number of the fog colour
    // in the file is 1.
    fog.mAlpha = 0.25;
    light.SetFogColor(fog);
    DezGlobalSettings::TimeMarker first, second;
    first.mName = "Start";
    second.mName = "End";
    // The markers are added in this order and must appear in the same order in the file.
    mScene->GetGlobalSettings()->AddTimeMarker(first);
    mScene->GetGlobalSettings()->AddTimeMarker(second);
    DezNode* node = AddNode("Arm");
    DezPose* bind = DezPose::Create(mScene, "Bind");
    bind->SetIsBindPose(true);
    bind->Add(node, DezMatrix());
    mScene->AddPose(bind);
    DezPose* rest = DezPose::Create(mScene, "Rest");
    // The last argument marks the matrix as local. The file then has "Local" with the value 1, a
    // field that the bind pose does not have.
    rest->Add(node, DezMatrix(), true);
    mScene->AddPose(rest);

    const Dez6Field file = WriteParsed();
    const Dez6Field* version5 = file.Find("Version5");
    ASSERT_NE(version5, nullptr);
    EXPECT_EQ(version5->Path("FogOptions/FogColor")->mValues.back(), "1");
    EXPECT_EQ(version5->Find("ShadowPlanes"), nullptr);
    const std::vector<const Dez6Field*> markers = version5->Find("Settings")->All("TimeMarker");
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0]->Joined(), "Start");
    EXPECT_EQ(markers[1]->Joined(), "End");

    const Dez6Field* bindPose = Object(file, "Pose", "Pose::Bind");
    ASSERT_NE(bindPose, nullptr);
    EXPECT_EQ(bindPose->Find("Type")->Joined(), "BindPose");
    EXPECT_EQ(bindPose->Find("NbPoseNodes")->Joined(), "1");
    // Pose entries refer to their node by its prefixed name, like the connections do.
    EXPECT_EQ(bindPose->Path("PoseNode/Node")->Joined(), "Model::Arm");
    EXPECT_EQ(bindPose->Path("PoseNode/Local"), nullptr);
    const Dez6Field* restPose = Object(file, "Pose", "Pose::Rest");
    ASSERT_NE(restPose, nullptr);
    EXPECT_EQ(restPose->Find("Type")->Joined(), "RestPose");
    EXPECT_EQ(restPose->Path("PoseNode/Local")->Joined(), "1");
    EXPECT_EQ(restPose->Path("PoseNode/Matrix")->mValues.size(), 16u);
}

} // namespace
} // namespace diviva::testing
