// Definitions with their templates, references, the object section and the
// connections of DEZ 6 files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"

namespace diviva::testing
{

namespace
{

// Derived classes match too: a later test passes DezObject::ClassId to the same criteria and gets
// meshes and nodes back.
int CountOf(DezObject* object, const DezClassId& classId)
{
    return object->GetSrcObjectCount(DezCriteria::ObjectType(classId));
}

/// A template of the class setting "Visibility" and adding the user property "extra".
Dez6Record NodeTemplate(double visibility)
{
    // In this grammar the third field of a record holds the flags and the value follows it.
    // "extra" has a fixed value of 7.0, so a test can tell a property that came from the template
    // from one the node has by itself.
    return B("PropertyTemplate", {"DezNode"},
             {P60({R("Property", {"Visibility", "Visibility", "", visibility}),
                   R("Property", {"extra", "double", "U", 7.0})})});
}

} // namespace

// Shows how several "ObjectType" entries with templates for one class are folded together. The
// values are checked through the resulting nodes, the stored templates through the reader's
// implementation, which stays reachable after the read.
TEST_F(Dez6ReaderTest, DefinitionsListTypesOnceAndMergeTemplates)
{
    // Three DezNode templates arrive in file order: Visibility 0.5, an empty block under
    // "Constraint", then 0.75. Neither of the later two may disturb the first. The "Geometry"
    // entry adds a template for an unknown class and one with no property block; both must pass
    // without failing the read.
    const std::vector<Dez6Record> records = {
        B("Definitions", {},
          {R("Version", {100}), B("ObjectType", {"Model"}, {R("Count", {2}), NodeTemplate(0.5)}),
           B("ObjectType", {"Character"}, {}),
           B("ObjectType", {"Constraint"}, {B("PropertyTemplate", {"DezNode"}, {P60({})})}),
           B("ObjectType", {"Model"}, {NodeTemplate(0.75)}),
           B("ObjectType", {"Geometry"}, {B("PropertyTemplate", {"NoSuchClass"}, {P60({})}),
                                          B("PropertyTemplate", {"DezMesh"}, {R("Nothing", {1})})})}),
        B("Objects", {},
          {B("Model", {"Model::own", "Null"}, {P60({R("Property", {"Visibility", "Visibility", "", 1.0})})}),
           B("Model", {"Model::silent", "Null"}, {})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::own", "Model::Scene"}), R("Connect", {"OO", "Model::silent", "Model::Scene"})}),
    };
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* own = Child(scene, "own");
    DezNode* silent = Child(scene, "silent");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(silent, nullptr);
    // The object's own value wins over the template's; silence takes the first template's.
    EXPECT_DOUBLE_EQ(own->Visibility.Get(), 1.0);
    EXPECT_DOUBLE_EQ(silent->Visibility.Get(), 0.5);
    // Neither object record mentions "extra", and "silent" has no property block at all, so the
    // property and its 7.0 can come from the template alone.
    for (DezNode* node : {own, silent})
    {
        DezProperty extra = node->FindProperty("extra");
        ASSERT_TRUE(extra.IsValid());
        double value = 0;
        extra.Get(&value, eDezDouble);
        EXPECT_DOUBLE_EQ(value, 7.0);
    }
    // Templates are looked up by class, not by the object type they stand under: the DezNode ones
    // were listed under both "Model" and "Constraint".
    const ClassTemplateMap& templates = mReader->GetImpl()->mTemplates;
    EXPECT_NE(templates.Find(DezNode::ClassId), nullptr);
    // A template block without property block keeps no template.
    EXPECT_EQ(templates.Find(DezMesh::ClassId), nullptr);
}

// Runs the reference and the definition section one at a time instead of a whole read, so that the
// lists they fill can be examined directly.
TEST_F(Dez6ReaderTest, DefinitionTypeListAndReferenceEntries)
{
    const std::vector<Dez6Record> records = {
        B("Definitions", {},
          {B("ObjectType", {"Model"}, {}), B("ObjectType", {"Character"}, {}), B("ObjectType", {"Constraint"}, {})}),
        B("References", {},
          {B("Reference", {"ext", "External"},
             {R("Object", {"Model::far"}), B("Document", {"A"}, {B("Document", {"B"}, {})})}),
           B("Reference", {"int", "Internal"}, {R("Object", {"Model::near"}), B("Document", {"A"}, {})}),
           R("Reference", {"noBlock", "External"})}),
    };
    DezReaderDez6* reader = OpenReader(Write(records));
    ASSERT_NE(reader, nullptr);
    DezReaderDez6_Impl& impl = *reader->GetImpl();
    // The main section has to be open before the section readers below can look for their fields.
    ASSERT_TRUE(impl.mIO->ProjectOpenMainSection());
    Dez6ObjectTypeList types;
    KTypeReadReferences references;
    DezScene* scene = DezScene::Create(mManager, "s");
    // The references are read first although the file holds the definitions first. A section is
    // therefore found by its name, not by where the previous read stopped.
    ASSERT_TRUE(impl.ReadReferenceSection(scene, references));
    ASSERT_TRUE(impl.ReadDefinitionSection(scene, types));
    // Three types are declared and two are listed: "Character" is left out, and the other two keep
    // their order.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_STREQ(types[0].mTypeName.Buffer(), "Model");
    EXPECT_STREQ(types[1].mTypeName.Buffer(), "Constraint");

    // "noBlock" has no block and yields no entry, so the count is 2 and not 3.
    ASSERT_EQ(references.GetCount(), 2);
    EXPECT_STREQ(references.Get(0).mDocumentRootName.Buffer(), "A");
    // The path joins the names of the nested "Document" blocks from the outside in: "A" holding
    // "B" gives "A::B", while the root name stays "A".
    EXPECT_STREQ(references.Get(0).mDocumentPath.Buffer(), "A::B");
    EXPECT_STREQ(references.Get(0).mObjectName.Buffer(), "Model::far");
    EXPECT_TRUE(references.Get(0).mExternal);
    EXPECT_FALSE(references.Get(1).mExternal);
    // Only the external entry counts as unresolved.
    EXPECT_FALSE(references.AreAllExternalReferencesResolved());
}

TEST_F(Dez6ReaderTest, UnresolvedExternalReferencesAreReportedAndTheReadGoesOn)
{
    const std::vector<Dez6Record> records = {
        B("References", {}, {B("Reference", {"ext", "External"}, {R("Object", {"Model::far"})})}),
        Definitions({"Model"}),
        B("Objects", {}, {B("Model", {"Model::a", "Null"}, {})}),
        B("Connections", {}, {R("Connect", {"OO", "Model::a", "Model::Scene"})}),
    };
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    EXPECT_TRUE(ok);
    // The result and the status are separate signals: the read succeeds while the status still
    // carries a message. Code that tests just the result would miss the unresolved reference.
    EXPECT_STREQ(mReadStatus.GetErrorString(), "Unresolved external references");
    // The sections behind "References" were still processed: the node was made and its connection
    // to the scene applied.
    EXPECT_NE(Child(scene, "a"), nullptr);
}

TEST_F(Dez6ReaderTest, ObjectsFollowTheDefinitionsOrderAndKeepTheirFirstName)
{
    // Models stand before the geometry in this object section, but "Geometry" comes before "Model"
    // in the definitions, so the index check below can tell which of the two orders the reader
    // follows. The two records named "Model::a" differ in sub-type so that they can be told apart
    // afterwards.
    const std::vector<Dez6Record> records = {
        Definitions({"Geometry", "Model", "Foo", "AnimationStack", "Pose"}),
        B("Objects", {},
          {B("Model", {"Model::a", ""}, {}), B("Model", {"Model::a", "Null"}, {}),
           B("Geometry", {"Geometry::g", "Mesh"}, {}), B("Foo", {"Foo::f", "Bar"}, {}),
           B("Unlisted", {"Unlisted::u", ""}, {}), B("AnimationStack", {"AnimStack::take", ""}, {}),
           B("Pose", {"Pose::p", "BindPose"}, {}), R("Model", {"Model::noBlock", "Null"})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::a", "Model::Scene"}), R("Connect", {"OO", "Geometry::g", "Model::a"})}),
    };
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // Geometries are made before nodes: the mesh is the scene's first source.
    const DezCriteria any = DezCriteria::ObjectType(DezObject::ClassId);
    int meshAt = -1, nodeAt = -1;
    // Finds the lowest index of each kind. The root node is passed over because it is a DezNode
    // among the scene's sources too, yet comes from no object record.
    for (int i = 0; i < scene->GetSrcObjectCount(any); ++i)
    {
        DezObject* object = scene->GetSrcObject(any, i);
        if (meshAt < 0 && object->Is<DezMesh>())
            meshAt = i;
        if (nodeAt < 0 && object->Is<DezNode>() && object != scene->GetRootNode())
            nodeAt = i;
    }
    // Both indexes start at -1, which would satisfy this comparison with no mesh present; the mesh
    // count that follows rules that out.
    EXPECT_LT(meshAt, nodeAt);
    // "g" and the mesh the first "a" carries (a "Model" without sub-type reads as "Mesh").
    EXPECT_EQ(CountOf(scene, DezMesh::ClassId), 2);
    // Both "a" records make a node; connections reach the first.
    DezNode* a = Child(scene, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_EQ(CountOf(scene, DezNode::ClassId), 3); // the root and both "a"
    // This also tells which "a" was connected: the first brings a mesh of its own and "g" is
    // linked to it, making two, while the "Null" one would have had "g" alone.
    EXPECT_EQ(CountOf(a, DezMesh::ClassId), 2);

    // A type without a class of its own gets one at run time, named after type and sub-type: "Foo"
    // and "Bar" give "Foo_Bar", derived directly from DezObject.
    const DezClassId fooBar = mManager->FindClass("Foo_Bar");
    ASSERT_TRUE(fooBar.IsValid());
    EXPECT_EQ(fooBar.GetParent(), DezObject::ClassId);
    EXPECT_EQ(CountOf(scene, fooBar), 1);
    // The type "Unlisted" is missing from the definitions, so its record makes no object although
    // it has a block like the others.
    EXPECT_EQ(scene->FindSrcObject("u"), nullptr);
    // Here the type is listed, but a record without a block makes no object either.
    EXPECT_EQ(scene->FindSrcObject("noBlock"), nullptr);
    // A stack is placed in the document once; a pose is added to the scene.
    EXPECT_EQ(CountOf(scene, DezAnimStack::ClassId), 1);
    EXPECT_EQ(scene->GetPoseCount(), 1);
}

TEST_F(Dez6ReaderTest, ADocumentThatIsNoSceneReadsConstraintsGenericallyAndNoPoses)
{
    const std::vector<Dez6Record> records = {
        Definitions({"Constraint", "Pose", "Deformer"}),
        B("Objects", {},
          {B("Constraint", {"Constraint::c", "Position"}, {}), B("Pose", {"Pose::p", "BindPose"}, {}),
           B("Deformer", {"Deformer::d", "Skin"}, {})}),
    };
    // A plain DezDocument instead of a DezScene is what this test is about: some kinds of object
    // are handled differently without a scene.
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezReaderDez6* reader = OpenReader(Write(records));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->Read(document)) << mReadStatus.GetErrorString();
    // The naming rule is the one for unknown types. The constraint becomes an object of the class
    // "Constraint_Position", whose parent is DezObject and not DezConstraint.
    const DezClassId generic = mManager->FindClass("Constraint_Position");
    ASSERT_TRUE(generic.IsValid());
    EXPECT_EQ(generic.GetParent(), DezObject::ClassId);
    EXPECT_EQ(CountOf(document, generic), 1);
    // Neither the pose nor the skin turns up among the document's sources, and their absence does
    // not make Read fail.
    EXPECT_EQ(CountOf(document, DezPose::ClassId), 0);
    EXPECT_EQ(CountOf(document, DezSkin::ClassId), 0);
}

TEST_F(Dez6ReaderTest, ModelSubTypeOfAnEmptyRecord)
{
    // The name counts where the record brings no sub-type, and case matters: "Camera Switcher"
    // gives "CameraSwitcher", "camera switcher" falls back to "Mesh". A sub-type that is given,
    // such as "Null", is returned as it stands, even with the switcher's name.
    struct Case
    {
        const char* name;
        const char* subType;
        const char* read;
    } cases[] = {{"Camera Switcher", "", "CameraSwitcher"},
                 {"camera switcher", "", "Mesh"},
                 {"n", "", "Mesh"},
                 {"Camera Switcher", "Null", "Null"}};
    for (const Case& c : cases)
        EXPECT_STREQ(DezReaderDez6_Impl::ModelSubType(DezString(c.name), DezString(c.subType)).Buffer(), c.read)
            << c.name << "/" << c.subType;
}

TEST_F(Dez6ReaderTest, ConnectionKinds)
{
    // The source comes first and the destination second, and a property name follows the object it
    // belongs to. Records that must connect are mixed with ones that must be passed over. "OP" and
    // "PO" stand last, so their success shows that an unusable record does not stop the ones
    // behind it.
    const std::vector<Dez6Record> records = {
        Definitions({"Model"}),
        B("Objects", {}, {B("Model", {"Model::n", "Null"}, {}), B("Model", {"Model::other", "Null"}, {})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::n", "Model::Scene"}), R("Connect", {"oo", "Model::other", "Model::Scene"}),
           R("Connect", {"OO", "Model::other", "Model::missing"}),
           R("Connect", {"PP", "Model::n", "Visibility", "Model::other", "Visibility"}),
           R("Connect", {"PP", "Model::n", "Visibility", "Model::other", "Visibility"}),
           R("Connect", {"PP", "Model::n", "NoSuch", "Model::other", "Visibility"}),
           R("Connect", {"EP", "unused", "Model::n", "Visibility"}),
           R("Connect", {"OP", "Model::other", "Model::n", "Lcl Rotation"}),
           R("Connect", {"PO", "Model::n", "Lcl Scaling", "Model::other"})}),
    };
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* n = Child(scene, "n");
    ASSERT_NE(n, nullptr);
    // "oo" is no kind and a missing name makes nothing: "other" stays off the root.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    // Looked up among the scene's sources and not through the node tree, since no connection
    // placed it under the root.
    auto* other = static_cast<DezNode*>(scene->FindSrcObject("other"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetParent(), nullptr);
    // Three "PP" records aim at this property. The repeated one adds no second source and the one
    // naming "NoSuch" adds none, so one remains.
    EXPECT_EQ(other->Visibility.GetSrcPropertyCount(), 1);
    EXPECT_TRUE(other->Visibility.IsConnectedSrcProperty(n->Visibility));
    EXPECT_EQ(n->Visibility.GetSrcObjectCount(), 1);
    // For "EP" the first name is ignored and the scene itself is the source, which is why "unused"
    // need not name an object.
    EXPECT_EQ(n->Visibility.GetSrcObject(0), scene);
    // The file uses the property's own name with its space, "Lcl Rotation"; LclRotation is the
    // member that holds it.
    EXPECT_TRUE(n->LclRotation.IsConnectedSrcObject(other));
    // When a property is connected to an object, the object's root property takes the connection.
    EXPECT_TRUE(other->mRootProperty.IsConnectedSrcProperty(n->LclScaling));
}

TEST_F(Dez6ReaderTest, ConnectionsToANodeMoveToItsAttributeForDeformersAndTexturesOfLightsAndCameras)
{
    // The objects are built in memory and no file is read, because the function under test works
    // on a pair of pointers.
    DezScene* scene = DezScene::Create(mManager, "s");
    DezNode* meshNode = DezNode::Create(scene, "meshNode");
    DezMesh* mesh = DezMesh::Create(scene, "mesh");
    meshNode->SetNodeAttribute(mesh);
    DezNode* lightNode = DezNode::Create(scene, "lightNode");
    DezLight* light = DezLight::Create(scene, "light");
    lightNode->SetNodeAttribute(light);
    DezNode* bare = DezNode::Create(scene, "bare");
    DezSkin* skin = DezSkin::Create(scene, "skin");
    DezFileTexture* texture = DezFileTexture::Create(scene, "texture");

    // A skin moves from the mesh node to the mesh; on a node without attribute its destination
    // becomes null. A texture moves to the light but stays on the node that carries a mesh. A node
    // as source changes nothing, and a null destination is accepted and stays null.
    struct Case
    {
        DezObject* source;
        DezObject* destination;
        DezObject* expected;
    } cases[] = {
        {skin, meshNode, mesh}, {texture, meshNode, meshNode}, {texture, lightNode, light},
        {skin, bare, nullptr},  {meshNode, lightNode, lightNode}, {skin, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        // The function can replace the destination pointer in the caller, so it gets copies, and
        // the case keeps its originals for the comparison and the failure message.
        DezObject* source = c.source;
        DezObject* destination = c.destination;
        ConvertConnectionSrcDst(source, destination);
        EXPECT_EQ(destination, c.expected) << c.source->GetName() << " to "
                                           << (c.destination ? c.destination->GetName() : "null");
        EXPECT_EQ(source, c.source);
    }
}

TEST_F(Dez6ReaderTest, DocumentNamesAreFixedOnceEvenWhenDocumentsHoldEachOther)
{
    DezDocument* outer = DezDocument::Create(mManager, "Outer");
    DezDocument* inner = DezDocument::Create(mManager, "Inner");
    // With the next line this closes a loop: each document is a source of the other. A walk
    // through nested documents that did not remember where it had been would not end here.
    outer->mRootProperty.ConnectSrcObject(inner);
    inner->mRootProperty.ConnectSrcObject(outer);
    // The name starts with the name of the document that holds the node, and that prefix is what
    // must go.
    DezNode* member = DezNode::Create(mManager, "Inner::member");
    inner->mRootProperty.ConnectSrcObject(member);
    // Checks of the setup: if either link were missing there would be no loop, and the test would
    // prove nothing about ending.
    ASSERT_EQ(outer->GetSrcObjectCount(DezCriteria::ObjectType(DezDocument::ClassId)), 1);
    ASSERT_EQ(inner->GetSrcObjectCount(DezCriteria::ObjectType(DezDocument::ClassId)), 1);
    ASSERT_NE(inner->GetDocument(), nullptr);
    // Started from the outer document although the member sits in the inner one, so the call has
    // to descend to reach it.
    FixDocumentNames(outer);
    EXPECT_STREQ(member->GetName(), "member");
}

} // namespace diviva::testing
