// The DEZ 6 reader frame and read driver: opening, options, statuses, the read
// sequence and the steps a read scene takes.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezlistener.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <clocale>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace diviva::testing
{

namespace
{

/// Two nodes under the root, "b" below "a", with a translation on "a".
std::vector<Dez6Record> TwoNodes()
{
    // Other tests reach into these records by position: index 0 is the document record, 1 the
    // definitions, 2 the objects, and the second child of model "a" is the property block. A new
    // or moved record shifts them. A connection names the child before its parent, so "Model::b",
    // "Model::a" puts "b" below "a".
    return {
        B("Document", {}, {R("Name", {"doc"})}),
        Definitions({"Model"}),
        B("Objects", {},
          {B("Model", {"Model::a", "Null"},
             {R("Version", {232}),
              P60({R("Property", {"Lcl Translation", "Lcl Translation", "A", 1.0, 2.0, 3.0})})}),
           B("Model", {"Model::b", "Null"}, {R("Version", {232})})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::a", "Model::Scene"}), R("Connect", {"OO", "Model::b", "Model::a"})}),
    };
}

/// A "Summary" block of the version with its counts and takes.
Dez6Record Summary(int version, bool templateMark, int models, std::vector<Dez6Record> extra = {})
{
    std::vector<Dez6Record> records{R("Version", {version}), R("Template", {templateMark}),
                                    R("PasswordProtection", {false}),
                                    B("ContentCount", {},
                                      {R("Version", {"100"}), R("Model", {models}), R("Device", {2}),
                                       R("Character", {0}), R("Actor", {0}), R("Constraint", {0}),
                                       R("Media", {4})})};
    records.insert(records.end(), extra.begin(), extra.end());
    return B("Summary", {}, std::move(records));
}

std::vector<std::string> StatisticsItems(DezReaderDez6& reader)
{
    DezStatistics statistics;
    reader.GetStatistics(&statistics);
    std::vector<std::string> items;
    for (int i = 0; i < statistics.GetNbItems(); ++i)
    {
        DezString name;
        int count = 0;
        statistics.GetItemPair(i, name, count);
        items.push_back(std::string(name.Buffer()) + "=" + std::to_string(count));
    }
    return items;
}

// Raises an exception from inside a running read: the scene it is bound to sends the event while
// the reader handles a file reference, and the exception travels up through the reader's own
// calls.
struct ThrowingListener : DezListener
{
    void OnReferenced(const DezEventReferencedDocument&) { throw std::runtime_error("handler failed"); }
};

} // namespace

TEST_F(Dez6ReaderTest, BinaryAndAsciiFilesReadIntoTheScene)
{
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        DezScene* scene = ReadScene(Write(TwoNodes(), binary, binary ? "b.dez" : "a.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        int major = 0, minor = 0, revision = 0;
        mReader->GetVersion(major, minor, revision);
        EXPECT_EQ(major, 6);
        EXPECT_EQ(minor, 1);
        EXPECT_EQ(mReader->GetImportMode(), binary ? 1 : 0);
        // ReadScene creates the scene as "read", so "doc" can only have come from the document
        // record of the file.
        EXPECT_STREQ(scene->GetName(), "doc");
        DezNode* a = Child(scene, "a");
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->GetChildCount(), 1);
        EXPECT_STREQ(a->GetChild(0)->GetName(), "b");
        EXPECT_EQ(a->LclTranslation.Get(), DezDouble3(1, 2, 3));
    }
}


// Takes one reader through open, refused document, closed and closed again. The order matters,
// because the messages tell the states apart: with the file open the null document is the error,
// and after the close it is the missing file.
TEST_F(Dez6ReaderTest, FrameStatusesWithoutFileOrDocument)
{
    DezReaderDez6* reader = OpenReader(Write(TwoNodes()));
    ASSERT_NE(reader, nullptr);
    // A plain open counts statistics but reads no settings.
    DezAxisSystem axis = DezAxisSystem::MayaZUp;
    // Both arguments start at values other than the expected ones, so the checks show that the
    // call writes Y-up and centimetres instead of leaving them alone.
    DezSystemUnit unit = DezSystemUnit::m;
    EXPECT_TRUE(reader->GetAxisInfo(&axis, &unit));
    EXPECT_TRUE(axis == DezAxisSystem::MayaYUp);
    EXPECT_TRUE(unit == DezSystemUnit::cm);
    DezTime::EMode mode = DezTime::eDefaultMode;
    EXPECT_FALSE(reader->GetFrameRate(mode));
    // The definitions block supplies the count, which is why one "Model" is expected although the
    // objects block holds two.
    EXPECT_EQ(StatisticsItems(*reader), (std::vector<std::string>{"Model=1"}));

    EXPECT_FALSE(reader->Read(nullptr));
    EXPECT_STREQ(mReadStatus.GetErrorString(), "Invalid document handle");
    EXPECT_TRUE(reader->FileClose());
    EXPECT_FALSE(reader->IsFileOpen());
    EXPECT_FALSE(reader->FileClose());
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(mReadStatus.GetErrorString(), "File not opened");
    // The message expected next is the same text as the one just checked, so the status is emptied
    // first; otherwise the old text would satisfy the check.
    mReadStatus.Clear();
    EXPECT_FALSE(reader->GetReadOptions(true));
    EXPECT_STREQ(mReadStatus.GetErrorString(), "File not opened");
    // A read without file still empties the scene.
    DezScene* scene = DezScene::Create(mManager, "s");
    DezNode::Create(scene, "old");
    scene->GetRootNode()->AddChild(static_cast<DezNode*>(scene->FindSrcObject("old")));
    EXPECT_FALSE(reader->Read(scene));
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
}

TEST_F(Dez6ReaderTest, SummaryOptionsOfTheLastSectionWin)
{
    Dez6FileExtras extras;
    const Dez6Record takes =
        B("Takes", {}, {R("Current", {"missing"}), B("Take", {"first"}, {R("Comments", {"one"})}),
                        B("Take", {"second"}, {})});
    const Dez6Record info = B("SceneInfo", {"SceneInfo::GlobalInfo"},
                              {R("Type", {"userdata"}), R("Version", {100}),
                               B("MetaData", {}, {R("Version", {100}), R("Title", {"T"})})});
    // The sections differ in the template mark (false, then true) and the model count (3, then 5),
    // and the scene info stands in the second alone. A mark of true with a count of 5 therefore
    // identifies the second section.
    extras.extensions = {{Summary(101, false, 3, {takes})}, {Summary(101, true, 5, {info, takes})}};
    std::vector<Dez6Record> records = TwoNodes();
    // The new definitions go in at index 1 and push the old ones to index 2, where the erase below
    // removes them: the file keeps one definitions block, now with a Video entry besides Model.
    records.insert(records.begin() + 1,
                   B("Definitions", {}, {R("Version", {100}), B("ObjectType", {"Model"}, {R("Count", {1})}),
                                         B("ObjectType", {"Video"}, {R("Count", {1})})}));
    records.erase(records.begin() + 2);
    DezReaderDez6* reader = OpenReader(Write(records, true, "in.dez", extras));
    ASSERT_NE(reader, nullptr);
    // "Model" and "Video" of the definitions keep "Model" and "Media" out; "Device" joins.
    EXPECT_EQ(StatisticsItems(*reader), (std::vector<std::string>{"Model=1", "Video=1", "Device=2"}));
    ASSERT_TRUE(reader->GetReadOptions(true));
    EXPECT_TRUE(mSettings->GetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Template", false));
    EXPECT_EQ(mSettings->GetIntProp("Import|AdvOptGrp|FileFormat|Dez|Model_Count", 0), 5);
    EXPECT_STREQ(mSettings->GetStringProp("Import|AdvOptGrp|FileFormat|Dez|Current_Take_Name", DezString("?")).Buffer(),
                 "first");
    // Both sections hold the same two takes; 2 rather than 4 shows that the takes of the sections
    // are not added up.
    ASSERT_EQ(reader->GetTakeInfo()->GetCount(), 2);
    EXPECT_STREQ((*reader->GetTakeInfo())[0]->mDescription.Buffer(), "one");
    ASSERT_NE(reader->GetSceneInfo(), nullptr);
    EXPECT_STREQ(reader->GetSceneInfo()->mTitle.Buffer(), "T");
}

TEST_F(Dez6ReaderTest, MainSectionOptionsAndTheirTakes)
{
    // The extra records are appended to the two-node file; templateMark and current are the
    // options expected from it. The mark counts when it ends the model name, so "a:~dezexport~"
    // sets it and "~dezexport~x" does not.
    struct Case
    {
        const char* label;
        std::vector<Dez6Record> extra;
        bool templateMark;
        const char* current;
    } cases[] = {
        {"export mark", {R("Model", {"Model::a:~dezexport~"})}, true, ""},
        {"other mark", {R("Model", {"Model::~dezexport~x"})}, false, ""},
        {"current named", {B("Takes", {}, {R("Current", {"b"}), B("Take", {"a"}, {}), B("Take", {"b"}, {})})},
         false, "b"},
        {"current missing", {B("Takes", {}, {R("Current", {"z"}), B("Take", {"a"}, {}), B("Take", {"b"}, {})})},
         false, "a"},
        {"no take", {B("Takes", {}, {R("Current", {"z"})})}, false, ""},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<Dez6Record> records = TwoNodes();
        records.insert(records.end(), c.extra.begin(), c.extra.end());
        const std::string name = "m" + std::to_string(index++) + ".dez";
        DezReaderDez6* reader = OpenReader(Write(records, false, name.c_str()));
        ASSERT_NE(reader, nullptr);
        // The settings outlive the reader of a case, and the first case sets this option to true;
        // going back to false keeps that result out of the next one.
        mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Template", false);
        // The read path never writes a "Summary" back, so an earlier error stays.
        mReadStatus.SetCode(DezStatus::eFailure, "earlier");
        ASSERT_TRUE(reader->GetReadOptions(true));
        EXPECT_STREQ(mReadStatus.GetErrorString(), "earlier");
        EXPECT_EQ(mSettings->GetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Template", false), c.templateMark);
        // The "?" default would come back if the option had not been set, so the empty name in the
        // cases without a take is a value the reader stored.
        EXPECT_STREQ(
            mSettings->GetStringProp("Import|AdvOptGrp|FileFormat|Dez|Current_Take_Name", DezString("?")).Buffer(),
            c.current);
        // The || binds tighter than ?:, so the first two cases expect 1 and the take cases 0. What
        // counts is the Model record at the top level of the file; the two models inside the
        // objects block do not.
        EXPECT_EQ(mSettings->GetIntProp("Import|AdvOptGrp|FileFormat|Dez|Model_Count", -1),
                  c.templateMark || std::string(c.label) == "other mark" ? 1 : 0);
    }
}

// Four takes name a FIFO, a folder, a regular file and no file at all. The description tells where
// the fields of a take came from: "from file" or "block".
TEST_F(Dez6ReaderTest, TakeFilesOpenOnlyAsRegularFiles)
{
    const std::string fifo = Path("take.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(WriteDez6File(Path("take.dez"), {R("Comments", {"from file"})}, false));
    std::vector<Dez6Record> records = TwoNodes();
    records.push_back(B("Takes", {},
                        {R("Current", {"t1"}),
                         B("Take", {"t1"}, {R("FileName", {fifo}), R("Comments", {"block"})}),
                         B("Take", {"t2"}, {R("FileName", {mDir}), R("Comments", {"block"})}),
                         B("Take", {"t3"}, {R("FileName", {Path("take.dez")}), R("Comments", {"block"})}),
                         B("Take", {"t4"}, {R("Comments", {"block"})})}));
    DezReaderDez6* reader = OpenReader(Write(records));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->GetReadOptions(true));
    DezArray<DezTakeInfo*>& takes = *reader->GetTakeInfo();
    ASSERT_EQ(takes.GetCount(), 4);
    // A FIFO or a folder is never opened (a FIFO would block); the take block,
    // of a file that may embed media, gives the fields instead.
    EXPECT_STREQ(takes[0]->mDescription.Buffer(), "block");
    EXPECT_STREQ(takes[1]->mDescription.Buffer(), "block");
    EXPECT_STREQ(takes[2]->mDescription.Buffer(), "from file");
    EXPECT_STREQ(takes[3]->mDescription.Buffer(), "block");
}

// The file opens with either password; the password is judged in Read, which empties the scene
// even when it refuses. A refused read therefore leaves neither the old node nor new ones.
TEST_F(Dez6ReaderTest, PasswordDecidesTheRead)
{
    Dez6FileExtras extras;
    extras.password = "secret";
    const std::string path = Write(TwoNodes(), true, "locked.dez", extras);
    for (const char* password : {"wrong", "secret"})
    {
        SCOPED_TRACE(password);
        SetImportOption("Password", password);
        DezScene* scene = DezScene::Create(mManager, "s");
        DezNode* old = DezNode::Create(scene, "old");
        scene->GetRootNode()->AddChild(old);
        DezReaderDez6* reader = OpenReader(path);
        ASSERT_NE(reader, nullptr);
        const bool ok = reader->Read(scene);
        const bool right = std::string(password) == "secret";
        EXPECT_EQ(ok, right);
        EXPECT_EQ(Child(scene, "old"), nullptr);
        EXPECT_EQ(Child(scene, "a") != nullptr, right);
        if (!right)
        {
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidPassword);
            EXPECT_STREQ(mReadStatus.GetErrorString(), "Wrong password");
        }
    }
}

TEST_F(Dez6ReaderTest, ABlockThatFailsToParseFailsTheReadUnlessRelaxed)
{
    // The "Model" block holds a record whose end lies far beyond the file, and a later
    // object's damaged blob replaces the status code: the corrupted mark stays.
    std::vector<Dez6Record> records = {
        Definitions({"Model", "Thing"}),
        B("Objects", {},
          {B("Model", {"Model::a", "Null"}, {R("Version", {232}), P60({R("Damaged", {1})})}),
           B("Thing", {"Thing::t", ""},
             {P60({B("Property", {"blob", "Blob", "U", 4}, {R("BinaryData", {Dez6Value::Raw("")})})})})}),
        B("Connections", {}, {R("Connect", {"OO", "Model::a", "Model::Scene"})})};
    const std::string path = Write(records, true);
    std::string bytes;
    {
        // The block closes the input before the same path is opened for writing below.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("Damaged");
    ASSERT_NE(at, std::string::npos);
    // The record's end offset takes the four bytes that begin 13 bytes before its name. Four times
    // 0x7f makes 2139062143 in either byte order, far past the end of this small file. The bytes
    // are replaced in place, so the other offsets in the file stay right.
    for (int i = 0; i < 4; ++i)
        bytes[at - 13 + static_cast<size_t>(i)] = static_cast<char>(0x7f);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    for (bool relaxed : {false, true})
    {
        SCOPED_TRACE(relaxed);
        SetImportOption("RelaxedDezCheck", relaxed);
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene = ReadScene(path, &ok);
        EXPECT_EQ(ok, relaxed);
        // The name and the connection of "a" lie outside the damaged block, so the node is in the
        // scene even when the read returns false.
        EXPECT_NE(Child(scene, "a"), nullptr);
        if (!relaxed)
        {
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidFile);
        }
    }
}

// An exception thrown by a handler must not leave Read: it comes back as false with the code for
// an invalid file, and the xref manager and the numeric locale are the same as before the read.
TEST_F(Dez6ReaderTest, AnExceptionInsideEndsTheReadAsCorrupted)
{
    std::vector<Dez6Record> records = TwoNodes();
    records.push_back(B("References", {}, {B("FilePathUrl", {"file:///x.dez"}, {})}));
    DezScene* scene = DezScene::Create(mManager, "s");
    ThrowingListener listener;
    listener.Bind(*scene, &ThrowingListener::OnReferenced);
    DezReaderDez6* reader = OpenReader(Write(records));
    ASSERT_NE(reader, nullptr);
    const DezXRefManager* xref = reader->GetImpl()->mIO->ProjectGetXRefManager();
    // With a null argument setlocale only queries. The string copies the result, since a later
    // setlocale call may overwrite the buffer it points to.
    const std::string locale = std::setlocale(LC_NUMERIC, nullptr);
    EXPECT_FALSE(reader->Read(scene));
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidFile);
    EXPECT_EQ(reader->GetImpl()->mIO->ProjectGetXRefManager(), xref);
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), locale);
}

// ReadScene names its scene "read"; without a document record that name must be replaced by an
// empty one, not kept.
TEST_F(Dez6ReaderTest, FileWithoutDocumentRecordNamesTheSceneEmpty)
{
    std::vector<Dez6Record> records = TwoNodes();
    records.erase(records.begin());
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    EXPECT_STREQ(scene->GetName(), "");
}

// Calls the steps directly on a scene built by hand; the opened file merely supplies a reader with
// its implementation, and its records are not read into this scene.
TEST_F(Dez6ReaderTest, SceneStepsForLightsConstraintsAndProducerCameras)
{
    DezReaderDez6* reader = OpenReader(Write(TwoNodes()));
    ASSERT_NE(reader, nullptr);
    DezScene* scene = DezScene::Create(mManager, "s");

    DezLight* light = DezLight::Create(scene, "light");
    DezProperty hotSpot = DezProperty::Create(light, DezDoubleDT, "HotSpot");
    hotSpot.Set(30.0);
    DezProperty cone = DezProperty::Create(light, DezDoubleDT, "Cone angle");
    cone.Set(45.0);

    DezConstraintSingleChainIK* ik = DezConstraintSingleChainIK::Create(scene, "ik");
    DezNode* first = DezNode::Create(scene, "first");
    DezNode* end = DezNode::Create(scene, "end");
    DezNode* effector = DezNode::Create(scene, "effector");
    // Three links of the same kind are made, with the node as destination of the property. The
    // steps are expected to turn the two joint links into what the joint getters return, while the
    // effector's getter stays null.
    ik->FindProperty("First Joint").ConnectDstObject(first);
    ik->FindProperty("End Joint").ConnectDstObject(end);
    ik->FindProperty("Effector").ConnectDstObject(effector);

    DezCamera* producer = scene->GetGlobalCameraSettings().GetCameraProducerPerspective();
    ASSERT_NE(producer, nullptr);
    // Producer cameras are each the attribute of a node of their own.
    DezNode* holder = producer->GetNode();
    ASSERT_NE(holder, nullptr);
    producer->Position.Set(DezDouble3(1, 2, 3));

    reader->GetImpl()->ApplySceneSteps(*scene);

    EXPECT_DOUBLE_EQ(light->InnerAngle.Get(), 30.0);
    EXPECT_DOUBLE_EQ(light->OuterAngle.Get(), 45.0);
    EXPECT_EQ(ik->GetFirstJointObject(), first);
    EXPECT_EQ(ik->GetEndJointObject(), end);
    EXPECT_EQ(ik->GetEffectorObject(), nullptr);
    // The node takes the position's value; its own property stays its own.
    EXPECT_EQ(holder->LclTranslation.Get(), DezDouble3(1, 2, 3));
    producer->Position.Set(DezDouble3(4, 5, 6));
    EXPECT_EQ(holder->LclTranslation.Get(), DezDouble3(1, 2, 3));
    EXPECT_EQ(holder->LclTranslation.GetDezObject(), holder);
}

// The factory gets an importer, not a path, so Initialize has to run on the file first. Version
// 6100 must give the DEZ 6 reader and the three from 7100 on the DEZ 7 reader; the two casts check
// for the one kind and against the other.
TEST_F(Dez6ReaderTest, TheFactoryPicksTheReaderByMajorVersion)
{
    for (int version : {6100, 7100, 7400, 7700})
    {
        SCOPED_TRACE(version);
        Dez6FileExtras extras;
        extras.version = version;
        const std::string name = "v" + std::to_string(version) + ".dez";
        const std::string path = Write(TwoNodes(), false, name.c_str(), extras);
        DezImporter* importer = DezImporter::Create(mManager, "");
        ASSERT_TRUE(importer->Initialize(path.c_str(), -1, mSettings));
        DezReader* reader = CreateDEZReader(*mManager, *importer, 0, 0);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(dynamic_cast<DezReaderDez6*>(reader) != nullptr, version == 6100);
        EXPECT_EQ(dynamic_cast<DezReaderDez7*>(reader) != nullptr, version != 6100);
        // The test owns the reader that the factory returned and deletes it before the importer,
        // to which the reader was given a reference.
        DezDelete(reader);
        importer->Destroy();
    }
    // The importer reads a DEZ 6 file into its scene.
    DezImporter* importer = DezImporter::Create(mManager, "");
    ASSERT_TRUE(importer->Initialize(Write(TwoNodes(), true, "road.dez").c_str(), -1, mSettings));
    DezScene* scene = DezScene::Create(mManager, "myScene");
    EXPECT_TRUE(importer->Import(scene)) << importer->GetStatus().GetErrorString();
    EXPECT_NE(Child(scene, "a"), nullptr);
    importer->Destroy();
}

// Works without the fixture: the numeric locale is switched before the manager, the folder and the
// reader are made. Numbers with a decimal point must be read right while the process uses a
// decimal comma, and the locale must stay as it was found.
TEST(Dez6ReaderProcess, DecimalsReadUnderAnotherNumericLocale)
{
    // A null return means that the locale is not available and nothing was changed, so the test
    // can be skipped without restoring it.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    DezManager* manager = DezManager::Create();
    std::string patternText = ::testing::TempDir() + "dez6localeXXXXXX";
    char* pattern = patternText.data();
    // mkdtemp replaces the six X in place, so pattern points into patternText, which must stay
    // unchanged until the folder is removed at the end.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/in.dez";
    ASSERT_TRUE(WriteDez6File(path, TwoNodes(), false));
    std::vector<Dez6Record> half = TwoNodes();
    // The path leads through the objects block, model "a" and its property block to the
    // translation record. 0.5, 1.25 and 2.0 are exact in binary, so the comparison needs no
    // tolerance; a parser that stopped at the point would give 0, 1 and 2.
    half[2].children[0].children[1].children[0].values = {"Lcl Translation", "Lcl Translation", "A", 0.5, 1.25, 2.0};
    ASSERT_TRUE(WriteDez6File(path, half, false));
    // The pass without a document ends Read with a failure, and the locale has to be right on that
    // way out too.
    for (bool withDocument : {true, false})
    {
        DezImporter* importer = DezImporter::Create(manager, "");
        DezStatus status;
        DezReaderDez6 reader(*manager, *importer, 0, status);
        std::string copy = path;
        ASSERT_TRUE(reader.FileOpen(copy.data()));
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
        ASSERT_TRUE(reader.GetReadOptions(true));
        DezScene* scene = DezScene::Create(manager, "s");
        EXPECT_EQ(reader.Read(withDocument ? scene : nullptr), withDocument);
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
        if (withDocument)
        {
            DezNode* a = scene->GetRootNode()->GetChildCount() > 0 ? scene->GetRootNode()->GetChild(0) : nullptr;
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->LclTranslation.Get(), DezDouble3(0.5, 1.25, 2.0));
        }
        importer->Destroy();
    }
    manager->Destroy();
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    const std::string command = std::string("rm -rf '") + pattern + "'";
    [[maybe_unused]] int rc = std::system(command.c_str());
}

} // namespace diviva::testing
