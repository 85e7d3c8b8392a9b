// The DEZ 6 writer's driver: output kinds, version names, sections and options,
// failures, and the records that every object carries (headers, property blocks).
#include "diviva/fileio/dez6/tests/dezwriterdez6fixture.h"

#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace diviva::testing
{
namespace
{

// Copies the text line by line and drops each line that contains one of the six time labels, so
// two writes made at different moments can be compared as strings. Every kept line gets a newline,
// so the result ends with one whether or not the input did.
std::string WithoutTimeStamp(const std::string& text)
{
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("Year:") == std::string::npos && line.find("Month:") == std::string::npos &&
            line.find("Day:") == std::string::npos && line.find("Hour:") == std::string::npos &&
            line.find("Minute:") == std::string::npos && line.find("Second:") == std::string::npos)
            kept += line + "\n";
    return kept;
}

// Writes the same one-node scene once per output mode, then reopens the result with a plain DezIO
// to read back the version number and the kind of file.
TEST_F(Dez6WriterTest, EveryOutputKindCarriesVersion6100)
{
    AddNode("Box");
    struct Case
    {
        DezWriterDez6::EExportMode mode;
        bool binary;
        bool encrypted;
    };
    for (const Case& c : {Case{DezWriterDez6::eAscii, false, false}, Case{DezWriterDez6::eBinary, true, false},
                          Case{DezWriterDez6::eEncrypted, true, true}})
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        bool result = false;
        WriteFile(mScene, "DEZ201000", c.mode, &result);
        EXPECT_TRUE(result) << mStatus.GetErrorString();
        DezStatus status;
        // The reader is built as eBinary32 for all three cases, yet the ASCII case expects
        // IsBinary() to be false. The answers must therefore come from the opened file, not from
        // this argument.
        DezIO io(DezIO::eBinary32, status);
        ASSERT_TRUE(io.ProjectOpen(Path("out.dez").c_str(), nullptr, false, true)) << status.GetErrorString();
        EXPECT_EQ(io.GetFileVersionNumber(), 6100);
        EXPECT_EQ(io.IsBinary(), c.binary);
        EXPECT_EQ(io.IsEncrypted(), c.encrypted);
        // Closes the reader before the next round writes out.dez again.
        io.ProjectClose();
    }
}

TEST_F(Dez6WriterTest, OnlyTheV7NameChangesTheLayout)
{
    AddNode("Box");
    // The time lines are stripped on both sides of the comparison, since two writes may fall into
    // different seconds.
    const std::string reference = WithoutTimeStamp(WriteFile(mScene, "DEZ201000"));
    EXPECT_EQ(WithoutTimeStamp(WriteFile(mScene, "")), reference);
    struct Case
    {
        const char* version;
        bool v7;
    };
    for (const Case& c : {Case{"DEZ201000", false}, Case{"DEZ200900", false}, Case{"DEZ200611", false},
                          Case{"DEZ53_MB55", false}, Case{"DEZ200900v7", true}})
    {
        SCOPED_TRACE(c.version);
        const Dez6Field file = WriteParsed(c.version);
        const Dez6Field* model = file.Path("Objects")->Find("Model", "Model::Box");
        ASSERT_NE(model, nullptr);
        // This check and the next one together demand exactly one of the two property blocks:
        // Properties70 for the v7 name, Properties60 for the others.
        EXPECT_EQ(model->Find("Properties70") != nullptr, c.v7);
        EXPECT_EQ(model->Find("Properties60") != nullptr, !c.v7);
        const Dez6Field* type = file.Path("Definitions")->Find("ObjectType", "Model");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->Find("PropertyTemplate") != nullptr, c.v7);
        // A default value is left out only in the v7 layout.
        EXPECT_EQ(Property(model, "RotationOrder") == nullptr, c.v7);
        // The number in the header stays 6100 for the v7 name too, so a reader has to tell the
        // layouts apart by the blocks, not by this field.
        const Dez6Field* header = file.Path("DEZHeaderExtension/DEZVersion");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->Joined(), "6100");
    }
}

TEST_F(Dez6WriterTest, DefinitionsCountTheObjectTypes)
{
    // Only the root node: no "Model" type; the document information comes first.
    Dez6Field file = WriteParsed();
    const Dez6Field* definitions = file.Find("Definitions");
    ASSERT_NE(definitions, nullptr);
    EXPECT_EQ(definitions->Find("ObjectType", "Model"), nullptr);
    // Guards the [0] access below, which would be out of range on an empty list.
    ASSERT_FALSE(definitions->All("ObjectType").empty());
    EXPECT_EQ(definitions->All("ObjectType")[0]->Joined(), "SceneInfo");

    AddNode("Box");
    AddNode("Lid");
    file = WriteParsed();
    // The pointer must be fetched again: it pointed into the tree that the assignment to file has
    // just replaced.
    definitions = file.Find("Definitions");
    // The total in "Definitions" has to equal the sum of the counts of the single types, whatever
    // other types the writer adds.
    int sum = 0;
    for (const Dez6Field* type : definitions->All("ObjectType"))
        sum += std::stoi(type->Find("Count")->Joined());
    EXPECT_EQ(std::to_string(sum), definitions->Find("Count")->Joined());
    EXPECT_EQ(definitions->All("ObjectType")[0]->Joined(), "Model"); // moved to the front
    // Box and Lid give 2. The root node is not counted, which agrees with the missing "Model" type
    // in the first half.
    EXPECT_EQ(definitions->Find("ObjectType", "Model")->Find("Count")->Joined(), "2");
}

TEST_F(Dez6WriterTest, SectionsFollowTheOptions)
{
    AddNode("Box");
    struct Case
    {
        bool animation;
        bool settings;
    };
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}})
    {
        SCOPED_TRACE(std::to_string(c.animation) + std::to_string(c.settings));
        // Both options are set in each round because the settings keep their values from the round
        // before.
        SetOption("Animation", c.animation);
        SetOption("Global_Settings", c.settings);
        const Dez6Field file = WriteParsed();
        // The names are compared as one ordered list, so a missing, an extra or a swapped section
        // fails. With animation off and settings on, for example, the six fixed names are followed
        // by "Version5" alone.
        std::vector<std::string> order;
        for (const Dez6Field& field : file.mChildren)
            order.push_back(field.mName);
        std::vector<std::string> expected{"DEZHeaderExtension", "Document", "References", "Definitions", "Objects",
                                          "Connections"};
        if (c.animation)
            expected.push_back("Takes");
        if (c.settings)
            expected.push_back("Version5");
        EXPECT_EQ(order, expected);
    }
}

TEST_F(Dez6WriterTest, DocumentWithoutSceneHasNoVersion5Block)
{
    // A plain document, not a scene, goes through the same writer. It still gets an "Objects"
    // section and its name under "Document", but neither of the two sections that the scene tests
    // see at the end.
    DezDocument* document = DezDocument::Create(mManager, "Library");
    const Dez6Field file = ParseDez6Ascii(WriteFile(document));
    EXPECT_NE(file.Find("Objects"), nullptr);
    EXPECT_EQ(file.Find("Version5"), nullptr);
    EXPECT_EQ(file.Find("Takes"), nullptr);
    EXPECT_EQ(file.Path("Document/Name")->Joined(), "Library");
}

// A write that cannot happen is a failed write: the exporter and the converter see it.
TEST_F(Dez6WriterTest, FailuresAreToldByResultAndStatus)
{
    {
        // FileCreate is not called on this writer, so closing and writing both have to fail. The
        // inner block ends the writer's life before the scene is checked.
        DezWriterDez6 writer(*mManager, mSettings, 0, mStatus);
        EXPECT_FALSE(writer.FileClose());
        EXPECT_STREQ(mStatus.GetErrorString(), "File not opened");
        EXPECT_FALSE(writer.Write(nullptr));
        EXPECT_STREQ(mStatus.GetErrorString(), "Invalid document handle");
        // Clears the error left by the null document, so that the eFailure read below can only
        // stem from the write without an open file.
        mStatus.Clear();
        EXPECT_FALSE(writer.Write(mScene));
        EXPECT_EQ(mStatus.GetCode(), DezStatus::eFailure);
    }
    // The scene is given back also after a failed write.
    EXPECT_TRUE(mScene->GetRootNode()->GetObjectFlags(DezObject::eSavable));
}

TEST_F(Dez6WriterTest, NumericLocaleIsRestored)
{
    // setlocale returns null when the locale is not installed. The fallback still lets the test
    // check that the name is restored, but only a locale with a decimal comma puts the number
    // format to the test.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!german)
        german = std::setlocale(LC_NUMERIC, "C.UTF-8");
    ASSERT_NE(german, nullptr);
    // Copied at once, because later setlocale calls may overwrite the string behind the returned
    // pointer.
    const std::string before = german;
    DezNode* node = AddNode("Box");
    // The value needs a fraction to show the separator: a writer that followed a German locale
    // would print 1,5 here.
    node->LclTranslation.Set(DezDouble3(1.5, 0, 0));
    const Dez6Field file = WriteParsed();
    // A null name only queries the current locale and changes nothing.
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
    // The locale belongs to the whole process, so it is set back before the assertions below can
    // leave the test early.
    std::setlocale(LC_NUMERIC, "C");
    const Dez6Field* property = Property(file.Path("Objects")->Find("Model", "Model::Box"), "Lcl Translation");
    ASSERT_NE(property, nullptr);
    // Indexes 0 to 2 hold name, type and flags, so the x component is at index 3.
    EXPECT_EQ(property->mValues[3], "1.5");
}

// The summary of a binary file: template flag, password flag, counts and takes.
TEST_F(Dez6WriterTest, SummaryFollowsTheMainSection)
{
    DezNode* top = AddNode("Top");
    top->AddChild(DezNode::Create(mScene, "Left"));
    // With this node in the scene the template flag is expected to be set, both in the settings
    // and in the summary. The node is still counted as a model: Top, Left and this one make the 3
    // checked below.
    top->AddChild(DezNode::Create(mScene, "~dezexport~"));
    SetOption("Password_Enable", true);
    SetOption("Password", "");
    WriteFile(mScene, "DEZ201000", DezWriterDez6::eBinary);
    // The fallback is false, so a setting that was not written fails the check.
    EXPECT_TRUE(mSettings->GetBoolProp("Export|AdvOptGrp|Dez|Template", false));

    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectOpen(Path("out.dez").c_str(), nullptr, false, false)) << status.GetErrorString();
    ASSERT_EQ(io.ProjectGetExtensionSectionCount(), 1);
    // The summary lies in an extension section, which has to be opened before its fields can be
    // found.
    ASSERT_TRUE(io.ProjectOpenExtensionSection(0));
    ASSERT_TRUE(io.FieldReadBegin("Summary"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_EQ(io.FieldReadI("Version"), 101);
    EXPECT_TRUE(io.FieldReadB("Template"));
    // The fallback is true, so a missing field fails instead of passing as false.
    EXPECT_FALSE(io.FieldReadB("PasswordProtection", true)); // enabled, but no password
    ASSERT_TRUE(io.FieldReadBegin("ContentCount"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    EXPECT_STREQ(io.FieldReadC("Version"), "100");
    EXPECT_EQ(io.FieldReadI("Model"), 3);
    // Blocks and fields are closed from the inside out, mirroring the begin calls.
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.ProjectClose();
}

// Only an existing regular file is embedded: a folder (like a device or a FIFO) is
// handled as a missing file; ASCII files never embed.
TEST_F(Dez6WriterTest, VideosEmbedOnlyRegularFilesIntoBinaryFiles)
{
    const std::string image = Path("wood.png");
    {
        // The stream lives in its own scope so that the file is flushed and closed before the
        // writer reads it.
        std::ofstream out(image, std::ios::binary);
        out << "not really a picture";
    }
    DezVideo* file = DezVideo::Create(mScene, "Wood");
    file->SetFileName(image.c_str());
    DezVideo* folder = DezVideo::Create(mScene, "Folder");
    folder->SetFileName(mDir.c_str());
    SetOption("EMBEDDED", true);

    const Dez6Field ascii = ParseDez6Ascii(WriteFile(mScene));
    const Dez6Field* written = ascii.Find("Objects")->Find("Video", "Video::Wood");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->Find("Content"), nullptr);
    EXPECT_EQ(written->Find("OriginalFormat"), nullptr);
    EXPECT_EQ(written->Find("Filename")->Joined(), image);

    WriteFile(mScene, "DEZ201000", DezWriterDez6::eBinary);
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectOpen(Path("out.dez").c_str(), nullptr, false, true)) << status.GetErrorString();
    ASSERT_TRUE(io.FieldReadBegin("Objects"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    std::vector<int> contents;
    // Collects the number of "Content" fields per video, in file order. Both videos must carry
    // OriginalFormat 1, even the one that has nothing to embed.
    for (int i = 0; i < io.FieldGetInstanceCount("Video"); ++i)
    {
        ASSERT_TRUE(io.FieldReadBegin("Video", i));
        ASSERT_TRUE(io.FieldReadBlockBegin());
        contents.push_back(io.FieldGetInstanceCount("Content"));
        EXPECT_EQ(io.FieldReadI("OriginalFormat"), 1);
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
    }
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.ProjectClose();
    // Wood was created first and is embedded, giving 1; Folder names a directory and gives 0.
    EXPECT_EQ(contents, (std::vector<int>{1, 0}));
}

TEST_F(Dez6WriterTest, VideosLeaveOutTheirImageSequence)
{
    // A video the scene holds and one the write makes for a file texture.
    DezVideo* held = DezVideo::Create(mScene, "Held");
    held->SetFileName(Path("held.png").c_str());
    // Both properties get recognisable values, so the checks after the writes can tell that
    // leaving them out of the file did not reset them.
    held->ImageSequence.Set(true);
    held->ImageSequenceOffset.Set(3);
    DezFileTexture::Create(mScene, "Wood")->SetFileName(Path("wood.png").c_str());
    const std::vector<std::string> videos = {"Video::Held", "Video::Wood"};

    const Dez6Field ascii = ParseDez6Ascii(WriteFile(mScene));
    for (const std::string& name : videos)
    {
        const Dez6Field* video = ascii.Find("Objects")->Find("Video", name);
        ASSERT_NE(video, nullptr) << name;
        // Finding "Path" proves that the property block was read, so the two null results below
        // mean left out and not a failed look-up.
        ASSERT_NE(Property(video, "Path"), nullptr) << name;
        EXPECT_EQ(Property(video, "ImageSequence"), nullptr) << name;
        EXPECT_EQ(Property(video, "ImageSequenceOffset"), nullptr) << name;
    }

    // The binary form: the names in each video's property block.
    WriteFile(mScene, "DEZ201000", DezWriterDez6::eBinary);
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectOpen(Path("out.dez").c_str(), nullptr, false, true)) << status.GetErrorString();
    ASSERT_TRUE(io.FieldReadBegin("Objects"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    std::vector<std::string> seen;
    for (int i = 0; i < io.FieldGetInstanceCount("Video"); ++i)
    {
        ASSERT_TRUE(io.FieldReadBegin("Video", i));
        seen.push_back(io.FieldReadC());
        ASSERT_TRUE(io.FieldReadBlockBegin());
        ASSERT_TRUE(io.FieldReadBegin("Properties60"));
        ASSERT_TRUE(io.FieldReadBlockBegin());
        std::vector<std::string> names;
        for (int k = 0; k < io.FieldGetInstanceCount("Property"); ++k)
        {
            ASSERT_TRUE(io.FieldReadBegin("Property", k));
            names.push_back(io.FieldReadC());
            io.FieldReadEnd();
        }
        EXPECT_NE(std::find(names.begin(), names.end(), "Path"), names.end()) << seen.back();
        EXPECT_EQ(std::find(names.begin(), names.end(), "ImageSequence"), names.end()) << seen.back();
        EXPECT_EQ(std::find(names.begin(), names.end(), "ImageSequenceOffset"), names.end()) << seen.back();
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
    }
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    io.ProjectClose();
    // (The file texture's video, made by the first write, is renamed for this one.)
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "Video::Held");

    // After the writes every video shows both again, with its values, and a DEZ 7
    // file writes them.
    const DezCriteria videoType = DezCriteria::ObjectType(DezVideo::ClassId);
    // The count is exactly 2 after two writes, so the second write must not leave another video
    // behind for the same texture.
    ASSERT_EQ(mScene->GetSrcObjectCount(videoType), 2);
    for (int i = 0; i < 2; ++i)
    {
        auto* video = static_cast<DezVideo*>(mScene->GetSrcObject(videoType, i));
        EXPECT_FALSE(video->ImageSequence.GetFlag(DezPropertyFlags::eNotSavable)) << video->GetName();
        EXPECT_FALSE(video->ImageSequenceOffset.GetFlag(DezPropertyFlags::eNotSavable)) << video->GetName();
    }
    EXPECT_TRUE(held->ImageSequence.Get());
    EXPECT_EQ(held->ImageSequenceOffset.Get(), 3);
    {
        // The DEZ 7 writer runs on the same scene after the DEZ 6 writes, so a change that those
        // left on the videos would show in its text.
        DezWriterDez7 writer(*mManager, mSettings, DezWriterDez7::eAscii, 0, mStatus);
        std::string path = Path("seven.dez");
        ASSERT_TRUE(writer.FileCreate(path.data()));
        ASSERT_TRUE(writer.Write(mScene)) << mStatus.GetErrorString();
        writer.FileClose();
        const std::string seven = Read(path);
        size_t count = 0;
        // The closing quote is part of the search text, so "ImageSequenceOffset" is not counted as
        // a match.
        for (size_t at = seven.find("\"ImageSequence\""); at != std::string::npos;
             at = seven.find("\"ImageSequence\"", at + 1))
            ++count;
        EXPECT_EQ(count, 2u);
        EXPECT_NE(seven.find("\"ImageSequenceOffset\", \"int\", \"Integer\", \"\",3"), std::string::npos);
    }
}

// ---- Property records ----------------------------------------------------------------------------

TEST_F(Dez6WriterTest, PropertyRecordsCarryTypeFlagsValueLimitsAndItems)
{
    DezNode* node = AddNode("Box");
    DezNull* null = DezNull::Create(mScene, "BoxShape");
    node->SetNodeAttribute(null);
    // This property sits on the node attribute, yet its record is looked up in the model: node and
    // attribute share one property block in the file.
    DezProperty marked = DezProperty::Create(null, DezDoubleDT, "Marked", "", true);
    marked.ModifyFlag(DezPropertyFlags::eAnimatable | DezPropertyFlags::eAnimated | DezPropertyFlags::eUserDefined |
                          DezPropertyFlags::eHidden,
                      true);
    DezProperty plain = DezProperty::Create(node, DezDoubleDT, "Plain", "", true);
    plain.ModifyFlag(DezPropertyFlags::eUserDefined, false);
    DezProperty choice = DezProperty::Create(node, DezEnumDT, "Switch", "", true);
    choice.ModifyFlag(DezPropertyFlags::eUserDefined, true);
    choice.AddEnumValue("Off");
    choice.AddEnumValue("On");
    // Index 1 selects "On". The record holds the index followed by the item list, 1 and Off~On.
    choice.Set(1);
    DezProperty count = DezProperty::Create(node, DezIntDT, "Count", "", true);
    count.ModifyFlag(DezPropertyFlags::eAnimatable | DezPropertyFlags::eUserDefined, true);
    count.Set(5);
    DezProperty limited = DezProperty::Create(node, DezDoubleDT, "Limited", "", true);
    limited.ModifyFlag(DezPropertyFlags::eUserDefined, true);
    // The limits do not reach the record, as the property is not animatable: "Limited" ends with
    // its value 2.5, while the animatable "Marked" and "Count" carry two more numbers.
    limited.SetLimits(0.0, 10.0);
    limited.Set(2.5);
    DezProperty blob = DezProperty::Create(node, DezBlobDT, "Bytes", "", true);

    const Dez6Field file = WriteParsed();
    const Dez6Field* model = file.Path("Objects")->Find("Model", "Model::Box");
    ASSERT_NE(model, nullptr);
    struct Case
    {
        const char* name;
        const char* values;
    };
    // Each string is name, type, flags and values joined by commas. Animatable gives A and
    // user-defined gives U, hence AU for "Count"; "Plain" has neither, so its flags are empty. The
    // type name changes as well: a double is "Number" when animatable and "double" otherwise.
    for (const Case& c : {Case{"Marked", "Marked,Number,A+UHN,0,0,0"}, Case{"Plain", "Plain,double,,0"},
                          Case{"Switch", "Switch,enum,U,1,Off~On"}, Case{"Count", "Count,Integer,AU,5,5,5"},
                          Case{"Limited", "Limited,double,U,2.5"}, Case{"Bytes", "Bytes,Blob,,0"}})
    {
        SCOPED_TRACE(c.name);
        const Dez6Field* record = Property(model, c.name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Joined(), c.values);
    }
    const Dez6Field* bytes = Property(model, "Bytes");
    ASSERT_NE(bytes, nullptr);
    // Even an empty blob opens a block after its size of 0, and that block has no children.
    EXPECT_TRUE(bytes->mBlock);
    EXPECT_TRUE(bytes->mChildren.empty());
    // An animatable user int without limits keeps its value as both limits.
    EXPECT_EQ(count.GetMinLimit(), 5.0);
    EXPECT_EQ(count.GetMaxLimit(), 5.0);
}

} // namespace
} // namespace diviva::testing
