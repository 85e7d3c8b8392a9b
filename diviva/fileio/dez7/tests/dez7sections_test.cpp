// Documents, references, definitions with templates, the objects' order and the
// connections of a written file.
#include "dez7writefixture.h"

#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezlight.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{
/// The "ObjectType" records of the definitions: name and count, in order.
std::vector<std::string> TypeCounts(const std::string& definitions)
{
    // Each entry has the form "name=count", such as "Model=3". The text must hold a "Count: "
    // after each type name, since a missing one is not handled.
    std::vector<std::string> types;
    for (size_t at = definitions.find("\tObjectType: \""); at != std::string::npos;
         at = definitions.find("\tObjectType: \"", at + 1))
    {
        // 14 is the length of the searched text: a tab, "ObjectType:", a blank and the opening
        // quote.
        size_t nameStart = at + 14;
        std::string name = definitions.substr(nameStart, definitions.find('"', nameStart) - nameStart);
        size_t count = definitions.find("Count: ", at);
        // 7 skips "Count: "; the number runs up to the end of its line.
        types.push_back(name + "=" + definitions.substr(count + 7, definitions.find('\n', count) - count - 7));
    }
    return types;
}
} // namespace

// Checks the counts by type, their total and the choice of templates. Both cameras and the light
// count as NodeAttribute, whose one template comes from the camera because that is the first class
// met.
TEST_F(Dez7WriterTest, DefinitionsCountTypesAndWriteOneTemplateFromTheFirstClass)
{
    DezNode* a = AddNode("a");
    a->SetNodeAttribute(DezCamera::Create(mScene, "cam1"));
    DezNode* b = AddNode("b");
    b->SetNodeAttribute(DezCamera::Create(mScene, "cam2"));
    DezNode* c = AddNode("c");
    c->SetNodeAttribute(DezLight::Create(mScene, "light"));
    DezNode* hidden = AddNode("hidden");
    // Clearing the savable flag separates the two rules checked below: this node is missing from
    // the count but present among the objects.
    hidden->SetObjectFlags(DezObject::eSavable, false);
    DezScene* nested = DezScene::Create(mScene, "nested");
    DezGenericNode::Create(nested, "g");

    std::string text = WriteFile(mScene);
    std::string definitions = Section(text, "Definitions");
    // Root node, the non-savable node and the nested scene are not counted; the
    // nested scene's objects (its own global settings too) are.
    EXPECT_EQ(TypeCounts(definitions),
              (std::vector<std::string>{"GlobalSettings=2", "Model=3", "NodeAttribute=3", "GenericNode=1"}))
        << definitions;
    // The sum of the counts above: 2 + 3 + 3 + 1.
    EXPECT_NE(definitions.find("\tCount: 9\n"), std::string::npos);
    EXPECT_EQ(Count(definitions, "PropertyTemplate: "), 2); // Model and NodeAttribute
    EXPECT_NE(definitions.find("PropertyTemplate: \"DezCamera\""), std::string::npos);
    EXPECT_EQ(definitions.find("PropertyTemplate: \"DezLight\""), std::string::npos);
    EXPECT_EQ(definitions.find("PluginParameters"), std::string::npos);
    // The nested scene is listed once among the documents and is no object.
    EXPECT_NE(Section(text, "Documents").find("\tCount: 2\n"), std::string::npos);
    // Nodes are written whatever their savable flag; only the count leaves them out.
    EXPECT_NE(Section(text, "Objects").find("Model::hidden"), std::string::npos);
    // Objects of a nested scene name their document in the header, here through the identifier of
    // the nested scene after "Doc".
    EXPECT_NE(Section(text, "Objects").find("GenericNode: " + std::to_string(IdOf(nested->GetSrcObject<DezGenericNode>())) +
                                            ", \"g\", \"GenericNode\", \"Doc\"," +
                                            std::to_string(IdOf(nested)) + " {\n\t\tVersion: 100\n\t}"),
              std::string::npos)
        << Section(text, "Objects");
}

// Calls the record methods of the writer directly on a file of its own, without the sections of a
// full write around them. The records therefore stand at the top level and their fields have a
// single tab.
TEST_F(Dez7WriterTest, NestedDocumentAndCollectionRecords)
{
    DezDocument* nested = DezDocument::Create(mScene, "nested");
    DezScene::Create(mScene, "inner"); // a nested scene is no plain document
    DezCollection* collection = DezCollection::Create(mScene, "set");
    DezWriterDez7_Impl writer(*mManager, mStatus, mSettings);
    DezIO io(DezIO::eBinary64, mStatus);
    io.Dez7Support(true);
    ASSERT_TRUE(io.ProjectCreate(Path("records.dez").c_str(), nullptr, false, false, nullptr));
    // The writer sends its records to this file object, so it must be set before the calls below.
    writer.mIO = &io;
    // A null document is accepted and adds no record, as the count of one below confirms.
    EXPECT_TRUE(writer.WriteDocuments(nullptr));
    EXPECT_TRUE(writer.WriteDocuments(mScene));
    EXPECT_TRUE(writer.WriteCollections(mScene));
    // The file is closed before it is read back, so that the records are complete on disk.
    ASSERT_TRUE(io.ProjectClose()) << mStatus.GetErrorString();
    const std::string text = Read(Path("records.dez"));
    const std::string scene = std::to_string(IdOf(mScene)); // the records' document
    // One record for the plain document; the inner scene and the null call add none.
    EXPECT_EQ(Count(text, "Document: "), 1) << text;
    EXPECT_NE(text.find("Document: " + std::to_string(IdOf(nested)) +
                        ", \"Document::nested\", \"\", \"Doc\"," + scene + " {\n\tVersion: 100\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Collection: " + std::to_string(IdOf(collection)) +
                        ", \"Collection::set\", \"\", \"Doc\"," + scene + " {\n\tVersion: 100\n"),
              std::string::npos)
        << text;
}

TEST_F(Dez7WriterTest, ReferencesAreNamedInOrderInternalOnesWithTheirIdentifier)
{
    SetOption("COLLAPSE EXTERNALS", false); // referents of other documents stay external
    // The owner decides the kind of reference: this document belongs to the manager and becomes
    // external, while the next one lies inside the written scene and becomes internal.
    DezDocument* external = DezDocument::Create(mManager, "E");
    DezDocument* internal = DezDocument::Create(mScene, "I");
    DezObject* e1 = DezGenericNode::Create(external, "e1");
    DezObject* e2 = DezGenericNode::Create(external, "e2");
    DezObject* i1 = DezGenericNode::Create(internal, "i1");
    DezObject* i2 = DezGenericNode::Create(internal, "i2");
    DezObject* i3 = DezGenericNode::Create(internal, "i3");
    std::vector<DezObject*> instances;
    // The order of cloning gives the numbering Reference_1 to Reference_5.
    for (DezObject* o : {e1, e2, i1, i2, i3})
        instances.push_back(o->Clone(DezObject::eReferenceClone, mScene));

    std::string text = WriteFile(mScene);
    std::string references = Section(text, "References");
    const std::string expected =
        "References:  {\n"
        "\tReference: \"Reference_1\", \"External\" {\n\t\tObject: \"e1\"\n\t\tDocumentPath: \"E\"\n\t}\n"
        "\tReference: \"Reference_2\", \"External\" {\n\t\tObject: \"e2\"\n\t\tDocumentPath: \"E\"\n\t}\n"
        "\tReference: \"Reference_3\", \"Internal\" {\n\t\tObject: " +
        std::to_string(IdOf(i1)) +
        ", \"i1\"\n\t\tDocumentPath: \"scene\", \"I\"\n\t}\n"
        "\tReference: \"Reference_4\", \"Internal\" {\n\t\tObject: " +
        std::to_string(IdOf(i2)) +
        ", \"i2\"\n\t\tDocumentPath: \"scene\", \"I\"\n\t}\n"
        "\tReference: \"Reference_5\", \"Internal\" {\n\t\tObject: " +
        std::to_string(IdOf(i3)) + ", \"i3\"\n\t\tDocumentPath: \"scene\", \"I\"\n\t}\n}";
    // The whole section is compared, so an extra, missing or reordered reference fails. External
    // entries hold a name and the document path; internal ones add the identifier, and their path
    // starts at the scene.
    EXPECT_EQ(references, expected);
    // Each instance names its referent.
    std::string objects = Section(text, "Objects");
    // The clone is written under its referent's name, e1, and points to the entry in the
    // References section through "ReferenceTo".
    EXPECT_NE(objects.find("GenericNode: " + std::to_string(IdOf(instances[0])) +
                           ", \"e1\", \"GenericNode\", \"ReferenceTo\", \"Reference_1\" {"),
              std::string::npos)
        << objects;
}

// The scene lists the instance before its referent, and the writer has to turn that order round.
TEST_F(Dez7WriterTest, InstanceIsWrittenAfterItsReferent)
{
    DezDocument* internal = DezDocument::Create(mScene, "I");
    // Created outside the scene, so that the clone can enter the scene first.
    DezObject* referent = DezGenericNode::Create(mManager, "referent");
    DezObject* instance = referent->Clone(DezObject::eReferenceClone, mScene);
    mScene->ConnectSrcObject(referent); // the instance was connected first
    (void)internal;
    std::string objects = Section(WriteFile(mScene), "Objects");
    size_t referentAt = objects.find("GenericNode: " + std::to_string(IdOf(referent)));
    size_t instanceAt = objects.find("GenericNode: " + std::to_string(IdOf(instance)));
    ASSERT_NE(referentAt, std::string::npos) << objects;
    // Needed before the comparison: a missing instance gives npos, the largest value, and the
    // order check would then pass.
    ASSERT_NE(instanceAt, std::string::npos) << objects;
    EXPECT_LT(referentAt, instanceAt);
}

// The document information goes into the header extension, and fields that were not set, such as
// the subject, are written as empty strings.
TEST_F(Dez7WriterTest, SceneInformationGoesIntoTheHeaderExtension)
{
    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "info");
    info->mTitle = "A title";
    info->mAuthor = "someone";
    mScene->SetDocumentInfo(info);
    std::string text = WriteFile(mScene);
    std::string header = Section(text, "DEZHeaderExtension");
    EXPECT_NE(header.find("\tSceneInfo: \"SceneInfo::GlobalInfo\", \"UserData\" {\n\t\tType: \"UserData\"\n\t\tVersion: 100\n"
                          "\t\tMetaData:  {\n\t\t\tVersion: 100\n\t\t\tTitle: \"A title\"\n\t\t\tSubject: \"\"\n"
                          "\t\t\tAuthor: \"someone\"\n"),
              std::string::npos)
        << header;
    // Neither the document information nor the global settings gets a property template.
    EXPECT_EQ(Section(text, "Definitions").find("PropertyTemplate: \"DezDocumentInfo\""), std::string::npos);
    EXPECT_EQ(Section(text, "Definitions").find("PropertyTemplate: \"DezGlobalSettings\""), std::string::npos);
}

// The first letter of a record's kind stands for the source and the second for the destination: O
// for an object, P for a property. E marks the connection whose source is the scene itself.
TEST_F(Dez7WriterTest, ConnectionsOfPropertiesAndNestedDocuments)
{
    DezNode* a = AddNode("a");
    DezNode* b = AddNode("b");
    DezGenericNode* g = DezGenericNode::Create(mScene, "g");
    DezProperty from = DezProperty::Create(g, DezDoubleDT, "from");
    DezProperty to = DezProperty::Create(b, DezDoubleDT, "to");
    to.ConnectSrc(from);                       // PP
    a->LclTranslation.ConnectSrcObject(g);     // OP
    // The root property stands for the object as a whole, so the record holds no destination
    // property name.
    b->mRootProperty.ConnectSrc(from);         // PO
    // The scene as source has no name in the comment and no identifier in the record; only the
    // destination is written.
    a->LclRotation.ConnectSrcObject(mScene);   // EP
    // The nested document is connected to the scene's own identifier, whereas nodes below the root
    // are connected to 0.
    DezDocument* nested = DezDocument::Create(mScene, "sub");

    std::string text = WriteFile(mScene);
    std::string connections = Section(text, "Connections");
    const std::string ida = std::to_string(IdOf(a)), idb = std::to_string(IdOf(b)), idg = std::to_string(IdOf(g));
    for (const std::string& record :
         {"\t;Model::a, Model::RootNode\n\tC: \"OO\"," + ida + ",0\n",
          "\t;Model::b, Model::RootNode\n\tC: \"OO\"," + idb + ",0\n",
          "\t;g, Model::a\n\tC: \"OP\"," + idg + "," + ida + ", \"Lcl Translation\"\n",
          "\t;, Model::a\n\tC: \"EP\"," + ida + ", \"Lcl Rotation\"\n",
          "\t;g, Model::b\n\tC: \"PP\"," + idg + ", \"from\"," + idb + ", \"to\"\n",
          "\t;g, Model::b\n\tC: \"PO\"," + idg + ", \"from\"," + idb + "\n",
          "\t;Document::sub, Scene::scene\n\tC: \"OO\"," + std::to_string(IdOf(nested)) + "," +
              std::to_string(IdOf(mScene)) + "\n"})
        EXPECT_NE(connections.find(record), std::string::npos) << record << "\nin\n" << connections;
    // Every record is preceded by its comment pair.
    EXPECT_EQ(Count(connections, "\tC: "), Count(connections, "\t\n\t;"));
}

// Object names are copied into the comment before each connection, and a comment ends with its
// line. A line break kept in a name would put the rest of it on a line that reads as a record.
TEST_F(Dez7WriterTest, ControlCharactersInCommentsBecomeBlanks)
{
    AddNode("evil\nC: \"OO\",1,2\r");
    std::string text = WriteFile(mScene);
    std::string connections = Section(text, "Connections");
    // The line feed and the final carriage return each become one blank, which explains the blank
    // before the comma.
    EXPECT_NE(connections.find("\t;Model::evil C: \"OO\",1,2 , Model::RootNode\n"), std::string::npos) << connections;
    EXPECT_EQ(Count(connections, "\tC: "), 1);
}

// With the option off, the node is still written but its camera is not. The camera's connection
// has to go as well, or it would name an object that the file does not contain.
TEST_F(Dez7WriterTest, ModelOptionOffLeavesOutAttributesAndTheirConnections)
{
    DezNode* a = AddNode("a");
    DezCamera* camera = DezCamera::Create(mScene, "cam");
    a->SetNodeAttribute(camera);
    SetOption("Model", false);
    std::string text = WriteFile(mScene);
    EXPECT_EQ(Section(text, "Objects").find("NodeAttribute:"), std::string::npos);
    EXPECT_NE(Section(text, "Objects").find("Model::a"), std::string::npos);
    EXPECT_EQ(Section(text, "Connections").find("C: \"OO\"," + std::to_string(IdOf(camera))), std::string::npos);
}
