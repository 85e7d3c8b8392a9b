// The DEZ 7 reader's frame: opening, the read sequence and round trips with the writer.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezdocument.h"

#include <clocale>
#include <stdexcept>

namespace diviva::testing
{
namespace
{

// One way to write a scene: mode and version go to WriteFile, and the name labels the checks that
// fail in that pass.
struct FileForm
{
    const char* name;
    DezWriterDez7::EExportMode mode;
    const char* version;
    int fileVersion;
};

// Both export modes are paired with both versions, so a round trip that breaks in one form alone
// can be told from a general one.
const FileForm kForms[] = {
    {"ascii7400", DezWriterDez7::eAscii, "DEZ201400", 7400},
    {"binary7400", DezWriterDez7::eBinary, "DEZ201400", 7400},
    {"ascii7700", DezWriterDez7::eAscii, "DEZ202000", 7700},
    {"binary7700", DezWriterDez7::eBinary, "DEZ202000", 7700},
};

// The scene is built once and written in each form; each file is then read into a new scene, so
// nothing from the source can stand in for a value that was lost.
TEST_F(Dez7ReaderTest, NullsSkeletonsCamerasAndLightsRoundTripInEveryForm)
{
    DezNode* empty = AddNode("empty");
    empty->SetNodeAttribute(DezNull::Create(mScene, "emptyAttr"));
    empty->LclTranslation.Set(DezDouble3(1.0, 2.5, -3.0));
    DezNode* hip = AddNode("hip");
    auto* bone = DezSkeleton::Create(mScene, "hipAttr");
    bone->SetSkeletonType(DezSkeleton::eLimbNode);
    bone->Size.Set(7.5);
    hip->SetNodeAttribute(bone);
    // The knee hangs below the hip and not beside it, to show that the hierarchy survives as well
    // as the attributes.
    DezNode* knee = DezNode::Create(mScene, "knee");
    hip->AddChild(knee);
    DezNode* cam = AddNode("cam");
    auto* camera = DezCamera::Create(mScene, "camAttr");
    camera->OrthoZoom.Set(3.0);
    cam->SetNodeAttribute(camera);
    DezNode* lamp = AddNode("lamp");
    auto* light = DezLight::Create(mScene, "lampAttr");
    light->Intensity.Set(42.0);
    lamp->SetNodeAttribute(light);

    for (const FileForm& form : kForms)
    {
        SCOPED_TRACE(form.name);
        // The passes share one file name, so each file has to be read before the next pass
        // overwrites it.
        WriteFile(mScene, form.mode, form.version, nullptr, "rt.dez");
        DezScene* scene = DezScene::Create(mManager, "target");
        DezStatus status;
        ASSERT_TRUE(Import(Path("rt.dez"), scene, &status)) << status.GetErrorString();

        DezNode* e = Child(scene, "empty");
        ASSERT_NE(e, nullptr);
        // The attribute is tested for null and then for its type, since a node can come back
        // without its attribute.
        ASSERT_NE(e->GetNodeAttribute(), nullptr);
        EXPECT_TRUE(e->GetNodeAttribute()->Is<DezNull>());
        DezDouble3 t = e->LclTranslation.Get();
        EXPECT_DOUBLE_EQ(t[1], 2.5);
        EXPECT_DOUBLE_EQ(t[2], -3.0);

        DezNode* h = Child(scene, "hip");
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->GetChildCount(), 1);
        EXPECT_STREQ(h->GetChild(0)->GetName(), "knee");
        auto* s = static_cast<DezSkeleton*>(h->GetNodeAttribute());
        // The null test must come first in this condition, because the type test calls a method
        // through the pointer.
        ASSERT_TRUE(s && s->Is<DezSkeleton>());
        EXPECT_EQ(s->GetSkeletonType(), DezSkeleton::eLimbNode);
        EXPECT_DOUBLE_EQ(s->Size.Get(), 7.5);

        DezNode* c = Child(scene, "cam");
        ASSERT_TRUE(c && c->GetNodeAttribute() && c->GetNodeAttribute()->Is<DezCamera>());
        EXPECT_DOUBLE_EQ(static_cast<DezCamera*>(c->GetNodeAttribute())->OrthoZoom.Get(), 3.0);
        DezNode* l = Child(scene, "lamp");
        ASSERT_TRUE(l && l->GetNodeAttribute() && l->GetNodeAttribute()->Is<DezLight>());
        EXPECT_DOUBLE_EQ(static_cast<DezLight*>(l->GetNodeAttribute())->Intensity.Get(), 42.0);
        scene->Destroy();
    }
}

TEST_F(Dez7ReaderTest, PropertiesTakesOrderAndSceneInformationRoundTrip)
{
    DezNode* carrier = AddNode("carrier");
    // Values of all types are held as double so that one loop can set and compare them. Equal low
    // and high mean that no limits are set. The largest value, 1e15, is below 2^53, so a double
    // holds it exactly.
    struct UserProperty
    {
        const DezDataType* type;
        const char* name;
        double value;
        uint32_t flags;
        double low, high;
    } properties[] = {
        {&DezBoolDT, "flag", 1, DezPropertyFlags::eAnimatable, 0, 0},
        {&DezIntDT, "count", -7, DezPropertyFlags::eAnimatable | DezPropertyFlags::eLockedMember0, -10, 10},
        {&DezFloatDT, "ratio", 0.5, DezPropertyFlags::eAnimatable | DezPropertyFlags::eHidden, 0, 0},
        {&DezDoubleDT, "weight", 2.25, DezPropertyFlags::eAnimatable | DezPropertyFlags::eMutedAll, -5, 5},
        {&DezUCharDT, "byte", 200, DezPropertyFlags::eAnimatable, 0, 255},
        {&DezShortDT, "small", -300, 0, 0, 0},
        {&DezULongLongDT, "huge", 1e15, 0, 0, 0},
    };
    for (const UserProperty& u : properties)
    {
        DezProperty p = DezProperty::Create(carrier, *u.type, u.name);
        // The flags are joined into one mask and switched on together; the comparison below
        // expects this same mask back.
        p.ModifyFlag(DezPropertyFlags::eUserDefined | u.flags, true);
        // The source type tells the property to convert from double to its own type, so -7.0 is
        // stored as the integer -7.
        p.Set(static_cast<const void*>(&u.value), eDezDouble, true);
        if (u.low != u.high)
            p.SetLimits(u.low, u.high);
    }
    DezProperty choice = DezProperty::Create(carrier, DezEnumDT, "choice");
    choice.ModifyFlag(DezPropertyFlags::eUserDefined | DezPropertyFlags::eAnimatable, true);
    // Enum values are numbered from 0 in the order they are added, so setting 1 selects "high".
    choice.AddEnumValue("low");
    choice.AddEnumValue("high");
    choice.Set(1);
    DezProperty text = DezProperty::Create(carrier, DezStringDT, "note");
    text.ModifyFlag(DezPropertyFlags::eUserDefined, true);
    // Comma and quotes both have a meaning in the text form, so this value shows whether they are
    // kept apart from the syntax.
    text.Set(DezString("a, \"quoted\" note"));
    // The names are out of alphabetical order on purpose of the check: a reader that sorted its
    // children would give a, m, z.
    for (const char* name : {"z", "a", "m"})
        carrier->AddChild(DezNode::Create(mScene, name));
    DezAnimStack* stack = DezAnimStack::Create(mScene, "walk");
    stack->AddMember(DezAnimLayer::Create(mScene, "base"));
    DezTime stop;
    stop.SetSecondDouble(2.5);
    stack->SetLocalTimeSpan(DezTimeSpan(DezTime(0), stop));
    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "");
    info->mTitle = "Title of the scene";
    mScene->SetDocumentInfo(info);

    for (const FileForm& form : kForms)
    {
        SCOPED_TRACE(form.name);
        WriteFile(mScene, form.mode, form.version, nullptr, "rt.dez");
        // The reader is driven step by step here, where the other round trip uses Import, so that
        // the state between the steps can be examined.
        DezReaderDez7* reader = OpenReader(Path("rt.dez"));
        ASSERT_NE(reader, nullptr);
        // The call with false reports no options, yet the scene information is available after it,
        // before any scene has been read. The call with true must then succeed ahead of Read.
        EXPECT_FALSE(reader->GetReadOptions(false));
        ASSERT_NE(reader->GetSceneInfo(), nullptr);
        EXPECT_STREQ(reader->GetSceneInfo()->mTitle.Buffer(), "Title of the scene");
        ASSERT_TRUE(reader->GetReadOptions(true));
        DezScene* scene = DezScene::Create(mManager, "target");
        ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();

        DezNode* c = Child(scene, "carrier");
        ASSERT_NE(c, nullptr);
        for (const UserProperty& u : properties)
        {
            DezProperty p = c->FindProperty(u.name);
            ASSERT_TRUE(p.IsValid()) << u.name;
            double value = 0;
            // Asks for the value as double whatever the property's own type is; the type itself is
            // compared separately below.
            p.Get(&value, eDezDouble);
            EXPECT_DOUBLE_EQ(value, u.value) << u.name;
            EXPECT_EQ(p.GetPropertyDataType(), *u.type) << u.name;
            const uint32_t wanted = u.flags | DezPropertyFlags::eUserDefined;
            // Walks the fifteen bits from 1 to 1 << 14 one at a time, so a failure names the bit.
            // Bits that should be clear are checked too. The imported flag is left out, as it is
            // not part of what the source scene was given.
            for (uint32_t bit = 1; bit < (1u << 15); bit <<= 1)
            {
                if (bit != DezPropertyFlags::eImported)
                {
                    EXPECT_EQ(p.GetFlag(bit), (wanted & bit) != 0) << u.name << " " << bit;
                }
            }
            if (u.low != u.high)
            {
                EXPECT_DOUBLE_EQ(p.GetMinLimit(), u.low) << u.name;
                EXPECT_DOUBLE_EQ(p.GetMaxLimit(), u.high) << u.name;
            }
        }
        DezProperty e = c->FindProperty("choice");
        ASSERT_EQ(e.GetEnumCount(), 2);
        EXPECT_STREQ(e.GetEnumValue(1), "high");
        EXPECT_EQ(e.Get<int>(), 1);
        EXPECT_STREQ(c->FindProperty("note").Get<DezString>().Buffer(), "a, \"quoted\" note");
        // The count is asserted before the children are fetched by index, and their order must be
        // the one in which they were added.
        ASSERT_EQ(c->GetChildCount(), 3);
        EXPECT_STREQ(c->GetChild(0)->GetName(), "z");
        EXPECT_STREQ(c->GetChild(1)->GetName(), "a");
        EXPECT_STREQ(c->GetChild(2)->GetName(), "m");
        DezTakeInfo* take = scene->GetTakeInfo("walk");
        ASSERT_NE(take, nullptr);
        // The time span set on the animation stack comes back in the take information of the same
        // name, with its end at exactly the 2.5 seconds written.
        EXPECT_EQ(take->mLocalTimeSpan.GetStop(), stop);
        ASSERT_NE(scene->GetDocumentInfo(), nullptr);
        EXPECT_STREQ(scene->GetDocumentInfo()->mTitle.Buffer(), "Title of the scene");
    }
}

// The smallest file with one visible result: node 10 is connected to 0 and is then found as a
// child of the scene. Its visibility of 0.25 needs a decimal point, which the locale test depends
// on.
const char* kNodeFile = "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t\tCount: 1\n\t}\n}\n"
                        "Objects:  {\n\tModel: 10, \"Model::n\", \"Null\" {\n\t\tProperties70:  {\n"
                        "\t\t\tP: \"Visibility\", \"Visibility\", \"\", \"A\",0.25\n\t\t}\n\t}\n}\n"
                        "Connections:  {\n\tC: \"OO\",10,0\n}\n";

// The same content with version number 8000 is turned down when the reader is opened, and the
// message spells the number as 8.0.0.
TEST_F(Dez7ReaderTest, MajorVersionEightIsRefusedBeforeReading)
{
    const std::string path = WriteText(Ascii(kNodeFile, 8000));
    ASSERT_EQ(OpenReader(path), nullptr);
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eUnsupportedFileVersion);
    EXPECT_STREQ(mReadStatus.GetErrorString(), "DEZ file version 8.0.0 is not supported in this product");
    DezStatus status;
    // Through Import the same file gives a different message, because the refusal comes while the
    // file type is being determined.
    EXPECT_FALSE(Import(path, DezScene::Create(mManager, "x"), &status));
    EXPECT_STREQ(status.GetErrorString(), "Unexpected file type");
}

// German number rules use a decimal comma, so "0.25" would be cut off at the point unless the
// reader switches to the C locale while it reads.
TEST_F(Dez7ReaderTest, AsciiDecimalsReadUnderAnotherLocaleWhichIsRestored)
{
    // A null result means the locale is not installed and nothing was changed, so the test can be
    // skipped without restoring anything.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(kNodeFile)), &ok);
    // The name is copied at once, since the next setlocale call may overwrite it. The C locale is
    // set again before the first assertion, so a failure does not carry the German one into later
    // tests.
    const std::string after = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(ok);
    EXPECT_EQ(after, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(Child(scene, "n")->Visibility.Get(), 0.25);
}

// Progress callback that makes an exception start in the middle of a read.
bool Throwing(void*, float, const char*)
{
    throw std::runtime_error("progress");
}

// Progress callback whose false result asks the read to stop.
bool Cancelling(void*, float, const char*)
{
    return false;
}

// Both early ways out of a read, exception and cancel, must return false and put the caller's
// locale back.
TEST_F(Dez7ReaderTest, ExceptionOrCancelInsideTheObjectsEndsTheRead)
{
    for (DezProgress::Callback callback : {&Throwing, &Cancelling})
    {
        // Where the German locale is missing the test still runs under C; the comparison below
        // then has no change to detect, but the results of the read are still checked.
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            std::setlocale(LC_NUMERIC, "C");
        const std::string before = std::setlocale(LC_NUMERIC, nullptr);
        DezReaderDez7* reader = OpenReader(WriteText(Ascii(kNodeFile)));
        ASSERT_NE(reader, nullptr);
        DezProgress progress;
        progress.SetProgressCallback(callback, nullptr);
        // With a threshold of 0 small steps are reported too, so this tiny file is enough to reach
        // the callback.
        progress.SetThreshold(0.0f);
        reader->SetProgressHandler(&progress);
        ASSERT_TRUE(reader->GetReadOptions(true));
        EXPECT_FALSE(reader->Read(DezScene::Create(mManager, "x")));
        // Read must not let the exception through, and the locale has to be the caller's again
        // after either ending.
        EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
        std::setlocale(LC_NUMERIC, "C");
        // The exception is reported as a corrupted file. For the cancelled read just the false
        // result is checked.
        if (callback == &Throwing)
        {
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidFile);
            EXPECT_NE(std::string(mReadStatus.GetErrorString()).find("File is corrupted"), std::string::npos);
        }
        mReadStatus.Clear();
    }
}

TEST_F(Dez7ReaderTest, WrongPasswordFailsAfterEmptyingTheScene)
{
    SetOption("Password", "secret");
    SetOption("Password_Enable", true);
    WriteFile(mScene, DezWriterDez7::eBinary, "DEZ202000", nullptr, "locked.dez");
    WriteFile(mScene, DezWriterDez7::eBinary, "DEZ202000", nullptr, "open.dez");
    // The password text stays set while its use is switched off, so the open.dez written next is a
    // file without protection.
    SetOption("Password_Enable", false);
    WriteFile(mScene, DezWriterDez7::eBinary, "DEZ202000", nullptr, "open.dez");
    const char* option = "Import|AdvOptGrp|FileFormat|Dez|Password";
    // A protected file opens with the exact password; the empty and the wrong one fail. A file
    // without protection ignores whatever password is given.
    struct Case
    {
        const char* file;
        const char* password;
        bool ok;
    } cases[] = {{"locked.dez", "", false}, {"locked.dez", "wrong", false}, {"locked.dez", "secret", true},
                 {"open.dez", "anything", true}};
    for (const Case& c : cases)
    {
        mSettings->SetStringProp(option, c.password);
        // Reads the option back, so that a misspelled path cannot let the failing cases pass for
        // the wrong reason.
        ASSERT_STREQ(mSettings->GetStringProp(option, "").Buffer(), c.password);
        DezScene* target = DezScene::Create(mManager, "target");
        // An old child makes it visible whether the target was emptied.
        target->GetRootNode()->AddChild(DezNode::Create(target, "old"));
        mReadStatus.Clear();
        DezReaderDez7* reader = OpenReader(Path(c.file));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->Read(target), c.ok) << c.file << " " << c.password;
        // The old child must be gone after a failed read too, so a caller cannot count on the
        // former content once Read was called.
        EXPECT_EQ(target->GetRootNode()->GetChildCount(), 0);
        if (!c.ok)
        {
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidPassword);
            EXPECT_STREQ(mReadStatus.GetErrorString(), "Wrong password");
        }
    }
}

// Covers a documents section without a document, which is an error, and one that nests a library
// document in the main scene.
TEST_F(Dez7ReaderTest, DocumentsSection)
{
    const std::string zero = "Documents:  {\n\tCount: 0\n}\n";
    // Starts as true so that the false checked below must come from the read.
    bool ok = true;
    const std::string path = WriteText(Ascii(zero));
    ReadScene(path, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidFile);
    EXPECT_NE(std::string(mReadStatus.GetErrorString()).find("File is corrupted"), std::string::npos);
    // The message has to name the file; in.dez is the name WriteText uses when none is given.
    EXPECT_NE(std::string(mReadStatus.GetErrorString()).find("in.dez"), std::string::npos);

    // The model's extra values "Doc" and 200 place it in document 200, and the connection places
    // that document in document 100, the scene. The node name carries the library as a prefix,
    // "Lib::Chair".
    const std::string nested =
        "Documents:  {\n\tCount: 2\n\tDocument: 100, \"main\", \"Scene\" {\n\t\tRootNode: 0\n\t}\n"
        "\tDocument: 200, \"Lib\", \"Document\" {\n\t}\n}\n"
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t}\n}\n"
        "Objects:  {\n\tModel: 10, \"Model::Lib::Chair\", \"Null\", \"Doc\", 200 {\n\t}\n}\n"
        "Connections:  {\n\tC: \"OO\",200,100\n}\n";
    // Drops the error of the first file, so that a message printed below belongs to the nested
    // one.
    mReadStatus.Clear();
    DezScene* scene = ReadScene(WriteText(Ascii(nested), "nested.dez"), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // The scene takes its name from the document of type "Scene", not from the file.
    EXPECT_STREQ(scene->GetName(), "main");
    auto* lib = static_cast<DezDocument*>(scene->FindSrcObject("Lib"));
    ASSERT_TRUE(lib && lib->Is<DezDocument>());
    // The chair must be held by the library alone and with its prefix removed, so "Lib::Chair"
    // arrives as "Chair".
    ASSERT_EQ(lib->GetSrcObjectCount(), 1);
    EXPECT_STREQ(lib->GetSrcObject(0)->GetName(), "Chair");
}

} // namespace
} // namespace diviva::testing
