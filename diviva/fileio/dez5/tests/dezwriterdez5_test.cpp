// The DEZ 5 writer's file creation, driver and summary, and nested documents
// written into a caller's open container.
#include "diviva/fileio/dez5/tests/dez5writefixture.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/fileio/dezcontainer/deznesteddez5.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"

namespace diviva::testing
{

// Writes a root with two children, A (holding B) and C, and checks the result twice: first the
// field tree parsed from the ASCII file, which shows the exact layout, then the scene the DEZ 5
// reader rebuilds from an ASCII and a binary file.
TEST_F(Dez5WriterTest, ModelsAreWrittenParentsFirstAndReadBack)
{
    DezNode* a = AddNode("A");
    AddNode("B", a);
    AddNode("C");
    const Dez6Field file = WriteParsed();
    std::vector<std::string> models;
    for (const Dez6Field* model : file.All("Model"))
        models.push_back(model->mValues.at(0));
    // The root is no "Model" block; each child follows its parent.
    EXPECT_EQ(models, (std::vector<std::string>{"Model::A", "Model::B", "Model::C"}));
    // The ASCII file of a whole scene is a flat list without these blocks. A binary file does get
    // a "Summary", but in an extension section of its own, as SummarySectionOfABinaryFile shows.
    for (const char* absent : {"Definitions", "Objects", "Connections", "Summary"})
        EXPECT_EQ(file.Find(absent), nullptr) << absent;
    const Dez6Field* modelA = ModelOf(file, "A");
    ASSERT_NE(modelA, nullptr);
    EXPECT_EQ(modelA->Find("Version")->Joined(), "194");
    ASSERT_NE(modelA->Find("Children"), nullptr);
    EXPECT_EQ(modelA->Find("Children")->Joined(), "Model::B");
    // A node without children has no "Children" field at all, not an empty one.
    EXPECT_EQ(ModelOf(file, "C")->Find("Children"), nullptr);
    // Every limit automatic: only the three switches.
    EXPECT_EQ(Names(modelA->Find("Limits")), (std::vector<std::string>{"TAuto", "RAuto", "SAuto"}));

    // Both rounds write to the same default name, "out.dez", so each file must be read back before
    // the next round replaces it.
    for (auto mode : {DezWriterDez5::eAscii, DezWriterDez5::eBinary})
    {
        SCOPED_TRACE(mode);
        bool ok = false;
        DezScene* scene = ReadScene(WriteFile(mode), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        DezNode* root = scene->GetRootNode();
        // Two children under the root, not three: B has to come back below A although its block
        // stands beside A's in the file.
        ASSERT_EQ(root->GetChildCount(), 2);
        EXPECT_STREQ(root->GetChild(0)->GetName(), "A");
        ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "B");
        EXPECT_STREQ(root->GetChild(1)->GetName(), "C");
    }
}

// Runs one writer through its refusals in turn. They share mWriteStatus and each check reads the
// latest message, so the order of calls and checks matters.
TEST_F(Dez5WriterTest, DriverFailures)
{
    DezWriterDez5 writer(*mManager, *mExporter, 0, mWriteStatus);
    EXPECT_FALSE(writer.FileClose());
    EXPECT_STREQ(mWriteStatus.GetErrorString(), "File not opened");
    EXPECT_FALSE(writer.Write(nullptr));
    EXPECT_STREQ(mWriteStatus.GetErrorString(), "Invalid document handle");
    EXPECT_FALSE(writer.Write(DezDocument::Create(mManager, "doc")));
    EXPECT_STREQ(mWriteStatus.GetErrorString(), "Document not supported");
    // Without this the status would still hold "Document not supported", and the eSuccess check
    // below could not tell whether the nested calls had left it alone.
    mWriteStatus.Clear();
    // The nested form answers false for those without a message.
    DezIO io(DezIO::eBinary32, mWriteStatus);
    EXPECT_FALSE(writer.Write(nullptr, &io));
    EXPECT_FALSE(writer.Write(DezDocument::Create(mManager, "doc"), &io));
    EXPECT_EQ(mWriteStatus.GetCode(), DezStatus::eSuccess);
    // No file and no container: nothing is written.
    EXPECT_FALSE(writer.Write(mScene));
    EXPECT_STREQ(mWriteStatus.GetErrorString(), "File not created");
    EXPECT_FALSE(writer.IsFileOpen());
}

// Plants an error in the shared status between a successful FileCreate and the Write, so Write is
// the first call to meet it. The write must fail, put its own code and text in place of the
// planted ones, empty its channel records, and leave nothing at the target path.
TEST_F(Dez5WriterTest, AnErrorInTheStatusFailsTheWriteAndLeavesNoFile)
{
    AddNode("A");
    DezWriterDez5 writer(*mManager, *mExporter, 0, mWriteStatus);
    std::string path = Path("failed.dez");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    mWriteStatus.SetCode(DezStatus::eInvalidFile, "earlier trouble");
    EXPECT_FALSE(writer.Write(mScene));
    EXPECT_EQ(mWriteStatus.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(mWriteStatus.GetErrorString(), "Out of disk space");
    EXPECT_TRUE(writer.GetImpl()->mTextureAnimatedChannels.empty());
    EXPECT_TRUE(writer.GetImpl()->mMaterialAnimatedChannels.empty());
    // The file is closed, and a failed write is never renamed onto the target.
    EXPECT_FALSE(writer.FileClose());
    EXPECT_FALSE(writer.IsFileOpen());
    // access returns 0 when the path exists, so any other value means that no file is there.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// Writes a binary file with takes, a title and an empty thumbnail, then walks its "Summary"
// directly through a DezIO, since the importer would not show the raw fields. Each block is
// entered with a pair of Begin calls and left with the matching pair of End calls before its next
// sibling is looked up.
TEST_F(Dez5WriterTest, SummarySectionOfABinaryFile)
{
    AddNode("A");
    AddNode("rig:~dezexport~");
    // Three takes that differ in one point each: "Run" alone has a description, and "Hidden" alone
    // is not selected. Only "Run" is expected under "Takes".
    for (const char* name : {"Default", "Run", "Hidden"})
    {
        DezAnimStack::Create(mScene, name);
        DezTakeInfo take;
        take.mName = name;
        take.mSelect = std::string(name) != "Hidden";
        take.mDescription = std::string(name) == "Run" ? "fast" : "";
        take.mLocalTimeSpan = DezTimeSpan(DezTime(0), DezTime(100));
        mScene->SetTakeInfo(take);
    }
    mScene->ActiveAnimStackName.Set("Run");
    mScene->GetDocumentInfo()->mTitle = "title";
    auto* thumbnail = DezThumbnail::Create(mScene, "");
    mScene->GetDocumentInfo()->SetSceneThumbnail(thumbnail); // size 0: no "Thumbnail"
    SetOption("Export|AdvOptGrp|Dez|Template", false);
    SetOption("Export|AdvOptGrp|Dez|Texture", false);

    bool ok = false;
    const std::string path = WriteFile(DezWriterDez5::eBinary, &ok);
    EXPECT_TRUE(ok) << mWriteStatus.GetErrorString();
    // The option was set to false above, so the write itself has turned it on. The fallback of
    // false keeps a missing option from passing.
    EXPECT_TRUE(mSettings->GetBoolProp("Export|AdvOptGrp|Dez|Template", false));

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, false, nullptr)) << status.GetErrorString();
    // The section has to be opened by its index before the "Summary" field in it can be found.
    ASSERT_EQ(io.ProjectGetExtensionSectionCount(), 1);
    ASSERT_TRUE(io.ProjectOpenExtensionSection(0));
    ASSERT_TRUE(io.FieldReadBegin("Summary"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    // The fallbacks here and below differ from the expected values, for example 0 against 101 or 1
    // against 0, so a field that was left out cannot pass for one that was written.
    EXPECT_EQ(io.FieldReadI("Version", 0), 101);
    EXPECT_EQ(io.FieldReadI("Template", 0), 1);
    EXPECT_EQ(io.FieldReadI("PasswordProtection", 1), 0);
    ASSERT_TRUE(io.FieldReadBegin("ContentCount"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_STREQ(io.FieldReadC("Version", ""), "100"); // a string, not an int
    EXPECT_EQ(io.FieldReadI("Model", 0), 2);
    EXPECT_EQ(io.FieldReadI("Media", -1), 0);
    // The two fallbacks differ on purpose: if both fields were absent, -1 would be compared with
    // -2 and the check would fail. It passes only when the counts are written and equal.
    EXPECT_EQ(io.FieldReadI("Constraint", -1), io.FieldReadI("Character", -2));
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    ASSERT_TRUE(io.FieldReadBegin("SceneInfo"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_EQ(io.FieldGetInstanceCount("Thumbnail"), 0);
    ASSERT_TRUE(io.FieldReadBegin("MetaData"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_STREQ(io.FieldReadC("Title", ""), "title");
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    ASSERT_TRUE(io.FieldReadBegin("Takes"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_STREQ(io.FieldReadC("Current", ""), "Run");
    // "Default" and the unselected take are left out.
    ASSERT_EQ(io.FieldGetInstanceCount("Take"), 1);
    ASSERT_TRUE(io.FieldReadBegin("Take"));
    // Called without a name, this reads the value of the "Take" field itself, the take's name, and
    // so comes before its block is entered.
    EXPECT_STREQ(io.FieldReadC(), "Run");
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_STREQ(io.FieldReadC("Comments", ""), "fast");
    EXPECT_EQ(io.FieldReadTS("LocalTime").GetStop().Get(), 100);
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.ProjectClose();
}

// Writes the same kind of scene under three version strings. Only "DEZ53_MB55" is expected to
// change the scene, leaving a curve node on the translation and an active source pivot on the
// node.
TEST_F(Dez5WriterTest, TheEncodingVersionPreparesTheSceneAndOthersLeaveItAlone)
{
    for (const char* version : {"", "DEZ201000", "DEZ53_MB55"})
    {
        SCOPED_TRACE(version);
        // Each round gets a node of its own, such as "n" or "nDEZ201000", which no earlier write
        // has touched. The temporary string lives until AddNode returns, so its c_str stays valid
        // for the call.
        DezNode* node = AddNode((std::string("n") + version).c_str());
        // The stack and its layer outlive the round, so only the first round makes them.
        if (mScene->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimStack::ClassId)) == 0)
            DezAnimLayer::Create(DezAnimStack::Create(mScene, "Take 001"), "Base");
        WriteFile(DezWriterDez5::eAscii, nullptr, version);
        const bool prepared = std::string(version) == "DEZ53_MB55";
        EXPECT_EQ(node->LclTranslation.GetCurveNode(false) != nullptr, prepared);
        // Starts as a state other than ePivotActive, so a call that leaves it unset counts as not
        // prepared.
        DezNode::EPivotState state = DezNode::ePivotReference;
        node->GetPivotState(DezNode::eSourcePivot, state);
        EXPECT_EQ(state == DezNode::ePivotActive, prepared);
        // Removes the node, as the scene is shared and the next round has to start without it.
        node->Destroy();
    }
}

// ---- Nested documents ----------------------------------------------------------------------

TEST_F(Dez5WriterTest, ANestedDocumentStaysInTheCallersBlock)
{
    DezNode* hips = AddNode("hips");
    AddNode("leg", hips);
    DezSurfacePhong::Create(mScene, "skin");
    DezFileTexture::Create(mScene, "grain");
    const std::string path = Path("outer.dez");
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // Set by the caller before the project is created; this test keeps the container in DEZ 5 mode
    // throughout. The third argument of ProjectCreate is false for an ASCII file, which Parse
    // needs.
    io.SetIsBeforeVersion6(true);
    ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, false, false, nullptr)) << status.GetErrorString();
    const int section = io.ProjectGetCurrentSection();
    // The first round calls a DEZ 5 writer directly, the second goes through the exporter. Both
    // must leave the same models in their block and keep the container in the section it was in.
    for (bool plugged : {false, true})
    {
        io.FieldWriteBegin("PoseScene");
        io.FieldWriteBlockBegin();
        if (plugged)
        {
            // The way the DEZ 6 and 7 writers reach it.
            ASSERT_NE(DezGetNestedDez5(), nullptr);
            EXPECT_TRUE(mExporter->Export(mScene, &io)) << mExporter->GetStatus().GetErrorString();
        }
        else
        {
            DezWriterDez5 writer(*mManager, *mExporter, 0, mWriteStatus);
            EXPECT_TRUE(writer.Write(mScene, &io));
            // The writer has let go of the container after the write, which stays open: the caller
            // still ends the block and closes the project.
            EXPECT_EQ(writer.GetIO(), nullptr);
            EXPECT_FALSE(writer.IsFileOpen());
            // The channel records of the material and texture are gone with the write.
            EXPECT_TRUE(writer.GetImpl()->mTextureAnimatedChannels.empty());
            EXPECT_TRUE(writer.GetImpl()->mMaterialAnimatedChannels.empty());
        }
        EXPECT_EQ(io.ProjectGetCurrentSection(), section);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    // Had a nested write left a block open, this field would land inside it and be missing from
    // the top-level names checked below.
    io.FieldWriteI("After", 1);
    EXPECT_TRUE(io.ProjectClose());

    const Dez6Field file = Parse(path);
    // Two pose scenes, then the caller's own field: nothing leaked out of the blocks.
    std::vector<std::string> names = Names(&file);
    names.erase(std::remove(names.begin(), names.end(), "DEZHeaderExtension"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PoseScene", "PoseScene", "After"}));
    for (const Dez6Field* pose : file.All("PoseScene"))
    {
        std::vector<std::string> models;
        for (const Dez6Field* model : pose->All("Model"))
            models.push_back(model->mValues.at(0));
        EXPECT_EQ(models, (std::vector<std::string>{"Model::hips", "Model::leg"}));
        EXPECT_EQ(pose->Find("Summary"), nullptr);
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

// Builds by hand the fields a DEZ 6 file has around a character pose, nests the scene in
// "PoseScene" through the exporter, and imports the file, once as ASCII and once as binary. The
// hierarchy must come back in the pose's own scene.
TEST_F(Dez5WriterTest, ACharacterPoseOfADez6FileReadsBackWithItsNestedScene)
{
    // The pose scene of a DEZ 6 file as the DEZ 6 writer nests it: the container
    // switched to DEZ 5 mode around the nested write and back.
    DezNode* hips = AddNode("hips");
    AddNode("leg", hips);
    DezAnimLayer::Create(DezAnimStack::Create(mScene, "Walk"), "Base");
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary);
        const std::string path = Path(binary ? "pose_bin.dez" : "pose_ascii.dez");
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 6100;
        ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, binary, false, &info)) << status.GetErrorString();
        // Declares one object of type "Pose", matching the single one under "Objects".
        io.FieldWriteBegin("Definitions");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Version", 100);
        io.FieldWriteI("Count", 1);
        io.FieldWriteBegin("ObjectType");
        io.FieldWriteC("Pose");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Count", 1);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBegin("Objects");
        io.FieldWriteBlockBegin();
        // Values written between the field's begin and its block's begin belong to the field
        // itself: here the object's name and its type.
        io.FieldWriteBegin("Pose");
        io.FieldWriteC("Pose::stance");
        io.FieldWriteC("CharacterPose");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("PoseScene");
        io.FieldWriteBlockBegin();
        // The mode is switched only once "PoseScene" is open and switched back before it is
        // closed, so the begin and the end of the enclosing blocks are written in the same mode.
        io.SetIsBeforeVersion6(true);
        EXPECT_TRUE(mExporter->Export(mScene, &io));
        io.SetIsBeforeVersion6(false);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        ASSERT_TRUE(io.ProjectClose());

        // A separate scene, so that nothing already in mScene can stand in for what the import
        // brings.
        DezScene* read = DezScene::Create(mManager, "read");
        DezImporter* importer = DezImporter::Create(mManager, "");
        ASSERT_TRUE(importer->Initialize(path.c_str(), -1, mSettings)) << importer->GetStatus().GetErrorString();
        EXPECT_TRUE(importer->Import(read)) << importer->GetStatus().GetErrorString();
        importer->Destroy();
        ASSERT_EQ(read->GetCharacterPoseCount(), 1);
        // The cast checks nothing at run time but keeps a null pointer null, so the next line
        // catches a missing pose as well as a missing pose scene.
        auto* pose = static_cast<DezCharacterPose*>(read->GetCharacterPose(0));
        ASSERT_TRUE(pose && pose->GetPoseScene());
        DezNode* root = pose->GetPoseScene()->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetName(), "hips");
        ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "leg");
    }
}

} // namespace diviva::testing
