// Nodes, node attributes, global settings and the options pass of the DEZ 7
// reader, over small hand-written ASCII files.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezskeleton.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva::testing
{
namespace
{

// Wraps the records in a minimal file body whose Definitions section declares the two object types
// that the callers use. The closing brace is appended directly after the records, so each record
// has to bring its own leading tab and end with a newline.
std::string Objects(const std::string& records)
{
    return "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t}\n"
           "\tObjectType: \"NodeAttribute\" {\n\t}\n}\nObjects:  {\n" +
           records + "}\n";
}

// Puts one Null model per case into a single file, reads it once, then finds each model again by
// its case name. The names must therefore differ from each other.
TEST_F(Dez7ReaderTest, ModelRecordFields)
{
    // Versions 231 and 232 sit on either side of a boundary: 231, like a record without a version,
    // gives a correct inherit type of true, while 232 gives false. The row "lower" shows that
    // letter case matters. Its "y" and "cullingoncw" lead to the same hard shading and disabled
    // culling as a record without fields.
    struct Case
    {
        const char* name;
        const char* fields;
        bool correctInherit;
        DezNode::EShadingMode shading;
        int culling;
    } cases[] = {
        {"noVersion", "", true, DezNode::eHardShading, DezNode::eCullingOff},
        {"v231", "\t\tVersion: 231\n\t\tShading: W\n", true, DezNode::eWireFrame, DezNode::eCullingOff},
        {"v232", "\t\tVersion: 232\n\t\tShading: T\n\t\tCulling: \"CullingOnCW\"\n", false,
         DezNode::eTextureShading, DezNode::eCullingOnCW},
        {"lower", "\t\tShading: y\n\t\tCulling: \"cullingoncw\"\n", true, DezNode::eHardShading,
         DezNode::eCullingOff},
        {"ccw", "\t\tShading: U\n\t\tCulling: \"CullingOnCCW\"\n", true, DezNode::eFullShading,
         DezNode::eCullingOnCCW},
    };
    std::string records;
    // Object ids count up from 10, so every record has its own: "noVersion" gets 10 and "ccw" gets
    // 14.
    long long id = 10;
    for (const Case& c : cases)
        records += "\tModel: " + std::to_string(id++) + ", \"Model::" + c.name + "\", \"Null\" {\n" + c.fields + "\t}\n";
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(Objects(records))), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    for (const Case& c : cases)
    {
        auto* node = static_cast<DezNode*>(scene->FindSrcObject(c.name));
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(node->mCorrectInheritType, c.correctInherit) << c.name;
        EXPECT_EQ(node->GetShadingMode(), c.shading) << c.name;
        EXPECT_EQ(node->mCullingType, c.culling) << c.name;
    }
}

// Old attribute records keep values as plain fields, newer ones in a property block. The three
// "LimbNode" records share the field Size 0.5 and differ only in the block that follows, which
// shows which of the two sources wins. The cameras do the same for fields that are absent or
// present.
TEST_F(Dez7ReaderTest, NodeAttributeLegacyFields)
{
    const std::string records =
        "\tNodeAttribute: 1, \"NodeAttribute::bare\", \"LimbNode\" {\n\t\tSize: 0.5\n\t}\n"
        "\tNodeAttribute: 2, \"NodeAttribute::props\", \"LimbNode\" {\n\t\tSize: 0.5\n"
        "\t\tProperties:  {\n\t\t\tSize: 3\n\t\t}\n\t}\n"
        "\tNodeAttribute: 3, \"NodeAttribute::again\", \"LimbNode\" {\n\t\tSize: 0.5\n"
        "\t\tProperties70:  {\n\t\t\tP: \"Size\", \"double\", \"Number\", \"\",9\n\t\t}\n\t}\n"
        "\tNodeAttribute: 4, \"NodeAttribute::limb\", \"Limb\" {\n\t\tLimbLength: 4\n\t}\n"
        "\tNodeAttribute: 5, \"NodeAttribute::cam\", \"Camera\" {\n\t}\n"
        "\tNodeAttribute: 6, \"NodeAttribute::cam2\", \"Camera\" {\n\t\tAudioColor: 1,0,0\n"
        "\t\tCameraOrthoZoom: 2.5\n\t\tPosition: 1,2,3\n\t}\n";
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(Objects(records))), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto skeleton = [&](const char* name) { return static_cast<DezSkeleton*>(scene->FindSrcObject(name)); };
    // With no property block the legacy field counts, and it is scaled by 100: 0.5 becomes 50.
    EXPECT_DOUBLE_EQ(skeleton("bare")->Size.Get(), 50.0);
    // A Size in the block replaces the legacy value and is taken unscaled, so 3 stays 3. The same
    // holds for the 9 in "Properties70" below.
    EXPECT_DOUBLE_EQ(skeleton("props")->Size.Get(), 3.0);
    EXPECT_DOUBLE_EQ(skeleton("again")->Size.Get(), 9.0);
    EXPECT_EQ(skeleton("limb")->GetSkeletonType(), DezSkeleton::eLimb);
    // Unlike Size, LimbLength is taken as it stands: 4 in the record is 4 in the property.
    EXPECT_DOUBLE_EQ(skeleton("limb")->LimbLength.Get(), 4.0);

    auto* cam = static_cast<DezCamera*>(scene->FindSrcObject("cam"));
    // The record of "cam" is empty, so these are the values a camera has after reading when the
    // fields are missing: a green audio color and an ortho zoom of 1.
    EXPECT_EQ(cam->AudioColor.Get(), DezDouble3(0, 1, 0));
    EXPECT_DOUBLE_EQ(cam->OrthoZoom.Get(), 1.0);
    auto* cam2 = static_cast<DezCamera*>(scene->FindSrcObject("cam2"));
    EXPECT_EQ(cam2->AudioColor.Get(), DezDouble3(1, 0, 0));
    EXPECT_DOUBLE_EQ(cam2->OrthoZoom.Get(), 2.5);
    EXPECT_EQ(cam2->Position.Get(), DezDouble3(1, 2, 3));
}

// Calls the index conversion directly on a scene built in memory. Key values are one-based
// positions in the switcher's own name list, and the conversion turns them into one-based
// positions among the scene's cameras.
TEST_F(Dez7ReaderTest, SwitcherKeysCountTheScenesCameras)
{
    // The file has no body because only the reader object is needed: the method under test gets
    // its data from the scene passed to it.
    DezReaderDez7* reader = OpenReader(WriteText(Ascii("")));
    ASSERT_NE(reader, nullptr);
    DezCamera* a = DezCamera::Create(mScene, "A");
    DezCamera* b = DezCamera::Create(mScene, "B");
    ASSERT_TRUE(a && b);
    DezNode* node = AddNode("switcher");
    auto* switcher = DezCameraSwitcher::Create(mScene, "switcher");
    node->SetNodeAttribute(switcher);
    // ReorderCameraSwitcherIndices receives nothing but the scene, so the switcher has to be
    // attached to it beforehand, here through a node and through the global camera settings.
    mScene->GetGlobalCameraSettings().SetCameraSwitcher(switcher);
    // The names are added in the reverse of the order in which the cameras were created. With
    // equal orders the conversion would change nothing and the test could not tell whether it ran.
    switcher->AddCameraName("B");
    switcher->AddCameraName("A");
    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    DezAnimCurve* curve = switcher->CameraIndex.GetCurve(layer, true);
    ASSERT_NE(curve, nullptr);
    // The first two values are valid positions in a list of two names. The 3 lies past its end and
    // the 0 before its start.
    const float values[] = {1, 2, 3, 0};
    for (int k = 0; k < 4; ++k)
    {
        // Keys go in at seconds 0 to 3 in rising order, so key k of the curve is the one made from
        // values[k], and the final loop can index both arrays alike.
        DezTime time;
        time.SetSecondDouble(k);
        const int index = curve->KeyAdd(time);
        curve->KeySetValue(index, values[k]);
    }
    reader->GetImpl()->ReorderCameraSwitcherIndices(*mScene);
    // Value 1 means "B", the second camera of the scene, and becomes 2. Value 2 means "A" and
    // becomes 1. The 3 and the 0 name no camera and stay as they are.
    const float expected[] = {2, 1, 3, 0};
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(curve->KeyGetValue(k), expected[k]) << k;
}

TEST_F(Dez7ReaderTest, OptionsPassStatisticsAndGlobalSettings)
{
    // The body mixes several sources on purpose: top-level Model and Device records, counts in
    // Definitions, a current take that does not exist, and two takes of which only "first" has an
    // AnimationStack object.
    const std::string body =
        "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
        "\t\tP: \"TimeMode\", \"enum\", \"\", \"\",3\n\t}\n}\n"
        "Model: \"Model::a\"\nModel: \"Model::b:~dezexport~\"\nModel: \"Model::c\"\nDevice: \"d\"\n"
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"GlobalSettings\" {\n\t\tCount: 1\n\t}\n"
        "\tObjectType: \"Model\" {\n\t\tCount: 3\n\t}\n\tObjectType: \"Geometry\" {\n\t\tCount: 2\n\t}\n"
        "\tObjectType: \"NoBlock\"\n\tObjectType: \"AnimationStack\" {\n\t}\n}\n"
        "Objects:  {\n\tAnimationStack: 70, \"AnimStack::first\", \"\" {\n\t}\n}\n"
        "Takes:  {\n\tCurrent: \"missing\"\n\tTake: \"first\" {\n\t\tComments: \"one\"\n"
        "\t\tLocalTime: 0,46186158000\n\t}\n\tTake: \"second\" {\n\t}\n}\n";
    const std::string path = WriteText(Ascii(body));
    DezReaderDez7* reader = OpenReader(path);
    ASSERT_NE(reader, nullptr);
    // This first call has to fail and leave the model count at 0, so the 3 found after the second
    // call is known to come from that call.
    EXPECT_FALSE(reader->GetReadOptions(false));
    EXPECT_EQ(mSettings->GetIntProp("Import|AdvOptGrp|FileFormat|Dez|Model_Count", -1), 0);
    ASSERT_TRUE(reader->GetReadOptions(true));
    EXPECT_EQ(mSettings->GetIntProp("Import|AdvOptGrp|FileFormat|Dez|Model_Count", -1), 3);
    // Definitions does not mention Device, so this 1 comes from the record itself. For Model both
    // the records and the declared count give 3.
    EXPECT_EQ(mSettings->GetIntProp("Import|AdvOptGrp|FileFormat|Dez|Device_Count", -1), 1);
    EXPECT_TRUE(mSettings->GetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Template", false));
    // "Current" names a take that is not in the file, and the first take listed is reported
    // instead.
    EXPECT_STREQ(mSettings->GetStringProp("Import|AdvOptGrp|FileFormat|Dez|Current_Take_Name", "").Buffer(),
                 "first");
    DezArray<DezTakeInfo*>* takes = reader->GetTakeInfo();
    ASSERT_EQ(takes->GetCount(), 2);
    EXPECT_STREQ((*takes)[0]->mDescription.Buffer(), "one");
    // The file's time units are converted: 46186158000 of them make one second, which is 141120000
    // in DezTime units.
    EXPECT_EQ((*takes)[0]->mLocalTimeSpan.GetStop().Get(), 141120000LL);

    DezStatistics statistics;
    ASSERT_TRUE(reader->GetStatistics(&statistics));
    // Definitions declares five object types and four items are expected. Geometry, the third one
    // declared, is found at index 2.
    ASSERT_EQ(statistics.GetNbItems(), 4);
    DezString name;
    int count = 0;
    statistics.GetItemPair(2, name, count);
    EXPECT_STREQ(name.Buffer(), "Geometry");
    EXPECT_EQ(count, 2);

    // The read gives the takes of existing stacks to the scene and fills the
    // scene's own settings.
    DezScene* scene = DezScene::Create(mManager, "target");
    ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();
    ASSERT_NE(scene->GetTakeInfo("first"), nullptr);
    EXPECT_STREQ(scene->GetTakeInfo("first")->mDescription.Buffer(), "one");
    // "second" was listed by the options pass, but Objects holds no stack of that name, so the
    // scene gets no take info for it.
    EXPECT_EQ(scene->GetTakeInfo("second"), nullptr);
    EXPECT_EQ(scene->GetGlobalSettings()->GetTimeMode(), static_cast<DezTime::EMode>(3));
}

TEST_F(Dez7ReaderTest, TakeFilesAreReadWithOrWithoutHeader)
{
    // The block in the main file ends after one second and the take files after two, so the stop
    // time and the description both tell which source was used.
    const std::string body = "Takes:  {\n\tCurrent: \"t\"\n\tTake: \"t\" {\n\t\tFileName: \"t.tak\"\n"
                             "\t\tComments: \"block\"\n\t\tLocalTime: 0,46186158000\n\t}\n}\n";
    struct Case
    {
        const char* name;
        std::string takeFile; // empty: no take file
        const char* description;
        long long stop;
    } cases[] = {
        // A file without header is read as a text file of version 1000, whose times
        // are seconds.
        {"take file without header", "Comments: \"take file\"\nLocalTime: 0,2\n", "take file", 282240000LL},
        {"take file with header", "; DEZ 7.4.0 project file\nComments: \"take file\"\nLocalTime: 0,92372316000\n",
         "take file", 282240000LL},
        {"missing take file: the block of the file", "", "block", 141120000LL},
    };
    const std::string path = WriteText(Ascii(body));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one take file name, so the file of the previous case has to go first.
        // Without this the last case would still find the file of the second.
        std::remove(Path("t.tak").c_str());
        if (!c.takeFile.empty())
            WriteText(c.takeFile, "t.tak");
        DezReaderDez7* reader = OpenReader(path);
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->GetReadOptions(true));
        DezArray<DezTakeInfo*>* takes = reader->GetTakeInfo();
        ASSERT_EQ(takes->GetCount(), 1);
        EXPECT_STREQ((*takes)[0]->mDescription.Buffer(), c.description);
        EXPECT_EQ((*takes)[0]->mLocalTimeSpan.GetStop().Get(), c.stop);
    }
}

// Only FileOpen runs here, with its global settings flag and without an options pass or a read
// after it, so a frame rate that is found must have been picked up while opening.
TEST_F(Dez7ReaderTest, GlobalSettingsAtOpenTimeFromTheirPlaceInTheVersion)
{
    const std::string settings = "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
                                 "\t\tP: \"TimeMode\", \"enum\", \"\", \"\",3\n\t}\n}\n";
    struct Case
    {
        int version;
        std::string body;
        bool found;
    } cases[] = {{7000, settings, false}, {7000, "Objects:  {\n" + settings + "}\n", true}, {7400, settings, true}};
    for (const Case& c : cases)
    {
        // Each case opens a file of another version, so importer and reader are made anew and
        // nothing from the previous file can remain in them.
        mImporter = DezImporter::Create(mManager, "");
        mImporter->SetIOSettings(mSettings);
        mReader.reset(new DezReaderDez7(*mManager, *mImporter, 0, mReadStatus));
        std::string path = WriteText(Ascii(c.body, c.version));
        ASSERT_TRUE(mReader->FileOpen(path.data(), DezReader::eParseForGlobalSettings));
        DezTime::EMode mode = DezTime::eDefaultMode;
        // 7000 keeps them inside "Objects": a top-level record there is not looked at.
        mReader->GetFrameRate(mode);
        int major = 0, minor = 0, revision = 0;
        mReader->GetVersion(major, minor, revision);
        // The version is put together again from its parts: 7, 4 and 0 give 7400.
        EXPECT_EQ(major * 1000 + minor * 100 + revision, c.version);
        EXPECT_EQ(mode == static_cast<DezTime::EMode>(3), c.found) << c.version;
    }
}

} // namespace
} // namespace diviva::testing
